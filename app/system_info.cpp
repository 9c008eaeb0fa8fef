#include "app/system_info.h"

#include "platform/sys/output.h"
#include "uilib/base/text.h"

#include <cstdio>

std::string MacAddressFrom(const std::vector<sys::NetAdapter>& adapters)
{
    std::string result = "0";
    for (const sys::NetAdapter& adapter : adapters) {
        const auto& a = adapter.address;
        result = UiLib::FormatString("%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    return result;
}

std::string GetMacAddress()
{
    std::vector<sys::NetAdapter> adapters;
    if (!sys::ListNetAdapters(adapters))
        return "0";
    sys::WriteStdout(UiLib::FormatString("The NCBENUM return adapter number is: %d \n ", static_cast<int>(adapters.size())));
    return MacAddressFrom(adapters);
}

std::string OsVersionInfo::ToText() const
{
    return UiLib::FormatString("%d.%d.%d", major, minor, build);
}

StOsVersionQuery QueryOsVersion()
{
    return {};
}

OsVersionInfo OsVersionInfoFrom(const StOsVersionQuery& q)
{
    OsVersionInfo info;
    if (q.ntNumbers) {
        info.major = q.ntMajor;
        info.minor = q.ntMinor;
        info.build = q.ntBuild;
    }
    if (info.major == 6 && info.minor == 3) {
        info.name = L"Microsoft Windows 8.1";
        return info;
    }
    if (info.major == 10 && info.minor == 0) {
        info.name = L"Microsoft Windows 10";
        return info;
    }
    if (!q.versionEx) {
        info.name = L"信息获取失败";
        return info;
    }
    info.major = q.major;
    info.minor = q.minor;
    info.build = q.build;
    const bool workstation = q.productType == kProductWorkstation;
    const int32_t major = q.major, minor = q.minor;
    if (major == 4 && minor == 0 && q.platformId == 2)
        info.name = L"Microsoft Windows NT 4.0";
    else if (major == 4 && minor == 0 && q.platformId == 1)
        info.name = L"Microsoft Windows 95";
    else if (major == 4 && minor == 10)
        info.name = L"Microsoft Windows 98";
    else if (major == 4 && minor == 90)
        info.name = L"Microsoft Windows Me";
    else if (major == 5 && minor == 0)
        info.name = L"Microsoft Windows 2000";
    else if (major == 5 && minor == 1)
        info.name = L"Microsoft Windows XP";
    else if (major == 5 && minor == 2 && workstation && q.systemArchitecture == kArchitectureX64)
        info.name = L"Microsoft Windows XP Professional x64 Edition";
    else if (major == 5 && minor == 2)
        info.name = q.serverR2 == 0 ? L"Microsoft Windows Server 2003" : L"Microsoft Windows Server 2003 R2";
    else if (major == 6 && minor == 0)
        info.name = workstation ? L"Microsoft Windows Vista" : L"Microsoft Windows Server 2008";
    else if (major == 6 && minor == 1)
        info.name = workstation ? L"Microsoft Windows 7" : L"Microsoft Windows Server 2008 R2";
    else if (major == 6 && minor == 2)
        info.name = workstation ? L"Microsoft Windows 8" : L"Microsoft Windows Server 2012";
    else if (major == 4 || major == 5 || major == 6)
        info.name.clear();
    else
        info.name = L"未知操作系统";
    return info;
}

OsVersionInfo GetOsVersionInfo() { return OsVersionInfoFrom(QueryOsVersion()); }

bool OsVersionNumbersFrom(const StOsVersionQuery& q, int32_t& major, int32_t& minor, int32_t& build)
{
    if (q.rtlVersionExists) {
        if (!q.rtlVersionOk)
            return false;
        major = q.rtlMajor;
        minor = q.rtlMinor;
        build = q.rtlBuild;
        return true;
    }
    if (!q.workstationInfo)
        return false;
    major = q.workstationMajor;
    minor = q.workstationMinor;
    return true;
}

bool GetOsVersionNumbers(int32_t& major, int32_t& minor, int32_t& build)
{
    return OsVersionNumbersFrom(QueryOsVersion(), major, minor, build);
}

std::string OsNameFrom(const StOsVersionQuery& q)
{
    int32_t major = q.versionEx ? q.major : 0;
    int32_t minor = q.versionEx ? q.minor : 0;
    int32_t build = q.versionEx ? q.build : 0;
    int32_t m = 0, n = 0, b = 0;
    if (OsVersionNumbersFrom(q, m, n, b)) {
        major = m;
        minor = n;
        build = b;
    } else if (major == 6 && minor == 2 && q.minorIsThree) {
        minor = 3;
    }
    const bool workstation = q.versionEx && q.productType == kProductWorkstation;
    std::string name;
    if (major == 10 && build >= 22000)
        name = "Windows 11";
    else if (major == 10)
        name = workstation ? "Windows 10" : "Windows 10 Server";
    else if (major == 6 && minor == 3)
        name = workstation ? "Windows 8.1" : "Windows Server 2012 R2";
    else if (major == 6 && minor == 2)
        name = workstation ? "Windows 8" : "Windows Server 2012";
    else if (major == 6 && minor == 1)
        name = workstation ? "Windows 7" : "Windows Server 2008 R2";
    else if (major == 6 && minor == 0)
        name = workstation ? "Windows Vista" : "Windows Server 2008";
    else if (major == 5 && minor == 2 && workstation && q.nativeArchitecture == kArchitectureX64)
        name = "Windows XP x64";
    else if (major == 5 && minor == 2)
        name = "Windows Server 2003";
    else if (major == 5 && minor == 1)
        name = "Windows XP";
    else if (major == 5 && minor == 0)
        name = "Windows 2000";
    else if (major < 5)
        name = "unknown";
    const int16_t servicePack = q.versionEx ? q.servicePackMajor : 0;
    if (servicePack != 0)
        name += UiLib::FormatString(" Service Pack %hd", servicePack);
    return name;
}

std::string GetOsName() { return OsNameFrom(QueryOsVersion()); }
