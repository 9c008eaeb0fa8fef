// The list row: the messages it posts to its window for clicks, activation,
// right clicks and hover, directly in the window and as a row of a list that
// passes the mouse on to the row under it; its hot child; its measuring; and
// drops between its children.
#include "ctrl_test_support.h"

#include "uilib/controls/list_item.h"
#include "uilib/controls/static_text.h"

#include "platform/sys/global_memory.h"
#include "platform/sys/ole_transfer.h"
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <string>
#include <vector>

using namespace ctrltest;

namespace {

struct Posted {
    ui::UINT msg;
    ui::WPARAM wParam;
    ui::LPARAM lParam;
    friend bool operator==(const Posted&, const Posted&) = default;
};

ui::WPARAM W(const CxAncestor* c) { return static_cast<ui::WPARAM>(reinterpret_cast<uintptr_t>(c)); }
ui::LPARAM L(const CxAncestor* c) { return static_cast<ui::LPARAM>(reinterpret_cast<intptr_t>(c)); }

// Stands in for the list view: it does not look into its rows for the
// window's hit test and passes each mouse message to the row under it.
class ListStandIn : public CxAncestor {
public:
    const char* GetTypeName() const override { return "List"; }
    void AddRow(CxListItem* row)
    {
        row->SetParent(this);
        row->Attach(GetHostWindow(), GetWndContext());
        m_rows.push_back(row);
    }
    void Attach(ui::HWND window, CxWndContext* context) override
    {
        CxAncestor::Attach(window, context);
        for (CxListItem* r : m_rows)
            r->Attach(window, context);
    }
    CxAncestor* HitTest(const ui::POINT* p, int) override
    {
        return IsVisibleInTree() && GetRect().ContainsPoint(p->x, p->y) ? this : nullptr;
    }
    int HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        if (msg == ui::WM_MOUSELEAVE || msg == ui::WM_MOUSEHOVER) {
            CxListItem* row = m_current;
            if (msg == ui::WM_MOUSELEAVE)
                m_current = nullptr;
            return row ? row->HandleMessage(msg, w, l, r) : 0;
        }
        if (msg < ui::WM_MOUSEMOVE || msg > ui::WM_RBUTTONDBLCLK)
            return CxAncestor::HandleMessage(msg, w, l, r);
        int x = static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(l)));
        int y = static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(l)));
        CxListItem* row = nullptr;
        for (CxListItem* candidate : m_rows)
            if (candidate->GetRect().ContainsPoint(x, y))
                row = candidate;
        if (row != m_current && m_current)
            m_current->HandleMessage(ui::WM_MOUSELEAVE, 0, 0, r);
        m_current = row;
        return row ? row->HandleMessage(msg, w, l, r) : 0;
    }

private:
    std::vector<CxListItem*> m_rows;
    CxListItem* m_current { nullptr };
};

class ListItemFixture : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        host.onMessage = [this](ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
            if (msg < kMsgItemClicked || msg > kMsgItemHovered)
                return false;
            posts.push_back({ msg, w, l });
            return true;
        };
    }
    std::vector<Posted> Take()
    {
        Pump();
        std::vector<Posted> out;
        out.swap(posts);
        return out;
    }
    // Each starts after the double-click time, at once after its move, so
    // neither a hover nor an earlier click gets in.
    void Click(int x, int y)
    {
        clock.Advance(ui::kDoubleClickMs + 1);
        MoveTo(x, y);
        Press();
        Release();
    }
    void DoubleClick(int x, int y)
    {
        Click(x, y);
        Press();
        Release();
    }
    std::vector<Posted> posts;
};

TEST_F(ListItemFixture, DirectlyInTheWindowClicksRightClicksAndHoverArePosted)
{
    CxListItem& item = Make<CxListItem>();
    Add(&item, CxRect(10, 10, 200, 40));
    Click(50, 20);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemClicked, W(&item), 0 } }));
    MoveTo(51, 20);
    Press(ui::MouseButton::Right);
    Release(ui::MouseButton::Right);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemRightClicked, W(&item), 0 } }));
    // The window's hover notice after the mouse rests (the clock is held).
    MoveTo(52, 20);
    Pump();
    RunFor(clock, ui::kDefaultHoverMs + 50, 25);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemHovered, W(&item), 0 } }));
    // Without a parent no activation is posted for a double click.
    DoubleClick(60, 20);
    for (const Posted& p : Take())
        EXPECT_NE(p.msg, kMsgItemActivated);
    EXPECT_EQ(item.GetChild(-1), nullptr);
    EXPECT_EQ(item.GetChild(item.GetChildCount()), nullptr);
}

