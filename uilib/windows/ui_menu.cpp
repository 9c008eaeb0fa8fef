/*
 * Relays mouse leave, focus loss and item activation from the pop-up to its owner window, and
 * falls through to CxUiHost for everything else, including messages with a nonzero mapId.
 */
#include "uilib/windows/ui_menu.h"

#include "uilib/controls/list_item.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

CxUiMenu::CxUiMenu(bool layered)
    : CxUiHost(layered)
{
}

bool CxUiMenu::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                    ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        const auto self = static_cast<ui::WPARAM>(hwnd);
        bool handled = false;
        switch (msg) {
        case ui::WM_MOUSELEAVE:
            handled = ui::SendMessage(GetOwnerWnd(), kMsgOwnerMouseLeft, self, lParam) != 0;
            break;
        case ui::WM_KILLFOCUS:
            // Posted, so the owner runs later: handled means only that the message was queued, and
            // the host's own focus handling is then skipped whatever the owner does.
            handled = ui::PostMessage(GetOwnerWnd(), kMsgOwnerFocusLost, self, lParam);
            break;
        case kMsgItemActivated:
            handled = ui::SendMessage(GetOwnerWnd(), kMsgOwnerItemClicked, wParam, lParam) != 0;
            break;
        default:
            break;
        }
        if (handled) {
            result = 1;
            return true;
        }
    }
    return CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}
