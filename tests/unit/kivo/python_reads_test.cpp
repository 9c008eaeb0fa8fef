// Python's json module reads every record the library writes, unset and set,
// and says what it found: the keys in order, null only where a value is
// absent, and the numbers as written.

#include "kivo/chat_records.h"
#include "kivo/chat_room_records.h"
#include "kivo/file_client_records.h"
#include "kivo/group_records.h"
#include "kivo/identity_records.h"
#include "kivo/power_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kivo;

namespace {

// One case of the comparison. The name is used only in the failure trace; the line the script
// prints for text must equal python exactly. That expected form is not JSON: keys stand without
// quotes, while text values keep their quotes and escapes.
struct Sample {
    std::string name;
    std::string text;
    std::string python;
};

// Appends one case. The text is passed in already written, so a record can be changed and reused
// after the call without altering an earlier sample.
void Add(std::vector<Sample>& samples, std::string name, std::string text, std::string python)
{
    samples.push_back({ std::move(name), std::move(text), std::move(python) });
}

// Builds a member whose name may be absent. SetOptionalText runs only when there is a name,
// because an empty name is a value of its own: it is written as "", while a member on which it
// never ran is written with null.
group_user_t Member(const char* uid, const char* cid, std::optional<std::string> name, int32_t type)
{
    group_user_t user;
    user.uid = uid;
    user.cid = cid;
    if (name)
        user.SetOptionalText(*name);
    user.type = type;
    return user;
}

// Fills the three fields that many group records share. R needs a gid, a cid and a name that takes
// an optional; group_create_t is therefore filled by hand below.
template <class R>
R Group(const char* gid, const char* cid, std::optional<std::string> name)
{
    R record;
    record.gid = gid;
    record.cid = cid;
    record.name = std::move(name);
    return record;
}

const std::string kNoMember = R"({uid: "", cid: "", name: null, type: 0})";
const std::string kAnn = R"({uid: "u1", cid: "c1", name: "Ann \"A\" 会", type: 1})";
const std::string kBo = R"({uid: "u2", cid: "c1", name: null, type: 0})";
// Bo once copied into a record. Copying a member turns an absent name into an empty one, so name
// is "" here although Member was given nullopt. Use this form wherever bo is assigned or put in a
// list.
const std::string kBoInList = R"({uid: "u2", cid: "c1", name: "", type: 0})";

