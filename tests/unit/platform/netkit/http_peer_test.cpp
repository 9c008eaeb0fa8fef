#include "peer_support.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"

#include <gtest/gtest.h>

using namespace netkit;

namespace {

// Time-outs of the managers that talk to the peer: generous, since a loaded
// machine makes the Node peer slow to answer.
constexpr int kConnectSeconds = 30;
constexpr int kReplySeconds = 30;

class HttpsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("https_peer.js", { certs.serverCert, certs.serverKey });
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    // A manager for the peer, trusting the test CA unless told otherwise.
    static std::unique_ptr<HttpRequestManager> Manager(const std::string& addr, bool trustTestCa = true, size_t max = 1)
    {
        auto m = std::make_unique<HttpRequestManager>();
        TlsConfig tls;
        if (trustTestCa)
            tls.AddCaFile(nettest::TestCerts::Get().caCert);
        m->SetTls(tls);
        m->Init(addr, "", max, kConnectSeconds, kReplySeconds);
        return m;
    }

    static HttpFailure Send(HttpRequestManager& m, HttpRequest request, HttpReply& reply, std::string* error = nullptr)
    {
        ConnectPool* pool = m.Peek();
        if (!pool)
            return HttpFailure::Connect;
        HttpLease c = pool->Lease();
        HttpFailure f = c.Send(request, reply);
        if (error)
            *error = c.ErrorText();
        return f;
    }

    static inline nettest::NodePeer* s_peer = nullptr;
};

} // namespace

TEST_F(HttpsPeer, StatusesComeBackAndHeadersGoOutInOrderWithDuplicates)
{
    auto m = Manager(s_peer->Addr());
    for (int code : { 200, 201, 404, 500 }) {
        HttpReply reply;
        ASSERT_EQ(Send(*m, { "POST", "/status/" + std::to_string(code), {}, "{}" }, reply), HttpFailure::None);
        EXPECT_EQ(reply.status, code);
        JsonDocument doc(reply.body);
        EXPECT_EQ(doc.Root()->Find("status")->IntValue(), code);
    }

    HttpRequest request { "GET", "/echo?q=a b", {}, "" };
    request.headers = { { "Host", s_peer->Addr() }, { "Content-Type", "application/json" }, { "X-Token", "first" },
        { "Content-Length", "0" }, { "X-Token", "second" }, { "empty", "" } };
    HttpReply reply;
    ASSERT_EQ(Send(*m, request, reply), HttpFailure::None);
    JsonDocument doc(reply.body);
    ASSERT_FALSE(doc.Empty()) << reply.body;
    EXPECT_EQ(doc.Root()->Find("method")->Text(), "GET");
    EXPECT_EQ(doc.Root()->Find("url")->Text(), "/echo?q=a%20b");
    std::vector<std::string> sent;
    for (const auto& m : doc.Root()->Find("headers")->Members())
        sent.push_back(m.value->Text());
    // Exactly these lines, in this order: nothing added, nothing merged.
    EXPECT_EQ(sent, (std::vector<std::string> { "Host", s_peer->Addr(), "Content-Type", "application/json", "X-Token",
                        "first", "Content-Length", "0", "X-Token", "second", "empty", "" }));
    // Reply headers keep their duplicates too.
    int dups = 0;
    for (const auto& h : reply.headers)
        dups += EqualsIgnoreCase(h.name, "x-dup");
    EXPECT_EQ(dups, 2);
    EXPECT_EQ(reply.Header("last-modified").value_or(""), "Wed, 21 Oct 2015 07:28:00 GMT");
}

TEST_F(HttpsPeer, KeptAliveConnectionIsReused)
{
    auto m = Manager(s_peer->Addr());
    ConnectPool* pool = m->Peek();
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        HttpLease c = pool->Lease();
        ASSERT_TRUE(c);
        EXPECT_FALSE(pool->Lease()); // one connection at most
        HttpReply reply;
        ASSERT_EQ(c.Send({ "POST", "/echo", { { "Connection", "keep-alive" } }, "body" }, reply), HttpFailure::None);
        c.Reset();
        JsonDocument doc(reply.body);
        ids.push_back(doc.Root()->Find("connection")->IntValue());
        EXPECT_EQ(doc.Root()->Find("requests")->IntValue(), i + 1);
        EXPECT_EQ(doc.Root()->Find("body")->Text(), "body");
    }
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(pool->IdleCount(), 1u);
}

