/*
 * Keeps each JSON value as an immutable variant behind a shared pointer. Constructors wrap their
 * argument in a new Value, while nulls share a single one. Getters look into the variant and fall
 * back to shared empty values when the type differs, so lookups can be chained. Writing first
 * copies the whole tree into an nlohmann::json, then appends that tree's text.
 */
#include "platform/json11/json11.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <variant>

namespace json11 {

class Json::Value {
public:
    using Data = std::variant<std::nullptr_t, double, bool, std::string, Json::array, Json::object>;

    explicit Value(Data data)
        : m_data(std::move(data))
    {
    }

    Type type() const
    {
        // The index counts the alternatives of Data, so this table must keep their order: index 1
        // is double and gives NUMBER, index 2 is bool and gives BOOL.
        static constexpr Type kTypes[] = { NUL, NUMBER, BOOL, STRING, ARRAY, OBJECT };
        return kTypes[m_data.index()];
    }
    const Data& data() const { return m_data; }

private:
    Data m_data;
};

namespace {

// Once this Value exists, a null Json costs a pointer copy and no allocation.
const std::shared_ptr<const Json::Value>& NullValue()
{
    static const auto value = std::make_shared<const Json::Value>(nullptr);
    return value;
}

// One empty value per type, alive until exit, so a getter can return a reference even when the
// type does not match.
template <class T>
const T& Empty()
{
    static const T value {};
    return value;
}

const Json& NullJson()
{
    static const Json value;
    return value;
}

nlohmann::json ToNlohmann(const Json& json)
{
    switch (json.type()) {
    case Json::NUL:
        return nullptr;
    case Json::NUMBER: {
        // Whole numbers are written without a fraction, as json11's "%.17g" does.
        double number = json.number_value();
        // 9.0e15 lies below 2^53, so a whole number that passes is exact and fits int64_t: 3.0 is
        // written as 3, while 0.5 and 1e16 stay doubles. NaN and infinity stay doubles too, and
        // nlohmann-json writes them as null.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
            return static_cast<int64_t>(number);
        return number;
    }
    case Json::BOOL:
        return json.bool_value();
    case Json::STRING:
        return json.string_value();
    case Json::ARRAY: {
        nlohmann::json out = nlohmann::json::array();
        for (const Json& item : json.array_items())
            out.push_back(ToNlohmann(item));
        return out;
    }
    case Json::OBJECT: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, item] : json.object_items())
            out[key] = ToNlohmann(item);
        return out;
    }
    }
    return nullptr;
}

} // namespace

Json::Json() noexcept
    : m_value(NullValue())
{
}

Json::Json(std::nullptr_t) noexcept
    : Json()
{
}

Json::Json(double value)
    : m_value(std::make_shared<const Value>(value))
{
}

Json::Json(int value)
    : Json(static_cast<double>(value))
{
}

Json::Json(bool value)
    : m_value(std::make_shared<const Value>(value))
{
}

Json::Json(const std::string& value)
    : m_value(std::make_shared<const Value>(value))
{
}

Json::Json(std::string&& value)
    : m_value(std::make_shared<const Value>(std::move(value)))
{
}

Json::Json(const char* value)
    : Json(std::string(value ? value : ""))
{
}

Json::Json(const array& values)
    : m_value(std::make_shared<const Value>(values))
{
}

Json::Json(array&& values)
    : m_value(std::make_shared<const Value>(std::move(values)))
{
}

Json::Json(const object& values)
    : m_value(std::make_shared<const Value>(values))
{
}

Json::Json(object&& values)
    : m_value(std::make_shared<const Value>(std::move(values)))
{
}

Json::Type Json::type() const
{
    return m_value->type();
}

double Json::number_value() const
{
    const double* number = std::get_if<double>(&m_value->data());
    return number ? *number : 0.0;
}

int Json::int_value() const
{
    double number = number_value();
    // The negated test also catches NaN, which fails both comparisons. 3e9 is out of range and
    // gives 0; 3.9 passes and is cut to 3.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(number);
}

bool Json::bool_value() const
{
    const bool* flag = std::get_if<bool>(&m_value->data());
    return flag && *flag;
}

const std::string& Json::string_value() const
{
    const std::string* text = std::get_if<std::string>(&m_value->data());
    return text ? *text : Empty<std::string>();
}

const Json::array& Json::array_items() const
{
    const array* items = std::get_if<array>(&m_value->data());
    return items ? *items : Empty<array>();
}

const Json::object& Json::object_items() const
{
    const object* members = std::get_if<object>(&m_value->data());
    return members ? *members : Empty<object>();
}

const Json& Json::operator[](size_t index) const
{
    const array& items = array_items();
    return index < items.size() ? items[index] : NullJson();
}

const Json& Json::operator[](const std::string& key) const
{
    const object& members = object_items();
    auto found = members.find(key);
    return found != members.end() ? found->second : NullJson();
}

void Json::dump(std::string& out) const
{
    out += ToNlohmann(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Json::dump() const
{
    std::string out;
    dump(out);
    return out;
}

// Shared contents are equal at once; otherwise the variants compare by type, then by content, with
// nested items coming back through this operator.
bool Json::operator==(const Json& other) const
{
    return m_value == other.m_value || m_value->data() == other.m_value->data();
}

} // namespace json11
