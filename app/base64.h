#pragma once
// Base64 of RFC 4648 for the shell and the login records. Any thread. The codec
// is the network kit's (platform/netkit/base64.h); these two forward to it.

#include <cstddef>
#include <string>

std::string Base64Encode(const unsigned char* bytes, size_t length);
inline std::string Base64Encode(const std::string& bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
// Reads up to the first "=" or the first byte outside the alphabet (a blank,
// a line end, any byte of 128 or above) and ignores the rest. A last group of
// two or three characters gives one or two bytes; a single one gives none.
std::string Base64Decode(const std::string& text);
