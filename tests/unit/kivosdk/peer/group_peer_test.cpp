// The SDK's fixed groups: the three refreshes against the collaboration
// peer's user-data route (groups it generates, or a scripted reply), the
// stores read back with the sqlite3 command line, and the group requests as
// the broker peer reads them, each body checked by the broker against the
// service's shapes (tests/peers/request_shapes.js).

#include "broker_fixture.h"
#include "collab_fixture.h"

#include "../store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "kivosdk/sdk_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;

// Exercises the SDK's group calls from outside: what is compared is the traffic a peer saw, the
// return value and error code, and rows read straight from the SQLite files, with the SDK's own
// getters checked only beside them. The refresh tests first tell the HTTPS peer what to answer,
// run one refresh, then drain the peer's record and query roster.db. The request tests call each
// group command with an id from the SDK's generator and compare the whole frame text. Draining
// matters throughout, because a count of requests covers everything since the previous drain.
constexpr const char* kStamp = "select value from key_value where key='key_grouplist_timestamp';";

// ---- refreshes --------------------------------------------------------------

class GroupRefresh : public sdktest::CollabPeer {
protected:
    // The base set-up goes first because it empties the peer's record and installs the test CA,
    // without which the root could not complete a TLS handshake with the peer. The address of type
    // 5 is the one the refreshes here go to; a root without it sends this peer nothing.
    void SetUp() override
    {
        CollabPeer::SetUp();
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        sdk->GetSdkServer()->UpdateServers("alice", R"({"serverAddress":[{"type":5,"addr":")" + SecureAddr() + "\"}]}");
        sdk->Login("alice", "SID-9", "u1", "c1", "");
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
        // The peer process is shared by the whole suite, so groups generated for an earlier test
        // would otherwise still be served here.
        Generate(R"({"count":0})");
    }
    void TearDown() override
    {
        // The root goes while the test CA is still in force; the base tear-down then puts the
        // previous CA file back.
        sdk.reset();
        CollabPeer::TearDown();
    }

    static void Generate(const std::string& groups) { Control("POST", "/_groups", groups); }
    std::string Roster(const std::string& sql) { return Sqlite3(dir.File("u/roster.db"), sql); }
    // The unchecked downcast holds only as long as kivo_create_sdk() returns a CxSdk.
    ISdkGroup& Groups() { return *static_cast<CxSdk*>(sdk.get())->GetSdkGroup(); }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }
    // The one request since the last call, its body parsed.
    static std::string SentMember(const char* name)
    {
        // Reading the record also empties it, so a second call without a new refresh in between
        // fails the count. The two marker strings tell a missing request from a missing member,
        // and neither can equal a time stamp.
        auto requests = Requests();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty())
            return "<none>";
        netkit::JsonDocument body(requests.back().body);
        const netkit::JsonNode* value = body.Empty() ? nullptr : body.Root()->Find(name);
        return value ? value->Text() : "<absent>";
    }

    // Declared before sdk and so destroyed after it: the root's databases live in this folder.
    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

