// The meeting service facade against the scripted meeting service: callables on
// the worker, superseded tasks, the session-token refresh, the three bodies of
// their own, how replies and failures reach the callables, and the release.

#include "tests/unit/meetsdk/meeting_peer.h"

#include "adapters/win_mt_adapter.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace WMtSdk;
using namespace std::chrono_literals;
using meettest::MeetingPeer;
using Strings = std::vector<std::string>;

namespace {

// The auth reply for tests in which asking for a token must succeed.
const std::string kAuthOk = R"({"tag":"","status":200,"token":"A1","info":"ok"})";
// The tests read back just roomName: "Weekly" in the reply becomes "r1 ok Weekly" in the first
// test.
const std::string kStatusOk = R"({"audio":"on","compere":{"uid":"u1","cid":"c1"},"roomName":"Weekly"})";

// What the callables saw, from the worker; the test waits for a count.
class Outcomes {
public:
    void Add(std::string entry)
    {
        // Notified under the lock: a worker left detached must be done with the
        // condition once the test, woken, destroys it.
        std::lock_guard lock(m_mutex);
        // Both vectors grow under the one lock, so m_threads[i] is the thread that added
        // m_entries[i].
        m_entries.push_back(std::move(entry));
        m_threads.push_back(sys::CurrentThreadId());
        m_cv.notify_all();
    }
    // Returns a copy of everything recorded so far, whether the count was reached or the limit ran
    // out, so the caller's comparison is what fails on a timeout. Entries are not cleared within a
    // test, so counts are cumulative: after two outcomes, the next one is awaited with 3. With 0ms
    // it is a plain snapshot, and asking for one more than expected with a short limit gives an
    // unwanted callable time to show itself.
    Strings WaitFor(size_t count, std::chrono::milliseconds limit = 8000ms)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return m_entries.size() >= count; });
        return m_entries;
    }
    std::vector<uint32_t> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    // The callable keeps a pointer to this object, so the object must outlive every task that
    // holds it. Tag "r2" with code 4000 and text "no" records "r2 failed 4000 no".
    FailureFn Failure(std::string tag)
    {
        return [this, tag](std::string& code, std::string& message) { Add(tag + " failed " + code + " " + message); };
    }
    // Records that the success callable ran and ignores the reply; tests that check a field pass
    // their own lambda.
    template <class Res>
    SuccessFn<Res> Success(std::string tag)
    {
        return [this, tag](Res&) { Add(tag + " ok"); };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Strings m_entries;
    std::vector<uint32_t> m_threads;
};

// The stdout lines written through the output sink while it lives.
class StdoutCapture {
public:
    StdoutCapture()
    {
        // The sink replaces the previous one without forwarding to it, and text for other channels
        // is dropped while the capture lives. It holds a pointer to this object, hence the restore
        // in the destructor, before the mutex and the lines are destroyed.
        m_previous = sys::SetOutputSink([this](sys::OutputChannel channel, std::string_view text) {
            if (channel != sys::OutputChannel::Stdout)
                return;
            // The worker writes while the test thread polls Lines(), so both sides take the lock.
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
        });
    }
    ~StdoutCapture() { sys::SetOutputSink(m_previous); }
    Strings Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    sys::OutputSink m_previous;
    std::mutex m_mutex;
    Strings m_lines;
};

// Turns each request into "METHOD target" and keeps the order, so one comparison checks both what
// was sent and in which sequence.
Strings Targets(const std::vector<meettest::SeenRequest>& seen)
{
    Strings out;
    for (const auto& r : seen)
        out.push_back(r.method + " " + r.target);
    return out;
}

