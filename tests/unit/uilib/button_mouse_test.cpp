// The button under synthetic mouse input in a headless host window, with the
// program clock held: the states it passes and the events its handlers get,
// on the next tick of the event timer or at once with synchronous events.
#include "ctrl_test_support.h"

#include "uilib/controls/button.h"
#include "uilib/paint/ctrl_events.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ctrltest;
using ui::MouseButton;

namespace {

// The button lies at client (20, 20)-(120, 50).
constexpr CxRect kButtonRect(20, 20, 120, 50);

// The parameter chooses the delivery: false leaves events to the timer tick, true delivers them at
// once. Handlers only append a word to the events list, so a test can compare order and number as
// well as kind.
class ButtonMouse : public CtrlHostFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // Set before the button is added and its handlers registered, so the whole test runs under
        // one delivery mode.
        host.GetHostState()->SetSyncEvents(GetParam());
        Add(&button, kButtonRect);
        button.OnMouseEnter([this] { events.push_back("enter"); });
        button.OnMouseLeave([this] { events.push_back("leave"); });
        // The sender is compared with the button, so an event carrying another control gives a
        // different word and fails the row.
        button.OnLButtonUp([this](CxAncestor* c) { events.push_back(c == &button ? "up" : "up from another"); });
        button.OnRButtonUp([this](CxAncestor* c) { events.push_back(c == &button ? "right up" : "right from another"); });
        ListenForDrag();
    }
    // Kept apart from SetUp because the table removes the drag handler for some rows and puts it
    // back later.
    void ListenForDrag()
    {
        button.OnDragCtrl([this](CxAncestor* c, const CxPoint& p) {
            events.push_back((c == &button ? "drag " : "drag from another ") + std::to_string(p.x) + "," + std::to_string(p.y));
        });
    }

    CxButton button;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// Runs one long mouse story. Each row starts in the state, pointer position and handler set the
// previous row left, so rows cannot be reordered or removed alone.
TEST_P(ButtonMouse, SequencesPassTheStatesAndDeliverTheEventsOfTheStateTable)
{
    const bool sync = GetParam();
    struct Row {
        const char* what;
        std::function<void()> act;
        int state;
        Events events;
    };
    // A press becomes a drag only in the row that has held it for 101 ms and then moves from x 31
    // to 33; that drag also swallows the click on release. One pixel right after the press does
    // neither. A double click gives a single "up", and a right release drops the hot state without
    // a "leave", so the next move enters again.
    const Row rows[] = {
        { "move in", [] { MoveTo(30, 30); }, kStateHot, { "enter" } },
        { "press", [] { Press(); }, kStatePressed, {} },
        { "move one pixel", [] { MoveTo(31, 30); }, kStatePressed, {} },
        { "release within 100 ms", [] { Release(); }, kStateHot, { "up" } },
        { "press and hold", [this] { FreshPress(); Pump(); clock.Advance(101); }, kStatePressed, {} },
        { "move two pixels after 100 ms", [] { MoveTo(33, 30); }, kStatePressed, { "drag 33,30" } },
        { "release after the drag", [] { Release(); }, kStateHot, {} },
        { "press, hold, no drag handler",
          [this] {
              // Without a drag handler the same long hold and a far move inside the button must
              // still end in a click.
              CxCtrlEventBus::Instance().Unlisten(&button, kEventDragCtrl);
              FreshPress();
              Pump();
              clock.Advance(150);
          },
          kStatePressed, {} },
        { "move far inside", [] { MoveTo(100, 45); }, kStatePressed, {} },
        { "release: the press still counts", [] { Release(); }, kStateHot, { "up" } },
        { "press again", [this] { ListenForDrag(); FreshPress(); }, kStatePressed, {} },
        { "move out while pressed", [] { MoveTo(200, 100); }, kStateNormal, { "leave" } },
        { "release outside", [] { Release(); }, kStateNormal, {} },
        { "press with the capture", [this] { MoveTo(30, 30); FreshPress(); UiLib::SetCaptureControl(&button); }, kStatePressed, { "enter" } },
        { "move out with the capture", [] { MoveTo(200, 100); }, kStatePressed, {} },
        { "release outside with the capture", [this] { Release(); Pump(); UiLib::ReleaseCaptureControl(&button); }, kStateHot, { "up" } },
        { "back in", [] { MoveTo(40, 30); }, kStateHot, {} },
        { "double click", [this] { FreshPress(); Release(); Press(); Release(); }, kStateHot, { "up" } },
        { "right press and release", [] { Press(MouseButton::Right); Release(MouseButton::Right); }, kStateNormal, { "right up" } },
        { "move again", [] { MoveTo(41, 30); }, kStateHot, { "enter" } },
        { "leave", [] { MoveTo(200, 100); }, kStateNormal, { "leave" } },
        { "disable", [this] { button.SetEnabled(false); }, kStateDisabled, {} },
        { "in, click and right click while disabled",
          [] {
              // All of this goes through the host, and the expected event list is empty: a
              // disabled button gets neither enter nor click.
              MoveTo(30, 30);
              Press();
              Release();
              Press(MouseButton::Right);
              Release(MouseButton::Right);
          },
          kStateDisabled, {} },
        { "enable", [this] { button.SetEnabled(true); }, kStateNormal, {} },
    };
    for (const Row& row : rows) {
        // Cleared before the action, because with synchronous events the handlers already run
        // inside it.
        events.clear();
        row.act();
        // The state is checked before the tick, since it must change with the input and not wait
        // for the event timer.
        Pump();
        EXPECT_EQ(button.GetState(), row.state) << row.what;
        // Timer delivery must leave the list empty up to here; with synchronous events the list
        // may already be filled, so the check is skipped.
        if (!sync)
            EXPECT_TRUE(events.empty()) << row.what << ": delivered before the tick";
        // Needed in both modes: it delivers the waiting events in one, and in the other shows that
        // nothing arrives a second time.
        Tick();
        EXPECT_EQ(events, row.events) << row.what;
    }
}

