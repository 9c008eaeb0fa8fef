#pragma once
// The job thread's world for its tests: a scripted SDK root whose calls can
// be held at a gate and note the thread they ran on, an adapter over it whose
// writer is a thread of its own, a bus thread that records what it hears as
// text, and a gate.

#include "adapters/job_links.h"
#include "adapters/subsidiary_thread.h"

#include "kivosdk/sdkdefine/protocol_holder.h"
#include "tests/support/bus_thread.h"
#include "tests/support/wait.h"
#include "tests/unit/adapters/fake_sdk.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace jobtest {

// Calls wait here while it is closed.
class Gate {
public:
    // Holds only later callers. One that Open has woken but that has not yet taken the lock
    // rechecks m_open, so a quick Close can hold it again.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // The gate stays open until the next Close, so this frees the callers held now and lets later
    // ones straight through.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    // Counts the caller in before it blocks, so WaitArrived can see a call that is still held. The
    // wait has no time limit: a test that closes the gate must open it again.
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        // One condition variable serves both the held callers and WaitArrived, so everybody is
        // woken and rechecks; waking a single thread could pick the wrong kind of waiter.
        m_cond.notify_all();
        m_cond.wait(lock, [&] { return m_open; });
    }
    // Waits (at most 30 s: a loaded machine is slow) until n calls have arrived.
    bool WaitArrived(int n)
    {
        // n is a total since construction, not the number now held. After one call has passed,
        // waiting for the next takes n = 2. False means the deadline came first.
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_arrived >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open { true };
    int m_arrived { 0 };
};

// Texts in arrival order, with a bounded wait.
class Seen {
public:
    void Add(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(std::move(text));
        m_cond.notify_all();
    }
    // Returns all texts so far, which may be more than count, or fewer if the deadline passed.
    // Check the size before indexing into the result.
    std::vector<std::string> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_texts.size() >= count; });
        return m_texts;
    }
    std::vector<std::string> Now()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    // Counting starts again from zero afterwards, so WaitFor(1) then waits for the next text and
    // not for an old one.
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_texts.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_texts;
};

// The thread each named call ran on.
class ThreadLog {
public:
    // Takes the id of the thread it is called on, so it must be called from inside the noted
    // operation itself.
    void Note(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        m_threads[call].push_back(sys::CurrentThreadId());
    }
    std::vector<uint32_t> Of(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        // A name never noted gives an empty list; the lookup adds an entry for it, which is why
        // this method is not const.
        return m_threads[call];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<uint32_t>> m_threads;
};

// The changing operations do nothing and answer false or zero. Only the unread count and the
// history time carry values, and these are atomic because a test may set them while another thread
// reads.
class FakeMessages final : public KivoSdk::ISdkMessage {
public:
    bool DeleteMsg(const KivoSdk::st_iteminfo&, const std::string&) override { return false; }
    int64_t SaveHistoryMsgs(const kivo::request_history_down_t&, const KivoSdk::StChatTarget&, int64_t&) override
    {
        return 0;
    }
    bool SetMsgStatus(const KivoSdk::StChatTarget&, const std::string&, int32_t) override { return false; }
    bool SetMsgReadByTime(const KivoSdk::StChatTarget&, int64_t) override { return false; }
    bool SetMsgsRead(const KivoSdk::StChatTarget&, const std::vector<std::string>&) override { return false; }
    bool LocalSetMsgsRead(const KivoSdk::StChatTarget&, const std::vector<std::string>&) override { return false; }
    bool LocalSetMsgStatus(const KivoSdk::StChatTarget&, int64_t) override { return false; }
    bool LocalSetMsgsStatus(const KivoSdk::StChatTarget&, const std::vector<std::string>&, int32_t) override
    {
        return false;
    }
    bool LocalSetOneMsgStatus(const KivoSdk::StChatTarget&, const std::string&, int32_t) override { return false; }
    int32_t GetUnreadCount(const KivoSdk::StChatTarget& target) override
    {
        // Any target other than this exact pair gets -1, so a query with the wrong ids cannot be
        // mistaken for a real count.
        return target.id == "UID_SYSTEM" && target.cid == "CID_SYSTEM" ? unread.load() : -1;
    }
    int64_t GetHistoryUpdateTime(const KivoSdk::StChatTarget&) override { return historyTime; }
    // The new time is dropped, so GetHistoryUpdateTime keeps answering what the test put in
    // historyTime.
    void SetHistoryUpdateTime(const KivoSdk::StChatTarget&, int64_t) override { }
    KivoSdk::st_msg_query SelectHistory(const KivoSdk::StChatTarget&, KivoSdk::StHistoryQuery&) override
    {
        return KivoSdk::st_msg_query();
    }

