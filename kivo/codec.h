#pragma once
// The one JSON reader and writer of the collaboration records. A record lists
// its fields once, in declaration order and bases first, with KIVO_RECORD or
// KIVO_RECORD_EXTENDS; from_json and to_json walk that list, so every record
// follows the same rules and fails with the same nested texts:
//   required [kivo::<record>.<key>] failed:{<inner>}
// where inner is empty for a missing key, "get string failed" (number, bool)
// for a value of another JSON type, or the whole text of a nested record or list.
//
//   struct logout_result_t : IInterface {
//       int32_t status { 0 };
//       std::string info;
//       KIVO_RECORD(logout_result_t, KIVO_REQ(status), KIVO_REQ(info))
//   };
//
// Field types: std::string, int32_t, uint32_t, int64_t, bool, a record, a
// std::vector of records or strings, and std::optional of a string, int32_t,
// int64_t, record or list of strings (a value held apart, written as null when
// absent). Keys match in any ASCII case, the first match wins. A required field
// stops the read at its failure; an optional one never does and keeps what it
// had when its value is of the wrong type. The writer writes every field.
// Readers never log: their callers log the text. Stateless: any thread may use
// it on its own records and documents.

#include "platform/netkit/json.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kivo {

// (true, "") or (false, what failed). A failed read leaves the record holding
// what was read before the failing field.
using read_result = std::pair<bool, std::string>;

namespace codec {

template <class C, class M>
struct field {
    const char* key;
    M C::*member;
    bool required;
};

template <class C, class M>
constexpr field<C, M> required(const char* key, M C::*member) { return { key, member, true }; }
template <class C, class M>
constexpr field<C, M> optional(const char* key, M C::*member) { return { key, member, false }; }

template <class T>
concept record = requires {
    { T::kRecordName } -> std::convertible_to<const char*>;
    T::RecordFields();
};

template <class T>
struct is_list : std::false_type { };
template <class E, class A>
struct is_list<std::vector<E, A>> : std::true_type { };

template <class T>
struct is_held : std::false_type { };
template <class T>
struct is_held<std::optional<T>> : std::true_type { };

// Values that must come as a JSON object or array; anything else counts as missing.
template <class T>
constexpr bool kContainer = record<T> || is_list<T>::value;

void put(netkit::JsonNode& object, const char* key, const std::string& value);
void put(netkit::JsonNode& object, const char* key, int32_t value);
void put(netkit::JsonNode& object, const char* key, uint32_t value);
void put(netkit::JsonNode& object, const char* key, int64_t value);
void put(netkit::JsonNode& object, const char* key, bool value);

// Null on success; else the error text, with out left as it was.
const char* get(const netkit::JsonNode& value, std::string& out);
const char* get(const netkit::JsonNode& value, int32_t& out);
const char* get(const netkit::JsonNode& value, uint32_t& out);
const char* get(const netkit::JsonNode& value, int64_t& out);
const char* get(const netkit::JsonNode& value, bool& out);

std::string failed(const char* record, const char* key, std::string_view inner);
// The same for a record of another namespace ("KivoSdk").
std::string failed(const char* space, const char* record, const char* key, std::string_view inner);

// A record names its namespace in failure texts with kRecordSpace; "kivo" otherwise.
template <class R>
constexpr const char* record_space()
{
    if constexpr (requires { R::kRecordSpace; })
        return R::kRecordSpace;
    else
        return "kivo";
}

// The fields of several base records, one base after the other.
template <class... B>
struct bases {
    static constexpr auto RecordFields() { return std::tuple_cat(B::RecordFields()...); }
};

} // namespace codec

template <codec::record R>
netkit::JsonNode* to_json(netkit::JsonDocument& doc, const R& record);
template <codec::record R>
read_result from_json(const netkit::JsonNode& node, R& record);

