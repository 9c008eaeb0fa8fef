// A full repaint of a 1140 x 680 application window holding 100 buttons
// (nine-grid skin with its frame, icon, text) on each drawing path: the GDI
// WM_PAINT and the layered GDI frame (budget 8 ms each), Direct2D and
// Direct3D (12 ms). Beside them, the baseline: the same skins, icons and
// texts drawn straight onto a surface, without window or controls. Each frame
// is the same, so repeated draws are put back; the NoMemo runs draw afresh.
#include "bench_images.h"

#include "uilib/controls/button.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/paint/text_draw.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/draw_memo.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs while the program's static objects are built, so the variable is set before a benchmark
// draws text. The last argument 0 keeps a value already in the environment, which lets a caller
// choose another font configuration.
const bool kFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

constexpr int kControls = 100;
constexpr int kW = 1140, kH = 680;

const std::wstring& SkinFile()
{
    // Written on the first call and kept for the life of the process, so later runs reuse the same
    // file.
    static const std::wstring path = benchimages::Write("window-skin", 12, 12, false);
    return path;
}
const std::wstring& IconFile()
{
    static const std::wstring path = benchimages::Write("window-icon", 32, 32, true);
    return path;
}

// Ten columns 112 apart and rows 66 apart; each cell is 104 x 58, which leaves 8 pixels between
// neighbours. Cell 99 is column 9, row 9: left 10 + 1008 = 1018, right 1122, top 604, bottom 662,
// still inside 1140 x 680.
CxRect Cell(int i) { return CxRect(10 + (i % 10) * 112, 10 + (i / 10) * 66, 10 + (i % 10) * 112 + 104, 10 + (i / 10) * 66 + 58); }
// The index makes each text different, so one button's text cannot stand in for another's.
std::wstring Caption(int i) { return L"参会 Attendee " + std::to_wstring(i); }

enum class Path { Gdi, LayeredGdi, D2D, LayeredD2D, D3D, LayeredD3D };

// memo off: every frame drawn afresh, as before repeated draws were kept.
void FullRepaint(benchmark::State& state, Path path, bool memo = true)
{
    // The switch outlives this function; it is set back to on at the end, because the next
    // benchmark runs in the same process.
    gfx::SetDrawMemoEnabled(memo);
    bool layered = path == Path::LayeredGdi || path == Path::LayeredD2D || path == Path::LayeredD3D;
    CxUiHost host(layered);
    host.SetBkColor(0xFFF8F8F8);
    host.SetDrawBorder(!layered);
    host.EnableD2D(path == Path::D2D || path == Path::LayeredD2D);
    host.EnableD3D(path == Path::D3D || path == Path::LayeredD3D);
    std::vector<std::unique_ptr<CxButton>> buttons;
    for (int i = 0; i < kControls; ++i) {
        auto b = std::make_unique<CxButton>();
        b->SetRect(Cell(i), false);
        b->SetLayoutRect(Cell(i), false);
        b->SetStateImageFiles(SkinFile(), L"", L"", L"");
        // Three pixels on each side of the 12 x 12 skin leave a 6 x 6 middle to stretch.
        b->SetStateImageMargins(0, CxRect(3, 3, 3, 3));
        b->SetImageDrawMode(4);
        b->SetIconAlign(0);
        b->SetIconOffset(6, 0);
        b->SetIconImage(0, { true, IconFile() });
        b->SetFontName(L"微软雅黑");
        // The text starts right of the icon: offset 6 + icon width 32 + a gap of 4 = 42. The
        // baseline uses the same 42 and 4.
        b->SetTextPadding(CxRect(42, 0, 4, 0));
        b->SetTextColors(0xFF333333, 0xFF1E6AC8, 0xFF1458A8, 0xFFAAAAAA, true);
        b->SetText(Caption(i), false);
        // The host gets a plain pointer; the vector keeps the ownership. That is why the buttons
        // are detached before either goes.
        host.AddCtrl(b.get(), false);
        buttons.push_back(std::move(b));
    }
    host.Create(0, CxRect(0, 0, kW, kH), L"bench", ui::WS_VISIBLE | ui::WS_POPUP, 0);
    // Handles what creating the window left in the queue, so that this work does not fall into the
    // first timed frame.
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
    // There is no return here: after SkipWithError the timed loop runs no iterations, and the
    // clean-up below still takes place.
    if ((path == Path::D3D || path == Path::LayeredD3D) && !host.IsD3DEnabled())
        state.SkipWithError("no Direct3D device");
    // The replay counter keeps running across benchmarks, so its value before the loop is
    // subtracted afterwards.
    const uint64_t replays = gfx::DrawMemoReplays();
    for (auto _ : state) {
        if (layered) {
            host.RedrawLayered();
        } else {
            // The null rectangle marks the whole client area, and UpdateWindow has WM_PAINT
            // handled before it returns. Without that call the iteration would time the marking
            // and not the painting.
            ui::InvalidateRect(host.GetHwnd(), nullptr, false);
            ui::UpdateWindow(host.GetHwnd());
        }
    }
    state.counters["frames"] = host.LayeredFrameCount();
    // A skipped run has 0 iterations; the lower bound of 1 keeps the division defined.
    state.counters["replays/frame"] = double(gfx::DrawMemoReplays() - replays) / double(std::max<int64_t>(state.iterations(), 1));
    // The vector is declared after the host and so is destroyed first. Detaching here keeps the
    // host from holding pointers to freed buttons.
    for (auto& b : buttons) {
        host.DetachCtrl(b.get());
        b->Attach(0, nullptr);
    }
    host.Destroy();
    // Messages left over are thrown away undispatched, since their window is gone; the next run
    // then starts with an empty queue.
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
    }
    gfx::SetDrawMemoEnabled(true);
}
BENCHMARK_CAPTURE(FullRepaint, GdiWmPaint, Path::Gdi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredGdiFrame, Path::LayeredGdi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Direct2DWmPaint, Path::D2D)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredDirect2DFrame, Path::LayeredD2D)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Direct3DWmPaint, Path::D3D)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredDirect3DFrame, Path::LayeredD3D)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, GdiWmPaintNoMemo, Path::Gdi, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredGdiFrameNoMemo, Path::LayeredGdi, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Direct2DWmPaintNoMemo, Path::D2D, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredDirect2DFrameNoMemo, Path::LayeredD2D, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, Direct3DWmPaintNoMemo, Path::D3D, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullRepaint, LayeredDirect3DFrameNoMemo, Path::LayeredD3D, false)->Unit(benchmark::kMillisecond);

