/*
 * Keeps the process-wide pointer, key, capture, focus and cursor state and turns raw input into
 * window messages. Input enters through the Send functions, which update the one locked
 * InputState, choose a target (the capture, the window under the pointer or the focus) and pass a
 * job to that window's thread, where the messages are posted. The text of a key press waits in a
 * table until TranslateMessage takes it out as WM_CHAR. DefInputProc gives the default answers,
 * including the modal move and size loop. The lock is released before any message is sent, because
 * handlers call back into this state.
 */
#include "platform/ui/input.h"

#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"
#include "platform/ui/backend.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

#include <array>
#include <functional>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ui {
namespace {

// Timer id of the hover check on the tracked window; no caller uses it.
constexpr uintptr_t kHoverTimerId = 0xFFFF0A1;

// One instance serves all threads, so capture, focus and key state are the same whichever thread
// asks. Every access goes through the mutex.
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
    HWND foreground { 0 };
    // Texts of key presses waiting for TranslateMessage, by id.
    std::map<uint32_t, std::u32string> texts;
    // Starts at 1 because a textId of 0 in a message means that it carries no text.
    uint32_t nextTextId { 1 };
};

// Kept per thread, so what SetLastExtraInfo stores on one thread does not change what a handler on
// another reads.
thread_local uintptr_t t_lastExtraInfo = 0;

InputState& S()
{
    // Never deleted, so input calls during process exit still find the mutex alive.
    static InputState* state = new InputState;
    return *state;
}

// The caller holds the mutex. Testing the generic VK_SHIFT and VK_CONTROL is enough, as KeyInput
// keeps them down while either side is held.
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

// True if the point is inside the window and the window or a descendant is what lies on top there;
// another window covering it makes this false. The right and bottom edges are outside.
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
    // The timer would repeat; killing it first makes the check run once for each arming.
    KillTimer(hwnd, kHoverTimerId);
    POINT p;
    {
        std::lock_guard lock(S().mutex);
        // Tracking may have been cancelled or given to another window since the timer was set.
        if (S().hoverTracked != hwnd)
            return;
        // One request yields at most one WM_MOUSEHOVER; the window must call TrackMouseEvent again
        // for the next.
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

// A disabled parent blocks its children as well. The walk ends at the first window without
// WS_CHILD, so a dialog still takes input while its owner is disabled.
bool EnabledChain(HWND hwnd)
{
    for (HWND w = hwnd; w; w = (GetWindowStyle(w) & WS_CHILD) ? GetParent(w) : 0) {
        if (GetWindowStyle(w) & WS_DISABLED)
            return false;
    }
    return IsWindow(hwnd);
}

// Runs on the window's thread: at once when that is the calling one, else as a
// job there, so that the hit test and WM_SETCURSOR are sent by the owner and a
// display's event thread never waits for a window thread.
void OnWindowThread(HWND hwnd, std::function<void()> job)
{
    uint32_t thread = GetWindowThreadId(hwnd);
    // No thread means no such window, and the job is dropped.
    if (!thread)
        return;
    if (thread == sys::CurrentThreadId())
        job();
    else
        internal::PostJob(thread, std::move(job));
}

// Uses PostInput with a full MSG because the screen point and the extra info have no place among
// PostMessage's arguments.
void PostMouse(HWND hwnd, UINT msg, WPARAM w, LPARAM l, POINT screen, uintptr_t extra)
{
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = w;
    m.lParam = l;
    m.pt = screen;
    m.extraInfo = extra;
    internal::PostInput(m);
}

// On the target's thread: the hit test, the cursor, then the message.
void DeliverMouse(HWND target, bool captured, UINT msg, uintptr_t flags, POINT screen, uintptr_t extra)
{
    // Checked here and not only when routed: the job may run later, after the window was destroyed
    // or disabled.
    if (!IsWindow(target) || !EnabledChain(target))
        return;
    LRESULT hit = HTCLIENT;
    // A capturing window gets client messages wherever the pointer is, so neither the hit test nor
    // the cursor request is sent.
    if (!captured) {
        hit = SendMessage(target, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y));
        // The low word of lParam holds the hit code, from which DefInputProc picks the cursor, and
        // the high word holds the mouse message.
        SendMessage(target, WM_SETCURSOR, static_cast<WPARAM>(target),
                    static_cast<LPARAM>(MakeLong(static_cast<uint16_t>(hit), static_cast<uint16_t>(msg))));
    }
    if (hit == HTNOWHERE || hit == HTTRANSPARENT)
        return;
    // Outside the client area a double click arrives as a plain WM_NCLBUTTONDOWN, and right or
    // middle buttons post nothing. These messages keep screen coordinates and carry the hit code
    // in wParam.
    if (hit != HTCLIENT) {
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
            PostMouse(target, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MakeLParam(screen.x, screen.y), screen, extra);
        else if (msg == WM_LBUTTONUP)
            PostMouse(target, WM_NCLBUTTONUP, static_cast<WPARAM>(hit), MakeLParam(screen.x, screen.y), screen, extra);
        else if (msg == WM_MOUSEMOVE)
            PostMouse(target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MakeLParam(screen.x, screen.y), screen, extra);
        return;
    }
    if (msg == WM_MOUSEWHEEL) {
        PostMouse(target, msg, flags, MakeLParam(screen.x, screen.y), screen, extra);
        return;
    }
    // Only lParam becomes client-relative; the message's pt stays in screen coordinates, which
    // SizeMoveLoop relies on.
    POINT client = screen;
    ScreenToClient(target, &client);
    PostMouse(target, msg, flags, MakeLParam(client.x, client.y), screen, extra);
}

