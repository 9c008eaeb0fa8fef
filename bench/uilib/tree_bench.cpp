// A department of 5,000 people in a 400 x 600 tree of 20 px rows, as the
// invitation window opens one: expanding it, and collapsing it, each with
// the layout that follows. Baseline beside them: that layout alone with the
// 5,000 rows shown.
#include "uilib/windows/core_ui.h"
#include "uilib/controls/tree_view.h"

#include "platform/ui/messages.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A Department fixture holds one tree with a single department and 5,000 people under it, shown in
// a host window. The benchmarks switch it between expanded and collapsed and call Layout after
// each switch; the step that restores the starting state runs with the timer paused. The baseline
// expands once and times Layout alone.
constexpr int kChildren = 5000;
const CxRect kArea(0, 0, 400, 600);

struct Department {
    Department()
    {
        host.Create(0, kArea, L"bench", ui::WS_VISIBLE, 0);
        tree.SetStyleFlags(kListVerticalBar);
        tree.SetRowHeight(20);
        tree.SetRect(kArea, false);
        tree.SetLayoutRect(kArea, false);
        host.AddCtrl(&tree, false);
        dept = new CxTreeItem;
        dept->SetRect(CxRect(0, 0, 385, 20), false);
        tree.InsertItem(nullptr, dept, 0);
        for (int i = 0; i < kChildren; ++i) {
            auto* person = new CxTreeItem;
            person->SetRect(CxRect(0, 0, 385, 20), false);
            person->SetText(L"Person " + std::to_wstring(i), false);
            tree.InsertItem(dept, person, 0);
        }
        Layout();
    }
    // The items go first, then the tree leaves the host, because both are members and the tree is
    // destroyed before the host.
    ~Department()
    {
        tree.DeleteAllItems();
        host.DetachCtrl(&tree);
        host.Destroy();
    }
    // The rectangle is the same on each call, so the dirty mark has to come first for SetRect to
    // lay the rows out anew.
    void Layout()
    {
        tree.SetLayoutDirty(true, true);
        tree.SetRect(kArea, false);
    }
    CxCoreUi host;
    CxTreeView tree;
    CxTreeItem* dept { nullptr };
};

void ExpandWithLayout(benchmark::State& state)
{
    Department d;
    for (auto _ : state) {
        d.tree.Expand(d.dept, kTreeExpand);
        d.Layout();
        state.PauseTiming();
        // The count is of rows shown, not items held: 5,001 when expanded, the department's own
        // row included. SkipWithError doesn't leave the loop body, so the collapse and
        // ResumeTiming below still run.
        if (d.tree.GetItemCount() != kChildren + 1)
            state.SkipWithError("the expand showed no rows");
        d.tree.Expand(d.dept, kTreeCollapse);
        d.Layout();
        state.ResumeTiming();
    }
    state.counters["rows"] = kChildren;
}

void CollapseWithLayout(benchmark::State& state)
{
    Department d;
    for (auto _ : state) {
        state.PauseTiming();
        d.tree.Expand(d.dept, kTreeExpand);
        d.Layout();
        state.ResumeTiming();
        d.tree.Expand(d.dept, kTreeCollapse);
        d.Layout();
        state.PauseTiming();
        // Only the department's own row may remain.
        if (d.tree.GetItemCount() != 1)
            state.SkipWithError("the collapse left rows");
        state.ResumeTiming();
    }
}

void LayoutAloneBaseline(benchmark::State& state)
{
    Department d;
    // Done once, outside the timing, so the loop has all the rows shown and no expanding in it.
    d.tree.Expand(d.dept, kTreeExpand);
    for (auto _ : state)
        d.Layout();
    benchmark::DoNotOptimize(d.tree.GetItemCount());
}

BENCHMARK(ExpandWithLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(CollapseWithLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(LayoutAloneBaseline)->Unit(benchmark::kMillisecond);

} // namespace
