/*
 * Runs a dialog window made from a fixed in-memory template, modal or modeless, and feeds its
 * messages to the windowless controls it hosts. The first message of a new window ties it to its
 * object; after WM_INITDIALOG a message passes Subclassed, where focus handling and the message
 * filters may consume it, and otherwise goes on to ProcessWindowMessage. Painting takes one of two
 * paths: ordinary invalidation, or a layered frame composed in m_buffers and shown by
 * UpdateLayeredWindow. m_hwnd is set from that first message until WM_NCDESTROY, and much of the
 * code tests it before touching the window.
 */
#include "uilib/windows/core_dlg.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/layered_style.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/window_background.h"
#include "uilib/windows/tool_tip_card.h"

#include "platform/gfx/screen_dc.h"
#include "platform/sys/clock.h"
#include "platform/sys/resources.h"
#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr ui::UINT kReflectFirst = 0x2000;
constexpr ui::UINT kReflectLast = 0x23FF;
constexpr uint32_t kDialogHoverMs = 240;
// The window property that holds the object pointer. It is set at the first message and removed at
// WM_NCDESTROY.
constexpr const wchar_t* kBoundDialogProp = L"CxCoreDlg";

// The dialog whose modal run or modeless create is starting on this thread:
// the first message of the new window binds it (as ATL's creation data does).
thread_local CxCoreDlg* t_creating = nullptr;

