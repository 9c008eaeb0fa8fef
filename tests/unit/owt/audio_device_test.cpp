// The audio device module: its front over a recording fake device, the Core
// Audio device on a PulseAudio server of the test's own (read back through
// pactl and paplay), and the customized input on a simulated clock.

#include "owt/sdk/audio_device/audiodevicecore.h"
#include "owt/sdk/audio_device/audiodevicedummy.h"
#include "owt/sdk/audio_device/audiodeviceimpl.h"
#include "owt/sdk/audio_device/customizedaudiodevicemodule.h"
#include "owt/sdk/base/audiodevicemodules.h"
#include "tests/support/capture.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/wait.h"
#include "tests/unit/owt/log_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using webrtc::AudioDeviceModule;
using webrtc::AudioDeviceModuleImpl;
using testsupport::PulseDaemon;

// ---- the module front

// Answers every operation with success and counts the calls that reach it.
class CountingDevice : public webrtc::AudioDeviceDummy {
public:
    // The counter is borrowed and must outlive the device; Front sees to that by the order of its
    // members.
    explicit CountingDevice(std::atomic<int>* calls) : m_calls(calls) {}
// Defines one counting override. params and a compound result bring their own parentheses: (a =
// true, 0) fills the output parameter and then returns 0 through the comma operator. cv is const
// or left empty. Counting works in const methods too, since the pointer is a member but the
// counter it points to is not part of the object.
#define REACH(ret, name, params, result, cv) \
    ret name params cv override              \
    {                                        \
        ++*m_calls;                          \
        return result;                       \
    }
    REACH(int32_t, ActiveAudioLayer, (AudioLayer & l), (l = AudioDeviceModule::kWindowsCoreAudio, 0), const)
    REACH(int16_t, PlayoutDevices, (), 1, )
    REACH(int16_t, RecordingDevices, (), 1, )
    REACH(int32_t, PlayoutDeviceName, (uint16_t, char*, char*), 0, )
    REACH(int32_t, RecordingDeviceName, (uint16_t, char*, char*), 0, )
    REACH(int32_t, DefaultPlayoutDeviceName, (char*, char*), 0, )
    REACH(int32_t, CurrentRecordingDeviceName, (char*, char*), 0, )
    REACH(int32_t, SetPlayoutDevice, (uint16_t), 0, )
    REACH(int32_t, SetRecordingDevice, (uint16_t), 0, )
    REACH(int32_t, SetRecordingDevice, (WindowsDeviceType), 0, )
    REACH(int32_t, PlayoutIsAvailable, (bool& a), (a = true, 0), )
    REACH(int32_t, InitPlayout, (), 0, )
    REACH(bool, PlayoutIsInitialized, (), m_playInit, const)
    REACH(int32_t, InitRecording, (), (m_recInit = true, 0), )
    REACH(bool, RecordingIsInitialized, (), m_recInit, const)
    REACH(int32_t, StartPlayout, (), 0, )
    REACH(bool, Playing, (), m_playing, const)
    REACH(int32_t, StartRecording, (), 0, )
    REACH(bool, Recording, (), true, const)
    REACH(int32_t, InitSpeaker, (), 0, )
    REACH(int32_t, InitSpeakerForTest, (uint16_t), 0, )
    REACH(bool, SpeakerIsInitialized, (), true, const)
    REACH(int32_t, InitMicrophone, (), 0, )
    REACH(int32_t, SetSpeakerVolume, (uint32_t), 0, )
    REACH(int32_t, SpeakerVolume, (uint32_t & v), (v = 1, 0), const)
    REACH(int32_t, SpeakerVolumePeakValueForTest, (float& p), (p = 0.5f, 0), const)
    REACH(int32_t, SetMicrophoneVolume, (uint32_t), 0, )
    REACH(int32_t, MicrophoneVolumePeakValue, (float& p), (p = 0.5f, 0), const)
    REACH(int32_t, SetMicrophoneMute, (bool), 0, )
    REACH(int32_t, SetStereoRecording, (bool), 0, )
    REACH(int32_t, PlayoutDelay, (uint16_t & d), (d = 1, 0), const)
    REACH(bool, BuiltInAECIsAvailable, (), true, const)
    REACH(int32_t, EnableBuiltInAEC, (bool), 0, )
    REACH(int32_t, SetDMOAECMode, (int32_t), 0, )
    REACH(int32_t, GetDMOAECMode, (int32_t*), 0, )
    REACH(int32_t, SetCaptureAudioPlayout, (bool), 0, )
    REACH(bool, GetCaptureAudioPlayout, (), false, )
    REACH(int32_t, EnableCaptureAudioCard, (bool, int32_t), 0, )
#undef REACH
    bool m_playing { false };
    // InitPlayout does not set this; a test sets it by hand when the front should see playout as
    // initialized.
    bool m_playInit { false };
    // Set by InitRecording through REACH, so the front sees recording as initialized from then on,
    // and SetStereoRecording depends on that.
    bool m_recInit { false };

private:
    std::atomic<int>* m_calls;
};

