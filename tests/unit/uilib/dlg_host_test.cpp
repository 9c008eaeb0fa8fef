// The dialog host on the headless display: modal results, the owner and the
// button handler during a run, sizes and creation styles as tables, the
// layered frame requests, the wheel over a child window, the right click,
// DPI changes, the process-wide fall-back after a failed layered update and
// the two paint paths read back by pixel.

#include "ctrl_test_support.h"

#include "uilib/controls/button.h"
#include "uilib/windows/dlg_host.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/layered_style.h"
#include "uilib/paint/paint_context.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/layered.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ctrltest;

namespace {

// A dialog that lets a test look at its messages first and records its paint hooks.
class TestDlg : public CxDlgHost {
public:
    using CxDlgHost::CxDlgHost;
    // Runs before the dialog handles the message, so a test can read the window as it still is,
    // for example its size at WM_CLOSE. It returns nothing and cannot stop a message.
    std::function<void(ui::UINT, ui::WPARAM, ui::LPARAM)> onMessage;
    // Hook names in call order. A Recorder can write into the same vector, which shows where the
    // controls' paint falls between the hooks.
    std::vector<std::string> hooks;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override
    {
        if (onMessage)
            onMessage(msg, wParam, lParam);
        return CxDlgHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }
    void PrePaint(CxGraphics*) override { hooks.push_back("PrePaint"); }
    void PrePaintDc(gfx::HDC) override { hooks.push_back("PrePaintDc"); }
    void PostPaint(CxGraphics*) override { hooks.push_back("PostPaint"); }
    void PostPaintDc(gfx::HDC) override { hooks.push_back("PostPaintDc"); }
};

// A control that records the mouse messages reaching it and its paints.
class Recorder : public CxAncestor {
public:
    std::vector<ui::UINT> seen;
    // Points at a dialog's hooks vector when a test wants paints in one sequence with the hooks.
    // While it is null, paints go unrecorded.
    std::vector<std::string>* paints { nullptr };
    int OnRButtonDown(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return Note(ui::WM_RBUTTONDOWN); }
    int OnRButtonUp(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return Note(ui::WM_RBUTTONUP); }
    int OnMouseMove(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return Note(ui::WM_MOUSEMOVE); }
    int OnMouseWheel(ui::WPARAM, ui::LPARAM, ui::LRESULT*) override { return Note(ui::WM_MOUSEWHEEL); }
    void Paint(CxGraphics*, const CxRect&, const CxRect&, int) override
    {
        if (paints)
            paints->push_back("controls");
    }

private:
    int Note(ui::UINT msg)
    {
        seen.push_back(msg);
        return 1;
    }
};

// Keeps only the two right-button messages, so that moves or paints passing through cannot disturb
// an exact comparison. It answers 0 to every message and leaves the int untouched.
class Filter : public CxIMessageFilter {
public:
    std::vector<ui::UINT> seen;
    ui::LRESULT OnWndMessage(ui::UINT msg, ui::WPARAM, ui::LPARAM, int*) override
    {
        if (msg == ui::WM_RBUTTONDOWN || msg == ui::WM_RBUTTONUP)
            seen.push_back(msg);
        return 0;
    }
};

// Replaces the display with a single primary monitor at the given DPI. The cache is reset after
// the monitors are set; in the other order a value read in between could bring the old DPI back.
void SetDpi(int dpi)
{
    ui::MonitorDesc m;
    m.rect = ui::RECT { 0, 0, 1920, 1080 };
    m.workArea = ui::RECT { 0, 0, 1920, 1040 };
    m.dpi = dpi;
    m.primary = true;
    ui::SetMonitors({ m });
    UiLib::ResetDpiCache();
}

ui::SIZE ClientSize(ui::HWND hwnd)
{
    ui::RECT c {};
    ui::GetClientRect(hwnd, &c);
    return ui::SIZE { c.Width(), c.Height() };
}

// The dialog template's size in pixels at the DPI in force when this is called, so the result must
// be taken again after each SetDpi.
ui::SIZE TemplatePixels()
{
    const ui::DialogTemplate& t = CxCoreDlg::Template();
    ui::RECT r = ui::DialogRectToPixels(t, t.x, t.y, t.cx, t.cy);
    return ui::SIZE { r.Width(), r.Height() };
}

class DlgHost : public ::testing::Test {
protected:
    void SetUp() override { SetDpi(96); }
    // Queued messages are handled first, while the test's monitor is still in place; only then are
    // the monitors and the cached DPI cleared for the next test.
    void TearDown() override
    {
        Pump();
        ui::SetMonitors({});
        UiLib::ResetDpiCache();
    }
    TimerThread timers;
};

TEST_F(DlgHost, ModalRunReturnsWhatEndedIt)
{
    // Each row ends the dialog in a different way. An OK ending gives 1, while a cancel and a bare
    // WM_CLOSE both give 2.
    struct Row {
        const char* name;
        std::function<void(TestDlg*)> end;
        intptr_t result;
    } rows[] = {
        { "CloseWithOk", [](TestDlg* d) { d->CloseWithOk(); }, 1 },
        { "WM_CLOSE alone", [](TestDlg* d) { ui::PostMessage(d->GetHwnd(), ui::WM_CLOSE, 0, 0); }, 2 },
        { "CloseWithCancel", [](TestDlg* d) { d->CloseWithCancel(); }, 2 },
        { "EndOk", [](TestDlg* d) { d->EndOk(); }, 1 },
    };
    for (const Row& row : rows) {
        TestDlg dlg;
        // The ending is requested from the init hook because RunModal blocks: nothing after the
        // call could close the dialog.
        dlg.SetInitHook([&](CxCoreDlg*) { row.end(&dlg); });
        EXPECT_EQ(dlg.RunModal(0), row.result) << row.name;
        EXPECT_FALSE(dlg.IsModal()) << row.name;
        // The window is already gone when RunModal returns, so tests that need its handle, size or
        // styles must read them during the run.
        EXPECT_EQ(dlg.GetHwnd(), 0u) << row.name;
    }
}

TEST_F(DlgHost, OwnerIsDisabledDuringTheRunAndTheButtonHandlerRunsInsideIt)
{
    TestHostWnd owner;
    ASSERT_TRUE(owner.Create(0, CxRect(100, 100, 900, 700), L"owner", ui::WS_POPUP | ui::WS_VISIBLE, 0));
    TestDlg dlg;
    CxButton button;
    button.SetText(L"Go", false);
    button.SetRect(CxRect(20, 20, 120, 60), false);
    button.SetLayoutRect(CxRect(20, 20, 120, 60), false);
    dlg.AddCtrl(&button, false);
    // Each flag starts as the opposite of what is expected below, so a handler that never ran
    // fails the test instead of passing by default.
    bool ownerEnabledInHandler = true, modalInHandler = false, syncInHandler = false;
    int clicks = 0;
    button.Listen(kEventLButtonUp, [&] {
        ++clicks;
        ownerEnabledInHandler = ui::IsWindowEnabled(owner.GetHwnd());
        modalInHandler = dlg.IsModal();
        syncInHandler = dlg.GetHostState()->IsSyncEvents();
        dlg.CloseWithOk();
    });
    // Only the address of this callable travels in the message, so it must outlive its delivery.
    // As a local of the test it lives until after RunModal returns.
    CxWndCallable click = [&] {
        // The middle of the button, whose rectangle is (20, 20) to (120, 60), converted below
        // because the simulated mouse takes screen coordinates.
        ui::POINT p { 70, 40 };
        ui::ClientToScreen(dlg.GetHwnd(), &p);
        ui::SendMouseMove(p.x, p.y);
        ui::SendMouseButton(ui::MouseButton::Left, true);
        ui::SendMouseButton(ui::MouseButton::Left, false);
    };
    dlg.SetInitHook([&](CxCoreDlg* d) {
        // Posted rather than called here, so that the click comes out of the modal run's message
        // loop and not from within the dialog's initialisation.
        ui::PostMessage(d->GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&click), 0);
    });
    EXPECT_EQ(dlg.RunModal(owner.GetHwnd()), 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ownerEnabledInHandler);
    EXPECT_TRUE(modalInHandler);
    EXPECT_TRUE(syncInHandler) << "control events are delivered at once during the run";
    EXPECT_TRUE(ui::IsWindowEnabled(owner.GetHwnd()));
    EXPECT_FALSE(dlg.GetHostState()->IsSyncEvents()) << "the flag goes with the run";
    owner.Destroy();
}

