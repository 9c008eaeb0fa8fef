#pragma once
// The one implementation of AudioEffectModule. Process runs on the media
// layer's audio task queue, ProcessOther on the playout thread, the table
// operations on any thread: one lock serialises them all, so no effect runs
// twice at once and no table changes during a run. Lock order: effects, then
// sink.

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "phonara/audio_effect.h"

namespace phonara {

class AudioEffectModuleImpl final : public AudioEffectModule {
public:
    AudioEffectModuleImpl();
    ~AudioEffectModuleImpl() override;

    void Process(std::unique_ptr<webrtc::AudioFrame> frame) override;
    void ProcessOther(webrtc::AudioFrame* frame) override;
    void SetSink(OnAudioFrameCallback sink) override;
    void EnableEffect(std::string name, bool enabled) override;
    bool IsEffectEnabled(std::string name) override;
    void AddEffect(std::string name, AudioEffect* effect, bool capture) override;
    void RemoveEffect(std::string name, bool capture) override;

private:
    using Table = std::unordered_map<std::string, AudioEffect*>;
    Table& TableFor(bool capture) { return capture ? m_captureEffects : m_playoutEffects; }

    std::mutex m_sinkLock;
    OnAudioFrameCallback m_sink;
    std::mutex m_effectsLock;
    Table m_captureEffects;
    Table m_playoutEffects;
    // The module made it and nobody else holds it: freed here even when a host
    // took "delay" out of the table.
    AudioEffect* m_builtinDelay { nullptr };
};

} // namespace phonara
