#pragma once
// HTTP/1.1 client on libcurl. A request manager holds one connection pool per
// server address ("host:port"); a pool hands out connections, each a keep-alive
// connection that it lends out (HttpLease) and reuses when the lease ends after a
// whole reply. A connection belongs to the thread that holds its lease. Headers go out in the order given,
// duplicates kept; no "Expect: 100-continue", no default "Accept". Targets and
// header values with CR, LF or NUL are refused before anything is sent.
// NetInit must run once before other threads start (it is also run on first use).

#include "platform/netkit/tls_config.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netkit {

void NetInit();

struct HttpHeader {
    std::string name;
    std::string value;
};

// The largest reply body kept in memory unless a request says otherwise: far
// above any reply of the services, far below what would exhaust memory.
inline constexpr size_t kDefaultMaxReplyBody = size_t(64) << 20;

// A reply that trickles in must not hold a user for ever: a call the user
// waits on ends within its pool's read time-out, or within this.
inline constexpr int kDefaultCallDeadlineSeconds = 30;

struct HttpRequest {
    std::string method { "GET" };
    std::string target { "/" }; // path and query; bytes that may not stand in a target are encoded
    std::vector<HttpHeader> headers;
    std::string body;
    bool acceptGzip { false }; // ask for gzip and inflate the reply
    // A longer reply body (after inflating) fails the request as a Reply failure.
    size_t maxReplyBody { kDefaultMaxReplyBody };
    // The whole request (connect, send, the whole reply) ends after this many
    // ms, as a Request failure (no header yet) or a Reply failure; 0: no such
    // deadline, only the stall rule (under 1 byte/s over the read time-out),
    // for transfers whose length the user chose.
    int deadlineMs { 0 };
};

struct HttpReply {
    int status { 0 };
    std::vector<HttpHeader> headers;
    std::string body;
    // The first header of that name, ignoring case.
    std::optional<std::string> Header(std::string_view name) const;
};

enum class HttpFailure {
    None,
    Refused, // the request itself was unsafe or malformed; nothing was sent
    Connect, // no connection could be opened (refused, time-out, TLS verification)
    Request, // the request could not be sent or no reply header came
    Reply, // the reply header came but the body was cut or longer than allowed
};

class ConnectPool;

class HttpConnection {
public:
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Sends the request and reads the whole reply. On Reply failure the status and
    // headers are filled and the body holds what arrived (at most the limit).
    HttpFailure Send(const HttpRequest& request, HttpReply& reply);
    // What the last Send failed with, for logs.
    const std::string& ErrorText() const { return m_error; }

private:
    friend class ConnectPool;
    HttpConnection(const ConnectPool& pool);

    const ConnectPool& m_pool;
    void* m_curl { nullptr };
    std::string m_error;
};

// One connection taken from its pool. When the lease ends the connection goes
// back to the pool to be reused, unless a Send through the lease failed or Drop
// was called: then it is closed. It belongs to the thread that took it; the pool
// outlives it.
class HttpLease {
public:
    HttpLease() = default;
    HttpLease(HttpLease&& other) noexcept;
    HttpLease& operator=(HttpLease&& other) noexcept;
    ~HttpLease();

    explicit operator bool() const { return m_connection != nullptr; }
    // HttpConnection::Send; any failure drops the connection.
    HttpFailure Send(const HttpRequest& request, HttpReply& reply);
    const std::string& ErrorText() const;
    void Drop() { m_reusable = false; }
    // Gives the connection back now; the lease is empty after.
    void Reset();

private:
    friend class ConnectPool;
    HttpLease(ConnectPool* pool, std::unique_ptr<HttpConnection> connection);

    ConnectPool* m_pool { nullptr };
    std::unique_ptr<HttpConnection> m_connection;
    bool m_reusable { true };
};

class ConnectPool {
public:
    ~ConnectPool();
    const std::string& Addr() const { return m_addr; }
    // An idle connection, or a new one while fewer than the limit are out; an
    // empty lease at the limit.
    HttpLease Lease();

    bool Tls() const { return m_tls.has_value(); }
    // The deadline of a call the user waits on: the pool's read time-out, or
    // kDefaultCallDeadlineSeconds when it has none.
    int CallDeadlineMs() const { return (m_rwTimeout > 0 ? m_rwTimeout : kDefaultCallDeadlineSeconds) * 1000; }
    size_t IdleCount() const;

private:
    friend class HttpRequestManager;
    friend class HttpConnection;
    friend class HttpLease;
    ConnectPool(std::string addr, std::string host, int port, size_t max, int connectTimeout, int rwTimeout,
        std::optional<TlsConfig> tls);

    std::string m_addr;
    std::string m_host;
    int m_port;
    size_t m_max; // 0: no limit
    int m_connectTimeout;
    int m_rwTimeout;
    std::optional<TlsConfig> m_tls;
    void GiveBack(std::unique_ptr<HttpConnection> connection, bool reusable);

    mutable std::mutex m_mutex; // guards the two below
    std::vector<std::unique_ptr<HttpConnection>> m_idle;
    size_t m_busy { 0 };
};

class HttpRequestManager {
public:
    HttpRequestManager();
    ~HttpRequestManager();

    // Connections of pools made after this call use TLS with this configuration.
    void SetTls(const TlsConfig& config) { m_tls = config; }
    // defaultAddr and addrList ("host:port" texts, the list separated by ";" or ",")
    // become pools; an address without a host or with a port outside 1 to 65534 is
    // refused and gets no pool. maxConns 0 means no limit; time-outs in seconds.
    bool Init(std::string_view defaultAddr, std::string_view addrList, size_t maxConns, int connectTimeout,
        int rwTimeout);
    // The default pool, or null.
    ConnectPool* Peek();
    ConnectPool* Peek(std::string_view addr);

private:
    std::optional<TlsConfig> m_tls;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ConnectPool>> m_pools;
    ConnectPool* m_default { nullptr };
};

// Splits "host:port" ("[v6]:port" too); false when the host is empty or the port
// is outside 1 to 65534.
bool ParseServerAddr(std::string_view addr, std::string& host, int& port);

} // namespace netkit
