#pragma once
// CxSdkError is the SDK's error report. It holds nothing itself: every
// operation works on the calling thread's record, so a caller reads the error
// on the thread where the failing call ran.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

namespace KivoSdk {

class CxSdkError : public ISdkError {
public:
    void SetError(int32_t code, const std::string& text) override;
    int32_t GetErrorCode() override;
    std::string GetErrorText() override;
    void ClearError() override;
};

} // namespace KivoSdk
