// What windows show and where they take the mouse: maximize and restore over
// monitors, regions, layered frames and attributes, styles, text and the small
// window operations, in the headless back-end.

#include "test_window.h"

#include "platform/ui/layered.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

using namespace ui;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

// Two monitors side by side, the second with a task bar of its own.
class TwoMonitors : public ::testing::Test {
protected:
    // The work areas differ on purpose: the first monitor loses its bottom 40 rows to the task bar
    // (1080 - 1040), the second its top 24. A rectangle taken from the wrong monitor, or from the
    // full monitor instead of its work area, therefore fails the comparisons.
    void SetUp() override
    {
        MonitorDesc a;
        a.rect = RECT { 0, 0, 1920, 1080 };
        a.workArea = RECT { 0, 0, 1920, 1040 };
        a.primary = true;
        MonitorDesc b;
        b.rect = RECT { 1920, 0, 3200, 1024 };
        b.workArea = RECT { 1920, 24, 3200, 1024 };
        SetMonitors({ a, b });
    }
    // The monitor list is process-wide state, not part of the fixture, so it is emptied here to
    // keep these two monitors out of tests that run later.
    void TearDown() override { SetMonitors({}); }
};

// Meant for a live window: the result of GetWindowRect is not looked at, so the rectangle has a
// meaning only when that call filled it.
RECT RectOf(HWND h)
{
    RECT r;
    GetWindowRect(h, &r);
    return r;
}

// SendMessage returns after the window procedure has run, so callers can check the new state on
// the very next line.
void Syscommand(HWND h, uintptr_t code) { SendMessage(h, WM_SYSCOMMAND, code, 0); }

TEST_F(TwoMonitors, MaximizeFillsTheWorkAreaOfTheWindowsMonitorAndRestoreGivesTheOldRectangle)
{
    Recorder rec;
    HWND onSecond = MakeWindow(&rec, 0, WS_VISIBLE, 2000, 100, 400, 300);
    HWND onFirst = MakeWindow(&rec, 0, WS_VISIBLE, 10, 20, 300, 200);
    ASSERT_TRUE(onSecond && onFirst);

    // The window spans x 2000 to 2400, wholly on the second monitor, so that monitor's work area
    // is the one to fill, not the primary's.
    Syscommand(onSecond, SC_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(onSecond));
    EXPECT_EQ(RectOf(onSecond), (RECT { 1920, 24, 3200, 1024 }));
    Syscommand(onFirst, SC_MAXIMIZE | 0x2); // the low bits are the system's own
    EXPECT_EQ(RectOf(onFirst), (RECT { 0, 0, 1920, 1040 }));

    // Minimized from maximized comes back maximized, then normal at the old place.
    Syscommand(onSecond, SC_MINIMIZE);
    // Minimized and maximized exclude each other here, although the window has to remember that it
    // was maximized for the restore that follows.
    EXPECT_TRUE(IsIconic(onSecond));
    EXPECT_FALSE(IsZoomed(onSecond));
    Syscommand(onSecond, SC_RESTORE);
    EXPECT_TRUE(IsZoomed(onSecond));
    EXPECT_EQ(RectOf(onSecond), (RECT { 1920, 24, 3200, 1024 }));
    // Forgets the messages so far, so that the checks below see those of the second restore alone.
    rec.Clear();
    // The first restore undid the minimize, this one undoes the maximize. The old place comes from
    // creation: 2000 + 400 = 2400 and 100 + 300 = 400.
    Syscommand(onSecond, SC_RESTORE);
    EXPECT_FALSE(IsZoomed(onSecond));
    EXPECT_EQ(RectOf(onSecond), (RECT { 2000, 100, 2400, 400 }));
    std::vector<UINT> seen = rec.Messages(onSecond);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), WM_SIZE);
    // Reads the last message over all windows. It is the WM_SIZE just checked as long as nothing
    // reached the other window after it.
    EXPECT_EQ(rec.All().back().wParam, SIZE_RESTORED);

    // Closing goes through the default handling, which destroys the window, so onFirst needs no
    // DestroyWindow of its own.
    Syscommand(onFirst, SC_CLOSE);
    EXPECT_FALSE(IsWindow(onFirst));
    DestroyWindow(onSecond);
}

