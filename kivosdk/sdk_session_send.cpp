// Sending chat messages and keeping the session list of msg.db.

#include "kivosdk/sdk_session.h"

#include "kivo/chat_records.h"
#include "kivo/writer.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkglobal/message_body.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <mutex>

namespace KivoSdk {

namespace {

// A sent message is stored with this status and moves to 3 when OnSendReply sees the service's
// answer.
constexpr int32_t kStatusSending = 1;
constexpr int32_t kStatusDelivered = 3;
constexpr int32_t kSentByUser = 2;
constexpr int32_t kOfflineRequest = 1105;

// The type is part of the key, so a group and a person with the same id and cid keep separate
// sessions.
std::string KeyOf(const st_chat_peer& p) { return MakeRosterKey(p.id, p.cid, p.type); }

// Returns the first meeting part; further ones are ignored. The pointer belongs to the list and is
// valid only as long as the list is. The downcast rests on GetType alone.
const SubMsgVideoMeet* FindMeetPart(const SubMsgList& parts)
{
    for (const auto& part : parts)
        if (part->GetType() == NODE_VIDEO_MEET)
            return static_cast<const SubMsgVideoMeet*>(part.get());
    return nullptr;
}

} // namespace

st_chat_info CxSdkSession::GetMessageW(const SendSruct& message)
{
    st_chat_info record;
    record.id = message.peer_uid;
    record.cid = message.peer_cid;
    record.name = message.peer_name;
    // Any type but group becomes one-to-one, so a record built here always takes one of the two
    // sending branches of PrvSendMsgToServer.
    record.type = message.type == SESSION_GROUP ? SESSION_GROUP : SESSION_CHAT;
    st_loginfo login = m_root->GetLoginInfo();
    record.sender_id = login.uid;
    record.sender_cid = login.cid;
    record.msgid = message.id;
    record.parts = message.parts;
    record.msgtime = message.time;
    record.status = kStatusSending;
    record.direction = kSentByUser;
    return record;
}

// Fills everything but the participants, which the callers add because a single and a multiple
// send keep them differently. False means that the message has no meeting part and notice is
// unchanged.
bool CxSdkSession::FillMeetRecord(StMeetNotice& notice, const SubMsgList& parts, const std::string& id, int64_t time)
{
    const SubMsgVideoMeet* part = FindMeetPart(parts);
    if (!part)
        return false;
    st_loginfo login = m_root->GetLoginInfo();
    notice.from_uid = login.uid;
    notice.from_cid = login.cid;
    notice.title = part->title;
    notice.body = part->body;
    notice.msgid = id;
    notice.msgtime = time;
    notice.room_id = part->roomid;
    notice.msgstate = 1;
    notice.info.mttype = 1;
    notice.info.optype = 0;
    notice.info.mttime = part->start;
    notice.info.room_id = part->roomid;
    notice.info.room_pwd = part->password;
    notice.info.room_name = part->roomname;
    return true;
}

void CxSdkSession::RecordMeetForSend(const SendSruct& message)
{
    StMeetNotice notice;
    if (!FillMeetRecord(notice, message.parts, message.id, message.time))
        return;
    notice.participants.push_back({ message.peer_uid, message.peer_cid, message.peer_name });
    m_root->GetSdkMeet()->AddMeetNotice(notice);
}

void CxSdkSession::RecordMeetForMultiSend(const MultiSendSruct& message)
{
    StMeetNotice notice;
    if (!FillMeetRecord(notice, message.parts, message.id, message.time))
        return;
    for (const st_iteminfo& r : message.Recipients())
        notice.participants.push_back({ r.text1, r.text2, r.text3 });
    m_root->GetSdkMeet()->AddMeetNotice(notice);
}

// Stores the message and updates its session without sending anything or recording a meeting. The
// session is updated even if the store reports failure; only the store's result is returned.
bool CxSdkSession::SaveMessage(SendSruct& message)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(message.id))
        return false;
    st_chat_info record = GetMessageW(message);
    bool stored = GetDbSession()->MxAddMessage(m_root->GetSdkSqlite()->GetDb(DB_MSG), record, true);
    UpdateSesList(record, false);
    return stored;
}

bool CxSdkSession::SendMessage(SendSruct& message)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(message.id))
        return false;
    RecordMeetForSend(message);
    st_chat_info record = GetMessageW(message);
    // The row and the session entry must exist before the frame goes out: the reply is handled on
    // the reader's thread and looks both up by message id, so a quick answer could otherwise find
    // nothing to update. If sending then fails, the row stays with status 1.
    if (!GetDbSession()->MxAddMessage(m_root->GetSdkSqlite()->GetDb(DB_MSG), record, true))
        return false;
    UpdateSesList(record, false);
    return PrvSendMsgToServer(record);
}

