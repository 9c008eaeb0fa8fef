// Layered frames of the window host: one frame per burst of requests, clear
// where nothing draws, the constant alpha, and what a failed update leaves.
#include "ctrl_test_support.h"

#include "uilib/windows/core_ui.h"
#include "uilib/paint/paint_context.h"

#include "platform/gfx/faults.h"
#include "platform/ui/layered.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ctrltest;

namespace {

// Fills its own rectangle with opaque red, so a shown pixel inside it carries just the alpha that
// the host applied, and one outside it shows what the host left there.
class Fill : public CxAncestor {
public:
    void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
    {
        const CxRect& r = GetRect();
        UiFillRect(g, gfx::Rect { r.left, r.top, r.right, r.bottom }, CxArgb(0xFFFF0000));
    }
};

// Moves the window while the frame is drawn, as a worker that makes a
// pop-up follow the cursor can.
class MovesWhilePainted : public CxAncestor {
public:
    // Zero means do nothing. A test sets it once the child is in place, and the next Paint uses it
    // up.
    ui::HWND window { 0 };
    ui::POINT to {};
    void Paint(CxGraphics*, const CxRect&, const CxRect&, int) override
    {
        if (!window)
            return;
        // The current size is read first because MoveWindow sets size and position together; only
        // the position is meant to change.
        ui::RECT r {};
        ui::GetWindowRect(window, &r);
        ui::MoveWindow(window, to.x, to.y, r.Width(), r.Height(), false);
        // Cleared after one move, so later frames leave the window where it is.
        window = 0;
    }
};

class LayeredPaint : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        host.onMessage = [this](ui::UINT msg, ui::WPARAM, ui::LPARAM) {
            if (msg == kMsgLayeredRepaint)
                ++requests;
            // False leaves the message to the host, so counting a request does not swallow the
            // frame it asks for.
            return false;
        };
        Add(&Make<Fill>(), CxRect(10, 10, 60, 60));
        host.SetLayered(true);
        // Runs the loop so that the tests start with a first layered frame already shown and can
        // read its pixels at once.
        Pump();
    }
    int requests { 0 };
};

TEST_F(LayeredPaint, TenRequestsBeforeTheLoopTurnsGiveOneMessageAndOneFrame)
{
    int frames = host.LayeredFrameCount();
    // Drops what SetUp counted, so only the ten calls below are measured.
    requests = 0;
    for (int i = 0; i < 10; ++i)
        host.Redraw();
    Pump();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(host.LayeredFrameCount(), frames + 1);
    EXPECT_FALSE(host.IsDrawBorder()) << "layered turns the border off";
}

TEST_F(LayeredPaint, ClearWhereNothingDrawsAndTheConstantAlphaOnTheNextFrame)
{
    EXPECT_EQ(ui::ReadShownPixel(host.GetHwnd(), 100, 100), 0u);
    // (20, 20) lies inside the fill at (10, 10, 60, 60) and (100, 100) outside it. Before SetAlpha
    // the opaque red shows with alpha 254, not 255.
    EXPECT_EQ(ui::ReadShownPixel(host.GetHwnd(), 20, 20) >> 24, 254u);
    host.SetAlpha(128);
    Pump();
    EXPECT_EQ(ui::ReadShownPixel(host.GetHwnd(), 20, 20) >> 24, 128u);
    EXPECT_EQ(ui::ReadShownPixel(host.GetHwnd(), 100, 100), 0u);
}

TEST_F(LayeredPaint, AFailedUpdateTurnsLayeredOffAndTheNextPaintIsAnOrdinaryOne)
{
    // The fault stays set across Pump because the frame is made when the loop handles the request,
    // and is cleared before the ordinary paint below.
    gfx::TestFaults().layeredUpdate = true;
    host.Redraw();
    Pump();
    gfx::TestFaults().layeredUpdate = false;
    EXPECT_FALSE(host.IsLayered());
    EXPECT_EQ(ui::GetWindowExStyle(host.GetHwnd()) & ui::WS_EX_LAYERED, 0u);
    int paints = host.PaintCount();
    host.Redraw();
    Pump();
    ui::UpdateWindow(host.GetHwnd());
    EXPECT_GT(host.PaintCount(), paints);
}

TEST_F(LayeredPaint, AMoveWhileTheFrameIsDrawnIsNotUndoneByTheFrame)
{
    auto& mover = Make<MovesWhilePainted>();
    Add(&mover, CxRect(70, 10, 80, 20));
    mover.to = ui::POINT { kHostX + 250, kHostY + 150 };
    mover.window = host.GetHwnd();
    int frames = host.LayeredFrameCount();
    host.Redraw();
    Pump();
    // Without a finished frame the position checks below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(host.LayeredFrameCount(), frames + 1);
    ui::RECT r {};
    ui::GetWindowRect(host.GetHwnd(), &r);
    EXPECT_EQ(r.left, kHostX + 250);
    EXPECT_EQ(r.top, kHostY + 150);
    EXPECT_EQ(r.Width(), kHostWidth);
}

} // namespace