TEST_F(HttpsPeer, ALeaseGivesItsConnectionBackOnceUnlessItsExchangeFailedOrItWasDropped)
{
    struct Row {
        const char* what;
        const char* target;
        bool drop;
        size_t idle;
    };
    const Row rows[] = {
        { "a whole reply: back for reuse", "/big/1000", false, 1 },
        { "a reply over the limit: closed", "/big/1001", false, 0 },
        { "dropped by its holder: closed", "/big/1000", true, 0 },
    };
    for (const Row& row : rows) {
        auto m = Manager(s_peer->Addr());
        ConnectPool* pool = m->Peek();
        {
            HttpLease lease = pool->Lease();
            ASSERT_TRUE(lease) << row.what;
            HttpRequest request { "GET", row.target, {}, "" };
            request.maxReplyBody = 1000;
            HttpReply reply;
            lease.Send(request, reply);
            if (row.drop)
                lease.Drop();
            HttpLease moved = std::move(lease);
            EXPECT_FALSE(lease) << row.what;
            EXPECT_EQ(pool->IdleCount(), 0u) << row.what << ": still out";
        }
        EXPECT_EQ(pool->IdleCount(), row.idle) << row.what;
        EXPECT_TRUE(pool->Lease()) << row.what << ": the limit counts it back";
    }
}

TEST_F(HttpsPeer, EachFailureHasItsCause)
{
    auto m = Manager(s_peer->Addr());
    HttpReply reply;
    EXPECT_EQ(Send(*m, { "GET", "/drop", {}, "" }, reply), HttpFailure::Request);
    EXPECT_EQ(Send(*m, { "GET", "/cut", {}, "" }, reply), HttpFailure::Reply);
    EXPECT_EQ(reply.status, 200);
    auto closed = Manager("127.0.0.1:" + std::to_string(nettest::ClosedPort()));
    EXPECT_EQ(Send(*closed, { "GET", "/", {}, "" }, reply), HttpFailure::Connect);

    // Unsafe requests never leave.
    EXPECT_EQ(Send(*m, { "GET", "/a\r\nX-Evil: 1", {}, "" }, reply), HttpFailure::Refused);
    EXPECT_EQ(Send(*m, { "GET", "/echo", { { "X", "v\nX-Evil: 1" } }, "" }, reply), HttpFailure::Refused);
    EXPECT_EQ(Send(*m, { "GET", "/echo", { { "Bad:Name", "v" } }, "" }, reply), HttpFailure::Refused);
    EXPECT_EQ(Send(*m, { "GET", "/echo", { { "X", std::string("a\0b", 3) } }, "" }, reply), HttpFailure::Refused);
    EXPECT_EQ(Send(*m, { "GET X", "/echo", {}, "" }, reply), HttpFailure::Refused);
    // The pool still works afterwards.
    EXPECT_EQ(Send(*m, { "GET", "/echo", {}, "" }, reply), HttpFailure::None);
}

TEST_F(HttpsPeer, CertificatesAreAlwaysVerified)
{
    HttpReply reply;
    std::string error;
    auto unknownCa = Manager(s_peer->Addr(), false);
    EXPECT_EQ(Send(*unknownCa, { "GET", "/echo", {}, "" }, reply, &error), HttpFailure::Connect);
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;

    // The certificate names localhost only.
    auto wrongName = Manager(s_peer->Addr("127.0.0.1"));
    EXPECT_EQ(Send(*wrongName, { "GET", "/echo", {}, "" }, reply, &error), HttpFailure::Connect);
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;

    // Another CA added beside the system store does not make the peer trusted.
    auto m = std::make_unique<HttpRequestManager>();
    TlsConfig tls;
    tls.AddCaFile(nettest::TestCerts::Get().otherCaCert);
    m->SetTls(tls);
    m->Init(s_peer->Addr(), "", 1, kConnectSeconds, kReplySeconds);
    EXPECT_EQ(Send(*m, { "GET", "/echo", {}, "" }, reply), HttpFailure::Connect);

    // The process-wide CA file reaches configurations made later.
    SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    auto viaDefault = std::make_unique<HttpRequestManager>();
    viaDefault->SetTls(TlsConfig {});
    viaDefault->Init(s_peer->Addr(), "", 1, kConnectSeconds, kReplySeconds);
    SetDefaultCaFile("");
    EXPECT_EQ(Send(*viaDefault, { "GET", "/echo", {}, "" }, reply), HttpFailure::None);
}

