// The X11 back-end: every window an X window (children as subwindows), pixels
// through MIT-SHM (else XPutImage), shapes through XShape, monitors through
// RandR 1.5. Two connections: window threads make their requests on one; the
// event thread alone reads the other, on which every window's events are
// selected, so no thread ever reads events that another waits for. The event
// thread only posts into the core (jobs onto window threads, invalidations,
// WM_CLOSE) and never waits for a window thread.
//
// Lock order: m_mutex, then Xlib's display lock (inside each call). Nothing
// takes m_mutex while holding the display lock, and no call into the window
// table or the message core is made with m_mutex held.

#include "platform/ui/backend.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/ui/x11_clipboard.h"
#include "platform/ui/x11_devices.h"
#include "platform/ui/x11_drag.h"

#include "platform/sys/output.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ui {
namespace {

// X errors: recorded with their connection and request serial, so a call can
// tell that it failed. Serials count per connection: another connection's
// error says nothing of this one's requests.
struct XErrorRecord {
    Display* display;
    unsigned long serial;
    int code;
};
struct ErrorLog {
    std::mutex mutex;
    std::vector<XErrorRecord> errors;
};

ErrorLog& Errors()
{
    static ErrorLog* log = new ErrorLog;
    return *log;
}

int OnXError(Display*, XErrorEvent* e)
{
    std::lock_guard lock(Errors().mutex);
    if (Errors().errors.size() > 256)
        Errors().errors.erase(Errors().errors.begin(), Errors().errors.begin() + 128);
    Errors().errors.push_back({ e->display, e->serial, e->error_code });
    return 0;
}

// The connection is gone: keep the process; calls do nothing from now on.
std::atomic<bool> g_connectionLost { false };
int OnIoError(Display*) { return 0; }
void OnIoExit(Display*, void*) { g_connectionLost = true; }

// True when a request from `first` on failed (after XSync).
bool FailedSince(Display* d, unsigned long first)
{
    XSync(d, False);
    std::lock_guard lock(Errors().mutex);
    for (const XErrorRecord& e : Errors().errors) {
        if (e.display == d && e.serial >= first)
            return true;
    }
    return false;
}

std::string Utf8(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Atoms {
    Atom wmProtocols, wmDeleteWindow, netWmPing, netWmPid, netWmName, utf8String, motifHints, netWmState,
        netWmStateAbove, netWmStateSkipTaskbar, netWmStateSkipPager, netWmStateMaxVert, netWmStateMaxHorz,
        netWmStateHidden, netWorkarea, netCurrentDesktop, netSupportingWmCheck, netCm, xdndAware;
};

// One window's native side.
struct NativeWin {
    HWND hwnd { 0 };
    Window xid { 0 };
    bool topLevel { true };
    Window topXid { 0 };  // of its top-level window (itself for one)
    bool overrideRedirect { false };
    uint32_t thread { 0 };
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    RECT rect;          // as the table last told us (or we told the table)
    bool mapped { false };
    ShowState show { ShowState::Normal };
    unsigned long lastOwnConfigure { 0 }; // serial of our latest move
    unsigned long lastOwnState { 0 };     // serial of our latest state request
    GC gc { nullptr };
    XImage* image { nullptr };
    XShmSegmentInfo shm {};
    bool shmAttached { false };
    // The image holds what was put up last (for exposure and the alpha shape).
    int32_t frameW { 0 };
    int32_t frameH { 0 };
    bool perPixelAlpha { false };
    std::optional<std::vector<RECT>> region;
    std::vector<XRectangle> alphaShape; // rectangles of non-clear pixels
    bool alphaShapeValid { false };
    bool shapeApplied { false };      // the shapes below are on the window
    bool appliedBoundingAlpha { false };
    bool appliedInputAlpha { false };
    std::vector<XRectangle> appliedAlphaShape;
    std::optional<std::vector<RECT>> appliedRegion;
};

using NativePtr = std::shared_ptr<NativeWin>;

class X11Backend : public Backend {
public:
    X11Backend(Display* requests, Display* events)
        : m_d(requests)
        , m_ev(events)
    {
    }

    bool Start(const char* display, std::string* error);
    ~X11Backend() override;

    const char* Name() const override { return "x11"; }
    bool CreateNative(const NativeWindowDesc& desc) override;
    void DestroyNative(HWND hwnd) override;
    void ShowNative(HWND hwnd, bool visible) override;
    void MoveNative(HWND hwnd, const RECT& rect) override;
    void SetParentNative(HWND hwnd, HWND parent) override;
    void SetStyleNative(HWND hwnd, uint32_t style, uint32_t exStyle) override;
    void SetTitleNative(HWND hwnd, const std::wstring& title) override;
    void RestackNative(HWND hwnd, const std::vector<HWND>& topFirst) override;
    void SetShowStateNative(HWND hwnd, ShowState show) override;
    void SetRegionNative(HWND hwnd, const std::vector<RECT>* rects) override;
    void PresentNative(HWND hwnd, const PresentFrame& frame) override;
    std::vector<MonitorDesc> QueryMonitors() override { return Monitors(m_d); }
    void InjectDesktopInput(const DesktopInputEvent& event) override;
    bool QueryPointer(POINT* screen) override
    {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!screen || !XQueryPointer(m_d, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        *screen = POINT { rx, ry };
        return true;
    }
    bool IsComposited() const override { return m_composited; }
    void SetCaptureNative(HWND hwnd) override;
    void SetCursorNative(HWND hwnd, uint32_t cursorId) override;
    void ActivateNative(HWND hwnd) override;
    void SetImeSpotNative(HWND topLevel, POINT screen) override;
    void CancelCompositionNative(HWND topLevel) override;
    std::shared_ptr<ClipboardSeam> Clipboard() override { return m_clip; }
    std::shared_ptr<DragSeam> DragAndDrop() override { return m_drag; }
    uint64_t NativeHandle(HWND hwnd) const override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? 0 : it->second->xid;
    }

private:
    NativePtr FindLocked(HWND hwnd) const
    {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : it->second;
    }
    NativePtr FindByXidLocked(Window xid) const
    {
        auto it = m_byXid.find(xid);
        return it == m_byXid.end() ? nullptr : FindLocked(it->second);
    }
    bool WindowManagerRunning(Display* d);
    bool CheckComposited(Display* d);
    void SetMotifHints(const NativeWin& w);
    void FollowPlacement(Window xid, unsigned long serial, int width, int height);
    void SetNetState(NativeWin& w, Atom a, Atom b, bool on, Display* d = nullptr);
    // Serial of the next request on the event connection, whose serials the
    // events carry: requests the window manager answers go there, so that an
    // answer to an older request can be told apart.
    unsigned long NextEventSerial()
    {
        XLockDisplay(m_ev);
        unsigned long serial = NextRequest(m_ev);
        XUnlockDisplay(m_ev);
        return serial;
    }
    void FreeImageLocked(NativeWin& w);
    bool EnsureImageLocked(NativeWin& w, int32_t width, int32_t height);
    void PutLocked(NativeWin& w, const RECT& r, Display* d);
    static const uint32_t* ImageRow(const NativeWin& w, int32_t y)
    {
        return reinterpret_cast<const uint32_t*>(w.image->data + static_cast<ptrdiff_t>(y) * w.image->bytes_per_line);
    }
    void UpdateShapesLocked(NativeWin& w, Display* d);
    std::vector<MonitorDesc> Monitors(Display* d);

    // What a key event meant under the keyboard map of its moment.
    struct KeyMeaning {
        KeySym sym { NoSymbol };  // with the event's modifiers
        KeySym base { NoSymbol }; // the key's first symbol (for the virtual key)
        unsigned consumed { 0 };  // modifiers the symbol used up
    };
    // An XInput 2 event (a touch, or a press or move of a pen or mouse),
    // copied out of its event's cookie.
    struct Touch {
        int evtype { 0 };
        uint32_t id { 0 }; // the touch, or the button
        int32_t x { 0 };
        int32_t y { 0 };
        bool emulated { false };
        int source { 0 }; // the device it came from
    };
    struct Drained {
        XEvent e;
        KeyMeaning key;
        Touch touch;
    };
    void EventLoop();
    void HandleEvent(XEvent& e, const KeyMeaning& key);
    void HandleTouch(const Touch& t);
    void HandlePress(const Touch& t);
    void SendButton(unsigned button, bool down);
    // Event thread only, inside the drain: the map is fetched again as soon
    // as a change shows in the stream, and each key is read against it there,
    // before later events are looked at. Typing tools bind a symbol to a
    // spare key, press it and unbind it at once; reading the key later, with
    // Xlib's lazily refreshed map, loses the symbol (seen with xdotool).
    void RefreshKeymap();
    KeyMeaning ReadKey(const XKeyEvent& k) const;
    // Events the request connection read while waiting for a reply (client
    // messages sent to a window's creator land there) wake the event thread.
    void Flush()
    {
        XFlush(m_d);
        KickIfQueued();
    }
    void KickIfQueued()
    {
        if (XEventsQueued(m_d, QueuedAlready) > 0 || XEventsQueued(m_ev, QueuedAlready) > 0) {
            char c = 1;
            (void)!write(m_wake[1], &c, 1);
        }
    }

    Display* m_d;  // requests of window threads
    Display* m_ev; // the event thread's own connection
    int m_screen { 0 };
    Window m_root { 0 };
    Visual* m_visual { nullptr };
    Colormap m_colormap { 0 };
    Colormap m_evColormap { 0 };
    Atoms m_atoms {};
    Atoms m_evAtoms {};
    bool m_shm { false };
    int m_randrEvent { 0 };
    int m_fixesEvent { 0 };
    std::atomic<bool> m_composited { false };
    std::atomic<bool> m_stop { false };
    int m_wake[2] { -1, -1 };
    std::thread m_events;

    mutable std::mutex m_mutex;
    std::unordered_map<HWND, NativePtr> m_windows;
    std::unordered_map<Window, HWND> m_byXid;
    std::unordered_map<uint32_t, Cursor> m_cursors; // font cursors by id, made once
    bool m_grabbed { false };
    XkbDescPtr m_keymap { nullptr }; // event thread only, once started
    // The input method of XMODIFIERS, with an input context per top-level
    // window, made at its first focus. Contexts are used on the event thread
    // only; other threads queue what they ask of them (under m_mutex).
    struct ImJob {
        enum Kind { Drop, Spot, Reset } kind;
        Window xid;
        XPoint spot;
    };
    // XInput 2.2 touch: selected on top-level windows where a touch screen
    // exists; its presses then come as touches, not as emulated mouse presses.
    // Where a pen exists, presses and moves of every device come through
    // XInput 2 on those windows (the core events name no device): the pen's
    // become pointer input, the others' mouse input as before.
    int m_xiOpcode { 0 };
    bool m_touchScreen { false };
    std::unordered_set<int> m_pens;    // device ids, fixed at start
    std::unordered_set<int> m_penDown; // pens touching the surface (event thread)
    void StartXInput();
    XIM m_xim { nullptr };
    XIMStyle m_imStyle { 0 };
    std::unordered_map<Window, XIC> m_ics; // event thread only
    std::vector<ImJob> m_imJobs;
    void Kick()
    {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
    }
    void OpenInputMethod();
    XIC ContextFor(Window topXid, bool create);
    void RunImJobs();
    // True when the input method took the key (or it was its commit).
    bool KeyThroughInputMethod(XEvent& e, const KeyMeaning& key);
    void SendKeyEvent(const XKeyEvent& k, const KeyMeaning& key, const std::u32string* typed);
    int m_xkbEvent { 0 };
    std::shared_ptr<X11Clipboard> m_clip;
    std::shared_ptr<X11Drag> m_drag;
    void HandleInput(XEvent& e, const KeyMeaning& key);
};

constexpr long kEventMask = ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask | ButtonPressMask
    | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// Keysyms and virtual keys of a US keyboard, both ways.
struct KeysymRow {
    KeySym sym;
    int vk;
};
constexpr KeysymRow kKeysymRows[] = {
    { XK_BackSpace, VK_BACK },    { XK_Tab, VK_TAB },         { XK_ISO_Left_Tab, VK_TAB },
    { XK_Return, VK_RETURN },     { XK_KP_Enter, VK_RETURN }, { XK_Escape, VK_ESCAPE },
    { XK_space, VK_SPACE },       { XK_Pause, VK_PAUSE },     { XK_Caps_Lock, VK_CAPITAL },
    { XK_Prior, VK_PRIOR },       { XK_Next, VK_NEXT },       { XK_End, VK_END },
    { XK_Home, VK_HOME },         { XK_Left, VK_LEFT },       { XK_Up, VK_UP },
    { XK_Right, VK_RIGHT },       { XK_Down, VK_DOWN },       { XK_Insert, VK_INSERT },
    { XK_Delete, VK_DELETE },     { XK_Menu, VK_APPS },       { XK_Shift_L, VK_LSHIFT },
    { XK_Shift_R, VK_RSHIFT },    { XK_Control_L, VK_LCONTROL }, { XK_Control_R, VK_RCONTROL },
    { XK_Alt_L, VK_LMENU },       { XK_Alt_R, VK_RMENU },     { XK_Meta_L, VK_LMENU },
    { XK_ISO_Level3_Shift, VK_RMENU }, { XK_semicolon, VK_OEM_1 }, { XK_colon, VK_OEM_1 },
    { XK_equal, VK_OEM_PLUS },    { XK_plus, VK_OEM_PLUS },   { XK_comma, VK_OEM_COMMA },
    { XK_less, VK_OEM_COMMA },    { XK_minus, VK_OEM_MINUS }, { XK_underscore, VK_OEM_MINUS },
    { XK_period, VK_OEM_PERIOD }, { XK_greater, VK_OEM_PERIOD }, { XK_slash, VK_OEM_2 },
    { XK_question, VK_OEM_2 },    { XK_grave, VK_OEM_3 },     { XK_asciitilde, VK_OEM_3 },
    { XK_bracketleft, VK_OEM_4 }, { XK_braceleft, VK_OEM_4 }, { XK_backslash, VK_OEM_5 },
    { XK_bar, VK_OEM_5 },         { XK_bracketright, VK_OEM_6 }, { XK_braceright, VK_OEM_6 },
    { XK_apostrophe, VK_OEM_7 },  { XK_quotedbl, VK_OEM_7 },
};

// Virtual keys of keysyms (a US keyboard); 0 for keys without one.
int VirtualKeyOf(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<int>(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<int>(sym - XK_A + 'A');
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<int>(sym - XK_0 + '0');
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<int>(sym - XK_F1) + VK_F1;
    for (const KeysymRow& r : kKeysymRows) {
        if (r.sym == sym)
            return r.vk;
    }
    return 0;
}

// The keysym a virtual key types unshifted: the first row that names it.
KeySym KeysymOfVirtualKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + static_cast<KeySym>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + static_cast<KeySym>(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return XK_F1 + static_cast<KeySym>(vk - VK_F1);
    if (vk == VK_SHIFT)
        return XK_Shift_L;
    if (vk == VK_CONTROL)
        return XK_Control_L;
    if (vk == VK_MENU)
        return XK_Alt_L;
    for (const KeysymRow& r : kKeysymRows) {
        if (r.vk == vk)
            return r.sym;
    }
    return NoSymbol;
}

// The character a keysym stands for: Unicode keysyms carry it, Latin-1 ones are it.
char32_t CharOfKeysym(KeySym sym)
{
    if ((sym & 0xFF000000) == 0x01000000)
        return static_cast<char32_t>(sym & 0x00FFFFFF);
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
        return static_cast<char32_t>(sym);
    return 0;
}

// What a key types: its character, the control characters of Return, Tab,
// Backspace, Escape and Delete, and with Ctrl the control code of @ to ~.
char32_t TypedCharOf(KeySym sym, bool control)
{
    switch (sym) {
    case XK_BackSpace:
    case XK_Tab:
    case XK_Linefeed:
    case XK_Return:
    case XK_Escape:
        return static_cast<char32_t>(sym & 0x7F);
    case XK_KP_Enter:
        return U'\r';
    case XK_Delete:
        return 0x7F;
    default:
        break;
    }
    char32_t ch = CharOfKeysym(sym);
    if (control && ((ch >= U'@' && ch <= U'~') || ch == U' '))
        return ch & 0x1F;
    return ch;
}

// UTF-8 of the input method (well formed) as characters.
std::u32string DecodeUtf8(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

unsigned FontCursorOf(uint32_t id)
{
    switch (id) {
    case IDC_IBEAM:
        return XC_xterm;
    case IDC_WAIT:
        return XC_watch;
    case IDC_CROSS:
        return XC_crosshair;
    case IDC_SIZENWSE:
        return XC_bottom_right_corner;
    case IDC_SIZENESW:
        return XC_bottom_left_corner;
    case IDC_SIZEWE:
        return XC_sb_h_double_arrow;
    case IDC_SIZENS:
        return XC_sb_v_double_arrow;
    case IDC_SIZEALL:
        return XC_fleur;
    case IDC_HAND:
        return XC_hand2;
    case IDC_NO:
        return XC_X_cursor;
    case IDC_HELP:
        return XC_question_arrow;
    default:
        return XC_left_ptr;
    }
}

Atoms InternAtoms(Display* d, int screen)
{
    Atoms a;
    a.wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
    a.wmDeleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    a.netWmPing = XInternAtom(d, "_NET_WM_PING", False);
    a.netWmPid = XInternAtom(d, "_NET_WM_PID", False);
    a.netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    a.utf8String = XInternAtom(d, "UTF8_STRING", False);
    a.motifHints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    a.netWmState = XInternAtom(d, "_NET_WM_STATE", False);
    a.netWmStateAbove = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    a.netWmStateSkipTaskbar = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
    a.netWmStateSkipPager = XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False);
    a.netWmStateMaxVert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    a.netWmStateMaxHorz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    a.netWmStateHidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    a.netWorkarea = XInternAtom(d, "_NET_WORKAREA", False);
    a.netCurrentDesktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
    a.netSupportingWmCheck = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
    a.netCm = XInternAtom(d, cm.c_str(), False);
    a.xdndAware = XInternAtom(d, "XdndAware", False);
    return a;
}

// Reads a 32-bit property as longs (as Xlib hands them).
std::vector<long> LongProperty(Display* d, Window w, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success
        && data && format == 32) {
        const long* v = reinterpret_cast<const long*>(data);
        out.assign(v, v + count);
    }
    if (data)
        XFree(data);
    return out;
}

bool X11Backend::Start(const char* display, std::string* error)
{
    m_screen = DefaultScreen(m_d);
    m_root = RootWindow(m_d, m_screen);
    XVisualInfo info;
    if (!XMatchVisualInfo(m_d, m_screen, 32, TrueColor, &info)) {
        if (error)
            *error = "the display has no 32-bit TrueColor visual";
        return false;
    }
    m_visual = info.visual;
    m_colormap = XCreateColormap(m_d, m_root, m_visual, AllocNone);
    m_atoms = InternAtoms(m_d, m_screen);
    m_evAtoms = InternAtoms(m_ev, m_screen);
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    m_shm = XShmQueryVersion(m_d, &major, &minor, &pixmaps) == True;
    int base = 0;
    int errorBase = 0;
    if (XRRQueryExtension(m_ev, &base, &errorBase)) {
        m_randrEvent = base;
        XRRSelectInput(m_ev, RootWindow(m_ev, m_screen),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    if (XFixesQueryExtension(m_ev, &base, &errorBase)) {
        m_fixesEvent = base;
        XFixesSelectSelectionInput(m_ev, RootWindow(m_ev, m_screen), m_evAtoms.netCm,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
    }
    XSelectInput(m_ev, RootWindow(m_ev, m_screen), PropertyChangeMask | StructureNotifyMask);
    // A held key repeats as presses alone: no false releases between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(m_ev, True, &detectable);
    // Keys are read against a map of our own, told of every change.
    int xkbOpcode = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(m_ev, &xkbOpcode, &m_xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
        unsigned mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(m_ev, XkbUseCoreKbd, mask, mask);
    } else {
        m_xkbEvent = 0;
    }
    RefreshKeymap();
    StartXInput();
    XSync(m_ev, False);
    m_composited = CheckComposited(m_d);
    OpenInputMethod();
    m_clip = X11Clipboard::Make(m_ev, display, error);
    if (!m_clip)
        return false;
    m_drag = X11Drag::Make(m_ev, display, error);
    if (!m_drag)
        return false;
    m_drag->SetOwnWindowTest([this](Window xid) {
        std::lock_guard lock(m_mutex);
        return m_byXid.count(xid) != 0;
    });
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = "no pipe for the event thread";
        return false;
    }
    m_events = std::thread([this] { EventLoop(); });
    return true;
}

X11Backend::~X11Backend()
{
    m_stop = true;
    if (m_wake[1] >= 0) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
    }
    if (m_events.joinable())
        m_events.join();
    {
        std::lock_guard lock(m_mutex);
        for (auto& [hwnd, w] : m_windows) {
            FreeImageLocked(*w);
            if (w->gc)
                XFreeGC(m_d, w->gc);
            XDestroyWindow(m_d, w->xid);
        }
        m_windows.clear();
        m_byXid.clear();
    }
    XFreeColormap(m_d, m_colormap);
    for (auto& [xid, ic] : m_ics)
        XDestroyIC(ic);
    if (m_xim)
        XCloseIM(m_xim);
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
    XCloseDisplay(m_ev);
    XCloseDisplay(m_d);
    for (int fd : m_wake) {
        if (fd >= 0)
            close(fd);
    }
}

bool X11Backend::WindowManagerRunning(Display* d)
{
    std::vector<long> check = LongProperty(d, RootWindow(d, m_screen), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

bool X11Backend::CheckComposited(Display* d)
{
    return XGetSelectionOwner(d, XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(m_screen)).c_str(), False)) != None;
}

void X11Backend::SetMotifHints(const NativeWin& w)
{
    // flags: decorations given; all of them for a caption, else none. A
    // sizing border (WS_THICKFRAME) gets none: the window draws its own grips.
    long hints[5] = { 2, 0, (w.style & WS_CAPTION) == WS_CAPTION ? 1 : 0, 0, 0 };
    XChangeProperty(m_d, w.xid, m_atoms.motifHints, m_atoms.motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

// A state of a managed window: by the window manager once mapped, else as a
// property it reads when the window is mapped.
void X11Backend::SetNetState(NativeWin& w, Atom a, Atom b, bool on, Display* d)
{
    if (w.mapped && !w.overrideRedirect) {
        if (!d)
            d = m_d;
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w.xid;
        e.xclient.message_type = m_atoms.netWmState;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(a);
        e.xclient.data.l[2] = static_cast<long>(b);
        e.xclient.data.l[3] = 1; // a normal program
        XSendEvent(d, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        return;
    }
    std::vector<long> now = LongProperty(m_d, w.xid, m_atoms.netWmState, XA_ATOM);
    for (Atom x : { a, b }) {
        if (x == None)
            continue;
        std::erase(now, static_cast<long>(x));
        if (on)
            now.push_back(static_cast<long>(x));
    }
    XChangeProperty(m_d, w.xid, m_atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(now.data()), static_cast<int>(now.size()));
}

bool X11Backend::CreateNative(const NativeWindowDesc& desc)
{
    if (g_connectionLost)
        return false;
    auto w = std::make_shared<NativeWin>();
    w->hwnd = desc.hwnd;
    w->topLevel = !(desc.style & WS_CHILD);
    w->style = desc.style;
    w->exStyle = desc.exStyle;
    w->rect = desc.rect;
    w->thread = GetWindowThreadId(desc.hwnd);
    // Menus, tool tips and cards: no window manager between them and the screen.
    w->overrideRedirect = w->topLevel && (desc.style & WS_POPUP) && (desc.exStyle & WS_EX_TOPMOST)
        && (desc.exStyle & WS_EX_TOOLWINDOW);
    std::lock_guard lock(m_mutex);
    Window parent = m_root;
    Window owner = 0;
    if (!w->topLevel) {
        NativePtr p = FindLocked(desc.parent);
        if (!p)
            return false;
        parent = p->xid;
        w->topXid = p->topXid;
    } else if (desc.owner) {
        if (NativePtr o = FindLocked(desc.owner))
            owner = o->xid;
    }
    XSetWindowAttributes attrs {};
    attrs.colormap = m_colormap;
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    attrs.bit_gravity = NorthWestGravity;
    attrs.override_redirect = w->overrideRedirect ? True : False;
    unsigned long first = NextRequest(m_d);
    w->xid = XCreateWindow(m_d, parent, desc.rect.left, desc.rect.top, static_cast<unsigned>(std::max(1, desc.rect.Width())),
                           static_cast<unsigned>(std::max(1, desc.rect.Height())), 0, 32, InputOutput, m_visual,
                           CWColormap | CWBorderPixel | CWBackPixel | CWBitGravity | CWOverrideRedirect, &attrs);
    if (w->topLevel) {
        XSizeHints size {};
        size.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
        size.x = desc.rect.left;
        size.y = desc.rect.top;
        size.width = std::max(1, desc.rect.Width());
        size.height = std::max(1, desc.rect.Height());
        size.win_gravity = StaticGravity;
        XSetWMNormalHints(m_d, w->xid, &size);
        XWMHints hints {};
        hints.flags = InputHint | StateHint;
        hints.input = (desc.exStyle & WS_EX_NOACTIVATE) ? False : True;
        hints.initial_state = NormalState;
        XSetWMHints(m_d, w->xid, &hints);
        Atom protocols[] = { m_atoms.wmDeleteWindow, m_atoms.netWmPing };
        XSetWMProtocols(m_d, w->xid, protocols, 2);
        long pid = static_cast<long>(getpid());
        XChangeProperty(m_d, w->xid, m_atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XClassHint cls { const_cast<char*>("velmora"), const_cast<char*>("Velmora") };
        XSetClassHint(m_d, w->xid, &cls);
        SetMotifHints(*w);
        if (owner)
            XSetTransientForHint(m_d, w->xid, owner);
        if (desc.exStyle & WS_EX_TOPMOST)
            SetNetState(*w, m_atoms.netWmStateAbove, None, true);
        if (desc.exStyle & WS_EX_TOOLWINDOW)
            SetNetState(*w, m_atoms.netWmStateSkipTaskbar, m_atoms.netWmStateSkipPager, true);
        std::string title = Utf8(desc.title);
        XChangeProperty(m_d, w->xid, m_atoms.netWmName, m_atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XStoreName(m_d, w->xid, title.c_str());
        // Other programs may drag onto every top-level window; where no
        // target of ours is under the point, the drag is refused there.
        long xdnd = kXdndVersion;
        XChangeProperty(m_d, w->xid, m_atoms.xdndAware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&xdnd), 1);
    }
    w->gc = XCreateGC(m_d, w->xid, 0, nullptr);
    bool failed = FailedSince(m_d, first);
    KickIfQueued();
    if (failed) {
        if (w->gc)
            XFreeGC(m_d, w->gc);
        XDestroyWindow(m_d, w->xid);
        Flush();
        return false;
    }
    if (w->topLevel)
        w->topXid = w->xid;
    // Its events come to the event thread's connection.
    XSelectInput(m_ev, w->xid, kEventMask);
    if ((m_touchScreen || !m_pens.empty()) && w->topLevel) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (m_touchScreen) {
            XISetMask(bits, XI_TouchBegin);
            XISetMask(bits, XI_TouchUpdate);
            XISetMask(bits, XI_TouchEnd);
        }
        if (!m_pens.empty()) {
            XISetMask(bits, XI_ButtonPress);
            XISetMask(bits, XI_ButtonRelease);
            XISetMask(bits, XI_Motion);
        }
        XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof bits), bits };
        XISelectEvents(m_ev, w->xid, &mask, 1);
    }
    XFlush(m_ev);
    m_byXid[w->xid] = desc.hwnd;
    m_windows[desc.hwnd] = w;
    return true;
}

void X11Backend::FreeImageLocked(NativeWin& w)
{
    if (!w.image)
        return;
    if (w.shmAttached) {
        XShmDetach(m_d, &w.shm);
        XSync(m_d, False);
        shmdt(w.shm.shmaddr);
        w.image->data = nullptr;
        w.shmAttached = false;
    }
    XDestroyImage(w.image);
    w.image = nullptr;
    w.alphaShapeValid = false; // it was read from the image
}

// The window inside each top-level window that held the focus when the X
// focus left it; touched on window threads only, so it outlives the back-end.
std::mutex& LastFocusMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
std::unordered_map<HWND, HWND>& LastFocus()
{
    static auto* map = new std::unordered_map<HWND, HWND>;
    return *map;
}

void X11Backend::DestroyNative(HWND hwnd)
{
    {
        // Runs on the window's thread, like every other use of the map.
        std::lock_guard lock(LastFocusMutex());
        LastFocus().erase(hwnd);
    }
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    FreeImageLocked(*w);
    if (w->gc)
        XFreeGC(m_d, w->gc);
    XDestroyWindow(m_d, w->xid);
    if (w->topLevel && m_xim) {
        m_imJobs.push_back(ImJob { ImJob::Drop, w->xid, {} });
        Kick();
    }
    Flush();
    m_byXid.erase(w->xid);
    m_windows.erase(hwnd);
}

void X11Backend::ShowNative(HWND hwnd, bool visible)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w || w->mapped == visible)
        return;
    if (visible) {
        if (w->topLevel && !w->overrideRedirect) {
            // Where we put it, not where the manager would.
            XSizeHints size {};
            size.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
            size.x = w->rect.left;
            size.y = w->rect.top;
            size.width = std::max(1, w->rect.Width());
            size.height = std::max(1, w->rect.Height());
            size.win_gravity = StaticGravity;
            XSetWMNormalHints(m_ev, w->xid, &size);
        }
        XMapWindow(m_ev, w->xid);
    } else if (w->topLevel && !w->overrideRedirect) {
        XWithdrawWindow(m_ev, w->xid, m_screen);
    } else {
        XUnmapWindow(m_ev, w->xid);
    }
    w->mapped = visible;
    XFlush(m_ev);
    KickIfQueued();
}

void X11Backend::MoveNative(HWND hwnd, const RECT& rect)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    w->rect = rect;
    XLockDisplay(m_ev);
    w->lastOwnConfigure = NextRequest(m_ev);
    XMoveResizeWindow(m_ev, w->xid, rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.Width())),
                      static_cast<unsigned>(std::max(1, rect.Height())));
    XUnlockDisplay(m_ev);
    XFlush(m_ev);
}

