// CxRichEdit's input: the window's message filter, the mouse and timer
// handlers, the shortcut keys, focus with IME and the touch keyboard, the
// caret the edit blinks itself and the two bars that follow the services'
// scroll state.

#include "uilib/richedit/rich_edit.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/richedit/touch_keyboard.h"

#include "platform/gfx/gdi.h"
#include "platform/richedit/messages.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

#include <algorithm>

using namespace richedit;

namespace {

// The blink timer toggles the caret once per tick, so a full on-and-off cycle takes 1600 ms.
constexpr int kCaretBlinkMs = 800;
// The range is inclusive and contains the wheel message too, which is why the filter singles out
// WM_MOUSEWHEEL wherever a client point is needed.
constexpr ui::UINT kMouseFirst = 0x200;
constexpr ui::UINT kMouseLast = 0x20E;
constexpr ui::UINT kPointerFirst = 0x245;
constexpr ui::UINT kPointerLast = 0x250;
constexpr ui::UINT kSetTouchOptions = 0x537;
// Given in unscaled pixels; CheckTouchSelection passes it through ScaleByDpi before use.
constexpr int kTouchSlack = 20;
constexpr int kWheelNotch = 120;
// The character the composition is centred on in rich text.
constexpr wchar_t kImeProbe[] = L"\u6d4b";

bool IsMouseMessage(ui::UINT msg)
{
    return msg >= kMouseFirst && msg <= kMouseLast;
}

// Each half goes through a signed 16-bit type, so a point left of or above the origin stays
// negative: 0xFFFF becomes -1, not 65535.
ui::POINT PointOf(ui::LPARAM lParam)
{
    return ui::POINT { int16_t(uint16_t(lParam & 0xFFFF)), int16_t(uint16_t((lParam >> 16) & 0xFFFF)) };
}

// Right and bottom edges are outside, so two adjoining rectangles never both claim a point, and an
// empty one contains nothing.
bool Contains(const CxRect& r, ui::POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool Held(int key)
{
    return ui::GetAsyncKeyState(key) != 0;
}

// A non-zero extra-info value on the current mouse input is taken as the sign that it came from
// touch.
bool IsTouchInput()
{
    return UiLib::GetMouseExtraInfo() != 0;
}

} // namespace

// ---- The message filter ----

ui::LRESULT CxRichEdit::OnWndMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    CheckOwnerThread();
    // Marks the message as consumed. Returns that bypass it leave *handled as the caller set it;
    // handled may be null.
    auto take = [handled](ui::LRESULT result) {
        if (handled)
            *handled = 1;
        return result;
    };
    // Evaluated on each call, not once, because it is asked again after the bar has handled a
    // message.
    auto usable = [this] { return IsVisibleInTree() && IsEnabledInTree(); };
    if (!usable())
        return 0;
    const ui::POINT p = PointOf(lParam);
    const bool mouse = IsMouseMessage(msg);
    // While the bar holds the capture it receives every message, wherever the pointer is, so a
    // thumb drag survives leaving the bar.
    const bool barCapture = UiLib::IsCaptureControl(&m_vScroll);
    const bool overBar = m_vScroll.IsVisible() && Contains(m_vScroll.GetRect(), p);
    // The edit's own capture takes precedence: a text selection dragged across the bar keeps going
    // to the text.
    if (barCapture || (!HasCapture() && mouse && overBar)) {
        ui::LRESULT ignored = 0;
        m_vScroll.HandleMessage(msg, wParam, lParam, &ignored);
        return take(1);
    }
    if (msg == ui::WM_MOUSEMOVE && m_vScroll.IsVisible()) {
        // Ends the bar's hover state.
        ui::LRESULT ignored = 0;
        m_vScroll.HandleMessage(ui::WM_MOUSELEAVE, 0, 0, &ignored);
    }
    // The bar's handler has run in between and may have led to the edit being hidden or disabled.
    if (!usable())
        return 0;
    // The wheel is the one message that still works below this point without the focus.
    if (!HasFocus() && msg != ui::WM_MOUSEWHEEL)
        return 0;
    // The edit's handlers come first. The services see the message only if HandleMessage answered
    // 0 and CheckTouchSelection did not consume the press itself. The handler's result is dropped;
    // the caller picks the return value.
    auto toEditAndServices = [&] {
        ui::LRESULT result = 0;
        if (HandleMessage(msg, wParam, lParam, &result) == 0 && CheckTouchSelection(msg, wParam, lParam) && m_host)
            m_host->TxWindowProc(msg, wParam, lParam);
    };
    if (HasCapture() && mouse) {
        // Besides a button release, a pointer outside the edit with no left button held ends the
        // capture; this covers a release that never arrived here. The capture is gone before the
        // message is forwarded, so handlers already see the released state.
        if (msg == ui::WM_LBUTTONUP || msg == ui::WM_RBUTTONUP ||
            (!Contains(GetRect(), p) && !(wParam & ui::MK_LBUTTON)))
            ReleaseMouse();
        toEditAndServices();
        return take(1);
    }
    // A wheel's point is on the screen: it is placed below, after mapping.
    const bool inText = mouse && msg != ui::WM_MOUSEWHEEL && Contains(GetTextRect(), p);
    // WM_SETCURSOR carries no pointer position in lParam, so the flag kept by the move and leave
    // handlers decides instead.
    if (inText || (m_mouseInside && msg == ui::WM_SETCURSOR)) {
        // Captured before forwarding, so a selection that starts with this press continues when
        // the pointer leaves the text.
        if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_LBUTTONDBLCLK || msg == ui::WM_RBUTTONDOWN)
            CaptureMouse();
        toEditAndServices();
        // A move is consumed as well, but answers 0 where the other messages answer 1.
        ui::LRESULT result = msg == ui::WM_MOUSEMOVE ? 0 : 1;
        return take(result);
    }
    if (mouse) {
        if (msg != ui::WM_MOUSEWHEEL)
            return 0;
        ui::POINT client = p;
        ui::MapWindowPoints(0, GetHostWindow(), &client, 1);
        // A wheel over the insets or outside the edit is left to others.
        if (!Contains(GetTextRect(), client))
            return 0;
    }
    // Asked before the services, so that Ctrl+Z, X, V and C run the edit's own commands. An answer
    // of 0, including one from the owner for Enter, lets the key go on to the services below.
    if (int shortcut = HandleShortcutKeys(msg, wParam, lParam))
        return take(shortcut);
    ui::LRESULT value = 0;
    bool taken = false;
    if (msg == ui::WM_MOUSEWHEEL)
        taken = OnMouseWheel(wParam, lParam, &value) != 0;
    if (HasFocus()) {
        if (msg >= ui::WM_KEYFIRST && msg <= ui::WM_KEYLAST) {
            RichEditKeyMessage message { msg, wParam, lParam };
            bool sent = false;
            // Starts as S_FALSE so that a key which is never sent counts as not taken.
            sys::HRESULT hr = sys::S_FALSE;
            // A non-zero answer from PreKeyMessage keeps the key from the services; the key is
            // then reported as not taken.
            if (PreKeyMessage(msg, wParam, lParam) == 0 && HasServices()) {
                ui::LRESULT answer = 0;
                hr = m_host->GetTextServices()->TxSendMessage(msg, wParam, lParam, &answer);
                sent = true;
            }
            // The hook runs after the services, and also when the key was withheld from them.
            if (m_keyHook)
                m_keyHook->After(this, message);
            // Only S_OK consumes the key. Any other answer returns 0 and leaves *handled alone, so
            // the caller can still process it.
            taken = sent && hr == sys::S_OK;
            value = taken ? 1 : 0;
        } else if (msg == ui::WM_IME_STARTCOMPOSITION) {
            PlaceCandidateWindow();
            taken = true;
        } else if (msg == ui::WM_IME_COMPOSITION) {
            // Not taken: the window's default handling turns it into text.
            PlaceCompositionWindow();
        } else if (msg >= kPointerFirst && msg <= kPointerLast) {
            // Passed on to the services but not marked as taken.
            SendMessage(msg, wParam, lParam);
        }
    }
    return taken ? take(value) : value;
}

