// Paging, filtering and deleting a conversation's history in msg.db. The rows
// are written by the sqlite3 command line and what is left after a delete is
// read by it.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Message times are this base plus a small number, so row i has time kT0+i and expected ranges can
// be read off directly.
constexpr int64_t kT0 = 1700000000000;

// Gives each test a database whose rows were put in with plain SQL, so the reading code is tested
// without relying on the writing code. store is not owned here; db is.
class MessageHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        db = store->OpenDb(dir.File("msg.db"), "");
        ASSERT_TRUE(store->InitMsgTbl(db.get()));
        // 25 messages of u1 (times kT0+1..kT0+25, status alternating 0/1,
        // texts "m1".."m25"), 5 of u2, and 25 of group g1 beside 5 of g2.
        Cli("with recursive n(i) as (select 1 union all select i+1 from n where i<25) "
            "insert into t_chat_message(msgid,msgtime,status,uid,cid,uname,message,type,json_details) "
            "select 'c'||i," + std::to_string(kT0) + "+i,i%2,'u1','c1','Ann','m'||i,0,'m'||i from n;"
            "with recursive n(i) as (select 1 union all select i+1 from n where i<5) "
            "insert into t_chat_message(msgid,msgtime,uid,cid,message,type,json_details) "
            "select 'd'||i," + std::to_string(kT0) + "+i,'u2','c1','m'||i,0,'m'||i from n;"
            "with recursive n(i) as (select 1 union all select i+1 from n where i<30) "
            "insert into t_group_message(msgid,msgtime,gid,gcid,uid,ucid,message,type,json_details) "
            "select 'g'||i," + std::to_string(kT0) + "+i,case when i<=25 then 'g1' else 'g2' end,'c1','u7','c1',"
            "'m'||i,0,'m'||i from n;"
            "insert into t_group_action(msgid,msgtime,cmd,gid,gcid,ojsobj) values"
            "('a1',10,4111,'g1','c1','[{\"uid\":\"u1\",\"cid\":\"c1\",\"name\":\"Ann\",\"type\":0}]'),"
            "('a2',20,4113,'g2','c1','[]'),('a3',30,4127,'g3','c9','');");
    }

    // Works on the same file from outside while db is open, so it sees what has really been
    // written.
    std::string Cli(const std::string& sql) { return Sqlite3(dir.File("msg.db"), sql); }

    // Passing pages as 0 asks the store to count them; a positive value is taken as already known.
    static st_msg_query Query(int32_t count, int32_t page, int32_t pages = 0)
    {
        st_msg_query q;
        q.count = count;
        q.page = page;
        q.pages = pages;
        return q;
    }

    // Puts a space after each id, the last one included, which is why the expected strings end in
    // a space. The order is that of the result list.
    static std::string Ids(const st_msg_query& result)
    {
        std::string out;
        for (const st_chat_info& m : result.result)
            out += m.msgid + " ";
        return out;
    }

    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
    const st_chat_peer chat { "u1", "c1", "", SESSION_CHAT };
    const st_chat_peer group { "g1", "c1", "", SESSION_GROUP };
};

