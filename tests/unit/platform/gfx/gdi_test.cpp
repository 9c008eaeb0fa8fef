/*
 * Exercises the GDI calls by their visible results: which font a face name gives, which points a
 * region holds, and which pixels a draw leaves behind. The drawing tests work on a memory DC with
 * its own bitmap and read the surface back directly. Exact colours are compared where the result
 * is fixed, while text is judged by pixel counts and by the box around its ink, so the tests do
 * not hang on glyph shapes. Objects are selected out of a DC before they are deleted.
 */
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "probe.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

// A memory DC with a bitmap of its own, released at the end of the scope. The order of the members
// matters: they are initialised as declared, so bits is set to null before CreateDIBSection writes
// to it, and dc and bitmap exist before SelectObject uses them.
struct MemDc {
    HDC dc { CreateCompatibleDC(nullptr) };
    void* bits { nullptr };
    HBITMAP bitmap;
    HGDIOBJ old;
    MemDc(int w, int h) : bitmap(CreateDIBSection(w, h, &bits)), old(SelectObject(dc, bitmap)) {}
    ~MemDc()
    {
        // The first bitmap goes back in before ours is deleted, since GDI does not expect a bitmap
        // to be deleted while a DC still has it selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Surface& S() { return *DcSurface(dc); }
};

} // namespace

TEST(FontSetup, FaceNamesOfTheProgramResolveToCjkFonts)
{
    // Chinese and English spellings of a face must lead to the same family. The song faces go to
    // the serif font, the others to the sans one, Arial included.
    struct Row {
        const wchar_t* face;
        const char* family;
    } rows[] = {
        { L"微软雅黑", "Noto Sans CJK SC" }, { L"Microsoft YaHei", "Noto Sans CJK SC" }, { L"Arial", "Noto Sans CJK SC" },
        { L"NSimSun", "Noto Serif CJK SC" }, { L"宋体", "Noto Serif CJK SC" }, { L"SimSun", "Noto Serif CJK SC" },
    };
    for (const Row& r : rows)
        EXPECT_EQ(ResolveFontFamily(r.face), r.family) << r.family;
}

TEST(GdiRegions, ShapesAndCombinations)
{
    HRGN e = CreateEllipticRgn(0, 0, 20, 10);
    EXPECT_TRUE(PtInRegion(e, 10, 5));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    // The last pixel of the bounding box is still outside: its centre is 0.95 of the radius across
    // and 0.9 down, and 0.90 + 0.81 is more than 1.
    EXPECT_FALSE(PtInRegion(e, 19, 9));
    // Round rectangles stop one pixel short right and below, as callers expect.
    HRGN rr = CreateRoundRectRgn(0, 0, 11, 11, 6, 6);
    Rect box;
    GetRgnBox(rr, &box);
    EXPECT_EQ(box, (Rect { 0, 0, 10, 10 }));
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    EXPECT_TRUE(PtInRegion(rr, 5, 0));
    // The one-pixel chamfer polygon.
    Point poly[] = { { 1, 0 }, { 9, 0 }, { 9, 1 }, { 10, 1 }, { 10, 9 }, { 9, 9 }, { 9, 10 }, { 1, 10 }, { 1, 9 }, { 0, 9 }, { 0, 1 }, { 1, 1 } };
    HRGN ch = CreatePolygonRgn(poly, 12);
    // Only the corner pixels are missing. The edges at 10 are exclusive, so the last row and
    // column are 9: (9, 9) is cut off and (9, 8) is inside.
    EXPECT_FALSE(PtInRegion(ch, 0, 0));
    EXPECT_TRUE(PtInRegion(ch, 1, 0));
    EXPECT_TRUE(PtInRegion(ch, 0, 1));
    EXPECT_FALSE(PtInRegion(ch, 9, 9));
    EXPECT_TRUE(PtInRegion(ch, 9, 8));

    // The squares overlap from 5 to 10. So (6, 6) is in both, (2, 2) only in a, (14, 14) only in b
    // and (14, 2) in neither. The empty d is there because CombineRgn writes into an existing
    // region.
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    struct Row {
        int mode, result;
        Point in, out;
    } rows[] = {
        { RGN_AND, SIMPLEREGION, { 6, 6 }, { 2, 2 } },
        { RGN_OR, COMPLEXREGION, { 14, 14 }, { 14, 2 } },
        { RGN_DIFF, COMPLEXREGION, { 2, 2 }, { 6, 6 } },
        { RGN_XOR, COMPLEXREGION, { 14, 14 }, { 6, 6 } },
        { RGN_COPY, SIMPLEREGION, { 2, 2 }, { 14, 14 } },
    };
    for (const Row& r : rows) {
        // A copy takes only the first source, so the second may be null. Each call replaces what
        // the row before left in d.
        EXPECT_EQ(CombineRgn(d, a, r.mode == RGN_COPY ? nullptr : b, r.mode), r.result) << r.mode;
        EXPECT_TRUE(PtInRegion(d, r.in.x, r.in.y)) << r.mode;
        EXPECT_FALSE(PtInRegion(d, r.out.x, r.out.y)) << r.mode;
    }
    for (HRGN x : { e, rr, ch, a, b, d })
        DeleteObject(x);
}

