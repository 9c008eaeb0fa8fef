#pragma once
// Camera enumeration: each call reads the capture layer's device information
// afresh and lets it go before it returns. Any thread.

#include "owt/sdk/base/streamrecords.h"
#include "platform/rtc/video_capture.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace owt::base {

class DeviceUtils {
public:
    // Unique ids in enumeration order; with `names`, (id, name) of each is appended.
    static std::vector<std::string> VideoCapturerIds(std::vector<std::pair<std::string, std::string>>* names = nullptr);
    // -1 when absent or when the device information cannot be made.
    static int GetVideoCaptureDeviceIndex(const std::string& id);
    // Empty when absent.
    static std::string GetDeviceNameById(const std::string& id);
    // The sizes of the device's capabilities; a device name finds that device too.
    static std::vector<Resolution> VideoCapturerSupportedCapabilities(const std::string& id);
};

// Made and initialised device information, or null after the error log.
std::unique_ptr<webrtc::VideoCaptureDeviceInfo> CreateCaptureDeviceInfo();

} // namespace owt::base
