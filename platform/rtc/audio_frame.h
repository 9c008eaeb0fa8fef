#pragma once
// One 10 ms block of interleaved 16-bit audio, and the interface of an audio
// effect stage that processes captured blocks and looks at played ones.
// Header-only on purpose: the audio-effect library builds against this file
// alone and links nothing of ours, so the slot order of AudioFrameProcessor's
// virtual operations is part of the contract and must not change.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace webrtc {
inline namespace corvana {

class AudioFrame {
public:
    // 60 ms of 32 kHz stereo, or 10 ms of 8 channels at 48 kHz.
    static constexpr size_t kMaxDataSizeSamples = 3840;
    static constexpr size_t kMaxDataSizeBytes = kMaxDataSizeSamples * sizeof(int16_t);

    enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };
    enum SpeechType { kNormalSpeech = 0, kPLC = 1, kCNG = 2, kPLCCNG = 3, kUndefined = 4 };

    AudioFrame() = default;
    AudioFrame(const AudioFrame&) = delete;
    AudioFrame& operator=(const AudioFrame&) = delete;

    void Reset()
    {
        ResetWithoutMuting();
        m_muted = true;
    }
    void ResetWithoutMuting()
    {
        timestamp_ = 0;
        elapsed_time_ms_ = -1;
        ntp_time_ms_ = -1;
        samples_per_channel_ = 0;
        sample_rate_hz_ = 0;
        num_channels_ = 0;
        speech_type_ = kUndefined;
        vad_activity_ = kVadUnknown;
        profile_timestamp_ms_ = 0;
    }

    // Copies samples_per_channel * num_channels samples; null data mutes the frame.
    // Refuses (leaves the frame unchanged, returns false) more than the buffer holds.
    bool UpdateFrame(uint32_t timestamp, const int16_t* data, size_t samples_per_channel, int sample_rate_hz,
        SpeechType speech_type, VADActivity vad_activity, size_t num_channels = 1)
    {
        if (samples_per_channel * num_channels > kMaxDataSizeSamples)
            return false;
        timestamp_ = timestamp;
        samples_per_channel_ = samples_per_channel;
        sample_rate_hz_ = sample_rate_hz;
        speech_type_ = speech_type;
        vad_activity_ = vad_activity;
        num_channels_ = num_channels;
        if (data) {
            std::memcpy(m_data, data, sizeof(int16_t) * samples_per_channel * num_channels);
            m_muted = false;
        } else {
            m_muted = true;
        }
        return true;
    }

    void CopyFrom(const AudioFrame& src)
    {
        if (this == &src)
            return;
        timestamp_ = src.timestamp_;
        elapsed_time_ms_ = src.elapsed_time_ms_;
        ntp_time_ms_ = src.ntp_time_ms_;
        samples_per_channel_ = src.samples_per_channel_;
        sample_rate_hz_ = src.sample_rate_hz_;
        speech_type_ = src.speech_type_;
        vad_activity_ = src.vad_activity_;
        num_channels_ = src.num_channels_;
        profile_timestamp_ms_ = src.profile_timestamp_ms_;
        m_muted = src.m_muted;
        if (!m_muted)
            std::memcpy(m_data, src.m_data, sizeof(int16_t) * samples_per_channel_ * num_channels_);
    }

    // Zeros while muted.
    const int16_t* data() const { return m_muted ? Zeros() : m_data; }
    // Unmutes: a muted frame's samples become zeros first.
    int16_t* mutable_data()
    {
        if (m_muted) {
            std::memset(m_data, 0, kMaxDataSizeBytes);
            m_muted = false;
        }
        return m_data;
    }
    void Mute() { m_muted = true; }
    bool muted() const { return m_muted; }

    uint32_t timestamp_ { 0 };
    int64_t elapsed_time_ms_ { -1 };
    int64_t ntp_time_ms_ { -1 };
    size_t samples_per_channel_ { 0 };
    int sample_rate_hz_ { 0 };
    size_t num_channels_ { 0 };
    SpeechType speech_type_ { kUndefined };
    VADActivity vad_activity_ { kVadUnknown };
    int64_t profile_timestamp_ms_ { 0 };

private:
    static const int16_t* Zeros()
    {
        static const int16_t zeros[kMaxDataSizeSamples] = {};
        return zeros;
    }

    int16_t m_data[kMaxDataSizeSamples] = {};
    bool m_muted { true };
};

// Slot order: destructor, Process, ProcessOther, SetSink.
class AudioFrameProcessor {
public:
    using OnAudioFrameCallback = std::function<void(std::unique_ptr<AudioFrame>)>;

    virtual ~AudioFrameProcessor() = default;
    // A captured frame, handed over; the result goes to the sink.
    virtual void Process(std::unique_ptr<AudioFrame> frame) = 0;
    // A frame about to be played; it stays the caller's and may be changed in place.
    virtual void ProcessOther(AudioFrame* frame) = 0;
    // Called once, before the first Process.
    virtual void SetSink(OnAudioFrameCallback sink_callback) = 0;
};

} // namespace corvana
} // namespace webrtc
