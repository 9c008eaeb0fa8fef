/*
 * Signs a user in by account or as a guest, signs out, and keeps the saved accounts and check
 * boxes. Init makes the adapter and loads the saved state; every SDK step after that first asks
 * SdkData and gives up without it. LoginByAccount fills login_info_, which StartLogin hands to the
 * adapter; a guest's registration is posted on the bus instead. When OnSetUserInfo brings the
 * user's name, the login mode and records go to the file. Logout sends the old adapter away over
 * the bus and makes a new one at once. adapter_mutex_ covers only the adapter pointer, not the
 * calls made through it.
 */
#include "login/login_db.h"

#include "login/record_file.h"

#include "app/environment.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/language.h"
#include "app/ndb_keys.h"
#include "app/system_info.h"
#include "kivo/identity_records.h"
#include "kivosdk/sdkglobal/local_files.h"
#include "platform/sys/output.h"
#include "platform/sys/protect.h"
#include "uilib/base/bus_call.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

constexpr const char* kTopicUserInfo = "event/id/set/user/info/s";
constexpr const char* kTopicQrUuid = "event/id/get/qruuid/success";
constexpr const char* kTopicQrResult = "event/id/query/qrcode/result";
constexpr const char* kTopicQrError = "event/id/query/qrcode/error";
// ReleaseAdapter posts the adapter on kTopicAdapterRelease; this topic brings it back to
// OnAdapterSafeRelease, which frees it.
constexpr const char* kTopicAdapterBack = "event/id/adapter/ui/safe/release/s";
constexpr const char* kTopicAdapterRelease = "event/id/adapter/safe/release/s";
constexpr const char* kTopicRegister = "event/subsidiary/request/account/register "; // the blank belongs to it
constexpr const char* kTopicHistoryList = "event/id/ui/login/constructhistoryrecordlist";
constexpr const char* kTopicHistoryDeleted = "event/id/ui/login/deletehistoryrecordlitem";

constexpr const char* kAppName = "corvana_conf";
constexpr size_t kGuestPasswordDigits = 6;

// The contact values of a guest registration; the service needs them filled.
constexpr const char* kGuestEmail = "guest@guest.invalid";
constexpr const char* kGuestPhone = "00000000000";

std::string Utf8(const std::wstring& text) { return UiLib::WideToUtf8(text); }

