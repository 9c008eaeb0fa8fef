#include "platform/sys/event.h"

#include <algorithm>
#include <chrono>

namespace sys {

struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cond;
    bool signalled { false };
};

Event::Event(bool manualReset, bool initiallySet)
    : m_manualReset(manualReset)
    , m_set(initiallySet)
{
}

void Event::Set()
{
    // Everything under the lock: a waiter that sees the flag may destroy the
    // event as soon as it returns, so nothing of it is touched after this.
    // Lock order: the event's lock, then a waiter's (nobody takes them the
    // other way round).
    std::lock_guard lock(m_mutex);
    // A set event has no blocked waiter left: each one saw it unset after it
    // began to wait, and the Set that changed that woke it.
    if (m_set)
        return;
    m_set = true;
    if (m_blocked > 0)
        m_cond.notify_all();
    for (auto& w : m_waiters) {
        std::lock_guard waiterLock(w->mutex);
        w->signalled = true;
        w->cond.notify_all();
    }
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool Event::TryConsumeLocked()
{
    if (!m_set)
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

uint32_t Event::Wait(uint32_t ms)
{
    std::unique_lock lock(m_mutex);
    if (!m_set) {
        ++m_blocked;
        bool set = true;
        if (ms == kInfinite)
            m_cond.wait(lock, [this] { return m_set; });
        else
            set = m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
        --m_blocked;
        if (!set)
            return kWaitTimeout;
    }
    TryConsumeLocked();
    return kWaitObject0;
}

uint32_t Event::WaitAny(std::span<Event* const> events, uint32_t ms)
{
    auto waiter = std::make_shared<Waiter>();
    auto check = [&]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->m_mutex);
            if (events[i]->TryConsumeLocked())
                return static_cast<int>(i);
        }
        return -1;
    };
    for (Event* e : events) {
        std::lock_guard lock(e->m_mutex);
        e->m_waiters.push_back(waiter);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int found = -1;
    for (;;) {
        {
            std::lock_guard lock(waiter->mutex);
            waiter->signalled = false;
        }
        found = check();
        if (found >= 0)
            break;
        std::unique_lock lock(waiter->mutex);
        if (ms == kInfinite) {
            waiter->cond.wait(lock, [&] { return waiter->signalled; });
        } else if (!waiter->cond.wait_until(lock, deadline, [&] { return waiter->signalled; })) {
            lock.unlock();
            found = check();
            break;
        }
    }
    for (Event* e : events) {
        std::lock_guard lock(e->m_mutex);
        std::erase(e->m_waiters, waiter);
    }
    return found >= 0 ? kWaitObject0 + static_cast<uint32_t>(found) : kWaitTimeout;
}

} // namespace sys
