/*
 * Runs one WebSocket connection, plain or TLS, and a set of timers on a single network thread.
 * Start launches the thread; Post and Stop hand work to it, and Join waits for it to end.
 * Connection and timer state has no lock, so opening, sending, closing and timer calls belong on
 * that thread, typically inside a posted job. Library events reach the owner through the handlers
 * given to Open, and a generation number filters out events from connections that have been
 * replaced or dropped.
 */
#include "platform/sio/detail/transport.h"

#include "platform/netkit/tls_config.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

namespace sio::detail {
namespace {

struct QuietPlainConfig : websocketpp::config::asio_client {
    static const websocketpp::log::level alog_level = websocketpp::log::alevel::none;
    static const websocketpp::log::level elog_level = websocketpp::log::elevel::none;
};
struct QuietTlsConfig : websocketpp::config::asio_tls_client {
    static const websocketpp::log::level alog_level = websocketpp::log::alevel::none;
    static const websocketpp::log::level elog_level = websocketpp::log::elevel::none;
};
using PlainClient = websocketpp::client<QuietPlainConfig>;
using TlsClient = websocketpp::client<QuietTlsConfig>;
using SslStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Decides whether the certificate is matched against an address or a name, and whether a server
// name is sent. The error_code overload keeps an ordinary host name from throwing.
bool IsIpLiteral(const std::string& host)
{
    asio::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

} // namespace

struct Loop::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while there is no connection, timer or job; Stop releases it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::atomic<bool> running{false};
    // Atomic because OnLoopThread may be asked from other threads. While no loop runs it holds the
    // default id, which equals no running thread's id.
    std::atomic<std::thread::id> loop_id{};

    std::map<uint64_t, std::unique_ptr<asio::steady_timer>> timers;
    uint64_t next_timer = 1;

    PlainClient plain;
    TlsClient tls;
    // Each connection's handlers capture the value current at Open and return early once it
    // differs.
    uint64_t generation = 0;
    bool secure = false;
    bool open = false;
    // Set from the connection attempt until failure, close or drop, whereas open is set only after
    // the handshake. Being set while open is false means that the connection is still being made.
    bool has_connection = false;
    websocketpp::connection_hdl hdl;
    TransportHandlers handlers;
    TlsSettings tls_settings;
    std::string host;

    // Both endpoints share one io_context, so their handlers run on the same thread as jobs and
    // timers. The TLS hooks are installed once but read host and tls_settings at the time of each
    // connection.
    Impl()
    {
        plain.clear_access_channels(websocketpp::log::alevel::all);
        plain.clear_error_channels(websocketpp::log::elevel::all);
        tls.clear_access_channels(websocketpp::log::alevel::all);
        tls.clear_error_channels(websocketpp::log::elevel::all);
        plain.init_asio(&io);
        tls.init_asio(&io);
        plain.set_max_message_size(kMaxMessageBytes);
        tls.set_max_message_size(kMaxMessageBytes);
        tls.set_tls_init_handler([this](websocketpp::connection_hdl) { return MakeTlsContext(); });
        tls.set_socket_init_handler([this](websocketpp::connection_hdl, SslStream& stream) { InitTlsSocket(stream); });
    }

