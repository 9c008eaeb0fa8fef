/*
 * Runs a scrolling list of row controls that places and paints rows around the view. Changes to
 * rows mark the layout dirty; the next SetRect then measures rows where needed, decides which
 * scroll bars show and gives rows near the view their offsets. Paint starts at m_firstVisible and
 * records m_lastVisible, and ItemFromPoint searches that same range to find the control under the
 * mouse. That control becomes m_hot and receives forwarded input, while m_selected follows presses
 * and keys. Rows added with animation wait in m_pending, drawn below the others, until the timer
 * moves them into m_items.
 */
#include "uilib/controls/list_view.h"

#include "uilib/paint/ctrl_data_values.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/wnd_context.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Per-row flag that Paint sets after sending kNotifyFirstShown, so later paints of the same row
// skip the notice.
constexpr const char* kFirstShownKey = "F";
constexpr int kKeyReturn = 13;
constexpr int kKeyUp = 0x26;
constexpr int kKeyDown = 0x28;

// Each half is read as a signed 16-bit number, so a pointer left of or above the client area stays
// negative: a low word of 0xFFFB gives x = -5, not 65531.
CxPoint PointOf(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

// Rectangles that do not meet give an inverted result (0..10 and 20..30 give left 20, right 10),
// so callers test it with IsEmpty before use.
CxRect Intersect(const CxRect& a, const CxRect& b)
{
    return CxRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
}

bool IsEmpty(const CxRect& r) { return r.left >= r.right || r.top >= r.bottom; }

} // namespace

// Alpha runs from 0 up to 254, or from 254 down to 0 when reversed.
StAnimParam::StAnimParam(bool reversedFlag)
    : reversed(reversedFlag)
    , startAlpha(reversedFlag ? 254 : 0)
    , endAlpha(reversedFlag ? 0 : 254)
{
}

CxListView::CxListView()
    : m_vbar(std::make_unique<CxScroll>(kScrollVertical))
    , m_hbar(std::make_unique<CxScroll>(kScrollHorizontal))
{
    // Both bars exist from the start, hidden, with the list as parent; the layout decides later
    // whether they show.
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() }) {
        bar->SetParent(this);
        bar->SetVisible(false);
    }
    SetFocusable(true);
}

CxListView::~CxListView()
{
    // Owned rows go first, while the bars that DeleteAllItems hides and resets still exist.
    if (m_ownsItems)
        DeleteAllItems();
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        if (bar->IsAttached())
            bar->Attach(0, nullptr);
    // Rows the list does not own outlive it, so they must not keep a parent pointer to it.
    SetChildrenParent(nullptr);
    m_hot = nullptr;
    // The timer callback captures this, so it has to stop before the object is gone.
    if (m_animId != 0)
        UiLib::KillGlobalTimer(m_animId, 0);
}

int CxListView::BarWidth() const { return UiLib::ScaleByDpi(m_barWidth); }

// Attach gives both bars a window even while they are hidden, so being attached is not enough:
// space is reserved for a bar that is also visible.
bool CxListView::IsBarShown(const CxScroll* bar) const { return bar->IsAttached() && bar->IsVisible(); }

// Without a host window the message is dropped. It is posted, so the receiver runs after the
// caller has gone on and the control may have changed state by then.
void CxListView::Post(ui::UINT msg, const CxAncestor* control, ui::LPARAM lParam)
{
    if (ui::HWND window = GetHostWindow())
        ui::PostMessage(window, msg, static_cast<ui::WPARAM>(reinterpret_cast<uintptr_t>(control)), lParam);
}

// Rows.

void CxListView::AdoptItem(CxListItem* item)
{
    item->SetParent(this);
    item->Attach(GetHostWindow(), GetWndContext());
    item->SetFocusable(IsFocusable());
}

// An index outside 0..count-1 appends: with three rows, -1 and 3 both add at the end, while 1 puts
// the item between the first and the second. A null item changes nothing and returns null.
CxListItem* CxListView::InsertItemAt(CxListItem* item, int index)
{
    CheckOwnerThread();
    if (!item)
        return nullptr;
    AdoptItem(item);
    if (index < 0 || index >= GetItemCount())
        m_items.push_back(item);
    else
        m_items.insert(m_items.begin() + index, item);
    SetLayoutDirty(true, false);
    // The new row is marked by itself, because the list's SetLayoutDirty returns early when
    // already dirty and otherwise passes the mark just to rows the last layout placed.
    item->SetLayoutDirty(true, false);
    return item;
}

// A null or unknown reference row gives index -1, and the item is then appended.
CxListItem* CxListView::InsertItemBefore(CxListItem* item, CxListItem* before)
{
    int index = IndexOf(before);
    return InsertItemAt(item, index);
}

// Takes a row out without deleting it, so the caller has to look after it from here on. A row
// still waiting in m_pending is not found and gives false. With detach false the row keeps its
// window.
bool CxListView::RemoveItem(CxListItem* item, bool detach)
{
    CheckOwnerThread();
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return false;
    if (m_hot == item)
        m_hot = nullptr;
    if (m_selected == item) {
        item->SetSelected(false);
        m_selected = nullptr;
    }
    m_items.erase(it);
    if (detach)
        item->Detach();
    SetLayoutDirty(true, false);
    // The layout may have stretched the row to the list's width; it leaves with the width it had
    // when first measured.
    RestoreItemWidth(item);
    return true;
}

// Handles rows of the list as well as rows still being animated in. An item found in neither place
// is not deleted.
void CxListView::DeleteItem(CxListItem* item)
{
    CheckOwnerThread();
    if (!item)
        return;
    if (m_hot == item)
        m_hot = nullptr;
    if (m_selected == item)
        m_selected = nullptr;
    if (auto it = std::find(m_items.begin(), m_items.end(), item); it != m_items.end()) {
        m_items.erase(it);
        DeleteItemInternal(item);
    } else if (auto p = std::find_if(m_pending.begin(), m_pending.end(), [&](const StPendingItem& e) { return e.item == item; });
               p != m_pending.end()) {
        m_pending.erase(p);
        DeleteItemInternal(item);
    }
    SetLayoutDirty(true, false);
}

// The row must already be out of m_items and m_pending, or the list would go on laying out and
// painting an object queued for deletion. Deletion is deferred, so a handler of this very row can
// still finish.
void CxListView::DeleteItemInternal(CxListItem* item)
{
    if (m_hot == item)
        m_hot = nullptr;
    if (m_selected == item)
        m_selected = nullptr;
    item->Detach();
    RestoreItemWidth(item);
    UiLib::DelayDelete(item);
}

