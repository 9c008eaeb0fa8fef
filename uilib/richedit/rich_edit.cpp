/*
 * Runs a rich text control that has no window of its own: CreateTextHost makes a host object
 * around the text services, and ReleaseTextHost gives it up. Text, selection and format calls
 * become EM_ messages that SendMessage passes to those services, so Create has to succeed before
 * they have an effect; without services they do nothing or answer zero, -1 or empty. In the other
 * direction, the host reports through OnNotify, which repairs the layout or opens the menu and
 * then tells the owner. Typed characters and inserted text share one input filter. The free
 * functions at the end convert between character formats, logical fonts and units.
 */
#include "uilib/richedit/rich_edit.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/richedit/rich_ole_callback.h"
#include "uilib/richedit/touch_keyboard.h"
#include "uilib/base/text.h"

#include "platform/gfx/gdi.h"
#include "platform/richedit/messages.h"
#include "platform/sys/output.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/system.h"

#include <algorithm>
#include <cstring>

using namespace richedit;

namespace {

constexpr uint32_t kEditEventMask = ENM_CHANGE | ENM_SCROLL | ENM_SELCHANGE | ENM_LINK;
// These bits are cleared in Create, while the other language options of the services stay as they
// were.
constexpr uint32_t kLangOptionsOff = IMF_AUTOKEYBOARD | IMF_AUTOFONT | IMF_AUTOFONTSIZEADJUST | IMF_DUALFONT;
constexpr uint32_t kFontMask = 0xF8000037;
constexpr uint8_t kDefaultCharset = 1;
constexpr wchar_t kDefaultFace[] = L"Microsoft YaHei";
constexpr uint32_t kTransparent = 0x00000000;
constexpr uint32_t kOpaqueWhite = 0xFEFFFFFF;
constexpr uint32_t kCharFormat2Size = sizeof(CHARFORMAT2W);
constexpr char kCreateFailed[] = "failed to create windowless text control";

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// A face name into a format's 32 units: at most 31 and a terminator, never
// half a character.
void CopyFace(char16_t* out, const std::wstring& face)
{
    std::u16string units = UiLib::ToUtf16(face);
    size_t n = std::min(units.size(), size_t(kFaceNameUnits - 1));
    // A cut can fall between the two halves of a surrogate pair. With 40 units and a high
    // surrogate as the 31st, only 30 are copied. A name that fits whole is left alone, whatever
    // its last unit is.
    if (n > 0 && n < units.size() && IsHighSurrogate(units[n - 1]))
        --n;
    // Zeroing the whole field first supplies the terminator, since the copy below brings none.
    std::memset(out, 0, kFaceNameUnits * sizeof(char16_t));
    std::memcpy(out, units.data(), n * sizeof(char16_t));
}

// The scan is bounded by the field size as well as by the terminator, so a face that fills all its
// units is still read within the array.
std::wstring FaceOf(const char16_t* face)
{
    size_t n = 0;
    while (n < kFaceNameUnits && face[n])
        ++n;
    return UiLib::FromUtf16(std::u16string_view(face, n));
}

// The DPI rule of character heights: divided by the scale only while the
// scale is above 1 and not above the threshold.
int32_t HeightForServices(int32_t height)
{
    // At 144 DPI the scale is 1.5, so a height of 300 becomes 200 if the threshold is at least
    // 1.5. At 96 DPI, or above the threshold, 300 stays 300.
    double s = UiLib::GetDpi() / 96.0;
    if (s > 1.0 && s <= UiLib::GetScaleThreshold())
        return int32_t(height / s);
    return height;
}

// Copies the short format over the front of a zeroed long one. cbSize keeps the short size on
// purpose: LogFontFromCharFormat reads it to decide whether the weight field holds anything.
CHARFORMAT2W Widen(const CHARFORMATW& cf)
{
    CHARFORMAT2W wide {};
    std::memcpy(static_cast<void*>(&wide), &cf, sizeof(CHARFORMATW));
    wide.cbSize = sizeof(CHARFORMATW);
    return wide;
}

} // namespace

CxRichEdit::CxRichEdit()
{
    for (CxScroll* bar : { &m_vScroll, &m_hScroll }) {
        bar->Attach(GetHostWindow(), GetWndContext());
        bar->SetSink(this);
        // The page size is not left to the bars; EndUpdate sets it from what the text services
        // report.
        bar->SetAutoPage(false);
        bar->SetParent(this);
    }
}

CxRichEdit::~CxRichEdit()
{
    // The host goes first, while the members that its callbacks reach are still alive. The bars
    // are members too and outlive this body, so their parent pointer is cleared before the edit is
    // gone.
    ReleaseTextHost();
    UiLib::UnregisterControlTimers(this);
    for (CxScroll* bar : { &m_vScroll, &m_hScroll })
        bar->SetParent(nullptr);
}

// Gives up the host and the OLE callback; a second call finds no host and returns. m_host is
// cleared before anything is released, so a call that comes back into the edit meanwhile sees no
// host. The callback is detached while the host it was built with still exists. Release drops just
// one reference and others may keep the host alive, which is why its pointer to the edit is cut
// before that.
void CxRichEdit::ReleaseTextHost()
{
    if (!m_host)
        return;
    CTxtWinHost* host = m_host;
    m_host = nullptr;
    if (m_oleCallback) {
        m_oleCallback->Detach();
        m_oleCallback.Reset();
    }
    host->SetRichImpl(nullptr);
    host->Release();
}

