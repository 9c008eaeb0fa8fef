/*
 * Checks how kivo records are read from JSON and written back: the pair of success flag and error
 * text, what the fields hold after a failed read, and the exact text written. Several tests run a
 * table through Read, which parses a text and hands its root to from_json; others also use
 * from_json_text and to_json_text. A required field that fails ends the read, so fields before it
 * keep their new values and those after it are not touched. Optional fields and values held apart
 * do not fail the record here.
 */
#include "kivo/chat_records.h"
#include "kivo/identity_records.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kivo;

namespace kivo::fclient {

// A record of a namespace below kivo, named with it in failure texts.
struct probe_t {
    std::string name;
    // The name given here lacks the outer namespace; error texts put kivo:: in front of it, giving
    // kivo::fclient::probe_t.name.
    KIVO_RECORD_NAMED("fclient::probe_t", probe_t, KIVO_REQ(name))
};

} // namespace kivo::fclient

namespace {

// The record read from a JSON text, as the dispatcher does it.
template <class R>
read_result Read(const std::string& json, R& record)
{
    // The document ends with this call, so what a test later finds in the record must be the
    // record's own copy.
    netkit::JsonDocument doc;
    EXPECT_TRUE(doc.Parse(json)) << json;
    return from_json(*doc.Root(), record);
}

struct LogoutCase {
    const char* name;
    std::string json;
    bool ok;
    std::string error;
    int32_t status;
    std::string info;
};

} // namespace

// One record, logout_result_t (required int32 "status", then required string
// "info"), through the rules every reader follows.
TEST(RecordCodec, ReadsTheTableOfCasesIntoALogoutResult)
{
    // The braces at the end of an error are empty when the member is missing and hold a reason
    // when its value has the wrong type. Numbers are cut to their integer digits and then to 32
    // bits: 200.7 gives 200, 1e3 gives 1, and 4294967297, which is 2^32 + 1, gives 1. In the
    // quoted-number row info stays empty although its text is good, because the read ended at
    // status.
    const std::vector<LogoutCase> cases = {
        { "the second required field missing", R"({"status":200})", false,
          "required [kivo::logout_result_t.info] failed:{}", 200, "" },
        { "a quoted number", R"({"status":"200","info":"x"})", false,
          "required [kivo::logout_result_t.status] failed:{get number failed}", 0, "" },
        { "a fraction is cut", R"({"status":200.7,"info":"x"})", true, "", 200, "x" },
        { "a negative number", R"({"status":-1,"info":"x"})", true, "", -1, "x" },
        { "the low 32 bits of a larger number", R"({"status":4294967297,"info":"x"})", true, "", 1, "x" },
        { "an exponent ends the integer part", R"({"status":1e3,"info":"x"})", true, "", 1, "x" },
        { "keys match in any letter case", R"({"STATUS":5,"Info":"ok"})", true, "", 5, "ok" },
        { "the first of two matching keys wins", R"({"status":1,"Status":2,"info":"a","info":"b"})", true, "", 1,
          "a" },
        { "a boolean is no number", R"({"status":true,"info":"x"})", false,
          "required [kivo::logout_result_t.status] failed:{get number failed}", 0, "" },
        { "null is no number", R"({"status":null,"info":"x"})", false,
          "required [kivo::logout_result_t.status] failed:{get number failed}", 0, "" },
        { "a number is no string", R"({"status":3,"info":7})", false,
          "required [kivo::logout_result_t.info] failed:{get string failed}", 3, "" },
        { "null is no string", R"({"status":3,"info":null})", false,
          "required [kivo::logout_result_t.info] failed:{get string failed}", 3, "" },
        { "an empty object", "{}", false, "required [kivo::logout_result_t.status] failed:{}", 0, "" },
        { "an array has no members", "[1,2]", false, "required [kivo::logout_result_t.status] failed:{}", 0, "" },
        { "members of a nested object are not direct members", R"({"x":{"status":1,"info":"a"}})", false,
          "required [kivo::logout_result_t.status] failed:{}", 0, "" },
    };
    kivo_test::LogCapture log;
    for (const LogoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so a field that was not read shows its default and not the value of
        // the row before.
        logout_result_t record;
        read_result result = Read(c.json, record);
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, c.error);
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(record.info, c.info);
    }
    EXPECT_EQ(log.Take(), std::vector<std::string> {}); // readers never log
}

