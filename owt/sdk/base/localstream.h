#pragma once
// Local streams: the camera stream (camera or placeholder video, microphone
// audio) built from its parameters, the constraints its camera is chosen with,
// and the limiter that the publication's encoder path calls on every frame
// (frames above 1920 x 1080 are stretched to exactly that size). Held in
// shared pointers; touched from the caller's worker, the client's event queue
// and the media layer's threads.

#include "owt/sdk/base/stream.h"
#include "platform/rtc/channel_manager.h"
#include "platform/rtc/media_constraints.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace owt::base {

class CaptureConstraints : public webrtc::MediaConstraintsInterface {
public:
    ~CaptureConstraints() override = default;
    const Constraints& GetMandatory() const override { return m_mandatory; }
    const Constraints& GetOptional() const override { return m_optional; }
    // The decimal text of the value.
    void AddOptional(const std::string& key, int value);
    // "true" or "false".
    void AddMandatory(const std::string& key, bool value);

private:
    Constraints m_mandatory;
    Constraints m_optional;
};

// The pre-encode callback of a published camera stream.
class FrameSizeLimiter : public webrtc::VideoPreEncodeCallback {
public:
    static constexpr uint16_t kMaxWidth = 1920;
    static constexpr uint16_t kMaxHeight = 1080;

    ~FrameSizeLimiter() override = default;
    virtual void OnRegistered(uint32_t /*ssrc*/) {}
    // Frames of 1 pixel or less on a side are logged and left alone.
    void Process(webrtc::VideoFrame& frame) override;
    virtual void OnUnregistered() {}

private:
    std::mutex limit_mutex_; // the two fields below
    uint16_t max_width_ { kMaxWidth };
    uint16_t max_height_ { kMaxHeight };
};

class LocalCameraStreamParameters {
public:
    // The first argument is the audio flag.
    LocalCameraStreamParameters(bool audio_enabled, bool video_enabled);

    void SetCameraId(const std::string& camera_id) { camera_id_ = camera_id; }
    void SetResolution(int width, int height)
    {
        width_ = width;
        height_ = height;
    }
    void SetFps(int fps) { fps_ = fps; }
    void SetPlaceholder() { placeholder_ = true; }
    // The dummy mark of other callers is the placeholder.
    void SetDummy() { SetPlaceholder(); }

    std::string CameraId() const { return camera_id_; }
    std::string StreamName() const { return stream_name_; }
    int ResolutionWidth() const { return width_; }
    int ResolutionHeight() const { return height_; }
    int Fps() const { return fps_; }
    bool VideoEnabled() const { return video_enabled_; }
    bool AudioEnabled() const { return audio_enabled_; }
    bool Placeholder() const { return placeholder_; }

private:
    std::string camera_id_;
    std::string stream_name_;
    int width_ { 320 };
    int height_ { 240 };
    int fps_ { 30 };
    bool video_enabled_;
    bool audio_enabled_;
    bool placeholder_ { false };
};

class LocalStream : public Stream, public FrameSizeLimiter {
public:
    // Detaches the renderers, then takes every track out of the media stream.
    ~LocalStream() override;

    virtual void SetAttributes(const AttributeMap& attributes) { ReplaceAttributes(attributes); }

    // Each stream's first video track goes to the other; this one takes the
    // other's placeholder flag. Nothing happens unless both have video.
    void SwapVideoTrack(LocalStream& other);
    // False without a media stream. Sizes apply when both are non-zero; the
    // rate only to placeholder video.
    bool SetSourceFormat(const uint16_t* width, const uint16_t* height, const uint16_t* fps);
    // The flag other callers call the dummy mark.
    bool IsDummy() const { return PlaceholderSource(); }
    void SetDummy(bool dummy) { SetPlaceholderSource(dummy); }
    FrameSizeLimiter* Limiter() { return this; }
    const CaptureConstraints& Constraints() const { return *constraints_; }

protected:
    explicit LocalStream(std::string id) : Stream(std::move(id)) {}
    std::unique_ptr<CaptureConstraints> constraints_ { std::make_unique<CaptureConstraints>() };
};

class LocalCameraStream : public LocalStream {
public:
    // The stream comes back whatever the code: 0; 1104 without audio and
    // video (no media stream); 1105 when the camera failed (placeholder
    // video) or no video could be made (no media stream).
    static std::shared_ptr<LocalStream> Create(const LocalCameraStreamParameters& parameters, int& error_code);

private:
    LocalCameraStream(const LocalCameraStreamParameters& parameters, int& error_code);
};

} // namespace owt::base
