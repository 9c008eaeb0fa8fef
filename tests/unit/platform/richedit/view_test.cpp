#include "platform/gfx/device_caps.h"
#include "platform/richedit/engine.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/ui/messages.h"

#include "tests/unit/platform/richedit/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace richedit;
using richedit::testing::FakeObject;
using richedit::testing::TestHost;
using richedit::testing::View;
using sys::ComPtr;
using sys::S_OK;

namespace {

bool IsLowHalf(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes the surface for a look, repaired as the edit does: what the draw
// wrote (alpha 0) opaque, the rest grey.
void Keep(const gfx::Surface& s, const char* name)
{
    const char* dir = std::getenv("CORVANA_TEST_PNG_DIR");
    if (!dir)
        return;
    auto look = gfx::Surface::Create(s.Width(), s.Height());
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            uint32_t p = s.Pixel(x, y);
            look->SetPixel(x, y, (p >> 24) == 0 ? (p | 0xFF000000u) : 0xFFC8C8C8u);
        }
    look->WritePng(std::string(dir) + "/" + name + ".png");
}

TEST(RichView, EveryCaretPositionComesBackFromItsPoint)
{
    View v;
    v.Resize(ui::RECT { 10, 20, 150, 400 });
    std::u16string text = u"会议室里大家正在讨论下周的发布计划 hello wonderful world 😀 and more words\r第二段";
    v.SetText(text);
    FakeObject* object = new FakeObject;
    object->extent = SIZEL { 1000, 800 };
    v.InsertObject(object, 20);
    object->Release();
    std::u16string all(size_t(v.Send(ui::WM_GETTEXTLENGTH)) + 1, u'\0');
    v.Send(ui::WM_GETTEXT, all.size(), ui::LPARAM(all.data()));
    all.pop_back();
    ASSERT_GT(v.Lines(), 3);
    for (int cp = 0; cp <= int(all.size()); ++cp) {
        if (cp < int(all.size()) && IsLowHalf(all[size_t(cp)]))
            continue; // inside a pair is no caret position
        ui::POINT p = v.Pos(cp);
        EXPECT_EQ(v.CharAt(p), cp) << "at " << cp << " (" << p.x << ", " << p.y << ")";
    }
    // Lines agree with each other and cover the text once.
    int covered = 0;
    for (int line = 0; line < v.Lines(); ++line) {
        int start = v.LineIndex(line);
        EXPECT_EQ(start, covered);
        EXPECT_EQ(v.LineOf(start), line);
        int length = v.LineLength(start);
        bool marked = start + length < int(all.size()) && all[size_t(start + length)] == u'\r';
        covered = start + length + (marked ? 1 : 0);
        if (line + 1 < v.Lines()) {
            EXPECT_EQ(v.LineOf(covered - 1), line);
        }
        EXPECT_EQ(v.Pos(start).x, 10) << "line " << line << " starts at the text's left";
    }
    EXPECT_EQ(covered, int(all.size()));
    EXPECT_EQ(v.LineIndex(v.Lines()), -1);

    auto surface = gfx::Surface::Create(160, 240);
    surface->Fill(0x01FFFFFF);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                       TXTVIEW_ACTIVE);
    Keep(*surface, "richview_wrapped");
    gfx::DeleteDC(dc);
}

TEST(RichView, CjkWrapsAnywhereAndLatinBetweenWords)
{
    struct Case {
        std::u16string text;
        bool breaksAtSpaces;
    } cases[] = {
        { u"会议室里大家正在讨论下周的发布计划并且安排了新的任务给每一个人", false },
        { u"alpha beta gamma delta epsilon zeta theta iota kappa lambda", true },
    };
    for (const auto& c : cases) {
        View v;
        v.Resize(ui::RECT { 0, 0, 90, 400 });
        v.SetText(c.text);
        ASSERT_GT(v.Lines(), 2);
        for (int line = 1; line < v.Lines(); ++line) {
            int start = v.LineIndex(line);
            if (c.breaksAtSpaces) {
                EXPECT_EQ(c.text[size_t(start - 1)], u' ') << "line " << line;
                EXPECT_NE(c.text[size_t(start)], u' ');
            } else {
                // Each line as full as it can be: one more character would not fit.
                EXPECT_GT(v.Pos(start - 1).x, 90 - 30) << "line " << line;
            }
        }
    }
}

