/*
 * Starts a scripted HTTPS server from meeting_peer.js and steers it from the test over a separate
 * control client. Scripting a reply, dropping a request, resetting and taking the seen requests
 * are all POSTs to "/_peer/" targets that pass through Control, which throws when one fails.
 * Replies must be scripted before the code under test sends its request.
 */
#include "meeting_peer.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"

#include <mutex>
#include <stdexcept>

namespace meettest {
namespace {

std::string Quoted(std::string_view text)
{
    std::string out;
    netkit::AppendJsonString(out, text);
    return out;
}

// Peers may live side by side (one per service URL); the test CA stays trusted
// until the last one goes.
std::mutex g_peersMutex;
int g_peers = 0;

} // namespace

// Matches names without regard to case and gives the values in order of arrival. A repeated header
// yields several values, an absent one an empty vector.
std::vector<std::string> SeenRequest::Header(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (netkit::EqualsIgnoreCase(key, name))
            values.push_back(value);
    }
    return values;
}

MeetingPeer::MeetingPeer()
    : m_peer("meeting_peer.js", { nettest::TestCerts::Get().serverCert, nettest::TestCerts::Get().serverKey })
{
    {
        // Counting and setting the CA share one lock, so a peer being destroyed on another thread
        // cannot clear the CA in between.
        std::lock_guard lock(g_peersMutex);
        ++g_peers;
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    }
    m_control.SetTls(netkit::TlsConfig {});
    m_control.Init("localhost:" + std::to_string(Port()), "", 1, 10, 30);
}

MeetingPeer::~MeetingPeer()
{
    std::lock_guard lock(g_peersMutex);
    if (--g_peers == 0)
        netkit::SetDefaultCaFile("");
}

std::string MeetingPeer::Control(const std::string& target, const std::string& body)
{
    netkit::ConnectPool* pool = m_control.Peek();
    netkit::HttpLease conn = pool ? pool->Lease() : netkit::HttpLease();
    if (!conn)
        throw std::runtime_error("meeting peer: no connection");
    netkit::HttpRequest request;
    request.method = "POST";
    request.target = target;
    request.headers.push_back({ "Content-Type", "application/json" });
    request.body = body;
    netkit::HttpReply reply;
    netkit::HttpFailure failure = conn.Send(request, reply);
    if (failure != netkit::HttpFailure::None || reply.status != 200)
        throw std::runtime_error("meeting peer: control " + target + " failed: " + conn.ErrorText());
    return reply.body;
}

void MeetingPeer::Reply(
    const std::string& method, const std::string& target, int status, const std::string& body, int delayMs)
{
    // The body travels as a JSON string, so replies that are not JSON themselves, such as
    // "<html>", can be scripted too.
    Control("/_peer/script", "{\"method\":" + Quoted(method) + ",\"target\":" + Quoted(target) +
            ",\"status\":" + std::to_string(status) + ",\"text\":" + Quoted(body) +
            ",\"delay\":" + std::to_string(delayMs) + "}");
}

void MeetingPeer::Drop(const std::string& method, const std::string& target)
{
    Control("/_peer/script", "{\"method\":" + Quoted(method) + ",\"target\":" + Quoted(target) + ",\"drop\":true}");
}

void MeetingPeer::Reset() { Control("/_peer/reset", "{}"); }

std::vector<SeenRequest> MeetingPeer::Take()
{
    netkit::JsonDocument doc(Control("/_peer/take", "{}"));
    std::vector<SeenRequest> out;
    if (doc.Empty())
        return out;
    for (const auto& element : doc.Root()->Members()) {
        const netkit::JsonNode& r = *element.value;
        SeenRequest seen;
        seen.method = r.Find("method")->Text();
        seen.target = r.Find("target")->Text();
        seen.body = r.Find("body")->Text();
        const auto& raw = r.Find("headers")->Members();
        // The headers come as one flat list of name, value, name, value. Pairing them up keeps
        // order and repeats, and a name without a value at the end is ignored.
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            seen.headers.emplace_back(raw[i].value->Text(), raw[i + 1].value->Text());
        out.push_back(std::move(seen));
    }
    return out;
}

} // namespace meettest
