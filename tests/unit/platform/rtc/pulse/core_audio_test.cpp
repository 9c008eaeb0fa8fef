// The sound endpoints against a PulseAudio server of the test's own, read
// back through `pactl`.

#include "platform/rtc/core_audio.h"
#include "tests/support/pulse_daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using coreaudio::DeviceEnumerator;
using coreaudio::Endpoint;
using testsupport::PulseDaemon;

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
    ASSERT_EQ(render.size(), sinks.size());
    for (size_t i = 0; i < sinks.size(); ++i)
        EXPECT_EQ(render[i].id, sinks[i][1]);
    EXPECT_EQ(render[0].friendlyName, "Speakers_48k");
    EXPECT_EQ(render[0].sampleRate, 48000u);
    EXPECT_EQ(render[1].sampleRate, 44100u);
    EXPECT_EQ(render[0].monitorSource, std::string(PulseDaemon::kSink48k) + ".monitor");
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
    ASSERT_EQ(PulseDaemon::Run(std::string("pactl set-default-sink ") + PulseDaemon::kSink44k), 0);
    Endpoint e;
    ASSERT_EQ(m_enumerator->GetDefaultAudioEndpoint(coreaudio::eRender, coreaudio::eConsole, &e), 0);
    EXPECT_EQ(e.id, PulseDaemon::kSink44k);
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
    EXPECT_NE(volume->SetMasterVolumeLevelScalar(1.5f), 0);

    ASSERT_EQ(volume->SetMute(true), 0);
    EXPECT_EQ(PulseDaemon::Output(std::string("pactl get-source-mute ") + PulseDaemon::kMicrophone), "Mute: yes\n");
    PulseDaemon::Run(std::string("pactl set-source-mute ") + PulseDaemon::kMicrophone + " 0");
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
    const std::string index = std::to_string(volume->StreamIndex());
    bool seen = false;
    for (auto& row : PulseDaemon::Short("sink-inputs"))
        seen |= row[0] == index;
    EXPECT_TRUE(seen);
    const std::string listing = PulseDaemon::Output("pactl list sink-inputs");
    EXPECT_NE(listing.find("25%"), std::string::npos) << listing;
    EXPECT_NE(listing.find("media.role = \"phone\""), std::string::npos);
    float level = 0;
    ASSERT_EQ(volume->GetMasterVolume(&level), 0);
    EXPECT_NEAR(level, 0.25f, 0.001f);
    volume.reset();
    EXPECT_TRUE(PulseDaemon::Short("sink-inputs").empty());
}

TEST_F(CoreAudio, ARenderMeterReadsThePeakOfWhatPlaysIntoItsSink)
{
    std::unique_ptr<coreaudio::AudioMeter> meter;
    ASSERT_EQ(m_enumerator->ActivateAudioMeter(Find(coreaudio::eRender, PulseDaemon::kSink44k), &meter), 0);
    const std::string tone = s_daemon->dir() + "/tone.wav";
    ASSERT_EQ(PulseDaemon::Run("sox -q -n -r 44100 -c 2 " + tone + " synth 3 sine 440 vol 0.8"), 0);
    const pid_t player = PulseDaemon::Spawn({ "paplay", std::string("--device=") + PulseDaemon::kSink44k, tone });
    ASSERT_GT(player, 0);
    float peak = 0;
    for (int i = 0; i < 100 && peak <= 0.1f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        peak = meter->GetPeakValue();
    }
    EXPECT_GT(peak, 0.1f);
    PulseDaemon::Stop(player);
}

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
