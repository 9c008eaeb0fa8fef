// Python's json module reads every record the library writes, unset and set,
// and says what it found: the keys in order, null only where a value is
// absent, and the numbers as written.

#include "kivo/chat_records.h"
#include "kivo/identity_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kivo;

namespace {

struct Sample {
    std::string name;
    std::string text;
    std::string python;
};

std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    auto add = [&](std::string name, const auto& record, std::string python) {
        samples.push_back({ std::move(name), to_json_text(record), std::move(python) });
    };

    add("ExFromer unset", ExFromer {}, R"({cid: "", uid: "", name: "", dev: "", ts: 0})");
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
    status.status = 0;
    status.session = object { "", "" };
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
    return samples;
}

} // namespace

TEST(WrittenRecords, PythonReadsEveryOneWithItsKeysInOrderAndItsNumbersAsWritten)
{
    std::vector<Sample> samples = Samples();
    char path[] = "/tmp/kivo_written_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        for (const Sample& sample : samples) {
            ASSERT_EQ(sample.text.find('\n'), std::string::npos) << sample.text;
            out << sample.text << '\n';
        }
    }
    std::string command = std::string("python3 ") + CORVANA_TEST_DIR + "/written_check.py " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    std::string current;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe)) {
        current += buffer.data();
        if (!current.empty() && current.back() == '\n') {
            current.pop_back();
            lines.push_back(std::move(current));
            current.clear();
        }
    }
    int status = pclose(pipe);
    unlink(path);
    ASSERT_EQ(status, 0) << testing::PrintToString(lines);
    ASSERT_EQ(lines.size(), samples.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name + ": " + samples[i].text);
        EXPECT_EQ(lines[i], samples[i].python);
    }
}
