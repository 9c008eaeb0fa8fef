#pragma once
// The message store of msg.db: the sessions list (t_session_list) and single
// chat and group messages (t_chat_message, t_group_message). A base of the
// store object; no state. Every operation takes the database object first and
// holds its lock for its whole run (MxAddMessage only when asked: a caller
// that saves a page inside its own bracket holds the lock already).

#include "kivosdk/db/db_obj.h"
#include "kivosdk/sdkdefine/message_records.h"

#include <string>

namespace KivoSdk {

// The table of a session type: 2 group messages, 9 group actions, 3 none (every
// statement on it fails), any other the chat messages.
const char* MessageTableOf(int32_t type);

// A "select *" row of each message table into a record; the body parts are
// decoded from json_details with the row's type.
void ReadChatMessageRow(const netkit::SqlRow& row, st_chat_info& message);
void ReadGroupMessageRow(const netkit::SqlRow& row, st_chat_info& message);
// A t_group_action row as a message: one group-action part, nothing else set.
void ReadGroupActionMessageRow(const netkit::SqlRow& row, st_chat_info& message);

// The parts of a history query's statements. Each binds its values into
// values (never into the text) and gives its text: the condition "where a and
// b" or empty, the order, the page " limit :skip,:count " or empty. Passing
// the condition's text to a SqlQuery with these values, ToString shows it with
// the values in place.
std::string BuildMessageCondition(const st_chat_peer& key, const st_msg_query& query, netkit::SqlQuery& values);
std::string BuildMessageOrder();
std::string BuildMessagePage(const st_msg_query& query, netkit::SqlQuery& values);
// 0 when perPage is 0.
int32_t PageCount(int32_t rows, int32_t perPage);

class DbMessage {
public:
    virtual ~DbMessage() = default;

    // Creates the tables of msg.db that are missing; false when not open.
    bool InitMsgTbl(IDbObj* db);

    // Replaces the row of (uid, cid, type).
    bool MxAddSession(IDbObj* db, const st_session_info& session);
    // Creates no row for a conversation without one.
    bool MxSetSessionUnread(IDbObj* db, const st_chat_peer& key, int32_t count);
    // A fresh record (type 1, empty uid) when there is no row.
    st_session_info MxGetSession(IDbObj* db, const st_chat_peer& key);
    bool MxDeleteSession(IDbObj* db, const st_chat_peer& key);
    bool MxClearSessions(IDbObj* db);
    SessionMap MxGetSessions(IDbObj* db);

    // Sets the record's message type to the stored form (0 one text part, 1 JSON).
    bool MxAddMessage(IDbObj* db, st_chat_info& message, bool lock);
    // False when nothing is to be set or the type has no table.
    bool MxUpdateMessage(IDbObj* db, const st_msg_update& update);
    st_chat_info MxGetMessage(IDbObj* db, int32_t type, const std::string& msgid);
    bool MxDeleteMessage(IDbObj* db, const st_chat_peer& key, const std::string& msgid);

    // One page of a conversation, newest first, with the caller's filter and
    // paging fields; pages is counted when the caller passes less than 1. Type 9
    // pages the group actions of every group. Page and count under one lock.
    st_msg_query MxQueryMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& query);
    // Deletes what the filter matches; without any filter part (an empty key
    // id, no time, status or text) that is the whole table.
    bool MxDeleteMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& filter);
};

} // namespace KivoSdk
