// The account page of the login window: the two framed fields, the records
// list, the eye button, the caps-lock hint and the two check boxes.
#include "login/initial_ui.h"

#include "login/login_db.h"
#include "login/login_factory.h"

#include "app/language.h"
#include "app/window_helpers.h"
#include "uilib/base/bus_call.h"
#include "uilib/controls/button.h"
#include "uilib/controls/list_item.h"
#include "uilib/controls/list_view.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/controls/static_text.h"
#include "uilib/controls/tab.h"
#include "uilib/windows/ui_menu.h"

#include "platform/sys/output.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <functional>

namespace {

constexpr uint32_t kEditStyle = 0x1700C180;
constexpr int kEditLimit = 128;
constexpr int kFrameImage = 2016;
constexpr int kWarnFrameImage = 2024;
constexpr int kEyeShowImage = 2020;
constexpr int kEyeHideImage = 2019;
constexpr int kCheckedImage = 2032;
constexpr int kUncheckedImage = 2031;
constexpr uint32_t kErrorText = 0xFFDE353D;  // 255, 222, 53, 61
constexpr uint32_t kLabelText = 0xFE666666;  // 254, 102, 102, 102
constexpr uint32_t kRowText = 0xFE333333;
constexpr uint32_t kRowLine = 0xFED1D5D9;    // 254, 209, 213, 217
constexpr uint32_t kRowBack = 0xFEFFFFFF;
constexpr uint32_t kUpperText = 0xFF2081EB;  // 255, 32, 129, 235
constexpr uint32_t kWhite = 0xFFFFFFFF;

std::shared_ptr<LoginDB> Model()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory ? factory->GetLoginDB() : nullptr;
}

void SetImages(CxButton* button, int id)
{
    if (button)
        button->SetStateImages(id, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
}

void SetCheckImages(CxAncestor* box, bool checked)
{
    const int id = checked ? kCheckedImage : kUncheckedImage;
    if (auto* button = dynamic_cast<CxButton*>(box))
        button->SetStateImages(id, L"PNG", id, L"PNG", id, L"PNG", -1, L"PNG");
}

void FocusAtEnd(CxAncestor* control)
{
    if (auto* edit = dynamic_cast<CxRichEdit*>(control)) {
        edit->SetFocus();
        edit->SetSel(-1, -1);
    }
}

} // namespace

