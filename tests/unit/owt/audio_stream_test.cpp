// The Core Audio device's streams and monitors on a PulseAudio server of the
// test's own (a fresh one per test, since tests unload its devices): playout
// read back by parec and sox, capture from pipe sources fed at real time,
// the format search, the record-state callback, the built-in echo canceller
// with espeak-ng speech, and the monitors' reopening.

#include "owt/sdk/audio_device/audiodevicecore.h"
#include "owt/sdk/audio_device/audiodeviceimpl.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/rtc/audio_transport.h"
#include "tests/support/capture.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/wait.h"
#include "tests/unit/owt/log_lines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using webrtc::AudioDeviceModule;
using webrtc::AudioDeviceModuleImpl;
using testsupport::PulseDaemon;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the device delivers, and a tone (or any samples) for it to play.
class TestTransport : public webrtc::AudioTransport {
public:
    struct Block {
        size_t frames, channels;
        uint32_t rate;
        bool soundCard, process;
        Clock::time_point at;
        std::vector<int16_t> samples;
    };
    int32_t RecordedDataIsAvailable(const void* samples, size_t frames, size_t, size_t channels, uint32_t rate,
        uint32_t, int32_t, uint32_t, bool, uint32_t& new_level, bool sound_card, bool process) override
    {
        new_level = 0;
        const auto* s = static_cast<const int16_t*>(samples);
        std::lock_guard lock(m_mutex);
        blocks.push_back({ frames, channels, rate, sound_card, process, Clock::now(),
            std::vector<int16_t>(s, s + frames * channels) });
        return 0;
    }
    int32_t NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t rate, void* samples, size_t& out,
        int64_t*, int64_t*, bool) override
    {
        if (stall) {
            stalled = true;
            std::this_thread::sleep_for(stall.load() * 1ms);
        }
        auto* d = static_cast<int16_t*>(samples);
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < frames; ++i, ++m_played) {
            int16_t v = 0;
            if (play)
                v = play(m_played, rate);
            for (size_t c = 0; c < channels; ++c)
                d[i * channels + c] = v;
        }
        out = frames;
        return 0;
    }
    int64_t Played()
    {
        std::lock_guard lock(m_mutex);
        return m_played;
    }
    std::vector<Block> Blocks()
    {
        std::lock_guard lock(m_mutex);
        return blocks;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        blocks.clear();
    }
    std::function<int16_t(int64_t, uint32_t)> play;
    std::atomic<int> stall { 0 };
    std::atomic<bool> stalled { false }; // a request has begun its stall

private:
    std::mutex m_mutex;
    std::vector<Block> blocks;
    int64_t m_played { 0 };
};

std::function<int16_t(int64_t, uint32_t)> Tone(double hz, double level)
{
    return [hz, level](int64_t n, uint32_t rate) {
        return static_cast<int16_t>(std::lround(32767 * level * std::sin(2 * M_PI * hz * n / rate)));
    };
}

// Writes 10 ms blocks into a pipe source's FIFO at real time (the pipe source
// delivers nothing without a writer); silence unless `next` gives samples.
class PipeFeeder {
public:
    PipeFeeder(const std::string& fifo, uint32_t rate, std::function<int16_t(int64_t)> samples = {})
        : next(std::move(samples))
        , m_rate(rate)
    {
        m_thread = std::thread([this, fifo] { Run(fifo); });
    }
    ~PipeFeeder()
    {
        m_stop = true;
        m_thread.join();
    }
    std::function<int16_t(int64_t)> next; // under `mutex` once running
    std::mutex mutex;

private:
    void Run(const std::string& fifo)
    {
        // The pipe source opens its end when it is loaded.
        int fd = -1;
        testsupport::WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || m_stop; },
            30s, 20ms);
        if (fd < 0)
            return;
        const size_t block = m_rate / 100;
        std::vector<int16_t> samples(block);
        auto due = Clock::now();
        int64_t n = 0;
        while (!m_stop) {
            {
                std::lock_guard lock(mutex);
                for (auto& s : samples)
                    s = next ? next(n++) : 0;
            }
            (void)!write(fd, samples.data(), samples.size() * sizeof(int16_t));
            due += 10ms;
            std::this_thread::sleep_until(due);
        }
        close(fd);
    }
    uint32_t m_rate;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// The first module line of `pactl list short modules` that names the text.