// Undoes the stretching of a row whose first width MeasureItems recorded. The entry is erased too:
// the map is keyed by address, and a later row at the same address would otherwise inherit the old
// width.
void CxListView::RestoreItemWidth(CxListItem* item)
{
    auto it = m_naturalWidths.find(item);
    if (it == m_naturalWidths.end())
        return;
    CxRect r = item->GetRect();
    r.right = r.left + it->second;
    item->SetRect(r, false);
    m_naturalWidths.erase(it);
}

// Makes the list forget a row as hot and selected and gives back its width, but leaves m_items as
// it is.
void CxListView::ReleaseRow(CxListItem* item)
{
    if (m_hot == item)
        m_hot = nullptr;
    if (m_selected == item) {
        item->SetSelected(false);
        m_selected = nullptr;
    }
    RestoreItemWidth(item);
}

void CxListView::DeleteAllItems()
{
    CheckOwnerThread();
    SetChildrenParent(nullptr);
    ui::LRESULT result = 0;
    std::vector<CxListItem*> rows;
    // The rows are moved out before their OnDestroy runs, so code they call back into finds an
    // empty list instead of half-destroyed rows.
    rows.swap(m_items);
    for (StPendingItem& e : m_pending)
        rows.push_back(e.item);
    m_pending.clear();
    // Whatever the owns-items flag says: a cleared list keeps no rows alive.
    for (CxListItem* row : rows) {
        row->OnDestroy(0, 0, &result);
        UiLib::DelayDelete(row);
    }
    ShowScrollBar(m_vbar.get(), false);
    ShowScrollBar(m_hbar.get(), false);
    m_hot = nullptr;
    m_selected = nullptr;
    m_firstVisible = 0;
    m_lastVisible = 0;
    SetScrollPos(0, 0, false);
    // The keys are addresses of rows now queued for deletion, so no entry may stay.
    m_naturalWidths.clear();
}

// Kinds other than 0 leave the order as it is.
void CxListView::SortItems(int kind, Compare compare)
{
    if (kind == 0)
        Sort(compare, 0, -1);
}

// Sorts the half-open range [first, last); a negative last means up to the end, and both ends are
// clamped. With five rows, first 1 and last -1 sort rows 1 to 4. Compare must be a strict weak
// ordering, and rows that compare equal may change places. Selection and hover survive because
// they are kept as pointers, not indices.
void CxListView::Sort(Compare compare, int first, int last)
{
    if (!compare)
        return;
    if (last < 0)
        last = GetItemCount();
    first = std::clamp(first, 0, GetItemCount());
    last = std::clamp(last, first, GetItemCount());
    std::sort(m_items.begin() + first, m_items.begin() + last, compare);
    SetLayoutDirty(true, false);
}

