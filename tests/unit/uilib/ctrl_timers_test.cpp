#include "ctrl_test_support.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/windows/core_ui.h"

#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ctrltest;

namespace {

TEST(ControlTimers, NothingArmsBeforeTheThreadRegisters)
{
    HeldClock clock;
    {
        // Tasks that earlier tests stopped go at a tick of the thread that
        // armed them; until then the tables are that thread's alone.
        TimerThread registered;
        RunFor(clock, 20);
    }
    ASSERT_FALSE(UiLib::HasNamedTimer(kTimerGlobal));
    ASSERT_FALSE(UiLib::HasNamedTimer(kTimerCtrlSet));
    std::thread other([] {
        Probe p;
        EXPECT_EQ(UiLib::RegisterControlTimer(&p, 7, 10), 0u);
        EXPECT_FALSE(UiLib::HasControlTimer(&p));
        EXPECT_EQ(UiLib::SetNamedTimer("x", 0, 275, 10, nullptr), 0u);
        // A global task is stored anyway; no tick of this thread runs it.
        EXPECT_TRUE(UiLib::SetGlobalTimer(77, [](W_L_PARAM&) { ADD_FAILURE() << "ran"; }, 0, nullptr, 0));
        UiLib::KillGlobalTimer(77, 0);
    });
    other.join();
    TimerThread registered;
    RunFor(clock, 10); // a registered thread's tick takes the stopped task away
    UiLib::SetGlobalTimer(78, [](W_L_PARAM&) {}, 0, nullptr, 0);
    UiLib::KillGlobalTimer(78, 0);
    RunFor(clock, 10);
    EXPECT_FALSE(UiLib::HasGlobalTimer(77, 0));
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerGlobal));
}

TEST(ControlTimers, KeepTheirCadence)
{
    HeldClock clock;
    TimerThread registered;
    Probe caret;
    Probe scroll;
    uintptr_t id = UiLib::RegisterControlTimer(&caret, 11, 800);
    ASSERT_NE(id, 0u);
    // A second registration keeps the first period and hands back idIn.
    EXPECT_EQ(UiLib::RegisterControlTimer(&caret, 11, 10), 11u);
    EXPECT_NE(UiLib::RegisterControlTimer(&scroll, 12, 10), 0u);
    uint64_t start = clock.Now();
    RunFor(clock, 2000, 10);

    ASSERT_GE(caret.timerTicks.size(), 3u);
    EXPECT_EQ(caret.timerTicks[0], start + 10); // the first tick is due at once
    for (size_t i = 1; i < caret.timerTicks.size(); ++i)
        EXPECT_EQ(caret.timerTicks[i] - caret.timerTicks[i - 1], 810u) << i; // more than 800 ms
    ASSERT_GE(scroll.timerTicks.size(), 50u);
    for (size_t i = 1; i < scroll.timerTicks.size(); ++i)
        EXPECT_EQ(scroll.timerTicks[i] - scroll.timerTicks[i - 1], 20u) << i; // more than 10 ms, on 10 ms ticks

    UiLib::UnregisterControlTimers(&caret);
    EXPECT_TRUE(UiLib::HasNamedTimer(kTimerCtrlSet));
    UiLib::UnregisterControlTimers(&scroll);
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerCtrlSet));
}

TEST(ControlTimers, AHandlerMayUnregisterWhileTheTableIsWalked)
{
    HeldClock clock;
    TimerThread registered;
    struct SelfStopping : Probe {
        Probe* other { nullptr };
        int OnTimer(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
        {
            UiLib::UnregisterControlTimers(this);
            UiLib::UnregisterControlTimers(other);
            return Probe::OnTimer(w, l, r);
        }
    };
    SelfStopping a;
    SelfStopping b;
    a.other = &b;
    b.other = &a;
    UiLib::RegisterControlTimer(&a, 1, 10);
    UiLib::RegisterControlTimer(&b, 1, 10);
    RunFor(clock, 100, 10);
    EXPECT_EQ(a.timerTicks.size() + b.timerTicks.size(), 1u);
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerCtrlSet));
}