TEST_F(TwoMonitors, TheWindowMayLimitItsMaximizedRectangle)
{
    Recorder rec;
    MINMAXINFO asked {};
    // The system passes its proposal in the structure and reads the answer from the same place, so
    // the proposal is copied to asked before the limit is written. Other messages keep their
    // default handling.
    rec.answer = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MINMAXINFO*>(l);
            asked = *info;
            info->ptMaxTrackSize = POINT { 800, 600 };
            return 0;
        }
        return DefWindowProc(h, msg, w, l);
    };
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE, 2500, 500, 100, 100);
    Syscommand(h, SC_MAXIMIZE);
    // The proposal is the second monitor's work area in desktop coordinates: origin 1920,24, size
    // 3200 - 1920 = 1280 by 1024 - 24 = 1000.
    EXPECT_EQ(asked.ptMaxPosition.x, 1920);
    EXPECT_EQ(asked.ptMaxPosition.y, 24);
    EXPECT_EQ(asked.ptMaxSize.x, 1280);
    EXPECT_EQ(asked.ptMaxSize.y, 1000);
    // The position stays and the size is cut from 1280 x 1000 to 800 x 600: 1920 + 800 = 2720, 24
    // + 600 = 624.
    EXPECT_EQ(RectOf(h), (RECT { 1920, 24, 2720, 624 }));
    // The lambda refers to a local of this test, so it is taken out before the window is destroyed
    // and the last messages arrive.
    rec.answer = nullptr;
    DestroyWindow(h);
}

TEST_F(TwoMonitors, ANewDpiReachesEveryWindowOnThatMonitor)
{
    Recorder rec;
    HWND onSecond = MakeWindow(&rec, 0, WS_VISIBLE, 2000, 100, 400, 300);
    HWND onFirst = MakeWindow(&rec, 0, WS_VISIBLE, 10, 20, 300, 200);
    RECT suggested {};
    rec.answer = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        // The rectangle behind lParam belongs to the sender and is copied while the message is
        // being handled.
        if (msg == WM_DPICHANGED)
            suggested = *reinterpret_cast<const RECT*>(l);
        return DefWindowProc(h, msg, w, l);
    };
    // Starts from the list in force, so the DPI of the second monitor is the one difference that
    // SetMonitors can find.
    std::vector<MonitorDesc> monitors = GetMonitors();
    monitors[1].dpi = 144;
    rec.Clear();
    SetMonitors(monitors);
    std::vector<uitest::Seen> seen;
    for (const uitest::Seen& s : rec.All()) {
        if (s.msg == WM_DPICHANGED)
            seen.push_back(s);
    }
    // One message in all: the window on the first monitor must hear nothing, since its DPI is the
    // same as before.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, onSecond);
    // Both words of wParam carry the new DPI, one for each axis.
    EXPECT_EQ(seen[0].wParam, MakeLong(144, 144));
    // The suggestion keeps the top left corner and scales the size from 96 to 144 DPI, a factor of
    // 1.5: 400 x 300 becomes 600 x 450, hence 2600 and 550.
    EXPECT_EQ(suggested, (RECT { 2000, 100, 2600, 550 }));
    rec.Clear();
    SetMonitors(monitors); // no change, no message
    EXPECT_TRUE(rec.Messages().empty());
    rec.answer = nullptr;
    DestroyWindow(onSecond);
    DestroyWindow(onFirst);
}

