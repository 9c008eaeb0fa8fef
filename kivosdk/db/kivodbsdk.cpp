/*
 * Turns the store's calls into SQLite statements: opening databases and creating tables, key/value
 * pairs, server addresses, logins, roster writes and the clearing of tables. The usual path is a
 * lambda handed to WithDb, which receives the netkit::SqliteDb handle, fills the named
 * placeholders of a SqlQuery and either returns the result of ExecUpdate or reads the rows after
 * ExecSelect. On a new database the matching Init...Tbl call comes first, since the statements
 * expect their tables to exist. The state shared here is the library path behind its mutex and the
 * one store that GetDbSession keeps.
 */
#include "kivosdk/db/kivodbsdk.h"

#include "kivosdk/db/roster_writes.h"
#include "kivosdk/db/table_init.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <mutex>

namespace KivoSdk {

namespace {

// Guards g_lib_path: setter and getter both copy the string under it, so a reader cannot meet a
// half-assigned value.
std::mutex g_lib_path_mutex;
std::string g_lib_path = "sqlite3.dll";

// Makes the object's address printable with %lld in the log lines; a null db shows as 0.
long long HandleNumber(IDbObj* db)
{
    return static_cast<long long>(reinterpret_cast<intptr_t>(db));
}

// The column order is a contract with ReadLoginRecord, which reads by position 0 to 10. The text
// ends without a where clause or semicolon because GetLoginList runs it as it stands while the two
// single-login reads append their own condition.
constexpr const char* kLoginColumns
    = "select uid,cid,logname,passwd,status,authtype,presence,authsid,createtime,updatetime,appid from t_loglist";

// One row of kLoginColumns; a NULL text leaves the field as it was.
void ReadLoginRecord(const netkit::SqlRow& row, st_loginfo& info)
{
    auto text = [&](size_t i, std::string& field) {
        if (const char* v = row.Field(i))
            field = v;
    };
    text(0, info.uid);
    text(1, info.cid);
    text(2, info.logname);
    text(3, info.passwd);
    info.status = row.IntField(4);
    // The first five columns are read from whatever row comes in, so callers check for more than
    // four columns beforehand. A row wider than five is taken to have all eleven, as the reads go
    // up to index 10.
    if (row.Size() > 5) {
        info.authtype = row.IntField(5);
        info.presence = row.IntField(6);
        text(7, info.authsid);
        info.createtime = row.Int64Field(8);
        info.updatetime = row.Int64Field(9);
        text(10, info.appid);
    }
}

// Runs a login select and folds its rows into one record. With several matches the last row wins,
// except that a NULL text in it keeps the value of the row before. A failed select and an empty
// result both give a default record, so callers recognise "not found" by its empty fields.
st_loginfo SelectLogin(IDbObj* db, const netkit::SqlQuery& query)
{
    return WithDb(db, true, st_loginfo {}, [&](netkit::SqliteDb& h) {
        st_loginfo info;
        if (h.ExecSelect(query)) {
            for (const auto& row : h.Rows()) {
                // ReadLoginRecord reads index 4 without a check of its own, hence at least five
                // columns.
                if (row.Size() > 4)
                    ReadLoginRecord(row, info);
            }
        }
        return info;
    });
}

// True means that the pass over the schemas was run; the result carries nothing about single
// tables.
bool InitTables(IDbObj* db, const std::vector<TableSchema>& tables)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb&) {
        CreateOrUpgradeTables(db, tables);
        return true;
    });
}

bool ClearTables(IDbObj* db, std::initializer_list<const char*> tables)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb&) {
        bool all = true;
        // ClearTable stands before the && so that it is called even after an earlier failure. If
        // the second of five tables fails, the other three are still cleared and the answer is
        // false.
        for (const char* t : tables)
            all = ClearTable(db, t) && all;
        return all;
    });
}

} // namespace

// Returns a copy made under the lock, so a later SetSqliteLibPath does not change the string a
// caller already has.
std::string GetSqliteLibPath()
{
    std::lock_guard lock(g_lib_path_mutex);
    return g_lib_path;
}

