#pragma once
// The room's second live layout. Its layout text is the caller's and the
// service's JSON, carried whole: the client sends `SetLive2LayoutReq.body`
// unchanged and hands the reply text back without reading it.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

struct SetLive2LayoutReq {
    std::string room_id;
    std::string body;

    bool operator==(const SetLive2LayoutReq&) const = default;
    MTSDK_RECORD(SetLive2LayoutReq, MTSDK_REQ(room_id), MTSDK_REQ(body))
};

// Two optional texts: `error` is a text here, unlike ErrorRes's number.
struct SetLive2LayoutRes {
    std::string error;
    std::string description;

    bool operator==(const SetLive2LayoutRes&) const = default;
    MTSDK_RECORD(SetLive2LayoutRes, MTSDK_OPT(error), MTSDK_OPT(description))
};

struct GetLive2LayoutReq {
    std::string room_id;

    bool operator==(const GetLive2LayoutReq&) const = default;
    MTSDK_RECORD(GetLive2LayoutReq, MTSDK_REQ(room_id))
};

// The client puts the reply text into `body`.
struct GetLive2LayoutRes {
    std::string body;
    std::string error;
    std::string description;

    bool operator==(const GetLive2LayoutRes&) const = default;
    MTSDK_RECORD(GetLive2LayoutRes, MTSDK_OPT(body), MTSDK_OPT(error), MTSDK_OPT(description))
};

} // namespace mtsdk
