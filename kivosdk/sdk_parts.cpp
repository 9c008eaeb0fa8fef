/*
 * Issues ids, keeps the error state, makes the account's local folders and finds server addresses.
 * GetServer takes the first non-empty address from the table in memory, then from the store, then
 * from a lookup through the root object. UpdateServers feeds both the store and the table from a
 * service reply, and ClearServers empties both.
 */
#include "kivosdk/sdk_error.h"
#include "kivosdk/sdk_guid.h"
#include "kivosdk/sdk_path.h"
#include "kivosdk/sdk_server.h"

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/err_info.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "platform/sys/guid.h"
#include "platform/sys/private_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace KivoSdk {

// ---- ids -----------------------------------------------------------------

std::string CxSdkGuid::NewGuid()
{
    for (;;) {
        sys::Guid g;
        sys::NewGuid(g);
        // Holds 8 + 4 + 4 + 16 = 32 hexadecimal digits, written without dashes, and the
        // terminator.
        char text[33];
        std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.data1, g.data2, g.data3,
            g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
        std::lock_guard lock(m_lock);
        // insert reports false for an id that was issued before, and the loop then makes another,
        // so no id is given out twice until Clear.
        if (m_issued.insert(text).second)
            return text;
    }
}

bool CxSdkGuid::IsSdkGuid(const std::string& id)
{
    // The comparison is by exact text, so an id in lower case is not recognised, nor is one issued
    // before the last Clear.
    std::lock_guard lock(m_lock);
    return m_issued.count(id) != 0;
}

void CxSdkGuid::Clear()
{
    std::lock_guard lock(m_lock);
    m_issued.clear();
}

// ---- errors --------------------------------------------------------------

void CxSdkError::SetError(int32_t code, const std::string& text) { GetThreadErrInfo()->SetError(code, text); }
int32_t CxSdkError::GetErrorCode() { return GetThreadErrInfo()->GetCode(); }
std::string CxSdkError::GetErrorText() { return GetThreadErrInfo()->GetText(); }
void CxSdkError::ClearError() { GetThreadErrInfo()->SetError(0, ""); }

// ---- folders -------------------------------------------------------------

std::string MakeLocalFolder(IKivoSdk* root, int32_t kind)
{
    // Indexed by kind. Entry 0 is never read because kind 0 returns earlier, and the empty entry 1
    // stands for the account's folder itself.
    static constexpr const char* kBelow[] = { nullptr, "", kImageFolder, kVoiceFolder, kFileFolder, kAvatarFolder };
    if (kind < 0 || kind > 5) {
        root->GetSdkError()->SetError(1003, "");
        return {};
    }
    if (kind == 0)
        return {};
    // Without an account folder (no per-user store opened) there is nothing
    // to make: a relative folder would land wherever the process runs.
    std::string folder = root->GetSdkSqlite()->GetUserPath();
    if (folder.empty())
        return {};
    // The table entries have no leading separator, so one is added if needed: "/data/u1" with kind
    // 3 becomes "/data/u1/msgfile/voice/".
    if (folder.back() != '/')
        folder += '/';
    folder += kBelow[kind];
    sys::MakePrivateFolders(folder);
    return folder;
}

// ---- servers -------------------------------------------------------------

void CxSdkServer::ClearServers()
{
    // Held over both steps, so that a concurrent GetServer cannot reload the old rows into the
    // table before they are deleted.
    std::lock_guard lock(m_lock);
    m_addrs.clear();
    if (IDbObj* db = m_root->GetSdkSqlite()->GetDb(DB_GLOBAL))
        GetDbSession()->ExecSql(db, "delete from t_addrs;");
}

bool CxSdkServer::UpdateServers(const std::string& logname, const std::string& reply)
{
    netkit::JsonDocument doc(reply);
    if (doc.Empty() || !doc.Root()->IsObject())
        return false;
    st_addr_list list;
    // The whole reply is parsed before anything is written, so a bad one leaves store and table as
    // they were.
    if (!FromJson(*doc.Root(), list).first)
        return false;
    ServerAddrList rows;
    for (const st_addr& a : list.serverAddress)
        rows.emplace_back(a.type, a.addr);
    GetDbSession()->SetAddrs(m_root->GetSdkSqlite()->GetDb(DB_GLOBAL), logname, rows);
    std::lock_guard lock(m_lock);
    // Entries are merged by kind: kinds that the reply does not name keep their address in memory,
    // and of two entries with one kind the later wins.
    for (const st_addr& a : list.serverAddress)
        m_addrs[a.type] = a.addr;
    return true;
}

std::string CxSdkServer::GetServer(int32_t kind)
{
    // Held through the store read and the lookup: one thread asks, the others wait for its answer.
    std::lock_guard lock(m_lock);
    // An empty address counts as unknown, so the search goes on to the next source.
    auto known = [&]() -> std::string {
        auto it = m_addrs.find(kind);
        return it == m_addrs.end() ? std::string() : it->second;
    };
    if (std::string addr = known(); !addr.empty())
        return addr;
    std::string logname = m_root->GetLoginInfo().logname;
    ServerAddrList stored;
    GetDbSession()->GetAddrs(m_root->GetSdkSqlite()->GetDb(DB_GLOBAL), logname, stored);
    for (const auto& [type, addr] : stored)
        m_addrs[type] = addr;
    if (std::string addr = known(); !addr.empty())
        return addr;
    st_log log;
    log.logname = logname;
    // If this lookup reaches UpdateServers on the same thread, m_lock is taken a second time,
    // which the recursive mutex allows.
    m_root->DoLocalInfo(log);
    return known();
}

void CxSdkServer::SetTimeout(int32_t kind, int32_t seconds)
{
    std::lock_guard lock(m_lock);
    m_timeouts[kind] = seconds;
}

int32_t CxSdkServer::GetTimeout(int32_t kind)
{
    std::lock_guard lock(m_lock);
    auto it = m_timeouts.find(kind);
    // 0 means that no time-out was set; Login turns it into an unlimited TLS time-out.
    return it == m_timeouts.end() ? 0 : it->second;
}

} // namespace KivoSdk
