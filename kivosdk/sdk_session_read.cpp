// Reading the channel: one pushed message per call, stored and answered as it
// asks, with at most one notification handed up in the read result.

#include "kivosdk/sdk_session.h"

#include "kivo/chat_records.h"
#include "kivo/chat_room_records.h"
#include "kivo/identity_records.h"
#include "kivo/reader.h"
#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkdefine/logger.h"
#include "kivosdk/sdkglobal/message_body.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

#include <algorithm>
#include <cstdlib>

namespace KivoSdk {

namespace {

constexpr const char* kLogTag = "[KIVOSDK]";
// The value MsgDirection returns for a message from someone else; its other value, 2, marks one
// the signed-in user sent.
constexpr int32_t kReceived = 1;
constexpr int32_t kStatusDelivered = 3;
constexpr int32_t kBodyJson = 1;
constexpr int32_t kTargetAll = 10;
// The message types the reader gives ping and pong frames.
constexpr int32_t kPingType = -2;
constexpr int32_t kPongType = -1;

// Integer division groups commands by their hundreds: 1612 / 100 is 16 and matches, while 9004 /
// 100 is 90 and does not.
bool IsChatRoomCmd(int32_t cmd)
{
    int32_t hundreds = cmd / 100;
    return hundreds == 16 || hundreds == 17 || hundreds == 61 || hundreds == 71;
}

bool IsFixedGroupCmd(int32_t cmd) { return cmd == 3107 || cmd == 3125 || cmd == 3127; }

bool IsReplyCmd(int32_t cmd)
{
    for (int32_t c : kivo::send_message_reply::kReceivedCmds)
        if (c == cmd)
            return true;
    return false;
}

// The text a body keeps: after the header's empty line for an unknown command
// (its record holds the whole message), the raw JSON of the raw records.
std::string BodyText(const kivo::IInterface* body)
{
    if (!body)
        return {};
    if (auto* unknown = dynamic_cast<const kivo::server_unknow_cmd*>(body)) {
        // The header ends at the first empty line, so the search result plus the length of the
        // separator is where the body starts. In "cmd:16\r\n\r\n{}" the separator is found at 6
        // and the text from 10 on, "{}", is kept. Bare line feeds are tried only when no CRLF pair
        // is found, and a record with neither kind of empty line gives an empty text.
        size_t end = unknown->sJson.find("\r\n\r\n");
        if (end != std::string::npos)
            return unknown->sJson.substr(end + 4);
        end = unknown->sJson.find("\n\n");
        return end == std::string::npos ? std::string() : unknown->sJson.substr(end + 2);
    }
    if (auto* room = dynamic_cast<const kivo::cr_chat_room_msg_notify_t*>(body))
        return room->json_body;
    if (auto* fixed = dynamic_cast<const kivo::fixed_group_all_message_notify_t*>(body))
        return fixed->json_body;
    return {};
}

std::string HeaderText(const kivo::message_header& header, const char* name)
{
    const std::string* value = header.get(name);
    return value ? *value : std::string();
}

// A negative time is raised to 0, so the notices filled from here never carry a time below zero.
int64_t HeaderTs(const kivo::message_header& header) { return std::max<int64_t>(header.get_ts(), 0); }

// AsBody is asked for the record kind of Body before the downcast, which is itself unchecked.
// Callers must test the result for null before they use it.
template <class Body>
Body* Cast(kivo::message& msg)
{
    return static_cast<Body*>(AsBody(msg.get_body(), Body::kCmd));
}

// The chat record's parts from a received body: JSON nodes for a JSON body
// that parses, else one text part; never a local path.
SubMsgList ReceivedParts(const std::string& body, int32_t bodyType)
{
    SubMsgList parts;
    netkit::JsonDocument doc;
    // Both conditions are needed: a body marked as JSON that does not parse, such as a plain
    // "hello" sent with type 1, is still kept as one text part instead of being lost. Paths are
    // dropped after either branch.
    if (bodyType == kBodyJson && doc.Parse(body))
        parts = ReadMsgBodyNodes(*doc.Root());
    else
        parts.AddText(body);
    DropLocalPaths(parts);
    return parts;
}

} // namespace

st_msg_base CxSdkSession::ReadMsgFromServer(int32_t, bool* read)
{
    st_msg_base result;
    if (read)
        *read = false;
    // Only this thread frees the stream, so it stays while the read runs.
    netkit::SocketStream* stream = m_stream.get();
    if (!stream)
        return result;
    kivo::ws_reader reader(*stream);
    kivo::message msg;
    if (reader.read_message(msg)) {
        if (read)
            *read = true;
        SaveMsgToLocal(msg, result);
    } else {
        m_root->GetSdkError()->SetError(ERR_CHANNEL_BROKE, "read_message error!!");
        // Only the flag changes here. The stream stays allocated, since the log line below still
        // asks it for its address; freeing it is left to CloseStream.
        m_connected = false;
        NETKIT_LOG_ERROR("KivoSdk::CxSdkSession::ReadMsgFromServer", "[KivoSdk] ReadMsgFromServer error peer=%s",
            stream->PeerAddr().c_str());
    }
    return result;
}

// Dispatches on the message type. Handlers put their record into result, and RaiseChatMessage then
// runs for every type that leaves the switch by break. The return value is true on all paths, so
// it does not tell whether anything was stored or recognised.
bool CxSdkSession::SaveMsgToLocal(kivo::message& msg, st_msg_base& result)
{
    const int32_t type = msg.get_type();
    NETKIT_LOG_INFO("KivoSdk::CxSdkSession::SaveMsgToLocal", "pvt_save_msg_to_local--mtype_server_message--%d--->", type);
    // Filled before the switch because some handlers rely on it: OnPushResult copies cmd and id
    // out of result, and the handlers of 1103 and 1303 never fill the header themselves.
    FillResultHeader(msg, result);
    switch (type) {
    case 0:
        // 1106 has no record of its own and nothing to hand up.
        if (msg.get_cmd() != 1106)
            NormalProcessMessage(msg, result);
        break;
    case kPingType:
    case kPongType:
        OnReply(msg, result);
        break;
    case 100:
        OnDevNotify(msg, result);
        break;
    case 103:
        OnAppIdNotice<CxBindAppIdNotify, kivo::cr_bind_app_id_notify_t, kivo::cr_bind_app_id_notify_reply_t>(msg, result);
        break;
    case 105:
        OnAppIdNotice<CxUnBindAppIdNotify, kivo::cr_unbind_app_id_notify_t, kivo::cr_unbind_app_id_notify_reply_t>(
            msg, result);
        break;
    case 1000:
        OnLogoutResult(msg, result);
        break;
    case 1100:
        break;
    case 1103:
        DealServerMessage(msg, result);
        break;
    case 1108:
    case 1110:
        OnPushResult(msg, result);
        break;
    case 1303:
        DealServerGpMessage(msg, result);
        break;
    case 3107:
    case 3125:
    case 3127:
        // The early return skips RaiseChatMessage, but the StNormalMessage that
        // NormalProcessMessage put into result stays there and is handed up.
        if (!OnFixedGroupMessage(msg, result))
            return true; // a meeting's discussion group: nothing more
        break;
    case 4133:
        OnPowerApply(msg, result);
        break;
    case 4201:
        OnHistoryPage(msg, result);
        break;
    case 5101:
        OnStatusNotice(msg, result);
        break;
    case 9004:
        OnKicked(msg, result);
        break;
    default:
        // Replies are tested before group notices, so a type found in both sets would be treated
        // as a reply. A type in neither leaves result without a record, unless its command belongs
        // to a chat room and RaiseChatMessage adds one.
        if (IsReplyCmd(type))
            OnReply(msg, result);
        else if (CxGroupEventSaver::IsGroupNotice(type))
            m_groupNotices.SaveGroupNotice(msg, result);
        break;
    }
    RaiseChatMessage(msg, result);
    return true;
}

void CxSdkSession::OnReply(kivo::message& msg, st_msg_base& result)
{
    FillResultHeader(msg, result);
    if (auto* body = Cast<kivo::send_message_reply>(msg)) {
        auto reply = std::make_unique<ReMsgReply>();
        reply->cmd = msg.get_cmd();
        reply->status = body->status;
        reply->id = msg.get_id();
        reply->info = body->info;
        result.SetResult(std::move(reply));
    }
    // Runs even when the body is not a reply record, because it works from the header alone: the
    // command, the id and the time.
    OnSendReply(msg);
}

// Both the uid and the cid must equal those of the log-in. The same uid under another cid is a
// different person and gives 1.
int32_t CxSdkSession::MsgDirection(const std::string& uid, const std::string& cid)
{
    st_loginfo login = m_root->GetLoginInfo();
    return uid == login.uid && cid == login.cid ? 2 : 1;
}

// The peer fields name the other side of the chat whichever way the message went, while the sender
// fields hold the real sender. If u1 is signed in and writes to u2 from another device, the record
// gets id u2 and direction 2; the answer from u2 gets id u2 and direction 1. Both therefore fall
// under the same session key.
bool CxSdkSession::GetPersonMessage(
    const kivo::server_message_t* body, const kivo::message_header& header, st_chat_info& out)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkSession::GetPersonMessage");
    if (!body)
        return false;
    const int32_t direction = MsgDirection(body->from.uid, body->from.cid);
    out.cmd = header.get_cmd();
    if (direction == kReceived) {
        out.id = body->from.uid, out.cid = body->from.cid, out.name = body->from.name;
        // A peer without a cid is taken to belong to the signed-in user's own cid, so the session
        // key is never built from an empty one while the log-in has a cid.
        if (body->from.cid.empty())
            out.cid = m_root->GetLoginInfo().cid;
    } else {
        out.id = body->to.uid, out.cid = body->to.cid, out.name = body->to.name;
        if (body->to.cid.empty())
            out.cid = m_root->GetLoginInfo().cid;
    }
    out.type = SESSION_CHAT;
    out.sender_id = body->from.uid, out.sender_cid = body->from.cid, out.sender_name = body->from.name;
    out.status = kStatusDelivered;
    out.resource = body->from.dev;
    out.msgid = header.get_id();
    // The time is the one in the body's sender record, not the header's.
    out.msgtime = body->from.ts;
    out.direction = direction;
    out.msgtype = static_cast<int32_t>(body->type);
    out.parts = ReceivedParts(body->body, out.msgtype);
    return true;
}

