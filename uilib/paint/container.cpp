/*
 * Manages a window's list of controls, whose order decides both painting and searching: painting
 * runs from front to back, while id and point searches run from the back so that the topmost
 * control wins. Adding a control attaches it to the window and shares the host state with it. That
 * state also carries the hover control, which mouse moves set and wheel messages read. SetWnd has
 * to come first, since adding, detaching, attaching and layout do nothing without a window. Loops
 * that call into controls mostly walk a copy of the list, because handlers may change it.
 */
#include "uilib/paint/container.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/graphics.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace {

ui::POINT PointOf(ui::LPARAM lParam)
{
    // The halves are signed: 0xFFFF is -1, a point just left of or above the client area, as can
    // arrive while the mouse is captured.
    return ui::POINT { static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                       static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
}

// The filter of searches with visibleOnly: attached and enabled through its parents.
bool Considered(const CxAncestor* c, bool visibleOnly)
{
    return !visibleOnly || (c->IsAttached() && c->IsEnabledInTree());
}

} // namespace

CxContainer::~CxContainer() = default;

ui::HWND CxContainer::GetHwnd() const { return m_wnd ? m_wnd->GetHwnd() : 0; }

ui::RECT CxContainer::ClientRect() const
{
    // Stays all zero when there is no window.
    ui::RECT client {};
    if (ui::HWND hwnd = GetHwnd())
        ui::GetClientRect(hwnd, &client);
    return client;
}

std::list<CxCtrlEntry>::iterator CxContainer::Find(const CxAncestor* control)
{
    return std::find_if(m_controls.begin(), m_controls.end(), [control](const CxCtrlEntry& e) { return e.control == control; });
}

void CxContainer::NotifyState(int state)
{
    for (CxAncestor* c : Controls())
        c->OnStateChange(state);
}

void CxContainer::AddCtrl(CxAncestor* control, bool owned, int64_t position)
{
    if (!m_wnd || !control)
        return;
    m_layoutDirty = true;
    // Attached before the duplicate check: adding again attaches again.
    control->Attach(m_wnd->GetHwnd(), m_wnd->GetHostState());
    if (Find(control) != m_controls.end())
        return;
    CxCtrlEntry entry { control, owned };
    if (position == kCtrlAppend) {
        m_controls.push_back(entry);
    } else if (position == kCtrlBottom) {
        m_controls.push_front(entry);
    } else {
        // The address is only compared with the entries, never dereferenced, so one that is no
        // longer in the list simply finds nothing.
        auto before = Find(reinterpret_cast<const CxAncestor*>(static_cast<intptr_t>(position)));
        m_controls.insert(before, entry); // end() when unknown: appended
    }
}

void CxContainer::RemoveCtrl(CxAncestor* control, bool notify)
{
    m_layoutDirty = true;
    auto it = Find(control);
    ui::LRESULT handled = 1;
    // A control outside the list gets OnDestroy whatever notify says.
    if (it == m_controls.end()) {
        if (control)
            control->OnDestroy(0, 0, &handled);
        return;
    }
    // Copied because erasing destroys the entry. The control leaves the list before OnDestroy
    // runs, so its handler no longer finds it here, and deletion comes last.
    CxCtrlEntry entry = *it;
    m_controls.erase(it);
    if (notify)
        entry.control->OnDestroy(0, 0, &handled);
    if (entry.owned)
        delete entry.control;
}

void CxContainer::DetachCtrl(CxAncestor* control)
{
    if (!control || !m_wnd)
        return;
    m_layoutDirty = true;
    auto it = Find(control);
    // Only a listed control is forgotten in the host state; the detaching below is done for an
    // unlisted one too.
    if (it != m_controls.end()) {
        m_controls.erase(it);
        UiLib::ForgetControl(m_wnd->GetHostState(), control);
    }
    control->SetLayoutDirty(true, true);
    control->Attach(0, nullptr);
    control->SetParent(nullptr);
}

void CxContainer::RemoveAllCtrls()
{
    // Taken out first: a control's destroy handling may reach the container.
    std::list<CxCtrlEntry> entries;
    entries.swap(m_controls);
    for (const CxCtrlEntry& e : entries) {
        // Deferred deletion detaches and tells the control itself.
        if (e.owned) {
            UiLib::DelayDelete(e.control);
            continue;
        }
        ui::LRESULT handled = 0;
        // Detached first, so the control handles OnDestroy without its window; it is not deleted,
        // as the container does not own it.
        e.control->Detach();
        e.control->OnDestroy(0, 0, &handled);
    }
}

void CxContainer::AttachAll()
{
    if (!m_wnd)
        return;
    for (CxAncestor* c : Controls())
        c->Attach(m_wnd->GetHwnd(), m_wnd->GetHostState());
}

void CxContainer::RelayoutAll()
{
    if (!m_wnd)
        return;
    CxRect client;
    client.FromRect(ClientRect());
    // Each control gets the whole client rectangle and works out its own place in it.
    for (CxAncestor* c : Controls())
        c->UpdateRect(client);
}

CxAncestor* CxContainer::FindCtrlByName(const std::wstring& name, bool recursive) const
{
    // Runs from the bottom up and searches a control's children before its next sibling, so among
    // duplicate names the lowest branch wins. The id search below goes the other way.
    for (const CxCtrlEntry& e : m_controls) {
        if (e.control->GetName() == name)
            return e.control;
        if (recursive)
            if (CxAncestor* found = e.control->FindByName(name))
                return found;
    }
    return nullptr;
}

