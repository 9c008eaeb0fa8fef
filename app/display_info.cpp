/*
 * Answers questions about the displays from the window layer's monitor list, fetched anew on each
 * call. An index is a position in that list, so one kept from an earlier call may mean another
 * display once monitors have changed.
 */
#include "app/display_info.h"

#include "platform/ui/monitor.h"

#include <algorithm>

// Every monitor of the window layer is attached to the desktop; the list
// order is the enumeration order.

int32_t GetDisplayCount()
{
    return static_cast<int32_t>(ui::GetMonitors().size());
}

bool EnumAttachedDisplays(std::vector<DisplayEntry>& out)
{
    std::vector<ui::MonitorDesc> monitors = ui::GetMonitors();
    // Entries are appended; what the caller already had in the list stays.
    for (size_t i = 0; i < monitors.size(); ++i)
        out.emplace_back(static_cast<int32_t>(i), monitors[i].deviceName, monitors[i].deviceKey, monitors[i].primary);
    return true;
}

bool GetDisplaySettings(int32_t index, StDisplayMode& mode)
{
    std::vector<ui::MonitorDesc> monitors = ui::GetMonitors();
    if (index < 0 || static_cast<size_t>(index) >= monitors.size())
        return false;
    const ui::RECT& r = monitors[static_cast<size_t>(index)].rect;
    mode.x = r.left;
    mode.y = r.top;
    // Clamped before the cast, since a negative size would turn into a huge unsigned one. Bit
    // depth and frequency keep the caller's values.
    mode.width = static_cast<uint32_t>(std::max(0, r.Width()));
    mode.height = static_cast<uint32_t>(std::max(0, r.Height()));
    return true;
}

CxRect GetVirtualScreenRect()
{
    std::vector<ui::MonitorDesc> monitors = ui::GetMonitors();
    if (monitors.empty())
        return {};
    // Starts from a real monitor, not from an empty rectangle, which would pull the origin into
    // the box. Monitors spanning x -1280 to 0 and 0 to 1920 give -1280 to 1920.
    ui::RECT box = monitors.front().rect;
    for (const ui::MonitorDesc& m : monitors) {
        box.left = std::min(box.left, m.rect.left);
        box.top = std::min(box.top, m.rect.top);
        box.right = std::max(box.right, m.rect.right);
        box.bottom = std::max(box.bottom, m.rect.bottom);
    }
    return CxRect(box.left, box.top, box.right, box.bottom, false);
}