TEST(GdiDrawing, FillsAreOpaqueAndClipped)
{
    MemDc m(20, 20);
    HRGN clip = CreateRectRgn(0, 0, 10, 20);
    SelectClipRgn(m.dc, clip);
    HBRUSH red = CreateSolidBrush(Rgb(255, 0, 0));
    Rect r { 2, 2, 18, 18 };
    FillRect(m.dc, &r, red);
    // The colour carries no alpha, yet the filled pixel must be opaque. Of the other two, (12, 5)
    // is in the rectangle but beyond the clip, and (1, 1) is outside the rectangle itself.
    EXPECT_EQ(m.S().Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(m.S().Pixel(12, 5), 0u); // clipped
    EXPECT_EQ(m.S().Pixel(1, 1), 0u);
    Rect box;
    GetClipBox(m.dc, &box);
    EXPECT_EQ(box, (Rect { 0, 0, 10, 20 }));
    // A null region lifts the clip, without which the outline's right side would not appear.
    SelectClipRgn(m.dc, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, Rgb(0, 0, 255));
    // The null brush leaves the inside alone, so (12, 5) keeps its 0. The outline's far corner is
    // at 19, as the right and bottom edges are exclusive.
    HGDIOBJ oldPen = SelectObject(m.dc, pen), oldBrush = SelectObject(m.dc, GetStockObject(NULL_BRUSH));
    Rectangle(m.dc, 0, 0, 20, 20);
    EXPECT_EQ(m.S().Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(m.S().Pixel(19, 19), 0xFF0000FFu);
    EXPECT_EQ(m.S().Pixel(12, 5), 0u); // hollow inside
    SelectObject(m.dc, oldPen);
    SelectObject(m.dc, oldBrush);
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ> { clip, red, pen })
        DeleteObject(o);
}

TEST(GdiDrawing, AlphaBlendHonoursConstantAndSourceAlpha)
{
    MemDc dst(4, 1), src(4, 1);
    dst.S().Fill(0xFF0000FF);                  // opaque blue
    src.S().SetPixel(0, 0, 0x80800000);        // half red, premultiplied
    src.S().SetPixel(1, 0, 0x00000000);        // transparent
    src.S().SetPixel(2, 0, 0xFFFF0000);        // opaque red
    AlphaBlend(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA });
    EXPECT_EQ(dst.S().Pixel(1, 0), 0xFF0000FFu);
    EXPECT_EQ(dst.S().Pixel(2, 0), 0xFFFF0000u);
    // Source over target: red comes in as 128, and the blue keeps 255 * (255 - 128) / 255 = 127.
    EXPECT_NEAR(probe::Rc(dst.S().Pixel(0, 0)), 128, 2);
    EXPECT_NEAR(probe::Bc(dst.S().Pixel(0, 0)), 127, 2);
    // Without source alpha the source counts as opaque, scaled by the constant.
    dst.S().Fill(0);
    AlphaBlend(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 4, 1, { AC_SRC_OVER, 0, 128, 0 });
    // Source pixel 3 was never set, but it counts as opaque here, so the constant alone decides
    // the alpha of 128.
    EXPECT_NEAR(probe::A(dst.S().Pixel(3, 0)), 128, 1);
    // Four columns from x = 2 would end at 6, past the source's width of 4, and the call must fail
    // rather than blend a part.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 1, src.dc, 2, 0, 4, 1, {})); // source out of range
}

