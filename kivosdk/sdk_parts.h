#pragma once
// The parts of the root object whose operations come with their own issues:
// each holds its pointer back to the root object already, so the root object
// builds and hands them out in their final order.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

namespace KivoSdk {

template <class Interface>
class CxSdkPart : public Interface {
public:
    explicit CxSdkPart(IKivoSdk* root)
        : m_root(root)
    {
    }

protected:
    IKivoSdk* m_root; // not owned; outlives the part
};

class CxSdkUpload : public CxSdkPart<ISdkUpload> { using CxSdkPart::CxSdkPart; };
class CxSdkDownload : public CxSdkPart<ISdkDownload> { using CxSdkPart::CxSdkPart; };
class CxSdkAccount : public CxSdkPart<ISdkAccount> { using CxSdkPart::CxSdkPart; };
class CxSdkQRCode : public CxSdkPart<ISdkQRCode> { using CxSdkPart::CxSdkPart; };
class CxSdkLive : public CxSdkPart<ISdkLive> { using CxSdkPart::CxSdkPart; };

} // namespace KivoSdk
