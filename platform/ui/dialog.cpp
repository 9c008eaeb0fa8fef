/*
 * Builds dialog windows from templates and runs them modal or modeless over the ordinary window
 * and message calls. MakeDialog hands a shared record through the creation parameter;
 * DialogClassProc files it under the window handle at WM_NCCREATE and looks it up for later
 * messages. EndDialog destroys nothing: it marks the record, and the loop in DialogBoxParam sees
 * the mark, enables the owner and destroys the window. A mutex guards the map of records, while
 * the fields of a record rely on staying on the dialog's own thread.
 */
#include "platform/ui/dialog.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/wait.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace ui {
namespace {

constexpr const wchar_t* kDialogClass = L"#32770";
constexpr const wchar_t* kBaseUnitLetters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// One per dialog window. Fields other than the map entry are touched only on
// the dialog's own thread.
struct DialogRecord {
    DLGPROC proc { nullptr };
    bool modal { false };
    bool ended { false };
    intptr_t result { 0 };
    LRESULT msgResult { 0 };
};

// The records are shared because DialogBoxParam still reads ended and result after WM_NCDESTROY
// has erased the map entry.
struct DialogTable {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<DialogRecord>> records;
};

// Allocated once and not deleted, so windows that go away during process exit still find a live
// table.
DialogTable& Table()
{
    static DialogTable* table = new DialogTable;
    return *table;
}

// Returns a share of the record and lets go of the lock before the caller goes on. The dialog
// procedure may call EndDialog or SetDialogResult, which come back here; a lock still held would
// deadlock.
std::shared_ptr<DialogRecord> Find(HWND hwnd)
{
    std::lock_guard lock(Table().mutex);
    auto it = Table().records.find(hwnd);
    return it == Table().records.end() ? nullptr : it->second;
}

int PrimaryDpi()
{
    for (const MonitorDesc& m : GetMonitors())
        if (m.primary && m.dpi > 0)
            return m.dpi;
    return 96;
}

// The product is taken in double, so it cannot overflow int, and halves round away from zero: 9
// points at 96 DPI give 9 * 96 / 72 = 12. A zero divisor gives 0.
int MulDivRound(int a, int b, int c)
{
    return c == 0 ? 0 : static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        // The parameter points at a local of MakeDialog, so the share is copied here, while
        // CreateWindow is still running.
        auto* cs = reinterpret_cast<CreateStruct*>(lParam);
        auto* owned = static_cast<std::shared_ptr<DialogRecord>*>(cs->param);
        std::lock_guard lock(Table().mutex);
        Table().records[hwnd] = *owned;
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    std::shared_ptr<DialogRecord> record = Find(hwnd);
    if (record && record->proc) {
        // A handled message nested inside another must not take its result.
        LRESULT outer = record->msgResult;
        record->msgResult = 0;
        intptr_t answer = record->proc(hwnd, msg, wParam, lParam);
        LRESULT result = record->msgResult;
        record->msgResult = outer;
        // With an answer of zero the stored result is dropped and the default handling decides.
        if (answer)
            return msg == WM_INITDIALOG ? answer : result;
    }
    // Returning here keeps the default handling away from the close: the window must live until
    // the modal loop has enabled the owner.
    if (msg == WM_CLOSE && record && record->modal) {
        EndDialog(hwnd, IDCANCEL);
        return 0;
    }
    LRESULT result = DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        std::lock_guard lock(Table().mutex);
        Table().records.erase(hwnd);
    }
    return result;
}

