// A peer connection channel against werift on 127.0.0.1
// (tests/peers/webrtc_peer.js): the edited offer becomes the local
// description, werift's answer is applied through the channel's messages,
// media flows, the pre-encode callback sees the outgoing frames, and the
// statistics message gives send or receive records that match werift's counts.

#include "owt/sdk/base/functionalobserver.h"
#include "owt/sdk/base/peerconnectionchannel.h"
#include "tests/support/wait.h"
#include "tests/unit/platform/rtc/peer/werift_peer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <regex>

namespace {

using namespace std::chrono_literals;
using owt::base::PeerConnectionChannel;
using owt::base::PeerConnectionChannelSettings;
using owt::base::PeerConnectionDependencyFactory;
using testpeer::json;
using webrtc::PeerConnectionInterface;

// What takes a second here can take many on a loaded machine under a sanitizer.
constexpr auto kDeadline = 30s;

// Negotiates through the base's messages; records what the library reports.
class PeerChannel : public PeerConnectionChannel {
public:
    PeerChannel(const PeerConnectionChannelSettings& settings, bool receive)
        : PeerConnectionChannel(settings), m_receive(receive)
    {
    }
    ~PeerChannel() override
    {
        if (pc_thread_)
            pc_thread_->Stop();
        if (peer_connection_)
            peer_connection_->Close();
    }

    void CreateOffer() override
    {
        // Narrowed as a conference channel does: a publication only sends, a subscription only receives.
        offer_answer_options_.offer_to_receive_audio = m_receive ? 1 : 0;
        offer_answer_options_.offer_to_receive_video = 0;
        auto observer = owt::base::CreateSdpCallbackObserver::Create(
            [this](webrtc::SessionDescriptionInterface* desc) {
                OnCreateSessionDescriptionSuccess(desc);
                Update([&] { m_offer.reset(desc); });
            },
            [this](const std::string& e) { Update([&] { m_error = "create: " + e; }); });
        pc_thread_->Post(RTC_FROM_HERE, this, kCreateOffer,
            std::make_unique<rtc::ScopedRefMessageData<owt::base::CreateSdpCallbackObserver>>(observer));
    }
    void AddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream)
    {
        pc_thread_->Post(RTC_FROM_HERE, this, kAddStream,
            std::make_unique<rtc::ScopedRefMessageData<webrtc::MediaStreamInterface>>(stream));
    }
    // Posts the description as local (or remote) and waits for the library's verdict.
    std::string SetDescription(bool local, std::unique_ptr<webrtc::SessionDescriptionInterface> desc)
    {
        auto done = std::make_shared<std::promise<std::string>>();
        auto observer = owt::base::SetSdpCallbackObserver::Create(
            [done] { done->set_value(""); }, [done](const std::string& e) { done->set_value(e.empty() ? "failed" : e); });
        pc_thread_->Post(RTC_FROM_HERE, this, local ? kSetLocalDescription : kSetRemoteDescription,
            std::make_unique<SetSessionDescriptionMessage>(observer, std::move(desc)));
        auto f = done->get_future();
        if (f.wait_for(kDeadline) != std::future_status::ready)
            return "no answer";
        return f.get();
    }
    std::shared_ptr<owt::base::ConnectionStats> Stats()
    {
        auto done = std::make_shared<std::promise<std::shared_ptr<owt::base::ConnectionStats>>>();
        auto data = std::make_unique<GetStatsMessage>();
        data->observer = owt::base::StatsCallbackObserver::Create(
            [done](std::shared_ptr<owt::base::ConnectionStats> s) { done->set_value(std::move(s)); });
        pc_thread_->Post(RTC_FROM_HERE, this, kGetStats, std::move(data));
        auto f = done->get_future();
        if (f.wait_for(kDeadline) != std::future_status::ready)
            return nullptr;
        return f.get();
    }
    std::unique_ptr<webrtc::SessionDescriptionInterface> WaitForOffer()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, kDeadline, [&] { return m_offer || !m_error.empty(); });
        return std::move(m_offer);
    }
    bool WaitFor(const std::function<bool()>& pred)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, pred);
    }
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override
    {
        std::string line;
        candidate->ToString(&line);
        Update([&] { candidates.emplace_back(candidate->sdp_mline_index(), line); });
    }
    void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState state) override
    {
        Update([&] { gathered = state == PeerConnectionInterface::kIceGatheringComplete; });
    }
    void OnIceConnectionChange(PeerConnectionInterface::IceConnectionState state) override
    {
        Update([&] {
            connected = connected || state == PeerConnectionInterface::kIceConnectionConnected
                || state == PeerConnectionInterface::kIceConnectionCompleted;
        });
    }

    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> candidates;
    bool gathered { false };
    bool connected { false };

