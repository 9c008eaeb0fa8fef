// The list view in a headless host window: keys, mouse and wheel through the
// window, the bars it shows by its permission bits, its scrolling operations,
// the rows it paints, its owner notifications and the animated insertion.
#include "ctrl_test_support.h"

#include "uilib/paint/ctrl_data_values.h"
#include "uilib/controls/list_view.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ctrltest;

namespace {

// The list lies at client (10, 10)-(210, 190): 200 x 180.
constexpr CxRect kList(10, 10, 210, 190);

// One message as Drain saw it in the queue. The defaulted comparison lets a test compare whole
// vectors, so the order, the number and both parameters of the messages are checked at once.
struct Posted {
    ui::UINT msg;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// A list row that reports its own destruction, for tests that must tell a removed row from a
// deleted one.
class Row : public CxListItem {
public:
    ~Row() override
    {
        if (deleted)
            *deleted = true;
    }
    // Set to true by the destructor when not null. The flag is not owned and has to outlive the
    // row.
    bool* deleted { nullptr };
};

// Puts the list in the host window and collects its output in two ways: notifications arrive
// directly through OnCtrlNotify, while posted messages are picked up only when Drain empties the
// queue.
class ListViewHost : public CtrlHostFixture, public CxUiMsgFilter {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        list.SetNotifySink(this);
        // The tests keep using the rows after removing them from the list, so the list is told not
        // to own them.
        list.SetOwnsItems(false);
    }
    void TearDown() override
    {
        // Timers still pending get their ticks while the list is attached and its window exists.
        RunFor(clock, 200);
        // The list is a member of the fixture, so the host has to let go of it, and the list of
        // its window, before the base class takes the host down.
        host.DetachCtrl(&list);
        list.Attach(0, nullptr);
        CtrlHostFixture::TearDown();
    }
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        // The data pointer is stored untyped. Codes later reads it as a CxAncestor pointer, so
        // Codes fits only notifications that carry a control.
        notes.push_back({ info.code, info.data });
        return 0;
    }
    // Rows of 30 px, each with its own colour, in a list with fixed row height.
    void Fill(int count, int rowHeight = 30)
    {
        // Adds count rows at the end of the list, attaches the list and paints once. That paint
        // lays out the rows and bars, so style flags and notification switches that should affect
        // it must be set before Fill. A rowHeight of 0 makes the list measure its rows.
        for (int i = 0; i < count; ++i) {
            Row& r = Make<Row>();
            // The same colour for all four states keeps a pixel check independent of whether the
            // row is hot or selected.
            r.SetStateColors(Colour(i), Colour(i), Colour(i), Colour(i));
            r.SetRect(CxRect(0, 0, 100, 30), false);
            rows.push_back(&r);
            list.InsertItemAt(&r, -1);
        }
        list.SetRowHeight(rowHeight);
        Add(&list, kList);
        Snapshot();
    }
    // An opaque colour by row index: row 0 gives 0xFF400000, row 1 gives 0xFF501010. Colours
    // repeat after ten rows, so row 10 looks like row 0, and the largest sum stays within 24 bits
    // and leaves the alpha alone.
    static uint32_t Colour(int i) { return 0xFF000000u | static_cast<uint32_t>(0x101010 * (i % 10) + 0x400000); }
    // Dispatches what waits, keeping the list's and rows' posted messages.
    void Drain()
    {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            // The range ends just before kMsgItemHovered. Messages that are sent rather than
            // posted do not pass here and are not recorded.
            if (m.message >= kMsgListHotChanged && m.message <= kMsgItemHovered && m.message != kMsgItemHovered)
                posted.push_back({ m.message, static_cast<uintptr_t>(m.wParam), static_cast<intptr_t>(m.lParam) });
            ui::DispatchMessage(&m);
        }
    }
    void Key(int vk)
    {
        // The key is sent straight to the host window; what the list posts in answer is collected
        // by the Drain that follows.
        ui::SendMessage(host.GetHwnd(), ui::WM_KEYDOWN, static_cast<ui::WPARAM>(vk), 0);
        Drain();
    }
    void Click(int x, int y)
    {
        // The queue is emptied after each step, so the row under the pointer is hot before the
        // press and the press is handled before the release.
        MoveTo(x, y);
        Drain();
        FreshPress();
        Drain();
        Release();
        Drain();
    }
    // The index of the selected row, or -1 when nothing is selected.
    int Selected() const { return list.IndexOf(list.GetSelectedItem()); }
    static uintptr_t W(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // The rows named by notifications of one code, in order of arrival. Indexes are looked up at
    // the time of the call, so a row inserted, removed or sorted since then changes the result.
    std::vector<int> Codes(int code) const
    {
        std::vector<int> out;
        for (auto& n : notes)
            if (n.first == code)
                out.push_back(list.IndexOf(static_cast<CxAncestor*>(n.second)));
        return out;
    }

    CxListView list;
    std::vector<Row*> rows;
    std::vector<std::pair<int, void*>> notes;
    std::vector<Posted> posted;
};

