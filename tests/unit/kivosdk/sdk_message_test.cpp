// The SDK's message part on a real msg.db: rows made and read back with the
// sqlite3 command line, no channel (so every report answers false and the
// local change stays).

#include "store_fixture.h"

#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"

#include <limits>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;

// Partner p1 and group G1 of company c1, rows of either direction and status.
constexpr const char* kRows
    = "insert into t_chat_message(msgid,msgtime,status,uid,cid,direction,type,json_details) values"
      "('a1',100,3,'p1','c1',1,0,'one'),('a2',100,3,'p1','c1',2,0,'two'),('a3',300,3,'p1','c1',1,0,'three'),"
      "('a4',50,1,'p1','c1',2,0,'four'),('a5',100,3,'p2','c1',1,0,'five');"
      "insert into t_group_message(msgid,msgtime,status,gid,gcid,uid,ucid,direction,type,json_details) values"
      "('b1',100,3,'G1','c1','p1','c1',1,0,'x'),('b2',100,3,'G1','c1','me','c1',2,0,'y'),"
      "('b3',300,3,'G1','c1','p1','c1',1,0,'z'),('b4',100,3,'G2','c1','p1','c1',1,0,'w');";
// The ids in the two tables differ (a1 to a5, b1 to b4), so one sorted list can show both tables
// without a table name.
constexpr const char* kStatuses
    = "select msgid,status from t_chat_message union all select msgid,status from t_group_message order by 1;";

// Each test gets its own folder, SDK object and seeded msg.db. Rows go in and are checked through
// a separate sqlite3 process, so a test sees what is really stored and not what the SDK holds in
// memory.
class SdkMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        sdk->Login("alice", "SID", "me", "c1", "");
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
        // The rows can only go in after InitUser, which opens msg.db under u/ and gives it its
        // tables.
        Msg(kRows);
    }
    std::string Msg(const std::string& sql) { return Sqlite3(dir.File("u/msg.db"), sql); }
    // Every status, in msgid order, as "id|status" lines, less the unchanged ones.
    std::string Changed()
    {
        // Works on sqlite3's output, where each row ends with a newline. A last line without one
        // would make find give npos, and npos + 1 wraps at back to 0.
        std::string all = Msg(kStatuses), out;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            // Only the last character of the status is compared, which is enough for the one-digit
            // statuses used here. a4 starts at 1, so it shows up in results that never touched it.
            if (line.back() != '3' || line == "a4|1")
                out += line + " ";
            at = end + 1;
        }
        return out;
    }
    ISdkMessage& Messages() { return *sdk->GetSdkMessage(); }

    // Declared before sdk, so it is destroyed after it: the SDK object is gone before its folder
    // object.
    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
};

TEST_F(SdkMessage, MarkingReadUpToATime)
{
    // All cases use the time limit 200. In the first, a1 and a2 (time 100) go from 3 to 4 and a3
    // (time 300) stays. a4 lies under the limit at 50 but keeps its status 1. In the third, the
    // sent rows a2 and b2 stay at 3, and so do the late rows a3 and b3.
    struct Case {
        const char* name;
        StChatTarget target;
        bool result;
        std::string changed; // rows no longer 3 (a4 is 1 from the start)
    } cases[] = {
        { "one-to-one: both directions at or before the time", { "p1", "c1", 1 }, true, "a1|4 a2|4 a4|1 " },
        { "group: received rows only", { "G1", "c1", 2 }, true, "a4|1 b1|4 " },
        { "all chats: every received row not read yet", { "", "", 10 }, true, "a1|4 a4|1 a5|4 b1|4 b4|4 " },
        { "no such way", { "p1", "c1", 5 }, false, "a4|1 " },
    };
    for (const Case& c : cases) {
        // The cases share one database, so each starts by undoing the last one. a4 is left out
        // because its 1 is part of the starting state.
        Msg("update t_chat_message set status=3 where msgid!='a4'; update t_group_message set status=3;");
        EXPECT_EQ(Messages().LocalSetMsgStatus(c.target, 200), c.result) << c.name;
        EXPECT_EQ(Changed(), c.changed) << c.name;
    }
}

TEST_F(SdkMessage, StatusesByIdAreStoredAsGivenAndReportsFailWithoutAChannel)
{
    // The false result speaks of the report only: the assertion at the end finds a1 at 7.
    EXPECT_FALSE(Messages().SetMsgStatus({ "p1", "c1", 1 }, "a1", 7)) << "no channel";
    EXPECT_FALSE(Messages().SetMsgsRead({ "G1", "c1", 2 }, { "b1", "b3" }));
    // The limit includes its own time: a5 was sent at exactly 100 and becomes 4.
    EXPECT_FALSE(Messages().SetMsgReadByTime({ "p2", "c1", 1 }, 100));
    // An id that matches no row does not make the local call fail, and a3 still gets its 5.
    EXPECT_TRUE(Messages().LocalSetMsgsStatus({ "p1", "c1", 1 }, { "a3", "no-such-id" }, 5));
    EXPECT_EQ(Changed(), "a1|7 a3|5 a4|1 a5|4 b1|4 b3|4 ");
}

TEST_F(SdkMessage, UnreadCountsOnlyReceivedUnreadRowsOfTheChat)
{
    // Of p1's rows, a1 and a3 are received with status 3. a2 and a4 have direction 2 and are not
    // counted, which leaves 2.
    EXPECT_EQ(Messages().GetUnreadCount({ "p1", "c1", 1 }), 2);
    // b1 and b3 count. b2 was sent, and b4 belongs to G2.
    EXPECT_EQ(Messages().GetUnreadCount({ "G1", "c1", 2 }), 2);
    EXPECT_EQ(Messages().GetUnreadCount({ "nobody", "c1", 1 }), 0);
    // Pasted into the SQL text, this id would make the condition true for other rows and give a
    // count above 0. Bound as a value it matches no partner.
    EXPECT_EQ(Messages().GetUnreadCount({ "p1' or '1'='1", "c1", 1 }), 0) << "the id is a value";
}