// A window whose paint fills its surface with one colour.
struct Painter {
    Recorder rec;
    // Read at each paint, not when the window is made. A test may change it and see the new colour
    // after the next WM_PAINT.
    uint32_t colour { 0 };
    HWND Make(uint32_t style, uint32_t exStyle, int x, int y, int cx, int cy)
    {
        // The lambda holds this, so a Painter has to stay where it is and outlive its window, or
        // at least the window's last message.
        rec.answer = [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_PAINT)
                return DefWindowProc(h, msg, w, l);
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint bracket the drawing and mark the window as painted. Without
            // them WM_PAINT would keep coming back.
            BeginPaint(h, &ps);
            auto surface = GetWindowSurface(h);
            {
                // The surface's pixels are guarded by its mutex. The inner block gives the lock
                // back before EndPaint is called.
                std::lock_guard lock(surface->mutex);
                std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
            }
            EndPaint(h, &ps);
            return 0;
        };
        HWND h = MakeWindow(&rec, 0, style, x, y, cx, cy);
        // MakeWindow takes no extended style, so it is set afterwards. A window made with
        // WS_VISIBLE exists for a moment without it.
        SetWindowExStyle(h, exStyle);
        return h;
    }
};

TEST(WindowPixels, AnOpaqueWindowShowsItsPaintOpaqueWhateverTheAlphaBytes)
{
    Painter p;
    p.colour = 0x00123456; // as text leaves it: alpha 0
    HWND h = p.Make(WS_VISIBLE, 0, 0, 0, 40, 30);
    ASSERT_TRUE(RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
    EXPECT_EQ(ReadShownPixel(h, 5, 5), 0xFF123456u); // painted before RedrawWindow returned
    // The surface keeps the alpha of 0 as it was painted. The opaque value appears only in what is
    // shown.
    EXPECT_EQ(ReadSurfacePixel(h, 5, 5), 0x00123456u);
    DestroyWindow(h);
}

TEST(WindowPixels, ARegionCutsWhatShowsAndWhereTheMouseHits)
{
    Painter below;
    below.colour = 0xFF0000FF;
    HWND back = below.Make(WS_VISIBLE, 0, 0, 0, 400, 400);
    Painter p;
    p.colour = 0xFF00FF00;
    HWND h = p.Make(WS_VISIBLE, 0, 100, 100, 200, 100);
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The top-left corner cut by 2 pixels, as round corners are.
    std::vector<RECT> region { { 2, 0, 200, 2 }, { 0, 2, 200, 100 } };
    // The region is in window coordinates. Its first strip covers rows 0 and 1 from column 2 on,
    // the second the remaining rows in full width, so just the 2 x 2 corner is missing.
    ASSERT_TRUE(SetWindowRgn(h, &region, true));
    RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW);

    struct Case {
        POINT screen;
        HWND hit;
        uint32_t shown; // at the same point in the window
    };
    const Case cases[] = {
        { { 100, 100 }, back, 0 },           // the cut corner
        { { 102, 100 }, h, 0xFF00FF00 },     // just beside it
        { { 100, 102 }, h, 0xFF00FF00 },
        { { 299, 199 }, h, 0xFF00FF00 },
        { { 300, 199 }, back, 0 },           // outside the window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowFromPoint(c.screen), c.hit) << c.screen.x << "," << c.screen.y;
        // The window's origin is 100,100, so the last case reads column 200 of a window 200 wide:
        // outside, which gives 0 rather than an error.
        EXPECT_EQ(ReadShownPixel(h, c.screen.x - 100, c.screen.y - 100), c.shown) << c.screen.x << "," << c.screen.y;
    }
    std::vector<RECT> got;
    EXPECT_TRUE(GetWindowRgn(h, &got));
    EXPECT_EQ(got.size(), 2u);
    // An empty list and a null pointer mean opposite things: the empty region hides the whole
    // window, null takes the region away.
    std::vector<RECT> none;
    SetWindowRgn(h, &none, false); // empty: nothing of it shows
    EXPECT_EQ(WindowFromPoint(POINT { 150, 150 }), back);
    SetWindowRgn(h, nullptr, false);
    EXPECT_FALSE(GetWindowRgn(h, &got));
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), h);
    // No repaint was asked for since the region went, so the corner's pixel must still have been
    // in the surface while it was cut.
    EXPECT_EQ(ReadShownPixel(h, 0, 0), 0xFF00FF00u);
    DestroyWindow(h);
    DestroyWindow(back);
}

