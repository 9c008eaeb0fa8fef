#include "platform/rtc/task_queue.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/time_utils.h"
#include "platform/sys/thread.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// Records the ids it is given, in order, and lets a test wait for a count.
class Recorder : public rtc::MessageHandler {
public:
    void OnMessage(rtc::Message* msg) override
    {
        std::lock_guard lock(m_mutex);
        m_ids.push_back(msg->message_id);
        m_locations.push_back(msg->posted_from.function_name());
        m_changed.notify_all();
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_ids.size() >= count; });
    }
    std::vector<uint32_t> ids()
    {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }
    std::vector<std::string> locations()
    {
        std::lock_guard lock(m_mutex);
        return m_locations;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_ids;
    std::vector<std::string> m_locations;
};

// Counts its destructions, so a test sees whether dropped data was freed.
class CountedData : public rtc::MessageData {
public:
    explicit CountedData(std::atomic<int>& freed) : m_freed(freed) {}
    ~CountedData() override { ++m_freed; }

private:
    std::atomic<int>& m_freed;
};

// Blocks the thread it runs on until released, so that later posts stay pending.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered { false };
    bool open { false };
    void Hold()
    {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, kDeadline, [&] { return open; });
    }
    bool WaitEntered()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kDeadline, [&] { return entered; });
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(RtcThread, RunsPostedMessagesInPostingOrderWithTheirLocation)
{
    rtc::Thread thread;
    Recorder recorder;
    ASSERT_TRUE(thread.Start());
    for (uint32_t id = 0; id < 100; ++id)
        thread.Post(RTC_FROM_HERE, &recorder, id);
    ASSERT_TRUE(recorder.WaitFor(100));
    std::vector<uint32_t> expected(100);
    for (uint32_t id = 0; id < 100; ++id)
        expected[id] = id;
    EXPECT_EQ(recorder.ids(), expected);
    EXPECT_EQ(recorder.locations().front(), "TestBody");
    thread.Stop();
}

TEST(RtcThread, DelayedMessagesRunByTheInjectedClockInDueOrder)
{
    rtc::ScopedFakeClock clock;
    rtc::Thread thread;
    Recorder recorder;
    ASSERT_TRUE(thread.Start());
    thread.PostDelayed(RTC_FROM_HERE, 300, &recorder, 3);
    thread.PostDelayed(RTC_FROM_HERE, 100, &recorder, 1);
    thread.PostDelayed(RTC_FROM_HERE, 100, &recorder, 2); // same due time: posting order
    thread.Post(RTC_FROM_HERE, &recorder, 0);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(thread.size(), 3u); // nothing delayed ran without the clock moving
    clock.AdvanceTime(99);
    thread.Post(RTC_FROM_HERE, &recorder, 10);
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.ids(), (std::vector<uint32_t> {0, 10}));
    clock.AdvanceTime(1);
    ASSERT_TRUE(recorder.WaitFor(4));
    clock.AdvanceTime(200);
    ASSERT_TRUE(recorder.WaitFor(5));
    EXPECT_EQ(recorder.ids(), (std::vector<uint32_t> {0, 10, 1, 2, 3}));
    thread.Stop();
}

TEST(RtcThread, InvokeRunsInlineOnItsOwnThreadAndSendWaitsElsewhere)
{
    rtc::Thread thread;
    ASSERT_TRUE(thread.Start());
    uint32_t caller = sys::CurrentThreadId();
    uint32_t ran_on = thread.Invoke<uint32_t>(RTC_FROM_HERE, [] { return sys::CurrentThreadId(); });
    EXPECT_NE(ran_on, caller);
    // From a task on the thread, Invoke does not queue (it would wait for itself).
    bool inline_ran = thread.Invoke<bool>(RTC_FROM_HERE, [&] {
        bool inner = false;
        thread.Invoke<void>(RTC_FROM_HERE, [&] { inner = thread.IsCurrent(); });
        return inner;
    });
    EXPECT_TRUE(inline_ran);

    // Send returns only after the handler ran, even behind a slow message.
    Recorder recorder;
    Gate gate;
    thread.PostTask(RTC_FROM_HERE, [&] { gate.Hold(); });
    ASSERT_TRUE(gate.WaitEntered());
    std::atomic<bool> sent { false };
    std::thread sender([&] {
        thread.Send(RTC_FROM_HERE, &recorder, 7);
        sent = true;
    });
    EXPECT_FALSE(sent.load());
    gate.Open();
    sender.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(recorder.ids(), (std::vector<uint32_t> {7}));
    thread.Stop();
}

