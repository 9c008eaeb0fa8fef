#pragma once
// The audio-effect stage that the media layer runs over captured and played
// frames, as the Phonara library hands it out, and the base of every effect.
// Self-contained: a host's effect links nothing of the library, so the base's
// lock and flag are inline here. The virtual slot order of both classes is part
// of the contract between Velmora and libPhonara.so (one compiler, one standard
// library: strings, callables and unique_ptrs cross the boundary by value).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/rtc/audio_frame.h"

// One effect, run in place on the thread of the stage that calls it. A new
// effect is enabled. Slot order: Kind, SetEnabled, IsEnabled, Process,
// ProcessOther, destructor.
class AudioEffect {
public:
    AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    virtual int Kind() = 0;
    virtual void SetEnabled(bool enabled)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_enabled.store(enabled, std::memory_order_relaxed);
    }
    // Read without the lock: the stage asks on every frame.
    virtual bool IsEnabled() { return m_enabled.load(std::memory_order_relaxed); }
    virtual void Process(webrtc::AudioFrame* frame) = 0;
    virtual void ProcessOther(webrtc::AudioFrame* frame) = 0;
    virtual ~AudioEffect() = default;

private:
    std::mutex m_lock;
    // Atomic so that a host's own SetEnabled may race the stage's reads.
    std::atomic<bool> m_enabled { true };
};
static_assert(sizeof(std::atomic<bool>) == 1);

// The module: two tables of named effects, one run on captured frames (then
// handed to the sink), one on played frames. It owns an effect while the effect
// stands in one of its tables. An effect or the sink must not call back into
// the module (its locks are not recursive). Slot order after the processor's:
// EnableEffect, IsEffectEnabled, AddEffect, RemoveEffect.
class AudioEffectModule : public webrtc::AudioFrameProcessor {
public:
    virtual void EnableEffect(std::string name, bool enabled) = 0;
    virtual bool IsEffectEnabled(std::string name) = 0;
    // Not stored when the chosen table holds the name already: the effect stays
    // the caller's. A null effect is ignored.
    virtual void AddEffect(std::string name, AudioEffect* effect, bool capture) = 0;
    // Hands the effect back to the caller; the other table's entry stays.
    virtual void RemoveEffect(std::string name, bool capture) = 0;
};

// {A4235D1A-9A4B-4A11-858E-8D171D6002F7} as it lies in memory.
inline constexpr uint8_t IID_AudioEffectModule[16] = { 0x1A, 0x5D, 0x23, 0xA4, 0x4B, 0x9A, 0x11, 0x4A, 0x85,
    0x8E, 0x8D, 0x17, 0x1D, 0x60, 0x02, 0xF7 };

// The library's two exports, found by name after dlopen. Both return 0; the
// outcome is in *module (set it to null before creating).
extern "C" {
using CreateAudioEffectModuleFn = int32_t (*)(const void* iid, AudioEffectModule** module);
using DestroyAudioEffectModuleFn = int32_t (*)(const void* iid, AudioEffectModule** module);
}
inline constexpr const char* kCreateAudioEffectModule = "CreateAudioEffectModule";
inline constexpr const char* kDestroyAudioEffectModule = "DestroyAudioEffectModule";
