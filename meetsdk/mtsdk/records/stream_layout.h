#pragma once
// Mixed views of a room: as its status reports them (areas as integer
// fractions), as the client sets them (areas as fraction texts), and the view
// intervals the client sets. Views are set and read on the room's status path.

#include "meetsdk/mtsdk/records/geometry.h"
#include "meetsdk/mtsdk/records/participant.h"

namespace mtsdk {

struct REGION_MIXINFO_FOR_GET {
    std::string id;
    std::string shape;
    AREA_MIXINFO_FOR_GET area;

    bool operator==(const REGION_MIXINFO_FOR_GET&) const = default;
    MTSDK_RECORD(REGION_MIXINFO_FOR_GET, MTSDK_REQ(id), MTSDK_REQ(shape), MTSDK_REQ(area))
};

// One cell of a view's current layout.
struct LayoutForGet {
    std::string ptid;
    std::string stream;
    meet_user_t user;
    bool fixed { false };
    REGION_MIXINFO_FOR_GET region;

    bool operator==(const LayoutForGet&) const = default;
    MTSDK_RECORD(LayoutForGet, MTSDK_OPT(ptid), MTSDK_OPT(stream), MTSDK_OPT(user), MTSDK_OPT(fixed),
                 MTSDK_REQ(region))
};

// A region whose area is given as fraction texts such as "1/2" or "1".
struct REGION_MIXINFO_FOR_SET {
    std::string id;
    std::string shape;
    AREA_MIXINFO_FOR_SET area;

    bool operator==(const REGION_MIXINFO_FOR_SET&) const = default;
    MTSDK_RECORD(REGION_MIXINFO_FOR_SET, MTSDK_REQ(id), MTSDK_REQ(shape), MTSDK_REQ(area))
};

struct MixInfoSettleStream {
    std::string id;
    std::string stream;

    bool operator==(const MixInfoSettleStream&) const = default;
    MTSDK_RECORD(MixInfoSettleStream, MTSDK_REQ(id), MTSDK_REQ(stream))
};

// One mixed view as the room status reports it.
struct MixInfoForGet {
    std::string name;
    int32_t mixInterval { 0 };
    bool manual { false };
    std::string layoutid;
    std::vector<LayoutForGet> curLayout;
    std::vector<MixInfoSettleStream> settledStreams;
    std::vector<std::string> hidenStreams;

    bool operator==(const MixInfoForGet&) const = default;
    MTSDK_RECORD(MixInfoForGet, MTSDK_REQ(name), MTSDK_REQ(mixInterval), MTSDK_REQ(manual), MTSDK_OPT(layoutid),
                 MTSDK_OPT(curLayout), MTSDK_OPT(settledStreams), MTSDK_OPT(hidenStreams))
};

// Interval first, name second: the other way round from the view records.
struct RoomViewInterval {
    int32_t mixInterval { 0 };
    std::string name;

    bool operator==(const RoomViewInterval&) const = default;
    MTSDK_RECORD(RoomViewInterval, MTSDK_REQ(mixInterval), MTSDK_REQ(name))
};

struct RoomViewsInterval {
    std::vector<RoomViewInterval> mixInfos;

    bool operator==(const RoomViewsInterval&) const = default;
    MTSDK_RECORD(RoomViewsInterval, MTSDK_REQ(mixInfos))
};

// A view's settings without its layout.
struct MixInfo {
    std::string name;
    int32_t mixInterval { 0 };
    bool manual { false };
    std::string layoutid;

    bool operator==(const MixInfo&) const = default;
    MTSDK_RECORD(MixInfo, MTSDK_REQ(name), MTSDK_REQ(mixInterval), MTSDK_REQ(manual), MTSDK_OPT(layoutid))
};

struct SetRoomStatusReq {
    std::string room_id;

    bool operator==(const SetRoomStatusReq&) const = default;
    MTSDK_RECORD(SetRoomStatusReq, MTSDK_REQ(room_id))
};

// Reads any reply body.
struct SetRoomStatusRes {
    bool operator==(const SetRoomStatusRes&) const = default;
    MTSDK_RECORD(SetRoomStatusRes)
};

// The participant of a settled stream.
struct UER_INFO_FOR_SETTLEDSTREAM {
    std::string name;
    std::string cid;
    std::string uid;

    bool operator==(const UER_INFO_FOR_SETTLEDSTREAM&) const = default;
    MTSDK_RECORD(UER_INFO_FOR_SETTLEDSTREAM, MTSDK_REQ(name), MTSDK_REQ(cid), MTSDK_REQ(uid))
};

// Who and which stream a cell shows; all texts empty for a free cell.
struct SETTLEDSTREAM_FOR_SET {
    UER_INFO_FOR_SETTLEDSTREAM user;
    std::string stream;

    bool operator==(const SETTLEDSTREAM_FOR_SET&) const = default;
    MTSDK_RECORD(SETTLEDSTREAM_FOR_SET, MTSDK_REQ(user), MTSDK_REQ(stream))
};

// One cell of a layout to set.
struct LayoutForSet {
    SETTLEDSTREAM_FOR_SET settledStream;
    REGION_MIXINFO_FOR_SET region;

    bool operator==(const LayoutForSet&) const = default;
    MTSDK_RECORD(LayoutForSet, MTSDK_OPT(settledStream), MTSDK_REQ(region))
};

// One view to set: name before interval, the other way round from RoomViewInterval.
// `manual` is true when `customLayout` gives the cells.
struct MixInfoForSet {
    std::string name;
    int32_t mixInterval { 0 };
    bool manual { false };
    std::string layoutid;
    std::vector<LayoutForSet> customLayout;

    bool operator==(const MixInfoForSet&) const = default;
    MTSDK_RECORD(MixInfoForSet, MTSDK_REQ(name), MTSDK_REQ(mixInterval), MTSDK_REQ(manual), MTSDK_OPT(layoutid),
                 MTSDK_OPT(customLayout))
};

struct RoomViewMode {
    std::vector<MixInfoForSet> mixInfos;

    bool operator==(const RoomViewMode&) const = default;
    MTSDK_RECORD(RoomViewMode, MTSDK_REQ(mixInfos))
};

// Only `view_modes` is sent.
struct SetRoomViewModeReq {
    std::string room_id;
    RoomViewMode view_modes;

    bool operator==(const SetRoomViewModeReq&) const = default;
    MTSDK_RECORD(SetRoomViewModeReq, MTSDK_REQ(room_id), MTSDK_REQ(view_modes))
};

struct SetRoomViewModeRes {
    bool operator==(const SetRoomViewModeRes&) const = default;
    MTSDK_RECORD(SetRoomViewModeRes)
};

} // namespace mtsdk
