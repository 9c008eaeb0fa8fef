#include "test_window.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

using namespace ui;
using uitest::Drain;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

// A thread that owns windows and pumps its queue until it is told to quit.
class PumpThread {
public:
    // make runs on the pump thread before pumping and returns its window.
    explicit PumpThread(std::function<HWND()> make)
    {
        std::promise<std::pair<HWND, uint32_t>> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, make = std::move(make), &ready] {
            MSG m;
            PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
            HWND h = make ? make() : 0;
            ready.set_value({ h, sys::CurrentThreadId() });
            while (GetMessage(&m, 0, 0, 0) > 0)
                DispatchMessage(&m);
            m_exitCode = static_cast<int>(m.wParam);
        });
        auto [h, id] = started.get();
        m_hwnd = h;
        m_id = id;
    }
    ~PumpThread() { Quit(); }
    void Quit()
    {
        if (m_thread.joinable()) {
            PostThreadMessage(m_id, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    HWND Hwnd() const { return m_hwnd; }
    uint32_t Id() const { return m_id; }

private:
    std::thread m_thread;
    HWND m_hwnd { 0 };
    uint32_t m_id { 0 };
    int m_exitCode { 0 };
};

// Every test starts and ends with this thread's queue empty: another test of
// the program (in any order) may have left a post or a quit request behind.
class MessageQueue : public ::testing::Test {
protected:
    static void Drain()
    {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        }
    }
    void SetUp() override { Drain(); }
    void TearDown() override { Drain(); }
};

TEST_F(MessageQueue, PostPeekOrderAndFilters)
{
    Recorder rec;
    HWND a = MakeWindow(&rec);
    HWND b = MakeWindow(&rec);
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(0, WM_USER + 3, 3, 0); // no window: a message of the thread
    PostMessage(a, WM_APP, 4, 0);

    MSG m;
    // Without remove the same message comes back.
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);

    struct Case {
        HWND hwnd;
        UINT min, max;
        WPARAM expected; // 0: nothing
    };
    const Case cases[] = {
        { b, 0, 0, 2 },
        { kThreadMessagesOnly, 0, 0, 3 },
        { 0, WM_APP, WM_APP, 4 },
        { a, WM_USER + 2, WM_USER + 3, 0 },
        { a, 0, 0, 1 },
        { 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        bool got = PeekMessage(&m, c.hwnd, c.min, c.max, PM_REMOVE);
        EXPECT_EQ(got, c.expected != 0) << c.hwnd << " " << c.min;
        if (got) {
            EXPECT_EQ(m.wParam, c.expected);
        }
    }
    EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0, WM_USER, 0, 0)); // no such queue
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(MessageQueue, QuitComesAfterThePostsAheadAndPassesEveryFilter)
{
    PostMessage(0, WM_USER, 1, 0);
    PostQuitMessage(7);
    PostMessage(0, WM_USER, 2, 0);
    MSG m;
    // The quit request passes a range filter that excludes it.
    ASSERT_TRUE(PeekMessage(&m, 0, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 1);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 1);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, PostsFromSeveralThreadsArriveInOrderPerSender)
{
    Recorder rec;
    HWND h = MakeWindow(&rec);
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([h, s] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(PostMessage(h, WM_USER, static_cast<WPARAM>(s), i));
        });
    }
    std::map<WPARAM, std::vector<LPARAM>> bySender;
    MSG m;
    for (int got = 0; got < kSenders * kEach;) {
        ASSERT_EQ(GetMessage(&m, 0, 0, 0), 1);
        bySender[m.wParam].push_back(m.lParam);
        ++got;
    }
    for (auto& t : senders)
        t.join();
    ASSERT_EQ(bySender.size(), size_t(kSenders));
    for (auto& [sender, values] : bySender) {
        ASSERT_EQ(values.size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(values[i], i) << "sender " << sender;
    }
    DestroyWindow(h);
}

TEST_F(MessageQueue, SendToAnotherThreadRunsThereAndReturnsTheAnswer)
{
    Recorder rec;
    rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER ? static_cast<LRESULT>(w * 2) : DefWindowProc(h, m, w, l);
    };
    PumpThread pump([&] { return MakeWindow(&rec); });
    ASSERT_NE(pump.Hwnd(), 0u);
    EXPECT_EQ(SendMessage(pump.Hwnd(), WM_USER, 21, 0), 42);
    auto seen = rec.All();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, WM_USER);
    EXPECT_EQ(seen.back().thread, pump.Id());
    EXPECT_NE(seen.back().thread, sys::CurrentThreadId());
}

