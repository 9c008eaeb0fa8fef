/*
 * Runs queued jobs one by one on a worker thread, which sleeps on the jobs event with no time
 * limit until a job or Stop sets it.
 */
#include "uilib/base/wk_thread.h"

void CxWkThead::Run()
{
    if (CxJob init = GetInitHook())
        init();
    for (;;) {
        if (IsStopRequested())
            break;
        if (JobsEvent()->Wait(sys::kInfinite) != sys::kWaitObject0)
            break;
        if (IsStopRequested())
            break;
        if (CxJob job = PopJob())
            job();
    }
    if (CxJob end = GetEndHook())
        end();
    RunExitHook();
}

void CxWkThead::Stop(bool stop)
{
    // The request comes first: a loop woken before it would find no stop and sleep again.
    CxThread::Stop(stop);
    JobsEvent()->Set();
}