// Names the two runs after their delivery mode, so a failure tells which one broke.
INSTANTIATE_TEST_SUITE_P(Delivery, ButtonMouse, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sync" : "OnTheTick"; });

// Unlike ButtonMouse, the button is not added in SetUp; each test places it with the rectangle it
// needs.
class ButtonInput : public CtrlHostFixture {
protected:
    // Calls the button's message handler directly, past the host's routing, and returns its
    // handled flag. That is how a test sees whether a message was taken and how a disabled button
    // can be reached at all. The message result itself is dropped.
    int Send(ui::UINT msg, int x, int y)
    {
        ui::LRESULT result = 0;
        return button.HandleMessage(msg, 0, ui::MakeLParam(x, y), &result);
    }
    CxButton button;
};

// Covers what makes a press count as handled: a click handler or merely a drag handler is enough,
// while without either the press is refused.
TEST_F(ButtonInput, APressNothingTakesIsNotHandledAndALaterRegistrationReplacesTheFirst)
{
    Add(&button, kButtonRect);
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, 30, 30), 0) << "no handler, no link";
    // Ends the refused press, so the next one starts from a released button.
    Send(ui::WM_LBUTTONUP, 30, 30);
    std::vector<int> calls;
    button.OnLButtonUp([&] { calls.push_back(1); });
    // The two overloads share one slot per event. Only 2 is recorded after the tick, so the later
    // handler replaced the first although its signature differs.
    button.OnLButtonUp([&](CxAncestor*) { calls.push_back(2); });
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, 30, 30), 1);
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, 30, 30), 1);
    Tick();
    EXPECT_EQ(calls, std::vector<int> { 2 });
    // Only a drag handler: the press is still taken.
    CxButton& other = Make<CxButton>();
    Add(&other, CxRect(150, 20, 200, 50));
    other.OnDragCtrl([](CxAncestor*, const CxPoint&) {});
    ui::LRESULT result = 0;
    EXPECT_EQ(other.HandleMessage(ui::WM_LBUTTONDOWN, 0, ui::MakeLParam(160, 30), &result), 1);
    // A handler without arguments for the right release gets the empty package.
    int right = 0;
    // Registered through the general Listen with an argument-free function, where OnRButtonUp in
    // the other tests takes the control.
    other.Listen(kEventRButtonUp, std::function<void()>([&] { ++right; }));
    // Handled without a right press before it: the release alone raises the event.
    EXPECT_EQ(other.HandleMessage(ui::WM_RBUTTONUP, 0, ui::MakeLParam(160, 30), &result), 1);
    Tick();
    EXPECT_EQ(right, 1);
    // Disabled: nothing handled, no state change.
    button.SetEnabled(false);
    // The earlier click handler is still registered here, so the refusals come from the disabled
    // state and not from a lack of handlers.
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, 30, 30), 0);
    EXPECT_EQ(Send(ui::WM_MOUSEMOVE, 31, 30), 0);
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, 31, 30), 0);
    EXPECT_EQ(button.GetState(), kStateDisabled);
    Tick();
    // Still the single call from before: the tick had nothing from the disabled clicks to deliver.
    EXPECT_EQ(calls, std::vector<int> { 2 });
}

