// The owner-thread checks of the classes that live on one thread: a call
// from another thread is caught (recorded here instead of stopping the test
// build), a call from the owner is not.

#include "ctrl_test_support.h"

#include "tests/support/owner_checks.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/base/message_loop.h"
#include "uilib/base/ui_thread.h"
#include "uilib/paint/wnd_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ctrltest;

namespace {

class NoIdle : public CxIdleHandler {
public:
    bool OnIdle() override { return false; }
};

TEST(OwnerChecks, EveryCheckedOperationRefusesAForeignThread)
{
    if (!sys::kOwnerChecks)
        GTEST_SKIP() << "owner-thread checks are built into debug and test builds only";
    testsupport::OwnerViolationRecorder violations;
    HeldClock clock;
    TimerThread registered;

    Probe control;
    CxWndContext context;
    CxMessageLoop loop;
    NoIdle idle;
    CxUiThead ui;
    ASSERT_NE(UiLib::RegisterControlTimer(&control, 1, 10), 0u); // armed on this thread
    ASSERT_TRUE(UiLib::SetGlobalTimer(901, [](W_L_PARAM&) {}, 100000, nullptr, 0));
    control.Listen("id/lbutton/up/s", [] {}); // the registry is this thread's now

    struct Row {
        const char* where;
        std::function<void()> call;
    };
    int hot = kStateHot;
    const Row rows[] = {
        { "CxAncestor::SetState", [&] { control.SetState(&hot); } },
        { "CxAncestor::HandleMessage", [&] {
             ui::LRESULT result = 0;
             control.HandleMessage(ui::WM_TIMER, 0, 0, &result);
         } },
        { "CxWndContext::SetHoverControl", [&] { context.SetHoverControl(nullptr); } },
        { "CxMessageLoop::AddIdleHandler", [&] { loop.AddIdleHandler(&idle); } },
        { "CxUiThead::RunOneJob", [&] { ui.RunOneJob(); } },
        { "UiLib::HasControlTimer", [&] { UiLib::HasControlTimer(&control); } },
        { "UiLib::HasGlobalTimer", [&] { UiLib::HasGlobalTimer(901, 0); } },
        { "CxCtrlEventBus::FireNow", [&] { CxCtrlEventBus::Instance().FireNow(&control, "id/lbutton/up/s"); } },
    };
    for (const Row& row : rows) {
        row.call(); // the owner may
        EXPECT_EQ(violations.Count(), 0u) << row.where;
        std::thread other(row.call);
        other.join();
        auto seen = violations.All();
        ASSERT_FALSE(seen.empty()) << row.where << " was not checked";
        EXPECT_NE(seen[0].where.find(row.where), std::string::npos) << seen[0].where;
        EXPECT_EQ(seen[0].owner, sys::CurrentThreadId()) << row.where;
        violations.Clear();
    }

    // Once the tables are empty and their timers gone, another thread may take them.
    loop.RemoveIdleHandler(&idle);
    UiLib::UnregisterControlTimers(&control);
    UiLib::KillGlobalTimer(901, 0);
    CxCtrlEventBus::Instance().RemoveControl(&control);
    RunFor(clock, 20);
    EXPECT_FALSE(UiLib::HasNamedTimer(kTimerCtrlSet));
    EXPECT_EQ(violations.Count(), 0u);
}

// A loop belongs to the thread that registers or runs it, and goes back to
// whoever destroys it once that thread has ended.
TEST(OwnerChecks, AUiThreadsLoopIsItsOwnWhileItRuns)
{
    if (!sys::kOwnerChecks)
        GTEST_SKIP() << "owner-thread checks are built into debug and test builds only";
    testsupport::OwnerViolationRecorder violations;
    NoIdle idle;
    sys::Event ready(true, false);
    {
        CxUiThead ui;
        ui.SetInitHook([&] {
            ui.AddIdleHandler(&idle); // on the UI thread: its own loop
            ready.Set();
        });
        ui.AddIdleHandler(&idle); // before the start, the builder's
        ui.RemoveIdleHandler(&idle);
        ui.Start();
        ASSERT_EQ(ready.Wait(10000), sys::kWaitObject0);
        EXPECT_EQ(violations.Count(), 0u);
        // Held in a job, so the call below touches the lists alone.
        sys::Event inside(true, false);
        sys::Event release(true, false);
        ui.PostJob([&] {
            inside.Set();
            release.Wait(10000);
        });
        ASSERT_EQ(inside.Wait(10000), sys::kWaitObject0);
        ui.RemoveIdleHandler(&idle); // from a foreign thread now
        release.Set();
        EXPECT_EQ(violations.Count(), 1u);
        ui.Stop(true);
        ui.Join();
    } // the destructor clears the lists on this thread
    EXPECT_EQ(violations.Count(), 1u);
}

} // namespace
