#include "adapters/sdk_facades.h"

#include <utility>

namespace WSdk {

int64_t WSdkRoster::GetRosterTotal()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk ? sdk->GetRosterTotal() : 0;
}

bool WSdkRoster::UpdateRoster(bool full)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SyncRoster(full);
}

bool WSdkRoster::DownloadRoster()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->ToDownloadRoster();
}

bool SdkCache::OpenGlobal(const std::string& folder)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->InitGlobal(folder, m_storeKey);
}

bool SdkCache::OpenUser(const std::string& folder)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->InitUser(folder, m_storeKey);
}

bool SdkCache::SetClientInfo(const KivoSdk::st_local_info& info)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SetLocalInfo(info);
}

bool SdkCache::SetLocationServer(const std::string& address)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk && sdk->SetLocationServer(address);
}

KivoSdk::st_loginfo SdkNet::GetLastUserDetails()
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk ? sdk->GetLastUserDetails() : KivoSdk::st_loginfo {};
}

KivoSdk::st_loginfo SdkNet::GetUserDetails(const std::string& logname)
{
    KivoSdk::IKivoSdk* sdk = m_data->GetSdk();
    return sdk ? sdk->GetUserDetails(logname) : KivoSdk::st_loginfo {};
}

bool SdkNet::AuthLogin(const KivoSdk::st_log& log, const std::string& sid, const std::string& uid,
    const std::string& cid, const std::string& appid)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    if (!net)
        return false;
    if (sid.empty())
        return net->Login(log);
    return net->Login(log.logname, sid, uid, cid, appid);
}

bool SdkNet::LoginWithoutPasscode(const std::string& logname, const std::string& appid)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    return net && net->Login(logname, appid);
}

bool SdkNet::SessionLogin()
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    return net && net->SessionLogin();
}

bool SdkNet::SendMsg(KivoSdk::SendSruct message)
{
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    return net && net->SendMessage(message);
}

KivoSdk::st_msg_base SdkNet::ReadMsg(int32_t flag)
{
    KivoSdk::st_msg_base result;
    KivoSdk::IKivoSdkNet* net = m_data->GetSdk();
    if (net)
        net->ReadMsgFromServer(result, flag);
    return result;
}

} // namespace WSdk
