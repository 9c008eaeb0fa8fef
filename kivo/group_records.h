#pragma once
// Records of the collaboration service's groups: the group member, the two
// bases that group records share, and the requests with which the client
// creates and manages groups. The requests are written only; the member is
// read and written (also inside the notices of group_notice_records.h, by the
// local store and as a bus argument). Fields are in wire order, bases first.
// Plain values: a record belongs to whoever holds it, on one thread at a time.

#include "kivo/codec.h"
#include "kivo/interface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// A group member. Its name is held apart: never set, it is written as null.
// A copy always has a name (the source's, or an empty one), so the members of
// a list, which are copies of a fresh member, never write null; a move keeps
// the name as it is.
struct group_user_t {
    std::string uid;
    std::string cid;
    std::optional<std::string> name;
    int32_t type { 0 };

    group_user_t() = default;
    group_user_t(const group_user_t& other)
        : uid(other.uid)
        , cid(other.cid)
        , name(other.name.value_or(std::string()))
        , type(other.type)
    {
    }
    group_user_t& operator=(const group_user_t& other)
    {
        if (this != &other) {
            uid = other.uid;
            cid = other.cid;
            name = other.name.value_or(std::string());
            type = other.type;
        }
        return *this;
    }
    group_user_t(group_user_t&&) noexcept = default;
    group_user_t& operator=(group_user_t&&) noexcept = default;

    // The name, or an empty text when it was never set.
    std::string GetOptionalText() const { return name.value_or(std::string()); }
    // The name becomes a copy of text (an empty one included).
    void SetOptionalText(std::string_view text) { name.emplace(text); }

    bool operator==(const group_user_t&) const = default;

    KIVO_RECORD(group_user_t, KIVO_REQ(uid), KIVO_REQ(cid), KIVO_OPT(name), KIVO_OPT(type))
};

// ---- bases ---------------------------------------------------------------

// The group that a request or notice is about. Its fields come first.
class group_info {
public:
    virtual ~group_info() = default;

    std::string gid;
    std::string cid;
    std::optional<std::string> name;

    // A given name replaces the held one (an empty one included); null changes nothing.
    void set_name(const std::string* text)
    {
        if (text)
            name = *text;
    }

    KIVO_RECORD(group_info, KIVO_REQ(gid), KIVO_REQ(cid), KIVO_OPT(name))

protected:
    group_info() = default;
    group_info(const group_info&) = default;
    group_info(group_info&&) = default;
    group_info& operator=(const group_info&) = default;
    group_info& operator=(group_info&&) = default;
};

// The text of a request or notice ("info", a JSON object) and the key/value
// pairs that it stands for. Only "info" goes on the wire; the pairs are made
// from it on the first request for them, and writing pairs rewrites it.
class kvmanager {
public:
    using key_value = std::pair<std::string, std::string>;

    virtual ~kvmanager() = default;

    std::string info;

    // The pairs become these, and info one JSON object of text members in
    // their order (a repeated key is written twice).
    void SetKeyValues(std::vector<key_value> pairs);
    // The pairs; while there are none, they are first read from info: one per
    // member of its object, in text order, the member's text as the value
    // (empty for null, an object or an array). Info that is no JSON object
    // gives none, and is read again on the next call.
    const std::vector<key_value>& KeyValues();

    KIVO_RECORD(kvmanager, KIVO_OPT(info))

protected:
    kvmanager() = default;
    kvmanager(const kvmanager&) = default;
    kvmanager(kvmanager&&) = default;
    kvmanager& operator=(const kvmanager&) = default;
    kvmanager& operator=(kvmanager&&) = default;

private:
    std::vector<key_value> m_pairs;
};

// ---- requests ------------------------------------------------------------

// Invites members, or withdraws an invitation ("cancel").
struct group_invite_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 1403;
    int32_t Cmd() const override { return kCmd; }

    bool cancel { false };
    std::optional<group_user_t> inviter;
    std::vector<group_user_t> invitee;

    KIVO_RECORD_EXTENDS(group_invite_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(cancel), KIVO_OPT(inviter),
                        KIVO_OPT(invitee))
};

// Answers an invitation.
struct group_invited_deal_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 1405;
    int32_t Cmd() const override { return kCmd; }

    group_user_t inviter;
    std::optional<group_user_t> invitee;
    std::string response;

    KIVO_RECORD_EXTENDS(group_invited_deal_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(inviter),
                        KIVO_OPT(invitee), KIVO_OPT(response))
};

// Applies to join, with the group's pass code.
struct group_apply_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1407;
    int32_t Cmd() const override { return kCmd; }

    std::string passcode;
    group_user_t proposer;

    KIVO_RECORD_EXTENDS(group_apply_t, group_info, KIVO_OPT(passcode), KIVO_OPT(proposer))
};