TEST_F(ListViewHost, ArrowKeysWrapAtTheEndsAndSkipDisabledAndHiddenRowsBetween)
{
    Fill(5);
    // Positions are in host coordinates: the list starts at y 10, so row 0 covers 10 to 40 and y
    // 15 falls in it.
    Click(50, 15); // row 0
    ASSERT_EQ(Selected(), 0);
    Key(ui::VK_UP);
    EXPECT_EQ(Selected(), 4) << "Up on the first row selects the last";
    Key(ui::VK_DOWN);
    EXPECT_EQ(Selected(), 0) << "Down on the last row selects the first";
    rows[1]->SetEnabled(false);
    rows[2]->SetVisible(false);
    Key(ui::VK_DOWN);
    EXPECT_EQ(Selected(), 3) << "disabled and hidden rows skipped";
    Key(ui::VK_UP);
    EXPECT_EQ(Selected(), 0) << "back over them";
    // The last row is now disabled, but Up from row 0 wraps to it all the same: only the steps
    // between the ends test whether a row can be selected.
    rows[4]->SetEnabled(false);
    Key(ui::VK_UP);
    EXPECT_EQ(Selected(), 4) << "no test at a wrap";
    EXPECT_EQ(list.GetHotItem(), rows[4]) << "the hot row moves with the selection";

    rows[4]->SetEnabled(true); // a disabled row does not answer Enter
    posted.clear();
    Key(ui::VK_RETURN);
    EXPECT_EQ(posted, (std::vector<Posted> { { kMsgItemActivated, W(rows[4]), static_cast<intptr_t>(W(&list)) } }));
}

TEST_F(ListViewHost, APressOnTheBarClearsTheSelectionAndMakesTheBarHot)
{
    list.SetStyleFlags(kListVerticalBar);
    Fill(10);
    ASSERT_TRUE(list.GetVScroll()->IsVisible());
    // y 45 is 35 below the list's top, which is in row 1 (30 to 60).
    Click(50, 45); // row 1
    ASSERT_EQ(Selected(), 1);
    posted.clear();
    // The bar takes the right 15 px of the list, x 195 to 210, so this point is on the bar and not
    // on a row.
    MoveTo(202, 100);
    Drain();
    FreshPress();
    Drain();
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(list.GetHotItem(), list.GetVScroll());
    // Other messages may be posted as well. Only the hot changes are compared: first the old row
    // with 0, then the bar with 1.
    std::vector<Posted> hot;
    for (const Posted& p : posted)
        if (p.msg == kMsgListHotChanged)
            hot.push_back(p);
    EXPECT_EQ(hot, (std::vector<Posted> { { kMsgListHotChanged, W(rows[1]), 0 }, { kMsgListHotChanged, W(list.GetVScroll()), 1 } }));
    Release();
    Drain();
}

