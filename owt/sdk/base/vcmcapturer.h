#pragma once
// The two capturers of a camera stream. VcmCapturer opens a camera of the
// capture layer and picks its format from the device's capabilities and the
// stream's constraints; DummyVcmCapturer is the placeholder, black I420 frames
// at the rate SetFps gives (none before the first SetFps). Each owns one
// rtc::Thread on which every call into its capture module runs (callers wait);
// frames reach the sinks through the capturer base on the delivering thread.

#include "owt/sdk/base/fakevideocapture.h"
#include "platform/rtc/media_constraints.h"
#include "platform/rtc/test_video_capturer.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/video_capture.h"
#include "platform/rtc/video_convert.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace owt::base {

// The formats that satisfy the constraints (mandatory ones first, then each
// optional one that leaves something), as the camera's choice uses them.
std::vector<cricket::VideoFormat> FilterFormats(std::vector<cricket::VideoFormat> formats,
    const webrtc::MediaConstraintsInterface& constraints);
// The format nearest to 640 x 480, then to 30 frames/s; the earlier one on a tie.
const cricket::VideoFormat* BestFormat(const std::vector<cricket::VideoFormat>& formats);

class VcmCapturer : public webrtc::TestVideoCapturer, public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    // Null (after a warning) when the camera at the index cannot be opened.
    static std::unique_ptr<VcmCapturer> Create(int width, int height, int fps, int device_index,
        const webrtc::MediaConstraintsInterface* constraints);
    ~VcmCapturer() override;

    // Frames of the capture module.
    void OnFrame(const webrtc::VideoFrame& frame) override;

    webrtc::VideoCaptureCapability capability() const;
    // Replaces the size of the capability and hands it to the module.
    void SetCaptureSize(int width, int height);
    webrtc::VideoCaptureModule* module() const { return vcm_.get(); }

private:
    VcmCapturer();
    bool Init(int device_index, const webrtc::MediaConstraintsInterface* constraints);
    void Destroy();

    rtc::scoped_refptr<webrtc::VideoCaptureModule> vcm_;
    mutable std::mutex m_capabilityMutex; // capability_
    webrtc::VideoCaptureCapability capability_;
    std::unique_ptr<rtc::Thread> capture_thread_;
};

class DummyVcmCapturer : public webrtc::TestVideoCapturer,
                         public rtc::VideoSinkInterface<webrtc::VideoFrame>,
                         public rtc::MessageHandler {
public:
    static constexpr int kMaxSide = 1920;

    static std::unique_ptr<DummyVcmCapturer> Create(int width, int height, int fps, int device_index);
    ~DummyVcmCapturer() override;

    // 0 is ignored, a negative rate means 10 per second; the first call starts the frames.
    void SetFps(int fps);
    void SetCaptureSize(int width, int height);

    void OnFrame(const webrtc::VideoFrame& frame) override;
    void OnMessage(rtc::Message* msg) override;

    webrtc::VideoCaptureCapability capability() const;
    int frame_interval_ms() const { return frame_interval_ms_; }
    bool timer_running() const { return timer_running_; }
    webrtc::VideoCaptureModule* module() const { return vcm_.get(); }
    rtc::Thread* capture_thread() const { return capture_thread_.get(); }

private:
    DummyVcmCapturer();
    bool Init(int width, int height, int fps, int device_index);
    void Destroy();

    std::atomic<int> frame_interval_ms_ { 100 };
    std::atomic<bool> timer_running_ { false };
    // Re-entrant: the timer, a new capability and capture start take it in turn.
    mutable std::recursive_mutex lock_;
    rtc::scoped_refptr<webrtc::VideoCaptureModule> vcm_;
    webrtc::VideoCaptureCapability capability_;
    std::unique_ptr<rtc::Thread> capture_thread_;
    std::shared_ptr<FakeDeviceInfo> device_info_;
};

} // namespace owt::base
