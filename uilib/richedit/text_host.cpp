#include "uilib/richedit/text_host.h"

#include "uilib/paint/ancestor.h"
#include "uilib/base/dpi.h"
#include "uilib/base/text.h"

#include "platform/gfx/device_caps.h"
#include "platform/gfx/gdi.h"
#include "platform/richedit/loader.h"
#include "platform/richedit/messages.h"
#include "platform/sys/com.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>

using namespace richedit;
using sys::S_FALSE;
using sys::S_OK;

namespace {

constexpr uint32_t kWsBorder = 0x00800000;
constexpr uint32_t kStyleNotRich = 0x0001; // with kWsBorder: a plain-text edit
constexpr uint32_t kStyleRich = 0x0800;
constexpr uint32_t kDefaultCharEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR | CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE |
                                         CFE_STRIKEOUT;
constexpr uint32_t kDefaultCharMask = 0xFC00003F;
constexpr uint32_t kDefaultParaMask = 0x8001003F;
constexpr int kDefaultTabTwips = 720;
constexpr uint32_t kCharFormatSize = sizeof(CHARFORMATW);
constexpr uint32_t kParaFormatSize = sizeof(PARAFORMAT);

// The services and every DC here count at the display's logical DPI, the
// one the UI library scales by.
void UseUiDpiForDevices()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    gfx::SetDeviceCapsSource([] {
        gfx::DeviceCaps caps;
        caps.dpiX = caps.dpiY = UiLib::GetDpi();
        // The primary monitor holds the virtual screen's origin.
        CxRect screen = UiLib::GetMonitorRect(UiLib::MonitorFromPoint(0, 0), false);
        caps.widthPixels = screen.Width();
        caps.heightPixels = screen.Height();
        return caps;
    });
}

bool IsIconicUp(ui::HWND hwnd)
{
    for (ui::HWND w = hwnd; w != 0; w = ui::GetParent(w))
        if (ui::IsIconic(w))
            return true;
    return false;
}

bool CtrlDown()
{
    return ui::GetKeyState(ui::VK_CONTROL) < 0;
}

// ECO_* option changes of the style word, each with the property bit it is.
struct OptionBit {
    uint32_t style;
    DWORD bit;
};
constexpr OptionBit kOptionBits[] = {
    { ES_NOHIDESEL, TXTBIT_HIDESELECTION },
    { ES_READONLY, TXTBIT_READONLY },
    { ES_VERTICAL, TXTBIT_VERTICAL },
};

void FillEdge(gfx::HDC dc, const gfx::Rect& edge)
{
    if (edge.right > edge.left && edge.bottom > edge.top)
        gfx::ExtTextOutW(dc, edge.left, edge.top, gfx::ETO_OPAQUE, &edge, L"");
}

} // namespace

HostMetrics& GetHostMetrics()
{
    static HostMetrics metrics;
    return metrics;
}

CTxtWinHost::~CTxtWinHost()
{
    if (m_services) {
        m_services->OnTxInPlaceDeactivate();
        m_services->Release();
        m_services = nullptr;
    }
}

int CTxtWinHost::DxToHimetric(int v) const
{
    return UiLib::MulDiv(v, 2540, GetHostMetrics().pixelsPerInchX);
}
int CTxtWinHost::DyToHimetric(int v) const
{
    return UiLib::MulDiv(v, 2540, GetHostMetrics().pixelsPerInchY);
}
int CTxtWinHost::HimetricToDx(int v) const
{
    return UiLib::MulDiv(v, GetHostMetrics().pixelsPerInchX, 2540);
}
int CTxtWinHost::HimetricToDy(int v) const
{
    return UiLib::MulDiv(v, GetHostMetrics().pixelsPerInchY, 2540);
}

