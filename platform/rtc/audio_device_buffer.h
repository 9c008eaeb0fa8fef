#pragma once
// Between a sound device and the engine's transport: the device tells it the
// rates and channels of its sides, hands it each recorded block and asks it to
// deliver that block to the registered transport. The transport is set and read
// under one lock and never called under it; a block is delivered on the thread
// that recorded it.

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
    int32_t DeliverRecordedData(bool key_pressed, bool capture_playout);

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
    int64_t m_delivered { 0 };
};

} // namespace corvana
} // namespace webrtc