    std::atomic<int32_t> unread { 7 };
    std::atomic<int64_t> historyTime { 0 };
};

class FakeGuid final : public KivoSdk::ISdkGuid {
public:
    // Gives G1, G2, G3 and so on. The atomic increment keeps ids distinct when several threads ask
    // at once.
    std::string NewGuid() override { return "G" + std::to_string(++m_next); }
    bool IsSdkGuid(const std::string&) override { return true; }

private:
    std::atomic<int> m_next { 0 };
};

// Keeps every frame written, with the time and thread it was written on.
class CaptureSession final : public fakesdk::FakeSession {
public:
    struct Frame {
        std::string text;
        // Milliseconds of the system clock since its epoch, so the gap between two frames is a
        // plain subtraction.
        int64_t atMs { 0 };
        uint32_t thread { 0 };
    };
    explicit CaptureSession(fakesdk::Recorder& calls) : FakeSession(calls) {}
    // The frame is kept before sendOk is looked at, so a write that reports failure is recorded
    // too.
    bool WriteProtocol(const KivoSdk::ProtocolHolder* holder) override
    {
        using namespace std::chrono;
        std::lock_guard lock(m_mutex);
        // The text may be absent. Such a frame is stored with an empty string, so the number of
        // frames still equals the number of writes.
        const std::string* text = holder->Get()->text();
        m_frames.push_back({ text ? *text : std::string(),
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(), sys::CurrentThreadId() });
        m_cond.notify_all();
        return sendOk;
    }
    std::vector<Frame> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_frames.size() >= count; });
        return m_frames;
    }
    std::atomic<bool> sendOk { true };

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Frame> m_frames;
};

// Hands out the addresses of its own capture, messages and guid members, so it has to outlive
// whatever still uses them.
class JobSdk final : public fakesdk::FakeSdk {
public:
    std::string GetCaptchaId(const std::string& logname, int32_t length) override
    {
        threads.Note("captcha");
        // For "bob" and 4 this gives "cap-bob-4". With captchaOk off the empty string plays the
        // failed request.
        return captchaOk ? "cap-" + logname + "-" + std::to_string(length) : std::string();
    }
    std::string GetSessionKey() override { return "key-1"; }
    // The thread and the item are recorded before the gate, so a test can inspect a request while
    // it is held there. The reply echoes text1 as the uid, which lets each answer be matched to
    // its request.
    KivoSdk::StRtUser GetUserInfoFromServer(const KivoSdk::st_iteminfo& item) override
    {
        threads.Note("userinfo");
        {
            // The lock ends with this block, before the gate. Kept across Pass, it would make
            // UserItems block for as long as the call is held.
            std::lock_guard lock(m_mutex);
            userItems.push_back(item);
        }
        userGate.Pass();
        KivoSdk::StRtUser user;
        user.uid = item.text1;
        return user;
    }
    bool SyncRoster(bool full) override
    {
        // Full and partial syncs are noted under separate names, so a lookup of "roster" does not
        // include the full ones.
        threads.Note(full ? "roster full" : "roster");
        return rosterOk;
    }
    KivoSdk::st_loginfo GetLoginInfo() override
    {
        KivoSdk::st_loginfo info;
        info.logname = "me@corp";
        info.uid = "me";
        info.cid = "c1";
        return info;
    }
    KivoSdk::ISdkSession* GetSdkSession() override { return &capture; }
    KivoSdk::ISdkMessage* GetSdkMessage() override { return &messages; }
    KivoSdk::ISdkGuid* GetSdkGuid() override { return &guid; }

