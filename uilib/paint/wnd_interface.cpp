/*
 * Feeds the DPI and monitor helpers from the platform's window layer. One source object turns the
 * platform's monitor list, window lookup and cursor position into the helpers' own types, and is
 * put in place by a single call.
 */
#include "uilib/paint/wnd_interface.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {


CxRect FromRect(const ui::RECT& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

class CxWindowMonitorSource : public UiLib::IMonitorSource {
public:
    std::vector<UiLib::StMonitorInfo> Monitors() const override
    {
        std::vector<UiLib::StMonitorInfo> out;
        // Handles are list positions counted from 1 and are numbered afresh on each call, so they
        // hold only while the list keeps its order.
        UiLib::MonitorHandle handle = 1;
        for (const ui::MonitorDesc& m : ui::GetMonitors()) {
            UiLib::StMonitorInfo info;
            info.handle = handle++;
            info.rect = FromRect(m.rect);
            info.workArea = FromRect(m.workArea);
            info.dpi = m.dpi;
            info.primary = m.primary;
            out.push_back(info);
        }
        return out;
    }
    UiLib::MonitorHandle MonitorOfWindow(uint32_t window) const override
    {
        int index = ui::MonitorIndexOfWindow(window);
        // Matches the numbering in Monitors: index 0 becomes handle 1, and a negative index
        // becomes 0, which no monitor has.
        return index < 0 ? 0 : static_cast<UiLib::MonitorHandle>(index + 1);
    }
    CxPoint CursorPos() const override
    {
        ui::POINT p;
        ui::GetCursorPos(&p);
        return CxPoint(p.x, p.y);
    }
};

} // namespace

namespace UiLib {

void UseWindowLayerMonitors()
{
    SetMonitorSource(std::make_shared<CxWindowMonitorSource>());
    // Comes after the new source is set, so DPI values cached from the former one are not used
    // further.
    ResetDpiCache();
}

} // namespace UiLib
