// The shared window helpers on the headless display: the rich edit's default
// font and context menu, the empty-list hint, and the environment chooser
// (its buttons, height, and a click that keeps or changes the file).

#include "app/environment_chooser.h"
#include "app/ini_section.h"
#include "app/language.h"
#include "app/window_helpers.h"

#include "app_test_support.h"
#include "shell_windows_support.h"

#include "tests/support/ctrl_host.h"

#include "uilib/windows/dlg_host.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/tab.h"
#include "uilib/base/text.h"

#include "platform/richedit/formats.h"
#include "platform/richedit/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for the tests that need a host window. The resolution is fixed before the base class
// sets up, so pixel and font sizes can be compared with plain numbers; monitors and the DPI cache
// are reset after the base has torn down, so that no later test inherits them.
class WindowHelpers : public ctrltest::CtrlHostFixture {
protected:
    void SetUp() override
    {
        shelltest::SetDpi(96);
        CtrlHostFixture::SetUp();
    }
    void TearDown() override
    {
        CtrlHostFixture::TearDown();
        ui::SetMonitors({});
        UiLib::ResetDpiCache();
    }
};

// Each row sets a font and reads it back as the edit's default format. An empty face name selects
// Microsoft YaHei, while a given name is used as it stands.
TEST_F(WindowHelpers, RichEditFontIsTheDefaultFormatOfTheEdit)
{
    CxRichEdit& edit = Make<CxRichEdit>();
    ASSERT_EQ(edit.Create(host.GetHwnd(), CxRect(10, 10, 210, 110), 0), 1);
    Add(&edit, CxRect(10, 10, 210, 110));
    struct Row {
        int size;
        uint32_t colour;
        std::wstring face;
        std::u16string expectFace;
    } rows[] = {
        { 14, 0x333333, L"", u"Microsoft YaHei" },
        { 16, 0x102030, L"NSimSun", u"NSimSun" },
    };
    for (const Row& row : rows) {
        SetRichEditFont(&edit, row.size, row.colour, row.face);
        richedit::CHARFORMATW cf {};
        // The structure carries its own size, which a caller of the rich edit interface fills in
        // before the request.
        cf.cbSize = sizeof cf;
        edit.GetDefaultCharFormat(&cf);
        // Heights are in twips, 1440 to the inch, so at 96 DPI one pixel is 15 of them: size 14
        // gives 210 and size 16 gives 240.
        EXPECT_EQ(cf.yHeight, row.size * 15);
        EXPECT_EQ(cf.crTextColor, row.colour);
        EXPECT_EQ(std::u16string(cf.szFaceName), row.expectFace);
        EXPECT_EQ(cf.dwEffects & (richedit::CFE_BOLD | richedit::CFE_ITALIC | richedit::CFE_UNDERLINE), 0u);
        EXPECT_EQ(cf.bCharSet, 1);
    }
    SetRichEditFont(nullptr, 14, 0, L""); // a null edit: nothing
    host.DetachCtrl(&edit);
}