// Returns true when the services should get the press. A touch well away from the text of its line
// only places the caret: the selection is collapsed there, false is returned, and the services
// never see the button go down. Without a visible vertical bar every press passes.
bool CxRichEdit::CheckTouchSelection(ui::UINT msg, ui::WPARAM, ui::LPARAM lParam)
{
    if (!IsTouchInput() || msg != ui::WM_LBUTTONDOWN || !m_vScroll.IsVisible())
        return true;
    const ui::POINT p = PointOf(lParam);
    int cp = CharFromPos(p.x, p.y);
    int first = LineIndex(LineFromChar(cp));
    int last = first + LineLength(first);
    // Strictly inside the line the touch is on text. For a line starting at 10 with length 5,
    // positions 11 to 14 pass at once; 10 and 15 are also what a touch beside the line can resolve
    // to, so those go through the area test below.
    if (first < cp && cp < last)
        return true;
    ui::POINT from = PosFromChar(first);
    // The y of the position past the line's end serves as the bottom edge of the area.
    ui::POINT to { PosFromChar(last).x, PosFromChar(last + 1).y };
    const int slack = UiLib::ScaleByDpi(kTouchSlack);
    CxRect area(from.x - slack, from.y - slack, to.x + slack, to.y + slack);
    if (Contains(area, p))
        return true;
    SetSel(cp, cp);
    return false;
}

