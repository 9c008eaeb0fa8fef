/*
 * Tests four parts of the RTC layer: log routing, the rotating file sink, the fatal check and
 * reference counting. The routing tests register stack-allocated sinks by address with the
 * process-wide LogMessage, log through RTC_LOG and compare what arrived. Each such sink must be
 * off the list before it goes out of scope. The file sink is driven directly, without LogMessage.
 */
#include "platform/rtc/file_rotating_log_sink.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/ref_count.h"

#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Takes no lock, so log and read its lines on one thread.
class LineSink : public rtc::LogSink {
public:
    void OnLogMessage(const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// Puts the process-wide switches back after each test.
class RtcLog : public testing::Test {
protected:
    void TearDown() override
    {
        rtc::LogMessage::LogThreads(false);
        rtc::LogMessage::LogTimestamps(false);
        // The first test relies on this level: with no lower sink registered, the overall minimum
        // reads INFO.
        rtc::LogMessage::LogToDebug(rtc::LS_INFO);
    }
};

TEST_F(RtcLog, EachSinkGetsTheLinesFromItsMinimumUp)
{
    LineSink warnings;
    LineSink verbose;
    rtc::LogMessage::AddLogToStream(&warnings, rtc::LS_WARNING);
    EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_INFO); // the debugger's minimum
    rtc::LogMessage::AddLogToStream(&verbose, rtc::LS_VERBOSE);
    EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_VERBOSE);
    RTC_LOG(LS_VERBOSE) << "v " << 1;
    RTC_LOG(LS_INFO) << "i";
    RTC_LOG(LS_WARNING) << "w";
    RTC_LOG(LS_ERROR) << "e";
    rtc::LogMessage::RemoveLogToStream(&verbose);
    EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_INFO);
    EXPECT_TRUE(rtc::LogMessage::IsNoop(rtc::LS_VERBOSE));
    RTC_LOG(LS_ERROR) << "after";
    // Comes before the first ASSERT, because a failed ASSERT returns at once and would leave a
    // dead local registered.
    rtc::LogMessage::RemoveLogToStream(&warnings);
    // The verbose sink saw v, i, w and e. The other saw w, e and "after", which was logged once
    // the verbose sink had gone.
    ASSERT_EQ(verbose.lines.size(), 4u);
    ASSERT_EQ(warnings.lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(verbose.lines[0], std::regex(R"(\(log_test\.cpp:\d+\) VERBOSE: v 1\n)")))
        << verbose.lines[0];
    EXPECT_NE(warnings.lines[2].find("ERROR: after"), std::string::npos);
}

TEST_F(RtcLog, ASinkAddedTwiceGetsEachLineOnceByTheLowerMinimum)
{
    LineSink sink;
    rtc::LogMessage::AddLogToStream(&sink, rtc::LS_WARNING);
    rtc::LogMessage::AddLogToStream(&sink, rtc::LS_INFO);
    RTC_LOG(LS_VERBOSE) << "v";
    RTC_LOG(LS_INFO) << "i";
    RTC_LOG(LS_WARNING) << "w";
    rtc::LogMessage::RemoveLogToStream(&sink);
    // Only i and w pass the INFO minimum. Two separate entries would deliver w twice and make
    // three lines.
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_NE(sink.lines[0].find("INFO: i"), std::string::npos);
}

TEST_F(RtcLog, ThreadIdsAndTimeStampsComeFirstWhenSwitchedOn)
{
    testsupport::OutputCapture capture;
    rtc::LogMessage::LogStartTime();
    rtc::LogMessage::LogTimestamps();
    rtc::LogMessage::LogThreads();
    RTC_LOG(LS_INFO) << "stamped";
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    RTC_LOG(LS_ERROR) << "not to the debugger";
    // The pattern must end at the stamped line's newline, so a second line after it would fail the
    // match.
    EXPECT_TRUE(std::regex_search(capture.Debug(), std::regex(R"(^\[\d{3,}:\d{3}\] \[\d+\] \(log_test\.cpp:\d+\) INFO: stamped\n$)")))
        << capture.Debug();
}

