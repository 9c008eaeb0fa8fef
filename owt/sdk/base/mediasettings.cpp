#include "owt/sdk/base/mediasettings.h"

namespace owt::base {

bool g_hardware_acceleration = true;
bool g_customized_encoder = false;
bool g_sps_pps_idr_keyframe = true;
bool g_echo_cancellation = true;
bool g_gain_control = true;
bool g_noise_suppression = true;
bool g_aec3 = true;
webrtc::AudioFrameProcessor* g_audio_frame_processor = nullptr;
ExternalVideoDecoder* g_customized_decoder = nullptr;
CustomizedAudioSource* g_customized_audio_source = nullptr;

void MediaSettings::SetHardwareAcceleration(bool enabled)
{
    g_hardware_acceleration = enabled;
}

void MediaSettings::SetAudioEffectModule(bool enabled, webrtc::AudioFrameProcessor* module)
{
    if (enabled)
        g_audio_frame_processor = module;
}

void MediaSettings::SetEchoCanceller3(bool enabled)
{
    g_aec3 = enabled;
}

} // namespace owt::base
