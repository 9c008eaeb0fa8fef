// Every received text becomes one message: its type, the record its command
// number names (shown as the record's name and its fields written back, or
// its raw text), the result and what was logged, one text per row.

#include "kivo/chat_records.h"
#include "kivo/chat_room_records.h"
#include "kivo/group_notice_records.h"
#include "kivo/group_records.h"
#include "kivo/identity_records.h"
#include "kivo/message.h"
#include "kivo/power_records.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

using namespace kivo;

namespace {

// Builds a received text: header lines ended by CRLF, an empty line, then the body. Msg(1000,
// "bye") gives cmd:1000, id:a1, an empty line and bye. The CRLF matters, because the rows with
// LF-only lines show that no body is found after those.
std::string Msg(int32_t cmd, const std::string& body)
{
    return "cmd:" + std::to_string(cmd) + "\r\nid:a1\r\n\r\n" + body;
}

// Tries one record type on a body. Without a match it returns false and leaves the text untouched,
// so calls can be chained with || until one fits; the match writes the record's name and content.
template <class R>
bool Show(const IInterface& body, const char* name, std::string& out)
{
    // Compares the exact type of the object, so a record derived from the asked type is not shown
    // under that type's name. The cast below is valid only after this check.
    if (typeid(body) != typeid(R))
        return false;
    const R& record = static_cast<const R&>(body);
    // There are three kinds of body: a codec record is written back as JSON, a body with json_body
    // shows the text after the header, and whatever is left must have sJson, or the template does
    // not compile. The words raw= and whole= keep the last two apart in the rows.
    if constexpr (codec::record<R>)
        out = std::string(name) + " " + to_json_text(record);
    else if constexpr (requires { record.json_body; })
        out = std::string(name) + " raw=" + record.json_body;
    else
        out = std::string(name) + " whole=" + record.sJson;
    return true;
}

// The body as its record's name and what it holds; "none" without one.
std::string Describe(const IInterface* body)
{
    // A failed parse leaves no body, and the references made below need an object.
    if (!body)
        return "none";
    std::string out;
#define SHOW(R) Show<R>(*body, #R, out)
    // The first match ends the chain with its text in out. A record not listed here comes out as
    // unknown record with its type name and fails its row, so a command with a new record type
    // needs an entry here too.
    const bool known = SHOW(client_login_reply_t) || SHOW(client_message_t) || SHOW(server_message_t)
        || SHOW(group_recv_msg_t) || SHOW(bekicked_t) || SHOW(devnotify_t) || SHOW(send_message_reply)
        || SHOW(group_create_notify_t) || SHOW(group_invited_notify_t) || SHOW(group_invited_deal_notify_t)
        || SHOW(group_apply_notify_t) || SHOW(group_apply_deal_notify_t) || SHOW(group_kickout_notify_t)
        || SHOW(group_quit_notify_t) || SHOW(group_attribute_notify_t) || SHOW(group_admin_notify_t)
        || SHOW(group_recover_admin_notify_t) || SHOW(group_set_owner_notify_t) || SHOW(group_vcard_notify_t)
        || SHOW(group_recv_notify_t) || SHOW(group_disbanded_notify_t) || SHOW(power_group_set_down_t)
        || SHOW(power_user_set_down_t) || SHOW(request_history_down_t) || SHOW(power_apply_down_t)
        || SHOW(message_status_down_t) || SHOW(group_getowner_result) || SHOW(register_push_result_t)
        || SHOW(unregister_push_result_t) || SHOW(logout_result_t) || SHOW(cr_chat_room_msg_notify_t)
        || SHOW(cr_bind_app_id_notify_t) || SHOW(cr_unbind_app_id_notify_t)
        || SHOW(fixed_group_all_message_notify_t) || SHOW(server_unknow_cmd);
#undef SHOW
    return known ? out : std::string("unknown record ") + typeid(*body).name();
}

// One received text and what must come of it. The type is what get_type gives after parsing, while
// bodyCmd is the number the body itself answers, and the two can differ: 4129 has a body answering
// 1429, 3125 one answering 3107, and 1605 has type 0 with a body answering 65337.
struct DispatchCase {
    std::string name;
    std::string text;
    // The result of parse. In the rows where it is false the body is none, but the type is still
    // that of the command when the table has an entry for it: a 1103 with a bad body ends with
    // type 1103.
    bool ok;
    int32_t type;
    int32_t bodyCmd; // the body's Cmd, unused without a body
    // Shows every field as it is after reading, so fields missing from the text appear with their
    // defaults: 4105 gives only audio in its power and gets back share 1, sort 0 and the rest.
    std::string body;
    // The exact lines in order; an empty list demands that nothing was logged.
    std::vector<std::string> logs;
};

// Given to the reader, where kUserBack is what the writer must return; with every field present,
// in the writer's order, the two are the same text.
const std::string kUser = R"({"uid":"u1","cid":"c1","name":"Ann","type":1})";
const std::string kUserBack = R"({"uid":"u1","cid":"c1","name":"Ann","type":1})";
// Members without the braces around them, so that a row can add its own and close the object.
const std::string kGroup = R"("gid":"g1","cid":"c1","name":"Team")";
// What a user missing from the text looks like when written: the name is held apart and comes out
// as null, the other fields as empty texts or 0.
const std::string kNoUser = R"({"uid":"","cid":"","name":null,"type":0})";

// Builds the rows at run time because the generic replies at the end come from the record's own
// list of numbers. The fixed rows cover four outcomes: a JSON record, a raw body, a whole text
// kept for a command without an entry, and a failure with its log lines.
std::vector<DispatchCase> Cases()
{
    // The body starts after the first empty CRLF line and is kept as it is: cmd:3127 followed by
    // three line ends leaves the last of them as body. JSON commands read a body that is no JSON
    // like one without members, so 1000 with bye fails on status while 4137, which requires
    // nothing, succeeds with defaults. Commands 103 and 105 log their whole text, and for 105 the
    // line comes ahead of the error when the body fails.
    std::vector<DispatchCase> cases = {
        { "1100 the login reply", Msg(1100, R"({"id":"s1","status":200,"info":"ok","ver":"4.0"})"), true, 1100, 0,
          R"(client_login_reply_t {"id":"s1","status":200,"info":"ok","ver":"4.0"})", {} },
        { "1101 a message to this user", Msg(1101, R"({"to":"u2","tocid":"c1","type":1,"body":"hi"})"), true, 1101,
          1101, R"(client_message_t {"to":"u2","tocid":"c1","type":1,"body":"hi"})", {} },
        { "1103 a message from the server",
          Msg(1103, R"({"from":{"cid":"c1","uid":"u1","name":"Ann","dev":"pc","ts":17},)"
                    R"("to":{"cid":"c1","uid":"u2","name":"Bo"},"type":1,"body":"hi"})"),
          true, 1103, 1103,
          R"(server_message_t {"from":{"cid":"c1","uid":"u1","name":"Ann","dev":"pc","ts":17},)"
          R"("to":{"cid":"c1","uid":"u2","name":"Bo"},"type":1,"body":"hi"})",
          {} },
        { "1303 a group message",
          Msg(1303, R"({"from":{"uid":"u1","ts":5},"sess":{"gid":"g1","cid":"c1","name":"T"},"type":2,"body":"b"})"),
          true, 1303, 1303,
          R"(group_recv_msg_t {"from":{"cid":"","uid":"u1","name":"","dev":"","ts":5},)"
          R"("to":{"cid":"","uid":"","name":""},"sess":{"gid":"g1","cid":"c1","name":"T"},"type":2,"body":"b"})",
          {} },
        { "9004 pushed off", Msg(9004, R"({"id":1,"status":409,"info":"elsewhere","ver":"4"})"), true, 9004, 9004,
          R"(bekicked_t {"id":1,"status":409,"info":"elsewhere","ver":"4"})", {} },
        { "100 a device notice", Msg(100, R"({"online":false,"devId":"d1","devType":"pc"})"), true, 100, 100,
          R"(devnotify_t {"online":false,"devId":"d1","devType":"pc"})", {} },
        { "4101 a group was created",
          Msg(4101, R"({"gid":"g1","cid":"c1","name":"Team","topic":"t","type":1,"maxnum":200,"auth":2})"), true,
          4101, 4101,
          R"(group_create_notify_t {"gid":"g1","cid":"c1","name":"Team","topic":"t","type":1,"maxnum":200,"auth":2})",
          {} },
        { "4103 an invitation", Msg(4103, "{" + kGroup + R"(,"info":"{}","cancel":true,"inviter":)" + kUser + "}"),
          true, 4103, 4103,
          R"(group_invited_notify_t {"gid":"g1","cid":"c1","name":"Team","info":"{}","cancel":true,"inviter":)"
              + kUserBack + R"(,"invitee":null})",
          {} },
        { "4105 an invitation answered",
          Msg(4105, "{" + kGroup + R"(,"invitee":)" + kUser + R"(,"response":"yes","power":{"audio":0}})"), true,
          4105, 4105,
          R"(group_invited_deal_notify_t {"gid":"g1","cid":"c1","name":"Team","info":"","inviter":)" + kNoUser
              + R"(,"invitee":)" + kUserBack + R"(,"response":"yes","power":{"audio":0,"share":1,"note":1,)"
              + R"("speak":1,"cname":1,"sort":0,"avctl":0,"video":1}})",
          {} },
        { "4107 an application", Msg(4107, "{" + kGroup + R"(,"proposer":)" + kUser + "}"), true, 4107, 4107,
          R"(group_apply_notify_t {"gid":"g1","cid":"c1","name":"Team","info":"","proposer":)" + kUserBack + "}",
          {} },
        { "4109 an application handled", Msg(4109, "{" + kGroup + R"(,"auditor":)" + kUser + R"(,"response":"no"})"),
          true, 4109, 4109,
          R"(group_apply_deal_notify_t {"gid":"g1","cid":"c1","name":"Team","info":"","auditor":)" + kUserBack
              + R"(,"proposer":)" + kNoUser + R"(,"response":"no","power":null})",
          {} },
        { "4111 members removed", Msg(4111, "{" + kGroup + R"(,"kicker":)" + kUser + R"(,"out":[)" + kUser + "]}"),
          true, 4111, 4111,
          R"(group_kickout_notify_t {"gid":"g1","cid":"c1","name":"Team","kicker":)" + kUserBack + R"(,"out":[)"
              + kUserBack + "]}",
          {} },
        { "4113 a member left", Msg(4113, R"({"gid":"g1","cid":"c1","quitter":)" + kUser + "}"), true, 4113, 4113,
          R"(group_quit_notify_t {"gid":"g1","cid":"c1","name":null,"quitter":)" + kUserBack + "}", {} },
        { "4115 attributes changed", Msg(4115, "{" + kGroup + R"(,"maxnum":0,"handler":)" + kUser + "}"), true, 4115,
          4115,
          R"(group_attribute_notify_t {"gid":"g1","cid":"c1","name":"Team","topic":null,"type":null,"maxnum":0,)"
          R"("auth":null,"handler":)"
              + kUserBack + "}",
          {} },
        { "4117 administrators set", Msg(4117, "{" + kGroup + R"(,"handler":)" + kUser + R"(,"admin":[]})"), true,
          4117, 4117,
          R"(group_admin_notify_t {"gid":"g1","cid":"c1","name":"Team","handler":)" + kUserBack + R"(,"admin":[]})",
          {} },
        { "4119 an administrator right withdrawn", Msg(4119, "{" + kGroup + R"(,"member":[)" + kUser + "]}"), true,
          4119, 4119,
          R"(group_recover_admin_notify_t {"gid":"g1","cid":"c1","name":"Team","handler":)" + kNoUser
              + R"(,"member":[)" + kUserBack + "]}",
          {} },
        { "4121 the owner changed", Msg(4121, "{" + kGroup + R"(,"owner":)" + kUser + R"(,"reason":3})"), true, 4121,
          4121,
          R"(group_set_owner_notify_t {"gid":"g1","cid":"c1","name":"Team","handler":)" + kNoUser + R"(,"owner":)"
              + kUserBack + R"(,"reason":3})",
          {} },
        { "4123 member cards changed", Msg(4123, "{" + kGroup + R"(,"user":[)" + kUser + "]}"), true, 4123, 4123,
          R"(group_vcard_notify_t {"gid":"g1","cid":"c1","name":"Team","handler":)" + kNoUser + R"(,"user":[)"
              + kUserBack + "]}",
          {} },
        { "4125 the receive setting changed", Msg(4125, "{" + kGroup + R"(,"rxflag":"2"})"), true, 4125, 4125,
          R"(group_recv_notify_t {"gid":"g1","cid":"c1","name":"Team","rxflag":"2"})", {} },
        { "4127 the group was disbanded", Msg(4127, "{" + kGroup + "}"), true, 4127, 4127,
          R"(group_disbanded_notify_t {"gid":"g1","cid":"c1","name":"Team"})", {} },
        { "4129 a group-wide right, answering its own number",
          Msg(4129, R"({"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"audio","value":0},"name":"Team",)"
                    R"("exclude_users":[)"
                    + kUser + "]}"),
          true, 4129, 1429,
          R"(power_group_set_down_t {"act_mode":1,"gid":"g1","cid":"c1","set":{"type":"audio","value":0},)"
          R"("name":"Team","handler":)"
              + kNoUser + R"(,"exclude_users":[)" + kUserBack + "]}",
          {} },
        { "4131 a right for members, answering its own number",
          Msg(4131, R"({"gid":"g1","cid":"c1","set":{"type":"share","value":1},"user":[)" + kUser + R"(],"handler":)"
                    + kUser + "}"),
          true, 4131, 1431,
          R"(power_user_set_down_t {"act_mode":0,"gid":"g1","cid":"c1","set":{"type":"share","value":1},"user":[)"
              + kUserBack + R"(],"name":"","handler":)" + kUserBack + "}",
          {} },
        { "4201 a history page", Msg(4201, R"({"type":"user","number":0,"history":[]})"), true, 4201, 4201,
          R"(request_history_down_t {"type":"user","session":{"id":"","cid":""},"max":0,"updatetime":0,)"
          R"("direction":0,"number":0,"history":[]})",
          {} },
        { "4133 an application for a right",
          Msg(4133, R"({"info":"{\"k\":\"v\"}","gid":"g1","cid":"c1","type":"audio","applicant":)" + kUser + "}"),
          true, 4133, 4133,
          R"(power_apply_down_t {"info":"{\"k\":\"v\"}","gid":"g1","cid":"c1","type":"audio","name":"",)"
          R"("applicant":)"
              + kUserBack + "}",
          {} },
        { "5101 a status notice", Msg(5101, R"({"type":"read","msgids":["m1"]})"), true, 5101, 5101,
          R"(message_status_down_t {"type":"read","status":null,"session":null,"updatetime":null,"msgids":["m1"]})",
          {} },
        { "4137 the owner of a group", Msg(4137, R"({"gid":"g1","opt":"join","errcode":7})"), true, 4137, 4137,
          R"(group_getowner_result {"cid":"","gid":"g1","opt":"join","reason":0,"errcode":7,"auth":0})", {} },
        { "1108 push registered", Msg(1108, R"({"status":200,"info":"ok"})"), true, 1108, 1108,
          R"(register_push_result_t {"status":200,"info":"ok"})", {} },
        { "1110 push unregistered", Msg(1110, R"({"status":200,"info":"ok"})"), true, 1110, 1110,
          R"(unregister_push_result_t {"status":200,"info":"ok"})", {} },
        { "1000 logged out", Msg(1000, R"({"status":200,"info":"bye"})"), true, 1000, 1000,
          R"(logout_result_t {"status":200,"info":"bye"})", {} },
        { "65337 a chat-room message under its own number", Msg(65337, R"({"room":"r1"})"), true, 65337, 65337,
          R"(cr_chat_room_msg_notify_t raw={"room":"r1"})", {} },
        { "103 the application id bound, logged whole", Msg(103, R"({"app_id":"a","status":0,"info":"ok"})"), true,
          103, 103, R"(cr_bind_app_id_notify_t {"app_id":"a","status":0,"info":"ok"})",
          { "info kivo::message::recv_cr_bind_app_id_notify: " + Msg(103, R"({"app_id":"a","status":0,"info":"ok"})") } },
        { "105 the application id unbound, logged whole", Msg(105, R"({"app_id":"a","status":1,"info":"no"})"), true,
          105, 105, R"(cr_unbind_app_id_notify_t {"app_id":"a","status":1,"info":"no"})",
          { "info kivo::message::recv_cr_unbind_app_id_notify: "
            + Msg(105, R"({"app_id":"a","status":1,"info":"no"})") } },
        { "105 logged also when its body fails", Msg(105, R"({"app_id":"a"})"), false, 105, 0, "none",
          { "info kivo::message::recv_cr_unbind_app_id_notify: " + Msg(105, R"({"app_id":"a"})"),
            "error kivo::unserialize: deserialize error=required [kivo::cr_unbind_app_id_notify_t.status] "
            "failed:{}, json="
                + Msg(105, R"({"app_id":"a"})") } },
        { "3107 a body that is no JSON is kept", Msg(3107, "not json"), true, 3107, 3107,
          "fixed_group_all_message_notify_t raw=not json", {} },
        { "3125 likewise", Msg(3125, "{\"body\":{\"cmd\":3079}"), true, 3125, 3107,
          "fixed_group_all_message_notify_t raw={\"body\":{\"cmd\":3079}", {} },
        { "3127 keeps what follows the first empty line", "cmd:3127\r\n\r\n\r\n", true, 3127, 3107,
          "fixed_group_all_message_notify_t raw=\r\n", {} },
        { "1605 a chat-room command keeps type 0", Msg(1605, R"({"x":1})"), true, 0, 65337,
          R"(cr_chat_room_msg_notify_t raw={"x":1})", {} },
        { "1701 likewise", Msg(1701, "plain"), true, 0, 65337, "cr_chat_room_msg_notify_t raw=plain", {} },
        { "6105 likewise", Msg(6105, "[1]"), true, 0, 65337, "cr_chat_room_msg_notify_t raw=[1]", {} },
        { "7125 likewise", Msg(7125, "{}"), true, 0, 65337, "cr_chat_room_msg_notify_t raw={}", {} },
        { "a header-only chat-room message has no body left", Msg(1605, ""), false, 0, 0, "none",
          { "error kivo::unserialize2json: deserialize error=no body, json=" } },
        { "4202 has no entry and is kept whole", Msg(4202, "not json"), true, 0, 0,
          "server_unknow_cmd whole=" + Msg(4202, "not json"), {} },
        { "cmd 1 goes to the catch-all", Msg(1, "{}"), true, 0, 0, "server_unknow_cmd whole=" + Msg(1, "{}"), {} },
        { "an unknown header-only message holds an empty text", "cmd:4202\r\nid:a1\r\n\r\n", true, 0, 0,
          "server_unknow_cmd whole=", {} },
        { "a raw command with LF-only lines has no body", "cmd:3107\nid:a1\n\n{\"a\":1}", false, 3107, 0, "none",
          { "error kivo::unserialize2json: deserialize error=no body, json=cmd:3107\nid:a1\n\n{\"a\":1}" } },
        { "a chat-room command with LF-only lines has no body", "cmd:1605\n\nx", false, 0, 0, "none",
          { "error kivo::unserialize2json: deserialize error=no body, json=cmd:1605\n\nx" } },
        { "a JSON command whose body lacks a required field", Msg(1103, R"({"body":"hi"})"), false, 1103, 0, "none",
          { "error kivo::unserialize: deserialize error=required [kivo::server_message_t.type] failed:{}, json="
            + Msg(1103, R"({"body":"hi"})") } },
        { "a JSON command whose body is no JSON", Msg(1000, "bye"), false, 1000, 0, "none",
          { "error kivo::unserialize: deserialize error=required [kivo::logout_result_t.status] failed:{}, json="
            + Msg(1000, "bye") } },
        { "a record without required fields reads from any body", Msg(4137, "none"), true, 4137, 4137,
          R"(group_getowner_result {"cid":"","gid":"","opt":"","reason":0,"errcode":0,"auth":0})", {} },
        { "a header without a command", "id:a1\r\n\r\n{}", false, 0, 0, "none",
          { "error kivo::message_header::parse: invalid cmd_=-1", "error kivo::message::parse: invalid data" } },
    };
    // Adds one row for each number the generic reply accepts. They share one record whose Cmd is
    // 1, so only the message's type tells which command was answered: 1402 gives type 1402 and a
    // body answering 1.
    for (int32_t cmd : send_message_reply::kReceivedCmds) {
        cases.push_back({ std::to_string(cmd) + " a generic reply", Msg(cmd, R"({"status":200,"info":"ok"})"), true, cmd,
                          1, R"(send_message_reply {"status":200,"info":"ok"})", {} });
    }
    return cases;
}

} // namespace