// ---- Mouse handlers ----

int CxRichEdit::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    // The first call is a hit test that notifies the owner only if the object claims the point. If
    // that is declined, the second notifies the owner of a plain press and offers the message
    // again. The third, with the "up" code, notifies nobody and only offers the message once more.
    // An object that keeps declining therefore sees the same press up to three times.
    int routed = RouteMouseToObject(2, ui::WM_LBUTTONDOWN, wParam, lParam, kRichNotifyObjectPress);
    if (routed == 0)
        routed = RouteMouseToObject(1, ui::WM_LBUTTONDOWN, wParam, lParam, kRichNotifyObjectDown);
    if (routed == 0)
        routed = RouteMouseToObject(1, ui::WM_LBUTTONDOWN, wParam, lParam, kRichNotifyObjectUp);
    if (IsTouchInput() && HasFocus()) {
        ShowTouchKeyboard();
        m_touchKeyboardShown = true;
        if (!HasServices())
            return 0;
        SendMessage(kSetTouchOptions, 2, 1);
        SendMessage(kSetTouchOptions, 1, 1);
    }
    return routed;
}

int CxRichEdit::OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    return RouteMouseToObject(1, ui::WM_LBUTTONDBLCLK, wParam, lParam, kRichNotifyObjectDblClk);
}

// The object gets the release, but its answer is dropped and 0 returned, so OnWndMessage still has
// the chance to forward it to the services. RouteMouseToObject sends the owner nothing for this
// code.
int CxRichEdit::OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    RouteMouseToObject(1, ui::WM_LBUTTONUP, wParam, lParam, kRichNotifyObjectUp);
    return 0;
}

int CxRichEdit::OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    // OnWndMessage relies on this flag to let WM_SETCURSOR through.
    m_mouseInside = true;
    return RouteMouseToObject(0, ui::WM_RBUTTONDOWN, wParam, lParam, 0);
}

int CxRichEdit::OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    m_mouseInside = true;
    return RouteMouseToObject(0, ui::WM_RBUTTONUP, wParam, lParam, 0);
}

int CxRichEdit::OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // The same bar test as in OnWndMessage, applied to moves that reach this handler directly.
    if (UiLib::IsCaptureControl(&m_vScroll) ||
        (!HasCapture() && m_vScroll.IsVisible() && Contains(m_vScroll.GetRect(), PointOf(lParam)))) {
        ui::LRESULT ignored = 0;
        m_vScroll.HandleMessage(ui::WM_MOUSEMOVE, wParam, lParam, &ignored);
        if (result)
            *result = 1;
        return 1;
    }
    m_mouseInside = true;
    // 6 is the hit test (2) plus the tip flag (4): a move that finds no object hides the tool tip.
    // Code 0 means the owner is not notified.
    return RouteMouseToObject(6, ui::WM_MOUSEMOVE, wParam, lParam, 0);
}

int CxRichEdit::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxAncestor::OnMouseLeave(wParam, lParam, result);
    ui::LRESULT ignored = 0;
    // The bar is told as well, or it would stay drawn as hovered after the pointer has left the
    // whole edit.
    m_vScroll.HandleMessage(ui::WM_MOUSELEAVE, wParam, lParam, &ignored);
    m_mouseInside = false;
    return 1;
}

int CxRichEdit::OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    return RouteMouseToObject(1, ui::WM_MOUSEHOVER, wParam, lParam, kRichNotifyObjectHover);
}

int CxRichEdit::OnSetCursor(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT*)
{
    return RouteMouseToObject(2, ui::WM_SETCURSOR, wParam, lParam, 0);
}

