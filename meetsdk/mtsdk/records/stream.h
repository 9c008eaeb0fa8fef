#pragma once
// The streams of a room: the streams reply and its elements, the regions of a
// mixed stream's layout, and the change of one stream's audio or video. The
// streams reply is an array at its top level; the client reads each element as
// a Stream, and GetAllStreamsRes only names its shape.

#include "meetsdk/mtsdk/records/geometry.h"

namespace mtsdk {

// A region of a layout, its area as four texts.
struct RegionNode {
    std::string id;
    std::string shape;
    Area area;

    bool operator==(const RegionNode&) const = default;
    MTSDK_RECORD(RegionNode, MTSDK_REQ(id), MTSDK_REQ(shape), MTSDK_REQ(area))
};

// A layout template as its list of regions.
struct Region {
    std::vector<RegionNode> region;

    bool operator==(const Region&) const = default;
    MTSDK_RECORD(Region, MTSDK_REQ(region))
};

// One cell of a mixed stream's layout.
struct StreamLayout {
    std::string stream;
    RegionNode region;

    bool operator==(const StreamLayout&) const = default;
    MTSDK_RECORD(StreamLayout, MTSDK_REQ(stream), MTSDK_REQ(region))
};

// Nothing here is required: an empty object is a whole description.
struct StreamInfo {
    std::string label;
    std::string activeInput;
    std::string type;
    std::string owner;
    std::vector<StreamLayout> layout;
    std::vector<std::string> inViews;

    bool operator==(const StreamInfo&) const = default;
    MTSDK_RECORD(StreamInfo, MTSDK_OPT(label), MTSDK_OPT(activeInput), MTSDK_OPT(type), MTSDK_OPT(owner),
                 MTSDK_OPT(layout), MTSDK_OPT(inViews))
};

struct Stream {
    std::string id;
    std::string type;
    StreamInfo info;

    bool operator==(const Stream&) const = default;
    MTSDK_RECORD(Stream, MTSDK_REQ(id), MTSDK_REQ(type), MTSDK_REQ(info))
};

struct StreamEmpty {
    bool operator==(const StreamEmpty&) const = default;
    MTSDK_RECORD(StreamEmpty)
};

struct GetAllStreamsReq {
    std::string room_id;

    bool operator==(const GetAllStreamsReq&) const = default;
    MTSDK_RECORD(GetAllStreamsReq, MTSDK_REQ(room_id))
};

struct GetAllStreamsRes {
    std::vector<Stream> streams;

    bool operator==(const GetAllStreamsRes&) const = default;
    MTSDK_RECORD(GetAllStreamsRes, MTSDK_REQ(streams))
};

// The body of a stream update, such as {"op":"stopVideo","view":"","stream":"","region":""}:
// `op` is one of "startAudio", "stopAudio", "startVideo" and "stopVideo".
struct UpdateStreamOp {
    std::string op;
    std::string view;
    std::string stream;
    std::string region;

    bool operator==(const UpdateStreamOp&) const = default;
    MTSDK_RECORD(UpdateStreamOp, MTSDK_REQ(op), MTSDK_OPT(view), MTSDK_OPT(stream), MTSDK_OPT(region))
};

// The ids go into the path; only `stream_op` is sent.
struct UpdateStreamsReq {
    std::string room_id;
    std::string stream_id;
    UpdateStreamOp stream_op;

    bool operator==(const UpdateStreamsReq&) const = default;
    MTSDK_RECORD(UpdateStreamsReq, MTSDK_REQ(room_id), MTSDK_REQ(stream_id), MTSDK_REQ(stream_op))
};

struct UpdateStreamsRes {
    bool operator==(const UpdateStreamsRes&) const = default;
    MTSDK_RECORD(UpdateStreamsRes)
};

} // namespace mtsdk
