// The query builder's statement texts as a table of cases, its values bound
// rather than pasted, and the contract breaches that end the process.

#include "kivosdk/sdkglobal/sdk_global.h"
#include "kivosdk/sdkitem/db_table.h"
#include "platform/netkit/log.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using global::db_table;

// build receives a new db_table, and text is the whole of what to_string() must then return, so
// even one changed space fails the case.
struct Case {
    const char* name;
    std::function<void(db_table&)> build;
    const char* text;
};

// Names are folded to lower case and values come out in name order, whatever the order of the
// setters: msgid, status, cid is written as cid, msgid, status. Conditions, tables and selected
// fields keep call order instead. The two spaces after DELETE FROM belong to the expected text.
const Case kCases[] = {
    { "a second name in other case replaces the value",
      [](db_table& t) { t.set_text("MsgId", "a").set_text("msgid", "b").insert("t_chat_message"); },
      "INSERT INTO t_chat_message (msgid) values ('b')" },
    { "insert lists values in name order",
      [](db_table& t) { t.set_text("msgid", "m1").set_int("status", 3).set_text("cid", "c1").insert("t"); },
      "INSERT INTO t (cid, msgid, status) values ('c1', 'm1', 3)" },
    { "update in name order",
      [](db_table& t) { t.set_text("msgid", "m1").set_int("status", 3).set_text("cid", "c1").update("t"); },
      "UPDATE t set cid='c1', msgid='m1', status=3" },
    { "a name before the longer names that begin with it",
      [](db_table& t) { t.set_int("ab", 1).set_int("a", 2).set_int("a_", 3).insert("t"); },
      "INSERT INTO t (a, a_, ab) values (2, 3, 1)" },
    { "update with a key", [](db_table& t) { t.set_int("status", 3).update("t_chat_message").where("msgid").eq("m1"); },
      "UPDATE t_chat_message set status=3 WHERE msgid='m1'" },
    { "delete without condition", [](db_table& t) { t.delete_().from("t_a"); }, "DELETE FROM  t_a" },
    { "delete from two tables", [](db_table& t) { t.delete_().from("t_a").from("t_b"); }, "DELETE FROM  t_a, t_b" },
    { "delete empties the table list",
      [](db_table& t) { t.delete_().from("t_a").from("t_b").delete_().from("t_c"); }, "DELETE FROM  t_c" },
    { "from with a list ending in null",
      [](db_table& t) { t.delete_().from("x").from("t_a", "t_b", nullptr); }, "DELETE FROM  t_a, t_b" },
    { "and_ as the first condition writes no link",
      [](db_table& t) { t.delete_().from("t").and_("cid").eq("c"); }, "DELETE FROM  t WHERE cid='c'" },
    { "a number as the field name", [](db_table& t) { t.delete_().from("t").where("1").eq("2"); },
      "DELETE FROM  t WHERE 1='2'" },
    { "double and 64-bit values",
      [](db_table& t) { t.delete_().from("t").where("a").eq(0.5).and_("b").eq(int64_t { -1 }); },
      "DELETE FROM  t WHERE a=0.50000000 AND b=-1" },
    { "a quote in a condition text", [](db_table& t) { t.delete_().from("t").where("name").eq("a'b"); },
      "DELETE FROM  t WHERE name='a''b'" },
    { "the empty text", [](db_table& t) { t.delete_().from("t").where("uid").eq(""); },
      "DELETE FROM  t WHERE uid=''" },
    { "comparisons, or, order",
      [](db_table& t) {
          // Each where, and_ or or_ leaves a field name pending, and the comparison after it uses
          // the name up, so the calls must alternate. The links are written as they were called,
          // without brackets. "UID" comes out as uid, and the null pointer ends the list of
          // selected names.
          t.select("uid", "name", nullptr).from("t_user").where("UID").gt("u1").or_("level").ge(2).and_("sort").lt(9)
              .and_("x").le(int64_t { 5 }).order_by("name", false);
      },
      "SELECT uid, name FROM t_user WHERE uid>'u1' OR level>=2 AND sort<9 AND x<=5 ORDER BY name DESC" },
    { "ascending order, two tables",
      [](db_table& t) { t.select(std::vector<std::string> { "a", "", "b" }).from("t1").from("t2").order_by("a", true); },
      "SELECT a, b FROM t1, t2 ORDER BY a ASC" },
    { "an empty order field changes nothing",
      [](db_table& t) { t.select("a", nullptr).from("t").order_by("a", true).order_by("", false); },
      "SELECT a FROM t ORDER BY a ASC" },
    { "a whole-text condition",
      [](db_table& t) { t.delete_().from("t").where("msgid").eq("m").and_("Type IN (1,2)", true); },
      "DELETE FROM  t WHERE msgid='m' AND type in (1,2)" },
    { "names that are not identifiers leave the builder unchanged",
      [](db_table& t) {
          // A setter given a bad name still returns the builder, so the chain goes on and only
          // "ok" reaches the statement. The space, comma, equals sign, semicolon and empty name
          // each get a setter of their own.
          t.set_int("ok", 1).set_int("a b", 2).set_int("a,b", 3).set_int("a=b", 4).set_text("", "x", false)
              .set_double("x;y", 1.0).insert("t");
      },
      "INSERT INTO t (ok) values (1)" },
    { "removed value", [](db_table& t) { t.set_int("a", 1).set_int("b", 2).insert("t").remove_field("A"); },
      "INSERT INTO t (b) values (2)" },
    { "reset keeps the operation",
      [](db_table& t) { t.set_int("a", 1).update("t").where("k").eq(1).reset(); t.set_int("b", 2).from("u"); },
      "UPDATE u set b=2" },
    { "insert then update from the same values",
      [](db_table& t) {
          // to_string() does not use up the values, so the update below writes gid and type again
          // without setting them. The table is named twice but appears once in the final text.
          t.set_text("gid", "g").set_int("type", 1).insert("t_groups").to_string();
          t.update("t_groups").where("gid").eq("g");
      },
      "UPDATE t_groups set gid='g', type=1 WHERE gid='g'" },
    { "json text is a text", [](db_table& t) { t.set_text("details", "{\"a\":1}", true).insert("t"); },
      "INSERT INTO t (details) values ('{\"a\":1}')" },
};

class BuilderTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so kivo_global_init() must bear being called several
    // times in one process.
    void SetUp() override { kivo_global_init(); }
};

TEST_F(BuilderTest, StatementTexts)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A builder keeps its values, tables and conditions between calls, so each case needs its
        // own; a shared one would carry them into the next text.
        db_table t;
        c.build(t);
        EXPECT_EQ(t.to_string(), c.text);
    }
}

TEST_F(BuilderTest, ValuesAreBoundNotPasted)
{
    db_table t;
    // Three values are given: the name text, the uid text and the number 7. That makes the three
    // parameters expected below, and the number counts as much as the texts do.
    t.set_text("name", "x'); drop table t; --").update("t").where("uid").eq("a'b").and_("n").eq(7);
    auto& q = t.to_query();
    EXPECT_EQ(q.Sql().find("drop"), std::string::npos);
    // Looks for the doubled quote that to_string() would write for a'b; finding it here would mean
    // the value had been escaped into the statement instead of bound.
    EXPECT_EQ(q.Sql().find("a''b"), std::string::npos);
    auto compiled = q.Compile();
    EXPECT_EQ(compiled.params.size(), 3u);
    EXPECT_EQ(compiled.sql.find('\''), std::string::npos);
}

TEST_F(BuilderTest, FieldsAndTypedReads)
{
    db_table t;
    // The 64-bit value is 2 to the power 40, which a 32-bit integer cannot hold, so a narrowing on
    // the way in or out would show in the read below.
    t.set_text("a", nullptr).set_int("b", 4).set_double("c", 1.5).set_int64("d", int64_t { 1 } << 40);
    t.set_text("e", "{}", true);
    ASSERT_NE(t.get_field("A"), nullptr);
    // A null text is stored as an empty text and not as a missing value: the read gives "" and not
    // the default, and the length is 0.
    EXPECT_STREQ(t.get_field("a")->get_text("def"), "");
    EXPECT_EQ(t.get_field("a")->len(), 0);
    EXPECT_EQ(t.get_field("b")->get_int(-1), 4);
    EXPECT_EQ(t.get_field("b")->len(), 4);
    // A read of another type than the stored one converts nothing and returns the caller's
    // default. So the integer 4 read as text gives "def", and 1.5 read as an integer gives -1, not
    // 1.
    EXPECT_STREQ(t.get_field("b")->get_text("def"), "def");
    EXPECT_EQ(t.get_field("c")->get_double(0), 1.5);
    EXPECT_EQ(t.get_field("c")->get_int(-1), -1);
    EXPECT_EQ(t.get_field("d")->get_int64(0), int64_t { 1 } << 40);
    EXPECT_EQ(t.get_field("d")->len(), 8);
    EXPECT_EQ(t.get_field("e")->kind(), global::DB_FIELD_JSON);
    EXPECT_EQ(t.get_field("zz"), nullptr);
}

