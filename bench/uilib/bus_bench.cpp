// Bus delivery as users feel it: how long a post takes to reach a listener on
// another thread, and how many posts per second one and three bus threads
// deliver with one and a hundred listeners per topic.

#include "uilib/bus.h"
#include "uilib/bus_call.h"
#include "uilib/bus_subscriptions.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

class BenchBusThread : public CxSbThread {
public:
    explicit BenchBusThread(CxSBus* bus)
        : m_bus(bus)
    {
        Start();
        m_ready->Wait(sys::kInfinite);
    }
    ~BenchBusThread() override { StopAndJoin(); }

    void RunHere(const std::function<void()>& fn)
    {
        auto done = sys::MakeEvent(true, false);
        PostJob([&fn, done] {
            fn();
            done->Set();
        });
        done->Wait(sys::kInfinite);
    }

protected:
    void Run() override
    {
        m_bus->AddThread(this);
        m_ready->Set();
        while (!IsStopRequested()) {
            JobsEvent()->Wait(sys::kInfinite);
            while (CxJob job = PopJob())
                job();
        }
        RunExitHook();
    }

private:
    CxSBus* m_bus;
    sys::EventPtr m_ready { sys::MakeEvent(true, false) };
};

struct Counter {
    std::atomic<int64_t>* count;
    sys::Event* reached { nullptr };
    void OnValue(int) { count->fetch_add(1, std::memory_order_relaxed); }
    void OnPing(int)
    {
        count->fetch_add(1, std::memory_order_relaxed);
        reached->Set();
    }
};

void BM_BusPostLatency(benchmark::State& state)
{
    CxSBus bus;
    BenchBusThread thread(&bus);
    std::atomic<int64_t> count { 0 };
    sys::Event reached(false, false);
    Counter counter { &count, &reached };
    StBusSubscriptions subs;
    thread.RunHere([&] { subs.Listen(&bus, "event/bench/ping", &Counter::OnPing, &counter); });
    for (auto _ : state) {
        BusPost(&bus, "event/bench/ping", 1);
        reached.Wait(sys::kInfinite);
    }
    thread.RunHere([&] { subs.UnlistenAll(); });
}
BENCHMARK(BM_BusPostLatency)->UseRealTime();

void BM_BusPostThroughput(benchmark::State& state)
{
    const int threadCount = static_cast<int>(state.range(0));
    const int listenersPerTopic = static_cast<int>(state.range(1));
    CxSBus bus;
    std::atomic<int64_t> count { 0 };
    Counter counter { &count };
    std::vector<std::unique_ptr<BenchBusThread>> threads;
    std::vector<std::unique_ptr<StBusSubscriptions>> subs;
    for (int t = 0; t < threadCount; ++t) {
        threads.push_back(std::make_unique<BenchBusThread>(&bus));
        subs.push_back(std::make_unique<StBusSubscriptions>());
        StBusSubscriptions* s = subs.back().get();
        threads.back()->RunHere([&] {
            for (int i = 0; i < listenersPerTopic; ++i)
                s->Listen(&bus, "event/bench/value", &Counter::OnValue, &counter);
        });
    }
    auto drain = [&] {
        for (auto& t : threads)
            t->RunHere([] {});
    };
    int64_t posted = 0;
    for (auto _ : state) {
        BusPost(&bus, "event/bench/value", 7);
        // Keep the queues short, so the figure is delivery, not memory growth.
        if (++posted % 1024 == 0)
            drain();
    }
    drain();
    state.SetItemsProcessed(posted);
    state.counters["calls"] = static_cast<double>(count.load());
    for (int t = 0; t < threadCount; ++t)
        threads[t]->RunHere([&] { subs[t]->UnlistenAll(); });
}
BENCHMARK(BM_BusPostThroughput)
    ->ArgNames({ "threads", "listeners" })
    ->Args({ 1, 1 })
    ->Args({ 1, 100 })
    ->Args({ 3, 1 })
    ->Args({ 3, 100 })
    ->UseRealTime();

} // namespace
