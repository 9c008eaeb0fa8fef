/*
 * Turns each meeting service request into one HTTP exchange. An operation fills a Call with
 * method, path, token kind and body, adds a handler if it wants the content of a 200 reply, and
 * passes it to Run, which sends it and records the last result. Operations share the process-wide
 * access token and the session's current room, both used under the client's state lock. The tokens
 * set the order of calls: GetToken first, then CreateRoom or JoinRoom, which send the access
 * token, then the operations that send the session token JoinRoom stored.
 */
#include "meetsdk/mtsdk/mtsession.h"

#include "meetsdk/mtsdk/client_state.h"
#include "meetsdk/mtsdk/client_context.h"
#include "meetsdk/mtsdk/networker.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

#include <functional>

namespace mtsdk {
namespace {

// One login per process: the reply of "/1.0/auth", whose token is the access token.
access_token_reply_t g_accessToken; // guarded by ClientStateMutex()

// The description that goes with 200 in the last result wherever an operation has no reader's
// outcome to report.
constexpr const char* kOk = "OK";

// Takes the text instead of reading the setting itself, so that Run tests the very copy it then
// connects with, even if another thread changes the URL meanwhile. Only emptiness is tested; a
// malformed URL passes here.
int CheckUrl(const std::string& url)
{
    if (!url.empty())
        return 0;
    NETKIT_LOG_WARN("mtsdk::MtSession::Check", "MeetSdk not configuration of server...");
    return 11;
}

// Every member of that name anywhere under node, in document order, as an info line.
void LogMembersNamed(const char* function, const netkit::JsonNode& node, std::string_view name)
{
    for (const netkit::JsonNode::Member& member : node.Members()) {
        // The elements of an array are walked but not matched by name. Case is ignored, so
        // "MixInfos" is found as well as "mixInfos".
        if (node.IsObject() && netkit::EqualsIgnoreCase(member.key, name))
            NETKIT_LOG_INFO(function, "%s", member.value->ToString().c_str());
        // Descends into a matching member too, so a match nested in another is logged twice:
        // inside the outer one's text and again on its own line.
        LogMembersNamed(function, *member.value, name);
    }
}

} // namespace

// What one operation fills into the common procedure.
struct MtSession::Call {
    // The defaults fit the commonest kind of request, a session token and no body, so such a Call
    // names only function, method and path.
    Call(const char* function, const char* method, std::string path, Token token = Token::Session,
        std::string body = {})
        : function(function)
        , method(method)
        , path(std::move(path))
        , token(token)
        , body(std::move(body))
    {
    }

