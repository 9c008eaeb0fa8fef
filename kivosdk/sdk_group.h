#pragma once
// The user's fixed groups: three refreshes from the user-data server into
// roster.db, the group requests of the message channel, and the local
// queries. No state of its own (everything lasting is in the stores) and no
// thread: each operation runs on the caller's thread, a refresh blocking it
// for its HTTP command. A request waits for no answer; the service's notice
// arrives later on the channel. Any thread.

#include "kivo/group_records.h"
#include "kivo/power_records.h"
#include "kivosdk/db/group_store.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "platform/netkit/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KivoSdk {

// A group as its operations name it; the third text is not read.
struct StGroupKey {
    std::string gid;
    std::string cid;
    std::string extra;
};

// Requests take a message id from GetSdkGuid; one the SDK did not issue is
// refused without traffic. A request is true when its frame was written.
class ISdkGroup {
public:
    virtual ~ISdkGroup() = default;

    // Refreshes; false with error 2004 when the command got no reply, false
    // with the user-data code when the service refused (3051, 3053, ...).
    // The list since the stored "key_grouplist_timestamp", then that stamp.
    virtual bool NetUpdateGroupList() = 0;
    // A refusal with 403 also marks the group removed.
    virtual bool NetUpdateGroupInfo(const StGroupKey& group) = 0;
    // The member rows since the group's member update time, then that time.
    virtual bool NetUpdateGroupUsers(const StGroupKey& group) = 0;

    virtual bool CreateGroup(const kivo::group_create_t& record, const std::string& msgid) = 0;
    // Also keeps the invitation in t_group_action and the invitees in
    // t_groupusers, whether or not the frame went out.
    virtual bool Invite(const StGpObject& object, const std::string& msgid) = 0;
    virtual bool AnswerInvite(const StAnswer& answer, const std::string& msgid) = 0;
    // Without a name the applicant stays empty.
    virtual bool Apply(const StGroupKey& group, const std::string& passcode, const std::string& name,
        const std::string& msgid) = 0;
    // Error 1003 unless the group and the proposer are both named.
    virtual bool ApplyAnwser(const kivo::group_apply_deal_t& record, const std::string& msgid) = 0;
    virtual bool AnswerApply(const StAnswer& answer, const std::string& msgid) = 0;
    virtual bool KickOut(const StGpObject& object, const std::string& msgid) = 0;
    virtual bool Quit(const StGroupKey& group, const std::string& msgid) = 0;
    // Only the attributes held; a negative number counts as not held.
    virtual bool SetAttribute(const StGpAttribute& attribute, const std::string& msgid) = 0;
    // Error 1003 for an empty member list.
    virtual bool SetAdmin(const StGpObject& object, const std::string& msgid) = 0;
    virtual bool RecoverAdmin(const StGpObject& object, const std::string& msgid) = 0;
    // Exactly one member, else nothing is sent.
    virtual bool SetOwner(const StGpObject& object, const std::string& msgid) = 0;
    virtual bool SetVcard(const StGpObject& object, const std::string& msgid) = 0;
    // The option's remainder by 4, with its sign, as decimal text.
    virtual bool SetRecv(const StGroupKey& group, int32_t option, const std::string& msgid) = 0;
    virtual bool Disband(const StGroupKey& group, const std::string& msgid) = 0;
    // Error 1011 for a message id the SDK did not issue.
    virtual bool SetGroupPower(const kivo::power_group_set_t& record, const std::string& msgid) = 0;
    virtual bool SetUserPower(const kivo::power_user_set_t& record, const std::string& msgid) = 0;
    virtual bool SendPowerApply(kivo::power_apply_t record, const std::string& msgid) = 0;

    // roster.db only, each group with the user's own role in it. Selector
    // 0 current groups, 1 removed ones, 0xF000 all.
    virtual std::vector<DbGroupInfo> GetGroups(int32_t selector) = 0;
    virtual DbGroupInfo GetGroup(const StGroupKey& group) = 0;
    virtual std::vector<DbGroupUser> GetGroupUsers(const StGroupKey& group) = 0;
    virtual DbGroupDetail GetGroupDetail(const StGroupKey& group) = 0;
    // The text anywhere in the name or its pinyin spellings.
    virtual std::vector<DbGroupInfo> SearchGroups(const std::string& text, int32_t selector) = 0;
};

class CxSdkGroup : public ISdkGroup {
public:
    explicit CxSdkGroup(IKivoSdk* root)
        : m_root(root)
    {
    }

    bool NetUpdateGroupList() override;
    bool NetUpdateGroupInfo(const StGroupKey& group) override;
    bool NetUpdateGroupUsers(const StGroupKey& group) override;
    bool CreateGroup(const kivo::group_create_t& record, const std::string& msgid) override;
    bool Invite(const StGpObject& object, const std::string& msgid) override;
    bool AnswerInvite(const StAnswer& answer, const std::string& msgid) override;
    bool Apply(const StGroupKey& group, const std::string& passcode, const std::string& name,
        const std::string& msgid) override;
    bool ApplyAnwser(const kivo::group_apply_deal_t& record, const std::string& msgid) override;
    bool AnswerApply(const StAnswer& answer, const std::string& msgid) override;
    bool KickOut(const StGpObject& object, const std::string& msgid) override;
    bool Quit(const StGroupKey& group, const std::string& msgid) override;
    bool SetAttribute(const StGpAttribute& attribute, const std::string& msgid) override;
    bool SetAdmin(const StGpObject& object, const std::string& msgid) override;
    bool RecoverAdmin(const StGpObject& object, const std::string& msgid) override;
    bool SetOwner(const StGpObject& object, const std::string& msgid) override;
    bool SetVcard(const StGpObject& object, const std::string& msgid) override;
    bool SetRecv(const StGroupKey& group, int32_t option, const std::string& msgid) override;
    bool Disband(const StGroupKey& group, const std::string& msgid) override;
    bool SetGroupPower(const kivo::power_group_set_t& record, const std::string& msgid) override;
    bool SetUserPower(const kivo::power_user_set_t& record, const std::string& msgid) override;
    bool SendPowerApply(kivo::power_apply_t record, const std::string& msgid) override;
    std::vector<DbGroupInfo> GetGroups(int32_t selector) override;
    DbGroupInfo GetGroup(const StGroupKey& group) override;
    std::vector<DbGroupUser> GetGroupUsers(const StGroupKey& group) override;
    DbGroupDetail GetGroupDetail(const StGroupKey& group) override;
    std::vector<DbGroupInfo> SearchGroups(const std::string& text, int32_t selector) override;

private:
    // One "get" of the user-data server: false with error 2004 when no reply
    // came, else reply holds the reply parsed.
    template <class Get>
    bool GetUserData(const std::string& server, int64_t updatetime, netkit::JsonDocument& reply, Get get);
    // The user-data code of a status other than 200, and false.
    bool Refused(int64_t status);
    bool Issued(const std::string& msgid);
    template <class Record>
    bool Send(const Record& record, const std::string& msgid);
    // The signed-in user as the store's user key.
    KeyPair UserKey();

    IKivoSdk* m_root; // not owned; outlives the part
};

} // namespace KivoSdk
