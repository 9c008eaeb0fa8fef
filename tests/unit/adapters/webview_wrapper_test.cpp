// The web-view window over the fake engine with a held clock: loading until
// the page is ready (every 5 s, stopped by the ready notice and by the
// window's end), the order of SetUrl and Create, the close requests, page
// function calls only when ready, the caption strips at 96 and 144 dpi, the
// web view's place and the centring over the parent.

#include "adapters/webview_wrapper.h"

#include "../app/app_test_support.h"

#include "tests/support/ctrl_host.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"
#include "platform/web/fake_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using apptest::GlobalBusThread;
using apptest::Recorder;
using ctrltest::HeldClock;
using ctrltest::Pump;
using ctrltest::RunFor;

namespace {

// Registered with the fake engine in SetUp and set as the engine's file name in Make, so the views
// of these tests open on the fake.
constexpr wchar_t kFakeFile[] = L"FakeWke.wrapper";
constexpr const char* kCloseTopic = "event/test/webview/close";
constexpr const char* kPage = "http://127.0.0.1:9/page";

// Reaches what the window keeps to itself.
class OpenWrapper : public CWebviewWrapper {
public:
    using CWebviewWrapper::CWebviewWrapper;
    using CWebviewWrapper::OnPageClose;
    // Hands a left press straight to the window's message dispatch in client coordinates. The
    // caller sees both the result and the handled flag, which a press through the input layer
    // would not give back.
    ui::LRESULT Press(int x, int y, int* handled)
    {
        return DispatchCtrlMessage(ui::WM_LBUTTONDOWN, 0, ui::MakeLParam(x, y), handled);
    }
};

class WebviewWrapperTest : public ::testing::Test {
protected:
    // The timer thread is registered and the DPI set before the parent is created, so the window
    // is made at a known scale of 96.
    void SetUp() override
    {
        UiLib::RegisterTimerThread(sys::CurrentThreadId());
        web::RegisterFakeEngine(kFakeFile);
        SetDpi(96);
        parent.SetMovable(false);
        ASSERT_TRUE(parent.Create(0, CxRect(100, 100, 1100, 800), L"parent", ui::WS_VISIBLE, 0));
        bus.Listen(kCloseTopic, [this] { closes.Add(1); });
    }
    // The order matters: the wrappers go before the parent they were opened on, and the clock then
    // runs 60 ms more while this thread is still the timer thread, so that work left behind by the
    // windows can finish. The monitors and the DPI cache are put back last.
    void TearDown() override
    {
        wrappers.clear();
        parent.Destroy();
        RunFor(clock, 60, 10);
        UiLib::UnregisterTimerThread(sys::CurrentThreadId());
        ui::SetMonitors({});
        UiLib::SetMonitorSource(m_previousMonitors);
        UiLib::ResetDpiCache();
        ui::SetCursorPos(0, 0);
    }
    // Replaces the monitors with a single 1920 by 1080 one at this DPI. The earlier source is
    // saved on the first call alone: a test may change the DPI several times, and a later save
    // would keep the test's own source. The cache is reset last, or the previous DPI could still
    // be answered.
    void SetDpi(int dpi)
    {
        ui::SetMonitors({ { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, dpi, true } });
        if (!m_previousMonitors)
            m_previousMonitors = UiLib::GetMonitorSource();
        UiLib::UseWindowLayerMonitors();
        UiLib::ResetDpiCache();
    }
    // The vector owns the wrapper. The reference survives further calls, since growth moves the
    // shared pointers and not the objects, but it ends when wrappers is cleared or popped.
    OpenWrapper& Make(const char* topic = kCloseTopic)
    {
        wrappers.push_back(std::make_shared<OpenWrapper>(topic, ""));
        UiLib::SetWkeFileName(kFakeFile); // the constructor names the real engine
        return *wrappers.back();
    }
    // Returns the view the fake engine made last, which is this window's view as long as no other
    // is opened in between. The default 0, 0 position leads to centring over the parent.
    web::FakeView* Open(OpenWrapper& w, int left = 0, int top = 0, int right = 860, int bottom = 580)
    {
        w.Create(parent.GetHwnd(), left, top, right, bottom);
        w.BindPageFunctions();
        Pump();
        return web::LastFakeView();
    }
    // Counts exact matches of the whole address. The string is widened character by character,
    // which is enough for the ASCII addresses used here.
    static size_t LoadsOf(const web::FakeView* view, const std::string& url)
    {
        size_t n = 0;
        for (const std::wstring& load : view->loads)
            n += load == L"url:" + std::wstring(url.begin(), url.end());
        return n;
    }
    // Control events reach their handlers on the next event-timer run.
    void Settle()
    {
        Pump();
        RunFor(clock, 20, 5);
        // An empty job run on the bus thread acts as a barrier, so that close notices published
        // before it have reached the recorder.
        bus.RunHere([] {});
    }

