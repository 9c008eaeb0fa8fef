// Sliders in a headless host window under a held clock: jumps and drags
// through synthetic input, values set from code, the thumb shown on hover,
// the filled part in pixels, and the extended slider's toggle.
#include "../ctrl_test_support.h"
#include "images.h"

#include "uilib/controls/slider_ex.h"

#include "platform/ui/paint.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ctrltest;
using namespace stdimages;

namespace {

// 200 x 20 at client (20, 40).
constexpr int kLeft = 20, kTop = 40, kWidth = 200, kHeight = 20;
constexpr int kMidY = kTop + kHeight / 2;
constexpr uint32_t kFill = 0xFF9030F0;

// Keeps each notice in the order it came. The tests compare whole vectors, so a repeated or
// surplus notice fails them just as a missing one does.
struct Sink : ISliderImpl {
    std::vector<unsigned> positions;
    std::vector<bool> enabled;
    void OnPosChanged(CxSlider*, unsigned position) override { positions.push_back(position); }
    void OnEnableChanged(CxSlider*, bool on) override { enabled.push_back(on); }
};

class SliderHost : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        ASSERT_TRUE(Register()) << "another program bundle holds handle 0";
    }
    // The slider reports to the fixture's sink from here on. The closing Snapshot() lays it out,
    // so that the thumb has its place before a test aims at it.
    CxSlider& MakeSlider(int width = kWidth)
    {
        CxSlider& s = Make<CxSlider>();
        s.Create(host.GetHwnd(), CxRect(kLeft, kTop, kLeft + width, kTop + kHeight), 0);
        s.SetStateImages(kTrack, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
        s.SetThumbImages(kThumb, kThumb, kThumb, kThumb);
        s.SetRange(0, 100);
        s.SetNotify(&sink);
        Add(&s, CxRect(kLeft, kTop, kLeft + width, kTop + kHeight));
        Snapshot();
        return s;
    }
    // Pumps after each step, so that the move is handled before the press and the press before the
    // release.
    void Click(int x, int y)
    {
        MoveTo(x, y);
        Pump();
        FreshPress();
        Pump();
        Release();
        Pump();
    }
    // True while some part of the host window still waits to be repainted. It is only telling
    // after a ValidateRect() has cleared what earlier steps left behind.
    bool HasUpdate() const
    {
        ui::RECT r {};
        return ui::GetUpdateRect(host.GetHwnd(), &r);
    }

    // gtest builds a new fixture for each test, so both lists start empty.
    Sink sink;
};