// Builds the host and stores it in m_host only once Init has succeeded, so a notification raised
// inside Init runs with m_host still unset. On failure the new host is unhooked and released here,
// and m_host keeps its old value. The caller has to see that no earlier host is still stored,
// because the assignment does not release one.
bool CxRichEdit::CreateTextHost(ui::HWND hostWindow, int style)
{
    if (!hostWindow)
        return false;
    auto* host = new CTxtWinHost();
    host->SetRichImpl(this);
    const CxRect& r = GetRect();
    CREATESTRUCTW create;
    create.x = r.left;
    create.y = r.top;
    create.cx = r.Width();
    create.cy = r.Height();
    create.style = uint32_t(style);
    create.lpszName = u"";
    create.dwExStyle = 0;
    IRichImpl* impl = this;
    if (!host->Init(hostWindow, &create, [impl](int code, void* data, int value) { impl->OnNotify(code, data, value); })) {
        host->SetRichImpl(nullptr);
        host->Release();
        sys::OutputDebugText(kCreateFailed);
        return false;
    }
    m_host = host;
    if (style & kRichStyleNumberOnly)
        SetNumberOnly(true);
    return true;
}

// Returns 1 when the text services are there and 0 when they are not. The result of CreateTextHost
// is not looked at, since HasServices answers the same question; the rectangle is set in both
// cases, so a failed edit still has its place in the layout.
int CxRichEdit::Create(ui::HWND parent, const CxRect& rect, int style)
{
    CheckOwnerThread();
    SetFocusable(true);
    m_vScroll.SetVisible(false);
    m_hScroll.SetVisible(false);
    CreateTextHost(parent, style);
    SetRect(rect, true);
    SetLayoutRect(CxRect(rect.left, rect.top, 0, 0), true);
    if (!HasServices())
        return 0;
    uint32_t mask = uint32_t(SendMessage(EM_GETEVENTMASK, 0, 0));
    // The new event bits are added to those already set, so events that the services were
    // reporting before are kept.
    SendMessage(EM_SETEVENTMASK, 0, ui::LPARAM(mask | kEditEventMask));
    SendMessage(EM_AUTOURLDETECT, 1, 0);
    uint32_t options = uint32_t(SendMessage(EM_GETLANGOPTIONS, 0, 0));
    SendMessage(EM_SETLANGOPTIONS, 0, ui::LPARAM(options & ~kLangOptionsOff));
    m_host->SetTransparent(true);
    // The services take the callback's first reference; the edit keeps one
    // of its own until it lets the services go.
    m_oleCallback = sys::ComPtr<CxRichOleCallBack>(new CxRichOleCallBack(m_host, this));
    SendMessage(EM_SETOLECALLBACK, 0, ui::LPARAM(static_cast<IRichEditOleCallback*>(m_oleCallback.Get())));
    return 1;
}

void CxRichEdit::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    // The old context is read before the base class call, which takes the new one. When the new
    // context is null, the edit has to leave the old one's records and message filters here, or
    // that context would keep a pointer to it.
    CxWndContext* old = GetWndContext();
    if (!context && old) {
        UiLib::ForgetControl(old, this);
        old->RemoveMsgFilter(this);
    }
    CxAncestor::Attach(hostWindow, context);
    m_vScroll.Attach(hostWindow, context);
    m_hScroll.Attach(hostWindow, context);
    m_richEx.AttachBubbles(hostWindow, context);
    if (context)
        context->AddMsgFilter(this, this);
    if (m_host)
        m_host->SetHostWindow(hostWindow);
}

void CxRichEdit::Detach()
{
    m_vScroll.Detach();
    m_hScroll.Detach();
    m_surface.ReleaseTexture();
    CxAncestor::Detach();
    if (m_touchKeyboardShown) {
        HideTouchKeyboard(false);
        m_touchKeyboardShown = false;
    }
}

// The order matters: the edit leaves the message filters first, then the host gets WM_DESTROY
// while its services still exist, and only then is it released. The base class comes last, when
// nothing here needs the window context any more.
int CxRichEdit::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    if (CxWndContext* context = GetWndContext())
        context->RemoveMsgFilter(this);
    if (m_host)
        m_host->TxWindowProc(ui::WM_DESTROY, 0, 0);
    ReleaseTextHost();
    if (m_touchKeyboardShown) {
        HideTouchKeyboard(true);
        m_touchKeyboardShown = false;
    }
    SuspendIme(false);
    return CxAncestor::OnDestroy(wParam, lParam, result);
}

// ---- Text and selection ----

ui::LRESULT CxRichEdit::SendMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) const
{
    // Zero is both the answer without services and a valid result of many messages. Methods that
    // must tell the two apart test HasServices themselves. The status of TxSendMessage is dropped
    // here, so GetText calls it directly to notice a failure.
    if (!HasServices())
        return 0;
    ui::LRESULT result = 0;
    m_host->GetTextServices()->TxSendMessage(msg, wParam, lParam, &result);
    return result;
}

// The count is in UTF-16 units, and since GTL_USECRLF is not asked for, a paragraph end is not
// counted as a CR LF pair. That keeps the number in step with the character positions that SetSel
// and GetSel use.
int CxRichEdit::GetTextLength()
{
    if (!HasServices())
        return 0;
    GETTEXTLENGTHEX query;
    query.flags = GTL_NUMCHARS;
    query.codepage = CP_UTF16;
    return int(SendMessage(EM_GETTEXTLENGTHEX, ui::WPARAM(&query), 0));
}

