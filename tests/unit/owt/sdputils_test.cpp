/*
 * Runs SdpUtils' codec preference rewrite over hand-written offers and compares the text that
 * comes back. Session, audio and video fragments are joined into a description, rewritten for a
 * list of preferred codecs, then checked whole, by m-line or by fragments that must stay or go.
 * The edge cases live in a table that two tests share: one checks the text and the logged
 * warnings, the other writes each result to a file and has a Node script parse it. Because of that
 * sharing, a row added to the table is also sent through the parser, and its expected payload list
 * is derived from the rewritten m-line.
 */
#include "owt/sdk/base/sdputils.h"
#include "platform/rtc/logging.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

using owt::base::AudioCodec;
using owt::base::SdpUtils;
using owt::base::VideoCodec;

namespace {

const std::string kSession = "v=0\r\n"
                             "o=- 1 2 IN IP4 127.0.0.1\r\n"
                             "s=-\r\n"
                             "t=0 0\r\n";

// The payload order in the m-line matches the order of the rtpmap lines, and the tests compare
// against exact text, so a change here must be repeated in the expected strings below.
const std::string kAudio = "m=audio 9 UDP/TLS/RTP/SAVPF 111 103 0 8\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=rtpmap:111 opus/48000/2\r\n"
                           "a=rtcp-fb:111 transport-cc\r\n"
                           "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
                           "a=rtpmap:103 ISAC/16000\r\n"
                           "a=rtpmap:0 PCMU/8000\r\n"
                           "a=rtpmap:8 PCMA/8000\r\n";

// Each rtx payload names the payload it repairs through apt: 97 goes with 96, 99 with 98 and 101
// with 100. Payloads 102 (red) and 127 (ulpfec) have no apt, so they belong to no single codec and
// stay when codecs are dropped.
const std::string kVideo = "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 100 101 102 127\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=rtpmap:96 VP8/90000\r\n"
                           "a=rtcp-fb:96 nack\r\n"
                           "a=rtpmap:97 rtx/90000\r\n"
                           "a=fmtp:97 apt=96\r\n"
                           "a=rtpmap:98 VP9/90000\r\n"
                           "a=rtcp-fb:98 nack\r\n"
                           "a=rtpmap:99 rtx/90000\r\n"
                           "a=fmtp:99 apt=98\r\n"
                           "a=rtpmap:100 H264/90000\r\n"
                           "a=rtcp-fb:100 nack\r\n"
                           "a=fmtp:100 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
                           "a=rtpmap:101 rtx/90000\r\n"
                           "a=fmtp:101 apt=100\r\n"
                           "a=rtpmap:102 red/90000\r\n"
                           "a=rtpmap:127 ulpfec/90000\r\n";

// Captures the warnings of the rewrite.
class WarningSink : public rtc::LogSink {
public:
    // Registration lasts exactly as long as the object, so a sink must be in scope before the
    // rewrite runs to catch its warnings. The logger holds a raw pointer, which is why the
    // destructor has to take it out again.
    WarningSink() { rtc::LogMessage::AddLogToStream(this, rtc::LS_WARNING); }
    ~WarningSink() override { rtc::LogMessage::RemoveLogToStream(this); }
    void OnLogMessage(const std::string& message) override { text += message; }
    std::string text;
};

// Returns the nth m-line of a kind, counted from 0 and without its line end, or an empty string
// when nth equals the number of such lines. A larger nth is not allowed, since it would advance
// the iterator beyond its end; callers that count upwards must stop at the first empty result.
std::string MLine(const std::string& sdp, const std::string& kind, int nth = 0)
{
    std::regex pattern("m=" + kind + "[^\r\n]*");
    auto it = std::sregex_iterator(sdp.begin(), sdp.end(), pattern);
    std::advance(it, nth);
    return it == std::sregex_iterator() ? "" : it->str();
}

TEST(SdpUtils, ThePreferredVideoCodecsComeFirstAndTheOthersGo)
{
    const std::string sdp = kSession + kAudio + kVideo;
    std::string out = SdpUtils::ApplyVideoCodecPreference(sdp, {VideoCodec::kH264, VideoCodec::kVp8});
    // Preferred codecs lead in the order asked for (100, 96), then red and ulpfec (102, 127), then
    // the rtx payloads of the kept codecs in the order of the offer (97, 101). VP9 goes together
    // with its rtx 99. Only the m-line is reordered: the attribute lines keep their old sequence,
    // so VP8 is still described before H264.
    const std::string expectedVideo = "m=video 9 UDP/TLS/RTP/SAVPF 100 96 102 127 97 101\r\n"
                                      "c=IN IP4 0.0.0.0\r\n"
                                      "a=rtpmap:96 VP8/90000\r\n"
                                      "a=rtcp-fb:96 nack\r\n"
                                      "a=rtpmap:97 rtx/90000\r\n"
                                      "a=fmtp:97 apt=96\r\n"
                                      "a=rtpmap:100 H264/90000\r\n"
                                      "a=rtcp-fb:100 nack\r\n"
                                      "a=fmtp:100 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
                                      "a=rtpmap:101 rtx/90000\r\n"
                                      "a=fmtp:101 apt=100\r\n"
                                      "a=rtpmap:102 red/90000\r\n"
                                      "a=rtpmap:127 ulpfec/90000\r\n";
    EXPECT_EQ(out, kSession + kAudio + expectedVideo);
}

TEST(SdpUtils, OpusGetsANackLineAfterItsRtpmapLineAndTheOrderFollowsThePreference)
{
    const std::string sdp = kSession + kAudio + kVideo;
    std::string out = SdpUtils::ApplyAudioCodecPreference(sdp, {AudioCodec::kOpus, AudioCodec::kPcma});
    const std::string expectedAudio = "m=audio 9 UDP/TLS/RTP/SAVPF 111 8\r\n"
                                      "c=IN IP4 0.0.0.0\r\n"
                                      "a=rtpmap:111 opus/48000/2\r\n"
                                      "a=rtcp-fb:111 nack\r\n"
                                      "a=rtcp-fb:111 transport-cc\r\n"
                                      "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
                                      "a=rtpmap:8 PCMA/8000\r\n";
    // The video section must come through untouched, because an audio preference applies to audio
    // sections only.
    EXPECT_EQ(out, kSession + expectedAudio + kVideo);
    // Run twice, the NACK line comes twice: the rewrite does not look for it.
    std::string twice = SdpUtils::ApplyAudioCodecPreference(out, {AudioCodec::kOpus});
    EXPECT_NE(twice.find("a=rtcp-fb:111 nack\r\na=rtcp-fb:111 nack\r\n"), std::string::npos) << twice;
}

struct Row {
    const char* name;
    std::string sdp;
    bool audio;
    // Plain integers rather than enum values, so that one row type serves both kinds and a row can
    // hold numbers the rewrite does not know, such as 77.
    std::vector<int> codecs;
    std::vector<std::string> mlines; // the rewritten m-lines of the kind, in order
    std::vector<std::string> gone;   // texts that must no longer be there
    std::vector<std::string> kept;   // texts that must still be there
    // A null pointer means that the log is not checked, not that it has to be empty.
    const char* warning;
};

std::string Rewrite(const Row& row)
{
    if (row.audio) {
        std::vector<AudioCodec> codecs;
        for (int c : row.codecs)
            codecs.push_back(static_cast<AudioCodec>(c));
        return SdpUtils::ApplyAudioCodecPreference(row.sdp, codecs);
    }
    std::vector<VideoCodec> codecs;
    for (int c : row.codecs)
        codecs.push_back(static_cast<VideoCodec>(c));
    return SdpUtils::ApplyVideoCodecPreference(row.sdp, codecs);
}

const std::string kLowerOpus = "m=audio 9 UDP/TLS/RTP/SAVPF 109 0\r\n"
                               "a=rtpmap:109 OPUS/48000/2\r\n"
                               "a=fmtp:109 useinbandfec=1\r\n"
                               "a=rtpmap:0 pcmu/8000\r\n";
// A second camera section whose payload numbers overlap the first one's.
const std::string kSecondVideo = "m=video 9 UDP/TLS/RTP/SAVPF 98 99 96\r\n"
                                 "a=rtpmap:98 H264/90000\r\n"
                                 "a=fmtp:98 packetization-mode=1\r\n"
                                 "a=rtpmap:99 rtx/90000\r\n"
                                 "a=fmtp:99 apt=98\r\n"
                                 "a=rtpmap:96 VP9/90000\r\n";

// The expected strings show which codec a number selects: for video 1 gives VP8 and 3 gives H264,
// for audio 3 gives Opus and 1 gives PCMU. An empty preference leaves the offer as it was, while a
// list with no usable codec strips the section down to red and ulpfec, or to no payloads at all
// for audio. With two video sections, 98 is VP9 in the first and H264 in the second, so asking for
// H264 must drop one and keep the other: payload numbers count only within their own section.
std::vector<Row> Rows()
{
    return {
        {"empty preference", kSession + kVideo, false, {}, {MLine(kVideo, "video")}, {}, {"a=rtpmap:98 VP9"}, nullptr},
        {"unknown video codecs only", kSession + kVideo, false, {9, 0},
            {"m=video 9 UDP/TLS/RTP/SAVPF 102 127"}, {"a=rtpmap:96", "a=fmtp:101", "a=rtcp-fb:100"},
            {"a=rtpmap:102 red", "a=rtpmap:127 ulpfec"}, "Preferred video codec is not available."},
        {"unknown audio codecs only", kSession + kAudio, true, {77}, {"m=audio 9 UDP/TLS/RTP/SAVPF"},
            {"a=rtpmap:111", "a=fmtp:111", "a=rtcp-fb:111", "a=rtpmap:0 "}, {"c=IN IP4"},
            "Preferred audio codec is not available."},
        {"a codec that is not offered", kSession + kVideo, false, {4}, {"m=video 9 UDP/TLS/RTP/SAVPF 102 127"},
            {"VP8", "VP9", "H264"}, {}, nullptr},
        {"lower-case names match", kSession + kLowerOpus, true, {3, 1},
            {"m=audio 9 UDP/TLS/RTP/SAVPF 109 0"}, {},
            {"a=rtpmap:109 OPUS/48000/2\r\na=rtcp-fb:109 nack\r\na=fmtp:109", "a=rtpmap:0 pcmu"}, nullptr},
        {"a codec listed twice", kSession + kVideo, false, {1, 1},
            {"m=video 9 UDP/TLS/RTP/SAVPF 96 96 102 127 97 97"}, {"a=rtpmap:100"}, {"a=fmtp:97 apt=96"}, nullptr},
        {"two video sections each on their own", kSession + kVideo + kSecondVideo, false, {3},
            {"m=video 9 UDP/TLS/RTP/SAVPF 100 102 127 101", "m=video 9 UDP/TLS/RTP/SAVPF 98 99"},
            {"a=rtpmap:96 VP8", "a=rtpmap:96 VP9", "a=rtpmap:98 VP9"},
            {"a=rtpmap:98 H264", "a=fmtp:99 apt=98", "a=fmtp:101 apt=100"}, nullptr},
        {"no section of the kind", kSession + kVideo, true, {3}, {}, {}, {MLine(kVideo, "video")},
            "M-line is not found. SDP: "},
    };
}

TEST(SdpUtils, EdgeCases)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so a warning from one row cannot satisfy the check of the
        // next.
        WarningSink warnings;
        std::string out = Rewrite(row);
        for (size_t i = 0; i < row.mlines.size(); ++i)
            EXPECT_EQ(MLine(out, row.audio ? "audio" : "video", static_cast<int>(i)), row.mlines[i]);
        for (const std::string& text : row.gone)
            EXPECT_EQ(out.find(text), std::string::npos) << text;
        for (const std::string& text : row.kept)
            EXPECT_NE(out.find(text), std::string::npos) << text;
        if (row.warning)
            EXPECT_NE(warnings.text.find(row.warning), std::string::npos) << warnings.text;
        // An empty line would mean that a removed attribute left its line end behind.
        EXPECT_EQ(out.find("\r\n\r\n"), std::string::npos);
    }
}