    HeldClock clock;
    ctrltest::TestHostWnd parent;
    GlobalBusThread bus;
    Recorder<int> closes;
    std::vector<std::shared_ptr<OpenWrapper>> wrappers;

private:
    std::shared_ptr<UiLib::IMonitorSource> m_previousMonitors;
};

TEST_F(WebviewWrapperTest, APageNeverReadyIsLoadedEveryFiveSecondsUntilReadyAndSetUrlBeforeCreateLoadsOnCreation)
{
    OpenWrapper& w = Make();
    w.SetUrl(kPage); // no view yet: nothing to load, the timer is armed
    web::FakeView* view = Open(w);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(LoadsOf(view, kPage), 1u);
    EXPECT_TRUE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0));

    // The two steps bracket the 5 s mark: at 4990 ms there is still one load, at 5020 ms there are
    // two. The next 5020 ms end at 10040 ms, just past the second mark, and give the third.
    RunFor(clock, 4990, 10);
    EXPECT_EQ(LoadsOf(view, kPage), 1u);
    RunFor(clock, 30, 10);
    EXPECT_EQ(LoadsOf(view, kPage), 2u);
    RunFor(clock, 5020, 10);
    EXPECT_EQ(LoadsOf(view, kPage), 3u);

    view->FireDocumentReady(); // 0xA004
    // 12 s would hold two more reloads if the timer had survived the ready notice.
    RunFor(clock, 12000, 20);
    EXPECT_EQ(LoadsOf(view, kPage), 3u);
    EXPECT_FALSE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0));

    w.SetUrl("http://127.0.0.1:9/next"); // loads at once and arms the timer again
    EXPECT_EQ(LoadsOf(view, "http://127.0.0.1:9/next"), 1u);
    RunFor(clock, 5020, 10);
    EXPECT_EQ(LoadsOf(view, "http://127.0.0.1:9/next"), 2u);
}

TEST_F(WebviewWrapperTest, DestroyingTheWindowOrTheObjectStopsTheReloading)
{
    OpenWrapper& w = Make();
    Open(w);
    w.SetUrl(kPage);
    // Here the native window ends while the wrapper object is still held in wrappers; the second
    // half covers the other way round, where the object itself is released.
    ui::DestroyWindow(w.GetHwnd()); // the view goes with the window
    RunFor(clock, 11000, 20);
    EXPECT_FALSE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0));

    OpenWrapper& second = Make();
    Open(second);
    second.SetUrl(kPage);
    EXPECT_TRUE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0));
    wrappers.clear();
    RunFor(clock, 30, 10);
    EXPECT_FALSE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0));
}