// A module over a CountingDevice, with the counter and a raw pointer to the device kept for the
// test. Members are destroyed in reverse order, so the module, which owns the device, goes before
// the counter the device writes to.
struct Front {
    std::atomic<int> calls { 0 };
    CountingDevice* device { nullptr };
    rtc::scoped_refptr<AudioDeviceModuleImpl> module;
    Front()
    {
        auto d = std::make_unique<CountingDevice>(&calls);
        // Taken before the unique_ptr is moved into the module. The pointer does not own the
        // device and is valid as long as the module lives.
        device = d.get();
        module = rtc::scoped_refptr<AudioDeviceModuleImpl>(
            new rtc::RefCountedObject<AudioDeviceModuleImpl>(AudioDeviceModule::kWindowsCoreAudio, std::move(d)));
    }
};

// Runs one table twice. Before Init the calls must give -1 with the counter still at zero, which
// proves that the refusal is the front's own, since the fake answers with success. After Init the
// same calls must give something other than -1.
TEST(AudioDeviceModuleFront, OperationsThatNeedInitRefuseBeforeItWithoutReachingTheDevice)
{
    Front f;
    AudioDeviceModuleImpl& m = *f.module;
    // 128 is the size WebRTC fixes for device names and ids, kAdmMaxDeviceNameSize and
    // kAdmMaxGuidSize.
    char name[128], guid[128];
    bool b;
    uint32_t v;
    float p;
    uint16_t d;
    // The order matters in the second pass. SetStereoRecording comes before InitRecording because
    // the front refuses it once recording is initialized, and RecordingIsInitialized comes after
    // InitRecording because the fake answers true only from then on.
    const std::vector<std::pair<const char*, std::function<int()>>> rows = {
        { "PlayoutDevices", [&] { return m.PlayoutDevices(); } },
        { "RecordingDevices", [&] { return m.RecordingDevices(); } },
        { "PlayoutDeviceName", [&] { return m.PlayoutDeviceName(0, name, guid); } },
        { "RecordingDeviceName", [&] { return m.RecordingDeviceName(0, name, guid); } },
        { "DefaultPlayoutDeviceName", [&] { return m.DefaultPlayoutDeviceName(name, guid); } },
        { "CurrentRecordingDeviceName", [&] { return m.CurrentRecordingDeviceName(name, guid); } },
        { "SetPlayoutDevice", [&] { return m.SetPlayoutDevice(uint16_t { 0 }); } },
        { "SetRecordingDevice", [&] { return m.SetRecordingDevice(AudioDeviceModule::kDefaultDevice); } },
        { "PlayoutIsAvailable", [&] { return m.PlayoutIsAvailable(&b); } },
        { "InitPlayout", [&] { return m.InitPlayout(); } },
        { "SetStereoRecording", [&] { return m.SetStereoRecording(true); } },
        { "InitRecording", [&] { return m.InitRecording(); } },
        { "StartPlayout", [&] { return m.StartPlayout(); } },
        { "StartRecording", [&] { return m.StartRecording(); } },
        { "InitSpeaker", [&] { return m.InitSpeaker(); } },
        { "InitSpeakerForTest", [&] { return m.InitSpeakerForTest(0); } },
        { "InitMicrophone", [&] { return m.InitMicrophone(); } },
        { "SetSpeakerVolume", [&] { return m.SetSpeakerVolume(1); } },
        { "SpeakerVolume", [&] { return m.SpeakerVolume(&v); } },
        { "SpeakerVolumePeakValueForTest", [&] { return m.SpeakerVolumePeakValueForTest(&p); } },
        { "SetMicrophoneVolume", [&] { return m.SetMicrophoneVolume(1); } },
        { "MicrophoneLevel", [&] { return m.MicrophoneLevel(&p); } },
        { "SetMicrophoneMute", [&] { return m.SetMicrophoneMute(true); } },
        { "PlayoutDelay", [&] { return m.PlayoutDelay(&d); } },
        { "EnableBuiltInAEC", [&] { return m.EnableBuiltInAEC(true); } },
        // bool results: false counts as -1 here.
        { "PlayoutIsInitialized", [&] { return m.PlayoutIsInitialized() ? 0 : -1; } },
        { "RecordingIsInitialized", [&] { return m.RecordingIsInitialized() ? 0 : -1; } },
        { "Playing", [&] { return m.Playing() ? 0 : -1; } },
        { "Recording", [&] { return m.Recording() ? 0 : -1; } },
        { "SpeakerIsInitialized", [&] { return m.SpeakerIsInitialized() ? 0 : -1; } },
        { "BuiltInAECIsAvailable", [&] { return m.BuiltInAECIsAvailable() ? 0 : -1; } },
    };
    for (auto& [op, call] : rows) {
        EXPECT_EQ(call(), -1) << op;
        // The counter is compared with zero after each call and not just at the end, so a failure
        // names the operation that got through.
        EXPECT_EQ(f.calls.load(), 0) << op;
    }
    ASSERT_EQ(m.Init(), 0);
    // Playing and PlayoutIsInitialized report these flags; left false, their rows would give -1
    // after Init as well and look like refusals.
    f.device->m_playInit = f.device->m_playing = true;
    for (auto& [op, call] : rows)
        EXPECT_NE(call(), -1) << op << " after Init";
}

