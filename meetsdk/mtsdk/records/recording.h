#pragma once
// The room's recorders as the room-information reply lists them.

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

} // namespace mtsdk