// A 30 x 10 frame: opaque red, half-transparent green, clear (10 pixels each).
gfx::SurfacePtr ThreeBands()
{
    auto s = gfx::Surface::Create(30, 10);
    for (int y = 0; y < 10; ++y) {
        // Colours are premultiplied: 0x80008000 is full green at alpha 0x80, its green already
        // scaled down to 0x80.
        for (int x = 0; x < 30; ++x)
            s->SetPixel(x, y, x < 10 ? 0xFFFF0000u : x < 20 ? 0x80008000u : 0u);
    }
    return s;
}

TEST(LayeredWindow, AFrameShowsItsPixelsTimesTheConstantAlphaAndClearPixelsLetTheMouseThrough)
{
    Painter below;
    // This window is never painted by the test. It is there to receive the hits that pass through
    // the one above.
    HWND back = below.Make(WS_VISIBLE, 0, 0, 0, 400, 400);
    Recorder rec;
    HWND h = MakeWindow(&rec, 0, WS_VISIBLE | WS_POPUP, 0, 0, 5, 5);
    auto frame = ThreeBands();
    gfx::HDC dc = gfx::CreateSurfaceDC(frame);
    POINT at { 50, 60 };
    SIZE size { 30, 10 };
    POINT origin { 0, 0 };
    BLENDFUNCTION blend { gfx::AC_SRC_OVER, 0, 255, gfx::AC_SRC_ALPHA };

    EXPECT_FALSE(UpdateLayeredWindow(h, nullptr, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA)); // not layered
    SetWindowExStyle(h, WS_EX_LAYERED);
    EXPECT_EQ(WindowFromPoint(POINT { 2, 2 }), back); // layered, nothing shown yet
    // The switch is shared state, so it is reset right after the one call that should fail. The
    // same call then succeeds, which shows that the failure came from the switch.
    gfx::TestFaults().layeredUpdate = true;
    EXPECT_FALSE(UpdateLayeredWindow(h, nullptr, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    gfx::ResetTestFaults();
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    // Position and size came with the update and replace the 5 x 5 at the origin: 50 + 30 = 80, 60
    // + 10 = 70.
    EXPECT_EQ(RectOf(h), (RECT { 50, 60, 80, 70 }));
    EXPECT_FALSE(GetLayeredWindowAttributes(h, nullptr, nullptr, nullptr)); // a frame has no attributes

    struct Case {
        int x;
        uint32_t shown;
        bool hit;
    };
    // Each x is the middle of a band. The half-transparent band still takes the mouse, the clear
    // one lets it through.
    const Case full[] = { { 5, 0xFFFF0000u, true }, { 15, 0x80008000u, true }, { 25, 0u, false } };
    for (const Case& c : full) {
        EXPECT_EQ(ReadShownPixel(h, c.x, 5), c.shown) << c.x;
        EXPECT_EQ(WindowFromPoint(POINT { 50 + c.x, 65 }), c.hit ? h : back) << c.x;
    }
    blend.sourceConstantAlpha = 128;
    // Null position and size leave the window where the first update put it, so the hit points
    // below stay the same.
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, nullptr, nullptr, dc, &origin, 0, &blend, ULW_ALPHA));
    // Every channel is multiplied by 128/255, alpha included: 0xFF becomes 0x80, and 0x80 becomes
    // 0x40 (128 x 128 / 255 is about 64).
    const Case half[] = { { 5, 0x80800000u, true }, { 15, 0x40004000u, true }, { 25, 0u, false } };
    for (const Case& c : half) {
        EXPECT_EQ(ReadShownPixel(h, c.x, 5), c.shown) << c.x;
        EXPECT_EQ(WindowFromPoint(POINT { 50 + c.x, 65 }), c.hit ? h : back) << c.x;
    }
    // Without AC_SRC_ALPHA the pixels count as opaque.
    blend = BLENDFUNCTION { gfx::AC_SRC_OVER, 0, 255, 0 };
    ASSERT_TRUE(UpdateLayeredWindow(h, nullptr, nullptr, nullptr, dc, &origin, 0, &blend, ULW_ALPHA));
    // The clear pixel's colour is 0, so counted as opaque it shows black, and it takes the mouse
    // from now on.
    EXPECT_EQ(ReadShownPixel(h, 25, 5), 0xFF000000u);
    EXPECT_EQ(WindowFromPoint(POINT { 75, 65 }), h);

    // Not layered any more: the painted pixels again, and the whole window hits.
    SetWindowExStyle(h, 0);
    EXPECT_FALSE(UpdateLayeredWindow(h, nullptr, nullptr, nullptr, dc, &origin, 0, &blend, ULW_ALPHA));
    EXPECT_EQ(WindowFromPoint(POINT { 75, 65 }), h);
    gfx::DeleteDC(dc);
    DestroyWindow(h);
    DestroyWindow(back);
}