CxListItem* CxListView::GetItem(int index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

// Accepts any control: null, a scroll bar or a foreign row gives -1, which SelectItem and
// MoveSelection use to tell rows from other controls.
int CxListView::IndexOf(const CxAncestor* item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// Visible rows are measured against the given area, while rows still being animated in count with
// the height of their present rectangle.
int CxListView::MeasureContentHeight(const CxRect& available)
{
    int height = 0;
    for (CxListItem* row : m_items)
        if (row->IsVisibleInTree())
            height += row->MeasureHeight(&available);
    for (const StPendingItem& e : m_pending)
        if (e.item->IsVisibleInTree())
            height += e.item->GetRect().Height();
    return height;
}

// Animated insertion.

void CxListView::AddItemAnimated(CxListItem* item, const StAnimParam* param)
{
    CheckOwnerThread();
    if (!item)
        return;
    // Until its last step the row lives in m_pending, not in m_items, so it has no index and
    // cannot be selected. Without a param the entry keeps its default animation.
    StPendingItem entry;
    if (param)
        entry.param = *param;
    entry.steps = entry.param.steps;
    entry.item = item;
    item->SetParent(this);
    item->Attach(GetHostWindow(), GetWndContext());
    m_pending.push_back(entry);
    // One timer serves every pending row. It is started when the list has no id yet or when the
    // last animation has stopped it; a row added meanwhile joins the running timer.
    if (m_animId == 0 || UiLib::IsGlobalTimerIdle(m_animId, 0)) {
        PickTimerId();
        W_L_PARAM empty;
        UiLib::SetGlobalTimer(m_animId, [this](W_L_PARAM& p) { OnAnimationTick(p); }, kListAnimTickMs, &empty, 0);
    }
}

// Walks up from kListAnimFirstId to the first id with no running timer. The list then keeps that
// id for later animations until OnDestroy resets it.
void CxListView::PickTimerId()
{
    if (m_animId != 0)
        return;
    int id = kListAnimFirstId;
    while (!UiLib::IsGlobalTimerIdle(id, 0))
        ++id;
    m_animId = id;
}

void CxListView::OnAnimationTick(W_L_PARAM&)
{
    const uint32_t now = UiLib::TimerClock();
    // Finished rows are collected first and inserted after the loop, so nothing an insertion sets
    // off can disturb the iterator over m_pending.
    std::vector<CxListItem*> joined;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // A late tick still advances a row by one step, so a busy thread slows the animation
        // rather than making it jump.
        if (now - it->lastStep > static_cast<uint32_t>(it->param.intervalMs)) {
            ++it->step;
            it->lastStep = now;
        }
        if (it->step >= it->steps) {
            joined.push_back(it->item);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (CxListItem* row : joined)
        InsertItemAt(row, -1);
    SetLayoutDirty(true, false);
    // With nothing left to animate the timer stops; AddItemAnimated finds it idle and starts it
    // again.
    if (m_pending.empty())
        UiLib::KillGlobalTimer(m_animId, 0);
}

// The defaults live as long as the process: destroyed at exit, their parts
// would leave the bus of a thread that is already gone.
CxScroll* CxListView::GetVScroll() const
{
    static CxScroll* const fallback = new CxScroll(kScrollVertical);
    return m_vbar ? m_vbar.get() : fallback;
}

CxScroll* CxListView::GetHScroll() const
{
    static CxScroll* const fallback = new CxScroll(kScrollHorizontal);
    return m_hbar ? m_hbar.get() : fallback;
}

// Draws the pending rows stacked below top, the bottom edge of the last row painted.
void CxListView::PaintPending(CxGraphics* graphics, int top)
{
    const CxRect list = GetRect();
    for (StPendingItem& e : m_pending) {
        const CxRect r = e.item->GetRect();
        const int w = r.Width(), h = r.Height();
        CxRect offset = e.item->GetOffset();
        if (e.step < e.steps && (e.param.mode == 1 || e.param.mode == 2)) {
            // A sine curve makes the slide fast at first and slow at the end. At step 0 the row is
            // a full width away; at step 5 of 10, s is sin 45° = 0.707, so a row 200 wide is still
            // 58 pixels off. Mode 1 comes in from the right, mode 2 from the left.
            float s = std::min(1.0f, std::sin(static_cast<float>(e.step) * 90.0f / static_cast<float>(e.steps)
                                              * std::numbers::pi_v<float> / 180.0f));
            int shift = static_cast<int>(static_cast<float>(w) * (1.0f - s));
            offset.left = e.param.mode == 1 ? shift : -shift;
        }
        offset.top = top - list.top;
        e.item->SetOffset(offset, false);
        // The offset has just been rewritten, so the row is marked dirty for its rectangle to be
        // worked out again.
        e.item->SetLayoutDirty(true, true);
        e.item->Paint(graphics, list, list, 0);
        top += h;
    }
}

// Selection and hover.

void CxListView::SelectItem(CxAncestor* item)
{
    CheckOwnerThread();
    if (!item)
        return;
    int index = IndexOf(item);
    // Scrolling comes before the test for the same row, so selecting the selected row again brings
    // it back into view after the user scrolled away.
    if (m_autoScroll && index >= 0)
        EnsureVisible(m_items[static_cast<size_t>(index)], true);
    if (item == m_selected)
        return;
    if (m_selected)
        m_selected->SetSelected(false);
    // A control that is not a row, such as a scroll bar, ends up clearing the selection.
    if (index >= 0) {
        m_selected = m_items[static_cast<size_t>(index)];
        m_selected->SetSelected(true);
    } else {
        m_selected = nullptr;
    }
}

// The old control gets its leave message at once, while it is still m_hot; the window hears of
// both changes through posted messages, with lParam 0 for the old control and 1 for the new one.
// Null just clears the hover.
void CxListView::SetHotItem(CxAncestor* control)
{
    CheckOwnerThread();
    if (control == m_hot)
        return;
    if (CxAncestor* old = m_hot) {
        ui::LRESULT result = 0;
        old->HandleMessage(ui::WM_MOUSELEAVE, 0, 0, &result);
        Post(kMsgListHotChanged, old, 0);
    }
    m_hot = control;
    if (control)
        Post(kMsgListHotChanged, control, 1);
}

void CxListView::SelectPrevious() { MoveSelection(false); }

void CxListView::SelectNext() { MoveSelection(true); }

// Moves selection and hover together, starting from the selected row, else from the hot control,
// else choosing row 0. Disabled or hidden rows are stepped over: with four rows and row 2
// disabled, forward from 1 gives 3. The ends wrap, so forward from 3 gives 0 and backward from 0
// gives 3.
void CxListView::MoveSelection(bool forward)
{
    CheckOwnerThread();
    const int count = GetItemCount();
    if (count == 0)
        return;
    if (m_hot)
        m_hot->OnMouseLeave(0, 0, nullptr);
    CxAncestor* start = m_selected ? static_cast<CxAncestor*>(m_selected) : m_hot;
    auto usable = [&](int i) {
        CxListItem* row = m_items[static_cast<size_t>(i)];
        return row->IsEnabledInTree() && row->IsVisibleInTree();
    };
    int chosen = 0;
    if (start) {
        int i = IndexOf(start);
        if (i < 0)
            i = count; // a bar counts as past the end
        // With four rows a hot bar makes i = 4: forward then runs off the end and gives row 0,
        // while backward starts at row 3.
        if (forward) {
            int j = i + 1;
            while (j < count && !usable(j))
                ++j;
            chosen = j >= count ? 0 : j;
        } else if (i == 0) {
            chosen = count - 1;
        } else {
            int j = i - 1;
            while (j > 0 && !usable(j))
                --j;
            chosen = j;
        }
    }
    CxListItem* row = m_items[static_cast<size_t>(chosen)];
    SetHotItem(row);
    SelectItem(row);
    OnChildFocus(row);
    ui::LRESULT result = 0;
    row->HandleMessage(ui::WM_MOUSEMOVE, 0, 0, &result);
}

CxAncestor* CxListView::ItemFromPoint(CxPoint p, bool rowsOnly) const
{
    // The bars come first because they take precedence over the rows beneath them; rowsOnly skips
    // them.
    if (!rowsOnly) {
        for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
            if (bar->IsAttached() && bar->IsVisibleInTree() && bar->GetRect().ContainsPoint(p.x, p.y))
                return bar;
    }
    const int count = GetItemCount();
    if (count == 0)
        return nullptr;
    // The range comes from the last layout and paint, and rows may have been removed since, so
    // both ends are held within the present count.
    const int last = std::min(m_lastVisible, count - 1);
    const CxRect list = GetRect();
    for (int i = std::min(m_firstVisible, count - 1); i <= last; ++i) {
        CxListItem* row = m_items[static_cast<size_t>(i)];
        const CxRect& r = row->GetRect();
        // A row partly scrolled out keeps its full rectangle, so it must also overlap the list's
        // own.
        if (row->IsVisibleInTree() && !IsEmpty(Intersect(r, list)) && r.ContainsPoint(p.x, p.y))
            return row;
    }
    return nullptr;
}

void CxListView::UpdateHotItem(ui::LPARAM lParam) { SetHotItem(ItemFromPoint(PointOf(lParam), false)); }

// With nothing hot the message goes to the vertical bar, which exists even while hidden, so there
// is a target in either case.
bool CxListView::ForwardToHot(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxAncestor* target = m_hot ? m_hot : m_vbar.get();
    return target->HandleMessage(msg, wParam, lParam, result) != 0;
}

// Scrolling.

void CxListView::ScrollRowTo(CxListItem* item, bool smooth, bool toTop)
{
    // Positions are set through the vertical bar, so nothing happens until it is attached.
    if (!item || !m_vbar->IsAttached())
        return;
    CxRect view = GetRect();
    if (m_hbar->IsAttached() && m_hbar->IsVisibleInTree())
        view.bottom -= m_hbar->GetRect().Height();
    // The last layout placed only the rows in view: the row gets the offset
    // that layout gives it.
    const int index = IndexOf(item);
    // Moving the row would otherwise count as a content change and throw away the measured heights
    // the second branch reads.
    m_placing = true;
    if (index >= 0 && m_rowHeight > 0) {
        // Fixed rows need no lookup: row 20 at height 30 starts at 600, and with a layout position
        // of 450 its offset is 150.
        item->SetOffset(CxRect(0, index * m_rowHeight - m_layoutPos, 0, 0), false);
    } else if (index >= 0 && !m_measureDirty && static_cast<size_t>(index) < m_rowHeights.size()
               && m_rowHeights[static_cast<size_t>(index)] >= 0) {
        // The measured top is usable just while the measurements are current and the row was
        // counted; a height of -1 marks a row that was skipped.
        CxRect offset = item->GetOffset();
        offset.top = m_rowTops[static_cast<size_t>(index)] - m_layoutPos;
        item->SetOffset(offset, false);
    }
    m_placing = false;
    CxRect r;
    CxCtrlPosition::CalcRect(item, view, r, false);
    const int shown = m_vbar->GetShownPos();
    int position = 0;
    if (toTop) {
        position = shown + (r.top - GetRect().top);
    } else {
        // A row wholly in view needs no scrolling. Otherwise the list moves by the least amount:
        // with position 100, view bottom 400 and row bottom 430 it goes to 130. A row cut off on
        // both sides is aligned at its top, and one cut off just sideways stays, since the
        // vertical bar cannot help.
        if (r.top >= view.top && r.bottom <= view.bottom && r.left >= view.left && r.right <= view.right)
            return;
        if (r.top < view.top)
            position = shown + (r.top - view.top);
        else if (r.bottom > view.bottom)
            position = shown + (r.bottom - view.bottom);
        else
            return;
    }
    if (smooth)
        m_vbar->ScrollTo(position, true, true, true);
    else
        m_vbar->SetPos(position, true, true, true);
}

void CxListView::EnsureVisible(CxListItem* item, bool smooth) { ScrollRowTo(item, smooth, false); }

void CxListView::ScrollItemToTop(CxListItem* item, bool smooth) { ScrollRowTo(item, smooth, true); }

// Counts from the position shown now, so a call in the middle of a glide starts from where the
// rows are.
void CxListView::ScrollBy(int delta) { m_vbar->ScrollTo(m_vbar->GetShownPos() + delta, true, true, true); }

// The jump is left to the next Paint, whose layout brings the scroll range up to date first; rows
// added just before the call are then included.
void CxListView::ScrollToEnd()
{
    m_scrollToEnd = true;
    Invalidate();
}

// Returns whether the position really moved, which tells Paint to lay the rows out a second time
// before drawing them.
bool CxListView::ApplyScrollToEnd()
{
    m_vbar->SetLayoutDirty(true, true);
    m_vbar->UpdateRect(GetRect());
    const int before = m_vbar->GetShownPos();
    m_vbar->SetPos(m_vbar->GetScrollInfo().maximum, true, true, true);
    m_scrollToEnd = false;
    return m_vbar->GetShownPos() != before;
}

StScrollInfo CxListView::GetScrollInfo(int which) const
{
    if (which == kScrollVertical)
        return m_vbar->GetScrollInfo();
    if (which == kScrollHorizontal)
        return m_hbar->GetScrollInfo();
    return StScrollInfo {};
}

// A value that is neither the vertical nor the horizontal constant moves both bars.
void CxListView::SetScrollPos(int which, int position, bool smooth)
{
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() }) {
        bool chosen = which == kScrollVertical ? bar == m_vbar.get()
                      : which == kScrollHorizontal ? bar == m_hbar.get()
                                                    : true;
        if (!chosen)
            continue;
        if (smooth)
            bar->ScrollTo(position, true, true, true);
        else
            bar->SetPos(position, true, true, true);
    }
}

void CxListView::SetScrollPositionCheck(int which)
{
    if (which != kScrollHorizontal)
        m_vbar->SetPositionCheck(true);
    if (which != kScrollVertical)
        m_hbar->SetPositionCheck(true);
}

bool CxListView::IsScrollAnimating() const { return !m_vbar->IsIdle() || !m_hbar->IsIdle(); }

void CxListView::StopScrollAnimation()
{
    if (!m_vbar->IsIdle())
        m_vbar->StopIfInRange();
    else if (!m_hbar->IsIdle())
        m_hbar->StopIfInRange();
}

void CxListView::OnScroll(int, int)
{
    // A scroll moves the rows; their measured heights stay.
    m_scrolling = true;
    SetLayoutDirty(true, false);
    m_scrolling = false;
}

// Appearance.

void CxListView::SetScrollImages(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                                 const std::wstring& type2, int id3, const std::wstring& type3)
{
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        bar->SetImages(part, id0, type0, id1, type1, id2, type2, id3, type3);
}

void CxListView::SetScrollPartImageIds(int part, int id0, int id1, int id2, int id3)
{
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        bar->SetPartImageIds(part, id0, id1, id2, id3);
}

void CxListView::SetScrollAlphas(int part, float a0, float a1, float a2, float a3)
{
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        bar->SetPartAlphas(part, a0, a1, a2, a3);
}

// Held in device pixels. A height above 0 makes SetRect use LayoutFixedRows, which takes this
// height for every row instead of measuring.
void CxListView::SetRowHeight(int height) { m_rowHeight = UiLib::ScaleByDpi(height); }

// Layout.

void CxListView::SetRect(const CxRect& rect, bool scale)
{
    // The rectangle is scaled once here, so the base class is told not to scale it again.
    CxRect next = Scaled(rect, scale);
    bool same = next == GetRect();
    CxAncestor::SetRect(next, false);
    // Repeated calls with the same rectangle cost nothing while the layout is clean.
    if (same && !IsLayoutDirty())
        return;
    if (m_rowHeight > 0)
        LayoutFixedRows();
    else
        LayoutVariableRows();
}

const CxRect& CxListView::Layout(const CxRect& parent)
{
    if (IsLayoutDirty()) {
        UpdateRect(parent);
        for (CxListItem* row : m_items)
            if (row->IsVisibleInTree())
                row->Layout(parent);
    }
    return GetRect();
}

void CxListView::SetLayoutDirty(bool dirty, bool quiet)
{
    // Rows, their contents or the list changed (even while already dirty):
    // the next layout measures again. The list's own placing and scrolls do not.
    if (dirty && !m_scrolling && !m_placing)
        m_measureDirty = true;
    if (IsLayoutDirty() == dirty)
        return;
    CxRedrawGuard guard(quiet ? nullptr : GetWndContext());
    CxAncestor::SetLayoutDirty(dirty, quiet);
    // Just the dirty mark is passed down; clearing it on the list leaves rows, bars and pending
    // rows alone.
    if (!IsLayoutDirty())
        return;
    // Only the rows the last layout placed can be painted before the next
    // layout, which marks every row it places.
    const int last = std::min(m_placedLast, GetItemCount() - 1);
    for (int i = std::max(m_placedFirst, 0); i <= last; ++i) {
        CxListItem* row = m_items[static_cast<size_t>(i)];
        if (row->IsVisibleInTree())
            row->SetLayoutDirty(dirty, quiet);
    }
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        if (bar->IsVisibleInTree())
            bar->SetLayoutDirty(true, quiet);
    for (StPendingItem& e : m_pending)
        e.item->SetLayoutDirty(true, quiet);
}

void CxListView::SetFirstVisible(int index)
{
    // The owner is told when the first visible row changes, not on each layout. An index past the
    // last row is stored but sends no notice, as there is no row to name.
    index = std::max(0, index);
    if (index == m_firstVisible)
        return;
    m_firstVisible = index;
    if (index < GetItemCount())
        NotifyOwner(kNotifyFirstVisible, m_items[static_cast<size_t>(index)], 0);
}

// Offsets are relative to the list's rectangle, and the real rectangle follows later from
// UpdateRect or Paint. Callers hold m_placing, so these changes are not taken as a reason to
// measure again.
void CxListView::PlaceRow(CxListItem* row, int width, int height, int left, int top)
{
    row->SetFixedWidth(width);
    row->SetFixedHeight(height);
    row->SetOffset(CxRect(left, top, 0, 0), false);
    row->SetLayoutDirty(true, true);
}

// Rows placed before but outside [first, last] now lie outside the view:
// they are neither painted nor hit.
void CxListView::ClearPlacedOutside(int first, int last)
{
    const int end = std::min(m_placedLast, GetItemCount() - 1);
    for (int i = std::max(m_placedFirst, 0); i <= end; ++i) {
        if (i >= first && i <= last)
            continue;
        CxListItem* row = m_items[static_cast<size_t>(i)];
        row->ClearRect();
        row->SetLayoutDirty(false, true);
    }
}

// Works without measuring, so its cost follows the rows in view and not the length of the list.
// Hidden rows take up height here too, because positions are plain multiples of m_rowHeight, which
// must be above 0 for the division.
void CxListView::LayoutFixedRows()
{
    m_placing = true;
    const CxRect list = GetRect();
    const int count = GetItemCount();
    // The bars are settled first, since the width of the rows and the scroll position depend on
    // them.
    UpdateScrollBars(list.Width(), count * m_rowHeight);
    const int rowWidth = list.Width() - (IsBarShown(m_vbar.get()) ? BarWidth() : 0);
    const int p = IsBarShown(m_vbar.get()) ? m_vbar->GetShownPos() : 0;
    m_layoutPos = p;
    // With rows of 30, a view 100 high and position 50, the first row is 1 with top -20; rows 1 to
    // 5 are placed, the last at top 100, which ends the loop.
    SetFirstVisible(p / m_rowHeight);
    // From the first visible row to the first row at or below the bottom
    // of the view (painted too: it ends the paint).
    int top = m_firstVisible * m_rowHeight - p;
    int i = m_firstVisible;
    for (; i < count; ++i, top += m_rowHeight) {
        PlaceRow(m_items[static_cast<size_t>(i)], rowWidth, m_rowHeight, 0, top);
        if (top >= list.Height())
            break;
    }
    m_placedFirst = m_firstVisible;
    // When the rows run out before the view does, i equals count and the last placed row is count
    // - 1.
    m_placedLast = std::min(i, count - 1);
    m_placing = false;
}

// Measures if needed, finds the first row in view by binary search and places rows from there
// until one starts below the view.
void CxListView::LayoutVariableRows()
{
    m_placing = true;
    int width = 0, height = 0;
    std::vector<Measured> rows;
    MeasureContent(&width, &height, &rows);
    const CxRect list = GetRect();
    const int p = IsBarShown(m_vbar.get()) ? m_vbar->GetShownPos() : 0;
    const int left = IsBarShown(m_hbar.get()) ? -m_hbar->GetShownPos() : 0;
    m_layoutPos = p;
    const int count = GetItemCount();
    // The first row that ends below the top of the view (the bottoms grow
    // with the index: a row not measured ends where it starts).
    int first = 0;
    // Bottoms of 20, 50, 90 and 115 with p = 50: mid 2 ends at 90, so hi becomes 2; mid 1 ends at
    // 50, which is not below the top, so first becomes 2. If every row ends above the view, first
    // equals count and nothing is placed.
    for (int lo = 0, hi = count; lo < hi;) {
        const int mid = lo + (hi - lo) / 2;
        const size_t m = static_cast<size_t>(mid);
        if (m_rowTops[m] + std::max(m_rowHeights[m], 0) <= p)
            lo = first = mid + 1;
        else
            hi = mid;
    }
    int last = first - 1;
    bool foundFirst = false;
    for (int i = first; i < count; ++i) {
        const int h = m_rowHeights[static_cast<size_t>(i)];
        CxListItem* row = m_items[static_cast<size_t>(i)];
        if (h < 0 || !row->IsVisibleInTree())
            continue;
        const int top = m_rowTops[static_cast<size_t>(i)] - p;
        PlaceRow(row, width, h, left, top);
        last = i;
        const bool outside = top + h <= 0 || top >= list.Height();
        // The row that ends the loop below the view gets an empty rectangle, which Paint takes as
        // its sign to stop.
        if (outside) {
            row->ClearRect();
            row->SetLayoutDirty(false, true);
        } else {
            // Rectangles are worked out right away, so hit tests are correct even before the next
            // paint.
            row->UpdateRect(list);
        }
        if (!foundFirst && top + h > 0) {
            foundFirst = true;
            SetFirstVisible(i);
        }
        if (top >= list.Height())
            break;
    }
    // This reads the range of the previous layout, so it has to run before the new range is
    // stored.
    ClearPlacedOutside(first, last);
    m_placedFirst = first;
    m_placedLast = last;
    m_placing = false;
}

void CxListView::MeasureContent(int* width, int* height, std::vector<Measured>* rows)
{
    CxRect area = GetRect();
    if (IsBarShown(m_vbar.get()))
        area.right -= BarWidth();
    // Measurements are reused while no row changed, the count is the same and the width left for
    // rows is the same. A scroll keeps all three, which spares a long list from measuring on every
    // move.
    const bool fresh = !m_measureDirty && m_rowHeights.size() == m_items.size() && area.Width() == m_measureAreaWidth;
    if (!fresh) {
        MeasureItems(width, height, rows);
        // Every row gets a top, while skipped rows keep height -1. Heights 20, hidden, 30 give
        // tops 0, 20, 20 and heights 20, -1, 30, so the bottoms still grow with the index as the
        // binary search needs.
        m_rowTops.assign(m_items.size(), 0);
        m_rowHeights.assign(m_items.size(), -1);
        int top = 0;
        // The measured entries come in index order, so one cursor walking beside the rows is
        // enough to match them.
        size_t next = 0;
        for (size_t i = 0; i < m_items.size(); ++i) {
            m_rowTops[i] = top;
            if (next < rows->size() && (*rows)[next].index == static_cast<int>(i)) {
                m_rowHeights[i] = (*rows)[next].height;
                top += (*rows)[next].height;
                ++next;
            }
        }
        m_measuredWidth = *width;
        m_measuredHeight = *height;
        m_measureAreaWidth = area.Width();
        m_measureDirty = false;
        // Rows out of the view are no longer where an earlier layout put them.
        const CxRect list = GetRect();
        const int p = IsBarShown(m_vbar.get()) ? m_vbar->GetShownPos() : 0;
        const int w = std::max(*width, GetRect().Width() - (IsBarShown(m_vbar.get()) ? BarWidth() : 0));
        for (const Measured& m : *rows) {
            const int top = m_rowTops[static_cast<size_t>(m.index)] - p;
            if (top + m.height > 0 && top < list.Height())
                continue;
            m.item->SetFixedWidth(w);
            m.item->SetFixedHeight(m.height);
            m.item->ClearRect();
            m.item->SetLayoutDirty(false, true);
        }
        // An empty range, so that the next ClearPlacedOutside does not go by indices from before
        // the measurement.
        m_placedFirst = 0;
        m_placedLast = -1;
    }
    *width = m_measuredWidth;
    *height = m_measuredHeight;
    // A bar that appears or goes here changes the width left for rows; it then no longer equals
    // m_measureAreaWidth, and the next layout measures again.
    UpdateScrollBars(*width, *height);
    *width = std::max(*width, GetRect().Width() - (IsBarShown(m_vbar.get()) ? BarWidth() : 0));
}

void CxListView::MeasureItems(int* width, int* height, std::vector<Measured>* rows)
{
    CxRect area = GetRect();
    if (IsBarShown(m_vbar.get())) {
        area.right -= BarWidth();
        area.top -= m_vbar->GetShownPos();
    }
    if (IsBarShown(m_hbar.get()))
        area.bottom -= BarWidth();
    int w = 0, h = 0;
    for (int i = 0; i < GetItemCount(); ++i) {
        CxListItem* row = m_items[static_cast<size_t>(i)];
        // Hidden rows and rows with a position of their own take no part in the stacking and add
        // no height.
        if (!row->IsVisibleInTree() || row->IsPositioned())
            continue;
        CxRect at = area;
        at.top = area.top + h;
        CxRect out;
        row->MeasureRect(at, out, true);
        h += out.Height();
        if (row->GetStyle() & 1) {
            // Just the first width is kept: the layout later stretches the row to the list's
            // width, and a new measurement could return that instead of the row's own.
            auto [it, fresh] = m_naturalWidths.try_emplace(row, out.Width());
            (void)fresh;
            w = std::max(w, it->second);
        }
        rows->push_back(Measured { row, i, out.Height() });
    }
    *width = w;
    *height = h;
}

void CxListView::UpdateScrollBars(int W, int H)
{
    const bool hBit = (m_styleFlags & kListHorizontalBar) != 0, vBit = (m_styleFlags & kListVerticalBar) != 0;
    // A list with neither style flag leaves its bars untouched.
    if (!hBit && !vBit)
        return;
    const int w = GetRect().Width(), h = GetRect().Height(), b = BarWidth();
    const bool hWas = IsBarShown(m_hbar.get()), vWas = IsBarShown(m_vbar.get());
    bool hShow = hWas, vShow = vWas;
    // Each bar takes b from the other direction, so one can force the other. With a view of 200 by
    // 100, b = 10 and content of 195 by 150, the height needs the vertical bar; that leaves 190,
    // so the horizontal bar shows too. Where neither test decides, the bar stays as it was.
    if ((hBit && W > w) || (hBit && H > h && vBit && W > w - b))
        hShow = true;
    else if (!hBit || W <= w - b || (W <= w && H <= h))
        hShow = false;
    if ((vBit && H > h) || (vBit && W > w && hBit && H > h - b))
        vShow = true;
    else if (!vBit || H <= h - b || (H <= h && W <= w))
        vShow = false;
    ShowScrollBar(m_hbar.get(), hShow);
    ShowScrollBar(m_vbar.get(), vShow);
    // The bars are positioned anew just when one of them came or went; with both shown, each
    // leaves b free at the corner where they meet.
    if (hShow != hWas || vShow != vWas) {
        m_hbar->SetLayoutRect(CxRect(0, -b, vShow ? -b : 0, 0), false);
        m_hbar->SetAnchors(kAnchorStretchRight | kAnchorStretchBottom);
        m_vbar->SetLayoutRect(CxRect(-b, 0, 0, hShow ? -b : 0), false);
        m_vbar->SetAnchors(hShow ? kAnchorStretchRight : kAnchorStretchRight | kAnchorStretchBottom);
    }
    // The bars' own rectangles first, so each page is the bar's length.
    if (vShow) {
        m_vbar->SetLayoutDirty(true, true);
        m_vbar->UpdateRect(GetRect());
        // The horizontal bar covers b pixels of the view, so the range grows by b to let the last
        // row scroll clear of it.
        m_vbar->SetRange(0, H + (hShow ? b : 0));
    }
    if (hShow) {
        m_hbar->SetLayoutDirty(true, true);
        m_hbar->UpdateRect(GetRect());
        m_hbar->SetRange(0, W + (vShow ? b : 0));
    }
}

// Attaches a bar that has no window yet. Hiding leaves it attached, ready for the next time it is
// needed.
void CxListView::ShowScrollBar(CxScroll* bar, bool show)
{
    if (show) {
        if (!bar->IsAttached()) {
            bar->SetSink(this);
            bar->Attach(GetHostWindow(), GetWndContext());
        }
        bar->SetVisible(true);
    } else if (bar->IsAttached()) {
        bar->SetVisible(false);
    }
}

// Paint.

void CxListView::Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra)
{
    CheckOwnerThread();
    // A non-zero extra is the size pointer: measure only, even when hidden.
    const bool measureOnly = extra != 0;
    if (!graphics || (!IsVisibleInTree() && !measureOnly))
        return;
    CxGraphicsClip saved(graphics);
    CxRect rect = GetRect();
    CxRect clip = rect;
    if (!measureOnly) {
        rect = UpdateRect(parent);
        clip = rect;
        if (CxWndContext* context = GetWndContext())
            if (!UiLib::PaintClipRect(context, &rect, &clip, UiLib::PaintIsFlagSet(context)))
                return;
        clip = Intersect(clip, dirty);
        if (IsEmpty(clip))
            return;
        const gfx::Rect clipRect { clip.left, clip.top, clip.right, clip.bottom };
        saved.SetClip(clipRect, clipRect, 0, 0, false);
        // Runs after the layout has set the new range; if the position moved, the rows are placed
        // again before they are drawn.
        if (m_scrollToEnd && ApplyScrollToEnd())
            rect = UpdateRect(parent);
        DrawStateImage(graphics, 0);
        DrawBackground(graphics, 0, 0);
    }

    CxRect rowArea = rect;
    const int b = BarWidth();
    if (IsBarShown(m_vbar.get()))
        rowArea.right -= b;
    if (IsBarShown(m_hbar.get()))
        rowArea.bottom -= b;
    const CxRect rowClip = Intersect(rowArea, clip);
    // Starts at the top of the list, so pending rows in an empty list are drawn from there.
    int bottomMark = rect.top;
    if (!IsEmpty(rowClip)) {
        // This narrower clip lasts for the inner block, since the bars painted afterwards lie
        // outside the row area.
        CxGraphicsClip rows(graphics);
        const gfx::Rect rc { rowClip.left, rowClip.top, rowClip.right, rowClip.bottom };
        rows.SetClip(rc, rc, 0, 0, false);
        for (int i = m_firstVisible; i < GetItemCount(); ++i) {
            CxListItem* row = m_items[static_cast<size_t>(i)];
            if (!row->IsVisibleInTree())
                continue;
            if (m_notifyFirstShow && !UiLib::CtrlDataGetBool(row, kFirstShownKey, false)) {
                NotifyOwner(kNotifyFirstShown, row, 0);
                UiLib::CtrlDataSetBool(row, kFirstShownKey, true);
            }
            // The rectangle is read after painting, because a row placed by LayoutFixedRows gets
            // its new one no earlier than in its own Paint.
            row->Paint(graphics, rowArea, rowClip, extra);
            const CxRect& r = row->GetRect();
            // A row the layout cleared lies outside the view.
            if (IsEmpty(r) && i > m_firstVisible)
                break;
            if (r.bottom <= rowArea.top)
                continue;
            bottomMark = r.bottom;
            // The first row at or below the bottom edge ends the loop before it is recorded, so
            // m_lastVisible names a row that can be seen and hit.
            if (r.top >= rowArea.bottom)
                break;
            m_lastVisible = i;
        }
    }
    for (CxScroll* bar : { m_vbar.get(), m_hbar.get() })
        if (IsBarShown(bar))
            bar->Paint(graphics, rect, clip, extra);
    if (measureOnly)
        return;
    PaintPending(graphics, bottomMark);
    DrawBorder(graphics, rect);
    DrawOverlays(graphics, 0, FirstOverlay());
}

