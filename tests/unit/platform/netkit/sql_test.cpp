#include "platform/netkit/log.h"
#include "platform/netkit/sqlite_db.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using netkit::SqliteDb;
using netkit::SqlQuery;

namespace {

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("netkit_sql_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The sqlite3 command line reads the file, not our code.
    static std::string Cli(const std::filesystem::path& file, const std::string& sql)
    {
        std::string cmd = "sqlite3 -batch -noheader '" + file.string() + "' \"" + sql + "\" 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
        std::string out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
            out.append(buf.data(), n);
        return out;
    }

    std::filesystem::path m_dir;
};

} // namespace

TEST(SqlQueryText, RendersNamedValuesAsLiterals)
{
    SqlQuery q("delete from :tbl where uid=:Uid and n=:n and big=:big and d=:d and name=':notaname' and t=:missing;");
    q.SetTable("tbl", "t_user").SetText("UID", "O'Neil").SetInt("n", -5).SetInt64("big", 1LL << 40).SetDouble("d", 0.5);
    EXPECT_EQ(q.ToString(),
        "delete from 't_user' where uid='O''Neil' and n=-5 and big=1099511627776 and d=0.50000000 and "
        "name=':notaname' and t=missing;");
    q.SetText("uid", "second"); // a second binding replaces the first
    EXPECT_NE(q.ToString().find("uid='second'"), std::string::npos);
    q.ResetValues();
    EXPECT_EQ(q.ToString(), q.Sql());

    SqlQuery f;
    f.Format("update t set %s where id=:id", "a=:a, b=:b").SetText("a", "1").SetInt("b", 2).SetText("id", "x");
    EXPECT_EQ(f.ToString(), "update t set a='1', b=2 where id='x'");
    // Names that are not identifiers are refused.
    SqlQuery g("select :a");
    g.SetText("a b", "x").SetText("", "y");
    EXPECT_EQ(g.Compile().unbound, std::vector<std::string> { "a" });
}

TEST_F(SqliteTest, OpensCreatingFoldersAndRoundTripsHostileTextThroughParameters)
{
    std::filesystem::path file = m_dir / "a" / "b" / "msg.db";
    SqliteDb db(file.string());
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.IsOpened());
    ASSERT_TRUE(db.ExecUpdate("create table t_msg (msgid text primary key, body text, n integer, d real)"));
    db.SetTables({ "t_msg" });
    EXPECT_TRUE(db.TableExists("t_msg"));
    EXPECT_FALSE(db.TableExists("t_none"));
    EXPECT_FALSE(db.TableExists("t_msg' or '1'='1"));

    const std::string hostile = "it's 100% done; drop table t_msg; -- \"q\" :body ?1 中文";
    SqlQuery insert("insert into :tbl (msgid, body, n, d) values (:msgid, :body, :n, :d)");
    insert.SetTable("tbl", "t_msg").SetText("msgid", "m1").SetText("body", hostile).SetInt64("n", -1).SetDouble("d", 0.25);
    ASSERT_TRUE(db.ExecUpdate(insert));
    EXPECT_EQ(db.AffectedCount(), 1);

    // Read back by the sqlite3 command line, an independent reader of the file.
    EXPECT_EQ(Cli(file, "select body from t_msg where msgid='m1'"), hostile + "\n");
    EXPECT_EQ(Cli(file, "select count(*) from sqlite_master where name='t_msg'"), "1\n");

    SqlQuery select("select msgid, body, n, d, null from :tbl where body=:body");
    select.SetTable("tbl", "t_msg").SetText("body", hostile);
    {
        std::lock_guard lock(db);
        ASSERT_TRUE(db.ExecSelect(select));
        ASSERT_EQ(db.Length(), 1u);
        const netkit::SqlRow* row = db.Row(0);
        EXPECT_EQ(row->FieldOrEmpty(0), "m1");
        EXPECT_EQ(row->FieldOrEmpty(1), hostile);
        EXPECT_EQ(row->Int64Field(2), -1);
        EXPECT_DOUBLE_EQ(row->DoubleField(3), 0.25);
        EXPECT_EQ(row->Field(4), nullptr);
        EXPECT_EQ(row->IntField(4), 0);
        EXPECT_EQ(row->FieldOrEmpty(9), ""); // beyond the row: logged, empty
    }
    ASSERT_TRUE(db.ExecSelect("PRAGMA synchronous"));
    EXPECT_EQ(db.Row(0)->FieldOrEmpty(0), "0");
}

