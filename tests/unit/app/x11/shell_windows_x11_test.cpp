// The shell's own windows on a real display (Xvfb with openbox and
// xcompmgr): the host's leave choice with its three outcomes by clicks, the
// countdown notice, a custom box (a kind's hover colour, the check box), the
// prompt, a large window's title bar and the environment chooser. Input is
// played by xdotool from a player thread while the modal run pumps this
// one; screenshots go to CORVANA_KEEP_DRAWN when it names a folder.

#include "app/base_ui.h"
#include "app/environment_chooser.h"
#include "app/language.h"
#include "app/msg_box.h"

#include "app_test_support.h"

#include "uilib/controls/button.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/windows/dlg_host.h"
#include "uilib/base/dpi.h"
#include "uilib/base/text.h"

#include "platform/sys/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;

namespace {

// Place and size on the screen, as xwininfo reports them. The fields start at -1 so that a window
// that is not viewable yet can't match a size that a test waits for.
struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
};

// One capture of the whole root window, taken in the constructor and not refreshed later. A test
// that waits for a colour therefore makes a new object for each look. Coordinates are those of the
// screen, so callers add the window's origin to a control's place.
class Screenshot {
public:
    Screenshot(const XvfbDisplay& x, const std::string& name)
    {
        // The kept PNG is a capture of its own, taken just before the one that is measured. Looks
        // repeated under one name overwrite it, so the last look stays.
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            x.Run("import -window root " + std::string(dir) + "/" + name + ".png");
        m_width = x.Settings().width;
        m_rgb = x.Run("import -window root -depth 8 rgb:-");
    }
    // Gives 0xRRGGBB, or ~0u for a negative coordinate or a place past the end of the data. Rows
    // follow each other without padding, three bytes to a pixel: at a width of 1280, pixel (2, 1)
    // starts at byte (1280 + 2) * 3 = 3846.
    uint32_t At(int x, int y) const
    {
        size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
        if (x < 0 || y < 0 || i + 2 >= m_rgb.size())
            return ~0u;
        // The step through unsigned char matters where char is signed: a byte 0xFF would otherwise
        // widen to 0xFFFFFFFF and flood the other channels.
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(m_rgb[i + k])); };
        return (b(0) << 16) | (b(1) << 8) | b(2);
    }

private:
    int m_width { 0 };
    std::string m_rgb;
};

// Compares red, green and blue one by one and ignores the top byte. The tolerance is inclusive:
// 0xDE353D and 0xDE4D3D differ by 24 in green and still match, a difference of 25 does not.
bool Near(uint32_t a, uint32_t b, int tolerance = 24)
{
    for (int shift : { 0, 8, 16 }) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -tolerance || d > tolerance)
            return false;
    }
    return true;
}

