/*
 * Keeps the state the controls of a window share and passes their repaint requests on to that
 * window. Requests are dropped while redraw is off, gathered into one region while deferring, and
 * otherwise forwarded at once; the two scope classes at work here switch these states and put them
 * back. Hover belongs to each context, while capture and focus are single process-wide pointers
 * used by both the context and the free functions. These pointers own nothing, so a control must
 * be forgotten before it is destroyed.
 */
#include "uilib/paint/wnd_context.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <vector>

namespace {

// Process-wide, touched only on the UI thread.
CxAncestor* g_capture = nullptr;
// The window that held the mouse capture before SetCaptureControl; ReleaseCaptureControl gives it
// back once.
ui::HWND g_savedCaptureWindow = 0;
CxAncestor* g_focus = nullptr;
uint8_t g_mouseExtraInfo = 0;

} // namespace

// Returns null without a maker. If the maker returns null, the next call tries again.
CxToolTip* CxWndContext::GetToolTip()
{
    CheckOwnerThread();
    if (!m_toolTip && m_toolTipMaker)
        m_toolTip = m_toolTipMaker();
    return m_toolTip.get();
}

// Reports whether a size or move was under way, so a second call in a row returns false.
bool CxWndContext::EndSizeMove()
{
    CheckOwnerThread();
    bool was = m_inSizeMove;
    m_inSizeMove = false;
    return was;
}

void CxWndContext::AddPending(const CxRect& rect)
{
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    if (!m_pending)
        m_pending = std::make_unique<CxInvalidRegion>();
    m_pending->Add(rect);
}

// The redraw switch is tested before deferral: a request made while redraw is off is lost, even
// inside a batch, and is not replayed later.
void CxWndContext::InvalidateRect(const CxRect* rect)
{
    CheckOwnerThread();
    if (!m_redrawEnabled || !rect || rect->IsEmpty())
        return;
    if (m_deferInvalidate) {
        AddPending(*rect);
        return;
    }
    if (m_wnd)
        m_wnd->InvalidateRect(rect);
}

void CxWndContext::InvalidateRgn(const CxInvalidRegion* region)
{
    CheckOwnerThread();
    if (!m_redrawEnabled || !region)
        return;
    if (m_deferInvalidate) {
        if (!m_pending)
            m_pending = std::make_unique<CxInvalidRegion>();
        m_pending->Add(*region);
        return;
    }
    if (m_wnd)
        m_wnd->InvalidateRgn(region);
}

void CxWndContext::Redraw()
{
    CheckOwnerThread();
    if (m_redrawEnabled && m_wnd)
        m_wnd->Redraw();
}

// Adds rect only when turning deferral on, and hands over the gathered region when it is off. The
// return value lets nested guards work: the outer one gets true, an inner one false, and only the
// holder of true ends the batch. Without a window the region stays pending.
bool CxWndContext::SetDeferInvalidate(bool defer, const CxRect* rect)
{
    CheckOwnerThread();
    bool wasOff = !m_deferInvalidate;
    m_deferInvalidate = defer;
    if (defer && rect && !rect->IsEmpty())
        AddPending(*rect);
    if (!m_deferInvalidate && m_wnd && m_pending) {
        // Taken out of the member before the call, so a batch started from within it collects into
        // a new region.
        std::unique_ptr<CxInvalidRegion> region = std::move(m_pending);
        if (!region->IsEmpty())
            m_wnd->InvalidateRgn(region.get());
    }
    return wasOff;
}

CxRect CxWndContext::IntersectPaintRect(const CxRect& rect) const
{
    CxRect out(std::max(rect.left, m_paintRect.left), std::max(rect.top, m_paintRect.top),
               std::min(rect.right, m_paintRect.right), std::min(rect.bottom, m_paintRect.bottom));
    // Rectangles that only touch count as empty: 0 to 50 against 50 to 100 gives a default
    // rectangle.
    if (out.left >= out.right || out.top >= out.bottom)
        return CxRect();
    return out;
}

CxD3DContext* CxWndContext::GetD3DContext() const { return m_wnd ? m_wnd->GetD3DContext() : nullptr; }
CxD2DTarget* CxWndContext::GetD2DContext() const { return m_wnd ? m_wnd->GetD2DContext() : nullptr; }

