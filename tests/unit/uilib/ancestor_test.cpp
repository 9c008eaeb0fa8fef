/*
 * Sends synthetic mouse input to a host window and checks how its controls change state, take the
 * focus, show tooltips and draw borders and edge lines. Most tests build on one fixture: they move
 * the cursor in client coordinates, call Pump, then read the state back from the probes. Behaviour
 * that depends on time, such as the tooltip delay, advances through RunFor on the held clock. A
 * derived fixture swaps in a layout of two monitors to check where tooltips land, and one test
 * uses a control with no window at all. Controls that a test adds to the host are detached before
 * it returns, because the host outlives them.
 */
#include "ctrl_test_support.h"

#include "uilib/paint/ancestor.h"
#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"
#include "uilib/windows/core_ui.h"
#include "uilib/windows/popup_menu.h"

#include "platform/ui/input.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

using namespace ctrltest;

namespace {

// A host window at (100, 100) on the screen with two controls side by side.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Screen (0, 0) lies outside the host at (100, 100), so no control is hot before a test
        // moves the cursor.
        ui::SetCursorPos(0, 0);
        ASSERT_TRUE(host.Create(0, CxRect(100, 100, 400, 300), L"host", ui::WS_VISIBLE, 0));
        a.SetRect(CxRect(10, 10, 60, 30), false);
        b.SetRect(CxRect(100, 10, 150, 30), false);
        // The layout rectangles equal the current ones, so a layout of the host leaves the
        // controls where the MoveTo coordinates expect them.
        a.SetLayoutRect(CxRect(10, 10, 60, 30), false);
        b.SetLayoutRect(CxRect(100, 10, 150, 30), false);
        host.AddCtrl(&a, false);
        host.AddCtrl(&b, false);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, b and a before host, so the host must let go of
        // both controls first.
        host.DetachCtrl(&a);
        host.DetachCtrl(&b);
        // Clears the window handle and host state that the control was given, before the window
        // they belong to is destroyed.
        a.Attach(0, nullptr);
        b.Attach(0, nullptr);
        ui::SetFocus(0);
        host.Destroy();
        RunFor(clock, 60, 10); // lets deferred deletions run
    }
    // Screen position of a client point of the host.
    static void MoveTo(int x, int y) { ui::SendMouseMove(100 + x, 100 + y); }

    // Declared first, so it is constructed before the host and the probes and destroyed after
    // them.
    HeldClock clock;
    CxCoreUi host;
    Probe a;
    Probe b;
};

// The steps build on each other: each one starts from the cursor position, button and enabled
// state that the previous one left, so rows can't be reordered or removed singly.
TEST_F(HostFixture, StateTableUnderSyntheticMouse)
{
    using ui::MouseButton;
    struct Step {
        const char* what;
        std::function<void()> act;
        int stateA;
        int stateB;
    };
    // MoveTo(20, 15) falls in a, which spans x 10 to 60, and MoveTo(120, 15) falls in b, which
    // spans 100 to 150. MoveTo(80, 15) hits the gap between them. Enabling a under a resting
    // cursor leaves it normal; it turns hot with the next move, here by one pixel.
    const Step steps[] = {
        { "start", [] {}, kStateNormal, kStateNormal },
        { "move onto a", [] { MoveTo(20, 15); }, kStateHot, kStateNormal },
        { "move within a", [] { MoveTo(25, 16); }, kStateHot, kStateNormal },
        { "press", [] { ui::SendMouseButton(MouseButton::Left, true); }, kStatePressed, kStateNormal },
        { "release", [] { ui::SendMouseButton(MouseButton::Left, false); }, kStateHot, kStateNormal },
        { "move onto b", [] { MoveTo(120, 15); }, kStateNormal, kStateHot },
        { "back onto a", [] { MoveTo(20, 15); }, kStateHot, kStateNormal },
        { "press a", [] { ui::SendMouseButton(MouseButton::Left, true); }, kStatePressed, kStateNormal },
        { "drag off a while pressed", [] { MoveTo(80, 15); }, kStateNormal, kStateNormal },
        { "release outside", [] { ui::SendMouseButton(MouseButton::Left, false); }, kStateNormal, kStateNormal },
        { "disable a", [this] { a.SetEnabled(false); }, kStateDisabled, kStateNormal },
        { "move onto disabled a", [] { MoveTo(20, 15); }, kStateDisabled, kStateNormal },
        { "press disabled a", [] { ui::SendMouseButton(MouseButton::Left, true); }, kStateDisabled, kStateNormal },
        { "release", [] { ui::SendMouseButton(MouseButton::Left, false); }, kStateDisabled, kStateNormal },
        { "set state on disabled", [this] { int hot = kStateHot; a.SetState(&hot); a.ResetState(); a.MouseEnterLeave(true); }, kStateDisabled, kStateNormal },
        { "enable a under the mouse", [this] { a.SetEnabled(true); }, kStateNormal, kStateNormal },
        { "move on a", [] { MoveTo(21, 15); }, kStateHot, kStateNormal },
        { "leave the window", [] { ui::SendMouseMove(50, 50); }, kStateNormal, kStateNormal },
    };
    for (const Step& s : steps) {
        s.act();
        Pump();
        // Both controls are checked after every step, so a state that sticks on the control just
        // left shows up as well.
        EXPECT_EQ(a.GetState(), s.stateA) << s.what;
        EXPECT_EQ(b.GetState(), s.stateB) << s.what;
    }
    // The last step put the cursor at screen (50, 50), outside the host, so the host must have
    // dropped its hover control too.
    EXPECT_EQ(host.GetHostState()->GetHoverControl(), nullptr);
}

