/*
 * Checks the state that controls in one window share through CxWndContext: batched redraws, hover,
 * message filters, the cursor point and the paint clip, along with the focus and capture kept by
 * UiLib. Some tests use a bare context with a recording window, others a real CxCoreUi whose
 * GetHostState() plays the same part. Focus, capture and cursor position outlive a single test, so
 * tests that change them put them back, and controls are detached before they go out of scope.
 */
#include "ctrl_test_support.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/windows/core_ui.h"

#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

using namespace ctrltest;

namespace {

// Stands in for a window and keeps merged regions and single rectangles in separate lists, so a
// test can tell a batch from a request passed straight on.
struct RecordingWnd : CxWndInterface {
    std::vector<std::vector<CxRect>> regions;
    std::vector<CxRect> rects;
    int redraws { 0 };
    // Copies the rectangles, so the record does not depend on the region after the call.
    void InvalidateRgn(const CxInvalidRegion* region) override { regions.push_back(region->Rects()); }
    void InvalidateRect(const CxRect* rect) override { rects.push_back(*rect); }
    ui::HWND GetHwnd() const override { return 0; }
    void Redraw() override { ++redraws; }
};

TEST(WndContext, RequestsInsideOnePassMergeIntoOneRegion)
{
    RecordingWnd wnd;
    CxWndContext context;
    context.SetWnd(&wnd);
    Probe a;
    Probe b;
    a.Attach(0, &context);
    b.Attach(0, &context);
    a.SetRect(CxRect(0, 0, 10, 10), false);
    b.SetRect(CxRect(50, 50, 60, 70), false);
    {
        CxRedrawGuard outer(&context);
        a.Invalidate();
        {
            CxRedrawGuard inner(&context); // joins the outer batch
            b.Invalidate();
            // Left equals right, so this has no area and must be missing from the merged region.
            CxRect empty(5, 5, 5, 9);
            context.InvalidateRect(&empty);
        }
        // The inner guard has ended, yet nothing is handed over: that happens when the outermost
        // guard ends.
        EXPECT_TRUE(wnd.regions.empty());
        EXPECT_TRUE(a.IsDirectInvalidate() == false);
        {
            CxRedrawLock off(&context);
            CxRect lost(200, 200, 220, 220);
            context.InvalidateRect(&lost); // dropped, not collected
        }
    }
    ASSERT_EQ(wnd.regions.size(), 1u);
    // The region keeps both rectangles apart, in the order of the requests, and does not join them
    // into a bounding box.
    EXPECT_EQ(wnd.regions[0], (std::vector<CxRect> { CxRect(0, 0, 10, 10), CxRect(50, 50, 60, 70) }));
    EXPECT_TRUE(wnd.rects.empty());

    // Outside a batch requests pass straight on; an empty one is ignored.
    a.Invalidate();
    CxRect empty;
    context.InvalidateRect(&empty);
    // The one entry is a's request, made after the batch had ended.
    EXPECT_EQ(wnd.rects.size(), 1u);
    // A batch with nothing in it hands nothing over.
    { CxRedrawGuard quiet(&context); }
    EXPECT_EQ(wnd.regions.size(), 1u);
    a.Attach(0, nullptr);
    b.Attach(0, nullptr);
}

TEST(WndContext, AHostWindowPaintsOneMergedPass)
{
    HeldClock clock;
    CxCoreUi host;
    ASSERT_TRUE(host.Create(0, CxRect(0, 0, 300, 200), L"paint", ui::WS_VISIBLE, 0));
    // Without this the creation paint would still be pending and would be counted along with the
    // batch.
    Pump(); // the first paint of the new window
    int before = host.PaintCount();
    Probe a;
    Probe b;
    host.AddCtrl(&a, false);
    host.AddCtrl(&b, false);
    a.SetRect(CxRect(10, 10, 20, 20), false);
    b.SetRect(CxRect(100, 50, 140, 90), false);
    {
        CxRedrawGuard batch(host.GetHostState());
        a.Invalidate();
        b.Invalidate();
        a.Invalidate();
    }
    // The repeated request for a is not folded into the first: three requests leave three
    // rectangles, although a single paint serves them.
    EXPECT_EQ(ui::GetUpdateRects(host.GetHwnd()).size(), 3u);
    Pump();
    EXPECT_EQ(host.PaintCount(), before + 1);
    // The paint rectangle is the box around both controls: from a's corner (10, 10) to b's corner
    // (140, 90).
    EXPECT_EQ(host.LastPaintRect(), CxRect(10, 10, 140, 90));
    EXPECT_FALSE(ui::GetUpdateRect(host.GetHwnd(), nullptr));
    // The probes are declared after the host and so are destroyed before it; they must be taken
    // out while both sides exist.
    host.DetachCtrl(&a);
    host.DetachCtrl(&b);
    a.Attach(0, nullptr);
    b.Attach(0, nullptr);
}

// A control counts as hovered while the pointer is on it or on a descendant. Moving from parent to
// child therefore sends no leave, moving back sends one to the child, and hovering nothing sends
// one to the parent.
TEST(WndContext, HoverMovesSendLeavesOnlyWhenLeavingTheChain)
{
    CxWndContext context;
    struct Leaves : Probe {
        int leaves { 0 };
        int OnMouseLeave(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
        {
            ++leaves;
            // Passing the call on keeps the control's normal leave handling, so the counter merely
            // observes it.
            return Probe::OnMouseLeave(w, l, r);
        }
    };
    Leaves parent;
    Leaves child;
    child.SetParent(&parent);
    parent.Attach(0, &context);
    child.Attach(0, &context);
    context.SetHoverControl(&parent);
    context.SetHoverControl(&child); // into the child: the parent hears nothing
    EXPECT_EQ(parent.leaves, 0);
    context.SetHoverControl(&parent); // back out: the child leaves
    EXPECT_EQ(child.leaves, 1);
    EXPECT_EQ(parent.leaves, 0);
    context.SetHoverControl(nullptr);
    EXPECT_EQ(parent.leaves, 1);
    child.SetParent(nullptr);
}

TEST(WndContext, CaptureIsGivenBackToTheWindowThatHadItFirst)
{
    CxCoreUi one;
    CxCoreUi two;
    ASSERT_TRUE(one.Create(0, CxRect(0, 0, 50, 50), L"one", ui::WS_POPUP, 0));
    ASSERT_TRUE(two.Create(0, CxRect(0, 0, 50, 50), L"two", ui::WS_POPUP, 0));
    ui::HWND outside = two.GetHwnd();
    ui::SetCapture(outside);
    Probe a;
    Probe b;
    a.Attach(one.GetHwnd(), one.GetHostState());
    b.Attach(one.GetHwnd(), one.GetHostState());
    UiLib::SetCaptureControl(&a);
    UiLib::SetCaptureControl(&b); // saves the window the first call captured
    EXPECT_TRUE(UiLib::IsCaptureControl(&b));
    EXPECT_EQ(ui::GetCapture(), one.GetHwnd());
    // Release compares its argument with the current capture control, so a control that has lost
    // the capture cannot take it from b.
    UiLib::ReleaseCaptureControl(&a); // not the capture control: nothing
    EXPECT_TRUE(UiLib::HasCaptureControl());
    UiLib::ReleaseCaptureControl(&b);
    EXPECT_FALSE(UiLib::HasCaptureControl());
    // The capture returns to the window saved last, which is one, and not to the outside window
    // that held it before a's call.
    EXPECT_EQ(ui::GetCapture(), one.GetHwnd());
    // The system capture is still held by one, so the test must let it go itself.
    ui::ReleaseCapture();
    a.Attach(0, nullptr);
    b.Attach(0, nullptr);
}

TEST(WndContext, FiltersRunInAddressOrderAndMovesReachOnlyTheCaptureFilter)
{
    CxWndContext context;
    // Logs its tag in a list shared with the other filters, and returns the tag so that the result
    // names the filter that answered.
    struct Filter : CxIMessageFilter {
        std::vector<int>* order;
        int tag;
        bool take;
        Filter(std::vector<int>* o, int t, bool k)
            : order(o)
            , tag(t)
            , take(k)
        {
        }
        ui::LRESULT OnWndMessage(ui::UINT, ui::WPARAM, ui::LPARAM, int* handled) override
        {
            order->push_back(tag);
            *handled = take ? 1 : 0;
            return tag;
        }
    };
    // Elements of one array have addresses in a known order. They are registered as 2, 0, 1, so
    // running as 0, 1 cannot come from the order of registration.
    Probe controls[3];
    std::vector<int> order;
    Filter f0(&order, 0, false), f1(&order, 1, true), f2(&order, 2, false);
    context.AddMsgFilter(&controls[2], &f2);
    context.AddMsgFilter(&controls[0], &f0);
    context.AddMsgFilter(&controls[1], &f1);
    // A filter without a control takes no part: tag 2 does not show up in the log.
    context.AddMsgFilter(nullptr, &f2);
    int handled = 0;
    // The filter that sets handled ends the round and supplies the result, so f2 is not reached.
    EXPECT_EQ(context.DispatchMsgFilters(ui::WM_LBUTTONDOWN, 0, 0, &handled), 1);
    EXPECT_EQ(order, (std::vector<int> { 0, 1 })); // arrays ascend in address
    EXPECT_EQ(handled, 1);
    order.clear();
    // No control holds the capture, so a move reaches none of the filters and the result is 0.
    EXPECT_EQ(context.DispatchMsgFilters(ui::WM_MOUSEMOVE, 0, 0, &handled), 0);
    EXPECT_TRUE(order.empty());
}

TEST(WndContext, HidingAParentForgetsItsFocusedChild)
{
    CxCoreUi host;
    ASSERT_TRUE(host.Create(0, CxRect(0, 0, 100, 100), L"focus", ui::WS_VISIBLE, 0));
    Probe parent;
    Probe child;
    host.AddCtrl(&parent, false);
    // The child is not added to the host itself; its link to the parent is what hiding has to
    // follow.
    child.Attach(host.GetHwnd(), host.GetHostState());
    child.SetParent(&parent);
    child.SetFocusable(true);
    UiLib::SetFocusControl(&child);
    EXPECT_EQ(UiLib::GetFocusControl(), &child);
    EXPECT_TRUE(child.HasFocus());
    EXPECT_EQ(ui::GetFocus(), host.GetHwnd());
    UiLib::SetCaptureControl(&child);
    // Hiding acts on the whole branch: focus and capture held by a descendant are dropped although
    // the child itself was not hidden.
    parent.SetVisible(false);
    EXPECT_EQ(UiLib::GetFocusControl(), nullptr);
    EXPECT_FALSE(child.HasFocus());
    EXPECT_FALSE(UiLib::HasCaptureControl());
    EXPECT_EQ(ui::GetCapture(), host.GetHwnd()); // the system capture stays
    ui::ReleaseCapture();
    // System focus would otherwise stay with a window that is about to go.
    ui::SetFocus(0);
    host.DetachCtrl(&parent);
    child.SetParent(nullptr);
    child.Attach(0, nullptr);
}

} // namespace

namespace {

TEST(WndContext, CursorPointIsInClientCoordinatesAndLayeredWindowsAreSeen)
{
    CxCoreUi host;
    host.SetLayered(true); // the window's flag rules its layered style
    ASSERT_TRUE(host.Create(0, CxRect(300, 200, 400, 300), L"cursor", ui::WS_POPUP, 0));
    ui::SetCursorPos(310, 225);
    // The window's corner is at (300, 200), so the cursor at (310, 225) becomes (10, 25).
    EXPECT_EQ(host.GetHostState()->GetCursorPoint(), CxPoint(10, 25));
    CxWndContext bare;
    EXPECT_EQ(bare.GetCursorPoint(), CxPoint(310, 225)); // no window: screen coordinates
    EXPECT_TRUE(UiLib::IsLayeredAlphaWindow(host.GetHwnd()));
    EXPECT_FALSE(UiLib::IsLayeredAlphaWindow(0));
    CxCoreUi plain;
    ASSERT_TRUE(plain.Create(0, CxRect(0, 0, 10, 10), L"plain", ui::WS_POPUP, 0));
    EXPECT_FALSE(UiLib::IsLayeredAlphaWindow(plain.GetHwnd()));
    ui::SetCursorPos(0, 0);

    CxRect in(10, 10, 50, 50);
    CxRect out;
    host.GetHostState()->SetPaintRect(CxRect(40, 40, 100, 100));
    // The result is the overlap, from (40, 40) to (50, 50). This host is layered, yet passing
    // false still clips: the argument decides, not the window.
    EXPECT_TRUE(UiLib::PaintClipRect(host.GetHostState(), &in, &out, false));
    EXPECT_EQ(out, CxRect(40, 40, 50, 50));
    host.GetHostState()->SetPaintRect(CxRect(60, 60, 100, 100));
    // The paint area starts at 60 and the rectangle ends at 50, so nothing overlaps and false
    // tells the caller to skip drawing.
    EXPECT_FALSE(UiLib::PaintClipRect(host.GetHostState(), &in, &out, false));
    EXPECT_TRUE(UiLib::PaintClipRect(host.GetHostState(), &in, &out, true)); // layered: no clipping
    EXPECT_EQ(out, in);
}

} // namespace
