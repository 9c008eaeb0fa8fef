/*
 * Lets an application feed its own PCM to the engine as if it were a microphone. The owning module
 * attaches its audio buffer right after construction and then drives the class through
 * InitRecording, StartRecording and StopRecording. Calls that mean nothing for such a source are
 * answered with constants in the class body. Where such an answer is -1, the output reference
 * keeps the caller's value, except in PlayoutIsAvailable, which also writes false.
 */
#pragma once
// The recording side of the custom factory's module: pulls 10 ms blocks of
// 16-bit PCM from the application's frame source on its own thread and hands
// them to the module's audio buffer, pacing itself to one block per 10 ms on
// average. It has no playout side. Callers and the capture thread share one
// lock, released around each delivery into the engine.

#include "owt/sdk/audio_device/audiodevicegeneric.h"
#include "owt/sdk/audio_device/customizedaudiosource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace webrtc {
inline namespace corvana {

// Milliseconds and sleeping for the capture thread's pacing; tests give a
// simulated one.
class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    virtual int64_t TimeInMilliseconds() = 0;
    // A simulated clock can move its own time forward here and return at once, so a test need not
    // really wait.
    virtual void SleepMs(int64_t ms) = 0;
};

class CustomizedAudioCapturer : public AudioDeviceGeneric {
public:
    // The source may be null: then nothing can be recorded. Without a clock
    // the real one paces the thread.
    explicit CustomizedAudioCapturer(
        std::unique_ptr<owt::base::AudioFrameSource> source, std::shared_ptr<CaptureClock> clock = nullptr);
    // The capture thread works on this object's members, so it must have finished before they are
    // destroyed; a std::thread that is still joinable when destroyed ends the process.
    ~CustomizedAudioCapturer() override;

    // The reference stays unwritten. The module copies the layer to its caller only on 0, so the
    // unset value does not get out.
    int32_t ActiveAudioLayer(AudioLayer&) const override { return -1; }
    // Init and Terminate keep no state, so running Init again after the inner module failed
    // changes nothing here. Terminate does not end a running capture either; that is left to
    // StopRecording.
    InitStatus Init() override { return OK; }
    int32_t Terminate() override { return 0; }
    bool Initialized() const override { return true; }

    int16_t PlayoutDevices() override { return 1; }
    int16_t RecordingDevices() override { return 1; }
    int32_t PlayoutDeviceName(uint16_t, char*, char*) override { return -1; }
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t DefaultPlayoutDeviceName(char* name, char* guid) override;
    int32_t DefaultRecordingDeviceName(char* name, char* guid) override;
    int32_t CurrentPlayoutDeviceName(char* name, char* guid) override;
    int32_t CurrentRecordingDeviceName(char* name, char* guid) override;
    int32_t SetPlayoutDevice(WindowsDeviceType) override { return -1; }
    int32_t SetPlayoutDevice(uint16_t) override { return -1; }
    // Any device is accepted and none is stored, because the frame source is the one thing to
    // record from.
    int32_t SetRecordingDevice(WindowsDeviceType) override { return 0; }
    int32_t SetRecordingDevice(uint16_t) override { return 0; }

    int32_t PlayoutIsAvailable(bool& available) override
    {
        available = false;
        return -1;
    }
    int32_t InitPlayout() override { return -1; }
    bool PlayoutIsInitialized() const override { return false; }
    int32_t RecordingIsAvailable(bool& available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    int32_t StartPlayout() override { return -1; }
    int32_t StopPlayout() override { return -1; }
    bool Playing() const override { return false; }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;

    int32_t InitSpeaker() override { return -1; }
    int32_t InitSpeakerForTest(uint16_t) override { return 0; }
    int32_t UnInitSpeakerForTest(uint16_t) override { return 0; }
    bool SpeakerIsInitialized() const override { return false; }
    int32_t InitMicrophone() override { return 0; }
    bool MicrophoneIsInitialized() const override { return false; }

    int32_t SpeakerVolumeIsAvailable(bool&) override { return -1; }
    int32_t SetSpeakerVolume(uint32_t) override { return -1; }
    int32_t SpeakerVolume(uint32_t&) const override { return -1; }
    int32_t SpeakerVolumePeakValue(float&) const override { return -1; }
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
    int32_t SetStereoPlayout(bool) override { return -1; }
    int32_t StereoPlayout(bool&) const override { return -1; }
    int32_t StereoRecordingIsAvailable(bool&) override { return -1; }
    // The refusal makes the module's SetStereoRecording return before it changes the channel count
    // of the audio buffer.
    int32_t SetStereoRecording(bool) override { return -1; }
    int32_t StereoRecording(bool&) const override { return -1; }

    int32_t PlayoutDelay(uint16_t&) const override { return -1; }
    int32_t AudioSourceControl(int32_t a, int32_t b) override;

    void AttachAudioBuffer(AudioDeviceBuffer* buffer) override;

private:
    bool CaptureStep();

    std::unique_ptr<owt::base::AudioFrameSource> m_source;
    // Shared, so a test can keep hold of the clock it passes in and advance it while the thread
    // uses it.
    std::shared_ptr<CaptureClock> m_clock;
    // Not owned: the module passes the address of its own member to AttachAudioBuffer, so the
    // capturer has to be gone before that member is.
    AudioDeviceBuffer* m_audioBuffer { nullptr };
    std::vector<uint8_t> m_recordingBuffer;
    // Mutable so that const queries can take the lock too.
    mutable std::mutex m_mutex;
    // Frames, not bytes: 10 ms at 48000 Hz is 480 frames, and with two channels of 16-bit samples
    // that makes 480 * 2 * 2 = 1920 bytes. The source has to report exactly the capacity it was
    // given, or the block counts as failed.
    uint32_t m_recordingFramesIn10Ms { 0 };
    int32_t m_recordingSampleRate { 0 };
    int32_t m_recordingChannels { 0 };
    uint32_t m_recordingBufferSize { 0 };
    std::thread m_captureThread;
    std::atomic<bool> m_recording { false };
    int64_t m_lastCallMs { 0 };
    int64_t m_needWaitMs { 0 };
    int64_t m_realWaitMs { 0 };
};

} // namespace corvana
} // namespace webrtc
