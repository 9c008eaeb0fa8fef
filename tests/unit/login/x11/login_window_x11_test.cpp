// The login window as the program shows it, on a real display (Xvfb with
// openbox and xcompmgr): the factory over a fake adapter on a "UiThread" of
// its own, input played by xdotool, looked at through screenshots (kept in
// CORVANA_KEEP_DRAWN when it names a folder).
#include "tests/unit/login/x11/login_x11_fixture.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "uilib/windows/ui_host.h"

#include <gtest/gtest.h>

#include <chrono>

// Plays one login window through six steps inside a single test, with xdotool supplying the keys
// and clicks. Each step checks two sides: control and model state, read on the UI thread through
// OnUi, and the pixels on the screen, counted in a Screenshot by colour. Input and drawing arrive
// late, so a step polls with WaitFor before it asserts. The steps share the window and its field
// contents, so their order in the test body matters. The function here keeps LeakSanitizer quiet
// about leaks that run through fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testsupport::XvfbDisplay;

struct Rgb {
    int r, g, b;
};

// The tolerance holds for each channel by itself. With 28, the blue 32, 129, 235 accepts red 4 to
// 60, green 101 to 157 and blue from 207 up.
bool Near(uint32_t pixel, Rgb c, int tolerance = 28)
{
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

// The pixels are fetched once, in the constructor, and do not follow the screen, so a poll has to
// build a new Screenshot each time round.
class Screenshot {
public:
    Screenshot(const XvfbDisplay& x, const std::string& name)
    {
        // The kept picture is a grab of its own, made before the one that is counted, so the two
        // can differ while the screen is changing. Polls that reuse a name overwrite the file.
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            x.Run("import -window root " + std::string(dir) + "/" + name + ".png");
        m_width = x.Settings().width;
        // Raw rgb output has no header, just three bytes a pixel row by row, so the width must
        // come from the display's settings.
        m_rgb = x.Run("import -window root -depth 8 rgb:-");
    }
    uint32_t At(int x, int y) const
    {
        // On a screen 1000 wide, x 5 and y 2 give (2 * 1000 + 5) * 3 = 6015, the red byte, with
        // green and blue behind it.
        size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
        // Also covers a grab that returned nothing. The value given back reads as white in Near,
        // which drops the top byte, so it cannot match the darker colours looked for here.
        if (x < 0 || y < 0 || i + 2 >= m_rgb.size())
            return ~0u;
        // Going through unsigned char stops a byte above 127 from being sign-extended and spilling
        // ones into the other channels.
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(m_rgb[i + k])); };
        return (b(0) << 16) | (b(1) << 8) | b(2);
    }
    // How many pixels of the screen rectangle are near the colour.
    int Count(const ui::RECT& r, Rgb c, int tolerance = 28) const
    {
        int n = 0;
        // The right and bottom edges are excluded, and an empty rectangle counts 0.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += Near(At(x, y), c, tolerance) ? 1 : 0;
        return n;
    }

private:
    int m_width { 0 };
    std::string m_rgb;
};

class LoginWindowX11 : public logintest::LoginX11Fixture {
protected:
    static constexpr Rgb kBlue { 32, 129, 235 };
    static void SetUpTestSuite() { SetUpDisplay(); }
    static void TearDownTestSuite() { TearDownDisplay(); }

    void SetUp() override
    {
        // Must come first: it sets the window and hwnd that ScreenRect reads.
        LoginX11Fixture::SetUp();
        // Viewable is not yet drawn: the compositor shows the window's pixels later.
        const ui::RECT tab = ScreenRect(L"Sign In");
        const ui::RECT login = ScreenRect(L"Login");
        // Two signs must hold in the same picture: blue text in the tab, leaving out the bottom 6
        // rows where the underline lies, and the fill of the Login button 8 pixels in from its
        // left edge.
        EXPECT_TRUE(XvfbDisplay::WaitFor([&] {
            Screenshot shot(*s_display, "login_drawn");
            return shot.Count(ui::RECT { tab.left, tab.top, tab.right, tab.bottom - 6 }, kBlue) > 20
                && Near(shot.At(login.left + 8, (login.top + login.bottom) / 2), kBlue, 12);
        }, 10000)) << "the window was not drawn";
    }

