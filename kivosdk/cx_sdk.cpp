/*
 * Runs the client's login, its stored settings and its access to the service. A password login
 * first asks the location server for the server list (DoLocalInfo), then authenticates at the
 * login server from that list (DoAuthLogin), and last writes the record and its status to the
 * global database. m_login holds the current account, m_local the local data sent with requests,
 * and m_error the code a failure left. InitGlobal has to come before the calls that read or store
 * global settings and logins, as these use the global database; InitUser opens the user's separate
 * one.
 */
#include "kivosdk/cx_sdk.h"

#include "kivosdk/sdk_command_internal.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "kivo/http_commands.h"
#include "kivo/http_post_client.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/read_result.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"
#include "platform/sys/protect.h"
#include "platform/sys/private_files.h"

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace KivoSdk {

// Builds a manager for a single call, so the server and the timeout in force at that moment apply.
// Request objects are given a reference to it, so the caller keeps the pointer in a variable that
// outlives them.
std::unique_ptr<netkit::HttpRequestManager> OneCallManager(const std::string& server, size_t connections,
    int connectSeconds)
{
    constexpr int kReadSeconds = 30;
    auto manager = std::make_unique<netkit::HttpRequestManager>();
    manager->SetTls(netkit::TlsConfig {});
    manager->Init(server, "", connections, connectSeconds, kReadSeconds);
    return manager;
}

namespace {

constexpr const char* kLocationServerKey = "location_server_key";
constexpr int32_t kDefaultConnectSeconds = 10;
constexpr int64_t kOneDay = 86400;
constexpr size_t kLocationConnections = 100;
constexpr size_t kLoginConnections = 1;
constexpr int32_t kLocationTimeout = 0;
constexpr int32_t kLoginTimeout = 1;
constexpr int32_t kLoginServer = 1;
constexpr int32_t kAvatarServer = 8;
constexpr int32_t kMinCaptchaLength = 5;

bool Contains(const std::vector<int32_t>& codes, int32_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

constexpr const char* kPasswordPurpose = "t_loglist.passwd";

// Passwords rest sealed in t_loglist. A row written before that reads as it
// stands; one that does not open reads as no password (typed again).
std::string SealPassword(const std::string& clear)
{
    // An empty password is stored as it is, so a row without one stays recognisable.
    return clear.empty() ? clear : sys::SealText(clear, kPasswordPurpose);
}

std::string OpenPassword(const std::string& stored)
{
    if (!sys::IsSealedText(stored))
        return stored;
    std::string clear;
    sys::OpenSealedText(stored, kPasswordPurpose, clear);
    return clear;
}

namespace fs = std::filesystem;

// "<folder>/log/ZelvoKivo-<day>.log" for the day of the month offset seconds from now.
fs::path LogFileOf(const fs::path& logFolder, int64_t offset)
{
    std::string day;
    // With offset 0 on the 7th the day is "07", with kOneDay it is "08"; the names come back every
    // month.
    FormatTimeFromNow("%d", day, offset);
    return logFolder / ("ZelvoKivo-" + day + ".log");
}

} // namespace

CxSdk::CxSdk()
{
    for (int32_t kind : { 0, 2, 1, 3 })
        m_server.SetTimeout(kind, kDefaultConnectSeconds);
}

CxSdk::~CxSdk()
{
    UninitUser();
    UninitGlobal();
}

bool CxSdk::SetLocationServer(const std::string& address)
{
    // The known addresses came through the earlier location server; with the list empty, the next
    // use of one needs a new lookup.
    m_server.ClearServers();
    return SetGlobalValue(kLocationServerKey, address);
}

std::string CxSdk::GetLocationServer()
{
    return GetGlobalValue(kLocationServerKey, "");
}

bool CxSdk::SetGlobalValue(const std::string& key, const std::string& value)
{
    return GetDbSession()->SetKeyValue(m_sqlite.GetDb(DB_GLOBAL), key, value);
}

std::string CxSdk::GetGlobalValue(const std::string& key, const std::string& fallback)
{
    std::string value = GetDbSession()->GetKeyValue(m_sqlite.GetDb(DB_GLOBAL), key);
    // A key stored with an empty value therefore reads like a missing one: both give the fallback.
    return value.empty() ? fallback : value;
}

void CxSdk::SetDbLibraryPath(const std::string& path)
{
    GetDbSession()->SetSqliteLibPath(path);
}

bool CxSdk::InitGlobal(const std::string& folder, const std::string& password)
{
    netkit::SetLogToStdout(true);
    // Folder names stay as given: they are UTF-8 here, as the file system's are.
    fs::path logFolder = fs::path(folder) / "log";
    std::error_code ec;
    fs::create_directories(logFolder, ec);
    // Errors with the folder are only held in ec: without a log the database is still opened, and
    // its result alone is returned.
    if (!ec)
        fs::permissions(logFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
    netkit::OpenLogFile(LogFileOf(logFolder, 0).string(), "-");
    // The log is a ring of one file per day of the month; tomorrow's is
    // emptied now so that it holds one day only.
    int fd = ::open(LogFileOf(logFolder, kOneDay).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    return m_sqlite.OpenDbGlobal(folder, password);
}

void CxSdk::UninitGlobal()
{
    m_sqlite.CloseDbGlobal();
}

bool CxSdk::InitUser(const std::string& folder, const std::string& password)
{
    m_error.ClearError();
    sys::MakePrivateFolders(folder);
    bool ok = m_sqlite.OpenDbUser(folder, password);
    {
        // The lock guards the password that GetUserDbPassword reads; opening the database stays
        // outside it. The password is kept even if the opening failed.
        std::lock_guard lock(m_lock);
        m_user_password = password;
    }
    if (!ok)
        m_error.SetError(1002, "");
    return ok;
}

void CxSdk::UninitUser()
{
    m_sqlite.CloseDbUser();
}

std::string CxSdk::GetUserDbPassword()
{
    std::lock_guard lock(m_lock);
    return m_user_password;
}

st_loginfo CxSdk::GetLastUserDetails()
{
    m_error.ClearError();
    // Error 1 lets the caller tell a closed database from one that holds no login.
    if (!m_sqlite.IsDbGlobalOpen()) {
        m_error.SetError(1, "");
        NETKIT_LOG_INFO("KivoSdk::CxSdk::GetLastUserDetails", "GetLastUserDetails --globaldb--not-open--");
        return {};
    }
    return StoredLogin(nullptr);
}

st_loginfo CxSdk::GetUserDetails(const std::string& logname)
{
    m_error.ClearError();
    if (!m_sqlite.IsDbGlobalOpen()) {
        m_error.SetError(1, "");
        return {};
    }
    return StoredLogin(&logname);
}

void CxSdk::ResetLoginInfo()
{
    m_login = st_loginfo {};
}

bool CxSdk::SetLocalInfo(const st_local_info& info)
{
    m_local = info;
    return true;
}

bool CxSdk::SetUserValue(const std::string& key, const std::string& value)
{
    return GetDbSession()->SetKeyValue(m_sqlite.GetDb(DB_USER), key, value);
}

std::string CxSdk::GetUserValue(const std::string& key, const std::string& fallback)
{
    std::string value = GetDbSession()->GetKeyValue(m_sqlite.GetDb(DB_USER), key);
    return value.empty() ? fallback : value;
}

bool CxSdk::ClearAllData()
{
    bool user = ClearUserData();
    bool global = ClearGlobalData();
    return user && global;
}

bool CxSdk::ClearUserData()
{
    // The account comes from m_login, so this has to run before ResetLoginInfo; without a login
    // name nothing is cleared and the result is still true.
    if (!m_login.logname.empty())
        m_sqlite.ClearAccountData(st_account { m_login.uid, m_login.cid, m_login.logname });
    return true;
}

bool CxSdk::ClearGlobalData()
{
    return m_sqlite.ClearGlobalData();
}

bool CxSdk::Logout()
{
    SessionLogout();
    SessionQuit();
    // The status goes to the global database, which stays open after a logout, while the user's is
    // closed next. Passing false keeps the session id in m_login.
    SetLoginStatus(0, false);
    UninitUser();
    m_guid.Clear();
    return true;
}

bool CxSdk::ReadMsgFromServer(st_msg_base& result, int32_t flag)
{
    bool read = false;
    // result is replaced even when nothing was read; only the returned flag tells whether it holds
    // a message.
    result = m_session.ReadMsgFromServer(flag, &read);
    return read;
}

bool CxSdk::Login(const std::string& logname, const std::string& appid)
{
    NETKIT_LOG_INFO("KivoSdk::CxSdk::Login", "login by logname=%s no passcode!", logname.c_str());
    LoadLocalInfoOf(logname);
    m_login = StoredLogin(&logname);
    // Taken before the name is filled in below, since afterwards it could no longer show whether a
    // row was found. Without a row the login still gets its name and appid, but the result is
    // false.
    bool found = !m_login.logname.empty();
    m_login.logname = logname;
    m_login.appid = appid;
    return found;
}

void CxSdk::LoadLocalInfoOf(const std::string& logname)
{
    // A filled dev means the local info was already supplied or loaded, and the stored row must
    // not replace it.
    if (!m_local.dev.empty())
        return;
    st_local_info info = m_local;
    info.logname = logname;
    GetDbSession()->GetLocalInfo(m_sqlite.GetDb(DB_GLOBAL), info);
    SetLocalInfo(info);
}

st_loginfo CxSdk::StoredLogin(const std::string* logname)
{
    IDbObj* db = m_sqlite.GetDb(DB_GLOBAL);
    st_loginfo info = logname ? GetDbSession()->GetLoginInfo(db, *logname) : GetDbSession()->GetLastActiveUser(db);
    info.passwd = OpenPassword(info.passwd);
    return info;
}

void CxSdk::SaveLoginRecord()
{
    st_loginfo row = m_login;
    row.passwd = SealPassword(m_login.passwd);
    GetDbSession()->SaveLogin(m_sqlite.GetDb(DB_GLOBAL), row);
}

// Works on the account in m_login, so a login must have filled that before it calls this.
void CxSdk::SetLoginStatus(int32_t status, bool forgetSid)
{
    IDbObj* db = m_sqlite.GetDb(DB_GLOBAL);
    IDbSession* store = GetDbSession();
    store->SetLastLogin(db, m_login.logname);
    store->SetLoginStatus(db, st_account { m_login.uid, m_login.cid, m_login.logname }, status);
    if (forgetSid) {
        m_login.authsid.clear();
        SaveLoginRecord();
    }
}

bool CxSdk::DoLocalInfo(const st_log& log)
{
    m_error.ClearError();
    bool result = false;
    std::string location = GetLocationServer();
    // Without a stored location server no request is made and no error is set; Login and DoAuth
    // then supply 2011.
    if (!location.empty()) {
        auto manager = OneCallManager(location, kLocationConnections, m_server.GetTimeout(kLocationTimeout));
        kivo::location::location_lookup lookup(*manager);
        lookup.set_tag(m_local.tag.c_str()).set_ver(m_local.version.c_str()).set_dev(m_local.dev.c_str());
        lookup.set_devt(m_local.devt.c_str()).set_os(m_local.os.c_str()).set_app_id(m_local.appname.c_str());
        std::string reply;
        if (lookup.lookup(log.logname.c_str(), reply)) {
            result = m_server.UpdateServers(log.logname, reply);
            if (result) {
                st_local_info row = m_local;
                // Stored under the login name once the reply was accepted, so that LoadLocalInfoOf
                // can look it up on a later login.
                row.logname = log.logname;
                GetDbSession()->SetLocalInfo(m_sqlite.GetDb(DB_GLOBAL), row);
            }
        } else {
            netkit::JsonDocument doc(reply);
            CheckServerReply(this, doc);
            int32_t code = m_error.GetErrorCode();
            if (code == 3002 || code == 3005)
                SetLoginStatus(0, false);
        }
    }
    NETKIT_LOG_INFO("KivoSdk::CxSdk::DoLocalInfo", "{login} location over result  = %d", result ? 1 : 0);
    return result;
}

bool CxSdk::Authenticate(const std::string& server, const st_local_info& info, const st_log& log, st_loginfo& out,
    std::vector<int32_t>* codes)
{
    auto manager = OneCallManager(server, kLoginConnections, m_server.GetTimeout(kLoginTimeout));
    kivo::ulogin::ulogin_auth auth(*manager);
    auth.set_tag(info.tag.c_str()).set_ver(info.version.c_str()).set_dev(info.dev.c_str());
    auth.set_devt(info.devt.c_str()).set_os(info.os.c_str()).set_app_id(log.appid.c_str());
    auth.set_captcha(log.reserved);
    std::string reply;
    bool ok = auth.auth(log.logname.c_str(), log.passwd.c_str(), reply);
    NETKIT_LOG_INFO("KivoSdk::CxSdk::Authenticate", "{login} auth user:%s result:%d", log.logname.c_str(), ok ? 1 : 0);
    netkit::JsonDocument doc(reply);
    if (!ok) {
        CheckLoginReply(this, doc);
        // Without a list, or with a code outside it, the stored login status stays.
        if (codes && Contains(*codes, m_error.GetErrorCode()))
            SetLoginStatus(0, false);
        return false;
    }
    st_auth_result result;
    // A reply that is not a readable JSON object fails here, before out is touched.
    if (doc.Empty() || !doc.Root()->IsObject() || !FromJson(*doc.Root(), result).first)
        return false;
    // Only these five fields change; the name and password come from the request, not from the
    // reply.
    out.authsid = result.sid;
    out.logname = log.logname;
    out.passwd = log.passwd;
    out.uid = result.uid;
    out.cid = result.cid;
    return true;
}

bool CxSdk::DoAuthLogin(const st_log& log)
{
    std::string server = m_server.GetServerAddr(kLoginServer);
    if (server.empty()) {
        NETKIT_LOG_INFO("KivoSdk::CxSdk::DoAuthLogin", "{login} DoAuthLogin %d", 3021);
        m_error.SetError(3021, "");
        return false;
    }
    std::vector<int32_t> signOut { 3022, 3023, 3026, 3031, 3032 };
    // Authentication works on a copy, so a failure leaves m_login as it was, and on success the
    // fields the reply does not carry are kept.
    st_loginfo record = m_login;
    if (!Authenticate(server, m_local, log, record, &signOut))
        return false;
    record.appid = log.appid;
    m_login = record;
    return true;
}

bool CxSdk::Login(const st_log& log)
{
    m_error.ClearError();
    // The lookup comes first because DoAuthLogin takes the login server's address from the list it
    // fills.
    if (!DoLocalInfo(log)) {
        NETKIT_LOG_INFO("KivoSdk::CxSdk::Login", "{login} location error =%d", 0);
        // A code set by the lookup is kept; 2011 is for a failure that left none, such as an empty
        // location address.
        if (m_error.GetErrorCode() < 1)
            m_error.SetError(2011, "");
        return false;
    }
    NETKIT_LOG_INFO("KivoSdk::CxSdk::Login", "{CxSdk::Login} login_with_info login : login name=%s, app id = %s",
        log.logname.c_str(), log.appid.c_str());
    if (!DoAuthLogin(log))
        return false;
    // The record is saved before the status is set for its account, in the same order as in the
    // login by sid.
    SaveLoginRecord();
    SetLoginStatus(1, false);
    return true;
}

bool CxSdk::Login(const std::string& logname, const std::string& sid, const std::string& uid, const std::string& cid,
    const std::string& appid)
{
    NETKIT_LOG_INFO("KivoSdk::CxSdk::Login", "login by logname=%s with sid!", logname.c_str());
    // The sid and the ids are taken as given, without an authentication request. The name has to
    // be in place before GetServerAddr, whose lookup goes by it.
    m_login.logname = logname;
    m_login.authsid = sid;
    m_login.uid = uid;
    m_login.cid = cid;
    m_login.appid = appid;
    m_login.status = 1;
    // Without a login server the list runs the location lookup itself (for
    // this login name); its result does not matter here.
    m_server.GetServerAddr(kLoginServer);
    LoadLocalInfoOf(logname);
    SaveLoginRecord();
    SetLoginStatus(1, false);
    return true;
}

// Checks a name and password into the caller's record and leaves m_login alone. The location
// lookup runs only when no login server is known; after it the address is asked for again.
bool CxSdk::DoAuth(const st_local_info& info, const st_log& log, st_loginfo& out)
{
    std::string server = m_server.GetServerAddr(kLoginServer);
    if (server.empty()) {
        m_error.ClearError();
        if (!DoLocalInfo(log)) {
            NETKIT_LOG_INFO("KivoSdk::CxSdk::DoAuth", "{login} location error =%d", 0);
            if (m_error.GetErrorCode() < 1)
                m_error.SetError(2011, "");
            return false;
        }
        server = m_server.GetServerAddr(kLoginServer);
    }
    return Authenticate(server, info, log, out);
}

std::string CxSdk::GetCaptchaId(const std::string& logname, int32_t length)
{
    length = std::max(length, kMinCaptchaLength);
    std::string server = m_server.GetServerAddr(kLoginServer);
    if (server.empty()) {
        NETKIT_LOG_INFO("KivoSdk::CxSdk::GetCaptchaId", "{login} DoAuthLogin %d", 3021);
        m_error.SetError(3021, "");
        return {};
    }
    auto manager = OneCallManager(server, kLoginConnections, m_server.GetTimeout(kLoginTimeout));
    kivo::ulogin::ulogin_auth request(*manager);
    request.set_cmd("captcha");
    request.set_captchas(length);
    std::string reply;
    bool ok = request.send_name(logname.c_str(), reply);
    netkit::JsonDocument doc(reply);
    // The reply may carry the captcha's answer: its size and id only.
    NETKIT_LOG_INFO("KivoSdk::CxSdk::GetCaptchaId", "GetCaptchaId, user:%s auth result: %zu bytes, captchaid=%.64s",
        logname.c_str(), reply.size(), doc.Empty() ? "" : JsonText(doc.Root()->Find("captchaid")).c_str());
    if (ok)
        return doc.Empty() ? std::string() : JsonText(doc.Root()->Find("captchaid"));
    CheckLoginReply(this, doc);
    int32_t code = m_error.GetErrorCode();
    if (code == 3022 || code == 3026)
        SetLoginStatus(0, false);
    return {};
}

std::string CxSdk::GetSessionKey()
{
    std::string server = m_server.GetServerAddr(kLoginServer);
    if (server.empty())
        return {};
    // Written by the JSON writer: a session id is the service's text, quotes and all.
    netkit::JsonDocument body;
    body.SetRoot(body.CreateObject());
    body.Root()->AddText("sid", m_login.authsid);
    http_request request;
    request.set_server(server);
    request.set_url("/login/ulogin/sessionKey/get?cmd=getSessionKey");
    request.add_header("Content-Type", "application/json");
    std::string reply;
    int status = request.request_post(body.ToString(), reply, true);
    if (status != 200) {
        // The HTTP status itself becomes the error code. An empty result without a new code means
        // that no server was known or the reply could not be read.
        m_error.SetError(status, reply);
        return {};
    }
    netkit::JsonDocument doc(reply);
    ST_SESSION_KEY key;
    if (doc.Empty() || !doc.Root()->IsObject() || !FromJson(*doc.Root(), key).first)
        return {};
    return key.sessionKey;
}

ISdkAvatar* CxSdk::GetSdkAvatar()
{
    m_error.ClearError();
    // The one avatar object is set up again on each call, with the server and session id of the
    // moment. The pointer leads to a member, so it must not be deleted and ends with the SDK
    // object.
    m_avatar.Configure(m_server.GetServer(kAvatarServer), m_login.authsid);
    return &m_avatar;
}

void CxSdk::SetAllTimeouts(int32_t seconds)
{
    for (int32_t kind : { 0, 1, 2, 3 })
        m_server.SetTimeout(kind, seconds);
}

namespace {

// "uid::cid::type"; a key without its three parts names no conversation.
bool PeerOfKey(const std::string& key, st_chat_peer& out)
{
    size_t a = key.find("::");
    // A missing first separator carries npos over, so one test covers both. For "u1::c2::3" a is 2
    // and b is 6: id is "u1", cid is the 6 - 2 - 2 = 2 characters "c2", and type is "3".
    size_t b = a == std::string::npos ? a : key.find("::", a + 2);
    if (b == std::string::npos)
        return false;
    out.id = key.substr(0, a);
    out.cid = key.substr(a + 2, b - a - 2);
    const std::string type = key.substr(b + 2);
    // std::stoi throws on empty or too large text; digits only, and at most nine of them
    // (999999999), fit an int. id and cid are already written here, so out is of use only when the
    // result is true.
    if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos || type.size() > 9)
        return false;
    out.type = std::stoi(type);
    return true;
}

} // namespace

void CxSdk::SetSessionUnread(const std::string& key, int32_t count)
{
    st_chat_peer peer;
    if (PeerOfKey(key, peer))
        m_session.SetSessionUnread(peer, count);
}

st_session_info CxSdk::GetSessionItem(const std::string& key)
{
    st_chat_peer peer;
    return PeerOfKey(key, peer) ? m_session.GetSessionItem(peer) : st_session_info {};
}

} // namespace KivoSdk
