// Real windows on a private Xvfb display: placement checked with xwininfo,
// pixels with ImageMagick's screenshot of the root window, outside programs
// played by a python-xlib client. One display per suite; the back-end is set
// while no window exists and put back after.

#include "../test_window.h"

#include "platform/ui/backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/clipboard_formats.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/x11_devices.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <utility>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace ui;
using testsupport::XvfbDisplay;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

// Handles what waits in this thread's queue until the check holds (bounded).
bool PumpUntil(const std::function<bool()>& check, int ms = 5000)
{
    // Each round empties the queue before it asks the check, so the check sees the state after the
    // waiting messages were handled. The pumping happens on the calling thread, so it serves the
    // windows this thread created. The caller gets WaitFor's answer and has to test it, since a
    // timeout throws nothing.
    return XvfbDisplay::WaitFor([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
        return check();
    }, ms);
}

// Keeps handling messages for the whole time by giving PumpUntil a check that never holds. Used
// where a test must show that something does not happen, so there is no condition to wait for. The
// result is dropped because it says nothing here.
void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// A window's place as the X server reports it, in root coordinates. The defaults of -1 keep a
// failed lookup from comparing equal to a rectangle a test expects, and the defaulted comparison
// includes viewable, so a window in the right place but unmapped does not match.
struct Geometry {
    int x { -1 };
    int y { -1 };
    int width { -1 };
    int height { -1 };
    bool viewable { false };
    bool operator==(const Geometry&) const = default;
};

// Lets the asserts print a mismatch as "100,120 300x200 viewable" through the << of the failure
// message.
std::ostream& operator<<(std::ostream& os, const Geometry& g)
{
    return os << g.x << "," << g.y << " " << g.width << "x" << g.height << (g.viewable ? " viewable" : " not viewable");
}

// Asks the server through a separate program, so the answer does not depend on the window table of
// the code under test. Each call starts a process, and the tests poll it inside PumpUntil.
Geometry Xwininfo(const XvfbDisplay& x, uint64_t xid)
{
    std::string out = x.Run("xwininfo -id " + std::to_string(xid));
    Geometry g;
    // Takes the number after the first "label:"; atoi skips the blanks in between. The search
    // minds case, so "Width" does not stop at xwininfo's "Border width" line. A missing label, as
    // when the window is gone, gives -1.
    auto number = [&](const std::string& label) {
        size_t at = out.find(label + ":");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
    };
    g.x = number("Absolute upper-left X");
    g.y = number("Absolute upper-left Y");
    g.width = number("Width");
    g.height = number("Height");
    // An unmapped window or one under an unmapped parent is reported with another word
    // ("IsUnMapped", "IsUnviewable"), and neither contains this one.
    g.viewable = out.find("IsViewable") != std::string::npos;
    return g;
}

// Right and bottom are exclusive: { 100, 120, 400, 320 } stands for a window at 100,120 of 300 x
// 200.
Geometry Expected(const RECT& r, bool viewable = true) { return Geometry { r.left, r.top, r.Width(), r.Height(), viewable }; }

// The root window as ImageMagick grabs it.
class Screenshot {
public:
    // With a path given, the root is grabbed twice: first into the PNG kept for a person to look
    // at, then as the raw bytes that At reads. The two are separate moments, so on a changing
    // screen the picture can differ from the pixels tested.
    explicit Screenshot(const XvfbDisplay& x, const std::string& savePng = {})
    {
        if (!savePng.empty())
            x.Run("import -window root " + savePng);
        m_width = x.Settings().width;
        // Raw output has no header and no padding: three bytes per pixel, row after row, which is
        // what the index in At relies on. A failed grab leaves the string empty and At then
        // answers ~0u.
        m_rgb = x.Run("import -window root -depth 8 rgb:-");
    }
    // 0xRRGGBB; ~0u outside.
    uint32_t At(int x, int y) const
    {
        // At a width of 1280, the point 2,1 starts at byte (1280 + 2) * 3 = 3846. The check below
        // runs before the bytes are touched, so the wrapped index of a negative coordinate is
        // never used.
        size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
        if (x < 0 || y < 0 || i + 2 >= m_rgb.size())
            return ~0u;
        // The step through unsigned char matters where char is signed: a byte of 0xFF would
        // otherwise widen to 0xFFFFFFFF and overwrite the other two channels in the OR below.
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(m_rgb[i + k])); };
        return (b(0) << 16) | (b(1) << 8) | b(2);
    }
    bool Ok() const { return !m_rgb.empty(); }

private:
    int m_width { 0 };
    std::string m_rgb;
};

// Compares the three colour channels one by one, with the tolerance included: 0x7F7F7F is near
// 0x808080 at 2, since each channel differs by 1. The top byte is not looked at.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : { 0, 8, 16 }) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Six digits for a colour; the ~0u of a point outside the picture comes out as eight F's, so a
// failure message tells it from white.
std::string Hex(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%06X", v);
    return buffer;
}

// A window that paints its whole surface with one colour on WM_PAINT.
struct Painter {
    // The window procedure works with this recorder, and the answer below holds this Painter's
    // address. The Painter must therefore stay where it is and outlive its window, which is why
    // the tests destroy the window before the Painter goes out of scope.
    Recorder rec;
    // 0xAARRGGBB. Screenshots carry no alpha, so tests compare the result with the lower six
    // digits.
    uint32_t colour { 0xFFFF0000 };
    std::function<void(HWND)> paint; // instead of the colour, when set

    // Sets the answer before the window is created, so that a WM_PAINT that follows the creation
    // already finds it. Other messages go to the default handling. Calling Make again on the same
    // Painter replaces the answer with an equal one and shares the recorder.
    HWND Make(uint32_t style, uint32_t exStyle, int x, int y, int cx, int cy, HWND parent = 0)
    {
        rec.answer = [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_PAINT)
                return DefWindowProc(h, msg, w, l);
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            // No lock is held when a painter of the test's own runs, so it has to take the
            // surface's mutex itself when it writes pixels, as the text test further down does.
            if (paint) {
                paint(h);
            } else {
                auto surface = GetWindowSurface(h);
                // The surface brings a mutex along with its pixels; holding it for the fill keeps
                // a half-written frame from being read by a holder of the same mutex.
                std::lock_guard lock(surface->mutex);
                std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
            }
            EndPaint(h, &ps);
            return 0;
        };
        WindowDesc d;
        d.className = uitest::ClassName();
        d.style = style;
        d.exStyle = exStyle;
        d.parent = parent;
        d.x = x;
        d.y = y;
        d.cx = cx;
        d.cy = cy;
        d.param = &rec;
        return CreateWindow(d);
    }
};

// Debian's interpreter, which has python3-xlib.
std::string ClientScript() { return std::string("/usr/bin/python3 ") + CORVANA_TEST_DIR + "/x11/xclient.py"; }

// The X window id that xwininfo, xprop and xdotool understand. It is 0 once the window has been
// destroyed, which the first test checks on a child.
uint64_t Xid(HWND h) { return CurrentBackend().NativeHandle(h); }

// A display of its own for each suite, with the x11 back-end on it.
class X11Suite : public ::testing::Test {
protected:
    // Runs before the first test of a suite. It cannot fail a test from here, so a failure is left
    // behind as a null or not-Ok s_display for SetUp to find. The back-end is set last, so a start
    // that breaks off leaves the one in use untouched.
    static void StartDisplay(bool windowManager)
    {
        XvfbDisplay::Options o;
        o.windowManager = windowManager;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        SetBackend(std::move(backend));
    }
    static void StopDisplay()
    {
        // The back-end goes first, while the server it is connected to still runs. Next the
        // monitor list taken from this display is emptied, and then the server is stopped. Turned
        // round, the back-end would be left with a dead connection.
        SetBackend(nullptr);
        SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies use X() without
        // a check of their own. The second assert catches a suite whose display runs but whose
        // back-end was not put in place.
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        ASSERT_STREQ(CurrentBackend().Name(), "x11");
    }
    void TearDown() override
    {
        // A failed test may leave windows whose procedures' objects are gone.
        for (HWND h : GetZOrder(0))
            DestroyWindow(h);
    }
    XvfbDisplay& X() { return *s_display; }
    // One pointer for all suites derived from this class, not one each. That works because the
    // suites run one after another and each StopDisplay clears it before the next StartDisplay
    // fills it.
    static std::unique_ptr<XvfbDisplay> s_display;
};

std::unique_ptr<XvfbDisplay> X11Suite::s_display;

// --- With a window manager -------------------------------------------------

class ManagedWindows : public X11Suite {
protected:
    static void SetUpTestSuite() { StartDisplay(true); }
    static void TearDownTestSuite() { StopDisplay(); }
};

// Follows one window through create, show, move and hide, asking the server after each step. The
// expected rectangles are position plus size: 100,120 with 300 x 200 ends at 400,320, and 150,90
// with 320 x 240 ends at 470,330.
TEST_F(ManagedWindows, CreatedShownMovedSizedAndHiddenWindowsAgreeWithXwininfo)
{
    Painter p;
    HWND h = p.Make(WS_POPUP, 0, 100, 120, 300, 200);
    ASSERT_TRUE(h);
    uint64_t xid = Xid(h);
    ASSERT_NE(xid, 0u);
    // The X window exists before the first ShowWindow but is not mapped yet; its id stays the same
    // through the steps that follow.
    EXPECT_FALSE(Xwininfo(X(), xid).viewable);
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), xid) == Expected(RECT { 100, 120, 400, 320 }); })) << Xwininfo(X(), xid);

    MoveWindow(h, 150, 90, 320, 240);
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), xid) == Expected(RECT { 150, 90, 470, 330 }); })) << Xwininfo(X(), xid);
    ShowWindow(h, SW_HIDE);
    EXPECT_TRUE(PumpUntil([&] { return !Xwininfo(X(), xid).viewable; }));

    // A child is a subwindow, placed in its parent.
    ShowWindow(h, SW_SHOW);
    Painter c;
    HWND child = c.Make(WS_CHILD | WS_VISIBLE, 0, 10, 20, 50, 40, h);
    // The child's 10,20 counts from the parent's corner at 150,90, which puts it at 160,110 on the
    // root; its 50 x 40 ends at 210,150.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(child)) == Expected(RECT { 160, 110, 210, 150 }); }))
        << Xwininfo(X(), Xid(child));
    // Destroying the parent takes the child along, so the child's handle has no X window any more.
    DestroyWindow(h);
    EXPECT_EQ(Xid(child), 0u);
}