void kivodbsdk::SetSqliteLibPath(const std::string& path)
{
    std::lock_guard lock(g_lib_path_mutex);
    g_lib_path = path;
}

// The caller owns the object returned, and a non-null result is already open. An empty path is
// refused before an object is built; one that fails to open is destroyed here with its unique_ptr.
std::unique_ptr<IDbObj> kivodbsdk::OpenDb(const std::string& path, const std::string&)
{
    if (path.empty())
        return nullptr;
    auto db = std::make_unique<kivo_db_obj>(path, "utf-8");
    if (!db->open())
        return nullptr;
    return db;
}

// Closes the database but does not free the object, which still belongs to whoever holds the
// pointer from OpenDb. A null db answers false.
bool kivodbsdk::CloseDb(IDbObj* db)
{
    return db ? db->close() : false;
}

bool kivodbsdk::InitGlobalTbl(IDbObj* db)
{
    return InitTables(db, GlobalTables());
}

bool kivodbsdk::InitRosterTbl(IDbObj* db)
{
    // Logged before the handle is used, so a call with a null db still leaves a line, with 0 as
    // its number. The same holds for the group and user tables below.
    NETKIT_LOG_INFO("KivoSdk::kivodbsdk::InitRosterTbl", "InitRotserTbl db=%lld", HandleNumber(db));
    return InitTables(db, RosterTables());
}

bool kivodbsdk::InitGroupTbl(IDbObj* db)
{
    NETKIT_LOG_INFO("KivoSdk::kivodbsdk::InitGroupTbl", "InitGroupTbl db=%lld", HandleNumber(db));
    return InitTables(db, GroupTables());
}

bool kivodbsdk::InitUserTbl(IDbObj* db)
{
    NETKIT_LOG_INFO("KivoSdk::kivodbsdk::InitUserTbl", "InitUserTbl db=%lld", HandleNumber(db));
    return InitTables(db, UserTables());
}

// Where the table's key constraint finds the key already there, the whole row is replaced, so the
// remark is reset to empty as well.
bool kivodbsdk::SetKeyValue(IDbObj* db, const std::string& key, const std::string& value)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // SQLite cannot bind a table name as a parameter. The name therefore goes in through
        // SetTable, while the values are bound with SetText.
        netkit::SqlQuery q("insert or replace into :tbl(key,value,remark) values(:key,:value,:remark)");
        q.SetTable("tbl", "key_value").SetText("key", key).SetText("value", value).SetText("remark", "");
        return h.ExecUpdate(q);
    });
}

// A missing key, a failed select and a stored empty or NULL value all give an empty string; a
// caller who must tell them apart needs another query.
std::string kivodbsdk::GetKeyValue(IDbObj* db, const std::string& key)
{
    return WithDb(db, true, std::string(), [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("select value from :tbl where key = :key");
        q.SetTable("tbl", "key_value").SetText("key", key);
        // The row count is tested first because Row(0) is dereferenced right after.
        if (!h.ExecSelect(q) || h.Length() == 0)
            return std::string();
        return FieldOrEmpty(*h.Row(0), 0);
    });
}

// Replaces the whole address set of one logname: the old rows go first, then the new ones are
// inserted one at a time. An empty list therefore just removes what was stored.
bool kivodbsdk::SetAddrs(IDbObj* db, const std::string& logname, const ServerAddrList& addrs)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery del("delete from :tbl where logname=:ln");
        del.SetTable("tbl", "t_addrs").SetText("ln", logname);
        bool ok = h.ExecUpdate(del);
        for (const auto& [type, addr] : addrs) {
            // A failed delete or insert ends the loop, so the result is false and no further
            // address is tried; rows inserted before the failure stay.
            if (!ok)
                break;
            netkit::SqlQuery ins("insert or replace into :tbl(logname,type,addr) values(:ln,:type,:addr);");
            ins.SetTable("tbl", "t_addrs").SetText("ln", logname).SetInt("type", type).SetText("addr", addr);
            ok = h.ExecUpdate(ins);
        }
        return ok;
    });
}

