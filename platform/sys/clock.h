#pragma once
// The one millisecond clock of the program: monotonic, starting near zero at
// process start, replaceable by tests. Never clock(): that is CPU time here.

#include <cstdint>
#include <functional>

namespace sys {

uint64_t TickCount64();
// The 32-bit form wraps after 49.7 days, as callers that compare ticks expect.
inline uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

// Tests install a clock of their own; an empty function restores the real one.
void SetTestClock(std::function<uint64_t()> clock);

void SleepMs(uint32_t ms);

// Seconds since 1970 by the wall clock (for names and texts that carry a
// date, never for measuring time); tests may set it.
int64_t WallSeconds();
void SetTestWallClock(std::function<int64_t()> clock);

} // namespace sys
