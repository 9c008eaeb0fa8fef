// The pop-up menu on a real display (Xvfb with openbox): popped at the
// screen's bottom-right corner it stays inside the screen and its sub-menu
// opens to the left; a click on a row is reported once; a click on another
// window closes it. Placement is read with xwininfo, input played by xdotool,
// the layered menu's pixels read from a screenshot by ImageMagick.

#include "uilib/controls/button.h"
#include "uilib/windows/core_ui.h"
#include "uilib/windows/menu.h"
#include "uilib/base/message_loop.h"
#include "uilib/windows/popup_menu.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;

namespace {

// Pops up a menu and a tooltip on a real display and judges them by window geometry, screenshot
// pixels and reported commands. One display and back-end serve the suite, while each test gets its
// own host window and a menu of four rows, the last with two sub-rows. Messages pass through the
// same CxMessageLoop that the menu was given, before they are dispatched, so Pump has to run after
// each played input. The row size, 150 x 28, and the padding of 6 above the first row give the
// points that are clicked and sampled.
constexpr uint32_t kRowColour = 0xFF2E8B57; // sea green
// Differs from the rows' colour, so a sampled pixel tells which of the two menus is showing.
constexpr uint32_t kSubRowColour = 0xFFB03060;

// Layered frames are shown at the constant alpha 254: a channel may be one lower.
bool Near(uint32_t got, uint32_t want)
{
    // Compares blue, green and red; the top byte is left out, since a screenshot pixel comes
    // without alpha. A wanted channel of 0x2E, 46, accepts 44 to 48.
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (a < b - 2 || a > b + 2)
            return false;
    }
    return true;
}

struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
};

// Counts the row clicks and keeps the last one's parameter; other codes pass without a trace, so
// the tests can demand an exact count.
class Commands : public IMenuCallBack {
public:
    int OnMenuCommand(ui::UINT code, ui::WPARAM w, ui::LPARAM, bool&) override
    {
        if (code == kMsgOwnerItemClicked) {
            ++clicks;
            last = w;
        }
        return 0;
    }
    int clicks { 0 };
    ui::WPARAM last { 0 };
};

