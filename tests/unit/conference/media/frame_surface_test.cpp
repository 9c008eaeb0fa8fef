/*
 * Checks that an I420 frame uploaded to a surface comes out in the right colours and place on
 * Direct3D, Direct2D and GDI+. Frames with four flat quadrants are uploaded under a tick, drawn
 * over a band colour and read back at probe points; the expected colours come from ffmpeg, which
 * must be on the path. Further tests cover stretch modes, cropping, the skipping of old or short
 * frames, and a failed texture lock. An upload must come before the draw that is to show it, and
 * in the tests that probe the picture, EndDraw comes before the pixels are read.
 */
#include "conference/media/frame_surface.h"
#include "conference/media/i420.h"

#include "tests/unit/uilib/paint_test_support.h"

#include "platform/gfx/faults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using painttest::Canvas;
using painttest::FakeWindows;
using painttest::Tech;

constexpr int kW = 640, kH = 480;
// Four flat quadrants (Y, U, V): top-left, top-right, bottom-left, bottom-right.
constexpr uint8_t kQuadrants[4][3] = { { 81, 90, 240 }, { 145, 54, 34 }, { 41, 240, 110 }, { 210, 16, 146 } };
constexpr uint32_t kBand = 0xFF123456; // what the target held before the draw

// Builds a frame of flat colours, so scaling changes nothing inside a quadrant and probes away
// from the borders can be compared closely.
FrameBuffer QuadrantFrame(int w, int h)
{
    FrameBuffer f(uint32_t(I420Size(h, w, (w + 1) / 2, (w + 1) / 2)));
    StI420View v = MakeI420View(f.data.get(), w, h);
    // Numbers the quadrants as in the table: in 640 x 480, the point (400, 100) gives 0 + 1 = 1,
    // top-right.
    auto quadrant = [&](int x, int y) { return (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            const_cast<uint8_t*>(v.y)[y * w + x] = kQuadrants[quadrant(x, y)][0];
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < v.strideUV; ++x) {
            // Chroma has half the resolution, so its place is doubled to find the quadrant: sample
            // 160 stands for column 320, the first of the right half.
            int q = quadrant(x * 2, y * 2);
            const_cast<uint8_t*>(v.u)[y * v.strideUV + x] = kQuadrants[q][1];
            const_cast<uint8_t*>(v.v)[y * v.strideUV + x] = kQuadrants[q][2];
        }
    return f;
}

// ffmpeg's own conversion of the same bytes: the BGRA pixel of each quadrant's centre.
std::vector<uint32_t> FfmpegQuadrantColours(const FrameBuffer& frame)
{
    std::string dir = ::testing::TempDir();
    std::string in = dir + "/quadrants.yuv", out = dir + "/quadrants.bgra";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(frame.data.get()), frame.size);
    std::string cmd = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) + "x" + std::to_string(kH)
        + " -i '" + in + "' -f rawvideo -pix_fmt bgra '" + out + "'";
    // An empty result stands for failure; callers require four colours before they use any.
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> px((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (px.size() != size_t(kW) * kH * 4)
        return {};
    std::vector<uint32_t> colours;
    for (auto [x, y] : { std::pair { kW / 4, kH / 4 }, { 3 * kW / 4, kH / 4 }, { kW / 4, 3 * kH / 4 }, { 3 * kW / 4, 3 * kH / 4 } }) {
        const uint8_t* p = &px[(size_t(y) * kW + x) * 4];
        // The bytes come as blue, green, red, alpha. They are put together as 0xAARRGGBB with a
        // full alpha, the form of kBand and of the colours compared with it.
        colours.push_back(0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    return colours;
}

// Covers all four bytes, alpha included.
bool Near(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::string Hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Paints the whole target with the band colour after the context cleared it.
void PaintBands(Canvas& c, Tech tech)
{
    // The three ways must give the same colour, since the band probes compare with kBand whatever
    // the back end.
    if (tech == Tech::D3D) {
        c.D3D()->GetDevice()->Clear(0, nullptr, gfx::d3d::D3DCLEAR_TARGET, kBand, 1, 0);
    } else if (tech == Tech::D2D) {
        gfx::d2d::ColorF band { 0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1 };
        c.D2D()->GetTarget()->Clear(&band);
    } else {
        gfx::HDC dc = c.g->GetHdc();
        // GDI colours have red in the lowest byte, so 0x563412 is red 0x12, green 0x34, blue 0x56.
        gfx::HBRUSH brush = gfx::CreateSolidBrush(0x563412);
        gfx::Rect all { 0, 0, 1000, 500 };
        gfx::FillRect(dc, &all, brush);
        gfx::DeleteObject(brush);
        c.g->ReleaseHdc(dc);
    }
}

// 640 x 480 into 1000 x 500: the picture fills 666 x 500 from x 167.
constexpr gfx::Rect kTarget { 0, 0, 1000, 500 };
// 500 * 640 / 480 gives 666 after cutting, and (1000 - 666) / 2 = 167. The right band starts at
// 167 + 666 = 833.
constexpr int kFitX = 167, kFitW = 666;

struct Probe {
    int x, y;
    int quadrant; // -1: a band
};
// The picture probes sit at the quadrants' middles: 167 + 166 = 333 and 167 + 499 = 666 across,
// 125 and 375 down. The others lie left of 167 or right of 832.
const Probe kProbes[] = {
    { kFitX + kFitW / 4, 125, 0 }, { kFitX + 3 * kFitW / 4, 125, 1 }, { kFitX + kFitW / 4, 375, 2 },
    { kFitX + 3 * kFitW / 4, 375, 3 }, { 80, 250, -1 }, { 920, 250, -1 }, { 2, 2, -1 }, { 997, 497, -1 },
};

const Tech kBackEnds[] = { Tech::D3D, Tech::D2D, Tech::GdiPlus };

TEST(FrameSurface, EachBackEndDrawsFfmpegsColoursLetterboxed)
{
    FrameBuffer frame = QuadrantFrame(kW, kH);
    std::vector<uint32_t> want = FfmpegQuadrantColours(frame);
    ASSERT_EQ(want.size(), 4u) << "ffmpeg did not convert the frame";
    FakeWindows windows;
    for (Tech tech : kBackEnds) {
        for (int mode : { gfx::COLORONCOLOR, gfx::HALFTONE }) {
            SCOPED_TRACE(std::string(painttest::Name(tech)) + " mode " + std::to_string(mode));
            Canvas c(tech, windows, 1000, 500);
            CxFrameSurface surface;
            surface.Upload(c.g.get(), 7, &frame, kW, kH, 1);
            // Painted between upload and draw, so a band probe shows whether Draw touched pixels
            // outside the picture.
            PaintBands(c, tech);
            surface.Draw(c.g.get(), kTarget, nullptr, mode);
            c.g->EndDraw();
            for (const Probe& p : kProbes) {
                uint32_t got = c.At(p.x, p.y);
                uint32_t expected = p.quadrant < 0 ? kBand : want[size_t(p.quadrant)];
                EXPECT_TRUE(Near(got, expected)) << "at " << p.x << "," << p.y << ": " << Hex(got) << " want " << Hex(expected);
            }
            // The picture's edges: the first and last columns are the picture, the next ones out the band.
            EXPECT_TRUE(Near(c.At(kFitX, 125), want[0], 12)) << Hex(c.At(kFitX, 125));
            // Column 832 is the picture's last. The edge columns get a tolerance of 12 instead of
            // 3, as smoothing may change them.
            EXPECT_TRUE(Near(c.At(kFitX + kFitW - 1, 375), want[3], 12)) << Hex(c.At(kFitX + kFitW - 1, 375));
            // Exact equality: even a slight blend of the picture into the band fails.
            EXPECT_EQ(c.At(kFitX - 1, 125), kBand);
            EXPECT_EQ(c.At(kFitX + kFitW, 375), kBand);
        }
    }
}

// The stretch mode reaches GDI: nearest copies pixels, smooth mixes the
// neighbours of a one-pixel checkerboard stretched threefold.
TEST(FrameSurface, GdiStretchModesReachTheDc)
{
    const int w = 16, h = 16;
    FrameBuffer frame(uint32_t(I420Size(h, w, w / 2, w / 2)));
    StI420View v = MakeI420View(frame.data.get(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            const_cast<uint8_t*>(v.y)[y * w + x] = ((x + y) & 1) ? 235 : 16;
    // Chroma at 128 is neutral, so the board is black and white and one colour channel is enough
    // to judge it.
    std::fill(frame.data.get() + w * h, frame.data.get() + frame.size, 128);
    FakeWindows windows;
    std::vector<uint32_t> seen[2];
    for (int i = 0; i < 2; ++i) {
        Canvas c(Tech::GdiPlus, windows, 48, 48);
        CxFrameSurface surface;
        surface.Upload(c.g.get(), 7, &frame, w, h, 1);
        // 16 pixels stretched to 48 make blocks of three, so the row y = 1 read below is the
        // middle line of the first block row.
        surface.Draw(c.g.get(), { 0, 0, 48, 48 }, nullptr, i == 0 ? gfx::COLORONCOLOR : gfx::HALFTONE);
        EXPECT_EQ(gfx::GetStretchBltMode(c.g->GetHdc()), i == 0 ? gfx::COLORONCOLOR : gfx::HALFTONE);
        for (int x = 0; x < 48; ++x)
            seen[i].push_back(c.At(x, 1) & 0xFF);
    }
    // Counts values from 41 to 214, neither near black nor near white, which arise when neighbours
    // are mixed.
    auto mid = [](const std::vector<uint32_t>& row) {
        int n = 0;
        for (uint32_t b : row)
            n += b > 40 && b < 215;
        return n;
    };
    EXPECT_EQ(mid(seen[0]), 0); // only black and white
    EXPECT_GT(mid(seen[1]), 8); // greys between them
}

TEST(FrameSurface, CropShowsOneQuarterOnDirect3DOnly)
{
    FrameBuffer frame = QuadrantFrame(kW, kH);
    std::vector<uint32_t> want = FfmpegQuadrantColours(frame);
    ASSERT_EQ(want.size(), 4u);
    LayoutRegion crop;
    // Half of 640 x 480 each way is 320 x 240, the same ratio as the whole frame. The picture
    // keeps its place in the target, and the same probes serve with and without the crop.
    crop.left = "1/2", crop.top = "0/1", crop.width = "1/2", crop.height = "1/2"; // the top-right quarter
    LayoutRegion emptyCrop;
    emptyCrop.left = "1/2", emptyCrop.top = "1/2"; // no width or height: the whole frame
    FakeWindows windows;
    for (Tech tech : kBackEnds) {
        for (const LayoutRegion* region : { &crop, &emptyCrop }) {
            // When the crop applies, all four picture probes must show the colour of quadrant 1.
            // Direct2D and GDI+ are expected to draw the whole frame even with a crop given.
            bool quarter = tech == Tech::D3D && region == &crop;
            SCOPED_TRACE(std::string(painttest::Name(tech)) + (region == &crop ? " crop" : " empty crop"));
            Canvas c(tech, windows, 1000, 500);
            CxFrameSurface surface;
            surface.Upload(c.g.get(), 7, &frame, kW, kH, 1);
            PaintBands(c, tech);
            surface.Draw(c.g.get(), kTarget, region, gfx::HALFTONE);
            c.g->EndDraw();
            for (const Probe& p : kProbes) {
                uint32_t expected = p.quadrant < 0 ? kBand : want[size_t(quarter ? 1 : p.quadrant)];
                EXPECT_TRUE(Near(c.At(p.x, p.y), expected)) << "at " << p.x << "," << p.y << ": " << Hex(c.At(p.x, p.y));
            }
        }
    }
}

TEST(FrameSurface, UploadsConvertOncePerNewerTick)
{
    FakeWindows windows;
    FrameBuffer first = QuadrantFrame(kW, kH);
    FrameBuffer grey(first.size);
    std::fill(grey.data.get(), grey.data.get() + grey.size, 128);
    for (Tech tech : kBackEnds) {
        SCOPED_TRACE(painttest::Name(tech));
        Canvas c(tech, windows, 1000, 500);
        CxFrameSurface surface;
        surface.Upload(c.g.get(), 7, &first, kW, kH, 10);
        EXPECT_EQ(surface.LastTick(), 10u);
        EXPECT_EQ(surface.Width(), kW);
        auto* texture = surface.Texture();
        auto* bitmap = surface.Bitmap();
        const FrameBuffer* pixels = surface.Pixels();
        // Direct3D holds a texture and no pixels of its own, Direct2D a bitmap and pixels, GDI+
        // pixels alone.
        EXPECT_EQ(texture != nullptr, tech == Tech::D3D);
        EXPECT_EQ(bitmap != nullptr, tech == Tech::D2D);
        EXPECT_EQ(pixels != nullptr, tech != Tech::D3D);
        if (tech == Tech::D3D)
            EXPECT_EQ(surface.Key(), 7u);
        // New pixels under the same (or an older) tick do not show.
        surface.Upload(c.g.get(), 7, &grey, kW, kH, 10);
        surface.Upload(c.g.get(), 7, &grey, kW, kH, 9);
        surface.Draw(c.g.get(), kTarget, nullptr, gfx::HALFTONE);
        c.g->EndDraw();
        uint32_t topLeft = c.At(kFitX + kFitW / 4, 125);
        // Still the quadrant's colour: had either repeated upload been taken, this would be
        // mid-grey.
        EXPECT_FALSE(Near(topLeft, 0xFF808080u, 20)) << Hex(topLeft);
        // A newer tick of the same size keeps the texture or bitmap and converts.
        surface.Upload(c.g.get(), 7, &grey, kW, kH, 11);
        EXPECT_EQ(surface.Texture(), texture);
        EXPECT_EQ(surface.Bitmap(), bitmap);
        EXPECT_EQ(surface.Pixels(), pixels);
        // A new size makes a new one, once.
        FrameBuffer small = QuadrantFrame(320, 240);
        surface.Upload(c.g.get(), 7, &small, 320, 240, 12);
        auto* texture2 = surface.Texture();
        auto* bitmap2 = surface.Bitmap();
        EXPECT_EQ(surface.Width(), 320);
        if (tech == Tech::D3D)
            EXPECT_NE(texture2, nullptr);
        if (tech == Tech::D2D)
            EXPECT_NE(bitmap2, nullptr);
        // Four bytes a pixel: 320 * 240 * 4 = 307,200.
        if (tech != Tech::D3D)
            EXPECT_EQ(surface.Pixels()->size, 320u * 240 * 4);
        surface.Upload(c.g.get(), 7, &small, 320, 240, 13);
        EXPECT_EQ(surface.Texture(), texture2);
        EXPECT_EQ(surface.Bitmap(), bitmap2);
        // A frame shorter than its size says is not used.
        FrameBuffer cut(100);
        // A 320 x 240 frame needs 76,800 + 2 * 19,200 = 115,200 bytes, and this one has 100. The
        // tick stays at 13, so a refused frame doesn't count as the newest.
        surface.Upload(c.g.get(), 7, &cut, 320, 240, 14);
        EXPECT_EQ(surface.LastTick(), 13u);
        surface.Upload(c.g.get(), 7, nullptr, 320, 240, 15);
        EXPECT_EQ(surface.LastTick(), 13u);
    }
}

TEST(FrameSurface, FailedLockSkipsTheFrameAndTheNextConverts)
{
    FakeWindows windows;
    FrameBuffer quadrants = QuadrantFrame(kW, kH);
    std::vector<uint32_t> want = FfmpegQuadrantColours(quadrants);
    ASSERT_EQ(want.size(), 4u);
    FrameBuffer grey(quadrants.size);
    std::fill(grey.data.get(), grey.data.get() + grey.size, 128);
    // Draws what the surface holds now on a canvas of its own, so it can be called again after
    // each upload without the remains of an earlier draw.
    auto topLeftAfterDraw = [&](CxFrameSurface& s) {
        Canvas c(Tech::D3D, windows, 1000, 500);
        s.Draw(c.g.get(), kTarget, nullptr, gfx::HALFTONE);
        c.g->EndDraw();
        return c.At(kFitX + kFitW / 4, 125);
    };
    Canvas c(Tech::D3D, windows, 1000, 500);
    CxFrameSurface surface;
    surface.Upload(c.g.get(), 7, &grey, kW, kH, 1);
    // The fault covers just the upload at tick 2 and is cleared before anything is drawn.
    gfx::TestFaults().lockRect = true;
    surface.Upload(c.g.get(), 7, &quadrants, kW, kH, 2);
    gfx::ResetTestFaults();
    // The tick moves on although the pixels were not converted. A repeat under tick 2 would count
    // as old, so the next attempt comes with 3.
    EXPECT_EQ(surface.LastTick(), 2u);
    // The grey of tick 1 must still be there, neither replaced nor lost.
    EXPECT_TRUE(Near(topLeftAfterDraw(surface), 0xFF808080u, 3)) << "the skipped frame showed";
    surface.Upload(c.g.get(), 7, &quadrants, kW, kH, 3);
    EXPECT_TRUE(Near(topLeftAfterDraw(surface), want[0])) << Hex(topLeftAfterDraw(surface));
}

} // namespace
