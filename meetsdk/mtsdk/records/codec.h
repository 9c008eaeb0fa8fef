#pragma once
// The one JSON codec of the meeting service records. A record is a plain struct
// that lists its members once, in declaration order, with MTSDK_RECORD; the
// writer, the to-text and the reader below are generated from that list, so
// every record follows the same rules and gives the same failure texts.
// Stateless: any thread may use it on its own records and documents.
//
//   struct JoinRoomRes {
//       std::string roomToken;
//       ...
//       MTSDK_RECORD(JoinRoomRes, MTSDK_REQ(roomToken), ...)
//   };
//
// Names: ToJson / ToJsonNode / FromJson are the operations; ToJsonText,
// WriteJson, ReadJson, WriteJsonList and ReadJsonList are the same operations
// under the names some callers use.

#include "platform/netkit/json.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace mtsdk {

// The outcome of a read: (true, "") or (false, what failed).
struct ReadResult {
    bool ok { false };
    std::string error;

    explicit operator bool() const { return ok; }
};

namespace codec {

template <class R, class M>
struct Field {
    const char* key;
    M R::*member;
    bool required;
};

template <class R, class M>
constexpr Field<R, M> Required(const char* key, M R::*member) { return { key, member, true }; }
template <class R, class M>
constexpr Field<R, M> Optional(const char* key, M R::*member) { return { key, member, false }; }

template <class T>
concept Record = requires {
    { T::kRecordName } -> std::convertible_to<const char*>;
    T::RecordFields();
};

template <class T>
struct IsList : std::false_type { };
template <class E, class A>
struct IsList<std::vector<E, A>> : std::true_type { };

// Scalar members; each reader leaves the member untouched when it fails.
void Put(netkit::JsonNode& object, const char* key, const std::string& value);
void Put(netkit::JsonNode& object, const char* key, bool value);
void Put(netkit::JsonNode& object, const char* key, int32_t value);
void Put(netkit::JsonNode& object, const char* key, uint32_t value);
void Put(netkit::JsonNode& object, const char* key, int64_t value);
void Put(netkit::JsonNode& object, const char* key, uint64_t value);
void Put(netkit::JsonNode& object, const char* key, double value);
void PutNode(netkit::JsonNode& object, const char* key, netkit::JsonNode& child);
void Append(netkit::JsonNode& array, const std::string& value);
void Append(netkit::JsonNode& array, int32_t value);
void AppendNode(netkit::JsonNode& array, netkit::JsonNode& child);

ReadResult Get(const netkit::JsonNode& value, std::string& out);
ReadResult Get(const netkit::JsonNode& value, bool& out);
ReadResult Get(const netkit::JsonNode& value, int32_t& out);
ReadResult Get(const netkit::JsonNode& value, uint32_t& out);
ReadResult Get(const netkit::JsonNode& value, int64_t& out);
ReadResult Get(const netkit::JsonNode& value, uint64_t& out);
ReadResult Get(const netkit::JsonNode& value, double& out);

std::string Failed(const char* record, const char* key, const std::string& inner);

template <class T>
constexpr bool kIsComposite = Record<T> || IsList<T>::value;

} // namespace codec

// ---- writing -------------------------------------------------------------

template <codec::Record R>
netkit::JsonNode& ToJsonNode(netkit::JsonDocument& doc, const R& record);
template <class E>
netkit::JsonNode& ToJsonNode(netkit::JsonDocument& doc, const std::vector<E>& list);

namespace codec {

template <class M>
void PutMember(netkit::JsonDocument& doc, netkit::JsonNode& object, const char* key, const M& value)
{
    if constexpr (kIsComposite<M>)
        PutNode(object, key, ToJsonNode(doc, value));
    else
        Put(object, key, value);
}

} // namespace codec

template <codec::Record R>
netkit::JsonNode& ToJsonNode(netkit::JsonDocument& doc, const R& record)
{
    netkit::JsonNode& object = *doc.CreateObject();
    std::apply([&](const auto&... field) {
        (codec::PutMember(doc, object, field.key, record.*(field.member)), ...);
    }, R::RecordFields());
    return object;
}

template <codec::Record R>
netkit::JsonNode& ToJsonNode(netkit::JsonDocument& doc, const R* record)
{
    if (!record)
        return *doc.CreateObject();
    return ToJsonNode(doc, *record);
}

