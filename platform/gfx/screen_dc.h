#pragma once
// Device contexts of the screen and of a window for measuring text outside a
// paint: each is a DC over a small scratch surface of its own, so drawing on
// it lands nowhere visible. (Painting a window goes through its surface, not
// through these.) Give each back with ReleaseDC on the same thread.

#include "platform/gfx/gdi.h"

#include <cstdint>

namespace gfx {

// window 0 is the whole screen.
HDC GetDC(uint32_t window);
int ReleaseDC(uint32_t window, HDC dc);

} // namespace gfx
