#pragma once
// A surface DC whose surface is made only when its pixels are first wanted:
// a draw, a blit, a graphics made over it, or its surface asked for.
// Selecting objects and measuring text never want them, so a DC that only
// measures never makes one. Delete it with DeleteDC, as any DC.

#include "platform/gfx/gdi.h"

#include <functional>

namespace gfx {

HDC CreateDeferredSurfaceDC(std::function<SurfacePtr()> make);

} // namespace gfx