void X11Backend::SetParentNative(HWND hwnd, HWND parent)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    Window to = m_root;
    if (parent) {
        NativePtr p = FindLocked(parent);
        if (!p)
            return;
        to = p->xid;
    }
    w->topLevel = parent == 0;
    w->topXid = parent ? FindLocked(parent)->topXid : w->xid;
    XReparentWindow(m_d, w->xid, to, w->rect.left, w->rect.top);
    Flush();
}

void X11Backend::SetStyleNative(HWND hwnd, uint32_t style, uint32_t exStyle)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    uint32_t before = w->exStyle;
    uint32_t beforeStyle = w->style;
    w->style = style;
    w->exStyle = exStyle;
    if (!w->topLevel)
        return;
    if ((beforeStyle ^ style) & WS_CAPTION)
        SetMotifHints(*w);
    if ((before ^ exStyle) & WS_EX_TOPMOST)
        SetNetState(*w, m_atoms.netWmStateAbove, None, (exStyle & WS_EX_TOPMOST) != 0);
    if ((before ^ exStyle) & WS_EX_TOOLWINDOW)
        SetNetState(*w, m_atoms.netWmStateSkipTaskbar, m_atoms.netWmStateSkipPager, (exStyle & WS_EX_TOOLWINDOW) != 0);
    if ((before ^ exStyle) & WS_EX_NOACTIVATE) {
        // A window that never activates never takes the focus, not even from a click.
        XWMHints hints {};
        hints.flags = InputHint | StateHint;
        hints.input = (exStyle & WS_EX_NOACTIVATE) ? False : True;
        hints.initial_state = NormalState;
        XSetWMHints(m_d, w->xid, &hints);
    }
    if ((before ^ exStyle) & WS_EX_LAYERED) {
        w->perPixelAlpha = (exStyle & WS_EX_LAYERED) != 0;
        w->alphaShapeValid = false;
        UpdateShapesLocked(*w, m_d);
    }
    Flush();
}