private:
    void Update(const std::function<void()>& f)
    {
        std::lock_guard lock(m_mutex);
        f();
        m_changed.notify_all();
    }
    const bool m_receive;
    std::condition_variable m_changed;
    std::unique_ptr<webrtc::SessionDescriptionInterface> m_offer;
    std::string m_error;
};

// Counts the frames it sees and the sizes they came at.
class CountingPreEncode : public webrtc::VideoPreEncodeCallback {
public:
    void Process(webrtc::VideoFrame& frame) override
    {
        ++frames;
        width = frame.width();
    }
    std::atomic<int> frames { 0 };
    std::atomic<int> width { 0 };
};

std::string MediaLine(const std::string& sdp, const std::string& kind)
{
    std::smatch m;
    std::regex re("m=" + kind + " [^\\r\\n]*");
    return std::regex_search(sdp, m, re) ? m.str() : "";
}

class ChannelPeer : public ::testing::Test {
protected:
    void SetUp() override { webrtc::SetLocalAddresses({"127.0.0.1"}); }

    // Offer, local description, werift's answer as the remote one, connected.
    void Negotiate(PeerChannel& channel, testpeer::WeriftPeer& peer)
    {
        ASSERT_TRUE(peer.WaitFor("ready"));
        channel.CreateOffer();
        auto offer = channel.WaitForOffer();
        ASSERT_TRUE(offer);
        offer->ToString(&created);
        ASSERT_EQ(channel.SetDescription(true, std::move(offer)), "");
        ASSERT_TRUE(channel.LocalDescription());
        channel.LocalDescription()->ToString(&local);
        ASSERT_TRUE(channel.WaitFor([&] { return channel.gathered; }));
        std::vector<std::pair<int, std::string>> candidates;
        {
            std::lock_guard lock(channel.m_mutex);
            candidates = channel.candidates;
        }
        peer.Send({{"offer", testpeer::WithCandidates(local, candidates)}});
        auto answer = peer.WaitFor("answer");
        ASSERT_TRUE(answer);
        webrtc::SdpParseError parse;
        auto desc = webrtc::CreateSessionDescription("answer", (*answer)["answer"].get<std::string>(), &parse);
        ASSERT_TRUE(desc) << parse.description;
        ASSERT_EQ(channel.SetDescription(false, std::move(desc)), "");
        ASSERT_TRUE(channel.WaitFor([&] { return channel.connected; })) << "ICE did not connect";
        // Media flows once werift's side of DTLS is done, seconds later under load.
        ASSERT_TRUE(peer.WaitForState("connected")) << "werift's DTLS did not finish";
    }

    std::string created;
    std::string local;
};

