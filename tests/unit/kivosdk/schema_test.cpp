// The four files of a new account folder, read back with the sqlite3 command
// line: every table with its columns (declared type, default, key position)
// and every index, as the file format has them; and older files upgraded in
// place without losing rows.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <map>
#include <vector>

namespace {

using storetest::Sqlite3;
using storetest::TempFolder;

// What one table must look like in its file. The two texts have the form that ColumnsSql and
// IndexesSql print, line by line, so expected and actual can be compared as whole strings.
struct ExpectedTable {
    const char* file;
    const char* table;
    // One line per column: name|declared type (lower case)|default|key position.
    const char* columns;
    // One line per index: name|columns.
    const char* indexes;
};

// The list gives the complete content of each file: a table found in a file but absent here fails
// the test, as does the reverse. In "cid|varchar(64)||2" the column has no default and stands
// second in the primary key; "sort|int|0|0" has the default 0 and is not in the key. A column
// declared without a type leaves that place blank, as in "msgid|||0". Columns stand in table order
// and indexes in name order; keep both when adding to it.
const ExpectedTable kTables[] = {
    { "config.db", "key_value",
      "key|varchar(64)||1\nvalue|varchar(64)||0\nremark|varchar(64)||0\n", "" },
    { "config.db", "t_loglist",
      "uid|varchar(64)||1\ncid|varchar(64)||2\nlogname|varchar(128)||3\npasswd|varchar(256)||0\n"
      "status|int|0|0\nislast|int|0|0\nauthtype|int||0\npresence|int||0\nauthsid|varchar(32)||0\n"
      "createtime|long||0\nupdatetime|long||0\nappid|varchar(64)||0\n",
      "itl_islast|islast\nitl_stt|status\n" },
    { "config.db", "t_local_info",
      "logname|varchar(64)||1\ncmd|varchar(64)||0\nversion|varchar(64)||0\ndev|varchar(64)||0\n"
      "devt|varchar(64)||0\nos|varchar(64)||0\n",
      "" },
    { "config.db", "t_addrs", "logname|varchar(64)||1\ntype|int|0|2\naddr|varchar(64)||0\n", "" },
    { "user.db", "key_value", "key|varchar(64)||1\nvalue|varchar(64)||0\nremark|varchar(64)||0\n", "" },
    { "roster.db", "key_value", "key|varchar(64)||1\nvalue|varchar(64)||0\nremark|varchar(64)||0\n", "" },
    { "roster.db", "t_user",
      "uid|varchar(64)||1\ncid|varchar(64)||2\nname|varchar(128)||0\npinyin|varchar(512)||0\n"
      "pyhead|varchar(64)||0\nmobile|varchar(64)||0\nmail|varchar(64)||0\ntel|varchar(64)||0\n"
      "fax|varchar(64)||0\nposition|varchar(128)||0\nsignname|varchar(512)||0\n"
      "portraiturl|varchar(512)||0\ntype|int|1|0\ncreatetime|long|0|0\nupdatetime|long|0|0\n",
      "iu_cid|cid\niu_uid|uid\n" },
    { "roster.db", "t_customer",
      "cid|varchar(64)||1\nname|varchar(64)||0\nsort|smallint|0|0\npath|varchar(64)||0\n"
      "py|varchar(128)||0\npyhead|varchar(128)||0\ntotal|long long|-1|0\ncreatetime|long long||0\n"
      "updatetime|long long||0\n",
      "ic_name|name\niu_pinyin|py\niu_pyhead|pyhead\n" },
    { "roster.db", "t_department",
      "did|varchar(64)||1\ncid|varchar(64)||2\nname|varchar(128)||0\npdid|varchar(64)||0\n"
      "level|int|0|0\nsort|int|0|0\npinyin|varchar(512)||0\npyhead|varchar(64)||0\n"
      "path|varchar(1024)||0\ntotal|int|-1|0\ncreatetime|long|0|0\nupdatetime|long|0|0\n",
      "itd_cid|cid\nitd_cid_path|cid,path\nitd_did|did\nitd_level|level\nitd_pdid|pdid\nitd_pdid_cid|pdid,cid\nitd_sort|sort\n" },
    { "roster.db", "t_department_user",
      "did|varchar(64)||1\nuid|varchar(64)||2\ncid|varchar(64)||3\nsort|int|0|0\n"
      "createtime|long|0|0\nupdatetime|long|0|0\n",
      "itdu_did_cid|did,cid\nitdu_sort|sort\nitdu_uc|uid,cid\nitdu_ucid|cid\nitdu_udid|did\nitdu_uid|uid\n" },
    { "roster.db", "t_avatar_version",
      "id|varchar(64)||1\ncid|varchar(32)||2\ntype|int|0|3\nversion|varchar(64)||0\n", "" },
    { "roster.db", "t_groups",
      "gid|varchar(64)||1\ncid|varchar(64)||2\nname|varchar(128)||0\npyhead|varchar(64)||0\n"
      "pinyin|varchar(512)||0\ntopic|varchar(512)||0\ntype|int|0|0\nmaxnum|int|0|0\ncurnum|int|0|0\n"
      "rxflag|int|0|0\nstatus|int|0|0\ncreatetime|long|0|0\nupdatetime|long|0|0\nauth|int|1|0\n"
      "audio|int|1|0\nshare|int|1|0\nnote|int|1|0\nspeak|int|1|0\ncname|int|1|0\nvideo|int|1|0\n",
      "" },
    { "roster.db", "t_groupusers",
      "gid|varchar(64)||1\ncid|varchar(64)||2\nuid|varchar(64)||3\nucid|varchar(64)||4\n"
      "name|varchar(64)||0\ntype|int|1|0\nstatus|int|1|0\ncreatetime|long|0|0\nupdatetime|long|0|0\n"
      "sort|int|1|0\naudio|int|1|0\ndelflag|int|0|0\nshare|int|1|0\nnote|int|1|0\nspeak|int|1|0\n"
      "cname|int|1|0\navctl|int|0|0\nvideo|int|1|0\n",
      "tgu_u_gc|gid,cid\ntgu_u_sort|uid,ucid\ntgu_u_uc|uid,ucid\n" },
    { "roster.db", "t_groupuser_updatetime",
      "gid|varchar(64)||1\ngcid|varchar(64)||2\nuserupdatetime|long long|0|0\n", "iguut_gc|gid,gcid\n" },
    { "msg.db", "t_session_list",
      "uid|varchar(64)||1\ncid|varchar(32)||2\nname|varchar(128)||0\ntype|int|0|3\nunreadnum|int|0|0\n"
      "sestime|long long|0|0\nmsgid|||0\nlast_chat|text||0\nmsgstatus|int|0|0\n",
      "ictsli_mi|msgid\n" },
    { "msg.db", "t_chat_message",
      "msgid|varchar(64)||1\nmsgtime|long long|0|0\nstatus|int|0|0\nuid|varchar(64)||0\n"
      "cid|varchar(64)||0\nuname|varchar(128)||0\ndirection|int|0|0\nmessage|text||0\ntype|int|0|0\n"
      "json_details|text||0\nresource|varchar(32)||0\n",
      "icm_uc|uid,cid,msgtime\n" },
    { "msg.db", "t_group_message",
      "msgid|varchar(64)||1\nmsgtime|long long|0|0\ngid|varchar(64)||0\ngcid|varchar(64)||0\n"
      "status|int|0|0\nuid|varchar(64)||0\nucid|varchar(64)||0\nuname|varchar(128)||0\n"
      "direction|int|0|0\nmessage|text||0\ntype|int|0|0\njson_details|text||0\nresource|varchar(32)||0\n",
      "itgm_gcm|gid,gcid,msgtime\n" },
    { "msg.db", "t_group_action",
      "msgid|varchar(64)||1\nmsgtime|long long|0|0\ncmd|int|0|0\ngid|varchar(64)||0\ngcid|varchar(64)||0\n"
      "gname|varchar(64)||0\nouid|varchar(64)||0\nocid|varchar(64)||0\noname|varchar(64)||0\n"
      "ojsobj|varchar(512)||0\ndetails|varchar(64)||0\nstatus|int|0|0\n",
      "itga_mt|msgtime\n" },
    { "msg.db", "t_meet_history",
      "msgid|varchar(64)||1\nroom_id|varchar(32)||0\nroom_pwd|varchar(32)||0\nfrom_uid|varchar(64)||0\n"
      "from_cid|varchar(64)||0\nfrom_name|varchar(64)||0\ntitle|varchar(64)||0\nbody|text||0\n"
      "msgstate|int|0|0\nmsgtime|long long|0|0\n",
      "itmh_rid|room_id\n" },
    { "msg.db", "t_meet_participant",
      "room_id|varchar(32)||0\nuid|varchar(64)||0\ncid|varchar(64)||0\nname|varchar(64)||0\n",
      "itpi_rid|room_id\n" },
    { "msg.db", "t_meet_info",
      "room_id|varchar(32)||1\nroom_name|varchar(32)||0\nmttype|int|0|0\noptype|int|0|0\n"
      "mttime|long long|0|0\n",
      "" },
    { "msg.db", "t_group_history_updatetime",
      "id|varchar(64)||1\ncid|varchar(64)||2\nupdatetime|long long|0|0\n", "" },
    { "msg.db", "t_user_history_updatetime",
      "id|varchar(64)||1\ncid|varchar(64)||2\nupdatetime|long long|0|0\n", "" },
};

// Builds the select that prints a table's columns in the form of ExpectedTable::columns. The table
// name is put straight into the SQL, so pass only plain names such as those in kTables.
std::string ColumnsSql(const std::string& table)
{
    return "select name||'|'||lower(type)||'|'||ifnull(dflt_value,'')||'|'||pk from pragma_table_info('" + table
        + "') order by cid;";
}

// Named indexes only: the automatic ones of primary keys are not part of the format.
std::string IndexesSql(const std::string& table)
{
    // The innermost select orders the columns by seqno so that group_concat joins them in index
    // order, since (cid,path) and (path,cid) are different indexes. For itd_cid_path the line is
    // "itd_cid_path|cid,path". SQLite stores no SQL text for its automatic indexes, so the test on
    // m.sql leaves them out.
    return "select m.name||'|'||(select group_concat(name, ',') from (select name from pragma_index_info(m.name) "
           "order by seqno)) from sqlite_master m where m.type='index' and m.tbl_name='"
        + table + "' and m.sql is not null order by m.name;";
}

std::string Columns(const std::string& db, const std::string& table)
{
    return Sqlite3(db, ColumnsSql(table));
}

// Lists every table in the file by name, one per line, so that tables nobody expected are seen
// too.
std::string Tables(const std::string& db)
{
    return Sqlite3(db, "select name from sqlite_master where type='table' order by name;");
}

// Only the SDK is initialised here. No database is opened, because the tests themselves decide
// when that happens: on an empty folder, after older files were written, or on a path that cannot
// work.
class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override { kivo_global_init(); }
    TempFolder dir;
};

