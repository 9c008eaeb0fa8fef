/*
 * Keeps one signalling session with the conference server over Socket.IO: it logs in with a token,
 * numbers outgoing messages and matches their acks, logs in again with a ticket after a drop, and
 * passes server events to the observers. Connect installs the listeners, and OnOpen then picks the
 * login or the re-login. Messages go through Emit into m_outgoing_messages and wait there until
 * OnEmitAck takes them out or a failure path drains the queue, while m_send_mode decides whether
 * they are sent, held or refused. Session numbers make listeners of a replaced connection
 * harmless, and callers' callbacks run after the locks are released.
 */
#include "owt/sdk/conference/conferencesocketsignalingchannel.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/sysinfo.h"
#include "platform/netkit/base64.h"
#include "platform/sys/output.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace owt::conference {

using owt::base::Exception;
using owt::base::ExceptionType;
using sio::message;

namespace {

// Events the server sends.
const char kEventNameStream[] = "stream";
const char kEventNameText[] = "text";
const char kEventNameParticipant[] = "participant";
const char kEventNameProgress[] = "progress";
const char kEventNameDrop[] = "drop";
const char kEventNameRoom[] = "room";
const char kEventNameRecording[] = "recording";
const char kEventNamePexip[] = "pexip";
const char kEventNameConnectionFailed[] = "connection_failed";
// Events the client sends.
const char kEventNameLogin[] = "login";
const char kEventNameRelogin[] = "relogin";
const char kEventNameLogout[] = "logout";
const char kEventNameRefreshTicket[] = "refreshReconnectionTicket";
const char kEventNamePublish[] = "publish";
const char kEventNameSubscribe[] = "subscribe";
const char kEventNameSoac[] = "soac";
const char kEventNameStreamControl[] = "stream-control";
const char kEventNameSubscriptionControl[] = "subscription-control";
const char kEventNameUnsubscribe[] = "unsubscribe";
// Words inside bodies.
const char kWordOk[] = "ok";
// Replies use two words for success. HandleEmitAck accepts both, while publish, subscribe and
// ticket refresh replies are accepted with "ok" alone.
const char kWordSuccess[] = "success";
const char kWordError[] = "error";
// Counts as a refusal, like "error", in login and re-login replies.
const char kWordTimeout[] = "timeout";

// Serves as a mark as well as a limit: Disconnect and a refused re-login set
// m_reconnection_attempts to this value, and OnConnectionEnded reads a count that has reached it
// as an end to tell the observers about.
constexpr int32_t kReconnectionAttempts = 7;
// Three minutes. Used for a ticket whose validity is absent, not a number, or shorter than four
// milliseconds.
constexpr int32_t kDefaultRefreshDelayMs = 180000;

// The prefix must be given in lower case, because only the text is lowered. The cast is needed
// since tolower is undefined for negative char values.
bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::unique_ptr<Exception> MakeException(ExceptionType type, const std::string& text)
{
    return std::make_unique<Exception>(type, text);
}

// Calls back at once on the current thread, so callers release their locks first. An empty
// callback is skipped.
void Fail(const ConferenceSocketSignalingChannel::FailureCallback& on_failure, ExceptionType type,
          const std::string& text)
{
    if (on_failure)
        on_failure(MakeException(type, text));
}

// Gives nullopt for text that does not parse. The root may be an array or a plain value, so
// callers test isObject before they look up a member.
std::optional<Json::Value> ParseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return std::nullopt;
    } catch (const Json::Exception&) {
        // Nesting past the reader's stack limit is thrown, not returned.
        return std::nullopt;
    }
    return root;
}

// A JSON member as text: strings as they are, numbers and booleans written out.
std::string MemberText(const Json::Value& v)
{
    if (v.isString())
        return v.asString();
    // asString throws for arrays and objects, so these are caught here and become empty text, as
    // null does.
    if (v.isNull() || v.isArray() || v.isObject())
        return std::string();
    return v.asString();
}

// Reads a leading number and ignores what follows: "12ab" gives 12. Text without leading digits,
// or a number beyond 64 bits, gives nullopt. errno is cleared first because strtoll sets it on
// overflow but never resets it.
std::optional<int64_t> DecimalInteger(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// Leading optional sign and decimal digits; 0 when the text does not start with a number.
int32_t LeadingInteger(const std::string& text)
{
    // strtoll stops at its own limits and the clamp then brings the value into 32 bits, so
    // "3000000000" gives 2147483647 instead of wrapping to a negative number.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

message::ptr MakeIdObject(const std::string& id)
{
    auto object = message::MakeObject();
    object->Set("id", id);
    return object;
}

} // namespace

// The two callbacks of one Connect, of which at most one ever runs. Taking either clears the other
// under the mutex, and a second take gives an empty function. The login reply, a drained queue and
// the end of the connection may all try to answer the same join; whoever takes first wins. The
// function taken is called after the mutex is released.
struct ConferenceSocketSignalingChannel::PendingJoin {
    std::mutex mutex;
    std::function<void(sio::message::ptr)> on_success;
    FailureCallback on_failure;

    std::function<void(sio::message::ptr)> TakeSuccess()
    {
        std::lock_guard lock(mutex);
        on_failure = nullptr;
        return std::exchange(on_success, nullptr);
    }
    FailureCallback TakeFailure()
    {
        std::lock_guard lock(mutex);
        on_success = nullptr;
        return std::exchange(on_failure, nullptr);
    }
};

// --- static rules ---

bool ConferenceSocketSignalingChannel::IsBase64Text(const std::string& text)
{
    // Tests the characters alone: an empty text or a misplaced "=" passes here, and Connect still
    // has to decode the text.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
               || c == '=';
    });
}

// Works out when to ask for a new ticket. Nullopt means that the ticket could not be decoded or
// parsed; in every other case there is a delay, if need be the default one.
std::optional<ConferenceSocketSignalingChannel::TicketTiming>
ConferenceSocketSignalingChannel::ReadTicketTiming(const std::string& ticket)
{
    auto decoded = netkit::Base64DecodeStrict(ticket);
    if (!decoded)
        return std::nullopt;
    auto json = ParseJson(*decoded);
    if (!json)
        return std::nullopt;
    TicketTiming timing;
    timing.refresh_delay_ms = kDefaultRefreshDelayMs;
    if (!json->isObject() || !json->isMember("notAfter") || !json->isMember("notBefore"))
        return timing;
    // Set before the two values are read, so members that are present but not decimal still count
    // as a validity, with the default delay.
    timing.has_validity = true;
    auto not_after = DecimalInteger(MemberText((*json)["notAfter"]));
    auto not_before = DecimalInteger(MemberText((*json)["notBefore"]));
    if (!not_after || !not_before)
        return timing; // not decimal: the default schedule
    // Widened because the difference of two 64-bit values need not fit in 64 bits, for instance
    // when notBefore is a large negative number.
    __int128 difference = static_cast<__int128>(*not_after) - *not_before;
    // The refresh comes after a third of the validity: notBefore 1000 and notAfter 901000 differ
    // by 900000, which gives 300000 ms, or five minutes. A difference below 4, negative ones
    // included, keeps the default, so the delay is never zero.
    if (difference >= 4) {
        __int128 delay = difference / 3;
        // A validity beyond the 32-bit delay refreshes at the longest delay that fits.
        timing.refresh_delay_ms = delay > INT32_MAX ? INT32_MAX : static_cast<int32_t>(delay);
    }
    return timing;
}

