// Group notices from the channel, each decoded from its text by the wire
// protocol's parser, saved by the group event saver over real store files
// behind a fake SDK root. The sqlite3 command line reads the rows; each row
// of the table is one notice (or two), the rows it leaves and the
// notification it hands the windows.

#include "store_fixture.h"

#include "kivosdk/db/group_event_saver.h"
#include "kivosdk/db/group_store.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <functional>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Sent in the ts line of each notice and expected back in the time columns it touches. The seeded
// member rows carry the time 1, so a rewritten time can be told from one left alone.
constexpr int64_t kTs = 1700000000777;

// Puts real store files behind the interface the saver asks for its login and databases.
// GetSdkSqlite() returns the address of a member, so a FakeRoot has to outlive the saver built on
// it.
class FakeRoot : public IGroupEventRoot {
public:
    st_loginfo GetLoginInfo() override { return login; }
    ISdkSqlite* GetSdkSqlite() override { return &sqlite; }

    st_loginfo login;
    CxSdkSqlite sqlite;
};

// rows is the exact output of the sqlite3 command line: columns joined by "|" and a newline after
// each row, so an empty column shows as two bars side by side.
struct Check {
    const char* file; // "roster" or "msg"
    std::string sql;
    std::string rows;
};

// id becomes the msgid of the action row. A second notice in the same case needs another id if it
// is to leave a row of its own; with the default "m1" again, the first row stays as it is.
struct Notice {
    int32_t cmd;
    std::string body;
    std::string id { "m1" };
};

// The notices are saved in order, then the checks read the files once. type and notification are
// compared with the result of the last notice only, and notification may be null.
struct Case {
    const char* name;
    std::vector<Notice> notices;
    std::vector<Check> checks;
    int32_t type; // of the notification
    std::function<void(const IReBase&)> notification;
};

// Builds the text a channel would deliver: cmd, id, ts, ctype and stype lines, an empty line, then
// the JSON body.
std::string ChannelText(const Notice& n)
{
    return "cmd:" + std::to_string(n.cmd) + "\r\nid:" + n.id + "\r\nts:" + std::to_string(kTs)
        + "\r\nctype:group\r\nstype:notice\r\n\r\n" + n.body;
}

// static_cast checks nothing, so Action may be used only in cases whose type is 4, and Info only
// in those whose type is 5.
const DbGroupAction& Action(const IReBase& r) { return static_cast<const DbGroupAction&>(r); }
const DbGroupInfo& Info(const IReBase& r) { return static_cast<const ReGroupInfo&>(r).info; }

// Group g1 of company c1 with the own user "me" (owner) and two members.
constexpr const char* kGroupRows
    = "insert into t_groups(gid,cid,name,curnum) values('g1','c1','team',3);"
      "insert into t_groupusers(gid,cid,uid,ucid,name,type,status,createtime,updatetime,audio) values"
      "('g1','c1','me','c1','Me',3,1,1,1,1),('g1','c1','u2','c1','Bo',1,1,1,1,0),('g1','c1','u3','c1','Cy',1,1,1,1,1);";

// The type here is 2 while the seeded row of u2 has 1. A handler that copied the type from the
// notice, where it should leave the stored one, would therefore be seen.
const std::string kUser2 = R"({"uid":"u2","cid":"c1","name":"Bo","type":2})";
const std::string kUser3 = R"({"uid":"u3","cid":"c1","name":"Cy","type":1})";
const std::string kMe = R"({"uid":"me","cid":"c1","name":"Me","type":3})";
// A fragment without braces, so that each case can add its own fields after it.
const std::string kGroup = R"("gid":"g1","cid":"c1","name":"team")";
const std::string kPower = R"("power":{"audio":0,"share":0,"note":0,"speak":0,"cname":0,"sort":5,"avctl":1,"video":0})";

const char* kMembers = "select uid,ucid,name,type,status,delflag,createtime,updatetime from t_groupusers order by uid;";
// Reads the whole action row. The case of the created group and the invitation without invitee use
// it; other cases select just the columns they are about.
const char* kActions = "select msgid,msgtime,cmd,gid,gcid,gname,ouid,ocid,oname,ojsobj,details,status from t_group_action;";
const char* kRights = "select uid,audio,share,note,speak,cname,sort,avctl,video from t_groupusers order by uid;";