bool IsSixDigits(const std::string& text)
{
    // The size is tested first because all_of is true for an empty range. "004217" passes; "4217"
    // and "00421a" do not.
    return text.size() == kGuestPasswordDigits
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

LoginDB::LoginDB(CxBus* bus)
    : bus_(bus)
{
    // The listeners get a bare this, since shared_from_this cannot work inside a constructor. They
    // keep nothing alive, so the destructor has to unlisten.
    subscriptions_.Listen(bus_, kTopicUserInfo, &LoginDB::OnSetUserInfo, this);
    subscriptions_.Listen(bus_, kTopicQrUuid, &LoginDB::OnQrUuid, this);
    subscriptions_.Listen(bus_, kTopicQrResult, &LoginDB::OnQrResult, this);
    subscriptions_.Listen(bus_, kTopicQrError, &LoginDB::OnQrError, this);
    subscriptions_.Listen(bus_, kTopicAdapterBack, &LoginDB::OnAdapterSafeRelease, this);
}

LoginDB::~LoginDB()
{
    qr_image_.reset();
    qr_image_len_ = 0;
    // Listeners go before anything they could reach.
    subscriptions_.UnlistenAll();
}

// Each member is replaced on its own: a factory with only create set leaves the current release in
// place.
void LoginDB::SetAdapterFactory(StAdapterFactory factory)
{
    owner_.Check();
    if (factory.create)
        factory_.create = std::move(factory.create);
    if (factory.release)
        factory_.release = std::move(factory.release);
}

// A non-null result proves that both adapter_ and its GetSdk() are there. InitUserDir and Logout
// rely on this when they call GetSdk() without a test of their own.
WSdk::ISdkCache* LoginDB::SdkData() const
{
    return adapter_ && adapter_->GetSdk() ? adapter_->GetCache() : nullptr;
}

// The default path is looked up on first use, so a path given by SetRecordPath before that wins.
const std::wstring& LoginDB::RecordPath()
{
    if (record_path_.empty())
        record_path_ = RecordConfigPath();
    return record_path_;
}

// ---- start-up ----

void LoginDB::Init()
{
    owner_.Check();
    EnsureSdk();
    if (WSdk::ISdkCache* data = SdkData())
        data->SetLocationServer(Utf8(GetServerAddress(kServerLocation)));
    // The web engine ("CxWke.dll") comes with the web view; until then there is nothing to load.
    sys::OutputDebugText("[Ui-Login] web engine CxWke.dll: no loader in this build.\n");

    // The saved state is read even when no adapter could be made; the check boxes and the current
    // account do not depend on the SDK.
    const std::wstring& path = RecordPath();
    login_type_ = ReadLoginMode(path);
    qr_record_ = ReadQrRecord(path);
    // Record 0 is the account saved last, because SaveAccountRecord inserts at the front. With no
    // mail in it, record_ stays empty and both check boxes keep their default, on.
    LoginRecordInfo first = ReadAccountRecord(path, 0);
    if (!first.mail.empty()) {
        record_ = first;
        auto_login_ = first.auto_login;
        keep_psw_ = first.keep_psw;
    }
}

void LoginDB::EnsureSdk()
{
    owner_.Check();
    // After a failed creation adapter_ is still null, so the next call tries again.
    if (adapter_)
        return;
    // Made before the lock is taken, so a thread in GetWinAdapter waits only for the pointer move
    // and not for the whole creation.
    std::shared_ptr<WSdk::IWinAdapter> made = factory_.create ? factory_.create(this) : WSdk::CreateWinAdapter(this);
    {
        std::lock_guard lock(adapter_mutex_);
        adapter_ = std::move(made);
    }
    if (!adapter_) {
        sys::WriteStdout("KivoAdapter is null.\n");
        return;
    }
    int32_t result = InitSdkMemInfo();
    if (result == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "[Ui-Login] InitSdkMemInfo result = %d.", result);
        sys::WriteStdout(line);
    }
}

// Gives 1 when the global store opens; 0 stands both for a refusal and for a missing SDK.
int32_t LoginDB::InitSdkMemInfo()
{
    WSdk::ISdkCache* data = SdkData();
    if (!data)
        return 0;
    return data->OpenGlobal(Utf8(GetAppDataDir()) + "/") ? 1 : 0;
}

void LoginDB::InitUserDir()
{
    owner_.Check();
    WSdk::ISdkCache* data = SdkData();
    if (!data)
        return;
    KivoSdk::st_loginfo info = adapter_->GetSdk()->GetLoginInfo();
    if (info.cid.empty())
        return;
    // The ids come from the service: each is one escaped folder name, so none can
    // climb out of the application data or name another account's store.
    const std::string company = KivoSdk::SafeFileName(info.cid);
    const std::string user = KivoSdk::SafeFileName(info.uid);
    // A trailing slash would spoil the comparison below: "C:/data/" has no file name and differs
    // from "C:/data" as a path, so its parent, "C:/data", is taken instead.
    std::filesystem::path root = std::filesystem::path(Utf8(GetAppDataDir())).lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();
    const std::filesystem::path folder = (root / company / user).lexically_normal();
    // The folder must lie exactly two levels under the root. "c1" and "u1" give C:/data/c1/u1,
    // whose grandparent is C:/data; a ".." as company would normalise to C:/u1 and fail.
    if (company.empty() || user.empty() || folder.parent_path().parent_path() != root) {
        sys::OutputDebugText("user store refused: the service's company or user id makes no folder name ("
                             + std::to_string(info.cid.size()) + " and " + std::to_string(info.uid.size())
                             + " bytes)\n");
        return;
    }
    data->OpenUser(Utf8(GetAppDataDir()) + "/" + company + "/" + user + "/");
}