// Unlike in a one-to-one chat, the peer is the group in both directions, so all members' messages
// share one session; who wrote is kept in the sender fields only.
bool CxSdkSession::GetGpMessage(const kivo::group_recv_msg_t* body, const kivo::message_header& header, st_chat_info& out)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkSession::GetGpMessage");
    if (!body)
        return false;
    const int32_t direction = MsgDirection(body->from.uid, body->from.cid);
    out.cmd = header.get_cmd();
    out.id = body->sess.gid, out.cid = body->sess.cid, out.name = body->sess.name;
    // The side that is checked depends on the direction: the sender's cid for a received message,
    // the recipient's for one of the user's own. If that cid is empty, the log-in's cid replaces
    // the one taken from the session.
    if ((direction == kReceived && body->from.cid.empty()) || (direction != kReceived && body->to.cid.empty()))
        out.cid = m_root->GetLoginInfo().cid;
    out.type = SESSION_GROUP;
    out.sender_id = body->from.uid, out.sender_cid = body->from.cid, out.sender_name = body->from.name;
    out.status = kStatusDelivered;
    out.resource = body->from.dev;
    out.msgid = header.get_id();
    out.msgtime = body->from.ts;
    out.direction = direction;
    out.msgtype = static_cast<int32_t>(body->type);
    out.parts = ReceivedParts(body->body, out.msgtype);
    return true;
}

