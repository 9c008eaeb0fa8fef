#pragma once
// Painting of the window layer: each window keeps the area it must repaint,
// and each invalidation posts one WM_PAINT (at most one waits per window);
// BeginPaint hands the area over and empties it. Each window has a surface of
// 32-bit ARGB pixels the size of its client area, which the drawing layer
// paints into and tests read back; a display back-end shows it.

#include "platform/gfx/gdi.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {

struct PAINTSTRUCT {
    RECT rcPaint;    // the bounds of the area handed over
    bool fErase { false };
};

// Null invalidates the whole client area.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
// The area as rectangles (each added one is kept, clipped to the client area).
bool InvalidateRects(HWND hwnd, const std::vector<RECT>& rects, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
// The bounds of the area waiting; false when nothing waits.
bool GetUpdateRect(HWND hwnd, RECT* rect);
std::vector<RECT> GetUpdateRects(HWND hwnd);
// Takes the waiting area; the bounds go to ps->rcPaint.
bool BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
// Shows the painted rectangle of the window's surface (layered.h says how).
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Sends WM_PAINT at once when part of the window waits to be painted.
bool UpdateWindow(HWND hwnd);
// RDW_INVALIDATE (with RDW_ERASE) or RDW_VALIDATE the rectangle, the rectangle
// list or, with neither, the whole client area; RDW_ALLCHILDREN does the same
// to every descendant (whole); RDW_UPDATENOW then paints before returning.
bool RedrawWindow(HWND hwnd, const RECT* rect, const std::vector<RECT>* rects, uint32_t flags);

struct WindowSurface {
    std::mutex mutex;
    int32_t width { 0 };
    int32_t height { 0 };
    std::vector<uint32_t> pixels; // row-major, width * height
};

// The surface of the window, sized to its client area now (new pixels are 0).
std::shared_ptr<WindowSurface> GetWindowSurface(HWND hwnd);
// The pixel at client (x, y); 0 outside the surface or for no window.
uint32_t ReadSurfacePixel(HWND hwnd, int32_t x, int32_t y);

// A DC that draws on the window (no frame here: the window is its client
// area). Its first draw or read copies the window; ReleaseWindowDC writes back
// only the pixels drawn and shows them, so a paint meanwhile stays. Null for
// no window or an empty client area; false for a DC it did not make.
gfx::HDC GetWindowDC(HWND hwnd);
bool ReleaseWindowDC(HWND hwnd, gfx::HDC dc);

} // namespace ui
