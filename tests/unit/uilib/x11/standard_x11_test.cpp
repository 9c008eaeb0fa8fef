// A tree, a slider, a toggle row and a window control on a real display
// (Xvfb with openbox), played by xdotool: a click on the track jumps, a click
// on a department collapses it, the toggle disables its slider, and the
// wrapped child window of another thread sits where the control is, as
// xwininfo reads it.

#include "../standard/images.h"

#include "uilib/windows/core_ui.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/controls/slider_ex.h"
#include "uilib/controls/tree_view.h"
#include "uilib/controls/window_control.h"

#include "platform/ui/backend.h"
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
using namespace stdimages;

namespace {

// Empties the calling thread's message queue before each test of the condition, so a condition
// that depends on a dispatched message can come true. A condition that is constantly false turns
// the call into a plain pump for the given time.
bool PumpUntil(const std::function<bool()>& check, int ms = 5000)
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

// One sink serves both the slider and the toggle row, so position holds the last value either
// reported and enabledChanges adds up both.
struct Sink : ISliderImpl {
    std::atomic<unsigned> position { 0 };
    std::atomic<int> enabledChanges { 0 };
    void OnPosChanged(CxSlider*, unsigned p) override { position = p; }
    void OnEnableChanged(CxSlider*, bool) override { ++enabledChanges; }
};

ui::LRESULT ChildProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(StandardControlsX11, ClicksDriveTheControlsAndTheWrappedWindowFollowsItsControl)
{
    ASSERT_TRUE(Register());
    XvfbDisplay::Options o;
    o.windowManager = true;
    XvfbDisplay display(o);
    ASSERT_TRUE(display.Ok()) << "no Xvfb display";
    std::string error;
    auto backend = ui::MakeX11Backend(display.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));
    {
        CxCoreUi window;
        window.SetMovable(false);
        window.GetHostState()->SetSyncEvents(true);
        window.SetBkColor(0xFFF4F4F4);

        CxTreeView tree;
        tree.SetRowHeight(24);
        tree.SetExpandIcons(kExpandedIcon, kCollapsedIcon);
        tree.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        // Items come from new and are not deleted by the test itself; the tree is emptied with
        // DeleteAllItems before the window goes.
        auto item = [&](CxTreeItem* parent, const wchar_t* text) {
            auto* i = new CxTreeItem;
            i->SetRect(CxRect(0, 0, 180, 24), false);
            i->SetText(text, false);
            tree.InsertItem(parent, i, 0);
            return i;
        };
        CxTreeItem* sales = item(nullptr, L"Sales");
        item(sales, L"Ada Lin");
        CxTreeItem* north = item(sales, L"North");
        item(north, L"Bo Chen");
        CxTreeItem* support = item(nullptr, L"Support");
        item(support, L"Cy Wu");
        // With Sales and North open and Support closed, five of the six items show: Sales, Ada
        // Lin, North, Bo Chen and Support.
        tree.Expand(sales, kTreeExpand);
        tree.Expand(north, kTreeExpand);
        const CxRect treeAt(10, 10, 190, 170);
        tree.SetRect(treeAt, false);
        tree.SetLayoutRect(treeAt, false);

        // Declared ahead of the slider and the row, so it is destroyed after both controls that
        // hold its address.
        Sink sink;
        CxSlider slider;
        const CxRect sliderAt(210, 20, 390, 40);
        slider.Create(0, sliderAt, 0);
        slider.SetStateImages(kTrack, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
        slider.SetThumbImages(kThumb, kThumb, kThumb, kThumb);
        slider.SetFillColor(0xFF3080E0);
        slider.SetRange(0, 100);
        // Set before the sink is attached, so the sink does not hear of it, and different from the
        // 50 that the click must produce.
        slider.SetPos(20);
        slider.SetNotify(&sink);
        slider.SetRect(sliderAt, false);
        slider.SetLayoutRect(sliderAt, false);

        CxSliderEx row;
        const CxRect rowAt(210, 60, 390, 90);
        row.Create(0, rowAt, 0);
        row.SetToggleImages(0, kToggleOff, kToggleOff, kToggleOff, kToggleOff);
        row.SetToggleImages(1, kToggleOn, kToggleOn, kToggleOn, kToggleOn);
        row.SetTrackImage(kTrack, L"PNG");
        row.SetThumbImages(kThumb, kThumb, kThumb, kThumb);
        row.SetBarImage(kBar, L"PNG");
        row.SetRange(0, 100);
        row.SetPos(60);
        row.SetMargins(CxRect(4, 0, 8, 0));
        row.SetNotify(&sink);
        row.SetRect(rowAt, false);
        row.SetLayoutRect(rowAt, false);

        window.AddCtrl(&tree, false);
        window.AddCtrl(&slider, false);
        window.AddCtrl(&row, false);
        // The popup's top left corner is at (100, 100) on the screen, hence the 100 added to
        // control coordinates in the checks and clicks below.
        ASSERT_TRUE(window.Create(0, CxRect(100, 100, 500, 400), L"corvana-standard", ui::WS_POPUP | ui::WS_VISIBLE, 0));

        // The child window of another owner: made and pumped by its own thread.
        static const bool registered = ui::RegisterWindowClass({ L"CorvanaX11Child", &ChildProc, 0 });
        (void)registered;
        // Written by the owner thread and read by the test thread, as quit is the other way round;
        // both are atomic for that reason.
        std::atomic<ui::HWND> child { 0 };
        std::atomic<bool> quit { false };
        // The lambda works on the test's locals by reference, so the thread has to be joined
        // before they go out of scope.
        std::thread owner([&] {
            ui::WindowDesc d;
            d.className = L"CorvanaX11Child";
            d.style = ui::WS_CHILD | ui::WS_VISIBLE;
            d.parent = window.GetHwnd();
            d.x = 5;
            d.y = 250;
            d.cx = 30;
            d.cy = 20;
            child = ui::CreateWindow(d);
            while (!quit) {
                ui::MSG m;
                while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
                    ui::DispatchMessage(&m);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Destroyed by the thread that created it, once quit has ended its message loop.
            ui::DestroyWindow(child);
        });
        // The test thread owns the parent window, so it keeps dispatching messages while the other
        // thread creates the child.
        ASSERT_TRUE(PumpUntil([&] { return child != 0; }));
        CxWindowControl control;
        window.AddCtrl(&control, false);
        control.Attach(child.load());
        const CxRect controlAt(210, 120, 330, 180);
        // The first rectangle is set with threaded move still off, the second with it on. They
        // differ in position and size, so the check cannot pass on the first placement.
        control.SetLayoutRect(controlAt, false);
        control.SetRect(controlAt, false);
        control.SetThreadedMove(true);
        const CxRect movedTo(220, 200, 380, 280);
        control.SetLayoutRect(movedTo, false);
        control.SetRect(movedTo, false);

        // Reads the real geometry from the X server rather than from the library's own record.
        // Right and bottom are the origin plus the size.
        auto xwin = [&](ui::HWND hwnd) {
            std::string out = display.Run("xwininfo -id " + std::to_string(ui::CurrentBackend().NativeHandle(hwnd)));
            auto number = [&](const std::string& label) {
                size_t at = out.find(label + ":");
                // A missing label gives -1, so failed output becomes the rectangle (-1, -1, -2,
                // -2), which never equals the expected one. The extra 1 steps over the colon, and
                // atoi skips the blanks after it.
                return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
            };
            return CxRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                          number("Absolute upper-left X") + number("Width"), number("Absolute upper-left Y") + number("Height"));
        };
        // Expects (320, 300, 480, 380), a window of 160 x 80. It polls because the move need not
        // be finished when SetRect returns.
        EXPECT_TRUE(PumpUntil([&] { return xwin(child) == CxRect(100 + 220, 100 + 200, 100 + 380, 100 + 280); }))
            << "the threaded move reaches the real window";
        // The condition never holds, so this pumps for 300 ms and the result is ignored; the
        // picture below is taken after that.
        PumpUntil([] { return false; }, 300);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run(std::string("import -window root ") + dir + "/standard_x11_before.png");

        // d = 90 - 10, over a span of 180 - 20: 50.
        display.Run("xdotool mousemove " + std::to_string(100 + 210 + 90) + " " + std::to_string(100 + 30) + " click 1");
        EXPECT_TRUE(PumpUntil([&] { return slider.GetPos() == 50; })) << slider.GetPos();
        EXPECT_EQ(sink.position.load(), 50u);

        // Taken from the laid-out item, so the click lands at mid-height of the Sales row, 100
        // pixels in from its left edge.
        const CxRect s = sales->GetRect();
        display.Run("xdotool mousemove " + std::to_string(100 + s.left + 100) + " " + std::to_string(100 + (s.top + s.bottom) / 2)
                    + " click 1");
        // Collapsing Sales hides Ada Lin, North and Bo Chen, which leaves Sales and Support of the
        // five rows.
        EXPECT_TRUE(PumpUntil([&] { return tree.GetItemCount() == 2; })) << tree.GetItemCount();

        const CxRect b = row.GetToggleButton()->GetRect();
        display.Run("xdotool mousemove " + std::to_string(100 + (b.left + b.right) / 2) + " "
                    + std::to_string(100 + (b.top + b.bottom) / 2) + " click 1");
        EXPECT_TRUE(PumpUntil([&] { return row.IsToggled(); }));
        // The count covers both controls, so exactly one also means that the plain slider reported
        // no enable change.
        EXPECT_EQ(sink.enabledChanges.load(), 1);
        PumpUntil([] { return false; }, 300);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run(std::string("import -window root ") + dir + "/standard_x11_after.png");

        // The control lets go of the child window before the owner thread is told to destroy it.
        control.SetThreadedMove(false);
        control.Attach(ui::HWND(0));
        quit = true;
        // Waits until the child is destroyed, so this happens before its parent window is.
        owner.join();
        tree.DeleteAllItems();
        UiLib::DelayDeleteTick();
        // The controls are locals declared after the window and so are destroyed before it;
        // detaching them keeps it from holding pointers to dead objects.
        for (CxAncestor* c : window.Controls())
            window.DetachCtrl(c);
        window.Destroy();
        PumpUntil([] { return false; }, 100);
    }
    // Comes after the inner scope, so the window and controls are gone before the backend they
    // used is removed.
    ui::SetBackend(nullptr);
    ui::SetMonitors({});
}

} // namespace
