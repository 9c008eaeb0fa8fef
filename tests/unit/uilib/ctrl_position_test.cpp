/*
 * Checks the arithmetic that turns a control's stored layout, anchors, margins and sizes into a
 * rectangle within its parent, with a table of cases and a subclass that measures itself. Later
 * tests cover scaling at 144 dpi, which setters make the layout dirty, visibility through the
 * parent, and the ownership of delegates. A position is filled through its setters first and then
 * read by CalcRect, which does not scale again. The dpi fixture replaces the shared monitor source
 * and puts the earlier one back.
 */
#include "uilib/paint/ancestor.h"
#include "uilib/paint/ctrl_position.h"
#include "uilib/base/delegate.h"
#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"

#include <gtest/gtest.h>

namespace {

// One row of the layout table. Scaling is off in the setters that offer it, so the numbers are
// plain pixels against a 400 by 300 parent.
struct Case {
    const char* name;
    CxRect layout;
    int anchors;
    CxRect margins;
    CxPoint fixed;
    CxPoint maxSize;
    CxRect offset;
    CxRect current; // the rectangle before layout (natural sizes come from it)
    CxRect expected;
};

TEST(CtrlPosition, CalcRectFollowsTheLayoutRules)
{
    const CxRect parent(0, 0, 400, 300);
    const CxPoint unlimited(kLayoutUnlimited, kLayoutUnlimited);
    // Negative edges count from the parent's far side: -90 gives 400 - 90 = 310. Margins apply
    // unevenly: a left of -50 takes its margin of 3 and lands on 353, while a top of -30 stays at
    // 270 despite a margin of 10. Centring differs by axis too: horizontally (400 - 100) / 2 + 8 +
    // 2 = 160, but vertically the margin counts half, (300 - 40 + 10) / 2 = 135.
    const Case cases[] = {
        { "offsets from the top left", { 10, 20, 110, 60 }, 0, {}, {}, unlimited, {}, {}, { 10, 20, 110, 60 } },
        { "kept 10 px from the bottom right", { -90, -40, -10, -10 }, 0, {}, {}, unlimited, {}, {}, { 310, 260, 390, 290 } },
        { "stretch right ignores L.right", { 10, 0, -10, 40 }, kAnchorStretchRight, {}, {}, unlimited, {}, {}, { 10, 0, 400, 40 } },
        { "centred by a fixed width", { 0, 0, 0, 40 }, kAnchorCenterH, {}, { 100, 0 }, unlimited, {}, {}, { 150, 0, 250, 40 } },
        { "stretch right with margins", { 0, 0, 77, 40 }, kAnchorStretchRight, { 5, 0, 7, 0 }, {}, unlimited, {}, {}, { 5, 0, 393, 40 } },
        { "negative top takes no top margin", { 0, -30, 50, -10 }, 0, { 0, 10, 0, 0 }, {}, unlimited, {}, {}, { 0, 270, 50, 290 } },
        { "negative left adds the left margin", { -50, 0, -10, 20 }, 0, { 3, 0, 4, 0 }, {}, unlimited, {}, {}, { 353, 0, 386, 20 } },
        { "fixed width cut to the maximum", { 0, 0, 0, 20 }, 0, {}, { 300, 0 }, { 120, kLayoutUnlimited }, {}, {}, { 0, 0, 120, 20 } },
        { "natural size from the current rectangle", { 20, 30, 0, 0 }, 0, {}, {}, unlimited, {}, { 0, 0, 64, 16 }, { 20, 30, 84, 46 } },
        { "fresh control: origin and current size", { 0, 0, 0, 0 }, 0, {}, {}, unlimited, {}, {}, { 0, 0, 0, 0 } },
        { "vertical centring ignores L.top", { 0, 99, 50, 0 }, kAnchorCenterV, { 0, 10, 0, 0 }, { 0, 40 }, unlimited, {}, {}, { 0, 135, 50, 175 } },
        { "stretch bottom with a margin", { 0, 10, 50, 0 }, kAnchorStretchBottom, { 0, 0, 0, 6 }, {}, unlimited, {}, {}, { 0, 10, 50, 294 } },
        { "offset shifts left and top only", { 10, 10, -10, -10 }, 0, {}, {}, unlimited, { 30, 40, 99, 99 }, {}, { 40, 50, 390, 290 } },
        { "height limit", { 0, 0, 50, 250 }, 0, {}, {}, { kLayoutUnlimited, 100 }, {}, {}, { 0, 0, 50, 100 } },
        { "centre horizontally adds L.left", { 8, 0, 0, 10 }, kAnchorCenterH, { 2, 0, 0, 0 }, { 100, 0 }, unlimited, {}, {}, { 160, 0, 260, 10 } },
    };
    for (const Case& c : cases) {
        CxCtrlPosition p;
        // The current rectangle supplies the size where the layout leaves right and bottom at
        // zero: 64 by 16 placed at (20, 30) ends at (84, 46).
        p.SetRect(c.current, false);
        p.SetLayoutRect(c.layout, false);
        p.SetAnchors(c.anchors);
        p.SetMargins(c.margins, false);
        p.SetFixedSize(c.fixed);
        p.SetMaxSize(c.maxSize, false);
        p.SetOffset(c.offset, false);
        // Starts at -1 so that a result CalcRect failed to write cannot pass for the all-zero
        // rectangle one case expects.
        CxRect out(-1, -1, -1, -1);
        CxCtrlPosition::CalcRect(&p, parent, out, false);
        EXPECT_EQ(out, c.expected) << c.name << ": got (" << out.left << ", " << out.top << ", " << out.right
                                   << ", " << out.bottom << ")";
    }
    // A null control must leave the caller's rectangle as it was.
    CxRect untouched(1, 2, 3, 4);
    CxCtrlPosition::CalcRect(nullptr, parent, untouched, false);
    EXPECT_EQ(untouched, CxRect(1, 2, 3, 4));
}

TEST(CtrlPosition, NaturalHeightIsMeasuredAgainstAnOpenHeight)
{
    // Keeps the rectangle it was offered and answers with a fixed 30 by 12, so the test sees both
    // sides of the measuring call. Placed at (5, 7), that size ends at (35, 19).
    struct Measuring : CxCtrlPosition {
        CxRect asked;
        void MeasureRect(const CxRect& parent, CxRect& out, bool) override
        {
            asked = parent;
            out = CxRect(0, 0, 30, 12);
        }
    } p;
    p.SetLayoutRect(CxRect(5, 7, 0, 0), false);
    CxRect out;
    CxCtrlPosition::CalcRect(&p, CxRect(0, 0, 400, 300), out, false);
    EXPECT_EQ(out, CxRect(5, 7, 35, 19));
    // The parent is 300 high, yet the control is offered an unlimited height, starting at its own
    // top.
    EXPECT_EQ(p.asked.Height(), kLayoutUnlimited);
    EXPECT_EQ(p.asked.top, 7);
}

// Runs a test on a single primary monitor at 144 dpi, where 100 becomes 150. The source is
// process-wide, so the one found is kept and restored.
class ScaledDpi : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto standIn = std::make_shared<UiLib::CxMonitorStandIn>();
        UiLib::StMonitorInfo m;
        m.rect = CxRect(0, 0, 1920, 1080);
        m.workArea = m.rect;
        m.dpi = 144;
        m.primary = true;
        standIn->SetMonitors({ m });
        m_previous = UiLib::SetMonitorSource(standIn);
        // Must follow the change of source, or a scale cached from the earlier monitors could
        // still be used. TearDown keeps the same order.
        UiLib::ResetDpiCache();
    }
    void TearDown() override
    {
        UiLib::SetMonitorSource(m_previous);
        UiLib::ResetDpiCache();
    }
    std::shared_ptr<UiLib::IMonitorSource> m_previous;
};

