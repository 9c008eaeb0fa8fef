// Bus delivery as users feel it, each figure beside a bare hand-off of the
// same shape in the same run: how long a post takes to reach a listener on
// another thread, and how many posts per second one and three bus threads
// deliver with one and a hundred listeners per topic. The bare hand-off is a
// mutex and condition-variable queue with one consumer thread per queue and
// one poster feeding every queue, with no bus in between. Bare figures vary
// from run to run here: read each as the median of its repetitions, and the
// bus as a ratio to the bare figure of the same run.

#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/bus_subscriptions.h"

#include "tests/support/bus_thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::BusThread;

constexpr int kRepetitions = 5;
// Posts between two waits for the queues to empty, so the figure is
// delivery, not memory growth.
constexpr int64_t kDrainEvery = 1024;

// The bare hand-off: one queue, its lock, its condition and one consumer.
class BareQueue {
public:
    BareQueue()
        : m_consumer([this] { Consume(); })
    {
    }
    ~BareQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_one();
        m_consumer.join();
    }

    void Post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_cond.notify_one();
    }

    // Waits until every job posted before has run.
    void Drain()
    {
        sys::Event done(true, false);
        Post([&done] { done.Set(); });
        done.Wait(sys::kInfinite);
    }

private:
    void Consume()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cond.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            while (!m_jobs.empty()) {
                std::function<void()> job = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop { false };
    std::thread m_consumer;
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

void BM_BareHandOffLatency(benchmark::State& state)
{
    BareQueue queue;
    std::atomic<int64_t> count { 0 };
    sys::Event reached(false, false);
    Counter counter { &count, &reached };
    for (auto _ : state) {
        queue.Post([&counter, value = 1] { counter.OnPing(value); });
        reached.Wait(sys::kInfinite);
    }
}
BENCHMARK(BM_BareHandOffLatency)->UseRealTime()->Repetitions(kRepetitions);

void BM_BusPostLatency(benchmark::State& state)
{
    CxSBus bus;
    BusThread thread(&bus);
    thread.StartAndWait();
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
BENCHMARK(BM_BusPostLatency)->UseRealTime()->Repetitions(kRepetitions);

void BM_BareHandOffThroughput(benchmark::State& state)
{
    const int queueCount = static_cast<int>(state.range(0));
    std::atomic<int64_t> count { 0 };
    Counter counter { &count };
    std::vector<std::unique_ptr<BareQueue>> queues;
    for (int q = 0; q < queueCount; ++q)
        queues.push_back(std::make_unique<BareQueue>());
    auto drain = [&] {
        for (auto& q : queues)
            q->Drain();
    };
    int64_t posted = 0;
    for (auto _ : state) {
        for (auto& q : queues)
            q->Post([&counter, value = 7] { counter.OnValue(value); });
        if (++posted % kDrainEvery == 0)
            drain();
    }
    drain();
    state.SetItemsProcessed(posted);
    state.counters["calls"] = static_cast<double>(count.load());
}
BENCHMARK(BM_BareHandOffThroughput)
    ->ArgNames({ "queues" })
    ->Arg(1)
    ->Arg(3)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

void BM_BusPostThroughput(benchmark::State& state)
{
    const int threadCount = static_cast<int>(state.range(0));
    const int listenersPerTopic = static_cast<int>(state.range(1));
    CxSBus bus;
    std::atomic<int64_t> count { 0 };
    Counter counter { &count };
    std::vector<std::unique_ptr<BusThread>> threads;
    std::vector<std::unique_ptr<StBusSubscriptions>> subs;
    for (int t = 0; t < threadCount; ++t) {
        threads.push_back(std::make_unique<BusThread>(&bus));
        threads.back()->StartAndWait();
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
        if (++posted % kDrainEvery == 0)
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
    ->UseRealTime()
    ->Repetitions(kRepetitions);

} // namespace