    // Builds a new context for each connection, so changed settings apply from the next Open. The
    // error_code overloads mean that an unreadable CA file adds no trust anchors instead of
    // throwing; peer verification is switched on regardless.
    std::shared_ptr<asio::ssl::context> MakeTlsContext()
    {
        auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        // The excluded versions leave TLS 1.2 and later.
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                         | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
                         | asio::ssl::context::no_tlsv1_1);
        asio::error_code ec;
        ctx->set_default_verify_paths(ec);
        if (!tls_settings.ca_file.empty())
            ctx->load_verify_file(tls_settings.ca_file, ec);
        // The CA every other TLS client of the process trusts (a company's, or the tests').
        if (std::string ca = netkit::DefaultCaFile(); !ca.empty() && ca != tls_settings.ca_file)
            ctx->load_verify_file(ca, ec);
        ctx->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert, ec);
        return ctx;
    }

    // Server name indication and the certificate's name check, set on every
    // connection: the library sets neither check by itself.
    void InitTlsSocket(SslStream& stream)
    {
        SSL* ssl = stream.native_handle();
        // Server name indication is defined for DNS names only, so it is skipped for an IP
        // address, which is also matched against the certificate's address entries instead of its
        // names.
        bool ip = IsIpLiteral(host);
        if (!ip)
            SSL_set_tlsext_host_name(ssl, host.c_str());
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // A wildcard must fill a whole label: *.example.com can match, w*.example.com cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (ip)
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }

    template <class Endpoint>
    void Connect(Endpoint& ep, const std::string& url, uint32_t open_timeout_ms, uint64_t gen)
    {
        // The TLS socket is made inside get_connection, and its checks need the host.
        websocketpp::uri parsed(url);
        host = parsed.get_valid() ? parsed.get_host() : std::string();
        websocketpp::lib::error_code ec;
        auto con = ep.get_connection(url, ec);
        if (ec) {
            auto fail = handlers.on_fail;
            std::string reason = "bad address " + url + ": " + ec.message();
            // The failure is posted so that on_fail runs after Open has returned, as it does for
            // network failures. The generation check discards it if another Open has come in
            // between.
            asio::post(io, [this, gen, fail, reason] {
                if (gen == generation && fail) {
                    has_connection = false;
                    fail(reason);
                }
            });
            return;
        }
        con->set_open_handshake_timeout(open_timeout_ms);
        // Milliseconds. A server that does not answer the close frame is cut off after two
        // seconds, and the close handler then runs.
        con->set_close_handshake_timeout(2000);
        // Small request/acknowledgement frames must not wait for Nagle's timer.
        con->set_tcp_post_init_handler([&ep](websocketpp::connection_hdl h) {
            websocketpp::lib::error_code ec;
            if (auto c = ep.get_con_from_hdl(h, ec)) {
                asio::error_code ignored;
                c->get_raw_socket().set_option(asio::ip::tcp::no_delay(true), ignored);
            }
        });
        con->set_open_handler([this, gen](websocketpp::connection_hdl) {
            if (gen != generation)
                return;
            // Set before the callback so that on_open can send at once. The callback is called
            // through a local copy, here and in the handlers below, because it may call Open,
            // which replaces the stored handlers while it is still running.
            open = true;
            if (auto h = handlers.on_open)
                h();
        });
        con->set_fail_handler([this, gen, &ep](websocketpp::connection_hdl h) {
            if (gen != generation)
                return;
            // Cleared before on_fail so that an Open from inside that callback finds nothing left
            // to drop.
            has_connection = false;
            std::string reason = FailReason(ep, h);
            if (auto f = handlers.on_fail)
                f(reason);
        });
        con->set_close_handler([this, gen](websocketpp::connection_hdl) {
            if (gen != generation)
                return;
            open = false;
            has_connection = false;
            if (auto h = handlers.on_close)
                h();
        });
        con->set_message_handler([this, gen](websocketpp::connection_hdl, typename Endpoint::message_ptr msg) {
            if (gen != generation)
                return;
            if (msg->get_opcode() == websocketpp::frame::opcode::text) {
                if (auto h = handlers.on_text)
                    h(std::move(msg->get_raw_payload()));
            } else if (msg->get_opcode() == websocketpp::frame::opcode::binary) {
                if (auto h = handlers.on_binary)
                    h(std::move(msg->get_raw_payload()));
            }
        });
        hdl = con->get_handle();
        has_connection = true;
        ep.connect(con);
    }

    std::string FailReason(PlainClient& ep, websocketpp::connection_hdl h)
    {
        websocketpp::lib::error_code ec;
        auto con = ep.get_con_from_hdl(h, ec);
        return con ? con->get_ec().message() : "connection failed";
    }

    // Adds the certificate check's verdict, since the handshake error alone does not say whether,
    // for instance, the name did not match or the issuer is unknown.
    std::string FailReason(TlsClient& ep, websocketpp::connection_hdl h)
    {
        websocketpp::lib::error_code ec;
        auto con = ep.get_con_from_hdl(h, ec);
        if (!con)
            return "connection failed";
        std::string reason = con->get_ec().message();
        long verify = SSL_get_verify_result(con->get_socket().native_handle());
        if (verify != X509_V_OK)
            reason += std::string(": certificate verification failed: ") + X509_verify_cert_error_string(verify);
        return reason;
    }

    template <class Endpoint>
    void Terminate(Endpoint& ep)
    {
        websocketpp::lib::error_code ec;
        if (auto con = ep.get_con_from_hdl(hdl, ec))
            con->terminate(ec);
    }

    // Ends the connection without a closing handshake and without telling the owner. The
    // generation must change before Terminate: handlers of a connection opened as 5 then see 6 and
    // return, however late they run.
    void Drop()
    {
        if (!has_connection)
            return;
        ++generation; // silences the dropped connection's handlers
        has_connection = false;
        open = false;
        if (secure)
            Terminate(tls);
        else
            Terminate(plain);
    }
};

Loop::Loop() : m_impl(std::make_unique<Impl>()) {}
// Destroying a std::thread that is still joinable ends the process, so once Start has run, Join or
// Detach must come before this.
Loop::~Loop() = default;

void Loop::Start(std::shared_ptr<void> keep_alive)
{
    // A second Start while the loop runs changes nothing; its keep_alive is simply released.
    if (m_impl->running.exchange(true))
        return;
    // A thread that has finished stays joinable until joined, and assigning over a joinable
    // std::thread would end the process.
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    // After Stop the io_context remains stopped, and run() would return at once without this. The
    // work guard must also exist before the thread starts, or an idle loop would end immediately.
    m_impl->io.restart();
    m_impl->work.emplace(m_impl->io.get_executor());
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread([impl, keep_alive = std::move(keep_alive)]() mutable {
        impl->loop_id = std::this_thread::get_id();
        impl->io.run();
        impl->loop_id = std::thread::id();
        impl->running = false;
        // Must stay last: releasing this reference may destroy the owner and this Loop with it, so
        // impl must not be touched afterwards.
        keep_alive.reset();
    });
}

