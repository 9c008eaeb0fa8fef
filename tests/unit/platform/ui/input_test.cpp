#include "test_window.h"

#include "platform/ui/input.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"

#include <gtest/gtest.h>

using namespace ui;
using uitest::Drain;
using uitest::MakeWindow;
using uitest::ManualClock;
using uitest::Recorder;

namespace {

struct Posted {
    HWND hwnd;
    UINT msg;
    POINT at;
};

std::vector<Posted> MouseMessages()
{
    std::vector<Posted> out;
    for (const MSG& m : Drain()) {
        if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) || m.message == WM_MOUSELEAVE
            || m.message == WM_MOUSEHOVER)
            out.push_back({ m.hwnd, m.message,
                            { static_cast<int16_t>(LoWord(static_cast<uintptr_t>(m.lParam))),
                              static_cast<int16_t>(HiWord(static_cast<uintptr_t>(m.lParam))) } });
    }
    return out;
}

TEST(Input, MouseGoesToTheTopmostWindowUnderTheCursorInClientCoordinates)
{
    Recorder rec;
    HWND back = MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 300, 200);
    HWND front = MakeWindow(&rec, 0, WS_VISIBLE, 200, 150, 100, 100);
    HWND child = MakeWindow(&rec, front, WS_CHILD | WS_VISIBLE, 10, 10, 20, 20);
    Drain();
    struct Row {
        POINT screen;
        HWND expected;
    };
    const Row rows[] = { { { 150, 150 }, back }, { { 250, 200 }, front }, { { 215, 165 }, child }, { { 50, 50 }, 0 } };
    for (const Row& r : rows)
        EXPECT_EQ(WindowFromPoint(r.screen), r.expected) << r.screen.x << "," << r.screen.y;

    // Raising the back window puts it above the front one.
    SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 250, 200 }), back);
    EXPECT_EQ(GetZOrder(0).front(), back);
    // A topmost window stays above windows raised later.
    SetWindowPos(front, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 250, 200 }), front);
    SetWindowPos(front, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 250, 200 }), front); // the topmost band is above the rest
    SetWindowPos(front, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(front, back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({ 250, 200 }), back);
    SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    SendMouseMove(215, 165);
    auto seen = MouseMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hwnd, child);
    EXPECT_EQ(seen[0].at.x, 5);
    EXPECT_EQ(seen[0].at.y, 5);
    POINT p { 5, 5 };
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 215);
    EXPECT_EQ(p.y, 165);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 215);

    // Capture: every mouse message goes to the capture window.
    EXPECT_EQ(SetCapture(back), 0u);
    SendMouseMove(10, 10);
    SendMouseButton(MouseButton::Left, true);
    EXPECT_NE(GetKeyState(VK_LBUTTON) & 0x8000, 0);
    SendMouseButton(MouseButton::Left, false);
    seen = MouseMessages();
    ASSERT_EQ(seen.size(), 3u);
    for (const Posted& s : seen)
        EXPECT_EQ(s.hwnd, back);
    EXPECT_EQ(seen[0].at.x, -90);
    EXPECT_EQ(seen[1].msg, WM_LBUTTONDOWN);
    rec.Clear();
    EXPECT_EQ(SetCapture(front), back);
    EXPECT_EQ(rec.Messages(back), (std::vector<UINT> { WM_CAPTURECHANGED }));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), 0u);
    DestroyWindow(front);
    DestroyWindow(back);
    EXPECT_EQ(WindowFromPoint({ 150, 150 }), 0u);
}

