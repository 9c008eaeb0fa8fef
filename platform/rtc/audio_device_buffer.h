#pragma once
// Between a sound device and the engine's transport: the device tells it the
// rates and channels of its sides, hands it each recorded block and asks it to
// deliver that block to the registered transport, and asks it for playout
// blocks. The transport is set and read under one lock and never called under
// it; a block is delivered on the thread that recorded it, a playout block
// asked for on the thread that plays it.

#include "platform/rtc/audio_device.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace webrtc {
inline namespace corvana {

class AudioDeviceBuffer {
public:
    int32_t RegisterAudioCallback(AudioTransport* transport);

    void StartPlayout();
    void StopPlayout();
    void StartRecording();
    void StopRecording();
    bool PlayoutStarted() const;
    bool RecordingStarted() const;

    int32_t SetRecordingSampleRate(uint32_t hz);
    int32_t SetPlayoutSampleRate(uint32_t hz);
    uint32_t RecordingSampleRate() const;
    uint32_t PlayoutSampleRate() const;
    int32_t SetRecordingChannels(size_t channels);
    int32_t SetPlayoutChannels(size_t channels);
    size_t RecordingChannels() const;
    size_t PlayoutChannels() const;

    // 16-bit interleaved samples of the recording channels.
    int32_t SetRecordedBuffer(const void* samples, size_t frames);
    void SetVQEData(int play_delay_ms, int rec_delay_ms);
    // The flags go to the transport as they are (see AudioTransport).
    int32_t DeliverRecordedData(bool sound_card_source, bool process);

    // Asks the transport for `frames` frames of the playout format; the count
    // it produced (0 without a transport), or -1. GetPlayoutData copies them out.
    int32_t RequestPlayoutData(size_t frames, bool capture_audio_card);
    int32_t GetPlayoutData(void* samples);

    // The automatic gain control's levels: the device's current microphone
    // volume in, the level the engine wants back out (0: no change).
    int32_t SetCurrentMicLevel(uint32_t level);
    uint32_t NewMicLevel() const;

    // Blocks delivered to a transport (for tests and stats).
    int64_t DeliveredBlocks() const;

private:
    mutable std::mutex m_mutex;
    AudioTransport* m_transport { nullptr };
    bool m_playing { false };
    bool m_recording { false };
    uint32_t m_recordingRate { 0 };
    uint32_t m_playoutRate { 0 };
    size_t m_recordingChannels { 0 };
    size_t m_playoutChannels { 0 };
    std::vector<int16_t> m_recorded;
    size_t m_recordedFrames { 0 };
    int m_recordingDelayMs { 0 };
    int m_playoutDelayMs { 0 };
    int64_t m_delivered { 0 };
    std::vector<int16_t> m_playout;
    size_t m_playoutFrames { 0 };
    uint32_t m_currentMicLevel { 0 };
    uint32_t m_newMicLevel { 0 };
};

} // namespace corvana
} // namespace webrtc