void X11Backend::SetTitleNative(HWND hwnd, const std::wstring& title)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w || !w->topLevel)
        return;
    std::string text = Utf8(title);
    XChangeProperty(m_d, w->xid, m_atoms.netWmName, m_atoms.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XStoreName(m_d, w->xid, text.c_str());
    Flush();
}

void X11Backend::RestackNative(HWND hwnd, const std::vector<HWND>& topFirst)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    auto it = std::find(topFirst.begin(), topFirst.end(), hwnd);
    if (it == topFirst.end())
        return;
    // Only this window moves: right below the sibling above it, or to the top.
    NativePtr above;
    for (auto a = it; a != topFirst.begin();) {
        --a;
        NativePtr candidate = FindLocked(*a);
        if (candidate && candidate->mapped) {
            above = candidate;
            break;
        }
    }
    if (!above) {
        XRaiseWindow(m_ev, w->xid);
    } else {
        XWindowChanges changes {};
        changes.sibling = above->xid;
        changes.stack_mode = Below;
        if (w->topLevel && !w->overrideRedirect && WindowManagerRunning(m_d))
            XReconfigureWMWindow(m_ev, w->xid, m_screen, CWSibling | CWStackMode, &changes);
        else
            XConfigureWindow(m_ev, w->xid, CWSibling | CWStackMode, &changes);
    }
    XFlush(m_ev);
    KickIfQueued();
}

