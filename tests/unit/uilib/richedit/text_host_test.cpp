/*
 * Drives CTxtWinHost from both of its sides: as the text services would, through its Tx calls, and
 * as a window would, through TxWindowProc. MakeHost joins a host to the fixture's window and to a
 * RecordingRich, so a test can compare the calls and notification codes that come out as well as
 * the answers. Dialog behaviour is observed through messages reaching the host window, or through
 * a small dialog and button whose procedures write to one shared log. The fixture releases its
 * hosts after the test body, so a body that takes a further reference must give it back itself.
 */
#include "uilib/richedit/text_host.h"

#include "tests/support/ctrl_host.h"

#include "uilib/base/dpi.h"

#include "platform/gfx/device_caps.h"
#include "platform/gfx/surface.h"
#include "platform/richedit/messages.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace richedit;

namespace {

class RecordingRich final : public IRichImpl {
public:
    std::vector<std::string> calls;
    void ShowScrollBar(int, bool) override { calls.push_back("ShowScrollBar"); }
    void EnableScrollBar(int, int) override { calls.push_back("EnableScrollBar"); }
    void SetScrollRange(int, int, int, bool) override { calls.push_back("SetScrollRange"); }
    void SetScrollPos(int, int, bool) override { calls.push_back("SetScrollPos"); }
    void CreateCaret(gfx::HBITMAP, int, int) override { calls.push_back("CreateCaret"); }
    // The argument goes into the text so that a comparison of the list tells showing from hiding.
    void ShowCaret(bool show) override { calls.push_back(show ? "ShowCaret 1" : "ShowCaret 0"); }
    void SetCaretPos(int, int) override { calls.push_back("SetCaretPos"); }
    void GetViewRect(ui::RECT*) override {}
    void GetObjectRect(ui::RECT*, int, IOleObject*) override {}
    // Codes are kept apart from the call names, so a notification never disturbs a comparison of
    // calls.
    void OnNotify(int code, void*, int) override { notified.push_back(code); }
    void SetCaptureOwner(intptr_t, bool) override {}
    bool IsLayeredHost() override { return false; }
    CxAncestor* GetControl() override { return nullptr; }
    std::vector<int> notified;
};

class TextHostFixture : public ctrltest::CtrlHostFixture {
protected:
    // The host starts with the reference that new gives it, and TearDown drops that one. Tests
    // rely on the box set here: the resize test expects the corner (5, 6) to stay in place.
    CTxtWinHost* MakeHost(uint32_t style)
    {
        auto* h = new CTxtWinHost();
        h->SetRichImpl(&rich);
        CREATESTRUCTW create;
        create.x = 5;
        create.y = 6;
        create.cx = 200;
        create.cy = 80;
        create.style = style;
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The
        // callback captures the fixture, so rich must live as long as the host can notify.
        EXPECT_TRUE(h->Init(host.GetHwnd(), &create, [this](int code, void* data, int value) {
            rich.OnNotify(code, data, value);
        }));
        hosts.push_back(h);
        return h;
    }
    // Hosts go first, while rich and the window of the base fixture are still there for them to
    // call.
    void TearDown() override
    {
        for (CTxtWinHost* h : hosts)
            h->Release();
        CtrlHostFixture::TearDown();
    }
    RecordingRich rich;
    std::vector<CTxtWinHost*> hosts;
};

TEST_F(TextHostFixture, AnswersOfTheServicesQuestions)
{
    CTxtWinHost* h = MakeHost(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | ES_READONLY | 0x0800);
    DWORD max = 0;
    // A limit of 0 does not mean that nothing may be typed: it selects the default of 0x10000
    // characters.
    h->TxWindowProc(EM_EXLIMITTEXT, 0, 0);
    h->TxGetMaxLength(&max);
    EXPECT_EQ(max, 0x10000u);
    h->TxWindowProc(EM_EXLIMITTEXT, 0, 12);
    h->TxGetMaxLength(&max);
    EXPECT_EQ(max, 12u);

    DWORD bars = 0;
    h->TxGetScrollBars(&bars);
    // The answer holds the scrolling styles alone; the multi-line and read-only bits of the same
    // style word are masked out.
    EXPECT_EQ(bars, ES_AUTOVSCROLL | WS_VSCROLL);

    // Null and empty rectangles invalidate nothing.
    ui::ValidateRect(host.GetHwnd(), nullptr);
    h->TxInvalidateRect(nullptr, 1);
    // Left equals right, so the rectangle is empty although it is 5 high.
    ui::RECT empty { 4, 4, 4, 9 };
    h->TxInvalidateRect(&empty, 1);
    ui::RECT any;
    EXPECT_FALSE(ui::GetUpdateRect(host.GetHwnd(), &any));
    ui::RECT some { 1, 2, 30, 40 };
    h->TxInvalidateRect(&some, 1);
    EXPECT_TRUE(ui::GetUpdateRect(host.GetHwnd(), &any));

    // Forgets what creation recorded, so the list below holds the two caret calls and nothing
    // earlier.
    rich.calls.clear();
    // The answer is 0, yet the request still reaches the control, as the recorded list shows.
    EXPECT_EQ(h->TxShowCaret(1), 0);
    EXPECT_EQ(h->TxCreateCaret(nullptr, 1, 14), 1);
    EXPECT_EQ(rich.calls, (std::vector<std::string> { "ShowCaret 1", "CreateCaret" }));
    ui::CaretState caret;
    ASSERT_TRUE(ui::GetCaretState(&caret));
    EXPECT_EQ(caret.owner, host.GetHwnd());
    EXPECT_EQ(caret.size.cy, 14);
    EXPECT_GT(caret.hideCount, 0); // the edit draws its own

    // A resize request resizes the host and goes no further.
    rich.notified.clear();
    REQRESIZE request {};
    // Only the size of the request counts: 150 x 33 at the kept corner (5, 6) ends at 5 + 150 =
    // 155 and 6 + 33 = 39.
    request.rc = ui::RECT { 0, 0, 150, 33 };
    EXPECT_EQ(h->TxNotify(EN_REQUESTRESIZE, &request), sys::S_OK);
    ui::RECT client;
    h->GetClientRect(&client);
    EXPECT_EQ(client.left, 5);
    EXPECT_EQ(client.top, 6);
    EXPECT_EQ(client.right, 155);
    EXPECT_EQ(client.bottom, 39);
    EXPECT_TRUE(rich.notified.empty());
    // A failed OLE operation is passed on like a change but answered with S_FALSE, so the two
    // codes differ in the result and not in the forwarding.
    EXPECT_EQ(h->TxNotify(EN_OLEOPFAILED, nullptr), sys::S_FALSE);
    EXPECT_EQ(h->TxNotify(EN_CHANGE, nullptr), sys::S_OK);
    EXPECT_EQ(rich.notified, (std::vector<int> { int(EN_OLEOPFAILED), int(EN_CHANGE) }));

    void* face = nullptr;
    EXPECT_EQ(h->QueryInterface(IID_ITextEditControl, &face), sys::S_OK);
    // Compared after a cast to the interface, since a base class need not share its address with
    // the whole object.
    EXPECT_EQ(face, static_cast<ITextEditControl*>(h));
    // Gives back the reference that a successful QueryInterface adds; the one from creation is
    // left for TearDown.
    h->Release();
}

TEST_F(TextHostFixture, PropertyBitsFollowStyleAndFlags)
{
    struct Case {
        uint32_t style;
        DWORD bits;
    };
    // Hiding the selection is the default and ES_NOHIDESEL takes it away, so the style 0 still
    // reports it. Word wrap is also on by default and is missing in the two rows that carry a
    // horizontal scrolling style. The second row shows the rich-text bit arriving through
    // ES_READONLY, because both are 0x0800.
    const Case cases[] = {
        // The rich-text bit 0x0800 is also ES_READONLY.
        { ES_MULTILINE | 0x0800,
          TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_READONLY | TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP },
        { ES_READONLY | ES_PASSWORD | ES_NOHIDESEL | ES_AUTOHSCROLL,
          TXTBIT_RICHTEXT | TXTBIT_READONLY | TXTBIT_USEPASSWORD },
        { 0x00800000 | 0x0800 | 0x0001 | WS_HSCROLL, TXTBIT_READONLY | TXTBIT_HIDESELECTION },
        { 0, TXTBIT_HIDESELECTION | TXTBIT_WORDWRAP },
    };
    for (const Case& c : cases) {
        CTxtWinHost* h = MakeHost(c.style);
        DWORD bits = 0;
        h->TxGetPropertyBits(0xFFFFFFFF, &bits);
        EXPECT_EQ(bits, c.bits) << std::hex << c.style;
        // The mask limits the answer, and bits is overwritten rather than merged: it still holds
        // the full set from the call before, yet must end as the multi-line bit or 0.
        h->TxGetPropertyBits(TXTBIT_MULTILINE, &bits);
        EXPECT_EQ(bits, c.bits & TXTBIT_MULTILINE);
    }
}

TEST_F(TextHostFixture, OptionsSetOrAndXor)
{
    CTxtWinHost* h = MakeHost(ES_MULTILINE);
    struct Case {
        uint32_t op;
        uint32_t options;
        uint32_t answer;
        DWORD bits;
    };
    // The rows share one host and depend on their order, each starting from the options the
    // previous one left. SET gives read-only and word selection, OR adds no-hide, AND with no-hide
    // drops the other two, and XOR with no-hide and word selection turns the first off and the
    // second on. TXTBIT_HIDESELECTION is the inverse of ECO_NOHIDESEL throughout.
    const Case cases[] = {
        { ECOOP_SET, ECO_READONLY | ECO_AUTOWORDSELECTION | ES_MULTILINE, ECO_READONLY | ECO_AUTOWORDSELECTION,
          TXTBIT_READONLY | TXTBIT_AUTOWORDSEL | TXTBIT_HIDESELECTION },
        { ECOOP_OR, ECO_NOHIDESEL, ECO_READONLY | ECO_NOHIDESEL | ECO_AUTOWORDSELECTION, TXTBIT_READONLY | TXTBIT_AUTOWORDSEL },
        { ECOOP_AND, ECO_NOHIDESEL, ECO_NOHIDESEL, 0 },
        { ECOOP_XOR, ECO_NOHIDESEL | ECO_AUTOWORDSELECTION, ECO_AUTOWORDSELECTION,
          TXTBIT_HIDESELECTION | TXTBIT_AUTOWORDSEL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Setting answers with the resulting options and not the old ones, so the query after it
        // must agree.
        EXPECT_EQ(uint32_t(h->TxWindowProc(EM_SETOPTIONS, c.op, c.options)), c.answer);
        EXPECT_EQ(uint32_t(h->TxWindowProc(EM_GETOPTIONS, 0, 0)), c.answer);
        DWORD bits = 0;
        h->TxGetPropertyBits(TXTBIT_READONLY | TXTBIT_AUTOWORDSEL | TXTBIT_HIDESELECTION, &bits);
        EXPECT_EQ(bits, c.bits);
    }
    // The multi-line bit is not an option: the style keeps it.
    EXPECT_NE(h->GetStyle() & ES_MULTILINE, 0u);
    h->TxWindowProc(EM_SETOPTIONS, ECOOP_OR, ECO_SELECTIONBAR);
    LONG width = 0;
    h->TxGetSelectionBarWidth(&width);
    EXPECT_EQ(width, 212);
}

TEST_F(TextHostFixture, DialogKeys)
{
    CTxtWinHost* h = MakeHost(ES_MULTILINE);
    EXPECT_EQ(ui::GetDlgItem(host.GetHwnd(), 7), 0u);
    std::vector<std::pair<ui::UINT, ui::WPARAM>> seen;
    host.onMessage = [&](ui::UINT msg, ui::WPARAM w, ui::LPARAM) {
        if (msg == ui::DM_GETDEFID || msg == ui::WM_NEXTDLGCTL || msg == ui::WM_CLOSE)
            seen.emplace_back(msg, w);
        return msg == ui::WM_CLOSE || msg == ui::WM_NEXTDLGCTL || msg == ui::DM_GETDEFID;
    };
    // Outside a dialog keys go to the services.
    h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    // Runs the message queue first, so that a close that was posted would be seen before the list
    // is found empty.
    ctrltest::Pump();
    EXPECT_TRUE(seen.empty());
    // This query with a non-zero lParam is what tells the host that it sits in a dialog. Tab,
    // Escape and Enter change meaning from here on, so the check outside a dialog has to come
    // before it.
    h->TxWindowProc(ui::WM_GETDLGCODE, 0, 1);
    EXPECT_NE(h->GetFlags() & kTxFlagInDialog, 0u);
    h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_TAB, 0);
    // No Pump is needed: the message has arrived by the time the key call returns. The 0 asks for
    // the next control, not the previous one.
    EXPECT_EQ(seen.at(0), (std::pair<ui::UINT, ui::WPARAM> { ui::WM_NEXTDLGCTL, 0 }));
    h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    ctrltest::Pump();
    EXPECT_EQ(seen.back().first, ui::WM_CLOSE);
    // Enter asks for the default button; id 0 here: swallowed, nothing moves.
    seen.clear();
    h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].first, ui::DM_GETDEFID);
    EXPECT_EQ(seen.size(), 1u);
    // Typed tab and return are swallowed in a dialog.
    EXPECT_EQ(h->TxWindowProc(ui::WM_CHAR, '\t', 0), 0);
}

} // namespace

