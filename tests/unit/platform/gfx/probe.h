#pragma once
// Pixel probes for drawing tests: channels of premultiplied words and the
// bounding box of the pixels that differ from a background.

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cstdint>

namespace probe {

inline uint32_t A(uint32_t p) { return p >> 24; }
inline uint32_t Rc(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t Gc(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t Bc(uint32_t p) { return p & 0xFF; }

// Box of pixels not equal to background; empty when none.
inline gfx::Rect InkBox(const gfx::Surface& s, uint32_t background)
{
    gfx::Rect box { s.Width(), s.Height(), 0, 0 };
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != background) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    if (box.right <= box.left)
        return {};
    return box;
}

inline int CountIf(const gfx::Surface& s, bool (*pred)(uint32_t))
{
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            n += pred(s.Pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace probe