TEST_F(HostFixture, AFocusableControlTakesTheFocusAndPaintsWithTheFocusColour)
{
    a.SetFocusable(true);
    // Fills the four ordinary state colours. The focus colour has a slot of its own, index 4, set
    // below.
    a.SetStateColors(0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004);
    EXPECT_EQ(a.PaintStateIndex(a.GetState()), kStateNormal);
    a.SetStateColor(4, 0xFF0000FF);
    MoveTo(20, 15);
    // The press and release both land on a, and this click is what gives it the focus.
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ui::SendMouseButton(ui::MouseButton::Left, false);
    Pump();
    EXPECT_TRUE(a.HasFocus());
    // Focus is held at two levels: the library remembers the control, while the system focus
    // belongs to the host window that contains it.
    EXPECT_EQ(UiLib::GetFocusControl(), &a);
    EXPECT_EQ(ui::GetFocus(), host.GetHwnd());
    EXPECT_EQ(a.PaintStateIndex(a.GetState()), kStateFocused);
    // Another window takes the system focus: the control loses its focus.
    CxCoreUi other;
    ASSERT_TRUE(other.Create(0, CxRect(500, 500, 600, 600), L"other", ui::WS_VISIBLE, 0));
    ui::SetFocus(other.GetHwnd());
    EXPECT_FALSE(a.HasFocus());
    EXPECT_EQ(UiLib::GetFocusControl(), nullptr);
    // Without the focus the paint index falls back to the plain state, whatever that is at this
    // moment.
    EXPECT_EQ(a.PaintStateIndex(a.GetState()), a.GetState());
}

TEST_F(HostFixture, LeavingAChildIntoItsParentKeepsTheParentHot)
{
    // A child inside b: the host routes to b, whose hit test finds the child.
    struct Parent : Probe {
        Probe* child { nullptr };
        // Asks the child first, so the innermost control under the point wins. Client (115, 25) is
        // inside the child's 110 to 130 by 20 to 40 and returns the child; (105, 12) misses it and
        // falls through to the parent's own test.
        CxAncestor* HitTest(const ui::POINT* p, int enabledOnly) override
        {
            if (child && child->HitTest(p, enabledOnly))
                return child;
            return Probe::HitTest(p, enabledOnly);
        }
    };
    // b covers 100 to 150 by 10 to 30, which overlaps the new parent, so it has to leave before
    // the parent takes that place.
    host.DetachCtrl(&b);
    Parent parent;
    Probe child;
    parent.child = &child;
    parent.SetLayoutRect(CxRect(100, 10, 200, 60), false);
    child.SetRect(CxRect(110, 20, 130, 40), false);
    host.AddCtrl(&parent, false);
    // The child is attached by hand instead of through AddCtrl, so the host finds it by way of the
    // parent's HitTest.
    child.Attach(host.GetHwnd(), host.GetHostState());
    child.SetParent(&parent);
    MoveTo(105, 12);
    Pump();
    EXPECT_EQ(parent.GetState(), kStateHot);
    MoveTo(115, 25);
    Pump();
    EXPECT_EQ(child.GetState(), kStateHot);
    // The parent is no longer the control that was hit, yet it stays hot because the mouse is
    // still within its child.
    EXPECT_EQ(parent.GetState(), kStateHot);
    MoveTo(105, 12); // out of the child, still in the parent
    Pump();
    EXPECT_EQ(child.GetState(), kStateNormal);
    EXPECT_EQ(parent.GetState(), kStateHot);
    MoveTo(250, 150);
    Pump();
    EXPECT_EQ(parent.GetState(), kStateNormal);
    // Parent and child are locals that die before the host, so the links between host, parent and
    // child are undone here.
    host.DetachCtrl(&parent);
    child.SetParent(nullptr);
    child.Attach(0, nullptr);
    parent.Attach(0, nullptr);
}

