// Encoding records into channel messages: header lines, the empty line, then
// the record's JSON object or a raw body; what a message without a command
// becomes; and what the notification records own.

#include "../kivo/log_capture.h"

#include "kivo/chat_records.h"
#include "kivo/chat_room_records.h"
#include "kivo/group_records.h"
#include "kivo/identity_records.h"
#include "kivo/power_records.h"
#include "kivosdk/exports.h"
#include "kivosdk/sdkdefine/notify_records.h"
#include "kivosdk/sdkdefine/protocol_holder.h"
#include "kivosdk/sdkdefine/read_result.h"

#include "platform/netkit/json.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace KivoSdk;

// Runs a record through ProtocolHolder and returns the text by value. The copy is needed because
// the holder is gone when the function returns, and a pointer from it should not be used after
// that.
template <class T>
std::string Encoded(const T& record, const char* id, ExtraHeaders extra = {})
{
    ProtocolHolder holder(&record, id, nullptr, std::move(extra));
    return *holder.Get()->text();
}

// The split falls after the first empty line, whose separator is 4 characters long. In
// "cmd:999\r\n\r\n{}" it is found at 7, so the header is the first 11 characters and the body
// starts at 11. Both helpers need a text that has the separator.
std::string HeaderOf(const std::string& text) { return text.substr(0, text.find("\r\n\r\n") + 4); }
std::string BodyOf(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }

TEST(ChannelEncoding, AGroupRequestWithAnIdHasCmdAndIdThenItsJsonObject)
{
    kivo::group_quit_t quit;
    quit.gid = "g1";
    quit.cid = "c1";
    std::string text = Encoded(quit, "ABC");
    EXPECT_EQ(HeaderOf(text), "cmd:1413\r\nid:ABC\r\n\r\n");
    // The body is parsed and not compared as text, so the order of its keys does not matter here.
    netkit::JsonDocument body(BodyOf(text));
    // This has to stop the test on failure, because the lines after it go through Root().
    ASSERT_FALSE(body.Empty());
    EXPECT_EQ(body.Root()->Find("gid")->Text(), "g1");
    EXPECT_EQ(body.Root()->Find("cid")->Text(), "c1");
}

TEST(ChannelEncoding, IdsAndExtraFields)
{
    kivo::logout_t logout;
    // Header lines come out sorted by name, so tag and app_id given in that order end up around
    // cmd and id. An extra field named cmd or id replaces the record's own value, and one with an
    // empty name or an empty value is dropped. A null id and an empty id both leave out the id
    // line.
    struct Case {
        const char* id;
        ExtraHeaders extra;
        const char* header;
    } cases[] = {
        { nullptr, {}, "cmd:999\r\n\r\n" },
        { "", {}, "cmd:999\r\n\r\n" },
        { "X1", { { "", "v" }, { "k", "" } }, "cmd:999\r\nid:X1\r\n\r\n" },
        { "X1", { { "cmd", "1000" }, { "id", "Y2" } }, "cmd:1000\r\nid:Y2\r\n\r\n" },
        { "X1", { { "tag", "t" }, { "app_id", "a" } }, "app_id:a\r\ncmd:999\r\nid:X1\r\ntag:t\r\n\r\n" },
    };
    for (const Case& c : cases) {
        std::string text = Encoded(logout, c.id, c.extra);
        // logout has no fields, so its body is "{}" and the whole text can be compared. The null
        // id is replaced in the failure message because a null char pointer must not be streamed
        // as text.
        EXPECT_EQ(text, std::string(c.header) + "{}") << (c.id ? c.id : "null");
    }
}

TEST(ChannelEncoding, AChatRoomMessageGoesUnderItsOwnCommandWithItsRawBody)
{
    kivo::cr_chat_room_message_t room;
    room.cmd = 6101;
    // This text must arrive byte for byte. Parsing it and writing it again could change its
    // spacing or key order, which is why the test compares the whole message and not parsed
    // fields.
    room.json_body = R"({"any":[1,2],"text":"hi"})";
    std::string text = Encoded(room, "M1", { { "app_id", "A" }, { "room_id", "R" }, { "tag", "T" } });
    EXPECT_EQ(text, "app_id:A\r\ncmd:6101\r\nid:M1\r\nroom_id:R\r\ntag:T\r\n\r\n" + room.json_body);
}