TEST_F(BuilderTest, EmptyFurtherSelectNameIsLoggedOnce)
{
    int nulls = 0;
    // The hook captures nulls by reference, so it must be taken out before this function returns;
    // a later log call would otherwise write to a dead variable. SetLogHook hands back the hook it
    // replaces, which is put back below.
    auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) {
        if (r.text == "null string!" && r.function == "global::db_table::select" && r.level == netkit::LogLevel::Error)
            ++nulls;
    });
    db_table t;
    // The empty name in the middle is skipped and logged, while the null pointer only ends the
    // list. Hence the count of one.
    t.select("uid", "", "name", nullptr).from("t_user");
    EXPECT_EQ(t.to_string(), "SELECT uid, name FROM t_user");
    netkit::SetLogHook(previous);
    EXPECT_EQ(nulls, 1);
}

TEST(BuilderDeathTest, ContractBreachesAreFatal)
{
    // In this style googletest starts the test program anew for each death check instead of only
    // forking, which suits a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first where still waits for its comparison when the second arrives. The pattern is
    // matched against what the dying process writes to standard error.
    EXPECT_DEATH(
        {
            db_table t;
            t.where("msgid").where("msgid");
        },
        "cond_field_name\\(msgid\\) hasn't been used yet!");
    EXPECT_DEATH(
        {
            db_table t;
            t.where("a").or_("b");
        },
        "global::db_table::or_.*cond_field_name\\(a\\)");
    EXPECT_DEATH(
        {
            db_table t;
            t.eq("x");
        },
        "cond_field_name is empty!");
    EXPECT_DEATH(
        {
            db_table t;
            t.to_query();
        },
        "invalid operation!");
    EXPECT_DEATH(
        {
            db_table t;
            t.insert("t").to_query();
        },
        "fields_update_ empty");
    // update("t") has named a table, but delete_() empties the list again, so the statement ends
    // up without one.
    EXPECT_DEATH(
        {
            db_table t;
            t.set_int("a", 1).update("t").delete_().to_query();
        },
        "tables_ empty!");
    // No to_query() is needed here: select itself fails once dropping the empty names leaves no
    // field.
    EXPECT_DEATH(
        {
            db_table t;
            t.select(std::vector<std::string> { "" });
        },
        "fields_query_ empty!");
    EXPECT_DEATH(
        {
            db_table t;
            t.select("a", nullptr).to_query();
        },
        "build_select.*tables_ empty!");
}

} // namespace
