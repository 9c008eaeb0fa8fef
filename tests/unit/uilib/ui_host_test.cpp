// The application window base: what it posts to its owner, closing on focus
// loss and by its timer.
#include "ctrl_test_support.h"

#include "uilib/windows/ui_host.h"

#include "platform/ui/input.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ctrltest;

namespace {

// The defaulted comparison lets whole vectors of notes be compared in one check.
struct Note {
    ui::UINT msg;
    ui::WPARAM w;
    ui::LPARAM l;
    bool operator==(const Note&) const = default;
};

// Counts the closes that reach its map.
class Host : public CxUiHost {
public:
    int closes { 0 };

protected:
    // The close is counted and then passed on, so the base still acts on it. The count lives in
    // the object and can be read after the window is gone.
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT& r, uint32_t id) override
    {
        if (msg == ui::WM_CLOSE)
            ++closes;
        return CxUiHost::ProcessWindowMessage(hwnd, msg, w, l, r, id);
    }
};

// Keeps the ids of the timers that reach the control. The base still gets each message, but its
// result is replaced by 1.
class TimerRec : public CxAncestor {
public:
    std::vector<ui::WPARAM> timers;
    int HandleMessage(ui::UINT msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        if (msg == ui::WM_TIMER)
            timers.push_back(w);
        CxAncestor::HandleMessage(msg, w, l, r);
        return 1;
    }
};

// The owner is the fixture's window; it keeps what it is posted.
class UiHost : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        host.onMessage = [this](ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
            // Only the range of owner messages is kept, both ends included; for others false is
            // returned. A new owner message outside this range would not show up in the notes.
            if (msg < kMsgOwnerItemClicked || msg > kMsgOwnerMouseEntered)
                return false;
            notes.push_back({ msg, w, l });
            return true;
        };
    }
    void TearDown() override
    {
        // The window goes first, while the fixture's host, its parent or owner, still exists.
        // Tests in which it has already closed itself also come through here.
        win.Destroy();
        CtrlHostFixture::TearDown();
    }
    // Posted messages arrive only once the queue is pumped. The swap empties the notes, so each
    // call returns just what came since the last one.
    std::vector<Note> Take()
    {
        Pump();
        std::vector<Note> out;
        out.swap(notes);
        return out;
    }
    std::vector<Note> notes;
    Host win;
};

TEST_F(UiHost, AWindowWithAParentAndNoOwnerReportsRowsAndHotItemsToItsParent)
{
    ASSERT_TRUE(win.Create(host.GetHwnd(), CxRect(10, 10, 110, 110), L"child", ui::WS_CHILD | ui::WS_VISIBLE, 0));
    // No owner was set, so the parent stands in for one.
    EXPECT_EQ(win.GetOwnerWnd(), host.GetHwnd());
    auto self = static_cast<ui::LPARAM>(win.GetHwnd());
    ui::SendMessage(win.GetHwnd(), kMsgRowClicked, 0x1234, 0x99);
    ui::SendMessage(win.GetHwnd(), kMsgHotItemChanged, 0x77, 1);
    ui::SendMessage(win.GetHwnd(), kMsgHotItemChanged, 0x77, 0);
    // For a clicked row the owner gets the row value and the window's handle; the 0x99 is not
    // passed on. Hot item changes keep both of their values.
    EXPECT_EQ(Take(), (std::vector<Note> { { kMsgOwnerItemClicked, 0x1234, self }, { kMsgOwnerHotItem, 0x77, 1 },
                                           { kMsgOwnerHotItem, 0x77, 0 } }));
    win.SetOwnerWnd(0, false);
    EXPECT_EQ(win.GetOwnerWnd(), host.GetHwnd()) << "without an owner, the parent";
}

TEST_F(UiHost, FocusLossPostsToTheOwnerOrClosesTheWindowAndPostsNothing)
{
    ASSERT_TRUE(win.Create(0, CxRect(150, 320, 250, 420), L"pop", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    win.SetOwnerWnd(host.GetHwnd(), false);
    // The window must have the focus before it can lose it to the host on the next line.
    ui::SetFocus(win.GetHwnd());
    ui::SetFocus(host.GetHwnd());
    std::vector<Note> got = Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, kMsgOwnerFocusLost);
    EXPECT_EQ(got[0].w, static_cast<ui::WPARAM>(win.GetHwnd()));

    // The second half repeats the same focus change with closing switched on. Take emptied the
    // notes above, so a message posted now would stand out.
    win.SetCloseOnKillFocus(true);
    ui::SetFocus(win.GetHwnd());
    ui::SetFocus(host.GetHwnd());
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(ui::IsWindow(win.GetHwnd()));
    EXPECT_EQ(win.closes, 1);
}

TEST_F(UiHost, CrossingsPostEnterAndLeaveAlternatelyOneEach)
{
    ASSERT_TRUE(win.Create(0, CxRect(500, 100, 600, 200), L"pop", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    win.SetMovable(false);
    win.SetOwnerWnd(host.GetHwnd(), false);
    auto self = static_cast<ui::WPARAM>(win.GetHwnd());
    std::vector<Note> want;
    for (int round = 0; round < 2; ++round) {
        // Two moves inside the window must give a single enter note. The later move to 700, 300
        // lies outside the 500 to 600 by 100 to 200 area and gives the leave note. Two rounds make
        // four notes, which also shows that a leave arms the next enter.
        ui::SendMouseMove(520, 120);
        ui::SendMouseMove(530, 130);
        Pump();
        ui::SendMouseMove(700, 300);
        Pump();
        want.push_back({ kMsgOwnerMouseEntered, self, 0 });
        want.push_back({ kMsgOwnerMouseLeft, self, 0 });
    }
    EXPECT_EQ(Take(), want);
}

TEST_F(UiHost, AutoCloseClosesOnceWhileOtherTimersStillReachTheHoverControl)
{
    ASSERT_TRUE(win.Create(0, CxRect(500, 100, 600, 200), L"pop", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    win.SetMovable(false);
    auto& rec = Make<TimerRec>();
    rec.SetRect(CxRect(0, 0, 100, 100), false);
    win.AddCtrl(&rec, false);
    // Puts the mouse over the control so that it becomes the hover control, the one that gets the
    // window's timers.
    ui::SendMouseMove(520, 120);
    Pump();
    ui::SetTimer(win.GetHwnd(), 7, 10);
    EXPECT_EQ(win.SetAutoClose(100), kAutoCloseTimerId);
    EXPECT_EQ(win.SetAutoClose(60), kAutoCloseTimerId) << "a second call replaces the first";
    // After 50 the window must still be open, as the second call asked for 60. The 100 that follow
    // pass both that time and the first one, so a timer left from the first call would have had
    // its chance to close twice.
    RunFor(clock, 50, 10);
    EXPECT_TRUE(ui::IsWindow(win.GetHwnd()));
    EXPECT_FALSE(rec.timers.empty());
    // The timer for closing is handled by the window itself and must not show up at the control;
    // only timer 7 does.
    EXPECT_TRUE(std::all_of(rec.timers.begin(), rec.timers.end(), [](ui::WPARAM id) { return id == 7; }));
    RunFor(clock, 100, 10);
    EXPECT_FALSE(ui::IsWindow(win.GetHwnd()));
    EXPECT_EQ(win.closes, 1);
}

} // namespace
