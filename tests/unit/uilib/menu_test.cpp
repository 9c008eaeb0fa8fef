// The pop-up menu over two configured monitors: its placement (automatic
// height, kept on screen, the pop-up offset), sub-menus beside their rows,
// shortcut keys and navigation through the thread's message loop, the item
// table, the scroll-bar skins and the rules by which it closes. And the menu
// level window: what it passes to its owner.
#include "ctrl_test_support.h"

#include "uilib/base/dpi.h"
#include "uilib/controls/list_view.h"
#include "uilib/windows/menu.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/text_draw.h"
#include "uilib/windows/ui_menu.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/gfx/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// The size given to the plain rows. Expected window sizes are worked out from it: height is rows x
// 24 plus 6 px of padding above and below.
constexpr int kRowHeight = 24;
constexpr int kRowWidth = 120;

// One call of the menu's callback, or one message to an owner window, kept whole for comparison.
struct Command {
    ui::UINT code;
    ui::WPARAM wParam;
    ui::LPARAM lParam;
    bool operator==(const Command&) const = default;
};

// Records what the menu reports. It answers 0 and leaves the last argument as it came, so it takes
// no decision for the menu.
class Recorder : public IMenuCallBack {
public:
    int OnMenuCommand(ui::UINT code, ui::WPARAM w, ui::LPARAM l, bool&) override
    {
        seen.push_back({ code, w, l });
        return 0;
    }
    // The calls with one code in the order they came, for tests where other codes are reported in
    // between.
    std::vector<Command> Of(ui::UINT code) const
    {
        std::vector<Command> out;
        for (const Command& c : seen)
            if (c.code == code)
                out.push_back(c);
        return out;
    }
    std::vector<Command> seen;
};

// The messages carry the address of the CxAncestor part. The conversion to that base comes before
// the cast to a number, since a base part may lie at another address than the whole object.
ui::WPARAM W(const CxListItem* item) { return reinterpret_cast<ui::WPARAM>(static_cast<const CxAncestor*>(item)); }

ui::RECT RectOf(ui::HWND hwnd)
{
    ui::RECT r {};
    ui::GetWindowRect(hwnd, &r);
    return r;
}

std::string Str(const ui::RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

// Left: 1920 x 1080, task bar 40 px at the bottom, primary. Right: 1920 x 1200
// beside it, task bars of 30 and 40 px at its top and bottom.
class MenuFixture : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // The monitors must be configured before the menu is made, because the menu scales its
        // padding when it is set.
        SetDpi(96);
        menu = std::make_unique<CxMenu>();
        menu->SetCallBack(&recorder);
    }
    void TearDown() override
    {
        // The menu goes first, while its monitors and the host still exist. The clock then runs so
        // that rows whose deletion was put off are deleted before the fixture ends.
        menu.reset();
        RunFor(clock, 120, 10);
        ui::SetMonitors({});
        // The monitor source, the cached DPI and the cursor are shared by the whole process, so
        // they are put back for the tests that follow.
        UiLib::SetMonitorSource(m_previous);
        UiLib::ResetDpiCache();
        ui::SetCursorPos(0, 0);
        CtrlHostFixture::TearDown();
    }
    void SetDpi(int dpi)
    {
        // Each monitor has its full rectangle, its work area, the DPI and whether it is the
        // primary one.
        ui::MonitorDesc left { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, dpi, true };
        ui::MonitorDesc right { { 1920, 0, 3840, 1200 }, { 1920, 30, 3840, 1160 }, dpi, false };
        ui::SetMonitors({ left, right });
        // Once a source is held, later calls keep it, so a test that calls SetDpi again does not
        // save the replacement as the one to restore.
        if (!m_previous)
            m_previous = UiLib::GetMonitorSource();
        UiLib::UseWindowLayerMonitors();
    }
    // Makes a row with new. The test gives it to the menu, which then deletes it, so test bodies
    // hold it only as a plain pointer.
    CxListItem* Row(uint32_t colour = 0xFF3060C0)
    {
        auto* item = new CxListItem;
        item->SetRect(CxRect(0, 0, kRowWidth, kRowHeight), false);
        item->SetStateColors(colour, colour | 0x202020, colour, 0xFF808080);
        return item;
    }
    // n rows on the top level.
    std::vector<CxListItem*> Fill(int n)
    {
        // The rows are numbered from 0 in the order they are added, which is also their order on
        // the screen.
        std::vector<CxListItem*> rows;
        for (int i = 0; i < n; ++i) {
            rows.push_back(Row());
            menu->AddItem(rows.back());
        }
        return rows;
    }
    ui::HWND Top() const { return menu->GetTopWindowHandle(); }
    // This is not the window that shows the rows: Top gives that one. The menu window is the owner
    // of the levels and takes their messages, so tests send the owner messages here.
    ui::HWND MenuWindow() const { return menu->GetHwnd(); }
    CxListView* ListIn(CxUiMenu* window) const
    {
        // Null for a level that is not open, and also for an open level whose list has been
        // removed.
        return window ? dynamic_cast<CxListView*>(window->FindCtrlByName(kMenuListName, false)) : nullptr;
    }
    // The row's rectangle on the screen.
    static ui::RECT ScreenRectOf(CxListItem* item)
    {
        // The row's rectangle is in client coordinates of its level window, so it has meaning only
        // after a popup has laid the row out.
        const CxRect& r = item->GetRect();
        ui::POINT p[2] = { { r.left, r.top }, { r.right, r.bottom } };
        ui::MapWindowPoints(item->GetHostWindow(), 0, p, 2);
        return ui::RECT { p[0].x, p[0].y, p[1].x, p[1].y };
    }
    // Sends the message by which a level tells its owner that a row became hot (1) or stopped
    // being hot (0), without moving the mouse. The menu looks at the real cursor when a row goes
    // cold, so tests place the cursor first.
    void Hot(CxListItem* item, bool on)
    {
        ui::SendMessage(MenuWindow(), kMsgOwnerHotItem, W(item), on ? 1 : 0);
    }

    Recorder recorder;
    std::unique_ptr<CxMenu> menu;

