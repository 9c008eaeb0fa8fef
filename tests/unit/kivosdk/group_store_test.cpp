// The group store on real files: groups and members in roster.db, group
// actions in msg.db. The sqlite3 command line reads what we wrote and writes
// the rows we must read; Python's json reads the users of an action.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/pinyin.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <cstdio>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Each test gets a new fixture object, so it starts from its own temporary folder with two fresh
// files. Calls under test go through groups with the open roster or msg object, while Roster and
// Msg look at the same files from outside. A store bug that reads back its own wrong write
// therefore still shows up.
class GroupStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        roster = store->OpenDb(dir.File("roster.db"), "");
        msg = store->OpenDb(dir.File("msg.db"), "");
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against missing
        // tables. Both table sets go into roster.db because member lists also take names and
        // mobiles from t_user.
        ASSERT_TRUE(store->InitRosterTbl(roster.get()));
        ASSERT_TRUE(store->InitGroupTbl(roster.get()));
        ASSERT_TRUE(store->InitMsgTbl(msg.get()));
    }

    // Returns the tool's output as text: columns joined by "|", a newline after each row, and
    // nothing between the bars for an empty string or NULL. That is why expected values end in
    // "\n". The store still has the file open meanwhile, so its writes must be committed by the
    // time its call returns.
    std::string Roster(const std::string& sql) { return Sqlite3(dir.File("roster.db"), sql); }
    std::string Msg(const std::string& sql) { return Sqlite3(dir.File("msg.db"), sql); }

    // The two times differ by one, so a write that swaps the columns or uses one value for both
    // fails the comparison. The topic derives from the gid, "t-g1" for g1, to tell rows apart.
    static DbGroupInfo Group(const std::string& gid, const std::string& name)
    {
        DbGroupInfo g;
        g.gid = gid;
        g.cid = "c1";
        g.name = name;
        g.topic = "t-" + gid;
        g.type = 1;
        g.maxnum = 200;
        g.createtime = 1700000000001;
        g.updatetime = 1700000000002;
        return g;
    }

    // Fixed to group g1; a test that needs another group overwrites gid afterwards. An empty name
    // or a type of 0 serves to build records that leave those values out.
    static DbGroupUser Member(const std::string& uid, const std::string& name, int32_t type = 1)
    {
        DbGroupUser m;
        m.gid = "g1";
        m.cid = "c1";
        m.uid = uid;
        m.ucid = "c1";
        m.uname = name;
        m.type = type;
        m.status = 1;
        m.createtime = 10;
        m.updatetime = 11;
        return m;
    }

    static kivo::group_user_t User(const std::string& uid, const std::string& name)
    {
        kivo::group_user_t u;
        u.uid = uid;
        u.cid = "c1";
        u.name = name;
        u.type = 2;
        return u;
    }

    // Members are destroyed in reverse order of declaration, so msg and roster go before the
    // folder that holds their files. Keep dir above them.
    TempFolder dir;
    IDbSession* store = GetDbSession();
    // Initialisers run in declaration order, and this one dereferences store, so store has to stay
    // declared above it.
    IDbGroup* groups = store->GetDbGroup();
    std::unique_ptr<IDbObj> roster;
    std::unique_ptr<IDbObj> msg;
    // The user on whose behalf lists are read. Roles come from the member row that matches both
    // parts of this key.
    const KeyPair me { "me", "c1" };
};