TEST_F(ListItemFixture, RowsOfAListPostActivationWithTheListAndNeverMakeAStaticHot)
{
    ListStandIn& list = Make<ListStandIn>();
    Add(&list, CxRect(10, 10, 310, 190));
    auto& row = Make<CxListItem>();
    row.SetRect(CxRect(10, 10, 310, 40), false);
    list.AddRow(&row);
    CxStatic* label = new CxStatic;
    label->SetRect(CxRect(100, 15, 150, 35), false);
    row.AddChild(label, true);
    CxButton* child = new CxButton;
    child->SetRect(CxRect(200, 15, 240, 35), false);
    int childClicks = 0;
    child->OnLButtonUp([&] { ++childClicks; });
    row.AddChild(child, true);
    ASSERT_EQ(row.GetChildCount(), 2);

    DoubleClick(50, 25);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemClicked, W(&row), L(&list) }, { kMsgItemActivated, W(&row), L(&list) },
                                             { kMsgItemClicked, W(&row), L(&list) } }));
    // Over the static the row itself answers.
    MoveTo(120, 25);
    Pump();
    EXPECT_EQ(row.GetHotChild(), nullptr) << "a static is never hot";
    Click(120, 25);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemClicked, W(&row), L(&list) } }));
    // A child that takes the press: no activation.
    DoubleClick(210, 25);
    for (const Posted& p : Take())
        EXPECT_NE(p.msg, kMsgItemActivated);
    EXPECT_EQ(row.GetHotChild(), child);
    Tick();
    EXPECT_EQ(childClicks, 1);
    // Hiding the row sends its hot child a leave.
    MoveTo(215, 25);
    Pump();
    ASSERT_EQ(row.GetHotChild(), child);
    EXPECT_EQ(child->GetState(), kStateHot);
    row.SetVisible(false);
    EXPECT_EQ(child->GetState(), kStateNormal);
    EXPECT_EQ(row.GetHotChild(), nullptr);
    row.SetVisible(true);

    // A disabled parent stops every row message.
    list.SetEnabled(false);
    ui::LRESULT r = 0;
    for (ui::UINT msg : { ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, ui::WM_LBUTTONDBLCLK, ui::WM_RBUTTONUP, ui::WM_MOUSEHOVER })
        row.HandleMessage(msg, 0, ui::MakeLParam(50, 25), &r);
    row.HandleMessage(ui::WM_KEYDOWN, ui::VK_RETURN, 0, &r);
    EXPECT_TRUE(Take().empty());
    list.SetEnabled(true);
    EXPECT_EQ(row.HandleMessage(ui::WM_KEYDOWN, ui::VK_RETURN, 0, &r), 1);
    EXPECT_EQ(Take(), (std::vector<Posted> { { kMsgItemActivated, W(&row), L(&list) } }));
}

TEST_F(ListItemFixture, ActivationWithoutAListAncestorNamesTheParent)
{
    CxListItem& outer = Make<CxListItem>();
    Add(&outer, CxRect(10, 10, 300, 60));
    auto* inner = new CxListItem;
    inner->SetRect(CxRect(20, 20, 200, 50), false);
    outer.AddChild(inner, true);
    DoubleClick(50, 30);
    std::vector<Posted> got = Take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (Posted { kMsgItemActivated, W(inner), L(&outer) }));
    EXPECT_EQ(got[0], (Posted { kMsgItemClicked, W(inner), L(&outer) }));
}

// A child for the measuring tables: a fixed layout rectangle and height.
CxAncestor* MakeChild(const CxRect& layout, int height)
{
    auto* c = new CxAncestor;
    c->SetLayoutRect(layout, false);
    c->SetRect(CxRect(0, 0, 10, height), false);
    return c;
}