TEST_F(ManagedWindows, PaintedPixelsShowInTheScreenshotAndTheTopWindowSwapsWithSetWindowPos)
{
    Painter red;
    red.colour = 0xFFFF0000;
    Painter blue;
    blue.colour = 0xFF0000FF;
    // Red covers 200..400 by 200..350 and blue 300..500 by 250..400. Of the points probed, 250,220
    // is red's alone, 450,380 is blue's alone and 350,300 lies in the overlap.
    HWND a = red.Make(WS_POPUP | WS_VISIBLE, 0, 200, 200, 200, 150);
    HWND b = blue.Make(WS_POPUP | WS_VISIBLE, 0, 300, 250, 200, 150);
    auto shows = [&](int x, int y, uint32_t rgb) {
        // Takes a fresh screenshot in each round, because painting and restacking reach the screen
        // some time after the call. The colour must match exactly; both windows are opaque, so
        // nothing is blended.
        return PumpUntil([&] { return Screenshot(X()).At(x, y) == rgb; }, 5000);
    };
    EXPECT_TRUE(shows(250, 220, 0xFF0000)) << Hex(Screenshot(X()).At(250, 220));
    EXPECT_TRUE(shows(450, 380, 0x0000FF));
    // The overlap shows whichever is on top.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(shows(350, 300, 0xFF0000)) << Hex(Screenshot(X()).At(350, 300));
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(shows(350, 300, 0x0000FF)) << Hex(Screenshot(X()).At(350, 300));
    // The other way to swap them: lowering blue must uncover red just as raising red did. The
    // zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(shows(350, 300, 0xFF0000)) << Hex(Screenshot(X(), "/tmp/corvana-x11-overlap.png").At(350, 300));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(ManagedWindows, MaximizeCoversTheWorkAreaAndRestoreGivesTheOldRectangle)
{
    Painter p;
    HWND h = p.Make(WS_POPUP | WS_VISIBLE | WS_THICKFRAME, 0, 120, 130, 400, 300);
    uint64_t xid = Xid(h);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), xid).viewable; }));
    // Taken from the layer's own monitor list, so the test holds whatever part of the screen the
    // window manager leaves free.
    RECT work = GetMonitors().at(0).workArea;
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), xid) == Expected(work); })) << Xwininfo(X(), xid);
    Pump(200); // whatever the window manager does next must not undo it
    EXPECT_EQ(Xwininfo(X(), xid), Expected(work));
    RECT r;
    // Two records have to agree: what the server shows, asked through xwininfo, and what the
    // layer's table believes, asked through GetWindowRect.
    GetWindowRect(h, &r);
    EXPECT_EQ(r, work);
    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    // The rectangle from before the maximize: 120,130 with 400 x 300 ends at 520,430.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), xid) == Expected(RECT { 120, 130, 520, 430 }); })) << Xwininfo(X(), xid);
    Pump(200);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT { 120, 130, 520, 430 }));
    EXPECT_FALSE(IsZoomed(h));
    DestroyWindow(h);
}

// A window manager may choose a place of its own for a new window. Both the topmost tool window
// and the plain popup must end up exactly where they were created: 617,433 with 120 x 80 ends at
// 737,513, and 37,41 with 90 x 60 ends at 127,101.
TEST_F(ManagedWindows, PopUpsLandWhereAsked)
{
    Painter menu;
    HWND tip = menu.Make(WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, 617, 433, 120, 80);
    Painter card;
    HWND plain = card.Make(WS_POPUP | WS_VISIBLE, 0, 37, 41, 90, 60);
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(tip)) == Expected(RECT { 617, 433, 737, 513 }); }))
        << Xwininfo(X(), Xid(tip));
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(plain)) == Expected(RECT { 37, 41, 127, 101 }); }))
        << Xwininfo(X(), Xid(plain));
    DestroyWindow(tip);
    DestroyWindow(plain);
}

TEST_F(ManagedWindows, OutsideMovesReachTheTableAsMoveAndSize)
{
    Painter p;
    HWND h = p.Make(WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    // Drops the messages of creation and showing. Otherwise a WM_MOVE or WM_SIZE from that time
    // could satisfy the checks below without the outside move being noticed.
    p.rec.Clear();
    X().Run(ClientScript() + " move " + std::to_string(Xid(h)) + " 333 222 240 130");
    RECT r {};
    // The table has to follow a change that did not come through MoveWindow: 333,222 with 240 x
    // 130 gives 573,352. The lambda leaves its last reading in r for the failure message.
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(h, &r);
        return r == RECT { 333, 222, 573, 352 };
    })) << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
    std::vector<UINT> seen = p.rec.Messages(h);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_MOVE), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_SIZE), seen.end());
    DestroyWindow(h);
}

TEST_F(ManagedWindows, ClientMessagesOfOutsideProgramsRunNothingButCloseAndPingIsAnswered)
{
    Painter p;
    HWND h = p.Make(WS_POPUP | WS_VISIBLE, 0, 50, 50, 100, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    // Lets the late messages of showing the window arrive before the recorder is cleared, so that
    // what is recorded afterwards belongs to the flood.
    Pump(100);
    p.rec.Clear();
    std::string xid = std::to_string(Xid(h));
    X().Run(ClientScript() + " flood " + xid);
    // A fixed time, since there is no message to wait for when the flood is expected to cause
    // none.
    Pump(300);
    for (const uitest::Seen& s : p.rec.All()) {
        // Exposure and placement may come; nothing private, nothing from the messages.
        EXPECT_TRUE(s.msg == WM_PAINT || s.msg == WM_MOVE || s.msg == WM_SIZE) << std::hex << s.msg;
    }
    // Run returns the script's output, so this thread is not pumping while the script waits for
    // its answer. The reply to a ping therefore cannot depend on the window's message loop.
    EXPECT_EQ(X().Run(ClientScript() + " ping " + xid), "pong\n");
    X().Run(ClientScript() + " delete " + xid);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); })); // WM_CLOSE, then the default handling
}

// --- Input from the display ------------------------------------------------

// As PumpUntil, with the keyboard translation of a window thread's loop.
bool PumpTranslatedUntil(const std::function<bool()>& check, int ms = 5000)
{
    return XvfbDisplay::WaitFor([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            // Turns key presses into WM_CHAR messages, which the same inner loop can then pick up.
            // Tests that read typed characters need this loop; PumpUntil hands on the key messages
            // without making characters of them.
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        return check();
    }, ms);
}

// Copies the recorded messages of the given kinds and keeps their order, so tests can compare both
// counts and sequences. It reads from the recorder's beginning each time, so callers clear the
// recorder to start a new count.
std::vector<uitest::Seen> SeenOf(Recorder& rec, std::initializer_list<UINT> msgs)
{
    std::vector<uitest::Seen> out;
    for (const uitest::Seen& s : rec.All())
        if (std::find(msgs.begin(), msgs.end(), s.msg) != msgs.end())
            out.push_back(s);
    return out;
}

// Makes a visible popup whose class differs from the Painter's by CS_DBLCLKS. Without that style a
// second quick press would arrive as another WM_LBUTTONDOWN, not as WM_LBUTTONDBLCLK.
HWND MakeInputWindow(Recorder* rec, int x, int y, int cx, int cy)
{
    // The initialiser of the static runs once per process, so the class is registered a single
    // time however many windows the tests make.
    static const std::wstring cls = [] {
        RegisterWindowClass({ L"CorvanaX11InputWindow", &uitest::RecordingProc, CS_DBLCLKS });
        return std::wstring(L"CorvanaX11InputWindow");
    }();
    WindowDesc d;
    d.className = cls;
    d.style = WS_POPUP | WS_VISIBLE;
    d.x = x;
    d.y = y;
    d.cx = cx;
    d.cy = cy;
    d.param = rec;
    return CreateWindow(d);
}

TEST_F(ManagedWindows, ClicksDoubleClicksAndTheWheelArriveWithClientPoints)
{
    Recorder rec;
    HWND h = MakeInputWindow(&rec, 200, 150, 300, 200);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    rec.Clear();
    // The window's corner is at 200,150, so the root point 250,170 is 50,20 in client coordinates;
    // the later 260,180 is 60,30.
    X().Run("xdotool mousemove 250 170 click 1");
    ASSERT_TRUE(PumpUntil([&] { return SeenOf(rec, { WM_LBUTTONUP }).size() == 1; }));
    auto downs = SeenOf(rec, { WM_LBUTTONDOWN });
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].lParam, MakeLParam(50, 20));
    Pump(600); // past the double-click time
    rec.Clear();
    X().Run("xdotool mousemove 260 180 click --repeat 2 --delay 80 1");
    // The second press of the pair comes as the double-click message, yet its release is an
    // ordinary WM_LBUTTONUP. Hence two ups but one WM_LBUTTONDBLCLK.
    EXPECT_TRUE(PumpUntil([&] { return SeenOf(rec, { WM_LBUTTONUP }).size() == 2; }));
    auto dbl = SeenOf(rec, { WM_LBUTTONDBLCLK });
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].lParam, MakeLParam(60, 30));
    rec.Clear();
    // X reports the wheel as buttons: 4 is one notch up, 5 one notch down.
    X().Run("xdotool click 4 click 5 click 5");
    EXPECT_TRUE(PumpUntil([&] { return SeenOf(rec, { WM_MOUSEWHEEL }).size() == 3; }));
    auto wheel = SeenOf(rec, { WM_MOUSEWHEEL });
    ASSERT_EQ(wheel.size(), 3u);
    // The distance is a signed number in the upper half of wParam. The cast to 16 bits brings the
    // sign back: 0xFF88 is -120.
    EXPECT_EQ(static_cast<int16_t>(HiWord(wheel[0].wParam)), 120);
    EXPECT_EQ(static_cast<int16_t>(HiWord(wheel[1].wParam)), -120);
    DestroyWindow(h);
}

TEST_F(ManagedWindows, DragsOnTheCaptionMoveAndOnAGripResizeAndCaptureSeesOutside)
{
    Recorder rec;
    // The hit-test reply for the whole window. The handler below refers to this variable, so
    // assigning to it later turns the same window from all caption into all grip and then into
    // plain client area.
    int answer = HTCAPTION;
    rec.answer = [&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCHITTEST)
            return answer;
        return DefWindowProc(hw, m, w, l);
    };
    HWND h = MakeInputWindow(&rec, 100, 100, 300, 200);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 100, 100, 400, 300 }); }));
    // The loop runs inside the pump until the release, so the drag plays from
    // another thread (xdotool is bounded by Run, the pump by its deadline).
    auto drag = [&](int x0, int y0, int x1, int y1) {
        // The coordinates are copied into the thread while rec, X() and the rest go by reference;
        // the join below keeps those references valid for as long as the thread runs. The move
        // goes through the halfway point, for the first drag 200,145, so the loop sees more than
        // one step.
        std::thread player([&, x0, y0, x1, y1] {
            X().Run("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1 sleep 0.3 mousemove "
                    + std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2) + " sleep 0.1 mousemove "
                    + std::to_string(x1) + " " + std::to_string(y1) + " sleep 0.1 mouseup 1");
        });
        // Waits for the end of the move or size loop, not for the position, so the window is no
        // longer being dragged when the caller compares rectangles.
        PumpUntil([&] { return !SeenOf(rec, { WM_EXITSIZEMOVE }).empty(); }, 10000);
        player.join();
    };
    rec.Clear();
    drag(150, 120, 250, 170);
    // The pointer went 100 right and 50 down, and the window with it: from 100,100 to 200,150 at
    // the same size.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 200, 150, 500, 350 }); }))
        << Xwininfo(X(), Xid(h));
    // One drag must run one loop: a second WM_EXITSIZEMOVE would mean it was entered twice.
    EXPECT_EQ(SeenOf(rec, { WM_EXITSIZEMOVE }).size(), 1u);

    answer = HTBOTTOMRIGHT;
    rec.Clear();
    drag(490, 340, 540, 400);
    // The grip moved by 50,60 while the upper left corner stayed: 300 x 200 grows to 350 x 260, so
    // the far corner is at 550,410.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 200, 150, 550, 410 }); }))
        << Xwininfo(X(), Xid(h));

    // The capture window gets moves far outside itself.
    answer = HTCLIENT;
    // Handles what the last drag left in the queue before the capture starts.
    PumpUntil([] { return false; }, 100);
    SetCapture(h);
    rec.Clear();
    X().Run("xdotool mousemove 20 30");
    // The point 20,30 is left of and above the window at 200,150, so its client coordinates are
    // negative, -180,-120, each packed into 16 bits of lParam. Searching all moves instead of the
    // last one allows for others before or after it.
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& s : SeenOf(rec, { WM_MOUSEMOVE }))
            if (s.lParam == MakeLParam(20 - 200, 30 - 150))
                return true;
        return false;
    }));
    ReleaseCapture();
    DestroyWindow(h);
}