template <class E>
netkit::JsonNode& ToJsonNode(netkit::JsonDocument& doc, const std::vector<E>& list)
{
    netkit::JsonNode& array = *doc.CreateArray();
    for (const E& element : list) {
        if constexpr (codec::kIsComposite<E>)
            codec::AppendNode(array, ToJsonNode(doc, element));
        else
            codec::Append(array, element);
    }
    return array;
}

template <class T>
    requires codec::kIsComposite<T>
std::string ToJson(const T& value)
{
    netkit::JsonDocument doc;
    return ToJsonNode(doc, value).ToString();
}

template <codec::Record R>
std::string ToJson(const R* record)
{
    return record ? ToJson(*record) : std::string("{}");
}

// ---- reading -------------------------------------------------------------

template <codec::Record R>
ReadResult FromJson(const netkit::JsonNode& node, R& record);
template <class E>
ReadResult FromJson(const netkit::JsonNode& node, std::vector<E>& list);

namespace codec {

template <class M>
ReadResult GetMember(const netkit::JsonNode& value, M& member)
{
    if constexpr (kIsComposite<M>)
        return FromJson(value, member);
    else
        return Get(value, member);
}

// One member of a record; false stops the read. `running` carries the text.
template <class R, class M>
bool ReadField(const netkit::JsonNode& node, R& record, const Field<R, M>& field,
               ReadResult& running)
{
    // First member with this key in any ASCII case; nothing for a node that is no object.
    const netkit::JsonNode* value = node.Find(field.key);
    bool usable = value && (!kIsComposite<M> || value->IsContainer());
    if (!field.required) {
        if (usable)
            GetMember(*value, record.*(field.member));
        return true;
    }
    if (!usable) {
        running = ReadResult {};
        return false;
    }
    running = GetMember(*value, record.*(field.member));
    return running.ok;
}

} // namespace codec

template <codec::Record R>
ReadResult FromJson(const netkit::JsonNode& node, R& record)
{
    ReadResult running;
    const char* failedKey = nullptr;
    std::apply([&](const auto&... field) {
        (void)((codec::ReadField(node, record, field, running) || (failedKey = field.key, false)) && ...);
    }, R::RecordFields());
    if (failedKey)
        return { false, codec::Failed(R::kRecordName, failedKey, running.error) };
    return { true, {} };
}

template <codec::Record R>
ReadResult FromJson(const netkit::JsonNode& node, R* record)
{
    if (!record)
        return { false, {} };
    return FromJson(node, *record);
}

// Appends what it reads; a bad element is dropped, its text added to the
// outcome, and the next element read.
template <class E>
ReadResult FromJson(const netkit::JsonNode& node, std::vector<E>& list)
{
    ReadResult result { true, {} };
    list.reserve(list.size() + node.Size());
    // An object in place of an array has its member values read as elements.
    for (const netkit::JsonNode::Member& element : node.Members()) {
        list.emplace_back();
        ReadResult one = codec::GetMember(*element.value, list.back());
        if (!one.ok) {
            list.pop_back();
            result.ok = false;
            result.error += one.error;
        }
    }
    return result;
}

// ---- the other names -----------------------------------------------------

template <class T>
std::string ToJsonText(const T& value) { return ToJson(value); }
template <class T>
netkit::JsonNode& WriteJson(netkit::JsonDocument& doc, const T& value) { return ToJsonNode(doc, value); }
template <class T>
ReadResult ReadJson(const netkit::JsonNode& node, T&& value) { return FromJson(node, std::forward<T>(value)); }
template <class E>
netkit::JsonNode& WriteJsonList(netkit::JsonDocument& doc, const std::vector<E>& list) { return ToJsonNode(doc, list); }
template <class E>
ReadResult ReadJsonList(const netkit::JsonNode& node, std::vector<E>& list) { return FromJson(node, list); }

} // namespace mtsdk

// Inside a record: its name and its members in declaration order.
#define MTSDK_RECORD(Type, ...)                                   \
    static constexpr const char* kRecordName = #Type;             \
    static constexpr auto RecordFields()                          \
    {                                                             \
        using Self [[maybe_unused]] = Type;                       \
        return std::tuple { __VA_ARGS__ };                        \
    }
#define MTSDK_REQ(member) ::mtsdk::codec::Required(#member, &Self::member)
#define MTSDK_OPT(member) ::mtsdk::codec::Optional(#member, &Self::member)
