#pragma once
// IDbSession: the store's one interface. Every operation takes the database
// object it works on (a handle of CxSdkSqlite::GetDb), so one store serves all
// four files. Operations never throw: on a null or closed object they answer
// false, an empty text, a fresh record, 0 or -1. Any thread may call; each
// operation holds its object's lock for its whole run.

#include "kivosdk/db/db_obj.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/message_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KivoSdk {

class IDbGroup;
class IDbMessage;
class IDbRoster;

class IDbSession {
public:
    virtual ~IDbSession() = default;

    virtual void SetSqliteLibPath(const std::string& path) = 0;
    // The password is not used: the files are plain SQLite databases.
    virtual std::unique_ptr<IDbObj> OpenDb(const std::string& path, const std::string& password) = 0;
    virtual bool CloseDb(IDbObj* db) = 0;
    virtual bool InitMsgTbl(IDbObj* db) = 0;
    virtual bool InitGlobalTbl(IDbObj* db) = 0;
    virtual bool InitRosterTbl(IDbObj* db) = 0;
    virtual bool InitGroupTbl(IDbObj* db) = 0;
    virtual bool InitUserTbl(IDbObj* db) = 0;

    // Global tables: key/value, server addresses, local information, login list.
    virtual bool SetKeyValue(IDbObj* db, const std::string& key, const std::string& value) = 0;
    virtual std::string GetKeyValue(IDbObj* db, const std::string& key) = 0;
    virtual bool SetAddrs(IDbObj* db, const std::string& logname, const ServerAddrList& addrs) = 0;
    virtual bool SetLocalInfo(IDbObj* db, const st_local_info& info) = 0;
    // Appends to addrs.
    virtual bool GetAddrs(IDbObj* db, const std::string& logname, ServerAddrList& addrs) = 0;
    virtual bool GetLocalInfo(IDbObj* db, st_local_info& info) = 0;
    virtual st_loginfo GetLastActiveUser(IDbObj* db) = 0;
    virtual st_loginfo GetLoginInfo(IDbObj* db, const std::string& logname) = 0;
    virtual std::vector<st_loginfo> GetLoginList(IDbObj* db) = 0;
    virtual bool DeleteLogin(IDbObj* db, const st_account& account) = 0;
    virtual bool DeleteAllLogins(IDbObj* db) = 0;
    virtual bool SetLoginStatus(IDbObj* db, const st_account& account, int32_t status) = 0;
    virtual bool SetLastLogin(IDbObj* db, const std::string& logname) = 0;
    virtual bool SaveLogin(IDbObj* db, const st_loginfo& info) = 0;
    virtual bool UpdateLogin(IDbObj* db, const st_loginfo& info) = 0;
    // Answer whether the database was open; the lock is not held in between.
    virtual bool BeginTransaction(IDbObj* db) = 0;
    virtual bool Commit(IDbObj* db) = 0;

    // Roster writes.
    virtual bool WriteCustomer(IDbObj* db, const st_customer& record, RosterOp op, bool lock) = 0;
    virtual bool WriteUser(IDbObj* db, const RosterUserRecord& record, RosterOp op, bool lock) = 0;
    virtual bool WriteDept(IDbObj* db, const st_dept& record, RosterOp op, bool lock) = 0;
    virtual bool WriteDeptUsers(IDbObj* db, const std::vector<DeptUserRecord>& records, RosterOp op) = 0;
    virtual bool WriteDeptUser(IDbObj* db, const DeptUserRecord& record, RosterOp op, bool lock) = 0;
    virtual bool WriteUsers(IDbObj* db, const std::vector<RosterUserRecord>& records, RosterOp op) = 0;
    virtual bool WriteDepts(IDbObj* db, const std::vector<st_dept>& records, RosterOp op) = 0;

