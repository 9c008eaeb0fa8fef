// The pop-up card: how it lays out its buttons, text and close button, how
// its text sizes it, the hide animation on WM_CLOSE (drawn through
// WM_PRINTCLIENT), the choice and the clicks on the card, and the close on
// mouse leave. And the window animation it stands on.
#include "ctrl_test_support.h"

#include "uilib/windows/popup_menu.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/window_animation.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/layered.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Records what reaches the card's window in front of its own procedures.
struct Spy {
    // The procedure each hooked window had before, by handle. The state is static because a window
    // procedure is a plain function with no object to hold it.
    static inline std::map<ui::HWND, ui::WNDPROC> previous;
    // Holds only the three message kinds that Proc picks out, in order of arrival.
    static inline std::vector<ui::UINT> seen;
    // Colour in the middle of the last printed picture, with alpha in the top byte; 0 when the DC
    // had no surface.
    static inline uint32_t printedCentre = 0;
    // Logs a message before passing it on, so a WM_CLOSE stands ahead of whatever messages its own
    // handling sends. The next procedure is copied out of the map first, as handling the message
    // may re-enter this function or destroy the window.
    static ui::LRESULT Proc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l)
    {
        ui::WNDPROC next = previous[h];
        if (m == ui::WM_PRINTCLIENT || m == ui::WM_DESTROY || m == ui::WM_CLOSE)
            seen.push_back(m);
        ui::LRESULT r = ui::CallWindowProc(next, h, m, w, l);
        // The wParam of WM_PRINTCLIENT is the DC to paint into. It is read after the call because
        // only then has the card drawn its picture there.
        if (m == ui::WM_PRINTCLIENT) {
            gfx::SurfacePtr s = gfx::DcSurface(reinterpret_cast<gfx::HDC>(w));
            printedCentre = s ? s->Pixel(s->Width() / 2, s->Height() / 2) : 0;
        }
        return r;
    }
    // Starts a fresh log and hooks the window. Call it once per window: hooking the same one again
    // would store Proc as its own next procedure, and each message would then recurse without end.
    static void On(ui::HWND h)
    {
        seen.clear();
        previous[h] = ui::SetWindowProc(h, &Spy::Proc);
    }
};

class Card : public CtrlHostFixture {
protected:
    void TearDown() override
    {
        // The card goes before the host fixture is torn down. This also runs after tests in which
        // the card has already closed itself.
        card.Destroy();
        CtrlHostFixture::TearDown();
    }
    bool Create(const CxRect& rect)
    {
        return card.Create(0, rect, L"card", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                           ui::WS_EX_NOACTIVATE | ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW) != 0;
    }
    // Compares addresses, so it tells whether this very control was laid out, not one like it.
    bool Has(CxAncestor* c) const
    {
        for (CxAncestor* x : card.Controls())
            if (x == c)
                return true;
        return false;
    }
    CxPoPupMenu card;
};

TEST_F(Card, ButtonsFillTheRowSideBySideAndMaskZeroLaysOutOnlyTextAndClose)
{
    const wchar_t* texts[] = { L"Accept", L"Decline", L"Later", L"More" };
    for (int i = 1; i <= 4; ++i)
        card.SetButtonText(texts[i - 1], i);
    card.parts = 1 | kCardText | kCardCloseButton;
    // The window is 60 high, so an origin y of 4 leaves 60 - 4 = 56 for the bottom of the buttons.
    // The first one starts at x = 8, and each next one starts where its neighbour ends.
    card.SetButtonOrigin(8, 4);
    ASSERT_TRUE(Create(CxRect(500, 500, 900, 560)));
    int x = 8;
    for (int i = 1; i <= 4; ++i) {
        CxButton& b = card.Button(i);
        EXPECT_TRUE(Has(&b)) << i;
        EXPECT_GT(b.GetRect().Width(), 30) << "fitted to its text: " << i;
        EXPECT_EQ(b.GetRect(), CxRect(x, 0, x + b.GetRect().Width(), 56)) << "text bottom 0, origin y 4: " << i;
        x += b.GetRect().Width();
    }
    // The total covers the buttons alone, without the 8 pixels in front of them.
    EXPECT_EQ(card.GetButtonsWidth(), x - 8);
    EXPECT_TRUE(Has(&card.TextLine()));
    EXPECT_TRUE(Has(&card.CloseButton()));
    EXPECT_EQ(card.TextLine().GetRect().right, 400 - 5) << "no close image: the text ends at the offset";
    card.Destroy();

    CxPoPupMenu bare;
    bare.SetButtonText(L"Accept", 1);
    // Button 1 has a text, yet a mask of 0 keeps it out, which leaves the text line as the only
    // control.
    bare.SetButtonMask(0);
    bare.parts = 1 | kCardText;
    // A right edge of 0 is not taken literally: the line is stretched to the client width, giving
    // 12 to 400 here. Without a close button in parts, nothing is taken off at the right.
    bare.SetTextRect(12, 0, 0, 30);
    ASSERT_TRUE(bare.Create(0, CxRect(500, 500, 900, 560), L"bare", ui::WS_POPUP, 0));
    std::vector<CxAncestor*> controls = bare.Controls();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0], &bare.TextLine());
    EXPECT_EQ(bare.TextLine().GetRect(), CxRect(12, 0, 400, 30));
    EXPECT_FALSE(ui::GetWindowStyle(bare.GetHwnd()) & ui::WS_BORDER);
}

