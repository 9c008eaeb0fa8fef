#pragma once
// The caller's records of outgoing chat messages: one receiver, or several.
// The id must come from the SDK's id registry; the parts are owned.

#include "kivosdk/sdkdefine/message_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KivoSdk {

struct SendSruct {
    int64_t time { 0 };
    std::string id;
    SubMsgList parts;
    std::string peer_uid, peer_cid, peer_name; // a group's id for a group message
    int32_t type { 1 }; // 2 a group message
};

struct MultiSendSruct {
    int64_t time { 0 };
    std::string id;
    SubMsgList parts;

    // id, cid, name, type
    void AddRecipient(const std::string& id, const std::string& cid, const std::string& name, int32_t type)
    {
        m_recipients.push_back({ id, cid, name, type });
    }
    const std::vector<st_iteminfo>& Recipients() const { return m_recipients; }

private:
    std::vector<st_iteminfo> m_recipients;
};

// A status change of one sent message (t_chat_message or t_group_message).
using MsgStatusRow = st_msg_update;

} // namespace KivoSdk