BOOL CTxtWinHost::Init(ui::HWND hwnd, const CREATESTRUCTW* create, TxNotifyHandler notify)
{
    UseUiDpiForDevices();
    m_refs = 1;
    m_notify = std::move(notify);
    m_hwnd = hwnd;
    if (sys::Failed(CharFormatFromFont(nullptr)))
        return 0;
    InitParaFormat();
    m_style = ES_MULTILINE;
    m_flags |= kTxFlagHidden | kTxFlagRichText;
    if (create) {
        m_exStyle = create->dwExStyle;
        m_style = create->style;
        if (m_style & kWsBorder)
            m_flags |= kTxFlagBorder;
        bool rich = (m_style & kStyleRich) != 0 && !((m_style & kWsBorder) && (m_style & kStyleNotRich));
        m_flags = rich ? (m_flags | kTxFlagRichText) : (m_flags & ~kTxFlagRichText);
        if (m_style & ES_SUNKEN)
            m_flags |= kTxFlagBorder;
        if (!(m_style & (WS_HSCROLL | ES_AUTOHSCROLL)))
            m_flags |= kTxFlagWordWrap;
    }
    if (m_style & ES_CENTER)
        m_paraFormat.wAlignment = PFA_CENTER;
    else if (m_style & ES_RIGHT)
        m_paraFormat.wAlignment = PFA_RIGHT;

    gfx::HDC dc = ui::GetDC(hwnd);
    if (!dc)
        return 0;
    gfx::HGDIOBJ old = gfx::SelectObject(dc, gfx::GetStockObject(gfx::SYSTEM_FONT));
    if (!old) {
        ui::ReleaseDC(hwnd, dc);
        return 0;
    }
    gfx::TextMetrics tm;
    gfx::GetTextMetricsW(dc, &tm);
    gfx::SelectObject(dc, old);
    HostMetrics& metrics = GetHostMetrics();
    metrics.aveCharWidth = tm.aveCharWidth;
    metrics.charHeight = tm.height;
    metrics.pixelsPerInchX = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX);
    metrics.pixelsPerInchY = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY);
    ui::ReleaseDC(hwnd, dc);

    m_viewInset = DefaultInset();
    m_flags |= kTxFlagInPlace;

    void* entry = nullptr;
    void* iidEntry = nullptr;
    if (HMODULE module = LoadTextServicesModule(kTextServicesModule)) {
        entry = GetTextServicesEntry(module, kCreateTextServicesEntry);
        iidEntry = GetTextServicesEntry(module, kTextServicesIidEntry);
    }
    auto createServices = reinterpret_cast<PCreateTextServices>(entry);
    if (!createServices || !iidEntry)
        return 0;
    sys::ComPtr<IUnknown> created;
    if (sys::Failed(createServices(nullptr, this, created.Put())) || !created)
        return 0;
    void* services = nullptr;
    HRESULT hr = created->QueryInterface(*static_cast<const sys::IID*>(iidEntry), &services);
    created.Reset();
    if (sys::Failed(hr) || !services)
        return 0;
    m_services = static_cast<ITextServices*>(services);

    if (create && create->lpszName && *create->lpszName && sys::Failed(m_services->TxSetText(create->lpszName)))
        return 0;
    if (create) {
        m_client = ui::RECT { create->x, create->y, create->x + create->cx, create->y + create->cy };
        m_extent = ui::SIZE { DxToHimetric(create->cx), DyToHimetric(create->cy) };
    }
    if (sys::Failed(m_services->OnTxInPlaceActivate(&m_client)))
        return 0;
    return 1;
}

// The sunken edge inside the window: frame colour at the top and left, face
// colour at the right and bottom where no scroll bar takes that side.
void CTxtWinHost::DrawSunkenBorder(ui::HWND hwnd, gfx::HDC dc) const
{
    ui::RECT w;
    if (!dc || !ui::GetClientRect(hwnd, &w))
        return;
    const HostMetrics& m = GetHostMetrics();
    bool vBar = (m_style & WS_VSCROLL) != 0, hBar = (m_style & WS_HSCROLL) != 0;
    gfx::ColorRef old = gfx::SetBkColor(dc, ui::GetSysColor(ui::COLOR_WINDOWFRAME));
    FillEdge(dc, gfx::Rect { 0, 0, w.right, 1 });
    FillEdge(dc, gfx::Rect { 0, 0, 1, w.bottom });
    gfx::SetBkColor(dc, ui::GetSysColor(ui::COLOR_BTNFACE));
    if (!vBar)
        FillEdge(dc, gfx::Rect { w.right - 1, 0, w.right, w.bottom - (hBar ? m.hScrollHeight : 0) });
    if (!hBar)
        FillEdge(dc, gfx::Rect { 0, w.bottom - 1, w.right - (vBar ? m.vScrollWidth : 0), w.bottom });
    gfx::SetBkColor(dc, old);
}

ui::RECT CTxtWinHost::DefaultInset() const
{
    if (!(m_flags & kTxFlagBorder))
        return {};
    const HostMetrics& m = GetHostMetrics();
    int dx = DxToHimetric(m.aveCharWidth / 2);
    return ui::RECT { dx, DyToHimetric(m.charHeight / 4), dx, DyToHimetric(m.charHeight / 4 - 1) };
}