TEST_F(SqliteTest, EveryLoggedErrorNamesTheFile)
{
    std::filesystem::create_directories(m_dir);
    std::filesystem::path file = m_dir / "not-a-store.db";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(4096, 'x'); // some other program's file
    }
    std::vector<std::string> errors;
    auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) {
        if (r.level >= netkit::LogLevel::Warning)
            errors.emplace_back(r.text);
    });
    SqliteDb db(file.string());
    db.Open(); // opening itself may still succeed: SQLite reads the file lazily
    EXPECT_FALSE(db.ExecUpdate("create table t_msg (msgid text)"));
    EXPECT_FALSE(db.ExecSelect("select * from t_msg"));
    SqlQuery unbound("select :missing");
    EXPECT_FALSE(db.ExecSelect(unbound));
    db.SetTables({});
    SqlQuery table("select * from :tbl");
    table.SetTable("tbl", "t_other");
    EXPECT_FALSE(db.ExecSelect(table));
    netkit::SetLogHook(previous);
    ASSERT_GE(errors.size(), 3u);
    for (const std::string& e : errors)
        EXPECT_NE(e.find(file.string()), std::string::npos) << e;
    EXPECT_NE(errors[0].find("file is not a database"), std::string::npos) << errors[0];
}

TEST_F(SqliteTest, AStatementWithANameOrParameterWithoutAValueIsRefusedAndChangesNothing)
{
    std::filesystem::path file = m_dir / "unbound.db";
    SqliteDb db(file.string());
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.ExecUpdate("create table t_msg (msgid text, body text); insert into t_msg values ('m1','a'), ('m2','b')"));
    struct Case {
        const char* what;
        std::function<bool()> run;
    };
    const Case cases[] = {
        { "a name never bound", [&] { return db.ExecUpdate(SqlQuery("delete from t_msg where msgid=:mid")); } },
        { "one of two names bound",
            [&] {
                SqlQuery q("update t_msg set body=:body where msgid=:msgid");
                q.SetText("body", "x");
                return db.ExecUpdate(q);
            } },
        { "a name bound under another name",
            [&] {
                SqlQuery q("delete from t_msg where msgid=:mid");
                q.SetText("msgid", "m1");
                return db.ExecUpdate(q);
            } },
        { "a parameter in a plain text", [&] { return db.ExecUpdate("delete from t_msg where msgid=:mid or 1"); } },
        { "a select", [&] { return db.ExecSelect(SqlQuery("select * from t_msg where msgid=:mid")); } },
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_NE(db.LastErrorText().find("no value"), std::string::npos) << c.what << ": " << db.LastErrorText();
        EXPECT_EQ(Cli(file, "select group_concat(msgid || body) from t_msg"), "m1a,m2b\n") << c.what;
    }
    // Bound, the same statement runs as before.
    SqlQuery bound("delete from t_msg where msgid=:mid");
    bound.SetText("mid", "m1");
    ASSERT_TRUE(db.ExecUpdate(bound));
    EXPECT_EQ(Cli(file, "select group_concat(msgid) from t_msg"), "m2\n");
}

TEST_F(SqliteTest, RunsEveryStatementOfAText)
{
    std::filesystem::path file = m_dir / "multi.db";
    SqliteDb db(file.string());
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.ExecUpdate("create table a (x); create table b (y);\n insert into a values (1); ; "
                              "insert into b values ('semi;colon'); insert into a values (2);"));
    EXPECT_EQ(Cli(file, "select count(*) from a; select y from b"), "2\nsemi;colon\n");
    // A failing statement stops the text there and reports it.
    EXPECT_FALSE(db.ExecUpdate("insert into a values (3); insert into nosuch values (1); insert into a values (4);"));
    EXPECT_NE(db.LastErrorText().find("nosuch"), std::string::npos);
    EXPECT_EQ(Cli(file, "select group_concat(x) from a"), "1,2,3\n");

    // Values bound in a multi-statement query reach each statement.
    SqlQuery q("insert into a values (:v); insert into b values (:v); update a set x=:w where x=:v");
    q.SetText("v", "shared").SetInt("w", 9);
    ASSERT_TRUE(db.ExecUpdate(q));
    EXPECT_EQ(db.AffectedCount(), 1);
    EXPECT_EQ(Cli(file, "select count(*) from b where y='shared'; select count(*) from a where x=9"), "1\n1\n");
}

