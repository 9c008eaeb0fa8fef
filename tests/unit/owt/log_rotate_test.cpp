#include "owt/sdk/base/logging.h"
#include "platform/rtc/logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& folder, uint64_t* total = nullptr, int* files = nullptr)
{
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::string text;
    if (total)
        *total = 0;
    for (const auto& path : paths) {
        std::ifstream in(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text += buffer.str();
        if (total)
            *total += fs::file_size(path);
    }
    if (files)
        *files = static_cast<int>(paths.size());
    return text;
}

// One program of its own: the file sink is made once per process.
TEST(LogToFileRotate, LevelThreeWritesInformationUpAndASecondCallLowersTheLevel)
{
    fs::path folder = fs::temp_directory_path() / ("owt-log-" + std::to_string(::getpid()));
    fs::path ignored = folder.string() + "-ignored";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const uint64_t kLimit = 20000;
    owt::base::LogToFileRotate(3, folder.string(), kLimit);
    OWT_LOG(kVerbose, "verbose line one");
    OWT_LOG(kInfo, "info line");
    OWT_LOG(kWarning, "warning line");
    RTC_LOG(LS_ERROR) << "error line";
    std::string text = ReadAll(folder);
    EXPECT_EQ(text.find("verbose line one"), std::string::npos);
    EXPECT_NE(text.find("INFO: info line"), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING: warning line"), std::string::npos);
    EXPECT_NE(text.find("ERROR: error line"), std::string::npos);
    // Time stamp and thread id open each line.
    EXPECT_TRUE(text.rfind("[", 0) == 0) << text;

    // A second call keeps the first folder and size; the lower level governs, each line once.
    owt::base::LogToFileRotate(2, ignored.string(), 1);
    OWT_LOG(kVerbose, "verbose line two");
    OWT_LOG(kWarning, "only once");
    text = ReadAll(folder);
    EXPECT_NE(text.find("verbose line two"), std::string::npos);
    EXPECT_EQ(text.find("only once"), text.rfind("only once"));
    EXPECT_FALSE(fs::exists(ignored));

    // Many lines: the files rotate and stay within the total.
    for (int i = 0; i < 2000; ++i)
        OWT_LOG(kInfo, "filler line " + std::to_string(i) + std::string(40, '.'));
    uint64_t total = 0;
    int files = 0;
    text = ReadAll(folder, &total, &files);
    EXPECT_LE(total, kLimit);
    EXPECT_GT(files, 1);
    EXPECT_NE(text.find("filler line 1999"), std::string::npos);
    EXPECT_EQ(text.find("filler line 0."), std::string::npos); // the oldest file went

    // A level outside the table counts as sensitive.
    owt::base::LogToFileRotate(0, ignored.string(), 1);
    EXPECT_EQ(rtc::LogMessage::GetMinLogSeverity(), rtc::LS_SENSITIVE);
    fs::remove_all(folder);
}

} // namespace
