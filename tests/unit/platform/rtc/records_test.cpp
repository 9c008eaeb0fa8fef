#include "platform/rtc/field_trial.h"
#include "platform/rtc/jsep.h"
#include "platform/rtc/media_constraints.h"
#include "platform/rtc/metrics.h"
#include "platform/rtc/random.h"
#include "platform/rtc/stats.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

const char kOffer[] = "v=0\r\n"
                      "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
                      "s=-\r\n"
                      "t=0 0\r\n"
                      "a=group:BUNDLE 0 1\r\n"
                      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                      "c=IN IP4 0.0.0.0\r\n"
                      "a=mid:0\r\n"
                      "a=rtpmap:111 opus/48000/2\r\n"
                      "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
                      "c=IN IP4 0.0.0.0\r\n"
                      "a=mid:1\r\n"
                      "a=rtpmap:96 VP8/90000\r\n"
                      "a=rtpmap:97 rtx/90000\r\n"
                      "a=fmtp:97 apt=96\r\n";

TEST(RtcDescriptions, AcceptWellFormedTextsAndKeepThemAsGiven)
{
    webrtc::SdpParseError error;
    auto offer = webrtc::CreateSessionDescription("offer", kOffer, &error);
    ASSERT_NE(offer, nullptr) << error.description;
    EXPECT_EQ(offer->GetType(), webrtc::SdpType::kOffer);
    EXPECT_EQ(offer->type(), "offer");
    EXPECT_EQ(offer->session_id(), "4611731400430051336");
    EXPECT_EQ(offer->session_version(), "2");
    EXPECT_EQ(offer->number_of_mediasections(), 2u);
    std::string text;
    ASSERT_TRUE(offer->ToString(&text));
    EXPECT_EQ(text, kOffer);
    EXPECT_EQ(webrtc::CreateSessionDescription("answer", kOffer, nullptr)->GetType(), webrtc::SdpType::kAnswer);
    EXPECT_EQ(webrtc::CreateSessionDescription("pranswer", kOffer, nullptr)->type(), "pranswer");
}

