// What frame drawing uses: 32-bit DIB stretches with their stretch modes, the
// 2-D transformation matrix of sprites, bitmap copies from memory and bitmap
// draws with an interpolation mode.

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace gfx;

namespace {

// A 4 x 2 top-down picture: row 0 red, green, blue, white; row 1 black, grey,
// cyan, magenta (BGRA words).
const std::vector<uint32_t> kPicture = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
    0xFF000000, 0xFF808080, 0xFF00FFFF, 0xFFFF00FF };

// A negative height means that the top row comes first in memory. The image size uses the absolute
// height, so 4 x -2 and 4 x 2 both give 32 bytes; the other header fields stay zero, including the
// compression.
DibInfo Info(int w, int h)
{
    DibInfo info {};
    info.header.biWidth = w;
    info.header.biHeight = h;
    info.header.biBitCount = 32;
    info.header.biSizeImage = uint32_t(w * std::abs(h) * 4);
    return info;
}

// Members are built in the order they are declared, so the surface must stay ahead of the DC that
// is made from it. The fill colour does not occur in kPicture, which lets a test tell an untouched
// pixel from a copied one.
struct Target {
    SurfacePtr s { Surface::Create(16, 8) };
    HDC dc { CreateSurfaceDC(s) };
    Target() { s->Fill(0xFF445566); }
    ~Target() { DeleteDC(dc); }
};

TEST(VideoBlit, StretchDIBitsCopiesTopDownAndBottomUp)
{
    // Both bitmaps describe the same picture, one with its rows reversed in memory and a positive
    // height, so both passes expect the same pixels on the target.
    DibInfo topDown = Info(4, -2), bottomUp = Info(4, 2);
    // The bottom-up bitmap holds the rows the other way round in memory.
    std::vector<uint32_t> flipped(kPicture.begin() + 4, kPicture.end());
    flipped.insert(flipped.end(), kPicture.begin(), kPicture.begin() + 4);
    for (auto [info, bits] : { std::pair { &topDown, &kPicture }, { &bottomUp, &flipped } }) {
        Target t;
        // The call returns the mode it replaces, which also shows what a new DC starts with.
        EXPECT_EQ(SetStretchBltMode(t.dc, COLORONCOLOR), BLACKONWHITE);
        // 4 x 2 stretched to 8 x 4 at (2, 1): every source pixel becomes 2 x 2.
        EXPECT_EQ(StretchDIBits(t.dc, 2, 1, 8, 4, 0, 0, 4, 2, bits->data(), info, DIB_RGB_COLORS, SRCCOPY), 2);
        // Halving the target position gives the source pixel: at x 5, y 3 it is index 1 * 4 + 2 =
        // 6, the cyan one.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(t.s->Pixel(2 + x, 1 + y), kPicture[size_t((y / 2) * 4 + x / 2)]) << x << "," << y;
        // One probe just outside each side of the 8 x 4 area: left, right (2 + 8 = 10), above and
        // below (1 + 4 = 5).
        EXPECT_EQ(t.s->Pixel(1, 1), 0xFF445566u);
        EXPECT_EQ(t.s->Pixel(10, 1), 0xFF445566u);
        EXPECT_EQ(t.s->Pixel(2, 0), 0xFF445566u);
        EXPECT_EQ(t.s->Pixel(2, 5), 0xFF445566u);
    }
}

TEST(VideoBlit, StretchDIBitsTakesASourcePartTheModeAndTheOrigin)
{
    DibInfo info = Info(4, -2);
    {
        Target t;
        // The viewport origin moves logical (0, 0) to pixel (3, 2), so the two copied pixels land
        // at x 3 and 4, and x 5 keeps the fill.
        SetViewportOrgEx(t.dc, 3, 2, nullptr);
        // The source's right half of row 1 (cyan, magenta) 1:1 at logical (0, 0).
        EXPECT_EQ(StretchDIBits(t.dc, 0, 0, 2, 1, 2, 1, 2, 1, kPicture.data(), &info, DIB_RGB_COLORS, SRCCOPY), 1);
        EXPECT_EQ(t.s->Pixel(3, 2), 0xFF00FFFFu);
        EXPECT_EQ(t.s->Pixel(4, 2), 0xFFFF00FFu);
        EXPECT_EQ(t.s->Pixel(5, 2), 0xFF445566u);
    }
    // Black next to white stretched eightfold: nearest gives only the two, halftone greys between.
    std::vector<uint32_t> pair = { 0xFF000000, 0xFFFFFFFF };
    DibInfo two = Info(2, -1);
    int greys[2] = {};
    for (int i = 0; i < 2; ++i) {
        Target t;
        SetStretchBltMode(t.dc, i == 0 ? COLORONCOLOR : HALFTONE);
        EXPECT_EQ(GetStretchBltMode(t.dc), i == 0 ? COLORONCOLOR : HALFTONE);
        StretchDIBits(t.dc, 0, 0, 16, 1, 0, 0, 2, 1, pair.data(), &two, DIB_RGB_COLORS, SRCCOPY);
        for (int x = 0; x < 16; ++x) {
            uint32_t b = t.s->Pixel(x, 0) & 0xFF;
            // Black and white have a blue byte of 0 or 255, so any other value is a mixed pixel.
            // Nearest must give none; for halftone 4 of the 16 are enough, which leaves the exact
            // filter open.
            greys[i] += b != 0 && b != 0xFF;
        }
    }
    EXPECT_EQ(greys[0], 0);
    EXPECT_GE(greys[1], 4);
}

