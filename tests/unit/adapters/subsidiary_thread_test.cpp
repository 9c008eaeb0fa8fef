// The background job thread over a scripted adapter and SDK root: its job
// table and ids, the adapter's safe release, each job's result topic, the
// threads everything runs on, and the collaboration data served on the
// thread itself.
#include "tests/unit/adapters/job_fakes.h"

#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace jobtest;

namespace {

constexpr const char* kUserInfo = "event/subsidiary/request/userinfo/s";
constexpr const char* kUserInfoResult = "event/id/set/user/info/s";

// Only the id varies. It lands in text1, with "c1" in text2, an empty text3 and type 1.
KivoSdk::st_iteminfo Item(const std::string& id) { return KivoSdk::st_iteminfo { id, "c1", "", 1 }; }

// Wall-clock milliseconds since the epoch, to be compared with a published time and with the time
// stamped on a captured frame.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

using SubsidiaryThreadTest = JobThreadTest;

} // namespace

TEST_F(SubsidiaryThreadTest, TheFirstJobGetsIdOneWhateverItsClassAndTheNextTwo)
{
    Watch<uint32_t>(kTopicWorkOver);
    Publish("event/id/share/select/close"); // no helper listening: it ends at once
    // Waiting for the first end before publishing the second topic fixes which job gets which
    // number. The two topics start different kinds of job, yet they draw from one count.
    EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { "event/subsidiary/thread/work/over/s 1" }));
    Publish("event/subsidiary/manualupdateroster");
    // The list was not cleared, so it now holds both ends and the last entry is the new one.
    EXPECT_EQ(seen.WaitFor(2).back(), "event/subsidiary/thread/work/over/s 2");
    EXPECT_EQ(JobCountSettled(0), 0u);
}

TEST_F(SubsidiaryThreadTest, AWorkOverOfAnUnknownIdChangesNothing)
{
    // The closed gate keeps the job inside its call, so it is certain to be in the table when the
    // unknown id arrives.
    root.userGate.Close();
    Publish(kUserInfo, Item("u1"));
    ASSERT_TRUE(root.userGate.WaitArrived(1));
    Publish(kTopicWorkOver, uint32_t { 99 });
    EXPECT_EQ(JobCount(), 1u);
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    root.userGate.Open();
    // The held job still delivers its result, so the stray end neither removed nor silenced it.
    EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { "event/id/set/user/info/s u1" }));
}

TEST_F(SubsidiaryThreadTest, RegistrationWithoutItsTrailingBlankReachesNobody)
{
    kivo::account_register_t request;
    request.user.user = "guest1";
    request.user.passwd = "pw";
    // The form without the blank goes first. If it had a listener, two logins would follow instead
    // of one.
    Publish("event/subsidiary/request/account/register", request);
    Publish("event/subsidiary/request/account/register ", request);
    EXPECT_EQ(adapter->logins.WaitFor(1), (std::vector<std::string> { "guest1|pw|" }));
    // A second login could come late; the pause gives it time to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(adapter->logins.Now().size(), 1u);
}

TEST_F(SubsidiaryThreadTest, TopicsQueuedAfterStopDoNotRun)
{
    Gate hold;
    hold.Close();
    // This blocks the job thread itself, so the topic published below can only queue behind it.
    // The gate is captured by reference and must outlive the call, which the Join further down
    // ensures.
    jobs->PostJob([&hold] { hold.Pass(); });
    ASSERT_TRUE(hold.WaitArrived(1));
    Publish("event/subsidiary/manualupdateroster");
    // Stop has to come before the gate opens. The other way round, the thread could take the
    // queued topic before it learned of the stop.
    jobs->Stop(true);
    hold.Open();
    jobs->Join();
    // The roster call records its thread when it runs; an empty record means the queued topic
    // never led to a call.
    EXPECT_TRUE(root.threads.Of("roster").empty());
}

