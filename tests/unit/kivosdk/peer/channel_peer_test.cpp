// The SDK's message channel against the broker peer (tests/peers/broker_peer.js):
// the broker's "ws" takes our upgrade and login, its own parser records every
// frame we write, and its script answers the login as the case needs.

#include "../../platform/netkit/peer_support.h"
#include "../store_fixture.h"

#include "kivo/chat_records.h"
#include "kivo/message.h"
#include "kivo/reader.h"
#include "kivosdk/cx_sdk.h"
#include "kivosdk/exports.h"
#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <map>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace KivoSdk;
using Clock = std::chrono::steady_clock;

struct Connection {
    bool upgraded { false };
    std::vector<std::string> texts; // text frames as the broker's parser unmasked them
    std::vector<std::string> messages; // as "ws" read them
    bool allMaskedFinal { true };
};

std::string Quoted(std::string_view text)
{
    std::string out;
    netkit::AppendJsonString(out, text);
    return out;
}

class Channel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("broker_peer.js", { certs.serverCert, certs.serverKey, "600" });
        s_control = new netkit::HttpRequestManager;
        netkit::TlsConfig tls;
        tls.AddCaFile(certs.caCert);
        s_control->SetTls(tls);
        s_control->Init(s_peer->Addr(), "", 1, 5, 10);
    }
    static void TearDownTestSuite()
    {
        delete s_control;
        delete s_peer;
    }
    void SetUp() override
    {
        ASSERT_GT(s_peer->Port(), 0);
        m_previousCa = netkit::DefaultCaFile();
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
        Record();
        sdk = MakeRoot("SID-1", s_peer->Addr());
    }
    void TearDown() override
    {
        sdk.reset();
        netkit::SetDefaultCaFile(m_previousCa);
    }

    std::unique_ptr<IKivoSdk> MakeRoot(const std::string& sid, const std::string& broker, bool openStores = true)
    {
        auto root = kivo_create_sdk();
        EXPECT_TRUE(root->InitGlobal(dir.Folder(), "pw"));
        std::string list = R"({"serverAddress":[{"type":1,"addr":"127.0.0.1:1"})";
        if (!broker.empty())
            list += R"(,{"type":2,"addr":")" + broker + "\"}";
        root->GetSdkServer()->UpdateServers("alice", list + "]}");
        root->Login("alice", sid, "u1", "c1", "");
        if (openStores)
            EXPECT_TRUE(root->InitUser(dir.Folder() + "u/", "pw"));
        root->SetChannelTimeout(5);
        return root;
    }
    static CxSdkSession& Session(IKivoSdk* root) { return *static_cast<CxSdkSession*>(root->GetSdkSession()); }
    int32_t Code() { return sdk->GetSdkError()->GetErrorCode(); }

    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = s_control->Peek();
        netkit::HttpConnection* c = pool->Peek();
        auto failure = c->Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        pool->Put(c, failure == netkit::HttpFailure::None);
        return reply;
    }
    static void Queue(const std::string& script) { ASSERT_EQ(Control("POST", "/_script", script).status, 204); }
    static std::vector<Connection> Record()
    {
        std::vector<Connection> out;
        netkit::JsonDocument doc(Control("GET", "/_record", "").body);
        if (doc.Empty())
            return out;
        for (const auto& c : doc.Root()->Find("connections")->Members()) {
            Connection r;
            r.upgraded = c.value->Find("request")->Find("url") != nullptr;
            for (const auto& f : c.value->Find("frames")->Members()) {
                if (!f.value->Find("masked")->BoolValue() || !f.value->Find("fin")->BoolValue())
                    r.allMaskedFinal = false;
                if (f.value->Find("op")->IntValue() == 1)
                    r.texts.push_back(f.value->Find("text") ? f.value->Find("text")->Text() : "");
            }
            for (const auto& m : c.value->Find("messages")->Members())
                r.messages.push_back(m.value->Find("text")->Text());
            out.push_back(std::move(r));
        }
        return out;
    }

    static inline nettest::NodePeer* s_peer = nullptr;
    static inline netkit::HttpRequestManager* s_control = nullptr;
    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk;
    std::string m_previousCa;
};

