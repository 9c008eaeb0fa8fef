/*
 * Loops on one thread: NextDue picks a due entry and marks it busy, Run calls its CaptureOnce with
 * no lock held, and Reschedule stores the new interval or drops the entry. m_mutex guards the
 * list, m_eventMutex the wake-up and stop flags, m_threadMutex the news that the thread has ended.
 * NextDue takes m_eventMutex while it holds m_mutex, so code that needs both must lock them in
 * that order.
 */
#include "owt/sdk/base/capturescheduler.h"

#include "owt/sdk/base/logging.h"
#include "platform/rtc/desktop_capture.h"

#include <algorithm>
#include <chrono>

namespace owt::base {

CaptureScheduler& CaptureScheduler::Instance()
{
    static CaptureScheduler scheduler;
    return scheduler;
}

CaptureScheduler::CaptureScheduler()
{
    // Set before the thread exists, so that this write cannot overwrite the false that Run stores
    // at its end.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

CaptureScheduler::~CaptureScheduler()
{
    {
        std::lock_guard lock(m_eventMutex);
        m_stop = true;
        // The stop also raises the event, so a sleeping WaitEvent returns at once; ResetEvent
        // leaves it raised once m_stop is set.
        m_signalled = true;
    }
    m_eventCondition.notify_all();
    std::unique_lock lock(m_threadMutex);
    bool ended = m_threadEnded.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return !m_running; });
    lock.unlock();
    if (ended) {
        m_thread.join();
    } else {
        // A thread cannot be ended from outside here; it is left to the process's end.
        OWT_LOG(kWarning, "Capture scheduler thread did not stop in time; detached.");
        m_thread.detach();
    }
}

void CaptureScheduler::Register(ScheduledCapturer* capturer)
{
    {
        std::lock_guard lock(m_mutex);
        bool listed = std::any_of(m_entries.begin(), m_entries.end(),
            [capturer](const Entry& e) { return e.capturer == capturer; });
        // An interval of 0 counted from now makes the new entry due on the next pass. Registering
        // a listed capturer adds no second entry.
        if (!listed)
            m_entries.push_back({ false, false, 0, webrtc::MultimediaTimeMillis(), capturer });
    }
    SetEvent();
}

bool CaptureScheduler::Unregister(ScheduledCapturer* capturer, bool wait)
{
    bool busy = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
            [capturer](const Entry& e) { return e.capturer == capturer; });
        if (it == m_entries.end())
            return true;
        if (it->busy) {
            it->remove_after_capture = true;
            busy = true;
        } else {
            m_entries.erase(it);
        }
    }
    if (!busy)
        return true;
    if (wait) {
        // Polls until Reschedule erases the entry. Calling this with wait from inside CaptureOnce
        // would never return, since the erase happens on that same thread after the capture.
        while (Contains(capturer))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return wait;
}

bool CaptureScheduler::Contains(ScheduledCapturer* capturer)
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [capturer](const Entry& e) { return e.capturer == capturer; });
}

void CaptureScheduler::Run()
{
    for (;;) {
        {
            std::lock_guard lock(m_eventMutex);
            if (m_stop)
                break;
        }
        int64_t timeout = kMaxTimeoutMs;
        if (ScheduledCapturer* due = NextDue(&timeout)) {
            // Taken before the capture, so the time spent capturing counts towards the interval:
            // with an interval of 33 ms and a capture of 10 ms, 23 ms remain.
            int64_t start = webrtc::MultimediaTimeMillis();
            int64_t interval = due->CaptureOnce();
            Reschedule(due, interval, start);
        }
        WaitEvent(timeout);
    }
    std::lock_guard lock(m_threadMutex);
    m_running = false;
    // Notified under the lock, so the destructor cannot go on and destroy the condition variable
    // during this call.
    m_threadEnded.notify_all();
}

ScheduledCapturer* CaptureScheduler::NextDue(int64_t* timeout_ms)
{
    std::lock_guard lock(m_mutex);
    int64_t now = webrtc::MultimediaTimeMillis();
    for (Entry& e : m_entries) {
        if (e.busy)
            continue;
        // With start 1000, interval 66 and now 1040, 26 ms remain and the timeout drops from 33 to
        // 26.
        int64_t remaining = e.interval_ms + e.start_ms - now;
        if (remaining <= 0) {
            e.busy = true;
            *timeout_ms = 0;
            return e.capturer;
        }
        *timeout_ms = std::min(*timeout_ms, remaining);
    }
    // Cleared while m_mutex is still held: a Register that comes after this scan raises the event
    // after the reset, so its wake-up is not lost.
    ResetEvent();
    return nullptr;
}

void CaptureScheduler::Reschedule(ScheduledCapturer* capturer, int64_t interval_ms, int64_t start_ms)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [capturer](const Entry& e) { return e.capturer == capturer; });
    if (it == m_entries.end())
        return;
    // Once the entry is erased, a waiting Unregister returns and its caller may destroy the
    // capturer, so the pointer is not used after this.
    if (it->remove_after_capture) {
        m_entries.erase(it);
        return;
    }
    it->busy = false;
    it->interval_ms = interval_ms;
    it->start_ms = start_ms;
}

void CaptureScheduler::SetEvent()
{
    {
        std::lock_guard lock(m_eventMutex);
        m_signalled = true;
    }
    m_eventCondition.notify_all();
}

void CaptureScheduler::ResetEvent()
{
    std::lock_guard lock(m_eventMutex);
    if (!m_stop)
        m_signalled = false;
}

void CaptureScheduler::WaitEvent(int64_t timeout_ms)
{
    // A flag that is already up ends the wait at once. Timeout and signal need no telling apart,
    // as Run scans the list again after both.
    std::unique_lock lock(m_eventMutex);
    m_eventCondition.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(timeout_ms, 0)),
        [this] { return m_signalled; });
}

} // namespace owt::base
