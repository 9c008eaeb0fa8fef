// Roster writes: the statements each record and operation give, and what they
// leave in a real roster.db (read with the sqlite3 command line); hostile
// values stay data; a writer killed inside a batch leaves it out whole.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/db/roster_writes.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Each test writes through the store and reads the result back with Cli, which is a separate
// connection to the same file. It therefore sees only what has been committed, not what the
// store's own handle holds in an open transaction. Only the roster tables are made, as no group
// table is used here.
class RosterWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        db = store->OpenDb(dir.File("roster.db"), "");
        ASSERT_TRUE(db);
        ASSERT_TRUE(store->InitRosterTbl(db.get()));
    }
    std::string Cli(const std::string& sql) { return Sqlite3(dir.File("roster.db"), sql); }

    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
};

TEST(RosterStatements, RenderedAsTheyRun)
{
    st_customer company;
    company.cid = "c1";
    company.usernum = 12;
    // An empty name counts as not given and stays out of the SET list, so the update cannot wipe a
    // stored name. The member usernum goes to the column total.
    EXPECT_EQ(BuildCustomerSql(company, RosterOp::Update).ToString(), "update 't_customer' set total=12 where cid='c1';");
    company.name = "Li Si";
    // Setting a name brings its derived columns along: Li Si gives py lisi and pyhead ls, so the
    // three cannot drift apart.
    EXPECT_EQ(BuildCustomerSql(company, RosterOp::Update).ToString(),
        "update 't_customer' set name='Li Si',py='lisi',pyhead='ls',total=12 where cid='c1';");
    EXPECT_EQ(BuildCustomerSql(company, RosterOp::Delete).ToString(), "delete from 't_customer' where cid='c1';");

    RosterUserRecord user;
    user.uid = "u'1";
    user.cid = "c1";
    user.type = "2";
    // The type is text in the record and is quoted as such, and the quote in u'1 is doubled in the
    // key.
    EXPECT_EQ(BuildUserSql(user, RosterOp::Update).ToString(), "update 't_user' set type='2' where uid='u''1' and cid='c1';");
    // An optional without a value leaves its column out, so the next statement sets createtime
    // alone.
    user.type.reset();
    user.createtime = 77;
    EXPECT_EQ(BuildUserSql(user, RosterOp::Update).ToString(),
        "update 't_user' set createtime=77 where uid='u''1' and cid='c1';");

    DeptUserRecord member;
    member.uid = "u1";
    member.cid = "c1";
    // Without a did the condition on did is dropped, and the delete covers the user's memberships
    // in every department of the company. Callers who mean one department must fill did, as the
    // next case does.
    EXPECT_EQ(BuildDeptUserSql(member, RosterOp::Delete).ToString(),
        "delete from 't_department_user' where cid='c1' and uid='u1';");
    member.did = "d1";
    EXPECT_EQ(BuildDeptUserSql(member, RosterOp::Delete).ToString(),
        "delete from 't_department_user' where did='d1' and cid='c1' and uid='u1';");
    // An operation outside the known ones gives an empty statement.
    EXPECT_TRUE(BuildDeptUserSql(member, static_cast<RosterOp>(7)).Sql().empty());
}

