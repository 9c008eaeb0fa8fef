/*
 * Converts 96-DPI sizes and point sizes to pixels and back, and looks up monitor rectangles. The
 * size conversions share one cached DPI and one scale threshold, and work as if at 96 DPI unless
 * the ratio is strictly above that threshold. Rectangle queries for a window, point, rectangle or
 * the cursor first resolve a monitor handle and then end in GetMonitorRect.
 */
#include "uilib/base/dpi.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace UiLib {

namespace {

// Plain process-wide values, as the library keeps them; atomics only so that
// two first calls racing each other are well defined.
std::atomic<int> g_cachedDpi { 0 };
std::atomic<double> g_threshold { 1.0 };

bool AboveThreshold(int dpi) { return dpi / 96.0 > g_threshold.load(std::memory_order_relaxed); }

// With the threshold at 1.0, a 72-DPI monitor counts as 96 here, in step with ScaleByDpi leaving
// pixels unscaled.
int EffectiveDpi()
{
    int dpi = GetDpi();
    return AboveThreshold(dpi) ? dpi : 96;
}

} // namespace

bool SetDpiAwareness() { return true; }

bool SetDialogDpiBehavior(uint32_t, uint32_t, uint32_t) { return true; }

bool DisableDialogDpiChange(uint32_t) { return false; }

// Zero marks an empty cache. Without a primary monitor that reports a positive DPI, 96 is cached
// and stays until ResetDpiCache.
int GetDpi()
{
    int dpi = g_cachedDpi.load(std::memory_order_relaxed);
    if (dpi != 0)
        return dpi;
    dpi = 96;
    for (const auto& m : GetMonitorSource()->Monitors()) {
        if (m.primary && m.dpi > 0)
            dpi = m.dpi;
    }
    g_cachedDpi.store(dpi, std::memory_order_relaxed);
    return dpi;
}

void ResetDpiCache() { g_cachedDpi.store(0, std::memory_order_relaxed); }
double GetScaleThreshold() { return g_threshold.load(std::memory_order_relaxed); }
void SetScaleThreshold(double threshold) { g_threshold.store(threshold, std::memory_order_relaxed); }

// At 120 DPI, 15 becomes 18.75 and is cut to 18; UnscaleByDpi turns 18 into 14, so a round trip
// can lose a pixel.
int ScaleByDpi(int value)
{
    int dpi = GetDpi();
    return AboveThreshold(dpi) ? static_cast<int>(value * dpi / 96.0) : value;
}

int UnscaleByDpi(int value)
{
    int dpi = GetDpi();
    return AboveThreshold(dpi) ? static_cast<int>(value * 96.0 / dpi) : value;
}

// The sign is dropped: both 15 and -15 give 19 at 120 DPI.
int ScaleByDpiCeil(int value)
{
    double m = std::abs(static_cast<double>(value));
    int dpi = GetDpi();
    if (AboveThreshold(dpi))
        m = m * dpi / 96.0;
    return static_cast<int>(std::ceil(m));
}

int PointsToPixels(int points) { return MulDiv(points, EffectiveDpi(), 72); }
int FontHeightFromPoints(int points) { return MulDiv(std::abs(points), EffectiveDpi(), 72); }
int PixelsToPoints(int pixels) { return MulDiv(pixels, 72, EffectiveDpi()); }
float GetDpiScale() { return static_cast<float>(GetDpi()) / 96.0f; }

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    int64_t product = int64_t { a } * b;
    int64_t divisor = c;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Half the divisor is added before the truncating division: 11 points at 96 DPI give (1056 +
    // 36) / 72 = 15.
    int64_t result = (product < 0 ? product - divisor / 2 : product + divisor / 2) / divisor;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int32_t>(result);
}

CxRect GetMonitorRect(MonitorHandle monitor, bool workArea)
{
    if (monitor != 0) {
        for (const auto& m : GetMonitorSource()->Monitors()) {
            if (m.handle == monitor) {
                CxRect r = workArea ? m.workArea : m.rect;
                r.dpiScaled = false;
                return r;
            }
        }
    }
    return CxRect();
}

CxRect GetMonitorRectOfWindow(uint32_t window, bool workArea)
{
    return GetMonitorRect(MonitorFromWindow(window), workArea);
}

CxRect GetMonitorRectOfPoint(int x, int y, bool workArea) { return GetMonitorRect(MonitorFromPoint(x, y), workArea); }
CxRect GetMonitorRectOfRect(CxRect rect, bool workArea) { return GetMonitorRect(MonitorFromRect(rect), workArea); }
CxRect GetWorkAreaAtPoint(int x, int y) { return GetMonitorRectOfPoint(x, y, true); }

CxRect GetWorkAreaAtCursor()
{
    CxPoint cursor = GetMonitorSource()->CursorPos();
    return GetWorkAreaAtPoint(cursor.x, cursor.y);
}

CxRect GetVirtualScreenRect()
{
    CxRect all;
    bool first = true;
    for (const auto& m : GetMonitorSource()->Monitors()) {
        // Seeded from the first monitor, so the default rectangle is not itself part of the union.
        if (first) {
            all = m.rect;
            first = false;
        } else {
            all.Include(m.rect);
        }
    }
    all.dpiScaled = false;
    return all;
}

} // namespace UiLib
