/*
 * Sorts a copy of a layout's regions by the number in their ids, so that "10" follows "9" where
 * text order would put it before "2".
 */
#include "conference/media/layout_region_order.h"

#include "conference/media/frame_geometry.h"

#include <algorithm>

bool LayoutRegionLess(const mtsdk::REGION_MIXINFO_FOR_GET& a, const mtsdk::REGION_MIXINFO_FOR_GET& b)
{
    return DecimalTextValue(a.id) < DecimalTextValue(b.id);
}

std::vector<mtsdk::REGION_MIXINFO_FOR_GET> SortedLayoutRegions(const std::vector<mtsdk::REGION_MIXINFO_FOR_GET>& regions)
{
    std::vector<mtsdk::REGION_MIXINFO_FOR_GET> copy = regions;
    std::sort(copy.begin(), copy.end(), LayoutRegionLess);
    return copy;
}