// Three rounds run against one store, each starting from the stamp the round before it left: 0,
// then 1002, then 1002 again.
TEST_F(GroupRefresh, TheListGoesByTheStoredStampAndDelflagMarksAGroupRemoved)
{
    // The peer counts update times up from base, so three groups carry 1000, 1001 and 1002, and
    // 1002 is the stamp expected in the store.
    Generate(R"({"count":3,"base":1000})");
    ASSERT_TRUE(Groups().NetUpdateGroupList()) << Code();
    auto sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "/resource/userdata?cmd=get&obj=user_fixedgroups");
    netkit::JsonDocument body(sent[0].body);
    EXPECT_EQ(body.Root()->Find("updatetime")->Text(), "0");
    EXPECT_EQ(body.Root()->Find("sid")->Text(), "SID-9");
    EXPECT_EQ(body.Root()->Find("uid")->Text(), "u1");
    EXPECT_EQ(body.Root()->Find("cid")->Text(), "c1");
    // The list is asked for the user as a whole, so no gid goes out, unlike the request for one
    // group's information.
    EXPECT_EQ(body.Root()->Find("gid"), nullptr);
    EXPECT_EQ(Roster(kStamp), "1002\n");
    EXPECT_EQ(Roster("select gid,cid,name,updatetime,status from t_groups order by gid;"),
        "g0|c1|Group 0|1000|0\ng1|c1|Group 1|1001|0\ng2|c1|Group 2|1002|0\n");

    // Nothing newer: the stamp goes back and stays.
    ASSERT_TRUE(Groups().NetUpdateGroupList());
    // The stamp sent is the stored 1002, and an answer with nothing newer must not reset it to 0
    // or clear it.
    EXPECT_EQ(SentMember("updatetime"), "1002");
    EXPECT_EQ(Roster(kStamp), "1002\n");

    // Four groups from 2000 give 2003 as the new stamp. Group 1 is reported deleted, and its row
    // has to stay with status 1 rather than disappear, since GROUP_LEFT is served from it.
    Generate(R"({"count":4,"base":2000,"deleted":[1]})");
    ASSERT_TRUE(Groups().NetUpdateGroupList());
    EXPECT_EQ(SentMember("updatetime"), "1002");
    EXPECT_EQ(Roster(kStamp), "2003\n");
    EXPECT_EQ(Roster("select gid,status from t_groups order by gid;"), "g0|0\ng1|1\ng2|0\ng3|0\n");
    // Joins the ids with a space after each, so one string comparison checks the order and the
    // number of groups together.
    auto ids = [](const std::vector<DbGroupInfo>& groups) {
        std::string out;
        for (const DbGroupInfo& g : groups)
            out += g.gid + " ";
        return out;
    };
    // Status 0 counts as joined and status 1 as left; GROUP_ALL takes both, in gid order.
    EXPECT_EQ(ids(Groups().GetGroups(GROUP_JOINED)), "g0 g2 g3 ");
    EXPECT_EQ(ids(Groups().GetGroups(GROUP_LEFT)), "g1 ");
    EXPECT_EQ(ids(Groups().GetGroups(GROUP_ALL)), "g0 g1 g2 g3 ");
    EXPECT_EQ(ids(Groups().SearchGroups("Group 3", GROUP_ALL)), "g3 ");
}

