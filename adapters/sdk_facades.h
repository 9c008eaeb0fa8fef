#pragma once
// The four small facades through which windows and background jobs use the
// collaboration SDK without holding its root: roster, groups, local stores
// and settings, and the network (login stages, single sends, reads). Each
// operation asks the adapter for the root anew (IDataImpl::GetSdk), forwards
// one call on the caller's thread and hands the result back; without a root
// it gives the empty result. They keep no state and take no lock.

#include "kivosdk/sdk_group.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/read_result.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkdefine/send_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace WSdk {

class IDataImpl {
public:
    virtual ~IDataImpl() = default;
    // The root, or null before Init and after Uninit.
    virtual KivoSdk::IKivoSdk* GetSdk() = 0;
};

// The roster: the first three through the root, the others one to one onto
// the root's roster queries (KivoSdk::IKivoSdkDbRoster), arguments unchanged.
class IWSdkRoster {
public:
    virtual ~IWSdkRoster() = default;
    // The count a synchronisation would bring (the root's GetRosterCount).
    virtual int64_t GetRosterTotal() = 0;
    // A full download when no update was made before or full is set.
    virtual bool UpdateRoster(bool full) = 0;
    virtual bool DownloadRoster() = 0;
    virtual KivoSdk::StRtUser GetUser(const KivoSdk::KeyPair& user) = 0;
    virtual KivoSdk::StRtDept GetDept(const KivoSdk::KeyPair& dept) = 0;
    // -1 without a root.
    virtual int32_t GetDeptUserCount(const KivoSdk::KeyPair& dept, const std::string& path) = 0;
    virtual bool UpdateDeptTotals(const std::vector<KivoSdk::st_dept_total>& totals) = 0;
    virtual bool UpdateDeptTotal(const KivoSdk::st_dept_total& dept, int32_t total) = 0;
    virtual KivoSdk::CxRosterResult GetUsers(const std::vector<std::string>& ids) = 0;
    virtual KivoSdk::CxRosterResult GetDepts(const std::vector<std::string>& ids) = 0;
    virtual KivoSdk::StRtUser GetUserDepts(const KivoSdk::KeyPair& user) = 0;
    virtual KivoSdk::CxRosterResult Search(const KivoSdk::kivo_get_option& option) = 0;
    virtual KivoSdk::CxRosterResult SearchUsers(const KivoSdk::kivo_get_option& option) = 0;
    virtual KivoSdk::CxRosterResult SearchDepts(const KivoSdk::kivo_get_option& option) = 0;
    virtual KivoSdk::CxRosterResult GetCustomers() = 0;
    virtual KivoSdk::CxRosterResult GetDeptsByLevel(const std::string& cid, int32_t level) = 0;
    // The child departments and the users of a department.
    virtual KivoSdk::CxRosterResult QueryRoster(const KivoSdk::KeyPair& dept, const KivoSdk::kivo_get_option& option) = 0;
    virtual KivoSdk::CxRosterResult SearchInDept(const KivoSdk::st_iteminfo& dept, const KivoSdk::kivo_get_option& option) = 0;
    virtual KivoSdk::CxRosterResult GetUserColleagues(const KivoSdk::st_iteminfo& item) = 0;
    // Both append to the result.
    virtual bool GetSubDepts(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
        const KivoSdk::kivo_get_option& option) = 0;
    virtual bool GetDeptUsers(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
        const KivoSdk::kivo_get_option& option) = 0;
};

