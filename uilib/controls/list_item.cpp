/*
 * Implements a row that is both a button and a container of child controls. Mouse messages enter
 * at HandleMessage, UpdateHotChild picks the child under the pointer, and what the row does itself
 * depends on whether that child consumed the message; unclaimed clicks and activations are posted
 * to the host window. The order of the child list matters throughout: painting runs forwards and
 * hit tests run backwards, so the last child is on top. Dragging a child within the row goes
 * through a table of tokens, so the dropped record carries no address.
 */
#include "uilib/controls/list_item.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/wnd_context.h"

#include "platform/sys/global_memory.h"
#include "platform/sys/ole_transfer.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Height offered to a child that is asked for its natural height, large enough that the content is
// not cut off.
constexpr int kMeasureDepth = 100000;

CxPoint PointOf(ui::LPARAM lParam)
{
    // Each half is a signed 16-bit number: a low word of 0xFFFB has to become -5, not 65531, for
    // points left of or above the origin.
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

ui::LPARAM AsLParam(const CxAncestor* control) { return static_cast<ui::LPARAM>(reinterpret_cast<intptr_t>(control)); }

// Compares the exact type name, so a subclass that returns another name is not taken for its base.
bool IsType(const CxAncestor* control, const char* name)
{
    return control && std::strcmp(control->GetTypeName(), name) == 0;
}

// The live drags: tokens never reused, so a record outliving its drag finds
// nothing. Entries are compared as addresses only; nothing is reached
// through them before the dropped-on item finds the control among its own
// children.
struct DragTable {
    std::mutex mutex;
    uint32_t next { 1 };
    std::map<uint32_t, const void*> entries;
};
DragTable& Drags()
{
    // Never deleted, so the table can still be used while other static objects are being
    // destroyed.
    static DragTable* table = new DragTable;
    return *table;
}

const void* DragEntry(uint32_t token)
{
    DragTable& t = Drags();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(token);
    return it == t.entries.end() ? nullptr : it->second;
}

} // namespace

namespace UiLib {

// Registers a drag under two fresh tokens, 1 and 2 for the first drag, 3 and 4 for the next. Each
// call needs a matching EndListDrag, or its entries stay in the table.
StListDragRecord BeginListDrag(CxAncestor* control, CxListItem* from)
{
    DragTable& t = Drags();
    std::lock_guard lock(t.mutex);
    StListDragRecord record { t.next++, t.next++ };
    t.entries[record.control] = control;
    // Stored as the CxAncestor address because DealDropDrag compares with the same cast; another
    // base of the same object can have a different address.
    t.entries[record.item] = static_cast<CxAncestor*>(from);
    return record;
}

// Erasing a token that is already gone does nothing, so ending a drag twice is harmless. A drop
// that arrives later finds no entry and is refused.
void EndListDrag(const StListDragRecord& record)
{
    DragTable& t = Drags();
    std::lock_guard lock(t.mutex);
    t.entries.erase(record.control);
    t.entries.erase(record.item);
}

} // namespace UiLib

CxListItem::CxListItem() { SetHoverEffect(false); }

CxListItem::~CxListItem()
{
    // Inside the destructor these calls run the versions of this class or its bases, never an
    // override in a derived class.
    Detach();
    DeleteAllChildren(false);
}

// ---- dispatch ----

