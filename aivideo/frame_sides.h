#pragma once
// The frame sizes the helper accepts from the other process. Its header is not
// trusted: sides outside 1..16384 are refused before any size is multiplied,
// and the sizes are worked out in 64 bits.

#include <cstdint>

namespace aivideo {

inline constexpr int64_t kMaxFrameSide = 16384;

inline bool SidesFit(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

// An I420 frame of width x height fits in length bytes.
inline bool I420Fits(int64_t width, int64_t height, uint64_t length)
{
    return SidesFit(width, height) && static_cast<uint64_t>(width * height * 3 / 2) <= length;
}

} // namespace aivideo
