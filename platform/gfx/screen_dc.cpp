#include "platform/gfx/screen_dc.h"

namespace gfx {

HDC GetDC(uint32_t)
{
    // Measuring needs the font and a target, never the screen's pixels.
    SurfacePtr scratch = Surface::Create(16, 16);
    if (!scratch)
        return nullptr;
    return CreateSurfaceDC(scratch);
}

int ReleaseDC(uint32_t, HDC dc)
{
    if (!dc)
        return 0;
    return DeleteDC(dc) ? 1 : 0;
}

} // namespace gfx
