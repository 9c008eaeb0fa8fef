/*
 * Keeps one Socket.IO connection over a WebSocket and retries it when it drops. The public methods
 * may come from other threads and mostly post jobs to the loop thread, where ClientCore owns the
 * connection state. Incoming text passes OnText for Engine.IO, then OnPacketText and OnPacket for
 * Socket.IO, and ends in Dispatch or an ack callback; packets with attachments wait until OnBinary
 * has gathered them. Listeners are copied under listener_mutex and called without it. A connection
 * that ends without a retry reaches MarkClosed, which wakes a waiting SyncClose.
 */
#include "platform/sio/client.h"

#include "platform/sio/detail/packet.h"
#include "platform/sio/detail/transport.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace sio {
namespace detail {

namespace {

// Engine.IO handshake values the server did not send fall back to the protocol's defaults.
constexpr uint32_t kDefaultPingInterval = 25000;
constexpr uint32_t kDefaultPingTimeout = 20000;

// Builds the WebSocket address from the user's one: scheme, host and port are kept, the path is
// dropped and the query is appended. "host:3000/chat?a=1" has no scheme, so it becomes wss to
// host:3000 with "&a=1" at the end.
std::string WebSocketUrl(const std::string& uri)
{
    // Plain only when the address says so ("http://" or "ws://", any case).
    std::string rest = uri;
    std::string scheme = "wss";
    auto colon = uri.find("://");
    if (colon != std::string::npos) {
        std::string given = uri.substr(0, colon);
        for (char& c : given)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        scheme = (given == "http" || given == "ws") ? "ws" : "wss";
        rest = uri.substr(colon + 3);
    }
    // The query is cut off before the path is looked for, since it may contain slashes itself.
    std::string query;
    if (auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    if (auto slash = rest.find('/'); slash != std::string::npos)
        rest.resize(slash); // the path names a namespace; only the default one is served
    std::string url = scheme + "://" + rest + "/socket.io/?EIO=4&transport=websocket";
    if (!query.empty())
        url += "&" + query;
    return url;
}

message::list ToList(const message::ptr& array)
{
    message::list list;
    if (array)
        for (const auto& item : array->GetVector())
            list.push(item);
    return list;
}

} // namespace

// Shared by the client and its loop thread; sockets hold it weakly. Fields without a lock or an
// atomic belong to the loop thread, so code on other threads must go through Post.
struct ClientCore : std::enable_shared_from_this<ClientCore> {
    Loop loop;

    // Settings, any thread.
    std::atomic<int> reconnect_attempts{0};
    std::atomic<unsigned> reconnect_delay{5000};
    std::atomic<unsigned> open_timeout{20000};
    std::atomic<bool> opened{false};

    // Listeners and handlers, set from any thread, copied out before a call.
    std::mutex listener_mutex;
    std::function<void()> open_listener, fail_listener, reconnecting_listener;
    std::function<void(client::close_reason)> close_listener;
    std::function<void(const std::string&)> socket_close_listener;
    std::map<std::string, socket::event_listener> events;
    // Also guarded by listener_mutex, like last_error. Open takes a copy, so a change counts from
    // the next attempt on.
    TlsSettings tls;
    std::string last_error;

    // Closing handshake between a caller of SyncClose and the loop.
    std::mutex close_mutex;
    std::condition_variable close_cv;
    // What SyncClose waits for: false from Connect on, true again once a connection has ended for
    // good.
    bool closed = true;