bool Loop::Running() const { return m_impl->running; }
bool Loop::OnLoopThread() const { return m_impl->loop_id.load() == std::this_thread::get_id(); }

// Jobs still queued when the loop stops are kept by the io_context and run after the next Start.
void Loop::Post(std::function<void()> job) { asio::post(m_impl->io, std::move(job)); }

// Returns before anything has stopped, because the cleanup runs as a job on the loop thread, where
// the state may be touched. Use Join to wait for the end. The dropped connection gives no
// on_close.
void Loop::Stop()
{
    Impl* impl = m_impl.get();
    asio::post(impl->io, [impl] {
        impl->Drop();
        for (auto& [id, timer] : impl->timers)
            timer->cancel();
        impl->timers.clear();
        impl->work.reset();
        impl->io.stop();
    });
}

// Does not stop the loop itself, so without an earlier Stop it waits indefinitely. On the loop
// thread it does nothing, since a thread cannot join itself.
void Loop::Join()
{
    if (m_impl->thread.joinable() && !OnLoopThread())
        m_impl->thread.join();
}

// Lets the Loop be destroyed on its own thread, where Join does nothing. The running thread then
// relies on its keep_alive reference to keep impl valid.
void Loop::Detach()
{
    if (m_impl->thread.joinable())
        m_impl->thread.detach();
}

// Ids start at 1, so a caller can use 0 for no timer.
uint64_t Loop::SetTimer(uint32_t ms, std::function<void()> fire)
{
    Impl* impl = m_impl.get();
    uint64_t id = impl->next_timer++;
    auto timer = std::make_unique<asio::steady_timer>(impl->io, std::chrono::milliseconds(ms));
    timer->async_wait([impl, id, fire = std::move(fire)](const asio::error_code& ec) {
        // Cancelling cannot recall a wait that has already expired and is queued with a success
        // code; the missing map entry is what stops it then. Erasing before fire also lets the
        // callback set new timers freely.
        if (ec || !impl->timers.erase(id))
            return;
        fire();
    });
    // Storing after async_wait is fine on the loop thread: the handler cannot run inside
    // async_wait, so even a 0 ms timer finds its entry.
    impl->timers[id] = std::move(timer);
    return id;
}

void Loop::CancelTimer(uint64_t id)
{
    auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end())
        return;
    it->second->cancel();
    m_impl->timers.erase(it);
}

void Loop::Open(const std::string& url, const TlsSettings& tls, uint32_t open_timeout_ms, TransportHandlers handlers)
{
    Impl* impl = m_impl.get();
    impl->Drop();
    // Needed besides the increment in Drop, which is skipped when there is no connection; a posted
    // bad-address failure from an earlier Open would otherwise still match.
    uint64_t gen = ++impl->generation;
    impl->handlers = std::move(handlers);
    impl->tls_settings = tls;
    impl->open = false;
    impl->secure = url.rfind("wss://", 0) == 0;
    if (impl->secure)
        impl->Connect(impl->tls, url, open_timeout_ms, gen);
    else
        impl->Connect(impl->plain, url, open_timeout_ms, gen);
}

// Silently discards the text unless the connection is open; send errors are not reported either.
void Loop::SendText(const std::string& text)
{
    Impl* impl = m_impl.get();
    if (!impl->open)
        return;
    websocketpp::lib::error_code ec;
    if (impl->secure)
        impl->tls.send(impl->hdl, text, websocketpp::frame::opcode::text, ec);
    else
        impl->plain.send(impl->hdl, text, websocketpp::frame::opcode::text, ec);
}

// Same rules as SendText. Frames go out in call order, so a packet's attachments must be sent
// right after its text, in num order.
void Loop::SendBinary(const std::string& bytes)
{
    Impl* impl = m_impl.get();
    if (!impl->open)
        return;
    websocketpp::lib::error_code ec;
    if (impl->secure)
        impl->tls.send(impl->hdl, bytes, websocketpp::frame::opcode::binary, ec);
    else
        impl->plain.send(impl->hdl, bytes, websocketpp::frame::opcode::binary, ec);
}

// True means that the closing handshake has begun and on_close will follow, unless the connection
// is dropped first. False means that no on_close will come: there was no connection, or it was
// still being made or could not be closed in order and was dropped.
bool Loop::Close()
{
    Impl* impl = m_impl.get();
    if (!impl->has_connection)
        return false;
    if (impl->open) {
        websocketpp::lib::error_code ec;
        if (impl->secure)
            impl->tls.close(impl->hdl, websocketpp::close::status::normal, "", ec);
        else
            impl->plain.close(impl->hdl, websocketpp::close::status::normal, "", ec);
        if (!ec)
            return true;
    }
    impl->Drop();
    return false;
}

// Ends the connection at once; unlike after a successful Close, the owner gets no on_close.
void Loop::Abort() { m_impl->Drop(); }

} // namespace sio::detail