void AddGroupSamples(std::vector<Sample>& samples)
{
    const group_user_t ann = Member("u1", "c1", "Ann \"A\" 会", 1);
    const group_user_t bo = Member("u2", "c1", std::nullopt, 0);
    // Only the shared front of the expected line, without braces: each case adds its own braces
    // and remaining fields. The order in which the pieces are joined is the key order being
    // checked.
    const std::string group = R"(gid: "g1", cid: "c1", name: "Team")";
    const std::string unnamed = R"(gid: "g1", cid: "c1", name: null)";

    Add(samples, "group_user_t unset", to_json_text(group_user_t {}), kNoMember);
    Add(samples, "group_user_t named empty", to_json_text(Member("u", "c", "", -1)),
        R"({uid: "u", cid: "c", name: "", type: -1})");

    Add(samples, "group_invite_t unset", to_json_text(group_invite_t {}),
        R"({gid: "", cid: "", name: null, info: "", cancel: false, inviter: null, invitee: []})");
    // SetKeyValues stores its pairs as one JSON text in info, so quotes within a value are escaped
    // twice: a quote in join "us" has one backslash before it in info and three in the text of the
    // whole record.
    auto invite = Group<group_invite_t>("g1", "c1", "Team");
    invite.SetKeyValues({ { "reason", "join \"us\"" }, { "备注", "会" } });
    invite.cancel = true;
    invite.inviter = ann;
    invite.invitee = { bo, ann };
    Add(samples, "group_invite_t set", to_json_text(invite),
        "{" + group + R"(, info: "{\"reason\":\"join \\\"us\\\"\",\"备注\":\"会\"}", cancel: true, inviter: )" + kAnn
            + ", invitee: [" + kBoInList + ", " + kAnn + "]}");
    // Reads info as a record of its own, which shows that it is valid JSON by itself and keeps its
    // pairs in the order given.
    Add(samples, "the info of group_invite_t", invite.info, R"({reason: "join \"us\"", 备注: "会"})");

    // The two members differ when unset: inviter is written as a whole member with empty fields,
    // invitee as null.
    Add(samples, "group_invited_deal_t unset", to_json_text(group_invited_deal_t {}),
        R"({gid: "", cid: "", name: null, info: "", inviter: )" + kNoMember + R"(, invitee: null, response: ""})");
    auto deal = Group<group_invited_deal_t>("g1", "c1", std::nullopt);
    deal.inviter = ann;
    deal.invitee = bo;
    deal.response = "agree";
    Add(samples, "group_invited_deal_t set", to_json_text(deal),
        "{" + unnamed + R"(, info: "", inviter: )" + kAnn + ", invitee: " + kBoInList + R"(, response: "agree"})");

    Add(samples, "group_apply_t unset", to_json_text(group_apply_t {}),
        R"({gid: "", cid: "", name: null, passcode: "", proposer: )" + kNoMember + "}");
    auto apply = Group<group_apply_t>("g1", "c1", "Team");
    apply.passcode = "1234";
    apply.proposer = ann;
    Add(samples, "group_apply_t set", to_json_text(apply), "{" + group + R"(, passcode: "1234", proposer: )" + kAnn + "}");

    auto applyDeal = Group<group_apply_deal_t>("g1", "c1", "Team");
    // Writes into the member the record already holds. No member is copied, so its name stays
    // null; assigning a whole member such as bo would have made it "".
    applyDeal.proposer.uid = "u2";
    applyDeal.response = "no";
    Add(samples, "group_apply_deal_t set", to_json_text(applyDeal),
        "{" + group + R"(, info: "", proposer: {uid: "u2", cid: "", name: null, type: 0}, response: "no"})");

    auto kickout = Group<group_kickout_t>("g1", "c1", std::nullopt);
    Add(samples, "group_kickout_t unset", to_json_text(kickout), "{" + unnamed + ", out: []}");
    kickout.out = { bo };
    Add(samples, "group_kickout_t set", to_json_text(kickout), "{" + unnamed + ", out: [" + kBoInList + "]}");

    Add(samples, "group_quit_t, as a quit sends it", to_json_text(Group<group_quit_t>("g1", "c1", std::nullopt)),
        "{" + unnamed + ", quitter: []}");

    Add(samples, "group_set_attribute_t unset", to_json_text(group_set_attribute_t {}),
        R"({gid: "", cid: "", name: null, topic: null, type: null, maxnum: null, auth: null, rxflag: null})");
    // Setting one attribute must leave the others null, so that the text tells an attribute not
    // given from one set to 0.
    auto topicOnly = Group<group_set_attribute_t>("g1", "c1", std::nullopt);
    topicOnly.topic = "Plans";
    Add(samples, "group_set_attribute_t topic only", to_json_text(topicOnly),
        "{" + unnamed + R"(, topic: "Plans", type: null, maxnum: null, auth: null, rxflag: null})");
    // The opposite case: each optional is set, but name and topic to "" and type to 0. These must
    // be written as they are, so whether a field is set has to depend on its presence and not on
    // its value.
    auto attributes = Group<group_set_attribute_t>("g1", "c1", "");
    attributes.topic = "";
    attributes.type = 0;
    attributes.maxnum = 500;
    attributes.auth = 2;
    attributes.rxflag = 1;
    Add(samples, "group_set_attribute_t set", to_json_text(attributes),
        R"({gid: "g1", cid: "c1", name: "", topic: "", type: 0, maxnum: 500, auth: 2, rxflag: 1})");

    auto admin = Group<group_admin_notify_t>("g1", "c1", "Team");
    admin.handler = ann;
    admin.admin = { bo };
    Add(samples, "group_admin_notify_t set", to_json_text(admin),
        "{" + group + ", handler: " + kAnn + ", admin: [" + kBoInList + "]}");
    Add(samples, "group_admin_notify_t unset", to_json_text(group_admin_notify_t {}),
        R"({gid: "", cid: "", name: null, handler: )" + kNoMember + ", admin: []}");

    auto recover = Group<group_recover_admin_t>("g1", "c1", "Team");
    recover.handler = ann;
    recover.member = { ann };
    Add(samples, "group_recover_admin_t set", to_json_text(recover),
        "{" + group + ", handler: " + kAnn + ", member: [" + kAnn + "]}");

    auto owner = Group<group_set_owner_t>("g1", "c1", "Team");
    owner.passcode = "";
    owner.owner = bo;
    Add(samples, "group_set_owner_t set", to_json_text(owner),
        "{" + group + R"(, passcode: "", owner: )" + kBoInList + "}");

    auto vcard = Group<group_set_vcard_t>("g1", "c1", "Team");
    vcard.user = { ann };
    Add(samples, "group_set_vcard_t set", to_json_text(vcard), "{" + group + ", user: [" + kAnn + "]}");

    auto recv = Group<group_set_recv_t>("g1", "c1", "Team");
    // A text in this record, so it is expected in quotes, while group_set_attribute_t writes its
    // rxflag as a bare number.
    recv.rxflag = "2";
    Add(samples, "group_set_recv_t set", to_json_text(recv), "{" + group + R"(, rxflag: "2"})");

    Add(samples, "group_disbanded_t", to_json_text(Group<group_disbanded_t>("g1", "c1", std::nullopt)),
        "{" + unnamed + "}");

    Add(samples, "group_create_t unset", to_json_text(group_create_t {}),
        R"({name: "", topic: null, type: 0, maxnum: 0, auth: 0, user: []})");
    group_create_t create;
    create.name = "新组";
    create.topic = "t";
    // The largest unsigned 32-bit number, which has the same bits as -1. It must not come out as
    // -1, while auth below is signed and must.
    create.type = 4294967295u;
    create.maxnum = 200;
    create.auth = -1;
    create.user = { ann, bo };
    Add(samples, "group_create_t set", to_json_text(create),
        R"({name: "新组", topic: "t", type: 4294967295, maxnum: 200, auth: -1, user: [)" + kAnn + ", " + kBoInList
            + "]}");
}