TEST_F(HttpsPeer, CompressedReplyIsInflated)
{
    auto m = Manager(s_peer->Addr());
    HttpRequest request { "POST", "/gzip", {}, "{}" };
    request.acceptGzip = true;
    HttpReply reply;
    ASSERT_EQ(Send(*m, request, reply), HttpFailure::None);
    JsonDocument doc(reply.body);
    ASSERT_FALSE(doc.Empty()) << reply.body;
    EXPECT_EQ(doc.Root()->Find("zipped")->Text(), "gzip");
}

TEST_F(HttpsPeer, ReplyBodyLongerThanTheLimitFailsClearly)
{
    EXPECT_EQ(HttpRequest {}.maxReplyBody, size_t(64) << 20);
    auto m = Manager(s_peer->Addr());
    struct Row {
        const char* target;
        bool gzip;
        HttpFailure expected;
        const char* why;
    };
    const Row rows[] = {
        { "/big/1000", false, HttpFailure::None, "exactly the limit" },
        { "/big/1001", false, HttpFailure::Reply, "chunked, one byte over" },
        { "/big-known/5000", false, HttpFailure::Reply, "announced length over" },
        { "/gzip-big/5000", true, HttpFailure::Reply, "small on the wire, over once inflated" },
    };
    for (const Row& row : rows) {
        HttpRequest request { "GET", row.target, {}, "" };
        request.acceptGzip = row.gzip;
        request.maxReplyBody = 1000;
        HttpReply reply;
        std::string error;
        EXPECT_EQ(Send(*m, request, reply, &error), row.expected) << row.why;
        EXPECT_LE(reply.body.size(), 1000u) << row.why;
        if (row.expected == HttpFailure::None) {
            EXPECT_EQ(reply.body, std::string(1000, 'a'));
        } else {
            EXPECT_EQ(reply.status, 200) << row.why;
            EXPECT_NE(error.find("longer than the limit of 1000 bytes"), std::string::npos) << row.why << ": " << error;
        }
    }
    // The next request on the pool is unaffected.
    HttpReply reply;
    EXPECT_EQ(Send(*m, { "GET", "/big/10", {}, "" }, reply), HttpFailure::None);
}

TEST(HttpManager, RefusesAddressesThatAreNoPoolAddress)
{
    struct Row {
        const char* addr;
        bool ok;
    } rows[] = { { "example.com:443", true }, { "[::1]:8443", true }, { "h:65534", true }, { "h:65535", false },
        { "h:0", false }, { ":443", false }, { "HTTPS:", false }, { "host", false }, { "h:12a", false },
        { "a/b:80", false } };
    for (const Row& r : rows) {
        HttpRequestManager m;
        EXPECT_EQ(m.Init(r.addr, "", 1, 1, 1), r.ok) << r.addr;
        EXPECT_EQ(m.Peek() != nullptr, r.ok) << r.addr;
    }
    HttpRequestManager list;
    EXPECT_TRUE(list.Init("a:1", "b:2;c:3,bad", 0, 1, 1));
    EXPECT_NE(list.Peek("c:3"), nullptr);
    EXPECT_EQ(list.Peek("bad"), nullptr);
    // No limit: any number of connections at once.
    ConnectPool* pool = list.Peek("b:2");
    std::vector<HttpLease> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(pool->Lease());
    for (HttpLease& c : out) {
        ASSERT_TRUE(c);
        c.Drop();
    }
    out.clear();
    EXPECT_EQ(pool->IdleCount(), 0u);
}