TEST_F(Channel, LoginSendsTheSessionIdAndApplicationNumberOnce)
{
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin()) << Code();
    EXPECT_EQ(Code(), 0);
    EXPECT_TRUE(Session(sdk.get()).IsConnected());
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].messages.size(), 1u);
    netkit::JsonDocument login(record[0].messages[0]);
    ASSERT_FALSE(login.Empty());
    EXPECT_EQ(login.Root()->Find("cmd")->Text(), "login");
    EXPECT_EQ(login.Root()->Find("sid")->Text(), "SID-1");
    EXPECT_EQ(login.Root()->Find("aid")->IntValue(), 100);

    EXPECT_TRUE(sdk->SessionLogin()) << "already up";
    EXPECT_TRUE(Record().empty()) << "no new connection";
}

TEST_F(Channel, LoginFailuresLeaveNoStreamAndNoMailbox)
{
    struct Case {
        const char* name;
        std::string script;
        int32_t code;
        const char* info;
    } cases[] = {
        { "400", R"({"login":{"status":400,"info":"bad request"}})", 3081, "bad request" },
        { "401", R"({"login":{"status":401,"info":"who"}})", 3082, "who" },
        { "403", R"({"login":{"status":403,"info":"forbidden here"}})", 3083, "forbidden here" },
        { "500", R"({"login":{"status":500,"info":"down"}})", 3084, "down" },
        { "402", R"({"login":{"status":402,"info":"pay"}})", 3085, "pay" },
        { "upgrade", R"({"upgrade":"raw","answer":"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"})", 3085, "" },
    };
    for (const Case& c : cases) {
        Queue(c.script);
        EXPECT_FALSE(sdk->SessionLogin()) << c.name;
        EXPECT_EQ(Code(), c.code) << c.name;
        EXPECT_EQ(sdk->GetSdkError()->GetErrorText(), c.info) << c.name;
        EXPECT_EQ(Session(sdk.get()).GetStream(), nullptr) << c.name;
        EXPECT_FALSE(Session(sdk.get()).HasMbox()) << c.name;
        EXPECT_EQ(Record().size(), 1u) << c.name;
    }
}

TEST_F(Channel, WithoutStoresOrBrokerAddressNothingConnects)
{
    auto closed = MakeRoot("SID-1", s_peer->Addr(), false);
    EXPECT_FALSE(closed->SessionLogin());
    EXPECT_EQ(closed->GetSdkError()->GetErrorCode(), 1001);
    closed.reset();
    storetest::TempFolder other;
    std::swap(dir, other);
    auto noBroker = MakeRoot("SID-1", "");
    EXPECT_FALSE(noBroker->SessionLogin());
    EXPECT_EQ(noBroker->GetSdkError()->GetErrorCode(), 1002);
    noBroker.reset();
    std::swap(dir, other);
    EXPECT_TRUE(Record().empty());
}

TEST_F(Channel, AnEmptySessionIdFailsAfterTheUpgradeWithoutALoginFrame)
{
    storetest::TempFolder other;
    std::swap(dir, other);
    auto root = MakeRoot("", s_peer->Addr());
    Queue("{}");
    EXPECT_FALSE(root->SessionLogin());
    EXPECT_EQ(root->GetSdkError()->GetErrorCode(), 3082);
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_TRUE(record[0].upgraded);
    EXPECT_TRUE(record[0].messages.empty());
    root.reset();
    std::swap(dir, other);
}

TEST_F(Channel, ABrokerOfAnotherCaIsRefused)
{
    netkit::SetDefaultCaFile(nettest::TestCerts::Get().otherCaCert);
    EXPECT_FALSE(sdk->SessionLogin());
    EXPECT_EQ(Code(), 2003);
    EXPECT_EQ(Session(sdk.get()).GetStream(), nullptr);
}

// A listener that never accepts, its queue filled: a further connect hangs.
class FullListener {
public:
    FullListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_clients.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~FullListener()
    {
        for (int c : m_clients)
            ::close(c);
        ::close(m_fd);
    }
    std::string Addr() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd { -1 };
    int m_port { 0 };
    std::vector<int> m_clients;
};