void AddRoomPowerFileSamples(std::vector<Sample>& samples)
{
    // Records in this function are often written twice: first untouched for the unset sample, then
    // again with fields set. An assignment moved above the first Add would spoil the unset case.
    cr_bind_app_id bind;
    Add(samples, "cr_bind_app_id unset", to_json_text(bind), R"({app_id: ""})");
    bind.app_id = "app1";
    Add(samples, "cr_bind_app_id set", to_json_text(bind), R"({app_id: "app1"})");
    cr_unbind_app_id unbind;
    unbind.app_id = "app1";
    Add(samples, "cr_unbind_app_id set", to_json_text(unbind), R"({app_id: "app1"})");

    cr_bind_app_id_notify_reply_t bound;
    Add(samples, "cr_bind_app_id_notify_reply_t unset", to_json_text(bound), R"({status: 0, info: ""})");
    bound.status = -5;
    bound.info = "ok";
    Add(samples, "cr_bind_app_id_notify_reply_t set", to_json_text(bound), R"({status: -5, info: "ok"})");
    cr_unbind_app_id_notify_reply_t unbound;
    unbound.status = 200;
    Add(samples, "cr_unbind_app_id_notify_reply_t set", to_json_text(unbound), R"({status: 200, info: ""})");

    cr_join_t join;
    Add(samples, "cr_join_t unset", to_json_text(join), R"({app_id: "", room_id: "", msg: ""})");
    join.app_id = "app1";
    join.room_id = "r1";
    join.msg = R"({"nick":"Ann"})";
    Add(samples, "cr_join_t set", to_json_text(join), R"({app_id: "app1", room_id: "r1", msg: "{\"nick\":\"Ann\"}"})");
    cr_leave_t leave;
    leave.app_id = "app1";
    Add(samples, "cr_leave_t set", to_json_text(leave), R"({app_id: "app1"})");

    cr_public_chat_message_t chat;
    chat.app_id = "app1";
    chat.json_body = R"({"text":"hi \"all\"","to":["r1"]})";
    Add(samples, "cr_public_chat_message_t with an object text", to_json_text(chat),
        R"({app_id: "app1", json_body: "{\"text\":\"hi \\\"all\\\"\",\"to\":[\"r1\"]}"})");
    cr_chat_room_message_t raw;
    raw.json_body = "{\"a\":1}";
    raw.cmd = 6101;
    Add(samples, "cr_chat_room_message_t", to_json_text(raw), R"({json_body: "{\"a\":1}", cmd: 6101})");

    power_apply_t apply;
    Add(samples, "power_apply_t unset", to_json_text(apply), R"({info: "", gid: "", cid: "", type: ""})");
    apply.SetKeyValues({ { "why", "talk" } });
    apply.gid = "g1";
    apply.cid = "c1";
    apply.type = "audio";
    Add(samples, "power_apply_t set", to_json_text(apply),
        R"({info: "{\"why\":\"talk\"}", gid: "g1", cid: "c1", type: "audio"})");

    Add(samples, "power_set_item_t unset", to_json_text(power_set_item_t {}), R"({type: "", value: 0})");
    power_group_set_t group;
    Add(samples, "power_group_set_t unset", to_json_text(group),
        R"({act_mode: 0, gid: "", cid: "", set: {type: "", value: 0}})");
    group.act_mode = 1;
    group.gid = "g1";
    group.cid = "c1";
    group.set = { "share", 0 };
    Add(samples, "power_group_set_t set", to_json_text(group),
        R"({act_mode: 1, gid: "g1", cid: "c1", set: {type: "share", value: 0}})");
    power_user_set_t users;
    users.gid = "g1";
    Add(samples, "power_user_set_t without members", to_json_text(users),
        R"({act_mode: 0, gid: "g1", cid: "", set: {type: "", value: 0}, user: []})");
    // A vector assigned from a braced list copies the members out of it. That copy is what gives
    // u2 the empty name expected below.
    users.user = { Member("u1", "c1", "Ann", 0), Member("u2", "c1", std::nullopt, 0) };
    users.set = { "audio", 1 };
    Add(samples, "power_user_set_t set", to_json_text(users),
        R"({act_mode: 0, gid: "g1", cid: "", set: {type: "audio", value: 1}, user: [)"
        R"({uid: "u1", cid: "c1", name: "Ann", type: 0}, )" + kBoInList + "]}");

    fclient::download_request_t download;
    Add(samples, "download_request_t unset", to_json_text(download), R"({action: "", data: {key: ""}})");
    download.action = "download";
    download.data.key = "k/1 \"x\"";
    Add(samples, "download_request_t set", to_json_text(download),
        R"({action: "download", data: {key: "k/1 \"x\""}})");
}

