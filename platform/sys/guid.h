#pragma once
// Random GUIDs: 16 bytes from the kernel's random source with the version-4
// and variant bits set, in the four-field layout callers format field by
// field. Any thread.

#include <cstdint>

namespace sys {

struct Guid {
    uint32_t data1 { 0 };
    uint16_t data2 { 0 };
    uint16_t data3 { 0 };
    uint8_t data4[8] {};
};
static_assert(sizeof(Guid) == 16);

// False (and an all-zero GUID) only when the random source fails.
bool NewGuid(Guid& out);

} // namespace sys
