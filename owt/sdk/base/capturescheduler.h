#pragma once
// The one thread that paces every screen and window capture. Each registered
// capturer is asked for a frame when its interval (the value its last
// CaptureOnce returned) has passed; the thread looks at the list at least every
// 33 ms. Register, Unregister and Contains run on any thread; CaptureOnce runs
// only on the scheduler's thread. Made on first use; at the end of the process
// its thread is asked to stop and, when it does not within 5 s, left behind.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace owt::base {

class ScheduledCapturer {
public:
    // Captures one frame; the milliseconds until the next one.
    virtual int64_t CaptureOnce() = 0;

protected:
    virtual ~ScheduledCapturer() = default;
};

class CaptureScheduler {
public:
    static CaptureScheduler& Instance();

    void Register(ScheduledCapturer* capturer);
    // An idle entry goes at once; a busy one goes after its capture, and with
    // `wait` this returns only then. Whether the entry went, or `wait`.
    bool Unregister(ScheduledCapturer* capturer, bool wait);
    bool Contains(ScheduledCapturer* capturer);

    ~CaptureScheduler();
    CaptureScheduler(const CaptureScheduler&) = delete;
    CaptureScheduler& operator=(const CaptureScheduler&) = delete;

private:
    static constexpr int64_t kMaxTimeoutMs = 33;
    static constexpr int kStopWaitMs = 5000;
    struct Entry {
        bool busy { false };
        bool remove_after_capture { false };
        int64_t interval_ms { 0 };
        int64_t start_ms { 0 };
        ScheduledCapturer* capturer { nullptr };
    };

    CaptureScheduler();
    void Run();
    ScheduledCapturer* NextDue(int64_t* timeout_ms);
    void Reschedule(ScheduledCapturer* capturer, int64_t interval_ms, int64_t start_ms);
    void SetEvent();
    void ResetEvent();
    void WaitEvent(int64_t timeout_ms);

    std::mutex m_eventMutex; // m_signalled (a manual-reset event)
    std::condition_variable m_eventCondition;
    bool m_signalled { false };

    std::mutex m_mutex; // m_entries
    std::list<Entry> m_entries;

    std::mutex m_threadMutex; // m_running (the thread's end, for the stop wait)
    std::condition_variable m_threadEnded;
    bool m_running { false };
    bool m_stop { false }; // written under m_eventMutex
    std::thread m_thread;
};

} // namespace owt::base
