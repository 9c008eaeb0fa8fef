#pragma once
// What a peer connection factory keeps beside its connections: the channel
// manager, which holds the media engine (and through it the audio state and
// its audio processing, the "pipeline") and one video channel per live
// connection. These are reached by the application for two things a stock
// media library does not offer: switches and values handed into the audio
// pipeline, and a callback that sees each outgoing video frame of one SSRC
// before it is encoded.
//
// Threads: the pipeline's operations may be called from any thread (its
// switches are atomics; a listener is registered once, before audio runs;
// the voice processing runs under its own lock, on the audio threads).
// A video channel's registrations run synchronously on the factory's worker
// thread; its frames come on the capture threads. Unregistering waits for a
// call of that callback that is running, so none follows the return.

#include "platform/rtc/audio_frame.h"
#include "platform/rtc/ref_count.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/video_frame.h"
#include "platform/rtc/voice_processing.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

// Told about the near-end audio the pipeline works on.
class AudioProcessingListener {
public:
    virtual ~AudioProcessingListener() = default;
    virtual void OnFormat(int sample_rate_hz, int channels) = 0;
    virtual void OnStart() = 0;
    virtual const char* Name() const = 0;
    virtual void OnAnalyze(const int16_t* samples, size_t frames, int channels) = 0;
    virtual void OnValue(int value) = 0;
    virtual void OnStop() = 0;
};

class AudioProcessing {
public:
    // Takes the listener; a second one replaces the first.
    void RegisterListener(std::unique_ptr<AudioProcessingListener> listener);
    AudioProcessingListener* listener() const;

    void EnableEqualizer(bool enable) { m_equalizer = enable; }
    bool equalizer_enabled() const { return m_equalizer; }

    // A value from another pipeline's listener (the far pipeline's state).
    void AcceptValue(int value);
    std::optional<int> accepted_value() const;

    // The engine's voice processing: echo canceller, gain control and noise
    // suppression, each on or off (all on, as the engine starts). A near-end
    // block is processed in place; the far end (the playout mix) is analysed
    // for the echo canceller. Blocks the library refuses pass unchanged.
    void SetVoiceProcessing(const voiceproc::Settings& settings);
    voiceproc::Settings voice_processing() const;
    void ProcessStream(AudioFrame* frame, int delay_ms);
    void AnalyzeReverseStream(const AudioFrame& frame);
    // Near-end blocks processed so far.
    int64_t processed_blocks() const { return m_processedBlocks; }

private:
    // The processor, made at the first block (under the voice lock), so a
    // factory without audio never sets up the library's state.
    voiceproc::Processor* Voice();

    mutable std::mutex m_mutex; // the listener
    std::unique_ptr<AudioProcessingListener> m_listener;
    std::atomic<bool> m_equalizer { false };
    std::atomic<bool> m_hasValue { false };
    std::atomic<int> m_value { 0 };
    mutable std::mutex m_voiceMutex; // the processor and its settings
    voiceproc::Settings m_voiceSettings { true, true, true };
    std::unique_ptr<voiceproc::Processor> m_voice;
    bool m_voiceFailed { false };
    std::atomic<int64_t> m_processedBlocks { 0 };
};

class AudioState : public rtc::RefCountInterface {
public:
    static rtc::scoped_refptr<AudioState> Create();
    AudioProcessing* audio_processing() { return &m_processing; }

protected:
    AudioState() = default;

private:
    AudioProcessing m_processing;
};

// Called for each outgoing frame of the SSRC it was registered for, before
// the encoder; it may replace the frame's buffer.
class VideoPreEncodeCallback {
public:
    virtual ~VideoPreEncodeCallback() = default;
    virtual void Process(VideoFrame& frame) = 0;
};

} // namespace corvana
} // namespace webrtc

namespace cricket {
inline namespace corvana {

class MediaEngineInterface {
public:
    MediaEngineInterface() : m_audioState(webrtc::AudioState::Create()) {}
    // A new reference each time.
    rtc::scoped_refptr<webrtc::AudioState> GetAudioState() const { return m_audioState; }

private:
    const rtc::scoped_refptr<webrtc::AudioState> m_audioState;
};

// The video side of one peer connection.
class VideoChannel : public rtc::RefCountInterface {
public:
    static rtc::scoped_refptr<VideoChannel> Create(rtc::Thread* worker);

    // Both run on the worker thread while the caller waits. One callback per
    // SSRC; a later registration replaces the earlier. The callback is not owned.
    void RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc);
    void UnRegisterPreEncodeCallback(uint32_t ssrc);

    // The send path: hands the frame to the SSRC's callback, if any.
    void ProcessPreEncode(uint32_t ssrc, webrtc::VideoFrame& frame);

    // The connection closed: the manager forgets the channel.
    void Detach() { m_detached = true; }
    bool detached() const { return m_detached; }

protected:
    explicit VideoChannel(rtc::Thread* worker) : m_worker(worker) {}

private:
    void Register(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc);
    void Unregister(uint32_t ssrc);

    rtc::Thread* const m_worker;
    std::atomic<bool> m_detached { false };
    std::mutex m_mutex; // the callbacks and the calls running
    std::condition_variable m_idle;
    std::map<uint32_t, webrtc::VideoPreEncodeCallback*> m_callbacks;
    std::map<uint32_t, int> m_running;
};

class ChannelManager {
public:
    ChannelManager() = default;
    // The media engine is the manager's first member: the audio state is found through it.
    MediaEngineInterface* media_engine() { return &m_engine; }

    void AddVideoChannel(rtc::scoped_refptr<VideoChannel> channel);
    // The channels of live connections, in the order they were made.
    std::vector<rtc::scoped_refptr<VideoChannel>> video_channels();

private:
    MediaEngineInterface m_engine;
    std::mutex m_mutex;
    std::vector<rtc::scoped_refptr<VideoChannel>> m_videoChannels;
};

} // namespace corvana
} // namespace cricket
