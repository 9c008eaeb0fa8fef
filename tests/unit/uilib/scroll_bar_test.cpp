// The scroll bar: thumb geometry from range, page and position; the smooth
// move on the held clock with its overshoot and spring back; arrows, track
// and thumb under synthetic mouse input in a headless host window.
#include "ctrl_test_support.h"

#include "uilib/controls/scroll_bar.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ctrltest;

namespace {

// Arrows of 15 x 15 and a thumb and track 15 across, as the bar's images would size them.
void SizeParts(CxScroll& bar)
{
    // Parts 1 and 2 are the arrows, 3 is the thumb and 4 the track.
    bool vertical = bar.IsVertical();
    bar.GetPart(1)->SetFixedSize(CxPoint(15, 15));
    bar.GetPart(2)->SetFixedSize(CxPoint(15, 15));
    // The 0 along the bar leaves the thumb's length to be worked out from range and page.
    bar.GetPart(3)->SetFixedSize(vertical ? CxPoint(15, 0) : CxPoint(0, 15));
    if (vertical)
        bar.GetPart(4)->SetFixedSize(CxPoint(15, 0));
    bar.PlaceParts();
}

struct GeometryRow {
    const char* what;
    int orientation;
    int maximum;
    int position;
    int page, track, thumb, lineStep, thumbStart;
};

TEST(ScrollBarGeometry, ThumbLengthOffsetAndLineStepFollowRangePageAndPosition)
{
    // The page is the bar's length, 300, and the track is what the two arrows leave, 270. A range
    // of 3000 gives a thumb of 270 * 300 / 3000 = 27; for 100000 that would be below 1, so the
    // floor of 300 / 15 = 20 applies. Half way, the thumb has 270 - 27 = 243 to travel over 3000 -
    // 300 = 2700 positions, so 1350 puts it 121 past the arrow.
    const GeometryRow rows[] = {
        { "0..3000 at 0", kScrollVertical, 3000, 0, 300, 270, 27, 150, 15 },
        { "0..600: line step raised to 40", kScrollVertical, 600, 0, 300, 270, 135, 40, 15 },
        { "0..100000: thumb raised to page / 15", kScrollVertical, 100000, 0, 300, 270, 20, 150, 15 },
        { "0..3000 half way", kScrollVertical, 3000, 1350, 300, 270, 27, 150, 15 + 1350 * 243 / 2700 },
        { "horizontal 0..3000 at 0", kScrollHorizontal, 3000, 0, 300, 270, 27, 180, 15 },
        { "horizontal half way", kScrollHorizontal, 3000, 1350, 300, 270, 27, 180, 15 + 243 * 1350 / 2700 },
    };
    for (const GeometryRow& row : rows) {
        SCOPED_TRACE(row.what);
        CxScroll bar(row.orientation);
        SizeParts(bar);
        bool vertical = row.orientation == kScrollVertical;
        CxRect rect = vertical ? CxRect(0, 0, 15, 300) : CxRect(0, 0, 300, 15);
        EXPECT_EQ(bar.SetRange(0, row.maximum), 0);
        bar.SetRect(rect, false);
        // Rows at 0 skip the move, because setting an unchanged position answers 2 and not 0.
        if (row.position) {
            EXPECT_EQ(bar.SetPos(row.position, false, true, true), 0);
            bar.SetRect(rect, false); // the layout marked dirty by the move
        }
        StScrollInfo info = bar.GetScrollInfo();
        EXPECT_EQ(info.size, 44);
        EXPECT_EQ(info.page, row.page);
        EXPECT_EQ(info.trackLength, row.track);
        EXPECT_EQ(info.thumbLength, row.thumb);
        EXPECT_EQ(info.thumbThickness, 15);
        EXPECT_EQ(info.lineStep, row.lineStep);
        const CxRect& thumb = bar.GetPart(3)->GetRect();
        EXPECT_EQ(vertical ? thumb.top : thumb.left, row.thumbStart);
        EXPECT_EQ(vertical ? thumb.Height() : thumb.Width(), row.thumb);
        // The arrows sit at both ends.
        EXPECT_EQ(bar.GetPart(1)->GetRect(), CxRect(0, 0, 15, 15));
        EXPECT_EQ(bar.GetPart(2)->GetRect(), vertical ? CxRect(0, 285, 15, 300) : CxRect(285, 0, 300, 15));
    }
}

TEST(ScrollBarGeometry, RangeRefusalsAndClampedPositions)
{
    CxScroll bar;
    SizeParts(bar);
    bar.SetRect(CxRect(0, 0, 15, 300), false);
    struct Row {
        int minimum, maximum, result, resultEx;
    } rows[] = {
        { 5, 5, 2, 2 },     // empty
        { 5, 3, 2, 2 },     // reversed
        { -5, 0, 2, 2 },    // maximum below 1
        { 0, 1000, 0, 0 },  // set
        { 0, 1000, 2, 1 },  // unchanged: 2, or 1 in the second form
    };
    // The bar keeps its range from row to row, so the fourth row sets 0..1000 and the fifth finds
    // it unchanged. The twin is new each time and already holds 0..1000, so its second form
    // answers 1 for both of those rows.
    for (const Row& r : rows) {
        CxScroll twin;
        twin.SetRange(0, 1000);
        EXPECT_EQ(bar.SetRange(r.minimum, r.maximum), r.result) << r.minimum << ".." << r.maximum;
        EXPECT_EQ(twin.SetRangeEx(r.minimum, r.maximum), r.minimum == 0 && r.maximum == 1000 ? 1 : r.resultEx);
    }
    EXPECT_EQ(bar.GetScrollInfo().maximum, 1000);
    EXPECT_EQ(bar.SetPos(5000, false, false, true), 0);
    // The last position still fills the page: 1000 - 300 = 700.
    EXPECT_EQ(bar.GetShownPos(), 700) << "clamped to maximum - page";
    EXPECT_EQ(bar.SetPos(-10, false, false, true), 0);
    EXPECT_EQ(bar.GetShownPos(), 0);
    EXPECT_EQ(bar.SetPos(0, false, false, true), 2) << "unchanged";
    // The last argument switches the clamp: with it -10 became 0 above, without it the position
    // stays outside the range.
    EXPECT_EQ(bar.SetPos(-10, false, false, false), 0) << "no clamp";
    EXPECT_EQ(bar.GetShownPos(), -10);
}

// A vertical bar at client (10, 10)-(25, 190): page 180, track 150; range
// 0..1800 gives a thumb of 15 and a line step of 90.
class ScrollBarHost : public CtrlHostFixture, public IScrollImpl {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        SizeParts(bar);
        bar.SetRange(0, 1800);
        Add(&bar, kBar);
        // The sink is connected after range and layout are set and the count is zeroed, so a test
        // counts its own moves alone.
        bar.SetSink(this);
        scrolls = 0;
    }
    void TearDown() override
    {
        // Lets a move that a test left running, such as a spring back, finish before the host goes
        // away.
        RunFor(clock, 200);
        CtrlHostFixture::TearDown();
    }
    void OnScroll(int orientation, int value) override
    {
        EXPECT_EQ(orientation, kScrollVertical);
        EXPECT_EQ(value, 0);
        ++scrolls;
    }
    // The positions shown on each 5 ms tick until the bar is idle.
    std::vector<int> Steps(int limit = 60)
    {
        std::vector<int> shown;
        // The starting position is remembered so that ticks before the first step add nothing;
        // after that a value is added when it differs from the last one. The limit of 60 ticks
        // ends the loop for a bar that never becomes idle.
        const int from = bar.GetShownPos();
        for (int i = 0; i < limit && !bar.IsIdle(); ++i) {
            clock.Advance(5);
            Pump();
            if (shown.empty() ? bar.GetShownPos() != from : shown.back() != bar.GetShownPos())
                shown.push_back(bar.GetShownPos());
        }
        return shown;
    }
    // The expected path of a smooth move: six steps along a sine from 15 to 90 degrees, fast at
    // first and slow at the end. From 0 to 600 the first step is 600 * 0.2588 = 155, the third 424
    // and the sixth 600. Fractions are cut towards the start, and the last step uses exactly 1.0
    // so that it lands on the target.
    static std::vector<int> Glide(int from, int to)
    {
        std::vector<int> out;
        for (int n = 1; n <= 6; ++n) {
            double p = std::min(1.0, std::sin(n * 15.0 * std::numbers::pi / 180.0));
            out.push_back(from + static_cast<int>((to - from) * (n == 6 ? 1.0 : p)));
        }
        return out;
    }

