// The window host, headless with synthetic input: moving by presses on empty
// space and by armed drags, maximizing by double clicks, size-move and
// capture routing, the wheel over child windows, tracking, touch, keys, work
// sent from other threads, and the end of a window.
#include "ctrl_test_support.h"

#include "uilib/windows/core_ui.h"
#include "uilib/paint/ctrl_events.h"

#include "platform/sys/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ctrltest;

namespace {

// Records the messages that reach it; consumes what it is told to.
class Rec : public CxAncestor {
public:
    const char* GetTypeName() const override { return type; }
    int HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        // Recorded before the base class handles it, so a message counts as seen whether or not it
        // is then consumed.
        seen.push_back({ msg, w });
        CxAncestor::HandleMessage(msg, w, l, r);
        // The base class result is dropped on purpose: consume alone tells the host whether the
        // control took the message.
        return consume;
    }
    int OnMouseLeave(ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        ++leaves;
        return CxAncestor::OnMouseLeave(w, l, r);
    }
    int Count(ui::UINT msg) const
    {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [msg](const auto& s) { return s.first == msg; }));
    }
    std::vector<std::pair<ui::UINT, ui::WPARAM>> seen;
    int consume { 1 };
    int leaves { 0 };
    // The host treats some type names differently, so a test can change this to pose as another
    // kind of control.
    const char* type { "Ancestor" };
};

class CoreUi : public CtrlHostFixture {
protected:
    ui::RECT WindowRect()
    {
        ui::RECT r {};
        ui::GetWindowRect(host.GetHwnd(), &r);
        return r;
    }
    void PlaceWindow() { ui::SetWindowPos(host.GetHwnd(), 0, kHostX, kHostY, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER); }
    // A press at the client point, a drag by (dx, dy) and a release, queued
    // before the window sees any of it (a move loop then runs over them).
    ui::POINT Drag(int x, int y, int dx, int dy)
    {
        // The screen coordinates below and the offset returned at the end both assume the window
        // at its home position, so a move left by an earlier drag has to be undone first.
        PlaceWindow();
        MoveTo(x, y);
        FreshPress();
        ui::SendMouseMove(kHostX + x + dx, kHostY + y + dy);
        Release();
        Pump();
        ui::RECT r = WindowRect();
        return { r.left - kHostX, r.top - kHostY };
    }
    // At a client point wherever the window is now.
    void DoubleClick(int x, int y)
    {
        ui::POINT p { x, y };
        ui::ClientToScreen(host.GetHwnd(), &p);
        ui::SendMouseMove(p.x, p.y);
        FreshPress();
        Release();
        Press();
        Release();
        Pump();
        Pump(); // the posted system command
    }
    void SendToHost(ui::UINT msg, ui::WPARAM w, ui::LPARAM l) { ui::SendMessage(host.GetHwnd(), msg, w, l); }
};

bool Moved(ui::POINT p) { return p.x != 0 || p.y != 0; }

// The first drag starts outside the button's 200 to 300 by 100 to 150 area, the second inside it.
// The window moves only if no control consumed the press and it is movable.
TEST_F(CoreUi, PressOnEmptySpaceMovesAMovableWindowButNotOnAControl)
{
    Rec& button = Make<Rec>();
    Add(&button, CxRect(200, 100, 300, 150));
    host.SetMovable(true);
    ui::POINT by = Drag(50, 50, 30, 40);
    EXPECT_EQ(by.x, 30);
    EXPECT_EQ(by.y, 40);
    EXPECT_FALSE(Moved(Drag(250, 120, 30, 40))) << "the control took the press";
    button.consume = 0;
    EXPECT_TRUE(Moved(Drag(250, 120, 30, 40))) << "a control that does not consume it leaves the move";
    host.SetMovable(false);
    EXPECT_FALSE(Moved(Drag(50, 50, 30, 40)));
}