class MenuX11 : public ::testing::Test {
protected:
    // A failure leaves s_display null or not Ok, which the first ASSERT in SetUp reports for each
    // test.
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
        UiLib::UseWindowLayerMonitors();
    }
    static void TearDownTestSuite()
    {
        // Taken away before the display it was made for.
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        ASSERT_TRUE(host.Create(0, CxRect(100, 100, 500, 400), L"corvana-host", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        host.SetMovable(false);
        menu.SetCallBack(&commands);
        // The loop that Pump runs has to be this same one, or the menu would not see the messages
        // ahead of the windows.
        menu.SetMessageLoop(&loop);
        for (int i = 0; i < 4; ++i) {
            rows[i] = new CxListItem;
            // Four rows of this height make 112 of the menu's 124 pixels.
            rows[i]->SetRect(CxRect(0, 0, 150, 28), false);
            rows[i]->SetStateColors(kRowColour, 0xFF3CB371, kRowColour, 0xFF808080);
            menu.AddItem(rows[i]);
        }
        for (int i = 0; i < 2; ++i) {
            auto* sub = new CxListItem;
            sub->SetRect(CxRect(0, 0, 150, 28), false);
            // One colour for all four states: the pixel check on the sub-menu then holds wherever
            // the pointer is.
            sub->SetStateColors(kSubRowColour, kSubRowColour, kSubRowColour, kSubRowColour);
            // A sub-menu is keyed by the address of the row it hangs on; GetLevelWindow is asked
            // with the same cast of the same pointer.
            menu.AddItemToLevel(reinterpret_cast<intptr_t>(rows[3]), sub);
        }
        Pump(300);
    }
    void TearDown() override
    {
        // The menu goes first, while its host still exists; the Pump at the end handles messages
        // still queued.
        menu.Close();
        host.Destroy();
        Pump(150);
    }
    // The thread's loop: the menu's filter sees each message first.
    bool Pump(int ms, const std::function<bool()>& until = [] { return false; })
    {
        return XvfbDisplay::WaitFor([&] {
            ui::MSG m;
            while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
                // A message the loop has taken is finished and must not reach the windows a second
                // time.
                if (loop.PreTranslateMessage(&m))
                    continue;
                ui::TranslateMessage(&m);
                ui::DispatchMessage(&m);
            }
            return until();
        }, ms);
    }
    Geometry Xwin(ui::HWND hwnd)
    {
        // The X server is asked for the real placement, by the X window id behind the handle. A
        // label that is missing from the answer gives -1.
        std::string out = s_display->Run("xwininfo -id " + std::to_string(ui::CurrentBackend().NativeHandle(hwnd)));
        auto number = [&](const std::string& label) {
            size_t at = out.find(label + ":");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }
    // Callers check that there is a window before they ask.
    bool Viewable(ui::HWND hwnd)
    {
        return s_display->Run("xwininfo -id " + std::to_string(ui::CurrentBackend().NativeHandle(hwnd)))
                   .find("IsViewable") != std::string::npos;
    }
    // A screen pixel as ImageMagick reads it from a screenshot: 0xRRGGBB.
    uint32_t ScreenPixel(int x, int y, const std::string& keepAs)
    {
        std::string file = "/tmp/corvana-menu-x11-" + std::to_string(getpid()) + ".png";
        s_display->Run("import -window root " + file);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            s_display->Run("cp " + file + " " + std::string(dir) + "/" + keepAs + ".png");
        // Crops the screenshot to one pixel and prints it as text, which names the colour as # and
        // hex digits.
        std::string out = s_display->Run("convert " + file + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y)
                                         + " -depth 8 txt:-");
        std::remove(file.c_str());
        // Searched from the end because the text output opens with a header line that has a # of
        // its own.
        size_t hash = out.rfind('#');
        // Six digits give 0xRRGGBB. The fallback has its top byte set, which no real pixel has, so
        // it can't pass an exact comparison.
        return hash == std::string::npos ? 0xFFFFFFFFu : static_cast<uint32_t>(std::stoul(out.substr(hash + 1, 6), nullptr, 16));
    }
    void PopAtTheCorner()
    {
        // The pointer is brought to the corner before the menu opens there.
        s_display->Run("xdotool mousemove 1275 795");
        Pump(200);
        // The rectangle is as wide as a row and has no height. It reaches x 1425, beyond the
        // screen, so the menu has to move to fit.
        menu.Popup(true, CxRect(1275, 795, 1425, 795), false, nullptr);
        // The handle is tested first, since there may be no window yet.
        ASSERT_TRUE(Pump(5000, [&] { return menu.GetTopWindowHandle() && Viewable(menu.GetTopWindowHandle()); }));
        Pump(300);
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    CxMessageLoop loop;
    CxCoreUi host;
    Commands commands;
    // Declared after the loop, the host and the callback object, so it is destroyed before them;
    // it was given pointers to the loop and the callback.
    CxMenu menu;
    // Kept to identify rows: as the key of the sub-menu and as the expected parameter of a click.
    CxListItem* rows[4] {};
};

std::unique_ptr<XvfbDisplay> MenuX11::s_display;

TEST_F(MenuX11, AtTheBottomRightCornerTheMenuStaysOnScreenAndItsSubMenuOpensToTheLeft)
{
    PopAtTheCorner();
    const ui::RECT screen = ui::VirtualScreenRect();
    Geometry top = Xwin(menu.GetTopWindowHandle());
    // Four rows and the padding: 4 x 28 + 12 high, 150 + 5 wide.
    EXPECT_EQ(top.width, 155);
    EXPECT_EQ(top.height, 124);
    // Exact, not just inside: the menu is moved left until its right edge meets the screen's.
    EXPECT_EQ(top.x + top.width, screen.right) << top.x;
    EXPECT_LE(top.y + top.height, screen.bottom) << top.y;
    EXPECT_GE(top.y, 0);

    // The layered frame shows the rows: the first row's middle is its colour.
    uint32_t shown = ScreenPixel(top.x + 60, top.y + 6 + 14, "menu_x11_top");
    EXPECT_TRUE(Near(shown, kRowColour)) << std::hex << shown;
    EXPECT_EQ(ScreenPixel(top.x + 2, top.y + 2, "menu_x11_top"), 0u) << "the padding is clear: the screen shows";

    // Hovering the last row opens its rows beside it, to the left.
    s_display->Run("xdotool mousemove " + std::to_string(top.x + 60) + " " + std::to_string(top.y + 6 + 3 * 28 + 14));
    // Set within the condition, because the sub-menu's window is looked up again on each round
    // until hovering has brought it up.
    CxUiMenu* sub = nullptr;
    ASSERT_TRUE(Pump(5000, [&] {
        sub = menu.GetLevelWindow(reinterpret_cast<intptr_t>(rows[3]));
        return sub && Viewable(sub->GetHwnd());
    }));
    Pump(300);
    Geometry s = Xwin(sub->GetHwnd());
    // The sub-menu must end left of the pointer's x; it may overlap the parent menu's edge.
    EXPECT_LT(s.x + s.width, top.x + 60) << "left of the row: " << s.x;
    EXPECT_LE(s.y + s.height, screen.bottom);
    shown = ScreenPixel(s.x + 40, s.y + 6 + 14, "menu_x11_sub");
    EXPECT_TRUE(Near(shown, kSubRowColour)) << std::hex << shown;
}

TEST_F(MenuX11, AClickOnARowIsReportedOnceAndAClickOnAnotherWindowClosesTheMenu)
{
    PopAtTheCorner();
    Geometry top = Xwin(menu.GetTopWindowHandle());
    // 6 + 28 + 14 is 48, the middle of the second row, rows[1].
    s_display->Run("xdotool mousemove " + std::to_string(top.x + 60) + " " + std::to_string(top.y + 6 + 28 + 14)
                   + " sleep 0.2 click 1");
    EXPECT_TRUE(Pump(5000, [&] { return commands.clicks >= 1; }));
    // The wait above ends at the first report; this extra time would let a second one show up in
    // the count.
    Pump(400);
    EXPECT_EQ(commands.clicks, 1);
    // The parameter is the row's address as a CxAncestor pointer, so the same cast is needed for
    // the comparison.
    EXPECT_EQ(commands.last, reinterpret_cast<ui::WPARAM>(static_cast<CxAncestor*>(rows[1])));
    EXPECT_NE(menu.GetTopWindowHandle(), 0u) << "a choice does not close it";

    // The centre of the host window, which covers 100, 100 to 500, 400.
    s_display->Run("xdotool mousemove 300 250 sleep 0.2 click 1");
    EXPECT_TRUE(Pump(5000, [&] { return menu.GetTopWindowHandle() == 0; }));
    // The click outside closes the menu without being reported as a row.
    EXPECT_EQ(commands.clicks, 1);
}

TEST_F(MenuX11, AControlsTooltipCardSlidesInBesideTheCursorWhiteWithItsText)
{
    CxButton button;
    button.SetRect(CxRect(20, 20, 120, 60), false);
    button.SetLayoutRect(CxRect(20, 20, 120, 60), false);
    host.AddCtrl(&button, false);
    button.SetToolTip(L"Share the screen");
    // Outside the button, which covers 120, 120 to 220, 160 on the screen. The card is therefore
    // shown by the call below, and its place follows the pointer: the same x, and 20 pixels lower.
    s_display->Run("xdotool mousemove 200 200");
    Pump(300);
    ASSERT_TRUE(button.ShowToolTip(true));
    CxPoPupMenu* tip = button.GetToolTipWnd();
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(Pump(5000, [&] { return Viewable(tip->GetHwnd()); }));
    Pump(300);
    Geometry g = Xwin(tip->GetHwnd());
    EXPECT_EQ(g.x, 200);
    EXPECT_EQ(g.y, 220);
    EXPECT_EQ(g.height, 30);
    EXPECT_GT(g.width, 60);
    EXPECT_EQ(ScreenPixel(g.x + 5, g.y + 15, "menu_x11_tooltip"), 0xFFFFFFu) << "left of the text: the white fill";
    // Some pixel of the text line is dark.
    std::string file = "/tmp/corvana-tip-x11-" + std::to_string(getpid()) + ".png";
    s_display->Run("import -window root " + file);
    // Leaves out 12 pixels at either side and 5 above and below in the 30 pixel high card, so a
    // dark edge can't be taken for text.
    std::string darkest = s_display->Run("convert " + file + " -crop " + std::to_string(g.width - 24) + "x20+"
                                         + std::to_string(g.x + 12) + "+" + std::to_string(g.y + 5)
                                         + " -colorspace gray -format %[fx:minima] info:");
    std::remove(file.c_str());
    EXPECT_LT(std::atof(darkest.c_str()), 0.4) << darkest;
    button.ShowToolTip(false);
    EXPECT_TRUE(Pump(5000, [&] { return button.GetToolTipWnd() == nullptr && !ui::IsWindow(tip->GetHwnd()); }));
    // The button is local to this test, while the host lives on until TearDown.
    host.DetachCtrl(&button);
}

} // namespace