std::wstring CxRichEdit::GetText() const
{
    if (!HasServices())
        return {};
    int length = const_cast<CxRichEdit*>(this)->GetTextLength();
    if (length <= 0)
        return {};
    // One unit more than the length leaves room for the terminator, and cb is in bytes: a text of
    // 5 units gets a buffer of 6 and a cb of 12.
    std::u16string buffer(size_t(length) + 1, u'\0');
    GETTEXTEX query;
    query.cb = uint32_t((length + 1) * 2);
    query.flags = 0;
    query.codepage = CP_UTF16;
    ui::LRESULT result = 0;
    if (sys::Failed(m_host->GetTextServices()->TxSendMessage(EM_GETTEXTEX, ui::WPARAM(&query),
                                                             ui::LPARAM(buffer.data()), &result)))
        return {};
    // The services may write less than was counted, so the string is cut at the first terminator
    // instead of trusting the length.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return UiLib::FromUtf16(buffer);
}

void CxRichEdit::SetText(const std::wstring& text, bool)
{
    std::u16string units = UiLib::ToUtf16(text);
    SendMessage(ui::WM_SETTEXT, 0, ui::LPARAM(units.c_str()));
}

int CxRichEdit::SetSel(int start, int end)
{
    if (!HasServices())
        return -1;
    CHARRANGE range { start, end };
    return int(SendMessage(EM_EXSETSEL, 0, ui::LPARAM(&range)));
}

int CxRichEdit::SetSelRange(CHARRANGE range)
{
    if (!HasServices())
        return -1;
    return int(SendMessage(EM_EXSETSEL, 0, ui::LPARAM(&range)));
}

// Either pointer may be null. Without services both ends come out as 0 and the result is still
// true, so it cannot be used to test for a working edit.
bool CxRichEdit::GetSel(int* start, int* end)
{
    CHARRANGE range {};
    if (HasServices())
        SendMessage(EM_EXGETSEL, 0, ui::LPARAM(&range));
    if (start)
        *start = range.cpMin;
    if (end)
        *end = range.cpMax;
    return true;
}

// Inserted text passes the same character filter as typed text, so a number-only edit also drops
// letters from a program's insertion. The scope object lives from before the message until after
// it and has to enclose the replacement.
bool CxRichEdit::ReplaceSel(const std::wstring& text, bool canUndo)
{
    if (!HasServices())
        return false;
    std::u16string units = UiLib::ToUtf16(FilterText(text.c_str()));
    ObjectInsertScope shift(*this, m_richEx, m_bubbleMode);
    SendMessage(EM_REPLACESEL, canUndo ? 1 : 0, ui::LPARAM(units.c_str()));
    return true;
}

// Setting both ends to cp empties the selection first, so the text is inserted and replaces
// nothing. A cp of -1 means the end of the text. The value returned comes from SetSel and says
// nothing about whether the insertion worked.
int CxRichEdit::InsertText(int cp, const std::wstring& text, bool canUndo, bool)
{
    int result = SetSel(cp, cp);
    ReplaceSel(text, canUndo);
    return result;
}

// Inserts as much as the length limit allows and returns true only if nothing was cut. With a
// limit of 100, a length of 95 and no selection, a text of 10 units is cut to 5, the owner gets
// kRichNotifyTextCut and the result is false. Room is measured in UTF-16 units, as the services
// count, not in wchar_t.
bool CxRichEdit::InsertTextLimited(const std::wstring& text, bool canUndo, bool atSelection, bool asBubble)
{
    if (!HasServices())
        return false;
    int room = 0;
    GetRemainingLength(&room);
    std::wstring cut = text;
    bool wasCut = UiLib::Utf16Length(text) > size_t(room);
    if (wasCut)
        cut = CutToUtf16Units(text, size_t(room));
    {
        // The inner block ends this scope before the owner is told of the cut, so the owner's
        // handler runs after the insertion is complete.
        BubbleTextInsertScope bubble(*this, m_richEx, m_bubbleMode && asBubble, atSelection);
        int start = 0, end = 0;
        GetSel(&start, &end);
        int point = atSelection ? start : GetTextLength();
        InsertText(point, cut, canUndo, asBubble);
    }
    if (wasCut)
        NotifyOwner(kRichNotifyTextCut, nullptr, 0);
    return !wasCut;
}

void CxRichEdit::InsertParagraphBreak(int lineSpacing, bool atEnd)
{
    if (!HasServices())
        return;
    auto spacing = [&] {
        PARAFORMAT2 pf {};
        pf.dwMask = PFM_LINESPACING;
        // Rule 4 takes dyLineSpacing as an exact distance in twips. Fifteen twips are one pixel at
        // 96 DPI, so a lineSpacing of 20 gives 300.
        pf.bLineSpacingRule = 4;
        pf.dyLineSpacing = lineSpacing * 15;
        SetParaFormat2(pf);
    };
    if (atEnd) {
        int length = GetTextLength();
        // The last character decides how many breaks are added. After "ab" two are needed, one to
        // end that paragraph and one to form the empty paragraph; after a text that already ends
        // in a paragraph mark, one is enough.
        SetSel(length - 1, length);
        std::wstring last = GetSelText();
        InsertText(-1, last != L"\r" ? L"\r\n\r\n" : L"\r\n", false, false);
        if (lineSpacing > 0) {
            int now = GetTextLength();
            // The position before the final mark lies in the paragraph just added, so the spacing
            // goes there and not to the text above it.
            SetSel(now - 1, now - 1);
            spacing();
        }
        SetSel(-1, -1);
        return;
    }
    int start = 0, end = 0;
    GetSel(&start, &end);
    InsertText(start, L"\r\n", false, false);
    if (lineSpacing > 0) {
        SetSel(start, start);
        spacing();
    }
    SetSel(start, end);
}

