// The tray over the recording notification area, headless: the order of
// add, change and delete, the timed retries of a refused add (none without a
// reachable area), the tip's cut, the icon of the resource, the callback
// messages as a table, and the menu (placement, "Exit", the separator, a
// click outside).

#include "adapters/tray.h"

#include "../app/app_test_support.h"

#include "app/ini_section.h"

#include "tests/support/ctrl_host.h"

#include "uilib/base/dpi.h"
#include "uilib/controls/list_item.h"
#include "uilib/base/monitors.h"
#include "uilib/base/text.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/sys/clock.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using apptest::GlobalBusThread;
using apptest::Recorder;
using ctrltest::HeldClock;
using ctrltest::Pump;
using ctrltest::RunFor;

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The field holds UTF-16 units, while a wide character here holds a whole code point, so the two
// lengths differ once a tip has a surrogate pair.
std::wstring Tip(const ui::NOTIFYICONDATAW& data) { return UiLib::FromUtf16(data.szTip); }

// The answers of the recording area, with the (held) clock's time of each call.
class TimedArea : public ui::RecordingNotifyArea {
public:
    bool Notify(uint32_t operation, const ui::NOTIFYICONDATAW& data) override
    {
        // Noted before the answer is given, so refused calls are timed too. Entry i belongs to
        // Calls()[i] as long as the test does not call Clear(), which leaves this list alone.
        times.push_back(sys::TickCount64());
        return RecordingNotifyArea::Notify(operation, data);
    }
    std::vector<uint64_t> times;
};

// Replaces process-wide state (the notification area, the tray's text source, the monitors and
// their source) with a fixed desktop and puts it back afterwards. Tests drive the tray through its
// real window messages and read the result from the recording area and the two recorders.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tray member already exists when this runs. What counts is that the area is in place
        // before a test calls Create().
        m_previousArea = ui::SetNotifyArea(area);
        // Loads the section the tray asks for at each call, so tests can expect its real texts,
        // such as "Start Corvana" for NIM_STR_OPEN.
        m_previousSource = SetTrayTextSource([](const std::wstring& section) {
            CxIniSection texts;
            texts.Load(std::wstring(L"#534"), section);
            return texts.Entries();
        });
        // One monitor of 1280 x 800 with a task bar of 40 px at the bottom.
        ui::SetMonitors({ { { 0, 0, 1280, 800 }, { 0, 0, 1280, 760 }, 96, true } });
        // Saved before the next line replaces it, or the teardown would have nothing to go back
        // to. The DPI cache is reset after the switch, so no value from an earlier set of monitors
        // carries over.
        m_previousMonitors = UiLib::GetMonitorSource();
        UiLib::UseWindowLayerMonitors();
        UiLib::ResetDpiCache();
        bus.Listen(kTopicTrayOpenMain, [this] { opens.Add(1); });
        bus.Listen(kTopicTrayQuit, [this](bool value) { quits.Add(value); });
    }
    void TearDown() override
    {
        // The tray goes first, so anything it still tells the area or asks of the text source
        // reaches the ones set for this test. The 120 ms of held time then let pending timers and
        // messages run out before the rest is put back.
        tray.reset();
        RunFor(clock, 120, 10);
        ui::SetNotifyArea(m_previousArea);
        SetTrayTextSource(m_previousSource);
        ui::SetMonitors({});
        UiLib::SetMonitorSource(m_previousMonitors);
        UiLib::ResetDpiCache();
        ui::SetCursorPos(0, 0);
    }
    // Everything published so far has reached the listeners.
    void Settle()
    {
        // The messages come first, because handling one may publish to the bus. The empty job then
        // serves as a barrier behind whatever was published.
        Pump();
        bus.RunHere([] {});
    }
    void Notify(ui::LPARAM mouse)
    {
        // Plays the part of the notification area: the icon's id goes in the first parameter and
        // the mouse message in the second.
        ui::SendMessage(tray->GetHwnd(), kMsgTrayNotify, kTrayIconUid, mouse);
        Settle();
    }
    static ui::RECT ScreenRectOf(CxListItem* item)
    {
        const CxRect& r = item->GetRect();
        ui::POINT p[2] = { { r.left, r.top }, { r.right, r.bottom } };
        // Item rectangles are relative to the host window; mapping to window 0 turns both corners
        // into screen coordinates, which the simulated mouse needs.
        ui::MapWindowPoints(item->GetHostWindow(), 0, p, 2);
        return ui::RECT { p[0].x, p[0].y, p[1].x, p[1].y };
    }
    void ClickAt(int x, int y)
    {
        // The clock is held, so without this step two clicks in a row would share one time and
        // could count as a double click.
        clock.Advance(ui::kDoubleClickMs + 1);
        ui::SendMouseMove(x, y);
        // Pumped after each event, so that the hover is handled before the press and the press
        // before the release.
        Pump();
        ui::SendMouseButton(ui::MouseButton::Left, true);
        Pump();
        ui::SendMouseButton(ui::MouseButton::Left, false);
        Settle();
    }
    bool MenuOpen() const { return tray->GetMenu().GetTopWindowHandle() != 0; }

    // Time moves only when a test advances it, which makes the retry intervals exact and keeps six
    // seconds of retries from costing six seconds.
    HeldClock clock;
    std::shared_ptr<TimedArea> area { std::make_shared<TimedArea>() };
    std::unique_ptr<CxTray> tray { std::make_unique<CxTray>() };
    GlobalBusThread bus;
    Recorder<int> opens;
    Recorder<bool> quits;