// Messages.

int CxListView::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    // The list takes these keys while a row is selected; otherwise they go on to the base class.
    if (msg == ui::WM_KEYDOWN && m_selected) {
        const int key = ui::LoWord(static_cast<uintptr_t>(wParam));
        if (key == kKeyReturn || key == kKeyUp || key == kKeyDown) {
            // Enter goes to the hot control, not to the selected row; after a move by arrow key
            // the two are the same.
            if (key == kKeyReturn)
                ForwardToHot(msg, wParam, lParam, result);
            else if (key == kKeyUp)
                SelectPrevious();
            else
                SelectNext();
            if (result)
                *result = 1;
            return 1;
        }
    }
    return CxAncestor::HandleMessage(msg, wParam, lParam, result);
}

void CxListView::OnStateChange(int state)
{
    for (CxListItem* row : m_items)
        row->OnStateChange(state);
    m_vbar->OnStateChange(state);
    m_hbar->OnStateChange(state);
}

int CxListView::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The glide stops first, so the row found under the pointer is still there when the press
    // reaches it.
    StopScrollAnimation();
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_LBUTTONDOWN, wParam, lParam, result);
    // m_hot is read again after the press was forwarded: a handler may have deleted the row, and
    // DeleteItem then cleared the pointer.
    if (m_hot)
        SelectItem(m_hot);
    else if (m_selected) {
        // A press on empty space clears the selection too.
        m_selected->SetSelected(false);
        m_selected = nullptr;
    }
    return 1;
}

