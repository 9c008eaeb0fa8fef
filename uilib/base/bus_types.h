#pragma once
// The records every typed bus delivery carries, and the one trait that names
// the types crossing the bus. A delivery happens only when the caller's types
// equal the listener's exactly: two entries are equal only for the same type,
// never because two types have the same size. Publishers convert to the
// listener's declared types before they publish.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

// One entry of an argument-type list. The name views text of static
// storage (the names of BusTypeName), so entries copy like plain values.
struct StBusArgType {
    StBusArgType() = default;
    constexpr StBusArgType(std::string_view typeName, int32_t typeSize, const void* typeIdentity = nullptr)
        : size(typeSize)
        , name(typeName)
        , identity(typeIdentity)
    {
    }
    int32_t size { 0 };
    std::string_view name;
    // One address per type in the program; what the match compares besides the name.
    const void* identity { nullptr };
};

using StBusTypeList = std::vector<StBusArgType>;
// A list as deliveries and listeners read it: often a type's static list.
using StBusTypeSpan = std::span<const StBusArgType>;

// The head of one delivery on one bus thread: the topic and the caller's
// types. It views what the publish keeps (the topic) and the static list of
// the package's argument types, so making one copies nothing.
struct StBusParam {
    std::string_view topic;
    StBusTypeSpan types;
};

namespace busdetail {

// A readable name for types without a fixed one, cut from the compiler's own
// spelling of this function ("... [with T = ns::Record; ...]").
template <class T>
std::string PrettyTypeName()
{
    std::string_view text = __PRETTY_FUNCTION__;
    size_t start = text.find("T = ");
    if (start == std::string_view::npos)
        return std::string(text);
    start += 4;
    int depth = 0;
    size_t end = start;
    for (; end < text.size(); ++end) {
        char c = text[end];
        if (c == '<' || c == '(' || c == '[')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (c == ']') {
            if (depth == 0)
                break;
            --depth;
        } else if (c == ';' && depth == 0)
            break;
    }
    return std::string(text.substr(start, end - start));
}

// Distinct objects have distinct addresses, so this gives every type its identity.
template <class T>
inline char kTypeTag = 0;

} // namespace busdetail

// BusTypeName<T>::Get(): the name of T on the bus. Equal types give equal names.
template <class T>
struct BusTypeName {
    static const std::string& Get()
    {
        static const std::string name = busdetail::PrettyTypeName<T>();
        return name;
    }
};

#define CORVANA_BUS_TYPE_NAME(type, text)                                                          \
    template <>                                                                                    \
    struct BusTypeName<type> {                                                                     \
        static const std::string& Get()                                                            \
        {                                                                                          \
            static const std::string name = text;                                                  \
            return name;                                                                           \
        }                                                                                          \
    };

// The names that value conversions and peers of the original program rely on.
// Windows long is int32_t here; C++ long is the 64-bit integer.
static_assert(std::is_same_v<int64_t, long>, "int64_t is long on this platform");
CORVANA_BUS_TYPE_NAME(bool, "bool")
CORVANA_BUS_TYPE_NAME(char, "char")
CORVANA_BUS_TYPE_NAME(signed char, "signed char")
CORVANA_BUS_TYPE_NAME(unsigned char, "unsigned char")
CORVANA_BUS_TYPE_NAME(wchar_t, "wchar_t")
CORVANA_BUS_TYPE_NAME(short, "short")
CORVANA_BUS_TYPE_NAME(unsigned short, "unsigned short")
CORVANA_BUS_TYPE_NAME(int32_t, "int")
CORVANA_BUS_TYPE_NAME(uint32_t, "unsigned int")
CORVANA_BUS_TYPE_NAME(int64_t, "__int64")
CORVANA_BUS_TYPE_NAME(uint64_t, "unsigned __int64")
CORVANA_BUS_TYPE_NAME(long long, "long long")
CORVANA_BUS_TYPE_NAME(unsigned long long, "unsigned long long")
CORVANA_BUS_TYPE_NAME(float, "float")
CORVANA_BUS_TYPE_NAME(double, "double")
CORVANA_BUS_TYPE_NAME(const char*, "char const *")
CORVANA_BUS_TYPE_NAME(char*, "char*")
CORVANA_BUS_TYPE_NAME(const wchar_t*, "wchar_t const *")
CORVANA_BUS_TYPE_NAME(wchar_t*, "wchar_t*")
CORVANA_BUS_TYPE_NAME(std::string, "std::string")
CORVANA_BUS_TYPE_NAME(std::wstring, "std::wstring")
#undef CORVANA_BUS_TYPE_NAME

