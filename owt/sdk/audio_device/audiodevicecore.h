#pragma once
// The platform device on the system's sound endpoints (platform/rtc/core_audio.h):
// enumeration and selection, speaker and microphone controls, level meters,
// a test speaker opened beside the selected one, stereo flags, the built-in
// echo canceller's settings and the switches for capturing played-out sound.
// Made with `builtin_aec` (keep an echo-cancellation object) and `loopback`
// (record what the default playout device plays). Callers may come from any
// thread: the main lock serializes selection, initialization and the
// availability queries; the volume lock the system volume calls; the
// test-speaker lock the test device. Opening and running the streams is not
// built yet: the stream operations refuse.

#include "owt/sdk/audio_device/audiodevicegeneric.h"
#include "platform/rtc/core_audio.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

class AudioDeviceWindowsCore : public AudioDeviceGeneric {
public:
    static bool CoreAudioIsSupported(bool builtin_aec, bool loopback);

    AudioDeviceWindowsCore(bool builtin_aec, bool loopback);
    ~AudioDeviceWindowsCore() override;

    int32_t ActiveAudioLayer(AudioLayer& layer) const override;
    InitStatus Init() override;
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

    int32_t PlayoutIsAvailable(bool& available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool& available) override;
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

    int32_t SpeakerVolumeIsAvailable(bool& available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t& volume) const override;
    int32_t SpeakerVolumePeakValue(float& peak) const override;
    int32_t SpeakerVolumePeakValueForTest(float& peak) const override;
    int32_t MaxSpeakerVolume(uint32_t& volume) const override;
    int32_t MinSpeakerVolume(uint32_t& volume) const override;
    int32_t MicrophoneVolumeIsAvailable(bool& available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t& volume) const override;
    int32_t MicrophoneVolumePeakValue(float& peak) const override;
    int32_t MaxMicrophoneVolume(uint32_t& volume) const override;
    int32_t MinMicrophoneVolume(uint32_t& volume) const override;

    int32_t SpeakerMuteIsAvailable(bool& available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool& enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool& available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool& enabled) const override;

    int32_t StereoPlayoutIsAvailable(bool& available) override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool& enabled) const override;
    int32_t StereoRecordingIsAvailable(bool& available) override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool& enabled) const override;

    int32_t PlayoutDelay(uint16_t& delay_ms) const override;
    bool BuiltInAECIsAvailable() const override;
    int32_t EnableBuiltInAEC(bool enable) override;

    int32_t SetDMOAECMode(int32_t mode) override;
    int32_t GetDMOAECMode(int32_t* mode) override;
    int32_t SetCaptureAudioPlayout(bool enable) override;
    bool GetCaptureAudioPlayout() override;
    int32_t EnableCaptureAudioCard(bool enable, int32_t kind) override;

    void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

    // The capture-audio-card switch and how many paths asked for it.
    bool CaptureAudioCard() const { return m_captureAudioCard; }
    int32_t CaptureAudioCardUsers() const { return m_captureAudioCardUsers; }

private:
    // The echo canceller's settings; its processing runs with the streams.
    struct EchoCanceller {
        int32_t systemMode { 0 };
    };

    using Endpoint = coreaudio::Endpoint;
    static coreaudio::Role RoleOf(WindowsDeviceType type);

    int RefreshDeviceList(coreaudio::DataFlow flow);
    int16_t DeviceListCount(coreaudio::DataFlow flow) const;
    int GetListDevice(coreaudio::DataFlow flow, int index, Endpoint* endpoint) const;
    int GetDefaultDevice(coreaudio::DataFlow flow, coreaudio::Role role, Endpoint* endpoint) const;
    int GetDefaultDeviceIndex(coreaudio::DataFlow flow, coreaudio::Role role) const;
    int EnumerateEndpointDevicesAll(coreaudio::DataFlow flow) const;
    void TraceError(int error) const;
    int32_t MuteIsAvailable(const std::optional<Endpoint>& device, bool& available) const;
    int32_t SetMute(bool initialized, const std::optional<Endpoint>& device, bool enable);
    int32_t GetMute(bool initialized, const std::optional<Endpoint>& device, bool& enabled) const;

    std::unique_ptr<coreaudio::DeviceEnumerator> m_enumerator;
    AudioDeviceBuffer* m_audioBuffer { nullptr };

    mutable std::recursive_mutex m_mutex;
    mutable std::mutex m_testSpeakerMutex;
    mutable std::mutex m_volumeMutex;

    std::optional<std::vector<Endpoint>> m_renderCollection;
    std::optional<std::vector<Endpoint>> m_captureCollection;
    std::optional<Endpoint> m_renderDevice;
    std::optional<Endpoint> m_testRenderDevice;
    std::optional<Endpoint> m_captureDevice;
    std::unique_ptr<coreaudio::SimpleAudioVolume> m_renderSimpleVolume;
    std::unique_ptr<coreaudio::EndpointVolume> m_captureVolume;
    std::unique_ptr<coreaudio::AudioMeter> m_renderMeter;
    std::unique_ptr<coreaudio::AudioMeter> m_testRenderMeter;
    std::unique_ptr<coreaudio::AudioMeter> m_captureMeter;
    std::unique_ptr<EchoCanceller> m_echoCanceller;

    bool m_initialized { false };
    bool m_recording { false };
    bool m_playing { false };
    bool m_recIsInitialized { false };
    bool m_playIsInitialized { false };
    bool m_speakerIsInitialized { false };
    bool m_microphoneIsInitialized { false };
    bool m_builtInAecEnabled { false };
    bool m_loopback { false };
    bool m_captureAudioCard { false };
    bool m_captureAudioPlayout { false };
    int32_t m_captureAudioCardUsers { 0 };

    bool m_usingOutputDeviceIndex { false };
    WindowsDeviceType m_outputDevice { AudioDeviceModule::kDefaultCommunicationDevice };
    uint16_t m_outputDeviceIndex { 0 };
    std::string m_outputDeviceId;
    std::string m_outputDeviceName;
    bool m_usingInputDeviceIndex { false };
    WindowsDeviceType m_inputDevice { AudioDeviceModule::kDefaultCommunicationDevice };
    uint16_t m_inputDeviceIndex { 0 };
    std::string m_inputDeviceId;
    std::string m_inputDeviceName;

    uint16_t m_recChannelsPrioList[3] { 2, 1, 4 };
    uint16_t m_playChannelsPrioList[4] { 2, 1, 4, 8 };
    uint16_t m_recChannels { 2 };
    uint16_t m_playChannels { 2 };
};

} // namespace corvana
} // namespace webrtc
