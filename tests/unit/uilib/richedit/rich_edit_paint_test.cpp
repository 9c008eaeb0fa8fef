/*
 * Paints a rich edit onto test canvases over GDI+, Direct2D and Direct3D and reads the pixels back
 * to judge where text, caret and pictures land. The fixture builds one edit at a fixed place in
 * the host, and each test sets paint modes or faults on the shared host state, paints through a
 * fresh canvas, then samples either that canvas or the edit's own offscreen surface. Text is
 * judged by hue and position, not by glyph shape, except in the last test, which compares whole
 * images. Layered mode, offscreen drawing and faults have to be set before the paint they should
 * affect.
 */
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/paint_test_support.h"

#include "uilib/paint/paint_context.h"
#include "uilib/richedit/rich_edit_surface.h"

#include "platform/gfx/faults.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"

#include <gtest/gtest.h>

#include <string>

using namespace richedit;
using painttest::Canvas;
using painttest::Tech;

namespace {

// Left 30, top 20, right 150, bottom 80, so 120 by 60 pixels. The offset from the host's corner
// makes text drawn at the canvas origin miss the edit and fail the position checks.
constexpr CxRect kEditRect(30, 20, 150, 80);
constexpr gfx::ColorRef kRed = gfx::Rgb(220, 0, 0);
constexpr gfx::ColorRef kBlue = gfx::Rgb(0, 0, 220);

// Pixels are 0xAARRGGBB, and the narrowing cast drops the higher channels. 0xFF00C000 gives alpha
// 255, red 0 and blue 0, with 0xC0 in green.
uint8_t Alpha(uint32_t p) { return uint8_t(p >> 24); }
uint8_t Red(uint32_t p) { return uint8_t(p >> 16); }
uint8_t Blue(uint32_t p) { return uint8_t(p); }

// Rows of the edit that hold strongly red or blue pixels.
struct Strokes {
    // -1 means the colour was not met at all, so callers must test for it before they compare
    // rows.
    int firstRed { -1 };
    int firstBlue { -1 };
    int leftmost { -1 };
    // Counted next to glyphs so that a test can ask whether each coloured pixel is also fully
    // opaque.
    int opaqueGlyphs { 0 };
    int glyphs { 0 };
};

// Walks the area row by row and sorts pixels by hue. A solid kRed pixel (220, 0, 0) passes the
// limits of 150 and 60, while a weakly covered glyph edge falls through and is not counted. The
// coordinates are those of the surface, so the caller passes the edit's rectangle for a canvas and
// a rectangle from 0, 0 for the edit's own surface.
Strokes Scan(const gfx::Surface& s, const CxRect& area)
{
    Strokes out;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            uint32_t p = s.Pixel(x, y);
            bool red = Red(p) > 150 && Blue(p) < 60, blue = Blue(p) > 150 && Red(p) < 60;
            // Rows run downwards, so the first hit is already the topmost one and later hits must
            // not replace it.
            if (red && out.firstRed < 0)
                out.firstRed = y;
            if (blue && out.firstBlue < 0)
                out.firstBlue = y;
            if (red || blue) {
                // Unlike the rows, columns start again on each line, so a later line can still lie
                // further left and a real minimum is needed.
                if (out.leftmost < 0 || x < out.leftmost)
                    out.leftmost = x;
                ++out.glyphs;
                out.opaqueGlyphs += Alpha(p) == 255;
            }
        }
    return out;
}