TEST_F(DlgHost, SizeAtInitDialog)
{
    // Measured while the DPI is still the 96 that SetUp chose; the second measurement follows the
    // switch to 144.
    ui::SIZE tpl96 = TemplatePixels();
    SetDpi(144);
    ui::SIZE tpl144 = TemplatePixels();
    // The table is built while the DPI is 144, and the scaled row depends on that: ScaleByDpi
    // multiplies the 144 DPI template by 1.5 once more. Built at 96 DPI, that row would expect the
    // unscaled template.
    struct Row {
        const char* name;
        bool modal;
        int dpi;
        ui::SIZE requested;
        bool image;
        // A zero part discards the whole request, so (300, 0) gives the template in both
        // directions. Negative parts are replaced one by one from the 120 x 80 image: (-1, 90)
        // gives 120 x 90.
        ui::SIZE expected;
    } rows[] = {
        { "(0, 0) modal keeps the template", true, 96, { 0, 0 }, false, tpl96 },
        { "(0, 0) modeless keeps the template at 96 DPI", false, 96, { 0, 0 }, false, tpl96 },
        { "(0, 0) modal keeps the template at 144 DPI", true, 144, { 0, 0 }, false, tpl144 },
        { "(0, 0) modeless is scaled at 144 DPI", false, 144, { 0, 0 },  false,
          { UiLib::ScaleByDpi(tpl144.cx), UiLib::ScaleByDpi(tpl144.cy) } },
        { "both parts set: applied unchanged", true, 144, { 300, 150 }, false, { 300, 150 } },
        { "one part 0: the template", true, 96, { 300, 0 }, false, tpl96 },
        { "negative parts: the image's size", true, 96, { -1, -1 }, true, { 120, 80 } },
        { "one negative part: the image's part", true, 96, { -1, 90 }, true, { 120, 90 } },
    };
    for (const Row& row : rows) {
        // The DPI must be set before the dialog is created, since the table was built at 144 and
        // the previous row may have left another value.
        SetDpi(row.dpi);
        TestDlg dlg;
        dlg.SetSize(row.requested, false);
        if (row.image) {
            void* bits = nullptr;
            gfx::HBITMAP bitmap = gfx::CreateDIBSection(120, 80, &bits);
            dlg.GetBkImage()->LoadBitmapHandle(bitmap, L"dlg-size-image");
            gfx::DeleteObject(bitmap);
        }
        ui::SIZE seen {};
        dlg.SetInitHook([&](CxCoreDlg* d) { d->CloseWithOk(); });
        if (row.modal) {
            // The handle is 0 once RunModal returns, so the size is read when WM_CLOSE arrives,
            // before the dialog acts on it. If no WM_CLOSE came, seen would stay 0 x 0 and the row
            // would fail.
            dlg.onMessage = [&](ui::UINT msg, ui::WPARAM, ui::LPARAM) {
                if (msg == ui::WM_CLOSE)
                    seen = ClientSize(dlg.GetHwnd());
            };
            EXPECT_EQ(dlg.RunModal(0), 1) << row.name;
        } else {
            ASSERT_TRUE(dlg.Create(0)) << row.name;
            // Read straight after Create, with no message pumped in between, so that the close
            // asked for by the init hook cannot interfere through the queue.
            seen = ClientSize(dlg.GetHwnd());
            dlg.Destroy();
        }
        EXPECT_EQ(seen.cx, row.expected.cx) << row.name;
        EXPECT_EQ(seen.cy, row.expected.cy) << row.name;
    }
}