private:
    std::shared_ptr<UiLib::IMonitorSource> m_previous;
};

TEST_F(MenuFixture, PopupPlacesTheTopLevelByTheRules)
{
    // Four rows of 24: the automatic height is 96 + 2 x 6 = 108; the window
    // reaches 5 px left of the requested left.
    Fill(4);
    // The rectangle goes to Popup; equal top and bottom ask for the automatic height. For example,
    // a left of 3800 with width 120 would span 3795 to 3920, so the 125 px window is moved to end
    // at 3840 and starts at 3715.
    struct Case {
        const char* what;
        ui::POINT cursor;
        CxRect rect;
        bool keep;
        int maxHeight;
        ui::RECT expected;
    };
    const Case cases[] = {
        { "offset 5: left 100 width 120 spans 95 to 220", { 100, 200 }, { 100, 200, 220, 200 }, true, 9999, { 95, 200, 220, 308 } },
        { "a given height is kept", { 100, 200 }, { 100, 200, 220, 260 }, true, 9999, { 95, 200, 220, 260 } },
        { "content above the maximum", { 100, 200 }, { 100, 200, 220, 200 }, true, 50, { 95, 200, 220, 262 } },
        { "past the virtual screen's right edge", { 3800, 100 }, { 3800, 100, 3920, 100 }, true, 9999, { 3715, 100, 3840, 208 } },
        { "below the work area of the cursor's monitor", { 500, 1000 }, { 500, 1000, 620, 1000 }, true, 9999, { 495, 932, 620, 1040 } },
        { "the same on the second monitor", { 2500, 1150 }, { 2500, 1150, 2620, 1150 }, true, 9999, { 2495, 1052, 2620, 1160 } },
        { "left of the bounds", { 10, 300 }, { -50, 300, 70, 300 }, true, 9999, { 0, 300, 125, 408 } },
        { "above the second monitor's work area", { 2500, 10 }, { 2500, 10, 2620, 10 }, true, 9999, { 2495, 30, 2620, 138 } },
        { "kept on screen cleared", { 3800, 1100 }, { 3800, 1100, 3920, 1100 }, false, 9999, { 3795, 1100, 3920, 1208 } },
    };
    for (const Case& c : cases) {
        // The work area that limits the height comes from the monitor under the cursor, so the
        // cursor is placed before the popup.
        ui::SetCursorPos(c.cursor.x, c.cursor.y);
        menu->SetKeepOnScreen(c.keep);
        // The maximum limits the content and not the window: 50 plus 12 of padding gives the 62 px
        // of the third case.
        menu->SetMaxHeight(c.maxHeight);
        menu->Popup(true, c.rect, false, nullptr);
        ASSERT_NE(Top(), 0u) << c.what;
        EXPECT_EQ(RectOf(Top()), c.expected) << c.what << ": " << Str(RectOf(Top()));
        // The list fills the window less the padding.
        CxListView* list = ListIn(menu->GetTopWindow());
        ASSERT_NE(list, nullptr);
        // The padding is 5 px at the left and right and 6 px at the top and bottom.
        EXPECT_EQ(list->GetRect(), CxRect(5, 6, c.expected.Width() - 5, c.expected.Height() - 6)) << c.what;
        // Closing makes the next case build its window anew instead of moving an open one.
        menu->Close();
    }
}

TEST_F(MenuFixture, AtOneAndAHalfTimesTheDpiTheOffsetSizeAndPaddingAreScaled)
{
    SetDpi(144);
    menu = std::make_unique<CxMenu>(); // the padding is scaled when set
    menu->SetCallBack(&recorder);
    // The rows keep their 24 px at the higher DPI, so the content is still 96 high and only the
    // padding grows.
    Fill(4);
    ui::SetCursorPos(100, 200);
    menu->Popup(true, CxRect(100, 200, 220, 200), false, nullptr);
    // off 7 (7.5 cut), width 180, padding 7 and 9: height 96 + 18.
    EXPECT_EQ(RectOf(Top()), (ui::RECT { 93, 200, 280, 314 })) << Str(RectOf(Top()));
    menu->Close();
    // The last argument marks the rectangle as already scaled, so its width of 180 is not
    // multiplied again.
    menu->Popup(true, CxRect(100, 200, 280, 200, true), false, nullptr);
    EXPECT_EQ(RectOf(Top()), (ui::RECT { 93, 200, 280, 314 })) << "a scaled rectangle is taken as it is";
}