TEST_F(ScaledDpi, LayoutValuesAreScaledOnceWhenStored)
{
    ASSERT_EQ(UiLib::ScaleByDpi(100), 150);
    CxCtrlPosition p;
    p.SetLayoutRect(CxRect(10, 20, 110, 60), true);
    EXPECT_EQ(p.GetLayoutRect(), CxRect(15, 30, 165, 90));
    EXPECT_TRUE(p.GetLayoutRect().dpiScaled);
    CxRect out;
    CxCtrlPosition::CalcRect(&p, CxRect(0, 0, 1000, 1000), out, false);
    EXPECT_EQ(out, CxRect(15, 30, 165, 90)); // computing does not scale again
    p.UpdateRect(CxRect(0, 0, 1000, 1000));
    EXPECT_FALSE(p.IsLayoutDirty());
    // The comparison is made before scaling: the same call stores and dirties again.
    p.SetLayoutRect(CxRect(10, 20, 110, 60), true);
    EXPECT_TRUE(p.IsLayoutDirty());
    EXPECT_EQ(p.GetLayoutRect(), CxRect(15, 30, 165, 90));

    p.SetMaxSize(CxPoint(100, 40), true);
    EXPECT_EQ(p.GetMaxSize(), CxPoint(150, 60));
    // Resize has no scaling flag and scales by itself: 40 by 20 is stored as 60 by 30.
    p.Resize(40, 20);
    EXPECT_EQ(p.GetFixedSize(), CxPoint(60, 30));
}

