/*
 * Sends HTTP requests over libcurl connections that are kept and reused per server. The manager
 * maps addresses to pools, a pool lends a connection through an HttpLease, and the lease gives it
 * back when it ends, to be kept only if every exchange on it succeeded. During a transfer,
 * libcurl's callbacks fill the reply and note how far it got, from which Send picks the kind of
 * failure. New TLS connections take their CA store from a process-wide cache. Leases and
 * connections point back to their pool, so the pool must outlive them.
 */
#include "platform/netkit/http_client.h"

#include "platform/netkit/json.h"
#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

#include <algorithm>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <utility>

namespace netkit {

// libcurl's global setup must run before its handles are used and is done once, however many
// managers are made.
void NetInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first header of that name wins; repeated ones have to be read from headers directly.
std::optional<std::string> HttpReply::Header(std::string_view name) const
{
    for (const HttpHeader& h : headers)
        if (EqualsIgnoreCase(h.name, name))
            return h.value;
    return std::nullopt;
}

// Splits "host:port" or "[IPv6]:port". "[::1]:8080" gives host "::1" and port 8080. On failure
// host may already be overwritten, while port is set only on success.
bool ParseServerAddr(std::string_view addr, std::string& host, int& port)
{
    size_t colon;
    if (!addr.empty() && addr.front() == '[') {
        size_t close = addr.find(']');
        if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':')
            return false;
        host = std::string(addr.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = addr.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        host = std::string(addr.substr(0, colon));
    }
    // These characters would end the host or begin another part once the address is put into a
    // URL.
    if (host.empty() || host.find_first_of("/?#@ \t\r\n") != std::string::npos)
        return false;
    std::string_view digits = addr.substr(colon + 1);
    // At most five digits keep the sum below 100000, so the int cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5)
        return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65534)
        return false;
    port = value;
    return true;
}

namespace {

// Per-transfer state the libcurl callbacks fill.
struct Transfer {
    HttpReply* reply { nullptr };
    size_t maxBody { 0 };
    // Set just before the request goes out, so it tells a failed connection from a failed request.
    bool connected { false };
    // True once the blank line after a final status (200 or above) has come; the end of an interim
    // reply does not count.
    bool headerDone { false };
    bool tooLong { false };
};

// Gets one header line per call. Returning fewer bytes than were given would make libcurl end the
// transfer, so a line without a colon is skipped and still counted as taken.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 1xx reply or the final one.
        t->reply->headers.clear();
        t->headerDone = false;
        // "HTTP/1.1 200 OK" has its first space at 8, so the three characters from 9 give 200. A
        // line without a space gives status 0.
        size_t sp = line.find(' ');
        t->reply->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (line.empty()) {
        if (t->reply->status >= 200)
            t->headerDone = true;
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            t->reply->headers.push_back(HttpHeader { std::string(line.substr(0, colon)), std::string(value) });
        }
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Compares with the room left, and min keeps the unsigned subtraction from wrapping. With a
    // limit of 10 and 8 bytes held, a piece of 3 is refused whole. For gzip replies libcurl hands
    // over unpacked data, so the limit applies to the unpacked size.
    if (n > t->maxBody - std::min(t->maxBody, t->reply->body.size())) {
        t->tooLong = true;
        return CURL_WRITEFUNC_ERROR; // ends the transfer
    }
    t->reply->body.append(data, n);
    return n;
}

