#pragma once
// NetWorker sends one HTTP request with a JSON body to a meeting-side REST
// service and hands back the status and the reply. It blocks its caller; a worker
// and its request manager belong to one operation on one thread. Any status
// counts as a reply: the worker neither checks for 200 nor retries.

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mtsdk {

// Rewrites a configured server URL in place into "host:port" and sets tls. The
// scheme at the start decides (in any letter case): "http://" is plain, "https://"
// and a URL without a scheme are TLS. A path, query or fragment after the host is
// dropped; a missing port becomes 443 or 80.
void MakeServerAddr(std::string& url, bool& tls);

// An id made safe to stand as one path segment: every byte but the unreserved
// ones percent-encoded, and a whole "." or ".." written "%2E" so that no dot
// segment can move the target.
std::string PathSegment(std::string_view id);

// pattern with each "%s" replaced, in order, by the next id as a PathSegment;
// a place without an id stays empty.
std::string FormatPath(std::string_view pattern, std::initializer_list<std::string_view> ids);

class NetWorker {
public:
    explicit NetWorker(netkit::HttpRequestManager* manager)
        : m_manager(manager)
    {
    }

    void set_url(const std::string& target) { m_url = target; }
    void add_header(const std::string& name, const std::string& value) { m_headers.emplace_back(name, value); }

    // Each returns the reply's HTTP status, or 0 when no status was obtained or
    // the body was not read (error_code is then -1 and error_text says why).
    int post(const std::string& body, netkit::JsonDocument& reply);
    int post(const std::string& body, std::string& reply);
    int patch(const std::string& body, std::string& reply);
    int get(const std::string& body, netkit::JsonDocument& reply);
    int get(const std::string& body, std::string& reply);
    int Delete(const std::string& body, netkit::JsonDocument& reply);
    int Delete(const std::string& body, std::string& reply);

    int error_code() const { return m_errorCode; }
    const std::string& error_text() const { return m_errorText; }

private:
    int Request(const char* method, const char* name, const std::string& body, std::string& replyBody);
    int Fail(const char* name, int line, const char* reason);

    netkit::HttpRequestManager* m_manager;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_url;
    std::string m_errorText;
    int m_errorCode { 0 };
};

// The connection objects of one operation, built from a service's base URL and
// destroyed when the operation returns: a request manager with a one-connection
// pool for the service's address, TLS as the URL's scheme says, the given connect
// time-out and 30 s for reading and writing.
class ServiceConnection {
public:
    ServiceConnection(std::string baseUrl, int connectTimeoutSeconds);
    // The pool address ("host:port") and TLS given as they are. An address the
    // kit refuses gets no pool: a request then fails without being sent.
    ServiceConnection(std::string addr, bool tls, int connectTimeoutSeconds);
    netkit::HttpRequestManager* Manager() { return &m_manager; }
    const std::string& Addr() const { return m_addr; }
    bool Tls() const { return m_tls; }

private:
    std::string m_addr;
    bool m_tls { true };
    netkit::TlsConfig m_config;
    netkit::HttpRequestManager m_manager;
};

} // namespace mtsdk
