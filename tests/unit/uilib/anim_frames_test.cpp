/*
 * Checks the shared animation clock: which images register with it, when it steps them and when it
 * stops. A fake image supplies frame delays and a drawn flag, and a fake owner counts the flushes
 * that follow a step. The tests advance a held clock by hand, setting the drawn flag themselves
 * where a paint would. Further tests check that controls repaint only while visible in their tree,
 * and how raw GIF and APNG delays become milliseconds.
 */
#include "ctrl_test_support.h"

#include "uilib/paint/anim_frames.h"
#include "uilib/paint/ancestor.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/windows/core_ui.h"

#include <gtest/gtest.h>

using namespace ctrltest;

namespace {

// Frames with fixed delays; "drawn" is what a paint of the image sets.
struct Frames : IAnimatedFrames {
    std::vector<unsigned> delays;
    int current { 0 };
    bool drawn { false };
    // Negative loops for ever, a positive value counts the wraps left, and 0 holds the last frame.
    int loops { -1 };
    unsigned FrameCount() const override { return static_cast<unsigned>(delays.size()); }
    unsigned GetFrameDelay() const override { return delays.empty() ? 0 : delays[current]; }
    bool NextFrame(bool force) override
    {
        if (!drawn && !force)
            return false;
        // Taken before the count drops, so the wrap that uses up the last loop still returns true.
        bool wasLooping = loops != 0;
        if (current + 1 == static_cast<int>(delays.size())) {
            if (loops != 0) {
                if (loops > 0)
                    --loops;
                current = 0;
            }
        } else {
            ++current;
        }
        // The new frame must be painted before another unforced step can happen.
        drawn = false;
        return wasLooping;
    }
};

struct Owner : IGifFlushImpl {
    int flushes { 0 };
    void FlushFrame() override { ++flushes; }
};

TEST(AnimatedFrames, AdvanceOnlyWhileDrawn)
{
    HeldClock clock;
    Frames image;
    image.delays = { 50, 70, 50 };
    Owner owner;
    ASSERT_TRUE(UiLib::StartAnimation(&image, &owner));
    EXPECT_TRUE(UiLib::IsAnimationClockRunning());
    image.drawn = true;
    RunFor(clock, 60, 10); // the first tick counts from itself
    EXPECT_EQ(image.current, 1);
    EXPECT_EQ(owner.flushes, 1);
    // Not drawn: the frame stays for whole delays.
    RunFor(clock, 300, 10);
    EXPECT_EQ(image.current, 1);
    EXPECT_EQ(owner.flushes, 1);
    // Drawn again: it moves on at the end of the next full delay.
    image.drawn = true;
    // 80 ms is longer than frame 1's delay of 70, so the end of a delay falls within it. The step
    // clears the drawn flag, which prevents a second one.
    RunFor(clock, 80, 10);
    EXPECT_EQ(image.current, 2);
    EXPECT_EQ(owner.flushes, 2);
    image.drawn = true;
    RunFor(clock, 60, 10);
    EXPECT_EQ(image.current, 0); // the last frame wraps
    // The image and its owner are locals, so the registration has to end before they do.
    UiLib::StopAnimation(&image);
    EXPECT_FALSE(UiLib::IsAnimationClockRunning());
}

TEST(AnimatedFrames, SingleFramesNeverRegisterAndTheClockFollowsTheRegistry)
{
    Frames still;
    still.delays = { 100 };
    Owner owner;
    EXPECT_FALSE(UiLib::StartAnimation(&still, &owner));
    EXPECT_FALSE(UiLib::IsAnimationClockRunning());
    Frames a;
    a.delays = { 50, 50 };
    Frames b = a;
    UiLib::StartAnimation(&a, &owner);
    UiLib::StartAnimation(&b, &owner);
    // The clock is shared: it keeps running for b and stops when the last image is removed.
    UiLib::StopAnimation(&a);
    EXPECT_TRUE(UiLib::IsAnimationClockRunning());
    UiLib::StopAnimation(&b);
    EXPECT_FALSE(UiLib::IsAnimationClockRunning());
    UiLib::StartAnimation(&a, &owner);
    EXPECT_TRUE(UiLib::IsAnimationClockRunning());
    UiLib::StopAnimation(&a);
}

TEST(AnimatedFrames, ControlsRepaintOnlyWhenVisibleInTheTree)
{
    struct Wnd : CxWndInterface {
        int rects { 0 };
        void InvalidateRgn(const CxInvalidRegion*) override {}
        void InvalidateRect(const CxRect*) override { ++rects; }
        ui::HWND GetHwnd() const override { return 0; }
        void Redraw() override {}
    } wnd;
    CxWndContext context;
    context.SetWnd(&wnd);
    CxAncestor parent;
    CxAncestor child;
    child.SetParent(&parent);
    // There is no real window here. The context alone carries the repaint request to wnd, which
    // counts it.
    child.Attach(0, &context);
    child.SetRect(CxRect(0, 0, 10, 10), false);
    child.FlushFrame();
    EXPECT_EQ(wnd.rects, 1);
    // Hiding the parent is enough, because visibility is judged along the chain of parents.
    parent.SetVisible(false);
    child.FlushFrame(); // still told of the frame, repaints nothing
    EXPECT_EQ(wnd.rects, 1);
    child.SetParent(nullptr);
    child.Attach(0, nullptr);
}

TEST(AnimatedFrames, DelayRules)
{
    struct Row {
        int a;
        int b;
        bool png;
        unsigned ms;
    };
    // GIF delays count hundredths of a second and are raised to at least 50 ms, so 4 gives 50 and
    // 7 gives 70. APNG delays are fractions of a second: 1/10 gives 100 ms, and a denominator of 0
    // counts as 100, so 3/0 gives 30 ms.
    const Row rows[] = { { 0, 0, false, 50 },  { 2, 0, false, 50 }, { 4, 0, false, 50 }, { 5, 0, false, 50 },
                         { 7, 0, false, 70 },  { 1, 10, true, 100 }, { 3, 0, true, 30 } };
    for (const Row& r : rows) {
        unsigned got = r.png ? UiLib::ApngFrameDelayMs(r.a, r.b) : UiLib::GifFrameDelayMs(r.a);
        EXPECT_EQ(got, r.ms) << r.a << "/" << r.b;
    }
}

} // namespace

