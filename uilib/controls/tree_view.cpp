/*
 * Turns inserts, expands, collapses, sorts and deletes of tree items into edits of the base list's
 * flat row vector. m_map holds the inserted items, shown or not, the child lists hold their order,
 * and the rows are derived from both. A click travels from an item through its sink to
 * OnTreeItemMsg and on to Expand, which splices rows in or out and asks for a new layout. Sorting
 * compares two siblings through that same OnTreeItemMsg. A parent must be inserted before its
 * children: an item whose parent is not in m_map gets neither a row nor a place in a child list.
 */
#include "uilib/controls/tree_view.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/wnd_context.h"

#include "platform/ui/messages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

namespace {

// Null for a row that is not a tree item. The row vector can hold plain list items, so the result
// must be tested or passed to code that accepts null.
CxTreeItem* AsTreeItem(CxListItem* row) { return dynamic_cast<CxTreeItem*>(row); }

int IconWidth(const CxButton* item)
{
    ui::RECT r = item->GetIconArea();
    return r.right - r.left;
}

} // namespace

// ---- CxTreeItem ----

CxTreeItem::CxTreeItem() { SetIndent(kTreeIndentStep); }

CxTreeItem::~CxTreeItem() { m_childItems.clear(); }

// m_everExpanded stays set after the first expand; collapsing clears m_expanded alone.
void CxTreeItem::SetExpandedFlag(bool expanded)
{
    m_expanded = expanded;
    if (expanded)
        m_everExpanded = true;
}

void CxTreeItem::AddTreeChild(CxTreeItem* item, int where)
{
    if (where == 0)
        m_childItems.push_back(item);
    else if (where == 1)
        m_childItems.insert(m_childItems.begin(), item);
}

void CxTreeItem::RemoveTreeChild(CxTreeItem* item)
{
    auto it = std::find(m_childItems.begin(), m_childItems.end(), item);
    if (it != m_childItems.end())
        m_childItems.erase(it);
}

int CxTreeItem::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    UpdateHotChild(wParam, lParam, result);
    // Controls inside the row come first: one that handles the click ends it here, so using it
    // does not also toggle the row.
    if (GetHotChild())
        if (int r = RouteToHotChild(ui::WM_LBUTTONUP, wParam, lParam, result))
            return r;
    // CxTreeView answers 1 after toggling an item that has children. For a leaf it answers 0, and
    // the click goes on as a plain list item's.
    if (IsEnabledInTree() && m_treeSink) {
        int answer = 0;
        if (m_treeSink->OnTreeItemMsg(kTreeItemClicked, this, 0, &answer)) {
            // The press took no button-up: without this the row stays pressed.
            int hot = kStateHot;
            SetState(&hot);
            Invalidate();
            return 1;
        }
    }
    return CxListItem::OnLButtonUp(wParam, lParam, result);
}

int CxTreeItem::OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    UpdateHotChild(wParam, lParam, result);
    // The row and its hot child both get the button-up, whatever the other returned; the sink is
    // asked when neither handled it. CxTreeView answers 0 to this code, so the result is then 0
    // too.
    int own = CxButton::OnRButtonUp(wParam, lParam, result);
    int routed = RouteToHotChild(ui::WM_RBUTTONUP, wParam, lParam, result);
    if (own == 0 && routed == 0 && IsEnabledInTree() && m_treeSink) {
        int answer = 0;
        if (m_treeSink->OnTreeItemMsg(kTreeItemRightClicked, this, 0, &answer))
            return 1;
    }
    return own | routed;
}

CxAncestor* CxTreeItem::FindByName(const std::wstring& name, int flags)
{
    // Direct children are compared before the base search runs. Deeper levels are reached by
    // CxTreeView, which asks each item in its map.
    for (CxTreeItem* c : m_childItems)
        if (c->GetName() == name)
            return c;
    return CxListItem::FindByName(name, flags);
}

