/*
 * Reads, builds and renders JSON trees whose nodes are stored in a JsonDocument and linked by
 * plain pointers. JsonDocument::Parse empties the document, lets JsonParser descend recursively
 * through the text, and sets the root after a whole value was read. Numbers, booleans and null are
 * kept as their JSON text, converted when a getter asks and copied out unchanged when rendering.
 * Code that builds a tree gets detached nodes from the Create calls and links them through Append,
 * which shares the m_attached mark with the parser so that a node has one parent. Clear, and so a
 * new Parse, invalidates node pointers obtained earlier.
 */
#include "platform/netkit/json.h"

#include "platform/netkit/log.h"

#include <charconv>
#include <cmath>

namespace netkit {

// Folds ASCII letters by hand, so the result does not depend on the locale; bytes of multi-byte
// UTF-8 characters must match exactly. The size test also keeps b[i] in range in the loop.
bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

namespace {

std::string FormatDouble(double value, int decimals)
{
    // to_chars would write "inf" or "nan" here, which are not JSON. CreateDouble recognises the
    // word "null" and changes the node's type to match.
    if (!std::isfinite(value))
        return "null";
    // The largest double has 309 digits before the point in fixed form; with sign and point that
    // leaves room for 89 decimals. A text that does not fit makes to_chars report an error.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    if (r.ec != std::errc())
        return "0";
    return std::string(buf, r.ptr);
}

} // namespace

// ---- node ----

int64_t JsonNode::IntValue() const
{
    // c_str ends in NUL, which is neither blank nor digit, so the loops need no length check.
    // Reading stops at the first other character: " -42x" gives -42, and a text without leading
    // digits gives 0.
    const char* p = m_text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // Unsigned arithmetic wraps on overflow instead of being undefined. It also lets the smallest
    // int64_t through: 9223372036854775808 does not fit the signed type, but 0 minus it converts
    // to the right value.
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    return static_cast<int64_t>(negative ? (0 - value) : value);
}

double JsonNode::DoubleValue() const
{
    double value = 0;
    const char* begin = m_text.data();
    // from_chars ignores the locale and leaves value untouched when it fails, so text that is no
    // number, or is out of range, gives 0. Unlike IntValue, leading blanks are not skipped and
    // also give 0.
    std::from_chars(begin, begin + m_text.size(), value);
    return value;
}

bool JsonNode::BoolValue() const { return EqualsIgnoreCase(m_text, "true"); }

JsonNode* JsonNode::Find(std::string_view key) const
{
    if (m_type != JsonType::Object)
        return nullptr;
    // Members are kept in insertion order and duplicate keys are not merged, so the first match
    // wins. Keys that differ only in ASCII case count as the same name here.
    for (const Member& m : m_members)
        if (EqualsIgnoreCase(m.key, key))
            return m.value;
    return nullptr;
}

JsonNode& JsonNode::Append(std::string_view key, JsonNode* child)
{
    // A null child is ignored and adds no member, so the result of a failed lookup can be passed
    // on.
    if (!child)
        return *this;
    // Members are plain pointers into the document's node store, so a child of another document
    // would dangle once that one is cleared. One parent per node keeps the tree free of shared
    // branches, and a node holding itself would make AppendTo recurse without end.
    if (child->m_document != m_document || child->m_attached || child == this || !IsContainer())
        NETKIT_LOG_FATAL("netkit::JsonNode::Append", "child of another document, already attached, or parent not a container");
    child->m_attached = true;
    m_members.push_back(Member { IsObject() ? std::string(key) : std::string(), child });
    return *this;
}

// These helpers create the child in this node's own document, which satisfies Append's ownership
// check, and return the parent, so calls chain: AddText("a", "x").AddInt("b", 1) on an empty
// object renders {"a":"x","b":1}.
JsonNode& JsonNode::AddText(std::string_view key, std::string_view text) { return Append(key, m_document->CreateText(text)); }
JsonNode& JsonNode::AddInt(std::string_view key, int64_t value) { return Append(key, m_document->CreateInt(value)); }
JsonNode& JsonNode::AddDouble(std::string_view key, double value, int decimals)
{
    return Append(key, m_document->CreateDouble(value, decimals));
}
JsonNode& JsonNode::AddBool(std::string_view key, bool value) { return Append(key, m_document->CreateBool(value)); }
JsonNode& JsonNode::AddNull(std::string_view key) { return Append(key, m_document->CreateNull()); }
JsonNode& JsonNode::AddChild(std::string_view key, JsonNode* child) { return Append(key, child); }
JsonNode& JsonNode::PushText(std::string_view text) { return Append({}, m_document->CreateText(text)); }
JsonNode& JsonNode::PushInt(int64_t value) { return Append({}, m_document->CreateInt(value)); }
JsonNode& JsonNode::PushChild(JsonNode* child) { return Append({}, child); }

void AppendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Plain bytes are copied in runs, not one by one. For a"b the quote at index 1 flushes "a",
    // run becomes 2, the escape is written, and the append after the loop copies "b".
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters; UTF-8 passes
        // through unescaped.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void JsonNode::AppendTo(std::string& out) const
{
    switch (m_type) {
    case JsonType::String:
        AppendJsonString(out, m_text);
        break;
    case JsonType::Object:
    case JsonType::Array: {
        bool object = m_type == JsonType::Object;
        out += object ? '{' : '[';
        bool first = true;
        for (const Member& m : m_members) {
            if (!first)
                out += ',';
            first = false;
            if (object) {
                AppendJsonString(out, m.key);
                out += ':';
            }
            m.value->AppendTo(out);
        }
        out += object ? '}' : ']';
        break;
    }
    default:
        // Integer, Double, Bool and Null nodes go out as they are, so whatever sets their m_text
        // must leave valid JSON there.
        out += m_text;
    }
}

std::string JsonNode::ToString() const
{
    std::string out;
    AppendTo(out);
    return out;
}

// ---- parser ----

class JsonParser {
public:
    // Keeps pointers into text, which must stay alive and unchanged while parsing. A null result
    // from any parse method means failure and is passed straight up; nodes created by then stay in
    // the document until Parse clears it.
    JsonParser(JsonDocument& doc, std::string_view text)
        : m_doc(doc)
        , m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }

