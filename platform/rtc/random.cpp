#include "platform/rtc/random.h"

#include "platform/rtc/logging.h"

#include <cerrno>
#include <cstdio>

#include <sys/random.h>

namespace rtc {
inline namespace corvana {

bool CreateRandomData(void* buffer, size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        ssize_t got = ::getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

namespace {

template <class T>
T RandomValue()
{
    T value {};
    RTC_CHECK(CreateRandomData(&value, sizeof value)) << "getrandom failed";
    return value;
}

} // namespace

std::string CreateRandomUuid()
{
    unsigned char b[16];
    RTC_CHECK(CreateRandomData(b, sizeof b)) << "getrandom failed";
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
        b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string CreateRandomString(size_t length)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes(length, '\0');
    RTC_CHECK(CreateRandomData(bytes.data(), bytes.size())) << "getrandom failed";
    // 64 characters: every byte maps without bias.
    for (char& c : bytes)
        c = kChars[static_cast<unsigned char>(c) % 64];
    return bytes;
}

uint32_t CreateRandomId() { return RandomValue<uint32_t>(); }
uint64_t CreateRandomId64() { return RandomValue<uint64_t>(); }

uint32_t CreateRandomNonZeroId()
{
    uint32_t id;
    do {
        id = CreateRandomId();
    } while (id == 0);
    return id;
}

} // namespace corvana
} // namespace rtc
