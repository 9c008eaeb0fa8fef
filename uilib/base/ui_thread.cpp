#include "uilib/base/ui_thread.h"

#include "platform/ui/message_queue.h"

static_assert(CxUiThead::kWakeMask == 0x1DFF);

CxUiThead::~CxUiThead()
{
    // The loop uses the message loop part, which goes before the base joins:
    // wait for the loop to end first.
    if (!IsDeleteAfterRun() && GetState() != Attached)
        Join();
    // The loop's thread has ended (or never ran): the lists are ours now.
    ReleaseOwnerThread();
    ClearLists();
}

bool CxUiThead::RunOneJob()
{
    CheckOwnerThread();
    CxJob job = PopJob();
    if (!job)
        return false;
    job();
    return true;
}

bool CxUiThead::CountsForIdle(uint32_t message)
{
    switch (message) {
    case ui::WM_MOUSEMOVE:
    case ui::WM_NCMOUSEMOVE:
    case ui::WM_PAINT:
    case ui::WM_SYSTIMER:
        return false;
    default:
        return true;
    }
}

void CxUiThead::Run()
{
    // The loop objects were built by the owner thread; from here they are this thread's.
    BindOwnerThread();
    if (CxJob init = GetInitHook())
        init();
    // The queue must exist before the first wait, so posts to this thread land.
    ui::PeekMessage(&m_msg, 0, 0, 0, ui::PM_NOREMOVE);
    sys::Event* jobs[] = { JobsEvent().get() };
    for (;;) {
        uint32_t timeout = m_idle ? 0 : static_cast<uint32_t>(GetWaitMs());
        if (IsStopRequested())
            break;
        uint32_t result = ui::MsgWaitForMultipleObjects(jobs, timeout, kWakeMask);
        if (IsStopRequested())
            break;
        if (result == sys::kWaitTimeout) {
            if (m_idle) {
                bool more = OnIdle(m_idleCount);
                ++m_idleCount;
                if (!more)
                    m_idle = false;
            }
        } else if (result == sys::kWaitObject0) {
            RunOneJob();
        } else if (result == sys::kWaitObject0 + 1) {
            TakeMessages();
        }
    }
    if (CxJob end = GetEndHook())
        end();
    RunExitHook();
}

void CxUiThead::TakeMessages()
{
    CheckOwnerThread();
    while (ui::PeekMessage(&m_msg, 0, 0, 0, ui::PM_REMOVE)) {
        if (m_msg.message == ui::WM_QUIT) {
            Stop(true);
            return;
        }
        if (m_drainJobs) {
            while (RunOneJob()) {
            }
        } else {
            RunOneJob();
        }
        if (!PreTranslateMessage(&m_msg)) {
            ui::TranslateMessage(&m_msg);
            ui::DispatchMessage(&m_msg);
        }
        if (CountsForIdle(m_msg.message)) {
            m_idle = true;
            m_idleCount = 0;
        }
    }
}
