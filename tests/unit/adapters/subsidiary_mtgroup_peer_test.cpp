// The sixteen meeting-group requests of the job thread against the scripted
// meeting service: one POST per request with the session id, the result topic
// with the echoed values, nothing without a meeting, a result also when the
// call fails, and answers in the order the calls finish.
#include "tests/unit/adapters/job_fakes.h"

#include "tests/unit/meetsdk/meeting_peer.h"

#include <gtest/gtest.h>

#include <thread>

namespace mtsdk {

// How the results read in the heard texts: the status and the echoed session id.
std::string Fmt(const MtResDiscusson& v) { return "status=" + std::to_string(v.status); }
// These overloads stand beside the record types, so an unqualified Fmt call in a template from an
// earlier header can find them by argument-dependent lookup when it is instantiated.
std::string Fmt(const MtResDiscussionList& v) { return "permission=" + std::to_string(v.permission); }
std::string Fmt(const StMtGroupPreset& v) { return "preset=" + v.title; }
std::string Fmt(const StMtGroupSimple& v) { return "group=" + v.mgid; }
std::string Fmt(const StMtGroupDetails& v) { return "details=" + v.mgid; }
std::string Fmt(const StSendResult& v) { return "sent=" + v.mid; }
// Only team_num is shown; the team ids in the reply do not appear in the heard text.
std::string Fmt(const StGroupItems& v) { return "teams=" + std::to_string(v.team_num); }
std::string Fmt(const StMtGroupItem& v) { return "team=" + v.tid; }
// From here on the text shows the session id held by the echoed record. The rows publish these
// records with an empty first field, so "sid=sid-1" in a result proves the id was filled in on the
// way.
std::string Fmt(const StMtGroupItemRename& v) { return "rename sid=" + v.sid; }
std::string Fmt(const StLeader& v) { return "leader sid=" + v.sid; }
std::string Fmt(const StMoveMember& v) { return "move sid=" + v.sid; }
std::string Fmt(const StItemInfo& v) { return "help sid=" + v.sid; }
std::string Fmt(const StHelperAnswer& v) { return "answer sid=" + v.sid; }

} // namespace mtsdk

using namespace jobtest;
using namespace mtsdk;
using meettest::MeetingPeer;

namespace {

// The members have no braces around them: a user puts "{" in front and closes the object itself,
// either with "}" or with further members and then "}".
const std::string kHead = R"("status":200,"ts":5000000000,"info":"ok","host":"h","log_key":"k")";

// One scripted service is shared by the whole suite, while the SDK client and the meeting switch
// belong to a single test. Anything scripted on the service must therefore be cleared between
// tests.
class MeetingGroupPeer : public JobThreadTest {
protected:
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    // The base set-up comes first, because the listeners below are added to what it prepares. The
    // shared service is then reset, so replies and requests of an earlier test do not count here.
    void SetUp() override
    {
        JobThreadTest::SetUp();
        s_peer->Reset();
        // "sid-1" is the session id that the tests look for in the posted bodies and in the echoed
        // records; change it in those places too.
        m_client->SetAccount({ "u1", "c1", "sid-1", "" });
        // The expected request targets start at "/corvanamg", so the path given here must not show
        // up in them.
        m_client->GetDiscussion()->SetServerUrl(s_peer->BaseUrl("/ignored"));
        // The switch is read at each call, so a test can end the meeting after set-up. A null
        // client means that no meeting is open.
        SetConferenceMeetSdkSource([this]() -> std::shared_ptr<MtSdk> { return m_meetingOpen ? m_client : nullptr; });
        // The template arguments are the topic's argument types in their order, and the heard text
        // is the topic followed by each argument's text. This one reads "permission=1 preset=P
        // status=200" after the topic.
        Watch<MtResDiscussionList, StMtGroupPreset, MtResDiscusson>("event/id/mtgroup/list/res/s");
        Watch<StMtGroupSimple, MtResDiscusson>("event/id/mtgroup/create/res/s");
        Watch<StMtGroupDetails, MtResDiscusson>("event/id/mtgroup/details/res/s");
        Watch<StMtGroupSimple, MtResDiscusson>("event/id/mtgroup/modify/res/s");
        Watch<MtResDiscusson>("event/id/mtgroup/delete/res/s");
        Watch<StSendResult, MtResDiscusson>("event/id/mtgroup/sendall/res/s");
        Watch<MtResDiscusson>("event/id/mtgroup/start/discussion/res/s");
        // Here the status comes first, followed by the group id and the flag from the request:
        // "status=200 g9 1".
        Watch<MtResDiscusson, std::string, bool>("event/id/mtgroup/stop/discussion/res/s");
        Watch<StGroupItems, MtResDiscusson>("event/id/mtgroup/item/create/res/s");
        Watch<StMtGroupItem, MtResDiscusson>("event/id/mtgroup/item/details/res/s");
        Watch<StMtGroupItemRename, MtResDiscusson>("event/id/mtgroup/item/modify/res/s");
        // The two ids of the request come before the status: "g1 t3 status=200".
        Watch<std::string, std::string, MtResDiscusson>("event/id/mtgroup/item/delete/res/s");
        Watch<StLeader, MtResDiscusson>("event/id/mtgroup/item/setleader/res/s");
        Watch<StMoveMember, MtResDiscusson>("event/id/mtgroup/item/movenumber/res/s");
        Watch<StItemInfo, MtResDiscusson>("event/id/mtgroup/item/helper/res/s");
        Watch<StHelperAnswer, MtResDiscusson>("event/id/mtgroup/item/helper/answer/res/s");
    }

