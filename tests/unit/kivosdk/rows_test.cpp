// Row objects: their statements, filling from JSON and text, and the row
// changes the store applies to real tables; then the fixed-group validators.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "kivosdk/sdkitem/rows.h"
#include "kivosdk/sdkitem/validators.h"
#include "platform/netkit/json.h"
#include "platform/netkit/log.h"

namespace {

using namespace global;
using storetest::Sqlite3;

// Common ground for the row tests: the SDK is initialised before any row is used. A row holds only
// the fields that were set, and its statements, JSON and maps are built from those, so the tests
// set a few fields and compare the text or the stored result. Derived fixtures call this SetUp
// first and then add a database or a log hook.
class RowsTest : public ::testing::Test {
protected:
    void SetUp() override { kivo_global_init(); }
};

TEST_F(RowsTest, Statements)
{
    client_user_message chat;
    // The setters return the row, so they can be chained. The key msgid appears both in the SET
    // list and in the WHERE clause.
    chat.set_msgid("m1").set_status(3);
    EXPECT_EQ(chat.update_query().ToString(), "UPDATE t_chat_message set msgid='m1', status=3 WHERE msgid='m1'");

    client_group_message group;
    group.set_gid("g1").set_msgid("m2");
    EXPECT_EQ(group.insert_query().ToString(), "INSERT INTO t_group_message (gid, msgid) values ('g1', 'm2')");
    client_group_message del;
    del.set_msgid("m'3");
    EXPECT_EQ(del.delete_query().ToString(), "DELETE FROM  t_group_message WHERE msgid='m''3'");
    EXPECT_STREQ(group.table_name(), "t_group_message");
    // The name is looked up virtually: through a reference to the base row, the group row still
    // answers with its own.
    EXPECT_STREQ(static_cast<client_user_message&>(group).short_name(), "group_message");

    fixedgroups_user_item noUid;
    noUid.set_gid("g").set_cid("c").set_status(6);
    // Fields come out in alphabetical order, not in the order they were set: gid was set first,
    // yet cid leads. With no uid set, the condition on uid is left out and the update reaches all
    // members of the group.
    EXPECT_EQ(noUid.update_query().ToString(), "UPDATE t_groupusers set cid='c', gid='g', status=6 WHERE gid='g' AND cid='c'");
    fixedgroups_user_item emptyUid;
    // An empty uid is still a value that was set, so it stays in the WHERE clause and matches only
    // rows whose uid is empty. Compare the row above, where uid was never set.
    emptyUid.set_gid("g").set_cid("c").set_uid("");
    EXPECT_EQ(emptyUid.update_query().ToString(),
        "UPDATE t_groupusers set cid='c', gid='g', uid='' WHERE gid='g' AND cid='c' AND uid=''");
    fixedgroups_user_item member;
    member.set_gid("g").set_cid("c").set_uid("u");
    EXPECT_EQ(member.delete_query().ToString(), "DELETE FROM  t_groupusers WHERE gid='g' AND uid='u' AND cid='c'");

    fixedgroups_item g;
    g.set_gid("g").set_cid("c").set_maxnum(50);
    EXPECT_EQ(g.update_query().ToString(), "UPDATE t_groups set cid='c', gid='g', maxnum=50 WHERE gid='g' AND cid='c'");
}

TEST_F(RowsTest, AccessorsAndKinds)
{
    fixedgroups_user_item row;
    // An unset field reads as -1 through the integer getters, 0 through get_time and null through
    // the text getters. Check has_value where -1 could be a real value.
    EXPECT_EQ(row.get_type(), -1);
    EXPECT_EQ(row.get_createtime(), -1);
    EXPECT_EQ(row.get_time("createtime"), 0);
    EXPECT_EQ(row.get_gid(), nullptr);
    row.set_text("type", "x");
    EXPECT_EQ(row.get_time("type"), -1); // present, not a 64-bit number

    client_user_message chat;
    // This field keeps its text kind, and the integer getter gives -1 for it even though the text
    // is a number. set_status then replaces the field with an integer one.
    chat.set_from_text("status", "3");
    EXPECT_EQ(chat.values().get_field("status")->kind(), DB_FIELD_TEXT);
    EXPECT_EQ(chat.get_status(), -1);
    chat.set_status(3);
    EXPECT_EQ(chat.values().get_field("status")->kind(), DB_FIELD_INT);
    EXPECT_EQ(chat.get_status(), 3);

    // Column names match without regard to case. The value is beyond 32 bits, so it also shows
    // that the time is kept as a 64-bit number.
    chat.set_from_text("MSGTIME", "1700000000123");
    EXPECT_EQ(chat.get_msgtime(), 1700000000123);
    // These fields are turned into numbers from their leading digits: 12abc gives 12, and abc,
    // having none, gives 0.
    chat.set_from_text("direction", "12abc");
    EXPECT_EQ(chat.get_direction(), 12);
    chat.set_from_text("type", "abc");
    EXPECT_EQ(chat.get_type(), 0);
    // A name the row type does not declare is dropped without an error.
    chat.set_from_text("undeclared", "1");
    EXPECT_FALSE(chat.has_value("undeclared"));

    std::map<std::string, std::string> map;
    // The map carries each value as text, whatever its kind, and from_map turns it back: direction
    // goes out as "12" and returns as 12.
    chat.to_map(map);
    EXPECT_EQ(map["msgtime"], "1700000000123");
    EXPECT_EQ(map["status"], "3");
    client_user_message back;
    back.from_map(map);
    EXPECT_EQ(back.get_direction(), 12);

    fixedgroups_user_item copy;
    // copy_to merges. The note set here survives because row has no note to put over it.
    copy.set_note(0);
    row.set_gid("g");
    row.copy_to(copy);
    EXPECT_STREQ(copy.get_gid(), "g");
    EXPECT_EQ(copy.get_note(), 0);
}

TEST_F(RowsTest, FromAndToJson)
{
    // Covers the odd members: x is not a declared field, status is null, and name holds an object
    // where text is expected.
    netkit::JsonDocument doc(
        R"({"gid":"g1","uid":"u1","cid":"c1","ucid":"c2","type":2,"x":5,"name":{"first":"A"},"status":null})");
    fixedgroups_user_item row;
    row.set_sort(4); // cleared by from_json
    row.from_json(doc);
    EXPECT_STREQ(row.get_gid(), "g1");
    EXPECT_STREQ(row.get_ucid(), "c2");
    EXPECT_EQ(row.get_type(), 2);
    EXPECT_EQ(row.get_sort(), -1);
    EXPECT_FALSE(row.has_value("x"));
    // A JSON null counts as absent, so the field is not set at all.
    EXPECT_FALSE(row.has_value("status"));
    // An object under a text field is kept as its JSON text.
    EXPECT_STREQ(row.get_name(), R"({"first":"A"})");

    client_user_message chat;
    chat.set_msgid("m").set_type(1);
    // The text is stored as JSON, so to_json nests it as an object and does not write it as a
    // quoted string.
    chat.set_json("json_details", R"({"msg_body":[1]})");
    netkit::JsonDocument out;
    chat.to_json(out);
    EXPECT_EQ(out.ToString(), R"({"json_details":{"msg_body":[1]},"msgid":"m","type":1})");
    // Empty JSON text is written as an empty array. The document is used again, and the new value
    // replaces the old one.
    chat.set_json("json_details", "");
    chat.to_json(out);
    EXPECT_EQ(out.ToString(), R"({"json_details":[],"msgid":"m","type":1})");
}

// Adds a real roster.db with its roster and group tables. Changes go in through the store and are
// read back over the command line, so the checks see what is in the file.
class RowChangeTest : public RowsTest {
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        roster = store->OpenDb(dir.File("roster.db"), "");
        ASSERT_TRUE(roster);
        ASSERT_TRUE(store->InitRosterTbl(roster.get()));
        ASSERT_TRUE(store->InitGroupTbl(roster.get()));
    }
    std::string Cli(const std::string& sql) { return Sqlite3(dir.File("roster.db"), sql); }

