/*
 * Drives a rich edit inside a host window with mouse, wheel, touch, keyboard and input-method
 * input, and checks the text, selection, bars, caret and owner notices that come out. Input goes
 * in two ways: through the host, with simulated keys and clicks followed by ctrltest::Pump(), or
 * through Filter(), which hands one message straight to the edit and tells whether it was taken.
 * Notices collect in the fixture's `owner` log, so a test clears owner.notes just before the step
 * it checks. Held keys, the mouse extra info and the capture control are state outside the edit,
 * so whatever a test sets there has to be undone. Many tables run their rows on one edit in order,
 * so a row may depend on the rows before it.
 */
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/base/text.h"

#include "platform/richedit/messages.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

using namespace richedit;
using richedittest::OwnerLog;

namespace {

// With Alt held a key press arrives as this message instead of WM_KEYDOWN, so the Alt+S row has to
// send it.
constexpr ui::UINT kSysKeyDown = 0x104;
// The text must be able to outgrow the control and scroll; the scrolling tests rely on this style.
constexpr int kScrollStyle = int(ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL);

// Packs a point the way mouse messages carry it, y in the high word and x in the low one.
ui::LPARAM PointParam(int x, int y)
{
    // The casts through 16 bits keep the sign inside each half. PointParam(-40, 300) gives
    // 0x012CFFD8; without the cast to uint16_t the sign bits of x would overwrite y.
    return ui::LPARAM((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x)));
}

// Builds a wheel message's wParam: the signed distance in the high word, and a low word of 0,
// meaning no key or button is held. One notch is 120, and a negative value turns the wheel down.
ui::WPARAM WheelParam(int delta)
{
    // WheelParam(-120) gives 0xFF880000.
    return ui::WPARAM(uint32_t(uint16_t(int16_t(delta))) << 16);
}

std::wstring Lines(int count)
{
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += L"line " + std::to_wstring(i) + (i + 1 < count ? L"\r" : L"");
    return text;
}

// Records the key messages that got past the shortcut handler.
struct KeyLog final : RichEditKeyHook {
    std::vector<RichEditKeyMessage> before;
    int Before(CxRichEdit*, const RichEditKeyMessage& m) override
    {
        // Kept as a copy, because the message is only lent by reference for the call.
        before.push_back(m);
        // The hook just watches: with 0 returned, the Enter keys the owner leaves still come back
        // from Filter() as not handled.
        return 0;
    }
    void After(CxRichEdit*, const RichEditKeyMessage&) override {}
};

class RichEditInputFixture : public ctrltest::CtrlHostFixture {
protected:
    // Puts back the input state that a test may leave behind, also when a failed ASSERT ended it
    // between a key's press and its release.
    void TearDown() override
    {
        // Releasing a key that is not held does no harm here, so the tests need not say which ones
        // they used.
        for (int key : { ui::VK_SHIFT, ui::VK_CONTROL, ui::VK_MENU })
            ui::SendKey(key, false);
        UiLib::SetMouseExtraInfo(0);
        // The releases are delivered while the host and its edit still exist, so this has to come
        // before the base class's tear-down.
        ctrltest::Pump();
        CtrlHostFixture::TearDown();
    }
    // Creates an edit in the host window, with the same rectangle for the control and for its
    // place in the host. The default spans x 10 to 210 and y 10 to 110, and the points used in the
    // tests are chosen against these numbers.
    CxRichEdit& MakeEdit(int style = int(ES_MULTILINE), CxRect rect = CxRect(10, 10, 210, 110))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), rect, style), 1);
        Add(&edit, rect);
        SetRichEditFont(&edit, 12, 0, L"");
        // The sink is set last, so notices from creation and font setup do not reach the log
        // through it. `owner` is a fixture member and so outlives TearDown().
        edit.SetNotifySink(&owner);
        return edit;
    }
    // An edit whose text overflows, laid out the way a paint does it.
    CxRichEdit& MakeScrollingEdit()
    {
        CxRichEdit& edit = MakeEdit(kScrollStyle);
        edit.SetText(Lines(30));
        // The bar's visibility is known only after layout, so the snapshot has to come between
        // setting the text and the check.
        Snapshot();
        EXPECT_TRUE(edit.GetVScroll().IsVisible());
        return edit;
    }
    // Calls the edit's message entry directly, without the host's routing, so a test can see
    // whether the edit itself takes a message.
    static ui::LRESULT Filter(CxRichEdit& edit, ui::UINT msg, ui::WPARAM w, ui::LPARAM l, int* handled = nullptr)
    {
        // Starts at 0, so a message the edit does not touch reads as not taken.
        int local = 0;
        ui::LRESULT r = edit.OnWndMessage(msg, w, l, &local);
        if (handled)
            *handled = local;
        return r;
    }
    void ClickAt(ui::POINT p)
    {
        // The small offset puts the pointer inside the character's cell instead of on its corner,
        // where rounding could pick a neighbour.
        MoveTo(p.x + 1, p.y + 2);
        FreshPress();
        Release();
        ctrltest::Pump();
    }
    static void Hold(int key, bool down)
    {
        ui::SendKey(key, down);
        // The key state has to be in force before the caller sends its next message directly
        // through Filter(), which does not wait for queued input.
        ctrltest::Pump();
    }
    OwnerLog owner;
};