class FacadePeer : public ::testing::Test {
protected:
    // One peer serves the whole suite, while each test gets its own facade. Replies and logged
    // requests would therefore carry over between tests without the Reset in SetUp.
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        s_peer->Reset();
        m_facade.reset(CreateWinMtAdapter());
        ASSERT_TRUE(m_facade);
        auto* client = m_facade->GetMeetSdk();
        ASSERT_NE(client, nullptr);
        client->SetAccount({ "u1", "c1", "s1", "" });
        // Both servers point at the same peer, so meeting and inter-cut requests land in one log
        // and can be compared as a single ordered list.
        client->SetMeetServer(s_peer->BaseUrl());
        client->SetInterCutServer(s_peer->BaseUrl());
        client->GetMtSession()->ResetToken(); // the access token is process-wide
    }
    // Runs before the fixture's members are destroyed, so the facade is dropped while m_out, which
    // the callables write to, still exists. Tests that gave up the facade themselves arrive here
    // with an empty pointer.
    void TearDown() override
    {
        ReleaseWinMtAdapter(m_facade);
        m_facade.reset();
    }

    MeetingPeer& Peer() { return *s_peer; }
    // Lets the worker sit in a slow call, so that what follows waits behind it.
    void HoldWorker(int ms)
    {
        // The reply is delayed by ms. The request itself is logged like any other, so a test that
        // compares the complete log must expect "GET /1.0/rooms/hold" in it.
        Peer().Reply("GET", "/1.0/rooms/hold", 200, "{}", ms);
        m_facade->GetRoomInfo(1, std::make_shared<mtsdk::GetRoomInfoReq>(mtsdk::GetRoomInfoReq { "hold" }), {}, {});
    }
    // What the peer saw, taken until `target` is among it.
    Strings TakeUntilSeen(const std::string& target)
    {
        // Take empties the peer's log, so the polls are gathered here instead of each replacing
        // the last. What is returned is gone from the log, and a later Take shows just what came
        // afterwards. A request is logged on arrival, before its delayed reply, which lets tests
        // use this to know that a call is running.
        Strings seen;
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                for (std::string& request : Targets(Peer().Take()))
                    seen.push_back(std::move(request));
                return std::find(seen.begin(), seen.end(), target) != seen.end();
            },
            30s, 10ms))
            << target;
        return seen;
    }
    // Sets the room and leaves the other fields at their defaults; callers fill in what else the
    // target needs, such as participant_id or stream_id.
    template <class Req>
    static std::shared_ptr<Req> Room(const std::string& room)
    {
        auto request = std::make_shared<Req>();
        request->room_id = room;
        return request;
    }

    static MeetingPeer* s_peer;
    std::shared_ptr<IWinMtAdapter> m_facade;
    Outcomes m_out;
};
MeetingPeer* FacadePeer::s_peer = nullptr;

} // namespace

TEST_F(FacadePeer, CallablesRunOnTheWorkerNeverOnThePoster)
{
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk);
    Peer().Reply("GET", "/1.0/rooms/r2/status", 400, R"({"error":4000,"description":"no"})");
    // The two calls use different ids so that the second cannot displace the first, as reusing
    // 0x1005 does in the UpdateStream test.
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"),
        [&](mtsdk::GetRoomStatusRes& res) { m_out.Add("r1 ok " + res.roomName); }, m_out.Failure("r1"));
    m_facade->GetRoomStatus(0x1011, Room<mtsdk::GetRoomStatusReq>("r2"), m_out.Success<mtsdk::GetRoomStatusRes>("r2"),
        m_out.Failure("r2"));
    EXPECT_EQ(m_out.WaitFor(2), (Strings { "r1 ok Weekly", "r2 failed 4000 no" }));
    // The first entry came from a success callable and the second from a failure callable, so the
    // checks cover both kinds: neither ran on the test thread, and both ran on the same other
    // thread.
    auto threads = m_out.Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], sys::CurrentThreadId());
    EXPECT_EQ(threads[0], threads[1]);
}

