#include "login/initial_ui.h"

#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/meeting_seam.h"

#include "app/cmd_line.h"
#include "app/environment.h"
#include "app/language.h"
#include "app/msg_box.h"
#include "app/named_pipe.h"
#include "app/ndb_keys.h"
#include "app/shell_helpers.h"
#include "uilib/controls/button.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/controls/list_view.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/paint/state_image.h"
#include "uilib/controls/static_text.h"
#include "uilib/controls/tab.h"
#include "uilib/base/text.h"
#include "uilib/windows/ui_host.h"
#include "uilib/windows/ui_menu.h"

#include "platform/sys/browser.h"
#include "platform/sys/output.h"
#include "platform/sys/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <functional>

namespace {

constexpr uint32_t kBlue = 0xFE2081EB;      // 254, 32, 129, 235
constexpr uint32_t kDarkText = 0xFE333333;  // 254, 51, 51, 51
constexpr uint32_t kGreyText = 0xFE666666;  // 254, 102, 102, 102
constexpr uint32_t kWhiteText = 0xFEFFFFFF;
constexpr uint32_t kMenuHover = 0xFEECF4FF; // 254, 236, 244, 255
constexpr uint32_t kTransparentWhite = 0x00FFFFFF;
constexpr uint32_t kVeil = 0xFEFBFBFB;      // 254, 251, 251, 251
constexpr int kBackgroundImage = 2515;
constexpr int kUnderlineImage = 2028;
constexpr int kSwitchTabWidth = 70;
constexpr int kSwitchTabHeight = 35;
constexpr int kTitleLeft = 12;
constexpr int kTitleTop = 12;
constexpr int kTitleBottom = 52;
constexpr int kWebLinkKind = 23;
constexpr int kCloseRight = 17;
constexpr int kTitleTextWidth = 200;
constexpr int kTitleTextHeight = 24;
constexpr int kLeftSingleLine = 0x24; // DT_VCENTER | DT_SINGLELINE
constexpr int kDownloadGap = 5;
// The operator's page of the screen-cast helper.
constexpr const wchar_t* kScreenCastDownload = L"https://www.corvana.example/download/screencast";
constexpr int kSettingsMenuWidth = 100;
constexpr int kSettingsMenuHeight = 94;
constexpr int kSettingsListWidth = 74;
constexpr int kPageGeneral = 514;
constexpr int kPageAbout = 515;
// What a key reads as while the input method takes it.
constexpr int kVkProcessKey = 229;

void OpenLink(const std::wstring& address) { sys::OpenInBrowser(UiLib::WideToUtf8(address)); }

const char* LanguageSource() { return LanguageResourceFor(GetUiLanguage()); }

StLoginTrayHooks& TrayHooks()
{
    static StLoginTrayHooks hooks;
    return hooks;
}

} // namespace

void SetLoginTrayHooks(StLoginTrayHooks hooks) { TrayHooks() = std::move(hooks); }

int RecordListHeight(size_t records)
{
    const size_t rows = std::max<size_t>(records, 1);
    return kRecordRowHeight * static_cast<int>(rows < 4 ? rows : 3);
}

