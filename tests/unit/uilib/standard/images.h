/*
 * Draws a fixed set of images and registers their PNG bytes as program resources under integer
 * ids. Register() builds each image through Png(), which paints a surface, writes it to the
 * temporary directory and reads the file back. The byte vectors and the entry list are static, so
 * the data pointers in the entries stay valid after Register() returns. A fixture calls Register()
 * in its SetUp and stops the test when it returns false.
 */
#pragma once
// The program's image bundle of these tests: solid squares and bars whose
// colours a pixel probe can tell apart.
#include "platform/gfx/surface.h"
#include "platform/sys/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stdimages {

// The texts of these tests in the fonts the build pins.
inline const bool kPinnedFonts = [] {
    // The final 0 keeps a FONTCONFIG_FILE that the environment already sets.
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

inline constexpr int kCollapsedIcon = 9101, kExpandedIcon = 9102;
inline constexpr int kThumb = 9201, kBar = 9202, kTrack = 9203;
inline constexpr int kToggleOff = 9301, kToggleOn = 9302, kToggleOther = 9303;
inline constexpr int kIconSize = 16, kThumbWidth = 20;

inline constexpr uint32_t kCollapsedColour = 0xFF2040C0, kExpandedColour = 0xFF20A040;
inline constexpr uint32_t kThumbColour = 0xFFC02020, kTrackColour = 0xFF808080;
inline constexpr uint32_t kBarLeftColour = 0xFFE0C000, kBarRightColour = 0xFF00C0E0;

// A w x h image, the left half one colour and the right half another.
inline std::vector<unsigned char> Png(int w, int h, uint32_t left, uint32_t right)
{
    auto s = gfx::Surface::Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->SetPixel(x, y, x < w / 2 ? left : right);
    // Size and both colours go into the name, so two different images never share a file.
    std::string path = testing::TempDir() + "std-" + std::to_string(w) + "x" + std::to_string(h) + "-"
                       + std::to_string(left) + "-" + std::to_string(right) + ".png";
    EXPECT_TRUE(s->WritePng(path));
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline bool Register()
{
    // A function-local static runs its initializer once, so later fixtures get the first result, a
    // failure included, and the bundle is not registered twice.
    static const bool done = [] {
        static const std::vector<unsigned char> images[] = {
            Png(kIconSize, kIconSize, kCollapsedColour, kCollapsedColour),
            Png(kIconSize, kIconSize, kExpandedColour, kExpandedColour),
            Png(kThumbWidth, 20, kThumbColour, kThumbColour),
            Png(100, 10, kBarLeftColour, kBarRightColour),
            Png(200, 10, kTrackColour, kTrackColour),
            Png(16, 16, 0xFF404040, 0xFF404040),
            Png(16, 16, 0xFF00FF00, 0xFF00FF00),
            Png(18, 18, 0xFFFF00FF, 0xFFFF00FF),
        };
        // Matched to images by position: the fourth id, kBar, belongs to the fourth image, 100 x
        // 10 in two colours. A new image needs its id at the same place.
        const int ids[] = { kCollapsedIcon, kExpandedIcon, kThumb, kBar, kTrack, kToggleOff, kToggleOn, kToggleOther };
        static std::vector<sys::ResourceEntry> entries;
        for (size_t i = 0; i < std::size(ids); ++i)
            entries.push_back({ "PNG", ids[i], images[i].data(), images[i].size() });
        sys::RegisterResourceBundle("uilib-standard-images", entries, true);
        // Success means that the program module resolves one of the ids, not merely that the
        // registration call was made.
        return sys::FindResource(sys::kProgramModule, "PNG", kThumb).has_value();
    }();
    return done;
}

} // namespace stdimages