// A sends to B; B's procedure sends back to a window of A while A waits.
TEST_F(MessageQueue, SendsBetweenTwoThreadsDoNotLockUp)
{
    Recorder mine;
    mine.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER + 1 ? 5 : DefWindowProc(h, m, w, l);
    };
    HWND local = MakeWindow(&mine);
    Recorder theirs;
    theirs.answer = [local](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER)
            return SendMessage(local, WM_USER + 1, 0, 0) + 100;
        return DefWindowProc(h, m, w, l);
    };
    PumpThread pump([&] { return MakeWindow(&theirs); });
    EXPECT_EQ(SendMessage(pump.Hwnd(), WM_USER, 0, 0), 105);
    auto seen = mine.All();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, WM_USER + 1);
    EXPECT_EQ(seen.back().thread, sys::CurrentThreadId());
    pump.Quit();
    DestroyWindow(local);
}

TEST_F(MessageQueue, SendToAGoneWindowOrEndingThreadAnswersZero)
{
    EXPECT_EQ(SendMessage(0, WM_USER, 0, 0), 0);
    Recorder rec;
    HWND gone = MakeWindow(&rec);
    DestroyWindow(gone);
    EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);

    // The owner thread ends without handling the send that waits on it: the sender gets 0.
    sys::Event created;
    HWND h = 0;
    std::thread owner([&] {
        h = MakeWindow(&rec);
        created.Set();
        // The wait sees the send without running it.
        EXPECT_EQ(MsgWaitForMultipleObjects({}, sys::kInfinite, QS_SENDMESSAGE), sys::kWaitObject0);
    });
    created.Wait(sys::kInfinite);
    auto answer = std::async(std::launch::async, [&] { return SendMessage(h, WM_USER, 0, 0); });
    owner.join();
    EXPECT_EQ(answer.get(), 0);
}

TEST_F(MessageQueue, SendWithATimeOutGivesUpOnABusyThread)
{
    Recorder rec;
    rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_USER ? 7 : DefWindowProc(h, m, w, l);
    };
    // The owner is busy (not reading its queue) until released.
    sys::Event created;
    sys::Event release;
    HWND h = 0;
    std::thread owner([&] {
        h = MakeWindow(&rec);
        created.Set();
        release.Wait(sys::kInfinite);
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0)
            DispatchMessage(&m);
    });
    created.Wait(sys::kInfinite);
    LRESULT result = 1;
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 20, &result));
    EXPECT_EQ(result, 0);
    release.Set();
    EXPECT_TRUE(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 10000, &result));
    EXPECT_EQ(result, 7);
    // The withdrawn send never reached the procedure.
    int users = 0;
    for (UINT m : rec.Messages(h))
        users += m == WM_USER;
    EXPECT_EQ(users, 1);
    PostThreadMessage(GetWindowThreadId(h), WM_QUIT, 0, 0);
    owner.join();
    EXPECT_FALSE(SendMessageTimeout(h, WM_USER, 0, 0, SMTO_NORMAL, 10, &result));
}

TEST_F(MessageQueue, WaitReturnsOnPostEventAndTimeout)
{
    MSG m;
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
    const uint32_t me = sys::CurrentThreadId();
    sys::Event jobs;
    sys::Event* events[] = { &jobs };

    EXPECT_EQ(MsgWaitForMultipleObjects(events, 0, QS_ALLINPUT), sys::kWaitTimeout);
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 20, QS_ALLINPUT), sys::kWaitTimeout);

    // A post from another thread ends a long wait.
    std::thread poster([me] { PostThreadMessage(me, WM_USER, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 10000, QS_ALLINPUT), sys::kWaitObject0 + 1);
    poster.join();
    // Input already waiting ends the next wait too; the event wins when both are ready.
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 10000, QS_ALLINPUT), sys::kWaitObject0 + 1);
    jobs.Set();
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 10000, QS_ALLINPUT), sys::kWaitObject0);
    jobs.Reset();
    // A mask without posts does not wake on one.
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 20, QS_KEY | QS_TIMER), sys::kWaitTimeout);
    Drain();

    // The event set from another thread ends a long wait.
    std::thread setter([&] { jobs.Set(); });
    EXPECT_EQ(MsgWaitForMultipleObjects(events, 10000, QS_ALLINPUT), sys::kWaitObject0);
    setter.join();

    sys::Event* broken[] = { nullptr };
    EXPECT_EQ(MsgWaitForMultipleObjects(broken, 0, QS_ALLINPUT), sys::kWaitFailed);
    EXPECT_EQ(MsgWaitForMultipleObjects({}, 0, QS_ALLINPUT), sys::kWaitTimeout);
}

TEST_F(MessageQueue, ForgedTimerMessageCallsNothing)
{
    // A WM_TIMER whose lParam names no live timer of this thread is not a call target.
    MSG m;
    m.message = WM_TIMER;
    m.wParam = 1;
    m.lParam = 0x4141414141;
    EXPECT_EQ(DispatchMessage(&m), 0);
    PostMessage(0, WM_TIMER, 1, 0x4141414141);
    ASSERT_EQ(GetMessage(&m, 0, 0, 0), 1);
    EXPECT_EQ(DispatchMessage(&m), 0);
}

} // namespace