TEST_F(MenuFixture, ASecondPopupReusesTheWindowAndClosesTheSubMenus)
{
    auto rows = Fill(3);
    // A sub-menu is a level whose key is the address of its parent row.
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[1]), Row());
    bool visible = false;
    menu->Popup(true, CxRect(300, 300, 420, 300), false, &visible);
    EXPECT_TRUE(visible);
    ui::HWND top = Top();
    Hot(rows[1], true);
    CxUiMenu* sub = menu->GetLevelWindow(reinterpret_cast<intptr_t>(rows[1]));
    ASSERT_NE(sub, nullptr);
    // The handle is saved because the level object is gone after the second popup, while a handle
    // can still be asked about.
    ui::HWND subHwnd = sub->GetHwnd();
    EXPECT_TRUE(ui::IsWindowVisible(subHwnd));

    bool second = false;
    // This popup comes while the menu is open. Its flag pointer replaces the first one, yet
    // nothing is written through it, which is why visible stays true for good and second stays
    // false.
    menu->Popup(true, CxRect(600, 500, 720, 500), false, &second);
    EXPECT_EQ(Top(), top) << "the same window";
    // Three rows: 3 x 24 + 12 = 84 px high.
    EXPECT_EQ(RectOf(top), (ui::RECT { 595, 500, 720, 584 }));
    EXPECT_FALSE(ui::IsWindow(subHwnd));
    // The rows are not added to the reused list a second time.
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetItemCount(), 3);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(second) << "the flag is written only when the menu is built";
    menu->Close();
    EXPECT_FALSE(second) << "the stored pointer is the second one";
    EXPECT_FALSE(ui::IsWindow(top));
    EXPECT_FALSE(ui::IsWindow(MenuWindow()));
}

TEST_F(MenuFixture, ASubMenuOpensBesideItsRowAndMovesAwayFromThePrimaryWorkAreasEdges)
{
    auto rows = Fill(3);
    const auto key = reinterpret_cast<intptr_t>(rows[2]);
    for (int i = 0; i < 2; ++i)
        menu->AddItemToLevel(key, Row(0xFF20A040));
    // One place for the top level and where the sub-menu should go from there. A dx of -2 moves it
    // by two row widths from the row's right edge, so it ends at the row's left edge.
    struct Case {
        const char* what;
        CxRect popup;
        int dx; // in units of the row's width, from the row's right edge
        bool up;
    };
    const Case cases[] = {
        { "at the row's right edge and top", { 300, 300, 420, 300 }, 0, false },
        { "past the work area's right edge: left of the row", { 1750, 300, 1870, 300 }, -2, false },
        { "past its bottom: moved up by its height and 10", { 300, 960, 420, 960 }, 0, true },
    };
    for (const Case& c : cases) {
        ui::SetCursorPos(c.popup.left, c.popup.top);
        menu->Popup(true, c.popup, false, nullptr);
        // Read after each popup, since the expected place follows from where the row really is on
        // the screen.
        const ui::RECT r = ScreenRectOf(rows[2]);
        Hot(rows[2], true);
        CxUiMenu* sub = menu->GetLevelWindow(key);
        ASSERT_NE(sub, nullptr) << c.what;
        // Two rows and the padding make 60 px, so a sub-menu that would pass the bottom is moved
        // up by 70.
        const int height = 2 * kRowHeight + 2 * 6;
        ui::RECT want { r.right, r.top, r.right + r.Width(), r.top + height };
        want.left += c.dx * r.Width();
        want.right += c.dx * r.Width();
        if (c.up) {
            want.top -= height + 10;
            want.bottom -= height + 10;
        }
        EXPECT_EQ(RectOf(sub->GetHwnd()), want) << c.what << ": " << Str(RectOf(sub->GetHwnd()));
        EXPECT_EQ(ListIn(sub)->GetItemCount(), 2);
        // This style keeps the sub-menu from being activated by a click, so the window the user
        // works in stays active.
        EXPECT_TRUE(ui::GetWindowExStyle(sub->GetHwnd()) & ui::WS_EX_NOACTIVATE);
        menu->Close();
    }
}

TEST_F(MenuFixture, MovingIntoTheSubMenuKeepsItAndMarksItsRowAnotherRowClosesIt)
{
    auto rows = Fill(3);
    const auto key = reinterpret_cast<intptr_t>(rows[0]);
    menu->AddItemToLevel(key, Row());
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    Pump(); // the first layered frame: clear pixels let the mouse through
    // Through the list: the pointer over the first row makes it hot.
    const ui::RECT r0 = ScreenRectOf(rows[0]);
    // Here the hot row comes from real mouse input, so the whole way from the list through the
    // level to the menu window is covered.
    ui::SendMouseMove(r0.left + 10, r0.top + 10);
    Pump();
    Pump();
    CxUiMenu* sub = menu->GetLevelWindow(key);
    ASSERT_NE(sub, nullptr) << "hovering a row with rows of its own opens them";
    EXPECT_EQ(recorder.Of(kMsgOwnerHotItem).at(0), (Command { kMsgOwnerHotItem, W(rows[0]), 1 }));
    ui::HWND subHwnd = sub->GetHwnd();

    const ui::RECT s = RectOf(subHwnd);
    // The cursor is placed without a mouse message, and the message that row 0 went cold is then
    // sent by hand. The menu decides from the cursor position whether the sub-menu stays.
    ui::SetCursorPos(s.left + 10, s.top + 10);
    Hot(rows[0], false);
    EXPECT_TRUE(ui::IsWindow(subHwnd)) << "the pointer is in the sub-menu";
    // The parent row stays marked while the pointer is in its sub-menu.
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetSelectedItem(), rows[0]);

    const ui::RECT r2 = ScreenRectOf(rows[2]);
    // The pointer is now over another row of the top level, so the same message closes the
    // sub-menu and leaves the top level open.
    ui::SetCursorPos(r2.left + 10, r2.top + 10);
    Hot(rows[0], false);
    EXPECT_FALSE(ui::IsWindow(subHwnd));
    EXPECT_EQ(menu->GetLevelWindow(key), nullptr);
    EXPECT_TRUE(ui::IsWindow(Top()));
}

