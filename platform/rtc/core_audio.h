#pragma once
// The system's sound endpoints, in the shape the audio device expects of
// them, carried by the PulseAudio server. Render endpoints are sinks, capture
// endpoints the sources that are not monitors; the id is the server's name,
// the friendly name its description. A port the server marks unavailable
// counts as unplugged; nothing counts as disabled. Both roles share the
// server's default of a direction. An enumerator owns one connection with its
// own loop thread; every call blocks until the server has answered and may
// come from any thread but that loop's. It never starts a server.
// Results are 0 or a negative server error; ErrorText names it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coreaudio {

enum DataFlow { eRender = 0, eCapture = 1 };
enum Role { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr uint32_t kStateActive = 0x1;
constexpr uint32_t kStateDisabled = 0x2;
constexpr uint32_t kStateNotPresent = 0x4;
constexpr uint32_t kStateUnplugged = 0x8;
constexpr uint32_t kStateAll = 0xF;

// Our own error for "no such endpoint" and "no connection" beside the server's.
constexpr int kErrorNotFound = -1000;
constexpr int kErrorNoConnection = -1001;

struct Endpoint {
    DataFlow flow { eRender };
    std::string id;
    std::string friendlyName;
    uint32_t state { kStateActive };
    uint32_t channels { 0 };
    uint32_t sampleRate { 0 };
    std::string monitorSource; // a sink's monitor
};

const char* ErrorText(int error);

class Connection;

// Level meter of one endpoint: a peak-detecting record stream on it (a sink's
// monitor for render endpoints). The peak is the last one the server reported.
class AudioMeter {
public:
    ~AudioMeter();
    float GetPeakValue() const { return m_peak.load(); }

private:
    friend class DeviceEnumerator;
    AudioMeter() = default;
    std::shared_ptr<Connection> m_connection;
    void* m_stream { nullptr };
    std::atomic<float> m_peak { 0.0f };
};

// The endpoint's master volume (0.0-1.0 over all channels) and mute.
class EndpointVolume {
public:
    int GetMasterVolumeLevelScalar(float* level) const;
    int SetMasterVolumeLevelScalar(float level);
    int GetMute(bool* muted) const;
    int SetMute(bool muted);
    int GetChannelCount(uint32_t* channels) const;
    // No endpoint here has volume, mute or meter in hardware.
    uint32_t QueryHardwareSupport() const { return 0; }

private:
    friend class DeviceEnumerator;
    std::shared_ptr<Connection> m_connection;
    Endpoint m_endpoint;
};

// Our own playout stream on a render endpoint (kept corked until audio is
// played), and its volume as the server's mixer shows it.
class SimpleAudioVolume {
public:
    ~SimpleAudioVolume();
    int SetMasterVolume(float level);
    int GetMasterVolume(float* level) const;
    // The server's index of the stream (as `pactl list sink-inputs` shows it).
    uint32_t StreamIndex() const;

private:
    friend class DeviceEnumerator;
    SimpleAudioVolume() = default;
    std::shared_ptr<Connection> m_connection;
    void* m_stream { nullptr };
};

// A PCM format in the shape the audio client speaks.
struct WaveFormat {
    uint16_t channels { 2 };
    uint32_t samplesPerSec { 48000 };
    uint16_t bitsPerSample { 16 };
    bool isFloat { false };
    uint16_t blockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
    bool operator==(const WaveFormat&) const = default;
};

constexpr int kShareModeShared = 0;
constexpr uint32_t kStreamFlagsLoopback = 0x00020000;
constexpr uint32_t kStreamFlagsEventCallback = 0x00040000;
// IsFormatSupported's "not this one, but the closest is".
constexpr int kFormatClosestMatch = 1;
// Capture packets that hold a hole of the server's: play as silence.
constexpr uint32_t kBufferFlagsSilent = 0x2;
// GetCaptureBuffer's "no packet now" (a success code).
constexpr int kCaptureBufferEmpty = 0x08890001;

// One shared-mode stream on an endpoint: render (a playback stream on the
// sink) or capture (a record stream on the source, or on the sink's monitor
// when initialized with the loopback flag). Formats: only the endpoint's own
// sample format counts as supported, since the server would resample
// anything; it is also the mix format and the closest match. Initialize takes
// any 16-bit format all the same, and the server converts. The event callback
// runs on the connection's loop thread when the server wants or has data and
// when the stream fails (its endpoint went away: later calls then fail); it
// must only wake a waiting thread. A running loopback capture of a sink that
// plays nothing reports silent packets (data null, the silent flag) for the
// time that passed, as the platform does. The communications category and the raw option give
// the stream the media role "phone".
class AudioClient {
public:
    ~AudioClient();

