// The collaboration channel against a broker of its own (tests/peers/broker_peer.js):
// npm "ws" takes our upgrade and reads our frames, the broker's own parser
// records every frame head as it came, and the broker writes raw frames and
// wrong answers that a library would never send.

#include "../log_capture.h"
#include "../../platform/netkit/peer_support.h"

#include "kivo/chat_records.h"
#include "kivo/client_session.h"
#include "kivo/identity_records.h"
#include "kivo/message.h"
#include "kivo/reader.h"
#include "kivo/writer.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/socket_stream.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using kivo_test::LogCapture;

// One frame as the broker's own parser saw it. The defaults, such as op -1, differ from a real
// text frame, so an unfilled entry does not pass for one.
struct WireFrame {
    bool fin { false };
    int op { -1 };
    bool masked { false };
    int form { 0 }; // the length field used: 7, 16 or 64 bits
    uint64_t length { 0 };
    std::string text; // unmasked by the broker
};

// One channel connection with its upgrade request. frames and messages are two independent
// readings of the same traffic, which lets a test check the head on one side and the decoded text
// on the other.
struct Connection {
    std::string method, url;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::vector<WireFrame> frames;
    std::vector<std::pair<std::string, std::string>> messages; // type, text as "ws" read them
    std::vector<std::string> errors;
};

// Returns the text as a JSON string with its quotes, so CR, LF and quotes inside a message survive
// the trip in a script.
std::string Quoted(std::string_view text)
{
    std::string out;
    netkit::AppendJsonString(out, text);
    return out;
}

// A frame of a broker script.
std::string Frame(int op, std::string_view text) { return "{\"op\":" + std::to_string(op) + ",\"text\":" + Quoted(text) + "}"; }

// Script("") yields "{}", under which the broker upgrades normally and accepts the login.
std::string Script(const std::string& members) { return "{" + members + "}"; }
// Builds the list of frames the broker sends after the login step: two frames a and b give
// "then":[a,b]. If the login reply is switched off, the first of them arrives where the reply was
// expected.
std::string Then(const std::vector<std::string>& frames)
{
    std::string out = "\"then\":[";
    for (size_t i = 0; i < frames.size(); ++i)
        out += (i ? "," : "") + frames[i];
    return out + "]";
}
std::string LoginReply(int status, std::string_view info)
{
    return "\"login\":{\"status\":" + std::to_string(status) + ",\"info\":" + Quoted(info) + "}";
}

// A distinctive text, so a search of the log shows whether the session id leaked into it.
const std::string kSid = "sid-7f3a9c";

// A complete 1103 message: header lines, an empty line and the JSON body. The text is escaped, but
// the id goes in as it is and must hold no line break.
std::string ServerMessage(std::string_view id, std::string_view text)
{
    return "cmd:1103\r\nid:" + std::string(id) + "\r\nctype:txt\r\nstype:json\r\n\r\n"
        + R"({"from":{"cid":"10001","uid":"u1","name":"Ann","ts":1765936800123},)"
          R"("to":{"cid":"10001","uid":"u2","name":"Bo"},"type":1,"body":)"
        + Quoted(text) + "}";
}