TEST_F(ManagedWindows, TypedTextArrivesAsUtf16AndFocusMovesBetweenWindows)
{
    Recorder rec;
    HWND a = MakeInputWindow(&rec, 100, 100, 200, 100);
    HWND b = MakeInputWindow(&rec, 400, 100, 200, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(a)).viewable && Xwininfo(X(), Xid(b)).viewable; }));
    SetForegroundWindow(a);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == a; })) << GetFocus();
    // xdotool types a symbol the keyboard map lacks by binding it to a spare
    // key for the moment of the press: whether a reader still sees the
    // binding then depends on scheduling. Bound here, the keys are plain keys.
    std::vector<std::string> spare = X().SpareKeycodes();
    // Each of the four symbols needs a key of its own; with fewer, the loop below would index past
    // the end of the list.
    ASSERT_GE(spare.size(), 4u);
    const char* symbols[] = { "eacute", "U4E2D", "U6587", "U1F600" };
    std::string bind = "xmodmap";
    std::string unbind = "xmodmap";
    // Builds one command with four expressions in each direction. The undo line leaves the right
    // side empty, which takes the symbols off the key again; the display is shared with the later
    // tests of the suite.
    for (int i = 0; i < 4; ++i) {
        bind += " -e 'keycode " + spare[i] + " = " + symbols[i] + "'";
        unbind += " -e 'keycode " + spare[i] + " ='";
    }
    X().Run(bind);
    rec.Clear();
    {
        // The tools get UTF-8 even where the test runs without a locale.
        std::vector<std::pair<std::string, std::string>> kept;
        // The values are copied into strings before unsetenv, as getenv's pointer need not stay
        // valid after a change of the environment. A variable that was not set is not remembered,
        // so the restore below does not create it.
        for (const char* name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
            if (const char* value = std::getenv(name))
                kept.emplace_back(name, value);
            unsetenv(name);
        }
        X().Run("xdotool type --delay 30 'Aé中文😀'");
        for (const auto& [name, value] : kept)
            setenv(name.c_str(), value.c_str(), 1);
    }
    X().Run(unbind);
    std::vector<WPARAM> chars;
    // Five typed characters make six UTF-16 units. The last is U+1F600: less 0x10000 that is
    // 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    EXPECT_TRUE(PumpTranslatedUntil([&] {
        // SeenOf starts from the beginning each time, so without this each round would add the
        // earlier characters again.
        chars.clear();
        for (const auto& s : SeenOf(rec, { WM_CHAR }))
            chars.push_back(s.wParam);
        // Accepts more than six so that a doubled character ends the wait at once and then shows
        // up in the exact comparison below.
        return chars.size() >= 6;
    })) << chars.size();
    EXPECT_EQ(chars, (std::vector<WPARAM> { 'A', 0xE9, 0x4E2D, 0x6587, 0xD83D, 0xDE00 }));
    for (const auto& s : SeenOf(rec, { WM_KEYDOWN, WM_KEYUP })) {
        // The key data in lParam: the low 16 bits are the repeat count, bit 30 is the previous
        // state and bit 31 the transition. A release has both top bits set, a press has bit 31
        // clear.
        uint32_t l = static_cast<uint32_t>(s.lParam);
        EXPECT_EQ(l & 0xFFFF, 1u);
        if (s.msg == WM_KEYUP)
            EXPECT_EQ(l & 0xC0000000u, 0xC0000000u);
        else
            EXPECT_EQ(l & 0x80000000u, 0u);
    }
    std::vector<WPARAM> downs;
    for (const auto& s : SeenOf(rec, { WM_KEYDOWN }))
        downs.push_back(s.wParam);
    ASSERT_GE(downs.size(), 2u);
    EXPECT_EQ(downs[0], static_cast<WPARAM>(VK_SHIFT)); // 'A' is typed with shift
    EXPECT_EQ(downs[1], static_cast<WPARAM>('A'));

    rec.Clear();
    SetForegroundWindow(b);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == b; }));
    // The window that loses the focus must hear of it before the one that gains it. The recorder
    // is shared by both windows, so the order across them is visible here.
    auto focus = SeenOf(rec, { WM_KILLFOCUS, WM_SETFOCUS });
    ASSERT_GE(focus.size(), 2u);
    EXPECT_EQ(focus[0].msg, static_cast<UINT>(WM_KILLFOCUS));
    EXPECT_EQ(focus[0].hwnd, a);
    EXPECT_EQ(focus[1].msg, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(focus[1].hwnd, b);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(ManagedWindows, DesktopInputReachesTheDisplayAsAnotherProgramsInputWould)
{
    // An absolute move lands on its pixel, as the display's own pointer query reads it.
    const std::string query = "/usr/bin/python3 -c \"from Xlib import display; "
                              "p = display.Display().screen().root.query_pointer(); print(p.root_x, p.root_y)\"";
    // A point in the middle and the two opposite corners of the 1280 x 800 screen, where a
    // rounding error or an off-by-one in the scaling would show first.
    for (POINT target : { POINT { 321, 234 }, POINT { 0, 0 }, POINT { 1279, 799 } }) {
        // The injected move takes normalised coordinates, so each pixel makes a round trip through
        // the scaling and back. An error of one pixel in either direction fails the exact
        // comparison below.
        const POINT n = NormaliseToVirtualScreen(target);
        InjectDesktopMove(n.x, n.y);
        const std::string expected = std::to_string(target.x) + " " + std::to_string(target.y) + "\n";
        std::string seen;
        // No window exists yet, so plain waiting without a pump is enough. The check keeps its
        // last answer in seen, which is what the failure message prints.
        EXPECT_TRUE(XvfbDisplay::WaitFor([&] { return (seen = X().Run(query)) == expected; }, 5000))
            << seen << " for " << expected;
    }

    // A key press and release reach the window that has the focus.
    Recorder rec;
    HWND h = MakeInputWindow(&rec, 100, 100, 200, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    SetForegroundWindow(h);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == h; }));
    rec.Clear();
    InjectDesktopKey('K', true);
    InjectDesktopKey('K', false);
    std::vector<std::pair<UINT, WPARAM>> keys;
    EXPECT_TRUE(PumpUntil([&] {
        keys.clear();
        for (const auto& seenKey : SeenOf(rec, { WM_KEYDOWN, WM_KEYUP }))
            keys.emplace_back(seenKey.msg, seenKey.wParam);
        return keys.size() >= 2;
    }));
    // The exact list also rules out a repeat or an extra modifier key around the single press and
    // release.
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>> { { WM_KEYDOWN, 'K' }, { WM_KEYUP, 'K' } }));
    DestroyWindow(h);
}

TEST_F(ManagedWindows, AWindowThatNeverActivatesKeepsTheFocusWhereItWasWhenClicked)
{
    Recorder rec;
    HWND a = MakeInputWindow(&rec, 100, 100, 200, 100);
    HWND b = MakeInputWindow(&rec, 400, 100, 200, 100);
    // Set after the window was created and shown, so the back-end has to update the hint of an
    // existing X window, not only write it at creation.
    SetWindowLong(b, GWL_EXSTYLE, WS_EX_NOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(a)).viewable && Xwininfo(X(), Xid(b)).viewable; }));
    // The input field of WM_HINTS tells a window manager whether to give this window the keyboard
    // focus.
    EXPECT_NE(X().Run("xprop -id " + std::to_string(Xid(b)) + " WM_HINTS").find("input focus: False"), std::string::npos);
    SetForegroundWindow(a);
    // Waits for the focus as the server knows it, since that is what the click below might move.
    // GetFocus alone would tell only the layer's view.
    ASSERT_TRUE(PumpUntil([&] { return X().Run("xdotool getwindowfocus") == std::to_string(Xid(a)) + "\n"; }));
    rec.Clear();
    X().Run("xdotool mousemove 450 150 click 1");
    ASSERT_TRUE(PumpUntil([&] { return !SeenOf(rec, { WM_LBUTTONUP }).empty(); }));
    EXPECT_EQ(SeenOf(rec, { WM_LBUTTONDOWN }).at(0).hwnd, b);
    // Gives the window manager time to move the focus after the click, so that the two checks
    // below do not pass merely by being early.
    Pump(200);
    EXPECT_EQ(X().Run("xdotool getwindowfocus"), std::to_string(Xid(a)) + "\n");
    EXPECT_EQ(GetFocus(), a);

    // Taking the style away again must turn the hint back on the same window.
    SetWindowLong(b, GWL_EXSTYLE, 0);
    EXPECT_TRUE(PumpUntil([&] {
        return X().Run("xprop -id " + std::to_string(Xid(b)) + " WM_HINTS").find("input focus: True") != std::string::npos;
    }));
    DestroyWindow(a);
    DestroyWindow(b);
}

// --- Without a window manager, with and without a compositor -------------

class BareDisplay : public X11Suite {
protected:
    static void SetUpTestSuite() { StartDisplay(false); }
    static void TearDownTestSuite() { StopDisplay(); }
    void TearDown() override
    {
        // Windows go first, then the compositor. The wait makes sure the back-end has noticed the
        // loss, so the next test of the suite starts on a bare display and not in the middle of
        // the change.
        X11Suite::TearDown();
        X().StopCompositor();
        PumpUntil([] { return !CurrentBackend().IsComposited(); }, 5000);
    }
    bool StartCompositor()
    {
        // Starting the program is not enough: how layered windows are drawn follows what the
        // back-end believes. This therefore answers true once the back-end itself reports a
        // compositor; callers assert on it.
        X().StartCompositor();
        return PumpUntil([] { return CurrentBackend().IsComposited(); }, 10000);
    }
};

