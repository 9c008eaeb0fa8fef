#pragma once
// The audio device module as the factories, channels and settings see it: a
// counted object that drives one sound card. The module with real devices
// lives with the conference toolkit (owt/sdk/audio_device); this layer only
// declares the interface, the engine's transport and the buffer between them.
// Every operation has a refusing default (-1, false), so a module that leaves
// one out refuses it. The dummy module stands in where none is given: it plays
// and records nothing and refuses the added operations, logging each refusal.

#include "platform/rtc/ref_count.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace webrtc {
inline namespace corvana {

// Device names and ids are UTF-8 in buffers of this size, zero-terminated.
constexpr size_t kAdmMaxDeviceNameSize = 128;
constexpr size_t kAdmMaxGuidSize = 128;

// What the module hands recorded audio to and asks playout audio from.
// Recorded blocks carry two flags: `sound_card_source` (the block is the
// sound card's output: a stereo block sent as one channel keeps its right
// channel instead of the average) and `process` (false: the block skips the
// voice processing and the effect stage and goes to the senders as it is).
// A playout request carries `capture_audio_card`: the mix's right channel is
// silenced, since the audio-card path records this playout and sends its right
// channel only.
class AudioTransport {
public:
    virtual ~AudioTransport() = default;
    virtual int32_t RecordedDataIsAvailable(const void* samples, size_t frames, size_t bytes_per_frame,
        size_t channels, uint32_t sample_rate, uint32_t delay_ms, int32_t clock_drift, uint32_t mic_level,
        bool key_pressed, uint32_t& new_mic_level, bool sound_card_source, bool process)
        = 0;
    virtual int32_t NeedMorePlayData(size_t frames, size_t bytes_per_frame, size_t channels, uint32_t sample_rate,
        void* samples, size_t& frames_out, int64_t* elapsed_ms, int64_t* ntp_ms, bool capture_audio_card)
        = 0;
};

class AudioDeviceModule : public rtc::RefCountInterface {
public:
    enum AudioLayer { kPlatformDefaultAudio = 0, kWindowsCoreAudio = 1, kWindowsCoreAudio2 = 2, kDummyAudio = 10 };
    enum WindowsDeviceType { kDefaultCommunicationDevice = -1, kDefaultDevice = -2 };

    virtual int32_t ActiveAudioLayer(AudioLayer* layer) const = 0;
    virtual int32_t RegisterAudioCallback(AudioTransport*) { return -1; }
    virtual int32_t Init() { return -1; }
    virtual int32_t Terminate() { return -1; }
    virtual bool Initialized() const { return false; }

    virtual int16_t PlayoutDevices() { return -1; }
    virtual int16_t RecordingDevices() { return -1; }
    // Index 65535 (-1) is the default communication device.
    virtual int32_t PlayoutDeviceName(uint16_t, char*, char*) { return -1; }
    virtual int32_t RecordingDeviceName(uint16_t, char*, char*) { return -1; }
    virtual int32_t DefaultPlayoutDeviceName(char*, char*) { return -1; }
    virtual int32_t DefaultRecordingDeviceName(char*, char*) { return -1; }
    virtual int32_t CurrentPlayoutDeviceName(char*, char*) { return -1; }
    virtual int32_t CurrentRecordingDeviceName(char*, char*) { return -1; }
    virtual int32_t SetPlayoutDevice(WindowsDeviceType) { return -1; }
    virtual int32_t SetPlayoutDevice(uint16_t) { return -1; }
    virtual int32_t SetRecordingDevice(WindowsDeviceType) { return -1; }
    virtual int32_t SetRecordingDevice(uint16_t) { return -1; }

    virtual int32_t PlayoutIsAvailable(bool*) { return -1; }
    virtual int32_t InitPlayout() { return -1; }
    virtual bool PlayoutIsInitialized() const { return false; }
    virtual int32_t RecordingIsAvailable(bool*) { return -1; }
    virtual int32_t InitRecording() { return -1; }
    virtual bool RecordingIsInitialized() const { return false; }
    virtual int32_t StartPlayout() { return -1; }
    virtual int32_t StopPlayout() { return -1; }
    virtual bool Playing() const { return false; }
    virtual int32_t StartRecording() { return -1; }
    virtual int32_t StopRecording() { return -1; }
    virtual bool Recording() const { return false; }

    virtual int32_t InitSpeaker() { return -1; }
    // Opens a playout device for its level meter only; the selected one is left alone.
    virtual int32_t InitSpeakerForTest(uint16_t) { return -1; }
    virtual int32_t UnInitSpeakerForTest(uint16_t) { return -1; }
    virtual bool SpeakerIsInitialized() const { return false; }
    virtual int32_t InitMicrophone() { return -1; }
    virtual bool MicrophoneIsInitialized() const { return false; }

    // Volumes are 0-255, peaks 0.0-1.0.
    virtual int32_t SpeakerVolumeIsAvailable(bool*) { return -1; }
    virtual int32_t SetSpeakerVolume(uint32_t) { return -1; }
    virtual int32_t SpeakerVolume(uint32_t*) const { return -1; }
    virtual int32_t SpeakerVolumePeakValue(float*) const { return -1; }
    virtual int32_t SpeakerVolumePeakValueForTest(float*) const { return -1; }
    virtual int32_t MaxSpeakerVolume(uint32_t*) const { return -1; }
    virtual int32_t MinSpeakerVolume(uint32_t*) const { return -1; }
    virtual int32_t MicrophoneVolumeIsAvailable(bool*) { return -1; }
    virtual int32_t SetMicrophoneVolume(uint32_t) { return -1; }
    virtual int32_t MicrophoneVolume(uint32_t*) const { return -1; }
    virtual int32_t MicrophoneVolumePeakValue(float*) const { return -1; }
    // The settings' name for the microphone's peak.
    int32_t MicrophoneLevel(float* level) const { return MicrophoneVolumePeakValue(level); }
    virtual int32_t MaxMicrophoneVolume(uint32_t*) const { return -1; }
    virtual int32_t MinMicrophoneVolume(uint32_t*) const { return -1; }

    virtual int32_t SpeakerMuteIsAvailable(bool*) { return -1; }
    virtual int32_t SetSpeakerMute(bool) { return -1; }
    virtual int32_t SpeakerMute(bool*) const { return -1; }
    virtual int32_t MicrophoneMuteIsAvailable(bool*) { return -1; }
    virtual int32_t SetMicrophoneMute(bool) { return -1; }
    virtual int32_t MicrophoneMute(bool*) const { return -1; }

    virtual int32_t StereoPlayoutIsAvailable(bool*) const { return -1; }
    virtual int32_t SetStereoPlayout(bool) { return -1; }
    virtual int32_t StereoPlayout(bool*) const { return -1; }
    virtual int32_t StereoRecordingIsAvailable(bool*) const { return -1; }
    virtual int32_t SetStereoRecording(bool) { return -1; }
    virtual int32_t StereoRecording(bool*) const { return -1; }

    virtual int32_t PlayoutDelay(uint16_t*) const { return -1; }
    virtual bool BuiltInAECIsAvailable() const { return false; }
    virtual bool BuiltInAGCIsAvailable() const { return false; }
    virtual bool BuiltInNSIsAvailable() const { return false; }
    virtual int32_t EnableBuiltInAEC(bool) { return -1; }
    virtual int32_t EnableBuiltInAGC(bool) { return -1; }
    virtual int32_t EnableBuiltInNS(bool) { return -1; }

    virtual int32_t SetDMOAECMode(int32_t) { return -1; }
    virtual int32_t GetDMOAECMode(int32_t*) { return -1; }
    virtual int32_t SetCaptureAudioPlayout(bool) { return -1; }
    virtual bool GetCaptureAudioPlayout() { return false; }
    // Records what the sound card plays (kind: which path asks); 0 or -1.
    virtual int32_t EnableCaptureAudioCard(bool enable, int32_t kind) = 0;
    virtual int32_t AudioSourceControl(int32_t, int32_t) { return 0; }

protected:
    ~AudioDeviceModule() override = default;
};

rtc::scoped_refptr<AudioDeviceModule> CreateDummyAudioDeviceModule();

// The module a factory makes when it is given none: the audio device library
// installs its maker (this layer cannot reach it). Without a maker, or when
// the maker makes none, the factory takes the dummy.
using DefaultAudioDeviceModuleMaker = std::function<rtc::scoped_refptr<AudioDeviceModule>()>;
void SetDefaultAudioDeviceModuleMaker(DefaultAudioDeviceModuleMaker maker);
rtc::scoped_refptr<AudioDeviceModule> CreateDefaultAudioDeviceModule();

} // namespace corvana
} // namespace webrtc