// The fixed groups, onto the root's group part (KivoSdk::ISdkGroup).
class IWSdkGroup {
public:
    virtual ~IWSdkGroup() = default;
    virtual bool UpdateGroupList() = 0;
    virtual bool UpdateGroupInfo(const KivoSdk::StGroupKey& group) = 0;
    virtual bool UpdateGroupUsers(const KivoSdk::StGroupKey& group) = 0;
    // Creates a group.
    virtual bool GroupOperation(const kivo::group_create_t& record, const std::string& msgid) = 0;
    virtual bool Invite(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool AnswerInvite(const KivoSdk::StAnswer& answer, const std::string& msgid) = 0;
    // Without an applicant's name.
    virtual bool Apply(const KivoSdk::StGroupKey& group, const std::string& passcode, const std::string& msgid) = 0;
    virtual bool AnswerApply(const KivoSdk::StAnswer& answer, const std::string& msgid) = 0;
    virtual bool Kick(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool Quit(const KivoSdk::StGroupKey& group, const std::string& msgid) = 0;
    virtual bool SetAttribute(const KivoSdk::StGpAttribute& attribute, const std::string& msgid) = 0;
    virtual bool SetAdmin(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool RecoverAdmin(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool SetOwner(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool SetVcard(const KivoSdk::StGpObject& object, const std::string& msgid) = 0;
    virtual bool SetRecv(const KivoSdk::StGroupKey& group, int32_t option, const std::string& msgid) = 0;
    virtual bool Disband(const KivoSdk::StGroupKey& group, const std::string& msgid) = 0;
    virtual std::vector<KivoSdk::DbGroupInfo> GetGroups(int32_t selector) = 0;
    virtual KivoSdk::DbGroupInfo GetGroup(const KivoSdk::StGroupKey& group) = 0;
    virtual std::vector<KivoSdk::DbGroupUser> GetGroupUsers(const KivoSdk::StGroupKey& group) = 0;
    virtual KivoSdk::DbGroupDetail GetGroupWithUsers(const KivoSdk::StGroupKey& group) = 0;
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
    KivoSdk::StRtUser GetUser(const KivoSdk::KeyPair& user) override;
    KivoSdk::StRtDept GetDept(const KivoSdk::KeyPair& dept) override;
    int32_t GetDeptUserCount(const KivoSdk::KeyPair& dept, const std::string& path) override;
    bool UpdateDeptTotals(const std::vector<KivoSdk::st_dept_total>& totals) override;
    bool UpdateDeptTotal(const KivoSdk::st_dept_total& dept, int32_t total) override;
    KivoSdk::CxRosterResult GetUsers(const std::vector<std::string>& ids) override;
    KivoSdk::CxRosterResult GetDepts(const std::vector<std::string>& ids) override;
    KivoSdk::StRtUser GetUserDepts(const KivoSdk::KeyPair& user) override;
    KivoSdk::CxRosterResult Search(const KivoSdk::kivo_get_option& option) override;
    KivoSdk::CxRosterResult SearchUsers(const KivoSdk::kivo_get_option& option) override;
    KivoSdk::CxRosterResult SearchDepts(const KivoSdk::kivo_get_option& option) override;
    KivoSdk::CxRosterResult GetCustomers() override;
    KivoSdk::CxRosterResult GetDeptsByLevel(const std::string& cid, int32_t level) override;
    KivoSdk::CxRosterResult QueryRoster(const KivoSdk::KeyPair& dept, const KivoSdk::kivo_get_option& option) override;
    KivoSdk::CxRosterResult SearchInDept(const KivoSdk::st_iteminfo& dept, const KivoSdk::kivo_get_option& option) override;
    KivoSdk::CxRosterResult GetUserColleagues(const KivoSdk::st_iteminfo& item) override;
    bool GetSubDepts(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
        const KivoSdk::kivo_get_option& option) override;
    bool GetDeptUsers(const KivoSdk::KeyPair& dept, KivoSdk::CxRosterResult& result,
        const KivoSdk::kivo_get_option& option) override;

private:
    // empty without a root, else the root's roster queries' answer.
    template <class R, class Call>
    R Forward(Call call, R empty = R {});

    IDataImpl* m_data;
};

// Without a root every operation gives its empty result.
class WSdkGroup final : public IWSdkGroup {
public:
    explicit WSdkGroup(IDataImpl* data) : m_data(data) {}
    bool UpdateGroupList() override;
    bool UpdateGroupInfo(const KivoSdk::StGroupKey& group) override;
    bool UpdateGroupUsers(const KivoSdk::StGroupKey& group) override;
    bool GroupOperation(const kivo::group_create_t& record, const std::string& msgid) override;
    bool Invite(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool AnswerInvite(const KivoSdk::StAnswer& answer, const std::string& msgid) override;
    bool Apply(const KivoSdk::StGroupKey& group, const std::string& passcode, const std::string& msgid) override;
    bool AnswerApply(const KivoSdk::StAnswer& answer, const std::string& msgid) override;
    bool Kick(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool Quit(const KivoSdk::StGroupKey& group, const std::string& msgid) override;
    bool SetAttribute(const KivoSdk::StGpAttribute& attribute, const std::string& msgid) override;
    bool SetAdmin(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool RecoverAdmin(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool SetOwner(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool SetVcard(const KivoSdk::StGpObject& object, const std::string& msgid) override;
    bool SetRecv(const KivoSdk::StGroupKey& group, int32_t option, const std::string& msgid) override;
    bool Disband(const KivoSdk::StGroupKey& group, const std::string& msgid) override;
    std::vector<KivoSdk::DbGroupInfo> GetGroups(int32_t selector) override;
    KivoSdk::DbGroupInfo GetGroup(const KivoSdk::StGroupKey& group) override;
    std::vector<KivoSdk::DbGroupUser> GetGroupUsers(const KivoSdk::StGroupKey& group) override;
    KivoSdk::DbGroupDetail GetGroupWithUsers(const KivoSdk::StGroupKey& group) override;

private:
    // The root's group part, or null without a root.
    KivoSdk::ISdkGroup* Groups();
    // R() without a group part, else the part's answer.
    template <class R, class Call>
    R Forward(Call call);

    IDataImpl* m_data;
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