// Supplies the coloured two-line edit and the paint call that the tests share. Helpers are static
// where they need nothing from the host.
class RichEditPaintFixture : public ctrltest::CtrlHostFixture {
protected:
    void TearDown() override
    {
        // The faults are global to the process. Clearing them here also covers a test that an
        // ASSERT left early, which would otherwise pass its fault on to the next one.
        gfx::ResetTestFaults();
        CtrlHostFixture::TearDown();
    }
    // Two lines, the first red, the second blue.
    CxRichEdit& MakeEdit()
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), kEditRect, int(ES_MULTILINE)), 1);
        Add(&edit, kEditRect);
        SetRichEditFont(&edit, 14, 0, L"");
        // Plain text carries one format for the whole content, so two colours side by side need
        // rich text.
        edit.SetRichText(true);
        // The break counts as one character: the first line is 0 to 4, the break sits at 4, and
        // the second line is 5 to 9. The colour ranges below rely on these positions.
        edit.SetText(L"MMMM\rMMMM");
        Colour(edit, 0, 4, kRed);
        Colour(edit, 5, 9, kBlue);
        // Colour leaves its range selected. Collapsing the selection keeps a highlight from
        // covering the colours that Scan looks for.
        edit.SetSel(0, 0);
        host.GetHostState()->SetPaintRect(CxRect(0, 0, kHostWidth, kHostHeight));
        return edit;
    }
    // Formats through the selection, so it moves the selection to from..to and leaves it there;
    // callers that paint afterwards have to collapse it.
    static void Colour(CxRichEdit& edit, int from, int to, gfx::ColorRef colour)
    {
        edit.SetSel(from, to);
        CHARFORMATW cf;
        // The mask limits the change to the colour, so font and size set earlier stay as they are.
        cf.dwMask = CFM_COLOR;
        cf.crTextColor = colour;
        edit.SetSelCharFormat(cf);
    }
    // The bounds are fixed to the whole host and only the dirty rectangle varies, which lets a
    // test paint a part that does not touch the edit.
    static void PaintInto(CxRichEdit& edit, Canvas& canvas, const CxRect& dirty)
    {
        edit.Paint(canvas.g.get(), CxRect(0, 0, kHostWidth, kHostHeight), dirty, 0);
    }
    static CxRect Whole() { return CxRect(0, 0, kHostWidth, kHostHeight); }
};

// Taking one from alpha wraps modulo 256, and that single step sorts both kinds of pixel: a
// cleared pixel starts at alpha 1 and falls to 0, while one written by GDI has alpha 0 and wraps
// to 255. The colour bytes must come through unchanged.
TEST(RichEditRepairAlpha, SubtractsOneFromTheAlphaOfEveryPixelInTheRectangle)
{
    struct Row {
        uint32_t before;
        uint32_t after;
    } rows[] = {
        { 0x01000000, 0x00000000 }, // the clear colour: transparent
        { 0x00123456, 0xFF123456 }, // GDI text: opaque, colour kept
        { 0xFF808080, 0xFE808080 },
    };
    for (const Row& row : rows) {
        uint32_t pixels[4] = { row.before, row.before, row.before, row.before };
        // A stride of 0 stands for rows packed to the rectangle's width, which is why all four
        // pixels of the 2 by 2 square change.
        RepairAlpha(pixels, CxRect(0, 0, 2, 2, true), 0);
        for (uint32_t p : pixels)
            EXPECT_EQ(p, row.after);
    }
    // With a stride only the rectangle's columns change.
    uint32_t grid[2 * 3] = { 0x01000000, 0x01000000, 0x7, 0x01000000, 0x01000000, 0x7 };
    // The stride counts pixels. With 3 per row the second row starts at index 3, so index 4 is
    // inside the rectangle and indexes 2 and 5 are the column beyond it.
    RepairAlpha(grid, CxRect(0, 0, 2, 2, true), 3);
    EXPECT_EQ(grid[0], 0u);
    EXPECT_EQ(grid[4], 0u);
    EXPECT_EQ(grid[2], 0x7u);
    EXPECT_EQ(grid[5], 0x7u);
}