TEST_F(Card, TheTextSizesTheWindowAndALineFeedMakesItMultiLine)
{
    card.parts = 1 | kCardText;
    card.SetButtonMask(0);
    card.SetTextRect(12, 0, 0, 30);
    ASSERT_TRUE(Create(CxRect(500, 500, 700, 580)));
    card.SetText(L"Mute the microphone");
    ui::RECT one;
    ui::GetWindowRect(card.GetHwnd(), &one);
    const int textWidth = card.TextLine().GetRect().Width();
    EXPECT_GT(textWidth, 60);
    // The 24 is the left inset of 12 counted on both sides. The height comes from the bottom of 30
    // in the text rectangle, so the window shrinks from 200 by 80 to fit its text.
    EXPECT_EQ(one.Width(), textWidth + 24);
    EXPECT_EQ(one.Height(), 30);
    EXPECT_EQ(one.left, 500) << "the window is not moved";
    EXPECT_NE(card.TextLine().GetTextFormat(), 0);

    card.SetText(L"First line\nsecond line");
    ui::RECT two;
    ui::GetWindowRect(card.GetHwnd(), &two);
    // A format of 0 lacks DT_SINGLELINE, so the line feed can break the text; the one-line text
    // above had a non-zero format.
    EXPECT_EQ(card.TextLine().GetTextFormat(), 0);
    EXPECT_EQ(two.Height(), card.TextLine().GetRect().Height());
    // One line is measured with the control's own font, so the expected height follows whatever
    // font is in use instead of a fixed pixel count.
    CxRect line;
    UiLib::MeasureText(&line, L"First line", gfx::Rect { 0, 0, 1000, 1000 }, *card.TextLine().GetFont(), nullptr,
                       gfx::DT_SINGLELINE, false);
    EXPECT_GE(two.Height(), 2 * line.Height() + 6) << "two lines and the static's extra";
    EXPECT_EQ(two.Width(), card.TextLine().GetRect().Width() + 24);

    // Unlike SetText, this leaves the window as it was, so the short text keeps the two-line size.
    card.SetTextOnly(L"Short");
    ui::RECT kept;
    ui::GetWindowRect(card.GetHwnd(), &kept);
    EXPECT_EQ(kept, two);
}

TEST_F(Card, PaintsItselfWhiteWithItsTextLineAndBorder)
{
    card.parts = 1 | kCardText;
    card.SetButtonMask(0);
    card.SetTextRect(12, 0, 0, 30);
    ASSERT_TRUE(Create(CxRect(500, 500, 700, 530)));
    card.SetText(L"Share screen");
    Pump();
    ui::RECT c;
    ui::GetClientRect(card.GetHwnd(), &c);
    auto shot = gfx::Surface::Create(c.Width(), c.Height());
    int dark = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            uint32_t p = ui::ReadSurfacePixel(card.GetHwnd(), x, y);
            // Alpha is forced to opaque so that the kept picture shows the colours as read.
            shot->SetPixel(x, y, p | 0xFF000000u);
            // Only columns between the two insets of 12 count, which leaves out the left and right
            // edges. Dark means a blue value below 0x60, that is 96 of 255.
            if (x >= 12 && x < c.Width() - 12 && (p & 0xFF) < 0x60)
                ++dark;
        }
    Keep(*shot, "popup_card");
    EXPECT_EQ(ui::ReadSurfacePixel(card.GetHwnd(), 5, 15) & 0xFFFFFF, 0xFFFFFFu) << "white left of the text";
    EXPECT_GT(dark, 20) << "the text is drawn";
    EXPECT_NE(ui::ReadSurfacePixel(card.GetHwnd(), c.Width() / 2, 0) & 0xFFFFFF, 0xFFFFFFu) << "the border";
}

