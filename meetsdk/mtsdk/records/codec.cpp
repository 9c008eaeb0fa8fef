#include "meetsdk/mtsdk/records/codec.h"

#include <cmath>

namespace mtsdk::codec {

namespace {

ReadResult Ok() { return { true, {} }; }
ReadResult Fail(const char* text) { return { false, text }; }

// Texts are C strings on the wire: they end at their first zero byte.
std::string_view UpToNul(const std::string& text)
{
    std::string_view view(text);
    return view.substr(0, view.find('\0'));
}

} // namespace

void Put(netkit::JsonNode& object, const char* key, const std::string& value) { object.AddText(key, UpToNul(value)); }
void Put(netkit::JsonNode& object, const char* key, bool value) { object.AddBool(key, value); }
void Put(netkit::JsonNode& object, const char* key, int32_t value) { object.AddInt(key, value); }
// Widened without sign: all bits set is 4294967295, never -1.
void Put(netkit::JsonNode& object, const char* key, uint32_t value) { object.AddInt(key, static_cast<int64_t>(value)); }
void Put(netkit::JsonNode& object, const char* key, int64_t value) { object.AddInt(key, value); }
// Unsigned 64-bit members travel by the signed 64-bit rule: the same bits both ways.
void Put(netkit::JsonNode& object, const char* key, uint64_t value) { object.AddInt(key, static_cast<int64_t>(value)); }
// NaN and infinity have no JSON form, and a member is never null: they go out as 0.0000.
void Put(netkit::JsonNode& object, const char* key, double value)
{
    object.AddDouble(key, std::isfinite(value) ? value : 0.0, 4);
}
void PutNode(netkit::JsonNode& object, const char* key, netkit::JsonNode& child) { object.AddChild(key, &child); }
void Append(netkit::JsonNode& array, const std::string& value) { array.PushText(UpToNul(value)); }
void Append(netkit::JsonNode& array, int32_t value) { array.PushInt(value); }
void AppendNode(netkit::JsonNode& array, netkit::JsonNode& child) { array.PushChild(&child); }

ReadResult Get(const netkit::JsonNode& value, std::string& out)
{
    if (!value.IsString())
        return Fail("get string failed");
    out = value.Text();
    return Ok();
}

ReadResult Get(const netkit::JsonNode& value, bool& out)
{
    if (!value.IsBool())
        return Fail("get bool failed");
    out = value.BoolValue();
    return Ok();
}

// 32-bit members keep the low 32 bits of the number's integer part.
ReadResult Get(const netkit::JsonNode& value, int32_t& out)
{
    if (!value.IsNumber())
        return Fail("get number failed");
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value.IntValue())));
    return Ok();
}

ReadResult Get(const netkit::JsonNode& value, uint32_t& out)
{
    if (!value.IsNumber())
        return Fail("get number failed");
    out = static_cast<uint32_t>(static_cast<uint64_t>(value.IntValue()));
    return Ok();
}

ReadResult Get(const netkit::JsonNode& value, int64_t& out)
{
    if (!value.IsNumber())
        return Fail("get number failed");
    out = value.IntValue();
    return Ok();
}

ReadResult Get(const netkit::JsonNode& value, uint64_t& out)
{
    if (!value.IsNumber())
        return Fail("get number failed");
    out = static_cast<uint64_t>(value.IntValue());
    return Ok();
}

// Only a number written with a fraction or an exponent: a plain 2 is refused.
ReadResult Get(const netkit::JsonNode& value, double& out)
{
    if (!value.IsDouble())
        return Fail("get double failed");
    out = value.DoubleValue();
    return Ok();
}

std::string Failed(const char* record, const char* key, const std::string& inner)
{
    std::string text;
    text.reserve(32 + inner.size());
    text += "required [mtsdk::";
    text += record;
    text += '.';
    text += key;
    text += "] failed:{";
    text += inner;
    text += '}';
    return text;
}

} // namespace mtsdk::codec
