#pragma once
// The monitors of the window layer: rectangles, work areas (without task
// bars) and DPI, in virtual-screen pixels, each with a device name and key.
// The headless back-end has one 1920x1080 monitor at 96 DPI with a 40-pixel
// task bar; tests set their own.

#include "platform/ui/types.h"

#include <string>
#include <vector>

namespace ui {

struct MonitorDesc {
    RECT rect;
    RECT workArea;
    int dpi { 96 };
    bool primary { false };
    // "\\.\DISPLAY1", ... and a key that stays the same for one device. A
    // monitor set without them is named by its place in the list.
    std::wstring deviceName;
    std::wstring deviceKey;
};

// Replaces the monitors; the first primary one (else the first) is primary.
// An empty list puts the default back. Each top-level window whose monitor's
// DPI changes gets WM_DPICHANGED on its own thread: the new DPI in both words
// of wParam, lParam a RECT* of its window rectangle scaled by new / old DPI.
void SetMonitors(std::vector<MonitorDesc> monitors);
// Takes the display back-end's monitors (a display back-end calls it when they
// change); the headless back-end has none to give and the table stays.
void RefreshMonitors();
std::vector<MonitorDesc> GetMonitors();
// Index in GetMonitors of the monitor nearest the window (largest overlap,
// else the closest); -1 for no window.
int MonitorIndexOfWindow(HWND hwnd);
// Index of the monitor that holds the point, else the nearest one.
int MonitorIndexFromPoint(POINT screen);
// The bounds of all monitors together.
RECT VirtualScreenRect();
// The work area of the primary monitor.
RECT PrimaryWorkArea();

} // namespace ui
