/*
 * Runs one native window that hosts a tree of controls, from creation and message routing to
 * painting and teardown. Once OnCreate has swapped the procedure, a message enters through
 * SubclassProc and WindowProc, where the control filters, focus changes and painting come first.
 * What these leave unhandled goes through CallSaved to StartProc and its message map, and from
 * there to DefWindowProc. Ordinary windows paint into a kept back buffer on WM_PAINT, while
 * layered ones build whole frames on a posted message, with a pending flag that merges requests.
 * OnDestroyWindow undoes the subclassing, and WM_NCDESTROY unbinds the object and may queue its
 * deletion.
 */
#include "uilib/core_ui.h"

#include "uilib/ancestor.h"
#include "uilib/ctrl_events.h"
#include "uilib/dpi.h"
#include "uilib/layered_style.h"
#include "uilib/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr const wchar_t* kCoreUiClass = L"CxCoreUi";
constexpr uint32_t kDefaultStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN;
constexpr ui::UINT kReflectFirst = 0x2000;
constexpr ui::UINT kReflectLast = 0x23FF;
constexpr int kTouchKeyboardTimer = 0xFFFF;
// The least time between two emulated wheel messages; PointerUpdate ignores moves that come
// sooner.
constexpr uint32_t kPointerWheelGapMs = 200;

// Process-wide, touched only on UI threads (as the pointer state of the system is).
ui::POINT g_pointerLast {};
// Tick of the last emulated wheel message, or of the first pointer update seen. It means nothing
// until g_pointerMarked is set.
uint64_t g_pointerMark = 0;
bool g_pointerMarked = false;
std::function<void(bool)> g_touchKeyboardCloser;

ui::RECT ToRect(const CxRect& r) { return ui::RECT { r.left, r.top, r.right, r.bottom }; }
CxRect FromRect(const ui::RECT& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

// The coordinates are signed 16-bit halves. On a monitor left of the main one x can be -5, which
// arrives as 0xFFFB; without the int16_t cast it would read as 65531.
ui::POINT PointOf(ui::LPARAM lParam)
{
    return ui::POINT { static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                       static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
}

} // namespace

// Only takes note of the message: the false return lets the map go on and handle the same
// WM_CREATE or WM_DESTROY itself.
bool ActiveXContainerImpl::ProcessAxMessage(ui::HWND hwnd, ui::UINT msg)
{
    if (msg == ui::WM_CREATE)
        m_axHost = hwnd;
    else if (msg == ui::WM_DESTROY)
        m_sites.clear();
    return false;
}

CxCoreUi::CxCoreUi()
{
    m_hostState.SetWnd(this);
    SetWnd(this);
}

// The window goes first, while the object can still answer its last messages. When OnFinalMessage
// has run it has already dropped m_ownerRef, so the check at the end serves an object that never
// had a window.
CxCoreUi::~CxCoreUi()
{
    Destroy();
    RemoveAllCtrls();
    if (m_ownerRef && *m_ownerRef == this)
        *m_ownerRef = nullptr;
}

// Returns 0 if this object already has a window. m_hwnd is set by StartProc during WM_NCCREATE, so
// OnCreate has run and the controls are attached before this call returns.
ui::HWND CxCoreUi::Create(ui::HWND parent, const CxRect& rect, const std::wstring& name, uint32_t style,
                          uint32_t exStyle, int32_t id, void* param)
{
    (void)param;
    if (m_hwnd)
        return 0;
    // The initializer of a local static runs once per process, so later windows reuse the
    // registered class.
    static bool registered = [] {
        ui::RegisterWindowClass({ kCoreUiClass, &CxCoreUi::StartProc, ui::CS_DBLCLKS });
        return true;
    }();
    (void)registered;
    ui::WindowDesc d;
    d.className = kCoreUiClass;
    d.title = name;
    d.style = style ? style : kDefaultStyle;
    d.exStyle = exStyle;
    d.x = rect.left;
    d.y = rect.top;
    d.cx = rect.Width();
    d.cy = rect.Height();
    d.parent = parent;
    d.id = id;
    // StartProc takes this pointer out of the creation data to tie the new window to the object.
    d.param = this;
    ui::HWND hwnd = ui::CreateWindow(d);
    // The handle may have been bound during WM_NCCREATE before creation failed; left set, it would
    // make the next Create return 0 at once.
    if (!hwnd)
        m_hwnd = 0;
    return hwnd;
}

// Does not clear m_hwnd itself; StartProc does that on WM_NCDESTROY. A second call finds no window
// and does nothing.
void CxCoreUi::Destroy()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        ui::DestroyWindow(m_hwnd);
}

// Keeps the address of the caller's pointer, not its value. That variable must outlive the window,
// since OnFinalMessage or the destructor writes null through it.
void CxCoreUi::SetSelfDelete(CxCoreUi** owner, bool deleteOnFinal)
{
    m_ownerRef = owner;
    SetSelfDeleteFlag(deleteOnFinal);
}

