/*
 * Draws rectangles, clips, gradients, outlines and text through GDI+, Direct2D and Direct3D, then
 * reads pixels back to pin down where the back ends agree and where they differ. Most tests loop
 * over kAll, build a fresh Canvas on the fixture's windows, draw through its graphics pointer g,
 * and check single pixels with At or the drawn extent with probe::InkBox. Pixels are packed as
 * 0xAARRGGBB, and an untouched canvas pixel is expected to read 0, so 0 means nothing was drawn
 * there. The scene test builds CxGraphics objects by hand instead, because it checks what
 * attaching and destroying them does to a shared device context.
 */
#include "paint_test_support.h"
#include "tests/unit/platform/gfx/probe.h"

#include <gtest/gtest.h>

using namespace gfx;
using namespace painttest;

namespace {

// gtest constructs a new fixture for each test, so canvases share these windows within one test
// but not across tests.
struct PaintTest : ::testing::Test {
    FakeWindows windows;
    // Runs even when an ASSERT has left the test body early, so a fault set in one test cannot
    // reach the next.
    void TearDown() override { ResetTestFaults(); }
};

// Packs a colour as 0xAARRGGBB with each channel multiplied by alpha. The integer division
// truncates: alpha 128 with blue 255 gives 255 * 128 / 255 = 128, so the result is 0x80000080.
uint32_t Pm(CxArgb c) { return (uint32_t(c.A()) << 24) | (uint32_t(c.R() * c.A() / 255) << 16) | (uint32_t(c.G() * c.A() / 255) << 8) | (c.B() * c.A() / 255); }

} // namespace

TEST_F(PaintTest, FillRectOnEveryBackEndAndTheAlphaRules)
{
    // The arguments run alpha, red, green, blue, so this is opaque red, read back as 0xFFFF0000.
    const CxArgb red(255, 255, 0, 0);
    for (Tech t : kAll) {
        Canvas c(t, windows);
        UiFillRect(c.g.get(), { 10, 10, 30, 20 }, red);
        EXPECT_EQ(c.At(10, 10), 0xFFFF0000u) << Name(t);
        // Right and bottom are exclusive: with a right edge of 30 and a bottom edge of 20, (29,
        // 19) is the last pixel filled, and the next column and row stay empty.
        EXPECT_EQ(c.At(29, 19), 0xFFFF0000u) << Name(t);
        EXPECT_EQ(c.At(30, 19), 0u) << Name(t);
        EXPECT_EQ(c.At(29, 20), 0u) << Name(t);
        EXPECT_EQ(c.At(9, 10), 0u) << Name(t);
        // Alpha 0 draws nothing (and changes nothing on the others).
        UiFillRect(c.g.get(), { 10, 10, 30, 20 }, CxArgb(0, 0, 0, 255));
        EXPECT_EQ(c.At(15, 15), 0xFFFF0000u) << Name(t);
        // A translucent fill blends.
        UiFillRect(c.g.get(), { 10, 10, 30, 20 }, CxArgb(128, 0, 0, 255));
        // Source-over blending of blue at alpha 128 on opaque red leaves 255 - 128 = 127 of red
        // and adds 128 of blue, while alpha stays 255. The tolerance of 2 absorbs rounding
        // differences between back ends.
        EXPECT_NEAR(probe::Rc(c.At(15, 15)), 127, 2) << Name(t);
        EXPECT_NEAR(probe::Bc(c.At(15, 15)), 128, 2) << Name(t);
        EXPECT_EQ(probe::A(c.At(15, 15)), 255u) << Name(t);
    }
}

TEST_F(PaintTest, D3DFillOfTheWholeClipReplacesWithoutBlending)
{
    Canvas c(Tech::D3D, windows);
    UiFillRect(c.g.get(), { 0, 0, 120, 80 }, CxArgb(255, 255, 0, 0));
    const CxArgb half(128, 0, 0, 255);
    UiFillRect(c.g.get(), { 0, 0, 120, 80 }, half);
    // Replacing the red leaves alpha at 128, while blending would have kept it at 255. The packed
    // values are compared as one number, so this line mainly settles alpha. The tolerance is wider
    // than the whole red byte, which is why red gets its own check below.
    EXPECT_NEAR(c.At(50, 50), Pm(half), 0x01010101u);
    EXPECT_EQ(probe::Rc(c.At(50, 50)), 0u);
}

