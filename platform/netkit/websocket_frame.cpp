#include "platform/netkit/websocket_frame.h"

#include "platform/netkit/base64.h"
#include "platform/netkit/socket_stream.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace netkit {

void WebSocketFrame::Reset()
{
    m_fin = true;
    m_opcode = kWsText;
    m_masked = true;
    m_length = 0;
    m_read = 0;
}

bool WebSocketFrame::ReadFrameHead()
{
    m_length = 0;
    m_read = 0;
    unsigned char head[2];
    if (!m_stream.ReadFully(head, 2))
        return false;
    if (head[0] & 0x70)
        return false; // no extension was agreed
    m_fin = head[0] & 0x80;
    m_opcode = head[0] & 0x0F;
    m_masked = head[1] & 0x80;
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
        unsigned char ext[2];
        if (!m_stream.ReadFully(ext, 2))
            return false;
        length = (uint64_t(ext[0]) << 8) | ext[1];
    } else if (length == 127) {
        unsigned char ext[8];
        if (!m_stream.ReadFully(ext, 8))
            return false;
        length = 0;
        for (unsigned char b : ext)
            length = (length << 8) | b;
        if (length >> 63)
            return false;
    }
    if (m_masked && !m_stream.ReadFully(m_key, 4))
        return false;
    m_length = length;
    return true;
}

int WebSocketFrame::ReadFrameData(void* buffer, size_t size)
{
    uint64_t left = m_length - m_read;
    if (left == 0)
        return 0;
    size_t want = size < kPieceSize ? size : kPieceSize;
    if (want > left)
        want = static_cast<size_t>(left);
    if (want == 0)
        return -1;
    int n = m_stream.Read(buffer, want);
    if (n <= 0)
        return -1; // the stream ended inside the payload
    if (m_masked) {
        auto* p = static_cast<unsigned char*>(buffer);
        for (int i = 0; i < n; ++i)
            p[i] ^= m_key[(m_read + static_cast<uint64_t>(i)) & 3];
    }
    m_read += static_cast<uint64_t>(n);
    return n;
}

std::string WebSocketFrame::EncodeHead(bool fin, uint8_t opcode, bool masked, uint32_t key, uint64_t length)
{
    std::string head;
    head += static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0F));
    unsigned char maskBit = masked ? 0x80 : 0;
    if (length < 126) {
        head += static_cast<char>(maskBit | length);
    } else if (length <= 0xFFFF) {
        head += static_cast<char>(maskBit | 126);
        head += static_cast<char>(length >> 8);
        head += static_cast<char>(length & 0xFF);
    } else {
        head += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head += static_cast<char>((length >> shift) & 0xFF);
    }
    if (masked)
        for (int shift = 24; shift >= 0; shift -= 8)
            head += static_cast<char>((key >> shift) & 0xFF);
    return head;
}

bool WebSocketFrame::SendFrame(std::string_view payload)
{
    uint32_t key = 0;
    if (m_masked && RAND_bytes(reinterpret_cast<unsigned char*>(&key), sizeof key) != 1)
        return false;
    std::string frame = EncodeHead(m_fin, m_opcode, m_masked, key, payload.size());
    size_t start = frame.size();
    frame.append(payload);
    if (m_masked) {
        unsigned char k[4] = { static_cast<unsigned char>(key >> 24), static_cast<unsigned char>(key >> 16),
            static_cast<unsigned char>(key >> 8), static_cast<unsigned char>(key) };
        for (size_t i = 0; i < payload.size(); ++i)
            frame[start + i] = static_cast<char>(frame[start + i] ^ k[i & 3]);
    }
    return m_stream.Write(frame.data(), frame.size());
}

std::string MakeWebSocketKey()
{
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return {};
    return Base64Encode(nonce, sizeof nonce);
}

std::string WebSocketAcceptFor(std::string_view key)
{
    static constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string joined(key);
    joined += kGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Base64Encode(digest, sizeof digest);
}

} // namespace netkit