CxRect FromRect(const ui::RECT& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

// The halves are read as signed 16-bit numbers, because a point left of or above the origin is
// negative: 0xFFFB must give -5, not 65531.
ui::POINT PointOf(ui::LPARAM lParam)
{
    return ui::POINT { static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                       static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
}

CxCoreDlg* BoundDialog(ui::HWND hwnd) { return reinterpret_cast<CxCoreDlg*>(ui::GetProp(hwnd, kBoundDialogProp)); }

} // namespace

// Built once, on first use, and shared by all dialogs. The style lacks WS_VISIBLE, so a modeless
// dialog stays hidden until it is shown. The size here only lasts until OnInitDialog settles the
// real one.
const ui::DialogTemplate& CxCoreDlg::Template()
{
    static const ui::DialogTemplate tpl = [] {
        ui::DialogTemplate t;
        t.style = ui::WS_POPUP | ui::WS_SYSMENU | ui::DS_SETFONT | ui::DS_FIXEDSYS;
        t.x = 0;
        t.y = 0;
        t.cx = 481;
        t.cy = 200;
        t.fontFace = L"微软雅黑";
        t.pointSize = 9;
        t.weight = 400;
        t.charSet = 134;
        return t;
    }();
    return tpl;
}

CxCoreDlg::CxCoreDlg()
{
    m_hostState.SetWnd(this);
    m_hostState.SetToolTipMaker(&UiLib::MakeToolTipCard);
    SetWnd(this);
}

CxCoreDlg::~CxCoreDlg()
{
    // The window goes first, so that the teardown messages of a modeless dialog still find the
    // members they use. Virtual calls made from here reach this class's versions, no longer those
    // of a derived class.
    Destroy();
    RemoveAllCtrls();
    m_bkImage.Release();
    m_buffers.Release();
    // OnFinalMessage has already cleared m_ownerRef if the window ran to its end. This covers a
    // dialog that never had a window, and leaves the owner's pointer alone when it names another
    // dialog by now.
    if (m_ownerRef && *m_ownerRef == this)
        *m_ownerRef = nullptr;
}

// Gives 0 when a window already exists. The parent is kept because CenterOverParent needs it
// during WM_INITDIALOG, which arrives before CreateDialogParam returns.
ui::HWND CxCoreDlg::Create(ui::HWND parent)
{
    if (m_hwnd)
        return 0;
    m_parent = parent;
    t_creating = this;
    ui::HWND hwnd = ui::CreateDialogParam(Template(), parent, &CxCoreDlg::StartDialogProc, 0);
    // StartDialogProc normally has taken the pointer by now. The reset matters when creation
    // failed before any message, since the next window on this thread would otherwise bind to this
    // object.
    t_creating = nullptr;
    return hwnd;
}

// A modal dialog has to end through EndDialog, which makes DialogBoxParam return m_result; the
// window itself goes when the modal loop unwinds, not before this call returns.
void CxCoreDlg::Destroy()
{
    if (!m_hwnd || !ui::IsWindow(m_hwnd))
        return;
    if (ui::IsModalDialog(m_hwnd))
        ui::EndDialog(m_hwnd, m_result);
    else
        ui::DestroyWindow(m_hwnd);
}

// Blocks until the dialog ends and returns the value given to EndDialog, or -1 when the object
// already has a window.
intptr_t CxCoreDlg::DoModal(ui::HWND parent)
{
    if (m_hwnd)
        return -1;
    t_creating = this;
    intptr_t result = ui::DialogBoxParam(Template(), parent, &CxCoreDlg::StartDialogProc, 0);
    t_creating = nullptr;
    return result;
}

// Turning layering on also switches the drawn border off; turning it off again does not bring the
// border back.
void CxCoreDlg::SetLayered(bool layered)
{
    m_hostState.SetLayeredPaint(layered);
    ApplyLayeredStyle();
    if (layered)
        SetDrawBorder(false);
}

// Keeps the address of the owner's pointer, not its value. That variable must stay alive until the
// window's final message or the destructor, as both may write null through it.
void CxCoreDlg::SetSelfDelete(CxCoreDlg** owner, bool selfDelete)
{
    m_ownerRef = owner;
    SetSelfDeleteFlag(selfDelete);
}

void CxCoreDlg::SetBkImageRes(int id, const std::wstring& type) { m_bkImage.LoadResource(sys::ModuleHandle {}, type, id); }

int CxCoreDlg::RedrawLayered()
{
    if (!IsLayered())
        return 0;
    // OnLayeredFrame paints only while the pending flag is set, so the request comes first. The
    // direct call uses the flag up, and the message just posted then finds it clear and does
    // nothing.
    RequestLayeredPaint();
    OnLayeredFrame();
    return 1;
}

// PaintLayerBackground keeps its cached picture as long as a frame exists, so a changed background
// shows only after the buffers are dropped.
void CxCoreDlg::ReleaseBuffers()
{
    m_buffers.Release();
    Redraw();
}

// The result is stored before the close is posted, because WM_CLOSE hands m_result to EndDialog.
// Posting lets the calling handler finish before the window goes.
void CxCoreDlg::CloseWithOk()
{
    m_result = static_cast<int>(ui::IDOK);
    ui::PostMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
}

void CxCoreDlg::CloseWithCancel()
{
    m_result = static_cast<int>(ui::IDCANCEL);
    ui::PostMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
}

// Returns the state asked for; the window changes only when the posted command is processed.
bool CxCoreDlg::ToggleMaximize()
{
    bool maximize = !ui::IsZoomed(m_hwnd);
    ui::PostMessage(m_hwnd, ui::WM_SYSCOMMAND, maximize ? ui::SC_MAXIMIZE : ui::SC_RESTORE, 0);
    return maximize;
}

void CxCoreDlg::RequestLayeredPaint()
{
    // Before the window exists there is nothing to post to, and a pending
    // flag left set would hold back every later frame.
    if (!m_hwnd)
        return;
    // The flag merges requests: three invalidations before the next frame post one message.
    // OnLayeredFrame clears the flag when it starts.
    if (!ExchangePending(true))
        ui::PostMessage(m_hwnd, kMsgLayeredRepaint, 0, 0);
}

void CxCoreDlg::InvalidateRgn(const CxInvalidRegion* region)
{
    // A layered frame is always composed whole, so the region plays no part here.
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    if (!region || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    std::vector<ui::RECT> rects;
    for (const CxRect& r : region->Rects())
        rects.push_back(ui::RECT { r.left, r.top, r.right, r.bottom });
    ui::InvalidateRects(m_hwnd, rects, false);
}

void CxCoreDlg::InvalidateRect(const CxRect* rect)
{
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    if (!rect || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    ui::RECT r { rect->left, rect->top, rect->right, rect->bottom };
    ui::InvalidateRect(m_hwnd, &r, true);
}

void CxCoreDlg::Redraw()
{
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    if (m_hwnd && ui::IsWindowVisible(m_hwnd))
        ui::InvalidateRect(m_hwnd, nullptr, true);
}

// Sent rather than posted, so WM_CLOSE has been processed on return. Unlike CloseWithOk and
// CloseWithCancel it leaves m_result as it was.
ui::LRESULT CxCoreDlg::CloseWindow()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        return ui::SendMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
    return 0;
}

// The dialog procedure: binds the object on the window's first message, then
// hands every message to the map. A handled message's result goes back as the
// dialog's answer.
intptr_t CxCoreDlg::StartDialogProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CxCoreDlg* self = BoundDialog(hwnd);
    if (!self) {
        // The exchange takes the pointer just once, so a window created while this one handles its
        // first message cannot bind to the same dialog.
        self = std::exchange(t_creating, nullptr);
        if (!self)
            return 0;
        self->m_hwnd = hwnd;
        ui::SetProp(hwnd, kBoundDialogProp, reinterpret_cast<intptr_t>(self));
    }
    ui::LRESULT result = 0;
    bool handled = self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0);
    // The map has seen the message, so the binding can go. OnFinalMessage comes last because it
    // may hand the object over for deletion; nothing touches self after it.
    if (msg == ui::WM_NCDESTROY) {
        ui::RemoveProp(hwnd, kBoundDialogProp);
        self->m_hwnd = 0;
        self->OnFinalMessage(hwnd);
        return 0;
    }
    if (!handled)
        return 0;
    // The dialog manager reads the answer to WM_INITDIALOG from the return value itself, not from
    // the stored result. OnInitDialog leaves it 0, which tells the system not to set the focus on
    // its own.
    if (msg == ui::WM_INITDIALOG)
        return static_cast<intptr_t>(result);
    ui::SetDialogResult(hwnd, result);
    return 1;
}

