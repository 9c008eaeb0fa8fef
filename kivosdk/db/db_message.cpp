/*
 * Keeps the sessions list and the single messages of msg.db. Each operation runs as a body inside
 * WithDb, which takes the lock, hands over the open handle, and gives the fail value when the
 * object is missing or closed. The body builds a SqlQuery whose values are bound by name, runs it,
 * and copies the rows out before the lock is released. A session is found by id, cid and type
 * together, a message by its msgid within the table its type selects. Session rows are read by
 * column position and message rows by column name, so a changed select list matters only to the
 * former.
 */
#include "kivosdk/db/db_message.h"

#include "kivosdk/db/table_init.h"
#include "kivosdk/sdkglobal/message_body.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <cstdio>

namespace KivoSdk {

namespace {

// The handle accepts only registered table names, so a table added here must also stand in one of
// the lists that the database object registers, such as MsgTables.
constexpr const char* kSessions = "t_session_list";
constexpr const char* kChatMessages = "t_chat_message";
constexpr const char* kGroupMessages = "t_group_message";
constexpr const char* kGroupActions = "t_group_action";

// The statement must use the placeholders :uid, :cid and :tp. All three are needed, because the
// same id may occur under another cid or another type.
void BindKey(netkit::SqlQuery& query, const st_chat_peer& key)
{
    query.SetText("uid", key.id).SetText("cid", key.cid).SetInt("tp", key.type);
}

// The statement as the log shows it: each text value by its length only, so
// no chat text reaches a log file that is uploaded for support.
std::string LoggedStatement(const char* sql, const st_session_info& s)
{
    // A text of 5 bytes, such as "hello", is shown as <5 bytes>, and an empty one as <0 bytes>.
    auto length = [](const std::string& text) { return "<" + std::to_string(text.size()) + " bytes>"; };
    // This query is built only to be printed and is not executed. Its placeholders must match
    // those of the statement passed in, so a column added to MxAddSession needs a line here as
    // well, with a length if it is text.
    netkit::SqlQuery shown(sql);
    shown.SetTable("tbl", kSessions)
        .SetText("uid", length(s.uid))
        .SetText("cid", length(s.cid))
        .SetText("name", length(s.name))
        .SetInt("type", s.type)
        .SetInt("urn", s.unreadnum)
        .SetInt64("st", s.sestime)
        .SetText("mi", length(s.msgid))
        .SetText("lc", length(s.last_chat))
        .SetInt("ms", s.msgstatus);
    return shown.ToString();
}

} // namespace

// Gives an empty string, not null, for a type without a table, so callers test the first character
// before they build a statement.
const char* MessageTableOf(int32_t type)
{
    switch (type) {
    case SESSION_GROUP:
        return kGroupMessages;
    case SESSION_GROUP_ACTION:
        return kGroupActions;
    case SESSION_NONE:
        return "";
    // Types not listed above land here too, not only SESSION_CHAT.
    default:
        return kChatMessages;
    }
}

bool DbMessage::InitMsgTbl(IDbObj* db)
{
    // The body ignores the handle because CreateOrUpgradeTables takes the object itself. True
    // means that the step was run on an open file.
    return WithDb(db, true, false, [&](netkit::SqliteDb&) {
        CreateOrUpgradeTables(db, MsgTables());
        return true;
    });
}

bool DbMessage::MxAddSession(IDbObj* db, const st_session_info& s)
{
    // SQLite carries out a replace as a delete and a new insert, so a column left out of this list
    // would fall back to its default instead of keeping its old value. A new column of the table
    // therefore belongs here too.
    static const char* const kSql = "insert or replace into :tbl(uid,cid,name,type,unreadnum,sestime,msgid,last_chat,msgstatus) "
                                    "values(:uid,:cid,:name,:type,:urn,:st,:mi,:lc,:ms)";
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query(kSql);
        query.SetTable("tbl", kSessions)
            .SetText("uid", s.uid)
            .SetText("cid", s.cid)
            .SetText("name", s.name)
            .SetInt("type", s.type)
            .SetInt("urn", s.unreadnum)
            .SetInt64("st", s.sestime)
            .SetText("mi", s.msgid)
            .SetText("lc", s.last_chat)
            .SetInt("ms", s.msgstatus);
        // The result is kept before logging, so the statement is logged whether it worked or not.
        bool ok = h.ExecUpdate(query);
        NETKIT_LOG_INFO("KivoSdk::DbMessage::MxAddSession", "DbMessage::MxAddSession---------sql::%s->",
            LoggedStatement(kSql, s).c_str());
        return ok;
    });
}

