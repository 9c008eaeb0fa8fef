#include "platform/ui/input.h"

#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace ui {
namespace {

// Timer id of the hover check on the tracked window; no caller uses it.
constexpr uintptr_t kHoverTimerId = 0xFFFF0A1;

struct InputState {
    std::mutex mutex;
    POINT cursor { 960, 540 };
    HWND capture { 0 };
    HWND focus { 0 };
    HWND leaveTracked { 0 };
    HWND hoverTracked { 0 };
    uint32_t hoverMs { kDefaultHoverMs };
    HCURSOR cursorShape { IDC_ARROW };
    std::array<uint8_t, 256> keys {}; // bit 0x80 down, bit 1 toggled
    // The last button press, for double clicks.
    UINT lastDownMsg { 0 };
    HWND lastDownWindow { 0 };
    uint64_t lastDownTime { 0 };
    POINT lastDownPoint;
};

InputState& S()
{
    static InputState* state = new InputState;
    return *state;
}

uintptr_t KeyFlagsLocked(const InputState& s)
{
    uintptr_t flags = 0;
    if (s.keys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (s.keys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (s.keys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (s.keys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (s.keys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

bool CursorOver(HWND hwnd, POINT screen)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return false;
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom)
        return false;
    HWND top = WindowFromPoint(screen);
    return top == hwnd || IsChild(hwnd, top);
}

void HoverCheck(HWND hwnd, UINT, uintptr_t, uint32_t)
{
    KillTimer(hwnd, kHoverTimerId);
    POINT p;
    {
        std::lock_guard lock(S().mutex);
        if (S().hoverTracked != hwnd)
            return;
        S().hoverTracked = 0;
        p = S().cursor;
    }
    if (!CursorOver(hwnd, p))
        return;
    POINT client = p;
    ScreenToClient(hwnd, &client);
    PostMessage(hwnd, WM_MOUSEHOVER, CurrentMouseKeyFlags(), MakeLParam(client.x, client.y));
}

// The window that mouse input at the point goes to.
HWND MouseTarget(POINT screen)
{
    HWND capture = GetCapture();
    return capture ? capture : WindowFromPoint(screen);
}

} // namespace

bool GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    std::lock_guard lock(S().mutex);
    *point = S().cursor;
    return true;
}

bool SetCursorPos(int32_t x, int32_t y)
{
    std::lock_guard lock(S().mutex);
    S().cursor = POINT { x, y };
    return true;
}

void SendMouseMove(int32_t x, int32_t y)
{
    POINT p { x, y };
    HWND leave = 0;
    HWND hover = 0;
    uint32_t hoverMs = 0;
    {
        std::lock_guard lock(S().mutex);
        S().cursor = p;
        leave = S().leaveTracked;
        hover = S().hoverTracked;
        hoverMs = S().hoverMs;
    }
    HWND target = MouseTarget(p);
    if (leave && !CursorOver(leave, p)) {
        {
            std::lock_guard lock(S().mutex);
            if (S().leaveTracked == leave)
                S().leaveTracked = 0;
        }
        PostMessage(leave, WM_MOUSELEAVE, 0, 0);
    }
    // Movement starts the hover time anew (only the owner thread can re-arm it).
    if (hover && GetWindowThreadId(hover) == sys::CurrentThreadId())
        SetTimer(hover, kHoverTimerId, hoverMs, &HoverCheck);
    if (!target)
        return;
    POINT client = p;
    ScreenToClient(target, &client);
    PostMessage(target, WM_MOUSEMOVE, CurrentMouseKeyFlags(), MakeLParam(client.x, client.y));
}

void SendMouseButton(MouseButton button, bool down)
{
    int vk = button == MouseButton::Left ? VK_LBUTTON : button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
    UINT downMsg = button == MouseButton::Left ? WM_LBUTTONDOWN : button == MouseButton::Right ? WM_RBUTTONDOWN : 0x0207;
    UINT upMsg = downMsg + 1;
    UINT dblMsg = downMsg + 2;
    POINT p;
    uintptr_t flags;
    {
        std::lock_guard lock(S().mutex);
        if (down)
            S().keys[vk] |= 0x80;
        else
            S().keys[vk] &= static_cast<uint8_t>(~0x80);
        p = S().cursor;
        flags = KeyFlagsLocked(S());
    }
    HWND target = MouseTarget(p);
    if (!target)
        return;
    UINT msg = down ? downMsg : upMsg;
    if (down) {
        uint64_t now = sys::TickCount64();
        std::lock_guard lock(S().mutex);
        InputState& s = S();
        bool isDouble = s.lastDownMsg == downMsg && s.lastDownWindow == target && now - s.lastDownTime <= kDoubleClickMs
            && std::abs(p.x - s.lastDownPoint.x) <= kDoubleClickDistance / 2
            && std::abs(p.y - s.lastDownPoint.y) <= kDoubleClickDistance / 2;
        if (isDouble && (GetClassStyle(target) & CS_DBLCLKS)) {
            msg = dblMsg;
            s.lastDownMsg = 0; // a third press starts a new pair
        } else {
            s.lastDownMsg = downMsg;
            s.lastDownWindow = target;
            s.lastDownTime = now;
            s.lastDownPoint = p;
        }
    }
    POINT client = p;
    ScreenToClient(target, &client);
    PostMessage(target, msg, flags, MakeLParam(client.x, client.y));
}

void SendMouseWheel(int delta)
{
    POINT p;
    uintptr_t flags;
    HWND target;
    {
        std::lock_guard lock(S().mutex);
        p = S().cursor;
        flags = KeyFlagsLocked(S());
        target = S().focus;
    }
    if (!target)
        target = WindowFromPoint(p);
    if (!target)
        return;
    WPARAM w = MakeLong(static_cast<uint16_t>(flags), static_cast<uint16_t>(static_cast<int16_t>(delta)));
    PostMessage(target, WM_MOUSEWHEEL, w, MakeLParam(p.x, p.y));
}

void SendKey(int virtualKey, bool down)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    HWND target;
    {
        std::lock_guard lock(S().mutex);
        uint8_t& k = S().keys[virtualKey];
        if (down) {
            if (!(k & 0x80))
                k ^= 1;
            k |= 0x80;
        } else {
            k &= static_cast<uint8_t>(~0x80);
        }
        target = S().focus;
    }
    if (target)
        PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), down ? 1 : LPARAM(0xC0000001));
}

