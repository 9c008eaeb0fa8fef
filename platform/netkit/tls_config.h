#pragma once
// Client TLS settings shared by HTTP connections and socket streams. Peer
// verification is always on: the chain is checked against the system store plus
// any CA files added here, and the host name against the certificate. There is
// no switch to turn it off; tests add their own CA instead.

#include <string>
#include <vector>

namespace netkit {

class TlsConfig {
public:
    // Starts with the process-wide extra CA file, when one is set.
    TlsConfig();
    void AddCaFile(std::string path) { m_caFiles.push_back(std::move(path)); }
    const std::vector<std::string>& CaFiles() const { return m_caFiles; }

private:
    std::vector<std::string> m_caFiles;
};

// A CA file trusted by every later TlsConfig beside the system store (a private
// company CA, or the test CA); empty removes it.
void SetDefaultCaFile(std::string path);
std::string DefaultCaFile();

} // namespace netkit
