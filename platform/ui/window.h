#pragma once
// The process table of windows: classes, creation and destruction, parent and
// owner, placement and show state, window procedures and subclassing.
// A window belongs to the thread that created it: its procedure runs only on
// that thread (other threads reach it through SendMessage/PostMessage), and
// only that thread may destroy it or arm its timers. Input, focus and capture
// are in input.h, update regions and surfaces in paint.h, monitors in monitor.h,
// layered windows in layered.h.

#include "platform/ui/types.h"

#include <string>
#include <vector>

namespace ui {

struct WindowClass {
    std::wstring name;
    WNDPROC proc { nullptr };
    uint32_t style { 0 };
    // The class brush as the original's class records hold it: a gfx::HBRUSH
    // the registrant keeps alive, a system colour index + 1, or 0 for none.
    intptr_t background { 0 };
};

// GetClassLongPtr indexes.
inline constexpr int GCL_HBRBACKGROUND = -10;
inline constexpr int GCL_STYLE = -26;

// The record that WM_NCCREATE and WM_CREATE carry in lParam.
struct CreateStruct {
    void* param { nullptr }; // the creator's pointer, handed on untouched
    HWND parent { 0 };       // parent of a child window, owner of any other
    int32_t id { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t cx { 0 };
    int32_t cy { 0 };
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    const wchar_t* title { nullptr };
    const wchar_t* className { nullptr };
};

struct WindowDesc {
    std::wstring className;
    std::wstring title;
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t cx { 0 };
    int32_t cy { 0 };
    HWND parent { 0 }; // with WS_CHILD the parent, otherwise the owner
    int32_t id { 0 };
    void* param { nullptr };
};

enum class ShowState { Hidden, Normal, Minimized, Maximized };

// What WM_GETMINMAXINFO carries in lParam (sent before a window is maximized):
// the maximized rectangle starts as the work area of the window's monitor, in
// screen coordinates; the procedure may change it.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// False when the name is empty, has no procedure, or is registered already.
bool RegisterWindowClass(const WindowClass& cls);
// False while windows of the class exist, or when it is not registered.
bool UnregisterWindowClass(const std::wstring& name);
// The registered class of that name; false (out untouched) when there is none.
bool GetClassInfo(const std::wstring& name, WindowClass* out);
// GCL_HBRBACKGROUND or GCL_STYLE of the window's class; 0 for another index or no window.
intptr_t GetClassLongPtr(HWND hwnd, int index);

// Creates the window on the calling thread: WM_NCCREATE (0 refuses), then
// WM_CREATE (-1 refuses). Returns 0 when the class is unknown, a given parent
// or owner is not a window, the back-end refuses, or the procedure refuses.
HWND CreateWindow(const WindowDesc& desc);
// Only on the owner thread. Owned windows go first; WM_DESTROY reaches the
// window before its children, WM_NCDESTROY the children before the window.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// The thread id of the creating thread, 0 for no window.
uint32_t GetWindowThreadId(HWND hwnd);

// The parent of a child window, the owner of a pop-up window, else 0.
HWND GetParent(HWND hwnd);
HWND GetOwner(HWND hwnd);
// Returns the previous parent; 0 makes it top-level. Refuses a cycle.
HWND SetParent(HWND hwnd, HWND parent);
bool IsChild(HWND parent, HWND hwnd);
uint32_t GetWindowStyle(HWND hwnd);
uint32_t GetWindowExStyle(HWND hwnd);
// Style setters return the previous value (0 for no window). WS_CHILD and
// WS_VISIBLE stay as SetParent and ShowWindow made them, and WS_EX_TOPMOST as
// SetWindowPos made it. The rest takes effect at once: WS_EX_LAYERED switches
// the window between its painted pixels and its layered frame (layered.h),
// WS_CAPTION has a display's window manager draw a title bar and border
// (WS_THICKFRAME alone does not: such windows draw their own sizing grips),
// WS_EX_TOOLWINDOW keeps it off the task bar.
uint32_t SetWindowStyle(HWND hwnd, uint32_t style);
uint32_t SetWindowExStyle(HWND hwnd, uint32_t exStyle);
// GWL_STYLE and GWL_EXSTYLE through the two calls above; other indexes give 0.
intptr_t GetWindowLong(HWND hwnd, int index);
intptr_t SetWindowLong(HWND hwnd, int index, intptr_t value);
// Sends WM_SETTEXT (lParam: the text as const wchar_t*); DefWindowProc keeps it.
bool SetWindowText(HWND hwnd, const std::wstring& text);
std::wstring GetWindowText(HWND hwnd);
// Named values of a window, gone with it. SetProp is false for no window or an
// empty name; GetProp and RemoveProp give 0 for a name not set.
bool SetProp(HWND hwnd, const std::wstring& name, intptr_t value);
intptr_t GetProp(HWND hwnd, const std::wstring& name);
intptr_t RemoveProp(HWND hwnd, const std::wstring& name);
// One id per name (case-insensitive) for the process, from 0xC000 up; 0 for an
// empty name or when the range is used up.
UINT RegisterWindowMessage(const std::wstring& name);
// The style of the window's class (CS_DBLCLKS asks for double-click messages).
uint32_t GetClassStyle(HWND hwnd);
int32_t GetWindowId(HWND hwnd);

// The client rectangle starts at (0, 0); this layer draws no frame, so the
// window and its client area have one size.
bool GetClientRect(HWND hwnd, RECT* rect);
// In screen coordinates.
bool GetWindowRect(HWND hwnd, RECT* rect);
bool ClientToScreen(HWND hwnd, POINT* point);
bool ScreenToClient(HWND hwnd, POINT* point);
// From the client coordinates of one window to another's (0: the screen).
// Returns the offset added, x in the low word and y in the high word (as
// 16-bit values), or 0 when a window does not exist.
int32_t MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count);
// Siblings top first: the top-level windows for 0, else the children of parent.
std::vector<HWND> GetZOrder(HWND parent);
// The top-most top-level window of the class with the title; null for either
// matches any. An empty title matches only a window whose title is empty.
// 0 when none is found.
HWND FindWindow(const wchar_t* className, const wchar_t* title);
// The deepest visible window under the screen point, by z-order; 0 for none.
HWND WindowFromPoint(POINT screen);
// Position relative to the parent's client area (screen for a top-level window).
// WM_MOVE and WM_SIZE are sent when position or size change.
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint = true);
// Without SWP_NOZORDER the window moves in the z-order of its siblings:
// HWND_TOP, HWND_BOTTOM, below a given sibling, or into (HWND_TOPMOST) or out
// of (HWND_NOTOPMOST) the band of topmost windows, which lies above the rest.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags);