int CxListItem::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    switch (msg) {
    case ui::WM_DESTROY:
        return OnDestroy(wParam, lParam, result);
    case ui::WM_KEYDOWN:
        return ui::LoWord(static_cast<uintptr_t>(wParam)) == ui::VK_RETURN ? OnEnterKey(wParam, lParam, result) : 0;
    case ui::WM_MOUSEWHEEL:
        return OnMouseWheel(wParam, lParam, result);
    default:
        break;
    }
    // The messages above are served even while the row is detached; the mouse messages below need
    // an attached one. A result of 0 means not consumed, here and in the handlers.
    if (!IsAttached())
        return 0;
    switch (msg) {
    case ui::WM_MOUSEMOVE:
        return OnMouseMove(wParam, lParam, result);
    case ui::WM_LBUTTONDOWN:
        return OnLButtonDown(wParam, lParam, result);
    case ui::WM_LBUTTONUP:
        return OnLButtonUp(wParam, lParam, result);
    case ui::WM_LBUTTONDBLCLK:
        return OnLButtonDblClk(wParam, lParam, result);
    case ui::WM_RBUTTONDOWN:
        return OnRButtonDown(wParam, lParam, result);
    case ui::WM_RBUTTONUP:
        return OnRButtonUp(wParam, lParam, result);
    case ui::WM_MOUSEHOVER:
        return OnMouseHover(wParam, lParam, result);
    case ui::WM_MOUSELEAVE:
        return OnMouseLeave(wParam, lParam, result);
    default:
        return 0;
    }
}

// Puts the row's address in wParam. It is cast to CxAncestor first, so the receiver must cast it
// back to that same type. The message is queued, so the current handler can return before it is
// dealt with.
bool CxListItem::Post(ui::UINT msg, ui::LPARAM lParam)
{
    return ui::PostMessage(GetHostWindow(), msg,
                           static_cast<ui::WPARAM>(reinterpret_cast<uintptr_t>(static_cast<CxAncestor*>(this))), lParam);
}

// Finds the nearest ancestor of type "List", however many levels up. Without one the direct parent
// serves, which is null for a row that has no parent.
CxAncestor* CxListItem::ActivationTarget() const
{
    for (CxAncestor* a = GetParent(); a; a = a->GetParent())
        if (IsType(a, "List"))
            return a;
    return GetParent();
}

// ---- hot child ----

CxAncestor* CxListItem::ChildFromPoint(int x, int y) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        CxAncestor* c = *it;
        // "Static" children are passed over, so a press on a label counts for a child beneath it
        // or for the row.
        if (!IsType(c, "Static") && c->IsVisibleInTree() && c->IsEnabledInTree() && c->GetRect().ContainsPoint(x, y))
            return c;
    }
    return nullptr;
}

// Called before each routed button press and release as well as on moves, so a click finds the
// right child even if no move came first. The old child is told to leave before the new one gets
// its move; an unchanged child gets another move but no leave.
void CxListItem::UpdateHotChild(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxPoint p = PointOf(lParam);
    CxAncestor* found = ChildFromPoint(p.x, p.y);
    if (found != m_hotChild && m_hotChild)
        m_hotChild->OnMouseLeave(wParam, lParam, result);
    m_hotChild = found;
    if (found)
        found->OnMouseMove(wParam, lParam, result);
}

int CxListItem::RouteToHotChild(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    return m_hotChild ? m_hotChild->HandleMessage(msg, wParam, lParam, result) : 0;
}

// ---- mouse and keys ----

int CxListItem::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotChild(wParam, lParam, result);
    int r = RouteToHotChild(ui::WM_LBUTTONDOWN, wParam, lParam, result);
    if (r == 0)
        r = CxButton::OnLButtonDown(wParam, lParam, result);
    // Kept for a double click that may follow, which must not activate the row when the press was
    // taken by a child or by the button itself.
    m_pressNotConsumed = r == 0;
    return r;
}

int CxListItem::OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotChild(wParam, lParam, result);
    int r = RouteToHotChild(ui::WM_LBUTTONDBLCLK, wParam, lParam, result);
    if (r != 0)
        return r;
    // The flag is used up below, so one unclaimed press gives at most one activation.
    if (!IsEnabledInTree() || !GetParent() || !m_pressNotConsumed)
        return 0;
    m_pressNotConsumed = false;
    return Post(kMsgItemActivated, AsLParam(ActivationTarget())) ? 1 : 0;
}

