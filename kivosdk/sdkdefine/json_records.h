#pragma once
// The JSON form of the SDK's records. Every record lists its members once
// (KIVO_RECORD, in table order, bases first) and the three operations below
// walk that list with the wire library's codec, so all records follow the
// same rules: every member written, keys read in any ASCII case, a missing or
// mistyped required member stops the read with
//   required [KivoSdk::<record>.<key>] failed:{<inner>}
// Records of the wire library nested here keep their own texts ("kivo::").
// Stateless; a record or document is used by one thread at a time.
//
// Also the group records carried as JSON: group lists, roles, attribute
// changes, group actions and answers, discussion-group messages.

#include "kivo/codec.h"
#include "kivo/group_records.h"
#include "kivo/identity_records.h"
#include "kivosdk/sdkdefine/group_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KivoSdk {

// ---- the pattern ---------------------------------------------------------

// A new object node of doc, not yet attached to a parent.
template <kivo::codec::record R>
netkit::JsonNode& ToJson(netkit::JsonDocument& doc, const R& record)
{
    return *kivo::to_json(doc, record);
}
template <kivo::codec::record R>
netkit::JsonNode& ToJson(netkit::JsonDocument& doc, const R* record)
{
    return ToJson(doc, *record);
}

template <kivo::codec::record R>
std::string ToJsonText(const R& record)
{
    return kivo::to_json_text(record);
}

// (true, "") or (false, what failed); node is an object, record fresh.
template <kivo::codec::record R>
std::pair<bool, std::string> FromJson(const netkit::JsonNode& node, R& record)
{
    return kivo::from_json(node, record);
}
template <kivo::codec::record R>
std::pair<bool, std::string> FromJson(const netkit::JsonNode& node, R* record)
{
    return FromJson(node, *record);
}

// ---- group records -------------------------------------------------------

// One entry of the user's group list.
struct DbGroupList {
    std::string gid;
    std::string gcid;
    std::string uid;
    std::string cid;
    int32_t flag { 0 };
    int32_t type { 0 };
    DbGroupInfo fixedgroups;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(DbGroupList, KIVO_REQ(gid), KIVO_REQ(gcid), KIVO_REQ(uid), KIVO_REQ(cid), KIVO_OPT(flag),
        KIVO_OPT(type), KIVO_OPT(fixedgroups))
};

struct DbRole {
    int32_t iRole { 0 };

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(DbRole, KIVO_REQ(iRole))
};

// Group attributes where only the ones that are set are held.
struct StGpAttribute {
    std::string gid;
    std::string cid;
    std::optional<std::string> name;
    std::optional<std::string> topic;
    std::optional<int32_t> type;
    std::optional<int32_t> maxnum;
    std::optional<int32_t> auth;
    std::optional<int32_t> rxflag;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StGpAttribute, KIVO_OPT(gid), KIVO_OPT(cid), KIVO_OPT(name), KIVO_OPT(topic), KIVO_OPT(type),
        KIVO_OPT(maxnum), KIVO_OPT(auth), KIVO_OPT(rxflag))
};

// The pair operations of the info text are the wire library's.
using kvmanager = kivo::kvmanager;

struct key_value {
    std::string key;
    std::string value;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(key_value, KIVO_REQ(key), KIVO_REQ(value))
};

// The object of a group action, as the meeting core gets it on the bus.
struct StGpObject : kvmanager {
    std::string gid;
    std::string cid;
    std::string passcode;
    bool cancel { false };
    std::vector<kivo::group_user_t> lMember;

    StGpObject() = default;
    StGpObject(const StGpObject&) = default;
    StGpObject(StGpObject&&) = default;
    StGpObject& operator=(const StGpObject&) = default;
    StGpObject& operator=(StGpObject&&) = default;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD_EXTENDS(StGpObject, kvmanager, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_OPT(passcode),
        KIVO_OPT(cancel), KIVO_OPT(lMember))
};

// The answer to an application or an invitation.
struct StAnswer : kvmanager {
    kivo::object obj_owner;
    kivo::object obj_user;
    bool bAgree { false };

    StAnswer() = default;
    StAnswer(const StAnswer&) = default;
    StAnswer(StAnswer&&) = default;
    StAnswer& operator=(const StAnswer&) = default;
    StAnswer& operator=(StAnswer&&) = default;

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD_EXTENDS(StAnswer, kvmanager, KIVO_OPT(obj_owner), KIVO_OPT(obj_user), KIVO_OPT(bAgree))
};

// The action in the "body" of a discussion-group message.
struct StMtGroupAction {
    std::string event;
    std::string action;
    std::string mgid;
    int32_t reason { 0 };
    std::string team_id;
    std::string team_title;
    bool mode_join { false };
    bool mode_apply { false };
    std::string sub_meeting_id;
    std::string kivo_gid;
    std::string kivo_passcode;
    std::string cid;
    std::string uid;
    std::string name;
    int32_t status { 0 };

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StMtGroupAction, KIVO_REQ(event), KIVO_OPT(action), KIVO_OPT(mgid), KIVO_OPT(reason),
        KIVO_OPT(team_id), KIVO_OPT(team_title), KIVO_OPT(mode_join), KIVO_OPT(mode_apply),
        KIVO_OPT(sub_meeting_id), KIVO_OPT(kivo_gid), KIVO_OPT(kivo_passcode), KIVO_OPT(cid), KIVO_OPT(uid),
        KIVO_OPT(name), KIVO_OPT(status))
};

// The envelope of a discussion-group message.
struct StMtGroupNotify {
    kivo::ExFromer from;
    kivo::ExRecver to;
    kivo::ExSession sess;
    int32_t type { 0 };

    static constexpr const char* kRecordSpace = "KivoSdk";
    KIVO_RECORD(StMtGroupNotify, KIVO_OPT(from), KIVO_OPT(to), KIVO_OPT(sess), KIVO_OPT(type))
};

} // namespace KivoSdk
