// What a window paint costs on a 1140 x 680 surface: a fill, an alpha blit of
// a layer, a line of text, and the same fill on the 3-D device.

#include "platform/gfx/d3d9.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"

#include <benchmark/benchmark.h>

using namespace gfx;

namespace {

// A full-surface operation covers 1140 x 680 = 775,200 pixels, the number to divide by for a cost
// per pixel.
constexpr int kW = 1140, kH = 680;

// Runs during static initialisation, before main, so the aliases are loaded outside the timed
// loops of the text benchmarks.
const bool kFonts = LoadFontAliases(std::string(CORVANA_SOURCE_DIR) + "/resources/fonts/corvana-fonts.conf");

void BM_GdiFill(benchmark::State& state)
{
    auto s = Surface::Create(kW, kH);
    HDC dc = CreateSurfaceDC(s);
    HBRUSH b = CreateSolidBrush(Rgb(240, 240, 240));
    Rect r { 0, 0, kW, kH };
    for (auto _ : state)
        FillRect(dc, &r, b);
    DeleteObject(b);
    DeleteDC(dc);
}
BENCHMARK(BM_GdiFill);

void BM_GdiPlusTranslucentFill(benchmark::State& state)
{
    Bitmap bmp(kW, kH);
    Graphics g(&bmp);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    // Alpha 254 is just short of opaque, so the destination still contributes 1/255 and the fill
    // has to blend.
    SolidBrush b(Argb(254, 24, 24, 24));
    for (auto _ : state)
        g.FillRectangle(&b, { 0, 0, float(kW), float(kH) });
}
BENCHMARK(BM_GdiPlusTranslucentFill);

void BM_AlphaBlit(benchmark::State& state)
{
    auto dst = Surface::Create(kW, kH), src = Surface::Create(kW, kH);
    // Premultiplied ARGB, as AC_SRC_ALPHA expects: alpha is 0x80 and no colour channel exceeds it.
    // Over a red of 100 the blend gives about 64 + 100 x 127 / 255, or 114.
    src->Fill(0x80402010);
    HDC d = CreateSurfaceDC(dst), s = CreateSurfaceDC(src);
    // The constant alpha of 255 leaves the per-pixel alpha unchanged, and equal sizes on both
    // sides mean no stretching.
    for (auto _ : state)
        AlphaBlend(d, 0, 0, kW, kH, s, 0, 0, kW, kH, { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA });
    DeleteDC(d);
    DeleteDC(s);
}
BENCHMARK(BM_AlphaBlit);

void BM_DrawStringLine(benchmark::State& state)
{
    (void)kFonts;
    Bitmap bmp(kW, kH);
    Graphics g(&bmp);
    // By the LOGFONT convention a negative height gives the character height, here 12, and not the
    // cell height.
    LogFont lf { .height = -12, .weight = 400, .faceName = L"微软雅黑" };
    Font font(static_cast<HDC>(nullptr), &lf);
    SolidBrush b(Argb(254, 24, 24, 24));
    StringFormat f;
    for (auto _ : state)
        g.DrawString(L"会议号 123 456 789 · Meeting room ready", &font, { 10, 10, 1120, 30 }, &f, &b);
}
BENCHMARK(BM_DrawStringLine);

void BM_GdiTextLine(benchmark::State& state)
{
    auto s = Surface::Create(kW, kH);
    HDC dc = CreateSurfaceDC(s);
    LogFont lf { .height = -12, .weight = 400, .faceName = L"NSimSun" };
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    Rect r { 10, 10, 1130, 40 };
    for (auto _ : state)
        DrawTextW(dc, L"会议号 123 456 789 · Meeting room ready", &r, DT_SINGLELINE | DT_VCENTER);
    // The font is still selected into the DC, so the DC goes first.
    DeleteDC(dc);
    DeleteObject(f);
}
BENCHMARK(BM_GdiTextLine);

void BM_D3DClearAndQuad(benchmark::State& state)
{
    d3d::Direct3D9* d3d9 = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    d3d::PresentParameters p;
    p.backBufferWidth = kW;
    p.backBufferHeight = kH;
    d3d::Device9* dev = nullptr;
    d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &p, &dev);
    dev->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
    // XYZRHW vertices are already in screen pixels and skip the transforms. The format must agree
    // with the fields of ColorVertex.
    dev->SetFVF(d3d::D3DFVF_XYZRHW | d3d::D3DFVF_DIFFUSE);
    // Bottom left, top left, bottom right, top right: as a strip these four make two triangles
    // that cover the whole target in half-transparent red.
    d3d::ColorVertex v[4] = { { 0, kH, 0, 1, 0x80FF0000 }, { 0, 0, 0, 1, 0x80FF0000 }, { kW, kH, 0, 1, 0x80FF0000 }, { kW, 0, 0, 1, 0x80FF0000 } };
    for (auto _ : state) {
        // Clearing each time gives the quad the same backdrop, so the red does not build up from
        // one iteration to the next.
        dev->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, 0, 1, 0);
        dev->DrawPrimitiveUP(d3d::D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]);
    }
    // The device is released before the object that created it.
    dev->Release();
    d3d9->Release();
}
BENCHMARK(BM_D3DClearAndQuad);

} // namespace
