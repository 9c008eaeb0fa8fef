#pragma once
// The service's notices of group changes, and its answer to the question for
// a group's owner. Read only (the administrator notice, which the client also
// sends, is in group_records.h). Every notice but the creation one starts with
// the group's required "gid" and "cid" and its optional "name"; its own fields
// are all optional. Each arrives under its own command number. Plain values.

#include "kivo/codec.h"
#include "kivo/group_records.h"
#include "kivo/interface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The rights and settings that come with an accepted invitation or
// application; the local store keeps them with the member under these names.
struct power_flags_t {
    int32_t audio { 1 };
    int32_t share { 1 };
    int32_t note { 1 };
    int32_t speak { 1 };
    int32_t cname { 1 };
    int32_t sort { 0 };
    int32_t avctl { 0 };
    int32_t video { 1 };

    bool operator==(const power_flags_t&) const = default;

    KIVO_RECORD(power_flags_t, KIVO_OPT(audio), KIVO_OPT(share), KIVO_OPT(note), KIVO_OPT(speak), KIVO_OPT(cname),
                KIVO_OPT(sort), KIVO_OPT(avctl), KIVO_OPT(video))
};

// A group was created; every field is required.
struct group_create_notify_t : IInterface {
    static constexpr int32_t kCmd = 4101;
    int32_t Cmd() const override { return kCmd; }

    std::string gid;
    std::string cid;
    std::string name;
    std::string topic;
    int32_t type { 0 };
    int32_t maxnum { 0 };
    int32_t auth { 0 };

    KIVO_RECORD(group_create_notify_t, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_REQ(name), KIVO_REQ(topic), KIVO_REQ(type),
                KIVO_REQ(maxnum), KIVO_REQ(auth))
};

// Someone was invited, or an invitation withdrawn.
struct group_invited_notify_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 4103;
    int32_t Cmd() const override { return kCmd; }

    bool cancel { false };
    group_user_t inviter;
    std::optional<group_user_t> invitee;

    KIVO_RECORD_EXTENDS(group_invited_notify_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(cancel), KIVO_OPT(inviter),
                        KIVO_OPT(invitee))
};

// An invitation was answered.
struct group_invited_deal_notify_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 4105;
    int32_t Cmd() const override { return kCmd; }

    group_user_t inviter;
    group_user_t invitee;
    std::string response;
    std::optional<power_flags_t> power;

    KIVO_RECORD_EXTENDS(group_invited_deal_notify_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(inviter),
                        KIVO_OPT(invitee), KIVO_OPT(response), KIVO_OPT(power))
};

// Someone applied to join.
struct group_apply_notify_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 4107;
    int32_t Cmd() const override { return kCmd; }

    group_user_t proposer;

    KIVO_RECORD_EXTENDS(group_apply_notify_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(proposer))
};

// An application was handled.
struct group_apply_deal_notify_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 4109;
    int32_t Cmd() const override { return kCmd; }

    group_user_t auditor;
    group_user_t proposer;
    std::string response;
    std::optional<power_flags_t> power;

    KIVO_RECORD_EXTENDS(group_apply_deal_notify_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(auditor),
                        KIVO_OPT(proposer), KIVO_OPT(response), KIVO_OPT(power))
};

// Members were removed.
struct group_kickout_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4111;
    int32_t Cmd() const override { return kCmd; }

    group_user_t kicker;
    std::vector<group_user_t> out;

    KIVO_RECORD_EXTENDS(group_kickout_notify_t, group_info, KIVO_OPT(kicker), KIVO_OPT(out))
};

// A member left.
struct group_quit_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4113;
    int32_t Cmd() const override { return kCmd; }

    group_user_t quitter;

    KIVO_RECORD_EXTENDS(group_quit_notify_t, group_info, KIVO_OPT(quitter))
};

// Attributes changed; one that was not sent stays absent, unlike one sent as 0.
struct group_attribute_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4115;
    int32_t Cmd() const override { return kCmd; }

    std::optional<std::string> topic;
    std::optional<int32_t> type;
    std::optional<int32_t> maxnum;
    std::optional<int32_t> auth;
    group_user_t handler;

    KIVO_RECORD_EXTENDS(group_attribute_notify_t, group_info, KIVO_OPT(topic), KIVO_OPT(type), KIVO_OPT(maxnum),
                        KIVO_OPT(auth), KIVO_OPT(handler))
};

// An administrator right was withdrawn.
struct group_recover_admin_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4119;
    int32_t Cmd() const override { return kCmd; }

    group_user_t handler;
    std::vector<group_user_t> member;

    KIVO_RECORD_EXTENDS(group_recover_admin_notify_t, group_info, KIVO_OPT(handler), KIVO_OPT(member))
};

// The owner changed.
struct group_set_owner_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4121;
    int32_t Cmd() const override { return kCmd; }

    group_user_t handler;
    group_user_t owner;
    int32_t reason { 0 };

    KIVO_RECORD_EXTENDS(group_set_owner_notify_t, group_info, KIVO_OPT(handler), KIVO_OPT(owner), KIVO_OPT(reason))
};

// Members' group cards changed.
struct group_vcard_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4123;
    int32_t Cmd() const override { return kCmd; }

    group_user_t handler;
    std::vector<group_user_t> user;

    KIVO_RECORD_EXTENDS(group_vcard_notify_t, group_info, KIVO_OPT(handler), KIVO_OPT(user))
};

// This user's receive setting of the group changed.
struct group_recv_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4125;
    int32_t Cmd() const override { return kCmd; }

    std::string rxflag;

    KIVO_RECORD_EXTENDS(group_recv_notify_t, group_info, KIVO_OPT(rxflag))
};

// The group was disbanded.
struct group_disbanded_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4127;
    int32_t Cmd() const override { return kCmd; }

    KIVO_RECORD_EXTENDS(group_disbanded_notify_t, group_info)
};

// The answer to the question for a group's owner; every field optional, and
// "cid" before "gid".
struct group_getowner_result : IInterface {
    static constexpr int32_t kCmd = 4137;
    int32_t Cmd() const override { return kCmd; }

    std::string cid;
    std::string gid;
    std::string opt;
    int32_t reason { 0 };
    int32_t errcode { 0 };
    int32_t auth { 0 };

    KIVO_RECORD(group_getowner_result, KIVO_OPT(cid), KIVO_OPT(gid), KIVO_OPT(opt), KIVO_OPT(reason),
                KIVO_OPT(errcode), KIVO_OPT(auth))
};

} // namespace kivo
