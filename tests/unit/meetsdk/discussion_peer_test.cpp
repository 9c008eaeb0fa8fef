// The discussion-group client against the scripted meeting peer as its service:
// each operation's path and body, and how the header and payload are read.

#include "meeting_peer.h"

#include "meetsdk/mtsdk/mtsdk.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mtsdk;
using meettest::MeetingPeer;
using meettest::SeenRequest;

namespace {

using Strings = std::vector<std::string>;

// Bare members without the outer braces, so a test can add its own "data" or "pre_data" before
// closing the object. The ts of 5000000000 lies above 4294967295, the largest unsigned 32-bit
// value, so a header read through a 32-bit integer would not compare equal to kHeader.
const std::string kHead = R"("status":200,"ts":5000000000,"info":"ok","host":"h","log_key":"k")";
// What kHead reads into, member by member. The two must change together, because nearly every
// expectation below compares a parsed kHead with this value.
const MtResDiscusson kHeader { 200, 5000000000, "ok", "h", "k" };
// The header a call returns when no reply came. Its status of -1 keeps it apart from the 200 of
// kHeader and from any HTTP status.
const MtResDiscusson kMade { -1, 0, "", "", "" };

// One peer serves the whole suite, while each test gets its own SDK object. gtest builds a new
// fixture for every test, so a URL or account set in one test does not carry over into the next.
class DiscussionPeer : public ::testing::Test {
protected:
    // Runs once, before the first test. The suite owns the peer through a plain pointer, so the
    // matching delete has to stay in TearDownTestSuite.
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        // The peer outlives the single test, so whatever an earlier test left in it has to go
        // before this one registers replies and counts requests.
        s_peer->Reset();
        // The third value is the sid. The calls put it into each body and into the record a caller
        // passes, which is where every "sid-1" expected below comes from.
        m_root->SetAccount({ "u1", "c1", "sid-1", "" });
        // The path part of the server URL must not reach the request: the first test expects the
        // target "/corvanamg/info", not "/ignored/corvanamg/info".
        Client().SetServerUrl(s_peer->BaseUrl("/ignored"));
    }
    IMtDiscussion& Client() { return *m_root->GetDiscussion(); }
    MeetingPeer& Peer() { return *s_peer; }

    static inline MeetingPeer* s_peer = nullptr;
    // Created by the member initialiser, hence before SetUp runs and uses it.
    std::unique_ptr<MtSdk> m_root = CreateMtSdk();
};

} // namespace