void X11Backend::SetShowStateNative(HWND hwnd, ShowState show)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w || !w->topLevel || w->overrideRedirect)
        return;
    ShowState before = w->show;
    w->show = show;
    if (!WindowManagerRunning(m_d)) {
        // No manager: the table places the window; minimized windows leave the screen.
        if (show == ShowState::Minimized && w->mapped)
            XUnmapWindow(m_ev, w->xid);
        else if (before == ShowState::Minimized && w->mapped)
            XMapWindow(m_ev, w->xid);
        XFlush(m_ev);
        KickIfQueued();
        return;
    }
    w->lastOwnState = NextEventSerial();
    if (show == ShowState::Minimized) {
        if (w->mapped)
            XIconifyWindow(m_ev, w->xid, m_screen);
    } else {
        if (before == ShowState::Minimized && w->mapped)
            XMapWindow(m_ev, w->xid);
        SetNetState(*w, m_atoms.netWmStateMaxVert, m_atoms.netWmStateMaxHorz, show == ShowState::Maximized, m_ev);
    }
    XFlush(m_ev);
    KickIfQueued();
}

void X11Backend::SetRegionNative(HWND hwnd, const std::vector<RECT>* rects)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    if (rects)
        w->region = *rects;
    else
        w->region.reset();
    UpdateShapesLocked(*w, m_d);
    Flush();
}

