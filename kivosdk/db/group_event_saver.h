#pragma once
// CxGroupEventSaver writes the group notices of the collaboration channel into
// the store: the group action history (msg.db), the group and member rows
// (roster.db), and hands the windows one notification in the read result
// (a DbGroupAction, a ReGroupInfo for creation and attributes, a
// StGroupGetOwner for the owner query). Runs on the channel's reader thread.
// Each store operation takes its file's lock; the member rows of one notice
// also run in one transaction under the roster file's lock, so a removal of
// hundreds of members is one journal, not hundreds (a failed statement still
// fails alone, nothing is rolled back).
//
// Store failures are ignored: the notification is delivered all the same. A
// missing body, or one of another command, writes nothing and places no
// notification. Ids, names and rights names from the notice are data: they are
// bound, and a rights name is written only when it names a rights column.

#include "kivosdk/db/db_session.h"
#include "kivosdk/db/sdk_sqlite.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/read_result.h"

#include "kivo/group_notice_records.h"
#include "kivo/message.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace KivoSdk {

// What the saver needs of the SDK root, which implements it.
class IGroupEventRoot {
public:
    virtual ~IGroupEventRoot() = default;
    // A copy of the signed-in account's record: its uid and cid are the own user.
    virtual st_loginfo GetLoginInfo() = 0;
    virtual ISdkSqlite* GetSdkSqlite() = 0;
};

class CxGroupEventSaver {
public:
    explicit CxGroupEventSaver(IGroupEventRoot* root, IDbSession* store = GetDbSession())
        : m_root(root)
        , m_store(store)
    {
    }

    // The commands this saver takes: 4101 to 4131 odd, and 4137.
    static bool IsGroupNotice(int32_t cmd);
    // Dispatches by the header's command; false for a command it does not take
    // and for a missing or unexpected body. The caller filled the result's
    // header already; the handlers fill it again before placing a notification.
    bool SaveGroupNotice(kivo::message& msg, st_msg_base& result);

    bool SaveGroupCreated(kivo::message& msg, st_msg_base& result);    // 4101
    bool SaveGroupInvited(kivo::message& msg, st_msg_base& result);    // 4103
    bool SaveInviteAnswered(kivo::message& msg, st_msg_base& result);  // 4105
    bool SaveGroupApplied(kivo::message& msg, st_msg_base& result);    // 4107
    bool SaveApplyHandled(kivo::message& msg, st_msg_base& result);    // 4109
    bool SaveMembersKicked(kivo::message& msg, st_msg_base& result);   // 4111
    bool SaveMemberQuit(kivo::message& msg, st_msg_base& result);      // 4113
    bool SaveGroupAttributes(kivo::message& msg, st_msg_base& result); // 4115
    bool SaveAdminSet(kivo::message& msg, st_msg_base& result);        // 4117
    bool SaveAdminWithdrawn(kivo::message& msg, st_msg_base& result);  // 4119
    bool SaveOwnerChanged(kivo::message& msg, st_msg_base& result);    // 4121
    bool SaveMemberCard(kivo::message& msg, st_msg_base& result);      // 4123
    bool SaveReceiveSetting(kivo::message& msg, st_msg_base& result);  // 4125
    bool SaveGroupDisbanded(kivo::message& msg, st_msg_base& result);  // 4127
    bool SaveGroupRights(kivo::message& msg, st_msg_base& result);     // 4129, body 1429
    bool SaveUserRights(kivo::message& msg, st_msg_base& result);      // 4131, body 1431
    bool SaveGroupOwnerResult(kivo::message& msg, st_msg_base& result);// 4137

private:
    IDbObj* Db(unsigned kind);
    KeyPair OwnUser();
    void WriteAction(const DbGroupAction& action);
    void WriteRosterRow(global::item_base& row, int32_t kind);
    void DeleteGroupRow(const kivo::group_info& notice);
    void WriteMemberType(
        const kivo::message& msg, const kivo::group_info& group, const kivo::group_user_t& user, int32_t type);
    void WriteMemberGone(
        const kivo::message& msg, const kivo::group_info& group, const kivo::group_user_t& user, int32_t status);
    void WriteMemberAnswer(const kivo::message& msg, const kivo::group_info& group, const kivo::group_user_t& user,
        int32_t status, const std::optional<kivo::power_flags_t>& power, std::optional<int32_t> type = std::nullopt);
    template <class Notice>
    bool SaveRoles(kivo::message& msg, st_msg_base& result, int32_t cmd, std::vector<kivo::group_user_t> Notice::*users,
        int32_t type);

    IGroupEventRoot* m_root;
    IDbSession* m_store;
};

} // namespace KivoSdk