bool CxCoreUi::SendSetWindowPos(ui::HWND insertAfter, int x, int y, int cx, int cy, ui::UINT flags)
{
    // The record lives on this stack frame. That works because SendMessage returns only after the
    // map has read it; a posted message would find it gone.
    StSetWindowPos record { insertAfter, x, y, cx, cy, flags };
    ui::ShowWindow(m_hwnd, ui::SW_HIDE);
    ui::SendMessage(m_hwnd, kMsgSetWindowPos, reinterpret_cast<ui::WPARAM>(&record), 0);
    return ui::ShowWindow(m_hwnd, ui::SW_SHOWNOACTIVATE);
}

void CxCoreUi::EnableDropTarget(bool enable)
{
    m_dropEnabled = enable;
    if (enable)
        RegisterDropTarget();
}

void CxCoreUi::SetDropTargetOption(int) {}

// The drop target comes with the data-transfer code of the rich edit; until
// then a window registers none.
void CxCoreUi::RegisterDropTarget()
{
    if (!m_dropEnabled || m_dropTarget)
        return;
}

void CxCoreUi::RevokeDropTarget() { m_dropTarget = nullptr; }

// Offers the data to the control under the cursor, and uses DealDefault when there is none or it
// declines. The format and the client coordinates travel as integers cast to void*, so the
// receiver must cast them back and not dereference them.
bool CxCoreUi::OnDropData(uint32_t format, void* data)
{
    ui::POINT p;
    ui::GetCursorPos(&p);
    ui::ScreenToClient(m_hwnd, &p);
    CxAncestor* target = FindCtrlAt(p, true, true);
    intptr_t x = p.x, y = p.y;
    if (target && target->DealDropDrag(reinterpret_cast<void*>(static_cast<uintptr_t>(format)), data,
                                       reinterpret_cast<void*>(x), reinterpret_cast<void*>(y)))
        return true;
    return DealDefault(format, data);
}

