// The client against the npm socket.io 4.8 server (tests/peers/socketio_peer.js).

#include "platform/sio/client.h"
#include "tests/unit/platform/sio/peer_process.h"
#include "tests/unit/platform/sio/wait_signal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using sio::message;
using testpeer::Signal;
using testpeer::SocketIoPeer;

namespace {

struct Listeners {
    Signal open, fail, reconnecting, close, socket_close;
    std::mutex mutex;
    std::vector<sio::client::close_reason> reasons;

    void Attach(sio::client& c)
    {
        c.SetOpenListener([this] { open.Notify(); });
        c.SetFailListener([this] { fail.Notify(); });
        c.SetReconnectingListener([this] { reconnecting.Notify(); });
        c.SetCloseListener([this](sio::client::close_reason r) {
            {
                std::lock_guard lock(mutex);
                reasons.push_back(r);
            }
            close.Notify();
        });
        c.SetSocketCloseListener([this](const std::string&) { socket_close.Notify(); });
    }
    sio::client::close_reason LastReason()
    {
        std::lock_guard lock(mutex);
        return reasons.back();
    }
};

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Sends "echo" and waits for the server's acknowledgement.
std::optional<message::list> EchoRoundTrip(sio::client& c, const message::list& args)
{
    std::mutex m;
    std::condition_variable cv;
    std::optional<message::list> reply;
    c.Socket()->Emit("echo", args, [&](const message::list& ack) {
        std::lock_guard lock(m);
        reply = ack;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return reply.has_value(); });
    return reply;
}

} // namespace

TEST(SioClientPeer, EventsAndAcksCarryEveryKindIncludingBinary)
{
    SocketIoPeer peer;
    Signal echoed;
    message::ptr echoed_data;
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.Socket()->On("echo", [&](const std::string&, const message::ptr& data, bool, message::list&) {
        echoed_data = data;
        echoed.Notify();
    });
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));
    EXPECT_TRUE(c.Opened());

    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    auto body = message::MakeObject();
    body->Set("name", "caf\xc3\xa9");
    body->Set("count", message::MakeInt(-42));
    body->Set("ratio", message::MakeDouble(2.25));
    body->Set("on", message::MakeBool(true));
    body->Set("nothing", message::MakeNull());
    body->Set("blob", message::MakeBinary(bytes));
    auto list = message::MakeArray();
    list->Append(message::MakeInt(1)).Append(message::MakeBinary(std::string("\xff\x00", 2)));
    body->Set("list", list);

    auto reply = EchoRoundTrip(c, message::list(body));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_TRUE(sio::Equal((*reply)[0], body));

    // What the server itself read, in its own terms.
    auto seen = peer.WaitEvent("echo");
    ASSERT_TRUE(seen);
    const Json::Value& arg = (*seen)["args"][0];
    EXPECT_EQ(arg["blob"]["$bin"].asString(), Hex(bytes));
    EXPECT_EQ(arg["list"][1]["$bin"].asString(), "ff00");
    EXPECT_EQ(arg["name"].asString(), "caf\xc3\xa9");
    EXPECT_EQ(arg["count"].asInt(), -42);
    EXPECT_EQ(arg["ratio"].asDouble(), 2.25);
    EXPECT_TRUE((*seen)["ack"].asBool());

    // The server's own binary event.
    ASSERT_TRUE(echoed.WaitCount(1));
    EXPECT_TRUE(sio::Equal(echoed_data, body));
}