void RouteMouse(HWND target, UINT msg, uintptr_t flags, POINT screen, uintptr_t extra)
{
    if (!target)
        return;
    // Whether the target holds the capture is fixed when the input arrives, so a release before
    // the job runs does not change how this event is delivered.
    bool captured = GetCapture() == target;
    OnWindowThread(target, [=] { DeliverMouse(target, captured, msg, flags, screen, extra); });
}

void MouseMoveAt(POINT p, uintptr_t extra);
void MouseButtonAt(MouseButton button, bool down, uintptr_t extra);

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
    // Changes the stored position only: no move message is posted and no leave or hover check
    // runs.
    S().cursor = POINT { x, y };
    return true;
}

void SendMouseMove(int32_t x, int32_t y) { MouseMoveAt(POINT { x, y }, 0); }

namespace {

// Stores the position, posts WM_MOUSELEAVE if the tracked window was left, restarts the hover
// timer and routes the move. The tracked handles are copied under the lock because the window
// calls that follow run without it.
void MouseMoveAt(POINT p, uintptr_t extra)
{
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
            // Another thread may have started tracking a different window since the copy was
            // taken; that request must survive.
            if (S().leaveTracked == leave)
                S().leaveTracked = 0;
        }
        PostMessage(leave, WM_MOUSELEAVE, 0, 0);
    }
    // Movement starts the hover time anew (only the owner thread can re-arm it).
    if (hover && GetWindowThreadId(hover) == sys::CurrentThreadId())
        SetTimer(hover, kHoverTimerId, hoverMs, &HoverCheck);
    RouteMouse(target, WM_MOUSEMOVE, CurrentMouseKeyFlags(), p, extra);
}

void MouseButtonAt(MouseButton button, bool down, uintptr_t extra)
{
    int vk = button == MouseButton::Left ? VK_LBUTTON : button == MouseButton::Right ? VK_RBUTTON : VK_MBUTTON;
    UINT downMsg = button == MouseButton::Left ? WM_LBUTTONDOWN : button == MouseButton::Right ? WM_RBUTTONDOWN : 0x0207;
    // Relies on the message numbers: release and double click follow the press by one and two.
    UINT upMsg = downMsg + 1;
    UINT dblMsg = downMsg + 2;
    POINT p;
    uintptr_t flags;
    {
        std::lock_guard lock(S().mutex);
        // The button's bit changes before the flags are built, so a press reports its own button
        // as held and a release does not. It changes even if no window is under the pointer.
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
        // A second press counts when the button and window match, the time is within
        // kDoubleClickMs and each axis moved at most half of kDoubleClickDistance. Were that
        // distance 4, an offset of 2 pixels would still count and 3 would not.
        bool isDouble = s.lastDownMsg == downMsg && s.lastDownWindow == target && now - s.lastDownTime <= kDoubleClickMs
            && std::abs(p.x - s.lastDownPoint.x) <= kDoubleClickDistance / 2
            && std::abs(p.y - s.lastDownPoint.y) <= kDoubleClickDistance / 2;
        // A window class without CS_DBLCLKS gets a second ordinary press, which is recorded as the
        // possible first half of a new pair.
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
    RouteMouse(target, msg, flags, p, extra);
}

} // namespace