TEST_F(MenuFixture, ShortcutKeysAndNavigationPassTheThreadsMessageLoop)
{
    CxMessageLoop loop;
    // The menu needs the loop before it is shown: the popup adds one filter to it, and key-ups and
    // presses are seen there before they are dispatched.
    menu->SetMessageLoop(&loop);
    auto rows = Fill(3);
    rows[0]->SetShortcutKey('x');
    rows[1]->SetShortcutKey('t');
    CxListItem* hidden = Row();
    hidden->SetShortcutKey('q');
    // This level is not opened during the test, yet its row must answer its key, because the
    // search goes through the item table and not through the open windows.
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[2]), hidden);
    CxListItem* later = Row();
    later->SetShortcutKey('t');
    // A second row with the key 't', on a lower level, to show which of two matches is taken.
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[2]), later);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    ASSERT_EQ(loop.FilterCount(), 1u);
    struct Case {
        ui::WPARAM key;
        CxListItem* chosen;
    };
    const Case cases[] = {
        { 0x54, rows[1] }, // 'T' matches 't'; the top level's row comes first in table order
        { 0x74, rows[1] },
        { 0x58, rows[0] },
        { 0x51, hidden },  // on a level that is not open
        { 0x41, nullptr },
    };
    for (const Case& c : cases) {
        recorder.seen.clear();
        // The key-up is addressed to the top level's window; the filter takes only those addressed
        // to a window of the menu.
        ui::MSG m { Top(), ui::WM_KEYUP, c.key, 0 };
        EXPECT_TRUE(loop.PreTranslateMessage(&m)) << "a level's key-up is always taken";
        // A row chosen by its shortcut is reported with 0 as the last parameter, while a click or
        // Enter passes the menu window there.
        if (c.chosen)
            EXPECT_EQ(recorder.seen, (std::vector<Command> { { kMsgOwnerItemClicked, W(c.chosen), 0 } })) << c.key;
        else
            EXPECT_TRUE(recorder.seen.empty()) << c.key;
    }
    // The key is one that row 1 would answer, so only the target window makes the difference.
    ui::MSG other { host.GetHwnd(), ui::WM_KEYUP, 0x54, 0 };
    EXPECT_FALSE(loop.PreTranslateMessage(&other)) << "key-ups of other windows pass";

    CxListView* list = ListIn(menu->GetTopWindow());
    // With nothing selected, the first Down takes row 0 and the second row 1; one Up then goes
    // back to row 0.
    ui::MSG down { Top(), ui::WM_KEYUP, static_cast<ui::WPARAM>(ui::VK_DOWN), 0 };
    loop.PreTranslateMessage(&down);
    loop.PreTranslateMessage(&down);
    EXPECT_EQ(list->GetSelectedItem(), rows[1]);
    ui::MSG up { Top(), ui::WM_KEYUP, static_cast<ui::WPARAM>(ui::VK_UP), 0 };
    loop.PreTranslateMessage(&up);
    EXPECT_EQ(list->GetSelectedItem(), rows[0]);
    // Enter goes through the list to its hot row, which reports itself.
    recorder.seen.clear();
    ui::MSG enter { Top(), ui::WM_KEYUP, static_cast<ui::WPARAM>(ui::VK_RETURN), 0 };
    EXPECT_TRUE(loop.PreTranslateMessage(&enter));
    // Enter does not report within the filter call: the row's own message has to pass the queue
    // first.
    Pump();
    EXPECT_EQ(recorder.Of(kMsgOwnerItemClicked),
              (std::vector<Command> { { kMsgOwnerItemClicked, W(rows[0]), static_cast<ui::LPARAM>(MenuWindow()) } }));
    menu->Close();
    EXPECT_EQ(loop.FilterCount(), 0u) << "the filter goes with the menu window";
    EXPECT_TRUE(ui::IsWindow(host.GetHwnd()));
}

TEST_F(MenuFixture, AClickOutsideClosesTheMenuAndIsSwallowedOneInsideGoesOn)
{
    CxMessageLoop loop;
    menu->SetMessageLoop(&loop);
    Fill(2);
    bool visible = false;
    menu->Popup(true, CxRect(300, 300, 420, 300), false, &visible);
    // The press is addressed to the host window in both halves of the test. Inside or outside is
    // decided by the cursor position alone.
    ui::MSG press { host.GetHwnd(), ui::WM_LBUTTONDOWN, 0, 0 };
    ui::SetCursorPos(310, 310);
    EXPECT_FALSE(loop.PreTranslateMessage(&press));
    EXPECT_TRUE(ui::IsWindow(Top()));
    // The same question put to the menu directly gives the same answer as through the loop.
    EXPECT_FALSE(menu->FilterMouseDown(&press));
    EXPECT_TRUE(ui::IsWindow(Top()));
    ui::SetCursorPos(800, 800);
    // True tells the loop that the message is used up, so the click that closes the menu does not
    // also act on the window under it.
    EXPECT_TRUE(loop.PreTranslateMessage(&press));
    EXPECT_EQ(Top(), 0u);
    EXPECT_FALSE(visible);
    // After the close the filter is no longer in the loop, so the same message now passes.
    EXPECT_FALSE(loop.PreTranslateMessage(&press)) << "closed: presses pass";
}