TEST_F(CoreUi, CaptionInsetsKeepPressesInsideTheGrownClientRectangleStill)
{
    // The results fit a rectangle made by adding each inset to the matching edge of the 320 x 200
    // client area; a press inside it does not move the window. Insets 10, 10, -10, -10 give 10,
    // 10, 310, 190, so (5, 100) and (315, 195) lie outside and move it, while (150, 100) lies
    // inside and does not.
    struct Row {
        CxRect insets;
        int x, y;
        bool moves;
    };
    const Row rows[] = {
        { CxRect(), 150, 100, true },
        { CxRect(0, 30, 1, 0), 150, 10, true },   // above the grown rectangle: the caption
        { CxRect(0, 30, 1, 0), 150, 100, false },
        { CxRect(0, 30, 0, 0), 150, 100, true },  // left equals right: empty, every press moves
        { CxRect(10, 10, -10, -10), 5, 100, true },
        { CxRect(10, 10, -10, -10), 150, 100, false },
        { CxRect(10, 10, -10, -10), 315, 195, true },
    };
    host.SetMovable(true);
    for (const Row& r : rows) {
        host.SetCaptionInsets(r.insets);
        EXPECT_EQ(Moved(Drag(r.x, r.y, 20, 10)), r.moves)
            << r.insets.left << "," << r.insets.top << "," << r.insets.right << "," << r.insets.bottom << " at " << r.x
            << "," << r.y;
    }
}

TEST_F(CoreUi, DoubleClickOnEmptySpaceOfAResizableWindowMaximizesAndRestores)
{
    Rec& button = Make<Rec>();
    Rec& text = Make<Rec>();
    // With this type name the host looks past the control when it decides whether a double click
    // hit empty space.
    text.type = "Static";
    Add(&button, CxRect(200, 100, 300, 150));
    Add(&text, CxRect(0, 100, 100, 150));
    host.SetResizable(true);
    // The point (150, 20) lies above both controls, so it counts as empty space.
    DoubleClick(150, 20);
    EXPECT_TRUE(ui::IsZoomed(host.GetHwnd()));
    ui::RECT client;
    ui::GetClientRect(host.GetHwnd(), &client);
    DoubleClick(150, 20);
    EXPECT_FALSE(ui::IsZoomed(host.GetHwnd()));
    DoubleClick(250, 120);
    EXPECT_FALSE(ui::IsZoomed(host.GetHwnd())) << "a control other than a static text";
    EXPECT_EQ(button.Count(ui::WM_LBUTTONDBLCLK), 1);
    DoubleClick(50, 120);
    EXPECT_TRUE(ui::IsZoomed(host.GetHwnd())) << "static texts do not count";
    // Restores the window; left maximized by the double click before, it would make the final
    // check fail whatever the host did.
    DoubleClick(50, 120);
    host.SetResizable(false);
    DoubleClick(150, 20);
    EXPECT_FALSE(ui::IsZoomed(host.GetHwnd()));
}

TEST_F(CoreUi, ArmedDragMovesOnceThePointerLeavesTheRectangleAroundThePress)
{
    Rec& cover = Make<Rec>();
    Add(&cover, CxRect(0, 0, kHostWidth, kHostHeight)); // takes every press: no move from the press itself
    host.SetDragArmed(true);
    // The pointer ends at (49, 49), on the corner of the one pixel margin around the press, which
    // still counts as inside.
    EXPECT_FALSE(Moved(Drag(50, 50, -1, -1))) << "still inside";
    // Leaving the rectangle starts the move there; the window then follows.
    PlaceWindow();
    MoveTo(50, 50);
    FreshPress();
    // x = 52 is the first point outside the rectangle, and the move is anchored there, not at the
    // press. Going on to (72, 65) therefore shifts the window by 20 and 15, where an anchor at the
    // press would give 22.
    MoveTo(52, 50);
    MoveTo(72, 65);
    Release();
    Pump();
    ui::RECT r = WindowRect();
    EXPECT_EQ(r.left - kHostX, 20);
    EXPECT_EQ(r.top - kHostY, 15);
    // The rectangle can still be read after the move: one pixel to each side of the press at (50,
    // 50), so 49 to 51.
    EXPECT_EQ(host.GetDragRect()->left, 49);
    EXPECT_EQ(host.GetDragRect()->bottom, 51);
    // The same input without arming. The cover consumes the press, so nothing else can start a
    // move.
    host.SetDragArmed(false);
    PlaceWindow();
    MoveTo(50, 50);
    FreshPress();
    MoveTo(52, 50);
    MoveTo(72, 65);
    Release();
    Pump();
    EXPECT_EQ(WindowRect().left, kHostX);
}

