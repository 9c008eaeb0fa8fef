#include "app/trusted_ca.h"

#include "platform/netkit/tls_config.h"

#include <cstdlib>

#include <unistd.h>

std::string ApplyTrustedCaFromEnvironment()
{
    const char* path = std::getenv(kTrustedCaVariable);
    if (!path || !*path)
        return {};
    // An unreadable file is not handed on: every connection would fail to
    // load it again, and the system store alone is what the user gets anyway.
    if (::access(path, R_OK) != 0)
        return std::string("start: trusted CA file ") + path + " cannot be read; the system store alone is trusted";
    netkit::SetDefaultCaFile(path);
    return std::string("start: trusted CA file ") + path + " (from " + kTrustedCaVariable + ")";
}