// libcurl calls this when the connection, with its TLS handshake, is ready and nothing of the
// request has been sent; reused connections come through here as well.
int OnPrereq(void* user, char*, char*, int, int)
{
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// The trust store of TLS connections, built once per set of CA files and shared
// by every connection that uses it. Loading the system bundle costs tens of
// milliseconds, which each fresh connection would otherwise pay; libcurl's own
// cache lives in one handle and never reaches the next connection. A store is
// rebuilt when one of its files changes (size, time or inode), so a renewed
// bundle or a test CA written again at the same path is read afresh.
class CaStoreCache {
public:
    static CaStoreCache& Get()
    {
        static CaStoreCache* cache = new CaStoreCache(); // outlives the connections of exiting threads
        return *cache;
    }

    // A new reference to the store for these extra files beside the system
    // bundle, or null when no store could be made.
    X509_STORE* Store(const std::string& bundle, const std::string& dir, const std::vector<std::string>& extra)
    {
        // The list of files, in order, and the folder name form the key of an entry.
        std::vector<std::string> files;
        if (!bundle.empty())
            files.push_back(bundle);
        files.insert(files.end(), extra.begin(), extra.end());
        // Stamped before Build reads the files: if one is replaced in between, the entry keeps the
        // old stamp and the next call rebuilds the store instead of trusting a mismatched one.
        std::vector<FileStamp> stamps;
        stamps.reserve(files.size());
        for (const std::string& f : files)
            stamps.push_back(Stamp(f));

        // Held during Build too, so threads that ask for the same new store wait for one build
        // instead of each making their own.
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->files != files || it->dir != dir)
                continue;
            if (it->stamps == stamps && X509_STORE_up_ref(it->store) == 1)
                return it->store;
            // Drops only the cache's own reference; TLS contexts that still use the old store keep
            // it alive.
            X509_STORE_free(it->store);
            m_entries.erase(it);
            break;
        }
        X509_STORE* store = Build(bundle, dir, extra);
        if (!store)
            return nullptr;
        // Entries stand in the order they were built, so the one at the front is the oldest build,
        // not the least used.
        if (m_entries.size() >= kMaxStores) {
            X509_STORE_free(m_entries.front().store);
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back(Entry { files, dir, stamps, store });
        // The reference from Build stays with the entry; this second one belongs to the caller.
        X509_STORE_up_ref(store);
        return store;
    }

private:
    struct FileStamp {
        // A missing file keeps the all-default stamp, so two looks at a missing file agree, and
        // its later appearance forces a rebuild.
        bool exists { false };
        uint64_t size { 0 }, inode { 0 };
        int64_t mtimeNs { 0 };
        bool operator==(const FileStamp&) const = default;
    };
    struct Entry {
        std::vector<std::string> files;
        std::string dir;
        std::vector<FileStamp> stamps;
        X509_STORE* store;
    };
    // Configurations of one process are few (the system store, the store with a
    // company or test CA); more than this means files that keep changing.
    static constexpr size_t kMaxStores = 8;

    static FileStamp Stamp(const std::string& file)
    {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            return {};
        return FileStamp { true, static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
    }

    // A file or folder that cannot be loaded is logged and passed over, so the store may hold
    // fewer certificates than asked for, and a server that needs them then fails verification.
    // Null comes only when the store itself cannot be made.
    static X509_STORE* Build(const std::string& bundle, const std::string& dir, const std::vector<std::string>& extra)
    {
        X509_STORE* store = X509_STORE_new();
        if (!store)
            return nullptr;
        if (!bundle.empty() && X509_STORE_load_file(store, bundle.c_str()) != 1)
            NETKIT_LOG_ERROR("netkit::HttpConnection::Send", "CA bundle %s not loaded", bundle.c_str());
        if (!dir.empty() && X509_STORE_load_path(store, dir.c_str()) != 1)
            NETKIT_LOG_ERROR("netkit::HttpConnection::Send", "CA folder %s not usable", dir.c_str());
        for (const std::string& file : extra)
            if (X509_STORE_load_file(store, file.c_str()) != 1)
                NETKIT_LOG_ERROR("netkit::HttpConnection::Send", "CA file %s not loaded", file.c_str());
        // The chain rules libcurl puts on the stores it builds itself.
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        // OpenSSL decodes a certificate's extensions on first use and caches them
        // in the certificate; done here, before handshakes on several threads
        // share the store, they only read them.
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
        // A purpose of -1 names no use to check and just triggers the decoding. Entries that are
        // not certificates, such as revocation lists, give null and are skipped.
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
            if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
                X509_check_purpose(cert, -1, 0);
        return store;
    }

    std::mutex m_mutex; // guards m_entries
    std::vector<Entry> m_entries;
};

// Where libcurl, as built, finds the system's CA bundle and folder.
struct SystemCa {
    std::string bundle, dir;
    static const SystemCa& Get()
    {
        // Asked once per process. The texts belong to the probe handle, so they are copied before
        // its cleanup; a path libcurl was built without stays empty, and the store then skips it.
        static const SystemCa ca = [] {
            SystemCa c;
            if (CURL* probe = curl_easy_init()) {
                char* text = nullptr;
                if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &text) == CURLE_OK && text)
                    c.bundle = text;
                text = nullptr;
                if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &text) == CURLE_OK && text)
                    c.dir = text;
                curl_easy_cleanup(probe);
            }
            return c;
        }();
        return ca;
    }
};