    // A control's rectangle on the screen.
    ui::RECT ScreenRect(const wchar_t* name)
    {
        ui::RECT out {};
        OnUi([&] {
            CxAncestor* c = window->FindControl(name);
            // An unknown name leaves the rectangle all zero, so Count finds nothing in it and
            // ClickIn would click at 0,0.
            if (!c)
                return;
            ui::RECT w;
            ui::GetWindowRect(hwnd, &w);
            const CxRect& r = c->GetRect();
            // The control's rectangle counts from the window's corner. With the window at 400,200,
            // a control from 30 to 130 across lies at 430 to 530 on the screen.
            out = ui::RECT { w.left + r.left, w.top + r.top, w.left + r.right, w.top + r.bottom };
        });
        return out;
    }
    static void Click(int x, int y)
    {
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        // Input reaches the window in the order played; what a click changes is awaited by the caller.
        s_display->Run("xdotool mousemove " + at + " sleep 0.15 mousemove " + at + " sleep 0.15 click 1");
    }
    // Used as failure text only. The assertion macros evaluate what is streamed into them just on
    // failure, so this shows the fields as they are at that moment, not when the compared value
    // was read.
    std::string Texts()
    {
        std::string out;
        OnUi([&] {
            for (const wchar_t* name : { L"Mail", L"PSW" }) {
                CxAncestor* c = window->FindControl(name);
                out += UiLib::WideToUtf8(name) + "=[" + UiLib::WideToUtf8(c->GetText()) + "] focus " + (c->HasFocus() ? "1 " : "0 ");
                const CxRect r = c->GetRect();
                const CxRect p = c->GetParent() ? c->GetParent()->GetRect() : CxRect();
                out += "rect " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
                    + std::to_string(r.bottom) + " in " + std::to_string(p.left) + "," + std::to_string(p.top) + ","
                    + std::to_string(p.right) + "," + std::to_string(p.bottom) + "; ";
            }
        });
        return out;
    }
    static void ClickIn(const ui::RECT& r) { Click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
};

// One window for the whole walk: its end ends the UI thread's loop, as it does in the program.
class LoginWindowX11Flow : public LoginWindowX11 {
protected:
    // The test body sets the order of the steps, which is not the order of this list.
    void TheWindowComesUpCentredWithTheLoginTabSelectedAndGreyHints();
    void ATypedPasswordAndEnterWithoutAnAccountMarkTheAccountField();
    void TheJoinTabShowsTheJoinPageAndAnEmptyJoinMarksTheNameFrame();
    void CapsLockOnWhileThePasswordHasTheFocusShowsTheHint();
    void TheSettingsButtonOpensItsMenuUnderItselfAndLosingTheFocusClosesIt();
    void AClickIntoTheAccountTypingAndEnterHandTheModelExactlyTheTypedTexts();
};

void LoginWindowX11Flow::TheWindowComesUpCentredWithTheLoginTabSelectedAndGreyHints()
{
    ui::RECT w {};
    OnUi([&] { ui::GetWindowRect(hwnd, &w); });
    EXPECT_EQ(w.Width(), kLoginWndWidth);
    EXPECT_EQ(w.Height(), kLoginWndHeight);
    const auto& screen = s_display->Settings();
    EXPECT_NEAR(w.left, (screen.width - kLoginWndWidth) / 2, 2);
    EXPECT_NEAR(w.top, (screen.height - kLoginWndHeight) / 2, 40); // the work area, less the panel

    const ui::RECT tab = ScreenRect(L"Sign In");
    const ui::RECT login = ScreenRect(L"Login");
    Screenshot shot(*s_display, "login_window");
    const Rgb blue { 32, 129, 235 };
    EXPECT_GT(shot.Count(ui::RECT { tab.left, tab.top, tab.right, tab.bottom - 6 }, blue), 20) << "blue tab text";
    // The underline is sought in the tab's last 6 rows alone, with a tighter tolerance than the
    // text above it.
    EXPECT_GT(shot.Count(ui::RECT { tab.left, tab.bottom - 6, tab.right, tab.bottom }, blue, 12), 30) << "underline";
    const ui::RECT join = ScreenRect(L"Quick Start");
    // The tab that is not selected must have no underline at all.
    EXPECT_EQ(shot.Count(ui::RECT { join.left, join.bottom - 6, join.right, join.bottom }, blue, 12), 0);
    EXPECT_TRUE(Near(shot.At(login.left + 8, (login.top + login.bottom) / 2), blue, 12)) << "the Login button";
    EXPECT_GT(shot.Count(login, Rgb { 255, 255, 255 }, 10), 20) << "its white text";
    const Rgb hintGrey { 0xBA, 0xBA, 0xBA };
    EXPECT_GT(shot.Count(ScreenRect(L"Mail"), hintGrey, 12), 30) << "the account's grey hint";
    EXPECT_GT(shot.Count(ScreenRect(L"PSW"), hintGrey, 12), 30) << "the password's grey hint";
}

void LoginWindowX11Flow::ATypedPasswordAndEnterWithoutAnAccountMarkTheAccountField()
{
    // The password is typed; Enter on the account page without an account marks the account field.
    ClickIn(ScreenRect(L"PSW"));
    // The quotes carry the space through the shell.
    s_display->Run("xdotool type --delay 60 'p4 ss'");
    s_display->Run("xdotool sleep 0.2 key Return");
    std::wstring warning;
    // The wait's result is dropped on purpose: if it times out, the comparison below fails and
    // reports the text that was found.
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { warning = window->FindControl(L"ErrMsg")->GetText(); });
        return !warning.empty();
    }, 5000);
    EXPECT_EQ(warning, L"Username") << Texts();
    OnUi([&] {
        EXPECT_EQ(window->FindControl(L"PSW")->GetText(), L"p4 ss");
        // The password stays in its field but has not reached the model, because the sign-in
        // stopped at the missing account.
        EXPECT_TRUE(model->GetLoginInfo().passwd.empty());
    });
    EXPECT_TRUE(log.TakeAdapterLogins().empty());
}