TEST_F(SubsidiaryThreadTest, SafeReleaseWithoutJobsAnswersAtOnceWithTheSamePointer)
{
    Watch<std::shared_ptr<WSdk::IWinAdapter>>(kTopicAdapterUiSafeRelease);
    std::shared_ptr<WSdk::IWinAdapter> empty;
    // Published before the real pointer, so an answer to it would be heard first and spoil the
    // comparison below.
    Publish(kTopicAdapterSafeRelease, empty); // gives nothing
    Publish(kTopicAdapterSafeRelease, std::shared_ptr<WSdk::IWinAdapter>(adapter));
    // The expected text is made by Fmt from the very pointer that was handed in.
    EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { std::string(kTopicAdapterUiSafeRelease) + " " + Fmt(
                                                              std::shared_ptr<WSdk::IWinAdapter>(adapter)) }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.Now().size(), 1u);
}

TEST_F(SubsidiaryThreadTest, SafeReleaseWaitsForAJobInItsCallWhichThenPublishesNothingAndIsDeleted)
{
    // Result, end and answer are all watched, so the single entry expected at the end shows that
    // the first two were held back.
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<uint32_t>(kTopicWorkOver);
    Watch<std::shared_ptr<WSdk::IWinAdapter>>(kTopicAdapterUiSafeRelease);
    root.userGate.Close();
    Publish(kUserInfo, Item("u1"));
    // The release must be published only once the job is really inside its call; otherwise the
    // test could pass without any waiting having taken place.
    ASSERT_TRUE(root.userGate.WaitArrived(1));
    Publish(kTopicAdapterSafeRelease, std::shared_ptr<WSdk::IWinAdapter>(adapter));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(seen.Now().empty()); // the answer waits for the call
    root.userGate.Open();
    std::vector<std::string> heard = seen.WaitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    // rfind with position 0 tests whether the text begins with the topic; the pointer text after
    // it is not compared.
    EXPECT_EQ(heard[0].rfind(kTopicAdapterUiSafeRelease, 0), 0u);
    EXPECT_EQ(JobCountSettled(0), 0u); // deleted once its thread ended
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.Now().size(), 1u); // neither its result nor its end
}

// A job left in its call when the thread goes is still deleted once the call
// returns; a leak of it would fail the program's leak check at exit.
TEST_F(SubsidiaryThreadTest, AJobInItsCallWhenTheThreadGoesIsDeletedAfterTheCallWithoutPublishing)
{
    // On Linux /proc/self/task has one entry for each live thread of the process, so the distance
    // is the thread count.
    auto threads = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}); };
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<uint32_t>(kTopicWorkOver);
    // Counted while the job thread runs and before the job has a thread.
    auto before = threads();
    root.userGate.Close();
    Publish(kUserInfo, Item("u1"));
    ASSERT_TRUE(root.userGate.WaitArrived(1));
    jobs->Stop(true);
    jobs->Join();
    // The thread object is destroyed while the gate is still closed, so the job outlives its owner
    // at this point.
    jobs.reset(); // the job is still in its call
    root.userGate.Open();
    // The job's thread and the one that deletes it end.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return threads() <= before - 1; })) << threads() << " " << before;
    EXPECT_TRUE(seen.Now().empty());
    // The old object was destroyed above, and the tear-down expects a running one.
    jobs = std::make_unique<SubsidiaryThread>(&bus); // for the fixture's tear-down
    jobs->Start();
}