TEST_F(Channel, AConnectThatDoesNotComeUpTimesOutOrIsCancelledAtOnce)
{
    FullListener full;
    storetest::TempFolder other;
    std::swap(dir, other);
    auto root = MakeRoot("SID-1", full.Addr());
    root->SetChannelTimeout(1);
    auto started = Clock::now();
    EXPECT_FALSE(root->SessionLogin());
    auto took = Clock::now() - started;
    EXPECT_EQ(root->GetSdkError()->GetErrorCode(), 1009);
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(4));

    root->SetChannelTimeout(30);
    int32_t code = 0;
    std::thread login([&] {
        started = Clock::now();
        root->SessionLogin();
        took = Clock::now() - started;
        code = root->GetSdkError()->GetErrorCode();
    });
    while (!Session(root.get()).HasMbox())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(root->SessionQuit());
    login.join();
    EXPECT_EQ(code, 1009);
    EXPECT_LT(took, std::chrono::seconds(3)) << "not after the time-out";
    EXPECT_FALSE(Session(root.get()).HasMbox());
    EXPECT_EQ(Session(root.get()).GetStream(), nullptr);
    root.reset();
    std::swap(dir, other);
}

TEST_F(Channel, QuitEndsABlockedReadAndCloseStreamFreesTheStream)
{
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin());
    CxSdkSession& session = Session(sdk.get());
    std::atomic<bool> returned { false };
    bool read = true;
    std::thread reader([&] {
        kivo::ws_reader in(*session.GetStream());
        kivo::message msg;
        read = in.read_message(msg);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(sdk->SessionQuit());
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_NE(session.GetStream(), nullptr) << "the stream stays until the reader frees it";
    session.CloseStream();
    EXPECT_EQ(session.GetStream(), nullptr);
    EXPECT_FALSE(sdk->SessionLogout()) << "no stream";
}

TEST_F(Channel, APushedFrameIsReadFromTheSessionsStream)
{
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin());
    std::string text = "cmd:1000\r\nid:L1\r\n\r\n{\"status\":200,\"info\":\"bye\"}";
    ASSERT_EQ(Control("POST", "/_push", "{\"frames\":[{\"op\":1,\"text\":" + Quoted(text) + "}]}").status, 204);
    kivo::ws_reader in(*Session(sdk.get()).GetStream());
    kivo::message msg;
    ASSERT_TRUE(in.read_message(msg));
    EXPECT_EQ(msg.get_cmd(), 1000);
    EXPECT_EQ(msg.get_id(), "L1");
    Session(sdk.get()).CloseStream();
}

TEST_F(Channel, RepliesStatusReportsAndPings)
{
    CxSdkSession& session = Session(sdk.get());
    kivo::message_status_t status;
    EXPECT_FALSE(session.Ping()) << "no stream";
    EXPECT_FALSE(session.WriteReply(1103, "R1"));
    EXPECT_FALSE(session.SendMsgStatus(status, "S1"));
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin());
    EXPECT_TRUE(session.WriteReply(1103, "R1"));
    status.type = "read";
    status.status = 4;
    status.msgids = { "m1" };
    EXPECT_TRUE(session.SendMsgStatus(status, "S1"));
    EXPECT_TRUE(session.Ping());
    kivo::logout_t logout;
    EXPECT_FALSE(session.SendLogout(logout, "NOT-OURS"));
    std::string id = sdk->GetSdkGuid()->NewGuid();
    EXPECT_TRUE(session.SendLogout(logout, id));
    auto done = [] {
        netkit::JsonDocument doc(Control("GET", "/_record?keep", "").body);
        netkit::JsonNode* c = doc.Empty() ? nullptr : doc.Root()->Find("connections");
        return c && !c->Members().empty() && c->Members().back().value->Find("messages")->Members().size() >= 5;
    };
    for (int i = 0; i < 100 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session.CloseStream();
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].messages.size(), 5u); // login, reply, status, the ping's empty payload, logout
    EXPECT_EQ(record[0].messages[1], "cmd:1104\r\nid:R1\r\n\r\n{\"id\":\"R1\",\"iCmd\":1104}");
    const std::string& report = record[0].messages[2];
    ASSERT_EQ(report.rfind("cmd:1501\r\nid:S1\r\n\r\n", 0), 0u) << report;
    netkit::JsonDocument body(report.substr(report.find("\r\n\r\n") + 4));
    ASSERT_FALSE(body.Empty());
    EXPECT_EQ(body.Root()->Find("type")->Text(), "read");
    EXPECT_EQ(body.Root()->Find("status")->IntValue(), 4);
    EXPECT_EQ(record[0].messages[3], "") << "the ping";
    EXPECT_EQ(record[0].messages[4], "cmd:999\r\nid:" + id + "\r\n\r\n{}");
}

