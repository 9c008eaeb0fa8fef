/*
 * Turns header text into a line map plus typed fields, and the map back into text. On the way in,
 * parse cuts the text at line feeds, passes each line through SplitLine and Trim, stores it with
 * set and then refreshes the matching typed field. On the way out, to_string writes the map alone,
 * after checking both the typed cmd and the "cmd" line. The map and the typed fields are separate
 * state, so a setter that touches only one of them lets the two differ.
 */
#include "kivo/message_header.h"

#include "platform/netkit/log.h"

#include <cstdio>
#include <limits>

namespace kivo {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlanks = " \t";

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Digits only, and the number fits a positive int32; 0 when it does not.
bool DigitsToInt32(std::string_view text, int32_t& out)
{
    if (!AllDigits(text))
        return false;
    int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        // Checking after every digit keeps value small enough that a text of any length cannot
        // overflow the int64: "2147483648" fails on its tenth digit, while "007" gives 7.
        if (value > std::numeric_limits<int32_t>::max())
            return false;
    }
    // Reached only when the whole number fits, so on failure out keeps what the caller had in it.
    out = static_cast<int32_t>(value);
    return true;
}

// As the C library reads a long long: leading white space, an optional minus,
// digits up to the first other character; beyond the range it stays at the limit.
int64_t LeadingInt64(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = uint64_t(text[i] - '0');
        // The comparison is made before multiplying, as the product could wrap. For
        // "9223372036854775808" the last step has magnitude 922337203685477580 and (limit - 8) /
        // 10 is 922337203685477579, so the result becomes the limit; further digits keep it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // The int64 minimum has no positive counterpart to negate, so it is returned directly.
    if (negative)
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    return int64_t(magnitude);
}

std::string_view Trim(std::string_view text)
{
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The line's key and value when colons split it into exactly two non-empty
// chunks ("key::value" is one key and one value, "ts:12:30" is not).
bool SplitLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    std::string_view chunks[2];
    size_t count = 0;
    size_t start = 0;
    // The bound includes line.size() because a colon at the very end puts start there; the chunk
    // after it is empty and is dropped. That leaves "key:" with one chunk, which is refused below.
    while (start <= line.size()) {
        size_t colon = line.find(':', start);
        size_t end = colon == std::string_view::npos ? line.size() : colon;
        if (end > start) {
            if (count == 2)
                return false;
            chunks[count++] = line.substr(start, end - start);
        }
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (count != 2)
        return false;
    key = chunks[0];
    value = chunks[1];
    return true;
}

} // namespace

void message_header::reset()
{
    m_lines.clear();
    m_cmd = kNoCmd;
    m_mid = kNoNumber;
    m_ts = kNoNumber;
    m_ctype.clear();
    m_stype.clear();
    m_cid.clear();
    m_uid.clear();
    m_dev.clear();
    // A header that was only constructed has an empty id instead of this one.
    m_id = "-1";
}

message_header& message_header::set(std::string_view key, std::string_view value)
{
    if (key.empty() || value.empty())
        return *this;
    // A line break would end this line and start one the caller never wrote.
    const bool badKey = key.find_first_of("\r\n") != std::string_view::npos;
    if (badKey || value.find_first_of("\r\n") != std::string_view::npos) {
        std::string_view shown = badKey ? std::string_view("?") : key.substr(0, 64);
        NETKIT_LOG_ERROR("kivo::message_header::set", "refused: line break in the line \"%.*s\" (%zu bytes)",
            static_cast<int>(shown.size()), shown.data(), value.size());
        return *this;
    }
    auto found = m_lines.find(key);
    if (found != m_lines.end())
        found->second.assign(value);
    else
        m_lines.emplace(std::string(key), std::string(value));
    return *this;
}

message_header& message_header::set_cmd(int32_t cmd)
{
    if (cmd <= 0)
        return *this;
    m_cmd = cmd;
    char text[16];
    std::snprintf(text, sizeof text, "%d", cmd);
    return set("cmd", text);
}

message_header& message_header::set_id(std::string_view id)
{
    if (id.find_first_of("\r\n") != std::string_view::npos)
        return set("id", id); // refused and logged there; the typed id stays
    m_id.assign(id);
    return set("id", id);
}

// Only the line map changes here. get_ctype returns the typed copy, which parse fills, so text set
// this way is read back with get("ctype"); set_stype works alike.
message_header& message_header::set_ctype(std::string_view ctype) { return set("ctype", ctype); }

message_header& message_header::set_stype(std::string_view stype) { return set("stype", stype); }