CxAncestor* CxTreeItem::FindById(int id)
{
    for (CxTreeItem* c : m_childItems)
        if (c->GetId() == id)
            return c;
    return CxListItem::FindById(id);
}

void CxTreeItem::MeasureRect(const CxRect& parent, CxRect& out, bool apply)
{
    // With neither style bit set, the row takes its own layout width and height from the parent's
    // top left corner and is not fitted to the parent's right edge.
    if (GetStyle() & (2 | 4)) {
        CxTab::MeasureRect(parent, out, apply);
        return;
    }
    out = CxRect(parent.left, parent.top, parent.left + GetLayoutWidth(), parent.top + GetLayoutHeight(parent));
    if (apply)
        SetRect(out, false);
}

// ---- CxTreeView ----

CxTreeView::CxTreeView() = default;

CxTreeView::~CxTreeView()
{
    // Called here because the base destructor can no longer reach this class's override.
    DeleteAllItems();
    m_map.clear();
}

// The hidden root is made on first need and stored under the null key. Top-level items have a null
// parent, so looking up GetParentItem() in m_map finds their child list just as it does for deeper
// items.
CxTreeItem* CxTreeView::Root()
{
    auto it = m_map.find(nullptr);
    if (it != m_map.end())
        return it->second;
    auto* root = new CxTreeItem;
    m_map[nullptr] = root;
    return root;
}

int CxTreeView::RowIndexOf(const CxTreeItem* item) const { return item ? IndexOf(item) : -1; }

// The search starts at the item's parent, so an item does not descend from itself. A null item
// gives false.
bool CxTreeView::Descends(const CxTreeItem* item, const CxTreeItem* ancestor)
{
    for (const CxTreeItem* p = item ? item->GetParentItem() : nullptr; p; p = p->GetParentItem())
        if (p == ancestor)
            return true;
    return false;
}

// Registers the item, links it to its parent and adds a row if the parent has one and is expanded.
// Otherwise ExpandItem makes the row later from the child list. The item is returned even when it
// got no row.
CxTreeItem* CxTreeView::InsertItem(CxTreeItem* parent, CxTreeItem* item, int where)
{
    CheckOwnerThread();
    if (!item)
        return nullptr;
    item->SetFocusable(IsFocusable());
    item->SetTreeSink(this);
    item->SetParentItem(parent);
    item->Attach(GetHostWindow(), GetWndContext());
    item->SetParent(this);
    m_map[item] = item;
    // A child list takes only these two; any other place gets no row either.
    if (where != 0 && where != 1)
        return item;
    std::vector<CxListItem*>& rows = Rows();
    if (parent) {
        if (!m_map.count(parent))
            return item;
        parent->AddTreeChild(item, where);
        CxTreeItem* grand = parent->GetParentItem();
        // The parent goes first: a first child may bring it an expand icon, and the child's indent
        // builds on the parent's. At 96 DPI, if the icon area grows by 16, a parent at 10 moves to
        // 26 and its child lands at 26 + 10 = 36.
        ApplyIndent(parent, grand ? grand->GetIndent() : 0, false);
        ApplyIndent(item, parent->GetIndent(), true);
        const int p = RowIndexOf(parent);
        if (p < 0 || !parent->IsExpanded())
            return item;
        size_t at = static_cast<size_t>(p) + 1;
        // Appending skips the parent's shown descendants. With rows P, A, A1, B, where A and B are
        // under P and A1 under A, the new row goes to index 4; prepending uses index 1.
        if (where == 0)
            while (at < rows.size() && Descends(AsTreeItem(rows[at]), parent))
                ++at;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), item);
    } else {
        Root()->AddTreeChild(item, where);
        ApplyIndent(item, 0, true);
        if (where != 0)
            rows.insert(rows.begin(), item);
        else
            rows.push_back(item);
    }
    AdjustRowWidth(item, true);
    item->SetLayoutDirty(true, true);
    SetLayoutDirty(true, false);
    return item;
}

