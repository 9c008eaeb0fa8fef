#pragma once
// Building one outgoing channel message from a record: the header lines (the
// record's command, the message id and extra fields), the empty line and the
// body (the record's JSON object, or its raw text for a raw-body record).
// A builder lives inside one build on the sender's thread; nothing here
// locks or keeps a pointer to the record after it returns.
//
// A record whose command is not positive gives an empty text: a header
// without "cmd" is never written (message_header logs "invalid cmd=%d"), and
// the senders refuse an empty text.

#include "kivo/codec.h"
#include "kivo/interface.h"
#include "kivo/message_header.h"
#include "kivo/protocol.h"

#include "platform/netkit/json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kivo {

// Extra header fields of one message: one value per name, in no order that
// anything relies on.
using header_fields = std::unordered_map<std::string, std::string>;

class message_builder {
public:
    // out when it is given; otherwise the builder's own buffer, emptied.
    std::string& get_buffer(std::string* out);

    // The record under its own command.
    template <class T>
    std::string* build(const T* record, const char* id, std::string* out, header_fields extra)
    {
        return build(record, static_cast<const IInterface*>(record)->Cmd(), id, out, std::move(extra));
    }

    template <class T>
    std::string* build(const T* record, int32_t cmd, const char* id, std::string* out, header_fields extra)
    {
        message_header header;
        header.set_cmd(cmd);
        if (id)
            header.set_id(std::string(id));
        return write(header, record, &get_buffer(out), extra, false);
    }

    // Extra fields replace same-named ones ("cmd" and "id" too); an empty name
    // or value is left out.
    template <class T>
    std::string* write(message_header& header, const T* record, std::string* out, const header_fields& extra,
        bool headerOnly)
    {
        for (const auto& [name, value] : extra)
            header.set(name, value);
        header.to_string(*out);
        if (headerOnly || out->empty())
            return out;
        const IInterface* base = record;
        if (base->IsRawBody()) {
            out->append(base->RawBody());
        } else {
            netkit::JsonDocument doc;
            out->append(to_json(doc, *record)->ToString());
        }
        return out;
    }

private:
    std::unique_ptr<std::string> m_buffer;
};

// One encoded message with a JSON (or raw) body.
class CxProtJson : public IProtocol {
public:
    const std::string* text() const override { return &m_text; }

    template <class T>
    const std::string* Encode(const T* record, const char* id, std::string* out, header_fields extra)
    {
        message_builder builder;
        m_text = *builder.build(record, id, out, std::move(extra));
        return &m_text;
    }

private:
    std::string m_text;
};

} // namespace kivo
