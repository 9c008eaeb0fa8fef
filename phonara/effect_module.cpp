/*
 * Runs audio frames through named effects and hands captured frames on to a sink. Capture and
 * playout have a table each, and a frame passes the enabled effects of its table in the map's
 * unspecified order, so no effect may count on running before another.
 */
#include "phonara/detail/effect_module.h"

#include <unordered_set>
#include <utility>

#include "phonara/detail/delay_filter.h"

namespace phonara {

AudioEffectModuleImpl::AudioEffectModuleImpl()
{
    // The unique_ptr holds the filter until the table has it, so a throwing emplace does not leak
    // it.
    auto delay = std::make_unique<DelayFilter>();
    m_captureEffects.emplace("delay", delay.get());
    m_builtinDelay = delay.release();
}

AudioEffectModuleImpl::~AudioEffectModuleImpl()
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    // One effect may stand in both tables: each is destroyed once.
    std::unordered_set<AudioEffect*> owned;
    for (auto& [name, effect] : m_captureEffects)
        owned.insert(effect);
    for (auto& [name, effect] : m_playoutEffects)
        owned.insert(effect);
    owned.insert(m_builtinDelay);
    m_captureEffects.clear();
    m_playoutEffects.clear();
    for (AudioEffect* effect : owned)
        delete effect;
}

void AudioEffectModuleImpl::Process(std::unique_ptr<webrtc::AudioFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    for (auto& [name, effect] : m_captureEffects) {
        if (effect->IsEnabled())
            effect->Process(frame.get());
    }
    // The sink runs with both locks held and neither is recursive, so it must not call back into
    // this module. Without a sink the frame is freed on return.
    std::lock_guard<std::mutex> sinkLock(m_sinkLock);
    if (m_sink)
        m_sink(std::move(frame));
}

void AudioEffectModuleImpl::ProcessOther(webrtc::AudioFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    for (auto& [name, effect] : m_playoutEffects) {
        if (effect->IsEnabled())
            effect->ProcessOther(frame);
    }
}

void AudioEffectModuleImpl::SetSink(OnAudioFrameCallback sink)
{
    // Declared outside the locked block, so the old callback and what it captured are destroyed
    // after the lock is released.
    OnAudioFrameCallback previous;
    {
        std::lock_guard<std::mutex> lock(m_sinkLock);
        previous = std::exchange(m_sink, std::move(sink));
    }
}

void AudioEffectModuleImpl::EnableEffect(std::string name, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    if (auto it = m_captureEffects.find(name); it != m_captureEffects.end())
        it->second->SetEnabled(enabled);
    if (auto it = m_playoutEffects.find(name); it != m_playoutEffects.end())
        it->second->SetEnabled(enabled);
}

bool AudioEffectModuleImpl::IsEffectEnabled(std::string name)
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    bool enabled = false;
    if (auto it = m_captureEffects.find(name); it != m_captureEffects.end())
        enabled = it->second->IsEnabled();
    // For a name in both tables the playout effect's state wins; a name in neither gives false.
    if (auto it = m_playoutEffects.find(name); it != m_playoutEffects.end())
        enabled = it->second->IsEnabled();
    return enabled;
}

void AudioEffectModuleImpl::AddEffect(std::string name, AudioEffect* effect, bool capture)
{
    if (!effect)
        return;
    std::lock_guard<std::mutex> lock(m_effectsLock);
    TableFor(capture).emplace(std::move(name), effect);
}

void AudioEffectModuleImpl::RemoveEffect(std::string name, bool capture)
{
    std::lock_guard<std::mutex> lock(m_effectsLock);
    // Only the entry goes, not the effect: the destructor frees what it still finds in a table,
    // plus the built-in delay.
    TableFor(capture).erase(name);
}

} // namespace phonara