TEST_F(RosterWritesTest, CompaniesAndDepartments)
{
    st_customer bare;
    bare.cid = "c1";
    // Shows what an add stores for fields left unset: total is -1 and both times are 0. The
    // command line prints NULL and empty text alike, so the blank columns could be either.
    ASSERT_TRUE(store->WriteCustomer(db.get(), bare, RosterOp::Add, true));
    EXPECT_EQ(Cli("select cid, name, py, pyhead, path, sort, total, createtime, updatetime from t_customer;"),
        "c1|||||0|-1|0|0\n");
    st_customer renamed;
    renamed.cid = "c1";
    // The second character has two readings, chang and zhang. Both spellings are kept, joined by
    // "::", in full (zhangchang::zhangzhang) and as initials (zc::zz). The total stays -1 because
    // the update did not name it.
    renamed.name = "张长";
    ASSERT_TRUE(store->WriteCustomer(db.get(), renamed, RosterOp::Update, true));
    EXPECT_EQ(Cli("select name, py, pyhead, total from t_customer;"), "张长|zhangchang::zhangzhang|zc::zz|-1\n");

    st_dept dept;
    dept.did = "d1";
    dept.cid = "c1";
    dept.name = "Sales";
    dept.level = 2;
    dept.sort = 3;
    dept.path = "1/5";
    ASSERT_TRUE(store->WriteDept(db.get(), dept, RosterOp::Add, true));
    // Plants a total that the record does not carry. Had the second add changed the row in place,
    // 9 would survive; the -1 read below shows that the row was replaced.
    Cli("update t_department set total=9;");
    dept.level = 3;
    dept.path = "1/6";
    ASSERT_TRUE(store->WriteDept(db.get(), dept, RosterOp::Add, true)); // replaced whole
    EXPECT_EQ(Cli("select level, sort, path, total, pinyin, pyhead from t_department;"), "3|3|1/6|-1|sales|s\n");

    st_dept keysOnly;
    keysOnly.did = "d1";
    keysOnly.cid = "c1";
    // With only the keys filled there is nothing to set, so the update reports false and the row
    // stays as it was.
    EXPECT_FALSE(store->WriteDept(db.get(), keysOnly, RosterOp::Update, true));
    EXPECT_EQ(Cli("select level, path from t_department;"), "3|1/6\n");
    st_dept moved = keysOnly;
    // One field beyond the keys is enough for an update, and the level it does not name keeps its
    // 3.
    moved.pdid = "d0";
    EXPECT_TRUE(store->WriteDept(db.get(), moved, RosterOp::Update, true));
    EXPECT_EQ(Cli("select pdid, level from t_department;"), "d0|3\n");
    EXPECT_TRUE(store->WriteDept(db.get(), keysOnly, RosterOp::Delete, true));
    EXPECT_EQ(Cli("select count(*) from t_department;"), "0\n");
}

TEST_F(RosterWritesTest, UsersMembershipsAndHostileValues)
{
    // Holds a quote, both LIKE wildcards and an attempt to end the statement and drop the table.
    // It is used as a plain value in one row and as a key in another.
    const std::string hostile = "O'Neil 100% a_b '); drop table t_user;--";
    std::vector<RosterUserRecord> users(3);
    users[0].uid = "u1";
    users[0].name = hostile;
    users[0].mobile = "13912345678";
    users[1].uid = hostile;
    // 10 << 10 is 10240 characters, the length checked below.
    users[1].name = std::string(10 << 10, 'n');
    users[2].uid = "u3";
    for (auto& u : users)
        u.cid = "c1";
    ASSERT_TRUE(store->WriteUsers(db.get(), users, RosterOp::Add));
    // The unset type reads back blank, while the unset createtime becomes 0.
    EXPECT_EQ(Cli("select uid, name, mobile, type, createtime from t_user where uid='u1';"), "u1|" + hostile + "|13912345678||0\n");
    // Here the quote has to be doubled by hand, as this text is SQL for the command line. That the
    // select runs at all also shows t_user still exists.
    EXPECT_EQ(Cli("select count(*), length(name) from t_user where uid='O''Neil 100% a_b ''); drop table t_user;--';"), "1|10240\n");

    // The values stand in the order did, uid, cid, sort; a sort left unset is stored as 0.
    std::vector<DeptUserRecord> members { { "d1", "u1", "c1", 4, {}, {} }, { "d2", "u1", "c1", {}, {}, {} },
        { "d1", "u3", "c1", {}, {}, {} } };
    ASSERT_TRUE(store->WriteDeptUsers(db.get(), members, RosterOp::Add));
    EXPECT_EQ(Cli("select did, uid, sort from t_department_user order by did, uid;"), "d1|u1|4\nd1|u3|0\nd2|u1|0\n");

    // A deleted user's memberships go first, then the user.
    DeptUserRecord everywhere { "", "u1", "c1", {}, {}, {} };
    // The empty did makes this remove u1 from both d1 and d2, leaving only u3's membership.
    ASSERT_TRUE(store->WriteDeptUser(db.get(), everywhere, RosterOp::Delete, true));
    ASSERT_TRUE(store->WriteUser(db.get(), users[0], RosterOp::Delete, false));
    EXPECT_EQ(Cli("select did, uid from t_department_user;"), "d1|u3\n");
    EXPECT_EQ(Cli("select count(*) from t_user;"), "2\n");

    RosterUserRecord keysOnly;
    keysOnly.uid = "u3";
    keysOnly.cid = "c1";
    // As with departments, keys alone make no update; one more field does.
    EXPECT_FALSE(store->WriteUser(db.get(), keysOnly, RosterOp::Update, true));
    keysOnly.type = "1";
    EXPECT_TRUE(store->WriteUser(db.get(), keysOnly, RosterOp::Update, true));
    EXPECT_EQ(Cli("select type, name from t_user where uid='u3';"), "1|\n");

    // A closed database and a null one both make the writes return false, single or in a batch.
    db->close();
    EXPECT_FALSE(store->WriteUser(db.get(), keysOnly, RosterOp::Add, true));
    EXPECT_FALSE(store->WriteUsers(db.get(), users, RosterOp::Add));
    EXPECT_FALSE(store->WriteUser(nullptr, keysOnly, RosterOp::Add, true));
}