// Built by a function because the expected rows contain the time as text, joined in from kTs.
std::vector<Case> Cases()
{
    const std::string ts = std::to_string(kTs);
    std::vector<Case> cases;
    // The notice names no creator, so the creator row and the action's ouid and ocid come from the
    // login, me of c1. curnum is 0 although that row exists, and the action's time is 0 while the
    // group's createtime is the notice's ts.
    cases.push_back({ "group created: creator row, curnum 0, action at time 0 with status 3",
        { { 4101, R"({"gid":"g9","cid":"c1","name":"新组","topic":"tp","type":1,"maxnum":500,"auth":2})" } },
        { { "roster", "select gid,name,topic,type,maxnum,auth,curnum,status,createtime from t_groups where gid='g9';",
              "g9|新组|tp|1|500|2|0|0|" + ts + "\n" },
            { "roster", "select uid,ucid,type,status,delflag,sort,avctl,createtime from t_groupusers where gid='g9';",
                "me|c1|3|1|0|0|0|" + ts + "\n" },
            { "msg", kActions, "m1|0|4101|g9|c1|新组|me|c1||[]||3\n" } },
        5, [](const IReBase& r) {
            EXPECT_EQ(Info(r).gid, "g9");
            // All 16 low bits are set: a created group counts as having each field present, in
            // contrast to the attributes notice with only a topic further down.
            EXPECT_EQ(Info(r).presence, 0xffffu);
            EXPECT_EQ(Info(r).createtime, kTs);
        } });
    // Both notices carry the id m1. The group row takes the second notice's name, topic and
    // maxnum, but the action row with that msgid is neither doubled nor changed and still says
    // "a".
    cases.push_back({ "group created twice: one group, one creator row, one action",
        { { 4101, R"({"gid":"g9","cid":"c1","name":"a","topic":"t","type":1,"maxnum":5,"auth":0})" },
            { 4101, R"({"gid":"g9","cid":"c1","name":"b","topic":"t2","type":1,"maxnum":6,"auth":0})" } },
        { { "roster", "select name,topic,maxnum from t_groups where gid='g9';", "b|t2|6\n" },
            { "roster", "select count(*) from t_groupusers where gid='g9';", "1\n" },
            { "msg", "select count(*),gname from t_group_action;", "1|a\n" } },
        5, [](const IReBase& r) { EXPECT_EQ(Info(r).name, "b"); } });
    // info is a JSON object inside a string, and it is taken apart into pairs: {"k":"v","n":1}
    // gives two, the number included. The boolean cancel arrives as 1. With nobody invited, the
    // member table keeps its 3 rows.
    cases.push_back({ "invitation without invitee: empty users, pairs and cancel in the notification",
        { { 4103, "{" + kGroup + R"(,"info":"{\"k\":\"v\",\"n\":1}","cancel":true,"inviter":)" + kUser2 + "}" } },
        { { "msg", kActions, "m1|" + ts + "|4103|g1|c1|team|u2|c1|Bo|[]||0\n" },
            { "roster", "select count(*) from t_groupusers;", "3\n" } },
        4, [](const IReBase& r) {
            EXPECT_EQ(Action(r).cancel, 1);
            ASSERT_EQ(Action(r).info.size(), 2u);
            EXPECT_EQ(Action(r).info[0], std::make_pair(std::string("k"), std::string("v")));
            EXPECT_TRUE(Action(r).users.empty());
        } });
    // u5 has no row before, so the answer inserts one with status 1 and the rights from the power
    // object. cname is the exception: the notice says 0 and so does the notification, but the row
    // holds 1. The action row pairs the inviter's uid with the invitee's name.
    cases.push_back({ "invitation answered \"agree\" with power: joined, rights but cname taken",
        { { 4105, "{" + kGroup + R"(,"inviter":)" + kUser2 + R"(,"invitee":{"uid":"u5","cid":"c2","name":"Eve"},)"
                + R"("response":"agree",)" + kPower + "}" } },
        { { "roster", "select name,status,delflag,audio,share,note,speak,cname,sort,avctl,video,createtime "
                      "from t_groupusers where uid='u5';",
              "Eve|1|0|0|0|0|0|1|5|1|0|" + ts + "\n" },
            { "msg", "select ouid,oname,details,ojsobj from t_group_action;",
                "u2|Eve|agree|[{\"uid\":\"u5\",\"cid\":\"c2\",\"name\":\"Eve\",\"type\":0}]\n" } },
        4, [](const IReBase& r) {
            ASSERT_TRUE(Action(r).power);
            EXPECT_EQ(Action(r).power->cname, 0);
            EXPECT_EQ(Action(r).details, "agree");
        } });
    // The answer is compared exactly, so the capital letter and the trailing space make it a
    // refusal with status 2 instead of 1. The invitee has no name in the notice, and this empties
    // the stored name. audio keeps its seeded 0, and the notification carries no rights.
    cases.push_back({ "invitation answered \"Agree \" without power: refused, rights kept",
        { { 4105, "{" + kGroup + R"(,"inviter":)" + kMe + R"(,"invitee":{"uid":"u2","cid":"c1"},"response":"Agree "})" } },
        { { "roster", "select name,status,audio,updatetime from t_groupusers where uid='u2';", "|2|0|" + ts + "\n" } },
        4, [](const IReBase& r) { EXPECT_FALSE(Action(r).power); } });
    // The existing row is reused: status becomes 3 and both times become the notice's, createtime
    // included, while type stays 1. The applicant goes into ouid and oname, and the user list of
    // the action stays empty.
    cases.push_back({ "application for an existing member row: status 3, new times",
        { { 4107, "{" + kGroup + R"(,"info":"{}","proposer":)" + kUser3 + "}" } },
        { { "roster", "select status,delflag,createtime,updatetime,type from t_groupusers where uid='u3';",
              "3|0|" + ts + "|" + ts + "|1\n" },
            { "msg", "select ouid,oname,ojsobj from t_group_action;", "u3|Cy|[]\n" } },
        4, nullptr });
    // u6 is approved, gets status 4 and takes sort 5 and audio 0 from the power object. u7 is
    // refused, gets status 5 and keeps the column defaults of 1. The type comes from the proposer,
    // 0 where the notice leaves it out. The notification belongs to the second notice, so its
    // first user is u7.
    cases.push_back({ "application approved with power, then refused",
        { { 4109, "{" + kGroup + R"(,"auditor":)" + kMe + R"(,"proposer":{"uid":"u6","cid":"c1","type":2},)"
                + R"("response":"agree",)" + kPower + "}" },
            { 4109, "{" + kGroup + R"(,"auditor":)" + kMe + R"(,"proposer":{"uid":"u7","cid":"c1"},"response":"no"})",
                "m2" } },
        { { "roster", "select uid,type,status,audio,cname,sort from t_groupusers where uid in ('u6','u7') order by uid;",
              "u6|2|4|0|1|5\nu7|0|5|1|1|1\n" },
            { "msg", "select msgid,ouid,details from t_group_action order by msgid;", "m1|me|agree\nm2|me|no\n" } },
        4, [](const IReBase& r) { EXPECT_EQ(Action(r).users.at(0).uid, "u7"); } });
    // curnum goes from 3 to 2 and not to 1, because ghost had no row to lose. It still gets one,
    // marked deleted with status 7. The name of u2 is emptied in the roster, but the action's JSON
    // list keeps "Bo".
    cases.push_back({ "removal of a member and of a user without a row",
        { { 4111, "{" + kGroup + R"(,"kicker":)" + kMe + R"(,"out":[)" + kUser2 + R"(,{"uid":"ghost","cid":"c1"}]})" } },
        { { "roster", "select curnum,status from t_groups;", "2|0\n" },
            { "roster", "select uid,name,type,status,delflag,audio from t_groupusers where uid in ('u2','ghost') order by uid;",
                "ghost||1|7|1|1\nu2||1|7|1|1\n" },
            { "msg", "select ouid,ojsobj from t_group_action;",
                "me|[{\"uid\":\"u2\",\"cid\":\"c1\",\"name\":\"Bo\",\"type\":2},{\"uid\":\"ghost\",\"cid\":\"c1\",\"name\":\"\","
                "\"type\":0}]\n" } },
        4, [](const IReBase& r) { EXPECT_EQ(Action(r).users.size(), 2u); } });
    // The own row is marked deleted, yet the group's status stays 0. Only the own user's quit and
    // the disbanding, tested below, set it to 1.
    cases.push_back({ "removal of the own user leaves the group listed",
        { { 4111, "{" + kGroup + R"(,"kicker":)" + kUser2 + R"(,"out":[)" + kMe + "]}" } },
        { { "roster", "select curnum,status from t_groups;", "2|0\n" },
            { "roster", "select status,delflag from t_groupusers where uid='me';", "7|1\n" } },
        4, nullptr });
    // Unlike a removal, a quit leaves curnum at 3 and keeps the member's name. The row is marked
    // deleted with status 6 instead of 7.
    cases.push_back({ "quit of another user",
        { { 4113, "{" + kGroup + R"(,"quitter":)" + kUser3 + "}" } },
        { { "roster", "select curnum,status from t_groups;", "3|0\n" },
            { "roster", "select name,status,delflag from t_groupusers where uid='u3';", "Cy|6|1\n" } },
        4, nullptr });
    // A user is the own user only if uid and company id both match. Comparing the uid alone would
    // mark the group as left here.
    cases.push_back({ "quit of the own user id with another company id",
        { { 4113, "{" + kGroup + R"(,"quitter":{"uid":"me","cid":"c2"}})" } },
        { { "roster", "select status from t_groups;", "0\n" } }, 4, nullptr });
    cases.push_back({ "quit of the own user marks the group left",
        { { 4113, "{" + kGroup + R"(,"quitter":)" + kMe + "}" } },
        { { "roster", "select status from t_groups;", "1\n" },
            { "roster", "select status,delflag from t_groupusers where uid='me';", "6|1\n" } },
        4, nullptr });
    // Only fields present in the notice are written, so the name "team" survives. The presence
    // bits tell the receiver that the empty name in the notification means "not sent" and not
    // "cleared". The action row's gname is empty for the same reason.
    cases.push_back({ "attributes with only a topic",
        { { 4115, R"({"gid":"g1","cid":"c1","topic":"new","handler":)" + kUser2 + "}" } },
        { { "roster", "select name,topic,curnum from t_groups;", "team|new|3\n" },
            { "msg", "select gname,ouid,oname from t_group_action;", "|u2|Bo\n" } },
        5, [](const IReBase& r) {
            EXPECT_EQ(Info(r).presence, uint32_t(DbGroupInfo::kHasTopic));
            EXPECT_EQ(Info(r).topic, "new");
            EXPECT_EQ(Info(r).name, "");
        } });
    // The same command inserts the row when the group is not stored yet, with status 0.
    cases.push_back({ "attributes of an unknown group insert it",
        { { 4115, R"({"gid":"g8","cid":"c1","name":"n8","maxnum":9,"handler":)" + kUser2 + "}" } },
        { { "roster", "select name,maxnum,status from t_groups where gid='g8';", "n8|9|0\n" } }, 5, nullptr });
    // The empty list of the second notice withdraws nobody: u2 keeps type 2. The notice still
    // leaves its own action row, which makes two. The untouched rows keep the time 1.
    cases.push_back({ "administrators set, then an empty list",
        { { 4117, "{" + kGroup + R"(,"handler":)" + kMe + R"(,"admin":[)" + kUser2 + "]}" },
            { 4117, "{" + kGroup + R"(,"handler":)" + kMe + R"(,"admin":[]})", "m2" } },
        { { "roster", "select uid,type,updatetime from t_groupusers order by uid;", "me|3|1\nu2|2|" + ts + "\nu3|1|1\n" },
            { "msg", "select count(*) from t_group_action;", "2\n" } },
        4, nullptr });
    cases.push_back({ "administrator withdrawn",
        { { 4119, "{" + kGroup + R"(,"handler":)" + kMe + R"(,"member":[)" + kUser3 + "]}" } },
        { { "roster", "select type from t_groupusers where uid='u3';", "1\n" } }, 4, nullptr });
    // The stored types follow from the roles in the notice and not from the type fields of its
    // users: me is sent with 3 and ends as 1, u2 is sent with 2 and ends as 3.
    cases.push_back({ "owner change: the handler becomes a member, the new owner owner",
        { { 4121, "{" + kGroup + R"(,"handler":)" + kMe + R"(,"owner":)" + kUser2 + R"(,"reason":4})" } },
        { { "roster", "select uid,type from t_groupusers order by uid;", "me|1\nu2|3\nu3|1\n" } },
        4, [](const IReBase& r) { EXPECT_EQ(Action(r).reason, 4); } });
    // Handler and new owner are the same user here, so u3 must end as 3; lowering the handler
    // after raising the owner would leave 1. Nobody else is lowered, and me stays at 3.
    cases.push_back({ "owner change by the new owner",
        { { 4121, "{" + kGroup + R"(,"handler":)" + kUser3 + R"(,"owner":)" + kUser3 + "}" } },
        { { "roster", "select uid,type from t_groupusers order by uid;", "me|3\nu2|1\nu3|3\n" } }, 4, nullptr });
    // A missing name keeps the stored one but still renews updatetime, as u3 shows. A card for a
    // user without a row inserts nothing. createtime stays 1 throughout.
    cases.push_back({ "member cards, one without a name",
        { { 4123, "{" + kGroup + R"(,"handler":)" + kMe + R"(,"user":[{"uid":"u2","cid":"c1","name":"Card"},)"
                + R"({"uid":"u3","cid":"c1"},{"uid":"nobody","cid":"c1","name":"x"}]})" } },
        { { "roster", "select uid,name,type,createtime,updatetime from t_groupusers order by uid;",
              "me|Me|3|1|1\nu2|Card|1|1|" + ts + "\nu3|Cy|1|1|" + ts + "\n" } },
        4, nullptr });
    // The notice names no handler, so the own login user is recorded as the one who acted. The
    // setting goes into rxflag; the group's status must stay 0.
    cases.push_back({ "receive setting \"1\": rxflag, status kept, still listed",
        { { 4125, "{" + kGroup + R"(,"rxflag":"1"})" } },
        { { "roster", "select rxflag,status from t_groups;", "1|0\n" },
            { "msg", "select ouid,ocid,oname,details from t_group_action;", "me|c1||1\n" } },
        4, [](const IReBase& r) { EXPECT_EQ(Action(r).details, "1"); } });
    // The first notice sets the flag to 1, so that the 0 read at the end is known to come from
    // "on", which has no digits and is stored as 0.
    cases.push_back({ "receive setting without digits",
        { { 4125, "{" + kGroup + R"(,"rxflag":"1"})" }, { 4125, "{" + kGroup + R"(,"rxflag":"on"})", "m2" } },
        { { "roster", "select rxflag,status from t_groups;", "0|0\n" } }, 4, nullptr });
    // The group is marked left with status 1, but no member row is deleted and curnum stays. The
    // notice has no handler, and ouid is left empty instead of being filled with the own user.
    cases.push_back({ "disbanded: group left, members kept",
        { { 4127, "{" + kGroup + "}" } },
        { { "roster", "select status,curnum from t_groups;", "1|3\n" },
            { "roster", "select count(*) from t_groupusers where delflag=0;", "3\n" },
            { "msg", "select ouid,ojsobj from t_group_action;", "|[]\n" } },
        4, nullptr });
    // auth is a column of the group only, so the member rows must read as they were seeded. The
    // windows still get a notification of type 4, with the excluded users in it, although no
    // action row is written.
    cases.push_back({ "group right auth 0: the group row only, no action row",
        { { 4129, R"({"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"auth","value":0},"name":"team","handler":)" + kMe
                + R"(,"exclude_users":[)" + kUser2 + "]}" } },
        { { "roster", "select auth from t_groups;", "0\n" },
            { "roster", kRights, "me|1|1|1|1|1|1|0|1\nu2|0|1|1|1|1|1|0|1\nu3|1|1|1|1|1|1|0|1\n" },
            { "msg", "select count(*) from t_group_action;", "0\n" } },
        4, [](const IReBase& r) {
            EXPECT_EQ(Action(r).power_set, std::make_pair(std::string("auth"), 0));
            EXPECT_EQ(Action(r).act_mode, 1);
            EXPECT_EQ(Action(r).cmd, 4129);
            EXPECT_EQ(Action(r).exclude_users.size(), 1u);
        } });
    // The column name is matched without regard to case, so "Audio" sets audio. The group row and
    // the members go to 0, while u3, the handler, keeps 1.
    cases.push_back({ "group right audio 0: every member, the handler keeps it",
        { { 4129, R"({"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"Audio","value":0},"name":"team","handler":)"
                + kUser3 + R"(,"exclude_users":[]})" } },
        { { "roster", "select audio from t_groups;", "0\n" },
            { "roster", "select uid,audio from t_groupusers order by uid;", "me|0\nu2|0\nu3|1\n" } },
        4, nullptr });
    // u2 starts with audio 0, so the 1 in its row shows that the right was given to all members.
    cases.push_back({ "group right audio 1: every member, no extra write",
        { { 4129, R"({"gid":"g1","cid":"c1","set":{"type":"audio","value":1},"handler":)" + kMe + "}" } },
        { { "roster", "select uid,audio from t_groupusers order by uid;", "me|1\nu2|1\nu3|1\n" } }, 4, nullptr });
    // The right's name chooses a column, so only known rights may reach a statement. status and
    // curnum are real columns but no rights, and the other two begin with a real right and add
    // more text. Both rights commands are tried, and each table must read as it was seeded. The
    // check captures the name pointer by value, which is fine because it points to a string
    // literal.
    for (const char* name : { "status", "audio=0", "audio;--", "curnum" }) {
        cases.push_back({ "a rights name that names no rights column",
            { { 4129, std::string(R"({"gid":"g1","cid":"c1","set":{"type":")") + name + R"(","value":0},"handler":)"
                    + kMe + "}" },
                { 4131, std::string(R"({"gid":"g1","cid":"c1","set":{"type":")") + name + R"(","value":0},"user":[)"
                        + kUser3 + R"(],"handler":)" + kMe + "}",
                    "m2" } },
            { { "roster", "select status,curnum,audio from t_groups;", "0|3|1\n" },
                { "roster", kRights, "me|1|1|1|1|1|1|0|1\nu2|0|1|1|1|1|1|0|1\nu3|1|1|1|1|1|1|0|1\n" },
                { "roster", "select count(*) from t_groupusers;", "3\n" } },
            4, [name](const IReBase& r) { EXPECT_EQ(Action(r).power_set.first, name); } });
    }
    // Only u3 is listed, so the share right of the other two stays 1.
    cases.push_back({ "member rights for listed members only",
        { { 4131, R"({"act_mode":2,"gid":"g1","cid":"c1","set":{"type":"share","value":0},"user":[)" + kUser3
                + R"(],"name":"team","handler":)" + kMe + "}" } },
        { { "roster", "select uid,share from t_groupusers order by uid;", "me|1\nu2|1\nu3|0\n" } },
        4, [](const IReBase& r) {
            EXPECT_EQ(Action(r).act_mode, 0) << "not copied";
            EXPECT_EQ(Action(r).users.size(), 1u);
        } });
    // An empty list means no members. If it were read as no restriction, the whole group would
    // lose the right.
    cases.push_back({ "member rights with an empty list",
        { { 4131, R"({"gid":"g1","cid":"c1","set":{"type":"share","value":0},"user":[],"handler":)" + kMe + "}" } },
        { { "roster", "select uid,share from t_groupusers order by uid;", "me|1\nu2|1\nu3|1\n" } }, 4, nullptr });
    // This is an answer to a request and not an event of the group, so it is passed on in a record
    // of type 15 and leaves no action row.
    cases.push_back({ "owner result",
        { { 4137, R"({"cid":"c1","gid":"g1","opt":"get","reason":1,"errcode":7,"auth":2})" } },
        { { "msg", "select count(*) from t_group_action;", "0\n" } },
        15, [](const IReBase& r) {
            const auto& o = static_cast<const StGroupGetOwner&>(r);
            EXPECT_EQ(o.gid + o.cid + o.opt, "g1c1get");
            EXPECT_EQ(o.errcode, 7);
            EXPECT_EQ(o.auth, 2);
            EXPECT_EQ(o.reason, 1);
        } });
    // None of the body's fields is required: missing texts read as empty and missing numbers as 0.
    // cmd and id are still filled, as they come from the header lines.
    cases.push_back({ "owner result with no fields",
        { { 4137, "{}" } }, {},
        15, [](const IReBase& r) {
            const auto& o = static_cast<const StGroupGetOwner&>(r);
            EXPECT_EQ(o.gid + o.cid + o.opt, "");
            EXPECT_EQ(o.errcode + o.auth + o.reason, 0);
            EXPECT_EQ(o.cmd, 4137);
            EXPECT_EQ(o.id, "m1");
        } });
    // The query finds the row by company and by excluding g1, which avoids having to quote the odd
    // gid in the sqlite3 command. That t_groups can still be read shows that the text was not run
    // as a statement.
    cases.push_back({ "ids and names with quotes and statement fragments are stored as themselves",
        { { 4101, R"({"gid":"g'1); drop table t_groups;--","cid":"c1","name":"O'Neil \"x\"","topic":"'","type":0,)"
                R"("maxnum":0,"auth":0})" } },
        { { "roster", "select gid,name,topic from t_groups where cid='c1' and gid!='g1';",
              "g'1); drop table t_groups;--|O'Neil \"x\"|'\n" },
            { "msg", "select gid from t_group_action;", "g'1); drop table t_groups;--\n" } },
        5, nullptr });
    return cases;
}

class GroupEventSaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        root.login.uid = "me";
        root.login.cid = "c1";
        // Must come before the seeding: the SQL below only inserts and needs the tables to exist
        // already.
        ASSERT_TRUE(root.sqlite.OpenDbUser(dir.Folder(), ""));
        Sqlite3(dir.File("roster.db"), kGroupRows);
    }
    // Closes the files while the folder still exists, since the members are destroyed only after
    // this.
    void TearDown() override { root.sqlite.CloseDbUser(); }

    // Parses the text as the channel reader does, fills the header as the
    // session does, then saves.
    bool Save(const Notice& n, st_msg_base& result)
    {
        kivo::message msg;
        std::string text = ChannelText(n);
        // The result is not checked here, so that a body that does not decode still reaches the
        // saver; the test of missing bodies depends on it.
        msg.parse(text);
        // Cases with two notices reuse one result, and a record left from the first must not pass
        // for the second's.
        result = st_msg_base {};
        // Filled before the save, which is why cmd and id are right even when the save returns
        // false.
        FillResultHeader(msg, result);
        return saver.SaveGroupNotice(msg, result);
    }

    // The order of these members matters: they are destroyed in reverse, so the saver goes before
    // the root it points to, and the root's databases before their folder.
    TempFolder dir;
    FakeRoot root;
    CxGroupEventSaver saver { &root };
};

