/*
 * Runs the SDK adapter over a scripted fake root and checks which events reach the observer, in
 * what order and on which thread. Login starts a reader and a writer thread. The reader logs in by
 * stages, waits for the observer's consent before the second, then reads messages; its results are
 * queued to a callback window that dispatches them on the UI thread. Sends and tasks go through
 * the writer. The fixture owns the UI thread and compares global counts of live bodies and parts
 * after shutdown, so a leak or a double free in a test fails there.
 */
#include "adapters/win_adapter.h"

#include "tests/support/capture.h"
#include "tests/support/owner_checks.h"
#include "tests/support/wait.h"
#include "tests/unit/adapters/fake_sdk.h"

#include "kivosdk/sdkdefine/notify_records.h"
#include "uilib/base/ui_thread.h"

#include "platform/sys/clock.h"
#include "platform/sys/wait.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using fakesdk::CountedBody;
using fakesdk::FakeSdk;
using fakesdk::g_liveBodies;
using fakesdk::g_liveParts;
using testsupport::WaitUntil;

namespace {

// Records every call with its argument and the thread it came on.
class Observer : public WSdk::ICallBack {
public:
    // Lets a test see whether the callback window deleted the observer; the flag pointed to must
    // outlive it.
    ~Observer() override
    {
        if (destroyed)
            *destroyed = true;
    }

    // Returns a copy under the lock, because the test thread polls while the UI thread may be
    // adding events.
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

    // The event is recorded before the hook runs, so a test that waits on Events may go on while
    // the hook is still at work on the UI thread.
    void OnLogin(WSdk::LoginSt* s) override
    {
        AddStatus("OnLogin", s);
        if (onLogin)
            onLogin(*s);
    }
    void OnConnectStatus(WSdk::LoginSt* s) override { AddStatus("OnConnectStatus", s); }
    void OnReserved(WSdk::LoginSt* s) override { AddStatus("OnReserved", s); }
    void OnReadMessage(KivoSdk::IReBase* b) override { AddBody("OnReadMessage", b); }
    void OnReadMessageReply(KivoSdk::IReBase* b) override { AddBody("OnReadMessageReply", b); }
    void OnReadGpAction(KivoSdk::IReBase* b) override { AddBody("OnReadGpAction", b); }
    // Records the group id in place of the type, which shows that the concrete record arrived and
    // not just its base.
    void OnReadPowerApply(KivoSdk::StPowerApply* a) override { Add("OnReadPowerApply " + a->gid); }
    void OnReadGpInfo(KivoSdk::IReBase* b) override { AddBody("OnReadGpInfo", b); }
    void OnKickedOut(KivoSdk::IReBase* b) override { AddBody("OnKickedOut", b); }
    void OnRequestHistory(KivoSdk::IReBase* b) override { AddBody("OnRequestHistory", b); }
    void OnFixGroupToAllMessageNotify(KivoSdk::IReBase* b) override { AddBody("OnFixGroupToAllMessageNotify", b); }
    void OnDocShareStartNotify(KivoSdk::IReBase* b) override { AddBody("OnDocShareStartNotify", b); }
    void OnDocShareEndNotify(KivoSdk::IReBase* b) override { AddBody("OnDocShareEndNotify", b); }
    void OnDocShareAction(KivoSdk::IReBase* b) override { AddBody("OnDocShareAction", b); }
    void OnDocShareFileStatus(KivoSdk::IReBase* b) override { AddBody("OnDocShareFileStatus", b); }
    void OnGroupOwnerResult(KivoSdk::IReBase* b) override { AddBody("OnGroupOwnerResult", b); }
    void OnMeetingGroupNotify(KivoSdk::IReBase* b) override { AddBody("OnMeetingGroupNotify", b); }
    void OnNetBreak() override { Add("OnNetBreak"); }