bool X11Backend::EnsureImageLocked(NativeWin& w, int32_t width, int32_t height)
{
    if (w.image && w.image->width == width && w.image->height == height)
        return true;
    FreeImageLocked(w);
    if (m_shm) {
        XImage* image = XShmCreateImage(m_d, m_visual, 32, ZPixmap, nullptr, &w.shm, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height));
        if (image) {
            w.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
            if (w.shm.shmid >= 0) {
                w.shm.shmaddr = image->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
                w.shm.readOnly = False;
                unsigned long first = NextRequest(m_d);
                bool attached = image->data != reinterpret_cast<char*>(-1) && XShmAttach(m_d, &w.shm)
                    && !FailedSince(m_d, first);
                // Freed by the system once both sides have let go.
                shmctl(w.shm.shmid, IPC_RMID, nullptr);
                if (attached) {
                    w.image = image;
                    w.shmAttached = true;
                    return true;
                }
                if (image->data != reinterpret_cast<char*>(-1))
                    shmdt(image->data);
            }
            image->data = nullptr;
            XDestroyImage(image);
        }
        m_shm = false; // e.g. a display on another machine: plain images from now on
    }
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4));
    if (!data)
        return false;
    w.image = XCreateImage(m_d, m_visual, 32, ZPixmap, 0, data, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           32, 0);
    if (!w.image) {
        std::free(data);
        return false;
    }
    return true;
}

// Puts the rectangle of the last frame up (on the connection given).
void X11Backend::PutLocked(NativeWin& w, const RECT& r, Display* d)
{
    if (!w.image || r.right <= r.left || r.bottom <= r.top)
        return;
    if (w.shmAttached && d == m_d) {
        XShmPutImage(d, w.xid, w.gc, w.image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.Width()),
                     static_cast<unsigned>(r.Height()), False);
        XSync(d, False); // the segment may be written again after this
        KickIfQueued();
    } else {
        GC gc = d == m_d ? w.gc : XCreateGC(d, w.xid, 0, nullptr);
        XPutImage(d, w.xid, gc, w.image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.Width()),
                  static_cast<unsigned>(r.Height()));
        if (gc != w.gc)
            XFreeGC(d, gc);
        // Puts come on two connections (frames on ours, exposures on the event
        // thread's); the server may take a later one from the other first, and
        // an older picture would stay up. Each is done before the lock goes.
        XSync(d, False);
    }
}

// Bounding shape: the region, and without a compositor the non-clear pixels
// of a layered frame (they would show as black otherwise). Input shape: the
// region and the non-clear pixels, always.
void X11Backend::UpdateShapesLocked(NativeWin& w, Display* d)
{
    if (w.perPixelAlpha && !w.alphaShapeValid && w.image) {
        std::vector<XRectangle> rects;
        std::vector<std::pair<int, int>> spans;
        std::vector<std::pair<int, int>> previous;
        std::vector<size_t> open; // index in rects of each span of the previous row
        for (int32_t y = 0; y < w.frameH; ++y) {
            spans.clear();
            const uint32_t* row = ImageRow(w, y);
            for (int32_t x = 0; x < w.frameW;) {
                if ((row[x] >> 24) == 0) {
                    ++x;
                    continue;
                }
                int32_t start = x;
                while (x < w.frameW && (row[x] >> 24) != 0)
                    ++x;
                spans.emplace_back(start, x);
            }
            if (spans == previous) {
                for (size_t i : open)
                    ++rects[i].height;
                continue;
            }
            open.clear();
            for (auto [a, b] : spans) {
                open.push_back(rects.size());
                rects.push_back(XRectangle { static_cast<short>(a), static_cast<short>(y), static_cast<unsigned short>(b - a), 1 });
            }
            previous = spans;
        }
        w.alphaShape = std::move(rects);
        w.alphaShapeValid = true;
    }
    bool alpha = w.perPixelAlpha && w.alphaShapeValid;
    bool boundingAlpha = alpha && !m_composited;
    auto same = [](const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](const XRectangle& x, const XRectangle& y) {
                   return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
               });
    };
    // Changing a shape makes the server work out what shows again (and expose
    // it): only when it changed.
    if (w.shapeApplied && w.appliedBoundingAlpha == boundingAlpha && w.appliedInputAlpha == alpha && w.appliedRegion == w.region
        && (!alpha || same(w.appliedAlphaShape, w.alphaShape)))
        return;
    auto apply = [&](int kind, bool withAlpha) {
        if (!withAlpha && !w.region) {
            XShapeCombineMask(d, w.xid, kind, 0, 0, None, ShapeSet);
            return;
        }
        if (withAlpha) {
            XShapeCombineRectangles(d, w.xid, kind, 0, 0, w.alphaShape.data(), static_cast<int>(w.alphaShape.size()), ShapeSet,
                                    Unsorted);
        }
        if (w.region) {
            std::vector<XRectangle> r;
            for (const RECT& x : *w.region)
                r.push_back(XRectangle { static_cast<short>(x.left), static_cast<short>(x.top),
                                         static_cast<unsigned short>(x.Width()), static_cast<unsigned short>(x.Height()) });
            XShapeCombineRectangles(d, w.xid, kind, 0, 0, r.data(), static_cast<int>(r.size()),
                                    withAlpha ? ShapeIntersect : ShapeSet, Unsorted);
        }
    };
    apply(ShapeBounding, boundingAlpha);
    apply(ShapeInput, alpha);
    w.shapeApplied = true;
    w.appliedBoundingAlpha = boundingAlpha;
    w.appliedInputAlpha = alpha;
    w.appliedRegion = w.region;
    w.appliedAlphaShape = alpha ? w.alphaShape : std::vector<XRectangle> {};
}

void X11Backend::PresentNative(HWND hwnd, const PresentFrame& frame)
{
    if (g_connectionLost || frame.width <= 0 || frame.height <= 0 || !frame.pixels)
        return;
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    RECT r = frame.dirty;
    // The alpha shape follows which pixels are clear: it is scanned again
    // only when the size or a copied row changes that, not for every frame.
    bool clearChanged = frame.perPixelAlpha != w->perPixelAlpha;
    if (w->frameW != frame.width || w->frameH != frame.height) {
        w->frameW = frame.width;
        w->frameH = frame.height;
        r = RECT { 0, 0, frame.width, frame.height };
        clearChanged = true;
    }
    if (!EnsureImageLocked(*w, frame.width, frame.height))
        return;
    const size_t width = static_cast<size_t>(r.Width());
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint32_t* in = frame.pixels + static_cast<size_t>(y) * frame.width + r.left;
        uint32_t* out = const_cast<uint32_t*>(ImageRow(*w, y)) + r.left;
        if (std::memcmp(out, in, width * 4) == 0)
            continue;
        if (frame.perPixelAlpha && !clearChanged) {
            uint32_t changed = 0;
            for (size_t x = 0; x < width; ++x)
                changed |= uint32_t((in[x] >> 24) == 0) ^ uint32_t((out[x] >> 24) == 0);
            clearChanged = changed != 0;
        }
        std::memcpy(out, in, width * 4);
    }
    if (frame.perPixelAlpha || w->perPixelAlpha) {
        if (clearChanged)
            w->alphaShapeValid = false;
        w->perPixelAlpha = frame.perPixelAlpha;
        UpdateShapesLocked(*w, m_d);
    }
    PutLocked(*w, r, m_d);
}

std::vector<MonitorDesc> X11Backend::Monitors(Display* d)
{
    Window root = RootWindow(d, m_screen);
    std::vector<MonitorDesc> out;
    // One DPI for the display: Xft.dpi of the resources, else 96.
    int dpi = 96;
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &actual, &format, &count, &after,
                               &data) == Success && data) {
            std::string text(reinterpret_cast<const char*>(data), count);
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? text.size() : end + 1;
                if (line.rfind("Xft.dpi:", 0) == 0) {
                    double v = std::atof(line.c_str() + 8);
                    if (v > 0 && v < 10000)
                        dpi = static_cast<int>(v + 0.5);
                }
            }
        }
        if (data)
            XFree(data);
    }
    RECT work {};
    bool haveWork = false;
    std::vector<long> area = LongProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL);
    std::vector<long> desktop = LongProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL);
    size_t index = desktop.empty() ? 0 : static_cast<size_t>(std::max(0L, desktop[0]));
    if (area.size() >= 4 * (index + 1)) {
        work = RECT { int32_t(area[4 * index]), int32_t(area[4 * index + 1]), int32_t(area[4 * index] + area[4 * index + 2]),
                      int32_t(area[4 * index + 1] + area[4 * index + 3]) };
        haveWork = true;
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        MonitorDesc m;
        m.rect = RECT { monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width, monitors[i].y + monitors[i].height };
        m.workArea = m.rect;
        if (haveWork) {
            RECT w { std::max(m.rect.left, work.left), std::max(m.rect.top, work.top), std::min(m.rect.right, work.right),
                     std::min(m.rect.bottom, work.bottom) };
            if (w.right > w.left && w.bottom > w.top)
                m.workArea = w;
        }
        m.dpi = dpi;
        m.primary = monitors[i].primary != 0;
        // The same device keeps its key; the name goes by its place.
        if (char* name = XGetAtomName(d, monitors[i].name)) {
            std::string text = name;
            XFree(name);
            m.deviceKey = L"x11\\" + std::wstring(text.begin(), text.end());
        }
        out.push_back(m);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    if (out.empty()) {
        MonitorDesc m;
        m.rect = RECT { 0, 0, DisplayWidth(d, m_screen), DisplayHeight(d, m_screen) };
        m.workArea = haveWork ? work : m.rect;
        m.dpi = dpi;
        m.primary = true;
        out.push_back(m);
    }
    return out;
}