// Each row: the path, the body as the service sees it (the sid written first),
// the reply, and what the caller gets.
TEST_F(DiscussionPeer, EachOperationPostsItsPathAndBody)
{
    // The row lambdas capture these locals by reference, so they have to be declared before the
    // table and stay alive until the loop has finished.
    StMtGroupPreset preset;
    MtResDiscusson header;
    // The only record that starts with a sid of its own. The row expects "sid-1" both in the body
    // and in create.sid afterwards, which shows that the account's sid replaces what the caller
    // wrote; the other records start with an empty one.
    StMtGroupCreate create { "caller's", "m1" };
    StMtGroupModify modify { "", "g1", "T", true, 1, false };
    StSendMessage message { "", "g1", "hi" };
    StMtCreateGroupItems teams { "", "g1", "Team", 3 };
    StMtGroupItemRename rename { "", "g1", "t1", "New" };
    StLeader leader { "", "g1", "t1", "c2", "u2" };
    StMoveMember move { "", "g1", "t1", "c2", "u2", "t1", "t2" };
    StItemInfo invite { "", "g1", "t1" };
    StHelperAnswer answer { "", "g1", "t1", "c2", "u2", 1 };
    // Body shared by the operations that need nothing but a group: info, delete, start and stop.
    const std::string group = R"({"sid":"sid-1","mgid":"g1"})";
    // Body shared by team info, team delete and invite_host. The last takes a StItemInfo instead
    // of two plain ids, yet sends the same text.
    const std::string team = R"({"sid":"sid-1","mgid":"g1","tid":"t1"})";
    // Reply for the operations that return just the header and have no payload to read.
    const std::string onlyHead = "{" + kHead + "}";
    struct Row {
        const char* path;
        std::string body;
        std::string reply;
        std::function<void()> call; // runs and checks what it returns
        // Left null for calls that take plain ids. The loop tests it first, because invoking an
        // empty std::function throws std::bad_function_call.
        std::function<std::string()> sidAfter; // the caller's sid afterwards, where it passes a record
    } rows[] = {
        { "/corvanamg/info", R"({"sid":"sid-1","meeting_id":"m1"})",
            "{" + kHead + R"(,"permission":1,"data":[{"mgid":"g1","status":1}],"pre_data":"{\"title\":\"Preset\"}"})",
            [&] {
                // The reply carries "pre_data" as a text that itself holds JSON. It is parsed a
                // second time into preset, so the inner title "Preset" arrives through the
                // reference argument, while the list comes back as the return value.
                MtResDiscussionList list = Client().GroupList("m1", preset, header);
                EXPECT_EQ(list.permission, 1);
                EXPECT_EQ(list.data, (std::vector<MtMtGroupStatus> { { "g1", 1 } }));
                EXPECT_EQ(preset.title, "Preset");
            },
            nullptr },
        { "/corvanamg/group/create",
            R"({"sid":"sid-1","meeting_id":"m1","title":"","team_title":"","team_num":0,"mode_join":false,)"
            R"("mode_apply":false,"mode_divide":0,"teams":[]})",
            "{" + kHead + R"(,"data":{"mgid":"g1","ctime":5000000001,"creator":{"uid":"u1"}}})",
            [&] {
                StMtGroupSimple made = Client().GroupCreate(create, header);
                EXPECT_EQ(made.mgid, "g1");
                // One more than the header's ts, so the value cannot have been taken from there,
                // and again too large for 32 bits.
                EXPECT_EQ(made.ctime, 5000000001);
                EXPECT_EQ(made.creator.uid, "u1");
            },
            [&] { return create.sid; } },
        { "/corvanamg/group/info", group,
            "{" + kHead + R"(,"data":{"mgid":"g1","teams":[{"mgid":"g1","tid":"t1","kivo_gid":"k1"},{"tid":"t2"}]}})",
            [&] {
                StMtGroupDetails details = Client().GroupInfo("g1", header);
                // ASSERT leaves only this lambda, not the test: teams[0] is not touched when the
                // vector is empty, and the loop still goes on to check the request.
                ASSERT_EQ(details.teams.size(), 1u); // the team without mgid is dropped
                EXPECT_EQ(details.teams[0].kivo_gid, "k1");
            },
            nullptr },
        { "/corvanamg/group/modify",
            R"({"sid":"sid-1","mgid":"g1","title":"T","mode_join":true,"mode_divide":1,"mode_apply":false})",
            "{" + kHead + R"(,"data":{"title":"T"}})",
            [&] { EXPECT_EQ(Client().GroupModify(modify, header).title, "T"); }, [&] { return modify.sid; } },
        { "/corvanamg/group/delete", group, onlyHead,
            [&] { EXPECT_EQ(Client().GroupDelete("g1"), kHeader); }, nullptr },
        { "/corvanamg/group/post_message", R"({"sid":"sid-1","mgid":"g1","message":"hi"})",
            "{" + kHead + R"(,"data":{"mid":"m9","ts":5000000002}})",
            [&] { EXPECT_EQ(Client().GroupPostMessage(message, header), (StSendResult { "m9", 5000000002 })); },
            [&] { return message.sid; } },
        { "/corvanamg/group/start", group, onlyHead, [&] { EXPECT_EQ(Client().GroupStart("g1"), kHeader); }, nullptr },
        { "/corvanamg/group/stop", group, onlyHead, [&] { EXPECT_EQ(Client().GroupStop("g1"), kHeader); }, nullptr },
        { "/corvanamg/group/team/create", R"({"sid":"sid-1","mgid":"g1","team_title":"Team","team_num":3})",
            "{" + kHead + R"(,"data":{"team_num":2,"teams":["t1","t2"]}})",
            [&] { EXPECT_EQ(Client().TeamCreate(teams, header), (StGroupItems { 2, { "t1", "t2" } })); },
            [&] { return teams.sid; } },
        { "/corvanamg/group/team/info", team,
            "{" + kHead + R"(,"data":{"mgid":"g1","tid":"t1","users":[{"uid":"u2","thost":1,"allow_divide":1}]}})",
            [&] {
                StMtGroupItem item = Client().TeamInfo("g1", "t1", header);
                // Guards users[0] in the same way as the team check in the group info row.
                ASSERT_EQ(item.users.size(), 1u);
                EXPECT_EQ(item.users[0].thost, 1);
            },
            nullptr },
        { "/corvanamg/group/team/modify", R"({"sid":"sid-1","mgid":"g1","tid":"t1","team_title":"New"})", onlyHead,
            [&] { EXPECT_EQ(Client().TeamModify(rename), kHeader); }, [&] { return rename.sid; } },
        { "/corvanamg/group/team/delete", team, onlyHead,
            [&] { EXPECT_EQ(Client().TeamDelete("g1", "t1"), kHeader); }, nullptr },
        { "/corvanamg/group/team/user/set_host", R"({"sid":"sid-1","mgid":"g1","tid":"t1","cid":"c2","uid":"u2"})",
            onlyHead, [&] { EXPECT_EQ(Client().TeamSetHost(leader), kHeader); }, [&] { return leader.sid; } },
        { "/corvanamg/group/team/user/change_team",
            R"({"sid":"sid-1","mgid":"g1","tid":"t1","cid":"c2","uid":"u2","from_team":"t1","to_team":"t2"})",
            onlyHead, [&] { EXPECT_EQ(Client().TeamChangeUser(move), kHeader); }, [&] { return move.sid; } },
        { "/corvanamg/group/team/user/invite_host", team, onlyHead,
            [&] { EXPECT_EQ(Client().TeamInviteHost(invite), kHeader); }, [&] { return invite.sid; } },
        { "/corvanamg/group/team/user/invite_feedback",
            R"({"sid":"sid-1","mgid":"g1","tid":"t1","cid":"c2","uid":"u2","status":1})", onlyHead,
            [&] { EXPECT_EQ(Client().TeamInviteFeedback(answer), kHeader); }, [&] { return answer.sid; } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The reply has to be registered before the call, since the call is finished by the time
        // it returns its result.
        Peer().Reply("POST", r.path, 200, r.reply);
        // Gives each call a new header, so that nothing read in an earlier row is still in it.
        header = {};
        r.call();
        if (r.sidAfter) {
            EXPECT_EQ(r.sidAfter(), "sid-1");
        }
        // Taking the requests in every round also empties the record; otherwise the second row
        // would find two. Here ASSERT ends the whole test, which protects the seen[0] accesses
        // below.
        auto seen = Peer().Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].target, r.path);
        // Compared as text, so the order of the members, the spacing and the defaults written for
        // unset members all count, not only the values.
        EXPECT_EQ(seen[0].body, r.body);
        Strings names;
        for (const auto& [name, value] : seen[0].headers)
            names.push_back(name);
        // The whole list is compared in order, so an additional header or a changed order fails
        // the row.
        EXPECT_EQ(names, (Strings { "Host", "Content-Type", "Connection", "Content-Length" })); // the sid is in the body
    }
}