HRESULT CTxtWinHost::CharFormatFromFont(const void* handle)
{
    auto font = static_cast<gfx::HFONT>(const_cast<void*>(handle));
    if (!font)
        font = static_cast<gfx::HFONT>(gfx::GetStockObject(gfx::SYSTEM_FONT));
    if (!font || font->Kind() != gfx::GdiKind::Font)
        return sys::E_FAIL;
    const gfx::LogFont& lf = font->font;
    CHARFORMAT2W cf {};
    cf.cbSize = sizeof(CHARFORMAT2W);
    gfx::HDC desktop = ui::GetDC(0);
    int dpiY = desktop ? gfx::GetDeviceCaps(desktop, gfx::LOGPIXELSY) : 96;
    if (desktop)
        ui::ReleaseDC(0, desktop);
    cf.yHeight = dpiY > 0 ? lf.height * 1440 / dpiY : 0;
    cf.yOffset = 0;
    cf.crTextColor = GetHostMetrics().windowText;
    cf.dwEffects = kDefaultCharEffects;
    if (lf.weight < 700)
        cf.dwEffects &= ~CFE_BOLD;
    if (!lf.italic)
        cf.dwEffects &= ~CFE_ITALIC;
    if (!lf.underline)
        cf.dwEffects &= ~CFE_UNDERLINE;
    if (!lf.strikeOut)
        cf.dwEffects &= ~CFE_STRIKEOUT;
    cf.dwMask = kDefaultCharMask;
    cf.bCharSet = lf.charSet;
    cf.bPitchAndFamily = lf.pitchAndFamily;
    std::u16string face = UiLib::ToUtf16(lf.faceName);
    size_t units = std::min(face.size(), size_t(kFaceNameUnits - 1));
    if (units > 0 && units < face.size() && face[units - 1] >= 0xD800 && face[units - 1] <= 0xDBFF)
        --units; // never half a character
    std::memcpy(cf.szFaceName, face.data(), units * sizeof(char16_t));
    m_charFormat = cf;
    return S_OK;
}

void CTxtWinHost::InitParaFormat()
{
    m_paraFormat = PARAFORMAT {};
    m_paraFormat.cbSize = sizeof(PARAFORMAT);
    m_paraFormat.dwMask = kDefaultParaMask;
    m_paraFormat.wAlignment = PFA_LEFT;
    m_paraFormat.cTabCount = 1;
    m_paraFormat.rgxTabs[0] = kDefaultTabTwips;
}

void CTxtWinHost::ReadSystemMetrics()
{
    HostMetrics& m = GetHostMetrics();
    m.windowText = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    m.borderX = ui::GetSystemMetrics(ui::SM_CXBORDER);
    m.borderY = ui::GetSystemMetrics(ui::SM_CYBORDER);
    m.hScrollWidth = ui::GetSystemMetrics(ui::SM_CXHSCROLL);
    m.vScrollWidth = ui::GetSystemMetrics(ui::SM_CXVSCROLL);
    m.hScrollHeight = ui::GetSystemMetrics(ui::SM_CYHSCROLL);
    m.vScrollHeight = ui::GetSystemMetrics(ui::SM_CYVSCROLL);
    m.doubleClickX = ui::GetSystemMetrics(ui::SM_CXDOUBLECLK);
    m.doubleClickY = ui::GetSystemMetrics(ui::SM_CYDOUBLECLK);
    m.doubleClickTime = ui::GetDoubleClickTime();
    m.scrollInset = ui::GetProfileInt(L"windows", L"ScrollInset", 11);
}

void CTxtWinHost::SetClientRect(const ui::RECT* rect, BOOL updateExtent)
{
    if (!rect)
        return;
    if (updateExtent && m_extent.cy == DyToHimetric(m_client.Height()))
        m_extent = ui::SIZE { DxToHimetric(rect->Width()), DyToHimetric(rect->Height()) };
    m_client = *rect;
}

BOOL CTxtWinHost::IsReadOnly() const
{
    return (m_style & ES_READONLY) != 0;
}

void CTxtWinHost::PropertyChange(DWORD mask, DWORD bits)
{
    if (m_services)
        m_services->OnTxPropertyBitsChange(mask, bits);
}

void CTxtWinHost::SetUsePassword(bool on)
{
    m_style = on ? (m_style | ES_PASSWORD) : (m_style & ~ES_PASSWORD);
    PropertyChange(TXTBIT_USEPASSWORD, on ? TXTBIT_USEPASSWORD : 0);
}

bool CTxtWinHost::IsUsePassword() const
{
    return (m_style & ES_PASSWORD) != 0;
}

void CTxtWinHost::SetRichText(bool on)
{
    m_flags = on ? (m_flags | kTxFlagRichText) : (m_flags & ~kTxFlagRichText);
    PropertyChange(TXTBIT_RICHTEXT, on ? TXTBIT_RICHTEXT : 0);
}

void CTxtWinHost::SetTransparent(bool on)
{
    m_flags = on ? (m_flags | kTxFlagTransparent) : (m_flags & ~kTxFlagTransparent);
    PropertyChange(TXTBIT_BACKSTYLECHANGE, 0);
}

