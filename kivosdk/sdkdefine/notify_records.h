#pragma once
// The notifications the channel hands up to the windows, beside the chat and
// group records: each is one heap record told apart by its Type and owned by
// the read result that carries it (st_msg_base). Consumers copy what they
// keep; the dispatcher deletes the record after the call.

#include "kivo/chat_records.h"
#include "kivo/identity_records.h"
#include "kivo/interface.h"
#include "kivo/power_records.h"
#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/json_records.h"

#include <cstdint>
#include <map>
#include <string>

namespace KivoSdk {

// Type numbers of the records.
enum : int32_t {
    RE_MSG_REPLY = 0, RE_CHAT = 1, RE_GROUP_ACTION = 4, RE_GROUP_INFO = 5, RE_PUSH_RESULT = 6,
    RE_LOGOUT_RESULT = 8, RE_KICKED = 9, RE_HISTORY = 12, RE_MSG_STATUS = 13, RE_DEV_NOTIFY = 14,
    RE_GROUP_OWNER = 15, RE_PUSH_UNREGISTERED = 16, RE_FIXED_GROUP_MESSAGE = 40, RE_BIND_APP_ID = 103,
    RE_UNBIND_APP_ID = 105, RE_UNKNOWN = 1000, RE_NORMAL_MESSAGE = 1010, RE_DOC_SHARE_START = 3071,
    RE_DOC_SHARE_END = 3072, RE_DOC_SHARE_FILE_STATUS = 3079, RE_POWER_APPLY = 4133, RE_DOC_SHARE_ACTION = 6173,
    RE_CHAT_ROOM = 65337,
};

// The service's reply to a sent one-to-one (1102) or group (1302) message.
class ReMsgReply : public IReBase {
public:
    int32_t GetType() const override { return RE_MSG_REPLY; }
    int32_t cmd { 0 };
    int32_t status { 0 };
    std::string id, info;
    std::string extra1, extra2;
    int32_t value1 { 0 }, value2 { 0 };
};

// The result of a push registration (1108); 1110's under its own type.
class st_push_res : public IReBase {
public:
    explicit st_push_res(int32_t type = RE_PUSH_RESULT) : m_type(type) {}
    int32_t GetType() const override { return m_type; }
    int32_t cmd { 0 };
    std::string id, info;
    int32_t status { 0 };

private:
    int32_t m_type;
};

// A message status notice (5101) of one session.
class StMsgStatus : public IReBase {
public:
    int32_t GetType() const override { return RE_MSG_STATUS; }
    std::string sessionId, sessionCid, reserved;
};

// A device of the account came online or went away (100).
class CxDevNotify : public IReBase {
public:
    int32_t GetType() const override { return RE_DEV_NOTIFY; }
    bool online { true };
    std::string devId, devType;
};

// The application id of a chat room bound (103) or unbound (105).
template <int32_t kType>
class CxAppIdNotify : public IReBase {
public:
    int32_t GetType() const override { return kType; }
    int32_t cmd { 0 };
    std::string id, appId, toCid, toUid, toDev;
    int64_t ts { 0 };
    int32_t status { 0 };
    std::string info;
};
using CxBindAppIdNotify = CxAppIdNotify<RE_BIND_APP_ID>;
using CxUnBindAppIdNotify = CxAppIdNotify<RE_UNBIND_APP_ID>;

// Any chat-room message; its real command is cmd.
class CxChatMessage : public IReBase {
public:
    int32_t GetType() const override { return RE_CHAT_ROOM; }
    int32_t cmd { 0 };
    std::string id;
    std::map<std::string, std::string> headers;
    std::string body;
};

// The group a fixed-group message belongs to.
struct StGroupRef {
    std::string cid, gid, name;
    int32_t type { -1 };
};

// A fixed-group message to every member (3107, 3125, 3127); the document
// share subclasses differ only in their type.
class CxFixedGroupToAllMessageNotify : public IReBase {
public:
    int32_t GetType() const override { return RE_FIXED_GROUP_MESSAGE; }
    int32_t cmd { 0 };
    std::string id, gid, appId;
    int64_t ts { 0 };
    std::string fromCid, fromUid, fromDev, toCid, toUid, toDev;
    kivo::ExFromer sender;
    StGroupRef session;
    std::string body;
};

template <int32_t kType>
class CxDocShareNotify : public CxFixedGroupToAllMessageNotify {
public:
    int32_t GetType() const override { return kType; }
};
using CxDocShareStartNotify = CxDocShareNotify<RE_DOC_SHARE_START>;
using CxDocShareEndNotify = CxDocShareNotify<RE_DOC_SHARE_END>;
using CxDocShareFileStatusNotify = CxDocShareNotify<RE_DOC_SHARE_FILE_STATUS>;
using CxDocShareActionNotify = CxDocShareNotify<RE_DOC_SHARE_ACTION>;

// The type a fixed-group message's inner command makes.
constexpr int32_t FixedGroupNotifyType(int32_t innerCmd)
{
    if (innerCmd == 3071 || innerCmd == 3072 || innerCmd == 3079)
        return innerCmd;
    if (innerCmd >= 3073 && innerCmd <= 3100)
        return RE_DOC_SHARE_ACTION;
    return RE_FIXED_GROUP_MESSAGE;
}

// A discussion-group action carried in a fixed-group message.
class StNormalMessage : public IReBase {
public:
    int32_t GetType() const override { return RE_NORMAL_MESSAGE; }
    std::string text;
    StMtGroupNotify envelope;
    StMtGroupAction action;
};

// A message the plain handler does not understand: its body text.
class st_re_unknow : public IReBase {
public:
    int32_t GetType() const override { return RE_UNKNOWN; }
    std::string text;
};

struct StSessionRef {
    std::string id, cid;
};

// Logout result (8), kicked out (9) and history result (12).
class SvResultSt : public IReBase {
public:
    explicit SvResultSt(int32_t type = 0) : type(type) {}
    int32_t GetType() const override { return type; }
    int32_t type { 0 };
    int32_t status { 0 };
    int32_t subtype { 0 };
    int32_t count { 0 };
    int64_t value { 0 };
    std::string id, info;
    StSessionRef session;
};

// A right applied for in a group, as the service pushed it (4133).
class StPowerApply : public kivo::power_apply_down_t, public IReBase {
public:
    int32_t GetType() const override { return RE_POWER_APPLY; }
    // The application's texts, its key/value list and the applicant.
    void CopyFrom(const kivo::power_apply_down_t& from) { static_cast<kivo::power_apply_down_t&>(*this) = from; }
};

// The decoded body when its command is cmd, else null.
inline kivo::IInterface* AsBody(kivo::IInterface* body, int32_t cmd)
{
    return body && body->Cmd() == cmd ? body : nullptr;
}

// The whole application record of a 4133 body, else null.
inline kivo::power_apply_down_t* AsPowerApply(kivo::IInterface* body)
{
    return AsBody(body, kivo::power_apply_down_t::kCmd) ? dynamic_cast<kivo::power_apply_down_t*>(body) : nullptr;
}

} // namespace KivoSdk
