/*
 * Wraps the capture layer's index-based, C-string device queries as lookups that return strings
 * and size lists. A lookup gets its information object from CreateCaptureDeviceInfo and, where it
 * has to search, walks the indexes with ReadDevice, comparing copies of the texts. A device that
 * cannot be read is passed over, and a failed creation gives an empty result or -1.
 */
#include "owt/sdk/base/deviceutils.h"

#include "owt/sdk/base/logging.h"

#include <cstring>

namespace owt::base {
namespace {

constexpr uint32_t kTextSize = 256;

struct DeviceTexts {
    std::string name;
    std::string id;
};

bool ReadDevice(webrtc::VideoCaptureDeviceInfo& info, uint32_t index, DeviceTexts* out)
{
    char name[kTextSize];
    char id[kTextSize];
    std::memset(name, 0, sizeof name);
    std::memset(id, 0, sizeof id);
    if (info.GetDeviceName(index, name, kTextSize, id, kTextSize) != 0)
        return false;
    // strnlen stops at the buffer's 256 bytes, so a text that fills it without a terminator is
    // still read within the array.
    out->name = std::string(name, strnlen(name, kTextSize));
    out->id = std::string(id, strnlen(id, kTextSize));
    return true;
}

std::vector<Resolution> CapabilitiesOf(webrtc::VideoCaptureDeviceInfo& info, const std::string& id)
{
    std::vector<Resolution> out;
    // The count stays signed: a negative result runs the loop zero times, while an unsigned one
    // would wrap to a huge number.
    int32_t count = info.NumberOfCapabilities(id.c_str());
    for (int32_t i = 0; i < count; ++i) {
        webrtc::VideoCaptureCapability c;
        // A capability that cannot be read is left out and the later ones move up: if index 1 of 0
        // to 2 fails, index 2 lands at position 1.
        if (info.GetCapability(id.c_str(), uint32_t(i), c) != 0) {
            OWT_LOG(kWarning, "Failed to get capability.");
            continue;
        }
        out.push_back({ uint32_t(c.width), uint32_t(c.height) });
    }
    return out;
}

} // namespace

std::unique_ptr<webrtc::VideoCaptureDeviceInfo> CreateCaptureDeviceInfo()
{
    auto info = webrtc::VideoCaptureFactory::CreateDeviceInfo();
    if (!info || info->Init() != 0) {
        OWT_LOG(kError, "CreateDeviceInfo failed");
        return nullptr;
    }
    return info;
}

std::vector<std::string> DeviceUtils::VideoCapturerIds(std::vector<std::pair<std::string, std::string>>* names)
{
    std::vector<std::string> ids;
    auto info = CreateCaptureDeviceInfo();
    if (!info)
        return ids;
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        DeviceTexts d;
        if (!ReadDevice(*info, i, &d))
            continue;
        // Unreadable devices leave no gap, so a position in this list can be lower than the index
        // GetVideoCaptureDeviceIndex gives for the same id.
        ids.push_back(d.id);
        if (names)
            names->push_back({ d.id, d.name });
    }
    return ids;
}

int DeviceUtils::GetVideoCaptureDeviceIndex(const std::string& id)
{
    auto info = CreateCaptureDeviceInfo();
    if (!info)
        return -1;
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        DeviceTexts d;
        if (ReadDevice(*info, i, &d) && d.id == id)
            return int(i);
    }
    return -1;
}

std::string DeviceUtils::GetDeviceNameById(const std::string& id)
{
    auto info = CreateCaptureDeviceInfo();
    if (!info)
        return {};
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        DeviceTexts d;
        if (ReadDevice(*info, i, &d) && d.id == id)
            return d.name;
    }
    return {};
}

std::vector<Resolution> DeviceUtils::VideoCapturerSupportedCapabilities(const std::string& id)
{
    auto info = CreateCaptureDeviceInfo();
    if (!info)
        return {};
    // The argument is first taken as a unique id. An empty list, whether the id is unknown or has
    // no readable capability, leads to the search by name, where the first match decides.
    std::vector<Resolution> out = CapabilitiesOf(*info, id);
    if (!out.empty())
        return out;
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        DeviceTexts d;
        if (ReadDevice(*info, i, &d) && d.name == id)
            return CapabilitiesOf(*info, d.id);
    }
    return out;
}

} // namespace owt::base
