#pragma once
// The monitors of the window layer: rectangles, work areas (without task
// bars) and DPI, in virtual-screen pixels. The headless back-end has one
// 1920x1080 monitor at 96 DPI with a 40-pixel task bar; tests set their own.

#include "platform/ui/types.h"

#include <vector>

namespace ui {

struct MonitorDesc {
    RECT rect;
    RECT workArea;
    int dpi { 96 };
    bool primary { false };
};

// Replaces the monitors; the first primary one (else the first) is primary.
// An empty list puts the default back.
void SetMonitors(std::vector<MonitorDesc> monitors);
std::vector<MonitorDesc> GetMonitors();
// Index in GetMonitors of the monitor nearest the window (largest overlap,
// else the closest); -1 for no window.
int MonitorIndexOfWindow(HWND hwnd);

} // namespace ui