TEST_F(CoreUi, NoControlSeesMouseMessagesDuringSizeMoveAndCaptureGetsClicksOutside)
{
    Rec& a = Make<Rec>();
    Rec& b = Make<Rec>();
    Add(&a, CxRect(0, 0, 100, 100));
    Add(&b, CxRect(200, 0, 300, 100));
    // The message is sent straight to the window, so the size-move state is entered without a real
    // modal loop that would swallow the messages below.
    SendToHost(ui::WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_TRUE(host.IsInSizeMove());
    for (ui::UINT msg : { ui::WM_MOUSEMOVE, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, ui::WM_MOUSEWHEEL, 0x20Eu })
        SendToHost(msg, 0, ui::MakeLParam(50, 50));
    EXPECT_TRUE(a.seen.empty());
    SendToHost(ui::WM_EXITSIZEMOVE, 0, 0);
    SendToHost(ui::WM_MOUSEMOVE, 0, ui::MakeLParam(50, 50));
    // Exactly one also shows that the moves withheld during the size-move are not delivered late.
    EXPECT_EQ(a.Count(ui::WM_MOUSEMOVE), 1);

    UiLib::SetCaptureControl(&a);
    // The pointer is over b, yet a holds the capture and must receive the move and both button
    // messages.
    MoveTo(250, 50);
    FreshPress();
    Release();
    Pump();
    EXPECT_EQ(a.Count(ui::WM_LBUTTONDOWN), 1);
    EXPECT_EQ(a.Count(ui::WM_LBUTTONUP), 1);
    // The records of a were not cleared, so one move is left from before the capture and at least
    // one more has to come from this part.
    EXPECT_GE(a.Count(ui::WM_MOUSEMOVE), 2);
    EXPECT_TRUE(b.seen.empty());
    // Capture is set through the library, not the fixture's host, so it is given back before the
    // control goes away.
    UiLib::ReleaseCaptureControl(&a);
}

ui::LRESULT ChildProc(ui::HWND h, ui::UINT msg, ui::WPARAM w, ui::LPARAM l)
{
    if (msg == ui::WM_MOUSEWHEEL) {
        // The count is kept as a window property, so the test can read it by handle. A property
        // not yet set reads as 0, which makes the first wheel message store 1.
        ui::SetProp(h, L"wheels", ui::GetProp(h, L"wheels") + 1);
        return 1;
    }
    return ui::DefWindowProc(h, msg, w, l);
}

TEST_F(CoreUi, WheelOverAChildWindowGoesToItUnlessItDoesNotAnswerInTime)
{
    // A static local registers the class once per process, even when the test is repeated.
    static bool registered = ui::RegisterWindowClass({ L"WheelChild", &ChildProc, 0 });
    (void)registered;
    Rec& hovered = Make<Rec>();
    Add(&hovered, CxRect(0, 0, kHostWidth, kHostHeight));
    // The pointer is placed before the child window exists, so the hover control is already known
    // when the wheel messages are sent directly.
    MoveTo(10, 10);
    Pump();
    ui::WindowDesc d;
    d.className = L"WheelChild";
    d.style = ui::WS_CHILD | ui::WS_VISIBLE;
    d.parent = host.GetHwnd();
    d.x = 100;
    d.y = 50;
    d.cx = 100;
    d.cy = 100;
    ui::HWND child = ui::CreateWindow(d);
    ASSERT_TRUE(child);
    // The wheel delta is a signed value in the high word. Going through uint16_t turns -120 into
    // 0xFF88 and the shift gives 0xFF880000; without that cast the sign would spread into the
    // upper bits of a wider WPARAM.
    ui::WPARAM down = static_cast<ui::WPARAM>(static_cast<uint16_t>(-120)) << 16;
    // Wheel messages carry screen coordinates. Client point (150, 100) falls within the child,
    // which covers 100 to 200 by 50 to 150.
    SendToHost(ui::WM_MOUSEWHEEL, down, ui::MakeLParam(kHostX + 150, kHostY + 100));
    EXPECT_EQ(ui::GetProp(child, L"wheels"), 1);
    EXPECT_EQ(hovered.Count(ui::WM_MOUSEWHEEL), 0);
    SendToHost(ui::WM_MOUSEWHEEL, down, ui::MakeLParam(kHostX + 20, kHostY + 20));
    EXPECT_EQ(hovered.Count(ui::WM_MOUSEWHEEL), 1) << "elsewhere the hover control takes it";
    ui::DestroyWindow(child);

    // A child of a thread that is busy for longer than the time-out.
    std::atomic<ui::HWND> slow { 0 };
    std::atomic<bool> release { false };
    // The thread that creates the window sleeps instead of handling messages, so a wheel message
    // sent to its window gets no answer while release is false. The same thread must also destroy
    // the window, since a window can only be destroyed by its creator.
    std::thread other([&] {
        ui::WindowDesc c = d;
        slow = ui::CreateWindow(c);
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ui::DestroyWindow(slow);
    });
    // The wheel must not be sent before the second child exists, or it would reach the hover
    // control without any time-out.
    while (!slow)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint64_t before = sys::TickCount64();
    (void)before;
    SendToHost(ui::WM_MOUSEWHEEL, down, ui::MakeLParam(kHostX + 150, kHostY + 100));
    // Set only after the send has returned, so the child cannot answer early and the time-out is
    // what ends the wait.
    release = true;
    other.join();
    EXPECT_EQ(hovered.Count(ui::WM_MOUSEWHEEL), 2) << "default processing routes it to the hover control";
}

TEST_F(CoreUi, NcActivateIsAnsweredAtOnceAndNeverReachesTheMap)
{
    std::vector<ui::UINT> mapped;
    host.onMessage = [&](ui::UINT msg, ui::WPARAM, ui::LPARAM) {
        mapped.push_back(msg);
        // Returning false lets each message go on to its normal handling, so the hook only
        // observes.
        return false;
    };
    EXPECT_EQ(ui::SendMessage(host.GetHwnd(), ui::WM_NCACTIVATE, 0, 0), 1);
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), ui::WM_NCACTIVATE), 0);
    SendToHost(ui::WM_NULL, 0, 0);
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), ui::WM_NULL), 1) << "others go on to the map";
    // The hook captures a local vector by reference and must be gone before that vector is.
    host.onMessage = nullptr;
}

