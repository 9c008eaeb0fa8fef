/*
 * Presents one rtc::Thread as a queue: the constructor names and starts it, posts are forwarded to
 * it, and the destructor retires it. A thread-local pointer, set by a first task, tells running
 * code which queue it is on.
 */
#include "platform/rtc/task_queue.h"

namespace rtc {
inline namespace corvana {
namespace {

thread_local TaskQueue* t_queue = nullptr;

} // namespace

TaskQueue::TaskQueue(const std::string& queue_name, Priority priority) : m_thread(Thread::Create())
{
    m_thread->SetName(queue_name, nullptr);
    m_thread->Start();
    // Posted before the constructor returns, so it runs ahead of the callers' tasks and they find
    // Current set.
    m_thread->PostTask(RTC_FROM_HERE, [this] { t_queue = this; });
}

TaskQueue::~TaskQueue()
{
    // The task that runs outlives its queue.
    if (m_thread->IsCurrent())
        t_queue = nullptr;
    Thread::Retire(std::move(m_thread));
}

TaskQueue* TaskQueue::Current() { return t_queue; }

bool TaskQueue::IsCurrent() const { return m_thread->IsCurrent(); }

void TaskQueue::PostTask(std::function<void()> task) { m_thread->PostTask(RTC_FROM_HERE, std::move(task)); }

void TaskQueue::PostDelayedTask(std::function<void()> task, uint32_t milliseconds)
{
    m_thread->PostDelayedTask(RTC_FROM_HERE, std::move(task), static_cast<int>(milliseconds));
}

} // namespace corvana
} // namespace rtc