TEST_F(WebviewWrapperTest, TheOneReloadTimerBelongsToTheLastLoadAndEitherReadyStopsIt)
{
    OpenWrapper& first = Make();
    web::FakeView* firstView = Open(first);
    first.SetUrl("http://127.0.0.1:9/first");
    OpenWrapper& second = Make();
    web::FakeView* secondView = Open(second);
    second.SetUrl("http://127.0.0.1:9/second");
    // Both windows use the same timer id with 0, so the second SetUrl takes the timer over: after
    // 5020 ms the first page still has its one load and the second has two.
    RunFor(clock, 5020, 10);
    EXPECT_EQ(LoadsOf(firstView, "http://127.0.0.1:9/first"), 1u);
    EXPECT_EQ(LoadsOf(secondView, "http://127.0.0.1:9/second"), 2u);
    // The ready notice comes from the first window, yet it stops the reloading of the second,
    // because there is one timer for both.
    firstView->FireDocumentReady();
    RunFor(clock, 5020, 10);
    EXPECT_EQ(LoadsOf(secondView, "http://127.0.0.1:9/second"), 2u);
}

TEST_F(WebviewWrapperTest, TheCloseButtonAndThePagePublishTheCloseTopicAndTheWindowStays)
{
    OpenWrapper& w = Make();
    web::FakeView* view = Open(w);
    w.SetUrl(kPage);
    ui::RECT r {};
    ui::GetWindowRect(w.GetHwnd(), &r);
    const CxRect& button = w.CloseButton().GetRect();
    EXPECT_EQ(button.left, 860 - 20);
    EXPECT_EQ(button.top, 8);
    // The button's rectangle is relative to the window, so the window's screen position is added.
    // The window is centred at 170, 160, which puts the button's left edge of 840 at screen x
    // 1010.
    int x = r.left + (button.left + button.right) / 2, y = r.top + (button.top + button.bottom) / 2;
    for (int click = 0; click < 2; ++click) {
        // Moves the held clock past the double-click time, so the second press counts as a new
        // click and two notices are published.
        clock.Advance(ui::kDoubleClickMs + 1);
        ui::SendMouseMove(x, y);
        ui::SendMouseButton(ui::MouseButton::Left, true);
        ui::SendMouseButton(ui::MouseButton::Left, false);
        Settle();
    }
    EXPECT_EQ(closes.WaitFor(2).size(), 2u);
    EXPECT_TRUE(ui::IsWindowVisible(w.GetHwnd()));

    view->PageFunction(kWebviewCloseFunction, {});
    Settle();
    EXPECT_EQ(closes.WaitFor(3).size(), 3u);
    // Without the bound parameter: nothing published, undefined answered.
    OpenWrapper::OnPageClose(nullptr, nullptr);
    Settle();
    EXPECT_EQ(closes.Now().size(), 3u);
}

TEST_F(WebviewWrapperTest, APageCallThatReachesAWrapperThatIsGoneDoesNothing)
{
    OpenWrapper& w = Make();
    web::FakeView* view = Open(w);
    w.SetUrl(kPage);
    OpenWrapper& preview = Make("event/test/preview/close");
    Open(preview); // binds the page function again, to itself
    // Releases the wrapper that bound the page function last. The page's call must then neither
    // touch the freed object nor fall back to the first wrapper, whose topic is the one recorded.
    wrappers.pop_back();
    Pump();
    view->PageFunction(kWebviewCloseFunction, {});
    Settle();
    EXPECT_TRUE(closes.Now().empty());
}

TEST_F(WebviewWrapperTest, PageFunctionsRunOnlyWhenTheViewIsThereAndReady)
{
    OpenWrapper& w = Make();
    w.CallPageFunction(L"early", { L"1" }); // no view yet
    web::FakeView* view = Open(w);
    view->documentReady = false;
    w.CallPageFunction(L"notYet", { L"1", L"2" });
    EXPECT_TRUE(view->scripts.empty());
    view->documentReady = true;
    // Arguments are pasted into the script as they stand, joined by commas, so a string brings its
    // own quotes. The two calls made too early are dropped and not kept for later: the final list
    // holds just these two.
    w.CallPageFunction(L"name", { L"1", L"'b'", L"{\"k\":2}" });
    w.CallPageFunction(L"none", {});
    EXPECT_EQ(view->scripts, (std::vector<std::wstring> { L"name(1,'b',{\"k\":2})", L"none()" }));
}

