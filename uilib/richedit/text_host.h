/*
 * Declares the host side of a windowless rich edit control, together with the flag bits, metrics
 * and creation parameters it works from. Calls run in both directions: window messages come in
 * through the two TxWindowProc overloads, and the text services call back into the Tx methods to
 * ask about geometry, formats and properties. The public setters and those answers meet in the
 * private members, so style, flags and rectangles are state shared by both directions. The edit
 * and services pointers both start null, so SetRichImpl and Init have to come before anything that
 * goes through them.
 */
#pragma once
// CTxtWinHost: the text host of one CxRichEdit. It creates the text services
// through the loader's "CreateTextServices", answers their ITextHost
// questions from its own style word, flags and formats, and hands scroll
// bars, caret and invalidation back to the edit through IRichImpl; only what
// the edit has no part in (DC, timers, capture, focus, cursor, input
// context) goes to the hosting window. It draws nothing itself.
// Counted by hand and deleted at 0; UI thread of the hosting window only.

#include "uilib/windows/rich_impl.h"

#include "platform/gfx/gdi.h"
#include "platform/richedit/formats.h"
#include "platform/richedit/text_services.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <functional>

// What the host hands on of the services' notifications: (code, data, 0).
using TxNotifyHandler = std::function<void(int code, void* data, int value)>;

// Creation parameters, as a window gets them.
struct CREATESTRUCTW {
    // Shorter than the Win32 structure of the same name and in a different field order, so a
    // pointer to the system's own must not be cast to this one; copy field by field.
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t cx { 0 };
    int32_t cy { 0 };
    uint32_t style { 0 };
    // A bare pointer: the string has to stay valid for as long as the receiver reads it.
    const char16_t* lpszName { nullptr };
    uint32_t dwExStyle { 0 };
};

// Shared by all hosts: the system font's character size, the display's
// pixels per inch and the system metrics the services ask for.
struct HostMetrics {
    int aveCharWidth { 0 };
    int charHeight { 0 };
    int pixelsPerInchX { 0 };
    int pixelsPerInchY { 0 };
    uint32_t windowText { 0 };
    int borderX { 0 };
    int borderY { 0 };
    // Of these four, vScrollWidth and hScrollHeight are the thicknesses of the two bars; the other
    // two measure the arrow buttons along a bar's length.
    int vScrollWidth { 0 };  // SM_CXVSCROLL
    int hScrollWidth { 0 };  // SM_CXHSCROLL
    int vScrollHeight { 0 }; // SM_CYVSCROLL
    int hScrollHeight { 0 }; // SM_CYHSCROLL
    int doubleClickX { 0 };
    int doubleClickY { 0 };
    uint32_t doubleClickTime { 0 };
    int scrollInset { 0 };
};
// Returns a mutable reference to the one shared object, so a write through it is seen by every
// host. The fields are zero until something fills them.
HostMetrics& GetHostMetrics();

// Host flag word bits.
inline constexpr uint32_t kTxFlagBorder = 1u << 0;
// Flags combine with | and are tested with &, so a new one needs a bit of its own. Below bit 19,
// positions 1, 2, 9 and 10 have no constant here.
inline constexpr uint32_t kTxFlagInDialog = 1u << 3;
inline constexpr uint32_t kTxFlagAutoWordSel = 1u << 4;
inline constexpr uint32_t kTxFlagVertical = 1u << 5;
inline constexpr uint32_t kTxFlagIconic = 1u << 6;
inline constexpr uint32_t kTxFlagHidden = 1u << 7;
inline constexpr uint32_t kTxFlagCustomBack = 1u << 8;
inline constexpr uint32_t kTxFlagVisible = 1u << 11;
inline constexpr uint32_t kTxFlagResized = 1u << 12;
inline constexpr uint32_t kTxFlagWordWrap = 1u << 13;
inline constexpr uint32_t kTxFlagAllowBeep = 1u << 14;
inline constexpr uint32_t kTxFlagRichText = 1u << 15;
inline constexpr uint32_t kTxFlagSaveSel = 1u << 16;
inline constexpr uint32_t kTxFlagInPlace = 1u << 17;
inline constexpr uint32_t kTxFlagTransparent = 1u << 18;
inline constexpr uint32_t kTxFlagTimer = 1u << 19;

inline constexpr uint32_t kTxDefaultMaxLength = 0x7FFF;
inline constexpr uint32_t kTxScrollBarBits = 0x003020C0;
inline constexpr uint32_t kTxOptionBits = 0x010099C0;
inline constexpr int kTxSelectionBarWidth = 212;

// Final with a private destructor: the object cannot live on the stack or be deleted from outside,
// which leaves the reference count in charge of its lifetime.
class CTxtWinHost final : public richedit::ITextHostWindow, public richedit::ITextEditControl {
public:
    using BOOL = sys::BOOL;
    using LONG = sys::LONG;
    using DWORD = sys::DWORD;
    using HRESULT = sys::HRESULT;

