/*
 * Moves audio between a device and the engine's senders and sources. Recorded blocks are converted
 * to the senders' channel count and delivered under m_sendMutex, either directly or from the
 * effect stage's callback; playout requests mix the sources under m_playMutex into a reused frame
 * and copy the result out. Senders and sources are called with their lock held, so they must not
 * add or remove themselves from inside those calls.
 */
#include "platform/rtc/audio_transport.h"

#include <algorithm>

namespace webrtc {
inline namespace corvana {

namespace {

// Two streams at 20000 sum to 40000, which becomes 32767 here; a plain cast would wrap it to
// -25536.
int16_t Saturate(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

// Converts interleaved channels. Only the stereo-to-mono reduction looks at
// the sound-card flag: the audio card's right channel is what this machine's
// meeting did not play (its own playout went left only).
void ConvertChannels(const int16_t* in, size_t frames, size_t in_channels, int16_t* out, size_t out_channels,
    bool sound_card_source)
{
    if (in_channels == out_channels) {
        std::copy(in, in + frames * in_channels, out);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        const int16_t* frame = in + i * in_channels;
        if (out_channels == 1) {
            if (in_channels == 2) {
                // The sum is computed as int, so 30000 + 30000 halves to 30000 without overflow.
                out[i] = sound_card_source ? frame[1] : static_cast<int16_t>((frame[0] + frame[1]) / 2);
            } else {
                int32_t sum = 0;
                for (size_t c = 0; c < in_channels; ++c)
                    sum += frame[c];
                // Without the cast the division would be unsigned and a negative sum would come
                // out wrong.
                out[i] = static_cast<int16_t>(sum / static_cast<int32_t>(in_channels));
            }
        } else {
            // Mono is repeated into each output; with more inputs than outputs, the first ones are
            // kept and the rest dropped.
            for (size_t c = 0; c < out_channels; ++c)
                out[i * out_channels + c] = frame[c < in_channels ? c : in_channels - 1];
        }
    }
}

} // namespace

AudioTransportImpl::AudioTransportImpl(AudioProcessing* processing, AudioFrameProcessor* frame_processor)
    : m_processing(processing)
    , m_frameProcessor(frame_processor)
{
    if (m_frameProcessor)
        m_async = std::make_unique<AsyncAudioProcessing>(
            *m_frameProcessor, [this](std::unique_ptr<AudioFrame> frame) { SendToSenders(std::move(frame)); });
}

AudioTransportImpl::~AudioTransportImpl()
{
    // The stage's callback uses m_sendMutex and m_senders, so the stage goes while both still
    // exist.
    m_async.reset();
}

void AudioTransportImpl::AddSender(AudioSender* sender)
{
    std::lock_guard lock(m_sendMutex);
    if (std::find(m_senders.begin(), m_senders.end(), sender) == m_senders.end())
        m_senders.push_back(sender);
}

void AudioTransportImpl::RemoveSender(AudioSender* sender)
{
    std::lock_guard lock(m_sendMutex);
    m_senders.erase(std::remove(m_senders.begin(), m_senders.end(), sender), m_senders.end());
}

void AudioTransportImpl::SetSendChannels(size_t channels)
{
    // Anything but 2 becomes 1, so 0 and 6 both mean mono.
    m_sendChannels = channels == 2 ? 2 : 1;
}

void AudioTransportImpl::AddPlayoutSource(AudioMixerSource* source)
{
    std::lock_guard lock(m_playMutex);
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void AudioTransportImpl::RemovePlayoutSource(AudioMixerSource* source)
{
    std::lock_guard lock(m_playMutex);
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void AudioTransportImpl::SendToSenders(std::unique_ptr<AudioFrame> frame)
{
    std::lock_guard lock(m_sendMutex);
    for (size_t i = 0; i < m_senders.size(); ++i) {
        // The last sender takes the original and the others get copies, so a single sender costs
        // no copy; with no sender the frame is simply freed.
        if (i + 1 == m_senders.size()) {
            m_senders[i]->SendAudioData(std::move(frame));
            break;
        }
        auto copy = std::make_unique<AudioFrame>();
        copy->CopyFrom(*frame);
        m_senders[i]->SendAudioData(std::move(copy));
    }
}

int32_t AudioTransportImpl::RecordedDataIsAvailable(const void* samples, size_t frames, size_t bytes_per_frame,
    size_t channels, uint32_t sample_rate, uint32_t delay_ms, int32_t, uint32_t, bool key_pressed,
    uint32_t& new_mic_level, bool sound_card_source, bool process)
{
    new_mic_level = 0;
    // Read once, so that the size check, the frame and the conversion agree if SetSendChannels
    // runs meanwhile.
    const size_t out_channels = m_sendChannels;
    if (!samples || !frames || !channels || bytes_per_frame != channels * sizeof(int16_t)
        || frames * std::max(channels, out_channels) > AudioFrame::kMaxDataSizeSamples)
        return -1;
    auto frame = std::make_unique<AudioFrame>();
    frame->UpdateFrame(m_capturedTimestamp, nullptr, frames, static_cast<int>(sample_rate), AudioFrame::kNormalSpeech,
        AudioFrame::kVadUnknown, out_channels);
    // Counts sample frames, 480 for 10 ms at 48 kHz, and wraps at 32 bits; refused blocks do not
    // advance it.
    m_capturedTimestamp += static_cast<uint32_t>(frames);
    ConvertChannels(static_cast<const int16_t*>(samples), frames, channels, frame->mutable_data(), out_channels,
        sound_card_source);
    (void)key_pressed;
    if (!process) {
        SendToSenders(std::move(frame));
        return 0;
    }
    if (m_processing)
        m_processing->ProcessStream(frame.get(), static_cast<int>(delay_ms));
    if (m_async)
        m_async->Process(std::move(frame));
    else
        SendToSenders(std::move(frame));
    return 0;
}

int32_t AudioTransportImpl::NeedMorePlayData(size_t frames, size_t bytes_per_frame, size_t channels,
    uint32_t sample_rate, void* samples, size_t& frames_out, int64_t* elapsed_ms, int64_t* ntp_ms,
    bool capture_audio_card)
{
    frames_out = 0;
    if (!samples || !frames || !channels || bytes_per_frame != channels * sizeof(int16_t)
        || frames * channels > AudioFrame::kMaxDataSizeSamples)
        return -1;
    std::lock_guard lock(m_playMutex);
    // Clamping waits until the sources are added up: 30000 + 10000 - 15000 gives 25000, while
    // clamping at each step would give 17767.
    std::vector<int32_t> sum(frames * channels, 0);
    for (AudioMixerSource* source : m_sources) {
        m_received.Reset();
        // A source that has nothing, is muted or answers in another format is left out; with none
        // left the mix is silence and the call still succeeds.
        if (!source->GetAudioFrame(static_cast<int>(sample_rate), channels, &m_received) || m_received.muted()
            || m_received.samples_per_channel_ != frames || m_received.num_channels_ != channels)
            continue;
        const int16_t* d = m_received.data();
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += d[i];
    }
    m_mix.UpdateFrame(0, nullptr, frames, static_cast<int>(sample_rate), AudioFrame::kNormalSpeech,
        AudioFrame::kVadUnknown, channels);
    int16_t* mix = m_mix.mutable_data();
    for (size_t i = 0; i < sum.size(); ++i)
        mix[i] = Saturate(sum[i]);
    // Done before the analysis, so that the echo canceller's reference has the same silenced
    // channel as the playout. In stereo the odd indices are the right channel.
    if (capture_audio_card && channels > 1) {
        for (size_t i = 1; i < sum.size(); i += 2)
            mix[i] = 0;
    }
    if (m_processing)
        m_processing->AnalyzeReverseStream(m_mix);
    // Runs before the copy, so what the processor changes in the mix is heard, though the far-end
    // analysis has not seen it.
    if (m_frameProcessor)
        m_frameProcessor->ProcessOther(&m_mix);
    // The mix is made at the device's format: nothing to resample.
    std::copy(m_mix.data(), m_mix.data() + frames * channels, static_cast<int16_t*>(samples));
    frames_out = frames;
    if (elapsed_ms)
        *elapsed_ms = -1;
    if (ntp_ms)
        *ntp_ms = -1;
    return 0;
}

} // namespace corvana
} // namespace webrtc