// Runs no message loop and returns as soon as the window is shown. The WM_CLOSE case of the map
// later enables m_modalOwner again.
void CxCoreUi::ShowModal(ui::HWND owner)
{
    m_modalOwnerDisabled = true;
    if (ui::HWND parent = ui::GetParent(m_hwnd))
        ui::EnableWindow(parent, false);
    // Centred on the owner.
    ui::RECT o {}, w {};
    if (owner && ui::GetWindowRect(owner, &o) && ui::GetWindowRect(m_hwnd, &w)) {
        // With an owner at left 100 and 800 wide and a window 300 wide, x is 100 + (800 - 300) / 2
        // = 350.
        int x = o.left + (o.Width() - w.Width()) / 2;
        int y = o.top + (o.Height() - w.Height()) / 2;
        ui::SetWindowPos(m_hwnd, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    m_modalOwner = owner;
}

void CxCoreUi::PostClose() { ui::PostMessage(m_hwnd, ui::WM_CLOSE, 0, 0); }

// Before the window exists only the setting is stored, and OnCreate builds the device from it.
// With a window, the old device is dropped first in both directions.
void CxCoreUi::EnableD3D(bool enable)
{
    if (m_hostState.IsUseD3D() == enable)
        return;
    m_hostState.SetUseD3D(enable);
    if (!m_hwnd)
        return;
    m_d3d.Destroy();
    if (enable) {
        m_d3d.SetWindow(m_hwnd);
        m_d3d.Create();
    }
}

// Returns the state asked for, not the one reached, because the command is only posted. Going
// through WM_SYSCOMMAND also lets the map tell the controls about the change.
bool CxCoreUi::ToggleMaximize()
{
    bool maximize = !ui::IsZoomed(m_hwnd);
    ui::PostMessage(m_hwnd, ui::WM_SYSCOMMAND, maximize ? ui::SC_MAXIMIZE : ui::SC_RESTORE, 0);
    return maximize;
}

// Sends where PostClose posts: the close has been dealt with on return, and the window may already
// be gone.
ui::LRESULT CxCoreUi::CloseWindow()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        return ui::SendMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
    return 0;
}

// Reads what WindowProc stored at the last left or right button press, so the answer is about that
// press and not about the current message.
bool CxCoreUi::IsTouchPress() { return UiLib::GetMouseExtraInfo() != 0; }
void CxCoreUi::SetTouchKeyboardCloser(std::function<void(bool)> closer) { g_touchKeyboardCloser = std::move(closer); }

// A layered window is redrawn as a whole frame, so the region is ignored there. Otherwise all its
// rectangles go to the system in one call.
void CxCoreUi::InvalidateRgn(const CxInvalidRegion* region)
{
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    if (!region || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    std::vector<ui::RECT> rects;
    for (const CxRect& r : region->Rects())
        rects.push_back(ToRect(r));
    ui::InvalidateRects(m_hwnd, rects, false);
}

// A null rectangle does nothing on an ordinary window, unlike the system call, where it means the
// whole client area. Redraw is the way to repaint everything.
void CxCoreUi::InvalidateRect(const CxRect* rect)
{
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    if (!rect || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    ui::RECT r = ToRect(*rect);
    ui::InvalidateRect(m_hwnd, &r, false);
}

// A hidden window is skipped without loss, since WM_SHOWWINDOW asks for a full paint when it
// appears.
void CxCoreUi::Redraw()
{
    if (!m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    if (IsLayered())
        RequestLayeredPaint();
    else
        ui::InvalidateRect(m_hwnd, nullptr, false);
}

// The style itself changes later, when the posted message reaches ApplyLayeredStyle; without a
// window OnCreate applies it. Turning layered on switches the drawn border off, and turning it off
// does not bring the border back.
void CxCoreUi::SetLayered(bool layered)
{
    m_hostState.SetLayeredPaint(layered);
    if (m_hwnd)
        ui::PostMessage(m_hwnd, kMsgApplyLayered, 0, 0);
    if (layered)
        SetDrawBorder(false);
}

void CxCoreUi::SetAlpha(uint8_t alpha)
{
    m_blend.sourceConstantAlpha = alpha;
    Redraw();
}

void CxCoreUi::RequestLayeredPaint()
{
    // Before the window exists there is nothing to post to, and a pending
    // flag left set would hold back every later frame.
    if (!m_hwnd)
        return;
    // ExchangePending stores the new value and hands back the old one. Three requests in a row
    // thus post one message, and the flag stays set until OnLayeredPaint takes it.
    if (!ExchangePending(true))
        ui::PostMessage(m_hwnd, kMsgLayeredRepaint, 0, 0);
}

// Paints at once instead of posting. The return value tells whether the window is layered, not
// whether a frame was shown.
int CxCoreUi::RedrawLayered()
{
    if (!IsLayered())
        return 0;
    // OnLayeredPaint gives up unless the flag is set. It also clears the flag, so a repaint
    // message still in the queue finds nothing to do.
    ExchangePending(true);
    OnLayeredPaint();
    return 1;
}

// Compares the wanted mode with the style the window really has and acts only on a difference, so
// extra calls cost nothing.
void CxCoreUi::ApplyLayeredStyle()
{
    if (!m_hwnd || !ui::IsWindow(m_hwnd))
        return;
    uint32_t ex = ui::GetWindowExStyle(m_hwnd);
    bool has = (ex & ui::WS_EX_LAYERED) != 0;
    // After a dialog's failed layered update the process adds nothing.
    if (IsLayered() && !has) {
        ui::SetWindowExStyle(m_hwnd, ex | UiLib::LayeredStyleValue());
        // A flag left from an earlier request would make the Redraw below post no message, so it
        // is cleared first.
        ExchangePending(false);
        Redraw();
    } else if (!IsLayered() && has) {
        ui::SetWindowExStyle(m_hwnd, ex & ~ui::WS_EX_LAYERED);
        Redraw();
    }
}

// One layered frame on the GDI path: the controls over a clear frame (no
// background image yet), shown with the blend's constant alpha. A failed
// update turns layered off, so the next paint is an ordinary one.
void CxCoreUi::OnLayeredPaint()
{
    // The flag is taken before the minimized check. A minimized window therefore drops the frame
    // but not the ability to ask for another, and a request made during painting posts a new
    // message.
    if (!ExchangePending(false) || ui::IsIconic(m_hwnd))
        return;
    if (IsLayered())
        ApplyLayeredStyle();
    ui::RECT w, c;
    ui::GetWindowRect(m_hwnd, &w);
    ui::GetClientRect(m_hwnd, &c);
    if (c.Width() <= 0 || c.Height() <= 0 || !ui::IsWindowVisible(m_hwnd))
        return;
    auto frame = gfx::Surface::Create(c.Width(), c.Height());
    gfx::HDC dc = gfx::CreateSurfaceDC(frame);
    if (!dc)
        return;
    CxRect client = FromRect(c);
    OnPaintDc(dc);
    {
        // The block ends the graphics object before dc is shown and deleted below.
        CxGraphics graphics(dc, client);
        m_hostState.SetPaintRect(client);
        OnPrePaint(&graphics);
        // All attached controls get their rectangles before any of them paints.
        for (CxAncestor* ctrl : Controls())
            if (ctrl->IsAttached())
                ctrl->UpdateRect(client);
        PaintCtrls(&graphics);
    }
    ui::POINT pos { w.left, w.top };
    ui::SIZE size { c.Width(), c.Height() };
    ui::POINT src { 0, 0 };
    bool shown = ui::UpdateLayeredWindow(m_hwnd, nullptr, &pos, &size, dc, &src, 0, &m_blend, ui::ULW_ALPHA);
    gfx::DeleteDC(dc);
    ++m_layeredFrames;
    // SetLayered only posts the style change, so ApplyLayeredStyle is called here to remove the
    // style now. The posted message then finds nothing to change.
    if (!shown && IsLayered()) {
        SetLayered(false);
        ApplyLayeredStyle();
    }
}

// Draws into m_surface, which keeps its pixels between paints, and then copies it to the window.
// Only paintRect is cleared and redrawn; the rest of the buffer still holds what earlier paints
// left there.
void CxCoreUi::PaintWindow(const CxRect& paintRect)
{
    CheckOwnerThread();
    m_hostState.SetPaintRect(paintRect);
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    CxRect parent = FromRect(client);
    // The buffer is replaced only when the client size changes. An empty client area allocates
    // nothing.
    if (client.Width() > 0 && client.Height() > 0
        && (!m_surface || m_surface->Width() != client.Width() || m_surface->Height() != client.Height()))
        m_surface = gfx::Surface::Create(client.Width(), client.Height());
    gfx::HDC dc = m_surface ? gfx::CreateSurfaceDC(m_surface) : nullptr;
    if (m_surface) {
        // Row by row: a pixel call per pixel costs more than the controls' paint.
        int left = std::max(0, paintRect.left), right = std::min(m_surface->Width(), paintRect.right);
        // The range is cut to the buffer. A paint rectangle from -5 to 120 on a surface 100 wide
        // becomes 0 to 100, so 400 bytes are cleared in each row at 4 bytes a pixel.
        if (left < right) {
            uint8_t* data = m_surface->Data();
            for (int y = std::max(0, paintRect.top); y < std::min(m_surface->Height(), paintRect.bottom); ++y)
                std::memset(data + static_cast<size_t>(y) * m_surface->Stride() + left * 4, 0,
                            static_cast<size_t>(right - left) * 4);
            m_surface->MarkDirty();
        }
    }
    {
        // Stays null when there is no DC. The controls are still laid out in that case, and Paint
        // then receives a null graphics pointer.
        std::unique_ptr<CxGraphics> graphics;
        if (dc)
            graphics = std::make_unique<CxGraphics>(dc, paintRect);
        for (CxAncestor* c : Controls()) {
            if (!c->IsAttached())
                continue;
            // Done even for controls outside the paint rectangle, so that their positions follow
            // the client size.
            const CxRect& r = c->UpdateRect(parent);
            CxRect clip;
            // The second argument is what a control lays itself out against.
            if (UiLib::PaintClipRect(&m_hostState, &r, &clip, UiLib::PaintIsFlagSet(&m_hostState)))
                c->Paint(graphics.get(), parent, clip, 0);
        }
    }
    if (dc)
        gfx::DeleteDC(dc);
    if (m_surface) {
        if (auto target = ui::GetWindowSurface(m_hwnd)) {
            // Held for the whole copy, so other users of this mutex never see half a frame.
            std::lock_guard lock(target->mutex);
            const uint8_t* data = std::as_const(*m_surface).Data();
            // Both sizes are cut to the smaller one, as the two surfaces can differ. Target rows
            // follow each other without padding, while source rows are Stride bytes apart.
            int width = std::min(target->width, m_surface->Width());
            for (int y = 0; y < std::min(target->height, m_surface->Height()); ++y)
                std::memcpy(&target->pixels[static_cast<size_t>(y) * target->width],
                            data + static_cast<size_t>(y) * m_surface->Stride(), static_cast<size_t>(width) * 4);
        }
    }
    // Cleared only after the loop, so that one relayout request covers every control of this pass.
    m_hostState.SetRelayoutAll(false);
    ++m_paintCount;
    m_lastPaint = paintRect;
}

// The start-up procedure binds the object to its window; with the map behind
// it, it plays the part of the procedure the window subclasses.
ui::LRESULT CxCoreUi::StartProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The binding happens before the lookup below, so WM_NCCREATE itself already reaches the map.
    // Messages that come earlier go to DefWindowProc.
    if (msg == ui::WM_NCCREATE) {
        auto* cs = reinterpret_cast<ui::CreateStruct*>(lParam);
        auto* self = static_cast<CxCoreUi*>(cs->param);
        ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(self));
        self->m_hwnd = hwnd;
    }
    auto* self = reinterpret_cast<CxCoreUi*>(ui::GetWindowUserData(hwnd));
    if (!self || self->m_hwnd != hwnd)
        return ui::DefWindowProc(hwnd, msg, wParam, lParam);
    ui::LRESULT result = 0;
    if (!self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0))
        result = ui::DefWindowProc(hwnd, msg, wParam, lParam);
    // The last message of the window. The object is unbound before OnFinalMessage, which may queue
    // it for deletion, so self must not be used after that call; result is a local copy.
    if (msg == ui::WM_NCDESTROY) {
        ui::SetWindowUserData(hwnd, 0);
        self->m_hwnd = 0;
        self->OnFinalMessage(hwnd);
    }
    return result;
}

// m_savedProc doubles as the mark of a subclassed window: OnCreate sets it and OnDestroyWindow
// clears it.
ui::LRESULT CxCoreUi::SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto* self = reinterpret_cast<CxCoreUi*>(ui::GetWindowUserData(hwnd));
    // Foreign windows, or a window not yet subclassed, are left alone.
    if (!self || self->m_hwnd != hwnd || !self->m_savedProc)
        return 0;
    return self->WindowProc(msg, wParam, lParam);
}

