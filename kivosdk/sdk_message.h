#pragma once
// CxSdkMessage: the stored chat messages of the signed-in user in msg.db. It
// keeps nothing itself and fetches the message store anew on every operation,
// on the caller's thread (the channel's reader for history pages and status
// notices). Values from the service or the caller are bound as parameters;
// only fixed table names and operators are formatted into statements.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <string>
#include <vector>

namespace KivoSdk {

class IDbObj;

class CxSdkMessage : public ISdkMessage {
public:
    explicit CxSdkMessage(IKivoSdk* root)
        : m_root(root)
    {
    }

    bool DeleteMsg(const st_iteminfo& item, const std::string& msgid) override;
    int64_t SaveHistoryMsgs(
        const kivo::request_history_down_t& page, const StChatTarget& target, int64_t& count) override;
    bool SetMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status) override;
    bool SetMsgReadByTime(const StChatTarget& target, int64_t time) override;
    bool SetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids) override;
    bool LocalSetMsgsRead(const StChatTarget& target, const std::vector<std::string>& msgids) override;
    bool LocalSetMsgStatus(const StChatTarget& target, int64_t time) override;
    bool LocalSetMsgsStatus(const StChatTarget& target, const std::vector<std::string>& msgids, int32_t status) override;
    bool LocalSetOneMsgStatus(const StChatTarget& target, const std::string& msgid, int32_t status) override;
    int32_t GetUnreadCount(const StChatTarget& target) override;
    int64_t GetHistoryUpdateTime(const StChatTarget& target) override;
    void SetHistoryUpdateTime(const StChatTarget& target, int64_t time) override;
    st_msg_query SelectHistory(const StChatTarget& target, StHistoryQuery& query) override;

private:
    IDbObj* Store();
    bool SendReport(kivo::message_status_t& report, const StChatTarget& target);

    IKivoSdk* m_root; // not owned; outlives the part
};

} // namespace KivoSdk