// The opposite rule to the table above: these five calls go through to the device without Init.
// The difference of exactly one per call also shows that the front does not ask the device twice.
TEST(AudioDeviceModuleFront, TheAddedSwitchesReachTheDeviceBeforeInit)
{
    Front f;
    int32_t mode;
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        { "SetDMOAECMode", [&] { f.module->SetDMOAECMode(2); } },
        { "GetDMOAECMode", [&] { f.module->GetDMOAECMode(&mode); } },
        { "EnableCaptureAudioCard", [&] { f.module->EnableCaptureAudioCard(true, 1); } },
        { "SetCaptureAudioPlayout", [&] { f.module->SetCaptureAudioPlayout(true); } },
        { "GetCaptureAudioPlayout", [&] { f.module->GetCaptureAudioPlayout(); } },
    };
    for (auto& [op, call] : rows) {
        int before = f.calls;
        call();
        EXPECT_EQ(f.calls, before + 1) << op;
    }
}

// The fake's StartPlayout answers 0 as well, so the return value cannot tell the two cases apart.
// The buffer can: it stays stopped while the device says it is playing, and it is started once the
// device says it is not.
TEST(AudioDeviceModuleFront, StartPlayoutWhilePlayingAnswersZeroWithoutTouchingTheBuffer)
{
    Front f;
    ASSERT_EQ(f.module->Init(), 0);
    f.device->m_playing = true;
    EXPECT_EQ(f.module->StartPlayout(), 0);
    EXPECT_FALSE(f.module->audio_device_buffer().PlayoutStarted());
    f.device->m_playing = false;
    EXPECT_EQ(f.module->StartPlayout(), 0);
    EXPECT_TRUE(f.module->audio_device_buffer().PlayoutStarted());
}

TEST(AudioDeviceModuleFront, StereoRecordingCannotChangeOnceRecordingIsInitialized)
{
    Front f;
    testsupport::LogLines log;
    ASSERT_EQ(f.module->Init(), 0);
    EXPECT_EQ(f.module->SetStereoRecording(false), 0);
    EXPECT_EQ(f.module->audio_device_buffer().RecordingChannels(), 1u);
    // Makes the fake report recording as initialized. The fake would accept a stereo change at any
    // time, so the -1 that follows is the front's decision, as is its log line.
    ASSERT_EQ(f.module->InitRecording(), 0);
    EXPECT_EQ(f.module->SetStereoRecording(true), -1);
    EXPECT_EQ(log.Count("recording in stereo is not supported"), 1);
}

TEST(AudioDeviceModuleCreate, LayersWithoutADeviceGiveNoModuleAndTheDummyLayerTheDummyDevice)
{
    testsupport::LogLines log;
    EXPECT_EQ(AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kWindowsCoreAudio2), nullptr);
    EXPECT_EQ(log.Count("Use the CreateWindowsCoreAudioAudioDeviceModule() factory method instead for this option."), 1);
    EXPECT_EQ(AudioDeviceModuleImpl::Create(0, static_cast<AudioDeviceModule::AudioLayer>(5)), nullptr);
    // One line after two refused layers: the first refusal logs its own hint about the factory
    // method and does not add this general message.
    EXPECT_EQ(log.Count("Failed to create the platform specific ADM implementation."), 1);

    auto dummy = AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kDummyAudio);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(log.Count("Dummy Audio APIs will be utilized."), 1);
    EXPECT_EQ(dummy->Init(), 0);
    // Still -1 after a successful Init: the dummy device has no device list to offer. Stopping
    // playout, by contrast, counts as a success.
    EXPECT_EQ(dummy->PlayoutDevices(), -1);
    EXPECT_EQ(dummy->StopPlayout(), 0);
    // Starts from a value the device would hardly report, to show that the call returns 0 and
    // leaves the output untouched.
    float peak = 0.75f;
    EXPECT_EQ(dummy->SpeakerVolumePeakValueForTest(&peak), 0);
    EXPECT_EQ(peak, 0.75f);
    // Answers true even though the log line says that it is not supported, so a caller cannot take
    // the answer as support.
    EXPECT_TRUE(dummy->GetCaptureAudioPlayout());
    EXPECT_EQ(log.Count("GetCaptureAudioPlayout: Not supported on this platform"), 1);
    EXPECT_EQ(dummy->SetDMOAECMode(1), -1);
}

