#pragma once
// The volume of the room's pulled streams. The volume reply is read from its
// top-level object straight into StreamVolumeBody; GetStreamVolumeRes holds it.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// A negative size is carried as it is, with its sign.
struct StreamVolumeBody {
    int32_t size { 0 };

    bool operator==(const StreamVolumeBody&) const = default;
    MTSDK_RECORD(StreamVolumeBody, MTSDK_REQ(size))
};

// Only `body` is sent.
struct SetStreamVolumeReq {
    std::string room_id;
    StreamVolumeBody body;

    bool operator==(const SetStreamVolumeReq&) const = default;
    MTSDK_RECORD(SetStreamVolumeReq, MTSDK_REQ(room_id), MTSDK_REQ(body))
};

struct SetStreamVolumeRes {
    bool operator==(const SetStreamVolumeRes&) const = default;
    MTSDK_RECORD(SetStreamVolumeRes)
};

struct GetStreamVolumeReq {
    std::string room_id;

    bool operator==(const GetStreamVolumeReq&) const = default;
    MTSDK_RECORD(GetStreamVolumeReq, MTSDK_REQ(room_id))
};

struct GetStreamVolumeRes {
    StreamVolumeBody body;

    bool operator==(const GetStreamVolumeRes&) const = default;
    MTSDK_RECORD(GetStreamVolumeRes, MTSDK_REQ(body))
};

} // namespace mtsdk