void CxRichEdit::GetRemainingLength(int* out)
{
    if (!out)
        return;
    *out = 0;
    if (!HasServices())
        return;
    DWORD max = 0;
    m_host->TxGetMaxLength(&max);
    int start = 0, end = 0;
    GetSel(&start, &end);
    // Selected text counts as free, since typing would replace it: with a limit of 10, a length of
    // 10 and 4 units selected, 4 remain. The sum is made in 64 bits because the limit is an
    // unsigned 32-bit number and could overflow an int. A negative room is reported as 0.
    int64_t room = int64_t(max) + (end - start) - GetTextLength();
    *out = room >= 1 ? int(room) : 0;
}

int CxRichEdit::GetLineCount()
{
    return int(SendMessage(EM_GETLINECOUNT, 0, 0));
}
int CxRichEdit::GetFirstVisibleLine()
{
    return int(SendMessage(EM_GETFIRSTVISIBLELINE, 0, 0));
}
int CxRichEdit::LineIndex(int line)
{
    return int(SendMessage(EM_LINEINDEX, ui::WPARAM(line), 0));
}
int CxRichEdit::LineLength(int cp)
{
    return int(SendMessage(EM_LINELENGTH, ui::WPARAM(cp), 0));
}
int CxRichEdit::LineFromChar(int cp)
{
    return int(SendMessage(EM_EXLINEFROMCHAR, 0, ui::LPARAM(cp)));
}
ui::POINT CxRichEdit::PosFromChar(int cp)
{
    ui::POINT p;
    SendMessage(EM_POSFROMCHAR, ui::WPARAM(&p), ui::LPARAM(cp));
    return p;
}
int CxRichEdit::CharFromPos(int x, int y)
{
    ui::POINT p { x, y };
    return int(SendMessage(EM_CHARFROMPOS, 0, ui::LPARAM(&p)));
}
void CxRichEdit::ScrollCaret()
{
    SendMessage(EM_SCROLLCARET, 0, 0);
}
bool CxRichEdit::HideSelection(bool hide)
{
    return SendMessage(EM_HIDESELECTION, hide ? 1 : 0, 0) != 0;
}
// The services hand out the interface with a reference added, so the caller has to release it. The
// result is null without services.
IRichEditOle* CxRichEdit::GetOleInterface()
{
    IRichEditOle* ole = nullptr;
    SendMessage(EM_GETOLEINTERFACE, 0, ui::LPARAM(&ole));
    return ole;
}
int CxRichEdit::FindText(uint32_t flags, FINDTEXTEXW* find)
{
    return int(SendMessage(EM_FINDTEXTEXW, flags, ui::LPARAM(find)));
}
int CxRichEdit::GetCurTargetX()
{
    LONG x = 0;
    if (HasServices())
        m_host->GetTextServices()->TxGetCurTargetX(&x);
    return x;
}

// The width is the present one, which the services are asked to fit the text into; only the height
// is measured. It stays 0 without services or when the measurement fails.
void CxRichEdit::GetNaturalSize(int* width, int* height)
{
    int w = GetRect().Width();
    if (width)
        *width = w;
    if (height)
        *height = 0;
    if (!HasServices())
        return;
    gfx::HDC dc = ui::GetDC(GetHostWindow());
    SIZEL extent { w, 0 };
    LONG cx = w, cy = 0;
    if (sys::Succeeded(m_host->GetTextServices()->TxGetNaturalSize(sys::DVASPECT_CONTENT, dc, nullptr, nullptr,
                                                                   TXTNS_FITTOCONTENT, &extent, &cx, &cy)) &&
        height)
        *height = cy;
    if (dc)
        ui::ReleaseDC(GetHostWindow(), dc);
}

int CxRichEdit::GetLineHeight(const CHARFORMATW* format)
{
    if (!HasServices())
        return 0;
    // The caret is the first source of the height. Its stored size is zeroed, then WM_SETFOCUS
    // makes the services create a caret at the insertion point; a size still at zero means none
    // was recorded, and the system caret is tried. WM_KILLFOCUS undoes the pretended focus unless
    // the edit really has it. Only when both carets give 0 is the height taken from font metrics.
    m_caret.size = ui::SIZE {};
    SendMessage(ui::WM_SETFOCUS, 0, 0);
    int caretHeight = m_caret.size.cy;
    ui::CaretState system;
    if (caretHeight == 0 && ui::GetCaretState(&system))
        caretHeight = system.size.cy;
    if (!HasFocus())
        SendMessage(ui::WM_KILLFOCUS, 0, 0);
    if (caretHeight != 0)
        return caretHeight;
    CHARFORMAT2W cf {};
    // cbSize tells which structure the pointer really leads to. Reading a short format as a long
    // one would run past its end, so it is widened instead.
    if (format)
        cf = format->cbSize >= kCharFormat2Size ? *reinterpret_cast<const CHARFORMAT2W*>(format) : Widen(*format);
    else
        GetDefaultCharFormat2(&cf);
    gfx::LogFont lf;
    LogFontFromCharFormat(cf, &lf);
    gfx::HDC dc = ui::GetDC(GetHostWindow());
    if (!dc)
        return 0;
    gfx::HFONT font = gfx::CreateFontIndirectW(&lf);
    gfx::HGDIOBJ old = gfx::SelectObject(dc, font);
    gfx::TextMetrics tm;
    gfx::GetTextMetricsW(dc, &tm);
    gfx::SelectObject(dc, old);
    gfx::DeleteObject(font);
    ui::ReleaseDC(GetHostWindow(), dc);
    return tm.height + tm.internalLeading + tm.externalLeading;
}

