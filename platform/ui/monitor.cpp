#include "platform/ui/monitor.h"

#include "platform/ui/window.h"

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

    static std::vector<MonitorDesc> Named(std::vector<MonitorDesc> list)
    {
        NameMonitors(list);
        return list;
    }
};

MonitorTable& M()
{
    static MonitorTable* table = new MonitorTable;
    return *table;
}

} // namespace

void SetMonitors(std::vector<MonitorDesc> monitors)
{
    if (monitors.empty())
        monitors = DefaultMonitors();
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorDesc& m) { return m.primary; });
    size_t chosen = primary == monitors.end() ? 0 : static_cast<size_t>(primary - monitors.begin());
    for (size_t i = 0; i < monitors.size(); ++i)
        monitors[i].primary = i == chosen;
    NameMonitors(monitors);
    std::lock_guard lock(M().mutex);
    M().monitors = std::move(monitors);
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
    std::vector<MonitorDesc> monitors = GetMonitors();
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rect;
        int64_t w = int64_t { std::min(r.right, m.right) } - std::max(r.left, m.left);
        int64_t h = int64_t { std::min(r.bottom, m.bottom) } - std::max(r.top, m.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].rect;
        int64_t dx = r.right <= m.left ? int64_t { m.left } - r.right : r.left >= m.right ? int64_t { r.left } - m.right : 0;
        int64_t dy = r.bottom <= m.top ? int64_t { m.top } - r.bottom : r.top >= m.bottom ? int64_t { r.top } - m.bottom : 0;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = static_cast<int>(i);
        }
    }
    return best;
}

} // namespace ui