TEST_F(RichEditInputFixture, MouseAndTypingPlaceTheCaretInUtf16Units)
{
    CxRichEdit& edit = MakeEdit();
    // In UTF-16 units the emoji fills positions 4 and 5, so "c" is at 6. Counting whole characters
    // would give 5, which is what the checks on 6 rule out.
    edit.SetText(L"ab会议\U0001F600cd");
    // A click places the caret at the clicked position.
    ClickAt(edit.PosFromChar(6));
    EXPECT_TRUE(edit.HasFocus());
    int start = -1, end = -1;
    edit.GetSel(&start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 6);
    EXPECT_FALSE(edit.HasCapture());

    // Press, drag and release select between the points.
    ui::POINT from = edit.PosFromChar(1), to = edit.PosFromChar(6);
    MoveTo(from.x + 1, from.y + 2);
    FreshPress();
    ctrltest::Pump();
    // Pumped before the move, so the capture is seen while the button is still down.
    EXPECT_TRUE(edit.HasCapture());
    MoveTo(to.x + 1, to.y + 2);
    Release();
    ctrltest::Pump();
    edit.GetSel(&start, &end);
    EXPECT_EQ(start, 1);
    // The selection runs from "b" up to, but not including, "c": one letter, two ideographs and
    // the two units of the emoji.
    EXPECT_EQ(end, 6);

    // A drag that leaves the control keeps the capture while the button is
    // down; the release outside ends it. (It starts outside the selection: a
    // press on selected text would drag the text.)
    const ui::POINT outside = edit.PosFromChar(0);
    MoveTo(outside.x + 1, outside.y + 2);
    FreshPress();
    // This point is to the right of and below the edit, whose rectangle ends at (210, 110).
    MoveTo(300, 180);
    ctrltest::Pump();
    EXPECT_TRUE(edit.HasCapture());
    Release();
    ctrltest::Pump();
    EXPECT_FALSE(edit.HasCapture());
    // The library's shared capture slot has to be empty as well, or later mouse input would still
    // go to this edit.
    EXPECT_FALSE(UiLib::HasCaptureControl());

    // Typed CJK and emoji land at the caret, counted in UTF-16 units.
    edit.SetText(L"");
    // The click gives the emptied edit the caret and makes sure the typed characters have a
    // focused target.
    ClickAt(edit.PosFromChar(0));
    for (char32_t c : std::u32string(U"会\U0001F600x"))
        ui::SendChar(c);
    ctrltest::Pump();
    EXPECT_EQ(edit.GetText(), L"会\U0001F600x");
    edit.GetSel(&start, &end);
    // One unit for the ideograph, two for the emoji and one for the letter make 4.
    EXPECT_EQ(start, 4);
    // Backspace removes the letter, then the whole emoji.
    ui::SendChar(U'\b');
    ui::SendChar(U'\b');
    ctrltest::Pump();
    EXPECT_EQ(edit.GetText(), L"会");
    edit.GetSel(&start, &end);
    // Removing half of the surrogate pair would leave the caret at 2 and a broken character in the
    // text.
    EXPECT_EQ(start, 1);
}