TEST(ChannelEncoding, ACommandThatIsNotPositiveWritesNothingAndIsNotSent)
{
    // The capture has to exist before the encoding, since the refusal shows only as a log line and
    // an empty text.
    kivo_test::LogCapture log;
    kivo::server_message_reply_t reply;
    reply.id = "R1";
    // Nothing at all is written, not even the header lines, although the id is valid. iCmd has not
    // been set yet, and the log check accepts either -1 or 0 as its starting value.
    EXPECT_EQ(Encoded(reply, "ID"), "");
    auto lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("invalid cmd=-1") != std::string::npos || l.find("invalid cmd=0") != std::string::npos;
    }));
    reply.iCmd = 1104;
    EXPECT_EQ(HeaderOf(Encoded(reply, "ID")), "cmd:1104\r\nid:ID\r\n\r\n") << "Cmd is the stored command";

    auto root = kivo_create_sdk();
    // Puts the command back to a refused value after 1104 has been encoded.
    reply.iCmd = 0;
    EXPECT_FALSE(SendRequest(root.get(), &reply, "ID", {}));
}

TEST(ChannelEncoding, WithoutAChannelSendRequestIsFalse)
{
    auto root = kivo_create_sdk();
    // logout carries the valid command 999, so the refusal comes from the root having no channel
    // and not from the command.
    kivo::logout_t logout;
    EXPECT_FALSE(SendRequest(root.get(), &logout, "ID", {}));
}

TEST(ChannelEncoding, AGivenBufferHoldsTheBuild)
{
    kivo::logout_t logout;
    // The old content shows that build replaces what the buffer holds and does not append to it.
    // The returned pointer is the caller's own buffer, so the caller keeps ownership.
    std::string buffer = "old";
    kivo::message_builder builder;
    std::string* out = builder.build(&logout, "Z", &buffer, {});
    EXPECT_EQ(out, &buffer);
    EXPECT_EQ(buffer, "cmd:999\r\nid:Z\r\n\r\n{}");
}

TEST(ChannelEncoding, ReadJsonGivesOnlyTheVerdict)
{
    netkit::JsonDocument good(R"({"event":"e","action":1})");
    netkit::JsonDocument bad(R"({"action":1})");
    StMtGroupAction action;
    EXPECT_TRUE(ReadJson(&action, good.Root()));
    // One record serves both failing reads, as only the return value is looked at. A null root is
    // an ordinary failure and not a crash.
    StMtGroupAction other;
    EXPECT_FALSE(ReadJson(&other, bad.Root())) << "the required event is missing";
    EXPECT_FALSE(ReadJson(&other, nullptr));
}

// ---- records the SDK builds ---------------------------------------------------

TEST(ChannelRecords, CommandsAndDefaultsOfTheSentRecords)
{
    kivo::client_message_t one;
    EXPECT_EQ(one.Cmd(), 1101);
    EXPECT_EQ(one.type, 0u);
    EXPECT_TRUE(one.to.empty() && one.tocid.empty() && one.body.empty());
    // Row only points at the records, which therefore have to be declared before the loop and
    // outlive it. Calling through the interface checks that each record overrides Cmd().
    struct Row {
        const kivo::IInterface* record;
        int32_t cmd;
    };
    kivo::client_gpmessage_t group;
    kivo::client_multi_message multi;
    kivo::logout_t logout;
    kivo::cr_bind_app_id_notify_reply_t bind;
    kivo::cr_unbind_app_id_notify_reply_t unbind;
    kivo::group_recv_msg_t received;
    kivo::server_message_reply_t reply;
    // This record has no fixed command: Cmd() returns whatever iCmd holds, and iCmd is also
    // written into its JSON body, as the last check shows.
    reply.iCmd = 4242;
    for (const Row& r : { Row { &group, 1301 }, Row { &multi, 2101 }, Row { &logout, 999 }, Row { &bind, 104 },
             Row { &unbind, 106 }, Row { &received, 1303 }, Row { &reply, 4242 } })
        EXPECT_EQ(r.record->Cmd(), r.cmd);
    EXPECT_EQ(group.type, 0u);
    EXPECT_EQ(multi.type, 0u);
    EXPECT_EQ(BodyOf(Encoded(logout, "I")), "{}");
    EXPECT_EQ(BodyOf(Encoded(reply, "I")), R"({"id":"","iCmd":4242})");
}

