// The paragraph layout and what stands on it: metrics per line, ellipsis
// trimming, the 2-D text layouts and trimming signs, text outlines in paths,
// path gradients, the measuring DCs and measuring that fails on demand.
#include "platform/gfx/d2d.h"
#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/screen_dc.h"
#include "platform/gfx/text_layout.h"

#include "probe.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace gfx;

namespace {
LogFont Face() { return LogFont { .height = -14, .weight = 400, .faceName = L"Noto Sans CJK SC" }; }
// Expected widths are measured by the same layout code with the same font, so the tests carry no
// fixed glyph widths. Wrapping is off and trailing spaces count, which makes the result usable as
// a wrapping width for any piece of text.
float WidthOf(const std::wstring& s)
{
    TextLayout l(s, Face());
    l.SetWordWrapping(false);
    return l.GetMetrics().widthIncludingTrailingWhitespace;
}
} // namespace

TEST(TextLayout, WrapsAtTheWidthAndReportsEachLine)
{
    TextLayout l(L"hello world", Face());
    // There is room for "hello wor" and half a unit more, so "world" doesn't fit. It must move to
    // the next line as a whole word, not break after the r.
    l.SetMaxSize(WidthOf(L"hello wor") + 0.5f, 0);
    TextLayoutMetrics m = l.GetMetrics();
    EXPECT_EQ(m.lineCount, 2);
    auto lines = l.GetLineMetrics();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, 0);
    // The space belongs to the first line: "hello " has 6 characters, and the next line starts at
    // 6. The line's width leaves that space out, and so does the width of the whole paragraph.
    EXPECT_EQ(lines[0].length, 6);
    EXPECT_EQ(lines[1].start, 6);
    EXPECT_NEAR(lines[0].width, WidthOf(L"hello"), 0.5); // without its trailing space
    EXPECT_GT(lines[0].baseline, 0);
    EXPECT_NEAR(m.width, std::max(WidthOf(L"hello"), WidthOf(L"world")), 0.5);

    // The starts count the break characters: "a\n" takes 2, and "bb\r\n" takes 4 more, which puts
    // the last line at 6. CR and LF together make one break; counted as two they would give a
    // fourth line.
    TextLayout feeds(L"a\nbb\r\nccc", Face());
    auto fl = feeds.GetLineMetrics();
    ASSERT_EQ(fl.size(), 3u);
    EXPECT_EQ(fl[1].start, 2);
    EXPECT_EQ(fl[2].start, 6);
}

TEST(TextLayout, EllipsisTrimmingKeepsTheLineInsideTheWidth)
{
    std::wstring text = L"A single line that is far too long for its box";
    TextLayout l(text, Face());
    l.SetSingleLine(true);
    l.SetEllipsisTrimming(true);
    l.SetMaxSize(100, 0);
    EXPECT_LE(l.GetMetrics().widthIncludingTrailingWhitespace, 100.5f);
    EXPECT_EQ(l.GetMetrics().lineCount, 1);
    // The same text without trimming is more than twice as wide as the box, which shows that the
    // limit above was kept by trimming and not by a short text.
    TextLayout plain(text, Face());
    plain.SetSingleLine(true);
    EXPECT_GT(plain.GetMetrics().width, 200);
}

TEST(TextLayout, TwoDLayoutsAndTheTrimmingSign)
{
    d2d::WriteFactory* f = nullptr;
    ASSERT_EQ(d2d::DWriteCreateFactory(0, &f), S_OK);
    d2d::TextFormat* format = nullptr;
    ASSERT_EQ(f->CreateTextFormat(L"Noto Sans CJK SC", nullptr, 400, 0, 5, 14, L"", &format), S_OK);
    d2d::TextLayout* layout = nullptr;
    // The box is far wider than "ab ", so one line is certain and only the trailing space can
    // separate the two widths.
    ASSERT_EQ(f->CreateTextLayout(L"ab ", format, 1000, 100, &layout), S_OK);
    d2d::TextMetrics m;
    ASSERT_EQ(layout->GetMetrics(&m), S_OK);
    EXPECT_GT(m.widthIncludingTrailingWhitespace, m.width); // the trailing space
    EXPECT_EQ(m.lineCount, 1u);
    layout->Release();

    // Drawn into a narrow box, the sign shortens the ink to the box.
    auto inkRight = [&](bool sign) {
        auto surface = Surface::Create(300, 30);
        HDC dc = CreateSurfaceDC(surface);
        d2d::Factory* factory = nullptr;
        d2d::D2D1CreateFactory(0, &factory);
        d2d::DCRenderTarget* target = nullptr;
        factory->CreateDCRenderTarget({}, &target);
        Rect area { 0, 0, 300, 30 };
        target->BindDC(dc, &area);
        target->BeginDraw();
        d2d::SolidColorBrush* brush = nullptr;
        target->CreateSolidColorBrush({ 0, 0, 0, 1 }, &brush);
        d2d::Trimming trimming { d2d::DWRITE_TRIMMING_GRANULARITY_CHARACTER };
        d2d::InlineObject* ellipsis = nullptr;
        if (sign)
            f->CreateEllipsisTrimmingSign(format, &ellipsis);
        // The format is shared by both runs, so the trimming is set each time; the second run
        // passes a null sign and so replaces the one from the first.
        format->SetTrimming(&trimming, ellipsis);
        format->SetWordWrapping(d2d::DWRITE_WORD_WRAPPING_NO_WRAP);
        target->DrawText(L"A single line that is far too long", format, { 0, 0, 100, 30 }, brush);
        target->EndDraw();
        if (ellipsis)
            ellipsis->Release();
        brush->Release();
        target->Release();
        factory->Release();
        DeleteDC(dc);
        // The ink of the box's last 20 columns: cut letters, or the sign.
        std::vector<uint32_t> tail;
        for (int y = 0; y < 30; ++y)
            for (int x = 80; x < 300; ++x)
                tail.push_back(surface->Pixel(x, y));
        return std::make_pair(probe::InkBox(*surface, 0).right, tail);
    };
    auto [signRight, signTail] = inkRight(true);
    auto [cutRight, cutTail] = inkRight(false);
    // Both runs must stay in the 100-wide box, with one pixel allowed for smoothing. The right
    // edge therefore can't tell them apart, and it is the differing tails that show the sign was
    // drawn.
    EXPECT_LE(signRight, 101);
    EXPECT_LE(cutRight, 101);
    EXPECT_NE(signTail, cutTail);
    format->Release();
    f->Release();
}

