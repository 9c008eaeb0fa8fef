#pragma once
// CxSdkServer: the servers of the signed-in account by kind, and the connect
// time-outs by kind. This form keeps the tables and forgets the stored
// addresses; reading them from the store and the location lookup come with
// the sign-in. Any thread; one recursive lock guards both tables.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <map>
#include <mutex>

namespace KivoSdk {

class CxSdkServer : public ISdkServer {
public:
    explicit CxSdkServer(IKivoSdk* root)
        : m_root(root)
    {
    }

    // Empties the address table and every row of t_addrs; time-outs stay.
    void ClearServers() override;
    bool UpdateServers(const std::string& logname, const std::string& reply) override;
    std::string GetServer(int32_t kind) override;
    std::string GetServerAddr(int32_t kind) override { return GetServer(kind); }
    void SetTimeout(int32_t kind, int32_t seconds) override;
    int32_t GetTimeout(int32_t kind) override;

private:
    IKivoSdk* m_root;
    std::recursive_mutex m_lock;
    std::map<int32_t, int32_t> m_timeouts;
    std::map<int32_t, std::string> m_addrs;
};

} // namespace KivoSdk
