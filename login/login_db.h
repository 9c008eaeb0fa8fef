#pragma once
// LoginDB: the one model of signing in and of the signed-in session. It makes
// the collaboration SDK adapter with itself as the adapter's observer, keeps
// what the login window shows (page, current account, QR login, the two
// check boxes), keeps the saved accounts in "record_cfg.ini", starts
// account, guest and QR logins, logs out, and after the login turns every
// notice of the collaboration service into bus topics for the windows and
// the meeting core; after a network break it logs in again every 5 s until
// the channel is back. Built only through std::make_shared by the login
// factory.
//
// Everything runs on "UiThread", the thread that builds it: its five
// listeners belong to that thread, the adapter calls it there, its three
// global timers (owner 0) tick there, and it takes no lock. A timer that
// outlives the model stops itself. An adapter is released only on that
// thread, after the job thread has handed it back. History requests run on
// the adapter's writer and touch nothing of the model.

#include "login/group_notice_records.h"
#include "login/login_records.h"
#include "login/login_view.h"
#include "login/meeting_seam.h"

#include "app/kivo_callback.h"
#include "adapters/win_adapter.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/notify_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/paint/ctrl_timers.h"

#include "platform/sys/owner_thread.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// How the model makes and frees its adapters; CreateWinAdapter and
// ReleaseWinAdapter unless a test gives its own.
struct StAdapterFactory {
    std::function<std::shared_ptr<WSdk::IWinAdapter>(WSdk::ICallBack*)> create;
    std::function<void(std::shared_ptr<WSdk::IWinAdapter>)> release;
};

// The device kind the service is told.
inline constexpr const char* kDevicePlatform = "windows";
inline constexpr int kReconnectTimer = 0xE011; // 57361
inline constexpr int kQrPollTimer = 0xFE00;    // 65024
inline constexpr int kQrExpiryTimer = 0xFE01;  // 65025
inline constexpr int kReconnectIntervalMs = 5000;
inline constexpr int kQrPollIntervalMs = 1000;
inline constexpr int kQrExpiryMs = 300000;
// A history page this long asks for the next one.
inline constexpr int32_t kHistoryPageSize = 2000;
// The captcha field of the token login and of a re-login after a break.
inline constexpr int32_t kAutoCaptchaAnswer = 85;
// The conversation of the service's own notices.
inline constexpr const char* kSystemUid = "UID_SYSTEM";
inline constexpr const char* kSystemCid = "CID_SYSTEM";
inline constexpr const char* kGuestPasswordKey = "user/login/guestpsw";

class LoginDB final : public KivoCallBack, public std::enable_shared_from_this<LoginDB> {
public:
    explicit LoginDB(CxBus* bus);
    ~LoginDB() override;
    LoginDB(const LoginDB&) = delete;
    LoginDB& operator=(const LoginDB&) = delete;

    // Set before Init; an empty member keeps the program's default.
    void SetAdapterFactory(StAdapterFactory factory);
    // The records file; RecordConfigPath() unless a test gives another.
    void SetRecordPath(std::wstring path) { record_path_ = std::move(path); }
    const std::wstring& RecordPath();

    void SetView(std::weak_ptr<ILoginView> view) { view_ = std::move(view); }

    // Start-up: the adapter, the SDK's location address, the web engine, the saved state.
    void Init();
    void EnsureSdk();
    // The SDK's answer to its data root ("KIVOROOT"); 0 without an adapter.
    int32_t InitSdkMemInfo();
    // The per-user folder ("KIVOUSER") of the account now signed in.
    void InitUserDir();

    // An account login on the account page; a guest registration and login otherwise.
    void LoginByAccount(const std::wstring& account, const std::wstring& password);
    // The adapter's login with the stored login record; false without an adapter.
    bool StartLogin();
    void JoinAsGuest(const std::wstring& name, const std::wstring& meetingId);
    // The login with the session an authorised QR code handed over (mode 2).
    void LoginByToken(const std::string& name, const std::string& sid, const std::string& uid,
        const std::string& cid);
    // The picture captcha id of the account being logged in; empty without an adapter.
    std::string GetCaptchaId();
    void Logout();
    // Hands the adapter to the job thread for a safe release and forgets it.
    void ReleaseAdapter();
    void RequestQrUuid();
    // Any thread: job threads read it while "UiThread" replaces it.
    std::shared_ptr<WSdk::IWinAdapter> GetWinAdapter() const;

    // The view.
    CxAncestor* FindControl(const std::wstring& name);
    void SwitchPage(const bool& account);
    bool IsAccountPage() const { return account_page_; }

    // Records and check boxes.
    int32_t GetLoginMode() const { return login_type_; }
    // Also writes the mode to the records file.
    void SetLoginMode(int32_t mode);
    LoginRecordInfo GetCurrentRecord() const { return record_; }
    // What a successful account login leaves in the current record.
    void SetCurrentAccount(const std::wstring& mail, const std::wstring& psw);
    QrRecordInfo GetQrRecord() const { return qr_record_; }
    void SetQrRecord(const QrRecordInfo& record) { qr_record_ = record; }
    void ConstructHistoryRecordList();
    void DeleteHistoryRecord(const std::wstring& mail);
    void DeleteAccountRecord(const std::wstring& mail);
    void SaveAccountRecord();
    void SaveQrRecord();
    void WriteLoginMode(int32_t mode);
    void ToggleAutoLogin();
    void ToggleKeepPassword();
    void ToggleQrAutoLogin();
    bool SetLoginChecks(const bool& autoLogin, const bool& keep);
    bool IsAutoLogin() const { return auto_login_; }
    bool IsKeepPassword() const { return keep_psw_; }
    void SetPasswordRemembered(bool remembered) { psw_remembered_ = remembered; }
    bool IsPasswordRemembered() const { return psw_remembered_; }