TEST(VideoBlit, StretchDIBitsRefusesWhatItCannotCopy)
{
    Target t;
    DibInfo good = Info(4, -2);
    // Each copy spoils one field of a good header, so a refusal points to that field.
    DibInfo bits24 = good, compressed = good, noHeight = good;
    bits24.header.biBitCount = 24;
    compressed.header.biCompression = 3;
    noHeight.header.biHeight = 0;
    struct Row {
        const DibInfo* info;
        int sx, sy, sw, sh, w, h;
        uint32_t usage, rop;
        const void* bits;
    };
    // Each row has one thing wrong and is otherwise a call that could succeed. The source part has
    // to lie inside the 4 x 2 bitmap: x 1 with width 4 ends at 5, and y 1 with height 2 ends at 3.
    // A negative start, an empty source or target, another usage or raster operation and a null
    // pointer are refused too.
    const Row rows[] = {
        { &bits24, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &compressed, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &noHeight, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &good, 1, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() }, // past the right edge
        { &good, 0, 1, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() }, // past the bottom
        { &good, -1, 0, 2, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &good, 0, 0, 0, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &good, 0, 0, 4, 2, 0, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
        { &good, 0, 0, 4, 2, 4, 2, 1, SRCCOPY, kPicture.data() },
        { &good, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, 0x00EE0086, kPicture.data() },
        { &good, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, nullptr },
        { nullptr, 0, 0, 4, 2, 4, 2, DIB_RGB_COLORS, SRCCOPY, kPicture.data() },
    };
    for (const Row& r : rows)
        EXPECT_EQ(StretchDIBits(t.dc, 0, 0, r.w, r.h, r.sx, r.sy, r.sw, r.sh, r.bits, r.info, r.usage, r.rop), 0)
            << r.sx << "," << r.sy << " " << r.sw << "x" << r.sh;
    // All rows drew to this one target, so the untouched corner stands for the whole table.
    EXPECT_EQ(t.s->Pixel(0, 0), 0xFF445566u);
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 4, 2, 0, 0, 4, 2, kPicture.data(), &good, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(SetStretchBltMode(t.dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(t.dc, 5), 0);
    // Neither refused mode replaced the one the DC started with.
    EXPECT_EQ(GetStretchBltMode(t.dc), BLACKONWHITE);
}

// Multiplies a row vector by the matrix, as Direct3D does: the move is in the fourth row, and m21
// carries y into x. Swapping the two off-diagonal terms would reverse the rotations checked below.
d3d::Vector2 Apply(const d3d::Matrix& m, float x, float y)
{
    return { x * m.m11 + y * m.m21 + m.m41, x * m.m12 + y * m.m22 + m.m42 };
}

TEST(VideoBlit, MatrixTransformation2DScalesAboutItsCentre)
{
    d3d::Matrix m;
    d3d::Vector2 centre { 100, 50 }, scale { 2, 0.5f };
    ASSERT_EQ(d3d::D3DXMatrixTransformation2D(&m, &centre, 0, &scale, nullptr, 0, nullptr), &m);
    struct Point {
        float x, y, wx, wy;
    };
    // The centre stays; the rest moves away from (or towards) it by the factors.
    for (Point p : { Point { 100, 50, 100, 50 }, { 110, 50, 120, 50 }, { 100, 70, 100, 60 }, { 0, 0, -100, 25 } }) {
        d3d::Vector2 got = Apply(m, p.x, p.y);
        EXPECT_NEAR(got.x, p.wx, 1e-4) << p.x << "," << p.y;
        EXPECT_NEAR(got.y, p.wy, 1e-4) << p.x << "," << p.y;
    }
    // A quarter turn about (10, 0), then a move by (1, 2): (20, 0) goes to (10, 10), then (11, 12).
    d3d::Vector2 pivot { 10, 0 }, move { 1, 2 };
    d3d::D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, &pivot, float(M_PI / 2), &move);
    d3d::Vector2 got = Apply(m, 20, 0);
    EXPECT_NEAR(got.x, 11, 1e-4);
    EXPECT_NEAR(got.y, 12, 1e-4);
    // Nothing given: the identity.
    d3d::D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, nullptr, 0, nullptr);
    got = Apply(m, 7, 9);
    EXPECT_NEAR(got.x, 7, 1e-6);
    EXPECT_NEAR(got.y, 9, 1e-6);
    EXPECT_EQ(d3d::D3DXMatrixTransformation2D(nullptr, &centre, 0, &scale, nullptr, 0, nullptr), nullptr);
}

