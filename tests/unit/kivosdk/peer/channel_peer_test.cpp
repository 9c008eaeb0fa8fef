// The SDK's message channel against the broker peer (tests/peers/broker_peer.js):
// the broker's "ws" takes our upgrade and login, its own parser records every
// frame we write, and its script answers the login as the case needs.

#include "broker_fixture.h"

#include "kivo/chat_records.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <functional>
#include <map>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace KivoSdk;
using Clock = std::chrono::steady_clock;

using sdktest::Channel;
using sdktest::Connection;
using sdktest::Quoted;
using sdktest::Sending;
using sdktest::kRecordDeadline;
using sdktest::kRecordPoll;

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

// Another thread sends all the time while the reader signs in and reconnects:
// the broker sees each connection start with TLS, the upgrade and the login
// frame, and no frame of ours before the login was answered.
TEST_F(Channel, NothingIsWrittenBeforeTheLoginIsAnsweredWhileAnotherThreadSends)
{
    constexpr int kSignIns = 6;
    CxSdkSession& session = Session(sdk.get());
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    std::thread sender([&] {
        kivo::request_history_up_t request;
        request.type = "chat";
        request.session.id = "u2";
        request.session.cid = "c1";
        request.max = 20;
        while (!stop) {
            if (session.RequestHistory(request, "h1"))
                ++written;
            std::this_thread::yield();
        }
    });
    int up = 0;
    for (int i = 0; i < kSignIns; ++i) {
        Queue("{}");
        if (sdk->SessionLogin())
            ++up;
        const int before = written;
        testsupport::WaitUntil([&] { return written > before + 3; }, kRecordDeadline, kRecordPoll);
        session.CloseStream();
    }
    stop = true;
    sender.join();
    EXPECT_EQ(up, kSignIns);
    EXPECT_GT(written, kSignIns * 3);

    netkit::JsonDocument raw(Control("GET", "/_record?keep", "").body);
    ASSERT_FALSE(raw.Empty());
    EXPECT_EQ(raw.Root()->Find("tlsErrors")->IntValue(), 0) << "a frame went out before TLS";
    auto record = Record();
    ASSERT_EQ(record.size(), static_cast<size_t>(kSignIns));
    for (const Connection& c : record) {
        EXPECT_TRUE(c.upgraded);
        EXPECT_TRUE(c.allMaskedFinal);
        ASSERT_FALSE(c.messages.empty());
        netkit::JsonDocument first(c.messages[0]);
        ASSERT_FALSE(first.Empty()) << c.messages[0];
        EXPECT_EQ(first.Root()->Find("cmd")->Text(), "login") << c.messages[0];
        for (size_t i = 1; i < c.messages.size(); ++i)
            EXPECT_EQ(c.messages[i].rfind("cmd:2401\r\n", 0), 0u) << c.messages[i];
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
    testsupport::WaitUntil(done, kRecordDeadline, kRecordPoll);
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
    testsupport::WaitUntil(arrived, kRecordDeadline, kRecordPoll);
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
        // Writes until one fails: the broker's kill takes a while to arrive.
        bool failed = false;
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (!failed && Clock::now() < giveUp) {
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

// A writer and a pinger on one stream while the reader takes the broker's
// pongs off it. The pings come a millisecond apart and at most 20 ahead of the
// pongs: "ws" drops a client that floods it with pings faster than it writes
// its pongs (60 unwritten), which a tight loop of pings does within a few
// milliseconds, and a loaded machine that holds the broker back does even at
// a millisecond apart (the adapter pings after 30 s idle).
TEST_F(Sending, AReaderAWriterThatPingsAndAListerAtOnce)
{
    CxSdkSession& session = Session(sdk.get());
    constexpr int kCount = 2000;
    std::atomic<int> pongs { 0 };
    std::atomic<bool> readerDone { false };
    std::thread reader([&] {
        for (;;) {
            st_msg_base r = session.ReadMsgFromServer();
            if (sdk->GetSdkError()->GetErrorCode() == 2013)
                break;
            if (r.cmd == 0 && !r.record)
                ++pongs;
        }
        readerDone = true;
    });
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) {
            SendSruct m = Message("u" + std::to_string(i % 7));
            m.parts.AddText("n" + std::to_string(i));
            EXPECT_TRUE(session.SendMessage(m)) << i;
        }
    });
    std::atomic<int> pings { 0 };
    std::thread pinger([&] {
        constexpr int kAhead = 20;
        while (pings < kCount / 4) {
            EXPECT_TRUE(testsupport::WaitUntil([&] { return pings - pongs < kAhead; })) << "pongs stopped at " << pongs;
            EXPECT_TRUE(session.Ping()) << pings;
            ++pings;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread lister([&] {
        for (int i = 0; i < 50; ++i)
            session.GetSessionList();
    });
    writer.join();
    pinger.join();
    lister.join();
    auto sent = Sent(kCount + kCount / 4);
    size_t texts = 0, empty = 0;
    for (const std::string& t : sent) {
        if (t.empty()) {
            ++empty; // a ping's payload
            continue;
        }
        ++texts;
        EXPECT_EQ(t.rfind("cmd:1101\r\nid:", 0), 0u) << t;
    }
    EXPECT_EQ(texts, size_t(kCount));
    EXPECT_EQ(empty, size_t(kCount / 4));
    session.Quit();
    reader.join();
    EXPECT_TRUE(readerDone);
    EXPECT_GT(pongs, 0);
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

// ---- chat rooms -------------------------------------------------------------

TEST_F(Sending, ChatRoomRequestsAsTheBrokerReadsThem)
{
    ISdkChatRoom& rooms = *sdk->GetSdkChatRoom();
    auto req = [&](const char* tag, const char* room, const char* app, const char* data) {
        StChatRoomReq r;
        r.id = sdk->GetSdkGuid()->NewGuid();
        r.tag = tag, r.room_id = room, r.app_id = app, r.data = data;
        return r;
    };
    struct Case {
        const char* name;
        std::function<bool(std::string& id)> send;
        std::string frame; // "{id}" stands for the request's id
    };
    auto with = [&](StChatRoomReq r, bool (ISdkChatRoom::*op)(const StChatRoomReq&)) {
        return [&rooms, r, op](std::string& id) {
            id = r.id;
            return (rooms.*op)(r);
        };
    };
    auto message = [&](std::map<std::string, std::string> headers, int32_t cmd, std::string body) {
        return [&, headers, cmd, body](std::string& id) {
            StChatRoomMsg m;
            m.headers = headers, m.cmd = cmd, m.json_body = body;
            m.id = id = sdk->GetSdkGuid()->NewGuid();
            return rooms.SendRoomMessage(m);
        };
    };
    Case cases[] = {
        { "join", with(req("t1", "r1", "A", "hello"), &ISdkChatRoom::JoinRoom),
            "app_id:A\r\ncmd:1605\r\nid:{id}\r\ntag:t1\r\n\r\n{\"app_id\":\"A\",\"room_id\":\"r1\",\"msg\":\"hello\"}" },
        { "join without tag or message", with(req("", "r1", "A", ""), &ISdkChatRoom::JoinRoom),
            "app_id:A\r\ncmd:1605\r\nid:{id}\r\n\r\n{\"app_id\":\"A\",\"room_id\":\"r1\",\"msg\":\"\"}" },
        { "leave", with(req("t2", "r1", "A", "ignored"), &ISdkChatRoom::LeaveRoom),
            "app_id:A\r\ncmd:1607\r\nid:{id}\r\nroom_id:r1\r\ntag:t2\r\n\r\n{\"app_id\":\"A\"}" },
        { "public message", with(req("t3", "r1", "A", "{\"t\":\"hi\"}"), &ISdkChatRoom::SendPublicMessage),
            "app_id:A\r\ncmd:1701\r\nid:{id}\r\nroom_id:r1\r\ntag:t3\r\n\r\n{\"app_id\":\"A\",\"json_body\":\"{\\\"t\\\":\\\"hi\\\"}\"}" },
        { "bind takes data, not app_id", with(req("t4", "r1", "A", ""), &ISdkChatRoom::BindAppId),
            "cmd:103\r\nid:{id}\r\n\r\n{\"app_id\":\"\"}" },
        { "unbind", with(req("", "", "A", "B"), &ISdkChatRoom::UnbindAppId), "cmd:105\r\nid:{id}\r\n\r\n{\"app_id\":\"B\"}" },
        { "room message, byte for byte", message({}, 6101, "not json {"), "cmd:6101\r\nid:{id}\r\n\r\nnot json {" },
        { "room message with its own cmd header", message({ { "cmd", "7777" }, { "x", "1" } }, 6101, "{}"),
            "cmd:7777\r\nid:{id}\r\nx:1\r\n\r\n{}" },
    };
    std::vector<std::string> expected;
    for (Case& c : cases) {
        std::string id;
        EXPECT_TRUE(c.send(id)) << c.name;
        std::string frame = c.frame;
        frame.replace(frame.find("{id}"), 4, id);
        expected.push_back(frame);
    }
    StChatRoomReq foreign = req("t", "r", "A", "x");
    foreign.id = "MADE-UP";
    EXPECT_FALSE(rooms.JoinRoom(foreign));
    StChatRoomMsg foreignMsg;
    foreignMsg.id = "MADE-UP";
    EXPECT_FALSE(rooms.SendRoomMessage(foreignMsg));
    std::vector<std::string> checks;
    EXPECT_EQ(Sent(expected.size(), &checks), expected);
    // The broker knows the shapes of the five requests, not of the caller's own messages.
    std::vector<std::string> verdicts(6, "ok");
    verdicts.resize(8);
    EXPECT_EQ(checks, verdicts);
    Session(sdk.get()).CloseStream();
    EXPECT_FALSE(rooms.BindAppId(req("", "", "", "A"))) << "no channel";
}

// ---- receiving ----------------------------------------------------------------

class Receiving : public Sending {
protected:
    std::string Roster(const std::string& sql) { return storetest::Sqlite3(dir.File("u/roster.db"), sql); }
    static std::string Text(const std::string& text) { return "{\"op\":1,\"text\":" + Quoted(text) + "}"; }
    static std::string Frame(int cmd, const std::string& id, const std::string& body, const std::string& lines = "")
    {
        return Text("cmd:" + std::to_string(cmd) + "\r\nid:" + id + "\r\n" + lines + "\r\n" + body);
    }
};

struct Pushed {
    const char* name;
    std::string frame; // one frame of the broker's script
    int32_t type;      // of the notification; -1 none
    int32_t code;      // the reader's error afterwards
    std::function<void(const st_msg_base&)> check;
};

template <class R>
const R& As(const st_msg_base& r)
{
    return static_cast<const R&>(*r.record);
}

TEST_F(Receiving, OnePushedListDispatchedMessageByMessage)
{
    // Rows as another program left them: a read up to 200 and an injection try.
    Msg("insert into t_chat_message(msgid,msgtime,status,uid,cid,direction) values"
        "('m1',100,3,'u7','c1',1),('m2',200,3,'u7','c1',2),('m3',300,3,'u7','c1',1),"
        "('n1',100,3,'u8','c1',1),('n2',100,3,'u8','c1',1);");
    const std::string fixed = R"({"from":{"cid":"c1","uid":"u2","name":"Bo","ts":5},"sess":{"gid":"g1","cid":"c1","name":"team"},"type":1,"body":{"cmd":%d,"file":"f"}})";
    auto fixedBody = [&](int inner) {
        std::string b = fixed;
        b.replace(b.find("%d"), 2, std::to_string(inner));
        return b;
    };
    const std::string image = R"({\"msg_body\":[{\"node_type\":1,\"key\":\"k1\",\"local\":\"/etc/passwd\",\"url\":\"http://x/1\"}]})";
    const std::string history = R"({"type":"all","session":{"id":"all","cid":"c1"},"max":20,"updatetime":0,"direction":0,"history":[)"
        R"({"id":"u5","cid":"c1","name":"Eve","type":0,"messages":[{"fid":"u5","fcid":"c1","fname":"Eve","msgid":"h1","msgbody":"old","type":0,"direct":1,"status":3,"createtime":500}]},)"
        R"({"id":"g5","cid":"c1","name":"G","type":1,"messages":[{"fid":"u6","fcid":"c1","fname":"Sam","msgid":"h2","msgbody":")" + image
        + R"(","type":1,"direct":1,"status":3,"createtime":700}]},)"
          R"({"id":"u9","cid":"c1","name":"N","type":0,"messages":[]}]})";
    const std::string user2 = R"({"uid":"u2","cid":"c1","name":"Bo","type":2})";

    std::vector<Pushed> list = {
        { "ping", R"({"op":9})", -1, 0, [](const st_msg_base& r) { EXPECT_EQ(r.cmd, 0); } },
        { "pong", R"({"op":10})", -1, 0, [](const st_msg_base& r) { EXPECT_EQ(r.cmd, 0); } },
        { "unknown command", Frame(777, "U1", R"({"x":1})"), RE_UNKNOWN, 0,
            [](const st_msg_base& r) {
                EXPECT_EQ(As<st_re_unknow>(r).text, R"({"x":1})");
                EXPECT_EQ(r.cmd, 777);
                EXPECT_EQ(r.id, "U1");
            } },
        { "continuation", R"({"op":0,"text":""})", RE_UNKNOWN, 0,
            [](const st_msg_base& r) { EXPECT_EQ(As<st_re_unknow>(r).text, ""); } },
        { "6105", Frame(6105, "C1", R"({"m":1})", "app_id:A1\r\n"), RE_CHAT_ROOM, 0,
            [](const st_msg_base& r) {
                const auto& c = As<CxChatMessage>(r);
                EXPECT_EQ(c.cmd, 6105);
                EXPECT_EQ(c.body, R"({"m":1})");
                EXPECT_EQ(c.headers.at("app_id"), "A1");
                EXPECT_EQ(r.cmd, 6105);
            } },
        { "7101", Frame(7101, "C2", "{}"), RE_CHAT_ROOM, 0,
            [](const st_msg_base& r) { EXPECT_EQ(As<CxChatMessage>(r).cmd, 7101); } },
        { "3107 inner 3079", Frame(3107, "F1", fixedBody(3079), "gid:g1\r\nfrom_uid:u2\r\nts:77\r\n"), 3079, 0,
            [&](const st_msg_base& r) {
                const auto& n = As<CxFixedGroupToAllMessageNotify>(r);
                EXPECT_EQ(n.gid, "g1");
                EXPECT_EQ(n.fromUid, "u2");
                EXPECT_EQ(n.ts, 77);
                EXPECT_EQ(n.session.gid, "g1");
                EXPECT_EQ(n.sender.name, "Bo");
                EXPECT_EQ(n.body, fixedBody(3079));
            } },
        { "3125 inner 3090", Frame(3125, "F2", fixedBody(3090)), RE_DOC_SHARE_ACTION, 0, nullptr },
        { "3127 inner 3101", Frame(3127, "F3", fixedBody(3101)), RE_FIXED_GROUP_MESSAGE, 0, nullptr },
        { "meeting_group", Frame(3107, "F4", R"({"from":{"ts":1},"type":2,"body":{"event":"meeting_group","action":"create"}})"),
            RE_NORMAL_MESSAGE, 0,
            [](const st_msg_base& r) { EXPECT_EQ(As<StNormalMessage>(r).action.action, "create"); } },
        { "1404", Frame(1404, "R4", R"({"status":200,"info":"done"})"), RE_MSG_REPLY, 0,
            [](const st_msg_base& r) {
                EXPECT_EQ(As<ReMsgReply>(r).cmd, 1404);
                EXPECT_EQ(As<ReMsgReply>(r).info, "done");
                EXPECT_EQ(As<ReMsgReply>(r).id, "R4");
            } },
        { "103", Frame(103, "B1", R"({"app_id":"BODY","status":200,"info":"bound"})", "app_id:HEAD\r\nto_uid:u1\r\nts:99\r\n"),
            RE_BIND_APP_ID, 0,
            [](const st_msg_base& r) {
                const auto& n = As<CxBindAppIdNotify>(r);
                EXPECT_EQ(n.appId, "BODY");
                EXPECT_EQ(n.toUid, "u1");
                EXPECT_EQ(n.ts, 99);
                EXPECT_EQ(n.info, "bound");
            } },
        { "1103 image", Frame(1103, "P1", R"({"from":{"cid":"c1","uid":"u2","name":"Bo","dev":"pc","ts":1234},"to":{"cid":"c1","uid":"u1","name":"Me"},"type":1,"body":")"
              + image + R"("})"),
            RE_CHAT, 0,
            [&](const st_msg_base& r) {
                const auto& m = As<st_chat_info>(r);
                EXPECT_EQ(m.id, "u2");
                EXPECT_EQ(m.direction, 1);
                EXPECT_EQ(m.msgtime, 1234);
                ASSERT_EQ(m.parts.size(), 1u);
                ASSERT_EQ(m.parts[0]->GetType(), NODE_IMAGE);
                const auto& part = static_cast<const SubMsgImage&>(*m.parts[0]);
                EXPECT_EQ(part.key, "k1");
                EXPECT_EQ(part.local, "") << "a path from the service is no file of ours";
                EXPECT_EQ(Msg("select status,direction,resource,instr(json_details,'passwd') from t_chat_message where msgid='P1';"),
                    "3|1|pc|0\n");
                EXPECT_EQ(Msg("select unreadnum,last_chat from t_session_list where uid='u2';"), "1|[图片]\n");
            } },
        { "1103 from another device of mine", Frame(1103, "P2", R"({"from":{"cid":"c1","uid":"u1","ts":1300},"to":{"cid":"","uid":"u3","name":"Cy"},"type":0,"body":"sent elsewhere"})"),
            RE_CHAT, 0,
            [&](const st_msg_base& r) {
                EXPECT_EQ(As<st_chat_info>(r).direction, 2);
                EXPECT_EQ(Msg("select cid,unreadnum,last_chat from t_session_list where uid='u3';"), "c1|0|sent elsewhere\n");
            } },
        { "1303", Frame(1303, "G1", R"({"from":{"cid":"c1","uid":"u2","name":"Bo","ts":2000},"to":{"cid":"c1","uid":"u1","name":"Me"},"sess":{"gid":"g1","cid":"c1","name":"team"},"type":0,"body":"hi all"})"),
            RE_CHAT, 0,
            [&](const st_msg_base& r) {
                EXPECT_EQ(As<st_chat_info>(r).type, SESSION_GROUP);
                EXPECT_EQ(Msg("select gid,uid,uname,message from t_group_message where msgid='G1';"), "g1|u2|Bo|hi all\n");
                EXPECT_EQ(Msg("select unreadnum,last_chat from t_session_list where uid='g1' and type=2;"), "1|Bo:hi all\n");
            } },
        { "a body that does not decode", Frame(1103, "BAD", R"({"type":"x"})"), -1, 2013, nullptr },
        { "5101 time and ids: the time wins", Frame(5101, "S1", R"({"type":"user","session":{"id":"u7","cid":"c1"},"updatetime":200,"msgids":["m3"]})"),
            RE_MSG_STATUS, 0,
            [&](const st_msg_base& r) {
                EXPECT_EQ(As<StMsgStatus>(r).sessionId, "u7");
                EXPECT_EQ(Msg("select msgid,status from t_chat_message where uid='u7' order by msgid;"), "m1|4\nm2|4\nm3|3\n");
            } },
        { "5101 with a quote in the session id", Frame(5101, "S2", R"({"type":"user","session":{"id":"u8' or '1'='1","cid":"c1"},"updatetime":900})"),
            RE_MSG_STATUS, 0,
            [&](const st_msg_base&) {
                EXPECT_EQ(Msg("select msgid,status from t_chat_message where uid='u8' order by msgid;"), "n1|3\nn2|3\n");
            } },
        { "5101 with a statement in an id", Frame(5101, "S3", R"({"type":"user","session":{"id":"u8","cid":"c1"},"status":5,"msgids":["n1","x'; drop table t_chat_message; --"]})"),
            RE_MSG_STATUS, 0,
            [&](const st_msg_base&) {
                EXPECT_EQ(Msg("select msgid,status from t_chat_message where uid='u8' order by msgid;"), "n1|5\nn2|3\n");
            } },
        { "4201 all", Frame(4201, "H1", history), RE_HISTORY, 0,
            [&](const st_msg_base& r) {
                const auto& h = As<SvResultSt>(r);
                EXPECT_EQ(h.status, 200);
                EXPECT_EQ(h.info, "ok");
                EXPECT_EQ(h.id, "H1");
                EXPECT_EQ(h.count, 2);
                EXPECT_EQ(h.value, 700);
                EXPECT_EQ(Msg("select uid,cid,uname,status,msgtime,message from t_chat_message where msgid='h1';"), "u5|c1|Eve|3|500|old\n");
                EXPECT_EQ(Msg("select gid,uid,uname,message,instr(json_details,'passwd'),instr(json_details,'k1')>0 from t_group_message where msgid='h2';"),
                    "g5|u6|Sam|[图片]|0|1\n");
                // Type 10 sets every stored history time, and its own row in the group table.
                EXPECT_EQ(Msg("select id,updatetime from t_user_history_updatetime order by id;"), "u5|700\nu9|700\n");
                EXPECT_EQ(Msg("select id,updatetime from t_group_history_updatetime order by id;"), "all|700\ng5|700\n");
            } },
        { "4101", Frame(4101, "N1", R"({"gid":"g9","cid":"c1","name":"nine","topic":"tp","type":1,"maxnum":500,"auth":2})"),
            RE_GROUP_INFO, 0, [&](const st_msg_base&) { EXPECT_EQ(Roster("select name,maxnum from t_groups where gid='g9';"), "nine|500\n"); } },
        { "4115", Frame(4115, "N2", R"({"gid":"g9","cid":"c1","topic":"new","handler":)" + user2 + "}"), RE_GROUP_INFO, 0,
            [&](const st_msg_base&) { EXPECT_EQ(Roster("select topic from t_groups where gid='g9';"), "new\n"); } },
        { "4129", Frame(4129, "N3", R"({"act_mode":1,"gid":"g9","cid":"c1","set":{"type":"auth","value":0},"name":"nine","handler":)" + user2 + "}"),
            RE_GROUP_ACTION, 0,
            [&](const st_msg_base& r) {
                EXPECT_EQ(static_cast<const DbGroupAction&>(*r.record).cmd, 4129);
                EXPECT_EQ(Roster("select auth from t_groups where gid='g9';"), "0\n");
            } },
        { "4137", Frame(4137, "N4", R"({"cid":"c1","gid":"g9","opt":"get","reason":1,"errcode":7,"auth":2})"), RE_GROUP_OWNER, 0,
            [](const st_msg_base& r) { EXPECT_EQ(As<StGroupGetOwner>(r).errcode, 7); } },
        { "9004", Frame(9004, "K1", R"({"id":1,"status":401,"info":"elsewhere","ver":"1"})", "subtype:3\r\n"), RE_KICKED, 0,
            [&](const st_msg_base& r) {
                EXPECT_EQ(As<SvResultSt>(r).subtype, 3);
                EXPECT_EQ(As<SvResultSt>(r).status, 401);
                EXPECT_EQ(sdk->GetLoginInfo().authsid, "") << "the session id is forgotten";
            } },
        { "1000", Frame(1000, "L1", R"({"status":200,"info":"bye"})"), RE_LOGOUT_RESULT, 0,
            [](const st_msg_base& r) { EXPECT_EQ(As<SvResultSt>(r).info, "bye"); } },
    };
    std::string frames;
    for (const Pushed& p : list)
        frames += (frames.empty() ? "" : ",") + p.frame;
    ASSERT_EQ(Control("POST", "/_push", "{\"frames\":[" + frames + "]}").status, 204);
    CxSdkSession& session = Session(sdk.get());
    for (const Pushed& p : list) {
        SCOPED_TRACE(p.name);
        sdk->GetSdkError()->ClearError();
        st_msg_base r;
        EXPECT_EQ(sdk->ReadMsgFromServer(r, 0), p.code == 0);
        EXPECT_EQ(Code(), p.code);
        EXPECT_EQ(r.record ? r.record->GetType() : -1, p.type);
        if (p.check && (p.type < 0 || r.record))
            p.check(r);
    }
    st_msg_base after;
    EXPECT_FALSE(sdk->ReadMsgFromServer(after, 0));
    EXPECT_EQ(Code(), 2013) << "the logout result closed the channel";
    EXPECT_FALSE(after.record);
    EXPECT_FALSE(session.IsConnected());

    // The bind notice was answered under its id.
    auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    const auto& texts = record[0].texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), "cmd:104\r\nid:B1\r\n\r\n{\"status\":200,\"info\":\"ok\"}"), texts.end());
}