TEST(GdiText, WritesAlphaZeroWhereItPaints)
{
    MemDc m(80, 30);
    // A translucent background shows both effects: glyph pixels drop to alpha 0, and pixels
    // without text keep this exact value, as the background mode is transparent.
    m.S().Fill(0x80402010);
    LogFont lf { .height = -16, .weight = 700, .faceName = L"NSimSun" };
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(m.dc, f);
    SetBkMode(m.dc, TRANSPARENT);
    SetTextColor(m.dc, Rgb(255, 255, 255));
    Rect r { 0, 0, 80, 30 };
    DrawTextW(m.dc, L"文字 Ab", &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    int zero = 0, kept = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            uint32_t p = m.S().Pixel(x, y);
            zero += probe::A(p) == 0;
            kept += p == 0x80402010;
        }
    EXPECT_GT(zero, 30);
    // More than 1200 of the 2400 pixels must be untouched, which rules out a call that clears the
    // whole rectangle.
    EXPECT_GT(kept, 80 * 30 / 2);
    SelectObject(m.dc, old);
    DeleteObject(f);
}

TEST(GdiText, DrawTextPlacesTextByItsFlags)
{
    struct Row {
        uint32_t flags;
        bool nearLeft, nearRight, nearTop, nearBottom;
    } rows[] = {
        { DT_SINGLELINE | DT_LEFT | DT_TOP, true, false, true, false },
        { DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, false, true, false, true },
        { DT_SINGLELINE | DT_CENTER | DT_VCENTER, false, false, false, false },
    };
    for (const Row& row : rows) {
        MemDc m(200, 60);
        LogFont lf { .height = -14, .weight = 400, .faceName = L"微软雅黑" };
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(m.dc, f);
        SetBkMode(m.dc, TRANSPARENT);
        // Text leaves alpha 0, so on an empty surface its ink shows only by its colour. Black
        // would look the same as the background of 0.
        SetTextColor(m.dc, Rgb(255, 0, 0));
        Rect r { 10, 10, 190, 50 };
        DrawTextW(m.dc, L"会议 Meeting", &r, row.flags);
        Rect ink = probe::InkBox(m.S(), 0);
        ASSERT_FALSE(ink.IsEmpty()) << row.flags;
        EXPECT_GE(ink.left, r.left);
        EXPECT_LE(ink.right, r.right);
        EXPECT_GE(ink.top, r.top);
        EXPECT_LE(ink.bottom, r.bottom);
        // Each comparison is held against the row's flag, so text at the left must also stay away
        // from the right. The vertical slack is larger because a line has room above and below its
        // glyphs.
        EXPECT_EQ(ink.left - r.left < 4, row.nearLeft) << row.flags;
        EXPECT_EQ(r.right - ink.right < 4, row.nearRight) << row.flags;
        EXPECT_EQ(ink.top - r.top < 6, row.nearTop) << row.flags;
        EXPECT_EQ(r.bottom - ink.bottom < 6, row.nearBottom) << row.flags;
        if (!row.nearLeft && !row.nearRight) {
            // The middle of a rectangle from 10 to 190 is 100.
            EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 3);
        }
        SelectObject(m.dc, old);
        DeleteObject(f);
    }
}

