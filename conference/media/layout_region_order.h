#pragma once
// The order of a layout's regions: by the number their id text holds, not by
// the text.

#include "meetsdk/mtsdk/records/stream_layout.h"

#include <vector>

// True when a's id reads as a smaller number than b's (DecimalTextValue).
bool LayoutRegionLess(const mtsdk::REGION_MIXINFO_FOR_GET& a, const mtsdk::REGION_MIXINFO_FOR_GET& b);

// A sorted copy; regions whose ids read alike come in no set order, and the
// list given keeps its own.
std::vector<mtsdk::REGION_MIXINFO_FOR_GET> SortedLayoutRegions(const std::vector<mtsdk::REGION_MIXINFO_FOR_GET>& regions);