// 90 x 30: opaque white, white at alpha 128, clear (30 pixels each), premultiplied.
gfx::SurfacePtr ThreeBands()
{
    auto s = gfx::Surface::Create(90, 30);
    for (int y = 0; y < 30; ++y) {
        // Premultiplied means that the colour is already scaled by its alpha: white at alpha 128
        // is 255 * 128 / 255 = 128, so all four bytes are 0x80.
        for (int x = 0; x < 90; ++x)
            s->SetPixel(x, y, x < 30 ? 0xFFFFFFFFu : x < 60 ? 0x80808080u : 0u);
    }
    return s;
}

// Screen colours read at the middle of each of the three bands, and of the bare root beside the
// window.
struct LayeredProbe {
    uint32_t opaque;
    uint32_t half;
    uint32_t clear;
    uint32_t root;
};

// Puts the three bands on the layered window h and returns what the screen shows once it has come
// to rest. The constant alpha applies on top of the alpha of the pixels; 255 leaves them as they
// are.
LayeredProbe ShowBands(XvfbDisplay& x, HWND h, uint8_t constant, const std::string& png)
{
    auto frame = ThreeBands();
    gfx::HDC dc = gfx::CreateSurfaceDC(frame);
    POINT at { 400, 300 };
    SIZE size { 90, 30 };
    POINT origin {};
    BLENDFUNCTION blend { gfx::AC_SRC_OVER, 0, constant, gfx::AC_SRC_ALPHA };
    // The one call moves the window to 400,300, sizes it to 90 x 30 and sets its picture, so it
    // does not matter where the caller created it. The DC is deleted straight after, before the
    // first screenshot, so the window must keep its own copy of the picture.
    EXPECT_TRUE(UpdateLayeredWindow(h, nullptr, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    gfx::DeleteDC(dc);
    LayeredProbe p {};
    // Settled when two screenshots agree.
    PumpUntil([&] {
        Screenshot a(x);
        Pump(100);
        Screenshot b(x, png);
        // The window starts at 400,300 and each band is 30 wide, so 415, 445 and 475 are the
        // middles of the bands and 315 is the middle row. The point 600,500 lies outside the
        // window.
        p = LayeredProbe { b.At(415, 315), b.At(445, 315), b.At(475, 315), b.At(600, 500) };
        // A black opaque band counts as not drawn yet. White over this root is not black in either
        // mode, even at a constant alpha of 128, so the wait cannot end on an empty window.
        return a.At(415, 315) == p.opaque && a.At(445, 315) == p.half && a.At(475, 315) == p.clear && p.opaque != 0x000000;
    }, 5000);
    return p;
}

TEST_F(BareDisplay, ALayeredFrameBlendsUnderACompositorAndIsCutWithoutOne)
{
    X().Run("xsetroot -solid '#3366CC'");
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    SetWindowExStyle(h, WS_EX_LAYERED);

    // Without a compositor: clear pixels show the root, the rest shows over black.
    LayeredProbe bare = ShowBands(X(), h, 255, "/tmp/corvana-x11-layered-bare.png");
    EXPECT_EQ(bare.root, 0x3366CCu);
    EXPECT_EQ(bare.opaque, 0xFFFFFFu);
    EXPECT_EQ(bare.clear, bare.root) << Hex(bare.clear);
    // Without a compositor the half band is its premultiplied colour over black, so it stays at
    // about 0x808080 and takes nothing from the root.
    EXPECT_TRUE(Near(bare.half, 0x808080, 2)) << Hex(bare.half);

    ASSERT_TRUE(StartCompositor());
    LayeredProbe cm = ShowBands(X(), h, 255, "/tmp/corvana-x11-layered-cm.png");
    EXPECT_EQ(cm.opaque, 0xFFFFFFu) << Hex(cm.opaque);
    // From here on the expected colours come from the root as measured beside the window, not from
    // the fixed 3366CC. They hold whatever the compositor itself draws in the background.
    EXPECT_EQ(cm.clear, cm.root) << Hex(cm.clear) << " root " << Hex(cm.root);
    // White at 128 over the root: about half-way between the two.
    auto blend = [](uint32_t over, uint32_t under, int alpha) {
        // Mixes straight colours per channel. White at 128 over 3366CC: red is (255 * 128 + 51 *
        // 127) / 255 = 153, green 178 and blue 229, so about 0x99B2E5.
        uint32_t out = 0;
        for (int shift : { 0, 8, 16 }) {
            int o = (over >> shift) & 0xFF;
            int u = (under >> shift) & 0xFF;
            out |= static_cast<uint32_t>((o * alpha + u * (255 - alpha)) / 255) << shift;
        }
        return out;
    };
    EXPECT_TRUE(Near(cm.half, blend(0xFFFFFF, cm.root, 128), 4)) << Hex(cm.half) << " root " << Hex(cm.root);

    // A constant alpha of 128 halves the whole window.
    LayeredProbe faded = ShowBands(X(), h, 128, "/tmp/corvana-x11-layered-faded.png");
    EXPECT_TRUE(Near(faded.opaque, blend(0xFFFFFF, cm.root, 128), 4)) << Hex(faded.opaque);
    // Two alphas multiply: 128 of the pixel times 128 of the window over 255 is about 64, a
    // quarter of white.
    EXPECT_TRUE(Near(faded.half, blend(0xFFFFFF, cm.root, 64), 4)) << Hex(faded.half);
    EXPECT_EQ(faded.clear, cm.root);
    DestroyWindow(h);
}

TEST_F(BareDisplay, TextOnAnOpaqueWindowLeavesNoHoleUnderACompositor)
{
    X().Run("xsetroot -solid '#00FF00'");
    ASSERT_TRUE(StartCompositor());
    Painter p;
    p.paint = [](HWND h) {
        auto target = GetWindowSurface(h);
        // The text is drawn on a surface of its own and copied to the window at the end, so the
        // window's mutex is held for the copy and not during the drawing.
        auto surface = gfx::Surface::Create(target->width, target->height);
        gfx::HDC dc = gfx::CreateSurfaceDC(surface);
        gfx::Rect all { 0, 0, surface->Width(), surface->Height() };
        gfx::HBRUSH white = gfx::CreateSolidBrush(gfx::Rgb(255, 255, 255));
        gfx::FillRect(dc, &all, white);
        gfx::DeleteObject(white);
        gfx::SetBkMode(dc, gfx::TRANSPARENT);
        gfx::SetTextColor(dc, gfx::Rgb(0, 0, 0));
        gfx::LogFont lf;
        // A negative height asks for a character height of 40 pixels, not for a line height.
        lf.height = -40;
        lf.faceName = L"微软雅黑";
        gfx::HFONT font = gfx::CreateFontIndirectW(&lf);
        gfx::SelectObject(dc, font);
        gfx::TextOutW(dc, 10, 10, L"MMMM");
        // The DC goes before the font: a font must not be deleted while it is still selected into
        // a DC.
        gfx::DeleteDC(dc);
        gfx::DeleteObject(font);
        std::lock_guard lock(target->mutex);
        // Copies the pixels with their alpha as they are, so whatever alpha the text drawing left
        // reaches the window; that is the case under test.
        for (int y = 0; y < target->height; ++y)
            for (int x = 0; x < target->width; ++x)
                target->pixels[static_cast<size_t>(y) * target->width + x] = surface->Pixel(x, y);
    };
    HWND h = p.Make(WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 80);
    // The text's own pixels have alpha 0; none may show the green root.
    bool settled = PumpUntil([&] {
        Screenshot s(X());
        // This point is 5 pixels inside the window, above and left of the text, which starts at
        // 10,10. It turns white when the first painted frame is on the screen.
        return s.At(105, 105) == 0xFFFFFF;
    });
    ASSERT_TRUE(settled);
    Pump(100);
    Screenshot s(X(), "/tmp/corvana-x11-text.png");
    int dark = 0;
    int green = 0;
    for (int y = 100; y < 180; ++y) {
        for (int x = 100; x < 300; ++x) {
            uint32_t c = s.At(x, y);
            // The comparison adds 0 or 1. Dark means red below 0x80. The green root has no red
            // either and would count here too, so this number speaks for the text only together
            // with the count of green being 0.
            dark += (c & 0xFF0000) < 0x800000;
            green += c == 0x00FF00;
        }
    }
    // Shows that text was drawn at all; without it, an empty white window would pass the check for
    // green.
    EXPECT_GT(dark, 100);
    EXPECT_EQ(green, 0);
    DestroyWindow(h);
}

TEST_F(BareDisplay, AnErrorOnAnotherConnectionFailsNoWindowOfOurs)
{
    // Another connection of this process whose serials run far ahead of the
    // layer's: its error must not count against our next request.
    ::Display* other = XOpenDisplay(X().Name().c_str());
    ASSERT_TRUE(other);
    for (int i = 0; i < 200000; ++i)
        XNoOp(other);
    // Xlib's error handler is one for the whole process, so this BadWindow error arrives where
    // errors of the layer's own connection do. Telling them apart takes more than a comparison of
    // serial numbers.
    XMapWindow(other, 0x1FFFFFFF); // no such window
    // Waits for the server's reply, so the error has been delivered before the window below is
    // created.
    XSync(other, False);
    Painter p;
    HWND h = p.Make(WS_POPUP, 0, 10, 10, 50, 40);
    EXPECT_TRUE(h);
    EXPECT_NE(Xid(h), 0u);
    DestroyWindow(h);
    XCloseDisplay(other);
}

TEST_F(BareDisplay, ARegionCutsTheCorners)
{
    X().Run("xsetroot -solid '#00FF00'");
    Painter p;
    p.colour = 0xFFFF0000;
    HWND h = p.Make(WS_POPUP | WS_VISIBLE, 0, 300, 200, 100, 60);
    // 4 pixels off each corner.
    std::vector<RECT> region { { 4, 0, 96, 4 }, { 0, 4, 100, 56 }, { 4, 56, 96, 60 } };
    SetWindowRgn(h, &region, true);
    EXPECT_TRUE(PumpUntil([&] {
        Screenshot s(X());
        // Taken from the corner at 300,200, the first two points are 1,1 and 98,58, both in a cut
        // corner. The next two, 5,1 and 1,5, lie just beside the upper left cut, and the last is
        // in the middle.
        return s.At(301, 201) == 0x00FF00 && s.At(398, 258) == 0x00FF00 && s.At(305, 201) == 0xFF0000
            && s.At(301, 205) == 0xFF0000 && s.At(350, 230) == 0xFF0000;
    })) << Hex(Screenshot(X(), "/tmp/corvana-x11-region.png").At(301, 201));
    // A null region makes the window a full rectangle again, so the corner that was green turns
    // red.
    SetWindowRgn(h, nullptr, true);
    EXPECT_TRUE(PumpUntil([&] { return Screenshot(X()).At(301, 201) == 0xFF0000; }));
    DestroyWindow(h);
}

TEST_F(BareDisplay, WithoutAWindowManagerTheLayerPlacesMaximizedWindows)
{
    Painter p;
    HWND h = p.Make(WS_POPUP | WS_VISIBLE, 0, 10, 20, 100, 50);
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    RECT work = GetMonitors().at(0).workArea;
    // There is nobody else here to carry out a maximize request, so the layer must size the X
    // window itself and remember the old rectangle for the restore: 10,20 with 100 x 50 ends at
    // 110,70.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(work); })) << Xwininfo(X(), Xid(h));
    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 10, 20, 110, 70 }); }));
    DestroyWindow(h);
}

