#pragma once
// DPI of the process and the rules by which every pixel value of the UI is
// scaled. Sizes given to controls are 96-DPI values; they are scaled when the
// primary monitor's DPI / 96 is strictly above the scale threshold (1.0).
// The DPI is asked for once and cached; ResetDpiCache asks again. Any thread.
//
// Monitor rectangles come from the monitor source (uilib/base/monitors.h); a failed
// query gives an all-zero rectangle.

#include "uilib/base/geometry.h"
#include "uilib/base/monitors.h"

#include <cstdint>

namespace UiLib {

// There is no per-process DPI mode to switch on here: both report success.
bool SetDpiAwareness();
bool SetDialogDpiBehavior(uint32_t window, uint32_t mask, uint32_t values);
// The system has no dialog DPI behaviour to switch off here: false, so
// dialogs scale themselves on WM_DPICHANGED.
bool DisableDialogDpiChange(uint32_t window);

int GetDpi();
void ResetDpiCache();
double GetScaleThreshold();
void SetScaleThreshold(double threshold);

int ScaleByDpi(int value);     // truncated toward zero
int UnscaleByDpi(int value);
int ScaleByDpiCeil(int value); // of the magnitude, rounded up
int PointsToPixels(int points);
int PixelsToPoints(int pixels);
int FontHeightFromPoints(int points);
float GetDpiScale();           // d / 96, without the threshold

// a * b / c rounded half away from zero; -1 when c is 0 or the result does
// not fit 32 bits, as the system routine does.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

CxRect GetMonitorRect(MonitorHandle monitor, bool workArea);
CxRect GetMonitorRectOfWindow(uint32_t window, bool workArea);
CxRect GetMonitorRectOfPoint(int x, int y, bool workArea);
CxRect GetMonitorRectOfRect(CxRect rect, bool workArea);
CxRect GetWorkAreaAtPoint(int x, int y);
CxRect GetWorkAreaAtCursor();
// The bounding rectangle of all monitors.
CxRect GetVirtualScreenRect();

} // namespace UiLib
