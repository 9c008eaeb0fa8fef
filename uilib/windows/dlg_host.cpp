/*
 * Runs a dialog that paints itself and reports to an owner window. Messages reach
 * ProcessWindowMessage first: some are posted on to the owner and end there, others are noted and
 * then passed to CxCoreDlg. RunModal raises the modal flag for the length of DoModal, and that
 * flag decides how the dialog is closed and which layered set-up it gets at WM_INITDIALOG. The
 * size, styles and layered choice therefore have to be set before the dialog is made.
 */
#include "uilib/windows/dlg_host.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/layered_style.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/surface.h"
#include "platform/sys/resources.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Under LWA_COLORKEY, pixels of exactly this colour are see-through. Paint starts its surface in
// the same white, so whatever stays white drops out of a modal layered dialog.
constexpr gfx::ColorRef kColorKeyWhite = 0x00FFFFFF;

} // namespace

void CxDlgHost::SetSize(const ui::SIZE& size, bool scale)
{
    SetRequestedSize(scale ? UiLib::ScaleByDpi(size.cx) : size.cx, scale ? UiLib::ScaleByDpi(size.cy) : size.cy);
}

void CxDlgHost::SetTitle(const std::wstring& title)
{
    StoreTitle(title);
    // A dialog that is hidden or not yet made only has its title stored; its window text is not
    // touched here.
    if (GetHwnd() && ui::IsWindowVisible(GetHwnd()))
        ui::SetWindowText(GetHwnd(), title);
}

void CxDlgHost::SetBkImage(int id) { GetBkImage()->LoadResource(sys::ModuleHandle {}, L"PNG", id); }

intptr_t CxDlgHost::RunModal(ui::HWND parent)
{
    CheckOwnerThread();
    // One flag: buttons read it, and the window context delivers control
    // events at once while it is set.
    SetModalFlag(true);
    GetHostState()->SetSyncEvents(true);
    SetParentWindow(parent);
    // Blocks until the dialog ends. WM_INITDIALOG arrives inside this call and ApplyCreationStyles
    // asks IsModal there, so the flags must already be set.
    intptr_t result = DoModal(parent);
    SetModalFlag(false);
    GetHostState()->SetSyncEvents(false);
    return result;
}

void CxDlgHost::EndOk()
{
    // EndDialog fits only a dialog run by DoModal. In the modeless case the IDOK result is lost:
    // EndOk and EndCancel post the same WM_CLOSE.
    if (IsModal())
        ui::EndDialog(GetHwnd(), ui::IDOK);
    else
        ui::PostMessage(GetHwnd(), ui::WM_CLOSE, 0, 0);
}

void CxDlgHost::EndCancel()
{
    if (IsModal())
        ui::EndDialog(GetHwnd(), ui::IDCANCEL);
    else
        ui::PostMessage(GetHwnd(), ui::WM_CLOSE, 0, 0);
}

void CxDlgHost::PostOwner(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (m_owner)
        ui::PostMessage(m_owner, msg, wParam, lParam);
}

bool CxDlgHost::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                     ui::LRESULT& result, uint32_t mapId)
{
    // Only map 0 is handled here; other map ids go straight to the base class.
    if (mapId == 0) {
        result = 0;
        switch (msg) {
        case ui::WM_INITDIALOG:
            ApplyCreationStyles();
            break;
        case kMsgRowClicked:
            PostOwner(kMsgOwnerItemClicked, wParam, static_cast<ui::LPARAM>(hwnd));
            return true;
        case kMsgHotItemChanged:
            PostOwner(kMsgOwnerHotItem, wParam, lParam);
            return true;
        // Returning true keeps this message from the base class, whereas the mouse cases below
        // break and let it see them too.
        case ui::WM_KILLFOCUS:
            PostOwner(kMsgOwnerFocusLost, static_cast<ui::WPARAM>(hwnd), lParam);
            return true;
        case ui::WM_PAINT:
            Paint();
            return true;
        case ui::WM_MOUSELEAVE:
            PostOwner(kMsgOwnerMouseLeft, static_cast<ui::WPARAM>(hwnd), 0);
            m_mouseInside = false;
            break;
        case ui::WM_MOUSEMOVE:
            // Only the first move after a leave is reported: move, move, leave, move posts
            // entered, left, entered.
            if (!m_mouseInside) {
                m_mouseInside = true;
                PostOwner(kMsgOwnerMouseEntered, static_cast<ui::WPARAM>(hwnd), 0);
            }
            break;
        default:
            break;
        }
    }
    return CxCoreDlg::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void CxDlgHost::ApplyCreationStyles()
{
    ui::HWND hwnd = GetHwnd();
    if (m_layeredAtCreation) {
        // The layered style has to be on the window before SetLayeredWindowAttributes can work on
        // it.
        ui::SetWindowExStyle(hwnd, ui::GetWindowExStyle(hwnd) | m_extraExStyle | UiLib::LayeredStyleValue());
        if (IsModal())
            ui::SetLayeredWindowAttributes(hwnd, kColorKeyWhite, 255, ui::LWA_COLORKEY);
        else
            ui::PostMessage(hwnd, kMsgLayeredRepaint, 0, 0);
    }
    // The topmost branch below has no SWP_NOMOVE, so it also moves the dialog to 0,0 until it is
    // centred.
    ui::SetWindowStyle(hwnd, ui::GetWindowStyle(hwnd) & ~(ui::WS_CAPTION | ui::WS_THICKFRAME));
    // The dialog's own WM_INITDIALOG centres it afterwards.
    if (m_extraExStyle & ui::WS_EX_TOPMOST)
        ui::SetWindowPos(hwnd, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOSIZE);
    else
        ui::SetWindowPos(hwnd, ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOZORDER);
}

// The WM_PAINT path: everything into a memory surface the size of the client
// area (white at first), copied to the window when the paint ends.
void CxDlgHost::Paint()
{
    ui::HWND hwnd = GetHwnd();
    ui::PAINTSTRUCT ps;
    // BeginPaint validates the update region, so the early exit for an empty client area must
    // still pair it with EndPaint, or WM_PAINT would keep coming.
    ui::BeginPaint(hwnd, &ps);
    ui::RECT c {};
    ui::GetClientRect(hwnd, &c);
    auto surface = c.Width() > 0 && c.Height() > 0 ? gfx::Surface::Create(c.Width(), c.Height()) : nullptr;
    if (!surface) {
        ui::EndPaint(hwnd, &ps);
        return;
    }
    CxRect client(c.left, c.top, c.right, c.bottom);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    UiFillSolidRect(dc, gfx::Rect { 0, 0, c.Width(), c.Height() }, 0x00FFFFFF);
    {
        // The block ends the graphics object before DeleteDC removes the DC it draws on.
        CxGraphics graphics(dc, client);
        // The whole client area is painted each time, whatever part ps reports as invalid.
        GetHostState()->SetPaintRect(client);
        RelayoutAll();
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
        // A background image takes the place of both the fill colour and the border; the border
        // comes last so that it lies over the controls and hooks.
        if (!image->IsLoaded())
            DrawBorder(&graphics, client);
    }
    gfx::DeleteDC(dc);
    CxCoreUi::ShowPaintSurface(hwnd, surface, nullptr);
    ui::EndPaint(hwnd, &ps);
}