TEST_F(Channel, LogoutSendsCommand999WithAFreshId)
{
    EXPECT_FALSE(sdk->SessionLogout()) << "no stream";
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin());
    ASSERT_TRUE(sdk->SessionLogout());
    sdk->SessionQuit();
    Session(sdk.get()).CloseStream();
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].texts.size(), 2u);
    EXPECT_TRUE(std::regex_match(record[0].texts[1], std::regex("cmd:999\r\nid:[0-9A-F]{32}\r\n\r\n\\{\\}")))
        << record[0].texts[1];
    EXPECT_TRUE(record[0].allMaskedFinal);
}

TEST_F(Channel, TwoThreadsWriteWholeFrames)
{
    Queue("{}");
    ASSERT_TRUE(sdk->SessionLogin());
    constexpr int kEach = 1000;
    auto send = [&](int thread) {
        for (int i = 0; i < kEach; ++i) {
            kivo::client_message_t m;
            m.to = "u2";
            m.body = "t" + std::to_string(thread) + "-" + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'x');
            std::string id = "id" + std::to_string(thread) + "-" + std::to_string(i);
            EXPECT_TRUE(SendRequest(sdk.get(), &m, id.c_str(), {}));
        }
    };
    std::thread a(send, 1), b(send, 2);
    a.join();
    b.join();
    kivo::logout_t last;
    ASSERT_TRUE(SendRequest(sdk.get(), &last, "END", {}));
    auto arrived = [] {
        netkit::JsonDocument doc(Control("GET", "/_record?keep", "").body);
        netkit::JsonNode* c = doc.Empty() ? nullptr : doc.Root()->Find("connections");
        if (!c || c->Members().empty())
            return false;
        const auto& m = c->Members().back().value->Find("messages")->Members();
        return !m.empty() && m.back().value->Find("text")->Text().find("id:END") != std::string::npos;
    };
    for (int i = 0; i < 200 && !arrived(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    const Connection& c = record[0];
    ASSERT_EQ(c.messages.size(), 2u + 2 * kEach); // login, the messages, logout
    EXPECT_EQ(c.texts, c.messages) << "the broker's own parser and ws read the same frames";
    EXPECT_TRUE(c.allMaskedFinal);
    std::map<std::string, std::string> seen;
    std::regex head("cmd:1101\r\nid:(id[12]-[0-9]+)\r\n\r\n");
    for (size_t i = 1; i + 1 < c.messages.size(); ++i) {
        const std::string& text = c.messages[i];
        size_t split = text.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos) << text;
        std::smatch m;
        std::string header = text.substr(0, split + 4);
        ASSERT_TRUE(std::regex_match(header, m, head)) << header;
        netkit::JsonDocument body(text.substr(split + 4));
        ASSERT_FALSE(body.Empty()) << text;
        seen[m[1]] = body.Root()->Find("body")->Text();
    }
    EXPECT_EQ(seen.size(), 2u * kEach);
    EXPECT_EQ(seen["id2-999"], "t2-999" + std::string(999 % 300, 'x'));
    Session(sdk.get()).CloseStream();
}

// ---- sending ------------------------------------------------------------------

