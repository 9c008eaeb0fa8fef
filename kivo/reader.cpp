/*
 * Takes one WebSocket frame off the stream and turns it into a message. read_message calls read,
 * which reads the frame head, sets m_kind from the opcode and lets read_frame collect the payload;
 * read_message then uses m_kind to tell pings and pongs from text to parse. A payload is read even
 * when its content is not wanted, because the next frame head starts right after it.
 */
#include "kivo/reader.h"

#include "kivo/identity_records.h"
#include "kivo/message.h"

#include "platform/netkit/log.h"

#include <algorithm>
#include <memory>

namespace kivo {

namespace {

constexpr int32_t kPingType = -2;
constexpr int32_t kPongType = -1;

} // namespace

bool reader::read_message(message& msg)
{
    m_owner.Check();
    std::string text;
    m_kind = kNoFrame;
    if (!read(text)) {
        NETKIT_LOG_ERROR("kivo::reader::read_message", "get message data error");
        return false;
    }
    // The payload that came with the ping or pong is in text and is dropped here.
    if (m_kind == kPingFrame || m_kind == kPongFrame) {
        msg.m_body = std::make_unique<ping_result_t>();
        msg.m_type = m_kind == kPingFrame ? kPingType : kPongType;
        return true;
    }
    // An empty text, such as a dropped continuation leaves, is still a success with msg unchanged;
    // get_kind tells the caller which case it was. A close or unknown frame with a payload goes
    // through the parse like data.
    if (!text.empty() && !msg.parse(text)) {
        // The size and the ids only: the text is the server's and may be huge.
        NETKIT_LOG_ERROR("kivo::reader::read_message", "invalid msg: %zu bytes, cmd=%d, id=%.64s", text.size(),
            msg.get_cmd(), msg.get_id().c_str());
        return false;
    }
    return true;
}

bool ws_reader::read(std::string& out)
{
    m_owner.Check();
    out.clear();
    m_kind = kNoFrame;
    m_frame.Reset();
    if (!m_frame.ReadFrameHead()) {
        NETKIT_LOG_ERROR("kivo::ws_reader::read", "read_frame_head error %s", m_stream.LastError().c_str());
        return false;
    }
    switch (m_frame.Opcode()) {
    case netkit::kWsText:
    case netkit::kWsBinary:
        m_kind = kDataFrame;
        return read_frame(out);
    case netkit::kWsPing:
        m_kind = kPingFrame;
        return read_frame(out);
    case netkit::kWsPong:
        m_kind = kPongFrame;
        return read_frame(out);
    case netkit::kWsContinuation: {
        m_kind = kOtherFrame;
        // Read into a local text so that out stays empty and read_message has nothing to parse.
        std::string dropped;
        // A payload that could not be read leaves the stream out of step with
        // the frames, so that fails the read instead of passing for a frame.
        if (!read_frame(dropped))
            return false;
        NETKIT_LOG_WARN("kivo::ws_reader::read", "not support FRAME_CONTINUATION");
        return true;
    }
    default:
        m_kind = kOtherFrame;
        if (!read_frame(out))
            return false;
        NETKIT_LOG_WARN("kivo::ws_reader::read", "not support opcode=%d content=%s", m_frame.Opcode(), out.c_str());
        return true;
    }
}

bool ws_reader::read_frame(std::string& out)
{
    m_owner.Check();
    uint64_t length = m_frame.PayloadLength();
    if (length == 0) {
        NETKIT_LOG_WARN("kivo::ws_reader::read_frame", "get_frame_payload_len=0");
        return true;
    }
    if (length > kMaxPayload) {
        NETKIT_LOG_ERROR("kivo::ws_reader::read_frame", "too large, len=%llu, limit=%d",
            static_cast<unsigned long long>(length), static_cast<int>(kMaxPayload));
        return false;
    }
    out.reserve(out.size() + static_cast<size_t>(std::min<uint64_t>(length, kMaxReserve)));
    char piece[kPieceSize];
    for (;;) {
        int n = m_frame.ReadFrameData(piece, sizeof piece);
        if (n == 0)
            return true;
        // On a failure out keeps the pieces read so far, so its content counts only when the
        // result is true.
        if (n < 0) {
            NETKIT_LOG_ERROR("kivo::ws_reader::read_frame", "read_frame_data error=%s", m_stream.LastError().c_str());
            return false;
        }
        out.append(piece, static_cast<size_t>(n));
    }
}

} // namespace kivo