    // Kept as a bare pointer, like the method; the operations pass string literals, which outlive
    // the Call.
    const char* function;
    // Run looks for "POST" and "DELETE"; any other text is sent as GET.
    const char* method;
    std::string path;
    Token token;
    // Handed to the connection whatever the method. The GET and DELETE operations here leave it
    // empty.
    std::string body;
    // Reply handling on 200; none: no reply record, the last result is (200, "OK").
    std::function<void(const netkit::JsonNode& root)> on200;
    // Called with the status once the request has been answered (or not).
    std::function<void(int status)> answered;
    bool logUrl { false };
    bool logOutcome { false }; // the closing "EC:" line
};

// The context is kept but not owned and must outlive the session. MeetSdk ensures this by
// declaring its context before the session, so it is built earlier and destroyed later.
MtSession::MtSession(MtClientContext* root)
    : m_root(root)
{
}

// The access token is not a member, so it outlives this object: a session made later in the same
// process still finds it unless ResetToken ran in between.
MtSession::~MtSession() = default;

// Sends nothing and leaves the last result as it was. The URL is copied so that the lock is free
// again before the warning is logged.
int MtSession::Check() const
{
    std::string url;
    {
        std::lock_guard lock(ClientStateMutex());
        url = m_root->MeetServerLocked();
    }
    return CheckUrl(url);
}

// False has two meanings: no URL is set, or the URL is one without TLS. Only addr tells them
// apart, being empty in the first case.
bool MtSession::GetServerAddr(std::string& addr) const
{
    {
        std::lock_guard lock(ClientStateMutex());
        addr = m_root->MeetServerLocked();
    }
    if (addr.empty())
        return false;
    bool tls = true;
    MakeServerAddr(addr, tls);
    return tls;
}

ErrorRes MtSession::LastResult() { return m_last.Get(); }

// Turns a reader's verdict into the last result. ReadReply and ReadList end here, as do the
// handlers that must look at the verdict themselves before they store a token or a room.
void MtSession::SetReadOutcome(const char* function, const ReadResult& read)
{
    m_last.SetReadOutcome(MTSDK_HERE(function), read);
}

// Cannot fail: whatever JSON came with the 200 is accepted. The content reaches the log only, not
// the caller's record.
void MtSession::LogAndAccept(const char* function, const netkit::JsonNode& root)
{
    NETKIT_LOG_INFO(function, "%s", root.ToString().c_str());
    m_last.Set(200, kOk);
}

// Reads straight into the caller's record, so after a failed read the record may be partly filled.
// On a status other than 200 this does not run and the record keeps what the caller put there.
template <class R>
void MtSession::ReadReply(const char* function, const netkit::JsonNode& root, R& reply)
{
    SetReadOutcome(function, FromJson(root, reply));
}

template <class E>
void MtSession::ReadList(const char* function, const netkit::JsonNode& root, std::vector<E>& list)
{
    // Anything but an array reads nothing and leaves the last result alone; so
    // does an empty array. Otherwise the last element decides the last result.
    if (!root.IsArray())
        return;
    // With three elements of which the second does not read, the list grows by two and the last
    // result is (200, "OK") from the third. If the third is the bad one, the list also grows by
    // two, but the last result is the reader's error.
    for (const netkit::JsonNode::Member& element : root.Members()) {
        // A fresh record for each element, so that members read from one cannot show up in the
        // next.
        E record {};
        ReadResult read = FromJson(*element.value, record);
        if (read.ok)
            list.push_back(std::move(record));
        SetReadOutcome(function, read);
    }
}

// This and GetErrorDesc return references, not copies; a caller that needs the text beyond its
// next operation should copy it.
const std::string& MtSession::GetErrorCode() { return m_last.CodeText(); }

const std::string& MtSession::GetErrorDesc() { return m_last.Description(); }

// The common procedure: copy the settings, send, tell the answered handler, then either handle the
// 200 or record the failure. It works on the caller's thread and runs the handlers before it
// returns, which is why they may capture the operation's locals by reference.
int MtSession::Run(const Call& call, int connectTimeout)
{
    std::string url;
    std::string token;
    {
        // Held only while URL and token are copied, never during the exchange, so a slow server
        // does not block other threads' operations. It also means a token changed from now on does
        // not affect this request. For Token::None the token stays empty and no header is added
        // below.
        std::lock_guard lock(ClientStateMutex());
        url = m_root->MeetServerLocked();
        if (call.token == Token::Access)
            token = g_accessToken.token;
        else if (call.token == Token::Session)
            token = m_room.sessionToken;
    }
    // Leaves before anything is sent: neither handler is called and the last result is not
    // touched, so the returned code is the only sign.
    if (int failed = CheckUrl(url))
        return failed;

    // The worker is built on this connection's manager, so the connection is declared first and
    // thereby destroyed last.
    ServiceConnection connection(url, connectTimeout);
    NetWorker worker(connection.Manager());
    worker.set_url(call.path);
    // Sent even when empty; a token with a line break is refused by the kit, nothing sent.
    if (call.token == Token::Access)
        worker.add_header("accessToken", token);
    else if (call.token == Token::Session)
        worker.add_header("sessionToken", token);
    if (call.logUrl)
        NETKIT_LOG_INFO(call.function, "url = %s%s", url.c_str(), call.path.c_str());

    // Owns the nodes that root refers to below. Handlers must copy what they want to keep, as the
    // tree is gone when Run returns.
    netkit::JsonDocument reply;
    // A string_view makes the comparisons below compare text; on the bare pointers they would
    // compare addresses.
    std::string_view method = call.method;
    int status = method == "POST" ? worker.post(call.body, reply)
        : method == "DELETE"      ? worker.Delete(call.body, reply)
                                  : worker.get(call.body, reply);
    // Runs for any status and before the reply is looked at, so what it logs comes ahead of the
    // lines of the 200 handler.
    if (call.answered)
        call.answered(status);

    // A body that is not JSON reads as an empty object.
    const netkit::JsonNode& root = reply.Empty() ? *reply.CreateObject() : *reply.Root();
    // Only 200 counts as success. A 204 without a body, for example, goes to SetFailure with the
    // empty object made above as its root.
    if (status == 200) {
        if (call.on200)
            call.on200(root);
        else
            m_last.Set(200, kOk);
    } else {
        // Also reached when no reply came; the worker is passed along with the status and the
        // reply.
        m_last.SetFailure(MTSDK_HERE(call.function), status, root, worker);
    }
    // Read back after the handlers, so the line shows the final outcome. A 200 whose body did not
    // read gives "EC: 10001, ..., httpCode: 200".
    if (call.logOutcome) {
        ErrorRes last = LastResult();
        NETKIT_LOG_INFO(call.function, "EC: %d, %s, httpCode: %d", last.error, last.description.c_str(), status);
    }
    // The status is returned as it came even if the reply did not read: the caller then gets 200,
    // and only the last result says 10001.
    return status;
}

// ---- tokens --------------------------------------------------------------

std::string MtSession::GetSessionToken() const
{
    // The returned copy is made before the guard is destroyed, so it is still taken under the
    // lock.
    std::lock_guard lock(ClientStateMutex());
    return m_room.sessionToken;
}

// Replaces the session token alone; the other members of the current room stay as the last join
// left them.
void MtSession::SetSessionToken(const std::string& token)
{
    std::lock_guard lock(ClientStateMutex());
    m_room.sessionToken = token;
}

// With a token held and no force it returns 200 without a request and without setting the last
// result. Otherwise it posts the account's sid, cid and uid and stores the reply for the
// operations that use Token::Access.
int MtSession::GetToken(int connectTimeout, bool force)
{
    MtAccount account;
    {
        std::lock_guard lock(ClientStateMutex());
        if (!g_accessToken.token.empty() && !force)
            return 200;
        // Dropped before asking, so a failed request leaves no token held and the next call asks
        // again even without force.
        g_accessToken.token.clear();
        account = m_root->AccountLocked();
    }
    access_token_ask_t ask;
    ask.sid = account.sid;
    ask.cid = account.cid;
    ask.uid = account.uid;

    const char* function = "mtsdk::MtSession::GetToken";
    // Token::None, because this is the request that obtains the token.
    Call call { function, "POST", "/1.0/auth", Token::None, ToJson(ask) };
    call.logUrl = true;
    call.logOutcome = true;
    call.on200 = [&](const netkit::JsonNode& root) {
        access_token_reply_t reply;
        {
            std::lock_guard lock(ClientStateMutex());
            // Starts from the held record, so members the reply does not deliver keep their
            // earlier values. Reading goes on in this copy, outside the lock, and the result is
            // then stored in one step.
            reply = g_accessToken;
        }
        // The members that read stay, even when a later one is missing.
        ReadResult read = FromJson(root, reply);
        {
            std::lock_guard lock(ClientStateMutex());
            g_accessToken = reply;
        }
        SetReadOutcome(function, read);
    };
    return Run(call, connectTimeout);
}

// Clears the access token's record and both room tokens under one lock, so no thread sees one half
// reset. Other members of the current room stay. Afterwards GetToken asks again even without
// force, and token headers go out empty until new tokens are stored.
void MtSession::ResetToken()
{
    std::lock_guard lock(ClientStateMutex());
    g_accessToken.tag.clear();
    g_accessToken.status = 0;
    g_accessToken.token.clear();
    g_accessToken.info.clear();
    m_room.roomToken.clear();
    m_room.sessionToken.clear();
}

// Joining makes the room current: its reply brings the session token that later operations send.
// It is itself sent with the access token, so GetToken comes first.
int MtSession::JoinRoom(const JoinRoomReq& request, JoinRoomRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::JoinRoom";
    // FormatPath encodes the id as one segment: a room id "a/b" gives "/1.0/rooms/a%2Fb/token", so
    // a slash in an id cannot change the path.
    Call call { function, "POST", FormatPath("/1.0/rooms/%s/token", { request.room_id }), Token::Access,
        ToJson(request.user_info) };
    call.on200 = [&](const netkit::JsonNode& root) {
        ReadResult read = FromJson(root, reply);
        // Only a reply that read completely replaces the current room; after a bad one the earlier
        // room and its session token stay in use.
        if (read.ok) {
            std::lock_guard lock(ClientStateMutex());
            m_room = reply;
        }
        SetReadOutcome(function, read);
    };
    return Run(call, connectTimeout);
}

// Sent with the session token it is about to replace, so one must still be held. The request's
// room id only goes into the path; it is not compared with the current room.
int MtSession::RefreshSessionToken(const RefreshTokenReq& request, RefreshTokenRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::RefreshSessionToken";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/refreshsessiontoken", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) {
        ReadResult read = FromJson(root, reply);
        if (read.ok) {
            std::lock_guard lock(ClientStateMutex());
            // Only the token is replaced, unlike in JoinRoom, which replaces the whole room
            // record.
            m_room.sessionToken = reply.sessionToken;
        }
        SetReadOutcome(function, read);
    };
    return Run(call, connectTimeout);
}

