// The common window base on the headless display: the title bar of each
// kind (extent, buttons, their order, ids and images), the maximize button
// through a press and a size-move, minimize and restore of a tool window,
// one title bar however often it is built, and a rectangle set before
// creation.

#include "app/base_ui.h"

#include "shell_windows_support.h"

#include "uilib/controls/static_text.h"

#include "platform/ui/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shelltest;

namespace {

constexpr int kWidth = 800;

// Notes which virtual hooks the base class invokes, in order, so a test can check both that a hook
// ran and that it did not.
class TestWindow : public CxBaseUi {
public:
    using CxBaseUi::CxBaseUi;
    std::vector<std::string> calls;

protected:
    void OnOption() override { calls.push_back("option"); }
    void OnClose() override { calls.push_back("close"); }
    void OnRestore() override { calls.push_back("restore"); }
};

bool MakeWindow(TestWindow& w, uint32_t exStyle = 0)
{
    // Spans x 100 to 900 and y 100 to 700, so 800 by 600.
    return w.Create(0, CxRect(100, 100, 100 + kWidth, 700), L"base", ui::WS_POPUP | ui::WS_VISIBLE, exStyle) != 0;
}

// Lays out the controls and their children, as a paint does.
void LayOut(TestWindow& w)
{
    // Tests that read control rectangles or click on them call this first, because the positions
    // come from the layout.
    w.RelayoutAll();
    ui::RECT c {};
    ui::GetClientRect(w.GetHwnd(), &c);
    w.PaintWindow(CxRect(0, 0, c.Width(), c.Height()));
}

struct TitleButtons {
    std::vector<std::wstring> names;
    std::vector<int> ids;
};

// Lists direct children only, in child order; names and ids stay index-aligned.
TitleButtons ButtonsOf(CxTab* title)
{
    TitleButtons out;
    for (int i = 0; i < title->GetChildCount(); ++i) {
        CxAncestor* c = title->GetChild(i);
        out.names.push_back(c->GetName());
        out.ids.push_back(c->GetId());
    }
    return out;
}

using BaseUi = ShellWindowTest;

TEST_F(BaseUi, KindsGiveTheirTitleButtonsInOrderAndTheTitleBarItsExtent)
{
    struct Row {
        int kind;
        std::vector<std::wstring> names;
        std::vector<int> ids;
        // Kind 0 ends at 800 - 60 = 740 and has no anchor; the other kinds reach 800 through
        // kAnchorStretchRight.
        int right; // the title bar's right edge in the client area
    } rows[] = {
        { 0, { L"Topic" }, { 0 }, kWidth - 60 },
        // Stretched to the right edge.
        { 1, { L"Topic", L"BtnClose" }, { 0, 1000 }, kWidth },
        { 7, { L"Topic", L"BtnClose", L"BtnMax", L"BtnMin" }, { 0, 1000, 1001, 1002 }, kWidth },
        { 255, { L"Topic", L"BtnClose", L"BtnMax", L"BtnMin", L"BtnOption" }, { 0, 1000, 1001, 1002, 1003 }, kWidth },
    };
    for (const Row& row : rows) {
        // Adds the kind to each failure message, since all rows share the same checks.
        SCOPED_TRACE(row.kind);
        TestWindow w(row.kind);
        ASSERT_TRUE(MakeWindow(w));
        CxTab* title = w.GetTitleBar();
        EXPECT_EQ(w.FindCtrlByName(L"Title", false), title);
        TitleButtons b = ButtonsOf(title);
        EXPECT_EQ(b.names, row.names);
        EXPECT_EQ(b.ids, row.ids);
        LayOut(w);
        const CxRect t = title->GetRect();
        // Compared as vectors so that a mismatch prints all four edges at once.
        EXPECT_EQ(std::vector<int>({ t.left, t.top, t.right, t.bottom }), std::vector<int>({ 1, 0, row.right, 40 }));
        EXPECT_EQ(title->GetAnchors(), row.kind == 0 ? 0 : kAnchorStretchRight);
        // The buttons sit from the far edge, close outermost: the tab's end
        // spacing (14) from the edge, its gap (17) between, its top padding (14).
        int edge = row.right - 14;
        // Child 0 is Topic, so the buttons start at 1 and kind 0 skips the loop. For a right edge
        // of 800, close must end at 786, and each following button ends 17 left of the previous
        // one's left edge.
        for (size_t i = 1; i < b.names.size(); ++i) {
            CxAncestor* button = title->GetChild(static_cast<int>(i));
            EXPECT_EQ(button->GetRect().right, edge) << i;
            EXPECT_EQ(button->GetRect().top, 14) << i;
            edge = button->GetRect().left - 17;
        }
        CxAncestor* topic = title->FindByName(L"Topic");
        ASSERT_TRUE(topic);
        EXPECT_EQ(topic->GetRect().Width(), 210);
        // Neither name appears in the list of direct children checked above, so both are found
        // deeper in the tree.
        EXPECT_TRUE(title->FindByName(L"Theme_id"));
        EXPECT_TRUE(title->FindByName(L"Theme_Detail"));
        w.Destroy();
    }
}

TEST_F(BaseUi, TitleButtonImagesAndPresses)
{
    TestWindow w(255);
    ASSERT_TRUE(MakeWindow(w));
    CxTab* title = w.GetTitleBar();
    struct Row {
        int id;
        // Indexed by button state, the same number that is passed to ImageId below.
        int images[4];
    } rows[] = {
        { kBtnCloseId, { 2005, 2010, 2010, 0 } },
        { kBtnMaxId, { 2004, 0, 2009, 0 } },
        { kBtnMinId, { 2002, 0, 0, 0 } },
        { kBtnOptionId, { 2001, 0, 2006, 0 } },
    };
    for (const Row& row : rows) {
        // The cast gives null both for a missing id and for a control of another type, and the
        // assertion stops the test before the pointer is used.
        auto* button = dynamic_cast<CxButton*>(title->FindById(row.id));
        ASSERT_TRUE(button) << row.id;
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(ImageId(button, s), row.images[s]) << row.id << " state " << s;
    }
    LayOut(w);
    ClickAt(w.GetHwnd(), title->FindById(kBtnOptionId)->GetRect());
    // Waiting for the first hook before the second click fixes the expected order; the exact
    // comparison afterwards also catches a hook that ran twice.
    ASSERT_TRUE(PumpUntil([&] { return !w.calls.empty(); }));
    ClickAt(w.GetHwnd(), title->FindById(kBtnCloseId)->GetRect());
    ASSERT_TRUE(PumpUntil([&] { return w.calls.size() >= 2; }));
    EXPECT_EQ(w.calls, (std::vector<std::string> { "option", "close" }));
    w.Destroy();
}

TEST_F(BaseUi, MaximizeButtonSwitchesAtOnceAndBackAfterASizeMove)
{
    TestWindow w(7);
    ASSERT_TRUE(MakeWindow(w));
    auto* max = dynamic_cast<CxButton*>(w.GetTitleBar()->FindById(kBtnMaxId));
    ASSERT_TRUE(max);
    LayOut(w);
    ClickAt(w.GetHwnd(), max->GetRect());
    ASSERT_TRUE(PumpUntil([&] { return ui::IsZoomed(w.GetHwnd()); })) << "the press did not maximize";
    // Maximizing swaps the images of states 0 and 2, from 2004 and 2009 to 2003 and 2008.
    EXPECT_EQ(ImageId(max, 0), 2003);
    EXPECT_EQ(ImageId(max, 2), 2008);
    // SendMessage returns after the window has handled the message, so the state can be checked
    // without pumping.
    ui::SendMessage(w.GetHwnd(), ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    EXPECT_FALSE(ui::IsZoomed(w.GetHwnd()));
    EXPECT_EQ(ImageId(max, 0), 2003) << "only a size-move brings it up to date";
    // This message alone makes the button match the window again: no size has changed since the
    // restore.
    ui::SendMessage(w.GetHwnd(), ui::WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(ImageId(max, 0), 2004);
    EXPECT_EQ(ImageId(max, 2), 2009);
    w.Destroy();
}

TEST_F(BaseUi, MinimizeHidesAToolWindowAndRestoreShowsItWithoutOnRestore)
{
    TestWindow tool(7);
    // With the tool style, Minimize hides the window instead of making it iconic, and Restore
    // shows it again without calling the hook.
    ASSERT_TRUE(MakeWindow(tool, ui::WS_EX_TOOLWINDOW));
    tool.Minimize();
    EXPECT_FALSE(ui::IsWindowVisible(tool.GetHwnd()));
    EXPECT_FALSE(ui::IsIconic(tool.GetHwnd()));
    tool.Restore();
    EXPECT_TRUE(ui::IsWindowVisible(tool.GetHwnd()));
    EXPECT_TRUE(tool.calls.empty());
    tool.Destroy();

    TestWindow plain(7);
    ASSERT_TRUE(MakeWindow(plain));
    plain.Minimize();
    Pump();
    EXPECT_TRUE(ui::IsIconic(plain.GetHwnd()));
    plain.Restore();
    Pump();
    EXPECT_FALSE(ui::IsIconic(plain.GetHwnd()));
    // Exactly one entry shows that Restore ran the hook and Minimize ran none.
    EXPECT_EQ(plain.calls, (std::vector<std::string> { "restore" }));
    plain.Destroy();
}

TEST_F(BaseUi, BuildingTwiceMakesOneTitleBarAndAnEarlierRectangleIsKept)
{
    TestWindow w(255);
    // The title bar object exists before the window does, so its rectangle can be set this early.
    // A negative right edge counts from the client's right side: 800 - 100 = 700.
    w.GetTitleBar()->SetLayoutRect(CxRect(5, 3, -100, 50), true);
    ASSERT_TRUE(MakeWindow(w));
    // Creation has already built the bar, so this is the second build.
    w.BuildTitleBar();
    int titles = 0;
    for (CxAncestor* c : w.Controls())
        titles += c->GetName() == L"Title";
    EXPECT_EQ(titles, 1);
    // Topic plus the four buttons of kind 255; filling the bar again would raise the count.
    EXPECT_EQ(w.GetTitleBar()->GetChildCount(), 5);
    const CxRect l = w.GetTitleBar()->GetLayoutRect();
    EXPECT_EQ(std::vector<int>({ l.left, l.top, l.right, l.bottom }), std::vector<int>({ 5, 3, -100, 50 }));
    // Without an earlier rectangle kind 255 gets the stretch anchor; here the preset one keeps its
    // own anchors, so the default is not applied over it.
    EXPECT_EQ(w.GetTitleBar()->GetAnchors(), 0);
    LayOut(w);
    const CxRect r = w.GetTitleBar()->GetRect();
    EXPECT_EQ(std::vector<int>({ r.left, r.top, r.right, r.bottom }), std::vector<int>({ 5, 3, kWidth - 100, 50 }));
    w.Destroy();
    // The title bar can still be queried after Destroy because it lives as long as the window
    // object, not the window handle.
    EXPECT_EQ(w.GetTitleBar()->GetChildCount(), 0) << "the window's end empties the title bar";
}

} // namespace
