// The tree view in a headless host window: its rows against the pre-order
// walk of expanded items after each insert, expand, collapse and delete, the
// notices around expand and collapse, clicks on items with and without
// children, the indent of each level and the deletion of items.
#include "../ctrl_test_support.h"
#include "images.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/base/monitors.h"
#include "uilib/controls/tree_view.h"

#include "platform/ui/monitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace ctrltest;
using namespace stdimages;

namespace {

// 200 x 180, room for nine rows of 20. The longest list in these tests has eight, so no row is
// pushed out of view.
constexpr CxRect kTree(10, 10, 210, 190);
constexpr int kRowHeight = 20;

// Reports its own destruction through a flag the test owns. TearDown() deletes the items that are
// left after the test body's locals are gone, so an item given a flag must be destroyed before the
// body ends.
class Item : public CxTreeItem {
public:
    ~Item() override
    {
        if (deleted)
            *deleted = true;
    }
    bool* deleted { nullptr };
};

// The primary monitor at the given DPI for the length of a scope.
class Dpi {
public:
    // Both old settings are saved in the initializers, before the body replaces them. The cache is
    // reset last, so that the next scaling reads the new monitor instead of a DPI remembered from
    // before.
    explicit Dpi(int dpi)
        : m_monitors(ui::GetMonitors())
        , m_source(UiLib::GetMonitorSource())
    {
        ui::MonitorDesc m;
        m.rect = { 0, 0, 1920, 1080 };
        m.workArea = { 0, 0, 1920, 1040 };
        m.dpi = dpi;
        m.primary = true;
        ui::SetMonitors({ m });
        UiLib::UseWindowLayerMonitors();
        UiLib::ResetDpiCache();
    }
    // Puts back the monitors and the source first and drops the cached DPI after that, as the
    // cache would otherwise keep this scope's value for later tests.
    ~Dpi()
    {
        ui::SetMonitors(m_monitors);
        UiLib::SetMonitorSource(m_source);
        UiLib::ResetDpiCache();
    }

private:
    std::vector<ui::MonitorDesc> m_monitors;
    std::shared_ptr<UiLib::IMonitorSource> m_source;
};

// The fixture is the tree's notify sink itself. The tree's notices arrive in OnCtrlNotify() and
// become words in notes, while item clicks arrive as window messages that Drain() collects in
// clicked.
class TreeHost : public CtrlHostFixture, public CxUiMsgFilter {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        ASSERT_TRUE(Register()) << "another program bundle holds handle 0";
        tree.SetNotifySink(this);
        tree.SetRowHeight(kRowHeight);
        tree.SetExpandIcons(kExpandedIcon, kCollapsedIcon);
        Add(&tree, kTree);
    }
    void TearDown() override
    {
        // DeleteAllItems() only queues the items, so the tick is needed to destroy them here. The
        // tree is a member of this fixture and must then leave the host before the base class
        // takes the host down.
        tree.DeleteAllItems();
        UiLib::DelayDeleteTick();
        host.DetachCtrl(&tree);
        tree.Attach(0, nullptr);
        CtrlHostFixture::TearDown();
    }
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        notes.push_back(Note(info.code, static_cast<CxTreeItem*>(info.data)));
        return 0;
    }
    // at() throws for a code outside the four, so an unexpected kind of notice fails the test
    // instead of passing unseen.
    static std::string Note(int code, const CxTreeItem* item)
    {
        static const std::map<int, std::string> words { { kNotifyTreeExpanding, "expanding" },
            { kNotifyTreeExpanded, "expanded" }, { kNotifyTreeCollapsing, "collapsing" },
            { kNotifyTreeCollapsed, "collapsed" } };
        return words.at(code) + " " + Name(item);
    }
    // Turns each wide character into one char, which holds for the plain ASCII names used here.
    static std::string Name(const CxAncestor* item)
    {
        const std::wstring& w = item->GetName();
        return std::string(w.begin(), w.end());
    }
    // A where of 0 appends to the parent's children and 1 puts the item first; a null parent means
    // the top level. The tree takes over the item and deletes it. The items map keeps the bare
    // pointer even then, so a name must not be looked up again after its item was deleted, and a
    // name used twice finds the later item only.
    Item* Insert(const char* parent, const char* name, int where, bool* deleted = nullptr)
    {
        auto* item = new Item;
        item->SetName(std::wstring(name, name + std::strlen(name)));
        item->SetText(item->GetName(), false);
        item->SetRect(CxRect(0, 0, 150, kRowHeight), false);
        item->deleted = deleted;
        items[name] = item;
        // at() throws on a parent name that was never inserted, where operator[] would quietly
        // give null and put the item at the top level.
        tree.InsertItem(parent ? items.at(parent) : nullptr, item, where);
        return item;
    }
    // The rows as the tree keeps them in its flat list, to be held against PreOrder(), which works
    // them out from the parent and child links.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < tree.GetItemCount(); ++i)
            out.push_back(Name(tree.GetItem(i)));
        return out;
    }
    // The items reachable from the hidden root through expanded items.
    std::vector<std::string> PreOrder() const
    {
        std::vector<std::string> out;
        // A std::function, because the lambda has to call itself by name. A collapsed item is
        // listed but not entered, so whatever lies below it stays out.
        std::function<void(const CxTreeItem*)> walk = [&](const CxTreeItem* node) {
            for (const CxTreeItem* c : node->GetChildItems()) {
                out.push_back(Name(c));
                if (c->IsExpanded())
                    walk(c);
            }
        };
        // The hidden root is stored under the null key. After DeleteAllItems() the map is empty,
        // and the walk then gives an empty list.
        auto root = tree.GetItemMap().find(nullptr);
        if (root != tree.GetItemMap().end())
            walk(root->second);
        return out;
    }
    // Stands in for Pump() where clicks matter: it looks at each message before dispatching it and
    // so sees kMsgItemClicked, whose wParam carries the item's pointer.
    void Drain()
    {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            if (m.message == kMsgItemClicked)
                clicked.push_back(reinterpret_cast<CxAncestor*>(static_cast<uintptr_t>(m.wParam)));
            ui::DispatchMessage(&m);
        }
    }
    void ClickRow(const char* name)
    {
        // Lays the tree out first, since an item inserted or moved since the last layout has no
        // current rectangle.
        Snapshot();
        const CxRect& r = items.at(name)->GetRect();
        // A fatal failure in a helper leaves only the helper; the calling test goes on with its
        // next line.
        ASSERT_FALSE(r.IsEmpty()) << name << " has no row on screen";
        // 120 px into the row is well past the icon of a top-level item, so the click tests the
        // row as a whole and not just its icon.
        MoveTo(r.left + 120, (r.top + r.bottom) / 2);
        Drain();
        FreshPress();
        Drain();
        Release();
        Drain();
    }
    // A negative id asks for the opposite: that the item shows no loaded icon at all.
    static bool ShowsIcon(CxTreeItem* item, int id)
    {
        CxUiImage* icon = item->GetIcon(0);
        if (id < 0)
            return !icon || !icon->IsLoaded();
        if (!icon || !icon->IsLoaded())
            return false;
        std::wstring key = icon->GetKey(), tail = std::to_wstring(id);
        return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
    }

    CxTreeView tree;
    std::map<std::string, Item*> items;
    std::vector<std::string> notes;
    std::vector<CxAncestor*> clicked;
};