// Runs when libcurl sets up TLS for a new connection; a reused connection keeps its finished
// handshake and does not come here. An error code returned here ends the connection attempt.
CURLcode OnSslContext(CURL*, void* sslctx, void* user)
{
    const auto* extra = static_cast<const std::vector<std::string>*>(user);
    const SystemCa& system = SystemCa::Get();
    X509_STORE* store = CaStoreCache::Get().Store(system.bundle, system.dir, *extra);
    if (!store)
        return CURLE_OUT_OF_MEMORY;
    // The context takes over our reference; libcurl loaded nothing into the one it made.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslctx), store);
    return CURLE_OK;
}

// A colon or blank in the name, or a line break in either part, would change how the header lines
// split: the value "a\r\nX: b" would become two headers.
bool ValidHeader(const HttpHeader& h)
{
    return !h.name.empty() && h.name.find_first_of(": \t") == std::string::npos && !HasLineBreakOrNul(h.name)
        && !HasLineBreakOrNul(h.value);
}

} // namespace

// ---- connection ----

HttpConnection::HttpConnection(const ConnectPool& pool)
    : m_pool(pool)
{
}

// Cleaning up the handle also closes the connection it holds.
HttpConnection::~HttpConnection()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// Runs one exchange and blocks until it ends. The reply starts empty, but after a failure it may
// hold the status, headers or part of the body that came before the break. None means a complete
// reply of any status; judging a 404 or 500 is left to the caller.
HttpFailure HttpConnection::Send(const HttpRequest& request, HttpReply& reply)
{
    reply = HttpReply {};
    m_error.clear();
    std::string target;
    // Only capital letters A to Z pass, so "get" is refused, as is a method with a blank in it.
    bool safeMethod = !request.method.empty() && request.method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    if (!safeMethod || !NormalizeTarget(request.target, target)
        || !std::all_of(request.headers.begin(), request.headers.end(), ValidHeader)) {
        m_error = "refused: method, target or header holds a line break, NUL or a bad name";
        NETKIT_LOG_ERROR("netkit::HttpConnection::Send", "%s", m_error.c_str());
        return HttpFailure::Refused;
    }

    // The handle is made on the first Send and then kept, because the open connection lives inside
    // it.
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_curl);
    if (!curl) {
        m_error = "no libcurl handle";
        return HttpFailure::Connect;
    }
    curl_easy_reset(curl); // keeps the open connection

    std::string hostPart = m_pool.m_host.find(':') != std::string::npos ? "[" + m_pool.m_host + "]" : m_pool.m_host;
    std::string url = std::string(m_pool.Tls() ? "https://" : "http://") + hostPart + ":" + std::to_string(m_pool.m_port) + target;

    curl_slist* headers = nullptr;
    for (const HttpHeader& h : request.headers) {
        // libcurl reads "Name:" without a value as an order to drop that header; "Name;" is its
        // form for sending the header with an empty value.
        std::string line = h.name + (h.value.empty() ? ";" : ": " + h.value);
        headers = curl_slist_append(headers, line.c_str());
    }
    // libcurl's own additions that the services never sent.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept:");

    Transfer t;
    t.reply = &reply;
    // OnBody enforces this limit on what really arrives, which also covers replies that announce
    // no length.
    t.maxBody = request.maxReplyBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    // The reset cleared all options, so the full set is given again for each request; a NOBODY
    // from an earlier HEAD, for instance, does not carry over.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from resolving "." and ".." itself, so the path goes out as NormalizeTarget
    // left it.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Time-outs must not use signals, which do not work well with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // One handle stands for one connection, so the pool's count of handles also bounds the open
    // connections.
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_pool.m_connectTimeout) * 1000L);
    // No reply byte for the read/write time-out ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_pool.m_rwTimeout));
    // Limits the whole exchange, connecting included; with 0 or less only the connect and silence
    // limits apply.
    if (request.deadlineMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadlineMs));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnPrereq);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    if (request.acceptGzip)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    // An announced length past the limit fails before any of the body comes.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<uint64_t>(request.maxReplyBody, INT64_MAX)));
    if (m_pool.Tls()) {
        // The first checks the chain against the CA store, the second that the certificate names
        // this host. A chain check alone would accept a valid certificate of some other server.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl loads no CA itself; the shared store goes into each new context.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
        curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L); // its cache would keep an empty store
