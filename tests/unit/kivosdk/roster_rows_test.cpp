// The roster row readers over real joined selects of a small roster.db
// (written with the sqlite3 command line), and the list routines.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/roster_rows.h"
#include "kivosdk/sdkglobal/sdk_global.h"

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Gives each test its own roster.db, whose tables the store creates and the sqlite3 command line
// fills, so the readers meet real result rows and not hand-made ones. A test selects one joined
// row through Select and passes it to the readers with markers that say which stretch of columns
// belongs to which record. The member db is declared after dir, so it is destroyed first, while
// the folder object still exists.
class RosterRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        db = store->OpenDb(dir.File("roster.db"), "");
        ASSERT_TRUE(db);
        ASSERT_TRUE(store->InitRosterTbl(db.get()));
        ASSERT_TRUE(store->InitGroupTbl(db.get()));
        // Ann (u1) has a department and a group, while Bo (u2) has neither; the left join test
        // needs Bo that way. The numbers differ from column to column (11, 12, 21, 22, 31), so a
        // value read from the wrong table shows up in the comparison.
        Sqlite3(dir.File("roster.db"),
            "insert into t_user(uid,cid,name,pinyin,pyhead,mobile,type,createtime,updatetime) "
            "values('u1','c1','Ann','ann','a','123',1,11,12),('u2','c1','Bo','bo','b','',2,0,0);"
            "insert into t_department(did,cid,name,pdid,level,sort,path,total,createtime,updatetime) "
            "values('d1','c1','Sales','',1,3,'d1',7,21,22);"
            "insert into t_department_user(did,uid,cid,sort) values('d1','u1','c1',5);"
            "insert into t_groupusers(gid,cid,uid,ucid,name,type,status,sort,avctl,video,createtime) "
            "values('g1','c1','u1','c1','Ann',3,1,2,1,0,31);");
    }

    // Runs a select that must give exactly one row. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value, so after a failed select Row(0) is still asked for.
    // The row comes out of the handle's current result; read it before the next call.
    const netkit::SqlRow* Select(const std::string& sql)
    {
        netkit::SqliteDb& handle = db->get_handle();
        EXPECT_TRUE(handle.ExecSelect(sql)) << sql;
        EXPECT_EQ(handle.Length(), 1u) << sql;
        return handle.Row(0);
    }

    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
};

// The first member is the marker after which reading starts, the second the marker at which it
// stops, and an empty one sets no limit. So kBefore takes the columns left of the marker, kAfter
// those right of it and kWhole the full row.
const ColumnMarkers kBefore { "", kRowSeparator };
const ColumnMarkers kAfter { kRowSeparator, "" };
const ColumnMarkers kWhole { "", "" };

TEST_F(RosterRowsTest, UserThenDepartmentSplitAtTheMarker)
{
    // Both tables have cid, name, createtime and updatetime, so column names alone cannot tell the
    // records apart. The extra column named SEP between A.* and C.* does that: name is Ann to its
    // left and Sales to its right.
    const netkit::SqlRow* row = Select("select A.*, C.did as SEP, C.* from t_user A, t_department_user B, "
                                       "t_department C where A.uid='u1' and B.uid=A.uid and C.did=B.did");
    StRtUser user;
    ReadUserColumns(row, user, kBefore);
    EXPECT_EQ(user.uid, "u1");
    EXPECT_EQ(user.cid, "c1");
    EXPECT_EQ(user.name, "Ann");
    EXPECT_EQ(user.pinyin, "ann");
    EXPECT_EQ(user.mobile, "123");
    EXPECT_EQ(user.type, "1"); // decimal text, as server data has it
    EXPECT_EQ(user.createtime, 11);
    EXPECT_EQ(user.updatetime, 12);

    StRtDept dept;
    ReadDeptColumns(row, dept, kAfter);
    EXPECT_EQ(dept.did, "d1");
    EXPECT_EQ(dept.name, "Sales");
    EXPECT_EQ(dept.level, 1);
    EXPECT_EQ(dept.sort, 3);
    EXPECT_EQ(dept.total, 7);
    EXPECT_EQ(dept.path, "d1");
    EXPECT_EQ(dept.createtime, 21);
    // Read before the marker, the department reader sees the user's columns.
    StRtDept wrongSide;
    ReadDeptColumns(row, wrongSide, kBefore);
    EXPECT_EQ(wrongSide.name, "Ann");
    // t_user has no did column, so did stays empty; the SEP column holds 'd1' but is only the
    // stop.
    EXPECT_EQ(wrongSide.did, "");
}

TEST_F(RosterRowsTest, MarkerRule)
{
    // One select with its markers, and the uid and name that must come out. An empty expected text
    // stands for a field that was never filled.
    struct Case {
        const char* what;
        const char* sql;
        ColumnMarkers markers;
        const char* uid;
        const char* name;
    };
    // Two rules meet here: the markers bound the walk, and within the bounds a later column of the
    // same name overwrites an earlier one. With kWhole the row uid=u1, name=Ann, SEP, name=late
    // gives u1 and late; with kAfter the walk starts past SEP, so uid stays empty and only late is
    // read.
    const Case cases[] = {
        { "uid twice before SEP: the later value", "select 'first' as uid, A.*, 'x' as SEP from t_user A where uid='u1'",
          kBefore, "u1", "Ann" },
        { "no SEP column with the start marker SEP: nothing read", "select A.* from t_user A where uid='u1'", kAfter, "", "" },
        { "empty markers read the whole row", "select A.*, 'x' as SEP, 'late' as name from t_user A where uid='u1'", kWhole,
          "u1", "late" },
        { "stop marker before the start does not stop", "select 'z' as STOP, 'x' as SEP, A.* from t_user A where uid='u1'",
          { kRowSeparator, "STOP" }, "u1", "Ann" },
        { "empty stop marker never stops", "select A.*, 'x' as SEP, 'late' as name from t_user A where uid='u1'",
          kAfter, "", "late" },
        { "a stop marker ends the walk", "select A.uid, 'x' as SEP, A.name from t_user A where uid='u1'", kBefore, "u1", "" },
    };
    for (const Case& c : cases) {
        // A fresh record for each case, since the readers leave fields alone whose columns they do
        // not meet.
        StRtUser user;
        ReadUserColumns(Select(c.sql), user, c.markers);
        EXPECT_EQ(user.uid, c.uid) << c.what;
        EXPECT_EQ(user.name, c.name) << c.what;
    }
}

