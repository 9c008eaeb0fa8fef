#pragma once
// Records of the inter-cut service, which plays recorded media into a room:
// play, pause, resume, stop, seek, hand the player to another attendee, and the
// query of what plays. Each operation takes an envelope whose room_id fills the
// path and whose inner record is the body; the envelopes' own codecs are never
// sent. The widths differ on purpose: seqid is unsigned in play, change of
// owner, resume, stop and seek, signed in pause; the times are unsigned 64-bit.
// Also the two records of the room's streaming-ins query.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

struct InterCutPlayRecord {
    std::string url;
    std::string name;
    std::string fileId;

    bool operator==(const InterCutPlayRecord&) const = default;
    MTSDK_RECORD(InterCutPlayRecord, MTSDK_REQ(url), MTSDK_REQ(name), MTSDK_REQ(fileId))
};

// The client writes "play" into `action`, whatever the caller set.
struct InterCutPlayReq {
    std::string action;
    std::vector<InterCutPlayRecord> records;
    int32_t nowplayseq { 0 };
    std::vector<int32_t> looporder;
    int32_t totalloopnum { 0 };
    uint32_t seqid { 0 };
    bool mute { false };

    bool operator==(const InterCutPlayReq&) const = default;
    MTSDK_RECORD(InterCutPlayReq, MTSDK_REQ(action), MTSDK_REQ(records), MTSDK_REQ(nowplayseq),
        MTSDK_REQ(looporder), MTSDK_REQ(totalloopnum), MTSDK_REQ(seqid), MTSDK_REQ(mute))
};

struct InterCutPlay {
    std::string room_id;
    InterCutPlayReq req;

