// Our peer connections against werift on 127.0.0.1: ICE, DTLS-SRTP, VP8, VP9,
// H.264 and Opus both ways, the offered codecs, CSRC lists, bitrate caps,
// statistics, later changes of the selected pair and a vanished peer.
#include "platform/rtc/logging.h"
#include "platform/rtc/peer_connection.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtc/video_codec.h"
#include "tests/support/wait.h"
#include "tests/unit/platform/rtc/peer/werift_peer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <deque>
#include <functional>
#include <map>
#include <regex>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testpeer::BarsSource;
using testpeer::WeriftPeer;
using testpeer::WithCandidates;
using Clock = std::chrono::steady_clock;
using webrtc::PeerConnectionInterface;
using json = nlohmann::json;

constexpr auto kConnectDeadline = 30s;

// Records what the connection reports, checking that every call comes on the signalling thread.
class Observer : public webrtc::PeerConnectionObserver {
public:
    explicit Observer(rtc::Thread* signaling) : m_signaling(signaling) {}

    void OnSignalingChange(PeerConnectionInterface::SignalingState) override { Record(); }
    void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override
    {
        Record([&] { streams.push_back(stream); });
    }
    void OnIceConnectionChange(PeerConnectionInterface::IceConnectionState state) override
    {
        Record([&] { ice.push_back(state); });
    }
    void OnIceGatheringChange(PeerConnectionInterface::IceGatheringState state) override
    {
        Record([&] { gathering = state; });
    }
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override
    {
        std::string line;
        candidate->ToString(&line);
        Record([&] { candidates.emplace_back(candidate->sdp_mline_index(), line); });
    }
    void OnIceSelectedCandidatePairChanged() override { Record([&] { ++routes; }); }

    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds deadline = kConnectDeadline)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return pred(); });
    }
    bool Reached(PeerConnectionInterface::IceConnectionState state)
    {
        for (auto s : ice)
            if (s == state)
                return true;
        return false;
    }
    bool Connected()
    {
        return Reached(PeerConnectionInterface::kIceConnectionConnected)
            || Reached(PeerConnectionInterface::kIceConnectionCompleted);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>> streams;
    std::vector<PeerConnectionInterface::IceConnectionState> ice;
    PeerConnectionInterface::IceGatheringState gathering { PeerConnectionInterface::kIceGatheringNew };
    std::vector<std::pair<int, std::string>> candidates;
    int routes { 0 };
    std::atomic<int> calls { 0 };
    std::atomic<int> offThread { 0 };

private:
    void Record(const std::function<void()>& f = [] {})
    {
        if (!m_signaling->IsCurrent())
            ++offThread;
        ++calls;
        std::lock_guard lock(mutex);
        f();
        changed.notify_all();
    }
    rtc::Thread* m_signaling;
};

class CreateObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override { Set(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc), {}); }
    void OnFailure(const std::string& error) override { Set(nullptr, error); }
    std::unique_ptr<webrtc::SessionDescriptionInterface> Wait(std::string* error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_done; });
        *error = m_error;
        return std::move(m_desc);
    }

private:
    void Set(std::unique_ptr<webrtc::SessionDescriptionInterface> desc, const std::string& error)
    {
        std::lock_guard lock(m_mutex);
        m_desc = std::move(desc);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unique_ptr<webrtc::SessionDescriptionInterface> m_desc;
    std::string m_error;
    bool m_done { false };
};

class SetObserver : public webrtc::SetSessionDescriptionObserver {
public:
    void OnSuccess() override { Set(""); }
    void OnFailure(const std::string& error) override { Set(error.empty() ? "failed" : error); }
    // Empty on success.
    std::string Wait()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_done; }))
            return "no answer";
        return m_error;
    }

private:
    void Set(const std::string& error)
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_error;
    bool m_done { false };
};

class StatsCollector : public webrtc::StatsObserver {
public:
    void OnComplete(const webrtc::StatsReports& reports) override
    {
        std::lock_guard lock(m_mutex);
        for (auto* r : reports) {
            if (auto* v = r->FindValue(webrtc::StatsReport::kStatsValueNameBytesSent))
                sent[r->id()] = v->int64_val();
            if (auto* v = r->FindValue(webrtc::StatsReport::kStatsValueNameBytesReceived))
                received[r->id()] = v->int64_val();
            if (auto* v = r->FindValue(webrtc::StatsReport::kStatsValueNameCodecName))
                codecs[r->id()] = v->string_val();
        }
        m_done = true;
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_done; });
    }
    std::map<std::string, int64_t> sent;
    std::map<std::string, int64_t> received;
    std::map<std::string, std::string> codecs;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done { false };
};

// Frames of the size they were sent at, counted.
class FrameCounter : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        std::lock_guard lock(m_mutex);
        ++frames;
        width = frame.width();
        height = frame.height();
        m_changed.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return frames >= count; });
    }
    int frames { 0 };
    int width { 0 };
    int height { 0 };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Puts a sink on receive tracks and takes it off again before the sink goes:
// decoded frames keep coming until the connection is closed.
class SinkOnTracks {
public:
    explicit SinkOnTracks(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink)
        : m_sink(sink)
    {
    }
    ~SinkOnTracks()
    {
        for (auto* track : m_tracks)
            track->RemoveSink(m_sink);
    }
    void Add(webrtc::VideoTrackInterface* track)
    {
        track->AddOrUpdateSink(m_sink, {});
        m_tracks.push_back(track);
    }

private:
    rtc::VideoSinkInterface<webrtc::VideoFrame>* m_sink;
    std::vector<webrtc::VideoTrackInterface*> m_tracks;
};

std::vector<std::string> CandidateAddresses(const std::string& sdp)
{
    std::vector<std::string> out;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("a=candidate:", 0) != 0)
            continue;
        std::istringstream fields(line);
        std::string f;
        for (int i = 0; i < 5 && fields >> f; ++i) {}
        out.push_back(f);
    }
    return out;
}

class PeerConnectionPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        webrtc::SetLocalAddresses({"127.0.0.1"});
        for (auto* t : {&m_network, &m_worker, &m_signaling})
            ASSERT_TRUE(t->Start());
        factory = webrtc::CreatePeerConnectionFactory(&m_network, &m_worker, &m_signaling);
        ASSERT_TRUE(factory);
        observer = std::make_unique<Observer>(&m_signaling);
    }
    void TearDown() override
    {
        if (pc)
            pc->Close();
        pc = nullptr;
        webrtc::SetCsrcHook({});
        m_signaling.Stop();
        m_worker.Stop();
        m_network.Stop();
    }

    PeerConnectionInterface::RTCConfiguration Configuration()
    {
        PeerConnectionInterface::RTCConfiguration c;
        c.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        c.enable_dtls_srtp = true;
        return c;
    }

    // Offers what was added, gives werift the offer with our candidates, applies its answer.
    void Negotiate(WeriftPeer& peer)
    {
        ASSERT_TRUE(peer.WaitFor("ready"));
        auto create = rtc::make_ref_counted<CreateObserver>();
        PeerConnectionInterface::RTCOfferAnswerOptions options;
        options.offer_to_receive_audio = 1;
        options.offer_to_receive_video = 1;
        pc->CreateOffer(create.get(), options);
        std::string error;
        auto offer = create->Wait(&error);
        ASSERT_TRUE(offer) << error;
        std::string offerText;
        offer->ToString(&offerText);
        if (mungeOffer) {
            offerText = mungeOffer(offerText);
            webrtc::SdpParseError parse;
            offer = webrtc::CreateSessionDescription("offer", offerText, &parse);
            ASSERT_TRUE(offer) << parse.description;
        }
        auto setLocal = rtc::make_ref_counted<SetObserver>();
        pc->SetLocalDescription(setLocal.get(), offer.release());
        ASSERT_EQ(setLocal->Wait(), "");
        ASSERT_TRUE(observer->WaitFor(
            [&] { return observer->gathering == PeerConnectionInterface::kIceGatheringComplete; }));
        std::vector<std::pair<int, std::string>> candidates;
        {
            std::lock_guard lock(observer->mutex);
            candidates = observer->candidates;
        }
        ASSERT_FALSE(candidates.empty());
        offerSdp = WithCandidates(offerText, candidates);
        peer.Send({{"offer", offerSdp}});
        auto answer = peer.WaitFor("answer");
        ASSERT_TRUE(answer);
        answerSdp = (*answer)["answer"].get<std::string>();
        webrtc::SdpParseError parse;
        auto desc = webrtc::CreateSessionDescription("answer", answerSdp, &parse);
        ASSERT_TRUE(desc) << parse.description;
        auto setRemote = rtc::make_ref_counted<SetObserver>();
        pc->SetRemoteDescription(setRemote.get(), desc.release());
        ASSERT_EQ(setRemote->Wait(), "");
    }

    // werift offers (and controls ICE); we answer with our candidates in the answer.
    void Answer(WeriftPeer& peer)
    {
        ASSERT_TRUE(peer.WaitFor("ready"));
        peer.Send({{"makeOffer", true}});
        auto offered = peer.WaitFor("offer");
        ASSERT_TRUE(offered);
        offerSdp = (*offered)["offer"].get<std::string>();
        if (mungeOffer)
            offerSdp = mungeOffer(offerSdp);
        webrtc::SdpParseError parse;
        auto offer = webrtc::CreateSessionDescription("offer", offerSdp, &parse);
        ASSERT_TRUE(offer) << parse.description;
        auto setRemote = rtc::make_ref_counted<SetObserver>();
        pc->SetRemoteDescription(setRemote.get(), offer.release());
        ASSERT_EQ(setRemote->Wait(), "");
        auto create = rtc::make_ref_counted<CreateObserver>();
        pc->CreateAnswer(create.get(), {});
        std::string error;
        auto answer = create->Wait(&error);
        ASSERT_TRUE(answer) << error;
        std::string answerText;
        answer->ToString(&answerText);
        auto setLocal = rtc::make_ref_counted<SetObserver>();
        pc->SetLocalDescription(setLocal.get(), answer.release());
        ASSERT_EQ(setLocal->Wait(), "") << answerText;
        ASSERT_TRUE(observer->WaitFor(
            [&] { return observer->gathering == PeerConnectionInterface::kIceGatheringComplete; }));
        std::vector<std::pair<int, std::string>> candidates;
        {
            std::lock_guard lock(observer->mutex);
            candidates = observer->candidates;
        }
        ASSERT_FALSE(candidates.empty());
        answerSdp = WithCandidates(answerText, candidates);
        peer.Send({{"answer", answerSdp}});
        auto answered = peer.WaitFor("answered");
        ASSERT_TRUE(answered) << "werift did not take our answer";
    }

    void AttachToReceivedVideo(SinkOnTracks& attached)
    {
        for (auto& r : pc->GetReceivers())
            if (r->media_type() == cricket::MEDIA_TYPE_VIDEO)
                attached.Add(static_cast<webrtc::VideoTrackInterface*>(r->track().get()));
    }

    void AddVideoAndAudio(BarsSource& bars)
    {
        auto video = factory->CreateVideoTrack("video-1", bars.source.get());
        auto audio = factory->CreateAudioTrack("audio-1", factory->CreateAudioSource().get());
        videoSender = pc->AddTrack(video, {"stream-a"});
        audioSender = pc->AddTrack(audio, {"stream-a"});
        ASSERT_TRUE(videoSender);
        ASSERT_TRUE(audioSender);
    }

    rtc::Thread m_network;
    rtc::Thread m_worker;
    rtc::Thread m_signaling;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    std::unique_ptr<Observer> observer;
    rtc::scoped_refptr<PeerConnectionInterface> pc;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> videoSender;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> audioSender;
    std::string offerSdp;
    std::string answerSdp;
    // Edits our offer before it is set, as the application's codec preference does.
    std::function<std::string(const std::string&)> mungeOffer;
};

