/*
 * Checks how identity and chat records are read from JSON, written back and numbered. Most tests
 * pass a JSON text through Read into a fresh record and look at the read_result, a success flag
 * with an error text, and then at the fields. Together they fix which fields are required, what an
 * optional field holds when it is missing or of the wrong type, and how an error names the record
 * and field. The later tests go the other way: they ask records for their command number through
 * IInterface and compare written text with what reads back.
 */
#include "kivo/chat_records.h"
#include "kivo/identity_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kivo;

namespace {

// Parses the text and fills record from its root. Parsing is checked apart from reading, so a
// mistyped JSON text in a test is reported with the text itself, while the returned result speaks
// only of fields. Defaults are visible only if the caller passes a fresh record.
template <class R>
read_result Read(const std::string& json, R& record)
{
    netkit::JsonDocument doc;
    EXPECT_TRUE(doc.Parse(json)) << json;
    return from_json(*doc.Root(), record);
}

} // namespace

TEST(IdentityRecords, TheLoginReplyNeedsItsStatusButNotItsIdOrVersion)
{
    client_login_reply_t reply;
    ASSERT_EQ(Read(R"({"status":200,"info":"ok"})", reply), (read_result { true, "" }));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.info, "ok");
    EXPECT_EQ(reply.id, "");
    EXPECT_EQ(reply.ver, "");

    client_login_reply_t full;
    ASSERT_TRUE(Read(R"({"id":"a1","status":200,"info":"ok","ver":"4.0"})", full).first);
    EXPECT_EQ(full.id + "|" + full.ver, "a1|4.0");

    client_login_reply_t without;
    // The error text names the record and the field. The braces at its end hold the reason and are
    // empty when the field is simply missing.
    EXPECT_EQ(Read(R"({"id":"a1","info":"ok"})", without),
              (read_result { false, "required [kivo::client_login_reply_t.status] failed:{}" }));
}

// The online flag starts as true and changes only when a real boolean is read. The number 0 is not
// taken as false: that row still expects true, just like the row without the flag. devType, on the
// other hand, is required.
TEST(IdentityRecords, ADeviceNoticeWithoutAUsableOnlineFlagReadsAsOnline)
{
    struct NoticeCase {
        const char* json;
        bool online;
    };
    const NoticeCase cases[] = {
        { R"({"devId":"d1","devType":"pc"})", true },
        { R"({"online":false,"devId":"d1","devType":"pc"})", false },
        { R"({"online":true,"devId":"d1","devType":"pc"})", true },
        { R"({"online":0,"devId":"d1","devType":"pc"})", true },
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.json);
        devnotify_t notice;
        ASSERT_TRUE(Read(c.json, notice).first);
        EXPECT_EQ(notice.online, c.online);
        EXPECT_EQ(notice.devId + "|" + notice.devType, "d1|pc");
    }
    devnotify_t noType;
    EXPECT_EQ(Read(R"({"online":false,"devId":"d1"})", noType),
              (read_result { false, "required [kivo::devnotify_t.devType] failed:{}" }));
}

TEST(IdentityRecords, TheSenderNeedsItsTimeStampOnly)
{
    // Four of the five fields are given and the read still fails, because ts is the one that may
    // not be missing. The reverse case below gives ts alone and succeeds.
    ExFromer withoutTs;
    EXPECT_EQ(Read(R"({"cid":"c","uid":"u","name":"n","dev":"d"})", withoutTs),
              (read_result { false, "required [kivo::ExFromer.ts] failed:{}" }));

    ExFromer onlyTs;
    ASSERT_TRUE(Read(R"({"ts":1700000000123})", onlyTs).first);
    // A time in milliseconds that is far beyond 32 bits, so a narrower field would lose its upper
    // part.
    EXPECT_EQ(onlyTs.ts, 1700000000123);
    EXPECT_EQ(onlyTs.cid + onlyTs.uid + onlyTs.name + onlyTs.dev, "");
}

TEST(IdentityRecords, PushOffAndPushRegistrationAnswersRead)
{
    bekicked_t kicked;
    ASSERT_TRUE(Read(R"({"id":3,"status":409,"info":"elsewhere","ver":"4.0"})", kicked).first);
    EXPECT_EQ(kicked.id, 3);
    EXPECT_EQ(kicked.status, 409);
    EXPECT_EQ(kicked.info + "|" + kicked.ver, "elsewhere|4.0");
    // The same notice with only ver left out, which is enough to make the read fail.
    bekicked_t noVer;
    EXPECT_EQ(Read(R"({"id":3,"status":409,"info":"elsewhere"})", noVer).second,
              "required [kivo::bekicked_t.ver] failed:{}");

    register_push_result_t reg;
    ASSERT_TRUE(Read(R"({"status":200,"info":"ok"})", reg).first);
    EXPECT_EQ(reg.status, 200);
    unregister_push_result_t unreg;
    EXPECT_EQ(Read(R"({"status":200})", unreg).second, "required [kivo::unregister_push_result_t.info] failed:{}");
}