// ---- the Core Audio device on the test's sound server

class CoreAudioDevice : public ::testing::Test {
protected:
    // One sound server serves the whole suite. Changes that a test makes on it, such as a mute,
    // stay for the tests after it.
    static void SetUpTestSuite() { s_daemon = new PulseDaemon; }
    static void TearDownTestSuite()
    {
        delete s_daemon;
        s_daemon = nullptr;
    }
    // Returns a value, so the fatal ASSERT macros cannot be used here. If Create fails, the
    // failure is recorded and a null pointer returned, and the callers stop on their own ASSERT_NE
    // before using it. On success the module is already initialized.
    static rtc::scoped_refptr<AudioDeviceModule> Module(bool builtin_aec = false, bool loopback = false)
    {
        auto m = AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kPlatformDefaultAudio, builtin_aec, loopback);
        EXPECT_NE(m, nullptr);
        if (m)
            EXPECT_EQ(m->Init(), 0);
        return m;
    }
    static PulseDaemon* s_daemon;
};

PulseDaemon* CoreAudioDevice::s_daemon = nullptr;

TEST_F(CoreAudioDevice, CountsNamesAndIdsAreWhatPactlLists)
{
    auto m = Module();
    ASSERT_NE(m, nullptr);
    AudioDeviceModule::AudioLayer layer {};
    EXPECT_EQ(m->ActiveAudioLayer(&layer), 0);
    EXPECT_EQ(layer, AudioDeviceModule::kWindowsCoreAudio);
    auto sinks = PulseDaemon::Short("sinks");
    // pactl is the reference for both the count and the order: in the loop below, module index i
    // must carry the name that pactl lists in row i.
    ASSERT_EQ(m->PlayoutDevices(), static_cast<int16_t>(sinks.size()));
    char name[128], guid[128];
    for (size_t i = 0; i < sinks.size(); ++i) {
        ASSERT_EQ(m->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid), 0);
        EXPECT_EQ(std::string(guid), sinks[i][1]);
    }
    // The id buffer may be left out when just the name is wanted.
    EXPECT_EQ(m->PlayoutDeviceName(0, name, nullptr), 0);
    EXPECT_STREQ(name, "Speakers_48k");
    // An index equal to the count is the first one out of range.
    EXPECT_EQ(m->PlayoutDeviceName(static_cast<uint16_t>(sinks.size()), name, guid), -1);
    // 65535 is the default communication device: the server's default sink.
    ASSERT_EQ(m->PlayoutDeviceName(0xFFFF, name, guid), 0);
    EXPECT_STREQ(guid, PulseDaemon::kSink48k);
    ASSERT_EQ(m->DefaultPlayoutDeviceName(name, guid), 0);
    EXPECT_STREQ(guid, PulseDaemon::kSink48k);

    // Sources that are not monitors.
    ASSERT_EQ(m->RecordingDevices(), 1);
    ASSERT_EQ(m->RecordingDeviceName(0, name, guid), 0);
    EXPECT_STREQ(name, "Pipe_Mic");
    EXPECT_STREQ(guid, PulseDaemon::kMicrophone);
    ASSERT_EQ(m->DefaultRecordingDeviceName(name, guid), 0);
    EXPECT_STREQ(guid, PulseDaemon::kMicrophone);
}

TEST_F(CoreAudioDevice, SelectionByIndexChecksTheRangeAndTellsTheRecordingChoiceOnStandardOutput)
{
    auto m = Module();
    ASSERT_NE(m, nullptr);
    testsupport::LogLines log;
    testsupport::OutputCapture out;
    // The server has two sinks, so index 2 is one past the end and the logged range is [0,1].
    EXPECT_EQ(m->SetPlayoutDevice(uint16_t { 2 }), -1);
    EXPECT_EQ(log.Count("device index is out of range [0,1]"), 1);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t { 1 }), 0);
    char name[128], guid[128];
    ASSERT_EQ(m->CurrentPlayoutDeviceName(name, guid), 0);
    EXPECT_STREQ(name, "Headset_44k");
    EXPECT_STREQ(guid, PulseDaemon::kSink44k);

    ASSERT_EQ(m->SetRecordingDevice(uint16_t { 0 }), 0);
    // The captured text is compared whole, and the capture began before the playout calls, so it
    // also shows that choosing a playout device prints nothing there.
    EXPECT_EQ(out.Stdout(), std::string("-----Index:1 _inputDeviceIndex:0 _inputDeviceId:") + PulseDaemon::kMicrophone
            + " _inputDeviceName:Pipe_Mic\n");
    ASSERT_EQ(m->CurrentRecordingDeviceName(name, guid), 0);
    EXPECT_STREQ(guid, PulseDaemon::kMicrophone);
}

