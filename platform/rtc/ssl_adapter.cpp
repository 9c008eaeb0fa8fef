#include "platform/rtc/ssl_adapter.h"

#include <openssl/ssl.h>

namespace rtc {
inline namespace corvana {

bool InitializeSSL()
{
    return OPENSSL_init_ssl(0, nullptr) == 1;
}

} // namespace corvana
} // namespace rtc
