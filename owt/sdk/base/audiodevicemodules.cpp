#include "owt/sdk/base/audiodevicemodules.h"

#include <mutex>

namespace owt::base {

namespace {

std::mutex g_makersMutex;
AudioCardModuleMaker g_audioCardMaker;
CustomizedModuleMaker g_customizedMaker;

} // namespace

void SetAudioDeviceModuleMakers(AudioCardModuleMaker audio_card, CustomizedModuleMaker customized)
{
    std::lock_guard lock(g_makersMutex);
    g_audioCardMaker = std::move(audio_card);
    g_customizedMaker = std::move(customized);
}

rtc::scoped_refptr<webrtc::AudioDeviceModule> CreateAudioCardAudioDeviceModule()
{
    AudioCardModuleMaker maker;
    {
        std::lock_guard lock(g_makersMutex);
        maker = g_audioCardMaker;
    }
    return maker ? maker() : nullptr;
}

rtc::scoped_refptr<webrtc::AudioDeviceModule> CreateCustomizedAudioDeviceModule(CustomizedAudioSource* source)
{
    CustomizedModuleMaker maker;
    {
        std::lock_guard lock(g_makersMutex);
        maker = g_customizedMaker;
    }
    return maker ? maker(source) : nullptr;
}

} // namespace owt::base
