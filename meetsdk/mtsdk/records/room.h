/*
 * Models the calls that create, inspect, change and delete a room as request and reply pairs, plus
 * the error body that replaces a reply on failure. Later requests name their room by `room_id`,
 * while the creation reply spells the id `roomid` and the information reply `roomId`; member names
 * double as keys, so these spellings must not be unified. The two change requests keep the id
 * beside a nested record that forms the body, so encoding the outer record would give a different
 * text. Participants, recorders and passwords come from the included record headers.
 */
#pragma once
// The service's error reply and the room records: creating, deleting and
// describing a room, its status, and changes of its audio and view interval.
// The room ids of the argument records fill request paths; records without
// members stand for replies whose bodies the client does not read.

#include "meetsdk/mtsdk/records/participant.h"
#include "meetsdk/mtsdk/records/recording.h"
#include "meetsdk/mtsdk/records/room_config.h"
#include "meetsdk/mtsdk/records/stream_layout.h"

namespace mtsdk {

// Body of every reply whose status is not 200.
struct ErrorRes {
    // Starts at 0, so a default record looks like a reply that held 0; the reply's status, not
    // this number, tells that the call failed.
    int32_t error { 0 };
    std::string description;

    bool operator==(const ErrorRes&) const = default;
    MTSDK_RECORD(ErrorRes, MTSDK_REQ(error), MTSDK_REQ(description))
};

struct AuthRes {
    std::string accessToken;

    bool operator==(const AuthRes&) const = default;
    MTSDK_RECORD(AuthRes, MTSDK_REQ(accessToken))
};

struct CreateRoomReq {
    std::string name;
    std::string compere;
    // `template` is a reserved word in C++ and cannot name a member; the key follows the short
    // spelling used here.
    int32_t templt { 0 };

    bool operator==(const CreateRoomReq&) const = default;
    MTSDK_RECORD(CreateRoomReq, MTSDK_REQ(name), MTSDK_REQ(compere), MTSDK_REQ(templt))
};

// All three keys are required and lower case, so the `roomId` and `groupId` of the information
// reply would not fill this record.
struct CreateRoomRes {
    std::string roomid;
    std::string cid;
    std::string groupid;

    bool operator==(const CreateRoomRes&) const = default;
    MTSDK_RECORD(CreateRoomRes, MTSDK_REQ(roomid), MTSDK_REQ(cid), MTSDK_REQ(groupid))
};

// Repeats the three members of CreateRoomReq without inheriting them, so a change to the common
// part has to be made in both.
struct CreateRoomByTemplateReq {
    std::string name;
    std::string compere;
    int32_t templt { 0 };
    // Nested as an object with three required texts, such as
    // {"host":"a","participant":"b","visitor":"c"}.
    PasswdPair password;

    bool operator==(const CreateRoomByTemplateReq&) const = default;
    MTSDK_RECORD(CreateRoomByTemplateReq, MTSDK_REQ(name), MTSDK_REQ(compere), MTSDK_REQ(templt),
                 MTSDK_REQ(password))
};

struct DeleteRoomReq {
    std::string room_id;

    bool operator==(const DeleteRoomReq&) const = default;
    MTSDK_RECORD(DeleteRoomReq, MTSDK_REQ(room_id))
};

// With no members, any two values compare equal, so `==` says nothing about whether the deletion
// worked.
struct DeleteRoomRes {
    bool operator==(const DeleteRoomRes&) const = default;
    MTSDK_RECORD(DeleteRoomRes)
};

struct GetRoomInfoReq {
    std::string room_id;

    bool operator==(const GetRoomInfoReq&) const = default;
    MTSDK_RECORD(GetRoomInfoReq, MTSDK_REQ(room_id))
};

// The room information. The times are 32-bit and nday holds texts, as the service sends them.
struct GetRoomInfoRes {
    std::string roomId;
    std::string topic;
    std::string initiator;
    std::string cid;
    std::string compere;
    // The largest value that fits is 2147483647, so a count of milliseconds such as 1700000000000
    // could not be held here or in `scheduledTime`.
    int32_t createdTime { 0 };
    int32_t scheduledTime { 0 };
    int32_t duration { 0 };
    int32_t cycleType { 0 };
    // MeetingInfo in room_setup.h keeps its `nday` as numbers, so the two lists cannot be assigned
    // to each other.
    std::vector<std::string> nday;
    std::string resolution;
    int32_t multiview { 0 };
    int32_t partyLimit { 0 };
    int32_t partyMore { 0 };
    std::string groupId;
    int32_t lock { 0 };
    int32_t recorded { 0 };
    std::string shortlink;
    std::string initiatorName;
    // From here to the end the members are optional, while the nineteen above are required. Keep
    // that split when adding a field: a required one makes the record depend on a key that some
    // replies may lack.
    std::string pexipNumber;
    int32_t voiceActivatedStatus { 0 };
    int32_t recordPermission { 0 };
    int32_t recordStatus { 0 };
    // A recorder's `start` and `stop` are optional in turn: in a fresh record,
    // {"id":"r","start":5} leaves `stop` at 0 and so counts as running. The order matters in `==`,
    // so the same recorders listed differently make two replies unequal.
    std::vector<StRecorder> recordDetails;
    std::string sipHostURL;
    std::string sipPassCode;
    std::string sipHostPassCode;
    std::string guestPasscode;
    std::string adminPasscode;
    std::string appName;
    std::string unattendedDialout;
    std::string sipAccessNumber;
    int32_t pexip { 0 };
    std::string pexipPasscode;
    std::string pexipRole;
    int32_t pexipStatus { 0 };
    int32_t pexipCallTimeout { 0 };
    std::string pexipStream;
    std::string hostshortlink;
    int32_t mobileScreenSharing { 0 };

