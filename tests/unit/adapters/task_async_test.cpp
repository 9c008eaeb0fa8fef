// The meeting facade's task queue: which ids a withdrawal hits, superseded
// tasks, order, and how the queue ends (also on its own worker).

#include "adapters/task_async.h"

#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

using namespace WMtSdk;
using namespace std::chrono_literals;

namespace {

// A gate the test opens; a task body waits on it.
class Latch {
public:
    // The gate only goes from shut to open and stays open, so a Wait() that comes after Open()
    // returns at once. One latch therefore serves one test.
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both an Open() that came before the wait, whose notification nobody
        // heard, and a spurious wake-up.
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open { false };
};

// What the tasks did, in order, from the worker.
class Journal {
public:
    void Add(std::string entry)
    {
        // Entries come from more than one thread: the worker writes from task bodies, and
        // whichever thread drops the last share of a Tail writes its "destroyed" line.
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> Entries()
    {
        // Returns a copy taken under the lock, so the caller compares a fixed list while tasks may
        // still be adding.
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Stands for one facade task: the "call" (waiting on a gate when given), then
// the "callback", which a stopped task skips. Its end is journalled too.
std::unique_ptr<CxTask> MakeTask(int32_t id, std::string name, Journal& journal, Latch* gate = nullptr,
    std::promise<void>* started = nullptr)
{
    // Its destructor writes the "destroyed" entry. The closure holds it through a shared_ptr, so
    // copies of the closure share one Tail and the entry appears once, when the last copy goes.
    // MakeTask's own share ends at its return, before the task is pushed.
    struct Tail {
        Journal& journal;
        std::string name;
        ~Tail() { journal.Add(name + " destroyed"); }
    };
    auto tail = std::make_shared<Tail>(journal, name);
    auto task = std::make_unique<CxTask>();
    task->SetId(id);
    task->SetName(name);
    // The journal, gate and promise are borrowed, not owned, so they must outlive the task. The
    // tests ensure this by declaring them before the queue, as locals are destroyed in reverse
    // order.
    task->SetFunc([&journal, name, gate, started, tail](CxTask* self) {
        journal.Add(name + " call");
        // Signalled before the gate is waited on, so a test that sees it knows the worker is
        // inside this body. A promise can be set once, so each one belongs to a single task.
        if (started)
            started->set_value();
        if (gate)
            gate->Wait();
        // Read after the gate, so a stop made while the body was blocked is seen. Reading it
        // before the wait would let a withdrawn task still run its callback.
        if (!self->IsStop())
            journal.Add(name + " callback");
    });
    return task;
}

void WaitEmptyAndIdle(TaskAsync& queue)
{
    // Empty once the worker took the last task, which the idle wait then covers.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queue.IsEmpty(); }));
    queue.WaitIdle();
}

} // namespace

TEST(TaskAsync, IsSameTaskMatchesEqualIdsAndTheThousandAboveARoundId)
{
    struct Row {
        int32_t taskId;
        int32_t id;
        bool same;
    };
    // The order of the two ids matters. A round id, a multiple of 1000, covers itself and the 999
    // above: 3999 by 3000 matches, 4000 by 3000 does not, nor does 3000 by 3001. Below zero the
    // range still runs upwards, so -999 falls under -1000. In the last two rows the difference of
    // the ids does not fit in 32 bits.
    const Row rows[] = {
        { 3000, 3000, true }, { 3001, 3000, true }, { 3999, 3000, true }, { 4000, 3000, false },
        { 3000, 3001, false }, { 4999, 5000, false }, { 5001, 5001, true }, { 5002, 5001, false },
        { 5000, 5001, false }, { 0x1009, 0x1009, true }, { 0x1009, 0x1011, false }, { 999, 0, true },
        { 1000, 0, false }, { 0, 0, true }, { -1, 0, false }, { -5, -5, true }, { -999, -1000, true },
        { -1000, -1000, true }, { -1001, -1000, false }, { INT32_MAX, INT32_MIN, false },
        { INT32_MIN, INT32_MAX, false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(TaskAsync::IsSameTask(row.taskId, row.id), row.same) << row.taskId << " by " << row.id;
}

TEST(TaskAsync, APostOfTheSameIdBeforeTheWorkerTakesTheFirstRunsOnlyTheSecond)
{
    Journal journal;
    Latch gate;
    std::promise<void> started;
    TaskAsync queue;
    queue.PushTask(MakeTask(1, "blocker", journal, &gate, &started));
    // From here the worker is held in the blocker, so whatever is pushed next stays in the queue
    // until the gate opens.
    started.get_future().wait();
    // Nothing with this id is waiting or running yet, so this stop has no effect. It belongs to
    // the pair each post makes: stop the id, then push.
    queue.StopTask(4100);
    queue.PushTask(MakeTask(4100, "first", journal));
    // Withdraws "first" on the spot, which is why its "destroyed" entry stands before "blocker
    // callback": the gate is still shut.
    queue.StopTask(4100);
    queue.PushTask(MakeTask(4100, "second", journal));
    gate.Open();
    WaitEmptyAndIdle(queue);
    EXPECT_EQ(journal.Entries(),
        (std::vector<std::string> { "blocker call", "first destroyed", "blocker callback", "blocker destroyed",
            "second call", "second callback", "second destroyed" }));
}

TEST(TaskAsync, APostWhileItsIdRunsLetsTheRunningCallFinishWithoutCallbacks)
{
    Journal journal;
    Latch gate;
    std::promise<void> started;
    TaskAsync queue;
    queue.PushTask(MakeTask(4100, "old", journal, &gate, &started));
    started.get_future().wait();
    // Has to come before the push, or it would withdraw "new" as well. It marks the running "old",
    // whose body reads the mark after the gate and leaves out its callback.
    queue.StopTask(4100);
    queue.PushTask(MakeTask(4100, "new", journal));
    gate.Open();
    WaitEmptyAndIdle(queue);
    EXPECT_EQ(journal.Entries(),
        (std::vector<std::string> { "old call", "old destroyed", "new call", "new callback", "new destroyed" }));
}

TEST(TaskAsync, StoppingARoundIdWithdrawsItsThousandAndStopsARunningOneKeepingOthersInOrder)
{
    Journal journal;
    Latch gate;
    std::promise<void> started;
    TaskAsync queue;
    queue.PushTask(MakeTask(5500, "running 5500", journal, &gate, &started));
    started.get_future().wait();
    queue.PushTask(MakeTask(5000, "5000", journal));
    queue.PushTask(MakeTask(4999, "4999", journal));
    queue.PushTask(MakeTask(5999, "5999", journal));
    queue.PushTask(MakeTask(6000, "6000", journal));
    queue.PushTask(MakeTask(5001, "5001", journal));
    queue.PushTask(MakeTask(7, "7", journal));
    // 5000 is round, so it covers 5000 to 5999: the waiting 5000, 5999 and 5001 go and the running
    // 5500 is marked. 4999, 6000 and 7 lie outside and keep their order.
    queue.StopTask(5000);
    gate.Open();
    WaitEmptyAndIdle(queue);
    auto entries = journal.Entries();
    // Withdrawn in queue order while 5500 runs; 5500 then ends without its callback.
    EXPECT_EQ(entries,
        (std::vector<std::string> { "running 5500 call", "5000 destroyed", "5999 destroyed", "5001 destroyed",
            "running 5500 destroyed", "4999 call", "4999 callback", "4999 destroyed", "6000 call",
            "6000 callback", "6000 destroyed", "7 call", "7 callback", "7 destroyed" }));
}

TEST(TaskAsync, TasksRunOnTheWorkerNeverOnThePoster)
{
    std::vector<uint32_t> threads;
    std::mutex mutex;
    {
        TaskAsync queue;
        for (int i = 0; i < 20; ++i) {
            auto task = std::make_unique<CxTask>();
            task->SetId(i);
            task->SetFunc([&](CxTask*) {
                queue.CheckWorker();
                std::lock_guard lock(mutex);
                threads.push_back(sys::CurrentThreadId());
            });
            queue.PushTask(std::move(task));
        }
        // Needed before the block ends, because a queue that is destroyed drops its waiting tasks
        // unrun and fewer than 20 threads would be recorded.
        WaitEmptyAndIdle(queue);
    }
    // Read without the mutex: the queue has ended with the block above, so no task writes any
    // more.
    ASSERT_EQ(threads.size(), 20u);
    for (uint32_t thread : threads) {
        EXPECT_NE(thread, sys::CurrentThreadId());
        EXPECT_EQ(thread, threads.front());
    }
}

TEST(TaskAsync, DestroyingTheQueueRunsTheRunningTaskAndDestroysTheWaitingUnrun)
{
    Journal journal;
    Latch gate;
    std::promise<void> started;
    // Held by pointer so that the test chooses the moment of destruction, while the gate and
    // journal live on.
    auto queue = std::make_unique<TaskAsync>();
    queue->PushTask(MakeTask(1, "running", journal, &gate, &started));
    started.get_future().wait();
    queue->PushTask(MakeTask(2, "a", journal));
    queue->PushTask(MakeTask(3, "b", journal));
    queue->PushTask(MakeTask(4, "c", journal));
    // The gate opens once the stop has begun, seen as a pushed task refused;
    // opened before, the worker would go on to run "a".
    std::thread opener([&stopping = *queue, &gate] {
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            // The probe's closure holds the only share of the token. If the push is refused, the
            // task is destroyed and the weak pointer expires; if it is accepted, the token lives
            // on in the queue and the next round tries again. Accepted probes write nothing to the
            // journal, so their number does not matter. The queue cannot finish its destruction
            // meanwhile, as its worker is still held at the gate.
            auto token = std::make_shared<int>(0);
            std::weak_ptr<int> held = token;
            auto probe = std::make_unique<CxTask>();
            probe->SetFunc([token = std::move(token)](CxTask*) { });
            stopping.PushTask(std::move(probe));
            return held.expired();
        }));
        gate.Open();
    });
    queue.reset(); // joins: returns once the running task is done
    opener.join();
    EXPECT_EQ(journal.Entries(),
        (std::vector<std::string> { "running call", "running callback", "running destroyed", "a destroyed",
            "b destroyed", "c destroyed" }));
}

TEST(TaskAsync, TheQueueDestroyedInsideItsOwnTaskEndsCleanly)
{
    // The unique_ptr sits in shared storage because the task resets it from inside. The closure's
    // share keeps that storage alive during the reset, and the count is 2 until the closure is
    // gone.
    auto queue = std::make_shared<std::unique_ptr<TaskAsync>>(std::make_unique<TaskAsync>());
    std::promise<void> done;
    auto task = std::make_unique<CxTask>();
    task->SetFunc([queue, &done](CxTask*) {
        queue->reset(); // on the worker: no join of itself
        done.set_value();
    });
    (*queue)->PushTask(std::move(task));
    // A bounded wait, so that a worker stuck in its own destructor fails the test instead of
    // hanging it.
    EXPECT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    // The detached worker drops the task, and its share, once the body returns.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queue.use_count() == 1; }));
}

TEST(TaskAsync, AThrowingTaskIsLoggedWithItsNameAndTheWorkerGoesOn)
{
    std::vector<std::string> lines;
    std::mutex mutex;
    auto previous = sys::SetOutputSink([&](sys::OutputChannel, std::string_view text) {
        // The sink is called on the worker, where the task threw, while the vector belongs to the
        // test thread.
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    });
    // A plain bool is enough: it is read only after the block has destroyed the queue and so
    // joined the worker.
    bool ranAfter = false;
    {
        TaskAsync queue;
        auto thrower = std::make_unique<CxTask>();
        thrower->SetName("GetRoomInfo");
        thrower->SetFunc([](CxTask*) { throw std::runtime_error("bad reply"); });
        queue.PushTask(std::move(thrower));
        auto after = std::make_unique<CxTask>();
        after->SetFunc([&](CxTask*) { ranAfter = true; });
        queue.PushTask(std::move(after));
        WaitEmptyAndIdle(queue);
    }
    // Put back before the locals go, as the test's sink refers to them.
    sys::SetOutputSink(previous);
    EXPECT_TRUE(ranAfter);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "task GetRoomInfo threw: bad reply\n");
}

TEST(TaskAsync, CloseWithdrawsTheWaitingAndRefusesLaterTasks)
{
    Journal journal;
    Latch gate;
    std::promise<void> started;
    TaskAsync queue;
    queue.PushTask(MakeTask(1, "running", journal, &gate, &started));
    started.get_future().wait();
    queue.PushTask(MakeTask(2, "waiting", journal));
    // Unlike a stop by id, this leaves the running task unmarked, so "running callback" still
    // appears. "waiting" is dropped here and "late" when its push is refused, both before the gate
    // opens.
    queue.Close();
    queue.PushTask(MakeTask(3, "late", journal));
    gate.Open();
    queue.WaitIdle();
    EXPECT_EQ(journal.Entries(),
        (std::vector<std::string> { "running call", "waiting destroyed", "late destroyed", "running callback",
            "running destroyed" }));
}