// ---- logins ----

void LoginDB::FillLookupOptions(KivoSdk::st_local_info& options, const std::string& account)
{
    // Shared by both kinds of login; only logname differs, the typed account or the guest's hash.
    OsVersionInfo os = GetOsVersionInfo();
    options.tag = "1000";
    options.logname = account;
    options.cmd = "lookup";
    options.version = os.ToText();
    options.dev = GetMacAddress();
    options.devt = kDevicePlatform;
    options.os = Utf8(os.name);
    options.appname.clear();
    options.app_id = kAppName;
}

void LoginDB::LoginByAccount(const std::wstring& account, const std::wstring& password)
{
    owner_.Check();
    EnsureSdk();
    WSdk::ISdkCache* data = SdkData();
    if (!data)
        return;
    KivoSdk::st_local_info options;
    // The current page decides the kind of login, not the arguments. The guest branch ignores the
    // password it is given.
    if (account_page_) {
        login_info_.logname = Utf8(account);
        login_info_.passwd = Utf8(password);
        FillLookupOptions(options, login_info_.logname);
        // The client info is set before StartLogin, so it is in place when the adapter's login
        // begins.
        data->SetClientInfo(options);
        login_info_.appid = options.app_id;
        StartLogin();
        // Kept in memory only; OnSetUserInfo writes it to the file once the user's data arrives.
        login_type_ = kLoginModeAccount;
    } else {
        const std::string name = Utf8(account);
        // The hash of MAC address and name makes the guest id repeatable: the same name on the
        // same machine gives the same account, another name another one.
        const std::string guest = Md5HexUnpadded(GetMacAddress() + name);
        const std::string secret = GuestPassword();
        FillLookupOptions(options, guest);
        data->SetClientInfo(options);
        kivo::account_register_t request;
        request.cmd = "register";
        request.user.user = guest;
        request.user.passwd = secret;
        request.user.name = name;
        request.info.email = kGuestEmail;
        request.info.tel = kGuestPhone;
        request.info.phone = kGuestPhone;
        request.info.fax = kGuestPhone;
        BusPost(bus_, kTopicRegister, std::move(request));
        // StartLogin is not called in this branch; the guest's credentials are left in login_info_
        // for whoever starts the login. The request was moved away, so they come from the local
        // copies.
        login_info_.logname = guest;
        login_info_.passwd = secret;
        login_info_.appid = kAppName;
    }
    if (auto view = View())
        view->ShowLoading(true);
}

// True means the login was handed to the adapter, not that it succeeded.
bool LoginDB::StartLogin()
{
    owner_.Check();
    if (!adapter_)
        return false;
    adapter_->Login(login_info_, {}, {}, {});
    return true;
}

// Six digits kept protected in the settings store; made once per user.
std::string LoginDB::GuestPassword()
{
    std::string stored = BusCall<std::string>(bus_, "event/ndb/read", std::string(kGuestPasswordKey));
    std::string secret;
    // A stored value that does not open, or opens to something other than six digits, is replaced
    // by a new one below.
    if (sys::OpenSealedText(stored, kGuestPasswordKey, secret) && IsSixDigits(secret))
        return secret;
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 9);
    // A failed check may leave text in secret; without the clear the new digits would be appended
    // to it.
    secret.clear();
    for (size_t i = 0; i < kGuestPasswordDigits; ++i)
        secret.push_back(static_cast<char>('0' + digit(random)));
    // The key name is both the store entry and the second argument of the sealing; the read above
    // must use the same one for both.
    BusSend(bus_, "event/ndb/save", std::string(kGuestPasswordKey), sys::SealText(secret, kGuestPasswordKey));
    return secret;
}