TEST_F(GroupStoreTest, GroupWritesAndTheirFallbacks)
{
    std::string fulls, initials;
    MakePinyinFields("开发组", fulls, initials);
    // With empty initials the expected row below would also match a store that wrote no pinyin at
    // all, so the test stops here in that case.
    ASSERT_FALSE(initials.empty());

    // Add of a new group: pinyin and initials computed from the name.
    DbGroupInfo g = Group("g1", "开发组");
    // Marker text in both fields proves that the store computes the columns from the name and does
    // not copy them from the record.
    g.pinyin = g.pyhead = "ignored";
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), g, ER_ADD));
    EXPECT_EQ(Roster("select gid,cid,name,topic,type,maxnum,curnum,status,createtime,updatetime,pinyin,pyhead "
                     "from t_groups;"),
        "g1|c1|开发组|t-g1|1|200|0|0|1700000000001|1700000000002|" + fulls + "|" + initials + "\n");

    // Add of an existing group updates it, the member count kept.
    Roster("update t_groups set curnum=4;");
    // The outside update above set curnum to 4, a value the record does not carry, so an update
    // that wrote the count would be noticed. The new name mixes Latin and Chinese text.
    const std::string renamed = "Ops 组";
    g.SetName(&renamed);
    g.topic = "new topic";
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), g, ER_ADD));
    // Computed again because a rename has to replace both pinyin columns along with the name;
    // stale values would leave the group searchable under its old name.
    MakePinyinFields(renamed, fulls, initials);
    EXPECT_EQ(Roster("select name,pinyin,pyhead,topic,curnum from t_groups;"),
        renamed + "|" + fulls + "|" + initials + "|new topic|4\n");

    // Mark as left: the row stays with status 1.
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), g, ER_DEL));
    EXPECT_EQ(Roster("select count(*),status from t_groups;"), "1|1\n");

    // Modify of a missing group inserts it; a record with nothing present and
    // nothing set does so too.
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g2", "b"), ER_MOD));
    // Nothing is marked present here, so there is nothing to update, yet the call must still end
    // in an insert. The row gets an empty name and cname 0, while g2, whose cname was left at its
    // default, shows 1.
    DbGroupInfo bare;
    bare.gid = "g3";
    bare.cid = "c1";
    bare.presence = 0;
    bare.cname = 0;
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), bare, ER_MOD));
    EXPECT_EQ(Roster("select gid,name,status,cname from t_groups where gid!='g1' order by gid;"), "g2|b|0|1\ng3||0|0\n");

    // Rights and settings are written only with their bits; the new bits of
    // rxflag to video each select their column.
    struct Row {
        // Pairs a presence bit with its column. The order of the entries must match the column
        // list of the select in the loop, because the expected text is built by walking this
        // array.
        uint32_t bit;
        const char* column;
    } rows[] = { { DbGroupInfo::kHasAuth, "auth" }, { DbGroupInfo::kHasRxflag, "rxflag" },
        { DbGroupInfo::kHasAudio, "audio" }, { DbGroupInfo::kHasShare, "share" }, { DbGroupInfo::kHasSpeak, "speak" },
        { DbGroupInfo::kHasNote, "note" }, { DbGroupInfo::kHasCname, "cname" }, { DbGroupInfo::kHasVideo, "video" } };
    // Each round resets all eight columns to 5 and then sends a record with zeros in all eight
    // fields but a single bit. Only the column of that bit may turn to 0.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        Roster("update t_groups set auth=5,rxflag=5,audio=5,share=5,speak=5,note=5,cname=5,video=5 where gid='g2';");
        DbGroupInfo change;
        change.gid = "g2";
        change.cid = "c1";
        change.presence = row.bit;
        change.auth = change.rxflag = change.audio = change.share = change.speak = change.note = change.cname
            = change.video = 0;
        ASSERT_TRUE(groups->OpGroupInfo(roster.get(), change, ER_MOD));
        std::string expected;
        // For the audio round this builds "5|5|0|5|5|5|5|5": the third entry has the bit under
        // test, the others keep the 5 from the reset.
        for (const Row& other : rows)
            expected += std::string(expected.empty() ? "" : "|") + (other.bit == row.bit ? "0" : "5");
        EXPECT_EQ(Roster("select auth,rxflag,audio,share,speak,note,cname,video from t_groups where gid='g2';"),
            expected + "\n");
        // The record has an empty name and no bit for it, so name, type and maxnum must survive
        // from the first insert of g2.
        EXPECT_EQ(Roster("select name,type,maxnum from t_groups where gid='g2';"), "b|1|200\n");
    }

    // Status 0 is written when its bit is set.
    DbGroupInfo back;
    back.gid = "g1";
    back.cid = "c1";
    back.presence = 0;
    int32_t zero = 0;
    // g1 still has status 1 from the delete above. A plain 0 looks the same as a field nobody
    // filled in, so the setter takes a pointer and the bit tells the two apart. This is how a left
    // group becomes joined again.
    back.SetStatus(&zero);
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), back, ER_MOD));
    EXPECT_EQ(Roster("select status,name from t_groups where gid='g1';"), "0|" + renamed + "\n");
}

