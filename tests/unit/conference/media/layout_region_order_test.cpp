/*
 * Checks that SortedLayoutRegions returns a copy ordered by the number read from each id, leaving
 * its input alone, and that LayoutRegionLess is a strict order. Regions builds a stored list from
 * plain ids and Ids reads the ids back, so cases are written and compared as strings. Ids with
 * equal numbers form a group whose inner order is left open.
 */
#include "conference/media/layout_region_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<mtsdk::REGION_MIXINFO_FOR_GET> Regions(const std::vector<std::string>& ids)
{
    std::vector<mtsdk::REGION_MIXINFO_FOR_GET> out;
    for (size_t i = 0; i < ids.size(); ++i) {
        mtsdk::REGION_MIXINFO_FOR_GET r;
        r.id = ids[i];
        r.shape = "s" + std::to_string(i); // tells equal ids apart
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> Ids(const std::vector<mtsdk::REGION_MIXINFO_FOR_GET>& regions)
{
    std::vector<std::string> ids;
    for (const auto& r : regions)
        ids.push_back(r.id);
    return ids;
}

// Groups of ids that must come out in this order; within a group any order.
struct OrderCase {
    std::vector<std::string> given;
    std::vector<std::vector<std::string>> groups;
};

TEST(LayoutRegionOrder, SortsACopyByTheNumberOfTheId)
{
    const OrderCase cases[] = {
        { { "2", "10", "1" }, { { "1" }, { "2" }, { "10" } } },
        { { "5", "", "abc", "-1", "0", "1" }, { { "-1" }, { "", "abc", "0" }, { "1" }, { "5" } } },
        { { "4", "3a", "  3", "2" }, { { "2" }, { "3a", "  3" }, { "4" } } },
        { { "03", "3", "1" }, { { "1" }, { "3", "03" } } },
        { { "-7", "+2", "-10" }, { { "-10" }, { "-7" }, { "+2" } } },
        { { "99999999999", "2147483647", "1" }, { { "1" }, { "99999999999", "2147483647" } } }, // held to 32 bits
        { {}, {} },
        { { "x" }, { { "x" } } },
    };
    for (const OrderCase& c : cases) {
        auto stored = Regions(c.given);
        auto sorted = SortedLayoutRegions(stored);
        EXPECT_EQ(Ids(stored), c.given) << "the stored list was reordered";
        std::vector<std::string> ids = Ids(sorted);
        // Must hold before the slicing below, which takes iterators up to the sum of the group
        // sizes; a shorter result would run past the end.
        ASSERT_EQ(ids.size(), c.given.size());
        size_t at = 0;
        // Each group is compared with the next slice of the result, both sorted first so ties may
        // fall either way. In the second case the slices start at 0, 1, 4 and 5.
        for (const auto& group : c.groups) {
            std::vector<std::string> got(ids.begin() + long(at), ids.begin() + long(at + group.size()));
            std::vector<std::string> want = group;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << "group at " << at;
            at += group.size();
        }
    }
}

TEST(LayoutRegionOrder, LessIsStrict)
{
    // "3" and "03" both count as 3, so neither may be less than the other.
    auto r = Regions({ "3", "03", "4" });
    EXPECT_FALSE(LayoutRegionLess(r[0], r[1]));
    EXPECT_FALSE(LayoutRegionLess(r[1], r[0]));
    EXPECT_TRUE(LayoutRegionLess(r[1], r[2]));
    EXPECT_FALSE(LayoutRegionLess(r[2], r[2]));
}

} // namespace
