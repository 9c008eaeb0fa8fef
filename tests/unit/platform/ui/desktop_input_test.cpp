#include "platform/ui/desktop_input.h"
#include "platform/ui/monitor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ui;

TEST(DesktopInput, NormalisedPositionsFindTheirPixelAgainOnEveryVirtualScreen)
{
    struct Row {
        const char* what;
        std::vector<MonitorDesc> monitors;
    } rows[] = {
        { "one 1920 x 1080", {} },
        { "two side by side, one left of the origin",
          { MonitorDesc { RECT { 0, 0, 1280, 800 }, RECT { 0, 0, 1280, 760 }, 96, true },
            MonitorDesc { RECT { -3840, -200, 0, 1960 }, RECT { -3840, -200, 0, 1960 }, 96, false } } },
        { "a narrow one", { MonitorDesc { RECT { 0, 0, 7, 3 }, RECT { 0, 0, 7, 3 }, 96, true } } },
    };
    for (const Row& r : rows) {
        SetMonitors(r.monitors);
        const RECT vs = VirtualScreenRect();
        for (int32_t x = vs.left; x < vs.right; ++x) {
            const POINT n = NormaliseToVirtualScreen(POINT { x, vs.top });
            const double expected = std::trunc(65536.0 / vs.Width() * (x - vs.left) - 1);
            ASSERT_EQ(n.x, std::max(0.0, expected)) << r.what << " x " << x;
            ASSERT_EQ(ScreenFromNormalised(n).x, x) << r.what << " x " << x;
        }
        for (int32_t y = vs.top; y < vs.bottom; ++y)
            ASSERT_EQ(ScreenFromNormalised(NormaliseToVirtualScreen(POINT { vs.left, y })).y, y) << r.what << " y " << y;
        // Outside the screen is held at its edges.
        const POINT past = NormaliseToVirtualScreen(POINT { vs.right + 50, vs.bottom + 50 });
        EXPECT_EQ(past.x, kNormalisedMax) << r.what;
        EXPECT_EQ(past.y, kNormalisedMax) << r.what;
        EXPECT_EQ(NormaliseToVirtualScreen(POINT { vs.left - 50, vs.top - 50 }).x, 0) << r.what;
    }
    SetMonitors({});
}

TEST(DesktopInput, TheHeadlessBackEndRecordsEachEventWithTheKeysScanCode)
{
    TakeRecordedDesktopInput();
    InjectDesktopKey(VK_LEFT, true);
    InjectDesktopKey('A', false);
    InjectDesktopMove(-5, 70000);
    InjectDesktopButton(MouseButton::Right, true);
    InjectDesktopWheel(-240);
    const auto events = TakeRecordedDesktopInput();
    ASSERT_EQ(events.size(), 5u);
    bool extended = false;
    const uint32_t leftScan = ScanCodeOf(VK_LEFT, &extended);
    EXPECT_EQ(events[0].kind, DesktopInputEvent::Kind::Key);
    EXPECT_EQ(events[0].scanCode, leftScan);
    EXPECT_EQ(events[0].extended, extended);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[1].scanCode, 0x1Eu);
    EXPECT_FALSE(events[1].down);
    EXPECT_EQ(events[2].x, 0);
    EXPECT_EQ(events[2].y, kNormalisedMax);
    EXPECT_EQ(events[3].button, MouseButton::Right);
    EXPECT_EQ(events[4].wheelDelta, -240);
    EXPECT_TRUE(TakeRecordedDesktopInput().empty());
}
