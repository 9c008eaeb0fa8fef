#pragma once
// Events: a flag that threads wait on, manual-reset or auto-reset, without a
// name. Shared ownership, so a waiter and a late setter can both hold one.
// WaitAny waits on several at once and is how loops combine their sources.

#include "platform/sys/wait.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace sys {

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // kWaitObject0 when set (an auto-reset event is then cleared), kWaitTimeout otherwise.
    uint32_t Wait(uint32_t ms);

    // Index of the first set event (kWaitObject0 + index), or kWaitTimeout.
    static uint32_t WaitAny(std::span<Event* const> events, uint32_t ms);

private:
    struct Waiter;
    bool TryConsumeLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_manualReset { true };
    bool m_set { false };
    int m_blocked { 0 }; // threads inside Wait
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

using EventPtr = std::shared_ptr<Event>;

inline EventPtr MakeEvent(bool manualReset = true, bool initiallySet = false)
{
    return std::make_shared<Event>(manualReset, initiallySet);
}

} // namespace sys