CxInitialUi::CxInitialUi(CxBus* bus)
    : CxBaseUi(kTitleClose)
    , m_bus(bus)
{
    m_subscriptions.Listen(bus, kTopicRecvOtherProcessTask, &CxInitialUi::OnOtherProcessCommand, this);
    m_subscriptions.Listen(bus, "event/id/check/other/process/task", &CxInitialUi::RunPendingTask, this);
    m_subscriptions.Listen(bus, "event/id/quitapp", &CxInitialUi::OnQuitApp, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/quit2loginwnd", &CxInitialUi::OnQuitToLoginWindow, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/constructhistoryrecordlist", &CxInitialUi::OnRecordList, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/deletehistoryrecordlitem", &CxInitialUi::OnRecordDeleted, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/loginresult", &CxInitialUi::OnLoginResult, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/securityverify", &CxInitialUi::OnSecurityVerify, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/sv/showerror", &CxInitialUi::OnSecurityVerifyError, this);
    m_subscriptions.Listen(bus, "event/id/ui/login/needclear/setfocus", &CxInitialUi::OnNeedClearPassword, this);
    m_subscriptions.Listen(bus, "event/id/tray/open/main/s", &CxInitialUi::OnTrayOpen, this);
    m_subscriptions.Listen(bus, "event/id/tray/quit/s", &CxInitialUi::OnTrayQuit, this);
    m_subscriptions.Listen(bus, kTopicQuitConference, &CxInitialUi::OnQuitProgram, this);
    m_subscriptions.Listen(bus, "event/subsidiary/request/verify/code/result/s", &CxInitialUi::OnPuzzleRefreshed, this);
}

CxInitialUi::~CxInitialUi()
{
    m_subscriptions.UnlistenAll();
    CloseRecordList();
    CloseSettingsMenu();
    if (m_filterAdded) {
        if (CxMessageLoop* loop = UiLib::GetMessageLoop())
            loop->RemoveMessageFilter(this);
    }
    Destroy();
}

CxAncestor* CxInitialUi::FindControl(const std::wstring& name) { return FindCtrlByName(name, true); }

bool CxInitialUi::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                       ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        switch (msg) {
        case ui::WM_CREATE: {
            OnCreate();
            // The base builds its title bar afterwards, into the title tab placed above.
            const bool handled = CxBaseUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
            PlaceTitleButtons();
            return handled;
        }
        case ui::WM_CLOSE:
            OnClose();
            result = 0;
            return true;
        case ui::WM_DESTROY:
            OnDestroy();
            break;
        case kMsgMenuFocusLost:
            if (m_recordsMenu && static_cast<ui::HWND>(wParam) == m_recordsMenu->GetHwnd()) {
                CloseRecordList();
                result = 0;
                return true;
            }
            if (m_settingsMenu && static_cast<ui::HWND>(wParam) == m_settingsMenu->GetHwnd()) {
                CloseSettingsMenu();
                result = 0;
                return true;
            }
            break;
        case kMsgCapsLockHint:
            ShowCapsLockHint(wParam != 0);
            result = 0;
            return true;
        case kMsgInputWarnings:
            ShowInputWarnings();
            result = 0;
            return true;
        case kMsgRecordOptions:
            ApplyRecordOptions(wParam != 0, lParam != 0);
            result = 0;
            return true;
        default:
            break;
        }
    }
    return CxBaseUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void CxInitialUi::OnCreate()
{
    CheckOwnerThread();
    Texts().Load(LanguageSource(), "common");
    if (CxMessageLoop* loop = UiLib::GetMessageLoop())
        m_filterAdded = loop->AddMessageFilter(this);
    // The library has no process-wide renderer switch: the login window keeps to its own paint path.
    EnableD2D(NdbReadBool(GetGlobalBus(), kNdbUiD2DMode));
    NdbReadBool(GetGlobalBus(), kNdbUiD3DMode);
    GetTitleBar()->SetLayoutRect(CxRect(kTitleLeft, kTitleTop, -kTitleLeft, kTitleBottom), true);
    m_background = std::make_unique<CxUiImage>();
    m_background->LoadResource(sys::kProgramModule, L"PNG", kBackgroundImage);
    SetBkDrawMode(2);
    SetLayered(true);
    BuildTitleArea();
    if (std::shared_ptr<LoginFactory> factory = LoginFactory::Instance()) {
        if (std::shared_ptr<LoginDB> model = factory->GetLoginDB()) {
            model->RequestQrUuid();
            model->OnQrUuid(std::string());
        }
    }
    RunStartAction();
    if (TrayHooks().create)
        TrayHooks().create();
}

