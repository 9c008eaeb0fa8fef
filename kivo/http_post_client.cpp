/*
 * Builds HTTP requests from stored settings and sends each over a connection manager that lives
 * for a single call. http_request sorts its added pairs into header fields and query parameters
 * before it posts, while avatar_client puts its sid and the optional ids into the query through
 * avatar_request. Both hand over to send_once, which turns a request without a reply into -1 and
 * otherwise returns the HTTP status, so callers test for a negative result before they use the
 * reply. The two file methods wrap get and post with disk access.
 */
#include "kivo/http_post_client.h"

#include "kivo/query_params.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/log.h"
#include "platform/netkit/tls_config.h"
#include "platform/sys/private_files.h"

#include <fstream>
#include <iterator>

namespace {

constexpr int kTimeoutSeconds = 30;
constexpr size_t kPostConnections = 100;
constexpr size_t kAvatarConnections = 0; // no limit

// Sends one request over a manager made for this call alone. -1 when nothing
// came back; else the status, with what arrived of the body.
int send_once(const char* function, const std::string& server, size_t max_connections, bool tls,
    const netkit::HttpRequest& request, netkit::HttpReply& reply, bool* body_whole = nullptr)
{
    if (server.empty()) {
        netkit::LogWrite(netkit::LogLevel::Info, __FILE__, __LINE__, function, "head m_server is empty.");
        return -1;
    }
    // Declared before the lease, so on every return the connection is released first and the
    // manager that supplied its pool goes last.
    netkit::HttpRequestManager manager;
    if (tls)
        manager.SetTls(netkit::TlsConfig {});
    manager.Init(server, "", max_connections, kTimeoutSeconds, kTimeoutSeconds);
    netkit::ConnectPool* pool = manager.Peek();
    if (!pool) {
        netkit::LogWrite(netkit::LogLevel::Info, __FILE__, __LINE__, function, "head manager_->peek error.");
        return -1;
    }
    netkit::HttpLease connection = pool->Lease();
    if (!connection) {
        netkit::LogWrite(netkit::LogLevel::Info, __FILE__, __LINE__, function, "head pool->peek error.");
        return -1;
    }
    netkit::HttpFailure failure = connection.Send(request, reply);
    // Reply means that a status came but the body did not arrive whole. It passes as a result
    // here, and only body_whole tells it from None.
    if (failure != netkit::HttpFailure::None && failure != netkit::HttpFailure::Reply) {
        netkit::LogWrite(netkit::LogLevel::Info, __FILE__, __LINE__, function, "head conn->request error.");
        return -1;
    }
    // Left unwritten on the -1 paths, so the caller has to set its flag beforehand, as get does
    // with false.
    if (body_whole)
        *body_whole = failure == netkit::HttpFailure::None;
    return reply.status;
}

} // namespace

int http_request::request_post(const std::string& body, std::string& reply, bool tls)
{
    netkit::HttpRequest request;
    request.method = "POST";
    request.headers = { { "Host", m_server }, { "Connection", "Keep-Alive" } };
    std::vector<netkit::HttpHeader> fields;
    kivo::query_params query;
    for (const auto& [name, value] : m_headers) {
        if (name.empty() || value.empty())
            continue;
        // The match is exact and case-sensitive: "accept" becomes a header field, while "Accept"
        // goes into the query.
        if (name == "accept" || name == "Content-Type") {
            bool replaced = false;
            // A repeated field keeps its first position but takes the latest value, so the request
            // carries each of these two names at most once.
            for (auto& field : fields) {
                if (field.name == name) {
                    field.value = value;
                    replaced = true;
                }
            }
            if (!replaced)
                fields.push_back({ name, value });
        } else {
            query.add(name, value);
        }
    }
    request.headers.insert(request.headers.end(), fields.begin(), fields.end());
    request.headers.push_back({ "Content-Length", std::to_string(body.size()) });
    std::string path = m_url.empty() ? "/" : m_url;
    // A url that already has a query is extended: "/a?x=1" gets "&" before the parameters, "/a"
    // gets "?".
    if (!query.empty())
        path += (path.find('?') == std::string::npos ? "?" : "&") + query.to_string();
    request.target = path;
    request.body = body;
    netkit::HttpReply answer;
    request.deadlineMs = kTimeoutSeconds * 1000; // the user waits on these calls
    int status = send_once("http_request::request_post", m_server, kPostConnections, tls, request, answer);
    // On -1 the caller's reply keeps its former content, unlike the body in avatar_client::get,
    // which is cleared first.
    if (status >= 0)
        reply = std::move(answer.body);
    return status;
}