// With loopback on, the recording device is named after a sink, while the stream is opened on that
// sink's monitor source. The test checks the name through the module and the stream through pactl.
TEST_F(CoreAudioDevice, ALoopbackDeviceRecordsTheDefaultSinksMonitor)
{
    auto m = Module(false, true);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetRecordingDevice(AudioDeviceModule::kDefaultDevice), 0);
    char name[128], guid[128];
    ASSERT_EQ(m->CurrentRecordingDeviceName(name, guid), 0);
    EXPECT_STREQ(guid, PulseDaemon::kSink48k);
    // Opens the metering stream; before this there is nothing for pactl to list among the source
    // outputs.
    ASSERT_EQ(m->InitMicrophone(), 0);
    // The meter records from the sink's monitor.
    std::string monitor;
    // PulseAudio names a sink's monitor after the sink with ".monitor" added. The first column is
    // the source's index, which is how the list of source outputs refers to it.
    for (auto& row : PulseDaemon::Short("sources"))
        if (row[1] == std::string(PulseDaemon::kSink48k) + ".monitor")
            monitor = row[0];
    bool metered = false;
    // In this listing the second column is the index of the source a stream records from. Rows
    // with fewer columns are passed over.
    for (auto& row : PulseDaemon::Short("source-outputs"))
        metered |= row.size() > 1 && row[1] == monitor;
    EXPECT_TRUE(metered);
    // Starts below zero, so the check for at least 0 fails if the call returns 0 without writing a
    // level.
    float level = -1;
    EXPECT_EQ(m->MicrophoneLevel(&level), 0);
    EXPECT_GE(level, 0.0f);
}

TEST_F(CoreAudioDevice, VolumesAndMutesReadBackThroughPactl)
{
    auto m = Module();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetPlayoutDevice(uint16_t { 0 }), 0);
    EXPECT_EQ(m->SetSpeakerVolume(255), -1); // speaker not initialized yet
    ASSERT_EQ(m->InitSpeaker(), 0);
    ASSERT_EQ(m->SetSpeakerVolume(128), 0);
    ASSERT_EQ(m->SetSpeakerVolume(255), 0);
    // The scale runs from 0 to 255, so 256 is the first value refused; the microphone follows the
    // same rule below.
    EXPECT_EQ(m->SetSpeakerVolume(256), -1);
    // The speaker volume is looked up on the playing stream and not on the sink, and 255 must
    // appear there as 100%. The mute below is the other way round: it is read from the sink
    // itself.
    const std::string inputs = PulseDaemon::Output("pactl list sink-inputs");
    EXPECT_NE(inputs.find("100%"), std::string::npos) << inputs;
    uint32_t v = 0;
    ASSERT_EQ(m->SpeakerVolume(&v), 0);
    EXPECT_EQ(v, 255u);
    ASSERT_EQ(m->SetSpeakerMute(true), 0);
    EXPECT_EQ(PulseDaemon::Output(std::string("pactl get-sink-mute ") + PulseDaemon::kSink48k), "Mute: yes\n");
    bool muted = false;
    ASSERT_EQ(m->SpeakerMute(&muted), 0);
    EXPECT_TRUE(muted);
    // The sink belongs to the server shared by the suite, so it is not left muted for later tests.
    m->SetSpeakerMute(false);

    ASSERT_EQ(m->SetRecordingDevice(uint16_t { 0 }), 0);
    ASSERT_EQ(m->InitMicrophone(), 0);
    // 51 of 255 is one fifth, which pactl must show as 20%.
    ASSERT_EQ(m->SetMicrophoneVolume(51), 0);
    EXPECT_NE(PulseDaemon::Output(std::string("pactl get-source-volume ") + PulseDaemon::kMicrophone).find("20%"),
        std::string::npos);
    ASSERT_EQ(m->MicrophoneVolume(&v), 0);
    // The value goes through the server's own volume scale and back, so a rounding difference of
    // one step is allowed.
    EXPECT_NEAR(v, 51u, 1u);
    EXPECT_EQ(m->SetMicrophoneVolume(256), -1);
    ASSERT_EQ(m->SetMicrophoneMute(true), 0);
    EXPECT_EQ(PulseDaemon::Output(std::string("pactl get-source-mute ") + PulseDaemon::kMicrophone), "Mute: yes\n");
    // Unmutes from outside the module. The module must then report false, so it has to ask the
    // server and not repeat the value it set itself.
    PulseDaemon::Run(std::string("pactl set-source-mute ") + PulseDaemon::kMicrophone + " 0");
    ASSERT_EQ(m->MicrophoneMute(&muted), 0);
    EXPECT_FALSE(muted);
    ASSERT_EQ(m->Terminate(), 0);
}

