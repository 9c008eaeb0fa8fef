#pragma once
// Screen streams: a whole screen or one application window, captured by a
// capturer of desktopcapturer.h, with the shared factory's video source and,
// when asked, its audio track (the sound card's output). The process-wide
// capture settings below are read when a screen stream is made; the
// developer settings write them and then call ResetCapturers, so the next
// stream builds its desktop capturers with them.

#include "owt/sdk/base/desktopcapturer.h"
#include "owt/sdk/base/localstream.h"

#include <memory>
#include <string>

namespace owt::base {

extern bool g_allow_magnifier;   // "Magnifier"
extern bool g_allow_directx;     // "DirectX"
extern bool g_use_capture_cache;
extern int g_capture_fps;        // 15 or 30
void SetAllowMagnifier(bool allow);
void SetAllowDirectX(bool allow);
void SetUseCaptureCache(bool use_cache);
void SetCaptureFps(int fps);
// The names other callers use for the same settings.
inline bool& useMagnifier = g_allow_magnifier;
inline bool& useDirectX = g_allow_directx;
inline bool& useCaptureCache = g_use_capture_cache;
inline int& captureFrameRate = g_capture_fps;

class LocalDesktopStreamParameters {
public:
    enum DesktopSourceType { kFullScreen = 1, kApplication = 2 };

    // The first argument is the audio flag.
    LocalDesktopStreamParameters(bool audio_enabled, bool video_enabled)
        : video_enabled_(video_enabled), audio_enabled_(audio_enabled) {}

    bool VideoEnabled() const { return video_enabled_; }
    bool AudioEnabled() const { return audio_enabled_; }
    void SetFps(float fps) { fps_ = fps; }
    float Fps() const { return fps_; }
    void SetSourceType(DesktopSourceType type) { source_type_ = type; }
    DesktopSourceType SourceType() const { return source_type_; }
    void SetCapturePolicy(int policy) { capture_policy_ = policy; }
    int CapturePolicy() const { return capture_policy_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    bool video_enabled_;
    bool audio_enabled_;
    float fps_ { 30.0f };
    int width_ { 320 };
    int height_ { 240 };
    DesktopSourceType source_type_ { kFullScreen };
    int capture_policy_ { 0 };
};

class LocalScreenStream : public LocalStream {
public:
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;

    // Sources (2, 2). Without audio and video: a warning and an empty media stream.
    static std::shared_ptr<LocalStream> Create(int source_id, std::shared_ptr<LocalDesktopStreamParameters> parameters,
        std::unique_ptr<LocalScreenStreamObserver> observer);

    std::string VideoTrackLabel() const { return video_track_label_; }
    std::string AudioTrackLabel() const { return audio_track_label_; }

private:
    LocalScreenStream(int source_id, const LocalDesktopStreamParameters& parameters,
        std::unique_ptr<LocalScreenStreamObserver> observer);

    // Keeps the capturer that the stream hands out alive with the stream.
    rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> video_source_;
    std::string video_track_label_;
    std::string audio_track_label_;
};

} // namespace owt::base