TEST_F(SchemaTest, EmptyFolderGetsEveryTableAndIndex)
{
    {
        // The inner block ends the object, and with it the open files, before the command line
        // reads them.
        KivoSdk::CxSdkSqlite sqlite;
        ASSERT_TRUE(sqlite.OpenDbGlobal(dir.Folder(), "pw"));
        // The folder c1/u1/ does not exist yet, so opening the user files also has to make it.
        ASSERT_TRUE(sqlite.OpenDbUser(dir.Folder() + "c1/u1/", "pw"));
        EXPECT_TRUE(sqlite.IsDbGlobalOpen());
        EXPECT_TRUE(sqlite.IsDbUserOpen());
        EXPECT_EQ(sqlite.GetUserPath(), dir.Folder() + "c1/u1/");
        sqlite.CloseDbUser();
        sqlite.CloseDbGlobal();
        EXPECT_FALSE(sqlite.IsDbUserOpen());
        // After the close the object gives out no handle, so callers have to check GetDb for null.
        EXPECT_EQ(sqlite.GetDb(KivoSdk::DB_MSG), nullptr);
    }
    // One command line run per file reads every table of it.
    std::map<std::string, std::string> sql, expected;
    // Table names collected per file for the check that nothing else is there. All three maps use
    // the file's path as their key.
    std::map<std::string, std::vector<std::string>> names;
    for (const auto& t : kTables) {
        // Only config.db lies in the top folder; user.db, roster.db and msg.db lie in the user's
        // own.
        std::string db = std::string(t.file) == "config.db" ? dir.File(t.file) : dir.File(std::string("c1/u1/") + t.file);
        // The "== name" and "--" lines frame each table's output and are put into the expected
        // text in the same way. When a comparison of a whole file fails, they show which table
        // differs and whether it is in the columns or the indexes.
        sql[db] += std::string("select '== ") + t.table + "';" + ColumnsSql(t.table) + "select '--';" + IndexesSql(t.table);
        expected[db] += std::string("== ") + t.table + "\n" + t.columns + "--\n" + t.indexes;
        names[db].push_back(t.table);
    }
    for (auto& [db, text] : sql) {
        // The map makes this one command line run per file, four in all, and not one per table.
        EXPECT_EQ(Sqlite3(db, text), expected[db]) << db;
        // Nothing but these tables.
        std::sort(names[db].begin(), names[db].end());
        std::string list;
        for (const auto& n : names[db])
            list += n + "\n";
        // The comparison above asks only for known tables, so a surplus one would pass it unseen.
        // The names are sorted first because the query returns them in order.
        EXPECT_EQ(Tables(db), list) << db;
    }
}

