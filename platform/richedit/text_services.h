#pragma once
// The windowless text services and their host. The services keep the text,
// formats, selection and undo of one edit and draw into a DC; everything a
// window would do for them (DC, caret, scroll bars, timers, capture, focus,
// invalidation, notifications) they ask of their ITextHost. Text crosses
// these interfaces as UTF-16. One services object and its host live on one
// UI thread; neither is locked.
// Slot order is that of the interfaces the edit was written against, so the
// host answers in the order its callers expect.

#include "platform/gfx/gdi.h"
#include "platform/richedit/formats.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/ole_transfer.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace richedit {

using sys::BOOL;
using sys::BSTR;
using sys::DWORD;
using sys::HRESULT;
using sys::IUnknown;
using sys::LONG;
using sys::REFIID;
using HDC = gfx::HDC;
using HBITMAP = gfx::HBITMAP;
using HRGN = gfx::HRGN;
using HCURSOR = ui::HCURSOR;
using SIZEL = ui::SIZE;
using RECTL = ui::RECT;

struct ImeContextTag;
using HIMC = ImeContextTag*; // input contexts are the window layer's; the services only pass them back
struct PaletteTag;
using HPALETTE = PaletteTag*;

using TXTBACKSTYLE = int; // TXTBACK_*

inline constexpr sys::IID IID_ITextServices = sys::MakeGuid("8D33F740-CF58-11CE-A89D-00AA006CADC5");
inline constexpr sys::IID IID_ITextHost = sys::MakeGuid("C5BDD8D0-D26E-11CE-A89E-00AA006CADC5");
inline constexpr sys::IID IID_ITextEditControl = sys::MakeGuid("F6642620-D266-11CE-A89E-00AA006CADC5");

using DrawContinue = BOOL (*)(DWORD argument);

struct ITextServices : IUnknown {
    // S_FALSE when the services do not handle the message (the host then
    // gives it to the default procedure); *result is the message's answer.
    virtual HRESULT TxSendMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) = 0;
    virtual HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, sys::DVTARGETDEVICE* target, HDC drawDc,
                           HDC targetDc, const RECTL* bounds, const RECTL* metafileBounds, ui::RECT* update,
                           DrawContinue keepGoing, DWORD keepGoingArgument, LONG view) = 0;
    virtual HRESULT TxGetHScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) = 0;
    virtual HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspectInfo, sys::DVTARGETDEVICE* target,
                                  HDC drawDc, HDC targetDc, const ui::RECT* client, int x, int y) = 0;
    virtual HRESULT TxQueryHitPoint(DWORD aspect, LONG index, void* aspectInfo, sys::DVTARGETDEVICE* target,
                                    HDC drawDc, HDC targetDc, const ui::RECT* client, int x, int y,
                                    DWORD* hit) = 0;
    virtual HRESULT OnTxInPlaceActivate(const ui::RECT* client) = 0;
    virtual HRESULT OnTxInPlaceDeactivate() = 0;
    virtual HRESULT OnTxUIActivate() = 0;
    virtual HRESULT OnTxUIDeactivate() = 0;
    virtual HRESULT TxGetText(BSTR* out) = 0;
    virtual HRESULT TxSetText(const char16_t* text) = 0;
    virtual HRESULT TxGetCurTargetX(LONG* x) = 0;
    virtual HRESULT TxGetBaseLinePos(LONG* y) = 0;
    virtual HRESULT TxGetNaturalSize(DWORD aspect, HDC drawDc, HDC targetDc, sys::DVTARGETDEVICE* target,
                                     DWORD mode, const SIZEL* extent, LONG* width, LONG* height) = 0;
    virtual HRESULT TxGetDropTarget(sys::IDropTarget** out) = 0;
    virtual HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) = 0;
    virtual HRESULT TxGetCachedSize(DWORD* width, DWORD* height) = 0;
};

