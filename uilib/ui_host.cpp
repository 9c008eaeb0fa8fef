#include "uilib/ui_host.h"

#include "uilib/state_image.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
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
    m_autoCloseTimer = ui::SetTimer(GetHwnd(), kAutoCloseTimerId, ms);
    return m_autoCloseTimer;
}

void CxUiHost::SetBkImage(int id)
{
    auto image = std::make_unique<CxUiImage>();
    m_bkImage = image->LoadResource(sys::kProgramModule, L"PNG", id) ? std::move(image) : nullptr;
    Redraw();
}

void CxUiHost::SetBkImageFile(const std::wstring& path)
{
    if (path.empty())
        return;
    auto image = std::make_unique<CxUiImage>();
    m_bkImage = image->LoadFile(path) ? std::move(image) : nullptr;
    Redraw();
}

void CxUiHost::OnPrePaint(CxGraphics* graphics)
{
    if (!m_bkImage || !m_bkImage->IsLoaded() || !graphics)
        return;
    ui::RECT c;
    ui::GetClientRect(GetHwnd(), &c);
    UiLib::DrawImageNineGridThirds(graphics, CxRect(c.left, c.top, c.right, c.bottom), m_bkImage.get());
}

void CxUiHost::PostOwner(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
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
        case ui::WM_KILLFOCUS:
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
            if (!m_mouseInside) {
                m_mouseInside = true;
                PostOwner(kMsgOwnerMouseEntered, self, 0);
            }
            break;
        case ui::WM_TIMER:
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