TEST(ChatRecords, AOneToOneMessageWithOnlyABodyReads)
{
    // body is the only required field. The addresses stay empty and type stays 0, so a caller
    // cannot tell a missing type from one sent as 0.
    client_message_t message;
    ASSERT_TRUE(Read(R"({"body":"hello"})", message).first);
    EXPECT_EQ(message.to + message.tocid, "");
    EXPECT_EQ(message.type, 0u);
    EXPECT_EQ(message.body, "hello");

    client_message_t none;
    EXPECT_EQ(Read(R"({"to":"u2","type":1})", none).second, "required [kivo::client_message_t.body] failed:{}");
}

TEST(ChatRecords, AServerMessageWhoseSenderLacksItsTimeStampStillReads)
{
    // The sender here has no ts, which makes reading an ExFromer alone fail. Inside a message that
    // failure is not passed on: the message reads, the sender keeps the four texts it was given,
    // and its ts stays 0. A missing type of the message itself is still an error.
    server_message_t message;
    read_result result = Read(R"({"from":{"cid":"c1","uid":"u1","name":"Ann","dev":"pc"},)"
                              R"("to":{"cid":"c2","uid":"u2","name":"Bo"},"type":1,"body":"hi"})",
                              message);
    ASSERT_TRUE(result.first) << result.second;
    EXPECT_EQ(message.from.cid + "|" + message.from.uid + "|" + message.from.name + "|" + message.from.dev,
              "c1|u1|Ann|pc");
    EXPECT_EQ(message.from.ts, 0);
    EXPECT_EQ(message.to.uid, "u2");
    EXPECT_EQ(message.type, 1u);

    server_message_t noType;
    EXPECT_EQ(Read(R"({"body":"hi"})", noType).second, "required [kivo::server_message_t.type] failed:{}");
}

TEST(ChatRecords, AGroupMessageReadsItsSenderRecipientAndGroup)
{
    // Here the sender has its ts but no cid, name or dev, and the message reads. Of the message's
    // own fields, a missing body is an error.
    group_recv_msg_t message;
    ASSERT_TRUE(Read(R"({"from":{"uid":"u1","ts":17},"to":{"cid":"c","uid":"u2","name":"Bo"},)"
                     R"("sess":{"gid":"g1","cid":"c","name":"Team"},"type":2,"body":"hi"})",
                     message)
                    .first);
    EXPECT_EQ(message.from.ts, 17);
    EXPECT_EQ(message.sess.gid + "|" + message.sess.name, "g1|Team");
    EXPECT_EQ(message.type, 2u);

    group_recv_msg_t noBody;
    EXPECT_EQ(Read(R"({"type":2})", noBody).second, "required [kivo::group_recv_msg_t.body] failed:{}");
}

// Each optional field left alone is written as null, and the key is never dropped. Only type, a
// plain text, is written as "".
TEST(ChatRecords, AMessageStatusWithNothingSetWritesNulls)
{
    message_status_t status;
    EXPECT_EQ(to_json_text(status), R"({"type":"","status":null,"session":null,"updatetime":null,"msgids":null})");

    status.type = "read";
    status.status = 2;
    status.session = object { "g1", "c1" };
    status.updatetime = 1700000000123;
    status.msgids = std::vector<std::string> { "m1", "m2" };
    EXPECT_EQ(to_json_text(status), R"({"type":"read","status":2,"session":{"id":"g1","cid":"c1"},)"
                                    R"("updatetime":1700000000123,"msgids":["m1","m2"]})");

    // An empty list that is present is written as [], unlike the null of a list never set.
    // Resetting session shows the way back: a field that had a value becomes null again.
    status.msgids = std::vector<std::string> {};
    status.session.reset();
    EXPECT_EQ(to_json_text(status),
              R"({"type":"read","status":2,"session":null,"updatetime":1700000000123,"msgids":[]})");
}