// Mixes typed characters with composition results in one line. The order of the final text shows
// that a result goes in at the caret and moves it on, so later typing does not land in front of
// it.
TEST_F(RichEditInputFixture, AnInputMethodsCommittedTextLandsAtTheCaretAndTypingGoesOnAfterIt)
{
    // Style 0 leaves out ES_MULTILINE, so this runs on a single-line edit.
    CxRichEdit& edit = MakeEdit(0);
    ClickAt(edit.PosFromChar(0));
    ASSERT_TRUE(edit.HasFocus());
    auto type = [](const std::u32string& text) {
        for (char32_t c : text)
            ui::SendChar(c);
        // Typed characters are delivered before the next composition step starts, which keeps the
        // two kinds of input in order.
        ctrltest::Pump();
    };
    type(U"zhang");
    // The edit leaves the composition's result to the window's default handling.
    ui::SendCompositionStart();
    ui::SendCompositionResult(U"张伟");
    ctrltest::Pump();
    type(U"@zelvo.cn");
    // This result comes without a start message before it, and it needs a surrogate pair; it must
    // still be inserted whole.
    ui::SendCompositionResult(U"\U0001F600");
    ctrltest::Pump();
    type(U"!");
    EXPECT_EQ(edit.GetText(), L"zhang张伟@zelvo.cn\U0001F600!");
    EXPECT_FALSE(ui::IsComposing(host.GetHwnd()));
}

