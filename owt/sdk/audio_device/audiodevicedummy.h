/*
 * A backend without hardware, which the module creates for kDummyAudio. It keeps no state: each
 * method that has a result returns a constant, and no reference or name buffer passed in is
 * written. A module on top of it can therefore be created, initialized and terminated, while
 * listing devices or starting audio gives -1. Optional operations that are not overridden here,
 * such as the built-in effects, fall through to the defaults of AudioDeviceGeneric.
 */
#pragma once
// The device of the dummy audio layer: it opens, closes and stops, and
// refuses everything that would reach a sound card.

#include "owt/sdk/audio_device/audiodevicegeneric.h"

namespace webrtc {
inline namespace corvana {

class AudioDeviceDummy : public AudioDeviceGeneric {
public:
    // The reference stays unwritten, and on -1 the module leaves its own caller's layer alone too.
    int32_t ActiveAudioLayer(AudioLayer&) const override { return -1; }
    // OK is what lets the module set its initialized flag; with another status the module's
    // guarded calls would keep failing before they reach this class.
    InitStatus Init() override { return OK; }
    int32_t Terminate() override { return 0; }
    // True even before Init. The module does not ask this method, it answers from its own flag.
    bool Initialized() const override { return true; }

    // The count is -1, an error, and not 0, which would mean an empty list.
    int16_t PlayoutDevices() override { return -1; }
    int16_t RecordingDevices() override { return -1; }
    int32_t PlayoutDeviceName(uint16_t, char*, char*) override { return -1; }
    int32_t RecordingDeviceName(uint16_t, char*, char*) override { return -1; }
    int32_t DefaultPlayoutDeviceName(char*, char*) override { return -1; }
    int32_t DefaultRecordingDeviceName(char*, char*) override { return -1; }
    int32_t CurrentPlayoutDeviceName(char*, char*) override { return -1; }
    int32_t CurrentRecordingDeviceName(char*, char*) override { return -1; }
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return -1; }
    int32_t SetPlayoutDevice(uint16_t) override { return -1; }
    int32_t SetRecordingDevice(WindowsDeviceType) override { return -1; }
    int32_t SetRecordingDevice(uint16_t) override { return -1; }

    int32_t PlayoutIsAvailable(bool&) override { return -1; }
    // Since PlayoutIsInitialized stays false, the module forwards each new InitPlayout to this
    // method and records another failed sample.
    int32_t InitPlayout() override { return -1; }
    bool PlayoutIsInitialized() const override { return false; }
    int32_t RecordingIsAvailable(bool&) override { return -1; }
    int32_t InitRecording() override { return -1; }
    bool RecordingIsInitialized() const override { return false; }
    int32_t StartPlayout() override { return -1; }
    // Succeeds without a start before it, as the module forwards a stop without asking Playing
    // first.
    int32_t StopPlayout() override { return 0; }
    bool Playing() const override { return false; }
    int32_t StartRecording() override { return -1; }
    int32_t StopRecording() override { return 0; }
    bool Recording() const override { return false; }

    int32_t InitSpeaker() override { return -1; }
    // Takes any index and changes nothing: SpeakerIsInitialized is still false afterwards.
    int32_t InitSpeakerForTest(uint16_t) override { return 0; }
    int32_t UnInitSpeakerForTest(uint16_t) override { return 0; }
    bool SpeakerIsInitialized() const override { return false; }
    int32_t InitMicrophone() override { return -1; }
    bool MicrophoneIsInitialized() const override { return false; }

    int32_t SpeakerVolumeIsAvailable(bool&) override { return -1; }
    int32_t SetSpeakerVolume(uint32_t) override { return -1; }
    int32_t SpeakerVolume(uint32_t&) const override { return -1; }
    int32_t SpeakerVolumePeakValue(float&) const override { return -1; }
    // Reports success but writes no value, so the caller has to fill the reference beforehand. The
    // module passes in its caller's number: 0.5 comes back as 0.5.
    int32_t SpeakerVolumePeakValueForTest(float&) const override { return 0; }
    int32_t MaxSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MinSpeakerVolume(uint32_t&) const override { return -1; }
    int32_t MicrophoneVolumeIsAvailable(bool&) override { return -1; }
    int32_t SetMicrophoneVolume(uint32_t) override { return -1; }
    int32_t MicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MicrophoneVolumePeakValue(float&) const override { return -1; }
    int32_t MaxMicrophoneVolume(uint32_t&) const override { return -1; }
    int32_t MinMicrophoneVolume(uint32_t&) const override { return -1; }

    int32_t SpeakerMuteIsAvailable(bool&) override { return -1; }
    int32_t SetSpeakerMute(bool) override { return -1; }
    int32_t SpeakerMute(bool&) const override { return -1; }
    int32_t MicrophoneMuteIsAvailable(bool&) override { return -1; }
    int32_t SetMicrophoneMute(bool) override { return -1; }
    int32_t MicrophoneMute(bool&) const override { return -1; }

    int32_t StereoPlayoutIsAvailable(bool&) override { return -1; }
    // The -1 makes the module return before it changes the channel count of its buffer.
    int32_t SetStereoPlayout(bool) override { return -1; }
    int32_t StereoPlayout(bool&) const override { return -1; }
    int32_t StereoRecordingIsAvailable(bool&) override { return -1; }
    int32_t SetStereoRecording(bool) override { return -1; }
    int32_t StereoRecording(bool&) const override { return -1; }

    int32_t PlayoutDelay(uint16_t&) const override { return -1; }
    // The pointer is dropped, so this device neither fetches nor delivers samples.
    void AttachAudioBuffer(AudioDeviceBuffer*) override {}
};

} // namespace corvana
} // namespace webrtc