TEST_F(MenuFixture, AnOwnersFocusLossClosesAPopupForMenuOnlyWithTheCursorOutside)
{
    struct Case {
        ui::POINT cursor;
        bool closes;
    };
    const Case cases[] = { { { 310, 310 }, false }, { { 900, 900 }, true } };
    Fill(2);
    for (const Case& c : cases) {
        // The owner must hold the focus before the popup, otherwise the other window would take
        // nothing from it.
        ui::SetFocus(host.GetHwnd());
        bool visible = false;
        // PopupFor takes the owner's window and watches its focus, which Popup does not do for the
        // other tests.
        menu->PopupFor(CxRect(300, 300, 420, 300), host.GetHwnd(), false, &visible);
        ASSERT_TRUE(visible);
        ui::SetCursorPos(c.cursor.x, c.cursor.y);
        // A second window is needed to take the focus from the owner. It lies away from the menu
        // and from both cursor positions.
        CxCoreUi other;
        ASSERT_TRUE(other.Create(0, CxRect(1000, 100, 1100, 200), L"other", ui::WS_VISIBLE, 0));
        ui::SetFocus(other.GetHwnd());
        Pump();
        EXPECT_EQ(visible, !c.closes) << c.cursor.x;
        EXPECT_EQ(Top() == 0, c.closes) << c.cursor.x;
        other.Destroy();
        // Needed for the case in which the menu stayed open; the next case has to build it again
        // to get its flag set.
        menu->Close();
    }
    // Watching ended with the menu: the host's focus loss reaches nothing.
    ui::SetFocus(host.GetHwnd());
    ui::SetFocus(0);
    EXPECT_EQ(Pump(), 0);
}

TEST_F(MenuFixture, ALeaveIsAnsweredOneWhileThePointerIsInTheLevelOrInTheSubMenuOfItsSelectedRow)
{
    auto rows = Fill(3);
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[1]), Row());
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    // Opens the sub-menu, so that its window exists for the cursor positions below.
    Hot(rows[1], true);
    ui::HWND sub = menu->GetLevelWindow(reinterpret_cast<intptr_t>(rows[1]))->GetHwnd();
    const ui::RECT s = RectOf(sub);
    struct Case {
        const char* what;
        ui::POINT cursor;
        bool selectParent;
        ui::LRESULT answer;
    };
    const Case cases[] = {
        { "inside the level", { 310, 310 }, false, 1 },
        { "outside everything", { 900, 900 }, false, 0 },
        { "in the sub-menu of a row that is not selected", { s.left + 5, s.top + 5 }, false, 0 },
        { "in the sub-menu of the selected row", { s.left + 5, s.top + 5 }, true, 1 },
    };
    for (const Case& c : cases) {
        ui::SetCursorPos(c.cursor.x, c.cursor.y);
        // Opening the sub-menu may have changed the selection, so each case sets it. The third and
        // fourth cases differ in nothing else.
        ListIn(menu->GetTopWindow())->SetSelectedItem(c.selectParent ? rows[1] : nullptr);
        // The first parameter names the level the pointer left. An answer of 1 tells that level
        // that the leave is settled.
        EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerMouseLeft, static_cast<ui::WPARAM>(Top()), 0), c.answer)
            << c.what;
    }
    // The cursor goes back to the place that was answered 1 above, so the 0 can only come from the
    // missing callback.
    menu->SetCallBack(nullptr);
    ui::SetCursorPos(310, 310);
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerMouseLeft, static_cast<ui::WPARAM>(Top()), 0), 0)
        << "without a callback every leave is answered 0";
}

TEST_F(MenuFixture, RemovingAllItemsWithoutClosingKeepsAnEmptyTopLevelAndRestartsTheNumbers)
{
    auto rows = Fill(3);
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[0]), Row());
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    Hot(rows[0], true);
    ui::HWND top = Top();
    // False removes the rows and the sub-menus but leaves the top level's window open.
    menu->RemoveAllItems(false);
    EXPECT_EQ(Top(), top);
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetItemCount(), 0);
    EXPECT_EQ(menu->GetItemCount(), 0);
    // The old address serves only as a key here; the row behind it must not be used any more.
    EXPECT_EQ(menu->GetLevelWindow(reinterpret_cast<intptr_t>(rows[0])), nullptr);
    CxListItem* next = Row();
    // Any value will do, as long as it is not the number the menu is going to write.
    next->SetData(77);
    menu->AddItem(next);
    EXPECT_EQ(next->GetData(), 0);
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetItem(0), next) << "an open top level takes a new row at once";
}

