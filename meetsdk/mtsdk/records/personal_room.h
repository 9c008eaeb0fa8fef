/*
 * Models three calls on one fixed room, each as a payload record, a request that pairs the payload
 * with a token, and a reply that wraps the answer in a status and message. Payloads are held by
 * value, so each has to be declared before its wrapper. The member list in a record macro is
 * separate from the fields: a field left out of it would still count in `==` but would not be
 * encoded or read. The replies share no base type, so a change to their common frame has to be
 * made in all three.
 */
#pragma once
// The user's personal fixed room on the product-API service: set it up by an
// action code, query it, lock it. The argument records carry the body in
// `data` and the token, which travels only as the "token" header, in `token`.
// The three replies share one frame in which `data` is a record, or a text in
// the lock reply.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// `action` is a number, unlike the inter-cut requests' text.
struct PersonalFixed {
    std::string cid;
    std::string roomId;
    int32_t action { 0 };

    bool operator==(const PersonalFixed&) const = default;
    MTSDK_RECORD(PersonalFixed, MTSDK_REQ(cid), MTSDK_REQ(roomId), MTSDK_REQ(action))
};

struct PersonalFixedReq {
    PersonalFixed data;
    std::string token;

    bool operator==(const PersonalFixedReq&) const = default;
    MTSDK_RECORD(PersonalFixedReq, MTSDK_REQ(data), MTSDK_REQ(token))
};

// All six members are required, and all six recur with the same names and types in
// QueryPersonalFixedResData. No conversion is declared between the two, so code that keeps one
// state for the room has to copy them member by member.
struct PersonalFixedData {
    std::string roomId;
    int32_t personalFixedStatus { 0 };
    int32_t meetLock { 0 };
    std::string sipHostPasscode;
    std::string sipGuestPasscode;
    std::string accessNumber;

    bool operator==(const PersonalFixedData&) const = default;
    MTSDK_RECORD(PersonalFixedData, MTSDK_REQ(roomId), MTSDK_REQ(personalFixedStatus), MTSDK_REQ(meetLock),
        MTSDK_REQ(sipHostPasscode), MTSDK_REQ(sipGuestPasscode), MTSDK_REQ(accessNumber))
};

// Equality covers the frame too: two replies with the same `data` are unequal when `timestamp` or
// `token` differs, so compare `data` alone to see whether the room changed.
struct PersonalFixedRes {
    std::string timestamp;
    int32_t status { 0 };
    std::string message;
    PersonalFixedData data;
    std::string token;

    bool operator==(const PersonalFixedRes&) const = default;
    MTSDK_RECORD(PersonalFixedRes, MTSDK_REQ(timestamp), MTSDK_REQ(status), MTSDK_REQ(message), MTSDK_REQ(data),
        MTSDK_REQ(token))
};

// No parameters: written as {}, read from any node.
struct QueryPersonalFixed {
    bool operator==(const QueryPersonalFixed&) const = default;
    MTSDK_RECORD(QueryPersonalFixed)
};

// Neither member names a room; the reply's `roomId` tells which one was found.
struct QueryPersonalFixedReq {
    QueryPersonalFixed data;
    std::string token;

    bool operator==(const QueryPersonalFixedReq&) const = default;
    MTSDK_RECORD(QueryPersonalFixedReq, MTSDK_REQ(data), MTSDK_REQ(token))
};

struct QueryPersonalFixedResData {
    int32_t reservationId { 0 };
    std::string roomId;
    std::string title;
    // A text, although `duration` is a number, so computing an end time needs a parse first.
    std::string reservationStartTime;
    std::string compereName;
    std::string compereId;
    int32_t meetStatus { 0 };
    int32_t duration { 0 };
    int32_t meetLock { 0 };
    bool owner { false };
    std::string shortlink;
    std::string cid;
    bool available { false };
    std::string sipHostPasscode;
    std::string sipGuestPasscode;
    // The one optional member of this record; the reply may omit it.
    std::string ext2;
    // Room replies in room.h spell this `hostshortlink`. The member name is also the key, so
    // aligning the spellings would change what is read.
    std::string hostShortLink;
    std::string hostPasscode;
    std::string phoneHostPassCode;
    bool sec { false };
    int32_t personalFixedStatus { 0 };
    std::string accessNumber;

    bool operator==(const QueryPersonalFixedResData&) const = default;
    MTSDK_RECORD(QueryPersonalFixedResData, MTSDK_REQ(reservationId), MTSDK_REQ(roomId), MTSDK_REQ(title),
        MTSDK_REQ(reservationStartTime), MTSDK_REQ(compereName), MTSDK_REQ(compereId), MTSDK_REQ(meetStatus),
        MTSDK_REQ(duration), MTSDK_REQ(meetLock), MTSDK_REQ(owner), MTSDK_REQ(shortlink), MTSDK_REQ(cid),
        MTSDK_REQ(available), MTSDK_REQ(sipHostPasscode), MTSDK_REQ(sipGuestPasscode), MTSDK_OPT(ext2),
        MTSDK_REQ(hostShortLink), MTSDK_REQ(hostPasscode), MTSDK_REQ(phoneHostPassCode), MTSDK_REQ(sec),
        MTSDK_REQ(personalFixedStatus), MTSDK_REQ(accessNumber))
};

struct QueryPersonalFixedRes {
    std::string timestamp;
    int32_t status { 0 };
    std::string message;
    QueryPersonalFixedResData data;
    std::string token;

    bool operator==(const QueryPersonalFixedRes&) const = default;
    MTSDK_RECORD(QueryPersonalFixedRes, MTSDK_REQ(timestamp), MTSDK_REQ(status), MTSDK_REQ(message),
        MTSDK_REQ(data), MTSDK_REQ(token))
};

struct LockPersonalFixed {
    std::string roomId;
    // Starts at 0, so a request with only `roomId` set still carries {"roomId":"r1","meetLock":0}.
    int32_t meetLock { 0 };

    bool operator==(const LockPersonalFixed&) const = default;
    MTSDK_RECORD(LockPersonalFixed, MTSDK_REQ(roomId), MTSDK_REQ(meetLock))
};

struct LockPersonalFixedReq {
    LockPersonalFixed data;
    std::string token;

    bool operator==(const LockPersonalFixedReq&) const = default;
    MTSDK_RECORD(LockPersonalFixedReq, MTSDK_REQ(data), MTSDK_REQ(token))
};

struct LockPersonalFixedRes {
    std::string timestamp;
    int32_t status { 0 };
    std::string message;
    // Being a text, this offers no `meetLock` member; the query reply has the lock state as a
    // number.
    std::string data;
    std::string token;

    bool operator==(const LockPersonalFixedRes&) const = default;
    MTSDK_RECORD(LockPersonalFixedRes, MTSDK_REQ(timestamp), MTSDK_REQ(status), MTSDK_REQ(message), MTSDK_REQ(data),
        MTSDK_REQ(token))
};

} // namespace mtsdk