void CxWndContext::SetHoverControl(CxAncestor* control)
{
    CheckOwnerThread();
    if (control == m_hover)
        return;
    CxAncestor* previous = m_hover;
    // Set before the leave notice, so a handler that asks for the hover control already sees the
    // new one.
    m_hover = control;
    // Moving into a child leaves its parent hot; moving back sends the child a leave.
    if (previous && !UiLib::IsSelfOrAncestor(previous, control))
        previous->OnMouseLeave(0, 0, nullptr);
}

// In client coordinates when there is a window handle, else in screen coordinates.
CxPoint CxWndContext::GetCursorPoint() const
{
    ui::POINT p;
    ui::GetCursorPos(&p);
    if (m_wnd && m_wnd->GetHwnd())
        ui::ScreenToClient(m_wnd->GetHwnd(), &p);
    return CxPoint(p.x, p.y);
}

// Only records the control and does not call its SetFocus, unlike the UiLib function of the same
// name; null is accepted and clears the record.
void CxWndContext::SetFocusControl(CxAncestor* control)
{
    CheckOwnerThread();
    if (control == g_focus)
        return;
    if (g_focus) {
        g_focus->KillFocus();
        // KillFocus may have cleared g_focus through ClearFocusIf, so it is read again. An old
        // control that still has the focus blocks the change.
        if (g_focus && g_focus->HasFocus())
            return;
    }
    g_focus = control;
}

void CxWndContext::KillFocusControl()
{
    CheckOwnerThread();
    if (g_focus)
        g_focus->KillFocus();
}

// Clears only the caller's own entry, so a control losing the focus late cannot wipe out its
// successor.
void CxWndContext::ClearFocusIf(CxAncestor* control)
{
    CheckOwnerThread();
    if (g_focus == control)
        g_focus = nullptr;
}

// Drops the hover control without a leave notice, unlike ForgetControl. Parent links must still be
// intact, since the subtree is found by walking up from each stored control.
void CxWndContext::ForgetSubtree(CxAncestor* control)
{
    CheckOwnerThread();
    if (g_capture && UiLib::IsSelfOrAncestor(control, g_capture))
        g_capture = nullptr;
    if (m_hover && UiLib::IsSelfOrAncestor(control, m_hover))
        m_hover = nullptr;
    if (g_focus && UiLib::IsSelfOrAncestor(control, g_focus)) {
        CxAncestor* focus = g_focus;
        focus->KillFocus();
        g_focus = nullptr;
    }
}

void CxWndContext::AddMsgFilter(CxAncestor* control, CxIMessageFilter* filter)
{
    CheckOwnerThread();
    if (!control)
        return;
    // The first filter stays: adding another for the same control does nothing until
    // RemoveMsgFilter is called.
    m_msgFilters.emplace(control, filter);
}

// Filters run in the map's key order, not the order of adding. Result and handled come from the
// last filter that ran, and handled is left untouched when none did; only the value 1 stops the
// round.
ui::LRESULT CxWndContext::DispatchMsgFilters(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    CheckOwnerThread();
    ui::LRESULT result = 0;
    // A snapshot: a filter may remove itself or others while it runs.
    std::vector<std::pair<CxAncestor*, CxIMessageFilter*>> filters(m_msgFilters.begin(), m_msgFilters.end());
    for (auto& [control, filter] : filters) {
        // Skips an entry whose control was removed by an earlier filter in this round, as the
        // snapshot still holds its pointer.
        if (!filter || !m_msgFilters.contains(control))
            continue;
        if (msg == ui::WM_MOUSEMOVE && control != g_capture)
            continue;
        int local = 0;
        result = filter->OnWndMessage(msg, wParam, lParam, &local);
        if (handled)
            *handled = local;
        if (local == 1)
            break;
    }
    return result;
}

CxRedrawLock::CxRedrawLock(CxWndContext* context)
    : m_context(context)
{
    if (m_context) {
        // Saving the old value makes locks nest: an inner one saves false and puts false back, so
        // redraw stays off until the outer one ends.
        m_saved = m_context->IsRedrawEnabled();
        m_context->SetRedraw(false);
    }
}

CxRedrawLock::~CxRedrawLock()
{
    if (m_context)
        m_context->SetRedraw(m_saved);
}

CxRedrawGuard::CxRedrawGuard(CxWndContext* context)
    : m_context(context)
{
    if (m_context)
        m_started = m_context->SetDeferInvalidate(true, &m_rect);
}

CxRedrawGuard::~CxRedrawGuard()
{
    if (m_context && m_started)
        m_context->SetDeferInvalidate(false, &m_rect);
}