TEST_F(MenuFixture, ItemNumbersOverwriteTheDataAndSetTheOrder)
{
    CxListItem* a = Row();
    CxListItem* b = Row();
    CxListItem* c = Row();
    CxListItem* d = Row();
    a->SetData(50);
    b->SetData(-3);
    menu->AddItem(a);
    // The numbers run through all levels in the order of adding, so the row of a sub-menu takes 1
    // and the next top row gets 2. Within a level the gaps do not matter, only the order.
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(a), d); // numbered between a and b
    menu->AddItemToLevel(kMenuTopLevel, b);
    menu->AddItem(c);
    EXPECT_EQ(a->GetData(), 0);
    EXPECT_EQ(d->GetData(), 1);
    EXPECT_EQ(b->GetData(), 2);
    EXPECT_EQ(c->GetData(), 3);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    CxListView* list = ListIn(menu->GetTopWindow());
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItem(0), a);
    EXPECT_EQ(list->GetItem(1), b);
    EXPECT_EQ(list->GetItem(2), c);
    a->SetName(L"first");
    c->SetId(42);
    EXPECT_EQ(menu->FindItemByName(L"first"), a);
    EXPECT_EQ(menu->FindItemById(42), c);
    EXPECT_EQ(menu->FindItemById(43), nullptr);
    // The row is found by its id, not by its number or its place.
    menu->SetItemEnabled(42, false);
    EXPECT_EQ(c->GetState(), kStateDisabled);
    // The count covers the rows of all levels, while the open list holds only the three of the top
    // level.
    EXPECT_EQ(menu->GetItemCount(), 4);
    // The level's width is the row width plus 11: 120 + 5 + 6 = 131.
    EXPECT_EQ(menu->GetLevelWidth(kMenuTopLevel), kRowWidth + 5 + 6);
}

TEST_F(MenuFixture, RowsLeaveOneByOneOrAllWhileTheLevelsStayAndTheTopListCanBeRebuilt)
{
    EXPECT_FALSE(menu->RebuildTopList()) << "nothing open";
    auto rows = Fill(3);
    bool gone = false;
    // Writes through its flag without a test, so the flag has to be set before the row can be
    // deleted.
    struct Watched : CxListItem {
        bool* flag { nullptr };
        ~Watched() override { *flag = true; }
    };
    auto* watched = new Watched;
    watched->flag = &gone;
    watched->SetRect(CxRect(0, 0, kRowWidth, kRowHeight), false);
    menu->AddItem(watched);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    CxListView* list = ListIn(menu->GetTopWindow());
    ASSERT_EQ(list->GetItemCount(), 4);
    // The row leaves both the open list and the item table at once; only its deletion waits for a
    // later tick.
    menu->RemoveItem(watched);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(menu->GetItemCount(), 3);
    EXPECT_FALSE(gone) << "deleted later, never at once";
    RunFor(clock, 120, 10);
    EXPECT_TRUE(gone);

    ui::HWND top = Top();
    // The windows keep their size and place, but are left without a list, so rows added now go
    // into the table only.
    menu->ClearAll();
    EXPECT_EQ(Top(), top) << "the levels stay open";
    EXPECT_EQ(ListIn(menu->GetTopWindow()), nullptr) << "their lists went";
    EXPECT_EQ(menu->GetItemCount(), 0);
    CxListItem* fresh = Row();
    menu->AddItem(fresh);
    EXPECT_EQ(fresh->GetData(), 0);
    // Builds a new list in the open top level from the table, which now holds the one new row.
    EXPECT_TRUE(menu->RebuildTopList());
    ASSERT_NE(ListIn(menu->GetTopWindow()), nullptr);
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetItem(0), fresh);
    // The window still has the height for the four rows it was opened with, 4 x 24 + 12 = 108. The
    // list fills it from 6 to 102 although there is only one row.
    EXPECT_EQ(ListIn(menu->GetTopWindow())->GetRect(), CxRect(5, 6, 120, 4 * kRowHeight + 12 - 6)) << "the client area less the padding";
}

TEST_F(MenuFixture, TheWidestTextCountsOnlyVisibleRows)
{
    CxListItem* shortText = Row();
    shortText->SetText(L"Copy", false);
    CxListItem* longText = Row();
    longText->SetText(L"Paste as plain text", false);
    CxListItem* hidden = Row();
    hidden->SetText(L"A far longer text than any other row has", false);
    // A hidden row with the longest text: it must not count until it is shown.
    hidden->SetVisible(false);
    menu->AddItem(shortText);
    CxRect measured;
    // Measured on one line in the row's own font, so the expected width follows the fonts of the
    // machine and is not a fixed number.
    UiLib::MeasureText(&measured, L"Copy", gfx::Rect { 0, 0, 100000, 60 }, *shortText->GetFont(), nullptr,
                       gfx::DT_SINGLELINE, false);
    EXPECT_EQ(menu->GetMaxItemTextWidth(), measured.Width());
    const int copy = menu->GetMaxItemTextWidth();
    menu->AddItem(longText);
    menu->AddItem(hidden);
    // The texts differ widely in length, so rough factors are enough to tell which row was
    // counted, whatever the font.
    EXPECT_GT(menu->GetMaxItemTextWidth(), copy * 3);
    hidden->SetVisible(true);
    EXPECT_GT(menu->GetMaxItemTextWidth(), copy * 6);
}