TEST(RichView, TheLengthAfterAFinalMarkIsTheNextLinesStart)
{
    View v;
    v.SetText(u"ab\r");
    EXPECT_EQ(v.Lines(), 2);
    ui::POINT end = v.Pos(3), mark = v.Pos(2), start = v.Pos(0);
    EXPECT_EQ(end.x, start.x);
    EXPECT_GT(end.y, start.y);
    EXPECT_EQ(mark.y, start.y);
    EXPECT_GT(mark.x, start.x);
    EXPECT_EQ(v.LineIndex(1), 3);
    EXPECT_EQ(v.LineLength(0), 2); // without the mark
}

TEST(RichView, AnObjectIsABoxOfItsExtentOnItsLinesBottom)
{
    View v;
    v.SetText(u"x\ry");
    FakeObject* object = new FakeObject;
    object->extent = SIZEL { 2540, 2540 };
    v.InsertObject(object, 1, REO_BELOWBASELINE);
    int lineTop = v.Pos(0).y, nextTop = v.Pos(3).y;
    EXPECT_GE(nextTop - lineTop, 96);

    auto surface = gfx::Surface::Create(200, 300);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    v.host.client = ui::RECT { 0, 0, 200, 300 };
    v.services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
    ASSERT_EQ(v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, TXTVIEW_ACTIVE), S_OK);
    ASSERT_EQ(object->draws, 1);
    EXPECT_EQ(object->lastBounds.right - object->lastBounds.left, 96);
    EXPECT_EQ(object->lastBounds.bottom - object->lastBounds.top, 96);
    EXPECT_EQ(object->lastBounds.left, v.Pos(1).x);
    EXPECT_EQ(object->lastBounds.bottom, v.Pos(3).y) << "the box's bottom is its line's bottom";

    object->extent = SIZEL { 2540, 5080 };
    object->Update();
    EXPECT_EQ(v.Pos(3).y - v.Pos(0).y, nextTop - lineTop + 96) << "the line grew with the box";
    gfx::DeleteDC(dc);
    object->Release();
}

TEST(RichView, ATallTextDrivesTheVerticalBar)
{
    View v;
    v.host.scrollBars = WS_VSCROLL | ES_AUTOVSCROLL;
    v.Send(EM_SETEVENTMASK, 0, ENM_SCROLL);
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\r";
    v.SetText(text);
    EXPECT_EQ(v.host.CountCalls("ShowScrollBar"), 1);
    ASSERT_NE(v.host.LastCall("ShowScrollBar"), nullptr);
    EXPECT_EQ(v.host.LastCall("ShowScrollBar")->b, 1);
    LONG min = -1, max = -1, pos = -1, page = -1;
    BOOL enabled = 0;
    ASSERT_EQ(v.services->TxGetVScroll(&min, &max, &pos, &page, &enabled), S_OK);
    const auto* range = v.host.LastCall("SetScrollRange");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->a, SB_VERT);
    EXPECT_EQ(range->b, 0);
    EXPECT_EQ(range->c, max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(page, 100);
    EXPECT_NEAR(max, 31 * (v.Pos(7).y - v.Pos(0).y), 31) << "the content's height";
    EXPECT_TRUE(enabled);

    int lineHeight = v.Pos(7).y - v.Pos(0).y;
    int fifth = v.Pos(5 * 7).y;
    v.Send(ui::WM_VSCROLL, SB_THUMBPOSITION | (uint32_t(fifth) << 16));
    EXPECT_EQ(v.FirstVisible(), 5);
    EXPECT_EQ(v.Pos(5 * 7).y, 0);
    EXPECT_EQ(v.host.LastCall("SetScrollPos")->b, fifth);
    EXPECT_EQ(v.host.Count(EN_VSCROLL), 1);
    v.Send(EM_LINESCROLL, 0, 1);
    EXPECT_EQ(v.FirstVisible(), 6);
    v.Send(ui::WM_VSCROLL, SB_BOTTOM);
    ui::POINT last = v.Pos(int(text.size()));
    EXPECT_GE(last.y, 0);
    EXPECT_LE(last.y + lineHeight, 100) << "the last line shows";
    v.services->TxGetVScroll(&min, &max, &pos, &page, &enabled);
    EXPECT_EQ(pos, max - page);
    EXPECT_EQ(v.host.LastCall("SetScrollPos")->b, pos);
    EXPECT_EQ(v.host.CountCalls("ShowScrollBar"), 1) << "only changes are told";
    EXPECT_EQ(v.host.Count(EN_VSCROLL), 3);
}