TEST(RtcDescriptions, RefuseWhatTheParserOrTheRequiredLinesReject)
{
    std::string offer = kOffer;
    struct Row {
        const char* type;
        std::string sdp;
        const char* why;
    };
    const Row rows[] = {
        {"rollback", offer, "unknown type"},
        {"offer", "", "empty"},
        {"offer", "hello world\r\n", "no version line"},
        {"offer", std::regex_replace(offer, std::regex("o=[^\r]*\r\n"), ""), "no origin"},
        {"offer", std::regex_replace(offer, std::regex("s=-\r\n"), ""), "no session name"},
        {"offer", std::regex_replace(offer, std::regex("t=0 0\r\n"), ""), "no time"},
        {"offer", std::regex_replace(offer, std::regex("m=video 9 UDP/TLS/RTP/SAVPF 96 97"), "m=video"), "bad m-line"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        webrtc::SdpParseError error;
        EXPECT_EQ(webrtc::CreateSessionDescription(row.type, row.sdp, &error), nullptr);
        EXPECT_FALSE(error.description.empty());
    }
}

TEST(RtcCandidates, ParseTheCandidateLineAndPrintIt)
{
    const std::string line = "candidate:842163049 1 udp 1677729535 127.0.0.1 46154 typ srflx raddr 10.0.0.2 rport "
                             "46154 generation 0 ufrag EsAw network-id 1 network-cost 50";
    webrtc::SdpParseError error;
    auto candidate = webrtc::CreateIceCandidate("0", 0, "a=" + line + "\r\n", &error);
    ASSERT_NE(candidate, nullptr) << error.description;
    EXPECT_EQ(candidate->sdp_mid(), "0");
    EXPECT_EQ(candidate->sdp_mline_index(), 0);
    const cricket::Candidate& c = candidate->candidate();
    EXPECT_EQ(c.foundation, "842163049");
    EXPECT_EQ(c.component, 1);
    EXPECT_EQ(c.protocol, "udp");
    EXPECT_EQ(c.priority, 1677729535u);
    EXPECT_EQ(c.address.ToString(), "127.0.0.1:46154");
    EXPECT_EQ(c.type, "srflx");
    EXPECT_EQ(c.related_address.host, "10.0.0.2");
    EXPECT_EQ(c.username, "EsAw");
    EXPECT_EQ(c.network_cost, 50);
    std::string text;
    ASSERT_TRUE(candidate->ToString(&text));
    EXPECT_EQ(text, line);
    EXPECT_EQ(c.ToString(), "Cand[0:842163049:1:udp:1677729535:127.0.0.1:46154:srflx:10.0.0.2:46154:EsAw:0]");

    for (const char* bad : {"", "candidate:", "candidate:1 1 udp 5 127.0.0.1 99999999999 typ host",
             "candidate:1 x udp 5 127.0.0.1 9 typ host", "candidate:1 1 udp 5 127.0.0.1 9 host host",
             "candidate:1 1 udp 5 127.0.0.1 9 typ host generation x", "a=mid:0"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(webrtc::CreateIceCandidate("0", 0, bad, &error), nullptr);
    }
}

TEST(RtcStats, LegacyReportsKeepTypedValuesById)
{
    webrtc::StatsReport report(webrtc::StatsReport::kStatsReportTypeSsrc, "ssrc_1234_send");
    EXPECT_STREQ(report.TypeToString(), "ssrc");
    EXPECT_STREQ(webrtc::StatsReport(webrtc::StatsReport::kStatsReportTypeBwe, "bwe").TypeToString(), "VideoBwe");
    report.AddInt64(webrtc::StatsReport::kStatsValueNameBytesSent, 1);
    report.AddInt64(webrtc::StatsReport::kStatsValueNameBytesSent, 5000000000LL);
    report.AddString(webrtc::StatsReport::kStatsValueNameCodecName, "VP8");
    report.AddBoolean(webrtc::StatsReport::kStatsValueNameCpuLimitedResolution, true);
    EXPECT_EQ(report.FindValue(webrtc::StatsReport::kStatsValueNameBytesSent)->int64_val(), 5000000000LL);
    EXPECT_EQ(report.FindValue(webrtc::StatsReport::kStatsValueNameCodecName)->string_val(), "VP8");
    EXPECT_TRUE(report.FindValue(webrtc::StatsReport::kStatsValueNameCpuLimitedResolution)->bool_val());
    EXPECT_EQ(report.FindValue(webrtc::StatsReport::kStatsValueNameRtt), nullptr);
    EXPECT_EQ(report.values().size(), 3u);
    // The value ids of the statistics generation the SDK reports.
    EXPECT_EQ(webrtc::StatsReport::kStatsValueNameBytesSent, 0x05);
    EXPECT_EQ(webrtc::StatsReport::kStatsValueNameFrameWidthReceived, 0x57);
    EXPECT_EQ(webrtc::StatsReport::kStatsValueNameFrameWidthSent, 0x58);
    EXPECT_EQ(webrtc::StatsReport::kStatsValueNameTransmitBitrate, 0x86);

    auto standard = webrtc::RTCStatsReport::Create(42);
    auto inbound = std::make_unique<webrtc::RTCStats>("RTCInboundRTPVideoStream_1", "inbound-rtp", 42);
    inbound->SetMember("framesDecoded", uint32_t {30});
    EXPECT_TRUE(standard->AddStats(std::move(inbound)));
    EXPECT_FALSE(standard->AddStats(std::make_unique<webrtc::RTCStats>("RTCInboundRTPVideoStream_1", "x", 0)));
    ASSERT_NE(standard->Get("RTCInboundRTPVideoStream_1"), nullptr);
    EXPECT_EQ(std::get<uint32_t>(*standard->Get("RTCInboundRTPVideoStream_1")->GetMember("framesDecoded")), 30u);
    EXPECT_EQ(standard->GetStatsOfType("inbound-rtp").size(), 1u);
    EXPECT_EQ(standard->Get("missing"), nullptr);
}

TEST(RtcRandom, UuidsAreVersionFourAndValuesDiffer)
{
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = rtc::CreateRandomUuid();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    std::string text = rtc::CreateRandomString(64);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9+/]{64}")));
    EXPECT_NE(rtc::CreateRandomNonZeroId(), 0u);
    EXPECT_NE(rtc::CreateRandomId64(), rtc::CreateRandomId64());
}

TEST(RtcFieldTrials, KeepTheCallersTextAndFindGroups)
{
    std::string trials = "WebRTC-Audio-Red/Enabled/WebRTC-Video-Pacing/Disabled-Fast/";
    webrtc::field_trial::InitFieldTrialsFromString(trials.c_str());
    trials.assign(trials.size(), 'x'); // the caller's buffer may change afterwards
    EXPECT_STREQ(webrtc::field_trial::GetFieldTrialString(),
        "WebRTC-Audio-Red/Enabled/WebRTC-Video-Pacing/Disabled-Fast/");
    EXPECT_EQ(webrtc::field_trial::FindFullName("WebRTC-Video-Pacing"), "Disabled-Fast");
    EXPECT_TRUE(webrtc::field_trial::IsEnabled("WebRTC-Audio-Red"));
    EXPECT_TRUE(webrtc::field_trial::IsDisabled("WebRTC-Video-Pacing"));
    EXPECT_EQ(webrtc::field_trial::FindFullName("Unknown"), "");
    webrtc::field_trial::InitFieldTrialsFromString("Name/");
    EXPECT_EQ(webrtc::field_trial::GetFieldTrialString(), nullptr);
    EXPECT_EQ(webrtc::field_trial::FindFullName("Name"), "");
    webrtc::field_trial::InitFieldTrialsFromString(nullptr);
}

TEST(RtcMetrics, HistogramsAreReadableByTests)
{
    webrtc::metrics::Reset();
    RTC_HISTOGRAM_ENUMERATION("WebRTC.Audio.InitializationResult", 0, 4);
    RTC_HISTOGRAM_ENUMERATION("WebRTC.Audio.InitializationResult", 2, 4);
    RTC_HISTOGRAM_ENUMERATION("WebRTC.Audio.InitializationResult", 9, 4);
    RTC_HISTOGRAM_COUNTS_100("WebRTC.Video.Fps", 250);
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Flag", true);
    EXPECT_EQ(webrtc::metrics::NumSamples("WebRTC.Audio.InitializationResult"), 3);
    EXPECT_EQ(webrtc::metrics::NumEvents("WebRTC.Audio.InitializationResult", 4), 1);
    EXPECT_EQ(webrtc::metrics::MinSample("WebRTC.Audio.InitializationResult"), 0);
    EXPECT_EQ(webrtc::metrics::NumEvents("WebRTC.Video.Fps", 100), 1);
    EXPECT_EQ(webrtc::metrics::NumEvents("WebRTC.Flag", 1), 1);
    EXPECT_EQ(webrtc::metrics::MinSample("none"), -1);
    webrtc::metrics::Reset();
    EXPECT_EQ(webrtc::metrics::NumSamples("WebRTC.Flag"), 0);
}

TEST(RtcConstraints, TheFirstConstraintOfAKeyIsFoundInEachList)
{
    webrtc::MediaConstraints constraints;
    constraints.AddOptional(webrtc::MediaConstraintsInterface::kMaxWidth, "1280");
    constraints.AddOptional(webrtc::MediaConstraintsInterface::kMaxWidth, "640");
    constraints.AddMandatory(webrtc::MediaConstraintsInterface::kMinFrameRate, "15");
    const webrtc::MediaConstraintsInterface& read = constraints;
    std::string value;
    EXPECT_TRUE(read.GetOptional().FindFirst("maxWidth", &value));
    EXPECT_EQ(value, "1280");
    EXPECT_FALSE(read.GetMandatory().FindFirst("maxWidth", &value));
    EXPECT_TRUE(read.GetMandatory().FindFirst("minFrameRate", nullptr));
    EXPECT_EQ(read.GetOptional().size(), 2u);
}

} // namespace