bool DbMessage::MxSetSessionUnread(IDbObj* db, const st_chat_peer& key, int32_t count)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // Stores the count as given and does not add to the old one; a caller that wants one more
        // must pass the sum.
        netkit::SqlQuery query("update :tbl set unreadnum=:urn where uid=:uid and cid=:cid and type=:tp;");
        query.SetTable("tbl", kSessions).SetInt("urn", count);
        BindKey(query, key);
        return h.ExecUpdate(query);
    });
}

st_session_info DbMessage::MxGetSession(IDbObj* db, const st_chat_peer& key)
{
    return WithDb(db, true, st_session_info {}, [&](netkit::SqliteDb& h) {
        st_session_info s;
        // The key columns are not selected, since the caller has them already. Field 0 is
        // therefore name, one of the places where the numbering differs from MxGetSessions.
        netkit::SqlQuery query("select name,type,unreadnum,sestime,msgid,last_chat,msgstatus from :tbl "
                               "where uid=:uid and cid=:cid and type=:tp;");
        query.SetTable("tbl", kSessions);
        BindKey(query, key);
        if (!h.ExecSelect(query))
            return s;
        // The uid and cid are filled only inside the loop, so an empty uid in the result tells the
        // caller that no row was found, provided the key's own id was not empty.
        for (const netkit::SqlRow& row : h.Rows()) {
            s.uid = key.id;
            s.cid = key.cid;
            s.name = row.FieldOrEmpty(0);
            s.type = row.IntField(1);
            s.unreadnum = row.IntField(2);
            s.sestime = row.Int64Field(3);
            s.msgid = row.FieldOrEmpty(4);
            s.last_chat = row.FieldOrEmpty(5);
            s.msgstatus = row.IntField(6);
        }
        return s;
    });
}

bool DbMessage::MxDeleteSession(IDbObj* db, const st_chat_peer& key)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("delete from :tbl where uid=:uid and cid=:cid and type=:tp;");
        query.SetTable("tbl", kSessions);
        BindKey(query, key);
        return h.ExecUpdate(query);
    });
}

// Has no condition, so it empties the sessions list for every type at once; the message tables are
// not touched.
bool DbMessage::MxClearSessions(IDbObj* db)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery query("delete from :tbl");
        query.SetTable("tbl", kSessions);
        return h.ExecUpdate(query);
    });
}

SessionMap DbMessage::MxGetSessions(IDbObj* db)
{
    return WithDb(db, true, SessionMap {}, [&](netkit::SqliteDb& h) {
        SessionMap sessions;
        // The field numbers 0 to 8 below follow this column order, so a column inserted in the
        // middle shifts all the reads after it.
        netkit::SqlQuery query("select uid,cid,name,type,unreadnum,sestime,msgid,last_chat,msgstatus from :tbl;");
        query.SetTable("tbl", kSessions);
        if (!h.ExecSelect(query))
            return sessions;
        for (const netkit::SqlRow& row : h.Rows()) {
            st_session_info s;
            s.uid = row.FieldOrEmpty(0);
            s.cid = row.FieldOrEmpty(1);
            s.name = row.FieldOrEmpty(2);
            s.type = row.IntField(3);
            s.unreadnum = row.IntField(4);
            s.sestime = row.Int64Field(5);
            s.msgid = row.FieldOrEmpty(6);
            s.last_chat = row.FieldOrEmpty(7);
            s.msgstatus = row.IntField(8);
            // The key is built from s while the arguments are evaluated, and std::move is only a
            // cast, so the strings are still there; s is emptied afterwards, when emplace builds
            // the element.
            sessions.emplace(MakeRosterKey(s.uid, s.cid, s.type), std::move(s)); // the first row of a key stays
        }
        return sessions;
    });
}

