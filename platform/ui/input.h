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
#include <string>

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
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;
inline constexpr uint32_t IDC_HELP = 32651;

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
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_APPS = 0x5D; // the menu key
inline constexpr int VK_F1 = 0x70;   // to VK_F24 = 0x87
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA; // ;:
inline constexpr int VK_OEM_PLUS = 0xBB;
inline constexpr int VK_OEM_COMMA = 0xBC;
inline constexpr int VK_OEM_MINUS = 0xBD;
inline constexpr int VK_OEM_PERIOD = 0xBE;
inline constexpr int VK_OEM_2 = 0xBF; // /?
inline constexpr int VK_OEM_3 = 0xC0; // `~
inline constexpr int VK_OEM_4 = 0xDB; // [{
inline constexpr int VK_OEM_5 = 0xDC; // \|
inline constexpr int VK_OEM_6 = 0xDD; // ]}
inline constexpr int VK_OEM_7 = 0xDE; // '"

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
// Mouse input first asks the window under the cursor WM_NCHITTEST (screen
// point), then sends WM_SETCURSOR (wParam: the window; lParam: the hit code
// in the low word, the mouse message in the high word). Where the answer is
// not HTCLIENT a left press becomes WM_NCLBUTTONDOWN (wParam: the code;
// lParam: the screen point) and a move WM_NCMOUSEMOVE. The capture window
// gets client messages without a hit test.
bool SetCursorPos(int32_t x, int32_t y);

// Synthetic input at screen coordinates.
void SendMouseMove(int32_t x, int32_t y);
void SendMouseButton(MouseButton button, bool down);
void SendMouseWheel(int delta);
// Key messages carry in lParam: the repeat count (1) in bits 0-15, the scan
// code in 16-23, bit 24 for an extended key, bit 30 when the key was down
// already (auto-repeat; always on a release) and bit 31 on a release. Left
// and right modifiers set their own state and that of VK_SHIFT, VK_CONTROL
// or VK_MENU, whose code the message carries. Without a scan code the key's
// usual one is used. A press posts nothing to a disabled window.
void SendKey(int virtualKey, bool down);
void SendKey(int virtualKey, bool down, uint32_t scanCode, bool extended);
// A press whose typed text a display knows already: TranslateMessage of the
// WM_KEYDOWN posts it as WM_CHAR.
void SendKeyWithText(int virtualKey, bool down, uint32_t scanCode, bool extended, const std::u32string& text);
// Posts WM_CHAR to the focus window: one for a character of the plane of 16
// bits, two (the surrogates) beyond it.
void SendChar(char32_t ch);
// The usual scan code of a virtual key and whether it is an extended key.
uint32_t ScanCodeOf(int virtualKey, bool* extended);

// Touch screen and pen: each step posts the pointer message (wParam: the
// pointer id in the low word; lParam: the screen point), then the mouse
// message the press amounts to, whose GetMessageExtraInfo carries
// kTouchSignature (with kTouchFlag for touch).
enum class PointerKind { Touch, Pen };
enum class PointerStep { Down, Update, Up };
void SendPointer(PointerKind kind, uint32_t pointerId, PointerStep step, int32_t x, int32_t y);

// A disabled window (and every window inside it) takes no mouse or key input.
// Returns whether it was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// Raises the top-level window of hwnd, makes it the active one and gives it
// the focus unless a window inside it has it already.
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
bool BringWindowToTop(HWND hwnd);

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
// Bit 0x8000 while the key is down, nothing else.
int16_t GetAsyncKeyState(int virtualKey);
// The MK_ flags of the buttons and modifiers held now.
uintptr_t CurrentMouseKeyFlags();

} // namespace ui