#endif
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
        // libcurl keeps just the address and passes it to OnSslContext, so the list must stay in
        // place until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &m_pool.m_tls->CaFiles());
    }
    // NOBODY makes libcurl send HEAD and not wait for a body. With HEAD as a mere custom method it
    // would wait for the announced length.
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // POST, PATCH and PUT take this way even when empty, so they announce a length of 0; other
        // methods do so only when they carry a body.
        if (!request.body.empty() || request.method == "POST" || request.method == "PATCH" || request.method == "PUT") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // libcurl does not copy the body, so the request must stay unchanged during the call.
            // The size is given separately, so NUL bytes in the body are sent too.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // errbuf ends with this call while the handle lives on, so the handle must not keep its
    // address.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // Success from libcurl is not enough: without a complete final header there is no usable
    // reply.
    if (rc == CURLE_OK && t.headerDone)
        return HttpFailure::None;

    // An announced length is refused while the header is still being read.
    bool tooLong = t.tooLong || rc == CURLE_FILESIZE_EXCEEDED;
    if (tooLong)
        m_error = "reply body longer than the limit of " + std::to_string(request.maxReplyBody) + " bytes";
    else
        m_error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // The furthest stage reached decides. A refused connection or failed handshake gives Connect,
    // silence after the request began gives Request, and a break inside the body or a reply over
    // the limit gives Reply.
    HttpFailure failure = t.headerDone || tooLong ? HttpFailure::Reply : t.connected ? HttpFailure::Request : HttpFailure::Connect;
    NETKIT_LOG_INFO("netkit::HttpConnection::Send", "%s %s: %s", request.method.c_str(), m_pool.m_addr.c_str(), m_error.c_str());
    return failure;
}

// ---- pool ----

ConnectPool::ConnectPool(std::string addr, std::string host, int port, size_t max, int connectTimeout, int rwTimeout,
    std::optional<TlsConfig> tls)
    : m_addr(std::move(addr))
    , m_host(std::move(host))
    , m_port(port)
    , m_max(max)
    , m_connectTimeout(connectTimeout > 0 ? connectTimeout : 30)
    , m_rwTimeout(rwTimeout > 0 ? rwTimeout : 30)
    , m_tls(std::move(tls))
{
}

// Leases still out would point to a pool that is gone, so they must end first; this only logs
// those that did not.
ConnectPool::~ConnectPool()
{
    if (m_busy)
        NETKIT_LOG_ERROR("netkit::ConnectPool::~ConnectPool", "%zu connections of %s were not given back", m_busy, m_addr.c_str());
}

// Never waits: at the limit it returns an empty lease, whose Send reports Connect. The connection
// given back last is taken first, as it is the likeliest to be still open. A new one is made only
// when none is idle, so with a limit of 2 there are never more than two, busy and idle together.
HttpLease ConnectPool::Lease()
{
    std::lock_guard lock(m_mutex);
    if (!m_idle.empty()) {
        std::unique_ptr<HttpConnection> c = std::move(m_idle.back());
        m_idle.pop_back();
        ++m_busy;
        return HttpLease(this, std::move(c));
    }
    if (m_max && m_busy >= m_max)
        return HttpLease();
    ++m_busy;
    return HttpLease(this, std::unique_ptr<HttpConnection>(new HttpConnection(*this)));
}

// The busy count falls in either case, which frees a place under the limit. A connection that is
// not reusable dies with the parameter, after the lock is released, so closing it does not hold up
// other threads.
void ConnectPool::GiveBack(std::unique_ptr<HttpConnection> connection, bool reusable)
{
    std::lock_guard lock(m_mutex);
    if (m_busy)
        --m_busy;
    if (reusable)
        m_idle.push_back(std::move(connection));
}

// ---- lease ----