bool CxSdkSession::PrvSendMsgToServer(const st_chat_info& record)
{
    bool up = false;
    {
        // The lock covers just the check and is released before WriteFrame takes it for the frame.
        // The channel may go away in between, so the result of the write still has to be tested.
        // The check serves to report a missing channel as 1001 instead of 2013.
        std::lock_guard write(m_writeLock);
        up = m_stream != nullptr;
    }
    if (!up) {
        m_root->GetSdkError()->SetError(ERR_STORE_CLOSED, {});
        NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::PrvSendMsgToServer", "WriteMsg object not be created!");
        return false;
    }
    // BuildMsgBody sets this, so the body must be built before the type is filled in. The
    // receiving side uses the same value to choose between JSON nodes and plain text.
    int32_t isJson = 0;
    // Parts go out without their local paths.
    std::string body = BuildMsgBody(record.parts, 0, isJson);
    bool ok = false;
    if (record.type == SESSION_CHAT) {
        kivo::client_message_t m;
        m.to = record.id;
        m.tocid = record.cid;
        m.type = static_cast<uint32_t>(isJson);
        m.body = body;
        ok = WriteFrame(ProtocolHolder(&m, record.msgid.c_str(), nullptr, {}), false);
        if (!ok)
            NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::PrvSendMsgToServer", "WriteMsg error=%d to=%s,tocid=%s,body=%s",
                ERR_CHANNEL_BROKE, m.to.c_str(), m.tocid.c_str(), body.c_str());
    } else if (record.type == SESSION_GROUP) {
        kivo::client_gpmessage_t m;
        m.gid = record.id;
        m.cid = record.cid;
        m.type = static_cast<uint32_t>(isJson);
        m.body = body;
        // A failed group frame also marks the channel broken; a failed one-to-one frame above only
        // reports the error.
        ok = WriteFrame(ProtocolHolder(&m, record.msgid.c_str(), nullptr, {}), true);
        if (!ok)
            NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::PrvSendMsgToServer", "WriteMsg error=%d gid=%s,cid=%s,body=%s",
                ERR_CHANNEL_BROKE, m.gid.c_str(), m.cid.c_str(), body.c_str());
    } else {
        return true;
    }
    if (!ok)
        m_root->GetSdkError()->SetError(ERR_CHANNEL_BROKE, {});
    return ok;
}

bool CxSdkSession::MultiSend(MultiSendSruct& message)
{
    if (!m_root->GetSdkGuid()->IsSdkGuid(message.id))
        return false;
    RecordMeetForMultiSend(message);
    SendSruct work;
    work.time = message.time;
    work.id = message.id;
    work.parts = message.parts;
    IDbObj* db = m_root->GetSdkSqlite()->GetDb(DB_MSG);
    if (!db)
        return false;
    // Held until the function returns, so it spans all the rows, the session updates and the
    // frame.
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return false;
    kivo::client_multi_message multi;
    for (const st_iteminfo& r : message.Recipients()) {
        // Only the peer changes from one recipient to the next. The id, time and parts are shared,
        // so all stored copies carry the same message id.
        work.peer_uid = r.text1, work.peer_cid = r.text2, work.peer_name = r.text3, work.type = r.type;
        st_chat_info record = GetMessageW(work);
        GetDbSession()->MxAddMessage(db, record, true);
        UpdateSesList(record, false);
        // The cid comes before the id here, the reverse of the order in the recipient record.
        multi.users.push_back({ record.cid, record.id, record.name });
    }
    int32_t isJson = 0;
    multi.body = BuildMsgBody(message.parts, 0, isJson);
    multi.type = static_cast<uint32_t>(isJson);
    // The rows stay written; a failed frame is reported, not hidden.
    if (!WriteFrame(ProtocolHolder(&multi, message.id.c_str(), nullptr, {}), false)) {
        m_root->GetSdkError()->SetError(ERR_CHANNEL_BROKE, {});
        NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::MultiSend", "MultiSend error!");
        return false;
    }
    return true;
}

// Only sends the request. The page arrives later as message 4201 and is stored by OnHistoryPage on
// the reader's thread.
bool CxSdkSession::RequestHistory(const kivo::request_history_up_t& request, const std::string& id)
{
    return WriteFrame(ProtocolHolder(&request, id.c_str(), nullptr, {}), false);
}

bool CxSdkSession::GetOfflineMessage()
{
    // Held for the whole write and not just the test, because the stream is deleted under this
    // lock and could otherwise vanish while the writer uses it.
    std::lock_guard write(m_writeLock);
    if (m_stream) {
        kivo::ws_writer writer(*m_stream);
        writer.send_message(kOfflineRequest);
    }
    return true;
}

