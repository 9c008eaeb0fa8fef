#pragma once
// Records beside a room's configuration: the passwords of a room made from a
// template, a room's participant list and the participants query. The
// participants reply is an array of User at its top level; GetParticipantRes
// only names its shape.

#include "meetsdk/mtsdk/records/participant.h"

namespace mtsdk {

struct PasswdPair {
    std::string host;
    std::string participant;
    std::string visitor;

    bool operator==(const PasswdPair&) const = default;
    MTSDK_RECORD(PasswdPair, MTSDK_REQ(host), MTSDK_REQ(participant), MTSDK_REQ(visitor))
};

struct Participants {
    std::vector<User> _users;

    bool operator==(const Participants&) const = default;
    MTSDK_RECORD(Participants, MTSDK_REQ(_users))
};

struct GetParticipantReq {
    std::string room_id;

    bool operator==(const GetParticipantReq&) const = default;
    MTSDK_RECORD(GetParticipantReq, MTSDK_REQ(room_id))
};

// The key is spelled so.
struct GetParticipantRes {
    Participants participant_deatil_vector;

    bool operator==(const GetParticipantRes&) const = default;
    MTSDK_RECORD(GetParticipantRes, MTSDK_REQ(participant_deatil_vector))
};

} // namespace mtsdk