TEST_F(PeerConnectionPeer, Vp8AndOpusFlowBothWaysOverDtlsSrtpOnLoopback)
{
    std::mutex csrcMutex;
    // kind -> (key, record, count)
    std::map<uint8_t, std::tuple<uint32_t, std::vector<uint32_t>, int>> csrcs;
    webrtc::SetCsrcHook([&](const uint32_t* data, uint8_t count, uint8_t kind, uint32_t key) {
        std::lock_guard lock(csrcMutex);
        csrcs[kind] = {key, std::vector<uint32_t>(data, data + webrtc::kCsrcRecordWords), count};
    });
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    auto bars = std::make_unique<BarsSource>(640, 480);
    AddVideoAndAudio(*bars);
    WeriftPeer peer;
    Negotiate(peer);

    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); })) << "ICE did not connect";
    const auto connectedAt = Clock::now();
    auto stats = peer.WaitForStats(
        [](const json& s) { return s["stats"]["video"]["packets"] >= 200 && s["stats"]["audio"]["packets"] > 0; },
        8s);
    ASSERT_FALSE(stats.is_null());
    EXPECT_GE(stats["stats"]["video"]["packets"].get<int>(), 200) << "in " << (Clock::now() - connectedAt) / 1ms << " ms";
    EXPECT_GT(stats["stats"]["audio"]["packets"].get<int>(), 0);

    // Only loopback in what either side put into its description.
    for (auto* sdp : {&offerSdp, &answerSdp})
        for (auto& address : CandidateAddresses(*sdp))
            EXPECT_EQ(address, "127.0.0.1") << *sdp;
    EXPECT_FALSE(CandidateAddresses(answerSdp).empty());

    // Our SSRCs are the ones werift saw.
    EXPECT_EQ(videoSender->ssrc(), stats["stats"]["video"]["ssrc"].get<uint32_t>());
    EXPECT_EQ(audioSender->ssrc(), stats["stats"]["audio"]["ssrc"].get<uint32_t>());

    // The echo comes back decoded at the sent size, one stream announced.
    auto receivers = pc->GetReceivers();
    ASSERT_EQ(receivers.size(), 2u);
    FrameCounter frames;
    SinkOnTracks attached(&frames);
    for (auto& r : receivers)
        if (r->media_type() == cricket::MEDIA_TYPE_VIDEO)
            attached.Add(static_cast<webrtc::VideoTrackInterface*>(r->track().get()));
    ASSERT_TRUE(frames.WaitFor(10, 30s));
    EXPECT_EQ(frames.width, 640);
    EXPECT_EQ(frames.height, 480);
    ASSERT_TRUE(observer->WaitFor([&] { return !observer->streams.empty(); }));
    {
        std::lock_guard lock(observer->mutex);
        EXPECT_EQ(observer->streams.size(), 1u);
        EXPECT_EQ(observer->routes, 1);
    }
    {
        std::lock_guard lock(csrcMutex);
        // werift sets [our ssrc + 1, + 2, + 3]; audio goes into words 15-29, video into 0-14.
        for (uint8_t kind : {0, 1}) {
            ASSERT_TRUE(csrcs.count(kind)) << int(kind);
            auto& [key, record, count] = csrcs[kind];
            EXPECT_EQ(count, 30);
            const uint32_t sent = (kind ? audioSender : videoSender)->ssrc();
            const uint32_t received = [&] {
                for (auto& r : receivers)
                    if ((r->media_type() == cricket::MEDIA_TYPE_AUDIO) == (kind == 1))
                        return r->ssrc();
                return 0u;
            }();
            EXPECT_EQ(key, received);
            std::vector<uint32_t> expected(30, 0);
            for (uint32_t i = 0; i < 3; ++i)
                expected[(kind ? 15 : 0) + i] = sent + i + 1;
            EXPECT_EQ(record, expected) << int(kind);
        }
    }
    for (auto& r : receivers)
        EXPECT_NE(r->ssrc(), 0u);

    // With the frames stopped, our count of video bytes sent meets werift's
    // count of payload bytes once the last packets have arrived (a loaded
    // machine delivers them late): both sides are read until they agree.
    bars.reset();
    double ours = 0, weriftVideo = 0;
    const auto agreeBy = Clock::now() + 15s;
    bool agreed = false;
    while (!agreed && Clock::now() < agreeBy) {
        auto collector = rtc::make_ref_counted<StatsCollector>();
        ASSERT_TRUE(pc->GetStats(collector.get(), nullptr, PeerConnectionInterface::kStatsOutputLevelStandard));
        ASSERT_TRUE(collector->Wait());
        ours = double(collector->sent[std::to_string(videoSender->ssrc()) + "_send"]);
        const int64_t seenMs = peer.LastStats()["ms"].get<int64_t>();
        const json stats = peer.WaitForStats([&](const json& s) { return s["ms"].get<int64_t>() != seenMs; }, 2s);
        weriftVideo = stats["stats"]["video"]["bytes"].get<double>();
        agreed = ours > 0 && std::abs(ours - weriftVideo) <= weriftVideo * 0.05;
    }
    EXPECT_TRUE(agreed) << "bytes sent by us " << ours << ", received by werift " << weriftVideo;
    // Some seconds after a sender stops, webrtcbin no longer lists it; what it
    // sent is still reported (10 s by werift's clock).
    const int64_t stoppedMs = peer.LastStats()["ms"].get<int64_t>();
    const json quiet = peer.WaitForStats([&](const json& s) { return s["ms"].get<int64_t>() >= stoppedMs + 10'000; }, 30s);
    ASSERT_GE(quiet["ms"].get<int64_t>(), stoppedMs + 10'000);
    auto paused = rtc::make_ref_counted<StatsCollector>();
    ASSERT_TRUE(pc->GetStats(paused.get(), nullptr, PeerConnectionInterface::kStatsOutputLevelStandard));
    ASSERT_TRUE(paused->Wait());
    EXPECT_GE(double(paused->sent[std::to_string(videoSender->ssrc()) + "_send"]), ours);

    EXPECT_EQ(observer->offThread.load(), 0);
    pc->Close();
    const int callsAtClose = observer->calls.load();
    peer.Kill();
    std::this_thread::sleep_for(300ms); // looks for calls that must not come
    EXPECT_EQ(observer->calls.load(), callsAtClose);
}

} // namespace

namespace {

// werift's video payload rate from second 1 to second 11 of the flow, in bit/s,
// over the media's own time (the RTP time stamps at 90 kHz): a loaded machine
// can hold packets back and let werift count a backlog at once, which a rate
// over their arrival would take for an overshoot. Ten seconds, so that a dip of
// a second or two (a held sender) moves the whole little; each second's rate
// is kept to say where a rate out of bounds came from.
struct PayloadRate {
    double bps { 0 };
    std::string perSecond; // kbit/s, one figure a second
};

PayloadRate MeasurePayloadRate(WeriftPeer& peer)
{
    constexpr int kFirstSecond = 1;
    constexpr int kLastSecond = 11;
    auto first = peer.WaitForStats([](const json& s) { return s["stats"]["video"]["packets"] > 0; }, 30s);
    if (first.is_null() || first["stats"]["video"]["packets"] == 0)
        return {};
    const int64_t t0 = first["ms"].get<int64_t>();
    std::vector<json> at;
    for (int second = kFirstSecond; second <= kLastSecond; ++second) {
        const int64_t due = t0 + second * 1000;
        auto stats = peer.WaitForStats([&](const json& s) { return s["ms"].get<int64_t>() >= due; }, 30s);
        if (stats.is_null() || stats["ms"].get<int64_t>() < due)
            return {};
        at.push_back(std::move(stats));
    }
    auto bitsAndSeconds = [](const json& from, const json& to) {
        const double bytes = to["stats"]["video"]["bytes"].get<double>() - from["stats"]["video"]["bytes"].get<double>();
        const uint32_t ticks = to["stats"]["video"]["ts"].get<uint32_t>() - from["stats"]["video"]["ts"].get<uint32_t>();
        return std::pair {bytes * 8, double(ticks) / 90000.0};
    };
    PayloadRate rate;
    for (size_t i = 1; i < at.size(); ++i) {
        const auto [bits, seconds] = bitsAndSeconds(at[i - 1], at[i]);
        rate.perSecond += (i > 1 ? " " : "") + std::to_string(seconds > 0 ? int(bits / seconds / 1000) : 0);
    }
    const auto [bits, seconds] = bitsAndSeconds(at.front(), at.back());
    EXPECT_GT(seconds, 5.0) << "10 s of werift's clock hold at least half as much media";
    EXPECT_LT(seconds, 20.0);
    rate.bps = seconds > 0 ? bits / seconds : 0;
    return rate;
}

struct CapCase {
    const char* name;
    bool senderCap;
    bool connectionCap;
    const char* weriftCodecs { nullptr }; // werift's defaults (VP8) unless set
};

class PeerConnectionCaps : public PeerConnectionPeer, public ::testing::WithParamInterface<CapCase> {};

TEST_P(PeerConnectionCaps, AVideoSenderCappedAt300032BitsKeepsWeriftsPayloadRateNearTheCap)
{
    constexpr int kCap = 300'032;
    const bool capped = GetParam().senderCap || GetParam().connectionCap;
    // Within a tenth of the cap in the Release build. Sanitized, frames reach
    // the encoder late and in bursts, and VP8's rate control then overshoots
    // by up to a quarter over five seconds now and then (368 kbit/s seen).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double kOvershoot = 1.25;
#else
    constexpr double kOvershoot = 1.10;
#endif
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer our source and frame path run late, and VP9's
    // real-time rate control then overshoots the cap by up to a quarter (VP8
    // holds it); its rate is judged in the Release build.
    if (capped && GetParam().weriftCodecs && std::string(GetParam().weriftCodecs) == "VP9")
        GTEST_SKIP() << "VP9's capped rate is measured without sanitizers";
#endif
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(640, 480, !capped);
    AddVideoAndAudio(bars);
    std::map<std::string, std::string> env;
    if (GetParam().weriftCodecs)
        env["VIDEO_CODECS"] = GetParam().weriftCodecs;
    if (GetParam().senderCap) {
        auto parameters = videoSender->GetParameters();
        ASSERT_EQ(parameters.encodings.size(), 1u);
        parameters.encodings[0].max_bitrate_bps = kCap;
        ASSERT_TRUE(videoSender->SetParameters(parameters).ok());
        EXPECT_EQ(videoSender->GetParameters().encodings[0].max_bitrate_bps, kCap);
    }
    if (GetParam().connectionCap) {
        webrtc::BitrateSettings settings;
        settings.max_bitrate_bps = kCap;
        ASSERT_TRUE(pc->SetBitrate(settings).ok());
    }
    WeriftPeer peer(env);
    Negotiate(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    const PayloadRate payload = MeasurePayloadRate(peer);
    const double rate = payload.bps;
    RecordProperty("payload_bps", int(rate));
    RecordProperty("kbps_each_second", payload.perSecond);
    RecordProperty("skipped_frames", bars.Skipped());
    const std::string seen = "kbit/s each second: " + payload.perSecond + "; frames the source left out: "
        + std::to_string(bars.Skipped());
    if (GetParam().senderCap || GetParam().connectionCap) {
        EXPECT_LE(rate, kCap * kOvershoot) << seen;
        EXPECT_GE(rate, kCap * 0.5) << seen;
    } else {
        // Bars alone undershoot a 2 Mbit/s aim; with grain the rate is well above the cap.
        EXPECT_GE(rate, kCap * 2.0) << seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerConnectionCaps,
    ::testing::Values(CapCase {"SenderParameters", true, false}, CapCase {"SetBitrate", false, true},
        CapCase {"Uncapped", false, false}, CapCase {"Vp9SenderParameters", true, false, "VP9"},
        CapCase {"H264SenderParameters", true, false, "H264"}, CapCase {"H264SetBitrate", false, true, "H264"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerConnectionPeer, ABitrateSettingBelowItsMinimumIsRefused)
{
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    webrtc::BitrateSettings settings;
    settings.min_bitrate_bps = 500'000;
    settings.max_bitrate_bps = 100'000;
    EXPECT_FALSE(pc->SetBitrate(settings).ok());
}

TEST_F(PeerConnectionPeer, AConfigurationWithoutDtlsSrtpOrUnifiedPlanMakesNoConnection)
{
    auto noDtls = Configuration();
    noDtls.enable_dtls_srtp = false;
    EXPECT_FALSE(factory->CreatePeerConnection(noDtls, observer.get()));
    auto planB = Configuration();
    planB.sdp_semantics = webrtc::SdpSemantics::kPlanB;
    EXPECT_FALSE(factory->CreatePeerConnection(planB, observer.get()));
    EXPECT_FALSE(factory->CreatePeerConnection(Configuration(), nullptr));
    EXPECT_FALSE(webrtc::CreatePeerConnectionFactory(nullptr, nullptr, nullptr));
}

TEST_F(PeerConnectionPeer, AVanishedPeerReadsDisconnectedWithinSixSecondsThenFailed)
{
    // The media clock runs at real pace until the peer is gone, then fast.
    rtc::ScopedFakeClock clock;
    clock.SetTimeNanos(1'000 * rtc::kNumNanosecsPerSec);
    // The fake clock runs at least as fast as the real one (stepMs per 10 ms),
    // also when a loaded machine wakes the ticker late.
    std::atomic<int> stepMs { 10 };
    std::atomic<bool> stop { false };
    std::thread ticker([&] {
        auto last = Clock::now();
        while (!stop) {
            std::this_thread::sleep_for(10ms);
            const auto now = Clock::now();
            const int64_t realMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            if (realMs < 10)
                continue;
            last = now;
            clock.AdvanceTime(realMs * stepMs / 10);
        }
    });

    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    {
        WeriftPeer peer;
        Negotiate(peer);
        ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
        ASSERT_FALSE(peer.WaitForStats([](const json& s) { return s["stats"]["video"]["packets"] > 30; }, 8s).is_null());
        peer.Kill();
    }
    const auto killedAt = Clock::now();
    EXPECT_TRUE(observer->WaitFor(
        [&] { return observer->Reached(PeerConnectionInterface::kIceConnectionDisconnected); }, 6s));
    EXPECT_LE(Clock::now() - killedAt, 6s);
    EXPECT_EQ(pc->ice_connection_state(), PeerConnectionInterface::kIceConnectionDisconnected);
    stepMs = 1000;
    EXPECT_TRUE(observer->WaitFor([&] { return observer->Reached(PeerConnectionInterface::kIceConnectionFailed); }, 10s));

    // Released without Close: nothing reaches the observer afterwards (ASan sees a call to a freed one).
    pc = nullptr;
    observer.reset();
    std::this_thread::sleep_for(300ms); // room for calls that must not come
    stop = true;
    ticker.join();
}

// The pairs the layer logs as ICE selects them ("local|remote", ip:port each).
class SelectedPairs : public rtc::LogSink {
public:
    SelectedPairs() { rtc::LogMessage::AddLogToStream(this, rtc::LS_INFO); }
    ~SelectedPairs() override { rtc::LogMessage::RemoveLogToStream(this); }
    void OnLogMessage(const std::string& message) override
    {
        std::smatch m;
        if (!std::regex_search(message, m, std::regex(" selected (\\S+\\|\\S+)")))
            return;
        std::lock_guard lock(m_mutex);
        m_pairs.push_back(m[1]);
    }
    std::vector<std::string> Pairs()
    {
        std::lock_guard lock(m_mutex);
        return m_pairs;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_pairs;
};

// The first a=mid of a description.
std::string FirstMid(const std::string& sdp)
{
    std::smatch m;
    return std::regex_search(sdp, m, std::regex("a=mid:([^\\r\\n]+)")) ? m[1].str() : "0";
}

TEST_F(PeerConnectionPeer, ARouteIsReportedOnceAtConnectAndAPairIceDoesNotSelectIsNone)
{
    SelectedPairs selected;
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    WeriftPeer peer;
    Negotiate(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected() && observer->routes == 1; }));

    // A second way to werift that ICE learns after connecting, of a higher
    // priority than werift's own candidate. Its checks pass, but as the
    // controlling side ICE nominated its pair once: the selected pair stays,
    // and so does the route.
    peer.Send({{"relay", true}});
    auto relay = peer.WaitFor("relay");
    ASSERT_TRUE(relay);
    const std::string line = "candidate:9 1 udp 2147483647 127.0.0.1 " + std::to_string((*relay)["relay"].get<int>())
        + " typ host";
    webrtc::SdpParseError error;
    auto candidate = webrtc::CreateIceCandidate(FirstMid(answerSdp), 0, line, &error);
    ASSERT_TRUE(candidate) << error.description;
    ASSERT_TRUE(pc->AddIceCandidate(candidate.get()));
    auto relayChecked = [](const json& s) {
        return !s.is_null() && s["stats"].contains("relay") && s["stats"]["relay"]["checks"] >= 1;
    };
    const json checked = peer.WaitForStats(relayChecked, 15s);
    ASSERT_TRUE(relayChecked(checked)) << "ICE did not check the new pair";
    const int video = checked["stats"]["video"]["packets"].get<int>();
    auto flowed = [&](const json& s) { return !s.is_null() && s["stats"]["video"]["packets"] >= video + 100; };
    const json later = peer.WaitForStats(flowed, 15s);
    ASSERT_TRUE(flowed(later)) << later.dump();
    // The media kept to the selected pair.
    EXPECT_EQ(later["stats"]["relay"]["packets"].get<int>(), 0) << later.dump();
    {
        std::lock_guard lock(observer->mutex);
        EXPECT_EQ(observer->routes, 1);
    }
    // The one selected pair is loopback only.
    const auto pairs = selected.Pairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_TRUE(std::regex_match(pairs[0], std::regex("127\\.0\\.0\\.1:\\d+\\|127\\.0\\.0\\.1:\\d+"))) << pairs[0];
    EXPECT_EQ(observer->offThread.load(), 0);
    pc->Close();
    const int callsAtClose = observer->calls.load();
    peer.Kill();
    std::this_thread::sleep_for(300ms); // room for calls that must not come
    EXPECT_EQ(observer->calls.load(), callsAtClose);
}

// Answering, ICE follows werift's nominations. werift learns a second way in
// after connecting (a relay in front of its port, of a higher priority) and
// nominates the pair through it as its checks pass: the selected pair moves
// once, the observer hears of it once, and our media takes the new way.
TEST_F(PeerConnectionPeer, AnsweringARouteChangeAfterConnectIsReportedOnceAndMediaTakesTheNewPair)
{
    SelectedPairs selected;
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    // Seen through the relay, our side is a peer-reflexive candidate, which
    // ranks below our host one; werift's own way in ranks low enough that the
    // pair through the relay still outranks it ($01 is the kept prefix).
    mungeOffer = [](const std::string& sdp) {
        return std::regex_replace(sdp, std::regex("(a=candidate:\\S+ \\d+ udp )\\d+ "), "$011000 ");
    };
    WeriftPeer peer;
    Answer(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected() && observer->routes == 1; }))
        << "ICE did not connect";
    // Our senders took werift's sections: it gets both kinds, Opus under its own payload type.
    auto sending = [](const json& s) {
        return !s.is_null() && s["stats"]["video"]["packets"] >= 30 && s["stats"]["audio"]["packets"] > 0;
    };
    const json first = peer.WaitForStats(sending, 15s);
    ASSERT_TRUE(sending(first)) << first.dump() << answerSdp;
    std::smatch opus;
    ASSERT_TRUE(std::regex_search(offerSdp, opus, std::regex("a=rtpmap:(\\d+) (?:OPUS|opus)/")));
    EXPECT_EQ(std::to_string(first["stats"]["audio"]["pt"].get<int>()), opus[1].str());
    EXPECT_EQ(videoSender->ssrc(), first["stats"]["video"]["ssrc"].get<uint32_t>());
    const auto pairsAtConnect = selected.Pairs();
    ASSERT_FALSE(pairsAtConnect.empty());

    peer.Send({{"relay", true}});
    auto relay = peer.WaitFor("relay");
    ASSERT_TRUE(relay);
    const int relayPort = (*relay)["relay"].get<int>();
    const std::string line = "candidate:9 1 udp 2147483647 127.0.0.1 " + std::to_string(relayPort) + " typ host";
    webrtc::SdpParseError error;
    auto candidate = webrtc::CreateIceCandidate(FirstMid(offerSdp), 0, line, &error);
    ASSERT_TRUE(candidate) << error.description;
    ASSERT_TRUE(pc->AddIceCandidate(candidate.get()));

    ASSERT_TRUE(observer->WaitFor([&] { return observer->routes >= 2; }, 30s)) << "the selected pair did not move";
    // Our media now goes through the relay, and werift keeps receiving it.
    const json moved = peer.LastStats();
    const int video = moved["stats"]["video"]["packets"].get<int>();
    auto flowed = [&](const json& s) {
        return !s.is_null() && s["stats"]["video"]["packets"] >= video + 100 && s["stats"]["relay"]["packets"] >= 100;
    };
    const json later = peer.WaitForStats(flowed, 30s);
    EXPECT_TRUE(flowed(later)) << later.dump();
    // And werift's echo still decodes here.
    FrameCounter frames;
    SinkOnTracks attached(&frames);
    AttachToReceivedVideo(attached);
    EXPECT_TRUE(frames.WaitFor(10, 30s));
    EXPECT_EQ(frames.width, 320);
    {
        std::lock_guard lock(observer->mutex);
        EXPECT_EQ(observer->routes, 2);
    }
    // Every pair is loopback only; the last one leads to the relay.
    const auto pairs = selected.Pairs();
    ASSERT_GE(pairs.size(), pairsAtConnect.size() + 1);
    for (auto& pair : pairs)
        EXPECT_TRUE(std::regex_match(pair, std::regex("127\\.0\\.0\\.1:\\d+\\|127\\.0\\.0\\.1:\\d+"))) << pair;
    EXPECT_EQ(pairs.back().substr(pairs.back().rfind(':') + 1), std::to_string(relayPort)) << pairs.back();
    EXPECT_EQ(observer->offThread.load(), 0);
    pc->Close();
    const int callsAtClose = observer->calls.load();
    peer.Kill();
    std::this_thread::sleep_for(300ms); // room for calls that must not come
    EXPECT_EQ(observer->calls.load(), callsAtClose);
}

} // namespace

namespace {

// The video m-line's payload types, in order.
std::vector<std::string> VideoPayloads(const std::string& sdp)
{
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("m=video ", 0) == 0) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream fields(line);
            std::vector<std::string> out;
            std::string f;
            for (int i = 0; fields >> f; ++i)
                if (i >= 3)
                    out.push_back(f);
            return out;
        }
    return {};
}

// Payload type -> "NAME" or "NAME profile-level-id" for H.264, from the a=rtpmap and a=fmtp lines.
std::map<std::string, std::string> Codecs(const std::string& sdp)
{
    std::map<std::string, std::string> out;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, std::regex("a=rtpmap:(\\d+) ([^/]+)/.*")))
            out[m[1]] = m[2].str() + out[m[1]];
        else if (std::regex_match(line, m, std::regex("a=fmtp:(\\d+) .*profile-level-id=([0-9a-fA-F]{6}).*")))
            out[m[1]] += " " + m[2].str();
    }
    return out;
}