TEST_F(FacadePeer, ARoomFailureWithATokenCodeQueuesOneRefreshBeforeItsFailureCallable)
{
    // In place before the call is posted, because the refresh may write its line as soon as the
    // failure callable returns.
    StdoutCapture out;
    Peer().Reply("GET", "/1.0/rooms/r1/status", 400, R"({"error":1134,"description":"session expired"})");
    Peer().Reply("GET", "/1.0/rooms/r1/refreshsessiontoken", 500, R"({"error":5000,"description":"down"})");
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"), {}, [&](std::string& code, std::string& m) {
        // The refresh is queued, not yet run.
        m_out.Add("failed " + code + " " + m + " seen " + std::to_string(Peer().Take().size()));
    });
    // "seen 1" is the status request alone: the refresh had not reached the peer when the callable
    // ran. The Take inside the callable also emptied the log, which is why the later list holds
    // nothing but the refresh.
    EXPECT_EQ(m_out.WaitFor(1), (Strings { "failed 1134 session expired seen 1" }));
    // The refresh has no callable of its own, so its line on stdout is the sign that it has
    // finished. A timeout here is reported by the comparisons that follow.
    testsupport::WaitUntil([&] { return !out.Lines().empty(); });
    EXPECT_EQ(Targets(Peer().Take()), (Strings { "GET /1.0/rooms/r1/refreshsessiontoken" }));
    EXPECT_EQ(out.Lines(), (Strings { "refresh session token failed: down\n" }));
}

TEST_F(FacadePeer, FiveRoomFailuresGiveOneRefreshAfterTheFifthAndRowsWithoutRefreshGiveNone)
{
    const std::string expired = R"({"error":1131,"description":"x"})";
    Peer().Reply("DELETE", "/1.0/rooms/a", 400, expired);
    Peer().Reply("GET", "/1.0/rooms/b", 400, expired);
    Peer().Reply("GET", "/1.0/rooms/c/status", 400, expired);
    Peer().Reply("DELETE", "/1.0/rooms/d/participants/p", 400, expired);
    Peer().Reply("DELETE", "/1.0/rooms/e/recordings/rec", 400, expired);
    Peer().Reply("GET", "/1.0/rooms/e/refreshsessiontoken", 200, R"({"sessionToken":"S2"})");
    // Keeps the worker busy for 300 ms so that all five calls are queued before the first one
    // fails. Without it an early failure could get its refresh sent before the later calls were
    // posted, and the expected order would not hold.
    HoldWorker(300);
    m_facade->DeleteRoom(0x1003, Room<mtsdk::DeleteRoomReq>("a"), {}, m_out.Failure("a"));
    m_facade->GetRoomInfo(0x1016, Room<mtsdk::GetRoomInfoReq>("b"), {}, m_out.Failure("b"));
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("c"), {}, m_out.Failure("c"));
    auto kick = Room<mtsdk::KickParticipantReq>("d");
    kick->participant_id = "p";
    m_facade->KickParticipant(0x1006, kick, {}, m_out.Failure("d"));
    auto stop = Room<mtsdk::StopRecordingReq>("e");
    stop->record_id = "rec";
    m_facade->StopRecording(0x1015, stop, {}, m_out.Failure("e"));
    EXPECT_EQ(m_out.WaitFor(5).size(), 5u);
    // The log follows the order of posting, and although all five failed with 1131, the one
    // refresh is for room e, the last to fail. None appears for a to d.
    EXPECT_EQ(TakeUntilSeen("GET /1.0/rooms/e/refreshsessiontoken"),
        (Strings { "GET /1.0/rooms/hold", "DELETE /1.0/rooms/a", "GET /1.0/rooms/b", "GET /1.0/rooms/c/status",
            "DELETE /1.0/rooms/d/participants/p", "DELETE /1.0/rooms/e/recordings/rec",
            "GET /1.0/rooms/e/refreshsessiontoken" }));
    m_out.WaitFor(6, 300ms); // the refresh calls nothing

    // The participant role and the inter-cut query refresh nothing.
    Peer().Reply("GET", "/1.0/rooms/f/role/cid/c1/uid/u1", 400, expired);
    Peer().Reply("GET", "/liveondemandinfos/g?query=recordinfo&recordurl=all", 400, expired);
    auto role = Room<mtsdk::QueryParticipantRoleReq>("f");
    role->cid = "c1";
    role->uid = "u1";
    m_facade->QueryParticipantRole(0x1026, role, {}, m_out.Failure("f"));
    auto query = std::make_shared<mtsdk::InterCutQuery>(mtsdk::InterCutQuery { "g", { "" } });
    m_facade->QueryInterCut(0x1110, query, {}, m_out.Failure("g"));
    // Five entries from the first half plus two new ones make 7. The slice from index 5 also fails
    // if the first half left an extra entry behind.
    auto all = m_out.WaitFor(7);
    EXPECT_EQ(Strings(all.begin() + 5, all.end()), (Strings { "f failed 1131 x", "g failed 1131 x" }));
    // Gives an unwanted refresh time to reach the peer before the exact comparison of the log.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Targets(Peer().Take()),
        (Strings { "GET /1.0/rooms/f/role/cid/c1/uid/u1", "GET /liveondemandinfos/g?query=recordinfo&recordurl=all" }));
}

