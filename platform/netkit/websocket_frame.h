#pragma once
// One WebSocket frame (RFC 6455) over a socket stream: reading a frame head and
// its payload, and writing a frame. Client frames are masked with a fresh random
// key each. Payload lengths are 64-bit; the payload is read in pieces of at most
// 8192 bytes and unmasked when the sender masked it. A reader and a writer
// use separate frame objects on the same stream.

#include <cstdint>
#include <string>
#include <string_view>

namespace netkit {

class SocketStream;

enum WsOpcode : uint8_t {
    kWsContinuation = 0,
    kWsText = 1,
    kWsBinary = 2,
    kWsClose = 8,
    kWsPing = 9,
    kWsPong = 10,
};

class WebSocketFrame {
public:
    static constexpr size_t kPieceSize = 8192;

    explicit WebSocketFrame(SocketStream& stream)
        : m_stream(stream)
    {
    }

    void Reset();

    // Reading. False when the stream fails or the head breaks the standard
    // (reserved bits without an extension, a 64-bit length with its top bit set).
    bool ReadFrameHead();
    bool Fin() const { return m_fin; }
    uint8_t Opcode() const { return m_opcode; }
    bool Masked() const { return m_masked; }
    uint64_t PayloadLength() const { return m_length; }
    // Payload bytes of the current frame: up to min(size, kPieceSize) bytes read
    // (> 0), 0 once the whole payload was read, -1 on a stream error.
    int ReadFrameData(void* buffer, size_t size);

    // Writing: a final frame of this opcode, masked unless SetMasked(false).
    void SetFin(bool fin) { m_fin = fin; }
    void SetOpcode(uint8_t opcode) { m_opcode = opcode; }
    void SetMasked(bool masked) { m_masked = masked; }
    // The whole frame in one write, so writers on one stream never interleave.
    bool SendFrame(std::string_view payload);

    // The frame head as it goes on the wire (for tests of the length forms).
    static std::string EncodeHead(bool fin, uint8_t opcode, bool masked, uint32_t key, uint64_t length);

private:
    SocketStream& m_stream;
    bool m_fin { true };
    uint8_t m_opcode { kWsText };
    bool m_masked { true };
    uint8_t m_key[4] {};
    uint64_t m_length { 0 };
    uint64_t m_read { 0 };
};

// The upgrade's key: 16 fresh random bytes in Base64 (24 characters); empty
// when the random source fails.
std::string MakeWebSocketKey();
// The Sec-WebSocket-Accept value a server must answer for key.
std::string WebSocketAcceptFor(std::string_view key);

} // namespace netkit
