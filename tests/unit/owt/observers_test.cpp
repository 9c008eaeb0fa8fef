#include "owt/sdk/base/functionalobserver.h"

#include <gtest/gtest.h>

using owt::base::ConnectionStats;
using webrtc::StatsReport;

namespace {

std::shared_ptr<ConnectionStats> Convert(const std::vector<const StatsReport*>& reports)
{
    std::shared_ptr<ConnectionStats> result;
    auto observer = owt::base::StatsCallbackObserver::Create([&](std::shared_ptr<ConnectionStats> s) { result = s; });
    observer->OnComplete(reports);
    return result;
}

StatsReport Ssrc(std::vector<StatsReport::StatsValueName> present)
{
    StatsReport report(StatsReport::kStatsReportTypeSsrc, "ssrc");
    for (auto name : present)
        report.AddInt64(name, 1);
    return report;
}

TEST(StatsCallbackObserver, ClassifiesSsrcReportsBySentBytesAndFrameWidths)
{
    StatsReport audioSend = Ssrc({StatsReport::kStatsValueNameBytesSent});
    audioSend.AddString(StatsReport::kStatsValueNameCodecName, "opus");
    audioSend.AddInt(StatsReport::kStatsValueNameAudioInputLevel, 3000);
    audioSend.AddFloat(StatsReport::kStatsValueNameTotalAudioEnergy, 0.5f);
    StatsReport audioReceive = Ssrc({StatsReport::kStatsValueNameBytesReceived});
    audioReceive.AddInt(StatsReport::kStatsValueNamePacketsLost, 4);
    StatsReport videoSend = Ssrc({StatsReport::kStatsValueNameBytesSent, StatsReport::kStatsValueNameFrameWidthSent});
    videoSend.AddInt(StatsReport::kStatsValueNameFrameWidthSent, 1280);
    videoSend.AddInt(StatsReport::kStatsValueNameFrameHeightSent, 720);
    videoSend.AddInt64(StatsReport::kStatsValueNameRtt, 35);
    StatsReport videoReceive = Ssrc({StatsReport::kStatsValueNameFrameWidthReceived});
    videoReceive.AddInt(StatsReport::kStatsValueNameFrameWidthReceived, 640);
    videoReceive.AddInt(StatsReport::kStatsValueNameDecodeMs, 7);
    StatsReport videoReceiveBySentWidth = Ssrc({StatsReport::kStatsValueNameFrameWidthSent});
    StatsReport firstBwe(StatsReport::kStatsReportTypeBwe, "bweforvideo");
    firstBwe.AddInt(StatsReport::kStatsValueNameAvailableSendBandwidth, 100);
    firstBwe.AddInt(StatsReport::kStatsValueNameTransmitBitrate, 90);
    StatsReport lastBwe(StatsReport::kStatsReportTypeBwe, "bweforvideo");
    lastBwe.AddInt(StatsReport::kStatsValueNameAvailableSendBandwidth, 2500000);
    lastBwe.AddInt(StatsReport::kStatsValueNameRetransmitBitrate, 12);
    StatsReport other(StatsReport::kStatsReportTypeTrack, "track");
    other.AddInt64(StatsReport::kStatsValueNameBytesSent, 1);

    auto stats = Convert({&other, &audioSend, &firstBwe, &videoSend, &audioReceive, &videoReceive,
        &videoReceiveBySentWidth, &lastBwe, nullptr});
    ASSERT_NE(stats, nullptr);
    ASSERT_EQ(stats->audio_sender_reports.size(), 1u);
    ASSERT_EQ(stats->audio_receiver_reports.size(), 1u);
    ASSERT_EQ(stats->video_sender_reports.size(), 1u);
    ASSERT_EQ(stats->video_receiver_reports.size(), 2u);
    EXPECT_EQ(stats->audio_sender_reports[0]->codec_name, "opus");
    EXPECT_EQ(stats->audio_sender_reports[0]->audio_input_level, 3000);
    EXPECT_DOUBLE_EQ(stats->audio_sender_reports[0]->total_audio_energy, 0.5);
    EXPECT_EQ(stats->audio_receiver_reports[0]->packets_lost, 4);
    EXPECT_EQ(stats->audio_receiver_reports[0]->codec_name, ""); // missing text reads empty
    EXPECT_EQ(stats->video_sender_reports[0]->frame_width, 1280);
    EXPECT_EQ(stats->video_sender_reports[0]->frame_height, 720);
    EXPECT_EQ(stats->video_sender_reports[0]->round_trip_time, 35);
    EXPECT_EQ(stats->video_sender_reports[0]->packets_sent, 0); // missing number reads 0
    EXPECT_EQ(stats->video_receiver_reports[0]->frame_width, 640);
    EXPECT_EQ(stats->video_receiver_reports[0]->decode_ms, 7);
    // The last bandwidth report wins as a whole.
    EXPECT_EQ(stats->video_bandwidth_stats.available_send_bandwidth, 2500000);
    EXPECT_EQ(stats->video_bandwidth_stats.transmit_bitrate, 0);
    EXPECT_EQ(stats->video_bandwidth_stats.retransmit_bitrate, 12);
    EXPECT_TRUE(stats->local_candidate_stats.empty());
    EXPECT_LE(stats->timestamp, std::chrono::system_clock::now());
}

TEST(StatsCallbackObserver, AdaptationReasonIsCpuThenBandwidthThenNone)
{
    struct Row {
        std::optional<bool> cpu;
        std::optional<bool> bandwidth;
        int32_t reason;
    };
    const Row rows[] = {
        {true, false, 1}, {true, true, 1}, {false, true, 2}, {std::nullopt, true, 2}, {false, false, 0},
        {std::nullopt, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        StatsReport report = Ssrc({StatsReport::kStatsValueNameBytesSent, StatsReport::kStatsValueNameFrameWidthSent});
        if (row.cpu)
            report.AddBoolean(StatsReport::kStatsValueNameCpuLimitedResolution, *row.cpu);
        if (row.bandwidth)
            report.AddBoolean(StatsReport::kStatsValueNameBandwidthLimitedResolution, *row.bandwidth);
        auto stats = Convert({&report});
        ASSERT_EQ(stats->video_sender_reports.size(), 1u);
        EXPECT_EQ(stats->video_sender_reports[0]->adapt_reason, row.reason);
    }
}

TEST(StatsCallbackObserver, NoSsrcOrBandwidthReportGivesOnlyATimeStamp)
{
    StatsReport track(StatsReport::kStatsReportTypeTrack, "t");
    auto stats = Convert({&track});
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->audio_sender_reports.empty());
    EXPECT_TRUE(stats->video_receiver_reports.empty());
    EXPECT_EQ(stats->video_bandwidth_stats.available_send_bandwidth, 0);
    EXPECT_NE(stats->timestamp.time_since_epoch().count(), 0);
}

TEST(FunctionalObservers, ForwardToTheirCallablesAndEmptyOnesAbsorbTheResult)
{
    webrtc::SessionDescriptionInterface* created = nullptr;
    std::string failure;
    auto create = owt::base::CreateSdpCallbackObserver::Create(
        [&](webrtc::SessionDescriptionInterface* d) { created = d; }, [&](const std::string& e) { failure = e; });
    EXPECT_TRUE(static_cast<rtc::RefCountedObject<owt::base::CreateSdpCallbackObserver>*>(create.get())->HasOneRef());
    auto desc = webrtc::CreateSessionDescription("offer", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", nullptr);
    ASSERT_NE(desc, nullptr);
    webrtc::SessionDescriptionInterface* raw = desc.release();
    create->OnSuccess(raw);
    EXPECT_EQ(created, raw);
    delete created;
    create->OnFailure("no codecs");
    EXPECT_EQ(failure, "no codecs");

    int applied = 0;
    auto set = owt::base::SetSdpCallbackObserver::Create([&] { ++applied; }, nullptr);
    set->OnSuccess();
    set->OnFailure("ignored");
    EXPECT_EQ(applied, 1);

    // Nobody listens: the description handed over is freed, nothing else happens.
    auto silent = owt::base::CreateSdpCallbackObserver::Create(nullptr, nullptr);
    silent->OnSuccess(webrtc::CreateSessionDescription("answer", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", nullptr).release());
    silent->OnFailure("x");
    owt::base::SetSdpCallbackObserver::Create(nullptr, nullptr)->OnSuccess();
    StatsReport ssrc = Ssrc({StatsReport::kStatsValueNameBytesSent});
    owt::base::StatsCallbackObserver::Create(nullptr)->OnComplete({&ssrc});
}

} // namespace