void CTxtWinHost::SetStyleBits(uint32_t mask, uint32_t bits)
{
    uint32_t style = bits | (m_style & ~mask);
    if (style == m_style)
        return;
    m_style = style;
    bool wrap = !(m_style & (WS_HSCROLL | ES_AUTOHSCROLL));
    m_flags = wrap ? (m_flags | kTxFlagWordWrap) : (m_flags & ~kTxFlagWordWrap);
    DWORD changed = TXTBIT_EXTENTCHANGE | TXTBIT_VIEWINSETCHANGE;
    if (m_style & ES_MULTILINE)
        changed |= TXTBIT_MULTILINE;
    if (m_style & ES_READONLY)
        changed |= TXTBIT_READONLY;
    if (m_style & (ES_CENTER | ES_RIGHT)) {
        m_paraFormat.wAlignment = (m_style & ES_CENTER) ? PFA_CENTER : PFA_RIGHT;
        changed |= TXTBIT_PARAFORMATCHANGE;
    }
    PropertyChange(changed, changed);
}

void CTxtWinHost::SetAllowInsertObject(bool allow)
{
    m_insertObject = allow ? S_OK : sys::E_NOTIMPL;
}

void CTxtWinHost::SetScrollBarMetrics(int vBarWidth, int hBarHeight)
{
    GetHostMetrics().vScrollWidth = vBarWidth;
    GetHostMetrics().hScrollHeight = hBarHeight;
}

HRESULT CTxtWinHost::InPlaceActivate(const ui::RECT* rect)
{
    m_flags |= kTxFlagInPlace;
    HRESULT hr = m_services ? m_services->OnTxInPlaceActivate(rect) : sys::E_FAIL;
    if (sys::Failed(hr))
        m_flags &= ~kTxFlagInPlace;
    return hr;
}

// ---- IUnknown ----

HRESULT CTxtWinHost::QueryInterface(sys::REFIID iid, void** out)
{
    if (!out)
        return sys::E_POINTER;
    *out = nullptr;
    if (iid == sys::IID_IUnknown || iid == IID_ITextHost)
        *out = static_cast<ITextHost*>(this);
    else if (iid == IID_ITextEditControl)
        *out = static_cast<ITextEditControl*>(this);
    else
        return sys::E_NOINTERFACE;
    AddRef();
    return S_OK;
}

sys::ULONG CTxtWinHost::AddRef()
{
    return ++m_refs;
}