TEST_F(SchemaTest, GetDbKindsAndFailedOpen)
{
    KivoSdk::CxSdkSqlite sqlite;
    ASSERT_TRUE(sqlite.OpenDbGlobal(dir.Folder(), ""));
    // Global and user files may share one folder, as their file names differ. The paths below show
    // that each kind leads to its own file.
    ASSERT_TRUE(sqlite.OpenDbUser(dir.Folder(), ""));
    EXPECT_EQ(sqlite.GetDb(KivoSdk::DB_GLOBAL)->get_handle().Path(), dir.Folder() + "config.db");
    EXPECT_EQ(sqlite.GetDb(KivoSdk::DB_USER)->get_handle().Path(), dir.Folder() + "user.db");
    EXPECT_EQ(sqlite.GetDb(KivoSdk::DB_MSG)->get_handle().Path(), dir.Folder() + "msg.db");
    EXPECT_EQ(sqlite.GetDb(KivoSdk::DB_ROSTER)->get_handle().Path(), dir.Folder() + "roster.db");
    // A number that stands for none of the four databases gives null.
    EXPECT_EQ(sqlite.GetDb(4), nullptr);

    // A handle fetched before the close reads as closed, not freed.
    KivoSdk::IDbObj* global = sqlite.GetDb(KivoSdk::DB_GLOBAL);
    sqlite.CloseDbGlobal();
    EXPECT_FALSE(global->is_opened());
    // Through the closed handle a write returns false and a read gives empty text, so a caller
    // that kept the pointer gets a plain failure.
    EXPECT_FALSE(KivoSdk::GetDbSession()->SetKeyValue(global, "k", "v"));
    EXPECT_EQ(KivoSdk::GetDbSession()->GetKeyValue(global, "k"), "");

    // A folder that cannot be made: nothing opens.
    std::string blocker = dir.File("plainfile");
    // The unnamed stream is closed at the end of this statement, so the file is in place before
    // the opens below. As blocker is an ordinary file, no folder can be made under that path.
    std::ofstream(blocker) << "x";
    KivoSdk::CxSdkSqlite other;
    EXPECT_FALSE(other.OpenDbGlobal(blocker + "/", ""));
    // A failed open must also leave the object reporting closed, for the global and the user files
    // alike.
    EXPECT_FALSE(other.IsDbGlobalOpen());
    EXPECT_FALSE(other.OpenDbUser(blocker + "/", ""));
    EXPECT_FALSE(other.IsDbUserOpen());
}

