// The sound endpoints against a PulseAudio server of the test's own, read
// back through `pactl`.

#include "platform/rtc/core_audio.h"
#include "tests/support/pulse_daemon.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using coreaudio::DeviceEnumerator;
using coreaudio::Endpoint;
using testsupport::PulseDaemon;

// Checks the audio endpoint layer from both sides: a test acts through an enumerator or a client
// and looks for the effect in `pactl` or `parec`, or changes the server from outside and expects
// the layer to show it. One server is started for the whole suite, while each test connects with
// an enumerator of its own. Default sink, volumes and mute therefore carry over from test to test,
// so a test that changes the default sink has to put it back. Streams left open would also show up
// in the stream listings of later tests.
class CoreAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_daemon = new PulseDaemon; }
    static void TearDownTestSuite()
    {
        delete s_daemon;
        s_daemon = nullptr;
    }
    void SetUp() override
    {
        int error = 0;
        m_enumerator = DeviceEnumerator::Create(&error);
        ASSERT_NE(m_enumerator, nullptr) << coreaudio::ErrorText(error);
    }
    // Uses EXPECT because a fatal assertion cannot return from a function that yields a value.
    // After a failed lookup the test goes on with whatever `e` then holds, and the recorded
    // failure names the id.
    Endpoint Find(coreaudio::DataFlow flow, const std::string& id)
    {
        Endpoint e;
        EXPECT_EQ(m_enumerator->GetDevice(flow, id, &e), 0) << id;
        return e;
    }

    static PulseDaemon* s_daemon;
    std::unique_ptr<DeviceEnumerator> m_enumerator;
};

PulseDaemon* CoreAudio::s_daemon = nullptr;

TEST_F(CoreAudio, RenderEndpointsAreTheSinksAndCaptureEndpointsTheSourcesThatAreNotMonitors)
{
    std::vector<Endpoint> render, capture;
    ASSERT_EQ(m_enumerator->EnumAudioEndpoints(coreaudio::eRender, coreaudio::kStateActive, &render), 0);
    ASSERT_EQ(m_enumerator->EnumAudioEndpoints(coreaudio::eCapture, coreaudio::kStateActive, &capture), 0);
    auto sinks = PulseDaemon::Short("sinks");
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(render.size(), sinks.size());
    // The server moves an idle sink to its other rate for a stream that needs
    // it (an earlier test's playout), so the rate is the one the server shows
    // now ("s16le 2ch 44100Hz").
    for (size_t i = 0; i < sinks.size(); ++i) {
        EXPECT_EQ(render[i].id, sinks[i][1]);
        ASSERT_GT(sinks[i].size(), 3u);
        const std::string& format = sinks[i][3];
        // The text after the last space is the rate: "s16le 2ch 44100Hz" gives "44100Hz", which is
        // compared with the endpoint's 44100 plus "Hz".
        EXPECT_EQ(std::to_string(render[i].sampleRate) + "Hz", format.substr(format.rfind(' ') + 1)) << format;
    }
    EXPECT_EQ(render[0].friendlyName, "Speakers_48k");
    EXPECT_EQ(render[0].monitorSource, std::string(PulseDaemon::kSink48k) + ".monitor");
    // Each sink's monitor is a source too, so a count of one shows that monitors are left out and
    // only the pipe microphone remains.
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture[0].id, PulseDaemon::kMicrophone);
    EXPECT_EQ(capture[0].friendlyName, "Pipe_Mic");
    EXPECT_EQ(capture[0].channels, 1u);
    EXPECT_EQ(capture[0].state, coreaudio::kStateActive);
}

