#pragma once
// Where the factories get the audio device modules of the screen-sharing
// and custom paths: the sound card's output (loopback) and an application's
// frame source. By default they are the audio device library's (which make
// none without a sound server: the factory then goes on with the layer's dummy
// module); tests install others before the first factory is made.

#include "platform/rtc/audio_device.h"

#include <functional>

namespace owt::base {

class CustomizedAudioSource;

using AudioCardModuleMaker = std::function<rtc::scoped_refptr<webrtc::AudioDeviceModule>()>;
using CustomizedModuleMaker
    = std::function<rtc::scoped_refptr<webrtc::AudioDeviceModule>(CustomizedAudioSource* source)>;

void SetAudioDeviceModuleMakers(AudioCardModuleMaker audio_card, CustomizedModuleMaker customized);

// The normal factory's module, which the media layer makes itself when it is
// given none: the Core Audio module of the default devices. Installed once,
// before the first factory is made.
void InstallDefaultAudioDeviceModuleMaker();

// Null when no maker is installed or it made none.
rtc::scoped_refptr<webrtc::AudioDeviceModule> CreateAudioCardAudioDeviceModule();
rtc::scoped_refptr<webrtc::AudioDeviceModule> CreateCustomizedAudioDeviceModule(CustomizedAudioSource* source);

} // namespace owt::base