void CxSdkSession::DealServerMessage(kivo::message& msg, st_msg_base& result)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkSession::DealServerMessage");
    auto* body = Cast<kivo::server_message_t>(msg);
    if (!body)
        return;
    auto record = std::make_unique<st_chat_info>();
    GetPersonMessage(body, msg, *record);
    GetDbSession()->MxAddMessage(m_root->GetSdkSqlite()->GetDb(DB_MSG), *record, true);
    UpdateSesList(*record, true);
    // Handing over the record must come last, since the move leaves nothing for the store or the
    // session list to read.
    result.SetResult(std::move(record));
}

bool CxSdkSession::DealServerGpMessage(kivo::message& msg, st_msg_base& result)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkSession::DealServerGpMessage");
    auto* body = Cast<kivo::group_recv_msg_t>(msg);
    if (!body)
        return false;
    auto record = std::make_unique<st_chat_info>();
    GetGpMessage(body, msg, *record);
    GetDbSession()->MxAddMessage(m_root->GetSdkSqlite()->GetDb(DB_MSG), *record, true);
    // The second argument lets a received message raise the session's unread counter; the user's
    // own messages from another device pass through here too but are not counted.
    UpdateSesList(*record, true);
    result.SetResult(std::move(record));
    return true;
}

// Commands outside the fixed-group set are handed up as unknown, with just their text. For the
// three fixed-group commands a record is set only if the envelope can be read, its type is 2 and
// its "body" reads as an action; otherwise result keeps what it had.
bool CxSdkSession::NormalProcessMessage(kivo::message& msg, st_msg_base& result)
{
    CxLogger scope(kLogTag, "KivoSdk::CxSdkSession::NormalProcessMessage");
    const std::string text = BodyText(msg.get_body());
    if (!IsFixedGroupCmd(msg.get_cmd())) {
        auto unknown = std::make_unique<st_re_unknow>();
        unknown->text = text;
        result.SetResult(std::move(unknown));
        return true;
    }
    netkit::JsonDocument doc(text);
    auto normal = std::make_unique<StNormalMessage>();
    normal->text = text;
    // The order of the tests matters: the root is dereferenced for "body" only after the envelope
    // was read from it.
    if (ReadJson(&normal->envelope, doc.Root()) && normal->envelope.type == 2
        && ReadJson(&normal->action, doc.Root()->Find("body")))
        result.SetResult(std::move(normal));
    return true;
}