    // Login state that the window keeps here.
    void SetVerifyAnswer(const int& answer) { login_info_.set_captcha(answer); }
    const KivoSdk::st_loginfo& GetLoginInfo() const { return login_info_; }
    KivoSdk::st_loginfo& LoginInfo() { return login_info_; }
    bool IsRelogin() const { return relogin_; }
    void SetRelogin(const bool& relogin) { relogin_ = relogin; }
    bool GetWindowFlag() const { return window_flag_; }
    void SetWindowFlag(bool flag) { window_flag_ = flag; }
    // A login that the window starts once no verification is asked for.
    bool IsLoginHeld() const { return login_held_; }
    void SetLoginHeld(bool held) { login_held_ = held; }
    void SetPendingRoom(const std::string& code, const std::string& roomId);
    PendingRoomInfo& PendingRoom() { return pending_room_; }
    void ClearPendingRoom() { pending_room_ = PendingRoomInfo {}; }
    const std::string& QrUuid() const { return qr_uuid_; }
    const unsigned char* QrImage() const { return qr_image_.get(); }
    int32_t QrImageLength() const { return qr_image_len_; }

    // Listeners.
    void OnSetUserInfo(const KivoSdk::StRtUser& user);
    // Shows the code of a new identifier and starts polling and the expiry.
    void OnQrUuid(const std::string& uuid);
    void OnQrResult(const QrAuthReply& reply);
    void OnQrError(int32_t code);
    void OnAdapterSafeRelease(std::shared_ptr<WSdk::IWinAdapter> adapter);

    // The three timer steps.
    void ReconnectTick();
    void QueryQrStatus();
    void OnQrExpired();

    // The SDK's callbacks (what is not here keeps KivoCallBack's).
    void OnLogin(WSdk::LoginSt* status) override;
    void OnConnectStatus(WSdk::LoginSt* status) override;
    void OnReadMessage(KivoSdk::IReBase* body) override;
    void OnReadGpAction(KivoSdk::IReBase* body) override;
    void OnReadPowerApply(KivoSdk::StPowerApply* apply) override;
    void OnKickedOut(KivoSdk::IReBase* body) override;
    void OnRequestHistory(KivoSdk::IReBase* body) override;
    void OnFixGroupToAllMessageNotify(KivoSdk::IReBase* body) override;
    void OnDocShareStartNotify(KivoSdk::IReBase* body) override;
    void OnDocShareEndNotify(KivoSdk::IReBase* body) override;
    void OnDocShareAction(KivoSdk::IReBase* body) override;
    void OnDocShareFileStatus(KivoSdk::IReBase* body) override;
    void OnGroupOwnerResult(KivoSdk::IReBase* body) override;
    void OnMeetingGroupNotify(KivoSdk::IReBase* body) override;
    // Starts the reconnect cycle.
    void OnNetBreak() override;

    // One history page of a conversation (kind 1 a person, 2 a group, else
    // all) from the start time on, sent through the adapter's SDK. Runs on
    // the adapter's writer, which lives no longer than the adapter.
    static void RequestHistory(WSdk::IWinAdapter* adapter, const std::string& uid, const std::string& cid,
        int32_t kind, int64_t start);

private:
    std::shared_ptr<ILoginView> View() const { return view_.lock(); }
    WSdk::ISdkCache* SdkData() const;
    std::string GuestPassword();
    void FillLookupOptions(KivoSdk::st_local_info& options, const std::string& account);
    bool IsLoginWindowVisible() const;
    void OnGuestLogin(bool ok, int32_t code);
    void QueueHistoryRequest(const std::string& uid, const std::string& cid, int32_t kind, int64_t start);
    // A notice for another participant of the running meeting.
    bool IsAddressedElsewhere(const KivoSdk::CxFixedGroupToAllMessageNotify& notice) const;
    void ShowQrImage(const std::string& text);
    // A global timer task that runs the step while the model lives and stops itself after.
    CxTimerCallable TimerStep(int id, void (LoginDB::*step)());

    StBusSubscriptions subscriptions_;
    CxBus* bus_;
    std::weak_ptr<ILoginView> view_;
    // Set and reset on "UiThread" only, under adapter_mutex_; read there without
    // it, and by GetWinAdapter under it.
    std::shared_ptr<WSdk::IWinAdapter> adapter_;
    mutable std::mutex adapter_mutex_;
    bool account_page_ { true };
    bool login_held_ { false };
    bool relogin_ { false };
    bool window_flag_ { true };
    bool psw_remembered_ { true };
    KivoSdk::st_loginfo login_info_;
    LoginRecordInfo record_;
    QrRecordInfo qr_record_;
    bool auto_login_ { true };
    bool keep_psw_ { true };
    int32_t login_type_ { -1 };
    std::string qr_uuid_;
    std::unique_ptr<unsigned char[]> qr_image_;
    int32_t qr_image_len_ { 0 };
    PendingRoomInfo pending_room_;

    StAdapterFactory factory_;
    std::wstring record_path_;
    sys::OwnerThread owner_;
};