TEST_F(ListItemFixture, MeasureHeightAndMeasureRectByStyleAndChildOffsets)
{
    struct Row {
        const char* what;
        int style;
        CxRect childLayout; // the child's layout rectangle (left, top, right, bottom)
        int childHeight;
        int height;  // MeasureHeight
        CxRect rect; // MeasureRect over (0, 0, 150, 300)
    };
    // The item is (0, 10, 100, 40): 30 high, fixed height 0, no text.
    const Row rows[] = {
        { "style 1: its own height", 1, CxRect(0, 5, 0, 0), 50, 30, CxRect(0, 10, 100, 40) },
        { "style 2: a child below the minimum", 2, CxRect(0, 0, 0, 0), 4, 10, CxRect(0, 10, 100, 14) },
        { "style 2: a child at top 5, 50 high", 2, CxRect(0, 5, 0, 0), 50, 55, CxRect(0, 10, 100, 65) },
        { "style 2: a child to bottom 44", 2, CxRect(0, 2, 30, 44), 0, 44, CxRect(0, 10, 100, 54) },
        { "style 2: a child from the bottom edge", 2, CxRect(0, -8, 0, 0), 20, 42, CxRect(0, 10, 100, 52) },
        { "style 4: the width follows", 4, CxRect(20, 0, 0, 0), 12, 12, CxRect(0, 10, 150, 40) },
        { "style 4: a child wider than the area", 4, CxRect(0, 0, 180, 0), 12, 12, CxRect(0, 10, 180, 40) },
        { "style 3: the current height; its bit 2 measures the content", 3, CxRect(0, 0, 0, 0), 50, 30, CxRect(0, 10, 100, 60) },
    };
    for (const Row& row : rows) {
        CxListItem& item = Make<CxListItem>();
        item.SetRect(CxRect(0, 10, 100, 40), false);
        item.ModifyStyle(row.style, 2);
        item.AddChild(MakeChild(row.childLayout, row.childHeight), true);
        CxRect area(0, 0, 150, 300);
        EXPECT_EQ(item.MeasureHeight(&area), row.height) << row.what;
        CxRect out;
        item.MeasureRect(area, out, false);
        EXPECT_EQ(out, row.rect) << row.what << ": " << out.left << "," << out.top << "," << out.right << "," << out.bottom;
    }
    // A fixed height wins under style 1, the minimum size under every style.
    CxListItem& fixed = Make<CxListItem>();
    fixed.SetRect(CxRect(0, 0, 100, 20), false);
    fixed.SetFixedHeight(35);
    EXPECT_EQ(fixed.MeasureHeight(nullptr), 35);
    fixed.SetMinSize(CxPoint(120, 0), false);
    CxRect out;
    fixed.MeasureRect(CxRect(0, 0, 150, 300), out, true);
    EXPECT_EQ(out, CxRect(0, 0, 120, 35));
    EXPECT_EQ(fixed.GetRect(), out) << "applied";
}