private:
    std::shared_ptr<ui::NotifyArea> m_previousArea;
    TrayTextSource m_previousSource;
    std::shared_ptr<UiLib::IMonitorSource> m_previousMonitors;
};

TEST_F(TrayTest, CreateAddsTheIconWithTipAndCallbackThenChangesAndRemovesItInOrder)
{
    EXPECT_TRUE(area->Calls().empty()); // the constructor shows nothing
    tray->Create();
    ui::HWND hwnd = tray->GetHwnd();
    ASSERT_NE(hwnd, 0u);
    // The window is there to receive messages: it stays hidden and carries the tool window style.
    EXPECT_FALSE(ui::IsWindowVisible(hwnd));
    EXPECT_TRUE(ui::GetWindowExStyle(hwnd) & ui::WS_EX_TOOLWINDOW);

    // An icon is shown by now, so this has to arrive as a change and not as a second add.
    tray->SetIcon(kTrayIconResource, L"Changed");
    tray->Remove();
    EXPECT_FALSE(ui::IsWindow(hwnd));

    auto calls = area->Calls();
    ASSERT_EQ(calls.size(), 3u);
    const ui::NOTIFYICONDATAW& add = calls[0].data;
    EXPECT_EQ(calls[0].operation, ui::NIM_ADD);
    // Plain numbers here and for the callback message, so the test fails if the values the tray
    // registers change.
    EXPECT_EQ(add.uID, 1u);
    EXPECT_EQ(add.hWnd, hwnd);
    EXPECT_EQ(add.uCallbackMessage, 3345u);
    EXPECT_EQ(add.uFlags, ui::NIF_ICON | ui::NIF_TIP | ui::NIF_MESSAGE);
    // Comparing pointers works because loading the same resource again gives the same object.
    EXPECT_EQ(add.hIcon, ui::LoadIcon(sys::kProgramModule, 107));
    EXPECT_EQ(Tip(add), L"Corvana");
    EXPECT_EQ(calls[1].operation, ui::NIM_MODIFY);
    EXPECT_EQ(Tip(calls[1].data), L"Changed");
    EXPECT_EQ(calls[2].operation, ui::NIM_DELETE);
    // A null icon in the stored data is how the tray marks that nothing is shown; the tests below
    // rely on it.
    EXPECT_EQ(tray->GetNotifyData().hIcon, nullptr);
    EXPECT_EQ(tray->Text(L"NIM_STR_OPEN"), L"Start Corvana");
}

TEST_F(TrayTest, FiveRefusalsOnTheWindowTimerOneSecondApartThenDeleteAndAddAndTheNextIconIsAddedAgain)
{
    // The adds at 0, 1000, 2000, 3000 and 4000 ms are refused. At 5000 ms a delete and one more
    // add follow together, which makes seven calls.
    area->QueueAnswers({ false, false, false, false, false });
    // Real time, not the held clock: a sleep inside Create() would show up here and nowhere else.
    const auto started = std::chrono::steady_clock::now();
    const uint64_t created = sys::TickCount64();
    tray->Create();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "no wait on the thread";
    EXPECT_EQ(area->Calls().size(), 1u);
    EXPECT_TRUE(tray->IsRetrying());
    // Runs 500 ms past the last expected call. The 10 ms step divides 1000 evenly, so each timer
    // falls exactly on its second and the differences below can be compared for equality.
    RunFor(clock, 5500, 10);
    EXPECT_FALSE(tray->IsRetrying());
    auto calls = area->Calls();
    ASSERT_EQ(calls.size(), 7u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(calls[i].operation, ui::NIM_ADD) << i;
    EXPECT_EQ(calls[5].operation, ui::NIM_DELETE);
    EXPECT_EQ(calls[6].operation, ui::NIM_ADD);
    EXPECT_EQ(area->times[0], created);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(area->times[i] - area->times[i - 1], 1000u) << i;
    // The closing delete and add share one moment, with no timer between them.
    EXPECT_EQ(area->times[6], area->times[5]);
    EXPECT_EQ(tray->GetNotifyData().hIcon, nullptr);

    tray->SetIcon(kTrayIconResource, nullptr);
    calls = area->Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[7].operation, ui::NIM_ADD); // not a change of an icon it no longer counts
    EXPECT_EQ(Tip(calls[7].data), L"Corvana");  // a null tip keeps the stored one
}

