// One dirty paint of a 1140 x 680 web view into its control: the engine
// reports the whole view painted, and the window paints the control, which
// fetches the view's pixels and blends them in. Beside it, the paint of a
// plain control of the same size (a background fill) as the baseline.

#include "uilib/paint/ancestor.h"
#include "uilib/windows/browser.h"
#include "uilib/windows/core_ui.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/web/fake_engine.h"

#include <benchmark/benchmark.h>

namespace {

constexpr CxRect kView(10, 10, 1150, 690);

void Drain()
{
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
}

void BM_WebViewDirtyPaint(benchmark::State& state)
{
    web::RegisterFakeEngine(L"bench.wke");
    CxCoreUi host;
    host.Create(0, CxRect(0, 0, 1160, 700), L"bench", ui::WS_VISIBLE, 0);
    CxBrowser browser;
    UiLib::SetWkeFileName(L"bench.wke");
    browser.Create(host.GetHwnd(), kView, 0);
    browser.CreateView(nullptr, kView);
    browser.SetLayoutRect(kView, false);
    host.AddCtrl(&browser, false);
    browser.SetRect(kView, false);
    web::FakeView* view = web::LastFakeView();
    host.PaintWindow(kView);
    for (auto _ : state) {
        view->FirePaint(0, 0, kView.Width(), kView.Height());
        host.PaintWindow(kView);
    }
    state.SetItemsProcessed(state.iterations());
    host.DetachCtrl(&browser);
    browser.DestroyView();
    host.Destroy();
    Drain();
}
BENCHMARK(BM_WebViewDirtyPaint)->Unit(benchmark::kMillisecond);

void BM_PlainControlPaint(benchmark::State& state)
{
    CxCoreUi host;
    host.Create(0, CxRect(0, 0, 1160, 700), L"bench", ui::WS_VISIBLE, 0);
    CxAncestor plain;
    plain.SetStateColors(0xFF2060C0, 0xFF2060C0, 0xFF2060C0, 0xFF2060C0);
    plain.SetRect(kView, false);
    plain.SetLayoutRect(kView, false);
    host.AddCtrl(&plain, false);
    host.PaintWindow(kView);
    for (auto _ : state) {
        plain.Invalidate();
        host.PaintWindow(kView);
    }
    state.SetItemsProcessed(state.iterations());
    host.DetachCtrl(&plain);
    host.Destroy();
    Drain();
}
BENCHMARK(BM_PlainControlPaint)->Unit(benchmark::kMillisecond);

} // namespace
