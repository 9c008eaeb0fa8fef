#pragma once
// Records of the collaboration channel's group notices that other layers keep
// copies of: the user named in a notice, a member's rights and a right change.
// Plain values; decoding them from a message body belongs to the message code.

#include <cstdint>
#include <string>

namespace kivo {

// A user in a group notice. uid and cid are required on the wire, name and
// type are optional; a copy owns its own name.
struct group_user_t {
    std::string uid;
    std::string cid;
    std::string name;
    int32_t type { 0 };

    bool operator==(const group_user_t&) const = default;
};

// The "power" object of a notice: a member's rights, defaulted before the JSON
// is read.
struct group_power_t {
    int32_t audio { 1 };
    int32_t share { 1 };
    int32_t note { 1 };
    int32_t speak { 1 };
    int32_t cname { 1 };
    int32_t sort { 0 };
    int32_t avctl { 0 };
    int32_t video { 1 };

    bool operator==(const group_power_t&) const = default;
};

// The "set" object of a right change: the right's name and its new value.
struct power_set_t {
    std::string type;
    int32_t value { 0 };
};

} // namespace kivo
