/*
 * Sends messages and pings as WebSocket frames. send takes a ready text from a package and
 * send_message builds a header-only text; both hand it to the virtual send_frame, which ws_writer
 * implements on the same frame object that send_ping uses.
 */
#include "kivo/writer.h"

#include "kivo/message_header.h"

#include "platform/netkit/log.h"

#include <string>

namespace kivo {

namespace {

// The debug section and level of the channel's write lines.
constexpr int kWriteSection = 103;
constexpr int kWriteLevel = 2;

} // namespace

bool writer::send(const IProtocol* package)
{
    m_owner.Check();
    const std::string* text = package ? package->text() : nullptr;
    if (!text)
        return false;
    return send_frame(*text);
}

bool writer::send_message(int32_t cmd)
{
    m_owner.Check();
    message_header header;
    header.set_cmd(cmd);
    header.set_ctype("txt");
    header.set_stype("json");
    std::string text;
    // to_string returns the text it filled, which is empty for a command it refuses. For cmd 5 it
    // is "cmd:5\r\nctype:txt\r\nstype:json\r\n\r\n".
    if (header.to_string(text).empty())
        return false;
    return send_frame(text);
}

bool ws_writer::send_frame(std::string_view text)
{
    m_owner.Check();
    m_frame.Reset();
    m_frame.SetOpcode(netkit::kWsText);
    int size = static_cast<int>(text.size());
    if (m_frame.SendFrame(text)) {
        NETKIT_LOG_DEBUG(kWriteSection, kWriteLevel, "kivo::ws_writer::send_frame", "write ok, size=%d", size);
        return true;
    }
    // Taken once, so that both log lines show the same error.
    std::string error = m_stream.LastError();
    // A string_view need not end in a null byte, which "%s" relies on, hence the copy.
    std::string shown(text);
    NETKIT_LOG_ERROR("kivo::ws_writer::send_frame", "write error=%s, size=%d", error.c_str(), size);
    NETKIT_LOG_ERROR("kivo::ws_writer::send_frame", "send_frame error=%s, data content = %s, data size=%d",
        error.c_str(), shown.c_str(), size);
    return false;
}

bool ws_writer::send_ping(std::string_view payload)
{
    m_owner.Check();
    m_frame.Reset();
    m_frame.SetOpcode(netkit::kWsPing);
    int size = static_cast<int>(payload.size());
    if (m_frame.SendFrame(payload)) {
        NETKIT_LOG_DEBUG(kWriteSection, kWriteLevel, "kivo::ws_writer::send_ping", "ping ok, size=%d", size);
        return true;
    }
    std::string error = m_stream.LastError();
    NETKIT_LOG_ERROR("kivo::ws_writer::send_ping", "ping error=%s, size=%d", error.c_str(), size);
    NETKIT_LOG_ERROR("kivo::ws_writer::send_ping", "ping_frame error=%s, data size=%d", error.c_str(), size);
    return false;
}

} // namespace kivo
