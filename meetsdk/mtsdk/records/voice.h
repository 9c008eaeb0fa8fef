#pragma once
// The voice-activated mode of a room's mixed view and its layouts. The service
// sends the layouts in the setting form (areas as fraction texts); callers get
// them in the getting form (areas as integer fractions), through
// AppendVoiceLayouts below. Stateless: any thread may use these.

#include "meetsdk/mtsdk/records/stream_layout.h"

#include <string_view>

namespace mtsdk {

// `status` is "on" or "off".
struct VoiceActiveParamter {
    std::string status;

    bool operator==(const VoiceActiveParamter&) const = default;
    MTSDK_RECORD(VoiceActiveParamter, MTSDK_REQ(status))
};

// Only `param` is sent.
struct SetVoiceActiveStatusReq {
    std::string room_id;
    VoiceActiveParamter param;

    bool operator==(const SetVoiceActiveStatusReq&) const = default;
    MTSDK_RECORD(SetVoiceActiveStatusReq, MTSDK_REQ(room_id), MTSDK_REQ(param))
};

struct SetVoiceActiveStatusRes {
    std::string status;

    bool operator==(const SetVoiceActiveStatusRes&) const = default;
    MTSDK_RECORD(SetVoiceActiveStatusRes, MTSDK_REQ(status))
};

struct GetVoiceActiveStatusReq {
    std::string room_id;

    bool operator==(const GetVoiceActiveStatusReq&) const = default;
    MTSDK_RECORD(GetVoiceActiveStatusReq, MTSDK_REQ(room_id))
};

struct GetVoiceActiveStatusRes {
    std::string status;

    bool operator==(const GetVoiceActiveStatusRes&) const = default;
    MTSDK_RECORD(GetVoiceActiveStatusRes, MTSDK_REQ(status))
};

struct GetVoiceActiveLayoutReq {
    std::string room_id;

    bool operator==(const GetVoiceActiveLayoutReq&) const = default;
    MTSDK_RECORD(GetVoiceActiveLayoutReq, MTSDK_REQ(room_id))
};

// One layout as the service sends it.
struct VoiceLayoutForSet {
    std::string id;
    std::string primary;
    std::vector<REGION_MIXINFO_FOR_SET> region;

    bool operator==(const VoiceLayoutForSet&) const = default;
    MTSDK_RECORD(VoiceLayoutForSet, MTSDK_REQ(id), MTSDK_REQ(primary), MTSDK_REQ(region))
};

// The layouts reply. Its lists are required all the way down, so one bad
// region anywhere fails the whole read.
struct VoiceActiveLayoutForSet {
    std::vector<VoiceLayoutForSet> layouts;

    bool operator==(const VoiceActiveLayoutForSet&) const = default;
    MTSDK_RECORD(VoiceActiveLayoutForSet, MTSDK_REQ(layouts))
};

// One layout as callers get it.
struct VoiceLayoutForGet {
    std::string id;
    std::string primary;
    std::vector<REGION_MIXINFO_FOR_GET> region;

    bool operator==(const VoiceLayoutForGet&) const = default;
    MTSDK_RECORD(VoiceLayoutForGet, MTSDK_REQ(id), MTSDK_REQ(primary), MTSDK_REQ(region))
};

struct GetVoiceActiveLayoutRes {
    std::vector<VoiceLayoutForGet> layouts;

    bool operator==(const GetVoiceActiveLayoutRes&) const = default;
    MTSDK_RECORD(GetVoiceActiveLayoutRes, MTSDK_REQ(layouts))
};

// A fraction text: "1/2" gives 1 and 2; without a "/" the whole text is the
// numerator over 1. Each part reads as the C library's atol does (leading white
// space, a sign, digits up to the first other character, no digit gives 0),
// and a value beyond 32 bits keeps its low 32 bits.
FRACTION_MIXINFO FractionFromText(std::string_view text);

// Appends the getting form of every layout of a read reply, in order, after the
// layouts `out` already holds.
void AppendVoiceLayouts(const VoiceActiveLayoutForSet& reply, std::vector<VoiceLayoutForGet>& out);

// Reads a layouts reply into a record of its own and, only when the whole read
// succeeds, appends its layouts to `out`; a failed read leaves `out` as it was.
ReadResult ReadVoiceLayouts(const netkit::JsonNode& reply, std::vector<VoiceLayoutForGet>& out);

} // namespace mtsdk
