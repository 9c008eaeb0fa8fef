/*
 * Answers what time it is from one atomic clock pointer: while a clock is installed it supplies
 * TimeNanos, otherwise the steady clock does. The microsecond and millisecond readings derive from
 * TimeNanos and so follow a fake clock too, while TimeUTCMillis reads the system clock regardless.
 * Installing a clock, or moving the installed one, wakes the timed waiters.
 */
#include "platform/rtc/time_utils.h"

#include "platform/rtc/detail/clock_wake.h"

#include <chrono>

namespace rtc {
inline namespace corvana {
namespace {

std::atomic<ClockInterface*> g_clock { nullptr };

int64_t SteadyNanos()
{
    static const auto start = std::chrono::steady_clock::now();
    // Starts at one second, so that 0 never means "now" by accident.
    return kNumNanosecsPerSec
        + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ClockInterface* SetClockForTesting(ClockInterface* clock)
{
    ClockInterface* previous = g_clock.exchange(clock);
    // Comes after the exchange, so that a woken waiter already reads the new clock.
    detail::WakeTimedWaiters();
    return previous;
}

ClockInterface* GetClockForTesting() { return g_clock.load(); }

int64_t TimeNanos()
{
    ClockInterface* clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock->TimeNanos() : SteadyNanos();
}

int64_t TimeMicros() { return TimeNanos() / 1000; }
int64_t TimeMillis() { return TimeNanos() / kNumNanosecsPerMillisec; }
int64_t TimeSince(int64_t earlier) { return TimeMillis() - earlier; }

int64_t TimeUTCMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t FakeClock::TimeNanos() const { return m_nanos.load(std::memory_order_acquire); }

void FakeClock::SetTimeNanos(int64_t nanos)
{
    // Stored before the wake, so that woken threads see the new time.
    m_nanos.store(nanos, std::memory_order_release);
    if (g_clock.load() == this)
        detail::WakeTimedWaiters();
}

void FakeClock::AdvanceTime(int64_t millis) { SetTimeNanos(TimeNanos() + millis * kNumNanosecsPerMillisec); }

ScopedFakeClock::ScopedFakeClock()
{
    // Starts where the real clock is, so that times already taken stay in the past.
    SetTimeNanos(rtc::TimeNanos());
    // Nested fake clocks must end in reverse order, because each one puts back what it found here.
    m_previous = SetClockForTesting(this);
}

ScopedFakeClock::~ScopedFakeClock() { SetClockForTesting(m_previous); }

} // namespace corvana
} // namespace rtc
