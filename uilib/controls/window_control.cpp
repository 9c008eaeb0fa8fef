/*
 * Keeps a real window placed over the rectangle of a control. SetRect stores the rectangle and
 * then moves the window itself or, in threaded mode, leaves the move for Run on the mover thread.
 * One event wakes that thread both for a move and for a stop, and IsStopRequested tells the two
 * apart. m_pendingLock guards the pending move and its fresh flag. Attach must supply a window
 * before there is anything to move.
 */
#include "uilib/controls/window_control.h"

#include "uilib/paint/wnd_context.h"

#include "platform/sys/wait.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

CxWindowControl::CxWindowControl() { m_pendingLock.Init(false); }

CxWindowControl::~CxWindowControl()
{
    // The thread has to be gone before the lock is destroyed, since Run takes it.
    if (IsThreadStarted()) {
        Stop(true);
        Join();
    }
    m_pendingLock.Destroy();
}

// Works from its arguments alone, so either thread can call it. A popup is placed in screen
// coordinates, a child window in its parent's: with the host's client origin at (100, 50), a popup
// with rectangle (10, 20, 110, 70) goes to (110, 70), sized 100 by 50.
void CxWindowControl::Apply(ui::HWND window, const Move& move)
{
    ui::POINT corners[2] = { { move.rect.left, move.rect.top }, { move.rect.right, move.rect.bottom } };
    if (move.popup)
        ui::MapWindowPoints(move.host, 0, corners, 2);
    ui::SetWindowPos(window, 0, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y,
                     ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
}

void CxWindowControl::Attach(ui::HWND window)
{
    CheckOwnerThread();
    m_window = window;
    if (!window)
        return;
    ui::RECT r {};
    ui::GetWindowRect(window, &r);
    ui::POINT corners[2] = { { r.left, r.top }, { r.right, r.bottom } };
    ui::MapWindowPoints(0, GetHostWindow(), corners, 2);
    // The base version is called because this class's SetRect would try to move the window to
    // where it already is.
    CxAncestor::SetRect(CxRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y), false);
    m_popup = (ui::GetWindowStyle(window) & ui::WS_POPUP) != 0;
    SetLayoutDirty(true, false);
    // A mover that ended for want of a window serves the new one.
    if (m_threaded && !IsThreadStarted())
        Restart();
}

void CxWindowControl::SetThreadedMove(bool threaded)
{
    CheckOwnerThread();
    m_threaded = threaded;
    if (threaded) {
        if (!IsThreadStarted())
            Restart();
    } else if (IsThreadStarted()) {
        // Joining makes sure that no move from the thread can land after a later direct one.
        Stop(true);
        Join();
    }
}

void CxWindowControl::SetRect(const CxRect& rect, bool scale)
{
    // Both values are read before the base call replaces the rectangle. A dirty layout forces the
    // move even when the rectangle is unchanged, as after Attach.
    const bool same = Scaled(rect, scale) == GetRect();
    const bool dirty = IsLayoutDirty();
    CxAncestor::SetRect(rect, scale);
    const ui::HWND window = m_window;
    if ((same && !dirty) || !window || !ui::IsWindow(window))
        return;
    const Move move { GetRect(), GetHostWindow(), m_popup };
    if (m_threaded) {
        // Stored and signalled under the lock the thread takes and resets
        // them under: no move can slip between its copy and its reset.
        CxAutoLock lock(&m_pendingLock);
        // A newer move overwrites one not yet taken: three quick calls may cause a single window
        // move, to the last rectangle.
        m_pending = move;
        m_pendingFresh = true;
        SetStopEvent(true);
        return;
    }
    Apply(window, move);
}

void CxWindowControl::Run()
{
    while (!IsStopRequested()) {
        WaitStop(sys::kInfinite);
        if (IsStopRequested())
            return;
        const ui::HWND window = m_window;
        if (!window || !ui::IsWindow(window))
            return;
        Move move;
        bool fresh = false;
        {
            CxAutoLock lock(&m_pendingLock);
            move = m_pending;
            fresh = m_pendingFresh;
            m_pendingFresh = false;
            SetStopEvent(false);
        }
        // The wake of the start carries no move.
        if (fresh)
            Apply(window, move);
    }
}

void CxWindowControl::ClearRect() { CxAncestor::SetRect(CxRect(), false); }

void CxWindowControl::SetVisible(bool visible)
{
    CxAncestor::SetVisible(visible);
    const ui::HWND window = m_window;
    if (!window || !ui::IsWindow(window))
        return;
    MarkParentDirty(true);
    // RDW_UPDATENOW paints the host before the call returns, so its repaint comes before the
    // window is shown or hidden.
    ui::RedrawWindow(GetHostWindow(), nullptr, nullptr, ui::RDW_UPDATENOW | ui::RDW_INVALIDATE);
    ui::ShowWindow(window, visible ? ui::SW_SHOWNOACTIVATE : ui::SW_HIDE);
}

void CxWindowControl::Invalidate()
{
    const ui::HWND window = m_window;
    const ui::HWND host = GetHostWindow();
    if (!host || !window || !ui::IsWindowVisible(window))
        return;
    CxWndContext* context = GetWndContext();
    // With layered painting the window is sent a posted message instead of an invalid area, and
    // the caller does not wait for it.
    if (context && context->IsLayeredPaint()) {
        ui::PostMessage(window, kMsgWinCtrlRepaint, 0, 0);
        return;
    }
    const CxRect r = GetRect();
    ui::POINT corners[2] = { { r.left, r.top }, { r.right, r.bottom } };
    // From host to window coordinates: a control at (10, 20, 110, 70) whose window's client area
    // starts at (10, 20) gives (0, 0, 100, 50).
    ui::MapWindowPoints(host, window, corners, 2);
    ui::RECT area { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    ui::InvalidateRect(window, &area, false);
}

void CxWindowControl::OnStateChange(int state)
{
    const ui::HWND window = m_window;
    if (!m_popup || !window || !ui::IsWindow(window))
        return;
    const bool shown = IsVisibleInTree();
    switch (state) {
    case 1:
        if (ui::IsIconic(window))
            ui::ShowWindow(window, ui::SW_RESTORE);
        if (CxAncestor* parent = GetParent()) {
            // Marked dirty first, or SetRect would skip the move when the rectangle has not
            // changed.
            SetLayoutDirty(true, false);
            UpdateRect(parent->GetRect());
        }
        break;
    case 2:
        if (shown)
            ui::ShowWindow(window, ui::SW_SHOWNORMAL);
        break;
    case 3:
        if (shown)
            ui::ShowWindow(window, ui::SW_HIDE);
        break;
    case 4:
        // SW_RESTORE also shows the window, so the second call is needed to hide it again when the
        // control is not visible.
        ui::ShowWindow(window, ui::SW_RESTORE);
        ui::ShowWindow(window, shown ? ui::SW_SHOWNOACTIVATE : ui::SW_HIDE);
        break;
    case 5:
        ui::ShowWindow(window, ui::SW_SHOWMINIMIZED);
        ui::ShowWindow(window, ui::SW_HIDE);
        break;
    default:
        break;
    }
}

void CxWindowControl::Paint(CxGraphics*, const CxRect& clip, const CxRect&, int extra)
{
    CheckOwnerThread();
    // Laying out moves the window: it follows its parent's layout.
    if (!extra)
        UpdateRect(clip);
}

int CxWindowControl::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The window is let go first, so ClearRect and the base handler run with no window attached.
    Attach(ui::HWND(0));
    CxAncestor::OnDestroy(wParam, lParam, result);
    ClearRect();
    return 0;
}
