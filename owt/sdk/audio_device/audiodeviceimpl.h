#pragma once
// The audio device module front: checks the module's state, logs each call,
// records the start and stop results in histograms and forwards to its one
// platform device. It takes no lock of its own; the device serializes.
// `Create` is the system's way to make a module (the interface itself lives
// in the media layer, which cannot reach this library).

#include "owt/sdk/audio_device/audiodevicegeneric.h"
#include "platform/rtc/audio_device_buffer.h"

#include <memory>

namespace webrtc {
inline namespace corvana {

class AudioDeviceModuleImpl : public AudioDeviceModule {
public:
    enum PlatformType { kPlatformNotSupported = 0, kPlatformWin32 = 1 };

    // `id` is not used. Null for the second Core Audio layer, a layer without a
    // device here, or when the system's endpoints cannot be reached.
    static rtc::scoped_refptr<AudioDeviceModule> Create(
        int32_t id, AudioLayer layer, bool builtin_aec = false, bool loopback = false);
    static rtc::scoped_refptr<AudioDeviceModule> Create(AudioLayer layer, bool builtin_aec, bool loopback);

    // A module around a given device (also for tests).
    AudioDeviceModuleImpl(AudioLayer layer, std::unique_ptr<AudioDeviceGeneric> device);
    // A module without a device yet; only Create makes one.
    explicit AudioDeviceModuleImpl(AudioLayer layer);
    ~AudioDeviceModuleImpl() override;

    AudioDeviceBuffer& audio_device_buffer() { return m_audioDeviceBuffer; }

    int32_t ActiveAudioLayer(AudioLayer* layer) const override;
    int32_t RegisterAudioCallback(AudioTransport* transport) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override;

    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t DefaultPlayoutDeviceName(char* name, char* guid) override;
    int32_t DefaultRecordingDeviceName(char* name, char* guid) override;
    int32_t CurrentPlayoutDeviceName(char* name, char* guid) override;
    int32_t CurrentRecordingDeviceName(char* name, char* guid) override;
    int32_t SetPlayoutDevice(WindowsDeviceType device) override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType device) override;
    int32_t SetRecordingDevice(uint16_t index) override;

    int32_t PlayoutIsAvailable(bool* available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool* available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;

    int32_t InitSpeaker() override;
    int32_t InitSpeakerForTest(uint16_t index) override;
    int32_t UnInitSpeakerForTest(uint16_t index) override;
    bool SpeakerIsInitialized() const override;
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override;

    int32_t SpeakerVolumeIsAvailable(bool* available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t* volume) const override;
    int32_t SpeakerVolumePeakValue(float* peak) const override;
    int32_t SpeakerVolumePeakValueForTest(float* peak) const override;
    int32_t MaxSpeakerVolume(uint32_t* volume) const override;
    int32_t MinSpeakerVolume(uint32_t* volume) const override;
    int32_t MicrophoneVolumeIsAvailable(bool* available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t* volume) const override;
    int32_t MicrophoneVolumePeakValue(float* peak) const override;
    int32_t MaxMicrophoneVolume(uint32_t* volume) const override;
    int32_t MinMicrophoneVolume(uint32_t* volume) const override;

    int32_t SpeakerMuteIsAvailable(bool* available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool* enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool* available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool* enabled) const override;

    int32_t StereoPlayoutIsAvailable(bool* available) const override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool* enabled) const override;
    int32_t StereoRecordingIsAvailable(bool* available) const override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool* enabled) const override;

    int32_t PlayoutDelay(uint16_t* delay_ms) const override;
    bool BuiltInAECIsAvailable() const override;
    bool BuiltInAGCIsAvailable() const override;
    bool BuiltInNSIsAvailable() const override;
    int32_t EnableBuiltInAEC(bool enable) override;
    int32_t EnableBuiltInAGC(bool enable) override;
    int32_t EnableBuiltInNS(bool enable) override;

    int32_t SetDMOAECMode(int32_t mode) override;
    int32_t GetDMOAECMode(int32_t* mode) override;
    int32_t SetCaptureAudioPlayout(bool enable) override;
    bool GetCaptureAudioPlayout() override;
    int32_t EnableCaptureAudioCard(bool enable, int32_t kind) override;
    int32_t AudioSourceControl(int32_t, int32_t) override { return 0; }

private:
    int32_t CheckPlatform();
    int32_t CreatePlatformSpecificObjects(bool builtin_aec, bool loopback);
    int32_t AttachAudioBuffer();

    const AudioLayer m_audioLayer;
    PlatformType m_platformType { kPlatformNotSupported };
    bool m_initialized { false };
    AudioDeviceBuffer m_audioDeviceBuffer;
    std::unique_ptr<AudioDeviceGeneric> m_audioDevice;
};

} // namespace corvana
} // namespace webrtc
