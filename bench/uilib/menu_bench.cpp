// A menu of 20 text rows: a pop-up up to its first layered frame, and a
// sub-menu opened by hovering its row up to the sub-menu's first frame.
// Baseline beside each: the same rows painted in a plain window.
#include "uilib/windows/core_ui.h"
#include "uilib/controls/list_view.h"
#include "uilib/windows/menu.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// The menu benchmarks open a window and pump messages with Drain until its LayeredFrameCount shows
// a frame, then close it again with the timer paused. The Menu fixture gives them 20 rows, of
// which row 3 has a sub-menu. The baseline puts the same rows from TextRow into a list and times
// PaintWindow directly, with no messages pumped.
const bool kFonts = [] {
    setenv("FONTCONFIG_FILE", (std::string(CORVANA_BINARY_DIR) + "/fonts/corvana-test-fonts.conf").c_str(), 0);
    return true;
}();

constexpr int kRows = 20;
constexpr int kRowHeight = 28;

// Takes the menu's commands and does nothing with them.
class Sink : public IMenuCallBack {
public:
    int OnMenuCommand(ui::UINT, ui::WPARAM, ui::LPARAM, bool&) override { return 0; }
};

CxListItem* TextRow(int i)
{
    auto* row = new CxListItem;
    row->SetRect(CxRect(0, 0, 180, kRowHeight), false);
    row->SetStateColors(0xFFF8F8F8, 0xFFE0E8F8, 0xFFD0D8E8, 0xFFF8F8F8);
    row->SetText(L"菜单项 Menu item " + std::to_wstring(i), false);
    return row;
}

// Dispatches what is queued, including messages posted meanwhile by the handlers, and returns once
// the queue is empty. It doesn't wait for new ones, so callers that need a frame call it in a
// loop.
void Drain()
{
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
}

struct Menu {
    Menu()
    {
        menu.SetCallBack(&sink);
        for (int i = 0; i < kRows; ++i) {
            rows[i] = TextRow(i);
            menu.AddItem(rows[i]);
        }
        // The address of row 3 serves as the key of the sub-menu's level; the hover benchmark
        // looks the window up by the same key.
        for (int i = 0; i < 8; ++i)
            menu.AddItemToLevel(reinterpret_cast<intptr_t>(rows[3]), TextRow(100 + i));
        // The corner lies outside the pop-up at 300, 200, so the real cursor rests on no row.
        ui::SetCursorPos(0, 0);
    }
    // Declared before menu, so it is destroyed after the menu that was given its address.
    Sink sink;
    CxMenu menu;
    CxListItem* rows[kRows] {};
};

void BM_PopupToFirstLayeredFrame(benchmark::State& state)
{
    Menu m;
    for (auto _ : state) {
        m.menu.Popup(true, CxRect(300, 200, 480, 200), false, nullptr);
        CxUiMenu* top = m.menu.GetTopWindow();
        // Read after Popup, so the wait ends with the next frame that pumping brings.
        const int frames = top->LayeredFrameCount();
        while (top->LayeredFrameCount() == frames)
            Drain();
        state.PauseTiming();
        m.menu.Close();
        Drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PopupToFirstLayeredFrame)->Unit(benchmark::kMillisecond);

void BM_SubMenuByHoverToFirstFrame(benchmark::State& state)
{
    Menu m;
    m.menu.Popup(true, CxRect(300, 200, 480, 200), false, nullptr);
    Drain();
    const auto key = reinterpret_cast<intptr_t>(m.rows[3]);
    // The cast to CxAncestor* comes first because a base's address may differ from the row's own;
    // key keeps the unconverted address, as given to AddItemToLevel.
    const auto row = reinterpret_cast<ui::WPARAM>(static_cast<CxAncestor*>(m.rows[3]));
    for (auto _ : state) {
        // SendMessage returns only when the handler has run, so the sub-menu's window can be asked
        // for at once.
        ui::SendMessage(m.menu.GetHwnd(), kMsgOwnerHotItem, row, 1);
        CxUiMenu* sub = m.menu.GetLevelWindow(key);
        while (sub->LayeredFrameCount() == 0)
            Drain();
        state.PauseTiming();
        // The same message with 0 undoes the hover, untimed, ahead of the next pass.
        ui::SendMessage(m.menu.GetHwnd(), kMsgOwnerHotItem, row, 0);
        Drain();
        state.ResumeTiming();
    }
    m.menu.Close();
}
BENCHMARK(BM_SubMenuByHoverToFirstFrame)->Unit(benchmark::kMillisecond);

// The same 20 rows in a list, painted once in a plain window.
void BM_BaselineRowsPaint(benchmark::State& state)
{
    CxCoreUi host;
    // 190 x 572: the 180 x 560 list plus 5 px at each side and 6 px above and below.
    host.Create(0, CxRect(300, 200, 490, 200 + kRows * kRowHeight + 12), L"bench", ui::WS_VISIBLE, 0);
    CxListView list;
    for (int i = 0; i < kRows; ++i)
        list.InsertItemAt(TextRow(i), -1);
    list.SetRect(CxRect(5, 6, 185, 6 + kRows * kRowHeight), false);
    host.AddCtrl(&list, false);
    for (auto _ : state)
        host.PaintWindow(CxRect(0, 0, 190, kRows * kRowHeight + 12));
    host.DetachCtrl(&list);
    host.Destroy();
}
BENCHMARK(BM_BaselineRowsPaint)->Unit(benchmark::kMillisecond);

} // namespace