int CxRichEdit::OnTimer(ui::WPARAM wParam, ui::LPARAM, ui::LRESULT*)
{
    // Ticks of other timers, and late ones after the focus is gone, do not toggle the caret.
    if (HasFocus() && m_caret.blinkTimer != 0 && int(wParam) == m_caret.blinkTimer) {
        m_caret.shown = !m_caret.shown;
        // One pixel wider than the caret on every side: at (10, 20) with size 2 x 16 the area is
        // (9, 19) to (13, 37).
        RepaintRect(CxRect(m_caret.position.x - 1, m_caret.position.y - 1, m_caret.position.x + m_caret.size.cx + 1,
                           m_caret.position.y + m_caret.size.cy + 1, true));
    }
    return 1;
}

int CxRichEdit::OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    StScrollInfo info;
    if (!GetScrollInfo(&info, kScrollVertical))
        return 0;
    // Nothing to scroll, for example a range of 0 to 100 with a page of 100. Returning 0 leaves
    // the wheel untaken.
    if ((info.maximum - info.minimum) - info.page < 1 || !m_vScroll.IsVisible())
        return 0;
    // The high word is signed: positive turns towards the top of the text, negative towards the
    // bottom.
    const int delta = int16_t(uint16_t((wParam >> 16) & 0xFFFF));
    // Already at the end the wheel points to: the owner is told and the message counts as taken,
    // so an owner that wants to scroll something else does it from the notification.
    if (delta > 0 && info.position <= 0) {
        NotifyOwner(kRichNotifyWheelAtTop, reinterpret_cast<void*>(wParam), int(lParam));
        return 1;
    }
    // The last position is the range less one page: with 0 to 500 and a page of 200, it is 300.
    if (delta < 0 && info.position >= (info.maximum - info.minimum) - info.page) {
        NotifyOwner(kRichNotifyWheelAtBottom, reinterpret_cast<void*>(wParam), int(lParam));
        return 1;
    }
    // One line per notch, sign reversed: a delta of 120 gives -1, one line up; -240 gives 2 lines
    // down. The answer of the services doubles as the "taken" result.
    ui::LRESULT scrolled = SendMessage(EM_LINESCROLL, 0, ui::LPARAM(-delta / kWheelNotch));
    if (result)
        *result = scrolled;
    return int(scrolled);
}

// ---- Shortcut keys and capture ----

int CxRichEdit::HandleShortcutKeys(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM)
{
    if (!HasFocus())
        return 0;
    const bool keyDown = msg == ui::WM_KEYDOWN;
    // Ctrl matters only for a key press; WM_UNDO, WM_CUT, WM_PASTE and WM_COPY run the same
    // commands with no key involved. Letter key codes are the upper-case characters, whatever the
    // Shift state.
    const bool ctrl = keyDown && Held(ui::VK_CONTROL);
    if ((ctrl && wParam == 'Z') || msg == ui::WM_UNDO) {
        Undo();
        return 1;
    }
    if ((ctrl && wParam == 'X') || msg == ui::WM_CUT) {
        Cut();
        return 1;
    }
    if ((ctrl && wParam == 'V') || msg == ui::WM_PASTE) {
        Paste();
        return 1;
    }
    if ((ctrl && wParam == 'C') || msg == ui::WM_COPY) {
        Copy();
        return 1;
    }
    if (keyDown && wParam == ui::VK_RETURN) {
        // Ctrl wins over Shift when both are held. The owner's answer decides: non-zero consumes
        // Enter, 0 lets the services break the line.
        int data = Held(ui::VK_CONTROL) ? kRichEnterCtrl : Held(ui::VK_SHIFT) ? kRichEnterShift : kRichEnterPlain;
        return NotifyOwner(kRichNotifyShortcut, reinterpret_cast<void*>(intptr_t(data)), kRichEnterValue);
    }
    // With Alt held a key press arrives as WM_SYSKEYDOWN, so keyDown would be false here.
    if (Held(ui::VK_MENU) && wParam == 'S')
        return NotifyOwner(kRichNotifyShortcut, reinterpret_cast<void*>(intptr_t(kRichAltS)), kRichAltSValue);
    return 0;
}

// A control in a container is one attached to a window's host state, with or
// without a parent control.
bool CxRichEdit::HasCapture() const
{
    return GetWndContext() && UiLib::IsCaptureControl(this);
}

void CxRichEdit::CaptureMouse()
{
    if (GetWndContext())
        UiLib::SetCaptureControl(this);
}

// Releases only a capture this edit holds, so it cannot take the mouse from another control.
void CxRichEdit::ReleaseMouse()
{
    if (GetWndContext() && UiLib::IsCaptureControl(this))
        UiLib::ReleaseCaptureControl(this);
}

// ---- Focus, IME and the touch keyboard ----