TEST_F(SqliteTest, TableNamesComeOnlyFromTheFixedList)
{
    SqliteDb db((m_dir / "t.db").string());
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.ExecUpdate("create table t_user (uid text); insert into t_user values ('u')"));
    db.SetTables({ "t_user" });
    SqlQuery q("delete from :tbl;");
    q.SetTable("tbl", "t_user; drop table t_user");
    EXPECT_FALSE(db.ExecUpdate(q));
    q.SetTable("tbl", "t_other");
    EXPECT_FALSE(db.ExecUpdate(q));
    EXPECT_TRUE(db.TableExists("t_user"));
    q.SetTable("tbl", "t_user");
    EXPECT_EQ(q.ToString(), "delete from 't_user';");
    ASSERT_TRUE(db.ExecUpdate(q));
    EXPECT_EQ(db.AffectedCount(), 1);
}

TEST_F(SqliteTest, TransactionsChangesAndClose)
{
    std::filesystem::path file = m_dir / "tx.db";
    SqliteDb db(file.string());
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.ExecUpdate("create table k (key text primary key, v text)"));
    ASSERT_TRUE(db.Begin());
    for (int i = 0; i < 100; ++i) {
        SqlQuery q("insert into k values (:k, :v)");
        q.SetText("k", "key" + std::to_string(i)).SetText("v", "v");
        ASSERT_TRUE(db.ExecUpdate(q));
    }
    ASSERT_TRUE(db.Commit());
    ASSERT_TRUE(db.ExecUpdate("update k set v='w' where key like 'key1%'"));
    EXPECT_EQ(db.AffectedCount(), 11);
    ASSERT_TRUE(db.Begin());
    ASSERT_TRUE(db.ExecUpdate("delete from k"));
    ASSERT_TRUE(db.Rollback());
    EXPECT_EQ(Cli(file, "select count(*) from k"), "100\n");

    ASSERT_TRUE(db.Close());
    EXPECT_FALSE(db.IsOpened());
    EXPECT_FALSE(db.ExecUpdate("select 1"));
    EXPECT_FALSE(db.TableExists("k"));
    EXPECT_TRUE(db.Close());
    // Reopening works on the same object.
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(db.TableExists("k"));

    SqliteDb bad((m_dir / "x.db" / "y.db").string());
    std::filesystem::create_directories(m_dir);
    { std::FILE* f = std::fopen((m_dir / "x.db").c_str(), "w"); std::fclose(f); } // a file where a folder must be
    EXPECT_FALSE(bad.Open());
    SqliteDb empty("");
    EXPECT_FALSE(empty.Open());
}

TEST_F(SqliteTest, BusyDatabaseIsWaitedFor)
{
    std::filesystem::path file = m_dir / "busy.db";
    SqliteDb a(file.string()), b(file.string());
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    ASSERT_TRUE(a.ExecUpdate("create table t (x)"));
    ASSERT_TRUE(a.ExecUpdate("BEGIN EXCLUSIVE"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a.Commit();
    });
    // b retries every 10 ms until a lets go, instead of failing with SQLITE_BUSY.
    EXPECT_TRUE(b.ExecUpdate("insert into t values (1)"));
    release.join();
    EXPECT_EQ(Cli(file, "select count(*) from t"), "1\n");
}

TEST_F(SqliteTest, LockIsReentrant)
{
    SqliteDb db((m_dir / "lock.db").string());
    ASSERT_TRUE(db.Open());
    db.Lock();
    db.Lock();
    EXPECT_TRUE(db.ExecUpdate("create table t (x)"));
    db.Unlock();
    db.Unlock();
    bool ran = false;
    std::thread other([&] {
        std::lock_guard lock(db);
        ran = db.TableExists("t");
    });
    other.join();
    EXPECT_TRUE(ran);
}
