// The text engines: where lines break (widths taken from the pinned font
// itself), the line pieces as tables of widths, markup ink and links, and a
// failed measure's log.
#include "paint_test_support.h"

#include "uilib/base/monitors.h"
#include "uilib/base/text.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/text_line.h"

#include "platform/gfx/faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace painttest;
using namespace UiLib;
using gfx::DT_CALCRECT;
using gfx::DT_END_ELLIPSIS;
using gfx::DT_SINGLELINE;
using gfx::DT_WORDBREAK;

namespace {

// Gives the tests a GDI+ canvas of 320 by 120 pixels with a 14 pixel font, set before each test
// body. Box widths are mostly taken from Width with this same font, so the expected breaks follow
// the font's real advances and not numbers fixed by hand.
struct TextFixture : testing::Test {
    FakeWindows windows;
    Canvas canvas { Tech::GdiPlus, windows, 320, 120 };
    void SetUp() override { canvas.g->DefaultFont() = gfx::LogFont { .height = -14, .weight = 400, .faceName = L"Noto Sans CJK SC" }; }
    int Width(const std::wstring& s) { return MeasurePrefix(canvas.g.get(), s.c_str(), int(s.size()), nullptr, false).cx; }
    // Checks the lines the plain engine makes by what a measure gives: the
    // widest expected line + 2 and the count of lines.
    void ExpectLines(const char* name, const std::wstring& text, int width, uint32_t flags, const std::vector<std::wstring>& lines)
    {
        // With DT_CALCRECT the rectangle is both input and result: its right edge goes in as the
        // box width and comes back as the measured one. That is why a fresh one is built for each
        // call.
        gfx::Rect r { 0, 0, width, 100 };
        int count = 0;
        LayoutText(canvas.g.get(), nullptr, nullptr, &r, text, &count, flags | DT_CALCRECT, false, nullptr);
        int widest = 0;
        for (const auto& l : lines)
            widest = std::max(widest, Width(l));
        EXPECT_EQ(count, int(lines.size())) << name;
        EXPECT_EQ(r.right, widest + 2) << name;
    }
};

} // namespace

TEST_F(TextFixture, BreaksFollowTheFitLengthRule)
{
    // This width ends inside "world", so one box shows both rules. With no flags the word moves
    // down whole; with DT_WORDBREAK the line is filled to the ninth character and goes on with
    // "ld", the reverse of what the flag's name suggests.
    int nine = Width(L"hello wor");
    struct Row {
        const char* name;
        std::wstring text;
        int width;
        uint32_t flags;
        std::vector<std::wstring> lines;
    } rows[] = {
        { "word moves whole", L"hello world", nine, 0, { L"hello ", L"world" } },
        { "fit-length cuts inside", L"hello world", nine, DT_WORDBREAK, { L"hello wor", L"ld" } },
        { "no break point", L"aaaaaaaaaa", Width(L"aaaaa"), 0, { L"aaaaa", L"aaaaa" } },
        { "Chinese anywhere", L"你好世界", Width(L"你好世"), 0, { L"你好世", L"界" } },
    };
    for (const Row& row : rows)
        ExpectLines(row.name, row.text, row.width, row.flags, row.lines);
    // The two rows of hello world differ in their widest line.
    EXPECT_NE(Width(L"hello "), nine);
}

TEST_F(TextFixture, MeasuredLinesAndTheTwoLineLimit)
{
    int nine = Width(L"hello wor");
    gfx::Rect r { 0, 0, nine, 100 };
    int lines = 0;
    // The return value is the height of one line, not of the block. The block's height comes back
    // in r.bottom, and the line count through the pointer.
    int lh = LayoutText(canvas.g.get(), nullptr, nullptr, &r, L"hello world", &lines, DT_CALCRECT, false, nullptr);
    EXPECT_EQ(lines, 2);
    // The height carries the same 2 extra pixels as the width does in ExpectLines, added once for
    // the block and not per line.
    EXPECT_EQ(r.bottom, 2 * lh + 2);
    gfx::Rect two { 0, 0, nine, 100 };
    // The 35 characters need at least four lines at this width, so a count of 2 shows that
    // kTwoLines caps the measured count too, not just the drawing.
    LayoutText(canvas.g.get(), nullptr, nullptr, &two, L"hello world hello world hello world", &lines,
        DT_CALCRECT | kTwoLines | DT_END_ELLIPSIS, false, nullptr);
    EXPECT_EQ(lines, 2);
}