// Runs the same edit through pairs of back end and paint mode and applies one set of position
// checks to each, so an upside-down or shifted copy in any listed mode fails.
TEST_F(RichEditPaintFixture, TextLandsUprightAndOpaqueOnEveryBackEndLayeredOrNot)
{
    CxRichEdit& edit = MakeEdit();
    painttest::FakeWindows windows;
    struct Case {
        Tech tech;
        bool layered;
        bool offscreen;
    } cases[] = {
        { Tech::GdiPlus, false, false }, { Tech::D2D, false, false }, { Tech::D3D, false, false },
        { Tech::GdiPlus, true, true },   { Tech::D3D, true, true },   { Tech::GdiPlus, true, false },
        { Tech::D3D, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(painttest::Name(c.tech)) + (c.layered ? " layered" : "") + (c.offscreen ? " offscreen" : ""));
        host.GetHostState()->SetLayeredPaint(c.layered);
        edit.SetOffscreenDraw(c.offscreen);
        // Each pass gets a new canvas, so pixels of an earlier mode can't satisfy the checks of
        // this one.
        Canvas canvas(c.tech, windows, kHostWidth, kHostHeight);
        PaintInto(edit, canvas, Whole());
        // Direct2D may hold drawing back until EndDraw, so the pixels are read only after it.
        canvas.g->EndDraw();
        Keep(canvas.Pixels(), std::string("rich_edit_paint_") + painttest::Name(c.tech) + (c.layered ? "_layered" : "") + (c.offscreen ? "_offscreen" : ""));
        Strokes s = Scan(canvas.Pixels(), kEditRect);
        // These stop the pass on -1. Without them a missing red line would still pass the
        // comparison below, because -1 is less than any row.
        ASSERT_GE(s.firstRed, 0);
        ASSERT_GE(s.firstBlue, 0);
        EXPECT_LT(s.firstRed, s.firstBlue); // the first line stays on top
        EXPECT_GE(s.firstRed, kEditRect.top);
        // The first red row may be 20 to 27, which leaves room for the space above the capitals
        // but not for a second offset by the edit's position.
        EXPECT_LT(s.firstRed, kEditRect.top + 8) << "the text starts at the edit's top";
        EXPECT_GE(s.leftmost, kEditRect.left);
        EXPECT_LT(s.leftmost, kEditRect.left + 8) << "the text starts at the edit's left";
        if (c.layered) {
            EXPECT_EQ(s.opaqueGlyphs, s.glyphs); // GDI's alpha 0 repaired to 255
        }
        if (c.offscreen) { // the transparent window under the edit stays so
            // The point (145, 75) is in the bottom right corner, well away from four letters at
            // the left, so only the background can decide its alpha.
            EXPECT_EQ(Alpha(canvas.At(kEditRect.right - 5, kEditRect.bottom - 5)), 0);
        }
        // Nothing lands outside the edit.
        EXPECT_EQ(Alpha(canvas.At(kEditRect.left - 5, kEditRect.top + 10)), 0);
        EXPECT_EQ(Alpha(canvas.At(kEditRect.right + 5, kEditRect.top + 10)), 0);
    }
    host.GetHostState()->SetLayeredPaint(false);
}

// Looks at the edit's own surface instead of the canvas, which shows the alpha repair before
// anything is copied to the target.
TEST_F(RichEditPaintFixture, TheOffscreenSurfaceLeavesUntouchedPixelsTransparent)
{
    CxRichEdit& edit = MakeEdit();
    painttest::FakeWindows windows;
    host.GetHostState()->SetLayeredPaint(true);
    edit.SetOffscreenDraw(true);
    Canvas canvas(Tech::D2D, windows, kHostWidth, kHostHeight);
    gfx::TestFaults().wicBitmapToD2D = false;
    PaintInto(edit, canvas, Whole());
    const gfx::Surface& surface = *edit.GetSurface().Pixels();
    int opaque = 0, clear = 0;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            uint8_t a = Alpha(surface.Pixel(x, y));
            opaque += a == 255;
            clear += a == 0;
        }
    EXPECT_GT(opaque, 0);
    // Pixels still at alpha 1 would count as neither opaque nor clear. Requiring more than half to
    // be exactly 0 therefore fails if the repair skips the background.
    EXPECT_GT(clear, surface.Width() * surface.Height() / 2);
    host.GetHostState()->SetLayeredPaint(false);
}

// Makes the conversion to a Direct2D bitmap fail and checks that the text was nevertheless drawn
// on the edit's surface first.
TEST_F(RichEditPaintFixture, AFailingBitmapFromTheImagingBitmapStillDrawsTheText)
{
    CxRichEdit& edit = MakeEdit();
    painttest::FakeWindows windows;
    gfx::TestFaults().wicBitmapToD2D = true;
    Canvas canvas(Tech::D2D, windows, kHostWidth, kHostHeight);
    PaintInto(edit, canvas, Whole());
    canvas.g->EndDraw();
    gfx::TestFaults().wicBitmapToD2D = false;
    // The text reaches the surface; the window target gets nothing without a bitmap.
    Strokes s = Scan(*edit.GetSurface().Pixels(), CxRect(0, 0, edit.GetSurface().Width(), edit.GetSurface().Height(), true));
    EXPECT_GT(s.glyphs, 0);
}