// One row per job: what is published, and what comes back.
TEST_F(SubsidiaryThreadTest, EachJobPublishesItsTopicWithItsArguments)
{
    testsupport::OutputCapture output;
    // The switches are atomic because the rows change them on the test thread while the calls
    // below read them on the jobs' threads.
    std::atomic<int32_t> qrCode { 0 };
    std::atomic<bool> qrOk { true };
    std::atomic<bool> usersOnly { true };
    // The functions capture locals of this test by reference, so no job may still call them once
    // it returns; the settled count at the end takes care of that.
    WSdk::StJobSdkOps ops;
    // The error is set on success as well. The rows show how it is used: a failure with code 0 is
    // published as -1, a failure with 3091 as 3091, and a success ignores the code.
    ops.queryQrStatus = [&](KivoSdk::IKivoSdk& sdk, const QrStatusQuery& query, QrAuthReply& reply) {
        sdk.GetSdkError()->SetError(qrCode, "qr");
        reply = { query.sQRCode, "merge", "", "", "", "" };
        return qrOk.load();
    };
    ops.createQrUuid = [&](KivoSdk::IKivoSdk& sdk, const QrUuidRequest& request, std::string& uuid) {
        sdk.GetSdkError()->SetError(qrCode, "qr");
        uuid = "uuid-" + request.sDevId;
        return qrOk.load();
    };
    ops.getLiveInfo = [](KivoSdk::IKivoSdk&, const std::string& id, LiveInfoReply& reply) {
        reply.data = "data-" + id;
        return true;
    };
    // Two users are put in, which gives the "n=2" in the roster row.
    ops.queryRoster = [](KivoSdk::IKivoSdk&, KivoSdk::CxRosterResult& result, const KivoSdk::st_iteminfo&,
                          const KivoSdk::kivo_get_option&) {
        for (const char* id : { "a", "b" }) {
            auto user = std::make_unique<KivoSdk::StRtUser>();
            user->uid = id;
            result.GetMapResult()[id] = std::move(user);
        }
    };
    // Together with the function below, this lets exactly one of the two updates succeed per row:
    // the users for "g1" while usersOnly is set, the group info for "g2" once it is cleared.
    // Either success alone must publish the topic.
    ops.updateGroupInfo = [&](WSdk::IWinAdapter&, const KivoSdk::st_iteminfo&) { return !usersOnly; };
    ops.updateGroupUsers = [&](WSdk::IWinAdapter&, const KivoSdk::st_iteminfo& item) {
        return usersOnly && item.text1 == "g1";
    };
    WSdk::SetJobSdkOps(ops);

    Watch<QrAuthReply>("event/id/query/qrcode/result");
    Watch<int32_t>("event/id/query/qrcode/error");
    Watch<std::string>("event/id/get/qruuid/success");
    Watch<std::string>("event/subsidiary/request/verify/code/result/s");
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<LiveInfoReply, bool, int32_t>("event/id/get/live/info/res/s");
    Watch<KivoSdk::st_iteminfo, KivoSdk::kivo_get_option, KivoSdk::CxRosterResult>(
        "event/id/ui/get/roster/result/s");
    Watch<std::string, std::string, std::string>("event/id/get/sessionkey/res/s");
    Watch<bool>("event/id/ui/updateorganization");
    Watch<>("event/id/gp/getgpdatafromdb");

    QrStatusQuery query { false, "qr-7", "windows", "MAC" };
    QrUuidRequest create { false, "", "windows", "MAC", "2.9.9.1030", "" };
    KivoSdk::kivo_get_option option;
    option.key = "dept-key";
    // The rows build on each other, because a switch set in one stays set for the next. The 3091
    // row still has qrOk false from the row before, and the uuid row turns it back on while the
    // code remains 3091. Reordering them changes what they test.
    struct Row {
        std::function<void()> publish;
        std::string heard; // empty: nothing
        // Compared exactly, so a row that leaves it empty also checks that the job writes nothing.
        std::string out;   // what the job writes to standard output
    } rows[] = {
        { [&] { Publish("event/subsidiary/query/qrcode/status", query); }, "event/id/query/qrcode/result qr-7/merge" },
        { [&] { qrOk = false; Publish("event/subsidiary/query/qrcode/status", query); },
            "event/id/query/qrcode/error -1" },
        { [&] { qrCode = 3091; Publish("event/subsidiary/query/qrcode/status", query); },
            "event/id/query/qrcode/error 3091" },
        { [&] { qrOk = true; Publish("event/subsidiary/create/qruuid", create); }, "event/id/get/qruuid/success uuid-MAC" },
        { [&] { Publish("event/subsidiary/request/verify/code/s", std::string("alice")); },
            "event/subsidiary/request/verify/code/result/s cap-alice-20" },
        { [&] { root.captchaOk = false; Publish("event/subsidiary/request/verify/code/s", std::string("alice")); },
            "event/subsidiary/request/verify/code/result/s " },
        { [&] { Publish(kUserInfo, Item("u7")); }, "event/id/set/user/info/s u7" },
        { [&] { Publish("event/id/get/live/info/s", std::string("room1"), int32_t { 5 }); },
            "event/id/get/live/info/res/s data-room1 1 5" },
        { [&] { Publish("event/id/ui/get/roster/s", Item("d1"), option); },
            "event/id/ui/get/roster/result/s d1 dept-key n=2", "获取部门下一级节点完成：\n" },
        { [&] { Publish("event/id/get/sessionkey/s", std::string("a"), std::string("b")); },
            "event/id/get/sessionkey/res/s a b key-1" },
        { [&] { Publish("event/subsidiary/manualupdateroster"); }, "event/id/ui/updateorganization 1",
            "获取组织通讯录：成功\n" },
        { [&] { root.rosterOk = false; Publish("event/subsidiary/manualupdateroster"); },
            "event/id/ui/updateorganization 0", "获取组织通讯录：失败\n" },
        { [&] { Publish("event/subsidiary/updategpdatafromserver", Item("g1")); }, "event/id/gp/getgpdatafromdb" },
        { [&] { usersOnly = false; Publish("event/subsidiary/updategpdatafromserver", Item("g2")); },
            "event/id/gp/getgpdatafromdb" },
    };
    for (Row& row : rows) {
        seen.Clear();
        output.Clear();
        row.publish();
        EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { row.heard }));
        // The output is read as soon as the result is heard, so a job must have written its line
        // before it publishes.
        EXPECT_EQ(output.Stdout(), row.out) << row.heard;
    }
    // Neither group update succeeding publishes nothing.
    ops.updateGroupInfo = [](WSdk::IWinAdapter&, const KivoSdk::st_iteminfo&) { return false; };
    ops.updateGroupUsers = ops.updateGroupInfo;
    WSdk::SetJobSdkOps(ops);
    // Watched only from here on. During the rows above, the ends of jobs would have mixed with the
    // results and broken the exact comparisons.
    Watch<uint32_t>(kTopicWorkOver);
    seen.Clear();
    Publish("event/subsidiary/updategpdatafromserver", Item("g1"));
    std::vector<std::string> heard = seen.WaitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    // The first thing heard is the job's end; a published group topic would fail this check.
    EXPECT_EQ(heard[0].rfind(kTopicWorkOver, 0), 0u);
    // The last jobs are deleted (their threads trace) while the capture still listens.
    EXPECT_EQ(JobCountSettled(0), 0u);
}