    int GetMixFormat(WaveFormat* format) const;
    int IsFormatSupported(int share_mode, const WaveFormat& format, WaveFormat* closest) const;
    int SetClientProperties(bool communications, bool raw);
    int Initialize(int share_mode, uint32_t flags, int64_t buffer_duration_100ns, const WaveFormat& format);
    int SetEventHandle(std::function<void()> event);
    int GetBufferSize(uint32_t* frames) const;
    int GetCurrentPadding(uint32_t* frames) const;
    int Start();
    int Stop();

    // Render service.
    int GetBuffer(uint32_t frames, uint8_t** data);
    int ReleaseBuffer(uint32_t frames, bool silent);
    // Capture service.
    int GetNextPacketSize(uint32_t* frames) const;
    int GetCaptureBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags);
    int ReleaseCaptureBuffer(uint32_t frames);
    // Clock: bytes per second, and the bytes played or recorded so far.
    int GetFrequency(uint64_t* frequency) const;
    // False once the server ended the stream.
    bool Alive() const;
    int GetPosition(uint64_t* position) const;

    // The server's index of the stream once initialized.
    uint32_t StreamIndex() const;

private:
    friend class DeviceEnumerator;
    AudioClient() = default;
    static void OnState(void* stream, void* self);
    // Asks the server whether the sink plays (on the loop thread, lock held).
    void QuerySinkState();
    static constexpr uint64_t kPeriodUsec = 10'000;
    std::shared_ptr<Connection> m_connection;
    Endpoint m_endpoint;
    WaveFormat m_format;
    bool m_phoneRole { false };
    bool m_capture { false };
    uint32_t m_bufferFrames { 0 };
    void* m_stream { nullptr };
    std::function<void()> m_event;
    void* m_writeData { nullptr };
    size_t m_peekedBytes { 0 };
    bool m_peeked { false };
    void* m_period { nullptr };
    // A loopback stream of a sink that plays nothing gets no data from the
    // server; the platform's gives silent packets, so one is made here after
    // this long without a packet.
    static constexpr int64_t kLoopbackSilenceUsec = 20'000;
    bool m_loopback { false };
    bool m_running { false };
    int64_t m_lastPacketUsec { 0 };
    // The sink's last known state: no silence is made up while it plays.
    bool m_sinkPlaying { false };
    void* m_sinkQuery { nullptr };
};

class DeviceEnumerator {
public:
    // Null with the error when no server answers.
    static std::unique_ptr<DeviceEnumerator> Create(int* error = nullptr);
    ~DeviceEnumerator();

    int EnumAudioEndpoints(DataFlow flow, uint32_t state_mask, std::vector<Endpoint>* endpoints) const;
    int GetDefaultAudioEndpoint(DataFlow flow, Role role, Endpoint* endpoint) const;
    int GetDevice(DataFlow flow, const std::string& id, Endpoint* endpoint) const;

    int ActivateEndpointVolume(const Endpoint& endpoint, std::unique_ptr<EndpointVolume>* volume) const;
    int ActivateAudioMeter(const Endpoint& endpoint, std::unique_ptr<AudioMeter>* meter) const;
    int ActivateSimpleVolume(const Endpoint& render_endpoint, std::unique_ptr<SimpleAudioVolume>* volume) const;
    int ActivateAudioClient(const Endpoint& endpoint, std::unique_ptr<AudioClient>* client) const;

private:
    DeviceEnumerator() = default;
    std::shared_ptr<Connection> m_connection;
};

} // namespace coreaudio