TEST_F(DiscussionPeer, HeaderAndPayloadAreReadAsTheServiceSendsThem)
{
    MtResDiscusson header;
    // The payload from the first "data" at any depth, its name in any case; the
    // header from the top level, whatever the status.
    Peer().Reply("POST", "/corvanamg/group/info", 500,
        R"({"status":500,"ts":1,"info":"busy","host":"h","log_key":"k","wrap":{"DATA":{"mgid":"deep"}},)"
        R"("data":{"mgid":"later"}})");
    // The search follows the order of the text: "DATA" inside "wrap" comes before the top-level
    // "data", so "deep" wins over "later". The HTTP status of 500 does not stop the payload from
    // being read.
    EXPECT_EQ(Client().GroupInfo("g1", header).mgid, "deep");
    EXPECT_EQ(header, (MtResDiscusson { 500, 1, "busy", "h", "k" }));

    // "data" holding a number: the payload stays as made; the header still reads.
    Peer().Reply("POST", "/corvanamg/group/create", 200, "{" + kHead + R"(,"data":7})");
    StMtGroupCreate create { "", "m1" };
    EXPECT_EQ(Client().GroupCreate(create, header), StMtGroupSimple {});
    // The header still held 500, 1 and "busy" from the call before, so equality shows that these
    // were overwritten by this reply.
    EXPECT_EQ(header, kHeader);

    // Headers read again from "data": status without ts replaces status only;
    // a "data" without status replaces nothing.
    struct Row {
        const char* what;
        std::string data;
        // Follows from reading status first and stopping at the first member that is missing.
        // {"status":403} sets status and stops at ts, so 5000000000 from the top level stays;
        // {"ts":2,"info":"i"} stops at once, and its ts of 2 is not taken.
        MtResDiscusson expect;
    } rows[] = {
        { "status only", R"({"status":403})", { 403, 5000000000, "ok", "h", "k" } },
        { "all five", R"({"status":201,"ts":2,"info":"i","host":"x","log_key":"y"})", { 201, 2, "i", "x", "y" } },
        { "no status", R"({"ts":2,"info":"i"})", kHeader },
        { "a list", R"([1])", kHeader },
    };
    for (const Row& r : rows) {
        // These five operations read the header a second time from "data", so all of them get the
        // same reply and must give the same result.
        for (const char* path : { "/corvanamg/group/delete", "/corvanamg/group/start", "/corvanamg/group/stop",
                 "/corvanamg/group/team/user/invite_host", "/corvanamg/group/team/user/invite_feedback" })
            Peer().Reply("POST", path, 200, "{" + kHead + R"(,"data":)" + r.data + "}");
        // Made anew for each row, because the calls write the sid into the record they are given.
        StItemInfo invite { "", "g1", "t1" };
        StHelperAnswer answer { "", "g1", "t1", "c", "u", 2 };
        EXPECT_EQ(Client().GroupDelete("g1"), r.expect) << r.what;
        EXPECT_EQ(Client().GroupStart("g1"), r.expect) << r.what;
        EXPECT_EQ(Client().GroupStop("g1"), r.expect) << r.what;
        EXPECT_EQ(Client().TeamInviteHost(invite), r.expect) << r.what;
        EXPECT_EQ(Client().TeamInviteFeedback(answer), r.expect) << r.what;
    }
    // The top-level calls ignore "data".
    Peer().Reply("POST", "/corvanamg/group/team/delete", 200, "{" + kHead + R"(,"data":{"status":403}})");
    // The same "data" turns the status into 403 for GroupDelete above; here the top-level 200
    // stands.
    EXPECT_EQ(Client().TeamDelete("g1", "t1"), kHeader);
    // A header the reply fills only in part keeps the made values elsewhere.
    Peer().Reply("POST", "/corvanamg/group/team/delete", 200, R"({"status":200})");
    // Only status is replaced: the made value of -1 becomes 200, and ts stays 0 along with the
    // three empty texts.
    EXPECT_EQ(Client().TeamDelete("g1", "t1"), (MtResDiscusson { 200, 0, "", "", "" }));

    // pre_data that is not JSON leaves the preset as it was.
    StMtGroupPreset preset { "before" };
    Peer().Reply("POST", "/corvanamg/info", 200, "{" + kHead + R"(,"pre_data":"{not json"})");
    Client().GroupList("m1", preset, header);
    EXPECT_EQ(preset.title, "before");
}

TEST_F(DiscussionPeer, WithoutAReplyNothingReadsAsSuccess)
{
    // No URL: nothing sent; the made headers say -1.
    Client().SetServerUrl("");
    // Filled with values no reply in this file holds, so any write to it during the failed call
    // would show.
    MtResDiscusson header { 7, 7, "caller's", "", "" };
    StMtGroupCreate create { "", "m1" };
    EXPECT_EQ(Client().GroupCreate(create, header), StMtGroupSimple {});
    EXPECT_EQ(header.info, "caller's");
    // The sid is written into the record before the URL matters, so it is there even though
    // nothing was sent.
    EXPECT_EQ(create.sid, "sid-1");
    // Calls that return their header have no caller's value to leave alone, so they hand back the
    // made one with its -1.
    EXPECT_EQ(Client().GroupStart("g1"), kMade);
    EXPECT_EQ(Client().TeamDelete("g1", "t1"), kMade);
    EXPECT_TRUE(Peer().Take().empty());

    // Nothing listens.
    Client().SetServerUrl("https://localhost:" + std::to_string(nettest::ClosedPort()));
    // A port without a listener gives the same result as a missing URL; a caller cannot tell the
    // two apart by the header.
    EXPECT_EQ(Client().GroupStop("g1"), kMade);
    StLeader leader { "", "g1", "t1", "c", "u" };
    EXPECT_EQ(Client().TeamSetHost(leader), kMade);

    // Through the client's own procedure: -1, -2 and the status.
    auto& client = static_cast<MtDiscussion&>(Client());
    StSendResult sent;
    MtResDiscusson got;
    // PostRequest takes its base URL as an argument, so the closed port set on the client above
    // plays no part here.
    EXPECT_EQ(client.PostRequest("", "/corvanamg/group/post_message", StSendMessage {}, sent, got, true), -1);
    Peer().Reply("POST", "/corvanamg/group/post_message", 200, "{" + kHead + R"(,"data":{"mid":"m"}})");
    // HTTP gives 200, but the payload has a mid and no ts, which StSendResult requires. The result
    // is -2, and the mid that was read before the gap stays in sent.
    EXPECT_EQ(client.PostRequest(Peer().BaseUrl(), "/corvanamg/group/post_message", StSendMessage {}, sent, got, true),
        -2);
    EXPECT_EQ(sent.mid, "m");
    Peer().Reply("POST", "/corvanamg/group/post_message", 404, "{" + kHead + "}");
    // The body's header says 200 while HTTP says 404: the number returned is the HTTP status.
    EXPECT_EQ(client.PostRequest(Peer().BaseUrl(), "/corvanamg/group/post_message", StSendMessage {}, sent, got, true),
        404);
}