    // Loop thread only.
    enum class State { idle, connecting, handshaking, open, closing, waiting };
    // In handshaking the WebSocket is up but the Engine.IO handshake is still due. In open that is
    // done, though the namespace may not be connected yet. Closing waits for the transport's close
    // callback, and waiting is the pause before a retry.
    State state = State::idle;
    std::string uri;
    bool ns_connected = false;
    // Either of these two flags forbids a retry. If both are set, user_closed wins and the reason
    // reported is normal.
    bool user_closed = false;
    bool server_closed = false;
    bool stop_when_closed = false; // the client went away on this thread
    int reconnect_count = 0;
    uint64_t ping_timer = 0, open_timer = 0, reconnect_timer = 0;
    uint32_t ping_interval = kDefaultPingInterval, ping_timeout = kDefaultPingTimeout;
    // Callbacks waiting for the server's answer, by packet id. A lost connection drops them
    // without calling them.
    std::map<int64_t, socket::ack_callback> acks;
    // Not reset on a reconnect, so an id from an old connection is not given out again.
    int64_t next_ack = 0;
    // A packet whose text has arrived but whose attachments have not all come yet.
    std::optional<Packet> pending_binary;
    Attachments pending_attachments;
    size_t pending_attachment_bytes = 0;

    std::shared_ptr<socket> default_socket;

    template <class F>
    F Copy(const F& f)
    {
        // The lock ends with the copy. A listener can therefore replace listeners or read
        // LastError from its own call without a deadlock.
        std::lock_guard lock(listener_mutex);
        return f;
    }

    void SetLastError(std::string text)
    {
        std::lock_guard lock(listener_mutex);
        last_error = std::move(text);
    }

    void MarkClosed(bool value)
    {
        {
            std::lock_guard lock(close_mutex);
            closed = value;
            if (value)
                close_cv.notify_all();
        }
        // Only after the client was destroyed on this thread: nobody is left to stop the loop, so
        // it stops itself.
        if (value && stop_when_closed)
            loop.Stop();
    }

    void CancelTimer(uint64_t& id)
    {
        // An id of 0 means no timer. Timer callbacks set their id to 0 first, so a timer that has
        // fired is not cancelled later.
        if (id)
            loop.CancelTimer(id);
        id = 0;
    }

    // Drops what belongs to one connection, but leaves state, the reconnect timer and the retry
    // count to the caller.
    void ResetConnection()
    {
        CancelTimer(ping_timer);
        CancelTimer(open_timer);
        acks.clear();
        pending_binary.reset();
        pending_attachments.clear();
        // Cleared before the listener is called, so a second reset on the same way down, as from
        // TransportClosed through ConnectFailed, does not report the close twice.
        bool was_connected = ns_connected;
        ns_connected = false;
        opened = false;
        if (was_connected)
            if (auto l = Copy(socket_close_listener))
                l("");
    }

    // --- lifecycle (loop thread) ---

    void StartConnect(const std::string& address)
    {
        // Also covers a Connect during the pause before a retry, which would otherwise open a
        // second connection when the timer fires.
        CancelTimer(reconnect_timer);
        uri = address;
        user_closed = false;
        server_closed = false;
        reconnect_count = 0;
        // A live connection is given up for the new address. Idle and waiting have no transport to
        // abort.
        if (state == State::open || state == State::handshaking || state == State::connecting
            || state == State::closing) {
            loop.Abort();
            ResetConnection();
        }
        Open();
    }

    // Starts one attempt, for StartConnect as well as for the reconnect timer. The retry count is
    // left alone, so it carries over from one attempt to the next.
    void Open()
    {
        state = State::connecting;
        TransportHandlers h;
        h.on_open = [this] { OnTransportOpen(); };
        h.on_fail = [this](const std::string& reason) {
            SetLastError(reason);
            ConnectFailed();
        };
        h.on_close = [this] { TransportClosed(); };
        h.on_text = [this](std::string&& text) { OnText(std::move(text)); };
        h.on_binary = [this](std::string&& bytes) { OnBinary(std::move(bytes)); };
        TlsSettings tls_copy = Copy(tls);
        loop.Open(WebSocketUrl(uri), tls_copy, open_timeout, std::move(h));
    }

    void OnTransportOpen()
    {
        state = State::handshaking;
        // The transport was given open_timeout in Open; the Engine.IO handshake gets the same time
        // again, counted from here.
        open_timer = loop.SetTimer(open_timeout, [this] {
            open_timer = 0;
            SetLastError("no Engine.IO handshake from the server");
            loop.Abort();
            ConnectFailed();
        });
    }

