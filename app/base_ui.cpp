/*
 * Builds the title bar of a top-level window and keeps it in step with the window's life.
 * WM_CREATE builds the bar, WM_DESTROY deletes its children, and the end of a move or resize
 * refreshes the maximize button; each of these messages then goes on to the library's window.
 * Button presses return through callbacks holding this object's pointer, to ToggleMaximize,
 * Minimize or the virtual hooks. The bar itself is a member that the window merely lists.
 */
#include "app/base_ui.h"

#include "uilib/controls/button.h"
#include "uilib/controls/static_text.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <memory>
#include <functional>

namespace {

// Slots of m_images, not kind bits. Restore and maximize have a slot each although they share one
// button.
constexpr int kEntryOption = 0;
constexpr int kEntryMinimize = 1;
constexpr int kEntryRestore = 2;
constexpr int kEntryMaximize = 3;
constexpr int kEntryClose = 4;
constexpr int kTitleHeight = 40;
constexpr uint32_t kTopicText = 0xFE333333;
constexpr uint32_t kDetailBack = 0xFED4D9DB;
constexpr int kDetailIcon = 150;

} // namespace

CxBaseUi::CxBaseUi(int kind)
    : m_kind(kind)
{
    m_images[kEntryOption] = { 2001, -1, 2006, -1 };
    m_images[kEntryMinimize] = { 2002, -1, -1, -1 };
    m_images[kEntryRestore] = { 2003, -1, 2008, -1 };
    m_images[kEntryMaximize] = { 2004, -1, 2009, -1 };
    m_images[kEntryClose] = { 2005, 2010, 2010, -1 };
}

CxBaseUi::~CxBaseUi()
{
    // The window goes while this map still answers its WM_DESTROY; the
    // title bar is only listed in the window, never owned by it.
    Destroy();
    DetachCtrl(&m_titleBar);
}

void CxBaseUi::SetButtonImages(CxAncestor* button, const ImageEntry& e)
{
    // The cast lets a null pointer or a control of another class pass without effect.
    if (auto* b = dynamic_cast<CxButton*>(button))
        b->SetStateImages(e[0], L"PNG", e[1], L"PNG", e[2], L"PNG", e[3], L"PNG");
}

