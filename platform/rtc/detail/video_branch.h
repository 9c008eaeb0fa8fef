#pragma once
// The video legs of a peer connection on webrtcbin. Sending: a local track's
// frames are coded by the factory's encoder (else a built-in one) and pushed into an appsrc in front of
// the negotiated codec's payloader on webrtcbin's sink pad; the leg is built
// once the answer names the codec, and rebuilt when a later answer names
// another. Receiving: a received pad's RTP is depayloaded into an appsink and
// decoded by the factory's decoder (else a built-in one), from a key frame on. Private to the peer
// connection; GStreamer types stay in this layer.

#include "platform/rtc/channel_manager.h"
#include "platform/rtc/video_codec.h"
#include "platform/rtc/video_source.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace webrtc {
inline namespace corvana {
namespace detail {

struct NegotiatedCodec {
    SdpVideoFormat format;
    int payloadType { 0 };
};

// Every built-in codec in the offered order, payload types 96, 98, 100, ...
// (the odd ones stay free for retransmission), with PLI feedback. New caps.
GstCaps* NewVideoCodecCaps();
// The built-in codecs among a remote offer's section, in its order and with its
// payload types (the offerer numbers them). New caps, empty when none.
GstCaps* VideoCodecCapsFor(const GstSDPMedia* media);
// The first payload type of the section that a built-in encoder codes.
std::optional<NegotiatedCodec> NegotiatedVideoCodec(const GstSDPMedia* media);

class VideoSendBranch : public rtc::VideoSinkInterface<VideoFrame> {
public:
    // `webrtc_sink` is webrtcbin's requested sink pad (a reference is taken);
    // frames pass the channel's pre-encode callback for the SSRC first.
    // `encoders` may be null.
    VideoSendBranch(GstElement* pipeline, GstPad* webrtc_sink, uint32_t ssrc,
        rtc::scoped_refptr<cricket::VideoChannel> channel, std::shared_ptr<const VideoEncoderFactory> encoders = nullptr);
    ~VideoSendBranch() override;

    // Frames before the transport is up would be coded for nobody and lost.
    void SetConnected(bool connected) { m_connected = connected; }
    void SetTargetBitrate(int bps);
    // False when the codec has no encoder or its elements do not link.
    bool Select(const NegotiatedCodec& codec);
    // "VP8", "VP9", "H264"; empty before the answer.
    std::string CodecName() const;
    GstPad* webrtc_sink() const { return m_webrtcSink; }

    void OnFrame(const VideoFrame& frame) override;

private:
    struct Leg;
    void RemoveLeg();

    GstElement* const m_pipeline;
    GstPad* const m_webrtcSink;
    const uint32_t m_ssrc;
    const rtc::scoped_refptr<cricket::VideoChannel> m_channel;
    const std::shared_ptr<const VideoEncoderFactory> m_encoders;
    std::atomic<bool> m_connected { false };
    // Set by the payloader's key-unit requests (a peer's PLI), taken by the next frame.
    std::atomic<bool> m_keyRequested { false };
    mutable std::mutex m_mutex; // guards the leg, the encoder and the rates
    std::unique_ptr<Leg> m_leg;
    int m_targetBps { 0 };
};

// Links `pad` (received RTP of `encoding`) to a depayloader and a decoder whose
// frames go to `deliver` on the streaming thread. False for an encoding that
// no built-in decoder reads.
bool LinkVideoReceiveBranch(GstElement* pipeline, GstPad* pad, const std::string& encoding,
    std::function<void(const VideoFrame&)> deliver, std::shared_ptr<const VideoDecoderFactory> decoders = nullptr);

} // namespace detail
} // namespace corvana
} // namespace webrtc
