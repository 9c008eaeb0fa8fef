/*
 * Exercises the two threads that run jobs, the UI thread with its message loop and the plain
 * worker, mainly for the order in which things happen. Hooks, jobs, filters and the window
 * procedure write lines to one locked log, which each test compares with the expected sequence.
 * The UI tests start the thread, wait for its init hook, then post jobs and messages from the test
 * thread. A marker job or message tells when the work ahead of it is done, and a blocking job
 * holds the thread while a test fills its queues.
 */
#include "uilib/base/ui_thread.h"
#include "uilib/base/wk_thread.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"

#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace ui;

namespace {

// What happened on the thread under test, in order.
class Log {
public:
    void Add(std::string s)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(s));
    }
    // Returns a copy made under the lock, so the test can compare it while the other thread goes
    // on writing.
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The window procedure is a plain function and reaches the fixture's log through this pointer. It
// is set before the thread starts and cleared after it has been joined.
Log* g_log = nullptr;
// Set by the marker message: every message posted before it has been handled.
constexpr UINT kMarker = WM_USER + 8;
// Auto-reset, so each wait uses up one marker and the next wait needs a new one.
sys::Event g_marker { false, false };

// Messages are logged by their distance from WM_USER, so WM_USER + 1 appears as "msg 1". The
// marker returns before that and leaves no line. For WM_USER + 9 the last parameter must hold a
// CxSbThread pointer, so the sender casts to exactly that base class.
LRESULT LoggingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == kMarker) {
        g_marker.Set();
        return 0;
    }
    if (m >= WM_USER && g_log)
        g_log->Add("msg " + std::to_string(m - WM_USER));
    if (m == WM_USER + 9) // asks for a job while messages are being taken
        reinterpret_cast<CxSbThread*>(l)->PostJob([] { g_log->Add("job from handler"); });
    return DefWindowProc(h, m, w, l);
}

// The count goes up before the event is set, so a test woken by the event sees the new value.
class CountingIdle : public CxIdleHandler {
public:
    bool OnIdle() override
    {
        ++calls;
        called.Set();
        return true;
    }
    std::atomic<int> calls { 0 };
    sys::Event called { false, false }; // auto-reset: one wake per call
};

// Logs a message before deciding on it, so one it takes still appears under its name. Returning
// true keeps the message from later filters and from the window.
class RecordingFilter : public CxMessageFilter {
public:
    RecordingFilter(std::string name, UINT swallow)
        : m_name(std::move(name))
        , m_swallow(swallow)
    {
    }
    bool PreTranslateMessage(MSG* msg) override
    {
        if (msg->message >= WM_USER && msg->message != kMarker)
            g_log->Add(m_name + " " + std::to_string(msg->message - WM_USER));
        return msg->message == m_swallow;
    }

private:
    std::string m_name;
    UINT m_swallow;
};

