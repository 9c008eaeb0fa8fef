#include "peer_support.h"

#include "platform/netkit/socket_stream.h"
#include "platform/netkit/websocket_frame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>

using namespace netkit;

namespace {

// Connects and handshakes with a peer on this machine: generous, since a loaded
// machine makes the Node peers slow; a test of a time-out sets its own.
constexpr int kDeadlineMs = 30000;

TlsConfig TestCa()
{
    TlsConfig c;
    c.AddCaFile(nettest::TestCerts::Get().caCert);
    return c;
}

// A TCP listener that accepts and then never speaks: a TLS handshake against it
// waits until its time-out or a cancel.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port;
};

std::string Pattern(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    std::mt19937 gen(seed);
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

} // namespace

TEST(TlsStream, VerifiesChainAndHostName)
{
    const auto& certs = nettest::TestCerts::Get();
    nettest::NodePeer peer("tls_peer.js", { certs.serverCert, certs.serverKey });
    {
        SocketStream s;
        ASSERT_TRUE(s.Connect("localhost", peer.Port(), kDeadlineMs)) << s.LastError();
        ASSERT_TRUE(s.StartTls(TestCa(), "localhost", kDeadlineMs)) << s.LastError();
        EXPECT_TRUE(s.IsTls());
        EXPECT_EQ(s.PeerAddr(), "127.0.0.1:" + std::to_string(peer.Port()));
        ASSERT_TRUE(s.Write("ping", 4));
        char buf[4];
        ASSERT_TRUE(s.ReadFully(buf, 4));
        EXPECT_EQ(std::string(buf, 4), "ping");
    }
    struct Row {
        const char* connectHost;
        const char* nameToCheck;
        bool trustTestCa;
        const char* why;
    } rows[] = {
        { "localhost", "localhost", false, "unknown CA" },
        { "127.0.0.1", "127.0.0.1", true, "certificate names localhost only" },
        { "localhost", "other.example", true, "wrong host name" },
    };
    for (const Row& r : rows) {
        SocketStream s;
        ASSERT_TRUE(s.Connect(r.connectHost, peer.Port(), kDeadlineMs));
        TlsConfig config = r.trustTestCa ? TestCa() : TlsConfig {};
        EXPECT_FALSE(s.StartTls(config, r.nameToCheck, kDeadlineMs)) << r.why;
        EXPECT_NE(s.LastError().find("certificate verify failed"), std::string::npos) << s.LastError();
        EXPECT_FALSE(s.Write("x", 1)) << r.why; // nothing goes out in clear afterwards
    }
}

TEST(TlsStream, ReaderAndWriterThreadsMoveDataBothWaysAtOnce)
{
    const auto& certs = nettest::TestCerts::Get();
    nettest::NodePeer peer("tls_peer.js", { certs.serverCert, certs.serverKey });
    SocketStream s;
    ASSERT_TRUE(s.Connect("localhost", peer.Port(), kDeadlineMs));
    ASSERT_TRUE(s.StartTls(TestCa(), "localhost", kDeadlineMs)) << s.LastError();
    s.SetTimeouts(20000, 20000); // a stall fails the test instead of hanging it

    // The peer echoes: once the socket buffers fill, the writer can only go on
    // while the reader drains, so a lock held across a wait would stall both.
    const std::string out = Pattern(8 << 20, 7);
    std::string in;
    in.reserve(out.size());
    bool readOk = true;
    std::thread reader([&] {
        std::vector<char> buf(16384);
        while (in.size() < out.size()) {
            int n = s.Read(buf.data(), buf.size());
            if (n <= 0) {
                readOk = false;
                return;
            }
            in.append(buf.data(), static_cast<size_t>(n));
        }
    });
    bool writeOk = true;
    std::thread writer([&] {
        std::mt19937 gen(3);
        size_t at = 0;
        while (at < out.size() && writeOk) {
            size_t n = std::min<size_t>(out.size() - at, 1 + gen() % 70000);
            writeOk = s.Write(out.data() + at, n);
            at += n;
        }
    });
    writer.join();
    reader.join();
    EXPECT_TRUE(writeOk) << s.LastError();
    EXPECT_TRUE(readOk) << s.LastError();
    EXPECT_TRUE(in == out);
}

