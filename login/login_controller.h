#pragma once
// LoginController: between the login window and the login model. It checks
// the text fields before an account login or a guest join and hands them to
// the model; everything else it forwards. It is also the notification sink
// of the four edits ("Mail", "PSW", "UserName", "ID"): it moves each edit's
// grey hint in and out with the focus, empties a remembered password when
// the user enters the password field and drives the caps-lock hint.
//
// "UiThread" only, like the window and the model. It reaches controls only
// through the model's FindControl, never the view itself; without a model
// every operation but OnCtrlNotify and IsAccountPage does nothing.

#include "uilib/paint/ancestor.h"

#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <memory>
#include <string>

class CxRichEdit;
class LoginDB;

// What an edit of the login pages keeps as its attachment: the font of its
// hint. Typed text is drawn in kTypedTextColour at the same size.
struct StHintFont {
    int32_t size { 16 };
    uint32_t colour { 0xBABABA }; // COLORREF
};
inline constexpr uint32_t kTypedTextColour = 0x333333;
inline constexpr int32_t kHintFontSize = 16;

// The edits' notification codes.
inline constexpr int kEnSetFocus = 0x100;
inline constexpr int kEnKillFocus = 0x200;
inline constexpr int kEnChange = 0x300;
inline constexpr int kEnUpdate = 0x400;

// The login window's private messages.
inline constexpr ui::UINT kMsgMenuFocusLost = 1426;
inline constexpr ui::UINT kMsgCapsLockHint = 0x5F6;   // 1526
inline constexpr ui::UINT kMsgInputWarnings = 0x5F7;  // 1527
inline constexpr ui::UINT kMsgRecordOptions = 0x5F8;  // 1528

// The password edit's id tells whether it masks its text.
inline constexpr int kPswMaskedId = 20484;
inline constexpr int kPswClearId = 20483;

// The edit's hint font, or null when it carries none.
StHintFont* HintFontOf(CxAncestor* edit);
// Text and font of an edit set to its hint (key) or to a typed value.
void ShowHint(CxRichEdit* edit);
void SetTypedText(CxRichEdit* edit, const std::wstring& text);
// The edit's text is empty or still its hint.
bool IsBlankField(CxAncestor* edit);

class LoginController final : public CxUiMsgFilter {
public:
    LoginController() = default;

    void SetModel(std::shared_ptr<LoginDB> model) { m_model = std::move(model); }
    const std::shared_ptr<LoginDB>& GetModel() const { return m_model; }
    void SetWnd(ui::HWND wnd) { m_wnd = wnd; }
    ui::HWND GetWnd() const { return m_wnd; }

    void ToggleAutoLogin();
    void ToggleRememberPassword();
    void ToggleQrAutoLogin();
    void ShowRecords();
    // A row of the records list; its name is the record's account.
    void DeleteRecord(CxAncestor* item);
    void SwitchPage(const bool& account);
    // False when the fields are not filled in (the window is told to mark them).
    bool Login();
    bool Join();
    // True while the account page is the current one; false without a model.
    bool IsAccountPage() const;

    // The edits' notifications; always 0.
    int OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info) override;

    void SetPasswordTyped(bool typed) { m_passwordUntyped = !typed; }
    void SetClearPasswordOnFocus(bool clear) { m_clearPasswordOnFocus = clear; }
    bool IsPasswordUntyped() const { return m_passwordUntyped; }
    bool IsClearPasswordOnFocus() const { return m_clearPasswordOnFocus; }

private:
    CxAncestor* Find(const wchar_t* name) const;
    void OnPasswordNotify(CxRichEdit* edit, int code);

    ui::HWND m_wnd { 0 };
    std::shared_ptr<LoginDB> m_model;
    bool m_passwordUntyped { false };
    bool m_clearPasswordOnFocus { false };
    sys::OwnerThread m_owner;
};