std::string ModuleIndexOf(const std::string& text)
{
    for (auto& row : PulseDaemon::Short("modules"))
        if (row.size() > 2 && row[2].find(text) != std::string::npos)
            return row[0];
    return "";
}

struct Recorded {
    std::vector<int32_t> codes;
    std::vector<bool> states;
    std::mutex mutex;
};

class TraceListener : public owt::conference::CsrcHubObserver {
public:
    void onCsrcChanged(const uint32_t*, uint8_t, uint8_t, uint32_t, const std::vector<owt::conference::CsrcEntry>*) override
    {
    }
    void OnTraceMessage(uint8_t code, const std::string& a, const std::string& b) override
    {
        std::lock_guard lock(mutex);
        notices.push_back({ code, a, b, Clock::now() });
    }
    struct Notice {
        uint8_t code;
        std::string name, id;
        Clock::time_point at;
    };
    // Waits for the first notice (a monitor's reopen), however slow the machine.
    bool WaitForOne()
    {
        return testsupport::WaitUntil([&] {
            std::lock_guard lock(mutex);
            return !notices.empty();
        });
    }
    std::mutex mutex;
    std::vector<Notice> notices;
};

class CoreAudioStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
    void SetUp() override
    {
        m_daemon = std::make_unique<PulseDaemon>();
        webrtc::SetAudioRecordStateCallback([this](int32_t code, bool state) {
            std::lock_guard lock(m_states.mutex);
            m_states.codes.push_back(code);
            m_states.states.push_back(state);
        });
    }
    void TearDown() override
    {
        webrtc::SetAudioRecordStateCallback(nullptr);
        m_feeders.clear();
        m_daemon.reset();
    }
    rtc::scoped_refptr<AudioDeviceModule> Module(bool builtin_aec = false, bool loopback = false)
    {
        auto m = AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kPlatformDefaultAudio, builtin_aec, loopback);
        EXPECT_NE(m, nullptr);
        if (m) {
            m->RegisterAudioCallback(&m_transport);
            EXPECT_EQ(m->Init(), 0);
        }
        return m;
    }
    PipeFeeder& Feed(const std::string& fifo_name, uint32_t rate, std::function<int16_t(int64_t)> samples = {})
    {
        m_feeders.push_back(std::make_unique<PipeFeeder>(m_daemon->dir() + "/" + fifo_name, rate, std::move(samples)));
        return *m_feeders.back();
    }
    std::string LoadPipeSource(const std::string& name, uint32_t rate)
    {
        return PulseDaemon::Output("pactl load-module module-pipe-source source_name=" + name + " file="
            + m_daemon->dir() + "/" + name + ".fifo rate=" + std::to_string(rate)
            + " channels=1 format=s16le source_properties=device.description=" + name);
    }
    static int IndexOf(const rtc::scoped_refptr<AudioDeviceModule>& m, bool playout, const std::string& id)
    {
        const int n = playout ? m->PlayoutDevices() : m->RecordingDevices();
        for (int i = 0; i < n; ++i) {
            char name[128], guid[128];
            (playout ? m->PlayoutDeviceName(i, name, guid) : m->RecordingDeviceName(i, name, guid));
            if (id == guid)
                return i;
        }
        return -1;
    }
    std::vector<std::pair<int32_t, bool>> States()
    {
        std::lock_guard lock(m_states.mutex);
        std::vector<std::pair<int32_t, bool>> out;
        for (size_t i = 0; i < m_states.codes.size(); ++i)
            out.emplace_back(m_states.codes[i], m_states.states[i]);
        return out;
    }
    // Records the sink's monitor for `seconds` once parec hears anything, and
    // returns sox's "stat" of one channel. With `toneOnly`, the stretches left
    // silent are cut out first (1 ms blocks under 1% of full scale: a 440 Hz
    // tone fills every such block), so a player that a loaded machine starved
    // now and then is measured by what it played; `toneShare` tells how much of
    // the recording that was. Steps where the tone stops or starts again raise
    // sox's frequency estimate (a ratio of the slope's and the signal's
    // energy), so `toneHz` counts rising zero crossings within the unbroken
    // stretches of tone, over their length.
    std::string MonitorStat(const std::string& sink, double seconds, int channel, bool toneOnly = false,
        double* toneShare = nullptr, double* toneHz = nullptr)
    {
        const std::string raw = m_daemon->dir() + "/monitor.raw";
        std::remove(raw.c_str());
        const pid_t recorder = PulseDaemon::Spawn({ "parec", "--device=" + sink + ".monitor", "--latency-msec=20",
            "--format=s16le", "--rate=48000", "--channels=2", "--raw", raw });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Size(raw) >= 48000 * 4 / 10; })) << "parec heard nothing";
        const auto start = Size(raw);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        PulseDaemon::Stop(recorder);
        const std::string whole = PulseDaemon::Output("sox -t raw -r 48000 -e signed -b 16 -c 2 " + raw + " -n trim "
            + std::to_string(start / 4) + "s remix " + std::to_string(channel) + " stat 2>&1");
        if (!toneOnly)
            return whole;
        std::vector<int16_t> frames(static_cast<size_t>(Size(raw) - start) / sizeof(int16_t));
        std::ifstream(raw, std::ios::binary).seekg(start).read(reinterpret_cast<char*>(frames.data()),
            static_cast<std::streamsize>(frames.size() * sizeof(int16_t)));
        std::vector<int16_t> tone;
        constexpr size_t kBlock = 48; // 1 ms at 48 kHz
        const size_t blocks = frames.size() / 2 / kBlock;
        size_t kept = 0, rises = 0, stretched = 0;
        bool inStretch = false;
        for (size_t b = 0; b < blocks; ++b) {
            const int16_t* first = frames.data() + b * kBlock * 2 + (channel - 1);
            int peak = 0;
            for (size_t i = 0; i < kBlock; ++i)
                peak = std::max(peak, std::abs(int(first[i * 2])));
            if (peak < 32767 / 100) {
                inStretch = false;
                continue;
            }
            ++kept;
            for (size_t i = 0; i < kBlock; ++i) {
                if ((inStretch || i > 0) && tone.back() < 0 && first[i * 2] >= 0)
                    ++rises;
                tone.push_back(first[i * 2]);
            }
            stretched += kBlock - (inStretch ? 0 : 1);
            inStretch = true;
        }
        const double share = blocks ? double(kept) / double(blocks) : 0;
        if (toneShare)
            *toneShare = share;
        if (toneHz)
            *toneHz = stretched ? double(rises) * 48000.0 / double(stretched) : 0;
        const std::string toneRaw = m_daemon->dir() + "/tone.raw";
        std::ofstream(toneRaw, std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(int16_t)));
        return PulseDaemon::Output("sox -t raw -r 48000 -e signed -b 16 -c 1 " + toneRaw + " -n stat 2>&1");
    }
    // Most of a recording is the tone; what is left silent is where a loaded
    // machine held the player back. Such a hold can fill most of 1.5 s, so up
    // to three recordings are made: the first that is mostly tone, else the
    // one with the most. `shares` lists each one's share, for the message.
    static constexpr double kToneShare = 0.5;
    std::string ToneStat(const std::string& sink, int channel, double& share, double& hz, std::string& shares)
    {
        std::string best;
        share = -1;
        for (int attempt = 0; attempt < 3 && share < kToneShare; ++attempt) {
            double s = 0, h = 0;
            std::string stat = MonitorStat(sink, 1.5, channel, true, &s, &h);
            shares += (shares.empty() ? "" : " ") + std::to_string(s);
            if (s > share) {
                share = s;
                hz = h;
                best = std::move(stat);
            }
        }
        return best;
    }
    static long Size(const std::string& path)
    {
        std::error_code ec;
        auto n = std::filesystem::file_size(path, ec);
        return ec ? 0 : static_cast<long>(n);
    }
    static double StatValue(const std::string& stat, const std::string& key)
    {
        size_t at = stat.find(key);
        if (at == std::string::npos)
            return -1;
        at = stat.find(':', at);
        return std::atof(stat.c_str() + at + 1);
    }

    std::unique_ptr<PulseDaemon> m_daemon;
    TestTransport m_transport;
    Recorded m_states;
    std::vector<std::unique_ptr<PipeFeeder>> m_feeders;
};