    static constexpr CxRect kBar { 10, 10, 25, 190 };
    CxScroll bar;
    int scrolls { 0 };
};

TEST_F(ScrollBarHost, AnimatedMoveTakesSixStepsAlongTheSineWhileInfoShowsTheTarget)
{
    ASSERT_EQ(bar.GetScrollInfo().page, 180);
    ASSERT_EQ(bar.GetScrollInfo().lineStep, 90);
    EXPECT_EQ(bar.ScrollTo(600, true, true, false), 0);
    EXPECT_GE(bar.GetAnimTimerId(), kScrollAnimFirstId);
    EXPECT_FALSE(bar.IsIdle());
    // Stops at the first visible step, where the target and the shown position can be seen to
    // differ.
    while (bar.GetShownPos() == 0 && !bar.IsIdle()) {
        clock.Advance(5);
        Pump();
    }
    EXPECT_EQ(bar.GetScrollInfo().position, 600) << "info shows the target";
    EXPECT_EQ(bar.GetShownPos(), 155) << "shown is the first step";
    // Steps begins from the position already shown, so the first step is put in front by hand.
    std::vector<int> steps { bar.GetShownPos() };
    for (int s : Steps())
        steps.push_back(s);
    EXPECT_EQ(steps, Glide(0, 600));
    EXPECT_TRUE(bar.IsIdle());
    EXPECT_EQ(bar.GetAnimTimerId(), 0) << "the id is released";
    EXPECT_EQ(scrolls, 6) << "each step is a user move";
    // Not the user, or a target equal to the position: refused.
    EXPECT_EQ(bar.ScrollTo(700, true, false, false), 2);
    EXPECT_EQ(bar.ScrollTo(600, true, true, false), 2);
    // Without smooth scrolling the move is immediate and clamped.
    bar.SetSmoothScroll(false);
    EXPECT_EQ(bar.ScrollTo(5000, true, true, true), 0);
    // 1800 - 180 = 1620. The overshoot argument is true here, but an immediate move still stops at
    // the end of the range.
    EXPECT_EQ(bar.GetShownPos(), 1620);
}