TEST(RichView, ShortTextShowsNoBarUnlessAskedToDisableIt)
{
    View plain;
    plain.host.scrollBars = WS_VSCROLL;
    plain.SetText(u"short");
    EXPECT_EQ(plain.host.CountCalls("ShowScrollBar"), 0);

    View kept;
    kept.host.scrollBars = WS_VSCROLL | ES_DISABLENOSCROLL;
    kept.SetText(u"short");
    EXPECT_EQ(kept.host.CountCalls("ShowScrollBar"), 1);
    ASSERT_NE(kept.host.LastCall("EnableScrollBar"), nullptr);
    EXPECT_EQ(kept.host.LastCall("EnableScrollBar")->b, ESB_DISABLE_BOTH);
}

// Pixels of alpha 1 before the draw: what the draw wrote has alpha 0.
TEST(RichView, DrawWritesTheGdiWayInsideBoundsAndClip)
{
    for (int backStyle : { TXTBACK_TRANSPARENT, TXTBACK_OPAQUE }) {
        View v;
        v.host.backStyle = backStyle;
        v.host.client = ui::RECT { 10, 10, 210, 110 };
        v.services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
        v.SetText(u"会议 Meeting 😀 notes\rsecond line of text");
        v.Send(EM_SETSEL, 3, 10);
        v.Send(ui::WM_SETFOCUS);
        constexpr uint32_t kBefore = 0x01204060;
        auto surface = gfx::Surface::Create(240, 140);
        surface->Fill(kBefore);
        gfx::HDC dc = gfx::CreateSurfaceDC(surface);
        gfx::HRGN clip = gfx::CreateRectRgn(0, 0, 240, 40); // cuts the second line
        gfx::SelectClipRgn(dc, clip);
        RECTL bounds { 10, 10, 180, 110 };
        ASSERT_EQ(v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds, nullptr,
                                     nullptr, nullptr, 0, TXTVIEW_ACTIVE), S_OK);
        Keep(*surface, backStyle == TXTBACK_OPAQUE ? "richview_draw_opaque" : "richview_draw");
        int written = 0, selection = 0;
        ui::POINT selStart = v.Pos(3), selEnd = v.Pos(10);
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 240; ++x) {
                uint32_t p = surface->Pixel(x, y);
                bool inside = x >= 10 && x < 180 && y >= 10 && y < 40;
                if (!inside) {
                    ASSERT_EQ(p, kBefore) << "outside bounds or clip at " << x << "," << y;
                    continue;
                }
                if (backStyle == TXTBACK_OPAQUE)
                    ASSERT_EQ(p >> 24, 0u) << "an opaque back fills the bounds at " << x << "," << y;
                else
                    ASSERT_TRUE(p == kBefore || (p >> 24) == 0) << x << "," << y;
                written += p != kBefore;
                if (x > selStart.x + 1 && x < selEnd.x - 1 && y == selStart.y + 2) {
                    EXPECT_EQ(p >> 24, 0u);
                    selection++;
                }
            }
        EXPECT_GT(written, 200);
        EXPECT_GT(selection, 20);
        gfx::DeleteObject(clip);
        gfx::DeleteDC(dc);
    }
}

