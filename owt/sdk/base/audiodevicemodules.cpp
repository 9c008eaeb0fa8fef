/*
 * Keeps two replaceable makers behind the functions that create modules, and installs the media
 * layer's default one. A maker is copied under g_makersMutex and called after the lock is
 * released, so a slow maker blocks nobody and one that installs other makers does not deadlock. An
 * empty maker gives a null module, since calling an empty std::function would throw.
 */
#include "owt/sdk/base/audiodevicemodules.h"

#include "owt/sdk/audio_device/audiodeviceimpl.h"
#include "owt/sdk/audio_device/customizedaudiodevicemodule.h"

#include <memory>
#include <mutex>

namespace owt::base {

namespace {

rtc::scoped_refptr<webrtc::AudioDeviceModule> MakeAudioCardModule()
{
    return webrtc::AudioDeviceModuleImpl::Create(1, webrtc::AudioDeviceModule::kPlatformDefaultAudio, false, true);
}

// The module owns the source from here on.
rtc::scoped_refptr<webrtc::AudioDeviceModule> MakeCustomizedModule(CustomizedAudioSource* source)
{
    return webrtc::CustomizedAudioDeviceModule::Create(std::unique_ptr<CustomizedAudioSource>(source));
}

std::mutex g_makersMutex;
AudioCardModuleMaker g_audioCardMaker = MakeAudioCardModule;
CustomizedModuleMaker g_customizedMaker = MakeCustomizedModule;

} // namespace

void InstallDefaultAudioDeviceModuleMaker()
{
    static std::once_flag once;
    // Later calls do nothing. The module itself is made only when the media layer calls the
    // lambda.
    std::call_once(once, [] {
        webrtc::SetDefaultAudioDeviceModuleMaker([]() -> rtc::scoped_refptr<webrtc::AudioDeviceModule> {
            return webrtc::AudioDeviceModuleImpl::Create(
                0, webrtc::AudioDeviceModule::kPlatformDefaultAudio, false, false);
        });
    });
}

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
    // Without a maker the source is not touched, so nobody has taken ownership of it.
    return maker ? maker(source) : nullptr;
}

} // namespace owt::base
