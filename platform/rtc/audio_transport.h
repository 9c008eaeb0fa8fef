#pragma once
// The engine's audio transport: what an audio device module delivers recorded
// blocks to and asks playout blocks from (see AudioTransport for the flags).
// Send path, on the recording thread: channel conversion to the senders'
// count, then (blocks flagged for processing only) the voice processing and,
// with an application's frame processor, the asynchronous effect stage, whose
// output reaches the senders from its own queue; other blocks go to the
// senders at once. Playout path, on the playout thread: the received streams
// are mixed at the device's format, the right channel silenced when the
// request asks for it, the mix analysed as the echo canceller's far end and
// shown to the frame processor's ProcessOther, then copied out.
// Adding and removing senders and sources may come from any thread; removal
// waits for a delivery or mix that is running, so none reaches a removed one.

#include "platform/rtc/async_audio_processing.h"
#include "platform/rtc/audio_device.h"
#include "platform/rtc/audio_frame.h"
#include "platform/rtc/channel_manager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {
inline namespace corvana {

// Takes the 10 ms blocks that are sent.
class AudioSender {
public:
    virtual ~AudioSender() = default;
    virtual void SendAudioData(std::unique_ptr<AudioFrame> frame) = 0;
};

// A received stream as the playout mix reads it.
class AudioMixerSource {
public:
    virtual ~AudioMixerSource() = default;
    // Fills 10 ms at that rate and channel count; false when it has nothing now.
    virtual bool GetAudioFrame(int sample_rate_hz, size_t channels, AudioFrame* frame) = 0;
};

class AudioTransportImpl : public AudioTransport {
public:
    // Neither is owned; both may be null and must outlive the transport.
    AudioTransportImpl(AudioProcessing* processing, AudioFrameProcessor* frame_processor);
    ~AudioTransportImpl() override;

    void AddSender(AudioSender* sender);
    void RemoveSender(AudioSender* sender);
    // Channels the senders take (1 or 2; 1 at start).
    void SetSendChannels(size_t channels);

    void AddPlayoutSource(AudioMixerSource* source);
    void RemovePlayoutSource(AudioMixerSource* source);

    int32_t RecordedDataIsAvailable(const void* samples, size_t frames, size_t bytes_per_frame, size_t channels,
        uint32_t sample_rate, uint32_t delay_ms, int32_t clock_drift, uint32_t mic_level, bool key_pressed,
        uint32_t& new_mic_level, bool sound_card_source, bool process) override;
    int32_t NeedMorePlayData(size_t frames, size_t bytes_per_frame, size_t channels, uint32_t sample_rate,
        void* samples, size_t& frames_out, int64_t* elapsed_ms, int64_t* ntp_ms, bool capture_audio_card) override;

private:
    void SendToSenders(std::unique_ptr<AudioFrame> frame);

    AudioProcessing* const m_processing;
    AudioFrameProcessor* const m_frameProcessor;
    std::mutex m_sendMutex; // the senders, held while they take a block
    std::vector<AudioSender*> m_senders;
    std::atomic<size_t> m_sendChannels { 1 };
    std::mutex m_playMutex; // the sources and the mix, held while mixing
    std::vector<AudioMixerSource*> m_sources;
    AudioFrame m_mix;
    AudioFrame m_received;
    uint32_t m_capturedTimestamp { 0 };
    // Last: its queue ends before the senders' list goes.
    std::unique_ptr<AsyncAudioProcessing> m_async;
};

} // namespace corvana
} // namespace webrtc
