#pragma once
// The placeholder's stand-in for a camera: device information that always
// lists one device ("test", "1234567890") without capabilities, and a capture
// module that keeps a capability and a started flag and never produces a
// frame itself (the placeholder capturer makes its black frames). Both are
// thread-safe.

#include "platform/rtc/video_capture.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owt::base {

class FakeWebRtcVideoCaptureModule : public webrtc::VideoCaptureModule {
public:
    static constexpr const char* kName = "FakeWebRtcVideoCaptureModule";
    static constexpr const char* kDeviceId = "1234567890";

    void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* callback) override;
    void DeRegisterCaptureDataCallback() override;
    // -1 when started already.
    int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override;
    int32_t StopCapture() override;
    const char* CurrentDeviceName() const override { return kDeviceId; }
    bool CaptureStarted() override;
    // -1 when not started.
    int32_t CaptureSettings(webrtc::VideoCaptureCapability& settings) override;
    int32_t ApplyCapability(const webrtc::VideoCaptureCapability&) override { return 0; }
    int32_t SetCaptureRotation(webrtc::VideoRotation) override { return -1; }
    bool SetApplyRotation(bool) override { return true; }
    bool GetApplyRotation() override { return true; }

    rtc::VideoSinkInterface<webrtc::VideoFrame>* callback() const;

private:
    mutable std::mutex m_mutex; // every field
    rtc::VideoSinkInterface<webrtc::VideoFrame>* m_callback { nullptr };
    webrtc::VideoCaptureCapability m_capability;
    bool m_started { false };
};

class FakeDeviceInfo : public webrtc::VideoCaptureDeviceInfo {
public:
    struct Device {
        std::string name;
        std::string unique_id;
        std::string product_id;
        std::vector<webrtc::VideoCaptureCapability> capabilities;
    };

    // An id already listed is not added again.
    void AddDevice(const std::string& name, const std::string& unique_id);
    // A new module for a listed id, kept in the list of this object; null otherwise.
    rtc::scoped_refptr<webrtc::VideoCaptureModule> CreateModule(const std::string& unique_id);

    int32_t Init() override { return 0; }
    uint32_t NumberOfDevices() override;
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id,
        uint32_t unique_id_length, char* product_id = nullptr, uint32_t product_id_length = 0) override;
    int32_t NumberOfCapabilities(const char* unique_id) override;
    int32_t GetCapability(const char* unique_id, uint32_t index, webrtc::VideoCaptureCapability& capability) override;

private:
    const Device* Find(const char* unique_id) const;

    mutable std::mutex m_mutex; // the two lists
    std::vector<Device> m_devices;
    std::vector<rtc::scoped_refptr<webrtc::VideoCaptureModule>> m_modules;
};

} // namespace owt::base