class Sending : public Channel {
protected:
    void SetUp() override
    {
        Channel::SetUp();
        Queue("{}");
        ASSERT_TRUE(sdk->SessionLogin());
    }
    std::string Msg(const std::string& sql) { return storetest::Sqlite3(dir.File("u/msg.db"), sql); }
    // Every text frame after the login, once n of them arrived.
    std::vector<std::string> Sent(size_t n)
    {
        auto count = [] {
            netkit::JsonDocument doc(Control("GET", "/_record?keep", "").body);
            netkit::JsonNode* c = doc.Empty() ? nullptr : doc.Root()->Find("connections");
            return c && !c->Members().empty() ? c->Members().back().value->Find("messages")->Members().size() : 0;
        };
        for (int i = 0; i < 100 && count() < n + 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto record = Record();
        if (record.empty())
            return {};
        auto texts = record.back().messages;
        texts.erase(texts.begin());
        return texts;
    }
    SendSruct Message(const std::string& to, int32_t type = 1)
    {
        SendSruct m;
        m.id = sdk->GetSdkGuid()->NewGuid();
        m.time = 1000;
        m.peer_uid = to, m.peer_cid = "c2", m.peer_name = "Bo";
        m.type = type;
        return m;
    }
    // Pushes a reply and reads it back from the channel.
    void Reply(int cmd, const std::string& id, const char* ts)
    {
        std::string text = "cmd:" + std::to_string(cmd) + "\r\nid:" + id + "\r\n" + (ts ? std::string("ts:") + ts + "\r\n" : "")
            + "\r\n{\"status\":200,\"info\":\"ok\"}";
        ASSERT_EQ(Control("POST", "/_push", "{\"frames\":[{\"op\":1,\"text\":" + Quoted(text) + "}]}").status, 204);
        kivo::ws_reader in(*Session(sdk.get()).GetStream());
        kivo::message msg;
        ASSERT_TRUE(in.read_message(msg));
        EXPECT_TRUE(Session(sdk.get()).OnSendReply(msg));
    }
    static std::string BodyOf(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }
};

TEST_F(Sending, AForeignIdStoresAndSendsNothing)
{
    SendSruct m = Message("u2");
    m.id = "NOT-FROM-THE-SDK";
    m.parts.AddText("x");
    EXPECT_FALSE(Session(sdk.get()).SendMessage(m));
    EXPECT_FALSE(Session(sdk.get()).SaveMessage(m));
    EXPECT_EQ(Msg("select count(*) from t_chat_message;"), "0\n");
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(Sending, TextGoesPlainImageAsJsonWithoutItsLocalPathAndRepliesSetStatus3)
{
    CxSdkSession& session = Session(sdk.get());
    SendSruct text = Message("u2");
    text.parts.AddText("hello");
    ASSERT_TRUE(session.SendMessage(text));
    SendSruct image = Message("u3");
    SubMsgImage part;
    part.key = "file-key";
    part.local = "/home/me/secret.png";
    part.url = "http://x/y";
    image.parts.AddImage(part);
    ASSERT_TRUE(session.SendMessage(image));
    auto sent = Sent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "cmd:1101\r\nid:" + text.id + "\r\n\r\n{\"to\":\"u2\",\"tocid\":\"c2\",\"type\":0,\"body\":\"hello\"}");
    netkit::JsonDocument body(BodyOf(sent[1]));
    ASSERT_FALSE(body.Empty());
    EXPECT_EQ(body.Root()->Find("type")->IntValue(), 1);
    std::string inner = body.Root()->Find("body")->Text();
    EXPECT_NE(inner.find("file-key"), std::string::npos);
    EXPECT_EQ(inner.find("secret.png"), std::string::npos) << inner;
    EXPECT_EQ(Msg("select status,direction,msgtime from t_chat_message where msgid='" + text.id + "';"), "1|2|1000\n");
    EXPECT_EQ(Msg("select msgstatus,last_chat from t_session_list where uid='u2';"), "1|hello\n");

    Reply(1102, text.id, "1765936800123");
    EXPECT_EQ(Msg("select status,msgtime from t_chat_message where msgid='" + text.id + "';"), "3|1765936800123\n");
    EXPECT_EQ(Msg("select msgstatus,sestime from t_session_list where uid='u2';"), "3|1765936800123\n");
    Reply(1102, image.id, nullptr);
    EXPECT_EQ(Msg("select status,msgtime from t_chat_message where msgid='" + image.id + "';"), "3|1000\n")
        << "without a time the message keeps its own";
    EXPECT_EQ(Msg("select msgstatus,sestime from t_session_list where uid='u3';"), "3|1000\n");
}

TEST_F(Sending, AGroupReplyActsOnTheGroupTable)
{
    SendSruct m = Message("g1", SESSION_GROUP);
    m.parts.AddText("all");
    ASSERT_TRUE(Session(sdk.get()).SendMessage(m));
    auto sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "cmd:1301\r\nid:" + m.id + "\r\n\r\n{\"gid\":\"g1\",\"cid\":\"c2\",\"type\":0,\"body\":\"all\"}");
    Reply(1302, m.id, "5000");
    EXPECT_EQ(Msg("select status,msgtime from t_group_message where msgid='" + m.id + "';"), "3|5000\n");
}