void LoginDB::JoinAsGuest(const std::wstring& name, const std::wstring& meetingId)
{
    owner_.Check();
    // Name and meeting id are remembered only when no room is already waiting to be entered.
    if (RoomEntry().room_to_enter.empty()) {
        BusSend(bus_, "event/ndb/save", std::string(kNdbLoginConferName.key), Utf8(name));
        BusSend(bus_, "event/ndb/save", std::string(kNdbLoginConferId.key), Utf8(meetingId));
    }
    // Becomes a guest login only while the account page is not current, as LoginByAccount chooses
    // by account_page_.
    LoginByAccount(name, {});
}

void LoginDB::Logout()
{
    owner_.Check();
    if (SdkData()) {
        // Must run before ReleaseAdapter, which empties adapter_. The result is only logged; the
        // steps below follow either way.
        bool result = adapter_->GetSdk()->Logout();
        sys::WriteStdout(std::string("apply logout : ") + (result ? "1" : "0") + "\n");
    }
    // Stopped before the adapter goes, so that no reconnect step logs in again after a logout.
    UiLib::KillGlobalTimer(kReconnectTimer, 0);
    ReleaseAdapter();
    EnsureSdk();
    RequestQrUuid();
}

void LoginDB::ReleaseAdapter()
{
    owner_.Check();
    if (!adapter_)
        return;
    // The pointer is taken out under the lock and posted after it. From then on GetWinAdapter
    // returns null until EnsureSdk runs, while copies handed out earlier keep the old adapter
    // alive.
    std::shared_ptr<WSdk::IWinAdapter> released;
    {
        std::lock_guard lock(adapter_mutex_);
        released = std::move(adapter_);
    }
    BusPost(bus_, kTopicAdapterRelease, std::move(released));
}

std::shared_ptr<WSdk::IWinAdapter> LoginDB::GetWinAdapter() const
{
    // Returns a copy made under the lock, so the caller's adapter outlives a replacement on
    // "UiThread".
    std::lock_guard lock(adapter_mutex_);
    return adapter_;
}

void LoginDB::OnAdapterSafeRelease(std::shared_ptr<WSdk::IWinAdapter> adapter)
{
    owner_.Check();
    if (!adapter)
        return;
    if (factory_.release)
        factory_.release(std::move(adapter));
    else
        WSdk::ReleaseWinAdapter(std::move(adapter));
}

// ---- view ----

CxAncestor* LoginDB::FindControl(const std::wstring& name)
{
    // The view is held only during the call; the raw pointer returned keeps nothing alive.
    auto view = View();
    return view ? view->FindControl(name) : nullptr;
}

void LoginDB::SwitchPage(const bool& account)
{
    owner_.Check();
    if (account == account_page_)
        return;
    // Set before the view is told, so a view that asks IsAccountPage while switching gets the new
    // page.
    account_page_ = account;
    if (auto view = View())
        view->SwitchPage(account);
}

void LoginDB::SetPendingRoom(const std::string& code, const std::string& roomId)
{
    pending_room_.code = code;
    pending_room_.roomid = roomId;
    // The page is noted along with the room, as account_page_ may change before the room is used.
    pending_room_.account_page = account_page_;
}

// ---- records and check boxes ----

void LoginDB::SetCurrentAccount(const std::wstring& mail, const std::wstring& psw)
{
    owner_.Check();
    record_.mail = mail;
    record_.psw = psw;
}

void LoginDB::ConstructHistoryRecordList()
{
    owner_.Check();
    std::vector<LoginRecordInfo> list = ReadHistoryList(RecordPath());
    BusPost(bus_, kTopicHistoryList, std::deque<LoginRecordInfo>(list.begin(), list.end()));
}

void LoginDB::DeleteAccountRecord(const std::wstring& mail)
{
    owner_.Check();
    std::vector<LoginRecordInfo> kept = ReadAccountList(RecordPath());
    // Removes each record with this mail; the file is rewritten even if none matched.
    std::erase_if(kept, [&](const LoginRecordInfo& record) { return record.mail == mail; });
    WriteAccountList(RecordPath(), kept);
}

