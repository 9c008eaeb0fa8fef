/*
 * Declares a module that looks like one sound device to the engine but is put together from two
 * parts. The capture thread delivers into the module's own AudioDeviceBuffer, so that buffer has
 * to outlive the capturer. Create builds the object, and Init must succeed before the recording
 * side answers. A few test hooks and peak-volume queries are answered in the class body and reach
 * neither part.
 */
#pragma once
// The custom factory's audio device module: recording comes from the
// application's frame source (CustomizedAudioCapturer); playout and the
// speaker go to an ordinary inner module. Made on the custom factory's worker
// thread; the capturer owns the source.

#include "owt/sdk/audio_device/customizedaudiocapturer.h"
#include "platform/rtc/audio_device_buffer.h"

#include <memory>
#include <mutex>

namespace webrtc {
inline namespace corvana {

class CustomizedAudioDeviceModule : public AudioDeviceModule {
public:
    // Ownership moves in with the unique_ptr, so the application must not delete the source, nor
    // use it once the last reference to the module is gone.
    static rtc::scoped_refptr<AudioDeviceModule> Create(std::unique_ptr<owt::base::AudioFrameSource> source);
    // Tests give the capturer's clock and the inner module.
    static rtc::scoped_refptr<CustomizedAudioDeviceModule> Create(std::unique_ptr<owt::base::AudioFrameSource> source,
        std::shared_ptr<CaptureClock> clock, rtc::scoped_refptr<AudioDeviceModule> inner);

    // Meant to be reached through Create, which wraps the object in rtc::RefCountedObject; an
    // object built directly has no reference count.
    CustomizedAudioDeviceModule(std::unique_ptr<owt::base::AudioFrameSource> source,
        std::shared_ptr<CaptureClock> clock, rtc::scoped_refptr<AudioDeviceModule> inner);
    ~CustomizedAudioDeviceModule() override;

    // The reference is good only while the module lives, and holding it does not keep the module
    // alive.
    AudioDeviceBuffer& audio_device_buffer() { return m_audioDeviceBuffer; }

    int32_t ActiveAudioLayer(AudioLayer* layer) const override;
    int32_t RegisterAudioCallback(AudioTransport* transport) override;
    int32_t Init() override;
    // Init calls are not counted: after several of them a single successful Terminate closes the
    // module, and a further Terminate returns 0 without doing anything.
    int32_t Terminate() override;
    bool Initialized() const override;

    int16_t PlayoutDevices() override;
    // Gives -1 before Init and 1 afterwards, as the frame source counts as one device.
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
    // Both test hooks report success even before Init and change nothing.
    int32_t InitSpeakerForTest(uint16_t) override { return 0; }
    int32_t UnInitSpeakerForTest(uint16_t) override { return 0; }
    bool SpeakerIsInitialized() const override;
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override;

    int32_t SpeakerVolumeIsAvailable(bool* available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t* volume) const override;
    // Reports 0 without writing, so the caller's float keeps the value it had; the microphone's
    // peak value below behaves the same way.
    int32_t SpeakerVolumePeakValue(float*) const override { return 0; }
    int32_t SpeakerVolumePeakValueForTest(float*) const override { return 0; }
    int32_t MaxSpeakerVolume(uint32_t* volume) const override;
    int32_t MinSpeakerVolume(uint32_t* volume) const override;
    int32_t MicrophoneVolumeIsAvailable(bool* available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t* volume) const override;
    int32_t MicrophoneVolumePeakValue(float*) const override { return 0; }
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
    int32_t AudioSourceControl(int32_t a, int32_t b) override;

private:
    // Serializes RegisterAudioCallback. m_initialized is a plain bool used outside this lock, so
    // Init and Terminate must not run alongside other calls.
    std::mutex m_mutex;
    // Set in the constructor and kept until the destructor, which is why the methods use it
    // without a null check. Being declared before the buffer, it needs the explicit reset in the
    // destructor to go first.
    std::unique_ptr<CustomizedAudioCapturer> m_capturer;
    // The capturer holds a raw pointer to this member, so it must stay at the same address for as
    // long as the capturer exists.
    AudioDeviceBuffer m_audioDeviceBuffer;
    // True only between a successful Init and a successful Terminate; while it is false, recording
    // calls are refused.
    bool m_initialized { false };
    // May be null for the module's whole life; playout calls then return their failure value and
    // Init returns -1.
    rtc::scoped_refptr<AudioDeviceModule> m_inner;
};

} // namespace corvana
} // namespace webrtc
