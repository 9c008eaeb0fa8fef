#pragma once
// The audio leg of a sender on webrtcbin: what the audio device module records
// reaches it through the factory's transport and is coded in 20 ms Opus
// frames; with a module that does not record, a silent live source takes its
// place so Opus still flows. The first leg starts the module's recording and
// the last one gone stops it. Private to the peer connection; GStreamer types
// stay in this layer.

#include "platform/rtc/audio_device.h"
#include "platform/rtc/audio_transport.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {
inline namespace corvana {
namespace detail {

// Who records for the senders and plays the received streams: the module and
// the transport it delivers to and pulls from.
class AudioRecordingGate {
public:
    AudioRecordingGate(rtc::scoped_refptr<AudioDeviceModule> module, AudioTransportImpl* transport)
        : m_module(std::move(module)), m_transport(transport) {}
    ~AudioRecordingGate();
    AudioTransportImpl* transport() const { return m_transport; }
    // The first sender starts recording (when the module can), the last stops
    // it. True while the module records.
    bool Acquire();
    void Release();
    // The same for playout and the received streams.
    bool AcquirePlayout();
    void ReleasePlayout();

private:
    const rtc::scoped_refptr<AudioDeviceModule> m_module;
    AudioTransportImpl* const m_transport;
    std::mutex m_mutex;
    int m_users { 0 };
    bool m_started { false };
    int m_listeners { 0 };
    bool m_playing { false };
};

// Links `pad` (received Opus RTP) to a decoder. With a module that plays, the
// decoded stream joins the transport's playout mix through the returned source,
// which the caller keeps until the pipeline has stopped (null: not played).
std::unique_ptr<AudioMixerSource> LinkAudioReceiveBranch(
    GstElement* pipeline, GstPad* pad, std::shared_ptr<AudioRecordingGate> gate);

class AudioSendBranch : public AudioSender {
public:
    // Null when the elements are missing or do not link to `webrtc_sink`.
    static std::unique_ptr<AudioSendBranch> Create(
        GstElement* pipeline, GstPad* webrtc_sink, uint32_t ssrc, std::shared_ptr<AudioRecordingGate> gate);
    ~AudioSendBranch() override;

    GstElement* encoder() const { return m_encoder; }
    // The leg runs from the negotiation on: caps on webrtcbin's pad before it
    // would pin a payload type that a remote offer may number otherwise.
    void Start(int payload_type);
    void SendAudioData(std::unique_ptr<AudioFrame> frame) override;
    // Recorded blocks pushed so far.
    int PushedBlocks() const;

private:
    AudioSendBranch(std::shared_ptr<AudioRecordingGate> gate) : m_gate(std::move(gate)) {}

    std::shared_ptr<AudioRecordingGate> m_gate;
    GstElement* m_appsrc { nullptr };
    GstElement* m_encoder { nullptr };
    std::vector<GstElement*> m_elements; // source first, held by the pipeline
    bool m_started { false };
    mutable std::mutex m_mutex; // guards the caps and the count
    int m_rate { 0 };
    size_t m_channels { 0 };
    int m_pushed { 0 };
};

} // namespace detail
} // namespace corvana
} // namespace webrtc
