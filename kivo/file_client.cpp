/*
 * Carries one file to or from the server as a single HTTP exchange. The upload and download
 * classes fill the request header that the client lends them, then have the client send it and
 * read the reply back as JSON or raw bytes. Header and parameters must be complete before
 * write_head or request, because both close the query with the session id; write and write_end
 * follow write_head only. The request, its progress flags and the reply live in one transfer
 * object shared by these steps, and once that is sent the client takes no second request.
 */
#include "kivo/file_client.h"

namespace kivo {

// Everything one exchange needs, kept from open until the client is destroyed. The flags only go
// from false to true: head_written lets write and write_end work, sent bars a second request and
// opens the way to the reply, body_given makes read hand the body out once.
struct file_client::transfer {
    netkit::HttpRequestManager manager;
    file_request_header header;
    bool head_written { false };
    std::string body;
    bool sent { false };
    netkit::HttpFailure failure { netkit::HttpFailure::None };
    netkit::HttpReply reply;
    bool body_given { false };
};

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && netkit::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

file_client::file_client(std::string addr, std::string sid, int connect_timeout, int rw_timeout)
    : m_addr(std::move(addr))
    , m_sid(std::move(sid))
    , m_connect_timeout(connect_timeout)
    , m_rw_timeout(rw_timeout)
{
    // The session id rides in every query: plain only when the address says "http://".
    if (StartsWithNoCase(m_addr, "http://")) {
        m_tls = false;
        m_addr.erase(0, 7);
    } else if (StartsWithNoCase(m_addr, "https://")) {
        m_addr.erase(0, 8);
    }
    while (!m_addr.empty() && m_addr.back() == '/')
        m_addr.pop_back();
}

// Defined here because unique_ptr can delete a transfer only where that type is complete.
file_client::~file_client() = default;

// Does nothing when a transfer exists, so the other methods can call it freely. It reports no
// failure itself; callers find out by testing m_req.
void file_client::open()
{
    m_owner.Check();
    if (m_req || m_addr.empty() || m_sid.empty())
        return;
    auto req = std::make_unique<transfer>();
    if (m_tls)
        req->manager.SetTls(netkit::TlsConfig {});
    // One connection: the client serves one transfer.
    if (!req->manager.Init(m_addr, "", 1, m_connect_timeout, m_rw_timeout))
        return;
    // Stored only after Init succeeded, so a non-null m_req has a manager that is set up. After a
    // failed Init the next call tries again.
    m_req = std::move(req);
}

// The pointer leads into the transfer and stays good as long as the client lives. Callers fill the
// header in place.
file_request_header* file_client::request_header()
{
    m_owner.Check();
    open();
    return m_req ? &m_req->header : nullptr;
}

// Sends nothing yet. Parameters added after this call would come behind the session id.
bool file_client::write_head()
{
    m_owner.Check();
    open();
    if (!m_req) {
        m_error = "no server address or session id";
        return false;
    }
    m_req->header.params.add("sid", m_sid);
    m_req->head_written = true;
    return true;
}

// Only collects bytes, in call order, until write_end sends them. A zero length is accepted and
// bytes is then not looked at.
bool file_client::write(const char* bytes, size_t length)
{
    m_owner.Check();
    if (!m_req) {
        NETKIT_LOG_ERROR("kivo::file_client::write", "req_ null, please open first!");
        return false;
    }
    if (!m_req->head_written || m_req->sent) {
        m_error = m_req->sent ? "request already sent" : "request head not written";
        NETKIT_LOG_ERROR("kivo::file_client::write", "write_body error=%s", m_error.c_str());
        return false;
    }
    if (length > 0)
        m_req->body.append(bytes, length);
    return true;
}

bool file_client::write_end()
{
    m_owner.Check();
    if (!m_req) {
        NETKIT_LOG_ERROR("kivo::file_client::write_end", "req_ null, please open first!");
        return false;
    }
    if (!m_req->head_written || m_req->sent) {
        m_error = m_req->sent ? "request already sent" : "request head not written";
    } else if (m_req->header.content_length && *m_req->header.content_length != m_req->body.size()) {
        // With 10 bytes declared and 9 collected nothing goes out: sent stays false and the body
        // is kept, so the missing byte can still be written and write_end called again. Without a
        // declared length there is no such check.
        m_error = "body length differs from Content-Length";
    } else if (send(std::move(m_req->body))) {
        return true;
    }
    NETKIT_LOG_ERROR("kivo::file_client::write_end", "write end error=%s", m_error.c_str());
    return false;
}

bool file_client::request(const char* body, size_t length)
{
    m_owner.Check();
    open();
    if (!m_req) {
        m_error = "no server address or session id";
        return false;
    }
    if (m_req->sent) {
        m_error = "request already sent";
        return false;
    }
    m_req->header.params.add("sid", m_sid);
    m_req->head_written = true;
    std::string bytes;
    // A body makes this a POST with its real length, whatever the header held before. Without one,
    // the method and length set by the caller stand.
    if (body && length > 0) {
        bytes.assign(body, length);
        m_req->header.method = "POST";
        m_req->header.content_length = length;
    }
    return send(std::move(bytes));
}

// Sends the request whole and reads the reply; true once a reply header came.
bool file_client::send(std::string body)
{
    // Both callers have checked m_req, so it is not null here.
    transfer& t = *m_req;
    netkit::HttpRequest request;
    request.method = t.header.method;
    request.target = t.header.params.target("/");
    request.acceptGzip = true;
    request.headers = { { "Host", m_addr }, { "Connection", "Keep-Alive" } };
    if (t.header.content_length)
        request.headers.push_back({ "Content-Length", std::to_string(*t.header.content_length) });
    request.headers.insert(request.headers.end(), t.header.fields.begin(), t.header.fields.end());
    request.body = std::move(body);
    // Set before the attempt, so a failed connection uses the client up too; the body has been
    // moved away by now and could not be sent again.
    t.sent = true;
    netkit::ConnectPool* pool = t.manager.Peek();
    netkit::HttpLease connection = pool ? pool->Lease() : netkit::HttpLease();
    if (!connection) {
        m_error = "no connection to " + m_addr;
        t.failure = netkit::HttpFailure::Connect;
        return false;
    }
    t.failure = connection.Send(request, t.reply);
    m_error = connection.ErrorText();
    // A Reply failure still counts as answered: the status is kept and true returned, but
    // get_result and read then refuse the body and report the error text taken above.
    if (t.failure != netkit::HttpFailure::None && t.failure != netkit::HttpFailure::Reply)
        return false;
    m_status = t.reply.status;
    return true;
}

// Leaves the stored body in place, so it can be called again, unlike read. The HTTP status plays
// no part: an error reply whose body is a JSON object also gives true.
bool file_client::get_result(netkit::JsonDocument& out)
{
    m_owner.Check();
    if (!m_req) {
        NETKIT_LOG_ERROR("kivo::file_client::get_result", "req_ null, please open first!");
        return false;
    }
    // After a send, m_error already holds the reason and is kept; only an unsent request needs its
    // own text.
    if (!m_req->sent || m_req->failure != netkit::HttpFailure::None)
        m_error = m_req->sent ? m_error : "no response";
    else if (out.Parse(m_req->reply.body) && out.Root()->IsObject())
        return true;
    else
        m_error = "response body is not a JSON object";
    NETKIT_LOG_ERROR("kivo::file_client::get_result", "get response body error=%s", m_error.c_str());
    return false;
}

int64_t file_client::read(std::string& out)
{
    m_owner.Check();
    if (!m_req) {
        NETKIT_LOG_ERROR("kivo::file_client::read", "not opened yet!");
        return -1;
    }
    if (!m_req->sent || m_req->failure != netkit::HttpFailure::None) {
        if (!m_req->sent)
            m_error = "no response";
        NETKIT_LOG_ERROR("kivo::file_client::read", "read_body error=%s", m_error.c_str());
        return -1;
    }
    if (m_req->body_given)
        return 0;
    // A body of 5 bytes gives 5, then 0. An empty body gives 0 at once, which callers take as the
    // normal end.
    m_req->body_given = true;
    out += m_req->reply.body;
    return static_cast<int64_t>(m_req->reply.body.size());
}

// Prepares the header and sends nothing. The query runs action, filename, ttl, thumbnail if set,
// then sid. Exactly length bytes must be written before write_end accepts the body.
bool upload::open(const std::string& filename, size_t length, const std::string& ctype, int64_t ttl)
{
    if (filename.empty()) {
        NETKIT_LOG_ERROR("kivo::upload::open", "filename null");
        return false;
    }
    if (length == 0) {
        NETKIT_LOG_ERROR("kivo::upload::open", "size = 0");
        return false;
    }
    file_request_header* header = m_client.request_header();
    if (!header)
        return false;
    header->method = "POST";
    header->content_length = length;
    header->params.add("action", "upload");
    header->params.add("filename", filename);
    header->params.add("ttl", std::to_string(ttl));
    if (m_thumbnail)
        header->params.add("thumbnail", "true");
    header->fields.push_back({ "Content-Type", ctype });
    if (!m_client.write_head()) {
        NETKIT_LOG_ERROR("kivo::upload::open", "write http header error=%s", m_client.error_text().c_str());
        return false;
    }
    return true;
}

bool upload::do_upload(const std::string& filename, const std::string& ctype, int64_t ttl, const char* bytes,
    size_t length, fclient::file_info_t& info)
{
    if (filename.empty()) {
        NETKIT_LOG_ERROR("kivo::upload::do_upload", "filename null");
        return false;
    }
    if (ctype.empty()) {
        NETKIT_LOG_ERROR("kivo::upload::do_upload", "ctype null");
        return false;
    }
    if (!bytes || length == 0) {
        NETKIT_LOG_ERROR("kivo::upload::do_upload", "invalid parameters");
        return false;
    }
    if (!open(filename, length, ctype, ttl)) {
        NETKIT_LOG_ERROR("kivo::upload::do_upload", "open error=%s", m_client.error_text().c_str());
        return false;
    }
    if (!m_client.write(bytes, length) || !m_client.write_end()) {
        NETKIT_LOG_ERROR("kivo::upload::do_upload", "write data error=%s, size=%lu", m_client.error_text().c_str(),
            static_cast<unsigned long>(length));
        return false;
    }
    // Copied before the body is examined, so status() tells the server's answer even when the body
    // cannot be read as a record.
    m_status = m_client.get_status();
    netkit::JsonDocument result;
    if (!m_client.get_result(result))
        return false;
    fclient::upload_response_t response;
    if (!deserialize(*result.Root(), response))
        return false;
    // Reached only after the whole response was read; on every failure above, info keeps what the
    // caller had in it.
    info = response.data;
    return true;
}

bool download::open(const std::string& key)
{
    if (key.empty()) {
        NETKIT_LOG_ERROR("kivo::download::open", "key null");
        return false;
    }
    file_request_header* header = m_client.request_header();
    if (!header)
        return false;
    header->fields.push_back({ "Content-Type", "text/json" });
    header->params.add("action", "download");
    if (m_thumbnail)
        header->params.add("thumbnail", "true");
    // The action goes both in the query and in this JSON body; the key goes in the body alone. As
    // the text is never empty, request sends it as a POST.
    fclient::download_request_t body;
    body.action = "download";
    body.data.key = key;
    netkit::JsonDocument doc;
    // The node is created in the same document that takes it as root, since that document owns it.
    doc.SetRoot(to_json(doc, body));
    std::string text = doc.ToString();
    bool sent = m_client.request(text.data(), text.size());
    m_status = m_client.get_status();
    if (!sent) {
        NETKIT_LOG_ERROR("kivo::download::open", "request error=%s", m_client.error_text().c_str());
        return false;
    }
    return true;
}

// Appends to out without clearing it. The status is tested last, so a 404 reply with a 9-byte body
// adds those 9 bytes and still gives false; use out only after true.
bool download::do_download(const std::string& key, std::string& out)
{
    if (!open(key))
        return false;
    // The first pass takes the whole body and the second gets 0 and ends the loop.
    for (;;) {
        int64_t n = m_client.read(out);
        if (n == 0)
            break;
        if (n < 0) {
            NETKIT_LOG_ERROR("kivo::download::do_download", "read response body error=%s",
                m_client.error_text().c_str());
            return false;
        }
    }
    return m_status == 200;
}

} // namespace kivo