TEST_F(HostFixture, HoverShowsTheTooltipAndIgNoreShowsNothing)
{
    a.SetToolTip(L"Mute");
    MoveTo(20, 15);
    Pump();
    // Lets the hover delay pass on the held clock.
    RunFor(clock, 450, 10);
    ASSERT_NE(a.GetToolTipWnd(), nullptr);
    // This pointer is good while the tooltip is open. Once the mouse leaves, the window's object
    // is deleted, so the code below asks the control again instead of using it.
    CxPoPupMenu* tip = a.GetToolTipWnd();
    EXPECT_EQ(tip->TextLine().GetText(), L"Mute");
    EXPECT_EQ(tip->parts, 5);
    EXPECT_EQ(tip->GetButtonMask(), 0);
    EXPECT_FALSE(tip->IsCloseOnLeave());
    EXPECT_EQ(tip->GetBkColor(), gfx::Rgb(255, 255, 210));
    EXPECT_EQ(tip->GetBorderColor(), gfx::Rgb(24, 24, 24));
    // Comparing the masked style with both bits requires both to be set. A disabled window takes
    // no mouse input, so the tip can't draw the hover away from the control.
    EXPECT_EQ(ui::GetWindowStyle(tip->GetHwnd()) & (ui::WS_POPUP | ui::WS_DISABLED), ui::WS_POPUP | ui::WS_DISABLED);
    EXPECT_TRUE(ui::IsWindowVisible(tip->GetHwnd()));
    // A new text reaches the tooltip that is already open, without closing and reopening it.
    a.SetToolTip(L"Unmute");
    EXPECT_EQ(tip->TextLine().GetText(), L"Unmute");
    // Leaving closes it; the window goes and its object with it.
    MoveTo(250, 150);
    Pump();
    EXPECT_EQ(a.GetToolTipWnd(), nullptr);
    RunFor(clock, 60, 10);

    b.SetToolTip(L"IgNore");
    // This text makes the call report success although no window is created. A control with no
    // text, or a disabled one, reports false instead.
    EXPECT_TRUE(b.ShowToolTip(true));
    EXPECT_EQ(b.GetToolTipWnd(), nullptr);
    Probe silent;
    EXPECT_FALSE(silent.ShowToolTip(true));
    b.SetToolTip(L"Off");
    b.SetEnabled(false);
    EXPECT_FALSE(b.ShowToolTip(true));
}

// Runs the host fixture on two adjoining monitors whose work areas differ from their bounds, and
// restores the previous monitor source afterwards.
class ToolTipPlacement : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // The first rectangle is the monitor, the second its work area: the left one loses 40
        // pixels at the bottom, the right one 30 at the top and 40 at the bottom.
        ui::MonitorDesc left { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 96, true };
        ui::MonitorDesc right { { 1920, 0, 3840, 1200 }, { 1920, 30, 3840, 1160 }, 96, false };
        ui::SetMonitors({ left, right });
        // Saved before the next call replaces it, so that TearDown can put it back.
        m_previous = UiLib::GetMonitorSource();
        UiLib::UseWindowLayerMonitors();
    }
    void TearDown() override
    {
        ui::SetMonitors({});
        UiLib::SetMonitorSource(m_previous);
        // Drops values cached while the two monitors were in place, so they don't carry over into
        // later tests.
        UiLib::ResetDpiCache();
        HostFixture::TearDown();
    }
    std::shared_ptr<UiLib::IMonitorSource> m_previous;
};

