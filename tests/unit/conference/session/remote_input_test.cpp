/*
 * Feeds encoded mouse and key messages to a conference observer and checks two results: the
 * desktop input recorded for them, and the control or ask announcements that reach the listeners.
 * A test builds a text with Mouse or Key, passes it through Receive, then takes both records and
 * compares them with what it expects. The shared window, the grant and the recorded input live
 * outside the fixture, so they are set afresh or emptied before each test. Time moves only by the
 * test's own clock, because announcements are limited by time.
 */
#include "observer_support.h"

#include "conference/session/annotate_input_target.h"
#include "platform/sys/clock.h"
#include "platform/ui/desktop_input.h"
#include "platform/ui/monitor.h"

#include <atomic>
#include <cmath>

using namespace observertest;
using netZelvo::annotation::Manager;
using ui::DesktopInputEvent;
using Kind = DesktopInputEvent::Kind;
namespace topic = conferencetopic;

namespace {

constexpr const char* kHolder = "p-holder";
constexpr const char* kOther = "p-other";
constexpr const char* kStranger = "p-stranger";

// A clock of the test's own, well past any stamp an earlier test left.
class TestClock {
public:
    // The first clock starts at 2,000,000 and each later one 1,000,000 higher, which keeps starts
    // ahead of earlier tests as long as none of them advances a million milliseconds.
    TestClock()
    {
        static std::atomic<uint64_t> base { 1'000'000 };
        m_now = base += 1'000'000;
        sys::SetTestClock([this] { return m_now.load(); });
    }
    // The installed function holds this object's address, so it has to be taken out before the
    // object goes.
    ~TestClock() { sys::SetTestClock(nullptr); }
    void Advance(uint64_t ms) { m_now += ms; }

private:
    std::atomic<uint64_t> m_now;
};

// The grant holder shares a window whose inner rectangle (5 pixels in on every
// side) is 1000 x 600 at (105, 55).
class RemoteInput : public testing::Test {
protected:
    // Also called between the rows of a table, to undo what the row before changed.
    static void ShareToTheHolder()
    {
        AnnotateInputTarget::Reset();
        AnnotateInputTarget::SetSharerSide(true);
        AnnotateInputTarget::SetFollowed(7, ui::RECT { 100, 50, 1110, 660 });
        AnnotateInputTarget::SetOverlayWindow(8);
        AnnotateInputTarget::SetGrantHolder(kHolder);
    }
    void SetUp() override
    {
        ShareToTheHolder();
        observer.SetParticipantCheck([](const std::string& id) { return id == kHolder || id == kOther; });
        listeners.On(topic::kRecvControl, [this](const std::string& from) { listeners.arrivals.Add("control " + from); });
        listeners.On(topic::kRecvControlAsk, [this](const std::string& from) { listeners.arrivals.Add("ask " + from); });
        ui::TakeRecordedDesktopInput();
    }
    void TearDown() override { AnnotateInputTarget::Reset(); }

    void Receive(const std::string& text, std::string from = kHolder)
    {
        std::string to = "p-local";
        observer.OnMessageReceived(const_cast<std::string&>(text), from, to);
    }

