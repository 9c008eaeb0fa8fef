#pragma once
// CxThread: one operating-system thread, created suspended with the object,
// started once, running the virtual Run, joined by its owner. Every long-lived
// worker derives from it and polls IsStopRequested or waits on the stop event.
// Lifecycle lines go to the debugger sink. A thread marked deleteAfterRun
// frees itself when Run returns and must never be joined.

#include "uilib/base/lock.h"

#include "platform/sys/event.h"
#include "platform/sys/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CxThread;

// How Join waits for the end of Run: a signal reset and waited on with the
// thread lock released in between.
class CxCondition {
public:
    CxCondition(CxLock* threadLock, CxThread* thread)
        : m_lock(threadLock)
        , m_thread(thread)
    {
    }
    void Notify() { m_signal.Set(); }
    // Called with the thread lock held; releases it while waiting.
    void Wait(uint32_t ms);

private:
    CxLock* m_lock;
    CxThread* m_thread;
    sys::Event m_signal { true, false };
};

class CxThread {
public:
    enum State { Created = 0, Started = 1, Ended = 2, Joined = 3, Attached = 4 };

    CxThread();
    // Wraps a thread that exists already; nothing is created and it is never joined.
    explicit CxThread(uint32_t attachedThreadId);
    virtual ~CxThread();
    CxThread(const CxThread&) = delete;
    CxThread& operator=(const CxThread&) = delete;

    virtual void Run() {}
    virtual void Start();
    virtual void Join();
    // Stops a running thread the orderly way (stop request, wake, join), then starts it anew.
    virtual void Restart();
    virtual void Stop(bool stop);

    bool IsStopRequested() const { return m_stopRequested.load(); }
    bool IsRunning() const { return m_running.load(); }
    uint32_t GetThreadId() const { return m_threadId.load(); }
    State GetState();
    const std::string& GetName() const { return m_name; }

    void SetName(const std::string& name);
    void SetStopEvent(bool set);
    uint32_t WaitStop(uint32_t ms) { return m_stopEvent.Wait(ms); }
    void SetDeleteAfterRun(bool deleteAfterRun) { m_deleteAfterRun = deleteAfterRun; }
    bool IsDeleteAfterRun() const { return m_deleteAfterRun; }

protected:
    // Wakes a loop of Run so it sees a stop request; bus threads also set their jobs event.
    virtual void WakeForStop() { SetStopEvent(true); }

private:
    void CreateOsThread();
    void ThreadProc();

    std::unique_ptr<sys::SuspendedThread> m_thread;
    State m_state { Created };
    std::unique_ptr<CxCondition> m_joinCondition;
    CxLock m_lock;
    std::atomic<uint32_t> m_threadId { 0 };
    sys::Event m_stopEvent { true, false };
    std::string m_name;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_running { false };
    bool m_deleteAfterRun { false };
};

// Writes one lifecycle line to the debugger sink: 31 hyphens, CR LF, the word, CR LF.
void CxThreadTrace(const char* word);