// Gathers the samples in the order in which they go to the file. The test pairs samples and
// printed lines by position, so this order also decides which expected line belongs to which
// record.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    auto add = [&](std::string name, const auto& record, std::string python) {
        samples.push_back({ std::move(name), to_json_text(record), std::move(python) });
    };

    add("ExFromer unset", ExFromer {}, R"({cid: "", uid: "", name: "", dev: "", ts: 0})");
    // The name mixes quotes, a backslash, a UTF-8 letter, a newline and the control byte 1. The
    // newline must be escaped in the text, or the record would take two lines of the file. Nothing
    // follows \x01 because a hex escape would swallow any hex digits after it.
    ExFromer from { "c1", "u1", "Ann \"A\" \\ 会\n\x01", "pc", 1700000000123 };
    add("ExFromer set", from, R"({cid: "c1", uid: "u1", name: "Ann \"A\" \\ 会\n\u0001", dev: "pc", ts: 1700000000123})");

    add("ExRecver unset", ExRecver {}, R"({cid: "", uid: "", name: ""})");
    add("ExRecver set", ExRecver { "c2", "u2", "Bo" }, R"({cid: "c2", uid: "u2", name: "Bo"})");

    add("ExSession unset", ExSession {}, R"({gid: "", cid: "", name: ""})");
    add("ExSession set", ExSession { "g1", "c3", "Team" }, R"({gid: "g1", cid: "c3", name: "Team"})");

    add("object unset", object {}, R"({id: "", cid: ""})");
    add("object set", object { "u9", "c9" }, R"({id: "u9", cid: "c9"})");

    add("account_auth_t unset", account_auth_t {}, R"({user: "", passwd: "", name: ""})");
    add("account_auth_t set", account_auth_t { "ann", "pw", "Ann" }, R"({user: "ann", passwd: "pw", name: "Ann"})");

    add("account_contact_t unset", account_contact_t {}, R"({email: "", tel: "", phone: "", fax: ""})");
    add("account_contact_t set", account_contact_t { "a@x", "1", "2", "3" },
        R"({email: "a@x", tel: "1", phone: "2", fax: "3"})");

    add("account_register_t unset", account_register_t {},
        R"({cmd: "", user: {user: "", passwd: "", name: ""}, info: {email: "", tel: "", phone: "", fax: ""}})");
    account_register_t account { "register", { "ann", "pw", "" }, { "a@x", "", "", "" } };
    add("account_register_t set", account,
        R"({cmd: "register", user: {user: "ann", passwd: "pw", name: ""}, info: {email: "a@x", tel: "", phone: "", fax: ""}})");

    add("auth_session_t unset", auth_session_t {}, R"({aid: 0, cmd: "", sid: ""})");
    auth_session_t login;
    login.aid = 4294967295u;
    login.cmd = "login";
    login.sid = "s1";
    add("auth_session_t set", login, R"({aid: 4294967295, cmd: "login", sid: "s1"})");

    add("logout_t", logout_t {}, "{}");

    add("platform_info_t unset", platform_info_t {}, R"({type: 0, token: ""})");
    platform_info_t push;
    // The lowest 32-bit number, reached by subtraction because 2147483648 does not fit in an int
    // and the minus sign would be applied only afterwards.
    push.type = -2147483647 - 1;
    push.token = "tok";
    add("platform_info_t set", push, R"({type: -2147483648, token: "tok"})");

    add("client_message_t unset", client_message_t {}, R"({to: "", tocid: "", type: 0, body: ""})");
    client_message_t message;
    message.to = "u2";
    message.tocid = "c2";
    message.type = 4294967295u;
    message.body = R"({"text":"hi"})";
    add("client_message_t set", message, R"({to: "u2", tocid: "c2", type: 4294967295, body: "{\"text\":\"hi\"}"})");

    add("client_gpmessage_t unset", client_gpmessage_t {}, R"({gid: "", cid: "", type: 0, body: ""})");
    client_gpmessage_t group;
    group.gid = "g1";
    group.cid = "c1";
    group.type = 3;
    group.body = "hi";
    add("client_gpmessage_t set", group, R"({gid: "g1", cid: "c1", type: 3, body: "hi"})");

    add("client_multi_message unset", client_multi_message {}, R"({users: [], body: "", type: 0})");
    client_multi_message multi;
    multi.users = { { "c1", "u1", "Ann" }, { "c2", "u2", "" } };
    multi.body = "hi";
    multi.type = 1;
    add("client_multi_message set", multi,
        R"({users: [{cid: "c1", uid: "u1", name: "Ann"}, {cid: "c2", uid: "u2", name: ""}], body: "hi", type: 1})");

    add("server_message_reply_t unset", server_message_reply_t {}, R"({id: "", iCmd: 0})");
    server_message_reply_t reply;
    reply.id = "a7";
    reply.iCmd = 1104;
    add("server_message_reply_t set", reply, R"({id: "a7", iCmd: 1104})");

    add("message_status_t unset", message_status_t {},
        R"({type: "", status: null, session: null, updatetime: null, msgids: null})");
    message_status_t status;
    status.type = "read";
    // Zero, a session with empty ids and an empty message id are all values that are present, so
    // none of them may turn into null.
    status.status = 0;
    status.session = object { "", "" };
    // The largest signed 64-bit number. Passing through a double would round it to
    // 9223372036854775808, so this case shows that the digits are kept exactly.
    status.updatetime = 9223372036854775807;
    status.msgids = std::vector<std::string> { "m1", "" };
    add("message_status_t set", status,
        R"({type: "read", status: 0, session: {id: "", cid: ""}, updatetime: 9223372036854775807, msgids: ["m1", ""]})");

    add("session_id_t unset", session_id_t {}, R"({id: "", cid: ""})");
    add("session_id_t set", session_id_t { "g1", "c1" }, R"({id: "g1", cid: "c1"})");

    add("request_history_up_t unset", request_history_up_t {},
        R"({type: "", session: {id: "", cid: ""}, max: 0, updatetime: 0, direction: 0})");
    request_history_up_t history;
    history.type = "group";
    history.session = { "g1", "c1" };
    history.max = 50;
    history.updatetime = -1;
    history.direction = 1;
    add("request_history_up_t set", history,
        R"({type: "group", session: {id: "g1", cid: "c1"}, max: 50, updatetime: -1, direction: 1})");
    AddGroupSamples(samples);
    AddRoomPowerFileSamples(samples);
    return samples;
}

} // namespace

