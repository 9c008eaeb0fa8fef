// The self-arranging row as tables: where each layout puts the children of a
// tab (their offsets inside its area, and in the fill row their widths).
#include "ctrl_test_support.h"

#include "uilib/controls/tab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Lays out tabs with children of given sizes and compares where they end up. Each case builds its
// own tab, applies its settings and then calls Layout, so the settings must come before that call.
// Positions are read as offsets inside the tab, and the fill row compares widths as well. The last
// test works on a column instead of a row and also checks measuring. A child has no width limits
// unless its entry gives them.
struct Kid {
    int width;
    int height;
    int minWidth { 0 };
    int maxWidth { kLayoutUnlimited };
};

class TabLayout : public CtrlHostFixture {
protected:
    // Each child gets its size and limits before it joins the tab, and the tab gets its rectangle
    // last. The order of the list is the order of the children, which the results rely on.
    CxTab& MakeTab(const CxRect& rect, const std::vector<Kid>& kids)
    {
        CxTab& tab = Make<CxTab>();
        for (const Kid& k : kids) {
            auto* c = new CxAncestor;
            c->SetFixedSize(CxPoint(k.width, k.height));
            c->SetRect(CxRect(0, 0, k.width, k.height), false);
            c->SetMinSize(CxPoint(k.minWidth, 0), false);
            c->SetMaxSize(CxPoint(k.maxWidth, kLayoutUnlimited), false);
            tab.AddChild(c, true);
        }
        tab.SetRect(rect, false);
        return tab;
    }
    // Reads positions in child order, children left out of the layout included.
    static std::vector<CxPoint> Offsets(CxTab& tab)
    {
        std::vector<CxPoint> out;
        for (int i = 0; i < tab.GetChildCount(); ++i)
            out.push_back(CxPoint(tab.GetChild(i)->GetOffset().left, tab.GetChild(i)->GetOffset().top));
        return out;
    }
    static std::vector<int> Widths(CxTab& tab)
    {
        std::vector<int> out;
        for (int i = 0; i < tab.GetChildCount(); ++i)
            out.push_back(tab.GetChild(i)->GetRect().Width());
        return out;
    }
};

using Points = std::vector<CxPoint>;

TEST_F(TabLayout, FillRowSharesTheWidthWithinEachChildsLimits)
{
    struct Row {
        const char* what;
        int width;
        std::vector<Kid> kids;
        // The gap lies between two children; start and end are margins at the two ends of the row.
        int gap, start, end;
        std::vector<int> widths;
        std::vector<int> xs;
    };
    // Three in 100 get 33 each, and the 1 left over makes the first 34. A child held at 10 leaves
    // 80 for the other two, 40 each; one that needs 50 leaves 40, so 20 each. In 103 the share of
    // four is 25, and the remainder of 3 gives the first three a pixel each.
    const Row rows[] = {
        { "three in 100: the remainder goes to the first, the last takes the rest", 100, { { 0, 10 }, { 0, 10 }, { 0, 10 } }, 0, 0, 0, { 34, 33, 33 }, { 0, 34, 67 } },
        { "a maximum of 10 at a share of 30", 90, { { 0, 10, 0, 10 }, { 0, 10 }, { 0, 10 } }, 0, 0, 0, { 10, 40, 40 }, { 0, 10, 50 } },
        { "a minimum above the share", 90, { { 0, 10 }, { 0, 10, 50 }, { 0, 10 } }, 0, 0, 0, { 20, 50, 20 }, { 0, 20, 70 } },
        { "a remainder of 3 spent one pixel at a time", 103, { { 0, 10 }, { 0, 10 }, { 0, 10 }, { 0, 10 } }, 0, 0, 0, { 26, 26, 26, 25 }, { 0, 26, 52, 78 } },
        { "gaps and margins", 100, { { 0, 10 }, { 0, 10 } }, 4, 6, 10, { 40, 40 }, { 6, 50 } },
    };
    for (const Row& row : rows) {
        CxTab& tab = MakeTab(CxRect(0, 0, row.width, 30), row.kids);
        tab.SetPadding(row.gap, 0, 0, 0);
        // In the row with margins, 100 - 6 - 10 - 4 leaves 80, so 40 each; the second child starts
        // at 6 + 40 + 4 = 50.
        tab.SetSpacing(row.start, row.end);
        tab.Layout(tab.GetRect(), nullptr, true);
        EXPECT_EQ(Widths(tab), row.widths) << row.what;
        std::vector<int> xs;
        for (const CxPoint& p : Offsets(tab))
            xs.push_back(p.x);
        EXPECT_EQ(xs, row.xs) << row.what;
    }
}