// Appends to addrs without clearing it, so start with an empty list. A logname with no addresses
// still gives true; false means that the select failed.
bool kivodbsdk::GetAddrs(IDbObj* db, const std::string& logname, ServerAddrList& addrs)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("select type,addr from :tbl where logname = :ln");
        q.SetTable("tbl", "t_addrs").SetText("ln", logname);
        if (!h.ExecSelect(q))
            return false;
        for (const auto& row : h.Rows())
            addrs.emplace_back(row.IntField(0), FieldOrEmpty(row, 1));
        return true;
    });
}

bool kivodbsdk::SetLocalInfo(IDbObj* db, const st_local_info& info)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("insert or replace into :tbl(logname,cmd,version,dev,devt,os) "
                           "values(:ln,:cmd,:version,:dev,:devt,:os);");
        q.SetTable("tbl", "t_local_info").SetText("ln", info.logname).SetText("cmd", info.cmd);
        q.SetText("version", info.version).SetText("dev", info.dev).SetText("devt", info.devt);
        q.SetText("os", info.os);
        return h.ExecUpdate(q);
    });
}

// info is input and output at once: logname selects the row and the other five fields are filled
// from it. If no row matches, the answer is still true and those fields keep what the caller put
// in. NULL columns become empty strings here, unlike in ReadLoginRecord.
bool kivodbsdk::GetLocalInfo(IDbObj* db, st_local_info& info)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("select cmd,version,dev,devt,os from :tbl where logname = :ln");
        q.SetTable("tbl", "t_local_info").SetText("ln", info.logname);
        if (!h.ExecSelect(q))
            return false;
        for (const auto& row : h.Rows()) {
            info.cmd = FieldOrEmpty(row, 0);
            info.version = FieldOrEmpty(row, 1);
            info.dev = FieldOrEmpty(row, 2);
            info.devt = FieldOrEmpty(row, 3);
            info.os = FieldOrEmpty(row, 4);
        }
        return true;
    });
}

// Relies on the islast flag, which SetLastLogin moves to one logname and SaveLogin sets on the row
// it writes. If more than one row carries it, the last row read decides, as in SelectLogin.
st_loginfo kivodbsdk::GetLastActiveUser(IDbObj* db)
{
    NETKIT_LOG_ERROR("KivoSdk::kivodbsdk::GetLastActiveUser", "kivo_get_lastuser step: [%lld]", HandleNumber(db));
    return SelectLogin(db, netkit::SqlQuery(std::string(kLoginColumns) + " where islast<>0"));
}

// Matches by logname alone, without uid and cid; rows that share a logname are folded together by
// SelectLogin.
st_loginfo kivodbsdk::GetLoginInfo(IDbObj* db, const std::string& logname)
{
    netkit::SqlQuery q(std::string(kLoginColumns) + " where logname=:lname");
    q.SetText("lname", logname);
    return SelectLogin(db, q);
}

std::vector<st_loginfo> kivodbsdk::GetLoginList(IDbObj* db)
{
    return WithDb(db, true, std::vector<st_loginfo>(), [&](netkit::SqliteDb& h) {
        std::vector<st_loginfo> list;
        if (h.ExecSelect(kLoginColumns)) {
            for (const auto& row : h.Rows()) {
                if (row.Size() <= 4)
                    continue;
                list.emplace_back();
                // A fresh element per row means that a NULL text stays at its default instead of
                // taking over the previous login's value, which is what sharing one record would
                // do.
                ReadLoginRecord(row, list.back());
            }
        }
        return list;
    });
}

// All three parts of the account must match, so the same logname under another uid or cid stays.
bool kivodbsdk::DeleteLogin(IDbObj* db, const st_account& account)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("delete from :tbl where uid=:uid and cid=:cid and logname=:logname;");
        q.SetTable("tbl", "t_loglist").SetText("uid", account.uid).SetText("cid", account.cid);
        q.SetText("logname", account.logname);
        return h.ExecUpdate(q);
    });
}