TEST_F(ButtonInput, CursorOfEachState)
{
    Add(&button, kButtonRect);
    const ui::HCURSOR arrow = ui::LoadCursor(ui::IDC_ARROW);
    const ui::HCURSOR hand = ui::LoadCursor(ui::IDC_HAND);
    // Disabled, the host routes nothing to the button: the button's own
    // handlers are asked directly.
    auto disabledMove = [this] {
        // The cursor outlives each step, so a hand left from the hover would hide whether the
        // disabled button set anything. Starting from the arrow makes either outcome visible.
        ui::SetCursor(ui::LoadCursor(ui::IDC_ARROW));
        Send(ui::WM_MOUSEMOVE, 31, 30);
    };
    MoveTo(30, 30);
    Pump();
    EXPECT_EQ(ui::GetCursor(), hand) << "hover, default";
    Press();
    Pump();
    EXPECT_EQ(ui::GetCursor(), hand) << "pressed, default";
    Release();
    Pump();
    button.SetEnabled(false);
    disabledMove();
    EXPECT_EQ(ui::GetCursor(), arrow) << "disabled without an id: the cursor stays";
    button.SetEnabled(true);
    // In order, the cursor ids for hover, pressed and disabled; the checks below see them one by
    // one.
    button.SetCursors(32513, 32515, 32648);
    MoveTo(32, 30);
    Pump();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(32513));
    FreshPress();
    Pump();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(32515));
    Release();
    Pump();
    button.SetEnabled(false);
    disabledMove();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(32648));
    button.SetEnabled(true);
    // From here the custom ids stay set but must have no effect.
    button.SetHoverEffect(false);
    // The loop below uses a plain Press, so the clock first moves past the double-click time;
    // otherwise that press could pair with the one before.
    clock.Advance(ui::kDoubleClickMs + 1);
    // The unary plus turns each captureless lambda into a function pointer. Without it the three
    // would have different types and could not form one list.
    for (auto step : { +[] { MoveTo(34, 30); }, +[] { Press(); }, +[] { Release(); } }) {
        step();
        Pump();
        EXPECT_EQ(ui::GetCursor(), arrow) << "the button never sets a cursor";
    }
}

// A 10 x 10 icon file of one colour.
std::wstring IconFile(const std::string& name, uint32_t argb)
{
    auto s = gfx::Surface::Create(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            s->SetPixel(x, y, argb);
    // The name is the file's identity in the temporary directory, so two images in use at once
    // need different names.
    std::string path = testing::TempDir() + name + ".png";
    EXPECT_TRUE(s->WritePng(path));
    return std::wstring(path.begin(), path.end());
}

// Shows that the pressed-state icon, not the normal one, turns the icon area into a separate
// target.
TEST_F(ButtonInput, TheIconAreaIsAClickTargetOfItsOwn)
{
    Add(&button, kButtonRect);
    std::vector<std::string> events;
    button.OnLButtonDown([&] { events.push_back("down"); });
    button.OnLButtonUp([&] { events.push_back("up"); });
    button.Listen(kEventIconDown, std::function<void(CxAncestor*)>([&](CxAncestor*) { events.push_back("icon down"); }));
    // Without a pressed-state icon the icon area is empty.
    button.SetIconAlign(0);
    button.SetIconImage(0, { true, IconFile("icon-normal", 0xFF00FF00) });
    ui::RECT area = button.GetIconArea();
    EXPECT_EQ(area.right - area.left, 10);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.bottom, 50) << "the area spans the button's height";
    // Lands near the button's left edge, where the icon is. With an icon for state 0 alone, the
    // press and release still give the ordinary pair of events.
    Send(ui::WM_LBUTTONDOWN, 22, 30);
    Send(ui::WM_LBUTTONUP, 22, 30);
    Tick();
    EXPECT_EQ(events, (Events { "down", "up" }));
    // With one, a press there raises only the icon event, a release there
    // taken by "id/icon/up/s" raises no click.
    button.SetIconImage(2, { true, IconFile("icon-pressed", 0xFF0000FF) });
    button.OnIconUp([&](CxAncestor*) { events.push_back("icon up"); });
    events.clear();
    // Stops here if the pressed icon did not load, since the following events would then fail for
    // a reason that has nothing to do with clicking.
    ASSERT_TRUE(button.GetIcon(2) && button.GetIcon(2)->IsLoaded());
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, 22, 30), 1);
    // The icon press moves the button through its states like any other press; only the events
    // differ.
    EXPECT_EQ(button.GetState(), kStatePressed);
    Tick();
    EXPECT_EQ(events, (Events { "icon down" }));
    events.clear();
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, 22, 30), 1);
    EXPECT_EQ(button.GetState(), kStateHot);
    Tick();
    EXPECT_EQ(events, (Events { "icon up" }));
    // Outside the icon area the button clicks as usual.
    events.clear();
    // The same button and handlers, with x 80 well to the right of the 10 px icon.
    Send(ui::WM_LBUTTONDOWN, 80, 30);
    Send(ui::WM_LBUTTONUP, 80, 30);
    Tick();
    EXPECT_EQ(events, (Events { "down", "up" }));
}