// --- lifecycle ---

ConferenceSocketSignalingChannel::ConferenceSocketSignalingChannel() : ConferenceSocketSignalingChannel(Settings()) {}

ConferenceSocketSignalingChannel::ConferenceSocketSignalingChannel(Settings settings)
    : m_settings(std::move(settings))
{
}

// Stops the refresh thread, drops the connection, and then answers whatever still waits: queued
// messages and an open join with a failure, disconnect callbacks as done. The waiting items are
// moved out under their locks and called after them.
ConferenceSocketSignalingChannel::~ConferenceSocketSignalingChannel()
{
    m_stop_flag = true;
    {
        std::lock_guard lock(m_refresh_mutex);
        m_refresh_condition.notify_all();
    }
    std::shared_ptr<std::thread> refresh;
    {
        std::lock_guard lock(m_refresh_thread_mutex);
        refresh = m_refresh_thread;
    }
    // Destroying a std::thread that is still joinable ends the program, so it is joined or
    // detached here. RunTicketRefresh has returned by now: its thread holds a strong reference
    // while it runs, and the destructor could not have begun before that was released.
    if (refresh && refresh->joinable()) {
        // The last reference may go on the refresh thread itself; it cannot join itself.
        if (refresh->get_id() == std::this_thread::get_id())
            refresh->detach();
        else
            refresh->join();
    }
    m_socket_client.reset();

    // No connection is left to answer what still waits. The call-backs hold
    // their owners weakly; they run with no lock held and no listener left.
    std::deque<QueuedMessage> failed;
    {
        std::lock_guard lock(m_queue_mutex);
        m_send_mode = SendMode::kClosed;
        failed.swap(m_outgoing_messages);
    }
    std::shared_ptr<PendingJoin> join;
    std::vector<SuccessCallback> disconnected;
    {
        std::lock_guard lock(m_state_mutex);
        join = std::move(m_pending_join);
        disconnected.swap(m_disconnect_callbacks);
    }
    for (auto& m : failed)
        Fail(m.on_failure, ExceptionType::kConferenceNotConnected, "Failed to delivery message.");
    // If the login was still in the queue, its on_failure has already taken this join's callback
    // in the loop above. TakeFailure is then empty, and the caller hears of the failure once.
    if (join)
        if (auto f = join->TakeFailure())
            Fail(f, ExceptionType::kConferenceNotConnected, "Socket.IO is not connected.");
    for (auto& callback : disconnected)
        if (callback)
            callback();
}

void ConferenceSocketSignalingChannel::AddObserver(SignalingChannelObserver& observer)
{
    // Compared by address, so an object is listed once and a single RemoveObserver ends its
    // notices.
    if (std::find(m_observers.begin(), m_observers.end(), &observer) != m_observers.end()) {
        OWT_LOG(kInfo, "Adding duplicated observer.");
        return;
    }
    m_observers.push_back(&observer);
}

void ConferenceSocketSignalingChannel::RemoveObserver(SignalingChannelObserver& observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer), m_observers.end());
}

// Checks the token, replaces a session that is still running, installs the listeners and starts
// the connection. Token errors are reported directly from this call. Otherwise the outcome comes
// later through the join: on_success with the room from the login reply, or on_failure.
void ConferenceSocketSignalingChannel::Connect(const std::string& token,
                                               std::function<void(sio::message::ptr)> on_success,
                                               FailureCallback on_failure)
{
    if (!IsBase64Text(token)) {
        Fail(on_failure, ExceptionType::kConferenceInvalidToken, "Invalid token.");
        return;
    }
    auto decoded = netkit::Base64DecodeStrict(token);
    if (!decoded) {
        Fail(on_failure, ExceptionType::kConferenceInvalidToken, "Invalid token.");
        return;
    }
    {
        // A ticket belongs to the session that issued it. With it cleared, a drop before the new
        // login is answered leads to a fresh login and not to a re-login into the earlier session.
        std::lock_guard lock(m_state_mutex);
        m_reconnection_ticket.clear();
    }
    m_relogin_pending = false;
    auto json = ParseJson(*decoded);
    if (!json) {
        OWT_LOG(kError, "Parsing token failed.");
        Fail(on_failure, ExceptionType::kConferenceInvalidToken, "Invalid token.");
        return;
    }
    std::string host = json->isObject() && json->isMember("host") ? MemberText((*json)["host"]) : std::string();
    // The token, tickets and SDP fingerprints go this way: plain only when the
    // host says "http://", TLS with chain and host name checked otherwise.
    std::string address = StartsWithNoCase(host, "http://") || StartsWithNoCase(host, "https://") ? host : "https://" + host;

    // A session still running is replaced: its connection is dropped without
    // an end of its own, so what waited on it is answered here.
    auto join = std::make_shared<PendingJoin>();
    join->on_success = std::move(on_success);
    join->on_failure = std::move(on_failure);
    uint64_t session;
    std::shared_ptr<PendingJoin> replaced_join;
    std::vector<SuccessCallback> replaced_disconnects;
    {
        // The new number switches off the earlier session's listeners, since OnOpen and
        // OnConnectionEnded return when theirs differs from m_session. It changes in the same
        // locked section that takes the old waiters, so the old session's end either answers them
        // itself or finds them gone, and none is answered twice.
        std::lock_guard lock(m_state_mutex);
        if (m_session_active) {
            replaced_join = std::move(m_pending_join);
            replaced_disconnects.swap(m_disconnect_callbacks);
        }
        session = ++m_session;
        m_session_active = true;
        m_logged_in = false;
        m_quiet_end = false;
        m_pending_join = join;
    }
    std::deque<QueuedMessage> replaced;
    {
        // Messages emitted from here on are queued, and OnOpen sends them right after the login.
        std::lock_guard lock(m_queue_mutex);
        replaced.swap(m_outgoing_messages);
        m_send_mode = SendMode::kHold; // until the socket opens
    }
    // Called with no lock held and with the mode already at hold, so a failure callback that sends
    // again has its message kept for the new session.
    for (auto& m : replaced)
        Fail(m.on_failure, ExceptionType::kConferenceNotConnected, "Failed to delivery message.");
    if (replaced_join)
        if (auto f = replaced_join->TakeFailure())
            Fail(f, ExceptionType::kConferenceNotConnected, "Socket.IO is not connected.");
    for (auto& callback : replaced_disconnects)
        if (callback)
            callback();

    auto socket = m_socket_client->Socket();
    m_socket_client->SetReconnectAttempts(kReconnectionAttempts);
    m_socket_client->SetReconnectDelay(m_settings.reconnect_delay_ms);

    // The channel owns the socket client, so a strong reference inside its listeners would be a
    // cycle that keeps both alive. This needs the channel to be held by a shared pointer;
    // otherwise lock gives null and the listeners do nothing.
    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    m_socket_client->SetSocketCloseListener([weak](const std::string&) {
        OWT_LOG(kInfo, "Socket.IO disconnected.");
        if (auto self = weak.lock())
            self->OnSocketClosed();
    });
    // Both this listener and the close listener lead to OnConnectionEnded. Should both fire for
    // one session, the second finds m_session_active false and returns.
    m_socket_client->SetFailListener([weak, session] {
        OWT_LOG(kError, "Socket.IO connection failed.");
        if (auto self = weak.lock())
            self->OnConnectionEnded(session);
    });
    m_socket_client->SetReconnectingListener([weak] {
        OWT_LOG(kInfo, "Socket.IO reconnecting.");
        if (auto self = weak.lock())
            self->OnReconnecting();
    });
    // The library's last word on a connection that did not fail: closed by
    // either side, ended by the server, or lost with no attempt left.
    m_socket_client->SetCloseListener([weak, session](sio::client::close_reason) {
        if (auto self = weak.lock())
            self->OnConnectionEnded(session);
    });
    // The token and the join are captured by value because the socket may open more than once: a
    // reconnection without a ticket logs in again with the same token.
    m_socket_client->SetOpenListener([weak, session, token, join] {
        if (auto self = weak.lock())
            self->OnOpen(session, token, join);
    });

    // The listeners and event handlers are in place before the connection starts, so an early open
    // or event is not missed.
    RegisterEvents();
    m_socket_client->Connect(address);
    m_stop_flag = false;
}