// A UI thread as the shell sets it up: the init hook registers its loop and
// makes a window, the end hook takes the loop away again.
class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &log;
        // Static, so the class is registered once for the process and not again for each test.
        static bool registered = RegisterWindowClass({ L"UiThreadTestWindow", &LoggingProc, 0 });
        (void)registered;
        ui.SetName("UiThread");
        // The hook runs on the UI thread, so the loop is registered for that thread and the window
        // belongs to it. ready is set last: once StartAndWait returns, hwnd holds the window and
        // the "init" line is in the log.
        ui.SetInitHook([this] {
            UiLib::AddMessageLoop(&ui);
            WindowDesc d;
            d.className = L"UiThreadTestWindow";
            hwnd = CreateWindow(d);
            ui.AddIdleHandler(&idle);
            log.Add("init");
            ready.Set();
        });
        // The lookup comes before the removal, so the log shows that the loop is still registered
        // when the hook begins.
        ui.SetEndHook([this] {
            log.Add(std::string("end ") + (UiLib::GetMessageLoop() == &ui ? "own loop" : "no loop"));
            DestroyWindow(hwnd);
            UiLib::RemoveMessageLoop();
        });
        ui.SetExitHook([this] { log.Add("exit"); });
    }
    void TearDown() override
    {
        // The thread must have ended before g_log is cleared and the log goes away. Tests that
        // have already joined it come here too, which relies on a second Join being harmless.
        ui.Stop(true);
        ui.Join();
        g_log = nullptr;
    }
    void StartAndWait()
    {
        ui.Start();
        ASSERT_EQ(ready.Wait(10000), sys::kWaitObject0);
    }
    // Waits until the UI thread has run everything queued so far.
    void Sync()
    {
        // The queue runs in order, so once this job sets the event all jobs posted before it have
        // run. The wait also keeps done alive while the job refers to it.
        sys::Event done;
        ui.PostJob([&] { done.Set(); });
        ASSERT_EQ(done.Wait(10000), sys::kWaitObject0);
    }
    // Waits until the UI thread has handled every message posted so far.
    void SyncMessages()
    {
        // Posted messages are handled in order, so the marker comes after those already posted to
        // the window.
        ASSERT_TRUE(PostMessage(hwnd, kMarker, 0, 0));
        ASSERT_EQ(g_marker.Wait(10000), sys::kWaitObject0);
    }
    // Holds the UI thread inside a job until the returned event is set.
    std::shared_ptr<sys::Event> Block()
    {
        // release is shared because the job still waits on it after this function has returned.
        // inside is a local held by reference, so the function must not return before the job has
        // set it.
        auto release = std::make_shared<sys::Event>();
        sys::Event inside;
        ui.PostJob([release, &inside] {
            inside.Set();
            release->Wait(sys::kInfinite);
        });
        inside.Wait(sys::kInfinite);
        return release;
    }

    testsupport::OutputCapture output;
    Log log;
    CountingIdle idle;
    CxUiThead ui;
    HWND hwnd { 0 };
    sys::Event ready;
};

TEST_F(UiThreadTest, QueuedJobsRunFirstThenIdleOnceUntilAMessageCounts)
{
    // Posted before the start, so the jobs wait in the queue until init is done. Each logs the
    // idle count at its turn, and 0 in all three shows that idle work waits for the queue to
    // empty.
    for (int i = 1; i <= 3; ++i)
        ui.PostJob([this, i] { log.Add("job " + std::to_string(i) + " idle " + std::to_string(idle.calls)); });
    StartAndWait();
    ASSERT_EQ(idle.called.Wait(10000), sys::kWaitObject0);
    // Runs one more job after the idle call; the count must still be 1 afterwards.
    Sync();
    // Jobs do not start idle work again.
    EXPECT_EQ(idle.calls, 1);
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "job 1 idle 0", "job 2 idle 0", "job 3 idle 0" }));

    // A key press starts another idle period; a mouse move does not.
    PostMessage(hwnd, WM_KEYDOWN, 0, 0);
    ASSERT_EQ(idle.called.Wait(10000), sys::kWaitObject0);
    EXPECT_EQ(idle.calls, 2);
    PostMessage(hwnd, WM_MOUSEMOVE, 0, 0);
    // Nothing signals that idle work was left out, so the test waits 150 ms and expects a timeout.
    EXPECT_EQ(idle.called.Wait(150), sys::kWaitTimeout);
    EXPECT_EQ(idle.calls, 2);
}

TEST(CxUiThead, WhatCountsForIdleWork)
{
    // Mouse moves and painting don't start idle work again; keys, buttons, timers and messages
    // from WM_USER on do.
    const std::pair<UINT, bool> cases[] = {
        { WM_MOUSEMOVE, false }, { WM_NCMOUSEMOVE, false }, { WM_PAINT, false }, { 0x0118, false },
        { WM_KEYDOWN, true },    { WM_LBUTTONDOWN, true },  { WM_TIMER, true },  { WM_USER, true },
    };
    for (auto [msg, counts] : cases)
        EXPECT_EQ(CxUiThead::CountsForIdle(msg), counts) << msg;
}

