#pragma once
// Reading the collaboration channel, one WebSocket frame at a time. A reader is
// made on the stack of the SDK's reader thread for one read over the stream it
// is given (never owned, never closed) and belongs to that thread; after a read
// its frame kind tells what came. It takes no lock and answers nothing: a
// ping reaches the caller as a message, and a writer on another thread may send
// on the same stream meanwhile (the stream allows one reader and one writer).
//
// Frames are not reassembled: a continuation frame is read and dropped. A
// payload above kMaxPayload fails the read before any of it is read, so the
// stream is of no further use.

#include "platform/netkit/socket_stream.h"
#include "platform/netkit/websocket_frame.h"
#include "platform/sys/owner_thread.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo {

class message;

class reader {
public:
    // The kind of the last frame read.
    enum frame_kind : int32_t {
        kNoFrame = 0,
        kDataFrame = 1, // text or binary
        kPingFrame = 2,
        kPongFrame = 3,
        kOtherFrame = 4, // continuation, close and unknown opcodes
    };

    explicit reader(netkit::SocketStream& stream)
        : m_stream(stream)
    {
    }
    virtual ~reader() = default;
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    // One frame's payload into out; false when the stream or the frame failed.
    virtual bool read(std::string& out) = 0;

    // Reads one frame into msg. A ping or pong gives type -2 or -1 with a
    // ping_result_t body and the header left as it was; a non-empty payload is
    // parsed; an empty one leaves msg as it was. False when the read or the
    // parse failed.
    bool read_message(message& msg);

    int32_t get_kind() const { return m_kind; }

protected:
    netkit::SocketStream& m_stream;
    int32_t m_kind { kNoFrame };
    sys::OwnerThread m_owner;
};

class ws_reader : public reader {
public:
    static constexpr uint64_t kMaxPayload = 102400000;
    static constexpr size_t kPieceSize = netkit::WebSocketFrame::kPieceSize;
    // What a read reserves before the payload arrives; beyond it the text grows
    // with the data, so a head that announces much and sends little costs little.
    static constexpr size_t kMaxReserve = 1024 * 1024;

    explicit ws_reader(netkit::SocketStream& stream)
        : reader(stream)
        , m_frame(stream)
    {
    }

    bool read(std::string& out) override;
    // The payload of the frame whose head was just read.
    bool read_frame(std::string& out);

private:
    netkit::WebSocketFrame m_frame;
};

} // namespace kivo