TEST_F(ChannelPeer, APublishingChannelSendsBothKindsWithItsEditsCapsAndPreEncodeCallback)
{
    PeerConnectionChannelSettings settings;
    settings.audio.emplace_back(owt::base::AudioCodecSpec(owt::base::AudioCodec::kOpus, 2, 48000), 64);
    settings.video.emplace_back(owt::base::VideoCodecSpec(owt::base::VideoCodec::kVp8, ""), 800, false);
    PeerChannel channel(settings, false);
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    auto* factory = PeerConnectionDependencyFactory::Get();
    auto bars = std::make_unique<testpeer::BarsSource>(320, 240);
    auto stream = factory->CreateLocalMediaStream("camera");
    stream->AddTrack(factory->CreateLocalVideoTrack("camera-video", bars->source.get()).get());
    stream->AddTrack(factory->CreateLocalAudioTrack("camera-audio").get());
    channel.AddStream(stream);
    testpeer::WeriftPeer peer;
    Negotiate(channel, peer);

    // The library took the edited text: Opus has a NACK line, the codecs stand as the entries order them.
    EXPECT_EQ(created.find("a=rtcp-fb:111 nack"), std::string::npos) << created;
    EXPECT_NE(local.find("a=rtcp-fb:111 nack"), std::string::npos) << local;
    EXPECT_NE(MediaLine(local, "audio").find("SAVPF 111"), std::string::npos) << local;
    EXPECT_NE(MediaLine(local, "video").find("SAVPF 96"), std::string::npos) << local;
    EXPECT_NE(local.find("a=sendonly"), std::string::npos);

    channel.ApplyMaxBitrate();
    webrtc::RtpParameters video;
    channel.GetVideoRtpParameters(video, true);
    EXPECT_EQ(video.encodings.at(0).max_bitrate_bps, 819200);
    // A few packets are enough (the thread-checking build encodes slowly).
    auto stats = peer.WaitForStats(
        [](const json& s) { return s["stats"]["video"]["packets"] >= 20 && s["stats"]["audio"]["packets"] > 0; }, 15s);
    ASSERT_FALSE(stats.is_null());
    EXPECT_GE(stats["stats"]["video"]["packets"].get<int>(), 20);
    EXPECT_GT(stats["stats"]["audio"]["packets"].get<int>(), 0);
    EXPECT_EQ(stats["stats"]["video"]["ssrc"].get<uint32_t>(), channel.GetVideoSsrc(true));
    EXPECT_EQ(stats["stats"]["audio"]["ssrc"].get<uint32_t>(), channel.GetAudioSsrc(true));

    // Every outgoing frame of the video SSRC passes the callback; none after it is gone.
    CountingPreEncode callback;
    channel.RegisterVideoPreEncodeCallback(&callback);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return callback.frames >= 20; }));
    EXPECT_GE(callback.frames.load(), 20);
    EXPECT_EQ(callback.width.load(), 320);
    channel.UnregisterVideoPreEncodeCallback();
    const int atUnregister = callback.frames.load();
    // Frames encoded after it reach werift without passing it: 20 packets
    // more than werift's first count made after it.
    const int64_t unregisteredMs = peer.LastStats()["ms"].get<int64_t>();
    const int sentBefore = peer.WaitForStats([&](const json& s) { return s["ms"].get<int64_t>() != unregisteredMs; },
        5s)["stats"]["video"]["packets"].get<int>();
    const json after = peer.WaitForStats(
        [&](const json& s) { return s["stats"]["video"]["packets"] >= sentBefore + 20; }, 15s);
    EXPECT_GE(after["stats"]["video"]["packets"].get<int>(), sentBefore + 20);
    EXPECT_EQ(callback.frames.load(), atUnregister);

    // With the pictures stopped, our video bytes meet werift's count. A loaded
    // machine can hold werift back with packets still on their way: both
    // counts are read again, each new werift report, until they agree.
    bars.reset();
    std::shared_ptr<owt::base::ConnectionStats> report;
    double ours = 0, weriftVideo = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    for (bool agreed = false; !agreed && std::chrono::steady_clock::now() < giveUp;) {
        const int64_t seenMs = peer.LastStats()["ms"].get<int64_t>();
        const json stats = peer.WaitForStats([&](const json& s) { return s["ms"].get<int64_t>() != seenMs; }, 5s);
        weriftVideo = stats["stats"]["video"]["bytes"].get<double>();
        report = channel.Stats();
        ASSERT_TRUE(report);
        ASSERT_EQ(report->video_sender_reports.size(), 1u);
        ours = double(report->video_sender_reports[0]->bytes_sent);
        agreed = weriftVideo > 0 && std::abs(ours - weriftVideo) <= weriftVideo * 0.05;
    }
    ASSERT_EQ(report->audio_sender_reports.size(), 1u);
    EXPECT_TRUE(report->video_receiver_reports.empty());
    EXPECT_TRUE(report->audio_receiver_reports.empty());
    EXPECT_NEAR(ours, weriftVideo, weriftVideo * 0.05) << "bytes sent by us, received by werift";
    EXPECT_GT(report->audio_sender_reports[0]->bytes_sent, 0);

    channel.StopPeerConnection(false);
}