// Walks through the whole table with a new message for each row, so type 0 in a row means the type
// was never set, or was set to 0 by the catch-all; what a reused message keeps is tested further
// down.
TEST(MessageDispatch, EachTextBecomesTheRecordItsCommandNames)
{
    for (const DispatchCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        kivo_test::LogCapture log;
        message msg;
        std::string text = c.text;
        EXPECT_EQ(msg.parse(text), c.ok);
        EXPECT_EQ(msg.get_type(), c.type);
        EXPECT_EQ(Describe(msg.get_body()), c.body);
        // Rows with a failed parse have no body to ask; their bodyCmd is not looked at.
        if (msg.get_body()) {
            EXPECT_EQ(msg.get_body()->Cmd(), c.bodyCmd);
        }
        EXPECT_EQ(log.Take(), c.logs);
    }
}

// Cases takes its generic replies from kReceivedCmds, so a number missing there would only drop a
// row and nothing would fail. This list is written out by hand to catch that, and a new reply
// number has to be added to both.
TEST(MessageDispatch, EveryReplyNumberOfTheTableIsAGenericReply)
{
    const std::vector<int32_t> table = { 1402, 1404, 1406, 1408, 1410, 1412, 1414, 1416, 1418, 1420, 1422,
                                         1424, 1426, 1428, 1430, 1432, 2402, 1434, 1502, 1302, 1102 };
    std::vector<int32_t> received(std::begin(send_message_reply::kReceivedCmds),
                                  std::end(send_message_reply::kReceivedCmds));
    // Both sides are sorted because the order of the numbers does not matter; the comparison still
    // notices a number listed twice.
    std::sort(received.begin(), received.end());
    std::vector<int32_t> sorted = table;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(received, sorted);
}