void SendMouseButton(MouseButton button, bool down) { MouseButtonAt(button, down, 0); }

void SendMouseWheel(int delta)
{
    POINT p;
    uintptr_t flags;
    HWND target;
    {
        std::lock_guard lock(S().mutex);
        p = S().cursor;
        flags = KeyFlagsLocked(S());
        // The wheel goes to the focus window rather than the capture; the window under the pointer
        // is used only when nothing has the focus.
        target = S().focus;
    }
    if (!target)
        target = WindowFromPoint(p);
    if (!target)
        return;
    // Low word key flags, high word the signed delta: -120 is stored as 0xFF88, so readers must
    // cast the high word back to a signed 16-bit value.
    WPARAM w = MakeLong(static_cast<uint16_t>(flags), static_cast<uint16_t>(static_cast<int16_t>(delta)));
    OnWindowThread(target, [=] {
        if (EnabledChain(target))
            PostMouse(target, WM_MOUSEWHEEL, w, MakeLParam(p.x, p.y), p, 0);
    });
}

namespace {

// Different keys can share a code: VK_LCONTROL and VK_RCONTROL are both 0x1D, and only the
// extended flag separates them.
struct ScanEntry {
    int vk;
    uint16_t scan;
    bool extended;
};

// Scan codes of set 1 for the keys a US keyboard has.
constexpr ScanEntry kScanCodes[] = {
    { VK_ESCAPE, 0x01, false }, { '1', 0x02, false }, { '2', 0x03, false }, { '3', 0x04, false },
    { '4', 0x05, false }, { '5', 0x06, false }, { '6', 0x07, false }, { '7', 0x08, false },
    { '8', 0x09, false }, { '9', 0x0A, false }, { '0', 0x0B, false }, { VK_OEM_MINUS, 0x0C, false },
    { VK_OEM_PLUS, 0x0D, false }, { VK_BACK, 0x0E, false }, { VK_TAB, 0x0F, false }, { 'Q', 0x10, false },
    { 'W', 0x11, false }, { 'E', 0x12, false }, { 'R', 0x13, false }, { 'T', 0x14, false },
    { 'Y', 0x15, false }, { 'U', 0x16, false }, { 'I', 0x17, false }, { 'O', 0x18, false },
    { 'P', 0x19, false }, { VK_OEM_4, 0x1A, false }, { VK_OEM_6, 0x1B, false }, { VK_RETURN, 0x1C, false },
    { VK_CONTROL, 0x1D, false }, { VK_LCONTROL, 0x1D, false }, { 'A', 0x1E, false }, { 'S', 0x1F, false },
    { 'D', 0x20, false }, { 'F', 0x21, false }, { 'G', 0x22, false }, { 'H', 0x23, false },
    { 'J', 0x24, false }, { 'K', 0x25, false }, { 'L', 0x26, false }, { VK_OEM_1, 0x27, false },
    { VK_OEM_7, 0x28, false }, { VK_OEM_3, 0x29, false }, { VK_SHIFT, 0x2A, false }, { VK_LSHIFT, 0x2A, false },
    { VK_OEM_5, 0x2B, false }, { 'Z', 0x2C, false }, { 'X', 0x2D, false }, { 'C', 0x2E, false },
    { 'V', 0x2F, false }, { 'B', 0x30, false }, { 'N', 0x31, false }, { 'M', 0x32, false },
    { VK_OEM_COMMA, 0x33, false }, { VK_OEM_PERIOD, 0x34, false }, { VK_OEM_2, 0x35, false },
    { VK_RSHIFT, 0x36, false }, { VK_MENU, 0x38, false }, { VK_LMENU, 0x38, false }, { VK_SPACE, 0x39, false },
    { VK_CAPITAL, 0x3A, false }, { VK_F1, 0x3B, false }, { VK_F1 + 1, 0x3C, false }, { VK_F1 + 2, 0x3D, false },
    { VK_F1 + 3, 0x3E, false }, { VK_F1 + 4, 0x3F, false }, { VK_F1 + 5, 0x40, false }, { VK_F1 + 6, 0x41, false },
    { VK_F1 + 7, 0x42, false }, { VK_F1 + 8, 0x43, false }, { VK_F1 + 9, 0x44, false }, { VK_F1 + 10, 0x57, false },
    { VK_F1 + 11, 0x58, false }, { VK_RCONTROL, 0x1D, true }, { VK_RMENU, 0x38, true }, { VK_HOME, 0x47, true },
    { VK_UP, 0x48, true }, { VK_PRIOR, 0x49, true }, { VK_LEFT, 0x4B, true }, { VK_RIGHT, 0x4D, true },
    { VK_END, 0x4F, true }, { VK_DOWN, 0x50, true }, { VK_NEXT, 0x51, true }, { VK_INSERT, 0x52, true },
    { VK_DELETE, 0x53, true }, { VK_APPS, 0x5D, true },
};

// Left and right modifiers also hold the generic key, whose code the message carries.
int GenericOf(int vk)
{
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// What a key types without a display's keyboard map (US layout).
char32_t DefaultCharOf(int vk, bool shift, bool caps, bool control)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter types a control code, whatever Shift and Caps Lock say: 'C' gives
        // 3.
        if (control)
            return static_cast<char32_t>(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other out. Adding 32 turns the capital code into the
        // small letter, 65 into 97.
        return static_cast<char32_t>((shift != caps) ? vk : vk + 32);
    }
    // With Control held, keys other than letters type nothing, Enter and Tab included.
    if (control)
        return 0;
    // Indexed by the digit, so it starts with the character above 0: '2' gives '@'.
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    if (vk >= '0' && vk <= '9')
        return static_cast<char32_t>(shift ? kShiftedDigits[vk - '0'] : vk);
    struct Oem {
        int vk;
        char plain;
        char shifted;
    };
    static constexpr Oem kOem[] = { { VK_OEM_1, ';', ':' }, { VK_OEM_PLUS, '=', '+' }, { VK_OEM_COMMA, ',', '<' },
                                    { VK_OEM_MINUS, '-', '_' }, { VK_OEM_PERIOD, '.', '>' }, { VK_OEM_2, '/', '?' },
                                    { VK_OEM_3, '`', '~' }, { VK_OEM_4, '[', '{' }, { VK_OEM_5, '\\', '|' },
                                    { VK_OEM_6, ']', '}' }, { VK_OEM_7, '\'', '"' } };
    for (const Oem& o : kOem) {
        if (o.vk == vk)
            return static_cast<char32_t>(shift ? o.shifted : o.plain);
    }
    switch (vk) {
    case VK_SPACE:
        return U' ';
    case VK_RETURN:
        return U'\r';
    case VK_BACK:
        return 8;
    case VK_TAB:
        return U'\t';
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}

// Updates the key state, fixes the text of a press and posts WM_KEYDOWN or WM_KEYUP to the focus
// window. A null text asks for the US layout's character, while an empty one means the key types
// nothing. The state changes even when no window has the focus.
void KeyInput(int virtualKey, bool down, uint32_t scanCode, bool extended, const std::u32string* text)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    int generic = GenericOf(virtualKey);
    HWND target;
    bool wasDown;
    uint32_t textId = 0;
    {
        std::lock_guard lock(S().mutex);
        InputState& s = S();
        uint8_t& k = s.keys[virtualKey];
        wasDown = (k & 0x80) != 0;
        auto press = [down](uint8_t& key) {
            if (down) {
                // The toggle flips only on the change from up to down, so auto-repeat of a held
                // Caps Lock does not switch it back and forth.
                if (!(key & 0x80))
                    key ^= 1;
                key |= 0x80;
            } else {
                key &= static_cast<uint8_t>(~0x80);
            }
        };
        press(k);
        if (generic != virtualKey) {
            wasDown = (s.keys[generic] & 0x80) != 0 && wasDown;
            // The generic key is up only when neither side holds it.
            bool otherSide = false;
            // With both Shift keys held, releasing VK_LSHIFT finds VK_RSHIFT still down, so
            // VK_SHIFT stays down until that one is released too.
            for (int side : { VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU }) {
                if (side != virtualKey && GenericOf(side) == generic && (s.keys[side] & 0x80))
                    otherSide = true;
            }
            if (down || !otherSide)
                press(s.keys[generic]);
        }
        target = s.focus;
        // What the press types is fixed now, with the modifiers held now.
        std::u32string typed;
        if (text)
            typed = *text;
        else if (char32_t ch = DefaultCharOf(generic, (s.keys[VK_SHIFT] & 0x80) != 0, (s.keys[VK_CAPITAL] & 1) != 0,
                                             (s.keys[VK_CONTROL] & 0x80) != 0))
            typed.push_back(ch);
        // Text is stored only for a press that has a target, since only such a message can lead
        // TranslateMessage to collect it.
        if (target && down && !typed.empty()) {
            textId = s.nextTextId++;
            // On wraparound the id skips 0, which stands for no text.
            if (s.nextTextId == 0)
                s.nextTextId = 1;
            s.texts[textId] = std::move(typed);
        }
    }
    if (!target)
        return;
    // Repeat count 1 in the low word, scan code in bits 16 to 23, then bit 24 extended, bit 30
    // held before and bit 31 release. Letting go of the right Control key (0x1D, extended) gives
    // 0xC11D0001.
    uint32_t lParam = 1 | ((scanCode & 0xFF) << 16) | (extended ? 1u << 24 : 0) | ((wasDown || !down) ? 1u << 30 : 0)
        | (down ? 0 : 1u << 31);
    MSG m;
    m.hwnd = target;
    m.message = down ? WM_KEYDOWN : WM_KEYUP;
    m.wParam = static_cast<WPARAM>(generic);
    m.lParam = static_cast<LPARAM>(lParam);
    GetCursorPos(&m.pt);
    m.textId = textId;
    OnWindowThread(target, [m] {
        if (EnabledChain(m.hwnd))
            internal::PostInput(m);
        else if (m.textId) {
            std::lock_guard lock(S().mutex);
            S().texts.erase(m.textId);
        }
    });
}

void PostUtf16(HWND target, char32_t ch)
{
    if (ch >= 0x10000 && ch <= 0x10FFFF) {
        // The pair for U+10348 is 0xD800 and 0xDF48: the offset 0x348 has no bits above the low
        // ten.
        uint32_t v = static_cast<uint32_t>(ch) - 0x10000;
        PostMessage(target, WM_CHAR, 0xD800 + (v >> 10), 1);
        PostMessage(target, WM_CHAR, 0xDC00 + (v & 0x3FF), 1);
    } else if (ch < 0xD800 || (ch >= 0xE000 && ch < 0x10000)) {
        PostMessage(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
    } else {
        // A lone surrogate or a value above 0x10FFFF is no character, and U+FFFD is posted in its
        // place.
        PostMessage(target, WM_CHAR, 0xFFFD, 1);
    }
}

} // namespace

// Keys missing from the table give 0 and clear the extended flag, so the caller's variable is set
// in both cases.
uint32_t ScanCodeOf(int virtualKey, bool* extended)
{
    for (const ScanEntry& e : kScanCodes) {
        if (e.vk == virtualKey) {
            if (extended)
                *extended = e.extended;
            return e.scan;
        }
    }
    if (extended)
        *extended = false;
    return 0;
}

void SendKey(int virtualKey, bool down)
{
    bool extended = false;
    uint32_t scan = ScanCodeOf(virtualKey, &extended);
    KeyInput(virtualKey, down, scan, extended, nullptr);
}

void SendKey(int virtualKey, bool down, uint32_t scanCode, bool extended)
{
    KeyInput(virtualKey, down, scanCode, extended, nullptr);
}

void SendKeyWithText(int virtualKey, bool down, uint32_t scanCode, bool extended, const std::u32string& text)
{
    // Passed by address so that an empty string stays distinct from no text and suppresses the
    // default character.
    KeyInput(virtualKey, down, scanCode, extended, &text);
}

// Posts the character without any key press, so key states and the text table are not touched.
void SendChar(char32_t ch)
{
    HWND target = GetFocus();
    if (!target)
        return;
    OnWindowThread(target, [target, ch] {
        if (EnabledChain(target))
            PostUtf16(target, ch);
    });
}

bool TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN || !msg->hwnd)
        return false;
    std::u32string text;
    if (msg->textId) {
        std::lock_guard lock(S().mutex);
        auto it = S().texts.find(msg->textId);
        if (it == S().texts.end())
            return false;
        // The text is taken out of the table, so a second call with the same message posts nothing
        // and returns false.
        text = std::move(it->second);
        S().texts.erase(it);
    } else {
        return false;
    }
    for (char32_t ch : text)
        PostUtf16(msg->hwnd, ch);
    return true;
}