    // Set it before Login: it is read on the UI thread without the lock.
    std::function<void(const WSdk::LoginSt&)> onLogin;
    bool* destroyed { nullptr };

private:
    // Builds lines such as "OnLogin 0 -7 ''": result as 0 or 1, then the code, then the quoted
    // text.
    void AddStatus(const std::string& name, WSdk::LoginSt* s)
    {
        Add(name + " " + std::to_string(s->result) + " " + std::to_string(s->code) + " '" + s->text + "'");
    }
    void AddBody(const std::string& name, KivoSdk::IReBase* b) { Add(name + " " + std::to_string(b->Type())); }
    // The event and the name of its thread are added under one lock, so the same index in both
    // lists belongs to the same call.
    void Add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_threads.push_back(sys::ThreadName(sys::CurrentThreadId()));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::string> m_threads;
};

// The body moves into the message, which owns it from then on; whoever drops the message frees the
// body.
KivoSdk::st_msg_base Message(int32_t cmd, std::unique_ptr<KivoSdk::IReBase> body)
{
    KivoSdk::st_msg_base message;
    message.cmd = cmd;
    message.SetResult(std::move(body));
    return message;
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are global to the test program, so a count left by an earlier test would
        // spoil the check in TearDown.
        g_liveBodies = 0;
        g_liveParts = 0;
        ui.SetName("UiThread");
        ui.Start();
    }
    // Uninit runs on the UI thread, where the adapter's operations belong, so that thread is
    // joined after it. The counts are compared last, when no thread is left that could still hold
    // a body or a part. Tests that use a callback window alone have no adapter, hence the check.
    void TearDown() override
    {
        if (adapter)
            OnUi([&] { adapter->Uninit(); });
        adapter.reset();
        ui.StopAndJoin();
        sys::SetTestClock({});
        EXPECT_EQ(g_liveBodies.load(), 0) << "every body freed once";
        EXPECT_EQ(g_liveParts.load(), 0) << "every part freed once";
    }

    // Blocks until the job has run, so jobs may capture the caller's locals by reference. Don't
    // call it from the UI thread: it would wait for a job that can't start before it returns. A
    // timeout fails the test but returns from this helper alone, not from the test body.
    void OnUi(const std::function<void()>& job)
    {
        sys::Event done(true, false);
        ui.PostJob([&] {
            job();
            done.Set();
        });
        ASSERT_EQ(done.Wait(30000), sys::kWaitObject0);
    }

    // The adapter over a fresh fake root (none when withRoot is false), Init on "UiThread".
    void Make(bool withRoot = true)
    {
        // The root sits in a shared holder because std::function needs a copyable callable and a
        // unique_ptr can't be copied. The factory hands the root out once; a second call would get
        // null.
        auto made = std::make_shared<std::unique_ptr<FakeSdk>>(withRoot ? std::make_unique<FakeSdk>() : nullptr);
        // A plain pointer for scripting the root and reading its calls. The adapter owns the root,
        // so this is valid until the adapter lets go of it, and null when there is no root.
        fake = made->get();
        WSdk::SdkFactory factory;
        factory.create = [made]() -> std::unique_ptr<KivoSdk::IKivoSdk> { return std::move(*made); };
        factory.destroy = [](std::unique_ptr<KivoSdk::IKivoSdk> sdk) { sdk.reset(); };
        adapter = std::make_shared<WSdk::CxWinAdapter>(factory);
        OnUi([&] { initResult = adapter->Init(observer.get()); });
    }

    void Login(const std::string& logname, const std::string& sid = {}, const std::string& uid = {},
        const std::string& cid = {})
    {
        KivoSdk::st_loginfo info;
        info.logname = logname;
        info.passwd = "pw";
        // Login returns false in these tests even when the login goes on to succeed; the outcome
        // arrives later as an OnLogin event.
        OnUi([&] { EXPECT_FALSE(adapter->Login(info, sid, uid, cid)); });
    }

    // Logged in and reading: the observer allows the second stage from its OnLogin.
    void LoginAndRead()
    {
        // The hook runs on the UI thread, as SetLoginContinue requires. The check on the result
        // keeps a failed first stage from being allowed to go on.
        observer->onLogin = [this](const WSdk::LoginSt& s) {
            if (s.result)
                adapter->SetLoginContinue(true);
        };
        Login("alice");
        ASSERT_TRUE(WaitUntil([&] { return fake->ReadBlocked(); }));
        Drain(); // both login results are in
    }

    // Dispatches what is still queued, on the UI thread. Comparing events without it could miss a
    // result that was posted but not yet delivered.
    void Drain()
    {
        OnUi([&] { adapter->Window().DispatchTasks(); });
    }

    CxUiThead ui;
    // The adapter gets the bare pointer, so the observer must outlive it; being declared before
    // the adapter, it is destroyed after it.
    std::unique_ptr<Observer> observer { std::make_unique<Observer>() };
    FakeSdk* fake { nullptr };
    std::shared_ptr<WSdk::CxWinAdapter> adapter;
    bool initResult { false };
};

// ---- login ----