// Runs each time the socket opens, at first and after a reconnection, and takes one of four ways:
// a replaced session does nothing, a waiting Disconnect closes the socket, a pending re-login
// sends the ticket, and anything else sends a full login.
void ConferenceSocketSignalingChannel::OnOpen(uint64_t session, const std::string& token,
                                              const std::shared_ptr<PendingJoin>& join)
{
    {
        std::lock_guard lock(m_state_mutex);
        if (session != m_session)
            return;
        if (!m_disconnect_callbacks.empty()) {
            // A Disconnect is waiting for this connection to end: it does not log in again.
            m_socket_client->Close();
            return;
        }
    }
    // OnReconnecting sets this flag when a ticket is at hand. The re-login goes straight to the
    // socket and not into the queue; the mode stays at hold until OnReloginReply accepts the
    // answer and resends what waits.
    if (m_relogin_pending) {
        std::string ticket;
        {
            std::lock_guard lock(m_state_mutex);
            ticket = m_reconnection_ticket;
        }
        std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
        m_socket_client->Socket()->Emit(kEventNameRelogin, sio::message::list(message::MakeString(ticket)),
                                        [weak](const sio::message::list& ack) {
                                            if (auto self = weak.lock())
                                                self->OnReloginReply(ack);
                                        });
        return;
    }
    auto info = owt::base::GetSystemInfo();
    // Builds one entry of the user agent. The key of the first value differs: "type" for the sdk,
    // "name" for the operating system and the runtime.
    auto pair = [](const char* first_key, const std::string& first, const std::string& second) {
        auto object = message::MakeObject();
        object->Set(first_key, first);
        object->Set("version", second);
        return object;
    };
    auto user_agent = message::MakeObject();
    user_agent->Set("sdk", pair("type", info.sdk.type, info.sdk.version));
    user_agent->Set("os", pair("name", info.os.name, info.os.version));
    user_agent->Set("runtime", pair("name", info.runtime.name, info.runtime.version));
    auto login = message::MakeObject();
    login->Set("token", token);
    login->Set("userAgent", user_agent);
    login->Set("protocol", "1.0");

    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    // Emit cannot be used for the login: the mode is still hold, so Emit would only store it, and
    // it has to go out ahead of the messages that already wait.
    QueuedMessage entry;
    entry.name = kEventNameLogin;
    entry.arguments = sio::message::list(login);
    entry.ack = [weak, join](const sio::message::list& ack) {
        if (auto self = weak.lock())
            self->OnLoginReply(ack, join);
    };
    // Lets every path that drains the queue reach the caller of Connect, unless the login reply
    // has taken the callbacks before.
    entry.on_failure = [join](std::unique_ptr<Exception> e) {
        if (auto f = join->TakeFailure())
            f(std::move(e));
    };
    // The address is used as a mark to recognise this join's entries below; it is compared, not
    // followed.
    entry.login_of = join.get();

    // A fresh login starts a new session on the server: what went out on an
    // earlier connection will never be answered, and what was held goes out
    // now, after the login.
    std::deque<QueuedMessage> dead;
    {
        std::lock_guard lock(m_queue_mutex);
        std::deque<QueuedMessage> kept;
        // Sorts the queue in three ways. With this join's earlier login (sent), A (sent) and B
        // (not sent) waiting, the old login is dropped without a word because the new one carries
        // the same join, A is failed after the lock, and B is kept and sent behind the new login.
        for (auto& m : m_outgoing_messages) {
            if (!m.sent)
                kept.push_back(std::move(m));
            else if (m.login_of != join.get())
                dead.push_back(std::move(m));
            // else: this join's earlier login, replaced by the one below
        }
        m_outgoing_messages.swap(kept);
        entry.id = m_next_message_id++;
        SendOnSocket(entry);
        for (auto& m : m_outgoing_messages)
            SendOnSocket(m);
        // Sent first but stored last, which does no harm because OnEmitAck looks entries up by id.
        // Its ack cannot come too early either, since OnEmitAck waits for the queue lock held
        // here.
        m_outgoing_messages.push_back(std::move(entry));
        m_send_mode = SendMode::kSend;
    }
    for (auto& m : dead)
        Fail(m.on_failure, ExceptionType::kConferenceNotConnected, "Failed to delivery message.");
    m_relogin_pending = false;
    m_reconnection_attempts = 0;
}

// Expects a status word followed by the room. Too short a reply, or the words "error" and
// "timeout", fail the join. The callbacks come from the join and not from the channel, so a reply
// to a replaced login cannot touch the newer join.
void ConferenceSocketSignalingChannel::OnLoginReply(const sio::message::list& ack,
                                                    const std::shared_ptr<PendingJoin>& join)
{
    if (ack.size() < 2) {
        OWT_LOG(kError, "Received unknown message while sending token.");
        if (auto f = join->TakeFailure())
            Fail(f, ExceptionType::kConferenceInvalidResponse, "Received unknown message from server.");
        return;
    }
    const std::string& word = ack[0]->GetString();
    if (ack[0]->Is(message::flag::string) && (word == kWordError || word == kWordTimeout)) {
        OWT_LOG(kError, "Server returns " + word + " while joining a conference.");
        if (auto f = join->TakeFailure())
            Fail(f, ExceptionType::kConferenceInvalidResponse, "Received error message from server.");
        return;
    }
    // The ticket is stored and m_logged_in set before the callback runs. If the connection drops
    // straight afterwards, there is already a ticket to log in again with, and the observers will
    // be told of the end.
    auto room = ack[1];
    if (auto ticket = room->Find("reconnectionTicket"))
        StoreReconnectionTicket(ticket->GetString());
    {
        std::lock_guard lock(m_state_mutex);
        m_logged_in = true;
    }
    if (auto f = join->TakeSuccess())
        f(room);
}