// Sets the expand icon, then shifts indent, spacing, text and icon by what is new. With
// underParent that is the parent's indent plus the item's own plus the icon's growth; without it,
// the growth alone, and parentIndent is ignored. At 96 DPI, with no icons, a top-level item gets 0
// + 10, its child 10 + 10 = 20 and a grandchild 30. The result is stored back into the item, so a
// second call with underParent would add the indent again.
void CxTreeView::ApplyIndent(CxTreeItem* item, int parentIndent, bool underParent)
{
    const int before = IconWidth(item);
    int icon = -1;
    if (item->HasChildren())
        icon = item->IsExpanded() ? m_expandedIcon : m_collapsedIcon;
    item->SetIconImages(0, icon, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    const int d = IconWidth(item) - before;
    const int c = item->GetIndent();
    const int s = underParent ? parentIndent + c + d : d;
    // Swapping the icon for one of equal width gives 0 here, so repeated expands and collapses do
    // not push the item further right.
    if (s < 1)
        return;
    // The setters scale what they are given: hand them 96-DPI values.
    item->SetIndent(UiLib::UnscaleByDpi(underParent ? parentIndent + c + d : c + d));
    const CxPoint spacing = item->GetSpacing();
    item->SetSpacing(UiLib::UnscaleByDpi(spacing.x + s), UiLib::UnscaleByDpi(spacing.y));
    CxRect text = item->GetTextMargins();
    text.left += s;
    // The margins are already in device pixels, so they are marked as scaled instead of being
    // converted back like the other values.
    text.SetDpiScaled(true);
    item->SetTextPadding(text);
    const CxRect icons = *item->GetIconRect();
    // The icon moves by the indent but not by its own growth, which only the text and spacing have
    // to clear.
    const int shift = underParent ? parentIndent + c : 0;
    item->ScaleIconRect(CxRect(UiLib::UnscaleByDpi(icons.left + shift), UiLib::UnscaleByDpi(icons.top),
                               UiLib::UnscaleByDpi(icons.right), UiLib::UnscaleByDpi(icons.bottom)));
    item->SetLayoutDirty(true, false);
}

// Showing widens the row by its indent and hiding takes the same amount off: a right edge of 200
// with indent 20 goes to 220 and back. The two calls must stay paired.
void CxTreeView::AdjustRowWidth(CxTreeItem* item, bool shown)
{
    if (!item)
        return;
    CxRect r = item->GetRect();
    r.right += shown ? item->GetIndent() : -item->GetIndent();
    item->SetRect(r, false);
}

void CxTreeView::SetExpandIcons(int expandedId, int collapsedId)
{
    m_expandedIcon = expandedId;
    m_collapsedIcon = collapsedId;
}

// kTreeExpand on an expanded item and kTreeCollapse on a collapsed one change no rows. The layout
// request and scroll check at the end still run then, and for a null item as well.
void CxTreeView::Expand(CxTreeItem* item, int mode)
{
    CheckOwnerThread();
    CxRedrawGuard guard(GetWndContext());
    if (item) {
        const bool expanded = item->IsExpanded();
        if ((mode == kTreeCollapse || mode == kTreeToggle) && expanded)
            CollapseItem(item);
        else if ((mode == kTreeExpand || mode == kTreeToggle) && !expanded)
            ExpandItem(item);
    }
    SetLayoutDirty(true, false);
    SetScrollPositionCheck(kScrollVertical);
}

void CxTreeView::ExpandItem(CxTreeItem* item)
{
    // Rows of an item without a row of its own would land anywhere in the
    // list; such an expand changes nothing and tells nobody.
    if (RowIndexOf(item) < 0)
        return;
    // Sent while the flag is still false, so a child inserted by the owner now joins the child
    // list without a row and gets one below. With the flag set first, it would end up with two
    // rows.
    NotifyOwner(kNotifyTreeExpanding, item, 0);
    item->SetExpandedFlag(true);
    ApplyIndent(item, 0, false);
    // The owner may fill the item's children while it hears of the expand.
    const int p = RowIndexOf(item);
    if (p >= 0) {
        std::vector<CxListItem*>& rows = Rows();
        const std::vector<CxTreeItem*>& children = item->GetChildItems();
        // Direct children are enough: CollapseItem clears the flags of expanded descendants as it
        // removes their rows, so they come back collapsed.
        rows.insert(rows.begin() + p + 1, children.begin(), children.end());
        for (CxTreeItem* child : children) {
            AdjustRowWidth(child, true);
            child->SetLayoutDirty(true, true);
        }
    }
    NotifyOwner(kNotifyTreeExpanded, item, 0);
}

// Notices nest: for P with an expanded child A the owner hears collapsing P, collapsing A,
// collapsed A, collapsed P. An item without a row changes just its flag and icon.
void CxTreeView::CollapseItem(CxTreeItem* item)
{
    CxRedrawGuard guard(GetWndContext());
    NotifyOwner(kNotifyTreeCollapsing, item, 0);
    item->SetExpandedFlag(false);
    ApplyIndent(item, 0, false);
    const int p = RowIndexOf(item);
    if (p >= 0) {
        std::vector<CxListItem*>& rows = Rows();
        size_t end = static_cast<size_t>(p) + 1;
        // Counts the direct children and erases their rows in one go afterwards. With rows P, A,
        // A1, B, Q the inner call removes A1, end passes A and B and stops at 3 on Q, and rows 1
        // and 2 are erased.
        while (end < rows.size()) {
            CxTreeItem* child = AsTreeItem(rows[end]);
            if (!child || child->GetParentItem() != item)
                break;
            // Its descendants' rows follow it and leave first.
            if (child->IsExpanded())
                CollapseItem(child);
            ReleaseRow(child);
            AdjustRowWidth(child, false);
            ++end;
        }
        rows.erase(rows.begin() + p + 1, rows.begin() + static_cast<std::ptrdiff_t>(end));
    }
    NotifyOwner(kNotifyTreeCollapsed, item, 0);
    SetLayoutDirty(true, false);
    SetScrollPositionCheck(kScrollVertical);
}

// Deletes the subtree from the bottom up, so no child outlives its parent in the map. A row that
// is not a tree item skips the tree part and just leaves the list.
void CxTreeView::DeleteItem(CxListItem* row)
{
    CheckOwnerThread();
    if (!row)
        return;
    CxTreeItem* item = AsTreeItem(row);
    if (item && m_map.count(item)) {
        // A copy, because each child's deletion removes it from this very list while the loop
        // runs.
        const std::vector<CxTreeItem*> children = item->GetChildItems();
        for (CxTreeItem* child : children)
            DeleteItem(child);
        item->ChildItems().clear();
        if (auto parent = m_map.find(item->GetParentItem()); parent != m_map.end())
            parent->second->RemoveTreeChild(item);
        m_map.erase(item);
    }
    std::vector<CxListItem*>& rows = Rows();
    if (auto it = std::find(rows.begin(), rows.end(), row); it != rows.end())
        rows.erase(it);
    ReleaseRow(row);
    AdjustRowWidth(item, false);
    CxListView::DeleteItem(row);
    UiLib::DelayDelete(row, true);
}

void CxTreeView::DeleteAllItems()
{
    CheckOwnerThread();
    Rows().clear();
    // Walks the map and not the rows, since items under a collapsed parent have no row. The hidden
    // root goes too; Root() makes a new one on the next top-level insert.
    for (auto& [key, item] : m_map) {
        item->Detach();
        UiLib::DelayDelete(item);
    }
    m_map.clear();
    CxListView::DeleteAllItems();
}

void CxTreeView::SortItems(int, Compare compare)
{
    CheckOwnerThread();
    if (compare)
        m_compare = compare;
    if (!m_compare)
        return;
    std::vector<CxListItem*>& rows = Rows();
    const std::set<CxListItem*> shown(rows.begin(), rows.end());
    for (auto& [key, node] : m_map) {
        std::vector<CxTreeItem*>& kids = node->ChildItems();
        std::unordered_map<const CxTreeItem*, int> place;
        for (size_t i = 0; i < kids.size(); ++i)
            place[kids[i]] = static_cast<int>(i);
        // The live list stays as it is until the sort is done: the compare
        // code names the second item by its place in it.
        std::vector<CxTreeItem*> sorted = kids;
        // less stays 0 when the compare code gives no answer, which counts as equal, so such
        // siblings keep their order. The comparator must be a strict weak ordering, as
        // std::stable_sort requires.
        std::stable_sort(sorted.begin(), sorted.end(), [&](CxTreeItem* a, CxTreeItem* b) {
            int less = 0;
            OnTreeItemMsg(kTreeItemCompare, a, place[b], &less);
            return less != 0;
        });
        kids.swap(sorted);
    }
    // The same rows, in the new order of the child lists.
    std::vector<CxListItem*> next;
    next.reserve(rows.size());
    std::set<CxListItem*> placed;
    // Pre-order walk that keeps the rows already shown. If B is expanded over B1, the rows B, B1,
    // A sorted by name become A, B, B1.
    std::function<void(CxTreeItem*)> walk = [&](CxTreeItem* node) {
        for (CxTreeItem* c : node->GetChildItems()) {
            if (!shown.count(c))
                continue;
            next.push_back(c);
            placed.insert(c);
            if (c->IsExpanded())
                walk(c);
        }
    };
    if (auto root = m_map.find(nullptr); root != m_map.end())
        walk(root->second);
    // Rows the walk did not reach, such as plain list items, go last in their old order, so none
    // is lost.
    for (CxListItem* r : rows)
        if (!placed.count(r))
            next.push_back(r);
    rows.swap(next);
    SetLayoutDirty(true, false);
}

// Gives the layout height of the item's parent, or 0 for a top-level item. The type name check has
// to come before the static_cast.
int CxTreeView::QueryItem(CxListItem* control)
{
    if (!control || std::strcmp(control->GetTypeName(), "TItem") != 0)
        return 0;
    CxTreeItem* parent = static_cast<CxTreeItem*>(control)->GetParentItem();
    return parent ? parent->GetLayoutHeight(parent->GetRect()) : 0;
}

int CxTreeView::OnTreeItemMsg(int code, CxTreeItem* item, int value, int* result)
{
    switch (code) {
    case kTreeItemClicked:
        if (!item || !item->HasChildren())
            return 0;
        Expand(item, kTreeToggle);
        return 1;
    // The answer goes into result and the return value is 0 even on success. value is an index
    // into the live child list; one out of range leaves result untouched.
    case kTreeItemCompare: {
        if (!m_compare || !item || !result)
            return 0;
        auto parent = m_map.find(item->GetParentItem());
        if (parent == m_map.end())
            return 0;
        const std::vector<CxTreeItem*>& siblings = parent->second->GetChildItems();
        if (value >= 0 && static_cast<size_t>(value) < siblings.size())
            *result = m_compare(item, siblings[static_cast<size_t>(value)]) ? 1 : 0;
        return 0;
    }
    default:
        return 0;
    }
}

void CxTreeView::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxListView::Attach(hostWindow, context);
    // Items without a row get the window too, so they are ready when an expand shows them.
    for (auto& [key, item] : m_map)
        item->Attach(hostWindow, context);
}

void CxTreeView::OnStateChange(int state)
{
    for (auto& [key, item] : m_map)
        item->OnStateChange(state);
}

CxAncestor* CxTreeView::FindByName(const std::wstring& name, int flags)
{
    // The map is ordered by pointer, so among items sharing a name the one found need not be the
    // topmost.
    for (auto& [key, item] : m_map)
        if (CxAncestor* found = item->FindByName(name, flags))
            return found;
    return nullptr;
}

CxAncestor* CxTreeView::FindById(int id)
{
    for (auto& [key, item] : m_map)
        if (CxAncestor* found = item->FindById(id))
            return found;
    return GetId() == id ? this : nullptr;
}