// Works in two passes. NormalProcessMessage first reads the message as an action, which is enough
// to recognise a meeting's group and stop. Otherwise the inner "body" object selects a notice
// type, and that notice takes the place of the first record. If there is no such object, the first
// pass's outcome stands.
bool CxSdkSession::OnFixedGroupMessage(kivo::message& msg, st_msg_base& result)
{
    NormalProcessMessage(msg, result);
    if (auto* normal = dynamic_cast<StNormalMessage*>(result.record.get());
        normal && normal->action.event == "meeting_group")
        return false;
    FillResultHeader(msg, result);
    auto* body = Cast<kivo::fixed_group_all_message_notify_t>(msg);
    if (!body)
        return true;
    netkit::JsonDocument doc(body->json_body);
    const netkit::JsonNode* inner = doc.Empty() ? nullptr : doc.Root()->Find("body");
    if (!inner || inner->IsNull() || !inner->IsObject())
        return true;
    const netkit::JsonNode* cmdNode = inner->Find("cmd");
    // A missing "cmd" counts as 0. Commands that FixedGroupNotifyType does not map to one of the
    // document-share types get the general notice, so they are still reported.
    const int32_t innerCmd = cmdNode ? static_cast<int32_t>(cmdNode->IntValue()) : 0;
    std::unique_ptr<CxFixedGroupToAllMessageNotify> notice;
    switch (FixedGroupNotifyType(innerCmd)) {
    case RE_DOC_SHARE_START:
        notice = std::make_unique<CxDocShareStartNotify>();
        break;
    case RE_DOC_SHARE_END:
        notice = std::make_unique<CxDocShareEndNotify>();
        break;
    case RE_DOC_SHARE_FILE_STATUS:
        notice = std::make_unique<CxDocShareFileStatusNotify>();
        break;
    case RE_DOC_SHARE_ACTION:
        notice = std::make_unique<CxDocShareActionNotify>();
        break;
    default:
        notice = std::make_unique<CxFixedGroupToAllMessageNotify>();
        break;
    }
    // The body member is an object here, so only the sender and session are read.
    if (const netkit::JsonNode* from = doc.Root()->Find("from"))
        kivo::from_json(*from, notice->sender);
    if (const netkit::JsonNode* sess = doc.Root()->Find("sess")) {
        // Read into a session record of the protocol's own type first, then copied member by
        // member, because the notice keeps its session in a different type.
        kivo::ExSession session;
        kivo::from_json(*sess, session);
        notice->session.gid = session.gid, notice->session.cid = session.cid, notice->session.name = session.name;
    }
    notice->cmd = msg.get_cmd();
    notice->id = msg.get_id();
    notice->gid = HeaderText(msg, "gid");
    notice->appId = HeaderText(msg, "app_id");
    notice->fromCid = HeaderText(msg, "from_cid");
    notice->fromUid = HeaderText(msg, "from_uid");
    // Without a "ts" line the notice keeps its initial time; a line that does not start with a
    // number gives 0.
    if (const std::string* ts = msg.get("ts"))
        notice->ts = std::strtoll(ts->c_str(), nullptr, 10);
    notice->fromDev = HeaderText(msg, "from_dev");
    notice->toCid = HeaderText(msg, "to_cid");
    notice->toUid = HeaderText(msg, "to_uid");
    notice->toDev = HeaderText(msg, "to_dev");
    // The whole JSON text is kept, envelope included, not just the inner object examined above.
    notice->body = body->json_body;
    result.SetResult(std::move(notice));
    return true;
}

