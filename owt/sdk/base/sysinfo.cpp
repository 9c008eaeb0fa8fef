/*
 * Fills a new SystemInfo from constants in this unit on each call, asking the system for nothing,
 * so the caller owns its copy and may change it.
 */
#include "owt/sdk/base/sysinfo.h"

namespace owt::base {
namespace {

const std::string kSdkVersion = "4.1";
const std::string kRuntimeName = "WebRTC";
const std::string kRuntimeVersion = "67";
const std::string kUnknownVersion = "Unknown";

} // namespace

SystemInfo GetSystemInfo()
{
    SystemInfo info;
    info.sdk.type = "C++";
    info.sdk.version = kSdkVersion;
    info.os.name = "Windows NT";
    info.os.version = kUnknownVersion;
    info.runtime.name = kRuntimeName;
    info.runtime.version = kRuntimeVersion;
    return info;
}

} // namespace owt::base
