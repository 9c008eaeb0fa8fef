/*
 * Runs a window whose controls are objects, not windows. StaticProc finds the object behind a
 * handle and passes each message to the virtual WndProc, which routes mouse and key input to
 * controls, paints them, or hands the rest to onMessage. Painting goes through an off-screen
 * surface that is then copied to the window's pixels. Mouse routing, painting and teardown share
 * the control list and m_context, which holds the hover control. The tooltip window adds
 * self-deletion on its last message, and a small adapter reports the platform's monitors to the
 * DPI helpers.
 */
#include "uilib/wnd_interface.h"

#include "uilib/ancestor.h"
#include "uilib/ctrl_events.h"
#include "uilib/dpi.h"
#include "uilib/monitors.h"
#include "uilib/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr const wchar_t* kHostClass = L"CxHostWnd";
int g_toolTipBkImage = 0;

ui::RECT ToRect(const CxRect& r) { return ui::RECT { r.left, r.top, r.right, r.bottom }; }
CxRect FromRect(const ui::RECT& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

// Each half is read as a signed 16-bit value, since a point left of or above the origin is
// negative: a low word of 0xFFF6 must give x = -10, not 65526.
ui::POINT PointOf(ui::LPARAM lParam)
{
    return ui::POINT { static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                       static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
}

class CxWindowMonitorSource : public UiLib::IMonitorSource {
public:
    std::vector<UiLib::StMonitorInfo> Monitors() const override
    {
        std::vector<UiLib::StMonitorInfo> out;
        UiLib::MonitorHandle handle = 1;
        for (const ui::MonitorDesc& m : ui::GetMonitors()) {
            UiLib::StMonitorInfo info;
            // Handles are list positions plus one, which keeps 0 free for no monitor.
            // MonitorOfWindow applies the same rule, so index 0 is handle 1 in both; change them
            // together.
            info.handle = handle++;
            info.rect = FromRect(m.rect);
            info.workArea = FromRect(m.workArea);
            info.dpi = m.dpi;
            info.primary = m.primary;
            out.push_back(info);
        }
        return out;
    }
    UiLib::MonitorHandle MonitorOfWindow(uint32_t window) const override
    {
        int index = ui::MonitorIndexOfWindow(window);
        return index < 0 ? 0 : static_cast<UiLib::MonitorHandle>(index + 1);
    }
    CxPoint CursorPos() const override
    {
        ui::POINT p;
        ui::GetCursorPos(&p);
        return CxPoint(p.x, p.y);
    }
};

} // namespace

CxHostWnd::CxHostWnd() { m_context.SetWnd(this); }

CxHostWnd::~CxHostWnd()
{
    // The window must end before the controls are deleted, because WM_DESTROY still walks
    // m_controls. Inside this destructor the virtual WndProc resolves to CxHostWnd's own, so a
    // derived override no longer runs.
    Destroy();
    for (CxAncestor* c : m_owned)
        delete c;
}

bool CxHostWnd::Create(ui::HWND owner, const CxRect& rect, const std::wstring& name, uint32_t style, uint32_t exStyle)
{
    if (m_hwnd)
        return false;
    // A static local, so the class is registered once per process, by the first Create.
    static bool registered = [] {
        ui::RegisterWindowClass({ kHostClass, &CxHostWnd::StaticProc, ui::CS_DBLCLKS });
        return true;
    }();
    (void)registered;
    ui::WindowDesc d;
    d.className = kHostClass;
    d.title = name;
    d.style = style;
    d.exStyle = exStyle;
    d.x = rect.left;
    d.y = rect.top;
    d.cx = rect.Width();
    d.cy = rect.Height();
    d.parent = owner;
    // StaticProc picks this pointer up in WM_NCCREATE and sets m_hwnd there, so messages that
    // arrive before CreateWindow returns already find a valid handle.
    d.param = this;
    // Creating a host window lets its thread arm control timers.
    UiLib::RegisterTimerThread(sys::CurrentThreadId());
    m_hwnd = ui::CreateWindow(d);
    return m_hwnd != 0;
}

void CxHostWnd::Destroy()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        ui::DestroyWindow(m_hwnd);
    m_hwnd = 0;
}