// Shared by the bind (103) and unbind (105) notices, which differ only in their three types. The
// answer is sent even if the body could not be read, so result may lack a record although the
// notice was acknowledged.
template <class Notice, class Body, class Answer>
void CxSdkSession::OnAppIdNotice(kivo::message& msg, st_msg_base& result)
{
    if (auto* body = Cast<Body>(msg)) {
        auto notice = std::make_unique<Notice>();
        notice->cmd = msg.get_cmd();
        notice->id = msg.get_id();
        notice->toCid = HeaderText(msg, "to_cid");
        notice->toUid = HeaderText(msg, "to_uid");
        notice->toDev = HeaderText(msg, "to_dev");
        notice->ts = HeaderTs(msg);
        notice->appId = body->app_id; // the body's, not the header's "app_id"
        notice->status = body->status;
        notice->info = body->info;
        result.SetResult(std::move(notice));
    }
    FillResultHeader(msg, result);
    Answer answer;
    answer.status = 200;
    answer.info = "ok";
    // The holder is given the address of the local answer, so the answer must live until the write
    // has returned. Using the notice's own id ties the answer to it.
    ProtocolHolder holder(&answer, msg.get_id().c_str(), nullptr, {});
    m_root->GetSdkSession()->WriteProtocol(&holder);
}

void CxSdkSession::OnLogoutResult(kivo::message& msg, st_msg_base& result)
{
    // The second argument is what separates this from OnKicked, which passes true; in both cases
    // the status itself becomes 0.
    m_root->SetLoginStatus(0, false);
    FillResultHeader(msg, result);
    if (auto* body = Cast<kivo::logout_result_t>(msg)) {
        auto done = std::make_unique<SvResultSt>(RE_LOGOUT_RESULT);
        done->status = body->status;
        done->info = body->info;
        result.SetResult(std::move(done));
    }
    // Quit and not CloseStream: this runs inside ReadMsgFromServer, whose reader still refers to
    // the stream, so the stream may be shut down here but not freed. It happens whatever status
    // the service answered.
    Quit();
}

void CxSdkSession::OnKicked(kivo::message& msg, st_msg_base& result)
{
    m_root->SetLoginStatus(0, true);
    FillResultHeader(msg, result);
    if (auto* body = Cast<kivo::bekicked_t>(msg)) {
        auto kicked = std::make_unique<SvResultSt>(RE_KICKED);
        kicked->status = body->status;
        kicked->info = body->info;
        // The subtype comes from a header line, unlike status and info, which come from the body.
        msg.get_int("subtype", kicked->subtype);
        result.SetResult(std::move(kicked));
    }
}

// Registering and unregistering share this handler, and the kind of body decides which record is
// built. Only the registration result carries the command and id along.
void CxSdkSession::OnPushResult(kivo::message& msg, st_msg_base& result)
{
    if (auto* body = Cast<kivo::register_push_result_t>(msg)) {
        auto res = std::make_unique<st_push_res>();
        res->cmd = result.cmd;
        res->id = result.id;
        res->info = body->info;
        res->status = body->status;
        result.SetResult(std::move(res));
    } else if (auto* gone = Cast<kivo::unregister_push_result_t>(msg)) {
        auto res = std::make_unique<SvResultSt>();
        res->status = gone->status;
        res->info = gone->info;
        result.SetResult(std::move(res));
    }
}

