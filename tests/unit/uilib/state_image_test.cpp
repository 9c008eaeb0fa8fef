// Skin images drawn by mode, read back through a coordinate image: pixel (x, y)
// of the source holds red x and green y, so every drawn pixel tells which
// source column and row landed there.
#include "paint_test_support.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/state_image.h"

#include "platform/gfx/draw_memo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace painttest;

namespace {

// Checks skin drawing by where each source pixel ends up. A coordinate picture goes out to a
// temporary PNG, comes back through the loader under test, is drawn on the fixture's canvas, and
// the red and green read there are compared with source columns and rows worked out by hand. One
// case only asks that the calls return, and the colour and shape cases fill without a picture. The
// last case draws on several technologies with the draw memo off and on, and compares whole
// frames. Each picture must outlive the drawing that uses it, and its file goes with it.
struct CoordImage {
    // Each coordinate has eight bits of the pixel, so a width or height above 256 would no longer
    // read back uniquely.
    explicit CoordImage(int w, int h)
    {
        auto s = gfx::Surface::Create(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s->SetPixel(x, y, 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40);
        // The name carries only the size, so two images alive at once need different sizes or they
        // would share one file.
        path = testing::TempDir() + "coord-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        EXPECT_TRUE(s->WritePng(path));
        EXPECT_TRUE(image.LoadFile(std::wstring(path.begin(), path.end()), true));
    }
    ~CoordImage() { std::remove(path.c_str()); }
    std::string path;
    CxUiImage image;
};

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
// Drawn coordinate pixels are opaque, so source pixel (0, 0) still differs from a pixel that was
// not drawn.
bool Blank(uint32_t p) { return (p >> 24) == 0; }

struct Fixture : testing::Test {
    FakeWindows windows;
    Canvas canvas { Tech::GdiPlus, windows, 220, 80 };
};

} // namespace

TEST_F(Fixture, NineGridWithMarginsKeepsCornersAndStretchesTheCentre)
{
    CoordImage img(20, 20);
    // The 4 px margins are copied unscaled, while the 12 x 12 middle of the source spreads over 92
    // x 22.
    UiLib::DrawImageNineGrid(canvas.g.get(), 0, 0, 100, 30, &img.image, CxRect(4, 4, 4, 4), 4, {});
    EXPECT_EQ(Red(canvas.At(0, 0)), 0);
    EXPECT_EQ(Red(canvas.At(3, 3)), 3);
    EXPECT_EQ(Red(canvas.At(99, 0)), 19);  // top-right corner from column W - 4 on
    EXPECT_EQ(Green(canvas.At(0, 29)), 19);
    // Destination column 96 is the first of the right margin, 100 - 4, and so shows source column
    // 20 - 4 = 16; the row works the same way, 30 - 4 = 26.
    EXPECT_EQ(Red(canvas.At(96, 26)), 16);
    // The 92 x 22 centre holds source columns 4 .. 15 only.
    for (int x = 8; x < 92; x += 7)
        EXPECT_TRUE(Red(canvas.At(x, 15)) >= 4 && Red(canvas.At(x, 15)) <= 15) << x << ": " << Red(canvas.At(x, 15));
    // The picture is written only when the variable is set, and a failed write does not fail the
    // test.
    if (getenv("CORVANA_KEEP_DRAWN"))
        canvas.Pixels().WritePng("/tmp/ui01/ninegrid.png");
    EXPECT_TRUE(Blank(canvas.At(100, 15)));
}

TEST_F(Fixture, TileAlongTheTopCutsTheLastCopy)
{
    CoordImage img(30, 10);
    // Copies of 30 px start at x 0, 30, 60 and 90, and the last must stop at the destination's
    // edge.
    UiLib::DrawImageTileX(canvas.g.get(), 0, 0, 100, 10, &img.image);
    EXPECT_EQ(Red(canvas.At(29, 5)), 29);
    EXPECT_EQ(Red(canvas.At(30, 5)), 0);
    EXPECT_EQ(Red(canvas.At(90, 5)), 0);
    EXPECT_EQ(Red(canvas.At(99, 5)), 9); // the fourth copy is 10 px wide
    EXPECT_TRUE(Blank(canvas.At(100, 5)));
}

TEST_F(Fixture, TopEdgeSectionIsDrawnOnceAndThePiecesJumpOverIt)
{
    CoordImage img(32, 30);
    // The fractions 0.25 and 0.5 of 32 columns put the section at source columns 8 to 15. That
    // leaves 8 columns for the left corner, and the repeated pieces start behind the section, at
    // 16.
    UiLib::DrawFrameTopEdge(canvas.g.get(), CxRect(0, 0, 200, 30), &img.image, 10, 10, 0.25f, 0.5f);
    // Corners 8 wide; pieces of at most 8 columns from source column 16.
    EXPECT_EQ(Red(canvas.At(7, 2)), 7);
    EXPECT_EQ(Red(canvas.At(8, 2)), 16);
    // The piece that began at x 64 shows column 16 + 6 = 22 here; its next column gives way to the
    // section at 71.
    EXPECT_EQ(Red(canvas.At(70, 2)), 16 + (70 - 8) % 8);
    // The section: 8 columns from source column 8 at x 71.
    EXPECT_EQ(Red(canvas.At(71, 2)), 8);
    EXPECT_EQ(Red(canvas.At(78, 2)), 15);
    // The pieces start afresh behind the section. Had they kept their old rhythm, x 79 would show
    // column 16 + (79 - 8) % 8 = 23.
    EXPECT_EQ(Red(canvas.At(79, 2)), 16); // the pieces go on after the jump to 79
    EXPECT_EQ(Red(canvas.At(199, 2)), 31);
}

// The section covers source columns 12 to 17 of 30, so it ends beyond the middle at 15. The
// corners are then half of its start, 12 / 2 = 6 wide, where the test above has the whole start as
// the corner.
TEST_F(Fixture, TopEdgeWithTheSectionPastTheMiddleUsesHalfItsStart)
{
    CoordImage img(30, 30);
    // g = 12, h = 18: b = d = 6.
    UiLib::DrawFrameTopEdge(canvas.g.get(), CxRect(0, 0, 200, 30), &img.image, 10, 10, 0.4f, 0.6f);
    EXPECT_EQ(Red(canvas.At(5, 2)), 5);
    // The first piece follows the corner directly in the source, column 6 after column 5.
    EXPECT_EQ(Red(canvas.At(6, 2)), 6);
    EXPECT_EQ(Red(canvas.At(199, 2)), 29);
    // The right corner puts source columns 24 to 29 at x 194 to 199.
    EXPECT_EQ(Red(canvas.At(194, 2)), 24);
}

// No pixel is compared: the test passes when every call returns.
TEST_F(Fixture, PiecesThatCannotAdvanceDrawTheFixedPartsOnly)
{
    CoordImage small(2, 2), narrow(31, 10), tiny(6, 6);
    // Each of these would loop for ever with a piece of 0 or less.
    UiLib::DrawFrameTopEdge(canvas.g.get(), CxRect(0, 0, 200, 30), &tiny.image, 2, 2, 0.0f, 1.0f);
    UiLib::DrawImageThreePart(canvas.g.get(), 0, 0, 100, 10, &small.image, 0);
    UiLib::DrawImageCaps(canvas.g.get(), 0, 0, 100, 10, &narrow.image);
    // Margins of 4 on both sides of a 6 px image leave a centre of 6 - 8 = -2 px, which a tiling
    // loop could not step by.
    UiLib::DrawImageNineGrid(canvas.g.get(), 0, 0, 100, 30, &tiny.image, CxRect(4, 4, 4, 4), 5, {});
    UiLib::DrawImageFixedCenter(canvas.g.get(), 0, 0, 2, 10, &tiny.image);
    SUCCEED();
}

TEST_F(Fixture, FixedCentreOnANarrowDestinationUsesAThirdOfIt)
{
    CoordImage img(60, 10);
    UiLib::DrawImageFixedCenter(canvas.g.get(), 0, 0, 30, 10, &img.image);
    // c = 10: the centre piece (columns 10 .. 49, 40 wide) centred at -5.
    EXPECT_EQ(Red(canvas.At(0, 5)), 15);
    EXPECT_EQ(Red(canvas.At(29, 5)), 44);
}

TEST_F(Fixture, ControlPicksItsStateImageAndPlacement)
{
    CoordImage img(16, 16);
    std::string png;
    {
        FILE* f = std::fopen(img.path.c_str(), "rb");
        ASSERT_TRUE(f);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            png.append(buf, n);
        std::fclose(f);
    }
    CxAncestor c;
    c.SetRect(CxRect(0, 0, 100, 40), false);
    ASSERT_TRUE(c.SetStateImageFile(0, std::wstring(img.path.begin(), img.path.end()), false));
    EXPECT_FALSE(c.SetStateImageFile(1, L"/nonexistent/hot.png", false));
    c.SetImageDrawMode(2);
    // Negative values count back from the right edge, 100 - 20 = 80 and 100 - 4 = 96. A bottom of
    // 0 is the bottom edge itself, 40, while the top of 4 counts from the top.
    c.SetImagePlacement(CxRect(-20, 4, -4, 0));
    CxRect ir = c.GetImageRect();
    EXPECT_EQ(std::vector<int>({ ir.left, ir.top, ir.right, ir.bottom }), std::vector<int>({ 80, 4, 96, 40 }));
    c.DrawStateImage(canvas.g.get(), kStateHot); // the failed hot image gives the normal one
    // The image area is 16 px wide like the picture, so columns land one to one.
    EXPECT_EQ(Red(canvas.At(80, 4)), 0);
    EXPECT_EQ(Red(canvas.At(95, 4)), 15);
    EXPECT_TRUE(Blank(canvas.At(79, 10)));
    EXPECT_TRUE(Blank(canvas.At(96, 10)));

    CxAncestor none;
    // This control lies below the first one, whose area ends at y 40, so the shared canvas is
    // still blank here.
    none.SetRect(CxRect(0, 50, 100, 80), false);
    ASSERT_TRUE(none.SetStateImageFile(0, std::wstring(img.path.begin(), img.path.end()), false));
    none.SetImageDrawMode(0);
    none.DrawStateImage(canvas.g.get(), kStateNormal);
    EXPECT_TRUE(Blank(canvas.At(50, 60))); // mode 0 draws nothing
}

TEST_F(Fixture, BackgroundFillsTheShapeWithTheStateOrFocusColour)
{
    CxAncestor c;
    c.SetRect(CxRect(10, 10, 100, 40), false);
    c.SetStateColors(0xFF0000FFu, 0xFF00FF00u, 0, 0);
    // Slot 4 holds the focus colour, beside the four state colours set together above.
    c.SetStateColor(4, 0xFFFF0000u);
    c.DrawBackground(canvas.g.get(), 0, kStateHot);
    EXPECT_EQ(canvas.At(10, 10) & 0xFFFFFF, 0x00FF00u);
    // The right and bottom of the rectangle are exclusive: 99 and 39 are the last pixels filled.
    EXPECT_EQ(canvas.At(99, 39) & 0xFFFFFF, 0x00FF00u);
    c.SetFocusable(true);
    c.SetFocusState(true);
    // The state asked for is normal, which alone would give blue; the focus colour has to win over
    // it.
    c.DrawBackground(canvas.g.get(), 0, kStateNormal);
    EXPECT_EQ(canvas.At(50, 20) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Fixture, ShapeKindsFillTheirOutlines)
{
    struct Row {
        int kind;
        bool cornerFilled;
    } rows[] = { { 0, true }, { 1, false }, { 3, false }, { 4, false }, { 9, false } };
    for (const Row& row : rows) {
        // Each kind gets its own canvas, because pixels left by an earlier shape would make an
        // empty corner look filled.
        Canvas c(Tech::GdiPlus, windows, 120, 40);
        UiLib::FillShape(c.g.get(), CxRect(0, 0, 90, 30), CxArgb(255, 0, 0, 255), { row.kind, 0, 0, 360 });
        EXPECT_EQ(!Blank(c.At(0, 0)), row.cornerFilled) << row.kind;
        // Kind 9 must draw nothing at all, while the other kinds cover the centre.
        EXPECT_EQ(!Blank(c.At(45, 15)), row.kind != 9) << row.kind;
        EXPECT_TRUE(Blank(c.At(95, 15))) << row.kind;
    }
    // Kind 2 without a radius takes a fifth of the shorter side: 6 on 90 x 30.
    Canvas byDefault(Tech::GdiPlus, windows, 120, 40), six(Tech::GdiPlus, windows, 120, 40), twelve(Tech::GdiPlus, windows, 120, 40);
    UiLib::FillShape(byDefault.g.get(), CxRect(0, 0, 90, 30), CxArgb(255, 0, 0, 255), { 2, 0, 0, 0 });
    UiLib::FillShape(six.g.get(), CxRect(0, 0, 90, 30), CxArgb(255, 0, 0, 255), { 2, 6, 0, 0 });
    UiLib::FillShape(twelve.g.get(), CxRect(0, 0, 90, 30), CxArgb(255, 0, 0, 255), { 2, 12, 0, 0 });
    int sameAsSix = 0, sameAsTwelve = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x) {
            sameAsSix += byDefault.At(x, y) == six.At(x, y);
            sameAsTwelve += byDefault.At(x, y) == twelve.At(x, y);
        }
    // All 2700 pixels must match radius 6. The count for radius 12 must fall short, which proves
    // that the comparison can tell two radii apart.
    EXPECT_EQ(sameAsSix, 90 * 30);
    EXPECT_LT(sameAsTwelve, 90 * 30);
}

// Skins drawn again over the same pixels are put back whole; what comes back
// must be what drawing afresh gives, on every technology.
TEST_F(Fixture, RepeatedSkinsGiveTheFreshPixelsOnEveryTechnology)
{
    CoordImage img(20, 20), wide(48, 48);
    struct Routine {
        const char* name;
        std::function<void(CxGraphics*)> draw;
        bool kept { true }; // a top section may land outside: not kept as a whole
    };
    // The lambdas hold the two images by reference, so the table must not outlive them.
    const Routine routines[] = {
        { "nine-grid, stretched centre", [&](CxGraphics* g) { UiLib::DrawImageNineGrid(g, 3, 2, 150, 60, &img.image, CxRect(4, 4, 4, 4), 4, {}); } },
        { "nine-grid, tiled centre", [&](CxGraphics* g) { UiLib::DrawImageNineGrid(g, 3, 2, 150, 60, &img.image, CxRect(4, 5, 6, 3), 5, {}); } },
        { "margins wider than the rectangle", [&](CxGraphics* g) { UiLib::DrawImageNineGrid(g, 40, 20, 46, 24, &img.image, CxRect(8, 8, 8, 8), 4, {}); } },
        { "nine-grid of thirds", [&](CxGraphics* g) { UiLib::DrawImageNineGridThirds(g, CxRect(10, 5, 200, 75), &wide.image); } },
        { "thirds with a top section", [&](CxGraphics* g) {
             UiLib::DrawImageAutoNineGrid(g, 10, 5, 200, 75, &wide.image, StImageDraw { 4, 1, 0.25f, 0.5f });
         }, false },
        { "thirds scaled", [&](CxGraphics* g) { UiLib::DrawImageAutoNineGridScaled(g, 10, 5, 200, 75, &wide.image); } },
    };
    for (Tech tech : kAll)
        for (const Routine& r : routines) {
            SCOPED_TRACE(std::string(Name(tech)) + ": " + r.name);
            auto frame = [&] {
                // Every frame starts on a new canvas, so equal pixels cannot be leftovers of the
                // frame before.
                Canvas c(tech, windows, 220, 80);
                r.draw(c.g.get());
                c.g->EndDraw();
                std::vector<uint32_t> out;
                for (int y = 0; y < 80; ++y)
                    for (int x = 0; x < 220; ++x)
                        out.push_back(c.At(x, y));
                return out;
            };
            // The frame drawn with the memo off is the reference for both frames drawn with it on.
            gfx::SetDrawMemoEnabled(false);
            auto fresh = frame();
            gfx::SetDrawMemoEnabled(true);
            EXPECT_EQ(frame(), fresh);
            // The counter is read after the first memo frame, so the increase below must come from
            // the second one.
            uint64_t replays = gfx::DrawMemoReplays();
            EXPECT_EQ(frame(), fresh);
            if (r.kept)
                EXPECT_GT(gfx::DrawMemoReplays(), replays);
        }
}