bool CxSdkSession::OnSendReply(const kivo::message& reply)
{
    int32_t cmd = reply.get_cmd();
    if (cmd != 1102 && cmd != 1302)
        return true;
    MsgStatusRow row;
    // 1302 answers a group message and 1102 a one-to-one message; other commands have already
    // returned true without touching the store.
    row.type = cmd == 1302 ? SESSION_GROUP : SESSION_CHAT;
    row.msgid = reply.get_id();
    // A reply without a time leaves the message's own.
    row.msgtime = reply.get_ts() > 0 ? reply.get_ts() : 0;
    row.status = kStatusDelivered;
    GetDbSession()->MxUpdateMessage(m_root->GetSdkSqlite()->GetDb(DB_MSG), row);
    return SetSessionMsgStatus(row);
}

bool CxSdkSession::UpdateSesList(const st_chat_info& record, bool countUnread)
{
    const std::string key = KeyOf(record);
    std::string summary;
    // A received group message is prefixed with its sender: "hi" from Ann is shown as "Ann:hi".
    // One-to-one messages and the user's own get no prefix.
    if (record.type == SESSION_GROUP && record.direction == 1)
        summary = record.sender_name + ":";
    summary += JoinPartTexts(record.parts);
    st_session_info entry;
    {
        std::lock_guard lock(m_sessionListLock);
        auto it = m_sessionList.find(key);
        if (it == m_sessionList.end()) {
            st_session_info made;
            made.uid = record.id;
            made.cid = record.cid;
            made.type = record.type;
            it = m_sessionList.emplace(key, made).first;
        }
        st_session_info& e = it->second;
        // An empty name must not erase a known one, as a record may come without it. The fields
        // below are overwritten each time, so the session shows the message handled last.
        if (!record.name.empty())
            e.name = record.name;
        e.sestime = record.msgtime;
        e.last_chat = summary;
        e.msgid = record.msgid;
        e.msgstatus = record.status;
        if (countUnread && record.direction == 1)
            ++e.unreadnum;
        entry = e;
    }
    // The store takes its own lock; the cache's is not held across it.
    GetDbSession()->MxAddSession(m_root->GetSdkSqlite()->GetDb(DB_MSG), entry);
    return true;
}

bool CxSdkSession::SetSessionMsgStatus(const MsgStatusRow& row)
{
    st_session_info entry;
    {
        std::lock_guard lock(m_sessionListLock);
        auto it = m_sessionList.begin();
        // The map is keyed by peer, so the message id has to be searched for, and it matches only
        // while that message is the session's latest. If m1 and then m2 were sent to one peer, the
        // reply to m1 finds no session and nothing is written, which counts as success.
        while (it != m_sessionList.end() && it->second.msgid != row.msgid)
            ++it;
        if (it == m_sessionList.end())
            return true;
        it->second.msgstatus = row.status;
        if (row.msgtime != 0)
            it->second.sestime = row.msgtime;
        entry = it->second;
    }
    GetDbSession()->MxAddSession(m_root->GetSdkSqlite()->GetDb(DB_MSG), entry);
    return true;
}

bool CxSdkSession::LoadSessionList()
{
    SessionMap loaded = GetDbSession()->MxGetSessions(m_root->GetSdkSqlite()->GetDb(DB_MSG));
    std::lock_guard lock(m_sessionListLock);
    // Replaces the whole cache, so sessions that are not in the store disappear from it. The store
    // is read before the lock is taken, which keeps the two locks apart here too.
    m_sessionList = std::move(loaded);
    return true;
}

// Reads the store again on every call and returns a copy, which the caller can use without the
// lock.
SessionMap CxSdkSession::GetSessionList()
{
    LoadSessionList();
    std::lock_guard lock(m_sessionListLock);
    return m_sessionList;
}

st_session_info CxSdkSession::GetSessionItem(const st_chat_peer& item)
{
    LoadSessionList();
    std::lock_guard lock(m_sessionListLock);
    auto it = m_sessionList.find(KeyOf(item));
    // An unknown peer gives a default entry, not an error.
    return it == m_sessionList.end() ? st_session_info {} : it->second;
}

bool CxSdkSession::SetSessionUnread(const st_chat_peer& item, int32_t count)
{
    {
        std::lock_guard lock(m_sessionListLock);
        auto it = m_sessionList.find(KeyOf(item));
        if (it != m_sessionList.end() && it->second.unreadnum > 0)
            it->second.unreadnum = count;
    }
    // The store is updated even when the cache has no such session, and its result alone is
    // returned.
    return GetDbSession()->MxSetSessionUnread(m_root->GetSdkSqlite()->GetDb(DB_MSG), item, count);
}

} // namespace KivoSdk