// Looks for a part of a line, so a test need not know the other values logged with it. With
// nothing logged the answer is false.
bool Contains(const std::vector<std::string>& lines, std::string_view part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// All tests of the suite share one broker process, started before the first test and ended after
// the last. A test queues a script, then opens a stream, runs a session or a reader and writer on
// it, and finally fetches the record. The order matters because a script applies to the next
// connection. Scripts and records travel over a separate HTTP connection, so they do not mix with
// the channel traffic under test.
class Broker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("broker_peer.js", { certs.serverCert, certs.serverKey, "600" });
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        // Without a port the test ends here, before Control tries to reach the broker.
        ASSERT_GT(s_peer->Port(), 0);
        Record(); // start the record over
    }

    // Sends one request to the broker's control side. Callers judge the reply themselves: Queue
    // wants status 204, Record a body that holds a document.
    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        // One kept-alive connection: a TLS handshake costs much under the sanitizers.
        static netkit::HttpRequestManager* m = [] {
            // Made once, by the initializer of the static pointer, and kept until the process
            // ends, so later calls find the same manager and its open connection.
            auto* made = new netkit::HttpRequestManager;
            netkit::TlsConfig tls;
            tls.AddCaFile(nettest::TestCerts::Get().caCert);
            made->SetTls(tls);
            made->Init(s_peer->Addr(), "", 1, 5, 10);
            return made;
        }();
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = m->Peek();
        netkit::HttpLease c = pool->Lease();
        c.Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        return reply;
    }
    // The script of the next channel connection.
    static void Queue(const std::string& script) { ASSERT_EQ(Control("POST", "/_script", script).status, 204); }

    // Fetches what the broker recorded and thereby clears it there. SetUp and one loop call it for
    // the clearing alone; a test that needs the data twice must keep the returned copy.
    static std::vector<Connection> Record()
    {
        std::vector<Connection> out;
        netkit::JsonDocument doc(Control("GET", "/_record", "").body);
        // An empty list makes the caller's count check fail, whereas going on would dereference a
        // missing root.
        if (doc.Empty())
            return out;
        for (const auto& c : doc.Root()->Find("connections")->Members()) {
            Connection r;
            netkit::JsonNode* request = c.value->Find("request");
            r.method = request->Find("method")->Text();
            r.url = request->Find("url")->Text();
            const auto& h = request->Find("headers")->Members();
            // The list is flat, name and value in turn: four entries make two pairs. The bound i +
            // 1 also copes with an empty list and with a last name that has no value.
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                r.headers.emplace_back(h[i].value->Text(), h[i + 1].value->Text());
            for (const auto& f : c.value->Find("frames")->Members()) {
                // The one frame member that may be absent; it then counts as empty text. The
                // others are dereferenced unchecked, so the broker must always send them.
                netkit::JsonNode* text = f.value->Find("text");
                r.frames.push_back({ f.value->Find("fin")->BoolValue(), int(f.value->Find("op")->IntValue()),
                    f.value->Find("masked")->BoolValue(), int(f.value->Find("form")->IntValue()),
                    uint64_t(f.value->Find("length")->IntValue()), text ? text->Text() : "" });
            }
            for (const auto& m : c.value->Find("messages")->Members())
                r.messages.emplace_back(m.value->Find("type")->Text(), m.value->Find("text")->Text());
            for (const auto& e : c.value->Find("errors")->Members())
                r.errors.push_back(e.value->Text());
            out.push_back(std::move(r));
        }
        return out;
    }
    // For tests with exactly one connection since the last fetch. A wrong count fails the test,
    // and the empty Connection keeps it from reading the front of an empty vector. Like Record, it
    // clears the broker's record.
    static Connection Only()
    {
        auto all = Record();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Connection {} : all.front();
    }

    // A TLS stream to the broker, verified against the test CA.
    static std::unique_ptr<netkit::SocketStream> Open(int readTimeoutMs = 20000)
    {
        auto s = std::make_unique<netkit::SocketStream>();
        netkit::TlsConfig tls;
        tls.AddCaFile(nettest::TestCerts::Get().caCert);
        // EXPECT is used because gtest's ASSERT macros return without a value, which a function
        // returning a stream cannot do. The test therefore carries on after a failure here.
        EXPECT_TRUE(s->Connect("localhost", s_peer->Port(), 5000));
        EXPECT_TRUE(s->StartTls(tls, "localhost", 5000)) << s->LastError();
        // Set after the TLS handshake, which has its own 5000 ms limit. From here on, a read that
        // gets no data fails after the timeout instead of hanging the test.
        s->SetTimeouts(readTimeoutMs, 20000);
        return s;
    }
    // A stream whose channel is logged in under the given script.
    static std::unique_ptr<netkit::SocketStream> LoggedIn(const std::string& script)
    {
        // Must come before Open, since the broker gives the script to the next connection it
        // accepts.
        Queue(script);
        auto s = Open();
        // The session refers to the stream and ends with this function. The login belongs to the
        // connection, so the caller can go on with plain readers and writers on the returned
        // stream.
        kivo::client_session session(*s);
        session.set_sid(kSid).set_aid(100);
        EXPECT_TRUE(session.check_session());
        return s;
    }

    static nettest::NodePeer* s_peer;
};

