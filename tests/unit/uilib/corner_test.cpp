// The frame of a borderless window: the test host window, which has the corner
// as its second base and calls it in the order the window classes keep.
#include "ctrl_test_support.h"
#include "paint_test_support.h"

#include "uilib/paint/corner.h"

#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ctrltest;

namespace {

class Corner : public CtrlHostFixture {
protected:
    bool InRegion(int x, int y)
    {
        std::vector<ui::RECT> rects;
        // Without a region the system clips nothing, so every point counts as inside.
        if (!ui::GetWindowRgn(wnd.GetHwnd(), &rects))
            return true;
        // Right and bottom edges are exclusive, so neighbouring rectangles do not overlap.
        for (const ui::RECT& r : rects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                return true;
        return false;
    }
    CxCoreUi& wnd { host };
};

TEST_F(Corner, GripsGiveTheHitTestCodes)
{
    // Corner squares take precedence over the edge bands. The bands also reach beyond the client
    // area, to x = -3 on the left and y = 203 at the bottom, and a code of 0 means no grip.
    struct Row {
        ui::POINT p;
        int code;
    };
    // The client area is 320 x 200.
    const Row rows[] = {
        { { 5, 5 }, ui::HTTOPLEFT }, { { 315, 5 }, ui::HTTOPRIGHT }, { { 5, 195 }, ui::HTBOTTOMLEFT }, { { 315, 195 }, ui::HTBOTTOMRIGHT },
        { { 2, 50 }, ui::HTLEFT }, { { -3, 50 }, ui::HTLEFT }, { { 320, 50 }, ui::HTRIGHT }, { { 320, 0 }, 0 },
        { { 150, 2 }, ui::HTTOP }, { { 150, 203 }, ui::HTBOTTOM }, { { 150, 100 }, 0 },
    };
    for (const Row& r : rows)
        EXPECT_EQ(wnd.HitTest(r.p), r.code) << r.p.x << "," << r.p.y;
    // Insets of 4 move the grips inward: (5, 5) stays in the corner square, (1, 1) falls out of
    // it, and x = 316, which is 320 - 4, now belongs to the right band.
    wnd.SetGripInsets(CxRect(4, 4, 4, 4));
    EXPECT_EQ(wnd.HitTest({ 5, 5 }), ui::HTTOPLEFT);
    EXPECT_EQ(wnd.HitTest({ 1, 1 }), 0) << "outside the shrunk corner square and the bands";
    EXPECT_EQ(wnd.HitTest({ 316, 50 }), ui::HTRIGHT);
    // While resizable the window answers WM_NCHITTEST with the code.
    wnd.SetResizable(true);
    // The message carries screen coordinates; with the window at (100, 100) this is client point
    // (6, 6), tested with the insets still in force.
    EXPECT_EQ(ui::SendMessage(wnd.GetHwnd(), ui::WM_NCHITTEST, 0, ui::MakeLParam(100 + 6, 100 + 6)), ui::HTTOPLEFT);
}

TEST_F(Corner, RegionCutsTheCornersUnlessMaximizedAndGoesWithRoundCornersOff)
{
    struct Probe {
        int x, y;
        bool in;
    };
    // In a 320 x 200 window the last pixels are x = 319 and y = 199. Each corner loses its
    // outermost pixel and that pixel's neighbour along both edges.
    const Probe probes[] = {
        { 0, 0, false }, { 1, 0, false }, { 0, 1, false }, { 319, 0, false }, { 318, 0, false }, { 319, 1, false },
        { 5, 0, true }, { 150, 100, true }, { 0, 50, true },
        { 0, 199, false }, { 1, 199, false }, { 0, 198, false }, { 319, 199, false }, { 318, 199, false }, { 319, 198, false },
        { 10, 199, true }, { 319, 150, true },
    };
    for (const Probe& p : probes)
        EXPECT_EQ(InRegion(p.x, p.y), p.in) << p.x << "," << p.y;
    ui::ShowWindow(wnd.GetHwnd(), ui::SW_SHOWMAXIMIZED);
    Pump();
    ASSERT_TRUE(ui::IsZoomed(wnd.GetHwnd()));
    EXPECT_TRUE(InRegion(0, 0)) << "maximized: a rectangle";
    ui::ShowWindow(wnd.GetHwnd(), ui::SW_RESTORE);
    Pump();
    EXPECT_FALSE(InRegion(0, 0));
    // Switching it off removes the region altogether; it is not replaced by a rectangular one.
    wnd.SetRoundCorner(false);
    std::vector<ui::RECT> rects;
    EXPECT_FALSE(ui::GetWindowRgn(wnd.GetHwnd(), &rects)) << "removed at once";
}

TEST_F(Corner, ResizableMirrorsTheThickFrameStyle)
{
    auto thick = [&] { return (ui::GetWindowLong(wnd.GetHwnd(), ui::GWL_STYLE) & ui::WS_THICKFRAME) != 0; };
    EXPECT_FALSE(wnd.IsResizable());
    wnd.SetResizable(true);
    EXPECT_TRUE(thick());
    // Repeating a setting must leave the style alone, which a toggle would not.
    wnd.SetResizable(true);
    EXPECT_TRUE(thick());
    wnd.SetResizable(false);
    EXPECT_FALSE(thick());
    EXPECT_FALSE(wnd.IsResizable());
}

TEST_F(Corner, NonClientSizeLeavesNoFrame)
{
    StNcCalcSizeParams p;
    p.rects[0] = { 10, 10, 210, 110 };
    p.rects[1] = { 5, 5, 205, 105 };
    p.rects[2] = { 7, 7, 200, 100 };
    EXPECT_EQ(wnd.OnNcCalcSize(1, reinterpret_cast<ui::LPARAM>(&p)), 1);
    // The first rectangle comes in as the proposed window and goes out as the client area. Left
    // unchanged, it lets the client area fill the whole window.
    EXPECT_EQ(p.rects[0].left, 10);
    EXPECT_EQ(p.rects[0].bottom, 110);
    EXPECT_EQ(p.rects[1].left, 10) << "the old first";
    EXPECT_EQ(p.rects[2].left, 5) << "the old second";
    // The copy holds lefts 10, 10 and 5. With 0 as the first argument only one rectangle is meant,
    // so the others must stay; a second shift would turn the last 5 into 10.
    StNcCalcSizeParams q = p;
    EXPECT_EQ(wnd.OnNcCalcSize(0, reinterpret_cast<ui::LPARAM>(&q)), 1);
    EXPECT_EQ(q.rects[1].left, 10);
    EXPECT_EQ(q.rects[2].left, 5);
}

TEST(CornerBorder, TheColourIsDividedOnGdiPlusOnlyAndNothingIsDrawnWhenOff)
{
    struct Host : CxCorner {
        ui::HWND GetHwnd() const override { return 0; }
    } corner;
    corner.SetRoundCorner(false);
    painttest::FakeWindows windows;
    for (painttest::Tech t : painttest::kAll) {
        painttest::Canvas canvas(t, windows, 60, 40);
        corner.DrawBorder(canvas.g.get(), CxRect(10, 10, 50, 30));
        canvas.g->EndDraw();
        // The strongest pixel along the left edge, unpremultiplied.
        int best = 0, red = 0;
        // The stroke may be spread over pixels on either side of x = 10, so the most opaque one is
        // taken as the border's colour.
        for (int x = 8; x <= 12; ++x) {
            uint32_t p = canvas.At(x, 20);
            int a = int(p >> 24);
            if (a > best) {
                best = a;
                red = a ? int(((p >> 16) & 0xFF) * 255 / a) : 0;
            }
        }
        // Integer arithmetic makes the divided value 1750 / 19 = 92. The tolerance of 3 absorbs
        // rounding from blending and from undoing the premultiplication.
        int expected = t == painttest::Tech::GdiPlus ? 175 * 10 / 19 : 175;
        EXPECT_GT(best, 0) << painttest::Name(t);
        EXPECT_NEAR(red, expected, 3) << painttest::Name(t);
    }
    corner.SetDrawBorder(false);
    painttest::Canvas canvas(painttest::Tech::GdiPlus, windows, 60, 40);
    corner.DrawBorder(canvas.g.get(), CxRect(10, 10, 50, 30));
    canvas.g->EndDraw();
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(canvas.At(x, 20) >> 24, 0u);
}

} // namespace
