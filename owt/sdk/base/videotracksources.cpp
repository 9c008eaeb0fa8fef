/*
 * Local video sources that pass a track's sinks, and requests for capture size or frame rate, to
 * the capturer each source owns. The two creation functions build the capturer first and move it
 * into the source, so frames go from the capturer to the sinks without passing through the source.
 * With no capturer, the forwarding calls do nothing or return false.
 */
#include "owt/sdk/base/videotracksources.h"

namespace owt::base {

void CameraTrackSource::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
    const rtc::VideoSinkWants& wants)
{
    if (m_capturer)
        m_capturer->AddOrUpdateSink(sink, wants);
}

void CameraTrackSource::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink)
{
    if (m_capturer)
        m_capturer->RemoveSink(sink);
}

bool CameraTrackSource::SetCaptureResolution(const uint16_t* width, const uint16_t* height)
{
    // Both pointers are needed, since width and height are applied as a pair. True means only that
    // the size was handed on, as SetCaptureSize's outcome is not examined.
    if (!m_capturer || !width || !height)
        return false;
    m_capturer->SetCaptureSize(*width, *height);
    return true;
}

void PlaceholderTrackSource::AddOrUpdateSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink,
    const rtc::VideoSinkWants& wants)
{
    if (m_capturer)
        m_capturer->AddOrUpdateSink(sink, wants);
}

void PlaceholderTrackSource::RemoveSink(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink)
{
    if (m_capturer)
        m_capturer->RemoveSink(sink);
}

bool PlaceholderTrackSource::SetCaptureResolution(const uint16_t* width, const uint16_t* height)
{
    if (!m_capturer || !width || !height)
        return false;
    m_capturer->SetCaptureSize(*width, *height);
    return true;
}

void PlaceholderTrackSource::SetCaptureFrameRate(const uint16_t* fps)
{
    // A null rate leaves the capturer's present rate alone.
    if (m_capturer && fps)
        m_capturer->SetFps(*fps);
}

rtc::scoped_refptr<CameraTrackSource> CreateCameraSource(int width, int height, int fps, int device_index,
    const webrtc::MediaConstraintsInterface* constraints)
{
    auto capturer = VcmCapturer::Create(width, height, fps, device_index, constraints);
    if (!capturer)
        return nullptr;
    // HasOneRef is pure in the source class, so it cannot be created with plain new;
    // make_ref_counted wraps it in a class that supplies the counting.
    return rtc::make_ref_counted<CameraTrackSource>(std::move(capturer));
}

rtc::scoped_refptr<PlaceholderTrackSource> CreatePlaceholderSource(int width, int height, int fps)
{
    auto capturer = DummyVcmCapturer::Create(width, height, fps, 0);
    if (!capturer)
        return nullptr;
    return rtc::make_ref_counted<PlaceholderTrackSource>(std::move(capturer));
}

} // namespace owt::base
