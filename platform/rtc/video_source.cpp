/*
 * Hands each incoming frame to a list of registered sinks and folds their wishes into one set of
 * wants. An entry is a plain sink pointer with its wants, and one recursive mutex guards the list
 * during changes, queries and delivery. Since delivery holds the mutex throughout, a sink can
 * change the list from inside its own call, while other threads wait until the round is over.
 */
#include "platform/rtc/video_source.h"

#include <algorithm>

namespace rtc {
inline namespace corvana {

void VideoBroadcaster::AddOrUpdateSink(VideoSinkInterface<webrtc::VideoFrame>* sink, const VideoSinkWants& wants)
{
    std::lock_guard lock(m_mutex);
    // A known sink keeps its place in the delivery order and only gets new wants.
    for (SinkPair& pair : m_sinks) {
        if (pair.sink == sink) {
            pair.wants = wants;
            return;
        }
    }
    m_sinks.push_back({sink, wants});
}

void VideoBroadcaster::RemoveSink(VideoSinkInterface<webrtc::VideoFrame>* sink)
{
    std::lock_guard lock(m_mutex);
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(), [&](const SinkPair& p) { return p.sink == sink; }),
        m_sinks.end());
}

bool VideoBroadcaster::frame_wanted() const
{
    std::lock_guard lock(m_mutex);
    return !m_sinks.empty();
}

size_t VideoBroadcaster::sink_count() const
{
    std::lock_guard lock(m_mutex);
    return m_sinks.size();
}

VideoSinkWants VideoBroadcaster::wants() const
{
    std::lock_guard lock(m_mutex);
    // Starts from no limits, which is also the answer without sinks. Maxima of 921600 and 230400
    // pixels fold to 230400, and a lone target of 300000 is then lowered to 230400.
    VideoSinkWants folded;
    for (const SinkPair& pair : m_sinks) {
        folded.rotation_applied = folded.rotation_applied || pair.wants.rotation_applied;
        folded.max_pixel_count = std::min(folded.max_pixel_count, pair.wants.max_pixel_count);
        folded.max_framerate_fps = std::min(folded.max_framerate_fps, pair.wants.max_framerate_fps);
        if (pair.wants.target_pixel_count)
            folded.target_pixel_count = std::min(folded.target_pixel_count.value_or(*pair.wants.target_pixel_count),
                *pair.wants.target_pixel_count);
    }
    // A target above the maximum cannot be met.
    if (folded.target_pixel_count && *folded.target_pixel_count > folded.max_pixel_count)
        folded.target_pixel_count = folded.max_pixel_count;
    return folded;
}

void VideoBroadcaster::OnFrame(const webrtc::VideoFrame& frame)
{
    std::lock_guard lock(m_mutex);
    // A copy: a sink may change the list from its call.
    std::vector<SinkPair> sinks = m_sinks;
    for (const SinkPair& pair : sinks) {
        // An earlier sink of this round may have removed this one and its pointer may be dead, so
        // it is looked up first. A sink added during the round waits for the next frame.
        bool live = std::any_of(m_sinks.begin(), m_sinks.end(), [&](const SinkPair& p) { return p.sink == pair.sink; });
        if (!live)
            continue;
        if (pair.wants.black_frames)
            pair.sink->OnFrame(BlackFrameLike(frame));
        else
            pair.sink->OnFrame(frame);
    }
}

void VideoBroadcaster::OnDiscardedFrame()
{
    std::lock_guard lock(m_mutex);
    std::vector<SinkPair> sinks = m_sinks;
    for (const SinkPair& pair : sinks)
        pair.sink->OnDiscardedFrame();
}

const webrtc::VideoFrame& VideoBroadcaster::BlackFrameLike(const webrtc::VideoFrame& frame)
{
    // The black pixels are drawn again only when the size changes; the metadata below follows each
    // frame. The caller must hold m_mutex, as m_black is shared.
    if (!m_black || m_black->width() != frame.width() || m_black->height() != frame.height()) {
        auto black = webrtc::I420Buffer::Create(frame.width(), frame.height());
        webrtc::I420Buffer::SetBlack(black.get());
        m_black.emplace(black, frame.rotation(), frame.timestamp_us());
    }
    m_black->set_rotation(frame.rotation());
    m_black->set_timestamp_us(frame.timestamp_us());
    m_black->set_timestamp(frame.timestamp());
    m_black->set_ntp_time_ms(frame.ntp_time_ms());
    return *m_black;
}

} // namespace corvana
} // namespace rtc