void LoginDB::DeleteHistoryRecord(const std::wstring& mail)
{
    DeleteAccountRecord(mail);
    // Only this path announces the deletion; DeleteAccountRecord alone changes the file silently.
    BusPost(bus_, kTopicHistoryDeleted, mail);
}

void LoginDB::SaveAccountRecord()
{
    owner_.Check();
    record_.auto_login = auto_login_;
    record_.keep_psw = keep_psw_;
    // A copy, so that clearing the password affects the file only and record_ keeps it for the
    // session.
    LoginRecordInfo front = record_;
    if (!keep_psw_)
        front.psw.clear();
    std::vector<LoginRecordInfo> list = ReadAccountList(RecordPath());
    // Erasing before inserting leaves one record per mail with the newest first: saving b into a,
    // b, c gives b, a, c.
    std::erase_if(list, [&](const LoginRecordInfo& record) { return record.mail == front.mail; });
    list.insert(list.begin(), front);
    WriteAccountList(RecordPath(), list);
}

// The leading :: picks the free function of the same name; without it the member would be looked
// up instead.
void LoginDB::SaveQrRecord()
{
    owner_.Check();
    ::SaveQrRecord(RecordPath(), qr_record_);
}

void LoginDB::SetLoginMode(int32_t mode)
{
    owner_.Check();
    login_type_ = mode;
    WriteLoginMode(mode);
}

// Writes the file only and leaves login_type_ alone; SetLoginMode changes both.
void LoginDB::WriteLoginMode(int32_t mode)
{
    owner_.Check();
    ::WriteLoginMode(RecordPath(), mode);
}

void LoginDB::ToggleAutoLogin()
{
    owner_.Check();
    auto_login_ = !auto_login_;
    // Automatic login needs a kept password, so turning it on turns the other on too: off/off
    // becomes on/on. Turning it off leaves the password option as it was.
    if (auto_login_ && !keep_psw_)
        keep_psw_ = true;
    if (auto view = View()) {
        view->SetLoginOption(kViewOptionAutoLogin, auto_login_);
        if (auto_login_ && keep_psw_)
            view->SetLoginOption(kViewOptionKeepPassword, true);
    }
}

void LoginDB::ToggleKeepPassword()
{
    owner_.Check();
    keep_psw_ = !keep_psw_;
    // The same rule from the other side: without a kept password automatic login goes off as well.
    // Neither toggle writes the file; SaveAccountRecord does.
    if (!keep_psw_ && auto_login_)
        auto_login_ = false;
    if (auto view = View()) {
        view->SetLoginOption(kViewOptionKeepPassword, keep_psw_);
        if (!keep_psw_ && !auto_login_)
            view->SetLoginOption(kViewOptionAutoLogin, false);
    }
}

void LoginDB::ToggleQrAutoLogin()
{
    owner_.Check();
    qr_record_.auto_login = !qr_record_.auto_login;
    if (auto view = View())
        view->SetQrAutoLogin(qr_record_.auto_login);
}

bool LoginDB::SetLoginChecks(const bool& autoLogin, const bool& keep)
{
    owner_.Check();
    // Refuses automatic login without a kept password and changes nothing then. On success the
    // view is not told, unlike with the toggles.
    if (autoLogin && !keep)
        return false;
    auto_login_ = autoLogin;
    keep_psw_ = keep;
    return true;
}

// ---- listeners ----

void LoginDB::OnSetUserInfo(const KivoSdk::StRtUser& user)
{
    owner_.Check();
    record_.name = UiLib::Utf8ToWide(user.name);
    WriteLoginMode(login_type_);
    if (login_type_ == kLoginModeQr)
        SaveQrRecord();
    // An account record is written only when the current record holds a password; with keep_psw_
    // off it is still written, but without the password.
    if (!record_.psw.empty())
        SaveAccountRecord();
}
