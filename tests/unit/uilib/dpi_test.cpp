#include "uilib/base/dpi.h"

#include <gtest/gtest.h>

#include <memory>

using namespace UiLib;

namespace {

// Installs monitors for one test and puts the default back afterwards.
class MonitorFixture : public ::testing::Test {
protected:
    // SetMonitorSource hands back the source it replaces, which is kept for TearDown.
    void SetUp() override { m_previous = SetMonitorSource(m_standIn); }
    void TearDown() override
    {
        SetMonitorSource(m_previous);
        SetScaleThreshold(1.0);
        ResetDpiCache();
    }
    void UseDpi(int dpi)
    {
        StMonitorInfo m;
        m.rect = CxRect(0, 0, 1920, 1080);
        m.workArea = CxRect(0, 0, 1920, 1040);
        m.dpi = dpi;
        m.primary = true;
        m_standIn->SetMonitors({ m });
        ResetDpiCache();
    }
    std::shared_ptr<CxMonitorStandIn> m_standIn = std::make_shared<CxMonitorStandIn>();
    std::shared_ptr<IMonitorSource> m_previous;
};

using DpiScaling = MonitorFixture;

TEST_F(DpiScaling, Table)
{
    struct Case {
        int dpi;
        int in;
        // ceil and fromPoints are magnitudes, so their signs are lost. The point conversions round
        // to nearest, halves away from zero: at 144 dpi 9 pixels are 4.5 points, giving 5, while
        // scaling 3 to 4.5 truncates to 4.
        int scale, unscale, ceil, points, fromPoints, toPoints;
    } cases[] = {
        // at 96 every function returns its input (the ceiling its magnitude)
        { 96, 3, 3, 3, 3, 4, 4, 2 },
        { 96, -3, -3, -3, 3, -4, 4, -2 },
        { 96, 9, 9, 9, 9, 12, 12, 7 },
        { 120, 4, 5, 3, 5, 7, 7, 2 },   // unscale(4) = 3.2 -> 3
        { 120, 9, 11, 7, 12, 15, 15, 5 }, // 11.25 -> 11; ceil 11.25 -> 12; points 15
        { 144, 3, 4, 2, 5, 6, 6, 2 },   // 4.5 -> 4
        { 144, -3, -4, -2, 5, -6, 6, -2 }, // truncation toward zero
        { 144, 9, 13, 6, 14, 18, 18, 5 },
    };
    for (const auto& c : cases) {
        UseDpi(c.dpi);
        SCOPED_TRACE(testing::Message() << "dpi " << c.dpi << " value " << c.in);
        EXPECT_EQ(GetDpi(), c.dpi);
        EXPECT_EQ(ScaleByDpi(c.in), c.scale);
        EXPECT_EQ(UnscaleByDpi(c.in), c.unscale);
        EXPECT_EQ(ScaleByDpiCeil(c.in), c.ceil);
        EXPECT_EQ(PointsToPixels(c.in), c.points);
        EXPECT_EQ(FontHeightFromPoints(c.in), c.fromPoints);
        EXPECT_EQ(PixelsToPoints(c.in), c.toPoints);
    }
}

TEST_F(DpiScaling, ThresholdIsStrict)
{
    UseDpi(120);
    EXPECT_FLOAT_EQ(GetDpiScale(), 1.25f);
    SetScaleThreshold(1.25); // 1.25 is not above 1.25: nothing scales
    EXPECT_EQ(ScaleByDpi(100), 100);
    // The threshold also holds back point conversion: 9 points stay 9 * 96 / 72 = 12 pixels
    // instead of the 15 that 120 dpi gives.
    EXPECT_EQ(PointsToPixels(9), 12);
    EXPECT_FLOAT_EQ(GetDpiScale(), 1.25f); // the scale ignores the threshold
    SetScaleThreshold(1.2);
    EXPECT_EQ(ScaleByDpi(100), 125);
    EXPECT_DOUBLE_EQ(GetScaleThreshold(), 1.2);
}

TEST_F(DpiScaling, DpiIsCachedUntilReset)
{
    UseDpi(144);
    EXPECT_EQ(GetDpi(), 144);
    StMonitorInfo m;
    m.rect = CxRect(0, 0, 800, 600);
    m.dpi = 96;
    m.primary = true;
    m_standIn->SetMonitors({ m });
    // The new list alone changes nothing, as the cached 144 still answers.
    EXPECT_EQ(GetDpi(), 144);
    ResetDpiCache();
    EXPECT_EQ(GetDpi(), 96);
    m_standIn->SetMonitors({});
    ResetDpiCache();
    EXPECT_EQ(GetDpi(), 96); // no monitor: the default
}

TEST(MulDiv, RoundsHalfAwayFromZero)
{
    EXPECT_EQ(MulDiv(9, 120, 72), 15);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(5, 1, -2), -3);
    // A zero divisor and a result beyond 32 bits both give -1, which a valid division can also
    // return.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(INT32_MAX, 4, 1), -1);
}

