#pragma once
// CxListView: the scrolling list of rows (CxListItem) under menus and in the
// attendee, contact and search lists. Stacks its rows top to bottom (fixed or
// measured heights), shows its two bars only when the content does not fit,
// keeps one hot and one selected row, moves the selection with the arrow
// keys, tells its owner about the first visible row, first-shown rows and
// wheel turns at the ends, and slides animated rows in from the side.
//
// UI thread of its window only (checked in test builds). Rows are handed to
// the list by pointer and leave it through the deferred deletion.
#include "uilib/paint/ancestor.h"
#include "uilib/base/delegate.h"
#include "uilib/controls/list_item.h"
#include "uilib/controls/scroll_bar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Posted to the host window when the hot control changes; wParam the
// control, lParam 0 when it stops and 1 when it starts being hot.
inline constexpr ui::UINT kMsgListHotChanged = 1232;

// Owner notifications (NotifyOwner codes).
inline constexpr int kNotifyFirstVisible = 0x30000000;
inline constexpr int kNotifyFirstShown = 0x30000001;
inline constexpr int kNotifyWheelAtTop = 0x30000002;
inline constexpr int kNotifyWheelAtEnd = 0x30000003;

// Bar permission bits of SetStyleFlags.
inline constexpr int kListHorizontalBar = 4;
inline constexpr int kListVerticalBar = 8;

inline constexpr int kListAnimFirstId = 16657;
inline constexpr int kListAnimTickMs = 35;

// The parameters of an animation (eight 32-bit words).
struct StAnimParam {
    explicit StAnimParam(bool reversed);
    int32_t mode { 0 };     // a list insertion: 1 from the right, 2 from the left
    int32_t steps { 15 };
    bool reversed { false };
    uint8_t unused[3] {};
    int32_t option { 0 };
    int32_t startAlpha { 0 };
    int32_t endAlpha { 254 };
    float scale { 1.0f };
    int32_t intervalMs { 15 };
};
static_assert(sizeof(StAnimParam) == 32);

// One row sliding in before it joins the list.
struct StPendingItem {
    int steps { 0 };
    int step { 0 };
    CxListItem* item { nullptr };
    StAnimParam param { false };
    uint32_t lastStep { 0 };
};

class CxListView : public CxAncestor, public IScrollImpl {
public:
    using Compare = bool (*)(CxListItem*, CxListItem*);

    CxListView();
    ~CxListView() override;

    // Rows.
    CxListItem* InsertItemAt(CxListItem* item, int index);
    CxListItem* InsertItemBefore(CxListItem* item, CxListItem* before);
    void AddItemAnimated(CxListItem* item, const StAnimParam* param);
    virtual bool RemoveItem(CxListItem* item, bool detach);
    virtual void DeleteItem(CxListItem* item);
    virtual void DeleteAllItems();
    virtual void SortItems(int kind, Compare compare);
    virtual int QueryItem(CxListItem*) { return 0; }
    void Sort(Compare compare, int first, int last);
    CxListItem* GetItem(int index) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int IndexOf(const CxAncestor* item) const;
    int MeasureContentHeight(const CxRect& available);
    int GetContentHeight(const CxRect& available) { return MeasureContentHeight(available); }
    size_t PendingCount() const { return m_pending.size(); }

    // Selection and hover.
    void SelectItem(CxAncestor* item);
    void SetSelectedItem(CxListItem* item) { SelectItem(item); }
    CxListItem* GetSelectedItem() const { return m_selected; }
    CxAncestor* GetHotItem() const { return m_hot; }
    void SetHotItem(CxAncestor* control);
    void SelectPrevious();
    void SelectNext();
    void HotItemPrev() { SelectPrevious(); }
    void HotItemNext() { SelectNext(); }
    void SetKeepHotItem(bool keep) { m_keepHot = keep; }
    void SetAutoScrollToSelection(bool on) { m_autoScroll = on; }
    bool IsAutoScrollToSelection() const { return m_autoScroll; }
    void SetRightClickHandler(std::function<void(CxAncestor*)> handler) { m_rightClick = std::move(handler); }
    CxAncestor* ItemFromPoint(CxPoint point, bool rowsOnly) const;

    // Scrolling.
    void EnsureVisible(CxListItem* item, bool smooth);
    void ScrollItemToTop(CxListItem* item, bool smooth);
    void ScrollToEnd();
    void ScrollBy(int delta);
    StScrollInfo GetScrollInfo(int which) const;
    void SetScrollPos(int which, int position, bool smooth);
    void SetScrollPositionCheck(int which);
    // The list's bar, or a process-wide default one of that kind when it has none.
    CxScroll* GetVScroll() const;
    CxScroll* GetHScroll() const;
    std::pair<int, int> GetVisibleRange() const { return { m_firstVisible, m_lastVisible }; }
    bool IsScrollAnimating() const;
    void StopScrollAnimation();

