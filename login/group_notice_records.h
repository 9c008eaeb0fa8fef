#pragma once
// The login model's readings of a discussion-group notice, handed on the bus
// beside the notice's envelope: the grouping a start or move puts the local
// user in, and the group and requester of a call for the host's help.
// Plain values.

#include <cstdint>
#include <string>

struct StMtGroupStartInfo {
    std::string mgid;
    std::string team_id;
    std::string team_title;
    bool mode_join { false };
    bool mode_apply { false };
    std::string sub_meeting_id;
    std::string kivo_gid;
    std::string kivo_passcode;
    int32_t reason { 0 };
};

struct StMtGroupHelper {
    std::string mgid;
    std::string team_id;
    std::string team_title;
    std::string cid;
    std::string uid;
    std::string name;
    int32_t status { 0 }; // the host's answer; 2 refused. 0 in a request.
};