void LoginWindowX11Flow::AClickIntoTheAccountTypingAndEnterHandTheModelExactlyTheTypedTexts()
{
    // The join step leaves its own page showing, so the account page has to be brought back first.
    ClickIn(ScreenRect(L"Sign In"));
    const ui::RECT mail = ScreenRect(L"Mail");
    ClickIn(mail);
    bool focused = false;
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { focused = window->FindControl(L"Mail")->HasFocus(); });
        return focused;
    }, 3000);
    // Keys go to whatever has the focus, so typing on without it would prove nothing.
    ASSERT_TRUE(focused) << Texts();
    // Keys for the characters the keyboard map lacks. Left to xdotool, it
    // binds each to a spare key for the moment of its press, and under load
    // the binding can be gone before the keyboard map is read again.
    const std::vector<std::string> spare = s_display->SpareKeycodes();
    // Two characters need a key of their own, and spare[0] and spare[1] are read without a further
    // check.
    ASSERT_GE(spare.size(), 2u);
    // U5F20 is 张 and U4F1F is 伟.
    s_display->Run("xmodmap -e 'keycode " + spare[0] + " = U5F20' -e 'keycode " + spare[1] + " = U4F1F'");
    s_display->Run("xdotool type --delay 80 'zhang张伟@zelvo.cn'");
    // Empty bindings free both keys again, and only after the typing command has run.
    s_display->Run("xmodmap -e 'keycode " + spare[0] + " =' -e 'keycode " + spare[1] + " ='");
    std::wstring typed;
    // Waits for the whole text, since the characters arrive one by one.
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { typed = window->FindControl(L"Mail")->GetText(); });
        return typed == L"zhang张伟@zelvo.cn";
    }, 5000);
    EXPECT_EQ(typed, L"zhang张伟@zelvo.cn");
    // The typed account shows in the typed text's dark grey.
    XvfbDisplay::WaitFor([&] { return Screenshot(*s_display, "login_typed").Count(mail, Rgb { 0x33, 0x33, 0x33 }, 40) > 60; }, 3000);
    // 0x33 is 51, so a tolerance of 40 accepts 11 to 91. The hint's grey, 186, lies well outside,
    // and a field still showing its hint cannot pass.
    EXPECT_GT(Screenshot(*s_display, "login_typed").Count(mail, Rgb { 0x33, 0x33, 0x33 }, 40), 60) << "the typed account";
    // The password of the earlier step goes, so that the field holds only what is typed next.
    OnUi([&] { window->FindControl(L"PSW")->SetText(std::wstring(), false); });
    s_display->Run("xdotool key Tab");
    bool moved = false;
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { moved = window->FindControl(L"PSW")->HasFocus(); });
        return moved;
    }, 3000);
    EXPECT_TRUE(moved) << "Tab moves to the password";
    s_display->Run("xdotool type --delay 80 'k3y p4ss'");
    s_display->Run("xdotool sleep 0.2 key Return");
    std::vector<std::string> logins;
    XvfbDisplay::WaitFor([&] {
        // Lines add up across the polls instead of replacing one another.
        for (std::string& line : log.TakeAdapterLogins())
            logins.push_back(std::move(line));
        return !logins.empty();
    }, 5000);
    // Exactly one login is expected. The second part is the puzzle's answer, -1 here as no puzzle
    // was solved. The password is not in the line, so it is checked in the model below.
    EXPECT_EQ(logins, std::vector<std::string> { "zhang张伟@zelvo.cn|-1|||" });
    OnUi([&] { EXPECT_EQ(model->GetLoginInfo().passwd, "k3y p4ss"); });
}