TEST_F(MessageHistoryTest, PagesNewestFirst)
{
    // 25 rows at 10 per page make 3 pages, and page 3 holds the remaining 5. A given page count is
    // not checked against the table, so 7 comes back as 7. A count of 0 yields no pages and no
    // rows.
    struct Case {
        const char* name;
        st_msg_query query;
        int32_t pages;
        const char* ids;
    } cases[] = {
        { "first page counts", Query(10, 1), 3, "c25 c24 c23 c22 c21 c20 c19 c18 c17 c16 " },
        { "last page with known pages", Query(10, 3, 3), 3, "c5 c4 c3 c2 c1 " },
        { "known pages are taken as given", Query(10, 2, 7), 7, "c15 c14 c13 c12 c11 c10 c9 c8 c7 c6 " },
        { "beyond the last page", Query(10, 4), 3, "" },
        { "count 0", Query(0, 1), 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st_msg_query result = store->MxQueryMessages(db.get(), chat, c.query);
        EXPECT_EQ(result.pages, c.pages);
        // page and count come back as they were asked for, even when the list is empty.
        EXPECT_EQ(result.page, c.query.page);
        EXPECT_EQ(result.count, c.query.count);
        EXPECT_EQ(Ids(result), c.ids);
    }

    // Page 0: everything, newest first, pages counted as for page 1.
    st_msg_query all = store->MxQueryMessages(db.get(), chat, Query(10, 0));
    // The list holds all 25 rows while pages is still worked out from the count of 10.
    EXPECT_EQ(all.pages, 3);
    ASSERT_EQ(all.result.size(), 25u);
    EXPECT_EQ(all.result.front().msgid, "c25");
    EXPECT_EQ(all.result.front().name, "Ann");
    EXPECT_EQ(all.result.front().parts[0]->GetText(), "m25");
    EXPECT_EQ(all.result.back().msgid, "c1");

    // A group conversation reads group rows of its own group only.
    st_msg_query g = store->MxQueryMessages(db.get(), group, Query(10, 3));
    EXPECT_EQ(g.pages, 3);
    // These are message ids: the group "g1" owns the messages g1 to g25, and its third page holds
    // the oldest five.
    EXPECT_EQ(Ids(g), "g5 g4 g3 g2 g1 ");
    EXPECT_EQ(g.result.front().type, SESSION_GROUP);
    // In a group row the uid column names the sender, while the conversation is found by gid and
    // gcid.
    EXPECT_EQ(g.result.front().sender_id, "u7");
}

TEST_F(MessageHistoryTest, FiltersOfTimeStatusAndText)
{
    // Two messages get characters that mean something to SQL or to LIKE. Only the message column
    // changes, so a match on them shows that the text filter reads that column.
    Cli("update t_chat_message set message='it''s 100% done' where msgid='c3';"
        "update t_chat_message set message='a_b' where msgid='c4';");
    // Runs an unpaged query and lets the caller set just the filters under test.
    auto query = [&](const st_chat_peer& key, auto fill) {
        st_msg_query q = Query(100, 0);
        fill(q);
        return Ids(store->MxQueryMessages(db.get(), key, q));
    };
    // lstart 0: no time range, whatever lend says.
    st_msg_query endOnly = Query(100, 0);
    endOnly.lend = kT0 + 2;
    EXPECT_EQ(store->MxQueryMessages(db.get(), chat, endOnly).result.size(), 25u);
    // Both ends of the range are included: 20 to 22 gives three messages.
    EXPECT_EQ(query(chat, [](st_msg_query& q) { q.lstart = kT0 + 20, q.lend = kT0 + 22; }), "c22 c21 c20 ");
    // Status was set to i%2, so 0 selects the even messages. The filters are combined: of 20 to
    // 25, messages 20, 22 and 24 remain.
    EXPECT_EQ(query(chat, [](st_msg_query& q) { q.lstart = kT0 + 20, q.lend = kT0 + 25, q.status = 0; }), "c24 c22 c20 ");
    // A status of -1 means no status filter, so odd and even messages both come back.
    EXPECT_EQ(query(chat, [](st_msg_query& q) { q.lstart = kT0 + 20, q.lend = kT0 + 23, q.status = -1; }),
        "c23 c22 c21 c20 ");

    // The text is searched as a substring, so "M2" finds m2 and m20 to m25. Wildcards in it keep
    // their LIKE meaning: "%" matches all 25 messages, not just the one containing a percent sign.
    // Quotes and SQL words stay data and match nothing.
    struct Text {
        const char* text;
        const char* ids;
    } texts[] = {
        { "it's", "c3 " },
        { "100%", "c3 " },
        { "M2", "c25 c24 c23 c22 c21 c20 c2 " }, // ASCII letters match in any case
        { "a_b", "c4 " },
        { "%", "c25 c24 c23 c22 c21 c20 c19 c18 c17 c16 c15 c14 c13 c12 c11 c10 c9 c8 c7 c6 c5 c4 c3 c2 c1 " },
        { "' or '1'='1", "" },
        { "x'); delete from t_chat_message; --", "" },
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(query(chat, [&](st_msg_query& q) { q.text = t.text; }), t.ids);
    }
    // Still the 25 rows of u1 and the 5 of u2, so the delete statement inside the last text was
    // not run.
    EXPECT_EQ(Cli("select count(*) from t_chat_message;"), "30\n");

    // A key with an empty id: only the time range, over every conversation.
    st_chat_peer anyone { "", "", "", SESSION_CHAT };
    // Messages of u1 and u2 appear together because no conversation condition is added.
    EXPECT_EQ(query(anyone, [](st_msg_query& q) { q.lstart = kT0 + 4, q.lend = kT0 + 5; }), "c5 d5 c4 d4 ");
    st_msg_query range = Query(10, 1);
    range.lstart = kT0 + 4;
    range.lend = kT0 + 5;
    netkit::SqlQuery values;
    // The builder returns the condition and is also handed the query object. It runs before
    // SetSql, so SetSql must not discard what the builder placed there.
    values.SetSql(BuildMessageCondition(anyone, range, values));
    EXPECT_EQ(values.ToString(), "where (msgtime>=1700000000004 and msgtime<=1700000000005)");
    range.status = 2;
    range.text = "it's";
    netkit::SqlQuery all;
    // Condition, order and page are joined in the order SQL demands. Page 1 with 10 rows becomes
    // "limit 0,10", the offset being (1-1)*10, and the quote in the text is doubled.
    all.SetSql(BuildMessageCondition(group, range, all) + BuildMessageOrder() + BuildMessagePage(range, all));
    EXPECT_EQ(all.ToString(),
        "where (gid='g1' and gcid='c1') and (msgtime>=1700000000004 and msgtime<=1700000000005) and status =2 and "
        "message like '%it''s%' order by msgtime desc limit 0,10 ");
}

// The key names g1, yet actions of g2 and g3 come back too: for this type the id does not narrow
// the query. Three actions at two per page make 2 pages, newest first, so a3 leads.
TEST_F(MessageHistoryTest, GroupActionsOfEveryGroup)
{
    st_chat_peer actions { "g1", "c1", "", SESSION_GROUP_ACTION };
    st_msg_query result = store->MxQueryMessages(db.get(), actions, Query(2, 1));
    EXPECT_EQ(result.pages, 2);
    ASSERT_EQ(result.result.size(), 2u);
    const st_chat_info& newest = result.result.front();
    EXPECT_EQ(newest.msgid, "") << "only the part is filled";
    ASSERT_EQ(newest.parts.size(), 1u);
    ASSERT_EQ(newest.parts[0]->GetType(), NODE_GROUP_ACTION);
    EXPECT_EQ(static_cast<const SubMsgGpAction*>(newest.parts[0])->action.msgid, "a3");
    const auto* second = static_cast<const SubMsgGpAction*>(result.result.back().parts[0]);
    EXPECT_EQ(second->action.gid, "g2");

    st_msg_query range = Query(10, 1);
    range.lstart = 5;
    range.lend = 15;
    result = store->MxQueryMessages(db.get(), actions, range);
    // Of the times 10, 20 and 30 only 10 lies within 5 to 15; the time range does apply to
    // actions.
    ASSERT_EQ(result.result.size(), 1u);
    const auto* first = static_cast<const SubMsgGpAction*>(result.result.front().parts[0]);
    EXPECT_EQ(first->action.cmd, 4111);
    // The users come from the JSON array stored in the ojsobj column.
    ASSERT_EQ(first->action.users.size(), 1u);
    EXPECT_EQ(first->action.users[0].GetOptionalText(), "Ann");

    // t_group_action has no message column: a text makes the query fail.
    st_msg_query text = Query(10, 1);
    text.text = "x";
    result = store->MxQueryMessages(db.get(), actions, text);
    EXPECT_TRUE(result.result.empty());
    // The failed query reports 0 pages, the same answer as for an empty result.
    EXPECT_EQ(result.pages, 0);

    // Type 3 has no table: pages keeps its input, the list stays empty.
    st_chat_peer none { "u1", "c1", "", SESSION_NONE };
    result = store->MxQueryMessages(db.get(), none, Query(10, 1, -4));
    // The value goes in as -4 and comes back as -4, which shows that no counting took place.
    EXPECT_EQ(result.pages, -4);
    EXPECT_TRUE(result.result.empty());
    EXPECT_FALSE(store->MxDeleteMessages(db.get(), none, Query(0, 0)));
}

TEST_F(MessageHistoryTest, DeletesWhatTheFilterMatches)
{
    st_msg_query old = Query(0, 0);
    old.lstart = kT0 + 1;
    old.lend = kT0 + 20;
    // The range removes c1 to c20 and leaves five rows, the earliest at kT0+21. The rows of u2 lie
    // in the same range but belong to another conversation and stay.
    ASSERT_TRUE(store->MxDeleteMessages(db.get(), chat, old));
    EXPECT_EQ(Cli("select uid,count(*),min(msgtime)-" + std::to_string(kT0) + " from t_chat_message group by uid;"),
        "u1|5|21\nu2|5|1\n");

    // A chat key without a filter: its conversation, and only it.
    ASSERT_TRUE(store->MxDeleteMessages(db.get(), chat, Query(5, 2, 9)));
    EXPECT_EQ(Cli("select uid,count(*) from t_chat_message group by uid;"), "u2|5\n");
    ASSERT_TRUE(store->MxDeleteMessages(db.get(), group, Query(0, 0)));
    EXPECT_EQ(Cli("select gid,count(*) from t_group_message group by gid;"), "g2|5\n");

    // Type 9 deletes the actions of every group; an empty id with no filter
    // empties the whole table.
    ASSERT_TRUE(store->MxDeleteMessages(db.get(), { "g1", "c1", "", SESSION_GROUP_ACTION }, Query(0, 0)));
    EXPECT_EQ(Cli("select count(*) from t_group_action;"), "0\n");
    // The five messages of u2 were still there until this call.
    ASSERT_TRUE(store->MxDeleteMessages(db.get(), { "", "", "", SESSION_CHAT }, Query(0, 0)));
    EXPECT_EQ(Cli("select count(*) from t_chat_message;"), "0\n");

    // The object outlives its connection, so the calls below get a valid pointer to a closed
    // database and must answer with failure.
    db->close();
    EXPECT_FALSE(store->MxDeleteMessages(db.get(), chat, Query(0, 0)));
    st_msg_query closed = store->MxQueryMessages(db.get(), chat, Query(10, 1, 0));
    EXPECT_TRUE(closed.result.empty());
    EXPECT_EQ(closed.pages, 0);
    // The request's count is copied to the answer even when nothing could be read.
    EXPECT_EQ(closed.count, 10);
}

} // namespace
