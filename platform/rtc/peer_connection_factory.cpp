// The factory of peer connections, tracks and sources. It checks once that
// GStreamer has every element a connection needs, so a missing plugin shows
// as a null factory instead of a connection that never carries media.
#include "platform/rtc/peer_connection.h"

#include "platform/rtc/audio_transport.h"
#include "platform/rtc/detail/audio_branch.h"
#include "platform/rtc/logging.h"

#include <gst/gst.h>

#include <mutex>

namespace webrtc {
inline namespace corvana {

rtc::scoped_refptr<PeerConnectionInterface> MakeGstPeerConnection(
    const PeerConnectionInterface::RTCConfiguration& configuration, PeerConnectionObserver* observer,
    rtc::Thread* signaling, rtc::scoped_refptr<cricket::VideoChannel> video_channel,
    std::shared_ptr<const VideoEncoderFactory> encoders, std::shared_ptr<const VideoDecoderFactory> decoders,
    std::shared_ptr<detail::AudioRecordingGate> recording);

namespace {

constexpr const char* kNeededElements[] = {
    "webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "srtpenc", "appsrc", "appsink", "vp8enc", "vp8dec",
    "rtpvp8pay", "rtpvp8depay", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "audiotestsrc",
    "audioconvert", "audioresample", "videoconvert", "queue", "fakesink",
};

bool MediaElementsPresent()
{
    static std::once_flag once;
    static bool present = false;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        present = true;
        for (const char* name : kNeededElements) {
            GstElementFactory* f = gst_element_factory_find(name);
            if (!f) {
                RTC_LOG(LS_ERROR) << "GStreamer has no " << name << " element; no peer connection can be made.";
                present = false;
                continue;
            }
            gst_object_unref(f);
        }
    });
    return present;
}

class GstPeerConnectionFactory : public PeerConnectionFactoryInterface {
public:
    GstPeerConnectionFactory(rtc::Thread* network, rtc::Thread* worker, rtc::Thread* signaling,
        rtc::scoped_refptr<AudioDeviceModule> audio_device, std::unique_ptr<VideoEncoderFactory> encoders,
        std::unique_ptr<VideoDecoderFactory> decoders, AudioFrameProcessor* frame_processor)
        : m_network(network)
        , m_worker(worker)
        , m_signaling(signaling)
        , m_audioDevice(audio_device ? std::move(audio_device) : CreateDefaultAudioDeviceModule())
        , m_encoders(std::move(encoders))
        , m_decoders(std::move(decoders))
        , m_frameProcessor(frame_processor)
        , m_transport(std::make_shared<AudioTransportImpl>(
              m_channels.media_engine()->GetAudioState()->audio_processing(), frame_processor))
        , m_recording(std::shared_ptr<detail::AudioRecordingGate>(
              new detail::AudioRecordingGate(m_audioDevice, m_transport.get()),
              [transport = m_transport](detail::AudioRecordingGate* gate) { delete gate; }))
    {
        // The engine's side of the module: what it records goes through the
        // transport to the audio senders, and playout is asked of it.
        m_audioDevice->RegisterAudioCallback(m_transport.get());
        m_audioDevice->Init();
    }
    ~GstPeerConnectionFactory() override { m_audioDevice->RegisterAudioCallback(nullptr); }

    void SetOptions(const Options& options) override { m_options = options; }