ui::LRESULT CxCoreUi::CallSaved(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::CallWindowProc(m_savedProc, m_hwnd, msg, wParam, lParam);
}

// A message stops here only if handled is exactly 1 or a case returns by itself. Otherwise the
// result is dropped and the answer comes from CallSaved.
ui::LRESULT CxCoreUi::WindowProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CheckOwnerThread();
    if (msg == ui::WM_LBUTTONUP)
        g_pointerLast.x = 0;
    int handled = 0;
    ui::LRESULT result = 0;
    switch (msg) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONDBLCLK:
        // Stored before the focus moves and the filters run, so controls reacting to this press
        // can already ask IsTouchPress.
        UiLib::SetMouseExtraInfo((ui::GetMessageExtraInfo() & ui::kTouchSignatureMask) == ui::kTouchSignature ? 1 : 0);
        MoveFocus(lParam);
        result = RunFilters(msg, wParam, lParam, &handled);
        break;
    case ui::WM_KILLFOCUS:
        UiLib::OnWindowFocusLost(m_hwnd);
        result = RunFilters(msg, wParam, lParam, &handled);
        break;
    // handled stays 0, so the map receives WM_SIZE as well and runs OnSize.
    case ui::WM_SIZE:
        UiLib::HostSetFlag(&m_hostState, true);
        Redraw();
        break;
    case ui::WM_PAINT: {
        if (PaintsInMessageMap())
            break;
        ui::PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even when nothing is drawn: they validate the update region,
        // and without them the system would keep sending WM_PAINT.
        ui::BeginPaint(m_hwnd, &ps);
        // Layered and minimized windows are not painted here.
        bool own = IsLayered() || ui::IsIconic(m_hwnd);
        if (!own)
            PaintWindow(FromRect(ps.rcPaint));
        ui::EndPaint(m_hwnd, &ps);
        return own ? 1 : 0;
    }
    // These skip the control filters and go straight to the message map.
    case ui::WM_CREATE:
    case ui::WM_ERASEBKGND:
    case ui::WM_WINDOWPOSCHANGING:
    case ui::WM_WINDOWPOSCHANGED:
    case ui::WM_GETMINMAXINFO:
        break;
    case ui::WM_NCACTIVATE:
        // Nothing of the frame repaints on activation changes.
        return 1;
    case ui::WM_MOUSEWHEEL: {
        ui::POINT screen = PointOf(lParam);
        ui::HWND under = ui::WindowFromPoint(screen);
        // The wheel goes to a child window under the cursor, with a time limit so that a hung
        // child cannot block this thread for good. If the send fails, handled stays 0 and the map
        // routes the wheel to the controls.
        if (under && under != m_hwnd && ui::IsChild(m_hwnd, under)) {
            ui::LRESULT answer = 0;
            bool sent = ui::SendMessageTimeout(under, msg, wParam, lParam, ui::SMTO_NORMAL, kChildWheelTimeoutMs, &answer);
            result = sent ? 1 : 0;
            handled = sent ? 1 : 0;
        } else {
            result = DispatchCtrlMessage(msg, wParam, lParam, &handled);
        }
        break;
    }
    case ui::WM_POINTERDOWN:
        m_pointerDown = true;
        m_wheelEmulated = false;
        break;
    case ui::WM_POINTERUP:
        m_pointerDown = false;
        m_wheelEmulated = false;
        break;
    case ui::WM_POINTERENTER:
        // The entry point is the base from which PointerUpdate measures the first drag.
        g_pointerLast = PointOf(lParam);
        break;
    case ui::WM_POINTERUPDATE:
        if (m_pointerDown)
            PointerUpdate(lParam);
        break;
    default:
        result = RunFilters(msg, wParam, lParam, &handled);
        break;
    }
    if (handled == 1)
        return result;
    return CallSaved(msg, wParam, lParam);
}

