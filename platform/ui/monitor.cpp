/*
 * Keeps the process's table of monitors and answers geometry questions from it. Readers take a
 * copy of the list under the lock and compute on that copy, so no lock is held during the work.
 * Replacing the list records each top-level window's DPI against the old table, swaps the table,
 * then notifies the windows whose DPI differs, in that order. The table is never empty, which the
 * lookups depend on.
 */
#include "platform/ui/monitor.h"

#include "platform/ui/backend.h"
#include "platform/ui/internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"

#include "platform/sys/thread.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace ui {
namespace {

std::vector<MonitorDesc> DefaultMonitors()
{
    MonitorDesc m;
    m.rect = RECT { 0, 0, 1920, 1080 };
    m.workArea = RECT { 0, 0, 1920, 1040 };
    m.dpi = 96;
    m.primary = true;
    return { m };
}

// Fills in only what is empty, so names given by a back-end or test survive. The number is the
// place in the list plus one: an unnamed second monitor becomes "\\.\DISPLAY2" with the key
// "headless\DISPLAY2".
void NameMonitors(std::vector<MonitorDesc>& monitors)
{
    for (size_t i = 0; i < monitors.size(); ++i) {
        std::wstring number = std::to_wstring(i + 1);
        if (monitors[i].deviceName.empty())
            monitors[i].deviceName = L"\\\\.\\DISPLAY" + number;
        if (monitors[i].deviceKey.empty())
            monitors[i].deviceKey = L"headless\\DISPLAY" + number;
    }
}

struct MonitorTable {
    std::mutex mutex;
    std::vector<MonitorDesc> monitors = Named(DefaultMonitors());