TEST_F(RtcLog, ASinkMayRemoveItselfFromItsCall)
{
    struct SelfRemoving : rtc::LogSink {
        void OnLogMessage(const std::string&) override
        {
            ++calls;
            // Re-enters LogMessage during a delivery, so the sink list must tolerate changes then.
            // Removal comes first so that the nested line is not delivered here again.
            rtc::LogMessage::RemoveLogToStream(this);
            RTC_LOG(LS_INFO) << "logged from a sink";
        }
        int calls { 0 };
    } sink;
    rtc::LogMessage::AddLogToStream(&sink, rtc::LS_INFO);
    RTC_LOG(LS_INFO) << "one";
    RTC_LOG(LS_INFO) << "two";
    EXPECT_EQ(sink.calls, 1);
}

TEST(RtcCheckDeathTest, AFailedCheckWritesItsTextAndAborts)
{
    int answer = 41;
    // The statement runs in a child process, so the abort spares the test run. The text is a
    // pattern sought in the child's stderr.
    EXPECT_DEATH(RTC_CHECK(answer == 42) << "the answer was " << answer,
        "Check failed: answer == 42\n# the answer was 41");
}

TEST(RtcFileLog, FilesRotateWithinTheTotalSizeAndOldRunsCount)
{
    fs::path folder = fs::temp_directory_path() / ("rtc-log-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A file of an earlier run, which the total size includes.
    std::ofstream(folder / "webrtc_log_20000101000000") << std::string(300, 'o');
    std::ofstream(folder / "other.txt") << "not ours";
    {
        // 1000 bytes over 4 files gives the 250-byte limit checked below. The loop writes 40 lines
        // of 100 bytes, four times the total, which forces old files out.
        rtc::FileRotatingLogSink sink(folder.string(), "webrtc_log_", 1000, 4);
        ASSERT_TRUE(sink.Init());
        std::string line(99, 'x');
        line += '\n';
        for (int i = 0; i < 40; ++i)
            sink.OnLogMessage(line);
        uint64_t total = 0;
        int files = 0;
        // The sink is still open here, so its lines must reach the files without waiting for it to
        // close.
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name == "other.txt")
                continue;
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(webrtc_log_\d{14}(_\d{3})?)"))) << name;
            EXPECT_LE(entry.file_size(), 250u);
            total += entry.file_size();
            ++files;
        }
        EXPECT_LE(total, 1000u);
        // Two whole lines fit in 250 bytes, so four files of 200 bytes reach 800.
        EXPECT_GE(total, 800u); // the newest lines are kept
        EXPECT_GE(files, 4);
        EXPECT_FALSE(fs::exists(folder / "webrtc_log_20000101000000"));
        EXPECT_TRUE(fs::exists(folder / "other.txt"));
    }
    // Init must report a missing folder as a failure.
    EXPECT_FALSE(rtc::FileRotatingLogSink((folder / "missing").string(), "webrtc_log_", 1000).Init());
    fs::remove_all(folder);
}

TEST(RtcRefCount, TheLastReferenceDeletesTheObject)
{
    struct Probe : rtc::RefCountInterface {
        explicit Probe(bool& gone) : gone(gone) {}
        ~Probe() override { gone = true; }
        bool& gone;
    };
    bool gone = false;
    {
        auto first = rtc::make_ref_counted<Probe>(gone);
        EXPECT_TRUE(first->HasOneRef());
        rtc::scoped_refptr<Probe> second = first;
        EXPECT_FALSE(first->HasOneRef());
        // Moving hands over the reference without changing the count, so two remain: second and
        // moved.
        rtc::scoped_refptr<rtc::RefCountedObject<Probe>> moved = std::move(first);
        EXPECT_EQ(first, nullptr);
        EXPECT_FALSE(gone);
        second = nullptr;
        EXPECT_TRUE(moved->HasOneRef());
    }
    EXPECT_TRUE(gone);
}

} // namespace
