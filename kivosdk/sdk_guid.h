#pragma once
// CxSdkGuid issues the message ids of this SDK and remembers them, so that an
// id handed back can be told from a foreign one. Any thread: one lock guards
// the set, held for one set operation only.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <mutex>
#include <set>
#include <string>

namespace KivoSdk {

class CxSdkGuid : public ISdkGuid {
public:
    std::string NewGuid() override;
    bool IsSdkGuid(const std::string& id) override;
    // Forgets every issued id (on sign-out).
    void Clear();

private:
    std::mutex m_lock;
    std::set<std::string> m_issued;
};

} // namespace KivoSdk
