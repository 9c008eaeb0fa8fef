/*
 * Gives each message a plain struct whose MTSDK_RECORD line names the members that travel as JSON,
 * so a member left out of that line stays local. MTSDK_REQ makes a read fail when the member is
 * missing; MTSDK_OPT leaves the member as it was. Requests narrow step by step: sid with
 * meeting_id reaches a meeting, mgid a discussion, tid a team in it, cid with uid a person.
 * Discussion details nest teams, and teams nest users. The defaulted comparisons take in every
 * declared member, local ones included.
 */
#pragma once
// Records of the discussion-group service: a meeting's discussion (a group of
// teams, named by its mgid), its teams (tid) and their members, the requests
// that change them and the replies. Every request begins with the sid, which
// the client fills in. Every reply carries the five-member header
// MtResDiscusson (spelled so). Payloads are all-optional where the service may
// leave members out.

#include "meetsdk/mtsdk/records/codec.h"

#include <map>

namespace mtsdk {

// Default-made headers hold 0; a header that an operation makes itself starts
// at status -1, so that no reply reads as success.
struct MtResDiscusson {
    int32_t status { 0 };
    int64_t ts { 0 };
    std::string info;
    std::string host;
    std::string log_key;

    bool operator==(const MtResDiscusson&) const = default;
    // All five are required: a reply that lacks only log_key fails to read, even though its status
    // arrived.
    MTSDK_RECORD(MtResDiscusson, MTSDK_REQ(status), MTSDK_REQ(ts), MTSDK_REQ(info), MTSDK_REQ(host),
        MTSDK_REQ(log_key))
};

// The same five members under another name; no operation uses it.
struct MtResHeader {
    int32_t status { 0 };
    int64_t ts { 0 };
    std::string info;
    std::string host;
    std::string log_key;

    bool operator==(const MtResHeader&) const = default;
    MTSDK_RECORD(MtResHeader, MTSDK_REQ(status), MTSDK_REQ(ts), MTSDK_REQ(info), MTSDK_REQ(host), MTSDK_REQ(log_key))
};

struct MtInfo {
    std::string sid;
    std::string meeting_id;

    bool operator==(const MtInfo&) const = default;
    MTSDK_RECORD(MtInfo, MTSDK_REQ(sid), MTSDK_REQ(meeting_id))
};

// `status` 1: the discussion is in progress.
struct MtMtGroupStatus {
    // Both members are required, so an entry without a status is not taken for one with status 0.
    std::string mgid;
    int32_t status { 0 };

    bool operator==(const MtMtGroupStatus&) const = default;
    MTSDK_RECORD(MtMtGroupStatus, MTSDK_REQ(mgid), MTSDK_REQ(status))
};

// `permission` not 0: the user may manage discussions. `pre_data` is the JSON
// text of a StMtGroupPreset.
struct MtResDiscussionList {
    int32_t status { 0 };
    int64_t ts { 0 };
    std::string info;
    std::string host;
    std::string log_key;
    // Optional with default 0, so a reply that leaves it out reads as no right to manage.
    int32_t permission { 0 };
    std::vector<MtMtGroupStatus> data;
    // JSON inside a JSON string: the read of the reply checks only that it is a string. It needs a
    // second read into StMtGroupPreset, and it is empty when the service sent none.
    std::string pre_data;

    bool operator==(const MtResDiscussionList&) const = default;
    // The header members are repeated here because their keys lie beside permission and data; a
    // nested MtResDiscusson would look for them under a key of its own. A reply with the header
    // alone still reads, with no discussions in a fresh record.
    MTSDK_RECORD(MtResDiscussionList, MTSDK_REQ(status), MTSDK_REQ(ts), MTSDK_REQ(info), MTSDK_REQ(host),
        MTSDK_REQ(log_key), MTSDK_OPT(permission), MTSDK_OPT(data), MTSDK_OPT(pre_data))
};

struct StTeamUser {
    std::string uid;
    std::string cid;
    int32_t pre_thost { 0 };