TEST_F(TreeHost, RowsFollowThePreOrderOfExpandedItemsAfterEveryStep)
{
    using Names = std::vector<std::string>;
    bool c1Deleted = false, cDeleted = false;
    struct Step {
        const char* what;
        std::function<void()> act;
        Names rows;
        Names notes;
    };
    // The steps build on one another, each starting from the tree the one before left behind, so a
    // step cannot be moved or dropped without new expectations for those after it. The rows are
    // the full list after the step, the notes only what that step sent.
    const Step steps[] = {
        { "top-level items append in order", [&] { Insert(nullptr, "A", 0); Insert(nullptr, "B", 0); }, { "A", "B" }, {} },
        { "a top-level prepend goes first", [&] { Insert(nullptr, "Z", 1); }, { "Z", "A", "B" }, {} },
        { "children of a collapsed parent get no row",
          [&] { Insert("A", "A1", 0); Insert("A", "A0", 1); }, { "Z", "A", "B" }, {} },
        { "expanding shows the children in child-list order", [&] { tree.Expand(items["A"], kTreeExpand); },
          { "Z", "A", "A0", "A1", "B" }, { "expanding A", "expanded A" } },
        { "a grandchild under a collapsed child gets no row", [&] { Insert("A1", "A1a", 0); },
          { "Z", "A", "A0", "A1", "B" }, {} },
        { "expanding the child shows the grandchild under it", [&] { tree.Expand(items["A1"], kTreeToggle); },
          { "Z", "A", "A0", "A1", "A1a", "B" }, { "expanding A1", "expanded A1" } },
        { "an append goes after the expanded child's descendants", [&] { Insert("A", "A2", 0); },
          { "Z", "A", "A0", "A1", "A1a", "A2", "B" }, {} },
        { "a prepend goes directly under the parent", [&] { Insert("A", "Ap", 1); },
          { "Z", "A", "Ap", "A0", "A1", "A1a", "A2", "B" }, {} },
        { "collapsing takes the grandchildren too, the child's pair inside the parent's",
          [&] { tree.Expand(items["A"], kTreeCollapse); }, { "Z", "A", "B" },
          { "collapsing A", "collapsing A1", "collapsed A1", "collapsed A" } },
        { "expanding again shows the children collapsed", [&] { tree.Expand(items["A"], kTreeToggle); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B" }, { "expanding A", "expanded A" } },
        { "modes that do not apply change nothing",
          [&] { tree.Expand(items["A"], kTreeExpand); tree.Expand(items["B"], kTreeCollapse); tree.Expand(nullptr, kTreeToggle); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B" }, {} },
        { "a collapsed parent is deleted with its hidden children",
          [&] { Insert(nullptr, "C", 0); Insert("C", "C1", 0, &c1Deleted); items["C"]->deleted = &cDeleted; tree.DeleteItem(items["C"]); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B" }, {} },
        { "deleting an item without a row leaves the rows", [&] { tree.DeleteItem(items["A1a"]); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B" }, {} },
        { "an item without a row is not expanded",
          [&] { Insert("B", "B1", 0); Insert("B1", "B1a", 0); tree.Expand(items["B1"], kTreeExpand); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B" }, {} },
        { "expanding its parent shows it, still collapsed", [&] { tree.Expand(items["B"], kTreeExpand); },
          { "Z", "A", "Ap", "A0", "A1", "A2", "B", "B1" }, { "expanding B", "expanded B" } },
        { "deleting an expanded parent takes its rows",
          [&] { EXPECT_TRUE(items["A1"]->WasEverExpanded()); tree.DeleteItem(items["A"]); }, { "Z", "B", "B1" }, {} },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Leaves only this step's notices, so an empty list in the table means that the step sent
        // none.
        notes.clear();
        s.act();
        EXPECT_EQ(Rows(), s.rows);
        // A second check apart from the table: the flat row list must agree with the item links
        // and expanded flags, so a mistake in the written expectation and one in the tree show up
        // separately.
        EXPECT_EQ(Rows(), PreOrder());
        EXPECT_EQ(notes, s.notes);
        Snapshot(); // every state lays out and paints
    }
    // No deletion tick has run in this test, so both flags can be set only if DeleteItem()
    // destroyed the parent and its hidden child directly.
    EXPECT_TRUE(cDeleted && c1Deleted) << "deleted at once, children first";
    EXPECT_FALSE(items["B1"]->IsExpanded());
    // The refused Expand() on B1, made while it had no row, must leave no trace, not even in the
    // flag that remembers past expansions.
    EXPECT_FALSE(items["B1"]->WasEverExpanded());
}

TEST_F(TreeHost, ClicksToggleItemsWithChildrenAndReportThoseWithout)
{
    // Built by hand because Insert() does not mark an item expandable. The folder has no children,
    // so its icon and its toggling rest on SetExpandable() alone.
    Item* folder = new Item;
    folder->SetName(L"folder");
    folder->SetRect(CxRect(0, 0, 150, kRowHeight), false);
    folder->SetExpandable(true);
    items["folder"] = folder;
    tree.InsertItem(nullptr, folder, 0);
    Insert(nullptr, "leaf", 0);
    Snapshot();
    EXPECT_TRUE(ShowsIcon(folder, kCollapsedIcon));
    EXPECT_TRUE(ShowsIcon(items["leaf"], -1));

    ClickRow("folder");
    EXPECT_TRUE(folder->IsExpanded());
    EXPECT_TRUE(ShowsIcon(folder, kExpandedIcon));
    EXPECT_EQ(Rows(), (std::vector<std::string> { "folder", "leaf" })) << "an empty expandable item adds no rows";
    EXPECT_EQ(notes, (std::vector<std::string> { "expanding folder", "expanded folder" }));
    EXPECT_TRUE(clicked.empty()) << "the toggle takes the click";
    // A click that toggles must not leave the row looking pressed once the button is up.
    EXPECT_NE(folder->GetState(), kStatePressed);

    ClickRow("folder");
    EXPECT_FALSE(folder->IsExpanded());
    EXPECT_TRUE(ShowsIcon(folder, kCollapsedIcon));
    EXPECT_TRUE(clicked.empty());

    ClickRow("leaf");
    // Compares pointers: one message for one click, naming the leaf itself.
    EXPECT_EQ(clicked, (std::vector<CxAncestor*> { items["leaf"] }));
    EXPECT_FALSE(items["leaf"]->IsExpanded());
}

TEST_F(TreeHost, EachLevelStartsTheStepPlusTheParentsIconFurtherRight)
{
    for (int dpi : { 96, 144 }) {
        SCOPED_TRACE(dpi);
        Dpi scale(dpi);
        // Starts each round with new items, so that nothing laid out at the previous DPI is
        // measured. The map is cleared as well because its pointers are dead after the tick.
        tree.DeleteAllItems();
        UiLib::DelayDeleteTick();
        items.clear();
        Insert(nullptr, "A", 0);
        Insert("A", "B", 0);
        Insert("B", "C", 0);
        tree.Expand(items["A"], kTreeExpand);
        tree.Expand(items["B"], kTreeExpand);
        // The icon size of 16 stays 16 at 96 DPI and becomes 24 at 144.
        const int step = UiLib::ScaleByDpi(kTreeIndentStep), icon = UiLib::ScaleByDpi(kIconSize);
        auto start = [&](const char* n) { return items.at(n)->GetIconRect()->left; };
        EXPECT_EQ(start("A"), step);
        // A level is indented by the step and by the icon of the parent above it. With step s and
        // icon i, A starts at s, B at 2s + i and C at 3s + 2i.
        EXPECT_EQ(start("B") - start("A"), step + icon);
        EXPECT_EQ(start("C") - start("B"), step + icon);
        // The text follows the item's own icon; an item without one starts its text there.
        EXPECT_EQ(items["A"]->GetTextMargins().left, start("A") + icon);
        // C has no children and therefore no icon, so nothing is added for one.
        EXPECT_EQ(items["C"]->GetTextMargins().left, start("C"));
        // The spacing is the point the children's indent counts from: C starts one step to the
        // right of it.
        EXPECT_EQ(items["B"]->GetSpacing().x, start("B") + icon);
        if (dpi == 96) {
            auto shot = Snapshot();
            Keep(*shot, "tree-levels");
            for (const char* n : { "A", "B" }) {
                const CxRect& row = items[n]->GetRect();
                const int y = (row.top + row.bottom) / 2;
                // Icon positions are relative to the row, so the row's left is added. The probes
                // at 2 px inside and 2 px before the start pin the icon's left edge to within a
                // few pixels.
                EXPECT_EQ(shot->Pixel(row.left + start(n) + 2, y), kExpandedColour) << n << "'s icon where its level starts";
                EXPECT_NE(shot->Pixel(row.left + start(n) - 2, y), kExpandedColour) << n;
            }
        }
    }
}

TEST_F(TreeHost, QueryGivesTheParentsHeightAndDeletionIsAtOnceOrOnTheNextTick)
{
    Insert(nullptr, "A", 0);
    Insert("A", "B", 0);
    items["A"]->SetFixedHeight(33);
    EXPECT_EQ(tree.QueryItem(items["B"]), 33);
    EXPECT_EQ(tree.QueryItem(items["A"]), 0) << "a top-level item has no parent item";
    // A plain list item is not a tree item and so has no parent to take a height from; the query
    // answers 0 for it.
    CxListItem plain;
    EXPECT_EQ(tree.QueryItem(&plain), 0);

    bool deleted = false;
    Insert(nullptr, "now", 0, &deleted);
    // Deleting one item destroys it inside the call, unlike DeleteAllItems() below, which empties
    // the tree at once but leaves the objects alive until the next tick.
    tree.DeleteItem(items["now"]);
    EXPECT_TRUE(deleted);

    bool a = false, b = false;
    items["A"]->deleted = &a;
    items["B"]->deleted = &b;
    tree.DeleteAllItems();
    EXPECT_TRUE(tree.GetItemMap().empty());
    EXPECT_EQ(tree.GetItemCount(), 0);
    EXPECT_FALSE(a || b) << "not before the deletion tick";
    UiLib::DelayDeleteTick();
    EXPECT_TRUE(a && b);
}

TEST_F(TreeHost, SearchesAskTheItemsAndSortingKeepsTheRowsInTreeOrder)
{
    Insert(nullptr, "A", 0);
    Insert(nullptr, "B", 0);
    Insert("A", "A1", 0);
    Insert("A", "A2", 0);
    tree.Expand(items["A"], kTreeExpand);
    items["A2"]->SetId(77);
    tree.SetId(5);
    EXPECT_EQ(tree.FindByName(L"A2"), items["A2"]);
    EXPECT_EQ(tree.FindByName(L"none"), nullptr);
    EXPECT_EQ(tree.FindById(77), items["A2"]);
    // The search covers the tree control itself as well as its items.
    EXPECT_EQ(tree.FindById(5), &tree);

    tree.SortItems(0, nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string> { "A", "A1", "A2", "B" })) << "no comparator, no move";
    tree.SortItems(0, [](CxListItem* a, CxListItem* b) { return a->GetName() > b->GetName(); });
    // Siblings are sorted within their parent: B comes before A, and A2 before A1, but both stay
    // under A. Sorting the rows as one flat list would give B, A2, A1, A.
    EXPECT_EQ(Rows(), (std::vector<std::string> { "B", "A", "A2", "A1" }));
    EXPECT_EQ(Rows(), PreOrder());
}

} // namespace