CxAncestor* CxContainer::FindCtrlById(int id, bool recursive, bool visibleOnly) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        CxAncestor* c = it->control;
        // A control that is filtered out hides its children from the search as well.
        if (!Considered(c, visibleOnly))
            continue;
        if (c->GetId() == id)
            return c;
        if (recursive)
            if (CxAncestor* found = c->FindById(id))
                return found;
    }
    return nullptr;
}

CxAncestor* CxContainer::FindCtrlAt(ui::POINT point, bool recursive, bool visibleOnly) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        CxAncestor* c = it->control;
        // Children are reached only through a parent that contains the point, so a child reaching
        // outside its parent is not found there.
        if (!c || !Considered(c, visibleOnly) || !c->GetRect().ContainsPoint(point.x, point.y))
            continue;
        if (!recursive)
            return c;
        // A container control may find nothing at the point; the one below is tried.
        if (CxAncestor* found = c->HitTest(&point, visibleOnly ? 1 : 0))
            return found;
    }
    return nullptr;
}

CxAncestor* CxContainer::FindFocusCtrlAt(const ui::POINT* point) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        // Only attachment is tested here; unlike FindCtrlAt, the rectangle check is left to the
        // control's HitTest.
        if (!it->control->IsAttached())
            continue;
        if (CxAncestor* found = it->control->HitTest(point, 0))
            return found;
    }
    return nullptr;
}

bool CxContainer::HasActiveCtrlAt(int x, int y) const
{
    for (const CxCtrlEntry& e : m_controls) {
        const CxAncestor* c = e.control;
        // Wrapped in a string_view to compare the characters and not the pointers.
        if (std::string_view(c->GetTypeName()) != "Static" && c->GetRect().ContainsPoint(x, y) && c->IsVisibleInTree())
            return true;
    }
    return false;
}

void CxContainer::PaintCtrls(CxGraphics* graphics)
{
    CxRect clip = graphics ? graphics->GetClipRect() : CxRect();
    for (CxAncestor* c : Controls())
        if (c->IsAttached())
            c->Paint(graphics, clip, clip, 0);
    // Cleared only after the loop, so every control painted in this pass can still see the flag.
    if (CxHostState* state = HostState())
        state->SetRelayoutAll(false);
}

void CxContainer::PaintOffscreen()
{
    if (!m_wnd)
        return;
    CxRect client;
    client.FromRect(ClientRect());
    CxHostState* state = HostState();
    // PaintCtrls clears the flag at its end, so the old value is saved here and put back below; a
    // relayout that was pending remains pending for the next paint on screen.
    bool dirty = state && state->IsRelayoutAll();
    if (state)
        state->SetRelayoutAll(true);
    // An empty client area, as in a minimized window, gets no bitmap and no painting.
    if (client.Width() > 0 && client.Height() > 0) {
        gfx::Bitmap bitmap(client.Width(), client.Height());
        CxGraphics graphics(&bitmap, client);
        PaintCtrls(&graphics);
    }
    if (state)
        state->SetRelayoutAll(dirty);
}

bool CxContainer::RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CxHostState* state = HostState();
    if (!state)
        return false;
    // Read before a move changes it; only the wheel and the remaining messages below use this
    // value.
    CxAncestor* hover = state->GetHoverControl();
    ui::LRESULT result = 0;
    // The range covers move, left down, up and double click, and right down and up. These go to
    // the control under the pointer, which becomes the hover control; over bare window the hover
    // control is set to null.
    if (msg >= ui::WM_MOUSEMOVE && msg <= ui::WM_RBUTTONUP) {
        CxAncestor* target = FindCtrlAt(PointOf(lParam), true, true);
        state->SetHoverControl(target);
        // The search has already demanded attached and enabled; visibility is checked separately,
        // so a hidden target takes the hover but not the message.
        if (target && target->IsVisibleInTree())
            return target->HandleMessage(msg, wParam, lParam, &result) == 0;
        return true;
    }
    // Wheel messages carry screen coordinates, so they follow the hover control instead of a hit
    // test on lParam.
    if (msg == ui::WM_MOUSEWHEEL) {
        if (hover && hover->IsEnabledInTree())
            return hover->HandleMessage(msg, wParam, lParam, &result) == 0;
        return true;
    }
    // What is left, such as middle button messages, also goes to the hover control, but here it
    // must be visible, where the wheel asks for enabled.
    if (hover && hover->IsVisibleInTree())
        return hover->HandleMessage(msg, wParam, lParam, &result) == 0;
    return true;
}

std::vector<CxAncestor*> CxContainer::Controls() const
{
    // A copy of the pointers, so a caller's loop keeps its iterators when the list changes.
    std::vector<CxAncestor*> out;
    out.reserve(m_controls.size());
    for (const CxCtrlEntry& e : m_controls)
        out.push_back(e.control);
    return out;
}

bool CxContainer::IsOwned(const CxAncestor* control) const
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [control](const CxCtrlEntry& e) { return e.control == control; });
    // A control that is not in the list counts as not owned.
    return it != m_controls.end() && it->owned;
}
