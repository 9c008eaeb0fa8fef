#pragma once
// The local video track sources of a camera stream: each owns its capturer
// (camera or placeholder) and hands its sinks to it. Counted; any thread.

#include "owt/sdk/base/vcmcapturer.h"
#include "platform/rtc/media_stream.h"

#include <cstdint>
#include <memory>

namespace owt::base {

class CameraTrackSource : public webrtc::VideoTrackSource {
public:
    explicit CameraTrackSource(std::unique_ptr<VcmCapturer> capturer)
        : VideoTrackSource(false), m_capturer(std::move(capturer)) {}

    void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;

    // False when the capturer is gone.
    virtual bool SetCaptureResolution(const uint16_t* width, const uint16_t* height);
    VcmCapturer* source() const { return m_capturer.get(); }
    virtual bool HasOneRef() const = 0;

private:
    std::unique_ptr<VcmCapturer> m_capturer;
};

class PlaceholderTrackSource : public webrtc::VideoTrackSource {
public:
    explicit PlaceholderTrackSource(std::unique_ptr<DummyVcmCapturer> capturer)
        : VideoTrackSource(false), m_capturer(std::move(capturer)) {}

    void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;

    virtual bool SetCaptureResolution(const uint16_t* width, const uint16_t* height);
    DummyVcmCapturer* source() const { return m_capturer.get(); }
    virtual void SetCaptureFrameRate(const uint16_t* fps);
    virtual bool HasOneRef() const = 0;

private:
    std::unique_ptr<DummyVcmCapturer> m_capturer;
};

// Null when the camera cannot be opened.
rtc::scoped_refptr<CameraTrackSource> CreateCameraSource(int width, int height, int fps, int device_index,
    const webrtc::MediaConstraintsInterface* constraints);
rtc::scoped_refptr<PlaceholderTrackSource> CreatePlaceholderSource(int width, int height, int fps);

} // namespace owt::base