TEST(RecordCodec, AnOptionalFieldOfTheWrongTypeKeepsItsDefault)
{
    client_message_t message;
    ASSERT_TRUE(Read(R"({"to":5,"tocid":null,"type":"7","body":"b"})", message).first);
    EXPECT_EQ(message.to, "");
    EXPECT_EQ(message.tocid, "");
    EXPECT_EQ(message.type, 0u);
    EXPECT_EQ(message.body, "b");

    devnotify_t notice;
    ASSERT_TRUE(Read(R"({"online":"false","devId":"d1","devType":"pc"})", notice).first);
    // The text "false" is no boolean, so online keeps its default, which is true; a change of that
    // default would change what such a notice means.
    EXPECT_TRUE(notice.online);
}

// Values held apart: a scalar member found drops the old value and takes a new
// one only of the right type; a record or list takes one only from an object
// or array, and loses it again when it does not read. Absent ones go out as null.
TEST(RecordCodec, ValuesHeldApartAreAbsentUnlessTheirValueReads)
{
    // What was read is judged by writing the record back, since null there tells an absent value
    // from an empty one such as [].
    struct HeldCase {
        const char* name;
        std::string json;
        std::string writtenBack;
    };
    // One bad id makes the whole held list absent, m1 and m3 included, unlike a required list,
    // which keeps its good elements. An object serves as a list by the values of its members, so
    // its two entries give m1 and m2; an array serves as an object without members, so the session
    // lacks its cid and is absent.
    const std::vector<HeldCase> cases = {
        { "every value of the wrong type",
          R"({"type":"t","status":"1","session":5,"updatetime":"9","msgids":"m1"})",
          R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":null})" },
        { "null for each", R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":null})",
          R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":null})" },
        { "a session without its required cid, a list with one bad id",
          R"({"type":"t","session":{"id":"g1"},"msgids":["m1",2,"m3"]})",
          R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":null})" },
        { "every value good", R"({"type":"t","status":3,"session":{"id":"g1","cid":"c1"},"updatetime":17,)"
                              R"("msgids":["m1","m3"]})",
          R"({"type":"t","status":3,"session":{"id":"g1","cid":"c1"},"updatetime":17,"msgids":["m1","m3"]})" },
        { "an array in place of the session, an object in place of the list",
          R"({"type":"t","session":[],"msgids":{"a":"m1","b":"m2"}})",
          R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":["m1","m2"]})" },
        { "an empty list is a value", R"({"type":"t","msgids":[]})",
          R"({"type":"t","status":null,"session":null,"updatetime":null,"msgids":[]})" },
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        message_status_down_t record;
        read_result result = Read(c.json, record);
        EXPECT_TRUE(result.first) << result.second;
        EXPECT_EQ(to_json_text(record), c.writtenBack);
    }

    // A scalar member that is found drops what the record held; one of another
    // kind of value leaves it alone.
    message_status_t held;
    held.status = 5;
    held.updatetime = 6;
    held.msgids = std::vector<std::string> { "kept" };
    // Status is present with the wrong type and is emptied; updatetime is not in the text and
    // stays 6; msgids gets a text, neither array nor object, and stays as it was.
    ASSERT_TRUE(Read(R"({"type":"t","status":"x","msgids":"y"})", held).first);
    EXPECT_FALSE(held.status.has_value());
    EXPECT_EQ(held.updatetime, 6);
    ASSERT_TRUE(held.msgids.has_value());
    EXPECT_EQ(*held.msgids, std::vector<std::string> { "kept" });
}