uintptr_t GetMessageExtraInfo() { return t_lastExtraInfo; }

// Posts the pointer messages and then plays the same contact as left-button mouse input. Both
// carry the same extra info, by which a handler can tell such mouse messages from those of a real
// mouse.
void SendPointer(PointerKind kind, uint32_t pointerId, PointerStep step, int32_t x, int32_t y)
{
    POINT p { x, y };
    // Only the low seven bits of the id fit here, so id 130 appears as 2; wParam carries the low
    // sixteen.
    uintptr_t extra = kTouchSignature | (kind == PointerKind::Touch ? kTouchFlag : 0) | (pointerId & 0x7F);
    // A new contact goes to the window under it even if another holds the capture; later steps
    // follow the capture.
    HWND target = step == PointerStep::Down ? WindowFromPoint(p) : MouseTarget(p);
    if (target && EnabledChain(target)) {
        WPARAM w = pointerId & 0xFFFF;
        LPARAM l = MakeLParam(x, y);
        OnWindowThread(target, [=] {
            if (step == PointerStep::Down) {
                PostMouse(target, WM_POINTERENTER, w, l, p, extra);
                PostMouse(target, WM_POINTERDOWN, w, l, p, extra);
            } else {
                PostMouse(target, step == PointerStep::Update ? WM_POINTERUPDATE : WM_POINTERUP, w, l, p, extra);
            }
        });
    }
    // The move comes before the button because MouseButtonAt takes its position from the stored
    // cursor. On Up there is no move, so the release uses the last stored position.
    if (step != PointerStep::Up)
        MouseMoveAt(p, extra);
    if (step != PointerStep::Update)
        MouseButtonAt(MouseButton::Left, step == PointerStep::Down, extra);
}