TEST_F(WebviewWrapperTest, TheCaptionStripsDragTheWindowAt96And144Dpi)
{
    // A negative x counts from the client area's right edge (the window
    // library scales a window's size by the DPI when it makes it).
    struct Row {
        int dpi;
        int x, y;
        bool drags;
    };
    // The rows sit on both sides of each limit. At 96 dpi the strip is 12 pixels high left of x
    // 360 and 30 high from there on, and it ends 45 pixels before the right edge. At 144 dpi the
    // limits grow by 1.5: 12 gives 18, 30 gives 45, 360 gives 540, and 45 gives 67.5, cut to 67,
    // so -68 drags and -67 does not.
    const Row rows[] = {
        { 96, 5, 5, true }, { 96, 800, 5, true }, { 96, 100, 20, false }, { 96, 400, 20, true },
        { 96, 820, 5, false }, { 96, 400, 30, false }, { 96, -46, 11, true }, { 96, -45, 11, false },
        { 96, 359, 29, false }, { 96, 360, 29, true }, { 96, 5, 12, false }, { 96, -1, 5, false },
        { 144, 5, 17, true }, { 144, 5, 18, false }, { 144, 539, 44, false }, { 144, 540, 44, true },
        { 144, 540, 45, false }, { 144, -68, 5, true }, { 144, -67, 5, false },
    };
    for (const Row& row : rows) {
        SetDpi(row.dpi);
        OpenWrapper& w = Make();
        Open(w);
        int handled = 0;
        ui::RECT c {};
        ui::GetClientRect(w.GetHwnd(), &c);
        // With a client width of 860, -46 becomes 814 and still drags, while -45 becomes 815 and
        // does not.
        int x = row.x < 0 ? c.right + row.x : row.x;
        ui::LRESULT result = w.Press(x, row.y, &handled);
        ui::MSG m;
        // The drag is posted as a press on the caption, not sent, so it has to be looked for in
        // the queue. Taking it out also keeps it from being dispatched by a later Pump.
        bool posted = ui::PeekMessage(&m, w.GetHwnd(), ui::WM_NCLBUTTONDOWN, ui::WM_NCLBUTTONDOWN, ui::PM_REMOVE);
        EXPECT_EQ(posted, row.drags) << row.dpi << " " << x << "," << row.y;
        if (row.drags) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(handled, 1);
            EXPECT_EQ(m.wParam, ui::WPARAM(ui::HTCAPTION));
            EXPECT_EQ(m.lParam, ui::MakeLParam(x, row.y));
        }
        wrappers.clear();
        Pump();
    }
}

TEST_F(WebviewWrapperTest, TheViewFillsTheClientAreaLessOnePixelAndAWindowAtTheOriginIsCentredOverItsParent)
{
    OpenWrapper& centred = Make();
    Open(centred);
    ui::RECT r {};
    ui::GetWindowRect(centred.GetHwnd(), &r);
    EXPECT_EQ(r.left, 100 + (1000 - 860) / 2);
    EXPECT_EQ(r.top, 100 + (700 - 580) / 2);
    EXPECT_EQ(r.Width(), 860);
    EXPECT_EQ(ui::GetWindowStyle(centred.GetHwnd()) & 0x90000000u, 0x90000000u);
    EXPECT_TRUE(ui::GetWindowExStyle(centred.GetHwnd()) & ui::WS_EX_TOOLWINDOW);
    const CxRect& view = centred.Browser().GetRect();
    EXPECT_EQ(view.left, 1);
    EXPECT_EQ(view.top, 1);
    EXPECT_EQ(view.right, 859);
    EXPECT_EQ(view.bottom, 579);
    EXPECT_TRUE(centred.IsDrawBorder());
    EXPECT_EQ(centred.GetBorderColor(), 0xFE787878u);

    // A position other than the origin is kept as given, in screen coordinates: left stays 50 and
    // is not moved by the parent's 100.
    OpenWrapper& placed = Make();
    Open(placed, 50, 60, 950, 610);
    ui::GetWindowRect(placed.GetHwnd(), &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
}

} // namespace