TEST_F(UiThreadTest, MessagesWaitForTheJobsQueuedAheadOfThem)
{
    StartAndWait();
    // Holds the thread so that all posts below are queued before it takes the first of them.
    // Otherwise the order in the log would depend on timing.
    auto release = Block();
    ui.PostJob([this] { log.Add("job A"); });
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    ui.PostJob([this] { log.Add("job B"); });
    // The handler of this message queues a job: it runs before the next message.
    PostMessage(hwnd, WM_USER + 9, 0, reinterpret_cast<LPARAM>(static_cast<CxSbThread*>(&ui)));
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    release->Set();
    SyncMessages();
    // Job B was posted after message 1 but runs before it, because queued jobs go ahead of
    // messages. The same rule puts the handler's job before message 2.
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "job A", "job B", "msg 1", "msg 9",
                                                       "job from handler", "msg 2" }));
}

TEST_F(UiThreadTest, FiltersSeeMessagesLastAddedFirstAndMayTakeThem)
{
    RecordingFilter first("first", WM_USER + 1);
    RecordingFilter second("second", WM_USER + 2);
    StartAndWait();
    // The filters are added and removed in jobs, so the list changes on the thread that walks it.
    ui.PostJob([&] {
        ui.AddMessageFilter(&first);
        ui.AddMessageFilter(&second);
    });
    Sync();
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    PostMessage(hwnd, WM_USER + 3, 0, 0);
    PostMessage(hwnd, WM_USER + 4, 0, 0);
    SyncMessages();
    // Both filters live on this function's stack and must be out of the loop before it returns;
    // the Sync below waits for that.
    ui.PostJob([&] {
        ui.RemoveMessageFilter(&first);
        ui.RemoveMessageFilter(&second);
    });
    Sync();
    // Message 1 passes second and is taken by first, so the window doesn't log it. Message 2 is
    // already taken by second, so first doesn't see it either. Messages 3 and 4 pass both and
    // reach the window.
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "second 1", "first 1", "second 2", "second 3",
                                                       "first 3", "msg 3", "second 4", "first 4", "msg 4" }));
}

TEST_F(UiThreadTest, QuitEndsTheLoopAfterTheMessagesAheadAndTheHooksRun)
{
    StartAndWait();
    auto release = Block();
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostThreadMessage(ui.GetThreadId(), WM_QUIT, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    release->Set();
    // No Stop is needed here: the quit message alone ends the loop.
    ui.Join();
    EXPECT_EQ(ui.GetState(), CxThread::Joined);
    // Message 2 lies behind the quit and is not handled, while the end and exit hooks still run.
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "msg 1", "end own loop", "exit" }));
    // The end hook has taken the registration away, so nothing is found under the thread's id.
    EXPECT_EQ(UiLib::GetMessageLoop(ui.GetThreadId()), nullptr);
}

TEST_F(UiThreadTest, StopFromAnotherThreadEndsAQuietLoop)
{
    StartAndWait();
    // Waiting for the idle call makes sure the stop meets a loop with nothing left to do.
    ASSERT_EQ(idle.called.Wait(10000), sys::kWaitObject0); // idle done: the loop now sleeps waitMs at a time
    ui.Stop(true);
    ui.Join();
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "end own loop", "exit" }));
}