TEST_F(ChannelPeer, ASubscribingChannelReceivesAndReportsReceiveRecords)
{
    constexpr int kPackets = 150;
    PeerConnectionChannelSettings settings;
    PeerChannel channel(settings, true);
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    testpeer::WeriftPeer peer({{"GENERATE_AUDIO", std::to_string(kPackets)}});
    Negotiate(channel, peer);
    EXPECT_NE(local.find("a=recvonly"), std::string::npos) << local;
    auto stats = peer.WaitForStats([](const json& s) { return s["stats"]["generated"]["packets"] >= kPackets; }, 10s);
    ASSERT_FALSE(stats.is_null());
    ASSERT_EQ(stats["stats"]["generated"]["packets"].get<int>(), kPackets);
    // The last packets on their way: the receive record is read until it has them.
    std::shared_ptr<owt::base::ConnectionStats> report;
    testsupport::WaitUntil([&] {
        report = channel.Stats();
        return report && report->audio_receiver_reports.size() == 1
            && report->audio_receiver_reports[0]->packets_rcvd >= kPackets * 0.95;
    }, 30s, 50ms);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->audio_sender_reports.empty());
    EXPECT_TRUE(report->video_sender_reports.empty());
    ASSERT_EQ(report->audio_receiver_reports.size(), 1u);
    const double generated = stats["stats"]["generated"]["bytes"].get<double>();
    EXPECT_NEAR(double(report->audio_receiver_reports[0]->bytes_rcvd), generated, generated * 0.05);
    EXPECT_NEAR(report->audio_receiver_reports[0]->packets_rcvd, kPackets, kPackets * 0.05);
    EXPECT_NE(channel.GetAudioSsrc(false), 0u);
    EXPECT_EQ(channel.GetAudioSsrc(true), 0u);
}

// H.264 first in the channel's settings: its edit puts the H.264 payload types
// at the front of our offer, and werift (answering in the offer's order, as
// browsers do) gets H.264.
TEST_F(ChannelPeer, APublishingChannelThatPrefersH264SendsH264)
{
    PeerConnectionChannelSettings settings;
    settings.video.emplace_back(owt::base::VideoCodecSpec(owt::base::VideoCodec::kH264, ""), 800, false);
    settings.video.emplace_back(owt::base::VideoCodecSpec(owt::base::VideoCodec::kVp8, ""), 800, false);
    PeerChannel channel(settings, false);
    ASSERT_TRUE(channel.InitializePeerConnection(0, false));
    auto* factory = PeerConnectionDependencyFactory::Get();
    auto bars = std::make_unique<testpeer::BarsSource>(320, 240);
    auto stream = factory->CreateLocalMediaStream("camera");
    stream->AddTrack(factory->CreateLocalVideoTrack("camera-video", bars->source.get()).get());
    channel.AddStream(stream);
    testpeer::WeriftPeer peer({{"VIDEO_CODECS", "VP8,VP9,H264"}, {"OFFER_ORDER", "1"}});
    Negotiate(channel, peer);

    // Created in the engine's order; edited to H.264 (last listed first), then VP8; VP9 gone.
    EXPECT_NE(MediaLine(created, "video").find("SAVPF 96 98 100 102"), std::string::npos) << created;
    EXPECT_NE(MediaLine(local, "video").find("SAVPF 102 100 96"), std::string::npos) << local;
    EXPECT_EQ(local.find("VP9/90000"), std::string::npos) << local;
    auto stats = peer.WaitForStats([](const json& s) { return s["stats"]["video"]["packets"] >= 20; }, 15s);
    ASSERT_FALSE(stats.is_null());
    const int pt = stats["stats"]["video"]["pt"].get<int>();
    EXPECT_TRUE(pt == 100 || pt == 102) << pt;
    auto report = channel.Stats();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->video_sender_reports.size(), 1u);
    EXPECT_EQ(report->video_sender_reports[0]->codec_name, "H264");
    channel.StopPeerConnection(false);
}

} // namespace
