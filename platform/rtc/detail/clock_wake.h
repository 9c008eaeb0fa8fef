#pragma once
// Inside platform/rtc only: the threads' side of a fake clock that moved.

namespace rtc {
inline namespace corvana {
namespace detail {

// Wakes every thread and task queue that waits for a delayed message.
void WakeTimedWaiters();

} // namespace detail
} // namespace corvana
} // namespace rtc
