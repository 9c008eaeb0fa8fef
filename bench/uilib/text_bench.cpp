// The text paths a repaint feels: 50 one-line labels measured and drawn on a
// window-sized surface (half the repaint budget is 4 ms), and a 500-character
// mixed Chinese and Latin text wrapped at 300 px by each engine (10 ms). Each
// beside its baseline: the same strings through the graphics' own string
// drawing alone.
#include "uilib/paint/paint_context.h"
#include "uilib/paint/text_draw.h"

#include "platform/gfx/gdi.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// The same strings go through LayoutText, DrawMarkupText or the graphics' own DrawString, on a
// 1140 x 680 surface that Window sets up ahead of the timed loop. The label benchmarks fill one
// grid of 50 cells, either with the same texts on each pass or with new ones; the wrap benchmarks
// share the text from Mixed. Where a CxDrawCache is used, it is created from the window's graphics
// and gives its font back while that window still exists.
const bool kFonts = [] {
    // With 0 as the last argument, a value set by the caller's environment wins over this one.
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

// Members are initialized in the order declared, and each needs the one before: the surface, the
// DC on it, then the graphics on that DC. Reordering them would break this.
struct Window {
    gfx::SurfacePtr surface { gfx::Surface::Create(1140, 680) };
    gfx::HDC dc { gfx::CreateSurfaceDC(surface) };
    CxGraphics g { dc, CxRect(0, 0, 1140, 680) };
    // A negative height asks for a character height of 13 px, as in GDI, and not a line height.
    Window() { g.DefaultFont() = gfx::LogFont { .height = -13, .weight = 400, .faceName = L"微软雅黑" }; }
    ~Window() { gfx::DeleteDC(dc); }
};

std::wstring Label(int i) { return L"参会者 Attendee " + std::to_wstring(i); }

// Adds whole phrases, then cuts: the phrase has 34 characters, so 15 of them make 510 and the last
// 10 are dropped. The text may therefore end in the middle of a phrase.
std::wstring Mixed()
{
    std::wstring t;
    while (t.size() < 500)
        t += L"会议纪要 meeting notes 与讨论 discussion ";
    return t.substr(0, 500);
}

void LabelsThroughTheEngine(benchmark::State& state)
{
    Window w;
    // Declared after w, so it is destroyed before the graphics it was created from.
    CxDrawCache cache;
    cache.Create(&w.g);
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            std::wstring text = Label(i);
            // Five columns 220 apart and ten rows 60 apart. Label 7 is column 2 of row 1: left
            // 450, top 70, right 660, bottom 100. The last one ends at 1100 x 580, inside the
            // surface.
            gfx::Rect r { 10 + (i % 5) * 220, 10 + (i / 5) * 60, 220 + (i % 5) * 220, 40 + (i / 5) * 60 };
            // DT_CALCRECT writes the measured size into its rectangle, so it works on a copy; r
            // has to keep the whole cell for DT_VCENTER to centre in.
            gfx::Rect m = r;
            UiLib::LayoutText(&w.g, nullptr, nullptr, &m, text, nullptr, gfx::DT_SINGLELINE | gfx::DT_CALCRECT, false, &cache);
            UiLib::LayoutText(&w.g, nullptr, nullptr, &r, text, nullptr, gfx::DT_SINGLELINE | gfx::DT_VCENTER, false, &cache);
        }
    }
    cache.ReleaseGdiFont();
}
BENCHMARK(LabelsThroughTheEngine)->Unit(benchmark::kMillisecond);

void LabelsBaselineGraphicsOnly(benchmark::State& state)
{
    Window w;
    CxDrawCache cache;
    cache.Create(&w.g);
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            std::wstring text = Label(i);
            // RectF takes a width and a height where gfx::Rect takes edges: 210 x 30 is the same
            // cell as 10 to 220 by 10 to 40.
            gfx::RectF box { float(10 + (i % 5) * 220), float(10 + (i / 5) * 60), 210, 30 };
            gfx::RectF out;
            w.g.MeasureString(text, cache.GetGdiFont(), box, w.g.Format(), &out);
            w.g.DrawString(text, cache.GetGdiFont(), box, w.g.Format(), &w.g.Brush());
        }
    }
    cache.ReleaseGdiFont();
}
BENCHMARK(LabelsBaselineGraphicsOnly)->Unit(benchmark::kMillisecond);