TEST_F(ListItemFixture, DropsMoveOwnChildrenByLiveTokensOnly)
{
    CxListItem& item = Make<CxListItem>();
    Add(&item, CxRect(0, 0, 300, 40));
    CxAncestor* a = MakeChild(CxRect(), 30);
    CxAncestor* b = MakeChild(CxRect(), 30);
    CxAncestor* c = MakeChild(CxRect(), 30);
    for (CxAncestor* x : { a, b, c })
        item.AddChild(x, true);
    a->SetRect(CxRect(0, 0, 100, 40), false);
    b->SetRect(CxRect(100, 0, 200, 40), false);
    c->SetRect(CxRect(200, 0, 300, 40), false);
    auto order = [&] {
        std::vector<CxAncestor*> out;
        for (int i = 0; i < item.GetChildCount(); ++i)
            out.push_back(item.GetChild(i));
        return out;
    };
    // As the window host hands a drop on: the format's value, the medium, x and y.
    auto offer = [&](uint32_t format, const void* bytes, size_t size, ui::POINT at) {
        sys::STGMEDIUM medium;
        medium.tymed = sys::TYMED_HGLOBAL;
        medium.hGlobal = sys::GlobalAlloc(0, size);
        if (size)
            std::memcpy(sys::GlobalLock(medium.hGlobal), bytes, size);
        sys::GlobalUnlock(medium.hGlobal);
        const bool taken = item.DealDropDrag(reinterpret_cast<void*>(uintptr_t(format)), &medium,
                                             reinterpret_cast<void*>(intptr_t(at.x)),
                                             reinterpret_cast<void*>(intptr_t(at.y)));
        sys::GlobalFree(medium.hGlobal);
        return taken;
    };
    auto drop = [&](const StListDragRecord& record, ui::POINT at) {
        return offer(kListDragFormat, &record, sizeof record, at);
    };
    // c dragged onto a: placed before it, once.
    StListDragRecord live = UiLib::BeginListDrag(c, &item);
    EXPECT_FALSE(drop(live, { 50, 20 }));
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, a, b }));
    // Onto its own place: nothing moves.
    c->SetRect(CxRect(0, 0, 50, 40), false);
    a->SetRect(CxRect(50, 0, 100, 40), false);
    drop(live, { 10, 20 });
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, a, b }));
    UiLib::EndListDrag(live);
    // A token the table no longer knows, or never knew, is ignored.
    drop(live, { 150, 20 });
    drop(StListDragRecord { 0xDEAD, 0xBEEF }, { 150, 20 });
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, a, b }));
    // A drag out of another item does not concern this one.
    CxListItem& other = Make<CxListItem>();
    StListDragRecord foreign = UiLib::BeginListDrag(a, &other);
    drop(foreign, { 150, 20 });
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, a, b }));
    UiLib::EndListDrag(foreign);
    // Dropped on the item's free area: appended.
    item.SetRect(CxRect(0, 0, 400, 40), false);
    StListDragRecord again = UiLib::BeginListDrag(a, &item);
    drop(again, { 350, 20 });
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, b, a }));
    UiLib::EndListDrag(again);
    // Another format, a short block or no medium is not read (text dropped on a
    // row arrives with its format's value, never a pointer to it).
    StListDragRecord late = UiLib::BeginListDrag(b, &item);
    const wchar_t text[] = L"ab";
    EXPECT_FALSE(offer(ui::CF_UNICODETEXT, text, sizeof text, { 10, 10 }));
    EXPECT_FALSE(offer(kListDragFormat, &late, sizeof late - 1, { 10, 10 }));
    EXPECT_FALSE(item.DealDropDrag(reinterpret_cast<void*>(uintptr_t(kListDragFormat)), nullptr, nullptr, nullptr));
    EXPECT_EQ(order(), (std::vector<CxAncestor*> { c, b, a }));
    UiLib::EndListDrag(late);
}

// A child made by Add, or handed over made beforehand, is the item's: it
// goes with DeleteChild on the next deletion tick, or with the item.
TEST(ListItemChildren, AddMakesAChildAtTheEndWhichGoesWithDeleteChildOrWithTheItem)
{
    struct Marked : CxStatic {
        explicit Marked(bool* gone) : gone(gone) {}
        ~Marked() override { *gone = true; }
        bool* gone;
    };
    HeldClock clock;
    RunFor(clock, 60, 5); // deletions other tests left waiting go first
    bool firstGone = false;
    bool secondGone = false;
    {
        CxListItem item;
        Marked& first = item.Add<Marked>(&firstGone);
        auto made = std::make_unique<Marked>(&secondGone);
        made->SetName(L"second");
        Marked& second = item.Add(std::move(made));
        ASSERT_EQ(item.GetChildCount(), 2);
        EXPECT_EQ(item.GetChild(0), &first);
        EXPECT_EQ(item.GetChild(1), &second);
        EXPECT_EQ(first.GetParent(), &item);
        EXPECT_EQ(item.FindByName(L"second"), &second);
        EXPECT_TRUE(item.DeleteChild(&first));
        RunFor(clock, 60, 5);
        EXPECT_TRUE(firstGone);
        EXPECT_FALSE(secondGone);
    }
    RunFor(clock, 60, 5);
    EXPECT_TRUE(secondGone);
}

} // namespace