// With lock false the caller must already hold the object's lock, as nothing here takes it. An
// existing row with the same msgid is replaced if the table keeps msgid unique.
bool DbMessage::MxAddMessage(IDbObj* db, st_chat_info& m, bool lock)
{
    return WithDb(db, lock, false, [&](netkit::SqliteDb& h) {
        // Must run before the type is bound below, because this call puts the stored form into
        // m.msgtype. The body is saved twice: as details for decoding and as plain text in the
        // message column.
        std::string details = BuildMsgBody(m.parts, 1, m.msgtype);
        std::string text = JoinPartTexts(m.parts);
        netkit::SqlQuery query;
        // A group row has two identities: the group in gid and gcid, the sender in uid and ucid.
        // In a chat row uid and cid are the conversation's own id, and any type other than
        // SESSION_GROUP is written that way.
        if (m.type == SESSION_GROUP) {
            query.SetSql("insert or replace into :tbl(msgid,msgtime,status,gid,gcid,uid,ucid,uname,direction,message,type,"
                         "json_details,resource) values(:mid,:mtime,:stt,:gid,:gcid,:uid,:ucid,:uname,:direction,:msg,"
                         ":type,:jd,:res)");
            query.SetTable("tbl", kGroupMessages)
                .SetText("gid", m.id)
                .SetText("gcid", m.cid)
                .SetText("uid", m.sender_id)
                .SetText("ucid", m.sender_cid)
                .SetText("uname", m.sender_name);
        } else {
            query.SetSql("insert or replace into :tbl(msgid,msgtime,status,uid,cid,uname,direction,message,type,"
                         "json_details,resource) values(:mid,:mtime,:stt,:uid,:cid,:uname,:direction,:msg,:type,:jd,:res)");
            query.SetTable("tbl", kChatMessages).SetText("uid", m.id).SetText("cid", m.cid).SetText("uname", m.name);
        }
        // Both statements use the same placeholder names for these values, so one chain serves
        // either table.
        query.SetText("mid", m.msgid)
            .SetInt64("mtime", m.msgtime)
            .SetInt("stt", m.status)
            .SetInt("direction", m.direction)
            .SetText("msg", text)
            .SetInt("type", m.msgtype)
            .SetText("jd", details)
            .SetText("res", m.resource);
        return h.ExecUpdate(query);
    });
}

bool DbMessage::MxUpdateMessage(IDbObj* db, const st_msg_update& u)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // Narrower than MessageTableOf: only chat and group messages can be updated, and any other
        // type is refused instead of falling back to the chat table.
        const char* table = u.type == SESSION_CHAT ? kChatMessages : u.type == SESSION_GROUP ? kGroupMessages : nullptr;
        if (!table)
            return false;
        netkit::SqlQuery query;
        std::string assignments;
        // Uses the column name as placeholder name too. With a time and a status set, the text
        // becomes msgtime=:msgtime,status=:status; the comma is added only from the second entry
        // on.
        auto assign = [&](const char* column) {
            if (!assignments.empty())
                assignments += ',';
            assignments += std::string(column) + "=:" + column;
        };
        // Zero here, -1 for the status and an empty json_details each mean "leave as it is", so
        // none of these values can be written through this method.
        if (u.msgtime != 0) {
            assign("msgtime");
            query.SetInt64("msgtime", u.msgtime);
        }
        if (u.status != -1) {
            assign("status");
            query.SetInt("status", u.status);
        }
        if (!u.json_details.empty()) {
            assign("json_details");
            query.SetText("json_details", u.json_details);
        }
        // Without this test the statement would have nothing between set and where, which is not
        // valid SQL.
        if (assignments.empty())
            return false;
        // Only the column names written above enter the text; the values stay bound.
        query.SetSql("update :tbl set " + assignments + " where msgid=:mid;");
        query.SetTable("tbl", table).SetText("mid", u.msgid);
        return h.ExecUpdate(query);
    });
}