TEST_F(TrayTest, WithoutAReachableAreaARefusedAddIsNotTriedAgain)
{
    area->SetReachable(false);
    area->QueueAnswers({ false, false, false });
    // The same closing delete and add as after five refusals, but straight away and with no timer.
    // Each of the three calls takes one of the queued answers.
    tray->Create();
    EXPECT_FALSE(tray->IsRetrying());
    // Longer than the 5 s a full round of retries takes, so a timer started by mistake would show
    // as a fourth call.
    RunFor(clock, 6000, 50);
    auto calls = area->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, ui::NIM_ADD);
    EXPECT_EQ(calls[1].operation, ui::NIM_DELETE);
    EXPECT_EQ(calls[2].operation, ui::NIM_ADD);
    EXPECT_EQ(tray->GetNotifyData().hIcon, nullptr);
}

TEST_F(TrayTest, DuringTheRetriesANewIconIsStillAnAddAndRemoveEndsThem)
{
    // Create() takes the first refusal and the retry at 1000 ms the second. The acceptance is left
    // for SetIcon, which must still add, since no icon is shown yet.
    area->QueueAnswers({ false, false, true });
    tray->Create();
    RunFor(clock, 1000, 10);
    tray->SetIcon(kTrayIconResource, L"Changed"); // the third answer takes it
    EXPECT_FALSE(tray->IsRetrying());
    area->QueueAnswers({ false });
    tray->SetIcon(kTrayIconResource, L"Again"); // a refused change waits for its timer
    EXPECT_TRUE(tray->IsRetrying());
    tray->Remove();
    // Time goes on after Remove() to show that the timer of the refused change has gone with it:
    // the delete stays the last call.
    RunFor(clock, 3000, 50);
    auto calls = area->Calls();
    std::vector<uint32_t> operations;
    for (const auto& call : calls)
        operations.push_back(call.operation);
    EXPECT_EQ(operations, (std::vector<uint32_t> { ui::NIM_ADD, ui::NIM_ADD, ui::NIM_ADD, ui::NIM_MODIFY, ui::NIM_DELETE }));
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(Tip(calls[2].data), L"Changed");
}

TEST_F(TrayTest, ANullIconWithoutOneShownDoesNothingAndRemoveOnlyDestroysTheWindow)
{
    tray->SetNotifyIcon(nullptr, L"tip");
    // Resource 0 loads as null as well, so all three calls ask for no icon while none is shown.
    tray->SetIcon(0, nullptr);
    tray->SetIcon(9999, L"no such icon"); // LoadIcon gives null
    EXPECT_TRUE(area->Calls().empty());

    // Five refusals, then an accepted delete and an accepted final add. Even so the tray does not
    // count the icon as shown, so Remove() sends no delete.
    area->QueueAnswers({ false, false, false, false, false, true, true });
    tray->Create(); // refused: nothing counts as shown afterwards
    RunFor(clock, 5500, 50);
    // Empties the record, so that the check below sees only what Remove() causes.
    area->Clear();
    ui::HWND hwnd = tray->GetHwnd();
    tray->Remove();
    EXPECT_TRUE(area->Calls().empty());
    EXPECT_FALSE(ui::IsWindow(hwnd));
}

