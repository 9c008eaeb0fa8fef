/*
 * Shows one tool tip at a time for the controls of a host window, each tip being a freshly built
 * CxPoPupMenu. Show closes the former card, creates the new one, fits it to its text, places it
 * and slides it in. m_card and m_control are set together on success and describe the current tip.
 * Closed cards move to m_closing, where they stay until a later Show or Hide finds their window
 * gone.
 */
#include "uilib/windows/tool_tip_card.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/window_animation.h"
#include "uilib/windows/popup_menu.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kToolTipSlideMs = 250;

class CxToolTipCard : public CxToolTip {
public:
    ~CxToolTipCard() override = default;

    bool Show(const void* control, ui::HWND host, const std::wstring& text) override
    {
        // A repeated call for the same control keeps the card and its old text; SetText is the way
        // to change it.
        if (m_card && m_control == control)
            return true;
        Close();
        FreeEnded();
        ui::POINT cursor;
        ui::GetCursorPos(&cursor);
        // Held locally until everything has worked: if creation fails, the card is freed on return
        // and no tip is current.
        auto tip = std::make_unique<CxPoPupMenu>();
        if (int image = UiLib::GetToolTipBkImage()) {
            tip->SetBkImage(image);
            tip->SetLayered(true);
        }
        tip->SetMovable(false);
        tip->SetButtonMask(0);
        tip->SetCloseOnLeave(false);
        // 5 is 1 + 4: kCardText is set, while the close button and layered bits are not.
        tip->parts = 5;
        tip->SetBkColor(gfx::Rgb(255, 255, 210));
        tip->SetBorderColor(gfx::Rgb(24, 24, 24));
        bool multiLine = text.find(L'\n') != std::wstring::npos;
        tip->SetTextRect(12, multiLine ? 6 : 0, 0, 30);
        CxRect rect(cursor.x, cursor.y + 20, cursor.x + 200, cursor.y + 100);
        // A disabled window takes no mouse input, and WS_EX_NOACTIVATE keeps the focus with the
        // host.
        if (!tip->Create(host, rect, L"", ui::WS_POPUP | ui::WS_DISABLED,
                         ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE))
            return false;
        // Comes after Create because SetText resizes only an existing window, and before Place,
        // which measures the final size.
        tip->SetText(text);
        Place(tip->GetHwnd(), cursor);
        if (!UiLib::AnimateWindow(tip->GetHwnd(), kToolTipSlideMs, UiLib::AW_HOR_POSITIVE | UiLib::AW_VER_POSITIVE))
            ui::ShowWindow(tip->GetHwnd(), ui::SW_SHOWNOACTIVATE);
        m_card = std::move(tip);
        m_control = control;
        return true;
    }

    void SetText(const void* control, const std::wstring& text) override
    {
        if (m_card && m_control == control)
            m_card->SetText(text);
    }

    void Hide(const void* control) override
    {
        if (m_control == control)
            Close();
        FreeEnded();
    }

    CxPoPupMenu* CardOf(const void* control) const override
    {
        return m_control == control ? m_card.get() : nullptr;
    }

private:
    // Horizontally in the virtual screen, vertically in the work area of the
    // monitor under the cursor (above the cursor when it would leave it).
    static void Place(ui::HWND hwnd, const ui::POINT& cursor)
    {
        CxRect screen = UiLib::GetVirtualScreenRect();
        CxRect work = UiLib::GetWorkAreaAtPoint(cursor.x, cursor.y);
        ui::RECT placed;
        ui::GetWindowRect(hwnd, &placed);
        int w = placed.Width();
        int h = placed.Height();
        int x = placed.left;
        int y = placed.top;
        if (x < screen.left)
            x = screen.left;
        else if (x + w > screen.right)
            x = screen.right - w;
        if (y < work.top)
            y = work.top;
        else if (y + h > work.bottom)
            y -= h + 21;
        ui::SetWindowPos(hwnd, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }

    // WM_CLOSE plays the card's hide animation before its window goes, so
    // the object waits among the closing ones until then.
    void Close()
    {
        m_control = nullptr;
        if (!m_card)
            return;
        ui::PostMessage(m_card->GetHwnd(), ui::WM_CLOSE, 0, 0);
        m_closing.push_back(std::move(m_card));
    }

    void FreeEnded()
    {
        // A window handle of 0 marks a card whose window has ended; before that the object must
        // stay alive for its messages.
        std::erase_if(m_closing, [](const std::unique_ptr<CxPoPupMenu>& card) { return card->GetHwnd() == 0; });
    }

    std::unique_ptr<CxPoPupMenu> m_card;
    const void* m_control { nullptr };
    std::vector<std::unique_ptr<CxPoPupMenu>> m_closing;
};

} // namespace

namespace UiLib {
std::unique_ptr<CxToolTip> MakeToolTipCard() { return std::make_unique<CxToolTipCard>(); }
} // namespace UiLib