// Returns whether the window was disabled before the call, not whether the call succeeded. Nothing
// changes if it is already in the wanted state.
bool EnableWindow(HWND hwnd, bool enable)
{
    uint32_t style = GetWindowStyle(hwnd);
    bool wasDisabled = (style & WS_DISABLED) != 0;
    if (!IsWindow(hwnd) || wasDisabled == !enable)
        return wasDisabled;
    SetWindowStyle(hwnd, enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED));
    if (!enable) {
        // A disabled window must not keep the focus or the capture, nor may a child inside it.
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus))
            SetFocus(0);
        HWND capture = GetCapture();
        if (capture == hwnd || IsChild(hwnd, capture))
            ReleaseCapture();
    }
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(GetWindowStyle(hwnd) & WS_DISABLED); }

namespace {

HWND TopLevelOf(HWND hwnd)
{
    while (hwnd && (GetWindowStyle(hwnd) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

} // namespace

bool BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool SetForegroundWindow(HWND hwnd)
{
    // A child stands for the top-level window it belongs to, which is the one raised and recorded.
    HWND top = TopLevelOf(hwnd);
    if (!IsWindow(top))
        return false;
    BringWindowToTop(top);
    {
        std::lock_guard lock(S().mutex);
        S().foreground = top;
    }
    // A WS_EX_NOACTIVATE window still becomes the recorded foreground window, but the display is
    // not asked to activate it.
    if (!(GetWindowExStyle(top) & WS_EX_NOACTIVATE))
        CurrentBackend().ActivateNative(top);
    HWND focus = GetFocus();
    // Focus already inside the window stays where it is, so a focused child is not robbed of it.
    // From another thread the focus is left alone.
    if (focus != top && !IsChild(top, focus) && GetWindowThreadId(top) == sys::CurrentThreadId())
        SetFocus(top);
    return true;
}

HWND GetForegroundWindow()
{
    std::lock_guard lock(S().mutex);
    return S().foreground;
}

HWND SetCapture(HWND hwnd)
{
    // A window can be given the capture only on its own thread; 0 is returned and nothing changes
    // otherwise.
    if (hwnd && GetWindowThreadId(hwnd) != sys::CurrentThreadId())
        return 0;
    HWND previous;
    {
        std::lock_guard lock(S().mutex);
        previous = S().capture;
        S().capture = hwnd;
    }
    if (previous != hwnd)
        CurrentBackend().SetCaptureNative(hwnd);
    // Sent after the switch, so GetCapture in the handler already names the new window, which
    // lParam carries too.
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
    // The display's capture is dropped only on the thread that owns the window, while
    // WM_CAPTURECHANGED is sent from any thread.
    if (previous && GetWindowThreadId(previous) == sys::CurrentThreadId())
        CurrentBackend().SetCaptureNative(0);
    if (previous)
        SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    std::lock_guard lock(S().mutex);
    return S().capture;
}

// The new focus is stored before either message goes out, so GetFocus inside WM_KILLFOCUS already
// gives the new window. Setting the focus to its present holder sends nothing.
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

// One window at a time is tracked for leave and one for hover; a new request replaces the earlier
// window. A cancel affects only the window it names.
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
        // The pointer is already outside, so no later move would count as leaving; the message is
        // posted at once and nothing is tracked.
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
        // Called from another thread, the request is only recorded; the timer then starts with the
        // next mouse move handled on the owner's thread.
        if (GetWindowThreadId(hwnd) == sys::CurrentThreadId())
            SetTimer(hwnd, kHoverTimerId, ms, &HoverCheck);
    }
    return true;
}

// The handle is the id itself, so nothing is loaded and nothing needs freeing.
HCURSOR LoadCursor(uint32_t id) { return id; }

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous;
    POINT p;
    {
        std::lock_guard lock(S().mutex);
        previous = S().cursorShape;
        S().cursorShape = cursor;
        p = S().cursor;
    }
    HWND over = MouseTarget(p);
    // The shape is recorded in any case, but the display hears of it only if it changed and the
    // window under the pointer belongs to the calling thread.
    if (previous != cursor && over && GetWindowThreadId(over) == sys::CurrentThreadId())
        CurrentBackend().SetCursorNative(over, cursor);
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
    // A held key sets 0x8000, which makes the result negative; a key both held and toggled gives
    // 0x8001.
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

// Only the down bit: the toggle state is GetKeyState's, and a Ctrl pressed an
// odd number of times before must not read as held now.
int16_t GetAsyncKeyState(int virtualKey) { return static_cast<int16_t>(GetKeyState(virtualKey) & 0x8000); }

void internal::SetKeyToggled(int virtualKey, bool on)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    std::lock_guard lock(S().mutex);
    uint8_t& k = S().keys[virtualKey];
    // Changes the toggle bit alone, so a key held at that moment still counts as down.
    k = static_cast<uint8_t>((k & ~1) | (on ? 1 : 0));
}