// Writes the samples to a temporary file, one per line, runs the script on it and compares its
// output line by line. It needs python3 on the path and a writable /tmp. Exit status and line
// count are asserted first, so that a script that breaks off shows its own output instead of many
// mismatches.
TEST(WrittenRecords, PythonReadsEveryOneWithItsKeysInOrderAndItsNumbersAsWritten)
{
    std::vector<Sample> samples = Samples();
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the six
    // X characters.
    char path[] = "/tmp/kivo_written_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The stream lives only in this block: its destructor flushes and closes the file before
        // the script starts. Without the block the script could read a file whose end is still in
        // the buffer.
        std::ofstream out(path, std::ios::binary);
        for (const Sample& sample : samples) {
            // A raw newline would split one sample into two lines and shift each pair after it.
            // Line breaks inside values must therefore stand as \n escapes in the text.
            ASSERT_EQ(sample.text.find('\n'), std::string::npos) << sample.text;
            out << sample.text << '\n';
        }
    }
    // Error output is joined to normal output, so a Python traceback lands in lines and is printed
    // by the asserts below.
    std::string command = std::string("python3 ") + CORVANA_TEST_DIR + "/written_check.py " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    std::string current;
    std::array<char, 512> buffer;
    // fgets gives at most 511 characters at a time, so a longer line comes in pieces that gather
    // in current until one ends in a newline. A line of 1200 characters takes three reads.
    while (fgets(buffer.data(), buffer.size(), pipe)) {
        current += buffer.data();
        if (!current.empty() && current.back() == '\n') {
            current.pop_back();
            lines.push_back(std::move(current));
            current.clear();
        }
    }
    // pclose waits for the script to end and returns its status. The file is removed before the
    // asserts, because a failed assert leaves the test at once.
    int status = pclose(pipe);
    unlink(path);
    ASSERT_EQ(status, 0) << testing::PrintToString(lines);
    // An assert and not an expect, because the loop below uses each sample's position as an index
    // into lines.
    ASSERT_EQ(lines.size(), samples.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name + ": " + samples[i].text);
        EXPECT_EQ(lines[i], samples[i].python);
    }
}