TEST_F(GroupRefresh, ListRepliesThatStoreLittleOrNothing)
{
    // A complete list element. The third case puts it before an element that lacks gcid, to show
    // what happens to the good elements of a partly bad list.
    const std::string entry = R"({"gid":"g7","gcid":"c1","uid":"u1","cid":"c1","fixedgroups":{"gid":"g7","cid":"c1","type":1}})";
    struct Case {
        const char* name;
        std::string reply;
        bool result;
        int32_t code;
        const char* stamp; // afterwards
        const char* groups; // afterwards
    };
    // Without the array the refresh fails and 77 stays. An empty array succeeds and stores ts 5,
    // although 5 is lower than 77, so the stamp is taken over and not compared. With a bad last
    // element the call returns false, yet g7 and ts 6 are kept. A refusal sets a code and leaves
    // the stamp alone, even when the reply carries a ts of its own. Code 0 together with false
    // means the failure is not reported as an error.
    const Case cases[] = {
        { "no group member", R"({"status":200,"ts":5})", false, 0, "77\n", "" },
        { "an empty array", R"({"status":200,"ts":5,"user_fixedgroups":[]})", true, 0, "5\n", "" },
        { "the last element without gcid", R"({"status":200,"ts":6,"user_fixedgroups":[)" + entry
              + R"(,{"gid":"g8","uid":"u1","cid":"c1"}]})", false, 0, "6\n", "g7\n" },
        { "refused with 401", R"({"status":401,"ts":9,"user_fixedgroups":[]})", false, 3053, "77\n", "" },
        { "refused with 500", R"({"status":500})", false, 3052, "77\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from no groups and stamp 77. The row is written behind the SDK's back,
        // so the 77 expected in the request below also proves that the stamp is read from the
        // table at each refresh and not remembered.
        Roster("delete from t_groups; insert or replace into key_value(key,value) values('key_grouplist_timestamp','77');");
        // The HTTP status is 200 in every case; the refusals are in the status member of the JSON,
        // and the codes 3053 and 3052 come from there.
        Script(200, c.reply);
        EXPECT_EQ(Groups().NetUpdateGroupList(), c.result);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(SentMember("updatetime"), "77");
        EXPECT_EQ(Roster(kStamp), c.stamp);
        EXPECT_EQ(Roster("select gid from t_groups;"), c.groups);
    }
}

TEST_F(GroupRefresh, AnUnansweredCommandIs2004)
{
    // A scripted entry serves one request, so the second refresh needs a drop of its own.
    Control("POST", "/_script", R"({"drop":true})");
    EXPECT_FALSE(Groups().NetUpdateGroupList());
    EXPECT_EQ(Code(), 2004);
    Control("POST", "/_script", R"({"drop":true})");
    EXPECT_FALSE(Groups().NetUpdateGroupUsers({ "g0", "c1", "" }));
    EXPECT_EQ(Code(), 2004);
}

TEST_F(GroupRefresh, InformationOfOneGroupAndA403MarksItRemoved)
{
    Generate(R"({"count":2,"base":1000})");
    // The row of g1 is older than what the peer has, with 55 against 1001. The row of g9 lies
    // outside the two groups generated, g0 and g1, so the peer has no such group to give.
    Roster("insert into t_groups(gid,cid,name,updatetime,status) values('g1','c1','old',55,0),"
           "('g9','c1','gone',1,0);");
    // The third field of the key plays no part in the result: the name stored afterwards is the
    // peer's, not this text.
    ASSERT_TRUE(Groups().NetUpdateGroupInfo({ "g1", "c1", "ignored" })) << Code();
    auto sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "/resource/userdata?cmd=get&obj=fixedgroups");
    netkit::JsonDocument body(sent[0].body);
    // The time sent is the one in the group's own row, not the stamp of the list.
    EXPECT_EQ(body.Root()->Find("updatetime")->Text(), "55");
    EXPECT_EQ(body.Root()->Find("gid")->Text(), "g1");
    // The reply overwrites the seeded row: the old name gives way to the peer's, topic and maxnum
    // are filled in, and the time becomes 1000 + 1 for the second group.
    EXPECT_EQ(Roster("select name,topic,maxnum,updatetime,status from t_groups where gid='g1';"), "Group 1|topic 1|200|1001|0\n");

    // The refused group keeps its row and name and only turns to status 1. The code is 2004, the
    // same as for a command without an answer, so the code alone does not tell the two apart.
    EXPECT_FALSE(Groups().NetUpdateGroupInfo({ "g9", "c1", "" }));
    EXPECT_EQ(Code(), 2004);
    EXPECT_EQ(Roster("select name,status from t_groups where gid='g9';"), "gone|1\n");

    // A scripted reply comes before the generated groups, so g1 can be refused here although the
    // peer knows it. A 401 concerns the session and must not mark the group removed.
    Script(200, R"({"status":401})");
    EXPECT_FALSE(Groups().NetUpdateGroupInfo({ "g1", "c1", "" }));
    EXPECT_EQ(Code(), 3053);
    Script(200, R"({"status":200})");
    EXPECT_FALSE(Groups().NetUpdateGroupInfo({ "g1", "c1", "" })) << "no group in the reply";
    // Only g9 counts as removed; neither failed refresh of g1 touched its status.
    EXPECT_EQ(Roster("select count(*) from t_groups where status=1;"), "1\n");
}