TEST(RecordCodec, ARequiredListFailsItsRecordOnOneBadElementAndKeepsTheGoodOnes)
{
    struct ListCase {
        const char* name;
        std::string json;
        bool ok;
        std::string error;
        std::vector<std::string> uids;
    };
    // A bad element is left out and its error text added, without a separator, inside the braces
    // of the list's own error. With c1 lacking its uid and c3 having a number for it, both texts
    // stand there and only u2 remains. A list of the wrong type is reported as missing, with empty
    // braces, while a text as an element is read like an empty object and fails on cid.
    const std::vector<ListCase> cases = {
        { "an empty list", R"({"users":[],"body":"b"})", true, "", {} },
        { "the first element without its name",
          R"({"users":[{"cid":"c1","uid":"u1"},{"cid":"c2","uid":"u2","name":"n2"}],"body":"b"})", false,
          "required [kivo::client_multi_message.users] failed:{required [kivo::ExRecver.name] failed:{}}", { "u2" } },
        { "two bad elements join their texts",
          R"({"users":[{"cid":"c1"},{"cid":"c2","uid":"u2","name":"n2"},{"cid":"c3","uid":3,"name":"n"}]})", false,
          "required [kivo::client_multi_message.users] failed:{required [kivo::ExRecver.uid] failed:{}"
          "required [kivo::ExRecver.uid] failed:{get string failed}}",
          { "u2" } },
        { "an element that is no object", R"({"users":["u1"],"body":"b"})", false,
          "required [kivo::client_multi_message.users] failed:{required [kivo::ExRecver.cid] failed:{}}", {} },
        { "an object in place of the array", R"({"users":{"a":{"cid":"c1","uid":"u1","name":"n1"}},"body":"b"})",
          true, "", { "u1" } },
        { "a list that is no array counts as missing", R"({"users":"u1","body":"b"})", false,
          "required [kivo::client_multi_message.users] failed:{}", {} },
        { "a list that is null counts as missing", R"({"users":null,"body":"b"})", false,
          "required [kivo::client_multi_message.users] failed:{}", {} },
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        client_multi_message record;
        read_result result = Read(c.json, record);
        EXPECT_EQ(result.first, c.ok);
        EXPECT_EQ(result.second, c.error);
        std::vector<std::string> uids;
        for (const ExRecver& user : record.users)
            uids.push_back(user.uid);
        EXPECT_EQ(uids, c.uids);
    }
}

TEST(RecordCodec, ErrorsOfNestedRecordsNest)
{
    struct NestedCase {
        const char* name;
        std::string json;
        std::string error;
    };
    // An inner error is put whole between the braces of the outer one, so the text leads from the
    // outermost field to the one that failed. An empty array reads as an object with no members
    // and fails on the inner user, while a text never gets that far and counts as a missing field.
    const std::vector<NestedCase> cases = {
        { "the user's password missing", R"({"cmd":"register","user":{"user":"u"}})",
          "required [kivo::account_register_t.user] failed:{required [kivo::account_auth_t.passwd] failed:{}}" },
        { "the user's password of the wrong type", R"({"cmd":"register","user":{"user":"u","passwd":1}})",
          "required [kivo::account_register_t.user] failed:{required [kivo::account_auth_t.passwd] failed:"
          "{get string failed}}" },
        { "an array in place of the user has no members", R"({"cmd":"register","user":[]})",
          "required [kivo::account_register_t.user] failed:{required [kivo::account_auth_t.user] failed:{}}" },
        { "a text in place of the user counts as missing", R"({"cmd":"register","user":"u"})",
          "required [kivo::account_register_t.user] failed:{}" },
    };
    for (const NestedCase& c : cases) {
        SCOPED_TRACE(c.name);
        account_register_t record;
        read_result result = Read(c.json, record);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, c.error);
    }

    fclient::probe_t probe;
    EXPECT_EQ(Read("{}", probe).second, "required [kivo::fclient::probe_t.name] failed:{}");

    // An optional nested record that fails keeps what it read before the failure.
    account_register_t record;
    ASSERT_TRUE(Read(R"({"cmd":"register","user":{"user":"u","passwd":"p"},"info":{"email":"e@x","tel":5}})",
                     record)
                    .first);
    EXPECT_EQ(record.info.email, "e@x");
    EXPECT_EQ(record.info.tel, "");
    EXPECT_EQ(record.user.passwd, "p");
}