    // Handles an attempt that did not reach the open state, and a refused namespace. It finishes a
    // requested close, schedules a retry or gives up with the fail listener.
    void ConnectFailed()
    {
        ResetConnection();
        if (user_closed || server_closed) {
            Finish(user_closed ? client::close_reason::normal : client::close_reason::drop);
            return;
        }
        // The first attempt is not counted: with 3 allowed, the counts 0, 1 and 2 lead to a retry
        // and 3 gives up. With the default of 0 the first failure is final.
        if (reconnect_count < reconnect_attempts) {
            ScheduleReconnect();
            return;
        }
        state = State::idle;
        if (auto l = Copy(fail_listener))
            l();
        // After the listener, so that a thread in SyncClose is not woken while the listener still
        // runs.
        MarkClosed(true);
    }

    void TransportClosed()
    {
        // Read first, because it decides which listener hears of the end: a loss before the
        // handshake is a failed connect, a later one a close.
        bool was_open = state == State::open;
        ResetConnection();
        if (user_closed || server_closed) {
            Finish(user_closed ? client::close_reason::normal : client::close_reason::drop);
            return;
        }
        if (!was_open) {
            ConnectFailed();
            return;
        }
        if (reconnect_count < reconnect_attempts) {
            ScheduleReconnect();
            return;
        }
        Finish(client::close_reason::drop);
    }

    void ScheduleReconnect()
    {
        ++reconnect_count;
        // Set before the listener runs. A SyncClose from inside it then finds the waiting state
        // and finishes at once.
        state = State::waiting;
        if (auto l = Copy(reconnecting_listener))
            l();
        if (user_closed || state != State::waiting)
            return; // the listener closed or reconnected us
        reconnect_timer = loop.SetTimer(reconnect_delay, [this] {
            reconnect_timer = 0;
            Open();
        });
    }

    // The end of a connection without a retry. The state is idle before the listener is called,
    // and waiting threads are woken after it.
    void Finish(client::close_reason reason)
    {
        state = State::idle;
        if (auto l = Copy(close_listener))
            l(reason);
        MarkClosed(true);
    }

    // Closes from whatever state the connection is in. Only a transport that accepts the close
    // leads to a later callback; the other cases finish here.
    void DoClose()
    {
        user_closed = true;
        CancelTimer(reconnect_timer);
        switch (state) {
        // Nothing to close, but a caller of SyncClose may still be waiting for the flag.
        case State::idle: MarkClosed(true); return;
        case State::waiting: Finish(client::close_reason::normal); return;
        // The transport's callback is still due and will finish. As user_closed is set now, it
        // reports a normal close even if the server began it.
        case State::closing: return;
        case State::open:
            // The server is told about the namespace first, then the transport is closed as in the
            // earlier states.
            if (ns_connected)
                loop.SendText(std::string(1, kEngineMessage) + std::to_string(kDisconnect));
            [[fallthrough]];
        case State::connecting:
        case State::handshaking:
            if (loop.Close()) {
                state = State::closing;
                return;
            }
            ResetConnection();
            Finish(client::close_reason::normal);
            return;
        }
    }

    // For a connection that is given up from this side. TransportClosed is called directly after
    // the abort, so a retry can follow as after any other loss.
    void LoseTransport(const char* why)
    {
        SetLastError(why);
        loop.Abort();
        TransportClosed();
    }

    void RestartPingTimer()
    {
        // In this protocol version the server sends the pings. Its ping must come within interval
        // plus timeout, 25000 + 20000 = 45000 ms by default. Only a ping restarts the timer; other
        // traffic does not.
        CancelTimer(ping_timer);
        ping_timer = loop.SetTimer(ping_interval + ping_timeout, [this] {
            ping_timer = 0;
            LoseTransport("ping timeout");
        });
    }

    // --- Engine.IO (loop thread) ---