// Item 0 asks for the whole menu, and the id of an entry asks for that entry alone. No entry has
// the id 5, so that row expects an empty menu. The shortcut letters stay the same in both
// languages, and 0 marks the entry without one.
TEST_F(WindowHelpers, RichEditMenuRowsByItem)
{
    struct Row {
        int item;
        int32_t language;
        std::vector<int> ids;
        std::vector<std::wstring> texts;
        std::vector<int> letters;
    } rows[] = {
        { 0, kUiLangEnglish, { 2, 3, 4, 6, 7 }, { L"Cut", L"Copy", L"Paste", L"Select All", L"Empty" }, { 't', 'c', 'p', 'a', 0 } },
        { 0, kUiLangChinese, { 2, 3, 4, 6, 7 }, { L"剪切", L"复制", L"粘贴", L"全选", L"清空" }, { 't', 'c', 'p', 'a', 0 } },
        { 6, kUiLangEnglish, { 6 }, { L"Select All" }, { 'a' } },
        { 3, kUiLangEnglish, { 3 }, { L"Copy" }, { 'c' } },
        { 5, kUiLangEnglish, {}, {}, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        // Both sections of the language resource must supply the same labels, so one expected row
        // serves for the two.
        for (const wchar_t* section : { L"common", L"schedule" }) {
            // A new edit for each pass, so the menu holds only what this call built.
            CxRichEdit edit;
            CxIniSection texts;
            texts.Load(UiLib::Utf8ToWide(LanguageResourceFor(row.language)), section);
            BuildRichEditMenu(&edit, texts, row.item);
            std::vector<int> ids, letters;
            std::vector<std::wstring> names;
            for (const auto& [key, entry] : edit.GetMenu().GetItems()) {
                ids.push_back(entry->GetId());
                names.push_back(entry->GetText());
                letters.push_back(entry->GetShortcutKey());
                EXPECT_EQ(entry->GetRect(), CxRect(0, 0, 100, 30));
                EXPECT_EQ(entry->GetTextColor(0).value, 0xFE333333u);
                EXPECT_EQ(entry->GetTextColor(3).value, 0xFE7F7F7Fu);
                EXPECT_EQ(entry->GetStateColor(0), 0x003CB8FEu);
                EXPECT_EQ(entry->GetStateColor(1), 0xFE3CB8FEu);
                EXPECT_EQ(entry->GetStateColor(2), 0xFE3CB8FEu);
                EXPECT_EQ(entry->GetMargins(), CxRect(21, 0, 0, 0));
            }
            // Whole lists are compared, so a missing, extra or misplaced entry fails, not just a
            // wrong label.
            EXPECT_EQ(ids, row.ids);
            EXPECT_EQ(names, row.texts);
            EXPECT_EQ(letters, row.letters);
            EXPECT_EQ(edit.GetMenu().GetBkDrawMode(), 7);
        }
    }
}

// The hint is a panel with two buttons used as plain display: child 0 shows the picture and child
// 1 the text. The test first checks what was built, then the layout inside a host, and last that
// clicks have no effect.
TEST_F(WindowHelpers, EmptyListHintCentresAPictureAndATextBothDisabled)
{
    // An untouched structure shows the defaults, which the values set below replace.
    StEmptyHint defaults;
    EXPECT_EQ(defaults.textTop, 150);
    EXPECT_EQ(defaults.textColor, 0x40000000u);
    // The invitation window's values (its own picture stands in here).
    StEmptyHint hint;
    hint.picture = 2129;
    hint.textTop = 100;
    hint.panelId = 0xFF01;
    hint.host = host.GetHwnd();
    hint.text = L"请先选择参会人";
    hint.rect = CxRect(0, 0, 149, 120);
    hint.textColor = 0xFE999999;
    CxTab* panel = BuildEmptyListHint(hint);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->GetId(), 0xFF01);
    EXPECT_EQ(panel->GetAnchors(), kAnchorCenterH | kAnchorCenterV);
    ASSERT_EQ(panel->GetChildCount(), 2);
    auto* picture = dynamic_cast<CxButton*>(panel->GetChild(0));
    auto* text = dynamic_cast<CxButton*>(panel->GetChild(1));
    ASSERT_TRUE(picture && text);
    EXPECT_EQ(shelltest::ImageId(picture, 0), 2129);
    EXPECT_EQ(shelltest::ImageId(picture, 3), 2129);
    // The picture is set for states 0 and 3, while state 1 has none.
    EXPECT_EQ(shelltest::ImageId(picture, 1), 0);
    EXPECT_EQ(picture->GetState(), kStateDisabled);
    EXPECT_EQ(text->GetState(), kStateDisabled);
    EXPECT_EQ(text->GetText(), hint.text);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(text->GetTextColor(s).value, 0xFE999999u);

    // In a container: centred, picture at the top, text 100 px down; clicks publish nothing.
    host.AddCtrl(panel, true);
    host.RelayoutAll();
    Snapshot(); // a paint lays the children out
    const CxRect p = panel->GetRect();
    EXPECT_EQ(p.Width(), 149);
    // The centre is computed in whole pixels, and the panel's width of 149 is odd, so a difference
    // of one is allowed.
    EXPECT_NEAR((p.left + p.right) / 2, kHostWidth / 2, 1);
    EXPECT_NEAR((p.top + p.bottom) / 2, kHostHeight / 2, 1);
    EXPECT_EQ(picture->GetRect().top, p.top + 1);
    // At 481 pixels the picture is far wider than the 149 pixel panel. It is neither scaled nor
    // clipped to the panel's rectangle, but centred over it.
    EXPECT_EQ(picture->GetRect().Width(), 481) << "the picture's own size";
    EXPECT_NEAR((picture->GetRect().left + picture->GetRect().right) / 2, (p.left + p.right) / 2, 1);
    EXPECT_EQ(text->GetRect().top, p.top + 100);
    EXPECT_GT(text->GetRect().Width(), 0);
    EXPECT_NEAR((text->GetRect().left + text->GetRect().right) / 2, (p.left + p.right) / 2, 1);
    int clicks = 0;
    picture->OnLButtonUp([&] { ++clicks; });
    text->OnLButtonUp([&] { ++clicks; });
    // A full click is played on the middle of each button. The state is checked as well as the
    // counter, since a button that woke up under the mouse would no longer be disabled.
    for (const CxButton* b : { picture, text }) {
        const CxRect r = b->GetRect();
        MoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        FreshPress();
        Release();
        Tick();
        EXPECT_EQ(b->GetState(), kStateDisabled);
    }
    EXPECT_EQ(clicks, 0);
    host.RemoveCtrl(panel, true);
}