TEST_F(PaintTest, AttachingDirect3DBeginsOneSceneClearsAndPresentsOnEnd)
{
    CxD3DContext ctx;
    ctx.SetWindow(7);
    ASSERT_TRUE(ctx.Create());
    d3d::Device9* dev = ctx.GetDevice();
    // Paints the whole target opaque green first, so the clear done by AttachD3D shows up as a
    // change inside the clip and as leftover green outside it.
    dev->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    {
        // The cast picks the constructor taking an Image pointer, as a bare nullptr could be
        // ambiguous. The inner braces matter too: the scene ends and presents when outer is
        // destroyed.
        CxGraphics outer(static_cast<Image*>(nullptr), CxRect(10, 10, 60, 40));
        outer.AttachD3D(&ctx);
        EXPECT_TRUE(ctx.IsInScene());
        EXPECT_TRUE(outer.IsD3D());
        d3d::Viewport vp;
        dev->GetViewport(&vp);
        // The viewport holds a position and a size, while the clip holds edges: 60 - 10 = 50 wide
        // and 40 - 10 = 30 high.
        EXPECT_EQ(vp, (d3d::Viewport { 10, 10, 50, 30, 0, 1 }));
        EXPECT_EQ(dev->Target()->Pixels()->Pixel(20, 20), 0u);          // cleared to transparent
        EXPECT_EQ(dev->Target()->Pixels()->Pixel(5, 5), 0xFF00FF00u);    // outside the clip
        {
            // Attached while outer still holds the scene, so its destruction must leave both the
            // scene and the present count alone.
            CxGraphics nested(static_cast<Image*>(nullptr), CxRect(0, 0, 120, 80));
            nested.AttachD3D(&ctx);
            UiFillRect(&nested, { 12, 12, 14, 14 }, CxArgb(255, 1, 2, 3));
        }
        EXPECT_TRUE(ctx.IsInScene()); // the nested context neither began nor ended it
        EXPECT_EQ(dev->PresentCount(), 0);
    }
    EXPECT_FALSE(ctx.IsInScene());
    EXPECT_EQ(dev->PresentCount(), 1);
    {
        CxGraphics g(static_cast<Image*>(nullptr), CxRect(0, 0, 120, 80));
        g.AttachD3D(&ctx);
        g.SetPresentOnEnd(false);
    }
    // Still 1 from the outer context: with SetPresentOnEnd(false), destroying g ends its work
    // without another present.
    EXPECT_EQ(dev->PresentCount(), 1);
    // A context without a target draws nothing through GDI+.
    CxGraphics none(static_cast<Image*>(nullptr), CxRect(0, 0, 10, 10));
    EXPECT_FALSE(none.IsD3D());
    EXPECT_FALSE(none.IsD2D());
    EXPECT_EQ(none.GetHdc(), nullptr);
}

TEST_F(PaintTest, ClipRectRulesPerBackEnd)
{
    for (Tech t : kAll) {
        Canvas c(t, windows);
        {
            CxGraphicsClip clip(c.g.get());
            clip.SetClipRect(20, 20, 40, 30);
            // The fill is larger than the clip on every side, so the edges checked below come from
            // the clip and not from the fill.
            UiFillRect(c.g.get(), { 0, 0, 100, 60 }, CxArgb(255, 0, 0, 255));
        }
        bool gdip = t == Tech::GdiPlus;
        EXPECT_EQ(c.At(20, 20), 0xFF0000FFu) << Name(t);
        EXPECT_EQ(c.At(39, 29), 0xFF0000FFu) << Name(t);
        EXPECT_EQ(c.At(40, 25), 0u) << Name(t);
        EXPECT_EQ(c.At(30, 30), 0u) << Name(t);
        // GDI+ lets the row above and the column left of the rectangle through.
        EXPECT_EQ(c.At(30, 19) == 0xFF0000FFu, gdip) << Name(t);
        EXPECT_EQ(c.At(19, 25) == 0xFF0000FFu, gdip) << Name(t);
        // The GDI+ overspill is exactly one pixel: row 19 is painted, row 18 is not.
        EXPECT_EQ(c.At(30, 18), 0u) << Name(t);
        // The guard restored the clip.
        UiFillRect(c.g.get(), { 0, 0, 5, 5 }, CxArgb(255, 0, 255, 0));
        // This pixel lies outside the 20..40 by 20..30 clip, so it can only turn green if leaving
        // the scope lifted that clip.
        EXPECT_EQ(c.At(2, 2), 0xFF00FF00u) << Name(t);
    }
}