TEST(TextLayout, TextOutlinesFillLikeText)
{
    GraphicsPath path;
    FontFamily family(L"Noto Sans CJK SC");
    ASSERT_EQ(path.AddString(L"Hi", &family, FontStyleRegular, 20, { 10, 5, 200, 40 }, nullptr), Ok);
    RectF b = path.GetBounds();
    // The outline has to start inside the layout, which begins at x 10; the ink of the filled path
    // is held to the same edge below.
    EXPECT_GE(b.x, 10);
    EXPECT_GT(b.width, 8);
    EXPECT_GT(b.height, 10);
    Bitmap bitmap(100, 40);
    Graphics g(&bitmap);
    SolidBrush black(Argb(255, 0, 0, 0));
    g.FillPath(&black, &path);
    Rect ink = probe::InkBox(*bitmap.Pixels(), 0);
    EXPECT_GE(ink.left, 10);
    EXPECT_GT(ink.Width(), 8);
}

TEST(TextLayout, PathGradientRunsFromTheCentreToEachPoint)
{
    Bitmap bitmap(100, 100);
    Graphics g(&bitmap);
    PointF pts[4] = { { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } };
    PathGradientBrush brush(pts, 4);
    // Colours go with the points by index: red at the top left, green at the top right, blue at
    // the bottom right, black at the bottom left. The probe at (1, 1) is only about 3 percent of
    // the way to the white centre, so its green stays well under 30.
    Argb surround[4] = { Argb(255, 255, 0, 0), Argb(255, 0, 255, 0), Argb(255, 0, 0, 255), Argb(255, 0, 0, 0) };
    int count = 4;
    ASSERT_EQ(brush.SetSurroundColors(surround, &count), Ok);
    brush.SetCenterColor(Argb(255, 255, 255, 255));
    GraphicsPath path;
    path.AddRectangle({ 0, 0, 100, 100 });
    g.FillPath(&brush, &path);
    uint32_t centre = bitmap.Pixels()->Pixel(50, 50), nearRed = bitmap.Pixels()->Pixel(1, 1), nearGreen = bitmap.Pixels()->Pixel(98, 1);
    EXPECT_GT(probe::Rc(centre), 240);
    EXPECT_GT(probe::Gc(centre), 240);
    EXPECT_GT(probe::Rc(nearRed), 230);
    EXPECT_LT(probe::Gc(nearRed), 30);
    EXPECT_GT(probe::Gc(nearGreen), 230);
    // Five colours for four points must be refused before the array is read, as it holds only
    // four.
    int tooMany = 5;
    EXPECT_EQ(brush.SetSurroundColors(surround, &tooMany), InvalidParameter);
}

TEST(TextLayout, MeasuringDcsAndMeasuresThatFail)
{
    HDC dc = GetDC(0);
    ASSERT_NE(dc, nullptr);
    LogFont face = Face();
    HFONT font = CreateFontIndirectW(&face);
    HGDIOBJ old = SelectObject(dc, font);
    Size size;
    EXPECT_TRUE(GetTextExtentPoint32W(dc, L"hello", &size));
    EXPECT_GT(size.cx, 20);
    Rect r { 0, 0, 500, 100 };
    EXPECT_GT(DrawTextW(dc, L"hello", &r, DT_CALCRECT | DT_SINGLELINE), 0);
    // The fault covers both text paths: DrawTextW returns 0 and leaves the rectangle alone, and
    // MeasureString returns GenericError. After the reset the same Font object measures well, so
    // the fault acts on the measuring and not on the font made while it was on.
    TestFaults().measureText = true;
    Rect f { 0, 0, 500, 100 };
    EXPECT_EQ(DrawTextW(dc, L"hello", &f, DT_CALCRECT | DT_SINGLELINE), 0);
    EXPECT_EQ(f.right, 500); // left as it was
    Bitmap bitmap(10, 10);
    Graphics g(&bitmap);
    Font gf(dc, &face);
    RectF bounds;
    EXPECT_EQ(g.MeasureString(L"hello", &gf, { 0, 0, 100, 100 }, nullptr, &bounds), GenericError);
    ResetTestFaults();
    EXPECT_EQ(g.MeasureString(L"hello", &gf, { 0, 0, 100, 100 }, nullptr, &bounds), Ok);
    // The old font goes back in first, since GDI does not allow deleting a font that is still
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(font);
    EXPECT_EQ(ReleaseDC(0, dc), 1);
}
