/*
 * Checks the chat room, power and file records: what they read, what they write and which number
 * they answer. Texts go through from_json_text into a fresh record, and the result is compared
 * with the exact error text, where an empty one stands for success. Records with a raw body are
 * asked through IInterface, as a sender would do, because there Cmd, IsRawBody and RawBody decide
 * together what goes out. Copies of the power settings are compared by their written text.
 */
#include "kivo/chat_room_records.h"
#include "kivo/file_client_records.h"
#include "kivo/message_header.h"
#include "kivo/power_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace kivo;

// For this record the caller chooses both the number and the body. RawBody returns json_body
// unchanged, so its text follows the header as it is, while the JSON form would wrap and escape
// it.
TEST(ChatRoomRecords, TheRawRequestGoesOutUnderItsNumberWithItsTextAsTheBody)
{
    cr_chat_room_message_t request;
    request.cmd = 1611;
    request.json_body = R"({"room_id":"r1","text":"hi"})";
    const IInterface& base = request;
    EXPECT_EQ(base.Cmd(), 1611);
    EXPECT_TRUE(base.IsRawBody());
    EXPECT_EQ(base.RawBody(), request.json_body);
    // Its JSON form exists, though it is not what is sent.
    EXPECT_EQ(to_json_text(request), R"({"json_body":"{\"room_id\":\"r1\",\"text\":\"hi\"}","cmd":1611})");

    // What a sender makes of it: the header under Cmd, then the raw body.
    message_header header;
    header.set_cmd(base.Cmd()).set_id("a1");
    std::string text;
    // The header text already ends with the empty line that separates it from the body, so the
    // body can be appended directly.
    header.to_string(text);
    text += base.IsRawBody() ? base.RawBody() : std::string();
    EXPECT_EQ(text, "cmd:1611\r\nid:a1\r\n\r\n{\"room_id\":\"r1\",\"text\":\"hi\"}");
}

TEST(ChatRoomRecords, TheReceivedChatRoomMessageAnswers65337AndSendsNothing)
{
    cr_chat_room_msg_notify_t notice;
    // The text is filled in on purpose: the notice calls itself raw, yet RawBody stays empty and
    // does not hand json_body out.
    notice.json_body = "{\"x\":1}";
    const IInterface& base = notice;
    EXPECT_EQ(base.Cmd(), 65337);
    EXPECT_TRUE(base.IsRawBody());
    EXPECT_EQ(base.RawBody(), "");
}

TEST(ChatRoomRecords, TheBindNoticesNeedEachField)
{
    struct BindCase {
        const char* json;
        std::string error;
    };
    // Each of the two middle rows leaves out one field, and the error names it with empty braces.
    // In the last row status is there but in quotes: "0" is not converted to a number, and the
    // braces then carry the reason.
    const BindCase cases[] = {
        { R"({"app_id":"a1","status":0,"info":"ok"})", "" },
        { R"({"app_id":"a1","info":"ok"})", "required [kivo::cr_bind_app_id_notify_t.status] failed:{}" },
        { R"({"status":0,"info":"ok"})", "required [kivo::cr_bind_app_id_notify_t.app_id] failed:{}" },
        { R"({"app_id":"a1","status":"0","info":"ok"})",
          "required [kivo::cr_bind_app_id_notify_t.status] failed:{get number failed}" },
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.json);
        cr_bind_app_id_notify_t notice;
        // An empty error text doubles as the mark of success, so one column gives both halves of
        // the expected result.
        EXPECT_EQ(from_json_text(c.json, notice), (read_result { c.error.empty(), c.error }));
    }
    cr_unbind_app_id_notify_t unbind;
    EXPECT_EQ(from_json_text(R"({"app_id":"a1","status":1})", unbind),
              (read_result { false, "required [kivo::cr_unbind_app_id_notify_t.info] failed:{}" }));
    cr_bind_app_id_notify_t bound;
    // The key is in capitals and still fills app_id, so key names are matched without regard to
    // case here.
    ASSERT_TRUE(from_json_text(R"({"APP_ID":"a1","status":7,"info":"ok"})", bound).first);
    EXPECT_EQ(bound.app_id + "|" + std::to_string(bound.status) + "|" + bound.info, "a1|7|ok");
}

TEST(PowerRecords, AGroupSettingNoticeKeepsItsOwnNumber)
{
    power_group_set_down_t group;
    ASSERT_TRUE(from_json_text(R"({"gid":"g1","set":{"type":"audio","value":1},"handler":{"uid":"u1","cid":"c1"}})",
                               group)
                    .first);
    // Cmd() answers 1429, the same as the request power_group_set_t, although notices of this kind
    // have 4129 as kReceivedCmd. Code that looks for the received number must use the constant and
    // not Cmd(). The member version follows the same pattern with 1431 and 4131.
    EXPECT_EQ(group.Cmd(), 1429);
    EXPECT_EQ(group.set, (power_set_item_t { "audio", 1 }));
    EXPECT_EQ(group.handler.uid, "u1");

    power_user_set_down_t users;
    EXPECT_EQ(users.Cmd(), 1431);
    EXPECT_EQ(power_group_set_down_t::kReceivedCmd, 4129);
    EXPECT_EQ(power_user_set_down_t::kReceivedCmd, 4131);
}