namespace {

struct DialogLog {
    std::vector<ui::UINT> dialog;
    std::vector<ui::WPARAM> buttonKeys;
};
// Window procedures are plain functions with no fixture to reach, so they log through this
// pointer. It has to be set before either window is created and stay set until both are destroyed.
DialogLog* g_dialog = nullptr;

ui::LRESULT DialogProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (msg == ui::DM_GETDEFID) {
        g_dialog->dialog.push_back(msg);
        // The reply packs two values: DC_HASDEFID in the high word says there is a default button,
        // and the low word is its id, 7, the id given to the button below.
        return ui::LRESULT(ui::DC_HASDEFID << 16 | 7);
    }
    if (msg == ui::WM_NEXTDLGCTL) {
        g_dialog->dialog.push_back(msg);
        // A non-zero lParam means that wParam is a window handle; with 0 it would be a direction,
        // which this dialog logs and otherwise ignores.
        if (lParam)
            ui::SetFocus(ui::HWND(wParam));
        return 0;
    }
    // Answered here so that the default handling does not destroy the dialog in the middle of a
    // test.
    if (msg == ui::WM_CLOSE) {
        g_dialog->dialog.push_back(msg);
        return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

ui::LRESULT ButtonProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (msg == ui::WM_KEYDOWN)
        g_dialog->buttonKeys.push_back(wParam);
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(TextHostFixture, EnterGoesToTheDialogsDefaultButton)
{
    DialogLog log;
    g_dialog = &log;
    ui::RegisterWindowClass(ui::WindowClass { L"CorvanaTestDialog", &DialogProc, 0 });
    ui::RegisterWindowClass(ui::WindowClass { L"CorvanaTestButton", &ButtonProc, 0 });
    ui::WindowDesc d;
    d.className = L"CorvanaTestDialog";
    d.style = ui::WS_VISIBLE;
    d.cx = 200;
    d.cy = 100;
    ui::HWND dialog = ui::CreateWindow(d);
    ASSERT_NE(dialog, 0u);
    ui::WindowDesc b;
    b.className = L"CorvanaTestButton";
    b.style = ui::WS_CHILD | ui::WS_VISIBLE;
    b.parent = dialog;
    b.id = 7;
    b.cx = b.cy = 20;
    ui::HWND button = ui::CreateWindow(b);
    ASSERT_EQ(ui::GetDlgItem(dialog, 7), button);

    CTxtWinHost* h = MakeHost(ES_MULTILINE);
    h->SetHostWindow(dialog);
    // Focus starts on the dialog, so finding it on the button later proves that Enter moved it.
    ui::SetFocus(dialog);
    h->TxWindowProc(ui::WM_GETDLGCODE, 0, 1);
    // Enter travels in steps: the host asks the dialog for its default id, gets 7, has the focus
    // moved to that child, and hands it the key, which ButtonProc logs.
    EXPECT_EQ(h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_RETURN, 0), 0);
    ctrltest::Pump();
    EXPECT_EQ(log.dialog, (std::vector<ui::UINT> { ui::DM_GETDEFID, ui::WM_NEXTDLGCTL }));
    EXPECT_EQ(ui::GetFocus(), button);
    EXPECT_EQ(log.buttonKeys, (std::vector<ui::WPARAM> { ui::WPARAM(ui::VK_RETURN) }));
    // With ES_WANTRETURN the key is the text's.
    log.dialog.clear();
    h->SetStyleBits(ES_WANTRETURN, ES_WANTRETURN);
    h->TxWindowProc(ui::WM_KEYDOWN, ui::VK_RETURN, 0);
    EXPECT_TRUE(log.dialog.empty());
    // The order matters: the host lets go of the dialog before it is destroyed, the classes go
    // after their windows, and the log pointer is cleared last because destruction still sends
    // messages through DialogProc and ButtonProc.
    h->SetHostWindow(host.GetHwnd());
    ui::DestroyWindow(dialog);
    ui::UnregisterWindowClass(L"CorvanaTestButton");
    ui::UnregisterWindowClass(L"CorvanaTestDialog");
    g_dialog = nullptr;
}

TEST_F(TextHostFixture, MetricsLimitsFormatsAndTheSunkenEdge)
{
    CTxtWinHost* h = MakeHost(ES_MULTILINE | ES_SUNKEN);
    h->TxWindowProc(ui::WM_NCCALCSIZE, 0, 0);
    // The metrics come from a free function and are held by reference, so the change made below
    // through h is visible in m without asking again.
    const HostMetrics& m = GetHostMetrics();
    EXPECT_EQ(m.borderX, 1);
    EXPECT_EQ(m.vScrollWidth, 17);
    EXPECT_EQ(m.hScrollHeight, 17);
    EXPECT_EQ(m.doubleClickX, 4);
    EXPECT_EQ(m.doubleClickTime, 500u);
    EXPECT_EQ(m.scrollInset, 11);
    EXPECT_EQ(m.windowText, ui::GetSysColor(ui::COLOR_WINDOWTEXT));
    EXPECT_GT(m.charHeight, 0);
    h->SetScrollBarMetrics(15, 16);
    EXPECT_EQ(m.vScrollWidth, 15);
    EXPECT_EQ(m.hScrollHeight, 16);
    // The border widens the default view inset.
    EXPECT_GT(h->GetViewInset().left, 0);

    // A set text longer than the limit raises the limit and stays whole.
    h->TxWindowProc(EM_EXLIMITTEXT, 0, 5);
    EXPECT_EQ(h->TxWindowProc(ui::WM_SETTEXT, 0, ui::LPARAM(u"12345678")), 1);
    DWORD max = 0;
    h->TxGetMaxLength(&max);
    EXPECT_EQ(max, 8u);

    // Formats of the wrong size are refused untouched.
    CHARFORMAT2W wide {};
    wide.cbSize = sizeof(CHARFORMAT2W);
    EXPECT_EQ(h->TxWindowProc(EM_SETCHARFORMAT, SCF_SELECTION, ui::LPARAM(&wide)), 0);
    // Zero-initialised, so its cbSize of 0 is the wrong size here.
    PARAFORMAT2 para {};
    EXPECT_EQ(h->TxWindowProc(EM_SETPARAFORMAT, 0, ui::LPARAM(&para)), 0);

    // The sunken edge: frame colour left and top, face colour right and bottom.
    auto surface = gfx::Surface::Create(kHostWidth, kHostHeight);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    h->TxWindowProc(ui::WM_PAINT, ui::WPARAM(dc), 0);
    gfx::DeleteDC(dc);
    auto rgb = [&](int x, int y) { return surface->Pixel(x, y) & 0xFFFFFF; };
    // System colours keep red in the low byte and surface pixels keep it in the high one, so
    // 0x112233 becomes 0x332211.
    auto bgr = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    // The edge runs along the rim of the surface and not around the box at (5, 6). The samples lie
    // away from the corners, where the two colours meet.
    EXPECT_EQ(rgb(0, 50), bgr(ui::GetSysColor(ui::COLOR_WINDOWFRAME)));
    EXPECT_EQ(rgb(50, 0), bgr(ui::GetSysColor(ui::COLOR_WINDOWFRAME)));
    EXPECT_EQ(rgb(kHostWidth - 1, 50), bgr(ui::GetSysColor(ui::COLOR_BTNFACE)));
    EXPECT_EQ(rgb(50, kHostHeight - 1), bgr(ui::GetSysColor(ui::COLOR_BTNFACE)));
}

} // namespace

