#include "kivosdk/sdk_live.h"

#include "kivosdk/sdk_command_internal.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include "platform/netkit/json.h"

namespace KivoSdk {

namespace {

constexpr int32_t kLiveServer = 18;
constexpr const char* kLiveApplication = "ZelvoLive";

} // namespace

bool CxSdkLive::GetAssistantsAuthUrl(const std::string& roomId, ST_LIVEINTO& out)
{
    SdkCommand command;
    command.server = m_root->GetSdkServer()->GetServer(kLiveServer);
    if (command.server.empty())
        return false;
    // The scheme rule of the exported HttpRequest: "http://" plain, else TLS.
    NormalizeServerAddress(command.server, command.tls);
    command.path = "/cloudWebcast/getAssistantsAuthUrl";
    command.headers = { { "accept", "application/json" }, { "Content-Type", "application/json" } };

    ST_LIVEINTO_REQ body;
    body.roomId = roomId;
    body.sid = m_root->GetLoginInfo().authsid;
    body.uid = m_root->GetLoginInfo().uid;
    body.cid = m_root->GetLoginInfo().cid;
    body.name = kLiveApplication;
    std::string reply;
    if (!RunSdkCommand(m_root, command, ToJsonText(body), reply))
        return false;
    // Its one member is optional: any reply reads, an absent one as empty.
    out = ST_LIVEINTO {};
    netkit::JsonDocument doc(reply);
    if (!doc.Empty() && doc.Root()->IsObject())
        FromJson(*doc.Root(), out);
    return true;
}

} // namespace KivoSdk