void X11Backend::RefreshKeymap()
{
    XkbDescPtr now = XkbGetMap(m_ev, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!now)
        return; // keep the old one rather than none
    if (m_keymap)
        XkbFreeKeyboard(m_keymap, 0, True);
    m_keymap = now;
}

X11Backend::KeyMeaning X11Backend::ReadKey(const XKeyEvent& k) const
{
    KeyMeaning out;
    auto code = static_cast<KeyCode>(k.keycode);
    if (!m_keymap || !XkbKeycodeInRange(m_keymap, code))
        return out;
    XkbTranslateKeyCode(m_keymap, code, k.state, &out.consumed, &out.sym);
    if (XkbKeyNumSyms(m_keymap, code) > 0)
        out.base = XkbKeySymEntry(m_keymap, code, 0, 0);
    return out;
}

void X11Backend::EventLoop()
{
    std::vector<Drained> batch;
    while (!m_stop && !g_connectionLost) {
        batch.clear();
        if (m_xim)
            RunImJobs();
        for (Display* d : { m_ev, m_d }) {
            XLockDisplay(d);
            while (XPending(d) > 0) {
                Drained item {};
                XNextEvent(d, &item.e);
                if (d == m_ev) {
                    if (item.e.type == MappingNotify) {
                        XRefreshKeyboardMapping(&item.e.xmapping);
                        if (item.e.xmapping.request != MappingPointer)
                            RefreshKeymap();
                    } else if (m_xkbEvent && item.e.type == m_xkbEvent) {
                        int kind = reinterpret_cast<const XkbAnyEvent&>(item.e).xkb_type;
                        if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify)
                            RefreshKeymap();
                    } else if (item.e.type == KeyPress || item.e.type == KeyRelease) {
                        item.key = ReadKey(item.e.xkey);
                    } else if (item.e.type == GenericEvent && m_xiOpcode && item.e.xcookie.extension == m_xiOpcode
                               && XGetEventData(d, &item.e.xcookie)) {
                        // The cookie's data lives only until the next event is read.
                        const auto* t = static_cast<const XIDeviceEvent*>(item.e.xcookie.data);
                        item.touch = Touch { t->evtype,
                                             static_cast<uint32_t>(t->detail),
                                             static_cast<int32_t>(t->root_x),
                                             static_cast<int32_t>(t->root_y),
                                             (t->flags & XIPointerEmulated) != 0,
                                             t->sourceid };
                        XFreeEventData(d, &item.e.xcookie);
                    }
                }
                batch.push_back(item);
            }
            XUnlockDisplay(d);
        }
        // Handled without the display lock, so a handler may take the table's.
        for (Drained& item : batch) {
            if (item.touch.evtype == XI_ButtonPress || item.touch.evtype == XI_ButtonRelease || item.touch.evtype == XI_Motion)
                HandlePress(item.touch);
            else if (item.touch.evtype)
                HandleTouch(item.touch);
            else
                HandleEvent(item.e, item.key);
        }
        if (!batch.empty())
            continue;
        pollfd fds[3] = { { ConnectionNumber(m_ev), POLLIN, 0 }, { ConnectionNumber(m_d), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        poll(fds, 3, -1);
        if (fds[2].revents & POLLIN) {
            char buffer[64];
            (void)!read(m_wake[0], buffer, sizeof buffer);
        }
    }
}

// Only exposure, configuration, state, focus, the window manager's
// protocols and drags of outside programs become anything here: nothing an
// outside client sends names a procedure, a private message or a pointer of
// ours.
// Where a top-level window is on the screen, whatever frame a manager put
// around it (asked of the server, so a late notice reads the present place).
// A size of -1 keeps the known size.
void X11Backend::FollowPlacement(Window xid, unsigned long serial, int width, int height)
{
    HWND hwnd = 0;
    uint32_t thread = 0;
    RECT now;
    {
        std::lock_guard lock(m_mutex);
        NativePtr w = FindByXidLocked(xid);
        if (!w || !w->topLevel || serial < w->lastOwnConfigure)
            return;
        hwnd = w->hwnd;
        thread = w->thread;
        now = w->rect;
    }
    bool mapping = width < 0;
    if (mapping) {
        width = now.Width();
        height = now.Height();
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_ev, xid, RootWindow(m_ev, m_screen), 0, 0, &x, &y, &child))
        return;
    RECT rect { x, y, x + width, y + height };
    if (rect == now)
        return;
    {
        std::lock_guard lock(m_mutex);
        NativePtr w = FindLocked(hwnd);
        if (!w)
            return;
        w->rect = rect;
    }
    internal::PostJob(thread, [hwnd, rect, mapping] {
        // A map or reparent notice read late must not take a window that was
        // maximized or minimized meanwhile for one the manager moved.
        if (mapping && (IsZoomed(hwnd) || IsIconic(hwnd)))
            return;
        internal::ApplyOutsidePlacement(hwnd, rect);
    });
}

void X11Backend::HandleEvent(XEvent& e, const KeyMeaning& key)
{
    if (m_randrEvent && (e.type == m_randrEvent + RRScreenChangeNotify || e.type == m_randrEvent + RRNotify)) {
        XRRUpdateConfiguration(&e);
        RefreshMonitors();
        return;
    }
    if (m_fixesEvent && e.type == m_fixesEvent + XFixesSelectionNotify) {
        if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(e).selection == m_clip->Selection()) {
            m_clip->NoteOwnerChange();
            return;
        }
        bool composited = CheckComposited(m_ev);
        if (composited == m_composited)
            return;
        m_composited = composited;
        std::lock_guard lock(m_mutex);
        for (auto& [hwnd, w] : m_windows) {
            if (w->perPixelAlpha)
                UpdateShapesLocked(*w, m_ev);
        }
        XFlush(m_ev);
        return;
    }
    // The input method talks to its contexts through events of its own.
    if (m_xim && e.type != KeyPress && e.type != KeyRelease && XFilterEvent(&e, None))
        return;
    if ((e.type == SelectionRequest || e.type == SelectionClear || e.type == PropertyNotify)
        && (m_clip->HandleEvent(e) || m_drag->HandleEvent(e, {})))
        return;
    if (e.type == ClientMessage && m_drag->HandleEvent(e, [this](Window xid) -> uint32_t {
            std::lock_guard lock(m_mutex);
            NativePtr w = FindByXidLocked(xid);
            return w && w->topLevel ? w->thread : 0;
        }))
        return;
    switch (e.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
    case KeyRelease:
    case FocusIn:
    case FocusOut:
        HandleInput(e, key);
        return;
    case PropertyNotify: {
        if (e.xproperty.window == RootWindow(m_ev, m_screen)) {
            if (e.xproperty.atom == m_evAtoms.netWorkarea || e.xproperty.atom == XA_RESOURCE_MANAGER
                || e.xproperty.atom == m_evAtoms.netCurrentDesktop)
                RefreshMonitors();
            return;
        }
        if (e.xproperty.atom != m_evAtoms.netWmState)
            return;
        HWND hwnd = 0;
        uint32_t thread = 0;
        {
            std::lock_guard lock(m_mutex);
            NativePtr w = FindByXidLocked(e.xproperty.window);
            if (!w || e.xproperty.serial < w->lastOwnState)
                return; // ours, or older than our latest request
            hwnd = w->hwnd;
            thread = w->thread;
        }
        std::vector<long> states = LongProperty(m_ev, e.xproperty.window, m_evAtoms.netWmState, XA_ATOM);
        auto has = [&](Atom a) { return std::find(states.begin(), states.end(), static_cast<long>(a)) != states.end(); };
        ShowState show = has(m_evAtoms.netWmStateHidden)                                            ? ShowState::Minimized
            : has(m_evAtoms.netWmStateMaxVert) && has(m_evAtoms.netWmStateMaxHorz) ? ShowState::Maximized
                                                                                    : ShowState::Normal;
        {
            std::lock_guard lock(m_mutex);
            if (NativePtr w = FindLocked(hwnd))
                w->show = show;
        }
        internal::PostJob(thread, [hwnd, show] { internal::ApplyOutsideShowState(hwnd, show); });
        return;
    }
    case ConfigureNotify:
        if (e.xconfigure.window == RootWindow(m_ev, m_screen)) {
            RefreshMonitors();
            return;
        }
        FollowPlacement(e.xconfigure.window, e.xconfigure.serial, e.xconfigure.width, e.xconfigure.height);
        return;
    // A manager that puts its frame in place after taking the window sends
    // no configure notice of that move (seen with openbox: the table kept the
    // window where the frame was first): the map notice reads it again.
    case MapNotify:
        FollowPlacement(e.xmap.window, e.xmap.serial, -1, -1);
        return;
    case Expose: {
        HWND hwnd = 0;
        RECT r { e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height };
        bool layered = false;
        {
            std::lock_guard lock(m_mutex);
            NativePtr w = FindByXidLocked(e.xexpose.window);
            if (!w)
                return;
            hwnd = w->hwnd;
            layered = w->perPixelAlpha;
            // What it showed last goes up at once; a window that is not
            // layered also paints the part again.
            RECT clip { std::max(0, r.left), std::max(0, r.top), std::min(r.right, w->frameW), std::min(r.bottom, w->frameH) };
            if (w->image && clip.right > clip.left && clip.bottom > clip.top)
                PutLocked(*w, clip, m_ev);
        }
        if (!layered)
            InvalidateRect(hwnd, &r, false);
        return;
    }
    case ClientMessage: {
        if (e.xclient.message_type != m_evAtoms.wmProtocols || e.xclient.format != 32)
            return;
        Atom protocol = static_cast<Atom>(e.xclient.data.l[0]);
        if (protocol == m_evAtoms.netWmPing) {
            XEvent reply = e;
            reply.xclient.window = RootWindow(m_ev, m_screen);
            XSendEvent(m_ev, reply.xclient.window, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
            XFlush(m_ev);
            return;
        }
        if (protocol != m_evAtoms.wmDeleteWindow)
            return;
        HWND hwnd = 0;
        {
            std::lock_guard lock(m_mutex);
            NativePtr w = FindByXidLocked(e.xclient.window);
            if (!w || !w->topLevel)
                return;
            hwnd = w->hwnd;
        }
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        return;
    }
    default:
        return;
    }
}