    CTxtWinHost() = default;
    // A copy would duplicate the reference count and the raw services pointer, leaving two objects
    // answering for one set of references.
    CTxtWinHost(const CTxtWinHost&) = delete;
    CTxtWinHost& operator=(const CTxtWinHost&) = delete;

    // Stores the bare pointer without taking a reference, so the caller keeps the object valid for
    // as long as the host may call through it.
    void SetRichImpl(IRichImpl* impl) { m_impl = impl; }
    // The services can call back into the host while they are being created, so the edit pointer
    // should be set and a reference held before this call.
    BOOL Init(ui::HWND hwnd, const CREATESTRUCTW* create, TxNotifyHandler notify);
    void SetClientRect(const ui::RECT* rect, BOOL updateExtent);
    // Copies the stored rectangle without asking the window; out must not be null.
    void GetClientRect(ui::RECT* out) const { *out = m_client; }
    BOOL IsReadOnly() const;
    void SetUsePassword(bool on);
    bool IsUsePassword() const;
    void SetRichText(bool on);
    bool IsRichText() const { return (m_flags & kTxFlagRichText) != 0; }
    void SetTransparent(bool on);
    void SetStyleBits(uint32_t mask, uint32_t bits);
    // Replaces the stored handle and does nothing else: timers, capture or focus already set on
    // the previous window are not moved.
    void SetHostWindow(ui::HWND hwnd) { m_hwnd = hwnd; }
    ui::HWND GetHostWindow() const { return m_hwnd; }
    void SetAllowInsertObject(bool allow);
    // An HRESULT, not a boolean: S_OK is 0, so a plain truth test reads the answer backwards.
    // Compare with S_OK.
    HRESULT GetAllowInsertObject() const { return m_insertObject; }
    void SetScrollBarMetrics(int vBarWidth, int hBarHeight);
    HRESULT InPlaceActivate(const ui::RECT* rect);
    // No reference is added for the caller, and the result is null until the services exist.
    // Anyone keeping the pointer needs an AddRef of their own.
    richedit::ITextServices* GetTextServices() const { return m_services; }
    uint32_t GetStyle() const { return m_style; }
    uint32_t GetFlags() const { return m_flags; }
    // Refers to the host's own member: it must not outlive the host, and it shows later changes.
    const richedit::CHARFORMAT2W& GetDefaultCharFormat() const { return m_charFormat; }
    const ui::RECT& GetViewInset() const { return m_viewInset; }
    const ui::SIZE& GetExtent() const { return m_extent; }

    // IUnknown
    HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override;
    sys::ULONG Release() override;

    // ITextHost
    richedit::HDC TxGetDC() override;
    int TxReleaseDC(richedit::HDC dc) override;
    BOOL TxShowScrollBar(int bar, BOOL show) override;
    BOOL TxEnableScrollBar(int flags, int arrows) override;
    BOOL TxSetScrollRange(int bar, LONG min, int max, BOOL redraw) override;
    BOOL TxSetScrollPos(int bar, int pos, BOOL redraw) override;
    void TxInvalidateRect(const ui::RECT* rect, BOOL mode) override;
    void TxViewChange(BOOL) override {}
    BOOL TxCreateCaret(richedit::HBITMAP bitmap, int width, int height) override;
    BOOL TxShowCaret(BOOL show) override;
    BOOL TxSetCaretPos(int x, int y) override;
    BOOL TxSetTimer(uint32_t id, uint32_t ms) override;
    void TxKillTimer(uint32_t id) override;
    void TxScrollWindowEx(int dx, int dy, const ui::RECT* scroll, const ui::RECT* clip, richedit::HRGN update,
                          ui::RECT* updateRect, uint32_t flags) override;
    void TxSetCapture(BOOL capture) override;
    void TxSetFocus() override;
    void TxSetCursor(richedit::HCURSOR cursor, BOOL text) override;
    BOOL TxScreenToClient(ui::POINT* point) override;
    BOOL TxClientToScreen(ui::POINT* point) override;
    HRESULT TxActivate(LONG*) override { return sys::S_OK; }
    HRESULT TxDeactivate(LONG) override { return sys::S_OK; }
    HRESULT TxGetClientRect(ui::RECT* out) override;
    // ITextHost expects the inset and the extent in HIMETRIC, while TxGetClientRect answers in
    // client pixels, so the two kinds of value cannot be mixed without converting.
    HRESULT TxGetViewInset(ui::RECT* out) override;
    HRESULT TxGetCharFormat(const richedit::CHARFORMATW** out) override;
    HRESULT TxGetParaFormat(const richedit::PARAFORMAT** out) override;
    richedit::COLORREF TxGetSysColor(int index) override;
    HRESULT TxGetBackStyle(richedit::TXTBACKSTYLE* out) override;
    HRESULT TxGetMaxLength(DWORD* out) override;
    HRESULT TxGetScrollBars(DWORD* out) override;
    HRESULT TxGetPasswordChar(char16_t* out) override;
    HRESULT TxGetAcceleratorPos(LONG* out) override;
    HRESULT TxGetExtent(richedit::SIZEL* out) override;
    // Accepts the change without storing it, so m_charFormat stays as it was.
    HRESULT OnTxCharFormatChange(const richedit::CHARFORMATW*) override { return sys::S_OK; }
    HRESULT OnTxParaFormatChange(const richedit::PARAFORMAT* format) override;
    // The mask picks the properties being asked about, and only those bits belong in the answer:
    // with mask 0x6 and a state of 0xC the result is 0x4.
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
    HRESULT TxNotify(DWORD code, void* data) override;
    richedit::HIMC TxImmGetContext() override;
    void TxImmReleaseContext(richedit::HIMC context) override;
    HRESULT TxGetSelectionBarWidth(LONG* out) override;