    bool operator==(const StTeamUser&) const = default;
    MTSDK_RECORD(StTeamUser, MTSDK_OPT(uid), MTSDK_OPT(cid), MTSDK_OPT(pre_thost))
};

// Shared by the preset and the create request, so preset teams can go into StMtGroupCreate::teams
// without conversion.
struct StItemCreate {
    std::string team_title;
    std::vector<StTeamUser> users;

    bool operator==(const StItemCreate&) const = default;
    MTSDK_RECORD(StItemCreate, MTSDK_OPT(team_title), MTSDK_OPT(users))
};

// Holds neither team_num nor mode_divide; whoever turns a preset into a StMtGroupCreate has to
// supply both, or they stay 0.
struct StMtGroupPreset {
    std::string title;
    std::string team_title;
    bool mode_join { false };
    bool mode_apply { false };
    std::vector<StItemCreate> teams;

    bool operator==(const StMtGroupPreset&) const = default;
    MTSDK_RECORD(StMtGroupPreset, MTSDK_OPT(title), MTSDK_OPT(team_title), MTSDK_OPT(mode_join),
        MTSDK_OPT(mode_apply), MTSDK_OPT(teams))
};

struct MtGroupInfo {
    std::string sid;
    std::string mgid;

    bool operator==(const MtGroupInfo&) const = default;
    MTSDK_RECORD(MtGroupInfo, MTSDK_REQ(sid), MTSDK_REQ(mgid))
};

// `mode_divide` 0: random allocation, 1: manual.
struct StMtGroupCreate {
    std::string sid;
    std::string meeting_id;
    std::string title;
    std::string team_title;
    // Nothing here ties this to teams.size(): with three entries in teams it is still 0 until the
    // caller sets it.
    int32_t team_num { 0 };
    bool mode_join { false };
    bool mode_apply { false };
    int32_t mode_divide { 0 };
    std::vector<StItemCreate> teams;

    bool operator==(const StMtGroupCreate&) const = default;
    MTSDK_RECORD(StMtGroupCreate, MTSDK_REQ(sid), MTSDK_REQ(meeting_id), MTSDK_OPT(title), MTSDK_OPT(team_title),
        MTSDK_OPT(team_num), MTSDK_OPT(mode_join), MTSDK_OPT(mode_apply), MTSDK_OPT(mode_divide), MTSDK_OPT(teams))
};

// The modes stand in another order than in StMtGroupCreate.
struct StMtGroupModify {
    std::string sid;
    std::string mgid;
    std::string title;
    bool mode_join { false };
    int32_t mode_divide { 0 };
    bool mode_apply { false };

    bool operator==(const StMtGroupModify&) const = default;
    // Everything is required and no member can say "unchanged". To change only the title, fill in
    // the current modes too: a fresh record holds false, 0 and false, which reads as a chosen
    // setting.
    MTSDK_RECORD(StMtGroupModify, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(title), MTSDK_REQ(mode_join),
        MTSDK_REQ(mode_divide), MTSDK_REQ(mode_apply))
};

struct MtUser {
    std::string uid;
    std::string cid;
    std::string name;

    bool operator==(const MtUser&) const = default;
    MTSDK_RECORD(MtUser, MTSDK_OPT(uid), MTSDK_OPT(cid), MTSDK_OPT(name))
};

// One wire list for StMtGroupSimple and StMtGroupDetails; the names resolve inside the struct that
// expands it. A field added here must be declared in both structs, or the build breaks. A field
// declared in a struct but not listed here compiles, yet is neither read nor written.
#define MTSDK_GROUP_SIMPLE_FIELDS                                                                                   \
    MTSDK_OPT(meeting_id), MTSDK_OPT(mgid), MTSDK_OPT(title), MTSDK_OPT(mode_divide), MTSDK_OPT(mode_join),         \
        MTSDK_OPT(mode_apply), MTSDK_OPT(ctime), MTSDK_OPT(mtime), MTSDK_OPT(stime), MTSDK_OPT(etime),              \
        MTSDK_OPT(status), MTSDK_OPT(team_num), MTSDK_OPT(creator), MTSDK_OPT(real_creator), MTSDK_OPT(compere)

// With every member optional, an empty object reads as a valid record with an empty mgid, so a
// successful read does not prove that a discussion was found.
struct StMtGroupSimple {
    std::string meeting_id;
    std::string mgid;
    std::string title;
    int32_t mode_divide { 0 };
    bool mode_join { false };
    bool mode_apply { false };
    int64_t ctime { 0 };
    int64_t mtime { 0 };
    int64_t stime { 0 };
    int64_t etime { 0 };
    int32_t status { 0 };
    int32_t team_num { 0 };
    MtUser creator;
    MtUser real_creator;
    MtUser compere;

