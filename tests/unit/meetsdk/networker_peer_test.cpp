#include "tests/unit/platform/netkit/peer_support.h"

#include "meetsdk/mtsdk/networker.h"
#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

#include <gtest/gtest.h>

namespace {

// The requests' time-out: generous, since a loaded machine makes the Node
// peer slow to answer; no case here tests a time-out.
constexpr int kTimeoutSeconds = 30;

class NetWorkerPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("https_peer.js", { certs.serverCert, certs.serverKey });
        netkit::SetDefaultCaFile(certs.caCert);
    }
    static void TearDownTestSuite()
    {
        netkit::SetDefaultCaFile("");
        delete s_peer;
    }
    static std::string BaseUrl() { return "https://localhost:" + std::to_string(s_peer->Port()) + "/ignored/prefix"; }

    static std::vector<std::string> SentHeaders(const netkit::JsonDocument& echo)
    {
        std::vector<std::string> out;
        for (const auto& m : echo.Root()->Find("headers")->Members())
            out.push_back(m.value->Text());
        return out;
    }

    static inline nettest::NodePeer* s_peer = nullptr;
};

} // namespace

TEST_F(NetWorkerPeer, StatusAndJsonBodyComeBackWithoutError)
{
    mtsdk::ServiceConnection connection(BaseUrl(), kTimeoutSeconds);
    ASSERT_TRUE(connection.Tls());
    mtsdk::NetWorker worker(connection.Manager());
    worker.set_url("/status/404");
    netkit::JsonDocument reply;
    EXPECT_EQ(worker.post("{\"a\":1}", reply), 404);
    EXPECT_EQ(reply.Root()->Find("info")->Text(), "scripted");
    EXPECT_EQ(worker.error_code(), 0);
    EXPECT_EQ(worker.error_text(), "");
}

TEST_F(NetWorkerPeer, RequestHeaderLinesInTheirOrder)
{
    mtsdk::ServiceConnection connection(BaseUrl(), kTimeoutSeconds);
    mtsdk::NetWorker worker(connection.Manager());
    worker.set_url("/1.0/rooms/" + netkit::UrlEncode("88 01/../x?y") + "/token");
    worker.add_header("accessToken", "tok1");
    worker.add_header("accessToken", "tok2");
    netkit::JsonDocument echo;
    ASSERT_EQ(worker.get("", echo), 200);
    EXPECT_EQ(echo.Root()->Find("method")->Text(), "GET");
    EXPECT_EQ(echo.Root()->Find("url")->Text(), "/1.0/rooms/88%2001%2F..%2Fx%3Fy/token");
    std::string addr = connection.Addr();
    EXPECT_EQ(SentHeaders(echo), (std::vector<std::string> { "Host", addr, "Content-Type", "application/json",
                                     "Connection", "keep-alive", "Content-Length", "0", "accessToken", "tok1",
                                     "accessToken", "tok2" }));

    for (auto [method, call] : { std::pair<const char*, int> { "POST", 0 }, { "PATCH", 1 }, { "DELETE", 2 } }) {
        std::string text;
        int status = call == 0 ? worker.post("{\"x\":\"é\"}", text)
            : call == 1        ? worker.patch("{\"x\":\"é\"}", text)
                               : worker.Delete("{\"x\":\"é\"}", text);
        ASSERT_EQ(status, 200) << method;
        netkit::JsonDocument doc(text);
        EXPECT_EQ(doc.Root()->Find("method")->Text(), method);
        EXPECT_EQ(doc.Root()->Find("body")->Text(), "{\"x\":\"é\"}");
        auto headers = SentHeaders(doc);
        EXPECT_EQ(headers[7], "10") << method; // Content-Length in bytes
    }
}

TEST_F(NetWorkerPeer, EachFailureTextForItsCause)
{
    std::vector<std::string> lines;
    auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) {
        if (r.level == netkit::LogLevel::Error && r.function.substr(0, 9) == "NetWorker")
            lines.push_back(netkit::FormatLogLine(r));
    });
    struct Row {
        std::string base;
        std::string target;
        std::string reason;
    } rows[] = {
        { "https://localhost:" + std::to_string(nettest::ClosedPort()), "/1.0/auth", "no connection available!" },
        { BaseUrl(), "/drop", "requet failed" },
        { BaseUrl(), "/cut", "reply failed" },
        { BaseUrl(), "/bad\r\nInjected: 1", "requet failed" },
        // The certificate is for localhost only.
        { "https://127.0.0.1:" + std::to_string(s_peer->Port()), "/echo", "no connection available!" },
        // A plain request to a TLS port gets no usable reply.
        { "http://localhost:" + std::to_string(s_peer->Port()), "/echo", "requet failed" },
    };
    for (const Row& r : rows) {
        mtsdk::ServiceConnection connection(r.base, kTimeoutSeconds);
        mtsdk::NetWorker worker(connection.Manager());
        worker.set_url(r.target);
        netkit::JsonDocument reply;
        EXPECT_EQ(worker.post("{}", reply), 0) << r.target;
        EXPECT_EQ(worker.error_code(), -1) << r.target;
        EXPECT_EQ(worker.error_text(), "status=-1 info=" + r.reason) << r.base << r.target;
    }
    {
        mtsdk::ServiceConnection connection(BaseUrl(), kTimeoutSeconds);
        mtsdk::NetWorker worker(connection.Manager());
        worker.set_url("/echo");
        worker.add_header("sessionToken", "a\nb");
        std::string reply;
        EXPECT_EQ(worker.get("", reply), 0);
        EXPECT_EQ(worker.error_text(), "status=-1 info=requet failed");
        EXPECT_EQ(reply, "");
    }
    netkit::SetLogHook(previous);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[0].find("networker.cpp("), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(") NetWorker::post: status=-1 info=no connection available!"), std::string::npos) << lines[0];
    EXPECT_NE(lines[6].find(") NetWorker::get: status=-1 info=requet failed"), std::string::npos) << lines[6];
}

TEST_F(NetWorkerPeer, FreshConnectionsTrustWhatTheCaFileHoldsNow)
{
    // The trust store is shared between connections; a CA file written again at
    // the same path must still be read afresh, in either direction.
    const auto& certs = nettest::TestCerts::Get();
    std::filesystem::path ca = certs.dir / "rewritten_ca.crt";
    auto callWith = [&](const std::string& caSource) {
        std::filesystem::copy_file(caSource, ca, std::filesystem::copy_options::overwrite_existing);
        netkit::SetDefaultCaFile(ca.string());
        mtsdk::ServiceConnection connection(BaseUrl(), kTimeoutSeconds);
        mtsdk::NetWorker worker(connection.Manager());
        worker.set_url("/status/200");
        std::string text;
        return worker.get("", text);
    };
    struct Row {
        const std::string& caSource;
        int status;
    };
    for (const Row& r : { Row { certs.otherCaCert, 0 }, Row { certs.caCert, 200 }, Row { certs.caCert, 200 },
             Row { certs.otherCaCert, 0 } })
        EXPECT_EQ(callWith(r.caSource), r.status) << r.caSource;
    netkit::SetDefaultCaFile(certs.caCert);
}
