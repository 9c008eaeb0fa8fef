#pragma once
// Text to speech on espeak-ng. One synthesiser per process (espeak's rule);
// speaking is asynchronous and a purge drops what is still being spoken.
// Output goes to the sound device, or, when a sink is set before the first
// use (tests, machines without sound), into that sink as 16-bit mono samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sys {

using SpeechSink = std::function<void(const int16_t* samples, size_t count, int sampleRate)>;

// Must be called before the synthesiser is first used; later calls are ignored.
void SetSpeechSink(SpeechSink sink);

class SpeechVoice {
public:
    // The installed voices by name, e.g. "cmn", "en".
    static std::vector<std::string> Voices();
    // Null when the synthesiser cannot start or the voice is missing.
    static std::unique_ptr<SpeechVoice> Create(const std::string& voice);
    ~SpeechVoice();

    // rate is -10..10 (0 normal, 10 three times as fast); volume 0..100.
    void SetRate(int rate);
    void SetVolume(int volume);
    // Returns at once; with purge, speech in progress is dropped first.
    void Speak(const std::string& utf8, bool purge);
    // Waits until everything queued was spoken (or dropped).
    void WaitDone();

private:
    SpeechVoice() = default;
    std::string m_voice;
    int m_rate { 0 };
    int m_volume { 100 };
};

} // namespace sys