// A received stream of the engine: a tone on both channels.
class ToneSource : public webrtc::AudioMixerSource {
public:
    bool GetAudioFrame(int rate, size_t channels, webrtc::AudioFrame* frame) override
    {
        std::vector<int16_t> d;
        for (int i = 0; i < rate / 100; ++i, ++m_n)
            for (size_t c = 0; c < channels; ++c)
                d.push_back(Tone(440, 0.5)(m_n, rate));
        frame->UpdateFrame(0, d.data(), rate / 100, rate, webrtc::AudioFrame::kNormalSpeech,
            webrtc::AudioFrame::kVadUnknown, channels);
        return true;
    }
    int64_t Given() const { return m_n; }

private:
    std::atomic<int64_t> m_n { 0 }; // read by the test while the render thread plays
};

TEST_F(CoreAudioStreams, APlayedToneIsRecordedOnTheSinksMonitorAtItsFrequencyAndLevel)
{
    webrtc::AudioTransportImpl engine(nullptr, nullptr);
    ToneSource tone;
    engine.AddPlayoutSource(&tone);
    auto m = Module();
    ASSERT_NE(m, nullptr);
    m->RegisterAudioCallback(&engine);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t(IndexOf(m, true, PulseDaemon::kSink48k))), 0);
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    EXPECT_TRUE(m->Playing());
    for (int channel : { 1, 2 }) {
        double share = 0, hz = 0;
        std::string shares;
        const std::string stat = ToneStat(PulseDaemon::kSink48k, channel, share, hz, shares);
        // A rate mix-up would give 404 or 479 Hz.
        EXPECT_NEAR(hz, 440, 20) << stat << "tone share " << share;
        EXPECT_NEAR(StatValue(stat, "RMS     amplitude"), 0.5 / std::sqrt(2.0), 0.02) << stat;
        EXPECT_GE(share, kToneShare) << "channel " << channel << ", the recordings' tone shares: " << shares;
    }
    // A player a loaded machine starved has played all it wrote: nothing is
    // buffered at that moment, so a delay is waited for.
    uint16_t delay = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m->PlayoutDelay(&delay) == 0 && delay > 0; }));

    // With the audio card captured, the meeting's playout keeps to the left channel.
    ASSERT_EQ(m->EnableCaptureAudioCard(true, 0), 0);
    EXPECT_TRUE(m->Playing());
    // The reopened stream has begun to play once it asks for the tone.
    const int64_t given = tone.Given();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return tone.Given() > given; }));
    double share = 0, hz = 0;
    std::string shares;
    const std::string left = ToneStat(PulseDaemon::kSink48k, 1, share, hz, shares);
    const std::string right = MonitorStat(PulseDaemon::kSink48k, 1.5, 2);
    EXPECT_NEAR(hz, 440, 20) << left << "tone share " << share;
    EXPECT_NEAR(StatValue(left, "RMS     amplitude"), 0.5 / std::sqrt(2.0), 0.02) << left;
    EXPECT_GE(share, kToneShare) << "the recordings' tone shares: " << shares;
    EXPECT_LT(StatValue(right, "RMS     amplitude"), 0.001) << right;
    EXPECT_EQ(m->StopPlayout(), 0);
    EXPECT_FALSE(m->Playing());
    m->RegisterAudioCallback(nullptr);
}