TEST_F(CoreUi, LeavingSendsTheHoverControlALeaveAndTheNextMoveTracksHoverAgain)
{
    Rec& a = Make<Rec>();
    Add(&a, CxRect(0, 0, 100, 100));
    // Tracking a hover or a leave is a one-time request to the system. The second round only
    // succeeds if the move back into the window asked for it again.
    for (int round = 0; round < 2; ++round) {
        MoveTo(10 + round, 10);
        Pump();
        RunFor(clock, 250, 10);
        EXPECT_EQ(a.Count(ui::WM_MOUSEHOVER), round + 1) << round;
        ui::SendMouseMove(kHostX + kHostWidth + 50, kHostY + 10);
        Pump();
        EXPECT_EQ(a.leaves, round + 1) << round;
    }
}

TEST_F(CoreUi, TouchPressesSetTheTouchFlagAndMousePressesClearIt)
{
    Rec& a = Make<Rec>();
    Add(&a, CxRect(0, 0, 100, 100));
    ui::SendPointer(ui::PointerKind::Touch, 1, ui::PointerStep::Down, kHostX + 10, kHostY + 10);
    Pump();
    EXPECT_TRUE(CxCoreUi::IsTouchPress());
    ui::SendPointer(ui::PointerKind::Touch, 1, ui::PointerStep::Up, kHostX + 10, kHostY + 10);
    Pump();
    MoveTo(20, 20);
    FreshPress();
    Release();
    Pump();
    EXPECT_FALSE(CxCoreUi::IsTouchPress());
}