TEST_F(BareDisplay, WithoutAWindowManagerCaptionAndGripDragsMoveAndSizeTheWindow)
{
    Recorder rec;
    int answer = HTCAPTION;
    rec.answer = [&](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCHITTEST)
            return answer;
        return DefWindowProc(hw, m, w, l);
    };
    HWND h = MakeInputWindow(&rec, 100, 100, 300, 200);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 100, 100, 400, 300 }); }));
    // As in the test with a window manager, the press and release come from another thread while
    // this one runs the loop; here the layer has to do the moving and sizing on its own.
    auto drag = [&](int x0, int y0, int x1, int y1) {
        rec.Clear();
        std::thread player([&, x0, y0, x1, y1] {
            X().Run("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1 sleep 0.2 mousemove "
                    + std::to_string(x1) + " " + std::to_string(y1) + " sleep 0.2 mouseup 1");
        });
        PumpUntil([&] { return !SeenOf(rec, { WM_EXITSIZEMOVE }).empty(); }, 10000);
        player.join();
    };
    drag(150, 120, 230, 160);
    // Dragged by 80,40, the window goes from 100,100 to 180,140 and keeps its 300 x 200.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 180, 140, 480, 340 }); }))
        << Xwininfo(X(), Xid(h));
    answer = HTBOTTOMRIGHT;
    drag(470, 330, 520, 380);
    // The grip moves by 50,50, which makes 350 x 250 from the same corner and ends at 530,390.
    EXPECT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)) == Expected(RECT { 180, 140, 530, 390 }); }))
        << Xwininfo(X(), Xid(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT { 180, 140, 530, 390 }));
    DestroyWindow(h);
}

TEST_F(BareDisplay, MonitorsAndDpiComeFromTheDisplayAndFollowItsChanges)
{
    Recorder rec;
    // Placed at x 700 so that it lies on the right one of the two monitors set up next.
    HWND h = MakeWindow(&rec, 0, WS_POPUP | WS_VISIBLE, 700, 100, 200, 100);
    // Splits the one screen into two monitors, each given as pixels/millimetres. 640 pixels on 170
    // mm are 640 / 170 * 25.4 = 95.6 dots to the inch, in line with the 96 expected below. The
    // first takes over the output named screen; the second has none.
    X().Run("xrandr --setmonitor left 640/170x800/212+0+0 screen");
    X().Run("xrandr --setmonitor right 640/170x800/212+640+0 none");
    // One string for the whole list, so a single comparison covers count, order, place, size and
    // dpi, and a failure prints everything at once.
    auto monitors = [] {
        std::string out;
        for (const MonitorDesc& m : GetMonitors())
            out += std::to_string(m.rect.left) + "," + std::to_string(m.rect.top) + "," + std::to_string(m.rect.Width()) + "x"
                + std::to_string(m.rect.Height()) + "@" + std::to_string(m.dpi) + " ";
        return out;
    };
    EXPECT_TRUE(PumpUntil([&] { return monitors() == "0,0,640x800@96 640,0,640x800@96 "; })) << monitors();
    RECT suggested {};
    rec.answer = [&](HWND hw, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_DPICHANGED)
            suggested = *reinterpret_cast<const RECT*>(l);
        // lParam points to a rectangle belonging to the sender, so its contents are copied while
        // the message is being handled.
        return DefWindowProc(hw, msg, w, l);
    };
    X().Run("sh -c \"echo 'Xft.dpi: 144' | xrdb -merge\"");
    EXPECT_TRUE(PumpUntil([&] { return monitors() == "0,0,640x800@144 640,0,640x800@144 "; })) << monitors();
    bool got = PumpUntil([&] {
        for (const uitest::Seen& s : rec.All()) {
            // The new dpi stands in both halves of wParam, one for each axis.
            if (s.msg == WM_DPICHANGED && s.wParam == MakeLong(144, 144))
                return true;
        }
        return false;
    });
    EXPECT_TRUE(got);
    // From 96 to 144 is a factor of 1.5: the size 200 x 100 becomes 300 x 150, while the upper
    // left corner stays at 700,100.
    EXPECT_EQ(suggested, (RECT { 700, 100, 1000, 250 }));
    rec.answer = nullptr;
    DestroyWindow(h);
    // The display lives on for the other tests of the suite, which expect one undivided monitor
    // and the default dpi.
    X().Run("xrandr --delmonitor right");
    X().Run("xrandr --delmonitor left");
    X().Run("xrdb -remove");
}

} // namespace

// --- The clipboard against xclip and scripted owners ------------------------

namespace {

// Written out here so that the expected bytes do not come from the converter under test. U+4E2D
// gives E4 B8 AD: 4 from the top bits, then 0x38 and 0x2D from two groups of six. The input is not
// checked, so it must hold valid code points.
std::string Utf8Of(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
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

// The bytes of CF_UNICODETEXT as the clipboard holds them: UTF-16, low byte first, with a
// terminating zero unit. U+1F600 becomes 3D D8 00 DE. Since the zero is part of the block,
// comparing blocks also checks the length.
ClipboardBlock Utf16Block(const std::u32string& s)
{
    ClipboardBlock out;
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (char32_t c : s) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    unit(0);
    return out;
}

// Copies the bytes into a new global block. The caller passes it on, to the clipboard or to a
// storage medium, and does not free it itself.
HGLOBAL Global(const ClipboardBlock& bytes)
{
    HGLOBAL h = sys::GlobalAlloc(sys::GMEM_MOVEABLE, bytes.size());
    std::memcpy(sys::GlobalLock(h), bytes.data(), bytes.size());
    sys::GlobalUnlock(h);
    return h;
}

// Open, empty, set, close must come in this order; emptying makes us the owner before data is set.
// A failed assert leaves this helper but not the calling test, which then goes on to its own
// checks.
void SetClipboardText(const std::u32string& s)
{
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, Global(Utf16Block(s)));
    CloseClipboard();
}

// Our read of the text; nullopt with the reason.
std::optional<ClipboardBlock> ReadClipboardText(std::string* error)
{
    if (!OpenClipboard(0)) {
        *error = "not opened";
        return std::nullopt;
    }
    // The block belongs to the clipboard, so it is copied before the close and not freed here.
    HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    std::optional<ClipboardBlock> out;
    if (block) {
        out = ClipboardBlock(sys::GlobalSize(block));
        std::memcpy(out->data(), sys::GlobalLock(block), out->size());
        sys::GlobalUnlock(block);
    } else {
        *error = ClipboardError();
    }
    CloseClipboard();
    return out;
}

// The process id keeps two runs on one machine from using the same file.
std::string LargeFile() { return "/tmp/corvana-clip-large-" + std::to_string(getpid()) + ".txt"; }

// Repeats whole lines until there is 1 MiB of UTF-8. The line is 32 bytes long, so that is exactly
// 32768 lines, with characters of one, three and four bytes for a transfer in pieces to cut
// through.
std::u32string LargeText()
{
    const std::u32string line = U"中文 clipboard text 😀 line\n";
    std::u32string s;
    for (size_t bytes = 0; bytes < (1u << 20); bytes += Utf8Of(line).size())
        s += line;
    return s;
}

} // namespace

class DisplayClipboard : public X11Suite {
protected:
    static void SetUpTestSuite() { StartDisplay(false); }
    static void TearDownTestSuite() { StopDisplay(); }
    // Prints the owner of the clipboard selection as the script sees it; "0" means there is none.
    std::string Owner() { return X().Run(ClientScript() + " owner"); }
    // Starts an outside command in the background and waits until it owns the clipboard.
    void TakenBy(const std::string& command)
    {
        // The former owner is remembered because the selection usually has one already, left by an
        // earlier step. Waiting for just any owner would return before the new program has taken
        // over.
        std::string before = Owner();
        // The program must keep running to answer requests, so it goes to the background with its
        // output thrown away. The command stands inside single quotes here and may not contain any
        // itself.
        X().Run("sh -c '" + command + " >/dev/null 2>&1 &'");
        ASSERT_TRUE(XvfbDisplay::WaitFor([&] { std::string now = Owner(); return now != before && now != "0\n"; }, 5000));
    }
};

