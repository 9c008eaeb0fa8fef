#pragma once
// Base64 of RFC 4648 (A-Z, a-z, 0-9, "+", "/"; "=" pads to a multiple of four,
// no line breaks). Any thread. Two decoders: the lenient one that older texts
// (record files) were read with, and the strict one for everything a peer sends.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace netkit {

std::string Base64Encode(const unsigned char* bytes, size_t length);
inline std::string Base64Encode(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Reads up to the first "=" or the first byte outside the alphabet (a blank,
// a line end, any byte of 128 or above) and ignores the rest. A last group of
// two or three characters gives one or two bytes; a single one gives none.
std::string Base64Decode(std::string_view text);

// The whole text must decode: alphabet only, a multiple of four characters, and
// "=" only as the last one or two of them. Empty for any other text; the empty
// text gives no bytes.
std::optional<std::string> Base64DecodeStrict(std::string_view text);

} // namespace netkit