using Monitors = MonitorFixture;

TEST_F(Monitors, RectanglesOfPointsRectsWindowsAndCursor)
{
    StMonitorInfo left;
    left.rect = CxRect(0, 0, 1920, 1080);
    left.workArea = CxRect(0, 0, 1920, 1040);
    left.primary = true;
    StMonitorInfo right;
    right.rect = CxRect(1920, 0, 3200, 1024);
    right.workArea = CxRect(1920, 30, 3200, 1024);
    right.dpi = 120;
    m_standIn->SetMonitors({ left, right });

    struct Case {
        int x, y;
        CxRect monitor, work;
    } cases[] = {
        { 10, 10, left.rect, left.workArea },
        { 2000, 500, right.rect, right.workArea },
        { 5000, 100, right.rect, right.workArea }, // off screen: nearest
        { -50, 2000, left.rect, left.workArea },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMonitorRectOfPoint(c.x, c.y, false), c.monitor) << c.x << "," << c.y;
        EXPECT_EQ(GetMonitorRectOfPoint(c.x, c.y, true), c.work);
        EXPECT_EQ(GetWorkAreaAtPoint(c.x, c.y), c.work);
    }
    // A rectangle goes to the monitor it shares most area with.
    EXPECT_EQ(GetMonitorRectOfRect(CxRect(1800, 0, 2400, 100), false), right.rect);
    EXPECT_EQ(GetMonitorRectOfRect(CxRect(1500, 0, 2000, 100), true), left.workArea);
    EXPECT_EQ(GetMonitorRectOfWindow(77, true), left.workArea);
    m_standIn->SetCursorPos(CxPoint(2500, 10));
    EXPECT_EQ(GetWorkAreaAtCursor(), right.workArea);
    // The bounding box of both monitors: 3200 wide, and as tall as the taller one, 1080.
    EXPECT_EQ(GetVirtualScreenRect(), CxRect(0, 0, 3200, 1080));
    EXPECT_EQ(GetMonitorRect(99, false), CxRect()); // unknown monitor: all zero
    EXPECT_FALSE(GetMonitorRect(1, false).IsDpiScaled());
}

TEST_F(Monitors, NoMonitorsGiveZeroRectangles)
{
    m_standIn->SetMonitors({});
    EXPECT_EQ(GetMonitorRectOfPoint(0, 0, false), CxRect());
    EXPECT_EQ(GetMonitorRectOfWindow(1, true), CxRect());
    EXPECT_EQ(GetVirtualScreenRect(), CxRect());
}

TEST(MonitorDefaults, OneScreenAt96Dpi)
{
    // No fixture here: this reads whichever source is installed, so it relies on the other tests
    // having put the default back.
    auto source = GetMonitorSource();
    ASSERT_EQ(source->Monitors().size(), 1u);
    EXPECT_EQ(source->Monitors()[0].dpi, 96);
    EXPECT_TRUE(SetDpiAwareness());
}

} // namespace