TEST_F(GroupStoreTest, MemberWritesKeepCurnumInStep)
{
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g1", "team"), ER_ADD));
    // Reads the stored count afresh at each call, so it can be compared after every step.
    auto curnum = [&] { return Roster("select curnum from t_groups where gid='g1';"); };

    ASSERT_TRUE(groups->OpGroupUser(roster.get(), Member("u1", "Ann"), ER_ADD));
    ASSERT_TRUE(groups->OpGroupUser(roster.get(), Member("u2", "Bo"), ER_ADD));
    EXPECT_EQ(curnum(), "2\n");

    // The same member again: no count, name, type and times updated, status kept.
    DbGroupUser again = Member("u1", "Annie", 2);
    again.status = 9;
    again.createtime = 20;
    again.updatetime = 21;
    ASSERT_TRUE(groups->OpGroupUser(roster.get(), again, ER_ADD));
    EXPECT_EQ(curnum(), "2\n");
    EXPECT_EQ(Roster("select name,type,status,createtime,updatetime from t_groupusers where uid='u1';"),
        "Annie|2|1|20|21\n");

    // Modify writes only name, type and times, and never the count.
    DbGroupUser card = Member("u2", "", 0);
    card.createtime = 0;
    card.updatetime = 99;
    card.audio = 0;
    ASSERT_TRUE(groups->OpGroupUser(roster.get(), card, ER_MOD));
    EXPECT_EQ(Roster("select name,type,updatetime,audio from t_groupusers where uid='u2';"), "Bo|1|99|1\n");
    EXPECT_EQ(curnum(), "2\n");

    ASSERT_TRUE(groups->OpGroupUser(roster.get(), Member("u2", ""), ER_DEL));
    EXPECT_EQ(curnum(), "1\n");
    // Deleting somebody who is not a member succeeds but removes no row, so the count must stay at
    // 1. Lowering it without looking at the deleted rows would give 0 here.
    ASSERT_TRUE(groups->OpGroupUser(roster.get(), Member("nobody", ""), ER_DEL));
    EXPECT_EQ(curnum(), "1\n");
    EXPECT_EQ(Roster("select uid from t_groupusers;"), "u1\n");

    // A member of a group without a row: the insert stands, no count anywhere.
    DbGroupUser stray = Member("u3", "Cy");
    stray.gid = "g9";
    // The call succeeds although no row in t_groups can take the new count; a missing group is no
    // reason to reject or undo the member.
    ASSERT_TRUE(groups->OpGroupUser(roster.get(), stray, ER_ADD));
    EXPECT_EQ(Roster("select gid,uid,name from t_groupusers where uid='u3';"), "g9|u3|Cy\n");

    // Update times of member lists.
    EXPECT_EQ(groups->GetGroupUserUpdateTime(roster.get(), { "g1", "c1" }), 0);
    // The second call replaces the first value, which leaves one row per group. The times do not
    // fit in 32 bits, so a narrowed value would fail the comparison.
    EXPECT_TRUE(groups->SetGroupUserUpdateTime(roster.get(), { "g1", "c1" }, 1700000000123));
    EXPECT_TRUE(groups->SetGroupUserUpdateTime(roster.get(), { "g1", "c1" }, 1700000000456));
    EXPECT_EQ(groups->GetGroupUserUpdateTime(roster.get(), { "g1", "c1" }), 1700000000456);
    EXPECT_EQ(Roster("select * from t_groupuser_updatetime;"), "g1|c1|1700000000456\n");
}

