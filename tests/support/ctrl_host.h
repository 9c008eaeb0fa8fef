#pragma once
// The host of the control tests: a held program clock, a pump for this
// thread's queue, and a fixture that puts controls into a headless CxCoreUi
// at (100, 100) on the screen, drives them with synthetic mouse input and
// reads back what the window painted. Every control test hosts its controls
// here, so a change of window host changes one place.

#include "uilib/paint/ancestor.h"
#include "uilib/windows/core_ui.h"
#include "uilib/paint/ctrl_timers.h"

#include "platform/gfx/surface.h"
#include "platform/sys/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ctrltest {

// Each clock starts where the last one ended (plus a margin), so timers
// left from an earlier test never see time run backwards.
class HeldClock {
public:
    HeldClock()
        : m_now(LastEnd() + 100000)
    {
        sys::SetTestClock([this] { return m_now.load(); });
    }
    ~HeldClock()
    {
        LastEnd() = m_now.load();
        sys::SetTestClock({});
    }
    void Advance(uint64_t ms) { m_now += ms; }
    uint64_t Now() const { return m_now; }

private:
    static uint64_t& LastEnd()
    {
        static uint64_t end = 0;
        return end;
    }
    std::atomic<uint64_t> m_now;
};

// Dispatches everything that waits now (timers that are due included).
inline int Pump()
{
    int n = 0;
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
        ui::DispatchMessage(&m);
        ++n;
    }
    return n;
}

// Advances the clock in steps, pumping after each, so every timer sees each tick.
inline void RunFor(HeldClock& clock, uint64_t ms, uint64_t step = 5)
{
    for (uint64_t done = 0; done < ms; done += step) {
        clock.Advance(step);
        Pump();
    }
}

// The window of the control tests: a CxCoreUi whose map a test may look
// into first (true: the test took the message).
class TestHostWnd : public CxCoreUi {
public:
    std::function<bool(ui::UINT, ui::WPARAM, ui::LPARAM)> onMessage;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override
    {
        if (onMessage && onMessage(msg, wParam, lParam)) {
            result = 0;
            return true;
        }
        return CxCoreUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }
};

class CtrlHostFixture : public ::testing::Test {
protected:
    static constexpr int kHostX = 100;
    static constexpr int kHostY = 100;
    static constexpr int kHostWidth = 320;
    static constexpr int kHostHeight = 200;

    void SetUp() override
    {
        ui::SetCursorPos(0, 0);
        // Presses on empty space would start a move loop.
        host.SetMovable(false);
        ASSERT_TRUE(host.Create(0, CxRect(kHostX, kHostY, kHostX + kHostWidth, kHostY + kHostHeight), L"host",
                                ui::WS_VISIBLE, 0));
    }
    void TearDown() override
    {
        for (CxAncestor* c : host.Controls())
            host.DetachCtrl(c);
        ui::ReleaseCapture();
        ui::SetFocus(0);
        host.Destroy();
        RunFor(clock, 60, 10); // lets deferred work and deletions run
    }

    // Places the control at the client rectangle (unscaled) and attaches it.
    void Add(CxAncestor* control, const CxRect& rect)
    {
        control->SetRect(rect, false);
        control->SetLayoutRect(rect, false);
        host.AddCtrl(control, false);
    }
    // Mouse input at client points of the host.
    static void MoveTo(int x, int y) { ui::SendMouseMove(kHostX + x, kHostY + y); }
    static void Press(ui::MouseButton b = ui::MouseButton::Left) { ui::SendMouseButton(b, true); }
    static void Release(ui::MouseButton b = ui::MouseButton::Left) { ui::SendMouseButton(b, false); }
    // A press that cannot be the second of a double click.
    void FreshPress(ui::MouseButton b = ui::MouseButton::Left)
    {
        clock.Advance(ui::kDoubleClickMs + 1);
        Press(b);
    }
    // Runs what waits, then far enough for the event timer's next run (its
    // task runs on the first tick after 10 ms have passed).
    void Tick()
    {
        Pump();
        RunFor(clock, 20, 5);
    }
    // A control that lives until after the window is gone.
    template <class T>
    T& Make()
    {
        m_made.push_back(std::make_unique<T>());
        return static_cast<T&>(*m_made.back());
    }
    // Paints the whole client area and returns a copy of what the window shows.
    gfx::SurfacePtr Snapshot()
    {
        host.PaintWindow(CxRect(0, 0, kHostWidth, kHostHeight));
        auto shot = gfx::Surface::Create(kHostWidth, kHostHeight);
        for (int y = 0; y < kHostHeight; ++y)
            for (int x = 0; x < kHostWidth; ++x)
                shot->SetPixel(x, y, ui::ReadSurfacePixel(host.GetHwnd(), x, y));
        return shot;
    }
    // Keeps a snapshot for a look when CORVANA_KEEP_DRAWN names a folder.
    static void Keep(const gfx::Surface& shot, const std::string& name)
    {
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            shot.WritePng(std::string(dir) + "/" + name + ".png");
    }

    ~CtrlHostFixture() override
    {
        // Children go before the controls that hold them.
        while (!m_made.empty())
            m_made.pop_back();
        // Deletions the controls asked for on their way out run now: left, their
        // timer would fire on the next test's clock and take its deletions early.
        if (UiLib::PendingDeletions())
            UiLib::DelayDeleteTick();
    }

    HeldClock clock;
    TestHostWnd host;

private:
    std::vector<std::unique_ptr<CxAncestor>> m_made;
};

} // namespace ctrltest
