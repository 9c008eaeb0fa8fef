#pragma once
// Where the DPI and monitor helpers learn about the screens. The window layer
// plugs its monitors in through IMonitorSource; until one is set, a stand-in
// with one 1920x1080 monitor at 96 DPI answers. Tests set monitors of their
// own (DPI 120 or 144, other work areas) with CxMonitorStandIn.
//
// The source is read from any thread; swap it only while nothing else queries
// it (start-up, or a test's set-up).

#include "uilib/base/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace UiLib {

// 0 names no monitor; the stand-in numbers its monitors from 1.
using MonitorHandle = uint32_t;

struct StMonitorInfo {
    MonitorHandle handle { 0 };
    CxRect rect;     // the monitor's rectangle in virtual-screen pixels
    CxRect workArea; // without task bars and docks
    int32_t dpi { 96 };
    bool primary { false };
};

class IMonitorSource {
public:
    virtual ~IMonitorSource() = default;
    virtual std::vector<StMonitorInfo> Monitors() const = 0;
    // The monitor a window lies on (nearest); 0 when the window is unknown.
    virtual MonitorHandle MonitorOfWindow(uint32_t window) const = 0;
    virtual CxPoint CursorPos() const = 0;
};

// Installs a source; null puts the default stand-in back. Returns the old one.
std::shared_ptr<IMonitorSource> SetMonitorSource(std::shared_ptr<IMonitorSource> source);
std::shared_ptr<IMonitorSource> GetMonitorSource();

// A settable list of monitors: every window lies on the primary monitor.
class CxMonitorStandIn : public IMonitorSource {
public:
    CxMonitorStandIn();
    // Replaces the monitors; handles are numbered from 1 in the given order.
    void SetMonitors(std::vector<StMonitorInfo> monitors);
    void SetCursorPos(CxPoint pos) { m_cursor = pos; }

    std::vector<StMonitorInfo> Monitors() const override { return m_monitors; }
    MonitorHandle MonitorOfWindow(uint32_t window) const override;
    CxPoint CursorPos() const override { return m_cursor; }

private:
    std::vector<StMonitorInfo> m_monitors;
    CxPoint m_cursor;
};

// The nearest monitor, by the system rules: the one holding the point (or
// sharing the largest area with the rectangle), else the closest one.
MonitorHandle MonitorFromPoint(int32_t x, int32_t y);
MonitorHandle MonitorFromRect(const CxRect& rect);
MonitorHandle MonitorFromWindow(uint32_t window);

} // namespace UiLib
