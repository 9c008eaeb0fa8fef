// Hit testing and dispatch of mouse moves over a window of 500 controls: the
// path every mouse move of a busy meeting window takes.

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/windows/core_ui.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class Cell : public CxAncestor {
public:
    int OnMouseMove(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override
    {
        MouseEnterLeave(true);
        return 1;
    }
};

void BM_MouseMoveOver500Controls(benchmark::State& state)
{
    CxCoreUi host;
    host.Create(0, CxRect(0, 0, 1000, 500), L"bench", ui::WS_VISIBLE, 0);
    std::vector<std::unique_ptr<Cell>> cells;
    for (int i = 0; i < 500; ++i) {
        auto cell = std::make_unique<Cell>();
        int x = (i % 25) * 40;
        int y = (i / 25) * 25;
        cell->SetRect(CxRect(x, y, x + 38, y + 23), false);
        if (state.range(0))
            cell->Listen(kEventMouseEnter, [] {});
        host.AddCtrl(cell.get(), false);
        cells.push_back(std::move(cell));
    }
    int step = 0;
    for (auto _ : state) {
        // Across the grid, so the hover moves between controls most of the time.
        int x = (step * 37) % 1000;
        int y = (step * 23) % 500;
        ++step;
        ui::SendMessage(host.GetHwnd(), ui::WM_MOUSEMOVE, 0, ui::MakeLParam(x, y));
    }
    state.SetItemsProcessed(state.iterations());
    for (auto& cell : cells)
        host.DetachCtrl(cell.get());
    for (auto& cell : cells)
        cell->Detach();
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
    }
}
BENCHMARK(BM_MouseMoveOver500Controls)->Arg(0)->Arg(1)->ArgName("listening");

} // namespace
