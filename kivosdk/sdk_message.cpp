/*
 * Reads and updates the stored messages of DB_MSG, choosing between the user and group tables by
 * the target's type. The operations that also tell the service change the local rows first and
 * then go through SendReport, whose result they return; a failed send does not undo the local
 * change. A history page is written in one transaction together with the update times of its
 * conversations, and SelectHistory reads rows back by time and status.
 */
#include "kivosdk/sdk_message.h"

#include "kivosdk/db/db_message.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/db/sub_stores.h"
#include "kivosdk/sdkglobal/message_body.h"
#include "kivosdk/sdkitem/rows.h"
#include "platform/netkit/log.h"
#include "platform/netkit/sql_query.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace KivoSdk {

namespace {

constexpr int32_t kTargetAll = 10;
// The SQL texts below spell the direction 1 and the statuses 3 and 4 out as literals, so these
// constants and those statements have to change together.
constexpr int32_t kReceived = 1;
constexpr int32_t kUnread = 3;
constexpr int32_t kRead = 4;
constexpr int32_t kRowInsertOrUpdate = 3;
constexpr int32_t kRowUpdate = 4;
// "No limit" of a history query: the largest unsigned 64-bit value over ten.
constexpr int64_t kNoTimeLimit = static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / 10);

// Any type other than SESSION_CHAT, not just SESSION_GROUP, gets the group table.
const char* HistoryTimeTable(int32_t type)
{
    return type == SESSION_CHAT ? "t_user_history_updatetime" : "t_group_history_updatetime";
}

} // namespace

// The result can be null, and SaveHistoryMsgs tests for that before it begins its transaction.
IDbObj* CxSdkMessage::Store()
{
    return m_root->GetSdkSqlite()->GetDb(DB_MSG);
}

bool CxSdkMessage::DeleteMsg(const st_iteminfo& item, const std::string& msgid)
{
    // The key is filled by position, so the order of the item's three texts and its type must
    // match the order of the fields in st_chat_peer.
    st_chat_peer key { item.text1, item.text2, item.text3, item.type };
    return GetDbSession()->GetDbMessage()->DelMessage(Store(), key, msgid);
}

// Marks messages as read up to and including the given time, with the target's type choosing the
// statement. True means that the type is supported, not that a row was changed.
bool CxSdkMessage::LocalSetMsgStatus(const StChatTarget& target, int64_t time)
{
    netkit::SqlQuery query;
    if (target.type == SESSION_CHAT) {
        // Only rows at status 3 move on, so a row that is already read or has some other status
        // keeps what it has.
        query.SetSql("update t_chat_message set status=:status where uid=:fid and cid=:fcid and status==3 and "
                     "msgtime<=:utime;");
        query.SetText("fid", target.id).SetText("fcid", target.cid);
    } else if (target.type == SESSION_GROUP) {
        query.SetSql("update t_group_message set status=:status where gid=:gid and gcid=:gcid and direction=1 and "
                     "status==3 and msgtime<=:utime;");
        query.SetText("gid", target.id).SetText("gcid", target.cid);
    } else if (target.type == kTargetAll) {
        // This filter is wider than the two above: it takes received rows of any status except 4,
        // where the single-conversation updates ask for exactly 3. The id and cid of the target
        // play no part.
        const char* each = "update %s set status=:status where direction=1 and status!=4 and msgtime<=:utime;";
        std::string text;
        for (const char* table : { "t_group_message", "t_chat_message" }) {
            netkit::SqlQuery one;
            one.Format(each, table);
            text += one.Sql();
        }
        query.SetSql(text);
    } else {
        NETKIT_LOG_INFO("KivoSdk::CxSdkMessage::LocalSetMsgStatus", "%s(%d), %s: we do not support this way to set status! type=%d!",
            __FILE__, __LINE__, "KivoSdk::CxSdkMessage::LocalSetMsgStatus", target.type);
        return false;
    }
    query.SetInt("status", kRead).SetInt64("utime", time);
    GetDbSession()->ExecScalar(Store(), query);
    return true;
}

// Finds the row by msgid alone: the target supplies nothing but its type, which selects the kind
// of record. Every type except SESSION_GROUP is handled as a one-to-one chat.
bool CxSdkMessage::LocalSetOneMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status)
{
    global::client_group_message group;
    global::client_user_message chat;
    // The group record derives from the user record, so this binds a reference to one of the two
    // objects without copying it, and ExecTable gets the address of the real object.
    global::client_user_message& row = target.type == SESSION_GROUP ? group : chat;
    row.set_msgid(msgid).set_status(status);
    GetDbSession()->ExecTable(Store(), RowChange { kRowUpdate, &row }, true);
    return true;
}

bool CxSdkMessage::LocalSetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids)
{
    // Each id is a separate update. An empty list changes nothing and still gives true.
    for (const std::string& id : msgids)
        LocalSetOneMsgStatus(target, id, kRead);
    return true;
}

bool CxSdkMessage::LocalSetMsgsStatus(const StChatTarget& target, const std::vector<std::string>& msgids, int32_t status)
{
    for (const std::string& id : msgids)
        LocalSetOneMsgStatus(target, id, status);
    return true;
}