void CxRichEdit::SetFocus()
{
    // A repeated call does nothing, so the timer and the activation steps below are not run twice.
    if (!HasServices() || HasFocus())
        return;
    CxRedrawGuard batch(GetWndContext());
    CxAncestor::SetFocus();
    const ui::HWND window = GetHostWindow();
    // A composition still pending in the window is cancelled, so it does not end up in this edit,
    // and the composition font is matched to the default text format.
    if (m_imeAllowed) {
        if (ui::HIMC context = ui::ImmGetContext(window)) {
            ui::ImmNotifyIME(context, ui::NI_COMPOSITIONSTR, ui::CPS_CANCEL, 0);
            CHARFORMAT2W cf {};
            GetDefaultCharFormat2(&cf);
            gfx::LogFont lf;
            LogFontFromCharFormat(cf, &lf);
            ui::ImmSetCompositionFont(context, ui::CompositionFont { lf.height, lf.weight, lf.italic != 0, lf.faceName });
            ui::ImmReleaseContext(window, context);
        }
    } else {
        // The input context belongs to the window, not to this edit, so it is only detached while
        // the edit has the focus; KillFocus puts it back.
        SuspendIme(true);
    }
    if (IsTouchInput()) {
        ShowTouchKeyboard();
        m_touchKeyboardShown = true;
    }
    // The previous id is handed in again, and the returned one is what OnTimer compares with.
    if (m_caret.enabled)
        m_caret.blinkTimer = int(UiLib::RegisterControlTimer(this, uintptr_t(m_caret.blinkTimer), kCaretBlinkMs));
    // Starts in the visible half of the blink, so the caret is there at once instead of after the
    // first tick.
    m_caret.shown = true;
    // Activation goes in steps: in place, then UI-active, then the focus, and only then the
    // message that tells the services they have it.
    m_host->InPlaceActivate(nullptr);
    m_host->GetTextServices()->OnTxUIActivate();
    m_host->TxSetFocus();
    SendMessage(ui::WM_SETFOCUS, 0, 0);
    ShowCaret(true);
}

bool CxRichEdit::IsMenuOpen() const
{
    return m_menuPopping || ui::IsWindow(m_menu.GetTopWindowHandle());
}

// Returns whether the edit still has the focus, so false means it was given up.
bool CxRichEdit::KillFocus()
{
    // Opening the edit's own menu does not end editing.
    if (!HasServices() || !HasFocus() || IsMenuOpen())
        return HasFocus();
    CxRedrawGuard batch(GetWndContext());
    CxAncestor::KillFocus();
    const ui::HWND window = GetHostWindow();
    // Mirrors SetFocus: the context is put back only if one was actually detached.
    if (!m_imeAllowed && m_savedIme) {
        SuspendIme(false);
    } else if (m_imeAllowed) {
        if (ui::HIMC context = ui::ImmGetContext(window)) {
            ui::ImmNotifyIME(context, ui::NI_COMPOSITIONSTR, ui::CPS_CANCEL, 0);
            ui::ImmReleaseContext(window, context);
        }
        if (IsTouchInput()) {
            HideTouchKeyboard(false);
            m_touchKeyboardShown = false;
        }
    }
    // No id is passed because this concerns the control's timers as a whole. The blink timer's id
    // stays in m_caret and is offered again at the next SetFocus.
    UiLib::UnregisterControlTimers(this);
    m_caret.shown = false;
    SendMessage(ui::WM_KILLFOCUS, 0, 0);
    ShowCaret(false);
    return HasFocus();
}

void CxRichEdit::SetVisible(bool visible)
{
    CxAncestor::SetVisible(visible);
    if (IsTouchInput() && m_touchKeyboardShown) {
        HideTouchKeyboard(false);
        m_touchKeyboardShown = false;
    }
}

void CxRichEdit::SetFocusState(bool focused)
{
    if (focused)
        SetFocus();
    else
        KillFocus();
}

// Detaches the window's input context and remembers it, or puts the remembered one back. A second
// suspend finds no context on the window and returns early, so the saved handle is not overwritten
// by null.
void CxRichEdit::SuspendIme(bool suspend)
{
    const ui::HWND window = GetHostWindow();
    if (suspend) {
        ui::HIMC context = ui::ImmGetContext(window);
        if (!context)
            return;
        // Releasing only balances ImmGetContext; it does not destroy the context, so the handle
        // can be kept for the restore.
        ui::ImmReleaseContext(window, context);
        m_savedIme = context;
        ui::ImmAssociateContext(window, nullptr);
        return;
    }
    if (!m_savedIme)
        return;
    ui::ImmAssociateContext(window, m_savedIme);
    m_savedIme = nullptr;
}