// ---- Formats ----

void CxRichEdit::GetDefaultCharFormat(CHARFORMATW* out)
{
    out->cbSize = sizeof(CHARFORMATW);
    SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, ui::LPARAM(out));
}

void CxRichEdit::GetDefaultCharFormat2(CHARFORMAT2W* out)
{
    out->cbSize = sizeof(CHARFORMAT2W);
    SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, ui::LPARAM(out));
}

// Works on a copy because the height is adjusted for the DPI; the caller's format stays unscaled
// and can be used again without being divided twice.
template <class Format>
void CxRichEdit::SendCharFormat(const Format& format, uint32_t scope)
{
    if (!HasServices())
        return;
    Format copy = format;
    copy.yHeight = HeightForServices(copy.yHeight);
    SendMessage(EM_SETCHARFORMAT, scope, ui::LPARAM(&copy));
}

void CxRichEdit::SetDefaultCharFormat(const CHARFORMATW& format)
{
    SendCharFormat(format, SCF_DEFAULT);
}

void CxRichEdit::SetSelCharFormat(const CHARFORMATW& format)
{
    // With SCF_WORD, an empty selection inside a word formats that whole word.
    SendCharFormat(format, SCF_SELECTION | SCF_WORD);
}

void CxRichEdit::SetSelCharFormat2(const CHARFORMAT2W& format)
{
    CHARFORMAT2W copy = format;
    copy.cbSize = sizeof(CHARFORMAT2W);
    SendCharFormat(copy, SCF_SELECTION | SCF_WORD);
}

void CxRichEdit::SetParaFormat2(PARAFORMAT2 format)
{
    format.cbSize = sizeof(PARAFORMAT2);
    SendMessage(EM_SETPARAFORMAT, 0, ui::LPARAM(&format));
    m_richEx.RelayoutSelection();
}

void CxRichEdit::SetParaFormat(PARAFORMAT format)
{
    format.cbSize = sizeof(PARAFORMAT);
    SendMessage(EM_SETPARAFORMAT, 0, ui::LPARAM(&format));
    if (HasServices())
        m_host->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_PARAFORMATCHANGE, TXTBIT_PARAFORMATCHANGE);
    m_richEx.RelayoutSelection();
}

void CxRichEdit::GetParaFormat2(PARAFORMAT2* out)
{
    out->cbSize = sizeof(PARAFORMAT2);
    SendMessage(EM_GETPARAFORMAT, 0, ui::LPARAM(out));
}

void CxRichEdit::GetParaFormat(PARAFORMAT* out)
{
    out->cbSize = sizeof(PARAFORMAT);
    SendMessage(EM_GETPARAFORMAT, 0, ui::LPARAM(out));
}

void CxRichEdit::SetTextColor(uint32_t argb)
{
    CHARFORMATW cf {};
    cf.cbSize = sizeof(CHARFORMATW);
    cf.dwMask = CFM_COLOR;
    // Swaps red and blue, since a COLORREF keeps red in the low byte, and drops the alpha:
    // 0xFF112233 becomes 0x00332211.
    cf.crTextColor = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    SetDefaultCharFormat(cf);
}

void CxRichEdit::OnFontChanged()
{
    CHARFORMAT2W cf {};
    // CF_EFFECTS adds underline and strikeout, and no CF_NO flag is given, so style, size, face
    // and charset are all taken from the font. The short form is the front part of the long one,
    // hence the plain copy; its cbSize has to be set afterwards, as the copy overwrites it.
    CharFormatFromLogFont(&cf, *GetFont(), CF_EFFECTS);
    CHARFORMATW shortForm {};
    std::memcpy(static_cast<void*>(&shortForm), &cf, sizeof(CHARFORMATW));
    shortForm.cbSize = sizeof(CHARFORMATW);
    SetDefaultCharFormat(shortForm);
}

// ---- Properties ----

void CxRichEdit::SetReadOnly(bool on)
{
    if (HasServices())
        m_host->TxWindowProc(EM_SETREADONLY, on ? 1 : 0, 0);
}

bool CxRichEdit::IsReadOnly() const
{
    return m_host && m_host->IsReadOnly();
}

void CxRichEdit::SetPassword(bool on)
{
    if (m_host)
        m_host->SetUsePassword(on);
}

bool CxRichEdit::IsPassword() const
{
    return !m_host || m_host->IsUsePassword();
}

void CxRichEdit::SetRichText(bool on)
{
    if (m_host)
        m_host->SetRichText(on);
}