// Answers an application.
struct group_apply_deal_t : group_info, IInterface, kvmanager {
    static constexpr int32_t kCmd = 1409;
    int32_t Cmd() const override { return kCmd; }

    group_user_t proposer;
    std::string response;

    KIVO_RECORD_EXTENDS(group_apply_deal_t, KIVO_BASES(group_info, kvmanager), KIVO_OPT(proposer),
                        KIVO_OPT(response))
};

// Removes members.
struct group_kickout_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1411;
    int32_t Cmd() const override { return kCmd; }

    std::vector<group_user_t> out;

    KIVO_RECORD_EXTENDS(group_kickout_t, group_info, KIVO_OPT(out))
};

// Leaves the group.
struct group_quit_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1413;
    int32_t Cmd() const override { return kCmd; }

    std::vector<group_user_t> quitter;

    KIVO_RECORD_EXTENDS(group_quit_t, group_info, KIVO_OPT(quitter))
};

// Changes the attributes that it holds; the others go out as null.
struct group_set_attribute_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1415;
    int32_t Cmd() const override { return kCmd; }

    std::optional<std::string> topic;
    std::optional<int32_t> type;
    std::optional<int32_t> maxnum;
    std::optional<int32_t> auth;
    std::optional<int32_t> rxflag;

    // A given topic replaces the held one; a given number replaces its value
    // when it is 0 or more. Null (and a negative number) changes nothing.
    void set_topic(const std::string* value)
    {
        if (value)
            topic = *value;
    }
    void set_type(const int32_t* value) { SetCount(type, value); }
    void set_maxnum(const int32_t* value) { SetCount(maxnum, value); }
    void set_auth(const int32_t* value) { SetCount(auth, value); }
    void set_rxflag(const int32_t* value) { SetCount(rxflag, value); }

    KIVO_RECORD_EXTENDS(group_set_attribute_t, group_info, KIVO_OPT(topic), KIVO_OPT(type), KIVO_OPT(maxnum),
                        KIVO_OPT(auth), KIVO_OPT(rxflag))

private:
    static void SetCount(std::optional<int32_t>& field, const int32_t* value)
    {
        if (value && *value >= 0)
            field = *value;
    }
};

// Makes members administrators. The service's notice of it has the same
// number and fields, so this one record is both written and read.
struct group_admin_notify_t : group_info, IInterface {
    static constexpr int32_t kCmd = 4117;
    int32_t Cmd() const override { return kCmd; }

    group_user_t handler;
    std::vector<group_user_t> admin;

    KIVO_RECORD_EXTENDS(group_admin_notify_t, group_info, KIVO_OPT(handler), KIVO_OPT(admin))
};

// Withdraws the administrator right of members.
struct group_recover_admin_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1419;
    int32_t Cmd() const override { return kCmd; }

    group_user_t handler;
    std::vector<group_user_t> member;

    KIVO_RECORD_EXTENDS(group_recover_admin_t, group_info, KIVO_OPT(handler), KIVO_OPT(member))
};

// Hands the group to a new owner.
struct group_set_owner_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1421;
    int32_t Cmd() const override { return kCmd; }

    std::string passcode;
    group_user_t owner;

    KIVO_RECORD_EXTENDS(group_set_owner_t, group_info, KIVO_OPT(passcode), KIVO_OPT(owner))
};

// Changes members' group cards.
struct group_set_vcard_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1423;
    int32_t Cmd() const override { return kCmd; }

    std::vector<group_user_t> user;

    KIVO_RECORD_EXTENDS(group_set_vcard_t, group_info, KIVO_OPT(user))
};

// Sets how this user receives the group's messages (a text, such as "2").
struct group_set_recv_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1425;
    int32_t Cmd() const override { return kCmd; }

    std::string rxflag;

    KIVO_RECORD_EXTENDS(group_set_recv_t, group_info, KIVO_OPT(rxflag))
};

// Disbands the group: the group's three fields only.
struct group_disbanded_t : group_info, IInterface {
    static constexpr int32_t kCmd = 1427;
    int32_t Cmd() const override { return kCmd; }

    KIVO_RECORD_EXTENDS(group_disbanded_t, group_info)
};

// Creates a group. Nothing sends it yet; its number is the one whose answer,
// 1402, the dispatcher already reads as a generic reply.
struct group_create_t : IInterface {
    static constexpr int32_t kCmd = 1401;
    int32_t Cmd() const override { return kCmd; }

    std::string name;
    std::optional<std::string> topic;
    uint32_t type { 0 };
    int32_t maxnum { 0 };
    int32_t auth { 0 };
    std::vector<group_user_t> user;

    KIVO_RECORD(group_create_t, KIVO_REQ(name), KIVO_OPT(topic), KIVO_REQ(type), KIVO_REQ(maxnum), KIVO_REQ(auth),
                KIVO_OPT(user))
};

} // namespace kivo