TEST_F(GroupEventSaverTest, EveryNoticeItsRowsAndItsNotification)
{
    const std::vector<Case> cases = Cases();
    // An ASSERT that fails in this loop ends the whole test, so the cases after it do not run; a
    // failing EXPECT only reports and goes on.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Every case on fresh tables.
        Sqlite3(dir.File("roster.db"), "delete from t_groups; delete from t_groupusers;" + std::string(kGroupRows));
        Sqlite3(dir.File("msg.db"), "delete from t_group_action;");
        st_msg_base result;
        for (const Notice& n : c.notices)
            ASSERT_TRUE(Save(n, result)) << n.body;
        for (const Check& check : c.checks)
            EXPECT_EQ(Sqlite3(dir.File(std::string(check.file) + ".db"), check.sql), check.rows) << check.sql;
        EXPECT_EQ(result.cmd, c.notices.back().cmd);
        EXPECT_EQ(result.id, c.notices.back().id);
        EXPECT_EQ(result.ctype, "group");
        EXPECT_EQ(result.stype, "notice");
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->Type(), c.type);
        // Records of type 4 carry the header's id, command and time themselves. msgtime is the
        // notice's ts here, whatever time the action row holds.
        if (c.type == 4) {
            const DbGroupAction& a = Action(*result.record);
            EXPECT_EQ(a.msgid, c.notices.back().id);
            EXPECT_EQ(a.cmd, c.notices.back().cmd);
            EXPECT_EQ(a.msgtime, kTs);
        }
        if (c.notification)
            c.notification(*result.record);
    }
}