// The video m-line with the H.264 payload types first, then VP9, then VP8; within one codec the
// last listed comes first (the application's preference edit does the same).
std::string PreferH264(const std::string& sdp)
{
    const auto payloads = VideoPayloads(sdp);
    const auto codecs = Codecs(sdp);
    std::vector<std::string> order;
    for (const char* name : {"H264", "VP9", "VP8"})
        for (auto it = payloads.rbegin(); it != payloads.rend(); ++it)
            if (codecs.count(*it) && codecs.at(*it).rfind(name, 0) == 0)
                order.push_back(*it);
    std::string from = "m=video";
    auto at = sdp.find(from);
    auto eol = sdp.find("\r\n", at);
    std::istringstream head(sdp.substr(at, eol - at));
    std::string m, port, proto;
    head >> m >> port >> proto;
    std::string line = m + " " + port + " " + proto;
    for (auto& pt : order)
        line += " " + pt;
    return sdp.substr(0, at) + line + sdp.substr(eol);
}

int VideoPayloadTypeSeen(WeriftPeer& peer)
{
    auto stats = peer.WaitForStats([](const json& s) { return s["stats"]["video"]["packets"] >= 30; }, 10s);
    return stats.is_null() ? -1 : stats["stats"]["video"]["pt"].get<int>();
}

} // namespace

