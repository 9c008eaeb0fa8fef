#include "aivideo/command_line.h"
#include "aivideo/layout.h"
#include "aivideo/log_file.h"

#include <gtest/gtest.h>

namespace {

TEST(HelperCommandLine, ReadsTheKeysAsTheLauncherPassesThem)
{
    struct Row {
        const wchar_t* line;
        std::wstring name;
        int32_t mode, pid, index;
        std::wstring save;
    };
    const Row rows[] = {
        { L"/bin/ZelvoAiVideo NAME=ZelvoBeauty-7 MODE=0 PID=5016", L"ZelvoBeauty-7", 0, 5016, 0, L"" },
        { L"prog  MODE=1 NAME=Corvana INDEX=3 SAVE=BkMulti PID=9", L"Corvana", 1, 9, 3, L"BkMulti" },
        { L"prog NAME=a+b", L"a", 0, 0, 0, L"" }, // the blank from "+" splits the piece
        { L"prog NAME=a%20b", L"a", 0, 0, 0, L"" },
        { L"prog NAME= MODE=1", L"", 1, 0, 0, L"" },
        { L"prog =x NAME=y", L"y", 0, 0, 0, L"" },
        { L"prog NAME=a=b", L"", 0, 0, 0, L"" },
        { L"prog NAME==v", L"v", 0, 0, 0, L"" },
        { L"prog NAME=first NAME=second", L"first", 0, 0, 0, L"" },
        { L"prog MODE=abc PID=12x", L"", 0, 12, 0, L"" },
        { L"prog PID=-4 INDEX=%2B7 MODE=+1", L"", 0, -4, 7, L"" }, // "+" decodes to a blank
        { L"NAME=skipped", L"", 0, 0, 0, L"" }, // the first piece is the program
        { L"", L"", 0, 0, 0, L"" },
    };
    for (const Row& row : rows) {
        const aivideo::StHelperArgs args = aivideo::ParseCommandLine(row.line);
        EXPECT_EQ(args.name, row.name) << row.line;
        EXPECT_EQ(args.mode, row.mode) << row.line;
        EXPECT_EQ(args.pid, row.pid) << row.line;
        EXPECT_EQ(args.index, row.index) << row.line;
        EXPECT_EQ(args.save, row.save) << row.line;
    }
    // "a+b" decodes to "a b": the blank makes "b" a piece of its own, dropped.
    EXPECT_EQ(aivideo::ParseCommandLine(L"p NAME=a+b").values.size(), 1u);
}

TEST(SceneLayout, LinesFractionsAndRectangles)
{
    const auto lines = aivideo::ParseLayout("x=0/1,y=0/1,w=1/1,h=1/1|x=1/2,y=0/1,w=1/2,h=1/2\n\n"
                                            "dx=1/4,dw=1/2,w=1/3,q=9,h|x=0/1\nno groups here\n");
    ASSERT_EQ(lines.size(), 3u); // the empty line does not count
    EXPECT_EQ(lines[0].texts[4], "1/2");
    EXPECT_EQ(lines[1].texts[0], "1/4");
    EXPECT_EQ(lines[1].texts[2], "1/3"); // a later item for the width wins
    EXPECT_EQ(lines[1].texts[3], "");
    EXPECT_EQ(lines[2].texts[0], "");

    struct Fraction {
        int32_t total;
        const char* text;
        int32_t value;
    };
    for (Fraction f : { Fraction { 1000, "1/3", 333 }, Fraction { 1000, "1", 0 }, Fraction { 1920, "1/2", 960 },
             Fraction { 100, "-1/-2", 0 }, Fraction { 100, "3/0", 0 }, Fraction { 100, "a/b", 0 },
             Fraction { 100, " 1/4", 25 }, Fraction { 100, "-1/4", -25 } })
        EXPECT_EQ(aivideo::ScaleByFraction(f.total, f.text), f.value) << f.text;

    const std::string third[4] = { "0/1", "0/1", "1/3", "1/3" };
    EXPECT_EQ(aivideo::ComputeRect(third, 1000, 1000), (aivideo::StRect { 0, 0, 332, 332 }));

    // The two examples: equal shapes, then a narrower source.
    const aivideo::StRect s = aivideo::ComputeRect(lines[0].Source(), 1280, 720);
    const aivideo::StRect t = aivideo::ComputeRect(lines[0].Target(), 1920, 1080);
    EXPECT_EQ(s, (aivideo::StRect { 0, 0, 1280, 720 }));
    EXPECT_EQ(t, (aivideo::StRect { 960, 0, 960, 540 }));
    EXPECT_EQ(aivideo::FitRect(s, t), s);
    EXPECT_EQ(aivideo::FitRect({ 0, 0, 640, 720 }, t), (aivideo::StRect { 0, 180, 640, 360 }));
    // An empty source or target (a layout of "w=0/1") fits nothing, with no ratio of zero.
    for (const auto& [source, target] : { std::pair { s, aivideo::StRect { 0, 0, 0, 0 } },
             std::pair { s, aivideo::StRect { 0, 0, 960, 0 } }, std::pair { aivideo::StRect { 4, 6, 0, 0 }, t },
             std::pair { aivideo::StRect { 0, 0, -2, 10 }, t } }) {
        const aivideo::StRect f = aivideo::FitRect(source, target);
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.height, 0);
    }
    // A corner at the end of the range is not moved past it (found by the frame-block fuzz target).
    const aivideo::StRect far = aivideo::FitRect({ INT32_MAX, INT32_MAX, 640, 720 }, t);
    EXPECT_EQ(far.left, INT32_MAX);
    EXPECT_EQ(far.top, INT32_MAX);
    EXPECT_FALSE(far.FitsIn(1920, 1080));

    struct Fit {
        aivideo::StRect r;
        bool fits;
    };
    for (Fit f : { Fit { { 0, 0, 640, 480 }, true }, Fit { { 1, 0, 640, 480 }, false }, Fit { { 0, 0, 0, 480 }, false },
             Fit { { -2, 0, 10, 10 }, false }, Fit { { 600, 400, 40, 80 }, true } })
        EXPECT_EQ(f.r.FitsIn(640, 480), f.fits) << f.r.left << "," << f.r.width;
}

TEST(HelperLog, TimeTextIsUtcPlusEightToTheMinute)
{
    // 2026-12-17 16:30:59 UTC is 2026-12-18 00:30 in UTC+8.
    EXPECT_EQ(aivideo::LogTimeText(1797525059), "2026-12-18 00:30");
    EXPECT_EQ(aivideo::LogTimeText(0), "1970-01-01 08:00");
}

} // namespace