// Memo: 0 off, 1 on, 2 on with a new background each frame (nothing repeats:
// what keeping costs when it never pays).
void BaselineDrawCalls(benchmark::State& state)
{
    const int memo = int(state.range(0));
    gfx::SetDrawMemoEnabled(memo != 0);
    uint32_t background = 0xFFF8F8F8;
    auto surface = gfx::Surface::Create(kW, kH);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    CxUiImage skin, icon;
    skin.LoadFile(SkinFile());
    icon.LoadFile(IconFile());
    {
        // The inner block ends the graphics object and the font cache before the device context
        // they draw on is deleted.
        CxGraphics g(dc, CxRect(0, 0, kW, kH));
        g.DefaultFont() = gfx::LogFont { .height = -12, .weight = 400, .faceName = L"微软雅黑" };
        CxDrawCache cache;
        cache.Create(&g);
        const uint64_t replays = gfx::DrawMemoReplays();
        for (auto _ : state) {
            surface->Fill(background);
            // Flips the lowest bit of red, green and blue, so the fill alternates between
            // 0xFFF8F8F8 and 0xFFF9F9F9 and differs from that of the frame before.
            if (memo == 2)
                background ^= 0x00010101;
            for (int i = 0; i < kControls; ++i) {
                CxRect r = Cell(i);
                UiLib::DrawImageNineGrid(&g, r.left, r.top, r.right, r.bottom, &skin, CxRect(3, 3, 3, 3), 4, {});
                // The top offset 13 centres the icon: (58 - 32) / 2.
                icon.Draw(&g, r.left + 6, r.top + 13, 32, 32);
                gfx::Rect t { r.left + 42, r.top, r.right - 4, r.bottom };
                UiLib::DrawTextSimple(&g, CxArgb(0xFF333333), &t, Caption(i), 52, &cache);
            }
        }
        cache.ReleaseGdiFont();
        state.counters["replays/frame"] = double(gfx::DrawMemoReplays() - replays) / double(std::max<int64_t>(state.iterations(), 1));
    }
    gfx::DeleteDC(dc);
    gfx::SetDrawMemoEnabled(true);
}
BENCHMARK(BaselineDrawCalls)->ArgName("memo")->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