void SendChar(wchar_t ch)
{
    HWND target = GetFocus();
    if (target)
        PostMessage(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
}

HWND SetCapture(HWND hwnd)
{
    if (hwnd && GetWindowThreadId(hwnd) != sys::CurrentThreadId())
        return 0;
    HWND previous;
    {
        std::lock_guard lock(S().mutex);
        previous = S().capture;
        S().capture = hwnd;
    }
    if (previous && previous != hwnd)
        SendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
    return previous;
}

bool ReleaseCapture()
{
    HWND previous;
    {
        std::lock_guard lock(S().mutex);
        previous = S().capture;
        S().capture = 0;
    }
    if (previous)
        SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    std::lock_guard lock(S().mutex);
    return S().capture;
}

HWND SetFocus(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd))
        return 0;
    HWND previous;
    {
        std::lock_guard lock(S().mutex);
        previous = S().focus;
        if (previous == hwnd)
            return previous;
        S().focus = hwnd;
    }
    if (previous)
        SendMessage(previous, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        SendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus()
{
    std::lock_guard lock(S().mutex);
    return S().focus;
}

bool TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (!track || !IsWindow(track->hwnd))
        return false;
    HWND hwnd = track->hwnd;
    if (track->flags & TME_CANCEL) {
        std::lock_guard lock(S().mutex);
        if ((track->flags & TME_LEAVE) && S().leaveTracked == hwnd)
            S().leaveTracked = 0;
        if ((track->flags & TME_HOVER) && S().hoverTracked == hwnd)
            S().hoverTracked = 0;
        return true;
    }
    POINT p;
    GetCursorPos(&p);
    bool over = CursorOver(hwnd, p);
    if (track->flags & TME_LEAVE) {
        if (!over) {
            PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
        } else {
            std::lock_guard lock(S().mutex);
            S().leaveTracked = hwnd;
        }
    }
    if ((track->flags & TME_HOVER) && over) {
        uint32_t ms = track->hoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->hoverTime;
        {
            std::lock_guard lock(S().mutex);
            S().hoverTracked = hwnd;
            S().hoverMs = ms;
        }
        if (GetWindowThreadId(hwnd) == sys::CurrentThreadId())
            SetTimer(hwnd, kHoverTimerId, ms, &HoverCheck);
    }
    return true;
}

HCURSOR LoadCursor(uint32_t id) { return id; }

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard lock(S().mutex);
    HCURSOR previous = S().cursorShape;
    S().cursorShape = cursor;
    return previous;
}

HCURSOR GetCursor()
{
    std::lock_guard lock(S().mutex);
    return S().cursorShape;
}

int16_t GetKeyState(int virtualKey)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return 0;
    std::lock_guard lock(S().mutex);
    uint8_t k = S().keys[virtualKey];
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

int16_t GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

uintptr_t CurrentMouseKeyFlags()
{
    std::lock_guard lock(S().mutex);
    return KeyFlagsLocked(S());
}

namespace internal {

void ForgetInputOf(HWND hwnd)
{
    {
        std::lock_guard lock(S().mutex);
        InputState& s = S();
        if (s.capture == hwnd)
            s.capture = 0;
        if (s.focus == hwnd)
            s.focus = 0;
        if (s.leaveTracked == hwnd)
            s.leaveTracked = 0;
        if (s.hoverTracked == hwnd)
            s.hoverTracked = 0;
        if (s.lastDownWindow == hwnd)
            s.lastDownMsg = 0;
    }
    ForgetPaintOf(hwnd);
}

} // namespace internal

} // namespace ui