TEST_F(CoreAudioDevice, TheTestSpeakerMetersWhatPlaysIntoItsSinkAndRefusesOnceReleased)
{
    auto m = Module();
    ASSERT_NE(m, nullptr);
    float peak = 0;
    EXPECT_EQ(m->SpeakerVolumePeakValueForTest(&peak), -1);
    // Index 1 is the 44k sink, the same one paplay is given below; a tone played into the other
    // sink would not reach this meter.
    ASSERT_EQ(m->InitSpeakerForTest(1), 0);
    const std::string tone = s_daemon->dir() + "/tone.wav";
    ASSERT_EQ(PulseDaemon::Run("sox -q -n -r 44100 -c 2 " + tone + " synth 3 sine 440 vol 0.8"), 0);
    const pid_t player = PulseDaemon::Spawn({ "paplay", std::string("--device=") + PulseDaemon::kSink44k, tone });
    ASSERT_GT(player, 0);
    // paplay may take a while to start on a loaded machine; the tone then lasts 3 s.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m->SpeakerVolumePeakValueForTest(&peak) == 0 && peak > 0.1f; },
        std::chrono::seconds(30), std::chrono::milliseconds(30)));
    // peak keeps the value of the last poll, so the player can be stopped before it is checked.
    // The tone's amplitude is 0.8, well above the limit of 0.1.
    PulseDaemon::Stop(player);
    EXPECT_GT(peak, 0.1f);
    // After the release the meter must refuse with -1 again, just as it did before
    // InitSpeakerForTest.
    ASSERT_EQ(m->UnInitSpeakerForTest(1), 0);
    EXPECT_EQ(m->SpeakerVolumePeakValueForTest(&peak), -1);
}

TEST_F(CoreAudioDevice, CaptureAudioCardCountsItsUsersOfKindOneAndKindTwo)
{
    webrtc::AudioDeviceWindowsCore device(false, true);
    ASSERT_TRUE(device.CaptureAudioCard()); // a loopback device starts capturing the card
    // The rows build on each other and cannot be reordered: kind 1 adds a user and kind 2 removes
    // one, giving 1, 2, 1, 0. The flag stays on while a user is left and goes off with the last
    // one.
    struct Row {
        bool enable;
        int32_t kind;
        int32_t users;
        bool flag;
    };
    const Row rows[] = { { true, 1, 1, true }, { true, 1, 2, true }, { false, 2, 1, true }, { false, 2, 0, false } };
    for (auto& r : rows) {
        EXPECT_EQ(device.EnableCaptureAudioCard(r.enable, r.kind), 0);
        EXPECT_EQ(device.CaptureAudioCardUsers(), r.users);
        EXPECT_EQ(device.CaptureAudioCard(), r.flag);
    }
    // Kind 0 switches the flag on directly, here after the last user has gone.
    EXPECT_EQ(device.EnableCaptureAudioCard(true, 0), 0);
    EXPECT_TRUE(device.CaptureAudioCard());
}

TEST_F(CoreAudioDevice, TheEchoCancellersModeIsKeptOnlyWithTheBuiltInCanceller)
{
    // Starts at 7, so the -1 found after the refused call shows that GetDMOAECMode writes its
    // output even when it fails.
    int32_t mode = 7;
    auto plain = Module(false, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->BuiltInAECIsAvailable());
    EXPECT_EQ(plain->GetDMOAECMode(&mode), -1);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(plain->SetDMOAECMode(2), -1);

    auto aec = Module(true, false);
    ASSERT_NE(aec, nullptr);
    EXPECT_TRUE(aec->BuiltInAECIsAvailable());
    ASSERT_EQ(aec->SetDMOAECMode(4), 0);
    ASSERT_EQ(aec->GetDMOAECMode(&mode), 0);
    EXPECT_EQ(mode, 4);
}

// The maker's module must report the Core Audio layer without an Init call from the caller.
TEST_F(CoreAudioDevice, TheAudioCardMakerGivesACoreAudioModule)
{
    auto card = owt::base::CreateAudioCardAudioDeviceModule();
    ASSERT_NE(card, nullptr);
    AudioDeviceModule::AudioLayer layer {};
    EXPECT_EQ(card->ActiveAudioLayer(&layer), 0);
    EXPECT_EQ(layer, AudioDeviceModule::kWindowsCoreAudio);
}

TEST(CoreAudioDeviceWithoutServer, IsNotSupportedAndCreateGivesNoModule)
{
    // libpulse takes the server's address from this variable. No socket exists at this path, so
    // connecting fails and the device must count as unsupported.
    setenv("PULSE_SERVER", "unix:/nonexistent/corvana-none", 1);
    testsupport::LogLines log;
    EXPECT_FALSE(webrtc::AudioDeviceWindowsCore::CoreAudioIsSupported(false, false));
    EXPECT_EQ(AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kPlatformDefaultAudio), nullptr);
    EXPECT_EQ(log.Count("Failed to create the platform specific ADM implementation."), 1);
    // The environment belongs to the whole process, so the dead address is removed before other
    // tests run in it.
    unsetenv("PULSE_SERVER");
}

