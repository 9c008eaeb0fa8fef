/*
 * Turns the sign-in window's button presses and edit notifications into calls on the login model.
 * Fields are looked up by name at each use, and an edit whose text equals its key counts as
 * unfilled, because the key doubles as the hint. Login and Join either hand the values to the
 * model or post kMsgInputWarnings to the window; their true result means handed on, not signed in.
 * Focus changes swap hint and typed text, and for the password edit they also set the flags that
 * its next change reads.
 */
#include "login/login_controller.h"

#include "login/login_db.h"
#include "login/login_records.h"

#include "app/cmd_line.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/base/text.h"

#include "platform/sys/output.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"

namespace {

// Only U+0020 at either end; tabs and inner blanks are part of the account.
std::string TrimBlanks(const std::string& text)
{
    // For two blanks, "ab" and one blank, first is 2 and last is 3, so 3 - 2 + 1 = 2 characters
    // are kept; text of blanks alone comes back empty.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

void SetFont(CxRichEdit* edit, uint32_t colour)
{
    if (StHintFont* font = HintFontOf(edit))
        SetRichEditFont(edit, font->size, colour, L"");
}

} // namespace

// The cast is unchecked, so an edit passed here must carry a StHintFont or no attachment at all.
// The attachment keeps ownership of the result.
StHintFont* HintFontOf(CxAncestor* edit)
{
    return edit ? static_cast<StHintFont*>(edit->GetAttachment().get()) : nullptr;
}

void ShowHint(CxRichEdit* edit)
{
    if (!edit)
        return;
    edit->SetText(edit->GetKey());
    if (StHintFont* font = HintFontOf(edit))
        SetRichEditFont(edit, font->size, font->colour, L"");
}

// Uses the fixed size, not the attached font's, so it also works on an edit without an attachment.
void SetTypedText(CxRichEdit* edit, const std::wstring& text)
{
    if (!edit)
        return;
    edit->SetText(text);
    SetRichEditFont(edit, kHintFontSize, kTypedTextColour, L"");
}

// A missing edit counts as blank, and so does typed text that happens to equal the hint.
bool IsBlankField(CxAncestor* edit)
{
    if (!edit)
        return true;
    const std::wstring text = edit->GetText();
    return text.empty() || text == edit->GetKey();
}

CxAncestor* LoginController::Find(const wchar_t* name) const { return m_model ? m_model->FindControl(name) : nullptr; }

void LoginController::ToggleAutoLogin()
{
    m_owner.Check();
    if (m_model)
        m_model->ToggleAutoLogin();
}

void LoginController::ToggleRememberPassword()
{
    m_owner.Check();
    if (m_model)
        m_model->ToggleKeepPassword();
}

void LoginController::ToggleQrAutoLogin()
{
    m_owner.Check();
    if (m_model)
        m_model->ToggleQrAutoLogin();
}

void LoginController::ShowRecords()
{
    m_owner.Check();
    if (m_model)
        m_model->ConstructHistoryRecordList();
}

void LoginController::DeleteRecord(CxAncestor* item)
{
    m_owner.Check();
    if (!m_model)
        return;
    auto* mail = dynamic_cast<CxRichEdit*>(Find(L"Mail"));
    auto* psw = dynamic_cast<CxRichEdit*>(Find(L"PSW"));
    if (!item || !mail || !psw) {
        sys::WriteStdout("control or mail edit or psw edit container is null.\n");
        return;
    }
    // Copied: the row goes once the model has published the deletion.
    const std::wstring account = item->GetName();
    // The fields are reset only if they show the account being deleted; another account typed
    // there stays.
    if (account == mail->GetText()) {
        ShowHint(mail);
        ShowHint(psw);
    }
    m_model->DeleteHistoryRecord(account);
}

void LoginController::SwitchPage(const bool& account)
{
    m_owner.Check();
    if (m_model)
        m_model->SwitchPage(account);
}

bool LoginController::Login()
{
    m_owner.Check();
    if (!m_model)
        return false;
    CxAncestor* mail = Find(L"Mail");
    CxAncestor* psw = Find(L"PSW");
    if (!mail || !psw) {
        sys::WriteStdout("mail edit or psw edit container is null.\n");
        return false;
    }
    if (IsBlankField(mail) || IsBlankField(psw)) {
        ui::PostMessage(m_wnd, kMsgInputWarnings, 0, 0);
        return false;
    }
    const std::string account = TrimBlanks(UiLib::WideToUtf8(mail->GetText()));
    const StCmdLine& handed = GetCmdLine();
    // All three handed values are needed; if one is empty, the typed password is used instead.
    if (!handed.sid.empty() && !handed.uid.empty() && !handed.cid.empty()) {
        m_model->LoginByToken(account, UiLib::WideToUtf8(handed.sid), UiLib::WideToUtf8(handed.uid),
            UiLib::WideToUtf8(handed.cid));
    } else {
        m_model->LoginByAccount(UiLib::Utf8ToWide(account), psw->GetText());
    }
    return true;
}

bool LoginController::Join()
{
    m_owner.Check();
    if (!m_model)
        return false;
    CxAncestor* name = Find(L"UserName");
    CxAncestor* id = Find(L"ID");
    if (!name || !id) {
        sys::WriteStdout("user edit or id edit is null.\n");
        return false;
    }
    // A room change the meeting core asked for wins over what is typed.
    const std::string& pending = RoomEntry().room_to_enter;
    const std::wstring room = pending.empty() ? id->GetText() : UiLib::Utf8ToWide(pending);
    // The chosen room is tested, not the ID field, so a pending room passes even while that field
    // still shows its hint. The name is required either way.
    if (IsBlankField(name) || room.empty() || room == id->GetKey()) {
        ui::PostMessage(m_wnd, kMsgInputWarnings, 0, 0);
        return false;
    }
    m_model->JoinAsGuest(name->GetText(), room);
    return true;
}

bool LoginController::IsAccountPage() const { return m_model && m_model->IsAccountPage(); }

int LoginController::OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info)
{
    m_owner.Check();
    auto* edit = dynamic_cast<CxRichEdit*>(sender);
    if (!edit || info.code == kEnUpdate)
        return 0;
    if (info.code == kEnSetFocus && edit->GetText() == edit->GetKey()) {
        edit->SetText(std::wstring());
        SetFont(edit, kTypedTextColour);
    } else if (info.code == kEnKillFocus && edit->GetText().empty()) {
        edit->SetText(edit->GetKey());
        if (StHintFont* font = HintFontOf(edit))
            SetRichEditFont(edit, font->size, font->colour, L"");
    }
    // Runs after the swap above, so the password handler already sees the emptied field or the
    // restored hint.
    if (edit->GetName() == L"PSW")
        OnPasswordNotify(edit, info.code);
    return 0;
}