TEST_F(CoreAudioStreams, APipeToneArrivesInTenMillisecondBlocksFlaggedAsMicrophoneAndToBeProcessed)
{
    Feed("mic.fifo", 48000,
        [](int64_t n) { return static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000 * n / 48000.0)); });
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(uint16_t(IndexOf(m, false, PulseDaemon::kMicrophone))), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    EXPECT_TRUE(m->Recording());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_transport.Blocks().size() > 60; }));
    ASSERT_EQ(m->StopRecording(), 0);
    EXPECT_FALSE(m->Recording());
    auto blocks = m_transport.Blocks();
    ASSERT_GT(blocks.size(), 50u);
    int16_t peak = 0;
    for (auto& b : blocks) {
        EXPECT_EQ(b.frames, 480u);
        EXPECT_EQ(b.rate, 48000u);
        EXPECT_FALSE(b.soundCard);
        EXPECT_TRUE(b.process);
        for (int16_t s : b.samples)
            peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
    }
    EXPECT_NEAR(peak, 10000, 200);
    // A normal stop: started, then ended while not meant to run.
    EXPECT_EQ(States(), (std::vector<std::pair<int32_t, bool>> { { 4096, true }, { 4097, false } }));
}

TEST_F(CoreAudioStreams, ALoopbackDeviceKeepsDeliveringWithNothingPlaying)
{
    auto m = Module(false, true);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(AudioDeviceModule::kDefaultDevice), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_transport.Blocks().size() > 150; }));
    ASSERT_EQ(m->StopRecording(), 0);
    auto blocks = m_transport.Blocks();
    ASSERT_GT(blocks.size(), 150u);
    std::vector<std::chrono::milliseconds> gaps;
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_TRUE(blocks[i].soundCard);
        EXPECT_TRUE(blocks[i].process);
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(blocks[i].at - blocks[i - 1].at));
    }
    // Silence keeps coming every ~20 ms; a loaded machine may hold the
    // capture thread back now and then, so nine gaps in ten are judged.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() * 9 / 10], 80ms);
}

