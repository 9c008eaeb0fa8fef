#pragma once
// CxSdkAccount: registering an account at the registration server (kind 9),
// remembering the registration the service accepted, and the devices the
// account is logged in on at the QR-code and device server (kind 11). The
// remembered registration holds the password, so it rests in config.db
// sealed with the user's key. One blocking request per operation on the
// caller's thread; no state.

#include "kivosdk/sdk_parts.h"

namespace KivoSdk {

// The key/value entry of config.db that keeps the last registration.
inline constexpr const char* kRegistInfoKey = "json_regist_info_t";

class CxSdkAccount : public CxSdkPart<ISdkAccount> {
public:
    using CxSdkPart::CxSdkPart;

    bool Register(const kivo::account_register_t& request) override;
    bool GetRegistInfo(kivo::account_register_t& out) override;
    bool ClearRegistInfo() override;
    bool ListDevices(const ST_USER_SID& request, ST_DEV_LIST& out) override;
    bool ListMyDevices(ST_DEV_LIST& out) override;
    bool KickDevice(const std::string& devId) override;
    bool KickDevice(const ST_DEV_KICKOUT& request) override;
};

} // namespace KivoSdk