sys::ULONG CTxtWinHost::Release()
{
    uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- ITextHost ----

HDC CTxtWinHost::TxGetDC()
{
    return ui::GetDC(m_hwnd);
}

int CTxtWinHost::TxReleaseDC(HDC dc)
{
    return ui::ReleaseDC(m_hwnd, dc);
}

BOOL CTxtWinHost::TxShowScrollBar(int bar, BOOL show)
{
    if (m_impl)
        m_impl->ShowScrollBar(bar, show != 0);
    return 1;
}

BOOL CTxtWinHost::TxEnableScrollBar(int flags, int arrows)
{
    if (m_impl)
        m_impl->EnableScrollBar(flags, arrows);
    return 1;
}

BOOL CTxtWinHost::TxSetScrollRange(int bar, LONG min, int max, BOOL redraw)
{
    if (m_impl)
        m_impl->SetScrollRange(bar, min, max, redraw != 0);
    return 1;
}

BOOL CTxtWinHost::TxSetScrollPos(int bar, int pos, BOOL redraw)
{
    if (m_impl)
        m_impl->SetScrollPos(bar, pos, redraw != 0);
    return 1;
}

void CTxtWinHost::TxInvalidateRect(const ui::RECT* rect, BOOL mode)
{
    if (!rect || rect->left >= rect->right || rect->top >= rect->bottom)
        return;
    if (CxAncestor* control = m_impl ? m_impl->GetControl() : nullptr)
        control->RepaintRect(CxRect(rect->left, rect->top, rect->right, rect->bottom, true));
    else
        ui::InvalidateRect(m_hwnd, rect, mode != 0);
}

BOOL CTxtWinHost::TxCreateCaret(HBITMAP bitmap, int width, int height)
{
    if (m_impl)
        m_impl->CreateCaret(bitmap, width, height);
    // The system caret only keeps the state; the edit draws its own.
    ui::CreateCaret(m_hwnd, bitmap, width, height);
    ui::HideCaret(m_hwnd);
    return 1;
}

BOOL CTxtWinHost::TxShowCaret(BOOL show)
{
    if (m_impl)
        m_impl->ShowCaret(show != 0);
    return 0;
}

BOOL CTxtWinHost::TxSetCaretPos(int x, int y)
{
    if (m_impl)
        m_impl->SetCaretPos(x, y);
    return ui::SetCaretPos(x, y) ? 1 : 0;
}

BOOL CTxtWinHost::TxSetTimer(uint32_t id, uint32_t ms)
{
    m_flags |= kTxFlagTimer;
    return ui::SetTimer(m_hwnd, id, ms, nullptr) != 0 ? 1 : 0;
}

void CTxtWinHost::TxKillTimer(uint32_t id)
{
    ui::KillTimer(m_hwnd, id);
    m_flags &= ~kTxFlagTimer;
}

void CTxtWinHost::TxScrollWindowEx(int, int, const ui::RECT* scroll, const ui::RECT*, HRGN, ui::RECT* updateRect,
                                   uint32_t)
{
    // The window layer keeps no pixels to move: the scrolled area is drawn again.
    ui::RECT area = scroll ? *scroll : m_client;
    ui::InvalidateRect(m_hwnd, &area, false);
    if (updateRect)
        *updateRect = area;
}

void CTxtWinHost::TxSetCapture(BOOL capture)
{
    if (capture)
        ui::SetCapture(m_hwnd);
    else
        ui::ReleaseCapture();
}

void CTxtWinHost::TxSetFocus()
{
    ui::SetFocus(m_hwnd);
}

void CTxtWinHost::TxSetCursor(HCURSOR cursor, BOOL)
{
    ui::SetCursor(cursor);
}

BOOL CTxtWinHost::TxScreenToClient(ui::POINT* point)
{
    return ui::ScreenToClient(m_hwnd, point) ? 1 : 0;
}

BOOL CTxtWinHost::TxClientToScreen(ui::POINT* point)
{
    return ui::ClientToScreen(m_hwnd, point) ? 1 : 0;
}

HRESULT CTxtWinHost::TxGetClientRect(ui::RECT* out)
{
    *out = m_client;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(ui::RECT* out)
{
    *out = m_viewInset;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMATW** out)
{
    *out = reinterpret_cast<const CHARFORMATW*>(&m_charFormat);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT** out)
{
    *out = &m_paraFormat;
    return S_OK;
}

COLORREF CTxtWinHost::TxGetSysColor(int index)
{
    if (index == ui::COLOR_WINDOW && (m_flags & kTxFlagCustomBack))
        return m_background;
    return ui::GetSysColor(index);
}

HRESULT CTxtWinHost::TxGetBackStyle(TXTBACKSTYLE* out)
{
    *out = (m_flags & kTxFlagTransparent) ? TXTBACK_TRANSPARENT : TXTBACK_OPAQUE;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* out)
{
    *out = m_maxLength;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* out)
{
    *out = m_style & kTxScrollBarBits;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(char16_t* out)
{
    *out = m_passwordChar;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* out)
{
    *out = m_acceleratorPos;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(SIZEL* out)
{
    *out = m_extent;
    return S_OK;
}

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT* format)
{
    if (format)
        std::memcpy(&m_paraFormat, format, sizeof(PARAFORMAT));
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits)
{
    DWORD b = 0;
    if (m_flags & kTxFlagRichText)
        b |= TXTBIT_RICHTEXT;
    if (m_style & ES_MULTILINE)
        b |= TXTBIT_MULTILINE;
    if (m_style & ES_READONLY)
        b |= TXTBIT_READONLY;
    if (m_style & ES_PASSWORD)
        b |= TXTBIT_USEPASSWORD;
    if (!(m_style & ES_NOHIDESEL))
        b |= TXTBIT_HIDESELECTION;
    if (m_flags & kTxFlagSaveSel)
        b |= TXTBIT_SAVESELECTION;
    if (m_flags & kTxFlagAutoWordSel)
        b |= TXTBIT_AUTOWORDSEL;
    if (m_flags & kTxFlagVertical)
        b |= TXTBIT_VERTICAL;
    if (m_flags & kTxFlagWordWrap)
        b |= TXTBIT_WORDWRAP;
    if (m_flags & kTxFlagAllowBeep)
        b |= TXTBIT_ALLOWBEEP;
    *bits = b & mask;
    return S_OK;
}

HRESULT CTxtWinHost::TxNotify(DWORD code, void* data)
{
    if (code == EN_REQUESTRESIZE) {
        if (auto* request = static_cast<const REQRESIZE*>(data)) {
            ui::RECT rc { m_client.left, m_client.top, m_client.left + request->rc.right,
                          m_client.top + request->rc.bottom };
            SetClientRect(&rc, 1);
        }
        return S_OK;
    }
    if (m_notify)
        m_notify(int(code), data, 0);
    return code == EN_OLEOPFAILED ? S_FALSE : S_OK;
}

HIMC CTxtWinHost::TxImmGetContext()
{
    return reinterpret_cast<HIMC>(ui::ImmGetContext(m_hwnd));
}

void CTxtWinHost::TxImmReleaseContext(HIMC context)
{
    ui::ImmReleaseContext(m_hwnd, reinterpret_cast<ui::HIMC>(context));
}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* out)
{
    *out = m_selBarWidth;
    return S_OK;
}

BOOL CTxtWinHost::TxGetWindow(ui::HWND* out)
{
    *out = m_hwnd;
    return 1;
}

BOOL CTxtWinHost::TxSetForegroundWindow()
{
    ui::SetForegroundWindow(m_hwnd);
    return 1;
}

BOOL CTxtWinHost::TxGetWindowStyles(DWORD* style, DWORD* exStyle)
{
    *style = ui::GetWindowStyle(m_hwnd);
    *exStyle = ui::GetWindowExStyle(m_hwnd);
    return 1;
}

// ---- The message procedure ----

ui::LRESULT CTxtWinHost::TxWindowProc(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return WindowProc(m_hwnd, msg, wParam, lParam, false);
}

ui::LRESULT CTxtWinHost::TxWindowProc(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return WindowProc(hwnd, msg, wParam, lParam, true);
}

ui::LRESULT CTxtWinHost::PassOn(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    ui::LRESULT result = 0;
    if (!m_services)
        return ui::DefWindowProc(hwnd, msg, wParam, lParam);
    if (m_services->TxSendMessage(msg, wParam, lParam, &result) == S_FALSE)
        result = ui::DefWindowProc(hwnd, msg, wParam, lParam);
    return result;
}

bool CTxtWinHost::OnKeyDown(ui::HWND hwnd, ui::WPARAM key, ui::LRESULT* result)
{
    if (!(m_flags & kTxFlagInDialog))
        return false;
    *result = 0;
    switch (int(key)) {
    case ui::VK_TAB:
        ui::SendMessage(hwnd, ui::WM_NEXTDLGCTL, ui::GetKeyState(ui::VK_SHIFT) < 0 ? 1 : 0, 0);
        return true;
    case ui::VK_RETURN: {
        if (CtrlDown() || (m_style & ES_WANTRETURN))
            return false;
        ui::LRESULT defId = ui::SendMessage(hwnd, ui::DM_GETDEFID, 0, 0);
        int id = int(defId & 0xFFFF);
        if (id != 0) {
            if (ui::HWND button = ui::GetDlgItem(hwnd, id)) {
                ui::SendMessage(hwnd, ui::WM_NEXTDLGCTL, button, 1);
                if (ui::GetFocus() != hwnd)
                    ui::PostMessage(button, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
            }
        }
        return true;
    }
    case ui::VK_ESCAPE:
        ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
        return true;
    default: return false;
    }
}

ui::LRESULT CTxtWinHost::SetOptions(uint32_t operation, uint32_t options)
{
    bool wordSel = (options & ECO_AUTOWORDSELECTION) != 0;
    bool selBar = (options & ECO_SELECTIONBAR) != 0;
    options &= ~ECO_SELECTIONBAR;
    options &= kTxOptionBits;
    uint32_t style = m_style;
    bool oldWordSel = (m_flags & kTxFlagAutoWordSel) != 0;
    bool newWordSel = oldWordSel;
    switch (operation) {
    case ECOOP_SET:
        style = (style & ~kTxOptionBits) | options;
        newWordSel = wordSel;
        break;
    case ECOOP_OR:
        style |= options;
        newWordSel = oldWordSel || wordSel;
        break;
    case ECOOP_AND:
        style &= (options | ~kTxOptionBits);
        newWordSel = oldWordSel && wordSel;
        break;
    case ECOOP_XOR:
        style ^= options;
        newWordSel = oldWordSel != wordSel;
        break;
    default: break;
    }
    DWORD changed = 0;
    if (newWordSel != oldWordSel) {
        m_flags = newWordSel ? (m_flags | kTxFlagAutoWordSel) : (m_flags & ~kTxFlagAutoWordSel);
        changed |= TXTBIT_AUTOWORDSEL;
    }
    if (style != m_style) {
        uint32_t diff = style ^ m_style;
        m_style = style;
        for (const OptionBit& o : kOptionBits)
            if (diff & o.style)
                changed |= o.bit;
    }
    if (selBar) {
        m_selBarWidth = kTxSelectionBarWidth;
        changed |= TXTBIT_SELBARCHANGE;
    }
    if (changed) {
        DWORD values = 0;
        TxGetPropertyBits(changed, &values);
        values |= changed & TXTBIT_SELBARCHANGE;
        PropertyChange(changed, values);
    }
    ui::LRESULT answer = m_style & kTxOptionBits;
    if (m_flags & kTxFlagAutoWordSel)
        answer |= ECO_AUTOWORDSELECTION;
    return answer;
}

ui::LRESULT CTxtWinHost::SetRect(const ui::RECT* rect)
{
    if (!rect) {
        m_viewInset = DefaultInset();
    } else {
        const HostMetrics& m = GetHostMetrics();
        ui::RECT shrunk = m_client;
        if (m_flags & kTxFlagBorder) {
            ui::RECT inset = DefaultInset();
            shrunk.left += HimetricToDx(inset.left);
            shrunk.top += HimetricToDy(inset.top);
            shrunk.right -= HimetricToDx(inset.right);
            shrunk.bottom -= HimetricToDy(inset.bottom);
        }
        shrunk.right = std::max(shrunk.right, shrunk.left + m.aveCharWidth);
        shrunk.bottom = std::max(shrunk.bottom, shrunk.top + m.charHeight);
        ui::RECT r { std::max(shrunk.left, rect->left), std::max(shrunk.top, rect->top),
                     std::min(shrunk.right, rect->right), std::min(shrunk.bottom, rect->bottom) };
        if (r.left >= r.right || r.top >= r.bottom)
            r = shrunk;
        m_viewInset = ui::RECT { DxToHimetric(r.left - shrunk.left), DyToHimetric(r.top - shrunk.top),
                                 DxToHimetric(shrunk.right - r.right), DyToHimetric(shrunk.bottom - r.bottom) };
    }
    PropertyChange(TXTBIT_VIEWINSETCHANGE, TXTBIT_VIEWINSETCHANGE);
    return 0;
}

ui::LRESULT CTxtWinHost::WindowProc(ui::HWND hwnd, uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, bool own)
{
    ui::LRESULT result = 0;
    switch (msg) {
    case ui::WM_SIZE: {
        ui::RECT rc { m_client.left, m_client.top, m_client.left + int(lParam & 0xFFFF),
                      m_client.top + int((lParam >> 16) & 0xFFFF) };
        SetClientRect(&rc, 1);
        bool iconic = IsIconicUp(hwnd);
        m_flags = iconic ? (m_flags | kTxFlagIconic) : (m_flags & ~kTxFlagIconic);
        if (!iconic)
            m_flags |= kTxFlagResized;
        return 0;
    }
    case ui::WM_SETTEXT: {
        result = PassOn(hwnd, msg, wParam, lParam);
        if (result && lParam) {
            // The services count the text's UTF-16 units; a longer text raises the limit.
            std::u16string_view text(reinterpret_cast<const char16_t*>(lParam));
            if (text.size() > m_maxLength)
                m_maxLength = uint32_t(text.size());
        }
        return 1;
    }
    case ui::WM_PAINT: {
        auto dc = reinterpret_cast<gfx::HDC>(wParam);
        if (!dc || !m_services)
            return 0;
        gfx::Rect frame { m_client.left, m_client.top, m_client.right, m_client.bottom };
        gfx::FrameRect(dc, &frame, static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::BLACK_BRUSH)));
        bool active = (m_flags & kTxFlagInPlace) != 0;
        const RECTL* bounds = active ? nullptr : &m_client;
        m_services->TxDraw(sys::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, bounds, nullptr,
                           reinterpret_cast<ui::RECT*>(lParam), nullptr, 0, active ? TXTVIEW_ACTIVE : TXTVIEW_INACTIVE);
        if (m_style & ES_SUNKEN)
            DrawSunkenBorder(hwnd, dc);
        return 0;
    }
    case ui::WM_ERASEBKGND:
        if (own)
            return PassOn(hwnd, msg, wParam, lParam);
        return 1;
    case ui::WM_SYSCOLORCHANGE:
        GetHostMetrics().windowText = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
        if (!(m_flags & kTxFlagCustomBack))
            m_background = ui::GetSysColor(ui::COLOR_WINDOW);
        TxInvalidateRect(nullptr, 1);
        return PassOn(hwnd, msg, wParam, lParam);
    case ui::WM_SHOWWINDOW:
        if (!wParam && (m_flags & kTxFlagResized)) {
            m_flags &= ~kTxFlagResized;
            PropertyChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
        }
        return 0;
    case ui::WM_SETCURSOR: {
        if (own && ui::DefWindowProc(hwnd, msg, wParam, lParam) != 0)
            return 1;
        if (ui::HWND(wParam) != hwnd && !own)
            return 0;
        ui::POINT p;
        ui::GetCursorPos(&p);
        ui::ScreenToClient(hwnd, &p);
        if (m_services)
            m_services->OnTxSetCursor(sys::DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, p.x, p.y);
        return 1;
    }
    case ui::WM_SETFONT:
        if (sys::Failed(CharFormatFromFont(reinterpret_cast<const void*>(wParam))))
            return 0;
        PropertyChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
        return 1;
    case ui::WM_WINDOWPOSCHANGING:
        return ui::DefWindowProc(hwnd, msg, wParam, lParam);
    case ui::WM_NCCALCSIZE:
        ReadSystemMetrics();
        return 0;
    case ui::WM_NCPAINT:
        return ui::DefWindowProc(hwnd, msg, wParam, lParam);
    case ui::WM_GETDLGCODE: {
        result = ui::DLGC_WANTCHARS | ui::DLGC_WANTARROWS | ui::DLGC_WANTTAB;
        if (m_style & ES_MULTILINE)
            result |= ui::DLGC_WANTALLKEYS;
        if (!(m_style & ES_SAVESEL))
            result |= ui::DLGC_HASSETSEL;
        if (lParam) {
            m_flags |= kTxFlagInDialog;
            if (wParam == ui::WPARAM(ui::VK_BACK))
                result |= ui::DLGC_WANTMESSAGE;
        }
        return result;
    }
    case EM_GETRECT: {
        auto* out = reinterpret_cast<ui::RECT*>(lParam);
        if (out)
            *out = ui::RECT { m_client.left + HimetricToDx(m_viewInset.left), m_client.top + HimetricToDy(m_viewInset.top),
                              m_client.right - HimetricToDx(m_viewInset.right),
                              m_client.bottom - HimetricToDy(m_viewInset.bottom) };
        return 0;
    }
    case EM_SETRECT:
        if (own)
            return SetRect(reinterpret_cast<const ui::RECT*>(lParam));
        return PassOn(hwnd, msg, wParam, lParam);
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT: {
        uint32_t limit = uint32_t(msg == EM_LIMITTEXT ? wParam : uintptr_t(lParam));
        m_maxLength = limit == 0 ? 0x10000 : limit;
        PropertyChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
        return 0;
    }
    case EM_SETREADONLY: {
        m_style = wParam ? (m_style | ES_READONLY) : (m_style & ~ES_READONLY);
        PropertyChange(TXTBIT_READONLY, wParam ? TXTBIT_READONLY : 0);
        return 1;
    }
    case EM_GETEVENTMASK:
        return m_eventMask;
    case EM_SETEVENTMASK:
        m_eventMask = uint32_t(lParam);
        return PassOn(hwnd, msg, wParam, lParam);
    case EM_HIDESELECTION:
        if (lParam) {
            DWORD bits = 0;
            if (wParam) {
                m_style &= ~ES_NOHIDESEL;
                bits = TXTBIT_HIDESELECTION;
            } else {
                m_style |= ES_NOHIDESEL;
            }
            PropertyChange(TXTBIT_HIDESELECTION, bits);
        }
        return PassOn(hwnd, msg, wParam, lParam);
    case EM_SETBKGNDCOLOR: {
        COLORREF previous = m_background;
        m_flags = wParam == 0 ? (m_flags | kTxFlagCustomBack) : (m_flags & ~kTxFlagCustomBack);
        m_background = wParam ? ui::GetSysColor(ui::COLOR_WINDOW) : COLORREF(lParam);
        if (m_services) {
            ui::LRESULT ignored = 0;
            m_services->TxSendMessage(ui::WM_SYSCOLORCHANGE, 0, 0, &ignored);
        }
        if (previous != m_background)
            TxInvalidateRect(nullptr, 1);
        return previous;
    }
    case EM_SETCHARFORMAT: {
        auto* cf = reinterpret_cast<const CHARFORMATW*>(lParam);
        if (!cf || cf->cbSize != kCharFormatSize)
            return 0;
        if (wParam & SCF_SELECTION)
            return PassOn(hwnd, msg, wParam, lParam);
        PropertyChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
        return 0;
    }
    case EM_SETPARAFORMAT: {
        auto* pf = reinterpret_cast<const PARAFORMAT*>(lParam);
        if (!pf || pf->cbSize != kParaFormatSize)
            return 0;
        return PassOn(hwnd, msg, wParam, lParam);
    }
    case EM_SETOPTIONS:
        return SetOptions(uint32_t(wParam), uint32_t(lParam));
    case EM_GETOPTIONS: {
        result = m_style & kTxOptionBits;
        if (m_flags & kTxFlagAutoWordSel)
            result |= ECO_AUTOWORDSELECTION;
        return result;
    }
    case ui::WM_KEYDOWN:
        if (OnKeyDown(hwnd, wParam, &result))
            return result;
        return PassOn(hwnd, msg, wParam, lParam);
    case ui::WM_CHAR:
        if (wParam == ui::WPARAM(ui::VK_TAB) && (m_flags & kTxFlagInDialog) && !CtrlDown())
            return 0;
        if ((wParam == 0x0A || wParam == 0x0D) && (m_flags & kTxFlagInDialog) && !CtrlDown() &&
            !(m_style & ES_WANTRETURN))
            return 0;
        return PassOn(hwnd, msg, wParam, lParam);
    default:
        return PassOn(hwnd, msg, wParam, lParam);
    }
}