int CxListItem::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotChild(wParam, lParam, result);
    int r = RouteToHotChild(ui::WM_LBUTTONUP, wParam, lParam, result);
    if (r == 0)
        r = CxButton::OnLButtonUp(wParam, lParam, result);
    // A click names the direct parent in lParam, whereas an activation names the result of
    // ActivationTarget.
    if (r == 0 && IsEnabledInTree())
        Post(kMsgItemClicked, AsLParam(GetParent()));
    return r;
}

int CxListItem::OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotChild(wParam, lParam, result);
    // The row and the child both see a right press and either can consume it; with a left press
    // the child comes first and can keep it from the row.
    int own = CxButton::OnRButtonDown(wParam, lParam, result);
    return own | RouteToHotChild(ui::WM_RBUTTONDOWN, wParam, lParam, result);
}

int CxListItem::OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    UpdateHotChild(wParam, lParam, result);
    // The base result is not used: only the child's answer decides whether a right click is
    // posted.
    CxButton::OnRButtonUp(wParam, lParam, result);
    int routed = RouteToHotChild(ui::WM_RBUTTONUP, wParam, lParam, result);
    if (routed == 0 && IsEnabledInTree())
        Post(kMsgItemRightClicked, AsLParam(GetParent()));
    return routed;
}

int CxListItem::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxRedrawGuard guard(GetWndContext());
    CxButton::OnMouseMove(wParam, lParam, result);
    UpdateHotChild(wParam, lParam, result);
    return 1;
}

int CxListItem::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    int own = CxButton::OnMouseLeave(wParam, lParam, result);
    // Routed while the hot child is still known; clearing the pointer first would leave that child
    // without its leave message.
    int routed = RouteToHotChild(ui::WM_MOUSELEAVE, wParam, lParam, result);
    m_hotChild = nullptr;
    return own | routed;
}

int CxListItem::OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // A child that consumes the hover keeps the row from posting its own.
    int routed = RouteToHotChild(ui::WM_MOUSEHOVER, wParam, lParam, result);
    if (routed != 0)
        return routed;
    if (!IsEnabledInTree())
        return 0;
    int own = CxButton::OnMouseHover(wParam, lParam, result);
    Post(kMsgItemHovered, 0);
    return own;
}

int CxListItem::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxButton::OnDestroy(wParam, lParam, result);
    DeleteAllChildren(false);
    return 1;
}

int CxListItem::OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The row tries first and the hot child gets only what is left over, the reverse of the order
    // for left clicks. The call goes straight to CxAncestor, past CxButton.
    int r = CxAncestor::OnMouseWheel(wParam, lParam, result);
    if (r == 0)
        r = RouteToHotChild(ui::WM_MOUSEWHEEL, wParam, lParam, result);
    return r;
}

int CxListItem::OnEnterKey(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The child under the pointer, if any, gets the key before it counts as activating the row.
    // Unlike a double click, this needs no earlier press.
    int routed = RouteToHotChild(ui::WM_KEYDOWN, wParam, lParam, result);
    if (routed != 0)
        return routed;
    if (!IsEnabledInTree() || !GetParent())
        return 0;
    return Post(kMsgItemActivated, AsLParam(ActivationTarget())) ? 1 : 0;
}

void CxListItem::OnStateChange(int value)
{
    for (CxAncestor* c : m_children)
        c->OnStateChange(value);
}

void CxListItem::OnNotify(int code, bool value)
{
    // Visibility is the one code passed down to the children; others stop at the row.
    if (code == kNotifyVisibility)
        for (CxAncestor* c : m_children)
            c->OnNotify(code, value);
    CxButton::OnNotify(code, value);
}

// ---- children ----

void CxListItem::AdoptChild(CxAncestor* child)
{
    // The parent is set first, so the child already knows it while being attached. An earlier
    // parent is not told, so the control must be removed there beforehand.
    child->SetParent(this);
    child->Attach(GetHostWindow(), GetWndContext());
}

// From here on the row is responsible for the child and will pass it to DelayDelete. There is no
// check for duplicates, so a control already in the list has to be taken out first, as
// DealDropDrag does.
void CxListItem::AddChild(CxAncestor* child, bool atEnd)
{
    CheckOwnerThread();
    if (!child)
        return;
    AdoptChild(child);
    if (atEnd)
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin(), child);
    SetLayoutDirty(true, false);
}