int CxListView::OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_LBUTTONDBLCLK, wParam, lParam, result);
    return 1;
}

int CxListView::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_LBUTTONUP, wParam, lParam, result);
    return 1;
}

int CxListView::OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    StopScrollAnimation();
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_RBUTTONDOWN, wParam, lParam, result);
    return 1;
}

int CxListView::OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_RBUTTONUP, wParam, lParam, result);
    // The callback may get null or a scroll bar, as it receives whatever was under the pointer.
    if (m_rightClick)
        m_rightClick(m_hot);
    return 1;
}

int CxListView::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // Rows slide under a still pointer while a bar animates: no hover flicker.
    if (IsScrollAnimating())
        return 1;
    UpdateHotItem(lParam);
    ForwardToHot(ui::WM_MOUSEMOVE, wParam, lParam, result);
    CxPoint p = PointOf(lParam);
    // A move outside the list returns 0, although the hot control has been updated and has
    // received the message by then.
    return GetRect().ContainsPoint(p.x, p.y) ? 1 : 0;
}

int CxListView::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxAncestor::OnMouseLeave(wParam, lParam, result);
    // With m_keepHot set the row still hears of the leave but stays hot, so later messages keep
    // going to it.
    ForwardToHot(ui::WM_MOUSELEAVE, 0, 0, result);
    if (m_hot && !m_keepHot)
        SetHotItem(nullptr);
    return 1;
}

