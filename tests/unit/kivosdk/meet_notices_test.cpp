// Meeting notices in msg.db: rows checked with the sqlite3 command line, the
// room's pass code sealed at rest and opened again for the details.

#include "store_fixture.h"

#include "kivosdk/exports.h"
#include "platform/sys/protect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Each test starts with a fresh folder, a new SDK and an opened user store, so rows counted in a
// test come from that test alone. meet is borrowed from sdk and is not freed here.
class MeetNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the SDK exists, so the sealing done by these tests works from a folder inside
        // the temporary one.
        sys::SetProtectionFolder(dir.Folder() + "keys");
        sdk = kivo_create_sdk();
        ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
        ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
        meet = sdk->GetSdkMeet();
    }
    void TearDown() override
    {
        // The SDK goes first, while the protection folder it worked with is still set. meet must
        // not be used after this point.
        sdk.reset();
        sys::SetProtectionFolder({});
    }

    // Values derive from the arguments so that tests can predict them: Notice("m1", "r1", 100)
    // gives pass code "pass-r1" and mttime 105. The room id is set in info alone; the notice's own
    // room_id stays at its default.
    static StMeetNotice Notice(const std::string& msgid, const std::string& room, int64_t time)
    {
        StMeetNotice n;
        n.msgstate = 1;
        n.msgid = msgid;
        n.msgtime = time;
        n.title = "title " + msgid;
        n.body = "body";
        n.from_uid = "u1", n.from_cid = "c1", n.from_name = "Ann";
        n.info.room_id = room;
        n.info.room_name = "Room " + room;
        n.info.room_pwd = "pass-" + room;
        n.info.mttype = 2, n.info.optype = 3, n.info.mttime = time + 5;
        n.participants = { { "p1", "c1", "Bo" }, { "p2", "c2", "Cy" } };
        return n;
    }
    std::string Msg(const std::string& sql) { return Sqlite3(dir.File("u/msg.db"), sql); }

    // Declared first and therefore destroyed last, after sdk.
    TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
    ISdkMeet* meet { nullptr };
};

