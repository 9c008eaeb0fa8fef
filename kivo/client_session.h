#pragma once
// Turns a connected TLS stream into a logged-in message channel: the WebSocket
// upgrade, the login frame with the session id and application id, and the
// check of the login reply. The stream stays the caller's (never closed here);
// after a successful check_session the caller reads and writes it with the
// reader and the writers. Runs on the thread that logs in, before any other
// thread uses the stream; one object serves one login attempt, and after a
// refused upgrade or login every further check_session fails.
//
// The upgrade sends a fresh random key and accepts only a 101 answer carrying
// the accept value of that key. Its answer is read up to the empty line and
// not a byte further, so a frame right behind it is left for the reader.

#include "platform/netkit/socket_stream.h"
#include "platform/sys/owner_thread.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

class client_session {
public:
    enum state : int32_t {
        kNew = 0,
        kUpgraded = 1,
        kUpgradeFailed = 2,
        kLoggedIn = 3,
        kLoginRefused = 4,
    };
    // The longest upgrade answer header taken; a longer one fails the upgrade.
    static constexpr size_t kMaxResponseHeader = 64 * 1024;

    explicit client_session(netkit::SocketStream& stream)
        : m_stream(stream)
    {
    }
    client_session(const client_session&) = delete;
    client_session& operator=(const client_session&) = delete;

    // An empty text keeps the sid set before.
    client_session& set_sid(std::string_view sid);
    client_session& set_aid(uint32_t aid);
    // The upgrade's Host value; without one the peer's address and port go.
    client_session& set_host(std::string_view host);

    // Upgrade, login frame and login check; true when the channel is logged in.
    bool check_session();
    bool handshake();
    bool send_auth();
    bool check_auth();

    int32_t get_state() const { return m_state; }
    // The "status" and "info" of a refused login reply; 0 and empty otherwise.
    int32_t get_status() const { return m_status; }
    const std::string& get_info() const { return m_info; }

private:
    bool upgrade();

    netkit::SocketStream& m_stream;
    int32_t m_state { kNew };
    int32_t m_status { 0 };
    std::string m_info;
    uint32_t m_aid { 0 };
    std::string m_sid;
    std::string m_host;
    sys::OwnerThread m_owner;
};

} // namespace kivo