TEST_F(PaintTest, ShapedClipsOnGdiPlusAndThePlainFormsElsewhere)
{
    struct Row {
        int cw, ch;
        bool ellipse;
        bool cornerIn, insideIn;
    } rows[] = {
        { 0, 0, false, true, true },   // rectangle (SetClipRect form)
        { 2, 2, false, false, true },  // one-pixel chamfer
        { 10, 10, false, false, true }, // rounded
        { 20, 20, true, false, true },  // ellipse centred on the rectangle
    };
    for (const Row& r : rows) {
        Canvas c(Tech::GdiPlus, windows);
        {
            CxGraphicsClip clip(c.g.get());
            // The first rectangle covers the whole canvas and the second is the 20 x 20 area to
            // clip to. The corner sizes and the ellipse flag select the shape, so a corner size of
            // 20 with the flag set spans the full rectangle.
            clip.SetClip(Rect { 0, 0, 120, 80 }, Rect { 20, 20, 40, 40 }, r.cw, r.ch, r.ellipse);
            UiFillRect(c.g.get(), { 0, 0, 120, 80 }, CxArgb(255, 255, 255, 255));
        }
        EXPECT_EQ(c.At(20, 20) != 0, r.cornerIn) << r.cw;
        EXPECT_EQ(c.At(30, 30) != 0, r.insideIn) << r.cw;
        EXPECT_EQ(c.At(45, 30), 0u) << r.cw;
        if (r.cw == 2) {
            // With the one-pixel chamfer only the corner pixel itself is lost, so its neighbour on
            // the same row must be painted.
            EXPECT_NE(c.At(21, 20), 0u);
        }
    }
    // Direct3D: one pixel larger than the rectangle; Direct2D: the rectangle; no corners.
    for (Tech t : { Tech::D2D, Tech::D3D }) {
        Canvas c(t, windows);
        {
            CxGraphicsClip clip(c.g.get());
            clip.SetClip(Rect { 0, 0, 120, 80 }, Rect { 20, 20, 40, 40 }, 10, 10, true);
            UiFillRect(c.g.get(), { 0, 0, 100, 70 }, CxArgb(255, 255, 255, 255));
        }
        EXPECT_NE(c.At(20, 20), 0u) << Name(t);
        // The right and bottom edges are at 40, so exclusive edges leave (40, 40) empty on
        // Direct2D. The extra pixel on Direct3D fills it, and column 41 is empty on both.
        EXPECT_EQ(c.At(40, 40) != 0, t == Tech::D3D) << Name(t);
        EXPECT_EQ(c.At(41, 30), 0u) << Name(t);
    }
}

