/*
 * Checks the thread base class through its life cycle, from creation over start, stop and restart
 * to join and destruction, then the exception type and the job queue with its hooks. Small
 * subclasses count their runs, throw or delete themselves, so the effect of each call can be seen
 * from outside. The life-cycle tests also read the debug trace the class writes. A loop on the
 * stop event needs Stop(true) before Join, or the join would not return. The queue tests run jobs
 * on the calling thread and do not start the CxSbThread.
 */
#include "uilib/base/exception.h"
#include "uilib/base/sb_thread.h"

#include "tests/support/capture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Counts its runs; waits on the stop event until a stop is requested.
class CountingThread : public CxThread {
public:
    // The event merely wakes the loop; the stop request ends it. Start leaves the event set, so
    // the first WaitStop returns at once. Without the reset each later wait would return at once
    // too and the loop would spin. The request is checked again after the reset, so a wake used up
    // here doesn't hide a stop.
    void Run() override
    {
        ++runs;
        while (!IsStopRequested()) {
            WaitStop(1000);
            SetStopEvent(false);
            ++passes;
        }
    }
    std::atomic<int> runs { 0 };
    std::atomic<int> passes { 0 };
};

// Lets an exception leave Run, so the base class has to deal with it.
class ThrowingThread : public CxThread {
public:
    void Run() override { throw UiLib::Exception("boom"); }
};

// Picks the words out of the trace. Each entry is a line of 31 dashes followed by a line with the
// word, so dashes, "created" and a line end yield "created". Other debug output is skipped, since
// only text right after a separator is taken.
std::vector<std::string> TraceWords(const std::string& debug)
{
    std::vector<std::string> words;
    const std::string sep = std::string(31, '-') + "\r\n";
    size_t pos = 0;
    while ((pos = debug.find(sep, pos)) != std::string::npos) {
        pos += sep.size();
        size_t end = debug.find("\r\n", pos);
        words.push_back(debug.substr(pos, end - pos));
        pos = end + 2;
    }
    return words;
}

TEST(CxThread, StatesThroughStartStopJoin)
{
    testsupport::OutputCapture out;
    auto* t = new CountingThread;
    EXPECT_EQ(t->GetState(), CxThread::Created);
    // The id exists before Start, and other tests rely on this as well.
    EXPECT_NE(t->GetThreadId(), 0u);
    t->Start();
    EXPECT_EQ(t->GetState(), CxThread::Started);
    t->Start(); // second start changes nothing
    EXPECT_EQ(t->GetState(), CxThread::Started);
    // Run loops until a stop is requested, so Join alone would wait without end.
    t->Stop(true);
    t->Join();
    EXPECT_EQ(t->GetState(), CxThread::Joined);
    EXPECT_EQ(t->runs, 1);
    t->Join();
    delete t;
    auto words = TraceWords(out.Debug());
    // A thread an earlier test left may still say its last words: ours begin
    // at "created".
    words.erase(words.begin(), std::find(words.begin(), words.end(), "created"));
    // Stops the test before front() and end() - 3 are used on a list that is too short.
    ASSERT_GE(words.size(), 7u);
    EXPECT_EQ(words.front(), "created");
    EXPECT_NE(std::find(words.begin(), words.end(), "started"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "stopped"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "joined"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "already joined"), words.end());
    // The destructor joins once more: "already joined" between its two lines.
    std::vector<std::string> tail(words.end() - 3, words.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "destroying", "already joined", "destroyed" }));
}

TEST(CxThread, StartMakesOnePassOfAStopEventLoop)
{
    // Start sets the stop event through Stop(false), so the loop runs at once.
    class OnePass : public CxThread {
    public:
        void Run() override { woke = WaitStop(5000) == sys::kWaitObject0; }
        std::atomic<bool> woke { false };
    } t;
    auto before = std::chrono::steady_clock::now();
    t.Start();
    t.Join();
    EXPECT_TRUE(t.woke);
    // The wait in Run lasts up to 5 seconds; finishing within 2 shows that the event ended it and
    // not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST(CxThread, JoinOfUnstartedThreadReturnsJoined)
{
    CountingThread t;
    t.Join();
    // Join turns a thread that was not started into a joined one without entering Run.
    EXPECT_EQ(t.GetState(), CxThread::Joined);
    EXPECT_EQ(t.runs, 0);
}

TEST(CxThread, AttachedThreadIsNotJoinedOnDestroy)
{
    auto* t = new CxThread(sys::CurrentThreadId());
    EXPECT_EQ(t->GetState(), CxThread::Attached);
    delete t; // would hang if it joined the calling thread
}

TEST(CxThread, DeleteAfterRunThreadThrowsOnJoinAndFreesItself)
{
    // Static, so it outlives the object and the lambda below can read it without a capture. It is
    // cleared before use so that a repeated run of the test doesn't see the old value.
    static std::atomic<bool> destroyed { false };
    class SelfDeleting : public CxThread {
    public:
        ~SelfDeleting() override { destroyed = true; }
        void Run() override { WaitStop(5000); }
    };
    destroyed = false;
    auto* t = new SelfDeleting;
    t->SetDeleteAfterRun(true);
    try {
        // The refusal comes before any start, and the object is left usable: Start works on it
        // afterwards.
        t->Join();
        FAIL() << "Join must throw";
    } catch (const UiLib::Exception& e) {
        EXPECT_STREQ(e.Message(), "attempt to join() with deleteAfterRun thread");
    }
    // From here on the object may delete itself at any moment, so t must not be touched again.
    // Start sets the stop event, which lets WaitStop return early.
    t->Start();
    EXPECT_TRUE(testsupport::WaitUntil([] { return destroyed.load(); }));
}

TEST(CxThread, ExceptionFromRunEndsTheThreadInOrder)
{
    testsupport::OutputCapture out;
    ThrowingThread t;
    t.Start();
    t.Join();
    EXPECT_EQ(t.GetState(), CxThread::Joined);
    EXPECT_FALSE(t.IsRunning());
    // The "stopped" line is missing from the trace when Run ends by an exception, though the
    // thread can be joined as usual.
    EXPECT_EQ(out.Debug().find("stopped"), std::string::npos);
}

TEST(CxThread, RestartStopsARunningThreadAndRunsAgain)
{
    CountingThread t;
    t.SetName("RestartedWorkerThreadName");
    t.Start();
    // Makes sure Restart meets a thread that is already inside Run; otherwise the count of 2 would
    // depend on timing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return t.runs > 0; }));
    uint32_t firstId = t.GetThreadId();
    t.Restart();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return t.runs >= 2; }));
    EXPECT_EQ(t.GetState(), CxThread::Started);
    EXPECT_NE(t.GetThreadId(), firstId);
    EXPECT_FALSE(sys::IsThreadAlive(firstId));
    // The name was set before the first start and has to be carried over to the new thread in
    // full.
    EXPECT_EQ(sys::ThreadName(t.GetThreadId()), "RestartedWorkerThreadName");
    t.Stop(true);
    t.Join();
    EXPECT_EQ(t.runs, 2);
}