void CxInitialUi::OnDestroy()
{
    if (m_filterAdded) {
        if (CxMessageLoop* loop = UiLib::GetMessageLoop())
            loop->RemoveMessageFilter(this);
        m_filterAdded = false;
    }
    if (TrayHooks().remove)
        TrayHooks().remove();
    CloseRecordList();
    CloseSettingsMenu();
    ReleaseScheduleFactory();
    ReleaseConferenceFactory();
}

void CxInitialUi::OnFinalMessage(ui::HWND hwnd)
{
    CxBaseUi::OnFinalMessage(hwnd);
    if (std::shared_ptr<LoginFactory> factory = LoginFactory::Instance()) {
        if (std::shared_ptr<LoginDB> model = factory->GetLoginDB())
            model->ReleaseAdapter();
    }
    // The login window lives as long as the program's UI.
    if (m_quitOnFinal)
        ui::PostQuitMessage(0);
}

void CxInitialUi::OnClose()
{
    ReleaseMediaFactories();
    if (GetHwnd() && ui::IsWindowVisible(GetHwnd()))
        PlayCloseAnimation();
    Destroy();
}

void CxInitialUi::OnPrePaint(CxGraphics* graphics)
{
    if (!m_background || !m_background->IsLoaded() || !graphics)
        return;
    ui::RECT c;
    ui::GetClientRect(GetHwnd(), &c);
    UiLib::DrawImageStretch(graphics, c.left, c.top, c.right, c.bottom, m_background.get());
}

void CxInitialUi::BuildTitleArea()
{
    const ui::HWND hwnd = GetHwnd();
    m_settingTexts.Load(LanguageSource(), "setting");
    CxTab* title = GetTitleBar();

    auto* name = new CxStatic;
    name->SetName(L"ZelvoTitle");
    name->Create(0, CxRect(0, 0, kTitleTextWidth, kTitleTextHeight), 0);
    name->SetTextFormat(kLeftSingleLine);
    name->SetText(m_settingTexts.Get(L"SET_CORVANA"), false);
    name->SetTextColor(kDarkText);
    name->SetFontSize(14);
    name->SetAnchors(kAnchorCenterV);
    name->SetLayoutRect(CxRect(13, 0, 0, 0), true);
    title->AddChild(name, true);

    auto* settings = new CxButton;
    settings->SetName(L"LoginSetBtn");
    settings->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    settings->SetStateImages(2001, L"PNG", 2006, L"PNG", 2006, L"PNG", -1, L"PNG");
    settings->SizeToImages(true);
    settings->SetAnchors(kAnchorCenterV);
    settings->SetLayoutRect(CxRect(-62, 0, 0, 0), true);
    settings->OnLButtonDown([this] { OpenSettingsMenu(); });
    title->AddChild(settings, true);

    auto* web = new CxButton;
    web->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    web->SetStateImages(1999, L"PNG", 2000, L"PNG", 2000, L"PNG", -1, L"PNG");
    web->SizeToImages(true);
    web->SetAnchors(kAnchorCenterV);
    web->SetLayoutRect(CxRect(-99, 0, 0, 0), true);
    web->OnLButtonDown([] { OpenLink(GetServerAddress(kWebLinkKind)); });
    title->AddChild(web, true);

    BuildSignInArea();
}

void CxInitialUi::PlaceTitleButtons()
{
    // The title tab places each control by its own position here, not in the base's row.
    CxTab* title = GetTitleBar();
    title->SetArrangeMode(0);
    title->SetPadding(0, 0, 0, 0);
    if (auto* close = dynamic_cast<CxButton*>(title->FindByName(L"BtnClose"))) {
        close->SizeToImages(true);
        close->SetAnchors(kAnchorCenterV);
        close->SetLayoutRect(CxRect(-kCloseRight - close->GetImageSize(true).cx, 0, 0, 0), true);
    }
    title->MarkLayoutDirtyAndRefresh();
}