TEST_F(ScrollBarHost, OvershootBeforeTheMinimumIsLimitedToASixthOfAPageAndSpringsBack)
{
    EXPECT_EQ(bar.ScrollTo(-50, true, true, true), 0);
    EXPECT_EQ(bar.GetScrollInfo().position, -30) << "minimum - page / 6";
    std::vector<int> steps = Steps();
    // Two full glides, out to -180 / 6 = -30 and back to 0; the turning point appears once because
    // repeated positions are not recorded.
    std::vector<int> expected = Glide(0, -30);
    for (int s : Glide(-30, 0))
        expected.push_back(s);
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(bar.GetShownPos(), 0);
    EXPECT_TRUE(bar.IsIdle());
    // Without overshoot the target stops at the minimum: nothing to do.
    EXPECT_EQ(bar.ScrollTo(-50, true, true, false), 2);
}

TEST_F(ScrollBarHost, StopIfInRangeStopsOnlyInsideTheRange)
{
    bar.ScrollTo(900, true, true, false);
    RunFor(clock, 10);
    int shown = bar.GetShownPos();
    EXPECT_TRUE(bar.StopIfInRange());
    EXPECT_TRUE(bar.IsIdle());
    RunFor(clock, 50);
    EXPECT_EQ(bar.GetShownPos(), shown) << "stopped where it was";

    // Back to 0, since the stopped move left the bar part of the way down and the next one has to
    // cross the minimum.
    bar.SetPos(0, false, true, true);
    bar.ScrollTo(-50, true, true, true);
    RunFor(clock, 10);
    ASSERT_LT(bar.GetShownPos(), 0);
    // Stopping here would leave the bar showing a position before the minimum, so the move goes on
    // until it has sprung back.
    EXPECT_FALSE(bar.StopIfInRange());
    EXPECT_FALSE(bar.IsIdle());
}

TEST_F(ScrollBarHost, TwoBarsAnimateOnDifferentIds)
{
    CxScroll other;
    SizeParts(other);
    other.SetRange(0, 1800);
    Add(&other, CxRect(40, 10, 55, 190));
    bar.ScrollTo(600, true, true, false);
    other.ScrollTo(600, true, true, false);
    // Each bar needs a timer id of its own while both run, or one bar's steps would be mixed with
    // the other's.
    EXPECT_NE(bar.GetAnimTimerId(), other.GetAnimTimerId());
    RunFor(clock, 100);
    EXPECT_EQ(bar.GetShownPos(), 600);
    EXPECT_EQ(other.GetShownPos(), 600);
    // This bar is local to the test while the host lives on, so it is taken out before it is
    // destroyed.
    host.DetachCtrl(&other);
    other.Attach(0, nullptr);
}

