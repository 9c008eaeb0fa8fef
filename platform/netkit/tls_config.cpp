#include "platform/netkit/tls_config.h"

#include <mutex>

namespace netkit {
namespace {

std::mutex g_mutex;
std::string g_defaultCaFile;

} // namespace

TlsConfig::TlsConfig()
{
    std::string ca = DefaultCaFile();
    if (!ca.empty())
        m_caFiles.push_back(std::move(ca));
}

void SetDefaultCaFile(std::string path)
{
    std::lock_guard lock(g_mutex);
    g_defaultCaFile = std::move(path);
}

std::string DefaultCaFile()
{
    std::lock_guard lock(g_mutex);
    return g_defaultCaFile;
}

} // namespace netkit