// The control filters come first, and RouteKey sees only what they left. The returned value counts
// only when handled is 1.
ui::LRESULT CxCoreUi::RunFilters(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    ui::LRESULT result = DispatchCtrlMessage(msg, wParam, lParam, handled);
    if (*handled == 1)
        return result;
    return RouteKey(msg, wParam, lParam, handled);
}

ui::LRESULT CxCoreUi::DispatchCtrlMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    // handled is left at 0 for both size-move messages, because the map has to see them too.
    if (msg == ui::WM_ENTERSIZEMOVE) {
        m_hostState.BeginSizeMove();
        return 0;
    }
    if (msg == ui::WM_EXITSIZEMOVE) {
        m_hostState.EndSizeMove();
        return 0;
    }
    // While the window is being moved or sized, mouse messages are marked as handled, so they
    // reach neither the controls nor the map.
    if (m_hostState.IsSizeMove() && msg >= ui::WM_MOUSEMOVE && msg <= 0x20E) {
        *handled = 1;
        return 0;
    }
    if (msg == ui::WM_MOUSELEAVE)
        m_hostState.SetHoverControl(nullptr);
    return m_hostState.DispatchMsgFilters(msg, wParam, lParam, handled);
}

// Keys go to the control with the focus, or to the hovered one if there is none. The climb to the
// root means the topmost control of that tree receives the key. The early returns of 1 leave
// handled alone and so have no effect.
ui::LRESULT CxCoreUi::RouteKey(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    if (msg != ui::WM_KEYDOWN)
        return 1;
    CxAncestor* target = UiLib::GetFocusControl();
    if (!target)
        target = m_hostState.GetHoverControl();
    while (target && target->GetParent())
        target = target->GetParent();
    if (!target || !target->IsVisibleInTree())
        return 1;
    ui::LRESULT result = 0;
    if (target->HandleMessage(msg, wParam, lParam, &result))
        *handled = 1;
    return result;
}

