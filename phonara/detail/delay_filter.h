#pragma once
// The module's built-in effect "delay": holds captured audio back by whole
// frames. Nothing in the program sets a delay, so it passes every frame
// through; a delay is given only at construction (tests).

#include <cstdint>
#include <deque>
#include <memory>

#include "phonara/audio_effect.h"

namespace phonara {

class DelayFilter final : public AudioEffect {
public:
    explicit DelayFilter(int32_t delayMs = 0)
        : m_delayMs(delayMs)
    {
    }

    int Kind() override { return 0; }
    void Process(webrtc::AudioFrame* frame) override;
    void ProcessOther(webrtc::AudioFrame*) override { }

    size_t QueuedFrames() const { return m_frameQueue.size(); }

private:
    std::deque<std::shared_ptr<webrtc::AudioFrame>> m_frameQueue;
    int32_t m_delayMs { 0 };
};

} // namespace phonara