    // The host's own slots.
    ui::LRESULT TxWindowProc(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
    BOOL TxIsDoubleClickPending() override { return 1; }
    BOOL TxGetWindow(ui::HWND* out) override;
    BOOL TxSetForegroundWindow() override;
    richedit::HPALETTE TxGetPalette() override { return nullptr; }
    // The value 1 is S_FALSE, which SUCCEEDED still accepts, so a caller has to compare with S_OK
    // to notice that the output was left unwritten.
    HRESULT TxGetEastAsianFlags(LONG*) override { return 1; }
    richedit::HCURSOR TxSetCursor2(richedit::HCURSOR, BOOL) override { return richedit::HCURSOR {}; }
    void TxFreeTextServicesNotification() override {}
    DWORD TxGetEditStyle(DWORD, DWORD*) override { return m_style; }
    BOOL TxGetWindowStyles(DWORD* style, DWORD* exStyle) override;
    HRESULT TxShowDropCaret(BOOL, richedit::HDC, const ui::RECT*) override { return 1; }
    HRESULT TxDestroyCaret() override { return 1; }
    HRESULT TxGetHorzExtent(LONG*) override { return 1; }

    // ITextEditControl: the message procedure on the hosting window.
    ui::LRESULT TxWindowProc(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam) override;

private:
    ~CTxtWinHost();

    ui::LRESULT WindowProc(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, bool own);
    ui::LRESULT PassOn(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam);
    HRESULT CharFormatFromFont(const void* font);
    void InitParaFormat();
    void ReadSystemMetrics();
    ui::RECT DefaultInset() const;
    void DrawSunkenBorder(ui::HWND hwnd, gfx::HDC dc) const;
    bool OnKeyDown(ui::HWND hwnd, ui::WPARAM key, ui::LRESULT* result);
    ui::LRESULT SetOptions(uint32_t operation, uint32_t options);
    ui::LRESULT SetRect(const ui::RECT* rect);
    void PropertyChange(DWORD mask, DWORD bits);
    // HIMETRIC has 2540 units to the inch, so at 96 pixels per inch 48 pixels equal 1270 units. X
    // and Y have separate helpers because the two resolutions are stored separately.
    int DxToHimetric(int v) const;
    int DyToHimetric(int v) const;
    int HimetricToDx(int v) const;
    int HimetricToDy(int v) const;

    // Calling an empty std::function throws, and this one is empty until a handler is stored.
    // Whatever the handler captures lives as long as it does.
    TxNotifyHandler m_notify;
    IRichImpl* m_impl { nullptr };
    // Starts at 0, so the creator must take the first reference; otherwise a balanced AddRef and
    // Release pair made by someone else would bring the count back to 0 and delete the host.
    uint32_t m_refs { 0 };
    ui::HWND m_hwnd { 0 };
    richedit::ITextServices* m_services { nullptr };
    uint32_t m_style { 0 };
    uint32_t m_exStyle { 0 };
    uint32_t m_flags { 0 };
    int32_t m_selBarWidth { 0 };
    richedit::COLORREF m_background { 0 };
    uint32_t m_maxLength { kTxDefaultMaxLength };
    uint32_t m_eventMask { 0 };
    ui::RECT m_client;
    ui::RECT m_viewInset;
    ui::SIZE m_extent;
    richedit::CHARFORMAT2W m_charFormat;
    richedit::PARAFORMAT m_paraFormat;
    // By the ITextHost convention, -1 means there is no accelerator character; 0 would be the
    // first character.
    int32_t m_acceleratorPos { -1 };
    char16_t m_passwordChar { 0 };
    HRESULT m_insertObject { sys::S_OK };
};