TEST_F(SubsidiaryThreadTest, RegistrationLogsInWithItsUserAndPassword)
{
    // A plain vector, read only after the login has been heard. This relies on the registration
    // call coming before the login.
    std::vector<std::string> registered;
    WSdk::StJobSdkOps ops;
    ops.registerAccount = [&](KivoSdk::IKivoSdk&, const kivo::account_register_t& request) {
        registered.push_back(request.cmd + "|" + request.user.user);
    };
    WSdk::SetJobSdkOps(ops);
    kivo::account_register_t request;
    request.cmd = "register";
    request.user.user = "guest1";
    request.user.passwd = "123456";
    // The topic ends in a blank, which is part of its name.
    Publish("event/subsidiary/request/account/register ", request);
    EXPECT_EQ(adapter->logins.WaitFor(1), (std::vector<std::string> { "guest1|123456|" }));
    EXPECT_EQ(registered, (std::vector<std::string> { "register|guest1" }));
}

TEST_F(SubsidiaryThreadTest, WithoutAnAdapterAJobPublishesNothingAndIsStillDeleted)
{
    adapterPresent = false;
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<uint32_t>(kTopicWorkOver);
    Watch<bool>("event/id/ui/updateorganization");
    Publish(kUserInfo, Item("u1"));
    Publish("event/subsidiary/manualupdateroster");
    // Two ends are awaited. The result topics are watched too, so a result published by either job
    // would show up in the comparison.
    std::vector<std::string> heard = seen.WaitFor(2);
    // Each job runs on a thread of its own: their ends come in either order.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string> { "event/subsidiary/thread/work/over/s 1",
                         "event/subsidiary/thread/work/over/s 2" }));
    EXPECT_EQ(JobCountSettled(0), 0u);
}