    // Declared first, so it is installed before the observer is built and removed only after the
    // observer is gone.
    TestClock clock;
    Listeners listeners;
    ConferenceDBObserver observer;
};

// The action travels as the message id and the packed position as the size. The extra value, used
// for the wheel, goes into the colour, which stays unset when it is 0.
std::string Mouse(int action, int x, int y, int extra = 0)
{
    Manager m;
    m.set_type(static_cast<netZelvo::annotation::PaintType>(netZelvo::annotation::kRemoteMouseType));
    m.mutable_start()->set_msg_id(action);
    m.mutable_start()->set_size(netZelvo::annotation::PackMousePosition(x, y));
    if (extra)
        m.mutable_start()->mutable_color()->set_a(extra);
    return netZelvo::annotation::EncodeAnnotationText(m);
}

std::string Key(int action, int vk)
{
    Manager m;
    m.set_type(static_cast<netZelvo::annotation::PaintType>(netZelvo::annotation::kRemoteKeyType));
    m.mutable_start()->set_msg_id(action);
    m.mutable_start()->set_size(vk);
    return netZelvo::annotation::EncodeAnnotationText(m);
}

// The absolute move to a screen point, worked out here from the virtual screen.
DesktopInputEvent MoveTo(int32_t x, int32_t y)
{
    const ui::RECT vs = ui::VirtualScreenRect();
    DesktopInputEvent e;
    e.kind = Kind::Move;
    // A screen 1920 wide starting at 0 turns x = 605 into 65536 / 1920 * 605 - 1 = 20649.67, cut
    // to 20649. Subtracting the left edge matters when a monitor stands left of the primary one
    // and the virtual screen starts below 0.
    e.x = static_cast<int32_t>(std::trunc(65536.0 / vs.Width() * (x - vs.left) - 1));
    e.y = static_cast<int32_t>(std::trunc(65536.0 / vs.Height() * (y - vs.top) - 1));
    return e;
}

DesktopInputEvent Button(ui::MouseButton button, bool down)
{
    DesktopInputEvent e;
    e.kind = Kind::Button;
    e.button = button;
    e.down = down;
    return e;
}

DesktopInputEvent Wheel(int delta)
{
    DesktopInputEvent e;
    e.kind = Kind::Wheel;
    e.wheelDelta = delta;
    return e;
}

DesktopInputEvent KeyEvent(int vk, uint32_t scan, bool down)
{
    DesktopInputEvent e;
    e.kind = Kind::Key;
    e.virtualKey = vk;
    e.scanCode = scan;
    e.down = down;
    return e;
}

} // namespace

// Runs each action of the holder through one table. The viewer's frame is 1920 x 1080, so a point
// is scaled by 1000 / 1920 and 600 / 1080 and cut: y = 7 gives 3.89, then 3, which is 58 on the
// screen. Points outside are held to the last pixel inside, 105 + 999 = 1104 and 55 + 599 = 654.
// The wheel amount is the signed upper half of the extra value: 0xFF88 is -120.
TEST_F(RemoteInput, TheGrantHoldersMessagesBecomeDesktopInputInsideTheSharedWindow)
{
    using ui::MouseButton;
    // (960, 540) of the frame is (500, 300) of the inner rectangle: (605, 355) on the screen.
    const DesktopInputEvent centre = MoveTo(605, 355);
    struct Row {
        const char* what;
        std::string text;
        std::vector<DesktopInputEvent> input;
    } rows[] = {
        { "-16 moves", Mouse(-16, 960, 540), { centre } },
        { "-17 left down", Mouse(-17, 960, 540), { centre, Button(MouseButton::Left, true) } },
        { "-18 left up", Mouse(-18, 960, 540), { centre, Button(MouseButton::Left, false) } },
        { "-19 right down", Mouse(-19, 960, 540), { centre, Button(MouseButton::Right, true) } },
        { "-20 right up", Mouse(-20, 960, 540), { centre, Button(MouseButton::Right, false) } },
        { "-21 wheel away", Mouse(-21, 960, 540, 120 << 16), { centre, Wheel(120) } },
        { "-21 wheel towards", Mouse(-21, 960, 540, static_cast<int32_t>(0xFF880000u)), { centre, Wheel(-120) } },
        { "-22 double click", Mouse(-22, 960, 540),
          { centre, Button(MouseButton::Left, true), Button(MouseButton::Left, false), Button(MouseButton::Left, true),
            Button(MouseButton::Left, false) } },
        { "-23 is no action", Mouse(-23, 960, 540), {} },
        { "a negative x is held at the left edge", Mouse(-16, -5, 7), { MoveTo(105, 58) } },
        { "past the frame is held inside", Mouse(-16, 32767, 2000), { MoveTo(1104, 654) } },
        { "the frame's corner", Mouse(-16, 0, 0), { MoveTo(105, 55) } },
        { "key -1 presses", Key(-1, 'A'), { KeyEvent('A', 0x1E, true) } },
        { "key -2 releases", Key(-2, 'A'), { KeyEvent('A', 0x1E, false) } },
        { "any other key action releases", Key(7, 'A'), { KeyEvent('A', 0x1E, false) } },
        { "a key code that is no virtual key", Key(-1, 0x1041), {} },
    };
    for (const Row& r : rows) {
        // More than 500 ms between rows, or the limit on announcements would swallow the one each
        // row expects.
        clock.Advance(1000);
        Receive(r.text);
        EXPECT_EQ(ui::TakeRecordedDesktopInput(), r.input) << r.what;
        // Carried out or not, a message of the holder is announced; never an ask.
        EXPECT_EQ(listeners.arrivals.Drain(), std::vector<std::string> { std::string("control ") + kHolder }) << r.what;
    }
    // The centre lands where the viewer pointed: (500, 300) inside the inner rectangle.
    const ui::POINT back = ui::ScreenFromNormalised(ui::POINT { centre.x, centre.y });
    EXPECT_EQ(back.x - 105, 500);
    EXPECT_EQ(back.y - 55, 300);
}