TEST_F(ToolTipPlacement, StaysInsideTheWorkAreaNearScreenEdges)
{
    // The card takes the text's size: w x h, read from the first row.
    struct Row {
        ui::POINT cursor;
        std::function<ui::POINT(int w, int h)> expected;
    };
    // The tip normally opens 20 below the cursor. With h = 30 and the cursor at y 1030 it would
    // span 1050 to 1080, past the work area's end at 1040, so it moves above: 1050 - 30 - 21 =
    // 999, ending at 1029, just over the cursor. At (2500, 0) the usual 20 is above the work
    // area's top, so it is held at 30.
    const Row rows[] = {
        { { 500, 500 }, [](int, int) { return ui::POINT { 500, 520 }; } },
        { { -40, 300 }, [](int, int) { return ui::POINT { 0, 320 }; } },           // left of the virtual screen
        { { 3800, 300 }, [](int w, int) { return ui::POINT { 3840 - w, 320 }; } }, // past its right edge
        { { 500, 1030 }, [](int, int h) { return ui::POINT { 500, 1050 - h - 21 }; } }, // bottom of the work area
        { { 2500, 1150 }, [](int, int h) { return ui::POINT { 2500, 1170 - h - 21 }; } }, // the second monitor's own
        { { 2500, 0 }, [](int, int) { return ui::POINT { 2500, 30 }; } },           // a task bar along the top
    };
    a.SetToolTip(L"Share screen");
    int w = 0, h = 0;
    for (const Row& r : rows) {
        ui::SetCursorPos(r.cursor.x, r.cursor.y);
        ASSERT_TRUE(a.ShowToolTip(true));
        ASSERT_NE(a.GetToolTipWnd(), nullptr);
        ui::RECT got;
        ui::GetWindowRect(a.GetToolTipWnd()->GetHwnd(), &got);
        // Zero means not measured yet. The first row sets the size, and later rows must show the
        // same one.
        if (w == 0) {
            w = got.Width();
            h = got.Height();
            EXPECT_EQ(h, 30) << "one line of text: the text rectangle's bottom";
            EXPECT_GT(w, 24);
        }
        ui::POINT at = r.expected(w, h);
        EXPECT_EQ(got, (ui::RECT { at.x, at.y, at.x + w, at.y + h }))
            << "cursor " << r.cursor.x << "," << r.cursor.y << ": " << got.left << "," << got.top << "," << got.right
            << "," << got.bottom;
        // Closed after each row, so that the next one is placed afresh from its own cursor
        // position.
        EXPECT_TRUE(a.ShowToolTip(false));
        Pump();
    }
    ui::SetCursorPos(0, 0);
}

TEST(Ancestor, BaseOperationsFollowTheirRules)
{
    Probe c;
    // Without a host window only timers and destroy reach the control.
    ui::LRESULT r = 0;
    EXPECT_EQ(c.HandleMessage(ui::WM_LBUTTONDOWN, 0, 0, &r), 0);
    EXPECT_TRUE(c.seen.empty());
    EXPECT_EQ(c.HandleMessage(ui::WM_TIMER, 1, 10, &r), 1);
    EXPECT_EQ(c.timerTicks.size(), 1u);

    struct StyleRow {
        int bits;
        int mode;
        int expected;
    };
    // The rows accumulate on one control. Mode 0 adds bits to the bit 1 already there, giving 7;
    // mode 1 removes 2, leaving 5; mode 2 replaces the style with 8; the unknown mode 3 leaves 8
    // as it is.
    const StyleRow styles[] = { { 6, 0, 7 }, { 2, 1, 5 }, { 8, 2, 8 }, { 1, 3, 8 } };
    for (const StyleRow& s : styles) {
        c.ModifyStyle(s.bits, s.mode);
        EXPECT_EQ(c.GetStyle(), s.expected) << "mode " << s.mode;
    }

    CxAncestor parent;
    // The control's right edge at 100 meets its parent's, while its bottom at 40 stops short of
    // the parent's 50. The flush rule below therefore applies to the right line and not to the
    // bottom one.
    parent.SetRect(CxRect(0, 0, 100, 50), false);
    c.SetParent(&parent);
    c.SetRect(CxRect(20, 0, 100, 40), false);
    // The first argument is a mask of state indexes: 0x3 covers states 0 and 1, 0x1 covers state
    // 0.
    c.AddOverlay(0x3, 2, 0xFF101010, true, 1); // right side, skipped when flush
    c.AddOverlay(0x1, 3, 0xFF101010, true, 1); // bottom, not flush
    c.AddOverlay(0x1, 0, 0x00101010, false, 1); // transparent
    // The lines are linked in the order they were added. These pointers are not used again after
    // ClearOverlays.
    const StEdgeLine* right = c.FirstOverlay();
    const StEdgeLine* bottom = right->next;
    const StEdgeLine* clear = bottom->next;
    EXPECT_FALSE(c.IsOverlayDrawn(*right, 0));
    EXPECT_TRUE(c.IsOverlayDrawn(*bottom, 0));
    EXPECT_FALSE(c.IsOverlayDrawn(*bottom, 1)); // not in its mask
    EXPECT_FALSE(c.IsOverlayDrawn(*clear, 0));
    c.ClearOverlays();
    EXPECT_EQ(c.FirstOverlay(), nullptr);

    struct Sink : CxUiMsgFilter {
        CxAncestor* sender { nullptr };
        StCtrlNotifyInfo last;
        int OnCtrlNotify(CxAncestor* s, StCtrlNotifyInfo& info) override
        {
            sender = s;
            last = info;
            // An unusual value, so the check below proves that the sink's answer travels back
            // through NotifyOwner.
            return 77;
        }
    } sink;
    EXPECT_EQ(c.NotifyOwner(0x200, nullptr, 1), 0);
    c.SetNotifySink(&sink);
    int payload = 0;
    EXPECT_EQ(c.NotifyOwner(0x10000001, &payload, 5), 77);
    EXPECT_EQ(sink.sender, &c);
    EXPECT_EQ(sink.last.code, 0x10000001);
    EXPECT_EQ(sink.last.data, &payload);
    EXPECT_EQ(sink.last.value, 5);
    // Drops both the sink and the parent. Both were declared after c and are destroyed before it,
    // so c must not keep pointers to them.
    c.Detach();
    EXPECT_FALSE(c.HasNotifySink());
    EXPECT_EQ(c.GetParent(), nullptr);
    EXPECT_STREQ(c.GetTypeName(), "Ancestor");
    c.SetName(L"mic");
    EXPECT_EQ(c.FindByName(L"mic"), &c);
    c.SetId(31);
    EXPECT_EQ(c.FindById(31), &c);
    c.OnDestroy(0, 0, &r);
    EXPECT_EQ(c.GetId(), 0);
}

} // namespace

