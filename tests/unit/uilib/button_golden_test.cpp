// A toolbar button with icon and text in its four states, painted by its host
// window and compared with its golden image by ImageMagick's compare.
// CORVANA_UPDATE_GOLDEN=1 writes a new one.
#include "ctrl_test_support.h"
#include "paint_test_support.h"

#include "uilib/controls/button.h"

#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ctrltest;

namespace {

// Widens byte by byte, which keeps ASCII paths intact but would not decode UTF-8.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A 12 x 12 skin: a one-pixel frame around a fill, for a nine-grid of 3.
std::wstring Skin(const std::string& name, uint32_t fill, uint32_t frame)
{
    // With nine-grid margins of 3 the one-pixel frame falls wholly in the outer cells, and the 6 x
    // 6 middle is plain fill.
    auto s = gfx::Surface::Create(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            s->SetPixel(x, y, x == 0 || y == 0 || x == 11 || y == 11 ? frame : fill);
    std::string path = testing::TempDir() + "golden-skin-" + name + ".png";
    EXPECT_TRUE(s->WritePng(path));
    return Wide(path);
}

// A 16 x 16 round icon of one colour.
std::wstring Dot(const std::string& name, uint32_t colour)
{
    auto s = gfx::Surface::Create(16, 16);
    // The centre lies between pixels 7 and 8. Pixel (1, 7) is 6.52 away and stays transparent, (2,
    // 7) is 5.52 away and is coloured, so the dot spans columns 2 to 13.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            s->SetPixel(x, y, std::hypot(x - 7.5, y - 7.5) <= 6.5 ? colour : 0);
    std::string path = testing::TempDir() + "golden-dot-" + name + ".png";
    EXPECT_TRUE(s->WritePng(path));
    return Wide(path);
}

// Returns what the command wrote to its standard output, or an empty string if it could not be
// started. The exit status is dropped, so the caller must judge by the text.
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

class ButtonGolden : public CtrlHostFixture {};

TEST_F(ButtonGolden, IconAndTextInTheFourStatesMatchTheGoldenImage)
{
    (void)painttest::kPinnedFonts;
    const std::wstring skins[] = { Skin("normal", 0xFFF4F4F4, 0xFFC8C8C8), Skin("hot", 0xFFE4EEFB, 0xFF6FA0E0),
                                   Skin("pressed", 0xFFC9DCF5, 0xFF3A78C8), Skin("disabled", 0xFFEEEEEE, 0xFFDDDDDD) };
    const std::wstring icons[] = { Dot("normal", 0xFF2D7FE0), Dot("hot", 0xFF1E6AC8), Dot("pressed", 0xFF1458A8),
                                   Dot("disabled", 0xFFB0B0B0) };
    // Lefts are 8, 84, 160 and 236, each button 70 wide with a gap of 6; the last ends at 306,
    // inside the 312 px strip.
    for (int state = 0; state < 4; ++state) {
        CxButton& b = Make<CxButton>();
        Add(&b, CxRect(8 + state * 76, 8, 8 + state * 76 + 70, 36));
        // Every button gets all four skins and icons, so only its state decides which of them
        // shows.
        b.SetStateImageFiles(skins[0], skins[1], skins[2], skins[3]);
        for (int i = 0; i < 4; ++i)
            b.SetStateImageMargins(i, CxRect(3, 3, 3, 3));
        b.SetImageDrawMode(4);
        b.SetIconAlign(0);
        b.SetIconOffset(8, 0);
        for (int i = 0; i < 4; ++i)
            b.SetIconImage(i, { true, icons[i] });
        b.SetFontName(L"微软雅黑");
        b.SetFontSize(9);
        b.SetTextPadding(CxRect(28, 0, 4, 0));
        b.SetTextColors(0xFF333333, 0xFF1E6AC8, 0xFF1458A8, 0xFFAAAAAA, true);
        b.SetText(L"Join", false);
        // The disabled look is reached through SetEnabled, the other three by setting the state
        // directly, without mouse input.
        if (state == kStateDisabled)
            b.SetEnabled(false);
        else
            b.SetState(&state);
    }
    auto shot = Snapshot();
    // Only the toolbar: 8 + 4 * 76 by 44.
    auto strip = gfx::Surface::Create(312, 44);
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 312; ++x)
            strip->SetPixel(x, y, shot->Pixel(x, y));
    std::string golden = std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/gfx/button-states.png";
    std::string drawn = std::string(CORVANA_BINARY_DIR) + "/button-states.png";
    bool update = std::getenv("CORVANA_UPDATE_GOLDEN") != nullptr;
    // An update run overwrites the golden image and returns before comparing, so it passes
    // whatever was drawn.
    ASSERT_TRUE(strip->WritePng(update ? golden : drawn));
    if (update)
        return;
    // The metric is printed on standard error, hence the redirection; "null:" discards the
    // difference image, and the fuzz lets slightly different colours count as equal.
    std::string out = RunCommand("compare -metric AE -fuzz 10% '" + golden + "' '" + drawn + "' null: 2>&1");
    char* end = nullptr;
    double differing = std::strtod(out.c_str(), &end);
    // If no number was parsed, strtod returns 0, which would pass as a perfect match; the end
    // pointer tells the two apart.
    ASSERT_NE(end, out.c_str()) << "compare said: " << out;
    // Half a percent of 13728 pixels is 68.64, so 68 differing pixels pass and 69 fail.
    EXPECT_LE(differing, 312 * 44 * 0.005) << drawn << " against " << golden;
}
