#pragma once
// Small records that layouts, roles and media views nest: region geometry as
// integer fractions or as texts, a permission action, an audio format and a
// background colour. None is sent or read on its own.

#include "meetsdk/mtsdk/records/codec.h"

namespace mtsdk {

// One coordinate as a fraction. A fraction without numerator keeps the one it had.
struct FRACTION_MIXINFO {
    int32_t numerator { 0 };
    int32_t denominator { 0 };

    bool operator==(const FRACTION_MIXINFO&) const = default;
    MTSDK_RECORD(FRACTION_MIXINFO, MTSDK_OPT(numerator), MTSDK_REQ(denominator))
};

// Region geometry as the service reports it.
struct AREA_MIXINFO_FOR_GET {
    FRACTION_MIXINFO left;
    FRACTION_MIXINFO top;
    FRACTION_MIXINFO width;
    FRACTION_MIXINFO height;

    bool operator==(const AREA_MIXINFO_FOR_GET&) const = default;
    MTSDK_RECORD(AREA_MIXINFO_FOR_GET, MTSDK_REQ(left), MTSDK_REQ(top), MTSDK_REQ(width), MTSDK_REQ(height))
};

// Region geometry as it is sent: each coordinate a text such as "1/2" or "1".
struct AREA_MIXINFO_FOR_SET {
    std::string left;
    std::string top;
    std::string width;
    std::string height;

    bool operator==(const AREA_MIXINFO_FOR_SET&) const = default;
    MTSDK_RECORD(AREA_MIXINFO_FOR_SET, MTSDK_REQ(left), MTSDK_REQ(top), MTSDK_REQ(width), MTSDK_REQ(height))
};

// The area of a stream's layout region.
struct Area {
    std::string left;
    std::string top;
    std::string width;
    std::string height;

    bool operator==(const Area&) const = default;
    MTSDK_RECORD(Area, MTSDK_REQ(left), MTSDK_REQ(top), MTSDK_REQ(width), MTSDK_REQ(height))
};

struct Action {
    std::string act;

    bool operator==(const Action&) const = default;
    MTSDK_RECORD(Action, MTSDK_REQ(act))
};

struct AudioFormat {
    std::string codec;
    int32_t sampleRate { 0 };
    int32_t channelNum { 0 };

    bool operator==(const AudioFormat&) const = default;
    MTSDK_RECORD(AudioFormat, MTSDK_REQ(codec), MTSDK_REQ(sampleRate), MTSDK_REQ(channelNum))
};

struct BGColor {
    int32_t r { 0 };
    int32_t g { 0 };
    int32_t b { 0 };

    bool operator==(const BGColor&) const = default;
    MTSDK_RECORD(BGColor, MTSDK_REQ(r), MTSDK_REQ(g), MTSDK_REQ(b))
};

} // namespace mtsdk