namespace {

TEST_F(HostFixture, BorderAndEdgeLinesReachTheWindowSurface)
{
    struct Framed : Probe {
        // Draws no background, so pixels inside the border stay 0 and can be told apart from drawn
        // ones.
        void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
        {
            DrawBorder(g, GetRect());
            DrawOverlays(g, PaintStateIndex(GetState()), FirstOverlay());
        }
    };
    // The framed control takes over the place of a, so a has to leave first.
    host.DetachCtrl(&a);
    Framed framed;
    framed.SetLayoutRect(CxRect(10, 10, 60, 40), false);
    framed.SetBorder(0xFFFF0000, false);
    framed.AddOverlay(0x1, 3, 0xFF0000FF, false, 2); // bottom line in the normal state only
    host.AddCtrl(&framed, false);
    framed.Invalidate();
    Pump();
    ui::HWND w = host.GetHwnd();
    // Pixels are read as ARGB. Thresholds instead of exact values also accept a colour that was
    // blended at an edge.
    auto red = [](uint32_t p) { return (p >> 24) != 0 && ((p >> 16) & 0xFF) > 0x80 && (p & 0xFF) < 0x40; };
    auto blue = [](uint32_t p) { return (p >> 24) != 0 && (p & 0xFF) > 0x80 && ((p >> 16) & 0xFF) < 0x40; };
    // The control starts at x 10, so this pixel lies on its left border.
    EXPECT_TRUE(red(ui::ReadSurfacePixel(w, 10, 20))) << std::hex << ui::ReadSurfacePixel(w, 10, 20);
    EXPECT_EQ(ui::ReadSurfacePixel(w, 35, 20), 0u); // inside: nothing drawn
    EXPECT_EQ(ui::ReadSurfacePixel(w, 80, 20), 0u); // outside the control
    bool line = false;
    // The control ends at y 40, so these are its last four rows. The line may fall on any of them.
    for (int y = 36; y <= 39; ++y)
        line = line || blue(ui::ReadSurfacePixel(w, 35, y));
    EXPECT_TRUE(line);

    // Hot: the edge line's mask leaves it out; the repaint clears it.
    MoveTo(30, 20);
    Pump();
    ASSERT_EQ(framed.GetState(), kStateHot);
    framed.Invalidate();
    Pump();
    for (int y = 36; y <= 39; ++y)
        EXPECT_FALSE(blue(ui::ReadSurfacePixel(w, 35, y))) << y;
    // The border has no state mask and must survive the repaint that removed the edge line.
    EXPECT_TRUE(red(ui::ReadSurfacePixel(w, 10, 20)));
    host.DetachCtrl(&framed);
    framed.Attach(0, nullptr);
}

} // namespace