TEST_F(PaintTest, VerticalGradientsAndTooFewStops)
{
    CxArgb colours[3] = { CxArgb(255, 255, 0, 0), CxArgb(255, 0, 255, 0), CxArgb(255, 0, 0, 255) };
    float positions[3] = { 0.0f, 0.5f, 1.0f };
    for (Tech t : kAll) {
        Canvas c(t, windows);
        CxRect rect(10, 10, 50, 70);
        // The arrays still hold three entries. The count of 1 is what makes this gradient too
        // short to draw.
        UiGradient two { colours, positions, 1 };
        UiFillGradient(c.g.get(), &rect, &two);
        EXPECT_EQ(c.At(20, 40), 0u) << Name(t); // a single stop draws nothing
        UiGradient three { colours, positions, 3 };
        UiFillGradient(c.g.get(), &rect, &three);
        // The rectangle is 60 rows high from row 10, so row 11 sits near the red stop, row 40
        // exactly at 0.5 on the green one, and row 68 at about 0.97, close to blue.
        EXPECT_GT(probe::Rc(c.At(20, 11)), 200u) << Name(t);
        EXPECT_GT(probe::Gc(c.At(20, 40)), 200u) << Name(t);
        EXPECT_GT(probe::Bc(c.At(20, 68)), 200u) << Name(t);
        // Row 25 is a quarter of the way down, midway between red and green, where both channels
        // are changing. A gradient running sideways or at a slant would therefore show up as a
        // difference between columns 11 and 48.
        EXPECT_NEAR(probe::Gc(c.At(11, 25)), probe::Gc(c.At(48, 25)), 2) << Name(t); // constant along a row
        EXPECT_NEAR(probe::Rc(c.At(11, 25)), probe::Rc(c.At(48, 25)), 2) << Name(t);
        EXPECT_EQ(c.At(5, 40), 0u) << Name(t);
    }
}

TEST_F(PaintTest, RoundRectanglesFilledAndOutlined)
{
    for (Tech t : kAll) {
        Canvas c(t, windows);
        // Takes a position and a size, not edges: the shape ends at 10 + 60 = 70 and 10 + 40 = 50,
        // which makes (69, 49) its bottom right corner pixel.
        UiDrawRoundRect(c.g.get(), 10, 10, 60, 40, 20, CxArgb(255, 0, 0, 255), 1, true, true);
        EXPECT_NE(c.At(40, 30), 0u) << Name(t);   // centre
        EXPECT_NE(c.At(40, 11), 0u) << Name(t);   // top edge middle
        EXPECT_NE(c.At(11, 30), 0u) << Name(t);   // left edge middle
        EXPECT_EQ(c.At(10, 10), 0u) << Name(t);   // cut corner
        EXPECT_EQ(c.At(69, 49), 0u) << Name(t);
    }
    for (Tech t : kAll) {
        Canvas c(t, windows);
        UiDrawRoundRect(c.g.get(), 10, 10, 60, 40, 20, CxArgb(255, 0, 0, 255), 1, false, false);
        EXPECT_EQ(c.At(40, 30), 0u) << Name(t); // outline only
        Rect ink = probe::InkBox(c.Pixels(), 0);
        EXPECT_NEAR(ink.left, 10, 2) << Name(t);
        EXPECT_NEAR(ink.top, 10, 2) << Name(t);
        // One more than the right edge of 70, leaving room for the outline's own width. The same
        // holds for 51 below.
        EXPECT_NEAR(ink.right, 71, 2) << Name(t);
        EXPECT_NEAR(ink.bottom, 51, 2) << Name(t);
        EXPECT_EQ(c.At(10, 10), 0u) << Name(t);
    }
}

TEST_F(PaintTest, EllipsesByBackEnd)
{
    const Rect wide { 10, 10, 90, 50 }; // 80 x 40
    for (Tech t : kAll) {
        Canvas c(t, windows);
        UiDrawEllipse(c.g.get(), &wide, CxArgb(255, 0, 128, 0), 1, 0, 0, false);
        bool filledCentre = c.At(50, 30) != 0;
        // Direct2D fills even when asked for an outline.
        EXPECT_EQ(filledCentre, t == Tech::D2D) << Name(t);
        Rect ink = probe::InkBox(c.Pixels(), 0);
        if (t == Tech::D3D) {
            // A circle of half the shorter side at the centre, whatever the rectangle.
            EXPECT_NEAR(ink.Width(), 41, 3);
            // The circle keeps the rectangle's centre, (10 + 90) / 2 = 50. Its radius is 40 / 2 =
            // 20, which gives the width of about 41 expected above.
            EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 2);
        } else {
            EXPECT_NEAR(ink.Width(), 80, 2) << Name(t);
            EXPECT_NEAR(ink.Height(), 40, 2) << Name(t);
        }
        UiDrawEllipse(c.g.get(), &wide, CxArgb(0, 255, 0, 0), 1, 0, 0, true);
        // Red is the channel to test because the first ellipse was pure green: its fill may
        // already cover the centre, but any red must come from this second call.
        EXPECT_EQ(probe::Rc(c.At(50, 30)), 0u) << Name(t); // alpha 0: nothing
    }
}