bool message_header::get_int(std::string_view key, int32_t& out) const
{
    // Only the key asked for is lowered, not the stored ones: "Code" finds a line stored as
    // "code", but a line stored as "Code" is not found by either spelling.
    std::string lower(key);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    auto found = m_lines.find(lower);
    if (found == m_lines.end())
        return false;
    if (!DigitsToInt32(found->second, out)) {
        NETKIT_LOG_WARN("kivo::message_header::get_int", "error=not int, name=%s, value=%s", lower.c_str(),
                        found->second.c_str());
        return false;
    }
    return true;
}

const std::string* message_header::get(std::string_view key) const
{
    auto found = m_lines.find(key);
    return found == m_lines.end() ? nullptr : &found->second;
}

bool message_header::parse(std::string& text)
{
    // The text of a header-only message is emptied on the way out, so that
    // every log line below still shows it.
    bool headerOnly = false;
    bool ok = [&] {
        size_t start = 0;
        for (;;) {
            size_t lf = text.find('\n', start);
            // Also the end of a header that lacks its empty line: "cmd:5\r\n" stores the line,
            // start reaches 7, the size of the text, and the next search finds nothing.
            if (lf == std::string::npos) {
                NETKIT_LOG_ERROR("kivo::message_header::parse", "invalid data=%s", text.c_str());
                return false;
            }
            std::string_view line(text.data() + start, lf - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            start = lf + 1;
            // Tested for each line, the empty one included. "cmd:5\r\n\r\n" ends with start at 9
            // of 9 and is emptied; with "{}" behind it start stops at 9 of 11 and the text stays
            // whole, header and body.
            if (start == text.size())
                headerOnly = true;

            if (line.empty()) {
                // Lines and a cmd left from before this call count too, so both checks speak for
                // this text only if the header was empty at the start.
                if (m_lines.empty()) {
                    NETKIT_LOG_ERROR("kivo::message_header::parse", "no valid data line in=%s", text.c_str());
                    return false;
                }
                if (m_cmd > 0)
                    return true;
                NETKIT_LOG_ERROR("kivo::message_header::parse", "invalid cmd_=%d", m_cmd);
                return false;
            }

            std::string_view key, value;
            if (!SplitLine(line, key, value)) {
                std::string shown(line);
                NETKIT_LOG_WARN("kivo::message_header::parse", "invalid line=%s", shown.c_str());
                continue;
            }
            key = Trim(key);
            value = Trim(value);
            if (key.empty() || value.empty())
                continue;
            set(key, value);

            // Keys are compared as they were sent, so "CMD" becomes a line but no typed value.
            // With repeated keys the last usable value stands.
            if (key == "cmd") {
                int32_t cmd = 0;
                if (DigitsToInt32(value, cmd) && cmd > 0)
                    m_cmd = cmd;
            } else if (key == "mid" || key == "ts") {
                int64_t number = LeadingInt64(value);
                if (number > 0)
                    (key == "mid" ? m_mid : m_ts) = number;
            } else if (key == "ctype") {
                m_ctype.assign(value);
            } else if (key == "stype") {
                m_stype.assign(value);
            } else if (key == "id") {
                m_id.assign(value);
            } else if (key == "cid") {
                m_cid.assign(value);
            } else if (key == "uid") {
                m_uid.assign(value);
            } else if (key == "dev") {
                m_dev.assign(value);
            }
        }
    }();
    if (headerOnly)
        text.clear();
    return ok;
}

std::string& message_header::to_string(std::string& out) const
{
    out.clear();
    // The map, not the typed copy, is what goes out: its "cmd" line must be a
    // positive number too (a set("cmd", ...) may have replaced it).
    int32_t written = 0;
    auto cmd = m_lines.find("cmd");
    // DigitsToInt32 refuses signs, blanks and letters, so a "cmd" line set to "-5" or "5x" stops
    // the writing even when m_cmd is positive.
    if (m_cmd <= 0 || cmd == m_lines.end() || !DigitsToInt32(cmd->second, written) || written <= 0) {
        NETKIT_LOG_ERROR("kivo::message_header::to_string", "invalid cmd=%d", m_cmd);
        return out;
    }
    // The exact length, so that one reservation is enough: "cmd:5" alone needs 2 + (3 + 1 + 1 + 2)
    // = 9 bytes.
    size_t size = kLineEnd.size();
    for (const auto& [key, value] : m_lines)
        size += key.size() + 1 + value.size() + kLineEnd.size();
    out.reserve(size);
    for (const auto& [key, value] : m_lines) {
        out += key;
        out += ':';
        out += value;
        out += kLineEnd;
    }
    out += kLineEnd;
    return out;
}

} // namespace kivo