void LoginWindowX11Flow::TheJoinTabShowsTheJoinPageAndAnEmptyJoinMarksTheNameFrame()
{
    ClickIn(ScreenRect(L"Quick Start"));
    bool shown = false;
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { shown = window->FindControl(L"LoginConference")->IsVisibleInTree(); });
        return shown;
    }, 5000);
    ASSERT_TRUE(shown);
    ClickIn(ScreenRect(L"RapidJoin"));
    const ui::RECT name = ScreenRect(L"UserNameTip");
    const ui::RECT id = ScreenRect(L"IDTip");
    const Rgb red { 222, 53, 61 };
    // A loaded machine repaints late: the look waits for the frame's colour.
    XvfbDisplay::WaitFor([&] { return Screenshot(*s_display, "login_join_warned").Count(name, red, 20) > 100; }, 10000);
    // One picture serves both counts, so the ID frame is judged at a moment when the name frame is
    // already red.
    Screenshot shot(*s_display, "login_join_warned");
    EXPECT_GT(shot.Count(name, red, 20), 100) << "the warning frame";
    EXPECT_EQ(shot.Count(id, red, 20), 0);
    const ui::RECT tab = ScreenRect(L"Quick Start");
    EXPECT_GT(shot.Count(ui::RECT { tab.left, tab.bottom - 6, tab.right, tab.bottom }, Rgb { 32, 129, 235 }, 12), 30);
}

void LoginWindowX11Flow::CapsLockOnWhileThePasswordHasTheFocusShowsTheHint()
{
    ClickIn(ScreenRect(L"PSW"));
    s_display->Run("xdotool key Caps_Lock");
    bool shown = false;
    XvfbDisplay::WaitFor([&] {
        // The hint counts as shown when its control exists and as gone when the lookup finds
        // nothing.
        OnUi([&] { shown = window->FindCtrlByName(L"UpperBk", false) != nullptr; });
        return shown;
    }, 3000);
    EXPECT_TRUE(shown);
    // The low bit is the key's toggle state, not whether it is held down.
    EXPECT_EQ(ui::GetKeyState(ui::VK_CAPITAL) & 1, 1);
    // Taken for the kept pictures only; its pixels are not checked.
    Screenshot shot(*s_display, "login_caps_hint");
    // Switches Caps Lock off again, or it would still be on when the next steps type.
    s_display->Run("xdotool key Caps_Lock");
    ClickIn(ScreenRect(L"Mail"));
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { shown = window->FindCtrlByName(L"UpperBk", false) != nullptr; });
        return !shown;
    }, 5000);
    EXPECT_FALSE(shown) << "the hint goes with the focus";
}