TEST_F(GroupStoreTest, ListsFiltersRolesAndMembers)
{
    // Rows are inserted from outside so that reading is tested apart from the store's own writes.
    // The user "me" is in g1 with type 3, has no row in g3, and appears twice in g2: once under c1
    // with type 2 and once under c9 with type 1.
    Roster("insert into t_groups(gid,cid,name,pinyin,pyhead,status,curnum,rxflag) values"
           "('g1','c1','Alpha','alpha','a',0,3,1),('g2','c1','Beta','beta','b',1,0,0),"
           "('g3','c1','Gamma','gamma','g',0,0,0);"
           "insert into t_groupusers(gid,cid,uid,ucid,name,type) values"
           "('g1','c1','me','c1','',3),('g1','c1','u2','c1','Card',1),('g1','c1','u3','c1','',1),"
           "('g2','c1','me','c1','',2),('g2','c1','me','c9','',1);"
           "insert into t_user(uid,cid,name,mobile) values('me','c1','Myself','100'),('u2','c1','Bob','200');");

    // Writes each group as gid:role:status. "g2:2:1" shows that the role came from the c1 row and
    // not from c9, and "g3:0:0" that a group without an own member row is still listed, with role
    // 0.
    auto listed = [&](int32_t filter) {
        std::string out;
        for (const DbGroupInfo& g : groups->GetGroupList(roster.get(), filter, me))
            out += g.gid + ":" + std::to_string(g.role) + ":" + std::to_string(g.status) + " ";
        return out;
    };
    EXPECT_EQ(listed(GROUP_JOINED), "g1:3:0 g3:0:0 ");
    EXPECT_EQ(listed(GROUP_LEFT), "g2:2:1 ");
    EXPECT_EQ(listed(GROUP_ALL), "g1:3:0 g2:2:1 g3:0:0 ");
    // An unknown filter yields an empty list, not all groups.
    EXPECT_EQ(listed(5), "");

    DbGroupInfo one = groups->GetGroupInfo(roster.get(), { "g1", "c1" }, me);
    EXPECT_EQ(one.name, "Alpha");
    EXPECT_EQ(one.curnum, 3);
    EXPECT_EQ(one.role, 3);
    EXPECT_EQ(one.rxflag, 0) << "rxflag is written, never read back";
    // A group that does not exist comes back as a record with an empty gid, which is how a caller
    // can tell.
    EXPECT_EQ(groups->GetGroupInfo(roster.get(), { "g7", "c1" }, me).gid, "");

    // The indexes below follow the order in which the member rows were inserted.
    std::vector<DbGroupUser> users = groups->GetGroupUsers(roster.get(), { "g1", "c1" });
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].uname, "Myself"); // empty name: the user's
    EXPECT_EQ(users[0].user.mobile, "100");
    EXPECT_EQ(users[0].type, 3);
    EXPECT_EQ(users[1].uname, "Card"); // its own name stays
    EXPECT_EQ(users[1].user.name, "Bob");
    EXPECT_EQ(users[2].uname, ""); // no t_user row
    EXPECT_EQ(users[2].user.uid, "");
    EXPECT_TRUE(groups->GetGroupUsers(roster.get(), { "g3", "c1" }).empty());

    // Combines the two reads checked above, the group record and its member list, in one result.
    DbGroupDetail detail = groups->GetGroupDetail(roster.get(), { "g1", "c1" }, me);
    EXPECT_EQ(detail.info.gid, "g1");
    EXPECT_EQ(detail.users.size(), 3u);
}

TEST_F(GroupStoreTest, SearchByNameAndPinyin)
{
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g1", "开发组"), ER_ADD));
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g2", "O'Neil's"), ER_ADD));
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g3", "测试组"), ER_ADD));
    // The record passed here has an empty name, yet "zu" still finds g3 among the left groups
    // below. Marking a group as left must therefore not overwrite its name or pinyin.
    ASSERT_TRUE(groups->OpGroupInfo(roster.get(), Group("g3", ""), ER_DEL));
    // The user's own member row is left; the group's status alone decides.
    Roster("insert into t_groupusers(gid,cid,uid,ucid,status,delflag) values('g1','c1','me','c1',6,1);");

    std::string initials, fulls;
    MakePinyinFields("开发组", fulls, initials);
    // The cases cover a prefix of the initials, part of the Chinese name, and full pinyin matched
    // away from its start: "zu" is the last syllable of both Chinese names. "'neil'" finds
    // "O'Neil's", so case is ignored and quotes are ordinary characters. If the quote in "' or
    // '1'='1" ended the SQL string, the condition would hold for every group; as plain text it
    // matches none.
    struct Case {
        std::string text;
        int32_t filter;
        const char* found;
    } cases[] = {
        { initials.substr(0, 3), GROUP_JOINED, "g1 " },
        { "开发", GROUP_JOINED, "g1 " },
        { "'neil'", GROUP_JOINED, "g2 " },
        { "' or '1'='1", GROUP_ALL, "" },
        { "zu", GROUP_JOINED, "g1 " },
        { "zu", GROUP_LEFT, "g3 " },
        { "zu", GROUP_ALL, "g1 g3 " },
        { "zu", 5, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.filter));
        std::string out;
        for (const DbGroupInfo& g : groups->SearchGroupList(roster.get(), c.text, me, c.filter))
            out += g.gid + " ";
        EXPECT_EQ(out, c.found);
    }
}

