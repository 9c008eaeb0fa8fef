/*
 * Runs a window that hosts windowless controls: it creates the window, routes input to the
 * controls, paints them and supplies pictures and buttons to the taskbar. StartProc binds the
 * object to its handle, and OnCreate then puts SubclassProc in front; from there a message passes
 * WindowProc (focus, filters, wheel, pointer), CallSaved, StartProc, ProcessWindowMessage and last
 * DefWindowProc. Painting has two paths: an ordinary window invalidates and PaintWindow redraws
 * the dirty part into a kept surface, while a layered one posts a request that OnLayeredPaint
 * turns into a whole frame. OnDestroyWindow undoes what OnCreate set up while the handle is still
 * valid, and OnFinalMessage releases the owner's pointer after WM_NCDESTROY. Pointer tracking and
 * the animation snapshot are process-wide and have no lock.
 */
#include "uilib/windows/core_ui.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/layered_style.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/window_background.h"
#include "uilib/windows/drop_target.h"
#include "uilib/windows/tool_tip_card.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/com.h"
#include "platform/gfx/system.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "platform/ui/d3d_window_port.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_filter.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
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
// Least time between two wheel messages made from a touch drag; PointerUpdate lets movement add up
// meanwhile.
constexpr uint32_t kPointerWheelGapMs = 200;

// Process-wide, touched only on UI threads (as the pointer state of the system is).
ui::POINT g_pointerLast {};
// Tick of the last emulated wheel message, or of the first pointer update while there has been
// none.
uint64_t g_pointerMark = 0;
// Tells "no mark yet" apart from a mark whose tick is 0.
bool g_pointerMarked = false;
// Called with true when a window is destroyed while the touch keyboard timer is pending; it may be
// empty.
std::function<void(bool)> g_touchKeyboardCloser;

// The desktop composition calls of the taskbar pictures, taken by name.
constexpr const wchar_t* kDwmLibrary = L"Dwmapi.dll";
constexpr uint32_t DWMWA_FORCE_ICONIC_REPRESENTATION = 7;
constexpr uint32_t DWMWA_HAS_ICONIC_BITMAP = 10;
using DwmSetWindowAttributeFn = sys::HRESULT (*)(ui::HWND, uint32_t, const void*, uint32_t);
using DwmInvalidateIconicBitmapsFn = sys::HRESULT (*)(ui::HWND);
using DwmSetIconicThumbnailFn = sys::HRESULT (*)(ui::HWND, gfx::HBITMAP, uint32_t);
using DwmSetIconicLivePreviewBitmapFn = sys::HRESULT (*)(ui::HWND, gfx::HBITMAP, const ui::POINT*, uint32_t);

// The picture of the window that animates now (one window at a time, as
// the Parts of the program use it; no lock, UI threads only).
struct WindowSnapshot {
    ui::HWND hwnd { 0 };
    // Says how dc is given back: to the Direct3D context when true, by DeleteDC when false.
    bool fromD3D { false };
    // Borrowed from the animating window, so the snapshot has to be released before that window's
    // context goes.
    CxD3DContext* d3d { nullptr };
    // The pixels behind dc on the GDI path; empty when dc came from Direct3D.
    gfx::SurfacePtr surface;
    // A non-null dc is what makes the snapshot active, so it is set once the picture is ready.
    gfx::HDC dc { nullptr };

    bool IsActive(ui::HWND window) const { return dc && hwnd == window; }
    // Gives the DC back the way it was obtained, then resets the fields. An empty snapshot passes
    // through unchanged, so CaptureSnapshot can call this without a check.
    void Release()
    {
        // Both are tested because a capture that stopped early can leave fromD3D set with no
        // context stored.
        if (fromD3D && d3d)
            d3d->ReleaseSurfaceDC(false);
        else if (dc)
            gfx::DeleteDC(dc);
        *this = WindowSnapshot {};
    }
};
WindowSnapshot g_snapshot;

ui::RECT ToRect(const CxRect& r) { return ui::RECT { r.left, r.top, r.right, r.bottom }; }
CxRect FromRect(const ui::RECT& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

// The 16-bit halves are read as signed, since a point left of or above the origin is negative: a
// low word of 0xFFF6 is -10, not 65526.
ui::POINT PointOf(ui::LPARAM lParam)
{
    return ui::POINT { static_cast<int16_t>(ui::LoWord(static_cast<uintptr_t>(lParam))),
                       static_cast<int16_t>(ui::HiWord(static_cast<uintptr_t>(lParam))) };
}

} // namespace

// Sets links only; there is no window until Create, during which StartProc fills in m_hwnd.
CxCoreUi::CxCoreUi()
{
    m_hostState.SetWnd(this);
    m_hostState.SetToolTipMaker(&UiLib::MakeToolTipCard);
    SetWnd(this);
}

// The window goes first, while the members are still alive: destroying it runs the WM_DESTROY and
// WM_NCDESTROY handlers on this object before the call returns.
CxCoreUi::~CxCoreUi()
{
    Destroy();
    ReleaseDwm();
    RevokeDropTarget();
    RemoveAllCtrls();
    // Matters when no final message has cleared m_ownerRef, as for an object whose window was
    // never made. The comparison leaves a pointer alone that by now names another object.
    if (m_ownerRef && *m_ownerRef == this)
        *m_ownerRef = nullptr;
}

// Returns the new handle, or 0 when creation fails or the object already has a window. The param
// argument is ignored, because the creation parameter carries the object itself. m_hwnd is set by
// StartProc during the call, so WM_CREATE handlers can already use it.
ui::HWND CxCoreUi::Create(ui::HWND parent, const CxRect& rect, const std::wstring& name, uint32_t style,
                          uint32_t exStyle, int32_t id, void* param)
{
    (void)param;
    if (m_hwnd)
        return 0;
    // A static initializer runs once per process, so the class is registered on the first Create
    // and not again.
    static bool registered = [] {
        ui::RegisterWindowClass({ kCoreUiClass, &CxCoreUi::StartProc, ui::CS_DBLCLKS });
        return true;
    }();
    (void)registered;
    ui::WindowDesc d;
    d.className = kCoreUiClass;
    d.title = name;
    // Style 0 stands for the default child style, so a caller who wants a top-level window must
    // pass at least one style bit.
    d.style = style ? style : kDefaultStyle;
    d.exStyle = exStyle;
    d.x = rect.left;
    d.y = rect.top;
    d.cx = rect.Width();
    d.cy = rect.Height();
    d.parent = parent;
    d.id = id;
    // StartProc reads this pointer back at WM_NCCREATE and stores it as the window's user data.
    d.param = this;
    ui::HWND hwnd = ui::CreateWindow(d);
    // StartProc may have stored a handle before creation failed; left set, it would make the next
    // Create refuse.
    if (!hwnd)
        m_hwnd = 0;
    return hwnd;
}

void CxCoreUi::Destroy()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        ui::DestroyWindow(m_hwnd);
}

// The object writes null through owner when it ends, so the pointer variable must outlive the
// window, or the object if no window is made.
void CxCoreUi::SetSelfDelete(CxCoreUi** owner, bool deleteOnFinal)
{
    m_ownerRef = owner;
    SetSelfDeleteFlag(deleteOnFinal);
}