TEST(RtcThread, TwoThreadsThatSendToEachOtherFinish)
{
    rtc::Thread a;
    rtc::Thread b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    std::atomic<int> done { 0 };
    std::thread first([&] {
        a.Invoke<void>(RTC_FROM_HERE, [&] { b.Invoke<void>(RTC_FROM_HERE, [&] { a.Invoke<void>(RTC_FROM_HERE, [&] { ++done; }); }); });
    });
    first.join();
    EXPECT_EQ(done.load(), 1);
    a.Stop();
    b.Stop();
}

TEST(RtcThread, StopDropsPendingMessagesAndFreesTheirData)
{
    std::atomic<int> freed { 0 };
    Recorder recorder;
    Gate gate;
    {
        rtc::Thread thread;
        ASSERT_TRUE(thread.Start());
        thread.PostTask(RTC_FROM_HERE, [&] { gate.Hold(); });
        ASSERT_TRUE(gate.WaitEntered());
        thread.Post(RTC_FROM_HERE, &recorder, 1, std::make_unique<CountedData>(freed));
        thread.PostDelayed(RTC_FROM_HERE, 60000, &recorder, 2, std::make_unique<CountedData>(freed));
        thread.Quit();
        gate.Open();
        thread.Stop();
        EXPECT_EQ(freed.load(), 2);
        EXPECT_TRUE(recorder.ids().empty());
        // After Stop a post is dropped at once, and Send returns without running.
        thread.Post(RTC_FROM_HERE, &recorder, 3, std::make_unique<CountedData>(freed));
        EXPECT_EQ(freed.load(), 3);
        thread.Send(RTC_FROM_HERE, &recorder, 4);
        EXPECT_EQ(thread.Invoke<int>(RTC_FROM_HERE, [] { return 5; }), 0);
    }
    EXPECT_TRUE(recorder.ids().empty());
}

// A task that quits its own thread (a placeholder camera whose capture was
// stopped) while another thread's Send is queued: that Send returns, unrun,
// without waiting for Stop, which its caller would only reach afterwards.
TEST(RtcThread, ASendQueuedWhileTheThreadQuitsItselfReturnsUnrun)
{
    rtc::Thread thread;
    ASSERT_TRUE(thread.Start());
    Gate gate;
    thread.PostTask(RTC_FROM_HERE, [&] {
        gate.Hold();
        thread.Quit();
    });
    ASSERT_TRUE(gate.WaitEntered());
    std::atomic<bool> ran { false };
    auto sent = std::async(std::launch::async, [&] {
        return thread.Invoke<int>(RTC_FROM_HERE, [&] {
            ran = true;
            return 5;
        });
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return thread.size() == 1; }, kDeadline)) << "queued behind the task";
    gate.Open();
    const bool returned = sent.wait_for(kDeadline) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the Send waited for Stop";
    thread.Stop(); // frees the sender if it still waits
    EXPECT_EQ(sent.get(), 0);
    EXPECT_FALSE(ran.load());
}

