#pragma once
// The platform device on the system's sound endpoints (platform/rtc/core_audio.h):
// enumeration and selection, speaker and microphone controls, level meters,
// a test speaker opened beside the selected one, stereo flags, the built-in
// echo canceller's settings and the switches for capturing played-out sound.
// Made with `builtin_aec` (keep an echo-cancellation object) and `loopback`
// (record what the default playout device plays). Callers may come from any
// thread: the main lock serializes selection, initialization and the
// availability queries; the volume lock the system volume calls; the
// test-speaker lock the test device; the recursive start/stop lock the four
// start and stop operations and the monitors' reopening.
// Streams: a render thread and a capture thread (or, with the built-in echo
// canceller, a polling thread) move 10 ms blocks between the endpoints and the
// audio buffer; two volume threads follow the automatic gain control. Each
// stream has a monitor thread that reopens it on the default device when its
// stream thread ended on its own (see audiodevicemonitor.cpp). A stream thread
// that does not end in time on a stop is kept and joined before its client is
// released or reopened.

#include "owt/sdk/audio_device/audiodevicegeneric.h"
#include "platform/rtc/core_audio.h"

#include "platform/rtc/voice_processing.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace webrtc {
inline namespace corvana {

// The application's record-state callback: (4096, true) when a capture loop
// starts, (4097, keep-recording) when it ends. Called on the capture thread.
using AudioRecordStateCallback = std::function<void(int32_t code, bool state)>;
void SetAudioRecordStateCallback(AudioRecordStateCallback callback);
constexpr int32_t kRecordStarted = 4096;
constexpr int32_t kRecordEnded = 4097;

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
    // Win32 events as flags under one lock: the capture shutdown and the
    // thread-ended events stay set until reset (all capture-side threads see
    // the shutdown), the others reset when a wait takes them.
    class Events {
    public:
        enum Id {
            kRenderSamplesReady,
            kRenderStarted,
            kRenderShutdown,
            kCaptureSamplesReady,
            kCaptureStarted,
            kCaptureShutdown,
            kSetCaptureVolume,
            kRenderEnded,
            kCaptureEnded,
            kGetterEnded,
            kSetterEnded,
            kCount
        };
        void Set(Id id);
        void Reset(Id id);
        // The position in `ids` of the first one set, or -1 after `timeout_ms` (negative: no limit).
        int WaitAny(std::initializer_list<Id> ids, int timeout_ms);

    private:
        static bool ManualReset(Id id) { return id == kCaptureShutdown || id >= kRenderEnded; }
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::array<bool, kCount> m_set {};
    };

    // The echo-cancellation object: its property store, and while recording
    // its streaming resources: the microphone and the playout device's
    // monitor as the far end, both at 16 kHz mono, and the canceller.
    // Property ids of the echo-cancellation object's store.
    static constexpr int kAecSystemMode = 2;
    static constexpr int kAecDmoSourceMode = 3;
    static constexpr int kAecDeviceIndexes = 4;
    static constexpr int kAecFeatureMode = 5;
    static constexpr int kAecFeatureNoiseSuppression = 8;
    static constexpr int kAecMicGainBounder = 21;
    struct EchoCanceller {
        std::map<int, int32_t> properties { { kAecSystemMode, 0 } };
        std::unique_ptr<coreaudio::AudioClient> microphone;
        std::unique_ptr<coreaudio::AudioClient> farEnd;
        std::unique_ptr<voiceproc::Processor> processor;
        std::vector<int16_t> pendingNear;
        std::vector<int16_t> pendingFar;
        // Far blocks analysed less microphone blocks processed, from the far end's first block.
        bool farStarted { false };
        int64_t farLead { 0 };
        std::vector<int16_t> output; // one 10 ms block, `outputLength` bytes of it valid
        size_t outputLength { 0 };
    };

    struct MonitorHolder {
        std::thread thread;
        std::atomic<bool> busy { false };
    };
    struct Monitor {
        std::mutex mutex; // the waits on `changed`
        std::condition_variable changed;
        std::atomic<bool> stop { false };
        std::mutex holderMutex; // `holder` only
        std::shared_ptr<MonitorHolder> holder;
    };

    // Streams (audiodevicecorestreams.cpp).
    struct FormatSearch {
        std::optional<coreaudio::WaveFormat> accepted;
        coreaudio::WaveFormat last;
        bool lastHadClosestMatch { false };
    };
    FormatSearch SearchFormat(const coreaudio::AudioClient& client, const uint16_t* channels, size_t count) const;
    void RenderThread();
    void CaptureThread();
    void PollingThread();
    void VolumeGetterThread();
    void VolumeSetterThread();
    void JoinRenderThread();
    void JoinCaptureThreads();
    int PrepareEchoCanceller();
    int32_t InitRecordingEchoCanceller();
    int EchoCancellerProcessOutput(bool* more);
    void NotifyMonitor(Monitor& monitor, std::atomic<bool>& keep_running, bool write_lines);

    // Monitors (audiodevicemonitor.cpp).
    void StartRecordingMonitor();
    void StopRecordingMonitor(bool even_busy = false);
    void StartPlayoutMonitor();
    void StopPlayoutMonitor(bool even_busy = false);
    void RecordingMonitorLoop(std::shared_ptr<MonitorHolder> holder);
    void PlayoutMonitorLoop(std::shared_ptr<MonitorHolder> holder);
    bool LockStartStopUnlessStopped(Monitor& monitor);
    static bool IsBusy(Monitor& monitor);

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
    std::atomic<bool> m_recording { false };
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_recIsInitialized { false };
    std::atomic<bool> m_playIsInitialized { false };
    bool m_speakerIsInitialized { false };
    bool m_microphoneIsInitialized { false };
    bool m_builtInAecEnabled { false };
    bool m_loopback { false };
    // Read by the render thread while the owner switches it.
    std::atomic<bool> m_captureAudioCard { false };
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

    // Stream fields, under the main lock.
    std::unique_ptr<coreaudio::AudioClient> m_clientOut;
    std::unique_ptr<coreaudio::AudioClient> m_clientIn;
    uint16_t m_playAudioFrameSize { 0 };
    uint32_t m_playSampleRate { 0 };
    uint32_t m_devicePlaySampleRate { 0 };
    uint32_t m_playBlockSize { 0 };
    uint32_t m_devicePlayBlockSize { 0 };
    int32_t m_playDelayMs { 0 };
    int64_t m_writtenSamples { 0 };
    uint16_t m_recAudioFrameSize { 0 };
    uint32_t m_recSampleRate { 0 };
    uint32_t m_recBlockSize { 0 };
    int32_t m_recDelayMs { 0 };
    int64_t m_readSamples { 0 };
    int64_t m_perfCounterFreq { 1 };
    double m_perfCounterFactor { 0.0 };
    uint16_t m_newMicLevel { 0 };

    std::atomic<bool> m_keepPlaying { false };
    std::atomic<bool> m_keepRecording { false };
    Events m_events;
    std::thread m_renderThread;
    std::thread m_recThread;
    std::thread m_volumeGetter;
    std::thread m_volumeSetter;
    std::recursive_mutex m_startStopMutex;

    Monitor m_recMonitor;
    Monitor m_playMonitor;
};

} // namespace corvana
} // namespace webrtc