// Completes a report that the caller has begun: the caller sets the status, time or message ids,
// and this adds the conversation and a fresh id. It writes into the caller's record, so a report
// belongs to one target.
bool CxSdkMessage::SendReport(kivo::message_status_t& report, const StChatTarget& target)
{
    // Any type except SESSION_GROUP is reported as "user".
    report.type = target.type == SESSION_GROUP ? "group" : "user";
    report.session = kivo::object { target.id, target.cid };
    const std::string id = m_root->GetSdkGuid()->NewGuid();
    return m_root->GetSdkSession()->SendMsgStatus(report, id);
}

bool CxSdkMessage::SetMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status)
{
    LocalSetOneMsgStatus(target, msgid, status);
    kivo::message_status_t report;
    report.status = status;
    report.msgids = std::vector<std::string> { msgid };
    return SendReport(report, target);
}

bool CxSdkMessage::SetMsgReadByTime(const StChatTarget& target, int64_t time)
{
    LocalSetMsgStatus(target, time);
    kivo::message_status_t report;
    // The messages are described by the time alone, and the id list stays empty. SetMsgsRead does
    // the reverse and names ids without a time.
    report.updatetime = time;
    return SendReport(report, target);
}

bool CxSdkMessage::SetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids)
{
    LocalSetMsgsRead(target, msgids);
    kivo::message_status_t report;
    // No status is set here, unlike in SetMsgStatus, so the record's default is what goes out.
    report.msgids = msgids;
    return SendReport(report, target);
}

int32_t CxSdkMessage::GetUnreadCount(const StChatTarget& target)
{
    netkit::SqlQuery query;
    // Both where clauses use the same parameter names although their columns differ, which lets
    // one chain of binds below serve either table.
    query.Format("SELECT count(1) from %s %s;", target.type == SESSION_CHAT ? "t_chat_message" : "t_group_message",
        target.type == SESSION_CHAT ? "where uid=:fid and cid=:fcid and direction=:direct and status=:status"
                                    : "where gid=:fid and gcid=:fcid and direction=:direct and status=:status");
    query.SetText("fid", target.id).SetText("fcid", target.cid).SetInt("direct", kReceived).SetInt("status", kUnread);
    return static_cast<int32_t>(GetDbSession()->ExecScalar(Store(), query));
}

int64_t CxSdkMessage::GetHistoryUpdateTime(const StChatTarget& target)
{
    netkit::SqlQuery query;
    query.Format("SELECT updatetime from %s %s;", HistoryTimeTable(target.type), "where id=:fid and cid=:fcid;");
    query.SetText("fid", target.id).SetText("fcid", target.cid);
    return GetDbSession()->ExecScalar(Store(), query);
}

void CxSdkMessage::SetHistoryUpdateTime(const StChatTarget& target, int64_t time)
{
    IDbObj* db = Store();
    if (target.type == kTargetAll) {
        for (const char* table : { "t_user_history_updatetime", "t_group_history_updatetime" }) {
            // SQLite cannot bind a table name as a parameter, so the name goes in through SetTable
            // while the time is bound as a value.
            netkit::SqlQuery all("update :tbl set updatetime=:uut;");
            all.SetTable("tbl", table).SetInt64("uut", time);
            GetDbSession()->ExecSql(db, all);
        }
    }
    // The new time replaces the stored one whatever that was, smaller or larger. A caller that
    // must not move the time back has to compare first.
    netkit::SqlQuery one("insert or replace into :tbl(id,cid,updatetime) values(:id,:cid,:uut);");
    one.SetTable("tbl", HistoryTimeTable(target.type))
        .SetText("id", target.id)
        .SetText("cid", target.cid)
        .SetInt64("uut", time);
    GetDbSession()->ExecSql(db, one);
}

