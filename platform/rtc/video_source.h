#pragma once
// Sinks and sources of frames. A source keeps each sink with its wants
// (AddOrUpdateSink adds a sink or replaces its wants) and folds the wants of
// all sinks into one. VideoBroadcaster is the source base that hands every
// frame to every sink, a black frame of the same size to sinks that want
// black. Sinks are called under the broadcaster's delivery lock, so no call
// reaches a sink after RemoveSink returns; a sink may add or remove sinks from
// its call, but must not wait there for another thread that does.

#include "platform/rtc/video_frame.h"

#include <mutex>
#include <optional>
#include <vector>

namespace rtc {
inline namespace corvana {

struct VideoSinkWants {
    // The sink wants frames already turned upright.
    bool rotation_applied { false };
    // The sink wants black frames of the real size (a disabled track).
    bool black_frames { false };
    int max_pixel_count { 0x7fffffff };
    std::optional<int> target_pixel_count;
    int max_framerate_fps { 0x7fffffff };
};

template <class FrameT>
class VideoSinkInterface {
public:
    virtual ~VideoSinkInterface() = default;
    virtual void OnFrame(const FrameT& frame) = 0;
    virtual void OnDiscardedFrame() {}
};

template <class FrameT>
class VideoSourceInterface {
public:
    virtual ~VideoSourceInterface() = default;
    virtual void AddOrUpdateSink(VideoSinkInterface<FrameT>* sink, const VideoSinkWants& wants) = 0;
    virtual void RemoveSink(VideoSinkInterface<FrameT>* sink) = 0;
};

class VideoBroadcaster : public VideoSourceInterface<webrtc::VideoFrame>,
                         public VideoSinkInterface<webrtc::VideoFrame> {
public:
    void AddOrUpdateSink(VideoSinkInterface<webrtc::VideoFrame>* sink, const VideoSinkWants& wants) override;
    void RemoveSink(VideoSinkInterface<webrtc::VideoFrame>* sink) override;
    bool frame_wanted() const;
    // Rotation applied if any sink wants it; the smallest pixel count and
    // frame rate; the smallest target pixel count that any sink gives.
    VideoSinkWants wants() const;
    size_t sink_count() const;

    void OnFrame(const webrtc::VideoFrame& frame) override;
    void OnDiscardedFrame() override;

private:
    struct SinkPair {
        VideoSinkInterface<webrtc::VideoFrame>* sink;
        VideoSinkWants wants;
    };
    const webrtc::VideoFrame& BlackFrameLike(const webrtc::VideoFrame& frame);

    mutable std::recursive_mutex m_mutex;
    std::vector<SinkPair> m_sinks;
    std::optional<webrtc::VideoFrame> m_black;
};

} // namespace corvana
} // namespace rtc