namespace {

TEST_F(TextHostFixture, DevicesCountAtTheUiDpiWithThePrimaryMonitorsSize)
{
    auto monitors = std::make_shared<UiLib::CxMonitorStandIn>();
    UiLib::StMonitorInfo primary, second;
    primary.rect = primary.workArea = CxRect(0, 0, 1600, 900, true);
    primary.dpi = 120;
    primary.primary = true;
    second.rect = second.workArea = CxRect(-1920, 0, 0, 1080, true);
    second.dpi = 96;
    // The primary monitor is listed second, so taking the first entry would give 1920 x 1080 and
    // fail.
    monitors->SetMonitors({ second, primary });
    auto before = UiLib::SetMonitorSource(monitors);
    // The DPI is cached, so the cache is dropped after the source is swapped and again after it is
    // put back; otherwise a stale value would outlast the change.
    UiLib::ResetDpiCache();
    MakeHost(ES_MULTILINE);
    // At 10 x 10 the surface cannot be the origin of the 1600 x 900 expected below.
    auto surface = gfx::Surface::Create(10, 10);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX), UiLib::GetDpi());
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY), UiLib::GetDpi());
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::HORZRES), 1600);
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::VERTRES), 900);
    gfx::DeleteDC(dc);
    UiLib::SetMonitorSource(before);
    UiLib::ResetDpiCache();
}

} // namespace