TEST_F(CoreAudio, BothRolesShareTheServersDefault)
{
    for (auto role : { coreaudio::eConsole, coreaudio::eCommunications }) {
        Endpoint e;
        ASSERT_EQ(m_enumerator->GetDefaultAudioEndpoint(coreaudio::eRender, role, &e), 0);
        EXPECT_EQ(e.id, PulseDaemon::kSink48k);
        ASSERT_EQ(m_enumerator->GetDefaultAudioEndpoint(coreaudio::eCapture, role, &e), 0);
        EXPECT_EQ(e.id, PulseDaemon::kMicrophone);
    }
    // The default is moved behind the enumerator's back. The same enumerator must then report the
    // new sink, so an answer remembered from the loop above would fail here.
    ASSERT_EQ(PulseDaemon::Run(std::string("pactl set-default-sink ") + PulseDaemon::kSink44k), 0);
    Endpoint e;
    ASSERT_EQ(m_enumerator->GetDefaultAudioEndpoint(coreaudio::eRender, coreaudio::eConsole, &e), 0);
    EXPECT_EQ(e.id, PulseDaemon::kSink44k);
    // The server outlives this test, and later ones should find the 48k sink as the default again.
    PulseDaemon::Run(std::string("pactl set-default-sink ") + PulseDaemon::kSink48k);
    EXPECT_EQ(m_enumerator->GetDevice(coreaudio::eRender, "no_such_sink", &e), coreaudio::kErrorNotFound);
}

TEST_F(CoreAudio, EndpointVolumeAndMuteAreTheServersAsPactlShowsThem)
{
    std::unique_ptr<coreaudio::EndpointVolume> volume;
    ASSERT_EQ(m_enumerator->ActivateEndpointVolume(Find(coreaudio::eCapture, PulseDaemon::kMicrophone), &volume), 0);
    ASSERT_EQ(volume->SetMasterVolumeLevelScalar(0.5f), 0);
    EXPECT_NE(PulseDaemon::Output(std::string("pactl get-source-volume ") + PulseDaemon::kMicrophone).find("50%"),
        std::string::npos);
    float level = 0;
    ASSERT_EQ(volume->GetMasterVolumeLevelScalar(&level), 0);
    EXPECT_NEAR(level, 0.5f, 0.001f);
    // PulseAudio itself can amplify beyond 100%, but the scalar's range ends at 1.0, so 1.5 has to
    // be refused.
    EXPECT_NE(volume->SetMasterVolumeLevelScalar(1.5f), 0);

    ASSERT_EQ(volume->SetMute(true), 0);
    EXPECT_EQ(PulseDaemon::Output(std::string("pactl get-source-mute ") + PulseDaemon::kMicrophone), "Mute: yes\n");
    // Unmuting from outside shows that GetMute asks the server instead of repeating the last
    // SetMute. It also leaves the shared microphone audible for the capture test.
    PulseDaemon::Run(std::string("pactl set-source-mute ") + PulseDaemon::kMicrophone + " 0");
    // Starts as true so that a GetMute that succeeds without writing its result is caught.
    bool muted = true;
    ASSERT_EQ(volume->GetMute(&muted), 0);
    EXPECT_FALSE(muted);
    EXPECT_EQ(volume->QueryHardwareSupport(), 0u);
}

TEST_F(CoreAudio, OurPlayoutStreamsVolumeIsTheSinkInputsVolume)
{
    std::unique_ptr<coreaudio::SimpleAudioVolume> volume;
    ASSERT_EQ(m_enumerator->ActivateSimpleVolume(Find(coreaudio::eRender, PulseDaemon::kSink44k), &volume), 0);
    ASSERT_EQ(volume->SetMasterVolume(0.25f), 0);
    // The first column of the short listing is the stream's index as text, so the number is turned
    // into a string to compare.
    const std::string index = std::to_string(volume->StreamIndex());
    bool seen = false;
    for (auto& row : PulseDaemon::Short("sink-inputs"))
        seen |= row[0] == index;
    EXPECT_TRUE(seen);
    // The short listing has neither volume nor properties, so the long one is searched for both.
    const std::string listing = PulseDaemon::Output("pactl list sink-inputs");
    EXPECT_NE(listing.find("25%"), std::string::npos) << listing;
    EXPECT_NE(listing.find("media.role = \"phone\""), std::string::npos);
    float level = 0;
    ASSERT_EQ(volume->GetMasterVolume(&level), 0);
    EXPECT_NEAR(level, 0.25f, 0.001f);
    // Destroying the volume object must end its stream. The empty listing holds only if no earlier
    // test left a stream playing.
    volume.reset();
    EXPECT_TRUE(PulseDaemon::Short("sink-inputs").empty());
}