// Stores a page that may cover several conversations. The count is the number of messages in the
// page, not of rows that were new: entries of 20 and 5 messages give 25 even if some were stored
// before. A missing or closed store gives 0 for both the result and the count.
int64_t CxSdkMessage::SaveHistoryMsgs(
    const kivo::request_history_down_t& page, const StChatTarget& target, int64_t& count)
{
    count = 0;
    int64_t newest = 0;
    IDbObj* db = Store();
    if (!db)
        return 0;
    // The guard is made before is_opened is asked and lives until the return, so it spans the
    // whole transaction.
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return 0;
    netkit::SqliteDb& handle = db->get_handle();
    // One transaction holds all rows and update times of the page, so they become visible together
    // at Commit and SQLite need not commit row by row.
    handle.Begin();
    const st_loginfo login = m_root->GetLoginInfo();
    for (const kivo::message_history_t& entry : page.history) {
        int64_t entryNewest = 0;
        count += static_cast<int64_t>(entry.messages.size());
        const bool oneToOne = entry.type == 0;
        for (const kivo::message_item_t& m : entry.messages) {
            // Taking the maximum makes the order within the page irrelevant: times 100, 300, 200
            // give 300.
            entryNewest = std::max(entryNewest, m.createtime);
            if (oneToOne) {
                st_chat_info record;
                record.id = entry.id, record.cid = entry.cid, record.name = entry.name;
                record.type = SESSION_CHAT;
                // A one-to-one message has two possible senders. A received one comes from the
                // peer that the entry names; otherwise the signed-in user sent it, and sender_name
                // stays unset.
                if (m.direct == kReceived) {
                    record.sender_id = entry.id, record.sender_cid = entry.cid, record.sender_name = entry.name;
                } else {
                    record.sender_id = login.uid, record.sender_cid = login.cid;
                }
                record.msgid = m.msgid;
                record.msgtime = m.createtime;
                record.status = m.status;
                record.msgtype = m.type;
                record.direction = m.direct;
                record.parts = ParseMsgBody(m.msgbody, m.type);
                DropLocalPaths(record.parts);
                GetDbSession()->MxAddMessage(db, record, false);
            } else {
                global::client_group_message row;
                row.set_gid(entry.id).set_gcid(entry.cid).set_ucid(m.fcid);
                row.set_uid(m.fid);
                // An empty name leaves the field unset instead of setting it to an empty text.
                if (!m.fname.empty())
                    row.set_uname(m.fname);
                row.set_direction(m.direct).set_msgid(m.msgid).set_msgtime(m.createtime).set_type(m.type);
                row.set_status(m.status);
                row.set_json_details(WithoutLocalPaths(m.msgbody));
                row.set_message(JoinPartTexts(ParseMsgBody(m.msgbody, m.type)));
                GetDbSession()->ExecTable(db, RowChange { kRowInsertOrUpdate, &row }, false);
            }
        }
        // The type follows the same test that chose the message table, so the time lands in the
        // matching history table.
        StChatTarget chat { entry.id, entry.cid, oneToOne ? SESSION_CHAT : SESSION_GROUP };
        m_root->GetSdkMessage()->SetHistoryUpdateTime(chat, entryNewest);
        newest = std::max(newest, entryNewest);
    }
    newest = std::max(newest, m_root->GetSdkMessage()->GetHistoryUpdateTime(target));
    m_root->GetSdkMessage()->SetHistoryUpdateTime(target, newest);
    handle.Commit();
    return newest;
}

// Returns at most query.max rows strictly before or strictly after query.time; a row at exactly
// that time is left out. An unsupported type gives an empty page.
st_msg_query CxSdkMessage::SelectHistory(const StChatTarget& target, StHistoryQuery& query)
{
    st_msg_query page;
    // A time of zero or less becomes 1844674407370955161, which still fits a signed 64-bit value,
    // so a search for older rows starts at the newest one. The caller's query is changed as well,
    // since it is passed by reference.
    if (query.time <= 0)
        query.time = kNoTimeLimit;
    if (target.type != SESSION_CHAT && target.type != SESSION_GROUP) {
        NETKIT_LOG_INFO("KivoSdk::CxSdkMessage::SelectHistory", "%s(%d), %s: sql is empty,not support!", __FILE__,
            __LINE__, "KivoSdk::CxSdkMessage::SelectHistory");
        return page;
    }
    // A negative status means no filter and leaves this text empty. Otherwise the longest result
    // is 11 characters plus 10 digits, which fits the buffer with its terminator.
    char status[32] = "";
    if (query.status >= 0)
        std::snprintf(status, sizeof status, "and status=%d", query.status);
    const bool older = query.older != 0;
    netkit::SqlQuery select;
    if (target.type == SESSION_CHAT) {
        // Comparison and sort order change together so that the limit keeps the rows nearest to
        // the given time. With rows at 10, 20, 30 and 40 and a maximum of 2, older than 40 gives
        // 30, 20 and newer than 10 gives 20, 30.
        select.Format("select * from %s h where h.uid=:id and h.cid=:cid %s and h.msgtime%s:ut order by h.msgtime %s "
                      "limit 0,:max;",
            "t_chat_message", status, older ? "<" : ">", older ? "desc" : "asc");
        select.SetText("id", target.id).SetText("cid", target.cid);
    } else {
        select.Format("select * from %s h where h.gid=:gid and h.gcid=:gcid %s and h.msgtime%s:ut order by h.msgtime "
                      "%s limit 0,:max;",
            "t_group_message", status, older ? "<" : ">", older ? "desc" : "asc");
        select.SetText("gid", target.id).SetText("gcid", target.cid);
    }
    select.SetInt("max", query.max).SetInt64("ut", query.time);
    // The page is filled through the captured reference and the result of the call is not passed
    // on, so an empty page can mean no match or a failed select.
    WithDb(Store(), true, false, [&](netkit::SqliteDb& h) {
        if (!h.ExecSelect(select))
            return false;
        for (size_t i = 0; i < h.Length(); ++i) {
            // The record is appended first and filled in place, which saves a copy. The reference
            // must not be kept past this pass, because the next append may move the records.
            st_chat_info& record = page.result.emplace_back();
            if (target.type == SESSION_GROUP)
                ReadGroupMessageRow(*h.Row(i), record);
            else
                ReadChatMessageRow(*h.Row(i), record);
        }
        return true;
    });
    return page;
}

} // namespace KivoSdk
