// The virtual camera's source record: its stored text, whether it has a
// source, and copies between records on two threads.
#include "owtroomclient/preprocess_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Leading slashes are skipped, the number is read up to the next slash, and everything after that
// slash is the path. So "-1//home/a/b.png" splits into -1 and "/home/a/b.png", while "12abc/p/q"
// gives 12 and the relative "p/q".
TEST(PreprocessSetting, TheStoredTextIsCutAtItsFirstSlashSoLinuxPathsStayWhole)
{
    // Each row starts from a record with mode 7 and a path.
    struct Row {
        const char* what;
        const char* text;
        int32_t mode;
        const wchar_t* path;
    } rows[] = {
        { "a mode and an empty path keeps the path", "3/", 3, L"/kept.png" },
        { "a mode and a full path", "-1//home/a/b.png", -1, L"/home/a/b.png" },
        { "an empty text changes nothing", "", 7, L"/kept.png" },
        { "no number reads as 0", "x", 0, L"/kept.png" },
        { "the mode alone", "5000", 5000, L"/kept.png" },
        { "UTF-8 and blanks in the path", "0//home/alice/Videos/a b/会议.mp4", 0, L"/home/alice/Videos/a b/会议.mp4" },
        { "a number with a tail reads its digits", "12abc/p/q", 12, L"p/q" },
        { "leading slashes are skipped", "//4/r", 4, L"r" },
        { "slashes alone change nothing", "///", 7, L"/kept.png" },
    };
    for (const Row& row : rows) {
        PreprocessSetting setting;
        setting.Parse("7//kept.png");
        // The second Parse works on a filled record, so a part the text leaves out shows up as the
        // old 7 or "/kept.png".
        setting.Parse(row.text);
        EXPECT_EQ(setting.GetMode(), row.mode) << row.what;
        EXPECT_EQ(setting.GetPath(), row.path) << row.what;
    }
}

// Modes 1 and 2 count as a source whatever the path says; with 0 or -1 the file has to exist.
TEST(PreprocessSetting, ASourceIsABuiltInPictureOrAnExistingFile)
{
    const std::string existing = std::filesystem::temp_directory_path() / ("corvana-head-" + std::to_string(getpid()) + ".png");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // rows are checked. The process id in its name keeps parallel runs apart.
    std::ofstream(existing) << "x";
    const std::string missing = existing + ".missing";
    struct Row {
        const char* what;
        std::string text; // "" leaves a fresh record
        bool has;
    } rows[] = {
        { "a fresh record", "", false },
        { "a built-in picture without a path", "2", true },
        { "a built-in picture with a missing file", "1/" + missing, true },
        { "a path that exists", "-1/" + existing, true },
        { "mode 0 with a path that exists", "0/" + existing, true },
        { "a path that is missing", "-1/" + missing, false },
    };
    for (const Row& row : rows) {
        PreprocessSetting setting;
        if (!row.text.empty())
            setting.Parse(row.text);
        EXPECT_EQ(setting.HasSource(), row.has) << row.what;
    }
    std::filesystem::remove(existing);
}

// The copies run in opposite directions, so if each took its own record's lock and then the
// other's, the two threads could block each other. The test would then hang in join instead of
// failing.
TEST(PreprocessSetting, TwoRecordsCopyingFromEachOtherOnTwoThreadsFinish)
{
    PreprocessSetting a;
    PreprocessSetting b;
    a.Parse("1//a.png");
    b.Parse("2//b.png");
    constexpr int kRounds = 10000;
    std::thread first([&] {
        for (int i = 0; i < kRounds; ++i)
            a.Assign(b);
    });
    std::thread second([&] {
        for (int i = 0; i < kRounds; ++i)
            b.Assign(a);
    });
    first.join();
    second.join();
    // Mode and path travel together.
    for (PreprocessSetting* s : { &a, &b }) {
        // Either pair may win, depending on timing, but a mode of 1 must come with "/a.png" and 2
        // with "/b.png"; a mix would mean a copy was torn.
        const int32_t mode = s->GetMode();
        EXPECT_EQ(s->GetPath(), mode == 1 ? L"/a.png" : L"/b.png");
    }
    PreprocessSetting c;
    c.CopyFrom(a);
    EXPECT_EQ(c.GetMode(), a.GetMode());
    c.Parse("9");
    EXPECT_NE(a.GetMode(), 9) << "a copy shares nothing with its source";
}

// The -1 is the mode of a record nobody has set, so this holds only while no earlier test in the
// same process stores a mode in the global one.
TEST(PreprocessSetting, OneProcessWideRecord)
{
    EXPECT_EQ(&GlobalPreprocessSetting(), &GlobalPreprocessSetting());
    EXPECT_EQ(GlobalPreprocessSetting().GetMode(), -1);
}

} // namespace