TEST_F(CoreAudioStreams, TheFormatSearchLogsItsRefusalsAndAsksFor30MillisecondsAt44100Hertz)
{
    testsupport::LogLines logs;
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t(IndexOf(m, true, PulseDaemon::kSink44k))), 0);
    ASSERT_EQ(m->InitPlayout(), 0);
    for (int c : { 2, 1, 4, 8 })
        EXPECT_EQ(logs.Count("nChannels=" + std::to_string(c)
                      + ", nSamplesPerSec=48000 is not supported. Closest match: nChannels=2, nSamplesPerSec=44100"),
            1);
    EXPECT_EQ(logs.Count("nSamplesPerSec=44100 is not supported"), 0);
    EXPECT_EQ(logs.Count("VoE selected this rendering format:"), 1);
    EXPECT_EQ(logs.Count("nSamplesPerSec     : 44100"), 1);
    EXPECT_EQ(logs.Count("_playBlockSize     : 441"), 1);
    // 30 ms asked for; the server rounds up to its own granularity.
    const std::string sized = logs.First("IAudioClient::GetBufferSize() => ");
    const int frames = std::atoi(sized.c_str() + sized.find("=> ") + 3);
    EXPECT_GE(frames, 1323) << sized;
    EXPECT_LE(frames, 1323 * 11 / 10) << sized;
    EXPECT_EQ(m->StopPlayout(), 0);
}

TEST_F(CoreAudioStreams, APipeSourceOfNoCandidateRateEndsCaptureWithItsTextAndTheRecordState)
{
    testsupport::LogLines logs;
    LoadPipeSource("mic22k", 22050);
    Feed("mic22k.fifo", 22050);
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(uint16_t(IndexOf(m, false, "mic22k"))), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    EXPECT_EQ(logs.Count("VoE selected this capturing format:"), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    // The end's line may come after the record state; both are waited for.
    const std::string ended = "Recording error: capturing thread has ended pre-maturely";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return States().size() >= 2 && logs.Count(ended) >= 1; }));
    EXPECT_EQ(logs.Count("Init recording device faild, or recording audio format does not supported, exit recording thread"), 1);
    EXPECT_EQ(logs.Count("Recording error: capturing thread has ended pre-maturely"), 1);
    EXPECT_EQ(States(), (std::vector<std::pair<int32_t, bool>> { { 4096, true }, { 4097, true } }));
    EXPECT_TRUE(m_transport.Blocks().empty());
    EXPECT_EQ(m->StopRecording(), 0);
}

TEST_F(CoreAudioStreams, AStopThatTimesOutKeepsTheRenderThreadUntilTheNextInitJoinsIt)
{
    testsupport::LogLines logs;
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t(IndexOf(m, true, PulseDaemon::kSink48k))), 0);
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_transport.Played() >= 4800; }));
    m_transport.stall = 3000; // the engine hangs in one request
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_transport.stalled.load(); }));
    const auto started = Clock::now();
    EXPECT_EQ(m->StopPlayout(), -1);
    EXPECT_GE(Clock::now() - started, 1900ms);
    EXPECT_EQ(logs.Count("failed to close down webrtc_core_audio_render_thread"), 1);
    EXPECT_FALSE(m->Playing());
    m_transport.stall = 0;
    // The kept thread ends before its client goes (ASan would see a late use).
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    EXPECT_EQ(m->StopPlayout(), 0);
}