TEST_F(Sending, AVideoMeetingPartAddsItsNotice)
{
    SendSruct m = Message("u2");
    SubMsgVideoMeet meet(5);
    meet.title = "Weekly";
    meet.body = "join";
    meet.roomid = "room-9";
    meet.password = "4711";
    meet.roomname = "R9";
    meet.start = 77;
    m.parts.AddVideoMeet(meet);
    ASSERT_TRUE(Session(sdk.get()).SendMessage(m));
    EXPECT_EQ(Msg("select msgid,room_id,msgstate,from_uid,title from t_meet_history;"), m.id + "|room-9|1|u1|Weekly\n");
    EXPECT_EQ(Msg("select uid,cid,name from t_meet_participant;"), "u2|c2|Bo\n");
    StMeetNotice got;
    ASSERT_TRUE(sdk->GetSdkMeet()->GetNoticeDetail("room-9", got));
    EXPECT_EQ(got.info.room_pwd, "4711");
    EXPECT_EQ(got.info.mttime, 77);
}

TEST_F(Sending, OneMessageToThreeUsers)
{
    MultiSendSruct m;
    m.id = sdk->GetSdkGuid()->NewGuid();
    m.time = 9;
    m.parts.AddText("to all three");
    for (const char* uid : { "a", "b", "c" })
        m.AddRecipient(uid, "c2", std::string("N") + uid, SESSION_CHAT);
    ASSERT_TRUE(Session(sdk.get()).MultiSend(m));
    auto sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    netkit::JsonDocument body(BodyOf(sent[0]));
    ASSERT_FALSE(body.Empty());
    ASSERT_EQ(body.Root()->Find("users")->Members().size(), 3u);
    EXPECT_EQ(body.Root()->Find("users")->Members()[2].value->Find("uid")->Text(), "c");
    EXPECT_EQ(body.Root()->Find("body")->Text(), "to all three");
    EXPECT_EQ(Msg("select uid,msgid from t_session_list order by uid;"), "a|" + m.id + "\nb|" + m.id + "\nc|" + m.id + "\n");
    // t_chat_message keys on msgid: the three copies share one row.
    EXPECT_EQ(Msg("select count(*) from t_chat_message where msgid='" + m.id + "';"), "1\n");
}