TEST_F(GroupRefresh, MembersAndTheirUpdateTime)
{
    Generate(R"({"count":1,"members":3,"base":1000})");
    ASSERT_TRUE(Groups().NetUpdateGroupUsers({ "g0", "c1", "" })) << Code();
    auto sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "/resource/userdata?cmd=get&obj=fixedgroups_user");
    netkit::JsonDocument body(sent[0].body);
    EXPECT_EQ(body.Root()->Find("updatetime")->Text(), "0");
    // The member request names no uid, whereas the list request does.
    EXPECT_EQ(body.Root()->Find("uid"), nullptr);
    EXPECT_EQ(Roster("select gid,cid,uid,ucid,name,type,sort from t_groupusers order by uid;"),
        "g0|c1|m0|c1|Member 0|2|0\ng0|c1|m1|c1|Member 1|0|1\ng0|c1|m2|c1|Member 2|0|2\n");
    // The members' time has a table of its own, with a row for the group, and is independent of
    // both the list stamp and the group's updatetime.
    EXPECT_EQ(Roster("select gid,gcid,userupdatetime from t_groupuser_updatetime;"), "g0|c1|1102\n");
    ASSERT_TRUE(Groups().NetUpdateGroupUsers({ "g0", "c1", "" }));
    EXPECT_EQ(SentMember("updatetime"), "1102");

    struct Case {
        const char* name;
        const char* reply;
        bool result;
        int32_t code;
        const char* time;    // the member update time afterwards
        const char* members; // uid and name of each row afterwards
    };
    // These cases build on each other and are not reset in between: the time goes from 1102 to
    // 1200 and 1300, then stays at 1300 when the 401 arrives with ts 1400. A reply without its
    // array still stores ts here, which the list refresh does not do. In the second case m1 is
    // renamed in place, while the entry without uid and m7, which has no gid, leave no row.
    const Case cases[] = {
        { "no member array still keeps ts", R"({"status":200,"ts":1200})", false, 0, "1200\n",
            "m0|Member 0\nm1|Member 1\nm2|Member 2\n" },
        { "members without uid are skipped, a known one is updated",
            R"({"status":200,"ts":1300,"fixedgroups_user":[{"gid":"g0","cid":"c1","name":"no uid"},)"
            R"({"gid":"g0","cid":"c1","uid":"m1","ucid":"c1","name":"Renamed"},{"cid":"c1","uid":"m7"}]})",
            true, 0, "1300\n", "m0|Member 0\nm1|Renamed\nm2|Member 2\n" },
        { "refused with 401", R"({"status":401,"ts":1400,"fixedgroups_user":[]})", false, 3053, "1300\n",
            "m0|Member 0\nm1|Renamed\nm2|Member 2\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(200, c.reply);
        EXPECT_EQ(Groups().NetUpdateGroupUsers({ "g0", "c1", "" }), c.result);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Roster("select userupdatetime from t_groupuser_updatetime;"), c.time);
        EXPECT_EQ(Roster("select uid,name from t_groupusers order by uid;"), c.members);
    }
    // The rename updated m1 and added nothing, so the getter still finds three members.
    EXPECT_EQ(Groups().GetGroupUsers({ "g0", "c1", "" }).size(), 3u);
    Requests();
}

TEST_F(GroupRefresh, WithoutAUserDataServerOnlyTheListAsks)
{
    // A separate root in a separate folder is needed because the fixture's root already has the
    // type 5 address stored.
    auto bare = kivo_create_sdk();
    storetest::TempFolder other;
    ASSERT_TRUE(bare->InitGlobal(other.Folder(), "pw"));
    bare->GetSdkServer()->UpdateServers("bob", R"({"serverAddress":[{"type":1,"addr":"127.0.0.1:1"}]})");
    bare->Login("bob", "SID", "u2", "c1", "");
    ASSERT_TRUE(bare->InitUser(other.Folder() + "u/", "pw"));
    // Shortens the wait for the list refresh, the one call here that tries to reach a server.
    bare->SetAllTimeouts(1);
    ISdkGroup& groups = *static_cast<CxSdk*>(bare.get())->GetSdkGroup();
    EXPECT_FALSE(groups.NetUpdateGroupInfo({ "g0", "c1", "" }));
    // Information and members give up without setting a code, so a caller has just the false to go
    // by; the list reports 2004.
    EXPECT_EQ(bare->GetSdkError()->GetErrorCode(), 0);
    EXPECT_FALSE(groups.NetUpdateGroupUsers({ "g0", "c1", "" }));
    EXPECT_EQ(bare->GetSdkError()->GetErrorCode(), 0);
    EXPECT_FALSE(groups.NetUpdateGroupList());
    EXPECT_EQ(bare->GetSdkError()->GetErrorCode(), 2004);
    EXPECT_TRUE(Requests().empty());
}