TEST_F(ListViewHost, WheelTurnsAtTheEndsTellTheOwnerOnEveryTurn)
{
    list.SetStyleFlags(kListVerticalBar);
    Fill(10);
    // Ten rows of 30 in a view of 180 leave positions 0 to 120, so the second turn of 100 is cut
    // short at 120.
    list.GetVScroll()->SetWheelStep(100);
    MoveTo(50, 50);
    Drain();
    ui::SendMouseWheel(120); // away from the user at the top
    Drain();
    EXPECT_EQ(Codes(kNotifyWheelAtTop).size(), 1u);
    int atEnd = 0;
    for (int turn = 0; turn < 4; ++turn) {
        ui::SendMouseWheel(-120);
        Drain();
        // The clock runs on so that the next turn starts from the position this one ended at.
        RunFor(clock, 200);
        Drain();
        bool wasAtEnd = !Codes(kNotifyWheelAtEnd).empty();
        atEnd = static_cast<int>(Codes(kNotifyWheelAtEnd).size());
        // The second turn reaches the end but started at 100, before it. The owner is told only
        // when a turn begins at the end.
        if (turn < 2) {
            EXPECT_FALSE(wasAtEnd) << "turn " << turn;
        }
    }
    // 0 -> 100 -> 120 (end); the third and fourth turns start at the end.
    EXPECT_EQ(list.GetVScroll()->GetShownPos(), 120);
    EXPECT_EQ(atEnd, 2);
}