TEST_F(GroupStoreTest, ActionRowsAndTheirUsers)
{
    std::vector<std::string> logged;
    // The calls below return true whichever statement took effect, so the log text is used to see
    // which SQL ran. Records of other functions are dropped, which keeps the counts exact.
    netkit::LogHook previous = netkit::SetLogHook([&](const netkit::LogRecord& record) {
        if (record.function == "KivoSdk::CxDbGroup::OpGroupAction")
            logged.emplace_back(record.text);
    });

    DbGroupAction a;
    a.msgid = "m1";
    a.gid = "g1";
    a.gcid = "c1";
    a.gname = "team";
    a.ouid = "u9";
    a.ocid = "c1";
    a.oname = "Op";
    a.cmd = 4111;
    // The quotes in the second name check that the JSON writer escapes them.
    a.users = { User("u1", "Ann"), User("u2", "Bo \"B\"") };
    a.details = "agree";
    a.msgtime = 1700000000005;
    a.status = 0;
    // Modify of a msgid without a row inserts the whole action.
    ASSERT_TRUE(groups->OpGroupAction(msg.get(), a, ER_MOD));
    // Two entries mean that the update ran first, touched no row, and was followed by the insert.
    // The update text has no status because 0 counts as not given. rfind with position 0 tests for
    // a prefix, so whatever follows the arrow is left open.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].rfind("OpGroupAction-ER_MOD-sql=update 't_group_action' set details='agree',msgtime=1700000000005 "
                              "where msgid='m1';------>", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("OpGroupAction-ER_MOD--1-sql=insert into 't_group_action'", 0), 0u) << logged[1];
    EXPECT_EQ(Msg("select msgid,msgtime,cmd,gid,gcid,gname,ouid,ocid,oname,details,status from t_group_action;"),
        "m1|1700000000005|4111|g1|c1|team|u9|c1|Op|agree|0\n");

    // ojsobj, as another reader sees it.
    std::string ojsobj = Msg("select ojsobj from t_group_action;");
    // Script and JSON go through files, so the quotes in the JSON never pass through the shell.
    std::string script = dir.File("check.py");
    FILE* f = fopen(script.c_str(), "w");
    fputs("import json,sys\nv=json.loads(sys.stdin.read())\n"
          "print(';'.join('%s,%s,%s,%d' % (u['uid'],u['cid'],u['name'],u['type']) for u in v))\n",
        f);
    fclose(f);
    std::string json = dir.File("ojsobj.json");
    f = fopen(json.c_str(), "w");
    fputs(ojsobj.c_str(), f);
    // Closing flushes the text; Python is started only afterwards and so reads the complete JSON.
    fclose(f);
    FILE* py = popen(("python3 '" + script + "' < '" + json + "'").c_str(), "r");
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, py);
    pclose(py);
    EXPECT_EQ(std::string(buf, n), "u1,c1,Ann,2;u2,c1,Bo \"B\",2\n");

    DbGroupAction read;
    ASSERT_TRUE(groups->GetGroupAction(msg.get(), "m1", read));
    EXPECT_EQ(read.gname, "team");
    // Full round trip: the users, including the quoted name, went through the JSON column and
    // compare equal to the originals.
    EXPECT_EQ(read.users, a.users);
    EXPECT_EQ(read.msgtime, a.msgtime);

    // Modify with nothing to assign tries the insert, which the key refuses.
    logged.clear();
    // Only msgid is filled in, so no update can be built and the insert is the single logged
    // statement. The call still returns true and the stored row stays as it was.
    DbGroupAction nothing;
    nothing.msgid = "m1";
    ASSERT_TRUE(groups->OpGroupAction(msg.get(), nothing, ER_MOD));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("OpGroupAction-ER_MOD--1-sql=", 0), 0u);
    EXPECT_EQ(Msg("select gname,details,status,msgtime from t_group_action;"), "team|agree|0|1700000000005\n");

    // Add of an existing msgid updates details, status and msgtime only.
    logged.clear();
    // gname differs too, but the stored "team" must win. The msgtime of 7 is far older than the
    // stored one and replaces it all the same, so the store does not compare times.
    DbGroupAction later = a;
    later.gname = "other";
    later.details = "refuse";
    later.status = 3;
    later.msgtime = 7;
    ASSERT_TRUE(groups->OpGroupAction(msg.get(), later, ER_ADD));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("OpGroupAction--sql=insert into", 0), 0u);
    EXPECT_EQ(Msg("select gname,details,status,msgtime from t_group_action;"), "team|refuse|3|7\n");
    netkit::SetLogHook(previous);

    // Broken or empty users: the rest of the row reads normally.
    Msg("insert into t_group_action(msgid,gid,ojsobj) values('e1','g1','[]'),('e2','g1',''),('e3','g1','{\"uid\":1'),"
        "('e4','g1','[{\"uid\":\"x\"},{\"uid\":\"y\",\"cid\":\"c\"}]'),('e5','g1',NULL);");
    // Unreadable or missing JSON must not make the whole read fail: the call returns true with no
    // users. In e4 the first entry has no cid and is left out, the second is complete, which gives
    // 1.
    struct Case {
        const char* msgid;
        size_t users;
    } cases[] = { { "e1", 0 }, { "e2", 0 }, { "e3", 0 }, { "e4", 1 }, { "e5", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msgid);
        DbGroupAction row;
        ASSERT_TRUE(groups->GetGroupAction(msg.get(), c.msgid, row));
        EXPECT_EQ(row.gid, "g1");
        EXPECT_EQ(row.users.size(), c.users);
    }

    // No row: false, the record as it was.
    DbGroupAction kept;
    kept.gname = "mine";
    EXPECT_FALSE(groups->GetGroupAction(msg.get(), "none", kept));
    EXPECT_EQ(kept.gname, "mine");

    // Removes the row by msgid. The count is limited to m1 because the rows e1 to e5 are still in
    // the table.
    ASSERT_TRUE(groups->OpGroupAction(msg.get(), a, ER_DEL));
    EXPECT_EQ(Msg("select count(*) from t_group_action where msgid='m1';"), "0\n");
}

