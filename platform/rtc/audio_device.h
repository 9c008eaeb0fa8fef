#pragma once
// The audio device module as the factories and channels see it: a counted
// object that drives one sound card. Only the operations that the factories
// and channels call are declared here; the module with real devices (and its
// capture of the sound card's output) comes with its own library. The dummy
// module stands in where none is given: it plays and records nothing and
// refuses the added operations, logging each refusal.

#include "platform/rtc/ref_count.h"

#include <cstdint>

namespace webrtc {
inline namespace corvana {

class AudioDeviceModule : public rtc::RefCountInterface {
public:
    enum AudioLayer { kPlatformDefaultAudio = 0, kWindowsCoreAudio = 1, kWindowsCoreAudio2 = 2, kDummyAudio = 10 };

    virtual int32_t ActiveAudioLayer(AudioLayer* layer) const = 0;
    // Records what the sound card plays (kind: which path asks); 0 or -1.
    virtual int32_t EnableCaptureAudioCard(bool enable, int32_t kind) = 0;

protected:
    ~AudioDeviceModule() override = default;
};

rtc::scoped_refptr<AudioDeviceModule> CreateDummyAudioDeviceModule();

} // namespace corvana
} // namespace webrtc
