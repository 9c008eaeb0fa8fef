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
#include "login/meeting_seam.h"
#include "login/login_records.h"
#include "login/login_view.h"

#include "app/base_ui.h"
#include "app/ini_section.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/message_loop.h"
#include "uilib/paint/animate_params.h"
#include "uilib/controls/slider.h"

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
inline constexpr int kVerifyErrorId = 0x5810; // 22544
// Codes that reach the security page's error line.
inline constexpr int32_t kVerifyAnswerWrong = 3032;
inline constexpr int32_t kVerifyRefreshFailed = 5032;
inline constexpr int32_t kVerifyNetworkError = 2001;

// One built-in puzzle: its picture, its piece and the piece's top in 96-dpi units.
struct StPuzzle {
    int picture;
    int piece;
    int pieceTop;
};
// The row of the identifier; an unknown or empty one takes the fallback row.
const StPuzzle& PuzzleFor(const std::string& id);
// The piece's place as a whole percentage of the picture: (position - piece
// width / 2) / width x 100, cut toward zero; a width of 0 counts as 1.
int32_t PuzzleAnswer(int width, int pieceWidth, int position);

// The window's close and hide: the top and bottom edges meet in the middle
// in 15 steps of 15 ms while the alpha goes from 254 to 0.
CxAnimateParams CloseAnimation();

// What the restart starts: empty for "Velmora" in the program's folder.
void SetRestartProgram(std::string path);

// A tray "open" less than this long after the one before is ignored.
inline constexpr uint32_t kTrayOpenQuietMs = 1000;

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

    // The QR page, into the account area.
    void BuildQrPage(CxAncestor* area);
    // True shows the QR page over the account page, false the reverse.
    void ShowQrPage(const bool& show);
    void OnQrRefresh();
    // Back from the confirm view to the code; true also asks for a new code.
    void BackToQr(bool renew);

    // The security-verification page.
    void OnSecurityVerify(const std::string& id);
    void ShowSecurityVerify(const std::string& id);
    void OnSecurityVerifyError(const int& code);
    void ShowSecurityVerifyError(const int& code);
    void OnRefreshPuzzle();
    void OnPuzzleRefreshed(const std::string& id);
    void OnPuzzleReleased();

    // The flows.
    void RunStartAction();
    void RunPendingTask();
    void OnOtherProcessCommand(const std::wstring& text);
    void OnTrayOpen();
    void OnTrayQuit(bool quitProgram);
    void OnQuitProgram(bool restart);
    // Restored, shown, raised over everything once and made the foreground window.
    static void BringToFront(ui::HWND hwnd);
    void PlayCloseAnimation();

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

    void OnQuitApp() { OnClose(); }
    // The four field frames of both pages back to their normal look.
    void ResetFieldFrames();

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
    bool m_trayOpenSeen { false };
    uint32_t m_lastTrayOpen { 0 };
    std::unique_ptr<ILogOutWindow> m_quitWindow;
};