uintptr_t CurrentMouseKeyFlags()
{
    std::lock_guard lock(S().mutex);
    return KeyFlagsLocked(S());
}

namespace {

uint32_t SizeCursorOf(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
        return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return IDC_SIZENESW;
    default:
        return IDC_ARROW;
    }
}

// The window rectangle for the pointer at p in a move or size loop that
// started with the rectangle start and the pointer at anchor (screen).
RECT LoopRect(int hit, const RECT& start, POINT anchor, POINT p, const MINMAXINFO& mmi)
{
    // Measured from where the loop began, not from the last step, so a size cut off at a limit
    // recovers when the pointer comes back.
    int32_t dx = p.x - anchor.x;
    int32_t dy = p.y - anchor.y;
    RECT r = start;
    if (hit == HTCAPTION) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        return r;
    }
    bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
    bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
    bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
    bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // Dragging the left edge right narrows the window. From 100 to 300 with dx 30 the width
    // becomes 170 and the left edge 130; with a minimum of 180 it stops at 120 while the right
    // edge stays at 300.
    int32_t w = start.Width() + (right ? dx : left ? -dx : 0);
    int32_t h = start.Height() + (bottom ? dy : top ? -dy : 0);
    w = clamp(w, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
    h = clamp(h, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
    // The edge opposite the grip stays where it was.
    if (left)
        r.left = r.right - w;
    else
        r.right = r.left + w;
    if (top)
        r.top = r.bottom - h;
    else
        r.bottom = r.top + h;
    return r;
}

void PlaceInLoop(HWND hwnd, const RECT& screen)
{
    POINT origin { screen.left, screen.top };
    // MoveWindow takes a child's position in its parent's client coordinates, while the loop works
    // in screen ones.
    if (GetWindowStyle(hwnd) & WS_CHILD)
        ScreenToClient(GetParent(hwnd), &origin);
    MoveWindow(hwnd, origin.x, origin.y, screen.Width(), screen.Height(), true);
}

// The move or size loop: the window follows the pointer until the left button
// is released or the capture is lost; everything else is dispatched meanwhile.
void SizeMoveLoop(HWND hwnd, int hit, POINT anchor)
{
    RECT start;
    if (!GetWindowRect(hwnd, &start))
        return;
    MINMAXINFO mmi;
    mmi.ptMinTrackSize = { 1, 1 };
    mmi.ptMaxTrackSize = { 32767, 32767 };
    // A plain move keeps the size, so the window is asked for its limits only when an edge or
    // corner is dragged.
    if (hit != HTCAPTION)
        SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // Whatever the handler filled in, a window cannot be dragged to less than one pixel.
    if (mmi.ptMinTrackSize.x < 1)
        mmi.ptMinTrackSize.x = 1;
    if (mmi.ptMinTrackSize.y < 1)
        mmi.ptMinTrackSize.y = 1;
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // With the capture, moves outside the window still reach the loop.
    SetCapture(hwnd);
    for (;;) {
        // Tested on every pass because a handler run by the dispatch below may take the capture or
        // destroy the window.
        if (GetCapture() != hwnd || !IsWindow(hwnd))
            break;
        MSG m;
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (!(GetKeyState(VK_LBUTTON) & 0x8000)) {
                // Released where no message reached the window (queued before
                // the capture): it ends where the pointer is.
                POINT p;
                GetCursorPos(&p);
                PlaceInLoop(hwnd, LoopRect(hit, start, anchor, p, mmi));
                break;
            }
            // Bounded so that a release that never comes as a message is noticed.
            MsgWaitForMultipleObjects({}, 50, QS_ALLINPUT);
            continue;
        }
        if (m.message == WM_QUIT) {
            // Posted again because this loop has taken it from the queue; the program's own loop
            // must still see it to end.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(VK_ESCAPE)) {
            PlaceInLoop(hwnd, start); // cancelled
            break;
        }
        // Moves queued before the loop took the capture came as non-client ones.
        bool release = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
        if (m.hwnd == hwnd && (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE || release)) {
            // Uses m.pt, which is in screen coordinates for client and non-client messages alike.
            // A release places the window once more before the loop ends.
            PlaceInLoop(hwnd, LoopRect(hit, start, anchor, m.pt, mmi));
            if (release)
                break;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (GetCapture() == hwnd)
        ReleaseCapture();
    // Balances WM_ENTERSIZEMOVE on every way out of the loop, unless the window was destroyed
    // meanwhile.
    if (IsWindow(hwnd))
        SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

} // namespace

namespace internal {

void SetLastExtraInfo(uintptr_t extra) { t_lastExtraInfo = extra; }

// Returns true when the message was handled, with the answer in result; false leaves it to the
// caller. Input method messages are tried first.
bool DefInputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (DefImeProc(hwnd, msg, wParam, lParam))
        return true;
    switch (msg) {
    case WM_NCHITTEST:
        *result = HTCLIENT;
        return true;
    case WM_SETCURSOR:
        // The hit code sits in the low word of lParam; the cast to 16 signed bits keeps negative
        // codes intact. The client area gets the arrow, so a window wanting another cursor must
        // answer this message itself.
        SetCursor(LoadCursor(SizeCursorOf(static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))))));
        *result = 1;
        return true;
    case WM_RBUTTONUP: {
        // The words are signed, as a captured pointer can lie left of or above the window: 0xFFFB
        // is -5, not 65531.
        POINT p { static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))),
                  static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam))) };
        ClientToScreen(hwnd, &p);
        SendMessage(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), MakeLParam(p.x, p.y));
        return true;
    }
    case WM_KEYUP:
        // The menu key asks for the context menu without a point.
        if (wParam == static_cast<WPARAM>(VK_APPS))
            SendMessage(hwnd, WM_CONTEXTMENU, static_cast<WPARAM>(hwnd), MakeLParam(-1, -1));
        return true;
    case WM_NCLBUTTONDOWN: {
        int hit = static_cast<int>(wParam);
        // The range test relies on the edge and corner codes being consecutive from HTLEFT to
        // HTBOTTOMRIGHT.
        if (hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)) {
            POINT p { static_cast<int16_t>(LoWord(static_cast<uintptr_t>(lParam))),
                      static_cast<int16_t>(HiWord(static_cast<uintptr_t>(lParam))) };
            // Does not return until the drag ends; the window's other messages are handled inside
            // it.
            SizeMoveLoop(hwnd, hit, p);
        }
        return true;
    }
    default:
        return false;
    }
}

// Drops the references to a window without sending it any messages, so a stale handle is no longer
// used as a target.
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
        // Clearing the message is enough to break the pair, as a double click needs it to match
        // the new press.
        if (s.lastDownWindow == hwnd)
            s.lastDownMsg = 0;
        if (s.foreground == hwnd)
            s.foreground = 0;
    }
    ForgetPaintOf(hwnd);
    ForgetImeOf(hwnd);
}

} // namespace internal

} // namespace ui
