#include "uilib/base/sb_thread.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANA_CPU_RELAX() _mm_pause()
#else
#define CORVANA_CPU_RELAX() ((void)0)
#endif

namespace {
// How long a thread that has run out of jobs looks for the next one before
// it goes idle. Posts in a burst come well within it, so the poster does not
// pay a wake-up for every few jobs; a thread that is really idle has wasted
// no more than this.
constexpr auto kIdleSpin = std::chrono::microseconds(20);
constexpr int kRelaxesPerClockRead = 32;
// Once a burst has begun, how long later posts may take to join its batch.
constexpr auto kBatchJoin = std::chrono::nanoseconds(1500);
// A batch vector larger than this after a long burst is not kept.
constexpr size_t kKeptCapacity = 4096;
} // namespace

CxSbThread::CxSbThread()
{
    m_queueLock.Init(false);
}

CxSbThread::~CxSbThread()
{
    // Dropped outside the lock: a job's captures may post again as they go.
    std::vector<CxJob> queued;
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
    if (!m_jobsSignalled.load(std::memory_order_relaxed)) {
        m_jobsSignalled.store(true, std::memory_order_release);
        m_jobsEvent->Set();
    }
}

CxJob CxSbThread::PopJob()
{
    // The thread takes the whole queue at once and works through its batch
    // without the lock, so posters rarely wait for it.
    if (m_takenNext == m_taken.size()) {
        m_taken.clear();
        if (m_taken.capacity() > kKeptCapacity)
            std::vector<CxJob>().swap(m_taken);
        m_takenNext = 0;
        AwaitNextPost();
        std::lock_guard lock(m_jobsMutex);
        if (m_jobs.empty()) {
            ResetJobsEventLocked();
            return {};
        }
        m_taken.swap(m_jobs);
    }
    CxJob job = std::move(m_taken[m_takenNext++]);
    size_t left = m_taken.size() - m_takenNext;
    m_takenCount.store(left, std::memory_order_relaxed);
    if (left == 0) {
        std::lock_guard lock(m_jobsMutex);
        if (m_jobs.empty())
            ResetJobsEventLocked();
    }
    return job;
}

void CxSbThread::AwaitNextPost()
{
    if (m_jobsSignalled.load(std::memory_order_acquire))
        return;
    auto deadline = std::chrono::steady_clock::now() + kIdleSpin;
    for (;;) {
        for (int i = 0; i < kRelaxesPerClockRead; ++i) {
            if (m_jobsSignalled.load(std::memory_order_acquire)) {
                // A burst has begun: let a few more posts join this batch,
                // so the queue's lock changes hands once for all of them.
                auto joined = std::chrono::steady_clock::now() + kBatchJoin;
                while (std::chrono::steady_clock::now() < joined)
                    CORVANA_CPU_RELAX();
                return;
            }
            CORVANA_CPU_RELAX();
        }
        if (IsStopRequested() || std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

void CxSbThread::ResetJobsEventLocked()
{
    m_jobsSignalled.store(false, std::memory_order_relaxed);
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