TEST_F(ScrollBarHost, HoldingTheDownArrowStepsByLinesThenTheReleaseAddsOneGlide)
{
    // The down arrow covers y 175 to 190, the last 15 of the bar.
    MoveTo(17, 182);
    Pump();
    ASSERT_EQ(bar.GetHoverPart(), bar.GetPart(2));
    FreshPress();
    Pump();
    EXPECT_EQ(bar.GetPressMode(), kScrollPressDown);
    std::vector<int> seen;
    // Twelve ticks can reach at most 12 * 90 = 1080, well short of 1620, so neither the steps nor
    // the glide after them meets the clamp.
    for (int i = 0; i < 12; ++i) {
        clock.Advance(5);
        Pump();
        EXPECT_TRUE(bar.IsIdle()) << "no animation while held";
        if (seen.empty() ? bar.GetShownPos() != 0 : seen.back() != bar.GetShownPos())
            seen.push_back(bar.GetShownPos());
    }
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], 90 * static_cast<int>(i + 1)) << "one line step per firing";
    int held = bar.GetShownPos();
    EXPECT_EQ(bar.SetPos(0, true, false, true), 2) << "a programmatic move is refused during the press";
    Release();
    Pump();
    EXPECT_EQ(bar.GetPressMode(), kScrollPressNone);
    std::vector<int> glide;
    for (int i = 0; i < 20; ++i) {
        clock.Advance(5);
        Pump();
        if (glide.empty() ? bar.GetShownPos() != held : glide.back() != bar.GetShownPos())
            glide.push_back(bar.GetShownPos());
    }
    EXPECT_EQ(glide, Glide(held, held + 90)) << "the click adds one animated step";
}

TEST_F(ScrollBarHost, ATrackPressPagesTowardsThePointerEvery200msAndNotAtTheThumbCentre)
{
    bar.SetSmoothScroll(false);
    // Thumb at 25..40 (centre 32); press lower on the track at y 100.
    ASSERT_EQ(bar.GetPart(3)->GetRect(), CxRect(10, 25, 25, 40));
    MoveTo(17, 100);
    Pump();
    ASSERT_EQ(bar.GetHoverPart(), bar.GetPart(4));
    FreshPress();
    Pump();
    EXPECT_EQ(bar.GetPressMode(), kScrollPressTrack);
    RunFor(clock, 20);
    // The first firing comes with the first tick: min(page 180, 1620 * |32 - 100| / 150 = 734).
    EXPECT_EQ(bar.GetShownPos(), 180);
    // 20 + 170 = 190 ms is still inside the first interval; the next 40 ms pass its end.
    RunFor(clock, 170);
    EXPECT_EQ(bar.GetShownPos(), 180) << "nothing more within 200 ms";
    RunFor(clock, 40);
    // The thumb now has its centre at 47, so the distance gives 1620 * 53 / 150 = 572 and the page
    // of 180 is again the smaller.
    EXPECT_EQ(bar.GetShownPos(), 360);
    Release();
    Pump();

    // A press at the thumb's centre along the bar (the track is under it at
    // x 10..25; the thumb is hit first, so press just beside it).
    bar.SetRect(kBar, false);
    // A copy, taken after the layout above has been brought up to date, so it gives the thumb's
    // current place.
    const CxRect t = bar.GetPart(3)->GetRect();
    int centre = (t.top + t.bottom) / 2;
    // Hidden so that the press reaches the track beneath it; the bar still measures from the
    // thumb's centre.
    bar.GetPart(3)->SetVisible(false);
    MoveTo(17, centre);
    Pump();
    FreshPress();
    Pump();
    ASSERT_EQ(bar.GetPressMode(), kScrollPressTrack);
    int before = bar.GetShownPos();
    RunFor(clock, 1000, 10);
    // The distance is 0, so the repeated firings within this second each move by nothing.
    EXPECT_EQ(bar.GetShownPos(), before);
    Release();
    Pump();
    bar.GetPart(3)->SetVisible(true);
}

