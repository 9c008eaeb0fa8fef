// The login window's flows: the automatic login at start, the meeting link of
// this start or of a later one, the login result (its error text or the
// hand-over to the home window), the tray's requests, and quitting,
// restarting and closing the program. The meeting, home, log-out and
// settings windows and the media layer are reached through the seams of
// login/ only; while a seam is empty its branch sees no window.
#include "login/initial_ui.h"

#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/record_file.h"

#include "adapters/sdk_facades.h"
#include "app/cmd_line.h"
#include "app/net_log.h"
#include "app/shell_helpers.h"
#include "app/startup.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/file_helpers.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/base/text.h"

#include "platform/sys/clock.h"
#include "platform/sys/output.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include <mutex>

namespace {

constexpr const char* kTopicCheckTask = "event/id/check/other/process/task";
constexpr const char* kTopicInAnotherRoom = "event/id/join/room/have/in/another/s";
constexpr const char* kTopicJoinRoom = "event/id/recv/join/room";
constexpr const char* kTopicRequestUserInfo = "event/subsidiary/request/userinfo/s";
constexpr const char* kProgramFile = "Velmora";
constexpr int32_t kCodeNetwork = 2001;
constexpr int32_t kQuitFromMeeting = 1;
constexpr int32_t kQuitProgram = 2;
constexpr int32_t kLogOutOnly = 3;
constexpr int kCloseEdges = 4 | 8; // top and bottom

std::mutex g_restartLock;
std::string g_restartProgram; // guarded by g_restartLock

std::shared_ptr<LoginDB> Model()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory ? factory->GetLoginDB() : nullptr;
}

std::string Utf8(const std::wstring& text) { return UiLib::WideToUtf8(text); }

// After a task ran: the meeting link's fields go, the session and the restart mark stay.
void ClearTask(StCmdLine& task)
{
    task.roomid.clear();
    task.name.clear();
    task.code.clear();
    task.user.clear();
    task.passcode.clear();
}

const wchar_t* LoginErrorKey(int32_t code)
{
    switch (code) {
    case kCodeNetwork:
        return L"LOGIN_ERR_NET";
    case 0:
    case 3002:
    case 3022:
    case 3023:
        return L"LOGIN_ERR_ACCOUNT";
    default:
        return L"LOGIN_ERR_OTHER";
    }
}

std::string RestartProgram()
{
    {
        std::lock_guard lock(g_restartLock);
        if (!g_restartProgram.empty())
            return g_restartProgram;
    }
    return Utf8(UiLib::GetModuleDir()) + kProgramFile;
}

} // namespace

CxAnimateParams CloseAnimation()
{
    CxAnimateParams params(false);
    params.edges = kCloseEdges;
    params.steps = 15;
    params.stepDelayMs = 15;
    params.fade = 1;
    params.startAlpha = 254;
    params.endAlpha = 0;
    params.stopFraction = 1.0f;
    return params;
}

void SetRestartProgram(std::string path)
{
    std::lock_guard lock(g_restartLock);
    g_restartProgram = std::move(path);
}

void CxInitialUi::PlayCloseAnimation() { AnimateWindow(CloseAnimation()); }

