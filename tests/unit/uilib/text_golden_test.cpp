// One text scene (wrapped, justified, shortened with "...", markup with a
// link) drawn by the text engines on each back end and compared with its golden
// image by ImageMagick's compare. CORVANA_UPDATE_GOLDEN=1 writes new ones.
#include "paint_test_support.h"

#include "uilib/paint/text_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace gfx;
using namespace painttest;

namespace {

constexpr int kW = 240, kH = 150;

// Both engines are exercised here: three LayoutText calls share one CxDrawCache and differ only in
// box and flags, then DrawMarkupText draws the tagged text without a cache. Any change to a box,
// string, colour or font changes the goldens of all back ends.
void DrawTextScene(CxGraphics* g)
{
    UiFillRect(g, { 0, 0, kW, kH }, CxArgb(254, 250, 250, 250));
    g->DefaultFont() = LogFont { .height = -13, .weight = 400, .faceName = L"微软雅黑" };
    CxDrawCache cache;
    cache.Create(g);
    g->Brush().SetColor(CxArgb(254, 40, 40, 40));
    Rect wrap { 6, 4, 120, 50 };
    UiLib::LayoutText(g, nullptr, nullptr, &wrap, L"会议 Meeting notes wrap over lines", nullptr, DT_WORDBREAK, false, &cache);
    Rect justify { 126, 4, 234, 50 };
    UiLib::LayoutText(g, nullptr, nullptr, &justify, L"两端对齐的文字分布在整行", nullptr, UiLib::kJustifyChars, false, &cache);
    Rect dots { 6, 56, 234, 76 };
    UiLib::LayoutText(g, nullptr, nullptr, &dots, L"A single line that is far too long for its box", nullptr,
        DT_SINGLELINE | DT_END_ELLIPSIS, false, &cache);
    cache.ReleaseGdiFont();
    Rect markup { 6, 84, 234, 146 };
    StLinkArea links[kLinkAreaCapacity];
    // count goes in holding the capacity of links, and its address is passed along with the array.
    int count = kLinkAreaCapacity;
    UiLib::DrawMarkupText(g, nullptr, nullptr, &markup, L"{b}Join{/b} <c #D03020>now</c>: <a><d #7>open the room</a> 会议", links,
        &count, 0, false, nullptr);
}

// Returns what the command wrote to standard output, or an empty string if the pipe can't be
// opened. The exit status is dropped, so the caller has to judge by the text.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

} // namespace

TEST(TextGolden, TextSceneOnEachBackEndMatchesItsGoldenImage)
{
    FakeWindows windows;
    for (Tech t : kAll) {
        std::string name = t == Tech::GdiPlus ? "text-gdiplus" : t == Tech::D2D ? "text-d2d" : "text-d3d";
        std::string golden = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/gfx/" + name + ".png";
        std::string drawn = std::string(CORVANA_BINARY_DIR) + "/" + name + ".png";
        {
            Canvas c(t, windows, kW, kH);
            DrawTextScene(c.g.get());
            // Drawing has to end before the pixels are read and written out.
            c.g->EndDraw();
            bool update = std::getenv("CORVANA_UPDATE_GOLDEN") != nullptr;
            ASSERT_TRUE(c.Pixels().WritePng(update ? golden : drawn)) << name;
            // In update mode the picture just written is the golden itself, so there is nothing to
            // compare.
            if (update)
                continue;
        }
        // compare prints its metric on standard error, so 2>&1 is needed for the pipe to see it.
        // AE counts differing pixels, and the fuzz lets near colours pass as equal.
        std::string out = RunCommand("compare -metric AE -fuzz 10% '" + golden + "' '" + drawn + "' null: 2>&1");
        char* end = nullptr;
        double differing = std::strtod(out.c_str(), &end);
        // If no number was read, strtod returns 0 and leaves end at the start; without this check
        // an error message would pass as a perfect match.
        ASSERT_NE(end, out.c_str()) << name << ": compare said: " << out;
        // The limit is 240 * 150 * 0.005 = 180 pixels.
        EXPECT_LE(differing, kW * kH * 0.005) << name << ": " << drawn << " against " << golden;
    }
}