TEST(ChatRecords, AStatusNoticeWithItsIdsAsATextLeavesThemAbsent)
{
    // msgids comes as the text "m1" and not as a list. The read neither fails nor makes a list of
    // one id; it leaves the field without a value, and the fields before it keep what was sent.
    message_status_down_t notice;
    ASSERT_TRUE(Read(R"({"type":"read","status":1,"session":{"id":"u9","cid":"c1"},"updatetime":5,"msgids":"m1"})",
                     notice)
                    .first);
    EXPECT_FALSE(notice.msgids.has_value());
    // Asserted and not just expected, because the next line reaches into the optional.
    ASSERT_TRUE(notice.session.has_value());
    EXPECT_EQ(notice.session->id, "u9");
    EXPECT_EQ(notice.status, 1);
    EXPECT_EQ(notice.updatetime, 5);

    message_status_down_t noType;
    EXPECT_EQ(Read(R"({"status":1})", noType).second, "required [kivo::message_status_down_t.type] failed:{}");
}

TEST(ChatRecords, AHistoryElementWithoutItsCustomerIsDroppedAndTheAnswerStillReads)
{
    // The input has three history elements. The one with id u3 lacks its cid and is left out, so
    // two remain and u4 moves up to index 1. The answer as a whole still succeeds, so a caller
    // sees a drop only by counting. u4 also shows that name and messages may be missing.
    request_history_down_t answer;
    read_result result = Read(
        R"({"type":"user","session":{"id":"u2","cid":"c1"},"max":20,"updatetime":1700000000000,"direction":1,)"
        R"("number":2,"history":[{"id":"u2","cid":"c1","name":"Bo","type":1,"messages":[)"
        R"({"fid":"u1","fcid":"c1","fname":"Ann","msgid":"m1","msgbody":"hi","type":1,"direct":0,"status":2,)"
        R"("createtime":1700000000001,"updatetime":1700000000002},{"msgid":"m2","type":"bad"}]},)"
        R"({"id":"u3","type":1},{"id":"u4","cid":"c1","type":1}]})",
        answer);
    ASSERT_TRUE(result.first) << result.second;
    EXPECT_EQ(answer.type, "user");
    EXPECT_EQ(answer.session.id + "|" + answer.session.cid, "u2|c1");
    EXPECT_EQ(answer.max, 20);
    EXPECT_EQ(answer.updatetime, 1700000000000);
    EXPECT_EQ(answer.direction, 1);
    EXPECT_EQ(answer.number, 2);
    ASSERT_EQ(answer.history.size(), 2u);
    EXPECT_EQ(answer.history[0].id, "u2");
    EXPECT_EQ(answer.history[1].id, "u4");
    // Asserted because the lines below index into the list. The second message has the text "bad"
    // as its type, yet it is kept, with type at 0: a bad optional field costs only its own value,
    // not the whole message.
    ASSERT_EQ(answer.history[0].messages.size(), 2u);
    const message_item_t& first = answer.history[0].messages[0];
    EXPECT_EQ(first.fname + "|" + first.msgid + "|" + first.msgbody, "Ann|m1|hi");
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.createtime, 1700000000001);
    EXPECT_EQ(first.updatetime, 1700000000002);
    EXPECT_EQ(answer.history[0].messages[1].type, 0); // optional of the wrong type
}

TEST(ChatRecords, AMessageReplyIsSentUnderTheNumberItHolds)
{
    // Cmd() gives back iCmd, so the number is 0 until the caller sets it. The number is also
    // written as a field of the JSON text.
    server_message_reply_t reply;
    EXPECT_EQ(reply.Cmd(), 0);
    reply.id = "a7";
    reply.iCmd = 1103 + 1;
    EXPECT_EQ(reply.Cmd(), 1104);
    EXPECT_EQ(to_json_text(reply), R"({"id":"a7","iCmd":1104})");
    // Asked through the base as well, since code that holds only an IInterface must get the same
    // number.
    const IInterface& base = reply;
    EXPECT_EQ(base.Cmd(), 1104);
}

TEST(ChatRecords, AGenericReplyReads)
{
    send_message_reply reply;
    ASSERT_TRUE(Read(R"({"status":200,"info":"ok"})", reply).first);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.info, "ok");
}

