// The start-up's trusted CA from the environment: a Node https peer whose
// certificate the test CA signed is refused until the variable names that CA,
// and an unreadable file changes nothing.
#include "tests/unit/platform/netkit/peer_support.h"

#include "../app_test_support.h"

#include "app/trusted_ca.h"
#include "kivosdk/exports.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

class TrustedCa : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto& certs = nettest::TestCerts::Get();
        m_peer = std::make_unique<nettest::NodePeer>("https_peer.js", std::vector<std::string> { certs.serverCert, certs.serverKey });
        ASSERT_GT(m_peer->Port(), 0);
        netkit::SetDefaultCaFile("");
    }
    void TearDown() override { netkit::SetDefaultCaFile(""); }

    int Post()
    {
        std::string reply;
        return HttpRequest("localhost:" + std::to_string(m_peer->Port()), "/status/200", "{}", reply);
    }

    apptest::ScopedEnv m_env;
    std::unique_ptr<nettest::NodePeer> m_peer;
};

TEST_F(TrustedCa, WithoutTheVariableNothingChangesAndThePeerIsRefused)
{
    m_env.Set(kTrustedCaVariable, std::nullopt);
    EXPECT_EQ(ApplyTrustedCaFromEnvironment(), "");
    m_env.Set(kTrustedCaVariable, std::string());
    EXPECT_EQ(ApplyTrustedCaFromEnvironment(), "");
    EXPECT_EQ(netkit::DefaultCaFile(), "");
    EXPECT_EQ(Post(), -1);
}

TEST_F(TrustedCa, TheNamedCaIsTrustedByLaterConnectionsAndOnlyItsPathIsLogged)
{
    const std::string ca = nettest::TestCerts::Get().caCert;
    m_env.Set(kTrustedCaVariable, ca);
    const std::string line = ApplyTrustedCaFromEnvironment();
    EXPECT_EQ(line, "start: trusted CA file " + ca + " (from CORVANA_CA_FILE)");
    EXPECT_EQ(line.find("BEGIN"), std::string::npos);
    EXPECT_EQ(netkit::DefaultCaFile(), ca);
    EXPECT_EQ(Post(), 200);
}

TEST_F(TrustedCa, AnUnreadableFileIsNotHandedOnAndSaysSo)
{
    const std::string missing = nettest::TestCerts::Get().dir.string() + "/no-such-ca.crt";
    m_env.Set(kTrustedCaVariable, missing);
    EXPECT_EQ(ApplyTrustedCaFromEnvironment(),
        "start: trusted CA file " + missing + " cannot be read; the system store alone is trusted");
    EXPECT_EQ(netkit::DefaultCaFile(), "");
    EXPECT_EQ(Post(), -1);
}

} // namespace
