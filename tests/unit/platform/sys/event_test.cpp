#include "platform/sys/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Set on an event that is set already wakes nobody and changes nothing; a
// waiter is woken by the Set that follows a Reset, whether it waits on the
// event alone or among others.
TEST(Event, EverySetAfterAResetWakesItsWaiters)
{
    sys::Event manual(true, false);
    sys::Event other(true, false);
    manual.Set();
    manual.Set();
    EXPECT_TRUE(manual.IsSet());
    EXPECT_EQ(manual.Wait(0), sys::kWaitObject0);
    EXPECT_TRUE(manual.IsSet()); // manual reset: a wait does not clear it

    sys::Event automatic(false, false);
    automatic.Set();
    automatic.Set();
    EXPECT_EQ(automatic.Wait(0), sys::kWaitObject0);
    EXPECT_EQ(automatic.Wait(0), sys::kWaitTimeout); // two Sets, one wake

    constexpr int kRounds = 200;
    std::atomic<int> woken { 0 };
    sys::Event taken(false, false);
    sys::Event next(false, false);
    manual.Reset();
    std::thread waiter([&] {
        sys::Event* events[] = { &other, &manual };
        for (int i = 0; i < kRounds; ++i) {
            if (sys::Event::WaitAny(events, 10000) == sys::kWaitObject0 + 1)
                ++woken;
            taken.Set();
            if (next.Wait(10000) != sys::kWaitObject0)
                return;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        manual.Set();
        manual.Set();
        bool answered = taken.Wait(10000) == sys::kWaitObject0;
        manual.Reset();
        next.Set();
        if (!answered) {
            ADD_FAILURE() << "round " << i << " was not woken";
            break;
        }
    }
    waiter.join();
    EXPECT_EQ(woken.load(), kRounds);
}

} // namespace
