#pragma once
// The scripted meeting service (tests/peers/meeting_peer.js) as tests drive it:
// script a reply per method and target, then take what the peer saw. The
// scripting talks to the peer's control targets with the kit's HTTP client
// directly, never through the client under test.

#include "tests/unit/platform/netkit/peer_support.h"

#include "platform/netkit/http_client.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace meettest {

struct SeenRequest {
    std::string method;
    std::string target; // as it arrived, still encoded
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;

    // The values of every header of that name (any case), in order.
    std::vector<std::string> Header(std::string_view name) const;
};

class MeetingPeer {
public:
    // Trusts the test CA process-wide while any peer lives.
    MeetingPeer();
    ~MeetingPeer();

    int Port() const { return m_peer.Port(); }
    std::string BaseUrl(const std::string& prefix = {}) const
    {
        return "https://localhost:" + std::to_string(Port()) + prefix;
    }

    // The reply body is sent exactly as given, delayMs after the request came.
    void Reply(const std::string& method, const std::string& target, int status, const std::string& body,
        int delayMs = 0);
    // The connection is dropped without a reply.
    void Drop(const std::string& method, const std::string& target);
    void Reset();
    std::vector<SeenRequest> Take();

private:
    std::string Control(const std::string& target, const std::string& body);

    nettest::NodePeer m_peer;
    netkit::HttpRequestManager m_control; // one kept-alive connection for the control targets
};

} // namespace meettest