// ---- the customized input

// Time passes only when the capture thread sleeps or the source works.
class SimulatedClock : public webrtc::CaptureClock {
public:
    int64_t TimeInMilliseconds() override { return m_now; }
    // Adds the requested time plus a fixed oversleep at once, without waiting. The yield gives
    // other threads, such as the test's waiting loop, a chance to run, since the capture loop
    // never really blocks here.
    void SleepMs(int64_t ms) override
    {
        ++m_sleeps;
        m_now += ms + m_oversleep;
        std::this_thread::yield();
    }
    // Atomic, because the capture thread advances the time while other threads may hold the same
    // clock.
    std::atomic<int64_t> m_now { 1000 };
    std::atomic<int> m_sleeps { 0 };
    // Not atomic, so it has to be set before recording starts; Customized does this before it
    // creates the module.
    int64_t m_oversleep { 0 };
};

// Plays an audio source that takes cost_ms of simulated time per block. It notes when it was asked
// and how many sleeps had passed by then. The vectors have no lock, so the tests read them only
// after StopRecording; m_done is atomic because the test polls it during the recording.
class FakeSource : public owt::base::CustomizedAudioSource {
public:
    FakeSource(std::shared_ptr<SimulatedClock> clock, int64_t cost_ms, bool short_fill)
        : m_clock(std::move(clock)), m_costMs(cost_ms), m_short(short_fill)
    {
    }
    uint32_t FillNext10Ms(uint8_t* buffer, uint32_t capacity) override
    {
        // Noted before the cost is added, so the entry is the moment of the request and not of the
        // delivery.
        m_fillTimes.push_back(m_clock->m_now);
        m_sleepsAtFill.push_back(m_clock->m_sleeps);
        m_clock->m_now += m_costMs;
        std::memset(buffer, 1, capacity);
        if (m_fillTimes.size() >= kEnough)
            m_done = true;
        // Half the capacity is less than a full 10 ms block, which the module has to treat as a
        // failure.
        return m_short ? capacity / 2 : capacity;
    }
    int32_t SampleRate() override { return 48000; }
    int32_t ChannelCount() override { return 2; }
    int32_t Control(int32_t a, int32_t b) override { return a + b; }

    // At one block per 10 ms, 400 fills cover about 4 seconds of simulated time, twice the window
    // that the pacing test counts in.
    static constexpr size_t kEnough = 400;
    std::shared_ptr<SimulatedClock> m_clock;
    int64_t m_costMs;
    bool m_short;
    std::vector<int64_t> m_fillTimes;
    std::vector<int> m_sleepsAtFill;
    std::atomic<bool> m_done { false };
};

class CountingTransport : public webrtc::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void*, size_t frames, size_t bytes_per_frame, size_t channels,
        uint32_t rate, uint32_t, int32_t, uint32_t, bool, uint32_t&, bool sound_card_source, bool process) override
    {
        // The customized input is no sound card and skips the processing.
        ok = ok && frames == 480 && bytes_per_frame == 4 && channels == 2 && rate == 48000 && !sound_card_source
            && !process;
        ++blocks;
        return 0;
    }
    int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t&, int64_t*, int64_t*, bool) override
    {
        return 0;
    }
    std::atomic<int> blocks { 0 };
    std::atomic<bool> ok { true };
};

// Sets up a recording from a FakeSource. The module owns the source and calls the transport, so it
// is declared last and destroyed first, while the transport is still there. The raw source pointer
// stays valid until then.
struct Customized {
    std::shared_ptr<SimulatedClock> clock = std::make_shared<SimulatedClock>();
    FakeSource* source { nullptr };
    CountingTransport transport;
    rtc::scoped_refptr<webrtc::CustomizedAudioDeviceModule> module;
    Customized(int64_t cost_ms, bool short_fill, int64_t oversleep = 0)
    {
        clock->m_oversleep = oversleep;
        auto s = std::make_unique<FakeSource>(clock, cost_ms, short_fill);
        source = s.get();
        // The dummy device module is handed over as the third argument, so these tests need no
        // sound server.
        module = webrtc::CustomizedAudioDeviceModule::Create(
            std::move(s), clock, AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kDummyAudio));
        module->RegisterAudioCallback(&transport);
    }
    // Records until the source has been asked 400 times, then stops. A failed ASSERT leaves this
    // method but not the test that called it.
    void RecordUntilEnough()
    {
        ASSERT_EQ(module->Init(), 0);
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->StartRecording(), 0);
        // The 30 seconds are real time, and the result of the wait is not looked at here. A
        // timeout is caught by the last check, after the recording has been stopped.
        testsupport::WaitUntil([&] { return source->m_done.load(); }, std::chrono::seconds(30),
            std::chrono::milliseconds(5));
        ASSERT_EQ(module->StopRecording(), 0);
        ASSERT_TRUE(source->m_done);
    }
};