void CxInitialUi::StyleSwitchTab(CxAncestor* tab, bool selected)
{
    auto* t = dynamic_cast<CxTab*>(tab);
    if (!t)
        return;
    const uint32_t colour = selected ? kBlue : kDarkText;
    t->SetTextColors(colour, colour, colour, 0, true);
    if (selected) {
        t->SetIconImages(5, kUnderlineImage, L"PNG", kUnderlineImage, L"PNG", kUnderlineImage, L"PNG", -1, L"PNG");
        const CxRect& r = t->GetRect();
        const int width = r.Width() > 0 ? r.Width() : UiLib::ScaleByDpi(kSwitchTabWidth);
        const int height = r.Height() > 0 ? r.Height() : UiLib::ScaleByDpi(kSwitchTabHeight);
        t->SetIconOffset(std::max(0, (width - UiLib::ScaleByDpi(kSwitchTabWidth)) / 2), height - UiLib::ScaleByDpi(5));
    } else {
        t->SetIconImages(5, -1, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    }
    t->Invalidate();
}

void CxInitialUi::BuildSignInArea()
{
    const ui::HWND hwnd = GetHwnd();
    auto* signIn = new CxTab;
    signIn->SetName(L"LoginEnter");
    signIn->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    signIn->SetLayoutRect(CxRect(12, 52, -12, -12), true);
    AddCtrl(signIn, true);

    auto* separator = new CxButton;
    separator->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    separator->SetStateImages(2011, L"PNG", 2011, L"PNG", 2011, L"PNG", -1, L"PNG");
    separator->SizeToImages(true);
    separator->SetAnchors(kAnchorCenterH);
    separator->SetLayoutRect(CxRect(0, 40, 0, 0), true);
    signIn->AddChild(separator, true);

    auto* bar = new CxTab;
    bar->Create(hwnd, CxRect(0, 0, 200, 35), 0);
    bar->SetAnchors(kAnchorCenterH);
    bar->SetLayoutRect(CxRect(0, 130, 0, 0), true);
    signIn->AddChild(bar, true);
    for (bool account : { true, false }) {
        auto* tab = new CxTab;
        const std::wstring& text = Texts().Get(account ? L"LOGIN_SWITCH_LOGIN" : L"LOGIN_SWITCH_JOIN");
        tab->SetName(text);
        tab->Create(hwnd, CxRect(0, 0, kSwitchTabWidth, kSwitchTabHeight), 0);
        tab->SetText(text, false);
        tab->SetTextFormat(37);
        tab->SetFontSize(18);
        const int left = account ? 0 : 200 - kSwitchTabWidth;
        tab->SetLayoutRect(CxRect(left, 0, left + kSwitchTabWidth, kSwitchTabHeight), true);
        StyleSwitchTab(tab, account);
        tab->OnLButtonDown([this, account] { OnSwitchTab(account); });
        bar->AddChild(tab, true);
    }

    auto* accountArea = new CxTab;
    accountArea->SetName(L"LoginAccount");
    accountArea->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    accountArea->SetLayoutRect(CxRect(30, 165, -30, -1), true);
    signIn->AddChild(accountArea, true);
    BuildQrPage(accountArea);
    BuildAccountPage(accountArea);
    BuildJoinPage(signIn);
    BuildDownloadBar(signIn);
}

void CxInitialUi::BuildDownloadBar(CxAncestor* signIn)
{
    const ui::HWND hwnd = GetHwnd();
    auto* bar = new CxTab;
    bar->Create(hwnd, CxRect(0, 0, 295, 20), 0);

    auto* icon = new CxButton;
    icon->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    icon->SetStateImages(2637, L"PNG", 2637, L"PNG", 2637, L"PNG", -1, L"PNG");
    icon->SizeToImages(true);
    icon->SetAnchors(kAnchorCenterV);
    icon->SetLayoutRect(CxRect(0, 0, 0, 0), true);
    bar->AddChild(icon, true);

    auto* link = new CxButton;
    link->Create(hwnd, CxRect(0, 0, 0, 20), 0);
    link->SetFontSize(14);
    link->SetTextColors(kBlue, 0, 0, 0, true);
    link->SetText(Texts().Get(L"LOGIN_HELPER_DOWNLOAD"), true);
    const int iconWidth = icon->GetImageSize(true).cx;
    link->SetAnchors(kAnchorCenterV);
    link->SetLayoutRect(CxRect(iconWidth + kDownloadGap, 0, 0, 0), true);
    link->OnLButtonUp(std::function<void()>([] {
        if (*kScreenCastDownload)
            OpenLink(kScreenCastDownload);
    }));
    bar->AddChild(link, true);

    const int linkWidth = UiLib::ScaleByDpi(0) + link->GetRect().Width() * 96 / std::max(1, UiLib::GetDpi());
    bar->SetLayoutRect(CxRect(-(iconWidth + kDownloadGap + linkWidth) - 35, -25, 0, 0), true);
    signIn->AddChild(bar, true);
}

void CxInitialUi::OnSwitchTab(bool account)
{
    if (m_controller)
        m_controller->SwitchPage(account);
}

void CxInitialUi::SwitchPage(bool account)
{
    CheckOwnerThread();
    CxAncestor* accountArea = FindControl(L"LoginAccount");
    CxAncestor* join = FindControl(L"LoginConference");
    CxAncestor* loginTab = FindControl(Texts().Get(L"LOGIN_SWITCH_LOGIN"));
    CxAncestor* joinTab = FindControl(Texts().Get(L"LOGIN_SWITCH_JOIN"));
    if (!accountArea || !join || !loginTab || !joinTab)
        return;
    static constexpr const wchar_t* kAccountEdits[] = { L"Mail", L"PSW" };
    static constexpr const wchar_t* kJoinEdits[] = { L"UserName", L"ID" };
    for (const wchar_t* name : account ? kAccountEdits : kJoinEdits) {
        if (CxAncestor* edit = FindControl(name); edit && edit->HasFocus())
            edit->KillFocus();
    }
    StyleSwitchTab(loginTab, account);
    StyleSwitchTab(joinTab, !account);
    if (!account)
        ShowCapsLockHint(false);
    accountArea->SetVisible(account);
    join->SetVisible(!account);
    ResetPasswordVisibility();
    ClearInputWarnings();
}

void CxInitialUi::ShowLoading(bool show)
{
    CheckOwnerThread();
    CxAncestor* loading = FindCtrlByName(L"Loading", false);
    if (!show) {
        if (loading)
            RemoveCtrl(loading, false);
        return;
    }
    if (loading) {
        loading->SetVisible(true);
        return;
    }
    auto* veil = new CxButton;
    veil->SetName(L"Loading");
    veil->SetStateImages(1905, L"GIF", -1, L"GIF", -1, L"GIF", -1, L"GIF");
    veil->SetImageDrawMode(8);
    veil->Create(GetHwnd(), CxRect(0, 0, kLoginWndWidth, 489), 0);
    veil->SetLayoutRect(CxRect(11, 42, -11, -12), true);
    veil->SetStateColors(kVeil, kVeil, kVeil, kVeil);
    AddCtrl(veil, true);
    if (CxUiImage* image = veil->GetStateImage(0))
        image->StartAnimation(veil);
}

bool CxInitialUi::PreTranslateMessage(ui::MSG* msg)
{
    if (!msg || msg->message != ui::WM_KEYDOWN)
        return false;
    const ui::HWND hwnd = GetHwnd();
    switch (msg->wParam) {
    case ui::VK_TAB:
        return ToggleFieldFocus();
    case ui::VK_RETURN: {
        CxAncestor* account = FindControl(L"LoginAC");
        CxAncestor* join = FindControl(L"LoginConference");
        if (!m_controller || !ui::IsWindowVisible(hwnd) || !account || !join)
            return false;
        if (account->IsVisibleInTree())
            m_controller->Login();
        else if (join->IsVisibleInTree())
            m_controller->Join();
        return false;
    }
    case ui::VK_CAPITAL:
    case ui::VK_SHIFT:
    case kVkProcessKey:
        if ((ui::GetKeyState(ui::VK_CAPITAL) & 1) && ui::IsWindowVisible(hwnd))
            ShowCapsLockHint(true);
        return false;
    default:
        return false;
    }
}

void CxInitialUi::OpenSettingsMenu()
{
    CheckOwnerThread();
    CloseSettingsMenu();
    CxAncestor* button = FindControl(L"LoginSetBtn");
    if (!button)
        return;
    CxIniSection texts;
    texts.Load(LanguageSource(), "setting");
    ui::RECT window;
    ui::GetWindowRect(GetHwnd(), &window);
    const CxRect& b = button->GetRect();
    const int x = window.left + b.left - (UiLib::ScaleByDpi(kSettingsListWidth) - b.Width()) / 2;
    const int y = window.top + b.bottom;

    auto* menu = new CxToolWnd;
    m_settingsMenu = menu;
    menu->SetLayered(true);
    menu->Create(0, CxRect(x, y, x + kSettingsMenuWidth, y + kSettingsMenuHeight), L"", ui::WS_POPUP | ui::WS_VISIBLE,
        ui::WS_EX_TOOLWINDOW);
    menu->SetBkImage(2523);
    menu->SetBkDrawMode(4);
    menu->SetOwnerWnd(GetHwnd(), false);
    menu->SetSelfDelete(&m_settingsMenu, true);

    auto* list = new CxListView;
    list->SetKeepHotItem(true);
    list->Create(menu->GetHwnd(), CxRect(0, 0, 55, kSettingsListWidth), 0);
    list->SetLayoutRect(CxRect(10, 7, -10, -7), true);
    auto spacer = [&] {
        auto* item = new CxListItem;
        item->Create(menu->GetHwnd(), CxRect(0, 0, 0, 7), 0);
        item->SetEnabled(false);
        list->InsertItemAt(item, -1);
    };
    spacer();
    for (int page : { kPageGeneral, kPageAbout }) {
        auto* item = new CxListItem;
        const wchar_t* key = page == kPageGeneral ? L"SET_COMMON" : L"SET_ABOUT";
        item->SetName(key);
        item->Create(menu->GetHwnd(), CxRect(0, 0, 0, 30), 0);
        item->SetStateColors(kTransparentWhite, kMenuHover, kBlue, kTransparentWhite);
        item->SetTextColors(kGreyText, kBlue, kWhiteText, 0, true);
        item->SetTextFormat(0x8025);
        item->SetFontSize(14);
        item->SetText(texts.Get(key), false);
        item->OnLButtonDown([this, page] {
            ui::HWND options = OpenOptionsWindow(GetHwnd(), page);
            if (options) {
                ui::SetForegroundWindow(options);
                CenterWindowOver(options, GetHwnd());
            }
        });
        list->InsertItemAt(item, -1);
    }
    spacer();
    menu->AddCtrl(list, true);
    ui::SetFocus(menu->GetHwnd());
}

CxUiMenu* CxInitialUi::GetRecordsMenu() const { return static_cast<CxUiMenu*>(m_recordsMenu); }
CxToolWnd* CxInitialUi::GetSettingsMenu() const { return static_cast<CxToolWnd*>(m_settingsMenu); }

void CxInitialUi::CloseSettingsMenu()
{
    CxCoreUi* menu = std::exchange(m_settingsMenu, nullptr);
    if (menu && menu->GetHwnd() && ui::IsWindow(menu->GetHwnd())) {
        menu->SetSelfDelete(nullptr, true);
        menu->Destroy();
    }
}