TEST_F(CoreUi, TouchDragsBecomeWheelStepsAtMostEvery200Ms)
{
    Rec& a = Make<Rec>();
    Add(&a, CxRect(0, 0, kHostWidth, kHostHeight));
    MoveTo(10, 10);
    Pump();
    // The larger of the two distances decides: a drag that is more sideways than vertical sends
    // nothing, while an equal one still counts. Vertically, below 5 gives 0, from 5 gives 120,
    // from 20 gives 240 and from 50 gives 360, with the sign of dy.
    struct Row {
        int dx, dy; // finger movement
        int wheel;  // the delta sent, 0 for none
    };
    const Row rows[] = {
        { 0, 4, 0 },     { 0, 5, 120 },   { 0, -5, -120 }, { 0, 19, 120 },  { 0, 20, 240 },
        { 0, 49, 240 },  { 0, 50, 360 },  { 0, -300, -360 }, { 6, 5, 0 },   { -10, 10, 120 },
    };
    SendToHost(ui::WM_POINTERDOWN, 1, 0);
    for (const Row& r : rows) {
        // Entering sets the point that movement is measured from, so each row starts at (500, 500)
        // whatever the row before did. Advancing by 201 ms then clears the 200 ms limit.
        SendToHost(ui::WM_POINTERENTER, 1, ui::MakeLParam(500, 500));
        clock.Advance(201);
        a.seen.clear();
        SendToHost(ui::WM_POINTERUPDATE, 1, ui::MakeLParam(500 + r.dx, 500 + r.dy));
        int got = 0;
        for (const auto& [msg, w] : a.seen)
            if (msg == ui::WM_MOUSEWHEEL)
                got += static_cast<int16_t>(ui::HiWord(w));
        EXPECT_EQ(got, r.wheel) << r.dx << "," << r.dy;
    }
    // Within 200 ms of the last step nothing more comes.
    a.seen.clear();
    SendToHost(ui::WM_POINTERENTER, 1, ui::MakeLParam(500, 500));
    clock.Advance(201);
    // This update moves 30 and sends a step. The next comes only 100 ms later and is held back,
    // which leaves the count at 1.
    SendToHost(ui::WM_POINTERUPDATE, 1, ui::MakeLParam(500, 530));
    clock.Advance(100);
    SendToHost(ui::WM_POINTERUPDATE, 1, ui::MakeLParam(500, 560));
    EXPECT_EQ(a.Count(ui::WM_MOUSEWHEEL), 1);
    SendToHost(ui::WM_POINTERUP, 1, 0);
    // With the time limit passed again, the lifted pointer is the only reason left for the last
    // update to send nothing.
    clock.Advance(201);
    SendToHost(ui::WM_POINTERUPDATE, 1, ui::MakeLParam(500, 600));
    EXPECT_EQ(a.Count(ui::WM_MOUSEWHEEL), 1) << "no pointer down";
}