// A click on empty space, on the focused control or on one that cannot take the focus changes
// nothing.
void CxCoreUi::MoveFocus(ui::LPARAM lParam)
{
    ui::POINT p = PointOf(lParam);
    CxAncestor* target = FindFocusCtrlAt(&p);
    CxAncestor* old = UiLib::GetFocusControl();
    if (!target || target == old || !target->IsFocusable())
        return;
    if (old) {
        old->KillFocus();
        if (old->HasFocus())
            return; // it keeps the focus
    }
    target->SetFocus();
}

// Turns a vertical drag of the pointer into wheel messages. The base point moves only when a
// message is sent, so small moves add up until they pass the threshold. The first update only
// starts the clock.
void CxCoreUi::PointerUpdate(ui::LPARAM lParam)
{
    uint64_t now = sys::TickCount64();
    if (!g_pointerMarked) {
        g_pointerMarked = true;
        g_pointerMark = now;
    }
    if (now - g_pointerMark <= kPointerWheelGapMs)
        return;
    ui::POINT p = PointOf(lParam);
    int dy = g_pointerLast.y - p.y;
    int dx = g_pointerLast.x - p.x;
    // Mostly horizontal moves and those of 4 pixels or less are ignored.
    if (std::abs(dy) < std::abs(dx) || std::abs(dy) <= 4)
        return;
    // A distance of 15 gives 1 step, 30 gives 2, and 60 gives 3, as it also passes the 50 mark.
    int steps = std::abs(dy) / 20 > 0 ? 2 : 1;
    if (std::abs(dy) / 50 > 0)
        ++steps;
    steps = std::min(steps, 3);
    int sign = p.y > g_pointerLast.y ? 1 : -1;
    // Dragging down gives a positive delta, so the content follows the pointer. Two steps up make
    // -240, which is 0xFF10 as 16 bits; the shift puts it in the high word, where WM_MOUSEWHEEL
    // carries it.
    auto delta = static_cast<uint16_t>(static_cast<int16_t>(sign * steps * ui::WHEEL_DELTA));
    CallSaved(ui::WM_MOUSEWHEEL, static_cast<ui::WPARAM>(delta) << 16, lParam);
    g_pointerLast = p;
    g_pointerMark = now;
    m_wheelEmulated = true;
}

// True means the message is finished and result is the answer. False makes StartProc call
// DefWindowProc, so many cases do their part and still return false to keep the default behaviour.
bool CxCoreUi::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                    ui::LRESULT& result, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    if (ProcessAxMessage(hwnd, msg))
        return true;
    result = 0;
    switch (msg) {
    case ui::WM_CREATE:
        OnCreate();
        return false;
    case ui::WM_CLOSE:
        // The owner is enabled before the default handling destroys this window. The system cannot
        // activate a disabled window, so otherwise it would bring another one to the front.
        if (m_modalOwnerDisabled && m_modalOwner) {
            ui::EnableWindow(m_modalOwner, true);
            ui::BringWindowToTop(m_modalOwner);
        }
        return false;
    case ui::WM_SIZE:
        ui::DefWindowProc(hwnd, msg, wParam, lParam);
        OnSize();
        return false;
    case ui::WM_MOVE:
    case ui::WM_WINDOWPOSCHANGED:
        NotifyState(1);
        return false;
    case ui::WM_SYSCOMMAND:
        // The system uses the low four bits itself, so they are masked off: 0xF032 becomes 0xF030,
        // which is SC_MAXIMIZE. The controls are told before the command is carried out.
        if ((wParam & 0xFFF0) == ui::SC_MINIMIZE)
            NotifyState(5);
        else if ((wParam & 0xFFF0) == ui::SC_MAXIMIZE)
            NotifyState(6);
        else if ((wParam & 0xFFF0) == ui::SC_RESTORE)
            NotifyState(4);
        return false;
    case ui::WM_DESTROY:
        OnDestroyWindow();
        return false;
    case kMsgLayeredRepaint:
        OnLayeredPaint();
        result = 1;
        return true;
    case kMsgD3DOff:
        EnableD3D(false);
        return true;
    case kMsgApplyLayered:
        ApplyLayeredStyle();
        return true;
    case kMsgRepaintTimer:
        // A nonzero wParam starts the repaint timer and zero stops it.
        if (wParam)
            ui::SetTimer(hwnd, kRepaintTimerId, kRepaintTimerMs);
        else
            ui::KillTimer(hwnd, kRepaintTimerId);
        return true;
    case ui::WM_TIMER:
        if (wParam == kRepaintTimerId)
            ui::PostMessage(hwnd, kMsgLayeredRepaint, 0, 0);
        else
            RouteMouse(ui::WM_TIMER, wParam, lParam);
        return false;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_LBUTTONUP:
    case ui::WM_MOUSEMOVE:
        return OnMouse(msg, wParam, lParam, result);
    case ui::WM_RBUTTONUP:
    case ui::WM_RBUTTONDOWN: {
        int handled = 0;
        if (!UiLib::SendToCaptureControl(msg, wParam, lParam, &handled))
            RouteMouse(msg, wParam, lParam);
        // The default handling must still run, as it makes the context menu message out of the
        // button release.
        return false;
    }
    case ui::WM_MOUSELEAVE:
        // Tracking ends once the system has reported a leave or a hover, so the next mouse move
        // has to ask for it again.
        m_trackArmed = true;
        RouteMouse(msg, wParam, lParam);
        return false;
    case ui::WM_MOUSEHOVER:
        m_trackArmed = true;
        RouteMouse(msg, wParam, lParam);
        return true;
    case ui::WM_MOUSEWHEEL:
        RouteMouse(msg, wParam, lParam);
        return false;
    case ui::WM_SHOWWINDOW:
        // A window that appears paints all of itself.
        if (wParam && lParam == 0 && IsLayered())
            RequestLayeredPaint();
        else if (wParam)
            ui::InvalidateRect(hwnd, nullptr, true);
        NotifyState(wParam ? 2 : 3);
        result = 1;
        return true;
    case ui::WM_NCCALCSIZE:
        result = OnNcCalcSize(wParam, lParam);
        return true;
    case ui::WM_NCHITTEST:
        if (IsResizable()) {
            ui::POINT p = PointOf(lParam);
            ui::ScreenToClient(hwnd, &p);
            // A zero code means the point is on no grip, and the default hit test decides.
            if (int code = HitTest(p)) {
                result = code;
                return true;
            }
        }
        return false;
    case ui::WM_EXITSIZEMOVE:
        SetInSizeMove(false);
        return false;
    case ui::WM_ENTERSIZEMOVE:
        SetInSizeMove(true);
        return false;
    // Both come only from this process (the display layer brings no outside
    // message in), so the pointers in wParam are ours.
    case kMsgSetWindowPos:
        if (auto* r = reinterpret_cast<const StSetWindowPos*>(wParam))
            result = ui::SetWindowPos(hwnd, r->insertAfter, r->x, r->y, r->cx, r->cy, r->flags) ? 1 : 0;
        return true;
    case kMsgRunOnThread:
        // The callable is used through the sender's pointer, so it has to live until the message
        // is handled. An empty one is skipped but still answered with 1.
        if (auto* call = reinterpret_cast<const CxWndCallable*>(wParam)) {
            if (*call)
                (*call)();
            result = 1;
        }
        return true;
    case ui::WM_GETMINMAXINFO:
        return false;
    // Both are answered without drawing: PaintWindow clears what it repaints, and an erase before
    // it would flicker.
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        result = 1;
        return true;
    default:
        break;
    }
    // The base is subtracted before the default handling, so 0x2111 is treated as 0x0111.
    if (msg >= kReflectFirst && msg <= kReflectLast) {
        result = ui::DefWindowProc(hwnd, msg - kReflectFirst, wParam, lParam);
        return true;
    }
    return false;
}

