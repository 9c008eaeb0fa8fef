// The login window's labels in English and in Chinese on a real display (Xvfb
// with openbox and xcompmgr): the boxes keep the sizes made for the Chinese
// texts, so the English ones that are wider are fitted, never cut at both
// ends, and the report of fitted texts names exactly those; a cut tab shows
// its whole text in its tooltip. Screenshots are kept in CORVANA_KEEP_DRAWN
// when it names a folder.
#include "tests/unit/login/x11/login_x11_fixture.h"

#include "platform/gfx/font.h"
#include "uilib/windows/popup_menu.h"
#include "uilib/paint/text_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testsupport::XvfbDisplay;

struct Language {
    const char* name;
    int32_t language;
    // The texts of the account page, with its error line shown, that are fitted.
    std::set<std::wstring> fitted;
};

// One suite for both languages: the display and the UI thread are the suite's.
class LoginLabelsX11 : public logintest::LoginX11Fixture, public testing::WithParamInterface<Language> {
protected:
    // The program's font aliases, so the texts are in the faces the program shows.
    static void SetUpTestSuite()
    {
        SetUpDisplay([] { ASSERT_TRUE(gfx::LoadFontAliases(std::string(CORVANA_SOURCE_DIR) + "/resources/fonts/corvana-fonts.conf")); });
    }
    static void TearDownTestSuite() { TearDownDisplay(); }

    void SetUp() override
    {
        UiLib::SetFittedTextReport(true);
        UiLib::ClearFittedTexts();
        s_uiLanguage = GetParam().language;
        LoginX11Fixture::SetUp();
    }
    void TearDown() override
    {
        LoginX11Fixture::TearDown();
        UiLib::SetFittedTextReport(false);
        UiLib::ClearFittedTexts();
        s_uiLanguage = kUiLangEnglish;
    }

    ui::RECT WindowRect()
    {
        ui::RECT w {};
        OnUi([&] { ui::GetWindowRect(hwnd, &w); });
        return w;
    }
    ui::RECT ScreenRect(CxAncestor* c)
    {
        ui::RECT out {};
        OnUi([&] {
            ui::RECT w;
            ui::GetWindowRect(hwnd, &w);
            const CxRect& r = c->GetRect();
            out = ui::RECT { w.left + r.left, w.top + r.top, w.left + r.right, w.top + r.bottom };
        });
        return out;
    }
    // The screen as grey levels (0 black, 255 white), once the rectangle has
    // stopped changing (the compositor has drawn it).
    std::string Look(const ui::RECT& r, const std::string& name)
    {
        const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+"
            + std::to_string(r.left) + "+" + std::to_string(r.top);
        std::string last;
        XvfbDisplay::WaitFor([&] {
            std::string now = s_display->Run("import -window root -crop " + crop + " -depth 8 rgb:- | md5sum");
            bool same = now == last && !now.empty();
            last = now;
            return same;
        }, 8000);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            s_display->Run("import -window root " + std::string(dir) + "/" + name + ".png");
        m_width = s_display->Settings().width;
        m_grey = s_display->Run("import -window root -colorspace gray -depth 8 gray:-");
        return m_grey;
    }
    // Whether a column of the screen rectangle holds ink (a pixel well darker than the card).
    bool InkIn(int x, int top, int bottom) const
    {
        for (int y = top; y < bottom; ++y) {
            size_t i = size_t(y) * m_width + x;
            if (i < m_grey.size() && uint8_t(m_grey[i]) < 200)
                return true;
        }
        return false;
    }
    std::set<std::wstring> FittedTexts(bool trimmedOnly = false)
    {
        std::set<std::wstring> out;
        for (const UiLib::StFittedTextRecord& f : UiLib::FittedTexts())
            if (!trimmedOnly || f.trimmed)
                out.insert(f.text);
        return out;
    }
    // The login tabs: the account tab first.
    std::vector<CxAncestor*> Tabs()
    {
        std::vector<CxAncestor*> tabs;
        OnUi([&] {
            for (const wchar_t* key : { L"LOGIN_SWITCH_LOGIN", L"LOGIN_SWITCH_JOIN" })
                tabs.push_back(window->FindControl(Texts(key)));
        });
        return tabs;
    }
    std::wstring Texts(const wchar_t* key)
    {
        CxIniSection texts;
        texts.Load(LanguageResourceFor(GetUiLanguage()), "common");
        return texts.Get(key);
    }
    // Shows the account page's error line as a failed login does.
    void ShowError()
    {
        OnUi([&] {
            window->ShowLoading(true);
            window->OnLoginResult(false, 2001);
        });
    }