    // Roster reads.
    virtual StRtUser GetUserWithDepts(IDbObj* db, const KeyPair& user) = 0;
    virtual StRtDept GetDept(IDbObj* db, const KeyPair& dept) = 0;
    virtual int32_t CountDeptSubtreeUsers(IDbObj* db, const KeyPair& key, const std::string& path) = 0;
    virtual bool SetDeptTotal(IDbObj* db, const st_dept_total& record, int32_t total) = 0;
    virtual CxRosterResult GetUsersByIds(IDbObj* db, const std::vector<std::string>& ids) = 0;
    virtual CxRosterResult GetDeptsByIds(IDbObj* db, const std::vector<std::string>& ids) = 0;
    virtual CxRosterResult GetCustomers(IDbObj* db) = 0;
    virtual StRtUser GetUserDeptPaths(IDbObj* db, const KeyPair& user) = 0;
    virtual CxRosterResult GetDeptsByLevel(IDbObj* db, const std::string& cid, int32_t level) = 0;
    virtual CxRosterResult SearchRoster(IDbObj* db, const kivo_get_option& option) = 0;
    virtual CxRosterResult SearchUsers(IDbObj* db, const kivo_get_option& option) = 0;
    virtual CxRosterResult SearchDepts(IDbObj* db, const kivo_get_option& option) = 0;
    virtual CxRosterResult GetDeptMembers(IDbObj* db, const KeyPair& dept, const kivo_get_option& option) = 0;
    virtual CxRosterResult SearchInDeptTree(IDbObj* db, const st_iteminfo& dept, const kivo_get_option& option) = 0;
    virtual CxRosterResult GetOrgChain(IDbObj* db, const st_iteminfo& item) = 0;
    virtual bool GetFirstLevelDept(IDbObj* db, const KeyPair& dept, CxRosterResult& result) = 0;
    virtual bool GetDeptUsers(IDbObj* db, const KeyPair& dept, CxRosterResult& result, const kivo_get_option& option) = 0;

    // Message store.
    virtual bool MxAddMessage(IDbObj* db, st_chat_info& message, bool lock) = 0;
    virtual bool MxUpdateMessage(IDbObj* db, const st_msg_update& update) = 0;
    virtual bool MxAddSession(IDbObj* db, const st_session_info& session) = 0;
    virtual bool MxSetSessionUnread(IDbObj* db, const st_chat_peer& key, int32_t count) = 0;
    virtual st_session_info MxGetSession(IDbObj* db, const st_chat_peer& key) = 0;
    virtual bool MxDeleteSession(IDbObj* db, const st_chat_peer& key) = 0;
    virtual bool MxClearSessions(IDbObj* db) = 0;
    virtual st_msg_query MxQueryMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& query) = 0;
    virtual st_chat_info MxGetMessage(IDbObj* db, int32_t type, const std::string& msgid) = 0;
    virtual bool MxDeleteMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid) = 0;
    virtual bool MxDeleteMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& filter) = 0;
    virtual SessionMap MxGetSessions(IDbObj* db) = 0;

    // Whole tables; the account record of the first three is not used.
    virtual bool ClearMsgData(IDbObj* db, const st_account& account) = 0;
    virtual bool ClearRosterData(IDbObj* db, const st_account& account) = 0;
    virtual bool ClearUserData(IDbObj* db, const st_account& account) = 0;
    virtual bool ClearGlobalData(IDbObj* db) = 0;
    virtual bool DeleteAccountData(IDbObj* db, const st_account& account) = 0;

    virtual IDbGroup* GetDbGroup() = 0;
    virtual IDbMessage* GetDbMessage() = 0;
    virtual IDbRoster* GetDbRoster() = 0;

    // Free statements, written by the caller.
    virtual int64_t ExecScalar(IDbObj* db, const std::string& sql) = 0;
    // With lock false, runs at once without lock or open check.
    virtual bool ExecTable(IDbObj* db, const RowChange& change, bool lock) = 0;
    virtual bool ExecSql(IDbObj* db, const std::string& sql) = 0;
    // The same with the query's values bound as parameters: values that came
    // from outside never become statement text.
    virtual int64_t ExecScalar(IDbObj* db, const netkit::SqlQuery& query) = 0;
    virtual bool ExecSql(IDbObj* db, const netkit::SqlQuery& query) = 0;
};

// The process-wide store, made on first use and never destroyed.
IDbSession* GetDbSession();

} // namespace KivoSdk
