/*
 * Supplies the program's monotonic and wall-clock time, each replaceable by a test function. Every
 * reading looks for an installed function first and falls back to the system clock.
 */
#include "platform/sys/clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace sys {
namespace {

std::mutex g_clockMutex;
std::shared_ptr<std::function<uint64_t()>> g_testClock;
std::shared_ptr<std::function<int64_t()>> g_testWallClock;

uint64_t RealTicks()
{
    using namespace std::chrono;
    // Set once, by the first call that reaches it, so real ticks count from that call and start
    // near 0.
    static const auto start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

} // namespace

uint64_t TickCount64()
{
    std::shared_ptr<std::function<uint64_t()>> clock;
    {
        std::lock_guard lock(g_clockMutex);
        // Taking a share under the lock lets the function run outside it, and keeps it alive if
        // another thread replaces it meanwhile.
        clock = g_testClock;
    }
    return clock ? (*clock)() : RealTicks();
}

void SetTestClock(std::function<uint64_t()> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_testClock = clock ? std::make_shared<std::function<uint64_t()>>(std::move(clock)) : nullptr;
}

int64_t WallSeconds()
{
    std::shared_ptr<std::function<int64_t()>> clock;
    {
        std::lock_guard lock(g_clockMutex);
        clock = g_testWallClock;
    }
    if (clock)
        return (*clock)();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void SetTestWallClock(std::function<int64_t()> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_testWallClock = clock ? std::make_shared<std::function<int64_t()>>(std::move(clock)) : nullptr;
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace sys