    void OnText(std::string&& text)
    {
        if (text.empty())
            return;
        switch (text[0]) {
        case kEngineOpen: OnEngineOpen(std::string_view(text).substr(1)); break;
        case kEngineClose: LoseTransport("closed by the server"); break;
        case kEnginePing:
            // The pong carries back whatever followed the type character in the ping.
            loop.SendText(std::string(1, kEnginePong) + text.substr(1));
            RestartPingTimer();
            break;
        case kEngineMessage: OnPacketText(std::string_view(text).substr(1)); break;
        default: break;
        }
    }

    void OnEngineOpen(std::string_view json)
    {
        auto handshake = FromJson(json);
        if (!handshake || !handshake->Is(message::flag::object)) {
            SetLastError("bad Engine.IO handshake");
            loop.Abort();
            ConnectFailed();
            return;
        }
        CancelTimer(open_timer);
        auto read = [&](const char* key, uint32_t fallback) {
            auto m = handshake->Find(key);
            // Zero, negative, huge or non-integer values fall back to the default. Two values
            // below INT32_MAX still add up within 32 bits, which RestartPingTimer needs for its
            // sum.
            return m && m->Is(message::flag::integer) && m->GetInt() > 0 && m->GetInt() < INT32_MAX
                       ? static_cast<uint32_t>(m->GetInt())
                       : fallback;
        };
        ping_interval = read("pingInterval", kDefaultPingInterval);
        ping_timeout = read("pingTimeout", kDefaultPingTimeout);
        state = State::open;
        RestartPingTimer();
        // Engine.IO is up, but events have to wait: opened turns true only when the server answers
        // this namespace request.
        loop.SendText(std::string(1, kEngineMessage) + std::to_string(kConnect));
    }

    void OnBinary(std::string&& bytes)
    {
        // Binary data without an announced packet is ignored, including what remains of a packet
        // dropped for its size.
        if (!pending_binary)
            return;
        pending_attachment_bytes += bytes.size();
        if (pending_attachment_bytes > detail::kMaxAttachmentBytes) {
            SetLastError("binary packet dropped: its attachments hold more than "
                + std::to_string(detail::kMaxAttachmentBytes) + " bytes");
            pending_binary.reset();
            pending_attachments.clear();
            return; // the rest of its attachments find no packet and are ignored
        }
        pending_attachments.push_back(std::make_shared<const std::string>(std::move(bytes)));
        // Attachments are matched by arrival order, so the packet waits until the announced number
        // is there. For a count of 2 the first one returns here.
        if (pending_attachments.size() < pending_binary->attachment_count)
            return;
        // Moved out and cleared before the packet is handled, because its listener may end the
        // connection and reset these fields.
        Packet p = std::move(*pending_binary);
        pending_binary.reset();
        Attachments attachments = std::move(pending_attachments);
        pending_attachments.clear();
        if (!ResolvePlaceholders(p.data, attachments))
            return;
        OnPacket(std::move(p));
    }

    // --- Socket.IO (loop thread) ---

    void OnPacketText(std::string_view text)
    {
        auto p = Decode(text);
        if (!p || p->nsp != "/")
            return;
        if (p->attachment_count > 0) {
            // An unfinished earlier packet is replaced here, and the size count starts again at 0.
            pending_binary = std::move(*p);
            pending_attachments.clear();
            pending_attachment_bytes = 0;
            return;
        }
        OnPacket(std::move(*p));
    }

    void OnPacket(Packet p)
    {
        switch (p.type) {
        case kConnect:
            ns_connected = true;
            opened = true;
            // Only a connected namespace restores the full number of retries. A server that
            // accepts the WebSocket but refuses the namespace still uses them up.
            reconnect_count = 0;
            if (auto l = Copy(open_listener))
                l();
            break;
        case kConnectError:
            SetLastError("namespace refused: " + (p.data ? p.data->StringAt("message") : std::string()));
            loop.Abort();
            ConnectFailed();
            break;
        case kDisconnect:
            // Set before anything else, so that the close callback reports a drop and does not
            // reconnect after the server has sent us away.
            server_closed = true;
            ResetConnection();
            if (loop.Close())
                state = State::closing;
            else
                Finish(client::close_reason::drop);
            break;
        case kEvent:
        case kBinaryEvent: Dispatch(p); break;
        case kAck:
        case kBinaryAck: {
            // An unknown id, such as a second answer to the same packet, is ignored. The entry is
            // erased before the call, so a callback runs at most once.
            auto it = acks.find(p.id);
            if (it == acks.end())
                return;
            auto ack = std::move(it->second);
            acks.erase(it);
            if (ack)
                ack(ToList(p.data));
            break;
        }
        default: break;
        }
    }