void CxListItem::InsertChild(CxAncestor* child, CxAncestor* reference, bool after)
{
    CheckOwnerThread();
    if (!child)
        return;
    AdoptChild(child);
    auto it = std::find(m_children.begin(), m_children.end(), reference);
    if (it != m_children.end())
        m_children.insert(after ? it + 1 : it, child);
    SetLayoutDirty(true, false);
}

// Hands the child back undeleted: when the result is true, it belongs to the caller. On false
// nothing has changed.
bool CxListItem::RemoveChild(CxAncestor* child)
{
    CheckOwnerThread();
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end())
        return false;
    if (m_hotChild == child)
        m_hotChild = nullptr;
    child->OnMouseLeave(0, 0, nullptr);
    child->Attach(0, nullptr);
    child->SetParent(nullptr);
    if (GetWndContext())
        UiLib::ForgetControl(GetWndContext(), child);
    // Searched for again because the calls on the child above may run code that alters the list,
    // which would make the first iterator invalid.
    m_children.erase(std::find(m_children.begin(), m_children.end(), child));
    SetLayoutDirty(true, false);
    return true;
}

bool CxListItem::DeleteChild(CxAncestor* child)
{
    CheckOwnerThread();
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (!child || it == m_children.end())
        return false;
    if (m_hotChild == child)
        m_hotChild = nullptr;
    // Taken out before Detach, so code that runs during it no longer finds the child in this row.
    m_children.erase(it);
    child->Detach();
    UiLib::DelayDelete(child);
    SetLayoutDirty(true, false);
    return true;
}

// The list is swapped into a local one first, so anything the children trigger while detaching
// sees an empty row and cannot disturb the loop. The flag has no effect, and unlike DeleteChild
// this does not mark the layout dirty.
void CxListItem::DeleteAllChildren(bool)
{
    std::vector<CxAncestor*> children;
    children.swap(m_children);
    m_hotChild = nullptr;
    for (CxAncestor* c : children) {
        c->Detach();
        UiLib::DelayDelete(c);
    }
}

// Only forgets the pointers: nothing is detached or deleted, and the controls keep this row as
// their parent. Something else must own them by then.
void CxListItem::ClearItems()
{
    m_children.clear();
    m_hotChild = nullptr;
}

CxAncestor* CxListItem::GetChild(int index) const
{
    return index < 0 || index >= GetChildCount() ? nullptr : m_children[static_cast<size_t>(index)];
}

int CxListItem::GetVisibleChildCount() const
{
    return static_cast<int>(std::count_if(m_children.begin(), m_children.end(), [](CxAncestor* c) { return c->IsVisibleInTree(); }));
}

// Covers the children present now; those added later get the same window and context from
// AdoptChild.
void CxListItem::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxButton::Attach(hostWindow, context);
    for (CxAncestor* c : m_children)
        c->Attach(hostWindow, context);
}

void CxListItem::Detach()
{
    CxButton::Detach();
    for (CxAncestor* c : m_children)
        c->Detach();
}

void CxListItem::SetChildrenParent(CxAncestor* parent)
{
    for (CxAncestor* c : m_children)
        c->SetParent(parent);
}

// Returns the deepest control hit, trying the topmost child first. With enabledOnly set, a
// disabled child is skipped together with everything inside it.
CxAncestor* CxListItem::HitTest(const ui::POINT* point, int enabledOnly)
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        CxAncestor* c = *it;
        if (!c->IsVisibleInTree() || (enabledOnly && !c->IsEnabledInTree()))
            continue;
        if (CxAncestor* hit = c->HitTest(point, enabledOnly))
            return hit;
    }
    return CxAncestor::HitTest(point, enabledOnly);
}