TEST_F(Card, CloseAnimatesThroughPrintClientBeforeTheWindowGoes)
{
    card.parts = 1 | kCardText;
    card.SetButtonMask(0);
    card.SetTextRect(12, 0, 0, 30);
    bool destroyed = false;
    card.onDestroy = [&] { destroyed = true; };
    ASSERT_TRUE(Create(CxRect(500, 500, 700, 530)));
    card.SetText(L"Share screen");
    Pump();
    // Hooked after the text is set and the queue is pumped, so the log starts with the close and
    // not with messages from creation.
    Spy::On(card.GetHwnd());
    // Copied now so that IsWindow can still be asked about this handle once the card is gone.
    ui::HWND hwnd = card.GetHwnd();
    // SendMessage returns only after the message is handled, so the picture, the animation and the
    // destruction are expected to be over on the next line, without a pump.
    ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
    ASSERT_GE(Spy::seen.size(), 3u);
    EXPECT_EQ(Spy::seen.front(), ui::WM_CLOSE);
    EXPECT_EQ(Spy::seen[1], ui::WM_PRINTCLIENT) << "the picture is taken first";
    EXPECT_EQ(Spy::seen.back(), ui::WM_DESTROY);
    EXPECT_EQ((Spy::printedCentre >> 24) & 0xFF, 0xFFu) << "the card paints itself opaque";
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(ui::IsWindow(hwnd));
}

TEST_F(Card, AChoiceReportsItsTextOnceAndClosesAClickOnTheCardKeepsIt)
{
    std::vector<std::wstring> choices;
    card.onChoice = [&](const std::wstring& t) { choices.push_back(t); };
    card.SetButtonText(L"Accept", 1);
    card.SetButtonText(L"Decline", 2);
    // The mask is made of bits: 1 selects button 1 and 2 selects button 2.
    card.SetButtonMask(1 | 2);
    card.SetTextRect(0, 0, 0, 40);
    card.SetMovable(false);
    ASSERT_TRUE(Create(CxRect(500, 500, 800, 580)));
    Pump();
    ui::HWND hwnd = card.GetHwnd();

    // Screen coordinates: this is (290, 10) inside the card. The text area reaches down to 40, so
    // the point lies above the buttons; the click reports an empty text and the card stays open.
    ui::SendMouseMove(790, 510); // on the card, above the buttons
    FreshPress();
    Release();
    Tick();
    EXPECT_EQ(choices, (std::vector<std::wstring> { L"" }));
    EXPECT_TRUE(ui::IsWindow(hwnd));

    const CxRect& second = card.Button(2).GetRect();
    // The button rectangle is relative to the card, so the window origin of 500 is added to reach
    // the screen position.
    ui::SendMouseMove(500 + second.left + 5, 500 + second.top + 10);
    FreshPress();
    Release();
    Tick();
    Tick();
    // The list still holds the empty entry from the first click, and exactly one "Decline" after
    // it, even after two ticks.
    EXPECT_EQ(choices, (std::vector<std::wstring> { L"", L"Decline" }));
    EXPECT_FALSE(ui::IsWindow(hwnd));
}

TEST_F(Card, TheMouseLeavingClosesTheCardUnlessThatIsCleared)
{
    for (bool close : { true, false }) {
        CxPoPupMenu c;
        c.SetCloseOnLeave(close);
        ASSERT_TRUE(c.Create(0, CxRect(500, 500, 600, 540), L"c", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        // The message is sent by hand, so the test does not depend on where the pointer is.
        ui::SendMessage(c.GetHwnd(), ui::WM_MOUSELEAVE, 0, 0);
        Pump();
        EXPECT_EQ(ui::IsWindow(c.GetHwnd()), !close) << close;
    }
}

TEST(WindowAnimation, ShowsAndHidesForRealAfterTheFramesAndRefusesWhatIsAlreadySo)
{
    // The calls form a chain in which each relies on the visibility the one before left behind.
    // The window starts hidden, as it is created without WS_VISIBLE, so the order must be kept.
    CxPoPupMenu c;
    ASSERT_TRUE(c.Create(0, CxRect(300, 300, 400, 340), L"c", ui::WS_POPUP, 0));
    ui::HWND h = c.GetHwnd();
    EXPECT_FALSE(UiLib::AnimateWindow(h, 20, UiLib::AW_HIDE | UiLib::AW_CENTER)) << "hidden already";
    // The window is hidden and this is a request to show it, so its visibility is no reason to
    // refuse. The refusal is for joining AW_CENTER with a direction; the next call gives
    // directions alone and succeeds.
    EXPECT_FALSE(UiLib::AnimateWindow(h, 20, UiLib::AW_CENTER | UiLib::AW_HOR_POSITIVE));
    EXPECT_TRUE(UiLib::AnimateWindow(h, 20, UiLib::AW_HOR_POSITIVE | UiLib::AW_VER_POSITIVE));
    EXPECT_TRUE(ui::IsWindowVisible(h));
    EXPECT_FALSE(ui::GetWindowExStyle(h) & ui::WS_EX_LAYERED) << "a window that was not layered is not left so";
    EXPECT_FALSE(UiLib::AnimateWindow(h, 20, UiLib::AW_SLIDE)) << "visible already";
    EXPECT_TRUE(UiLib::AnimateWindow(h, 20, UiLib::AW_HIDE | UiLib::AW_BLEND));
    EXPECT_FALSE(ui::IsWindowVisible(h));
    // A null window handle is refused too.
    EXPECT_FALSE(UiLib::AnimateWindow(0, 20, 0));
}

} // namespace
