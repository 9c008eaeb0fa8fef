// The dialog host on a real display (Xvfb with openbox and xcompmgr): a
// layered chooser-like dialog (background mode 4, two buttons) appears
// centred with its cut corners showing the root, moves with a drag on empty
// space and ends its modal run with 1 when a button's handler closes it with
// OK; a managed dialog closed with openbox's close key ends with 2. Input is
// played by xdotool from another thread while the run pumps this one.

#include "uilib/controls/button.h"
#include "uilib/windows/dlg_host.h"

#include "platform/gfx/gdi.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/x11_screenshot.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::Screenshot;
using testsupport::XvfbDisplay;

namespace {

constexpr uint32_t kSkin = 0xE0A030;

struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g)
{
    return os << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

class DlgHostX11 : public ::testing::Test {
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
        s_display->StartCompositor();
        XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000);
    }
    static void TearDownTestSuite()
    {
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display"; }

    // Read from the player thread; xwininfo of the X window.
    static Geometry Xwin(uint64_t id)
    {
        std::string out = s_display->Run("xwininfo -id " + std::to_string(id));
        if (out.find("IsViewable") == std::string::npos)
            return {};
        auto number = [&](const std::string& label) {
            size_t at = out.find(label + ":");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }

    static std::unique_ptr<XvfbDisplay> s_display;
};

std::unique_ptr<XvfbDisplay> DlgHostX11::s_display;

// A run that the played input did not end would hang the test: after a grace
// period the player ends it with a posted WM_CLOSE and says so.
bool EndIfStillRunning(ui::HWND hwnd)
{
    XvfbDisplay::WaitFor([&] { return !ui::IsWindow(hwnd); }, 3000);
    if (!ui::IsWindow(hwnd))
        return false;
    ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
    return true;
}

// A dialog that counts the pointer moves reaching it, so that the player
// starts once input arrives.
class ChooserDlg : public CxDlgHost {
public:
    std::atomic<int> moves { 0 };

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override
    {
        if (msg == ui::WM_MOUSEMOVE)
            ++moves;
        return CxDlgHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }
};

// Wiggles the pointer at (x, y) until the dialog sees it move.
bool WaitForPointer(const XvfbDisplay& x, ChooserDlg& dlg, int px, int py)
{
    int before = dlg.moves.load();
    int k = 0;
    return XvfbDisplay::WaitFor([&] {
        ++k;
        x.Run("xdotool mousemove " + std::to_string(px + (k & 1)) + " " + std::to_string(py));
        return dlg.moves.load() > before;
    }, 8000);
}

void Skin(CxDlgHost& dlg)
{
    void* bits = nullptr;
    gfx::HBITMAP bitmap = gfx::CreateDIBSection(48, 48, &bits);
    auto* px = static_cast<uint32_t*>(bits);
    for (int i = 0; i < 48 * 48; ++i)
        px[i] = 0xFF000000 | kSkin;
    dlg.GetBkImage()->LoadBitmapHandle(bitmap, L"x11-chooser-skin");
    gfx::DeleteObject(bitmap);
}

void Style(CxButton& b, const wchar_t* text, const CxRect& r)
{
    b.SetText(text, false);
    b.SetStateColors(0xFF3060C0, 0xFF4070D0, 0xFF2050B0, 0xFF808080);
    b.SetRect(r, false);
    b.SetLayoutRect(r, false);
}

// The chooser of the start-up: skin in background mode 4, layered, two buttons.
void MakeChooser(ChooserDlg& dlg, CxButton& first, CxButton& second)
{
    Skin(dlg);
    dlg.SetBkDrawMode(4);
    dlg.SetBkMargins(CxRect(8, 8, 8, 8));
    dlg.SetLayered(true);
    dlg.SetSize(ui::SIZE { 360, 220 }, true);
    dlg.SetTitle(L"corvana-chooser");
    Style(first, L"Test", CxRect(40, 150, 160, 190));
    Style(second, L"Production", CxRect(200, 150, 320, 190));
    dlg.AddCtrl(&first, false);
    dlg.AddCtrl(&second, false);
}

Geometry Centred(int width, int height)
{
    ui::RECT work = ui::GetMonitors().at(0).workArea;
    return { work.left + (work.Width() - width) / 2, work.top + (work.Height() - height) / 2, width, height };
}

TEST_F(DlgHostX11, LayeredChooserAppearsCentredWithCutCornersAndAButtonEndsItWithOk)
{
    ChooserDlg dlg;
    CxButton first, second;
    MakeChooser(dlg, first, second);
    int others = 0;
    first.Listen(kEventLButtonUp, [&] { dlg.CloseWithOk(); });
    second.Listen(kEventLButtonUp, [&] { ++others; });

    Geometry centred = Centred(360, 220);
    // What the root shows where the corners will be (a compositor paints its own root).
    Screenshot before(*s_display);
    uint32_t rootTopLeft = before.At(centred.x, centred.y), rootBottomRight = before.At(centred.x + 359, centred.y + 219);
    Geometry shown;
    uint32_t topLeft = 0, bottomRight = 0, inside = 0;
    bool reached = false;
    std::atomic<bool> forced { false };
    std::thread player;
    dlg.SetInitHook([&](CxCoreDlg* d) {
        uint64_t id = ui::CurrentBackend().NativeHandle(d->GetHwnd());
        ui::HWND hwnd = d->GetHwnd();
        player = std::thread([&, id, hwnd] {
            XvfbDisplay::WaitFor([&] { return (shown = Xwin(id)) == centred; }, 10000);
            XvfbDisplay::WaitFor([&] { return Screenshot(*s_display).At(shown.x + 20, shown.y + 20) == kSkin; }, 5000);
            const char* dir = std::getenv("CORVANA_KEEP_DRAWN");
            Screenshot shot(*s_display, dir ? std::string(dir) + "/dlg_host_x11_chooser.png" : std::string());
            topLeft = shot.At(shown.x, shown.y);
            bottomRight = shot.At(shown.x + 359, shown.y + 219);
            inside = shot.At(shown.x + 20, shown.y + 20);
            reached = WaitForPointer(*s_display, dlg, shown.x + 100, shown.y + 170);
            s_display->Run("xdotool click 1");
            forced = EndIfStillRunning(hwnd);
        });
    });
    intptr_t result = dlg.RunModal(0);
    player.join();
    EXPECT_EQ(shown, centred);
    EXPECT_EQ(inside, kSkin);
    EXPECT_EQ(topLeft, rootTopLeft) << std::hex << topLeft << ": the cut corner shows the root";
    EXPECT_EQ(bottomRight, rootBottomRight) << std::hex << bottomRight;
    EXPECT_TRUE(reached) << "no pointer input reached the dialog";
    EXPECT_FALSE(forced) << "the button did not end the run";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(others, 0);
    dlg.DetachCtrl(&first);
    dlg.DetachCtrl(&second);
}

TEST_F(DlgHostX11, DragOnEmptySpaceMovesTheLayeredChooser)
{
    ChooserDlg dlg;
    CxButton first, second;
    MakeChooser(dlg, first, second);
    Geometry shown, moved;
    bool reached = false;
    std::thread player;
    dlg.SetInitHook([&](CxCoreDlg* d) {
        uint64_t id = ui::CurrentBackend().NativeHandle(d->GetHwnd());
        ui::HWND hwnd = d->GetHwnd();
        player = std::thread([&, id, hwnd] {
            XvfbDisplay::WaitFor([&] { return (shown = Xwin(id)).width == 360; }, 10000);
            int sx = shown.x + 180, sy = shown.y + 60; // empty space
            reached = WaitForPointer(*s_display, dlg, sx, sy);
            s_display->Run("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy)
                           + " mousedown 1 sleep 0.3 mousemove " + std::to_string(sx + 20) + " " + std::to_string(sy + 15)
                           + " sleep 0.1 mousemove " + std::to_string(sx + 40) + " " + std::to_string(sy + 30)
                           + " sleep 0.2 mouseup 1");
            Geometry target { shown.x + 40, shown.y + 30, 360, 220 };
            XvfbDisplay::WaitFor([&] { return (moved = Xwin(id)) == target; }, 5000);
            ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
        });
    });
    EXPECT_EQ(dlg.RunModal(0), 2);
    player.join();
    EXPECT_TRUE(reached) << "no pointer input reached the dialog";
    EXPECT_EQ(moved, (Geometry { shown.x + 40, shown.y + 30, 360, 220 }));
    dlg.DetachCtrl(&first);
    dlg.DetachCtrl(&second);
}

TEST_F(DlgHostX11, OpenboxCloseKeyOnAManagedDialogEndsTheRunWithCancel)
{
    CxDlgHost dlg;
    dlg.SetSize(ui::SIZE { 300, 160 }, false);
    dlg.SetTitle(L"corvana-box");
    bool viewable = false;
    std::atomic<bool> forced { false };
    std::thread player;
    dlg.SetInitHook([&](CxCoreDlg* d) {
        uint64_t id = ui::CurrentBackend().NativeHandle(d->GetHwnd());
        ui::HWND hwnd = d->GetHwnd();
        player = std::thread([&, id, hwnd] {
            viewable = XvfbDisplay::WaitFor([&] { return Xwin(id).width == 300; }, 10000);
            // Under load openbox may not have made the dialog active when the
            // first key comes: the key is pressed again while the dialog stays.
            for (int attempt = 0; attempt < 3 && ui::IsWindow(hwnd); ++attempt) {
                s_display->Run("xdotool windowactivate --sync " + std::to_string(id) + " key alt+F4");
                XvfbDisplay::WaitFor([&] { return !ui::IsWindow(hwnd); }, 1500);
            }
            forced = EndIfStillRunning(hwnd);
        });
    });
    intptr_t result = dlg.RunModal(0);
    player.join();
    EXPECT_TRUE(viewable);
    EXPECT_FALSE(forced) << "the close key did not end the run";
    EXPECT_EQ(result, 2);
}

} // namespace