TEST_F(CoreAudioStreams, TheBuiltInCancellerNeedsPlayoutAndDeliversSixteenKilohertzMonoBlocks)
{
    testsupport::LogLines logs;
    Feed("mic.fifo", 48000);
    auto m = Module(true);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(AudioDeviceModule::kDefaultDevice), 0);
    ASSERT_EQ(m->SetRecordingDevice(AudioDeviceModule::kDefaultDevice), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    EXPECT_EQ(m->StartRecording(), -1);
    EXPECT_EQ(logs.Count("Playout must be started before recording when using the built-in AEC"), 1);
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_transport.Blocks().size() > 30; }));
    EXPECT_EQ(m->StopRecording(), 0);
    EXPECT_EQ(m->StopPlayout(), 0);
    auto blocks = m_transport.Blocks();
    ASSERT_GT(blocks.size(), 30u);
    for (auto& b : blocks) {
        EXPECT_EQ(b.frames, 160u);
        EXPECT_EQ(b.channels, 1u);
        EXPECT_EQ(b.rate, 16000u);
        EXPECT_FALSE(b.soundCard); // capture audio playout is off
        EXPECT_TRUE(b.process);
    }
    int32_t mode = -1;
    EXPECT_EQ(m->GetDMOAECMode(&mode), 0);
    EXPECT_EQ(mode, 0); // the preparation wrote single-channel cancellation
}

// espeak-ng speech played into the sink and fed back into the microphone pipe
// at a fixed delay (the recording's) and half level: what the canceller
// delivers from 2 s after its first block on is at least 10 dB below that
// echo. A canceller that does nothing leaves about 0 dB; the ASan build took
// 17.3 to 23.7 dB in nine runs at a load of 30 to 40 on 15 cores (it once
// gave 9 dB on a loaded machine, where this test's own echo loop, the
// monitor's recording into the pipe, can stall). The speech
// is band-limited to what 16 kHz carries, so that the comparison is not
// helped by the lower rate.
TEST_F(CoreAudioStreams, TheBuiltInCancellerRemovesThePlayedSpeechFromTheMicrophone)
{
    const std::string wav = m_daemon->dir() + "/speech.raw";
    ASSERT_EQ(PulseDaemon::Run("espeak-ng -s 150 --stdout 'the quick brown fox jumps over the lazy dog, "
                               "she sells sea shells by the sea shore, a meeting of many voices' "
                               "| sox -t wav - -t raw -r 48000 -e signed -b 16 -c 1 "
            + wav + " rate 16000 rate 48000 repeat 3"),
        0);
    std::ifstream in(wav, std::ios::binary);
    std::vector<int16_t> speech((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(speech.size() / 2);
    std::memcpy(samples.data(), speech.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), 48000u * 6);
    m_transport.play = [&samples](int64_t n, uint32_t rate) {
        const int64_t i = n * 48000 / rate;
        return i < static_cast<int64_t>(samples.size()) ? samples[i] : int16_t(0);
    };
    // What the sink plays, recorded from its monitor, goes back into the
    // microphone pipe at half level: the echo keeps its distance to the far
    // end even when a loaded machine delays the playout.
    std::atomic<double> echoEnergy { 0 };
    std::atomic<bool> counting { false }, stopping { false };
    std::thread feedback([&] {
        const int fifo = open((m_daemon->dir() + "/mic.fifo").c_str(), O_WRONLY | O_NONBLOCK);
        FILE* played = popen((std::string("exec timeout 60 parec --device=") + PulseDaemon::kSink48k
                                 + ".monitor --latency-msec=10 --format=s16le --rate=48000 --channels=1 --raw")
                                 .c_str(),
            "r");
        if (fifo < 0 || !played)
            return;
        int16_t block[480];
        size_t n;
        while (!stopping && (n = fread(block, sizeof(int16_t), 480, played)) > 0) {
            for (size_t i = 0; i < n; ++i) {
                block[i] = static_cast<int16_t>(block[i] / 2);
                if (counting)
                    echoEnergy = echoEnergy + double(block[i]) * block[i];
            }
            (void)!write(fifo, block, n * sizeof(int16_t));
        }
        pclose(played);
        close(fifo);
    });
    auto m = Module(true);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(AudioDeviceModule::kDefaultDevice), 0);
    ASSERT_EQ(m->SetRecordingDevice(AudioDeviceModule::kDefaultDevice), 0);
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    // The canceller's time counts from its first block: a loaded machine may
    // take a second or more to get there.
    const bool started = testsupport::WaitUntil([&] { return !m_transport.Blocks().empty(); });
    if (started)
        std::this_thread::sleep_until(m_transport.Blocks().front().at + 2s);
    const auto from = Clock::now();
    counting = started;
    if (started)
        std::this_thread::sleep_for(3500ms);
    counting = false;
    const auto to = Clock::now();
    stopping = true;
    EXPECT_EQ(m->StopRecording(), 0);
    EXPECT_EQ(m->StopPlayout(), 0);
    feedback.join();
    ASSERT_TRUE(started) << "the canceller delivered nothing";
    double out = 0;
    for (auto& b : m_transport.Blocks())
        if (b.at >= from && b.at < to)
            for (int16_t s : b.samples)
                out += double(s) * s;
    // The echo was written at 48 kHz, the output is 16 kHz: compare per-sample power.
    const double echoPower = echoEnergy / 3.0;
    ASSERT_GT(echoPower, 0);
    const double reduction = 10 * std::log10(echoPower / std::max(out, 1.0));
    RecordProperty("echo_reduction_db", std::to_string(reduction));
    EXPECT_GE(reduction, 10.0) << "the echo fell by " << reduction << " dB only";
}

