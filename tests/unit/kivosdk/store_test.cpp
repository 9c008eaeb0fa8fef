// The store object's operations on the global tables, whole-table clears and
// free statements, on real files; stored texts are read back with the sqlite3
// command line.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/exports.h"
#include "kivosdk/sdkglobal/sdk_global.h"

namespace {

using storetest::Sqlite3;
using storetest::TempFolder;
using namespace KivoSdk;

// Gives each test a new folder with an opened config.db that already has the global tables. The
// tests act through the store and check through the command line, so an error shared by the
// store's own writer and reader cannot hide.
class StoreTest : public ::testing::Test {
protected:
    // The ASSERTs matter here: a fatal failure in SetUp keeps the test body from running with a
    // null config.
    void SetUp() override
    {
        kivo_global_init();
        config = store->OpenDb(dir.File("config.db"), "");
        ASSERT_TRUE(config);
        ASSERT_TRUE(store->InitGlobalTbl(config.get()));
    }

    // Reads or changes config.db from another process while the store still has it open. What it
    // prints has therefore reached the file and is not just held in the store's memory.
    std::string Cli(const std::string& sql) { return Sqlite3(dir.File("config.db"), sql); }

    // Each numeric field gets a different value, so two swapped columns would be noticed. The
    // appid is not set and keeps the default of st_loginfo, which the tests below expect to find
    // in the row.
    static st_loginfo Login(const std::string& uid, const std::string& logname, const std::string& passwd)
    {
        st_loginfo info;
        info.uid = uid;
        info.cid = "c1";
        info.logname = logname;
        info.passwd = passwd;
        info.status = 2;
        info.authtype = 3;
        info.presence = 4;
        info.authsid = "sid-" + uid;
        info.createtime = 1700000000123;
        info.updatetime = 1700000000456;
        return info;
    }

