#pragma once
// Small system services the text controls ask of the window layer: system
// colours and metrics (fixed values of a plain light desktop), profile
// values, the per-thread system caret, dialog items and measuring DCs.
//
// The caret is state only: one per thread, owned by the window that created
// it, never drawn (the controls draw their own). GetDC gives a DC for
// measuring text at the logical DPI of the display, which of a window also
// draws on it. Any thread; the caret is that thread's own.

#include "platform/gfx/gdi.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <string_view>

namespace ui {

// GetSysColor indexes.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;

// GetSystemMetrics indexes.
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// Dialog messages and the answers of WM_GETDLGCODE.
inline constexpr uint32_t DM_GETDEFID = 0x0400;
inline constexpr uint32_t DC_HASDEFID = 0x534B;
inline constexpr uint32_t DLGC_WANTARROWS = 0x0001;
inline constexpr uint32_t DLGC_WANTTAB = 0x0002;
inline constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr uint32_t DLGC_WANTMESSAGE = 0x0004;
inline constexpr uint32_t DLGC_HASSETSEL = 0x0008;
inline constexpr uint32_t DLGC_WANTCHARS = 0x0080;

// 0x00BBGGRR; 0 for an index it does not know.
uint32_t GetSysColor(int index);
// Brush values up to this one name the system colour (value - 1), as class
// brushes and FillRect take them.
inline constexpr intptr_t kSysColorBrushLast = 31;
// Fills with a brush value: a system colour value or a gfx::HBRUSH. 0 for
// no DC, rectangle or brush.
int FillRect(gfx::HDC dc, const RECT* rect, intptr_t brush);
// 0 for an index it does not know.
int GetSystemMetrics(int index);
uint32_t GetDoubleClickTime();
// Known values of the desktop profile ("windows", "ScrollInset"), else fallback.
int GetProfileInt(std::wstring_view section, std::wstring_view key, int fallback);

// The thread's caret. CreateCaret replaces the thread's caret (hidden, at
// its old position); the others fail without a caret or, where a window is
// named, when it is not the caret's window.
bool CreateCaret(HWND hwnd, gfx::HBITMAP bitmap, int width, int height);
bool DestroyCaret();
bool HideCaret(HWND hwnd);
bool ShowCaret(HWND hwnd);
bool SetCaretPos(int x, int y);
bool GetCaretPos(POINT* point);
// What the tests and the controls may read of it.
struct CaretState {
    HWND owner { 0 };
    SIZE size;
    POINT position;
    int hideCount { 1 }; // shown at 0
};
bool GetCaretState(CaretState* out);

// The child of hwnd with that id, 0 when none.
HWND GetDlgItem(HWND hwnd, int id);

// A DC of the window (0: the desktop, measuring only), null for no window; a
// window's DC draws on it (paint.h) and one only measured copies nothing.
gfx::HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, gfx::HDC dc);

} // namespace ui