TEST_F(GroupStoreTest, JsonOfUsers)
{
    EXPECT_EQ(GroupUsersToJson({}), "[]");
    std::vector<kivo::group_user_t> users;
    EXPECT_TRUE(GroupUsersFromJson("[]", users));
    // Parsing appends to the vector and keeps what it could read. Here "a" is added although the
    // call returns false for the last entry without a uid. The next call skips its first entry,
    // adds "b" and returns true, so the result alone does not tell whether entries were dropped.
    EXPECT_FALSE(GroupUsersFromJson("[{\"uid\":\"a\",\"cid\":\"c\"},{\"cid\":\"c\"}]", users));
    EXPECT_TRUE(GroupUsersFromJson("[{\"cid\":\"c\"},{\"uid\":\"b\",\"cid\":\"c\"}]", users));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].uid, "a");
    EXPECT_EQ(users[1].uid, "b");
    // Text that is no JSON returns false and leaves the two users already collected in place.
    EXPECT_FALSE(GroupUsersFromJson("not json", users));
    EXPECT_EQ(users.size(), 2u);
}

TEST_F(GroupStoreTest, ClosedOrMissingDatabaseRunsNothing)
{
    // The objects stay valid and only their files are closed, so each call has to notice that by
    // itself and report failure in its own way: false, 0 or an empty list.
    roster->close();
    msg->close();
    DbGroupAction action;
    EXPECT_FALSE(groups->OpGroupInfo(roster.get(), Group("g1", "x"), ER_ADD));
    EXPECT_FALSE(groups->OpGroupUser(roster.get(), Member("u1", "x"), ER_ADD));
    EXPECT_FALSE(groups->OpGroupAction(msg.get(), action, ER_ADD));
    EXPECT_FALSE(groups->GetGroupAction(msg.get(), "m", action));
    EXPECT_FALSE(groups->SetGroupUserUpdateTime(roster.get(), { "g1", "c1" }, 5));
    // 0 is also the answer for a group without a stored time, so a caller cannot tell the two
    // cases apart.
    EXPECT_EQ(groups->GetGroupUserUpdateTime(roster.get(), { "g1", "c1" }), 0);
    // A null database pointer is accepted as well and gives an empty list.
    EXPECT_TRUE(groups->GetGroupList(nullptr, GROUP_ALL, me).empty());
    EXPECT_TRUE(groups->GetGroupDetail(roster.get(), { "g1", "c1" }, me).users.empty());
    // Codes other than add, delete and modify run nothing on an open file.
    ASSERT_TRUE(roster->open());
    // An unknown code counts as success even though nothing is run. The count of 0 also confirms
    // that the add attempted on the closed file left no row behind.
    EXPECT_TRUE(groups->OpGroupInfo(roster.get(), Group("g1", "x"), 7));
    EXPECT_EQ(Roster("select count(*) from t_groups;"), "0\n");
}

} // namespace