TEST_F(SubsidiaryThreadTest, ListenersRunOnTheJobThreadAndEachCallOnItsJobsOwnThread)
{
    // Two calls held at once cannot share a thread.
    root.userGate.Close();
    Publish(kUserInfo, Item("u1"));
    Publish(kUserInfo, Item("u2"));
    ASSERT_TRUE(root.userGate.WaitArrived(2));
    std::vector<uint32_t> calls = root.threads.Of("userinfo");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0], calls[1]);
    root.userGate.Open();

    Watch<std::string>("event/subsidiary/request/verify/code/result/s");
    Watch<bool>("event/id/ui/updateorganization");
    Publish("event/subsidiary/request/verify/code/s", std::string("a"));
    Publish("event/subsidiary/manualupdateroster");
    seen.WaitFor(2);
    for (const char* name : { "captcha", "roster" }) {
        auto more = root.threads.Of(name);
        calls.insert(calls.end(), more.begin(), more.end());
    }
    // Two user-info calls plus one captcha and one roster call; a call made twice or missed would
    // change the sum.
    ASSERT_EQ(calls.size(), 4u);
    for (uint32_t thread : calls) {
        EXPECT_NE(thread, jobs->GetThreadId());
        EXPECT_NE(thread, listener.GetThreadId());
        // The check by name covers a thread for which the fixture offers no id here.
        EXPECT_NE(sys::ThreadName(thread), "UiThread");
    }

    root.messages.historyTime = 5;
    // Unlike the jobs above, a history request is sent from the adapter's writer thread.
    Publish("event/subsidiary/request/history/s", KivoSdk::StChatTarget { "p", "c", 1 });
    std::vector<CaptureSession::Frame> frames = root.capture.WaitFor(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].thread, adapter->writer.GetThreadId()); // RequestHistoryTask on the writer
}

// ---- collaboration data served on the job thread ---------------------------

TEST_F(SubsidiaryThreadTest, AfterLoginTheTimeBeforeTheHistoryRequestThenTheCountThenTwoJobs)
{
    Watch<int64_t>("event/id/schedule/sethistoryupdatetime");
    Watch<uint32_t>("event/id/schedule/setunreadmsgnum");
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<bool>("event/id/ui/updateorganization");
    const int64_t before = NowMs();
    Publish("event/subsidiary/requestCCdata2local");
    // Job ends are not watched here, so the four entries are the time, the count and the results
    // of the two jobs.
    std::vector<std::string> heard = seen.WaitFor(4);
    ASSERT_EQ(heard.size(), 4u);
    // The number follows the last blank of the heard text.
    int64_t time = std::stoll(heard[0].substr(heard[0].rfind(' ') + 1));
    std::vector<CaptureSession::Frame> frames = root.capture.WaitFor(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(time, before);
    // The time must not be later than the moment the frame was captured, so it has to be taken
    // before the request is sent.
    EXPECT_LE(time, frames[0].atMs);
    EXPECT_NE(frames[0].text.find("UID_SYSTEM"), std::string::npos);
    EXPECT_EQ(heard[1], "event/id/schedule/setunreadmsgnum 7");
    // Only the last two are sorted: they come from jobs on threads of their own. The time and the
    // count have a fixed order, which sorting would hide.
    std::sort(heard.begin() + 2, heard.end());
    EXPECT_EQ(heard[2], "event/id/set/user/info/s me");
    EXPECT_EQ(heard[3], "event/id/ui/updateorganization 1");
    ASSERT_EQ(root.UserItems().size(), 1u);
    KivoSdk::st_iteminfo item = root.UserItems()[0];
    EXPECT_EQ(item.text1 + "|" + item.text2 + "|" + item.text3 + "|" + std::to_string(item.type), "me|c1|me@corp|1");
}

TEST_F(SubsidiaryThreadTest, AfterLoginAnUnsentHistoryRequestPublishesNeitherTimeNorCount)
{
    root.capture.sendOk = false;
    Watch<int64_t>("event/id/schedule/sethistoryupdatetime");
    Watch<uint32_t>("event/id/schedule/setunreadmsgnum");
    Watch<KivoSdk::StRtUser>(kUserInfoResult);
    Watch<bool>("event/id/ui/updateorganization");
    Publish("event/subsidiary/requestCCdata2local");
    // In the test above the time and the count come ahead of the jobs' results, so if they were
    // published here they would take the first places and fail the comparison.
    std::vector<std::string> heard = seen.WaitFor(2);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string> { "event/id/set/user/info/s me", "event/id/ui/updateorganization 1" }));
}