bool CxCoreUi::SendSetWindowPos(ui::HWND insertAfter, int x, int y, int cx, int cy, ui::UINT flags)
{
    // The record lives on this stack frame. That works because SendMessage returns after the
    // window has handled it; a posted message would read a dead record.
    StSetWindowPos record { insertAfter, x, y, cx, cy, flags };
    ui::ShowWindow(m_hwnd, ui::SW_HIDE);
    ui::SendMessage(m_hwnd, kMsgSetWindowPos, reinterpret_cast<ui::WPARAM>(&record), 0);
    // The answer is that of ShowWindow and says nothing about whether the move worked.
    return ui::ShowWindow(m_hwnd, ui::SW_SHOWNOACTIVATE);
}

// The flag is kept even when there is no window yet; OnCreate then does the registration.
void CxCoreUi::EnableDropTarget(bool enable)
{
    m_dropEnabled = enable;
    if (enable)
        RegisterDropTarget();
    else
        RevokeDropTarget();
}

// Reaches only a target that is registered at the moment, so the option has to be set after
// registration and again after the target is replaced.
void CxCoreUi::SetDropTargetOption(int option)
{
    if (m_dropTarget)
        m_dropTarget->AddFormat(uint32_t(option));
}

void CxCoreUi::RegisterDropTarget()
{
    // Repeated calls do nothing: the wish, a missing target and an existing window are all needed.
    if (!m_dropEnabled || m_dropTarget || !m_hwnd)
        return;
    auto target = std::make_unique<CxIDropTargetImpl>();
    target->SetReceiver(this);
    // On failure the unique_ptr deletes the target and m_dropTarget stays null, so a later call
    // can try again.
    if (sys::Failed(target->Register(m_hwnd)))
        return;
    // From here the raw member owns the target, until RevokeDropTarget takes it back.
    m_dropTarget = target.release();
}

void CxCoreUi::RevokeDropTarget()
{
    if (!m_dropTarget)
        return;
    // The member is null before Revoke runs, so a nested or second call finds nothing to do. Both
    // WM_DESTROY and the destructor come here.
    std::unique_ptr<CxIDropTargetImpl> target(std::exchange(m_dropTarget, nullptr));
    target->Revoke();
}

// Offers the data to the control under the cursor, then to the window's own default. The format
// and the client coordinates travel as integers in pointer-typed arguments, so a receiver must
// convert them back and not dereference them.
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