    bool operator==(const StMtGroupSimple&) const = default;
    MTSDK_RECORD(StMtGroupSimple, MTSDK_GROUP_SIMPLE_FIELDS)
};

// `status` while a discussion runs: 1 not joined, 3 left; `thost` not 0: the
// team's host; `allow_divide` not 0: may be moved to another team.
struct StMtGroupUser {
    std::string uid;
    std::string cid;
    std::string name;
    int32_t pre_thost { 0 };
    int32_t invite_status { 0 };
    int32_t pre_divide { 0 };
    int32_t allow_divide { 0 };
    int32_t status { 0 };
    int32_t thost { 0 };
    // Not on the wire: the search key of the name, filled by the discussion window.
    std::wstring searchKey;

    // Compares searchKey as well: a freshly read user differs from the same user once the window
    // has filled the key.
    bool operator==(const StMtGroupUser&) const = default;
    // searchKey is not listed, so a read into a reused record can change the name and leave the
    // old key; it must then be filled again.
    MTSDK_RECORD(StMtGroupUser, MTSDK_OPT(uid), MTSDK_OPT(cid), MTSDK_OPT(name), MTSDK_OPT(pre_thost),
        MTSDK_OPT(invite_status), MTSDK_OPT(pre_divide), MTSDK_OPT(allow_divide), MTSDK_OPT(status), MTSDK_OPT(thost))
};

struct StMtGroupItem {
    std::string mgid;
    std::string tid;
    std::string team_title;
    int64_t ctime { 0 };
    int64_t mtime { 0 };
    MtUser creator;
    MtUser real_creator;
    std::string sub_meeting_id;
    std::string kivo_gid;
    std::string kivo_passcode;
    // The list as received. The map below holds copies, not references: a change to a user here
    // does not reach its entry there. For cid "c" and uid "7" the map key is L"c/7", and iteration
    // follows key order, not the order of this list.
    std::vector<StMtGroupUser> users;
    // Not on the wire: the members by "cid/uid", filled by the discussion window.
    std::map<std::wstring, StMtGroupUser> members;

    bool operator==(const StMtGroupItem&) const = default;
    // Only mgid is required; tid may be empty after a good read, so check it before using it to
    // address the team.
    MTSDK_RECORD(StMtGroupItem, MTSDK_REQ(mgid), MTSDK_OPT(tid), MTSDK_OPT(team_title), MTSDK_OPT(ctime),
        MTSDK_OPT(mtime), MTSDK_OPT(creator), MTSDK_OPT(real_creator), MTSDK_OPT(sub_meeting_id), MTSDK_OPT(kivo_gid),
        MTSDK_OPT(kivo_passcode), MTSDK_OPT(users))
};

struct StMtGroupDetails {
    std::string meeting_id;
    std::string mgid;
    std::string title;
    int32_t mode_divide { 0 };
    bool mode_join { false };
    bool mode_apply { false };
    int64_t ctime { 0 };
    int64_t mtime { 0 };
    int64_t stime { 0 };
    int64_t etime { 0 };
    int32_t status { 0 };
    int32_t team_num { 0 };
    MtUser creator;
    MtUser real_creator;
    MtUser compere;
    std::vector<StMtGroupItem> teams;