TEST_F(DlgHost, CreationStyles)
{
    // The three extended styles requested together. The rows show that a dialog not layered at
    // creation keeps only the topmost one, while a layered one keeps all three.
    constexpr uint32_t kBox = ui::WS_EX_NOACTIVATE | ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST;
    struct Row {
        const char* name;
        bool layeredAtCreation;
        bool modal;
        uint32_t extra;
        // Bits that must all be present; the next field holds bits that must all be absent. A
        // style named in neither is not checked.
        uint32_t exMustHave;
        uint32_t exMustLack;
        bool colourKey;
        bool topmost;
    } rows[] = {
        { "default: of the extra style only the topmost placement", false, true, kBox, ui::WS_EX_TOPMOST,
          ui::WS_EX_NOACTIVATE | ui::WS_EX_TOOLWINDOW | ui::WS_EX_LAYERED, false, true },
        { "layered modal: styles, colour key white", true, true, kBox, kBox | ui::WS_EX_LAYERED, 0, true, true },
        { "layered modeless: styles, no colour key", true, false, kBox, kBox | ui::WS_EX_LAYERED, 0, false, true },
        { "layered modal, not topmost", true, true, 0, ui::WS_EX_LAYERED, ui::WS_EX_TOPMOST, true, false },
        { "plain modeless", false, false, 0, 0, ui::WS_EX_LAYERED | ui::WS_EX_TOPMOST, false, false },
    };
    for (const Row& row : rows) {
        // A rival top-level window without the topmost style, raised later to see whether the
        // dialog stays above it.
        TestHostWnd other;
        ASSERT_TRUE(other.Create(0, CxRect(0, 0, 200, 200), L"other", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        TestDlg dlg(row.layeredAtCreation);
        dlg.SetExStyle(row.extra);
        uint32_t ex = 0, style = 0;
        bool keyed = false;
        bool onTop = false;
        auto look = [&] {
            ui::HWND h = dlg.GetHwnd();
            ex = ui::GetWindowExStyle(h);
            style = ui::GetWindowStyle(h);
            ui::COLORREF key = 0;
            uint8_t alpha = 0;
            uint32_t flags = 0;
            // Counts as keyed only if the attributes can be read, the colour key flag is set and
            // the key is white. A layered window with just a constant alpha therefore gives false.
            keyed = ui::GetLayeredWindowAttributes(h, &key, &alpha, &flags) && (flags & ui::LWA_COLORKEY)
                && key == 0x00FFFFFF;
            // The rival is raised before the order is read. Without this, a plain dialog could be
            // in front merely because it was created last, and the topmost rows would prove
            // nothing.
            ui::BringWindowToTop(other.GetHwnd());
            ui::SetWindowPos(other.GetHwnd(), ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
            onTop = ui::GetZOrder(0).front() == h;
        };
        // What the creation styles made, seen by the init hook, which runs after them.
        dlg.SetInitHook([&](CxCoreDlg* d) {
            look();
            if (row.modal)
                d->CloseWithOk();
        });
        if (row.modal) {
            EXPECT_EQ(dlg.RunModal(0), 1) << row.name;
        } else {
            ASSERT_TRUE(dlg.Create(0));
            // The init hook has already run inside Create and stored what it saw, so the window
            // can go before the checks.
            dlg.Destroy();
        }
        EXPECT_EQ(ex & row.exMustHave, row.exMustHave) << row.name;
        EXPECT_EQ(ex & row.exMustLack, 0u) << row.name;
        EXPECT_EQ(style & (ui::WS_CAPTION | ui::WS_THICKFRAME), 0u) << row.name;
        EXPECT_EQ(keyed, row.colourKey) << row.name;
        EXPECT_EQ(onTop, row.topmost) << row.name << ": a raised window stays below a topmost dialog";
        other.Destroy();
    }
}

TEST_F(DlgHost, TwoLayeredFrameRequestsBeforeTheFramePostOne1501)
{
    TestDlg dlg;
    // Counts the repaint messages as they reach the dialog, not the calls that post them, so it is
    // only meaningful after a Pump.
    int posted = 0;
    dlg.onMessage = [&](ui::UINT msg, ui::WPARAM, ui::LPARAM) {
        if (msg == kMsgLayeredRepaint)
            ++posted;
    };
    ASSERT_TRUE(dlg.Create(0));
    dlg.SetLayered(true);
    ui::ShowWindow(dlg.GetHwnd(), ui::SW_SHOW);
    // Lets the frames caused by showing the window finish, so that the baseline and the cleared
    // counter below cover only the two requests.
    Pump();
    int frames = dlg.LayeredFrameCount();
    posted = 0;
    dlg.Redraw();
    dlg.RequestLayeredPaint();
    Pump();
    EXPECT_EQ(posted, 1);
    // Two requests share one message and one frame. From a baseline of 5, the count is 6 here, 7
    // as soon as RedrawLayered returns, and still 7 after the last Pump.
    EXPECT_EQ(dlg.LayeredFrameCount(), frames + 1);
    EXPECT_EQ(dlg.RedrawLayered(), 1);
    EXPECT_EQ(dlg.LayeredFrameCount(), frames + 2) << "drawn at once";
    Pump();
    EXPECT_EQ(dlg.LayeredFrameCount(), frames + 2) << "the posted 1501 finds nothing pending";
    dlg.Destroy();
}

TEST_F(DlgHost, WheelOverAChildWindowGoesToTheChildWithinTheTimeOut)
{
    TestDlg dlg;
    Recorder rec;
    // The control covers both wheel positions used below, so only the child window decides whether
    // the wheel reaches it.
    rec.SetRect(CxRect(0, 0, 400, 300), false);
    rec.SetLayoutRect(CxRect(0, 0, 400, 300), false);
    dlg.AddCtrl(&rec, false);
    ASSERT_TRUE(dlg.Create(0));
    ui::ShowWindow(dlg.GetHwnd(), ui::SW_SHOW);

    // The child lives on a thread that is slow to answer the wheel: far slower
    // than the send's 100 ms, so that a send that gave up and one that waited
    // stay apart even on a loaded machine.
    std::atomic<ui::HWND> child { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> childWheels { 0 };
    // The window procedure is a lambda without captures, so it can reach the counter only through
    // something static. The pointer refers to a local of this test, which is why the thread is
    // joined before the test ends.
    static std::atomic<int>* s_wheels = nullptr;
    s_wheels = &childWheels;
    ui::RegisterWindowClass({ L"SlowWheelChild", [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                                 if (m == ui::WM_MOUSEWHEEL) {
                                     ++*s_wheels;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                                     return 1;
                                 }
                                 return ui::DefWindowProc(h, m, w, l);
                             }, 0 });
    ui::HWND parent = dlg.GetHwnd();
    // A window's messages are handled on the thread that created it, so the child is created,
    // pumped and destroyed here. That lets it stall without stalling the dialog's own thread.
    std::thread owner([&] {
        ui::WindowDesc d;
        d.className = L"SlowWheelChild";
        d.style = ui::WS_CHILD | ui::WS_VISIBLE;
        d.x = 200;
        d.y = 100;
        d.cx = 100;
        d.cy = 100;
        d.parent = parent;
        child = ui::CreateWindow(d);
        while (!done) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ui::DestroyWindow(child);
    });
    // The handle is published from the other thread; no wheel may be sent until the child exists.
    while (!child)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ui::POINT inChild { 250, 150 }, outside { 50, 50 };
    ui::ClientToScreen(parent, &inChild);
    ui::ClientToScreen(parent, &outside);
    // Puts the mouse over the recorder at (50, 50), outside the child, making it the hover control
    // that the last wheel is expected to reach.
    ui::SendMessage(parent, ui::WM_MOUSEMOVE, 0, ui::MakeLParam(50, 50));
    auto start = std::chrono::steady_clock::now();
    // The wheel carries its distance in the high word, here one notch of 120, and its position in
    // screen coordinates, unlike the move above, which uses client coordinates.
    ui::SendMessage(parent, ui::WM_MOUSEWHEEL, ui::MakeLong(0, 120), ui::MakeLParam(inChild.x, inChild.y));
    auto waited = std::chrono::steady_clock::now() - start;
    // The child sleeps 3000 ms, so anything under 2000 ms means the send did not wait for the
    // answer. The lower bound of 90 ms leaves some tolerance below the 100 ms limit and shows that
    // the send did wait.
    EXPECT_LT(waited, std::chrono::milliseconds(2000)) << "the send gives up after 100 ms";
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    // The child counts the wheel before it sleeps, so the count appears without waiting for the
    // sleep to end.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return childWheels.load() != 0; }));
    EXPECT_EQ(childWheels.load(), 1);
    EXPECT_EQ(std::find(rec.seen.begin(), rec.seen.end(), ui::WM_MOUSEWHEEL), rec.seen.end()) << "not to the controls";

    ui::SendMessage(parent, ui::WM_MOUSEWHEEL, ui::MakeLong(0, 120), ui::MakeLParam(outside.x, outside.y));
    EXPECT_EQ(rec.seen.back(), ui::WM_MOUSEWHEEL) << "elsewhere the hover control takes it";
    done = true;
    // The child's thread sees the flag only after its sleep, so this join can take most of the 3
    // seconds.
    owner.join();
    // The recorder is declared after the dialog and is destroyed first, so it is taken out while
    // both still exist.
    dlg.DetachCtrl(&rec);
    dlg.Destroy();
}

TEST_F(DlgHost, RightClickReachesTheControlsOnceAtTheReleaseWhileFiltersSeeBoth)
{
    TestDlg dlg;
    Recorder rec;
    Filter filter;
    rec.SetRect(CxRect(0, 0, 400, 300), false);
    rec.SetLayoutRect(CxRect(0, 0, 400, 300), false);
    dlg.AddCtrl(&rec, false);
    ASSERT_TRUE(dlg.Create(0));
    // The filter is registered under the recorder's address, and the same address is used to
    // remove it before the filter goes out of scope.
    dlg.GetHostState()->AddMsgFilter(&rec, &filter);
    ui::SendMessage(dlg.GetHwnd(), ui::WM_RBUTTONDOWN, ui::MK_RBUTTON, ui::MakeLParam(30, 30));
    EXPECT_TRUE(rec.seen.empty()) << "the press is not routed";
    ui::SendMessage(dlg.GetHwnd(), ui::WM_RBUTTONUP, 0, ui::MakeLParam(30, 30));
    // An exact comparison: the release reaches the control as a single WM_RBUTTONDOWN, with no
    // WM_RBUTTONUP after it.
    EXPECT_EQ(rec.seen, (std::vector<ui::UINT> { ui::WM_RBUTTONDOWN }));
    EXPECT_EQ(filter.seen, (std::vector<ui::UINT> { ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP }));
    dlg.GetHostState()->RemoveMsgFilter(&rec);
    dlg.DetachCtrl(&rec);
    dlg.Destroy();
}

TEST_F(DlgHost, DpiChangeKeepsTheSuggestedSizeOverTheScaleRatio)
{
    TestDlg dlg;
    ui::RECT suggested {};
    dlg.onMessage = [&](ui::UINT msg, ui::WPARAM, ui::LPARAM l) {
        // The rectangle is copied because the pointer in the message is good only while the
        // message is being handled.
        if (msg == ui::WM_DPICHANGED)
            suggested = *reinterpret_cast<const ui::RECT*>(l);
    };
    ui::SIZE request { 401, 203 };
    dlg.SetSize(request, false);
    ASSERT_TRUE(dlg.Create(0));
    ASSERT_TRUE(dlg.SelfScalesDpi()) << "no system dialog DPI behaviour to switch off";
    EXPECT_FLOAT_EQ(dlg.GetScale(), 1.0f);
    // The old scale of each step is the one the previous step left behind, so the order matters:
    // 1.0 to 1.5, then 1.5 back to 1.0.
    struct Step {
        int dpi;
        float oldScale;
    } steps[] = { { 144, 1.0f }, { 96, 1.5f } };
    for (const Step& s : steps) {
        // Cleared so that a step without a DPI message fails on the width check instead of reusing
        // the previous rectangle.
        suggested = {};
        SetDpi(s.dpi);
        Pump();
        ASSERT_GT(suggested.Width(), 0) << s.dpi;
        float scale = s.dpi / 96.0f;
        ui::SIZE seen = ClientSize(dlg.GetHwnd());
        // The suggested size is divided by the new scale and multiplied by the old one, then
        // truncated. A suggested width of 600 at 144 DPI gives 600 / 1.5 * 1.0 = 400; on the way
        // back, 400 gives 400 / 1.0 * 1.5 = 600.
        EXPECT_EQ(seen.cx, static_cast<int>(std::trunc(suggested.Width() / scale * s.oldScale))) << s.dpi;
        EXPECT_EQ(seen.cy, static_cast<int>(std::trunc(suggested.Height() / scale * s.oldScale))) << s.dpi;
        EXPECT_FLOAT_EQ(dlg.GetScale(), scale) << s.dpi;
    }
    dlg.Destroy();
}

// Process-wide, so in a child process of its own.
TEST_F(DlgHost, FailedLayeredUpdateTurnsTheDialogAndLaterLayeredWindowsOutOfLayeredMode)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters when other threads may be running in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if all three checks hold. Otherwise the code less 1 is a bit set
    // of those that did: 1 for the first dialog, 2 for the later one, 4 for the plain window. An
    // exit code of 4 thus means only the plain window stayed layered.
    EXPECT_EXIT(
        {
            TestDlg first;
            first.Create(0);
            first.SetLayered(true);
            ui::ShowWindow(first.GetHwnd(), ui::SW_SHOW);
            gfx::TestFaults().layeredUpdate = true;
            first.RedrawLayered();
            gfx::TestFaults().layeredUpdate = false;
            bool firstOut = !first.IsLayered() && UiLib::LayeredStyleValue() == 0;
            TestDlg later;
            later.Create(0);
            later.SetLayered(true);
            ui::ShowWindow(later.GetHwnd(), ui::SW_SHOW);
            Pump();
            bool laterOut = !(ui::GetWindowExStyle(later.GetHwnd()) & ui::WS_EX_LAYERED) && !later.IsLayered();
            TestHostWnd window;
            window.Create(0, CxRect(0, 0, 100, 100), L"w", ui::WS_POPUP | ui::WS_VISIBLE, 0);
            window.SetLayered(true);
            Pump();
            bool windowOut = !(ui::GetWindowExStyle(window.GetHwnd()) & ui::WS_EX_LAYERED);
            std::exit(firstOut && laterOut && windowOut ? 0 : 1 + firstOut + 2 * laterOut + 4 * windowOut);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(UiLib::LayeredStyleValue(), ui::WS_EX_LAYERED) << "this process keeps its layered style";
}

TEST_F(DlgHost, GdiPaintWithAndWithoutABackgroundImage)
{
    // In both halves the hook taking a device context comes before the one taking graphics, and
    // the controls paint between the halves.
    const std::vector<std::string> order { "PrePaintDc", "PrePaint", "controls", "PostPaintDc", "PostPaint" };
    for (bool withImage : { false, true }) {
        TestDlg dlg;
        Recorder rec;
        rec.paints = &dlg.hooks;
        // Lies outside the 240 x 120 client area, so the control cannot cover the sampled pixels;
        // its Paint is still expected to be called.
        rec.SetRect(CxRect(300, 200, 310, 210), false);
        rec.SetLayoutRect(CxRect(300, 200, 310, 210), false);
        dlg.AddCtrl(&rec, false);
        dlg.SetBkColor(0xFF204060);
        dlg.SetSize(ui::SIZE { 240, 120 }, false);
        if (withImage) {
            void* bits = nullptr;
            // Much smaller than the dialog and of one colour: the centre at (120, 60) shows that
            // colour only if the image is spread over the whole area.
            gfx::HBITMAP bitmap = gfx::CreateDIBSection(30, 30, &bits);
            auto* px = static_cast<uint32_t*>(bits);
            for (int i = 0; i < 30 * 30; ++i)
                px[i] = 0xFF10C030;
            dlg.GetBkImage()->LoadBitmapHandle(bitmap, L"dlg-paint-image");
            gfx::DeleteObject(bitmap);
        }
        ASSERT_TRUE(dlg.Create(0));
        ui::ShowWindow(dlg.GetHwnd(), ui::SW_SHOW);
        // Drops what creating and showing recorded, so that exactly one paint sequence is
        // compared.
        dlg.hooks.clear();
        ui::InvalidateRect(dlg.GetHwnd(), nullptr, false);
        Pump();
        EXPECT_EQ(dlg.hooks, order) << "image " << withImage;
        ui::HWND h = dlg.GetHwnd();
        uint32_t fill = withImage ? 0xFF10C030 : 0xFF204060;
        EXPECT_EQ(ui::ReadSurfacePixel(h, 120, 60), fill) << "centre, image " << withImage;
        // Compares two truths: the edge pixel must equal the fill with an image and must differ
        // from it without one.
        EXPECT_EQ(ui::ReadSurfacePixel(h, 120, 0) == fill, withImage) << "top edge: border only without an image";
        EXPECT_EQ(ui::ReadSurfacePixel(h, 0, 60) == fill, withImage) << "left edge: border only without an image";
        dlg.DetachCtrl(&rec);
        dlg.Destroy();
    }
}

TEST_F(DlgHost, OwnerNotifications)
{
    TestHostWnd owner;
    ASSERT_TRUE(owner.Create(0, CxRect(0, 0, 100, 100), L"owner", ui::WS_POPUP, 0));
    std::vector<std::array<uintptr_t, 3>> got;
    owner.onMessage = [&](ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
        // Keeps only the owner notifications, taken as one range of message numbers; anything else
        // the owner receives is ignored.
        if (msg >= kMsgOwnerItemClicked && msg <= kMsgOwnerMouseEntered)
            got.push_back({ msg, w, static_cast<uintptr_t>(l) });
        return false;
    };
    TestDlg dlg;
    dlg.SetOwnerWnd(owner.GetHwnd());
    ASSERT_TRUE(dlg.Create(0));
    ui::HWND h = dlg.GetHwnd();
    // The cursor over the dialog, so that tracking the mouse adds no leave of its own.
    ui::ShowWindow(h, ui::SW_SHOW);
    ui::POINT in { 3, 3 };
    ui::ClientToScreen(h, &in);
    ui::SetCursorPos(in.x, in.y);
    ui::SendMessage(h, kMsgRowClicked, 7, 0);
    ui::SendMessage(h, kMsgHotItemChanged, 9, 1);
    ui::SendMessage(h, ui::WM_KILLFOCUS, 0, 5);
    ui::SendMessage(h, ui::WM_MOUSEMOVE, 0, ui::MakeLParam(3, 3));
    // A second move without a leave in between: the expected list holds just one mouse-entered
    // message.
    ui::SendMessage(h, ui::WM_MOUSEMOVE, 0, ui::MakeLParam(4, 4));
    ui::SendMessage(h, ui::WM_MOUSELEAVE, 0, 0);
    Pump();
    // The hot item passes both its values on unchanged. The row click keeps its 7 and adds the
    // dialog's handle, while the focus and mouse messages carry the handle first.
    std::vector<std::array<uintptr_t, 3>> expected {
        { kMsgOwnerItemClicked, 7, h }, { kMsgOwnerHotItem, 9, 1 }, { kMsgOwnerFocusLost, h, 5 },
        { kMsgOwnerMouseEntered, h, 0 }, { kMsgOwnerMouseLeft, h, 0 },
    };
    EXPECT_EQ(got, expected);
    dlg.Destroy();
    owner.Destroy();
}

} // namespace

// One animated show per row, on a layered dialog of 200 x 100 at (100, 100)
// whose frame (its background image) is opaque: the last rectangle shown and its constant alpha.
TEST_F(DlgHost, AnimatedLayeredShowEndsAtTheLastNonEmptyStep)
{
    struct Row {
        const char* name;
        // The edges value is a sum of bits, as the rows show: 1 moves the right edge, 2 the left,
        // 4 the top and 8 the bottom.
        int edges, steps, fade, endAlpha;
        // The animation ends after the first step whose p reaches this fraction, and that step is
        // still shown. With 4 steps and 0.3, p goes from 0 to 0.3827, so the top edge stops at 100
        // + 38 = 138.
        float stop;
        ui::RECT shown;
        // With fading, alpha runs from 254 to the end value in proportion to p: 254 - 154 * 0.7071
        // gives 145 in the first row. Without fading it stays at 254.
        int alpha;
    };
    // p = sin(i * 90 / steps): with 2 steps 0, 0.7071 and 1. A full step
    // leaves an empty rectangle, which is not shown.
    const Row rows[] = {
        { "left edge in, fading", 2, 2, 1, 100, 1.0f, { 241, 100, 300, 200 }, 145 },
        { "right edge in, no fade", 1, 2, 0, 100, 1.0f, { 100, 100, 159, 200 }, 254 },
        { "left, right and top: only the width halved", 7, 2, 1, 0, 1.0f, { 170, 170, 230, 200 }, 74 },
        { "left and right cross: the first step stays", 3, 2, 1, 0, 1.0f, { 100, 100, 300, 200 }, 254 },
        { "top and bottom halve the height", 12, 2, 0, 0, 1.0f, { 100, 135, 300, 165 }, 254 },
        { "stop at once", 2, 2, 1, 100, 0.0f, { 100, 100, 300, 200 }, 254 },
        { "stop past the first step", 4, 4, 1, 0, 0.3f, { 100, 138, 300, 200 }, 156 },
    };
    // In the first row the left edge moves 200 * 0.7071 = 141 pixels, from 100 to 241. With left,
    // right and top together each side moves only half of that, 70, giving 170 to 230. With left
    // and right alone they would cross at 241 and 159, so the full window from step 0 remains.
    for (const Row& row : rows) {
        TestDlg dlg;
        void* bits = nullptr;
        gfx::HBITMAP bitmap = gfx::CreateDIBSection(200, 100, &bits);
        std::fill_n(static_cast<uint32_t*>(bits), 200 * 100, 0xFFFFFFFFu);
        dlg.GetBkImage()->LoadBitmapHandle(bitmap, L"dlg-animate-image");
        gfx::DeleteObject(bitmap);
        dlg.SetSize(ui::SIZE { 200, 100 }, false);
        ASSERT_TRUE(dlg.Create(0)) << row.name;
        ui::HWND h = dlg.GetHwnd();
        // The expected rectangles are in screen coordinates, so the window is placed at (100, 100)
        // before the animation.
        ui::SetWindowPos(h, 0, 100, 100, 200, 100, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        // Buffers kept after a frame: the animation shows the last one.
        dlg.SetBufferMode(0);
        dlg.SetLayered(true);
        ui::ShowWindow(h, ui::SW_SHOW);
        // Draws the frame that the animation then shows; it must come after the buffer mode is
        // set, or the frame would not be kept.
        dlg.RedrawLayered();
        CxAnimateParams params(true);
        params.edges = row.edges;
        params.steps = row.steps;
        params.fade = row.fade;
        params.endAlpha = row.endAlpha;
        params.stopFraction = row.stop;
        params.stepDelayMs = 0;
        dlg.AnimateLayered(params);
        ui::RECT r {};
        ui::GetWindowRect(h, &r);
        EXPECT_EQ((std::array<int, 4> { r.left, r.top, r.right, r.bottom }),
                  (std::array<int, 4> { row.shown.left, row.shown.top, row.shown.right, row.shown.bottom }))
            << row.name;
        // The top byte is the alpha. The frame itself is fully opaque, so what remains is the
        // constant alpha of the last step shown.
        EXPECT_EQ(static_cast<int>(ui::ReadShownPixel(h, 1, 1) >> 24), row.alpha) << row.name;
        dlg.Destroy();
    }
}

TEST_F(DlgHost, AnimatedLayeredShowSleepsTheStepDelayAndNeedsAFrame)
{
    TestDlg dlg;
    dlg.SetSize(ui::SIZE { 200, 100 }, false);
    ASSERT_TRUE(dlg.Create(0));
    ui::HWND h = dlg.GetHwnd();
    dlg.SetLayered(true);
    ui::ShowWindow(h, ui::SW_SHOW);
    dlg.RedrawLayered();
    CxAnimateParams params(true);
    params.edges = 2;
    params.steps = 2;
    params.stepDelayMs = 40;
    auto started = std::chrono::steady_clock::now();
    dlg.AnimateLayered(params);
    // Less than one step delay, so not even a single sleep can have taken place.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40))
        << "without a frame in the buffers (the default mode drops it) nothing is shown or waited for";

    dlg.SetBufferMode(0);
    // A new frame is needed because the earlier one was drawn under the default mode and was not
    // kept.
    dlg.RedrawLayered();
    started = std::chrono::steady_clock::now();
    dlg.AnimateLayered(params);
    // Two sleeps: after the first step and after the second; the third ends it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
    dlg.Destroy();
}

TEST_F(DlgHost, ToggleMaximizeMaximizesThenRestores)
{
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create(0));
    ui::HWND h = dlg.GetHwnd();
    ui::ShowWindow(h, ui::SW_SHOW);
    // The return value names the new state: true after maximizing, false after restoring.
    EXPECT_TRUE(dlg.ToggleMaximize());
    Pump();
    EXPECT_TRUE(ui::IsZoomed(h));
    EXPECT_FALSE(dlg.ToggleMaximize());
    Pump();
    EXPECT_FALSE(ui::IsZoomed(h));
    dlg.Destroy();
}

TEST_F(DlgHost, FinalMessageClearsTheOwnersReferenceAndDeletesOnlyWhenAsked)
{
    // Reports its own destruction through a flag outside the object, which can still be read once
    // the dialog is gone.
    struct Counted : TestDlg {
        explicit Counted(bool* gone) : m_gone(gone) {}
        ~Counted() override { *m_gone = true; }
        bool* m_gone;
    };
    for (bool selfDelete : { false, true }) {
        bool gone = false;
        auto* dlg = new Counted(&gone);
        CxCoreDlg* ref = dlg;
        // The dialog gets the address of the reference, not its value, so that it can set it to
        // null when its window ends. With self-deletion it must also have been created with new.
        dlg->SetSelfDelete(&ref, selfDelete);
        ASSERT_TRUE(dlg->Create(0));
        ui::DestroyWindow(dlg->GetHwnd());
        // The reference is already null when DestroyWindow returns, before any deletion has been
        // carried out.
        EXPECT_EQ(ref, nullptr) << "self delete " << selfDelete;
        // Deletion is deferred, so the tick and the Pump come before the flag is read.
        UiLib::DelayDeleteTick();
        Pump();
        EXPECT_EQ(gone, selfDelete);
        // Without self-deletion the test still owns the dialog; in the other case deleting it here
        // would free it twice.
        if (!selfDelete)
            delete dlg;
    }
}

TEST_F(DlgHost, RunOnThreadMessageCallsWhatItCarries)
{
    TestDlg dlg;
    ASSERT_TRUE(dlg.Create(0));
    ui::HWND h = dlg.GetHwnd();
    int calls = 0;
    CxWndCallable call = [&] { ++calls; };
    // The answer tells whether a pointer was carried, not whether anything ran: an empty callable
    // also gives 1, and only a null pointer gives 0.
    EXPECT_EQ(ui::SendMessage(h, kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&call), 0), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ui::SendMessage(h, kMsgRunOnThread, 0, 0), 0) << "a null pointer";
    CxWndCallable empty;
    EXPECT_EQ(ui::SendMessage(h, kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&empty), 0), 1)
        << "an empty callable is not called";
    // From another thread the caller waits for the dialog's thread to run it.
    std::thread other([&] { ui::SendMessage(h, kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&call), 0); });
    // The other thread's send can finish only while this thread handles messages, so joining
    // before pumping would block both. The callable runs on this thread, so the plain int needs no
    // lock.
    while (calls < 2)
        Pump();
    other.join();
    EXPECT_EQ(calls, 2);
    dlg.Destroy();
}