    std::vector<KivoSdk::st_iteminfo> UserItems()
    {
        std::lock_guard lock(m_mutex);
        return userItems;
    }

    ThreadLog threads;
    Gate userGate;
    std::atomic<bool> captchaOk { true };
    std::atomic<bool> rosterOk { true };
    CaptureSession capture { calls };
    FakeMessages messages;
    FakeGuid guid;

private:
    std::mutex m_mutex;
    std::vector<KivoSdk::st_iteminfo> userItems;
};

// The adapter as the jobs see it: the root, a writer thread, and logins noted.
class FakeAdapter final : public WSdk::IWinAdapter {
public:
    // The writer already runs when the constructor returns. The root is only pointed to and must
    // outlive the adapter.
    explicit FakeAdapter(JobSdk* sdk) : m_sdk(sdk)
    {
        writer.SetName("Writer");
        writer.Start();
    }
    // Joins the writer before the members are destroyed, since a task still running there could
    // use them.
    ~FakeAdapter() override
    {
        writer.Stop(true);
        writer.Join();
    }
    WSdk::ISdkNet* GetNet() override { return nullptr; }
    WSdk::ISdkCache* GetCache() override { return nullptr; }
    KivoSdk::ISdkQRCode* GetQRCode() override { return nullptr; }
    WSdk::IWSdkRoster* GetRoster() override { return nullptr; }
    WSdk::IWSdkGroup* GetGroup() override { return nullptr; }
    bool IsReaderRunning() override { return false; }
    // Notes the attempt as "logname|passwd|sid" and reports false, so no login ever succeeds
    // through this adapter.
    bool Login(const KivoSdk::st_loginfo& info, const std::string& sid, const std::string&, const std::string&) override
    {
        logins.Add(info.logname + "|" + info.passwd + "|" + sid);
        return false;
    }
    void Logout() override { }
    bool MultiSend(KivoSdk::MultiSendSruct) override { return false; }
    bool Send(KivoSdk::SendSruct) override { return false; }
    // True means queued, not done: the task runs later on the writer thread.
    bool PostTask(std::function<void()> task) override
    {
        writer.PostJob(std::move(task));
        return true;
    }
    int GetErrorCode() override { return 0; }
    KivoSdk::ISdkError* GetError() override { return m_sdk->GetSdkError(); }
    KivoSdk::IKivoSdk* GetSdk() override { return m_sdk; }
    void SetLoginContinue(bool) override { }

    CxWkThead writer;
    Seen logins;

private:
    JobSdk* m_sdk;
};

// Watch turns each bus argument into text through these overloads, and the records are cut down to
// the fields that identify them. A plain character pointer would pick the bool overload and print
// 1, so publishers of text should pass a std::string.
inline std::string Fmt(const std::string& v) { return v; }
inline std::string Fmt(const std::wstring& v) { return UiLib::WideToUtf8(v); }
inline std::string Fmt(bool v) { return v ? "1" : "0"; }
inline std::string Fmt(int32_t v) { return std::to_string(v); }
inline std::string Fmt(uint32_t v) { return std::to_string(v); }
inline std::string Fmt(int64_t v) { return std::to_string(v); }
inline std::string Fmt(const KivoSdk::StRtUser& v) { return v.uid; }
inline std::string Fmt(const QrAuthReply& v) { return v.QRCode + "/" + v.status; }
inline std::string Fmt(const LiveInfoReply& v) { return v.data; }
inline std::string Fmt(const KivoSdk::st_iteminfo& v) { return v.text1; }
inline std::string Fmt(const KivoSdk::kivo_get_option& v) { return v.key; }
inline std::string Fmt(const KivoSdk::CxRosterResult& v)
{
    // The cast is there to call GetMapResult through a const reference. Only the size is read, so
    // two entries print as "n=2".
    return "n=" + std::to_string(const_cast<KivoSdk::CxRosterResult&>(v).GetMapResult().size());
}
// Joins the uids with commas, as in "u1,u2"; an empty list gives an empty string.
inline std::string Fmt(const std::list<KivoSdk::StRtUser>& v)
{
    std::string out;
    for (const auto& user : v)
        out += (out.empty() ? "" : ",") + user.uid;
    return out;
}
inline std::string Fmt(const std::shared_ptr<WSdk::IWinAdapter>& v)
{
    // The address as a decimal number, so a test can check that it was handed the very adapter of
    // the fixture.
    return v ? std::to_string(reinterpret_cast<uintptr_t>(v.get())) : "null";
}