// Disabled children are always skipped here, but the row's final test passes 0, so a disabled row
// does not rule itself out.
CxAncestor* CxListItem::HitTest(const ui::POINT* point)
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        CxAncestor* c = *it;
        if (!c->IsVisibleInTree() || !c->IsEnabledInTree())
            continue;
        if (CxAncestor* hit = c->HitTest(point))
            return hit;
    }
    return CxAncestor::HitTest(point, 0);
}

CxAncestor* CxListItem::FindByName(const std::wstring& name, int flags)
{
    if (name == GetName())
        return this;
    for (CxAncestor* c : m_children)
        if (CxAncestor* found = c->FindByName(name, flags))
            return found;
    return nullptr;
}

CxAncestor* CxListItem::FindByName(const std::wstring& name)
{
    if (name == GetName())
        return this;
    for (CxAncestor* c : m_children) {
        if (c->GetName() == name)
            return c;
        if (CxAncestor* found = c->FindByName(name))
            return found;
    }
    return nullptr;
}

// Children are asked before the row itself, the opposite of FindByName, so a child wins when both
// have the same id.
CxAncestor* CxListItem::FindById(int id)
{
    for (CxAncestor* c : m_children)
        if (CxAncestor* found = c->FindById(id))
            return found;
    return CxAncestor::FindById(id);
}

// Moves a child to another place within the row it was dragged from. Take children A, B, C, D:
// dropping D on B gives A, D, B, C, and dropping A on C gives B, A, C, D. A drop on free space in
// the row, or one that hits nothing, puts the child at the end.
bool CxListItem::DealDropDrag(void* format, void* medium, void* x, void* y)
{
    CheckOwnerThread();
    if (uint32_t(reinterpret_cast<uintptr_t>(format)) != kListDragFormat || !medium)
        return false;
    const auto* m = static_cast<const sys::STGMEDIUM*>(medium);
    // The size test keeps the copy below from reading past the end of a smaller block.
    if (m->tymed != sys::TYMED_HGLOBAL || !m->hGlobal || sys::GlobalSize(m->hGlobal) < sizeof(StListDragRecord))
        return false;
    StListDragRecord record;
    const void* bytes = sys::GlobalLock(m->hGlobal);
    if (!bytes)
        return false;
    std::memcpy(&record, bytes, sizeof record);
    sys::GlobalUnlock(m->hGlobal);
    // Only the row where the drag began accepts it. A token of an ended drag yields null, which
    // never equals this row.
    if (DragEntry(record.item) != static_cast<const void*>(static_cast<CxAncestor*>(this)))
        return false;
    // Only one of this item's own children can have been dragged out of it.
    const void* entry = DragEntry(record.control);
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](CxAncestor* c) { return c == entry; });
    if (!entry || it == m_children.end())
        return false;
    // Read out now, since the erase further down makes the iterator invalid.
    CxAncestor* dragged = *it;
    const ui::POINT point { int32_t(reinterpret_cast<intptr_t>(x)), int32_t(reinterpret_cast<intptr_t>(y)) };
    CxAncestor* target = HitTest(&point, 0);
    // A hit inside a child places the dragged control before that child.
    while (target && target != this && target->GetParent() != this)
        target = target->GetParent();
    if (target == dragged)
        return false;
    // A move, never a second entry of the same child.
    m_children.erase(it);
    if (m_hotChild == dragged)
        m_hotChild = nullptr;
    if (target && target != this)
        InsertChild(dragged, target, false);
    else
        AddChild(dragged, true);
    SetLayoutDirty(true, false);
    return false;
}

// ---- layout and measuring ----