TEST_F(Sending, AFailedWriteSets2013AndAGroupWriteAlsoBreaksTheChannel)
{
    for (int32_t type : { SESSION_CHAT, SESSION_GROUP }) {
        storetest::TempFolder other;
        std::swap(dir, other);
        auto root = MakeRoot("SID-1", s_peer->Addr());
        Queue(R"({"kill":true})");
        ASSERT_TRUE(root->SessionLogin());
        CxSdkSession& session = Session(root.get());
        bool failed = false;
        for (int i = 0; i < 100 && !failed; ++i) {
            SendSruct m;
            m.id = root->GetSdkGuid()->NewGuid();
            m.peer_uid = "u2", m.peer_cid = "c2", m.type = type;
            m.parts.AddText(std::string(4096, 'x'));
            failed = !session.SendMessage(m);
            if (!failed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(root->GetSdkError()->GetErrorCode(), 2013);
        EXPECT_EQ(session.IsConnected(), type == SESSION_CHAT) << type;
        root.reset();
        std::swap(dir, other);
        Record();
    }
}

TEST_F(Sending, WithoutAStreamTheMessageIsStoredAnd1001Set)
{
    Session(sdk.get()).CloseStream();
    SendSruct m = Message("u2");
    m.parts.AddText("later");
    EXPECT_FALSE(Session(sdk.get()).SendMessage(m));
    EXPECT_EQ(Code(), 1001);
    EXPECT_EQ(Msg("select status from t_chat_message;"), "1\n");
    EXPECT_TRUE(Session(sdk.get()).GetOfflineMessage()) << "nothing to send it on";
}

TEST_F(Sending, OfflineMessagesAreAskedForWithAHeaderOnly)
{
    sdk->GetOfflineMessage();
    auto sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "cmd:1105\r\nctype:txt\r\nstype:json\r\n\r\n");
}

// Without pings: sent between pings, frames start failing with a broken pipe
// after a while, the connection closed on the broker's side (not found yet).
TEST_F(Sending, AReaderAWriterAndAListerAtOnce)
{
    CxSdkSession& session = Session(sdk.get());
    constexpr int kCount = 300;
    std::atomic<int> read { 0 };
    std::thread reader([&] {
        kivo::ws_reader in(*session.GetStream());
        kivo::message msg;
        while (in.read_message(msg))
            ++read;
    });
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) {
            SendSruct m = Message("u" + std::to_string(i % 7));
            m.parts.AddText("n" + std::to_string(i));
            EXPECT_TRUE(session.SendMessage(m));
        }
    });
    std::thread lister([&] {
        for (int i = 0; i < 50; ++i)
            session.GetSessionList();
    });
    writer.join();
    lister.join();
    auto sent = Sent(kCount);
    ASSERT_EQ(sent.size(), size_t(kCount));
    for (const std::string& t : sent)
        EXPECT_EQ(t.rfind("cmd:1101\r\nid:", 0), 0u) << t;
    session.Quit();
    reader.join();
    EXPECT_EQ(read, 0);
    EXPECT_EQ(Msg("select count(*) from t_chat_message;"), std::to_string(kCount) + "\n");
    EXPECT_EQ(Msg("select count(*) from t_session_list;"), "7\n");
}

TEST_F(Sending, SessionListUnreadCounts)
{
    CxSdkSession& session = Session(sdk.get());
    st_chat_info in;
    in.id = "u5", in.cid = "c5", in.name = "Eve", in.type = SESSION_GROUP;
    in.sender_name = "Ann";
    in.direction = 1;
    in.status = 3;
    in.msgid = "r1";
    in.msgtime = 10;
    in.parts.AddText("hi");
    session.UpdateSesList(in, true);
    in.msgid = "r2";
    session.UpdateSesList(in, true);
    st_chat_peer key { "u5", "c5", "", SESSION_GROUP };
    st_session_info e = session.GetSessionItem(key);
    EXPECT_EQ(e.unreadnum, 2);
    EXPECT_EQ(e.last_chat, "Ann:hi");
    EXPECT_EQ(e.msgid, "r2");
    EXPECT_TRUE(session.ClearSessionUnread(key));
    EXPECT_EQ(Msg("select unreadnum from t_session_list where uid='u5';"), "0\n");
    EXPECT_TRUE(session.SetSessionUnread(key, 5));
    EXPECT_EQ(Msg("select unreadnum from t_session_list where uid='u5';"), "5\n") << "the store takes it";
    st_session_info unknown = session.GetSessionItem({ "nobody", "c", "", 1 });
    EXPECT_EQ(unknown.type, 1);
    EXPECT_TRUE(unknown.uid.empty());
    EXPECT_EQ(session.GetSessionList().size(), 1u);

    // The root names conversations by their key.
    EXPECT_EQ(sdk->GetSessionItem("u5::c5::2").unreadnum, 5);
    sdk->ClearSessionUnread("u5::c5::2");
    EXPECT_EQ(Msg("select unreadnum from t_session_list where uid='u5';"), "0\n");
    sdk->SetSessionUnread("u5::c5", 9); // no type: names nothing
    EXPECT_EQ(Msg("select unreadnum from t_session_list where uid='u5';"), "0\n");
    EXPECT_EQ(sdk->GetSessionList().count("u5::c5::2"), 1u);
}

} // namespace