TEST_F(PeerConnectionPeer, OffersListVp8Vp9AndH264InThatOrder)
{
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    WeriftPeer peer;
    Negotiate(peer);
    const auto payloads = VideoPayloads(offerSdp);
    const auto codecs = Codecs(offerSdp);
    std::vector<std::string> names;
    for (auto& pt : payloads)
        names.push_back(codecs.count(pt) ? codecs.at(pt) : "?");
    EXPECT_EQ(names, (std::vector<std::string> {"VP8", "VP9", "H264 42001f", "H264 42e01f"})) << offerSdp;
    EXPECT_EQ(offerSdp.find("H265"), std::string::npos);
    // werift's defaults know VP8 only: it answers VP8 and gets VP8.
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    EXPECT_EQ(std::to_string(VideoPayloadTypeSeen(peer)), payloads[0]);
}

struct CodecCase {
    const char* name;
    const char* weriftCodecs;
    bool preferH264;
    const char* sent; // what werift must receive
};

class PeerConnectionCodecs : public PeerConnectionPeer, public ::testing::WithParamInterface<CodecCase> {};

// Each codec both ways: werift gets RTP of the chosen codec, and its echo decodes at the sent size.
TEST_P(PeerConnectionCodecs, TheNegotiatedCodecIsSentAndItsEchoDecodes)
{
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(640, 480);
    AddVideoAndAudio(bars);
    if (GetParam().preferH264) {
        mungeOffer = [](const std::string& sdp) { return PreferH264(sdp); };
    }
    WeriftPeer peer(std::map<std::string, std::string> {{"VIDEO_CODECS", GetParam().weriftCodecs}, {"OFFER_ORDER", "1"}});
    Negotiate(peer);
    if (GetParam().preferH264) {
        const auto payloads = VideoPayloads(offerSdp);
        ASSERT_GE(payloads.size(), 2u);
        EXPECT_EQ(Codecs(offerSdp)[payloads[0]].substr(0, 4), "H264");
        EXPECT_EQ(Codecs(offerSdp)[payloads[1]].substr(0, 4), "H264");
    }
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    const int pt = VideoPayloadTypeSeen(peer);
    EXPECT_EQ(Codecs(offerSdp)[std::to_string(pt)].substr(0, 4), GetParam().sent) << answerSdp;

    FrameCounter frames;
    SinkOnTracks attached(&frames);
    AttachToReceivedVideo(attached);
    ASSERT_TRUE(frames.WaitFor(10, 30s));
    EXPECT_EQ(frames.width, 640);
    EXPECT_EQ(frames.height, 480);

    auto collector = rtc::make_ref_counted<StatsCollector>();
    ASSERT_TRUE(pc->GetStats(collector.get(), nullptr, PeerConnectionInterface::kStatsOutputLevelStandard));
    ASSERT_TRUE(collector->Wait());
    EXPECT_EQ(collector->codecs[std::to_string(videoSender->ssrc()) + "_send"], GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerConnectionCodecs,
    ::testing::Values(CodecCase {"Vp9", "VP9", false, "VP9"}, CodecCase {"H264", "H264", false, "H264"},
        CodecCase {"H264Preferred", "VP8,VP9,H264", true, "H264"}),
    [](const auto& info) { return std::string(info.param.name); });

class PeerConnectionLostKeyFrame : public PeerConnectionPeer, public ::testing::WithParamInterface<const char*> {};

// The echo loses the stream's start, key frame and all: the receiver asks for a
// picture again, the peer passes that on to us, and the echo decodes from our
// next key frame instead of staying frozen until the encoder's own.
TEST_P(PeerConnectionLostKeyFrame, TheEchoDecodesAfterAPictureLossRequest)
{
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    WeriftPeer peer(std::map<std::string, std::string> {{"VIDEO_CODECS", GetParam()}, {"ECHO_DROP_VIDEO", "40"}});
    Negotiate(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    FrameCounter frames;
    SinkOnTracks attached(&frames);
    AttachToReceivedVideo(attached);
    EXPECT_TRUE(frames.WaitFor(10, 30s)) << peer.LastStats().dump();
    // The peer's stats come twice a second, so they may trail the frames.
    auto stats = peer.WaitForStats([](const json& s) { return s["stats"]["pli"]["forwarded"] >= 1; }, 5s);
    EXPECT_GE(stats["stats"]["pli"]["forwarded"].get<int>(), 1) << stats.dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerConnectionLostKeyFrame, ::testing::Values("VP8", "VP9", "H264"),
    [](const auto& info) { return std::string(info.param); });

namespace {

// Coders that do not open, as a hardware codec's without its device.
class UnopenedEncoder : public webrtc::VideoEncoder {
public:
    int32_t InitEncode(const webrtc::VideoCodec&, int32_t, size_t) override { return webrtc::WEBRTC_VIDEO_CODEC_ERROR; }
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback*) override { return 0; }
    int32_t Release() override { return 0; }
    int32_t Encode(const webrtc::VideoFrame&, const std::vector<webrtc::FrameType>*) override
    {
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    }
    int32_t SetRates(uint32_t, uint32_t) override { return 0; }
    const char* ImplementationName() const override { return "unopened"; }
};

class UnopenedDecoder : public webrtc::VideoDecoder {
public:
    int32_t InitDecode(const webrtc::VideoCodec*, int32_t) override { return webrtc::WEBRTC_VIDEO_CODEC_ERROR; }
    int32_t Decode(const webrtc::EncodedImage&, bool, const webrtc::RTPFragmentationHeader*,
        const webrtc::CodecSpecificInfo*, int64_t) override
    {
        return webrtc::WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    }
    int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback*) override { return 0; }
    int32_t Release() override { return 0; }
    const char* ImplementationName() const override { return "unopened"; }
};

// Declines VP8 (null) and makes H.264 encoders that do not open.
class DecliningEncoders : public webrtc::VideoEncoderFactory {
public:
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) const override
    {
        ++asked;
        if (webrtc::PayloadStringToCodecType(format.name) != webrtc::kVideoCodecH264)
            return nullptr;
        return std::make_unique<UnopenedEncoder>();
    }
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return webrtc::BuiltinVideoCodecs(); }
    mutable std::atomic<int> asked {0};
};