TEST(LayeredWindow, AttributesKeyOutOneColourAndFadeThePaintedPixels)
{
    Painter below;
    HWND back = below.Make(WS_VISIBLE, 0, 0, 0, 400, 400);
    Painter p;
    p.colour = 0xFFFFFFFF; // white, the dialogs' key colour
    HWND h = p.Make(WS_VISIBLE | WS_POPUP, WS_EX_LAYERED, 10, 10, 20, 20);
    ASSERT_TRUE(SetLayeredWindowAttributes(h, gfx::Rgb(255, 255, 255), 255, LWA_COLORKEY));
    // Paints at once while the colour is still white. Key and hit test go by the painted pixels,
    // so they need this paint first.
    UpdateWindow(h);
    COLORREF key = 0;
    uint8_t alpha = 0;
    uint32_t flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(h, &key, &alpha, &flags));
    EXPECT_EQ(key, gfx::Rgb(255, 255, 255));
    EXPECT_EQ(flags, LWA_COLORKEY);
    EXPECT_EQ(WindowFromPoint(POINT { 15, 15 }), back);
    EXPECT_EQ(ReadShownPixel(h, 5, 5), 0u);

    p.colour = 0xFF204060;
    ASSERT_TRUE(SetLayeredWindowAttributes(h, gfx::Rgb(255, 255, 255), 128, LWA_COLORKEY | LWA_ALPHA));
    // The test does not invalidate the window itself. The new colour shows because setting the
    // attributes leaves the window to be painted.
    UpdateWindow(h);
    EXPECT_EQ(WindowFromPoint(POINT { 15, 15 }), h);
    // The colour no longer matches the key, so just the fade applies: 0x20, 0x40 and 0x60 times
    // 128/255 give 0x10, 0x20 and 0x30, with alpha 0x80.
    EXPECT_EQ(ReadShownPixel(h, 5, 5), 0x80102030u);

    Recorder rec;
    HWND opaque = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 5, 5);
    EXPECT_FALSE(SetLayeredWindowAttributes(opaque, 0, 128, LWA_ALPHA));
    EXPECT_FALSE(GetLayeredWindowAttributes(opaque, nullptr, nullptr, nullptr));
    DestroyWindow(opaque);
    DestroyWindow(h);
    DestroyWindow(back);
}