bool CxRichEdit::IsRichText() const
{
    return m_host && m_host->IsRichText();
}

void CxRichEdit::ModifyStyle(int remove, int add)
{
    if (m_host)
        m_host->SetStyleBits(uint32_t(remove), uint32_t(add));
}

void CxRichEdit::RemoveScrollStyle(int bar, int flags)
{
    if (!m_host)
        return;
    if (bar == 0)
        m_host->SetStyleBits(WS_HSCROLL, 0);
    else if (bar == 1)
        m_host->SetStyleBits(WS_VSCROLL, 0);
    if (flags == 3 && HasServices())
        m_host->GetTextServices()->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, TXTBIT_WORDWRAP);
}

void CxRichEdit::LimitText(int limit)
{
    if (HasServices())
        m_host->TxWindowProc(EM_EXLIMITTEXT, 0, ui::LPARAM(limit));
}

void CxRichEdit::SetAllowInsertObject(bool allow)
{
    if (m_host)
        m_host->SetAllowInsertObject(allow);
}

void CxRichEdit::SetNumberOnly(bool on)
{
    SetImeDisabled(on);
    // The two excluded ranges leave codes 48 to 57, the digits: "5" is 53 and passes, "-" is 45
    // and is refused. Filter keys 0 and 1 belong to this mode, and turning it off removes whatever
    // is stored under them.
    if (on) {
        AddInputFilter(0, 0, 0, 47);
        AddInputFilter(1, 0, 58, 0xFFFFFFFF);
    } else {
        RemoveInputFilter(0);
        RemoveInputFilter(1);
    }
}

void CxRichEdit::AddInputFilter(int key, int mode, uint32_t first, uint32_t last)
{
    // emplace does not overwrite, so a key already in use keeps its old range; remove the key
    // first to change it.
    m_inputFilter.emplace(key, RichEditCharRange { mode, first, last });
}

void CxRichEdit::RemoveInputFilter(int key)
{
    m_inputFilter.erase(key);
}

// A range of mode 1 allows its characters and beats each range of mode 0, which excludes them; the
// order of the keys makes no difference. With 0 to 47 excluded and 45 to 45 allowed, "-" passes
// while "+" (43) does not. A character in no range is allowed.
bool CxRichEdit::IsCharAllowed(wchar_t c) const
{
    uint32_t code = uint32_t(c);
    bool excluded = false;
    for (const auto& [key, range] : m_inputFilter) {
        if (code < range.first || code > range.last)
            continue;
        if (range.mode == 1)
            return true;
        if (range.mode == 0)
            excluded = true;
    }
    return !excluded;
}

std::wstring CxRichEdit::FilterText(const wchar_t* text) const
{
    std::wstring kept;
    if (!text)
        return kept;
    for (; *text; ++text)
        if (IsCharAllowed(*text))
            kept += *text;
    return kept;
}

void CxRichEdit::SetInset(const CxRect& insets, bool scale)
{
    auto s = [scale](int v) { return scale ? UiLib::ScaleByDpi(v) : v; };
    m_insets = ui::RECT { s(insets.left), s(insets.top), s(insets.right), s(insets.bottom) };
}

CxRect CxRichEdit::GetTextRect() const
{
    const CxRect& r = GetRect();
    // All four insets are added, so a right or bottom inset has to be negative to shrink the text
    // area: a right edge of 100 with an inset of -4 gives 96.
    CxRect text(r.left + m_insets.left, r.top + m_insets.top, r.right + m_insets.right, r.bottom + m_insets.bottom);
    text.dpiScaled = r.dpiScaled;
    return text;
}

ui::RECT CxRichEdit::GetHostClientRect() const
{
    ui::RECT out;
    if (m_host)
        m_host->GetClientRect(&out);
    return out;
}

void CxRichEdit::SetScrollBarSize(int cx, int cy)
{
    m_scrollBarSize = ui::SIZE { cx, cy };
    if (m_host)
        m_host->SetScrollBarMetrics(cx, cy);
}

void CxRichEdit::SetObjectMargins(ui::SIZE margins)
{
    m_objectMargins = ui::SIZE { UiLib::ScaleByDpi(margins.cx), UiLib::ScaleByDpi(margins.cy) };
}

void CxRichEdit::EndUpdate()
{
    // The flag has to fall first, because SetLayoutDirty returns at once while it is set. The bar
    // then gets its range and page before the position that refers to them.
    m_updating = false;
    SetLayoutDirty(true, false);
    if (!HasServices())
        return;
    LONG min = 0, max = 0, pos = 0, page = 0;
    BOOL enabled = 0;
    m_host->GetTextServices()->TxGetVScroll(&min, &max, &pos, &page, &enabled);
    m_vScroll.SetRange(min, max);
    m_vScroll.SetPage(page);
    m_vScroll.ScrollTo(pos, true);
}

void CxRichEdit::SetTransparentBackground(bool on)
{
    uint32_t c = on ? kTransparent : kOpaqueWhite;
    SetStateColors(c, c, c, c);
}

// ---- Key messages ----

int CxRichEdit::PreKeyMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Returning 1 stops the message here, before the hook sees it. The owner receives the refused
    // character as the pointer value itself, not as an address to read from.
    if (msg == ui::WM_CHAR && !IsCharAllowed(wchar_t(wParam))) {
        NotifyOwner(kRichNotifyCharRejected, reinterpret_cast<void*>(wParam), 0);
        return 1;
    }
    if (m_keyHook)
        return m_keyHook->Before(this, RichEditKeyMessage { msg, wParam, lParam });
    return 0;
}