    // Appearance and modes.
    void SetStyleFlags(int flags) { m_styleFlags = flags; }
    int GetStyleFlags() const { return m_styleFlags; }
    void SetScrollBarWidth(int width) { m_barWidth = width; }
    int GetScrollBarWidth() const { return m_barWidth; }
    void SetScrollImages(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                         const std::wstring& type2, int id3, const std::wstring& type3);
    void SetScrollPartImageIds(int part, int id0, int id1, int id2, int id3);
    void SetScrollAlphas(int part, float a0, float a1, float a2, float a3);
    void SetRowHeight(int height);
    int GetRowHeight() const { return m_rowHeight; }
    void SetNotifyFirstShow(bool on) { m_notifyFirstShow = on; }
    bool IsNotifyFirstShow() const { return m_notifyFirstShow; }
    void SetOwnsItems(bool owns) { m_ownsItems = owns; }

    // IScrollImpl
    void OnScroll(int orientation, int value) override;

    // CxAncestor
    const char* GetTypeName() const override { return "List"; }
    int HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra) override;
    void OnStateChange(int state) override;
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void Detach() override;
    void SetChildrenParent(CxAncestor* parent) override;
    void OnChildFocus(CxAncestor* child) override;
    void OnChildKillFocus(CxAncestor* child) override;
    CxAncestor* FindByName(const std::wstring& name, int flags) override;
    CxAncestor* FindByName(const std::wstring& name) override { return FindByName(name, 0); }
    CxAncestor* FindById(int id) override;
    using CxAncestor::HitTest;
    CxAncestor* HitTest(const ui::POINT* point) override;
    void SetFocus() override;
    void ResetState() override;
    void OnNotify(int code, bool value) override;
    void DeleteAllChildren(bool) override { DeleteAllItems(); }
    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    const CxRect& Layout(const CxRect& parent) override;
    void SetLayoutDirty(bool dirty, bool quiet) override;

protected:
    // For lists that order their rows themselves (the tree view): the rows,
    // and a row leaving them: no longer hot or selected, its own width back.
    std::vector<CxListItem*>& Rows() { return m_items; }
    void ReleaseRow(CxListItem* item);

private:
    struct Measured {
        CxListItem* item;
        int index;
        int height;
    };
    void AdoptItem(CxListItem* item);
    void LayoutFixedRows();
    void LayoutVariableRows();
    void PlaceRow(CxListItem* row, int width, int height, int left, int top);
    void ClearPlacedOutside(int first, int last);
    void MeasureContent(int* width, int* height, std::vector<Measured>* rows);
    void MeasureItems(int* width, int* height, std::vector<Measured>* rows);
    void UpdateScrollBars(int width, int height);
    void ShowScrollBar(CxScroll* bar, bool show);
    bool IsBarShown(const CxScroll* bar) const;
    bool ApplyScrollToEnd();
    void SetFirstVisible(int index);
    void DeleteItemInternal(CxListItem* item);
    void RestoreItemWidth(CxListItem* item);
    void UpdateHotItem(ui::LPARAM lParam);
    bool ForwardToHot(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    void MoveSelection(bool forward);
    void ScrollRowTo(CxListItem* item, bool smooth, bool toTop);
    void PickTimerId();
    void OnAnimationTick(W_L_PARAM& param);
    void PaintPending(CxGraphics* graphics, int top);
    void Post(ui::UINT msg, const CxAncestor* control, ui::LPARAM lParam);
    int BarWidth() const;

    std::vector<CxListItem*> m_items;
    std::unique_ptr<CxScroll> m_vbar;
    std::unique_ptr<CxScroll> m_hbar;
    int m_styleFlags { 0 };
    int m_barWidth { 15 };
    int m_firstVisible { 0 };
    int m_lastVisible { 0 };
    bool m_notifyFirstShow { false };
    int m_rowHeight { 0 };
    bool m_autoScroll { true };
    bool m_scrollToEnd { false };
    bool m_keepHot { false };
    bool m_ownsItems { true };
    CxAncestor* m_hot { nullptr };
    CxListItem* m_selected { nullptr };
    std::function<void(CxAncestor*)> m_rightClick;
    int m_animId { 0 };
    std::vector<StPendingItem> m_pending;
    std::map<const CxListItem*, int> m_naturalWidths;
    // What a layout costs is the view's rows, not the list's: measured
    // heights are kept (in content coordinates, -1 for a row not measured)
    // until anything but a scroll marks the list dirty, and only the rows
    // from the first visible one to the first below the view are placed.
    std::vector<int> m_rowTops;
    std::vector<int> m_rowHeights;
    int m_measuredWidth { 0 };
    int m_measuredHeight { 0 };
    int m_measureAreaWidth { -1 };
    bool m_measureDirty { true };
    bool m_scrolling { false };
    bool m_placing { false };
    int m_placedFirst { 0 };
    int m_placedLast { -1 };
    int m_layoutPos { 0 };
};
