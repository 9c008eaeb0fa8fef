#pragma once
// The media layer's clock: monotonic nanoseconds since an arbitrary start,
// replaceable by a fake clock in tests. Delayed thread messages and task-queue
// tasks are timed by it; advancing a fake clock wakes every waiting thread so
// that messages that came due run without real time passing.

#include <atomic>
#include <cstdint>

namespace rtc {
inline namespace corvana {

constexpr int64_t kNumMillisecsPerSec = 1000;
constexpr int64_t kNumMicrosecsPerMillisec = 1000;
constexpr int64_t kNumNanosecsPerMillisec = 1000000;
constexpr int64_t kNumNanosecsPerSec = 1000000000;

class ClockInterface {
public:
    virtual ~ClockInterface() = default;
    virtual int64_t TimeNanos() const = 0;
};

// Installs a clock (nullptr restores the real one); returns the clock that was installed.
ClockInterface* SetClockForTesting(ClockInterface* clock);
ClockInterface* GetClockForTesting();

int64_t TimeNanos();
int64_t TimeMicros();
int64_t TimeMillis();
// Milliseconds from `earlier` to now.
int64_t TimeSince(int64_t earlier);
// Milliseconds of the wall clock since the epoch (time stamps in texts, never for timing).
int64_t TimeUTCMillis();

class FakeClock : public ClockInterface {
public:
    int64_t TimeNanos() const override;
    void SetTimeNanos(int64_t nanos);
    void AdvanceTime(int64_t millis);

private:
    std::atomic<int64_t> m_nanos { 0 };
};

// Installs itself for its lifetime and puts the previous clock back.
class ScopedFakeClock : public FakeClock {
public:
    ScopedFakeClock();
    ~ScopedFakeClock() override;
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

private:
    ClockInterface* m_previous { nullptr };
};

} // namespace corvana
} // namespace rtc