void CxInitialUi::BringToFront(ui::HWND hwnd)
{
    if (!hwnd || !ui::IsWindow(hwnd))
        return;
    if (ui::IsIconic(hwnd))
        ui::SendMessage(hwnd, ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    if (!ui::IsWindowVisible(hwnd))
        ui::ShowWindow(hwnd, ui::SW_SHOW);
    constexpr uint32_t kInPlace = ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE;
    ui::SetWindowPos(hwnd, ui::HWND_TOPMOST, 0, 0, 0, 0, kInPlace);
    ui::SetWindowPos(hwnd, ui::HWND_NOTOPMOST, 0, 0, 0, 0, kInPlace);
    ui::SetForegroundWindow(hwnd);
}

void CxInitialUi::RunStartAction()
{
    CheckOwnerThread();
    std::shared_ptr<LoginDB> model = Model();
    const int32_t type = model ? model->GetLoginMode() : -1;
    if (type == kLoginModeAccount) {
        if (model->GetCurrentRecord().auto_login && m_controller && m_controller->Login())
            return;
    } else if (type == kLoginModeQr) {
        const QrRecordInfo qr = model->GetQrRecord();
        if (qr.auto_login && !qr.sid.empty()) {
            model->LoginByToken(Utf8(qr.name), Utf8(qr.sid), Utf8(qr.uid), Utf8(qr.cid));
            return;
        }
    }
    // Posted: the command line's meeting runs once the window is made.
    BusPost(m_bus, kTopicCheckTask);
}

void CxInitialUi::RunPendingTask()
{
    CheckOwnerThread();
    StCmdLine& task = GetCmdLine();
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    std::shared_ptr<LoginDB> model = factory ? factory->GetLoginDB() : nullptr;
    const ui::HWND meeting = ConferenceWindow();
    const ui::HWND home = ScheduleWindow();
    if (task.roomid.empty()) {
        BringToFront(meeting ? meeting : home ? home : GetHwnd());
        ClearTask(task);
        return;
    }
    if (meeting) {
        std::shared_ptr<IConferenceDB> conference = CurrentConferenceDB();
        const std::wstring running = conference ? UiLib::Utf8ToWide(conference->GetRoomId()) : std::wstring();
        if (running != task.roomid)
            BusPost(m_bus, kTopicInAnotherRoom, true);
        BringToFront(meeting);
        ClearTask(task);
        return;
    }
    if (home) {
        BusPost(m_bus, kTopicJoinRoom, StCmdLine(task));
        BringToFront(home);
        if (model)
            model->SetPendingRoom(Utf8(task.code), Utf8(task.roomid));
        ClearTask(task);
        return;
    }
    if (task.user.empty() || task.passcode.empty()) {
        if (factory) {
            if (m_controller)
                m_controller->SwitchPage(false);
            CxAncestor* idTip = FindControl(L"IDTip");
            if (auto* id = dynamic_cast<CxRichEdit*>(idTip ? idTip->FindByName(L"ID") : nullptr)) {
                id->SetFocus();
                SetTypedText(id, task.roomid);
            }
            CxAncestor* nameTip = FindControl(L"UserNameTip");
            if (auto* name = dynamic_cast<CxRichEdit*>(nameTip ? nameTip->FindByName(L"UserName") : nullptr)) {
                name->SetFocus();
                if (!task.name.empty())
                    SetTypedText(name, task.name);
                name->SetSel(-1, -1);
            }
            BringToFront(GetHwnd());
            if (model)
                model->SetPendingRoom(Utf8(task.code), Utf8(task.roomid));
        }
        ClearTask(task);
        return;
    }
    // An account comes with the link: the task waits for the login's result, which runs it again.
    CxAncestor* mailTip = FindControl(L"MailTip");
    CxAncestor* pswTip = FindControl(L"PSWTip");
    auto* mail = dynamic_cast<CxRichEdit*>(mailTip ? mailTip->FindByName(L"Mail") : nullptr);
    auto* psw = dynamic_cast<CxRichEdit*>(pswTip ? pswTip->FindByName(L"PSW") : nullptr);
    if (mail && psw && m_controller) {
        SetTypedText(mail, task.user);
        SetTypedText(psw, task.passcode);
        m_controller->Login();
    }
}

void CxInitialUi::OnOtherProcessCommand(const std::wstring& text)
{
    CheckOwnerThread();
    if (HandleShareCommand(text))
        return;
    ParseCommandLine(text);
    // The keys only: the values may carry a pass code or a session.
    std::string keys;
    for (const std::string& key : KeysSetIn(GetCmdLine()))
        keys += " " + key;
    sys::WriteStdout("login window: a task from another process; keys set:" + (keys.empty() ? std::string(" none") : keys)
        + "\n");
    RunPendingTask();
}

void CxInitialUi::OnLoginResult(bool success, int32_t code)
{
    CheckOwnerThread();
    const bool accountPage = m_controller && m_controller->IsAccountPage();
    if (success) {
        if (accountPage) {
            if (std::shared_ptr<IScheduleFactory> home = GetOrCreateScheduleFactory(m_bus))
                home->Start(ui::SW_HIDE);
        }
        const ui::HWND hwnd = GetHwnd();
        ui::RECT place {};
        ui::GetWindowRect(hwnd, &place);
        if (ui::IsWindowVisible(hwnd))
            PlayCloseAnimation();
        ui::ShowWindow(hwnd, ui::SW_HIDE);
        // Shown again after a log-out with no layout work.
        ui::SetWindowPos(hwnd, 0, place.left, place.top, place.Width(), place.Height(),
            ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
        if (accountPage) {
            if (std::shared_ptr<IScheduleFactory> home = GetOrCreateScheduleFactory(m_bus))
                home->Start(ui::SW_SHOW);
        }
        ClearInputWarnings();
        if (CxAncestor* verify = FindControl(L"QRcodeVerify"); verify && verify->IsVisible())
            BackToQr(false);
        ResetPasswordVisibility();

        std::shared_ptr<LoginDB> model = Model();
        std::shared_ptr<WSdk::IWinAdapter> adapter = model ? model->GetWinAdapter() : nullptr;
        if (KivoSdk::IKivoSdk* sdk = adapter ? adapter->GetSdk() : nullptr) {
            const KivoSdk::st_loginfo info = sdk->GetLoginInfo();
            const KivoSdk::st_iteminfo self { info.uid, info.cid, info.logname, 1 };
            WSdk::IWSdkRoster* roster = adapter->GetRoster();
            const KivoSdk::StRtUser user = roster ? roster->GetUser(KivoSdk::KeyPair { self.text1, self.text2 })
                                                  : KivoSdk::StRtUser {};
            if (user.name.empty()) {
                BusPost(m_bus, kTopicRequestUserInfo, self);
            } else {
                GetNetLog().SetUserId(user.uid);
                GetNetLog().SetUserName(user.name);
            }
        }
        BusPost(m_bus, kTopicCheckTask);
    } else if (accountPage) {
        if (CxAncestor* error = FindControl(L"ErrMsg"))
            error->SetText(Texts().Get(LoginErrorKey(code)), false);
    }
    ShowLoading(false);
}

void CxInitialUi::OnTrayOpen()
{
    CheckOwnerThread();
    // Every request restarts the quiet time, also an ignored one.
    const uint32_t now = sys::TickCount();
    const bool tooSoon = m_trayOpenSeen && now - m_lastTrayOpen < kTrayOpenQuietMs;
    m_trayOpenSeen = true;
    m_lastTrayOpen = now;
    if (tooSoon)
        return;
    const ui::HWND meeting = ConferenceWindow();
    if (meeting)
        BringToFront(meeting);
    if (const ui::HWND home = ScheduleWindow()) {
        ui::ShowWindow(home, ui::SW_SHOW);
        BringToFront(home);
    } else if (!meeting && GetHwnd()) {
        BringToFront(GetHwnd());
    }
    if (const ui::HWND settings = OptionsWindow()) {
        ui::SetForegroundWindow(settings);
        if (const ui::HWND dialog = OptionsDialog())
            ui::SetForegroundWindow(dialog);
    }
}

void CxInitialUi::OnTrayQuit(bool quitProgram)
{
    CheckOwnerThread();
    const ui::HWND meeting = ConferenceWindow();
    int32_t mode = kQuitProgram;
    ui::HWND owner = 0;
    if (meeting && ui::IsWindowVisible(meeting)) {
        mode = kQuitFromMeeting;
        owner = meeting;
    } else {
        const ui::HWND home = ScheduleWindow();
        owner = home ? home : GetHwnd();
    }
    if (!quitProgram)
        mode = kLogOutOnly;
    if (m_quitWindow) {
        m_quitWindow->Destroy();
        m_quitWindow.reset();
    }
    m_quitWindow = CreateLogOutWindow(true);
    if (m_quitWindow)
        m_quitWindow->Show(mode, owner);
}

void CxInitialUi::OnQuitProgram(bool restart)
{
    CheckOwnerThread();
    if (!RestartPending)
        return;
    ui::PostMessage(GetHwnd(), ui::WM_CLOSE, 0, 0);
    if (!restart)
        return;
    // The new copy waits for this one to end; this one closes whether or not it started.
    const std::string program = RestartProgram();
    std::string error;
    if (!StartRestartCopy(program, &error))
        sys::WriteStdout("login window: restart: " + program + " did not start: " + error + "\n");
}