// The edit's off-screen surface: bounds at the surface's origin, away from
// the client rectangle. The text and the object land where a draw in the
// window puts them, moved by the difference; the object's box stays relative
// to the text, and the DC's origin carries it there for the draw only.
TEST(RichView, BoundsAwayFromTheClientMoveTheDcOriginForObjects)
{
    View v;
    v.host.backStyle = TXTBACK_TRANSPARENT;
    v.Resize(ui::RECT { 30, 40, 230, 200 });
    v.SetText(u"会议 x\rsecond line");
    FakeObject* object = new FakeObject;
    object->extent = SIZEL { 1270, 1270 };
    object->viewOrigin = gfx::Point { 30, 40 };
    v.InsertObject(object, 3);
    constexpr uint32_t kBack = 0x01102030;
    auto window = gfx::Surface::Create(260, 220);
    window->Fill(kBack);
    gfx::HDC windowDc = gfx::CreateSurfaceDC(window);
    ASSERT_EQ(v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, windowDc, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, TXTVIEW_ACTIVE), S_OK);
    RECTL inWindow = object->lastBounds;
    EXPECT_EQ(inWindow.left + 30, v.Pos(3).x) << "the box is relative to the text rectangle";
    EXPECT_EQ(window->Pixel(v.Pos(3).x, inWindow.top + 40), 0xFF4080C0u) << "the frame lands on its character";
    Keep(*window, "richview_objects_in_window");

    for (gfx::Point start : { gfx::Point { 0, 0 }, gfx::Point { 4, 6 } }) {
        auto off = gfx::Surface::Create(200 + start.x, 160 + start.y);
        off->Fill(kBack);
        gfx::HDC dc = gfx::CreateSurfaceDC(off);
        gfx::SetViewportOrgEx(dc, start.x, start.y, nullptr);
        RECTL bounds { 0, 0, 200, 160 };
        ASSERT_EQ(v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds, nullptr,
                                     nullptr, nullptr, 0, TXTVIEW_ACTIVE), S_OK);
        EXPECT_EQ(object->lastBounds, inWindow);
        EXPECT_EQ(object->originAtDraw, (gfx::Point { start.x - 30, start.y - 40 }));
        gfx::Point after;
        gfx::GetViewportOrgEx(dc, &after);
        EXPECT_EQ(after, start) << "the origin is given back";
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ(off->Pixel(x + start.x, y + start.y), window->Pixel(x + 30, y + 40)) << x << "," << y;
        gfx::DeleteDC(dc);
    }
    gfx::DeleteDC(windowDc);
    object->Release();
}

TEST(RichView, AnExactLineSpacingSetsEveryLineOfItsParagraph)
{
    struct Case {
        int twips;
        int pixels;
    } cases[] = { { 600, 40 }, { 150, 10 } }; // taller and shorter than the font's line
    for (const Case& c : cases) {
        View v;
        v.Resize(ui::RECT { 0, 0, 120, 400 });
        v.SetText(u"top\rwords that wrap over more than one line here\rend");
        int natural = v.Pos(4).y - v.Pos(0).y;
        v.Send(EM_SETSEL, 5, 5);
        PARAFORMAT2 pf;
        pf.dwMask = PFM_LINESPACING;
        pf.bLineSpacingRule = 4;
        pf.dyLineSpacing = c.twips;
        ASSERT_EQ(v.Send(EM_SETPARAFORMAT, 0, ui::LPARAM(&pf)), 1);
        int first = v.LineOf(4);
        ASSERT_GT(v.LineOf(50), first + 1) << "the middle paragraph wraps";
        EXPECT_EQ(v.Pos(4).y - v.Pos(0).y, natural) << "the paragraph before keeps its line";
        for (int line = first; line < v.LineOf(50); ++line)
            EXPECT_EQ(v.Pos(v.LineIndex(line + 1)).y - v.Pos(v.LineIndex(line)).y, c.pixels) << "line " << line;
    }
}