void CxListItem::PlaceChildVertically(const CxAncestor* child, const CxRect* available, int* top, int* bottom) const
{
    // A top of zero or more counts from the row's top, a negative one from its bottom. A positive
    // bottom is an edge counted from the row's top, not a height; a negative one counts from the
    // row's bottom, capped by the maximum height; zero asks the child for its height. In a row
    // from 100 to 160, top 10 and bottom 30 give 110 to 130, while top 4 and bottom -4 with a
    // maximum of 40 give 104 to 144.
    const CxRect& R = GetRect();
    const CxRect& L = child->GetLayoutRect();
    const CxPoint& X = child->GetMaxSize();
    *top = L.top >= 0 ? R.top + L.top : R.bottom + L.top;
    if (L.bottom > 0)
        *bottom = R.top + L.bottom;
    else if (L.bottom < 0)
        *bottom = std::min(R.bottom + L.bottom, *top + X.y);
    else
        *bottom = *top + child->GetLayoutHeight(available ? *available : R);
}

// Styles 2 and 4 take the largest of the text, the minimum height and the lowest child edge. Text
// of 18 with margins of 2 and 2 needs 22, but a child ending 30 below the row's top makes it 30.
// Other styles do not look at the content here.
int CxListItem::MeasureHeight(const CxRect* available)
{
    const int style = GetStyle();
    if (style == 1)
        return GetLayoutHeight(GetRect());
    if (style != 2 && style != 4)
        return GetRect().Height();
    CxRect area = available ? *available : GetRect();
    const CxRect& m = GetTextMargins();
    // The side margins narrow the area before measuring, because the width decides where text
    // wraps; the top and bottom margins are added to the result afterwards.
    area.left += m.left;
    area.right -= m.right;
    int height = 0;
    const std::wstring text = GetText();
    if (!text.empty()) {
        CxRect measured;
        UiLib::MeasureText(&measured, text, gfx::Rect { area.left, area.top, area.right, area.bottom }, *GetFont(), GetWndContext(),
                           GetTextFormat(), GetOptionFlag());
        height = measured.Height() + m.top + m.bottom;
    }
    height = std::max(height, UiLib::ScaleByDpi(m_minHeight));
    for (CxAncestor* c : m_children) {
        int top = 0, bottom = 0;
        PlaceChildVertically(c, available, &top, &bottom);
        height = std::max(height, bottom - GetRect().top);
    }
    return height;
}

// Works out the row's rectangle into out and stores it only when apply is set, so a parent can ask
// for a size without moving anything. Children are placed horizontally against the parent's
// rectangle and vertically against the row's own.
void CxListItem::MeasureRect(const CxRect& parent, CxRect& out, bool apply)
{
    const int style = GetStyle();
    const CxRect& R = GetRect();
    out = R;
    if (style & (2 | 4)) {
        // The width starts at the parent's, so content can widen the result but never make it
        // narrower than the parent. The height starts at zero and comes from the content alone.
        int W = parent.Width(), H = 0;
        for (CxAncestor* c : m_children) {
            const CxRect& L = c->GetLayoutRect();
            const CxRect& M = c->GetMargins();
            const CxPoint& X = c->GetMaxSize();
            CxRect placed;
            placed.top = L.top >= 0 ? R.top + L.top + M.top : R.bottom + L.top;
            placed.left = L.left >= 0 ? parent.left + L.left + M.left : parent.right + L.left;
            if (L.right == 0)
                placed.right = placed.left + c->GetLayoutWidth() + M.right;
            else if (L.right > 0)
                placed.right = parent.left + L.right + M.right;
            else
                placed.right = std::min(parent.right + L.right - M.right, placed.left + X.x);
            if (L.bottom == 0) {
                // With no bottom edge given, the child is measured in a very deep rectangle and
                // only the resulting height is used. Passing false leaves the child's own
                // rectangle untouched.
                CxRect deep = placed;
                deep.bottom = deep.top + kMeasureDepth;
                CxRect measured;
                c->MeasureRect(deep, measured, false);
                placed.bottom = placed.top + measured.Height();
            } else if (L.bottom > 0) {
                placed.bottom = R.top + L.bottom;
            } else {
                placed.bottom = std::min(R.bottom + L.bottom, placed.top + X.y);
            }
            W = std::max(W, placed.Width() + M.left + M.right);
            // Heights are counted from the row's top: with the row at 100, a child ending at 130
            // and a bottom margin of 5 need 35.
            H = std::max(H, placed.bottom + M.bottom - R.top);
        }
        const std::wstring text = GetText();
        if (!text.empty()) {
            const CxRect& m = GetTextMargins();
            CxRect measured;
            UiLib::MeasureText(&measured, text, gfx::Rect { parent.left + m.left, parent.top, parent.right - m.right, parent.bottom },
                               *GetFont(), GetWndContext(), GetTextFormat(), GetOptionFlag());
            H = std::max(H, measured.Height() + m.top + m.bottom);
            W = std::max(W, measured.Width() + m.left + m.right);
        }
        // Only one side follows the content: style 4 takes the width and keeps the current height,
        // the other takes the height and keeps the current width.
        if (style == 4)
            out.right = out.left + W;
        else
            out.bottom = out.top + H;
    } else {
        // The fixed size acts as a lower bound here: a row 80 wide with a fixed width of 50 stays
        // at 80.
        out.right = out.left + std::max(R.Width(), GetFixedSize().x);
        out.bottom = out.top + std::max(R.Height(), GetFixedSize().y);
    }
    // Applied last, so the minimum size holds for either branch above.
    if (out.Width() < GetMinSize().x)
        out.right = out.left + GetMinSize().x;
    if (out.Height() < GetMinSize().y)
        out.bottom = out.top + GetMinSize().y;
    if (apply)
        SetRect(out, false);
}