std::once_flag g_threadsOnce;

} // namespace

// Pointer and keys go into the layer's input path at screen coordinates; the
// layer finds the window, runs the hit test on its thread and posts. Focus
// changes of top-level windows move the layer's focus on the window's thread.
void X11Backend::HandleInput(XEvent& e, const KeyMeaning& key)
{
    switch (e.type) {
    case MotionNotify:
        SendMouseMove(e.xmotion.x_root, e.xmotion.y_root);
        return;
    case ButtonPress:
    case ButtonRelease: {
        bool down = e.type == ButtonPress;
        POINT now;
        GetCursorPos(&now);
        if (now.x != e.xbutton.x_root || now.y != e.xbutton.y_root)
            SendMouseMove(e.xbutton.x_root, e.xbutton.y_root);
        SendButton(e.xbutton.button, down);
        return;
    }
    case KeyPress:
    case KeyRelease:
        if (m_xim && KeyThroughInputMethod(e, key))
            return;
        SendKeyEvent(e.xkey, key, nullptr);
        return;
    case FocusIn:
    case FocusOut: {
        if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyInferior
            || e.xfocus.detail == NotifyPointer)
            return;
        HWND hwnd = 0;
        uint32_t thread = 0;
        {
            std::lock_guard lock(m_mutex);
            NativePtr w = FindByXidLocked(e.xfocus.window);
            if (!w || !w->topLevel)
                return;
            hwnd = w->hwnd;
            thread = w->thread;
        }
        bool in = e.type == FocusIn;
        if (XIC ic = m_xim ? ContextFor(e.xfocus.window, in) : nullptr) {
            if (in)
                XSetICFocus(ic);
            else
                XUnsetICFocus(ic);
        }
        internal::PostJob(thread, [hwnd, in] {
            HWND focus = GetFocus();
            bool inside = focus && (focus == hwnd || IsChild(hwnd, focus));
            if (in) {
                if (inside)
                    return;
                HWND last = 0;
                {
                    std::lock_guard lock(LastFocusMutex());
                    auto it = LastFocus().find(hwnd);
                    if (it != LastFocus().end()) {
                        last = it->second;
                        LastFocus().erase(it);
                    }
                }
                SetFocus(last && IsChild(hwnd, last) ? last : hwnd);
            } else if (inside) {
                {
                    std::lock_guard lock(LastFocusMutex());
                    LastFocus()[hwnd] = focus;
                }
                SetFocus(0);
            }
        });
        return;
    }
    default:
        return;
    }
}

void X11Backend::InjectDesktopInput(const DesktopInputEvent& e)
{
    using Kind = DesktopInputEvent::Kind;
    switch (e.kind) {
    case Kind::Key: {
        const KeySym sym = KeysymOfVirtualKey(e.virtualKey);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_d, sym);
        if (!code)
            return; // a key this keyboard does not have
        XTestFakeKeyEvent(m_d, code, e.down ? True : False, CurrentTime);
        break;
    }
    case Kind::Move: {
        const POINT p = ScreenFromNormalised(POINT { e.x, e.y });
        XTestFakeMotionEvent(m_d, m_screen, p.x, p.y, CurrentTime);
        break;
    }
    case Kind::Button: {
        const unsigned button = e.button == MouseButton::Left ? 1 : e.button == MouseButton::Right ? 3 : 2;
        XTestFakeButtonEvent(m_d, button, e.down ? True : False, CurrentTime);
        break;
    }
    case Kind::Wheel: {
        // X has no wheel amount: one click of button 4 (away) or 5 per notch.
        const unsigned button = e.wheelDelta > 0 ? 4 : 5;
        const int notches = std::max(1, std::abs(e.wheelDelta) / WHEEL_DELTA);
        if (e.wheelDelta == 0)
            return;
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(m_d, button, True, CurrentTime);
            XTestFakeButtonEvent(m_d, button, False, CurrentTime);
        }
        break;
    }
    }
    XFlush(m_d);
}

void X11Backend::SendKeyEvent(const XKeyEvent& k, const KeyMeaning& key, const std::u32string* typed)
{
    bool down = k.type == KeyPress;
    KeySym sym = key.sym;
    // The virtual key comes from the unshifted symbol of the key.
    int vk = VirtualKeyOf(key.base);
    if (!vk)
        vk = VirtualKeyOf(sym);
    uint32_t scan = k.keycode >= 8 ? k.keycode - 8 : 0;
    bool extended = false;
    if (vk) {
        uint32_t usual = ScanCodeOf(vk, &extended);
        if (usual)
            scan = usual;
    }
    std::u32string text;
    bool control = (k.state & ControlMask) && !(key.consumed & ControlMask);
    if (typed && !typed->empty() && !control && static_cast<uint32_t>((*typed)[0]) >= 0x20)
        text = *typed;
    else if (char32_t ch = TypedCharOf(sym, control))
        text.push_back(ch);
    if (!down) {
        SendKey(vk ? vk : 0xE5, false, scan, extended);
    } else if (vk) {
        SendKeyWithText(vk, true, scan, extended, text);
    } else {
        // A key without a virtual key (a symbol a program mapped for the
        // moment, as typing tools do) still types its character.
        SendKeyWithText(0xE5, true, scan, false, text);
    }
    // The lock state is the server's: a press of ours only flips a bit that may have started wrong.
    XkbStateRec state {};
    if (XkbGetState(m_ev, XkbUseCoreKbd, &state) == Success)
        internal::SetKeyToggled(VK_CAPITAL, (state.locked_mods & LockMask) != 0);
}