// ---- rooms and participants ----------------------------------------------

int MtSession::CreateRoom(const CreateRoomReq& request, CreateRoomRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::CreateRoom";
    Call call { function, "POST", "/1.0/rooms", Token::Access, ToJson(request) };
    call.logOutcome = true;
    // Logs the request body after the exchange, for refusals and missing replies too. The handler
    // refers to the Call it belongs to, which stays alive in this function until Run is done.
    call.answered = [&](int status) {
        NETKIT_LOG_INFO(function, "%s", call.body.c_str());
        NETKIT_LOG_INFO(function, "%s", status == 200 ? "http_status == 200" : "http_status != 200");
    };
    call.on200 = [&](const netkit::JsonNode& root) {
        ReadResult read = FromJson(root, reply);
        NETKIT_LOG_INFO(function, "%s", "parse create_res");
        // Written out instead of using ReadReply so that the log lines fall between the steps; the
        // resulting last result is the same.
        if (!read.ok) {
            SetReadOutcome(function, read);
            return;
        }
        NETKIT_LOG_INFO(function, "%s", kOk);
        m_last.Set(200, kOk);
        NETKIT_LOG_INFO(function, "%s", "200");
    };
    return Run(call, connectTimeout);
}

int MtSession::GetRoomInfo(const GetRoomInfoReq& request, GetRoomInfoRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetRoomInfo";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

// Without a 200 handler the reply's content is ignored and the caller's record is left alone. The
// current room's tokens are not cleared here; ResetToken or the next join does that.
int MtSession::DeleteRoom(const DeleteRoomReq& request, DeleteRoomRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::DeleteRoom", "DELETE", FormatPath("/1.0/rooms/%s", { request.room_id }) },
        connectTimeout);
}

