/*
 * Opens, hands out and closes the store files through the shared IDbSession. Opening first closes
 * what was open, then creates or upgrades the tables. The handles are raw pointers released from
 * their owners; Retire gives them an owner again in the process-wide keep list. Callers fetch a
 * handle with GetDb and use it after m_lock is released, which is why closed objects are not
 * freed.
 */
#include "kivosdk/db/sdk_sqlite.h"

#include "kivosdk/db/db_session.h"
#include "platform/netkit/log.h"

#include <mutex>
#include <utility>
#include <vector>

namespace KivoSdk {

namespace {

// Closed database objects stay allocated until the process ends.
struct RetiredObjects {
    std::mutex mutex;
    std::vector<std::unique_ptr<IDbObj>> objects;
};

// Allocated once and never deleted, so no static destructor frees the kept objects while something
// still uses a handle at exit.
RetiredObjects& Retired()
{
    static auto* retired = new RetiredObjects();
    return *retired;
}

} // namespace

CxSdkSqlite::~CxSdkSqlite()
{
    std::lock_guard lock(m_lock);
    // Passing false skips the close, so holding m_lock here cannot block on a file's own lock.
    for (IDbObj** handle : { &m_msg, &m_user, &m_roster, &m_global })
        Retire(*handle, false);
}

void CxSdkSqlite::Retire(IDbObj*& handle, bool close)
{
    if (!handle)
        return;
    if (close)
        GetDbSession()->CloseDb(handle);
    std::lock_guard lock(Retired().mutex);
    Retired().objects.emplace_back(handle);
    handle = nullptr;
}

bool CxSdkSqlite::OpenDbGlobal(const std::string& folder, const std::string& password)
{
    CloseDbGlobal();
    IDbSession* store = GetDbSession();
    IDbObj* db = store->OpenDb(folder + "config.db", password).release();
    {
        std::lock_guard lock(m_lock);
        m_global = db;
    }
    if (db)
        return store->InitGlobalTbl(db);
    NETKIT_LOG_INFO("KivoSdk::CxSdkSqlite::OpenDbGlobal", "InitDbGlobal dbglobal-open-error!");
    return false;
}

bool CxSdkSqlite::OpenDbUser(const std::string& folder, const std::string& password)
{
    CloseDbUser();
    IDbSession* store = GetDbSession();
    {
        std::lock_guard lock(m_lock);
        m_user_path = folder;
    }
    IDbObj* msg = store->OpenDb(folder + "msg.db", password).release();
    if (msg)
        store->InitMsgTbl(msg);
    IDbObj* user = store->OpenDb(folder + "user.db", password).release();
    if (user)
        store->InitUserTbl(user);
    IDbObj* roster = store->OpenDb(folder + "roster.db", password).release();
    if (roster) {
        store->InitRosterTbl(roster);
        store->InitGroupTbl(roster);
    }
    // Files that did open are stored even when another failed, so GetDb can return some of the
    // three although the result is false.
    std::lock_guard lock(m_lock);
    m_msg = msg;
    m_user = user;
    m_roster = roster;
    return msg && user && roster;
}

// The files are closed outside m_lock: closing takes each file's own lock,
// which a writer may hold while it asks for another file through GetDb.
bool CxSdkSqlite::CloseDbGlobal()
{
    IDbObj* global;
    {
        std::lock_guard lock(m_lock);
        // Clearing the handle under the lock lets just one of two concurrent closers retire the
        // object; the other gets null, which Retire ignores.
        global = std::exchange(m_global, nullptr);
    }
    Retire(global);
    return true;
}

bool CxSdkSqlite::CloseDbUser()
{
    IDbObj* msg;
    IDbObj* user;
    IDbObj* roster;
    {
        std::lock_guard lock(m_lock);
        msg = std::exchange(m_msg, nullptr);
        user = std::exchange(m_user, nullptr);
        roster = std::exchange(m_roster, nullptr);
    }
    Retire(msg);
    Retire(user);
    Retire(roster);
    return true;
}

IDbObj* CxSdkSqlite::GetDb(unsigned kind)
{
    std::lock_guard lock(m_lock);
    switch (kind) {
    case DB_GLOBAL: return m_global;
    case DB_USER: return m_user;
    case DB_MSG: return m_msg;
    case DB_ROSTER: return m_roster;
    default: return nullptr;
    }
}

std::string CxSdkSqlite::GetUserPath()
{
    std::lock_guard lock(m_lock);
    return m_user_path;
}

bool CxSdkSqlite::IsDbUserOpen()
{
    std::lock_guard lock(m_lock);
    return m_user && m_msg && m_roster;
}

bool CxSdkSqlite::IsDbGlobalOpen()
{
    std::lock_guard lock(m_lock);
    return m_global != nullptr;
}

bool CxSdkSqlite::ClearAccountData(const st_account& account)
{
    IDbSession* store = GetDbSession();
    bool ok = store->ClearMsgData(GetDb(DB_MSG), account);
    // The call stands before "&& ok" so that it runs even after an earlier step failed; one
    // failure still makes the result false.
    ok = store->ClearRosterData(GetDb(DB_ROSTER), account) && ok;
    ok = store->ClearUserData(GetDb(DB_USER), account) && ok;
    ok = store->DeleteAccountData(GetDb(DB_GLOBAL), account) && ok;
    return ok;
}

bool CxSdkSqlite::ClearGlobalData()
{
    return GetDbSession()->ClearGlobalData(GetDb(DB_GLOBAL));
}

} // namespace KivoSdk