TEST(MessageDispatch, TheHeaderIsReadAndTheIdOfAMessageWithoutOneIsMinusOne)
{
    message msg;
    // There is no id line here, and the time stamp, 1700000000123, is far above what 32 bits hold,
    // so a narrower field would show.
    std::string text = "cmd:1101\r\nuid:u1\r\nts:1700000000123\r\nsubtype:7\r\n\r\n{\"body\":\"b\"}";
    ASSERT_TRUE(msg.parse(text));
    EXPECT_EQ(msg.get_cmd(), 1101);
    EXPECT_EQ(msg.get_id(), "-1");
    EXPECT_EQ(msg.get_uid(), "u1");
    EXPECT_EQ(msg.get_ts(), 1700000000123);
    int32_t subtype = 0;
    EXPECT_TRUE(msg.get_int("subtype", subtype));
    EXPECT_EQ(subtype, 7);
}

// The type is the last table entry's until a table entry takes a message;
// chat-room commands and a failed header leave it, the body goes each time.
TEST(MessageDispatch, AReusedMessageDropsItsBodyAndKeepsItsTypeUntilTheTableSetsIt)
{
    kivo_test::LogCapture log;
    message msg;
    std::string first = Msg(1103, R"({"type":1,"body":"hi"})");
    // Leaves type 1103 behind, which the next two parses must not change.
    ASSERT_TRUE(msg.parse(first));
    ASSERT_EQ(msg.get_type(), 1103);

    std::string room = Msg(1605, "x");
    // A new message would have type 0 after this command, as the table's row for 1605 shows; here
    // 1103 stays, since chat-room commands do not set the type. A caller reusing a message must
    // not take the type for that of the last text.
    ASSERT_TRUE(msg.parse(room));
    EXPECT_EQ(msg.get_type(), 1103);
    EXPECT_EQ(Describe(msg.get_body()), "cr_chat_room_msg_notify_t raw=x");

    std::string bad = "no header";
    // Without a command the parse fails and no record is made. The room body from before must be
    // gone, or a caller would find an old body after a failed parse, and the command goes back to
    // kNoCmd.
    EXPECT_FALSE(msg.parse(bad));
    EXPECT_EQ(msg.get_type(), 1103);
    EXPECT_EQ(msg.get_body(), nullptr);
    EXPECT_EQ(msg.get_cmd(), message_header::kNoCmd);

    std::string unknown = Msg(4202, "");
    // 4202 has no entry of its own and falls to the catch-all, which does set the type, to 0. With
    // nothing after the header the parse still succeeds.
    ASSERT_TRUE(msg.parse(unknown));
    EXPECT_EQ(msg.get_type(), 0);

    msg.reset();
    EXPECT_EQ(msg.get_body(), nullptr);
    // The parse before had read the id a1, so -1 here shows that reset clears the header too.
    EXPECT_EQ(msg.get_id(), "-1");
}