TEST(SioClientPeer, OversizedAttachmentsAreDroppedAndAnOversizedMessageEndsTheConnection)
{
    constexpr int kMb = 1 << 20;
    struct Case {
        const char* what;
        int count, size;
        bool delivered, connection_stays;
    } cases[] = {
        { "two attachments of 30 MB", 2, 30 * kMb, true, true },
        { "three attachments of 30 MB: 90 MB in one packet", 3, 30 * kMb, false, true },
        { "one attachment of 65 MB: one message too big", 1, 65 * kMb, false, false },
    };
    for (const auto& tc : cases) {
        SocketIoPeer peer;
        Listeners l;
        Signal bulk;
        size_t bytes = 0;
        sio::client c;
        l.Attach(c);
        c.SetReconnectAttempts(0);
        c.Socket()->On("bulk", [&](const std::string&, const message::ptr& data, bool, message::list&) {
            if (data)
                for (const message::ptr& item : data->GetVector())
                    if (auto b = item->GetBinary())
                        bytes += b->size();
            bulk.Notify();
        });
        c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
        ASSERT_TRUE(l.open.WaitCount(1)) << tc.what;
        Json::Value command;
        command["cmd"] = "bulk";
        command["name"] = "bulk";
        command["count"] = tc.count;
        command["size"] = tc.size;
        peer.Command(command);
        if (tc.connection_stays) {
            // An echo sent after the event comes back after it.
            EXPECT_TRUE(EchoRoundTrip(c, message::list("after"))) << tc.what;
            EXPECT_EQ(l.socket_close.Count(), 0) << tc.what;
        } else {
            EXPECT_TRUE(l.close.WaitCount(1)) << tc.what;
        }
        EXPECT_EQ(bulk.Count(), tc.delivered ? 1 : 0) << tc.what;
        if (tc.delivered)
            EXPECT_EQ(bytes, static_cast<size_t>(tc.count) * static_cast<size_t>(tc.size)) << tc.what;
    }
}

TEST(SioClientPeer, AnswersServerPings)
{
    SocketIoPeer peer({"--ping-interval", "40", "--ping-timeout", "200"});
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(peer.WaitType("pong"));
    EXPECT_TRUE(EchoRoundTrip(c, message::list("still here")));
    EXPECT_EQ(l.socket_close.Count(), 0);
}

TEST(SioClientPeer, SilentServerTimesOutAndIsReconnected)
{
    SocketIoPeer peer({"--silent-engine"});
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.SetReconnectAttempts(3);
    c.SetReconnectDelay(10);
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));
    // No ping within interval + timeout (200 ms): the transport is given up and made again.
    ASSERT_TRUE(l.socket_close.WaitCount(1));
    ASSERT_TRUE(l.reconnecting.WaitCount(1));
    ASSERT_TRUE(l.open.WaitCount(2));
    EXPECT_EQ(c.LastError(), "ping timeout");
}

TEST(SioClientPeer, ReconnectsAfterTransportDropThenGivesUp)
{
    SocketIoPeer peer;
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.SetReconnectAttempts(3);
    c.SetReconnectDelay(10);
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));

    peer.Command(R"({"cmd":"drop"})");
    ASSERT_TRUE(l.socket_close.WaitCount(1));
    ASSERT_TRUE(l.reconnecting.WaitCount(1));
    ASSERT_TRUE(l.open.WaitCount(2));
    EXPECT_TRUE(EchoRoundTrip(c, message::list("after reconnect")));

    peer.Command(R"({"cmd":"refuse"})");
    ASSERT_TRUE(l.fail.WaitCount(1));
    EXPECT_EQ(l.reconnecting.Count(), 1 + 3);
    EXPECT_EQ(l.close.Count(), 0);
    EXPECT_FALSE(c.Opened());
    EXPECT_FALSE(c.LastError().empty());
}

TEST(SioClientPeer, ServerDisconnectEndsWithoutReconnecting)
{
    SocketIoPeer peer;
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.SetReconnectAttempts(3);
    c.SetReconnectDelay(10);
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));
    peer.Command(R"({"cmd":"disconnect"})");
    ASSERT_TRUE(l.close.WaitCount(1));
    EXPECT_EQ(l.LastReason(), sio::client::close_reason::drop);
    EXPECT_EQ(l.socket_close.Count(), 1);
    EXPECT_EQ(l.reconnecting.Count(), 0);
}

TEST(SioClientPeer, SyncCloseEndsTheConnectionAndReturns)
{
    SocketIoPeer peer;
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1));
    c.SyncClose();
    EXPECT_EQ(l.close.Count(), 1);
    EXPECT_EQ(l.LastReason(), sio::client::close_reason::normal);
    EXPECT_EQ(l.socket_close.Count(), 1);
    EXPECT_FALSE(c.Opened());
    auto gone = peer.WaitType("disconnect");
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["reason"].asString(), "client namespace disconnect");
    c.SyncClose(); // a second close has nothing left to do
}

// --- TLS, with a CA made for this run ---

class SioClientTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::filesystem::temp_directory_path() / ("corvana-sio-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_dir);
        std::string d = s_dir.string();
        std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:localhost\n"
                                         "basicConstraints=CA:FALSE\n"
                                         "extendedKeyUsage=serverAuth\n";
        std::ofstream(d + "/other.cnf") << "subjectAltName=DNS:elsewhere.test\n"
                                           "basicConstraints=CA:FALSE\n"
                                           "extendedKeyUsage=serverAuth\n";
        std::string script =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Corvana-Test-CA "
            "-keyout ca.key -out ca.pem && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
            "-extfile ext.cnf -out server.pem && "
            "openssl req -newkey rsa:2048 -nodes -subj /CN=elsewhere.test -keyout other.key -out other.csr && "
            "openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
            "-extfile other.cnf -out other.pem";
        s_ready = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    void SetUp() override { ASSERT_TRUE(s_ready) << "openssl could not make the test CA"; }

    std::vector<std::string> PeerArgs(const std::string& name = "server")
    {
        return {"--tls-cert", (s_dir / (name + ".pem")).string(), "--tls-key", (s_dir / (name + ".key")).string()};
    }
    sio::TlsOptions Trust() { return {(s_dir / "ca.pem").string()}; }

    static inline std::filesystem::path s_dir;
    static inline bool s_ready = false;
};

TEST_F(SioClientTls, VerifiedCertificateCarriesEvents)
{
    SocketIoPeer peer(PeerArgs());
    Listeners l; // outlives the client, whose close still reports to it
    sio::client c;
    l.Attach(c);
    c.SetTlsOptions(Trust());
    c.Connect("https://localhost:" + std::to_string(peer.Port()));
    ASSERT_TRUE(l.open.WaitCount(1)) << c.LastError();
    auto reply = EchoRoundTrip(c, message::list(message::MakeBinary(std::string("secret\0bytes", 12))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*(*reply)[0]->GetBinary(), std::string("secret\0bytes", 12));
}

TEST_F(SioClientTls, WrongHostNameOrUnknownIssuerFailsVerification)
{
    SocketIoPeer peer(PeerArgs());
    SocketIoPeer elsewhere(PeerArgs("other"));
    struct Case {
        const char* address;
        SocketIoPeer* server;
        sio::TlsOptions tls;
        const char* reason;
    } cases[] = {
        // A certificate of the trusted CA, but for another host name.
        {"https://localhost:", &elsewhere, Trust(), "hostname mismatch"},
        // The certificate names localhost, not the address.
        {"https://127.0.0.1:", &peer, Trust(), "IP address mismatch"},
        // The system store does not know the test CA.
        {"wss://localhost:", &peer, {}, "unable to get local issuer certificate"},
    };
    for (const auto& tc : cases) {
        Listeners l;
        sio::client c;
        l.Attach(c);
        c.SetReconnectAttempts(0);
        c.SetTlsOptions(tc.tls);
        c.Connect(tc.address + std::to_string(tc.server->Port()));
        ASSERT_TRUE(l.fail.WaitCount(1)) << tc.address << " " << c.LastError() << " open " << l.open.Count()
                                         << " close " << l.close.Count();
        EXPECT_EQ(l.open.Count(), 0) << tc.address;
        EXPECT_NE(c.LastError().find(tc.reason), std::string::npos) << c.LastError();
    }
    for (auto* server : {&peer, &elsewhere})
        EXPECT_EQ(server->Count([](const Json::Value& v) { return v["type"] == "connect"; }), 0u);
}

TEST(SioClientPeer, ReleasedFromItsOwnListenerEndsCleanly)
{
    SocketIoPeer peer;
    Signal dropped, released;
    std::mutex mutex;
    auto c = std::make_shared<sio::client>();
    std::shared_ptr<sio::client> holder = c;
    c->SetOpenListener([&] {
        dropped.WaitCount(1);
        std::shared_ptr<sio::client> last;
        {
            std::lock_guard lock(mutex);
            last.swap(holder);
        }
        last.reset(); // the last reference goes on the client's own thread
        released.Notify();
    });
    c->Connect("http://127.0.0.1:" + std::to_string(peer.Port()));
    c.reset();
    dropped.Notify();
    ASSERT_TRUE(released.WaitCount(1));
    auto gone = peer.WaitType("disconnect");
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["reason"].asString(), "client namespace disconnect");
}