    JsonNode* ParseValue(int depth)
    {
        // Bounds the recursion, so deeply nested input cannot exhaust the stack. The root is at
        // depth 0; a value at depth 513 fails the whole parse.
        if (depth > kMaxDepth)
            return nullptr;
        SkipBlanks();
        if (m_p >= m_end)
            return nullptr;
        switch (*m_p) {
        case '{': return ParseObject(depth);
        case '[': return ParseArray(depth);
        case '"': {
            JsonNode* node = m_doc.Create(JsonType::String);
            return ParseString(node->m_text) ? node : nullptr;
        }
        case 't': return Literal("true", JsonType::Bool);
        case 'f': return Literal("false", JsonType::Bool);
        case 'n': return Literal("null", JsonType::Null);
        default: return ParseNumber();
        }
    }

private:
    static constexpr int kMaxDepth = 512;

    void SkipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    JsonNode* Literal(std::string_view word, JsonType type)
    {
        // The length is tested first so that the comparison stays inside the text. What follows
        // the word is left to the caller: in [truex] the array finds x where a comma or bracket
        // must stand and fails.
        if (static_cast<size_t>(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return nullptr;
        m_p += word.size();
        JsonNode* node = m_doc.Create(type);
        node->m_text = word;
        return node;
    }

    JsonNode* ParseNumber()
    {
        const char* start = m_p;
        // A point or an exponent makes the node a Double, even for a whole value: 1e3 is a Double,
        // 1000 an Integer.
        bool fraction = false;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        const char* digits = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        if (m_p == digits)
            return nullptr;
        if (m_p < m_end && *m_p == '.') {
            fraction = true;
            ++m_p;
            const char* f = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == f)
                return nullptr;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            fraction = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char* e = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == e)
                return nullptr;
        }
        JsonNode* node = m_doc.Create(fraction ? JsonType::Double : JsonType::Integer);
        // The source text is kept, not a converted number, so long integers and decimals such as
        // 1.10 render without loss.
        node->m_text.assign(start, m_p);
        // Leading zeros ("012", "-007.5") are read for their value but are no JSON
        // number: the text keeps the value in the form that renders valid.
        size_t intStart = static_cast<size_t>(digits - start);
        size_t zeros = 0;
        // Counts zeros that have another digit after them, so the last digit before the point
        // survives. In -007.5 two are counted and erased after the sign, giving -7.5; 000 becomes
        // 0, and 0.5 is unchanged.
        while (digits + zeros + 1 < m_p && digits[zeros] == '0' && digits[zeros + 1] >= '0' && digits[zeros + 1] <= '9')
            ++zeros;
        if (zeros)
            node->m_text.erase(intStart, zeros);
        return node;
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool ReadHex4(uint32_t& out)
    {
        // m_p moves only when all four digits are valid.
        if (m_end - m_p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int v = HexValue(m_p[i]);
            if (v < 0)
                return false;
            out = out * 16 + static_cast<uint32_t>(v);
        }
        m_p += 4;
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate; ParseString sees to both. Example:
    // 0x20AC takes the three-byte branch and gives E2 82 AC.
    static void AppendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool ParseString(std::string& out)
    {
        // The caller must have seen the opening quote at m_p. Decoded text is appended to out,
        // which may hold a partial string on failure.
        ++m_p; // opening quote
        for (;;) {
            const char* run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\')
                ++m_p;
            out.append(run, m_p);
            if (m_p >= m_end)
                return false;
            if (*m_p == '"') {
                ++m_p;
                return true;
            }
            ++m_p; // backslash
            if (m_p >= m_end)
                return false;
            char e = *m_p++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!ReadHex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const char* save = m_p;
                    m_p += 2;
                    uint32_t low;
                    if (ReadHex4(low) && low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_p = save;
                }
                if (cp >= 0xD800 && cp < 0xE000)
                    cp = 0xFFFD; // a lone surrogate has no UTF-8 form
                AppendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    JsonNode* ParseObject(int depth)
    {
        ++m_p;
        JsonNode* node = m_doc.Create(JsonType::Object);
        SkipBlanks();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return node;
        }
        for (;;) {
            SkipBlanks();
            // Also reached after a comma, so a trailing comma as in {"a":1,} is refused.
            if (m_p >= m_end || *m_p != '"')
                return nullptr;
            std::string key;
            if (!ParseString(key))
                return nullptr;
            SkipBlanks();
            if (m_p >= m_end || *m_p != ':')
                return nullptr;
            ++m_p;
            JsonNode* value = ParseValue(depth + 1);
            // Null here means a syntax error; the JSON word null yields a node.
            if (!value)
                return nullptr;
            // Set directly instead of going through Append: the value was just created in this
            // document and has no parent yet. The mark stops later code from attaching it a second
            // time.
            value->m_attached = true;
            node->m_members.push_back(JsonNode::Member { std::move(key), value });
            SkipBlanks();
            if (m_p >= m_end)
                return nullptr;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return node;
            }
            return nullptr;
        }
    }

    JsonNode* ParseArray(int depth)
    {
        ++m_p;
        JsonNode* node = m_doc.Create(JsonType::Array);
        SkipBlanks();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return node;
        }
        for (;;) {
            // After a comma a closing bracket falls through to ParseNumber, which finds no digits,
            // so [1,] is refused.
            JsonNode* value = ParseValue(depth + 1);
            if (!value)
                return nullptr;
            value->m_attached = true;
            node->m_members.push_back(JsonNode::Member { std::string(), value });
            SkipBlanks();
            if (m_p >= m_end)
                return nullptr;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return node;
            }
            return nullptr;
        }
    }