TEST_F(Sending, ReadStatesAreReportedWithTheAbsentMembersNull)
{
    EXPECT_TRUE(sdk->GetSdkMessage()->SetMsgReadByTime({ "p1", "c1", 1 }, 200));
    EXPECT_TRUE(sdk->GetSdkMessage()->SetMsgsRead({ "G1", "c1", 2 }, { "b1", "b2" }));
    auto sent = Sent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::regex_match(sent[0], std::regex("cmd:1501\r\nid:[0-9A-F]{32}\r\n\r\n.*"))) << sent[0];
    EXPECT_EQ(BodyOf(sent[0]), R"({"type":"user","status":null,"session":{"id":"p1","cid":"c1"},"updatetime":200,"msgids":null})");
    EXPECT_EQ(BodyOf(sent[1]), R"({"type":"group","status":null,"session":{"id":"G1","cid":"c1"},"updatetime":null,"msgids":["b1","b2"]})");
}

// Without a stream a read gives an empty result and sets nothing.
TEST_F(Receiving, WithoutAStreamAReadGivesNothing)
{
    Session(sdk.get()).CloseStream();
    sdk->GetSdkError()->ClearError();
    st_msg_base r = Session(sdk.get()).ReadMsgFromServer();
    EXPECT_FALSE(r.record);
    EXPECT_EQ(Code(), 0);
}

} // namespace