TEST_F(CoreAudio, ARenderMeterReadsThePeakOfWhatPlaysIntoItsSink)
{
    std::unique_ptr<coreaudio::AudioMeter> meter;
    ASSERT_EQ(m_enumerator->ActivateAudioMeter(Find(coreaudio::eRender, PulseDaemon::kSink44k), &meter), 0);
    const std::string tone = s_daemon->dir() + "/tone.wav";
    ASSERT_EQ(PulseDaemon::Run("sox -q -n -r 44100 -c 2 " + tone + " synth 3 sine 440 vol 0.8"), 0);
    // The tone comes from another process, so the meter has to read the sink as a whole and not
    // just a stream of this program.
    const pid_t player = PulseDaemon::Spawn({ "paplay", std::string("--device=") + PulseDaemon::kSink44k, tone });
    ASSERT_GT(player, 0);
    float peak = 0;
    // Polls up to 100 times at 30 ms, about the 3 seconds the tone lasts, and stops at the first
    // reading above 0.1. The player needs a moment to start, so early readings may be silent.
    for (int i = 0; i < 100 && peak <= 0.1f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        peak = meter->GetPeakValue();
    }
    EXPECT_GT(peak, 0.1f);
    PulseDaemon::Stop(player);
}

TEST_F(CoreAudio, AudioClientsSupportOnlyTheEndpointsOwnFormatAndNameItTheClosest)
{
    std::unique_ptr<coreaudio::AudioClient> client;
    ASSERT_EQ(m_enumerator->ActivateAudioClient(Find(coreaudio::eRender, PulseDaemon::kSink44k), &client), 0);
    coreaudio::WaveFormat mix;
    ASSERT_EQ(client->GetMixFormat(&mix), 0);
    EXPECT_EQ(mix, (coreaudio::WaveFormat { 2, 44100, 16, false }));
    struct Row {
        coreaudio::WaveFormat asked;
        int answer;
    };
    // The first row is the endpoint's own format. The others change the rate, the channel count,
    // and the sample type with its width, so each kind of difference is refused separately.
    const Row rows[] = { { { 2, 44100, 16, false }, 0 }, { { 2, 48000, 16, false }, coreaudio::kFormatClosestMatch },
        { { 1, 44100, 16, false }, coreaudio::kFormatClosestMatch },
        { { 2, 44100, 32, true }, coreaudio::kFormatClosestMatch } };
    for (auto& r : rows) {
        // Cleared for each row, so that a suggestion left from the row before cannot pass for a
        // new one.
        coreaudio::WaveFormat closest { 0, 0, 0, false };
        EXPECT_EQ(client->IsFormatSupported(coreaudio::kShareModeShared, r.asked, &closest), r.answer);
        if (r.answer)
            EXPECT_EQ(closest, mix);
    }
    EXPECT_LT(client->IsFormatSupported(1, mix, nullptr), 0); // exclusive mode
    // Opening takes any 16-bit format (the server converts), no float one.
    EXPECT_LT(client->Initialize(coreaudio::kShareModeShared, 0, 0, { 2, 44100, 32, true }), 0);
    // Uses the client whose Initialize was just refused, so a failed attempt must leave it able to
    // open. The rate is one that IsFormatSupported answered only with a closest match.
    EXPECT_EQ(client->Initialize(coreaudio::kShareModeShared, 0, 0, { 2, 48000, 16, false }), 0);
}