TEST(RichView, FocusMakesTheCaretAndReportsItself)
{
    View v;
    v.SetText(u"first\rsecond");
    v.Send(EM_SETSEL, 8, 8);
    int lineHeight = v.Pos(6).y - v.Pos(0).y;
    ASSERT_EQ(v.Send(EM_GETEVENTMASK), 0);
    v.Send(ui::WM_SETFOCUS);
    const auto* caret = v.host.LastCall("CreateCaret");
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->b, lineHeight);
    ui::POINT at = v.Pos(8);
    ASSERT_NE(v.host.LastCall("SetCaretPos"), nullptr);
    EXPECT_EQ(v.host.LastCall("SetCaretPos")->a, at.x);
    EXPECT_EQ(v.host.LastCall("SetCaretPos")->b, at.y);
    ASSERT_NE(v.host.LastCall("ShowCaret"), nullptr);
    EXPECT_EQ(v.host.LastCall("ShowCaret")->a, 1);
    EXPECT_EQ(v.host.Count(EN_SETFOCUS), 1);

    v.Send(EM_SETSEL, 2, 2);
    EXPECT_EQ(v.host.LastCall("SetCaretPos")->a, v.Pos(2).x) << "the caret follows the selection";

    v.Send(ui::WM_KILLFOCUS);
    EXPECT_EQ(v.host.LastCall("ShowCaret")->a, 0);
    EXPECT_EQ(v.host.Count(EN_KILLFOCUS), 1);
}

TEST(RichView, NaturalSizeWrapsAtTheWidthAsked)
{
    View v;
    v.SetText(u"The quick brown fox jumps over the lazy dog 会议开始了");
    LONG heights[2] {}, widths[2] {};
    LONG asked[2] { 100, 400 };
    for (int i = 0; i < 2; ++i) {
        widths[i] = asked[i];
        ASSERT_EQ(v.services->TxGetNaturalSize(sys::DVASPECT_CONTENT, nullptr, nullptr, nullptr, TXTNS_FITTOCONTENT,
                                               nullptr, &widths[i], &heights[i]), S_OK);
        EXPECT_LE(widths[i], asked[i]);
    }
    EXPECT_GT(heights[0], heights[1]);
    // The same heights the view reaches at those widths.
    for (int i = 0; i < 2; ++i) {
        v.Resize(ui::RECT { 0, 0, int(asked[i]), 300 });
        LONG min, max, pos, page;
        BOOL enabled;
        v.services->TxGetVScroll(&min, &max, &pos, &page, &enabled);
        EXPECT_EQ(heights[i], max) << "at width " << asked[i];
    }
}

} // namespace

namespace {

TEST(RichView, PasswordTextShowsOneMarkPerCharacter)
{
    View v(TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_USEPASSWORD);
    v.SetText(u"iW😀m");
    int first = v.Pos(1).x - v.Pos(0).x;
    EXPECT_GT(first, 0);
    EXPECT_EQ(v.Pos(2).x - v.Pos(1).x, first);
    EXPECT_EQ(v.Pos(4).x - v.Pos(2).x, first) << "a pair is one character";
    EXPECT_EQ(v.Pos(5).x - v.Pos(4).x, first);
}

} // namespace

namespace {

TEST(RichView, SizesCountAtTheDpiOfTheHostsDc)
{
    gfx::SetDeviceCapsSource([] { return gfx::DeviceCaps { 192, 192, 1920, 1080, 0, 0 }; });
    View v;
    auto surface = gfx::Surface::Create(400, 400);
    v.host.dc = gfx::CreateSurfaceDC(surface);
    v.host.client = ui::RECT { 0, 0, 400, 400 };
    v.SetText(u"x");
    FakeObject* object = new FakeObject;
    object->extent = SIZEL { 2540, 1270 };
    v.InsertObject(object, 1);
    v.services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, v.host.dc, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0, TXTVIEW_ACTIVE);
    EXPECT_EQ(object->lastBounds.right - object->lastBounds.left, 192);
    EXPECT_EQ(object->lastBounds.bottom - object->lastBounds.top, 96);
    gfx::SetDeviceCapsSource(nullptr);
    gfx::DeleteDC(v.host.dc);
    v.host.dc = nullptr;
    object->Release();
}

} // namespace