    rtc::scoped_refptr<PeerConnectionInterface> CreatePeerConnection(
        const PeerConnectionInterface::RTCConfiguration& configuration, PeerConnectionObserver* observer) override
    {
        if (!observer) {
            RTC_LOG(LS_ERROR) << "CreatePeerConnection: no observer.";
            return nullptr;
        }
        if (!configuration.enable_dtls_srtp || m_options.disable_encryption) {
            RTC_LOG(LS_ERROR) << "CreatePeerConnection: only DTLS-SRTP is offered here.";
            return nullptr;
        }
        if (configuration.sdp_semantics != SdpSemantics::kUnifiedPlan) {
            RTC_LOG(LS_ERROR) << "CreatePeerConnection: only Unified Plan is offered here.";
            return nullptr;
        }
        auto channel = cricket::VideoChannel::Create(m_worker);
        auto connection = MakeGstPeerConnection(configuration, observer, m_signaling, channel, m_encoders, m_decoders, m_recording);
        if (connection)
            m_channels.AddVideoChannel(channel);
        return connection;
    }
    rtc::scoped_refptr<MediaStreamInterface> CreateLocalMediaStream(const std::string& stream_id) override
    {
        return MediaStream::Create(stream_id);
    }
    rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource() override { return LocalAudioSource::Create(); }
    rtc::scoped_refptr<AudioSourceInterface> CreateAudioSource(const cricket::AudioOptions& options) override
    {
        // The source's options switch the engine's voice processing; an option left open stays on.
        voiceproc::Settings settings;
        settings.echoCancellation = options.echo_cancellation.value_or(true);
        settings.gainControl = options.auto_gain_control.value_or(true);
        settings.noiseSuppression = options.noise_suppression.value_or(true);
        m_channels.media_engine()->GetAudioState()->audio_processing()->SetVoiceProcessing(settings);
        return LocalAudioSource::Create(options);
    }
    rtc::scoped_refptr<VideoTrackInterface> CreateVideoTrack(
        const std::string& label, VideoTrackSourceInterface* source) override
    {
        return VideoTrack::Create(label, source);
    }
    rtc::scoped_refptr<AudioTrackInterface> CreateAudioTrack(
        const std::string& label, AudioSourceInterface* source) override
    {
        return AudioTrack::Create(label, source);
    }

    bool StartAecDump(int, int64_t) override
    {
        RTC_LOG(LS_WARNING) << "StartAecDump: no dump is kept here.";
        return false;
    }
    void StopAecDump() override { RTC_LOG(LS_WARNING) << "StopAecDump: no dump is kept here."; }

    cricket::ChannelManager* channel_manager() override { return &m_channels; }
    AudioDeviceModule* audio_device_module() override { return m_audioDevice.get(); }
    const VideoEncoderFactory* video_encoder_factory() const override { return m_encoders.get(); }
    const VideoDecoderFactory* video_decoder_factory() const override { return m_decoders.get(); }
    AudioFrameProcessor* audio_frame_processor() const override { return m_frameProcessor; }

private:
    rtc::Thread* const m_network;
    rtc::Thread* const m_worker;
    rtc::Thread* const m_signaling;
    const rtc::scoped_refptr<AudioDeviceModule> m_audioDevice;
    // Shared with the connections, which may outlive the factory.
    const std::shared_ptr<const VideoEncoderFactory> m_encoders;
    const std::shared_ptr<const VideoDecoderFactory> m_decoders;
    AudioFrameProcessor* const m_frameProcessor;
    cricket::ChannelManager m_channels;
    // After the module and the channels: it goes first.
    // Shared with the recording gate, which connections may keep after the factory.
    std::shared_ptr<AudioTransportImpl> m_transport;
    std::shared_ptr<detail::AudioRecordingGate> m_recording;
    Options m_options;
};

} // namespace

rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(
    rtc::Thread* network_thread, rtc::Thread* worker_thread, rtc::Thread* signaling_thread)
{
    return CreatePeerConnectionFactory(network_thread, worker_thread, signaling_thread, nullptr, nullptr, nullptr, nullptr);
}

rtc::scoped_refptr<PeerConnectionFactoryInterface> CreatePeerConnectionFactory(rtc::Thread* network_thread,
    rtc::Thread* worker_thread, rtc::Thread* signaling_thread, rtc::scoped_refptr<AudioDeviceModule> audio_device,
    std::unique_ptr<VideoEncoderFactory> video_encoder_factory,
    std::unique_ptr<VideoDecoderFactory> video_decoder_factory, AudioFrameProcessor* audio_frame_processor)
{
    if (!network_thread || !worker_thread || !signaling_thread) {
        RTC_LOG(LS_ERROR) << "CreatePeerConnectionFactory: a thread is missing.";
        return nullptr;
    }
    if (!MediaElementsPresent())
        return nullptr;
    return rtc::make_ref_counted<GstPeerConnectionFactory>(network_thread, worker_thread, signaling_thread,
        std::move(audio_device), std::move(video_encoder_factory), std::move(video_decoder_factory),
        audio_frame_processor);
}

} // namespace corvana
} // namespace webrtc
