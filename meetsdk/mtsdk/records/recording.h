#pragma once
// Server-side recording of a room and its pulled streams (an outside stream
// that the service pulls into the room by its address), and the room's
// recorders as the room-information reply lists them. The ids of the argument
// records go into the path; only their nested records are sent.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// A recorder whose start is above 0 and whose stop is 0 is running.
struct StRecorder {
    std::string id;
    int64_t start { 0 };
    int64_t stop { 0 };

    bool operator==(const StRecorder&) const = default;
    MTSDK_RECORD(StRecorder, MTSDK_REQ(id), MTSDK_OPT(start), MTSDK_OPT(stop))
};

// What the recording takes in; the values are the service's.
struct RecordingInfo {
    std::string audio;
    std::string video;

    bool operator==(const RecordingInfo&) const = default;
    MTSDK_RECORD(RecordingInfo, MTSDK_REQ(audio), MTSDK_REQ(video))
};

struct StartRecordingReq {
    std::string room_id;
    RecordingInfo record_info;

    bool operator==(const StartRecordingReq&) const = default;
    MTSDK_RECORD(StartRecordingReq, MTSDK_REQ(room_id), MTSDK_REQ(record_info))
};

// `id` names the new recording.
struct StartRecordingRes {
    std::string id;

    bool operator==(const StartRecordingRes&) const = default;
    MTSDK_RECORD(StartRecordingRes, MTSDK_REQ(id))
};

struct StopRecordingReq {
    std::string room_id;
    std::string record_id;

    bool operator==(const StopRecordingReq&) const = default;
    MTSDK_RECORD(StopRecordingReq, MTSDK_REQ(room_id), MTSDK_REQ(record_id))
};

struct StopRecordingRes {
    bool operator==(const StopRecordingRes&) const = default;
    MTSDK_RECORD(StopRecordingRes)
};

struct StartPullInterCutStream {
    std::string url;
    std::string audio;
    std::string video;
    bool muted { false };

    bool operator==(const StartPullInterCutStream&) const = default;
    MTSDK_RECORD(StartPullInterCutStream, MTSDK_REQ(url), MTSDK_REQ(audio), MTSDK_REQ(video), MTSDK_REQ(muted))
};

struct StartPullInterCutStreamReq {
    std::string room_id;
    StartPullInterCutStream intercut_stream;

    bool operator==(const StartPullInterCutStreamReq&) const = default;
    MTSDK_RECORD(StartPullInterCutStreamReq, MTSDK_REQ(room_id), MTSDK_REQ(intercut_stream))
};

struct StartPullInterCutStreamRes {
    bool operator==(const StartPullInterCutStreamRes&) const = default;
    MTSDK_RECORD(StartPullInterCutStreamRes)
};

struct StopPullInterCutStream {
    bool operator==(const StopPullInterCutStream&) const = default;
    MTSDK_RECORD(StopPullInterCutStream)
};

// `intercut_stream` has no fields and is never sent, yet a read still wants a
// container under its key.
struct StopPullInterCutStreamReq {
    std::string room_id;
    StopPullInterCutStream intercut_stream;

    bool operator==(const StopPullInterCutStreamReq&) const = default;
    MTSDK_RECORD(StopPullInterCutStreamReq, MTSDK_REQ(room_id), MTSDK_REQ(intercut_stream))
};

struct StopPullInterCutStreamRes {
    bool operator==(const StopPullInterCutStreamRes&) const = default;
    MTSDK_RECORD(StopPullInterCutStreamRes)
};

} // namespace mtsdk