TEST(NotificationRecords, TypeNumbers)
{
    struct Row {
        std::unique_ptr<IReBase> record;
        int32_t type;
    };
    // SvResultSt takes its number from the constructor, so it appears three times, as 8, 9 and 12.
    // The other records here are built without arguments and have to know their number themselves.
    Row rows[] = {
        { std::make_unique<ReMsgReply>(), 0 }, { std::make_unique<st_chat_info>(), 1 },
        { std::make_unique<DbGroupAction>(), 4 }, { std::make_unique<ReGroupInfo>(), 5 },
        { std::make_unique<st_push_res>(), 6 }, { std::make_unique<SvResultSt>(8), 8 },
        { std::make_unique<SvResultSt>(9), 9 }, { std::make_unique<SvResultSt>(12), 12 },
        { std::make_unique<StMsgStatus>(), 13 }, { std::make_unique<CxDevNotify>(), 14 },
        { std::make_unique<StGroupGetOwner>(), 15 }, { std::make_unique<CxFixedGroupToAllMessageNotify>(), 40 },
        { std::make_unique<CxBindAppIdNotify>(), 103 }, { std::make_unique<CxUnBindAppIdNotify>(), 105 },
        { std::make_unique<st_re_unknow>(), 1000 }, { std::make_unique<StNormalMessage>(), 1010 },
        { std::make_unique<CxDocShareStartNotify>(), 3071 }, { std::make_unique<CxDocShareEndNotify>(), 3072 },
        { std::make_unique<CxDocShareFileStatusNotify>(), 3079 }, { std::make_unique<StPowerApply>(), 4133 },
        { std::make_unique<CxDocShareActionNotify>(), 6173 }, { std::make_unique<CxChatMessage>(), 65337 },
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.record->Type(), r.type);
    // The same class gives 6 when built without an argument, so the constructor's argument alone
    // must change the number. It is compared with each row, because a clash with another record
    // would make the two indistinguishable by Type().
    st_push_res unregistered(RE_PUSH_UNREGISTERED);
    for (const Row& r : rows)
        EXPECT_NE(unregistered.Type(), r.type) << "the unregistration result has a number of its own";
}

TEST(NotificationRecords, InnerCommandsOfAFixedGroupMessage)
{
    // 3071, 3072 and 3079 keep their own numbers, while the other inner commands tried from 3073
    // to 3100 share 6173. 3070 and 3101 lie just outside that range and fall back to 40, as 0
    // does.
    struct Row {
        int32_t inner, type;
    } rows[] = { { 3071, 3071 }, { 3072, 3072 }, { 3079, 3079 }, { 3073, 6173 }, { 3078, 6173 }, { 3080, 6173 },
        { 3100, 6173 }, { 3101, 40 }, { 3070, 40 }, { 0, 40 } };
    for (const Row& r : rows)
        EXPECT_EQ(FixedGroupNotifyType(r.inner), r.type) << r.inner;
}

TEST(NotificationRecords, DefaultsOfTheHeaderFields)
{
    CxBindAppIdNotify bind;
    EXPECT_EQ(bind.ts, 0);
    EXPECT_TRUE(bind.appId.empty());
    CxDevNotify dev;
    EXPECT_TRUE(dev.online);
    SvResultSt result;
    // The bitwise or of the three is 0 only if each of them is 0.
    EXPECT_EQ(result.status | result.subtype | result.count, 0);
    EXPECT_EQ(result.value, 0);
    CxFixedGroupToAllMessageNotify fixed;
    // Unlike the numbers above, the session type starts at -1.
    EXPECT_EQ(fixed.session.type, -1);
}