// Sleeping too long must be made up for and not add up. With 3 ms too much per block and no
// correction, a block would take 13 ms and about 153 would fit into 2 seconds; the test allows 199
// to 201.
TEST(CustomizedAudioInput, DeliversOneTenMillisecondBlockPerTenMillisecondsOnAverage)
{
    for (int64_t oversleep : { 0, 1, 3 }) {
        Customized c(2, false, oversleep);
        c.RecordUntilEnough();
        // Counted from the first request, so the time before the capture thread starts does not
        // matter.
        const int64_t start = c.source->m_fillTimes.front();
        int in_two_seconds = 0;
        for (int64_t t : c.source->m_fillTimes)
            in_two_seconds += t - start < 2000;
        EXPECT_NEAR(in_two_seconds, 200, 1) << "oversleep " << oversleep;
        EXPECT_TRUE(c.transport.ok);
        EXPECT_GE(c.transport.blocks, 200);
    }
}

TEST(CustomizedAudioInput, AShortFillIsLoggedAndDeliversNothing)
{
    testsupport::LogLines log;
    Customized c(0, true);
    c.RecordUntilEnough();
    // The source is asked at least 400 times and comes up short each time; asking for 300 lines
    // leaves some room.
    EXPECT_GE(log.Count("Get audio frames failed."), 300);
    EXPECT_EQ(c.transport.blocks, 0);
}

TEST(CustomizedAudioInput, ASlowSourceIsWarnedAboutAndAskedAgainAtOnce)
{
    testsupport::LogLines log;
    // 15 ms of work for a 10 ms block puts the capture further behind with each fill, so there is
    // never time left to sleep.
    Customized c(15, false);
    c.RecordUntilEnough();
    EXPECT_GE(log.Count("Cost too much time to get audio frames. This may leads to large latency"), 300);
    // No sleep between two fills.
    auto& sleeps = c.source->m_sleepsAtFill;
    // The sleep counter can only grow, so equal values at the first and last fill mean that no
    // sleep came between any two fills.
    EXPECT_EQ(sleeps.front(), sleeps.back());
}

TEST(CustomizedAudioInput, NamesTestSpeakerAndSourceControl)
{
    Customized c(0, false);
    ASSERT_EQ(c.module->Init(), 0);
    char name[128], guid[128];
    // There is a single recording device, at index 0, so index 1 is already refused.
    EXPECT_EQ(c.module->RecordingDeviceName(1, name, guid), -1);
    ASSERT_EQ(c.module->RecordingDeviceName(0, name, guid), 0);
    EXPECT_STREQ(name, "customized_audio_device");
    EXPECT_STREQ(guid, "customized_audio_device_unique_id");
    // The playout side gives the customized name too, although a dummy device module was passed in
    // for it.
    ASSERT_EQ(c.module->CurrentPlayoutDeviceName(name, guid), 0);
    EXPECT_STREQ(name, "customized_audio_device");
    EXPECT_EQ(c.module->CurrentRecordingDeviceName(nullptr, guid), -1);
    EXPECT_EQ(c.module->InitSpeakerForTest(0), 0);
    // The fake source adds its two arguments, so 5 shows that both reached it and that its answer
    // came back.
    EXPECT_EQ(c.module->AudioSourceControl(2, 3), 5);
    AudioDeviceModule::AudioLayer layer {};
    EXPECT_EQ(c.module->ActiveAudioLayer(&layer), -1);
    bool available = false;
    EXPECT_EQ(c.module->RecordingIsAvailable(&available), 0);
    EXPECT_TRUE(available);
}

// A missing source does not stop the module from being created or initialized; it shows when
// recording is asked for. Both InitRecording calls give -1, the first for want of Init and the
// second for want of a source.
TEST(CustomizedAudioInput, WithoutASourceNothingCanBeRecorded)
{
    auto module = webrtc::CustomizedAudioDeviceModule::Create(
        nullptr, nullptr, AudioDeviceModuleImpl::Create(0, AudioDeviceModule::kDummyAudio));
    EXPECT_EQ(module->InitRecording(), -1); // not initialized
    ASSERT_EQ(module->Init(), 0);
    // Starts as true, so the check for false shows that the failing call still writes its output.
    bool available = true;
    EXPECT_EQ(module->RecordingIsAvailable(&available), -1);
    EXPECT_FALSE(available);
    EXPECT_EQ(module->InitRecording(), -1);
    EXPECT_FALSE(module->RecordingIsInitialized());
    EXPECT_EQ(module->AudioSourceControl(1, 1), -1);
}

} // namespace