void X11Backend::SendButton(unsigned button, bool down)
{
    switch (button) {
    case Button1:
        SendMouseButton(MouseButton::Left, down);
        break;
    case Button2:
        SendMouseButton(MouseButton::Middle, down);
        break;
    case Button3:
        SendMouseButton(MouseButton::Right, down);
        break;
    case Button4:
    case Button5:
        if (down)
            SendMouseWheel(button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
        break;
    default:
        break;
    }
}

void X11Backend::StartXInput()
{
    int event = 0;
    int error = 0;
    if (!XQueryExtension(m_ev, "XInputExtension", &m_xiOpcode, &event, &error)) {
        m_xiOpcode = 0;
        return;
    }
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(m_ev, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        m_xiOpcode = 0;
        return;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_ev, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i) {
        const XIDeviceInfo& info = devices[i];
        if (info.use != XISlavePointer) // a floating device sends nothing through the pointer
            continue;
        PointerDeviceDesc desc;
        desc.name = info.name ? info.name : "";
        for (int k = 0; k < info.num_classes; ++k) {
            const XIAnyClassInfo* c = info.classes[k];
            if (c->type == XITouchClass && reinterpret_cast<const XITouchClassInfo*>(c)->mode == XIDirectTouch)
                desc.directTouch = true;
            if (c->type == XIValuatorClass) {
                const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(c);
                PointerDeviceDesc::Valuator valuator;
                if (v->label != None) {
                    if (char* label = XGetAtomName(m_ev, v->label)) {
                        valuator.label = label;
                        XFree(label);
                    }
                }
                valuator.absolute = v->mode == XIModeAbsolute;
                desc.valuators.push_back(std::move(valuator));
            }
        }
        switch (ClassifyWithCurrentRule(desc)) {
        case PointerDeviceKind::Touch:
            m_touchScreen = true;
            break;
        case PointerDeviceKind::Pen:
            m_pens.insert(info.deviceid);
            break;
        case PointerDeviceKind::Mouse:
            break;
        }
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

// A press or move through XInput 2: a pen's tip is the pointer's press, its
// moves while down the pointer's updates (hovering moves the mouse); a
// pen's side buttons and every other device stay mouse input.
void X11Backend::HandlePress(const Touch& t)
{
    bool pen = m_pens.count(t.source) != 0;
    uint32_t id = static_cast<uint32_t>(t.source) & 0xFFFF;
    if (t.evtype == XI_Motion) {
        if (pen && m_penDown.count(t.source))
            SendPointer(PointerKind::Pen, id, PointerStep::Update, t.x, t.y);
        else
            SendMouseMove(t.x, t.y);
        return;
    }
    bool down = t.evtype == XI_ButtonPress;
    if (pen && t.id == Button1) {
        if (down)
            m_penDown.insert(t.source);
        else if (!m_penDown.erase(t.source))
            return; // its press was not seen here
        SendPointer(PointerKind::Pen, id, down ? PointerStep::Down : PointerStep::Up, t.x, t.y);
        return;
    }
    POINT now;
    GetCursorPos(&now);
    if (now.x != t.x || now.y != t.y)
        SendMouseMove(t.x, t.y);
    SendButton(t.id, down);
}

// A finger on the screen: the layer's pointer messages, then the mouse
// messages it amounts to, marked as touch.
void X11Backend::HandleTouch(const Touch& t)
{
    PointerStep step = t.evtype == XI_TouchBegin ? PointerStep::Down
        : t.evtype == XI_TouchEnd                 ? PointerStep::Up
                                                  : PointerStep::Update;
    if (t.evtype != XI_TouchBegin && t.evtype != XI_TouchUpdate && t.evtype != XI_TouchEnd)
        return;
    SendPointer(PointerKind::Touch, t.id & 0xFFFF, step, t.x, t.y);
}

void X11Backend::OpenInputMethod()
{
    // Only an input method the session names; without one keys are read
    // against our own map.
    const char* modifiers = std::getenv("XMODIFIERS");
    if (!modifiers || !std::strstr(modifiers, "@im="))
        return;
    if (!XSetLocaleModifiers(""))
        return;
    m_xim = XOpenIM(m_ev, nullptr, nullptr, nullptr);
    if (!m_xim)
        return;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(m_xim, XNQueryInputStyle, &styles, nullptr) != nullptr || !styles) {
        XCloseIM(m_xim);
        m_xim = nullptr;
        return;
    }
    // Over the spot where the program can have it, else at the root.
    for (XIMStyle wanted : { XIMStyle(XIMPreeditPosition | XIMStatusNothing), XIMStyle(XIMPreeditNothing | XIMStatusNothing),
                             XIMStyle(XIMPreeditNone | XIMStatusNone) }) {
        for (unsigned short i = 0; i < styles->count_styles && !m_imStyle; ++i) {
            if (styles->supported_styles[i] == wanted)
                m_imStyle = wanted;
        }
    }
    XFree(styles);
    if (!m_imStyle) {
        XCloseIM(m_xim);
        m_xim = nullptr;
    }
}

XIC X11Backend::ContextFor(Window topXid, bool create)
{
    auto it = m_ics.find(topXid);
    if (it != m_ics.end())
        return it->second;
    if (!create)
        return nullptr;
    XIC ic = nullptr;
    if (m_imStyle & XIMPreeditPosition) {
        XPoint spot { 0, 0 };
        XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
        ic = XCreateIC(m_xim, XNInputStyle, m_imStyle, XNClientWindow, topXid, XNFocusWindow, topXid, XNPreeditAttributes,
                       preedit, nullptr);
        XFree(preedit);
    } else {
        ic = XCreateIC(m_xim, XNInputStyle, m_imStyle, XNClientWindow, topXid, XNFocusWindow, topXid, nullptr);
    }
    if (!ic)
        return nullptr;
    long filter = 0;
    XGetICValues(ic, XNFilterEvents, &filter, nullptr);
    XSelectInput(m_ev, topXid, kEventMask | filter);
    m_ics[topXid] = ic;
    return ic;
}

void X11Backend::RunImJobs()
{
    std::vector<ImJob> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs.swap(m_imJobs);
    }
    for (ImJob& job : jobs) {
        auto it = m_ics.find(job.xid);
        if (it == m_ics.end())
            continue;
        switch (job.kind) {
        case ImJob::Drop:
            XDestroyIC(it->second);
            m_ics.erase(it);
            break;
        case ImJob::Spot:
            if (m_imStyle & XIMPreeditPosition) {
                XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &job.spot, nullptr);
                XSetICValues(it->second, XNPreeditAttributes, preedit, nullptr);
                XFree(preedit);
            }
            break;
        case ImJob::Reset:
            if (char* left = Xutf8ResetIC(it->second))
                XFree(left);
            break;
        }
    }
    if (!jobs.empty())
        XFlush(m_ev);
}

bool X11Backend::KeyThroughInputMethod(XEvent& e, const KeyMeaning& key)
{
    // A window that takes no input method gets its keys as they are.
    if (!internal::HasImeContext(GetFocus()))
        return false;
    Window top = 0;
    {
        std::lock_guard lock(m_mutex);
        NativePtr w = FindByXidLocked(e.xkey.window);
        if (!w)
            return false;
        top = w->topXid;
    }
    XIC ic = ContextFor(top, false);
    if (!ic)
        return false;
    // The context serves the top-level window; a key over a child is its key.
    e.xkey.window = top;
    if (XFilterEvent(&e, None)) {
        if (e.type == KeyPress)
            SendCompositionStart();
        return true;
    }
    if (e.type != KeyPress)
        return false;
    std::string buffer(64, '\0');
    KeySym sym = NoSymbol;
    Status status = 0;
    int n = Xutf8LookupString(ic, &e.xkey, buffer.data(), static_cast<int>(buffer.size()), &sym, &status);
    if (status == XBufferOverflow) {
        buffer.assign(static_cast<size_t>(n) + 1, '\0');
        n = Xutf8LookupString(ic, &e.xkey, buffer.data(), static_cast<int>(buffer.size()), &sym, &status);
    }
    std::u32string text;
    if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
        buffer.resize(static_cast<size_t>(n));
        text = DecodeUtf8(buffer);
    }
    // Text without a key (the input method's commit) is a composition's result.
    if (status == XLookupChars || (e.xkey.keycode == 0 && !text.empty())) {
        SendCompositionResult(text);
        return true;
    }
    SendKeyEvent(e.xkey, key, &text);
    return true;
}

void X11Backend::SetImeSpotNative(HWND topLevel, POINT screen)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(topLevel);
    if (!w || !m_xim)
        return;
    XPoint spot { static_cast<short>(screen.x - w->rect.left), static_cast<short>(screen.y - w->rect.top) };
    m_imJobs.push_back(ImJob { ImJob::Spot, w->xid, spot });
    Kick();
}

void X11Backend::CancelCompositionNative(HWND topLevel)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(topLevel);
    if (!w || !m_xim)
        return;
    m_imJobs.push_back(ImJob { ImJob::Reset, w->xid, {} });
    Kick();
}

void X11Backend::SetCaptureNative(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    if (!hwnd) {
        if (m_grabbed)
            XUngrabPointer(m_ev, CurrentTime);
        m_grabbed = false;
        XFlush(m_ev);
        return;
    }
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    m_grabbed = XGrabPointer(m_ev, w->xid, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
        == GrabSuccess;
    XFlush(m_ev);
}

void X11Backend::SetCursorNative(HWND hwnd, uint32_t cursorId)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w)
        return;
    Cursor& c = m_cursors[cursorId];
    if (!c)
        c = XCreateFontCursor(m_ev, FontCursorOf(cursorId));
    XDefineCursor(m_ev, w->xid, c);
    XFlush(m_ev);
}

void X11Backend::ActivateNative(HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    NativePtr w = FindLocked(hwnd);
    if (!w || !w->mapped || (w->exStyle & WS_EX_NOACTIVATE))
        return;
    XRaiseWindow(m_ev, w->xid);
    XSetInputFocus(m_ev, w->xid, RevertToParent, CurrentTime);
    XFlush(m_ev);
}

std::unique_ptr<Backend> MakeX11Backend(const char* display, std::string* error)
{
    std::call_once(g_threadsOnce, [] {
        XInitThreads();
        XSetErrorHandler(&OnXError);
        XSetIOErrorHandler(&OnIoError);
    });
    Display* requests = XOpenDisplay(display);
    Display* events = requests ? XOpenDisplay(display) : nullptr;
    if (!requests || !events) {
        if (error)
            *error = std::string("cannot open the X display ") + (display ? display : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)"));
        if (requests)
            XCloseDisplay(requests);
        return nullptr;
    }
    XSetIOErrorExitHandler(requests, &OnIoExit, nullptr);
    XSetIOErrorExitHandler(events, &OnIoExit, nullptr);
    auto backend = std::make_unique<X11Backend>(requests, events);
    if (!backend->Start(display, error))
        return nullptr;
    std::vector<MonitorDesc> monitors = backend->QueryMonitors();
    if (!monitors.empty())
        SetMonitors(std::move(monitors));
    return backend;
}

} // namespace ui