void CxSdkSession::OnStatusNotice(kivo::message& msg, st_msg_base& result)
{
    FillResultHeader(msg, result);
    auto* body = Cast<kivo::message_status_down_t>(msg);
    if (!body || !body->session)
        return;
    // The target stays a one-to-one chat whatever the notice's type.
    StChatTarget target { body->session->id, body->session->cid, SESSION_CHAT };
    ISdkMessage* messages = m_root->GetSdkMessage();
    // An update time takes precedence over a list of ids. With updatetime 5000 and msgids {a},
    // only the call with 5000 is made and the list is ignored. Without a time, listed messages get
    // the given status, or are marked read if there is none. With neither, nothing local changes,
    // yet the notice is still handed up.
    if (body->updatetime) {
        messages->LocalSetMsgStatus(target, *body->updatetime);
    } else if (body->msgids && !body->msgids->empty()) {
        if (body->status)
            messages->LocalSetMsgsStatus(target, *body->msgids, *body->status);
        else
            messages->LocalSetMsgsRead(target, *body->msgids);
    }
    auto notice = std::make_unique<StMsgStatus>();
    notice->sessionId = body->session->id;
    notice->sessionCid = body->session->cid;
    result.SetResult(std::move(notice));
}

void CxSdkSession::OnPowerApply(kivo::message& msg, st_msg_base& result)
{
    FillResultHeader(msg, result);
    if (kivo::power_apply_down_t* apply = AsPowerApply(msg.get_body())) {
        auto notice = std::make_unique<StPowerApply>();
        notice->CopyFrom(*apply);
        result.SetResult(std::move(notice));
    }
}

void CxSdkSession::OnHistoryPage(kivo::message& msg, st_msg_base& result)
{
    FillResultHeader(msg, result);
    auto* page = Cast<kivo::request_history_down_t>(msg);
    if (!page)
        return;
    // Any page type other than "all" and "group" is treated as one-to-one.
    StChatTarget target { page->session.id, page->session.cid,
        page->type == "all" ? kTargetAll : page->type == "group" ? SESSION_GROUP : SESSION_CHAT };
    int64_t count = 0;
    // The page is stored first, because the result reports what storing it gave: the number
    // through count and the returned value as newest.
    const int64_t newest = m_root->GetSdkMessage()->SaveHistoryMsgs(*page, target, count);
    auto done = std::make_unique<SvResultSt>(RE_HISTORY);
    done->status = 200;
    done->info = "ok";
    done->id = msg.get_id();
    done->count = static_cast<int32_t>(count);
    done->value = newest;
    done->session = { target.id, target.cid };
    result.SetResult(std::move(done));
}

bool CxSdkSession::OnDevNotify(kivo::message& msg, st_msg_base& result)
{
    auto* body = Cast<kivo::devnotify_t>(msg);
    if (!body)
        return false;
    auto notice = std::make_unique<CxDevNotify>();
    notice->online = body->online;
    notice->devId = body->devId;
    notice->devType = body->devType;
    result.SetResult(std::move(notice));
    return true;
}

// Adds the chat record for room commands, after whatever the switch did. A room message of type 0
// has already been given an unknown record by NormalProcessMessage; the one set here takes its
// place. For other commands only the header fields are filled again.
void CxSdkSession::RaiseChatMessage(kivo::message& msg, st_msg_base& result)
{
    FillResultHeader(msg, result);
    if (!IsChatRoomCmd(msg.get_cmd()))
        return;
    if (const kivo::IInterface* body = msg.get_body()) {
        auto chat = std::make_unique<CxChatMessage>();
        chat->cmd = msg.get_cmd();
        chat->id = msg.get_id();
        // Header lines are copied by name, so if a name occurs twice the later value remains.
        for (const auto& [name, value] : msg.lines())
            chat->headers[name] = value;
        chat->body = BodyText(body);
        result.SetResult(std::move(chat));
    }
    FillResultHeader(msg, result);
}

} // namespace KivoSdk