TEST(Input, FocusKeysAndDoubleClicks)
{
    ManualClock clock(5000);
    Recorder rec;
    HWND one = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
    HWND two = MakeWindow(&rec, 0, WS_VISIBLE, 200, 0, 100, 100);
    Drain();
    rec.Clear();
    EXPECT_EQ(SetFocus(one), 0u);
    EXPECT_EQ(SetFocus(two), one);
    EXPECT_EQ(rec.Messages(one), (std::vector<UINT> { WM_SETFOCUS, WM_KILLFOCUS }));
    EXPECT_EQ(GetFocus(), two);
    int toggled = GetKeyState('A') & 1;
    SendKey(VK_SHIFT, true);
    SendKey('A', true);
    SendKey('A', false);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
    EXPECT_EQ(GetKeyState('A') & 1, toggled ^ 1); // toggled by the press
    // The async state is only "down": a key toggled by earlier presses is not held.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
    SendKey('A', true);
    EXPECT_NE(GetAsyncKeyState('A'), 0);
    SendKey('A', false);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
    std::vector<UINT> keys;
    for (const MSG& m : Drain())
        if (m.hwnd == two)
            keys.push_back(m.message);
    EXPECT_EQ(keys, (std::vector<UINT> { WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP }));
    SendKey(VK_SHIFT, false);

    // Without CS_DBLCLKS two quick presses stay presses.
    SendMouseMove(10, 10);
    SendMouseButton(MouseButton::Left, true);
    SendMouseButton(MouseButton::Left, false);
    SendMouseButton(MouseButton::Left, true);
    SendMouseButton(MouseButton::Left, false);
    int dbl = 0;
    for (const Posted& p : MouseMessages())
        dbl += p.msg == WM_LBUTTONDBLCLK;
    EXPECT_EQ(dbl, 0);
    DestroyWindow(one);
    EXPECT_EQ(GetFocus(), two);
    DestroyWindow(two);
    EXPECT_EQ(GetFocus(), 0u);

    RegisterWindowClass({ L"CorvanaDblClk", &uitest::RecordingProc, CS_DBLCLKS });
    WindowDesc d;
    d.className = L"CorvanaDblClk";
    d.style = WS_VISIBLE;
    d.cx = 100;
    d.cy = 100;
    d.param = &rec;
    HWND dblWnd = CreateWindow(d);
    Drain();
    struct Row {
        uint64_t gapMs;
        int dx;
        UINT second;
    };
    const Row rows[] = { { 100, 0, WM_LBUTTONDBLCLK }, { 600, 0, WM_LBUTTONDOWN }, { 100, 8, WM_LBUTTONDOWN } };
    for (const Row& r : rows) {
        clock.Advance(2000);
        SendMouseMove(10, 10);
        SendMouseButton(MouseButton::Left, true);
        SendMouseButton(MouseButton::Left, false);
        clock.Advance(r.gapMs);
        SendMouseMove(10 + r.dx, 10);
        SendMouseButton(MouseButton::Left, true);
        SendMouseButton(MouseButton::Left, false);
        std::vector<UINT> downs;
        for (const Posted& p : MouseMessages())
            if (p.msg == WM_LBUTTONDOWN || p.msg == WM_LBUTTONDBLCLK)
                downs.push_back(p.msg);
        ASSERT_EQ(downs.size(), 2u);
        EXPECT_EQ(downs[1], r.second) << r.gapMs << " ms, " << r.dx << " px";
    }
    DestroyWindow(dblWnd);
    UnregisterWindowClass(L"CorvanaDblClk");
}

TEST(Input, HoverComesAfterTheTimeTheCallerAsksNotTheDefault)
{
    ManualClock clock(1000);
    Recorder rec;
    HWND w = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
    SendMouseMove(40, 40);
    Drain();
    auto hovered = [&] {
        bool seen = false;
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&m);
            seen = seen || m.message == WM_MOUSEHOVER;
        }
        for (const MSG& x : Drain())
            seen = seen || x.message == WM_MOUSEHOVER;
        return seen;
    };
    for (uint32_t ms : { 200u, kDefaultHoverMs }) {
        SCOPED_TRACE(ms);
        TRACKMOUSEEVENT t { TME_HOVER, w, ms == kDefaultHoverMs ? HOVER_DEFAULT : ms };
        EXPECT_TRUE(TrackMouseEvent(&t));
        clock.Advance(ms - 20);
        EXPECT_FALSE(hovered());
        clock.Advance(20);
        EXPECT_TRUE(hovered());
    }
    DestroyWindow(w);
}