TEST_F(SubsidiaryThreadTest, AHistoryRequestAsksByKindAndFromTheStoredTime)
{
    // Kind 1 asks for "user", 2 for "group" and the other kinds tried for "all". A stored time of
    // 0 or -5 is sent as 1, while 1234 and 77 go out unchanged.
    struct Row {
        int32_t kind;
        int64_t stored;
        std::string type;
        std::string since;
    } rows[] = {
        { 1, 1234, "user", "1234" },
        { 2, 0, "group", "1" },
        { 0, -5, "all", "1" },
        { 3, 77, "all", "77" },
    };
    // The captured frames add up over the rows, so each row waits for one more and looks at the
    // last.
    size_t sent = 0;
    for (const Row& row : rows) {
        root.messages.historyTime = row.stored;
        Publish("event/subsidiary/request/history/s", KivoSdk::StChatTarget { "p1", "c1", row.kind });
        std::vector<CaptureSession::Frame> frames = root.capture.WaitFor(++sent);
        ASSERT_EQ(frames.size(), sent);
        const std::string& text = frames.back().text;
        EXPECT_NE(text.find("\"type\":\"" + row.type + "\""), std::string::npos) << text;
        // The comma closes the number; without it an expected 1 would also match 1234.
        EXPECT_NE(text.find("\"updatetime\":" + row.since + ","), std::string::npos) << text;
        EXPECT_NE(text.find("\"max\":100000"), std::string::npos) << text;
        EXPECT_NE(text.find("\"direction\":1"), std::string::npos) << text;
    }
}

TEST_F(SubsidiaryThreadTest, AnInviteSearchReturnsTheSmallestIdsUpToItsLimit)
{
    // Written in the search call and read only after the result has been heard.
    std::string searched;
    WSdk::StJobSdkOps ops;
    ops.searchRoster = [&](KivoSdk::IKivoSdk&, KivoSdk::CxRosterResult& result, const KivoSdk::kivo_get_option& option) {
        searched = option.key;
        // Filled from u9 down to u0, so the expected order cannot come from the order of
        // insertion.
        for (int i = 9; i >= 0; --i) {
            auto user = std::make_unique<KivoSdk::StRtUser>();
            user->uid = "u" + std::to_string(i);
            result.GetMapResult()[user->uid] = std::move(user);
        }
        // Its key sorts before "u0", so a department that was not skipped would take the first
        // place in the result.
        result.GetMapResult()["d0"] = std::make_unique<KivoSdk::StRtDept>(); // a department is skipped
    };
    WSdk::SetJobSdkOps(ops);
    Watch<std::wstring, int32_t, std::list<KivoSdk::StRtUser>>("event/id/invite/search/result/s");
    // Limit 3 gives u0, u1 and u2. Limit 0 still gives one user, the same as limit 1.
    struct Row {
        std::wstring text;
        int32_t limit;
        std::string heard;
    } rows[] = {
        { L"zhang", 3, "event/id/invite/search/result/s zhang 4 u0,u1,u2" },
        { L"zhang", 0, "event/id/invite/search/result/s zhang 4 u0" },
        { L"张三", 1, "event/id/invite/search/result/s 张三 4 u0" },
    };
    for (const Row& row : rows) {
        seen.Clear();
        Publish("event/id/invite/search/s", row.text, int32_t { 4 }, row.limit);
        EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { row.heard }));
        // The wide text must reach the search as UTF-8, which the row with Chinese characters
        // tests beyond plain ASCII.
        EXPECT_EQ(searched, UiLib::WideToUtf8(row.text));
    }
}