struct ITextHost : IUnknown {
    virtual HDC TxGetDC() = 0;
    virtual int TxReleaseDC(HDC dc) = 0;
    virtual BOOL TxShowScrollBar(int bar, BOOL show) = 0;
    virtual BOOL TxEnableScrollBar(int flags, int arrows) = 0;
    virtual BOOL TxSetScrollRange(int bar, LONG min, int max, BOOL redraw) = 0;
    virtual BOOL TxSetScrollPos(int bar, int pos, BOOL redraw) = 0;
    virtual void TxInvalidateRect(const ui::RECT* rect, BOOL mode) = 0;
    virtual void TxViewChange(BOOL update) = 0;
    virtual BOOL TxCreateCaret(HBITMAP bitmap, int width, int height) = 0;
    virtual BOOL TxShowCaret(BOOL show) = 0;
    virtual BOOL TxSetCaretPos(int x, int y) = 0;
    virtual BOOL TxSetTimer(uint32_t id, uint32_t ms) = 0;
    virtual void TxKillTimer(uint32_t id) = 0;
    virtual void TxScrollWindowEx(int dx, int dy, const ui::RECT* scroll, const ui::RECT* clip, HRGN update,
                                  ui::RECT* updateRect, uint32_t flags) = 0;
    virtual void TxSetCapture(BOOL capture) = 0;
    virtual void TxSetFocus() = 0;
    virtual void TxSetCursor(HCURSOR cursor, BOOL text) = 0;
    virtual BOOL TxScreenToClient(ui::POINT* point) = 0;
    virtual BOOL TxClientToScreen(ui::POINT* point) = 0;
    virtual HRESULT TxActivate(LONG* oldState) = 0;
    virtual HRESULT TxDeactivate(LONG newState) = 0;
    virtual HRESULT TxGetClientRect(ui::RECT* out) = 0;
    virtual HRESULT TxGetViewInset(ui::RECT* out) = 0; // HIMETRIC
    virtual HRESULT TxGetCharFormat(const CHARFORMATW** out) = 0; // may be a CHARFORMAT2W: read cbSize
    virtual HRESULT TxGetParaFormat(const PARAFORMAT** out) = 0;
    virtual COLORREF TxGetSysColor(int index) = 0;
    virtual HRESULT TxGetBackStyle(TXTBACKSTYLE* out) = 0;
    virtual HRESULT TxGetMaxLength(DWORD* out) = 0; // UTF-16 units
    virtual HRESULT TxGetScrollBars(DWORD* out) = 0;
    virtual HRESULT TxGetPasswordChar(char16_t* out) = 0;
    virtual HRESULT TxGetAcceleratorPos(LONG* out) = 0;
    virtual HRESULT TxGetExtent(SIZEL* out) = 0; // HIMETRIC
    virtual HRESULT OnTxCharFormatChange(const CHARFORMATW* format) = 0;
    virtual HRESULT OnTxParaFormatChange(const PARAFORMAT* format) = 0;
    virtual HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) = 0;
    virtual HRESULT TxNotify(DWORD code, void* data) = 0;
    virtual HIMC TxImmGetContext() = 0;
    virtual void TxImmReleaseContext(HIMC context) = 0;
    virtual HRESULT TxGetSelectionBarWidth(LONG* out) = 0;
};

// The window host's own slots after ITextHost: its message procedure for a
// given window, then twelve with fixed answers. No interface identifier
// leads the services to them; the edit calls them on its host directly.
struct ITextHostWindow : ITextHost {
    virtual ui::LRESULT TxWindowProc(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam) = 0;
    virtual BOOL TxIsDoubleClickPending() = 0;
    virtual BOOL TxGetWindow(ui::HWND* out) = 0;
    virtual BOOL TxSetForegroundWindow() = 0;
    virtual HPALETTE TxGetPalette() = 0;
    virtual HRESULT TxGetEastAsianFlags(LONG* flags) = 0;
    virtual HCURSOR TxSetCursor2(HCURSOR cursor, BOOL text) = 0;
    virtual void TxFreeTextServicesNotification() = 0;
    virtual DWORD TxGetEditStyle(DWORD item, DWORD* data) = 0;
    virtual BOOL TxGetWindowStyles(DWORD* style, DWORD* exStyle) = 0;
    virtual HRESULT TxShowDropCaret(BOOL show, HDC dc, const ui::RECT* rect) = 0;
    virtual HRESULT TxDestroyCaret() = 0;
    virtual HRESULT TxGetHorzExtent(LONG* extent) = 0;
};

// The host's message entry for the edit, on the hosting window.
struct ITextEditControl : IUnknown {
    virtual ui::LRESULT TxWindowProc(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam) = 0;
};

// What the library's "CreateTextServices" entry is: the services for a host,
// with one reference in *out (outer must be null: no aggregation).
using PCreateTextServices = HRESULT (*)(IUnknown* outer, ITextHost* host, IUnknown** out);

} // namespace richedit