TEST(SdpUtils, FindsPayloadTypesInTextOrderWhateverTheCase)
{
    // The given name is lower case and the offers say H264. Payload 98 is found through the second
    // section alone, as the first one maps it to VP9.
    EXPECT_EQ(SdpUtils::FindPayloadTypes(kVideo + kSecondVideo, "h264"), (std::vector<std::string> {"100", "98"}));
    EXPECT_TRUE(SdpUtils::FindPayloadTypes(kVideo, "AV1").empty());
    EXPECT_TRUE(SdpUtils::FindPayloadTypes(kVideo, "VP8|VP9").empty()); // a name is a name, not a pattern
}

// Every rewritten description as an independent SDP parser reads it.
TEST(SdpUtils, RewrittenOffersParseWithSdpTransformAndListWhatTheyDescribe)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("sdputils-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> files;
    std::vector<std::string> expected;
    auto add = [&](const std::string& name, const std::string& sdp) {
        std::string path = (folder / (name + ".sdp")).string();
        // Binary mode keeps the CRLF line ends as they are. The temporary stream closes at the end
        // of the statement, so the file is complete before Node reads it.
        std::ofstream(path, std::ios::binary) << sdp;
        files.push_back(path);
    };
    add("example", SdpUtils::ApplyVideoCodecPreference(kSession + kAudio + kVideo, {VideoCodec::kH264, VideoCodec::kVp8}));
    expected.push_back("audio 111 103 0 8");
    expected.push_back("video 100 96 102 127 97 101");
    int n = 0;
    for (const Row& row : Rows()) {
        std::string out = Rewrite(row);
        add("row" + std::to_string(n++), out);
        for (const char* kind : {"audio", "video"})
            for (int i = 0; !MLine(out, kind, i).empty(); ++i) {
                std::string line = MLine(out, kind, i);
                // Cuts the kind, port and protocol, so "m=video 9 UDP/TLS/RTP/SAVPF 102 127"
                // becomes "102 127". The last space is optional because an m-line stripped of its
                // payloads ends right after the protocol; the entry is then just "audio", with no
                // trailing space.
                std::string payloads = std::regex_replace(line, std::regex("^m=\\w+ \\d+ \\S+ ?"), "");
                expected.push_back(std::string(kind) + (payloads.empty() ? "" : " " + payloads));
            }
    }
    std::string command = "NODE_PATH=" + std::string(CORVANA_SOURCE_DIR) + "/tests/peers/node_modules node " + CORVANA_TEST_DIR
                          + "/sdp_check.js";
    for (const std::string& f : files)
        command += " " + f;
    // Puts Node's error output into the same pipe, so a script that fails to start explains itself
    // in the assertion message. Anything printed there also counts as a line in the comparison
    // below.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer;
    // Reads until fread returns 0, before pclose waits for the child, so that the script cannot
    // block on a full pipe.
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    int status = pclose(pipe);
    fs::remove_all(folder);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    // Order of the checked lines: the example, then every row's sections in text order.
    std::vector<std::string> seen;
    std::istringstream lines(output);
    // Drops the first word of each line and keeps the kind and payloads. A line without a space
    // stays whole, since npos + 1 wraps to 0.
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line.substr(line.find(' ') + 1));
    // Sorting makes the comparison independent of the order in which sections are printed, but
    // still counts repeats: "video 102 127" comes from two rows and has to be seen twice.
    std::vector<std::string> sortedSeen = seen, sortedExpected = expected;
    std::sort(sortedSeen.begin(), sortedSeen.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedSeen, sortedExpected) << output;
}

} // namespace