TEST_F(CoreAudio, ARenderClientPlaysWhatParecHearsOnTheSinksMonitor)
{
    std::unique_ptr<coreaudio::AudioClient> client;
    ASSERT_EQ(m_enumerator->ActivateAudioClient(Find(coreaudio::eRender, PulseDaemon::kSink44k), &client), 0);
    const coreaudio::WaveFormat format { 2, 44100, 16, false };
    std::mutex mutex;
    std::condition_variable wake;
    bool signalled = false;
    ASSERT_EQ(client->SetClientProperties(true, false), 0);
    ASSERT_EQ(client->Initialize(coreaudio::kShareModeShared, coreaudio::kStreamFlagsEventCallback, 200000, format), 0);
    // The flag is set under the mutex that the writing loop waits with, so a signal raised between
    // two waits is still seen by the next one.
    ASSERT_EQ(client->SetEventHandle([&] {
        std::lock_guard lock(mutex);
        signalled = true;
        wake.notify_one();
    }),
        0);
    uint32_t buffer_frames = 0;
    ASSERT_EQ(client->GetBufferSize(&buffer_frames), 0);
    ASSERT_GT(buffer_frames, 0u);
    uint64_t frequency = 0;
    ASSERT_EQ(client->GetFrequency(&frequency), 0);
    // The clock counts bytes: two channels of 2 bytes make 4 bytes a frame, or 176400 a second at
    // 44100 Hz.
    EXPECT_EQ(frequency, 44100u * 4);

    const std::string recorded = s_daemon->dir() + "/heard.raw";
    // Recording in mono keeps the level, since both channels are given the same samples. Raw
    // output has no header, so the script below can read the file as plain 16-bit values.
    const pid_t recorder = PulseDaemon::Spawn({ "parec", std::string("--device=") + PulseDaemon::kSink44k + ".monitor",
        "--format=s16le", "--rate=44100", "--channels=1", "--raw", "--file-format=raw", recorded });
    ASSERT_GT(recorder, 0);
    // parec makes its file once it records.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ::access(recorded.c_str(), F_OK) == 0; }, std::chrono::seconds(10)));
    ASSERT_EQ(client->Start(), 0);
    EXPECT_NE(PulseDaemon::Output("pactl list sink-inputs").find("media.role = \"phone\""), std::string::npos);
    // Counts frames, and also serves as the sine's time index, which keeps the tone continuous
    // from one buffer to the next.
    uint64_t written = 0;
    // One second of the tone, however slowly a loaded server takes it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (written < 44100 && std::chrono::steady_clock::now() < end) {
        {
            std::unique_lock lock(mutex);
            // A timeout is no failure: the loop then looks at the free space anyway, so a missed
            // signal costs at most 50 ms.
            wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return signalled; });
            signalled = false;
        }
        uint32_t padding = 0;
        ASSERT_EQ(client->GetCurrentPadding(&padding), 0);
        ASSERT_LE(padding, buffer_frames);
        // Padding is what is still queued, so the rest is free to fill. The check above keeps this
        // unsigned subtraction from wrapping.
        const uint32_t frames = buffer_frames - padding;
        if (!frames)
            continue;
        uint8_t* data = nullptr;
        // On failure nothing is counted as written, so the next round resumes the tone at the same
        // phase.
        if (client->GetBuffer(frames, &data) != 0)
            continue;
        auto* samples = reinterpret_cast<int16_t*>(data);
        for (uint32_t i = 0; i < frames; ++i, ++written)
            samples[2 * i] = samples[2 * i + 1]
                = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(written) / 44100));
        ASSERT_EQ(client->ReleaseBuffer(frames, false), 0);
    }
    uint64_t position = 0;
    ASSERT_EQ(client->GetPosition(&position), 0);
    EXPECT_GT(position, 0u);
    ASSERT_EQ(client->Stop(), 0);
    // Stopped before the file is read, so that it no longer grows under the script.
    PulseDaemon::Stop(recorder);
    // Below the 44100 aimed for, so a run cut off by the 15 second limit still passes with about
    // 0.7 seconds of tone.
    EXPECT_GT(written, 30000u);
    // Python reads what parec heard: the tone's level (16000 peak, RMS about 11300).
    const std::string rms = PulseDaemon::Output("python3 -c \"import struct,sys,math; d=open(sys.argv[1],'rb').read();"
                                                " n=len(d)//2; s=struct.unpack('<%dh'%n,d[:2*n]);"
                                                " print(int(math.sqrt(max(sum(x*x for x in s[i:i+4410])/4410"
                                                " for i in range(0,max(1,n-4410),4410)))))\" "
        + recorded);
    // If the script prints no number, atoi gives 0 and the check fails, with the output shown.
    EXPECT_GT(std::atoi(rms.c_str()), 8000) << rms;
}