    storetest::TempFolder dir;
    KivoSdk::IDbSession* store = KivoSdk::GetDbSession();
    std::unique_ptr<KivoSdk::IDbObj> roster;
};

TEST_F(RowChangeTest, InsertOrUpdateAndUpdate)
{
    fixedgroups_user_item first;
    first.set_gid("g1").set_cid("c1").set_uid("u1").set_ucid("c1").set_name("O'Neil").set_type(3).set_status(1);
    // The number beside the row chooses how it is applied. As the cases here show, 3 inserts and
    // falls back to an update, 4 and 2 update, and 1 changes nothing.
    EXPECT_TRUE(store->ExecTable(roster.get(), { 3, &first }, true));
    // A second member: its insert changes a row.
    fixedgroups_user_item second;
    second.set_gid("g1").set_cid("c1").set_uid("u2").set_ucid("c1").set_status(1);
    EXPECT_TRUE(store->ExecTable(roster.get(), { 3, &second }, true));
    // The first again: the insert fails on the key, so the update runs, even
    // though the statement before it changed a row.
    fixedgroups_user_item quit;
    quit.set_gid("g1").set_cid("c1").set_uid("u1").set_ucid("c1").set_status(6).set_delflag(1);
    EXPECT_TRUE(store->ExecTable(roster.get(), { 3, &quit }, false));
    // The fallback update touches only the fields that quit carries, so u1 keeps its name and type
    // 3. The unset type and video of u2 come from the table's defaults, both 1.
    EXPECT_EQ(Cli("select uid, name, type, status, delflag, video from t_groupusers order by uid;"),
        "u1|O'Neil|3|6|1|1\nu2||1|1|0|1\n");

    fixedgroups_item group;
    group.set_gid("g1").set_cid("c1").set_name("team").set_maxnum(10);
    EXPECT_TRUE(store->ExecTable(roster.get(), { 3, &group }, true));
    fixedgroups_item rename;
    rename.set_gid("g1").set_cid("c1").set_topic("a'b");
    EXPECT_TRUE(store->ExecTable(roster.get(), { 4, &rename }, true));
    fixedgroups_item other;
    other.set_gid("g1").set_cid("c1").set_maxnum(99);
    EXPECT_TRUE(store->ExecTable(roster.get(), { 1, &other }, true)); // runs nothing
    EXPECT_EQ(Cli("select name, topic, maxnum from t_groups;"), "team|a'b|10\n");

    fixedgroups_item viaTwo;
    viaTwo.set_gid("g1").set_cid("c1").set_maxnum(20);
    EXPECT_TRUE(KivoSdk::ApplyRowChange(roster.get(), { 2, &viaTwo }));
    EXPECT_EQ(Cli("select maxnum from t_groups;"), "20\n");
    // A null database is refused with false.
    EXPECT_FALSE(KivoSdk::ApplyRowChange(nullptr, { 4, &viaTwo }));
}