TEST_F(TextFixture, TwoLineLimitEndsInDots)
{
    int nine = Width(L"hello wor");
    canvas.g->Brush().SetColor(CxArgb(254, 0, 0, 0));
    gfx::Rect r { 0, 0, nine, 100 };
    int lines = 0;
    // No DT_CALCRECT here, so the text is really drawn. The returned line height then splits the
    // canvas into the bands searched below.
    int lh = LayoutText(canvas.g.get(), nullptr, nullptr, &r, L"hello world hello world hello world", &lines,
        kTwoLines | DT_END_ELLIPSIS, false, nullptr);
    // Ink on the two lines only, and on the second up to its end (the dots).
    auto inkIn = [&](int y0, int y1, int x0, int x1) {
        // Any alpha above zero counts as ink, so faint antialiased edges are found too. This
        // relies on the canvas being transparent before the text is drawn.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if ((canvas.At(x, y) >> 24) != 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(0, lh, 0, nine));
    EXPECT_TRUE(inkIn(lh, 2 * lh, 0, nine));
    // The search leaves out the 2 pixels below the second line and covers the full canvas width,
    // so a third line would be found even where it ran past the box.
    EXPECT_FALSE(inkIn(2 * lh + 2, 100, 0, 320));
}

TEST_F(TextFixture, MeasuringEdges)
{
    Canvas d3d(Tech::D3D, windows, 200, 60);
    // The second canvas has a default font of its own; copying it keeps both canvases measuring
    // with the same face and size.
    d3d.g->DefaultFont() = canvas.g->DefaultFont();
    CxDrawCache cache;
    cache.Create(d3d.g.get());
    gfx::RectF ab, abSpace;
    ASSERT_TRUE(MeasureString(d3d.g.get(), L"ab", 2, &cache, { 0, 0, 1000, 100 }, nullptr, &ab, DT_SINGLELINE));
    ASSERT_TRUE(MeasureString(d3d.g.get(), L"ab ", 3, &cache, { 0, 0, 1000, 100 }, nullptr, &abSpace, DT_SINGLELINE));
    // A trailing space counts in a single line measure. Dropping it would make "ab " as wide as
    // "ab".
    EXPECT_GT(abSpace.width, ab.width);

    auto stand = std::make_shared<CxMonitorStandIn>();
    stand->SetMonitors({ StMonitorInfo { 0, CxRect(0, 0, 800, 600), CxRect(0, 0, 800, 560), 96, true } });
    auto old = SetMonitorSource(stand);
    std::wstring longText(120, L'x');
    CxRect out = MeasureText(nullptr, longText, gfx::Rect {}, canvas.g->DefaultFont(), nullptr, 0, false);
    SetMonitorSource(old);
    EXPECT_GT(out.Width(), 300); // the desktop's width, not the empty rectangle's
    // The 120 letters are held to the monitor's width of 800, with one pixel of slack.
    EXPECT_LE(out.Width(), 801);
    // An empty text measures 0 even though the box offers 100 pixels.
    EXPECT_EQ(MeasureText(nullptr, L"", gfx::Rect { 0, 0, 100, 100 }, canvas.g->DefaultFont(), nullptr, 0, false).Width(), 0);

    // The two ends of the range: no room gives no characters, and more room than needed gives the
    // text's length, not a larger estimate.
    EXPECT_EQ(FitTextLength(canvas.g.get(), 0, L"hello", 5, nullptr), 0);
    EXPECT_EQ(FitTextLength(canvas.g.get(), 1000, L"hello", 5, nullptr), 5);
    EXPECT_EQ(FitTextLength(canvas.g.get(), 10, L"\n\n", 2, nullptr), 2); // measures 0: no division by it
    int fit = FitTextLength(canvas.g.get(), Width(L"hello"), L"hello world", 11, nullptr);
    // The result is a count of characters, so it is checked by measuring that prefix again. It may
    // stop short of "hello", but it must not be wider.
    EXPECT_LE(Width(std::wstring(L"hello world").substr(0, size_t(fit))), Width(L"hello"));
}

TEST(TextFormatBits, AMaskCountsOnlyWithAllItsBits)
{
    EXPECT_TRUE(IsPlainTextFormat(gfx::DT_WORD_ELLIPSIS)); // 0x40000 alone is a DrawText flag
    EXPECT_FALSE(IsPlainTextFormat(kJustifyWords));
    EXPECT_FALSE(IsPlainTextFormat(kJustifyChars | gfx::DT_CENTER));
    EXPECT_FALSE(IsPlainTextFormat(kTwoLines));
    // Asking for a measure clears both centring bits along with drawing, although the flags for
    // them were passed in.
    StTextFormat f = MakeTextFormat(gfx::DT_CENTER | gfx::DT_VCENTER | DT_CALCRECT);
    EXPECT_FALSE(f.hCenter || f.vCenter || f.drawing);
    // The two-line limit also switches off horizontal centring, here without DT_CALCRECT.
    EXPECT_FALSE(MakeTextFormat(gfx::DT_CENTER | kTwoLines).hCenter);
}

TEST(TextLinePieces, RunsStartAndGaps)
{
    CxTextBlock spaced;
    spaced.runGap = 2;
    StTextFormat centred = MakeTextFormat(gfx::DT_CENTER);
    std::vector<StTextRun> runs { { 1, 0, 20, L"a" }, { 2, 0, 30, L"b" }, { 3, 0, 10, L"c" } };
    // The runs take 20 + 30 + 10 = 60 and the two gaps 2 each, so 64 in all; (100 - 64) / 2 = 18
    // is where the first run starts.
    EXPECT_EQ(PlaceRuns(runs, centred, &spaced, 0, 100, false), 18);
    EXPECT_EQ(runs[0].gap, 2);

    StTextFormat justify = MakeTextFormat(kJustifyChars);
    std::vector<StTextRun> four { { 1, 0, 20, L"a" }, { 2, 0, 20, L"b" }, { 3, 0, 20, L"c" }, { 4, 0, 33, L"d" } };
    // The runs take 93 of 100, which leaves 7 for three gaps: 2 each, and the remaining pixel goes
    // to the first. So 100 is a width counted from the start at 5, not a right edge, which would
    // leave just 2 to share.
    EXPECT_EQ(PlaceRuns(four, justify, nullptr, 5, 100, true), 5);
    EXPECT_EQ(four[0].gap, 3);
    EXPECT_EQ(four[1].gap, 2);
    EXPECT_EQ(four[2].gap, 2);
    std::vector<StTextRun> one { { 1, 0, 40, L"a" } };
    // There is no gap to widen, so the spare 60 pixels are halved instead: (100 - 40) / 2 = 30.
    EXPECT_EQ(PlaceRuns(one, justify, nullptr, 0, 100, true), 30); // a single run is centred
}

TEST(TextLinePieces, TrimSpaceRunsByEitherBit)
{
    // TrimSpaceRuns changes the vector it is given, so each case starts from a new one.
    auto runs = [] { return std::vector<StTextRun> { { 1, 0, 4, L" " }, { 2, 0, 9, L"a" }, { 3, 0, 4, L" " }, { 4, 0, 9, L"b" }, { 5, 0, 4, L" " } }; };
    // The bar after each run keeps the boundaries visible, so a space run left between the letters
    // shows up as its own piece.
    auto texts = [](const std::vector<StTextRun>& r) {
        std::wstring s;
        for (auto& x : r)
            s += x.text + L"|";
        return s;
    };
    auto a = runs();
    TrimSpaceRuns(a, kTrimEndSpaces);
    // The outer spaces go and the one between the letters stays; kTrimAllSpaces below removes that
    // one as well.
    EXPECT_EQ(texts(a), L"a| |b|");
    auto b = runs();
    TrimSpaceRuns(b, kTrimAllSpaces);
    EXPECT_EQ(texts(b), L"a|b|");
    auto c = runs();
    TrimSpaceRuns(c, 0x10000); // one bit of a mask is not the mask
    EXPECT_EQ(c.size(), 5u);
}

TEST(TextLinePieces, AlignTextBlockBothFormulas)
{
    StTextFormat v = MakeTextFormat(gfx::DT_VCENTER);
    CxRect t(0, 0, 100, 31);
    int out = 0;
    AlignTextBlock(CxRect(0, 0, 50, 14), 14, v, t, out, 0);
    EXPECT_EQ(t.top, 9); // e = 17: 8 + 1
    EXPECT_EQ(t.bottom, 23);
    CxRect t2(0, 0, 100, 31);
    // The last argument picks the second formula. For a box of 31 and a text of 14 both give a top
    // of 9, so the worked sums beside the checks tell them apart, not the results.
    AlignTextBlock(CxRect(0, 0, 50, 14), 14, v, t2, out, kTwoLines);
    EXPECT_EQ(t2.top, 15 - 7 + 1); // 31/2 - 14/2 + (31 - 14) % 2
    StTextFormat r = MakeTextFormat(gfx::DT_RIGHT);
    CxRect t3(0, 0, 100, 30);
    AlignTextBlock(CxRect(0, 0, 41, 14), 14, r, t3, out, 0);
    // The block's right edge meets the box's: 100 - 41 = 59.
    EXPECT_EQ(t3.left, 59);
}

TEST(TextLinePieces, PendingLinkTextsFillBackToTheFirstWithText)
{
    StLinkArea links[4];
    links[0].text = L"old";
    // Index 3 is the last area to fill, itself included. The walk goes down over the empty ones
    // and stops at area 0, whose text must survive.
    SetPendingLinkTexts(links, 3, L"new");
    EXPECT_EQ(links[0].text, L"old");
    EXPECT_EQ(links[1].text, L"new");
    EXPECT_EQ(links[3].text, L"new");
}

TEST(Markup, StripMarkupTable)
{
    // Known tags vanish with their arguments, while a lone "<" or a tag with no end stays as text.
    // The backslash escapes are two typed characters: \n becomes a line break and \r disappears.
    struct Row {
        std::wstring in, out;
    } rows[] = {
        { L"<c #FF0000>red</c>", L"red" },
        { L"{b}bold{/b} text", L"bold text" },
        { L"<a><d #12>link</a>", L"link" },
        { L"one\\n\\rtwo", L"one\ntwo" },
        { L"a < b", L"a < b" },
        { L"<f 20>big</f><x 10><i 16>", L"big" },
        { L"<unclosed", L"<unclosed" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(StripMarkup(row.in), row.out) << WideToUtf8(row.in);
}

TEST_F(TextFixture, MarkupColourAndWeight)
{
    canvas.g->Brush().SetColor(CxArgb(254, 0, 0, 0));
    gfx::Rect r { 0, 0, 300, 40 };
    // A capacity of zero goes with the null link array: this call has nowhere to record links.
    int none = 0;
    DrawMarkupText(canvas.g.get(), nullptr, nullptr, &r, L"<c #FF0000>WWWW</c>", nullptr, &none, 0, false, nullptr);
    int red = 0, other = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            uint32_t p = canvas.At(x, y);
            if ((p >> 24) == 0)
                continue;
            // Edge pixels count as red too: with premultiplied colour a half covered pixel has
            // less red, but its green and blue stay 0.
            if ((p & 0xFFFF) == 0 && ((p >> 16) & 0xFF) > 0)
                ++red;
            else
                ++other;
            // Fully covered: ARGB(254, 255, 0, 0), stored premultiplied.
            if ((p >> 24) == 254)
                EXPECT_EQ(p, 0xFEFE0000u) << x << "," << y;
        }
    // Without a minimum of red pixels, the check for other colours would also pass on a blank
    // canvas.
    EXPECT_GT(red, 20);
    EXPECT_EQ(other, 0);

    gfx::Rect plain { 0, 0, 300, 40 }, bold { 0, 0, 300, 40 }, after { 0, 0, 300, 40 };
    DrawMarkupText(canvas.g.get(), nullptr, nullptr, &plain, L"bold", nullptr, &none, DT_CALCRECT, false, nullptr);
    DrawMarkupText(canvas.g.get(), nullptr, nullptr, &bold, L"{b}bold{/b}", nullptr, &none, DT_CALCRECT, false, nullptr);
    // The bold pair closes before the word, so the width must match the plain text. A weight that
    // outlived its closing tag would make it wider.
    DrawMarkupText(canvas.g.get(), nullptr, nullptr, &after, L"{b}{/b}bold", nullptr, &none, DT_CALCRECT, false, nullptr);
    EXPECT_GT(bold.right, plain.right);
    EXPECT_EQ(after.right, plain.right);
    // The weight is switched for the bold words, yet the canvas must have its own font back
    // afterwards, or later texts would be drawn bold.
    EXPECT_EQ(canvas.g->DefaultFont().weight, 400);
}

TEST_F(TextFixture, MarkupRecordsAtMostTenLinkAreas)
{
    std::wstring text;
    // The line break puts each link on its own line, and the number after # is one more than the
    // index, so line and data cannot be mistaken for each other.
    for (int i = 0; i < 11; ++i)
        text += L"<a><d #" + std::to_wstring(i + 1) + L">L" + std::to_wstring(i) + L"</a>\n";
    StLinkArea links[kLinkAreaCapacity];
    // The count goes in as the room in the array and comes back as the number of areas recorded.
    int count = kLinkAreaCapacity;
    gfx::Rect r { 0, 0, 300, 400 };
    Canvas tall(Tech::GdiPlus, windows, 320, 400);
    tall.g->DefaultFont() = canvas.g->DefaultFont();
    DrawMarkupText(tall.g.get(), nullptr, nullptr, &r, text, links, &count, 0, false, nullptr);
    // Eleven links are drawn but ten are recorded. The eleventh is dropped and nothing is written
    // past the array.
    ASSERT_EQ(count, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(links[i].line, i);
        EXPECT_EQ(links[i].data, i + 1);
        EXPECT_EQ(links[i].text, L"L" + std::to_wstring(i));
    }
}

TEST_F(TextFixture, LinkWrappedOverThreeLinesGivesEveryAreaTheWholeText)
{
    // The box holds one of the three words, so the link takes three lines and gives one area per
    // line.
    int w = Width(L"abcde");
    StLinkArea links[kLinkAreaCapacity];
    int count = kLinkAreaCapacity;
    gfx::Rect r { 0, 0, w, 100 };
    DrawMarkupText(canvas.g.get(), nullptr, nullptr, &r, L"<a>abcde abcde abcde</a>", links, &count, DT_WORDBREAK, false, nullptr);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(links[i].line, i);
        // The first area already needs words that stand on later lines, so its text cannot come
        // from its own line.
        EXPECT_EQ(links[i].text, L"abcde abcde abcde");
    }
}

TEST_F(TextFixture, FailedMeasureIsLoggedAndTheOutRectangleKept)
{
    // The process number keeps two runs at the same time out of each other's directory. The
    // closing slash matters, as file names are simply appended.
    std::string dir = testing::TempDir() + "uilib-dump-" + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0700);
    // This must come before the failing measure, so that the log lands in the test's own
    // directory.
    setenv("TMPDIR", dir.c_str(), 1);
    std::string dump = dir + "UiLib.Dump";
    gfx::TestFaults().measureText = true;
    // Four different values, so that a rectangle cleared or partly written by the failed measure
    // would show.
    gfx::RectF out { 1, 2, 3, 4 };
    EXPECT_FALSE(MeasureString(canvas.g.get(), L"abc", 3, nullptr, { 0, 0, 100, 100 }, nullptr, &out, 0));
    // The fault switch is shared state. It is reset before the checks, since an ASSERT can leave
    // the test early and later measures would go on failing.
    gfx::ResetTestFaults();
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.width, 3);
    std::ifstream in(dump);
    std::stringstream all;
    all << in.rdbuf();
    // The pattern stops at the error code, so the test does not depend on its value.
    EXPECT_NE(all.str().find("Text=abc length=3 left=0,top=0,right=100,bottom=100 error code="), std::string::npos);
    EXPECT_NE(all.str().find("high=-14 lfFaceName=Noto Sans CJK SC lstState="), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    // Masking with 0777 drops the file type bits; what remains must be read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link of that name is not followed.
    std::remove(dump.c_str());
    std::string victim = dir + "victim";
    { std::ofstream(victim) << "keep"; }
    // The log's name now leads to a file with known content. If opening the log followed the link,
    // the second failed measure would write there.
    ASSERT_EQ(symlink(victim.c_str(), dump.c_str()), 0);
    gfx::TestFaults().measureText = true;
    MeasureString(canvas.g.get(), L"abc", 3, nullptr, { 0, 0, 100, 100 }, nullptr, &out, 0);
    gfx::ResetTestFaults();
    std::ifstream v(victim);
    std::string kept;
    v >> kept;
    EXPECT_EQ(kept, "keep");
    std::remove(dump.c_str());
    std::remove(victim.c_str());
    unsetenv("TMPDIR");
}