    MeetingPeer& Peer() { return *s_peer; }

    // `path` serves twice, as the key under which the reply is scripted and as the request target
    // expected afterwards.
    struct Row {
        const char* path;
        std::string reply;
        std::function<void()> publish;
        std::string heard;
    };
    // The sixteen requests, with the result each gives when the service answers `head`.
    std::vector<Row> Rows(const std::string& status)
    {
        // `status` only goes into the expected texts; it does not alter the replies, whose status
        // stays 200. A caller expecting another status must make the service fail itself.
        const std::string head = "{" + kHead;
        // The order matters: AFailingCallStillPublishesItsResult picks rows by index, so insert
        // new rows with care. In the first reply pre_data is a JSON text inside a JSON string, and
        // its inner title "P" has to come out as "preset=P".
        return {
            { "/corvanamg/info", head + R"(,"permission":1,"pre_data":"{\"title\":\"P\"}"})",
                [this] { Publish("event/id/mtgroup/list/s", std::string("m1")); },
                "event/id/mtgroup/list/res/s permission=1 preset=P " + status },
            { "/corvanamg/group/create", head + R"(,"data":{"mgid":"g1"}})",
                [this] { Publish("event/id/mtgroup/create/s", StMtGroupCreate { "", "m1" }); },
                "event/id/mtgroup/create/res/s group=g1 " + status },
            { "/corvanamg/group/info", head + R"(,"data":{"mgid":"g1"}})",
                [this] { Publish("event/id/mtgroup/details/s", std::string("g1")); },
                "event/id/mtgroup/details/res/s details=g1 " + status },
            { "/corvanamg/group/modify", head + R"(,"data":{"mgid":"g1"}})",
                [this] { Publish("event/id/mtgroup/modify/s", StMtGroupModify { "", "g1", "T", true, 1, false }); },
                "event/id/mtgroup/modify/res/s group=g1 " + status },
            { "/corvanamg/group/delete", head + "}", [this] { Publish("event/id/mtgroup/delete/s", std::string("g1")); },
                "event/id/mtgroup/delete/res/s " + status },
            { "/corvanamg/group/post_message", head + R"(,"data":{"mid":"m9","ts":1}})",
                [this] { Publish("event/id/mtgroup/sendall/s", StSendMessage { "", "g1", "hi" }); },
                "event/id/mtgroup/sendall/res/s sent=m9 " + status },
            { "/corvanamg/group/start", head + "}",
                [this] { Publish("event/id/mtgroup/start/discussion/s", std::string("g1")); },
                "event/id/mtgroup/start/discussion/res/s " + status },
            { "/corvanamg/group/stop", head + "}",
                [this] { Publish("event/id/mtgroup/stop/discussion/s", std::string("g9"), true); },
                "event/id/mtgroup/stop/discussion/res/s " + status + " g9 1" },
            { "/corvanamg/group/team/create", head + R"(,"data":{"team_num":2,"teams":["t1","t2"]}})",
                [this] { Publish("event/id/mtgroup/item/create/s", StMtCreateGroupItems { "", "g1", "Team", 2 }); },
                "event/id/mtgroup/item/create/res/s teams=2 " + status },
            { "/corvanamg/group/team/info", head + R"(,"data":{"mgid":"g1","tid":"t1"}})",
                [this] { Publish("event/id/mtgroup/item/details/s", std::string("g1"), std::string("t1")); },
                "event/id/mtgroup/item/details/res/s team=t1 " + status },
            { "/corvanamg/group/team/modify", head + "}",
                [this] { Publish("event/id/mtgroup/item/modify/s", StMtGroupItemRename { "", "g1", "t1", "New" }); },
                "event/id/mtgroup/item/modify/res/s rename sid=sid-1 " + status },
            { "/corvanamg/group/team/delete", head + "}",
                [this] { Publish("event/id/mtgroup/item/delete/s", std::string("g1"), std::string("t3")); },
                "event/id/mtgroup/item/delete/res/s g1 t3 " + status },
            { "/corvanamg/group/team/user/set_host", head + "}",
                [this] { Publish("event/id/mtgroup/item/setleader/s", StLeader { "", "g1", "t1", "c2", "u2" }); },
                "event/id/mtgroup/item/setleader/res/s leader sid=sid-1 " + status },
            { "/corvanamg/group/team/user/change_team", head + "}",
                [this] {
                    Publish("event/id/mtgroup/item/movenumber/s", StMoveMember { "", "g1", "t1", "c2", "u2", "t1", "t2" });
                },
                "event/id/mtgroup/item/movenumber/res/s move sid=sid-1 " + status },
            { "/corvanamg/group/team/user/invite_host", head + "}",
                [this] { Publish("event/id/mtgroup/item/helper/s", StItemInfo { "", "g1", "t1" }); },
                "event/id/mtgroup/item/helper/res/s help sid=sid-1 " + status },
            { "/corvanamg/group/team/user/invite_feedback", head + "}",
                [this] {
                    Publish("event/id/mtgroup/item/helper/answer/s", StHelperAnswer { "", "g1", "t1", "c2", "u2", 1 });
                },
                "event/id/mtgroup/item/helper/answer/res/s answer sid=sid-1 " + status },
        };
    }