TEST(GlobalTimers, RunAtMostAsOftenAsTheirPeriodAndEndAtTheirLimit)
{
    HeldClock clock;
    TimerThread registered;
    std::vector<uint64_t> runs;
    W_L_PARAM param;
    param.value2 = 42;
    int seenValue = 0;
    ASSERT_TRUE(UiLib::SetGlobalTimer(
        5, [&](W_L_PARAM& p) { runs.push_back(clock.Now()); seenValue = p.value2; }, 30, &param, 9));
    uint64_t start = clock.Now();
    RunFor(clock, 300, 5);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(seenValue, 42);
    EXPECT_GT(runs[0] - start, 30u);
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i] - runs[i - 1], 40u); // more than 30 ms; the 5 ms timer is raised to the 10 ms minimum

    // Run limit 3: three runs, then the task goes.
    int limited = 0;
    auto* task = new CxTimerTask([&](W_L_PARAM&) { ++limited; }, 0, nullptr);
    task->runLimit = 3;
    UiLib::SetGlobalTimer(6, task, 9);
    RunFor(clock, 100, 5);
    EXPECT_EQ(limited, 3);
    EXPECT_FALSE(UiLib::HasGlobalTimer(6, 9));

    // Registering the key again replaces the contents and keeps the entry.
    CxTimerTask* before = UiLib::GetGlobalTimerTask(5, 9);
    int replaced = 0;
    UiLib::SetGlobalTimer(5, [&](W_L_PARAM&) { ++replaced; }, 0, nullptr, 9);
    EXPECT_EQ(UiLib::GetGlobalTimerTask(5, 9), before);
    size_t oldRuns = runs.size();
    RunFor(clock, 20, 5);
    EXPECT_EQ(runs.size(), oldRuns);
    EXPECT_GT(replaced, 0);

    EXPECT_TRUE(UiLib::IsGlobalTimerIdle(12345, 9));
    EXPECT_FALSE(UiLib::SetGlobalTimer(0, [](W_L_PARAM&) {}, 0, nullptr, 9));
    UiLib::StopGlobalTimersOf(9);
    EXPECT_EQ(UiLib::GetGlobalTimerTask(5, 9), nullptr);
    RunFor(clock, 10, 5);
    EXPECT_FALSE(UiLib::HasGlobalTimer(5, 9));
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerGlobal));
}

TEST(GlobalTimers, OwnersThatDifferAbove32BitsKeepTimersOfTheirOwn)
{
    HeldClock clock;
    TimerThread registered;
    // Two objects whose addresses agree in their low 32 bits.
    const CxTimerOwner first = static_cast<CxTimerOwner>(0x100000010);
    const CxTimerOwner second = static_cast<CxTimerOwner>(0x200000010);
    int firstRuns = 0, secondRuns = 0;
    ASSERT_TRUE(UiLib::SetGlobalTimer(0xB001, [&](W_L_PARAM&) { ++firstRuns; }, 0, nullptr, first));
    ASSERT_TRUE(UiLib::SetGlobalTimer(0xB001, [&](W_L_PARAM&) { ++secondRuns; }, 0, nullptr, second));
    EXPECT_NE(UiLib::GetGlobalTimerTask(0xB001, first), UiLib::GetGlobalTimerTask(0xB001, second));
    UiLib::KillGlobalTimer(0xB001, first);
    RunFor(clock, 30, 5);
    EXPECT_FALSE(UiLib::HasGlobalTimer(0xB001, first));
    EXPECT_TRUE(UiLib::HasGlobalTimer(0xB001, second));
    EXPECT_EQ(firstRuns, 0);
    EXPECT_GT(secondRuns, 0);
    int local = 0;
    EXPECT_EQ(UiLib::TimerOwnerOf(&local), reinterpret_cast<intptr_t>(&local));
    UiLib::StopGlobalTimersOf(second);
    RunFor(clock, 10, 5);
    EXPECT_FALSE(UiLib::HasGlobalTimer(0xB001, second));
}