void CxHostWnd::AddCtrl(CxAncestor* control, bool owned)
{
    if (!control)
        return;
    // Appending puts the control on top: it is painted last and hit-tested first.
    m_controls.push_back(control);
    if (owned)
        m_owned.push_back(control);
    control->Attach(m_hwnd, &m_context);
}

void CxHostWnd::RemoveCtrl(CxAncestor* control)
{
    // The context drops the control before the lists do. Nothing is deleted here, so a control
    // that was owned belongs to the caller afterwards.
    UiLib::ForgetControl(&m_context, control);
    std::erase(m_controls, control);
    std::erase(m_owned, control);
}

CxAncestor* CxHostWnd::ControlAt(ui::POINT point)
{
    // Later controls lie above earlier ones.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        CxAncestor* c = *it;
        // The first visible, enabled control under the point decides: its HitTest result is
        // returned even if null, and controls beneath it are not tried. Hidden or disabled ones
        // are passed over, so what lies below them can be hit.
        if (c->IsVisibleInTree() && c->IsEnabledInTree() && c->GetRect().ContainsPoint(point.x, point.y))
            return c->HitTest(&point, 1);
    }
    return nullptr;
}

void CxHostWnd::RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (m_context.IsSizeMove())
        return;
    int handled = 0;
    // Capture comes first; a true result ends routing before hover or focus can change.
    if (UiLib::SendToCaptureControl(msg, wParam, lParam, &handled))
        return;
    if (msg == ui::WM_MOUSEWHEEL) {
        // The wheel goes to the hover control without a lookup by point: in Win32 its lParam holds
        // screen coordinates, while ControlAt expects client ones.
        CxAncestor* hover = m_context.GetHoverControl();
        ui::LRESULT result = 0;
        if (hover && hover->IsEnabledInTree())
            hover->HandleMessage(msg, wParam, lParam, &result);
        return;
    }
    // A tracking request is used up when it fires, so WM_MOUSEHOVER and WM_MOUSELEAVE reset
    // m_tracking and the next move asks again.
    if (msg == ui::WM_MOUSEMOVE && !m_tracking) {
        ui::TRACKMOUSEEVENT t { ui::TME_LEAVE | ui::TME_HOVER, m_hwnd, ui::HOVER_DEFAULT };
        m_tracking = ui::TrackMouseEvent(&t);
    }
    CxAncestor* target = ControlAt(PointOf(lParam));
    // Set even when null, so moving onto empty space ends the previous hover.
    m_context.SetHoverControl(target);
    if (!target)
        return;
    if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_RBUTTONDOWN)
        UiLib::SetFocusControl(target);
    // ControlAt checked the top-level control; the target may be a child of it, and hover and
    // focus have changed since, so the target itself is checked now.
    if (target->IsVisibleInTree()) {
        ui::LRESULT result = 0;
        target->HandleMessage(msg, wParam, lParam, &result);
    }
}