nettest::NodePeer* Broker::s_peer = nullptr;

// ---- the upgrade and the login ---------------------------------------------

TEST_F(Broker, UpgradesWithAFreshStandardKeyAndLogsInWithTheExactLoginFrame)
{
    Queue(Script(LoginReply(200, "ok")));
    auto s = Open();
    kivo::client_session session(*s);
    session.set_sid(kSid).set_sid("").set_aid(100); // an empty sid keeps the one before
    ASSERT_TRUE(session.check_session());
    EXPECT_EQ(session.get_state(), kivo::client_session::kLoggedIn);
    // The 200 and "ok" of an accepted login are not passed on: status and info stay at 0 and
    // empty.
    EXPECT_EQ(session.get_status(), 0);
    EXPECT_EQ(session.get_info(), "");

    // Again on the logged-in session: the login goes again, the upgrade not.
    ASSERT_TRUE(session.check_session());

    // A second connection, with a host text of its own, upgrades with another key.
    Queue(Script(""));
    auto other = Open();
    kivo::client_session second(*other);
    second.set_sid(kSid).set_aid(100).set_host("broker.example:443");
    ASSERT_TRUE(second.check_session());

    auto record = Record();
    // Stops here if a connection is missing, because both entries are indexed below.
    ASSERT_EQ(record.size(), 2u);
    const Connection& c = record[0];
    EXPECT_EQ(c.method, "GET");
    EXPECT_EQ(c.url, "/");
    std::vector<std::string> names;
    for (const auto& [name, value] : c.headers)
        names.push_back(name);
    // Compares the whole list, so an added, missing or reordered header fails the test.
    EXPECT_EQ(names, (std::vector<std::string> { "Accept-Encoding", "Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                         "Sec-WebSocket-Version" }));
    ASSERT_EQ(c.headers.size(), 6u);
    EXPECT_EQ(c.headers[0].second, "gzip");
    EXPECT_EQ(c.headers[1].second, s->PeerAddr()); // no host text: the peer's address
    EXPECT_EQ(c.headers[2].second, "websocket");
    EXPECT_EQ(c.headers[3].second, "Upgrade");
    // The key is 16 bytes in Base64: six groups of four characters, padding included, make 24.
    EXPECT_EQ(c.headers[4].second.size(), 24u);
    EXPECT_EQ(c.headers[5].second, "13");
    ASSERT_EQ(record[1].headers.size(), 6u);
    EXPECT_EQ(record[1].headers[1].second, "broker.example:443");
    EXPECT_NE(record[1].headers[4].second, c.headers[4].second);

    // Compared as text, so the order of the members and the lack of blanks count as well.
    const std::string login = R"({"aid":100,"cmd":"login","sid":")" + kSid + R"("})";
    // Two frames from the two check_session calls on this connection.
    ASSERT_EQ(c.frames.size(), 2u);
    for (const WireFrame& f : c.frames) {
        EXPECT_TRUE(f.fin);
        EXPECT_EQ(f.op, 1);
        EXPECT_TRUE(f.masked);
        EXPECT_EQ(f.text, login);
    }
    ASSERT_EQ(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[0], std::make_pair(std::string("text"), login));
    EXPECT_TRUE(c.errors.empty()) << c.errors.front();
}

TEST_F(Broker, LoginRepliesSetTheStateStatusAndInfo)
{
    // State 3 goes with the accepted login and 4 with the refused one; 1 remains in the three rows
    // where no login result could be read. Status and info change just for the refusal. A null
    // logged means that no particular line is expected.
    struct Row {
        const char* name;
        std::string script;
        bool ok;
        int32_t state;
        int32_t status;
        std::string info;
        const char* logged;
    } rows[] = {
        { "accepted", Script(LoginReply(200, "ok")), true, 3, 0, "", nullptr },
        { "refused", Script(LoginReply(401, "token expired")), false, 4, 401, "token expired",
            "error=login failed, status=401" },
        { "another record", Script("\"login\":" + Quoted(ServerMessage("m1", "hi"))), false, 1, 0, "",
            "error=login reply NULL" },
        { "a ping first", Script("\"login\":false," + Then({ Frame(9, "") })), false, 1, 0, "", "error=login reply NULL" },
        { "a reply that does not parse", Script("\"login\":" + Quoted("cmd:1100\r\n\r\n{\"info\":\"no status\"}")),
            false, 1, 0, "", "error=read message error" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Queue(r.script);
        auto s = Open();
        kivo::client_session session(*s);
        session.set_sid(kSid).set_aid(100);
        LogCapture log;
        EXPECT_EQ(session.check_session(), r.ok);
        EXPECT_EQ(session.get_state(), r.state);
        EXPECT_EQ(session.get_status(), r.status);
        EXPECT_EQ(session.get_info(), r.info);
        auto lines = log.Take();
        if (r.logged) {
            EXPECT_TRUE(Contains(lines, r.logged));
        }
        EXPECT_FALSE(Contains(lines, kSid)); // the session id never reaches the log
        if (r.state == kivo::client_session::kLoginRefused) {
            // A refused session stays refused and writes nothing more.
            EXPECT_FALSE(session.check_session());
            // The single frame is the login of the first call; the repeated call added none.
            EXPECT_EQ(Only().frames.size(), 1u);
        }
        // Clears the record for the next row, as rows that were not refused have not fetched it.
        // Otherwise a later Only would count several connections.
        Record();
    }
}

// The upgrade runs first and the sid and aid are checked just before the login is built. The
// session therefore ends up upgraded, with nothing sent. An empty sid and an aid of 0 count as
// missing.
TEST_F(Broker, AMissingSidOrAidFailsAfterTheUpgradeWithoutALoginFrame)
{
    struct Row {
        const char* sid;
        uint32_t aid;
        const char* logged;
    } rows[] = {
        { "", 100, "error=sid_ empty" },
        { "sid-1", 0, "error=aid invalid, aid=0" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.logged);
        Queue(Script(""));
        auto s = Open();
        kivo::client_session session(*s);
        session.set_sid(r.sid).set_aid(r.aid);
        LogCapture log;
        EXPECT_FALSE(session.check_session());
        EXPECT_EQ(session.get_state(), kivo::client_session::kUpgraded);
        EXPECT_EQ(session.get_status(), 0);
        EXPECT_TRUE(Contains(log.Take(), r.logged));
        EXPECT_TRUE(Only().frames.empty());
    }
}

TEST_F(Broker, OnlyA101WithTheAcceptValueOfOurKeyUpgrades)
{
    // Left without the closing empty line, so each answer can add its own accept header and end
    // the head itself.
    const std::string switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // The rows separate the two conditions: a 101 with a wrong or absent accept value, and a 200
    // with the right one. The broker replaces {accept} with the value that matches our key.
    struct Row {
        const char* name;
        std::string answer;
    } rows[] = {
        { "refused", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n" },
        { "wrong accept value", switching + "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGJzzo+xOo=\r\n\r\n" },
        { "no accept value", switching + "\r\n" },
        { "200", "HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: {accept}\r\nContent-Length: 0\r\n\r\n" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Queue(Script("\"upgrade\":\"raw\",\"answer\":" + Quoted(r.answer)));
        auto s = Open();
        kivo::client_session session(*s);
        session.set_sid(kSid).set_aid(100);
        LogCapture log;
        // Reads on this stream time out after 20 seconds, so finishing within 10 shows that the
        // failure came from the answer and not from a timeout.
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(session.check_session());
        // The broker keeps the socket open: nothing waits for a frame that never comes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(session.get_state(), kivo::client_session::kUpgradeFailed);
        EXPECT_EQ(session.get_status(), 0);
        auto lines = log.Take();
        EXPECT_TRUE(Contains(lines, "error=ws handshake error"));
        EXPECT_TRUE(Contains(lines, "error=handshake error"));
        // A failed upgrade is final: the second call fails too, and the record below shows that no
        // login frame was written.
        EXPECT_FALSE(session.check_session());
        EXPECT_TRUE(Only().frames.empty());
    }

    // A frame right behind a good answer is left for the login check.
    Queue(Script("\"upgrade\":\"raw\",\"answer\":" + Quoted(switching + "Sec-WebSocket-Accept: {accept}\r\n\r\n")
        + ",\"after\":[" + Frame(1, "cmd:1100\r\n\r\n{\"status\":200,\"info\":\"ok\"}") + "]"));
    // The login reply can arrive together with the HTTP answer. If the upgrade swallowed bytes
    // behind the empty line, the login check would wait for a frame already lost.
    auto s = Open();
    kivo::client_session session(*s);
    session.set_sid(kSid).set_aid(100);
    EXPECT_TRUE(session.check_session());
    EXPECT_EQ(session.get_state(), kivo::client_session::kLoggedIn);
}

TEST_F(Broker, AFailedLoginWriteLogsTheSizeButNotTheText)
{
    Queue(Script(""));
    auto s = Open();
    kivo::client_session session(*s);
    session.set_sid(kSid).set_aid(100);
    // Upgrade and login are called one by one, so the stream can be shut down between them and
    // just the login write fails.
    ASSERT_TRUE(session.handshake());
    s->Shutdown();
    LogCapture log;
    EXPECT_FALSE(session.send_auth());
    auto lines = log.Take();
    EXPECT_TRUE(Contains(lines, "error=send frame data error"));
    // The size is that of the whole login text, 44 bytes with this sid, so the log still says
    // something about the frame without showing it.
    EXPECT_TRUE(Contains(lines, "size=" + std::to_string(std::string(R"({"aid":100,"cmd":"login","sid":")" + kSid + R"("})").size())));
    EXPECT_FALSE(Contains(lines, kSid));
}

// ---- reading ----------------------------------------------------------------

TEST_F(Broker, ReadsEveryKindOfFrameIntoAMessage)
{
    // The group message carries a sess object besides from and to, and its gid is what the check
    // below looks for.
    const std::string groupMessage = "cmd:1303\r\nid:g1\r\n\r\n"
        R"({"from":{"uid":"u1","ts":1},"to":{"cid":"c","uid":"u2","name":"Bo"},)"
        R"("sess":{"gid":"g","cid":"c","name":"Team"},"type":1,"body":"hello group"})";
    const std::string unknown = "cmd:4242\r\nid:x1\r\n\r\n{\"what\":1}";
    // "cmd:4242\r\n\r\n" takes 12 bytes, so the frame has exactly 20000.
    const std::string big = "cmd:4242\r\n\r\n" + std::string(20000 - 12, 'b');
    // Kind is 1 for text and binary, 2 for ping, 3 for pong and 4 for anything else. Type is the
    // command when it is known, -2 for ping, -1 for pong and otherwise 0. All rows are read from
    // one connection in this order, so a row that consumes too much or too little breaks the next.
    // The oversized frame must stay last because its payload is never read. In the close row, two
    // status bytes and "bye" make the 5 bytes in the log.
    struct Row {
        const char* name;
        std::string frame;
        bool ok;
        int32_t kind;
        int32_t type;
        const char* logged;
    } rows[] = {
        { "1103", Frame(1, ServerMessage("m1", "hello")), true, 1, 1103, nullptr },
        { "1303", Frame(1, groupMessage), true, 1, 1303, nullptr },
        { "unknown command", Frame(1, unknown), true, 1, 0, nullptr },
        { "binary", "{\"op\":2,\"b64\":\"Y21kOjQyNDINCg0Ke30=\"}", true, 1, 0, nullptr },
        { "ping", Frame(9, "hb"), true, 2, -2, nullptr },
        { "pong", Frame(10, "hb"), true, 3, -1, nullptr },
        { "close with status and reason", "{\"op\":8,\"code\":1000,\"reason\":\"bye\"}", false, 4, 0,
            "invalid msg: 5 bytes, cmd=-1, id=-1" }, // the size and ids, never the server's text
        { "close without payload", Frame(8, ""), true, 4, 0, "get_frame_payload_len=0" },
        { "continuation", "{\"op\":0,\"text\":\"rest of a message\"}", true, 4, 0, "not support FRAME_CONTINUATION" },
        { "after the continuation", Frame(1, ServerMessage("m2", "next")), true, 1, 1103, nullptr },
        { "unknown opcode", Frame(3, "odd"), false, 4, 0, "not support opcode=3 content=odd" },
        { "empty text", Frame(1, ""), true, 1, 0, "get_frame_payload_len=0" },
        { "20000 bytes", Frame(1, big), true, 1, 0, nullptr },
        { "too large", "{\"op\":1,\"len\":102400001,\"tail\":\"NEXT\"}", false, 1, 0,
            "too large, len=102400001, limit=102400000" },
    };
    std::vector<std::string> frames;
    for (const Row& r : rows)
        frames.push_back(r.frame);
    auto s = LoggedIn(Script(Then(frames)));

    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kivo::message msg;
        kivo::ws_reader in(*s);
        LogCapture log;
        EXPECT_EQ(in.read_message(msg), r.ok);
        EXPECT_EQ(in.get_kind(), r.kind);
        EXPECT_EQ(msg.get_type(), r.type);
        auto lines = log.Take();
        if (r.logged) {
            EXPECT_TRUE(Contains(lines, r.logged)) << (lines.empty() ? "" : lines.front());
        }
        // A std::string, because == on r.name itself would compare pointers and not text.
        std::string name = r.name;
        if (name == "1103" || name == "after the continuation") {
            // The command decides the concrete type of the body, so the cast checks that the right
            // record was built, not just that parsing succeeded.
            auto* body = dynamic_cast<kivo::server_message_t*>(msg.get_body());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->body, name == "1103" ? "hello" : "next");
        } else if (name == "1303") {
            auto* body = dynamic_cast<kivo::group_recv_msg_t*>(msg.get_body());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->sess.gid, "g");
        } else if (name == "unknown command" || name == "20000 bytes") {
            auto* body = dynamic_cast<kivo::server_unknow_cmd*>(msg.get_body());
            ASSERT_NE(body, nullptr);
            // For a command without a record of its own, the body keeps the entire text, header
            // lines included.
            EXPECT_EQ(body->sJson, name == "unknown command" ? unknown : big);
        } else if (r.kind == 2 || r.kind == 3) {
            // Ping and pong share one body type; kind and type tell them apart.
            EXPECT_NE(dynamic_cast<kivo::ping_result_t*>(msg.get_body()), nullptr);
        } else if (r.ok && r.type == 0 && name != "binary") {
            EXPECT_EQ(msg.get_body(), nullptr); // an empty message
        }
    }
    // The announced payload was left unread: the next bytes are the ones behind the head.
    char next[4];
    ASSERT_TRUE(s->ReadFully(next, sizeof next));
    EXPECT_EQ(std::string(next, sizeof next), "NEXT");

    // Nothing went back: no pong for the ping, only the login frame.
    Connection c = Only();
    EXPECT_EQ(c.frames.size(), 1u);
}

// The size equals the limit exactly and must pass, where one byte more is refused. The message
// behind it proves that reading stopped at the end of the frame.
TEST_F(Broker, ReadsAFrameOfTheLargestSize)
{
    auto s = LoggedIn(Script(Then({ "{\"op\":1,\"size\":102400000,\"fill\":\"z\"}", Frame(1, ServerMessage("m3", "after")) })));
    kivo::ws_reader in(*s);
    std::string out;
    ASSERT_TRUE(in.read(out));
    EXPECT_EQ(in.get_kind(), kivo::reader::kDataFrame);
    ASSERT_EQ(out.size(), kivo::ws_reader::kMaxPayload);
    EXPECT_EQ(out.find_first_not_of('z'), std::string::npos);
    kivo::message msg;
    // A second reader on the same stream finds the next frame, so the first one cannot have held
    // back bytes it read ahead.
    EXPECT_TRUE(kivo::ws_reader(*s).read_message(msg));
    EXPECT_EQ(msg.get_type(), 1103);
}

// The head promises 102400000 bytes, but five arrive before the stream ends. The buffer has to
// grow with the data received, not with the announced length, or one small head would cost about
// 100 MB. The five bytes stay in the output although the read fails.
TEST_F(Broker, AHeadThatAnnouncesMuchAndSendsLittleCostsLittle)
{
    auto s = LoggedIn(Script("\"end\":true," + Then({ "{\"op\":1,\"len\":102400000,\"tail\":\"short\"}" })));
    kivo::ws_reader in(*s);
    std::string out;
    LogCapture log;
    EXPECT_FALSE(in.read(out));
    EXPECT_TRUE(Contains(log.Take(), "read_frame_data error="));
    EXPECT_EQ(out, "short");
    EXPECT_LE(out.capacity(), 2 * kivo::ws_reader::kMaxReserve);
}

// The head announces one byte more than kMaxPayload and no payload follows. The read fails, yet
// the kind is already set, so a caller can still tell what sort of frame it was.
TEST_F(Broker, AnUnknownOpcodeWhosePayloadCannotBeReadFailsTheRead)
{
    auto s = LoggedIn(Script(Then({ "{\"op\":3,\"len\":102400001}" })));
    kivo::ws_reader in(*s);
    std::string out;
    EXPECT_FALSE(in.read(out));
    EXPECT_EQ(in.get_kind(), kivo::reader::kOtherFrame);
}

// ---- writing ----------------------------------------------------------------

class Package : public kivo::IProtocol {
public:
    explicit Package(std::string text)
        : m_text(std::move(text))
    {
    }
    // Points into the package itself, so the package has to live until the send is done.
    const std::string* text() const override { return &m_text; }

private:
    std::string m_text;
};

TEST_F(Broker, WritesMaskedFramesOfEveryLengthFormAndHeaderOnlyMessages)
{
    auto s = LoggedIn(Script(""));
    kivo::ws_writer out(*s);
    std::vector<std::string> texts;
    // The sizes sit on the borders of the length forms: 125 is the largest in 7 bits, 126 the
    // first in 16 bits, and 65536 the first that needs 64 bits.
    for (size_t size : { size_t(125), size_t(126), size_t(65536) }) {
        std::string text(size, '\0');
        // Gives a, h, o, v, c and so on, repeating after 26 letters because 7 and 26 share no
        // factor. That period does not fit the four-byte mask, so bytes unmasked at a wrong offset
        // show up as wrong text.
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + (i * 7) % 26);
        texts.push_back(text);
        EXPECT_TRUE(out.send_frame(text));
    }
    EXPECT_TRUE(kivo::ws_writer(*s).send_message(1105));
    const std::string packaged = ServerMessage("p1", "packaged");
    Package package(packaged);
    EXPECT_TRUE(out.send(&package));
    // A null package and command 0 are refused before anything is written; the count of seven
    // frames below confirms it.
    EXPECT_FALSE(out.send(nullptr));
    EXPECT_FALSE(out.send_message(0));
    EXPECT_TRUE(out.send_ping(""));

    // "ws" answers our ping with a pong.
    kivo::message pong;
    kivo::ws_reader in(*s);
    // The ping went out last, so its pong shows that the broker has taken all earlier frames. The
    // record fetched next is therefore complete.
    ASSERT_TRUE(in.read_message(pong));
    EXPECT_EQ(pong.get_type(), -1);

    Connection c = Only();
    EXPECT_TRUE(c.errors.empty()) << c.errors.front();
    ASSERT_EQ(c.frames.size(), 7u); // the login, three texts, 1105, the package, the ping
    const int forms[] = { 7, 16, 64 };
    for (size_t i = 0; i < 3; ++i) {
        // Index 0 is the login frame, so the three texts start at 1.
        const WireFrame& f = c.frames[1 + i];
        EXPECT_EQ(f.form, forms[i]);
        EXPECT_EQ(f.length, texts[i].size());
        EXPECT_TRUE(f.masked);
        // Compared with == inside EXPECT_TRUE, so a mismatch prints the length and not 65536
        // characters.
        EXPECT_TRUE(f.text == texts[i]) << f.length;
    }
    // The writer adds ctype and stype by itself, and the closing empty line stays although no body
    // follows.
    EXPECT_EQ(c.frames[4].text, "cmd:1105\r\nctype:txt\r\nstype:json\r\n\r\n");
    EXPECT_EQ(c.frames[5].text, packaged);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_TRUE(c.frames[i].fin);
        EXPECT_EQ(c.frames[i].op, 1);
    }
    EXPECT_EQ(c.frames[6].op, 9);
    EXPECT_EQ(c.frames[6].length, 0u);
    EXPECT_TRUE(c.frames[6].masked);
    // What "ws" read, after its own unmasking.
    ASSERT_EQ(c.messages.size(), 7u);
    EXPECT_TRUE(c.messages[3].second == texts[2]);
    EXPECT_EQ(c.messages[6], std::make_pair(std::string("ping"), std::string()));
}

// ---- one reader, writers under a lock -------------------------------------------

TEST_F(Broker, AReaderWaitsWhileWritersSendUnderALock)
{
    // The broker echoes each message it gets and also pushes five pings, so data arrives while
    // both writers are busy.
    constexpr int kMessages = 1000;
    constexpr int kPings = 5;
    std::vector<std::string> pushes(kPings, Frame(9, "push"));
    auto s = LoggedIn(Script("\"echo\":true," + Then(pushes)));

    // These three belong to the reader thread until it is joined and are read here after that, so
    // they need no lock.
    std::set<std::string> seen;
    int pings = 0;
    bool readFailed = false;
    std::thread reader([&] {
        // Ends when every echo and every ping has arrived, in whatever order. A failed read, a
        // timeout included, leaves the loop as well, so the join below cannot wait forever.
        while (seen.size() < size_t(kMessages) || pings < kPings) {
            kivo::message msg;
            if (!kivo::ws_reader(*s).read_message(msg)) {
                readFailed = true;
                return;
            }
            if (msg.get_type() == -2)
                ++pings;
            else if (auto* body = dynamic_cast<kivo::server_message_t*>(msg.get_body()))
                seen.insert(body->body);
        }
    });
    // Held for one whole frame, since bytes of two writers mixed on the stream would ruin both
    // frames. The reader does not take it: if it did, its wait for data would block the writers
    // whose echoes it is waiting for.
    std::mutex sessionLock;
    std::atomic<int> writeFailures { 0 };
    auto write = [&](int first) {
        // Steps by two from 0 or 1, so the threads share the numbers 0 to 999 without overlap, 500
        // each, and every text is unique in the set.
        for (int i = first; i < kMessages; i += 2) {
            std::lock_guard lock(sessionLock);
            if (!kivo::ws_writer(*s).send_frame(ServerMessage("w" + std::to_string(i), "message " + std::to_string(i))))
                ++writeFailures;
        }
    };
    std::thread even(write, 0), odd(write, 1);
    // The writers are joined first because the reader finishes only after the echoes of all their
    // messages.
    even.join();
    odd.join();
    reader.join();
    EXPECT_EQ(writeFailures, 0);
    EXPECT_FALSE(readFailed);
    EXPECT_EQ(seen.size(), size_t(kMessages));
    EXPECT_EQ(pings, kPings);

    Connection c = Only();
    EXPECT_TRUE(c.errors.empty()) << c.errors.front();
    // The extra message is the login. The five pings do not count, as the broker sent them.
    EXPECT_EQ(c.messages.size(), size_t(kMessages + 1));
}

} // namespace