TEST_F(CoreAudioStreams, TheRecordingMonitorReopensOnTheOtherSourceWhenTheOneInUseGoes)
{
    testsupport::OutputCapture output;
    testsupport::LogLines logs;
    TraceListener listener;
    owt::conference::CsrcHub::Get().AddListener(&listener);
    Feed("mic.fifo", 48000);
    LoadPipeSource("mic2", 48000);
    Feed("mic2.fifo", 48000);
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(uint16_t(IndexOf(m, false, PulseDaemon::kMicrophone))), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_transport.Blocks().empty(); })) << "recording runs";
    const std::string module = ModuleIndexOf(std::string("source_name=") + PulseDaemon::kMicrophone + " ");
    ASSERT_FALSE(module.empty());
    const auto unloaded = Clock::now();
    ASSERT_EQ(PulseDaemon::Run("pactl unload-module " + module), 0);
    EXPECT_TRUE(listener.WaitForOne());
    EXPECT_EQ(logs.Count("Recording error: capturing thread has ended pre-maturely"), 1);
    {
        std::lock_guard lock(listener.mutex);
        ASSERT_EQ(listener.notices.size(), 1u);
        EXPECT_EQ(listener.notices[0].code, 1);
        EXPECT_EQ(listener.notices[0].name, "mic2");
        EXPECT_EQ(listener.notices[0].id, "mic2");
        const auto after = listener.notices[0].at - unloaded;
        EXPECT_GT(after, 1000ms);
        EXPECT_LT(after, 2500ms);
    }
    EXPECT_NE(output.Stdout().find("Use Default Device to Captrue......"), std::string::npos);
    EXPECT_NE(output.Stdout().find("monitor record device has changed........ "), std::string::npos);
    // Recording runs on the other source.
    m_transport.Clear();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !m_transport.Blocks().empty(); }));
    EXPECT_TRUE(m->Recording());

    // A normal stop: no reopen, no notice.
    output.Clear();
    EXPECT_EQ(m->StopRecording(), 0);
    std::this_thread::sleep_for(1500ms);
    {
        std::lock_guard lock(listener.mutex);
        EXPECT_EQ(listener.notices.size(), 1u);
    }
    EXPECT_EQ(output.Stdout().find("Use Default Device"), std::string::npos);
    owt::conference::CsrcHub::Get().RemoveListener(&listener);
}