void CxHostWnd::PaintCtrls(const CxRect& paintRect)
{
    m_context.SetPaintRect(paintRect);
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    CxRect parent = FromRect(client);
    // The surface is kept between paints and replaced only when the client size changes. Without
    // one, dc stays null and the controls are still laid out, but get null graphics.
    if (client.Width() > 0 && client.Height() > 0
        && (!m_surface || m_surface->Width() != client.Width() || m_surface->Height() != client.Height()))
        m_surface = gfx::Surface::Create(client.Width(), client.Height());
    gfx::HDC dc = m_surface ? gfx::CreateSurfaceDC(m_surface) : nullptr;
    if (m_surface) {
        // Row by row: a pixel call per pixel costs more than the controls' paint.
        int left = std::max(0, paintRect.left), right = std::min(m_surface->Width(), paintRect.right);
        // Clears four bytes per pixel. With a surface 100 wide and a paint rectangle from 10 to
        // 30, each row clears 80 bytes from byte 40. A rectangle from 120 to 150 gives left 120
        // and right 100; without this test the width of -20 would become a huge size_t.
        if (left < right) {
            uint8_t* data = m_surface->Data();
            for (int y = std::max(0, paintRect.top); y < std::min(m_surface->Height(), paintRect.bottom); ++y)
                std::memset(data + static_cast<size_t>(y) * m_surface->Stride() + left * 4, 0, static_cast<size_t>(right - left) * 4);
            m_surface->MarkDirty();
        }
    }
    {
        // The enclosing block destroys graphics before DeleteDC releases the dc it was built on.
        std::unique_ptr<CxGraphics> graphics;
        if (dc)
            graphics = std::make_unique<CxGraphics>(dc, paintRect);
        for (CxAncestor* c : m_controls) {
            if (!c->IsVisibleInTree())
                continue;
            // Layout comes before clipping, so a control's rectangle is updated even when it turns
            // out to need no painting.
            const CxRect& r = c->UpdateRect(parent);
            CxRect clip;
            // The second argument is what a control lays itself out against.
            if (UiLib::PaintClipRect(&m_context, &r, &clip, UiLib::PaintIsFlagSet(&m_context)))
                c->Paint(graphics.get(), parent, clip, 0);
        }
    }
    if (dc)
        gfx::DeleteDC(dc);
    if (m_surface) {
        if (auto target = ui::GetWindowSurface(m_hwnd)) {
            // The lock covers the whole copy. The target is indexed in pixels and the surface in
            // bytes: row 2 of a target 100 wide starts at pixel 200, but at byte 2 * Stride() in
            // the source. The smaller of both sizes bounds the copy in case they differ.
            std::lock_guard lock(target->mutex);
            const uint8_t* data = std::as_const(*m_surface).Data();
            int width = std::min(target->width, m_surface->Width());
            for (int y = 0; y < std::min(target->height, m_surface->Height()); ++y)
                std::memcpy(&target->pixels[static_cast<size_t>(y) * target->width],
                            data + static_cast<size_t>(y) * m_surface->Stride(), static_cast<size_t>(width) * 4);
        }
    }
    m_context.SetRelayoutAll(false);
    ++m_paintCount;
    m_lastPaint = paintRect;
}

void CxHostWnd::InvalidateRgn(const CxInvalidRegion* region)
{
    // Requests for a hidden window are dropped; nothing is lost, as WM_SHOWWINDOW invalidates the
    // whole client area.
    if (!region || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    std::vector<ui::RECT> rects;
    for (const CxRect& r : region->Rects())
        rects.push_back(ToRect(r));
    ui::InvalidateRects(m_hwnd, rects, false);
}

void CxHostWnd::InvalidateRect(const CxRect* rect)
{
    if (!rect || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    ui::RECT r = ToRect(*rect);
    ui::InvalidateRect(m_hwnd, &r, false);
}

void CxHostWnd::Redraw()
{
    if (m_hwnd && ui::IsWindowVisible(m_hwnd))
        ui::InvalidateRect(m_hwnd, nullptr, false);
}

void CxHostWnd::Close()
{
    // WM_CLOSE reaches onMessage if one is set, which can thus refuse to close. No member is
    // touched after the send, since a CxToolTipWnd may have deleted itself by then.
    if (m_hwnd && ui::IsWindow(m_hwnd))
        ui::SendMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
}

ui::LRESULT CxHostWnd::StaticProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The stored pointer must be a CxHostWnd*, the type Create passed: with two base classes,
    // another type could mean another address. The message then goes on to WndProc, so an
    // onMessage set before Create sees it too, and in Win32 answering it with 0 cancels the
    // window.
    if (msg == ui::WM_NCCREATE) {
        auto* cs = reinterpret_cast<ui::CreateStruct*>(lParam);
        ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(cs->param));
        static_cast<CxHostWnd*>(cs->param)->m_hwnd = hwnd;
    }
    auto* self = reinterpret_cast<CxHostWnd*>(ui::GetWindowUserData(hwnd));
    if (!self)
        return ui::DefWindowProc(hwnd, msg, wParam, lParam);
    return self->WndProc(msg, wParam, lParam);
}

