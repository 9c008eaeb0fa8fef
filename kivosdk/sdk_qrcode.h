#pragma once
// CxSdkQRCode: login by QR code at the QR-code and device server (kind 11).
// The desktop asks for a code and polls its status; the scanning device
// binds and authorizes it. Every operation is one blocking request on the
// caller's thread; nothing is kept between calls and nothing is repeated.

#include "kivosdk/sdk_parts.h"

namespace KivoSdk {

class CxSdkQRCode : public CxSdkPart<ISdkQRCode> {
public:
    using CxSdkPart::CxSdkPart;

    bool CreateQRCode(const ST_QRC_CREARE& request, std::string& qrcode) override;
    bool MergeQRCode(const ST_QRC_BIND& request) override;
    bool AuthorizeQRCode(const ST_QRC_AUTHORIZATION& request) override;
    bool QueryQRCodeAuth(const ST_QRC_QUERY& request, StQRAuthInfo& out) override;
    bool QueryQRCodeInfo(const ST_QRC_QUERY& request, StQRInfo& out) override;

private:
    bool Post(const char* path, const std::string& body, std::string& reply);
    template <class R>
    bool Poll(const ST_QRC_QUERY& request, R& out);
};

} // namespace KivoSdk