TEST_F(TrayTest, ATipOverTheFieldIsCutAfter127UnitsNeverInsideASurrogatePair)
{
    struct Row {
        std::wstring tip;
        std::wstring kept;
    };
    const std::wstring a126(126, L'a');
    // 126 letters and a pair make 128 units, one too many, and half a pair would be invalid text,
    // so the cut falls back to 126. With 125 letters the pair ends exactly at unit 127 and only
    // the "z" is lost.
    const Row rows[] = {
        { std::wstring(127, L'x'), std::wstring(127, L'x') },
        { std::wstring(200, L'y'), std::wstring(127, L'y') },
        { a126 + L"\U0001F600", a126 }, // the pair would take units 127 and 128
        { std::wstring(125, L'b') + L"\U0001F600z", std::wstring(125, L'b') + L"\U0001F600" },
    };
    tray->Create();
    for (const Row& row : rows) {
        tray->SetNotifyIcon(ui::LoadIcon(sys::kProgramModule, kTrayIconResource), row.tip.c_str());
        EXPECT_EQ(Tip(tray->GetNotifyData()), row.kept) << row.tip.size();
        // The last unit of the field stays the terminator, however long the tip is.
        EXPECT_EQ(tray->GetNotifyData().szTip[ui::kNotifyTipUnits - 1], u'\0');
    }
}

TEST_F(TrayTest, TheIconResourceHoldsEverySizeFrom16To256)
{
    ui::HICON icon = ui::LoadIcon(sys::kProgramModule, kTrayIconResource);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, ui::LoadIcon(sys::kProgramModule, kTrayIconResource)); // one object for the process
    std::vector<int> sides;
    for (const ui::IconImage& image : icon->images) {
        sides.push_back(image.width);
        EXPECT_EQ(image.width, image.height);
        // One 32-bit value for each pixel, row after row without padding; the index sums below
        // depend on it.
        EXPECT_EQ(image.argb.size(), size_t(image.width) * image.height);
    }
    EXPECT_EQ(sides, (std::vector<int> { 16, 20, 24, 30, 32, 36, 40, 48, 60, 64, 72, 96, 128, 256 }));
    // Straight alpha: the middle of the blue square's top edge is opaque blue.
    const ui::IconImage& big = icon->images.back();
    // Row 10, column 128 of the 256 px image, index 2688. The value reads alpha FF, red 20, green
    // 81, blue EB. The sizes ascend, so the last image is the largest.
    EXPECT_EQ(big.argb[size_t(10) * 256 + 128], 0xFF2081EBu);
    EXPECT_EQ(big.argb[0] >> 24, 0u); // the rounded corner is clear
    EXPECT_EQ(ui::LoadIcon(sys::kProgramModule, 0), nullptr);
}

TEST_F(TrayTest, CallbackMessagesOpenOnReleaseAndDoubleClickAndTheMenuOnRightRelease)
{
    tray->Create();
    struct Row {
        ui::LPARAM mouse;
        int opens;
        bool menu;
    };
    // The column of opens counts what each message adds. A real double click sends a release and
    // then the double-click message, and each of them opens. The right release stands last because
    // the menu it opens stays up and would spoil the menu column of later rows.
    const Row rows[] = {
        { ui::WM_LBUTTONDOWN, 0, false },
        { ui::WM_MOUSEMOVE, 0, false },
        { ui::WM_LBUTTONUP, 1, false },
        { ui::WM_LBUTTONDBLCLK, 1, false },
        { ui::WM_RBUTTONDOWN, 0, false },
        { ui::WM_MBUTTONUP, 0, false },
        { ui::WM_RBUTTONUP, 0, true },
    };
    // The recorder is not cleared between rows, so the comparison is with the running sum, which
    // ends at 2.
    size_t total = 0;
    for (const Row& row : rows) {
        ui::SetCursorPos(300, 200);
        Notify(row.mouse);
        total += size_t(row.opens);
        EXPECT_EQ(opens.Now().size(), total) << row.mouse;
        EXPECT_EQ(MenuOpen(), row.menu) << row.mouse;
    }
    EXPECT_TRUE(quits.Now().empty());
    ui::RECT menu {};
    ui::GetWindowRect(tray->GetMenu().GetTopWindowHandle(), &menu);
    // At the cursor, less the library's pop-up offset of 5 px to the left.
    EXPECT_EQ(menu.left, 295);
    EXPECT_EQ(menu.top, 200);
    EXPECT_EQ(menu.Width(), 142 + 5);
}

