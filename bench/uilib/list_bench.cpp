// 10,000 and 100,000 rows of 32 px (each an icon, a name and a button) in a
// 400 x 600 list, as a meeting's attendee list and an invite roster hold
// them: the layout after a scroll with fixed and with measured row heights
// (measured again when the list is marked dirty, only placed again when the
// bar tells it of the scroll), one full repaint, and the steps of a wheel turn's
// glide. Baseline beside each: the same rows' paint alone.
#include "uilib/controls/button.h"
#include "uilib/controls/list_view.h"
#include "uilib/paint/paint_context.h"
#include "uilib/controls/static_text.h"
#include "uilib/windows/core_ui.h"
#include "uilib/paint/ctrl_timers.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

const bool kFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

constexpr int kRowHeight = 32;

struct Attendees {
    Attendees(bool fixed, int64_t rows)
    {
        const int kRows = static_cast<int>(rows);
        host.Create(0, CxRect(0, 0, 400, 600), L"bench", ui::WS_VISIBLE, 0);
        list.SetStyleFlags(kListVerticalBar);
        if (fixed)
            list.SetRowHeight(kRowHeight);
        for (int i = 0; i < kRows; ++i) {
            auto* row = new CxListItem;
            row->SetRect(CxRect(0, 0, 385, kRowHeight), false);
            row->SetStateColors(0xFFF8F8F8, 0xFFE8E8E8, 0xFFD8D8D8, 0xFFF8F8F8);
            auto* icon = new CxButton;
            icon->SetLayoutRect(CxRect(8, 4, 32, 28), false);
            icon->SetStateColors(0xFF2D7FE0, 0xFF2D7FE0, 0xFF2D7FE0, 0xFF2D7FE0);
            auto* name = new CxStatic;
            name->SetLayoutRect(CxRect(40, 0, 300, 32), false);
            name->SetText(L"参会者 Attendee " + std::to_wstring(i), false);
            auto* button = new CxButton;
            button->SetLayoutRect(CxRect(310, 6, 375, 26), false);
            button->SetText(L"Mute", false);
            row->AddChild(icon, true);
            row->AddChild(name, true);
            row->AddChild(button, true);
            list.InsertItemAt(row, -1);
        }
        list.SetRect(CxRect(0, 0, 400, 600), false);
        list.SetLayoutRect(CxRect(0, 0, 400, 600), false);
        host.AddCtrl(&list, false);
        host.PaintWindow(CxRect(0, 0, 400, 600));
    }
    ~Attendees()
    {
        host.DetachCtrl(&list);
        host.Destroy();
        list.DeleteAllItems();
        // The rows go through the deferred deletion: freed here, not at exit.
        UiLib::DelayDeleteTick();
    }
    CxCoreUi host;
    CxListView list;
};

// Marked dirty by the bench (as after a change of the rows), or by the bar
// that tells the list of the move (as a scroll of the user).
void LayoutAfterScroll(benchmark::State& state, bool fixed, bool markDirty)
{
    Attendees a(fixed, state.range(0));
    int pos = 0;
    for (auto _ : state) {
        pos = (pos + 3200) % 300000;
        a.list.GetVScroll()->SetPos(pos, !markDirty, true, true);
        if (markDirty)
            a.list.SetLayoutDirty(true, true);
        a.list.SetRect(CxRect(0, 0, 400, 600), false);
        benchmark::DoNotOptimize(a.list.GetVisibleRange());
    }
}
void FixedLayoutAfterScroll(benchmark::State& s) { LayoutAfterScroll(s, true, true); }
void VariableLayoutAfterScroll(benchmark::State& s) { LayoutAfterScroll(s, false, true); }
void VariableLayoutOnScroll(benchmark::State& s) { LayoutAfterScroll(s, false, false); }

void FullRepaint(benchmark::State& state)
{
    Attendees a(true, state.range(0));
    a.list.GetVScroll()->SetPos(160000, false, true, true);
    for (auto _ : state) {
        a.list.SetLayoutDirty(true, true);
        a.host.PaintWindow(CxRect(0, 0, 400, 600));
    }
}

// The baseline: the rows in view painted straight, without the list.
void VisibleRowsAlone(benchmark::State& state)
{
    Attendees a(true, state.range(0));
    a.list.GetVScroll()->SetPos(160000, false, true, true);
    a.host.PaintWindow(CxRect(0, 0, 400, 600));
    auto surface = gfx::Surface::Create(400, 600);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    auto [first, last] = a.list.GetVisibleRange();
    for (auto _ : state) {
        CxGraphics g(dc, CxRect(0, 0, 400, 600));
        for (int i = first; i <= last; ++i) {
            CxListItem* row = a.list.GetItem(i);
            row->SetLayoutDirty(true, true);
            row->Paint(&g, CxRect(0, 0, 385, 600), CxRect(0, 0, 385, 600), 0);
        }
    }
    gfx::DeleteDC(dc);
}

// One step of a wheel turn's glide: the bar moves, the list lays out for it.
void WheelGlideStep(benchmark::State& state)
{
    Attendees a(true, state.range(0));
    CxScroll* bar = a.list.GetVScroll();
    int pos = 0;
    for (auto _ : state) {
        pos = (pos + 17) % 300000;
        bar->SetPos(pos, true, true, false);
        a.list.SetRect(CxRect(0, 0, 400, 600), false);
    }
}

BENCHMARK(FixedLayoutAfterScroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VariableLayoutAfterScroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VariableLayoutOnScroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRepaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VisibleRowsAlone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WheelGlideStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

