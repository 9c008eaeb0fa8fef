#pragma once
// What the client tells the conference server about itself at login. Fixed
// texts that describe the SDK build, not this machine: the server and its
// peers compare them as they stand.

#include <string>

namespace owt::base {

struct SystemInfo {
    struct NameVersion {
        std::string name;
        std::string version;
    };
    struct SdkInfo {
        std::string type;
        std::string version;
    };
    SdkInfo sdk;
    NameVersion os;
    NameVersion runtime;
};

SystemInfo GetSystemInfo();

} // namespace owt::base
