#pragma once
// Input of the window layer: the cursor, synthetic mouse and keyboard input,
// mouse capture, keyboard focus, hover tracking, cursor shapes and key state.
// Synthetic input is what the headless back-end (and tests) feed in; it is
// posted to the window's thread as the mouse and key messages a display
// would produce: mouse messages go to the capture window or the window under
// the cursor, keys and the wheel to the focus window. Any thread may feed
// input; the state is process-wide, like the system's.

#include "platform/ui/types.h"

#include <cstdint>

namespace ui {

using HCURSOR = uint32_t;

// Cursor shapes by their system ids.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_HAND = 32649;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;

// TrackMouseEvent flags.
inline constexpr uint32_t TME_HOVER = 0x00000001;
inline constexpr uint32_t TME_LEAVE = 0x00000002;
inline constexpr uint32_t TME_CANCEL = 0x80000000;
inline constexpr uint32_t HOVER_DEFAULT = 0xFFFFFFFF;
inline constexpr uint32_t kDefaultHoverMs = 400;
inline constexpr uint32_t kDoubleClickMs = 500;
inline constexpr int32_t kDoubleClickDistance = 4;
inline constexpr int32_t WHEEL_DELTA = 120;

struct TRACKMOUSEEVENT {
    uint32_t flags { 0 };
    HWND hwnd { 0 };
    uint32_t hoverTime { HOVER_DEFAULT };
};

enum class MouseButton { Left, Right, Middle };

bool GetCursorPos(POINT* point);
// Moves the cursor without producing messages.
bool SetCursorPos(int32_t x, int32_t y);

// Synthetic input at screen coordinates.
void SendMouseMove(int32_t x, int32_t y);
void SendMouseButton(MouseButton button, bool down);
void SendMouseWheel(int delta);
void SendKey(int virtualKey, bool down);
void SendChar(wchar_t ch);

// The capture window gets every mouse message until released. Only a window
// of the calling thread can take it; the window that loses it gets
// WM_CAPTURECHANGED. SetCapture returns the previous capture window.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// Returns the previous focus window; WM_KILLFOCUS reaches it, then
// WM_SETFOCUS the new one. 0 takes the focus away from every window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// TME_LEAVE: WM_MOUSELEAVE is posted once the cursor leaves the window
// (at once when it is not over it). TME_HOVER: WM_MOUSEHOVER once the cursor
// rests over the window for the hover time. Each fires once per request.
bool TrackMouseEvent(TRACKMOUSEEVENT* track);

HCURSOR LoadCursor(uint32_t id);
// Returns the previous shape.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Bit 0x8000 while the key is down, bit 1 while it is toggled on.
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);
// The MK_ flags of the buttons and modifiers held now.
uintptr_t CurrentMouseKeyFlags();

} // namespace ui