    bool operator==(const StMtGroupDetails&) const = default;
    MTSDK_RECORD(StMtGroupDetails, MTSDK_GROUP_SIMPLE_FIELDS, MTSDK_OPT(teams))
};

#undef MTSDK_GROUP_SIMPLE_FIELDS

// Carries one team_title and a count, with no place for a title per team.
struct StMtCreateGroupItems {
    std::string sid;
    std::string mgid;
    std::string team_title;
    int32_t team_num { 0 };

    bool operator==(const StMtCreateGroupItems&) const = default;
    MTSDK_RECORD(StMtCreateGroupItems, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(team_title), MTSDK_REQ(team_num))
};

// The teams are plain strings here, not StMtGroupItem records.
struct StGroupItems {
    int32_t team_num { 0 };
    std::vector<std::string> teams;

    bool operator==(const StGroupItems&) const = default;
    MTSDK_RECORD(StGroupItems, MTSDK_REQ(team_num), MTSDK_REQ(teams))
};

struct StItemInfo {
    std::string sid;
    std::string mgid;
    std::string tid;

    bool operator==(const StItemInfo&) const = default;
    MTSDK_RECORD(StItemInfo, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(tid))
};

struct StMtGroupItemRename {
    std::string sid;
    std::string mgid;
    std::string tid;
    std::string team_title;

    bool operator==(const StMtGroupItemRename&) const = default;
    MTSDK_RECORD(StMtGroupItemRename, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(tid), MTSDK_REQ(team_title))
};

// In this record and the ones below, cid stands before uid, while the user records put uid first.
// Both are strings, so a swap compiles; assign them by name.
struct StLeader {
    std::string sid;
    std::string mgid;
    std::string tid;
    std::string cid;
    std::string uid;

    bool operator==(const StLeader&) const = default;
    MTSDK_RECORD(StLeader, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(tid), MTSDK_REQ(cid), MTSDK_REQ(uid))
};

// tid, from_team and to_team are separate required strings; setting one does not fill the others.
struct StMoveMember {
    std::string sid;
    std::string mgid;
    std::string tid;
    std::string cid;
    std::string uid;
    std::string from_team;
    std::string to_team;

    bool operator==(const StMoveMember&) const = default;
    MTSDK_RECORD(StMoveMember, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(tid), MTSDK_REQ(cid), MTSDK_REQ(uid),
        MTSDK_REQ(from_team), MTSDK_REQ(to_team))
};

// `status` 1: the request for help is accepted, 2: refused.
struct StHelperAnswer {
    std::string sid;
    std::string mgid;
    std::string tid;
    std::string cid;
    std::string uid;
    // The default 0 is neither answer, so the caller must set 1 or 2.
    int32_t status { 0 };

    bool operator==(const StHelperAnswer&) const = default;
    MTSDK_RECORD(StHelperAnswer, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(tid), MTSDK_REQ(cid), MTSDK_REQ(uid),
        MTSDK_REQ(status))
};

// Has no tid, so it can address a discussion but not a single team.
struct StSendMessage {
    std::string sid;
    std::string mgid;
    std::string message;

    bool operator==(const StSendMessage&) const = default;
    MTSDK_RECORD(StSendMessage, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(message))
};

struct StSendResult {
    std::string mid;
    int64_t ts { 0 };

    bool operator==(const StSendResult&) const = default;
    MTSDK_RECORD(StSendResult, MTSDK_REQ(mid), MTSDK_REQ(ts))
};

// No operation uses it.
struct StResSendMessage {
    std::string sid;
    std::string mgid;
    StSendResult data;

    bool operator==(const StResSendMessage&) const = default;
    // data is required and so are its members: a missing mid inside it fails the whole read.
    MTSDK_RECORD(StResSendMessage, MTSDK_REQ(sid), MTSDK_REQ(mgid), MTSDK_REQ(data))
};

} // namespace mtsdk