// ---- requests -----------------------------------------------------------------

class GroupRequests : public sdktest::Sending {
protected:
    ISdkGroup& Groups() { return *static_cast<CxSdk*>(sdk.get())->GetSdkGroup(); }
    std::string Roster(const std::string& sql) { return Sqlite3(dir.File("u/roster.db"), sql); }
    std::string NewId() { return sdk->GetSdkGuid()->NewGuid(); }
    // SetOptionalText makes the name present even when it is empty, so a member built with "" is
    // written as "name":"" while one whose name was never set is written as null.
    static kivo::group_user_t Member(const char* uid, const char* name, int32_t type)
    {
        kivo::group_user_t m;
        m.uid = uid, m.cid = "c1", m.type = type;
        m.SetOptionalText(name);
        return m;
    }
    // The passcode is set for every command that takes this object, but only the SetOwner frame
    // carries it.
    static StGpObject Object(std::vector<kivo::group_user_t> members)
    {
        StGpObject o;
        o.gid = "g1", o.cid = "c1", o.passcode = "pc";
        o.lMember = std::move(members);
        return o;
    }
    // The group goes in as the owner object and the person being answered as the user object; the
    // flag ends up in the frame as "agree" or "refuse".
    static StAnswer Answer(const char* uid, bool agree)
    {
        StAnswer a;
        a.obj_owner.id = "g1", a.obj_owner.cid = "c1";
        a.obj_user.id = uid, a.obj_user.cid = "c1";
        a.bAgree = agree;
        return a;
    }
    static kivo::power_user_set_t UserPower()
    {
        kivo::power_user_set_t p;
        p.act_mode = 1, p.gid = "g1", p.cid = "c1";
        p.set.type = "audio", p.set.value = 0;
        p.user.push_back(Member("u2", "Bo", 3));
        return p;
    }

