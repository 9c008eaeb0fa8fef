/*
 * Guards the state that an application shares with the media threads: values for the audio
 * pipeline, the voice processor, the video callbacks of each SSRC and the list of channels. Voice
 * settings are stored first and reach the processor when a block or a far-end mix first needs it.
 * For video, a callback runs without the channel's lock, while a running count lets Unregister
 * wait for it.
 */
#include "platform/rtc/channel_manager.h"

#include "platform/rtc/logging.h"

#include <algorithm>

namespace webrtc {
inline namespace corvana {

void AudioProcessing::RegisterListener(std::unique_ptr<AudioProcessingListener> listener)
{
    std::unique_ptr<AudioProcessingListener> previous;
    {
        std::lock_guard lock(m_mutex);
        // The old listener is destroyed after the lock is released, so its destructor may call
        // listener().
        previous = std::exchange(m_listener, std::move(listener));
    }
}

AudioProcessingListener* AudioProcessing::listener() const
{
    std::lock_guard lock(m_mutex);
    return m_listener.get();
}

void AudioProcessing::AcceptValue(int value)
{
    // The value is stored before the flag, so a reader that sees the flag does not get the unset
    // value.
    m_value = value;
    m_hasValue = true;
}

std::optional<int> AudioProcessing::accepted_value() const
{
    if (!m_hasValue)
        return std::nullopt;
    return m_value.load();
}

void AudioProcessing::SetVoiceProcessing(const voiceproc::Settings& settings)
{
    std::lock_guard lock(m_voiceMutex);
    m_voiceSettings = settings;
    if (m_voice && m_voice->Configure(settings) != 0)
        RTC_LOG(LS_ERROR) << "The voice processing refused its settings.";
}

voiceproc::Settings AudioProcessing::voice_processing() const
{
    std::lock_guard lock(m_voiceMutex);
    return m_voiceSettings;
}

voiceproc::Processor* AudioProcessing::Voice()
{
    // The caller holds m_voiceMutex. A failure is remembered, so later blocks neither retry nor
    // log it again.
    if (!m_voice && !m_voiceFailed) {
        m_voice = voiceproc::Processor::Create();
        if (!m_voice || m_voice->Configure(m_voiceSettings) != 0) {
            RTC_LOG(LS_ERROR) << "The voice processing could not be made; blocks pass unprocessed.";
            m_voice.reset();
            m_voiceFailed = true;
        }
    }
    return m_voice.get();
}

void AudioProcessing::ProcessStream(AudioFrame* frame, int delay_ms)
{
    std::lock_guard lock(m_voiceMutex);
    // Counted before the early return, so blocks that skip the voice processing are included.
    ++m_processedBlocks;
    if (m_voiceSettings == voiceproc::Settings {} || frame->muted())
        return;
    if (voiceproc::Processor* voice = Voice())
        voice->ProcessCapture(frame->mutable_data(), frame->samples_per_channel_, frame->sample_rate_hz_,
            frame->num_channels_, delay_ms);
}

void AudioProcessing::AnalyzeReverseStream(const AudioFrame& frame)
{
    std::lock_guard lock(m_voiceMutex);
    if (!m_voiceSettings.echoCancellation)
        return;
    if (voiceproc::Processor* voice = Voice())
        voice->AnalyzeRender(frame.data(), frame.samples_per_channel_, frame.sample_rate_hz_, frame.num_channels_);
}

rtc::scoped_refptr<AudioState> AudioState::Create()
{
    return rtc::make_ref_counted<AudioState>();
}

} // namespace corvana
} // namespace webrtc

namespace cricket {
inline namespace corvana {

rtc::scoped_refptr<VideoChannel> VideoChannel::Create(rtc::Thread* worker)
{
    return rtc::make_ref_counted<VideoChannel>(worker);
}

void VideoChannel::RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc)
{
    // Without a running worker the change is made on the caller's thread.
    if (m_worker && m_worker->IsRunning())
        m_worker->Invoke<void>(RTC_FROM_HERE, [&] { Register(callback, ssrc); });
    else
        Register(callback, ssrc);
}

void VideoChannel::UnRegisterPreEncodeCallback(uint32_t ssrc)
{
    if (m_worker && m_worker->IsRunning())
        m_worker->Invoke<void>(RTC_FROM_HERE, [&] { Unregister(ssrc); });
    else
        Unregister(ssrc);
}

void VideoChannel::Register(webrtc::VideoPreEncodeCallback* callback, uint32_t ssrc)
{
    std::lock_guard lock(m_mutex);
    // A null callback removes the entry. Unlike Unregister, this does not wait for a call in
    // progress.
    if (callback)
        m_callbacks[ssrc] = callback;
    else
        m_callbacks.erase(ssrc);
}

void VideoChannel::Unregister(uint32_t ssrc)
{
    std::unique_lock lock(m_mutex);
    // Erased before waiting, so no new call can start. Calling this from inside the callback of
    // the same SSRC would wait for itself.
    m_callbacks.erase(ssrc);
    // The owner may free the callback once this returns.
    m_idle.wait(lock, [&] { return m_running[ssrc] == 0; });
}

void VideoChannel::ProcessPreEncode(uint32_t ssrc, webrtc::VideoFrame& frame)
{
    webrtc::VideoPreEncodeCallback* callback;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_callbacks.find(ssrc);
        if (it == m_callbacks.end())
            return;
        callback = it->second;
        // Raised under the same lock as the lookup, so Unregister cannot return between finding
        // the callback and calling it.
        ++m_running[ssrc];
    }
    callback->Process(frame);
    {
        std::lock_guard lock(m_mutex);
        --m_running[ssrc];
    }
    m_idle.notify_all();
}

void ChannelManager::AddVideoChannel(rtc::scoped_refptr<VideoChannel> channel)
{
    std::lock_guard lock(m_mutex);
    m_videoChannels.push_back(std::move(channel));
}

std::vector<rtc::scoped_refptr<VideoChannel>> ChannelManager::video_channels()
{
    std::lock_guard lock(m_mutex);
    // Detached channels are dropped here, when the list is asked for; the copy returned holds its
    // own references.
    std::erase_if(m_videoChannels, [](const auto& c) { return c->detached(); });
    return m_videoChannels;
}

} // namespace corvana
} // namespace cricket