TEST_F(TabLayout, FlowingRowWrapsJustifiesAndStartsFromEitherEdge)
{
    struct Row {
        const char* what;
        std::vector<Kid> kids;
        // For example 1 | 5 << 16 turns wrapping on with 5 px between the rows.
        int wrap; // packed: low word on, high word the row gap
        bool fromStart, justify, centre;
        Points offsets;
    };
    const Kid k40 { 40, 20 }, k30 { 30, 20 };
    // Three children of 40 need 120 of the 100 available, so the third wraps. Its top is the
    // tallest of the first row plus the gap, 25 + 5 = 30. An oversized first child has no earlier
    // row to leave, so it stays and the next one wraps.
    const Row rows[] = {
        { "wrap off never wraps", { k40, k40, k40 }, 0, true, false, false, { { 0, 0 }, { 40, 0 }, { 80, 0 } } },
        { "wrap on: a new row below the tallest, after the row gap", { k40, { 40, 25 }, k40 }, 1 | 5 << 16, true, false, false, { { 0, 0 }, { 40, 0 }, { 0, 30 } } },
        { "a first child wider than the area stays", { { 150, 20 }, k40 }, 1, true, false, false, { { 0, 0 }, { 0, 20 } } },
        { "from the far edge", { k40, k40, k40 }, 1, false, false, false, { { 60, 0 }, { 20, 0 }, { 60, 20 } } },
        { "centred between the row's top and the tab's bottom", { k40 }, 0, true, false, true, { { 0, 20 } } },
        { "justified: later rows take the first row's step", { k30, k30, k30, k30, k30 }, 1, true, true, false, { { 0, 0 }, { 35, 0 }, { 70, 0 }, { 0, 20 }, { 35, 20 } } },
        { "justified: a row of one child never moves", { k30, k30, k30, k30 }, 1, true, true, false, { { 0, 0 }, { 35, 0 }, { 70, 0 }, { 0, 20 } } },
    };
    for (const Row& row : rows) {
        CxTab& tab = MakeTab(CxRect(0, 0, 100, 60), row.kids);
        tab.SetArrangeMode(1);
        tab.SetWrap(row.wrap);
        // From the far edge, the first child starts at 100 - 40 = 60 and the second at 20; the
        // third finds no room and starts the next row at 60 again.
        tab.SetFromStart(row.fromStart);
        // Three children of 30 leave 10 px, shared by two gaps, so the step is 30 + 5 = 35. A
        // later, shorter row repeats that step and does not spread out to the edge.
        tab.SetJustify(row.justify);
        // A child of 20 in a tab of 60 is centred at (60 - 20) / 2 = 20.
        tab.SetCenterVertically(row.centre);
        tab.Layout(tab.GetRect(), nullptr, true);
        Points got = Offsets(tab);
        EXPECT_EQ(got, row.offsets) << row.what;
        // Lists the offsets one by one, so that a failed row shows the actual coordinates.
        if (got != row.offsets)
            for (const CxPoint& p : got)
                ADD_FAILURE() << row.what << ": " << p.x << "," << p.y;
    }
}

TEST_F(TabLayout, StackPositionedChildrenAndMeasuring)
{
    CxTab& tab = MakeTab(CxRect(0, 0, 100, 200), { { 50, 20 }, { 30, 25 } });
    tab.SetOrientation(1);
    tab.SetArrangeMode(1);
    // Each child has 2 px above and 3 px below, so the second starts at 2 + 20 + 3 + 2 = 27.
    tab.SetPadding(0, 2, 0, 3);
    tab.Layout(tab.GetRect(), nullptr, true);
    EXPECT_EQ(Offsets(tab), (Points { { 0, 2 }, { 0, 27 } }));
    tab.SetFromStart(false);
    // From the far edge with an end margin of 4, the children start at 100 - 4 - 50 = 46 and 100 -
    // 4 - 30 = 66; their tops stay as they were.
    tab.SetSpacing(0, 4);
    tab.Layout(tab.GetRect(), nullptr, true);
    EXPECT_EQ(Offsets(tab), (Points { { 46, 2 }, { 66, 27 } }));
    // Measuring with height following the content: the pen after the last
    // child, 2 + (2 + 20 + 3) + (2 + 25 + 3).
    tab.ModifyStyle(2, 2);
    CxRect out;
    tab.MeasureRect(CxRect(0, 0, 100, 1000), out, false);
    EXPECT_EQ(out, CxRect(0, 0, 100, 57));
    // The preferred height must agree with the measured rectangle above.
    EXPECT_EQ(tab.GetPreferredHeight(CxRect(0, 0, 100, 1000)), 57);
    // A positioned child is moved by the indent and left out of the layout.
    auto* pinned = new CxAncestor;
    pinned->SetLayoutRect(CxRect(5, 5, 20, 20), false);
    tab.AddChild(pinned, true);
    tab.SetIndent(12);
    tab.Layout(tab.GetRect(), nullptr, true);
    // The indent of 12 goes into the left offset alone.
    EXPECT_EQ(pinned->GetOffset(), CxRect(12, 0, 0, 0));
    EXPECT_EQ(Offsets(tab)[1], CxPoint(66, 27)) << "the others keep their places";
    // Orientation 1, mode 0: the children keep their offsets.
    tab.SetArrangeMode(0);
    tab.SetPadding(0, 40, 0, 0);
    // The new top padding of 40 would move the first child if it were laid out again, so its old
    // offset shows that mode 0 leaves it in place.
    tab.Layout(tab.GetRect(), nullptr, true);
    EXPECT_EQ(Offsets(tab)[0], CxPoint(46, 2));
    // A tab without participants measures to its own rectangle.
    CxTab& empty = MakeTab(CxRect(0, 0, 80, 30), {});
    CxRect measured;
    empty.Layout(empty.GetRect(), &measured, false);
    EXPECT_EQ(measured, CxRect(0, 0, 80, 30));
}

} // namespace