TEST_F(MenuFixture, LevelKeysKeepTheFullPointerWidthAndTheTopLevelComesFirst)
{
    // Two parents whose addresses would agree in their low 32 bits.
    const intptr_t low = 0x7000;
    // 0x100007000, which a key cut to 32 bits would turn back into 0x7000. The shift needs a
    // 64-bit intptr_t.
    const intptr_t high = low + (static_cast<intptr_t>(1) << 32);
    CxListItem* a = Row();
    CxListItem* b = Row();
    CxListItem* top = Row();
    // The two widths tell the levels apart: if the keys fell together, both levels would report
    // the same width and not 61 and 101.
    a->SetRect(CxRect(0, 0, 50, kRowHeight), false);
    b->SetRect(CxRect(0, 0, 90, kRowHeight), false);
    // Added in the reverse of the expected order, so the order comes from the keys and not from
    // the adding. Neither key is the address of a real row; the table only compares them.
    menu->AddItemToLevel(high, b);
    menu->AddItemToLevel(low, a);
    menu->AddItem(top);
    std::vector<std::pair<intptr_t, CxListItem*>> order(menu->GetItems().begin(), menu->GetItems().end());
    EXPECT_EQ(order, (std::vector<std::pair<intptr_t, CxListItem*>> { { kMenuTopLevel, top }, { low, a }, { high, b } }));
    EXPECT_EQ(menu->GetLevelWidth(low), 50 + 11);
    EXPECT_EQ(menu->GetLevelWidth(high), 90 + 11);
}

TEST_F(MenuFixture, ScrollSkinsKeepTheFirstEntryOfAPartAndAlphasNeedOne)
{
    menu->SetScrollSkin(1, 10, L"PNG", 11, L"PNG", 12, L"PNG", 13, L"PNG");
    // The part already has an entry, so this call changes nothing, neither the ids nor the types.
    menu->SetScrollSkin(1, 20, L"JPG", 21, L"PNG", 22, L"PNG", 23, L"PNG");
    // Part 7 has no entry, and setting alphas does not create one.
    menu->SetScrollSkinAlphas(7, 0.5f, 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(menu->GetScrollSkins().size(), 1u);
    const CxMenuScrollSkin& skin = menu->GetScrollSkins().at(1);
    EXPECT_EQ(skin.states[0].id, 10);
    EXPECT_EQ(skin.states[0].type, L"PNG");
    // An alpha that was not set is 1, fully opaque.
    EXPECT_EQ(skin.states[3].alpha, 1.0f);
    menu->SetScrollSkinAlphas(1, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(menu->GetScrollSkins().at(1).states[2].alpha, 0.3f);
    // Setting the alphas leaves the pictures of the entry as they were.
    EXPECT_EQ(menu->GetScrollSkins().at(1).states[2].id, 12);
}

TEST_F(MenuFixture, WithoutACallbackNothingIsReportedNoSubMenuOpensAndFocusLossKeepsIt)
{
    auto rows = Fill(2);
    menu->AddItemToLevel(reinterpret_cast<intptr_t>(rows[0]), Row());
    // The callback is taken away before the popup, while the sub-menu's row stays in the table.
    // That no sub-menu opens is therefore not for want of rows.
    menu->SetCallBack(nullptr);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerItemClicked, W(rows[0]), 0), 0);
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerHotItem, W(rows[0]), 1), 0);
    EXPECT_EQ(menu->GetLevelWindow(reinterpret_cast<intptr_t>(rows[0])), nullptr);
    // Outside the menu, where a focus loss would close it if a callback were set.
    ui::SetCursorPos(900, 900);
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerFocusLost, static_cast<ui::WPARAM>(Top()), 0), 0);
    EXPECT_TRUE(ui::IsWindow(Top()));
    menu->SetCallBack(&recorder);
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerItemClicked, 0, 0), 0) << "a null row is ignored";
    // The number is not the address of any row, so the menu has to find it in its table before it
    // uses it as a pointer.
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgOwnerItemClicked, 0x1234, 0), 0) << "so is a row not of this menu";
    EXPECT_TRUE(recorder.seen.empty());
    // The close request is answered 1 and is carried out before the call returns.
    EXPECT_EQ(ui::SendMessage(MenuWindow(), kMsgMenuClose, 0, 0), 1);
    EXPECT_EQ(Top(), 0u);
}

TEST_F(MenuFixture, AClickOnARowIsReportedWithTheMenuWindowAndTheMenuStaysOpen)
{
    auto rows = Fill(3);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    // The first frame must be shown before the mouse is used: a layered window lets the mouse
    // through where its pixels are clear.
    Pump();
    const ui::RECT r = ScreenRectOf(rows[1]);
    ui::SendMouseMove(r.left + 20, r.top + 10);
    FreshPress();
    Release();
    Pump();
    Pump();
    EXPECT_EQ(recorder.Of(kMsgOwnerItemClicked),
              (std::vector<Command> { { kMsgOwnerItemClicked, W(rows[1]), static_cast<ui::LPARAM>(MenuWindow()) } }));
    EXPECT_TRUE(ui::IsWindow(Top())) << "the callback decides";
}