ui::LRESULT CxCoreDlg::SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto* self = reinterpret_cast<CxCoreDlg*>(ui::GetWindowUserData(hwnd));
    if (!self || self->m_hwnd != hwnd)
        return 0;
    return self->Subclassed(msg, wParam, lParam);
}

// A non-zero result ends the message here; zero passes it to the previous procedure and through it
// to StartDialogProc and the map.
ui::LRESULT CxCoreDlg::Subclassed(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CheckOwnerThread();
    ui::LRESULT result = 0;
    switch (msg) {
    case ui::WM_SIZE:
    case ui::WM_INITDIALOG:
        UiLib::HostSetFlag(&m_hostState, true);
        Redraw();
        break;
    case ui::WM_PAINT: {
        // Read before the message goes on, because the update region is emptied once painting
        // begins.
        ui::RECT update {};
        ui::GetUpdateRect(m_hwnd, &update);
        m_updateRect = FromRect(update);
        break;
    }
    // Neither goes to the filters from here. For WM_CHAR the map calls PreDispatch itself, so
    // doing it here too would deliver each character twice.
    case ui::WM_ERASEBKGND:
    case ui::WM_CHAR:
        break;
    // Answering 1 without the default handling accepts the change of activation and keeps the
    // system from drawing its own caption.
    case ui::WM_NCACTIVATE:
        return 1;
    case ui::WM_GETDLGCODE:
        // With a character message at hand the dialog claims it; otherwise the dialog manager
        // could take it as a mnemonic and the controls would never see it.
        if (auto* m = reinterpret_cast<const ui::MSG*>(lParam); m && m->message == ui::WM_CHAR)
            return ui::DLGC_WANTCHARS;
        break;
    case ui::WM_KILLFOCUS:
        UiLib::OnWindowFocusLost(m_hwnd);
        result = PreDispatch(msg, wParam, lParam);
        break;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONDBLCLK: {
        ui::POINT p = PointOf(lParam);
        // Focus moves before the filters get the press, so they already see the new focus. A press
        // where no control is found leaves the focus where it was.
        if (CxAncestor* target = FindFocusCtrlAt(&p))
            UiLib::SetFocusControl(target);
        result = PreDispatch(msg, wParam, lParam);
        break;
    }
    case ui::WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, so the point needs no conversion. The timeout
        // keeps a child that has stopped responding from freezing the dialog.
        ui::HWND under = ui::WindowFromPoint(PointOf(lParam));
        if (under && under != m_hwnd && ui::IsChild(m_hwnd, under)) {
            ui::LRESULT answer = 0;
            ui::SendMessageTimeout(under, msg, wParam, lParam, ui::SMTO_NORMAL, kChildWheelTimeoutMs, &answer);
            // The wheel over a child is the child's, answered or timed out:
            // the controls beneath it never see it.
            result = 1;
        } else {
            result = PreDispatch(msg, wParam, lParam);
        }
        break;
    }
    default:
        result = PreDispatch(msg, wParam, lParam);
        break;
    }
    if (result != 0)
        return result;
    return ui::CallWindowProc(m_prevProc, m_hwnd, msg, wParam, lParam);
}

