/*
 * Declares the one class that answers the whole IDbSession interface, from opening a database to
 * raw statements on it. A caller gets an IDbObj from OpenDb, runs the Init...Tbl calls for the
 * tables that database is to hold, passes the object to the operations and ends with CloseDb.
 * Since the object travels with each of these calls, one store can serve several databases side by
 * side. Message work is passed on to the DbMessage base, while group, message and roster
 * sub-stores are handed out as members.
 */
#pragma once
// kivodbsdk: the store object. Stateless apart from its sub-stores: every
// operation works on the database object it is given. GetDbSession hands out
// the process-wide one; kivo_create_dbsdk makes independent ones.

#include "kivosdk/db/db_message.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sub_stores.h"

namespace KivoSdk {

// DbMessage brings the message code and IDbSession the interface. In C++ a method inherited from
// one base does not implement a virtual of the same name in a sibling base, so the message methods
// are overridden here and passed on by name. A message method added to the interface needs such a
// forwarder too.
class kivodbsdk : public DbMessage, public IDbSession {
public:
    void SetSqliteLibPath(const std::string& path) override;
    // The result is null when the path is empty or opening fails.
    std::unique_ptr<IDbObj> OpenDb(const std::string& path, const std::string& password) override;
    bool CloseDb(IDbObj* db) override;
    bool InitMsgTbl(IDbObj* db) override { return DbMessage::InitMsgTbl(db); }
    bool InitGlobalTbl(IDbObj* db) override;
    bool InitRosterTbl(IDbObj* db) override;
    bool InitGroupTbl(IDbObj* db) override;
    bool InitUserTbl(IDbObj* db) override;

    bool SetKeyValue(IDbObj* db, const std::string& key, const std::string& value) override;
    std::string GetKeyValue(IDbObj* db, const std::string& key) override;
    bool SetAddrs(IDbObj* db, const std::string& logname, const ServerAddrList& addrs) override;
    bool SetLocalInfo(IDbObj* db, const st_local_info& info) override;
    bool GetAddrs(IDbObj* db, const std::string& logname, ServerAddrList& addrs) override;
    bool GetLocalInfo(IDbObj* db, st_local_info& info) override;
    st_loginfo GetLastActiveUser(IDbObj* db) override;
    st_loginfo GetLoginInfo(IDbObj* db, const std::string& logname) override;
    std::vector<st_loginfo> GetLoginList(IDbObj* db) override;
    bool DeleteLogin(IDbObj* db, const st_account& account) override;
    bool DeleteAllLogins(IDbObj* db) override;
    bool SetLoginStatus(IDbObj* db, const st_account& account, int32_t status) override;
    bool SetLastLogin(IDbObj* db, const std::string& logname) override;
    bool SaveLogin(IDbObj* db, const st_loginfo& info) override;
    bool UpdateLogin(IDbObj* db, const st_loginfo& info) override;
    bool BeginTransaction(IDbObj* db) override;
    bool Commit(IDbObj* db) override;

    // Pass lock as false only when the calling thread already holds the lock of db, for example
    // inside a WithDb callback. The writers that take a list have no such switch and lock for
    // themselves.
    bool WriteCustomer(IDbObj* db, const st_customer& record, RosterOp op, bool lock) override;
    bool WriteUser(IDbObj* db, const RosterUserRecord& record, RosterOp op, bool lock) override;
    bool WriteDept(IDbObj* db, const st_dept& record, RosterOp op, bool lock) override;
    bool WriteDeptUsers(IDbObj* db, const std::vector<DeptUserRecord>& records, RosterOp op) override;
    bool WriteDeptUser(IDbObj* db, const DeptUserRecord& record, RosterOp op, bool lock) override;
    bool WriteUsers(IDbObj* db, const std::vector<RosterUserRecord>& records, RosterOp op) override;
    bool WriteDepts(IDbObj* db, const std::vector<st_dept>& records, RosterOp op) override;