// ---- Layout ----

int CxRichEdit::GetLayoutHeight(const CxRect& available) const
{
    if (available.IsEmpty() || !HasServices())
        return CxAncestor::GetLayoutHeight(available);
    gfx::HDC dc = ui::GetDC(GetHostWindow());
    SIZEL extent { available.Width(), available.Height() };
    LONG cx = available.Width(), cy = 0;
    if (sys::Failed(m_host->GetTextServices()->TxGetNaturalSize(sys::DVASPECT_CONTENT, dc, nullptr, nullptr,
                                                                TXTNS_FITTOCONTENT, &extent, &cx, &cy)))
        cy = 0;
    if (dc)
        ui::ReleaseDC(GetHostWindow(), dc);
    return cy;
}

void CxRichEdit::SetLayoutDirty(bool dirty, bool quiet)
{
    // A request made during an update or while frozen is dropped, not remembered. EndUpdate makes
    // up for it by marking the layout dirty itself.
    if (m_updating || m_frozen)
        return;
    CxRedrawGuard guard(quiet ? nullptr : GetWndContext());
    CxAncestor::SetLayoutDirty(dirty, quiet);
    // The state is read back after the base class has acted, so a call that clears the dirty flag
    // does not set off the readjustment.
    if (IsLayoutDirty())
        ReadjustAfterChange();
}

void CxRichEdit::ReadjustAfterChange()
{
    m_vScroll.SetLayoutDirty(true, false);
    AdjustObjects(true);
    m_richEx.SetBubblesLayoutDirty(true, false);
}

// ---- Views ----

void CxRichEdit::GetViewRect(ui::RECT* out)
{
    if (!out)
        return;
    if (m_host) {
        m_host->GetClientRect(out);
        return;
    }
    const CxRect& r = GetRect();
    *out = ui::RECT { r.left, r.top, r.right, r.bottom };
}


// ---- Notifications ----

void CxRichEdit::PopupContextMenu()
{
    ui::POINT cursor;
    ui::GetCursorPos(&cursor);
    m_menu.SetCallBack(this);
    int start = 0, end = 0;
    GetSel(&start, &end);
    bool hasSelection = start != end;
    bool hasText = GetTextLength() != 0;
    m_menu.SetItemEnabled(kRichMenuCut, hasSelection);
    m_menu.SetItemEnabled(kRichMenuCopy, hasSelection);
    m_menu.SetItemEnabled(kRichMenuSelectAll, hasText);
    m_menu.SetItemEnabled(kRichMenuClear, hasText);
    m_menu.SetItemEnabled(kRichMenuPaste, ui::IsClipboardFormatAvailable(ui::CF_UNICODETEXT));
    m_menuPopping = true;
    m_menu.Popup(true, CxRect(cursor.x + 5, cursor.y + 10, cursor.x + 125, 0), true, nullptr);
    m_menuPopping = false;
}

// Takes the host's notifications before the owner does. A selection change while the caret is
// disabled only repaints and is not passed on; the others reach the owner after the work here, so
// its handler sees the menu already dealt with and the objects readjusted. A text change readjusts
// them only while the vertical bar is hidden.
void CxRichEdit::OnNotify(int code, void* data, int value)
{
    if (code == kRichNotifyContextMenu && m_menu.GetItemCount() > 0)
        PopupContextMenu();
    else if (code == int(EN_SELCHANGE) && !m_caret.enabled) {
        Invalidate();
        return;
    } else if (code == int(EN_CHANGE) && !m_vScroll.IsVisible())
        ReadjustAfterChange();
    NotifyOwner(code, data, value);
}

// Giving up the capture works only for the id that holds it: if 5 holds it and 7 gives it up, 5
// remains. Zero stands for no owner and is refused as an id.
void CxRichEdit::SetCaptureOwner(intptr_t id, bool set)
{
    if (id == 0)
        return;
    if (set)
        m_captureOwner = id;
    else if (m_captureOwner == id)
        m_captureOwner = 0;
}

bool CxRichEdit::IsLayeredHost()
{
    CxWndContext* context = GetWndContext();
    return context && context->IsLayeredPaint();
}

int CxRichEdit::OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM, bool&)
{
    constexpr ui::UINT kItemChosen = 0x591;
    constexpr ui::UINT kMenuClosed = 0x592;
    if (code != kItemChosen && code != kMenuClosed)
        return 1;
    if (code == kItemChosen) {
        auto* item = reinterpret_cast<CxListItem*>(wParam);
        switch (item ? item->GetId() : 0) {
        case kRichMenuUndo: Undo(); break;
        case kRichMenuCut: Cut(); break;
        case kRichMenuCopy: Copy(); break;
        case kRichMenuPaste: Paste(); break;
        case kRichMenuDelete: DeleteSel(); break;
        case kRichMenuSelectAll: SetSel(0, -1); break;
        case kRichMenuClear:
            SetText(L"", false);
            // Bubbles are kept by m_richEx apart from the text, so they are deleted separately.
            m_richEx.DeleteAllBubbles();
            break;
        default: NotifyOwner(kRichNotifyMenuItem, item, 0); break;
        }
    }
    m_menu.Close();
    if (ui::GetFocus() == GetHostWindow())
        SetFocus();
    else
        KillFocus();
    return 1;
}