TEST_F(CoreUi, KeysGoToTheFocusControlElseTheHoverControlThroughTheOutermostParent)
{
    // The parent is what the container holds; it finds its child at points inside it.
    class Parent : public Rec {
    public:
        CxAncestor* HitTest(const ui::POINT* p, int enabledOnly) override
        {
            // The child's rectangle is in the same client coordinates as the point, so no
            // conversion to the parent's origin is needed.
            if (kid && kid->GetRect().ContainsPoint(p->x, p->y))
                return kid;
            return Rec::HitTest(p, enabledOnly);
        }
        Rec* kid { nullptr };
    };
    Parent& parent = Make<Parent>();
    Rec& kid = Make<Rec>();
    Rec& other = Make<Rec>();
    kid.SetRect(CxRect(10, 10, 50, 50), false);
    kid.SetParent(&parent);
    kid.SetFocusable(true);
    parent.kid = &kid;
    Add(&parent, CxRect(0, 0, 100, 100));
    Add(&other, CxRect(200, 0, 300, 100));
    // The child is not added to the host, so it has to be given the window and host state by hand.
    // They are taken back the same way at the end.
    kid.Attach(host.GetHwnd(), host.GetHostState());

    MoveTo(250, 50); // the hover control
    Pump();
    SendToHost(ui::WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(other.Count(ui::WM_KEYDOWN), 1);
    MoveTo(20, 20);
    FreshPress();
    Release();
    Pump();
    EXPECT_EQ(UiLib::GetFocusControl(), &kid) << "the press focused the focusable child";
    // Moving the pointer back over other makes focus and hover disagree, so the next key shows
    // that focus wins.
    MoveTo(250, 50);
    Pump();
    SendToHost(ui::WM_KEYDOWN, 'B', 0);
    EXPECT_EQ(parent.Count(ui::WM_KEYDOWN), 1) << "the focus control's outermost parent";
    EXPECT_EQ(kid.Count(ui::WM_KEYDOWN), 0);
    EXPECT_EQ(other.Count(ui::WM_KEYDOWN), 1);
    host.DetachCtrl(&parent);
    kid.Attach(0, nullptr);
}

TEST_F(CoreUi, StateNoticesFollowShowMoveAndSystemCommands)
{
    class States : public Rec {
    public:
        void OnStateChange(int s) override { states.push_back(s); }
        std::vector<int> states;
    };
    States& s = Make<States>();
    Add(&s, CxRect(0, 0, 10, 10));
    ui::ShowWindow(host.GetHwnd(), ui::SW_HIDE);
    ui::ShowWindow(host.GetHwnd(), ui::SW_SHOW);
    SendToHost(ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, 0);
    SendToHost(ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
    SendToHost(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0);
    // In order: hidden 3, shown 2, maximized 6, restored 4, minimized 5. The value 1 reports a
    // move; it is filtered out below because these commands can also move the window.
    std::vector<int> want { 3, 2, 6, 4, 5 };
    std::vector<int> got;
    for (int v : s.states)
        if (v != 1)
            got.push_back(v);
    EXPECT_EQ(got, want);
    s.states.clear();
    PlaceWindow();
    ui::SetWindowPos(host.GetHwnd(), 0, 10, 10, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    EXPECT_FALSE(s.states.empty());
    EXPECT_EQ(s.states.front(), 1);
}

class Counted : public CxCoreUi {
public:
    explicit Counted(bool* gone)
        : m_gone(gone)
    {
    }
    // Writes through the pointer during destruction, so the flag has to outlive the object.
    ~Counted() override { *m_gone = true; }

private:
    bool* m_gone;
};

TEST_F(CoreUi, SelfDeletingWindowLivesOnAfterDestroyAndGoesAbout50MsLater)
{
    bool gone = false;
    CxCoreUi* ref = new Counted(&gone);
    ref->SetSelfDelete(&ref, true);
    // A second pointer is needed because the window clears ref itself when it is destroyed, while
    // the object is still examined afterwards.
    CxCoreUi* self = ref;
    ASSERT_TRUE(ref->Create(0, CxRect(0, 0, 50, 50), L"self", ui::WS_POPUP, 0));
    ui::DestroyWindow(self->GetHwnd());
    EXPECT_EQ(ref, nullptr) << "cleared by the final message";
    EXPECT_FALSE(gone);
    EXPECT_EQ(self->GetHwnd(), 0u) << "still valid";
    // The deletion waits on the held clock: 40 ms is still too early, and the further 30 ms bring
    // it to 70, past the delay.
    RunFor(clock, 40, 10);
    EXPECT_FALSE(gone);
    RunFor(clock, 30, 10);
    EXPECT_TRUE(gone);

    // Without self-delete the owner keeps the object; its pointer is still cleared.
    Counted kept(&gone);
    CxCoreUi* keptRef = &kept;
    kept.SetSelfDelete(&keptRef, false);
    ASSERT_TRUE(kept.Create(0, CxRect(0, 0, 50, 50), L"kept", ui::WS_POPUP, 0));
    gone = false;
    kept.Destroy();
    EXPECT_EQ(keptRef, nullptr);
    EXPECT_EQ(UiLib::PendingDeletions(), 0u);
}

TEST_F(CoreUi, PositionsAndCallablesSentFromAnotherThreadRunOnTheWindowThread)
{
    uint32_t uiThread = sys::CurrentThreadId();
    std::atomic<uint32_t> ranOn { 0 };
    std::atomic<int> answers { 0 };
    std::atomic<bool> done { false };
    ui::HWND hwnd = host.GetHwnd();
    std::thread other([&] {
        StSetWindowPos pos { 0, 40, 30, 200, 100, ui::SWP_NOZORDER };
        // SendMessage returns only once the window thread has handled the message, which is why
        // locals of this thread can be passed by address.
        answers += static_cast<int>(ui::SendMessage(hwnd, kMsgSetWindowPos, reinterpret_cast<ui::WPARAM>(&pos), 0));
        CxWndCallable call = [&] { ranOn = sys::CurrentThreadId(); };
        answers += static_cast<int>(ui::SendMessage(hwnd, kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&call), 0));
        answers += static_cast<int>(ui::SendMessage(hwnd, kMsgRunOnThread, 0, 0)); // null: skipped, 0
        answers += static_cast<int>(ui::SendMessage(hwnd, kMsgSetWindowPos, 0, 0));
        done = true;
    });
    // Messages sent from another thread are handled only while this thread processes messages.
    // Joining at once would deadlock, each thread waiting for the other.
    while (!done) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    other.join();
    EXPECT_EQ(ranOn.load(), uiThread);
    // The two real requests answer 1 each and the two null ones 0.
    EXPECT_EQ(answers.load(), 2);
    ui::RECT r = WindowRect();
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.Width(), 200);
}

TEST_F(CoreUi, DestroyLeavesNoRegistryEntriesAndDefersOwnedControls)
{
    bool deleted = false;
    class Owned : public Rec {
    public:
        ~Owned() override { *gone = true; }
        bool* gone { nullptr };
    };
    auto* owned = new Owned;
    owned->gone = &deleted;
    owned->SetRect(CxRect(0, 0, 10, 10), false);
    // Passing true hands ownership to the host, so the test must not delete this control; mine, by
    // contrast, stays with the fixture.
    host.AddCtrl(owned, true);
    Rec& mine = Make<Rec>();
    Add(&mine, CxRect(20, 0, 30, 10));
    owned->Listen("id/lbutton/up/s", [] {});
    mine.Listen("id/lbutton/up/s", [] {});
    ASSERT_TRUE(CxCtrlEventBus::Instance().HasRecord(owned));
    host.Destroy();
    EXPECT_FALSE(CxCtrlEventBus::Instance().HasRecord(owned));
    // The records go for both controls, including the one the host does not own.
    EXPECT_FALSE(CxCtrlEventBus::Instance().HasRecord(&mine));
    EXPECT_TRUE(host.Controls().empty());
    // Destroying the window only queues the owned control for deletion; it goes once the clock has
    // run past the delay.
    EXPECT_FALSE(deleted);
    RunFor(clock, 60, 10);
    EXPECT_TRUE(deleted);
}

} // namespace