// A control that holds the capture gets the message first, and if it takes it no other control
// sees it. A true result from RouteMouse is read here as the mouse action being free for the
// window itself. The return value has the meaning it has in the map.
bool CxCoreUi::OnMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result)
{
    int captured = 0;
    ui::POINT p = PointOf(lParam);
    switch (msg) {
    case ui::WM_LBUTTONDOWN:
        // A press at 50, 40 arms the rectangle 49, 39 to 51, 41; WM_MOUSEMOVE starts a window move
        // once the pointer leaves it with the button down.
        SetDragRect(CxRect(p.x - 1, p.y - 1, p.x + 1, p.y + 1));
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return false;
        if (RouteMouse(msg, wParam, lParam) && IsMovable()) {
            ui::RECT c;
            ui::GetClientRect(m_hwnd, &c);
            // All four insets are added, so the right and bottom ones must be negative to move
            // inward: -8 on a client 400 wide puts the edge at 392. A press inside the inner area
            // does not move the window unless the insets are empty.
            CxRect inner(c.left + m_captionInsets.left, c.top + m_captionInsets.top, c.right + m_captionInsets.right,
                         c.bottom + m_captionInsets.bottom);
            if (m_captionInsets.IsEmpty() || !inner.ContainsPoint(p.x, p.y))
                StartMove(lParam, false);
        }
        return false;
    case ui::WM_LBUTTONDBLCLK:
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return true;
        if (IsResizable() && !HasActiveCtrlAt(p.x, p.y)) {
            ToggleMaximize();
            return true;
        }
        return !(RouteMouse(msg, wParam, lParam) && IsResizable());
    case ui::WM_LBUTTONUP:
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return false;
        if (!RouteMouse(msg, wParam, lParam)) {
            result = 1;
            return true;
        }
        return false;
    case ui::WM_MOUSEMOVE:
        if (m_hostState.IsSizeMove())
            return true;
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured)) {
            result = 1;
            return true;
        }
        RouteMouse(msg, wParam, lParam);
        if (IsDragArmed() && (wParam & ui::MK_LBUTTON) && !GetDragRect()->ContainsPoint(p.x, p.y)) {
            StartMove(lParam, true);
            return true;
        }
        if (m_trackArmed) {
            ui::TRACKMOUSEEVENT t { ui::TME_LEAVE | ui::TME_HOVER, m_hwnd, kHoverTrackMs };
            ui::TrackMouseEvent(&t);
            m_trackArmed = false;
        }
        return true;
    default:
        return false;
    }
}