// Puts the candidate list directly under the caret: with the caret at (40, 100) and 18 high, it
// goes to (40, 118).
void CxRichEdit::PlaceCandidateWindow()
{
    const ui::HWND window = GetHostWindow();
    ui::HIMC context = ui::ImmGetContext(window);
    if (!context)
        return;
    ui::CANDIDATEFORM form;
    form.dwIndex = 0;
    form.dwStyle = ui::CFS_CANDIDATEPOS;
    form.ptCurrentPos = ui::POINT { m_caret.position.x, m_caret.position.y + m_caret.size.cy };
    ui::ImmSetCandidateWindow(context, &form);
    ui::ImmReleaseContext(window, context);
}

// Puts the composition at the caret. In rich text it is shifted right by the caret's width and
// centred on the caret's height, since the caret may be taller than the default font; plain text
// uses the caret position as it is.
void CxRichEdit::PlaceCompositionWindow()
{
    const ui::HWND window = GetHostWindow();
    ui::HIMC context = ui::ImmGetContext(window);
    if (!context)
        return;
    int dx = 0, dy = 0;
    if (IsRichText()) {
        dx = m_caret.size.cx;
        CHARFORMAT2W cf {};
        GetDefaultCharFormat2(&cf);
        gfx::LogFont lf;
        LogFontFromCharFormat(cf, &lf);
        // Stays 0 if there is no device context or the measuring fails.
        int h = 0;
        if (gfx::HDC dc = ui::GetDC(window)) {
            gfx::HFONT font = gfx::CreateFontIndirectW(&lf);
            gfx::HGDIOBJ old = gfx::SelectObject(dc, font);
            gfx::Size extent;
            if (gfx::GetTextExtentPoint32W(dc, kImeProbe, &extent))
                h = extent.cy;
            // The old font goes back first: a font must not be deleted while it is selected into a
            // device context.
            gfx::SelectObject(dc, old);
            gfx::DeleteObject(font);
            ui::ReleaseDC(window, dc);
        }
        // With a caret 30 high and a probe 18 high, the composition starts 6 lower.
        dy = (m_caret.size.cy - h) / 2;
    }
    ui::COMPOSITIONFORM form;
    form.dwStyle = ui::CFS_POINT;
    form.ptCurrentPos = ui::POINT { m_caret.position.x + dx, m_caret.position.y + dy };
    ui::ImmSetCompositionWindow(context, &form);
    ui::ImmReleaseContext(window, context);
}

// ---- Scroll bars ----

void CxRichEdit::LayoutScrollBars()
{
    const bool v = m_vScroll.IsVisible(), h = m_hScroll.IsVisible();
    const int width = m_scrollBarSize.cx, height = m_scrollBarSize.cy;
    if (v) {
        // Offsets count back from the edit's right and bottom edges. If both bars show, each stops
        // short of the corner by the other's thickness, so they do not overlap.
        m_vScroll.SetLayoutRect(CxRect(-width, 0, 0, h ? -height : 0), false);
        m_vScroll.SetAnchors(h ? kAnchorStretchRight : kAnchorStretchRight | kAnchorStretchBottom);
        m_vScroll.SetLayoutDirty(true, true);
        m_vScroll.UpdateRect(GetRect());
    }
    if (h) {
        m_hScroll.SetLayoutRect(CxRect(0, -height, v ? -width : 0, 0), false);
        m_hScroll.SetAnchors(v ? kAnchorStretchBottom : kAnchorStretchRight | kAnchorStretchBottom);
        m_hScroll.SetLayoutDirty(true, true);
        m_hScroll.UpdateRect(GetRect());
    }
}

// Gives the services the edit's rectangle less the visible bars and insets. Insets are added on
// all four sides, so a right or bottom inset must be negative to shrink the text: an edit from 0
// to 200 with a bar of 12 and insets of 4 and -4 leaves 4 to 184.
void CxRichEdit::ApplyTextRect()
{
    if (!m_host)
        return;
    CxRect r = GetRect();
    if (m_vScroll.IsVisible())
        r.right -= m_scrollBarSize.cx;
    if (m_hScroll.IsVisible())
        r.bottom -= m_scrollBarSize.cy;
    ui::RECT client { r.left + m_insets.left, r.top + m_insets.top, r.right + m_insets.right, r.bottom + m_insets.bottom };
    m_host->SetClientRect(&client, 1);
    // The services do not watch the rectangle themselves; the two notifications make them fetch
    // the insets and client rectangle again.
    if (ITextServices* services = m_host->GetTextServices()) {
        services->OnTxPropertyBitsChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
        services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
    }
}