// Checks who gets a message: the text, the vertical bar, the owner or nobody. It first sends
// single messages to an unfocused edit, then has the bar hold the capture, then looks at the
// bottom end of the text.
TEST_F(RichEditInputFixture, TheFilterRoutesBarTextAndWheel)
{
    CxRichEdit& edit = MakeScrollingEdit();
    CxScroll& bar = edit.GetVScroll();
    const CxRect barRect = bar.GetRect();
    EXPECT_EQ(barRect.right, 210);
    // The bar lies inside the edit's rectangle, along its right edge, and is 15 px wide.
    EXPECT_EQ(barRect.left, 210 - 15);
    ASSERT_FALSE(edit.HasFocus());
    // Wheel messages carry screen coordinates, while button and move messages carry client ones,
    // so the host's position is added for the wheel only.
    const int screenX = kHostX + 50, screenY = kHostY + 50;

    struct Row {
        const char* what;
        ui::UINT msg;
        ui::WPARAM wParam;
        ui::LPARAM lParam;
        int handled;
        int firstLineAfter;
        bool wheelAtTop;
    };
    // The first visible line carries over from row to row: 0 until the first notch down, then 1,
    // still 1 after the wheel outside the text, then 3 after two notches. Changing or moving a row
    // changes what the later ones expect.
    const Row rows[] = {
        { "a key of an unfocused edit is not taken", ui::WM_KEYDOWN, ui::VK_DOWN, 0, 0, 0, false },
        { "a press in the text of an unfocused edit is not taken", ui::WM_LBUTTONDOWN, ui::MK_LBUTTON,
          PointParam(50, 50), 0, 0, false },
        { "the wheel up at the top tells the owner", ui::WM_MOUSEWHEEL, WheelParam(120),
          PointParam(screenX, screenY), 1, 0, true },
        { "one notch down scrolls one line", ui::WM_MOUSEWHEEL, WheelParam(-120), PointParam(screenX, screenY), 1, 1,
          false },
        { "the wheel outside the text rectangle is not taken", ui::WM_MOUSEWHEEL, WheelParam(-120),
          PointParam(kHostX + 250, screenY), 0, 1, false },
        { "two notches scroll two lines", ui::WM_MOUSEWHEEL, WheelParam(-240), PointParam(screenX, screenY), 1, 3,
          false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        owner.notes.clear();
        int handled = 0;
        Filter(edit, row.msg, row.wParam, row.lParam, &handled);
        EXPECT_EQ(handled, row.handled);
        // Checked for untaken messages too: they must leave the view where it was.
        EXPECT_EQ(edit.GetFirstVisibleLine(), row.firstLineAfter);
        EXPECT_EQ(owner.Saw(kRichNotifyWheelAtTop), row.wheelAtTop);
        EXPECT_EQ(bar.GetPressMode(), kScrollPressNone);
    }
    // A press on the bar of an unfocused edit reaches the bar, not the text.
    int handled = 0;
    int before = 0, ignored = 0;
    // The caret position before the press is kept, because a press that leaked through to the text
    // would move it.
    edit.GetSel(&before, &ignored);
    // Five pixels in from the bar's lower left corner, so the point is on the bar and not in the
    // text.
    Filter(edit, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, PointParam(barRect.left + 5, barRect.bottom - 5), &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_NE(bar.GetPressMode(), kScrollPressNone);
    Filter(edit, ui::WM_LBUTTONUP, 0, PointParam(barRect.left + 5, barRect.bottom - 5), &handled);
    EXPECT_EQ(bar.GetPressMode(), kScrollPressNone);
    int after = 0;
    edit.GetSel(&after, &ignored);
    EXPECT_EQ(after, before);

    // While the bar holds the capture (its thumb is dragged) it keeps every
    // message, and the services' position does not move it.
    UiLib::SetCaptureControl(&bar);
    const int shown = bar.GetScrollInfo().position;
    // The point is far outside both bar and edit; it is taken because of the capture, not because
    // of where it is.
    Filter(edit, ui::WM_MOUSEMOVE, ui::MK_LBUTTON, PointParam(-40, 300), &handled);
    EXPECT_EQ(handled, 1);
    edit.SetScrollPos(SB_VERT, shown + 40, true);
    EXPECT_EQ(bar.GetScrollInfo().position, shown);
    // Text appended meanwhile does not pull the view down.
    edit.SendMessage(ui::WM_VSCROLL, SB_BOTTOM, 0);
    // Clears any earlier request, so the check after KeepAtBottom() sees only what that call did.
    edit.ClearScrollToBottom();
    edit.KeepAtBottom();
    EXPECT_FALSE(edit.IsScrollToBottomPending());
    UiLib::ReleaseCaptureControl(&bar);
    // Without the drag the services' position moves the bar again, and at
    // the bottom new text stays in view.
    edit.SendMessage(ui::WM_VSCROLL, SB_TOP, 0);
    edit.SendMessage(ui::WM_VSCROLL, SB_BOTTOM, 0);
    StScrollInfo engine;
    ASSERT_TRUE(edit.GetScrollInfo(&engine, kScrollVertical));
    EXPECT_EQ(bar.GetScrollInfo().position, engine.position);
    EXPECT_TRUE(edit.IsScrolledToBottom());
    edit.ClearScrollToBottom();
    edit.KeepAtBottom();
    // The same two calls as during the drag now leave a scroll pending; the capture made the
    // difference.
    EXPECT_TRUE(edit.IsScrollToBottomPending());
    // At the bottom a notch down tells the owner and scrolls nothing.
    owner.notes.clear();
    const int last = edit.GetFirstVisibleLine();
    Filter(edit, ui::WM_MOUSEWHEEL, WheelParam(-120), PointParam(screenX, screenY), &handled);
    EXPECT_TRUE(owner.Saw(kRichNotifyWheelAtBottom));
    EXPECT_EQ(edit.GetFirstVisibleLine(), last);
}

// Checks the order in which a key is offered: undo first, then the owner's shortcut notice, then
// the key hook on the way to the text. A key that is taken at one stage must not show up at the
// next.
TEST_F(RichEditInputFixture, ShortcutsReachTheOwnerInTheirOrder)
{
    CxRichEdit& edit = MakeEdit();
    KeyLog keys;
    edit.SetKeyHook(&keys);
    // The tear-down's key releases reach the edit after `keys` is gone.
    struct Unhook {
        CxRichEdit& edit;
        // Declared after `keys`, so it is destroyed before it, also when a failed ASSERT leaves
        // the test early.
        ~Unhook() { edit.SetKeyHook(nullptr); }
    } unhook { edit };
    // Nothing is taken without the focus.
    EXPECT_EQ(edit.HandleShortcutKeys(ui::WM_KEYDOWN, ui::VK_RETURN, 0), 0);
    EXPECT_EQ(edit.HandleShortcutKeys(ui::WM_UNDO, 0, 0), 0);
    EXPECT_FALSE(owner.Saw(kRichNotifyShortcut));
    edit.SetFocus();
    ASSERT_TRUE(edit.HasFocus());

    struct Row {
        const char* what;
        std::vector<int> held;
        ui::UINT msg;
        ui::WPARAM key;
        intptr_t data;
        int value;
    };
    // Ctrl outranks Shift: with both held, Enter is reported as kRichEnterCtrl, not
    // kRichEnterShift.
    const Row rows[] = {
        { "Enter", {}, ui::WM_KEYDOWN, ui::VK_RETURN, kRichEnterPlain, kRichEnterValue },
        { "Shift+Enter", { ui::VK_SHIFT }, ui::WM_KEYDOWN, ui::VK_RETURN, kRichEnterShift, kRichEnterValue },
        { "Ctrl+Shift+Enter", { ui::VK_SHIFT, ui::VK_CONTROL }, ui::WM_KEYDOWN, ui::VK_RETURN, kRichEnterCtrl,
          kRichEnterValue },
        { "Alt+S", { ui::VK_MENU }, kSysKeyDown, 'S', kRichAltS, kRichAltSValue },
    };
    for (const Row& row : rows) {
        // Each key is tried with both answers, since the answer decides whether the key is handled
        // or goes on to the hook.
        for (bool ownerTakes : { true, false }) {
            SCOPED_TRACE(testing::Message() << row.what << (ownerTakes ? ", owner takes it" : ", owner leaves it"));
            for (int key : row.held)
                Hold(key, true);
            // Cleared after the modifiers go down, because those key presses may themselves reach
            // the edit and its hook.
            owner.notes.clear();
            keys.before.clear();
            owner.answers[kRichNotifyShortcut] = ownerTakes ? 1 : 0;
            int handled = 0;
            Filter(edit, row.msg, row.key, 0, &handled);
            // Comparing the whole list also rules out a second notice for the same key.
            ASSERT_EQ(owner.DataOf(kRichNotifyShortcut), std::vector<intptr_t> { row.data });
            EXPECT_EQ(owner.notes.back().value, row.value);
            EXPECT_EQ(handled, ownerTakes ? 1 : 0);
            // Only a key the owner leaves goes on towards the text.
            EXPECT_EQ(keys.before.size(), ownerTakes ? 0u : 1u);
            for (int key : row.held)
                Hold(key, false);
        }
    }
    // The log answers 0 again from here on, so the undo below cannot owe its result to the owner.
    owner.answers.clear();

    // Ctrl+Z undoes before anything else looks at the key.
    edit.SetText(L"");
    // Inserted through ReplaceSel() as an undoable edit, which gives Ctrl+Z something to take
    // back.
    edit.ReplaceSel(L"typed", true);
    Hold(ui::VK_CONTROL, true);
    // Shift is held as well, which shows that it does not keep Ctrl+Z from undoing.
    Hold(ui::VK_SHIFT, true);
    owner.notes.clear();
    int handled = 0;
    Filter(edit, ui::WM_KEYDOWN, 'Z', 0, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(edit.GetText(), L"");
    EXPECT_FALSE(owner.Saw(kRichNotifyShortcut));
    Hold(ui::VK_SHIFT, false);
    Hold(ui::VK_CONTROL, false);
    // The messages themselves are taken too.
    for (ui::UINT msg : { ui::WM_UNDO, ui::WM_CUT, ui::WM_PASTE, ui::WM_COPY })
        EXPECT_EQ(edit.HandleShortcutKeys(msg, 0, 0), 1);
    edit.SetKeyHook(nullptr);
}

// Calls the scroll bar functions that the text services use on their host, and checks two results
// separately: whether the vertical bar is shown and whether the owner was told. A change can hide
// the bar without a notice, as SB_BOTH does.
TEST_F(RichEditInputFixture, TheBarsFollowTheServicesCallbacks)
{
    CxRichEdit& edit = MakeScrollingEdit();
    CxScroll& bar = edit.GetVScroll();
    struct Row {
        const char* what;
        std::function<void()> call;
        bool barShown;
        bool noticed;
    };
    // Rows build on each other: hiding both bars leaves the vertical one hidden until the enabling
    // row shows it again. The lambdas read the bar's range when they run, not when the table is
    // built, so "unchanged" and "+ 10" refer to the range at that moment.
    const Row rows[] = {
        { "hiding the vertical bar tells the owner", [&] { edit.ShowScrollBar(SB_VERT, false); }, false, true },
        { "showing it again too", [&] { edit.ShowScrollBar(SB_VERT, true); }, true, true },
        { "the horizontal bar is not reported", [&] { edit.ShowScrollBar(SB_HORZ, true); }, true, false },
        { "both bars are not reported", [&] { edit.ShowScrollBar(SB_BOTH, false); }, false, false },
        { "an enabled bar is shown", [&] { edit.EnableScrollBar(SB_VERT, ESB_ENABLE_BOTH); }, true, true },
        { "an unchanged range is refused before any notice",
          [&] { edit.SetScrollRange(SB_VERT, bar.GetScrollInfo().minimum, bar.GetScrollInfo().maximum, true); }, true,
          false },
        { "an empty range is refused", [&] { edit.SetScrollRange(SB_VERT, 5, 5, true); }, true, false },
        { "a new range is reported", [&] { edit.SetScrollRange(SB_VERT, 0, bar.GetScrollInfo().maximum + 10, true); },
          true, true },
        { "a disabled bar is hidden", [&] { edit.EnableScrollBar(SB_VERT, ESB_DISABLE_BOTH); }, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        owner.notes.clear();
        row.call();
        EXPECT_EQ(bar.IsVisible(), row.barShown);
        EXPECT_EQ(owner.Saw(kRichNotifyVScrollBar), row.noticed);
    }
    // The last row disabled the bar, so it is not just hidden but off, until the next call enables
    // it.
    EXPECT_FALSE(bar.IsEnabledInTree());
    edit.EnableScrollBar(SB_VERT, ESB_ENABLE_BOTH);
    EXPECT_TRUE(bar.IsEnabledInTree());
    // A bar the user moved takes the services along.
    edit.SetScrollRange(SB_VERT, 0, 600, true);
    bar.SetPage(100);
    // This goes the other way round: the bar is moved, and the services' position and the text
    // have to follow.
    bar.ScrollTo(120, false);
    StScrollInfo engine;
    ASSERT_TRUE(edit.GetScrollInfo(&engine, kScrollVertical));
    EXPECT_EQ(engine.position, 120);
    EXPECT_GT(edit.GetFirstVisibleLine(), 0);
}

// While an UpdateGuard lives, the services scroll but the bar stays where it is; the guard's end
// brings range, page and position over together. A long run of inserts thus moves the bar once.
TEST_F(RichEditInputFixture, UpdateGuardMovesTheBarOnceAtItsEnd)
{
    CxRichEdit& edit = MakeEdit(kScrollStyle);
    CxScroll& bar = edit.GetVScroll();
    {
        // The inner block sets the guard's lifetime: its closing brace is what updates the bar, so
        // the final checks must stay outside it.
        CxRichEdit::UpdateGuard guard(edit);
        for (int i = 0; i < 100; ++i)
            edit.InsertText(-1, L"message " + std::to_wstring(i) + L"\r\n", false, false);
        StScrollInfo engine;
        ASSERT_TRUE(edit.GetScrollInfo(&engine, kScrollVertical));
        EXPECT_GT(engine.position, 0);
        // The two positions differ here on purpose: the text has already scrolled, the bar has not
        // been told.
        EXPECT_EQ(bar.GetScrollInfo().position, 0);
    }
    StScrollInfo engine;
    ASSERT_TRUE(edit.GetScrollInfo(&engine, kScrollVertical));
    StScrollInfo shown = bar.GetScrollInfo();
    EXPECT_EQ(shown.minimum, engine.minimum);
    EXPECT_EQ(shown.maximum, engine.maximum);
    EXPECT_EQ(shown.page, engine.page);
    EXPECT_EQ(shown.position, engine.position);
}

// Checks the caret's blink timing against a clock the test moves by hand, and the areas it marks
// for repainting when it blinks, moves and stops.
TEST_F(RichEditInputFixture, CaretBlinksAndInvalidatesOnlyItsRectangles)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"caret");
    edit.SetFocus();
    RichEditCaret& caret = *edit.GetCaret();
    ASSERT_GT(caret.size.cy, 0);
    EXPECT_TRUE(caret.shown);
    // Lets pending focus and paint work finish first, so it does not mix with the ticks.
    ctrltest::Pump();
    // The first tick after focus and every 800 ms after it flip the phase.
    auto tick = [&](uint64_t ms) {
        clock.Advance(ms);
        // Empties the update region before the tick, so the rectangles returned come from that
        // tick alone.
        ui::ValidateRect(host.GetHwnd(), nullptr);
        UiLib::ControlTimerTick();
        return ui::GetUpdateRects(host.GetHwnd());
    };
    // Uses up the tick that flips right after the focus; the 800 ms are counted from here.
    tick(10);
    bool phase = caret.shown;
    EXPECT_TRUE(tick(400).empty());
    EXPECT_EQ(caret.shown, phase);
    // 400 ms were too few; 400 + 401 = 801 ms pass the limit, so this tick flips the phase.
    std::vector<ui::RECT> dirty = tick(401);
    EXPECT_EQ(caret.shown, !phase);
    // A blink marks the caret's rectangle with one pixel more on each side, unlike a move, which
    // marks the exact rectangles.
    const ui::RECT grown { caret.position.x - 1, caret.position.y - 1, caret.position.x + caret.size.cx + 1,
                           caret.position.y + caret.size.cy + 1 };
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], grown);

    // A move invalidates the old and the new rectangle, nothing else.
    ui::ValidateRect(host.GetHwnd(), nullptr);
    const ui::POINT old = caret.position;
    edit.SetCaretPos(old.x + 30, old.y);
    // The move is purely horizontal, so the box around both places is 30 px wider than the caret
    // and just as high.
    const ui::RECT both { old.x, old.y, old.x + 30 + caret.size.cx, old.y + caret.size.cy };
    ui::RECT bounds;
    ASSERT_TRUE(ui::GetUpdateRect(host.GetHwnd(), &bounds));
    EXPECT_EQ(bounds, both);
    // The bounding box would look the same if the gap between the two places were marked too, so
    // every rectangle is checked on its own.
    for (const ui::RECT& r : ui::GetUpdateRects(host.GetHwnd())) {
        bool inOld = r.left >= old.x && r.right <= old.x + caret.size.cx;
        bool inNew = r.left >= old.x + 30 && r.right <= old.x + 30 + caret.size.cx;
        EXPECT_TRUE(inOld || inNew);
    }
    // Losing the focus stops the blinking.
    EXPECT_FALSE(edit.KillFocus());
    EXPECT_FALSE(caret.shown);
    // A timer left behind would go on ticking for an edit that has no caret to show.
    EXPECT_FALSE(UiLib::HasControlTimer(&edit));
}