// A refused or malformed reply ends the session: the attempt count is put at its limit before
// Close, which makes OnConnectionEnded tell the observers, and the messages still held are failed
// there. A good reply applies the room state and only then releases those messages.
void ConferenceSocketSignalingChannel::OnReloginReply(const sio::message::list& ack)
{
    if (ack.size() < 2) {
        OWT_LOG(kWarning, "Received unknown message while reconnection ticket.");
        m_reconnection_attempts = kReconnectionAttempts;
        m_socket_client->Close();
        return;
    }
    const std::string& word = ack[0]->GetString();
    if (word == kWordError || word == kWordTimeout) {
        OWT_LOG(kWarning, "Server returns " + word + " when relogin. Maybe an invalid reconnection ticket.");
        m_reconnection_attempts = kReconnectionAttempts;
        m_socket_client->Close();
        return;
    }
    // The new ticket also carries the state of the room. It is applied before the waiting messages
    // are resent, so the observers know the changed room before any of those is answered.
    if (ack[1]->Is(message::flag::string)) {
        StoreReconnectionTicket(ack[1]->GetString());
        ApplyRoomSnapshot(ack[1]->GetString());
    }
    OWT_LOG(kVerbose, "Reconnection success");
    m_reconnection_attempts = 0;
    ResendQueuedMessages();
}

namespace {

// A snapshot leaf: numbers stay numbers (integers as integer messages), so
// that the stream parser reads resolutions, frame rates and sample rates as
// the join result gives them; flags become their text, objects and arrays
// empty text.
message::ptr SnapshotLeaf(const Json::Value& object, const char* key)
{
    const Json::Value& v = object.isObject() ? object[key] : Json::Value::nullSingleton();
    // Whole numbers are tested first, and the library counts 30.0 as one: 30 and 30.0 become
    // integers, 29.97 a double. A whole number too large for a signed 64-bit value falls through
    // to text, and an absent key gives empty text.
    if (v.isInt64())
        return message::MakeInt(v.asInt64());
    if (v.isDouble() && !v.isIntegral())
        return message::MakeDouble(v.asDouble());
    return message::MakeString(MemberText(v));
}

std::string SnapshotText(const Json::Value& object, const char* key)
{
    return object.isObject() ? MemberText(object[key]) : std::string();
}

// Returns a reference into the given value, or to the library's shared null, so lookups can be
// chained without a test at each step. The parsed document must outlive the result.
const Json::Value& SnapshotMember(const Json::Value& object, const char* key)
{
    return object.isObject() ? object[key] : Json::Value::nullSingleton();
}

// A member that is present with a null value counts as present.
bool SnapshotHas(const Json::Value& object, const char* key)
{
    return object.isObject() && object.isMember(key);
}

// Sets every key asked for, with empty text for an absent one, so the result has the same members
// whatever the snapshot holds.
message::ptr SnapshotObject(const Json::Value& from, std::initializer_list<const char*> keys)
{
    auto o = message::MakeObject();
    for (const char* key : keys)
        o->Set(key, SnapshotLeaf(from, key));
    return o;
}

message::ptr SnapshotUser(const Json::Value& owner)
{
    return SnapshotObject(SnapshotMember(owner, "user"), { "name", "cid", "uid" });
}

// Builds the shape that the "stream" event handler gives to updates. For id "s1", field
// "audio.status" and value "active" the result is an object with that id and an "event" that holds
// the field and the value.
message::ptr StatusUpdate(const std::string& id, const char* field, const std::string& value)
{
    auto event = message::MakeObject();
    event->Set("field", field);
    event->Set("value", value);
    auto update = MakeIdObject(id);
    update->Set("event", event);
    return update;
}

} // namespace

// Replays the room in a ticket to the observers after a re-login: the participants first, then the
// streams one by one, then OnServerConnected. An unreadable ticket returns before any observer is
// called, while a ticket without a room still ends with OnServerConnected.
void ConferenceSocketSignalingChannel::ApplyRoomSnapshot(const std::string& ticket)
{
    auto decoded = netkit::Base64DecodeStrict(ticket);
    auto json = decoded ? ParseJson(*decoded) : std::nullopt;
    if (!json) {
        OWT_LOG(kWarning, "Cannot parse reconnection ticket.");
        return;
    }
    bool screen_cast = false;
    if (!SnapshotHas(*json, "room")) {
        sys::WriteStdout("Reconnection ticket holds no room.\n");
    } else {
        const Json::Value& room = (*json)["room"];
        const Json::Value& participants = SnapshotMember(room, "participants");
        SignalingChannelObserver::ParticipantFields fields;
        if (participants.isArray()) {
            for (const auto& p : participants) {
                auto& entry = fields[SnapshotText(p, "id")];
                entry.clear(); // a later participant of the same id replaces the earlier one
                for (const char* key : { "id", "user", "role", "platform", "ptid" })
                    entry[key] = SnapshotText(p, key);
            }
        }
        // An absent or empty participant list makes no call at all, so observers are not handed an
        // empty map.
        if (!fields.empty())
            ForEachObserver([&](SignalingChannelObserver& o) { o.OnParticipantsUpdated(fields); });
        const Json::Value& streams = SnapshotMember(room, "streams");
        if (streams.isArray()) {
            // Only streams of type "forward" are replayed; others are passed over before anything
            // is built for them.
            for (const auto& s : streams) {
                if (SnapshotText(s, "type") != "forward")
                    continue;
                const std::string id = SnapshotText(s, "id");
                auto stream = MakeIdObject(id);
                stream->Set("type", "forward");
                // Both updates start with the id alone and are replaced once a track is found. An
                // update without an "event" therefore means that the media has no such track.
                auto audio_update = MakeIdObject(id);
                auto video_update = MakeIdObject(id);
                const bool has_media = SnapshotHas(s, "media");
                if (has_media) {
                    const Json::Value& media = s["media"];
                    auto media_message = message::MakeObject();
                    if (SnapshotHas(media, "audio")) {
                        const Json::Value& a = media["audio"];
                        auto audio = message::MakeObject();
                        const std::string status = SnapshotText(a, "status");
                        audio->Set("status", status);
                        audio->Set("source", SnapshotText(a, "source"));
                        audio->Set("format", SnapshotObject(SnapshotMember(a, "format"),
                                                            { "codec", "sampleRate", "channelNum" }));
                        media_message->Set("audio", audio);
                        audio_update = StatusUpdate(id, "audio.status", status);
                        sys::WriteStdout("audio status: " + status + "\n");
                    }
                    if (SnapshotHas(media, "video")) {
                        const Json::Value& v = media["video"];
                        auto video = message::MakeObject();
                        const std::string status = SnapshotText(v, "status");
                        const std::string source = SnapshotText(v, "source");
                        video->Set("status", status);
                        video->Set("source", source);
                        video->Set("format", SnapshotObject(SnapshotMember(v, "format"), { "codec", "profile" }));
                        const Json::Value& parameters = SnapshotMember(v, "parameters");
                        auto p = message::MakeObject();
                        p->Set("resolution", SnapshotObject(SnapshotMember(parameters, "resolution"),
                                                            { "width", "height" }));
                        p->Set("framerate", SnapshotLeaf(parameters, "framerate"));
                        video->Set("parameters", p);
                        media_message->Set("video", video);
                        video_update = StatusUpdate(id, "video.status", status);
                        sys::WriteStdout("video status: " + status + "\n");
                        sys::WriteStdout("video source: " + source + "\n");
                        // One such stream is enough: the flag is not reset by later streams, and
                        // it reaches the observers in the OnServerConnected call at the end.
                        if (source == "screen-cast")
                            screen_cast = true;
                    }
                    stream->Set("media", media_message);
                }
                if (SnapshotHas(s, "info")) {
                    const Json::Value& info = s["info"];
                    // "user" is an object of its own, which SnapshotLeaf would reduce to empty
                    // text, so it is built separately and added below.
                    auto i = SnapshotObject(info, { "type", "url", "owner" });
                    i->Set("user", SnapshotUser(info));
                    stream->Set("info", i);
                }
                if (SnapshotHas(s, "shareInfo")) {
                    const Json::Value& share = s["shareInfo"];
                    auto i = message::MakeObject();
                    i->Set("user", SnapshotUser(share));
                    i->Set("platform", SnapshotLeaf(share, "platform"));
                    stream->Set("shareInfo", i);
                }
                // The call comes last because it hands over the finished stream object. A stream
                // without media is noted on standard output, and the observers get no call for it.
                ForEachObserver([&](SignalingChannelObserver& o) {
                    if (has_media)
                        o.OnStreamAddedOrUpdated(stream, audio_update, video_update);
                    else
                        sys::WriteStdout("Stream " + id + " has no media.\n");
                });
            }
        }
    }
    std::unordered_map<std::string, bool> flags { { "isHaveScreenCast", screen_cast } };
    ForEachObserver([&](SignalingChannelObserver& o) { o.OnServerConnected(flags); });
}