    // One call of every request, with the id given.
    using Call = std::function<bool(const std::string& id)>;
    // The order has to match the expected frames, which are paired with it by index. The id stays
    // a parameter so that the same calls can run with an issued id and with a made-up one. The
    // callables refer to the root's group object and must not outlive sdk.
    std::vector<std::pair<const char*, Call>> EveryRequest()
    {
        ISdkGroup& g = Groups();
        const StGroupKey group { "g1", "c1", "" };
        return {
            { "CreateGroup", [&g](const std::string& id) {
                 kivo::group_create_t c;
                 c.name = "G", c.type = 1, c.maxnum = 50;
                 c.user.push_back(Member("u2", "", 0));
                 return g.CreateGroup(c, id);
             } },
            { "Invite", [&g](const std::string& id) { return g.Invite(Object({ Member("u2", "Bo", 3) }), id); } },
            { "AnswerInvite", [&g](const std::string& id) { return g.AnswerInvite(Answer("u3", true), id); } },
            { "Apply", [&g, group](const std::string& id) { return g.Apply(group, "pc", "Al", id); } },
            { "ApplyAnwser", [&g](const std::string& id) {
                 kivo::group_apply_deal_t d;
                 d.gid = "g1", d.cid = "c1", d.info = "{}", d.response = "refuse";
                 d.proposer.uid = "u3", d.proposer.cid = "c1";
                 return g.ApplyAnwser(d, id);
             } },
            { "AnswerApply", [&g](const std::string& id) { return g.AnswerApply(Answer("u4", false), id); } },
            { "KickOut", [&g](const std::string& id) { return g.KickOut(Object({ Member("u2", "Bo", 3) }), id); } },
            { "Quit", [&g, group](const std::string& id) { return g.Quit(group, id); } },
            { "SetAttribute", [&g](const std::string& id) {
                 // A maxnum of -1 stands for not set and is sent as null, as are the type and
                 // rxflag left untouched here; auth 2 goes out as it is.
                 StGpAttribute a;
                 a.gid = "g1", a.cid = "c1", a.topic = "T", a.maxnum = -1, a.auth = 2;
                 return g.SetAttribute(a, id);
             } },
            { "SetAdmin", [&g](const std::string& id) { return g.SetAdmin(Object({ Member("u2", "Bo", 3) }), id); } },
            { "RecoverAdmin", [&g](const std::string& id) { return g.RecoverAdmin(Object({ Member("u2", "Bo", 3) }), id); } },
            { "SetOwner", [&g](const std::string& id) { return g.SetOwner(Object({ Member("u2", "Bo", 3) }), id); } },
            { "SetVcard", [&g](const std::string& id) { return g.SetVcard(Object({ Member("u2", "Bo", 3) }), id); } },
            { "SetRecv", [&g, group](const std::string& id) { return g.SetRecv(group, 5, id); } },
            { "Disband", [&g, group](const std::string& id) { return g.Disband(group, id); } },
            { "SetGroupPower", [&g](const std::string& id) {
                 // Going through power_group_set_t leaves the user list behind, so frame 1429
                 // equals frame 1431 without its "user" member.
                 kivo::power_group_set_t p = UserPower();
                 return g.SetGroupPower(p, id);
             } },
            { "SetUserPower", [&g](const std::string& id) { return g.SetUserPower(UserPower(), id); } },
            { "SendPowerApply", [&g](const std::string& id) {
                 kivo::power_apply_t p;
                 p.gid = "g1", p.cid = "c1", p.type = "share";
                 return g.SendPowerApply(p, id);
             } },
        };
    }
};

TEST_F(GroupRequests, EachRequestIsOneFrameOfTheServicesShape)
{
    const std::string group = R"("gid":"g1","cid":"c1","name":null)";
    const std::string bo = R"({"uid":"u2","cid":"c1","name":"Bo","type":3})";
    // Invite and RecoverAdmin send the member with type 0 although 3 was passed; KickOut, SetAdmin
    // and SetVcard pass the 3 on.
    const std::string boCopy = R"({"uid":"u2","cid":"c1","name":"Bo","type":0})";
    // The handler of SetAdmin and RecoverAdmin is sent empty and is not filled with the signed-in
    // user.
    const std::string nobody = R"({"uid":"","cid":"","name":null,"type":0})";
    // The bar marks where the id header is put in later. SetRecv with 5 goes out as the string
    // "1", and SetOwner reduces its member to uid and cid, dropping both the name Bo and the type
    // 3.
    const std::string expected[] = {
        R"(cmd:1401|{"name":"G","topic":null,"type":1,"maxnum":50,"auth":0,"user":[{"uid":"u2","cid":"c1","name":"","type":0}]})",
        "cmd:1403|{" + group + R"(,"info":"","cancel":false,"inviter":null,"invitee":[)" + boCopy + "]}",
        "cmd:1405|{" + group + R"(,"info":"","inviter":{"uid":"u3","cid":"c1","name":null,"type":0},"invitee":null,"response":"agree"})",
        "cmd:1407|{" + group + R"(,"passcode":"pc","proposer":{"uid":"u1","cid":"c1","name":"Al","type":0}})",
        "cmd:1409|{" + group + R"(,"info":"{}","proposer":{"uid":"u3","cid":"c1","name":null,"type":0},"response":"refuse"})",
        "cmd:1409|{" + group + R"(,"info":"","proposer":{"uid":"u4","cid":"c1","name":null,"type":0},"response":"refuse"})",
        "cmd:1411|{" + group + R"(,"out":[)" + bo + "]}",
        "cmd:1413|{" + group + R"(,"quitter":[]})",
        "cmd:1415|{" + group + R"(,"topic":"T","type":null,"maxnum":null,"auth":2,"rxflag":null})",
        "cmd:4117|{" + group + R"(,"handler":)" + nobody + R"(,"admin":[)" + bo + "]}",
        "cmd:1419|{" + group + R"(,"handler":)" + nobody + R"(,"member":[)" + boCopy + "]}",
        "cmd:1421|{" + group + R"(,"passcode":"pc","owner":{"uid":"u2","cid":"c1","name":null,"type":0}})",
        "cmd:1423|{" + group + R"(,"user":[)" + bo + "]}",
        "cmd:1425|{" + group + R"(,"rxflag":"1"})",
        "cmd:1427|{" + group + "}",
        R"(cmd:1429|{"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"audio","value":0}})",
        R"(cmd:1431|{"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"audio","value":0},"user":[)" + bo + "]}",
        R"(cmd:1433|{"info":"","gid":"g1","cid":"c1","type":"share"})",
    };
    auto requests = EveryRequest();
    // Stops the test here, because the loop below indexes both lists with the same i.
    ASSERT_EQ(requests.size(), std::size(expected));
    std::vector<std::string> frames;
    for (size_t i = 0; i < requests.size(); ++i) {
        std::string id = NewId();
        EXPECT_TRUE(requests[i].second(id)) << requests[i].first;
        std::string want = expected[i];
        // Only the first bar is replaced, so "cmd:1427|{...}" becomes the cmd line, the id line,
        // an empty line and then the body.
        want.replace(want.find('|'), 1, "\r\nid:" + id + "\r\n\r\n");
        frames.push_back(want);
    }
    std::vector<std::string> checks;
    auto sent = Sent(frames.size(), &checks);
    // The loop reads sent by index, so a missing frame has to end the test first.
    ASSERT_EQ(sent.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(requests[i].first);
        EXPECT_EQ(sent[i], frames[i]);
        EXPECT_EQ(checks[i], "ok");
    }
    Session(sdk.get()).CloseStream();
}

