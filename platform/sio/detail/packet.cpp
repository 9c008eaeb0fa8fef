/*
 * Turns message trees into Socket.IO packet text and back. On the way out, Encode has ToJson write
 * the tree, collecting binary values in a list beside the text, and then puts the header in front.
 * On the way in, Decode reads the header from left to right, hands the rest to FromJson and checks
 * that the payload suits the packet type. Decode leaves placeholders in the tree, so
 * ResolvePlaceholders has to run once the announced attachments are at hand.
 */
#include "platform/sio/detail/packet.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>

namespace sio::detail {
namespace {

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up compare above 0x20 and are copied
// unchanged. As signed values they would be negative and end up in the control-character branch.
void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Walks the tree depth first, so attachments are numbered in the order their placeholders appear
// in the text. A null pointer is written as JSON null at any depth.
void Write(std::string& out, const message::ptr& m, Attachments* attachments)
{
    if (!m) {
        out += "null";
        return;
    }
    switch (m->Kind()) {
    case message::flag::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : m->GetMap()) {
            if (!first)
                out += ',';
            first = false;
            AppendQuoted(out, key);
            out += ':';
            Write(out, value, attachments);
        }
        out += '}';
        break;
    }
    case message::flag::array: {
        out += '[';
        bool first = true;
        for (const auto& value : m->GetVector()) {
            if (!first)
                out += ',';
            first = false;
            Write(out, value, attachments);
        }
        out += ']';
        break;
    }
    case message::flag::string: AppendQuoted(out, m->GetString()); break;
    case message::flag::integer: out += std::to_string(m->GetInt()); break;
    case message::flag::double_: {
        double v = m->GetDouble();
        if (!std::isfinite(v)) {
            out += "null"; // as JSON.stringify does
            break;
        }
        char buf[32];
        // 17 significant digits bring any finite double back exactly. The longest result, such as
        // -1.7976931348623157e+308, has 24 characters and fits the buffer. A whole value like 1.0
        // is written as 1, so it reads back as an integer.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        out += buf;
        break;
    }
    case message::flag::boolean: out += m->GetBool() ? "true" : "false"; break;
    case message::flag::null: out += "null"; break;
    case message::flag::binary:
        if (!attachments) {
            out += "null";
            break;
        }
        // The index is the list size before the push: the first binary gets num 0, the second num
        // 1. Swapping these two statements would shift every number by one.
        out += "{\"_placeholder\":true,\"num\":" + std::to_string(attachments->size()) + "}";
        attachments->push_back(m->GetBinary());
        break;
    }
}

message::ptr Convert(const Json::Value& v)
{
    switch (v.type()) {
    case Json::nullValue: return message::MakeNull();
    case Json::intValue: return message::MakeInt(v.asInt64());
    case Json::uintValue:
        // Integers up to 9223372036854775807 stay exact; larger unsigned ones, such as
        // 9223372036854775808, become doubles and may lose low digits.
        if (v.isInt64())
            return message::MakeInt(v.asInt64());
        return message::MakeDouble(v.asDouble());
    case Json::realValue: return message::MakeDouble(v.asDouble());
    case Json::stringValue: return message::MakeString(v.asString());
    case Json::booleanValue: return message::MakeBool(v.asBool());
    case Json::arrayValue: {
        auto a = message::MakeArray();
        for (const auto& item : v)
            a->Append(Convert(item));
        return a;
    }
    case Json::objectValue: {
        auto o = message::MakeObject();
        for (auto it = v.begin(); it != v.end(); ++it)
            o->Set(it.name(), Convert(*it));
        return o;
    }
    }
    return message::MakeNull();
}

} // namespace

std::string ToJson(const message::ptr& m, Attachments* attachments)
{
    std::string out;
    Write(out, m, attachments);
    return out;
}

message::ptr FromJson(std::string_view text)
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Strict mode alone would accept only an object or array at the top and refuse repeated keys.
    // With both relaxed, a bare string or number parses, and the last of several equal keys wins.
    // Trailing text after the value is still an error.
    builder["strictRoot"] = false;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return nullptr;
    } catch (const Json::Exception&) {
        // Nesting past the reader's stack limit is thrown, not returned.
        return nullptr;
    }
    return Convert(root);
}

