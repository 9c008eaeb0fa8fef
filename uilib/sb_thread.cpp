#include "uilib/sb_thread.h"

CxSbThread::CxSbThread()
{
    m_queueLock.Init(false);
}

CxSbThread::~CxSbThread()
{
    {
        CxAutoLock lock(&m_queueLock);
        m_jobs.clear();
    }
    m_queueLock.Destroy();
}

void CxSbThread::PostJob(CxJob job)
{
    CxAutoLock lock(&m_queueLock);
    m_jobs.push_back(std::move(job));
    m_jobsEvent->Set();
}

CxJob CxSbThread::PopJob()
{
    CxAutoLock lock(&m_queueLock);
    if (m_jobs.empty()) {
        m_jobsEvent->Reset();
        return {};
    }
    CxJob job = std::move(m_jobs.front());
    m_jobs.pop_front();
    if (m_jobs.empty())
        m_jobsEvent->Reset();
    return job;
}

size_t CxSbThread::PendingJobs()
{
    CxAutoLock lock(&m_queueLock);
    return m_jobs.size();
}

void CxSbThread::StopAndJoin()
{
    Stop(true);
    m_jobsEvent->Set();
    Join();
}

void CxSbThread::SetInitHook(CxJob hook)
{
    CxAutoLock lock(&m_queueLock);
    m_initHook = std::move(hook);
}

CxJob CxSbThread::GetInitHook()
{
    CxAutoLock lock(&m_queueLock);
    return m_initHook;
}

CxJob CxSbThread::GetEndHook()
{
    CxAutoLock lock(&m_queueLock);
    return m_endHook;
}

void CxSbThread::RunExitHook()
{
    if (m_exitHook)
        m_exitHook();
}

void CxSbThread::WakeForStop()
{
    CxThread::WakeForStop();
    m_jobsEvent->Set();
}
