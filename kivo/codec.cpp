/*
 * Forms the scalar end of the record reader and writer. The templates in the header walk a
 * record's fields and come down to these overloads, picked by the C++ type of the field. Each get
 * tests the JSON type before it writes, so a mismatch leaves the field as it was. Failure texts
 * grow from the inside out, each level wrapping the text below it.
 */
#include "kivo/codec.h"

namespace kivo::codec {

namespace {

// get hands these out as bare pointers, so they need static storage.
constexpr const char* kNotString = "get string failed";
constexpr const char* kNotNumber = "get number failed";
constexpr const char* kNotBool = "get bool failed";

} // namespace

void put(netkit::JsonNode& object, const char* key, const std::string& value) { object.AddText(key, value); }
void put(netkit::JsonNode& object, const char* key, int32_t value) { object.AddInt(key, value); }
// Widened without sign: all bits set is 4294967295, never -1.
void put(netkit::JsonNode& object, const char* key, uint32_t value) { object.AddInt(key, int64_t(value)); }
void put(netkit::JsonNode& object, const char* key, int64_t value) { object.AddInt(key, value); }
void put(netkit::JsonNode& object, const char* key, bool value) { object.AddBool(key, value); }

const char* get(const netkit::JsonNode& value, std::string& out)
{
    if (!value.IsString())
        return kNotString;
    out = value.Text();
    return nullptr;
}

// Any JSON number, fraction or not, by the integer that its text starts with
// (1.9 is 1); 32-bit fields keep the low 32 bits (4294967297 is 1).
const char* get(const netkit::JsonNode& value, int32_t& out)
{
    if (!value.IsNumber())
        return kNotNumber;
    // The unsigned casts keep the low bits: 2147483648 is stored as -2147483648.
    out = int32_t(uint32_t(uint64_t(value.IntValue())));
    return nullptr;
}

const char* get(const netkit::JsonNode& value, uint32_t& out)
{
    if (!value.IsNumber())
        return kNotNumber;
    out = uint32_t(uint64_t(value.IntValue()));
    return nullptr;
}

const char* get(const netkit::JsonNode& value, int64_t& out)
{
    if (!value.IsNumber())
        return kNotNumber;
    out = value.IntValue();
    return nullptr;
}

const char* get(const netkit::JsonNode& value, bool& out)
{
    if (!value.IsBool())
        return kNotBool;
    out = value.Text() == "true";
    return nullptr;
}

std::string failed(const char* record, const char* key, std::string_view inner)
{
    return failed("kivo", record, key, inner);
}

std::string failed(const char* space, const char* record, const char* key, std::string_view inner)
{
    std::string text;
    // The fixed pieces take 24 characters; with longer names the string simply grows past this
    // first size.
    text.reserve(32 + inner.size());
    text += "required [";
    text += space;
    text += "::";
    text += record;
    text += '.';
    text += key;
    text += "] failed:{";
    text += inner;
    text += '}';
    return text;
}

} // namespace kivo::codec