class UnopenedDecoders : public webrtc::VideoDecoderFactory {
public:
    std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(webrtc::VideoCodecType) const override
    {
        ++asked;
        return std::make_unique<UnopenedDecoder>();
    }
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return webrtc::BuiltinVideoCodecs(); }
    mutable std::atomic<int> asked {0};
};

class PeerConnectionFallback : public PeerConnectionPeer, public ::testing::WithParamInterface<CodecCase> {
protected:
    void SetUp() override
    {
        PeerConnectionPeer::SetUp();
        auto encoders = std::make_unique<DecliningEncoders>();
        auto decoders = std::make_unique<UnopenedDecoders>();
        m_encoders = encoders.get();
        m_decoders = decoders.get();
        factory = webrtc::CreatePeerConnectionFactory(
            &m_network, &m_worker, &m_signaling, nullptr, std::move(encoders), std::move(decoders), nullptr);
        ASSERT_TRUE(factory);
    }
    DecliningEncoders* m_encoders { nullptr };
    UnopenedDecoders* m_decoders { nullptr };
};

// A factory that declines the codec, or whose coders do not open, leaves the
// connection to the built-in codecs: werift gets the codec and the echo decodes.
TEST_P(PeerConnectionFallback, TheBuiltInCodecsServeWhatTheFactoryCannot)
{
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(640, 480);
    AddVideoAndAudio(bars);
    WeriftPeer peer(std::map<std::string, std::string> {{"VIDEO_CODECS", GetParam().weriftCodecs}, {"OFFER_ORDER", "1"}});
    Negotiate(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    EXPECT_EQ(Codecs(offerSdp)[std::to_string(VideoPayloadTypeSeen(peer))].substr(0, 4), GetParam().sent);

    FrameCounter frames;
    SinkOnTracks attached(&frames);
    AttachToReceivedVideo(attached);
    ASSERT_TRUE(frames.WaitFor(10, 30s));
    EXPECT_EQ(frames.width, 640);
    EXPECT_EQ(frames.height, 480);
    EXPECT_GT(m_encoders->asked.load(), 0);
    EXPECT_GT(m_decoders->asked.load(), 0);
}

// A factory's encoder (here the built-in VP8 one behind a counter) gets the
// track's frames and what it codes reaches werift.
class CountingEncoder : public webrtc::VideoEncoder {
public:
    CountingEncoder(std::unique_ptr<webrtc::VideoEncoder> inner, std::atomic<int>* frames)
        : m_inner(std::move(inner)), m_frames(frames) {}
    int32_t InitEncode(const webrtc::VideoCodec& s, int32_t cores, size_t payload) override
    {
        return m_inner->InitEncode(s, cores, payload);
    }
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* c) override
    {
        return m_inner->RegisterEncodeCompleteCallback(c);
    }
    int32_t Release() override { return m_inner->Release(); }
    int32_t Encode(const webrtc::VideoFrame& frame, const std::vector<webrtc::FrameType>* types) override
    {
        ++*m_frames;
        return m_inner->Encode(frame, types);
    }
    int32_t SetRates(uint32_t kbps, uint32_t fps) override { return m_inner->SetRates(kbps, fps); }
    const char* ImplementationName() const override { return "counting"; }

private:
    std::unique_ptr<webrtc::VideoEncoder> m_inner;
    std::atomic<int>* m_frames;
};

