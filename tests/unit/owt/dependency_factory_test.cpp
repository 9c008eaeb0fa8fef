// The process-wide dependency factory, the media settings it reads and the
// peer connection channel's messages and sender operations, without a remote
// peer. The factory is made once per process, so cases that need other
// settings run in a child process of their own.

#include "owt/sdk/base/audiodevicemodules.h"
#include "owt/sdk/base/mediasettings.h"
#include "owt/sdk/base/peerconnectionchannel.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "owt/sdk/base/videocodecfactories.h"
#include "platform/rtc/field_trial.h"
#include "tests/support/capture.h"
#include "tests/unit/owt/log_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using owt::base::PeerConnectionChannel;
using owt::base::PeerConnectionChannelSettings;
using owt::base::PeerConnectionDependencyFactory;
using webrtc::PeerConnectionInterface;

constexpr const char* kTrialsAec3On = "WebRTC-H264HighProfile/Enabled/"
                                      "ICS-EchoCanceller3/Enabled/WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                      "OWT-EchoCanceller3/Enabled/WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                      "WebRTC-Aec3TransparentModeHmmKillSwitch/Enabled/"
                                      "OWT-EchoCanceller3/Enabled/WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                      "WebRTC-Aec3TransparentModeHmmKillSwitch/Enabled/";
constexpr const char* kTrialsAec3Off = "WebRTC-H264HighProfile/Enabled/"
                                       "WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                       "WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                       "WebRTC-Aec3TransparentModeHmmKillSwitch/Enabled/"
                                       "WebRTC-SpsPpsIdrIsH264Keyframe/Enabled/"
                                       "WebRTC-Aec3TransparentModeHmmKillSwitch/Enabled/";

webrtc::AudioProcessing* PipelineOf(const rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>& factory)
{
    return factory->channel_manager()->media_engine()->GetAudioState()->audio_processing();
}

// A child's verdict; _exit skips the destructors of threads that still run.
[[noreturn]] void ExitWith(bool ok)
{
    _exit(ok ? 0 : 1);
}

class NullObserver : public webrtc::PeerConnectionObserver {
public:
    void OnSignalingChange(PeerConnectionInterface::SignalingState) override {}
    void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface*) override {}
};

PeerConnectionInterface::RTCConfiguration Configuration()
{
    PeerConnectionInterface::RTCConfiguration c;
    c.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    return c;
}

class CountingProcessor : public webrtc::AudioFrameProcessor {
public:
    void Process(std::unique_ptr<webrtc::AudioFrame>) override {}
    void ProcessOther(webrtc::AudioFrame*) override {}
    void SetSink(OnAudioFrameCallback) override {}
};

class FakeModule : public webrtc::AudioDeviceModule {
public:
    int32_t ActiveAudioLayer(AudioLayer* layer) const override
    {
        *layer = kWindowsCoreAudio;
        return 0;
    }
    int32_t EnableCaptureAudioCard(bool, int32_t) override { return 0; }
};