bool kivodbsdk::DeleteAllLogins(IDbObj* db)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("delete from :tbl");
        q.SetTable("tbl", "t_loglist");
        return h.ExecUpdate(q);
    });
}

// Two updates whose order matters: the first sets the status of all logins to 0, the second gives
// the named one its value; the other way round the new status would be wiped. A logname without a
// row leaves all logins at 0. The result is that of the second update.
bool kivodbsdk::SetLoginStatus(IDbObj* db, const st_account& account, int32_t status)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery all("update :tbl set status=0;");
        all.SetTable("tbl", "t_loglist");
        h.ExecUpdate(all);
        netkit::SqlQuery one("update :tbl set status=:status where logname=:logname");
        one.SetTable("tbl", "t_loglist").SetInt("status", status).SetText("logname", account.logname);
        return h.ExecUpdate(one);
    });
}

// Same pattern as SetLoginStatus: the flag is cleared on all rows before it is set on the rows of
// this logname, so GetLastActiveUser finds one logname afterwards.
bool kivodbsdk::SetLastLogin(IDbObj* db, const std::string& logname)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery all("update :tbl set islast=0;");
        all.SetTable("tbl", "t_loglist");
        h.ExecUpdate(all);
        netkit::SqlQuery one("update :tbl set islast=:lst where logname=:logname");
        one.SetTable("tbl", "t_loglist").SetInt("lst", 1).SetText("logname", logname);
        return h.ExecUpdate(one);
    });
}

// Writes the complete login row and marks it with islast=1. Other rows keep their flag; moving it
// exclusively is the work of SetLastLogin.
bool kivodbsdk::SaveLogin(IDbObj* db, const st_loginfo& info)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("insert or replace into :tbl(uid, cid, logname, passwd, status,islast, authtype, "
                           "presence, authsid, createtime, updatetime,appid) values(:uid, :cid, :logname,:pwd,"
                           ":status,:islast,:authtype,:presence,:authsid,:ctime,:utime,:appid)");
        q.SetTable("tbl", "t_loglist").SetText("uid", info.uid).SetText("cid", info.cid);
        q.SetText("logname", info.logname).SetText("pwd", info.passwd).SetInt("status", info.status);
        q.SetInt("islast", 1).SetInt("authtype", info.authtype).SetInt("presence", info.presence);
        q.SetText("authsid", info.authsid).SetInt64("ctime", info.createtime);
        q.SetInt64("utime", info.updatetime).SetText("appid", info.appid);
        // If the insert is refused, the row is updated in place instead. That path leaves islast
        // and appid as they are, because UpdateLogin does not write them.
        if (h.ExecUpdate(q))
            return true;
        return UpdateLogin(db, info); // the lock is re-entrant
    });
}

// Changes the row whose uid, cid and logname all match and leaves its islast and appid alone.
bool kivodbsdk::UpdateLogin(IDbObj* db, const st_loginfo& info)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery q("update :tbl set passwd=:pwd, status=:status, authtype=:authtype, presence=:presence, "
                           "authsid=:authsid, createtime=:ctime, updatetime=:utime where uid=:uid and cid=:cid "
                           "and logname=:logname;");
        q.SetTable("tbl", "t_loglist").SetText("pwd", info.passwd).SetInt("status", info.status);
        q.SetInt("authtype", info.authtype).SetInt("presence", info.presence).SetText("authsid", info.authsid);
        q.SetInt64("ctime", info.createtime).SetInt64("utime", info.updatetime);
        q.SetText("uid", info.uid).SetText("cid", info.cid).SetText("logname", info.logname);
        return h.ExecUpdate(q);
    });
}

// The transaction belongs to the connection, so statements run on the same db object before Commit
// become part of it, whoever issues them. The list writers below issue their own Begin and Commit
// on that handle; keep them out of a bracket opened here. True says that the handle was reached,
// not how Begin went.
bool kivodbsdk::BeginTransaction(IDbObj* db)
{
    return WithDb(db, true, false, [](netkit::SqliteDb& h) {
        h.Begin();
        return true;
    });
}