TEST(WindowStyles, SettersKeepWhatOtherCallsOwnAndReturnThePreviousValue)
{
    Recorder rec;
    HWND top = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(&rec, top, WS_CHILD | WS_VISIBLE, 10, 10, 20, 20);
    // Position and size are passed as 0 but ignored because of the flags. What the call changes is
    // the topmost state.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    // The new value leaves out WS_VISIBLE, yet the window stays visible: that bit follows showing
    // and hiding, not the style setters.
    EXPECT_EQ(SetWindowLong(top, GWL_STYLE, WS_THICKFRAME | WS_CAPTION), static_cast<int32_t>(WS_VISIBLE));
    EXPECT_EQ(GetWindowStyle(top), WS_VISIBLE | WS_THICKFRAME | WS_CAPTION);
    SetWindowStyle(top, GetWindowStyle(top) & ~(WS_THICKFRAME | WS_CAPTION));
    EXPECT_EQ(GetWindowStyle(top), WS_VISIBLE);
    SetWindowStyle(child, 0); // still a visible child
    EXPECT_EQ(GetWindowStyle(child), WS_CHILD | WS_VISIBLE);
    SetWindowExStyle(top, WS_EX_TOOLWINDOW); // topmost stays: SetWindowPos owns it
    EXPECT_EQ(GetWindowLong(top, GWL_EXSTYLE), static_cast<int32_t>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    EXPECT_EQ(GetWindowLong(top, 4), 0);

    EXPECT_TRUE(SetWindowText(top, L"会议 Meeting"));
    EXPECT_EQ(GetWindowText(top), L"会议 Meeting");
    // The text was read back in between, so this also shows that GetWindowText left no later
    // message with the recorder.
    EXPECT_TRUE(rec.Messages(top).size() > 0 && rec.All().back().msg == WM_SETTEXT);

    EXPECT_TRUE(SetProp(top, L"a", 7));
    // Setting the same name again replaces the value, so one RemoveProp is enough to make the name
    // read 0.
    EXPECT_TRUE(SetProp(top, L"a", 8));
    EXPECT_FALSE(SetProp(top, L"", 1));
    EXPECT_EQ(GetProp(top, L"a"), 8);
    EXPECT_EQ(GetProp(top, L"b"), 0);
    EXPECT_EQ(RemoveProp(top, L"a"), 8);
    EXPECT_EQ(GetProp(top, L"a"), 0);

    POINT pts[2] { { 1, 2 }, { 3, 4 } };
    MoveWindow(top, 100, 200, 100, 100);
    // The child's origin on the screen is 100 + 10, 200 + 10. Adding 110,210 turns 1,2 into
    // 111,212 and 3,4 into 113,214. The offset comes back packed, x in the low word.
    int32_t offset = MapWindowPoints(child, 0, pts, 2);
    EXPECT_EQ(pts[0].x, 111);
    EXPECT_EQ(pts[1].y, 214);
    EXPECT_EQ(offset, static_cast<int32_t>(MakeLong(110, 210)));
    MapWindowPoints(0, child, pts, 2);
    EXPECT_EQ(pts[0].x, 1);
    // With no points the call still reports the offset. Both parts are cut to 16 bits first, so
    // the sign of x cannot spill into the half that holds y.
    EXPECT_EQ(MapWindowPoints(top, child, pts, 0), static_cast<int32_t>(MakeLong(static_cast<uint16_t>(-10), static_cast<uint16_t>(-10))));
    // The child goes with its parent. The calls after this use a dead handle and must answer 0.
    DestroyWindow(top);
    EXPECT_EQ(GetProp(top, L"a"), 0);
    EXPECT_EQ(MapWindowPoints(top, 0, pts, 1), 0);
}

TEST(RegisteredMessages, OneIdPerNameWhateverItsCase)
{
    UINT a = RegisterWindowMessage(L"TaskbarButtonCreated");
    UINT b = RegisterWindowMessage(L"taskbarbuttoncreated");
    UINT c = RegisterWindowMessage(L"Another name");
    // Registered messages live from 0xC000 upwards, clear of the system's and the windows' private
    // numbers. 0 is the failure value, as the empty name shows.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GE(c, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

} // namespace