namespace {

// What an edit shows: every line's start, every caret position's point, the
// content's height and which units are links.
struct Shown {
    std::vector<int> lineStarts;
    std::vector<ui::POINT> points;
    LONG height { 0 };
    std::vector<bool> links;
    bool operator==(const Shown& o) const
    {
        auto same = [](const ui::POINT& a, const ui::POINT& b) { return a.x == b.x && a.y == b.y; };
        return lineStarts == o.lineStarts && height == o.height && links == o.links
            && std::equal(points.begin(), points.end(), o.points.begin(), o.points.end(), same);
    }
};

Shown Look(View& v)
{
    Shown s;
    for (int line = 0; line < v.Lines(); ++line)
        s.lineStarts.push_back(v.LineIndex(line));
    int length = int(v.Send(ui::WM_GETTEXTLENGTH));
    for (int cp = 0; cp <= length; ++cp)
        s.points.push_back(v.Pos(cp));
    LONG min, max, pos, page;
    BOOL enabled;
    v.services->TxGetVScroll(&min, &max, &pos, &page, &enabled);
    s.height = max;
    CHARRANGE kept {};
    v.Send(EM_EXGETSEL, 0, ui::LPARAM(&kept));
    for (int cp = 0; cp < length; ++cp) {
        CHARRANGE one { cp, cp + 1 };
        v.Send(EM_EXSETSEL, 0, ui::LPARAM(&one));
        CHARFORMAT2W cf;
        v.Send(EM_GETCHARFORMAT, SCF_SELECTION, ui::LPARAM(&cf));
        s.links.push_back((cf.dwEffects & CFE_LINK) != 0);
    }
    v.Send(EM_EXSETSEL, 0, ui::LPARAM(&kept));
    return s;
}

// Edits lay out again only the paragraphs they touch and scan only the words
// around them for links; after each of a long run of edits the view equals
// the one a full layout and scan of the same story give.
TEST(RichView, AnEditShowsWhatLayingOutAndScanningEverythingShows)
{
    View v;
    v.Resize(ui::RECT { 0, 0, 120, 200 });
    v.Send(EM_AUTOURLDETECT, 1);
    v.SetText(u"first line www.a.com\rsecond 第二段 words\r\rlast");
    const std::u16string pieces[] = { u"ab", u" ", u"\r", u"http://x.y/z", u"www.", u"q.)", u"会议", u"\r\rxx ", u"mailto:m@n",
                                      u"longer words that wrap around" };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return n ? (seed >> 8) % n : 0;
    };
    for (int step = 0; step < 240; ++step) {
        int length = int(v.Send(ui::WM_GETTEXTLENGTH));
        int a = int(next(uint32_t(length + 1))), b = std::min(length, a + int(next(6)));
        CHARRANGE range { a, b };
        v.Send(EM_EXSETSEL, 0, ui::LPARAM(&range));
        switch (next(6)) {
        case 0:
        case 1: {
            const std::u16string& text = pieces[next(std::size(pieces))];
            v.Send(EM_REPLACESEL, 1, ui::LPARAM(text.c_str()));
            break;
        }
        case 2:
            v.Send(EM_REPLACESEL, 1, ui::LPARAM(u""));
            break;
        case 3: {
            CHARFORMAT2W cf;
            cf.dwMask = CFM_BOLD | CFM_SIZE | CFM_LINK;
            cf.dwEffects = next(2) ? CFE_BOLD : CFE_LINK;
            cf.yHeight = next(2) ? 200 : 320;
            v.Send(EM_SETCHARFORMAT, SCF_SELECTION, ui::LPARAM(&cf));
            // A link set by hand lasts until the next change of the text.
            CHARRANGE elsewhere { int(next(uint32_t(length + 1))), -1 };
            elsewhere.cpMax = elsewhere.cpMin;
            v.Send(EM_EXSETSEL, 0, ui::LPARAM(&elsewhere));
            v.Send(EM_REPLACESEL, 1, ui::LPARAM(u"k"));
            break;
        }
        case 4: {
            PARAFORMAT2 pf;
            pf.dwMask = PFM_ALIGNMENT | PFM_SPACEBEFORE;
            pf.wAlignment = next(2) ? PFA_RIGHT : PFA_CENTER;
            pf.dySpaceBefore = int32_t(next(3) * 60);
            v.Send(EM_SETPARAFORMAT, 0, ui::LPARAM(&pf));
            break;
        }
        default:
            v.Send(EM_UNDO);
            break;
        }
        Shown edited = Look(v);
        v.Send(EM_AUTOURLDETECT, 0);
        v.Send(EM_AUTOURLDETECT, 1);
        v.Resize(ui::RECT { 0, 0, 120, 200 });
        Shown whole = Look(v);
        ASSERT_TRUE(edited == whole) << "after step " << step;
    }
}

} // namespace