// An owner has to be a top-level window, so a control passed as parent yields the frame around it;
// 0 stays 0.
HWND TopLevelOf(HWND hwnd)
{
    while (hwnd && (GetWindowStyle(hwnd) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

// Creates the window and runs WM_INITDIALOG; 0 when either refuses.
HWND MakeDialog(const DialogTemplate& tpl, HWND parent, DLGPROC proc, LPARAM initParam, bool modal,
                std::shared_ptr<DialogRecord>* out)
{
    static bool registered = [] {
        RegisterWindowClass({ kDialogClass, &DialogClassProc, CS_DBLCLKS });
        return true;
    }();
    (void)registered;
    auto record = std::make_shared<DialogRecord>();
    record->proc = proc;
    record->modal = modal;
    RECT px = DialogRectToPixels(tpl, tpl.x, tpl.y, tpl.cx, tpl.cy);
    WindowDesc d;
    d.className = kDialogClass;
    d.title = tpl.title;
    // Created hidden so that WM_INITDIALOG can fill the dialog before it is seen; the callers show
    // it afterwards.
    d.style = tpl.style & ~WS_VISIBLE;
    d.exStyle = tpl.exStyle;
    d.x = px.left;
    d.y = px.top;
    d.cx = px.Width();
    d.cy = px.Height();
    d.parent = (tpl.style & WS_CHILD) ? parent : TopLevelOf(parent);
    d.param = &record;
    HWND hwnd = CreateWindow(d);
    if (!hwnd)
        return 0;
    SendMessage(hwnd, WM_INITDIALOG, 0, initParam);
    // The procedure may have destroyed the window during WM_INITDIALOG; the caller's record then
    // stays null.
    if (!IsWindow(hwnd))
        return 0;
    *out = record;
    return hwnd;
}

} // namespace

DialogBaseUnits GetDialogBaseUnits(const DialogTemplate& tpl)
{
    gfx::LogFont lf;
    // A negative height asks GDI for the character height without internal leading; 9 points at 96
    // DPI become -12.
    lf.height = -MulDivRound(tpl.pointSize, PrimaryDpi(), 72);
    lf.weight = tpl.weight;
    lf.charSet = tpl.charSet;
    lf.faceName = tpl.fontFace;
    gfx::HDC dc = gfx::CreateSurfaceDC(gfx::Surface::Create(1, 1));
    gfx::HFONT font = gfx::CreateFontIndirectW(&lf);
    gfx::HGDIOBJ old = gfx::SelectObject(dc, font);
    gfx::Size letters {};
    gfx::TextMetrics tm {};
    // A total of 390 pixels, 7.5 a letter, gives 390 / 26 = 15 and then (15 + 1) / 2 = 8.
    gfx::GetTextExtentPoint32W(dc, kBaseUnitLetters, &letters);
    gfx::GetTextMetricsW(dc, &tm);
    // The font must be out of the DC before it is deleted.
    gfx::SelectObject(dc, old);
    gfx::DeleteObject(font);
    gfx::DeleteDC(dc);
    // The average of 52 letters, rounded: (total / 26 + 1) / 2.
    return DialogBaseUnits { (letters.cx / 26 + 1) / 2, tm.height };
}

RECT DialogRectToPixels(const DialogTemplate& tpl, int x, int y, int cx, int cy)
{
    DialogBaseUnits u = GetDialogBaseUnits(tpl);
    // With a base width of 7, an x of 10 units is 17.5 and becomes 18 pixels. Width and height are
    // rounded apart from the position, so moving a dialog does not change its size.
    int left = MulDivRound(x, u.x, 4), top = MulDivRound(y, u.y, 8);
    return RECT { left, top, left + MulDivRound(cx, u.x, 4), top + MulDivRound(cy, u.y, 8) };
}

intptr_t DialogBoxParam(const DialogTemplate& tpl, HWND parent, DLGPROC proc, LPARAM initParam)
{
    std::shared_ptr<DialogRecord> record;
    HWND hwnd = MakeDialog(tpl, parent, proc, initParam, true, &record);
    if (!hwnd)
        return -1;
    HWND owner = GetOwner(hwnd);
    // Only an owner enabled now is enabled again later; one that an outer modal run disabled stays
    // disabled.
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled)
        EnableWindow(owner, false);
    // EndDialog during WM_INITDIALOG is allowed: the dialog is then not shown and the loop does
    // not start.
    if (!record->ended)
        ShowWindow(hwnd, SW_SHOWNORMAL);
    bool quit = false;
    int quitCode = 0;
    while (!record->ended && IsWindow(hwnd)) {
        MSG m;
        // EndDialog posts no message, so the loop peeks and tests the flag between messages; a
        // blocking read could sleep past the end of the run.
        if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(m.wParam);
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
            continue;
        }
        // Sends handled inside the peek may have ended the run.
        if (record->ended || !IsWindow(hwnd))
            break;
        MsgWaitForMultipleObjects({}, sys::kInfinite, QS_ALLINPUT);
    }
    // Enabled before the dialog is destroyed, so that the owner can take the activation back.
    if (disabled)
        EnableWindow(owner, true);
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    if (quit)
        PostQuitMessage(quitCode);
    return record->result;
}

HWND CreateDialogParam(const DialogTemplate& tpl, HWND parent, DLGPROC proc, LPARAM initParam)
{
    std::shared_ptr<DialogRecord> record;
    HWND hwnd = MakeDialog(tpl, parent, proc, initParam, false, &record);
    if (hwnd && (tpl.style & WS_VISIBLE))
        ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

bool EndDialog(HWND hwnd, intptr_t result)
{
    std::shared_ptr<DialogRecord> record = Find(hwnd);
    // The first call wins: a second one returns false and leaves the result alone.
    if (!record || !record->modal || record->ended)
        return false;
    record->result = result;
    record->ended = true;
    return true;
}

void SetDialogResult(HWND hwnd, LRESULT result)
{
    // Takes effect only from inside the dialog procedure, since DialogClassProc clears the value
    // before the call and restores the outer one after it.
    if (std::shared_ptr<DialogRecord> record = Find(hwnd))
        record->msgResult = result;
}

bool IsModalDialog(HWND hwnd)
{
    std::shared_ptr<DialogRecord> record = Find(hwnd);
    return record && record->modal && !record->ended;
}

} // namespace ui
