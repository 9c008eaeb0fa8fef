#pragma once
// The kit's JSON tree. Unlike a map-based library it keeps what the services
// depend on: members in text order, duplicate keys, and each number's source text
// (so 12.90 stays 12.90 and 4294967297 is not rounded). Look-ups by key ignore
// ASCII letter case and take the first match. Nodes belong to their document and
// live as long as it does; a document and its nodes are used by one thread at a
// time. Rendering is compact: no spaces, members in order.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace netkit {

enum class JsonType { Null, Bool, Integer, Double, String, Object, Array };

class JsonDocument;

class JsonNode {
public:
    struct Member {
        std::string key; // empty for array elements
        JsonNode* value { nullptr };
    };

    JsonType Type() const { return m_type; }
    bool IsNull() const { return m_type == JsonType::Null; }
    bool IsBool() const { return m_type == JsonType::Bool; }
    bool IsString() const { return m_type == JsonType::String; }
    bool IsInteger() const { return m_type == JsonType::Integer; }
    // A number written with a fraction or an exponent.
    bool IsDouble() const { return m_type == JsonType::Double; }
    bool IsNumber() const { return IsInteger() || IsDouble(); }
    bool IsObject() const { return m_type == JsonType::Object; }
    bool IsArray() const { return m_type == JsonType::Array; }
    bool IsContainer() const { return IsObject() || IsArray(); }

    // A string's text, a number's source text, "true", "false" or "null";
    // empty for objects and arrays.
    const std::string& Text() const { return m_text; }
    // Optional leading blanks, an optional "-", then decimal digits up to the first
    // other character, without overflow check ("12.9" gives 12, "-3.5" gives -3).
    int64_t IntValue() const;
    double DoubleValue() const;
    // True when the text is "true" in any letter case.
    bool BoolValue() const;

    // Members of an object or elements of an array, in text order.
    const std::vector<Member>& Members() const { return m_members; }
    size_t Size() const { return m_members.size(); }
    JsonNode* At(size_t index) const { return index < m_members.size() ? m_members[index].value : nullptr; }
    // The value of the first direct member whose key equals key ignoring ASCII
    // case; null when there is none or this is not an object.
    JsonNode* Find(std::string_view key) const;

    // Building: each appends to this object (or array) and returns it, so calls
    // chain. A child must come from the same document and have no parent yet.
    JsonNode& AddText(std::string_view key, std::string_view text);
    JsonNode& AddInt(std::string_view key, int64_t value);
    JsonNode& AddDouble(std::string_view key, double value, int decimals = 4);
    JsonNode& AddBool(std::string_view key, bool value);
    JsonNode& AddNull(std::string_view key);
    JsonNode& AddChild(std::string_view key, JsonNode* child);
    JsonNode& PushText(std::string_view text);
    JsonNode& PushInt(int64_t value);
    JsonNode& PushChild(JsonNode* child);

    std::string ToString() const;
    void AppendTo(std::string& out) const;

    JsonDocument& Document() const { return *m_document; }

private:
    friend class JsonDocument;
    friend class JsonParser;
    JsonNode(JsonDocument* document, JsonType type)
        : m_document(document)
        , m_type(type)
    {
    }
    JsonNode& Append(std::string_view key, JsonNode* child);

    JsonDocument* m_document;
    JsonType m_type;
    bool m_attached { false };
    std::string m_text;
    std::vector<Member> m_members;

};

class JsonDocument {
public:
    JsonDocument() = default;
    explicit JsonDocument(std::string_view text) { Parse(text); }
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // Replaces the content. Parsing starts at the first "{" or "[" of the text and
    // ends with that value; what follows is ignored. False (and an empty document)
    // when no complete value could be read.
    bool Parse(std::string_view text);
    void Clear();
    bool Empty() const { return m_root == nullptr; }

    JsonNode* Root() const { return m_root; }
    void SetRoot(JsonNode* node) { m_root = node; }

    JsonNode* CreateObject() { return Create(JsonType::Object); }
    JsonNode* CreateArray() { return Create(JsonType::Array); }
    JsonNode* CreateText(std::string_view text);
    JsonNode* CreateInt(int64_t value);
    JsonNode* CreateDouble(double value, int decimals = 4);
    JsonNode* CreateBool(bool value);
    JsonNode* CreateNull();

    // The value of the first member named name (ASCII case ignored) anywhere in the
    // document, in text order: a nested member that comes earlier wins.
    JsonNode* FindFirst(std::string_view name) const;

    // The root rendered compactly; empty when the document is empty.
    std::string ToString() const;

private:
    friend class JsonNode;
    friend class JsonParser;
    JsonNode* Create(JsonType type);

    std::deque<JsonNode> m_nodes;
    JsonNode* m_root { nullptr };
    size_t m_sizeHint { 0 }; // length of the parsed text, to size the rendering
};

// Appends text as a JSON string literal: quote, backslash, \b \f \n \r \t escaped,
// other bytes below 0x20 as \u00XX, everything else (UTF-8 included) unchanged.
void AppendJsonString(std::string& out, std::string_view text);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

} // namespace netkit