struct LoginCase {
    const char* name;
    std::string logname;
    std::string sid;
    // An empty initialiser is a stage that succeeds with code 0 and no text, which is reported as
    // "OnLogin 1 0 ''".
    FakeSdk::Stage account;
    bool allowContinue;
    FakeSdk::Stage session;
    const char* loginCall; // the fake's login that ran, or "" for none
    std::vector<std::string> events;
    bool readerRunning; // when the events are in
};

TEST_F(AdapterTest, LoginStagesReportToTheObserverOnTheUiThread)
{
    const std::vector<LoginCase> cases = {
        { "empty login name", "", "", {}, true, {}, "", { "OnLogin 0 -7 ''" }, false },
        { "first stage fails", "alice", "", { false, 3022, "wrong password" }, true, {}, "LoginAccount",
            { "OnLogin 0 3022 'wrong password'" }, false },
        { "waits for continue", "alice", "", {}, false, {}, "LoginAccount", { "OnLogin 1 0 ''" }, true },
        { "second stage carries the holder's code", "alice", "", {}, true, { true, 77, "channel up" },
            "LoginAccount", { "OnLogin 1 0 ''", "OnConnectStatus 1 77 'channel up'" }, true },
        { "second stage fails", "alice", "", {}, true, { false, 2003, "no broker" }, "LoginAccount",
            { "OnLogin 1 0 ''", "OnConnectStatus 0 2003 'no broker'" }, false },
        { "session id login", "alice", "sid-1", {}, false, {}, "LoginSid", { "OnLogin 1 0 ''" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the observer is possible here because the previous row has already released
        // the adapter that pointed to it.
        observer = std::make_unique<Observer>();
        Make();
        // The stages are scripted before Login, since the reader thread uses them as soon as it
        // starts.
        fake->accountLogin = c.account;
        fake->sessionLogin = c.session;
        if (c.allowContinue) {
            observer->onLogin = [this](const WSdk::LoginSt& s) {
                if (s.result)
                    adapter->SetLoginContinue(true);
            };
        }
        Login(c.logname, c.sid, "uid-1", "cid-1");
        ASSERT_TRUE(WaitUntil([&] { return observer->Events().size() >= c.events.size(); }));
        // Three states to wait for: a reader that has ended, one blocked in a read, or one still
        // waiting for consent. The last gives no sign to wait on, so it gets a short sleep, after
        // which it must still be running.
        if (!c.readerRunning)
            ASSERT_TRUE(WaitUntil([&] { return !adapter->IsReaderRunning(); }));
        else if (c.allowContinue)
            ASSERT_TRUE(WaitUntil([&] { return fake->ReadBlocked(); }));
        else
            sys::SleepMs(50); // the reader keeps polling the flag
        Drain();
        EXPECT_EQ(observer->Events(), c.events);
        EXPECT_EQ(adapter->IsReaderRunning(), c.readerRunning);
        for (const auto& thread : observer->Threads())
            EXPECT_EQ(thread, "UiThread");
        // The empty login name is refused with -7 and names no login call to look for.
        if (*c.loginCall) {
            auto logins = fake->calls.Named(c.loginCall);
            ASSERT_EQ(logins.size(), 1u);
            EXPECT_EQ(logins[0].thread, "WSdkReader");
            if (std::string(c.loginCall) == "LoginSid") {
                EXPECT_EQ(logins[0].detail, "alice|sid-1|uid-1|cid-1|");
            }
        }
        EXPECT_TRUE(fake->calls.Named("LoginSid").empty() || std::string(c.loginCall) == "LoginSid")
            << "an empty session id takes the account login even with ids given";
        // Without consent the second stage must not start, although the reader is running.
        if (!c.allowContinue && c.readerRunning) {
            EXPECT_TRUE(fake->calls.Named("SessionLogin").empty());
        }
        OnUi([&] { adapter->Logout(); });
        EXPECT_FALSE(adapter->IsReaderRunning()) << "Logout ends a waiting or reading reader";
        OnUi([&] { adapter->Uninit(); });
        adapter.reset();
    }
}

TEST_F(AdapterTest, WithoutARootInitFailsAndLoginReportsOneFailure)
{
    Make(false);
    // With no root, the error code is -1, pointers come back null, calls answer false and the
    // roster is empty; the lines below go through the facades one after another.
    EXPECT_FALSE(initResult);
    EXPECT_EQ(adapter->GetErrorCode(), -1);
    EXPECT_EQ(adapter->GetError(), nullptr);
    EXPECT_EQ(adapter->GetQRCode(), nullptr);
    EXPECT_EQ(adapter->GetSdk(), nullptr);
    EXPECT_EQ(adapter->GetRoster()->GetRosterTotal(), 0);
    EXPECT_FALSE(adapter->GetRoster()->UpdateRoster(true));
    EXPECT_FALSE(adapter->GetRoster()->DownloadRoster());
    EXPECT_FALSE(adapter->GetCache()->OpenGlobal("/tmp/x/"));
    EXPECT_FALSE(adapter->GetCache()->OpenUser("/tmp/x/"));
    EXPECT_FALSE(adapter->GetCache()->SetLocationServer("host"));
    EXPECT_FALSE(adapter->GetCache()->SetClientInfo({}));
    EXPECT_EQ(adapter->GetNet()->GetLastUserDetails().appid, "corvana_conf");
    EXPECT_FALSE(adapter->GetNet()->AuthLogin({}, "", "", "", ""));
    EXPECT_FALSE(adapter->GetNet()->SessionLogin());
    EXPECT_EQ(adapter->GetNet()->ReadMsg(0).record, nullptr);
    g_liveParts = 0;
    // A refused send still takes over its message: both parts are freed although nothing was sent.
    EXPECT_FALSE(adapter->GetNet()->SendMsg(fakesdk::MessageWithParts("m", 2)));
    EXPECT_EQ(g_liveParts.load(), 0);

    // Login without a root still reports through the observer, once and with -1, and the reader
    // then ends.
    Login("alice");
    ASSERT_TRUE(WaitUntil([&] { return !observer->Events().empty(); }));
    Drain();
    EXPECT_EQ(observer->Events(), (std::vector<std::string> { "OnLogin 0 -1 ''" }));
    EXPECT_FALSE(adapter->IsReaderRunning());
    EXPECT_FALSE(adapter->Send(fakesdk::MessageWithParts("m", 1)));
}

TEST_F(AdapterTest, InitTwiceKeepsTheRootAndTheObserverAndUninitTwiceIsHarmless)
{
    Make();
    EXPECT_TRUE(initResult);
    KivoSdk::IKivoSdk* root = adapter->GetSdk();
    Observer second;
    // The second Init answers true but changes nothing: the root is the same and events still go
    // to the first observer.
    OnUi([&] { EXPECT_TRUE(adapter->Init(&second)); });
    EXPECT_EQ(adapter->GetSdk(), root);
    EXPECT_EQ(adapter->Window().GetCallBack(), observer.get());
    EXPECT_EQ(adapter->GetErrorCode(), 0);
    OnUi([&] {
        EXPECT_TRUE(adapter->Uninit());
        // The second Uninit finds nothing left to release and also answers true; afterwards the
        // adapter is in the same state as one without a root.
        EXPECT_TRUE(adapter->Uninit());
    });
    EXPECT_EQ(adapter->GetSdk(), nullptr);
    EXPECT_EQ(adapter->GetErrorCode(), -1);
}

TEST_F(AdapterTest, TheUiThreadsOperationsReportACallFromAnotherThread)
{
    if (!sys::kOwnerChecks)
        GTEST_SKIP() << "owner-thread checks are built into debug and test builds only";
    Make();
    testsupport::OwnerViolationRecorder violations;
    // These three calls come from the test's own thread on purpose and must give one violation
    // apiece; the same operations on the UI thread below give none.
    adapter->Window().DispatchTasks();
    adapter->SetLoginContinue(true);
    adapter->Logout();
    EXPECT_EQ(violations.Count(), 3u);
    violations.Clear();
    OnUi([&] {
        adapter->Window().DispatchTasks();
        adapter->Logout();
    });
    EXPECT_EQ(violations.Count(), 0u);
}

// ---- received messages ----

TEST_F(AdapterTest, BodiesReachTheOperationOfTheirType)
{
    Make();
    LoginAndRead();
    // The login's own events are counted here and cut off before the comparison, so the table
    // lists just what the messages cause.
    const size_t loginEvents = observer->Events().size();
    testsupport::OutputCapture output;
    struct Row {
        int32_t cmd;
        std::function<std::unique_ptr<KivoSdk::IReBase>()> body;
        const char* event; // "" for none
    };
    // Gives each row a maker and not a body, so a body comes to life when its row is pushed and
    // its count belongs to that message.
    auto counted = [](int32_t type) { return [type] { return std::make_unique<CountedBody>(type); }; };
    // The body's type picks the operation more than the command does: 1103 leads to a reply for
    // type 0 and to a message for type 1, and 3107 leads to six operations by type. The command
    // matters for type 9, where 9004 is a kick-out and 9005 gives no event.
    const std::vector<Row> rows = {
        { 1103, counted(0), "OnReadMessageReply 0" },
        { 1103, counted(1), "OnReadMessage 1" },
        { 1303, counted(2), "OnReadMessage 2" },
        { 1303, counted(3), "OnReadMessage 3" },
        { 4101, counted(4), "OnReadGpAction 4" },
        { 4115, counted(5), "OnReadGpInfo 5" },
        { 9004, counted(9), "OnKickedOut 9" },
        { 9005, counted(9), "" },
        { 4103, counted(10), "OnReadGpAction 10" },
        { 4105, counted(11), "OnReadGpAction 11" },
        { 4201, counted(12), "OnRequestHistory 12" },
        { 100, counted(14), "" },
        { 4137, counted(15), "OnGroupOwnerResult 15" },
        { 1777, counted(17), "" },
        { 3107, counted(40), "OnFixGroupToAllMessageNotify 40" },
        { 3107, counted(1010), "OnMeetingGroupNotify 1010" },
        { 3107, counted(3071), "OnDocShareStartNotify 3071" },
        { 3107, counted(3072), "OnDocShareEndNotify 3072" },
        { 3107, counted(3079), "OnDocShareFileStatus 3079" },
        { 3107, counted(6173), "OnDocShareAction 6173" },
        { 4133,
            [] {
                auto apply = std::make_unique<KivoSdk::StPowerApply>();
                apply->gid = "apply-7";
                return apply;
            },
            "OnReadPowerApply apply-7" },
        { 6105,
            [] {
                auto chat = std::make_unique<KivoSdk::CxChatMessage>();
                chat->cmd = 6105;
                return chat;
            },
            "" },
        { 2, counted(777), "" },
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        // The count is taken before the push. The reader is already blocked at that point, so
        // ReadBlocked alone would be true at once; a newer read that blocks again shows that the
        // message was taken and passed on.
        int started = fake->ReadsStarted();
        fake->Push(Message(row.cmd, row.body()));
        ASSERT_TRUE(WaitUntil([&] { return fake->ReadsStarted() > started && fake->ReadBlocked(); }));
        if (*row.event)
            expected.push_back(row.event);
    }
    // Rows without an event can't be waited for, but their bodies must be freed all the same, as
    // the zero count below shows.
    ASSERT_TRUE(WaitUntil([&] { return observer->Events().size() >= loginEvents + expected.size(); }));
    Drain();
    auto events = observer->Events();
    events.erase(events.begin(), events.begin() + loginEvents);
    EXPECT_EQ(events, expected);
    for (const auto& thread : observer->Threads())
        EXPECT_EQ(thread, "UiThread");
    // The bodies of type 17 and of command 6105 lead to a printed line with their command instead
    // of an observer call.
    EXPECT_EQ(output.Stdout(), "STMSG_CHAT_ROOM_NOTIFY, cmd:1777\nSTMSG_CHAT_ROOM_NOTIFY, cmd:6105\n");
    EXPECT_EQ(g_liveBodies.load(), 0);
    for (const auto& read : fake->calls.Named("Read")) {
        EXPECT_EQ(read.thread, "WSdkReader");
        EXPECT_EQ(read.detail, "0");
    }
}

TEST_F(AdapterTest, ABrokenChannelClosesItAndBreaksOnce)
{
    Make();
    LoginAndRead();
    size_t before = observer->Events().size();
    fake->FailRead(1000); // another code: read again at once
    ASSERT_TRUE(WaitUntil([&] { return fake->ReadsStarted() >= 2 && fake->ReadBlocked(); }));
    // Code 2013 ends the reading: the reader quits the session on its own thread, posts one
    // OnNetBreak and stops. The earlier 1000 added no event, so the total grows by exactly one.
    fake->FailRead(2013);
    ASSERT_TRUE(WaitUntil([&] { return !adapter->IsReaderRunning(); }));
    Drain();
    auto events = observer->Events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), "OnNetBreak");
    auto quits = fake->calls.Named("SessionQuit");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(quits[0].thread, "WSdkReader");
}

