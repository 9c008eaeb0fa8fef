// Texts wider than their box: a smaller size down to the floor, then an
// ellipsis after the last whole character; wrapped texts cut at their last
// visible line; what a label and a button then draw, their tooltip and the
// report of fitted texts. Widths are read back with the paragraph layout, not
// with the measure the fitting uses.
#include "ctrl_test_support.h"
#include "paint_test_support.h"

#include "uilib/controls/button.h"
#include "uilib/controls/static_text.h"
#include "uilib/base/text.h"
#include "uilib/paint/text_fit.h"
#include "uilib/paint/text_line.h"

#include "platform/gfx/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace painttest;
using namespace UiLib;
using gfx::DT_CENTER;
using gfx::DT_END_ELLIPSIS;
using gfx::DT_RIGHT;
using gfx::DT_SINGLELINE;
using gfx::DT_VCENTER;
using gfx::DT_WORDBREAK;

namespace {

const std::wstring kEllipsis = kFitEllipsis;

// Pixel sizes go in as negative heights, which is why the checks on a fitted font compare its
// height with -px.
gfx::LogFont FontOf(int px) { return gfx::LogFont { .height = -px, .weight = 400, .faceName = L"Noto Sans CJK SC" }; }

// Uses the paragraph layout, so a mistake in the fitting's own measure cannot hide itself.
// Trailing blanks are counted, and single line mode keeps the text from wrapping.
float WidthAt(const std::wstring& s, int px)
{
    gfx::TextLayout layout(s, FontOf(px));
    layout.SetSingleLine(true);
    return layout.GetMetrics().widthIncludingTrailingWhitespace;
}

int WrappedLines(const std::wstring& s, int px, int width)
{
    gfx::TextLayout layout(s, FontOf(px));
    layout.SetMaxSize(float(width), 0);
    layout.SetWordWrapping(true);
    return layout.GetMetrics().lineCount;
}

bool EndsWithEllipsis(const std::wstring& s) { return s.size() >= kEllipsis.size() && s.ends_with(kEllipsis); }

TEST(TextFit, TheFloorIsEightyPercentOfTheDesignSizeAndNeverBelowNinePixels)
{
    // The share is rounded up: 18 gives 14.4 and so 15, 11 gives 8.8 and so 9. For 10 the share is
    // 8, but the limit of 9 wins. A design size of 8 stays 8, since a floor above the design size
    // would enlarge the text.
    struct Row {
        int design, floor;
    } rows[] = { { 18, 15 }, { 16, 13 }, { 14, 12 }, { 12, 10 }, { 11, 9 }, { 10, 9 }, { 9, 9 }, { 8, 8 }, { 30, 24 } };
    for (const Row& r : rows)
        EXPECT_EQ(FitFloorPixels(r.design), r.floor) << r.design << " px";
}

TEST(TextFit, ACutNeverSplitsACharacterMadeOfSeveralCodePoints)
{
    // By index: the accent is 4 and belongs to the e at 3; the skin tone is 7 and belongs to the
    // hand at 6; the joiner at 10 ties the letters at 9 and 11 together. The indexes count one
    // wchar_t per code point.
    const std::wstring text = L"Cafe\u0301 \U0001F44D\U0001F3FD a\u200Db";
    struct Row {
        int end, whole;
    } rows[] = { { 4, 3 }, { 5, 5 }, { 7, 6 }, { 8, 8 }, { 10, 9 }, { 11, 9 }, { 12, 12 }, { 0, 0 }, { 99, int(text.size()) } };
    for (const Row& r : rows)
        EXPECT_EQ(WholeCharacterEnd(text, r.end), r.whole) << "cut at " << r.end;
}

// Runs the same tables on each back end, since the fitting measures through the canvas it is given
// and every back end must come to the same decision.
class TextFitTable : public testing::TestWithParam<Tech> {
protected:
    FakeWindows windows;
    Canvas canvas { GetParam(), windows, 400, 200 };
    StTextFit Fit(const std::wstring& text, int px, int width, int height, uint32_t flags)
    {
        // FitText has no parameter for the size. It takes the design size from the canvas's
        // default font, so that must be set before the call.
        canvas.g->DefaultFont() = FontOf(px);
        return FitText(canvas.g.get(), { 0, 0, width, height }, text, flags, 1);
    }
};

TEST_P(TextFitTable, AOneLineTextShrinksToTheLargestSizeThatFitsThenEndsInAnEllipsisAtTheFloor)
{
    // The three outcomes in the order they are tried: the text as it is, a smaller size with the
    // text whole, and the floor size with the text cut.
    enum class Expect { Untouched, Shrunk, Trimmed };
    struct Row {
        const char* what;
        std::wstring text;
        int px;
        // The box: this share of the text's width at `at` pixels (0: the design size).
        double share;
        int at;
        uint32_t flags;
        Expect expect;
    } rows[] = {
        { "fits with room", L"Sign In", 18, 1.3, 0, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Expect::Untouched },
        { "fits exactly", L"Sign In", 18, 1.0, 0, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Expect::Untouched },
        { "one pixel size less fits", L"Sign In", 18, 1.0, 17, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Expect::Shrunk },
        { "fits at the floor", L"Auto-Login", 14, 1.0, 12, DT_VCENTER | DT_SINGLELINE, Expect::Shrunk },
        { "not even at the floor", L"Quick Start", 18, 0.9, 15, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Expect::Trimmed },
        { "right aligned, cut the same way", L"Remember password", 14, 0.7, 12, DT_RIGHT | DT_SINGLELINE, Expect::Trimmed },
        { "Chinese, cut between ideographs", L"记住密码并且自动登录会议", 14, 0.5, 12, DT_SINGLELINE, Expect::Trimmed },
        { "mixed scripts", L"会议 Meeting room 会议室", 16, 0.6, 13, DT_CENTER | DT_SINGLELINE, Expect::Trimmed },
        { "a combining accent stays with its letter", L"Cafe\u0301\u0301\u0301 noir", 14, 0.4, 12, DT_SINGLELINE, Expect::Trimmed },
        { "one very wide glyph", L"\u5B57", 40, 0.3, 32, DT_CENTER | DT_SINGLELINE, Expect::Trimmed },
        { "a small design size is not shrunk below itself", L"Remember password", 8, 0.8, 8, DT_SINGLELINE, Expect::Trimmed },
        { "a format with its own ellipsis is its own", L"Remember password", 14, 0.5, 0, DT_END_ELLIPSIS | DT_SINGLELINE,
            Expect::Untouched },
        { "a justified format is its own", L"Remember password", 14, 0.5, 0, kJustifyChars | DT_SINGLELINE, Expect::Untouched },
    };
    for (const Row& r : rows) {
        const int floor = FitFloorPixels(r.px);
        // Boxes are derived from the text's real width. "Sign In" at 18 in a box as wide as it is
        // at 17 has to shrink; "Quick Start" in 0.9 of its width at 15, its floor, has to be cut.
        // Rounding up keeps the exact fit from losing a fraction of a pixel.
        const int width = int(std::ceil(WidthAt(r.text, r.at ? r.at : r.px) * r.share));
        StTextFit fit = Fit(r.text, r.px, width, 40, r.flags);
        SCOPED_TRACE(std::string(Name(GetParam())) + ": " + r.what + ", box " + std::to_string(width));
        EXPECT_EQ(fit.designPixels, r.px);
        switch (r.expect) {
        case Expect::Untouched:
            EXPECT_FALSE(fit.Fitted());
            EXPECT_EQ(fit.text, r.text);
            // The font comes back filled in even when nothing was changed, so a caller can draw
            // with it in every case.
            EXPECT_EQ(fit.font.height, -r.px);
            break;
        case Expect::Shrunk:
            EXPECT_TRUE(fit.shrunk);
            EXPECT_FALSE(fit.trimmed);
            EXPECT_EQ(fit.text, r.text) << "whole";
            EXPECT_EQ(fit.font.height, -fit.drawnPixels);
            EXPECT_GE(fit.drawnPixels, floor);
            EXPECT_LT(fit.drawnPixels, r.px);
            // One pixel of slack here and below, because the layout's width and the fitting's own
            // measure need not agree to the fraction.
            EXPECT_LE(WidthAt(fit.text, fit.drawnPixels), width + 1.0f);
            // The next larger size must already fill the box. Without this a fit that dropped
            // straight to the floor would pass too.
            EXPECT_GT(WidthAt(r.text, fit.drawnPixels + 1), width - 1.0f) << "the largest size that fits";
            break;
        case Expect::Trimmed: {
            EXPECT_TRUE(fit.trimmed);
            // Cutting starts at the floor size: a text is not cut while a smaller permitted size
            // is left to try.
            EXPECT_EQ(fit.drawnPixels, floor);
            EXPECT_EQ(fit.font.height, -floor);
            ASSERT_TRUE(EndsWithEllipsis(fit.text)) << "ends in an ellipsis";
            // Takes the ellipsis off again, so the rest can be compared with the start of the
            // original.
            const std::wstring kept = fit.text.substr(0, fit.text.size() - kEllipsis.size());
            EXPECT_EQ(r.text.substr(0, kept.size()), kept) << "the text's start";
            // An end that WholeCharacterEnd leaves where it is lies between two characters. For
            // the accented row this means the e is kept with all three accents or not at all.
            EXPECT_EQ(WholeCharacterEnd(r.text, int(kept.size())), int(kept.size())) << "whole characters";
            // When nothing is kept, the ellipsis stands alone and may itself be wider than the
            // box, so its width is not checked.
            if (!kept.empty()) {
                EXPECT_LE(WidthAt(fit.text, floor), width + 1.0f);
            }
            // One whole character more no longer fits.
            size_t more = kept.size() + 1;
            // Steps on to the next end between characters. If the cut came after "Caf", the next
            // one is behind the e and its three accents, four code points on.
            while (more < r.text.size() && WholeCharacterEnd(r.text, int(more)) != int(more))
                ++more;
            // If the first character dropped is a blank, adding it back brings no visible
            // character, so the width with it would say nothing about whether the cut came too
            // early.
            if (more < r.text.size() && r.text[kept.size()] != L' ') {
                EXPECT_GT(WidthAt(r.text.substr(0, more) + kEllipsis, floor), width - 1.0f) << "the last whole character";
            }
            break;
        }
        }
    }
    // Even at its floor of 32 pixels the ideograph is far wider than 10, so no character can be
    // kept.
    StTextFit wide = Fit(L"\u5B57", 40, 10, 40, DT_SINGLELINE);
    EXPECT_EQ(wide.text, kEllipsis) << "a glyph that cannot fit leaves the ellipsis";
}

TEST_P(TextFitTable, AWrappedTextKeepsItsSizeAndEndsItsLastVisibleLineWithAnEllipsis)
{
    const std::wstring english = L"The account or the password is wrong, please check them and sign in again";
    const std::wstring chinese = L"账号或密码错误，请检查后重新登录，或者联系管理员重置密码";
    // The sample has an ideograph and a letter with a descender, so the height covers both
    // scripts. Rounding up keeps a box of n lines from being a fraction too short for the last.
    const int lineHeight = int(std::ceil(gfx::TextLayout(L"测g", FontOf(14)).GetMetrics().height));
    struct Row {
        const char* what;
        std::wstring text;
        int width;
        int lines; // the box's height in lines
        bool trimmed;
    } rows[] = {
        { "English in enough lines", english, 230, 6, false },
        { "English in two lines", english, 230, 2, true },
        { "Chinese in two lines", chinese, 150, 2, true },
        { "one line of room", chinese, 150, 1, true },
        { "less than one line of room: the first line stays", chinese, 150, 0, true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(Name(GetParam())) + ": " + r.what);
        // The row with 0 lines gets half a line's height instead of an empty box, which tests a
        // first line that does not fit whole.
        StTextFit fit = Fit(r.text, 14, r.width, std::max(r.lines * lineHeight, lineHeight / 2), DT_WORDBREAK);
        EXPECT_FALSE(fit.shrunk);
        // Wrapped text has just one remedy, the cut. Its size stays at the design size even when
        // most of the text is lost.
        EXPECT_EQ(fit.font.height, -14);
        EXPECT_EQ(fit.trimmed, r.trimmed);
        if (!r.trimmed) {
            EXPECT_EQ(fit.text, r.text);
            continue;
        }
        ASSERT_TRUE(EndsWithEllipsis(fit.text));
        // Taking one off the size removes the ellipsis, a single character here. What stands
        // before it must be the original text unchanged.
        EXPECT_EQ(r.text.substr(0, fit.text.size() - 1), fit.text.substr(0, fit.text.size() - 1));
        // Wrapped again with its ellipsis, the cut text must fill the room exactly. Too few lines
        // means it was cut too early, one too many that the ellipsis spilled over. A box under one
        // line still counts as one.
        EXPECT_EQ(WrappedLines(fit.text, 14, r.width), std::max(1, r.lines)) << "fills the visible lines, no more";
    }
}

TEST_P(TextFitTable, AOneLineTallerThanItsBoxIsCentredOnItUnlessItIsAlready)
{
    // Taken at the 19 pixel size of the rows below. A box of line - 7 is too short by 7 pixels, so
    // text kept at the top or bottom would lose all of them on one side; centring shares the loss.
    const int line = int(std::ceil(gfx::TextLayout(L"测g", FontOf(19)).GetMetrics().height));
    struct Row {
        const char* what;
        int height;
        // The flags passed in, and those FitText must hand back for drawing. DT_VCENTER takes the
        // place of DT_BOTTOM, while the horizontal DT_RIGHT stays.
        uint32_t flags, drawn;
    } rows[] = {
        { "at the top of a short box", line - 7, DT_SINGLELINE, DT_SINGLELINE | DT_VCENTER },
        { "at the bottom of a short box", line - 7, DT_SINGLELINE | gfx::DT_BOTTOM | DT_RIGHT, DT_SINGLELINE | DT_VCENTER | DT_RIGHT },
        { "centred already", line - 7, DT_SINGLELINE | DT_VCENTER, DT_SINGLELINE | DT_VCENTER },
        { "in a box as tall as the line", line, DT_SINGLELINE, DT_SINGLELINE },
        { "a wrapped text keeps its first line where it is", line - 7, DT_WORDBREAK, DT_WORDBREAK },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(Name(GetParam())) + ": " + r.what);
        // At 300 pixels the width is no reason to fit anything, so the height alone decides these
        // rows.
        StTextFit fit = Fit(L"登录失败 Login", 19, 300, r.height, r.flags);
        EXPECT_EQ(fit.flags, r.drawn);
        // Centred tells that the fitting changed the flags, not that the text is centred: a row
        // that came in with DT_VCENTER gives false.
        EXPECT_EQ(fit.centred, r.drawn != r.flags);
        EXPECT_FALSE(fit.shrunk);
        EXPECT_EQ(fit.text.find(kEllipsis), std::wstring::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(EachBackEnd, TextFitTable, testing::ValuesIn(kAll), [](const auto& info) {
    return std::string(info.param == Tech::GdiPlus ? "GdiPlus" : info.param == Tech::D2D ? "D2D" : "D3D");
});

// Labels and buttons in a window, drawn by its paint.
class ControlTextFit : public ctrltest::CtrlHostFixture {
protected:
    // The report of fitted texts is shared by the whole process, so it is switched on and emptied
    // here, then switched off and emptied in TearDown. Records from one test cannot reach the
    // next.
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        SetFittedTextReport(true);
        ClearFittedTexts();
    }
    void TearDown() override
    {
        SetFittedTextReport(false);
        ClearFittedTexts();
        CtrlHostFixture::TearDown();
    }
    // Columns of the band where red text was drawn: first and one past the last.
    static std::pair<int, int> InkColumns(const gfx::Surface& s, int top, int bottom, int from = 0, int to = kHostWidth)
    {
        int first = -1, last = -1;
        for (int x = from; x < to; ++x)
            for (int y = top; y < bottom; ++y) {
                uint32_t p = s.Pixel(x, y);
                if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 120) {
                    first = first < 0 ? x : first;
                    last = x + 1;
                    break;
                }
            }
        return { first, last };
    }
    // Makes a label at 14 pixels. The white state colours and the red text are what lets
    // InkColumns tell the letters from their background, so tests that read pixels depend on them.
    CxStatic& Label(const wchar_t* name, const std::wstring& text, int format, const CxRect& rect)
    {
        auto& label = Make<CxStatic>();
        label.SetName(name);
        Add(&label, rect);
        label.SetStateColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        label.SetTextColor(0xFFFF0000);
        label.SetFontSize(14);
        label.SetTextFormat(format);
        label.SetText(text, false);
        return label;
    }
};

TEST_F(ControlTextFit, ACutLabelKeepsToItsAlignmentsSideAndItsTooltipShowsTheWholeText)
{
    const std::wstring text = L"Remember password and sign in automatically";
    // The tops lie 40 apart and the labels are 30 high, so the band searched for one row holds no
    // ink of another.
    struct Row {
        const wchar_t* name;
        int format;
        int top;
    } rows[] = {
        { L"Left", DT_VCENTER | DT_SINGLELINE, 10 },
        { L"Centre", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 50 },
        { L"Right", DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 90 },
    };
    // Gives boxes of 140 pixels, too narrow for the long text even at 12, the floor for 14. The
    // short "Sign in" fits in the same width.
    const int left = 40, right = 180;
    for (const Row& r : rows)
        Label(r.name, text, r.format, CxRect(left, r.top, right, r.top + 30));
    CxStatic& whole = Label(L"Whole", L"Sign in", DT_CENTER | DT_VCENTER | DT_SINGLELINE, CxRect(left, 130, right, 160));
    CxStatic& own = Label(L"Own", text, DT_SINGLELINE, CxRect(left, 165, right, 195));
    // A tip set by the caller must win over the one a cut text would show, although this label's
    // text is cut as well.
    own.SetToolTip(L"Its own tip");
    // Painting is what fits the texts, so the snapshot must come before anything is asked about
    // ink, tooltips or the report.
    auto shot = Snapshot();
    Keep(*shot, "text-fit-labels");
    for (const Row& r : rows) {
        auto [first, last] = InkColumns(*shot, r.top, r.top + 30);
        SCOPED_TRACE(UiLib::WideToUtf8(r.name));
        ASSERT_GE(first, 0) << "drawn";
        EXPECT_GE(first, left);
        EXPECT_LE(last, right);
        // The left aligned row has neither bit set, so it is what remains after the other two
        // tests.
        if (r.format & DT_RIGHT) {
            EXPECT_GE(last, right - 3) << "kept to the right";
        } else if (r.format & DT_CENTER) {
            // Compares the free space on both sides: ink from 43 to 178 leaves 3 and 2, a
            // difference of 1.
            EXPECT_LE(std::abs((first - left) - (right - last)), 4) << "centred";
        } else {
            EXPECT_LE(first, left + 3) << "kept to the left";
        }
    }
    for (CxAncestor* c : host.Controls()) {
        if (c == &whole) {
            EXPECT_TRUE(c->GetShownToolTip().empty()) << "a text that fits has no tip of its own";
        } else if (c == &own) {
            EXPECT_EQ(c->GetShownToolTip(), L"Its own tip");
        } else {
            EXPECT_EQ(c->GetShownToolTip(), text) << UiLib::WideToUtf8(c->GetName());
        }
    }
    std::vector<std::wstring> reported;
    // A record keeps the whole text, not the cut one, with the box width of 140 and the size
    // drawn, 12 for a design size of 14.
    for (const StFittedTextRecord& f : FittedTexts()) {
        reported.push_back(f.control);
        EXPECT_EQ(f.text, text);
        EXPECT_TRUE(f.trimmed);
        EXPECT_EQ(f.boxWidth, right - left);
        EXPECT_EQ(f.drawnPixels, FitFloorPixels(f.designPixels));
    }
    // The list comes in the order of the names, not in the order the labels were made. "Whole" is
    // missing because its text fitted.
    EXPECT_EQ(reported, (std::vector<std::wstring> { L"Centre", L"Left", L"Own", L"Right" }));

    // A longer box makes the text whole again, and its tip goes with the cut.
    CxStatic* first = static_cast<CxStatic*>(host.Controls().front());
    first->SetRect(CxRect(0, 10, 320, 40), false);
    first->SetLayoutRect(CxRect(0, 10, 320, 40), false);
    // At 9 pixels the floor is 9 too, so no smaller size could help: the text must fit the 320
    // pixels as it is.
    first->SetFontSize(9);
    // The tip follows the last paint, so the label has to be painted again before the old one can
    // go.
    Snapshot();
    EXPECT_TRUE(first->GetShownToolTip().empty());
}

TEST_F(ControlTextFit, AButtonTabShrinksItsEnglishTextAndLeavesItsChineseTextAsItWas)
{
    // Both buttons are 70 pixels wide with an 18 pixel font. The English name is too long for that
    // at full size, while the two ideographs have room to spare.
    auto& english = Make<CxButton>();
    english.SetName(L"Sign In");
    Add(&english, CxRect(20, 20, 90, 60));
    auto& chinese = Make<CxButton>();
    chinese.SetName(L"登录");
    Add(&chinese, CxRect(120, 20, 190, 60));
    for (CxButton* b : { &english, &chinese }) {
        b->SetTextColors(0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, true);
        b->SetTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        b->SetFontSize(18);
        // The name doubles as the text, so the control named in the report also tells which text
        // was fitted.
        b->SetText(b->GetName(), false);
    }
    auto shot = Snapshot();
    Keep(*shot, "text-fit-buttons");
    auto fitted = FittedTexts();
    // The Chinese button leaves no record, since its text was not changed. The check has to stop
    // the test on failure because the record is read next.
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_EQ(fitted[0].control, L"Sign In");
    EXPECT_FALSE(fitted[0].trimmed) << "a smaller size was enough";
    EXPECT_LT(fitted[0].drawnPixels, fitted[0].designPixels);
    // The search ends at column 110, before the second button starts at 120, whose text is red as
    // well.
    auto [first, last] = InkColumns(*shot, 20, 60, 0, 110);
    EXPECT_GE(first, 20);
    EXPECT_LE(last, 90) << "whole, inside the tab";
    // A tip stands in for text that was lost. Shrinking loses none, so the button gets no tip
    // although it is in the report.
    EXPECT_TRUE(english.GetShownToolTip().empty()) << "nothing was cut";
}

} // namespace
