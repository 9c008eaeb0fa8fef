#pragma once
// Writing the collaboration channel: one masked text frame per message, or a
// ping. A writer is made for one write over the SDK's stream (never owned,
// never closed). Writers must not run at once on one stream: the SDK makes
// every write under its session lock, while its reader thread reads without
// one. Nothing here locks.

#include "kivo/protocol.h"

#include "platform/netkit/socket_stream.h"
#include "platform/netkit/websocket_frame.h"
#include "platform/sys/owner_thread.h"

#include <cstdint>
#include <string_view>

namespace kivo {

class IWriter {
public:
    virtual ~IWriter() = default;
    // Sends one whole message text; true when every byte was written.
    virtual bool send_frame(std::string_view text) = 0;
};

class writer : public IWriter {
public:
    explicit writer(netkit::SocketStream& stream)
        : m_stream(stream)
    {
    }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    virtual bool send_ping(std::string_view payload) = 0;

    // The package's text through send_frame; a missing package (or text) sends nothing.
    bool send(const IProtocol* package);
    // A header-only message: the command, "ctype" "txt" and "stype" "json".
    // A command that is not positive sends nothing and gives false.
    bool send_message(int32_t cmd);

protected:
    netkit::SocketStream& m_stream;
    sys::OwnerThread m_owner;
};

class ws_writer : public writer {
public:
    explicit ws_writer(netkit::SocketStream& stream)
        : writer(stream)
        , m_frame(stream)
    {
    }

    // One final, masked text frame.
    bool send_frame(std::string_view text) override;
    // One final, masked ping frame (the SDK's payload is empty).
    bool send_ping(std::string_view payload) override;

private:
    netkit::WebSocketFrame m_frame;
};

} // namespace kivo