TEST(PowerRecords, ARightReadFromNothingKeepsItsDefaults)
{
    struct ItemCase {
        const char* json;
        power_set_item_t item;
    };
    // Both fields are optional, so each row must succeed. In the last row the types are swapped: a
    // number is not turned into text, nor "1" into 1, and both fields keep their defaults. The
    // same mismatch in a required field is an error, as the bind notices show.
    const ItemCase cases[] = {
        { "{}", { "", 0 } },
        { R"({"type":"share","value":-3})", { "share", -3 } },
        { R"({"type":1,"value":"1"})", { "", 0 } },
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.json);
        power_set_item_t item;
        EXPECT_TRUE(from_json_text(c.json, item).first);
        EXPECT_EQ(item, c.item);
    }
}

TEST(PowerRecords, AnApplicationNoticeReadsItsInfoAndApplicant)
{
    power_apply_down_t notice;
    ASSERT_TRUE(from_json_text(R"({"info":"{\"reason\":\"talk\"}","gid":"g1","cid":"c1","type":"audio",)"
                               R"("name":"Team","applicant":{"uid":"u1","cid":"c1","name":"Ann"}})",
                               notice)
                    .first);
    EXPECT_EQ(notice.Cmd(), 4133);
    EXPECT_EQ(notice.gid + "|" + notice.cid + "|" + notice.type + "|" + notice.name, "g1|c1|audio|Team");
    EXPECT_EQ(notice.applicant.GetOptionalText(), "Ann");
    // info arrives as a text that holds JSON; KeyValues parses it and returns the pairs.
    EXPECT_EQ(notice.KeyValues(), (std::vector<kvmanager::key_value> { { "reason", "talk" } }));
    // The request has its own number, 1433, while the notice above answers 4133, so this pair
    // differs where the group and member settings do not.
    EXPECT_EQ(power_apply_t {}.Cmd(), 1433);
}

// As the bus hands them on: every field, the member list included.
TEST(PowerRecords, TheSettingsCopyWhole)
{
    static_assert(std::is_copy_constructible_v<power_group_set_t> && std::is_copy_constructible_v<power_user_set_t>);
    power_user_set_t setting;
    setting.act_mode = 2;
    setting.gid = "g1";
    setting.cid = "c1";
    setting.set = { "video", 0 };
    // The members are created inside the list and filled there, so u2 has no name at all until the
    // setting is copied. Only the copies are compared with whole.
    setting.user.resize(2);
    setting.user[0].uid = "u1";
    setting.user[0].SetOptionalText("Ann");
    setting.user[1].uid = "u2";
    // The member without a name gets an empty one, as every member copy does.
    const std::string whole = R"({"act_mode":2,"gid":"g1","cid":"c1","set":{"type":"video","value":0},)"
                              R"("user":[{"uid":"u1","cid":"","name":"Ann","type":0},)"
                              R"({"uid":"u2","cid":"","name":"","type":0}]})";
    power_user_set_t copied(setting);
    EXPECT_EQ(to_json_text(copied), whole);
    power_user_set_t assigned;
    // Starts with five members so that the assignment has something to replace. Exactly the two
    // from setting must remain, not two followed by three old ones.
    assigned.user.resize(5);
    assigned = setting;
    EXPECT_EQ(to_json_text(assigned), whole);
    // Looks at the derived copy through its base type: the number must still be 1431 and not the
    // 1429 of power_group_set_t.
    const power_group_set_t& base = copied;
    EXPECT_EQ(base.Cmd(), 1431);

    power_group_set_t group;
    group.gid = "g2";
    group.set = { "audio", 1 };
    power_group_set_t groupCopy = group;
    EXPECT_EQ(to_json_text(groupCopy), R"({"act_mode":0,"gid":"g2","cid":"","set":{"type":"audio","value":1}})");
}