TEST_F(SdkMessage, HistoryTimes)
{
    // A chat without a stored row answers 0, not an error.
    EXPECT_EQ(Messages().GetHistoryUpdateTime({ "p1", "c1", 1 }), 0);
    Messages().SetHistoryUpdateTime({ "p1", "c1", 1 }, 10);
    Messages().SetHistoryUpdateTime({ "G1", "c1", 2 }, 20);
    EXPECT_EQ(Messages().GetHistoryUpdateTime({ "p1", "c1", 1 }), 10);
    EXPECT_EQ(Messages().GetHistoryUpdateTime({ "G1", "c1", 2 }), 20);
    // Way 10 writes its time over the rows already in both tables, so 10 and 20 both become 30. It
    // also adds a row under its own id, here to the group table only.
    Messages().SetHistoryUpdateTime({ "all", "c1", 10 }, 30);
    EXPECT_EQ(Msg("select id,updatetime from t_user_history_updatetime;"), "p1|30\n");
    EXPECT_EQ(Msg("select id,updatetime from t_group_history_updatetime order by id;"), "G1|30\nall|30\n");
    EXPECT_EQ(Messages().GetHistoryUpdateTime({ "all", "c1", 10 }), 30);
}

TEST_F(SdkMessage, AHistoryPageOlderThanTheStoredTimeKeepsIt)
{
    // The stored time is newer than the page's only message (1000), so saving the page must not
    // move it back.
    Messages().SetHistoryUpdateTime({ "all", "c1", 10 }, 5000);
    kivo::request_history_down_t page;
    kivo::message_history_t chat;
    chat.id = "p3", chat.cid = "c1", chat.name = "Pia";
    kivo::message_item_t m;
    m.msgid = "o1", m.msgbody = "old one", m.direct = 2, m.status = 4, m.createtime = 1000;
    chat.messages.push_back(m);
    // A chat without messages still gets a row in the time table, but adds nothing to the count.
    kivo::message_history_t empty;
    empty.id = "p4", empty.cid = "c1";
    page.history = { chat, empty };
    int64_t count = -1;
    // Returns the time now in force for the target, which is the larger 5000 and not the page's
    // 1000.
    EXPECT_EQ(Messages().SaveHistoryMsgs(page, { "all", "c1", 10 }, count), 5000);
    EXPECT_EQ(count, 1);
    // The page's chats got 1000 and 0; the target's time then went to every row.
    EXPECT_EQ(Msg("select id,updatetime from t_user_history_updatetime order by id;"), "p3|5000\np4|5000\n");
    // The partner's name in the row comes from the chat's name, since the message item is given
    // none.
    EXPECT_EQ(Msg("select uid,uname,direction,status,message from t_chat_message where msgid='o1';"), "p3|Pia|2|4|old one\n");
}

TEST_F(SdkMessage, SelectingHistory)
{
    StHistoryQuery q;
    // The time is left at its default, and SelectHistory writes the starting point it used back
    // into the query. Going to older messages, that is the largest uint64_t divided by 10,
    // 1844674407370955161, which still fits an int64_t.
    q.older = 1, q.max = 2;
    auto page = Messages().SelectHistory({ "p1", "c1", 1 }, q);
    EXPECT_EQ(q.time, static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / 10));
    ASSERT_EQ(page.result.size(), 2u);
    EXPECT_EQ(page.result.front().msgid, "a3") << "newest first";
    EXPECT_EQ(page.result.front().msgtime, 300);

    // The last call changed q.time, so the query is reset before it is used for the other
    // direction.
    q = {};
    q.time = 60, q.max = 10, q.status = 3;
    page = Messages().SelectHistory({ "p1", "c1", 1 }, q);
    std::string ids;
    for (const auto& m : page.result)
        ids += m.msgid + " ";
    // a4 drops out twice over: its time 50 is before 60 and its status is 1.
    EXPECT_EQ(ids, "a1 a2 a3 ") << "after the time, oldest first, status 3 only";

    q = {};
    q.max = 10, q.older = 1;
    page = Messages().SelectHistory({ "G1", "c1", 2 }, q);
    ASSERT_EQ(page.result.size(), 3u);
    // b1 and b2 share the time 100, so the order within one time matters too: newest first gives
    // b3, b2, b1.
    EXPECT_EQ(page.result.back().msgid, "b1");
    EXPECT_TRUE(Messages().SelectHistory({ "G1", "c1", 10 }, q).result.empty()) << "no way to page all chats";
}

TEST_F(SdkMessage, DeletingByItemType)
{
    // The last field picks the table. Here 1 is the one-to-one table and 3 the group table, unlike
    // the chat targets above, where a group is 2. An unknown type such as 7 answers false and
    // deletes nothing, so b2 is still there at the end.
    EXPECT_TRUE(Messages().DeleteMsg({ "p1", "c1", "", 1 }, "a1"));
    EXPECT_TRUE(Messages().DeleteMsg({ "G1", "c1", "", 3 }, "b1"));
    EXPECT_FALSE(Messages().DeleteMsg({ "G1", "c1", "", 7 }, "b2"));
    EXPECT_EQ(Msg("select msgid from t_chat_message where msgid='a1' union all select msgid from t_group_message where msgid in ('b1','b2');"), "b2\n");
}

} // namespace
