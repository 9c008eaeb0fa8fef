#pragma once
// A named task queue: tasks run one at a time on the queue's own thread, in
// posting order; delayed tasks run once the media clock reaches their due
// time. Destroying the queue drops the tasks still pending (after the one that
// runs) and joins its thread; it must not be destroyed from its own tasks.
// The priority is accepted for the callers' sake; all queues run alike here.

#include "platform/rtc/thread.h"

#include <functional>
#include <memory>
#include <string>

namespace rtc {
inline namespace corvana {

class TaskQueue {
public:
    enum class Priority { NORMAL = 0, HIGH, LOW };

    explicit TaskQueue(const std::string& queue_name, Priority priority = Priority::NORMAL);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // The queue whose task is running on the calling thread, or nullptr.
    static TaskQueue* Current();
    bool IsCurrent() const;
    const std::string& name() const { return m_thread->name(); }

    void PostTask(std::function<void()> task);
    void PostDelayedTask(std::function<void()> task, uint32_t milliseconds);

private:
    std::unique_ptr<Thread> m_thread;
};

} // namespace corvana
} // namespace rtc
