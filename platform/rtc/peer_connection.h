#pragma once
// Peer connections and their factory. A factory runs on three threads of the
// caller (network, worker, signalling); every observer call of its
// connections is made on the signalling thread. Each connection is one
// GStreamer webrtcbin: ICE on libnice, DTLS-SRTP, RTP with VP8 (libvpx) and
// Opus. Local tracks feed an encoder; a remote track's frames come from a
// decoder. Only 127.0.0.1 is gathered when SetLocalAddresses named it (libnice
// skips loopback interfaces by itself). A connection that is closed or
// released makes no further observer call, also none already on its way.

#include "platform/rtc/audio_device.h"
#include "platform/rtc/audio_frame.h"
#include "platform/rtc/channel_manager.h"
#include "platform/rtc/jsep.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/peer_connection_records.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/video_codec_factory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

class RtpSenderInterface : public rtc::RefCountInterface {
public:
    virtual rtc::scoped_refptr<MediaStreamTrackInterface> track() const = 0;
    // False when the track's kind differs from the sender's.
    virtual bool SetTrack(MediaStreamTrackInterface* track) = 0;
    // From the local description; 0 before it is set.
    virtual uint32_t ssrc() const = 0;
    virtual cricket::MediaType media_type() const = 0;
    virtual std::string id() const = 0;
    virtual std::vector<std::string> stream_ids() const = 0;
    // One encoding; its max_bitrate_bps caps the encoder.
    virtual RtpParameters GetParameters() const = 0;
    virtual RTCError SetParameters(const RtpParameters& parameters) = 0;

protected:
    ~RtpSenderInterface() override = default;
};

class RtpReceiverInterface : public rtc::RefCountInterface {
public:
    virtual rtc::scoped_refptr<MediaStreamTrackInterface> track() const = 0;
    // From the remote description; 0 before it is set.
    virtual uint32_t ssrc() const = 0;
    virtual cricket::MediaType media_type() const = 0;
    virtual std::vector<std::string> stream_ids() const = 0;
    virtual RtpParameters GetParameters() const = 0;
    virtual bool SetParameters(const RtpParameters& parameters) = 0;

protected:
    ~RtpReceiverInterface() override = default;
};

class DataChannelInterface;

class PeerConnectionObserver {
public:
    virtual ~PeerConnectionObserver() = default;
    virtual void OnSignalingChange(PeerConnectionInterface::SignalingState new_state) = 0;
    // Once per remote stream, at the first media of one of its tracks.
    virtual void OnAddStream(rtc::scoped_refptr<MediaStreamInterface> stream) {}
    virtual void OnRemoveStream(rtc::scoped_refptr<MediaStreamInterface> stream) {}
    virtual void OnDataChannel(rtc::scoped_refptr<DataChannelInterface> data_channel) {}
    virtual void OnRenegotiationNeeded() {}
    virtual void OnIceConnectionChange(PeerConnectionInterface::IceConnectionState new_state) {}
    virtual void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState new_state) = 0;
    virtual void OnIceCandidate(const IceCandidateInterface* candidate) = 0;
    // Never called here: libnice does not remove candidates.
    virtual void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates) {}
    // The route: once when ICE first connects, then once for each later
    // change of a transport's selected pair.
    virtual void OnIceSelectedCandidatePairChanged() {}
};

// The receive path's CSRC hand-off: a record of kCsrcRecordWords words, its
// count (always 30), kind (1 audio, 0 video) and key (the SSRC). Audio: one
// record per received packet, its CSRCs in words 15-29, words 0-14 zero.
// Video: one per received frame that carries CSRCs, in words 0-14, words
// 15-29 zero. Called on a receive thread; the record lives during the call.
constexpr int kCsrcRecordWords = 30;
using CsrcHook = std::function<void(const uint32_t* data, uint8_t count, uint8_t kind, uint32_t key)>;

class PeerConnectionFactoryInterface : public rtc::RefCountInterface {
public:
    struct Options {
        bool disable_encryption { false };
    };
    virtual void SetOptions(const Options& options) {}

    // Null when the configuration cannot be met (no DTLS-SRTP, Plan B, a server we cannot use).
    virtual rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
        const PeerConnectionInterface::RTCConfiguration& configuration, PeerConnectionObserver* observer) = 0;
    virtual rtc::scoped_refptr<MediaStreamInterface> CreateLocalMediaStream(const std::string& stream_id) = 0;
    virtual rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource() = 0;
    virtual rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource(const cricket::AudioOptions& options)
    {
        return CreateAudioSource();
    }
    virtual rtc::scoped_refptr<VideoTrackInterface> CreateVideoTrack(
        const std::string& label, VideoTrackSourceInterface* source) = 0;
    virtual rtc::scoped_refptr<AudioTrackInterface> CreateAudioTrack(
        const std::string& label, AudioSourceInterface* source) = 0;
    // Not kept here: the first answers false; both log that.
    virtual bool StartAecDump(int file, int64_t max_size_bytes) { return false; }
    virtual void StopAecDump() {}

    // The factory's own parts. The channel manager and the audio device
    // module live as long as the factory; the codec factories and the audio
    // frame processor are null when none was given.
    virtual cricket::ChannelManager* channel_manager() { return nullptr; }
    virtual AudioDeviceModule* audio_device_module() { return nullptr; }
    virtual const VideoEncoderFactory* video_encoder_factory() const { return nullptr; }
    virtual const VideoDecoderFactory* video_decoder_factory() const { return nullptr; }
    virtual AudioFrameProcessor* audio_frame_processor() const { return nullptr; }

protected:
    ~PeerConnectionFactoryInterface() override = default;
};

// Null when a thread is missing or GStreamer lacks an element a connection needs.
rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(
    rtc::Thread* network_thread, rtc::Thread* worker_thread, rtc::Thread* signaling_thread);
// With the factory's parts: a null module makes the dummy one; null codec
// factories leave the layer's own codecs (the audio codecs are always the
// layer's own, Opus). The frame processor is not owned.
rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(rtc::Thread* network_thread,
    rtc::Thread* worker_thread, rtc::Thread* signaling_thread, rtc::scoped_refptr<AudioDeviceModule> audio_device,
    std::unique_ptr<VideoEncoderFactory> video_encoder_factory,
    std::unique_ptr<VideoDecoderFactory> video_decoder_factory, AudioFrameProcessor* audio_frame_processor);

// The host addresses that ICE gathers (process-wide); empty: every interface.
void SetLocalAddresses(const std::vector<std::string>& addresses);
std::vector<std::string> LocalAddresses();

// The receive path's jitter latency in ms (200 unless set).
void SetJitterLatencyMs(int latency_ms);

// The hook that every received packet's CSRC list goes to; empty: none.
void SetCsrcHook(CsrcHook hook);

} // namespace corvana
} // namespace webrtc
