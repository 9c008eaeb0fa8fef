#pragma once
// A counter that tests wait on: listeners on other threads bump it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testpeer {

class Signal {
public:
    void Notify()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    bool WaitCount(int n, int timeout_ms = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_count >= n; });
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

} // namespace testpeer
