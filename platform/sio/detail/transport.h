#pragma once
// The network loop of one socket.io client: one thread running timers, posted
// jobs and at most one WebSocket connection (ws:// or wss://). This header is
// the only way in: websocketpp and Asio stay inside transport.cpp, which is
// built as C++17 because Debian's websocketpp headers are not C++20-clean.
// Every handler runs on the loop thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sio::detail {

// The largest WebSocket message read; a longer one ends the connection (1009).
inline constexpr size_t kMaxMessageBytes = size_t { 64 } << 20;
// The most that the attachments of one binary packet hold together.
inline constexpr size_t kMaxAttachmentBytes = size_t { 64 } << 20;

// Peer certificate and host name (or IP address) are always checked.
struct TlsSettings {
    std::string ca_file; // trusted beside the system's store; empty: the store only
};

struct TransportHandlers {
    std::function<void()> on_open;
    std::function<void(const std::string& reason)> on_fail; // never opened
    std::function<void()> on_close;                          // was open
    std::function<void(std::string&& text)> on_text;
    std::function<void(std::string&& bytes)> on_binary;
};

class Loop {
public:
    Loop();
    ~Loop(); // the thread must have been joined or detached
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Starts the thread when it is not running; keep_alive is held by the
    // thread until its run ends, so an owner released on the thread survives it.
    void Start(std::shared_ptr<void> keep_alive);
    bool Running() const;
    bool OnLoopThread() const;
    void Post(std::function<void()> job);
    // Ends the run after the current job; Join waits for it (never from the loop thread).
    void Stop();
    void Join();
    void Detach();

    // Loop thread only.
    uint64_t SetTimer(uint32_t ms, std::function<void()> fire);
    void CancelTimer(uint64_t id);
    // Opens a connection, replacing any previous one (whose handlers fall silent).
    void Open(const std::string& url, const TlsSettings& tls, uint32_t open_timeout_ms, TransportHandlers handlers);
    void SendText(const std::string& text);
    void SendBinary(const std::string& bytes);
    // Close handshake when open: true, and on_close follows. Otherwise the
    // connection is dropped silently and false is answered.
    bool Close();
    void Abort();  // drop at once, no handler follows

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sio::detail
