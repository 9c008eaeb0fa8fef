#pragma once
// The collaboration-service peer (tests/peers/collab_peer.js) for the SDK's
// tests: one HTTPS and one plain HTTP listener that record every request and
// answer scripted replies. The test CA is trusted while a test runs.

#include "../../platform/netkit/peer_support.h"

#include "platform/netkit/http_client.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <utility>
#include <vector>

namespace sdktest {

struct Recorded {
    std::string listener, method, url, body;
    std::string sha256; // of the body as the peer received it
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name in any letter case; "<none>" without one.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0)
                return v;
        return "<none>";
    }
};

class CollabPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto& certs = nettest::TestCerts::Get();
        s_peer = new nettest::NodePeer("collab_peer.js", { certs.serverCert, certs.serverKey });
        // One kept-alive connection per peer: a TLS handshake costs much under the sanitizers.
        s_control = new netkit::HttpRequestManager;
        netkit::TlsConfig tls;
        tls.AddCaFile(certs.caCert);
        s_control->SetTls(tls);
        s_control->Init(s_peer->Addr(), "", 1, 5, 10);
        netkit::JsonDocument doc(Control("GET", "/_ports", "").body);
        if (!doc.Empty())
            s_httpPort = static_cast<int>(doc.Root()->Find("http")->IntValue());
    }
    static void TearDownTestSuite()
    {
        delete s_control;
        s_control = nullptr;
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GT(s_peer->Port(), 0);
        ASSERT_GT(s_httpPort, 0);
        Requests();
        m_previousCa = netkit::DefaultCaFile();
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    }
    void TearDown() override { netkit::SetDefaultCaFile(m_previousCa); }

    static netkit::HttpReply Control(const char* method, const char* path, const std::string& body)
    {
        netkit::HttpReply reply;
        netkit::ConnectPool* pool = s_control->Peek();
        netkit::HttpLease c = pool->Lease();
        c.Send({ method, path, { { "Content-Type", "application/json" } }, body }, reply);
        return reply;
    }
    // The reply to the next request on either listener.
    static void Script(int status, const std::string& body)
    {
        std::string text;
        netkit::AppendJsonString(text, body);
        Control("POST", "/_script", "{\"status\":" + std::to_string(status) + ",\"body\":" + text + "}");
    }
    // What arrived since the last call.
    static std::vector<Recorded> Requests()
    {
        std::vector<Recorded> out;
        netkit::JsonDocument doc(Control("GET", "/_requests", "").body);
        if (doc.Empty())
            return out;
        for (const auto& m : doc.Root()->Members()) {
            out.push_back({ m.value->Find("listener")->Text(), m.value->Find("method")->Text(),
                m.value->Find("url")->Text(), m.value->Find("body")->Text() });
            if (const netkit::JsonNode* hash = m.value->Find("sha256"))
                out.back().sha256 = hash->Text();
            // rawHeaders: name, value, name, value, ...
            if (const netkit::JsonNode* raw = m.value->Find("headers")) {
                const auto& items = raw->Members();
                for (size_t i = 0; i + 1 < items.size(); i += 2)
                    out.back().headers.emplace_back(items[i].value->Text(), items[i + 1].value->Text());
            }
        }
        return out;
    }

    static std::string SecureAddr(const char* host = "localhost") { return s_peer->Addr(host); }
    static std::string PlainAddr() { return "127.0.0.1:" + std::to_string(s_httpPort); }

    static inline nettest::NodePeer* s_peer = nullptr;
    static inline netkit::HttpRequestManager* s_control = nullptr;
    static inline int s_httpPort = 0;
    std::string m_previousCa;
};

} // namespace sdktest
