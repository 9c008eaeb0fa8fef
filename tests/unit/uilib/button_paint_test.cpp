// What the button paints, read back from its host window: per-state images,
// icons, texts and colours with their fallbacks, icon alignments, content
// placements, background draw modes, grey backgrounds, wrapped and turned
// text; and how it sizes itself to its images and its text.
#include "ctrl_test_support.h"
#include "paint_test_support.h"

#include "uilib/controls/button.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/screen_dc.h"
#include "platform/gfx/surface.h"
#include "platform/ui/monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// 100 x 30 at (20, 20). Probes in the tests below are window coordinates, so button pixel (0, 0)
// is read at (20, 20).
constexpr CxRect kButtonRect(20, 20, 120, 50);

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Converts char by char, which is right for ASCII paths.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A PNG of one colour, or a coordinate image (pixel (x, y) holds red x and
// green y) when argb is 0, so a drawn pixel tells which source pixel it shows.
std::wstring ImageFile(const std::string& name, int w, int h, uint32_t argb)
{
    auto s = gfx::Surface::Create(w, h);
    // In a coordinate image pixel (39, 9) becomes 0xFF270940. Each coordinate has eight bits, so
    // an image used this way must not exceed 256 pixels a side.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->SetPixel(x, y, argb ? argb : 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40);
    std::string path = testing::TempDir() + "button-" + name + ".png";
    EXPECT_TRUE(s->WritePng(path));
    return Wide(path);
}

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
int Green(uint32_t p) { return int((p >> 8) & 0xFF); }
// Alpha 0 marks a pixel that nothing was painted on, which differs from one painted black.
bool Blank(uint32_t p) { return (p >> 24) == 0; }

// The bounding box of the pixels that pass the test.
CxRect InkBox(const gfx::Surface& s, const std::function<bool(uint32_t)>& ink)
{
    // Starts inside out so the first hit sets all four sides. Right and bottom are exclusive: a
    // single pixel at (5, 7) gives (5, 7)-(6, 8). With no hit the right side stays -1 and an empty
    // rectangle is returned.
    CxRect box(10000, 10000, -1, -1);
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (ink(s.Pixel(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.right < 0 ? CxRect() : box;
}

// Exact comparison without tolerance. The right and bottom edges are excluded, and an empty region
// counts as equal.
bool SameRegion(const gfx::Surface& a, const gfx::Surface& b, const CxRect& r)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return false;
    return true;
}

// Adds one button to the host for each test; tests that need other sizes or contexts change it or
// make their own.
class ButtonPaint : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        Add(&button, kButtonRect);
    }
    // Puts the button in a state whatever the previous one was: it is enabled first, because a
    // disabled button left from an earlier row would otherwise carry over, and the old state is
    // reset before the new one is set.
    void SetButtonState(int state)
    {
        button.SetEnabled(true);
        if (state == kStateDisabled) {
            button.SetEnabled(false);
            return;
        }
        button.ResetState();
        button.SetState(&state);
    }
    CxButton button;
};

// Gives some states no image, icon or text of their own and expects each gap to be filled
// separately from the normal state.
TEST_F(ButtonPaint, MissingStateImagesIconsAndTextsFallBackToTheNormalOnes)
{
    button.SetImageDrawMode(2);
    // Two kinds of gap: the hover file does not exist, and the disabled name is empty.
    button.SetStateImageFiles(ImageFile("red", 8, 8, kRed), L"/nonexistent/hover.png", ImageFile("blue", 8, 8, kBlue), L"");
    EXPECT_EQ(button.GetStateImageSlot(1), nullptr) << "a failed load leaves the slot empty";
    button.SetIconAlign(0);
    // The 10 px icon covers x 22 to 31 and y 30 to 39, so the probe at (26, 35) hits it. The
    // padding of 40 starts the text at x 60, which leaves (118, 22) as a probe for the background.
    button.SetIconOffset(2, 0);
    button.SetIconImage(0, { true, ImageFile("green", 10, 10, kGreen) });
    button.SetIconImage(2, { true, ImageFile("yellow", 10, 10, kYellow) });
    button.SetTextPadding(CxRect(40, 0, 0, 0));
    button.SetStateTexts(L"Normal", L"", L"Pressed", L"");
    struct Row {
        int state;
        uint32_t background;
        uint32_t icon;
    };
    const Row rows[] = {
        { kStateNormal, kRed, kGreen },
        { kStateHot, kRed, kGreen },
        { kStatePressed, kBlue, kYellow },
        { kStateDisabled, kRed, kGreen },
        { 5, kRed, kGreen }, // a state above 3 takes the normal images
    };
    gfx::SurfacePtr normal;
    for (const Row& row : rows) {
        SetButtonState(row.state);
        // Makes sure state 5 was really taken as it is, so that its row tests the fallback and not
        // a state that was corrected earlier.
        ASSERT_EQ(button.GetState(), row.state);
        auto shot = Snapshot();
        EXPECT_EQ(shot->Pixel(118, 22), row.background) << "state " << row.state;
        EXPECT_EQ(shot->Pixel(26, 35), row.icon) << "state " << row.state;
        // The normal row must come first, since later rows are compared with its picture. The
        // pressed row is left out because it has its own text and background.
        if (row.state == kStateNormal)
            normal = shot;
        else if (row.state != kStatePressed)
            EXPECT_TRUE(SameRegion(*normal, *shot, CxRect(60, 20, 120, 50))) << "state " << row.state << ": normal text";
        Keep(*shot, "fallback-" + std::to_string(row.state));
    }
}

// Which of red, green, blue, magenta the text was drawn in.
struct InkCount {
    int red { 0 }, green { 0 }, blue { 0 }, magenta { 0 };
};
InkCount CountInk(const gfx::Surface& s, const CxRect& r)
{
    InkCount c;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t p = s.Pixel(x, y);
            int R = Red(p), G = Green(p), B = int(p & 0xFF);
            // Counts only nearly pure colours. A blended edge pixel such as red half over white,
            // (255, 128, 128), falls in no class, and neither does the white background.
            c.red += R > 180 && G < 90 && B < 90;
            c.green += G > 180 && R < 90 && B < 90;
            c.blue += B > 180 && R < 90 && G < 90;
            c.magenta += R > 180 && B > 180 && G < 90;
        }
    return c;
}

