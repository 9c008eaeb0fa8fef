/*
 * Checks timers mostly by moving a ManualClock to chosen times and looking at which WM_TIMER
 * messages the queue then yields. The callback test runs a real message loop on a second thread
 * instead and follows it through events.
 */
#include "test_window.h"

#include "platform/ui/timer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ui;
using uitest::Drain;
using uitest::MakeWindow;
using uitest::ManualClock;
using uitest::Recorder;

namespace {

// Empties the whole queue and drops other messages, so a call reports just what came due since the
// last one.
std::vector<uintptr_t> TimerIds()
{
    std::vector<uintptr_t> ids;
    for (const MSG& m : Drain()) {
        if (m.message == WM_TIMER)
            ids.push_back(m.wParam);
    }
    return ids;
}

TEST(Timers, FireAtTheirPeriodOncePerDueAndStopWhenKilled)
{
    ManualClock clock(1000);
    Recorder rec;
    HWND h = MakeWindow(&rec);
    ASSERT_EQ(SetTimer(h, 7, 100), 7u);
    uintptr_t thread = SetTimer(0, 0, 250);
    ASSERT_NE(thread, 0u);

    struct Step {
        uint64_t at;
        std::vector<uintptr_t> fired;
    };
    // From the start at 1000, timer 7 is due at 1100, 1200 and so on, the thread timer at 1250,
    // 1500 and 1750. The jump to 1790 passes several due times of both but yields one message
    // each, and timer 7 is next due at 1800, not 1890.
    const Step steps[] = {
        { 1000, {} },
        { 1099, {} },
        { 1100, { 7 } },
        { 1150, {} },
        { 1200, { 7 } },
        { 1250, { thread } },
        // Many periods without reading: one WM_TIMER each, and the phase is kept.
        { 1790, { 7, thread } },
        { 1799, {} },
        { 1800, { 7 } },
    };
    for (const Step& s : steps) {
        clock.Set(s.at);
        EXPECT_EQ(TimerIds(), s.fired) << "at " << s.at;
    }
    // Setting the same window timer again replaces it and starts its period anew.
    EXPECT_EQ(SetTimer(h, 7, 50), 7u);
    // Set anew at 1800 with period 50, timer 7 is due at 1850. The thread timer stays quiet until
    // 2000.
    clock.Set(1849);
    EXPECT_EQ(TimerIds(), std::vector<uintptr_t> {});
    clock.Set(1850);
    EXPECT_EQ(TimerIds(), (std::vector<uintptr_t> { 7 }));

    EXPECT_TRUE(KillTimer(h, 7));
    EXPECT_FALSE(KillTimer(h, 7));
    EXPECT_TRUE(KillTimer(0, thread));
    clock.Set(5000);
    EXPECT_EQ(TimerIds(), std::vector<uintptr_t> {});
    DestroyWindow(h);
}

TEST(Timers, ShortPeriodsAreRaisedAndWindowTimersDieWithTheirWindow)
{
    ManualClock clock(0);
    Recorder rec;
    HWND h = MakeWindow(&rec);
    // A period of 0 is raised to USER_TIMER_MINIMUM, so one millisecond earlier nothing fires.
    SetTimer(h, 1, 0);
    clock.Set(USER_TIMER_MINIMUM - 1);
    EXPECT_EQ(TimerIds(), std::vector<uintptr_t> {});
    clock.Set(USER_TIMER_MINIMUM);
    EXPECT_EQ(TimerIds(), (std::vector<uintptr_t> { 1 }));
    DestroyWindow(h);
    clock.Set(1000);
    EXPECT_EQ(TimerIds(), std::vector<uintptr_t> {});
    EXPECT_EQ(SetTimer(h, 1, 10), 0u); // gone window
}

// The callback has no parameter for test data, so it reports through globals. They are atomic
// because it runs on another thread.
std::atomic<int> g_ticks { 0 };
std::atomic<uint32_t> g_tickThread { 0 };
sys::Event g_ticked;

void CountTick(HWND, UINT msg, uintptr_t, uint32_t)
{
    if (msg == WM_TIMER) {
        ++g_ticks;
        g_tickThread = sys::CurrentThreadId();
        // Set last, so a thread woken by it finds the count and thread id already written.
        g_ticked.Set();
    }
}

TEST(Timers, CallbackRunsThroughDispatchOnTheOwnerThread)
{
    ManualClock clock(0);
    g_ticks = 0;
    g_ticked.Reset();
    uintptr_t id = 0;
    uint32_t owner = 0;
    sys::Event armed;
    std::thread t([&] {
        MSG m;
        owner = sys::CurrentThreadId();
        id = SetTimer(0, 0, 40, &CountTick);
        // Publishes id and owner: the test reads them after waiting for this event.
        armed.Set();
        while (GetMessage(&m, 0, 0, 0) > 0)
            DispatchMessage(&m);
    });
    armed.Wait(sys::kInfinite);
    // Held clock: the owner's wait keeps looking again and finds nothing due.
    EXPECT_EQ(g_ticked.Wait(30), sys::kWaitTimeout);
    clock.Set(40);
    ASSERT_EQ(g_ticked.Wait(10000), sys::kWaitObject0);
    EXPECT_EQ(g_ticks, 1);
    EXPECT_EQ(g_tickThread, owner);
    EXPECT_NE(id, 0u);
    // From this thread the timer of another thread cannot be killed.
    EXPECT_FALSE(KillTimer(0, id));
    PostThreadMessage(owner, WM_QUIT, 0, 0);
    t.join();
}

TEST(Timers, ATimerOfAnotherThreadsWindowIsRefused)
{
    Recorder rec;
    HWND h = MakeWindow(&rec);
    // Starts at 1 so that the 0 checked below must come from SetTimer.
    uintptr_t got = 1;
    std::thread([&] { got = SetTimer(h, 3, 10); }).join();
    EXPECT_EQ(got, 0u);
    DestroyWindow(h);
}

} // namespace