TEST_F(TextFixture, AlignedLinesLandWhereTheFlagsSay)
{
    struct Row {
        const char* name;
        uint32_t flags;
        int expectLeft; // -1: centred
    } rows[] = {
        { "centre", DT_SINGLELINE | gfx::DT_CENTER | gfx::DT_VCENTER, -1 },
        { "right", DT_SINGLELINE | gfx::DT_RIGHT, 300 - Width(L"Label") },
        { "left", DT_SINGLELINE, 0 },
    };
    for (const Row& row : rows) {
        // Each row gets an empty canvas; ink left from the row before would widen the bounds found
        // below.
        Canvas c(Tech::GdiPlus, windows, 300, 40);
        c.g->DefaultFont() = canvas.g->DefaultFont();
        c.g->Brush().SetColor(CxArgb(254, 0, 0, 0));
        gfx::Rect r { 0, 0, 300, 40 };
        LayoutText(c.g.get(), nullptr, nullptr, &r, L"Label", nullptr, row.flags, false, nullptr);
        // The bounds start inside out, so a canvas without ink keeps x0 above x1 and fails the
        // ASSERT instead of giving a false position.
        int x0 = 300, x1 = 0, y0 = 40, y1 = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if ((c.At(x, y) >> 24) != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                }
        ASSERT_LT(x0, x1) << row.name;
        if (row.expectLeft < 0) {
            // The tolerance allows for ink that does not fill its box: glyphs have side space, and
            // letters do not take up the whole line height.
            EXPECT_NEAR((x0 + x1) / 2, 150, 4) << row.name;
            EXPECT_NEAR((y0 + y1) / 2, 20, 4) << row.name;
        } else {
            EXPECT_NEAR(x0, row.expectLeft, 3) << row.name;
        }
    }
}