// Sends are held first, with or without a ticket, so that nothing reaches the new connection ahead
// of its login. Without a ticket nothing more is done here, and OnOpen logs in with the token
// again; with one, the attempt is counted and the observers are told.
void ConferenceSocketSignalingChannel::OnReconnecting()
{
    HoldSends();
    bool has_ticket;
    {
        std::lock_guard lock(m_state_mutex);
        has_ticket = !m_reconnection_ticket.empty();
    }
    if (!has_ticket)
        return;
    m_relogin_pending = true;
    ++m_reconnection_attempts;
    ForEachObserver([](SignalingChannelObserver& o) { o.OnServerReconnecting(); });
}

void ConferenceSocketSignalingChannel::OnSocketClosed()
{
    // Whether a reconnection follows is the library's to say (its close or
    // fail listener); until then new messages wait for the next connection.
    HoldSends();
}

void ConferenceSocketSignalingChannel::HoldSends()
{
    // Only sending turns into holding. A closed mode must stay closed: held messages would
    // otherwise collect with no connection to come that sends or fails them.
    std::lock_guard lock(m_queue_mutex);
    if (m_send_mode == SendMode::kSend)
        m_send_mode = SendMode::kHold;
}

// Ends the given session once; a replaced or already ended one returns at the first test. The
// waiters are moved out under the state lock and answered without it: queued messages, then the
// join, then the disconnect callbacks, with the observers last.
void ConferenceSocketSignalingChannel::OnConnectionEnded(uint64_t session)
{
    std::shared_ptr<PendingJoin> join;
    std::vector<SuccessCallback> disconnected;
    bool tell_observers;
    {
        std::lock_guard lock(m_state_mutex);
        if (session != m_session || !m_session_active)
            return;
        m_session_active = false;
        join = std::move(m_pending_join);
        disconnected.swap(m_disconnect_callbacks);
        // Must follow the swap above, since it asks whether a Disconnect was waiting. A quiet end
        // tells the observers nothing. Otherwise they hear of it after a login, at the attempt
        // limit, or on a Disconnect; a first connection that fails below the limit is reported
        // through the join alone.
        tell_observers = !m_quiet_end
                         && (m_logged_in || m_reconnection_attempts >= kReconnectionAttempts || !disconnected.empty());
    }
    {
        // Closed before the queue is drained, so a failure callback that sends again is refused at
        // once and leaves nothing behind in the queue.
        std::lock_guard lock(m_queue_mutex);
        m_send_mode = SendMode::kClosed;
    }
    FailQueuedMessages();
    // A join whose connection never carried a login reply is told so once.
    if (join)
        if (auto f = join->TakeFailure())
            Fail(f, ExceptionType::kConferenceNotConnected, "Socket.IO is not connected.");
    for (auto& callback : disconnected)
        if (callback)
            callback();
    if (tell_observers)
        ForEachObserver([](SignalingChannelObserver& o) { o.OnServerDisconnected(); });
}

// Three cases: with nothing to end, on_failure is called at once; an open socket sends a logout
// and closes when that is answered; a socket between connections is closed directly. on_success is
// not called here but waits in m_disconnect_callbacks for the session to end.
void ConferenceSocketSignalingChannel::Disconnect(SuccessCallback on_success, FailureCallback on_failure)
{
    bool open = m_socket_client->Opened();
    bool not_connected;
    {
        std::lock_guard lock(m_state_mutex);
        // Never connected, or ended for good: nothing will call a disconnect
        // call-back any more, so none is kept.
        not_connected = !m_session_active || (!open && m_reconnection_attempts == 0);
        // Comes after the test above, which needs the old count. The callback is stored before the
        // logout or the close is started, so that the end of the session finds it.
        m_reconnection_attempts = kReconnectionAttempts;
        if (!not_connected)
            m_disconnect_callbacks.push_back(std::move(on_success));
    }
    if (not_connected) {
        Fail(on_failure, ExceptionType::kConferenceNotConnected, "Socket.IO is not connected.");
    } else if (open) {
        // A transport lost before the logout is answered does not come back.
        m_socket_client->SetReconnectAttempts(0);
        std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
        // Emitted straight on the socket and not queued, so it is not resent. Whatever the answer
        // says, messages still waiting are failed and the connection is closed.
        m_socket_client->Socket()->Emit(kEventNameLogout, sio::message::list(), [weak](const sio::message::list&) {
            if (auto self = weak.lock()) {
                self->FailQueuedMessages();
                self->m_socket_client->Close();
            }
        });
    } else {
        // Reconnecting: stop trying; the close ends the session.
        m_socket_client->Close();
    }
    m_stop_flag = true;
    // Taking the lock keeps the wake-up from being lost between the refresh thread's test of the
    // flag and its sleep. That thread would otherwise wait out its whole delay, and keep the
    // channel alive for as long.
    std::lock_guard lock(m_refresh_mutex);
    m_refresh_condition.notify_all();
}

void ConferenceSocketSignalingChannel::CloseSocketSync()
{
    if (!m_socket_client)
        return;
    {
        // Set before SyncClose, because the end of the session may be handled while that call
        // runs. It silences OnServerDisconnected only: an open join, disconnect callbacks and
        // queued messages are still answered.
        std::lock_guard lock(m_state_mutex);
        m_quiet_end = true;
    }
    // The refresh thread holds the channel; without a connection it has nothing to refresh.
    m_stop_flag = true;
    {
        std::lock_guard lock(m_refresh_mutex);
        m_refresh_condition.notify_all();
    }
    m_socket_client->SyncClose();
}

// --- reconnection ticket ---