TEST(CtrlPosition, SettersMarkTheRightThings)
{
    CxCtrlPosition p;
    EXPECT_TRUE(p.IsLayoutDirty()); // a new position computes on first use
    p.UpdateRect(CxRect(0, 0, 100, 100));
    EXPECT_FALSE(p.IsLayoutDirty());
    p.SetLayoutRect(CxRect(0, 0, 0, 0), false);
    EXPECT_FALSE(p.IsLayoutDirty()); // unchanged
    // None of these three setters raises the dirty flag, though margins, maximum size and current
    // rectangle can all change what CalcRect returns.
    p.SetMargins(CxRect(1, 1, 1, 1), false);
    p.SetMaxSize(CxPoint(5, 5), false);
    p.SetRect(CxRect(0, 0, 9, 9), false);
    EXPECT_FALSE(p.IsLayoutDirty());
    p.SetAnchors(0x4);
    EXPECT_TRUE(p.IsLayoutDirty());

    struct Row {
        CxRect layout;
        int anchors;
        bool positioned;
    };
    // A nonzero left or top makes a control positioned, and so does anchor bit 0x1 or 0x2 at the
    // origin. Bits 0x4 and 0x8 do not.
    const Row rows[] = { { { 0, 5, 10, 10 }, 0, true }, { { 0, 0, 10, 10 }, 0x2, true },  { { 0, 0, 10, 10 }, 0x1, true },
                         { { 0, 0, 10, 10 }, 0x4, false }, { { 0, 0, 10, 10 }, 0x8, false }, { { 3, 0, 10, 10 }, 0, true } };
    for (const Row& r : rows) {
        CxCtrlPosition q;
        q.SetAnchors(r.anchors);
        q.SetLayoutRect(r.layout, false);
        EXPECT_EQ(q.IsPositioned(), r.positioned) << r.layout.left << "," << r.layout.top << " anchors " << r.anchors;
    }

    CxCtrlPosition w;
    w.SetRect(CxRect(0, 0, 80, 10), false);
    w.SetFixedWidth(120);
    EXPECT_EQ(w.GetLayoutWidth(), 120);
    // The layout width is the larger of the fixed and current widths: 120 beats 80 above, but 50
    // loses to 80 here.
    w.SetFixedWidth(50);
    EXPECT_EQ(w.GetLayoutWidth(), 80);
}

TEST(CtrlPosition, VisibleInTreeAsksEveryParent)
{
    CxAncestor parent;
    CxAncestor child;
    child.SetParent(&parent);
    EXPECT_TRUE(child.IsVisibleInTree());
    parent.SetVisible(false);
    // Hiding the parent leaves the child's own flag alone; the tree query is what changes.
    EXPECT_TRUE(child.IsVisible());
    EXPECT_FALSE(child.IsVisibleInTree());
}

// The delegates that timer tasks carry.
int g_freeCalls = 0;
// Adds value1 instead of counting calls, so the total shows that the parameter arrived as well.
void FreeFunction(W_L_PARAM& p) { g_freeCalls += p.value1; }

struct Counted : LFuction {
    static inline int destroyed = 0;
    ~Counted() override { ++destroyed; }
    int Kind() const override { return 7; }
    void Invoke(W_L_PARAM&) override {}
};

TEST(Delegates, HolderHandsOwnershipOnAndDeletesOnce)
{
    Counted::destroyed = 0;
    {
        LFuctionHolder first(new Counted);
        // Copying a holder moves the delegate: the source stops owning it, so the two destructors
        // delete it once.
        LFuctionHolder second(first);
        EXPECT_FALSE(first.Owns());
        EXPECT_TRUE(second.Owns());
    }
    EXPECT_EQ(Counted::destroyed, 1);

    struct Target {
        int calls { 0 };
        void On(W_L_PARAM&) { ++calls; }
    };
    W_L_PARAM param;
    EXPECT_EQ(param.value1 + param.value2 + param.value3 + param.value4, 0);
    EXPECT_FALSE(param.call);
    EXPECT_EQ(param.GetId(), 0);
    EXPECT_TRUE(param.GetKey().empty());
    // A null object still yields a delegate, which the Kind check below dereferences; its Invoke
    // does nothing.
    LFuctionHolder none = MakeLFuction<Target>(nullptr, &Target::On);
    none.Invoke(param); // a null object is not called
    EXPECT_EQ(none.fn->Kind(), 0);
    Target t;
    LFuctionHolder bound = MakeLFuction(&t, &Target::On);
    bound.Invoke(param);
    EXPECT_EQ(t.calls, 1);
    param.value1 = 4;
    g_freeCalls = 0;
    LFuctionHolder free = MakeLFuction(&FreeFunction);
    EXPECT_EQ(free.fn->Kind(), 3);
    free.Invoke(param);
    EXPECT_EQ(g_freeCalls, 4);
    // A holder without a delegate must accept Invoke too. Returning normally is the whole check.
    LFuctionHolder empty;
    empty.Invoke(param);
}

} // namespace
