/*
 * Forwards Base64 encoding and decoding to the network kit's codec, without checks of its own.
 */
#include "app/base64.h"

#include "platform/netkit/base64.h"

std::string Base64Encode(const unsigned char* bytes, size_t length) { return netkit::Base64Encode(bytes, length); }

std::string Base64Decode(const std::string& text) { return netkit::Base64Decode(text); }
