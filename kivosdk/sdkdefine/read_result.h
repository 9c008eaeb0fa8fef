#pragma once
// The result of reading one message from the collaboration channel: the
// message's header fields and at most one notification for the windows. Moved,
// never copied; it owns its notification.

#include "kivo/message.h"
#include "kivosdk/sdkdefine/group_records.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KivoSdk {

struct st_msg_base {
    st_msg_base() = default;
    st_msg_base(st_msg_base&&) = default;
    st_msg_base& operator=(st_msg_base&&) = default;
    st_msg_base(const st_msg_base&) = delete;
    st_msg_base& operator=(const st_msg_base&) = delete;

    // Replaces (and frees) the notification held before.
    void SetResult(std::unique_ptr<IReBase> notification) { record = std::move(notification); }

    int32_t cmd { 0 };
    std::string ctype;
    std::string stype;
    std::string id;
    std::unique_ptr<IReBase> record;
};

// Copies the header's cmd, ctype, stype and id into the result; a message
// without a command (a ping or pong frame) leaves cmd 0.
inline void FillResultHeader(const kivo::message& msg, st_msg_base& result)
{
    result.cmd = msg.get_cmd() > 0 ? msg.get_cmd() : 0;
    result.ctype = msg.get_ctype();
    result.stype = msg.get_stype();
    result.id = msg.get_id();
}

} // namespace KivoSdk