    // Members are destroyed in reverse order, so config goes before dir and the folder is removed
    // after the database object is gone. Keep dir declared first.
    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> config;
};

TEST_F(StoreTest, KeyValueRoundTripsAnyText)
{
    // Holds what would break a statement glued together from text: a quote, a semicolon, a comment
    // mark, and something that looks like a parameter name. It is used both as a value and as a
    // key.
    const std::string tricky = "O'Neil; drop table key_value; -- 100% \"x\" :tbl";
    EXPECT_EQ(store->GetKeyValue(config.get(), "missing"), "");
    EXPECT_TRUE(store->SetKeyValue(config.get(), "k1", "v1"));
    // Writing an existing key replaces its value. The listing below has one row for k1, not two.
    EXPECT_TRUE(store->SetKeyValue(config.get(), "k1", tricky));
    EXPECT_TRUE(store->SetKeyValue(config.get(), tricky, "by odd key"));
    EXPECT_EQ(store->GetKeyValue(config.get(), "k1"), tricky);
    EXPECT_EQ(store->GetKeyValue(config.get(), tricky), "by odd key");
    // The third column prints 1 only if remark is an empty text and not NULL. Ordering by value
    // puts "O'Neil" first, since SQLite compares bytes by default and a capital O comes before a
    // small b.
    EXPECT_EQ(Cli("select key, value, remark is not null and remark = '' from key_value order by value;"),
        "k1|O'Neil; drop table key_value; -- 100% \"x\" :tbl|1\n"
        "O'Neil; drop table key_value; -- 100% \"x\" :tbl|by odd key|1\n");
}

// Both files have a key_value table. The key written through the user object must not appear
// through the config object, so the object passed in decides the file.
TEST_F(StoreTest, KeyValueOfEachFileIsItsOwn)
{
    auto user = store->OpenDb(dir.File("user.db"), "");
    ASSERT_TRUE(store->InitUserTbl(user.get()));
    EXPECT_TRUE(store->SetKeyValue(user.get(), "k", "in user.db"));
    EXPECT_EQ(store->GetKeyValue(config.get(), "k"), "");
    EXPECT_EQ(store->GetKeyValue(user.get(), "k"), "in user.db");
}

TEST_F(StoreTest, AddressTable)
{
    ServerAddrList addrs { { 13, "https://meet.example" }, { 8, "https://talk.example" } };
    EXPECT_TRUE(store->SetAddrs(config.get(), "alice", addrs));
    // A second login name with the same type 13 shows that rows are kept apart by name as well as
    // by type.
    EXPECT_TRUE(store->SetAddrs(config.get(), "bob", { { 13, "https://other" } }));
    ServerAddrList got;
    EXPECT_TRUE(store->GetAddrs(config.get(), "alice", got));
    // The order of the returned rows is not part of the check, so they are sorted first; type 8
    // then comes before 13.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (ServerAddrList { { 8, "https://talk.example" }, { 13, "https://meet.example" } }));
    // The list is appended to, not emptied.
    EXPECT_TRUE(store->GetAddrs(config.get(), "alice", got));
    // Two entries were there from the first call and two more were added, which makes 4. A caller
    // that wants only the current addresses has to pass an empty list.
    EXPECT_EQ(got.size(), 4u);
    // Setting replaces the login name's addresses; an empty list deletes them.
    EXPECT_TRUE(store->SetAddrs(config.get(), "alice", { { 25, "x" } }));
    // Alice's two old rows gave way to the single new one, and bob's row was left alone.
    EXPECT_EQ(Cli("select logname, type, addr from t_addrs order by logname;"), "alice|25|x\nbob|13|https://other\n");
    EXPECT_TRUE(store->SetAddrs(config.get(), "alice", {}));
    EXPECT_EQ(Cli("select count(*) from t_addrs where logname='alice';"), "0\n");
}

TEST_F(StoreTest, LocalInformation)
{
    st_local_info info { "alice", "cmd", "1.2.3", "dev", "pc", "linux" };
    EXPECT_TRUE(store->SetLocalInfo(config.get(), info));
    // The logname is the search key and has to be filled in before the call; the other fields are
    // filled from the row.
    st_local_info got;
    got.logname = "alice";
    EXPECT_TRUE(store->GetLocalInfo(config.get(), got));
    EXPECT_EQ(got.version, "1.2.3");
    EXPECT_EQ(got.os, "linux");
    EXPECT_EQ(got.devt, "pc");
    st_local_info none;
    none.logname = "nobody";
    // A name without a row is still a success with the fields left empty. The result tells only
    // that the query ran, so callers must look at the fields to learn whether there was a row.
    EXPECT_TRUE(store->GetLocalInfo(config.get(), none));
    EXPECT_EQ(none.cmd, "");
}

TEST_F(StoreTest, LoginListSaveReadAndLastLogin)
{
    // The password text is stored exactly as given.
    const std::string secret = "protected:'AbC'==;";
    ASSERT_TRUE(store->SaveLogin(config.get(), Login("u1", "alice", secret)));
    ASSERT_TRUE(store->SaveLogin(config.get(), Login("u2", "bob", "p2")));
    // Both rows have islast 1. Saving a login marks its own row but does not take the mark from
    // the others; that is left to SetLastLogin.
    EXPECT_EQ(Cli("select logname, passwd, islast from t_loglist order by logname;"),
        "alice|" + secret + "|1\nbob|p2|1\n");

    st_loginfo alice = store->GetLoginInfo(config.get(), "alice");
    EXPECT_EQ(alice.uid, "u1");
    EXPECT_EQ(alice.cid, "c1");
    EXPECT_EQ(alice.passwd, secret);
    EXPECT_EQ(alice.status, 2);
    EXPECT_EQ(alice.authtype, 3);
    EXPECT_EQ(alice.presence, 4);
    EXPECT_EQ(alice.authsid, "sid-u1");
    EXPECT_EQ(alice.createtime, 1700000000123);
    EXPECT_EQ(alice.updatetime, 1700000000456);
    EXPECT_EQ(alice.appid, "corvana_conf");
    // There is no separate sign for a missing row: the caller recognises it by the empty logname
    // in the returned record.
    EXPECT_EQ(store->GetLoginInfo(config.get(), "nobody").logname, "");

    // Saving an existing row replaces it whole and leaves the others' islast.
    st_loginfo again = Login("u1", "alice", "new");
    // A value other than the default, so the listing can show that the appid column is replaced
    // too.
    again.appid = "other";
    ASSERT_TRUE(store->SaveLogin(config.get(), again));
    EXPECT_EQ(Cli("select logname, passwd, appid, islast from t_loglist order by logname;"),
        "alice|new|other|1\nbob|p2|corvana_conf|1\n");

    // Before this call alice and bob were both marked. Afterwards only bob is, so the call also
    // clears the other rows, and GetLastActiveUser has a single candidate.
    EXPECT_TRUE(store->SetLastLogin(config.get(), "bob"));
    EXPECT_EQ(Cli("select logname from t_loglist where islast<>0;"), "bob\n");
    EXPECT_EQ(store->GetLastActiveUser(config.get()).logname, "bob");

    auto list = store->GetLoginList(config.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].logname, list[1].logname);

    // Alice gets 7, and bob drops from the 2 he was saved with to 0. Setting one login's status
    // resets the status of the other rows.
    EXPECT_TRUE(store->SetLoginStatus(config.get(), { "u1", "c1", "alice" }, 7));
    EXPECT_EQ(Cli("select logname, status from t_loglist order by logname;"), "alice|7\nbob|0\n");