TEST_F(PaintTest, PiesAreSkippedOnDirect3DAndDrawnThroughGdiPlusOnDirect2D)
{
    const Rect box { 10, 10, 70, 70 };
    for (Tech t : kAll) {
        Canvas c(t, windows);
        UiDrawPie(c.g.get(), &box, CxArgb(255, 200, 0, 0), 1, 0, 90, true);
        if (t == Tech::D3D) {
            EXPECT_TRUE(probe::InkBox(c.Pixels(), 0).IsEmpty());
            continue;
        }
        // The box is centred on (40, 40) and y grows downwards, so a sweep from 0 to 90 degrees
        // covers the lower right quarter and leaves the other sampled quarters empty.
        EXPECT_NE(c.At(50, 50), 0u) << Name(t);  // lower right quarter
        EXPECT_EQ(c.At(25, 25), 0u) << Name(t);
        EXPECT_EQ(c.At(50, 25), 0u) << Name(t);
        // Uses blue so the result can be told apart from the red quarter already on the canvas.
        UiDrawPie(c.g.get(), &box, CxArgb(255, 0, 0, 200), 1, 0, 360, true);
        EXPECT_NE(probe::Bc(c.At(25, 25)), 0u) << Name(t); // a full turn is the whole ellipse
    }
}

TEST_F(PaintTest, RectBordersLinesAndCapsules)
{
    for (Tech t : kAll) {
        Canvas c(t, windows);
        UiDrawRectBorder(c.g.get(), { 10, 10, 50, 40 }, CxArgb(255, 255, 255, 255), 0, 1, false);
        EXPECT_NE(c.At(30, 10), 0u) << Name(t);
        EXPECT_NE(c.At(10, 25), 0u) << Name(t);
        EXPECT_EQ(c.At(30, 25), 0u) << Name(t);
        UiDrawRectBorder(c.g.get(), { 60, 10, 100, 40 }, CxArgb(0, 255, 255, 255), 0, 1, false);
        EXPECT_EQ(c.At(80, 10), 0u) << Name(t); // alpha 0: nothing
        UiDrawLine(c.g.get(), CxArgb(255, 0, 255, 0), 5, 60, 100, 60, 1);
        // A one-pixel line at y = 60 may land on row 60 or on row 59 depending on the back end, so
        // green in either row is accepted.
        EXPECT_NE(probe::Gc(c.At(50, 60)) + probe::Gc(c.At(50, 59)), 0u) << Name(t);
        UiDrawCapsule(c.g.get(), 10, 65, 80, 12, 0, CxArgb(255, 255, 0, 0), 1, true, true);
        EXPECT_NE(probe::Rc(c.At(50, 70)), 0u) << Name(t);
    }
    // Rounded corners: GDI+ steps the corner in three fifths of the alpha.
    Canvas c(Tech::GdiPlus, windows);
    UiDrawRectBorder(c.g.get(), { 10, 10, 50, 40 }, CxArgb(255, 255, 255, 255), 3, 1, false);
    EXPECT_EQ(c.At(10, 10), 0u);
    // 255 * 3 / 5 = 153.
    EXPECT_EQ(probe::A(c.At(12, 12)), 153u);
}

TEST_F(PaintTest, UiD3DArcOutlineStaysInsideItsPointBuffer)
{
    Canvas c(Tech::D3D, windows);
    d3d::Line9* line = c.D3D()->GetLine();
    int before = line->DrawCount();
    // 400 segments per turn would need 800 points; the buffer holds 128.
    UiD3DArc(c.g.get(), 60, 40, 30, 400, CxArgb(255, 255, 255, 255), false, 0, 360, 1);
    // The oversized request still goes out as one draw call; it is neither dropped nor split.
    EXPECT_EQ(line->DrawCount(), before + 1);
    // Angle 0 is the point (60 + 30, 40) = (90, 40). The three pixels are combined because
    // rasterising may shift the start by one pixel.
    EXPECT_NE(c.At(90, 40) | c.At(89, 40) | c.At(90, 41), 0u); // the arc starts at angle 0
    UiD3DArc(c.g.get(), 60, 40, 30, 50, CxArgb(255, 255, 0, 0), true, 0, 360, 1);
    EXPECT_EQ(probe::Rc(c.At(60, 40)), 255u);
}

