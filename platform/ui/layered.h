#pragma once
// Layered windows and what the display shows of each window. A window that is
// not layered shows its painted pixels opaque (EndPaint presents the painted
// rectangle, whatever alpha the painter left: text leaves 0). A layered
// window (WS_EX_LAYERED) shows nothing until it gets either a frame of its own
// (UpdateLayeredWindow: premultiplied pixels, per-pixel alpha) or attributes
// for its painted pixels (SetLayeredWindowAttributes: a constant alpha and/or a
// colour key). Pixels that are fully clear, and key-coloured pixels, let the
// mouse through to what lies below. The window region (window.h) cuts all of it.
// Called on the window's thread.

#include "platform/ui/types.h"

#include "platform/gfx/gdi.h"

#include <cstdint>

namespace ui {

using COLORREF = gfx::ColorRef;
using BLENDFUNCTION = gfx::BlendFunction;

// Moves and sizes the window (position and size when given) and shows the
// source's pixels from srcPoint: with ULW_ALPHA the blend's constant alpha
// multiplies them (and AC_SRC_ALPHA keeps their own alpha, else they count as
// opaque); ULW_COLORKEY clears pixels of the key colour; ULW_OPAQUE shows them
// opaque. The destination DC is not used (the display has one screen). False
// without WS_EX_LAYERED, for no window, or when the drawing layer's injected
// layered-update failure is on.
bool UpdateLayeredWindow(HWND hwnd, gfx::HDC dst, const POINT* position, const SIZE* size, gfx::HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, uint32_t flags);
// LWA_ALPHA: the painted pixels at the constant alpha; LWA_COLORKEY: pixels of
// the key colour clear. False without WS_EX_LAYERED.
bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t alpha, uint32_t flags);
// False unless the window is layered and its attributes were set (a window
// shown through UpdateLayeredWindow has none).
bool GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, uint8_t* alpha, uint32_t* flags);

// What the display shows of the window at client (x, y), premultiplied ARGB:
// 0 where nothing shows (outside the region, clear layered pixels, nothing
// presented yet).
uint32_t ReadShownPixel(HWND hwnd, int32_t x, int32_t y);

} // namespace ui