TEST_F(MeetNotices, ANoticeStoresItsMeetingAndParticipantsWithThePassCodeSealed)
{
    ASSERT_TRUE(meet->AddMeetNotice(Notice("m1", "r1", 100)));
    // room_id is "r1" although the notice's own room_id was never set, so the column is filled
    // from info.room_id.
    EXPECT_EQ(Msg("select msgid,room_id,from_uid,from_cid,from_name,title,body,msgstate,msgtime from t_meet_history;"),
        "m1|r1|u1|c1|Ann|title m1|body|1|100\n");
    EXPECT_EQ(Msg("select room_id,room_name,mttype,optype,mttime from t_meet_info;"), "r1|Room r1|2|3|105\n");
    EXPECT_EQ(Msg("select room_id,uid,cid,name from t_meet_participant order by uid;"), "r1|p1|c1|Bo\nr1|p2|c2|Cy\n");
    // Only the leading mark is compared; the sealed text after it is not predicted here.
    EXPECT_EQ(Msg("select substr(room_pwd,1,5) from t_meet_history;"), "cvp2:\n");
    // The user is closed before the raw bytes are read and opened again below, so the details have
    // to come from what was stored.
    sdk->UninitUser();
    std::ifstream file(dir.File("u/msg.db"), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(bytes.str().find("pass-r1"), std::string::npos) << "no pass code in clear in the file";

    ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
    StMeetNotice got;
    ASSERT_TRUE(sdk->GetSdkMeet()->GetNoticeDetail("r1", got));
    EXPECT_EQ(got.msgid, "m1");
    EXPECT_EQ(got.room_id, "r1");
    EXPECT_EQ(got.info.room_pwd, "pass-r1");
    EXPECT_EQ(got.info.room_name, "Room r1");
    EXPECT_EQ(got.info.mttype, 2);
    EXPECT_EQ(got.info.optype, 3);
    EXPECT_EQ(got.info.mttime, 105);
    EXPECT_EQ(got.msgtime, 100);
    ASSERT_EQ(got.participants.size(), 2u);
}

// GetNoticeDetail succeeds in both cases but fills nothing: "title m1" is stored for r1, yet the
// title stays "kept" because the room has no participants.
TEST_F(MeetNotices, DetailsOfARoomWithoutMeetingOrParticipantsLeaveTheNotice)
{
    StMeetNotice n = Notice("m1", "r1", 100);
    n.participants.clear();
    ASSERT_TRUE(meet->AddMeetNotice(n));
    StMeetNotice got;
    got.title = "kept";
    EXPECT_TRUE(meet->GetNoticeDetail("r1", got));
    EXPECT_EQ(got.title, "kept");
    EXPECT_TRUE(meet->GetNoticeDetail("nowhere", got));
    EXPECT_EQ(got.title, "kept");
    // A participant row made elsewhere with an empty uid is not taken.
    Msg("insert into t_meet_participant(room_id,uid,cid,name) values('r1','','c','x'),('r1','p9','c9','Z');");
    EXPECT_TRUE(meet->GetNoticeDetail("r1", got));
    // With one usable participant the room now yields details; of the two inserted rows p9
    // remains.
    ASSERT_EQ(got.participants.size(), 1u);
    EXPECT_EQ(got.participants[0].uid, "p9");
}

// Adding a notice is not all or nothing. The repeated m1 is refused in t_meet_history and makes
// the result false, while the meeting and both participants of r2 are still written.
TEST_F(MeetNotices, AStoredMsgidFailsTheNoticeButTheOtherStepsRun)
{
    ASSERT_TRUE(meet->AddMeetNotice(Notice("m1", "r1", 100)));
    EXPECT_FALSE(meet->AddMeetNotice(Notice("m1", "r2", 200)));
    EXPECT_EQ(Msg("select count(*) from t_meet_history;"), "1\n");
    EXPECT_EQ(Msg("select room_id from t_meet_info order by room_id;"), "r1\nr2\n");
    EXPECT_EQ(Msg("select count(*) from t_meet_participant where room_id='r2';"), "2\n");
}

TEST_F(MeetNotices, StateOperationTypeDeleteAndClear)
{
    ASSERT_TRUE(meet->AddMeetNotice(Notice("m1", "r1", 100)));
    ASSERT_TRUE(meet->AddMeetNotice(Notice("m2", "r2", 200)));
    // Only msgid and msgstate are filled: the first selects the row, the second is the new value.
    StMeetNotice state;
    state.msgid = "m1";
    state.msgstate = 7;
    EXPECT_TRUE(meet->SetNoticeState(state));
    // This one goes by room id and changes t_meet_info: r2 moves from 3 to 9, r1 keeps 3.
    EXPECT_TRUE(meet->SetMeetOpType("r2", 9));
    EXPECT_EQ(Msg("select msgid,msgstate from t_meet_history order by msgid;"), "m1|7\nm2|1\n");
    EXPECT_EQ(Msg("select room_id,optype from t_meet_info order by room_id;"), "r1|3\nr2|9\n");
    EXPECT_TRUE(meet->DeleteNotice("m1"));
    EXPECT_EQ(Msg("select msgid from t_meet_history;"), "m2\n");
    EXPECT_TRUE(meet->ClearNotices());
    EXPECT_EQ(Msg("select count(*) from t_meet_history;"), "0\n");
    EXPECT_EQ(Msg("select count(*) from t_meet_info;"), "2\n") << "meetings and participants stay";
    EXPECT_EQ(Msg("select count(*) from t_meet_participant;"), "4\n");
}

TEST_F(MeetNotices, PagesInAscendingTime)
{
    // Inserted out of order; msgtime decides.
    for (int i : { 5, 1, 12, 3, 8, 2, 11, 4, 10, 6, 9, 7 })
        ASSERT_TRUE(meet->AddMeetNotice(Notice("m" + std::to_string(i), "r" + std::to_string(i), i * 10)));
    // pages is the 12 notices divided by size, rounded up: size 5 gives 3, size 10 gives 2. Pages
    // 0 and -2 read as page 1. Page 4 of size 5 lies past the end and reports 0 pages, not 3.
    struct Case {
        int32_t page, size;
        size_t count;
        int32_t pages;
        const char* first;
    } cases[] = {
        { 1, 5, 5, 3, "m1" }, { 0, 5, 5, 3, "m1" }, { -2, 5, 5, 3, "m1" }, { 2, 5, 5, 3, "m6" },
        { 3, 5, 2, 3, "m11" }, { 4, 5, 0, 0, nullptr }, { 2, 10, 2, 2, "m11" }, { 1, 12, 12, 1, "m1" },
    };
    for (const Case& c : cases) {
        // The middle field is the page count; it starts at -1 to show that the call overwrites it,
        // even with 0.
        StNoticePage page { c.page, -1, c.size };
        std::list<StMeetNotice> out(1); // kept in front of the page
        EXPECT_TRUE(meet->GetNoticePage(page, out));
        EXPECT_EQ(out.size(), c.count + 1) << c.page << "/" << c.size;
        EXPECT_EQ(page.pages, c.pages) << c.page << "/" << c.size;
        // The size check keeps std::next from reaching the end of a list that holds just the
        // element put in beforehand.
        if (c.first && out.size() > 1)
            EXPECT_EQ(std::next(out.begin())->msgid, c.first);
    }
    // A size of 0 or less is refused before any output is touched, so pages keeps its 77.
    for (int32_t size : { 0, -1 }) {
        StNoticePage page { 1, 77, size };
        std::list<StMeetNotice> out;
        EXPECT_FALSE(meet->GetNoticePage(page, out));
        EXPECT_EQ(page.pages, 77);
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(MeetNotices, WithoutTheStoresEveryOperationFails)
{
    // meet stays usable after the user is closed, since the SDK object still lives; its calls just
    // report failure.
    sdk->UninitUser();
    StNoticePage page { 1, 5, 5 };
    std::list<StMeetNotice> out;
    StMeetNotice n = Notice("m1", "r1", 1);
    EXPECT_FALSE(meet->AddMeetNotice(n));
    EXPECT_FALSE(meet->SetNoticeState(n));
    EXPECT_FALSE(meet->SetMeetOpType("r1", 1));
    EXPECT_FALSE(meet->GetNoticePage(page, out));
    // Unlike a refused size, a missing store resets pages, here from 5 to 0.
    EXPECT_EQ(page.pages, 0);
    EXPECT_FALSE(meet->GetNoticeDetail("r1", n));
    EXPECT_FALSE(meet->DeleteNotice("m1"));
    EXPECT_FALSE(meet->ClearNotices());
}

} // namespace