    st_loginfo changed = Login("u2", "bob", "p3");
    changed.presence = 9;
    // The row's islast of 1 survives the update. The login passed in carries the default appid,
    // the same text as the stored one.
    EXPECT_TRUE(store->UpdateLogin(config.get(), changed));
    EXPECT_EQ(Cli("select passwd, presence, islast, appid from t_loglist where logname='bob';"),
        "p3|9|1|corvana_conf\n");

    // The key names uid, cid and logname together; bob's row has other values and stays.
    EXPECT_TRUE(store->DeleteLogin(config.get(), { "u1", "c1", "alice" }));
    EXPECT_EQ(Cli("select logname from t_loglist;"), "bob\n");
    EXPECT_TRUE(store->DeleteAllLogins(config.get()));
    EXPECT_TRUE(store->GetLoginList(config.get()).empty());
    // With no rows left the last active user is an empty record, the same answer as for an unknown
    // name.
    EXPECT_EQ(store->GetLastActiveUser(config.get()).logname, "");
}

TEST_F(StoreTest, LoginRowsWrittenByOthersReadWithNulls)
{
    // Only four columns are given, so the rest of the row is NULL. The store's own writer fills
    // the columns, which is why this row is made from outside.
    Cli("insert into t_loglist(uid,cid,logname,islast) values('u9','c9','carol',1);");
    st_loginfo carol = store->GetLastActiveUser(config.get());
    EXPECT_EQ(carol.logname, "carol");
    // A NULL text leaves the field as a new record has it, which is empty for passwd, and a NULL
    // number reads as 0.
    EXPECT_EQ(carol.passwd, "");
    EXPECT_EQ(carol.authtype, 0);
    EXPECT_EQ(carol.appid, "corvana_conf"); // a NULL text leaves the field
}

TEST_F(StoreTest, ClearsAndAccountData)
{
    store->SetKeyValue(config.get(), "setting", "1");
    store->SaveLogin(config.get(), Login("u1", "alice", "p"));
    store->SaveLogin(config.get(), Login("u2", "bob", "p"));
    store->SetAddrs(config.get(), "alice", { { 1, "a" } });
    store->SetAddrs(config.get(), "bob", { { 1, "b" } });
    store->SetLocalInfo(config.get(), { "alice", "", "", "", "", "" });

    // Alice's rows leave the login list, the addresses and the local information. Bob's rows and
    // the key_value setting, which belongs to no account, stay: "bob|b|0|1".
    EXPECT_TRUE(store->DeleteAccountData(config.get(), { "u1", "c1", "alice" }));
    // group_concat joins names with commas, so a row of alice's that stayed behind would show up
    // in the text.
    EXPECT_EQ(Cli("select (select group_concat(logname) from t_loglist), (select group_concat(addr) from t_addrs), "
                  "(select count(*) from t_local_info), (select count(*) from key_value);"),
        "bob|b|0|1\n");

    EXPECT_TRUE(store->ClearGlobalData(config.get()));
    // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
    EXPECT_EQ(Cli("select (select count(*) from t_loglist) + (select count(*) from t_addrs) + "
                  "(select count(*) from key_value);"),
        "0\n");

    auto msg = store->OpenDb(dir.File("msg.db"), "");
    ASSERT_TRUE(store->InitMsgTbl(msg.get()));
    // The rows are put in by the command line, so the clear is tested without relying on the
    // store's message writers.
    Sqlite3(dir.File("msg.db"),
        "insert into t_chat_message(msgid) values('m1');insert into t_session_list(uid,cid,type) values('u','c',1);"
        "insert into t_group_message(msgid) values('g1');");
    EXPECT_TRUE(store->ClearMsgData(msg.get(), {}));
    // Group messages are not among the cleared tables.
    EXPECT_EQ(Sqlite3(dir.File("msg.db"),
                  "select (select count(*) from t_chat_message), (select count(*) from t_session_list), "
                  "(select count(*) from t_group_message);"),
        "0|0|1\n");

    auto roster = store->OpenDb(dir.File("roster.db"), "");
    ASSERT_TRUE(store->InitRosterTbl(roster.get()));
    // The roster file needs both calls before the inserts below can find their tables. The group
    // table then serves as the one that ClearRosterData must leave alone: t_user and key_value go
    // to 0, t_groups keeps 1.
    ASSERT_TRUE(store->InitGroupTbl(roster.get()));
    Sqlite3(dir.File("roster.db"),
        "insert into t_user(uid,cid) values('u','c');insert into t_groups(gid,cid) values('g','c');"
        "insert into key_value values('k','v','');");
    EXPECT_TRUE(store->ClearRosterData(roster.get(), {}));
    EXPECT_EQ(Sqlite3(dir.File("roster.db"),
                  "select (select count(*) from t_user), (select count(*) from key_value), "
                  "(select count(*) from t_groups);"),
        "0|0|1\n");
}

