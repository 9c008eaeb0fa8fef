#pragma once
// Gateway calls of a room: the Pexip gateway, addressed by the room and a
// passcode (both into the path), and SIP calls to a list of peers. The "Shrot"
// spelling of the short-address records is the client's interface; the path and
// the reply key say "shorturl".

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

struct PexipCallCreateReq {
    std::string room_id;
    std::string passcode;

    bool operator==(const PexipCallCreateReq&) const = default;
    MTSDK_RECORD(PexipCallCreateReq, MTSDK_REQ(room_id), MTSDK_REQ(passcode))
};

struct PexipCallCreateRes {
    bool operator==(const PexipCallCreateRes&) const = default;
    MTSDK_RECORD(PexipCallCreateRes)
};

struct PexipCallDelReq {
    std::string room_id;
    std::string passcode;

    bool operator==(const PexipCallDelReq&) const = default;
    MTSDK_RECORD(PexipCallDelReq, MTSDK_REQ(room_id), MTSDK_REQ(passcode))
};

struct PexipCallDelRes {
    bool operator==(const PexipCallDelRes&) const = default;
    MTSDK_RECORD(PexipCallDelRes)
};

struct PexipShrotURLReq {
    std::string room_id;
    std::string passcode;

    bool operator==(const PexipShrotURLReq&) const = default;
    MTSDK_RECORD(PexipShrotURLReq, MTSDK_REQ(room_id), MTSDK_REQ(passcode))
};

struct PexipShrotURLRes {
    std::string shorturl;

    bool operator==(const PexipShrotURLRes&) const = default;
    MTSDK_RECORD(PexipShrotURLRes, MTSDK_REQ(shorturl))
};

struct PexipRoleReq {
    std::string room_id;
    std::string passcode;

    bool operator==(const PexipRoleReq&) const = default;
    MTSDK_RECORD(PexipRoleReq, MTSDK_REQ(room_id), MTSDK_REQ(passcode))
};

struct PexipRoleRes {
    std::string role;

    bool operator==(const PexipRoleRes&) const = default;
    MTSDK_RECORD(PexipRoleRes, MTSDK_REQ(role))
};

struct PexipUpdateStreamParam {
    std::string stream;

    bool operator==(const PexipUpdateStreamParam&) const = default;
    MTSDK_RECORD(PexipUpdateStreamParam, MTSDK_REQ(stream))
};

// Only `param` is sent.
struct PexipUpdateStreamReq {
    std::string room_id;
    PexipUpdateStreamParam param;

    bool operator==(const PexipUpdateStreamReq&) const = default;
    MTSDK_RECORD(PexipUpdateStreamReq, MTSDK_REQ(room_id), MTSDK_REQ(param))
};

// Reads any reply body.
struct PexipUpdateStreamRes {
    bool operator==(const PexipUpdateStreamRes&) const = default;
    MTSDK_RECORD(PexipUpdateStreamRes)
};

// The client calls with audio and video on.
struct SipMediaIn {
    bool audio { false };
    bool video { false };
    std::string alias;

    bool operator==(const SipMediaIn&) const = default;
    MTSDK_RECORD(SipMediaIn, MTSDK_REQ(audio), MTSDK_REQ(video), MTSDK_REQ(alias))
};

struct SipPeer {
    std::string peerURI;
    SipMediaIn mediaIn;

    bool operator==(const SipPeer&) const = default;
    MTSDK_RECORD(SipPeer, MTSDK_REQ(peerURI), MTSDK_REQ(mediaIn))
};

struct SipCallList {
    std::vector<SipPeer> calllist;

    bool operator==(const SipCallList&) const = default;
    MTSDK_RECORD(SipCallList, MTSDK_REQ(calllist))
};

// Only `calllist` is sent.
struct SipCallsReq {
    std::string room_id;
    SipCallList calllist;

    bool operator==(const SipCallsReq&) const = default;
    MTSDK_RECORD(SipCallsReq, MTSDK_REQ(room_id), MTSDK_REQ(calllist))
};

// `calllist` is the list itself, not a SipCallList, and optional: bad peers are
// left out and the reply still reads.
struct SipCallsRes {
    std::string status;
    std::vector<SipPeer> calllist;

    bool operator==(const SipCallsRes&) const = default;
    MTSDK_RECORD(SipCallsRes, MTSDK_REQ(status), MTSDK_OPT(calllist))
};

} // namespace mtsdk
