#pragma once
// What a device context reports of its device: logical pixels per inch and
// the size of the primary monitor. The window layer knows the monitor and the
// UI library the DPI; one of them sets the source at start-up. Without a
// source the answers are those of a 96-DPI display the size of the DC's
// surface. Any thread may ask; the source must be safe to call from any.

#include "platform/gfx/gdi.h"

namespace gfx {

constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90;

struct DeviceCaps {
    int dpiX { 96 };
    int dpiY { 96 };
    int widthPixels { 0 };  // of the primary monitor
    int heightPixels { 0 };
    int widthMillimetres { 0 };
    int heightMillimetres { 0 };
};

using DeviceCapsSource = DeviceCaps (*)();
// Null goes back to the default answers.
void SetDeviceCapsSource(DeviceCapsSource source);

// 0 for an index it does not know or a null DC.
int GetDeviceCaps(HDC dc, int index);

} // namespace gfx