// Draws each state's text in its own pure colour and lets the counted ink tell which colour was
// chosen.
TEST_F(ButtonPaint, TextColourOfTheStateOrOfTheParentsState)
{
    button.SetStateColors(kWhite, kWhite, kWhite, kWhite);
    // Large bold letters give strokes with solid cores, so enough pixels pass the strict colour
    // thresholds despite smoothing.
    button.SetFontSize(16);
    button.SetFontWeight(700);
    button.SetText(L"WWWW", false);
    button.SetTextColors(kRed, kGreen, kBlue, 0xFFFF00FF, true);
    CxAncestor& parent = Make<CxAncestor>();
    // The parent's state matters only when follow is set: the last row has a pressed parent and a
    // hot button, and must still be drawn in the hot colour.
    struct Row {
        const char* what;
        int state;
        int parentState; // -1: no parent
        bool follow;
        char colour;
    };
    const Row rows[] = {
        { "normal", kStateNormal, -1, false, 'r' },
        { "hot", kStateHot, -1, false, 'g' },
        { "pressed", kStatePressed, -1, false, 'b' },
        { "disabled", kStateDisabled, -1, false, 'm' },
        { "state 5 takes the normal colour", 5, -1, false, 'r' },
        { "extraFlag: the parent's pressed state", kStateNormal, kStatePressed, true, 'b' },
        { "extraFlag: the parent's hot state", kStatePressed, kStateHot, true, 'g' },
        { "a parent without extraFlag", kStateHot, kStatePressed, false, 'g' },
    };
    for (const Row& row : rows) {
        // Parent, flag and parent state are all set anew for each row, so that nothing of the
        // previous row shows through.
        button.SetParent(row.parentState >= 0 ? &parent : nullptr);
        button.SetExtraFlag(row.follow);
        parent.ResetState();
        if (row.parentState >= 0)
            parent.SetState(&row.parentState);
        SetButtonState(row.state);
        auto shot = Snapshot();
        InkCount ink = CountInk(*shot, kButtonRect);
        int expected = row.colour == 'r' ? ink.red : row.colour == 'g' ? ink.green : row.colour == 'b' ? ink.blue : ink.magenta;
        EXPECT_GT(expected, 10) << row.what;
        // All ink less the expected colour must be nothing, so a mixture of two state colours
        // fails even if the right one is present.
        EXPECT_EQ(ink.red + ink.green + ink.blue + ink.magenta - expected, 0) << row.what;
    }
    // Removes the parent so that the last check depends on the button's own state.
    button.SetParent(nullptr);
    // perState with a hover colour of alpha 0: the hover state takes the normal colour.
    button.SetTextColors(kBlue, 0x0000FF00, kRed, kRed, true);
    SetButtonState(kStateHot);
    InkCount ink = CountInk(*Snapshot(), kButtonRect);
    EXPECT_GT(ink.blue, 10);
    EXPECT_EQ(ink.green, 0);
}

