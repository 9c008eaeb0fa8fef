#pragma once
// CxInitialUi: the program's first window and the frame of the sign-in. It
// hosts the account page, the QR page and the join-meeting page, the title
// area with the settings menu and the web link, the switch between signing
// in and quick join, the download link and the loading veil; it answers the
// login model through ILoginView and binds its buttons to LoginController.
// It stays alive, hidden, after the login; its final message ends the UI
// thread's message loop.
//
// Everything runs on "UiThread", the thread that builds it: its listeners,
// its message map and keyboard filter and its two menu windows.

#include "login/login_controller.h"
#include "login/login_records.h"
#include "login/login_view.h"

#include "app/base_ui.h"
#include "app/ini_section.h"
#include "uilib/bus.h"
#include "uilib/bus_subscriptions.h"
#include "uilib/message_loop.h"
#include "uilib/slider.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class CxButton;
class CxRichEdit;
class CxTab;
class CxToolWnd;
class CxUiImage;
class CxUiMenu;

inline constexpr int kLoginWndWidth = 388;
inline constexpr int kLoginWndHeight = 514;
inline constexpr const wchar_t* kLoginWndText = L"Zelvo网络会议";

// The eye button's ids: it offers "show" while the password is masked.
inline constexpr int kEyeShowId = 20481;
inline constexpr int kEyeHideId = 20482;
inline constexpr int kHistoryId = 20481;
// The security page's two sliders move together.
inline constexpr int kVerifySliderId = 0x5800;
inline constexpr int kVerifySliderMirrorId = 0x5801;

// Records lists are this high per row, three rows at most before they scroll.
inline constexpr int kRecordRowHeight = 62;
int RecordListHeight(size_t records);

// The notification-area icon's two steps in the window's life (made last in
// WM_CREATE, removed in WM_DESTROY), filled where the tray icon is built;
// empty hooks show no icon. "UiThread" only.
struct StLoginTrayHooks {
    std::function<void()> create;
    std::function<void()> remove;
};
void SetLoginTrayHooks(StLoginTrayHooks hooks);

class CxInitialUi final : public CxBaseUi, public CxMessageFilter, public ILoginView, public ISliderImpl {
public:
    explicit CxInitialUi(CxBus* bus);
    ~CxInitialUi() override;

    // False: the window's end leaves the UI thread's loop running (the factory's reset).
    void SetQuitOnFinalMessage(bool quit) { m_quitOnFinal = quit; }
    void SetController(std::shared_ptr<LoginController> controller) { m_controller = std::move(controller); }
    const std::shared_ptr<LoginController>& GetController() const { return m_controller; }

    // ILoginView
    CxAncestor* FindControl(const std::wstring& name) override;
    void SwitchPage(bool account) override;
    void ShowLoading(bool show) override;
    void SetLoginOption(int32_t option, bool checked) override;
    void SetQrAutoLogin(bool checked) override;
    void OnLoginResult(bool success, int32_t code) override;
    void SetQrCode(const unsigned char* bitmap, int32_t length) override;
    void ShowQrRefresh(bool show) override;
    void ShowQrVerify(bool show) override;
    void ShowQrHint(int32_t code) override;

    // ISliderImpl
    void OnPosChanged(CxSlider* slider, unsigned position) override;
    void OnEnableChanged(CxSlider*, bool) override {}

    // CxMessageFilter
    bool PreTranslateMessage(ui::MSG* msg) override;

    // The account page.
    void BuildAccountPage(CxAncestor* area);
    void OnRecordList(const std::deque<LoginRecordInfo>& records);
    void OnRecordChosen(LoginRecordInfo record);
    void ApplyRecordOptions(const bool& autoLogin, const bool& keep);
    void OnRecordDeleted(const std::wstring& account);
    void CloseRecordList();
    void ShowRecordDeleteButton(CxAncestor* row);
    void HideRecordDeleteButton(CxAncestor* row);
    void ShowInputWarnings();
    void ClearInputWarnings();
    void TogglePasswordVisible(CxAncestor* eye);
    void ResetPasswordVisibility();
    void ShowCapsLockHint(bool on);
    // True: the key is consumed.
    bool ToggleFieldFocus();
    void OnNeedClearPassword(const bool& clear);
    void OnQuitToLoginWindow(const bool& show);

    // The join-meeting page, into the sign-in area.
    void BuildJoinPage(CxAncestor* signIn);
    void BuildQrPage(CxAncestor* area);

    void OpenSettingsMenu();
    void CloseSettingsMenu();
    CxUiMenu* GetRecordsMenu() const;
    CxToolWnd* GetSettingsMenu() const;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    void OnFinalMessage(ui::HWND hwnd) override;
    // The close request: the title bar's close button and "event/id/quitapp".
    void OnClose() override;
    void OnPrePaint(CxGraphics* graphics) override;

private:
    void OnCreate();
    void OnDestroy();
    void OnPaint();
    void BuildTitleArea();
    void PlaceTitleButtons();
    void BuildSignInArea();
    void BuildDownloadBar(CxAncestor* signIn);
    void StyleSwitchTab(CxAncestor* tab, bool selected);
    void OnSwitchTab(bool account);
    CxTab* MakeFieldFrame(const wchar_t* name, int icon, const CxRect& anchor);
    CxButton* MakePageButton(const wchar_t* name, const std::wstring& text, int top, std::function<void()> onPress);
    // One of the four edits, created on the window with the hint as its text key.
    CxRichEdit* MakeLoginEdit(const wchar_t* name, const std::wstring& hint, const std::shared_ptr<StHintFont>& font,
        CxIniSection& texts);

    // Listeners whose flows come with the QR, security and flow pages; they do nothing yet.
    void OnOtherProcessTask(const std::wstring& text);
    void OnCheckProcessTask() {}
    void OnQuitApp() { OnClose(); }
    void OnSecurityVerify(const std::string&) {}
    void OnSecurityVerifyError(const int&) {}
    void OnTrayOpen() {}
    void OnTrayQuit(bool) {}
    void OnQuitConference(bool) {}
    void OnPuzzleRefreshed(const std::string&) {}

    CxBus* m_bus;
    StBusSubscriptions m_subscriptions;
    std::shared_ptr<LoginController> m_controller;
    // Both menu windows delete themselves with their window and then clear these.
    CxCoreUi* m_recordsMenu { nullptr };
    CxCoreUi* m_settingsMenu { nullptr };
    std::unique_ptr<CxUiImage> m_background;
    CxIniSection m_settingTexts;
    std::shared_ptr<StHintFont> m_accountFont;
    std::shared_ptr<StHintFont> m_joinFont;
    bool m_filterAdded { false };
    bool m_quitOnFinal { true };
};