TEST_F(SliderHost, AClickOnTheTrackJumpsThereAndTellsTheSinkOnce)
{
    CxSlider& s = MakeSlider();
    struct Case {
        int offset;
        unsigned value;
    };
    // d = offset - thumb / 2, value = d / (200 - 20) * 100; the thumb sits at
    // 54-74 for the start value 30.
    const Case cases[] = { { 100, 50 }, { 11, 0 }, { 10, 0 }, { 28, 10 }, { 190, 100 }, { 199, 100 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case starts from 30, a value no case expects, so every click has to change the
        // value and send a notice.
        s.SetPos(30);
        Snapshot();
        sink.positions.clear();
        Click(kLeft + c.offset, kMidY);
        EXPECT_EQ(s.GetPos(), c.value);
        // Exactly one entry: the press reports the jump and the release adds nothing.
        EXPECT_EQ(sink.positions, std::vector<unsigned> { c.value });
        EXPECT_FALSE(s.IsDragging());
    }
    // With jumping on, offset 150 would give d = 140 and the value 77.
    s.SetClickToJump(false);
    s.SetPos(30);
    Click(kLeft + 150, kMidY);
    EXPECT_EQ(s.GetPos(), 30u);
}

TEST_F(SliderHost, ADragFollowsAtTheTimersPaceAndStopsAtZero)
{
    CxSlider& s = MakeSlider();
    // 50 % of the 180 px of travel puts the thumb's left edge at 90, so the press at offset 100
    // below hits its centre.
    s.SetPos(50); // thumb at 90-110
    Snapshot();
    MoveTo(kLeft + 100, kMidY);
    Pump();
    FreshPress();
    Pump();
    ASSERT_TRUE(s.IsDragging());
    // A pixel distance becomes a value over the thumb's travel, not over the full width: 36 / 180
    // * 100 = 20.
    MoveTo(kLeft + 64, kMidY); // -36 px: -20
    Pump();
    EXPECT_EQ(s.GetPos(), 50u) << "the value moves on the control timer, not the mouse";
    RunFor(clock, 35); // a 20 ms period on 10 ms ticks
    EXPECT_EQ(s.GetPos(), 30u);
    EXPECT_EQ(sink.positions, std::vector<unsigned> { 30 });
    // The pointer rests while the drag is still on, so the timer has time to fire again with the
    // same value.
    RunFor(clock, 45);
    EXPECT_EQ(sink.positions, std::vector<unsigned> { 30 }) << "an unchanged value tells nobody";
    // 50 - 58 is -8, which an unsigned position would turn into a huge number; the value has to be
    // clamped before it is stored.
    MoveTo(kLeft - 5, kMidY); // -105 px: -58, from 50
    RunFor(clock, 35); // a 20 ms period on 10 ms ticks
    EXPECT_EQ(s.GetPos(), 0u) << "never a wrapped value";
    // 90 px right of the press point is +50, which from the starting value 50 reaches exactly 100.
    MoveTo(kLeft + 190, kMidY);
    RunFor(clock, 35); // a 20 ms period on 10 ms ticks
    EXPECT_EQ(s.GetPos(), 100u);
    Release();
    Pump();
    EXPECT_FALSE(s.IsDragging());
    // Far from the last drag position, so a drag timer still at work after the release would
    // change the value here.
    MoveTo(kLeft + 40, kMidY);
    RunFor(clock, 45);
    EXPECT_EQ(s.GetPos(), 100u) << "released";
    EXPECT_EQ(sink.positions, (std::vector<unsigned> { 30, 0, 100 }));
}

TEST_F(SliderHost, ASliderNoWiderThanItsThumbIgnoresClicksAndDrags)
{
    // Width equals thumb width, so the travel is 20 - 20 = 0 and the pixel-to-value division would
    // have a zero divisor. Both the drag and the click must therefore leave the value at 0 and the
    // sink silent.
    CxSlider& s = MakeSlider(kThumbWidth);
    MoveTo(kLeft + 10, kMidY);
    Pump();
    FreshPress();
    MoveTo(kLeft + 60, kMidY);
    RunFor(clock, 45);
    Release();
    Click(kLeft + 15, kMidY);
    EXPECT_EQ(s.GetPos(), 0u);
    EXPECT_TRUE(sink.positions.empty());
}

TEST_F(SliderHost, ValuesFromCodeAreClampedAndTellNobody)
{
    CxSlider& s = MakeSlider();
    struct Case {
        unsigned min, max, value, expected;
    };
    // The order matters: the last case leaves the range at 10-100 and the position at 10, and the
    // redraw checks below start from there.
    const Case cases[] = { { 0, 100, 40, 40 }, { 0, 100, 250, 100 }, { 10, 100, 0, 10 }, { 10, 100, 10, 10 } };
    for (const Case& c : cases) {
        s.SetRange(static_cast<int>(c.min), static_cast<int>(c.max));
        s.SetPos(c.value);
        EXPECT_EQ(s.GetPos(), c.expected) << c.value;
    }
    EXPECT_TRUE(sink.positions.empty());
    Snapshot();
    // Clears the whole pending update region, so that the next HasUpdate() answers for the
    // SetPos() call alone.
    ui::ValidateRect(host.GetHwnd(), nullptr);
    ASSERT_FALSE(HasUpdate());
    s.SetPos(10);
    EXPECT_FALSE(HasUpdate()) << "an unchanged value does not redraw";
    s.SetPos(60);
    EXPECT_TRUE(HasUpdate());
    // 2 is the refusal code, given here for a negative minimum and below for a maximum that does
    // not exceed the minimum.
    EXPECT_EQ(s.SetRange(-5, 0), 2);
    EXPECT_EQ(s.SetRangeU(0, 0), 2);
    EXPECT_EQ(s.GetMax(), 100u) << "a refused range stores nothing";
}

TEST_F(SliderHost, TheThumbOnHoverHidesOnLeaveAndShowsOnTheNextMove)
{
    CxSlider& s = MakeSlider();
    // Outside the slider, which covers x 20-220 and y 40-60. With the pointer already away,
    // turning the option on has to hide the thumb without waiting for a leave.
    MoveTo(300, 150);
    Pump();
    s.SetThumbOnHover(true);
    EXPECT_FALSE(s.GetThumb()->IsVisible());
    MoveTo(kLeft + 150, kMidY);
    Pump();
    EXPECT_TRUE(s.GetThumb()->IsVisible());
    MoveTo(300, 150);
    // The leave is awaited with Tick(), while the moves onto the slider need only Pump().
    Tick();
    EXPECT_FALSE(s.GetThumb()->IsVisible());
    MoveTo(kLeft + 30, kMidY);
    Pump();
    EXPECT_TRUE(s.GetThumb()->IsVisible());
}

TEST_F(SliderHost, TheFilledPartTakesTheFillColourOrItsShareOfTheBarImage)
{
    CxSlider& s = MakeSlider();
    s.SetPos(50); // the thumb's centre at 100
    ASSERT_TRUE(s.SetBarImage(kBar, L"PNG"));
    auto shot = Snapshot();
    Keep(*shot, "slider-bar");
    // Half the track filled takes the left half of the bar image, stretched.
    EXPECT_EQ(shot->Pixel(kLeft + 5, kMidY), kBarLeftColour);
    // This probe tells a cropped bar from a squeezed one. The filled 100 px take the bar's left 50
    // columns at double width, so offset 85 shows column 42, still the left colour. The whole bar
    // squeezed into 100 px would show column 85, the right colour.
    EXPECT_EQ(shot->Pixel(kLeft + 85, kMidY), kBarLeftColour);
    EXPECT_EQ(shot->Pixel(kLeft + 100, kMidY), kThumbColour);
    EXPECT_EQ(shot->Pixel(kLeft + 150, kMidY), kTrackColour);

    // The bar image is still set, so the probes below also show that an opaque fill colour wins
    // over it.
    s.SetFillColor(kFill);
    s.Invalidate();
    shot = Snapshot();
    Keep(*shot, "slider-fill");
    EXPECT_EQ(shot->Pixel(kLeft + 5, kMidY), kFill);
    EXPECT_EQ(shot->Pixel(kLeft + 85, kMidY), kFill);
    EXPECT_EQ(shot->Pixel(kLeft + 150, kMidY), kTrackColour);

    // Keeps the colour's lower 24 bits and leaves the top byte at zero.
    s.SetFillColor(0x00000000 | (kFill & 0xFFFFFF));
    s.SetPos(0);
    s.SetRange(0, 0);
    shot = Snapshot(); // an empty range fills nothing and divides by nothing
    EXPECT_EQ(shot->Pixel(kLeft + 150, kMidY), kTrackColour);
}

TEST_F(SliderHost, AVerticalSliderGrowsUpwards)
{
    CxSlider& s = Make<CxSlider>();
    // The top is 0, so a client y is also the offset inside the slider, and the value is measured
    // up from 200.
    const CxRect r(250, 0, 270, 200);
    s.Create(host.GetHwnd(), r, 0);
    s.SetVertical(true);
    s.SetThumbImages(kThumb, kThumb, kThumb, kThumb);
    s.SetRange(0, 100);
    s.SetNotify(&sink);
    Add(&s, r);
    Snapshot();
    Click(260, 200 - 100); // d = 100 - 10 = 90
    EXPECT_EQ(s.GetPos(), 50u);
    Snapshot();
    const CxRect& t = s.GetThumb()->GetRect();
    EXPECT_EQ(t.top, 90) << "(1 - 0.5) x (200 - 20)";
}

class SliderExHost : public SliderHost {
protected:
    CxSliderEx& MakeRow()
    {
        CxSliderEx& row = Make<CxSliderEx>();
        const CxRect r(10, 100, 310, 130);
        row.Create(host.GetHwnd(), r, 0);
        // Set 0 is shown while the row is not toggled and set 1 while it is. All four ids in a set
        // are equal, so the image tells the set whatever state the button is in.
        row.SetToggleImages(0, kToggleOff, kToggleOff, kToggleOff, kToggleOff);
        row.SetToggleImages(1, kToggleOn, kToggleOn, kToggleOn, kToggleOn);
        row.SetTrackImage(kTrack, L"PNG");
        row.SetThumbImages(kThumb, kThumb, kThumb, kThumb);
        row.SetRange(0, 100);
        row.SetMargins(CxRect(5, 0, 10, 0));
        row.SetNotify(&sink);
        Add(&row, r);
        Snapshot();
        return row;
    }
    // Compares only the end of the key. The colon belongs to the compared part, so 9301 does not
    // match a longer id such as 19301.
    static bool Shows(CxButton* button, int id)
    {
        std::wstring key = button->GetStateImageKey(0), tail = L":" + std::to_wstring(id);
        return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(SliderExHost, APressOnTheToggleDisablesTheSliderAndTellsTheSink)
{
    CxSliderEx& row = MakeRow();
    const CxRect b = row.GetToggleButton()->GetRect();
    // The row is 30 high and the image 16, so the top is 100 + (30 - 16) / 2 = 107; the left is 10
    // + 5 = 15.
    ASSERT_EQ(b, CxRect(15, 107, 31, 123)) << "left margin 5, centred in the row";
    EXPECT_EQ(row.GetSlider()->GetRect().left, 31 + 10);
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOff));

    Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    EXPECT_TRUE(row.IsToggled());
    EXPECT_FALSE(row.GetSlider()->IsEnabledInTree());
    // The notice carries the slider's new enabled state, the opposite of the toggle: toggled on
    // reports false.
    EXPECT_EQ(sink.enabled, std::vector<bool> { false });
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOn));

    Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    EXPECT_FALSE(row.IsToggled());
    EXPECT_EQ(sink.enabled, (std::vector<bool> { false, true }));

    row.SetToggled(true);
    EXPECT_FALSE(row.GetSlider()->IsEnabledInTree());
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOn));
    EXPECT_EQ(sink.enabled.size(), 2u) << "from code nobody hears of it";

    // Changes the images of the set on show, so the button has to take the new one at once. The
    // switches after it show that set 0 was left alone and that the replacement stays stored.
    row.SetToggleImages(3, kToggleOther, kToggleOther, kToggleOther, kToggleOther);
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOther)) << "set 3 is set 1, the one in use";
    row.SetToggled(false);
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOff));
    row.SetToggled(true);
    EXPECT_TRUE(Shows(row.GetToggleButton(), kToggleOther));
}

TEST_F(SliderExHost, AValueFromCodeWaitsForTheUsersDragToEnd)
{
    CxSliderEx& row = MakeRow();
    row.SetId(42);
    EXPECT_EQ(row.GetSlider()->GetId(), 42);
    row.SetPos(20);
    Snapshot();
    const CxRect t = row.GetSlider()->GetThumb()->GetRect();
    ASSERT_FALSE(t.IsEmpty());
    MoveTo((t.left + t.right) / 2, (t.top + t.bottom) / 2);
    Pump();
    FreshPress();
    Pump();
    ASSERT_TRUE(row.GetSlider()->IsDragging());
    // During a drag the user's position wins and the call has no effect on the slider. The value
    // is set a second time after the release, so the test does not claim that the first 80 is
    // applied later.
    row.SetPos(80);
    EXPECT_EQ(row.GetSlider()->GetPos(), 20u) << "ignored during the drag";
    Release();
    Pump();
    row.SetPos(80);
    EXPECT_EQ(row.GetSlider()->GetPos(), 80u);
    // The press hits the thumb's centre and is released without a move, so the drag itself changes
    // nothing, and the values set from code are silent.
    EXPECT_TRUE(sink.positions.empty());
}

} // namespace