// Shows the window and returns at once; no message loop runs here, so the caller learns of the end
// by other means.
void CxCoreUi::ShowModal(ui::HWND owner)
{
    m_modalOwnerDisabled = true;
    if (ui::HWND parent = ui::GetParent(m_hwnd))
        ui::EnableWindow(parent, false);
    // Centred on the owner.
    ui::RECT o {}, w {};
    if (owner && ui::GetWindowRect(owner, &o) && ui::GetWindowRect(m_hwnd, &w)) {
        // Half the difference in size goes on each side: an owner from 100 to 900 and a window 300
        // wide give 100 + (800 - 300) / 2 = 350. A window larger than its owner gets a negative
        // offset and sticks out evenly.
        int x = o.left + (o.Width() - w.Width()) / 2;
        int y = o.top + (o.Height() - w.Height()) / 2;
        ui::SetWindowPos(m_hwnd, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    // Kept for WM_CLOSE, which enables this window again and raises it; with a null owner that
    // step is left out.
    m_modalOwner = owner;
}

// Returns before the window has seen the message, unlike CloseWindow, which waits for the answer.
void CxCoreUi::PostClose() { ui::PostMessage(m_hwnd, ui::WM_CLOSE, 0, 0); }

// Without a window just the wish is stored, and OnCreate makes the device. With one, the device is
// always torn down and built anew, even if it was on already; SetD3DOption relies on this to apply
// a new multisample setting.
void CxCoreUi::EnableD3D(bool enable)
{
    m_hostState.SetUseD3D(enable);
    if (!m_hwnd)
        return;
    m_d3d.Destroy();
    if (enable) {
        // What the device presents reaches the window's surface.
        ui::InstallDirect3DWindowPort();
        m_d3d.SetWindow(m_hwnd);
        m_d3d.Create();
    }
}

void CxCoreUi::SetD3DOption(bool multisample)
{
    m_d3d.SetMultisample(multisample);
    EnableD3D(IsD3DEnabled());
}

// The current extended style is read first, so bits other than the layered one survive. The alpha
// argument counts only when on is true.
void CxCoreUi::SetLayeredAttributes(ui::HWND hwnd, bool on, uint8_t alpha)
{
    uint32_t ex = ui::GetWindowExStyle(hwnd);
    if (on) {
        ui::SetWindowExStyle(hwnd, ex | ui::WS_EX_LAYERED);
        ui::SetLayeredWindowAttributes(hwnd, 0, alpha, ui::LWA_ALPHA);
    } else {
        ui::SetWindowExStyle(hwnd, ex & ~ui::WS_EX_LAYERED);
        ui::SetLayeredWindowAttributes(hwnd, 0, 255, ui::LWA_ALPHA);
    }
}

// Dropping the buffers also drops the cached background, which buffer modes 0 and 1 would
// otherwise copy into the next frame unchanged.
void CxCoreUi::FlushFrame()
{
    m_buffers.Release();
    Redraw();
}

void CxCoreUi::DrawBackground(CxGraphics* graphics, const CxRect& rect)
{
    // No image, no background: layered frames stay clear there.
    if (!m_bkImage.IsLoaded())
        return;
    UiLib::DrawWindowBackground(graphics, rect, &m_bkImage, GetBkDrawMode(), *GetBkMargins());
}

// The command is posted, so the window still has its old state on return; the answer tells which
// state was asked for.
bool CxCoreUi::ToggleMaximize()
{
    bool maximize = !ui::IsZoomed(m_hwnd);
    ui::PostMessage(m_hwnd, ui::WM_SYSCOMMAND, maximize ? ui::SC_MAXIMIZE : ui::SC_RESTORE, 0);
    return maximize;
}

// Sends the close, so the window may already be destroyed when this returns; use m_hwnd afterwards
// only after a new check.
ui::LRESULT CxCoreUi::CloseWindow()
{
    if (m_hwnd && ui::IsWindow(m_hwnd))
        return ui::SendMessage(m_hwnd, ui::WM_CLOSE, 0, 0);
    return 0;
}

// Reports what WindowProc recorded at the last left or right button press, not the state of a
// finger now.
bool CxCoreUi::IsTouchPress() { return UiLib::GetMouseExtraInfo() != 0; }
void CxCoreUi::SetTouchKeyboardCloser(std::function<void(bool)> closer) { g_touchKeyboardCloser = std::move(closer); }

// A layered window has no partial update here, so the region is dropped and a whole frame
// requested. An ordinary window that is hidden needs no record of the region, as WM_SHOWWINDOW
// invalidates its whole client area.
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

void CxCoreUi::InvalidateRect(const CxRect* rect)
{
    if (IsLayered()) {
        RequestLayeredPaint();
        return;
    }
    // A null rectangle means nothing to do here, whereas the system call would take it as the
    // whole client area.
    if (!rect || !m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    ui::RECT r = ToRect(*rect);
    ui::InvalidateRect(m_hwnd, &r, false);
}

// Unlike the two methods above, this tests visibility before the layered case, so a hidden layered
// window gets no request from here.
void CxCoreUi::Redraw()
{
    if (!m_hwnd || !ui::IsWindowVisible(m_hwnd))
        return;
    if (IsLayered())
        RequestLayeredPaint();
    else
        ui::InvalidateRect(m_hwnd, nullptr, false);
}

void CxCoreUi::SetLayered(bool layered)
{
    m_hostState.SetLayeredPaint(layered);
    // Posted, so the style changes on the window's own thread and after any frame in progress;
    // OnLayeredPaint itself calls this in the middle of a frame. Without a window, OnCreate
    // applies the style later.
    if (m_hwnd)
        ui::PostMessage(m_hwnd, kMsgApplyLayered, 0, 0);
    // Turning layered off again does not bring the border back.
    if (layered)
        SetDrawBorder(false);
}

void CxCoreUi::SetAlpha(uint8_t alpha)
{
    // Takes effect when a layered frame is handed to the system with m_blend; an ordinary window
    // merely repaints.
    m_blend.sourceConstantAlpha = alpha;
    Redraw();
}

void CxCoreUi::RequestLayeredPaint()
{
    // Before the window exists there is nothing to post to, and a pending
    // flag left set would hold back every later frame.
    if (!m_hwnd)
        return;
    // The request that turns the flag from false to true posts the message; later ones find it set
    // and post nothing. OnLayeredPaint clears the flag before drawing, so a request made during a
    // frame leads to another frame.
    if (!ExchangePending(true))
        ui::PostMessage(m_hwnd, kMsgLayeredRepaint, 0, 0);
}

int CxCoreUi::RedrawLayered()
{
    if (!IsLayered())
        return 0;
    // OnLayeredPaint draws nothing unless a request is pending. A repaint message already in the
    // queue then finds the flag cleared and draws no second frame.
    ExchangePending(true);
    OnLayeredPaint();
    return 1;
}

// Compares the wanted state with the style the window really has and acts on a difference, so
// calling it before every frame costs little.
void CxCoreUi::ApplyLayeredStyle()
{
    if (!m_hwnd || !ui::IsWindow(m_hwnd))
        return;
    uint32_t ex = ui::GetWindowExStyle(m_hwnd);
    bool has = (ex & ui::WS_EX_LAYERED) != 0;
    // After a dialog's failed layered update the process adds nothing.
    if (IsLayered() && !has) {
        ui::SetWindowExStyle(m_hwnd, ex | UiLib::LayeredStyleValue());
        // With the flag cleared, the Redraw below posts a new request even if an older one was
        // still marked as pending.
        ExchangePending(false);
        Redraw();
    } else if (!IsLayered() && has) {
        ui::SetWindowExStyle(m_hwnd, ex & ~ui::WS_EX_LAYERED);
        Redraw();
    }
}

// One layered frame: offered to the window first, then Direct3D, Direct2D or
// GDI. A failed update on the Direct3D path turns Direct3D off and asks for
// another frame; on the others it turns layered off, so the next paint is
// an ordinary one.
void CxCoreUi::OnLayeredPaint()
{
    // The exchange consumes the request, also for a minimized window, which gets its next frame
    // from a later request.
    if (!ExchangePending(false) || ui::IsIconic(m_hwnd))
        return;
    // The system refuses a layered update for a window that lacks the style, so the style is
    // brought up to date first.
    if (IsLayered())
        ApplyLayeredStyle();
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    if (c.Width() <= 0 || c.Height() <= 0)
        return;
    gfx::HDC screen = ui::GetDC(m_hwnd);
    if (!screen)
        return;
    ui::SIZE size { c.Width(), c.Height() };
    // The frame shows where the window is when it lands: another thread may
    // move the window while the frame is drawn (a drag pop-up follows the
    // cursor from a worker), and a position read before drawing would put it back.
    CxLayeredDrawFn update = [this, screen, size](gfx::HDC source) {
        ui::POINT src { 0, 0 };
        ui::SIZE sz = size;
        if (sz.cx == 0 || sz.cy == 0)
            return false;
        return ui::UpdateLayeredWindow(m_hwnd, screen, nullptr, &sz, source, &src, 0, &m_blend, ui::ULW_ALPHA);
    };
    // Counts frames started, including those whose update then fails.
    ++m_layeredFrames;
    CxRect client = FromRect(c);
    m_hostState.SetPaintRect(client);
    // A true answer means the window has drawn and shown its own frame through update, so nothing
    // is left to do in this branch.
    if (CustomLayeredDraw(update)) {
    } else if (IsD3DEnabled()) {
        if (!LayeredFrameD3D(update)) {
            EnableD3D(false);
            Redraw();
        }
    } else {
        PrepareLayerBuffers();
        if (m_buffers.HasFrame()) {
            gfx::HDC frame = m_buffers.FrameDc();
            if (IsD2DEnabled()) {
                // This object's scope closes before update reads the frame DC, so its drawing is
                // finished by then.
                CxGraphics graphics(frame, client);
                graphics.AttachD2D(&m_d2d);
                // The frame reaches the screen through the layered update, so the graphics object
                // must not present it by itself.
                graphics.SetPresentOnEnd(false);
                ComposeScene(&graphics);
            } else {
                PaintLayeredGdi(frame, m_buffers.Rect());
            }
            if (!update(frame) && IsLayered())
                SetLayered(false);
            m_buffers.EndFrame();
        }
    }
    ui::ReleaseDC(m_hwnd, screen);
}

// Renders the scene on the device and lends its surface to update as a DC. The answer is false
// both when no DC can be had and when the update fails; OnLayeredPaint treats the two alike and
// leaves Direct3D.
bool CxCoreUi::LayeredFrameD3D(const CxLayeredDrawFn& update)
{
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    CxGraphics graphics(static_cast<gfx::HDC>(nullptr), FromRect(c));
    graphics.AttachD3D(&m_d3d);
    graphics.SetPresentOnEnd(false);
    ComposeScene(&graphics);
    // The scene ends before its pixels are read back.
    graphics.EndDraw();
    gfx::HDC back = nullptr;
    m_d3d.GetSurfaceDC(&back);
    bool shown = back && update(back);
    m_d3d.ReleaseSurfaceDC(false);
    return shown;
}

// Draws from back to front, with the border last so that controls cannot cover it. The layout is
// settled right before the controls paint, after the pre-paint hook had its chance to change them.
// GDI frames do not come here: their background and border are laid down by PrepareLayerBuffers.
void CxCoreUi::ComposeScene(CxGraphics* graphics)
{
    CxRect clip = graphics->GetClipRect();
    DrawBackground(graphics, clip);
    OnPrePaint(graphics);
    RelayoutAll();
    PaintCtrls(graphics);
    OnPostPaint(graphics);
    DrawBorder(graphics, clip);
}

// Leaves a frame buffer that already holds the background, as the mode asks. Mode 0 keeps frame
// and cache between frames, mode 1 keeps the cache but makes a new frame, and mode 2 keeps neither
// and paints the background straight into the frame.
void CxCoreUi::PrepareLayerBuffers()
{
    // Without buffers HasFrame is false, so the caller skips drawing for a hidden window.
    if (!ui::IsWindowVisible(m_hwnd)) {
        m_buffers.Release();
        return;
    }
    int mode = m_buffers.GetMode();
    if (mode == 0 && m_buffers.HasFrame() && m_buffers.HasCache()) {
        m_buffers.CopyCacheToFrame();
        return;
    }
    if (mode == 2)
        m_buffers.Release();
    else if (mode == 1)
        m_buffers.ReleaseFrame();
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    gfx::HDC windowDc = ui::GetDC(m_hwnd);
    CxRect client = FromRect(c);
    m_buffers.SetRect(client);
    m_buffers.CreateFrame();
    // The cache is painted only at the moment it is created. Whoever changes the background must
    // therefore drop it, as FlushFrame and OnSize do.
    if (mode != 2 && !m_buffers.HasCache() && m_buffers.CreateCache())
        PaintBackgroundLayer(m_buffers.CacheDc(), client);
    // When the cache could not be made, the background is painted directly, so a frame starts with
    // one either way.
    if (m_buffers.HasFrame() && m_buffers.HasCache())
        m_buffers.CopyCacheToFrame();
    else if (m_buffers.HasFrame())
        PaintBackgroundLayer(m_buffers.FrameDc(), client);
    if (windowDc)
        ui::ReleaseDC(m_hwnd, windowDc);
}

// Used for the cache, for a frame without a cache and for the animation snapshot. The border comes
// after the hook, so what the hook draws lies beneath it.
void CxCoreUi::PaintBackgroundLayer(gfx::HDC dc, const CxRect& rect)
{
    CxGraphics graphics(dc, rect);
    DrawBackground(&graphics, rect);
    OnPaintLayerBackground(&m_buffers);
    DrawBorder(&graphics, rect);
}

// Draws the foreground only and expects dc to hold the background already, from
// PrepareLayerBuffers or PaintBackgroundLayer.
void CxCoreUi::PaintLayeredGdi(gfx::HDC dc, const CxRect& rect)
{
    OnBeginLayerPaint(&m_buffers);
    OnPaintDc(dc);
    CxGraphics graphics(dc, rect);
    OnPrePaint(&graphics);
    RelayoutAll();
    PaintCtrls(&graphics);
    OnEndLayerPaint(&m_buffers);
}

// With a target the picture goes through GDI; without one its rows are written straight into the
// window's surface.
void CxCoreUi::ShowPaintSurface(ui::HWND hwnd, const gfx::SurfacePtr& surface, gfx::HDC target)
{
    if (!surface)
        return;
    if (target) {
        gfx::HDC source = gfx::CreateSurfaceDC(surface);
        gfx::BitBlt(target, 0, 0, surface->Width(), surface->Height(), source, 0, 0, gfx::SRCCOPY);
        gfx::DeleteDC(source);
        return;
    }
    auto window = ui::GetWindowSurface(hwnd);
    if (!window)
        return;
    // Held for the whole copy, so the pixels cannot be replaced or read half-written by code that
    // takes the same mutex.
    std::lock_guard lock(window->mutex);
    const uint8_t* data = std::as_const(*surface).Data();
    // During a resize the two sizes can differ, so just the common part is copied. The window's
    // rows are counted in pixels and the source's in bytes: with a window 100 wide, row 2 starts
    // at pixel 200 here and at byte 2 * Stride() there.
    int width = std::min(window->width, surface->Width());
    for (int y = 0; y < std::min(window->height, surface->Height()); ++y)
        std::memcpy(&window->pixels[static_cast<size_t>(y) * window->width],
                    data + static_cast<size_t>(y) * surface->Stride(), static_cast<size_t>(width) * 4);
}

// WM_PRINTCLIENT and 1501: the window's hook draws into a white memory DC,
// copied into the DC that came in wParam (1501 brings none).
void CxCoreUi::PrintClient(ui::UINT msg, ui::WPARAM wParam)
{
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    CxRect client = FromRect(c);
    // Set ahead of the size test, so that 1501 records an empty client area too.
    if (msg == kMsgLayeredRepaint)
        m_updateRect = client;
    if (c.Width() <= 0 || c.Height() <= 0)
        return;
    auto memory = gfx::Surface::Create(c.Width(), c.Height());
    if (!memory)
        return;
    memory->Fill(0xFFFFFFFF);
    gfx::HDC dc = gfx::CreateSurfaceDC(memory);
    m_updateRect = client;
    OnPrintClient(dc, client);
    if (auto target = reinterpret_cast<gfx::HDC>(wParam))
        gfx::BitBlt(target, 0, 0, c.Width(), c.Height(), dc, 0, 0, gfx::SRCCOPY);
    gfx::DeleteDC(dc);
}

// Repaints the dirty part of a surface kept between paints, then copies the whole surface to the
// window. Pixels outside paintRect stay from earlier paints, so a control that changes must have
// its area invalidated.
void CxCoreUi::PaintWindow(const CxRect& paintRect)
{
    CheckOwnerThread();
    m_hostState.SetPaintRect(paintRect);
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    CxRect parent = FromRect(client);
    // The surface is replaced only when the size differs; an empty client area keeps the old one.
    if (client.Width() > 0 && client.Height() > 0
        && (!m_surface || m_surface->Width() != client.Width() || m_surface->Height() != client.Height()))
        m_surface = gfx::Surface::Create(client.Width(), client.Height());
    gfx::HDC dc = m_surface ? gfx::CreateSurfaceDC(m_surface) : nullptr;
    if (m_surface) {
        // Row by row: a pixel call per pixel costs more than the controls' paint.
        int left = std::max(0, paintRect.left), right = std::min(m_surface->Width(), paintRect.right);
        // Clamped to the surface, because raw rows are written: a paint rectangle from -5 to 320
        // on a surface 300 wide clears 0 to 300, which is 1200 bytes a row. An empty overlap
        // clears nothing.
        if (left < right) {
            uint8_t* data = m_surface->Data();
            for (int y = std::max(0, paintRect.top); y < std::min(m_surface->Height(), paintRect.bottom); ++y)
                std::memset(data + static_cast<size_t>(y) * m_surface->Stride() + left * 4, 0,
                            static_cast<size_t>(right - left) * 4);
            m_surface->MarkDirty();
        }
    }
    {
        // The inner block ends the graphics object before its DC is deleted below.
        std::unique_ptr<CxGraphics> graphics;
        // Without a surface the controls below are still called, with a null graphics pointer, so
        // a Paint method has to cope with that.
        if (dc)
            graphics = std::make_unique<CxGraphics>(dc, paintRect);
        for (CxAncestor* c : Controls()) {
            if (!c->IsAttached())
                continue;
            const CxRect& r = c->UpdateRect(parent);
            CxRect clip;
            // The second argument is what a control lays itself out against.
            if (UiLib::PaintClipRect(&m_hostState, &r, &clip, UiLib::PaintIsFlagSet(&m_hostState)))
                c->Paint(graphics.get(), parent, clip, 0);
        }
    }
    if (dc)
        gfx::DeleteDC(dc);
    ShowPaintSurface(m_hwnd, m_surface, nullptr);
    m_hostState.SetRelayoutAll(false);
    ++m_paintCount;
    m_lastPaint = paintRect;
}

// The start-up procedure binds the object to its window; with the map behind
// it, it plays the part of the procedure the window subclasses.
ui::LRESULT CxCoreUi::StartProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The object comes in with the creation parameters; messages sent before this one find no user
    // data and get the default handling.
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
    // WM_NCDESTROY is the last message of a window. The object is unbound before OnFinalMessage,
    // which may queue its deletion, and self is not touched after that call.
    if (msg == ui::WM_NCDESTROY) {
        ui::SetWindowUserData(hwnd, 0);
        self->m_hwnd = 0;
        self->OnFinalMessage(hwnd);
    }
    return result;
}

ui::LRESULT CxCoreUi::SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto* self = reinterpret_cast<CxCoreUi*>(ui::GetWindowUserData(hwnd));
    // Foreign windows, or a window not yet subclassed, are left alone.
    if (!self || self->m_hwnd != hwnd || !self->m_savedProc)
        return 0;
    return self->WindowProc(msg, wParam, lParam);
}

// Passes the message on to StartProc, and so to the map and the default handling. It needs
// m_savedProc, which exists from OnCreate until OnDestroyWindow.
ui::LRESULT CxCoreUi::CallSaved(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::CallWindowProc(m_savedProc, m_hwnd, msg, wParam, lParam);
}

// First stop for messages once the window is subclassed. A case that leaves handled at 0 lets the
// message go on to the map; handled set to 1, or an early return, ends it here.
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
        // Recorded before the focus moves and the filters run, so their handlers can already ask
        // IsTouchPress about this press.
        UiLib::SetMouseExtraInfo((ui::GetMessageExtraInfo() & ui::kTouchSignatureMask) == ui::kTouchSignature ? 1 : 0);
        MoveFocus(lParam);
        result = RunFilters(msg, wParam, lParam, &handled);
        break;
    case ui::WM_KILLFOCUS:
        UiLib::OnWindowFocusLost(m_hwnd);
        result = RunFilters(msg, wParam, lParam, &handled);
        break;
    case ui::WM_SIZE:
        UiLib::HostSetFlag(&m_hostState, true);
        Redraw();
        break;
    case ui::WM_PAINT: {
        // Minimized and layered windows show no painted pixels; while the
        // window animates, its snapshot stands for it.
        if (ui::IsIconic(m_hwnd) || g_snapshot.IsActive(m_hwnd) || IsLayered()) {
            ui::PAINTSTRUCT ps;
            // The begin and end pair validates the update region; without it the system would go
            // on sending WM_PAINT.
            ui::BeginPaint(m_hwnd, &ps);
            if (g_snapshot.IsActive(m_hwnd))
                ShowPaintSurface(m_hwnd, gfx::DcSurface(g_snapshot.dc), nullptr);
            ui::EndPaint(m_hwnd, &ps);
            return 1;
        }
        ui::RECT c {};
        ui::GetClientRect(m_hwnd, &c);
        ui::RECT update = c;
        // Read here because BeginPaint, later in the map, empties the update region. Direct3D
        // windows and those with the flag set take the whole client area, and a window without an
        // update region gets an empty rectangle.
        if (!UiLib::PaintIsFlagSet(&m_hostState) && !IsD3DEnabled() && !ui::GetUpdateRect(m_hwnd, &update))
            update = ui::RECT {};
        m_updateRect = FromRect(update);
        break;
    }
    case ui::WM_PRINTCLIENT:
    case kMsgLayeredRepaint:
        PrintClient(msg, wParam);
        break;
    case ui::WM_GETMINMAXINFO:
        // Answered at once during an animation, so neither the map nor the default handling sets
        // size limits for the moving window.
        if (g_snapshot.IsActive(m_hwnd))
            return 1;
        break;
    case ui::WM_CREATE:
    case ui::WM_ERASEBKGND:
    case ui::WM_WINDOWPOSCHANGING:
    case ui::WM_WINDOWPOSCHANGED:
        break;
    case ui::WM_NCACTIVATE:
        // Nothing of the frame repaints on activation changes.
        return 1;
    // A real child window under the cursor gets the wheel, as the system would send it elsewhere
    // by focus. The position needs no conversion: wheel messages carry screen coordinates.
    case ui::WM_MOUSEWHEEL: {
        ui::POINT screen = PointOf(lParam);
        ui::HWND under = ui::WindowFromPoint(screen);
        if (under && under != m_hwnd && ui::IsChild(m_hwnd, under)) {
            ui::LRESULT answer = 0;
            // The time limit keeps a child that does not answer from blocking this window. If the
            // send fails, handled stays 0 and the message takes the normal way.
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
        // The starting point from which PointerUpdate measures the drag.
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

// Control filters come first, and a key press they leave is offered to the focus or hover control.
ui::LRESULT CxCoreUi::RunFilters(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    ui::LRESULT result = DispatchCtrlMessage(msg, wParam, lParam, handled);
    if (*handled == 1)
        return result;
    return RouteKey(msg, wParam, lParam, handled);
}

// Gives the message to the filters after handling the states of the window itself. The two
// size-move messages stay unhandled, so the map sees them as well.
ui::LRESULT CxCoreUi::DispatchCtrlMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    if (msg == ui::WM_ENTERSIZEMOVE) {
        m_hostState.BeginSizeMove();
        return 0;
    }
    if (msg == ui::WM_EXITSIZEMOVE) {
        m_hostState.EndSizeMove();
        return 0;
    }
    // While the user moves or sizes the window, mouse messages from WM_MOUSEMOVE to 0x20E are
    // swallowed, so controls do not react to the passing cursor.
    if (m_hostState.IsSizeMove() && msg >= ui::WM_MOUSEMOVE && msg <= 0x20E) {
        *handled = 1;
        return 0;
    }
    // The hover control is forgotten before the filters run, and the message still goes on to
    // them.
    if (msg == ui::WM_MOUSELEAVE)
        m_hostState.SetHoverControl(nullptr);
    // Message 0 is never the taskbar's, registered or not.
    if (m_buttonMessage != 0 && msg == m_buttonMessage)
        AddThumbButtons();
    return m_hostState.DispatchMsgFilters(msg, wParam, lParam, handled);
}

// The result counts only when handled becomes 1; the 1 returned on the other paths is dropped by
// WindowProc.
ui::LRESULT CxCoreUi::RouteKey(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    if (msg != ui::WM_KEYDOWN)
        return 1;
    CxAncestor* target = UiLib::GetFocusControl();
    if (!target)
        target = m_hostState.GetHoverControl();
    // The key goes to the outermost parent of the focus or hover control, not to that control
    // itself.
    while (target && target->GetParent())
        target = target->GetParent();
    if (!target || !target->IsVisibleInTree())
        return 1;
    ui::LRESULT result = 0;
    if (target->HandleMessage(msg, wParam, lParam, &result))
        *handled = 1;
    return result;
}

// Moves the focus on a button press, before the press itself is delivered. A press on empty space,
// on the focused control or on one that takes no focus changes nothing.
void CxCoreUi::MoveFocus(ui::LPARAM lParam)
{
    ui::POINT p = PointOf(lParam);
    CxAncestor* target = FindFocusCtrlAt(&p);
    CxAncestor* old = UiLib::GetFocusControl();
    if (!target || target == old || !target->IsFocusable())
        return;
    if (old) {
        // The old control may refuse to let go, so it is asked again before the new one receives
        // the focus.
        old->KillFocus();
        if (old->HasFocus())
            return; // it keeps the focus
    }
    target->SetFocus();
}

// Turns a vertical touch drag into wheel messages. Returning early leaves g_pointerLast alone, so
// slow movement adds up until it is large enough.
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
    // Mostly horizontal drags and movement of up to 4 pixels do not scroll.
    if (std::abs(dy) < std::abs(dx) || std::abs(dy) <= 4)
        return;
    // Longer drags scroll further: 15 pixels make 1 step, 30 make 2, and 60 make 3.
    int steps = std::abs(dy) / 20 > 0 ? 2 : 1;
    if (std::abs(dy) / 50 > 0)
        ++steps;
    steps = std::min(steps, 3);
    // A finger moving down gives a positive delta, so the content follows the finger as with a
    // wheel turned away from the user.
    int sign = p.y > g_pointerLast.y ? 1 : -1;
    // The delta is a signed 16-bit value in the high word: two steps up the screen are -240,
    // stored as 0xFF10. Narrowing before the shift keeps sign bits out of the rest of wParam.
    auto delta = static_cast<uint16_t>(static_cast<int16_t>(sign * steps * ui::WHEEL_DELTA));
    // Enters the map directly and so passes by WindowProc, with its filters and its search for a
    // child window under the cursor.
    CallSaved(ui::WM_MOUSEWHEEL, static_cast<ui::WPARAM>(delta) << 16, lParam);
    g_pointerLast = p;
    g_pointerMark = now;
    m_wheelEmulated = true;
}

// The message map. False lets StartProc run the default handling, whose answer then replaces
// result; true makes result the final answer. Any map other than 0 is refused.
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
        // The owner is enabled before this window is destroyed; a disabled window cannot be
        // activated, and the system would choose some other one.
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
        // The system uses the low four bits of the command for itself, so they are masked off
        // before the comparison.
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
        return false;
    }
    case ui::WM_MOUSELEAVE:
        // TrackMouseEvent reports once and then stops, so the next mouse move has to ask for leave
        // and hover again.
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
            // Code 0 means the point is on no grip, and the default hit test decides.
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
        if (auto* call = reinterpret_cast<const CxWndCallable*>(wParam)) {
            // An empty callable is skipped, yet the answer is still 1. The object belongs to the
            // sender, which must keep it alive until the message is answered.
            if (*call)
                (*call)();
            result = 1;
        }
        return true;
    case ui::WM_GETMINMAXINFO:
        return false;
    // Claiming both keeps the system from erasing the client area or drawing a frame before the
    // window paints.
    case ui::WM_ERASEBKGND:
    case ui::WM_NCPAINT:
        result = 1;
        return true;
    case ui::WM_DWMSENDICONICTHUMBNAIL:
        return OnThumbnailRequest(lParam, result);
    case ui::WM_DWMSENDICONICLIVEPREVIEWBITMAP:
        return OnLivePreviewRequest(result);
    case ui::WM_PAINT: {
        // A window whose own map paints nothing still shows its controls.
        ui::PAINTSTRUCT ps;
        ui::BeginPaint(hwnd, &ps);
        PaintWindow(FromRect(ps.rcPaint));
        ui::EndPaint(hwnd, &ps);
        return true;
    }
    default:
        break;
    }
    // Reflected messages carry the original number plus 0x2000 and get that message's default
    // handling: 0x2111 is treated as 0x0111.
    if (msg >= kReflectFirst && msg <= kReflectLast) {
        result = ui::DefWindowProc(hwnd, msg - kReflectFirst, wParam, lParam);
        return true;
    }
    return false;
}

