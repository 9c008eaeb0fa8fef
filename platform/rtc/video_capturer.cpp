/*
 * Spreads a capturer's frames to its sinks and ties the capturer's running time to the life of a
 * track source. Sinks added to the track source are passed on to the capturer's broadcaster, so
 * frames go from OnFrame straight to them and not through the source. The source reads the format
 * list once, in its constructor, so the formats have to be set before it is made.
 */
#include "platform/rtc/video_capturer.h"

#include "platform/rtc/logging.h"

namespace cricket {
inline namespace corvana {

std::optional<VideoFormat> VideoCapturer::GetBestCaptureFormat() const
{
    std::lock_guard lock(m_formatsMutex);
    if (m_formats.empty())
        return std::nullopt;
    // The order given to SetSupportedFormats decides; nothing is compared here.
    return m_formats.front();
}

void VideoCapturer::SetSupportedFormats(const std::vector<VideoFormat>& formats)
{
    std::lock_guard lock(m_formatsMutex);
    m_formats = formats;
}

std::vector<VideoFormat> VideoCapturer::GetSupportedFormats() const
{
    std::lock_guard lock(m_formatsMutex);
    return m_formats;
}

void VideoCapturer::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
    const rtc::VideoSinkWants& wants)
{
    m_broadcaster.AddOrUpdateSink(sink, wants);
}

void VideoCapturer::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink)
{
    m_broadcaster.RemoveSink(sink);
}

void VideoCapturer::OnFrame(const webrtc::VideoFrame& frame, int /*width*/, int /*height*/)
{
    m_broadcaster.OnFrame(frame);
}

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {

VideoCapturerTrackSource::VideoCapturerTrackSource(std::unique_ptr<cricket::VideoCapturer> capturer)
    : VideoTrackSource(false), m_capturer(std::move(capturer))
{
    // Without formats the capturer is started with a default-made VideoFormat, which its Start
    // must be able to handle.
    cricket::VideoFormat format = m_capturer->GetBestCaptureFormat().value_or(cricket::VideoFormat {});
    // Any state but CS_RUNNING ends the source, CS_STARTING included.
    if (m_capturer->Start(format) != cricket::CS_RUNNING) {
        RTC_LOG(LS_ERROR) << "The video capturer did not start.";
        SetState(kEnded);
    }
}

VideoCapturerTrackSource::~VideoCapturerTrackSource()
{
    // Also runs after a failed start, so Stop has to cope with a capturer that is not running.
    m_capturer->Stop();
}

void VideoCapturerTrackSource::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
    const rtc::VideoSinkWants& wants)
{
    m_capturer->AddOrUpdateSink(sink, wants);
}

void VideoCapturerTrackSource::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink)
{
    m_capturer->RemoveSink(sink);
}

} // namespace corvana
} // namespace webrtc
