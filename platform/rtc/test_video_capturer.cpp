/*
 * Fits each delivered frame to the sinks' combined wants and broadcasts the result. Adapt first
 * drops frames that come too early, then passes small upright ones through unchanged, and
 * otherwise converts to I420, scales down and rotates. The wants are read afresh for each frame,
 * so a changed sink counts from the next one.
 */
#include "platform/rtc/test_video_capturer.h"

#include <climits>
#include <cmath>

namespace webrtc {
inline namespace corvana {

void TestVideoCapturer::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants)
{
    m_broadcaster.AddOrUpdateSink(sink, wants);
}

void TestVideoCapturer::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) { m_broadcaster.RemoveSink(sink); }

std::optional<VideoFrame> TestVideoCapturer::Adapt(const VideoFrame& frame)
{
    const rtc::VideoSinkWants wants = m_broadcaster.wants();
    // Zero, negative and INT_MAX rates mean no limit, which also keeps the division below away
    // from zero.
    if (wants.max_framerate_fps > 0 && wants.max_framerate_fps < INT_MAX) {
        std::lock_guard lock(m_rateMutex);
        const int64_t interval = 1000000 / wants.max_framerate_fps;
        const int64_t now = frame.timestamp_us();
        // A tenth of the interval of slack keeps a steady source at its rate.
        if (m_nextFrameUs && now < m_nextFrameUs - interval / 10)
            return std::nullopt;
        // Stepping from the due time, not from the arrival, stops jitter from adding up. At 30 fps
        // the interval is 33333: with 133333 due, a frame at 131000 passes and the next is due at
        // 166666. If the following frame comes at 200000, a full interval late, pacing restarts
        // from it, at 233333.
        m_nextFrameUs = (m_nextFrameUs && now - m_nextFrameUs < interval ? m_nextFrameUs : now) + interval;
    }
    auto source = frame.video_frame_buffer();
    if (!source)
        return std::nullopt;
    int64_t pixels = int64_t(frame.width()) * frame.height();
    int64_t limit = wants.max_pixel_count;
    if (wants.target_pixel_count)
        limit = std::min<int64_t>(limit, *wants.target_pixel_count);
    bool rotate = wants.rotation_applied && frame.rotation() != kVideoRotation_0;
    if (pixels <= limit && !rotate)
        return frame;
    auto i420 = source->ToI420();
    if (!i420)
        return std::nullopt;
    rtc::scoped_refptr<VideoFrameBuffer> out = i420;
    if (pixels > limit && limit > 0) {
        double scale = std::sqrt(double(limit) / double(pixels));
        // Sides are rounded down to even numbers, at least 2. For 640x480 and a limit of 100000
        // the scale is about 0.5705, giving 365x273 and then 364x272, which is 99008 pixels.
        int w = std::max(2, int(frame.width() * scale) & ~1);
        int h = std::max(2, int(frame.height() * scale) & ~1);
        auto scaled = I420Buffer::Create(w, h);
        scaled->ScaleFrom(*i420);
        out = scaled;
    }
    VideoRotation rotation = frame.rotation();
    if (rotate) {
        // Rotating after scaling turns fewer pixels. The rotation is then reset so that no sink
        // turns the picture again.
        out = I420Buffer::Rotate(*out->GetI420(), rotation);
        rotation = kVideoRotation_0;
    }
    VideoFrame adapted(out, rotation, frame.timestamp_us());
    adapted.set_timestamp(frame.timestamp());
    adapted.set_ntp_time_ms(frame.ntp_time_ms());
    return adapted;
}

void TestVideoCapturer::OnFrame(const VideoFrame& frame)
{
    if (auto adapted = Adapt(frame))
        m_broadcaster.OnFrame(*adapted);
}

} // namespace corvana
} // namespace webrtc
