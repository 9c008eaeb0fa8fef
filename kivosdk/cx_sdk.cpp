#include "kivosdk/cx_sdk.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace KivoSdk {

namespace {

constexpr const char* kLocationServerKey = "location_server_key";
constexpr int32_t kDefaultConnectSeconds = 10;
constexpr int64_t kOneDay = 86400;

namespace fs = std::filesystem;

// "<folder>/log/ZelvoKivo-<day>.log" for the day of the month offset seconds from now.
fs::path LogFileOf(const fs::path& logFolder, int64_t offset)
{
    std::string day;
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
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    bool ok = m_sqlite.OpenDbUser(folder, password);
    {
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
    if (!m_sqlite.IsDbGlobalOpen()) {
        m_error.SetError(1, "");
        NETKIT_LOG_INFO("KivoSdk::CxSdk::GetLastUserDetails", "GetLastUserDetails --globaldb--not-open--");
        return {};
    }
    return GetDbSession()->GetLastActiveUser(m_sqlite.GetDb(DB_GLOBAL));
}

st_loginfo CxSdk::GetUserDetails(const std::string& logname)
{
    m_error.ClearError();
    if (!m_sqlite.IsDbGlobalOpen()) {
        m_error.SetError(1, "");
        return {};
    }
    return GetDbSession()->GetLoginInfo(m_sqlite.GetDb(DB_GLOBAL), logname);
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
    SetLoginStatus(0, false);
    UninitUser();
    m_guid.Clear();
    return true;
}

bool CxSdk::Login(const std::string& logname, const std::string& appid)
{
    NETKIT_LOG_INFO("KivoSdk::CxSdk::Login", "login by logname=%s no passcode!", logname.c_str());
    LoadLocalInfoOf(logname);
    m_login = GetDbSession()->GetLoginInfo(m_sqlite.GetDb(DB_GLOBAL), logname);
    bool found = !m_login.logname.empty();
    m_login.logname = logname;
    m_login.appid = appid;
    return found;
}

void CxSdk::LoadLocalInfoOf(const std::string& logname)
{
    if (!m_local.dev.empty())
        return;
    st_local_info info = m_local;
    info.logname = logname;
    GetDbSession()->GetLocalInfo(m_sqlite.GetDb(DB_GLOBAL), info);
    SetLocalInfo(info);
}

void CxSdk::SetAllTimeouts(int32_t seconds)
{
    for (int32_t kind : { 0, 1, 2, 3 })
        m_server.SetTimeout(kind, seconds);
}

} // namespace KivoSdk