namespace kivo::avatar {

void avatar_client::set(const std::string& server, const std::string& sid)
{
    // An empty argument keeps the stored value, so set("", sid) renews the sid alone.
    if (!server.empty())
        m_server = server;
    if (!sid.empty())
        m_sid = sid;
}

namespace {

// Common start of the avatar requests. A null uid or cid leaves that parameter out, which is how
// post sends the sid alone; the pointers are only read during the call.
netkit::HttpRequest avatar_request(const char* method, const std::string& server, const std::string& sid,
    const std::string* uid, const std::string* cid)
{
    query_params query;
    query.add("sid", sid);
    if (uid)
        query.add("uid", *uid);
    if (cid)
        query.add("cid", *cid);
    netkit::HttpRequest request;
    request.method = method;
    request.target = query.target("/");
    request.headers = { { "Host", server }, { "Connection", "Close" } };
    return request;
}

void copy_last_modified(const netkit::HttpReply& reply, std::string& last_modified)
{
    // Without the header the output stays as it was. get and head clear it first, so a stale value
    // cannot pass for this reply's.
    if (auto value = reply.Header("Last-Modified")) {
        NETKIT_LOG_INFO("kivo::avatar::avatar_client", "Last-Modified:%s\n", value->c_str());
        last_modified = *value;
    }
}

} // namespace

int avatar_client::get(const std::string& uid, const std::string& cid, std::string& body, std::string& last_modified)
{
    body.clear();
    last_modified.clear();
    netkit::HttpRequest request = avatar_request("GET", m_server, m_sid, &uid, &cid);
    netkit::HttpReply reply;
    bool whole = false;
    int status
        = send_once("kivo::avatar::avatar_client::get", m_server, kAvatarConnections, true, request, reply, &whole);
    if (status < 0)
        return -1;
    copy_last_modified(reply, last_modified);
    // An incomplete body is dropped but the status still goes back, so a caller can see 200
    // together with an empty body.
    if (whole)
        body = std::move(reply.body);
    else
        NETKIT_LOG_INFO("kivo::avatar::avatar_client::get", "conn->get_body failed.\n");
    NETKIT_LOG_INFO("kivo::avatar::avatar_client::get", "uid:%s cid:%s http status:%d body size:%zu\n", uid.c_str(),
        cid.c_str(), status, body.size());
    return status;
}

int avatar_client::get_file(const std::string& uid, const std::string& cid, const std::string& path,
    std::string& last_modified)
{
    std::string body;
    int status = get(uid, cid, body, last_modified);
    // get also hands over the bodies of error replies, so the status test keeps a 404 page out of
    // the file. The second test leaves the file alone when the body was empty or incomplete.
    if (status != 200 || body.empty())
        return status;
    // A failed write turns the 200 into -1, though last_modified is already filled from the reply.
    if (!sys::WritePrivateFile(path, body)) {
        NETKIT_LOG_INFO("kivo::avatar::avatar_client::get_file", "avatar_client::get write file failed. file:%s\n",
            path.c_str());
        return -1;
    }
    return status;
}

int avatar_client::head(const std::string& uid, const std::string& cid, std::string& last_modified)
{
    last_modified.clear();
    netkit::HttpRequest request = avatar_request("HEAD", m_server, m_sid, &uid, &cid);
    netkit::HttpReply reply;
    // No completeness flag is passed, since a HEAD reply carries no body.
    int status = send_once("kivo::avatar::avatar_client::head", m_server, kAvatarConnections, true, request, reply);
    if (status < 0)
        return -1;
    NETKIT_LOG_INFO("kivo::avatar::avatar_client::head", "avatar_client::head http status:%d\n", status);
    copy_last_modified(reply, last_modified);
    return status;
}

int avatar_client::post(const std::string& body)
{
    netkit::HttpRequest request = avatar_request("POST", m_server, m_sid, nullptr, nullptr);
    request.headers.push_back({ "Content-Length", std::to_string(body.size()) });
    request.body = body;
    netkit::HttpReply reply;
    int status = send_once("kivo::avatar::avatar_client::post", m_server, kAvatarConnections, true, request, reply);
    // For -1 send_once has already logged the reason.
    if (status >= 0)
        NETKIT_LOG_INFO("kivo::avatar::avatar_client::post", "avatar_client::post http status:%d body size:%zu\n",
            status, body.size());
    return status;
}

int avatar_client::post_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    // Stream buffer iterators skip no white space, and binary mode translates no line ends, so the
    // bytes go out as stored.
    if (file)
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A file that cannot be opened has its fail bit set without end-of-file and ends here, before
    // a request is made. A readable empty file goes on and is posted with length 0.
    if (!file && !file.eof()) {
        NETKIT_LOG_INFO("kivo::avatar::avatar_client::post_file", "avatar_client::post_file load file failed. file:%s\n",
            path.c_str());
        return -1;
    }
    return post(bytes);
}

} // namespace kivo::avatar