// The first paint of new labels: every iteration draws texts not seen before,
// so no size is known from an earlier paint.
void FreshLabelsThroughTheEngine(benchmark::State& state)
{
    Window w;
    CxDrawCache cache;
    cache.Create(&w.g);
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            std::wstring text = Label(first + i);
            // Only i places the label, while first + i names it, so new texts land in the same 50
            // cells.
            gfx::Rect r { 10 + (i % 5) * 220, 10 + (i / 5) * 60, 220 + (i % 5) * 220, 40 + (i / 5) * 60 };
            gfx::Rect m = r;
            UiLib::LayoutText(&w.g, nullptr, nullptr, &m, text, nullptr, gfx::DT_SINGLELINE | gfx::DT_CALCRECT, false, &cache);
            UiLib::LayoutText(&w.g, nullptr, nullptr, &r, text, nullptr, gfx::DT_SINGLELINE | gfx::DT_VCENTER, false, &cache);
        }
        // Moves on by one full set: the first pass draws 0 to 49, the second 50 to 99.
        first += 50;
    }
    cache.ReleaseGdiFont();
}
BENCHMARK(FreshLabelsThroughTheEngine)->Unit(benchmark::kMillisecond);

void FreshLabelsBaselineGraphicsOnly(benchmark::State& state)
{
    Window w;
    CxDrawCache cache;
    cache.Create(&w.g);
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            std::wstring text = Label(first + i);
            gfx::RectF box { float(10 + (i % 5) * 220), float(10 + (i / 5) * 60), 210, 30 };
            gfx::RectF out;
            w.g.MeasureString(text, cache.GetGdiFont(), box, w.g.Format(), &out);
            w.g.DrawString(text, cache.GetGdiFont(), box, w.g.Format(), &w.g.Brush());
        }
        first += 50;
    }
    cache.ReleaseGdiFont();
}
BENCHMARK(FreshLabelsBaselineGraphicsOnly)->Unit(benchmark::kMillisecond);

void WrapPlainEngine(benchmark::State& state)
{
    Window w;
    CxDrawCache cache;
    cache.Create(&w.g);
    std::wstring text = Mixed();
    for (auto _ : state) {
        // Made anew for each pass, because the layout gets a pointer to it and could change it.
        gfx::Rect r { 0, 0, 300, 680 };
        UiLib::LayoutText(&w.g, nullptr, nullptr, &r, text, nullptr, gfx::DT_WORDBREAK, false, &cache);
    }
    cache.ReleaseGdiFont();
}
BENCHMARK(WrapPlainEngine)->Unit(benchmark::kMillisecond);

void WrapMarkupEngine(benchmark::State& state)
{
    Window w;
    std::wstring text = Mixed();
    for (auto _ : state) {
        gfx::Rect r { 0, 0, 300, 680 };
        int none = 0;
        // Gets no cache, so this benchmark has none to create or release.
        UiLib::DrawMarkupText(&w.g, nullptr, nullptr, &r, text, nullptr, &none, gfx::DT_WORDBREAK, false, nullptr);
    }
}
BENCHMARK(WrapMarkupEngine)->Unit(benchmark::kMillisecond);

void WrapBaselineGraphicsOnly(benchmark::State& state)
{
    Window w;
    CxDrawCache cache;
    cache.Create(&w.g);
    std::wstring text = Mixed();
    // Draws without a separate measuring call; the box is 300 wide, as for the two engines.
    for (auto _ : state)
        w.g.DrawString(text, cache.GetGdiFont(), { 0, 0, 300, 680 }, w.g.Format(), &w.g.Brush());
    cache.ReleaseGdiFont();
}
BENCHMARK(WrapBaselineGraphicsOnly)->Unit(benchmark::kMillisecond);

} // namespace