class DependencyFactoryChild : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In a process of its own, so it sees the factory being made whatever ran before.
TEST_F(DependencyFactoryChild, TwoThreadsAtOnceGetOneObjectWhoseFactoriesAreMadeOnceInOverASecond)
{
    EXPECT_EXIT(
        {
            testsupport::LogLines log;
            PeerConnectionDependencyFactory* got[2] = {};
            const auto start = std::chrono::steady_clock::now();
            std::thread a([&] { got[0] = PeerConnectionDependencyFactory::Get(); });
            std::thread b([&] { got[1] = PeerConnectionDependencyFactory::Get(); });
            a.join();
            b.join();
            const auto took = std::chrono::steady_clock::now() - start;
            const bool ok = got[0] && got[0] == got[1] && PeerConnectionDependencyFactory::Get() == got[0]
                && took >= 1000ms && log.Count("PeerConnectionDependencyFactory::CreatePeerConnectionFactory()") == 1
                && log.Count("CreatePeerConnectionOnCurrentThread finished.") == 3 && got[0]->normal_factory()
                && got[0]->shared_factory() && got[0]->custom_factory()
                && got[0]->normal_factory() != got[0]->shared_factory()
                && !got[0]->HasOneRef(); // the one kept for the process
            ExitWith(ok);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DependencyFactory, FieldTrialsGrowWithEachFactoryAndAreApplied)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    EXPECT_EQ(factory->field_trials(), kTrialsAec3On);
    ASSERT_NE(webrtc::field_trial::GetFieldTrialString(), nullptr);
    EXPECT_STREQ(webrtc::field_trial::GetFieldTrialString(), kTrialsAec3On);
    EXPECT_TRUE(webrtc::field_trial::IsEnabled("OWT-EchoCanceller3"));
}

TEST_F(DependencyFactoryChild, WithoutEchoCanceller3NoCancellerTrialIsAddedButTheKillSwitchTwice)
{
    EXPECT_EXIT(
        {
            owt::base::MediaSettings::SetEchoCanceller3(false);
            auto* factory = PeerConnectionDependencyFactory::Get();
            ExitWith(factory->field_trials() == kTrialsAec3Off
                && std::string(webrtc::field_trial::GetFieldTrialString()) == kTrialsAec3Off);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DependencyFactory, HardwareAccelerationOnGivesTheHardwareCodecFactories)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    for (auto f : {factory->normal_factory(), factory->shared_factory(), factory->custom_factory()}) {
        EXPECT_TRUE(dynamic_cast<const owt::base::HardwareVideoEncoderFactory*>(f->video_encoder_factory()));
        EXPECT_TRUE(dynamic_cast<const owt::base::HardwareVideoDecoderFactory*>(f->video_decoder_factory()));
        // They list what the hardware would code; without a GPU their coders do
        // not open and the layer's own codecs serve.
        EXPECT_EQ(f->video_encoder_factory()->GetSupportedFormats().size(), 6u);
    }
    EXPECT_EQ(factory->normal_factory()->audio_frame_processor(), nullptr);
}

// The application's own decoder goes to the first factory made, which takes it
// over; encoded-frame input gives every factory the customized encoders.
TEST_F(DependencyFactoryChild, ACustomizedDecoderAndEncodedFrameInputChooseTheCustomizedFactories)
{
    struct Decoder : owt::base::ExternalVideoDecoder {
        bool InitContext(int) override { return true; }
        bool Release() override { return true; }
        bool OnEncodedFrame(owt::base::EncodedFrameRecord* frame) override
        {
            delete frame;
            return true;
        }
        ExternalVideoDecoder* Duplicate() override { return new Decoder; }
    };
    EXPECT_EXIT(
        {
            owt::base::g_customized_decoder = new Decoder;
            owt::base::g_customized_encoder = true;
            auto* factory = PeerConnectionDependencyFactory::Get();
            bool ok = owt::base::g_customized_decoder == nullptr;
            auto normal = factory->normal_factory();
            ok = ok && dynamic_cast<const owt::base::CustomizedVideoDecoderFactory*>(normal->video_decoder_factory());
            for (auto f : {normal, factory->shared_factory(), factory->custom_factory()})
                ok = ok && dynamic_cast<const owt::base::CustomizedVideoEncoderFactory*>(f->video_encoder_factory());
            ok = ok && dynamic_cast<const owt::base::HardwareVideoDecoderFactory*>(factory->shared_factory()->video_decoder_factory());
            ExitWith(ok);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DependencyFactoryChild, MediaSettingsReachTheFactories)
{
    // Hardware off: no codec factories; the effect module goes to the normal factory only.
    EXPECT_EXIT(
        {
            static CountingProcessor processor;
            owt::base::MediaSettings::SetHardwareAcceleration(false);
            owt::base::MediaSettings::SetAudioEffectModule(true, &processor);
            auto* factory = PeerConnectionDependencyFactory::Get();
            bool ok = true;
            for (auto f : {factory->normal_factory(), factory->shared_factory(), factory->custom_factory()})
                ok = ok && !f->video_encoder_factory() && !f->video_decoder_factory();
            ok = ok && factory->normal_factory()->audio_frame_processor() == &processor
                && factory->shared_factory()->audio_frame_processor() == nullptr;
            ExitWith(ok);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MediaSettings, TheEffectModuleIsStoredOnlyWhenEnabled)
{
    webrtc::AudioFrameProcessor* const saved = owt::base::g_audio_frame_processor;
    CountingProcessor first;
    CountingProcessor second;
    owt::base::MediaSettings::SetAudioEffectModule(true, &first);
    EXPECT_EQ(owt::base::g_audio_frame_processor, &first);
    owt::base::MediaSettings::SetAudioEffectModule(false, &second);
    EXPECT_EQ(owt::base::g_audio_frame_processor, &first);
    owt::base::SetAudioFrameProcessor(false, nullptr);
    EXPECT_EQ(owt::base::g_audio_frame_processor, &first);
    owt::base::MediaSettings::SetAudioEffectModule(true, nullptr);
    EXPECT_EQ(owt::base::g_audio_frame_processor, nullptr);
    owt::base::SetAudioFrameProcessor(true, &second);
    EXPECT_EQ(owt::base::g_audio_frame_processor, &second);
    owt::base::g_audio_frame_processor = saved;

    const bool hardware = owt::base::g_hardware_acceleration;
    owt::base::MediaSettings::SetHardwareAcceleration(!hardware);
    EXPECT_EQ(owt::base::g_hardware_acceleration, !hardware);
    owt::base::MediaSettings::SetHardwareAcceleration(hardware);
    const bool aec3 = owt::base::g_aec3;
    owt::base::MediaSettings::SetEchoCanceller3(!aec3);
    EXPECT_EQ(owt::base::g_aec3, !aec3);
    owt::base::MediaSettings::SetEchoCanceller3(aec3);
}

TEST(DependencyFactory, AudioDeviceModulesOfTheNormalAndSharedFactories)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    webrtc::AudioDeviceModule* normal = factory->GetAudioDeviceModule(false);
    webrtc::AudioDeviceModule* shared = factory->GetAudioDeviceModule(true);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(normal, factory->normal_factory()->audio_device_module());
    EXPECT_EQ(shared, factory->shared_factory()->audio_device_module());
    EXPECT_NE(normal, shared);
    // No sound server here (the test names none): the shared factory has the layer's dummy module.
    webrtc::AudioDeviceModule::AudioLayer layer {};
    shared->ActiveAudioLayer(&layer);
    EXPECT_EQ(layer, webrtc::AudioDeviceModule::kDummyAudio);
}

TEST_F(DependencyFactoryChild, TheSharedFactoryTakesTheAudioCardModuleMadeOnItsWorkerThread)
{
    EXPECT_EXIT(
        {
            testsupport::OutputCapture out;
            static rtc::scoped_refptr<webrtc::AudioDeviceModule> card = rtc::make_ref_counted<FakeModule>();
            static std::string makerThread;
            owt::base::SetAudioDeviceModuleMakers(
                [] {
                    makerThread = rtc::Thread::Current() ? rtc::Thread::Current()->name() : "";
                    return card;
                },
                nullptr);
            auto* factory = PeerConnectionDependencyFactory::Get();
            ExitWith(factory->GetAudioDeviceModule(true) == card.get() && factory->GetAudioDeviceModule(false) != card.get()
                && makerThread == "worker_thread"
                && out.Stdout().find("CreateAudioCardAudioDeviceModuleOnCurrentThread") != std::string::npos
                && out.Stdout().find("CreateCustomizedAudioDeviceModuleOnCurrentThread") == std::string::npos);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DependencyFactoryChild, ReleaseFactoriesDoesNothingBeforeAnyGetAndAfterItKeepsTheCustomFactory)
{
    EXPECT_EXIT(
        {
            owt::base::ReleaseFactories();
            auto* factory = PeerConnectionDependencyFactory::Get();
            owt::base::ReleaseFactories();
            ExitWith(!factory->normal_factory() && !factory->shared_factory() && factory->custom_factory()
                && factory->CreateLocalMediaStream("after") == nullptr);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DependencyFactory, EqualizerSwitchAndListenerValueReachThePipelines)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    auto* normal = PipelineOf(factory->normal_factory());
    auto* shared = PipelineOf(factory->shared_factory());
    factory->SetEqualizerEnabled(true);
    EXPECT_TRUE(normal->equalizer_enabled());
    EXPECT_FALSE(shared->equalizer_enabled());
    factory->SetAudioSwitch(false);
    EXPECT_FALSE(normal->equalizer_enabled());

    // The normal pipeline's listener hands its values to the shared pipeline.
    webrtc::AudioProcessingListener* listener = normal->listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_STREQ(listener->Name(), "AecListen");
    EXPECT_EQ(shared->listener(), nullptr);
    listener->OnValue(7);
    EXPECT_EQ(shared->accepted_value(), 7);
    EXPECT_FALSE(normal->accepted_value());
    testsupport::OutputCapture out;
    listener->OnFormat(48000, 2);
    EXPECT_EQ(out.Stdout(), "sample=48000,channels=2\r\n");
}

TEST(DependencyFactory, CreationOperationsRunOnTheirFactorysThread)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> calls;
    PeerConnectionDependencyFactory::SetCallObserverForTesting([&](const char* op) {
        std::lock_guard lock(mutex);
        calls.emplace_back(op, rtc::Thread::Current() ? rtc::Thread::Current()->name() : "");
    });
    NullObserver observer;
    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    EXPECT_TRUE(factory->CreatePeerConnection(Configuration(), &observer));
    EXPECT_TRUE(factory->CreateSharedPeerConnection(Configuration(), &observer));
    EXPECT_TRUE(factory->CreateCustomPeerConnection(Configuration(), &observer));
    EXPECT_TRUE(factory->CreateLocalMediaStream("local"));
    EXPECT_TRUE(factory->CreateSharedMediaStream("shared"));
    EXPECT_TRUE(factory->CreateLocalVideoTrack("v", source.get()));
    EXPECT_TRUE(factory->CreateSharedVideoTrack("sv", source.get()));
    auto audio = factory->CreateLocalAudioTrack("a");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->GetSource(), nullptr); // every processing switch on: no source of its own
    EXPECT_TRUE(factory->CreateSharedAudioTrack("sa"));
    factory->GetAudioDeviceModule(false);
    factory->GetAudioDeviceModule(true);
    // One switch off: the track gets a source with the three options.
    owt::base::g_gain_control = false;
    auto processed = factory->CreateLocalAudioTrack("p");
    owt::base::g_gain_control = true;
    PeerConnectionDependencyFactory::SetCallObserverForTesting(nullptr);
    ASSERT_TRUE(processed && processed->GetSource());
    const auto& options = static_cast<webrtc::LocalAudioSource*>(processed->GetSource())->options();
    EXPECT_EQ(options.echo_cancellation, true);
    EXPECT_EQ(options.extended_filter_aec, true);
    EXPECT_EQ(options.auto_gain_control, false);
    EXPECT_EQ(options.noise_suppression, true);

    const std::string normal = "PeerConnectionThread";
    const std::string shared = "PeerConnectionThreadShared";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CreatePeerConnection", normal},
        {"CreateSharedPeerConnection", shared},
        {"CreateCustomPeerConnection", "PeerConnectionThreadCustom"},
        {"CreateLocalMediaStream", normal},
        {"CreateSharedMediaStream", normal},
        {"CreateLocalVideoTrack", normal},
        {"CreateSharedVideoTrack", shared},
        {"CreateLocalAudioTrack", normal},
        {"CreateSharedAudioTrack", normal},
        {"adm", normal},
        {"adm", shared},
        {"CreateLocalAudioTrack", normal},
        {"CreateAudioSource", normal},
    };
    EXPECT_EQ(calls, expected);
}

// A channel whose messages are recorded with the thread they ran on.
class TestChannel : public PeerConnectionChannel {
public:
    using PeerConnectionChannel::PeerConnectionChannel;
    ~TestChannel() override
    {
        if (peer_connection_)
            peer_connection_->Close();
    }
    void CreateOffer() override {}
    void OnMessage(rtc::Message* msg) override
    {
        {
            std::lock_guard lock(mutex);
            handled.emplace_back(msg->message_id, pc_thread_->IsCurrent());
        }
        PeerConnectionChannel::OnMessage(msg);
    }
    void Post(uint32_t id, std::unique_ptr<rtc::MessageData> data = nullptr)
    {
        pc_thread_->Post(RTC_FROM_HERE, this, id, std::move(data));
    }
    void Close() { pc_thread_->Send(RTC_FROM_HERE, this, kClosePeerConnection); }
    // Waits until what was posted before has run (a sent message would go first).
    void Flush()
    {
        std::promise<void> done;
        pc_thread_->PostTask(RTC_FROM_HERE, [&] { done.set_value(); });
        done.get_future().wait();
    }
    void AddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream)
    {
        Post(kAddStream, std::make_unique<rtc::ScopedRefMessageData<webrtc::MediaStreamInterface>>(stream));
        Flush();
    }
    rtc::Thread* thread() { return pc_thread_.get(); }
    webrtc::PeerConnectionInterface* connection() { return peer_connection_.get(); }

    std::mutex mutex;
    std::vector<std::pair<uint32_t, bool>> handled;
};

// A stream with the tracks asked for, made by the normal factory.
rtc::scoped_refptr<webrtc::MediaStreamInterface> MakeStream(const std::string& id, int audio, int video)
{
    auto* factory = PeerConnectionDependencyFactory::Get();
    auto stream = factory->CreateLocalMediaStream(id);
    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    for (int i = 0; i < video; ++i)
        stream->AddTrack(factory->CreateLocalVideoTrack(id + "-v" + std::to_string(i), source.get()).get());
    for (int i = 0; i < audio; ++i)
        stream->AddTrack(factory->CreateLocalAudioTrack(id + "-a" + std::to_string(i)).get());
    return stream;
}

TEST(PeerConnectionChannel, MessagesRunOnTheChannelThreadInPostingOrderAndCloseBlocks)
{
    testsupport::LogLines log;
    TestChannel channel(PeerConnectionChannelSettings {});
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    auto stats = owt::base::StatsCallbackObserver::Create(nullptr);
    auto statsData = std::make_unique<PeerConnectionChannel::GetStatsMessage>();
    statsData->observer = stats;
    statsData->stream = MakeStream("s", 1, 0);
    // Held up so that everything below is queued before any of it runs.
    std::promise<void> release;
    channel.thread()->PostTask(RTC_FROM_HERE, [f = release.get_future().share()] { f.wait(); });
    channel.Post(PeerConnectionChannel::kAddStream,
        std::make_unique<rtc::ScopedRefMessageData<webrtc::MediaStreamInterface>>(MakeStream("t", 1, 0)));
    channel.Post(PeerConnectionChannel::kGetStats, std::move(statsData));
    channel.Post(999);
    channel.Post(PeerConnectionChannel::kCreateOffer,
        std::make_unique<rtc::ScopedRefMessageData<owt::base::CreateSdpCallbackObserver>>(
            owt::base::CreateSdpCallbackObserver::Create(nullptr, nullptr)));
    release.set_value();
    channel.Flush();
    channel.Close();
    // Sent: closed by the time it returns.
    EXPECT_EQ(channel.connection()->signaling_state(), PeerConnectionInterface::kClosed);
    {
        std::lock_guard lock(channel.mutex);
        const std::vector<std::pair<uint32_t, bool>> expected
            = {{107, true}, {110, true}, {999, true}, {101, true}, {109, true}};
        EXPECT_EQ(channel.handled, expected);
    }
    EXPECT_EQ(log.Count("Unknown message type."), 1);
    EXPECT_EQ(channel.connection()->GetSenders().size(), 1u);

    // Closed: each message only logs, also an unknown one.
    EXPECT_EQ(log.Count("Attempt to perform PeerConnection operation when it is closed."), 0);
    channel.AddStream(MakeStream("u", 1, 0));
    channel.Post(999);
    channel.Flush();
    channel.Close();
    EXPECT_EQ(log.Count("Attempt to perform PeerConnection operation when it is closed."), 3);
    EXPECT_EQ(log.Count("Unknown message type."), 1);
    EXPECT_EQ(channel.connection()->GetSenders().size(), 1u);
}

TEST(PeerConnectionChannel, CloseSentOnTheChannelThreadRunsAtOnce)
{
    TestChannel channel(PeerConnectionChannelSettings {});
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    std::promise<PeerConnectionInterface::SignalingState> state;
    channel.thread()->PostTask(RTC_FROM_HERE, [&] {
        channel.Close();
        state.set_value(channel.connection()->signaling_state());
    });
    EXPECT_EQ(state.get_future().get(), PeerConnectionInterface::kClosed);
}

TEST(PeerConnectionChannel, AddStreamAddsAudioFirstEachWithTheStreamsId)
{
    TestChannel channel(PeerConnectionChannelSettings {});
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    channel.AddStream(MakeStream("stream-7", 1, 2));
    auto senders = channel.connection()->GetSenders();
    ASSERT_EQ(senders.size(), 3u);
    EXPECT_EQ(senders[0]->track()->kind(), "audio");
    EXPECT_EQ(senders[1]->track()->kind(), "video");
    EXPECT_EQ(senders[2]->track()->kind(), "video");
    for (auto& s : senders)
        EXPECT_EQ(s->stream_ids(), std::vector<std::string> {"stream-7"});
    EXPECT_EQ(channel.GetAudioSsrc(true), senders[0]->ssrc());
    EXPECT_EQ(channel.GetVideoSsrc(true), senders[2]->ssrc());
    EXPECT_EQ(channel.GetVideoSsrc(false), 0u);
}

struct BitrateCase {
    const char* name;
    std::vector<uint32_t> audio; // kbit/s of the entries
    std::vector<uint32_t> video;
    std::optional<int> audio_bps; // what the sender reads back
    std::optional<int> video_bps;
};

TEST(PeerConnectionChannel, ApplyMaxBitrateWritesTheFirstEntrysBitrateIn1024BitUnits)
{
    const std::vector<BitrateCase> cases = {
        {"both set", {293}, {1000}, 300032, 1024000},
        {"first audio entry 0, a later one set", {0, 500}, {700}, std::nullopt, 716800},
        {"no entries", {}, {}, std::nullopt, std::nullopt},
        {"only audio", {64}, {}, 65536, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerConnectionChannelSettings settings;
        for (auto kbps : c.audio)
            settings.audio.emplace_back(owt::base::AudioCodecSpec(owt::base::AudioCodec::kOpus, 2, 48000), kbps);
        for (auto kbps : c.video)
            settings.video.emplace_back(owt::base::VideoCodecSpec(owt::base::VideoCodec::kVp8, ""), kbps, false);
        TestChannel channel(settings);
        ASSERT_TRUE(channel.InitializePeerConnection(0, false));
        channel.AddStream(MakeStream("s", 1, 1));
        channel.ApplyMaxBitrate();
        for (auto& sender : channel.connection()->GetSenders()) {
            const bool audio = sender->track()->kind() == "audio";
            const auto parameters = sender->GetParameters();
            const auto& expected = audio ? c.audio_bps : c.video_bps;
            EXPECT_EQ(parameters.encodings[0].max_bitrate_bps, expected) << (audio ? "audio" : "video");
            // A sender that got no bitrate is not written at all.
            if (expected)
                EXPECT_EQ(parameters.degradation_preference, webrtc::DegradationPreference::BALANCED);
            else
                EXPECT_FALSE(parameters.degradation_preference);
        }
    }
}

TEST(PeerConnectionChannel, ApplyMaxBitrateWithoutSendersOnlyWarns)
{
    testsupport::LogLines log;
    PeerConnectionChannelSettings settings;
    settings.audio.emplace_back(owt::base::AudioCodecSpec(), 64);
    TestChannel channel(settings);
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    channel.ApplyMaxBitrate();
    EXPECT_EQ(log.Count("Cannot set max bitrate without stream added."), 1);
}

TEST(PeerConnectionChannel, VideoRtpParameterOperationsTouchOnlyVideoSenders)
{
    TestChannel channel(PeerConnectionChannelSettings {});
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    EXPECT_FALSE(channel.ReplaceVideoTrack(nullptr)); // no video sender yet
    channel.AddStream(MakeStream("s", 1, 1));
    channel.SetVideoDegradationPreference(2, true);
    webrtc::RtpParameters read;
    channel.GetVideoRtpParameters(read, true);
    EXPECT_EQ(read.degradation_preference, webrtc::DegradationPreference::MAINTAIN_RESOLUTION);
    EXPECT_EQ(read.encodings.at(0).ssrc, channel.GetVideoSsrc(true));
    for (auto& s : channel.connection()->GetSenders())
        if (s->track()->kind() == "audio")
            EXPECT_FALSE(s->GetParameters().degradation_preference);
    read.encodings[0].max_bitrate_bps = 123000;
    channel.SetVideoRtpParameters(read, true);
    webrtc::RtpParameters again;
    channel.GetVideoRtpParameters(again, true);
    EXPECT_EQ(again.encodings[0].max_bitrate_bps, 123000);

    auto source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
    auto other = PeerConnectionDependencyFactory::Get()->CreateLocalVideoTrack("other", source.get());
    EXPECT_TRUE(channel.ReplaceVideoTrack(other.get()));
    EXPECT_EQ(channel.GetVideoSsrc(true), again.encodings[0].ssrc);
}

TEST(PeerConnectionChannel, StopWithTheAudioCardReachesTheModuleOnlyForTheSharedKind)
{
    // The normal factory's module is the layer's dummy, which logs each refusal.
    const std::string refusal = "EnableCaptureAudioCard: Not supported on this platform";
    for (int kind : {0, 2, 1}) {
        SCOPED_TRACE(kind);
        testsupport::LogLines log;
        TestChannel channel(PeerConnectionChannelSettings {});
        ASSERT_TRUE(channel.InitializePeerConnection(kind, false));
        const int atStart = log.Count(refusal);
        EXPECT_EQ(atStart, kind == 1 ? 1 : 0);
        channel.StopPeerConnection(true);
        EXPECT_EQ(log.Count(refusal) - atStart, kind == 1 ? 1 : 0);
        EXPECT_EQ(channel.connection()->signaling_state(), PeerConnectionInterface::kClosed);
    }
    TestChannel shared(PeerConnectionChannelSettings {});
    testsupport::LogLines log;
    ASSERT_TRUE(shared.InitializePeerConnection(1, false));
    shared.StopPeerConnection(false);
    EXPECT_EQ(log.Count(refusal), 1); // the start only
    TestChannel never(PeerConnectionChannelSettings {});
    never.StopPeerConnection(true); // uninitialised: nothing
}

TEST(PeerConnectionChannel, StopAecDumpWithoutStartDoesNothing)
{
    testsupport::LogLines log;
    TestChannel channel(PeerConnectionChannelSettings {});
    channel.StopAecDump();
    EXPECT_FALSE(channel.StartAecDump(-1, 0)); // no factory yet
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    channel.StopAecDump();
    EXPECT_EQ(log.Count("StopAecDump"), 0);
    EXPECT_FALSE(channel.StartAecDump(-1, 1 << 20)); // not kept by this layer
    channel.StopAecDump();
    EXPECT_EQ(log.Count("StopAecDump: no dump is kept here."), 1);
}

// An output that counts its writes and tells when it goes.
class CountingOutput : public webrtc::RtcEventLogOutput {
public:
    CountingOutput(int& writes, bool& gone) : m_writes(writes), m_gone(gone) {}
    ~CountingOutput() override { m_gone = true; }
    bool IsActive() const override { return true; }
    bool Write(const std::string&) override { return ++m_writes, true; }

private:
    int& m_writes;
    bool& m_gone;
};

TEST(PeerConnectionChannel, TheEventLogIsNotKeptAndAnOwnedOutputGoesAtOnce)
{
    int writes = 0;
    bool gone = false;
    TestChannel channel(PeerConnectionChannelSettings {});
    // Uninitialised: false without reaching a connection; the output still goes.
    EXPECT_FALSE(channel.StartRtcEventLog(std::make_unique<CountingOutput>(writes, gone), 0));
    EXPECT_TRUE(gone);
    EXPECT_FALSE(channel.StartRtcEventLog(-1, 0));
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    gone = false;
    EXPECT_FALSE(channel.StartRtcEventLog(std::make_unique<CountingOutput>(writes, gone), 5000));
    EXPECT_TRUE(gone);
    EXPECT_EQ(writes, 0);
    // The file form leaves the file to its caller, open.
    char path[] = "/tmp/corvana-event-log-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    EXPECT_FALSE(channel.StartRtcEventLog(file, -1));
    EXPECT_NE(fcntl(file, F_GETFD), -1); // still open
    close(file);
    unlink(path);
    channel.StopPeerConnection(false);
}

} // namespace