TEST_F(GroupRequests, ArgumentsThatChangeOrStopTheFrame)
{
    ISdkGroup& g = Groups();
    const StGroupKey group { "g1", "c1", "" };
    std::string id;
    // Remembers the id it hands out. The expect helper puts the latest one into its frame and
    // therefore has to follow the call it describes.
    auto fresh = [&] { return id = NewId(); };
    std::vector<std::string> frames;
    auto expect = [&](const std::string& head, const std::string& body) {
        frames.push_back(head + "\r\nid:" + id + "\r\n\r\n" + body);
    };
    const std::string named = R"("gid":"g1","cid":"c1","name":null)";

    // The value is mapped: -1 stays "-1" and 6 becomes "2", next to the 5 that becomes "1" in the
    // test above. All three are sent as strings.
    EXPECT_TRUE(g.SetRecv(group, -1, fresh()));
    expect("cmd:1425", "{" + named + R"(,"rxflag":"-1"})");
    EXPECT_TRUE(g.SetRecv(group, 6, fresh()));
    expect("cmd:1425", "{" + named + R"(,"rxflag":"2"})");
    // With an empty name the proposer is left blank altogether, without the signed-in user's uid
    // and cid; with "Al" both were filled in.
    EXPECT_TRUE(g.Apply(group, "", "", fresh()));
    expect("cmd:1407", "{" + named + R"(,"passcode":"","proposer":{"uid":"","cid":"","name":null,"type":0}})");
    StGpAttribute none;
    // Any negative type counts as not set, shown with -5, so a frame without a single attribute
    // still goes out.
    none.gid = "g1", none.cid = "c1", none.type = -5;
    EXPECT_TRUE(g.SetAttribute(none, fresh()));
    expect("cmd:1415", "{" + named + R"(,"topic":null,"type":null,"maxnum":null,"auth":null,"rxflag":null})");

    // Refused before anything is built: no frame, the code where there is one.
    struct Refused {
        const char* name;
        std::function<bool()> call;
        int32_t code;
        const char* text;
    };
    // Code 0 means the call just returns false. Only SetAdmin, ApplyAnwser and AnswerApply explain
    // themselves with 1003, and the last two share one text.
    const Refused refused[] = {
        { "SetOwner with two members", [&] { return g.SetOwner(Object({ Member("u2", "", 0), Member("u3", "", 0) }), fresh()); }, 0, "" },
        { "SetOwner with none", [&] { return g.SetOwner(Object({}), fresh()); }, 0, "" },
        { "SetVcard with two members", [&] { return g.SetVcard(Object({ Member("u2", "", 0), Member("u3", "", 0) }), fresh()); }, 0, "" },
        { "Invite with none", [&] { return g.Invite(Object({}), fresh()); }, 0, "" },
        { "RecoverAdmin with none", [&] { return g.RecoverAdmin(Object({}), fresh()); }, 0, "" },
        { "SetAdmin with none", [&] { return g.SetAdmin(Object({}), fresh()); }, 1003, "SetAdmin member is empty!" },
        { "ApplyAnwser without proposer", [&] {
             kivo::group_apply_deal_t d;
             d.gid = "g1", d.cid = "c1";
             return g.ApplyAnwser(d, fresh());
         }, 1003, "ApplyAnwser param error!" },
        { "AnswerApply to nobody", [&] { return g.AnswerApply(Answer("", true), fresh()); }, 1003, "ApplyAnwser param error!" },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.call());
        EXPECT_EQ(sdk->GetSdkError()->GetErrorCode(), r.code);
        EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), r.text);
    }
    // An id the SDK did not issue stops every request; only SetGroupPower says so.
    for (auto& [name, call] : EveryRequest()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(call("MADE-UP"));
        // The 0 expected right after the 1003 of the last table row, and again after the 1011,
        // shows that a call clears the previous error even when it refuses.
        EXPECT_EQ(sdk->GetSdkError()->GetErrorCode(), std::string(name) == "SetGroupPower" ? 1011 : 0);
    }
    std::vector<std::string> checks;
    // Compares the complete list, which holds just the four accepted calls; a frame from a refused
    // call would be one too many.
    EXPECT_EQ(Sent(frames.size(), &checks), frames);
    EXPECT_EQ(checks, std::vector<std::string>(frames.size(), "ok"));
    // Unlike an invitation that merely fails to go out, a refused one leaves neither members nor
    // an action behind.
    EXPECT_EQ(Roster("select count(*) from t_groupusers;"), "0\n");
    EXPECT_EQ(Msg("select count(*) from t_group_action;"), "0\n");
    Session(sdk.get()).CloseStream();
}