    void Dispatch(const Packet& p)
    {
        // Needs an array whose first item is the event name; the rest are its arguments.
        const auto& items = p.data->GetVector();
        std::string name = items[0]->GetString();
        socket::event_listener listener;
        {
            std::lock_guard lock(listener_mutex);
            auto it = events.find(name);
            if (it == events.end())
                return;
            listener = it->second;
        }
        message::ptr data;
        // A single argument is passed as it is and several as an array: ["move", 5] gives 5,
        // ["move", 1, 2] gives [1, 2], and ["move"] gives a null message.
        if (items.size() == 2) {
            data = items[1];
        } else if (items.size() > 2) {
            data = message::MakeArray();
            data->Vector().assign(items.begin() + 1, items.end());
        } else {
            data = message::MakeNull();
        }
        message::list ack;
        listener(name, data, p.id >= 0, ack);
        // An id of 0 or more means the server wants an answer, even an empty one. The connection
        // is checked again because the listener may have closed it.
        if (p.id >= 0 && ns_connected)
            Send(Encode(kAck, "/", p.id, ack.ToArray()));
    }

    void Send(const EncodedPacket& packet)
    {
        // The text announces the attachments, so it goes first and they follow in order. All
        // sending is done on the loop thread, so no other packet gets in between.
        loop.SendText(packet.text);
        for (const auto& a : packet.attachments)
            loop.SendBinary(*a);
    }

    void EmitOnLoop(const std::string& name, const message::list& args, socket::ack_callback ack)
    {
        // Events are not queued for later: without a connected namespace both the event and its
        // callback are dropped.
        if (!ns_connected)
            return;
        auto array = message::MakeArray();
        array->Append(message::MakeString(name));
        for (const auto& a : args)
            array->Append(a);
        // -1 means that no answer is wanted. Real ids start at 0, and the callback is stored
        // before the packet goes out.
        int64_t id = -1;
        if (ack) {
            id = next_ack++;
            acks[id] = std::move(ack);
        }
        Send(Encode(kEvent, "/", id, array));
    }