TEST_F(FacadePeer, ASupersededUpdateStreamReportsItsSuccessButNotItsFailure)
{
    auto stream = [](const std::string& room) {
        auto request = Room<mtsdk::UpdateStreamsReq>(room);
        request->stream_id = "s";
        return request;
    };
    // The 400 ms delay leaves room to post the second call under the same id while the first is
    // still waiting for its reply.
    Peer().Reply("POST", "/1.0/rooms/ok/streams/s", 200, "{}", 400);
    m_facade->UpdateStream(0x1005, stream("ok"), m_out.Success<mtsdk::UpdateStreamsRes>("old"), m_out.Failure("old"));
    TakeUntilSeen("POST /1.0/rooms/ok/streams/s"); // running, not waiting, when superseded
    m_facade->UpdateStream(0x1005, stream("ok"), m_out.Success<mtsdk::UpdateStreamsRes>("new"), m_out.Failure("new"));
    // The first call got its 200 reply, yet since it was superseded its failure callable runs,
    // with 60001, and its success callable does not. The newer call then completes normally.
    EXPECT_EQ(m_out.WaitFor(2), (Strings { "old failed 60001 QUIT_TASK_ERROR", "new ok" }));

    // Same sequence with a refused first call. 1131 is a code that makes other room calls queue a
    // refresh, so this also checks that a superseded call queues none.
    Peer().Reply("POST", "/1.0/rooms/bad/streams/s", 400, R"({"error":1131,"description":"x"})", 400);
    m_facade->UpdateStream(0x1005, stream("bad"), m_out.Success<mtsdk::UpdateStreamsRes>("old"), m_out.Failure("old"));
    TakeUntilSeen("POST /1.0/rooms/bad/streams/s");
    m_facade->UpdateStream(0x1005, stream("ok"), m_out.Success<mtsdk::UpdateStreamsRes>("next"), m_out.Failure("next"));
    // The first two entries are left from the first half, so the refused call has added nothing,
    // neither its own error nor 60001. Tasks share one worker, so it had ended by the time "next
    // ok" was recorded.
    EXPECT_EQ(m_out.WaitFor(3), (Strings { "old failed 60001 QUIT_TASK_ERROR", "new ok", "next ok" }));
    std::this_thread::sleep_for(100ms);
    Strings seen = Targets(Peer().Take());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /1.0/rooms/bad/refreshsessiontoken"), 0);
}

