/*
 * Runs one operating-system thread per object and lets its owner wait for the end. Construction
 * makes the thread suspended, Start resumes it, ThreadProc calls Run and then records Ended, and
 * Join waits for that state. State changes after construction are made under m_lock, which
 * CxCondition releases while a joiner sleeps so that ThreadProc can take it.
 */
#include "uilib/base/thread.h"

#include "uilib/base/exception.h"

#include "platform/sys/output.h"

#include <string>

void CxThreadTrace(const char* word)
{
    std::string line(31, '-');
    line += "\r\n";
    line += word;
    line += "\r\n";
    sys::OutputDebugText(line);
}

void CxCondition::Wait(uint32_t ms)
{
    // The reset comes before the unlock: ThreadProc notifies under the same lock, so an end that
    // follows the unlock is not lost.
    m_signal.Reset();
    m_lock->Unlock();
    m_signal.Wait(ms);
    m_lock->Lock();
}

CxThread::CxThread()
{
    m_lock.Init(false);
    m_joinCondition = std::make_unique<CxCondition>(&m_lock, this);
    CreateOsThread();
    m_state = Created;
    CxThreadTrace("created");
}

CxThread::CxThread(uint32_t attachedThreadId)
{
    m_lock.Init(false);
    m_threadId = attachedThreadId;
    m_state = Attached;
    CxThreadTrace("created");
}

CxThread::~CxThread()
{
    CxThreadTrace("destroying");
    if (!m_deleteAfterRun && m_state != Attached)
        Join();
    m_joinCondition.reset();
    CxThreadTrace("destroyed");
    m_thread.reset();
    m_lock.Destroy();
}

void CxThread::CreateOsThread()
{
    m_thread = std::make_unique<sys::SuspendedThread>([this] { ThreadProc(); });
    m_threadId = m_thread->Id();
}

CxThread::State CxThread::GetState()
{
    CxAutoLock lock(&m_lock);
    return m_state;
}

void CxThread::Start()
{
    CxAutoLock lock(&m_lock);
    if (m_state != Created)
        return;
    m_state = Started;
    m_joinCondition->Notify();
    // Clears a request left by Restart before the thread resumes, or the new Run could see it and
    // quit at once.
    Stop(false);
    m_thread->Resume();
}

void CxThread::Join()
{
    if (m_deleteAfterRun)
        throw UiLib::Exception("attempt to join() with deleteAfterRun thread");
    CxAutoLock lock(&m_lock);
    if (m_state == Joined) {
        CxThreadTrace("already joined");
        return;
    }
    CxThreadTrace("joining");
    // A thread never started skips the loop and becomes Joined too, after which Start does
    // nothing.
    while (m_state == Started) {
        m_joinCondition->Wait(sys::kInfinite);
        CxThreadTrace("checking");
    }
    m_state = Joined;
    CxThreadTrace("joined");
}

void CxThread::Restart()
{
    if (m_thread) {
        if (m_thread->WasResumed() && !m_thread->IsFinished()) {
            // Never kill a thread that may hold a lock: ask it to end and wait for it.
            Stop(true);
            WakeForStop();
        }
        // Waited for without m_lock, which ThreadProc needs in order to record Ended.
        m_thread->Join();
        m_thread.reset();
    }
    {
        CxAutoLock lock(&m_lock);
        CreateOsThread();
        if (!m_name.empty())
            sys::SetThreadName(m_threadId, m_name);
        m_state = Created;
    }
    Start();
}

void CxThread::Stop(bool stop)
{
    m_stopRequested = stop;
    m_stopEvent.Set();
}

void CxThread::SetName(const std::string& name)
{
    m_name = name;
    if (m_threadId != 0)
        sys::SetThreadName(m_threadId, name);
}

void CxThread::SetStopEvent(bool set)
{
    if (set)
        m_stopEvent.Set();
    else
        m_stopEvent.Reset();
}

void CxThread::ThreadProc()
{
    CxThreadTrace("started");
    m_running = true;
    try {
        Run();
        m_running = false;
        CxThreadTrace("stopped");
    } catch (const UiLib::Exception&) {
        // The error-log hook of the library does nothing with the message.
        m_running = false;
    }
    bool deleteSelf;
    {
        CxAutoLock lock(&m_lock);
        m_state = Ended;
        if (m_joinCondition)
            m_joinCondition->Notify();
        // Copied under the lock: once that is released, a joining owner may destroy the object.
        // The lock's scope must also end before delete this, since the destructor destroys m_lock.
        deleteSelf = m_deleteAfterRun;
    }
    if (deleteSelf)
        delete this;
}