int MtSession::KickParticipant(const KickParticipantReq& request, KickParticipantRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::KickParticipant", "DELETE",
                   FormatPath("/1.0/rooms/%s/participants/%s", { request.room_id, request.participant_id }) },
        connectTimeout);
}

int MtSession::GetParticipant(const GetParticipantReq& request, std::vector<User>& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetParticipant";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/participants", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadList(function, root, reply); };
    return Run(call, connectTimeout);
}

// The type is written ::mtsdk::UserPermission because inside the class the plain name means this
// method.
int MtSession::UserPermission(const UserPermissionReq&, ::mtsdk::UserPermission& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::UserPermission";
    Call call { function, "GET", "/1.0/userpermission", Token::Access };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

int MtSession::QueryParticipantRole(const QueryParticipantRoleReq& request, QueryParticipantRoleRes& reply,
    int connectTimeout)
{
    const char* function = "mtsdk::MtSession::QueryParticipantRole";
    // The path takes room, cid and uid in this order; swapping two arguments would still compile,
    // as FormatPath gets them as a plain list.
    Call call { function, "GET",
        FormatPath("/1.0/rooms/%s/role/cid/%s/uid/%s", { request.room_id, request.cid, request.uid }),
        Token::None };
    call.on200 = [&](const netkit::JsonNode& root) {
        NETKIT_LOG_INFO(function, "%s", root.ToString().c_str());
        ReadReply(function, root, reply);
    };
    return Run(call, connectTimeout);
}

// ---- streams, room status and views --------------------------------------

int MtSession::UpdateStream(const UpdateStreamsReq& request, UpdateStreamsRes&, int connectTimeout)
{
    // The session token is the default, yet it must be spelled out here because the body comes
    // after it in Call's constructor.
    return Run({ "mtsdk::MtSession::UpdateStream", "POST",
                   FormatPath("/1.0/rooms/%s/streams/%s", { request.room_id, request.stream_id }), Token::Session,
                   ToJson(request.stream_op) },
        connectTimeout);
}

int MtSession::GetStreamInfo(const GetAllStreamsReq& request, std::vector<Stream>& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetStreamInfo";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/streams", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadList(function, root, reply); };
    return Run(call, connectTimeout);
}

