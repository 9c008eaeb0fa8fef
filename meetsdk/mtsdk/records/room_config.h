#pragma once
// Records beside a room's configuration: the passwords of a room made from a
// template, and a room's participant list.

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

} // namespace mtsdk