TEST(TlsStream, HandshakeTimesOutAndCanBeCancelled)
{
    SilentListener silent;
    // The second try is timed: the first may also pay for the TLS library's
    // one-time set-up, which a loaded machine can stretch to seconds.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SocketStream s;
        ASSERT_TRUE(s.Connect("127.0.0.1", silent.Port(), kDeadlineMs));
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(s.StartTls(TestCa(), "localhost", 200));
        EXPECT_EQ(s.LastError(), "TLS handshake timed out");
        if (attempt == 1)
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        SocketStream s;
        ASSERT_TRUE(s.Connect("127.0.0.1", silent.Port(), kDeadlineMs));
        std::thread canceller([&] { s.Cancel(); });
        EXPECT_FALSE(s.StartTls(TestCa(), "localhost", -1)); // no time-out: only the cancel ends it
        canceller.join();
        EXPECT_EQ(s.LastError(), "cancelled");
        EXPECT_FALSE(s.Connect("127.0.0.1", silent.Port(), kDeadlineMs));
    }
    {
        // A reader blocked without time-out is woken by Shutdown from another thread.
        const auto& certs = nettest::TestCerts::Get();
        nettest::NodePeer peer("tls_peer.js", { certs.serverCert, certs.serverKey });
        SocketStream s;
        ASSERT_TRUE(s.Connect("localhost", peer.Port(), kDeadlineMs));
        ASSERT_TRUE(s.StartTls(TestCa(), "localhost", kDeadlineMs));
        int result = 1;
        std::thread reader([&] {
            char c;
            result = s.Read(&c, 1);
        });
        s.Shutdown();
        reader.join();
        EXPECT_LE(result, 0);
    }
    SocketStream s;
    EXPECT_FALSE(s.Connect("127.0.0.1", nettest::ClosedPort(), kDeadlineMs));
    EXPECT_NE(s.LastError().find("refused"), std::string::npos) << s.LastError();
}

// Close on the owner's thread and Shutdown from another meet on the descriptor:
// the hand-over must be ordered (TSan reports the unordered form), and a
// Shutdown after Close finds nothing to shut.
TEST(PlainStream, ShutdownFromAnotherThreadRacesCloseSafely)
{
    for (int round = 0; round < 8; ++round) {
        SilentListener listener; // its backlog is small: one per round
        SocketStream s;
        ASSERT_TRUE(s.Connect("127.0.0.1", listener.Port(), kDeadlineMs)) << s.LastError();
        std::atomic<bool> go { false };
        std::thread other([&] {
            while (!go.load())
                std::this_thread::yield();
            s.Shutdown();
        });
        go = true;
        s.Close();
        other.join();
        EXPECT_FALSE(s.IsOpen());
        EXPECT_FALSE(s.Connect("127.0.0.1", listener.Port(), kDeadlineMs)); // a shut stream stays cancelled
    }
}

TEST(WebSocketFrameHead, UsesTheShortestLengthForm)
{
    struct Row {
        uint64_t length;
        std::string head;
    } rows[] = {
        { 0, std::string("\x81\x80", 2) },
        { 125, std::string("\x81\xfd", 2) },
        { 126, std::string("\x81\xfe\x00\x7e", 4) },
        { 65535, std::string("\x81\xfe\xff\xff", 4) },
        { 65536, std::string("\x81\xff\x00\x00\x00\x00\x00\x01\x00\x00", 10) },
        { 102400001, std::string("\x81\xff\x00\x00\x00\x00\x06\x1a\x80\x01", 10) },
    };
    for (const Row& r : rows)
        EXPECT_EQ(WebSocketFrame::EncodeHead(true, kWsText, true, 0x01020304, r.length), r.head + "\x01\x02\x03\x04") << r.length;
    EXPECT_EQ(WebSocketFrame::EncodeHead(true, kWsPing, false, 0, 3), std::string("\x89\x03", 2));
}