TEST_F(PaintTest, GdiBackgroundHelpers)
{
    auto s = Surface::Create(40, 40);
    HDC dc = CreateSurfaceDC(s);
    s->Fill(0xFF0000FF);
    UiFillRectArgb(dc, 10, 10, 20, 20, CxArgb(255, 255, 0, 0));
    EXPECT_EQ(s->Pixel(15, 15), 0xFFFF0000u);
    UiFillRectArgb(dc, 22, 22, 30, 30, CxArgb(254, 255, 0, 0));
    // Alpha 254 is chosen to show that blending takes place: 255 * 254 / 255 = 254 of red, and 1
    // of the blue background survives. A plain overwrite would leave no blue.
    EXPECT_EQ(probe::Rc(s->Pixel(25, 25)), 254u);
    EXPECT_EQ(probe::Bc(s->Pixel(25, 25)), 1u);
    EXPECT_EQ(s->Pixel(21, 21), 0xFF0000FFu);
    UiHdcClipState state;
    UiClipRoundRectHdc(dc, { 0, 0, 40, 40 }, { 0, 0, 10, 10 }, 6, 6, &state);
    UiFillSolidRect(dc, { 0, 0, 40, 40 }, Rgb(0, 255, 0));
    // The three samples tell the clip's parts apart: (0, 0) is cut off by the rounding, (5, 5) is
    // inside, and (15, 15) is beyond the 10 x 10 shape.
    EXPECT_NE(s->Pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(s->Pixel(5, 5), 0xFF00FF00u);
    EXPECT_NE(s->Pixel(15, 15), 0xFF00FF00u);
    // Must come before the next drawing, which lies at 30..40 and would be cut away entirely by
    // the clip still in force.
    state.Restore();
    UiDrawRectGdi(dc, 30, 30, 40, 40, CxArgb(255, 0, 0, 0));
    EXPECT_EQ(s->Pixel(30, 35), 0xFF000000u);
    // Each colour channel is scaled by 128 / 255 and truncated: 255 becomes 128 and 100 becomes
    // 50. Alpha itself is unchanged.
    EXPECT_EQ(UiPremultiply(CxArgb(128, 255, 100, 0)), CxArgb(128, 128, 50, 0));
    DeleteDC(dc);
}

TEST_F(PaintTest, DefaultFontAndTheYaHeiTest)
{
    Canvas c(Tech::GdiPlus, windows);
    // 9 * 96 / 72 = 12, negative because a LOGFONT height below zero means character height rather
    // than cell height.
    EXPECT_EQ(c.g->DefaultFont().height, -12); // 9 points at 96 DPI
    EXPECT_EQ(c.g->Format()->GetLineAlignment(), StringAlignmentFar);
    EXPECT_EQ(c.g->Format()->GetFormatFlags(), StringFormatFlagsMeasureTrailingSpaces);
    EXPECT_EQ(c.g->GetSmoothingMode(), SmoothingModeHighQuality);
    // The switch is global to UiLib, so it is turned back on as soon as the canvas is built. The
    // checks after that show that the canvas keeps the font chosen at construction.
    UiLib::SetUseSystemFont(false);
    Canvas off(Tech::GdiPlus, windows);
    UiLib::SetUseSystemFont(true);
    EXPECT_EQ(off.g->DefaultFont().faceName, L"NSimSun");
    EXPECT_EQ(off.g->DefaultFont().charSet, 134);
    struct Row {
        const wchar_t* face;
        bool yahei;
    } rows[] = { { L"微软雅黑", true }, { L"Microsoft YaHei", true }, { L"Microsoft YaHei UI", false }, { L"NSimSun", false } };
    for (const Row& r : rows) {
        // DefaultFont hands out a reference, so the face is swapped in place on one canvas. The
        // row ending in UI shows that the whole name has to match, not just its beginning.
        c.g->DefaultFont().faceName = r.face;
        EXPECT_EQ(c.g->IsYaHeiFont(), r.yahei);
        EXPECT_EQ(c.g->YaHeiOffset(), r.yahei ? -1 : 0);
    }
}

TEST_F(PaintTest, TextLandsInsideItsRectangleWithTheRequestedAlignment)
{
    const Rect box { 10, 10, 110, 50 };
    for (Tech t : kAll) {
        for (int align = 0; align < 3; ++align) {
            Canvas c(t, windows);
            c.g->DefaultFont() = LogFont { .height = -14, .weight = 400, .faceName = L"微软雅黑" };
            CxDrawCache cache;
            // The graphics is all the cache is given, so the font is set on it first.
            cache.Create(c.g.get());
            const std::wstring text = L"会议 Talk";
            if (t == Tech::GdiPlus) {
                ASSERT_NE(cache.GetGdiFont(), nullptr);
                StringFormat* f = c.g->Format();
                // The loop values 0, 1 and 2 match near, centre and far, which is left, middle and
                // right for this text.
                f->SetAlignment(StringAlignment(align));
                f->SetLineAlignment(StringAlignmentCenter);
                SolidBrush b(CxArgb(255, 255, 255, 255));
                // This rectangle is a position and a size, while the Direct2D call below takes
                // edges. Both describe the same box, from (10, 10) to (110, 50).
                c.g->DrawString(text, cache.GetGdiFont(), { 10, 10, 100, 40 }, f, &b);
                cache.ReleaseGdiFont();
            } else if (t == Tech::D2D) {
                d2d::TextFormat* f = cache.GetD2DTextFormat();
                ASSERT_NE(f, nullptr);
                f->SetTextAlignment(align == 0 ? d2d::DWRITE_TEXT_ALIGNMENT_LEADING : align == 1 ? d2d::DWRITE_TEXT_ALIGNMENT_CENTER : d2d::DWRITE_TEXT_ALIGNMENT_TRAILING);
                f->SetParagraphAlignment(d2d::DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
                d2d::SolidColorBrush* b = nullptr;
                c.D2D()->GetTarget()->CreateSolidColorBrush({ 1, 1, 1, 1 }, &b);
                c.D2D()->GetTarget()->DrawText(text, f, { 10, 10, 110, 50 }, b);
                b->Release();
            } else {
                ASSERT_NE(cache.GetD3DFont(), nullptr);
                // A copy, because DrawTextW takes a pointer to a modifiable rectangle and box is
                // still needed for the checks.
                Rect r = box;
                uint32_t flags = DT_SINGLELINE | DT_VCENTER | (align == 1 ? DT_CENTER : align == 2 ? DT_RIGHT : DT_LEFT);
                cache.GetD3DFont()->DrawTextW(cache.GetD3DSprite(), text, -1, &r, flags, 0xFFFFFFFF);
            }
            Rect ink = probe::InkBox(c.Pixels(), 0);
            // Stops here if nothing was drawn, since the bounds of an empty box would say nothing
            // about alignment.
            ASSERT_FALSE(ink.IsEmpty()) << Name(t) << align;
            EXPECT_GE(ink.left, box.left) << Name(t) << align;
            EXPECT_LE(ink.right, box.right) << Name(t) << align;
            EXPECT_GE(ink.top, box.top) << Name(t) << align;
            EXPECT_LE(ink.bottom, box.bottom) << Name(t) << align;
            // The box's vertical middle is (10 + 50) / 2 = 30. The tolerance of 4 leaves room for
            // glyphs whose ink is not centred within the line.
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 4) << Name(t) << align;
            if (align == 0) {
                EXPECT_LT(ink.left, 14) << Name(t);
            }
            if (align == 1) {
                EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 3) << Name(t);
            }
            if (align == 2) {
                // Right-aligned ink must end within 4 pixels of the edge at 110, mirroring the
                // limit of 14 for left-aligned text that starts at 10.
                EXPECT_GT(ink.right, 106) << Name(t);
            }
        }
    }
}