// Holds one display and backend for the whole suite, and one player thread per test. The test's
// own thread owns the windows and must keep dispatching messages while the player waits, looks and
// clicks. The player reaches controls through OnUiThread, or works from rectangles copied before
// it started.
class ShellWindowsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        // Dropping the display here makes the assertion in SetUp fail for each test, so none runs
        // without a backend.
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
        s_display->StartCompositor();
        // The compositor starts as a separate step, so the backend may notice it late. The result
        // is not checked: after 10 s the suite goes on either way.
        XvfbDisplay::WaitFor([] { return ui::CurrentBackend().IsComposited(); }, 10000);
        UiLib::ResetDpiCache();
    }
    static void TearDownTestSuite()
    {
        // The backend goes before the display, because it was made for that display's server.
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        // The tests compare fixed sizes and pixel offsets, such as 501 x 220 for a message box,
        // which hold at 96 DPI.
        ASSERT_EQ(UiLib::GetDpi(), 96);
        // The calling thread is the one that later runs the modal loops and PumpFor; TearDown
        // takes the same thread off again.
        UiLib::RegisterTimerThread(sys::CurrentThreadId());
        m_language = GetUiLanguage();
        SetUiLanguage(kUiLangEnglish);
    }
    void TearDown() override
    {
        // A fatal assertion can leave a test before its own join. Destroying a std::thread that is
        // still joinable would end the process.
        if (m_player.joinable())
            m_player.join();
        // The hooks capture locals of the test body by reference, so a hook must not stay set once
        // the body has returned.
        SetMsgBoxHook({});
        SetUiLanguage(m_language);
        UiLib::DelayDeleteTick();
        UiLib::UnregisterTimerThread(sys::CurrentThreadId());
    }

    // Reads the window's state from the text that xwininfo prints. A window that isn't viewable
    // gives -1 in all four fields.
    static Geometry Xwin(uint64_t id)
    {
        std::string out = s_display->Run("xwininfo -id " + std::to_string(id));
        if (out.find("IsViewable") == std::string::npos)
            return {};
        // Finds the first "label:" and reads the number after it; atoi skips the blanks between.
        // "Width: 501" gives 501, a missing label gives -1.
        auto number = [&](const std::string& label) {
            size_t at = out.find(label + ":");
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }
    // Waits until the window is viewable with the size, and a pixel of the
    // client shows it drawn (by default a message box's white body).
    static Geometry WaitShown(uint64_t id, int width, int height,
                              const std::function<bool(const Screenshot&, const Geometry&)>& drawn = BodyIsWhite)
    {
        // The first wait looks at the size alone, which costs no screenshot. A timeout there is
        // not reported by itself, since the second wait checks the size again and reports the
        // failure.
        Geometry g;
        XvfbDisplay::WaitFor([&] {
            g = Xwin(id);
            return g.width == width && g.height == height;
        }, 10000);
        // It can still be moved after it shows at its size (centred, placed by
        // the window manager), so its place is read again at each look.
        EXPECT_TRUE(XvfbDisplay::WaitFor([&] {
            g = Xwin(id);
            return g.width == width && g.height == height && drawn(Screenshot(*s_display, "drawn"), g);
        }, 10000)) << "the window was not drawn; last seen at " << g.x << "," << g.y << " " << g.width << "x" << g.height;
        // The place is read once more after the last look, because callers build their click
        // positions from it.
        return Xwin(id);
    }
    // The point lies 31 px from the right edge of a box 501 px wide and 100 px below its top.
    static bool BodyIsWhite(const Screenshot& shot, const Geometry& g) { return Near(shot.At(g.x + 470, g.y + 100), 0xFFFFFF); }
    // Takes screen coordinates. The pauses leave time for the pointer's arrival to be handled
    // before the press.
    static void Click(int x, int y)
    {
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        s_display->Run("xdotool mousemove " + at + " sleep 0.15 mousemove " + at + " sleep 0.15 click 1");
    }
    // The run would hang the test if the played input missed: closes it after a grace period.
    static bool EndIfStillRunning(ui::HWND hwnd, int ms = 3000)
    {
        XvfbDisplay::WaitFor([&] { return !ui::IsWindow(hwnd); }, ms);
        if (!ui::IsWindow(hwnd))
            return false;
        ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
        return true;
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    // The player's lambda refers to locals of the test, so it has to be joined before they go out
    // of scope and before the test reads what it wrote.
    std::thread m_player;
    int32_t m_language { 0 };
};

std::unique_ptr<XvfbDisplay> ShellWindowsX11::s_display;

// Runs fn on the window's thread (from the player) and waits for it.
void OnUiThread(ui::HWND hwnd, std::function<void()> fn)
{
    // The callable lives on this stack and its address travels in the message. That works because
    // SendMessage returns after the handler has run; a posted message would arrive with a dangling
    // pointer.
    CxWndCallable call = std::move(fn);
    ui::SendMessage(hwnd, kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&call), 0);
}

// Must run on the window's thread. The layout comes first, so that the repaint and the rectangles
// read afterwards belong to the same places.
void LayOut(MsgBox& box)
{
    box.Host().RelayoutAll();
    box.Host().RedrawLayered();
}