int CxListView::OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotItem(lParam);
    if (m_vbar->IsIdle() && m_hbar->IsIdle())
        ForwardToHot(ui::WM_MOUSEHOVER, wParam, lParam, result);
    return 1;
}

int CxListView::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxAncestor::OnDestroy(wParam, lParam, result);
    ui::LRESULT ignored = 0;
    // The hot control gets its leave message and loses focus while the rows still exist. Its
    // answer goes to a separate variable so that it cannot replace the list's own result.
    ForwardToHot(ui::WM_MOUSELEAVE, 0, 0, &ignored);
    if (m_hot)
        m_hot->KillFocus();
    if (m_ownsItems)
        DeleteAllItems();
    SetChildrenParent(nullptr);
    // Takes the window away from rows the list does not own and from the bars.
    Attach(0, nullptr);
    if (m_animId != 0)
        UiLib::KillGlobalTimer(m_animId, 0);
    // With the id cleared, a later AddItemAnimated picks a new one.
    m_animId = 0;
    ResetState();
    if (result)
        *result = 0;
    m_firstVisible = 0;
    m_lastVisible = 0;
    return 1;
}

int CxListView::OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The hot control may use the wheel itself, for instance to scroll its own content; just a
    // return of exactly 1 ends the matter here.
    if (m_hot && m_hot->HandleMessage(ui::WM_MOUSEWHEEL, wParam, lParam, result) == 1)
        return 1;
    // Returning 0 shows the caller that the list had nothing to scroll.
    if (!m_vbar->IsAttached() || !m_vbar->IsVisibleInTree())
        return 0;
    // The high word is signed: 0xFF88 is -120, a turn towards the user, which scrolls down. Each
    // message scrolls one line, whatever the size of the turn.
    const int delta = static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(wParam)));
    // The ends are judged on the target, so turns during a glide count too.
    const StScrollInfo info = m_vbar->GetScrollInfo();
    if (delta < 0) {
        // The end is reached a page before the maximum: with maximum 500 and page 200, at position
        // 300.
        if (HasNotifySink() && info.position >= info.maximum - info.page)
            NotifyOwner(kNotifyWheelAtEnd, nullptr, 0);
        m_vbar->ScrollLines(1);
    } else {
        if (HasNotifySink() && info.position <= info.minimum)
            NotifyOwner(kNotifyWheelAtTop, nullptr, 0);
        m_vbar->ScrollLines(-1);
    }
    return 1;
}

