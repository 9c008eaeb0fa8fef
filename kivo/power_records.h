#pragma once
// Records of rights in a group: an application for a right, the setting of a
// right for the whole group or for chosen members, and the service's notices
// of both. The two setting records also travel on the bus as values; a copy
// takes every field, the member lists included. Fields are in wire order,
// bases first, every one optional for the reader. Plain values.

#include "kivo/codec.h"
#include "kivo/group_records.h"
#include "kivo/interface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// An application for a right ("type", such as "audio" or "share") in a group.
struct power_apply_t : kvmanager, IInterface {
    static constexpr int32_t kCmd = 1433;
    int32_t Cmd() const override { return kCmd; }

    std::string gid;
    std::string cid;
    std::string type;

    KIVO_RECORD_EXTENDS(power_apply_t, kvmanager, KIVO_OPT(gid), KIVO_OPT(cid), KIVO_OPT(type))
};

// The service's notice of an application, with the applicant. Read only.
struct power_apply_down_t : power_apply_t {
    static constexpr int32_t kCmd = 4133;
    int32_t Cmd() const override { return kCmd; }

    std::string name;
    group_user_t applicant;

    KIVO_RECORD_EXTENDS(power_apply_down_t, power_apply_t, KIVO_OPT(name), KIVO_OPT(applicant))
};

// One right and its value.
struct power_set_item_t {
    std::string type;
    int32_t value { 0 };

    bool operator==(const power_set_item_t&) const = default;

    KIVO_RECORD(power_set_item_t, KIVO_OPT(type), KIVO_OPT(value))
};

// Sets a right for the whole group.
struct power_group_set_t : IInterface {
    static constexpr int32_t kCmd = 1429;
    int32_t Cmd() const override { return kCmd; }

    int32_t act_mode { 0 };
    std::string gid;
    std::string cid;
    power_set_item_t set;

    KIVO_RECORD(power_group_set_t, KIVO_OPT(act_mode), KIVO_OPT(gid), KIVO_OPT(cid), KIVO_OPT(set))
};

// Sets a right for the members listed.
struct power_user_set_t : power_group_set_t {
    static constexpr int32_t kCmd = 1431;
    int32_t Cmd() const override { return kCmd; }

    std::vector<group_user_t> user;

    KIVO_RECORD_EXTENDS(power_user_set_t, power_group_set_t, KIVO_OPT(user))
};

// The service's notice of a group-wide setting. It arrives under
// kReceivedCmd and keeps the setting's own number. Read only.
struct power_group_set_down_t : power_group_set_t {
    static constexpr int32_t kReceivedCmd = 4129;

    std::string name;
    group_user_t handler;
    std::vector<group_user_t> exclude_users;

    KIVO_RECORD_EXTENDS(power_group_set_down_t, power_group_set_t, KIVO_OPT(name), KIVO_OPT(handler),
                        KIVO_OPT(exclude_users))
};

// The service's notice of a setting for chosen members. It arrives under
// kReceivedCmd and keeps the setting's own number. Read only.
struct power_user_set_down_t : power_user_set_t {
    static constexpr int32_t kReceivedCmd = 4131;

    std::string name;
    group_user_t handler;

    KIVO_RECORD_EXTENDS(power_user_set_down_t, power_user_set_t, KIVO_OPT(name), KIVO_OPT(handler))
};

} // namespace kivo
