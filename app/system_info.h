#pragma once
// The machine as the login requests and the log reports describe it: a
// device identifier from the network adapters, and the operating-system
// version and name. No state; any thread.
//
// The version names come from the version services of the desktop system the
// login service knows. This system has none: every query fails, so the
// version is "0.0.0" with the name "信息获取失败" and the narrow name is
// "unknown". The name tables are kept as functions over a query record, which
// tests fill.

#include "platform/sys/net_adapters.h"

#include <cstdint>
#include <string>
#include <vector>

// The device identifier: the hardware address of the adapter listed last, as
// 12 upper-case hexadecimal digits; "0" without adapters.
std::string GetMacAddress();
std::string MacAddressFrom(const std::vector<sys::NetAdapter>& adapters);

struct OsVersionInfo {
    int32_t major { 0 };
    int32_t minor { 0 };
    int32_t build { 0 };
    std::wstring name;

    // "%d.%d.%d" of major, minor and build.
    std::string ToText() const;
};

// What the version services answer; a service that is missing or fails has
// its flag false.
struct StOsVersionQuery {
    bool ntNumbers { false }; // the kernel's own version numbers
    int32_t ntMajor { 0 };
    int32_t ntMinor { 0 };
    int32_t ntBuild { 0 };

    bool versionEx { false }; // the extended version record
    int32_t major { 0 };
    int32_t minor { 0 };
    int32_t build { 0 };
    int32_t platformId { 0 };    // 1 the 9x line, 2 NT
    uint8_t productType { 0 };   // 1 workstation, else a server
    int16_t servicePackMajor { 0 };

    bool rtlVersionExists { false }; // the basic version record of the kernel
    bool rtlVersionOk { false };
    int32_t rtlMajor { 0 };
    int32_t rtlMinor { 0 };
    int32_t rtlBuild { 0 };

    bool workstationInfo { false }; // the network workstation record (major, minor only)
    int32_t workstationMajor { 0 };
    int32_t workstationMinor { 0 };

    bool minorIsThree { false }; // the version test "minor version equals 3"
    uint16_t systemArchitecture { 0 }; // 9 is x64
    uint16_t nativeArchitecture { 0 };
    int32_t serverR2 { 0 };            // the "server R2" system metric
};

inline constexpr uint8_t kProductWorkstation = 1;
inline constexpr uint16_t kArchitectureX64 = 9;

// The query of this system: every service missing.
StOsVersionQuery QueryOsVersion();

OsVersionInfo GetOsVersionInfo();
OsVersionInfo OsVersionInfoFrom(const StOsVersionQuery& query);
// True when the numbers were obtained; the build is left as it was when only
// the workstation record answers.
bool GetOsVersionNumbers(int32_t& major, int32_t& minor, int32_t& build);
bool OsVersionNumbersFrom(const StOsVersionQuery& query, int32_t& major, int32_t& minor, int32_t& build);
// "Windows 10", "Windows Server 2008 R2", ... with " Service Pack N" when
// one is installed; "unknown" below version 5, empty for versions the table
// does not know.
std::string GetOsName();
std::string OsNameFrom(const StOsVersionQuery& query);