TEST_F(GroupEventSaverTest, MissingOrOtherBodyWritesNothing)
{
    // Compares the member rows in full, times included, so a write that only touched updatetime
    // would be noticed.
    auto unchanged = [&] {
        EXPECT_EQ(Sqlite3(dir.File("msg.db"), "select count(*) from t_group_action;"), "0\n");
        EXPECT_EQ(Sqlite3(dir.File("roster.db"), kMembers),
            "me|c1|Me|3|1|0|1|1\nu2|c1|Bo|1|1|0|1|1\nu3|c1|Cy|1|1|0|1|1\n");
    };
    st_msg_base result;
    // A body that does not decode (the group's gid is required).
    EXPECT_FALSE(Save({ 4113, R"({"cid":"c1","quitter":)" + kMe + "}" }, result));
    EXPECT_EQ(result.cmd, 4113);
    EXPECT_EQ(result.id, "m1");
    EXPECT_FALSE(result.record);
    EXPECT_FALSE(Save({ 4111, "" }, result));
    EXPECT_FALSE(result.record);
    unchanged();

    // A body of another command given to a handler.
    kivo::message msg;
    // A valid quit notice, so the refusals below are due to the body's type and not to a failed
    // parse. None of the four handlers is the one for quits.
    std::string text = ChannelText({ 4113, "{" + kGroup + R"(,"quitter":)" + kMe + "}" });
    ASSERT_TRUE(msg.parse(text));
    // The handlers are called directly, past the choice by command in SaveGroupNotice, so each has
    // to check the body's type itself before using it.
    for (auto handler : { &CxGroupEventSaver::SaveGroupCreated, &CxGroupEventSaver::SaveMembersKicked,
             &CxGroupEventSaver::SaveGroupRights, &CxGroupEventSaver::SaveGroupOwnerResult }) {
        st_msg_base other;
        EXPECT_FALSE((saver.*handler)(msg, other));
        EXPECT_FALSE(other.record);
    }
    unchanged();
    EXPECT_FALSE(CxGroupEventSaver::IsGroupNotice(4133));
    EXPECT_TRUE(CxGroupEventSaver::IsGroupNotice(4131));
}