// Counts matches among the host's controls in their order, then adds the title bar's match as the
// last one. With two "affirm" controls in the host, index 1 is the second of them; "close" with
// index 0 comes from the title bar when the host has none. An index past the matches gives a
// default rectangle. Reads controls, so it belongs on the window's thread.
CxRect RectOf(MsgBox& box, const wchar_t* name, size_t index)
{
    std::vector<CxAncestor*> found;
    for (CxAncestor* c : box.Host().Controls())
        if (c->GetName() == name)
            found.push_back(c);
    if (CxAncestor* c = box.TitleBar().FindByName(name))
        found.push_back(c);
    return index < found.size() ? found[index]->GetRect() : CxRect();
}

// Leaving and closing both return false, so the result alone can't tell them apart. The cancelled
// flag does: it is set for the close button and clear for the second affirm button.
TEST_F(ShellWindowsX11, HostLeaveChoiceGivesItsThreeOutcomesByClicks)
{
    struct Row {
        const char* name;
        const wchar_t* control;
        size_t index;
        bool result, affirmed, cancelled;
    } rows[] = {
        { "end", L"affirm", 0, true, true, false },
        { "leave", L"affirm", 1, false, false, false },
        { "close", L"close", 0, false, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written by the player and read here after the join. The join also orders the plain
        // colour variables below, which therefore need no lock.
        std::atomic<bool> forced { false };
        uint32_t exitColour = 0, leaveColour = 0, body = 0;
        // The hook gets the box that ShowMsgBox prepared and runs its modal loop itself. The
        // player starts from the shown callback, because a window handle is needed to find the
        // window on the display.
        SetMsgBoxHook([&](MsgBox& box) {
            box.SetOnShown([&](MsgBox& b) {
                uint64_t id = ui::CurrentBackend().NativeHandle(b.GetHwnd());
                ui::HWND hwnd = b.GetHwnd();
                // The id and the handle are copied, since the callback's locals are gone by the
                // time the player uses them. The box itself stays alive while DoModal runs.
                m_player = std::thread([&, id, hwnd] {
                    Geometry g = WaitShown(id, 501, 220);
                    CxRect target, exit, leave;
                    // Layout and the three rectangles are taken in one visit to the window's
                    // thread, so they describe the same layout.
                    OnUiThread(hwnd, [&] {
                        LayOut(b);
                        target = RectOf(b, row.control, row.index);
                        exit = RectOf(b, L"affirm", 0);
                        leave = RectOf(b, L"affirm", 1);
                    });
                    Screenshot shot(*s_display, std::string("msgbox_host_leave_") + row.name);
                    // The colours are read before the click, while the pointer has not yet been
                    // moved to a button by this row.
                    exitColour = shot.At(g.x + exit.left + 6, g.y + exit.top + 4);
                    leaveColour = shot.At(g.x + leave.left + 6, g.y + leave.top + 4);
                    body = shot.At(g.x + 470, g.y + 100);
                    // A control's rectangle is relative to the window, so the window's origin is
                    // added. A button from 300 to 380 is clicked at 340 plus that origin.
                    Click(g.x + (target.left + target.right) / 2, g.y + (target.top + target.bottom) / 2);
                    forced = EndIfStillRunning(hwnd);
                });
            });
            box.DoModal();
            return true;
        });
        bool result = ShowMsgBox(kMsgBoxHostLeave, 0, L"", L"You are the host. End the meeting for all, or leave it?",
                                 L"", L"");
        // Each row starts a new player in the same member, and assigning over a joinable thread
        // would end the process.
        m_player.join();
        EXPECT_FALSE(forced) << "the click did not end the box";
        EXPECT_EQ(result, row.result);
        // The flags are static, so they can still be read after the box has gone.
        EXPECT_EQ(MsgBox::IsAffirmed(), row.affirmed);
        EXPECT_EQ(MsgBox::IsCancelled(), row.cancelled);
        EXPECT_TRUE(Near(exitColour, 0xDE353D)) << std::hex << exitColour << ": the exit button is red";
        EXPECT_TRUE(Near(leaveColour, 0x2081EB)) << std::hex << leaveColour << ": the leave button is blue";
        EXPECT_TRUE(Near(body, 0xFFFFFF)) << std::hex << body << ": the body is white";
    }
}

TEST_F(ShellWindowsX11, CountdownNoticeCountsDownAndClosesItselfAfterFiveSeconds)
{
    // Every look of a 20 ms timer at the affirm button, in seconds from the
    // showing. A loaded machine can hold the UI thread back: a look that did
    // not happen is no evidence, so each count is judged by the looks on
    // either side of its change (set after the one before, seen by its own).
    // Nor is the first look after a stall: it was due before the stall, so it
    // comes before a count due later. Only a look whose own look before it
    // was past a count's time was due after that count.
    struct Look {
        std::wstring text;
        double at;
    };
    // These three are static because the timer takes a plain function, and a lambda converts to
    // one only without captures.
    static std::vector<Look> looks;
    static MsgBox* polled;
    static std::chrono::steady_clock::time_point start;
    // Static storage outlives the test body, so looks from an earlier repeat in the same process
    // must go first.
    looks.clear();
    double closedAt = 0;
    uintptr_t pollTimer = 0;
    SetMsgBoxHook([&](MsgBox& box) {
        box.SetOnShown([&](MsgBox& b) {
            start = std::chrono::steady_clock::now();
            polled = &b;
            // The timer has no window. Its callback runs when this thread dispatches messages,
            // here inside DoModal, so the list and the box need no lock.
            pollTimer = ui::SetTimer(0, 0, 20, [](ui::HWND, ui::UINT, uintptr_t, uint32_t) {
                CxAncestor* affirm = polled->Host().FindCtrlByName(L"affirm", true);
                double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (affirm)
                    looks.push_back({ affirm->GetText(), at });
            });
            uint64_t id = ui::CurrentBackend().NativeHandle(b.GetHwnd());
            m_player = std::thread([id] {
                WaitShown(id, 501, 220);
                // By now at least 1.2 s have passed since the box was shown, so the kept picture
                // falls after the first change of the count. No assertion depends on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                Screenshot shot(*s_display, "msgbox_countdown");
            });
        });
        box.DoModal();
        // Stopped while the box still exists, because the callback goes through the polled
        // pointer.
        ui::KillTimer(0, pollTimer);
        closedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return true;
    });
    EXPECT_FALSE(ShowMsgBox(kMsgBoxCountdown, 0, L"", L"The host stopped your sharing.", L"OK", L""));
    m_player.join();
    ASSERT_FALSE(looks.empty());
    // Holds the index of the first look at each new text. Five entries are expected, for OK(5)
    // down to OK(1); a count that no look caught, or an extra text such as OK(0), breaks the
    // number.
    std::vector<size_t> changes;
    for (size_t i = 0; i < looks.size(); ++i)
        if (i == 0 || looks[i].text != looks[i - 1].text)
            changes.push_back(i);
    ASSERT_EQ(changes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const size_t c = changes[i];
        EXPECT_EQ(looks[c].text, L"OK(" + std::to_wstring(5 - i) + L")");
        // Count i is due i seconds after the showing: OK(5) at 0, OK(1) at 4. The last may be seen
        // from 3.95 s on.
        EXPECT_GE(looks[c].at, i - 0.05) << i << ": not early";
        // Take the change due at 2 s. Looks at 1.98 and 2.90 with the old text and 2.92 with the
        // new one pass, since 1.98 is the time that counts and the late look is put down to a
        // stall. Old text at 2.60 and again at 2.62 fails, because the second of these was due
        // after 2.60. The first count has no looks before it and is left out.
        if (c >= 2) {
            EXPECT_LE(looks[c - 2].at, i + 0.5) << i << ": not yet there at a look due past its time (looks at "
                                                << looks[c - 2].at << " s and " << looks[c - 1].at << " s)";
        }
    }
    EXPECT_GE(closedAt, 5.0 - 0.05);
    // The same rule for the closing: the last look but one must not be later than 5.5 s.
    EXPECT_LE(looks.size() >= 2 ? looks[looks.size() - 2].at : 0.0, 5.0 + 0.5) << "the box was still open";
}

TEST_F(ShellWindowsX11, CustomBoxColoursAKindOnHoverAndItsCheckBoxStaysOpen)
{
    int actions = 0;
    MsgBoxButtons row;
    row.start = 30;
    row.bottom = 40;
    row.AddButton(L"Cancel", 0, 20, {});
    row.AddButton(L"Leave", 3, 20, {});
    // The action counts its calls. One click on the check box must give exactly one, and must not
    // end the box as the other buttons could.
    row.AddButton(L"Do not ask again", kMsgBoxCheckKind, 0, [&] { ++actions; });
    uint32_t before = 0, hovered = 0, unchecked = 0, checked = 0;
    bool openAfterCheck = false;
    std::atomic<bool> forced { false };
    SetMsgBoxHook([&](MsgBox& box) {
        box.SetOnShown([&](MsgBox& b) {
            uint64_t id = ui::CurrentBackend().NativeHandle(b.GetHwnd());
            ui::HWND hwnd = b.GetHwnd();
            m_player = std::thread([&, id, hwnd] {
                Geometry g = WaitShown(id, 501, 220);
                CxRect leave, check, close;
                OnUiThread(hwnd, [&] {
                    LayOut(b);
                    // The two controls are told apart by their texts, so the search doesn't depend
                    // on names or on the order in the row.
                    for (CxAncestor* c : b.Host().Controls()) {
                        if (c->GetText() == L"Leave")
                            leave = c->GetRect();
                        if (c->GetText() == L"Do not ask again")
                            check = c->GetRect();
                    }
                    close = RectOf(b, L"close", 0);
                });
                // A point 3 px inside the button's left edge at half height, used for the look at
                // rest and for the hovered one so that the two can be compared.
                const int lx = g.x + leave.left + 3, ly = g.y + (leave.top + leave.bottom) / 2;
                // The icon: 13 x 13 at the left of the check row, 3 px down.
                const int ix = g.x + check.left + 6, iy = g.y + check.top + 3 + 6;
                // Taken before the pointer moves, so it shows the button at rest and the box
                // unchecked.
                Screenshot first(*s_display, "msgbox_custom");
                before = first.At(lx, ly);
                unchecked = first.At(ix, iy);
                // The second move goes one pixel further, which gives a real motion within the
                // button.
                s_display->Run("xdotool mousemove " + std::to_string(g.x + (leave.left + leave.right) / 2) + " "
                               + std::to_string(ly) + " sleep 0.2 mousemove " + std::to_string(g.x + (leave.left + leave.right) / 2 + 1)
                               + " " + std::to_string(ly));
                // A loaded machine repaints late: each look waits for its colour.
                XvfbDisplay::WaitFor(
                    [&] { return Near(hovered = Screenshot(*s_display, "msgbox_custom_hover").At(lx, ly), 0x2081EB); },
                    10000);
                Click(g.x + (check.left + check.right) / 2, g.y + (check.top + check.bottom) / 2);
                XvfbDisplay::WaitFor(
                    [&] { return Near(checked = Screenshot(*s_display, "msgbox_custom_checked").At(ix, iy), 0x2081EB, 60); },
                    10000);
                // Read before the click on the close button; afterwards the window's absence would
                // prove nothing about the check box.
                openAfterCheck = ui::IsWindow(hwnd);
                // Ends the box from the title bar, which is why the result below is false and the
                // cancelled flag is set.
                Click(g.x + (close.left + close.right) / 2, g.y + (close.top + close.bottom) / 2);
                forced = EndIfStillRunning(hwnd);
            });
        });
        box.DoModal();
        return true;
    });
    EXPECT_FALSE(ShowCustomMsgBox(0, MsgBoxTexts { L"Leave the discussion", L"Leave this group?" }, row));
    m_player.join();
    EXPECT_FALSE(forced);
    EXPECT_TRUE(MsgBox::IsCancelled());
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(openAfterCheck);
    EXPECT_TRUE(Near(before, 0xFFFFFF)) << std::hex << before << ": kind 3 is transparent at rest";
    EXPECT_TRUE(Near(hovered, 0x2081EB)) << std::hex << hovered << ": kind 3 fills blue on hover";
    EXPECT_TRUE(Near(unchecked, 0xFFFFFF)) << std::hex << unchecked << ": the unchecked box is white inside";
    EXPECT_TRUE(Near(checked, 0x2081EB, 60)) << std::hex << checked << ": the checked box is blue";
}

// Runs this thread's messages for the time.
void PumpFor(int ms)
{
    // Empties the queue, then sleeps 5 ms so as not to spin. A slow handler can make it last
    // longer than asked, as the time is checked between rounds.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(ShellWindowsX11, PromptShowsCentredOverItsParentAndGoesAfterThreeSeconds)
{
    // Without a parent: over the work area, so the dark prompt lies on the grey root.
    const uint32_t root = Screenshot(*s_display, "prompt_before").At(640, 400);
    // Taken before the prompt is made, so the measured life includes its creation.
    auto made = std::chrono::steady_clock::now();
    ShowPromptMsgBox(0, L"Invitation sent");
    // The handle is kept apart from the prompt, which goes away by itself. Later checks ask about
    // the handle and don't touch the object.
    ui::HWND hwnd = CurrentPrompt()->GetHwnd();
    uint64_t id = ui::CurrentBackend().NativeHandle(hwnd);
    ui::RECT r {};
    ui::GetWindowRect(hwnd, &r);
    Geometry shown;
    uint32_t inside = 0;
    m_player = std::thread([&] {
        // The width is taken from the window instead of a fixed number; the height is expected to
        // be 55. Drawn means that the blue channel is under half of the root's: with a root of
        // 128, below 64.
        shown = WaitShown(id, r.Width(), 55, [&](const Screenshot& shot, const Geometry& g) {
            return (shot.At(g.x + 4, g.y + 27) & 0xFF) < (root & 0xFF) / 2;
        });
        inside = Screenshot(*s_display, "prompt").At(shown.x + 4, shown.y + 27);
    });
    // Zero stands for not gone yet. It fails the check around 3 s if the prompt stays to the end
    // of the loop.
    double goneAt = 0;
    // No modal run pumps here, so this loop does it. It goes on past the allowed 3.5 s, so a late
    // end is still measured.
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count() < 4.5) {
        PumpFor(20);
        if (!goneAt && !ui::IsWindow(hwnd))
            goneAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
    }
    m_player.join();
    // The middle of the screen is 640, 400. One pixel is allowed for the halving of odd sizes: 55
    // / 2 gives 27.
    EXPECT_NEAR(shown.x + shown.width / 2, 640, 1);
    EXPECT_NEAR(shown.y + shown.height / 2, 400, 1);
    EXPECT_LT(inside & 0xFF, (root & 0xFF) / 2) << std::hex << inside << " over " << root << ": the prompt darkens the root";
    EXPECT_NEAR(goneAt, 3.0, 0.5);
    EXPECT_FALSE(CurrentPrompt());
}

// A close request is counted and does nothing more here; the test ends the window itself with
// Destroy.
class Window255 : public CxBaseUi {
public:
    Window255() : CxBaseUi(255) {}
    int closes { 0 };

protected:
    void OnClose() override { ++closes; }
};

TEST_F(ShellWindowsX11, LargeWindowTitleBarMaximizesFromItsButton)
{
    Window255 w;
    // The edges give 1000 - 200 = 800 by 650 - 150 = 500, the size that the player waits for.
    ASSERT_TRUE(w.Create(0, CxRect(200, 150, 1000, 650), L"corvana-base", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    w.GetTitleBar()->FindByName(L"Theme_id")->SetText(L"Weekly meeting", true);
    w.RelayoutAll();
    w.PaintWindow(CxRect(0, 0, 800, 500));
    uint64_t id = ui::CurrentBackend().NativeHandle(w.GetHwnd());
    // Read on this thread before the player starts, so the player needs no visit to the window's
    // thread.
    CxRect max = w.GetTitleBar()->FindById(kBtnMaxId)->GetRect();
    auto* maxButton = dynamic_cast<CxButton*>(w.GetTitleBar()->FindById(kBtnMaxId));
    std::atomic<bool> done { false };
    m_player = std::thread([&] {
        // Drawn: its middle no longer shows the bare root (as a corner of the screen does).
        Geometry g = WaitShown(id, 800, 500, [](const Screenshot& shot, const Geometry& at) {
            return !Near(shot.At(at.x + 400, at.y + 250), shot.At(2, 2), 8);
        });
        Screenshot(*s_display, "base_ui_255");
        Click(g.x + (max.left + max.right) / 2, g.y + (max.top + max.bottom) / 2);
        done = true;
    });
    // The window is not modal, so this thread has to dispatch messages until the player has
    // clicked. A plain join here would leave the window unserved.
    while (!done)
        PumpFor(20);
    m_player.join();
    // The press reaches its handler on a tick of the control events' timer,
    // which a loaded machine can hold back.
    auto imageKey = [&] {
        // Keeps what follows the first colon. Without a colon, find gives npos, and npos + 1 wraps
        // to 0, so the whole key is returned.
        std::wstring key = maxButton->GetStateImageKey(0);
        return key.substr(key.find(L':') + 1);
    };
    // Waits for the maximized state and the changed button image together. The checks below repeat
    // them one by one to show which is missing.
    testsupport::WaitUntil([&] {
        PumpFor(5);
        return ui::IsZoomed(w.GetHwnd()) && imageKey() == L"2003";
    }, std::chrono::seconds(10));
    EXPECT_TRUE(ui::IsZoomed(w.GetHwnd()));
    EXPECT_EQ(imageKey(), L"2003");
    Screenshot(*s_display, "base_ui_255_maximized");
    w.Destroy();
}

TEST_F(ShellWindowsX11, EnvironmentChooserTakesTheClickedFile)
{
    apptest::TempHome home;
    apptest::TempHome::WriteFile(home.Root() / "prog" / "UiSet.ini", "[server]\r\nTYPE=Production\r\n");
    apptest::TempHome::WriteFile(home.Root() / "prog" / "UiSet03.ini", "[server]\r\nTYPE=Test\r\n");
    // Ends with a slash because the expected choice is compared as this folder followed by the
    // file name.
    const std::wstring folder = UiLib::Utf8ToWide((home.Root() / "prog").string()) + L"/";
    // EnvironmentFile gives access to a value that outlives the test. It is put back at the end so
    // that later tests see the old one.
    const std::wstring saved = EnvironmentFile();
    std::atomic<bool> forced { false };
    uint32_t buttonColour = 0;
    CxDlgHost chooser;
    BuildEnvironmentChooser(chooser, EnvironmentChoices(folder));
    chooser.SetInitHook([&](CxCoreDlg* d) {
        chooser.RelayoutAll();
        // The second control belongs to UiSet03.ini, the file expected below. The rectangle is
        // read after the layout and copied into the player.
        CxRect second = chooser.Controls().at(1)->GetRect();
        uint64_t id = ui::CurrentBackend().NativeHandle(d->GetHwnd());
        ui::HWND hwnd = d->GetHwnd();
        m_player = std::thread([&, id, hwnd, second] {
            // The look is at the button's top row of pixels, 60 px from its left, where its frame
            // runs.
            Geometry g = WaitShown(id, 200, 130, [&](const Screenshot& shot, const Geometry& at) {
                return Near(shot.At(at.x + second.left + 60, at.y + second.top), 0x2081EB, 40);
            });
            buttonColour = Screenshot(*s_display, "environment_chooser").At(g.x + second.left + 60, g.y + second.top);
            Click(g.x + (second.left + second.right) / 2, g.y + (second.top + second.bottom) / 2);
            forced = EndIfStillRunning(hwnd);
        });
    });
    // Blocks until the click, or the close posted after the grace period, ends the dialog.
    chooser.RunModal(0);
    m_player.join();
    EXPECT_FALSE(forced);
    EXPECT_TRUE(Near(buttonColour, 0x2081EB, 40)) << std::hex << buttonColour << ": the button's blue frame";
    EXPECT_EQ(EnvironmentFile(), folder + L"UiSet03.ini");
    EnvironmentFile() = saved;
}

} // namespace