// Counts surface creations over three paints: the first makes one, a scroll reuses it, and a
// change of width by one pixel makes the second.
TEST_F(RichEditPaintFixture, OnlyASizeChangeRemakesTheSurface)
{
    CxRichEdit& edit = MakeEdit();
    // Twelve lines are far more than 60 pixels of height can show, so the scroll below has
    // somewhere to go.
    edit.SetText(L"1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12");
    painttest::FakeWindows windows;
    host.GetHostState()->SetLayeredPaint(true);
    edit.SetOffscreenDraw(true);
    // The canvas is new for each call, so reuse can only come from the surface that the edit
    // keeps.
    auto paint = [&] {
        Canvas canvas(Tech::GdiPlus, windows, kHostWidth, kHostHeight);
        PaintInto(edit, canvas, Whole());
    };
    paint();
    const int made = edit.GetSurface().CreateCount();
    EXPECT_EQ(made, 1);
    edit.SendMessage(ui::WM_VSCROLL, SB_BOTTOM, 0);
    paint();
    EXPECT_EQ(edit.GetSurface().CreateCount(), made);
    CxRect wider = kEditRect;
    wider.right += 1;
    // One pixel is the smallest change of size, from 120 to 121 wide; a surface kept for it would
    // be too narrow.
    edit.SetRect(wider, false);
    paint();
    EXPECT_EQ(edit.GetSurface().CreateCount(), made + 1);
    host.GetHostState()->SetLayeredPaint(false);
}

// The dirty rectangle starts at (200, 100), right of and below the edit's end at (150, 80). The
// caret is shown on purpose, since it is drawn apart from the text and has to respect the dirty
// rectangle too.
TEST_F(RichEditPaintFixture, ADirtyRectangleOutsideTheEditDrawsNothingCaretIncluded)
{
    CxRichEdit& edit = MakeEdit();
    painttest::FakeWindows windows;
    edit.CreateCaret(nullptr, 2, 16);
    edit.SetCaretPos(kEditRect.left + 4, kEditRect.top + 4);
    edit.GetCaret()->shown = true;
    Canvas canvas(Tech::GdiPlus, windows, kHostWidth, kHostHeight);
    PaintInto(edit, canvas, CxRect(200, 100, 260, 140));
    const gfx::Surface& s = canvas.Pixels();
    // The ASSERT in the loop ends the test at the first stray pixel, so a failure names one
    // position and doesn't flood the log.
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            ASSERT_EQ(s.Pixel(x, y), 0u) << x << "," << y;
}

TEST_F(RichEditPaintFixture, TheCaretLineShowsOnlyWhenShownAndEnabledInItsColour)
{
    CxRichEdit& edit = MakeEdit();
    // With no text in the edit, only the caret can turn the sampled pixel green.
    edit.SetText(L"");
    painttest::FakeWindows windows;
    edit.CreateCaret(nullptr, 2, 16);
    edit.SetCaretColor(0xFF00C000);
    const int x = kEditRect.left + 60, y = kEditRect.top + 20;
    struct Case {
        bool shown;
        bool enabled;
        bool drawn;
    } cases[] = { { true, true, true }, { false, true, false }, { true, false, false } };
    for (Tech tech : painttest::kAll)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(painttest::Name(tech)) + (c.shown ? " shown" : "") + (c.enabled ? " enabled" : ""));
            RichEditCaret* caret = edit.GetCaret();
            caret->position = ui::POINT { x, y };
            caret->shown = c.shown;
            caret->enabled = c.enabled;
            Canvas canvas(tech, windows, kHostWidth, kHostHeight);
            PaintInto(edit, canvas, Whole());
            canvas.g->EndDraw();
            // Samples halfway down the 16 pixel caret, away from its ends. At half coverage green
            // 0xC0, or 192, falls to about 96, which still beats red and blue by more than 40.
            uint32_t p = canvas.At(x, y + 8);
            // Direct3D's antialiased one-pixel line covers x half: the hue counts.
            bool green = Alpha(p) > 0 && uint8_t(p >> 8) > Red(p) + 40 && uint8_t(p >> 8) > Blue(p) + 40;
            EXPECT_EQ(green, c.drawn) << std::hex << p;
        }
    edit.GetCaret()->enabled = true;
}

// Ten requests only raise a pending flag; the next paint carries out the scroll and lowers it.
TEST_F(RichEditPaintFixture, TenLaterScrollsBeforeAPaintScrollOnceAtThePaint)
{
    CxRichEdit& edit = MakeEdit();
    std::wstring text;
    for (int i = 0; i < 40; ++i)
        text += L"line\r";
    edit.SetText(text);
    // Puts the view at a known first line, so any later change must come from the pending scroll.
    edit.SendMessage(ui::WM_VSCROLL, SB_TOP, 0);
    for (int i = 0; i < 10; ++i)
        edit.ScrollToBottomLater();
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0); // nothing before the paint
    painttest::FakeWindows windows;
    {
        Canvas canvas(Tech::GdiPlus, windows, kHostWidth, kHostHeight);
        PaintInto(edit, canvas, Whole());
    }
    EXPECT_GT(edit.GetFirstVisibleLine(), 0);
    EXPECT_FALSE(edit.IsScrollToBottomPending());
    // The flag went with the one scroll: the next paint leaves the top alone.
    edit.SendMessage(ui::WM_VSCROLL, SB_TOP, 0);
    {
        Canvas canvas(Tech::GdiPlus, windows, kHostWidth, kHostHeight);
        PaintInto(edit, canvas, Whole());
    }
    EXPECT_EQ(edit.GetFirstVisibleLine(), 0);
}

} // namespace

