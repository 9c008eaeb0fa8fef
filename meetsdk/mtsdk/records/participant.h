#pragma once
// The people of a room and what the signed-in user may do: participants, a
// participant's role and removal, the user's permissions, and the short user
// record that other room records embed. Ids of the argument records go into
// request paths; those records are never sent whole.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// One participant: an element of the participants reply and of Participants._users.
struct User {
    std::string userName;
    std::string userId;
    std::string participantId;

    bool operator==(const User&) const = default;
    MTSDK_RECORD(User, MTSDK_REQ(userName), MTSDK_OPT(userId), MTSDK_REQ(participantId))
};

struct UserInfo {
    std::string userId;
    std::string authToken;

    bool operator==(const UserInfo&) const = default;
    MTSDK_RECORD(UserInfo, MTSDK_OPT(userId), MTSDK_REQ(authToken))
};

// A meeting user as room records embed it (the room's compere, a layout cell's user).
struct meet_user_t {
    std::string uid;
    std::string cid;
    std::string name;

    bool operator==(const meet_user_t&) const = default;
    MTSDK_RECORD(meet_user_t, MTSDK_REQ(uid), MTSDK_REQ(cid), MTSDK_OPT(name))
};

struct KickParticipantReq {
    std::string room_id;
    std::string participant_id;

    bool operator==(const KickParticipantReq&) const = default;
    MTSDK_RECORD(KickParticipantReq, MTSDK_REQ(room_id), MTSDK_REQ(participant_id))
};

struct KickParticipantRes {
    bool operator==(const KickParticipantRes&) const = default;
    MTSDK_RECORD(KickParticipantRes)
};

struct QueryParticipantRoleReq {
    std::string room_id;
    std::string cid;
    std::string uid;

    bool operator==(const QueryParticipantRoleReq&) const = default;
    MTSDK_RECORD(QueryParticipantRoleReq, MTSDK_REQ(room_id), MTSDK_REQ(cid), MTSDK_REQ(uid))
};

struct QueryParticipantRoleRes {
    int32_t role { 0 }; // a number here, a text in session_token_info_t

    bool operator==(const QueryParticipantRoleRes&) const = default;
    MTSDK_RECORD(QueryParticipantRoleRes, MTSDK_REQ(role))
};

// The user's permissions, as the permission reply holds them at its top level.
struct UserPermission {
    std::string resolution;
    int32_t multiview { 0 };
    int32_t partyLimit { 0 };
    int32_t record { 0 };
    int32_t status { 0 };

    bool operator==(const UserPermission&) const = default;
    MTSDK_RECORD(UserPermission, MTSDK_REQ(resolution), MTSDK_REQ(multiview), MTSDK_REQ(partyLimit),
                 MTSDK_REQ(record), MTSDK_REQ(status))
};

struct UserPermissionReq {
    bool operator==(const UserPermissionReq&) const = default;
    MTSDK_RECORD(UserPermissionReq)
};

// The client fills `permission` from the reply's top-level object; the record's
// own codec uses the member "permission" like any other.
struct UserPermissionRes {
    UserPermission permission;

    bool operator==(const UserPermissionRes&) const = default;
    MTSDK_RECORD(UserPermissionRes, MTSDK_REQ(permission))
};

} // namespace mtsdk
