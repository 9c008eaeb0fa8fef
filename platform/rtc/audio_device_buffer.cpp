/*
 * Holds the latest recorded block and the latest playout block, with their formats, between a
 * device and a transport. Recording goes through SetRecordedBuffer and then DeliverRecordedData;
 * playout goes through RequestPlayoutData and then GetPlayoutData. Formats have to be set before
 * the blocks that use them, because sizes are worked out from the channel counts at that moment.
 * One mutex guards all the state.
 */
#include "platform/rtc/audio_device_buffer.h"

#include <cstring>

namespace webrtc {
inline namespace corvana {

// The transport is not owned. Replacing it or passing null does not wait for a call already under
// way, so the old one must outlive that call.
int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* transport)
{
    std::lock_guard lock(m_mutex);
    m_transport = transport;
    return 0;
}

// The playing and recording flags only report state; delivery and playout requests do not check
// them.
void AudioDeviceBuffer::StartPlayout()
{
    std::lock_guard lock(m_mutex);
    m_playing = true;
}

void AudioDeviceBuffer::StopPlayout()
{
    std::lock_guard lock(m_mutex);
    m_playing = false;
}

void AudioDeviceBuffer::StartRecording()
{
    std::lock_guard lock(m_mutex);
    m_recording = true;
}

void AudioDeviceBuffer::StopRecording()
{
    std::lock_guard lock(m_mutex);
    m_recording = false;
}

bool AudioDeviceBuffer::PlayoutStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_playing;
}

bool AudioDeviceBuffer::RecordingStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_recording;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t hz)
{
    std::lock_guard lock(m_mutex);
    m_recordingRate = hz;
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t hz)
{
    std::lock_guard lock(m_mutex);
    m_playoutRate = hz;
    return 0;
}

uint32_t AudioDeviceBuffer::RecordingSampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_recordingRate;
}

uint32_t AudioDeviceBuffer::PlayoutSampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_playoutRate;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(size_t channels)
{
    std::lock_guard lock(m_mutex);
    m_recordingChannels = channels;
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(size_t channels)
{
    std::lock_guard lock(m_mutex);
    m_playoutChannels = channels;
    return 0;
}

size_t AudioDeviceBuffer::RecordingChannels() const
{
    std::lock_guard lock(m_mutex);
    return m_recordingChannels;
}

size_t AudioDeviceBuffer::PlayoutChannels() const
{
    std::lock_guard lock(m_mutex);
    return m_playoutChannels;
}

int32_t AudioDeviceBuffer::SetRecordedBuffer(const void* samples, size_t frames)
{
    std::lock_guard lock(m_mutex);
    // An unset channel count is taken as one. With 480 stereo frames this gives 960 samples, or
    // 1920 bytes, which the caller's memory must hold.
    const size_t count = frames * (m_recordingChannels ? m_recordingChannels : 1);
    m_recorded.resize(count);
    if (count)
        std::memcpy(m_recorded.data(), samples, count * sizeof(int16_t));
    m_recordedFrames = frames;
    return 0;
}

void AudioDeviceBuffer::SetVQEData(int play_delay_ms, int rec_delay_ms)
{
    std::lock_guard lock(m_mutex);
    m_playoutDelayMs = play_delay_ms;
    m_recordingDelayMs = rec_delay_ms;
}

int32_t AudioDeviceBuffer::DeliverRecordedData(bool sound_card_source, bool process)
{
    AudioTransport* transport;
    std::vector<int16_t> block;
    size_t frames, channels;
    uint32_t rate, level;
    int delay;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
        // The frame count is not cleared after delivery, so a second call without a new block
        // sends the same one again.
        if (!transport || !m_recordedFrames)
            return 0;
        block = m_recorded;
        frames = m_recordedFrames;
        channels = m_recordingChannels ? m_recordingChannels : 1;
        rate = m_recordingRate;
        // The transport gets one total: 40 ms playout and 30 ms recording make 70. A negative sum
        // is passed as 0.
        delay = m_playoutDelayMs + m_recordingDelayMs;
        level = m_currentMicLevel;
        ++m_delivered;
    }
    // Stays 0 if the transport writes no level.
    uint32_t new_level = 0;
    transport->RecordedDataIsAvailable(block.data(), frames, channels * sizeof(int16_t), channels, rate,
        static_cast<uint32_t>(delay < 0 ? 0 : delay), 0, level, false, new_level, sound_card_source, process);
    std::lock_guard lock(m_mutex);
    m_newMicLevel = new_level;
    return 0;
}

int32_t AudioDeviceBuffer::RequestPlayoutData(size_t frames, bool capture_audio_card)
{
    AudioTransport* transport;
    size_t channels;
    uint32_t rate;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
        channels = m_playoutChannels ? m_playoutChannels : 1;
        rate = m_playoutRate;
    }
    // Zero-filled, so samples the transport leaves untouched are silence.
    std::vector<int16_t> block(frames * channels);
    size_t produced = 0;
    if (transport) {
        int64_t elapsed = 0, ntp = 0;
        if (transport->NeedMorePlayData(frames, channels * sizeof(int16_t), channels, rate, block.data(), produced,
                &elapsed, &ntp, capture_audio_card)
            != 0)
            return -1;
        // Caps the reported count at what the block has room for.
        if (produced > frames)
            produced = frames;
    }
    std::lock_guard lock(m_mutex);
    m_playout = std::move(block);
    m_playoutFrames = produced;
    return static_cast<int32_t>(produced);
}

int32_t AudioDeviceBuffer::GetPlayoutData(void* samples)
{
    std::lock_guard lock(m_mutex);
    // Copies the whole requested block, even if fewer frames were produced: after a request for
    // 480 stereo frames the destination needs 1920 bytes. With no frames produced, it is left
    // untouched.
    if (m_playoutFrames)
        std::memcpy(samples, m_playout.data(), m_playout.size() * sizeof(int16_t));
    return static_cast<int32_t>(m_playoutFrames);
}

int32_t AudioDeviceBuffer::SetCurrentMicLevel(uint32_t level)
{
    std::lock_guard lock(m_mutex);
    m_currentMicLevel = level;
    return 0;
}

uint32_t AudioDeviceBuffer::NewMicLevel() const
{
    std::lock_guard lock(m_mutex);
    return m_newMicLevel;
}

int64_t AudioDeviceBuffer::DeliveredBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

} // namespace corvana
} // namespace webrtc