// A framed field: the frame image, the field's icon at (10, 0).
CxTab* CxInitialUi::MakeFieldFrame(const wchar_t* name, int icon, const CxRect& anchor)
{
    auto* frame = new CxTab;
    frame->SetName(name);
    frame->Create(GetHwnd(), CxRect(0, 0, 0, 0), 0);
    frame->SetStateImages(kFrameImage, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    frame->SetImageDrawMode(4);
    frame->SizeToImages(true);
    frame->SetIconImages(0, icon, L"PNG", icon, L"PNG", icon, L"PNG", icon, L"PNG");
    frame->SetIconOffset(10, 0);
    frame->SetLayoutRect(anchor, true);
    return frame;
}

// The blue button of a page: white text, the press handler on the button going down.
CxButton* CxInitialUi::MakePageButton(const wchar_t* name, const std::wstring& text, int top, std::function<void()> onPress)
{
    auto* button = new CxButton;
    button->SetName(name);
    button->Create(GetHwnd(), CxRect(0, 0, 0, 40), 0);
    button->SetStateImages(2012, L"PNG", 2014, L"PNG", 2013, L"PNG", -1, L"PNG");
    button->SetImageDrawMode(4);
    button->SetTextColors(kWhite, kWhite, kWhite, kWhite, true);
    button->SetTextFormat(37);
    button->SetFontSize(16);
    button->SetText(text, false);
    button->SetLayoutRect(CxRect(5, top, -5, 0), true);
    button->OnLButtonDown(std::move(onPress));
    return button;
}

CxRichEdit* CxInitialUi::MakeLoginEdit(const wchar_t* name, const std::wstring& hint,
    const std::shared_ptr<StHintFont>& font, CxIniSection& texts)
{
    const CxRect rect(35, 0, 240, 45);
    auto* edit = new CxRichEdit;
    edit->SetName(name);
    // Placed at the rectangle's corner with its created size.
    edit->Create(GetHwnd(), rect, static_cast<int>(kEditStyle));
    BuildRichEditMenu(edit, texts, 0);
    edit->SetAllowInsertObject(false);
    edit->SetKey(hint);
    edit->SetAttachment(font);
    edit->SetNotifySink(m_controller.get());
    return edit;
}

void CxInitialUi::BuildAccountPage(CxAncestor* area)
{
    CheckOwnerThread();
    const ui::HWND hwnd = GetHwnd();
    std::shared_ptr<LoginDB> model = Model();
    const LoginRecordInfo record = model ? model->GetCurrentRecord() : LoginRecordInfo {};
    m_accountFont = std::make_shared<StHintFont>();
    CxIniSection texts;
    texts.Load(LanguageResourceFor(GetUiLanguage()), "common");

    auto* page = new CxTab;
    page->SetName(L"LoginAC");
    page->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    page->SetLayoutRect(CxRect(0, 0, -1, -1), true);
    page->SetArrangeMode(1);

    auto* error = new CxStatic;
    error->SetName(L"ErrMsg");
    error->Create(hwnd, CxRect(10, 20, 240, 40), 0);
    error->SetLayoutRect(CxRect(10, 20, 240, 40), true);
    error->SetTextColor(kErrorText);
    error->SetTextFormat(32);
    error->SetFontSize(14);
    page->AddChild(error, true);

    CxTab* mailTip = MakeFieldFrame(L"MailTip", 2018, CxRect(5, 45, -5, 0));
    CxRichEdit* mail = MakeLoginEdit(L"Mail", texts.Get(L"LOGIN_STR_MAIL"), m_accountFont, texts);
    mail->LimitText(kEditLimit);
    mail->SetInset(CxRect(0, 10, 5, 0), true);
    if (record.mail.empty())
        ShowHint(mail);
    else
        SetTypedText(mail, record.mail);
    mailTip->AddChild(mail, true);
    auto* history = new CxButton;
    history->SetName(L"History");
    history->SetId(kHistoryId);
    history->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    SetImages(history, 2033);
    history->SizeToImages(true);
    history->SetAnchors(kAnchorCenterV);
    history->SetLayoutRect(CxRect(-10 - history->GetImageSize(true).cx, 0, 0, 0), true);
    history->OnLButtonDown([this] {
        if (m_controller)
            m_controller->ShowRecords();
    });
    mailTip->AddChild(history, true);
    page->AddChild(mailTip, true);

    CxTab* pswTip = MakeFieldFrame(L"PSWTip", 2017, CxRect(5, 100, -5, 0));
    CxRichEdit* psw = MakeLoginEdit(L"PSW", texts.Get(L"LOGIN_STR_PSW"), m_accountFont, texts);
    psw->LimitText(kEditLimit);
    psw->SetInset(CxRect(0, 10, 5, 0), true);
    psw->SetId(kPswMaskedId);
    if (record.psw.empty()) {
        psw->SetPassword(false);
        ShowHint(psw);
    } else {
        psw->SetPassword(true);
        SetTypedText(psw, record.psw);
        if (m_controller)
            m_controller->SetClearPasswordOnFocus(true);
    }
    pswTip->AddChild(psw, true);
    auto* eye = new CxButton;
    eye->SetName(L"PswVisable");
    eye->SetId(psw->GetId() == kPswMaskedId ? kEyeShowId : kEyeHideId);
    eye->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    SetImages(eye, kEyeShowImage);
    eye->SizeToImages(true);
    eye->SetAnchors(kAnchorCenterV);
    eye->SetLayoutRect(CxRect(-10 - eye->GetImageSize(true).cx, 0, 0, 0), true);
    eye->OnLButtonUp(std::function<void(CxAncestor*)>([this](CxAncestor* c) { TogglePasswordVisible(c); }));
    pswTip->AddChild(eye, true);
    page->AddChild(pswTip, true);

    auto* options = new CxTab;
    options->SetName(L"LoginCfgTip");
    options->Create(hwnd, CxRect(0, 0, 280, 20), 0);
    options->SetLayoutRect(CxRect(5, 158, 0, 0), true);
    const bool fresh = record.mail.empty();
    struct Box {
        const wchar_t* name;
        int left;
        const wchar_t* label;
        int labelLeft;
        int labelWidth;
        bool checked;
        void (LoginController::*toggle)();
    };
    const Box boxes[] = {
        { L"AutoLogin", 0, L"LOGIN_SELECT_AUTO", 26, 115 - 26, fresh || record.auto_login, &LoginController::ToggleAutoLogin },
        { L"CachePSW", 115, L"LOGIN_SELECT_CACHE", 139, 280 - 139, fresh || record.keep_psw,
            &LoginController::ToggleRememberPassword },
    };
    for (const Box& b : boxes) {
        auto* box = new CxButton;
        box->SetName(b.name);
        box->Create(hwnd, CxRect(0, 0, 0, 0), 0);
        SetCheckImages(box, b.checked);
        box->SizeToImages(true);
        box->SetAnchors(kAnchorCenterV);
        box->SetLayoutRect(CxRect(b.left, 0, 0, 0), true);
        auto toggle = b.toggle;
        box->OnLButtonDown([this, toggle] {
            if (m_controller)
                (m_controller.get()->*toggle)();
        });
        options->AddChild(box, true);
        auto* label = new CxStatic;
        label->Create(hwnd, CxRect(0, 0, b.labelWidth, 20), 0);
        label->SetTextColor(kLabelText);
        label->SetFontSize(14);
        label->SetTextFormat(0x24); // DT_VCENTER | DT_SINGLELINE
        label->SetText(texts.Get(b.label), false);
        label->SetAnchors(kAnchorCenterV);
        label->SetLayoutRect(CxRect(b.labelLeft, 0, 0, 0), true);
        options->AddChild(label, true);
    }
    page->AddChild(options, true);

    auto* corner = new CxButton;
    corner->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    corner->SetStateImages(2562, L"PNG", 2563, L"PNG", 2564, L"PNG", -1, L"PNG");
    corner->SizeToImages(true);
    corner->SetLayoutRect(CxRect(-5 - corner->GetImageSize(true).cx, 0, 0, 0), true);
    corner->OnLButtonDown([this] { ShowQrPage(true); });
    page->AddChild(corner, true);

    CxButton* login = MakePageButton(L"Login", texts.Get(L"LOGIN_STR_LOGIN"), 200, [this] {
        if (m_controller)
            m_controller->Login();
    });
    page->AddChild(login, true);

    area->AddChild(page, true);
}

void CxInitialUi::OnRecordList(const std::deque<LoginRecordInfo>& records)
{
    CheckOwnerThread();
    CxAncestor* mailTip = FindControl(L"MailTip");
    if (!mailTip)
        return;
    CloseRecordList();
    const CxRect frame = mailTip->GetRect();
    ui::RECT window;
    ui::GetWindowRect(GetHwnd(), &window);
    const int height = UiLib::ScaleByDpi(RecordListHeight(records.size()));
    const int left = window.left + frame.left;
    const int top = window.top + frame.bottom;

    auto* menu = new CxUiMenu;
    m_recordsMenu = menu;
    menu->Create(0, CxRect(left, top, left + frame.Width(), top + height, true), L"", ui::WS_POPUP | ui::WS_VISIBLE,
        ui::WS_EX_TOOLWINDOW);
    menu->SetBorderColor(kRowLine);
    menu->SetOwnerWnd(GetHwnd(), false);
    menu->SetSelfDelete(&m_recordsMenu, true);
    const ui::HWND host = menu->GetHwnd();

    auto* list = new CxListView;
    list->SetName(L"Record");
    list->Create(host, CxRect(0, 0, frame.Width(), height, true), 0);
    list->SetLayoutRect(CxRect(0, 0, -1, -1), true);
    list->SetScrollPartImageIds(3, 1902, 1902, 1902, 1902);
    list->SetScrollPartImageIds(0, 1901, 1901, 1901, 1901);
    list->SetStyleFlags(8);
    list->SetScrollBarWidth(10);
    list->SetKeepHotItem(true);
    for (size_t i = 0; i < records.size(); ++i) {
        const LoginRecordInfo& record = records[i];
        auto* row = new CxListItem;
        row->SetName(record.mail);
        row->Create(host, CxRect(0, 0, 0, kRecordRowHeight), 0);
        row->SetStateColors(kRowBack, kRowLine, kRowLine, 0x00FFFFFF);
        if (i + 1 < records.size())
            row->AddOverlay(0xF, 3, kRowLine, false, 1);
        row->OnLButtonDown([this, record] { OnRecordChosen(record); });
        row->OnMouseEnter([this, row] { ShowRecordDeleteButton(row); });
        row->OnMouseLeave([this, row] { HideRecordDeleteButton(row); });
        int top = 12;
        for (const std::wstring* text : { &record.name, &record.mail }) {
            auto* line = new CxStatic;
            line->Create(host, CxRect(0, 0, 0, 18), 0);
            line->SetFontSize(14);
            line->SetTextColor(kRowText);
            line->SetTextFormat(0x8024);
            line->SetText(*text, false);
            line->SetLayoutRect(CxRect(35, top, -30, 0), true);
            row->AddChild(line, true);
            top = 34;
        }
        auto* remove = new CxButton;
        remove->SetName(L"DeleteRecordBtn");
        remove->Create(host, CxRect(0, 0, 0, 0), 0);
        SetImages(remove, 2025);
        remove->SetImageDrawMode(2);
        remove->SizeToImages(true);
        remove->SetAnchors(kAnchorCenterV);
        remove->SetLayoutRect(CxRect(-35, 0, 0, 0), true);
        remove->SetVisible(false);
        remove->OnLButtonUp(std::function<void()>([this, row] {
            if (m_controller)
                m_controller->DeleteRecord(row);
        }));
        row->AddChild(remove, true);
        list->InsertItemAt(row, -1);
    }
    menu->AddCtrl(list, true);
}

void CxInitialUi::OnRecordChosen(LoginRecordInfo record)
{
    CheckOwnerThread();
    auto* mail = dynamic_cast<CxRichEdit*>(FindControl(L"Mail"));
    auto* psw = dynamic_cast<CxRichEdit*>(FindControl(L"PSW"));
    if (!mail || !psw) {
        sys::WriteStdout("control or mail edit or psw edit container is null.\n");
        return;
    }
    SetTypedText(mail, record.mail);
    if (m_controller) {
        m_controller->SetPasswordTyped(false);
        m_controller->SetClearPasswordOnFocus(false);
    }
    SetTypedText(psw, record.psw);
    // Queued: the flag is set once this handler has ended, so the focus moves below keep the text.
    BusPost(m_bus, "event/id/ui/login/needclear/setfocus", true);
    if (CxAncestor* eye = FindControl(L"PswVisable"); eye && eye->GetId() == kEyeHideId)
        TogglePasswordVisible(eye);
    ui::SendMessage(GetHwnd(), kMsgRecordOptions, record.auto_login ? 1 : 0, record.keep_psw ? 1 : 0);
    ClearInputWarnings();
}

void CxInitialUi::ApplyRecordOptions(const bool& autoLogin, const bool& keep)
{
    CheckOwnerThread();
    CloseRecordList();
    FocusAtEnd(FindControl(L"PSW"));
    FocusAtEnd(FindControl(L"Mail"));
    std::shared_ptr<LoginDB> model = Model();
    if (model && model->SetLoginChecks(autoLogin, keep)) {
        SetLoginOption(kViewOptionAutoLogin, autoLogin);
        SetLoginOption(kViewOptionKeepPassword, keep);
    }
}

void CxInitialUi::CloseRecordList()
{
    CxCoreUi* menu = std::exchange(m_recordsMenu, nullptr);
    if (menu && menu->GetHwnd() && ui::IsWindow(menu->GetHwnd())) {
        menu->SetSelfDelete(nullptr, true);
        menu->Destroy();
    }
}

void CxInitialUi::OnRecordDeleted(const std::wstring& account)
{
    CheckOwnerThread();
    if (!m_recordsMenu)
        return;
    auto* list = dynamic_cast<CxListView*>(m_recordsMenu->FindCtrlByName(L"Record", false));
    if (!list)
        return;
    if (auto* row = dynamic_cast<CxListItem*>(list->FindByName(account)))
        list->DeleteItem(row);
}

void CxInitialUi::ShowRecordDeleteButton(CxAncestor* row)
{
    if (CxAncestor* remove = row ? row->FindByName(L"DeleteRecordBtn") : nullptr)
        remove->SetVisible(true);
}

void CxInitialUi::HideRecordDeleteButton(CxAncestor* row)
{
    if (CxAncestor* remove = row ? row->FindByName(L"DeleteRecordBtn") : nullptr)
        remove->SetVisible(false);
}

void CxInitialUi::ShowInputWarnings()
{
    CheckOwnerThread();
    CxAncestor* error = FindControl(L"ErrMsg");
    if (!m_controller || !error)
        return;
    const bool account = m_controller->IsAccountPage();
    const wchar_t* firstTip = account ? L"MailTip" : L"UserNameTip";
    const wchar_t* secondTip = account ? L"PSWTip" : L"IDTip";
    auto* first = dynamic_cast<CxButton*>(FindControl(firstTip));
    auto* second = dynamic_cast<CxButton*>(FindControl(secondTip));
    CxAncestor* firstEdit = FindControl(account ? L"Mail" : L"UserName");
    CxAncestor* secondEdit = FindControl(account ? L"PSW" : L"ID");
    if (!first || !second || !firstEdit || !secondEdit)
        return;
    if (IsBlankField(firstEdit)) {
        SetImages(second, kFrameImage);
        error->SetText(Texts().Get(account ? L"LOGIN_WARN_MAIL" : L"LOGIN_WARN_USER"), false);
        SetImages(first, kWarnFrameImage);
    } else if (IsBlankField(secondEdit)) {
        SetImages(first, kFrameImage);
        error->SetText(Texts().Get(account ? L"LOGIN_WARN_PSW" : L"LOGIN_WARN_ID"), false);
        SetImages(second, kWarnFrameImage);
    }
}

void CxInitialUi::ResetFieldFrames()
{
    CheckOwnerThread();
    CxButton* tips[4] = {};
    int i = 0;
    for (const wchar_t* name : { L"MailTip", L"PSWTip", L"UserNameTip", L"IDTip" }) {
        tips[i] = dynamic_cast<CxButton*>(FindControl(name));
        if (!tips[i++])
            return;
    }
    for (CxButton* tip : tips)
        SetImages(tip, kFrameImage);
}

void CxInitialUi::ClearInputWarnings()
{
    CheckOwnerThread();
    if (!FindControl(L"MailTip") || !FindControl(L"PSWTip") || !FindControl(L"UserNameTip") || !FindControl(L"IDTip"))
        return;
    ResetFieldFrames();
    if (CxAncestor* error = FindControl(L"ErrMsg"))
        error->SetText(std::wstring(), false);
}

void CxInitialUi::TogglePasswordVisible(CxAncestor* eye)
{
    CheckOwnerThread();
    auto* button = dynamic_cast<CxButton*>(eye);
    if (!button)
        return;
    std::shared_ptr<LoginDB> model = Model();
    const bool remembered = model && model->IsPasswordRemembered();
    auto* psw = dynamic_cast<CxRichEdit*>(FindControl(L"PSW"));
    if (!psw)
        return;
    const bool hint = psw->GetText() == psw->GetKey();
    if (hint) {
        psw->SetId(kPswClearId);
        psw->SetPassword(false);
    }
    if (button->GetId() == kEyeShowId) {
        if (!hint) {
            psw->SetId(kPswClearId);
            psw->SetPassword(false);
            button->SetId(kEyeHideId);
            SetImages(button, kEyeHideImage);
        }
        // A remembered password is never revealed: the field is emptied instead.
        if (remembered) {
            psw->SetText(std::wstring());
            FocusAtEnd(psw);
        }
    } else if (!hint) {
        psw->SetId(kPswMaskedId);
        psw->SetPassword(true);
        button->SetId(kEyeShowId);
        SetImages(button, kEyeShowImage);
    }
    psw->Invalidate();
}

void CxInitialUi::ResetPasswordVisibility()
{
    CheckOwnerThread();
    if (CxAncestor* eye = FindControl(L"PswVisable"); eye && eye->GetId() == kEyeHideId)
        TogglePasswordVisible(eye);
    if (std::shared_ptr<LoginDB> model = Model())
        model->SetPasswordRemembered(true);
    if (m_controller) {
        m_controller->SetPasswordTyped(false);
        m_controller->SetClearPasswordOnFocus(true);
    }
}

void CxInitialUi::ShowCapsLockHint(bool on)
{
    CheckOwnerThread();
    CxAncestor* hint = FindCtrlByName(L"UpperBk", false);
    if (!on) {
        if (hint)
            RemoveCtrl(hint, false);
        return;
    }
    CxAncestor* psw = FindControl(L"PSW");
    if (!psw || !psw->HasFocus())
        return;
    if (hint) {
        hint->SetVisible(true);
        return;
    }
    auto* upper = new CxTab;
    upper->SetName(L"UpperBk");
    upper->Create(GetHwnd(), CxRect(0, 0, 0, 0), 0);
    upper->SetStateImages(2023, L"PNG", 2023, L"PNG", 2023, L"PNG", -1, L"PNG");
    upper->SizeToImages(true);
    upper->SetText(Texts().Get(L"LOGIN_STR_UPPER"), false);
    upper->SetTextColors(kUpperText, kUpperText, kUpperText, 0, true);
    upper->SetTextFormat(33);
    upper->SetTextPadding(CxRect(0, UiLib::ScaleByDpi(7), 0, 0, true));
    upper->SetFontSize(12);
    const CxRect& field = psw->GetRect();
    upper->SetLayoutRect(CxRect(field.left, field.bottom - UiLib::ScaleByDpi(10), 0, 0, true), false);
    AddCtrl(upper, true);
}

bool CxInitialUi::ToggleFieldFocus()
{
    CheckOwnerThread();
    const bool account = !m_controller || m_controller->IsAccountPage();
    CxAncestor* first = FindControl(account ? L"Mail" : L"UserName");
    CxAncestor* second = FindControl(account ? L"PSW" : L"ID");
    if (first && second) {
        if (first->HasFocus()) {
            first->KillFocus();
            second->SetFocus();
        } else if (second->HasFocus()) {
            second->KillFocus();
            first->SetFocus();
        }
    }
    return true;
}

void CxInitialUi::OnNeedClearPassword(const bool& clear)
{
    if (m_controller)
        m_controller->SetClearPasswordOnFocus(clear);
}

void CxInitialUi::SetLoginOption(int32_t option, bool checked)
{
    CheckOwnerThread();
    const wchar_t* name = option == kViewOptionAutoLogin ? L"AutoLogin"
                          : option == kViewOptionKeepPassword ? L"CachePSW"
                                                              : nullptr;
    if (name)
        SetCheckImages(FindControl(name), checked);
}

void CxInitialUi::OnQuitToLoginWindow(const bool& show)
{
    CheckOwnerThread();
    ReleaseScheduleFactory();
    ReleaseConferenceFactory();
    StNotificationPreferences& preferences = NotificationPreferences();
    preferences.chatTips = 1;
    preferences.inTips = 1;
    preferences.outTips = 1;
    preferences.volumeOnOff = 1;
    std::shared_ptr<LoginDB> model = Model();
    bool keep = false;
    if (model) {
        model->Logout();
        keep = model->GetCurrentRecord().keep_psw;
    }
    if (auto* psw = dynamic_cast<CxRichEdit*>(FindControl(L"PSW")); psw && !keep) {
        psw->SetText(std::wstring());
        FocusAtEnd(psw);
    }
    FocusAtEnd(FindControl(L"Mail"));
    ShowLoading(false);
    ui::ShowWindow(GetHwnd(), show ? ui::SW_SHOW : ui::SW_HIDE);
    RedrawLayered();
    // A room change the meeting core asked for is joined as a guest at once.
    if (!RoomEntry().room_to_enter.empty() && m_controller)
        m_controller->Join();
}