TEST_F(RowChangeTest, MessageRowsOnMsgDb)
{
    auto msg = store->OpenDb(dir.File("msg.db"), "");
    ASSERT_TRUE(store->InitMsgTbl(msg.get()));
    client_user_message chat;
    // The message holds a quote, a semicolon and a comment sign, which must come back as plain
    // text. The brace makes msgtime a 64-bit value.
    chat.set_msgid("m1").set_uid("u").set_cid("c").set_message("it's; --").set_msgtime(int64_t { 5 }).set_status(1);
    EXPECT_TRUE(store->ExecTable(msg.get(), { 3, &chat }, true));
    EXPECT_EQ(Sqlite3(dir.File("msg.db"), "select msgid, message, msgtime, status from t_chat_message;"),
        "m1|it's; --|5|1\n");
}

// Gathers the error lines that the validators log, one "function: text" line each, so a test can
// tell which check spoke as well as what it returned.
class ValidatorTest : public RowsTest {
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        // The hook captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed.
        previous = netkit::SetLogHook([this](const netkit::LogRecord& r) {
            if (r.level == netkit::LogLevel::Error)
                errors += std::string(r.function) + ": " + std::string(r.text) + "\n";
        });
    }
    void TearDown() override { netkit::SetLogHook(previous); }
    std::string errors;
    netkit::LogHook previous;
};

