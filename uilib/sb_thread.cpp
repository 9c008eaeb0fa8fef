#include "uilib/sb_thread.h"

CxSbThread::CxSbThread()
{
    m_queueLock.Init(false);
}

CxSbThread::~CxSbThread()
{
    // Dropped outside the lock: a job's captures may post again as they go.
    std::deque<CxJob> queued;
    {
        std::lock_guard lock(m_jobsMutex);
        queued.swap(m_jobs);
    }
    queued.clear();
    m_taken.clear();
    m_queueLock.Destroy();
}

void CxSbThread::PostJob(CxJob job)
{
    std::lock_guard lock(m_jobsMutex);
    m_jobs.push_back(std::move(job));
    // The event is set while jobs wait: only the first job of a batch has a
    // thread to wake; behind it the thread is awake or already woken.
    if (!m_jobsSignalled) {
        m_jobsSignalled = true;
        m_jobsEvent->Set();
    }
}

CxJob CxSbThread::PopJob()
{
    // The thread takes the whole queue at once and works through its batch
    // without the lock, so posters rarely wait for it.
    if (m_taken.empty()) {
        std::lock_guard lock(m_jobsMutex);
        if (m_jobs.empty()) {
            ResetJobsEventLocked();
            return {};
        }
        m_taken.swap(m_jobs);
    }
    CxJob job = std::move(m_taken.front());
    m_taken.pop_front();
    m_takenCount.store(m_taken.size(), std::memory_order_relaxed);
    if (m_taken.empty()) {
        std::lock_guard lock(m_jobsMutex);
        if (m_jobs.empty())
            ResetJobsEventLocked();
    }
    return job;
}

void CxSbThread::ResetJobsEventLocked()
{
    m_jobsSignalled = false;
    m_jobsEvent->Reset();
}

size_t CxSbThread::PendingJobs()
{
    std::lock_guard lock(m_jobsMutex);
    return m_jobs.size() + m_takenCount.load(std::memory_order_relaxed);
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

void CxSbThread::SetEndHook(CxJob hook)
{
    CxAutoLock lock(&m_queueLock);
    m_endHook = std::move(hook);
}

void CxSbThread::SetExitHook(CxJob hook)
{
    CxAutoLock lock(&m_queueLock);
    m_exitHook = std::move(hook);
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
    CxJob hook;
    {
        CxAutoLock lock(&m_queueLock);
        hook = m_exitHook;
    }
    if (hook)
        hook();
}

void CxSbThread::WakeForStop()
{
    CxThread::WakeForStop();
    m_jobsEvent->Set();
}
