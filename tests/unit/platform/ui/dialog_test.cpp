// Modal and modeless dialogs of the window layer: the run's order (created,
// WM_INITDIALOG, owner disabled, shown, loop, owner enabled, destroyed), the
// end after the message in which EndDialog was called, -1 for a dialog that
// cannot be made, WM_CLOSE and WM_QUIT during a run, and the template's
// dialog units in pixels.

#include "test_window.h"

#include "platform/gfx/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace ui;

namespace {

// What the dialog procedure of a test does; one run at a time.
struct Script {
    std::function<intptr_t(HWND, UINT, WPARAM, LPARAM)> onMessage;
    std::vector<UINT> seen;
};
Script* g_script = nullptr;

intptr_t ScriptProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (!g_script)
        return 0;
    g_script->seen.push_back(msg);
    return g_script->onMessage ? g_script->onMessage(hwnd, msg, w, l) : 0;
}

class DialogRun : public ::testing::Test {
protected:
    void SetUp() override { g_script = &script; }
    void TearDown() override
    {
        g_script = nullptr;
        uitest::Drain();
    }
    static DialogTemplate Tpl()
    {
        DialogTemplate t;
        t.style = WS_POPUP | WS_SYSMENU | DS_SETFONT;
        t.cx = 200;
        t.cy = 100;
        t.fontFace = L"微软雅黑";
        t.pointSize = 9;
        return t;
    }
    Script script;
};

constexpr UINT kEndNow = WM_USER + 1;
constexpr UINT kAfterEnd = WM_USER + 2;

TEST_F(DialogRun, OwnerIsDisabledForTheRunAndTheRunEndsAfterTheMessageThatEndedIt)
{
    uitest::Recorder ownerRec;
    HWND owner = uitest::MakeWindow(&ownerRec, 0, WS_VISIBLE, 0, 0, 400, 300);
    ASSERT_TRUE(owner);
    HWND dialog = 0;
    bool ownerEnabledAtInit = false, ownerEnabledInRun = true, visibleInRun = false;
    LPARAM init = 0;
    script.onMessage = [&](HWND hwnd, UINT msg, WPARAM, LPARAM l) -> intptr_t {
        if (msg == WM_INITDIALOG) {
            dialog = hwnd;
            init = l;
            ownerEnabledAtInit = IsWindowEnabled(owner);
            PostMessage(hwnd, kEndNow, 0, 0);
            PostMessage(hwnd, kAfterEnd, 0, 0);
        } else if (msg == kEndNow) {
            ownerEnabledInRun = IsWindowEnabled(owner);
            visibleInRun = IsWindowVisible(hwnd);
            EXPECT_TRUE(IsModalDialog(hwnd));
            EXPECT_TRUE(EndDialog(hwnd, 42));
            EXPECT_FALSE(EndDialog(hwnd, 43)) << "a run ends once";
            return 1;
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxParam(Tpl(), owner, &ScriptProc, 7), 42);
    EXPECT_EQ(init, 7);
    EXPECT_TRUE(ownerEnabledAtInit) << "WM_INITDIALOG comes before the owner is disabled";
    EXPECT_FALSE(ownerEnabledInRun);
    EXPECT_TRUE(visibleInRun);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(std::find(script.seen.begin(), script.seen.end(), kAfterEnd), script.seen.end())
        << "the message posted after the ending one is not handled by the run";
    DestroyWindow(owner);
}

TEST_F(DialogRun, WindowSizeFollowsTheDialogUnitsOfTheTemplateFont)
{
    // The rule, from the font directly: average of the 52 letters, text height.
    gfx::LogFont lf;
    lf.height = -12; // 9 pt at 96 DPI
    lf.weight = 400;
    lf.faceName = L"微软雅黑";
    gfx::HDC dc = gfx::CreateSurfaceDC(gfx::Surface::Create(1, 1));
    gfx::HFONT font = gfx::CreateFontIndirectW(&lf);
    gfx::SelectObject(dc, font);
    gfx::Size letters {};
    gfx::TextMetrics tm {};
    gfx::GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &letters);
    gfx::GetTextMetricsW(dc, &tm);
    gfx::DeleteDC(dc);
    gfx::DeleteObject(font);
    int baseX = (letters.cx / 26 + 1) / 2;
    ASSERT_GT(baseX, 0);
    ASSERT_GT(tm.height, 0);

    RECT client {};
    script.onMessage = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> intptr_t {
        if (msg == WM_INITDIALOG) {
            GetClientRect(hwnd, &client);
            EndDialog(hwnd, IDOK);
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxParam(Tpl(), 0, &ScriptProc, 0), IDOK);
    EXPECT_EQ(client.Width(), static_cast<int>(std::lround(200.0 * baseX / 4)));
    EXPECT_EQ(client.Height(), static_cast<int>(std::lround(100.0 * tm.height / 8)));
}

TEST_F(DialogRun, ADialogThatCannotBeMadeGivesMinusOne)
{
    uitest::Recorder rec;
    HWND gone = uitest::MakeWindow(&rec);
    DestroyWindow(gone);
    EXPECT_EQ(DialogBoxParam(Tpl(), gone, &ScriptProc, 0), -1) << "a dead owner";
    script.onMessage = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> intptr_t {
        if (msg == WM_CREATE) {
            SetDialogResult(hwnd, -1);
            return 1;
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxParam(Tpl(), 0, &ScriptProc, 0), -1) << "WM_CREATE refused";
}

TEST_F(DialogRun, CloseEndsWithCancelAndQuitEndsTheRunAndIsPostedAgain)
{
    script.onMessage = [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> intptr_t {
        if (msg == WM_INITDIALOG)
            PostMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    };
    EXPECT_EQ(DialogBoxParam(Tpl(), 0, &ScriptProc, 0), IDCANCEL);

    HWND dialog = 0;
    script.onMessage = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> intptr_t {
        if (msg == WM_INITDIALOG) {
            dialog = hwnd;
            PostQuitMessage(5);
        }
        return 0;
    };
    EXPECT_EQ(DialogBoxParam(Tpl(), 0, &ScriptProc, 0), 0);
    EXPECT_FALSE(IsWindow(dialog));
    MSG m {};
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
}

TEST_F(DialogRun, ModelessDialogStaysAfterCreateAndEndDialogRefusesIt)
{
    DialogTemplate t = Tpl();
    t.style |= WS_VISIBLE;
    HWND dialog = CreateDialogParam(t, 0, &ScriptProc, 0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_NE(std::find(script.seen.begin(), script.seen.end(), WM_INITDIALOG), script.seen.end());
    EXPECT_FALSE(EndDialog(dialog, IDOK));
    EXPECT_FALSE(IsModalDialog(dialog));
    SendMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(dialog)) << "a modeless dialog closes as a window does";
}

} // namespace