    bool operator==(const InterCutPlay&) const = default;
    MTSDK_RECORD(InterCutPlay, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

struct InterCutPlayRes {
    std::string results;
    uint32_t seqid { 0 };
    std::string url;

    bool operator==(const InterCutPlayRes&) const = default;
    MTSDK_RECORD(InterCutPlayRes, MTSDK_REQ(results), MTSDK_REQ(seqid), MTSDK_OPT(url))
};

struct InterCutPauseReq {
    std::string action;
    std::string recordurl;
    int32_t seqid { 0 };

    bool operator==(const InterCutPauseReq&) const = default;
    MTSDK_RECORD(InterCutPauseReq, MTSDK_OPT(action), MTSDK_REQ(recordurl), MTSDK_REQ(seqid))
};

struct InterCutPause {
    std::string room_id;
    InterCutPauseReq req;

    bool operator==(const InterCutPause&) const = default;
    MTSDK_RECORD(InterCutPause, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

struct InterCutPauseRes {
    std::string results;
    int32_t seqid { 0 };

    bool operator==(const InterCutPauseRes&) const = default;
    MTSDK_RECORD(InterCutPauseRes, MTSDK_REQ(results), MTSDK_REQ(seqid))
};

// `flag` is the service's.
struct InterCutChangeOwner {
    std::string action;
    std::string uid;
    std::string cid;
    int32_t flag { 0 };
    uint32_t seqid { 0 };

    bool operator==(const InterCutChangeOwner&) const = default;
    MTSDK_RECORD(InterCutChangeOwner, MTSDK_OPT(action), MTSDK_REQ(uid), MTSDK_REQ(cid), MTSDK_REQ(flag),
        MTSDK_REQ(seqid))
};

struct InterCutChangeOwnerReq {
    std::string room_id;
    InterCutChangeOwner params;

    bool operator==(const InterCutChangeOwnerReq&) const = default;
    MTSDK_RECORD(InterCutChangeOwnerReq, MTSDK_REQ(room_id), MTSDK_REQ(params))
};

struct InterCutChangeOwnerRes {
    std::string results;
    uint32_t seqid { 0 };

    bool operator==(const InterCutChangeOwnerRes&) const = default;
    MTSDK_RECORD(InterCutChangeOwnerRes, MTSDK_REQ(results), MTSDK_OPT(seqid))
};

// Goes into the query string, never into a body; empty asks for "all".
struct InterCutQueryReq {
    std::string recordurl;

    bool operator==(const InterCutQueryReq&) const = default;
    MTSDK_RECORD(InterCutQueryReq, MTSDK_REQ(recordurl))
};

struct InterCutQuery {
    std::string room_id;
    InterCutQueryReq req;

    bool operator==(const InterCutQuery&) const = default;
    MTSDK_RECORD(InterCutQuery, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

// Unlike a play record, only `name` is required.
struct InterCutQueryInfo {
    std::string url;
    std::string name;
    std::string fileId;

    bool operator==(const InterCutQueryInfo&) const = default;
    MTSDK_RECORD(InterCutQueryInfo, MTSDK_OPT(url), MTSDK_REQ(name), MTSDK_OPT(fileId))
};

// Every member is optional: a read fills what is there and leaves the rest.
// `nowplayseq` indexes `records`; `duration` and `timestamp` are milliseconds;
// `totalloopnum` -2 repeats the list, -1 the file.
struct InterCutQueryRes {
    std::vector<InterCutQueryInfo> records;
    int32_t nowplayseq { 0 };
    int32_t status { 0 };
    uint64_t duration { 0 };
    uint64_t timestamp { 0 };
    bool havevedio { false };
    std::string owneruid;
    std::string ownercid;
    std::vector<int32_t> looporder;
    int32_t totalloopnum { 0 };
    std::string results;

    bool operator==(const InterCutQueryRes&) const = default;
    MTSDK_RECORD(InterCutQueryRes, MTSDK_OPT(records), MTSDK_OPT(nowplayseq), MTSDK_OPT(status),
        MTSDK_OPT(duration), MTSDK_OPT(timestamp), MTSDK_OPT(havevedio), MTSDK_OPT(owneruid), MTSDK_OPT(ownercid),
        MTSDK_OPT(looporder), MTSDK_OPT(totalloopnum), MTSDK_OPT(results))
};

struct InterCutResumeReq {
    std::string action;
    std::string recordurl;
    uint32_t seqid { 0 };

    bool operator==(const InterCutResumeReq&) const = default;
    MTSDK_RECORD(InterCutResumeReq, MTSDK_OPT(action), MTSDK_REQ(recordurl), MTSDK_REQ(seqid))
};

struct InterCutResume {
    std::string room_id;
    InterCutResumeReq req;

    bool operator==(const InterCutResume&) const = default;
    MTSDK_RECORD(InterCutResume, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

struct InterCutResumeRes {
    std::string results;
    uint32_t seqid { 0 };

    bool operator==(const InterCutResumeRes&) const = default;
    MTSDK_RECORD(InterCutResumeRes, MTSDK_REQ(results), MTSDK_REQ(seqid))
};

// `seektime` in milliseconds.
struct InterCutSeekReq {
    std::string action;
    std::string recordurl;
    uint64_t seektime { 0 };
    uint32_t seqid { 0 };

    bool operator==(const InterCutSeekReq&) const = default;
    MTSDK_RECORD(InterCutSeekReq, MTSDK_OPT(action), MTSDK_REQ(recordurl), MTSDK_REQ(seektime), MTSDK_REQ(seqid))
};

struct InterCutSeek {
    std::string room_id;
    InterCutSeekReq req;

    bool operator==(const InterCutSeek&) const = default;
    MTSDK_RECORD(InterCutSeek, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

struct InterCutSeekRes {
    std::string results;
    uint32_t seqid { 0 };
    uint64_t realseektime { 0 };

    bool operator==(const InterCutSeekRes&) const = default;
    MTSDK_RECORD(InterCutSeekRes, MTSDK_REQ(results), MTSDK_REQ(seqid), MTSDK_OPT(realseektime))
};

// A caller may set its own `action` ("stoplive" ends an inter-cut).
struct InterCutStopReq {
    std::string action;
    std::string recordurl;
    uint32_t seqid { 0 };

    bool operator==(const InterCutStopReq&) const = default;
    MTSDK_RECORD(InterCutStopReq, MTSDK_OPT(action), MTSDK_REQ(recordurl), MTSDK_REQ(seqid))
};

struct InterCutStop {
    std::string room_id;
    InterCutStopReq req;

    bool operator==(const InterCutStop&) const = default;
    MTSDK_RECORD(InterCutStop, MTSDK_REQ(room_id), MTSDK_REQ(req))
};

struct InterCutStopRes {
    std::string results;
    uint32_t seqid { 0 };

    bool operator==(const InterCutStopRes&) const = default;
    MTSDK_RECORD(InterCutStopRes, MTSDK_REQ(results), MTSDK_REQ(seqid))
};

struct InterCutStreamDetailsReq {
    std::string room_id;

    bool operator==(const InterCutStreamDetailsReq&) const = default;
    MTSDK_RECORD(InterCutStreamDetailsReq, MTSDK_REQ(room_id))
};

// Reads any reply; the client only logs the text.
struct InterCutStreamDetailsRes {
    bool operator==(const InterCutStreamDetailsRes&) const = default;
    MTSDK_RECORD(InterCutStreamDetailsRes)
};

} // namespace mtsdk
