// A toolbar of 40 buttons with icon and text (skin by nine-grid, state text
// colours) painted by its host window: the repaint a meeting window's toolbar
// takes when it shows (budget 4 ms). Beside it, the baseline: the same skins,
// icons and texts drawn straight onto a surface, without the buttons.
#include "bench_images.h"

#include "uilib/controls/button.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/paint/text_draw.h"
#include "uilib/windows/core_ui.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both benchmarks paint the same 40 cells, laid out by Cell and labelled by Caption, with the same
// two image files, so their times differ by what the buttons and the host window add. One gives
// CxButton objects to a CxCoreUi and times PaintWindow alone; the other repeats the picture with
// direct draw calls on a surface DC. Building and tearing down stay outside the timed loops.
const bool kFonts = [] {
    // The last argument 0 keeps a value the environment already has. The initializer runs before
    // the BENCHMARK registrations further down, so the variable is set before text is drawn.
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

constexpr int kButtons = 40;
constexpr int kW = 1140, kH = 176; // four rows of ten

// The static local writes the image on the first call only; later calls, from either benchmark,
// get the same path.
const std::wstring& SkinFile()
{
    static const std::wstring path = benchimages::Write("skin", 12, 12, false);
    return path;
}
const std::wstring& IconFile()
{
    static const std::wstring path = benchimages::Write("icon", 16, 16, true);
    return path;
}

// The pitch is 112 x 40 and the cell 106 x 32. Item 13 is column 3 of row 1: left 344, top 48,
// right 450, bottom 80. The last, item 39, ends at 1122 x 160, inside kW x kH.
CxRect Cell(int i) { return CxRect(8 + (i % 10) * 112, 8 + (i / 10) * 40, 8 + (i % 10) * 112 + 106, 8 + (i / 10) * 40 + 32); }
std::wstring Caption(int i) { return L"参会 Item " + std::to_wstring(i); }

void ToolbarOf40Buttons(benchmark::State& state)
{
    CxCoreUi host;
    host.Create(0, CxRect(0, 0, kW, kH), L"bench", ui::WS_VISIBLE, 0);
    std::vector<std::unique_ptr<CxButton>> buttons;
    for (int i = 0; i < kButtons; ++i) {
        auto b = std::make_unique<CxButton>();
        b->SetRect(Cell(i), false);
        b->SetLayoutRect(Cell(i), false);
        b->SetStateImageFiles(SkinFile(), L"", L"", L"");
        b->SetStateImageMargins(0, CxRect(3, 3, 3, 3));
        b->SetImageDrawMode(4);
        b->SetIconAlign(0);
        b->SetIconOffset(8, 0);
        b->SetIconImage(0, { true, IconFile() });
        b->SetFontName(L"微软雅黑");
        // The text starts at 30, clear of the 16 px icon that begins at 8; the baseline uses the
        // same 30 and 4.
        b->SetTextPadding(CxRect(30, 0, 4, 0));
        b->SetTextColors(0xFF333333, 0xFF1E6AC8, 0xFF1458A8, 0xFFAAAAAA, true);
        b->SetText(Caption(i), false);
        host.AddCtrl(b.get(), false);
        buttons.push_back(std::move(b));
    }
    for (auto _ : state)
        host.PaintWindow(CxRect(0, 0, kW, kH));
    // The vector owns the buttons and, declared after host, is destroyed before it, so each button
    // has to leave the host first.
    for (auto& b : buttons) {
        host.DetachCtrl(b.get());
        b->Attach(0, nullptr);
    }
    host.Destroy();
    // Messages still queued are removed without being dispatched, so none are left over for the
    // next benchmark.
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
    }
}
BENCHMARK(ToolbarOf40Buttons)->Unit(benchmark::kMillisecond);

void ToolbarBaselineDrawCalls(benchmark::State& state)
{
    auto surface = gfx::Surface::Create(kW, kH);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    CxUiImage skin, icon;
    skin.LoadFile(SkinFile());
    icon.LoadFile(IconFile());
    {
        // This scope ends the graphics and the cache before DeleteDC takes away the DC they draw
        // on.
        CxGraphics g(dc, CxRect(0, 0, kW, kH));
        g.DefaultFont() = gfx::LogFont { .height = -12, .weight = 400, .faceName = L"微软雅黑" };
        CxDrawCache cache;
        cache.Create(&g);
        for (auto _ : state) {
            surface->Fill(0);
            for (int i = 0; i < kButtons; ++i) {
                CxRect r = Cell(i);
                UiLib::DrawImageNineGrid(&g, r.left, r.top, r.right, r.bottom, &skin, CxRect(3, 3, 3, 3), 4, {});
                // 8 px down centres the 16 px icon in the 32 px cell.
                icon.Draw(&g, r.left + 8, r.top + 8, 16, 16);
                gfx::Rect t { r.left + 30, r.top, r.right - 4, r.bottom };
                UiLib::DrawTextSimple(&g, CxArgb(0xFF333333), &t, Caption(i), 52, &cache);
            }
        }
        cache.ReleaseGdiFont();
    }
    gfx::DeleteDC(dc);
}
BENCHMARK(ToolbarBaselineDrawCalls)->Unit(benchmark::kMillisecond);

} // namespace