TEST_F(MenuFixture, TheLayeredLevelShowsItsRowsWithTheirTextAndClearPadding)
{
    auto rows = Fill(3);
    rows[0]->SetText(L"Copy", false);
    rows[1]->SetText(L"Paste", false);
    // All backgrounds are light, so that a dark opaque pixel can come only from the text.
    for (CxListItem* r : rows)
        r->SetStateColors(0xFFFFFFFF, 0xFFE0E8F8, 0xFFFFFFFF, 0xFFFFFFFF);
    menu->Popup(true, CxRect(300, 300, 420, 300), false, nullptr);
    Pump();
    ui::HWND top = Top();
    const ui::RECT w = RectOf(top);
    auto shot = gfx::Surface::Create(w.Width(), w.Height());
    // Counts the dark pixels of the whole window. A pixel holds its alpha in the top byte, and one
    // counts when it is nearly opaque and its lowest byte is below 0x60.
    int dark = 0;
    for (int y = 0; y < w.Height(); ++y)
        for (int x = 0; x < w.Width(); ++x) {
            uint32_t p = ui::ReadShownPixel(top, x, y);
            shot->SetPixel(x, y, p);
            if ((p >> 24) > 0xF0 && (p & 0xFF) < 0x60)
                ++dark;
        }
    Keep(*shot, "menu_level");
    // The point lies within the 5 and 6 px of padding.
    EXPECT_EQ(ui::ReadShownPixel(top, 2, 2), 0u) << "the padding is clear";
    // The middle of the third row, which has no text: 6 + 48 + 12 = 66.
    EXPECT_EQ(ui::ReadShownPixel(top, 100, 6 + 2 * kRowHeight + 12) >> 24, 0xFEu) << "a row: opaque at alpha 254";
    EXPECT_GT(dark, 20) << "opaque dark text";
}

// The level window and its owner.
class UiMenuFixture : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // Records the two messages a level gives its owner and marks them as handled; the others
        // go on to the host's normal processing.
        host.onMessage = [this](ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
            if (msg != kMsgOwnerItemClicked && msg != kMsgOwnerMouseLeft)
                return false;
            notes.push_back({ msg, w, l });
            return true;
        };
    }
    void TearDown() override
    {
        // The level is a member whose owner is the host, so its window goes before the host's.
        level.Destroy();
        CtrlHostFixture::TearDown();
    }
    std::vector<Command> notes;
    CxUiMenu level { false };
};

TEST_F(UiMenuFixture, LeavesReachTheOwnerTwiceWhenItAnswersZeroAndOnceWhenItAnswersOne)
{
    ASSERT_TRUE(level.Create(0, CxRect(600, 100, 700, 200), L"level", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    level.SetOwnerWnd(host.GetHwnd(), false);
    // The level puts its own window in the first parameter, so an owner with several levels can
    // tell which one was left.
    auto self = static_cast<ui::WPARAM>(level.GetHwnd());
    // The fixture's host answers 0.
    ui::SendMessage(level.GetHwnd(), ui::WM_MOUSELEAVE, 0, 7);
    EXPECT_EQ(notes, (std::vector<Command> { { kMsgOwnerMouseLeft, self, 7 } })) << "sent at once";
    Pump();
    // The 0 from the owner makes the level post a second message, with 0 as its last parameter,
    // which arrives only when the queue is pumped.
    EXPECT_EQ(notes, (std::vector<Command> { { kMsgOwnerMouseLeft, self, 7 }, { kMsgOwnerMouseLeft, self, 0 } }));

    notes.clear();
    host.onMessage = [this](ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
        notes.push_back({ msg, w, l });
        return false;
    };
    // An owner that handles the leave itself and answers 1. Other messages go to the base class.
    struct Answering : CxCoreUi {
        bool ProcessWindowMessage(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l, ui::LRESULT& r, uint32_t id) override
        {
            if (m == kMsgOwnerMouseLeft) {
                ++leaves;
                r = 1;
                return true;
            }
            return CxCoreUi::ProcessWindowMessage(h, m, w, l, r, id);
        }
        int leaves { 0 };
    } owner;
    ASSERT_TRUE(owner.Create(0, CxRect(0, 0, 10, 10), L"owner", ui::WS_POPUP, 0));
    level.SetOwnerWnd(owner.GetHwnd(), false);
    ui::SendMessage(level.GetHwnd(), ui::WM_MOUSELEAVE, 0, 0);
    // A second message would have been posted and would arrive here, so the count after the pump
    // shows that there was none.
    Pump();
    EXPECT_EQ(owner.leaves, 1);
    owner.Destroy();
}

TEST_F(UiMenuFixture, AClickGivesOneCommandAndADoubleClickOneMoreSent)
{
    ASSERT_TRUE(level.Create(0, CxRect(600, 100, 760, 200), L"level", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    level.SetMovable(false);
    level.SetOwnerWnd(host.GetHwnd(), false);
    auto* list = new CxListView;
    // The list owns the row, so the test does not delete it.
    list->SetOwnsItems(true);
    auto* row = new CxListItem;
    row->SetRect(CxRect(0, 0, 140, 30), false);
    list->InsertItemBefore(row, nullptr);
    level.AddCtrl(list, true);
    list->SetRect(CxRect(10, 10, 150, 90), false);
    const ui::WPARAM item = W(row);
    const auto self = static_cast<ui::LPARAM>(level.GetHwnd());

    // In the level's coordinates this is (40, 20), inside the list and on its first row, which
    // covers y 10 to 40.
    ui::SendMouseMove(640, 120);
    FreshPress();
    Release();
    Pump();
    EXPECT_EQ(notes, (std::vector<Command> { { kMsgOwnerItemClicked, item, self } }));

    notes.clear();
    // Sends the message of a double click on the row directly. The owner is told before the call
    // returns, so no pump is needed, unlike the single click above.
    ui::SendMessage(level.GetHwnd(), kMsgItemActivated, item, 0x55);
    EXPECT_EQ(notes, (std::vector<Command> { { kMsgOwnerItemClicked, item, 0x55 } })) << "sent, with the item's own lParam";
}

} // namespace
