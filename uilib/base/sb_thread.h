#pragma once
// CxSbThread: a CxThread that can be a bus thread. It owns a queue of jobs,
// an event set while jobs wait, and three hooks around its loop (init, end and
// the exit hook that the bus sets). The loops that drain the queue belong to
// its subclasses. PostJob may be called from any thread; PopJob only from the
// thread itself (the one consumer: it takes the queue in batches). Jobs still
// queued when the object goes are dropped unrun.

#include "uilib/base/job.h"
#include "uilib/base/thread.h"

#include <atomic>
#include <mutex>
#include <vector>

class CxSbThread : public CxThread {
public:
    CxSbThread();
    ~CxSbThread() override;

    void PostJob(CxJob job);
    CxJob PopJob();
    void StopAndJoin();

    void SetWaitMs(int ms) { m_waitMs = ms; }
    int GetWaitMs() const { return m_waitMs; }

    // The hooks are kept under a lock: the bus sets the exit hook while the
    // thread may be reading its hooks.
    void SetInitHook(CxJob hook);
    void SetEndHook(CxJob hook);
    void SetExitHook(CxJob hook);
    CxJob GetInitHook();
    CxJob GetEndHook();
    // Runs a copy of the exit hook, taken under the lock and run outside it.
    void RunExitHook();

    const sys::EventPtr& JobsEvent() const { return m_jobsEvent; }
    size_t PendingJobs();

protected:
    void WakeForStop() override;

private:
    void ResetJobsEventLocked();
    void AwaitNextPost();

    // Guards the queue, its signalled flag and the event's state. A plain
    // mutex: every publish takes it, and nothing under it calls out.
    // Posters' state, the consumer's and the flag between them each on a
    // cache line of its own: a pop does not slow down the next post.
    static constexpr size_t kLine = 64;
    alignas(kLine) std::mutex m_jobsMutex;
    std::vector<CxJob> m_jobs;
    // Written under the lock; read without it by a consumer waiting briefly
    // for the next job before it goes idle.
    alignas(kLine) std::atomic<bool> m_jobsSignalled { false };
    // The batch PopJob works through: the consumer's own, no lock. The two
    // vectors trade places batch after batch and keep their capacity, so a
    // post allocates nothing once the queue has grown.
    alignas(kLine) std::vector<CxJob> m_taken;
    size_t m_takenNext { 0 };
    std::atomic<size_t> m_takenCount { 0 };
    // Guards the hooks.
    alignas(kLine) CxLock m_queueLock;
    sys::EventPtr m_jobsEvent { sys::MakeEvent(true, false) };
    int m_waitMs { 100 };
    CxJob m_initHook;
    CxJob m_endHook;
    CxJob m_exitHook;
};
