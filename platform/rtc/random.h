#pragma once
// Random values from the kernel (getrandom): identifiers, UUID texts and the
// random strings of ICE credentials. Thread-safe; never seeded.

#include <cstdint>
#include <string>

namespace rtc {
inline namespace corvana {

// A version 4 UUID in lower-case hexadecimal, "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx".
std::string CreateRandomUuid();
// `length` characters of [A-Za-z0-9+/].
std::string CreateRandomString(size_t length);
uint32_t CreateRandomId();
uint64_t CreateRandomId64();
uint32_t CreateRandomNonZeroId();
// Fills the buffer; false only when the kernel refuses.
bool CreateRandomData(void* buffer, size_t length);

} // namespace corvana
} // namespace rtc