// Finds where the icon really landed by the bounding box of its pure green pixels on an otherwise
// blank window.
TEST_F(ButtonPaint, IconAlignmentsPlaceTheIcon)
{
    std::wstring green = ImageFile("icon", 10, 10, kGreen);
    // Worked positions: alignment 0 with (4, 2) gives left 20 + 4 = 24 and top 30 + 2 = 32.
    // Alignment 1 centres, 20 + (100 - 10) / 2 = 65. Alignment 2 counts from the right, 120 - 3 -
    // 10 = 107.
    struct Row {
        int align;
        CxRect offsets; // SetIconOffset (left, top) or, with right or bottom set, ScaleIconRect
        // For alignment 5 a negative offset is taken from the far edge: (-15, -12) puts the top
        // left corner at 120 - 15 = 105 and 50 - 12 = 38. In a scaled rectangle a right of -5 ends
        // at 115, while a right of 60 ends at 20 + 60 = 80.
        CxRect expected;
    };
    // The button is (20, 20)-(120, 50): the vertical centre of a 10 px icon is 30.
    const Row rows[] = {
        { 0, CxRect(4, 2, 0, 0), CxRect(24, 32, 34, 42) },
        { 1, CxRect(0, 0, 0, 0), CxRect(65, 30, 75, 40) },
        { 1, CxRect(6, -3, 0, 0), CxRect(71, 27, 81, 37) },
        { 2, CxRect(3, 9, 0, 0), CxRect(107, 30, 117, 40) }, // y ignored
        { 3, CxRect(0, 0, 0, 0), CxRect(110, 20, 120, 30) },
        { 4, CxRect(2, 0, 0, 0), CxRect(108, 40, 118, 50) },
        { 5, CxRect(6, 3, 0, 0), CxRect(26, 23, 36, 33) },
        { 5, CxRect(-15, -12, 0, 0), CxRect(105, 38, 115, 48) },
        { 5, CxRect(5, 4, -5, -6), CxRect(25, 24, 115, 44) }, // stretched between the anchors
        { 5, CxRect(5, 4, 60, 20), CxRect(25, 24, 80, 40) },
        { 6, CxRect(0, 0, 0, 0), CxRect(62, 30, 72, 40) }, // no text: (140 - 10 - 5) / 2
        { 7, CxRect(0, 0, 0, 0), CxRect(67, 30, 77, 40) },
    };
    for (const Row& row : rows) {
        // Sets the alignment with no image for any state; the green icon therefore has to be set
        // after this call.
        button.SetIconImages(row.align, -1, L"", -1, L"", -1, L"", -1, L"");
        button.SetIconImage(0, { true, green });
        // A right or bottom value other than zero marks the row as a stretched rectangle; the
        // others keep the icon's own size.
        if (row.offsets.right || row.offsets.bottom)
            button.ScaleIconRect(row.offsets);
        else
            button.SetIconOffset(row.offsets.left, row.offsets.top);
        auto shot = Snapshot();
        CxRect box = InkBox(*shot, [](uint32_t p) { return p == kGreen; });
        EXPECT_EQ(box, row.expected) << "alignment " << row.align << " offsets " << row.offsets.left << ","
                                     << row.offsets.top << ": " << box.left << "," << box.top << "," << box.right << ","
                                     << box.bottom;
    }
    // Icon draw mode 2 stretches it over the button; other modes draw none.
    button.SetIconDrawMode(2);
    EXPECT_EQ(InkBox(*Snapshot(), [](uint32_t p) { return p == kGreen; }), kButtonRect);
    // An empty box here means not one green pixel was drawn.
    button.SetIconDrawMode(1);
    EXPECT_EQ(InkBox(*Snapshot(), [](uint32_t p) { return p == kGreen; }), CxRect());
}

