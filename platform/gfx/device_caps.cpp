#include "platform/gfx/device_caps.h"

#include <atomic>
#include <cmath>

namespace gfx {

namespace {

std::atomic<DeviceCapsSource> g_source { nullptr };

int Millimetres(int pixels, int dpi) { return dpi > 0 ? int(std::lround(pixels * 25.4 / dpi)) : 0; }

} // namespace

void SetDeviceCapsSource(DeviceCapsSource source) { g_source.store(source); }

int GetDeviceCaps(HDC dc, int index)
{
    if (!dc)
        return 0;
    DeviceCaps caps;
    const bool sized = index == HORZRES || index == VERTRES || index == HORZSIZE || index == VERTSIZE;
    if (DeviceCapsSource source = g_source.load()) {
        caps = source();
    } else if (SurfacePtr surface = sized ? DcSurface(dc) : nullptr) { // a deferred DC keeps its pixels unmade
        caps.widthPixels = surface->Width();
        caps.heightPixels = surface->Height();
    }
    if (caps.widthMillimetres == 0)
        caps.widthMillimetres = Millimetres(caps.widthPixels, caps.dpiX);
    if (caps.heightMillimetres == 0)
        caps.heightMillimetres = Millimetres(caps.heightPixels, caps.dpiY);
    switch (index) {
    case LOGPIXELSX: return caps.dpiX;
    case LOGPIXELSY: return caps.dpiY;
    case HORZRES: return caps.widthPixels;
    case VERTRES: return caps.heightPixels;
    case HORZSIZE: return caps.widthMillimetres;
    case VERTSIZE: return caps.heightMillimetres;
    default: return 0;
    }
}

} // namespace gfx