class CountingEncoders : public webrtc::VideoEncoderFactory {
public:
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) const override
    {
        return std::make_unique<CountingEncoder>(webrtc::CreateBuiltinVideoEncoder(format), &frames);
    }
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return {{"VP8", {}}}; }
    mutable std::atomic<int> frames {0};
};

TEST_F(PeerConnectionPeer, AFactorysEncoderGetsTheFramesAndItsOutputReachesWerift)
{
    auto encoders = std::make_unique<CountingEncoders>();
    CountingEncoders* counting = encoders.get();
    factory = webrtc::CreatePeerConnectionFactory(
        &m_network, &m_worker, &m_signaling, nullptr, std::move(encoders), nullptr, nullptr);
    ASSERT_TRUE(factory);
    pc = factory->CreatePeerConnection(Configuration(), observer.get());
    ASSERT_TRUE(pc);
    BarsSource bars(320, 240);
    AddVideoAndAudio(bars);
    WeriftPeer peer(std::map<std::string, std::string> {{"VIDEO_CODECS", "VP8"}, {"OFFER_ORDER", "1"}});
    Negotiate(peer);
    ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
    FrameCounter frames;
    SinkOnTracks attached(&frames);
    AttachToReceivedVideo(attached);
    ASSERT_TRUE(frames.WaitFor(10, 10s)) << "werift echoes what the factory's encoder coded";
    EXPECT_EQ(frames.width, 320);
    EXPECT_GE(counting->frames.load(), 10);
}