// An owner whose last reference goes in one of its thread's own tasks.
TEST(RtcThread, RetiredFromItsOwnTaskTheThreadEndsAfterItAndIsFreedElsewhere)
{
    struct Probe : rtc::Thread {
        std::promise<void>* freed;
        ~Probe() override { freed->set_value(); }
    };
    for (bool ownThread : { true, false }) {
        SCOPED_TRACE(ownThread ? "from its own task" : "from another thread");
        std::promise<void> freed;
        std::atomic<bool> laterRan { false };
        auto probe = std::make_unique<Probe>();
        probe->freed = &freed;
        ASSERT_TRUE(probe->Start());
        rtc::Thread* raw = probe.get();
        std::unique_ptr<rtc::Thread> owner = std::move(probe);
        Gate gate; // outlives the task that holds on it
        if (ownThread) {
            raw->PostTask(RTC_FROM_HERE, [&] {
                gate.Hold();
                rtc::Thread::Retire(std::move(owner));
            });
            raw->PostTask(RTC_FROM_HERE, [&] { laterRan = true; });
            ASSERT_TRUE(gate.WaitEntered());
            gate.Open();
        } else {
            rtc::Thread::Retire(std::move(owner));
        }
        // From another thread it is gone on return.
        EXPECT_EQ(freed.get_future().wait_for(ownThread ? kDeadline : std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_FALSE(laterRan.load());
    }
}

TEST(RtcThread, AHandlerThatGoesTakesItsPendingMessagesWithIt)
{
    rtc::ScopedFakeClock clock;
    rtc::Thread thread;
    ASSERT_TRUE(thread.Start());
    Recorder survivor;
    {
        Recorder gone;
        thread.PostDelayed(RTC_FROM_HERE, 50, &gone, 1);
        thread.PostDelayed(RTC_FROM_HERE, 50, &survivor, 2);
    }
    thread.Clear(&survivor, 99); // another id: nothing removed
    clock.AdvanceTime(50);
    ASSERT_TRUE(survivor.WaitFor(1));
    EXPECT_EQ(survivor.ids(), (std::vector<uint32_t> {2}));
    EXPECT_EQ(thread.size(), 0u);
    thread.Stop();
}

TEST(RtcThread, KeepsItsFullNameAndGivesTheKernelFifteenBytes)
{
    rtc::Thread thread;
    ASSERT_TRUE(thread.SetName("webrtc_core_audio_render_thread", nullptr));
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.SetName("late", nullptr));
    EXPECT_FALSE(thread.Start());
    auto [full, kernel] = thread.Invoke<std::pair<std::string, std::string>>(RTC_FROM_HERE, [] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::make_pair(sys::ThreadName(sys::CurrentThreadId()), std::string(name));
    });
    EXPECT_EQ(full, "webrtc_core_audio_render_thread");
    EXPECT_EQ(kernel, "webrtc_core_aud");
    EXPECT_EQ(rtc::Thread::Current(), nullptr);
    thread.Stop();
}

TEST(RtcTaskQueue, RunsTasksInOrderOnItsNamedThreadAndDelaysByTheClock)
{
    rtc::ScopedFakeClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> order;
    auto push = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
        cv.notify_all();
    };
    auto waitFor = [&](size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kDeadline, [&] { return order.size() >= n; });
    };
    rtc::TaskQueue queue("AsyncAudioProcessing");
    EXPECT_FALSE(queue.IsCurrent());
    EXPECT_EQ(queue.name(), "AsyncAudioProcessing");
    std::atomic<bool> current { false };
    queue.PostDelayedTask([&] { push(3); }, 20);
    for (int n = 0; n < 3; ++n)
        queue.PostTask([&, n] {
            current = rtc::TaskQueue::Current() == &queue && queue.IsCurrent();
            push(n);
        });
    ASSERT_TRUE(waitFor(3));
    EXPECT_TRUE(current.load());
    clock.AdvanceTime(20);
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3}));
}

// A queue whose last owner goes in one of its own tasks, as an object that
// holds its event queue does when a task of that queue held it last.
TEST(RtcTaskQueue, DestroyedFromItsOwnTaskItEndsAfterThatTask)
{
    struct Flag {
        std::promise<void>* dropped;
        ~Flag() { dropped->set_value(); }
    };
    std::promise<void> dropped;
    std::promise<bool> currentAfter;
    std::atomic<bool> laterRan { false };
    auto queue = std::make_shared<rtc::TaskQueue>("Owned");
    rtc::TaskQueue* raw = queue.get();
    Gate gate;
    raw->PostTask([&, owner = std::move(queue)]() mutable {
        gate.Hold();
        owner.reset();
        currentAfter.set_value(rtc::TaskQueue::Current() != nullptr);
    });
    auto flag = std::make_shared<Flag>();
    flag->dropped = &dropped;
    raw->PostTask([&, flag] { laterRan = true; });
    flag.reset();
    ASSERT_TRUE(gate.WaitEntered());
    gate.Open();
    auto current = currentAfter.get_future();
    ASSERT_EQ(current.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(current.get()) << "a queue that is gone is still the current one";
    // The pending task is dropped, not run, and its data freed.
    EXPECT_EQ(dropped.get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(laterRan.load());
}

} // namespace