void CxBaseUi::BuildTitleBar()
{
    CheckOwnerThread();
    if (FindCtrlByName(L"Title", false))
        return;
    const ui::HWND hwnd = GetHwnd();
    ui::RECT client {};
    ui::GetClientRect(hwnd, &client);
    // Read before the bar is set up, so that a layout given earlier through GetTitleBar can be put
    // back below.
    const CxRect saved = m_titleBar.GetLayoutRect();

    m_titleBar.SetName(L"Title");
    m_titleBar.SetArrangeMode(1);
    m_titleBar.SetFromStart(false);
    m_titleBar.SetPadding(17, 14, 17, 0);
    m_titleBar.SetSpacing(0, 14);
    m_titleBar.Create(hwnd, CxRect(0, 0, client.Width(), kTitleHeight), 0);

    auto made = std::make_unique<CxTab>();
    CxTab* topic = made.get();
    topic->SetName(L"Topic");
    topic->Create(0, CxRect(0, 0, 210, 24), 0);
    topic->SetAnchors(kAnchorCenterV);
    topic->SetLayoutRect(CxRect(25, 0, 0, 0), true);
    m_titleBar.Add(std::move(made));

    auto theme = std::make_unique<CxStatic>();
    theme->SetName(L"Theme_id");
    theme->Create(0, CxRect(0, 0, 0, 0), 0);
    theme->SetOptionFlag(true);
    theme->SetFontSize(16);
    theme->SetTextColor(kTopicText);
    theme->SetTextFormat(36);
    theme->SetAnchors(kAnchorCenterV);
    topic->Add(std::move(theme));

    auto detail = std::make_unique<CxButton>();
    detail->SetName(L"Theme_Detail");
    detail->Create(hwnd, CxRect(0, 0, 24, 24), 0);
    detail->SetStateColors(kDetailBack, kDetailBack, kDetailBack, 0x00FFFFFF);
    detail->SetIconImages(1, kDetailIcon, L"PNG", kDetailIcon, L"PNG", kDetailIcon, L"PNG", kDetailIcon, L"PNG");
    detail->SetAnchors(kAnchorCenterV);
    detail->SetLayoutRect(CxRect(-24, 0, 0, 0), true);
    detail->OnLButtonUp(std::function<void(CxAncestor*)>([this](CxAncestor* c) { OnThemeDetailClick(c); }));
    // The raw pointer stays good after the move into the topic area, because moving a unique_ptr
    // does not move the button. The callback lives in that same button.
    detail->OnMouseEnter([this, shown = detail.get()] { OnThemeDetailEnter(shown); });
    detail->OnMouseLeave([this, shown = detail.get()] { OnThemeDetailLeave(shown); });
    // Hidden until a window has details to show.
    detail->SetVisible(false);
    topic->Add(std::move(detail));

    // Four zeros count as "no layout given". Then a window with title buttons gets a bar stretched
    // to the right edge, and one of kind 0 gets a fixed right offset of -60 instead.
    const bool unset = saved.left == 0 && saved.top == 0 && saved.right == 0 && saved.bottom == 0;
    if (unset && m_kind != 0) {
        m_titleBar.SetLayoutRect(CxRect(1, 0, -1, kTitleHeight), true);
        m_titleBar.SetAnchors(kAnchorStretchRight);
    } else if (unset) {
        m_titleBar.SetLayoutRect(CxRect(1, 0, -60, kTitleHeight), true);
    } else {
        m_titleBar.SetLayoutRect(saved, false);
    }
    m_titleBar.SetOptionFlag(true);
    // With false the window does not take ownership; the bar is a member and must not be deleted
    // by the window.
    AddCtrl(&m_titleBar, false);

    struct TitleButton {
        int bit;
        const wchar_t* name;
        int id;
        int entry;
        std::function<void()> onPress;
    };
    // One row per kind bit, and the row order is the order in which the buttons join the bar. A
    // new title button needs a bit, an id and an image slot as well.
    const TitleButton buttons[] = {
        { kTitleClose, L"BtnClose", kBtnCloseId, kEntryClose, [this] { OnClose(); } },
        { kTitleMaximize, L"BtnMax", kBtnMaxId, kEntryMaximize, [this] { ToggleMaximize(); } },
        { kTitleMinimize, L"BtnMin", kBtnMinId, kEntryMinimize, [this] { Minimize(); } },
        { kTitleOption, L"BtnOption", kBtnOptionId, kEntryOption, [this] { OnOption(); } },
    };
    for (const TitleButton& b : buttons) {
        // Kind 5 is 1 + 4: the close and minimize rows pass, the maximize (2) and option (8) rows
        // are skipped.
        if (!(m_kind & b.bit))
            continue;
        auto button = std::make_unique<CxButton>();
        button->OnLButtonDown(b.onPress);
        button->SetName(b.name);
        button->SetId(b.id);
        SetButtonImages(button.get(), m_images[b.entry]);
        button->Create(hwnd, CxRect(0, 0, 0, 0), 0);
        m_titleBar.Add(std::move(button));
    }
}

bool CxBaseUi::UpdateMaxButton(bool maximized)
{
    // The argument picks the images, while the return value asks the window itself, so the two can
    // differ. A window without a maximize button skips the image change.
    if (CxAncestor* button = m_titleBar.FindById(kBtnMaxId))
        SetButtonImages(button, m_images[maximized ? kEntryRestore : kEntryMaximize]);
    return ui::IsZoomed(GetHwnd());
}

bool CxBaseUi::ToggleMaximize()
{
    // The library's version does the change and its result chooses the images; calling the
    // override here instead would recurse without end.
    UpdateMaxButton(CxCoreUi::ToggleMaximize());
    return true;
}

void CxBaseUi::Minimize()
{
    // The command is posted, not sent, so the caller finishes its own handler before the window
    // minimizes.
    if (ui::GetWindowExStyle(GetHwnd()) & ui::WS_EX_TOOLWINDOW)
        ui::ShowWindow(GetHwnd(), ui::SW_HIDE);
    else
        ui::PostMessage(GetHwnd(), ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
}

void CxBaseUi::Restore()
{
    if (ui::GetWindowExStyle(GetHwnd()) & ui::WS_EX_TOOLWINDOW) {
        ui::ShowWindow(GetHwnd(), ui::SW_SHOW);
        return;
    }
    // OnRestore runs right after the post, thus before the window has handled the command. The
    // tool window branch above returns without calling it.
    ui::PostMessage(GetHwnd(), ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    OnRestore();
}

bool CxBaseUi::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                    ui::LRESULT& result, uint32_t mapId)
{
    // Other map ids belong to other message maps and must not build or empty the bar.
    if (mapId == 0) {
        switch (msg) {
        case ui::WM_CREATE:
            BuildTitleBar();
            break;
        case ui::WM_DESTROY:
            // The children go while the window is still there; the bar object lives on until the
            // destructor.
            m_titleBar.DeleteAllChildren(true);
            break;
        case ui::WM_EXITSIZEMOVE:
            UpdateMaxButton(ui::IsZoomed(hwnd));
            break;
        default:
            break;
        }
    }
    return CxCoreUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}
