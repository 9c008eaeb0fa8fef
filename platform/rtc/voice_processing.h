#pragma once
// Echo cancellation, gain control and noise suppression of 10 ms blocks, on
// Debian's webrtc-audio-processing. That library declares its own classes in
// the same namespace as ours, so only voice_processing.cpp includes it; this
// header names none of its types. One processor serves one near-end stream
// and its far end; calls on it are serialized by the caller (one lock).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace voiceproc {

struct Settings {
    bool echoCancellation { false };
    bool gainControl { false };
    bool noiseSuppression { false };
    bool operator==(const Settings&) const = default;
};

class Processor {
public:
    // Null when the library cannot make one.
    static std::unique_ptr<Processor> Create();
    ~Processor();

    // 0, or the library's (negative) error.
    int Configure(const Settings& settings);
    const Settings& settings() const { return m_settings; }

    // A near-end block, interleaved 16-bit, processed in place. The delay is
    // what lies between the far end's analysis and this block's capture.
    int ProcessCapture(int16_t* samples, size_t frames, int sample_rate_hz, size_t channels, int delay_ms);
    // A far-end block: what is about to be played.
    int AnalyzeRender(const int16_t* samples, size_t frames, int sample_rate_hz, size_t channels);

private:
    struct Library;
    explicit Processor(std::unique_ptr<Library> library);
    std::unique_ptr<Library> m_library;
    Settings m_settings;
};

} // namespace voiceproc