// The entry of one type; references and top-level const are dropped first.
template <class T>
StBusArgType BusArgTypeOf()
{
    using U = std::remove_cvref_t<T>;
    return StBusArgType(BusTypeName<U>::Get(), static_cast<int32_t>(sizeof(U)),
        &busdetail::kTypeTag<U>);
}

// The list of an argument-type list, made once per list and kept for the
// life of the program; references and top-level const are dropped first.
namespace busdetail {
template <class... A>
StBusTypeSpan StaticTypeList()
{
    static const std::array<StBusArgType, sizeof...(A)> list { BusArgTypeOf<A>()... };
    return list;
}
} // namespace busdetail

template <class... A>
StBusTypeSpan BusTypeList()
{
    return busdetail::StaticTypeList<std::remove_cvref_t<A>...>();
}

// Appends the entries of a tuple type's elements, in order; the values are not read.
template <class... A>
void BusTupleTypeNames(const std::tuple<A...>&, StBusTypeList& list)
{
    StBusTypeSpan types = BusTypeList<A...>();
    list.insert(list.end(), types.begin(), types.end());
}

// The caller's side: the package's argument types.
template <class... A>
void BusCallerTypeNames(const std::tuple<A...>& arguments, StBusTypeList& list)
{
    BusTupleTypeNames(arguments, list);
}

// The listener's side: its parameter types without reference and const.
template <class... P>
void BusListenerTypeNames(StBusTypeList& list)
{
    StBusTypeSpan types = BusTypeList<P...>();
    list.insert(list.end(), types.begin(), types.end());
}

// True when both lists have the same length and the same type at every index.
bool BusArgTypesMatch(StBusTypeSpan expected, StBusTypeSpan caller);

namespace busdetail {
int64_t ReadDecimal(const std::string& text);
} // namespace busdetail

// The value of an answer text as T: "int", "long" and "bool" read a 32-bit
// decimal number (bool: not 0), "__int64" a 64-bit one; an empty text or any
// other type gives the default. A text without leading digits reads as 0.
template <class T>
T BusValueFromString(const std::string& text, T defaultValue)
{
    if (text.empty())
        return defaultValue;
    if constexpr (std::is_integral_v<T>) {
        const std::string& name = BusTypeName<T>::Get();
        int64_t value = busdetail::ReadDecimal(text);
        if (name == "int" || name == "long" || name == "bool") {
            // Out of range saturates, as the C library's 32-bit conversion does.
            if (value > std::numeric_limits<int32_t>::max())
                value = std::numeric_limits<int32_t>::max();
            if (value < std::numeric_limits<int32_t>::min())
                value = std::numeric_limits<int32_t>::min();
            if constexpr (std::is_same_v<T, bool>)
                return value != 0;
            else
                return static_cast<T>(value);
        }
        if (name == "__int64")
            return static_cast<T>(value);
    }
    return defaultValue;
}

// The text form of a value: "int" and "bool" as "%d", "long" "%ld", "__int64"
// "%lld", character pointers as their characters; any other type gives "".
template <class T>
std::string BusValueToString(T value)
{
    const std::string& name = BusTypeName<T>::Get();
    char buffer[50] = {};
    if constexpr (std::is_integral_v<T>) {
        if (name == "int" || name == "bool")
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
        else if (name == "long")
            std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value));
        else if (name == "__int64")
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        return buffer;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        bool isText = name.find("char[") != std::string::npos
            || name.find("char*") != std::string::npos
            || name.find("char const *") != std::string::npos;
        if (isText && value)
            return std::string(value);
    }
    return {};
}