bool kivodbsdk::Commit(IDbObj* db)
{
    return WithDb(db, true, false, [](netkit::SqliteDb& h) {
        h.Commit();
        return true;
    });
}

// Roster writes; the roster reads come with the roster queries.
namespace {

// One roster statement; with lock off the caller holds the object's lock.
bool RunRosterWrite(IDbObj* db, bool lock, const netkit::SqlQuery& query)
{
    // An empty statement is how a builder rejects a record or operation. It answers false here
    // without going to the database.
    return WithDb(db, lock, false, [&](netkit::SqliteDb& h) { return !query.Sql().empty() && h.ExecUpdate(query); });
}

// A whole list in one transaction under the lock; single results are not
// looked at (a rejected record leaves its row as it was).
template <class Record, class Build>
bool RunRosterList(IDbObj* db, const std::vector<Record>& records, RosterOp op, Build build)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // One transaction around the loop spares SQLite a separate commit per record: 500 users
        // cost one commit instead of 500. An empty list still opens and commits, and answers true.
        h.Begin();
        for (const Record& record : records) {
            netkit::SqlQuery query = build(record, op);
            if (!query.Sql().empty())
                h.ExecUpdate(query);
        }
        h.Commit();
        return true;
    });
}

} // namespace

bool kivodbsdk::WriteCustomer(IDbObj* db, const st_customer& record, RosterOp op, bool lock)
{
    return RunRosterWrite(db, lock, BuildCustomerSql(record, op));
}
bool kivodbsdk::WriteUser(IDbObj* db, const RosterUserRecord& record, RosterOp op, bool lock)
{
    return RunRosterWrite(db, lock, BuildUserSql(record, op));
}
bool kivodbsdk::WriteDept(IDbObj* db, const st_dept& record, RosterOp op, bool lock)
{
    return RunRosterWrite(db, lock, BuildDeptSql(record, op));
}
bool kivodbsdk::WriteDeptUsers(IDbObj* db, const std::vector<DeptUserRecord>& records, RosterOp op)
{
    return RunRosterList(db, records, op, BuildDeptUserSql);
}
bool kivodbsdk::WriteDeptUser(IDbObj* db, const DeptUserRecord& record, RosterOp op, bool lock)
{
    return RunRosterWrite(db, lock, BuildDeptUserSql(record, op));
}
bool kivodbsdk::WriteUsers(IDbObj* db, const std::vector<RosterUserRecord>& records, RosterOp op)
{
    return RunRosterList(db, records, op, BuildUserSql);
}
bool kivodbsdk::WriteDepts(IDbObj* db, const std::vector<st_dept>& records, RosterOp op)
{
    return RunRosterList(db, records, op, BuildDeptSql);
}
// The roster reads are in roster_queries.cpp.

// Messages and sessions: the message store's; paged queries come with the history queries.
bool kivodbsdk::MxAddMessage(IDbObj* db, st_chat_info& message, bool lock)
{
    // The DbMessage:: qualifier is essential in these forwarders: without it the call would
    // resolve to this class's own override and recurse without end.
    return DbMessage::MxAddMessage(db, message, lock);
}
bool kivodbsdk::MxUpdateMessage(IDbObj* db, const st_msg_update& update)
{
    return DbMessage::MxUpdateMessage(db, update);
}
bool kivodbsdk::MxAddSession(IDbObj* db, const st_session_info& session)
{
    return DbMessage::MxAddSession(db, session);
}
bool kivodbsdk::MxSetSessionUnread(IDbObj* db, const st_chat_peer& key, int32_t count)
{
    return DbMessage::MxSetSessionUnread(db, key, count);
}
st_session_info kivodbsdk::MxGetSession(IDbObj* db, const st_chat_peer& key)
{
    return DbMessage::MxGetSession(db, key);
}
bool kivodbsdk::MxDeleteSession(IDbObj* db, const st_chat_peer& key)
{
    return DbMessage::MxDeleteSession(db, key);
}
bool kivodbsdk::MxClearSessions(IDbObj* db)
{
    return DbMessage::MxClearSessions(db);
}
st_msg_query kivodbsdk::MxQueryMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& query)
{
    return DbMessage::MxQueryMessages(db, key, query);
}
st_chat_info kivodbsdk::MxGetMessage(IDbObj* db, int32_t type, const std::string& msgid)
{
    return DbMessage::MxGetMessage(db, type, msgid);
}
bool kivodbsdk::MxDeleteMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid)
{
    return DbMessage::MxDeleteMessage(db, key, msgid);
}
bool kivodbsdk::MxDeleteMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& filter)
{
    return DbMessage::MxDeleteMessages(db, key, filter);
}
SessionMap kivodbsdk::MxGetSessions(IDbObj* db)
{
    return DbMessage::MxGetSessions(db);
}