TEST_F(CoreAudio, ACaptureClientReadsWhatIsWrittenIntoThePipeMicrophone)
{
    std::unique_ptr<coreaudio::AudioClient> client;
    ASSERT_EQ(m_enumerator->ActivateAudioClient(Find(coreaudio::eCapture, PulseDaemon::kMicrophone), &client), 0);
    // At full volume the samples arrive as written.
    ASSERT_EQ(PulseDaemon::Run(std::string("pactl set-source-volume ") + PulseDaemon::kMicrophone + " 100%"), 0);
    ASSERT_EQ(client->Initialize(coreaudio::kShareModeShared, coreaudio::kStreamFlagsEventCallback, 200000,
                  { 1, 48000, 16, false }),
        0);
    ASSERT_EQ(client->Start(), 0);
    // Opening a FIFO for writing without blocking fails when nobody reads it, so a valid
    // descriptor also shows that the server holds the other end.
    const int fifo = open((s_daemon->dir() + "/mic.fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    // 480 mono samples are 10 ms at 48000 Hz, matching the sleep in the loop, so the pipe is fed
    // at about the speed it is read.
    std::vector<int16_t> block(480, 1234);
    // Counts only samples of exactly 1234, so silence from the server does not count. The 960
    // wanted are two blocks, or 20 ms.
    int nonzero = 0;
    for (int i = 0; i < 100 && nonzero < 960; ++i) {
        (void)!write(fifo, block.data(), block.size() * 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        uint32_t frames = 0, flags = 0;
        const uint8_t* data = nullptr;
        // Empties all waiting packets in each round. A packet without data is skipped in the count
        // but still released, so that the next one can come up.
        while (client->GetNextPacketSize(&frames) == 0 && frames > 0) {
            ASSERT_EQ(client->GetCaptureBuffer(&data, &frames, &flags), 0);
            if (data)
                for (uint32_t f = 0; f < frames; ++f)
                    nonzero += reinterpret_cast<const int16_t*>(data)[f] == 1234;
            client->ReleaseCaptureBuffer(frames);
        }
    }
    close(fifo);
    EXPECT_GE(nonzero, 960);
}

TEST_F(CoreAudio, ALoopbackClientRecordsTheSinksMonitor)
{
    std::unique_ptr<coreaudio::AudioClient> client;
    ASSERT_EQ(m_enumerator->ActivateAudioClient(Find(coreaudio::eRender, PulseDaemon::kSink48k), &client), 0);
    ASSERT_EQ(client->Initialize(coreaudio::kShareModeShared, coreaudio::kStreamFlagsLoopback, 200000,
                  { 2, 48000, 16, false }),
        0);
    // A recording stream's row names its source by index, so the monitor's name is first looked up
    // to get that index.
    std::string monitor;
    for (auto& row : PulseDaemon::Short("sources"))
        if (row[1] == std::string(PulseDaemon::kSink48k) + ".monitor")
            monitor = row[0];
    // Both columns must match: this client's own stream, attached to that monitor. Any other
    // recording stream on the server does not count.
    bool found = false;
    for (auto& row : PulseDaemon::Short("source-outputs"))
        found |= row[0] == std::to_string(client->StreamIndex()) && row[1] == monitor;
    EXPECT_TRUE(found);
}

// Stands outside the fixture, since it needs no running server: the socket path it names does not
// exist, so connecting has to fail and give an error with a text.
TEST(CoreAudioWithoutServer, CreateFailsAndStartsNoServer)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/corvana-none", 1);
    int error = 0;
    EXPECT_EQ(DeviceEnumerator::Create(&error), nullptr);
    EXPECT_NE(error, 0);
    EXPECT_STRNE(coreaudio::ErrorText(error), "");
    unsetenv("PULSE_SERVER");
}

} // namespace