// When NeedsLayout answers no, the whole subtree is skipped, so a change must be flagged through
// SetLayoutDirty first. The row updates its own rectangle before its children, which receive the
// same parent rectangle; hidden ones are left out.
const CxRect& CxListItem::Layout(const CxRect& parent)
{
    if (NeedsLayout()) {
        UpdateRect(parent);
        for (CxAncestor* c : m_children)
            if (c->IsVisibleInTree())
                c->Layout(parent);
    }
    return GetRect();
}

void CxListItem::SetLayoutDirty(bool dirty, bool quiet)
{
    CxRedrawGuard guard(quiet ? nullptr : GetWndContext());
    CxButton::SetLayoutDirty(dirty, quiet);
    // Tests the flag as the base call left it, not the argument, so children are marked only when
    // the row really ended up dirty.
    if (IsLayoutDirty())
        for (CxAncestor* c : m_children)
            if (c->IsVisibleInTree())
                c->SetLayoutDirty(dirty, quiet);
}

void CxListItem::SetVisible(bool visible)
{
    // The hot child is told to leave while the row is still visible and then forgotten, so it does
    // not keep its hover state until the row is shown again.
    if (!visible && m_hotChild) {
        m_hotChild->OnMouseLeave(0, 0, nullptr);
        m_hotChild = nullptr;
    }
    CxButton::SetVisible(visible);
}

// ---- paint ----

void CxListItem::Paint(CxGraphics* graphics, const CxRect& parent, const CxRect& dirty, int extra)
{
    CheckOwnerThread();
    if (!graphics || !IsVisibleInTree())
        return;
    // Done before the paint rectangle is worked out, since a new fit can change the row's size.
    ReFitIfRendererChanged(graphics);
    CxRect paintRect;
    if (!PaintRectOf(parent, dirty, &paintRect))
        return;
    PaintBody(graphics, paintRect);
    DrawText(graphics, paintRect);
    const gfx::Rect clipRect { paintRect.left, paintRect.top, paintRect.right, paintRect.bottom };
    {
        CxGraphicsClip clip(graphics);
        clip.SetClip(clipRect, clipRect, 0, 0, false);
        for (CxAncestor* c : m_children)
            c->Paint(graphics, GetRect(), paintRect, extra);
    }
    // Border and overlays come after the children and so lie on top of them. The children's clip
    // has ended with its block, and a new one with the same bounds is set for this last step.
    CxGraphicsClip clip(graphics);
    clip.SetClip(clipRect, clipRect, 0, 0, false);
    DrawBorder(graphics, GetRect());
    DrawOverlays(graphics, GetState(), FirstOverlay());
}