void ConferenceSocketSignalingChannel::StoreReconnectionTicket(const std::string& ticket)
{
    // Login, re-login and refresh replies all come through here. The ticket is kept even when its
    // timing cannot be read; in that case this call starts no refresh thread.
    OWT_LOG(kVerbose, "On reconnection ticket: ");
    {
        std::lock_guard lock(m_state_mutex);
        m_reconnection_ticket = ticket;
    }
    auto timing = ReadTicketTiming(ticket);
    if (!timing) {
        OWT_LOG(kWarning, "Cannot parse reconnection ticket.");
        return;
    }
    if (timing->has_validity) {
        std::string line = "Reconnection ticket will expire in: " + std::to_string(timing->refresh_delay_ms / 1000)
                           + "seconds";
        OWT_LOG(kVerbose, line);
        sys::WriteStdout(line + "\n");
    }
    // Held over both the test and the creation, so two replies arriving together cannot start two
    // threads.
    std::lock_guard lock(m_refresh_thread_mutex);
    if (m_refresh_thread)
        return; // the running thread keeps its first delay
    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    int32_t delay = timing->refresh_delay_ms;
    // The thread takes a strong reference for as long as it runs, so the channel stays alive until
    // m_stop_flag is set by Disconnect or CloseSocketSync. If the channel has gone before the
    // thread gets going, it ends at once.
    m_refresh_thread = std::make_shared<std::thread>([weak, delay] {
        auto self = weak.lock();
        if (!self)
            return;
        self->RunTicketRefresh(delay);
    });
}

void ConferenceSocketSignalingChannel::RunTicketRefresh(int32_t delay_ms)
{
    std::chrono::milliseconds wait(delay_ms);
    // The setting, when given, may replace the computed delay. The result is fixed before the
    // loop: with 300000 ms a refresh goes out about every five minutes, whatever validity later
    // tickets carry.
    if (m_settings.refresh_wait)
        wait = m_settings.refresh_wait(wait);
    std::unique_lock lock(m_refresh_mutex);
    while (!m_stop_flag) {
        // Returns early only when the flag is set; a spurious wake-up goes back to waiting for the
        // rest of the delay. The flag is then tested again to tell a stop from a delay that has
        // run out.
        m_refresh_condition.wait_for(lock, wait, [this] { return m_stop_flag.load(); });
        if (m_stop_flag) {
            sys::WriteStdout("RefreshReconnectionTicket disconnected exit....\n");
            break;
        }
        sys::WriteStdout("RefreshReconnectionTicket....\n");
        // Called with m_refresh_mutex held. The reply's path through StoreReconnectionTicket takes
        // other locks and not this one, so it cannot block against the loop.
        RefreshReconnectionTicket();
    }
}

void ConferenceSocketSignalingChannel::RefreshReconnectionTicket()
{
    // Goes straight to the socket and not through the numbered queue, so a request lost with its
    // connection is not resent; the next round of the loop asks again.
    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    m_socket_client->Socket()->Emit(kEventNameRefreshTicket, sio::message::list(), [weak](const sio::message::list& ack) {
        auto self = weak.lock();
        if (!self)
            return;
        // Two elements are required: the status word, and then the new ticket on "ok" or the error
        // text otherwise. A failed refresh leaves the stored ticket as it was.
        if (ack.size() != 2) {
            OWT_LOG(kWarning, "Wired ack for refreshing reconnection ticket.");
            return;
        }
        if (ack[0]->GetString() == kWordOk)
            self->StoreReconnectionTicket(ack[1]->GetString());
        else
            OWT_LOG(kWarning, "Refresh reconnection ticket failed. Error: " + ack[1]->GetString());
    });
}

// --- numbered messages ---

void ConferenceSocketSignalingChannel::Emit(const std::string& name, const sio::message::list& arguments,
                                            AckCallback ack, FailureCallback on_failure)
{
    {
        // In hold mode the message is stored unsent, for OnOpen or ResendQueuedMessages to send.
        // The callbacks are moved only on the path that stores the message, so on_failure is still
        // intact for the refusal below, which runs after the lock is released.
        std::lock_guard lock(m_queue_mutex);
        if (m_send_mode != SendMode::kClosed) {
            QueuedMessage m{m_next_message_id++, name, arguments, std::move(ack), std::move(on_failure)};
            // Sent under the lock, so that the order on the wire is the order of
            // the ids and no message slips past a change of mode.
            if (m_send_mode == SendMode::kSend)
                SendOnSocket(m);
            // Stored before the lock is released, so even an immediate ack finds its entry.
            m_outgoing_messages.push_back(std::move(m));
            return;
        }
    }
    Fail(on_failure, ExceptionType::kConferenceNotConnected, "Failed to delivery message.");
}

void ConferenceSocketSignalingChannel::SendOnSocket(QueuedMessage& m)
{
    // Only posts to the network thread: safe under the queue lock.
    m.sent = true;
    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    // Copied because the message moves into the queue and gets a new id when it is resent. A late
    // ack for the earlier send then carries an id that matches nothing, and cannot use up the
    // resent message.
    int32_t id = m.id;
    m_socket_client->Socket()->Emit(m.name, m.arguments, [weak, id](const sio::message::list& reply) {
        OWT_LOG(kInfo, "Received ack for message ID: " + std::to_string(id));
        auto self = weak.lock();
        if (!self) {
            OWT_LOG(kWarning, "Signaling channel was destroyed before ack.");
            return;
        }
        self->OnEmitAck(id, reply);
    });
}

// Takes the entry with this id out of the queue and runs its ack handler. The search turns the
// queue like a ring, moving the front entry to the back until the wanted id is in front.
void ConferenceSocketSignalingChannel::OnEmitAck(int32_t id, const sio::message::list& reply)
{
    AckCallback ack;
    {
        std::lock_guard lock(m_queue_mutex);
        auto& queue = m_outgoing_messages;
        // The queue may have been drained between the send and the ack, and front on an empty
        // deque is undefined.
        if (!queue.empty()) {
            if (queue.front().id == id) {
                ack = std::move(queue.front().ack);
                queue.pop_front();
            } else {
                size_t moves = 0;
                for (;;) {
                    queue.push_back(std::move(queue.front()));
                    queue.pop_front();
                    // Ends the search for an id that is not queued after one full turn, which
                    // restores the order: 4, 5 becomes 5, 4 and then 4, 5 again. The test comes
                    // after the move, so a single entry is moved once and the loop stops.
                    if (++moves == queue.size())
                        break;
                    if (queue.front().id == id) {
                        ack = std::move(queue.front().ack);
                        queue.pop_front();
                        break;
                    }
                }
            }
        }
    }
    // Runs without the lock, so the handler may send again. The entry's on_failure went away with
    // the entry, so from here on a failure is the handler's to report.
    if (ack)
        ack(reply);
}

void ConferenceSocketSignalingChannel::FailQueuedMessages()
{
    // Taken out under the lock and failed after it: a failure call-back may call back into the channel.
    std::deque<QueuedMessage> failed;
    {
        std::lock_guard lock(m_queue_mutex);
        failed.swap(m_outgoing_messages);
    }
    for (auto& m : failed)
        Fail(m.on_failure, ExceptionType::kConferenceNotConnected, "Failed to delivery message.");
}