TEST_F(ButtonPaint, ContentPlacementClipsEachGroup)
{
    // Group A: the base's state colour; B: the background image; C: the icon.
    enum Group { A, B, C };
    // Leaves exactly one group visible by clearing the other two, so a drawn probe can only come
    // from the group under test.
    auto use = [this](Group g) {
        button.SetStateColors(g == A ? kRed : 0, g == A ? kRed : 0, 0, 0);
        button.SetStateImages(-1, L"", -1, L"", -1, L"", -1, L"");
        button.SetImageDrawMode(2);
        if (g == B)
            button.SetStateImageFiles(ImageFile("blue-b", 8, 8, kBlue), L"", L"", L"");
        // Like the background in draw mode 2, the icon is stretched over the whole button, so
        // corner and centre are meaningful probes for all three groups.
        button.SetIconImages(0, -1, L"", -1, L"", -1, L"", -1, L"");
        button.SetIconDrawMode(2);
        if (g == C)
            button.SetIconImage(0, { true, ImageFile("green-c", 8, 8, kGreen) });
    };
    // A group that is drawn but clipped misses the corner and still covers the centre. Kind 3
    // clips all three this way, while kinds 4 and 7 leave them out altogether.
    struct Row {
        int kind;
        bool cornerA, cornerB, cornerC; // drawn at the button's corner
        bool drawn;                     // drawn at its centre
    };
    const Row rows[] = {
        { 0, true, true, true, true },
        { 1, false, true, true, true },
        { 2, true, false, false, true },
        { 3, false, false, false, true },
        { 4, false, false, false, false },
        { 5, false, true, true, true },
        { 6, false, false, true, true },
        { 7, false, false, false, false },
    };
    for (const Row& row : rows) {
        // The kind goes in the low 16 bits and 30 in the high ones, so kind 3 is passed as
        // 0x001E0003.
        button.SetContentPlacement(static_cast<uint32_t>(row.kind) | 30u << 16);
        for (Group g : { A, B, C }) {
            use(g);
            auto shot = Snapshot();
            bool corner = g == A ? row.cornerA : g == B ? row.cornerB : row.cornerC;
            // (20, 20) is the button's first pixel and (70, 35) its centre.
            EXPECT_EQ(!Blank(shot->Pixel(20, 20)), corner) << "kind " << row.kind << " group " << "ABC"[g];
            EXPECT_EQ(!Blank(shot->Pixel(70, 35)), row.drawn) << "kind " << row.kind << " group " << "ABC"[g];
        }
    }
    // Kind 4 still draws the text and the edge lines.
    use(A);
    button.SetContentPlacement(4);
    button.AddOverlay(1, 3, kBlue, false, 2);
    button.SetTextColors(kGreen, kGreen, kGreen, kGreen, true);
    button.SetText(L"WWW", false);
    auto shot = Snapshot();
    Keep(*shot, "placement-4");
    // Row 48 is the last but one of the button, so the line has to be at least two pixels thick
    // there.
    EXPECT_EQ(shot->Pixel(70, 48), kBlue) << "the bottom edge line";
    EXPECT_GT(CountInk(*shot, kButtonRect).green, 5) << "the text";
    EXPECT_EQ(CountInk(*shot, kButtonRect).red, 0) << "no state colour";
}

