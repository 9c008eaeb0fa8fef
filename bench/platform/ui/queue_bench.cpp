// The paths every window message of the program takes: posts from one
// thread's queue to another's, and a send that waits for the answer.

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include "platform/sys/event.h"
#include "platform/sys/thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace ui;

namespace {

constexpr UINT kCount = WM_USER + 1;
constexpr UINT kFlush = WM_USER + 2;

sys::Event g_flushed { false, false };

LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == kCount) {
        return static_cast<LRESULT>(w + 1);
    }
    if (m == kFlush) {
        g_flushed.Set();
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A thread with one window, pumping its queue until WM_QUIT.
class Pump {
public:
    Pump()
    {
        static bool registered = RegisterWindowClass({ L"BenchWindow", &BenchProc, 0 });
        (void)registered;
        sys::Event ready;
        m_thread = std::thread([this, &ready] {
            WindowDesc d;
            d.className = L"BenchWindow";
            m_hwnd = CreateWindow(d);
            m_id = sys::CurrentThreadId();
            ready.Set();
            MSG m;
            while (GetMessage(&m, 0, 0, 0) > 0)
                DispatchMessage(&m);
            DestroyWindow(m_hwnd);
        });
        ready.Wait(sys::kInfinite);
    }
    ~Pump()
    {
        PostThreadMessage(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Hwnd() const { return m_hwnd; }

private:
    std::thread m_thread;
    HWND m_hwnd { 0 };
    uint32_t m_id { 0 };
};

// Each iteration is a batch that counts only once the other thread has taken it.
void BM_PostsBetweenTwoThreads(benchmark::State& state)
{
    Pump pump;
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i)
            PostMessage(pump.Hwnd(), kCount, 0, 0);
        PostMessage(pump.Hwnd(), kFlush, 0, 0);
        g_flushed.Wait(sys::kInfinite);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostsBetweenTwoThreads)->Arg(1000)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state)
{
    Pump pump;
    WPARAM v = 0;
    for (auto _ : state)
        v = static_cast<WPARAM>(SendMessage(pump.Hwnd(), kCount, v, 0));
    benchmark::DoNotOptimize(v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

} // namespace