// Files of older clients, written with the command line: the columns they lack
// are added one by one, and their rows stay.
TEST_F(SchemaTest, LegacyFilesAreUpgradedWithoutLosingRows)
{
    std::string config = dir.File("config.db");
    // This login table has every current column except appid. Its row is checked after each open
    // below.
    Sqlite3(config,
        "create table t_loglist(uid VARCHAR(64),cid varchar(64),logname VARCHAR(128),passwd VARCHAR(256),"
        "status int default(0),islast int default(0),authtype int,presence int,authsid VARCHAR(32),"
        "createtime long,updatetime long,PRIMARY KEY(uid,cid,logname));"
        "insert into t_loglist(uid,cid,logname,passwd,islast) values('u1','c1','alice','p',1);");
    std::string roster = dir.File("roster.db");
    // t_groups already has video but lacks rxflag and cname; t_groupusers has
    // video but lacks avctl, delflag and cname.
    Sqlite3(roster,
        "create table t_groups(gid varchar(64),cid varchar(64),name varchar(128),pyhead varchar(64),"
        "pinyin varchar(512),topic varchar(512),type int default(0),maxnum int default(0),"
        "curnum int default(0),status int default(0),createtime long default(0),updatetime long default(0),"
        "auth int default(1),audio int default(1),share int default(1),note int default(1),"
        "speak int default(1),video int default(1),PRIMARY KEY(gid,cid));"
        "insert into t_groups(gid,cid,name) values('g1','c1','team');"
        "create table t_groupusers(gid varchar(64),cid varchar(64),uid varchar(64),ucid varchar(64),"
        "name varchar(64),type int default(1),status int default(1),createtime long default(0),"
        "updatetime long default(0),sort int default(1),audio int default(1),share int default(1),"
        "note int default(1),speak int default(1),video int default(1),PRIMARY KEY(gid,cid,uid,ucid));"
        "insert into t_groupusers(gid,cid,uid,ucid,name) values('g1','c1','u1','c1','alice');"
        "create table t_user(uid varchar(64),cid varchar(64),name varchar(128),PRIMARY KEY(uid,cid));"
        "insert into t_user values('u1','c1','Alice');"
        // Older files lack the indexes by parent and by department with company.
        "create table t_department(did varchar(64),cid varchar(64),name varchar(128),pdid varchar(64),"
        "level int default(0),sort int default(0),pinyin varchar(512),pyhead varchar(64),path varchar(1024),"
        "total int default(-1),createtime long default(0),updatetime long default(0),PRIMARY KEY(did,cid));"
        "create table t_department_user(did varchar(64),uid varchar(64),cid varchar(64),sort int default(0),"
        "createtime long default(0),updatetime long default(0),PRIMARY KEY(did,uid,cid));"
        "insert into t_department_user(did,uid,cid) values('d1','u1','c1');");
    // Besides the two tables without indexes, this file has the group history times but not the
    // matching user table, so one open has to add both indexes and a table to a file that already
    // holds rows.
    std::string msg = dir.File("msg.db");
    Sqlite3(msg,
        "create table t_group_history_updatetime(id varchar(64),cid varchar(64),"
        "updatetime long long default(0),PRIMARY KEY(id,cid));"
        "insert into t_group_history_updatetime values('g1','c1',5);"
        "create table t_session_list(uid varchar(64),cid varchar(32),name varchar(128),type int default(0),"
        "unreadnum int default(0),sestime long long default(0),msgid,last_chat text,msgstatus int default(0),"
        "PRIMARY KEY(uid,cid,type));"
        "insert into t_session_list(uid,cid,name,type) values('u2','c1','Bob',1);"
        // Older files have the group history tables without an index.
        "create table t_group_message(msgid varchar(64) primary key,msgtime long long default(0),"
        "gid varchar(64),gcid varchar(64),status int default(0),uid varchar(64),ucid varchar(64),"
        "uname varchar(128),direction int default(0),message text,type int default(0),json_details text,"
        "resource varchar(32));"
        "create table t_group_action(msgid varchar(64) primary key,msgtime long long default(0),"
        "cmd int default(0),gid varchar(64),gcid varchar(64),gname varchar(64),ouid varchar(64),"
        "ocid varchar(64),oname varchar(64),ojsobj varchar(512),details varchar(64),status int default(0));");

    // The first round upgrades the files and the second opens them already upgraded. Adding a
    // column that exists is an error in SQLite, so the second round shows that the upgrade looks
    // before it adds.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "second open");
        KivoSdk::CxSdkSqlite sqlite;
        ASSERT_TRUE(sqlite.OpenDbGlobal(dir.Folder(), ""));
        ASSERT_TRUE(sqlite.OpenDbUser(dir.Folder(), ""));
        // The files are closed before the command line looks at them, so each check reads what was
        // left on disk.
        sqlite.CloseDbUser();
        sqlite.CloseDbGlobal();

        // The added appid has no default and is NULL in the old row; ifnull turns that into a
        // visible dash.
        EXPECT_EQ(Sqlite3(config, "select uid,logname,passwd,islast,ifnull(appid,'-') from t_loglist;"),
            "u1|alice|p|1|-\n");
        // The column must be there once after both rounds.
        EXPECT_EQ(Sqlite3(config, "select count(*) from pragma_table_info('t_loglist') where name='appid';"), "1\n");
        // The 1 for video was in the old file. The old row gets the other two from the defaults of
        // the added columns: 0 for rxflag and 1 for cname.
        EXPECT_EQ(Sqlite3(roster, "select gid,name,video,rxflag,cname from t_groups;"), "g1|team|1|0|1\n");
        // The same for members: avctl and delflag arrive as 0 and cname as 1, while name and video
        // are untouched.
        EXPECT_EQ(Sqlite3(roster, "select uid,name,video,avctl,delflag,cname from t_groupusers;"),
            "u1|alice|1|0|0|1\n");
        // A table without upgrades is left as it was.
        EXPECT_EQ(Sqlite3(roster, "select count(*) from pragma_table_info('t_user');"), "3\n");
        EXPECT_EQ(Sqlite3(roster, "select * from t_user;"), "u1|c1|Alice\n");
        EXPECT_EQ(Sqlite3(msg, "select * from t_group_history_updatetime;"), "g1|c1|5\n");
        EXPECT_EQ(Sqlite3(msg, "select uid,name from t_session_list;"), "u2|Bob\n");
        // Leaves out the automatic key indexes, whose names begin with sqlite, so only the two
        // named ones remain. Both belong to tables that the old file had without them.
        EXPECT_EQ(Sqlite3(msg, "select name from sqlite_master where type='index' and tbl_name like 't_group_%' and name not like 'sqlite%' "
                               "order by name;"),
            "itga_mt\nitgm_gcm\n");
        // Creating a missing index works on existing tables too, unlike a new column in a create
        // statement, which an existing table would ignore.
        EXPECT_EQ(Sqlite3(roster, "select name from sqlite_master where type='index' and name in('itd_pdid_cid','itdu_did_cid') "
                                  "order by name;"),
            "itd_pdid_cid\nitdu_did_cid\n");
        // The membership row written before the index existed is still whole; its three zeros are
        // the defaults of the old table.
        EXPECT_EQ(Sqlite3(roster, "select * from t_department_user;"), "d1|u1|c1|0|0|0\n");
        // The table missing beside an existing one is made on its own.
        EXPECT_EQ(Columns(msg, "t_user_history_updatetime"),
            "id|varchar(64)||1\ncid|varchar(64)||2\nupdatetime|long long|0|0\n");
    }
    // Later writes that name the added columns keep their rows.
    Sqlite3(roster, "insert into t_groups(gid,cid,name,rxflag,cname) values('g2','c1','b',1,0);");
    // Counts the new row and the old one together, so an insert that failed or pushed out g1 would
    // show.
    EXPECT_EQ(Sqlite3(roster, "select count(*) from t_groups;"), "2\n");
}

TEST_F(SchemaTest, InitOnNullOrClosedDatabaseRunsNothing)
{
    auto* store = KivoSdk::GetDbSession();
    EXPECT_FALSE(store->InitGlobalTbl(nullptr));
    EXPECT_FALSE(store->InitMsgTbl(nullptr));
    auto db = store->OpenDb(dir.File("x.db"), "");
    ASSERT_TRUE(db);
    // CloseDb closes the file but leaves the object to its owner, so the calls below get a valid
    // pointer to a closed database, a different case from the null above.
    ASSERT_TRUE(store->CloseDb(db.get()));
    EXPECT_FALSE(store->InitRosterTbl(db.get()));
    EXPECT_FALSE(store->InitGroupTbl(db.get()));
    EXPECT_FALSE(store->InitUserTbl(db.get()));
    EXPECT_FALSE(store->CloseDb(nullptr));
    // An empty path gives no database object at all, where a bad call on an existing one gives
    // false.
    EXPECT_EQ(store->OpenDb("", ""), nullptr);
    // The init calls after the close returned false, and this shows that they also left no table
    // behind in the file.
    EXPECT_EQ(Tables(dir.File("x.db")), "");
}

} // namespace