namespace UiLib {

void HostSetFlag(CxWndContext* context, bool relayoutAll)
{
    if (context)
        context->SetRelayoutAll(relayoutAll);
}

// With noClip the rectangle is passed through and the result is true even if it is empty. The
// result is computed before out is written, so in and out may be the same object.
bool PaintClipRect(const CxWndContext* context, const CxRect* in, CxRect* out, bool noClip)
{
    if (!in || !out)
        return false;
    if (noClip) {
        *out = *in;
        return true;
    }
    const CxRect paint = context ? context->GetPaintRect() : CxRect();
    CxRect r(std::max(in->left, paint.left), std::max(in->top, paint.top), std::min(in->right, paint.right),
             std::min(in->bottom, paint.bottom));
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = CxRect();
        return false;
    }
    *out = r;
    return true;
}

bool PaintIsFlagSet(const CxWndContext* context) { return context && context->IsLayeredPaint(); }

void SetCaptureControl(CxAncestor* control)
{
    if (!control)
        return;
    g_capture = control;
    // Must be read before SetCapture, which would make it the control's own host window.
    g_savedCaptureWindow = ui::GetCapture();
    ui::SetCapture(control->GetHostWindow());
}

void ReleaseCaptureControl(CxAncestor* control)
{
    if (!control || control != g_capture)
        return;
    // Cleared before the system call, so messages sent during the release find no capture control.
    g_capture = nullptr;
    ui::ReleaseCapture();
    if (g_savedCaptureWindow) {
        ui::SetCapture(g_savedCaptureWindow);
        g_savedCaptureWindow = 0;
    }
}

bool IsCaptureControl(const CxAncestor* control) { return control && control == g_capture; }
bool HasCaptureControl() { return g_capture != nullptr; }
CxAncestor* GetCaptureControl() { return g_capture; }

// Returns whether a capture control existed, not whether it handled the message; that answer goes
// to handled, and the message result is dropped.
bool SendToCaptureControl(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    if (!g_capture)
        return false;
    ui::LRESULT result = 0;
    int r = g_capture->HandleMessage(msg, wParam, lParam, &result);
    if (handled)
        *handled = r;
    return true;
}

CxAncestor* GetFocusControl() { return g_focus; }

void SetFocusControl(CxAncestor* control)
{
    if (!control || control == g_focus || !control->IsFocusable())
        return;
    if (g_focus) {
        g_focus->KillFocus();
        if (g_focus && g_focus->HasFocus())
            return;
    }
    // Recorded first, so the control already finds itself as the focus control while its SetFocus
    // runs.
    g_focus = control;
    control->SetFocus();
}

void OnWindowFocusLost(ui::HWND window)
{
    if (!g_focus || g_focus->GetHostWindow() != window)
        return;
    CxAncestor* focus = g_focus;
    focus->KillFocus();
    // The entry is dropped only if KillFocus neither moved the focus elsewhere nor left it with
    // the control.
    if (g_focus == focus && !focus->HasFocus())
        g_focus = nullptr;
}

// Call while the control and its parent links still exist. Hover and focus are cleared before
// their handlers run, so a handler cannot find the departing control through them.
void ForgetControl(CxWndContext* context, CxAncestor* control)
{
    if (!control)
        return;
    if (g_capture && IsSelfOrAncestor(control, g_capture))
        g_capture = nullptr;
    if (context) {
        CxAncestor* hover = context->GetHoverControl();
        if (hover && IsSelfOrAncestor(control, hover)) {
            context->ClearHoverControl();
            hover->OnMouseLeave(0, 0, nullptr);
        }
    }
    if (g_focus && IsSelfOrAncestor(control, g_focus)) {
        CxAncestor* focus = g_focus;
        g_focus = nullptr;
        focus->KillFocus();
    }
}

// Compares addresses only and never reads through candidate. The pointer must have been converted
// from a CxAncestor pointer, as another base's address might not match.
bool IsSelfOrAncestor(const void* candidate, const CxAncestor* control)
{
    if (!candidate || !control)
        return false;
    for (const CxAncestor* c = control; c; c = c->GetParent()) {
        if (static_cast<const void*>(c) == candidate)
            return true;
    }
    return false;
}

bool IsLayeredAlphaWindow(ui::HWND window)
{
    if (!window)
        return false;
    return (ui::GetWindowExStyle(window) & ui::WS_EX_LAYERED) != 0;
}

void SetMouseExtraInfo(uint8_t info) { g_mouseExtraInfo = info; }
uint8_t GetMouseExtraInfo() { return g_mouseExtraInfo; }

} // namespace UiLib