TEST_F(ButtonInput, ClickingAMarkupLinkCallsTheLinkCallbackWithIt)
{
    Add(&button, CxRect(10, 10, 300, 40));
    button.SetOptionFlag(true);
    button.SetTextFormat(0);
    button.SetText(L"Read <a><d #7>the terms</a> first", false);
    Snapshot(); // the paint records the link areas
    ASSERT_EQ(button.LinkCount(), 1);
    const StLinkArea& link = button.Link(0);
    EXPECT_EQ(link.data, 7);
    EXPECT_EQ(link.text, L"the terms");
    std::vector<StLinkArea> clicked;
    button.SetLinkCallback([&](StLinkArea area) { clicked.push_back(area); });
    // Aims at the middle of the recorded rectangle, so the test does not depend on the width of
    // the font's letters.
    int x = (link.rect.left + link.rect.right) / 2, y = (link.rect.top + link.rect.bottom) / 2;
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, x, y), 1) << "a press on a link is taken";
    EXPECT_EQ(Send(ui::WM_LBUTTONUP, x, y), 1);
    // No tick comes before this check: the link callback runs during the release itself, unlike
    // the handlers that wait for the event timer.
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].text, L"the terms");
    // Beside the link nothing takes the press.
    EXPECT_EQ(Send(ui::WM_LBUTTONDOWN, 12, y), 0);
    Send(ui::WM_LBUTTONUP, 12, y);
    EXPECT_EQ(clicked.size(), 1u);
}

} // namespace

namespace {

TEST_F(ButtonInput, HoverNoticeGoesToItsHandlerOnlyWhileEnabled)
{
    Add(&button, kButtonRect);
    int hovers = 0;
    button.OnMouseHover([&] { ++hovers; });
    // The message counts as handled at once, while the handler's call is counted only after the
    // tick below.
    EXPECT_EQ(Send(ui::WM_MOUSEHOVER, 30, 30), 1);
    button.SetEnabled(false);
    EXPECT_EQ(Send(ui::WM_MOUSEHOVER, 30, 30), 0) << "the base's tooltip, which has no text";
    Tick();
    // One call for two messages, so the disabled one was not queued either.
    EXPECT_EQ(hovers, 1);
}

// Takes the button through both ends of its life: detached in mid-press, then added again and
// destroyed while disabled.
TEST_F(ButtonInput, DestroyFreesTheImagesAndDetachEndsThePress)
{
    Add(&button, kButtonRect);
    button.SetIconImage(0, { true, IconFile("destroy-icon", 0xFF00FF00) });
    button.SetStateImageFiles(IconFile("destroy-skin", 0xFFFF0000), L"", L"", L"");
    // An empty handler is enough: it gives the later listener check something to lose.
    button.OnLButtonUp([] {});
    Send(ui::WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(button.GetState(), kStatePressed);
    button.Detach();
    EXPECT_EQ(button.GetState(), kStateNormal);
    EXPECT_FALSE(CxCtrlEventBus::Instance().HasListener(&button, kEventLButtonUp)) << "detaching drops the handlers";
    // Detach was called on the button alone; the host's own entry is removed here before the
    // button is added a second time.
    host.DetachCtrl(&button);
    Add(&button, kButtonRect);
    // Leaves the normal state first, so that the return to normal after the destroy message proves
    // something.
    button.SetEnabled(false);
    ui::LRESULT result = 0;
    button.HandleMessage(ui::WM_DESTROY, 0, 0, &result);
    EXPECT_EQ(button.GetState(), kStateNormal);
    EXPECT_EQ(button.GetIcon(0), nullptr);
    EXPECT_EQ(button.GetStateImageSlot(0), nullptr);
    // The destroy message also empties the rectangle, besides releasing the icon and the state
    // image.
    EXPECT_EQ(button.GetRect(), CxRect());
}

} // namespace
