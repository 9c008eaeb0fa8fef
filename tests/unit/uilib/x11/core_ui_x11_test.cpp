// The window host on a real display (Xvfb with openbox): a click on a button
// raises its click event, a drag on empty space moves the window and double
// clicks maximize it to the work area and restore it. Placement is read with
// xwininfo; input is played by xdotool.

#include "uilib/controls/button.h"
#include "uilib/windows/core_ui.h"
#include "uilib/paint/ctrl_events.h"

#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;

namespace {

bool PumpUntil(const std::function<bool()>& check, int ms = 20000)
{
    return XvfbDisplay::WaitFor([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            ui::TranslateMessage(&m);
            ui::DispatchMessage(&m);
        }
        return check();
    }, ms);
}

struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g)
{
    return os << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

Geometry Of(const ui::RECT& r) { return { r.left, r.top, r.Width(), r.Height() }; }

class CoreUiX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
    }
    static void TearDownTestSuite()
    {
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        window.SetMovable(true);
        window.SetResizable(true);
        window.GetHostState()->SetSyncEvents(true);
        button.SetText(L"Click", false);
        button.SetStateColors(0xFF3060C0, 0xFF4070D0, 0xFF2050B0, 0xFF808080);
        button.SetRect(CxRect(40, 40, 140, 80), false);
        button.SetLayoutRect(CxRect(40, 40, 140, 80), false);
        window.AddCtrl(&button, false);
        ASSERT_TRUE(window.Create(0, CxRect(100, 100, 500, 400), L"corvana-host", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        ASSERT_TRUE(PumpUntil([&] { return Xwin() == Geometry { 100, 100, 400, 300 }; })) << Xwin();
    }
    void TearDown() override
    {
        window.DetachCtrl(&button);
        window.Destroy();
        PumpUntil([] { return false; }, 100);
    }
    Geometry Xwin() { return XwinOf(ui::CurrentBackend().NativeHandle(window.GetHwnd())); }
    static Geometry XwinOf(uint64_t xid)
    {
        std::string out = s_display->Run("xwininfo -id " + std::to_string(xid));
        auto number = [&](const std::string& label) {
            size_t at = out.find(label + ":");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }
    // xdotool plays on another thread, which then waits for the window to be
    // placed: this thread only pumps (a move loop runs inside the pump), so a
    // slow xwininfo never holds back the second press of a double click.
    void Play(const std::string& commands, const Geometry& placed)
    {
        const uint64_t xid = ui::CurrentBackend().NativeHandle(window.GetHwnd());
        std::atomic<bool> done { false };
        std::thread player([&] {
            s_display->Run("xdotool " + commands);
            XvfbDisplay::WaitFor([&] { return XwinOf(xid) == placed; }, 20000);
            done = true;
        });
        PumpUntil([&] { return done.load(); }, 40000);
        player.join();
    }
    static std::unique_ptr<XvfbDisplay> s_display;
    CxButton button;
    CxCoreUi window;
};

std::unique_ptr<XvfbDisplay> CoreUiX11::s_display;

TEST_F(CoreUiX11, ClickOnTheButtonRaisesItsClickEvent)
{
    int clicks = 0;
    button.Listen(kEventLButtonUp, [&] { ++clicks; });
    PumpUntil([] { return false; }, 300);
    if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
        s_display->Run(std::string("import -window root ") + dir + "/core_ui_x11.png");
    s_display->Run("xdotool mousemove 190 160 click 1");
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; })) << clicks;
    EXPECT_EQ(Xwin(), (Geometry { 100, 100, 400, 300 })) << "a press on a control does not move the window";
}

TEST_F(CoreUiX11, DragOnEmptySpaceMovesTheWindowByTheDrag)
{
    Play("mousemove 400 300 mousedown 1 sleep 0.3 mousemove 430 320 sleep 0.1 mousemove 460 340 sleep 0.2 mouseup 1",
         Geometry { 160, 140, 400, 300 });
    EXPECT_EQ(Xwin(), (Geometry { 160, 140, 400, 300 }));
}

TEST_F(CoreUiX11, DoubleClickOnEmptySpaceMaximizesToTheWorkAreaAndASecondRestores)
{
    ui::RECT work = ui::GetMonitors().at(0).workArea;
    Play("mousemove 400 300 click --repeat 2 --delay 80 1", Of(work));
    EXPECT_EQ(Xwin(), Of(work));
    EXPECT_TRUE(ui::IsZoomed(window.GetHwnd()));
    PumpUntil([] { return false; }, 600); // past the double-click time
    Play("mousemove 600 500 click --repeat 2 --delay 80 1", Geometry { 100, 100, 400, 300 });
    EXPECT_EQ(Xwin(), (Geometry { 100, 100, 400, 300 }));
}

} // namespace