int MtSession::GetRoomStatus(const GetRoomStatusReq& request, GetRoomStatusRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetRoomStatus";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/status", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) {
        // Logged before the record is read, so the members appear in the log even when the reply
        // then fails to read.
        LogMembersNamed(function, root, "mixInfos");
        ReadReply(function, root, reply);
    };
    return Run(call, connectTimeout);
}

// ChangeRoomAudio, SetRoomViewMode and ChangeRoomViewInterval post to the same path; only the JSON
// record in the body tells the changes apart.
int MtSession::ChangeRoomAudio(const ChangeRoomAudioReq& request, ChangeRoomAudioRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::ChangeRoomAudio", "POST", FormatPath("/1.0/rooms/%s/status", { request.room_id }),
                   Token::Session, ToJson(request.audio) },
        connectTimeout);
}

int MtSession::SetRoomViewMode(const SetRoomViewModeReq& request, SetRoomViewModeRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::SetRoomViewMode", "POST", FormatPath("/1.0/rooms/%s/status", { request.room_id }),
                   Token::Session, ToJson(request.view_modes) },
        connectTimeout);
}

int MtSession::ChangeRoomViewInterval(const ChangeRoomViewIntervalReq& request, ChangeRoomViewIntervalRes&,
    int connectTimeout)
{
    return Run({ "mtsdk::MtSession::ChangeRoomViewInterval", "POST",
                   FormatPath("/1.0/rooms/%s/status", { request.room_id }), Token::Session,
                   ToJson(request.Intervals) },
        connectTimeout);
}