st_chat_info DbMessage::MxGetMessage(IDbObj* db, int32_t type, const std::string& msgid)
{
    return WithDb(db, true, st_chat_info {}, [&](netkit::SqliteDb& h) {
        st_chat_info m;
        const char* table = MessageTableOf(type);
        // An unknown id, a failed select and a type without a table all give the same fresh
        // record, so the caller has to look at its msgid.
        if (!*table)
            return m;
        netkit::SqlQuery query("select * from :tbl where msgid=:mid;");
        query.SetTable("tbl", table).SetText("mid", msgid);
        if (!h.ExecSelect(query))
            return m;
        for (const netkit::SqlRow& row : h.Rows()) {
            if (type == SESSION_GROUP)
                ReadGroupMessageRow(row, m);
            else
                ReadChatMessageRow(row, m);
        }
        return m;
    });
}

// Only the type of the key is used, to choose the table; the id and cid play no part, since msgid
// alone selects the row.
bool DbMessage::MxDeleteMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        const char* table = MessageTableOf(key.type);
        if (!*table)
            return false;
        netkit::SqlQuery query("delete from :tbl where msgid=:mid;");
        query.SetTable("tbl", table).SetText("mid", msgid);
        return h.ExecUpdate(query);
    });
}

namespace {

// The columns both message tables share; false for any other.
bool ReadSharedColumn(const netkit::SqlRow& row, size_t i, const std::string& n, st_chat_info& m)
{
    // True tells the caller that the column is done with. The columns uid and uname are left out
    // on purpose: they describe the conversation in a chat row but the sender in a group row.
    if (n == "msgid") m.msgid = row.FieldOrEmpty(i);
    else if (n == "msgtime") m.msgtime = row.Int64Field(i);
    else if (n == "status") m.status = row.IntField(i);
    else if (n == "direction") m.direction = row.IntField(i);
    else if (n == "resource") m.resource = row.FieldOrEmpty(i);
    else if (n == "type") m.msgtype = row.IntField(i);
    else return false;
    return true;
}

} // namespace

// The parts are appended to those already in m, so the record should come in without any.
void ReadChatMessageRow(const netkit::SqlRow& row, st_chat_info& m)
{
    m.type = SESSION_CHAT;
    std::string details;
    const std::vector<std::string>& names = row.Names();
    // Stops at the shorter of the two lists, so a row with fewer fields than names is not read
    // past its end.
    for (size_t i = 0; i < names.size() && i < row.Size(); ++i) {
        const std::string& n = names[i];
        if (ReadSharedColumn(row, i, n, m))
            continue;
        if (n == "uid") m.id = row.FieldOrEmpty(i);
        else if (n == "cid") m.cid = row.FieldOrEmpty(i);
        else if (n == "uname") m.name = row.FieldOrEmpty(i);
        else if (n == "json_details") details = row.FieldOrEmpty(i);
    }
    // Decoded after the loop, when m.msgtype is known wherever the type column stands in the
    // table.
    m.parts.Append(ParseMsgBody(details, m.msgtype));
}

void ReadGroupMessageRow(const netkit::SqlRow& row, st_chat_info& m)
{
    // Set from the table being read, because the type column holds the form of the body and not
    // the kind of conversation.
    m.type = SESSION_GROUP;
    const std::vector<std::string>& names = row.Names();
    for (size_t i = 0; i < names.size() && i < row.Size(); ++i) {
        const std::string& n = names[i];
        if (ReadSharedColumn(row, i, n, m))
            continue;
        if (n == "gid") m.id = row.FieldOrEmpty(i);
        else if (n == "gcid") m.cid = row.FieldOrEmpty(i);
        else if (n == "uid") m.sender_id = row.FieldOrEmpty(i);
        else if (n == "ucid") m.sender_cid = row.FieldOrEmpty(i);
        else if (n == "uname") m.sender_name = row.FieldOrEmpty(i);
        else if (n == "json_details") {
            // Decoded with the type read so far: in the table, type comes first.
            m.parts.Append(ParseMsgBody(row.FieldOrEmpty(i), m.msgtype));
        }
    }
}

} // namespace KivoSdk