TEST(WebSocketKey, IsFreshOnEveryCallAndItsAcceptValueIsTheStandardOne)
{
    // The worked example of RFC 6455, section 1.3.
    EXPECT_EQ(WebSocketAcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    std::string first = MakeWebSocketKey(), second = MakeWebSocketKey();
    EXPECT_EQ(first.size(), 24u); // 16 bytes in Base64
    EXPECT_EQ(first.substr(22), "==");
    EXPECT_NE(first, second);
}

namespace {

// The upgrade request is the caller's business; here a plain, valid one.
bool Upgrade(SocketStream& s, int port)
{
    std::string request = "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n";
    if (!s.Write(request.data(), request.size()))
        return false;
    std::string reply;
    char c;
    while (reply.find("\r\n\r\n") == std::string::npos && s.Read(&c, 1) == 1)
        reply += c;
    return reply.rfind("HTTP/1.1 101", 0) == 0;
}

struct Received {
    uint8_t opcode { 0 };
    std::string payload;
    size_t largestPiece { 0 };
};

bool ReadFrame(SocketStream& s, Received& out)
{
    WebSocketFrame frame(s);
    if (!frame.ReadFrameHead())
        return false;
    out = Received { frame.Opcode(), {}, 0 };
    std::vector<char> buf(100000);
    for (;;) {
        int n = frame.ReadFrameData(buf.data(), buf.size());
        if (n < 0)
            return false;
        if (n == 0)
            return out.payload.size() == frame.PayloadLength();
        out.largestPiece = std::max(out.largestPiece, static_cast<size_t>(n));
        out.payload.append(buf.data(), static_cast<size_t>(n));
    }
}

bool Send(SocketStream& s, uint8_t opcode, std::string_view payload)
{
    WebSocketFrame frame(s);
    frame.SetOpcode(opcode);
    return frame.SendFrame(payload);
}

} // namespace

TEST(WebSocketPeer, FramesRoundTripWithTheWsPackage)
{
    const auto& certs = nettest::TestCerts::Get();
    nettest::NodePeer peer("ws_peer.js", { certs.serverCert, certs.serverKey });
    SocketStream s;
    ASSERT_TRUE(s.Connect("localhost", peer.Port(), kDeadlineMs));
    ASSERT_TRUE(s.StartTls(TestCa(), "localhost", kDeadlineMs)) << s.LastError();
    s.SetTimeouts(20000, 20000);
    ASSERT_TRUE(Upgrade(s, peer.Port()));

    // Masked client frames of every length form come back unmasked from the server.
    for (size_t size : { size_t(0), size_t(1), size_t(125), size_t(126), size_t(20000), size_t(65535), size_t(65536) }) {
        std::string text = Pattern(size, static_cast<uint32_t>(size));
        for (char& c : text)
            c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
        ASSERT_TRUE(Send(s, kWsText, text));
        Received r;
        ASSERT_TRUE(ReadFrame(s, r)) << size;
        EXPECT_EQ(r.opcode, kWsText);
        EXPECT_TRUE(r.payload == text) << size;
        EXPECT_LE(r.largestPiece, WebSocketFrame::kPieceSize);
    }
    std::string binary = Pattern(3000, 9);
    ASSERT_TRUE(Send(s, kWsBinary, binary));
    Received r;
    ASSERT_TRUE(ReadFrame(s, r));
    EXPECT_EQ(r.opcode, kWsBinary);
    EXPECT_TRUE(r.payload == binary);

    // A server frame with a 64-bit length, read in 8192-byte pieces.
    ASSERT_TRUE(Send(s, kWsText, "big:200000"));
    ASSERT_TRUE(ReadFrame(s, r));
    EXPECT_EQ(r.payload, std::string(200000, 'x'));
    EXPECT_EQ(r.largestPiece, WebSocketFrame::kPieceSize);

    // Ping from the server; our pong carries its payload back.
    ASSERT_TRUE(Send(s, kWsText, "ping:hello"));
    ASSERT_TRUE(ReadFrame(s, r));
    EXPECT_EQ(r.opcode, kWsPing);
    EXPECT_EQ(r.payload, "hello");
    ASSERT_TRUE(Send(s, kWsPong, r.payload));
    ASSERT_TRUE(ReadFrame(s, r));
    EXPECT_EQ(r.payload, "pong:hello");

    // Close with a status and a reason.
    ASSERT_TRUE(Send(s, kWsText, "close"));
    ASSERT_TRUE(ReadFrame(s, r));
    EXPECT_EQ(r.opcode, kWsClose);
    EXPECT_EQ(r.payload, std::string("\x03\xe8" "bye", 5));
}