TEST_F(DisplayClipboard, OurTextIsReadByXclipAndLargeTextGoesInIncrSteps)
{
    std::u32string text = U"中文 and Latin é, beyond the plane 😀";
    SetClipboardText(text);
    // Run blocks this thread until xclip is done, so the request is answered without this thread
    // handling messages.
    EXPECT_EQ(X().Run("xclip -o -selection clipboard"), Utf8Of(text));
    std::string targets = X().Run("xclip -o -selection clipboard -t TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_NE(targets.find("text/plain;charset=utf-8"), std::string::npos) << targets;

    std::u32string large = LargeText();
    SetClipboardText(large);
    // INCR is the type by which X clients announce a transfer in pieces, used where the data is
    // too large for one property.
    EXPECT_EQ(X().Run(ClientScript() + " first-type UTF8_STRING"), "INCR\n");
    std::string read = X().Run("xclip -o -selection clipboard");
    EXPECT_EQ(read.size(), Utf8Of(large).size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 1 MiB; the size
    // check above tells the likely cause.
    EXPECT_TRUE(read == Utf8Of(large));

    // A named format travels under the atom of its name, as it is.
    uint32_t html = RegisterClipboardFormat(L"HTML Format");
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(html, Global(ClipboardBlock { '<', 'b', '>', 'x' }));
    CloseClipboard();
    EXPECT_EQ(X().Run("xclip -o -selection clipboard -t 'HTML Format'"), "<b>x");
}

TEST_F(DisplayClipboard, TextOfXclipIsReadWithInvalidUtf8ReplacedAndLargeTextQuickly)
{
    // The doubled backslashes leave octal escapes for the shell's printf, so the command line
    // stays ASCII: \303\251 is é, \344\270\255 is 中 and the last four bytes are 😀.
    TakenBy("printf \"caf\\303\\251 \\344\\270\\255\\360\\237\\230\\200\" | xclip -i -selection clipboard");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    std::string error;
    auto text = ReadClipboardText(&error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text, Utf16Block(U"café 中😀"));

    // Overlong, stray continuation, cut short: each bad byte one U+FFFD.
    TakenBy("printf \"a\\377b\\300\\257c\\342\\202\" | xclip -i -selection clipboard");
    text = ReadClipboardText(&error);
    ASSERT_TRUE(text) << error;
    // The bytes \377, \300, \257 and the two of the cut-off \342\202 give five replacement
    // characters, while a, b and c between them survive.
    EXPECT_EQ(*text, Utf16Block(U"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD"));

    std::u32string large = LargeText();
    {
        FILE* f = std::fopen(LargeFile().c_str(), "wb");
        ASSERT_TRUE(f);
        std::string bytes = Utf8Of(large);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // xclip answers this much in INCR steps (its first answer is of type INCR).
    TakenBy("xclip -i -selection clipboard " + LargeFile());
    // The time is printed below and not asserted, so a slow machine does not fail the test.
    auto started = std::chrono::steady_clock::now();
    text = ReadClipboardText(&error);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Removed before the asserts, which would otherwise leave the file behind when they end the
    // test.
    std::remove(LargeFile().c_str());
    ASSERT_TRUE(text) << error;
    EXPECT_TRUE(*text == Utf16Block(large));
    std::printf("1 MiB of another program's text read in %lld ms\n", static_cast<long long>(ms));
}

TEST_F(DisplayClipboard, ASilentOwnerFailsTheReadAfterASecondAndAStalledIncrIsRefused)
{
    // Two ways for an owner to let the reader down, each with a part of the error text it must
    // lead to: no answer at all, and a transfer in pieces that starts and then stops.
    struct Row {
        const char* command;
        const char* reason;
    };
    for (const Row& row : { Row { "mute-owner 4", "did not answer" }, Row { "stall-incr 4", "stopped sending" } }) {
        SCOPED_TRACE(row.command);
        TakenBy(ClientScript() + " " + row.command);
        auto started = std::chrono::steady_clock::now();
        std::string error;
        auto text = ReadClipboardText(&error);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        EXPECT_FALSE(text);
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        // The lower bound shows that the read really waited before giving up; the upper one shows
        // that it does not hang for as long as the owner pleases.
        EXPECT_GE(ms, 900);
        EXPECT_LE(ms, 3000);
    }
}

namespace {

std::string TempPath(const char* name) { return "/tmp/corvana-clip-" + std::to_string(getpid()) + "-" + name; }

// The same read as ReadClipboardText for whatever format is asked for: nullopt with a reason when
// the clipboard does not open or brings no data, otherwise a copy that outlives the close.
std::optional<ClipboardBlock> ReadClipboard(uint32_t format, std::string* error)
{
    if (!OpenClipboard(0)) {
        *error = "not opened";
        return std::nullopt;
    }
    std::optional<ClipboardBlock> out;
    if (HGLOBAL block = GetClipboardData(format)) {
        out = ClipboardBlock(sys::GlobalSize(block));
        std::memcpy(out->data(), sys::GlobalLock(block), out->size());
        sys::GlobalUnlock(block);
    } else {
        *error = ClipboardError();
    }
    CloseClipboard();
    return out;
}

// Reads four bytes in the machine's own order, which has to be little-endian as the formats are.
// The copy allows for an unaligned place. The caller makes sure that at + 4 lies within the block,
// here by asserting the size first.
uint32_t Le32(const ClipboardBlock& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST_F(DisplayClipboard, HtmlImagesAndFileListsGoOutAndComeInUnderTheTypesOtherProgramsUse)
{
    // Ours: the fragment without its header, and a 2 x 1 image as PNG.
    const std::string fragment = "<b>fett</b> 中";
    const std::string page = "<html><body>\r\n<!--StartFragment-->" + fragment + "<!--EndFragment-->\r\n</body>\r\n</html>";
    char header[200];
    // A first pass with zeros measures the header. Every number takes ten digits whatever its
    // value, so the second pass with the real offsets comes out at the same length and the offsets
    // stay true.
    int headerSize = std::snprintf(header, sizeof header,
        "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n", 0, 0, 0, 0);
    int startFragment = headerSize + int(page.find(fragment));
    // Offsets count bytes from the start of the header, not of the page, and not characters: the 中
    // in the fragment counts as three.
    std::snprintf(header, sizeof header, "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n",
                  headerSize, headerSize + int(page.size()), startFragment, startFragment + int(fragment.size()));
    std::string cfHtml = std::string(header) + page;
    // A 40-byte bitmap header followed by two pixels of four bytes.
    ClipboardBlock dib(40 + 8, 0);
    // The fourth number packs two 16-bit fields: 0x200001 is 1 in the low half and 0x20, that is
    // 32, in the high half.
    uint32_t head[4] = { 40, 2, 1, 0x200001 }; // size, width, height, planes 1 and 32 bits
    std::memcpy(dib.data(), head, sizeof head);
    const uint8_t pixels[8] = { 0, 0, 255, 255, 255, 0, 0, 255 }; // red, blue
    std::memcpy(dib.data() + 40, pixels, 8);
    uint32_t html = RegisterClipboardFormat(L"HTML Format");
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(html, Global(ClipboardBlock(cfHtml.begin(), cfHtml.end())));
    SetClipboardData(CF_DIB, Global(dib));
    CloseClipboard();
    std::string targets = X().Run("xclip -o -selection clipboard -t TARGETS");
    EXPECT_NE(targets.find("text/html"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    // Other programs expect plain HTML, so the offset header and the page around the fragment must
    // not go out.
    EXPECT_EQ(X().Run("xclip -o -selection clipboard -t text/html"), fragment);
    std::string png = TempPath("out.png");
    X().Run("xclip -o -selection clipboard -t image/png > " + png);
    // Checks the eight signature bytes, then reads width and height, which a PNG stores big-endian
    // at bytes 16 to 24.
    EXPECT_EQ(X().Run("python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
                      "print(b[:8]==b'\\x89PNG\\r\\n\\x1a\\n', *struct.unpack('>II', b[16:24]))\" " + png),
              "True 2 1\n");
    std::remove(png.c_str());

    // Theirs: a PNG written by Python's zlib, set by xclip, arrives as a DIB of its pixels.
    std::string in = TempPath("in.png");
    // Writes a 3 x 1 picture by hand, 8 bits a channel with alpha. The row is a filter byte of 0
    // followed by red, green at alpha 128 and blue in RGBA order.
    X().Run("python3 -c \"import struct,zlib,sys\n"
            "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
            "raw=b'\\0'+bytes([255,0,0,255, 0,255,0,128, 0,0,255,255])\n"
            "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',3,1,8,6,0,0,0))"
            "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))\" " + in);
    TakenBy("xclip -i -selection clipboard -t image/png " + in);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    std::string error;
    auto got = ReadClipboard(CF_DIB, &error);
    std::remove(in.c_str());
    ASSERT_TRUE(got) << error;
    ASSERT_EQ(got->size(), 40u + 12u);
    EXPECT_EQ(Le32(*got, 0), 40u);
    EXPECT_EQ(Le32(*got, 4), 3u);
    EXPECT_EQ(Le32(*got, 8), 1u);
    // Byte 14 is the low byte of the bit count: four bytes a pixel, which fits the 12 bytes that
    // follow the header.
    EXPECT_EQ((*got)[14], 32);
    const uint8_t want[12] = { 0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 255 }; // BGRA, straight alpha
    // One step of difference is allowed for rounding in the half-transparent pixel; its green must
    // still be about 255 and not the 128 it would have if multiplied by alpha.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(int((*got)[40 + i]), int(want[i]), 1) << "byte " << i;

    // Their HTML gets our header; their file list becomes a CF_HDROP.
    TakenBy("printf \"<i>x</i>\" | xclip -i -selection clipboard -t text/html");
    got = ReadClipboard(html, &error);
    ASSERT_TRUE(got) << error;
    std::string ours(got->begin(), got->end());
    // rfind at position 0 tests whether the string begins with this text and does not search
    // further.
    EXPECT_EQ(ours.rfind("Version:0.9\r\n", 0), 0u) << ours;
    EXPECT_NE(ours.find("<!--StartFragment--><i>x</i><!--EndFragment-->"), std::string::npos) << ours;

    // The doubled percent signs are for printf, which turns %%20 into the %20 of the address. The
    // http line in the middle names no file and must not turn up in the list.
    TakenBy("printf \"file:///tmp/a%%20b.txt\\r\\nhttp://example.com/\\r\\nfile:///tmp/%%E4%%B8%%AD\\r\\n\" | "
            "xclip -i -selection clipboard -t text/uri-list");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    got = ReadClipboard(CF_HDROP, &error);
    ASSERT_TRUE(got) << error;
    ASSERT_GE(got->size(), 20u);
    // A file list starts with a 20-byte header: the first field is the offset of the names, and
    // the field at 16 says that they are wide characters.
    EXPECT_EQ(Le32(*got, 0), 20u);
    EXPECT_EQ(Le32(*got, 16), 1u);
    std::u16string names;
    for (size_t i = 20; i + 1 < got->size(); i += 2)
        names += char16_t((*got)[i] | ((*got)[i + 1] << 8));
    // The length is given because the text contains zeros: 12 units and a zero, 6 units and a
    // zero, and one more zero to end the list make 21.
    EXPECT_EQ(names, std::u16string(u"/tmp/a b.txt\0/tmp/中\0\0", 21));
}

// --- Keys through an input method -----------------------------------------

// Xlib's own input method (XMODIFIERS "@im=none"): dead keys compose.
class InputMethodWindows : public X11Suite {
protected:
    static void SetUpTestSuite()
    {
        // The variable has to be set while the back-end is created, inside StartDisplay. It is
        // taken away right after, so it does not reach the programs and suites that run later.
        setenv("XMODIFIERS", "@im=none", 1);
        StartDisplay(false);
        unsetenv("XMODIFIERS");
    }
    static void TearDownTestSuite() { StopDisplay(); }
};

TEST_F(InputMethodWindows, ADeadKeyOpensACompositionWhoseResultIsTypedAndPlainKeysStillType)
{
    Recorder rec;
    HWND h = MakeInputWindow(&rec, 100, 100, 200, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    SetForegroundWindow(h);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == h; }));
    std::vector<std::string> spares = X().SpareKeycodes();
    // One key for the dead accent and one for the CJK symbol.
    ASSERT_GE(spares.size(), 2u);
    const std::string spare = spares[0];
    X().Run("xmodmap -e 'keycode " + spare + " = dead_acute' -e 'keycode " + spares[1] + " = U5F20'");
    // The window says where its composition goes.
    HIMC himc = ImmGetContext(h);
    // Client coordinates of the point where the composition should appear. The call must be
    // accepted before any composition is open.
    COMPOSITIONFORM form { CFS_POINT, POINT { 20, 30 }, RECT {} };
    EXPECT_TRUE(ImmSetCompositionWindow(himc, &form));
    rec.Clear();
    X().Run("xdotool key dead_acute e");
    // A CJK symbol of the map comes through the method's lookup as it is.
    X().Run("xdotool type 'x张@'");
    std::vector<WPARAM> chars;
    EXPECT_TRUE(PumpTranslatedUntil([&] {
        // Collected afresh in each round, as SeenOf reads from the beginning.
        chars.clear();
        for (const auto& s : SeenOf(rec, { WM_CHAR }))
            chars.push_back(s.wParam);
        return chars.size() >= 4;
    })) << chars.size();
    X().Run("xmodmap -e 'keycode " + spare + " =' -e 'keycode " + spares[1] + " ='");
    // The dead key and the e together give one character, 0xE9. With x, 0x5F20 and @ that makes
    // four, so neither the accent nor the e may also arrive alone.
    EXPECT_EQ(chars, (std::vector<WPARAM> { 0xE9, 'x', 0x5F20, '@' }));
    std::vector<UINT> ime;
    for (const auto& s : SeenOf(rec, { WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION }))
        ime.push_back(s.msg);
    // Exactly one composition, opened by the dead key. The three plain characters typed after it
    // must not open another.
    EXPECT_EQ(ime, (std::vector<UINT> { WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION }));
    DestroyWindow(h);
}

// --- Drag and drop with other programs --------------------------------------

namespace {

std::string PeerScript() { return std::string("/usr/bin/python3 ") + CORVANA_TEST_DIR + "/x11/xdnd_peer.py"; }

// A file that does not exist reads as empty. That suits Peer, whose output is polled from the
// moment its program is started.
std::string ReadFile(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// Returns nothing because ASSERT_TRUE needs a void function; after a failed open the calling test
// goes on.
void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Two lower-case digits a byte, the form the peer prints: 中 becomes e4b8ad. The loop variable is
// unsigned so that a byte above 0x7F does not widen to eight digits and get cut off by the small
// buffer.
std::string HexOf(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The peer in the background, its output in a file.
class Peer {
public:
    // The running number gives each peer of this process its own file, and a leftover of that name
    // is removed first, so that Said cannot find the words of an earlier run. The arguments end up
    // inside single quotes and may not contain any.
    Peer(XvfbDisplay& x, const std::string& args) : m_out(TempPath(("peer-" + std::to_string(++s_count) + ".txt").c_str()))
    {
        std::remove(m_out.c_str());
        x.Run("sh -c '" + PeerScript() + " " + args + " > " + m_out + " 2>&1 &'");
    }
    // Removes the file; the program itself is not stopped here and ends by its own script.
    ~Peer() { std::remove(m_out.c_str()); }
    std::string Output() const { return ReadFile(m_out); }
    // Reads the whole file again on each call, so it can be polled in a wait. It stays true once
    // the text has appeared, as the program only adds to its output.
    bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }

private:
    std::string m_out;
    static inline int s_count = 0;
};

// The same two passes as in the clipboard test, as a function. With this header of 105 bytes and
// 34 bytes of page before the fragment, a fragment of 8 bytes such as "<i>x</i>" lies at 139 to
// 147.
std::string CfHtmlOf(const std::string& fragment)
{
    const std::string page = "<html><body>\r\n<!--StartFragment-->" + fragment + "<!--EndFragment-->\r\n</body>\r\n</html>";
    const char* form = "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n";
    char header[200];
    int size = std::snprintf(header, sizeof header, form, 0, 0, 0, 0);
    int start = size + int(page.find(fragment));
    std::snprintf(header, sizeof header, form, size, size + int(page.size()), start, start + int(fragment.size()));
    return std::string(header) + page;
}

// Our data object of a few fixed formats.
class FixedData final : public sys::IDataObject {
public:
    explicit FixedData(std::vector<std::pair<uint32_t, ClipboardBlock>> items) : m_items(std::move(items)) {}
    sys::HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    // Counts without ever deleting: the object lives on the test's stack, and the test checks that
    // the count is back at 0 after the drag.
    sys::ULONG AddRef() override { return ++m_refs; }
    sys::ULONG Release() override { return --m_refs; }
    // Looks the format up and hands out a new block at each call, which the receiver frees, so the
    // same format can be asked for repeatedly. The medium and aspect in the request are not looked
    // at.
    sys::HRESULT GetData(sys::FORMATETC* f, sys::STGMEDIUM* m) override
    {
        for (auto& [format, bytes] : m_items) {
            if (format == f->cfFormat) {
                *m = sys::STGMEDIUM {};
                m->tymed = sys::TYMED_HGLOBAL;
                m->hGlobal = Global(bytes);
                return sys::S_OK;
            }
        }
        return sys::DV_E_FORMATETC;
    }
    sys::HRESULT GetDataHere(sys::FORMATETC*, sys::STGMEDIUM*) override { return sys::E_NOTIMPL; }
    // With this and the enumeration answering E_NOTIMPL, GetData is the one way to find out which
    // formats the object has.
    sys::HRESULT QueryGetData(sys::FORMATETC*) override { return sys::E_NOTIMPL; }
    sys::HRESULT GetCanonicalFormatEtc(sys::FORMATETC*, sys::FORMATETC*) override { return sys::E_NOTIMPL; }
    sys::HRESULT SetData(sys::FORMATETC*, sys::STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    sys::HRESULT EnumFormatEtc(sys::DWORD, sys::IEnumFORMATETC**) override { return sys::E_NOTIMPL; }
    sys::HRESULT DAdvise(sys::FORMATETC*, sys::DWORD, sys::IAdviseSink*, sys::DWORD*) override { return sys::E_NOTIMPL; }
    sys::HRESULT DUnadvise(sys::DWORD) override { return sys::E_NOTIMPL; }
    sys::HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::E_NOTIMPL; }
    sys::ULONG m_refs { 0 };

private:
    std::vector<std::pair<uint32_t, ClipboardBlock>> m_items;
};

// Drops when released over a target that took the last move.
class DropSource final : public sys::IDropSource {
public:
    // The effects reported during the drag, in order. The last one decides between drop and cancel
    // when the button is released.
    std::vector<sys::DWORD> feedback;
    sys::HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    // A fixed count: the object lives on the test's stack and is not managed through it.
    sys::ULONG AddRef() override { return 1; }
    sys::ULONG Release() override { return 1; }
    // Escape comes first and cancels even while the button is held. With the button down the drag
    // goes on. On release the last feedback decides: DROPEFFECT_COPY drops, while 0 or no feedback
    // at all cancels.
    sys::HRESULT QueryContinueDrag(sys::BOOL escape, sys::DWORD keys) override
    {
        if (escape)
            return sys::DRAGDROP_S_CANCEL;
        if (keys & sys::MK_LBUTTON)
            return sys::S_OK;
        return !feedback.empty() && feedback.back() ? sys::DRAGDROP_S_DROP : sys::DRAGDROP_S_CANCEL;
    }
    sys::HRESULT GiveFeedback(sys::DWORD effect) override
    {
        feedback.push_back(effect);
        return sys::DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// Records the calls and, on the drop, what each format brings.
class RecordingTarget final : public sys::IDropTarget {
public:
    // One line for each call with its point, so a test can compare the whole course of a drag at
    // once.
    std::vector<std::string> calls;
    // Holds just the formats whose data arrived; one that could not be read has no entry. Entries
    // stay until the test clears them.
    std::map<uint32_t, ClipboardBlock> dropped;
    POINT cursorAtDrop {};
    long long dropMs { 0 }; // how long reading the data took
    sys::HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    sys::ULONG AddRef() override { return ++refs; }
    sys::ULONG Release() override { return --refs; }
    sys::HRESULT DragEnter(sys::IDataObject* data, sys::DWORD, sys::POINTL p, sys::DWORD* effect) override
    {
        sys::FORMATETC f { CF_UNICODETEXT, nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
        // Asks here, before any drop, whether text is on offer; " text" in the record shows that
        // the answer is known on entering.
        calls.push_back("enter " + Point(p) + (data->QueryGetData(&f) == sys::S_OK ? " text" : ""));
        *effect &= sys::DROPEFFECT_COPY;
        return sys::S_OK;
    }
    sys::HRESULT DragOver(sys::DWORD, sys::POINTL p, sys::DWORD* effect) override
    {
        calls.push_back("over " + Point(p));
        *effect &= sys::DROPEFFECT_COPY;
        return sys::S_OK;
    }
    sys::HRESULT DragLeave() override
    {
        calls.push_back("leave");
        return sys::S_OK;
    }
    sys::HRESULT Drop(sys::IDataObject* data, sys::DWORD, sys::POINTL p, sys::DWORD* effect) override
    {
        calls.push_back("drop " + Point(p));
        // Read inside the call, since the pointer position must already be that of the drop when
        // the target runs.
        GetCursorPos(&cursorAtDrop);
        auto started = std::chrono::steady_clock::now();
        // Asks for three formats one after another. The time around the loop tells whether an
        // unresponsive source costs one wait or one for each format.
        for (uint32_t format : { uint32_t(CF_UNICODETEXT), RegisterClipboardFormat(L"HTML Format"), uint32_t(CF_HDROP) }) {
            sys::FORMATETC f { sys::CLIPFORMAT(format), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
            sys::STGMEDIUM m;
            if (data->GetData(&f, &m) == sys::S_OK) {
                ClipboardBlock bytes(sys::GlobalSize(m.hGlobal));
                std::memcpy(bytes.data(), sys::GlobalLock(m.hGlobal), bytes.size());
                sys::GlobalUnlock(m.hGlobal);
                // The medium belongs to the receiver after GetData, so it is released here, once
                // its bytes have been copied.
                sys::ReleaseStgMedium(&m);
                dropped[format] = bytes;
            }
        }
        dropMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        *effect &= sys::DROPEFFECT_COPY;
        return sys::S_OK;
    }
    sys::ULONG refs { 0 };

private:
    static std::string Point(sys::POINTL p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
};

} // namespace

class OutsideDrags : public X11Suite {
protected:
    static void SetUpTestSuite() { StartDisplay(false); }
    static void TearDownTestSuite() { StopDisplay(); }
};

TEST_F(OutsideDrags, OurDragReachesAnotherProgramsWindowWithTextHtmlAndFiles)
{
    Recorder rec;
    HWND h = MakeInputWindow(&rec, 40, 100, 100, 100);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    const std::string text = "Grüße 中";
    const std::string fragment = "<b>fett</b> 中";
    uint32_t html = RegisterClipboardFormat(L"HTML Format");
    ClipboardBlock drop = formats::DropOfPaths({ U"/tmp/a b.txt" });
    // What the peer is told to answer, and what DoDragDrop must then return and report as the
    // effect.
    struct Row {
        const char* answer;
        sys::HRESULT result;
        sys::DWORD effect;
    } rows[] = {
        { "copy", sys::DRAGDROP_S_DROP, sys::DROPEFFECT_COPY },
        { "move", sys::DRAGDROP_S_DROP, sys::DROPEFFECT_MOVE },
        { "refuse", sys::DRAGDROP_S_CANCEL, sys::DROPEFFECT_NONE },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        Peer peer(X(), std::string("target 300 100 200 150 20 ") + row.answer);
        // The peer's window must be up before the pointer moves over it; otherwise the drag would
        // find nothing at that place.
        ASSERT_TRUE(XvfbDisplay::WaitFor([&] { return peer.Said("ready"); }, 10000)) << peer.Output();
        FixedData data({ { CF_UNICODETEXT, Utf16Block(U"Grüße 中") },
                         { html, [&] { std::string s = CfHtmlOf(fragment); return ClipboardBlock(s.begin(), s.end()); }() },
                         { CF_HDROP, drop } });
        DropSource source;
        // The press in our window, then moves over the other program's and the release.
        SetCursorPos(80, 130);
        // The whole gesture is put in before DoDragDrop is called, because that call does not
        // return until the drag is over; it works through these events itself. The capture keeps
        // the moves outside our window coming to it.
        SendMouseButton(MouseButton::Left, true);
        SetCapture(h);
        SendMouseMove(350, 150);
        SendMouseMove(360, 160);
        SendMouseButton(MouseButton::Left, false);
        // A value no row expects, so the refused drag must really write DROPEFFECT_NONE.
        sys::DWORD effect = 0xFF;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(DoDragDrop(&data, &source, sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE, &effect), row.result);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(effect, row.effect) << "the drag took " << took.count() << " ms; the peer said:\n" << peer.Output();
        const char* last = row.result == sys::DRAGDROP_S_DROP ? "finished" : "leave";
        // The peer writes its last line on its own time, possibly after our call has returned.
        ASSERT_TRUE(XvfbDisplay::WaitFor([&] { return peer.Said(last); }, 10000)) << peer.Output();
        std::string said = peer.Output();
        EXPECT_NE(said.find("enter version 5 types text/html text/uri-list text/plain;charset=utf-8 UTF8_STRING HTML Format"),
                  std::string::npos)
            << said;
        // The peer's window starts at 300,100, so our root points 350,150 and 360,160 are 50,50
        // and 60,60 inside it.
        EXPECT_NE(said.find("position 50 50 XdndActionCopy\nposition 60 60 XdndActionCopy"), std::string::npos) << said;
        if (row.result == sys::DRAGDROP_S_DROP) {
            EXPECT_NE(said.find("data text/plain;charset=utf-8 " + HexOf(text) + "\n"), std::string::npos) << said;
            EXPECT_NE(said.find("data UTF8_STRING " + HexOf(text) + "\n"), std::string::npos) << said;
            EXPECT_NE(said.find("data text/html " + HexOf(fragment) + "\n"), std::string::npos) << said;
            EXPECT_NE(said.find("data text/uri-list " + HexOf("file:///tmp/a%20b.txt\r\n") + "\n"), std::string::npos) << said;
            EXPECT_EQ(said.find("leave"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("leave"), std::string::npos) << said;
            // After a refusal the source must leave without a drop.
            EXPECT_EQ(said.find("drop"), std::string::npos) << said;
        }
        ASSERT_FALSE(source.feedback.empty());
        EXPECT_EQ(source.feedback.back(), row.effect == sys::DROPEFFECT_NONE ? sys::DROPEFFECT_NONE : row.effect);
        EXPECT_EQ(data.m_refs, 0u);
        // Handles what the drag left in the queue before the next row starts.
        Pump(50);
    }
    DestroyWindow(h);
}

TEST_F(OutsideDrags, AnotherProgramsDragReachesTheTargetUnderThePointAndItsDataComesInOurFormats)
{
    Recorder rec;
    HWND taking = MakeInputWindow(&rec, 100, 100, 200, 150);
    HWND refusing = MakeInputWindow(&rec, 400, 100, 100, 100);
    RecordingTarget target;
    // A shared_ptr runs its deleter even for a null pointer, so this cleans up on every way out,
    // also after a failed assert. It is declared after target and therefore runs while target
    // still exists.
    std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        RevokeDragDrop(taking);
        DestroyWindow(taking);
        DestroyWindow(refusing);
    });
    ASSERT_EQ(RegisterDragDrop(taking, &target), sys::S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(taking)).viewable && Xwininfo(X(), Xid(refusing)).viewable; }));
    std::string text = TempPath("drag-text"), page = TempPath("drag-html"), list = TempPath("drag-list");
    WriteFile(text, "Grüße 中");
    WriteFile(page, "<i>x</i>");
    WriteFile(list, "file:///tmp/a%20b.txt\r\nhttp://example.com/x\r\n");
    // Four types: more than the enter message carries, so the list is read from the source.
    std::string offers = " \"text/plain;charset=utf-8=" + text + "\" text/html=" + page + " text/uri-list=" + list
        + " application/x-peer=" + text;

    Peer onto(X(), "source 150 150 10" + offers);
    // The peer also reports trouble with lines containing "no ", which ends the wait early and
    // leaves the reason in the message.
    ASSERT_TRUE(PumpUntil([&] { return onto.Said("finished") || onto.Said("no "); }, 10000)) << onto.Output();
    std::string said = onto.Output();
    EXPECT_NE(said.find("status 1 XdndActionCopy\nstatus 1 XdndActionCopy"), std::string::npos) << said;
    EXPECT_NE(said.find("finished 1 XdndActionCopy"), std::string::npos) << said;
    // The exact list: one enter, one move, one drop, all in root coordinates, and no leave after
    // the drop.
    EXPECT_EQ(target.calls, (std::vector<std::string> { "enter 150,150 text", "over 152,150", "drop 152,150" }));
    EXPECT_EQ(target.cursorAtDrop.x, 152);
    EXPECT_EQ(target.cursorAtDrop.y, 150);
    EXPECT_EQ(target.dropped[CF_UNICODETEXT], Utf16Block(U"Grüße 中"));
    std::string ours(target.dropped[RegisterClipboardFormat(L"HTML Format")].begin(),
                     target.dropped[RegisterClipboardFormat(L"HTML Format")].end());
    EXPECT_EQ(ours.rfind("Version:0.9\r\n", 0), 0u) << ours;
    EXPECT_NE(ours.find("<!--StartFragment--><i>x</i><!--EndFragment-->"), std::string::npos) << ours;
    // Takes the block apart again with the layer's own reader.
    auto paths = formats::PathsOfDrop(target.dropped[CF_HDROP]);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, std::vector<std::u32string> { U"/tmp/a b.txt" }); // the web address is left out

    // A window without a target refuses; the source leaves.
    target.calls.clear();
    // 450,150 lies inside the second window, at 400..500 by 100..200, which has no target
    // registered.
    Peer elsewhere(X(), "source 450 150 10" + offers);
    ASSERT_TRUE(PumpUntil([&] { return elsewhere.Said("left") || elsewhere.Said("no "); }, 10000)) << elsewhere.Output();
    said = elsewhere.Output();
    EXPECT_NE(said.find("status 0 None\nstatus 0 None\nleft"), std::string::npos) << said;
    // The source is not asked for any data when nobody takes the drag.
    EXPECT_EQ(said.find("asked"), std::string::npos) << said;
    EXPECT_TRUE(target.calls.empty());

    // A source that never sends its data: the drop comes without it, after
    // one wait for the first format (of three asked for), and is answered.
    target.dropped.clear();
    Peer mute(X(), "source 150 150 10 mute" + offers);
    ASSERT_TRUE(PumpUntil([&] { return mute.Said("finished") || mute.Said("no "); }, 10000)) << mute.Output();
    said = mute.Output();
    EXPECT_EQ(target.calls.back(), "drop 152,150");
    EXPECT_TRUE(target.dropped.empty());
    // One wait of about a second is expected for the first format. The upper bound leaves no room
    // for a second one, let alone one for each of the three formats.
    EXPECT_GE(target.dropMs, 900);
    EXPECT_LT(target.dropMs, 1900);
    size_t ignored = 0;
    for (size_t at = said.find("ignored"); at != std::string::npos; at = said.find("ignored", at + 1))
        ++ignored;
    EXPECT_EQ(ignored, 1u) << said; // no read after the first one went unanswered
    EXPECT_NE(said.find("finished"), std::string::npos) << said;

    for (const std::string& f : { text, page, list })
        std::remove(f.c_str());
}

// --- A pen through XInput 2 ----------------------------------------------------

// Xvfb has no pen: its test pointer (the one xdotool drives) plays one.
class PenDevice : public X11Suite {
protected:
    static void SetUpTestSuite()
    {
        // Set before the display starts, so it is in place when the back-end first looks at its
        // devices. A device without this name goes to the normal classification.
        SetPointerDeviceClassifier([](const PointerDeviceDesc& d) {
            return d.name.find("XTEST pointer") != std::string::npos ? PointerDeviceKind::Pen : ClassifyPointerDevice(d);
        });
        StartDisplay(false);
    }
    static void TearDownTestSuite()
    {
        // The back-end that may use the classifier goes first, then the default is put back for
        // later suites.
        StopDisplay();
        SetPointerDeviceClassifier(nullptr);
    }
};

TEST_F(PenDevice, APensTipGivesPointerMessagesAndMousePressesWithThePenSignature)
{
    Recorder rec;
    // Guards seen, which the window's handler fills and the checks below read.
    std::mutex mutex;
    std::vector<std::pair<UINT, uintptr_t>> seen;
    rec.answer = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_POINTERUPDATE && m <= WM_POINTERENTER)) {
            std::lock_guard lock(mutex);
            // The extra information belongs to the message being handled, so it is read here and
            // stored next to it, not looked up later.
            seen.emplace_back(m, GetMessageExtraInfo());
        }
        return DefWindowProc(w, m, wp, lp);
    };
    HWND h = MakeInputWindow(&rec, 100, 100, 200, 150);
    ASSERT_TRUE(PumpUntil([&] { return Xwininfo(X(), Xid(h)).viewable; }));
    auto has = [&](UINT m) {
        std::lock_guard lock(mutex);
        return std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == m; });
    };
    X().Run("xdotool mousemove 150 160");
    ASSERT_TRUE(PumpUntil([&] { return has(WM_MOUSEMOVE); }));
    {
        std::lock_guard lock(mutex);
        // Hovering moves the mouse.
        EXPECT_EQ(seen.back().second, 0u);
        seen.clear();
    }
    X().Run("xdotool mousedown 1 mousemove 170 180 mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return has(WM_LBUTTONUP); }));
    std::vector<UINT> order;
    {
        std::lock_guard lock(mutex);
        for (auto& [m, extra] : seen) {
            // Moves are kept out of the order, since their number and place may vary, but their
            // signature is checked like that of the others.
            if (m != WM_MOUSEMOVE)
                order.push_back(m);
            // The signature marks a mouse message made from a pen or touch; the flag, which must
            // be clear, is what would mark it as touch.
            EXPECT_EQ(extra & kTouchSignatureMask, kTouchSignature) << std::hex << m;
            EXPECT_EQ(extra & kTouchFlag, 0u) << std::hex << m;
        }
        seen.clear();
    }
    // Each pointer message comes before the mouse message made from it: down before the button
    // press, up before the release.
    EXPECT_EQ(order, (std::vector<UINT> { WM_POINTERENTER, WM_POINTERDOWN, WM_LBUTTONDOWN, WM_POINTERUPDATE, WM_POINTERUP,
                                          WM_LBUTTONUP }));
    // Its side button is the mouse's right button.
    X().Run("xdotool click 3");
    ASSERT_TRUE(PumpUntil([&] { return has(WM_RBUTTONUP); }));
    {
        std::lock_guard lock(mutex);
        for (auto& [m, extra] : seen) {
            // The side button must not count as the tip touching, and its press carries no pen
            // signature, so a handler sees an ordinary right click.
            EXPECT_NE(m, UINT(WM_POINTERDOWN));
            if (m == WM_RBUTTONDOWN) {
                EXPECT_EQ(extra, 0u);
            }
        }
    }
    DestroyWindow(h);
}