void ConferenceSocketSignalingChannel::ResendQueuedMessages()
{
    // Nothing was sent on this connection but the re-login: every message
    // waiting goes out once, under a new id, and new ones go out from here on.
    // All under the lock, so none is sent ahead of an older one.
    std::lock_guard lock(m_queue_mutex);
    // Takes messages that were sent but not answered as well as those never sent, because a
    // re-login carries the session on. After a full login OnOpen fails the sent ones instead.
    std::deque<QueuedMessage> resend;
    resend.swap(m_outgoing_messages);
    OWT_LOG(kInfo, "outgoing_messages_ number after swap: " + std::to_string(m_outgoing_messages.size()));
    for (auto& m : resend) {
        m.id = m_next_message_id++;
        SendOnSocket(m);
        m_outgoing_messages.push_back(std::move(m));
    }
    m_send_mode = SendMode::kSend;
}

// Judges a plain reply by its first word: "success" or "ok" runs on_success, any other word is a
// refusal, and a reply without a leading string is reported as unknown.
void ConferenceSocketSignalingChannel::HandleEmitAck(const sio::message::list& ack, SuccessCallback on_success,
                                                     FailureCallback on_failure)
{
    // An empty list has no first element: the same unknown message as a non-string one.
    if (ack.empty() || !ack[0]->Is(message::flag::string)) {
        OWT_LOG(kWarning, "The first element of emit ack is not a string.");
        Fail(on_failure, ExceptionType::kConferenceInvalidResponse, "Received unknown message from server.");
        return;
    }
    const std::string& word = ack[0]->GetString();
    if (word == kWordSuccess || word == kWordOk) {
        // Runs on a thread of its own that nobody joins: a slow callback does not hold up further
        // acks, but it has no fixed order with other callbacks and may outlive the channel.
        // Failures run on the thread that delivered the ack.
        if (on_success)
            std::thread(std::move(on_success)).detach();
        return;
    }
    OWT_LOG(kWarning, "Send message to MCU received negative ack.");
    // The server's detail goes to the log only; the caller receives the fixed text below.
    if (ack.size() >= 2 && ack[1]->Is(message::flag::string))
        OWT_LOG(kWarning, "Detail negative ack message: " + ack[1]->GetString());
    Fail(on_failure, ExceptionType::kConferenceInvalidResponse, "Negative acknowledgment from server.");
}

// --- senders ---

namespace {

// Wraps HandleEmitAck for storage in the channel's own queue. The reference is weak because a
// strong one would make the channel own itself. Once the channel has gone, this handler calls
// neither callback.
ConferenceSocketSignalingChannel::AckCallback GenericAck(std::weak_ptr<ConferenceSocketSignalingChannel> weak,
                                                        ConferenceSocketSignalingChannel::SuccessCallback on_success,
                                                        ConferenceSocketSignalingChannel::FailureCallback on_failure)
{
    return [weak, on_success, on_failure](const sio::message::list& ack) {
        if (auto self = weak.lock())
            self->HandleEmitAck(ack, on_success, on_failure);
    };
}

} // namespace

// Sends a publish or subscribe request and passes the id in the reply to on_success. The labels
// only choose the event name and are not sent from here; the publish label wins when both are
// given.
void ConferenceSocketSignalingChannel::SendInitializationMessage(sio::message::ptr options,
                                                                 std::string publish_stream_label,
                                                                 std::string subscribe_stream_label,
                                                                 std::function<void(std::string)> on_success,
                                                                 FailureCallback on_failure)
{
    std::string name;
    if (!publish_stream_label.empty())
        name = kEventNamePublish;
    else if (!subscribe_stream_label.empty())
        name = kEventNameSubscribe;
    sio::message::list args;
    args.push(options);
    auto reply = [on_success, on_failure, name](const sio::message::list& ack) {
        OWT_LOG(kInfo, "Received ack from server.");
        if (!on_success) {
            OWT_LOG(kWarning, "Does not implement success callback. Make sure it is what you want.");
            return;
        }
        // A list without the two elements that a reply has is an unknown message.
        if (ack.size() < 2 || !ack[0]->Is(message::flag::string)) {
            OWT_LOG(kWarning, "The first element of publish ack is not a string.");
            Fail(on_failure, ExceptionType::kConferenceInvalidResponse, "Received unkown message from server.");
            return;
        }
        const std::string& word = ack[0]->GetString();
        // On "ok" the second element is expected to be an object, and the value of its "id" is
        // what on_success receives.
        if (word == kWordOk) {
            if (ack[1]->Is(message::flag::object)) {
                std::string id = ack[1]->StringAt("id");
                if (name == kEventNamePublish || name == kEventNameSubscribe)
                    on_success(id);
            }
            return;
        }
        // Here the server's own text reaches the caller, under an error type of its own;
        // HandleEmitAck, by contrast, only logs such a detail.
        if (word == kWordError && ack[1]->Is(message::flag::string)) {
            Fail(on_failure, ExceptionType::kConferenceServerError, ack[1]->GetString());
            return;
        }
        Fail(on_failure, ExceptionType::kConferenceInvalidResponse, "Ack for initializing message is not expected.");
    };
    // on_failure is held twice, by the reply handler and by the queue entry. Only one of them can
    // use it, because OnEmitAck removes the entry before it runs the handler.
    Emit(name, args, reply, on_failure);
}