    JsonDocument& m_doc;
    const char* m_p;
    const char* m_end;
};

// ---- document ----

JsonNode* JsonDocument::Create(JsonType type)
{
    // Callers keep the returned pointer while more nodes are created (ParseObject does so across
    // its children), so m_nodes must be a container that leaves its elements in place when it
    // grows, as std::deque does and std::vector does not.
    m_nodes.emplace_back(JsonNode(this, type));
    return &m_nodes.back();
}

JsonNode* JsonDocument::CreateText(std::string_view text)
{
    JsonNode* node = Create(JsonType::String);
    node->m_text = text;
    return node;
}

JsonNode* JsonDocument::CreateInt(int64_t value)
{
    JsonNode* node = Create(JsonType::Integer);
    node->m_text = std::to_string(value);
    return node;
}

JsonNode* JsonDocument::CreateDouble(double value, int decimals)
{
    JsonNode* node = Create(JsonType::Double);
    node->m_text = FormatDouble(value, decimals);
    if (node->m_text == "null") // no JSON form for NaN or infinity
        node->m_type = JsonType::Null;
    return node;
}

JsonNode* JsonDocument::CreateBool(bool value)
{
    JsonNode* node = Create(JsonType::Bool);
    node->m_text = value ? "true" : "false";
    return node;
}

JsonNode* JsonDocument::CreateNull()
{
    JsonNode* node = Create(JsonType::Null);
    node->m_text = "null";
    return node;
}

void JsonDocument::Clear()
{
    m_root = nullptr;
    m_sizeHint = 0;
    m_nodes.clear();
}

bool JsonDocument::Parse(std::string_view text)
{
    // Runs before the text is read, so a failed parse leaves the document empty, not with its
    // former content. The text must therefore not be a view into a node of this same document.
    Clear();
    // Anything before the first brace or bracket is skipped, and the root is an object or an
    // array: a text such as 42 fails.
    size_t start = text.find_first_of("{[");
    if (start == std::string_view::npos)
        return false;
    JsonParser parser(*this, text.substr(start));
    JsonNode* root = parser.ParseValue(0);
    if (!root) {
        Clear();
        return false;
    }
    m_root = root;
    m_sizeHint = text.size() - start;
    return true;
}

namespace {

JsonNode* FindIn(const JsonNode* node, std::string_view name)
{
    // Depth first, in member order: a match inside an earlier member comes before a later sibling.
    // In {"a":{"id":1},"id":2} the name id finds 1. A member's own key is tested before its
    // content, and array elements are entered but not compared, since their keys are empty.
    for (const JsonNode::Member& m : node->Members()) {
        if (node->IsObject() && EqualsIgnoreCase(m.key, name))
            return m.value;
        if (m.value->IsContainer())
            if (JsonNode* found = FindIn(m.value, name))
                return found;
    }
    return nullptr;
}

} // namespace

JsonNode* JsonDocument::FindFirst(std::string_view name) const { return m_root ? FindIn(m_root, name) : nullptr; }

std::string JsonDocument::ToString() const
{
    std::string out;
    if (!m_root)
        return out;
    // The length of the parsed text is a good guess for the output, and the extra 64 bytes leave
    // room for small additions; a longer result still grows the string as needed.
    out.reserve(m_sizeHint + 64);
    m_root->AppendTo(out);
    return out;
}

} // namespace netkit