TEST(Input, TrackingPostsLeaveAndHoverOnce)
{
    ManualClock clock(1000);
    Recorder rec;
    HWND w = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
    Drain();
    SendMouseMove(50, 50);
    Drain();
    TRACKMOUSEEVENT t { TME_LEAVE | TME_HOVER, w, 300 };
    EXPECT_TRUE(TrackMouseEvent(&t));
    clock.Advance(200);
    SendMouseMove(52, 50); // movement starts the hover time anew
    clock.Advance(200);
    EXPECT_TRUE(MouseMessages().size() == 1); // only the move
    clock.Advance(100);
    // The hover check runs from the timer's dispatch.
    std::vector<UINT> got;
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        DispatchMessage(&m);
        got.push_back(m.message);
    }
    auto hover = Drain();
    for (const MSG& x : hover)
        got.push_back(x.message);
    EXPECT_NE(std::find(got.begin(), got.end(), WM_MOUSEHOVER), got.end());
    SendMouseMove(500, 500);
    auto out = MouseMessages();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg, WM_MOUSELEAVE);
    SendMouseMove(600, 500);
    EXPECT_TRUE(MouseMessages().empty()); // once per request
    // Asking while the cursor is elsewhere posts the leave at once.
    EXPECT_TRUE(TrackMouseEvent(&t));
    out = MouseMessages();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg, WM_MOUSELEAVE);
    EXPECT_EQ(SetCursor(LoadCursor(IDC_HAND)), IDC_ARROW);
    EXPECT_EQ(GetCursor(), IDC_HAND);
    SetCursor(IDC_ARROW);
    DestroyWindow(w);
}

TEST(Paint, InvalidationsGatherUntilOnePaintTakesThem)
{
    Recorder rec;
    HWND w = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 200, 100);
    Drain();
    RECT a { 10, 10, 20, 20 };
    RECT b { 150, 50, 400, 90 }; // clipped to the client area
    InvalidateRect(w, &a, false);
    InvalidateRect(w, &b, false);
    auto waiting = GetUpdateRects(w);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[1], (RECT { 150, 50, 200, 90 }));
    int paints = 0;
    for (const MSG& m : Drain())
        paints += m.message == WM_PAINT && m.hwnd == w;
    EXPECT_EQ(paints, 1);
    PAINTSTRUCT ps;
    ASSERT_TRUE(BeginPaint(w, &ps));
    EXPECT_EQ(ps.rcPaint, (RECT { 10, 10, 200, 90 }));
    EndPaint(w, &ps);
    EXPECT_FALSE(GetUpdateRect(w, nullptr));
    InvalidateRect(w, nullptr, true);
    RECT all;
    EXPECT_TRUE(GetUpdateRect(w, &all));
    EXPECT_EQ(all, (RECT { 0, 0, 200, 100 }));
    ValidateRect(w, nullptr);
    EXPECT_FALSE(GetUpdateRect(w, nullptr));
    Drain();

    auto surface = GetWindowSurface(w);
    ASSERT_TRUE(surface);
    {
        std::lock_guard lock(surface->mutex);
        EXPECT_EQ(surface->width, 200);
        surface->pixels[static_cast<size_t>(5) * 200 + 7] = 0xFF336699;
    }
    EXPECT_EQ(ReadSurfacePixel(w, 7, 5), 0xFF336699u);
    MoveWindow(w, 0, 0, 300, 50);
    EXPECT_EQ(ReadSurfacePixel(w, 7, 5), 0xFF336699u); // kept where it still fits
    EXPECT_EQ(GetWindowSurface(w)->width, 300);
    EXPECT_EQ(ReadSurfacePixel(w, 299, 60), 0u);
    DestroyWindow(w);
    EXPECT_EQ(GetWindowSurface(w), nullptr);
}

TEST(Monitors, TestsSetTheirOwnAndWindowsFindTheNearest)
{
    ASSERT_EQ(GetMonitors().size(), 1u);
    EXPECT_EQ(GetMonitors()[0].workArea, (RECT { 0, 0, 1920, 1040 }));
    SetMonitors({ { { 0, 0, 1280, 1024 }, { 0, 0, 1280, 984 }, 96, false },
                  { { 1280, 0, 3200, 1080 }, { 1280, 0, 3200, 1050 }, 144, true } });
    auto m = GetMonitors();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FALSE(m[0].primary);
    EXPECT_TRUE(m[1].primary);
    Recorder rec;
    HWND w = MakeWindow(&rec, 0, 0, 1200, 100, 300, 100);
    EXPECT_EQ(MonitorIndexOfWindow(w), 1); // 220 px of it on the second
    MoveWindow(w, -900, 100, 300, 100);
    EXPECT_EQ(MonitorIndexOfWindow(w), 0); // off screen: the closest
    DestroyWindow(w);
    SetMonitors({});
    EXPECT_EQ(GetMonitors().size(), 1u);
}

} // namespace
