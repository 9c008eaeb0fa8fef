/*
 * Checks the value types of the UI library: rectangles, points, sizes, integer pairs, an
 * origin-or-anchor query and the list of colour stops. Queries with many edge cases run from
 * tables whose rows hold the input and the expected answer. Mutating methods run as chains, so
 * each expectation there depends on the state left by the call before it. The tests share no state
 * with one another and may run in any order.
 */
#include "uilib/base/geometry.h"

#include <gtest/gtest.h>

namespace {

// Empty needs a side of exactly zero, so the inverted row, with sides of -10, does not count.
TEST(CxRect, EmptyNullAndEqual)
{
    struct Case {
        CxRect r;
        bool empty;
        bool null;
    } cases[] = {
        { CxRect(), true, true },
        { CxRect(5, 0, 5, 10), true, false },   // left == right, tops differ
        { CxRect(0, 7, 10, 7), true, false },
        { CxRect(10, 10, 0, 0), false, false }, // inverted is not empty
        { CxRect(0, 0, 1, 1), false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.r.IsEmpty(), c.empty) << c.r.left << "," << c.r.top << "," << c.r.right;
        EXPECT_EQ(c.r.IsNull(), c.null);
    }
    EXPECT_EQ(CxRect(1, 2, 3, 4, false), CxRect(1, 2, 3, 4, true)); // the flag does not count
    EXPECT_NE(CxRect(1, 2, 3, 4), CxRect(1, 2, 3, 5));
    EXPECT_EQ(CxRect(1, 2, 11, 22).Width(), 10);
    EXPECT_EQ(CxRect(1, 2, 11, 22).Height(), 20);
}

TEST(CxRect, Contains)
{
    // Left and top belong to the rectangle, right and bottom do not: a corner at (99, 49) passes,
    // one at x = 100 fails.
    const CxRect outer(0, 0, 100, 50);
    struct Case {
        CxRect inner;
        bool contained;
    } cases[] = {
        { CxRect(10, 10, 20, 20), true },
        { CxRect(0, 0, 99, 49), true },
        { CxRect(0, 0, 100, 50), false }, // its equal: the corner lies on the excluded edge
        { CxRect(0, 0, 100, 10), false },
        { CxRect(-1, 0, 10, 10), false },
        { CxRect(20, 20, 10, 10), true }, // both corners inside, order not checked
    };
    for (const auto& c : cases)
        EXPECT_EQ(outer.Contains(c.inner), c.contained) << c.inner.left << "," << c.inner.right;
}

TEST(CxRect, IncludeAndUnion)
{
    // Include takes the smaller left and top and the larger right and bottom, whatever the input:
    // (9, 9, 1, 1) with (3, 3, 2, 2) gives left min(9, 3) = 3 and right max(1, 2) = 2.
    struct Case {
        CxRect a, b, include, unite;
    } cases[] = {
        { CxRect(0, 0, 10, 10), CxRect(5, 5, 20, 30), CxRect(0, 0, 20, 30), CxRect(0, 0, 20, 30) },
        // an empty rectangle counts for Include but not for Union
        { CxRect(10, 10, 20, 20), CxRect(0, 0, 0, 5), CxRect(0, 0, 20, 20), CxRect(10, 10, 20, 20) },
        { CxRect(0, 0, 0, 0), CxRect(5, 5, 8, 8), CxRect(0, 0, 8, 8), CxRect(5, 5, 8, 8) },
        // inverted rectangles have no area for Union; two of them give all zero
        { CxRect(9, 9, 1, 1), CxRect(3, 3, 2, 2), CxRect(3, 3, 2, 2), CxRect() },
    };
    for (const auto& c : cases) {
        CxRect inc = c.a;
        inc.Include(c.b);
        EXPECT_EQ(inc, c.include);
        // Both calls change their receiver, so Union starts from a new copy of a.
        CxRect uni = c.a;
        uni.Union(c.b);
        EXPECT_EQ(uni, c.unite);
    }
}

TEST(CxRect, MovesAndCopies)
{
    CxRect r(10, 20, 30, 40);
    r.Offset(1, -1);
    EXPECT_EQ(r, CxRect(11, 19, 31, 39));
    // Each edge moves outward, so the width grows by twice the argument: 11 - 2 = 9 and 31 + 2 =
    // 33.
    r.Inflate(2, 3);
    EXPECT_EQ(r, CxRect(9, 16, 33, 42));
    r.Deflate(2, 3);
    EXPECT_EQ(r, CxRect(11, 19, 31, 39));
    r.MoveToOrigin();
    EXPECT_EQ(r, CxRect(0, 0, 20, 20));
    CxRect inv(30, 40, 10, 20);
    inv.Normalize();
    EXPECT_EQ(inv, CxRect(10, 20, 30, 40));

    CxRect flagged;
    flagged.CopyWithFlag(CxRect(1, 1, 2, 2), true);
    EXPECT_TRUE(flagged.IsDpiScaled());
    CxRect copy;
    copy.Copy(flagged);
    EXPECT_TRUE(copy.IsDpiScaled());
    struct Foreign {
        int left, top, right, bottom;
    } foreign { 1, 2, 3, 4 };
    // The copy still carries the flag from above, so this also shows that FromRect resets it.
    copy.FromRect(foreign);
    EXPECT_EQ(copy, CxRect(1, 2, 3, 4));
    EXPECT_FALSE(copy.IsDpiScaled());
    copy.Clear();
    EXPECT_TRUE(copy.IsNull());
}

TEST(Geometry, PointsPairsAndAnchors)
{
    EXPECT_EQ(CxPoint(), CxPoint(0, 0));
    EXPECT_NE(CxPoint(1, 2), CxPoint(2, 1));
    CxPoint p;
    struct Foreign {
        int x, y;
    } foreign { 4, 5 };
    p.Assign(foreign);
    EXPECT_EQ(p, CxPoint(4, 5));
    CxPointF f(p);
    EXPECT_TRUE(f == p);
    EXPECT_TRUE(f != CxPointF(4.5f, 5));

    // Four arguments are edges, not a size: 110 - 10 = 100 and 70 - 20 = 50.
    EXPECT_EQ(CxSize(10, 20, 110, 70), CxSize(100, 50));
    UiLib::StIntPair pair = UiLib::InitIntPair(3, 4);
    EXPECT_EQ(pair.second, 4);
    UiLib::SetIntPair(pair, 7, 8);
    EXPECT_EQ(pair.first, 7);

    // Only a nonzero left or top, or one of the bits 0x1 and 0x2, counts; the extent and the bits
    // 0x4 and 0x8 do not.
    EXPECT_FALSE(UiLib::HasOriginOrAnchor(CxRect(0, 0, 10, 10), 0x4 | 0x8));
    EXPECT_TRUE(UiLib::HasOriginOrAnchor(CxRect(1, 0, 10, 10), 0));
    EXPECT_TRUE(UiLib::HasOriginOrAnchor(CxRect(0, -2, 10, 10), 0));
    EXPECT_TRUE(UiLib::HasOriginOrAnchor(CxRect(), 0x1));
    EXPECT_TRUE(UiLib::HasOriginOrAnchor(CxRect(), 0x2));
}

} // namespace

#include "uilib/paint/color_stops.h"

namespace {

TEST(CxColorStops, MakeSetCopyClear)
{
    CxColorStops none;
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.Colors(), nullptr);

    CxColorStops stops(2);
    ASSERT_EQ(stops.Count(), 2);
    EXPECT_EQ(stops.Colors()[1].GetValue(), 0u); // zero, not the default black
    EXPECT_EQ(stops.Positions()[1], 0.0f);
    stops.Set(1, CxArgb(255, 1, 2, 3), 1.0f);
    stops.Set(2, CxArgb(0xFFFFFFFF), 0.5f); // beyond the count: ignored
    stops.Set(-1, CxArgb(0xFFFFFFFF), 0.5f);
    CxColorStops copy = stops;
    // Changing the source after the copy is what exposes shared arrays: the copy would then read
    // zero.
    stops.Set(1, CxArgb(0), 0.0f);
    EXPECT_EQ(copy.Colors()[1], CxArgb(255, 1, 2, 3)); // copies own their entries
    EXPECT_EQ(copy.Positions()[1], 1.0f);
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.Positions(), nullptr);
}

} // namespace
