// The root's store operations on real roster.db and msg.db files: rows made
// and read back with the sqlite3 command line.

#include "store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"

#include <string>
#include <vector>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;

// d0 holds d1 and d2, and d10 lies below d1. u1 belongs to both d1 and d10, which shows whether
// people or memberships are counted. The four memberships cover three people.
constexpr const char* kRoster
    = "insert into t_customer(cid,name) values('c1','One');"
      "insert into t_department(did,cid,name,pdid,level,sort,path) values"
      "('d0','c1','Top','',1,0,'d0'),('d1','c1','Sales','d0',2,1,'d0/d1'),('d2','c1','Ops','d0',2,2,'d0/d2'),"
      "('d10','c1','Tenth','d1',3,3,'d0/d1/d10');"
      "insert into t_user(uid,cid,name) values('u1','c1','Ann'),('u2','c1','Bo'),('u3','c1','Cy');"
      "insert into t_department_user(did,uid,cid,sort) values('d1','u1','c1',0),('d10','u2','c1',1),"
      "('d2','u3','c1',2),('d10','u1','c1',3);";

class SdkStoreOps : public ::testing::Test {
protected:
    // InitUser is left out on purpose, so that a test can also look at the SDK before the user's
    // stores are open.
    void SetUp() override
    {
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        sdk->Login("alice", "SID", "me", "c1", "");
    }
    // Tests that need the stores call this first. A failing ASSERT only leaves this helper, so the
    // test that called it would go on and fail at its own checks.
    void OpenUser()
    {
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
        Roster(kRoster);
    }
    std::string Roster(const std::string& sql) { return Sqlite3(dir.File("u/roster.db"), sql); }
    std::string Msg(const std::string& sql) { return Sqlite3(dir.File("u/msg.db"), sql); }

    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

TEST_F(SdkStoreOps, BeforeInitUserEveryOperationGivesItsEmptyResult)
{
    CxRosterResult list;
    EXPECT_TRUE(sdk->GetCustomers().GetListResult().empty());
    EXPECT_TRUE(sdk->GetUserById({ "u1", "c1" }).uid.empty());
    EXPECT_TRUE(sdk->GetDeptById({ "d1", "c1" }).did.empty());
    // -1 keeps "no store" apart from a department that really has nobody, which would be 0.
    EXPECT_EQ(sdk->GetUserCountUnderPath({ "d0", "c1" }, "d0"), -1);
    // An empty list of totals fails here only because the store is closed. Once it is open, the
    // same call answers true.
    EXPECT_FALSE(sdk->UpdateDeptTotals({}));
    EXPECT_FALSE(sdk->UpdateDeptTotal({ "d1", "c1", 0, 0 }, 3));
    EXPECT_TRUE(sdk->SearchRoster({ "a" }).GetMapResult().empty());
    EXPECT_FALSE(sdk->GetFirstLevelDept({ "d0", "c1" }, list, {}));
    EXPECT_FALSE(sdk->GetDeptUsers({ "d1", "c1" }, list, {}));
    EXPECT_TRUE(list.GetListResult().empty());
    EXPECT_TRUE(sdk->GetMessages({ "p1", "c1", "", 1 }, st_msg_query {}).result.empty());
    EXPECT_FALSE(sdk->DeleteMessage({ "p1", "c1", "", 1 }, "m1"));
    EXPECT_FALSE(sdk->DeleteAllSessions());
    // None of these calls leaves an error code, so a caller has to go by the empty or false
    // results.
    EXPECT_EQ(sdk->GetSdkError()->GetErrorCode(), 0);
}

TEST_F(SdkStoreOps, RosterQueriesAnswerFromRosterDb)
{
    OpenUser();
    StRtUser ann = sdk->GetUserById({ "u1", "c1" });
    EXPECT_EQ(ann.name, "Ann");
    // One entry for each membership, here d1 and d10.
    EXPECT_EQ(ann.depts.size(), 2u);
    EXPECT_EQ(sdk->GetDeptById({ "d1", "c1" }).name, "Sales");
    // u1 is in d1 and d10, and u2 in d10. Three memberships lie under the path, but u1 counts
    // once, which gives 2.
    EXPECT_EQ(sdk->GetUserCountUnderPath({ "d1", "c1" }, "d0/d1"), 2);
    EXPECT_EQ(sdk->GetUserCountUnderPath({ "d0", "c1" }, "d0"), 3);
    EXPECT_EQ(sdk->GetCustomers().GetListResult().size(), 1u);
    EXPECT_EQ(sdk->GetDeptsByLevel("c1", 2).GetListResult().size(), 2u);
    // The unknown dx is left out of the map instead of standing there as an empty entry.
    EXPECT_EQ(sdk->GetDeptsByIds({ "d1", "d2", "dx" }).GetMapResult().size(), 2u);
    // Map keys are made of the user id, the customer id and a trailing 1, so a lookup needs the
    // whole key and not just the user id.
    EXPECT_EQ(sdk->GetUsersByIds({ "u2" }).GetMapResult().count("u2::c1::1"), 1u);
    // The path d0/d1/d10 gives one item for each department on the way down.
    EXPECT_EQ(sdk->GetUserDepts({ "u2", "c1" }).depts.at(0).pathitems.size(), 3u);

    CxRosterResult children = sdk->GetDeptChildren({ "d1", "c1" }, kivo_get_option {});
    // Child departments come before the users who sit directly in the department. u2 is missing
    // because he is only in d10.
    ASSERT_EQ(children.GetListResult().size(), 2u); // d10, then u1
    EXPECT_EQ(children.GetListResult()[0]->GetId(), "d10");
    EXPECT_EQ(children.GetListResult()[1]->GetId(), "u1");
    // Both calls add to the same result: d1 and d2 from the first, then the two users of d10, make
    // 4.
    CxRosterResult appended;
    EXPECT_TRUE(sdk->GetFirstLevelDept({ "d0", "c1" }, appended, {}));
    EXPECT_TRUE(sdk->GetDeptUsers({ "d10", "c1" }, appended, {}));
    EXPECT_EQ(appended.GetListResult().size(), 4u);
}

TEST_F(SdkStoreOps, DepartmentTotalsGoInOneTransaction)
{
    OpenUser();
    EXPECT_TRUE(sdk->UpdateDeptTotals({}));
    // The total to store is the fourth field. dx matches no row, and that neither fails the call
    // nor holds back the other two.
    EXPECT_TRUE(sdk->UpdateDeptTotals({ { "d1", "c1", 0, 7 }, { "d2", "c1", 0, 9 }, { "dx", "c1", 0, 1 } }));
    // Departments that were not in the list keep -1, the value a row has before a total is set.
    EXPECT_EQ(Roster("select did,total from t_department order by did;"), "d0|-1\nd1|7\nd10|-1\nd2|9\n");
    // With an empty department id the total goes to every department. The 4 passed separately is
    // stored, not the 8 inside the first argument.
    EXPECT_TRUE(sdk->UpdateDeptTotal({ "", "c1", 8, 0 }, 4));
    EXPECT_EQ(Roster("select distinct total from t_department;"), "4\n");
}

TEST_F(SdkStoreOps, DeletingAMessageMovesOrDropsTheSessionRow)
{
    OpenUser();
    // p1 has an older message to fall back on and p2 has none, so the two session rows must end
    // differently.
    Msg("insert into t_chat_message(msgid,msgtime,status,uid,cid,direction,type,json_details) values"
        "('a1',100,3,'p1','c1',1,0,'first'),('a2',200,3,'p1','c1',1,0,'second'),('b1',100,3,'p2','c1',1,0,'only');"
        "insert into t_session_list(uid,cid,name,type,unreadnum,sestime,msgid,last_chat,msgstatus) values"
        "('p1','c1','P',1,0,200,'a2','second',3),('p2','c1','Q',1,0,100,'b1','only',3);");
    sdk->GetSessionList();
    // a2 was the message the session row showed. The row now takes its id, time and text from a1,
    // the newest one left, and keeps its name P. p2's row is not touched.
    EXPECT_TRUE(sdk->DeleteMessage({ "p1", "c1", "", 1 }, "a2"));
    EXPECT_EQ(Msg("select uid,name,msgid,sestime,last_chat from t_session_list order by uid;"),
        "p1|P|a1|100|first\np2|Q|b1|100|only\n");
    // With b1 gone nothing is left to show, so the session row is dropped as well.
    EXPECT_TRUE(sdk->DeleteMessage({ "p2", "c1", "", 1 }, "b1"));
    EXPECT_EQ(Msg("select uid,msgid from t_session_list;"), "p1|a1\n");
    EXPECT_EQ(Msg("select msgid from t_chat_message;"), "a1\n");

    // A default query sets no limits, so the whole conversation goes, together with its session
    // row.
    EXPECT_TRUE(sdk->DeleteConversation({ "p1", "c1", "", 1 }, st_msg_query {}));
    EXPECT_EQ(Msg("select count(*) from t_chat_message; select count(*) from t_session_list;"), "0\n0\n");
}

TEST_F(SdkStoreOps, StatusUpdatesTouchTheKindsTableAndOnlyIdsOfThisSdk)
{
    OpenUser();
    // Taken from the SDK's own registry, because UpdateMsgStatus refuses ids that did not come
    // from there.
    const std::string id = sdk->GetSdkGuid()->NewGuid();
    // The same id stands in both message tables, so an update that went to the wrong one, or to
    // both, would show.
    Msg("insert into t_chat_message(msgid,msgtime,status,uid,cid) values('" + id + "',10,1,'p1','c1'),('f1',10,1,'p1','c1');"
        "insert into t_group_message(msgid,msgtime,status,gid,gcid) values('" + id + "',10,1,'G1','c1');"
        "insert into t_session_list(uid,cid,type,msgid,msgstatus,sestime) values('G1','c1',2,'" + id + "',1,10);");
    sdk->GetSessionList(); // the session object works on the stored list
    sdk->UpdateMsgStatus(2, id, 3);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorCode(), 0);
    // Kind 2 changes the group row from 1 to 3 and leaves the chat row at 1. The session row that
    // shows this message follows it.
    EXPECT_EQ(Msg("select 'chat',status from t_chat_message where msgid='" + id + "';"
                  "select 'group',status from t_group_message;select msgstatus from t_session_list;"),
        "chat|1\ngroup|3\n3\n");

    // f1 is a stored message, but its id was never handed out by this SDK. The call sets 1011 and
    // leaves the row at 1.
    sdk->UpdateMsgStatus(1, "f1", 3);
    EXPECT_EQ(sdk->GetSdkError()->GetErrorCode(), 1011);
    EXPECT_EQ(Msg("select status from t_chat_message where msgid='f1';"), "1\n");
}

} // namespace