// Rows, bars and pending rows follow the list to its new window; a zero window with a null context
// releases them.
void CxListView::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxAncestor::Attach(hostWindow, context);
    for (CxListItem* row : m_items)
        row->Attach(hostWindow, context);
    m_vbar->Attach(hostWindow, context);
    m_hbar->Attach(hostWindow, context);
    for (StPendingItem& e : m_pending)
        e.item->Attach(hostWindow, context);
}

void CxListView::Detach()
{
    CxAncestor::Detach();
    m_vbar->Detach();
    m_hbar->Detach();
    for (CxListItem* row : m_items)
        row->Detach();
    for (StPendingItem& e : m_pending)
        e.item->Detach();
}

void CxListView::SetChildrenParent(CxAncestor* parent)
{
    for (CxListItem* row : m_items) {
        row->SetParent(parent);
        row->SetChildrenParent(parent);
    }
    m_vbar->SetParent(parent);
    m_hbar->SetParent(parent);
    for (StPendingItem& e : m_pending)
        e.item->SetParent(parent);
}

// Selects the focused row without scrolling to it. Unlike SelectItem, it ignores a control that is
// not a row and keeps the selection.
void CxListView::OnChildFocus(CxAncestor* child)
{
    if (child == m_selected)
        return;
    int index = IndexOf(child);
    if (index < 0)
        return;
    if (m_selected)
        m_selected->SetSelected(false);
    m_selected = m_items[static_cast<size_t>(index)];
    m_selected->SetSelected(true);
}

