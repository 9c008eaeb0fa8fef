// The one file that sees webrtc-audio-processing's headers.
#include "platform/rtc/voice_processing.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <vector>

namespace voiceproc {

// The buffers serve both the near-end and the far-end path, so each Planes call overwrites what
// the one before left there.
struct Processor::Library {
    std::unique_ptr<webrtc::AudioProcessing> apm;
    std::vector<float> planes;
    std::vector<float*> channels;

    // Deinterleaves into [-1, 1] planes; the block must be 10 ms.
    float* const* Planes(const int16_t* samples, size_t frames, size_t count)
    {
        // Sized before the pointers are taken, because growing can move the storage. For 480
        // stereo frames it holds 960 floats, and channel 1 starts at index 480.
        planes.resize(frames * count);
        channels.resize(count);
        for (size_t c = 0; c < count; ++c) {
            channels[c] = planes.data() + c * frames;
            for (size_t i = 0; i < frames; ++i)
                channels[c][i] = samples[i * count + c] / 32768.0f;
        }
        return channels.data();
    }
    // Writes back what the last Planes call set up, so frames and count must be the same as there.
    void Interleave(int16_t* samples, size_t frames, size_t count) const
    {
        for (size_t c = 0; c < count; ++c) {
            for (size_t i = 0; i < frames; ++i) {
                float v = channels[c][i] * 32768.0f;
                // Clamped before rounding: 1.0 scales to 32768, which does not fit 16 bits, and
                // becomes 32767. The added or subtracted 0.5 makes the truncating cast round to
                // the nearest value, so -2.6 becomes -3.
                v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                samples[i * count + c] = static_cast<int16_t>(v + (v >= 0 ? 0.5f : -0.5f));
            }
        }
    }
};

std::unique_ptr<Processor> Processor::Create()
{
    // The config takes ownership of the options passed to Set, so they are not deleted here.
    webrtc::Config config;
    // The delay-agnostic estimator: device delays here are only estimates.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm)
        return nullptr;
    auto library = std::make_unique<Library>();
    library->apm = std::move(apm);
    // The constructor is private and make_unique cannot reach it, hence the plain new.
    return std::unique_ptr<Processor>(new Processor(std::move(library)));
}

Processor::Processor(std::unique_ptr<Library> library) : m_library(std::move(library)) { }

// Defined here because deleting a Library needs the complete type, which the header does not have.
Processor::~Processor() = default;

int Processor::Configure(const Settings& settings)
{
    webrtc::AudioProcessing& apm = *m_library->apm;
    // Each step runs only while rc is 0, so the first error skips the rest and is returned. A
    // level or mode is set only for a part that is switched on.
    int rc = apm.echo_cancellation()->Enable(settings.echoCancellation);
    if (rc == 0 && settings.echoCancellation)
        rc = apm.echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    if (rc == 0)
        rc = apm.gain_control()->Enable(settings.gainControl);
    if (rc == 0 && settings.gainControl)
        rc = apm.gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    if (rc == 0)
        rc = apm.noise_suppression()->Enable(settings.noiseSuppression);
    if (rc == 0 && settings.noiseSuppression)
        rc = apm.noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    if (rc == 0)
        rc = apm.high_pass_filter()->Enable(settings.echoCancellation || settings.noiseSuppression);
    // Stored only after every step succeeded; ProcessCapture reads it to decide whether to pass on
    // a delay.
    if (rc == 0)
        m_settings = settings;
    return rc;
}

int Processor::ProcessCapture(int16_t* samples, size_t frames, int sample_rate_hz, size_t channels, int delay_ms)
{
    // Ten milliseconds are a hundredth of the rate: 48000 Hz needs 480 frames per channel, 44100
    // Hz needs 441.
    if (frames * 100 != static_cast<size_t>(sample_rate_hz) || channels == 0)
        return webrtc::AudioProcessing::kBadDataLengthError;
    webrtc::AudioProcessing& apm = *m_library->apm;
    // The echo canceller wants a delay before each ProcessStream call; a negative estimate counts
    // as 0.
    if (m_settings.echoCancellation)
        apm.set_stream_delay_ms(delay_ms < 0 ? 0 : delay_ms);
    const webrtc::StreamConfig config(sample_rate_hz, static_cast<int>(channels));
    float* const* planes = m_library->Planes(samples, frames, channels);
    // The planes are both input and output. The samples are written only on success, so a failed
    // block stays as it came.
    int rc = apm.ProcessStream(planes, config, config, planes);
    if (rc == 0)
        m_library->Interleave(samples, frames, channels);
    return rc;
}

int Processor::AnalyzeRender(const int16_t* samples, size_t frames, int sample_rate_hz, size_t channels)
{
    if (frames * 100 != static_cast<size_t>(sample_rate_hz) || channels == 0)
        return webrtc::AudioProcessing::kBadDataLengthError;
    const webrtc::StreamConfig config(sample_rate_hz, static_cast<int>(channels));
    float* const* planes = m_library->Planes(samples, frames, channels);
    // The planes may be rewritten, but nothing is copied back: the far end is only analysed here.
    return m_library->apm->ProcessReverseStream(planes, config, config, planes);
}

} // namespace voiceproc