TEST(RecordCodec, WritesUnsignedAndSignedFromTheSameBits)
{
    auth_session_t login;
    // The largest uint32, with all 32 bits set; the same bits in an int32 are -1, so the sign
    // comes from the type of the field.
    login.aid = 4294967295u;
    login.cmd = "login";
    login.sid = "s1";
    EXPECT_EQ(to_json_text(login), R"({"aid":4294967295,"cmd":"login","sid":"s1"})");

    platform_info_t push;
    push.type = int32_t(uint32_t(4294967295u));
    EXPECT_EQ(to_json_text(push), R"({"type":-1,"token":""})");

    // And back: a uint32 field keeps the number, an int32 field the same bits as -1.
    client_login_reply_t reply;
    ASSERT_TRUE(Read(R"({"status":4294967295,"info":""})", reply).first);
    EXPECT_EQ(reply.status, 4294967295u);
    logout_result_t result;
    ASSERT_TRUE(Read(R"({"status":4294967295,"info":""})", result).first);
    EXPECT_EQ(result.status, -1);
}

TEST(RecordCodec, WritesEveryFieldInDeclarationOrderBasesFirst)
{
    EXPECT_EQ(to_json_text(logout_t {}), "{}");

    account_register_t account;
    EXPECT_EQ(to_json_text(account), R"({"cmd":"","user":{"user":"","passwd":"","name":""},)"
                                     R"("info":{"email":"","tel":"","phone":"","fax":""}})");

    request_history_down_t history;
    history.type = "group";
    history.number = 1;
    // One default history entry with one default message, to show that nested records also write
    // every field, even those never set.
    history.history.emplace_back();
    history.history.back().messages.emplace_back();
    EXPECT_EQ(to_json_text(history),
              R"({"type":"group","session":{"id":"","cid":""},"max":0,"updatetime":0,"direction":0,"number":1,)"
              R"("history":[{"id":"","cid":"","name":"","type":0,"messages":[{"fid":"","fcid":"","fname":"",)"
              R"("msgid":"","msgbody":"","type":0,"direct":0,"status":0,"createtime":0,"updatetime":0}]}]})");

    // The writer's object lives in the caller's document.
    netkit::JsonDocument doc;
    // The node belongs to the document passed in, so it may be used only as long as that document
    // lives.
    netkit::JsonNode* node = to_json(doc, logout_t {});
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsObject());
    EXPECT_EQ(&node->Document(), &doc);
}

TEST(RecordCodec, ReadsFromTextAndATextWithoutJsonFailsOnTheFirstRequiredField)
{
    account_register_t account;
    account.cmd = "register";
    account.user.user = "u";
    account.user.passwd = "p";
    account.info.phone = "123";
    account_register_t back;
    read_result result = from_json_text(to_json_text(account), back);
    ASSERT_TRUE(result.first) << result.second;
    // Every field is written, so equal texts stand for equal records, the unset ones such as tel
    // included.
    EXPECT_EQ(to_json_text(back), to_json_text(account));

    account_register_t none;
    // No parse error is reported: a text without JSON reads like an object without members, so the
    // first required field is named as missing.
    EXPECT_EQ(from_json_text("cmd:1\r\n\r\n", none),
              (read_result { false, "required [kivo::account_register_t.cmd] failed:{}" }));
}
