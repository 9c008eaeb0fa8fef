#pragma once
// The stream layer's process-wide switches: plain values with their initial
// settings, written only through the setters below by the room media wrapper
// (before the first factory is made) and read by the peer connection
// dependency factory. No lock: they are written before any reader runs.

#include "platform/rtc/audio_frame.h"

namespace owt::base {

class CustomizedAudioSource; // a source of audio frames for the custom factory
class ExternalVideoDecoder; // an application's own video decoder

extern bool g_hardware_acceleration;
extern bool g_customized_encoder;
extern bool g_sps_pps_idr_keyframe;
extern bool g_echo_cancellation;
extern bool g_gain_control;
extern bool g_noise_suppression;
extern bool g_aec3;
extern webrtc::AudioFrameProcessor* g_audio_frame_processor;
extern ExternalVideoDecoder* g_customized_decoder;
extern CustomizedAudioSource* g_customized_audio_source;

class MediaSettings {
public:
    // Counts only before the factory object is first made.
    static void SetHardwareAcceleration(bool enabled);
    // Stores the module only when enabled is true; false keeps what was stored.
    static void SetAudioEffectModule(bool enabled, webrtc::AudioFrameProcessor* module);
    static void SetEchoCanceller3(bool enabled);
};

// The same store under the audio effect code's name.
inline void SetAudioFrameProcessor(bool enabled, webrtc::AudioFrameProcessor* processor)
{
    MediaSettings::SetAudioEffectModule(enabled, processor);
}

} // namespace owt::base
