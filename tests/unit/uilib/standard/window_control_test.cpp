// The window control over windows of another thread (standing for another
// owner's): where it places a child and a pop-up, quick moves through its
// thread, a wrapped window that goes away, the host's state codes and the
// repaint requests it passes on.
#include "../ctrl_test_support.h"

#include "uilib/controls/window_control.h"
#include "uilib/paint/wnd_context.h"

#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace ctrltest;

namespace {

// Atomic because the window procedure counts on the foreign window's thread while the test reads
// from its own.
std::atomic<int> g_repaintRequests { 0 };

ui::LRESULT ForeignProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (msg == kMsgWinCtrlRepaint)
        ++g_repaintRequests;
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

// A window made and pumped by a thread of its own.
class Foreign {
public:
    Foreign(ui::HWND host, bool popup)
    {
        // The window class must be registered only once per process, however many Foreign objects
        // the tests make.
        static const bool registered = ui::RegisterWindowClass({ L"CorvanaForeign", &ForeignProc, 0 });
        (void)registered;
        // Started in the body and not in the initializer list: the atomics are declared after
        // m_thread, and the new thread must not touch them before they are initialized. The window
        // is created on this thread because its messages go to the thread that made it.
        m_thread = std::thread([this, host, popup] {
            ui::WindowDesc d;
            d.className = L"CorvanaForeign";
            d.style = (popup ? ui::WS_POPUP : ui::WS_CHILD) | ui::WS_VISIBLE;
            d.parent = host;
            d.x = popup ? 500 : 5;
            d.y = popup ? 500 : 5;
            d.cx = 40;
            d.cy = 20;
            m_hwnd = ui::CreateWindow(d);
            while (!m_quit) {
                ui::MSG m;
                while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
                    ui::DispatchMessage(&m);
                // Only the thread that created a window may destroy it, so Destroy() just raises a
                // flag and the work is done here. The exchange takes the flag back, so one request
                // destroys once.
                if (m_destroy.exchange(false)) {
                    ui::DestroyWindow(m_hwnd);
                    m_destroyed = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (ui::IsWindow(m_hwnd))
                ui::DestroyWindow(m_hwnd);
        });
        // Returns only once the handle exists, so Hwnd() can be used straight after construction.
        while (m_hwnd == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Foreign() { End(); }
    // May be called more than once: after the first join the thread is no longer joinable. Tests
    // and TearDown() call it, and the destructor does so again.
    void End()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Keeps the host's messages moving while it waits, so that the other thread is not held up by
    // a host that does not answer.
    void Destroy()
    {
        m_destroy = true;
        while (!m_destroyed)
            Pump();
    }
    ui::HWND Hwnd() const { return m_hwnd; }
    ui::RECT ScreenRect() const
    {
        ui::RECT r {};
        ui::GetWindowRect(m_hwnd, &r);
        return r;
    }

private:
    std::thread m_thread;
    std::atomic<ui::HWND> m_hwnd { 0 };
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_destroy { false };
    std::atomic<bool> m_destroyed { false };
};

// Pumps this thread (the host's) until the condition holds or 5 s passed.
bool WaitFor(const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the time, so one that already holds costs no wait. Running
    // out of time gives false, and the callers assert on the result.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class WindowControlHost : public CtrlHostFixture {
protected:
    void TearDown() override
    {
        // The mover thread is stopped first, while its target window still exists. Then the
        // foreign threads end, and the control lets go of its handle before the host is taken
        // down.
        control.SetThreadedMove(false);
        for (auto& f : foreign)
            f->End();
        control.Attach(ui::HWND(0));
        CtrlHostFixture::TearDown();
    }
    // Attach() gives the control the window's present rectangle, and Place() then moves both to
    // the wanted one. The control must not be in the host or hold another window when this is
    // called.
    Foreign& Wrap(bool popup, const CxRect& at)
    {
        foreign.push_back(std::make_unique<Foreign>(host.GetHwnd(), popup));
        host.AddCtrl(&control, false);
        control.Attach(foreign.back()->Hwnd());
        Place(at);
        return *foreign.back();
    }
    // As a window places a control: where its layout puts it, then there.
    void Place(const CxRect& r)
    {
        control.SetLayoutRect(r, false);
        control.SetRect(r, false);
    }
    // Where a client rectangle of the host lies on the screen.
    ui::RECT OnScreen(const CxRect& r) const
    {
        ui::POINT o { 0, 0 };
        ui::ClientToScreen(host.GetHwnd(), &o);
        return ui::RECT { o.x + r.left, o.y + r.top, o.x + r.right, o.y + r.bottom };
    }

    CxWindowControl control;
    // Held by pointer, so the references that Wrap() returns stay valid when the vector grows.
    std::vector<std::unique_ptr<Foreign>> foreign;
};

TEST_F(WindowControlHost, AChildIsPlacedInHostCoordinatesAndAPopupOnTheScreen)
{
    for (bool popup : { false, true }) {
        SCOPED_TRACE(popup ? "popup" : "child");
        const CxRect at(30, 40, 130, 90);
        Foreign& f = Wrap(popup, at);
        EXPECT_EQ(control.IsPopup(), popup);
        EXPECT_EQ(f.ScreenRect(), OnScreen(at));
        const CxRect next(60, 20, 100, 70);
        Place(next);
        // One expectation serves both kinds. A child is positioned from the host's client origin
        // and a pop-up from the screen's, yet both must end on the same screen rectangle.
        EXPECT_EQ(f.ScreenRect(), OnScreen(next));
        // Lets go of the window and leaves the host, so that the next round can add the same
        // control again.
        control.Attach(ui::HWND(0));
        host.DetachCtrl(&control);
        f.End();
    }
}

TEST_F(WindowControlHost, AttachTakesTheWindowsPlace)
{
    // Does without Wrap(), which would move the window and hide what Attach() read. The window was
    // made at (5, 5) with 40 x 20, hence the right edge 45 and the bottom 25.
    foreign.push_back(std::make_unique<Foreign>(host.GetHwnd(), false));
    host.AddCtrl(&control, false);
    control.Attach(foreign.back()->Hwnd());
    EXPECT_EQ(control.GetRect(), CxRect(5, 5, 45, 25)) << "its rectangle in host client coordinates";
    EXPECT_EQ(control.GetWindow(), foreign.back()->Hwnd());
    EXPECT_FALSE(control.IsPopup());
}

TEST_F(WindowControlHost, QuickThreadedMovesEndAtTheLastRectangleThroughOneThread)
{
    Foreign& f = Wrap(false, CxRect(0, 0, 50, 30));
    control.SetThreadedMove(true);
    ASSERT_TRUE(WaitFor([&] { return control.IsRunning(); }));
    const uint32_t mover = control.GetThreadId();
    control.SetThreadedMove(true);
    EXPECT_EQ(control.GetThreadId(), mover) << "turned on twice, one thread";
    EXPECT_TRUE(control.IsRunning());

    CxRect last;
    for (int i = 1; i <= 100; ++i) {
        // The size changes along with the place, so a stale move shows in either. The last pass, i
        // = 100, gives (100, 50, 152, 80), as 100 % 7 is 2.
        last = CxRect(i, i / 2, i + 50 + i % 7, i / 2 + 30);
        Place(last);
    }
    EXPECT_TRUE(WaitFor([&] { return f.ScreenRect() == OnScreen(last); }));
    // Nothing later arrives to move it elsewhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Pump();
    EXPECT_EQ(f.ScreenRect(), OnScreen(last));

    control.SetThreadedMove(false);
    // Checked without a wait: the thread must have ended by the time the call that turns it off
    // returns.
    EXPECT_FALSE(control.IsRunning());
    Place(CxRect(7, 7, 57, 37));
    EXPECT_EQ(f.ScreenRect(), OnScreen(CxRect(7, 7, 57, 37))) << "off again: moved at once";
}

TEST_F(WindowControlHost, AWrappedWindowThatIsGoneStopsMovesShowsAndTheThread)
{
    Foreign& f = Wrap(false, CxRect(10, 10, 60, 40));
    control.SetThreadedMove(true);
    ASSERT_TRUE(WaitFor([&] { return control.IsRunning(); }));
    // The control is not told and keeps the dead handle, so each call below has to cope with a
    // window that no longer exists.
    f.Destroy();
    Place(CxRect(20, 20, 80, 50));
    control.SetVisible(false);
    control.SetVisible(true);
    control.OnStateChange(3);
    // The next wake finds no window and ends the body.
    control.SetStopEvent(true);
    EXPECT_TRUE(WaitFor([&] { return !control.IsRunning(); }));

    // The thread's body has ended by itself here, and turning the mode off must still work.
    control.SetThreadedMove(false);
    Place(CxRect(30, 30, 90, 60)); // nothing to move, nothing to crash
}

TEST_F(WindowControlHost, StateCodesDriveAPopupOnlyAndAHiddenControlStaysHidden)
{
    Foreign& f = Wrap(true, CxRect(30, 40, 130, 90));
    const ui::HWND w = f.Hwnd();
    struct Case {
        int code;
        ui::ShowState after;
    };
    // The order counts, since each code acts on the state the previous one left: 3 and 5 hide a
    // shown window, 2 and 4 bring it back, and 1 leaves a shown one as it is.
    const Case cases[] = {
        { 3, ui::ShowState::Hidden },
        { 2, ui::ShowState::Normal },
        { 5, ui::ShowState::Hidden },
        { 4, ui::ShowState::Normal },
        { 1, ui::ShowState::Normal },
    };
    for (const Case& c : cases) {
        control.OnStateChange(c.code);
        EXPECT_EQ(ui::GetShowState(w), c.after) << c.code;
    }
    control.OnStateChange(5);
    // The table saw code 5 as Hidden through GetShowState(); this shows that the same code also
    // minimizes the window.
    EXPECT_TRUE(ui::IsIconic(w));
    control.OnStateChange(1);
    EXPECT_FALSE(ui::IsIconic(w)) << "code 1 restores a minimized window";

    // A control hidden by its owner outranks the host's state: code 2 showed the pop-up in the
    // table but must not do so now.
    control.SetVisible(false);
    EXPECT_FALSE(ui::IsWindowVisible(w));
    control.OnStateChange(2);
    EXPECT_FALSE(ui::IsWindowVisible(w)) << "code 2 on a hidden control";
    control.SetVisible(true);
    EXPECT_TRUE(ui::IsWindowVisible(w));

    control.Attach(ui::HWND(0));
    host.DetachCtrl(&control);
    Foreign& child = Wrap(false, CxRect(30, 40, 130, 90));
    for (int code : { 3, 5 }) {
        control.OnStateChange(code);
        EXPECT_TRUE(ui::IsWindowVisible(child.Hwnd())) << "a child ignores code " << code;
    }
}

TEST_F(WindowControlHost, RepaintsGoToTheWrappedWindowOrAsAMessageWhenLayered)
{
    Foreign& f = Wrap(false, CxRect(30, 40, 130, 90));
    ui::ValidateRect(f.Hwnd(), nullptr);
    control.Invalidate();
    ui::RECT r {};
    EXPECT_TRUE(ui::GetUpdateRect(f.Hwnd(), &r));
    // The control lies at (30, 40) to (130, 90); moved to the window's own origin, that is 100 x
    // 50 from zero.
    EXPECT_EQ(r, (ui::RECT { 0, 0, 100, 50 })) << "the control's rectangle in the window's own coordinates";

    // Drops requests counted earlier, so the wait below can ask for exactly one.
    g_repaintRequests = 0;
    host.GetHostState()->SetLayeredPaint(true);
    control.Invalidate();
    // The message is handled on the foreign thread, so the count may rise only after Invalidate()
    // has returned.
    EXPECT_TRUE(WaitFor([] { return g_repaintRequests.load() == 1; }));
    host.GetHostState()->SetLayeredPaint(false);
}

} // namespace
