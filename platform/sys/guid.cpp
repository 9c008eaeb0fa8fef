/*
 * Fills a GUID from getrandom, asking again for the remainder after a short or interrupted read.
 */
#include "platform/sys/guid.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace sys {

bool NewGuid(Guid& out)
{
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out = Guid {};
            return false;
        }
        got += static_cast<size_t>(n);
    }
    std::memcpy(&out.data1, bytes, 4);
    std::memcpy(&out.data2, bytes + 4, 2);
    std::memcpy(&out.data3, bytes + 6, 2);
    std::memcpy(out.data4, bytes + 8, 8);
    // The top four bits become 0100 here and the top two of data4[0] become 10: 0xABCD turns into
    // 0x4BCD, 0xFF into 0xBF.
    out.data3 = static_cast<uint16_t>((out.data3 & 0x0FFF) | 0x4000);
    out.data4[0] = static_cast<uint8_t>((out.data4[0] & 0x3F) | 0x80);
    return true;
}

} // namespace sys
