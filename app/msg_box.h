#pragma once
// The program's own message boxes and its prompt. ShowMsgBox runs a modal box
// of a fixed style and says whether the user affirmed; ShowCustomMsgBox runs
// one whose buttons the caller describes; ShowPromptMsgBox shows a small
// toast over a window that goes by itself after 3 s (one at a time).
//
// Everything here belongs to the UI thread that shows it. The countdown of
// style 0x6005 is a one-second timer of the box's own window, so no control
// is ever touched from another thread.
//
// Tests and programs without a screen install a hook (SetMsgBoxHook): it sees
// every box once it is built and may answer it (Affirm, Cancel, Dismiss) in
// place of the modal run, so that no box blocks.

#include "app/ini_section.h"

#include "uilib/windows/dlg_host.h"
#include "uilib/controls/static_text.h"
#include "uilib/controls/tab.h"
#include "uilib/windows/ui_host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kMsgBoxConfirm = 0x6002;   // two buttons
inline constexpr int kMsgBoxHostLeave = 0x6003; // the host's three-way leave choice
inline constexpr int kMsgBoxNotice = 0x6004;    // one acknowledgement
inline constexpr int kMsgBoxCountdown = 0x6005; // closes itself after 5 s

// The kind of a custom element that is a check box.
inline constexpr int kMsgBoxCheckKind = 100;
inline constexpr int kMsgBoxCountdownSeconds = 5;
inline constexpr uintptr_t kMsgBoxCountdownTimer = 1027;
inline constexpr uintptr_t kPromptTimer = 1028;
inline constexpr uint32_t kPromptLifetimeMs = 3000;

struct MsgBoxTexts {
    std::wstring caption;
    std::wstring warning;
};

struct MsgBoxButton {
    int kind { 0 };
    int state { 0 };   // kind 100: checked when non-zero
    int padding { 0 }; // left and right text padding, pixels
    std::wstring text;
    std::function<void()> action;
};

struct MsgBoxButtons {
    int align { 0 }; // 0 from the right edge leftwards, else from the left rightwards
    int height { 35 };
    int start { 0 };
    int bottom { 0 };
    int gap { 10 };
    std::vector<MsgBoxButton> buttons;

    void AddButton(const std::wstring& text, int kind, int padding, std::function<void()> action, int state = 0);
};

// The dialog of a box: a dialog host that hands its timer ticks to the box.
class MsgBoxHost : public CxDlgHost {
public:
    std::function<void(uintptr_t)> onTimer;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
};

class MsgBox : public std::enable_shared_from_this<MsgBox> {
public:
    explicit MsgBox(ui::HWND parent);
    ~MsgBox();
    MsgBox(const MsgBox&) = delete;
    MsgBox& operator=(const MsgBox&) = delete;

    // A style outside 0x6002-0x6005 has only the close button.
    void SetStyle(int style);
    void SetButtons(const MsgBoxButtons& buttons);
    // The first control of the name ("caption", "warning", "affirm",
    // "cancel"), children searched too; a missing one is ignored.
    void SetCaption(const std::wstring& text);
    void SetWarning(const std::wstring& text);
    void SetAffirm(const std::wstring& text);
    void SetCancel(const std::wstring& text);
    // From the opening of the box: label(5) .. label(1) a second apart (an
    // empty label keeps the button's text), then Cancel.
    void SetCountdown(const std::wstring& label);

    void DoModal();
    void ShowModeless();
    ui::HWND GetHwnd() const { return m_host.GetHwnd(); }

    // Set the result flags and end the dialog.
    void Affirm();
    void Cancel();
    void Dismiss();
    static bool IsAffirmed();
    static bool IsCancelled();

    // Runs once the dialog has initialised (the box is on screen).
    void SetOnShown(std::function<void(MsgBox&)> onShown) { m_onShown = std::move(onShown); }
    CxDlgHost& Host() { return m_host; }
    CxTab& TitleBar() { return m_titleBar; }
    int Style() const { return m_style; }

private:
    void BuildFrame();
    void FinishFrame();
    void SetNamedText(const wchar_t* name, const std::wstring& text, bool fit);
    void AddCustomButton(const MsgBoxButton& element, const MsgBoxButtons& row, int& pos);
    void OnInit();
    void OnTimer(uintptr_t id);
    void End(bool affirmed, bool cancelled, bool ok);

    CxIniSection m_texts;
    CxTab m_titleBar;
    MsgBoxHost m_host;
    ui::HWND m_parent { 0 };
    int m_style { 0 };
    bool m_countdownOn { false };
    std::wstring m_countdownLabel;
    int m_countdown { 0 };
    std::function<void(MsgBox&)> m_onShown;
};

// True: the hook answered the box, which is then not run.
using MsgBoxHook = std::function<bool(MsgBox&)>;
// Returns the hook installed before; an empty hook runs every box.
MsgBoxHook SetMsgBoxHook(MsgBoxHook hook);

bool ShowMsgBox(int style, ui::HWND parent, std::wstring caption, std::wstring warning, std::wstring affirm,
                std::wstring cancel);
bool ShowCustomMsgBox(ui::HWND parent, const MsgBoxTexts& texts, const MsgBoxButtons& buttons);

class PromptMsgBox : public CxUiHost {
public:
    explicit PromptMsgBox(ui::HWND owner) : m_owner(owner) {}
    ~PromptMsgBox() override;

    bool Create();
    // The text control's width after it took the text (0 without one).
    int SetText(const std::wstring& text);
    CxStatic* TextControl() const { return m_text; }
    // Over the owner, kept inside the work area of the owner's monitor.
    void CenterOverOwner();

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    void OnPrePaint(CxGraphics* graphics) override;

private:
    ui::HWND m_owner { 0 };
    CxStatic* m_text { nullptr };
};

// The prompt on screen now (empty when none).
std::shared_ptr<PromptMsgBox>& CurrentPrompt();
void ShowPromptMsgBox(ui::HWND parent, const std::wstring& text);

// Centres the window over another (over the work area of its monitor when it
// is hidden or minimized), kept inside that work area.
void CenterWindowOver(ui::HWND window, ui::HWND over);