// Makes each record by its default constructor and asks it through the base pointer, so the table
// fixes what a fresh record answers. server_message_reply_t is 0 here for that reason: its iCmd
// has not been set. A new record type needs a row of its own, since nothing here finds types by
// itself.
TEST(Records, EachAnswersItsCommandNumberAndNoRawBody)
{
    struct CmdCase {
        const char* name;
        // Builds a record of the row's type but returns it as IInterface, which lets one loop
        // handle types that share only that base.
        std::function<std::unique_ptr<IInterface>()> make;
        int32_t cmd;
    };
    const std::vector<CmdCase> cases = {
        { "auth_session_t", [] { return std::make_unique<auth_session_t>(); }, 0 },
        { "client_login_reply_t", [] { return std::make_unique<client_login_reply_t>(); }, 0 },
        { "logout_t", [] { return std::make_unique<logout_t>(); }, 999 },
        { "logout_result_t", [] { return std::make_unique<logout_result_t>(); }, 1000 },
        { "bekicked_t", [] { return std::make_unique<bekicked_t>(); }, 9004 },
        { "devnotify_t", [] { return std::make_unique<devnotify_t>(); }, 100 },
        { "ping_result_t", [] { return std::make_unique<ping_result_t>(); }, 0 },
        { "server_unknow_cmd", [] { return std::make_unique<server_unknow_cmd>(); }, 0 },
        { "platform_info_t", [] { return std::make_unique<platform_info_t>(); }, 0 },
        { "register_push_result_t", [] { return std::make_unique<register_push_result_t>(); }, 1108 },
        { "unregister_push_result_t", [] { return std::make_unique<unregister_push_result_t>(); }, 1110 },
        { "client_message_t", [] { return std::make_unique<client_message_t>(); }, 1101 },
        { "client_gpmessage_t", [] { return std::make_unique<client_gpmessage_t>(); }, 1301 },
        { "client_multi_message", [] { return std::make_unique<client_multi_message>(); }, 2101 },
        { "server_message_t", [] { return std::make_unique<server_message_t>(); }, 1103 },
        { "group_recv_msg_t", [] { return std::make_unique<group_recv_msg_t>(); }, 1303 },
        { "server_message_reply_t", [] { return std::make_unique<server_message_reply_t>(); }, 0 },
        { "send_message_reply", [] { return std::make_unique<send_message_reply>(); }, 1 },
        { "message_status_t", [] { return std::make_unique<message_status_t>(); }, 1501 },
        { "message_status_down_t", [] { return std::make_unique<message_status_down_t>(); }, 5101 },
        { "request_history_up_t", [] { return std::make_unique<request_history_up_t>(); }, 2401 },
        { "request_history_down_t", [] { return std::make_unique<request_history_down_t>(); }, 4201 },
        { "fixed_group_all_message_notify_t", [] { return std::make_unique<fixed_group_all_message_notify_t>(); },
          3107 },
    };
    for (const CmdCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IInterface> record = c.make(); // freed through the base
        EXPECT_EQ(record->Cmd(), c.cmd);
        EXPECT_FALSE(record->IsRawBody());
        EXPECT_EQ(record->RawBody(), "");
    }
}

// Records that are both read and written give back what they wrote.
TEST(Records, WhatIsWrittenReadsBackToTheSameText)
{
    // The values are picked to be easy to lose: quotes, a backslash and a UTF-8 letter in the
    // name, a negative time beyond 32 bits, a newline in the group name below, and the largest
    // unsigned 32-bit type. A field left at its default would prove little, because a reader that
    // skipped it would give the same text.
    ExFromer from;
    from.cid = "c1";
    from.uid = "u1";
    from.name = "Ann \"A\" \\ 会";
    from.dev = "pc";
    from.ts = -1700000000123;
    ExRecver to { "c2", "u2", "Bo" };
    ExSession sess { "g1", "c3", "Team\n2" };
    object who { "u9", "c9" };
    account_register_t account;
    account.cmd = "register";
    account.user = { "ann", "secret", "Ann" };
    account.info = { "a@x", "1", "2", "3" };
    client_message_t message;
    message.to = "u2";
    message.tocid = "c2";
    message.type = 4294967295u;
    message.body = "{\"text\":\"hi\"}";
    session_id_t session { "g1", "c1" };

    // Compares texts and not records, so the records need no equality operator. A field that is
    // written but not read back shows up, as back then holds the default; a field missing from
    // both writer and reader does not.
    auto roundTrip = [](const auto& written) {
        // decltype gives a const reference here; decay_t strips both, leaving a plain type that
        // can be created empty and filled.
        std::decay_t<decltype(written)> back;
        read_result result = from_json_text(to_json_text(written), back);
        EXPECT_TRUE(result.first) << result.second;
        EXPECT_EQ(to_json_text(back), to_json_text(written));
    };
    roundTrip(from);
    roundTrip(to);
    roundTrip(sess);
    roundTrip(who);
    roundTrip(account);
    roundTrip(message);
    roundTrip(session);
}