TEST_F(GroupEventSaverTest, NotificationIsDeliveredWithMessageDatabaseClosed)
{
    // Only the message database is closed. The roster is still written and the notification still
    // made; just the action row is lost. The sqlite3 command opens the file itself, so it can
    // count the rows despite the closed handle.
    root.sqlite.GetDb(DB_MSG)->close();
    st_msg_base result;
    ASSERT_TRUE(Save({ 4113, "{" + kGroup + R"(,"quitter":)" + kUser3 + "}" }, result));
    ASSERT_TRUE(result.record);
    EXPECT_EQ(Action(*result.record).ouid, "u3");
    EXPECT_EQ(Sqlite3(dir.File("roster.db"), "select status from t_groupusers where uid='u3';"), "6\n");
    EXPECT_EQ(Sqlite3(dir.File("msg.db"), "select count(*) from t_group_action;"), "0\n");

    // Without any file the saver still answers.
    FakeRoot bare;
    // Nothing was opened for this root, and still the save returns true with a record: the return
    // value says that the notice was understood, not that it was stored.
    CxGroupEventSaver lonely(&bare);
    kivo::message msg;
    std::string text = ChannelText({ 4127, "{" + kGroup + "}" });
    ASSERT_TRUE(msg.parse(text));
    st_msg_base none;
    EXPECT_TRUE(lonely.SaveGroupNotice(msg, none));
    EXPECT_TRUE(none.record);
}

} // namespace

namespace {

TEST_F(GroupEventSaverTest, ReceiveSettingOneKeepsTheGroupInTheUsersList)
{
    st_msg_base result;
    ASSERT_TRUE(Save({ 4125, "{" + kGroup + R"(,"rxflag":"1"})" }, result));
    IDbObj* roster = root.sqlite.GetDb(DB_ROSTER);
    // Reads through the store's own list query and not through sqlite3, because the point is which
    // list the group falls into. The role 3 matches the type in the own user's member row. The
    // list of left groups has to be empty too, or the flag would have been taken for the group's
    // status.
    std::vector<DbGroupInfo> joined = GetDbSession()->GetDbGroup()->GetGroupList(roster, GROUP_JOINED, { "me", "c1" });
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].gid, "g1");
    EXPECT_EQ(joined[0].role, 3);
    EXPECT_TRUE(GetDbSession()->GetDbGroup()->GetGroupList(roster, GROUP_LEFT, { "me", "c1" }).empty());
}

} // namespace
