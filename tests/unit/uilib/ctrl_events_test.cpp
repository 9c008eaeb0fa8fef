#include "ctrl_test_support.h"

#include "tests/support/capture.h"
#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/paint/wnd_context.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

using namespace ctrltest;

namespace {

CxCtrlEventBus& Registry() { return CxCtrlEventBus::Instance(); }

TEST(CtrlEvents, QueuedCallsRunOnTheNextTickOfTimerMinusSix)
{
    HeldClock clock;
    TimerThread registered;
    Probe c;
    int calls = 0;
    CxAncestor* sender = nullptr;
    c.Listen("id/lbutton/up/s", [&](CxAncestor* who) {
        ++calls;
        sender = who;
    });
    EXPECT_TRUE(Registry().Fire(&c, "id/lbutton/up/s", static_cast<CxAncestor*>(&c)));
    EXPECT_EQ(calls, 0); // queued, not called
    EXPECT_EQ(Registry().PendingCount(), 1u);
    EXPECT_FALSE(UiLib::IsGlobalTimerIdle(kCtrlEventTimerId, 0));
    // The task runs once more than its 10 ms have passed, on a tick of the
    // global timer (5 ms asked, 10 ms the system minimum).
    RunFor(clock, 10, 5);
    EXPECT_EQ(calls, 0);
    RunFor(clock, 10, 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &c);
    // The timer kills itself after draining; an idle UI runs no event timer.
    RunFor(clock, 20, 5);
    EXPECT_FALSE(UiLib::HasGlobalTimer(kCtrlEventTimerId, 0));
}

TEST(CtrlEvents, NewestHandlerWinsAndRepeatedFiringsCollapse)
{
    HeldClock clock;
    TimerThread registered;
    Probe c;
    int first = 0;
    int second = 0;
    c.Listen(kEventMouseEnter, [&] { ++first; });
    c.Listen(kEventMouseEnter, [&] { ++second; });
    EXPECT_TRUE(Registry().Fire(&c, kEventMouseEnter));
    EXPECT_TRUE(Registry().Fire(&c, kEventMouseEnter));
    RunFor(clock, 20, 5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(CtrlEvents, SyncContextsDeliverAtOnce)
{
    CxWndContext context;
    context.SetSyncEvents(true);
    Probe c;
    c.Attach(0, &context);
    int calls = 0;
    c.Listen("id/icon/up/s", [&] { ++calls; });
    EXPECT_TRUE(Registry().Fire(&c, "id/icon/up/s"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Registry().PendingCount(), 0u);
    c.Attach(0, nullptr);
}

TEST(CtrlEvents, RemovedControlsFindNoHandler)
{
    HeldClock clock;
    TimerThread registered;
    int calls = 0;
    {
        Probe gone;
        gone.Listen("id/lbutton/up/s", [&] { ++calls; });
        EXPECT_TRUE(Registry().Fire(&gone, "id/lbutton/up/s"));
        gone.Detach(); // drops the record and the queued call
        EXPECT_FALSE(Registry().HasRecord(&gone));
        EXPECT_FALSE(Registry().Fire(&gone, "id/lbutton/up/s"));
        EXPECT_EQ(Registry().PendingCount(), 0u);
    }
    RunFor(clock, 40, 5);
    EXPECT_EQ(calls, 0);

    // Nothing registered: false, and no timer starts.
    Probe idle;
    EXPECT_FALSE(Registry().Fire(&idle, "id/lbutton/up/s"));
    EXPECT_TRUE(UiLib::IsGlobalTimerIdle(kCtrlEventTimerId, 0));

    // Unlisten removes one event and its queued call; the others stay.
    Probe c;
    int up = 0;
    int enter = 0;
    c.Listen("id/lbutton/up/s", [&] { ++up; });
    c.Listen(kEventMouseEnter, [&] { ++enter; });
    Registry().Fire(&c, "id/lbutton/up/s");
    Registry().Fire(&c, kEventMouseEnter);
    c.Unlisten("id/lbutton/up/s");
    EXPECT_FALSE(Registry().Fire(&c, "id/lbutton/up/s"));
    RunFor(clock, 20, 5);
    EXPECT_EQ(up, 0);
    EXPECT_EQ(enter, 1);

    // A closing window drops its controls' records and jobs.
    Probe inWindow;
    inWindow.Attach(4242, nullptr);
    inWindow.Listen(kEventMouseEnter, [&] { ++enter; });
    Registry().Fire(&inWindow, kEventMouseEnter);
    UiLib::RemoveWindowEvents(4242);
    EXPECT_FALSE(Registry().HasRecord(&inWindow));
    RunFor(clock, 20, 5);
    EXPECT_EQ(enter, 1);
    inWindow.Attach(0, nullptr);
}

TEST(CtrlEvents, AHandlerMayDeleteItsControlAndFireMore)
{
    HeldClock clock;
    TimerThread registered;
    auto* c = new Probe;
    Probe other;
    int otherCalls = 0;
    other.Listen("id/lbutton/up/s", [&] { ++otherCalls; });
    bool deleted = false;
    c->deleted = &deleted;
    c->Listen("id/lbutton/up/s", [&] {
        delete c; // its record goes; the drain loop is not disturbed
        Registry().Fire(&other, "id/lbutton/up/s");
    });
    Registry().Fire(c, "id/lbutton/up/s");
    RunFor(clock, 20, 5);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(otherCalls, 1); // queued during the drain, delivered in the same run
}

TEST(CtrlEvents, AHandlerWithArgumentsIsRefusedAnArgumentlessFiring)
{
    HeldClock clock;
    TimerThread registered;
    testsupport::MessageBoxRecorder boxes;
    Probe c;
    int calls = 0;
    c.Listen("id/lbutton/up/s", [&](CxAncestor*) { ++calls; });
    EXPECT_TRUE(Registry().Fire(&c, "id/lbutton/up/s"));
    RunFor(clock, 20, 5);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(CtrlEvents, TopicsCarryTheWholeAddressAndMouseEnterClimbsTheChain)
{
    HeldClock clock;
    TimerThread registered;
    Probe child;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%" PRIuPTR "/id/lbutton/up/s", reinterpret_cast<uintptr_t>(&child));
    EXPECT_EQ(CxCtrlEventBus::TopicFor(&child, "id/lbutton/up/s"), expected);
    // Two addresses that agree in their low 32 bits give two topics.
    auto* a = reinterpret_cast<const CxAncestor*>(uintptr_t { 0x100000040 });
    auto* b = reinterpret_cast<const CxAncestor*>(uintptr_t { 0x200000040 });
    EXPECT_NE(CxCtrlEventBus::TopicFor(a, "x"), CxCtrlEventBus::TopicFor(b, "x"));

    Probe parent;
    child.SetParent(&parent);
    EXPECT_FALSE(UiLib::IsMouseEnterWatched(&child));
    int parentEnters = 0;
    parent.Listen(kEventMouseEnter, [&] { ++parentEnters; });
    EXPECT_TRUE(UiLib::IsMouseEnterWatched(&child));
    EXPECT_EQ(Registry().PendingCount(), 0u); // asking fires nothing
    EXPECT_TRUE(Registry().FireMouseEnterChain(&child));
    RunFor(clock, 20, 5);
    EXPECT_EQ(parentEnters, 1);
    child.SetParent(nullptr);
}

} // namespace
