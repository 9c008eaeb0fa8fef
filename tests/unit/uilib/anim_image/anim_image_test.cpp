// Animated images in controls, in a program of their own: loading an image
// creates the process's image pool, whose hooks other tests of the uilib
// program replace and clear.

#include "../ctrl_test_support.h"

#include "uilib/paint/anim_frames.h"
#include "uilib/paint/ancestor.h"
#include "uilib/windows/core_ui.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ctrltest;

#include "uilib/paint/image_handle.h"
#include "uilib/base/text.h"
#include "uilib/paint/paint_context.h"

#include "platform/ui/input.h"

namespace {

// A control that draws its first state image, as an image button would.
struct Animated : CxAncestor {
    int paints { 0 };
    void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
    {
        ++paints;
        if (CxUiImage* image = GetStateImage(0))
            image->Draw(g, GetRect());
    }
};

TEST(AnimatedFrames, AnImageInAControlAdvancesOnlyWhileItIsDrawn)
{
    HeldClock clock;
    CxCoreUi host;
    ASSERT_TRUE(host.Create(0, CxRect(0, 0, 200, 100), L"anim", ui::WS_VISIBLE, 0));
    Animated control;
    control.SetLayoutRect(CxRect(10, 10, 34, 30), false);
    host.AddCtrl(&control, false);
    const std::wstring path = UiLib::Utf8ToWide(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/anim.gif");
    ASSERT_TRUE(control.SetStateImageFile(0, path, true));
    CxUiImage* image = control.GetStateImage(0);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->FrameCount(), 3u); // 50, 100 and 50 ms
    EXPECT_TRUE(UiLib::IsAnimating(image));
    Pump(); // the first paint draws frame 0
    ASSERT_GT(control.paints, 0);

    std::vector<int> frames;
    for (int i = 0; i < 30; ++i) {
        RunFor(clock, 10, 10);
        frames.push_back(image->CurrentFrame());
    }
    // Drawn on every change, so it plays: 0 -> 1 -> 2 -> 0 over 200 ms and on.
    EXPECT_NE(std::find(frames.begin(), frames.end(), 1), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), 2), frames.end());

    // Hidden: at most the step already drawn for, then the frame holds.
    control.SetVisible(false);
    RunFor(clock, 150, 10);
    int held = image->CurrentFrame();
    int paints = control.paints;
    RunFor(clock, 500, 10);
    EXPECT_EQ(image->CurrentFrame(), held);
    EXPECT_EQ(control.paints, paints);

    // Drawn again: it plays on.
    control.SetVisible(true);
    Pump();
    RunFor(clock, 250, 10);
    EXPECT_NE(image->CurrentFrame(), held);

    // Releasing the slot ends the animation and, with it, the clock.
    control.SetStateImageResource(0, -1, L"GIF", false);
    EXPECT_EQ(control.GetStateImage(0), nullptr);
    EXPECT_FALSE(UiLib::IsAnimationClockRunning());
    host.DetachCtrl(&control);
    control.Attach(0, nullptr);
}

TEST(AnimatedFrames, FailedLoadsFreeTheSlot)
{
    Animated control;
    EXPECT_FALSE(control.SetStateImageFile(1, L"/nonexistent/missing.png", true));
    EXPECT_EQ(control.GetStateImage(1), nullptr);
    const std::wstring still = UiLib::Utf8ToWide(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/still.png");
    EXPECT_TRUE(control.SetStateImageFile(2, still, true));
    ASSERT_NE(control.GetStateImage(2), nullptr);
    EXPECT_FALSE(UiLib::IsAnimating(control.GetStateImage(2))); // one frame: never registered
    control.SetStateImageAlpha(1.0f, 1.0f, 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(control.GetStateImage(2)->GetAlpha(), 0.25f);
    control.SetStateImagesGray(false, false, true, false);
    EXPECT_NE(control.GetStateImage(2)->GetColorMatrix(), nullptr);
    EXPECT_FALSE(control.SetStateImageFile(2, L"/nonexistent/missing.png", false));
    EXPECT_EQ(control.GetStateImage(2), nullptr);
    control.SetStateImageAlpha(0.5f, 0.5f, 0.5f, 0.5f); // empty slots are skipped
}

TEST(AnimatedFrames, PrePaintDrawsIntoAScratchSurface)
{
    Animated control;
    control.SetRect(CxRect(0, 0, 24, 20), false);
    const std::wstring anim = UiLib::Utf8ToWide(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/images/anim.gif");
    ASSERT_TRUE(control.SetStateImageFile(0, anim, false));
    control.SetVisible(false);
    EXPECT_FALSE(control.GetStateImage(0)->WasDrawn());
    EXPECT_EQ(control.PrePaint(CxRect(0, 0, 24, 20)), CxRect(0, 0, 24, 20));
    EXPECT_EQ(control.paints, 1);
    EXPECT_TRUE(control.GetStateImage(0)->WasDrawn()); // painted with a real context
    EXPECT_FALSE(control.IsVisible()); // its visibility is put back
}

} // namespace