// Pretends a press on the caption, so the system runs its own move loop. That message carries
// screen coordinates, hence the conversion. A posted one lets the current button message finish
// first; a sent one runs within the call.
void CxCoreUi::StartMove(ui::LPARAM lParam, bool send)
{
    ui::POINT screen = PointOf(lParam);
    ui::ClientToScreen(m_hwnd, &screen);
    ui::LPARAM at = ui::MakeLParam(screen.x, screen.y);
    if (send)
        ui::SendMessage(m_hwnd, ui::WM_NCLBUTTONDOWN, ui::HTCAPTION, at);
    else
        ui::PostMessage(m_hwnd, ui::WM_NCLBUTTONDOWN, ui::HTCAPTION, at);
}

// Runs inside WM_CREATE, before Create returns. The window gets its scaled size and its new
// procedure before the controls are attached, so they meet it in its final state.
void CxCoreUi::OnCreate()
{
    ApplyLayeredStyle();
    CxRedrawGuard batch(&m_hostState);
    ui::RECT w;
    ui::GetWindowRect(m_hwnd, &w);
    ui::RECT target = w;
    // The edges are scaled, not the size. At 150 percent a window from 100 to 500 becomes 150 to
    // 750, so its width goes from 400 to 600.
    if (!ui::IsZoomed(m_hwnd) && IsDpiScaled())
        target = ui::RECT { UiLib::ScaleByDpi(w.left), UiLib::ScaleByDpi(w.top), UiLib::ScaleByDpi(w.right),
                            UiLib::ScaleByDpi(w.bottom) };
    int width = target.Width();
    int height = target.Height();
    if (width != w.Width() || height != w.Height()) {
        if (ui::GetWindowStyle(m_hwnd) & ui::WS_CHILD) {
            ui::POINT origin { w.left, w.top };
            // The position of a child counts from its parent, so the screen origin is converted
            // before it is scaled.
            ui::MapWindowPoints(0, ui::GetParent(m_hwnd), &origin, 1);
            ui::SetWindowPos(m_hwnd, 0, UiLib::ScaleByDpi(origin.x), UiLib::ScaleByDpi(origin.y), width, height,
                             ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
        } else {
            // A top-level window only changes its size and stays where it was put.
            ui::SetWindowPos(m_hwnd, 0, 0, 0, width, height, ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        }
    }
    if (IsRoundCorner())
        ApplyWindowRegion(m_hwnd, nullptr);
    RebuildGrips();
    // The procedure returned is the one that was running, StartProc. From here on messages reach
    // SubclassProc first, and CallSaved leads back to the map.
    m_savedProc = ui::SetWindowProc(m_hwnd, &CxCoreUi::SubclassProc);
    ui::SetWindowUserData(m_hwnd, reinterpret_cast<intptr_t>(this));
    AttachAll();
    RegisterDropTarget();
    // A thick frame in the window style makes the window resizable even if nobody asked for it.
    SetResizable(IsResizable() || (ui::GetWindowStyle(m_hwnd) & ui::WS_THICKFRAME));
    UiLib::RegisterUiThread(sys::CurrentThreadId());
    if (m_hostState.IsUseD3D()) {
        m_d3d.SetWindow(m_hwnd);
        m_d3d.Create();
    }
}

// The window region and the grips depend on the client size, so both are rebuilt. The D3D device
// is only marked as lost here.
void CxCoreUi::OnSize()
{
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    ApplyWindowRegion(m_hwnd, &client);
    RebuildGrips();
    if (m_hostState.IsUseD3D())
        m_d3d.MarkLost();
}

void CxCoreUi::OnDestroyWindow()
{
    UiLib::RemoveWindowEvents(m_hwnd);
    // The old procedure goes back first, so the messages that remain, up to WM_NCDESTROY, go
    // straight to StartProc and skip the control filters.
    if (m_savedProc) {
        ui::SetWindowProc(m_hwnd, m_savedProc);
        m_savedProc = nullptr;
    }
    RevokeDropTarget();
    // The focus is shared by all windows of the library, so it is dropped only if it lies in this
    // one. This comes before the controls are removed, while the focused one can still be asked
    // for its host.
    if (CxAncestor* focus = UiLib::GetFocusControl(); focus && focus->GetHostWindow() == m_hwnd)
        UiLib::ForgetControl(&m_hostState, focus);
    ui::KillTimer(m_hwnd, kRepaintTimerId);
    RemoveAllCtrls();
    if (m_hostState.IsUseD3D())
        m_d3d.Destroy();
    CloseTouchKeyboardIfPending();
}

// If the timer is still waiting, it is killed and the closer runs now, since the window is going
// away. Without a closer only the timer is removed.
void CxCoreUi::CloseTouchKeyboardIfPending()
{
    if (UiLib::HasGlobalTimer(kTouchKeyboardTimer, 0)) {
        UiLib::KillGlobalTimer(kTouchKeyboardTimer, 0);
        if (g_touchKeyboardCloser)
            g_touchKeyboardCloser(true);
    }
}

// The owner's pointer is cleared before any deletion, and m_ownerRef is dropped so that the
// destructor does not write through it later. Deletion is delayed because StartProc, which called
// this, is still on the stack.
void CxCoreUi::OnFinalMessage(ui::HWND)
{
    if (m_ownerRef && *m_ownerRef)
        *m_ownerRef = nullptr;
    m_ownerRef = nullptr;
    if (IsSelfDelete())
        UiLib::DelayDeleteWindow(this);
}