    int m_width { 0 };
    std::string m_grey;
};

TEST_P(LoginLabelsX11, EveryLabelIsWholeOrEndsInAnEllipsisAndOnlyTheWiderOnesAreFitted)
{
    const Language& l = GetParam();
    ShowError();
    std::wstring error;
    OnUi([&] { error = window->FindControl(L"ErrMsg")->GetText(); });
    ASSERT_FALSE(error.empty()) << "the error line is shown";
    Look(WindowRect(), std::string("login_labels_") + l.name);
    std::set<std::wstring> expected = l.fitted;
    if (expected.erase(L"<error>"))
        expected.insert(error);
    std::string shown;
    for (const UiLib::StFittedTextRecord& f : UiLib::FittedTexts())
        shown += UiLib::WideToUtf8(f.text) + " -> " + UiLib::WideToUtf8(f.shown) + " at " + std::to_string(f.drawnPixels) + " of "
            + std::to_string(f.designPixels) + " px in " + std::to_string(f.boxWidth) + "; ";
    RecordProperty("fitted", shown);
    EXPECT_EQ(FittedTexts(), expected) << shown;
    for (const UiLib::StFittedTextRecord& f : UiLib::FittedTexts()) {
        if (f.trimmed) {
            EXPECT_TRUE(f.shown.ends_with(UiLib::kFitEllipsis)) << UiLib::WideToUtf8(f.shown);
            EXPECT_EQ(f.text.substr(0, f.shown.size() - 1), f.shown.substr(0, f.shown.size() - 1));
        } else {
            EXPECT_EQ(f.shown, f.text);
        }
    }
    // A tab's text, centred, never reaches both of its edges (above the selection line).
    for (CxAncestor* tab : Tabs()) {
        ASSERT_NE(tab, nullptr);
        const ui::RECT r = ScreenRect(tab);
        EXPECT_FALSE(InkIn(r.left, r.top, r.bottom - 6) && InkIn(r.right - 1, r.top, r.bottom - 6)) << "cut at both ends; " << shown;
    }
    if (FittedTexts(true).count(Texts(L"LOGIN_SWITCH_JOIN")) == 0)
        return;

    // The cut tab's tooltip is its whole text.
    CxAncestor* join = Tabs()[1];
    const ui::RECT r = ScreenRect(join);
    const std::string at = std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    s_display->Run("xdotool mousemove " + at + " sleep 0.2 mousemove " + at);
    CxPoPupMenu* tip = nullptr;
    XvfbDisplay::WaitFor([&] {
        OnUi([&] { tip = join->GetToolTipWnd(); });
        return tip != nullptr;
    }, 8000);
    ASSERT_NE(tip, nullptr) << "no tooltip over the cut tab";
    OnUi([&] { EXPECT_EQ(join->GetShownToolTip(), Texts(L"LOGIN_SWITCH_JOIN")); });
    ui::RECT card {};
    OnUi([&] { ui::GetWindowRect(tip->GetHwnd(), &card); });
    Look(card, std::string("login_labels_tooltip_") + l.name);
    EXPECT_GT(card.right - card.left, r.right - r.left) << "the whole text is wider than the tab";
    s_display->Run("xdotool mousemove 5 5");
}

// The boxes were made for the Chinese texts, but the tabs' 18 points are 24
// pixels here, wider than four ideographs in 70 pixels; the error line's box
// is lower than its line in either language.
INSTANTIATE_TEST_SUITE_P(Languages, LoginLabelsX11,
    testing::Values(Language { "en", kUiLangEnglish, { L"Sign In", L"Quick Start", L"Auto-Login", L"Remember password", L"<error>" } },
        Language { "zh", kUiLangChinese, { L"快速入会", L"<error>" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