    StRtUser GetUserWithDepts(IDbObj* db, const KeyPair& user) override;
    StRtDept GetDept(IDbObj* db, const KeyPair& dept) override;
    // Answers -1 when the count could not be made, so 0 really means a subtree without users.
    int32_t CountDeptSubtreeUsers(IDbObj* db, const KeyPair& key, const std::string& path) override;
    bool SetDeptTotal(IDbObj* db, const st_dept_total& record, int32_t total) override;
    // Results arrive in two containers. The reads by id and the searches by key fill the map,
    // customers, levels and department members fill the list, and SearchInDeptTree and GetOrgChain
    // use both. A failed select looks the same as no match: the containers stay empty.
    CxRosterResult GetUsersByIds(IDbObj* db, const std::vector<std::string>& ids) override;
    CxRosterResult GetDeptsByIds(IDbObj* db, const std::vector<std::string>& ids) override;
    CxRosterResult GetCustomers(IDbObj* db) override;
    StRtUser GetUserDeptPaths(IDbObj* db, const KeyPair& user) override;
    CxRosterResult GetDeptsByLevel(IDbObj* db, const std::string& cid, int32_t level) override;
    CxRosterResult SearchRoster(IDbObj* db, const kivo_get_option& option) override;
    CxRosterResult SearchUsers(IDbObj* db, const kivo_get_option& option) override;
    CxRosterResult SearchDepts(IDbObj* db, const kivo_get_option& option) override;
    CxRosterResult GetDeptMembers(IDbObj* db, const KeyPair& dept, const kivo_get_option& option) override;
    CxRosterResult SearchInDeptTree(IDbObj* db, const st_iteminfo& dept, const kivo_get_option& option) override;
    CxRosterResult GetOrgChain(IDbObj* db, const st_iteminfo& item) override;
    // This and GetDeptUsers add to the result they are given instead of starting a new one, which
    // lets GetDeptMembers call both on one object.
    bool GetFirstLevelDept(IDbObj* db, const KeyPair& dept, CxRosterResult& result) override;
    bool GetDeptUsers(IDbObj* db, const KeyPair& dept, CxRosterResult& result, const kivo_get_option& option) override;

    bool MxAddMessage(IDbObj* db, st_chat_info& message, bool lock) override;
    bool MxUpdateMessage(IDbObj* db, const st_msg_update& update) override;
    bool MxAddSession(IDbObj* db, const st_session_info& session) override;
    bool MxSetSessionUnread(IDbObj* db, const st_chat_peer& key, int32_t count) override;
    st_session_info MxGetSession(IDbObj* db, const st_chat_peer& key) override;
    bool MxDeleteSession(IDbObj* db, const st_chat_peer& key) override;
    bool MxClearSessions(IDbObj* db) override;
    st_msg_query MxQueryMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& query) override;
    st_chat_info MxGetMessage(IDbObj* db, int32_t type, const std::string& msgid) override;
    bool MxDeleteMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid) override;
    bool MxDeleteMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& filter) override;
    SessionMap MxGetSessions(IDbObj* db) override;

    // The account parameter of the three Clear methods that have one does not narrow anything:
    // whole tables are emptied.
    bool ClearMsgData(IDbObj* db, const st_account& account) override;
    bool ClearRosterData(IDbObj* db, const st_account& account) override;
    bool ClearUserData(IDbObj* db, const st_account& account) override;
    bool ClearGlobalData(IDbObj* db) override;
    bool DeleteAccountData(IDbObj* db, const st_account& account) override;

    // These three return addresses of members, valid as long as this store lives and not to be
    // deleted by the caller.
    IDbGroup* GetDbGroup() override { return &m_group; }
    IDbMessage* GetDbMessage() override { return &m_message; }
    IDbRoster* GetDbRoster() override { return &m_roster; }

    int64_t ExecScalar(IDbObj* db, const std::string& sql) override;
    bool ExecTable(IDbObj* db, const RowChange& change, bool lock) override;
    bool ExecSql(IDbObj* db, const std::string& sql) override;
    int64_t ExecScalar(IDbObj* db, const netkit::SqlQuery& query) override;
    bool ExecSql(IDbObj* db, const netkit::SqlQuery& query) override;

private:
    CxDbGroup m_group;
    CxDbMessage m_message;
    CxDbRoster m_roster;
};

// The library path the store hands to SQLite; SQLite is linked in, so it is
// kept for callers and has no effect.
std::string GetSqliteLibPath();

} // namespace KivoSdk