// Gives the message to a control that holds the capture first, then to the control list; a true
// answer from RouteMouse leaves it to the window, which may then move. The return value is that of
// the map: true means handled.
bool CxCoreUi::OnMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result)
{
    int captured = 0;
    ui::POINT p = PointOf(lParam);
    switch (msg) {
    case ui::WM_LBUTTONDOWN:
        // Remembers a square of one pixel around the press, for (50, 40) from 49 to 51 and 39 to
        // 41. A move outside it with the button down can start dragging the window.
        SetDragRect(CxRect(p.x - 1, p.y - 1, p.x + 1, p.y + 1));
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return false;
        if (RouteMouse(msg, wParam, lParam) && IsMovable()) {
            ui::RECT c;
            ui::GetClientRect(m_hwnd, &c);
            // The insets are added to all four edges, so those on the right and bottom must be
            // negative to shrink the area: 0 to 400 with 8 and -8 gives 8 to 392. A press inside
            // that area does not drag the window; empty insets let the whole client area drag it.
            CxRect inner(c.left + m_captionInsets.left, c.top + m_captionInsets.top, c.right + m_captionInsets.right,
                         c.bottom + m_captionInsets.bottom);
            if (m_captionInsets.IsEmpty() || !inner.ContainsPoint(p.x, p.y))
                StartMove(lParam, false);
        }
        return false;
    case ui::WM_LBUTTONDBLCLK:
        if (UiLib::SendToCaptureControl(msg, wParam, lParam, &captured))
            return true;
        // Over an active control the double click belongs to that control and does not maximize
        // the window.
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

// Poses as a press on the caption, whose default handling runs the system's move loop; that
// message wants screen coordinates. Sent, it returns when the move is over; posted, it lets the
// current press finish first.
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

void CxCoreUi::OnCreate()
{
    ApplyLayeredStyle();
    CxRedrawGuard batch(&m_hostState);
    ui::RECT w;
    ui::GetWindowRect(m_hwnd, &w);
    // Window sizes are given unscaled, so they grow here: at 150 percent, edges 100 and 500 become
    // 150 and 750, a width of 600. A maximized window keeps the size the system gave it.
    ui::RECT target = w;
    if (!ui::IsZoomed(m_hwnd) && IsDpiScaled())
        target = ui::RECT { UiLib::ScaleByDpi(w.left), UiLib::ScaleByDpi(w.top), UiLib::ScaleByDpi(w.right),
                            UiLib::ScaleByDpi(w.bottom) };
    int width = target.Width();
    int height = target.Height();
    if (width != w.Width() || height != w.Height()) {
        if (ui::GetWindowStyle(m_hwnd) & ui::WS_CHILD) {
            ui::POINT origin { w.left, w.top };
            // A child is placed in its parent's coordinates, so its screen position is converted
            // before scaling. A top-level window keeps its position and changes only in size.
            ui::MapWindowPoints(0, ui::GetParent(m_hwnd), &origin, 1);
            ui::SetWindowPos(m_hwnd, 0, UiLib::ScaleByDpi(origin.x), UiLib::ScaleByDpi(origin.y), width, height,
                             ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
        } else {
            ui::SetWindowPos(m_hwnd, 0, 0, 0, width, height, ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        }
    }
    if (IsRoundCorner())
        ApplyWindowRegion(m_hwnd, nullptr);
    RebuildGrips();
    // From here on messages enter through WindowProc. The resizing above still went through
    // StartProc alone.
    m_savedProc = ui::SetWindowProc(m_hwnd, &CxCoreUi::SubclassProc);
    ui::SetWindowUserData(m_hwnd, reinterpret_cast<intptr_t>(this));
    AttachAll();
    RegisterDropTarget();
    SetResizable(IsResizable() || (ui::GetWindowStyle(m_hwnd) & ui::WS_THICKFRAME));
    if (m_bkImage.IsLoaded())
        m_bkImage.StartAnimation(this);
    UiLib::RegisterUiThread(sys::CurrentThreadId());
    // Makes the device for an EnableD3D call that came before the window existed.
    if (m_hostState.IsUseD3D()) {
        ui::InstallDirect3DWindowPort();
        m_d3d.SetWindow(m_hwnd);
        m_d3d.Create();
    }
}

// Brings up to date what depends on the client size: region, grips, and the layered buffers, which
// still have the old size and are made anew by the next frame.
void CxCoreUi::OnSize()
{
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    ApplyWindowRegion(m_hwnd, &client);
    RebuildGrips();
    m_buffers.Release();
    if (m_hostState.IsUseD3D())
        m_d3d.MarkLost();
}

void CxCoreUi::OnDestroyWindow()
{
    UiLib::RemoveWindowEvents(m_hwnd);
    // The procedure and the member go back together: SubclassProc answers 0 without a saved
    // procedure, and the later WM_NCDESTROY has to reach StartProc.
    if (m_savedProc) {
        ui::SetWindowProc(m_hwnd, m_savedProc);
        m_savedProc = nullptr;
    }
    RevokeDropTarget();
    // Done before the controls are removed, so the library's focus does not go on naming a control
    // of this window.
    if (CxAncestor* focus = UiLib::GetFocusControl(); focus && focus->GetHostWindow() == m_hwnd)
        UiLib::ForgetControl(&m_hostState, focus);
    ui::KillTimer(m_hwnd, kRepaintTimerId);
    // The timer's callback holds this object, so it has to end with the window.
    UiLib::KillGlobalTimer(kPreviewRefreshTimerId, reinterpret_cast<CxTimerOwner>(this));
    m_buffers.Release();
    RemoveAllCtrls();
    if (m_hostState.IsUseD3D())
        m_d3d.Destroy();
    CloseTouchKeyboardIfPending();
}

// A pending timer means a close was still to come; it is cancelled and the closer called now
// instead.
void CxCoreUi::CloseTouchKeyboardIfPending()
{
    if (UiLib::HasGlobalTimer(kTouchKeyboardTimer, 0)) {
        UiLib::KillGlobalTimer(kTouchKeyboardTimer, 0);
        if (g_touchKeyboardCloser)
            g_touchKeyboardCloser(true);
    }
}

// Clears the owner's pointer before the object can be deleted. The deletion is deferred because
// the procedures that delivered this message are still on the stack.
void CxCoreUi::OnFinalMessage(ui::HWND)
{
    if (m_ownerRef && *m_ownerRef)
        *m_ownerRef = nullptr;
    m_ownerRef = nullptr;
    if (IsSelfDelete())
        UiLib::DelayDeleteWindow(this);
}

// ---- Window animation ----

bool CxCoreUi::CaptureSnapshot()
{
    // Any earlier picture is dropped first, as there is one for the whole process. A layered
    // Direct3D window then lends its device surface, while other windows are drawn into a new
    // memory surface. False means that there is no picture.
    g_snapshot.Release();
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    CxRect client = FromRect(c);
    g_snapshot.hwnd = m_hwnd;
    g_snapshot.fromD3D = IsD3DEnabled();
    if (IsLayered() && g_snapshot.fromD3D) {
        {
            // The block ends the graphics object, and with it the scene, before the surface DC is
            // taken below.
            CxGraphics graphics(static_cast<gfx::HDC>(nullptr), client);
            graphics.AttachD3D(&m_d3d);
            graphics.SetPresentOnEnd(false);
            ComposeScene(&graphics);
        }
        g_snapshot.d3d = &m_d3d;
        m_d3d.GetSurfaceDC(&g_snapshot.dc);
        return g_snapshot.dc != nullptr;
    }
    if (c.Width() <= 0 || c.Height() <= 0)
        return false;
    g_snapshot.fromD3D = false;
    g_snapshot.surface = gfx::Surface::Create(c.Width(), c.Height());
    // Active only once it holds the picture: the WM_PAINT below paints it.
    gfx::HDC snapshot = gfx::CreateSurfaceDC(g_snapshot.surface);
    if (!snapshot)
        return false;
    if (IsLayered()) {
        // Stands in for the layered update: a window that draws its own frame delivers it into the
        // snapshot instead of to the screen.
        CxLayeredDrawFn copy = [snapshot](gfx::HDC source) {
            auto from = gfx::DcSurface(source);
            return from && gfx::BitBlt(snapshot, 0, 0, from->Width(), from->Height(), source, 0, 0, gfx::SRCCOPY);
        };
        if (!CustomLayeredDraw(copy)) {
            PaintBackgroundLayer(snapshot, client);
            PaintLayeredGdi(snapshot, client);
        }
    } else {
        ui::SendMessage(m_hwnd, ui::WM_PAINT, reinterpret_cast<ui::WPARAM>(snapshot), 0);
    }
    g_snapshot.dc = snapshot;
    return true;
}

// Plays the animation on the calling thread and returns when it is over; the thread sleeps between
// frames, so posted messages wait.
void CxCoreUi::AnimateWindow(const CxAnimateParams& params)
{
    CheckOwnerThread();
    ui::RECT rect {};
    ui::GetWindowRect(m_hwnd, &rect);
    int w = rect.Width(), h = rect.Height();
    if ((params.edges & 7) == 7)
        w /= 2;
    // With bits 4 and 8 both set, hiding moves the top and bottom edges towards each other, each
    // over half the height: 150 pixels for a window 300 high.
    if ((params.edges & 12) == 12)
        h /= 2;
    int span = params.endAlpha - params.startAlpha;
    CaptureSnapshot();
    bool layered = IsLayered();
    gfx::HDC windowDc = ui::GetDC(m_hwnd);
    // The end value is included, so the last step reaches fraction 1; with 0 steps just the
    // starting frame is made.
    for (int i = 0; i <= params.steps; ++i) {
        ui::RECT r {};
        float s = UiLib::AnimationStep(params, rect, w, h, i, &r);
        // Going from 255 to 0, fraction 0.5 gives 255 - 127 = 128.
        int alpha = params.startAlpha + static_cast<int>(span * s);
        bool failed = false;
        if (r.Width() > 0 && r.Height() > 0) {
            // A layered window takes position, size, picture and alpha in one call. An ordinary
            // one is moved and repainted at once, and its WM_PAINT case copies the snapshot
            // instead of painting controls.
            if (layered) {
                ui::POINT pos { r.left, r.top }, src { 0, 0 };
                ui::SIZE size { r.Width(), r.Height() };
                gfx::BlendFunction blend { gfx::AC_SRC_OVER, 0,
                                           static_cast<uint8_t>(params.fade == 1 ? alpha : kLayeredAlpha),
                                           gfx::AC_SRC_ALPHA };
                failed = !ui::UpdateLayeredWindow(m_hwnd, windowDc, &pos, &size, g_snapshot.dc, &src, 0, &blend,
                                                  ui::ULW_ALPHA);
            } else {
                SetLayeredAttributes(m_hwnd, true, static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
                ui::MoveWindow(m_hwnd, r.left, r.top, r.Width(), r.Height(), false);
                ui::RedrawWindow(m_hwnd, nullptr, nullptr, ui::RDW_UPDATENOW | ui::RDW_INVALIDATE);
            }
        }
        // Tested after the frame is shown, so the step that reaches stopFraction is still seen.
        if (failed || s >= params.stopFraction)
            break;
        sys::SleepMs(static_cast<uint32_t>(std::max(0, params.stepDelayMs)));
    }
    if (windowDc)
        ui::ReleaseDC(m_hwnd, windowDc);
    g_snapshot.Release();
}

namespace UiLib {

// Computes frame i of the animation: the return value is the eased fraction, and out receives the
// rectangle. The fraction is the sine of an angle from 0 to 90 degrees, fast at first and slow at
// the end. With 10 steps, frame 5 is 45 degrees or about 0.707, so a width of 200 gives 141. The
// angle is a whole number of degrees, and a step count below 1 is divided as 1.
float AnimationStep(const CxAnimateParams& params, const ui::RECT& window, int w, int h, int i, ui::RECT* out)
{
    // Single precision, as the frames were always computed.
    float s = std::sin(static_cast<float>(i * 90 / std::max(1, params.steps)) * 0.017453293005625408f);
    s = std::min(s, 1.0f);
    ui::RECT r = window;
    int dw = static_cast<int>(w * s), dh = static_cast<int>(h * s);
    // Showing grows the rectangle from the edge opposite to the moving one, and hiding shrinks it:
    // for bit 2 the right edge moves out from the left when shown, and the left edge moves in when
    // hidden.
    if (params.show) {
        if (params.edges & 2)
            r.right = r.left + dw;
        if (params.edges & 1)
            r.left = r.right - dw;
        if (params.edges & 4)
            r.bottom = r.top + dh;
        if (params.edges & 8)
            r.top = r.bottom - dh;
    } else {
        if (params.edges & 2)
            r.left = r.left + dw;
        if (params.edges & 1)
            r.right = r.right - dw;
        if (params.edges & 4)
            r.top = r.top + dh;
        if (params.edges & 8)
            r.bottom = r.bottom - dh;
    }
    *out = r;
    return s;
}

} // namespace UiLib

// ---- Taskbar pictures and buttons ----

void* CxCoreUi::DwmFunction(const char* name)
{
    // Loaded on first use and kept until ReleaseDwm or until the preview is turned off. The answer
    // is null if the library or the function is missing, so callers test it.
    if (!m_dwm)
        m_dwm = gfx::LoadSystemLibrary(kDwmLibrary);
    return m_dwm ? gfx::GetSystemFunction(m_dwm, name) : nullptr;
}

void CxCoreUi::ReleaseDwm()
{
    if (m_dwm)
        gfx::FreeSystemLibrary(m_dwm);
    m_dwm = nullptr;
}

// Turning it on answers 1 even where the composition library is missing; turning it off answers
// with the result of freeing that library, or 0 if it was not loaded.
int CxCoreUi::EnableIconicPreview(bool on, int refreshMs)
{
    if (auto set = reinterpret_cast<DwmSetWindowAttributeFn>(DwmFunction("DwmSetWindowAttribute"))) {
        int32_t value = on ? 1 : 0;
        set(m_hwnd, DWMWA_FORCE_ICONIC_REPRESENTATION, &value, sizeof value);
        set(m_hwnd, DWMWA_HAS_ICONIC_BITMAP, &value, sizeof value);
        // The object's address is the timer's owner key, so windows using the same timer id stay
        // apart, and OnDestroyWindow can find this one's timer.
        auto owner = reinterpret_cast<CxTimerOwner>(this);
        if (on) {
            W_L_PARAM none;
            UiLib::SetGlobalTimer(kPreviewRefreshTimerId, [this](W_L_PARAM& p) { RefreshPreviews(p); }, refreshMs,
                                  &none, owner);
        } else {
            UiLib::KillGlobalTimer(kPreviewRefreshTimerId, owner);
        }
    }
    if (on)
        return 1;
    int freed = m_dwm ? gfx::FreeSystemLibrary(m_dwm) : 0;
    m_dwm = nullptr;
    return freed;
}

void CxCoreUi::RefreshPreviews(W_L_PARAM&)
{
    // Makes the system discard the pictures it holds and ask for new ones, which brings the
    // thumbnail request back to this window.
    if (auto invalidate = reinterpret_cast<DwmInvalidateIconicBitmapsFn>(DwmFunction("DwmInvalidateIconicBitmaps")))
        invalidate(m_hwnd);
}

bool CxCoreUi::OnThumbnailRequest(ui::LPARAM lParam, ui::LRESULT& result)
{
    auto set = reinterpret_cast<DwmSetIconicThumbnailFn>(DwmFunction("DwmSetIconicThumbnail"));
    result = 0;
    if (!set)
        return true;
    // The message packs the largest allowed width in the high word and the height in the low one:
    // 0x00C80078 asks for 200 by 120.
    auto size = static_cast<uintptr_t>(lParam);
    m_thumbnail.Resize(ui::HiWord(size), ui::LoWord(size));
    RenderThumbnail(&m_thumbnail);
    if (gfx::Bitmap* bitmap = m_thumbnail.GetBitmap()) {
        gfx::HBITMAP handle = nullptr;
        bitmap->GetHBITMAP(gfx::Argb(0u), &handle);
        set(m_hwnd, handle, 0);
        // The system works with a copy of the bitmap, so the handle remains ours to delete.
        if (handle)
            gfx::DeleteObject(handle);
    }
    // The system's own handling runs as well.
    result = 1;
    return false;
}

// Works like OnThumbnailRequest, but at the size of the client area, and it answers the message
// completely, so no default handling follows.
bool CxCoreUi::OnLivePreviewRequest(ui::LRESULT& result)
{
    auto set = reinterpret_cast<DwmSetIconicLivePreviewBitmapFn>(DwmFunction("DwmSetIconicLivePreviewBitmap"));
    result = 0;
    if (!set)
        return true;
    ui::RECT c {};
    ui::GetClientRect(m_hwnd, &c);
    m_livePreview.Resize(c.Width(), c.Height());
    RenderLivePreview(&m_livePreview);
    if (gfx::Bitmap* bitmap = m_livePreview.GetBitmap()) {
        gfx::HBITMAP handle = nullptr;
        bitmap->GetHBITMAP(gfx::Argb(0u), &handle);
        set(m_hwnd, handle, nullptr, 0);
        if (handle)
            gfx::DeleteObject(handle);
    }
    result = 1;
    return true;
}

void CxCoreUi::EnableThumbButtons(bool on)
{
    // There is no way back: passing false leaves an earlier registration as it is.
    if (!on)
        return;
    m_buttonMessage = ui::RegisterWindowMessage(L"TaskbarButtonCreated");
    // An elevated process lets the taskbar's messages through its filter.
    ui::ChangeWindowMessageFilter(m_buttonMessage, ui::MSGFLT_ADD);
    // Clicks on the taskbar buttons arrive as WM_COMMAND, so that message needs the same
    // permission.
    ui::ChangeWindowMessageFilter(ui::WM_COMMAND, ui::MSGFLT_ADD);
}

// Runs when the taskbar announces the window's button, since buttons cannot be added earlier. The
// announcement comes again if the taskbar restarts, and the buttons are then added anew.
void CxCoreUi::AddThumbButtons()
{
    sys::ComPtr<ui::ITaskbarList3> list;
    if (sys::Failed(ui::CreateTaskbarList(list.Put())) || !list)
        return;
    // The taskbar object must be initialized before any other call on it.
    if (sys::Failed(list->HrInit()))
        return;
    ui::HIMAGELIST images = nullptr;
    std::vector<ui::THUMBBUTTON> buttons;
    GetThumbButtons(&images, &buttons, ui::GetSystemMetrics(ui::SM_CXSMICON));
    list->ThumbBarSetImageList(m_hwnd, images);
    list->ThumbBarAddButtons(m_hwnd, static_cast<uint32_t>(buttons.size()), buttons.empty() ? nullptr : buttons.data());
    // The image list filled in by GetThumbButtons is destroyed here, so an override must hand over
    // one that it does not use elsewhere.
    if (images)
        ui::ImageList_Destroy(images);
}