void LoginWindowX11Flow::TheSettingsButtonOpensItsMenuUnderItselfAndLosingTheFocusClosesIt()
{
    const ui::RECT button = ScreenRect(L"LoginSetBtn");
    ClickIn(button);
    ui::HWND menu = 0;
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { menu = window->GetSettingsMenu() ? window->GetSettingsMenu()->GetHwnd() : 0; });
        return menu != 0;
    }, 3000);
    ASSERT_NE(menu, 0u);
    ui::RECT r {};
    OnUi([&] { ui::GetWindowRect(menu, &r); });
    EXPECT_EQ(r.top, button.bottom);
    // A span of 74 is centred under the button, not the full 100 of the menu window. A button 24
    // wide at 500 puts the menu at 500 - (74 - 24) / 2 = 475.
    EXPECT_EQ(r.left, button.left - (74 - (button.right - button.left)) / 2);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 94);
    // Leaves out the menu's border area: 76 by 74 pixels remain of 100 by 94.
    const ui::RECT entries { r.left + 12, r.top + 10, r.right - 12, r.bottom - 10 };
    const Rgb grey { 102, 102, 102 };
    XvfbDisplay::WaitFor([&] { return Screenshot(*s_display, "login_settings_menu").Count(entries, grey, 30) > 10; }, 10000);
    EXPECT_GT(Screenshot(*s_display, "login_settings_menu").Count(entries, grey, 30), 10) << "the entries' grey text";
    // The menu goes when it loses the focus (message 1426 to the login window).
    OnUi([&] { ui::SendMessage(hwnd, kMsgMenuFocusLost, static_cast<ui::WPARAM>(menu), 0); });
    // Runs as a job of its own, after the one that sent the message has finished, so no polling is
    // needed.
    OnUi([&] { EXPECT_EQ(window->GetSettingsMenu(), nullptr); });
}

// Each trace lives in its own block, so a failure names just the step it happened in. A failed
// ASSERT leaves only that step, and the following ones still run.
TEST_F(LoginWindowX11Flow, ShowsTheWindowAndPlaysTheSignInByMouseAndKeyboard)
{
    {
        SCOPED_TRACE("TheWindowComesUpCentredWithTheLoginTabSelectedAndGreyHints");
        TheWindowComesUpCentredWithTheLoginTabSelectedAndGreyHints();
    }
    {
        SCOPED_TRACE("CapsLockOnWhileThePasswordHasTheFocusShowsTheHint");
        CapsLockOnWhileThePasswordHasTheFocusShowsTheHint();
    }
    {
        // Needs an empty account field, so it has to come before the step that types an account.
        SCOPED_TRACE("ATypedPasswordAndEnterWithoutAnAccountMarkTheAccountField");
        ATypedPasswordAndEnterWithoutAnAccountMarkTheAccountField();
    }
    {
        SCOPED_TRACE("TheSettingsButtonOpensItsMenuUnderItselfAndLosingTheFocusClosesIt");
        TheSettingsButtonOpensItsMenuUnderItselfAndLosingTheFocusClosesIt();
    }
    {
        SCOPED_TRACE("TheJoinTabShowsTheJoinPageAndAnEmptyJoinMarksTheNameFrame");
        TheJoinTabShowsTheJoinPageAndAnEmptyJoinMarksTheNameFrame();
    }
    {
        // Clears the password left by the earlier step before it types its own.
        SCOPED_TRACE("AClickIntoTheAccountTypingAndEnterHandTheModelExactlyTheTypedTexts");
        AClickIntoTheAccountTypingAndEnterHandTheModelExactlyTheTypedTexts();
    }
}

} // namespace