TEST(GlobalTimers, AKilledTaskFinishesItsRunAndGoesAtTheNextTick)
{
    HeldClock clock;
    TimerThread registered;
    int runs = 0;
    bool idleInside = true;
    bool existsInside = false;
    UiLib::SetGlobalTimer(
        8,
        [&](W_L_PARAM&) {
            ++runs;
            UiLib::KillGlobalTimer(8, 0);
            // Still there and still running: not idle, not deleted under itself.
            idleInside = UiLib::IsGlobalTimerIdle(8, 0);
            existsInside = UiLib::HasGlobalTimer(8, 0);
        },
        0, nullptr, 0);
    // Up to the tick that runs it (the shared timer's phase may come from an earlier test).
    for (int i = 0; i < 30 && runs == 0; ++i)
        RunFor(clock, 1, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(idleInside);
    EXPECT_TRUE(existsInside);
    EXPECT_TRUE(UiLib::HasGlobalTimer(8, 0)); // the tick that ran it leaves it
    RunFor(clock, 30, 5);
    EXPECT_FALSE(UiLib::HasGlobalTimer(8, 0));
    EXPECT_EQ(runs, 1);
}

TEST(DelayDelete, AControlDeletedInItsOwnClickHandlerGoesOnTheNextTick)
{
    HeldClock clock;
    // Deletions that other tests left waiting, and their tick, go first: a
    // tick already running would take the button before its time.
    RunFor(clock, 55, 5);
    ASSERT_EQ(UiLib::PendingDeletions(), 0u);
    ASSERT_FALSE(UiLib::HasNamedTimer(kTimerDelayDelete));
    ui::SetCursorPos(0, 0);
    CxCoreUi host;
    ASSERT_TRUE(host.Create(0, CxRect(100, 100, 400, 300), L"host", ui::WS_VISIBLE, 0));
    bool deleted = false;
    auto* button = new Probe;
    button->deleted = &deleted;
    button->SetRect(CxRect(10, 10, 60, 30), false);
    host.AddCtrl(button, false);
    uint64_t clickedAt = 0;
    button->onClick = [&] {
        clickedAt = clock.Now();
        UiLib::DelayDelete(button, false);
        // Detached at once, still alive.
        EXPECT_EQ(button->GetHostWindow(), 0u);
        EXPECT_FALSE(deleted);
    };
    ui::SendMouseMove(120, 115);
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ui::SendMouseButton(ui::MouseButton::Left, false);
    Pump();
    ASSERT_NE(clickedAt, 0u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(host.GetHostState()->GetHoverControl(), nullptr);
    host.DetachCtrl(button);
    RunFor(clock, 45, 5);
    EXPECT_FALSE(deleted);
    RunFor(clock, 10, 5);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerDelayDelete));
    host.Destroy();
}

TEST(DelayDelete, AControlWhoseWindowWentIsDetachedBeforeDeletion)
{
    HeldClock clock;
    TimerThread registered;
    // Deletions that other tests left waiting go first.
    RunFor(clock, 55, 5);
    ASSERT_EQ(UiLib::PendingDeletions(), 0u);
    struct Watch : Probe {
        ui::HWND hostAtDelete { 1 };
        bool* seen { nullptr };
        ~Watch() override { *seen = true; }
    };
    bool gone = false;
    auto* c = new Watch;
    c->seen = &gone;
    UiLib::DelayDelete(c, false);
    EXPECT_EQ(UiLib::PendingDeletions(), 1u);
    RunFor(clock, 55, 5);
    EXPECT_TRUE(gone);
    EXPECT_EQ(UiLib::PendingDeletions(), 0u);
    UiLib::DelayDelete(nullptr, false);
    bool now = false;
    auto* d = new Watch;
    d->seen = &now;
    UiLib::DelayDelete(d, true);
    EXPECT_TRUE(now);
}

TEST(ThreadTimer, RunsTasksOnItsOwnThreadAndEndsWhenEmpty)
{
    std::atomic<int> runs { 0 };
    std::atomic<uint32_t> thread { 0 };
    UiLib::SetThreadTimer(3, [&](W_L_PARAM&) { thread = sys::CurrentThreadId(); ++runs; }, 0, nullptr, 1);
    for (int i = 0; i < 500 && runs.load() < 2; ++i)
        sys::SleepMs(2);
    EXPECT_GE(runs.load(), 2);
    EXPECT_NE(thread.load(), sys::CurrentThreadId());
    // The global table does not hold the key, so the kill reaches the thread timer.
    UiLib::KillGlobalTimer(3, 1);
    for (int i = 0; i < 500 && CxThrTimer::Instance().HasTask(3, 1); ++i)
        sys::SleepMs(2);
    EXPECT_FALSE(CxThrTimer::Instance().HasTask(3, 1));
    CxThrTimer::Instance().Join(); // it ended itself once empty
    EXPECT_FALSE(CxThrTimer::Instance().IsRunning());
}

} // namespace
