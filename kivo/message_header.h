#pragma once
// The header of one message on the collaboration channel: "key:value" lines,
// each ending in CR LF, then an empty line, then the body. The line map is the
// one source of the written text and keeps its keys in byte order; a few keys
// also have a typed copy that the parse keeps current.
// A plain value: it belongs to the one message build or received message that
// holds it, on whichever thread that runs. It never writes a header without a
// positive "cmd" line.
//
// Parse, in short: lines end at LF (a CR before it is dropped); a line is split
// at colons with empty chunks dropped, and only a key and a value make a line;
// blanks and tabs around both are trimmed; the empty line ends the header and
// the header is good when it stored a line and the typed cmd is positive.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kivo {

class message_header {
public:
    // The typed copies of cmd, mid and ts hold this until a valid value comes.
    static constexpr int32_t kNoCmd = -1;
    static constexpr int64_t kNoNumber = -1;

    using line_map = std::map<std::string, std::string, std::less<>>;

    message_header() = default;

    // Empties the map and the typed copies; the id becomes "-1", so a received
    // message without an "id" line reads as id -1.
    void reset();

    // Stores a line, replacing an earlier one; an empty key or value stores
    // nothing. The typed copies are left as they are.
    message_header& set(std::string_view key, std::string_view value);
    // A number above 0 becomes the typed cmd and the "cmd" line; others change nothing.
    message_header& set_cmd(int32_t cmd);
    // The typed id takes the text; a non-empty one also becomes the "id" line.
    message_header& set_id(std::string_view id);
    message_header& set_ctype(std::string_view ctype);
    message_header& set_stype(std::string_view stype);

    int32_t get_cmd() const { return m_cmd; }
    // The line under the lower-cased key as a number made of decimal digits only.
    // An absent key gives false quietly; any other value (or one beyond int32)
    // logs a warning; out changes only on success.
    bool get_int(std::string_view key, int32_t& out) const;

    const std::string& get_id() const { return m_id; }
    const std::string& get_ctype() const { return m_ctype; }
    const std::string& get_stype() const { return m_stype; }
    int64_t get_mid() const { return m_mid; }
    int64_t get_ts() const { return m_ts; }
    const std::string& get_cid() const { return m_cid; }
    const std::string& get_uid() const { return m_uid; }
    const std::string& get_dev() const { return m_dev; }

    // Any line by its exact key; null when there is none.
    const std::string* get(std::string_view key) const;
    const line_map& lines() const { return m_lines; }

    // Fills the header from a whole message text; it does not reset first, nor
    // take the header out of the text, except that a text whose last line is
    // part of the header (no body) is emptied, so that a later reader of the
    // same text sees no body. Logs and gives false on a header it cannot use.
    bool parse(std::string& text);

    // Replaces out with the header lines and the empty line and gives out.
    // Without a positive cmd it logs "invalid cmd=%d" and leaves out empty.
    std::string& to_string(std::string& out) const;

private:
    line_map m_lines;
    int32_t m_cmd { kNoCmd };
    std::string m_id;
    std::string m_ctype;
    std::string m_stype;
    int64_t m_mid { kNoNumber };
    int64_t m_ts { kNoNumber };
    std::string m_cid;
    std::string m_uid;
    std::string m_dev;
};

} // namespace kivo