// ---- Format functions ----

void SetRichEditFont(CxRichEdit* edit, int size, COLORREF colour, const std::wstring& face)
{
    if (!edit)
        return;
    CHARFORMATW cf {};
    cf.cbSize = sizeof(CHARFORMATW);
    cf.dwMask = kFontMask;
    cf.dwEffects = 0;
    // The size is in pixels at 96 DPI, each 15 twips: 12 becomes 180, which is 9 points.
    // SetDefaultCharFormat may still divide that by the DPI scale.
    cf.yHeight = size * 15;
    cf.yOffset = 0;
    cf.crTextColor = colour;
    cf.bCharSet = kDefaultCharset;
    CopyFace(cf.szFaceName, face.empty() ? std::wstring(kDefaultFace) : face);
    edit->SetDefaultCharFormat(cf);
}

// Fills a logical font from the format fields whose mask bits are set, and returns CF_ flags for
// the style and charset groups that were missing, so that they are not mistaken for chosen values.
// A height of 240 twips at 96 DPI becomes -16; the minus sign asks for a character height, not a
// cell height.
uint32_t LogFontFromCharFormat(const CHARFORMAT2W& cf, gfx::LogFont* lf)
{
    uint32_t flags = 0;
    *lf = gfx::LogFont {};
    if (cf.dwMask & CFM_SIZE)
        lf->height = -(cf.yHeight * UiLib::GetDpi() / 1440);
    // Style counts as known only when both bits are there; with just one, as in a selection of
    // mixed styles, neither is taken.
    if ((cf.dwMask & CFM_BOLD) && (cf.dwMask & CFM_ITALIC)) {
        lf->weight = (cf.dwEffects & CFE_BOLD) ? 700 : 400;
        lf->italic = (cf.dwEffects & CFE_ITALIC) ? 1 : 0;
    } else {
        flags |= CF_NOSTYLESEL;
    }
    if ((cf.dwMask & CFM_UNDERLINE) && (cf.dwMask & CFM_STRIKEOUT)) {
        flags |= CF_EFFECTS;
        lf->underline = (cf.dwEffects & CFE_UNDERLINE) ? 1 : 0;
        lf->strikeOut = (cf.dwEffects & CFE_STRIKEOUT) ? 1 : 0;
    }
    if (cf.dwMask & CFM_CHARSET)
        lf->charSet = cf.bCharSet;
    else
        flags |= CF_NOSCRIPTSEL;
    // An exact weight replaces the 700 or 400 chosen above. The size test comes first because a
    // short format has no such field.
    if (cf.cbSize >= kCharFormat2Size && (cf.dwMask & CFM_WEIGHT))
        lf->weight = cf.wWeight;
    if (cf.dwMask & CFM_FACE) {
        lf->pitchAndFamily = cf.bPitchAndFamily;
        lf->faceName = FaceOf(cf.szFaceName);
    }
    return flags;
}

// The reverse of LogFontFromCharFormat: the CF_NO flags leave out a group, CF_EFFECTS adds
// underline and strikeout. A height of -16 at 96 DPI gives 240 twips. Effects and mask start again
// from zero, but cbSize is not touched, so the caller has to set it before sending the format.
uint32_t CharFormatFromLogFont(CHARFORMAT2W* cf, const gfx::LogFont& lf, uint32_t flags)
{
    cf->dwEffects = 0;
    cf->dwMask = 0;
    if (!(flags & CF_NOSTYLESEL)) {
        cf->dwMask |= CFM_BOLD | CFM_ITALIC;
        if (lf.weight == 700)
            cf->dwEffects |= CFE_BOLD;
        if (lf.italic)
            cf->dwEffects |= CFE_ITALIC;
    }
    if (!(flags & CF_NOSIZESEL)) {
        cf->dwMask |= CFM_SIZE;
        cf->yHeight = -(lf.height * 1440 / UiLib::GetDpi());
    }
    if (!(flags & CF_NOFACESEL)) {
        cf->dwMask |= CFM_FACE;
        cf->bPitchAndFamily = lf.pitchAndFamily;
        CopyFace(cf->szFaceName, lf.faceName);
    }
    if (flags & CF_EFFECTS) {
        cf->dwMask |= CFM_UNDERLINE | CFM_STRIKEOUT;
        if (lf.underline)
            cf->dwEffects |= CFE_UNDERLINE;
        if (lf.strikeOut)
            cf->dwEffects |= CFE_STRIKEOUT;
    }
    if (!(flags & CF_NOSCRIPTSEL)) {
        cf->bCharSet = lf.charSet;
        cf->dwMask |= CFM_CHARSET;
    }
    cf->yOffset = 0;
    return cf->dwMask;
}

// Twips become pixels at 15 each, then points at the current DPI, with the sign reversed: 240 at
// 96 DPI is 16 pixels and gives -12. The first division drops a remainder below 15.
int TwipsToPoints(int twips)
{
    return -UiLib::MulDiv(twips / 15, 72, UiLib::GetDpi());
}

// Reverses the sign as TwipsToPoints does, so the two cancel out: -12 at 96 DPI gives 240 again.
int PointsToTwips(int points)
{
    return UiLib::MulDiv(points, UiLib::GetDpi(), 72) * -15;
}