void CxRichEdit::SetRect(const CxRect& rect, bool scale)
{
    // Must be computed before the base class stores the new rectangle, and on the scaled value,
    // since that is what GetRect holds.
    const bool unchanged = CxCtrlPosition::Scaled(rect, scale) == GetRect();
    CxAncestor::SetRect(rect, scale);
    // A dirty layout is processed even at the same size; ShowScrollBar depends on this to have the
    // text rectangle follow a bar that came or went.
    if (unchanged && !IsLayoutDirty())
        return;
    if (!m_host)
        return;
    // The bars are placed and the text rectangle applied before the scroll state is read, because
    // the page sizes depend on it.
    LayoutScrollBars();
    ApplyTextRect();
    m_richEx.OnEditResized();
    if (!HasServices())
        return;
    ResizeObjects();
    LONG min = 0, max = 0, pos = 0, vPage = 0, hPage = 0;
    BOOL enabled = 0;
    // Both calls fill the same min, max and pos. The vertical one must come last, since the test
    // at the end uses its values; only hPage is kept from this one.
    m_host->GetTextServices()->TxGetHScroll(&min, &max, &pos, &hPage, &enabled);
    m_host->GetTextServices()->TxGetVScroll(&min, &max, &pos, &vPage, &enabled);
    m_vScroll.SetPage(vPage);
    m_hScroll.SetPage(hPage);
    // A taller edit can leave the old position past the new end: with max 500 and a page grown to
    // 300, a position of 250 is beyond 200.
    if (m_vScroll.IsVisible() && max > 0 && pos > max - vPage)
        ScrollToBottomLater();
}

// Reads the live state of the services, not that of the bar controls. On false, *out is untouched.
bool CxRichEdit::GetScrollInfo(StScrollInfo* out, int barKind)
{
    if (!out || !HasServices())
        return false;
    LONG min = 0, max = 0, pos = 0, page = 0;
    BOOL enabled = 0;
    ITextServices* services = m_host->GetTextServices();
    if (barKind == kScrollVertical)
        services->TxGetVScroll(&min, &max, &pos, &page, &enabled);
    else if (barKind == kScrollHorizontal)
        services->TxGetHScroll(&min, &max, &pos, &page, &enabled);
    else
        return false;
    out->minimum = min;
    out->maximum = max;
    out->page = page;
    out->position = pos;
    return true;
}

// A page that just covers the range, such as 100 of 0 to 100, does not count as scrollable.
bool CxRichEdit::HasScrollRange(int barKind)
{
    StScrollInfo info;
    return GetScrollInfo(&info, barKind) && info.page < info.maximum - info.minimum;
}

void CxRichEdit::ScrollBarSetPos(int barKind, int pos)
{
    // Any kind other than horizontal means the vertical bar.
    CxScroll& bar = barKind == kScrollHorizontal ? m_hScroll : m_vScroll;
    bar.ScrollTo(pos, true, true, false);
}

// Judged by the bar's own state. Without a visible bar everything fits, which counts as being at
// the bottom.
bool CxRichEdit::IsScrolledToBottom()
{
    if (!m_vScroll.IsVisible())
        return true;
    StScrollInfo info = m_vScroll.GetScrollInfo();
    return info.position >= info.maximum - info.page;
}

void CxRichEdit::ScrollToBottomLater()
{
    // The user's drag wins; the paint after it carries the scroll out.
    if (UiLib::IsCaptureControl(&m_vScroll))
        return;
    m_scrollToBottom = true;
    Invalidate();
}

// The position is judged now, while the scroll waits for the next paint, so text added between the
// two is still followed.
void CxRichEdit::KeepAtBottom()
{
    if (IsScrolledToBottom())
        ScrollToBottomLater();
}

void CxRichEdit::ShowScrollBar(int bar, bool show)
{
    switch (bar) {
    case SB_VERT:
        m_vScroll.SetVisible(show);
        // Without the dirty mark, SetRect would return early for an unchanged rectangle and the
        // text would keep its old width.
        SetLayoutDirty(true, false);
        NotifyOwner(kRichNotifyVScrollBar, nullptr, 0);
        break;
    case SB_HORZ:
        m_hScroll.SetVisible(show);
        SetLayoutDirty(true, false);
        break;
    case SB_BOTH:
        m_vScroll.SetVisible(show);
        m_hScroll.SetVisible(show);
        SetLayoutDirty(true, false);
        break;
    default:
        break;
    }
    // Places the bars at once; the text rectangle is not touched here.
    LayoutScrollBars();
}