TEST_F(TrayTest, NearTheTaskBarTheMenuMovesInsideTheWorkArea)
{
    tray->Create();
    // Inside the task bar, which covers y 760 to 800. Unmoved, a menu 147 px wide would start at
    // 1265 and end at 1412, beyond the screen's 1280.
    ui::SetCursorPos(1270, 790);
    Notify(ui::WM_RBUTTONUP);
    ASSERT_TRUE(MenuOpen());
    ui::RECT menu {};
    ui::GetWindowRect(tray->GetMenu().GetTopWindowHandle(), &menu);
    EXPECT_LE(menu.right, 1280);
    EXPECT_LE(menu.bottom, 760);
    EXPECT_GT(menu.top, 600); // still near the cursor
}

TEST_F(TrayTest, ExitPublishesQuitOnceAndClosesTheMenuTheSeparatorTakesNothingOutsideClosesSilently)
{
    tray->Create();
    CxMenu& menu = tray->GetMenu();
    ASSERT_EQ(menu.GetItemCount(), 3);

    ui::SetCursorPos(300, 200);
    Notify(ui::WM_RBUTTONUP);
    ASSERT_TRUE(MenuOpen());
    // The separator: disabled, 1 px high, no hover and no click.
    CxListItem* separator = nullptr;
    // The separator is found by elimination: of the three items it is the one with neither
    // command's id.
    for (const auto& [level, item] : menu.GetItems())
        if (item->GetId() != kTrayCommandOpen && item->GetId() != kTrayCommandQuit)
            separator = item;
    ASSERT_NE(separator, nullptr);
    ui::RECT line = ScreenRectOf(separator);
    EXPECT_EQ(line.bottom - line.top, 1);
    ASSERT_EQ(separator->GetChildCount(), 1);
    const CxRect& drawn = separator->GetChild(0)->GetRect();
    EXPECT_EQ(drawn.Width(), 157 - 34);
    EXPECT_EQ(drawn.left - separator->GetRect().left, 4);
    // The item is one pixel high, so its top row is the only one a click can hit.
    ClickAt(line.left + 10, line.top);
    EXPECT_EQ(separator->GetState(), kStateDisabled); // never hot
    EXPECT_TRUE(MenuOpen());
    EXPECT_TRUE(opens.Now().empty());
    EXPECT_TRUE(quits.Now().empty());

    // Measured while the menu is open, since the item's place on the screen comes from its host
    // window.
    ui::RECT exit = ScreenRectOf(menu.FindItemById(kTrayCommandQuit));
    ClickAt((exit.left + exit.right) / 2, (exit.top + exit.bottom) / 2);
    // Waits for the bus to deliver the value; the whole list is compared, so a second quit already
    // recorded would fail here.
    EXPECT_EQ(quits.WaitFor(1), (std::vector<bool> { true }));
    EXPECT_FALSE(MenuOpen());

    Notify(ui::WM_RBUTTONUP);
    ASSERT_TRUE(MenuOpen());
    // A click on another window takes the focus from the menu (the display
    // activates it; the headless back-end leaves that to the test).
    ctrltest::TestHostWnd other;
    other.SetMovable(false); // a press would start a move loop
    ASSERT_TRUE(other.Create(0, CxRect(800, 500, 1000, 700), L"other", ui::WS_VISIBLE, 0));
    Pump();
    ClickAt(900, 600);
    ui::SetForegroundWindow(other.GetHwnd());
    ui::SetFocus(other.GetHwnd());
    // Gives held time to a close that may be deferred, before the menu is expected to be gone.
    RunFor(clock, 50, 10);
    Settle();
    EXPECT_FALSE(MenuOpen());
    EXPECT_EQ(quits.Now().size(), 1u);
    EXPECT_TRUE(opens.Now().empty());

    Notify(ui::WM_RBUTTONUP);
    // Measured again, because the menu was opened anew and may stand somewhere else than before.
    ui::RECT open = ScreenRectOf(menu.FindItemById(kTrayCommandOpen));
    ClickAt((open.left + open.right) / 2, (open.top + open.bottom) / 2);
    EXPECT_EQ(opens.WaitFor(1).size(), 1u);
    EXPECT_FALSE(MenuOpen());
}

TEST_F(TrayTest, OnlyOpenAndQuitAreCommands)
{
    // Called without Create(), so neither a window nor an icon is involved. 0 and 3 must publish
    // nothing, which the exact counts below confirm for both topics.
    tray->DoCommand(0);
    tray->DoCommand(3);
    tray->DoCommand(kTrayCommandQuit);
    tray->DoCommand(kTrayCommandOpen);
    Settle();
    EXPECT_EQ(quits.Now(), (std::vector<bool> { true }));
    EXPECT_EQ(opens.Now().size(), 1u);
}

} // namespace
