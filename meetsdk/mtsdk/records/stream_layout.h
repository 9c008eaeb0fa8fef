#pragma once
// Mixed views of a room as its status reports them, and the view intervals the
// client sets. A region's area comes as integer fractions when read.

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

} // namespace mtsdk