TEST_F(StoreTest, FreeStatementsAndTransactions)
{
    EXPECT_TRUE(store->BeginTransaction(config.get()));
    // One call runs both statements, and the count of 2 after the commit shows that neither was
    // dropped.
    EXPECT_TRUE(store->ExecSql(config.get(), "insert into t_addrs values('a',1,'x');insert into t_addrs values('a',2,'y');"));
    EXPECT_TRUE(store->Commit(config.get()));
    EXPECT_EQ(store->ExecScalar(config.get(), "select count(*) from t_addrs"), 2);
    // The group by matters: a plain count(*) would return one row holding 0, while this query
    // returns no row. No row, a real 0 and the syntax error on the next line all answer 0, so
    // ExecScalar alone cannot tell a failure from a zero.
    EXPECT_EQ(store->ExecScalar(config.get(), "select count(*) from t_addrs where 1=0 group by type"), 0);
    EXPECT_EQ(store->ExecScalar(config.get(), "select from nowhere"), 0);
    EXPECT_FALSE(store->ExecSql(config.get(), "insert into no_such_table values(1)"));
}

// A statement routine refuses table names outside the store's own list.
TEST_F(StoreTest, TableNamesComeFromTheFixedList)
{
    store->SetKeyValue(config.get(), "k", "v");
    EXPECT_FALSE(ClearTable(config.get(), "key_value\"; drop table t_loglist; --"));
    EXPECT_FALSE(ClearTable(config.get(), "sqlite_master"));
    EXPECT_FALSE(DeleteByColumn(config.get(), "key_value", "key=key or 1", "x"));
    // The row is still there, so the refused calls ran nothing. Table and column names cannot be
    // bound as SQL parameters, which is why they are checked against known names.
    EXPECT_EQ(Cli("select count(*) from key_value;"), "1\n");
    EXPECT_TRUE(DeleteByColumn(config.get(), "key_value", "key", "k"));
    EXPECT_TRUE(ClearTable(config.get(), "t_loglist"));
    EXPECT_EQ(Cli("select count(*) from key_value;"), "0\n");
    EXPECT_FALSE(ClearTable(nullptr, "t_loglist"));
}

// Null and closed objects answer their failure results.
TEST_F(StoreTest, NullAndClosedDatabases)
{
    // A second session object, separate from the shared one. Below it is also given a database
    // object that the shared session opened.
    auto other = kivo_create_dbsdk();
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), store);
    // The null pass comes first and skips the close. In the second pass CloseDb closes the
    // database but config still owns the object, so the pointer stays valid for the calls that
    // follow.
    for (IDbObj* db : { static_cast<IDbObj*>(nullptr), config.get() }) {
        if (db) {
            ASSERT_TRUE(store->CloseDb(db));
        }
        for (IDbSession* s : { store, other.get() }) {
            EXPECT_FALSE(s->SetKeyValue(db, "k", "v"));
            EXPECT_EQ(s->GetKeyValue(db, "k"), "");
            ServerAddrList addrs;
            EXPECT_FALSE(s->GetAddrs(db, "a", addrs));
            EXPECT_FALSE(s->SaveLogin(db, Login("u", "l", "p")));
            // The default appid shows that a new, unfilled record came back.
            EXPECT_EQ(s->GetLastActiveUser(db).appid, "corvana_conf");
            EXPECT_TRUE(s->GetLoginList(db).empty());
            EXPECT_FALSE(s->BeginTransaction(db));
            EXPECT_FALSE(s->Commit(db));
            EXPECT_FALSE(s->ClearGlobalData(db));
            EXPECT_FALSE(s->DeleteAccountData(db, {}));
            // On an open database this query would give 1, so the 0 is the failure result.
            EXPECT_EQ(s->ExecScalar(db, "select 1"), 0);
            EXPECT_FALSE(s->ExecSql(db, "select 1"));
            EXPECT_FALSE(s->ExecTable(db, { 3, nullptr }, true));
        }
    }
    // Operations of the roster and message stores are not here yet: they fail.
    EXPECT_FALSE(store->WriteUser(config.get(), {}, RosterOp::Add, true));
    // The failure is -1 and not 0, which would read as a subtree without users.
    EXPECT_EQ(store->CountDeptSubtreeUsers(config.get(), {}, ""), -1);
    EXPECT_TRUE(store->MxGetSessions(config.get()).empty());
    EXPECT_NE(store->GetDbGroup(), nullptr);
}

} // namespace