// From here down the senders differ in event name and body only. GenericAck judges the reply, and
// the on_failure given to Emit covers a message that is refused or never answered.
void ConferenceSocketSignalingChannel::SendSdp(sio::message::ptr message, SuccessCallback on_success,
                                               FailureCallback on_failure)
{
    sio::message::list args;
    args.push(message);
    args.push(message::MakeNull());
    Emit(kEventNameSoac, args, GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

void ConferenceSocketSignalingChannel::SendStreamEvent(const std::string& event, const std::string& stream_id,
                                                       SuccessCallback on_success, FailureCallback on_failure)
{
    Emit(event, sio::message::list(MakeIdObject(stream_id)), GenericAck(weak_from_this(), on_success, on_failure),
         on_failure);
}

void ConferenceSocketSignalingChannel::SendCustomMessage(const std::vector<int64_t>& message,
                                                         const std::string& receiver, SuccessCallback on_success,
                                                         FailureCallback on_failure)
{
    auto body = message::MakeObject();
    // An empty receiver addresses everybody in the conference, written as "all".
    body->Set("to", receiver.empty() ? std::string("all") : receiver);
    auto array = message::MakeArray();
    for (int64_t v : message)
        array->Append(message::MakeInt(v));
    body->Set("message", array);
    Emit(kEventNameText, sio::message::list(body), GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

void ConferenceSocketSignalingChannel::SendCustomMessage(const std::string& message, const std::string& receiver,
                                                         SuccessCallback on_success, FailureCallback on_failure)
{
    auto body = message::MakeObject();
    body->Set("to", receiver.empty() ? std::string("all") : receiver);
    body->Set("message", message);
    Emit(kEventNameText, sio::message::list(body), GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

void ConferenceSocketSignalingChannel::SendStreamControlMessage(const std::string& stream_id, const std::string& data,
                                                                const std::string& operation,
                                                                SuccessCallback on_success, FailureCallback on_failure)
{
    auto body = message::MakeObject();
    body->Set("id", stream_id);
    body->Set("operation", operation);
    // Only these four operations carry data. For any other the field is left out of the body
    // altogether, and the argument is ignored.
    if (operation == "pause" || operation == "play" || operation == "mix" || operation == "unmix")
        body->Set("data", data);
    Emit(kEventNameStreamControl, sio::message::list(body), GenericAck(weak_from_this(), on_success, on_failure),
         on_failure);
}

void ConferenceSocketSignalingChannel::SendSubscriptionControlMessage(const std::string& subscription_id,
                                                                      const std::string& data,
                                                                      const std::string& operation,
                                                                      SuccessCallback on_success,
                                                                      FailureCallback on_failure)
{
    auto body = message::MakeObject();
    body->Set("id", subscription_id);
    body->Set("operation", operation);
    // Subscriptions know fewer operations with data: "pause" with "video" sends id, operation and
    // data, while an operation outside these two sends the first two fields alone.
    if (operation == "pause" || operation == "play")
        body->Set("data", data);
    Emit(kEventNameSubscriptionControl, sio::message::list(body),
         GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

// Shares its event with the control message above, but the body is sent as given: nothing is added
// here, so the caller must have put the subscription's id and the operation into it.
void ConferenceSocketSignalingChannel::SendSubscriptionUpdateMessage(sio::message::ptr options,
                                                                     SuccessCallback on_success,
                                                                     FailureCallback on_failure)
{
    sio::message::list args;
    args.push(options);
    Emit(kEventNameSubscriptionControl, args, GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

void ConferenceSocketSignalingChannel::Unsubscribe(const std::string& id, SuccessCallback on_success,
                                                   FailureCallback on_failure)
{
    Emit(kEventNameUnsubscribe, sio::message::list(MakeIdObject(id)),
         GenericAck(weak_from_this(), on_success, on_failure), on_failure);
}

// --- incoming events ---

void ConferenceSocketSignalingChannel::RegisterEvents()
{
    auto socket = m_socket_client->Socket();
    std::weak_ptr<ConferenceSocketSignalingChannel> weak = weak_from_this();
    // The handlers reach the channel only while it lives (an event may be
    // dispatched while the destructor closes the client).
    auto on = [&](const char* name, std::function<void(const message::ptr&)> handler) {
        // The handlers below capture this without owning it. That holds because self keeps the
        // channel alive until the handler has returned.
        socket->On(name, [weak, handler](const std::string&, const message::ptr& data, bool, sio::message::list&) {
            if (auto self = weak.lock())
                handler(data);
        });
    };
    // Accepts null, so the result of a Find can be passed in without a test of its own.
    auto is_string = [](const message::ptr& m) { return m && m->Is(message::flag::string); };

    on(kEventNameStream, [this, is_string](const message::ptr& data) {
        OWT_LOG(kVerbose, "Received stream event.");
        auto status = data->Find("status");
        auto id = data->Find("id");
        if (!is_string(status) || !is_string(id))
            return;
        auto body = data->Find("data");
        const std::string& s = status->GetString();
        // Observers get a different shape for each status: the data object itself for "add", the
        // id with the data as "event" for "update", and the id alone for "remove". An "add"
        // without an object is dropped, while an "update" without one is still passed on with only
        // the id.
        if (s == "add") {
            if (body && body->Is(message::flag::object))
                ForEachObserver([&](SignalingChannelObserver& o) { o.OnStreamAdded(body); });
        } else if (s == "update") {
            auto update = MakeIdObject(id->GetString());
            if (body && body->Is(message::flag::object))
                update->Set("event", body);
            ForEachObserver([&](SignalingChannelObserver& o) { o.OnStreamUpdated(update); });
        } else if (s == "remove") {
            auto removed = MakeIdObject(id->GetString());
            ForEachObserver([&](SignalingChannelObserver& o) { o.OnStreamRemoved(removed); });
        }
    });
    on(kEventNameText, [this, is_string](const message::ptr& data) {
        OWT_LOG(kVerbose, "Received custom message.");
        std::string from = data->StringAt("from");
        std::string text = data->StringAt("message");
        // A message that names no receiver is reported as sent to "me".
        std::string to = is_string(data->Find("to")) ? data->StringAt("to") : std::string("me");
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnCustomMessage(from, text, to); });
    });
    on(kEventNameParticipant, [this, is_string](const message::ptr& data) {
        OWT_LOG(kVerbose, "Received user join/leave message.");
        if (!data->Is(message::flag::object) || !is_string(data->Find("action")))
            return;
        const std::string action = data->StringAt("action");
        auto body = data->Find("data");
        // The data differs by action: a join carries an object that must have a text id, a leave
        // carries a plain string. Anything else is dropped without a call.
        if (action == "join") {
            if (body && body->Is(message::flag::object) && is_string(body->Find("id")))
                ForEachObserver([&](SignalingChannelObserver& o) { o.OnUserJoined(body); });
        } else if (action == "leave") {
            if (is_string(body))
                ForEachObserver([&](SignalingChannelObserver& o) { o.OnUserLeft(body); });
        }
    });
    on(kEventNameProgress, [this](const message::ptr& data) {
        OWT_LOG(kVerbose, "Received signaling message from erizo.");
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnSignalingMessage(data); });
    });
    on(kEventNameDrop, [this, is_string](const message::ptr& data) {
        OWT_LOG(kInfo, "Received drop message.");
        std::string participant, origin;
        if (is_string(data->Find("participant")))
            participant = data->StringAt("participant");
        if (is_string(data->Find("origin")))
            origin = data->StringAt("origin");
        // Reconnecting is switched off before the observers are told, so that the library does not
        // bring the session back when the dropped connection closes.
        m_socket_client->SetReconnectAttempts(0);
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnDrop(participant, origin); });
    });
    on(kEventNameRoom, [this, is_string](const message::ptr& data) {
        OWT_LOG(kInfo, "Received room message.");
        std::string body, status, operates;
        // Stays at -1 when the field is absent or not a string, which keeps that case apart from
        // text that does not begin with a number, read as 0. The text "3" gives 3.
        int32_t delete_reason = -1;
        for (const auto& [key, value] : data->GetMap()) {
            if (!is_string(value))
                continue;
            if (key == "operates")
                operates = value->GetString();
            else if (key == "data")
                body = value->GetString();
            else if (key == "status")
                status = value->GetString();
            else if (key == "deleteReason")
                delete_reason = LeadingInteger(value->GetString());
        }
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnRoomStatus(body, status, operates, delete_reason); });
    });
    // A field that is missing or not a string is passed on as empty text; the observers are called
    // either way.
    on(kEventNameRecording, [this, is_string](const message::ptr& data) {
        OWT_LOG(kInfo, "Received recording message.");
        std::string id = is_string(data->Find("id")) ? data->StringAt("id") : std::string();
        std::string status = is_string(data->Find("status")) ? data->StringAt("status") : std::string();
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnRecording(id, status); });
    });
    on(kEventNamePexip, [this, is_string](const message::ptr& data) {
        OWT_LOG(kInfo, "Received pexip update stream message.");
        std::string stream = is_string(data->Find("stream")) ? data->StringAt("stream") : std::string();
        std::string status = is_string(data->Find("status")) ? data->StringAt("status") : std::string();
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnPexipStreamUpdate(stream, status); });
    });
    // The data is handed over unread, so the observers have to check its shape themselves.
    on(kEventNameConnectionFailed, [this](const message::ptr& data) {
        ForEachObserver([&](SignalingChannelObserver& o) { o.OnStreamError(data); });
    });
}

} // namespace owt::conference
