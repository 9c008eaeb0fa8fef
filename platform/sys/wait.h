#pragma once
// Wait results and time-outs shared by every waiting operation of the platform
// layer. The values are the ones the callers compare against.

#include <cstdint>

namespace sys {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

} // namespace sys