TEST(FileClientRecords, TheUploadReplyNeedsEveryFieldOfItsFile)
{
    // The fields the rows have in common, without braces, size or ttl. Each row adds those itself
    // and so changes just the one thing it tests.
    const std::string file = R"("name":"a.png","owner":"u1","url":"http://127.0.0.1/f/k1","key":"k1",)"
                             R"("ctype":"image","stype":"png","ctime":1700000000)";
    struct UploadCase {
        const char* name;
        std::string json;
        std::string error;
    };
    // An error inside data is nested: the outer message names data, and its braces hold the full
    // message about the field in file_info_t. If data is missing or is a text, the inner braces
    // are empty, so these two cases cannot be told apart by the error.
    const std::vector<UploadCase> cases = {
        { "everything", R"({"status":0,"msg":"ok","data":{)" + file + R"(,"size":12,"ttl":7}})", "" },
        { "data without ttl", R"({"status":0,"msg":"ok","data":{)" + file + R"(,"size":12}})",
          "required [kivo::fclient::upload_response_t.data] failed:{"
          "required [kivo::fclient::file_info_t.ttl] failed:{}}" },
        { "a quoted size", R"({"status":0,"msg":"ok","data":{)" + file + R"(,"size":"12","ttl":7}})",
          "required [kivo::fclient::upload_response_t.data] failed:{"
          "required [kivo::fclient::file_info_t.size] failed:{get number failed}}" },
        { "no data", R"({"status":1,"msg":"full"})", "required [kivo::fclient::upload_response_t.data] failed:{}" },
        { "data as a text", R"({"status":1,"msg":"full","data":"x"})",
          "required [kivo::fclient::upload_response_t.data] failed:{}" },
        { "no status", R"({"msg":"ok"})", "required [kivo::fclient::upload_response_t.status] failed:{}" },
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        fclient::upload_response_t reply;
        EXPECT_EQ(from_json_text(c.json, reply), (read_result { c.error.empty(), c.error }));
    }

    fclient::upload_response_t reply;
    // Uses the complete first row again, now to check the values; that row must therefore stay
    // first in the table.
    ASSERT_TRUE(from_json_text(cases[0].json, reply).first);
    EXPECT_EQ(reply.msg, "ok");
    EXPECT_EQ(reply.data.name + "|" + reply.data.owner + "|" + reply.data.url + "|" + reply.data.key,
              "a.png|u1|http://127.0.0.1/f/k1|k1");
    EXPECT_EQ(reply.data.ctype + "/" + reply.data.stype, "image/png");
    EXPECT_EQ(reply.data.size, 12);
    EXPECT_EQ(reply.data.ctime, 1700000000);
    EXPECT_EQ(reply.data.ttl, 7);
}

TEST(PowerAndRoomRecords, EachAnswersItsCommandNumber)
{
    struct CmdCase {
        const char* name;
        std::function<std::unique_ptr<IInterface>()> make;
        int32_t cmd;
        // Expected answer of IsRawBody. It is true only for the two records that carry a json_body
        // as their raw text; cr_public_chat_message_t also has a json_body but is sent as JSON.
        bool raw;
    };
    // The numbers are not unique: a bind request and its notice both answer 103, the unbind pair
    // 105, and the group settings 1429 in both directions. A number alone therefore does not tell
    // which record type is meant. cr_chat_room_message_t answers 0 because its cmd is not set yet.
    const std::vector<CmdCase> cases = {
        { "cr_bind_app_id", [] { return std::make_unique<cr_bind_app_id>(); }, 103, false },
        { "cr_unbind_app_id", [] { return std::make_unique<cr_unbind_app_id>(); }, 105, false },
        { "cr_bind_app_id_notify_reply_t", [] { return std::make_unique<cr_bind_app_id_notify_reply_t>(); }, 104,
          false },
        { "cr_unbind_app_id_notify_reply_t", [] { return std::make_unique<cr_unbind_app_id_notify_reply_t>(); }, 106,
          false },
        { "cr_join_t", [] { return std::make_unique<cr_join_t>(); }, 1605, false },
        { "cr_leave_t", [] { return std::make_unique<cr_leave_t>(); }, 1607, false },
        { "cr_public_chat_message_t", [] { return std::make_unique<cr_public_chat_message_t>(); }, 1701, false },
        { "cr_chat_room_message_t", [] { return std::make_unique<cr_chat_room_message_t>(); }, 0, true },
        { "cr_bind_app_id_notify_t", [] { return std::make_unique<cr_bind_app_id_notify_t>(); }, 103, false },
        { "cr_unbind_app_id_notify_t", [] { return std::make_unique<cr_unbind_app_id_notify_t>(); }, 105, false },
        { "cr_chat_room_msg_notify_t", [] { return std::make_unique<cr_chat_room_msg_notify_t>(); }, 65337, true },
        { "power_apply_t", [] { return std::make_unique<power_apply_t>(); }, 1433, false },
        { "power_apply_down_t", [] { return std::make_unique<power_apply_down_t>(); }, 4133, false },
        { "power_group_set_t", [] { return std::make_unique<power_group_set_t>(); }, 1429, false },
        { "power_user_set_t", [] { return std::make_unique<power_user_set_t>(); }, 1431, false },
        { "power_group_set_down_t", [] { return std::make_unique<power_group_set_down_t>(); }, 1429, false },
        { "power_user_set_down_t", [] { return std::make_unique<power_user_set_down_t>(); }, 1431, false },
    };
    for (const CmdCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IInterface> record = c.make(); // freed through the base
        EXPECT_EQ(record->Cmd(), c.cmd);
        EXPECT_EQ(record->IsRawBody(), c.raw);
        // Holds for the raw records too, since a fresh one has no text to hand out.
        EXPECT_EQ(record->RawBody(), "");
    }
}
