// The conference client's handling of its channels' notices without a server:
// audio CSRC records as key and value maps, video records, ICE and trace
// notices, route changes of sessions it does not subscribe; the handles'
// codec-name table.

#include "owt/sdk/conference/codecnames.h"
#include "owt/sdk/conference/conferenceclient.h"
#include "owt/sdk/conference/csrchub.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace owt::conference;

namespace {

struct Notices : ConferenceClientObserver {
    std::vector<std::string> lines;
    void OnAudioStatusChange(std::unordered_map<uint16_t, uint16_t> status) override
    {
        std::map<uint16_t, uint16_t> sorted(status.begin(), status.end());
        std::string line = "audio";
        for (auto& [k, v] : sorted)
            line += " " + std::to_string(k) + "=" + std::to_string(v);
        lines.push_back(line);
    }
    void OnCsrcChanged(uint32_t first, const std::vector<CsrcEntry>* entries) override
    {
        lines.push_back("video " + std::to_string(first) + " " + std::to_string(entries ? entries->size() : 0));
    }
    void OnIceChanged(IceConnectionState state, std::string id) override
    {
        lines.push_back("ice " + std::to_string(int(state)) + " " + id);
    }
    void OnRouteChanged(std::string id) override { lines.push_back("route " + id); }
    void OnTraceMessage(uint8_t code, std::string& a, std::string& b) override
    {
        lines.push_back("trace " + std::to_string(code) + " " + a + " " + b);
    }
};

struct ClientNotices : ::testing::Test {
    std::shared_ptr<ConferenceClient> client = ConferenceClient::Create({});
    Notices notices;
    void SetUp() override { client->AddObserver(notices); }
    void TearDown() override { client->RemoveObserver(notices); }
};

} // namespace

// Word 15 counts the pairs from word 16 on; every pair must lie inside the
// record (30 words) and inside the count.
TEST_F(ClientNotices, AudioCsrcRecordsBecomeKeyValueMapsWithinTheRecord)
{
    struct Row {
        uint8_t n;
        uint32_t pairs;
        const char* expected; // "" for no notice
    };
    const Row rows[] = {
        { 30, 3, "audio 1=11 2=12 3=13" },
        { 30, 0, "audio" },
        { 19, 3, "audio 1=11 2=12 3=13" },
        { 18, 3, "" },   // the third pair lies past the count
        { 17, 3, "" },
        { 30, 14, "audio 1=11 2=12 3=13 4=14 5=15 6=16 7=17 8=18 9=19 10=20 11=21 12=22 13=23 14=24" },
        { 30, 15, "" },  // the fifteenth pair would be word 30, past the record
        { 14, 0, "" },
        { 31, 0, "" },   // longer than any record
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " words, " + std::to_string(row.pairs) + " pairs");
        notices.lines.clear();
        std::array<uint32_t, 32> words {};
        words[15] = row.pairs;
        for (uint32_t i = 0; i < 16; ++i)
            words[16 + i] = (i + 11) << 16 | (i + 1);
        client->OnCsrcChanged(words.data(), row.n, CsrcHub::kAudio, "sub-1", nullptr);
        std::vector<std::string> expected;
        if (*row.expected)
            expected.push_back(row.expected);
        EXPECT_EQ(notices.lines, expected);
    }
}

TEST_F(ClientNotices, TheFirstOfTwoEqualKeysWinsAndVideoRecordsPassTheirFirstWordAndEntries)
{
    std::array<uint32_t, kCsrcWords> words {};
    words[15] = 2;
    words[16] = 0x00050001;
    words[17] = 0x00090001;
    client->OnCsrcChanged(words.data(), 30, CsrcHub::kAudio, "sub-1", nullptr);
    words[0] = 171;
    std::vector<CsrcEntry> entries(kCsrcVideoEntries);
    client->OnCsrcChanged(words.data(), 30, CsrcHub::kVideo, "sub-1", &entries);
    EXPECT_EQ(notices.lines, (std::vector<std::string> { "audio 1=5", "video 171 37" }));
}

TEST_F(ClientNotices, IceAndTraceNoticesPassAndRoutesOfUnsubscribedSessionsDoNot)
{
    client->OnIceConnectionChanged(ConferenceClientObserver::IceConnectionState::kConnected, "pub-1");
    client->OnRouteChanged("pub-1");
    client->OnTraceMessage(7, "a", "b");
    EXPECT_EQ(notices.lines, (std::vector<std::string> { "ice 2 pub-1", "trace 7 a b" }));
}

TEST(CodecNames, ExactLowerCaseNamesOnly)
{
    EXPECT_EQ(AudioCodecFromName("opus"), owt::base::AudioCodec::kOpus);
    EXPECT_EQ(int(AudioCodecFromName("OPUS")), 10);
    EXPECT_EQ(int(VideoCodecFromName("av1")), 5);
    EXPECT_EQ(int(VideoCodecFromName("h265")), 4);
}
