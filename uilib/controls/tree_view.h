#pragma once
// CxTreeView: a list view whose rows are the shown items of a tree. Beside
// the rows it keeps the whole tree (a hidden root under the null key, each
// item's parent and child list); expanding an item puts its children's rows
// under its own, collapsing takes its descendants' rows out. The rows are
// always the items reachable from the root through expanded items, in
// pre-order. Each level is indented under its parent, items with children
// show an expand icon, and the owner hears about every expand and collapse
// before and after it happens.
//
// UI thread of its window only (checked in test builds). Items are handed to
// the tree by pointer and owned by it from then on.
#include "uilib/controls/list_view.h"
#include "uilib/controls/tab.h"

#include <map>
#include <vector>

class CxTreeItem;

// Codes an item sends its tree.
inline constexpr int kTreeItemClicked = 0x8000000;
inline constexpr int kTreeItemRightClicked = 0x4000000;
inline constexpr int kTreeItemCompare = 0x2000000;

// Owner notifications (NotifyOwner codes), with the item as the data.
inline constexpr int kNotifyTreeExpanding = 0x10000000;
inline constexpr int kNotifyTreeCollapsing = 0x10000001;
inline constexpr int kNotifyTreeExpanded = 0x10000002;
inline constexpr int kNotifyTreeCollapsed = 0x10000003;

// Expand modes.
inline constexpr int kTreeCollapse = 1;
inline constexpr int kTreeExpand = 2;
inline constexpr int kTreeToggle = 3;

inline constexpr int kTreeIndentStep = 10;

// What an item asks of its tree; non-zero: handled.
class IMsgTreeItem {
public:
    virtual ~IMsgTreeItem() = default;
    virtual int OnTreeItemMsg(int code, CxTreeItem* item, int value, int* result) = 0;
};

class CxTreeItem : public CxTab {
public:
    CxTreeItem();
    // Clears the child list; the children themselves belong to the tree.
    ~CxTreeItem() override;

    void SetExpandable(bool expandable) { m_expandable = expandable; }
    bool HasChildren() const { return !m_childItems.empty() || m_expandable; }
    // The flag only; no rows change.
    void SetExpandedFlag(bool expanded);
    bool IsExpanded() const { return m_expanded; }
    bool WasEverExpanded() const { return m_everExpanded; }
    void SetSortFlag(bool sort) { m_sortFlag = sort; }
    bool GetSortFlag() const { return m_sortFlag; }

    CxTreeItem* GetParentItem() const { return m_parentItem; }
    void SetParentItem(CxTreeItem* parent) { m_parentItem = parent; }
    void SetTreeSink(IMsgTreeItem* sink) { m_treeSink = sink; }
    const std::vector<CxTreeItem*>& GetChildItems() const { return m_childItems; }
    std::vector<CxTreeItem*>& ChildItems() { return m_childItems; }
    // where 0 appends, 1 prepends; other values add nothing.
    void AddTreeChild(CxTreeItem* item, int where);
    void RemoveTreeChild(CxTreeItem* item);

    // CxAncestor
    const char* GetTypeName() const override { return "TItem"; }
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    CxAncestor* FindByName(const std::wstring& name, int flags) override;
    CxAncestor* FindByName(const std::wstring& name) override { return FindByName(name, 0); }
    CxAncestor* FindById(int id) override;
    // CxCtrlPosition
    void MeasureRect(const CxRect& parent, CxRect& out, bool apply) override;

private:
    bool m_expandable { false };
    bool m_expanded { false };
    bool m_sortFlag { true };
    bool m_everExpanded { false };
    CxTreeItem* m_parentItem { nullptr };
    std::vector<CxTreeItem*> m_childItems;
    IMsgTreeItem* m_treeSink { nullptr };
};

class CxTreeView : public CxListView, public IMsgTreeItem {
public:
    using ItemMap = std::map<CxTreeItem*, CxTreeItem*>;

    CxTreeView();
    ~CxTreeView() override;

    // parent null: a top-level item. where 0 appends, 1 prepends.
    virtual CxTreeItem* InsertItem(CxTreeItem* parent, CxTreeItem* item, int where);
    void Expand(CxTreeItem* item, int mode);
    void SetExpandIcons(int expandedId, int collapsedId);
    const ItemMap& GetItemMap() const { return m_map; }

    // CxListView
    void DeleteItem(CxListItem* item) override;
    void DeleteAllItems() override;
    // Sorts every child list with the comparator (kept for later sorts) and
    // puts the rows in the new order; without any comparator nothing moves.
    void SortItems(int kind, Compare compare) override;
    int QueryItem(CxListItem* control) override;

    // IMsgTreeItem
    int OnTreeItemMsg(int code, CxTreeItem* item, int value, int* result) override;

    // CxAncestor
    const char* GetTypeName() const override { return "Tree"; }
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void OnStateChange(int state) override;
    CxAncestor* FindByName(const std::wstring& name, int flags) override;
    CxAncestor* FindByName(const std::wstring& name) override { return FindByName(name, 0); }
    CxAncestor* FindById(int id) override;

private:
    CxTreeItem* Root();
    // The item's icon, indent and margins after its children or its
    // parent's indent changed.
    void ApplyIndent(CxTreeItem* item, int parentIndent, bool underParent);
    void ExpandItem(CxTreeItem* item);
    void CollapseItem(CxTreeItem* item);
    void AdjustRowWidth(CxTreeItem* item, bool shown);
    void DeleteTreeItem(CxTreeItem* item);
    int RowIndexOf(const CxTreeItem* item) const;
    static bool Descends(const CxTreeItem* item, const CxTreeItem* ancestor);

    Compare m_compare { nullptr };
    ItemMap m_map;
    int m_expandedIcon { 0 };
    int m_collapsedIcon { 0 };
};