ui::LRESULT CxCoreDlg::PreDispatch(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // While a size or move runs, messages from WM_MOUSEMOVE to 0x20E are kept from the filters.
    // The 0 returned still lets them go on to the map.
    if (m_hostState.IsSizeMove()) {
        if (msg == ui::WM_EXITSIZEMOVE) {
            m_hostState.EndSizeMove();
            return 0;
        }
        if (msg >= ui::WM_MOUSEMOVE && msg <= 0x20E)
            return 0;
    }
    int handled = 0;
    return m_hostState.DispatchMsgFilters(msg, wParam, lParam, &handled);
}

// True means handled, with the answer in result; false leaves the message to the dialog manager's
// default, even where a case has already acted on it.
bool CxCoreDlg::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                     ui::LRESULT& result, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    result = 0;
    switch (msg) {
    case ui::WM_INITDIALOG:
        OnInitDialog();
        return true;
    case ui::WM_NCCALCSIZE:
        result = OnNcCalcSize(wParam, lParam);
        return true;
    case ui::WM_SIZE:
        ui::DefWindowProc(hwnd, msg, wParam, lParam);
        OnSize(lParam);
        return false;
    case ui::WM_DPICHANGED:
        OnDpiChanged(wParam, lParam);
        return true;
    case ui::WM_DESTROY:
        OnDestroyWindow();
        return false;
    case kMsgLayeredRepaint:
        OnLayeredFrame();
        return true;
    case ui::WM_SHOWWINDOW:
        // A zero lParam means a call to show the window, not a change of its owner's state.
        if (wParam && lParam == 0)
            Redraw();
        result = 1;
        return true;
    case ui::WM_CHAR:
        result = PreDispatch(msg, wParam, lParam);
        return true;
    // EndDialog passes on m_result as it stands, so a close that did not come through CloseWithOk
    // or CloseWithCancel returns whatever was stored before.
    case ui::WM_CLOSE:
        if (m_modal)
            ui::EndDialog(hwnd, m_result);
        else
            ui::DestroyWindow(hwnd);
        return true;
    case ui::WM_KILLFOCUS:
        return false;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONUP:
    case ui::WM_LBUTTONUP:
    case ui::WM_MOUSEMOVE:
        return OnMouse(msg, wParam, lParam, result);
    case ui::WM_ERASEBKGND:
        result = 1;
        return true;
    case ui::WM_MOUSELEAVE:
    case ui::WM_MOUSEWHEEL:
        RouteMouse(msg, wParam, lParam);
        return false;
    case ui::WM_MOUSEHOVER:
        RouteMouse(msg, wParam, lParam);
        return true;
    case ui::WM_ENTERSIZEMOVE:
        SetSizeMove(true);
        return false;
    case ui::WM_EXITSIZEMOVE:
        SetSizeMove(false);
        return false;
    // Only this process sends it (the display layer brings no outside message
    // in), so the pointer in wParam is ours.
    case kMsgRunOnThread:
        // The callable is only borrowed and nothing here frees it, so it must outlive the handling
        // of the message. The answer is 1 even for an empty callable.
        if (auto* call = reinterpret_cast<const CxWndCallable*>(wParam)) {
            if (*call)
                (*call)();
            result = 1;
        }
        return true;
    default:
        break;
    }
    // The offset is taken off before the default handling: 0x2138 is answered as 0x0138.
    if (msg >= kReflectFirst && msg <= kReflectLast) {
        result = ui::DefWindowProc(hwnd, msg - kReflectFirst, wParam, lParam);
        return true;
    }
    return false;
}

