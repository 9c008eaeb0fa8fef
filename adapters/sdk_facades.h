#pragma once
// The four small facades through which windows and background jobs use the
// collaboration SDK without holding its root: roster, groups, local stores
// and settings, and the network (login stages, single sends, reads). Each
// operation asks the adapter for the root anew (IDataImpl::GetSdk), forwards
// one call on the caller's thread and hands the result back; without a root
// it gives the empty result. They keep no state and take no lock.

#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/send_records.h"

#include <cstdint>
#include <string>

namespace WSdk {

class IDataImpl {
public:
    virtual ~IDataImpl() = default;
    // The root, or null before Init and after Uninit.
    virtual KivoSdk::IKivoSdk* GetSdk() = 0;
};

class IWSdkRoster {
public:
    virtual ~IWSdkRoster() = default;
    virtual int64_t GetRosterTotal() = 0;
    // A full download when no update was made before or full is set.
    virtual bool UpdateRoster(bool full) = 0;
    virtual bool DownloadRoster() = 0;
};

// The fixed-group operations arrive with the SDK's group interface; until
// then the facade has none.
class IWSdkGroup {
public:
    virtual ~IWSdkGroup() = default;
};

class ISdkCache {
public:
    virtual ~ISdkCache() = default;
    // config.db and the SDK log below the folder.
    virtual bool OpenGlobal(const std::string& folder) = 0;
    // msg.db, user.db and roster.db; error 1002 when one fails.
    virtual bool OpenUser(const std::string& folder) = 0;
    virtual bool SetClientInfo(const KivoSdk::st_local_info& info) = 0;
    virtual bool SetLocationServer(const std::string& address) = 0;
};

class ISdkNet {
public:
    virtual ~ISdkNet() = default;
    virtual KivoSdk::st_loginfo GetLastUserDetails() = 0;
    virtual KivoSdk::st_loginfo GetUserDetails(const std::string& logname) = 0;
    // The account login when sid is empty, else the login with that session id.
    virtual bool AuthLogin(const KivoSdk::st_log& log, const std::string& sid, const std::string& uid,
        const std::string& cid, const std::string& appid)
        = 0;
    virtual bool LoginWithoutPasscode(const std::string& logname, const std::string& appid) = 0;
    virtual bool SessionLogin() = 0;
    // The message, with its parts, is gone when the call returns.
    virtual bool SendMsg(KivoSdk::SendSruct message) = 0;
    // The next message; its body is null when nothing was read.
    virtual KivoSdk::st_msg_base ReadMsg(int32_t flag) = 0;
};

class WSdkRoster final : public IWSdkRoster {
public:
    explicit WSdkRoster(IDataImpl* data) : m_data(data) {}
    int64_t GetRosterTotal() override;
    bool UpdateRoster(bool full) override;
    bool DownloadRoster() override;

private:
    IDataImpl* m_data;
};

class WSdkGroup final : public IWSdkGroup {
public:
    explicit WSdkGroup(IDataImpl* data) : m_data(data) {}

private:
    [[maybe_unused]] IDataImpl* m_data;
};

class SdkCache final : public ISdkCache {
public:
    explicit SdkCache(IDataImpl* data) : m_data(data) {}
    bool OpenGlobal(const std::string& folder) override;
    bool OpenUser(const std::string& folder) override;
    bool SetClientInfo(const KivoSdk::st_local_info& info) override;
    bool SetLocationServer(const std::string& address) override;

    // The key the stores are opened with: a setting of the program, never
    // built in. Set before the stores are opened.
    void SetStoreKey(const std::string& key) { m_storeKey = key; }

private:
    IDataImpl* m_data;
    std::string m_storeKey;
};

class SdkNet final : public ISdkNet {
public:
    explicit SdkNet(IDataImpl* data) : m_data(data) {}
    KivoSdk::st_loginfo GetLastUserDetails() override;
    KivoSdk::st_loginfo GetUserDetails(const std::string& logname) override;
    bool AuthLogin(const KivoSdk::st_log& log, const std::string& sid, const std::string& uid, const std::string& cid,
        const std::string& appid) override;
    bool LoginWithoutPasscode(const std::string& logname, const std::string& appid) override;
    bool SessionLogin() override;
    bool SendMsg(KivoSdk::SendSruct message) override;
    KivoSdk::st_msg_base ReadMsg(int32_t flag) override;

private:
    IDataImpl* m_data;
};

} // namespace WSdk
