/*
 * Paints a window by one of several routes and turns what happens in it into messages posted to
 * its owner. ProcessWindowMessage handles its own cases only for map 0 and hands the rest to
 * CxCoreUi. OnPaint picks the layered, Direct3D or memory surface route, the last serving both
 * Direct2D and GDI. The owner is fixed at WM_CREATE from the parent unless one was set before.
 */
#include "uilib/windows/ui_host.h"

#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/layered.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

CxUiHost::CxUiHost(bool layered)
{
    SetLayered(layered);
}

ui::HWND CxUiHost::GetOwnerWnd() const { return m_owner ? m_owner : ui::GetParent(GetHwnd()); }

void CxUiHost::SetOwnerWnd(ui::HWND owner, bool reparent)
{
    m_owner = owner;
    if (reparent)
        ui::SetParent(GetHwnd(), owner);
}

void CxUiHost::Close() { ui::PostMessage(GetHwnd(), ui::WM_CLOSE, 0, 0); }

uintptr_t CxUiHost::SetAutoClose(uint32_t ms)
{
    if (m_autoCloseTimer)
        ui::KillTimer(GetHwnd(), m_autoCloseTimer);
    // A failed SetTimer stores 0, which the WM_TIMER case treats as no timer running.
    m_autoCloseTimer = ui::SetTimer(GetHwnd(), kAutoCloseTimerId, ms);
    return m_autoCloseTimer;
}

bool CxUiHost::SetBkImage(int id)
{
    bool loaded = GetBkImage()->LoadResource(sys::kProgramModule, L"PNG", id);
    Redraw();
    return loaded;
}

void CxUiHost::SetBkImageFile(const std::wstring& path)
{
    CxUiImage* image = GetBkImage();
    image->LoadFile(path, true);
    // The window is passed along so that the frames of an animated image can refresh it.
    image->StartAnimation(this);
    Redraw();
}

void CxUiHost::OnPaint(gfx::HDC target)
{
    ui::HWND hwnd = GetHwnd();
    ui::PAINTSTRUCT ps;
    ui::RECT c {};
    ui::GetClientRect(hwnd, &c);
    CxRect client(c.left, c.top, c.right, c.bottom);
    uint32_t flags = 0;
    bool attributes = ui::GetLayeredWindowAttributes(hwnd, nullptr, nullptr, &flags);
    // The attribute call fails for a window that is updated with its own alpha per pixel, so
    // failure counts as per-pixel. Whole-window alpha alone passes too, but a colour key sends the
    // window down the ordinary paint routes.
    bool perPixel = !attributes || flags == 0 || flags == ui::LWA_ALPHA;
    if ((ui::GetWindowExStyle(hwnd) & ui::WS_EX_LAYERED) && perPixel && IsLayered()) {
        // Nothing is drawn between the two calls; they only validate the update region so that
        // WM_PAINT does not come again.
        ui::BeginPaint(hwnd, &ps);
        ui::EndPaint(hwnd, &ps);
        RedrawLayered();
        return;
    }
    GetHostState()->SetPaintRect(client);
    if (IsD3DEnabled()) {
        ui::BeginPaint(hwnd, &ps);
        ui::EndPaint(hwnd, &ps);
        // Presented when the graphics goes.
        CxGraphics graphics(static_cast<gfx::HDC>(nullptr), client);
        graphics.AttachD3D(GetD3DRender());
        DrawBackground(&graphics, client);
        OnPrePaint(&graphics);
        RelayoutAll();
        PaintCtrls(&graphics);
        DrawBorder(&graphics, client);
        return;
    }
    ui::BeginPaint(hwnd, &ps);
    // The surface is made anew only when the client size changes, and dropped when the client area
    // is empty, which ends the paint just below.
    if (c.Width() <= 0 || c.Height() <= 0)
        m_paintMemory.reset();
    else if (!m_paintMemory || m_paintMemory->Width() != c.Width() || m_paintMemory->Height() != c.Height())
        m_paintMemory = gfx::Surface::Create(c.Width(), c.Height());
    gfx::SurfacePtr memory = m_paintMemory;
    if (!memory) {
        ui::EndPaint(hwnd, &ps);
        return;
    }
    // The kept surface still holds the previous picture, so it is wiped to opaque white first.
    memory->Fill(0xFFFFFFFF);
    gfx::HDC dc = gfx::CreateSurfaceDC(memory);
    {
        // The inner block ends the graphics object before its DC is deleted.
        CxGraphics graphics(dc, client);
        RelayoutAll();
        if (IsD2DEnabled()) {
            graphics.AttachD2D(GetD2DRender());
            DrawBackground(&graphics, client);
            OnPrePaint(&graphics);
            PaintCtrls(&graphics);
            DrawBorder(&graphics, client);
        } else {
            CxUiImage* image = GetBkImage();
            if (image->IsLoaded())
                UiLib::DrawImageNineGridThirds(&graphics, client, image);
            else
                UiFillRectArgb(dc, client.left, client.top, client.right, client.bottom, CxArgb(GetBkColor()));
            PrePaintDc(dc);
            PrePaint(&graphics);
            PaintCtrls(&graphics);
            PostPaintDc(dc);
            PostPaint(&graphics);
            // On the GDI route the border is drawn only without a background image; the Direct2D
            // and Direct3D routes call DrawBorder either way.
            if (!image->IsLoaded())
                DrawBorder(&graphics, client);
        }
    }
    gfx::DeleteDC(dc);
    ShowPaintSurface(hwnd, memory, target);
    ui::EndPaint(hwnd, &ps);
}

void CxUiHost::PostOwner(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Without an owner the notification is dropped.
    if (m_owner)
        ui::PostMessage(m_owner, msg, wParam, lParam);
}

bool CxUiHost::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                    ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        auto self = static_cast<ui::WPARAM>(hwnd);
        switch (msg) {
        case ui::WM_CREATE:
            if (!m_owner)
                m_owner = GetOwnerWnd();
            break;
        case kMsgRowClicked:
            PostOwner(kMsgOwnerItemClicked, wParam, static_cast<ui::LPARAM>(hwnd));
            result = 0;
            return true;
        case kMsgHotItemChanged:
            PostOwner(kMsgOwnerHotItem, wParam, lParam);
            result = 0;
            return true;
        case ui::WM_PAINT:
            OnPaint(reinterpret_cast<gfx::HDC>(wParam));
            result = 1;
            return true;
        case ui::WM_KILLFOCUS:
            // Losing the focus either closes the window or tells the owner, not both.
            if (m_closeOnKillFocus)
                Close();
            else
                PostOwner(kMsgOwnerFocusLost, self, lParam);
            result = 0;
            return true;
        case ui::WM_MOUSELEAVE:
            PostOwner(kMsgOwnerMouseLeft, self, 0);
            m_mouseInside = false;
            break;
        case ui::WM_MOUSEMOVE:
            // The flag makes the owner hear of an entry once, however many moves follow, until
            // WM_MOUSELEAVE clears it.
            if (!m_mouseInside) {
                m_mouseInside = true;
                PostOwner(kMsgOwnerMouseEntered, self, 0);
            }
            break;
        case ui::WM_TIMER:
            // Timers with another id fall through to CxCoreUi.
            if (m_autoCloseTimer && wParam == m_autoCloseTimer) {
                Close();
                result = 0;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return CxCoreUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}