namespace {

TEST_F(RichEditPaintFixture, APictureLandsOverItsCharacterOnEveryBackEnd)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"ab");
    // An empty selection between the two letters makes the picture character 1, the position that
    // the object lookup below uses.
    edit.SetSel(1, 1);
    void* bits = nullptr;
    gfx::HBITMAP picture = gfx::CreateDIBSection(16, 16, &bits);
    gfx::BitmapInfo info;
    gfx::GetBitmapInfo(picture, &info);
    // The stride is in bytes, so a quarter of it is the pixels per row. At 64 bytes this fills 16
    // * 16 = 256 pixels with opaque green.
    for (int i = 0; i < 16 * (info.stride / 4); ++i)
        static_cast<uint32_t*>(info.bits)[i] = 0xFF00C000;
    // The edit doesn't take over the handle: the test deletes the bitmap itself after the last
    // paint.
    ASSERT_TRUE(edit.InsertBitmapObject(picture, L"green-square", false, nullptr, L""));
    ui::RECT box;
    {
        auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
        REOBJECT o;
        o.cp = 1;
        // REO_IOB_USE_CP finds the object by the character position in o.cp instead of by index.
        // The object pointer that comes back is counted, and Adopt takes charge of releasing it.
        ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &o, REO_GETOBJ_POLEOBJ), sys::S_OK);
        auto object = sys::ComPtr<IOleObject>::Adopt(o.poleobj);
        edit.GetObjectRect(&box, 1, object.Get());
    }
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // A box that was never filled in or lies outside the edit would make the colour check sample
    // an unrelated pixel, so this stops first.
    ASSERT_GT(cx, kEditRect.left);
    ASSERT_GT(cy, kEditRect.top);
    painttest::FakeWindows windows;
    struct Case {
        Tech tech;
        bool layered;
        bool offscreen;
    } cases[] = {
        { Tech::GdiPlus, false, false }, { Tech::D2D, false, false }, { Tech::D3D, false, false },
        { Tech::GdiPlus, true, true },   { Tech::GdiPlus, true, false }, { Tech::D3D, true, true },
        { Tech::D3D, true, false },
    };
    // The box is measured once before the loop, so each mode has to put the picture at the same
    // place.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(painttest::Name(c.tech)) + (c.layered ? " layered" : "") + (c.offscreen ? " offscreen" : ""));
        host.GetHostState()->SetLayeredPaint(c.layered);
        edit.SetOffscreenDraw(c.offscreen);
        Canvas canvas(c.tech, windows, kHostWidth, kHostHeight);
        PaintInto(edit, canvas, Whole());
        canvas.g->EndDraw();
        Keep(canvas.Pixels(), std::string("rich_edit_picture_") + painttest::Name(c.tech) + (c.layered ? "_layered" : "")
                + (c.offscreen ? "_offscreen" : ""));
        // The centre avoids blended borders. The picture's green is 192, and the limits of 150 and
        // 60 leave some room for scaling and rounding.
        uint32_t p = canvas.At(cx, cy);
        EXPECT_GT(uint8_t(p >> 8), 150) << std::hex << p;
        EXPECT_LT(Red(p), 60) << std::hex << p;
    }
    host.GetHostState()->SetLayeredPaint(false);
    gfx::DeleteObject(picture);
}

} // namespace

