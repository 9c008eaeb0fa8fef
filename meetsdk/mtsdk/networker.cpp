/*
 * Turns configured server URLs into pool addresses, builds escaped request paths, and sends single
 * HTTP requests over a leased pool connection. A ServiceConnection is made first, because it
 * prepares the address and the request manager that a NetWorker then draws on. The target and
 * extra headers are set before a verb method is called, and stay set for later calls. The verb
 * methods all run through Request, which either returns the reply's status or records the failure
 * through Fail and returns 0.
 */
#include "meetsdk/mtsdk/networker.h"

#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

namespace mtsdk {
namespace {

bool StartsWithIgnoreCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && netkit::EqualsIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

} // namespace

void MakeServerAddr(std::string& url, bool& tls)
{
    // Only the scheme at the start counts: "http://" later in a path or query
    // must not turn TLS off.
    tls = !StartsWithIgnoreCase(url, "http://");
    if (StartsWithIgnoreCase(url, "http://"))
        url.erase(0, 7);
    else if (StartsWithIgnoreCase(url, "https://"))
        url.erase(0, 8);
    size_t cut = url.find_first_of("/?#");
    if (cut != std::string::npos)
        url.erase(cut);
    if (url.find(':') == std::string::npos)
        url += tls ? ":443" : ":80";
}

std::string PathSegment(std::string_view id)
{
    // A dot is an unreserved byte, so UrlEncode would leave these two as they are. Only a whole
    // match is special: "a..b" takes the normal way.
    if (id == "." || id == "..")
        return id.size() == 1 ? "%2E" : "%2E%2E";
    return netkit::UrlEncode(id);
}

std::string FormatPath(std::string_view pattern, std::initializer_list<std::string_view> ids)
{
    std::string path;
    path.reserve(pattern.size() + 32);
    const std::string_view* next = ids.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The bound check lets a lone "%" at the end be copied as text, as is "%d". "/a/%s/b/%s"
        // with "x y" and ".." gives "/a/x%20y/b/%2E%2E"; ids beyond the last place are ignored.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next != ids.end())
                path += PathSegment(*next++);
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

// Returns 0 so that Request can end with it directly; 0 is the value the document-reading verbs
// test for.
int NetWorker::Fail(const char* name, int line, const char* reason)
{
    m_errorText = std::string("status=-1 info=") + reason;
    m_errorCode = -1;
    netkit::LogWrite(netkit::LogLevel::Error, __FILE__, line, name, "%s", m_errorText.c_str());
    return 0;
}

int NetWorker::Request(const char* method, const char* name, const std::string& body, std::string& replyBody)
{
    // Clearing first keeps an earlier failure from being read as the outcome of this call.
    m_errorText.clear();
    m_errorCode = 0;

    netkit::ConnectPool* pool = m_manager ? m_manager->Peek() : nullptr;
    if (!pool)
        return Fail(name, __LINE__, "no connections pool available!");
    netkit::HttpLease conn = pool->Lease();
    if (!conn)
        return Fail(name, __LINE__, "no connection available!");
    const std::string& addr = pool->Addr();
    if (addr.empty()) {
        conn.Drop();
        return Fail(name, __LINE__, "pool addr null");
    }

    netkit::HttpRequest request;
    request.method = method;
    request.target = m_url;
    request.headers.push_back({ "Host", addr });
    request.headers.push_back({ "Content-Type", "application/json" });
    request.headers.push_back({ "Connection", "keep-alive" });
    request.headers.push_back({ "Content-Length", std::to_string(body.size()) });
    for (const auto& [headerName, value] : m_headers)
        request.headers.push_back({ headerName, value });
    request.body = body;
    request.deadlineMs = pool->CallDeadlineMs();

    netkit::HttpReply reply;
    switch (conn.Send(request, reply)) {
    case netkit::HttpFailure::None:
        break;
    case netkit::HttpFailure::Connect:
        // The kit opens its connection on the first send; one that cannot be
        // opened is the pool having no connection to give.
        return Fail(name, __LINE__, "no connection available!");
    case netkit::HttpFailure::Refused:
    case netkit::HttpFailure::Request:
        return Fail(name, __LINE__, "requet failed");
    case netkit::HttpFailure::Reply:
        return Fail(name, __LINE__, "reply failed");
    }
    int status = reply.status;
    // Appended, so text already in the caller's string stays in front of the reply.
    replyBody.append(reply.body);
    return status;
}

int NetWorker::post(const std::string& body, netkit::JsonDocument& reply)
{
    std::string text;
    int status = Request("POST", "NetWorker::post", body, text);
    // A failed request leaves the document untouched; replies with an error status such as 404 are
    // parsed too.
    if (status)
        reply.Parse(text);
    return status;
}

int NetWorker::post(const std::string& body, std::string& reply) { return Request("POST", "NetWorker::post", body, reply); }

int NetWorker::patch(const std::string& body, std::string& reply) { return Request("PATCH", "NetWorker::patch", body, reply); }

int NetWorker::get(const std::string& body, netkit::JsonDocument& reply)
{
    std::string text;
    int status = Request("GET", "NetWorker::get", body, text);
    if (status)
        reply.Parse(text);
    return status;
}

int NetWorker::get(const std::string& body, std::string& reply) { return Request("GET", "NetWorker::get", body, reply); }

int NetWorker::Delete(const std::string& body, netkit::JsonDocument& reply)
{
    std::string text;
    int status = Request("DELETE", "NetWorker::Delete", body, text);
    if (status)
        reply.Parse(text);
    return status;
}

int NetWorker::Delete(const std::string& body, std::string& reply)
{
    return Request("DELETE", "NetWorker::Delete", body, reply);
}

ServiceConnection::ServiceConnection(std::string baseUrl, int connectTimeoutSeconds)
    : m_addr(std::move(baseUrl))
{
    // Must come before the two uses below: it strips m_addr to "host:port" and sets the m_tls that
    // decides on SetTls.
    MakeServerAddr(m_addr, m_tls);
    if (m_tls)
        m_manager.SetTls(m_config);
    m_manager.Init(m_addr, "", 1, connectTimeoutSeconds, 30);
}

ServiceConnection::ServiceConnection(std::string addr, bool tls, int connectTimeoutSeconds)
    : m_addr(std::move(addr))
    , m_tls(tls)
{
    if (m_tls)
        m_manager.SetTls(m_config);
    m_manager.Init(m_addr, "", 1, connectTimeoutSeconds, 30);
}

} // namespace mtsdk
