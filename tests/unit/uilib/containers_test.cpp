/*
 * Checks the vector and list containers through their iterators and, beneath those, through the
 * raw node chain with its head and end sentinels. Several vector tests hand their container to one
 * helper, which walks the chain against indexed access, so a badly linked node or an index out of
 * step with the chain shows up after adding, erasing and clearing. Growth is pinned as exact
 * capacities and erasing as the iterator it returns. The list test walks its chain itself.
 */
#include "uilib/paint/argb.h"
#include "uilib/paint/containers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the chain both ways and checks it against the array.
template <class T>
std::vector<T> CheckedValues(CxL::CxVector<T>& v)
{
    std::vector<T> out;
    auto* head = v.Begin().Node()->Previous();
    EXPECT_EQ(head->Previous(), nullptr);
    int32_t i = 0;
    for (auto it = v.Begin(); it != v.End(); ++it, ++i) {
        // Both sides are pointers to the stored value, so this compares addresses: two equal
        // values held in swapped slots would still fail.
        EXPECT_EQ(v.At(i), it.Node()->Value());
        out.push_back(*it);
    }
    EXPECT_EQ(i, v.Size());
    EXPECT_EQ(v.End().Node()->Next(), nullptr);
    EXPECT_EQ(v.End().Node()->Previous()->Next(), v.End().Node());
    return out;
}

TEST(CxVector, GrowthOneSlotAtATime)
{
    // An add grows the array by one slot whenever count + 1 reaches the capacity. From 1, the
    // first add sees 0 + 1 and grows to 2, the second sees 1 + 1 and grows to 3.
    struct Case {
        int32_t initial;
        std::vector<int32_t> capacityAfterEachAdd;
    } cases[] = {
        { 4, { 4, 4, 4, 5, 6 } }, // the fourth add makes count + 1 reach the capacity
        { 0, { 1, 2, 3 } },
        { 1, { 2, 3 } },
    };
    for (const auto& c : cases) {
        CxL::CxVector<int32_t> v(c.initial);
        if (c.initial == 0) {
            CxL::CxVector<int32_t> plain;
            EXPECT_EQ(plain.Capacity(), 0);
            EXPECT_EQ(plain.Begin(), plain.End());
        }
        for (size_t i = 0; i < c.capacityAfterEachAdd.size(); ++i) {
            auto it = v.Add(static_cast<int32_t>(i * 10));
            EXPECT_EQ(*it, static_cast<int32_t>(i * 10));
            EXPECT_EQ(v.Capacity(), c.capacityAfterEachAdd[i]) << "initial " << c.initial << " add " << i;
        }
        EXPECT_EQ(v.Size(), static_cast<int32_t>(c.capacityAfterEachAdd.size()));
        CheckedValues(v);
    }
}

TEST(CxVector, EraseKeepsOrderAndReturnsTheFollowing)
{
    CxL::CxVector<int32_t> v(4);
    v.Add(1);
    auto second = v.Add(2);
    auto third = v.Add(3);
    auto following = v.Erase(second);
    // third was taken before the erase and is used again below, so erasing one element must leave
    // iterators to the others valid.
    EXPECT_EQ(following, third);
    EXPECT_EQ(v.Size(), 2);
    EXPECT_EQ(CheckedValues(v), (std::vector<int32_t> { 1, 3 }));

    // Erasing the end is a null iterator and changes nothing.
    auto none = v.Erase(v.End());
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(CheckedValues(v), (std::vector<int32_t> { 1, 3 }));

    // Erase the last and the first: the following is the end, then the remaining one.
    EXPECT_EQ(v.Erase(third), v.End());
    EXPECT_EQ(v.Erase(v.Begin()), v.End());
    EXPECT_EQ(v.Size(), 0);
    EXPECT_EQ(v.Begin(), v.End());
}

TEST(CxVector, ClearKeepsTheCapacity)
{
    CxL::CxVector<int32_t> v(4);
    for (int i = 0; i < 5; ++i)
        v.Add(i);
    // From 4, the fourth add grows to 5 and the fifth to 6.
    EXPECT_EQ(v.Capacity(), 6);
    v.Clear();
    EXPECT_EQ(v.Size(), 0);
    EXPECT_EQ(v.Capacity(), 6);
    for (int i = 0; i < 4; ++i)
        v.Add(i); // count + 1 stays below 6
    EXPECT_EQ(v.Capacity(), 6);
    EXPECT_EQ(CheckedValues(v), (std::vector<int32_t> { 0, 1, 2, 3 }));
    // Unlike Clear, Reset replaces the capacity as well, here with a smaller one.
    v.Reset(2);
    EXPECT_EQ(v.Capacity(), 2);
    EXPECT_EQ(v.Size(), 0);
}

TEST(CxVector, ColoursAndCursors)
{
    CxL::CxNorMalItem<CxArgb> fresh;
    EXPECT_EQ(fresh.Value()->GetValue(), 0xFF000000u); // never set: opaque black
    EXPECT_EQ(fresh.EndMarker(), 0);

    const CxArgb text(254, 51, 51, 51);
    CxL::CxVector<CxArgb> colours(4);
    for (int i = 0; i < 4; ++i)
        colours.Add(text);
    EXPECT_EQ(*colours.At(3), text);
    *colours.At(1) = CxArgb(0xFF102030);
    EXPECT_EQ(colours.At(1)->R(), 0x10);

    static wchar_t hand[] = L"hand";
    CxL::CxVector<wchar_t*> cursors;
    for (int i = 0; i < 4; ++i)
        cursors.Add(nullptr);
    *cursors.At(1) = hand;
    EXPECT_EQ(*cursors.At(0), nullptr);
    EXPECT_EQ(*cursors.At(1), hand); // the pointer itself, not a copy of the text
}

TEST(CxList, PushEraseClear)
{
    CxL::CxList<unsigned long> formats;
    EXPECT_EQ(formats.Begin(), formats.End());
    formats.PushBack(49161);
    formats.PushBack(13);
    formats.PushBack(1);
    EXPECT_EQ(formats.Size(), 3);
    auto it = formats.Begin();
    ++it;
    // The erased node must not be stepped from again, so the walk goes on from the returned
    // iterator.
    it = formats.Erase(it);
    EXPECT_EQ(*it, 1ul);
    std::vector<unsigned long> seen;
    for (auto i = formats.Begin(); i != formats.End(); ++i)
        seen.push_back(*i);
    EXPECT_EQ(seen, (std::vector<unsigned long> { 49161, 1 }));
    // The sentinel before the first element is marked 1, where a plain item has 0.
    auto* head = static_cast<CxL::CxNorMalItem<unsigned long>*>(formats.Begin().Node()->Previous());
    EXPECT_EQ(head->EndMarker(), 1);
    EXPECT_TRUE(formats.Erase(formats.End()).IsNull());
    formats.Clear();
    EXPECT_EQ(formats.Size(), 0);
    EXPECT_EQ(formats.Begin(), formats.End());
    // Pushing after Clear shows that the emptied chain can still be linked into.
    formats.PushBack(7);
    EXPECT_EQ(*formats.Begin(), 7ul);
}

} // namespace