TEST(VideoBlit, BitmapCopyFromMemoryAndInterpolatedDraws)
{
    d2d::Factory* factory = nullptr;
    ASSERT_EQ(d2d::D2D1CreateFactory(0, &factory), S_OK);
    auto pixels = Surface::Create(16, 4);
    d2d::RenderTarget* target = nullptr;
    ASSERT_EQ(factory->CreateWicBitmapRenderTarget(pixels, {}, &target), S_OK);
    d2d::Bitmap* bitmap = nullptr;
    d2d::BitmapProperties props { d2d::DXGI_FORMAT_B8G8R8A8_UNORM, d2d::D2D1_ALPHA_MODE_PREMULTIPLIED, 0, 0 };
    ASSERT_EQ(target->CreateBitmap({ 4, 2 }, nullptr, 0, props, &bitmap), S_OK);
    // Only the format differs from the accepted properties, so the refusal is due to it.
    d2d::BitmapProperties other { 28, d2d::D2D1_ALPHA_MODE_PREMULTIPLIED, 0, 0 };
    d2d::Bitmap* refused = nullptr;
    EXPECT_EQ(target->CreateBitmap({ 4, 2 }, nullptr, 0, other, &refused), E_INVALIDARG);

    // Rows 16 bytes apart in a 24-byte pitch: the padding is skipped.
    std::vector<uint32_t> padded;
    for (int y = 0; y < 2; ++y) {
        padded.insert(padded.end(), kPicture.begin() + y * 4, kPicture.begin() + y * 4 + 4);
        padded.insert(padded.end(), { 0xDEADBEEF, 0xDEADBEEF });
    }
    ASSERT_EQ(bitmap->CopyFromMemory(nullptr, padded.data(), 24), S_OK);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bitmap->Pixels()->Pixel(i % 4, i / 4), kPicture[size_t(i)]);
    uint32_t one = 0xFF112233;
    // Right and bottom are exclusive, so this is the single pixel (1, 1), and a pitch of 4 bytes
    // is one full row. Its left neighbour must keep the value from the full copy.
    d2d::RectU cell { 1, 1, 2, 2 };
    ASSERT_EQ(bitmap->CopyFromMemory(&cell, &one, 4), S_OK);
    EXPECT_EQ(bitmap->Pixels()->Pixel(1, 1), one);
    EXPECT_EQ(bitmap->Pixels()->Pixel(0, 1), kPicture[4]);
    // The first ends at column 5 of 4, the second at row 3 of 2, and the third is empty because
    // left equals right.
    const d2d::RectU outside[] = { { 3, 0, 5, 1 }, { 0, 1, 1, 3 }, { 2, 0, 2, 1 } };
    for (const d2d::RectU& r : outside)
        EXPECT_EQ(bitmap->CopyFromMemory(&r, padded.data(), 24), E_INVALIDARG);
    // A row of four pixels takes 16 bytes; with a pitch of 8 the rows would overlap.
    EXPECT_EQ(bitmap->CopyFromMemory(nullptr, padded.data(), 8), E_INVALIDARG); // pitch below a row
    EXPECT_EQ(bitmap->CopyFromMemory(nullptr, nullptr, 16), E_INVALIDARG);

    // Row 0 stretched to 16 x 1 twice: nearest keeps the four colours only, linear mixes them.
    int mixed[2] = {};
    d2d::RectF source { 0, 0, 4, 1 };
    for (int i = 0; i < 2; ++i) {
        // The two draws go to rows 0 and 2 of the same target, so each keeps its own row for
        // counting.
        d2d::RectF dest { 0, float(i * 2), 16, float(i * 2 + 1) };
        target->BeginDraw();
        target->DrawBitmap(bitmap, &dest, 1.0f,
            i == 0 ? d2d::D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR : d2d::D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &source);
        target->EndDraw();
        for (int x = 0; x < 16; ++x) {
            uint32_t p = pixels->Pixel(x, i * 2);
            // A pixel counts as mixed when it equals none of the four colours of row 0, the only
            // row the source rectangle takes in.
            mixed[i] += p != kPicture[0] && p != kPicture[1] && p != kPicture[2] && p != kPicture[3];
        }
    }
    EXPECT_EQ(mixed[0], 0);
    EXPECT_GE(mixed[1], 6);
    bitmap->Release();
    target->Release();
    factory->Release();
}

} // namespace