// Disabling also hides, and any value other than ESB_DISABLE_BOTH enables and shows the whole bar.
// A request for the horizontal bar alone is ignored, while SB_BOTH shows or hides it along with
// the vertical one.
void CxRichEdit::EnableScrollBar(int bar, int arrows)
{
    if (bar != SB_VERT && bar != SB_BOTH)
        return;
    m_vScroll.SetEnabled(arrows != ESB_DISABLE_BOTH);
    ShowScrollBar(bar, arrows != ESB_DISABLE_BOTH);
}

void CxRichEdit::SetScrollRange(int bar, int min, int max, bool)
{
    if (bar == SB_VERT) {
        if (m_vScroll.SetRange(min, max) != 0)
            return;
        SetLayoutDirty(true, false);
        NotifyOwner(kRichNotifyVScrollBar, nullptr, 0);
    } else if (bar == SB_HORZ) {
        if (m_hScroll.SetRange(min, max) != 0)
            return;
        NotifyOwner(kRichNotifyHScrollRange, nullptr, 0);
    }
}

// Carries the position from the text to the bar; OnScroll is the opposite direction.
void CxRichEdit::SetScrollPos(int bar, int pos, bool)
{
    if (m_updating || m_frozen)
        return;
    if (bar == SB_VERT) {
        // The user is dragging the bar: the text follows it, not the reverse.
        if (UiLib::IsCaptureControl(&m_vScroll))
            return;
        // Copied before SetPos, so the old position is still there for the comparison below.
        StScrollInfo info = m_vScroll.GetScrollInfo();
        m_vScroll.SetPos(pos, true, false, false);
        // Past the last full page, for example 320 where 500 less a page of 200 allows 300, the
        // position the bar now holds is sent back to the text.
        if (pos > info.maximum - info.page)
            OnScroll(kScrollVertical, 0);
        // Objects are adjusted only when the text really moved, as this visits each one through
        // OLE.
        if (pos != info.position) {
            m_richEx.OnEditScrolled();
            AdjustObjects(true);
        }
    } else if (bar == SB_HORZ) {
        if (!UiLib::IsCaptureControl(&m_hScroll))
            m_hScroll.SetPos(pos, true, false, false);
    }
}

void CxRichEdit::OnScroll(int orientation, int)
{
    if (m_updating || !HasServices())
        return;
    const bool vertical = orientation != kScrollHorizontal;
    CxScroll& bar = vertical ? m_vScroll : m_hScroll;
    // Packed as a scroll message expects it: the request in the low word, the position in the high
    // word.
    ui::WPARAM wParam = ui::WPARAM(SB_THUMBPOSITION) + ui::WPARAM(uint32_t(bar.GetScrollInfo().position) << 16);
    SendMessage(vertical ? ui::WM_VSCROLL : ui::WM_HSCROLL, wParam, 0);
}

// ---- The caret ----

void CxRichEdit::CreateCaret(gfx::HBITMAP bitmap, int width, int height)
{
    if (!m_caret.enabled)
        return;
    m_caret.bitmap = bitmap;
    m_caret.size = ui::SIZE { width, height };
    if (!m_frozen)
        Invalidate();
}

// The argument is not used: this only repaints the caret's area. Whether the caret is visible is
// kept in m_caret.shown, set by the focus methods and the blink timer.
void CxRichEdit::ShowCaret(bool)
{
    if (!m_caret.enabled)
        return;
    RepaintRect(CxRect(m_caret.position.x, m_caret.position.y, m_caret.position.x + m_caret.size.cx,
                       m_caret.position.y + m_caret.size.cy, true));
}

void CxRichEdit::SetCaretPos(int x, int y)
{
    if (m_updating || m_frozen)
        return;
    const ui::SIZE s = m_caret.size;
    // Both the old and the new area are invalidated; with only the new one, the old caret image
    // would stay on the screen.
    const ui::RECT old { m_caret.position.x, m_caret.position.y, m_caret.position.x + s.cx, m_caret.position.y + s.cy };
    m_caret.position = ui::POINT { x, y };
    const ui::RECT now { x, y, x + s.cx, y + s.cy };
    ui::InvalidateRects(GetHostWindow(), { old, now }, false);
}
