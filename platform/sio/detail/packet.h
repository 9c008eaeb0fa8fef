#pragma once
// Engine.IO 4 / Socket.IO 5 packet text: JSON of the message tree, binary
// attachments as placeholders, and the packet header (type, attachment count,
// namespace, acknowledgement id). Pure functions, any thread.

#include "platform/sio/message.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sio::detail {

// Engine.IO packet types (first character of every text frame).
enum EnginePacket : char { kEngineOpen = '0', kEngineClose = '1', kEnginePing = '2', kEnginePong = '3', kEngineMessage = '4', kEngineNoop = '6' };

// Socket.IO packet types.
enum PacketType : int { kConnect = 0, kDisconnect = 1, kEvent = 2, kAck = 3, kConnectError = 4, kBinaryEvent = 5, kBinaryAck = 6 };

using Attachments = std::vector<std::shared_ptr<const std::string>>;

// JSON text; binary messages become {"_placeholder":true,"num":n} and their
// bytes are appended to attachments (which may be null when none can occur).
std::string ToJson(const message::ptr& m, Attachments* attachments);
// Null when the text is not JSON.
message::ptr FromJson(std::string_view text);
// Replaces placeholders by the attachments; false when one names a missing attachment.
bool ResolvePlaceholders(message::ptr& m, const Attachments& attachments);

struct Packet {
    int type = kEvent;
    std::string nsp = "/";
    int64_t id = -1; // -1: no acknowledgement asked for
    size_t attachment_count = 0;
    message::ptr data; // may be null (CONNECT and DISCONNECT without payload)
};

struct EncodedPacket {
    std::string text; // full Engine.IO text frame ("4" + Socket.IO packet)
    Attachments attachments;
};

// Event and ack data are arrays; EVENT/ACK become BINARY_* when attachments appear.
EncodedPacket Encode(int type, const std::string& nsp, int64_t id, const message::ptr& data);
// Socket.IO packet text (without the Engine.IO "4"); nullopt when malformed.
std::optional<Packet> Decode(std::string_view text);

} // namespace sio::detail