TEST(CxThread, KernelNameIsCutFullNameKept)
{
    CountingThread t;
    t.SetName("PipeProcessThread");
    EXPECT_EQ(t.GetName(), "PipeProcessThread");
    char comm[64] = {};
    // The thread was not started, yet its entry under /proc must exist: the kernel thread and its
    // name are there before Start.
    std::string path = "/proc/self/task/" + std::to_string(t.GetThreadId()) + "/comm";
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(comm, sizeof comm, f), nullptr);
    std::fclose(f);
    // Linux keeps 15 characters of a thread name, so 17 are cut to "PipeProcessThre". The newline
    // comes from the comm file.
    EXPECT_EQ(std::string(comm), "PipeProcessThre\n");
}

TEST(UiLibException, MessageRules)
{
    // A null text gives the default message. Longer texts are cut to 255 characters, and a copy
    // keeps the cut text.
    EXPECT_STREQ(UiLib::Exception(nullptr).Message(), "Exception");
    std::string longText(300, 'x');
    UiLib::Exception e(longText.c_str(), 5);
    EXPECT_EQ(std::string(e.Message()), std::string(255, 'x'));
    UiLib::Exception copy(e);
    EXPECT_EQ(std::string(copy.what()), std::string(255, 'x'));
}

TEST(CxSbThread, JobQueueAndEvent)
{
    CxSbThread t;
    // An empty queue gives an empty job, which tests false. The drain loop in the next test ends
    // on this.
    EXPECT_FALSE(static_cast<bool>(t.PopJob()));
    EXPECT_FALSE(t.JobsEvent()->IsSet());
    std::string order;
    t.PostJob([&] { order += 'a'; });
    t.PostJob([&] { order += 'b'; });
    EXPECT_TRUE(t.JobsEvent()->IsSet());
    t.PopJob()();
    // One job is left, so the event stays set; it is cleared with the last job taken.
    EXPECT_TRUE(t.JobsEvent()->IsSet());
    t.PopJob()();
    EXPECT_FALSE(t.JobsEvent()->IsSet());
    EXPECT_EQ(order, "ab");
}

TEST(CxSbThread, PostsFromTwoThreadsKeepEveryJobInOrderPerSender)
{
    CxSbThread t;
    // Needs no lock: the posters only queue jobs, and the jobs run here on one thread after both
    // have been joined.
    std::vector<int> seen;
    auto poster = [&](int base) {
        for (int i = 0; i < 1000; ++i)
            t.PostJob([&seen, v = base + i] { seen.push_back(v); });
    };
    std::thread a(poster, 0), b(poster, 10000);
    a.join();
    b.join();
    while (auto job = t.PopJob())
        job();
    ASSERT_EQ(seen.size(), 2000u);
    // The senders use 0 to 999 and 10000 to 10999, so each start value lies one below its sender's
    // first number. Only the order within a sender is checked; how the two mix is left open.
    int lastA = -1, lastB = 9999;
    for (int v : seen) {
        int& last = v < 10000 ? lastA : lastB;
        EXPECT_GT(v, last);
        last = v;
    }
}

// The bus sets the exit hook while the thread may be reading its hooks;
// every hook is kept under the queue lock (a race here shows under TSan).
TEST(CxSbThread, HooksMayBeSetWhileTheThreadReadsThem)
{
    CxSbThread t;
    std::atomic<bool> done { false };
    std::atomic<int> ran { 0 };
    std::thread reader([&] {
        while (!done.load()) {
            // The hook may still be empty in the first rounds, so it is tested before the call.
            if (CxJob end = t.GetEndHook())
                end();
            t.RunExitHook();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        t.SetEndHook([&ran] { ++ran; });
        t.SetExitHook([&ran] { ++ran; });
        t.SetInitHook([] {});
    }
    done = true;
    reader.join();
    // The last hooks set are the ones kept.
    int before = ran.load();
    // The reader has been joined, so nothing else raises the count and exactly one more run is
    // expected.
    t.RunExitHook();
    EXPECT_EQ(ran.load(), before + 1);
}

TEST(CxSbThread, DestroyDropsQueuedJobsUnrun)
{
    bool ran = false;
    {
        CxSbThread t;
        t.PostJob([&] { ran = true; });
    }
    // The job was still queued when the thread object went away at the end of the block.
    EXPECT_FALSE(ran);
}

} // namespace
