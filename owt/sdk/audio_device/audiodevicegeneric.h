/*
 * Declares the interface through which the module drives a concrete audio backend. Most operations
 * are pure virtual, so a backend must answer them even if only to refuse; the rest have default
 * bodies. A result of -1 means failure, and values travel back through reference parameters that
 * the module copies to its caller unless the result is -1. The module attaches its buffer before
 * Init, and it refuses a change of stereo mode once the matching side is initialized.
 */
#pragma once
// The platform device behind an audio device module: one object per module,
// owned by it, reached through the module front (which checks the module's
// state and logs). The added operations have defaults here that refuse and
// log "<operation>: Not supported on this platform"; the capture-playout query
// answers true by default, as the engine expects of devices that cannot tell.

#include "platform/rtc/audio_device.h"
#include "platform/rtc/audio_device_buffer.h"

#include <cstdint>

namespace webrtc {
inline namespace corvana {

class AudioDeviceGeneric {
public:
    // The module reports these numbers to a histogram with NUM_STATUSES as the exclusive upper
    // bound, so valid samples are 0 to 3. A new status goes just before NUM_STATUSES; renumbering
    // the others would change the meaning of recorded samples.
    enum InitStatus { OK = 0, PLAYOUT_ERROR = 1, RECORDING_ERROR = 2, OTHER_ERROR = 3, NUM_STATUSES = 4 };
    using AudioLayer = AudioDeviceModule::AudioLayer;
    using WindowsDeviceType = AudioDeviceModule::WindowsDeviceType;

    // Virtual because the module takes and creates devices as std::unique_ptr to this base, and
    // deleting through it must run the derived destructor.
    virtual ~AudioDeviceGeneric() = default;

    virtual int32_t ActiveAudioLayer(AudioLayer& layer) const = 0;
    // Any status but OK makes the module's Init return -1 and leaves it uninitialized, so a later
    // call may arrive here again.
    virtual InitStatus Init() = 0;
    // On -1 the module still counts as initialized and may call this again.
    virtual int32_t Terminate() = 0;
    virtual bool Initialized() const = 0;

    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    // On 0 the module logs name as a C string, so it has to be terminated by then. The module
    // rejects a null name beforehand but passes a null guid on.
    virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t DefaultPlayoutDeviceName(char* name, char* guid) = 0;
    virtual int32_t DefaultRecordingDeviceName(char* name, char* guid) = 0;
    virtual int32_t CurrentPlayoutDeviceName(char* name, char* guid) = 0;
    virtual int32_t CurrentRecordingDeviceName(char* name, char* guid) = 0;
    virtual int32_t SetPlayoutDevice(WindowsDeviceType device) = 0;
    virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
    virtual int32_t SetRecordingDevice(WindowsDeviceType device) = 0;
    virtual int32_t SetRecordingDevice(uint16_t index) = 0;

    // The result says whether the question could be answered, and available carries the answer
    // itself: 0 with false is a valid reply.
    virtual int32_t PlayoutIsAvailable(bool& available) = 0;
    virtual int32_t InitPlayout() = 0;
    virtual bool PlayoutIsInitialized() const = 0;
    virtual int32_t RecordingIsAvailable(bool& available) = 0;
    virtual int32_t InitRecording() = 0;
    virtual bool RecordingIsInitialized() const = 0;
    virtual int32_t StartPlayout() = 0;
    // Can arrive when nothing is playing, because the module does not check Playing before it.
    virtual int32_t StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int32_t StartRecording() = 0;
    virtual int32_t StopRecording() = 0;
    virtual bool Recording() const = 0;

    virtual int32_t InitSpeaker() = 0;
    virtual int32_t InitSpeakerForTest(uint16_t index) = 0;
    virtual int32_t UnInitSpeakerForTest(uint16_t index) = 0;
    virtual bool SpeakerIsInitialized() const = 0;
    virtual int32_t InitMicrophone() = 0;
    virtual bool MicrophoneIsInitialized() const = 0;

    virtual int32_t SpeakerVolumeIsAvailable(bool& available) = 0;
    virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
    virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t SpeakerVolumePeakValue(float& peak) const = 0;
    // An implementation may return 0 and leave peak alone; the module puts its caller's value in
    // first.
    virtual int32_t SpeakerVolumePeakValueForTest(float& peak) const = 0;
    virtual int32_t MaxSpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t MinSpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t MicrophoneVolumeIsAvailable(bool& available) = 0;
    virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
    virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
    virtual int32_t MicrophoneVolumePeakValue(float& peak) const = 0;
    virtual int32_t MaxMicrophoneVolume(uint32_t& volume) const = 0;
    virtual int32_t MinMicrophoneVolume(uint32_t& volume) const = 0;

    virtual int32_t SpeakerMuteIsAvailable(bool& available) = 0;
    virtual int32_t SetSpeakerMute(bool enable) = 0;
    virtual int32_t SpeakerMute(bool& enabled) const = 0;
    virtual int32_t MicrophoneMuteIsAvailable(bool& available) = 0;
    virtual int32_t SetMicrophoneMute(bool enable) = 0;
    virtual int32_t MicrophoneMute(bool& enabled) const = 0;

    virtual int32_t StereoPlayoutIsAvailable(bool& available) = 0;
    // Called by the module only while PlayoutIsInitialized is false. After any result but -1 the
    // module sets its buffer to two channels or one to match.
    virtual int32_t SetStereoPlayout(bool enable) = 0;
    virtual int32_t StereoPlayout(bool& enabled) const = 0;
    virtual int32_t StereoRecordingIsAvailable(bool& available) = 0;
    virtual int32_t SetStereoRecording(bool enable) = 0;
    virtual int32_t StereoRecording(bool& enabled) const = 0;

    virtual int32_t PlayoutDelay(uint16_t& delay_ms) const = 0;
    virtual bool BuiltInAECIsAvailable() const;
    virtual bool BuiltInAGCIsAvailable() const;
    virtual bool BuiltInNSIsAvailable() const;
    virtual int32_t EnableBuiltInAEC(bool enable);
    virtual int32_t EnableBuiltInAGC(bool enable);
    virtual int32_t EnableBuiltInNS(bool enable);

    // From here to EnableCaptureAudioCard the module forwards calls without its initialized check,
    // so an override must cope with being called before Init.
    virtual int32_t SetDMOAECMode(int32_t mode);
    virtual int32_t GetDMOAECMode(int32_t* mode);
    virtual int32_t SetCaptureAudioPlayout(bool enable);
    virtual bool GetCaptureAudioPlayout();
    virtual int32_t EnableCaptureAudioCard(bool enable, int32_t kind);
    // Unlike the other defaults, this one accepts the call silently: it returns 0 and logs
    // nothing.
    virtual int32_t AudioSourceControl(int32_t, int32_t) { return 0; }

    // The buffer is a member of the module, so the device borrows the pointer and must not delete
    // it. The call comes before Init.
    virtual void AttachAudioBuffer(AudioDeviceBuffer* buffer) = 0;
};

} // namespace corvana
} // namespace webrtc