TEST_F(ScrollBarHost, ADraggedThumbFollowsThePointerUnderCapture)
{
    // Inside the thumb, which lies at y 25 to 40 while the position is 0.
    MoveTo(17, 30);
    Pump();
    ASSERT_EQ(bar.GetHoverPart(), bar.GetPart(3));
    FreshPress();
    Pump();
    EXPECT_EQ(bar.GetPressMode(), kScrollPressThumb);
    EXPECT_TRUE(UiLib::IsCaptureControl(&bar));
    MoveTo(17, 80);
    Pump();
    RunFor(clock, 20);
    // 1620 x 50 / (150 - 15)
    EXPECT_EQ(bar.GetShownPos(), 600);
    EXPECT_TRUE(bar.IsIdle()) << "a drag moves at once";
    MoveTo(200, 130); // far outside the bar: the capture keeps it
    RunFor(clock, 20);
    // The pointer is 130 - 30 = 100 below the press, so 1620 * 100 / 135 = 1200; its distance to
    // the side plays no part.
    EXPECT_EQ(bar.GetShownPos(), 1200);
    Release();
    Pump();
    EXPECT_FALSE(UiLib::IsCaptureControl(&bar));
    EXPECT_EQ(bar.GetPressMode(), kScrollPressNone);
    EXPECT_GT(scrolls, 0);
}

TEST_F(ScrollBarHost, TheOwnerHearsOnlyUserMovesAndHidingResetsTheRange)
{
    // The owner is told only when both the second and the third argument are true, as the three
    // calls show by leaving out one, then the other, then neither.
    bar.SetPos(100, true, false, true);
    EXPECT_EQ(scrolls, 0);
    bar.SetPos(200, false, true, true);
    EXPECT_EQ(scrolls, 0);
    bar.SetPos(300, true, true, true);
    EXPECT_EQ(scrolls, 1);
    bar.SetVisible(false);
    // A hidden bar reports the range 0..1 with page and position 0, not the values it had before.
    StScrollInfo info = bar.GetScrollInfo();
    EXPECT_EQ(info.size, 44);
    EXPECT_EQ(info.minimum, 0);
    EXPECT_EQ(info.maximum, 1);
    EXPECT_EQ(info.position, 0);
    EXPECT_EQ(info.page, 0);
    bar.SetVisible(true);
}

TEST_F(ScrollBarHost, WheelLinesAreHalfTheLineStepOrTheWheelStep)
{
    bar.SetSmoothScroll(false);
    bar.ScrollLines(1);
    // Half of the line step of 90. Once a wheel step is set it replaces that half, so two lines
    // add 200.
    EXPECT_EQ(bar.GetShownPos(), 45);
    bar.SetWheelStep(100);
    bar.ScrollLines(2);
    EXPECT_EQ(bar.GetShownPos(), 245);
    bar.PageDown();
    EXPECT_EQ(bar.GetShownPos(), 425) << "a page is the bar's length";
    bar.PageUp();
    EXPECT_EQ(bar.GetShownPos(), 245);
}

TEST_F(ScrollBarHost, PaintsBackgroundArrowsAndThumbWhereTheyLie)
{
    // The same colour fills all four slots of a part, so the picture does not depend on which of
    // them the bar picks.
    bar.SetPartColors(0, 0xFFC0C0C0, 0xFFC0C0C0, 0xFFC0C0C0, 0xFFC0C0C0);
    bar.SetPartColors(1, 0xFF2040E0, 0xFF2040E0, 0xFF2040E0, 0xFF2040E0);
    bar.SetPartColors(2, 0xFF2040E0, 0xFF2040E0, 0xFF2040E0, 0xFF2040E0);
    bar.SetPartColors(3, 0xFF303030, 0xFF303030, 0xFF303030, 0xFF303030);
    bar.SetSmoothScroll(false);
    bar.SetPos(810, false, true, true);
    auto shot = Snapshot();
    Keep(*shot, "scroll_bar");
    auto rgb = [&](int x, int y) { return shot->Pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(17, 12), 0x2040E0u) << "up arrow";
    EXPECT_EQ(rgb(17, 187), 0x2040E0u) << "down arrow";
    // 810 x 135 / 1620 = 67: thumb at 25 + 67.
    EXPECT_EQ(rgb(17, 25 + 67 + 7), 0x303030u) << "thumb";
    EXPECT_EQ(rgb(17, 40), 0xC0C0C0u) << "background";
    EXPECT_EQ(rgb(60, 60), 0u) << "outside the bar";
}

} // namespace