TEST_F(ListViewHost, FirstShowIsAnnouncedOncePerRowAndFirstVisibleNamesRowsInView)
{
    list.SetStyleFlags(kListVerticalBar);
    // This has to precede Fill, whose paint already announces rows.
    list.SetNotifyFirstShow(true);
    Fill(10);
    // Rows 0-5 in view, row 6 just below it is painted too.
    EXPECT_EQ(Codes(kNotifyFirstShown), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    // At 120 the view covers rows 4 to 9, of which 7, 8 and 9 have not been announced yet. Going
    // back to 0 adds none.
    list.SetScrollPos(kScrollVertical, 120, false);
    Snapshot();
    list.SetScrollPos(kScrollVertical, 0, false);
    Snapshot();
    EXPECT_EQ(Codes(kNotifyFirstShown), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    // The mark that a row has been announced is kept with the row itself, as the named flag "F".
    EXPECT_TRUE(UiLib::CtrlDataGetBool(rows[9], "F", false));
    // The first paint at position 0 gives no notification; the two that are there come from the
    // moves to row 4 and back.
    EXPECT_EQ(Codes(kNotifyFirstVisible), (std::vector<int> { 4, 0 }));
}

TEST_F(ListViewHost, HiddenRowsNeverShiftTheFirstVisibleRowOfMeasuredRows)
{
    list.SetStyleFlags(kListVerticalBar);
    Fill(10, 0);
    EXPECT_EQ(list.GetVisibleRange().first, 0);
    rows[0]->SetVisible(false);
    rows[1]->SetVisible(false);
    // With rows 0 and 1 hidden, row 2 covers 0 to 30 and row 3 covers 30 to 60. The first visible
    // row is therefore 2 at position 0 and 3 at position 35, counted by index with the hidden rows
    // included.
    list.SetLayoutDirty(true, false);
    Snapshot();
    list.SetScrollPos(kScrollVertical, 35, false);
    Snapshot();
    EXPECT_EQ(Codes(kNotifyFirstVisible), (std::vector<int> { 2, 3 }));
}

TEST_F(ListViewHost, BarsFollowThePermissionBitsAndEachRangeIncludesTheOtherBar)
{
    // One layout with its expected bars. The value 8 permits the vertical bar and 12 both bars. In
    // the second case the rows are 170 high, which fits 180 but not the 165 left by a horizontal
    // bar, so both appear; the ranges become 201 + 15 and 170 + 15.
    struct Case {
        const char* what;
        int flags;
        int wideRow;
        std::vector<int> heights;
        bool h, v;
        int hMax, vMax;
    } cases[] = {
        { "just wider", 12, 201, { 30, 30 }, true, false, 201, 0 },
        { "wider and taller than view less the bar", 12, 201, { 30, 30, 30, 30, 50 }, true, true, 216, 185 },
        { "taller only", 12, 150, { 100, 100, 100 }, false, true, 0, 300 },
        { "vertical bit only, wider and a bit shorter", 8, 201, { 30, 30, 30, 30, 50 }, false, false, 0, 0 },
        { "no bits", 0, 400, { 100, 100, 100 }, false, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CxListView view;
        view.SetStyleFlags(c.flags);
        std::vector<std::unique_ptr<CxListItem>> owned;
        // Only the first row gets the wide width; the others are 100, so that row alone decides
        // whether a horizontal bar is needed.
        for (size_t i = 0; i < c.heights.size(); ++i) {
            owned.push_back(std::make_unique<CxListItem>());
            owned.back()->SetRect(CxRect(0, 0, i == 0 ? c.wideRow : 100, c.heights[i]), false);
            view.InsertItemAt(owned.back().get(), -1);
        }
        view.SetOwnsItems(false);
        Add(&view, kList);
        Snapshot();
        EXPECT_EQ(view.GetHScroll()->IsVisible(), c.h);
        EXPECT_EQ(view.GetVScroll()->IsVisible(), c.v);
        // A maximum is compared only for a bar that is shown; the zeros in the table are not
        // checked.
        if (c.h) {
            EXPECT_EQ(view.GetScrollInfo(kScrollHorizontal).maximum, c.hMax);
        }
        if (c.v) {
            EXPECT_EQ(view.GetScrollInfo(kScrollVertical).maximum, c.vMax);
        }
        // The view and its rows are locals. The view leaves the host first, then the rows leave
        // the view, because owned is destroyed before view.
        host.DetachCtrl(&view);
        view.Attach(0, nullptr);
        for (auto& r : owned)
            view.RemoveItem(r.get(), true);
    }
}

TEST_F(ListViewHost, EnsureVisibleScrollItemToTopAndScrollToEndPositions)
{
    list.SetStyleFlags(kListVerticalBar);
    Fill(10);
    CxScroll* bar = list.GetVScroll();
    ASSERT_EQ(bar->GetScrollInfo().maximum, 300);
    ASSERT_EQ(bar->GetScrollInfo().page, 180);
    list.EnsureVisible(rows[2], false);
    EXPECT_EQ(bar->GetShownPos(), 0) << "in view: no move";
    list.EnsureVisible(rows[7], false);
    EXPECT_EQ(bar->GetShownPos(), 60) << "bottom 240 brought to 180";
    Snapshot();
    list.EnsureVisible(rows[2], false);
    EXPECT_EQ(bar->GetShownPos(), 60) << "row 2 at 0..30 of the view is visible";
    list.ScrollItemToTop(rows[3], false);
    EXPECT_EQ(bar->GetShownPos(), 90);
    Snapshot();
    // Row 8 starts at 240, but the last position is 300 - 180 = 120.
    list.ScrollItemToTop(rows[8], false);
    EXPECT_EQ(bar->GetShownPos(), 120) << "stops at maximum - page";
    list.SetScrollPos(kScrollVertical, 0, false);
    Snapshot();
    list.ScrollToEnd();
    EXPECT_EQ(bar->GetShownPos(), 0) << "the next paint moves";
    Snapshot();
    EXPECT_EQ(bar->GetShownPos(), 120);
}

TEST_F(ListViewHost, ALongListPlacesTheRowsInViewAndMeasuresAgainWhenRowsChangeNotWhenItScrolls)
{
    list.SetStyleFlags(kListVerticalBar);
    // Row height 0 selects measured rows: 50 of 30 px make 1500.
    Fill(50, 0);
    CxScroll* bar = list.GetVScroll();
    EXPECT_EQ(bar->GetScrollInfo().maximum, 1500);
    list.SetScrollPos(kScrollVertical, 300, false);
    Snapshot();
    // Positions 300 to 480 cover row 10 (300 to 330) up to row 15 (450 to 480); the second number
    // is the last row in view, not one past it.
    EXPECT_EQ(list.GetVisibleRange(), std::make_pair(10, 15));
    EXPECT_TRUE(rows[2]->GetRect().IsEmpty()) << "a row that left the view is neither painted nor hit";
    EXPECT_EQ(rows[10]->GetRect().top, kList.top);
    // A change while the list is dirty from a scroll is measured too.
    list.SetScrollPos(kScrollVertical, 330, false);
    // Row 20 grows by 30 and row 3 takes 30 away, so the maximum alone would not show a missed
    // change. The first visible row, checked next, does.
    rows[20]->SetFixedHeight(60);
    list.SetLayoutDirty(true, false);
    rows[3]->SetVisible(false);
    Snapshot();
    EXPECT_EQ(bar->GetScrollInfo().maximum, 1500 + 30 - 30);
    EXPECT_EQ(list.GetVisibleRange().first, 12) << "row 3 hidden: row 12 starts at 330";
    EXPECT_EQ(rows[12]->GetRect().top, kList.top);
    // A row far below the view is brought into it where the layout puts it.
    list.EnsureVisible(rows[40], false);
    // Row 40 ends at 1230 (row 3 hidden, row 20 60 high): its bottom at the view's.
    EXPECT_EQ(bar->GetShownPos(), 1230 - 180);
    Snapshot();
    EXPECT_EQ(rows[40]->GetRect().bottom, kList.bottom);
}

TEST_F(ListViewHost, EnsureVisibleReachesARowOfAFixedListFarBelowTheView)
{
    list.SetStyleFlags(kListVerticalBar);
    Fill(50);
    // Row 45 ends at 46 x 30 = 1380, and less the view of 180 that gives position 1200, where row
    // 40 starts.
    list.EnsureVisible(rows[45], false);
    EXPECT_EQ(list.GetVScroll()->GetShownPos(), 46 * 30 - 180);
    Snapshot();
    EXPECT_EQ(rows[45]->GetRect().bottom, kList.bottom);
    EXPECT_EQ(list.GetVisibleRange(), std::make_pair(40, 45));
}

TEST_F(ListViewHost, RowsArePaintedFromTheFirstVisibleAndCutAtTheRowArea)
{
    list.SetStyleFlags(kListVerticalBar);
    list.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    Fill(10);
    list.SetScrollPos(kScrollVertical, 45, false);
    auto shot = Snapshot();
    Keep(*shot, "list_view");
    // Drops the alpha so that only the colour is compared.
    auto rgb = [&](int x, int y) { return shot->Pixel(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(50, 10), Colour(1) & 0xFFFFFF) << "row 1 half scrolled out at the top";
    // At position 45, row 1 (30 to 60) keeps its lower 15 px and row 2 begins 15 px below the
    // list's top.
    EXPECT_EQ(rgb(50, 10 + 15), Colour(2) & 0xFFFFFF);
    EXPECT_EQ(rgb(50, 189), Colour(7) & 0xFFFFFF) << "row 7 cut at the bottom";
    EXPECT_NE(rgb(200, 100), Colour(3) & 0xFFFFFF) << "rows stop short of the bar";
    EXPECT_EQ(rgb(50, 195), 0u) << "nothing below the list";
    EXPECT_EQ(list.GetVisibleRange(), std::make_pair(1, 7));
}

TEST_F(ListViewHost, AMeasureOnlyPaintPaintsTheRowsButNoBackgroundPendingRowsOrBorder)
{
    list.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    Fill(3);
    // Switched on after Fill, so its paint announced nothing and the measure-only paint is the
    // first to do so.
    list.SetNotifyFirstShow(true);
    auto surface = gfx::Surface::Create(kHostWidth, kHostHeight);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    {
        // The inner block ends the CxGraphics before the device context it draws on is deleted.
        CxGraphics g(dc, CxRect(0, 0, kHostWidth, kHostHeight));
        list.Paint(&g, CxRect(0, 0, kHostWidth, kHostHeight), CxRect(0, 0, kHostWidth, kHostHeight), 1);
    }
    gfx::DeleteDC(dc);
    EXPECT_EQ(surface->Pixel(50, 20) & 0xFFFFFFu, Colour(0) & 0xFFFFFF) << "the rows";
    // Three rows end at y 100, so this pixel lies in the empty part of the list and keeps the
    // value of the new surface.
    EXPECT_EQ(surface->Pixel(50, 150), 0u) << "no background below them";
    EXPECT_EQ(Codes(kNotifyFirstShown), (std::vector<int> { 0, 1, 2 }));
    auto shot = Snapshot();
    EXPECT_EQ(shot->Pixel(50, 150) & 0xFFFFFFu, 0xFFFFFFu) << "an ordinary paint draws it";
}

// Orders by id, highest first; with ids equal to the indexes this reverses the rows.
bool Descending(CxListItem* a, CxListItem* b) { return a->GetId() > b->GetId(); }

TEST_F(ListViewHost, SortDeleteAllAndTheRightClickHandler)
{
    Fill(4);
    for (int i = 0; i < 4; ++i)
        rows[static_cast<size_t>(i)]->SetId(i);
    list.SortItems(1, &Descending);
    EXPECT_EQ(list.GetItem(0), rows[0]) << "a kind other than 0 keeps the order";
    list.SortItems(0, &Descending);
    EXPECT_EQ(list.GetItem(0), rows[3]);

    CxAncestor* clicked = nullptr;
    // The handler captures a local by reference, so no right click may reach the list after this
    // test body ends.
    list.SetRightClickHandler([&](CxAncestor* c) { clicked = c; });
    MoveTo(50, 45);
    Drain();
    FreshPress(ui::MouseButton::Right);
    Drain();
    Release(ui::MouseButton::Right);
    Drain();
    EXPECT_EQ(clicked, list.GetItem(1));

    // Owns-items is off, yet deleting all rows deletes them on the next deletion tick.
    auto* row = new Row;
    bool deleted = false;
    row->deleted = &deleted;
    list.InsertItemAt(row, 0);
    // The rows made by Fill go out first, so that DeleteAllItems finds only the row made with new.
    for (Row* r : rows)
        list.RemoveItem(r, true);
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_FALSE(deleted);
    RunFor(clock, 60, 10);
    EXPECT_TRUE(deleted);
}

TEST_F(ListViewHost, AnAnimatedRowSlidesInFromTheRightAndJoinsOnTheFifteenthTick)
{
    Fill(2);
    auto* row = new CxListItem;
    row->SetRect(CxRect(0, 0, 200, 30), false);
    row->SetStateColors(0xFF00C000, 0xFF00C000, 0xFF00C000, 0xFF00C000);
    // The defaults are checked because the tick count at the end depends on them: 15 steps of 15
    // ms.
    StAnimParam param(false);
    EXPECT_EQ(param.steps, 15);
    EXPECT_EQ(param.intervalMs, 15);
    EXPECT_EQ(param.startAlpha, 0);
    EXPECT_EQ(param.endAlpha, 254);
    EXPECT_EQ(StAnimParam(true).startAlpha, 254);
    param.mode = 1;
    list.AddItemAnimated(row, &param);
    Snapshot();
    EXPECT_EQ(row->GetOffset().left, 200) << "one row width to the right";
    EXPECT_EQ(row->GetOffset().top, 60) << "below the last row";
    int lastRun = 0;
    // The count is read before the clock moves. The fifteenth tick ends the animation, so 14 is
    // the last value seen. The limit of 200 rounds of 5 ms is far above the 225 ms needed and only
    // stops a hang.
    for (int i = 0; i < 200 && list.PendingCount() > 0; ++i) {
        if (CxTimerTask* task = UiLib::GetGlobalTimerTask(kListAnimFirstId, 0))
            lastRun = task->runCount;
        clock.Advance(5);
        Pump();
    }
    EXPECT_EQ(list.PendingCount(), 0u);
    EXPECT_EQ(lastRun, 14) << "joined on the fifteenth tick";
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItem(2), row);
    // The list does not own its rows here, so the row made with new is handed back for deletion
    // explicitly.
    list.DeleteItem(row);
}

TEST(CtrlDataValues, FlagsAndPointerSizedValues)
{
    ICtrlData data;
    // The default comes back both for a name that was not stored and for a null data object; a
    // stored value wins over it.
    EXPECT_FALSE(UiLib::CtrlDataGetBool(&data, "F", false));
    EXPECT_TRUE(UiLib::CtrlDataGetBool(nullptr, "F", true));
    UiLib::CtrlDataSetBool(&data, "F", true);
    EXPECT_TRUE(UiLib::CtrlDataGetBool(&data, "F", false));
    int key = 7;
    UiLib::CtrlDataSetULong(&data, "KEY", reinterpret_cast<uintptr_t>(&key));
    // GetNamedData returns the address of the stored number, so it is read first and only then
    // turned back into a pointer.
    EXPECT_EQ(*reinterpret_cast<int*>(*static_cast<uintptr_t*>(data.GetNamedData("KEY"))), 7);
}

} // namespace
