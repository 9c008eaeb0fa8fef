#pragma once
// CxSdkLive: the authorized address of a room's live-broadcast assistant
// page, asked of the live-broadcast server (kind 18) for the signed-in user.
// One blocking request on the caller's thread; no state.

#include "kivosdk/sdk_parts.h"

namespace KivoSdk {

class CxSdkLive : public CxSdkPart<ISdkLive> {
public:
    using CxSdkPart::CxSdkPart;

    bool GetAssistantsAuthUrl(const std::string& roomId, ST_LIVEINTO& out) override;
};

} // namespace KivoSdk