void CxListView::OnChildKillFocus(CxAncestor* child)
{
    // The pointer is cleared directly, so no leave message goes to the control and no hot-changed
    // message to the window.
    if (child == m_hot && !m_keepHot) {
        m_hot->SetFocusState(false);
        m_hot = nullptr;
    }
}

// An empty name matches nothing, so unnamed controls are not found by accident. The list itself
// comes first, then its rows with their children, then the pending rows.
CxAncestor* CxListView::FindByName(const std::wstring& name, int flags)
{
    if (name.empty())
        return nullptr;
    if (name == GetName())
        return this;
    for (CxListItem* row : m_items)
        if (CxAncestor* found = row->FindByName(name, flags))
            return found;
    for (StPendingItem& e : m_pending)
        if (CxAncestor* found = e.item->FindByName(name, flags))
            return found;
    return nullptr;
}

// Rows are asked before the list itself, so a row or its child wins over the list when both have
// the same id.
CxAncestor* CxListView::FindById(int id)
{
    for (CxListItem* row : m_items)
        if (CxAncestor* found = row->FindById(id))
            return found;
    return CxAncestor::FindById(id);
}

// Rows answer before the list, which is returned through the base class when no row claims the
// point. Hidden rows are passed over.
CxAncestor* CxListView::HitTest(const ui::POINT* point)
{
    if (!point || !GetRect().ContainsPoint(point->x, point->y))
        return nullptr;
    for (CxListItem* row : m_items)
        if (row->IsVisibleInTree())
            if (CxAncestor* hit = row->HitTest(point))
                return hit;
    return CxAncestor::HitTest(point, 0);
}

void CxListView::SetFocus()
{
    CxAncestor::SetFocus();
    UiLib::SetFocusControl(this);
    ui::HWND window = GetHostWindow();
    // A window that already has the keyboard focus is not given it again, which avoids needless
    // focus messages.
    if (window && ui::GetFocus() != window)
        ui::SetFocus(window);
}

void CxListView::ResetState()
{
    CxAncestor::ResetState();
    // A local copy is used because losing focus can lead back into OnChildKillFocus, which clears
    // m_hot between the two calls.
    if (CxAncestor* hot = m_hot) {
        hot->SetFocusState(false);
        hot->OnMouseLeave(0, 0, nullptr);
        m_hot = nullptr;
    }
}

void CxListView::OnNotify(int code, bool value)
{
    // Visibility is the one notice passed down to rows, bars and pending rows; other codes go to
    // the base class alone.
    if (code == kNotifyVisibility) {
        for (CxListItem* row : m_items)
            row->OnNotify(code, value);
        m_vbar->OnNotify(code, value);
        m_hbar->OnNotify(code, value);
        for (StPendingItem& e : m_pending)
            e.item->OnNotify(code, value);
    }
    CxAncestor::OnNotify(code, value);
}