// Each row takes away one condition from a working setup. A 10 x 10 window loses 5 pixels on every
// side and has no area left; cutting the first character off the text spoils its encoding.
TEST_F(RemoteInput, NothingIsCarriedOutOrAnnouncedWithoutASharedWindowAGrantOrAText)
{
    struct Row {
        const char* what;
        std::function<void()> setUp;
        std::string text;
    } rows[] = {
        { "the sharer-side flag clear", [] { AnnotateInputTarget::SetSharerSide(false); }, Mouse(-16, 960, 540) },
        { "no target window", [] { AnnotateInputTarget::SetFollowed(0, ui::RECT {}); }, Mouse(-17, 960, 540) },
        { "no target window, a key", [] { AnnotateInputTarget::SetFollowed(0, ui::RECT {}); }, Key(-1, 'A') },
        { "a window no larger than its inset", [] { AnnotateInputTarget::SetFollowed(7, ui::RECT { 0, 0, 10, 10 }); },
          Mouse(-16, 960, 540) },
        { "an empty grant", [] { AnnotateInputTarget::SetGrantHolder(""); }, Mouse(-16, 960, 540) },
        { "a garbled text", [] {}, Mouse(-16, 960, 540).substr(1) },
        { "no overlay at all", [] { AnnotateInputTarget::Reset(); }, Key(-1, 'A') },
    };
    for (const Row& r : rows) {
        ShareToTheHolder();
        r.setUp();
        clock.Advance(1000);
        Receive(r.text);
        EXPECT_TRUE(ui::TakeRecordedDesktopInput().empty()) << r.what;
        // An ask would pass here; only texts starting with control are ruled out.
        for (const std::string& arrived : listeners.arrivals.Drain())
            EXPECT_EQ(arrived.rfind("control", 0), std::string::npos) << r.what << ": " << arrived;
    }
}

TEST_F(RemoteInput, AnnouncementsAndAsksComeAtMostOncePer500Milliseconds)
{
    const std::string move = Mouse(-16, 960, 540);
    const std::string control = std::string("control ") + kHolder;
    const std::string ask = std::string("ask ") + kOther;

    // Announced at 0 ms, silent at 300, announced again at 600: two announcements, yet all three
    // moves are carried out, since the limit is not on the input.
    Receive(move);
    clock.Advance(300);
    Receive(move);
    clock.Advance(300); // 600 after the first
    Receive(move);
    EXPECT_EQ(listeners.arrivals.Drain(), (std::vector<std::string> { control, control }));
    EXPECT_EQ(ui::TakeRecordedDesktopInput().size(), 3u);

    // Another participant: nothing carried out, an ask by the same rule, never control.
    clock.Advance(1000);
    // A key counts under the same limit as a move: the asks come at 0 and 600 ms, and the key at
    // 300 brings none.
    Receive(move, kOther);
    clock.Advance(300);
    Receive(Key(-1, 'A'), kOther);
    clock.Advance(300);
    Receive(move, kOther);
    EXPECT_EQ(listeners.arrivals.Drain(), (std::vector<std::string> { ask, ask }));
    EXPECT_TRUE(ui::TakeRecordedDesktopInput().empty());

    // A sender outside the room: neither, even long after.
    clock.Advance(1000);
    Receive(move, kStranger);
    Receive(Key(-1, 'A'), "");
    EXPECT_TRUE(listeners.arrivals.Drain().empty());
    EXPECT_TRUE(ui::TakeRecordedDesktopInput().empty());

    // Exactly 500 ms is not more than 500.
    clock.Advance(1000);
    Receive(move);
    clock.Advance(500);
    Receive(move);
    EXPECT_EQ(listeners.arrivals.Drain(), std::vector<std::string> { control });
}
