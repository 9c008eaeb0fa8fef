#include "kivosdk/sdk_account.h"

#include "kivosdk/sdk_command_internal.h"
#include "kivosdk/sdkdefine/json_records.h"

#include "platform/netkit/json.h"
#include "platform/sys/protect.h"

namespace KivoSdk {

namespace {

constexpr int32_t kRegistrationServer = 9;
constexpr int32_t kDeviceServer = 11;

} // namespace

bool CxSdkAccount::Register(const kivo::account_register_t& request)
{
    std::string text = ToJsonText(request);
    std::string reply;
    if (!PostToServer(m_root, kRegistrationServer, "/regist?cmd=register", text, reply))
        return false;
    // What was sent, password included: sealed, or nothing when sealing fails.
    // The store write does not change the answer.
    m_root->SetGlobalValue(kRegistInfoKey, sys::SealText(text, kRegistInfoKey));
    return true;
}

bool CxSdkAccount::GetRegistInfo(kivo::account_register_t& out)
{
    std::string stored = m_root->GetGlobalValue(kRegistInfoKey, "");
    std::string text;
    // A value that does not open under this user's key counts as nothing saved.
    if (stored.empty() || !sys::OpenSealedText(stored, kRegistInfoKey, text) || text.empty())
        return false;
    netkit::JsonDocument doc(text);
    if (doc.Empty() || !doc.Root()->IsObject())
        return false;
    out = kivo::account_register_t {};
    return FromJson(*doc.Root(), out).first;
}

bool CxSdkAccount::ClearRegistInfo()
{
    m_root->SetGlobalValue(kRegistInfoKey, "");
    return true;
}

bool CxSdkAccount::ListDevices(const ST_USER_SID& request, ST_DEV_LIST& out)
{
    std::string reply;
    if (!PostToServer(m_root, kDeviceServer, "/login/Devices?cmd=list", ToJsonText(request), reply))
        return false;
    // A list that does not read still answers true, with what was read; a
    // list handed in again does not keep the devices of an earlier answer.
    out = ST_DEV_LIST {};
    netkit::JsonDocument doc(reply);
    if (!doc.Empty() && doc.Root()->IsObject())
        FromJson(*doc.Root(), out);
    return true;
}

bool CxSdkAccount::ListMyDevices(ST_DEV_LIST& out)
{
    st_loginfo login = m_root->GetLoginInfo();
    ST_USER_SID request;
    request.uid = login.uid;
    request.cid = login.cid;
    request.sid = login.authsid;
    return ListDevices(request, out);
}

bool CxSdkAccount::KickDevice(const std::string& devId)
{
    st_loginfo login = m_root->GetLoginInfo();
    ST_DEV_KICKOUT request;
    request.cid = login.cid;
    request.uid = login.uid;
    request.sid = login.authsid;
    request.devId = devId;
    return KickDevice(request);
}

bool CxSdkAccount::KickDevice(const ST_DEV_KICKOUT& request)
{
    std::string reply;
    return PostToServer(m_root, kDeviceServer, "/login/Devices?cmd=kick", ToJsonText(request), reply);
}

} // namespace KivoSdk