// The chosen environment file is global state that a click changes, so the fixture remembers the
// path when it is built and puts it back after each test, even one that failed half way.
class Chooser : public WindowHelpers {
protected:
    void TearDown() override
    {
        EnvironmentFile() = m_savedFile;
        WindowHelpers::TearDown();
    }
    // Ends with a slash, so a file name can be appended directly; Write puts its files into this
    // same folder.
    std::wstring Folder() const { return UiLib::Utf8ToWide((m_home.Root() / "prog").string()) + L"/"; }
    void Write(const std::string& name, const std::string& text)
    {
        apptest::TempHome::WriteFile(m_home.Root() / "prog" / name, text);
    }
    apptest::TempHome m_home;
    std::wstring m_savedFile { EnvironmentFile() };
};

// One file is written, yet two choices are expected: the default UiSet.ini comes first, with an
// empty label because it does not exist, and UiSet03.ini follows, labelled with its TYPE value.
// Each pass opens the chooser and clicks one of them.
TEST_F(Chooser, ButtonsLabelTheFilesAndAClickKeepsOrChangesTheFile)
{
    Write("UiSet03.ini", "[server]\r\nTYPE=Test\r\n");
    const std::vector<StEnvironmentChoice> choices = EnvironmentChoices(Folder());
    ASSERT_EQ(choices.size(), 2u);
    for (int pick : { 0, 1 }) {
        SCOPED_TRACE(pick);
        CxDlgHost chooser;
        BuildEnvironmentChooser(chooser, choices);
        std::vector<CxAncestor*> buttons = chooser.Controls();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->GetText(), L"");
        EXPECT_EQ(buttons[1]->GetText(), L"Test");
        EXPECT_EQ(buttons[0]->GetName(), Folder() + L"UiSet.ini");
        EXPECT_EQ(shelltest::ImageId(dynamic_cast<CxButton*>(buttons[0]), 0), 2085);
        EXPECT_EQ(shelltest::ImageId(dynamic_cast<CxButton*>(buttons[0]), 1), 2087);
        EXPECT_EQ(shelltest::ImageId(dynamic_cast<CxButton*>(buttons[0]), 2), 2086);
        // Declared outside the hook because the posted message carries only its address; it has to
        // be alive when the modal loop runs it.
        CxWndCallable click;
        ui::SIZE size {};
        chooser.SetInitHook([&](CxCoreDlg* d) {
            // The click is posted rather than made in the hook, so it happens once RunModal is
            // handling messages. The size is also taken here, while the window still exists.
            click = [&, d] {
                ui::RECT c {};
                ui::GetClientRect(d->GetHwnd(), &c);
                size = ui::SIZE { c.Width(), c.Height() };
                // The rectangles must be up to date before they are compared and used as the
                // click's target.
                chooser.RelayoutAll();
                EXPECT_EQ(buttons[1]->GetRect().left, 40);
                EXPECT_EQ(buttons[1]->GetRect().top, 15 + 45);
                shelltest::ClickAt(d->GetHwnd(), buttons[pick]->GetRect());
            };
            ui::PostMessage(d->GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&click), 0);
        });
        chooser.RunModal(0);
        EXPECT_EQ(size.cx, 200);
        EXPECT_EQ(size.cy, 130);
        // Pick 0 leaves the saved path, as its file is missing; pick 1 switches to the full path
        // of UiSet03.ini.
        EXPECT_EQ(EnvironmentFile(), pick == 0 ? m_savedFile : Folder() + L"UiSet03.ini")
            << "the missing default file keeps the default path";
        // Undone within the loop too, so that each pass starts from the same path.
        EnvironmentFile() = m_savedFile;
    }
}

// Files 00 to 09 and the default entry make eleven choices. The height of 490 is 360 more than the
// 130 seen with two buttons, which is 40 for each of the nine added.
TEST_F(Chooser, TenNumberedFilesMakeItElevenButtonsAnd490PixelsHigh)
{
    for (int i = 0; i < 10; ++i)
        Write("UiSet0" + std::to_string(i) + ".ini", "[server]\r\nTYPE=E" + std::to_string(i) + "\r\n");
    CxDlgHost chooser;
    BuildEnvironmentChooser(chooser, EnvironmentChoices(Folder()));
    EXPECT_EQ(chooser.Controls().size(), 11u);
    EXPECT_EQ(EnvironmentChooserHeight(11), 490);
    ui::SIZE size {};
    chooser.SetInitHook([&](CxCoreDlg* d) {
        ui::RECT c {};
        ui::GetClientRect(d->GetHwnd(), &c);
        size = ui::SIZE { c.Width(), c.Height() };
        // Posting the close message lets RunModal return without a click, which must leave the
        // environment file as it was.
        ui::PostMessage(d->GetHwnd(), ui::WM_CLOSE, 0, 0);
    });
    chooser.RunModal(0);
    // The real client area is compared with the same number that EnvironmentChooserHeight gave, so
    // the calculation and the window cannot drift apart.
    EXPECT_EQ(size.cy, 490);
    EXPECT_EQ(EnvironmentFile(), m_savedFile) << "closed without a choice";
}

} // namespace
