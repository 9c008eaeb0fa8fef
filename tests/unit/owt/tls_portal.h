#pragma once
// The tests' room portal runs on TLS with the test CA, as the signalling channel
// expects of any address that does not say "http://": the peer's arguments, and
// the test CA trusted for as long as a TrustTestCa lives.

#include "platform/netkit/tls_config.h"
#include "tests/unit/platform/netkit/peer_support.h"

#include <string>
#include <vector>

namespace clienttest {

inline std::vector<std::string> TlsPortalArgs(std::vector<std::string> more = {})
{
    const auto& certs = nettest::TestCerts::Get();
    std::vector<std::string> args { "--tls-cert", certs.serverCert, "--tls-key", certs.serverKey };
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class TrustTestCa {
public:
    TrustTestCa()
        : m_previous(netkit::DefaultCaFile())
    {
        netkit::SetDefaultCaFile(nettest::TestCerts::Get().caCert);
    }
    ~TrustTestCa() { netkit::SetDefaultCaFile(m_previous); }
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;

private:
    std::string m_previous;
};

} // namespace clienttest