// A module that records a 1 kHz tone (or silence) in 10 ms blocks while recording is on.
class ToneModule : public webrtc::AudioDeviceModule {
public:
    explicit ToneModule(double amplitude) : m_amplitude(amplitude) {}
    ~ToneModule() override
    {
        StopRecording();
        StopPlayout();
    }
    int32_t ActiveAudioLayer(AudioLayer* layer) const override
    {
        *layer = kDummyAudio;
        return 0;
    }
    int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override
    {
        std::lock_guard lock(m_mutex);
        m_transport = transport;
        return 0;
    }
    int32_t Init() override { return 0; }
    int32_t InitRecording() override { return 0; }
    int32_t StartRecording() override
    {
        if (m_thread.joinable())
            return 0;
        m_stop = false;
        m_thread = std::thread([this] {
            std::vector<int16_t> block(480);
            uint64_t n = 0;
            for (auto next = Clock::now(); !m_stop; next += 10ms) {
                for (auto& v : block)
                    v = int16_t(m_amplitude * std::sin(2 * M_PI * 1000 * double(n++) / 48000));
                uint32_t level = 0;
                std::lock_guard lock(m_mutex);
                if (m_transport)
                    m_transport->RecordedDataIsAvailable(
                        block.data(), 480, 2, 1, 48000, 0, 0, 0, false, level, false, false);
                ++blocks;
                std::this_thread::sleep_until(next + 10ms);
            }
        });
        ++starts;
        return 0;
    }
    int32_t StopRecording() override
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
            ++stops;
        }
        return 0;
    }
    bool Recording() const override { return m_thread.joinable(); }
    int32_t EnableCaptureAudioCard(bool, int32_t) override { return -1; }

    // Playout pulls 10 ms at 48 kHz mono and keeps the loudest block's RMS.
    int32_t InitPlayout() override { return 0; }
    int32_t StartPlayout() override
    {
        if (m_player.joinable())
            return 0;
        m_stopPlay = false;
        m_player = std::thread([this] {
            std::vector<int16_t> block(480);
            for (auto next = Clock::now(); !m_stopPlay; next += 10ms) {
                size_t got = 0;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_transport)
                        m_transport->NeedMorePlayData(480, 2, 1, 48000, block.data(), got, nullptr, nullptr, false);
                }
                double sum = 0;
                for (size_t i = 0; i < got; ++i)
                    sum += double(block[i]) * block[i];
                const double rms = got ? std::sqrt(sum / double(got)) : 0;
                if (rms > loudestPlayed.load())
                    loudestPlayed = rms;
                std::this_thread::sleep_until(next + 10ms);
            }
        });
        return 0;
    }
    int32_t StopPlayout() override
    {
        m_stopPlay = true;
        if (m_player.joinable()) {
            m_player.join();
            ++playStops;
        }
        return 0;
    }
    bool Playing() const override { return m_player.joinable(); }
    std::atomic<double> loudestPlayed {0};
    std::atomic<int> playStops {0};

    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<int> blocks {0};

private:
    const double m_amplitude;
    std::mutex m_mutex;
    webrtc::AudioTransport* m_transport { nullptr };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    std::atomic<bool> m_stopPlay { false };
    std::thread m_player;
};

// The audio sender sends what the module records: werift's Opus frames of a
// recorded tone are far larger than those of recorded silence, and werift's
// echo of the tone is heard in the module's playout.
TEST_F(PeerConnectionPeer, TheAudioSenderSendsWhatTheModuleRecordsAndTheEchoIsPlayed)
{
    // The tone's RMS is about 5,660; Opus gives it back near that, silence stays near 0.
    constexpr double kTonePlayed = 3000;
    double bytesPerPacket[2] = {0, 0};
    double played[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        auto module = rtc::make_ref_counted<ToneModule>(i == 0 ? 8000.0 : 0.0);
        factory = webrtc::CreatePeerConnectionFactory(
            &m_network, &m_worker, &m_signaling, module, nullptr, nullptr, nullptr);
        ASSERT_TRUE(factory);
        pc = factory->CreatePeerConnection(Configuration(), observer.get());
        ASSERT_TRUE(pc);
        BarsSource bars(320, 240);
        AddVideoAndAudio(bars);
        EXPECT_EQ(module->starts.load(), 1);
        {
            WeriftPeer peer;
            Negotiate(peer);
            ASSERT_TRUE(observer->WaitFor([&] { return observer->Connected(); }));
            auto stats = peer.WaitForStats(
                [](const json& s) { return s["stats"]["audio"]["packets"].get<double>() >= 100; }, 30s);
            const double packets = stats["stats"]["audio"]["packets"].get<double>();
            ASSERT_GE(packets, 100) << stats.dump();
            bytesPerPacket[i] = stats["stats"]["audio"]["bytes"].get<double>() / packets;
            EXPECT_GT(module->blocks.load(), 100);
            // The first echoed blocks come back quieter while the decoder and the
            // jitter buffer settle: the tone's echo is waited for at full level.
            if (i == 0)
                testsupport::WaitUntil([&] { return module->loudestPlayed.load() > kTonePlayed; });
            played[i] = module->loudestPlayed.load();
        }
        pc->Close();
        pc = nullptr;
        videoSender = nullptr;
        audioSender = nullptr;
        testsupport::WaitUntil([&] { return module->stops.load() != 0 && module->playStops.load() != 0; });
        EXPECT_EQ(module->stops.load(), 1) << "the last sender gone stops the recording";
        EXPECT_EQ(module->playStops.load(), 1) << "the last received stream gone stops the playout";
        observer = std::make_unique<Observer>(&m_signaling);
    }
    EXPECT_GT(bytesPerPacket[0], 3 * bytesPerPacket[1]) << "tone " << bytesPerPacket[0] << ", silence " << bytesPerPacket[1];
    EXPECT_GT(played[0], kTonePlayed) << "tone echo";
    EXPECT_LT(played[1], 300) << "silence echo";
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerConnectionFallback,
    ::testing::Values(CodecCase {"DeclinedVp8", "VP8", false, "VP8"}, CodecCase {"UnopenedH264", "H264", false, "H264"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