    bool operator==(const GetRoomInfoRes&) const = default;
    MTSDK_RECORD(GetRoomInfoRes,
                 MTSDK_REQ(roomId), MTSDK_REQ(topic), MTSDK_REQ(initiator), MTSDK_REQ(cid), MTSDK_REQ(compere),
                 MTSDK_REQ(createdTime), MTSDK_REQ(scheduledTime), MTSDK_REQ(duration), MTSDK_REQ(cycleType),
                 MTSDK_REQ(nday), MTSDK_REQ(resolution), MTSDK_REQ(multiview), MTSDK_REQ(partyLimit),
                 MTSDK_REQ(partyMore), MTSDK_REQ(groupId), MTSDK_REQ(lock), MTSDK_REQ(recorded),
                 MTSDK_REQ(shortlink), MTSDK_REQ(initiatorName),
                 MTSDK_OPT(pexipNumber), MTSDK_OPT(voiceActivatedStatus), MTSDK_OPT(recordPermission),
                 MTSDK_OPT(recordStatus), MTSDK_OPT(recordDetails), MTSDK_OPT(sipHostURL), MTSDK_OPT(sipPassCode),
                 MTSDK_OPT(sipHostPassCode), MTSDK_OPT(guestPasscode), MTSDK_OPT(adminPasscode),
                 MTSDK_OPT(appName), MTSDK_OPT(unattendedDialout), MTSDK_OPT(sipAccessNumber), MTSDK_OPT(pexip),
                 MTSDK_OPT(pexipPasscode), MTSDK_OPT(pexipRole), MTSDK_OPT(pexipStatus),
                 MTSDK_OPT(pexipCallTimeout), MTSDK_OPT(pexipStream), MTSDK_OPT(hostshortlink),
                 MTSDK_OPT(mobileScreenSharing))
};

struct GetRoomStatusReq {
    std::string room_id;

    bool operator==(const GetRoomStatusReq&) const = default;
    MTSDK_RECORD(GetRoomStatusReq, MTSDK_REQ(room_id))
};

struct GetRoomStatusRes {
    std::string audio;
    // A nested record here, whereas the creation requests and the information reply hold `compere`
    // as a plain text. Its `uid` and `cid` are required, its `name` is not.
    meet_user_t compere;
    std::string roomName;
    std::string hostshortlink;
    std::string shortlink;
    // Optional, so an empty list can mean either that the key was absent or that the service sent
    // no entries.
    std::vector<MixInfoForGet> mixInfos;

    bool operator==(const GetRoomStatusRes&) const = default;
    MTSDK_RECORD(GetRoomStatusRes, MTSDK_REQ(audio), MTSDK_REQ(compere), MTSDK_REQ(roomName),
                 MTSDK_OPT(hostshortlink), MTSDK_OPT(shortlink), MTSDK_OPT(mixInfos))
};

// The body of a change of the room's audio, such as {"audio":"x"}.
struct AudioStatus {
    std::string audio;

    bool operator==(const AudioStatus&) const = default;
    MTSDK_RECORD(AudioStatus, MTSDK_REQ(audio))
};

// Only `audio` is sent, not the whole record.
struct ChangeRoomAudioReq {
    std::string room_id;
    // Both the member and the text inside it are called `audio`: the whole record would encode as
    // {"room_id":"1","audio":{"audio":"x"}}, one level deeper than the body the call needs.
    AudioStatus audio;

    bool operator==(const ChangeRoomAudioReq&) const = default;
    MTSDK_RECORD(ChangeRoomAudioReq, MTSDK_REQ(room_id), MTSDK_REQ(audio))
};

// Holds no audio state; a caller that wants the resulting value can read `audio` in
// GetRoomStatusRes.
struct ChangeRoomAudioRes {
    bool operator==(const ChangeRoomAudioRes&) const = default;
    MTSDK_RECORD(ChangeRoomAudioRes)
};

// Only `Intervals` (capital I on the wire too) is sent.
struct ChangeRoomViewIntervalReq {
    std::string room_id;
    RoomViewsInterval Intervals;

    bool operator==(const ChangeRoomViewIntervalReq&) const = default;
    MTSDK_RECORD(ChangeRoomViewIntervalReq, MTSDK_REQ(room_id), MTSDK_REQ(Intervals))
};

// Carries no interval back, so the value asked for is known only from the request the caller kept.
struct ChangeRoomViewIntervalRes {
    bool operator==(const ChangeRoomViewIntervalRes&) const = default;
    MTSDK_RECORD(ChangeRoomViewIntervalRes)
};

} // namespace mtsdk
