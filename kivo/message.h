#pragma once
// One received message of the collaboration channel: its header, a type and
// the record that its command number names, which the message owns. parse
// walks a fixed table of command numbers; chat-room commands (hundreds 16,
// 17, 61 and 71) and a few others keep their body as raw text, and a command
// without an entry keeps the whole text.
// Made for one received frame on the channel's reader thread and dropped by
// whoever consumed it; one thread at a time. It never calls back.
//
// The type: 0 at construction; after parse the number of the table entry that
// took the message (0 for the catch-all), unchanged by a chat-room command and
// by reset. -2 and -1 stand for a ping and a pong frame, which the channel's
// reader gives without a parse.

#include "kivo/codec.h"
#include "kivo/interface.h"
#include "kivo/message_header.h"

#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

class message : public message_header {
public:
    message() = default;
    message(const message&) = delete;
    message& operator=(const message&) = delete;

    // Drops the body and resets the header; the type stays.
    void reset();

    // Resets the message, parses the header from the whole text and makes the
    // body its command calls for. False, with the reason logged, when the
    // header is invalid or no body could be made. A text without a body is
    // emptied by the header parse, so its body is read from an empty text.
    bool parse(std::string& text);

    // The body, owned by the message; null when none was made. Check the type
    // (or the body's Cmd) before taking it as a particular record.
    IInterface* get_body() const { return m_body.get(); }
    int32_t get_type() const { return m_type; }

private:
    // Gives ping and pong frames their type and body.
    friend class reader;

    template <class R>
    friend R* unserialize(message& msg, std::string_view text);
    template <class R>
    friend R* unserialize2json(message& msg, std::string_view text);

    int32_t m_type { 0 };
    std::unique_ptr<IInterface> m_body;
};

// The JSON body reader: R read from the first JSON value of the whole text
// (the header lines hold no "{" or "["; a text without one reads as {}). On
// a failed read it logs the reader's text with the whole text and gives no
// body. The body made, or null.
template <class R>
R* unserialize(message& msg, std::string_view text)
{
    msg.m_body.reset();
    auto record = std::make_unique<R>();
    read_result result = from_json_text(text, *record);
    if (!result.first) {
        std::string shown(text);
        NETKIT_LOG_ERROR("kivo::unserialize", "deserialize error=%s, json=%s", result.second.c_str(), shown.c_str());
        return nullptr;
    }
    R* made = record.get();
    msg.m_body = std::move(record);
    return made;
}

// The raw body reader: R's json_body becomes the text after the first empty
// line (CR LF CR LF), possibly empty. Without one it logs "no body" with the
// whole text and gives no body. The body made, or null.
template <class R>
R* unserialize2json(message& msg, std::string_view text)
{
    msg.m_body.reset();
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        std::string shown(text);
        NETKIT_LOG_ERROR("kivo::unserialize2json", "deserialize error=%s, json=%s", "no body", shown.c_str());
        return nullptr;
    }
    auto record = std::make_unique<R>();
    record->json_body.assign(text.substr(end + 4));
    R* made = record.get();
    msg.m_body = std::move(record);
    return made;
}

} // namespace kivo