TEST_F(CoreAudioStreams, WithNoSourceLeftTheMonitorPollsUntilOneIsLoadedAndAStopEndsIt)
{
    testsupport::OutputCapture output;
    TraceListener listener;
    owt::conference::CsrcHub::Get().AddListener(&listener);
    Feed("mic.fifo", 48000);
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(uint16_t(IndexOf(m, false, PulseDaemon::kMicrophone))), 0);
    ASSERT_EQ(m->InitRecording(), 0);
    ASSERT_EQ(m->StartRecording(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !m_transport.Blocks().empty(); })) << "recording runs";
    ASSERT_EQ(PulseDaemon::Run("pactl unload-module "
                  + ModuleIndexOf(std::string("source_name=") + PulseDaemon::kMicrophone + " ")),
        0);
    std::this_thread::sleep_for(3800ms);
    auto count = [&] {
        const std::string out = output.Stdout();
        int n = 0;
        for (size_t at = out.find("Recording Stop or Device count = 0"); at != std::string::npos;
             at = out.find("Recording Stop or Device count = 0", at + 1))
            ++n;
        return n;
    };
    // About every 1.1 s.
    EXPECT_GE(count(), 2);
    EXPECT_LE(count(), 4);
    // A device comes back: the monitor reopens on it.
    LoadPipeSource("mic3", 48000);
    Feed("mic3.fifo", 48000);
    EXPECT_TRUE(listener.WaitForOne());
    {
        std::lock_guard lock(listener.mutex);
        ASSERT_EQ(listener.notices.size(), 1u);
        EXPECT_EQ(listener.notices[0].id, "mic3");
    }
    // Take it away again and stop while the monitor is busy reopening.
    output.Clear();
    ASSERT_EQ(PulseDaemon::Run("pactl unload-module " + ModuleIndexOf("source_name=mic3 ")), 0);
    LoadPipeSource("mic4", 48000);
    Feed("mic4.fifo", 48000);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return output.Stdout().find("Use Default Device to Captrue") != std::string::npos; }));
    const auto stopping = Clock::now();
    EXPECT_EQ(m->StopRecording(), 0);
    EXPECT_LT(Clock::now() - stopping, 3s);
    output.Clear();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(output.Stdout().find("Recording Stop or Device count = 0"), std::string::npos);
    EXPECT_EQ(output.Stdout().find("Use Default Device"), std::string::npos);
    owt::conference::CsrcHub::Get().RemoveListener(&listener);
}

TEST_F(CoreAudioStreams, ThePlayoutMonitorReopensOnTheDefaultSinkWhenTheOneInUseGoes)
{
    testsupport::OutputCapture output;
    testsupport::LogLines logs;
    TraceListener listener;
    owt::conference::CsrcHub::Get().AddListener(&listener);
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t(IndexOf(m, true, PulseDaemon::kSink48k))), 0);
    ASSERT_EQ(m->InitPlayout(), 0);
    ASSERT_EQ(m->StartPlayout(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_transport.Played() > 0; })) << "playout runs";
    const auto unloaded = Clock::now();
    ASSERT_EQ(PulseDaemon::Run("pactl unload-module "
                  + ModuleIndexOf(std::string("sink_name=") + PulseDaemon::kSink48k + " ")),
        0);
    EXPECT_TRUE(listener.WaitForOne());
    EXPECT_EQ(logs.Count("Playout error: rendering thread has ended pre-maturely"), 1);
    {
        std::lock_guard lock(listener.mutex);
        ASSERT_EQ(listener.notices.size(), 1u);
        EXPECT_EQ(listener.notices[0].code, 0);
        EXPECT_EQ(listener.notices[0].name, "Headset_44k");
        EXPECT_EQ(listener.notices[0].id, PulseDaemon::kSink44k);
        EXPECT_GT(listener.notices[0].at - unloaded, 1000ms);
    }
    EXPECT_NE(output.Stdout().find("Render monitor thread check......"), std::string::npos);
    EXPECT_TRUE(m->Playing());
    const auto stopping = Clock::now();
    EXPECT_EQ(m->StopPlayout(), 0);
    EXPECT_LT(Clock::now() - stopping, 3s);
    EXPECT_FALSE(m->Playing());
    owt::conference::CsrcHub::Get().RemoveListener(&listener);
}

} // namespace
