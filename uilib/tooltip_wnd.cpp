#include "uilib/tooltip_wnd.h"

#include "uilib/dpi.h"

namespace {
int g_toolTipBkImage = 0;
} // namespace

void CxToolTipWnd::SetInsets(int left, int top, int right, int bottom)
{
    m_insets = CxRect(UiLib::ScaleByDpi(left), UiLib::ScaleByDpi(top), UiLib::ScaleByDpi(right),
                      UiLib::ScaleByDpi(bottom), true);
}

void CxToolTipWnd::OnFinalMessage(ui::HWND hwnd)
{
    if (m_ownerSlot)
        *m_ownerSlot = nullptr;
    m_ownerSlot = nullptr;
    CxCoreUi::OnFinalMessage(hwnd);
}

namespace UiLib {
void SetToolTipBkImage(int imageId) { g_toolTipBkImage = imageId; }
int GetToolTipBkImage() { return g_toolTipBkImage; }
} // namespace UiLib