TEST_F(RosterRowsTest, LeftJoinWithoutDepartmentReadsEmpty)
{
    // Bo has no membership, so every column from C is NULL, SEP included. The marker still works
    // because it is found by its column name, not by its value.
    const netkit::SqlRow* row = Select("select A.*, C.did as SEP, C.* from t_user A left join t_department_user B "
                                       "on B.uid=A.uid left join t_department C on C.did=B.did where A.uid='u2'");
    StRtUser user;
    ReadUserColumns(row, user, kBefore);
    EXPECT_EQ(user.uid, "u2");
    EXPECT_EQ(user.type, "2");
    StRtDept dept;
    // The old value proves that a NULL column is written as empty text and not skipped.
    dept.name = "stale";
    ReadDeptColumns(row, dept, kAfter);
    EXPECT_EQ(dept.name, "");
    EXPECT_EQ(dept.did, "");
    EXPECT_EQ(dept.total, 0);
    EXPECT_EQ(dept.level, 0);

    // A null row differs from a row of NULL columns: nothing is written, and the record keeps what
    // it had.
    StRtUser untouched;
    untouched.name = "kept";
    ReadUserColumns(nullptr, untouched, kWhole);
    EXPECT_EQ(untouched.name, "kept");
}

TEST_F(RosterRowsTest, GroupMemberColumns)
{
    // The membership and the user come from one row: the left part fills the member, the right
    // part the user record nested in it.
    const netkit::SqlRow* row = Select("select A.*, B.uid as SEP, B.* from t_groupusers A, t_user B "
                                       "where A.uid=B.uid and A.gid='g1'");
    DbGroupUser member;
    ReadGroupUserColumns(row, member, kBefore);
    EXPECT_EQ(member.gid, "g1");
    EXPECT_EQ(member.ucid, "c1");
    // The name column of t_groupusers lands in uname; the user's own name belongs to member.user.
    EXPECT_EQ(member.uname, "Ann");
    EXPECT_EQ(member.type, 3);
    EXPECT_EQ(member.sort, 2);
    EXPECT_EQ(member.avctl, 1);
    EXPECT_EQ(member.video, 0);
    EXPECT_EQ(member.createtime, 31);
    ReadUserColumns(row, member.user, kAfter);
    EXPECT_EQ(member.user.mobile, "123");
}

TEST(RosterLists, QuotingJoiningAndCasting)
{
    StRtUser u1, u2, quoted;
    u1.uid = "u1";
    u2.uid = "u2";
    quoted.uid = "o'neil";
    StRtDept dept;
    dept.did = "d1";
    EXPECT_EQ(QuoteIdList({ &u1, &u2 }), "'u1','u2'");
    // A quote inside an id is doubled, which keeps it within its SQL literal. Users and
    // departments can be mixed in one list.
    EXPECT_EQ(QuoteIdList({ &quoted, &dept }), "'o''neil','d1'");
    EXPECT_EQ(QuoteIdList({}), "");
    // Unlike QuoteIdList, this join neither quotes nor escapes: b'c stays as it is.
    EXPECT_EQ(JoinWithComma({ "a", "b'c" }), "a,b'c");
    EXPECT_EQ(JoinWithComma({}), "");
    // The comma goes in only when the list already holds something: empty becomes x, then x,y.
    std::string list;
    AppendListItem(list, "x");
    AppendListItem(list, "y");
    EXPECT_EQ(list, "x,y");

    // The cast returns the same pointer only if the number fits the item: a department passes with
    // 6 and gives null with 5.
    EXPECT_EQ(CastRosterItem(&dept, 5), nullptr);
    EXPECT_EQ(CastRosterItem(&dept, 6), &dept);
    EXPECT_EQ(CastRosterItem(nullptr, 6), nullptr);
}

TEST(RosterLists, Utf16ToUtf8)
{
    // The results are compared byte by byte. A lone surrogate is encoded as a three-byte code of
    // its own and does not swallow what follows: 0xD800 before x gives ED A0 80 and then x.
    const std::pair<std::u16string, std::string> cases[] = {
        { u"\u4E2D", "\xE4\xB8\xAD" },
        { u"a\u00E9", "a\xC3\xA9" },
        { u"\U0001F600", "\xF0\x9F\x98\x80" },                 // a surrogate pair: four bytes
        { std::u16string(1, char16_t(0xDC00)), "\xED\xB0\x80" }, // lone low surrogate: its own code
        { std::u16string { char16_t(0xD800), u'x' }, "\xED\xA0\x80x" },
        { u"", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Utf16ToUtf8(in.c_str()), out);
    // Input ends at the first zero unit, so the b behind it is not read.
    const char16_t stopped[] = { u'a', 0, u'b', 0 };
    EXPECT_EQ(Utf16ToUtf8(stopped), "a");
    EXPECT_EQ(Utf16ToUtf8(nullptr), "");
}

} // namespace
