#pragma once
// json11::Json: an immutable JSON value with json11's interface, for the code
// that writes JSON with it (the log report batches first). Values share their
// contents, so copying one is cheap and any thread may read a value at any
// time. Objects keep their members in key order, as json11's std::map does.
// The text is made by nlohmann-json: a text that is not valid UTF-8 comes out
// with U+FFFD in place of the bad bytes, so the result is always valid JSON.
// Reading JSON text (json11's parse) is not here yet.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace json11 {

class Json final {
public:
    enum Type { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };

    using array = std::vector<Json>;
    using object = std::map<std::string, Json>;

    Json() noexcept;
    Json(std::nullptr_t) noexcept;
    Json(double value);
    Json(int value);
    Json(bool value);
    Json(const std::string& value);
    Json(std::string&& value);
    Json(const char* value);
    Json(const array& values);
    Json(array&& values);
    Json(const object& values);
    Json(object&& values);
    // A pointer would otherwise become a bool.
    Json(void*) = delete;

    Type type() const;
    bool is_null() const { return type() == NUL; }
    bool is_number() const { return type() == NUMBER; }
    bool is_bool() const { return type() == BOOL; }
    bool is_string() const { return type() == STRING; }
    bool is_array() const { return type() == ARRAY; }
    bool is_object() const { return type() == OBJECT; }

    // The value, or 0, false, an empty text, array or object for another type.
    double number_value() const;
    int int_value() const;
    bool bool_value() const;
    const std::string& string_value() const;
    const array& array_items() const;
    const object& object_items() const;

    // An item or member; a null value when there is none.
    const Json& operator[](size_t index) const;
    const Json& operator[](const std::string& key) const;

    // Appends the text of the value to out.
    void dump(std::string& out) const;
    std::string dump() const;

    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

    class Value;

private:
    std::shared_ptr<const Value> m_value;
};

} // namespace json11
