#include "uilib/base/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace UiLib;

namespace {

constexpr int64_t kSecond = 1000;

// Runs each case under a machine time zone of its own; the texts must not move.
class TimeTextInZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override
    {
        SetTestCalendarClock({});
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static std::string Format(int64_t ms, int form)
    {
        std::string out = "untouched";
        FormatTime(ms, out, form);
        return out;
    }
    std::optional<std::string> m_savedTz;
};

TEST_P(TimeTextInZone, FixedForms)
{
    const int64_t stamp = 1709600523 * kSecond; // 2024-03-05 01:02:03 UTC
    struct Case {
        int64_t ms;
        int form;
        const char* text;
    } cases[] = {
        { 0, 3, "1970-01-01 08:00:00" },
        { stamp, 1, "09:02:03" },
        { stamp, 2, "2024年03月05日 09:02:03" },
        { stamp, 3, "2024-03-05 09:02:03" },
        { stamp, 4, "20240305-090203" },
        { stamp + 999, 4, "20240305-090203" },            // milliseconds are dropped
        { 1735660800 * kSecond, 3, "2025-01-01 00:00:00" }, // 16:00 UTC is the next day in UTC+8
        { stamp, 5, "untouched" },                          // not a form
        { stamp, -1, "untouched" },
        { -29'000'000, 3, "untouched" },                    // before 1970 in UTC+8
        { 32'535'215'999 * kSecond - 8 * 3600 * kSecond, 3, "3000-12-31 23:59:59" },
        { 32'535'216'000 * kSecond, 3, "untouched" },       // past what the run time converts
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.ms, c.form), c.text) << "form " << c.form << " at " << c.ms;
}

TEST_P(TimeTextInZone, RelativeFormsCompareDatesInUtcPlus8)
{
    struct Case {
        int64_t now;   // seconds, UTC
        int64_t stamp; // seconds, UTC
        const char* form0;
        const char* form10;
    } cases[] = {
        // now 2024-03-05 10:00 UTC (18:00 in UTC+8)
        { 1709632800, 1709600523, "09:02", "09:02" },
        { 1709632800, 1709652600, "23:30", "23:30" },
        // 15:30 UTC seen at 16:30 UTC of the same UTC day: the previous UTC+8 date
        { 1709656200, 1709652600, "03-05 23:30", "03月05日 23:30" },
        // at 2025-01-01 00:00 UTC+8 a stamp one second earlier lies in another year
        { 1735660800, 1735660799, "2024-12-31 23:59", "2024年12月31日 23:59" },
        { 1709632800, 1685592306, "2023-06-01 12:05", "2023年06月01日 12:05" },
    };
    for (const auto& c : cases) {
        SetTestCalendarClock([&] { return c.now * kSecond; });
        EXPECT_EQ(Format(c.stamp * kSecond, 0), c.form0) << c.stamp;
        EXPECT_EQ(Format(c.stamp * kSecond, 10), c.form10) << c.stamp;
    }
    SetTestCalendarClock([] { return -100 * 3600 * kSecond; }); // a clock the run time cannot read
    EXPECT_EQ(Format(1709600523 * kSecond, 0), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeTextInZone,
    ::testing::Values("UTC0", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", "<+1345>-13:45"));

TEST(TimeValues, ClocksAndGmTime)
{
    int64_t a = ClockNow64();
    EXPECT_GE(ClockNow64(), a);
    int64_t now = NowMs();
    EXPECT_GT(now, 1'600'000'000'000); // after 2020
    EXPECT_EQ(GmTime(nullptr), nullptr);
    int64_t minusOne = -1;
    EXPECT_EQ(GmTime(&minusOne), nullptr);
    int64_t s = 86400 + 3661;
    const std::tm* tm = GmTime(&s);
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tm_mday, 2);
    EXPECT_EQ(tm->tm_hour, 1);
    EXPECT_EQ(tm->tm_min, 1);
    EXPECT_EQ(tm->tm_sec, 1);
}

} // namespace