    // Lets the member initialiser name the default list, so the table is complete before the first
    // caller sees it.
    static std::vector<MonitorDesc> Named(std::vector<MonitorDesc> list)
    {
        NameMonitors(list);
        return list;
    }
};

// Created on first use and never deleted, so code that runs during process exit can still ask for
// monitors.
MonitorTable& M()
{
    static MonitorTable* table = new MonitorTable;
    return *table;
}


// Returns -1 only for an empty list. A rectangle from x 1800 to 2200 across monitors 0..1920 and
// 1920..3840 overlaps them by 120 and 280 columns, so the second wins. On a tie the earlier
// monitor stays, because both comparisons are strict.
int NearestIndex(const std::vector<MonitorDesc>& monitors, const RECT& r)
{
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rect;
        // Widened to 64 bits before subtracting, so extreme coordinates cannot overflow; a
        // negative result means no overlap on this axis.
        int64_t w = int64_t { std::min(r.right, m.right) } - std::max(r.left, m.left);
        int64_t h = int64_t { std::min(r.bottom, m.bottom) } - std::max(r.top, m.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    // Reached when nothing overlaps, which includes an empty rectangle lying inside a monitor.
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rect;
        // The gap along each axis, 0 where the spans meet or overlap. Squared distances are enough
        // for ranking, so no root is taken.
        int64_t dx = r.right <= m.left ? int64_t { m.left } - r.right : r.left >= m.right ? int64_t { r.left } - m.right : 0;
        int64_t dy = r.bottom <= m.top ? int64_t { m.top } - r.bottom : r.top >= m.bottom ? int64_t { r.top } - m.bottom : 0;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void SendDpiChanged(HWND hwnd, int dpi, RECT suggested)
{
    // The same DPI in both words: 144 is 0x90, giving 0x00900090.
    WPARAM w = MakeLong(static_cast<uint16_t>(dpi), static_cast<uint16_t>(dpi));
    uint32_t thread = GetWindowThreadId(hwnd);
    if (thread == sys::CurrentThreadId()) {
        SendMessage(hwnd, WM_DPICHANGED, w, reinterpret_cast<LPARAM>(&suggested));
        return;
    }
    // Never wait for a window thread: the change reaches it as a job.
    internal::PostJob(thread, [hwnd, w, suggested]() mutable {
        // The pointer refers to the job's own copy of the rectangle, which lives until the send
        // returns; the caller's is gone by then.
        SendMessage(hwnd, WM_DPICHANGED, w, reinterpret_cast<LPARAM>(&suggested));
    });
}

} // namespace

void SetMonitors(std::vector<MonitorDesc> monitors)
{
    if (monitors.empty())
        monitors = DefaultMonitors();
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorDesc& m) { return m.primary; });
    // With several marked primary the first wins, and with none index 0 does; the loop then clears
    // the mark on the others, so exactly one remains.
    size_t chosen = primary == monitors.end() ? 0 : static_cast<size_t>(primary - monitors.begin());
    for (size_t i = 0; i < monitors.size(); ++i)
        monitors[i].primary = i == chosen;
    NameMonitors(monitors);
    // The DPI each top-level window had, to tell those whose DPI changes.
    struct Before {
        HWND hwnd;
        RECT rect;
        int dpi;
    };
    std::vector<Before> windows;
    std::vector<MonitorDesc> old = GetMonitors();
    // Must run before the swap, since the old DPI can only be found from the old list.
    for (HWND h : GetZOrder(0)) {
        RECT r;
        if (GetWindowRect(h, &r))
            windows.push_back({ h, r, old.at(static_cast<size_t>(std::max(0, NearestIndex(old, r)))).dpi });
    }
    {
        // Held for the assignment alone. The messages below go out after it is released, because a
        // handler that calls GetMonitors would otherwise lock the same mutex twice.
        std::lock_guard lock(M().mutex);
        M().monitors = monitors;
    }
    for (const Before& b : windows) {
        int dpi = monitors.at(static_cast<size_t>(std::max(0, NearestIndex(monitors, b.rect)))).dpi;
        if (dpi == b.dpi || b.dpi <= 0)
            continue;
        // Multiplies in 64 bits before dividing: a width of 800 going from 96 to 144 DPI becomes
        // 800 * 144 / 96 = 1200. The top-left corner is not scaled.
        auto scale = [&](int32_t v) { return static_cast<int32_t>(int64_t { v } * dpi / b.dpi); };
        RECT s { b.rect.left, b.rect.top, b.rect.left + scale(b.rect.Width()), b.rect.top + scale(b.rect.Height()) };
        SendDpiChanged(b.hwnd, dpi, s);
    }
}

void RefreshMonitors()
{
    std::vector<MonitorDesc> monitors = CurrentBackend().QueryMonitors();
    // The check matters because SetMonitors takes an empty list as a request for the default.
    if (!monitors.empty())
        SetMonitors(std::move(monitors));
}

std::vector<MonitorDesc> GetMonitors()
{
    std::lock_guard lock(M().mutex);
    return M().monitors;
}

int MonitorIndexOfWindow(HWND hwnd)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return -1;
    return NearestIndex(GetMonitors(), r);
}

int MonitorIndexFromPoint(POINT p)
{
    // A one-pixel rectangle turns the point into an area, so the overlap test can find the monitor
    // that holds it.
    return NearestIndex(GetMonitors(), RECT { p.x, p.y, p.x + 1, p.y + 1 });
}

RECT VirtualScreenRect()
{
    std::vector<MonitorDesc> monitors = GetMonitors();
    // Starts from a real monitor rather than zeros, so a layout that lies wholly away from the
    // origin is not stretched to include it.
    RECT b = monitors.front().rect;
    for (const MonitorDesc& m : monitors) {
        b.left = std::min(b.left, m.rect.left);
        b.top = std::min(b.top, m.rect.top);
        b.right = std::max(b.right, m.rect.right);
        b.bottom = std::max(b.bottom, m.rect.bottom);
    }
    return b;
}

RECT PrimaryWorkArea()
{
    for (const MonitorDesc& m : GetMonitors()) {
        if (m.primary)
            return m.workArea;
    }
    return GetMonitors().front().workArea;
}

} // namespace ui