// The next line the writer prints, or what came of it by the deadline.
std::string ReadLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    char c;
    // Reads one byte at a time, so nothing beyond the newline is taken from the pipe and lost to
    // the next call.
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p { fd, POLLIN, 0 };
        // The wait is cut to the time left, because the deadline is shared by all calls. A
        // timeout, an error or the end of the pipe ends the loop; the text then lacks its newline
        // and matches none of the expected lines.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1 || read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    return line;
}

TEST(RosterWritesKill, KilledBatchIsAbsentOrWhole)
{
    kivo_global_init();
    TempFolder dir;
    const std::string path = dir.File("roster.db");
    const std::string journal = path + "-journal";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        // Makes the pipe the writer's standard output, which is what ReadLine follows in the
        // parent.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string writer = std::string(CORVANA_BINARY_DIR) + "/tests/unit/kivosdk/kivosdk_store_writer";
        execl(writer.c_str(), writer.c_str(), path.c_str(), "roster", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers a second time in the child.
        _exit(127);
    }
    // The parent must drop its own write end, or the pipe would never report its end after the
    // writer is gone.
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    EXPECT_EQ(ReadLine(out[0], deadline), "first\n");
    // Kill while a batch's transaction is open: the writer is stopped once its
    // journal shows, and let go for the next batch if that one had committed.
    bool inside = false;
    while (!inside && ReadLine(out[0], deadline) == "batch\n") {
        // SQLite's rollback journal exists while a writing transaction is open and goes away at
        // commit, so its presence tells that a batch is under way.
        while (!std::filesystem::exists(journal) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGSTOP);
        int stopped = 0;
        // WUNTRACED makes waitpid return for a stopped child as well. Only after that is the
        // writer known to stand still, so the journal check below cannot be overtaken by a commit.
        waitpid(child, &stopped, WUNTRACED);
        inside = WIFSTOPPED(stopped) && std::filesystem::exists(journal);
        if (!inside && WIFSTOPPED(stopped))
            kill(child, SIGCONT);
    }
    EXPECT_TRUE(inside) << "no batch was seen open";
    // SIGKILL also ends a stopped process and gives it no chance to clean up, so the open batch's
    // journal is left behind for the next open.
    kill(child, SIGKILL);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    IDbSession* store = GetDbSession();
    {
        // The block ends the handle's life before the command line reads the file.
        auto db = store->OpenDb(path, ""); // rolls the open batch back
        ASSERT_TRUE(db);
        ASSERT_TRUE(store->InitRosterTbl(db.get()));
    }
    EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Sqlite3(path, "select count(*) from t_user where uid like 'first%';"), "1000\n");
    // Earlier second batches may have committed, so the count is taken modulo 200000: 0, 200000 or
    // 400000 rows pass, while a batch cut off at 150000 would leave 150000.
    const std::string second = Sqlite3(path, "select count(*) % 200000 from t_user where uid like 'second%';");
    EXPECT_EQ(second, "0\n");
}

} // namespace