// ---- writer ----

TEST_F(AdapterTest, SendsMultiSendsAndTasksRunOnTheWriterInOrder)
{
    Make();
    // Sending and posting are refused until Login has made the writer, and the refused message is
    // freed with its two parts.
    EXPECT_FALSE(adapter->Send(fakesdk::MessageWithParts("early", 2))) << "no writer before Login";
    EXPECT_FALSE(adapter->PostTask([] {}));
    EXPECT_EQ(g_liveParts.load(), 0);
    LoginAndRead();

    std::string taskThread;
    sys::Event taskRan(true, false);
    EXPECT_TRUE(adapter->Send(fakesdk::MessageWithParts("m1", 3)));
    KivoSdk::MultiSendSruct multi;
    multi.id = "m2";
    multi.parts.Append(std::make_unique<fakesdk::CountedPart>());
    multi.AddRecipient("u1", "c1", "one", 1);
    EXPECT_TRUE(adapter->MultiSend(std::move(multi)));
    EXPECT_TRUE(adapter->PostTask(std::function<void()> {})) << "an empty function is queued and runs nothing";
    EXPECT_TRUE(adapter->PostTask([&] {
        taskThread = sys::ThreadName(sys::CurrentThreadId());
        taskRan.Set();
    }));
    // The task was queued last and the writer works in order, so once it has run, both messages
    // before it have been handled and taskThread has been written.
    ASSERT_EQ(taskRan.Wait(30000), sys::kWaitObject0);
    EXPECT_EQ(taskThread, "WSdkWriter");
    auto sends = fake->calls.Named("SendMessage");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].detail, "m1 parts 3");
    EXPECT_EQ(sends[0].thread, "WSdkWriter");
    auto multis = fake->calls.Named("MultiSend");
    ASSERT_EQ(multis.size(), 1u);
    EXPECT_EQ(multis[0].detail, "m2 parts 1");
    EXPECT_EQ(multis[0].thread, "WSdkWriter");
    EXPECT_EQ(g_liveParts.load(), 0) << "sent messages are freed with their parts";

    // Without the wake-up each of these would wait for the next 2000 ms turn.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(adapter->Send(fakesdk::MessageWithParts("w" + std::to_string(i), 1)));
        // m1 was sent earlier, so the count after w0 is 2 and after w3 it is 5. Waiting for each
        // send before the next forces four separate wake-ups, where one batch could hide a missing
        // one.
        ASSERT_TRUE(WaitUntil([&] { return fake->calls.Named("SendMessage").size() == size_t(2 + i); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(AdapterTest, AnIdleWriterKeepsTheChannelAliveEveryThirtySeconds)
{
    // Outlives the body: the writer reads the clock until TearDown stops it.
    static std::atomic<uint64_t> now;
    now = 1000000;
    sys::SetTestClock([] { return now.load(); });
    Make();
    LoginAndRead();
    // A short real pause: the writer has been idle for no time on the test clock, so no ping may
    // have gone out.
    sys::SleepMs(50);
    EXPECT_TRUE(fake->calls.Named("Ping").empty());
    // The clock stands at 1031000 at the first ping. Adding 29000 gives 1060000, 29 s after it, so
    // there is none; 2000 more makes 31 s and brings the second. The interval runs from the last
    // ping, not from the login.
    now += 31000;
    ASSERT_TRUE(WaitUntil([&] { return fake->calls.Named("Ping").size() == 1; }));
    now += 29000; // a minute in all: not yet 30 s since the first
    // The writer's turns pass in real time; only the idle time comes from the test clock. Without
    // a real wait of one turn, the missing ping would prove nothing.
    sys::SleepMs(WSdk::Writer::kTurnMs + 100); // at least one empty turn
    EXPECT_EQ(fake->calls.Named("Ping").size(), 1u);
    now += 2000;
    ASSERT_TRUE(WaitUntil([&] { return fake->calls.Named("Ping").size() == 2; }));
    for (const auto& ping : fake->calls.Named("Ping"))
        EXPECT_EQ(ping.thread, "WSdkWriter");
    EXPECT_TRUE(fake->calls.Named("RootPing").empty());
}

TEST_F(AdapterTest, LogoutFreesQueuedSendsUnsent)
{
    Make();
    LoginAndRead();
    const WSdk::Writer* writer = adapter->GetWriter();
    ASSERT_NE(writer, nullptr);
    sys::Event busy(true, false);
    // Holds the writer until Logout has asked it to stop.
    adapter->PostTask([&] {
        busy.Set();
        WaitUntil([&] { return writer->IsStopRequested(); });
    });
    ASSERT_EQ(busy.Wait(30000), sys::kWaitObject0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(adapter->Send(fakesdk::MessageWithParts("q" + std::to_string(i), 2)));
    // Three messages of two parts each are alive in the queue.
    EXPECT_EQ(g_liveParts.load(), 6);
    OnUi([&] { adapter->Logout(); });
    // One message may still go out as the writer leaves the task; the others must be freed unsent.
    EXPECT_LE(fake->calls.Named("SendMessage").size(), 1u);
    EXPECT_EQ(g_liveParts.load(), 0);
    // The writer is gone by the time Logout returns, so a later Send is refused and frees its
    // message.
    EXPECT_EQ(adapter->GetWriter(), nullptr);
    EXPECT_FALSE(adapter->Send(fakesdk::MessageWithParts("late", 1)));
    EXPECT_EQ(g_liveParts.load(), 0);
}

// ---- callback window ----

TEST_F(AdapterTest, LogoutDropsQueuedMessagesAndLaterPosts)
{
    Make();
    LoginAndRead();
    size_t before = observer->Events().size();
    OnUi([&] {
        // The UI thread is busy here, so nothing queued can be dispatched.
        for (int i = 0; i < 3; ++i) {
            int started = fake->ReadsStarted();
            fake->Push(Message(1103, std::make_unique<CountedBody>(1)));
            // Waits on the UI thread itself, until the reader has handed the body over and is
            // reading again. All three bodies are then held in the window's queue.
            WaitUntil([&] { return fake->ReadsStarted() > started && fake->ReadBlocked(); });
        }
        EXPECT_EQ(g_liveBodies.load(), 3);
        adapter->Logout();
        // Checked inside the same job, so it is Logout that freed the three bodies and not a later
        // dispatch.
        EXPECT_EQ(g_liveBodies.load(), 0);
        adapter->Window().PostMsg(WSdk::kEventMessage, Message(1103, std::make_unique<CountedBody>(1)));
        EXPECT_EQ(g_liveBodies.load(), 0) << "a post while refusing is freed at once";
    });
    Drain();
    EXPECT_EQ(observer->Events().size(), before);
}

TEST_F(AdapterTest, StartTwiceKeepsOneWindowAndDeletesOnlyAnAutoDeleteObserver)
{
    for (bool autoDelete : { false, true }) {
        SCOPED_TRACE(autoDelete ? "auto-delete" : "kept");
        WSdk::WndCallBack window;
        bool destroyed = false;
        // Made with new because the window deletes it when m_autoDelete is set; otherwise the test
        // has to delete it at the end of the row.
        auto* first = new Observer;
        first->destroyed = &destroyed;
        first->m_autoDelete = autoDelete;
        Observer second;
        OnUi([&] {
            window.Start(first);
            ui::HWND hwnd = window.GetHwnd();
            EXPECT_NE(hwnd, 0u);
            // A second Start on a running window swaps the observer and keeps the window handle,
            // so posts already aimed at the handle stay valid.
            window.Start(&second);
            EXPECT_EQ(window.GetHwnd(), hwnd);
            EXPECT_EQ(window.GetCallBack(), &second);
            window.Stop();
            EXPECT_FALSE(ui::IsWindow(hwnd));
        });
        // The flag is compared before the test's own delete, which would set it too.
        EXPECT_EQ(destroyed, autoDelete);
        if (!autoDelete)
            delete first;
    }
}

TEST_F(AdapterTest, AWakeUpWithoutAnObserverLeavesTheTasksQueued)
{
    WSdk::WndCallBack window;
    Observer late;
    OnUi([&] {
        // The window is made and accepts posts, but there is nobody to call yet.
        window.Start(nullptr);
        window.PostLogin(WSdk::kEventLogin, { 1, 0, "" });
        window.PostMsg(WSdk::kEventMessage, Message(1103, std::make_unique<CountedBody>(1)));
        window.PostFlag(WSdk::kEventNetBreak, true);
        window.PostLogin(WSdk::kEventReserved, { 0, 5, "r" });
        window.PostFlag(99, true); // an unknown type is freed without a call
        // False means nothing was dispatched. The tasks must survive both this call and the
        // following Start, and then come out in the order they were posted: five go in, four
        // events come out, since type 99 has no operation.
        EXPECT_FALSE(window.DispatchTasks());
        window.Start(&late);
        EXPECT_TRUE(window.DispatchTasks());
        window.Stop();
    });
    EXPECT_EQ(late.Events(),
        (std::vector<std::string> { "OnLogin 1 0 ''", "OnReadMessage 1", "OnNetBreak", "OnReserved 0 5 'r'" }));
}

// ---- facades over a root ----

TEST_F(AdapterTest, FacadesForwardToTheRoot)
{
    Make();
    // The key has to be set before the caches are opened: it is passed along with the path, as the
    // "/data/|k3y!" entries below show.
    adapter->SetStoreKey("k3y!");
    EXPECT_TRUE(adapter->GetCache()->OpenGlobal("/data/"));
    EXPECT_TRUE(adapter->GetCache()->OpenUser("/data/u/"));
    EXPECT_TRUE(adapter->GetCache()->SetLocationServer("loc:443"));
    KivoSdk::st_local_info info;
    info.dev = "dev-5";
    EXPECT_TRUE(adapter->GetCache()->SetClientInfo(info));
    EXPECT_EQ(adapter->GetRoster()->GetRosterTotal(), 42);
    EXPECT_TRUE(adapter->GetRoster()->UpdateRoster(false));
    EXPECT_TRUE(adapter->GetRoster()->DownloadRoster());
    EXPECT_EQ(adapter->GetNet()->GetUserDetails("bob").uid, "u-bob");
    EXPECT_EQ(adapter->GetNet()->GetLastUserDetails().logname, "last");
    EXPECT_TRUE(adapter->GetNet()->LoginWithoutPasscode("bob", "app"));
    EXPECT_NE(adapter->GetQRCode(), nullptr);
    // The fake's log proves that each of these calls reached the root once, in order and with its
    // arguments. The roster total, the user details and the QR code leave no entry; their returned
    // values are checked above.
    std::vector<std::string> seen;
    for (const auto& call : fake->calls.Calls())
        seen.push_back(call.name + " " + call.detail);
    EXPECT_EQ(seen,
        (std::vector<std::string> { "InitGlobal /data/|k3y!", "InitUser /data/u/|k3y!", "SetLocationServer loc:443",
            "SetLocalInfo dev-5", "SyncRoster update", "ToDownloadRoster ", "LoginStored bob|app" }));
}

// The program's route: CreateWinAdapter with the real root, ReleaseWinAdapter on the UI thread.
TEST_F(AdapterTest, TheDefaultFactoryMakesTheSdksRoot)
{
    // Kept in a local and not in the fixture's adapter, so TearDown has nothing to end. The shared
    // pointer still holds the object after the release, which lets the test ask for its state.
    std::shared_ptr<WSdk::IWinAdapter> made;
    OnUi([&] { made = WSdk::CreateWinAdapter(observer.get()); });
    ASSERT_NE(made->GetSdk(), nullptr);
    EXPECT_NE(made->GetError(), nullptr);
    EXPECT_FALSE(made->IsReaderRunning());
    OnUi([&] { WSdk::ReleaseWinAdapter(made); });
    EXPECT_EQ(made->GetSdk(), nullptr);
    EXPECT_EQ(made->GetErrorCode(), -1);
}

TEST_F(AdapterTest, ASecondLoginReplacesTheFirstPair)
{
    Make();
    // Both logins share one UI job, so no result of the first reader can be dispatched between
    // them. The second Login must therefore drop it with the queue, which leaves a single OnLogin.
    OnUi([&] {
        KivoSdk::st_loginfo first;
        first.logname = "first";
        adapter->Login(first, "", "", "");
        // Makes sure the first reader is really at work when it is replaced; otherwise the second
        // Login might stop it before it had called the SDK.
        WaitUntil([&] { return !fake->calls.Named("LoginAccount").empty(); });
        KivoSdk::st_loginfo second;
        second.logname = "second";
        adapter->Login(second, "", "", "");
    });
    ASSERT_TRUE(WaitUntil([&] { return fake->calls.Named("LoginAccount").size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return !observer->Events().empty(); }));
    Drain();
    EXPECT_EQ(fake->calls.Named("LoginAccount")[1].detail, "second|");
    // The first reader's result, if it came at all, was freed with its queue.
    EXPECT_EQ(observer->Events(), (std::vector<std::string> { "OnLogin 1 0 ''" }));
    // No consent was given in this test, so the second reader is still waiting for it.
    EXPECT_TRUE(adapter->IsReaderRunning());
    EXPECT_EQ(fake->calls.Named("GetOfflineMessage").size(), 2u);
}

} // namespace