TEST_F(FacadePeer, UserPermissionAsksForAFreshTokenFirstAndStopsWhenThatFails)
{
    // With the token request refused, the failure callable gets the code and text of that refusal,
    // and no permission request follows.
    Peer().Reply("POST", "/1.0/auth", 401, R"({"error":401,"description":"bad sid"})");
    m_facade->UserPermission(0x1012, std::make_shared<mtsdk::UserPermissionReq>(),
        m_out.Success<mtsdk::UserPermissionRes>("perm"), m_out.Failure("perm"));
    EXPECT_EQ(m_out.WaitFor(1), (Strings { "perm failed 401 bad sid" }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Targets(Peer().Take()), (Strings { "POST /1.0/auth" }));
    // Waits for a second entry that must not come: the one failure is reported once.
    EXPECT_EQ(m_out.WaitFor(2, 100ms).size(), 1u);

    // Replaces the refusal scripted above for the same route, so the second attempt gets past the
    // token and on to the permission request.
    Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
    Peer().Reply("GET", "/1.0/userpermission", 200, R"({"resolution":"720p","multiview":1,"partyLimit":9,"record":1,"status":0})");
    m_facade->UserPermission(0x1012, std::make_shared<mtsdk::UserPermissionReq>(),
        [&](mtsdk::UserPermissionRes& res) { m_out.Add("perm " + res.permission.resolution); }, m_out.Failure("perm"));
    EXPECT_EQ(m_out.WaitFor(2).back(), "perm 720p");
    EXPECT_EQ(Targets(Peer().Take()), (Strings { "POST /1.0/auth", "GET /1.0/userpermission" }));
}

TEST_F(FacadePeer, GetTokenWithoutForceAndAHeldTokenCallsBackWithoutARequest)
{
    Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
    // The last argument forces a request. Its reply leaves the token that the second call then
    // finds held.
    m_facade->GetToken(0x1001, [&] { m_out.Add("forced"); }, m_out.Failure("forced"), 30, true);
    EXPECT_EQ(m_out.WaitFor(1), (Strings { "forced" }));
    // Also empties the log, so the final check for no requests concerns the unforced call alone.
    EXPECT_EQ(Targets(Peer().Take()), (Strings { "POST /1.0/auth" }));
    m_facade->GetToken(0x1001, [&] { m_out.Add("held"); }, m_out.Failure("held"), 30, false);
    EXPECT_EQ(m_out.WaitFor(2), (Strings { "forced", "held" }));
    EXPECT_TRUE(Peer().Take().empty());
}

TEST_F(FacadePeer, RepliesAndFailuresReachTheCallablesAsTheClientSetThem)
{
    // An empty record, the layout text as received, an unreadable record, a
    // refusal with the service's code and text.
    Peer().Reply("DELETE", "/1.0/rooms/r1", 200, R"({"ignored":1})");
    Peer().Reply("GET", "/1.0/rooms/r1/live2/layout", 200, R"({"layout":[1, 2]})");
    Peer().Reply("POST", "/1.0/rooms/r1/token", 200, R"({"roomToken":5})");
    Peer().Reply("GET", "/1.0/rooms/r2", 401, R"({"error":401,"description":"expired"})");
    Peer().Reply("POST", "/1.0/auth", 200, kAuthOk);
    // Comparing with a default-made record shows that the unknown key "ignored" set no field.
    m_facade->DeleteRoom(0x1003, Room<mtsdk::DeleteRoomReq>("r1"),
        [&](mtsdk::DeleteRoomRes& res) { m_out.Add(std::string("deleted ") + (res == mtsdk::DeleteRoomRes {} ? "empty" : "filled")); },
        m_out.Failure("delete"));
    // Whatever follows the bar is the error and description, so a result that ends in the bar
    // means both are empty.
    m_facade->GetLive2Layout(0x1040, Room<mtsdk::GetLive2LayoutReq>("r1"),
        [&](mtsdk::GetLive2LayoutRes& res) { m_out.Add("layout " + res.body + "|" + res.error + res.description); },
        m_out.Failure("layout"));
    // The reply has a number where the room token is expected, so a 200 still ends in the failure
    // callable. The message is left out of the entry, and just the code 10001 is checked.
    m_facade->JoinRoom(0x1004, Room<mtsdk::JoinRoomReq>("r1"), m_out.Success<mtsdk::JoinRoomRes>("join"),
        [&](std::string& code, std::string&) { m_out.Add("join failed " + code); });
    m_facade->GetRoomInfo(0x1016, Room<mtsdk::GetRoomInfoReq>("r2"), m_out.Success<mtsdk::GetRoomInfoRes>("info"),
        m_out.Failure("info"));
    auto got = m_out.WaitFor(4);
    // Stops the test here if an outcome is missing, since the lines below index all four.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "deleted empty");
    // The reply had a space after the comma and this text has none, so the callable receives the
    // layout in compact form, not byte for byte.
    EXPECT_EQ(got[1], R"(layout {"layout":[1,2]}|)");
    EXPECT_EQ(got[2], "join failed 10001");
    EXPECT_EQ(got[3], "info failed 401 expired");

    // Nobody listens: the transport error.
    m_facade->GetMeetSdk()->SetMeetServer("https://localhost:" + std::to_string(nettest::ClosedPort()));
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"), {}, m_out.Failure("closed"));
    // A connection that cannot be made arrives through the same failure callable, with -1 as the
    // code and the status inside the message.
    EXPECT_EQ(m_out.WaitFor(5).back(), "closed failed -1 status=-1 info=no connection available!");
}

TEST_F(FacadePeer, ReleaseWhileACallRunsEndsItAndALentShareOutlivesTheRelease)
{
    // The delay keeps the first call running through the release, with the second still waiting
    // behind it.
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk, 300);
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"), m_out.Success<mtsdk::GetRoomStatusRes>("running"),
        m_out.Failure("running"));
    m_facade->GetRoomStatus(0x1011, Room<mtsdk::GetRoomStatusReq>("r1"), m_out.Success<mtsdk::GetRoomStatusRes>("waiting"),
        m_out.Failure("waiting"));
    TakeUntilSeen("GET /1.0/rooms/r1/status"); // the first call runs
    auto lent = m_facade->GetMeetSdkShare();
    // The thread captures its own copy of the share, so the client stays alive for its request
    // even though the facade lets go of it meanwhile.
    std::thread borrower([lent] {
        mtsdk::GetRoomStatusRes status;
        lent->GetMtSession()->GetRoomStatus({ "r1" }, status, 10);
    });
    ReleaseWinMtAdapter(m_facade);
    // With a 0ms limit the entry must already be there when the release returns. The waiting call
    // left no entry of either kind.
    EXPECT_EQ(m_out.WaitFor(1, 0ms), (Strings { "running ok" })); // the release waited for it
    EXPECT_EQ(m_facade->GetMeetSdk(), nullptr);
    EXPECT_EQ(m_facade->GetMeetSdkShare(), nullptr);
    // Posting after the release is accepted without a crash, but neither callable runs, as the
    // last snapshot confirms.
    m_facade->GetRoomStatus(0x1013, Room<mtsdk::GetRoomStatusReq>("r1"), m_out.Success<mtsdk::GetRoomStatusRes>("late"),
        m_out.Failure("late"));
    // The thread's copy of the share is gone once it is joined. With the facade gone too, `lent`
    // is the last share, so resetting it is what ends the client.
    borrower.join();
    m_facade.reset(); // joins the worker: nothing more ran
    EXPECT_EQ(m_out.WaitFor(2, 0ms), (Strings { "running ok" }));
    EXPECT_TRUE(mtsdk::MtSdkInitialised()); // the lent share still holds the client
    lent.reset();
    EXPECT_FALSE(mtsdk::MtSdkInitialised());
}