    void Post(std::function<void()> job)
    {
        // The queue belongs to the loop, which is part of the core, so a strong reference in a job
        // would keep the core alive through itself.
        loop.Post([weak = weak_from_this(), job = std::move(job)] {
            if (weak.lock())
                job();
        });
    }
};

} // namespace detail

// --- socket ---

void socket::On(const std::string& name, event_listener listener)
{
    if (auto core = m_core.lock()) {
        std::lock_guard lock(core->listener_mutex);
        // One listener per name: a later one replaces the earlier.
        core->events[name] = std::move(listener);
    }
}

void socket::Off(const std::string& name)
{
    if (auto core = m_core.lock()) {
        std::lock_guard lock(core->listener_mutex);
        core->events.erase(name);
    }
}

void socket::OffAll()
{
    if (auto core = m_core.lock()) {
        std::lock_guard lock(core->listener_mutex);
        core->events.clear();
    }
}

void socket::Emit(const std::string& name, const message::list& args, ack_callback ack)
{
    // Sockets may outlive the client; once the core is gone, calls on them do nothing.
    auto core = m_core.lock();
    if (!core)
        return;
    detail::ClientCore* c = core.get();
    // Name and arguments are captured by value because the job runs after this call has returned.
    core->Post([c, name, args, ack = std::move(ack)]() mutable { c->EmitOnLoop(name, args, std::move(ack)); });
}

const std::string& socket::Namespace() const
{
    static const std::string kDefault;
    return kDefault;
}

// --- client ---

client::client() : m_core(std::make_shared<detail::ClientCore>()) {}

client::~client()
{
    if (m_core->loop.OnLoopThread()) {
        // Released from one of our own listeners: the thread holds the core
        // until its run ends, so stop it and let it go. Jobs already queued
        // must not reach listeners whose owner is going away with us.
        {
            std::lock_guard lock(m_core->listener_mutex);
            m_core->open_listener = m_core->fail_listener = m_core->reconnecting_listener = nullptr;
            m_core->close_listener = nullptr;
            m_core->socket_close_listener = nullptr;
            m_core->events.clear();
        }
        // Needs no lock, since this is the loop thread.
        m_core->acks.clear();
        // Must come before DoClose, which can reach MarkClosed at once when there is nothing to
        // shut down.
        m_core->stop_when_closed = true;
        m_core->loop.Detach();
        m_core->DoClose(); // the loop stops once the close handshake is over
        return;
    }
    SyncClose();
}

void client::SetOpenListener(std::function<void()> l)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->open_listener = std::move(l);
}
void client::SetFailListener(std::function<void()> l)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->fail_listener = std::move(l);
}
void client::SetReconnectingListener(std::function<void()> l)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->reconnecting_listener = std::move(l);
}
void client::SetCloseListener(std::function<void(close_reason)> l)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->close_listener = std::move(l);
}
void client::SetSocketCloseListener(std::function<void(const std::string&)> l)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->socket_close_listener = std::move(l);
}

// Counts retries after the first attempt; a negative number means none.
void client::SetReconnectAttempts(int attempts) { m_core->reconnect_attempts = attempts < 0 ? 0 : attempts; }
void client::SetReconnectDelay(unsigned ms) { m_core->reconnect_delay = ms; }
// Zero is raised to 1 ms. The value is read when an attempt starts, so a running timer keeps its
// old length.
void client::SetOpenTimeout(unsigned ms) { m_core->open_timeout = ms ? ms : 1; }

void client::SetTlsOptions(const TlsOptions& options)
{
    std::lock_guard lock(m_core->listener_mutex);
    m_core->tls.ca_file = options.ca_file;
}

void client::Connect(const std::string& uri)
{
    // Done here and not in the job, so that a SyncClose right after this call waits instead of
    // seeing the old closed flag.
    m_core->MarkClosed(false);
    m_core->loop.Start(m_core);
    detail::ClientCore* c = m_core.get();
    m_core->Post([c, uri] { c->StartConnect(uri); });
}

std::shared_ptr<socket> client::Socket()
{
    std::lock_guard lock(m_core->listener_mutex);
    // Made at the first request and then shared, so every caller gets the same object.
    if (!m_core->default_socket)
        m_core->default_socket = std::make_shared<socket>(m_core);
    return m_core->default_socket;
}

bool client::Opened() const { return m_core->opened; }

std::string client::LastError() const
{
    std::lock_guard lock(m_core->listener_mutex);
    return m_core->last_error;
}

void client::Close()
{
    if (!m_core->loop.Running())
        return;
    detail::ClientCore* c = m_core.get();
    m_core->Post([c] { c->DoClose(); });
}

void client::SyncClose()
{
    auto& loop = m_core->loop;
    if (!loop.Running()) {
        loop.Join();
        return;
    }
    // This thread cannot wait for itself. The close is only started here, and a handshake may
    // still be running when the call returns.
    if (loop.OnLoopThread()) {
        m_core->DoClose();
        return;
    }
    Close();
    {
        // The close handshake is bounded by the transport's own time-out.
        std::unique_lock lock(m_core->close_mutex);
        // The flag is tested before waiting, so a close that was already over is not missed. After
        // five seconds the loop is stopped regardless.
        m_core->close_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_core->closed; });
    }
    loop.Stop();
    loop.Join();
}

} // namespace sio