TEST_F(ValidatorTest, MemberRows)
{
    fixedgroups_user check;
    fixedgroups_user_item row;
    row.set_gid("g1").set_uid("u1").set_cid("c1").set_ucid("c2").set_type(0).set_status(1);
    // check_add changes the row it checks: a missing delflag is filled with 0. A type of 0 passes,
    // since it was set.
    EXPECT_TRUE(check.check_add(row));
    EXPECT_EQ(row.get_delflag(), 0);

    fixedgroups_user_item noStatus;
    noStatus.set_gid("g1").set_uid("u1").set_cid("c1").set_ucid("c2").set_type(0);
    EXPECT_FALSE(check.check_add(noStatus));
    EXPECT_EQ(errors, "global::fixedgroups_user::check_add: error=status empty\n");
    // The lines add up over the test, so they are cleared before the next comparison.
    errors.clear();

    fixedgroups_user_item mod;
    // A missing ucid is logged but does not fail a modification. The check takes out createtime
    // and the type of -1, so an update built from the row afterwards leaves those columns alone.
    mod.set_gid("g1").set_uid("u1").set_cid("c1").set_createtime(int64_t { 9 }).set_type(-1).set_name("n");
    EXPECT_TRUE(check.check_mod(mod));
    EXPECT_EQ(errors, "global::fixedgroups_user::check_mod: error=ucid emtpy\n");
    EXPECT_FALSE(mod.has_value("createtime"));
    EXPECT_FALSE(mod.has_value("type"));
    EXPECT_TRUE(mod.has_value("name"));

    std::string key, field;
    EXPECT_TRUE(check.create_key(row, key, field));
    // The key joins company and group, c1@g1, and the field joins the member's uid and ucid,
    // u1@c2.
    EXPECT_EQ(key, "kivodb/fixedgroups/user/hash/c1@g1");
    EXPECT_EQ(field, "u1@c2");
    fixedgroups_user_item noGid;
    // Without a gid neither the delete check nor the key can succeed.
    EXPECT_FALSE(check.check_del(noGid));
    EXPECT_FALSE(check.create_key(noGid, key));
}

TEST_F(ValidatorTest, GroupRows)
{
    fixedgroups check;
    fixedgroups_item row;
    // The same row is refused as an addition for its maxnum of -2, yet passes as a modification,
    // which drops the empty name and keeps -2.
    row.set_gid("g1").set_cid("c1").set_type(1).set_maxnum(-2).set_name("");
    EXPECT_FALSE(check.check_add(row));
    EXPECT_EQ(errors, "global::fixedgroups::check_add: error=maxnum empty\n");
    EXPECT_TRUE(check.check_mod(row));
    EXPECT_EQ(row.get_maxnum(), -2); // only -1 counts as unset here
    EXPECT_FALSE(row.has_value("name"));
    row.set_maxnum(-1);
    EXPECT_TRUE(check.check_mod(row));
    EXPECT_FALSE(row.has_value("maxnum"));

    fixedgroups_item add;
    // No name is given, and the addition still passes. The check fills delflag and updatetime but
    // leaves createtime unset, which reads as -1.
    add.set_gid("g1").set_cid("c1").set_type(1).set_maxnum(5);
    EXPECT_TRUE(check.check_add(add));
    EXPECT_EQ(add.get_delflag(), 0);
    EXPECT_EQ(add.get_createtime(), -1);
    EXPECT_TRUE(add.has_value("updatetime"));

    std::string key, field;
    EXPECT_TRUE(check.create_key(add, key, field));
    // Groups are keyed by company alone, with the gid as the field.
    EXPECT_EQ(key, "kivodb/fixedgroups/hash/c1");
    EXPECT_EQ(field, "g1");
    EXPECT_TRUE(check.check_del(add));
}

TEST(RowsDeathTest, RowWithoutValuesIsFatal)
{
    // In this style the death test runs in a freshly started copy of the test program, which
    // avoids trouble with threads that a plain fork would not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched against what the dying process writes to its error output, so an
    // unrelated crash does not pass.
    EXPECT_DEATH(
        {
            client_user_message chat;
            chat.insert_query();
        },
        "fields_update_ empty");
}

} // namespace