HttpLease::HttpLease(ConnectPool* pool, std::unique_ptr<HttpConnection> connection)
    : m_pool(pool)
    , m_connection(std::move(connection))
{
}

// The source is left empty, so its destructor gives nothing back and the connection returns to the
// pool once.
HttpLease::HttpLease(HttpLease&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr))
    , m_connection(std::move(other.m_connection))
    , m_reusable(std::exchange(other.m_reusable, true))
{
}

HttpLease& HttpLease::operator=(HttpLease&& other) noexcept
{
    if (this != &other) {
        // Gives back the connection held so far before taking the other; without this it would be
        // destroyed and the pool would count it as busy for good.
        Reset();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_connection = std::move(other.m_connection);
        m_reusable = std::exchange(other.m_reusable, true);
    }
    return *this;
}

HttpLease::~HttpLease() { Reset(); }

// One failure marks the connection for good: later successes on the same lease do not make it
// reusable again. On an empty lease the reply is left untouched.
HttpFailure HttpLease::Send(const HttpRequest& request, HttpReply& reply)
{
    if (!m_connection)
        return HttpFailure::Connect;
    HttpFailure failure = m_connection->Send(request, reply);
    // A connection whose exchange broke off may hold the rest of a reply.
    if (failure != HttpFailure::None)
        m_reusable = false;
    return failure;
}

const std::string& HttpLease::ErrorText() const
{
    // The result is a reference, so an empty lease needs a text that outlives the call.
    static const std::string kNone;
    return m_connection ? m_connection->ErrorText() : kNone;
}

// Moving the connection out leaves it null, so a second call, such as the destructor's, does
// nothing more.
void HttpLease::Reset()
{
    if (m_connection)
        m_pool->GiveBack(std::move(m_connection), m_reusable);
    m_pool = nullptr;
    m_reusable = true;
}

size_t ConnectPool::IdleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

// ---- manager ----

HttpRequestManager::HttpRequestManager() { NetInit(); }

HttpRequestManager::~HttpRequestManager() = default;

// Makes one pool for each distinct valid address, so "a:80;b:81,a:80" gives two. An address
// already known keeps its pool with its first limits and time-outs, even when a later call passes
// others. A new pool gets the TLS settings held at that moment.
bool HttpRequestManager::Init(std::string_view defaultAddr, std::string_view addrList, size_t maxConns,
    int connectTimeout, int rwTimeout)
{
    std::lock_guard lock(m_mutex);
    auto add = [&](std::string_view addr) -> ConnectPool* {
        std::string host;
        int port = 0;
        if (!ParseServerAddr(addr, host, port)) {
            NETKIT_LOG_ERROR("netkit::HttpRequestManager::Init", "invalid server address \"%.*s\"", static_cast<int>(addr.size()), addr.data());
            return nullptr;
        }
        for (auto& p : m_pools)
            if (p->Addr() == addr)
                return p.get();
        m_pools.emplace_back(new ConnectPool(std::string(addr), host, port, maxConns, connectTimeout, rwTimeout, m_tls));
        return m_pools.back().get();
    };
    // An invalid default address clears m_default, even if an earlier call had set one.
    m_default = defaultAddr.empty() ? nullptr : add(defaultAddr);
    size_t start = 0;
    while (start < addrList.size()) {
        size_t end = addrList.find_first_of(";,", start);
        if (end == std::string_view::npos)
            end = addrList.size();
        std::string_view one = addrList.substr(start, end - start);
        // Doubled or trailing separators leave empty pieces, which are skipped without a log line.
        if (!one.empty())
            add(one);
        start = end + 1;
    }
    // A given default address must be valid; without one, a single usable pool is enough. Bad
    // entries in the list are only logged.
    return m_default != nullptr || (defaultAddr.empty() && !m_pools.empty());
}

// Null until Init has accepted a default address.
ConnectPool* HttpRequestManager::Peek()
{
    std::lock_guard lock(m_mutex);
    return m_default;
}

// Compares the address text as it was given to Init, so another spelling of the same host, such as
// other letter case, finds nothing.
ConnectPool* HttpRequestManager::Peek(std::string_view addr)
{
    std::lock_guard lock(m_mutex);
    for (auto& p : m_pools)
        if (p->Addr() == addr)
            return p.get();
    return nullptr;
}

} // namespace netkit