void LoginController::OnPasswordNotify(CxRichEdit* edit, int code)
{
    switch (code) {
    case kEnSetFocus:
        // Exactly 1: toggled on and not held down at this moment.
        ui::SendMessage(m_wnd, kMsgCapsLockHint, ui::GetKeyState(ui::VK_CAPITAL) == 1 ? 1 : 0, 0);
        // One-shot: the flag clears the password on the next focus only, and losing focus drops it
        // too.
        if (m_clearPasswordOnFocus) {
            edit->SetText(std::wstring());
            m_clearPasswordOnFocus = false;
        }
        m_passwordUntyped = false;
        break;
    case kEnKillFocus:
        ui::SendMessage(m_wnd, kMsgCapsLockHint, 0, 0);
        m_clearPasswordOnFocus = false;
        m_passwordUntyped = false;
        break;
    case kEnChange: {
        // The flag is true only for a change made before the field gained or lost focus; after
        // either, a change counts as typed.
        if (m_model)
            m_model->SetPasswordRemembered(m_passwordUntyped);
        // The hint stays readable even in masked mode: with kPswMaskedId set, text equal to the
        // key gives false and other text gives true.
        const bool mask = edit->GetText() != edit->GetKey() && edit->GetId() == kPswMaskedId;
        if (mask != edit->IsPassword())
            edit->SetPassword(mask);
        ui::SendMessage(m_wnd, kMsgCapsLockHint, 0, 0);
        break;
    }
    default:
        break;
    }
}