// An open context menu must not cost the edit its focus. KillFocus() returns true when the edit
// keeps the focus and false when it lets go, and the test sees both answers.
TEST_F(RichEditInputFixture, TheContextMenuKeepsTheFocusState)
{
    CxRichEdit& edit = MakeEdit();
    auto* item = new CxListItem();
    item->SetId(kRichMenuSelectAll);
    item->SetText(L"Select all", false);
    edit.AddMenuItem(item);
    edit.SetText(L"menu");
    edit.SetFocus();
    MoveTo(40, 20);
    // Sends the notice directly instead of simulating a right click; the menu has to be open when
    // the call returns.
    edit.OnNotify(kRichNotifyContextMenu, nullptr, 0);
    ASSERT_TRUE(ui::IsWindow(edit.GetMenu().GetTopWindowHandle()));
    EXPECT_TRUE(edit.HasFocus());
    EXPECT_TRUE(edit.KillFocus());
    EXPECT_TRUE(edit.HasFocus());
    edit.GetMenu().Close();
    // The menu's closing has to be worked off before the edit gives up its focus like any other.
    ctrltest::Pump();
    EXPECT_FALSE(edit.KillFocus());
}

// CheckTouchSelection() returns true when a press should go on to the text services. For a touch
// well past the end of the line it sets the caret itself and returns false.
TEST_F(RichEditInputFixture, ATouchTapAwayFromTheLineOnlyPlacesTheCaret)
{
    CxRichEdit& edit = MakeScrollingEdit();
    edit.SetText(L"short\r" + Lines(30));
    // The text was replaced after the first layout, so it is laid out again before positions are
    // asked for.
    Snapshot();
    edit.SetFocus();
    const ui::POINT lineStart = edit.PosFromChar(0);
    // "short" has five characters, so position 5 is the end of the first line, just before its
    // break.
    const ui::POINT lineEnd = edit.PosFromChar(5);
    // A nonzero extra info marks the press as touch; TearDown() clears it if the test stops early.
    UiLib::SetMouseExtraInfo(1);
    struct Row {
        const char* what;
        int x;
        bool toServices;
    };
    // The offsets of 10 and 60 px lie on either side of the 20 px limit.
    const Row rows[] = {
        { "inside the line", (lineStart.x + lineEnd.x) / 2, true },
        { "just past its end", lineEnd.x + 10, true },
        { "more than 20 px past its end", lineEnd.x + 60, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A selection in the second line serves as a marker: if the start is still 10 afterwards,
        // the call left the selection alone.
        edit.SetSel(10, 12);
        bool passed = edit.CheckTouchSelection(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, PointParam(row.x, lineStart.y + 2));
        EXPECT_EQ(passed, row.toServices);
        int start = 0, end = 0;
        edit.GetSel(&start, &end);
        if (!row.toServices) {
            // An empty selection at the end of the touched line, not a selected range.
            EXPECT_EQ(start, 5);
            EXPECT_EQ(end, 5);
        } else {
            EXPECT_EQ(start, 10);
        }
    }
    // A mouse press always goes on.
    UiLib::SetMouseExtraInfo(0);
    EXPECT_TRUE(edit.CheckTouchSelection(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, PointParam(lineEnd.x + 60, lineStart.y + 2)));
}

// Checks where the input method's windows are put, and that a number-only edit takes the input
// context off the window while it has the focus.
TEST_F(RichEditInputFixture, ImeWindowsFollowTheCaretAndNumberOnlyDetachesTheContext)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"输入");
    edit.SetFocus();
    edit.SetSel(2, 2);
    const ui::HWND hwnd = host.GetHwnd();
    ui::HIMC context = ui::ImmGetContext(hwnd);
    ASSERT_NE(context, nullptr);
    // A copy, so the expected places stay fixed whatever the later messages do to the live caret.
    const RichEditCaret caret = *edit.GetCaret();
    int handled = 0;
    Filter(edit, ui::WM_IME_STARTCOMPOSITION, 0, 0, &handled);
    EXPECT_EQ(handled, 1);
    ui::CANDIDATEFORM candidate;
    ASSERT_TRUE(ui::ImmGetCandidateWindow(context, 0, &candidate));
    EXPECT_EQ(candidate.dwStyle, ui::CFS_CANDIDATEPOS);
    EXPECT_EQ(candidate.ptCurrentPos.x, caret.position.x);
    // The candidate list hangs below the caret, so it does not cover the text being typed.
    EXPECT_EQ(candidate.ptCurrentPos.y, caret.position.y + caret.size.cy);

    // Plain text: the composition sits at the caret; rich text moves it by
    // the caret's width and centres it on the line.
    for (bool rich : { false, true }) {
        SCOPED_TRACE(rich ? "rich" : "plain");
        edit.SetRichText(rich);
        Filter(edit, ui::WM_IME_COMPOSITION, 0, 0, &handled);
        // The position is set, but the message is still left to the default handling, which has to
        // process the composition.
        EXPECT_EQ(handled, 0);
        ui::COMPOSITIONFORM form;
        ASSERT_TRUE(ui::ImmGetCompositionWindow(context, &form));
        EXPECT_EQ(form.dwStyle, ui::CFS_POINT);
        EXPECT_EQ(form.ptCurrentPos.x, caret.position.x + (rich ? caret.size.cx : 0));
        if (rich) {
            // Centring depends on the line's height, so the test allows half the caret's height
            // either way instead of one exact value.
            EXPECT_GE(form.ptCurrentPos.y, caret.position.y - caret.size.cy / 2);
            EXPECT_LE(form.ptCurrentPos.y, caret.position.y + caret.size.cy / 2);
        } else {
            EXPECT_EQ(form.ptCurrentPos.y, caret.position.y);
        }
    }
    ui::ImmReleaseContext(hwnd, context);
    // The focus has to go first, so that the next SetFocus() is a real gain with number-only
    // already in force.
    EXPECT_FALSE(edit.KillFocus());

    // Number-only: focus takes the context off the window, losing it gives it back.
    edit.SetNumberOnly(true);
    edit.SetFocus();
    EXPECT_EQ(ui::ImmGetContext(hwnd), nullptr);
    edit.KillFocus();
    ui::HIMC back = ui::ImmGetContext(hwnd);
    // The very same context has to come back; a new one would lose what was set on the old one.
    EXPECT_EQ(back, context);
    ui::ImmReleaseContext(hwnd, back);
}

} // namespace