// Works in place by swapping the pointer the caller holds, so a placeholder at the root is
// replaced too. On false, placeholders visited earlier have already been replaced, leaving the
// tree half resolved.
bool ResolvePlaceholders(message::ptr& m, const Attachments& attachments)
{
    if (!m)
        return true;
    if (m->Is(message::flag::object)) {
        auto flag = m->Find("_placeholder");
        auto num = m->Find("num");
        // Only an object with exactly these two keys counts as a placeholder. One with a third key
        // is ordinary data, and its values are searched in turn.
        if (flag && flag->Is(message::flag::boolean) && flag->GetBool() && num
            && num->Is(message::flag::integer) && m->GetMap().size() == 2) {
            int64_t n = num->GetInt();
            if (n < 0 || static_cast<uint64_t>(n) >= attachments.size())
                return false;
            m = message::MakeBinary(attachments[static_cast<size_t>(n)]);
            return true;
        }
        for (auto& [key, value] : m->Map())
            if (!ResolvePlaceholders(value, attachments))
                return false;
    } else if (m->Is(message::flag::array)) {
        for (auto& value : m->Vector())
            if (!ResolvePlaceholders(value, attachments))
                return false;
    }
    return true;
}

EncodedPacket Encode(int type, const std::string& nsp, int64_t id, const message::ptr& data)
{
    EncodedPacket out;
    std::string json;
    if (data)
        json = ToJson(data, &out.attachments);
    // The type can be settled only after ToJson has run, because only then is it known whether the
    // tree held binaries. Types other than event and ack stay as they are.
    if (!out.attachments.empty()) {
        if (type == kEvent)
            type = kBinaryEvent;
        else if (type == kAck)
            type = kBinaryAck;
    }
    // For example, an event with id 7 in namespace "/" and data ["a", binary] gives
    // 451-7["a",{"_placeholder":true,"num":0}]: frame type 4, packet type 5, one attachment, id 7,
    // then the JSON.
    out.text = std::string(1, kEngineMessage) + std::to_string(type);
    if (type == kBinaryEvent || type == kBinaryAck)
        out.text += std::to_string(out.attachments.size()) + "-";
    if (!nsp.empty() && nsp != "/")
        out.text += nsp + ",";
    // Zero is a valid id, so only negative values mean that none is written.
    if (id >= 0)
        out.text += std::to_string(id);
    out.text += json;
    return out;
}

std::optional<Packet> Decode(std::string_view text)
{
    if (text.empty() || text[0] < '0' || text[0] > '6')
        return std::nullopt;
    Packet p;
    p.type = text[0] - '0';
    size_t i = 1;
    // Reads a decimal number at i and moves i past it; false when there is no digit or the value
    // grows too large. The limit is tested before multiplying: 922337203685477579 * 10 + 9 still
    // fits in int64_t, so the sum cannot overflow.
    auto digits = [&](int64_t& value) {
        size_t start = i;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (value > (INT64_MAX - 9) / 10)
                return false;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        return i > start;
    };
    if (p.type == kBinaryEvent || p.type == kBinaryAck) {
        int64_t count = 0;
        if (!digits(count) || i >= text.size() || text[i] != '-' || count > 1000)
            return std::nullopt;
        ++i;
        p.attachment_count = static_cast<size_t>(count);
    }
    if (i < text.size() && text[i] == '/') {
        size_t comma = text.find(',', i);
        // A namespace with no comma ends the packet; the data checks below still hold.
        if (comma == std::string_view::npos) {
            p.nsp = std::string(text.substr(i));
            i = text.size();
        } else {
            p.nsp = std::string(text.substr(i, comma - i));
            i = comma + 1;
        }
    }
    // A digit here is always taken as the start of the id, so "312[]" is an ack with id 12 and an
    // empty array.
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (!digits(p.id))
            return std::nullopt;
    }
    if (i < text.size()) {
        p.data = FromJson(text.substr(i));
        if (!p.data)
            return std::nullopt;
    }
    // The order of the tests matters: element 0 is touched only after the data is known to be a
    // non-empty array. That element is the event name, so it must be a string.
    if ((p.type == kEvent || p.type == kBinaryEvent)
        && (!p.data || !p.data->Is(message::flag::array) || p.data->GetVector().empty()
            || !p.data->GetVector()[0]->Is(message::flag::string)))
        return std::nullopt;
    if ((p.type == kAck || p.type == kBinaryAck) && (p.id < 0 || !p.data || !p.data->Is(message::flag::array)))
        return std::nullopt;
    return p;
}

} // namespace sio::detail
