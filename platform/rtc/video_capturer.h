#pragma once
// The capturer base of push-style video sources: keeps the supported formats
// and the format it was started with, and hands each frame to every sink.
// VideoCapturerTrackSource owns a capturer, starts it with its best format when
// it is made and stops it when it goes. Frames arrive on the capturer's own
// thread; Start and Stop run on the caller's.

#include "platform/rtc/media_stream.h"
#include "platform/rtc/video_convert.h"
#include "platform/rtc/video_frame.h"
#include "platform/rtc/video_source.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cricket {
inline namespace corvana {

enum CaptureState { CS_STOPPED = 0, CS_STARTING = 1, CS_RUNNING = 2, CS_FAILED = 3 };

class VideoCapturer : public rtc::VideoSourceInterface<webrtc::VideoFrame> {
public:
    ~VideoCapturer() override = default;

    virtual CaptureState Start(const VideoFormat& format) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    virtual bool IsScreencast() const = 0;
    virtual bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) = 0;

    // The first supported format, or nothing when none is set.
    std::optional<VideoFormat> GetBestCaptureFormat() const;
    void SetSupportedFormats(const std::vector<VideoFormat>& formats);
    std::vector<VideoFormat> GetSupportedFormats() const;

    void AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;
    rtc::VideoSinkWants GetSinkWants() const { return m_broadcaster.wants(); }

protected:
    void OnFrame(const webrtc::VideoFrame& frame, int width, int height);

private:
    mutable std::mutex m_formatsMutex; // m_formats
    std::vector<VideoFormat> m_formats;
    rtc::VideoBroadcaster m_broadcaster;
};

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {

class VideoCapturerTrackSource : public VideoTrackSource {
public:
    // Starts the capturer; a capturer that does not start leaves the source ended.
    explicit VideoCapturerTrackSource(std::unique_ptr<cricket::VideoCapturer> capturer);
    ~VideoCapturerTrackSource() override;

    bool is_screencast() const override { return m_capturer->IsScreencast(); }
    void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;
    cricket::VideoCapturer* capturer() const { return m_capturer.get(); }

private:
    std::unique_ptr<cricket::VideoCapturer> m_capturer;
};

} // namespace corvana
} // namespace webrtc