// The job thread over its own bus, with a listener thread that records what it
// hears, the adapter provider and the SDK operations reset after each test.
class JobThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads adapterPresent on every call, so a test can take the adapter away midway. The
        // lambda holds this, so TearDown has to replace it.
        WSdk::SetWinAdapterSource([this]() -> std::shared_ptr<WSdk::IWinAdapter> {
            return adapterPresent ? adapter : nullptr;
        });
        listener.StartAndWait();
        // Created on the listener's thread, where Watch also fills it and TearDown drops it.
        listener.RunHere([this] { subscriptions = std::make_unique<StBusSubscriptions>(); });
        jobs = std::make_unique<SubsidiaryThread>(&bus);
        jobs->SetProcessPipeName(L"\\\\.\\pipe\\process-of-test");
        jobs->Start();
        OnJobThread([] { }); // its topics are registered before its queue runs
    }
    // The order matters: jobs settle, the thread is joined and destroyed, then the subscriptions
    // go, and the global sources are cleared last. A job left running, for instance one held at a
    // closed userGate, costs the full 30 s here and fails the test.
    void TearDown() override
    {
        // Every job ends before the thread goes; one still running then would be let go.
        if (jobs->IsRunning())
            EXPECT_EQ(JobCountSettled(0), 0u);
        jobs->Stop(true);
        jobs->Join();
        jobs.reset();
        listener.RunHere([this] { subscriptions.reset(); });
        WSdk::SetWinAdapterSource({});
        WSdk::SetJobSdkOps({});
        SetConferenceMeetSdkSource({});
    }

    // Runs fn on the job thread after everything queued to it before.
    void OnJobThread(const std::function<void()>& fn)
    {
        // The event is shared with the posted job through a copy. The ASSERT below requires a void
        // function, so results leave through captured variables, as in JobCount.
        auto done = sys::MakeEvent(true, false);
        jobs->PostJob([&fn, done] {
            fn();
            done->Set();
        });
        ASSERT_EQ(done->Wait(5000), sys::kWaitObject0);
    }
    size_t JobCount()
    {
        size_t count = 0;
        // Read on the job thread itself, behind whatever was queued earlier, so the count includes
        // the effect of those posts.
        OnJobThread([&] { count = jobs->JobCount(); });
        return count;
    }
    // The job count once it is `expected` (or at the deadline): a delivery heard
    // on one bus thread may not be queued on the job thread yet.
    size_t JobCountSettled(size_t expected)
    {
        // Hands back the last count read rather than a success flag, so a failing comparison shows
        // the real number.
        size_t count = 0;
        testsupport::WaitUntil(
            [&] {
                count = JobCount();
                return count == expected;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20));
        return count;
    }

    // Records each delivery of the topic as "topic arg arg ...".
    template <class... A>
    void Watch(const std::string& topic)
    {
        // Subscribes on the listener's thread. The inner lambda copies the topic because it
        // outlives this call. A topic "t" delivered with true and "x" is recorded as "t 1 x".
        listener.RunHere([&] {
            subscriptions->Listen(&bus, topic, [this, topic](const A&... args) {
                std::string text = topic;
                ((text += " " + Fmt(args)), ...);
                seen.Add(text);
            });
        });
    }

    template <class... A>
    void Publish(const std::string& topic, A&&... args)
    {
        BusPost(&bus, topic, std::forward<A>(args)...);
    }

    // Members are destroyed in reverse order, so the bus outlives the listener built on it, and
    // root outlives the adapter that points to it.
    CxSBus bus;
    testsupport::BusThread listener { &bus, "Listener" };
    std::unique_ptr<StBusSubscriptions> subscriptions;
    JobSdk root;
    std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>(&root);
    std::atomic<bool> adapterPresent { true };
    std::unique_ptr<SubsidiaryThread> jobs;
    Seen seen;
};

} // namespace jobtest
