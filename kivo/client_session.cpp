/*
 * Turns a stream into a logged-in chat session: an HTTP request upgrades it to WebSocket, one text
 * frame carries the login record, and one message is read back as the verdict. check_session runs
 * these steps in order and stops at the first that fails. m_state keeps the outcome of the upgrade
 * and of the login, so a later handshake answers from it without touching the stream. The sid and
 * a nonzero aid must be set before the login can be sent.
 */
#include "kivo/client_session.h"

#include "kivo/codec.h"
#include "kivo/identity_records.h"
#include "kivo/message.h"
#include "kivo/reader.h"

#include "platform/netkit/json.h"
#include "platform/netkit/log.h"
#include "platform/netkit/websocket_frame.h"

#include <cstdlib>

namespace kivo {

namespace {

constexpr int kWriteSection = 103;
constexpr int kLoginSection = 101;
constexpr int kDebugLevel = 2;
constexpr uint32_t kLoginOk = 200;
constexpr int kSwitchingProtocols = 101;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The status code of "HTTP/1.1 101 Switching Protocols"; 0 when there is none.
int StatusCode(std::string_view statusLine)
{
    if (statusLine.substr(0, 5) != "HTTP/")
        return 0;
    size_t space = statusLine.find(' ');
    // Three characters must follow the space: in "HTTP/1.1 101" the space is at 8, so the line
    // needs at least 12.
    if (space == std::string_view::npos || statusLine.size() < space + 4)
        return 0;
    int code = 0;
    for (char c : statusLine.substr(space + 1, 3)) {
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// True when the answer switches to WebSocket and proves it read our key.
bool AcceptsUpgrade(std::string_view response, std::string_view expectedAccept)
{
    // upgrade passes a response that ends with the empty line, so a line end is always found here.
    size_t end = response.find(kLineEnd);
    if (StatusCode(response.substr(0, end)) != kSwitchingProtocols)
        return false;
    bool accepted = false;
    for (size_t start = end + kLineEnd.size(); start < response.size();) {
        end = response.find(kLineEnd, start);
        if (end == std::string_view::npos)
            end = response.size();
        std::string_view line = response.substr(start, end - start);
        start = end + kLineEnd.size();
        // The closing empty line has no colon and is skipped like any other line without one.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // Header names ignore case, but the value must match exactly because it is base64. If the
        // header is repeated, the last one decides.
        if (netkit::EqualsIgnoreCase(Trim(line.substr(0, colon)), "Sec-WebSocket-Accept"))
            accepted = Trim(line.substr(colon + 1)) == expectedAccept;
    }
    return accepted;
}

} // namespace

// An empty sid leaves the earlier one in place, so this can replace a sid but not clear it.
client_session& client_session::set_sid(std::string_view sid)
{
    m_owner.Check();
    if (!sid.empty())
        m_sid.assign(sid);
    return *this;
}

client_session& client_session::set_aid(uint32_t aid)
{
    m_owner.Check();
    m_aid = aid;
    return *this;
}

client_session& client_session::set_host(std::string_view host)
{
    m_owner.Check();
    m_host.assign(host);
    return *this;
}

bool client_session::check_session()
{
    m_owner.Check();
    // The upgrade comes before the sid and aid checks. When one of those fails the state stays
    // kUpgraded, so a call made after setting the value goes straight on to the login.
    if (!handshake()) {
        NETKIT_LOG_ERROR("kivo::client_session::check_session", "error=handshake error");
        return false;
    }
    if (m_sid.empty()) {
        NETKIT_LOG_ERROR("kivo::client_session::check_session", "error=sid_ empty");
        return false;
    }
    if (m_aid == 0) {
        NETKIT_LOG_ERROR("kivo::client_session::check_session", "error=aid invalid, aid=%u", m_aid);
        return false;
    }
    if (!send_auth())
        return false;
    return check_auth();
}

bool client_session::handshake()
{
    m_owner.Check();
    // Each outcome is final. Once upgraded, the stream carries frames and a second HTTP request
    // would break it; after a failed upgrade or a refused login, every later call returns false
    // without sending anything.
    switch (m_state) {
    case kUpgraded:
    case kLoggedIn:
        return true;
    case kUpgradeFailed:
    case kLoginRefused:
        return false;
    default:
        break;
    }
    if (!upgrade()) {
        NETKIT_LOG_ERROR("kivo::client_session::handshake", "error=ws handshake error");
        m_state = kUpgradeFailed;
        return false;
    }
    m_state = kUpgraded;
    return true;
}

bool client_session::upgrade()
{
    // A fresh key per connection, as the standard asks; the answer must carry
    // the value derived from it, so a server that did not switch is caught here
    // rather than by a read that waits for a frame that never comes.
    std::string key = netkit::MakeWebSocketKey();
    if (key.empty())
        return false;
    std::string request = "GET / HTTP/1.1\r\n"
                          "Accept-Encoding: gzip\r\n"
                          "Host: ";
    // Without a host set, the peer's address fills the Host header, which HTTP/1.1 requires.
    request += m_host.empty() ? m_stream.PeerAddr() : m_host;
    request += "\r\n"
               "Upgrade: websocket\r\n"
               "Connection: Upgrade\r\n"
               "Sec-WebSocket-Key: ";
    request += key;
    request += "\r\n"
               "Sec-WebSocket-Version: 13\r\n"
               "\r\n";
    if (!m_stream.Write(request.data(), request.size()))
        return false;

    // One byte at a time: whatever follows the empty line is the first frame.
    std::string response;
    // The size limit ends the loop when a server keeps sending without an empty line; that counts
    // as a failed upgrade, as does a failed read.
    while (response.size() < kMaxResponseHeader) {
        char c;
        if (m_stream.Read(&c, 1) != 1)
            return false;
        response += c;
        if (response.size() >= kHeaderEnd.size() && response.ends_with(kHeaderEnd))
            return AcceptsUpgrade(response, netkit::WebSocketAcceptFor(key));
    }
    return false;
}

// True means only that the frame was written; whether the server accepts the login is learned in
// check_auth.
bool client_session::send_auth()
{
    m_owner.Check();
    auth_session_t auth;
    auth.cmd = "login";
    auth.sid = m_sid;
    auth.aid = m_aid;
    std::string text = to_json_text(auth);
    int size = static_cast<int>(text.size());

    netkit::WebSocketFrame frame(m_stream);
    frame.SetOpcode(netkit::kWsText);
    if (frame.SendFrame(text)) {
        NETKIT_LOG_DEBUG(kWriteSection, kDebugLevel, "kivo::client_session::send_auth", "write ok, size=%d", size);
        return true;
    }
    // The text holds the session id: the size goes into the log, never the text.
    NETKIT_LOG_ERROR("kivo::client_session::send_auth", "write error=%s, size=%d", m_stream.LastError().c_str(), size);
    NETKIT_LOG_ERROR("kivo::client_session::send_auth", "error=send frame data error");
    return false;
}

// Reads a single message and expects the login reply in it, so it must follow send_auth. A failed
// read or another kind of message leaves m_state unchanged.
bool client_session::check_auth()
{
    m_owner.Check();
    message msg;
    ws_reader in(m_stream);
    if (!in.read_message(msg)) {
        NETKIT_LOG_ERROR("kivo::client_session::check_auth", "error=read message error");
        return false;
    }
    // Only a login reply is read as one; anything else counts as no reply.
    auto* reply = msg.get_type() == client_login_reply_t::kReceivedCmd
        ? dynamic_cast<const client_login_reply_t*>(msg.get_body())
        : nullptr;
    if (!reply) {
        NETKIT_LOG_ERROR("kivo::client_session::check_auth", "error=login reply NULL");
        return false;
    }
    if (reply->status == kLoginOk) {
        m_state = kLoggedIn;
        NETKIT_LOG_DEBUG(kLoginSection, kDebugLevel, "kivo::client_session::check_auth", "login ok");
        return true;
    }
    NETKIT_LOG_ERROR("kivo::client_session::check_auth", "error=login failed, status=%u", reply->status);
    // The refusal is kept in m_state, which makes handshake fail from now on, and the server's
    // status and text are stored beside it as the reason.
    m_state = kLoginRefused;
    m_status = static_cast<int32_t>(reply->status);
    m_info = reply->info;
    return false;
}

} // namespace kivo