    static inline MeetingPeer* s_peer = nullptr;
    std::shared_ptr<MtSdk> m_client = CreateMtSdk();
    // Atomic, since the test thread writes it while the source above may be asked from another
    // thread.
    std::atomic<bool> m_meetingOpen { true };
};

} // namespace

TEST_F(MeetingGroupPeer, EachRequestPostsOnceWithTheSessionIdAndItsResultArrives)
{
    std::vector<Row> rows = Rows("status=200");
    // Every reply is in place before the first request goes out.
    for (const Row& row : rows)
        Peer().Reply("POST", row.path, 200, row.reply);
    // Each result is awaited before the next request is published, so the service sees the
    // requests in row order. The comparison by index further down depends on that.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        seen.Clear();
        row.publish();
        EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { row.heard }));
    }
    std::vector<meettest::SeenRequest> requests = Peer().Take();
    // Equal counts rule out a request posted twice or not at all; the assertion also keeps the
    // index below within both lists.
    ASSERT_EQ(requests.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, rows[i].path);
        EXPECT_NE(requests[i].body.find(R"("sid":"sid-1")"), std::string::npos) << requests[i].body;
    }
}

TEST_F(MeetingGroupPeer, AFailingCallStillPublishesItsResult)
{
    // The records as the task made them where no reply could be read.
    std::vector<Row> rows = Rows("status=-1");
    // Both results carry values from the request itself, so their text is known even without a
    // reply: row 7 must read "status=-1 g9 1" and row 11 "g1 t3 status=-1".
    Peer().Drop("POST", "/corvanamg/group/team/delete");
    Peer().Drop("POST", "/corvanamg/group/stop");
    // Row 7 is group/stop and row 11 is group/team/delete, counted from zero in Rows.
    for (size_t index : { size_t { 7 }, size_t { 11 } }) {
        seen.Clear();
        rows[index].publish();
        EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { rows[index].heard }));
    }
}

TEST_F(MeetingGroupPeer, WithoutAMeetingNothingIsAskedAndNothingPublished)
{
    m_meetingOpen = false;
    // The end-of-job topic is watched as well, so the empty list below also means that no job
    // reported an end.
    Watch<uint32_t>(kTopicWorkOver);
    for (const Row& row : Rows("status=200"))
        row.publish();
    EXPECT_EQ(JobCountSettled(0), 0u);
    // Silence cannot be waited for, so a fixed pause gives a late result or request time to show
    // up before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(seen.Now().empty());
    EXPECT_TRUE(Peer().Take().empty());
}

TEST_F(MeetingGroupPeer, TwoRequestsMayBeAnsweredInTheOtherOrder)
{
    // The extra last argument holds this answer back, so the start request, published second, is
    // answered first.
    Peer().Reply("POST", "/corvanamg/group/info", 200, "{" + kHead + R"(,"data":{"mgid":"g1"}})", 800);
    Peer().Reply("POST", "/corvanamg/group/start", 200, "{" + kHead + "}");
    Publish("event/id/mtgroup/details/s", std::string("g1"));
    Publish("event/id/mtgroup/start/discussion/s", std::string("g1"));
    // The exact order is compared. If the second request waited for the first to finish, the
    // details result would come first and the test would fail.
    EXPECT_EQ(seen.WaitFor(2), (std::vector<std::string> { "event/id/mtgroup/start/discussion/res/s status=200",
                                   "event/id/mtgroup/details/res/s details=g1 status=200" }));
}