// Returns whether the window was visible before; sends WM_SHOWWINDOW on a change.
// Maximizing a top-level window remembers its rectangle, sends
// WM_GETMINMAXINFO and places it on the work area of its monitor; restoring
// (SW_RESTORE, SW_SHOWNORMAL) puts the remembered rectangle back; a minimized
// window that was maximized restores to maximized.
bool ShowWindow(HWND hwnd, int command);
// Visible itself and every parent visible.
bool IsWindowVisible(HWND hwnd);
ShowState GetShowState(HWND hwnd);
// Maximized or minimized, whether shown or not.
bool IsZoomed(HWND hwnd);
bool IsIconic(HWND hwnd);

// The window region, in the window's own coordinates: nothing of the window
// shows or takes the mouse outside it. Null removes it; an empty list hides the
// whole window. With redraw the window is repainted.
bool SetWindowRgn(HWND hwnd, const std::vector<RECT>* rects, bool redraw);
// False when the window has no region.
bool GetWindowRgn(HWND hwnd, std::vector<RECT>* rects);

// Subclassing: the new procedure sees messages first and passes them on with
// CallWindowProc (previous, ...). Returns the previous procedure, or null.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
WNDPROC GetWindowProc(HWND hwnd);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The default handling: WM_CLOSE destroys, WM_NCCREATE accepts, WM_SETTEXT
// keeps the text, WM_SYSCOMMAND minimizes (SC_MINIMIZE), maximizes
// (SC_MAXIMIZE), restores (SC_RESTORE) or sends WM_CLOSE (SC_CLOSE); the rest is 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// One pointer-sized value per window for its owner (usually its object).
intptr_t SetWindowUserData(HWND hwnd, intptr_t data);
intptr_t GetWindowUserData(HWND hwnd);

} // namespace ui
