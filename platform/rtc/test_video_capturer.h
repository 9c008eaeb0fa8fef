#pragma once
// The base of the capturers behind local video track sources: frames handed
// to OnFrame are fitted to what the sinks want (at most their pixel count,
// turned upright when one asks, no faster than their frame rate) and then
// broadcast to every sink, on the thread that delivered them.

#include "platform/rtc/video_frame.h"
#include "platform/rtc/video_source.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace webrtc {
inline namespace corvana {

class TestVideoCapturer : public rtc::VideoSourceInterface<VideoFrame> {
public:
    ~TestVideoCapturer() override = default;

    void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;
    rtc::VideoSinkWants GetSinkWants() const { return m_broadcaster.wants(); }
    size_t sink_count() const { return m_broadcaster.sink_count(); }

protected:
    void OnFrame(const VideoFrame& frame);

private:
    // The frame as the sinks want it, or nothing when it comes too early.
    std::optional<VideoFrame> Adapt(const VideoFrame& frame);

    rtc::VideoBroadcaster m_broadcaster;
    std::mutex m_rateMutex; // the field below
    int64_t m_nextFrameUs { 0 };
};

} // namespace corvana
} // namespace webrtc
