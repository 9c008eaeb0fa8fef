/*
 * Answers which monitor a point, rectangle or window belongs to. Each query takes a shared
 * reference to the current source under a mutex and then asks it outside the lock, so replacing
 * the source does not destroy it in mid-call. The point and rectangle queries look for a hit first
 * and fall back to the smallest distance; an empty list gives 0.
 */
#include "uilib/base/monitors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace UiLib {

namespace {

std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<IMonitorSource>& SourceSlot()
{
    static std::shared_ptr<IMonitorSource> source = std::make_shared<CxMonitorStandIn>();
    return source;
}

int64_t Overlap(const CxRect& a, const CxRect& b)
{
    // Widened before subtracting, since edge differences can exceed 32 bits. Disjoint rectangles
    // give negative sides, and two of those would multiply to a positive area, hence the test of
    // both.
    int64_t w = int64_t { std::min(a.right, b.right) } - std::max(a.left, b.left);
    int64_t h = int64_t { std::min(a.bottom, b.bottom) } - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from a point to the nearest pixel of a rectangle.
int64_t DistanceSquared(const CxRect& r, int32_t x, int32_t y)
{
    // The right edge is exclusive, so the last pixel is right - 1: with right = 1920, x = 1919
    // gives 0 and x = 1920 gives 1.
    int64_t dx = x < r.left ? int64_t { r.left } - x : x >= r.right ? int64_t { x } - r.right + 1 : 0;
    int64_t dy = y < r.top ? int64_t { r.top } - y : y >= r.bottom ? int64_t { y } - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

MonitorHandle Nearest(const std::vector<StMonitorInfo>& monitors, int32_t x, int32_t y)
{
    MonitorHandle best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const auto& m : monitors) {
        int64_t d = DistanceSquared(m.rect, x, y);
        // Strictly less: of equally near monitors the first in the list wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = m.handle;
        }
    }
    return best;
}

} // namespace

std::shared_ptr<IMonitorSource> SetMonitorSource(std::shared_ptr<IMonitorSource> source)
{
    if (!source)
        source = std::make_shared<CxMonitorStandIn>();
    std::lock_guard lock(SourceMutex());
    std::swap(SourceSlot(), source);
    return source;
}

std::shared_ptr<IMonitorSource> GetMonitorSource()
{
    std::lock_guard lock(SourceMutex());
    return SourceSlot();
}

CxMonitorStandIn::CxMonitorStandIn()
{
    StMonitorInfo primary;
    primary.rect = CxRect(0, 0, 1920, 1080);
    primary.workArea = CxRect(0, 0, 1920, 1040);
    primary.primary = true;
    SetMonitors({ primary });
}

void CxMonitorStandIn::SetMonitors(std::vector<StMonitorInfo> monitors)
{
    for (size_t i = 0; i < monitors.size(); ++i)
        monitors[i].handle = static_cast<MonitorHandle>(i + 1);
    m_monitors = std::move(monitors);
}

MonitorHandle CxMonitorStandIn::MonitorOfWindow(uint32_t) const
{
    for (const auto& m : m_monitors) {
        if (m.primary)
            return m.handle;
    }
    return m_monitors.empty() ? 0 : m_monitors.front().handle;
}

MonitorHandle MonitorFromPoint(int32_t x, int32_t y)
{
    auto monitors = GetMonitorSource()->Monitors();
    for (const auto& m : monitors) {
        if (m.rect.ContainsPoint(x, y))
            return m.handle;
    }
    return Nearest(monitors, x, y);
}

MonitorHandle MonitorFromRect(const CxRect& rect)
{
    auto monitors = GetMonitorSource()->Monitors();
    MonitorHandle best = 0;
    int64_t bestArea = 0;
    for (const auto& m : monitors) {
        // With two monitors meeting at x = 1920, the rectangle (1900, 0, 2000, 100) shares 20x100
        // pixels with the left one and 80x100 with the right one, which wins.
        int64_t area = Overlap(m.rect, rect);
        if (area > bestArea) {
            bestArea = area;
            best = m.handle;
        }
    }
    if (best)
        return best;
    // Without any overlap, as for a rectangle with no area, the centre decides. The sum is 64-bit
    // because two large edges could overflow.
    int64_t cx = (int64_t { rect.left } + rect.right) / 2;
    int64_t cy = (int64_t { rect.top } + rect.bottom) / 2;
    return Nearest(monitors, static_cast<int32_t>(cx), static_cast<int32_t>(cy));
}

MonitorHandle MonitorFromWindow(uint32_t window) { return GetMonitorSource()->MonitorOfWindow(window); }

} // namespace UiLib