TEST(NotificationRecords, ACopiedChatRecordOwnsCopiesOfItsParts)
{
    st_chat_info a;
    a.cmd = 1103;
    a.msgid = "m1";
    a.parts.AddText("hello");
    SubMsgImage image;
    image.key = "k";
    a.parts.AddImage(image);
    st_chat_info b(a);
    ASSERT_EQ(b.parts.size(), 2u);
    // Different addresses show that the copy made its own parts; shared ones would be freed twice
    // or change together.
    EXPECT_NE(b.parts[0], a.parts[0]);
    EXPECT_EQ(b.parts[0]->GetText(), "hello");
    EXPECT_EQ(b.cmd, 1103);
    st_chat_info c(std::move(a));
    EXPECT_EQ(c.parts.size(), 2u) << "a move takes the parts over";
    // b already holds two parts, so copy assignment must replace them: appending would give 4.
    b = c;
    EXPECT_EQ(b.parts.size(), 2u);
}

TEST(NotificationRecords, ACopiedGroupActionOwnsItsRights)
{
    DbGroupAction a;
    a.cmd = 4129;
    a.users.push_back({});
    // The rights are held by a unique_ptr, which cannot be copied, so the record's copy operations
    // have to build a second object. A move only passes the pointer on and leaves the source's
    // empty.
    a.power = std::make_unique<kivo::power_flags_t>();
    DbGroupAction b(a);
    ASSERT_TRUE(b.power);
    EXPECT_NE(b.power.get(), a.power.get());
    EXPECT_EQ(b.users.size(), 1u);
    DbGroupAction c;
    c = std::move(a);
    EXPECT_TRUE(c.power);
    EXPECT_FALSE(a.power) << "a move takes the rights over"; // NOLINT(bugprone-use-after-move)
}

TEST(NotificationRecords, AReadResultFreesTheRecordItReplaces)
{
    // Static because the constructor and destructor of a local class cannot use the function's
    // automatic variables.
    static int alive = 0;
    struct Counted : st_re_unknow {
        Counted() { ++alive; }
        ~Counted() override { --alive; }
    };
    {
        st_msg_base result;
        result.SetResult(std::make_unique<Counted>());
        // The first record is destroyed when the second takes its place, which leaves one of the
        // two alive.
        result.SetResult(std::make_unique<Counted>());
        EXPECT_EQ(alive, 1);
        // The move passes the record on without making another, so the count stays at 1 and the
        // source is left empty. The end of the block then frees it once.
        st_msg_base moved(std::move(result));
        EXPECT_EQ(alive, 1);
        EXPECT_FALSE(result.record); // NOLINT(bugprone-use-after-move)
    }
    EXPECT_EQ(alive, 0);
}

TEST(NotificationRecords, BodiesTakenByTheirCommand)
{
    kivo::power_apply_down_t apply;
    apply.gid = "g";
    apply.SetKeyValues({ { "k", "v" } });
    kivo::logout_t logout;
    // AsBody returns the record only if its own command equals the wanted one, so 1433 gives null
    // for the same object, and a null body gives null too.
    EXPECT_EQ(AsBody(&apply, 4133), &apply);
    EXPECT_EQ(AsBody(&apply, 1433), nullptr);
    EXPECT_EQ(AsBody(nullptr, 4133), nullptr);
    EXPECT_EQ(AsPowerApply(&apply), &apply);
    EXPECT_EQ(AsPowerApply(&logout), nullptr);

    StPowerApply notice;
    // The notice takes its own gid and key-value pairs from the decoded body.
    notice.CopyFrom(apply);
    EXPECT_EQ(notice.gid, "g");
    ASSERT_EQ(notice.KeyValues().size(), 1u);
    EXPECT_EQ(notice.KeyValues()[0].second, "v");
    IReBase* base = &notice;
    EXPECT_EQ(dynamic_cast<StPowerApply*>(base), &notice) << "the windows convert the base back";
}

} // namespace
