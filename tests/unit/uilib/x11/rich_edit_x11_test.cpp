// Two edits on a real display (Xvfb with openbox): a single-line number field
// and a multi-line text with CJK and an emoji, drawn by the window through
// the edits' text services. The screen is kept for a look when
// CORVANA_KEEP_DRAWN names a folder.

#include "uilib/windows/core_ui.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/tab.h"
#include "uilib/windows/ui_host.h"

#include "platform/richedit/messages.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "tests/support/x11_screenshot.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::Screenshot;
using testsupport::XvfbDisplay;

namespace {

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

bool IsDark(uint32_t argb)
{
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r + g + b < 3 * 110;
}

// Whether some pixel of the rectangle is dark: text was drawn there.
bool HasInk(ui::HWND hwnd, const CxRect& r)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (IsDark(ui::ReadSurfacePixel(hwnd, x, y)))
                return true;
    return false;
}

TEST(RichEditX11, TextOfBothEditsIsDrawnInsideThem)
{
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
        ASSERT_TRUE(window.Create(0, CxRect(100, 100, 500, 320), L"corvana-richedit", ui::WS_POPUP | ui::WS_VISIBLE, 0));

        const CxRect numberAt(20, 20, 260, 52);
        const CxRect chatAt(20, 70, 380, 200);
        CxRichEdit number;
        ASSERT_EQ(number.Create(window.GetHwnd(), numberAt, int(richedit::ES_AUTOHSCROLL) | kRichStyleNumberOnly), 1);
        number.SetTransparentBackground(false);
        SetRichEditFont(&number, 16, 0x00202020, L"");
        number.SetText(L"9876 5432 10");
        CxRichEdit chat;
        ASSERT_EQ(chat.Create(window.GetHwnd(), chatAt, int(richedit::ES_MULTILINE)), 1);
        chat.SetTransparentBackground(false);
        SetRichEditFont(&chat, 15, 0x00303030, L"");
        chat.SetText(L"会议马上开始 \U0001F600\r\nThe meeting starts soon, a long line that has to wrap inside the edit.");
        window.AddCtrl(&number, false);
        window.AddCtrl(&chat, false);
        number.SetLayoutRect(numberAt, false);
        chat.SetLayoutRect(chatAt, false);
        ui::InvalidateRect(window.GetHwnd(), nullptr, true);

        ui::HWND hwnd = window.GetHwnd();
        EXPECT_TRUE(PumpUntil([&] { return HasInk(hwnd, numberAt) && HasInk(hwnd, chatAt); }));
        // Nothing of the edits outside them: the band between the two keeps the window's background.
        uint32_t background = ui::ReadSurfacePixel(hwnd, 5, 5);
        for (int x = 20; x < 380; x += 7)
            ASSERT_EQ(ui::ReadSurfacePixel(hwnd, x, 61), background) << x;
        // The second line wraps: ink below the first two lines.
        EXPECT_GT(chat.GetLineCount(), 2);
        EXPECT_TRUE(HasInk(hwnd, CxRect(20, 70 + 2 * 20, 380, 200)));
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run(std::string("import -window root ") + dir + "/rich_edit_x11.png");
        window.DetachCtrl(&number);
        window.DetachCtrl(&chat);
        window.Destroy();
    }
    ui::SetBackend(nullptr);
}

// The login window's arrangement: a layered window on a compositor, the edit two
// containers down, placed by its position, its text given before its font (as
// the login's hints are): the text on the screen, in that font.
TEST(RichEditX11, TextOfAnEditInsideContainersOfALayeredWindowShowsOnTheScreen)
{
    XvfbDisplay::Options o;
    o.windowManager = true;
    XvfbDisplay display(o);
    ASSERT_TRUE(display.Ok()) << "no Xvfb display";
    std::string error;
    auto backend = ui::MakeX11Backend(display.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));
    display.StartCompositor();
    ASSERT_TRUE(XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000));
    {
        CxUiHost window(true);
        ASSERT_TRUE(window.Create(0, CxRect(100, 100, 488, 400), L"corvana-richedit-layered", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        const ui::HWND hwnd = window.GetHwnd();
        // The containers own what they hold.
        auto* area = new CxTab;
        area->Create(hwnd, CxRect(0, 0, 0, 0), 0);
        area->SetLayoutRect(CxRect(12, 52, -12, -12), false);
        // A white card, as the login window's background image is.
        area->SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        auto* frame = new CxTab;
        frame->Create(hwnd, CxRect(0, 0, 0, 0), 0);
        frame->SetLayoutRect(CxRect(5, 45, 350, 90), false);
        auto* edit = new CxRichEdit;
        ASSERT_EQ(edit->Create(hwnd, CxRect(35, 0, 240, 45), int(0x1700C180)), 1);
        edit->SetInset(CxRect(0, 10, 5, 0), false);
        edit->SetText(L"Username");
        SetRichEditFont(edit, 16, 0x00333333, L"");
        frame->AddChild(edit, true);
        area->AddChild(frame, true);
        window.AddCtrl(area, true);
        ui::InvalidateRect(hwnd, nullptr, true);

        // The edit's place on the screen: the window's corner, the two containers' offsets, its own.
        const CxRect at(100 + 12 + 5 + 35, 100 + 52 + 45, 100 + 12 + 5 + 240, 100 + 52 + 45 + 45);
        auto darkOnScreen = [&](const CxRect& r) {
            Screenshot shot(display);
            int n = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    n += IsDark(shot.At(x, y)) ? 1 : 0;
            return n;
        };
        int ink = 0;
        PumpUntil([&] { return (ink = darkOnScreen(at)) > 30; }, 10000);
        EXPECT_GT(ink, 30) << "the text on the screen";
        EXPECT_EQ(edit->GetRect(), CxRect(12 + 5 + 35, 52 + 45, 12 + 5 + 240, 52 + 45 + 45)) << "placed by its containers";
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run(std::string("import -window root ") + dir + "/rich_edit_x11_layered.png");

        window.Destroy();
    }
    display.StopCompositor();
    ui::SetBackend(nullptr);
}

} // namespace