TEST(GdiText, CalcRectMeasuresAndMetricsFollowTheFont)
{
    MemDc m(10, 10);
    LogFont lf { .height = -20, .weight = 400, .faceName = L"微软雅黑" };
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(m.dc, f);
    // The rectangle starts out 1 x 1, so a width above 30 can only come from the measuring.
    Rect r { 5, 5, 6, 6 };
    int h = DrawTextW(m.dc, L"&Hello", &r, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(r.Width(), 30);
    EXPECT_GE(h, 20);
    EXPECT_EQ(m.S().Pixel(5, 5), 0u); // measuring draws nothing
    Size plain, prefixed;
    GetTextExtentPoint32W(m.dc, L"Hello", &plain);
    EXPECT_NEAR(r.Width(), plain.cx, 1); // the prefix sign is not drawn
    // The extent call knows no prefix signs and counts the & as a character, so this string is
    // wider than the plain one.
    GetTextExtentPoint32W(m.dc, L"&Hello", &prefixed);
    EXPECT_GT(prefixed.cx, plain.cx);
    TextMetrics tm;
    ASSERT_TRUE(GetTextMetricsW(m.dc, &tm));
    EXPECT_GE(tm.height, 20);
    EXPECT_GT(tm.ascent, tm.descent);
    SelectObject(m.dc, old);
    DeleteObject(f);
}

// Each row draws at logical (x, y): once on a DC whose origin is 0 at
// (x + 13, y + 7), once at (x, y) with the origin at (13, 7). The pixels agree.
TEST(GdiViewportOrigin, EveryDrawingCallMovesByTheOrigin)
{
    constexpr int kX = 13, kY = 7;
    // One red pixel in a green source makes a copy from the wrong place visible.
    MemDc source(8, 8);
    source.S().Fill(0xFF00FF00);
    source.S().SetPixel(2, 3, 0xFFFF0000);
    // The same function draws on both DCs and learns its position only from x and y, so the origin
    // is the one thing that differs.
    struct Row {
        const char* name;
        void (*draw)(HDC dc, HDC src, int x, int y);
    } rows[] = {
        { "FillRect", [](HDC dc, HDC, int x, int y) {
              HBRUSH b = CreateSolidBrush(Rgb(200, 0, 0));
              Rect r { x + 2, y + 3, x + 20, y + 9 };
              FillRect(dc, &r, b);
              DeleteObject(b);
          } },
        { "FrameRect and Rectangle", [](HDC dc, HDC, int x, int y) {
              HBRUSH b = CreateSolidBrush(Rgb(0, 0, 200));
              Rect r { x, y, x + 30, y + 12 };
              FrameRect(dc, &r, b);
              Rectangle(dc, x + 4, y + 14, x + 16, y + 22);
              DeleteObject(b);
          } },
        { "ExtTextOutW opaque and clipped", [](HDC dc, HDC, int x, int y) {
              SetBkColor(dc, Rgb(250, 250, 0));
              Rect r { x + 1, y + 1, x + 25, y + 12 };
              ExtTextOutW(dc, x + 2, y, ETO_OPAQUE | ETO_CLIPPED, &r, L"Wo议");
              SetBkMode(dc, OPAQUE);
              TextOutW(dc, x, y + 15, L"ab");
          } },
        { "DrawTextW", [](HDC dc, HDC, int x, int y) {
              Rect r { x, y, x + 40, y + 20 };
              SetBkMode(dc, TRANSPARENT);
              DrawTextW(dc, L"会议 ok", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
          } },
        { "BitBlt and AlphaBlend", [](HDC dc, HDC src, int x, int y) {
              BitBlt(dc, x, y, 6, 6, src, 1, 1, SRCCOPY);
              AlphaBlend(dc, x + 10, y, 4, 4, src, 2, 2, 4, 4, { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA });
          } },
        { "a graphics over the DC", [](HDC dc, HDC, int x, int y) {
              Graphics g(dc);
              SolidBrush brush(Argb(255, 10, 20, 30));
              g.FillRectangle(&brush, RectF { float(x + 1), float(y + 1), 9, 5 });
              Pen pen(Argb(255, 200, 0, 0));
              g.DrawLine(&pen, float(x), float(y + 10), float(x + 20), float(y + 10));
              // The DC that the Graphics hands out must follow the origin too, so this fill is
              // given in the same logical coordinates.
              HDC inner = g.GetHDC();
              HBRUSH b = CreateSolidBrush(Rgb(0, 90, 0));
              Rect r { x + 22, y, x + 26, y + 4 };
              FillRect(inner, &r, b);
              DeleteObject(b);
              g.ReleaseHDC(inner);
          } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemDc plain(64, 48), moved(64, 48);
        // The background is not 0, so that pixels written as 0 also count as drawn.
        plain.S().Fill(0x01020304);
        moved.S().Fill(0x01020304);
        // The clip is in surface pixels either way and cuts the right side.
        HRGN clip = CreateRectRgn(0, 0, 36, 48);
        SelectClipRgn(plain.dc, clip);
        SelectClipRgn(moved.dc, clip);
        // The region is deleted before anything is drawn, so the DCs must go on clipping without
        // the handle.
        DeleteObject(clip);
        // The source keeps one origin of its own for both draws.
        Point old;
        // With the origin at 1 a blit from logical column 1 reads surface column 2. The old origin
        // is 0 in every row because it is set back after the draws.
        ASSERT_TRUE(SetViewportOrgEx(source.dc, 1, 0, &old));
        EXPECT_EQ(old, (Point { 0, 0 }));
        row.draw(plain.dc, source.dc, kX, kY);
        ASSERT_TRUE(SetViewportOrgEx(moved.dc, kX, kY, nullptr));
        row.draw(moved.dc, source.dc, 0, 0);
        SetViewportOrgEx(source.dc, 0, 0, nullptr);
        // Two blank surfaces would agree as well, so the row must first prove that it painted
        // something.
        ASSERT_NE(probe::InkBox(plain.S(), 0x01020304), Rect {}) << "the row draws something";
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(moved.S().Pixel(x, y), plain.S().Pixel(x, y)) << x << "," << y;
        Point now;
        ASSERT_TRUE(GetViewportOrgEx(moved.dc, &now));
        EXPECT_EQ(now, (Point { kX, kY }));
        Rect box;
        GetClipBox(moved.dc, &box);
        // The clip was selected before the origin moved and stays put on the surface, so in
        // logical terms it runs from -13 to 23 and from -7 to 41.
        EXPECT_EQ(box, (Rect { -kX, -kY, 36 - kX, 48 - kY })) << "the clip box is logical";
    }
}

TEST(GdiViewportOrigin, TheSourceOriginMovesWhatIsRead)
{
    MemDc source(8, 8), a(8, 8), b(8, 8);
    source.S().SetPixel(3, 2, 0xFFFF0000);
    BitBlt(a.dc, 0, 0, 8, 8, source.dc, 0, 0, SRCCOPY);
    SetViewportOrgEx(source.dc, 1, 1, nullptr);
    // Seven columns and rows, because logical 0 to 7 now reads surface 1 to 8, the end of the
    // source. The red pixel at (3, 2) is therefore found at (2, 1).
    BitBlt(b.dc, 0, 0, 7, 7, source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(a.S().Pixel(3, 2), 0xFFFF0000u);
    EXPECT_EQ(b.S().Pixel(2, 1), 0xFFFF0000u);
    EXPECT_FALSE(SetViewportOrgEx(nullptr, 1, 1, nullptr));
    Point p;
    EXPECT_FALSE(GetViewportOrgEx(a.dc, nullptr));
    EXPECT_TRUE(GetViewportOrgEx(a.dc, &p));
    EXPECT_EQ(p, (Point { 0, 0 })) << "a new DC starts at 0";
}