// The account is not used: both tables are emptied completely, for whatever database db stands
// for. The roster and user variants below work the same way.
bool kivodbsdk::ClearMsgData(IDbObj* db, const st_account&)
{
    return ClearTables(db, { "t_chat_message", "t_session_list" });
}

bool kivodbsdk::ClearRosterData(IDbObj* db, const st_account&)
{
    // key_value also appears in the user and global lists; the db passed in decides which
    // database's table is emptied.
    return ClearTables(db, { "key_value", "t_customer", "t_department", "t_user", "t_department_user" });
}

bool kivodbsdk::ClearUserData(IDbObj* db, const st_account&)
{
    return ClearTables(db, { "key_value" });
}

bool kivodbsdk::ClearGlobalData(IDbObj* db)
{
    return ClearTables(db, { "key_value", "t_loglist", "t_local_info", "t_addrs" });
}

// Removes one logname from the three global tables. Only logname is compared, so unlike
// DeleteLogin this also takes rows with another uid or cid. The single deletes do not affect the
// result.
bool kivodbsdk::DeleteAccountData(IDbObj* db, const st_account& account)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb&) {
        for (const char* t : { "t_loglist", "t_local_info", "t_addrs" })
            DeleteByColumn(db, t, "logname", account.logname);
        return true;
    });
}

// Reads the first column of the first row. A failed select and an empty result give 0, the same as
// a real 0, so use it where that makes no difference, such as for counts.
int64_t kivodbsdk::ExecScalar(IDbObj* db, const std::string& sql)
{
    return WithDb(db, true, int64_t { 0 }, [&](netkit::SqliteDb& h) {
        // Written as int64_t { 0 } because the return statements of a lambda must all deduce the
        // same type; a plain 0 would be an int.
        if (!h.ExecSelect(sql) || h.Length() == 0)
            return int64_t { 0 };
        return h.Row(0)->Int64Field(0);
    });
}

// With lock off, the change is applied directly and the caller must already hold the object's
// lock; otherwise WithDb takes it around the same call.
bool kivodbsdk::ExecTable(IDbObj* db, const RowChange& change, bool lock)
{
    if (!lock)
        return ApplyRowChange(db, change);
    return WithDb(db, true, false, [&](netkit::SqliteDb&) { return ApplyRowChange(db, change); });
}

// The text runs exactly as given, with nothing bound. Statements that carry values belong in the
// overload that takes a SqlQuery.
bool kivodbsdk::ExecSql(IDbObj* db, const std::string& sql)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) { return h.ExecUpdate(sql); });
}

int64_t kivodbsdk::ExecScalar(IDbObj* db, const netkit::SqlQuery& query)
{
    return WithDb(db, true, int64_t { 0 }, [&](netkit::SqliteDb& h) {
        if (!h.ExecSelect(query) || h.Length() == 0)
            return int64_t { 0 };
        return h.Row(0)->Int64Field(0);
    });
}

bool kivodbsdk::ExecSql(IDbObj* db, const netkit::SqlQuery& query)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) { return h.ExecUpdate(query); });
}

// The static is initialised once, even when several threads make the first call together. The
// store belongs to the process, so callers must not delete the pointer.
IDbSession* GetDbSession()
{
    static kivodbsdk* store = new kivodbsdk(); // lives until the process ends
    return store;
}

} // namespace KivoSdk