namespace {

// A chat history of left, right and centred bubbles with CJK, Latin and emoji
// text and one picture, in a normal and in a layered window, against golden
// images under the pinned test fonts (emoji from the colour emoji font).
TEST_F(RichEditPaintFixture, AChatHistoryMatchesItsGoldenImages)
{
    const CxRect area(8, 8, kHostWidth - 8, kHostHeight - 8);
    CxRichEdit& edit = Make<CxRichEdit>();
    ASSERT_EQ(edit.Create(host.GetHwnd(), area, int(ES_MULTILINE)), 1);
    Add(&edit, area);
    SetRichEditFont(&edit, 13, 0, L"微软雅黑");
    edit.SetRichText(true);
    edit.SetBubbleMode(true);
    edit.GetRichEx()->SetBubbleMargins(CxRect(8, 4, 8, 4));
    host.GetHostState()->SetPaintRect(Whole());
    struct Line {
        const wchar_t* text;
        uint16_t alignment;
        uint32_t colour;
    } lines[] = {
        { L"你好 Hello 😀 会议几点开始？", PFA_LEFT, 0xFFE8E8E8 },
        { L"下午三点 at three 👍", PFA_RIGHT, 0xFF9EEA6A },
        { L"—— 10:30 ——", PFA_CENTER, 0xFFF4F4F4 },
        { L"The picture:  ok", PFA_LEFT, 0xFFE8E8E8 },
    };
    for (const Line& line : lines) {
        edit.InsertTextLimited(line.text, false, false, true);
        // Each insert adds its bubble at the back of the list, and that entry's start and end give
        // the text range to align.
        CxBubbleItem& item = *edit.GetRichEx()->GetBubbles().back();
        // The same colour in all four states keeps the image independent of the state the bubble
        // is painted in.
        item.bubble->SetStateColors(line.colour, line.colour, line.colour, line.colour);
        // Paragraph formatting applies to the selection, so the bubble's range is selected first;
        // otherwise the alignment would go to another line.
        edit.SetSel(item.start, item.end);
        PARAFORMAT2 pf {};
        pf.dwMask = PFM_ALIGNMENT;
        pf.wAlignment = line.alignment;
        edit.SetParaFormat2(pf);
    }
    // The picture goes into the last bubble, which grows with it.
    CxBubbleItem& last = *edit.GetRichEx()->GetBubbles().back();
    // One before the end is still inside the bubble's range, so the picture counts as part of it
    // and not as text behind it.
    edit.SetSel(last.end - 1, last.end - 1);
    void* bits = nullptr;
    gfx::HBITMAP picture = gfx::CreateDIBSection(24, 16, &bits);
    gfx::BitmapInfo info;
    gfx::GetBitmapInfo(picture, &info);
    // Left and right halves differ in colour, so a mirrored picture changes the image. Rows are
    // addressed through the stride, which may be wider than 24 pixels.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            static_cast<uint32_t*>(info.bits)[size_t(y) * size_t(info.stride / 4) + size_t(x)] = x < 12 ? 0xFF2060D0 : 0xFFE0A020;
    ASSERT_TRUE(edit.InsertBitmapObject(picture, L"picture", false, nullptr, L""));
    // Removes the selection so that no highlight gets into the images.
    edit.SetSel(0, 0);

    painttest::FakeWindows windows;
    for (bool layered : { false, true }) {
        SCOPED_TRACE(layered ? "layered" : "normal");
        host.GetHostState()->SetLayeredPaint(layered);
        edit.SetOffscreenDraw(layered);
        Canvas canvas(Tech::GdiPlus, windows, kHostWidth, kHostHeight);
        // Only the normal window gets a white ground. The layered one stays transparent, because
        // its alpha is part of what is compared.
        if (!layered)
            UiFillRect(canvas.g.get(), { 0, 0, kHostWidth, kHostHeight }, CxArgb(255, 255, 255, 255));
        PaintInto(edit, canvas, Whole());
        canvas.g->EndDraw();
        // A normal window ignores alpha (GDI text leaves 0 there): compared opaque.
        auto shot = gfx::Surface::Create(kHostWidth, kHostHeight);
        shot->CopyFrom(canvas.Pixels());
        if (!layered)
            for (int y = 0; y < kHostHeight; ++y)
                for (int x = 0; x < kHostWidth; ++x)
                    shot->SetPixel(x, y, shot->Pixel(x, y) | 0xFF000000u);
        std::string said;
        double differing = painttest::DiffersFromGolden(*shot, layered ? "rich-edit-chat-layered" : "rich-edit-chat", &said);
        // A negative result stands for a comparison that gave no count. It would slip under the
        // upper limit below, so it is ruled out first and the reason printed.
        EXPECT_GE(differing, 0) << "compare said: " << said;
        // Half a percent of the pixels may differ; a host of 400 by 300 would allow 600.
        EXPECT_LE(differing, kHostWidth * kHostHeight * 0.005);
    }
    host.GetHostState()->SetLayeredPaint(false);
    gfx::DeleteObject(picture);
}

} // namespace