int MtSession::SetRoomStatus(const SetRoomStatusReq& request, SetRoomStatusRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::SetRoomStatus";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/status", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

// ---- recordings and voice activity ---------------------------------------

int MtSession::StartRecording(const StartRecordingReq& request, StartRecordingRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::StartRecording";
    Call call { function, "POST", FormatPath("/1.0/rooms/%s/recordings", { request.room_id }), Token::Session,
        ToJson(request.record_info) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

// Needs the recording's id besides the room's. Unlike the other DELETE operations here it reads a
// reply record, so a 200 with an unreadable body shows as an error in the last result.
int MtSession::StopRecording(const StopRecordingReq& request, StopRecordingRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::StopRecording";
    Call call { function, "DELETE",
        FormatPath("/1.0/rooms/%s/recordings/%s", { request.room_id, request.record_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

int MtSession::GetVoiceActive(const GetVoiceActiveStatusReq& request, GetVoiceActiveStatusRes& reply,
    int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetVoiceActive";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/voice/status", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

// Posts to the path GetVoiceActive reads from, and reads a reply record of its own rather than
// just accepting the 200.
int MtSession::SetVoiceActive(const SetVoiceActiveStatusReq& request, SetVoiceActiveStatusRes& reply,
    int connectTimeout)
{
    const char* function = "mtsdk::MtSession::SetVoiceActive";
    Call call { function, "POST", FormatPath("/1.0/rooms/%s/voice/status", { request.room_id }), Token::Session,
        ToJson(request.param) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

int MtSession::GetVoiceActiveLayout(const GetVoiceActiveLayoutReq& request, std::vector<VoiceLayoutForGet>& reply,
    int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetVoiceActiveLayout";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/voice/layouts", { request.room_id }) };
    // The layouts are read as a whole by ReadVoiceLayouts, not one by one by ReadList, so one bad
    // layout adds none. The last result is set on every 200 here, whatever the shape of the reply.
    call.on200 = [&](const netkit::JsonNode& root) { SetReadOutcome(function, ReadVoiceLayouts(root, reply)); };
    return Run(call, connectTimeout);
}

// ---- gateway calls -------------------------------------------------------

int MtSession::PexipCallCreate(const PexipCallCreateReq& request, PexipCallCreateRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::PexipCallCreate", "POST",
                   FormatPath("/1.0/rooms/%s/pexip/call/passcode/%s", { request.room_id, request.passcode }) },
        connectTimeout);
}

// Same path as PexipCallCreate; only the method differs. Neither has a body, since room and
// passcode both travel in the path.
int MtSession::PexipCallDel(const PexipCallDelReq& request, PexipCallDelRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::PexipCallDel", "DELETE",
                   FormatPath("/1.0/rooms/%s/pexip/call/passcode/%s", { request.room_id, request.passcode }) },
        connectTimeout);
}

int MtSession::PexipShrotURL(const PexipShrotURLReq& request, PexipShrotURLRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::PexipShrotURL";
    Call call { function, "GET",
        FormatPath("/1.0/rooms/%s/pexip/shorturl/passcode/%s", { request.room_id, request.passcode }) };
    call.on200 = [&](const netkit::JsonNode& root) {
        // The raw reply is logged ahead of the read, so one that does not fit the record can still
        // be seen in the log.
        NETKIT_LOG_INFO(function, "%s", root.ToString().c_str());
        ReadReply(function, root, reply);
    };
    return Run(call, connectTimeout);
}

int MtSession::PexipRole(const PexipRoleReq& request, PexipRoleRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::PexipRole";
    Call call { function, "GET",
        FormatPath("/1.0/rooms/%s/pexip/role/passcode/%s", { request.room_id, request.passcode }) };
    call.on200 = [&](const netkit::JsonNode& root) {
        NETKIT_LOG_INFO(function, "%s", root.ToString().c_str());
        ReadReply(function, root, reply);
    };
    return Run(call, connectTimeout);
}

int MtSession::PexipUpdateStream(const PexipUpdateStreamReq& request, PexipUpdateStreamRes&, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::PexipUpdateStream";
    Call call { function, "POST", FormatPath("/1.0/rooms/%s/pexip/update-stream", { request.room_id }),
        Token::Session, ToJson(request.param) };
    // The reply is only logged and accepted; nothing in it can turn the 200 into an error.
    call.on200 = [&](const netkit::JsonNode& root) { LogAndAccept(function, root); };
    return Run(call, connectTimeout);
}

int MtSession::SipCalls(const SipCallsReq& request, SipCallsRes& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::SipCalls";
    Call call { function, "POST", FormatPath("/1.0/rooms/%s/sipcalls", { request.room_id }), Token::Session,
        ToJson(request.calllist) };
    call.on200 = [&](const netkit::JsonNode& root) { ReadReply(function, root, reply); };
    return Run(call, connectTimeout);
}

// ---- streaming-ins, live layout and stream volume ------------------------

int MtSession::StartPullInterCutStream(const StartPullInterCutStreamReq& request, StartPullInterCutStreamRes&,
    int connectTimeout)
{
    // Its reply record has no members: any reply reads.
    return Run({ "mtsdk::MtSession::StartPullInterCutStream", "POST",
                   FormatPath("/1.0/rooms/%s/streaming-ins", { request.room_id }), Token::Session,
                   ToJson(request.intercut_stream) },
        connectTimeout);
}

// Shares its path with StartPullInterCutStream and InterCutStreamDetails. As there is no body, the
// request names the room but no single stream.
int MtSession::StopPullInterCutStream(const StopPullInterCutStreamReq& request, StopPullInterCutStreamRes&,
    int connectTimeout)
{
    return Run({ "mtsdk::MtSession::StopPullInterCutStream", "DELETE",
                   FormatPath("/1.0/rooms/%s/streaming-ins", { request.room_id }) },
        connectTimeout);
}

int MtSession::InterCutStreamDetails(const InterCutStreamDetailsReq& request, InterCutStreamDetailsRes&,
    int connectTimeout)
{
    const char* function = "mtsdk::MtSession::InterCutStreamDetails";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/streaming-ins", { request.room_id }) };
    // The details end up in the log only; the caller's record is not filled.
    call.on200 = [&](const netkit::JsonNode& root) { LogAndAccept(function, root); };
    return Run(call, connectTimeout);
}

// The two "text reply" posts read a refusal's text as JSON for its error record,
// which is what the common procedure does with every reply.
int MtSession::SetLive2Layout(const SetLive2LayoutReq& request, SetLive2LayoutRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::SetLive2Layout", "POST",
                   FormatPath("/1.0/rooms/%s/live2/layout", { request.room_id }), Token::Session, request.body },
        connectTimeout);
}

int MtSession::GetLive2Layout(const GetLive2LayoutReq& request, std::string& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetLive2Layout";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/live2/layout", { request.room_id }) };
    // No record is read, so any 200 succeeds. A body that was not JSON arrives as the text of an
    // empty object, not as the server's own text.
    call.on200 = [&](const netkit::JsonNode& root) {
        reply = root.ToString();
        NETKIT_LOG_INFO(function, "%s", reply.c_str());
        m_last.Set(200, kOk);
    };
    return Run(call, connectTimeout);
}

int MtSession::SetStreamVolume(const SetStreamVolumeReq& request, SetStreamVolumeRes&, int connectTimeout)
{
    return Run({ "mtsdk::MtSession::SetStreamVolume", "POST",
                   FormatPath("/1.0/rooms/%s/streaming-ins/volume", { request.room_id }), Token::Session,
                   ToJson(request.body) },
        connectTimeout);
}

// Reads from the path SetStreamVolume posts to, into the same kind of record the caller can
// inspect after a 200.
int MtSession::GetStreamVolume(const GetStreamVolumeReq& request, StreamVolumeBody& reply, int connectTimeout)
{
    const char* function = "mtsdk::MtSession::GetStreamVolume";
    Call call { function, "GET", FormatPath("/1.0/rooms/%s/streaming-ins/volume", { request.room_id }) };
    call.on200 = [&](const netkit::JsonNode& root) {
        NETKIT_LOG_INFO(function, "%s", root.ToString().c_str());
        ReadReply(function, root, reply);
    };
    return Run(call, connectTimeout);
}

} // namespace mtsdk