TEST(CxMessageLoop, ListsMayChangeWhileTheyAreWalked)
{
    struct SelfRemovingFilter : CxMessageFilter {
        CxMessageLoop* loop = nullptr;
        int calls = 0;
        bool PreTranslateMessage(MSG*) override
        {
            ++calls;
            // The filter leaves the list in the middle of the walk. It returns false so that the
            // walk goes on, and the next filter must neither be skipped nor called twice.
            loop->RemoveMessageFilter(this);
            return false;
        }
    };
    struct SelfRemovingIdle : CxIdleHandler {
        CxMessageLoop* loop = nullptr;
        int calls = 0;
        bool OnIdle() override
        {
            ++calls;
            loop->RemoveIdleHandler(this);
            return true;
        }
    };
    CxMessageLoop loop;
    SelfRemovingFilter f1, f2;
    SelfRemovingIdle i1, i2;
    f1.loop = f2.loop = i1.loop = i2.loop = &loop;
    EXPECT_TRUE(loop.AddMessageFilter(&f1));
    // A filter already in the list is refused, and so is a null pointer on the next line.
    EXPECT_FALSE(loop.AddMessageFilter(&f1));
    EXPECT_FALSE(loop.AddMessageFilter(nullptr));
    EXPECT_TRUE(loop.AddMessageFilter(&f2));
    EXPECT_TRUE(loop.AddIdleHandler(&i1));
    EXPECT_TRUE(loop.AddIdleHandler(&i2));
    MSG m;
    EXPECT_FALSE(loop.PreTranslateMessage(&m));
    // Both filters removed themselves during the first call, so this one finds an empty list and
    // the counts stay at 1.
    EXPECT_FALSE(loop.PreTranslateMessage(&m));
    EXPECT_EQ(f1.calls, 1);
    EXPECT_EQ(f2.calls, 1);
    EXPECT_EQ(loop.FilterCount(), 0u);
    EXPECT_FALSE(loop.OnIdle(0)); // always false, whatever the handlers say
    EXPECT_FALSE(loop.OnIdle(1));
    EXPECT_EQ(i1.calls, 1);
    EXPECT_EQ(i2.calls, 1);
    EXPECT_EQ(loop.IdleHandlerCount(), 0u);
    // Removing a handler that is no longer in the list reports false.
    EXPECT_FALSE(loop.RemoveIdleHandler(&i1));
}

class WorkerTest : public ::testing::Test {
protected:
    testsupport::OutputCapture output;
    Log log;
    // Declared last, so it is destroyed first, while the log its hooks and jobs write to still
    // exists.
    CxWkThead worker;
};

TEST_F(WorkerTest, RunsItsQueueInOrderAndEndsCleanly)
{
    worker.SetInitHook([this] { log.Add("init"); });
    worker.SetEndHook([this] { log.Add("end"); });
    worker.SetExitHook([this] { log.Add("exit"); });
    // Posted before the start: the job is kept and runs after the init hook.
    worker.PostJob([this] { log.Add("job 1"); });
    worker.PostJob({}); // an empty job is skipped
    worker.Start();
    worker.PostJob([this] { log.Add("job 2"); });
    sys::Event done;
    worker.PostJob([&] { done.Set(); });
    // The wait has to come before Stop, because a stop drops the jobs still queued and "job 2"
    // could be lost.
    ASSERT_EQ(done.Wait(10000), sys::kWaitObject0);
    worker.Stop(true);
    worker.Join();
    EXPECT_EQ(worker.GetState(), CxThread::Joined);
    EXPECT_EQ(log.Lines(), (std::vector<std::string> { "init", "job 1", "job 2", "end", "exit" }));
}

TEST_F(WorkerTest, StopWakesAWaitingWorkerAndDropsJobsBehindIt)
{
    worker.Start();
    sys::Event inside;
    sys::Event release;
    worker.PostJob([&] {
        inside.Set();
        release.Wait(sys::kInfinite);
    });
    // The worker is now inside the first job, so the next one is sure to be queued behind it.
    inside.Wait(sys::kInfinite);
    worker.PostJob([this] { log.Add("behind the stop"); });
    // The stop is requested before the job is released. On leaving the job the worker finds the
    // request first and ends, leaving the second job unrun in the queue, which PendingJobs then
    // counts as 1.
    worker.Stop(true);
    release.Set();
    worker.Join();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(worker.PendingJobs(), 1u);

    // An idle worker ends at once on a stop.
    CxWkThead idle;
    idle.Start();
    idle.Stop(true);
    idle.Join();
    EXPECT_EQ(idle.GetState(), CxThread::Joined);
}

} // namespace