TEST_F(FacadePeer, DroppingTheLastPointerRunsTheRunningTaskAndNoneOfTheWaiting)
{
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk, 200);
    // Four different ids make four separate tasks: one starts and three wait behind its 200 ms
    // reply.
    for (int id : { 0x1009, 0x1011, 0x1013, 0x1016 })
        m_facade->GetRoomStatus(id, Room<mtsdk::GetRoomStatusReq>("r1"),
            m_out.Success<mtsdk::GetRoomStatusRes>(std::to_string(id)), m_out.Failure(std::to_string(id)));
    TakeUntilSeen("GET /1.0/rooms/r1/status"); // the first call runs
    auto client = m_facade->GetMeetSdkShare();
    m_facade.reset();
    // 0x1009 is 4105, so the single entry reads "4105 ok". The 0ms limit shows that the destructor
    // waited for the running call, and the other three reported neither success nor failure.
    EXPECT_EQ(m_out.WaitFor(4, 0ms), (Strings { std::to_string(0x1009) + " ok" }));
    EXPECT_NE(client, nullptr); // the destructor leaves the client to its owner
    client.reset();
}

TEST_F(FacadePeer, DroppingTheLastPointerInsideACallableEndsCleanly)
{
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk);
    // Moved to the heap so that the callable can destroy the last pointer itself. Had the fixture
    // kept it, the test thread could have been the one to end the facade. m_facade is left empty
    // for TearDown.
    auto* slot = new std::shared_ptr<IWinMtAdapter>(std::move(m_facade));
    (*slot)->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"),
        [&, slot](mtsdk::GetRoomStatusRes&) {
            ReleaseWinMtAdapter(*slot);
            delete slot; // the last pointer: the facade ends on its own worker
            // Recorded after the delete, so the entry also shows that the callable and its
            // captures outlast the facade.
            m_out.Add("dropped");
        },
        {});
    EXPECT_EQ(m_out.WaitFor(1), (Strings { "dropped" }));
    // The task's own share of the client goes once its body returns; gone
    // later, it would end the next test's client.
    EXPECT_TRUE(testsupport::WaitUntil([] { return !mtsdk::MtSdkInitialised(); }));
}