namespace codec {

// ---- writing -------------------------------------------------------------

template <class M>
void put_member(netkit::JsonDocument& doc, netkit::JsonNode& object, const char* key, const M& value);

template <class E>
netkit::JsonNode* list_node(netkit::JsonDocument& doc, const std::vector<E>& list)
{
    netkit::JsonNode* array = doc.CreateArray();
    for (const E& element : list) {
        if constexpr (record<E>)
            array->PushChild(to_json(doc, element));
        else
            array->PushText(element);
    }
    return array;
}

template <class M>
void put_member(netkit::JsonDocument& doc, netkit::JsonNode& object, const char* key, const M& value)
{
    if constexpr (is_held<M>::value) {
        if (value)
            put_member(doc, object, key, *value);
        else
            object.AddNull(key);
    } else if constexpr (record<M>) {
        object.AddChild(key, to_json(doc, value));
    } else if constexpr (is_list<M>::value) {
        object.AddChild(key, list_node(doc, value));
    } else {
        put(object, key, value);
    }
}

// ---- reading -------------------------------------------------------------

template <class M>
bool read_member(const netkit::JsonNode* value, M& member, std::string& inner);

// Every element is read into a copy of a fresh one (a record whose copy
// differs from its default, such as a member's name, gets the copy's value);
// a bad element is dropped, its text added to the list's, and the next one
// read. An object in place of an array has its member values read as the
// elements.
template <class E>
read_result read_list(const netkit::JsonNode& node, std::vector<E>& list)
{
    read_result result { true, {} };
    const E fresh {};
    for (const netkit::JsonNode::Member& element : node.Members()) {
        list.push_back(fresh);
        bool ok;
        if constexpr (record<E>) {
            // The element's own reader, also on a value that is no object: its
            // first required field then fails and says so.
            read_result one = from_json(*element.value, list.back());
            ok = one.first;
            if (!ok)
                result.second += one.second;
        } else {
            const char* error = get(*element.value, list.back());
            ok = error == nullptr;
            if (!ok)
                result.second += error;
        }
        if (!ok) {
            list.pop_back();
            result.first = false;
        }
    }
    return result;
}

// False when the value is missing (inner empty) or cannot be read (inner says why).
template <class M>
bool read_member(const netkit::JsonNode* value, M& member, std::string& inner)
{
    if constexpr (is_held<M>::value) {
        using T = typename M::value_type;
        if constexpr (kContainer<T>) {
            // A new value replaces the old one only from an object or array,
            // and is dropped again when it does not read.
            if (!value || !value->IsContainer())
                return false;
            member.emplace();
            if (read_member(value, *member, inner))
                return true;
            member.reset();
            return false;
        } else {
            if (!value)
                return false;
            member.reset();
            T fresh {};
            if (!read_member(value, fresh, inner))
                return false;
            member = std::move(fresh);
            return true;
        }
    } else if constexpr (kContainer<M>) {
        if (!value || !value->IsContainer())
            return false;
        read_result result;
        if constexpr (record<M>)
            result = from_json(*value, member);
        else
            result = read_list(*value, member);
        inner = std::move(result.second);
        return result.first;
    } else {
        if (!value)
            return false;
        if (const char* error = get(*value, member)) {
            inner = error;
            return false;
        }
        return true;
    }
}

template <class R, class C, class M>
bool read_field(const netkit::JsonNode& node, R& record, const field<C, M>& field, read_result& result)
{
    const netkit::JsonNode* value = node.Find(field.key);
    std::string inner;
    if (!field.required) {
        read_member(value, record.*(field.member), inner);
        return true;
    }
    if (read_member(value, record.*(field.member), inner))
        return true;
    result = { false, failed(record_space<R>(), R::kRecordName, field.key, inner) };
    return false;
}

} // namespace codec

// A new object in doc, owned by it, with one member per field in declaration order.
template <codec::record R>
netkit::JsonNode* to_json(netkit::JsonDocument& doc, const R& record)
{
    netkit::JsonNode* object = doc.CreateObject();
    std::apply([&](const auto&... field) {
        (codec::put_member(doc, *object, field.key, record.*(field.member)), ...);
    }, R::RecordFields());
    return object;
}

// Fills a freshly constructed record from the members of node (an object).
template <codec::record R>
read_result from_json(const netkit::JsonNode& node, R& record)
{
    read_result result { true, {} };
    std::apply([&](const auto&... field) {
        (void)(codec::read_field(node, record, field, result) && ...);
    }, R::RecordFields());
    return result;
}

// The writer's object as JSON text.
template <codec::record R>
std::string to_json_text(const R& record)
{
    netkit::JsonDocument doc;
    return to_json(doc, record)->ToString();
}

// The reader over a JSON text; a text without a JSON value reads as an empty
// object, so its first required field fails.
template <codec::record R>
read_result from_json_text(std::string_view text, R& record)
{
    netkit::JsonDocument doc;
    if (!doc.Parse(text))
        doc.SetRoot(doc.CreateObject());
    return from_json(*doc.Root(), record);
}

} // namespace kivo

// Inside a record: its name and its fields in declaration order.
#define KIVO_RECORD(Type, ...) KIVO_RECORD_NAMED(#Type, Type __VA_OPT__(, ) __VA_ARGS__)
// The same with the name that failure texts give, for a record in a namespace
// below kivo ("fclient::file_info_t").
#define KIVO_RECORD_NAMED(Name, Type, ...)                                       \
    static constexpr const char* kRecordName = Name;                             \
    static constexpr auto RecordFields()                                         \
    {                                                                            \
        using Self [[maybe_unused]] = Type;                                      \
        return std::tuple_cat(std::tuple<> {} __VA_OPT__(, std::tuple { __VA_ARGS__ })); \
    }
// The same for a record whose base record's fields come first; with several
// bases, Base is KIVO_BASES(First, Second), their fields in that order.
#define KIVO_RECORD_EXTENDS(Type, Base, ...)                                     \
    static constexpr const char* kRecordName = #Type;                            \
    static constexpr auto RecordFields()                                         \
    {                                                                            \
        using Self [[maybe_unused]] = Type;                                      \
        return std::tuple_cat(Base::RecordFields() __VA_OPT__(, std::tuple { __VA_ARGS__ })); \
    }
#define KIVO_BASES(...) ::kivo::codec::bases<__VA_ARGS__>
#define KIVO_REQ(member) ::kivo::codec::required(#member, &Self::member)
#define KIVO_OPT(member) ::kivo::codec::optional(#member, &Self::member)