// A control holding the capture gets the message first; the controls under the pointer get it only
// when there is none. The return value is the map's handled flag.
bool CxCoreDlg::OnMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result)
{
    int captured = 0;
    switch (msg) {
    case ui::WM_LBUTTONDOWN:
        if (UiLib::HasCaptureControl()) {
            UiLib::SendToCaptureControl(msg, wParam, lParam, &captured);
        } else if (RouteMouse(msg, wParam, lParam) && IsMovable()) {
            // A true RouteMouse is read as no control having taken the press, as in the
            // double-click case below. The press is then replayed on the caption in screen
            // coordinates, and the system starts moving the window.
            ui::POINT screen = PointOf(lParam);
            ui::ClientToScreen(m_hwnd, &screen);
            ui::PostMessage(m_hwnd, ui::WM_NCLBUTTONDOWN, ui::HTCAPTION, ui::MakeLParam(screen.x, screen.y));
        }
        return true;
    case ui::WM_LBUTTONDBLCLK:
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return true;
        return !RouteMouse(msg, wParam, lParam);
    case ui::WM_RBUTTONUP:
        // The controls of a dialog see the right press at its release.
        if (!UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            RouteMouse(ui::WM_RBUTTONDOWN, wParam, lParam);
        return true;
    case ui::WM_LBUTTONUP:
        // A release that ends a size or move is used up here and reaches no control.
        if (m_hostState.EndSizeMove())
            return true;
        if (!UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            RouteMouse(msg, wParam, lParam);
        return true;
    case ui::WM_MOUSEMOVE:
        if (!UiLib::SendToCaptureControl(msg, wParam, lParam, &captured)) {
            RouteMouse(msg, wParam, lParam);
            // Tracking ends once its message has been delivered, so every uncaptured move asks for
            // it again.
            ui::TRACKMOUSEEVENT t { ui::TME_LEAVE | ui::TME_HOVER, m_hwnd, kDialogHoverMs };
            ui::TrackMouseEvent(&t);
        }
        return false;
    default:
        return false;
    }
}

// The order matters: the size is settled, the window subclassed and the controls attached before
// the hook runs. Scaling, centring and layout follow the hook, so they take in what it changed.
void CxCoreDlg::OnInitDialog()
{
    m_selfScalesDpi = !UiLib::DisableDialogDpiChange(m_hwnd);
    UiLib::RegisterUiThread(sys::CurrentThreadId());
    SetHostWindow(m_hwnd);

    ui::RECT w {};
    ui::GetWindowRect(m_hwnd, &w);
    ui::RECT scaled = w;
    if (!ui::IsZoomed(m_hwnd))
        scaled = ui::RECT { UiLib::ScaleByDpi(w.left), UiLib::ScaleByDpi(w.top), UiLib::ScaleByDpi(w.right),
                            UiLib::ScaleByDpi(w.bottom) };
    int cx = m_modal ? w.Width() : scaled.Width();
    int cy = m_modal ? w.Height() : scaled.Height();
    int wantCx = m_requestedCx, wantCy = m_requestedCy;
    // With a request of (-1, 300) and a 400 by 200 image at scale 1, the width becomes 400 and the
    // height stays 300. Only the image's size is scaled here; a positive request is used as given.
    if (wantCx < 0 || wantCy < 0) {
        int iw = 0, ih = 0;
        m_bkImage.GetSize(&iw, &ih);
        cx = UiLib::ScaleByDpi(iw);
        cy = UiLib::ScaleByDpi(ih);
        // A negative part has no size of its own: it takes the image's.
        if (wantCx < 0)
            wantCx = cx;
        if (wantCy < 0)
            wantCy = cy;
    }
    constexpr uint32_t kSizeFlags = ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE;
    // A zero part rules the request out, and the scaled size is used if it differs from the
    // present one. If not, no resize would happen, so a WM_SIZE is posted to have the region and
    // grips set up all the same.
    if (wantCx != 0 && wantCy != 0)
        ui::SetWindowPos(m_hwnd, 0, 0, 0, wantCx, wantCy, kSizeFlags);
    else if (scaled.Width() != w.Width() || scaled.Height() != w.Height())
        ui::SetWindowPos(m_hwnd, 0, 0, 0, cx, cy, kSizeFlags);
    else
        ui::PostMessage(m_hwnd, ui::WM_SIZE, 0, 0);

    // From here on messages pass Subclassed first; the resizing above went straight to the map.
    m_prevProc = ui::SetWindowProc(m_hwnd, &CxCoreDlg::SubclassProc);
    ui::SetWindowUserData(m_hwnd, reinterpret_cast<intptr_t>(this));

    AttachAll();
    SetResizable(IsResizable());
    if (IsRoundCorner())
        ApplyRegion(m_hwnd, nullptr);

    if (m_initHook)
        m_initHook(this);

    ApplyLayeredStyle();
    SetScale(UiLib::GetDpiScale());
    CenterOverParent();
    RecalcGrips();
    RelayoutAll();
    ui::SetWindowText(m_hwnd, m_title);
}

// As ATL centres: over the parent, else the owner, else the work area, and
// kept inside the work area of the dialog's monitor.
void CxCoreDlg::CenterOverParent()
{
    ui::HWND center = m_parent ? m_parent : ui::GetOwner(m_hwnd);
    std::vector<ui::MonitorDesc> monitors = ui::GetMonitors();
    int index = ui::MonitorIndexOfWindow(center ? center : m_hwnd);
    ui::RECT area = index >= 0 && index < static_cast<int>(monitors.size()) ? monitors[index].workArea
                                                                            : ui::PrimaryWorkArea();
    ui::RECT over = area;
    // A hidden or minimised window has no useful place to centre on, so the work area stays the
    // reference.
    if (center && ui::IsWindowVisible(center) && !ui::IsIconic(center))
        ui::GetWindowRect(center, &over);
    ui::RECT dlg {};
    ui::GetWindowRect(m_hwnd, &dlg);
    int x = (over.left + over.right) / 2 - dlg.Width() / 2;
    int y = (over.top + over.bottom) / 2 - dlg.Height() / 2;
    // The minimum is taken first so that the left edge wins when the dialog is too wide. For an
    // area from 0 to 1000 and a width of 1200, x goes from -100 to -200 and ends at 0.
    x = std::max(area.left, std::min(x, area.right - dlg.Width()));
    y = std::max(area.top, std::min(y, area.bottom - dlg.Height()));
    ui::SetWindowPos(m_hwnd, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CxCoreDlg::OnSize(ui::LPARAM lParam)
{
    ui::RECT client { 0, 0, static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                      static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
    // The WM_SIZE that WM_INITDIALOG posts carries no size: an empty region
    // would hide the whole dialog, so it takes the client rectangle.
    if (lParam == 0)
        ui::GetClientRect(m_hwnd, &client);
    ApplyRegion(m_hwnd, &client);
    // The buffers have the old client size; the next frame makes new ones.
    m_buffers.Release();
    RecalcGrips();
    if (IsLayered())
        RequestLayeredPaint();
}

void CxCoreDlg::OnDpiChanged(ui::WPARAM wParam, ui::LPARAM lParam)
{
    float scale = static_cast<float>(ui::LoWord(static_cast<uintptr_t>(wParam)) / 96.0);
    const auto* suggested = reinterpret_cast<const ui::RECT*>(lParam);
    if (!m_selfScalesDpi || scale == GetScale() || !suggested)
        return;
    // The suggested size is brought back to the scale still in force before SetScale gets the new
    // one. Going from 1.0 to 1.5, a suggested width of 600 gives 600 / 1.5 * 1.0 = 400. The
    // suggested position is not used.
    int cx = static_cast<int>(std::trunc(suggested->Width() / scale * GetScale()));
    int cy = static_cast<int>(std::trunc(suggested->Height() / scale * GetScale()));
    ui::SetWindowPos(m_hwnd, 0, 0, 0, cx, cy, ui::SWP_NOMOVE | ui::SWP_NOACTIVATE);
    SetScale(scale);
}

// Runs while the handle is still valid, which removing the events and the timer needs.
void CxCoreDlg::OnDestroyWindow()
{
    UiLib::RemoveWindowEvents(m_hwnd);
    // The map connects nothing of the container, so the dialog ends its sites itself.
    DestroyAllSites();
    m_buffers.Release();
    ui::KillTimer(m_hwnd, kRepaintTimerId);
    RemoveAllCtrls();
    m_bkImage.Release();
    CxCoreUi::CloseTouchKeyboardIfPending();
}

void CxCoreDlg::OnFinalMessage(ui::HWND)
{
    // The owner's pointer is cleared whether or not the dialog deletes itself. Deletion is
    // deferred because the window procedures of this object are still on the call stack.
    if (m_ownerRef && *m_ownerRef)
        *m_ownerRef = nullptr;
    m_ownerRef = nullptr;
    if (IsSelfDelete())
        UiLib::DelayDeleteWindow(this);
}

void CxCoreDlg::ApplyLayeredStyle()
{
    if (!m_hwnd || !ui::IsWindow(m_hwnd))
        return;
    uint32_t value = UiLib::LayeredStyleValue();
    uint32_t ex = ui::GetWindowExStyle(m_hwnd);
    if (IsLayered()) {
        if ((ex & value) != value || value == 0)
            ui::SetWindowExStyle(m_hwnd, ex | value);
        RequestLayeredPaint();
    } else if (value && (ex & value)) {
        // Only the layered bits are removed. What is on screen came from UpdateLayeredWindow, so a
        // visible window has to be invalidated to get an ordinary paint.
        ui::SetWindowExStyle(m_hwnd, ex & ~value);
        if (ui::IsWindowVisible(m_hwnd))
            ui::InvalidateRect(m_hwnd, nullptr, true);
    }
}

void CxCoreDlg::PaintLayerBackground(const CxRect& client)
{
    // An existing frame means the cached background is still good. Resizing, ReleaseBuffers and
    // destruction drop it.
    if (!ui::IsWindowVisible(m_hwnd) || m_buffers.HasFrame())
        return;
    if (!m_buffers.Create(client))
        return;
    {
        CxGraphics graphics(m_buffers.CacheDc(), client);
        UiLib::DrawWindowBackground(&graphics, client, &m_bkImage, GetBkDrawMode(), *GetBkMargins());
        OnPaintLayerBackground(&m_buffers);
        DrawBorder(&graphics, client);
    }
}

// One layered frame: the background into the cache, copied into the frame,
// the controls over it, shown with the dialog's blend. A failed update turns
// layered painting off for the dialog and for the process.
void CxCoreDlg::OnLayeredFrame()
{
    // Layering may have been dropped for the whole process by another dialog; this one finds out
    // at its next frame and goes back to ordinary painting.
    if (UiLib::LayeredStyleValue() != ui::WS_EX_LAYERED) {
        SetLayered(false);
        return;
    }
    // Cleared before painting, so that a request made while the controls paint posts a further
    // frame instead of being lost.
    if (!ExchangePending(false))
        return;
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    if (c.Width() <= 0 || c.Height() <= 0)
        return;
    CxRect client = FromRect(c);
    PaintLayerBackground(client);
    if (!m_buffers.HasFrame())
        return;
    gfx::HDC windowDc = gfx::GetDC(m_hwnd);
    if (!windowDc)
        return;
    // The last frame still has the controls drawn in it, so each one starts again from the plain
    // background.
    m_buffers.CopyCacheToFrame();
    OnPaintDc(m_buffers.FrameDc());
    {
        // The inner scope destroys the graphics object before its device context is handed to
        // UpdateLayeredWindow.
        CxGraphics graphics(m_buffers.FrameDc(), client);
        m_hostState.SetPaintRect(client);
        OnPrePaint(&graphics);
        RelayoutAll();
        PaintCtrls(&graphics);
    }
    ++m_layeredFrames;
    // Where the window is when the frame lands: a position read before the
    // paint would undo a move made meanwhile from another thread.
    ui::SIZE size { c.Width(), c.Height() };
    ui::POINT src { 0, 0 };
    bool shown = ui::UpdateLayeredWindow(m_hwnd, windowDc, nullptr, &size, m_buffers.FrameDc(), &src, 0, &m_blend,
                                         ui::ULW_ALPHA);
    // Code run during the paint may have switched layering off itself. The update then fails as
    // expected, and must not turn layering off for the process.
    if (!shown && IsLayered()) {
        SetLayered(false);
        UiLib::DropLayeredStyle();
    }
    gfx::ReleaseDC(m_hwnd, windowDc);
    m_buffers.EndFrame();
}

// Replays the last composed frame while its edges move and it fades. It blocks the calling thread:
// 10 steps of 15 ms take about 150 ms, with no messages handled meanwhile. The window keeps the
// place and size of the last step shown.
void CxCoreDlg::AnimateLayered(const CxAnimateParams& params)
{
    if (!m_buffers.HasFrame() || params.steps <= 0)
        return;
    ui::RECT rect {};
    ui::GetWindowRect(m_hwnd, &rect);
    int w = rect.Width(), h = rect.Height();
    if ((params.edges & 7) == 7)
        w /= 2;
    // With top and bottom both moving, each covers half the height, so they meet in the middle:
    // 100 each for a height of 200.
    if ((params.edges & 12) == 12)
        h /= 2;
    constexpr double kQuarterTurn = 3.14159265358979323846 / 2;
    for (int i = 0; i <= params.steps; ++i) {
        // A quarter sine wave starts fast and slows towards the end. Halfway through, p is about
        // 0.707, so a left edge crossing 400 pixels has already moved 282.
        double p = std::min(1.0, std::sin(i * kQuarterTurn / params.steps));
        ui::RECT r = rect;
        if (params.edges & 2)
            r.left += static_cast<int>(w * p);
        if (params.edges & 1)
            r.right -= static_cast<int>(w * p);
        if (params.edges & 4)
            r.top += static_cast<int>(h * p);
        if (params.edges & 8)
            r.bottom -= static_cast<int>(h * p);
        gfx::BlendFunction blend = m_blend;
        // With fade 1 the opacity falls from 254 to endAlpha: for an endAlpha of 54 and p at 0.5
        // it is 154. Any other value keeps it at 254.
        blend.sourceConstantAlpha = static_cast<uint8_t>(
            params.fade == 1 ? static_cast<int>(254 - (254 - params.endAlpha) * p) : 254);
        // Once the edges meet there is nothing left to show; the step is skipped and the previous
        // picture stays.
        if (r.Width() > 0 && r.Height() > 0) {
            ui::POINT pos { r.left, r.top };
            ui::SIZE size { r.Width(), r.Height() };
            ui::POINT src { 0, 0 };
            if (!ui::UpdateLayeredWindow(m_hwnd, nullptr, &pos, &size, m_buffers.FrameDc(), &src, 0, &blend,
                                         ui::ULW_ALPHA))
                return;
        }
        // Tested after the step is shown, so a stopFraction of 0 still shows one frame.
        if (p >= params.stopFraction)
            return;
        sys::SleepMs(static_cast<uint32_t>(std::max(0, params.stepDelayMs)));
    }
}