TEST_F(FacadePeer, StopTaskWithdrawsWhatItsIdMatchesAndAThrowingCallableIsLoggedByName)
{
    Strings debug;
    std::mutex mutex;
    // The sink refers to the two locals above, so the previous sink must be back before they go
    // out of scope. It keeps just the debugger lines that begin with "task " and drops the rest.
    auto previous = sys::SetOutputSink([&](sys::OutputChannel channel, std::string_view text) {
        std::lock_guard lock(mutex);
        if (channel == sys::OutputChannel::Debugger && text.starts_with("task "))
            debug.emplace_back(text);
    });
    Peer().Reply("GET", "/1.0/rooms/r1/status", 200, kStatusOk);
    // Holds the worker so that the three calls below are still queued when StopTask looks for
    // matches.
    HoldWorker(200);
    m_facade->GetRoomStatus(0x1009, Room<mtsdk::GetRoomStatusReq>("r1"),
        m_out.Success<mtsdk::GetRoomStatusRes>("withdrawn"), m_out.Failure("withdrawn"));
    m_facade->GetRoomStatus(0x2009, Room<mtsdk::GetRoomStatusReq>("r1"),
        [](mtsdk::GetRoomStatusRes&) { throw std::runtime_error("from the callable"); }, {});
    m_facade->GetRoomStatus(0x2010, Room<mtsdk::GetRoomStatusReq>("r1"), m_out.Success<mtsdk::GetRoomStatusRes>("kept"),
        m_out.Failure("kept"));
    EXPECT_TRUE(m_facade->StopTask(4000)); // matches 4000-4999: 0x1009 (4105), not 0x2009 (8201)
    // The withdrawn call reports neither success nor failure, and the worker goes on after the
    // exception. The throwing task was queued ahead of "kept", so its log line has been written by
    // the time this entry arrives.
    EXPECT_EQ(m_out.WaitFor(1), (Strings { "kept ok" }));
    sys::SetOutputSink(previous);
    EXPECT_EQ(debug, (Strings { "task GetRoomStatus threw: from the callable\n" }));
}