ui::LRESULT CxHostWnd::WndProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    switch (msg) {
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONUP:
    case ui::WM_RBUTTONDBLCLK:
    case ui::WM_MOUSEWHEEL:
        RouteMouse(msg, wParam, lParam);
        return 0;
    case ui::WM_MOUSEHOVER: {
        m_tracking = false;
        ui::LRESULT result = 0;
        if (CxAncestor* hover = m_context.GetHoverControl())
            hover->HandleMessage(msg, wParam, lParam, &result);
        return 0;
    }
    case ui::WM_MOUSELEAVE:
        m_tracking = false;
        m_context.SetHoverControl(nullptr);
        return 0;
    case ui::WM_KEYDOWN: {
        // To the focus control, else the hover control, through its outermost control.
        CxAncestor* target = UiLib::GetFocusControl();
        // The focus control may belong to another window; keys then go to this window's hover
        // control.
        if (!target || target->GetHostWindow() != m_hwnd)
            target = m_context.GetHoverControl();
        while (target && target->GetParent())
            target = target->GetParent();
        ui::LRESULT result = 0;
        if (target && target->IsVisibleInTree())
            target->HandleMessage(msg, wParam, lParam, &result);
        return 0;
    }
    case ui::WM_KILLFOCUS:
        UiLib::OnWindowFocusLost(m_hwnd);
        return 0;
    case ui::WM_ENTERSIZEMOVE:
        m_context.BeginSizeMove();
        return 0;
    case ui::WM_EXITSIZEMOVE:
        m_context.EndSizeMove();
        return 0;
    case ui::WM_SIZE:
        UiLib::HostSetFlag(&m_context, true);
        Redraw();
        return 0;
    case ui::WM_SHOWWINDOW:
        // A window that appears paints all of itself.
        if (wParam)
            ui::InvalidateRect(m_hwnd, nullptr, true);
        return 0;
    case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps;
        // BeginPaint supplies rcPaint and validates the update region; without it Win32 would keep
        // sending WM_PAINT.
        ui::BeginPaint(m_hwnd, &ps);
        PaintCtrls(FromRect(ps.rcPaint));
        ui::EndPaint(m_hwnd, &ps);
        return 0;
    }
    case ui::WM_DESTROY: {
        // Done while m_hwnd is still set, as the event bus is keyed by it. The controls stay in
        // the list, and owned ones live until the destructor.
        CxCtrlEventBus::Instance().RemoveWindow(m_hwnd);
        for (CxAncestor* c : m_controls)
            UiLib::ForgetControl(&m_context, c);
        return 0;
    }
    case ui::WM_NCDESTROY:
        // The user data goes first because the call needs the handle. Later messages then fall to
        // DefWindowProc, and a zero m_hwnd lets Create run again.
        ui::SetWindowUserData(m_hwnd, 0);
        m_hwnd = 0;
        return 0;
    default:
        break;
    }
    // The handler's answer is final, so it must call DefWindowProc itself for messages it wants
    // treated normally.
    if (onMessage)
        return onMessage(msg, wParam, lParam);
    return ui::DefWindowProc(m_hwnd, msg, wParam, lParam);
}

void CxToolTipWnd::SetInsets(int left, int top, int right, int bottom)
{
    // Scaled once, at the time of the call; GetInsets returns the scaled values.
    m_insets = CxRect(UiLib::ScaleByDpi(left), UiLib::ScaleByDpi(top), UiLib::ScaleByDpi(right),
                      UiLib::ScaleByDpi(bottom), true);
}

ui::LRESULT CxToolTipWnd::WndProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (msg == ui::WM_NCDESTROY) {
        // The base runs first, while the object surely exists, and its result is kept in a local
        // because the object may be gone by the return.
        ui::LRESULT r = CxHostWnd::WndProc(msg, wParam, lParam);
        // The owner's pointer is nulled before deletion so it never dangles; the slot must
        // therefore outlive this window.
        if (m_ownerSlot)
            *m_ownerSlot = nullptr;
        m_ownerSlot = nullptr;
        // The final message: the object goes on the next deletion tick, or at
        // once when this thread cannot arm it.
        if (UiLib::IsTimerThread(sys::CurrentThreadId()))
            UiLib::DelayDeleteWindow(this);
        else
            delete this;
        return r;
    }
    return CxHostWnd::WndProc(msg, wParam, lParam);
}

namespace UiLib {

void SetToolTipBkImage(int imageId) { g_toolTipBkImage = imageId; }
int GetToolTipBkImage() { return g_toolTipBkImage; }

void UseWindowLayerMonitors()
{
    // The source is replaced before the cache is reset, so values looked up afresh come from the
    // new one.
    SetMonitorSource(std::make_shared<CxWindowMonitorSource>());
    ResetDpiCache();
}

} // namespace UiLib