TEST_F(GroupRequests, AnInvitationIsKeptAlsoWhenTheFrameDoesNotGoOut)
{
    // With the stream closed first, sending fails while both databases stay usable.
    Session(sdk.get()).CloseStream();
    std::string id = NewId();
    EXPECT_FALSE(Groups().Invite(Object({ Member("u2", "Bo", 3), Member("u3", "", 0) }), id));
    // The action is filed under the request id, and its member array already has the type 0 that
    // the frame would carry, not the 3 passed for u2.
    EXPECT_EQ(Msg("select msgid,cmd,gid,gcid,ojsobj from t_group_action;"),
        id + R"(|1403|g1|c1|[{"uid":"u2","cid":"c1","name":"Bo","type":0},{"uid":"u3","cid":"c1","name":"","type":0}])" "\n");
    EXPECT_EQ(Roster("select gid,cid,uid,ucid,status,delflag,sort from t_groupusers order by uid;"),
        "g1|c1|u2|c1|0|0|0\ng1|c1|u3|c1|0|0|0\n");
    // Again under the same id: one action, the same two members.
    EXPECT_FALSE(Groups().Invite(Object({ Member("u2", "Bo", 3) }), id));
    // The repeated id does not add a second action, and u3 stays a member although the second call
    // named only u2.
    EXPECT_EQ(Msg("select count(*) from t_group_action;"), "1\n");
    EXPECT_EQ(Roster("select count(*) from t_groupusers;"), "2\n");
}

} // namespace
