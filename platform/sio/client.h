#pragma once
// Socket.IO 5 client over Engine.IO 4 (WebSocket transport): one connection to
// one server, its default-namespace socket, events with acknowledgements and
// automatic reconnection. Every listener, event handler and acknowledgement
// runs on the client's own network thread; the other operations may be called
// from any thread and return at once, except SyncClose.
// Only the default namespace is offered; the long-polling transport is not.
// A WebSocket message above 64 MB ends the connection; a binary packet whose
// attachments hold more than 64 MB together is dropped and the connection stays.

#include "platform/sio/message.h"

#include <functional>
#include <memory>
#include <string>

namespace sio {

// The certificate chain and the address's host name or IP are always checked;
// there is no switch to turn that off. The system's store and the process's
// default CA file (netkit::DefaultCaFile) are always trusted.
struct TlsOptions {
    std::string ca_file; // further PEM trust anchors; empty: none
};

namespace detail {
struct ClientCore;
}

class socket {
public:
    using ack_callback = std::function<void(const message::list&)>;
    // data is the event's only argument, an array of them when there are
    // several, null when none. Items pushed to ack go back as the
    // acknowledgement when the server asked for one.
    using event_listener =
        std::function<void(const std::string& name, const message::ptr& data, bool need_ack, message::list& ack)>;

    void On(const std::string& name, event_listener listener);
    void Off(const std::string& name);
    void OffAll();
    // Sent only while the socket is connected; otherwise dropped (the ack never runs).
    void Emit(const std::string& name, const message::list& args = {}, ack_callback ack = {});
    // The empty text: this is the default namespace.
    const std::string& Namespace() const;

    explicit socket(std::weak_ptr<detail::ClientCore> core) : m_core(std::move(core)) {}

private:
    std::weak_ptr<detail::ClientCore> m_core;
};

class client {
public:
    enum class close_reason { normal, drop };

    client();
    ~client(); // closes synchronously
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // The socket is connected: first time or after a reconnection.
    void SetOpenListener(std::function<void()> listener);
    // A connection attempt failed and no reconnect attempt is left.
    void SetFailListener(std::function<void()> listener);
    // A reconnection attempt is about to be made.
    void SetReconnectingListener(std::function<void()> listener);
    // The connection ended for good (closed by us, by the server, or lost without attempts left).
    void SetCloseListener(std::function<void(close_reason)> listener);
    // The socket of a namespace ("" for the default one) was disconnected.
    void SetSocketCloseListener(std::function<void(const std::string& nsp)> listener);

    void SetReconnectAttempts(int attempts);
    void SetReconnectDelay(unsigned ms);
    void SetOpenTimeout(unsigned ms);
    void SetTlsOptions(const TlsOptions& options);

    // http://, https://, ws:// or wss:// (any case) with host and port; the
    // Engine.IO path is added. Plain only for http:// and ws://; TLS otherwise.
    void Connect(const std::string& uri);
    std::shared_ptr<socket> Socket();
    bool Opened() const;
    // Why the last connection attempt failed (for logs and diagnostics).
    std::string LastError() const;

    void Close();
    // Closes, then waits for the network thread to end (not from that thread).
    void SyncClose();

private:
    std::shared_ptr<detail::ClientCore> m_core;
};

} // namespace sio