// Uses coordinate images, so each probe tells not only whether something is drawn but which source
// pixel ended up there.
TEST_F(ButtonPaint, BackgroundDrawModes)
{
    // For mode 0 the 40 x 10 image starts at 20 + (100 - 40) / 2 = 50 and 20 + (30 - 10) / 2 = 30.
    // So (50, 30) shows source (0, 0), (89, 39) shows (39, 9), and the pixels just outside stay
    // blank.
    struct Probe {
        int x, y;
        int red; // -1: nothing drawn there
        // A value of -1 leaves green unchecked, for rows where only the horizontal mapping
        // matters.
        int green;
    };
    // In mode 1 columns 0 to 25 form the left cap and the last five the right one. A 32 px image
    // leaves column 26 to fill x 46 to 114; a 31 px image leaves none, so the gap stays blank.
    // Mode 9 repeats the middle third, columns 10 to 19, which is why x 60 shows column 10 again.
    // Mode 10 on 41 px keeps 20 columns on each side and fills with column 20.
    struct Row {
        const char* what;
        int mode;
        int w, h;
        CxRect margins;
        std::vector<Probe> probes;
    };
    // The button is (20, 20)-(120, 50), 100 x 30.
    const Row rows[] = {
        { "0: its size, centred", 0, 40, 10, {}, { { 50, 30, 0, 0 }, { 89, 39, 39, 9 }, { 49, 30, -1, 0 }, { 50, 29, -1, 0 } } },
        { "0 with margins: stretched inside them", 0, 40, 10, CxRect(2, 2, 2, 2), { { 22, 22, 0, 0 }, { 21, 21, -1, 0 }, { 117, 47, 39, 9 } } },
        { "another mode on an image of the button's size: drawn once", 3, 100, 30, {}, { { 20, 20, 0, 0 }, { 119, 49, 99, 29 } } },
        { "1 on a 32 px image: a middle of one column", 1, 32, 30, {}, { { 20, 25, 0, -1 }, { 45, 25, 25, -1 }, { 46, 25, 26, -1 }, { 100, 25, 26, -1 }, { 114, 25, 26, -1 }, { 115, 25, 27, -1 }, { 119, 25, 31, -1 } } },
        { "1 on a 31 px image: the two caps, no middle", 1, 31, 30, {}, { { 45, 25, 25, -1 }, { 70, 25, -1, 0 }, { 119, 25, 30, -1 } } },
        { "2: stretched", 2, 40, 10, CxRect(0, 0, 0, 0), { { 20, 20, 0, 0 }, { 119, 49, 39, 9 } } },
        { "3: tiled along the top", 3, 40, 10, {}, { { 60, 25, 0, 5 }, { 100, 20, 0, 0 }, { 30, 35, -1, 0 } } },
        { "4: nine-grid of thirds", 4, 30, 30, {}, { { 20, 20, 0, 0 }, { 119, 49, 29, 29 } } },
        { "7: nothing", 7, 40, 10, {}, { { 70, 35, -1, 0 }, { 20, 20, -1, 0 } } },
        { "8: centred", 8, 40, 10, {}, { { 50, 30, 0, 0 }, { 49, 30, -1, 0 } } },
        { "9: three parts, a third in the middle", 9, 30, 30, {}, { { 29, 25, 9, -1 }, { 60, 25, 10, -1 }, { 69, 25, 19, -1 }, { 119, 25, 29, -1 } } },
        { "10: three parts, one column in the middle", 10, 41, 30, {}, { { 39, 25, 19, -1 }, { 40, 25, 20, -1 }, { 90, 25, 20, -1 }, { 119, 25, 40, -1 } } },
        { "10 on an image as wide as the button: stretched", 10, 100, 10, {}, { { 20, 20, 0, 0 }, { 119, 49, 99, 9 } } },
        { "12: nothing", 12, 40, 10, {}, { { 70, 35, -1, 0 } } },
    };
    for (const Row& row : rows) {
        // Mode and margins stay on the shared button, so both are set for every row, even where
        // the margins are empty.
        button.SetImageDrawMode(row.mode);
        button.SetImageMargins(row.margins.left, row.margins.top, row.margins.right, row.margins.bottom);
        // The file name carries the size, so rows of equal size write the same content under the
        // same name.
        button.SetStateImageFiles(ImageFile("coord-" + std::to_string(row.w) + "x" + std::to_string(row.h), row.w, row.h, 0),
                                  L"", L"", L"");
        auto shot = Snapshot();
        Keep(*shot, "mode-" + std::to_string(row.mode));
        for (const Probe& p : row.probes) {
            uint32_t px = shot->Pixel(p.x, p.y);
            if (p.red < 0) {
                EXPECT_TRUE(Blank(px)) << row.what << " at " << p.x << "," << p.y;
                continue;
            }
            EXPECT_FALSE(Blank(px)) << row.what << " at " << p.x << "," << p.y;
            // Allows a difference of one for rounding when the image is scaled.
            EXPECT_NEAR(Red(px), p.red, 1) << row.what << " at " << p.x << "," << p.y;
            if (p.green >= 0)
                EXPECT_NEAR(Green(px), p.green, 1) << row.what << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(ButtonPaint, StateGrayGreysOnlyTheChosenBackgrounds)
{
    button.SetImageDrawMode(2);
    std::wstring red = ImageFile("gray-red", 8, 8, kRed);
    // The same red file in every state: any difference in colour must come from the grey flags.
    button.SetStateImageFiles(red, red, red, red);
    button.SetStateGray(false, false, true, false);
    for (int state : { kStateNormal, kStateHot, kStatePressed, kStateDisabled }) {
        SetButtonState(state);
        uint32_t p = Snapshot()->Pixel(70, 35);
        // Grey means three equal channels. Plain red has 255, 0, 0 and fails this, so a state
        // without the flag is recognised too.
        bool grey = Red(p) == Green(p) && Green(p) == int(p & 0xFF);
        EXPECT_EQ(grey, state == kStatePressed) << "state " << state << ": " << std::hex << p;
    }
}

// Compares three ways of measuring the same text: the simple drawer, the layout engine with
// wrapping, and the layout engine held to one line.
TEST_F(ButtonPaint, WithoutSingleLineTheTextWrapsAtTheLayoutWidthLessTheMargins)
{
    const std::wstring text = L"one two three four five six seven";
    button.SetTextPadding(CxRect(10, 0, 15, 0));
    button.SetText(text, false);
    // The device context serves only for measuring; nothing is drawn to the screen. The inner
    // block ends the graphics object before the context is released.
    gfx::HDC dc = gfx::GetDC(0);
    {
        CxGraphics g(dc, CxRect(0, 0, 1000, 1000));
        CxSize single = button.MeasureStateText(&g);
        EXPECT_GT(single.cx, 100);
        // The simple drawer measures one line whatever the format says.
        button.SetTextFormat(gfx::DT_WORDBREAK);
        EXPECT_EQ(button.MeasureStateText(&g), single);
        // The layout engine wraps at 100 - 25 px, as it does laid out by itself.
        button.SetSimpleTextFlag(false);
        CxSize wrapped = button.MeasureStateText(&g);
        // The direct layout call below takes its font from the graphics object, so it must be
        // given the button's font for the sizes to match.
        g.DefaultFont() = *button.GetFont();
        // The width is the button's 100 less the margins 10 and 15. The height is far more than
        // the text needs, so only the width limits the layout.
        gfx::Rect box { 0, 0, 75, 100000 };
        // With DT_CALCRECT the call draws nothing and writes the needed size back into the box.
        UiLib::LayoutText(&g, &button.TextBlock(), button.GetWndContext(), &box, text, nullptr,
                          gfx::DT_WORDBREAK | gfx::DT_CALCRECT, false, nullptr);
        EXPECT_EQ(wrapped, CxSize(box.right - box.left, box.bottom - box.top));
        EXPECT_LT(wrapped.cx, 90);
        // More than twice the single height, so the text took at least three lines.
        EXPECT_GT(wrapped.cy, 2 * single.cy);
        // With DT_SINGLELINE the width is the maximum size's, so one line.
        button.SetTextFormat(kButtonTextFormat);
        EXPECT_EQ(button.MeasureStateText(&g).cy, single.cy);
    }
    gfx::ReleaseDC(0, dc);
}

TEST_F(ButtonPaint, RotateFlipOneDrawsTheTextTurned)
{
    // A button 40 wide and 180 high: too narrow for the label across, with room for it along the
    // height.
    button.SetRect(CxRect(20, 10, 60, 190), false);
    button.SetLayoutRect(CxRect(20, 10, 60, 190), false);
    button.SetStateColors(kWhite, kWhite, kWhite, kWhite);
    button.SetTextColors(0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, true);
    button.SetFontSize(14);
    button.SetText(L"A long turned label", false);
    // The alpha test is needed because an unpainted pixel has red 0 and would otherwise count as
    // dark ink.
    auto dark = [](uint32_t p) { return (p >> 24) != 0 && Red(p) < 100; };
    CxRect flat = InkBox(*Snapshot(), dark);
    EXPECT_GT(flat.Width(), flat.Height()) << "drawn across first";
    button.SetTextRotation(1, 3);
    auto shot = Snapshot();
    Keep(*shot, "turned");
    CxRect turned = InkBox(*shot, dark);
    // Being twice as high as wide rules out text that was merely wrapped into a few short lines.
    EXPECT_GT(turned.Height(), 2 * turned.Width()) << turned.left << "," << turned.top << "," << turned.right << ","
                                                    << turned.bottom;
    EXPECT_GE(turned.left, 20);
    EXPECT_LE(turned.right, 60);
}

// Monitors of the window layer at one DPI for the length of a test.
class Dpi {
public:
    // Saves the monitors and the monitor source before replacing them, then describes a single
    // primary monitor and makes it the source of the DPI.
    explicit Dpi(int dpi)
        : m_monitors(ui::GetMonitors())
        , m_source(UiLib::GetMonitorSource())
    {
        ui::MonitorDesc m;
        m.rect = { 0, 0, 1920, 1080 };
        m.workArea = { 0, 0, 1920, 1040 };
        m.dpi = dpi;
        m.primary = true;
        ui::SetMonitors({ m });
        UiLib::UseWindowLayerMonitors();
    }
    // Restores both saved settings and then clears the cached DPI; without that, later tests could
    // still measure with this one's value.
    ~Dpi()
    {
        ui::SetMonitors(m_monitors);
        UiLib::SetMonitorSource(m_source);
        UiLib::ResetDpiCache();
    }

private:
    std::vector<ui::MonitorDesc> m_monitors;
    std::shared_ptr<UiLib::IMonitorSource> m_source;
};

// Covers sizing in Create, which scales for the DPI, and then SizeToImages with its two modes.
TEST_F(ButtonPaint, SizesFromTheImages)
{
    std::wstring wide = ImageFile("wide", 40, 12, kRed);
    std::wstring tall = ImageFile("tall", 16, 24, kBlue);
    {
        // 144 is 1.5 times 96. Width comes from the 40 px background and height from the 24 px
        // icon, giving 60 x 36, and the position (10, 10) becomes (15, 15). The block ends the DPI
        // change before the unscaled checks.
        Dpi dpi(144);
        ASSERT_EQ(UiLib::GetDpi(), 144);
        CxButton& b = Make<CxButton>();
        b.SetStateImageFiles(wide, L"", L"", L"");
        b.SetIconImage(3, { true, tall });
        // The rectangle has no size, so the images set before this call decide it.
        b.Create(host.GetHwnd(), CxRect(10, 10, 0, 0), 0);
        EXPECT_EQ(b.GetRect(), CxRect(15, 15, 15 + 60, 15 + 36)) << "the largest image, scaled";
    }
    // exact false only grows; exact true takes the images' size.
    CxButton& b = Make<CxButton>();
    b.SetRect(CxRect(0, 0, 100, 10), false);
    b.SetStateImageFiles(wide, L"", L"", L"");
    // Each side is handled by itself: the width 100 already exceeds the image's 40 and stays,
    // while the height grows from 10 to 12.
    b.SizeToImages(false);
    EXPECT_EQ(b.GetRect(), CxRect(0, 0, 100, 12));
    b.SizeToImages(true);
    EXPECT_EQ(b.GetRect(), CxRect(0, 0, 40, 12));
    EXPECT_EQ(b.GetImageSize(true), CxSize(40, 12));
    // No icon is set on this button, so the other kind of image size is empty.
    EXPECT_EQ(b.GetImageSize(false), CxSize(0, 0));
}

// A window interface whose window draws with Direct3D.
class D3DWindow : public CxWndInterface {
public:
    D3DWindow()
    {
        m_d3d.SetWindow(7);
        m_d3d.Create();
    }
    // Requests to repaint are ignored and there is no window handle; the Direct3D context is the
    // one thing this interface provides.
    void InvalidateRgn(const CxInvalidRegion*) override {}
    void InvalidateRect(const CxRect*) override {}
    ui::HWND GetHwnd() const override { return 0; }
    void Redraw() override {}
    // Points to a member, so it is valid only as long as this object lives.
    CxD3DContext* GetD3DContext() override { return &m_d3d; }

private:
    CxD3DContext m_d3d;
};

TEST_F(ButtonPaint, FitToTextStaysBetweenTheLimitsAndMeasuresAgainWhenTheWindowSwitchesToDirect3D)
{
    button.SetTextPadding(CxRect(6, 2, 6, 2));
    // Only the width is put to the test: the height limits of 0 and 1000 never take effect here.
    button.SetMinSize(CxPoint(50, 0), false);
    button.SetMaxSize(CxPoint(90, 1000), false);
    // The true asks the button to fit itself to the new text at once; other tests pass false to
    // keep their rectangle.
    button.SetText(L"a", true);
    EXPECT_EQ(button.GetRect().Width(), 50) << "raised to the minimum";
    EXPECT_EQ(button.GetRect().Height(), 30) << "the height was enough";
    button.SetText(L"a much longer text than ninety pixels", true);
    EXPECT_EQ(button.GetRect().Width(), 90) << "lowered to the maximum";
    // Lifts the upper limit, so the next width follows from the text unless the minimum of 50 is
    // larger.
    button.SetMaxSize(CxPoint(1000, 1000), false);
    button.SetText(L"Mid", true);
    gfx::HDC dc = gfx::GetDC(0);
    CxSize text;
    {
        CxGraphics g(dc, CxRect(0, 0, 1000, 1000));
        text = button.MeasureStateText(&g);
    }
    gfx::ReleaseDC(0, dc);
    // The measured text gets 6 px of padding on each side and is then raised to the minimum if it
    // is still narrower.
    EXPECT_EQ(button.GetRect().Width(), std::max(50, 6 + text.cx + 6));
    EXPECT_FALSE(button.TextBlock().measuredWithD3D);

    // Another window context that draws with Direct3D.
    CxButton& b = Make<CxButton>();
    D3DWindow window;
    CxWndContext context;
    context.SetWnd(&window);
    b.Attach(host.GetHwnd(), &context);
    b.SetText(L"Mid", true);
    EXPECT_FALSE(b.TextBlock().measuredWithD3D);
    // Switching the context is not enough by itself; the measurement is renewed by the second
    // Attach.
    context.SetUseD3D(true);
    b.Attach(host.GetHwnd(), &context); // attaching checks again
    EXPECT_TRUE(b.TextBlock().measuredWithD3D);
    EXPECT_GT(b.GetRect().Width(), 0);
    // The window and its context are locals, so the button lets go of them before they are
    // destroyed.
    b.Attach(0, nullptr);
}

TEST_F(ButtonPaint, AShrinkingTextRepaintsWhereTheLongerButtonWas)
{
    button.SetText(L"a rather long caption", true);
    CxRect wide = button.GetRect();
    // Painting and pumping first uses up the repaint caused by the long text. The rectangle read
    // later then belongs to the shrinking alone.
    Snapshot();
    Pump();
    button.SetText(L"ab", true);
    CxRect narrow = button.GetRect();
    // Without a real shrink on the right the check below would hold trivially, so the test stops
    // here.
    ASSERT_LT(narrow.right, wide.right);
    Pump(); // WM_PAINT of what was invalidated
    const CxRect& painted = host.LastPaintRect();
    // The painted area must cover the old extent and not just the new one, or the end of the long
    // button would remain on the window.
    EXPECT_LE(painted.left, wide.left);
    EXPECT_GE(painted.right, wide.right) << "the old right edge is painted over";
}

// The button is never added to a host. It has a size, a solid colour and a text, so any painting
// at all would show.
TEST_F(ButtonPaint, APaintWithoutAWindowContextDrawsNothing)
{
    CxButton& loose = Make<CxButton>();
    loose.SetRect(CxRect(0, 0, 40, 20), false);
    loose.SetStateColors(kRed, kRed, kRed, kRed);
    loose.SetText(L"x", false);
    auto surface = gfx::Surface::Create(40, 20);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    {
        // The graphics object lives in its own block, so it is gone before the device context is
        // deleted.
        CxGraphics g(dc, CxRect(0, 0, 40, 20));
        loose.Paint(&g, CxRect(0, 0, 40, 20), CxRect(0, 0, 40, 20), 0);
    }
    gfx::DeleteDC(dc);
    // An empty box over the whole surface means that no pixel received any alpha.
    EXPECT_EQ(InkBox(*surface, [](uint32_t p) { return !Blank(p); }), CxRect());
}

} // namespace
