#include "platform/richedit/engine.h"

#include "platform/gfx/device_caps.h"
#include "platform/gfx/rich_paragraph.h"

#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/richedit/transfer.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/ole_clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace richedit {

namespace {

using sys::ComPtr;
using sys::E_FAIL;
using sys::E_INVALIDARG;
using sys::E_NOINTERFACE;
using sys::E_NOTIMPL;
using sys::E_POINTER;
using sys::S_FALSE;
using sys::S_OK;

constexpr char16_t kObjectMark = 0xFFFC;
constexpr char16_t kParagraphMark = u'\r';
// How far a press on the selection moves before it becomes a drag.
constexpr int kDragDistance = 4;
constexpr uint32_t kUnlimitedExclusive = 0x10000; // a limit of 0 means this many
constexpr size_t kDefaultUndoLimit = 100;
constexpr uint32_t kCodePageUtf8 = 65001;
// Effect bits whose mask bit has the same value (bold to revised, sub/superscript).
constexpr uint32_t kEffectMaskBits = 0x37FFF & ~0x8000u;
constexpr uint32_t CFM_SPACING = 0x200000, CFM_KERNING = 0x100000, CFM_UNDERLINETYPE = 0x800000,
                   CFM_STYLE = 0x80000, CFM_ANIMATION = 0x40000, CFM_REVAUTHOR = 0x8000;

constexpr int kDefaultDpi = 96; // without a DC from the host
constexpr int kTwipsPerInch = 1440;
constexpr int kHimetricPerInch = 2540;
constexpr int kCaretWidth = 1;
constexpr char32_t kDefaultPasswordChar = 0x2022;
constexpr uint8_t kLineSpacingExact = 4; // dyLineSpacing is the line height in twips
constexpr ui::WPARAM kMkShift = 0x4;

int TwipsToPixels(int32_t twips, int dpi)
{
    int64_t v = int64_t(twips) * dpi;
    return int((v + (v < 0 ? -kTwipsPerInch / 2 : kTwipsPerInch / 2)) / kTwipsPerInch);
}
int HimetricToPixels(int32_t hm, int dpi)
{
    int64_t v = int64_t(hm) * dpi;
    return int((v + (v < 0 ? -kHimetricPerInch / 2 : kHimetricPerInch / 2)) / kHimetricPerInch);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsWordChar(char16_t c) { return c == u'_' || (c != kObjectMark && std::iswalnum(wint_t(c))); }
char16_t Fold(char16_t c)
{
    if (c < 0x80) // the common case, without the locale's table
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return c < 0xD800 ? char16_t(std::towlower(wint_t(c))) : c;
}

// "\r\n", "\n" and "\r" become the one mark "\r".
std::u16string NormalizeBreaks(std::u16string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c == u'\r') {
            out.push_back(kParagraphMark);
            if (i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out.push_back(kParagraphMark);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string_view TextOf(ui::LPARAM lParam)
{
    auto* p = reinterpret_cast<const char16_t*>(lParam);
    return p ? std::u16string_view(p) : std::u16string_view();
}

// CHARFORMATW and CHARFORMAT2W begin alike; cbSize says how much there is.
bool IsCharFormatSize(uint32_t cb) { return cb == sizeof(CHARFORMATW) || cb == sizeof(CHARFORMAT2W); }
bool IsParaFormatSize(uint32_t cb) { return cb == sizeof(PARAFORMAT) || cb == sizeof(PARAFORMAT2); }

CHARFORMAT2W ReadCharFormat(const CHARFORMATW* in)
{
    CHARFORMAT2W out;
    std::memcpy(static_cast<void*>(&out), in, in->cbSize == sizeof(CHARFORMAT2W) ? sizeof(CHARFORMAT2W) : sizeof(CHARFORMATW));
    out.cbSize = sizeof(CHARFORMAT2W);
    return out;
}

PARAFORMAT2 ReadParaFormat(const PARAFORMAT* in)
{
    PARAFORMAT2 out;
    std::memcpy(static_cast<void*>(&out), in, in->cbSize == sizeof(PARAFORMAT2) ? sizeof(PARAFORMAT2) : sizeof(PARAFORMAT));
    out.cbSize = sizeof(PARAFORMAT2);
    return out;
}

// Copies the fields that mask names from source into target.
void MergeCharFormat(CHARFORMAT2W& target, const CHARFORMAT2W& source, uint32_t mask, bool full)
{
    uint32_t effects = mask & kEffectMaskBits;
    if (mask & CFM_COLOR)
        effects |= CFE_AUTOCOLOR;
    if (full && (mask & CFM_BACKCOLOR))
        effects |= CFE_AUTOBACKCOLOR;
    target.dwEffects = (target.dwEffects & ~effects) | (source.dwEffects & effects);
    auto copy = [&](uint32_t bit, auto CHARFORMAT2W::*field) {
        if (mask & bit)
            target.*field = source.*field;
    };
    copy(CFM_SIZE, &CHARFORMAT2W::yHeight);
    copy(CFM_OFFSET, &CHARFORMAT2W::yOffset);
    copy(CFM_COLOR, &CHARFORMAT2W::crTextColor);
    copy(CFM_CHARSET, &CHARFORMAT2W::bCharSet);
    if (mask & CFM_FACE) {
        std::memcpy(target.szFaceName, source.szFaceName, sizeof target.szFaceName);
        target.bPitchAndFamily = source.bPitchAndFamily;
    }
    if (!full)
        return;
    copy(CFM_WEIGHT, &CHARFORMAT2W::wWeight);
    copy(CFM_SPACING, &CHARFORMAT2W::sSpacing);
    copy(CFM_BACKCOLOR, &CHARFORMAT2W::crBackColor);
    copy(CFM_LCID, &CHARFORMAT2W::lcid);
    copy(CFM_STYLE, &CHARFORMAT2W::sStyle);
    copy(CFM_KERNING, &CHARFORMAT2W::wKerning);
    copy(CFM_UNDERLINETYPE, &CHARFORMAT2W::bUnderlineType);
    copy(CFM_ANIMATION, &CHARFORMAT2W::bAnimation);
    copy(CFM_REVAUTHOR, &CHARFORMAT2W::bRevAuthor);
}

// The mask bits whose fields are equal in a and b.
uint32_t SameCharFields(const CHARFORMAT2W& a, const CHARFORMAT2W& b)
{
    uint32_t same = ~(a.dwEffects ^ b.dwEffects) & kEffectMaskBits;
    auto keep = [&](uint32_t bit, bool equal) {
        if (equal)
            same |= bit;
    };
    keep(CFM_SIZE, a.yHeight == b.yHeight);
    keep(CFM_OFFSET, a.yOffset == b.yOffset);
    keep(CFM_COLOR, a.crTextColor == b.crTextColor && ((a.dwEffects ^ b.dwEffects) & CFE_AUTOCOLOR) == 0);
    keep(CFM_CHARSET, a.bCharSet == b.bCharSet);
    keep(CFM_FACE, std::memcmp(a.szFaceName, b.szFaceName, sizeof a.szFaceName) == 0);
    keep(CFM_WEIGHT, a.wWeight == b.wWeight);
    keep(CFM_SPACING, a.sSpacing == b.sSpacing);
    keep(CFM_BACKCOLOR, a.crBackColor == b.crBackColor && ((a.dwEffects ^ b.dwEffects) & CFE_AUTOBACKCOLOR) == 0);
    keep(CFM_LCID, a.lcid == b.lcid);
    keep(CFM_STYLE, a.sStyle == b.sStyle);
    keep(CFM_KERNING, a.wKerning == b.wKerning);
    keep(CFM_UNDERLINETYPE, a.bUnderlineType == b.bUnderlineType);
    keep(CFM_ANIMATION, a.bAnimation == b.bAnimation);
    keep(CFM_REVAUTHOR, a.bRevAuthor == b.bRevAuthor);
    return same;
}

constexpr uint32_t kAllCharFields = kEffectMaskBits | CFM_SIZE | CFM_OFFSET | CFM_COLOR | CFM_CHARSET | CFM_FACE
    | CFM_WEIGHT | CFM_SPACING | CFM_BACKCOLOR | CFM_LCID | CFM_STYLE | CFM_KERNING | CFM_UNDERLINETYPE
    | CFM_ANIMATION | CFM_REVAUTHOR;

void MergeParaFormat(PARAFORMAT2& target, const PARAFORMAT2& source, uint32_t mask, bool full)
{
    auto copy = [&](uint32_t bit, auto PARAFORMAT2::*field) {
        if (mask & bit)
            target.*field = source.*field;
    };
    if (mask & PFM_STARTINDENT)
        target.dxStartIndent = source.dxStartIndent;
    else if (mask & PFM_OFFSETINDENT)
        target.dxStartIndent += source.dxStartIndent;
    copy(PFM_RIGHTINDENT, &PARAFORMAT2::dxRightIndent);
    copy(PFM_OFFSET, &PARAFORMAT2::dxOffset);
    copy(PFM_ALIGNMENT, &PARAFORMAT2::wAlignment);
    copy(PFM_NUMBERING, &PARAFORMAT2::wNumbering);
    if (mask & PFM_TABSTOPS) {
        target.cTabCount = int16_t(std::clamp<int>(source.cTabCount, 0, kMaxTabStops));
        std::memcpy(target.rgxTabs, source.rgxTabs, sizeof target.rgxTabs);
    }
    if (!full)
        return;
    copy(PFM_SPACEBEFORE, &PARAFORMAT2::dySpaceBefore);
    copy(PFM_SPACEAFTER, &PARAFORMAT2::dySpaceAfter);
    if (mask & PFM_LINESPACING) {
        target.dyLineSpacing = source.dyLineSpacing;
        target.bLineSpacingRule = source.bLineSpacingRule;
    }
}

uint32_t SameParaFields(const PARAFORMAT2& a, const PARAFORMAT2& b)
{
    uint32_t same = 0;
    auto keep = [&](uint32_t bit, bool equal) {
        if (equal)
            same |= bit;
    };
    keep(PFM_STARTINDENT | PFM_OFFSETINDENT, a.dxStartIndent == b.dxStartIndent);
    keep(PFM_RIGHTINDENT, a.dxRightIndent == b.dxRightIndent);
    keep(PFM_OFFSET, a.dxOffset == b.dxOffset);
    keep(PFM_ALIGNMENT, a.wAlignment == b.wAlignment);
    keep(PFM_NUMBERING, a.wNumbering == b.wNumbering);
    keep(PFM_TABSTOPS, a.cTabCount == b.cTabCount && std::memcmp(a.rgxTabs, b.rgxTabs, sizeof a.rgxTabs) == 0);
    keep(PFM_SPACEBEFORE, a.dySpaceBefore == b.dySpaceBefore);
    keep(PFM_SPACEAFTER, a.dySpaceAfter == b.dySpaceAfter);
    keep(PFM_LINESPACING, a.dyLineSpacing == b.dyLineSpacing && a.bLineSpacingRule == b.bLineSpacingRule);
    return same;
}

constexpr uint32_t kAllParaFields = PFM_STARTINDENT | PFM_OFFSETINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT
    | PFM_NUMBERING | PFM_TABSTOPS | PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING;

bool SameChar(const CHARFORMAT2W& a, const CHARFORMAT2W& b) { return (SameCharFields(a, b) & kAllCharFields) == kAllCharFields; }
bool SamePara(const PARAFORMAT2& a, const PARAFORMAT2& b) { return (SameParaFields(a, b) & kAllParaFields) == kAllParaFields; }

// The index of a format equal to format, added when there is none. Index 0
// follows the host's default, so it is never matched.
template <class Format>
int AddFormat(std::vector<Format>& formats, const Format& format, bool (*same)(const Format&, const Format&))
{
    for (size_t i = 1; i < formats.size(); ++i)
        if (same(formats[i], format))
            return int(i);
    formats.push_back(format);
    return int(formats.size() - 1);
}

// One object in the text. The text and the undo history share an entry;
// its object and storage references go with the last holder.
struct ObjectEntry {
    ComPtr<IOleObject> object;
    ComPtr<sys::IStorage> storage;
    CLSID clsid;
    SIZEL extent;
    DWORD aspect { sys::DVASPECT_CONTENT };
    DWORD flags { 0 };
    DWORD user { 0 };
};
using ObjectRef = std::shared_ptr<ObjectEntry>;

// A slice of the story: its text and, unit by unit, formats and objects.
struct TextSlice {
    std::u16string text;
    std::vector<int> formats;
    std::vector<ObjectRef> objects;
};

// One undoable replacement: at pos, `inserted` units replaced `removed`.
struct UndoStep {
    int32_t pos { 0 };
    int32_t inserted { 0 };
    TextSlice removed;
    bool typing { false };
};

// Reference counting for the objects below, which have two faces: the first
// reference is the creator's, the last release deletes. Owner thread only.
template <class First, class Second>
class TwoFaces : public First, public Second {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    TwoFaces() = default;
    virtual ~TwoFaces() = default;

    // The first face also answers for IUnknown.
    HRESULT QueryFaces(REFIID iid, void** out, REFIID first, REFIID second)
    {
        if (!out)
            return E_POINTER;
        if (iid == sys::IID_IUnknown || iid == first)
            *out = static_cast<First*>(this);
        else if (iid == second)
            *out = static_cast<Second*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

private:
    ULONG m_refs { 1 };
};

class TextServices;

// The client site objects in the text hold. It counts its own references:
// objects may keep it after the services are gone, and then it answers for
// nobody.
class ClientSite final : public TwoFaces<IOleClientSite, sys::IAdviseSink> {
public:
    explicit ClientSite(TextServices* owner) : m_owner(owner) {}
    void Orphan() { m_owner = nullptr; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return QueryFaces(iid, out, IID_IOleClientSite, sys::IID_IAdviseSink);
    }

    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainer(IOleContainer** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    void OnDataChange(sys::FORMATETC*, sys::STGMEDIUM*) override {}
    void OnViewChange(DWORD aspect, LONG index) override;
    void OnRename(IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}

private:
    ~ClientSite() = default;
    TextServices* m_owner;
};

class TextServices final : public TwoFaces<ITextServices, IRichEditOle> {
public:
    explicit TextServices(ITextHost* host) : m_host(host)
    {
        m_charFormats.push_back(CHARFORMAT2W {});
        m_paraFormats.push_back(PARAFORMAT2 {});
        m_paraOf.push_back(0);
        ReadDefaultCharFormat();
        ReadDefaultParaFormat();
        ReadPropertyBits(~0u);
        ReadMaxLength();
    }

    ~TextServices()
    {
        m_undo.clear();
        for (auto& o : m_objects)
            if (o)
                Unadvise(*o);
        m_objects.clear();
        m_site->Orphan();
        m_site->Release();
    }

    // IUnknown, for both faces.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return QueryFaces(iid, out, IID_ITextServices, IID_IRichEditOle);
    }

    // ITextServices.
    HRESULT TxSendMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, sys::DVTARGETDEVICE* target, HDC drawDc, HDC targetDc,
                   const RECTL* bounds, const RECTL* metafileBounds, ui::RECT* update, DrawContinue keepGoing,
                   DWORD keepGoingArgument, LONG view) override;
    HRESULT TxGetHScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) override
    {
        m_ownerThread.Check();
        EnsureLayout();
        return ScrollInfo(false, min, max, pos, page, enabled);
    }
    HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) override
    {
        m_ownerThread.Check();
        EnsureLayout();
        return ScrollInfo(true, min, max, pos, page, enabled);
    }
    HRESULT OnTxSetCursor(DWORD, LONG, void*, sys::DVTARGETDEVICE*, HDC, HDC, const ui::RECT*, int x, int y) override
    {
        m_ownerThread.Check();
        EnsureLayout();
        NotifyLink(ui::WM_SETCURSOR, 0, 0, x, y);
        SetCursorAt(x, y);
        return S_OK;
    }
    HRESULT TxQueryHitPoint(DWORD, LONG, void*, sys::DVTARGETDEVICE*, HDC, HDC, const ui::RECT*, int, int,
                            DWORD*) override { return E_NOTIMPL; }
    HRESULT OnTxInPlaceActivate(const ui::RECT*) override
    {
        m_inPlaceActive = true;
        return S_OK;
    }
    HRESULT OnTxInPlaceDeactivate() override
    {
        m_inPlaceActive = false;
        m_uiActive = false;
        return S_OK;
    }
    HRESULT OnTxUIActivate() override
    {
        m_uiActive = true;
        return S_OK;
    }
    HRESULT OnTxUIDeactivate() override
    {
        m_uiActive = false;
        return S_OK;
    }
    HRESULT TxGetText(BSTR* out) override
    {
        m_ownerThread.Check();
        if (!out)
            return E_INVALIDARG;
        *out = m_text.empty() ? nullptr : sys::SysAllocString(std::u16string_view(m_text));
        return (m_text.empty() || *out) ? S_OK : sys::E_OUTOFMEMORY;
    }
    HRESULT TxSetText(const char16_t* text) override
    {
        m_ownerThread.Check();
        Operation op(*this);
        SetWholeText(text ? std::u16string_view(text) : std::u16string_view());
        return S_OK;
    }
    HRESULT TxGetCurTargetX(LONG* x) override
    {
        m_ownerThread.Check();
        if (!x)
            return E_INVALIDARG;
        EnsureLayout();
        *x = PosFromChar(CaretPos()).x;
        return S_OK;
    }
    HRESULT TxGetBaseLinePos(LONG*) override { return E_NOTIMPL; }
    HRESULT TxGetNaturalSize(DWORD aspect, HDC drawDc, HDC targetDc, sys::DVTARGETDEVICE* target, DWORD mode,
                             const SIZEL* extent, LONG* width, LONG* height) override;
    HRESULT TxGetDropTarget(sys::IDropTarget** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override
    {
        m_ownerThread.Check();
        if (mask & TXTBIT_CHARFORMATCHANGE)
            ReadDefaultCharFormat();
        if (mask & TXTBIT_PARAFORMATCHANGE)
            ReadDefaultParaFormat();
        if (mask & TXTBIT_MAXLENGTHCHANGE)
            ReadMaxLength();
        if (mask & TXTBIT_RICHTEXT)
            SetRich((bits & TXTBIT_RICHTEXT) != 0);
        if (mask & TXTBIT_READONLY)
            m_readOnly = (bits & TXTBIT_READONLY) != 0;
        if (mask & TXTBIT_MULTILINE)
            m_multiLine = (bits & TXTBIT_MULTILINE) != 0;
        if (mask & TXTBIT_WORDWRAP)
            m_wordWrap = (bits & TXTBIT_WORDWRAP) != 0;
        if (mask & TXTBIT_USEPASSWORD)
            m_password = (bits & TXTBIT_USEPASSWORD) != 0;
        if (mask & TXTBIT_HIDESELECTION) {
            m_hideSelection = (bits & TXTBIT_HIDESELECTION) != 0;
            InvalidateView();
        }
        constexpr DWORD kLayoutBits = TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE | TXTBIT_RICHTEXT
            | TXTBIT_MULTILINE | TXTBIT_WORDWRAP | TXTBIT_USEPASSWORD | TXTBIT_VIEWINSETCHANGE
            | TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE | TXTBIT_SCROLLBARCHANGE | TXTBIT_BACKSTYLECHANGE;
        if (mask & kLayoutBits) {
            Operation op(*this);
            m_layoutDirty = true;
        }
        return S_OK;
    }
    HRESULT TxGetCachedSize(DWORD*, DWORD*) override { return E_NOTIMPL; }

    // IRichEditOle.
    HRESULT GetClientSite(IOleClientSite** out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = m_site;
        m_site->AddRef();
        return S_OK;
    }
    LONG GetObjectCount() override
    {
        return LONG(std::count_if(m_objects.begin(), m_objects.end(), [](const ObjectRef& o) { return bool(o); }));
    }
    LONG GetLinkCount() override { return 0; }
    HRESULT GetObject(LONG iob, REOBJECT* object, DWORD flags) override;
    HRESULT InsertObject(REOBJECT* object) override;
    HRESULT ConvertObject(LONG, sys::REFCLSID, const char*) override { return E_NOTIMPL; }
    HRESULT ActivateAs(sys::REFCLSID, sys::REFCLSID) override { return E_NOTIMPL; }
    HRESULT SetHostNames(const char*, const char*) override { return S_OK; }
    HRESULT SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT SetDvaspect(LONG iob, DWORD aspect) override
    {
        int pos = ObjectPosition(iob);
        if (pos < 0)
            return E_INVALIDARG;
        m_objects[size_t(pos)]->aspect = aspect;
        return S_OK;
    }
    HRESULT HandsOffStorage(LONG) override { return S_OK; }
    HRESULT SaveCompleted(LONG, IStorage*) override { return S_OK; }
    HRESULT InPlaceDeactivate() override { return S_OK; }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ImportDataObject(IDataObject*, CLIPFORMAT, HGLOBAL) override { return E_NOTIMPL; }

    void OnObjectViewChange()
    {
        // Which object changed is not said: read every extent again.
        bool changed = false;
        for (auto& o : m_objects) {
            if (!o || !o->object)
                continue;
            SIZEL extent;
            if (sys::Succeeded(o->object->GetExtent(o->aspect, &extent))
                && (extent.cx != o->extent.cx || extent.cy != o->extent.cy)) {
                o->extent = extent;
                changed = true;
            }
        }
        if (changed) {
            Operation op(*this);
            m_layoutDirty = true;
        }
        if (changed && m_host)
            m_host->TxViewChange(1);
    }

private:
    // Notifications of one operation: EN_CHANGE once when the text changed,
    // EN_SELCHANGE when the selection moved, each as the event mask asks.
    // Operations nest; the outermost one reports.
    class Operation {
    public:
        explicit Operation(TextServices& s) : m_s(s), m_outer(s.m_depth++ == 0)
        {
            if (m_outer) {
                m_s.m_changed = false;
                m_before = m_s.m_sel;
            }
        }
        ~Operation()
        {
            if (--m_s.m_depth != 0 || !m_outer)
                return;
            if (m_s.m_changed)
                m_s.AfterChange();
            m_s.RefreshView(m_before);
            if (m_s.m_changed && (m_s.m_eventMask & ENM_CHANGE))
                m_s.Notify(EN_CHANGE, nullptr);
            if ((m_before.cpMin != m_s.m_sel.cpMin || m_before.cpMax != m_s.m_sel.cpMax)
                && (m_s.m_eventMask & ENM_SELCHANGE)) {
                SELCHANGE sc;
                sc.nmhdr.code = EN_SELCHANGE;
                sc.chrg = m_s.m_sel;
                sc.seltyp = m_s.SelectionType();
                m_s.Notify(EN_SELCHANGE, &sc);
            }
        }

    private:
        TextServices& m_s;
        bool m_outer;
        CHARRANGE m_before;
    };

    int32_t Length() const { return int32_t(m_text.size()); }

    void Notify(DWORD code, void* data)
    {
        if (m_host)
            m_host->TxNotify(code, data);
    }

    void ReadDefaultCharFormat()
    {
        const CHARFORMATW* cf = nullptr;
        if (m_host && sys::Succeeded(m_host->TxGetCharFormat(&cf)) && cf && IsCharFormatSize(cf->cbSize))
            m_charFormats[0] = ReadCharFormat(cf);
        ++m_formatGeneration;
    }
    void ReadDefaultParaFormat()
    {
        const PARAFORMAT* pf = nullptr;
        if (m_host && sys::Succeeded(m_host->TxGetParaFormat(&pf)) && pf && IsParaFormatSize(pf->cbSize))
            m_paraFormats[0] = ReadParaFormat(pf);
        ++m_formatGeneration;
    }
    void ReadMaxLength()
    {
        DWORD max = 0;
        if (m_host && sys::Succeeded(m_host->TxGetMaxLength(&max)))
            m_maxLength = max;
    }
    void ReadPropertyBits(DWORD mask)
    {
        DWORD bits = 0;
        if (!m_host || sys::Failed(m_host->TxGetPropertyBits(mask, &bits)))
            return;
        m_rich = (bits & TXTBIT_RICHTEXT) != 0;
        m_readOnly = (bits & TXTBIT_READONLY) != 0;
        m_multiLine = (bits & TXTBIT_MULTILINE) != 0;
        m_wordWrap = (bits & TXTBIT_WORDWRAP) != 0;
        m_password = (bits & TXTBIT_USEPASSWORD) != 0;
        m_hideSelection = (bits & TXTBIT_HIDESELECTION) != 0;
    }

    void SetRich(bool rich)
    {
        m_rich = rich;
        m_layoutDirty = true;
        if (!rich) { // plain text keeps one format for the whole story
            std::fill(m_formatOf.begin(), m_formatOf.end(), 0);
            m_insertFormat = -1;
        }
    }

    int AddCharFormat(const CHARFORMAT2W& cf) { return AddFormat(m_charFormats, cf, SameChar); }
    int AddParaFormat(const PARAFORMAT2& pf) { return AddFormat(m_paraFormats, pf, SamePara); }

    // The format new text at pos takes: the insertion format, else that of
    // the unit before (after, at the start).
    int FormatForInsert(int32_t pos) const
    {
        if (!m_rich)
            return 0;
        if (m_insertFormat >= 0)
            return m_insertFormat;
        if (pos > 0)
            return m_formatOf[size_t(pos - 1)];
        if (!m_formatOf.empty())
            return m_formatOf[0];
        return 0;
    }

    // The paragraph a position belongs to ends at the next mark, or at the end.
    size_t ParagraphEnd(int32_t pos) const
    {
        size_t at = m_text.find(kParagraphMark, size_t(pos));
        return at == std::u16string::npos ? m_text.size() : at;
    }
    size_t ParagraphStart(int32_t pos) const
    {
        if (pos <= 0)
            return 0;
        size_t at = m_text.rfind(kParagraphMark, size_t(pos - 1));
        return at == std::u16string::npos ? 0 : at + 1;
    }

    uint16_t SelectionType() const
    {
        if (m_sel.cpMin == m_sel.cpMax)
            return SEL_EMPTY;
        int objects = 0, chars = 0;
        for (int32_t i = m_sel.cpMin; i < m_sel.cpMax; ++i)
            (m_objects[size_t(i)] ? objects : chars)++;
        uint16_t t = 0;
        if (chars)
            t |= chars > 1 ? (SEL_TEXT | SEL_MULTICHAR) : SEL_TEXT;
        if (objects)
            t |= objects > 1 ? (SEL_OBJECT | SEL_MULTIOBJECT) : SEL_OBJECT;
        return t;
    }

    // Cuts what goes in to the room the limit leaves, never inside a pair.
    std::u16string FitToLimit(std::u16string text, int32_t replacing, bool* cut)
    {
        *cut = false;
        int64_t limit = m_maxLength == 0 ? kUnlimitedExclusive : m_maxLength;
        int64_t room = std::max<int64_t>(0, limit - (Length() - replacing));
        if (int64_t(text.size()) <= room)
            return text;
        *cut = true;
        size_t keep = size_t(room);
        if (keep > 0 && IsHighSurrogate(text[keep - 1]))
            --keep;
        text.resize(keep);
        return text;
    }

    TextSlice Extract(int32_t pos, int32_t count) const
    {
        TextSlice p;
        p.text = m_text.substr(size_t(pos), size_t(count));
        p.formats.assign(m_formatOf.begin() + pos, m_formatOf.begin() + pos + count);
        p.objects.assign(m_objects.begin() + pos, m_objects.begin() + pos + count);
        return p;
    }

    // The one way text leaves and enters the story. Removed objects are
    // handed to the callback and closed; the caller decides whether the
    // history keeps them.
    TextSlice Splice(int32_t pos, int32_t removeCount, const TextSlice& insert)
    {
        TextSlice removed = Extract(pos, removeCount);
        // The paragraph format of the text's last paragraph moves with the
        // mark that ends it; a new mark takes the format of the paragraph it splits.
        int para = m_paraOf[ParagraphEnd(pos + removeCount)];
        m_text.replace(size_t(pos), size_t(removeCount), insert.text);
        m_formatOf.erase(m_formatOf.begin() + pos, m_formatOf.begin() + pos + removeCount);
        m_formatOf.insert(m_formatOf.begin() + pos, insert.formats.begin(), insert.formats.end());
        m_objects.erase(m_objects.begin() + pos, m_objects.begin() + pos + removeCount);
        m_objects.insert(m_objects.begin() + pos, insert.objects.begin(), insert.objects.end());
        m_paraOf.erase(m_paraOf.begin() + pos, m_paraOf.begin() + pos + removeCount);
        m_paraOf.insert(m_paraOf.begin() + pos, insert.text.size(), para);
        for (auto& o : removed.objects)
            if (o)
                LeaveText(*o);
        for (auto& o : insert.objects)
            if (o)
                Advise(*o);
        if (removeCount || !insert.text.empty()) {
            m_changed = true;
            m_layoutDirty = true;
        }
        return removed;
    }

    void LeaveText(ObjectEntry& o)
    {
        Unadvise(o);
        if (m_callback)
            m_callback->DeleteObject(o.object.Get());
        if (o.object)
            o.object->Close(OLECLOSE_NOSAVE);
    }
    void Advise(ObjectEntry& o)
    {
        ComPtr<IViewObject> view;
        if (o.object && sys::Succeeded(o.object->QueryInterface(IID_IViewObject, view.PutVoid())))
            view->SetAdvise(sys::DVASPECT_CONTENT, 0, m_site);
    }
    void Unadvise(ObjectEntry& o)
    {
        ComPtr<IViewObject> view;
        if (o.object && sys::Succeeded(o.object->QueryInterface(IID_IViewObject, view.PutVoid())))
            view->SetAdvise(sys::DVASPECT_CONTENT, 0, nullptr);
    }

    TextSlice MakeText(const std::u16string& text, int format) const
    {
        TextSlice p;
        p.text = text;
        p.formats.assign(text.size(), format);
        p.objects.assign(text.size(), nullptr);
        return p;
    }

    void PushUndo(UndoStep step)
    {
        if (m_undoLimit == 0)
            return;
        m_undo.push_back(std::move(step));
        while (m_undo.size() > m_undoLimit)
            m_undo.erase(m_undo.begin());
    }

    void ClearUndo() { m_undo.clear(); }

    // Replaces the selection; the caret ends after the new text.
    void ReplaceSelection(std::u16string_view raw, bool canUndo, bool typing = false)
    {
        std::u16string text = NormalizeBreaks(raw);
        if (!m_multiLine) // one line takes text up to its first mark
            text.resize(std::min(text.size(), text.find(kParagraphMark)));
        int32_t pos = m_sel.cpMin, count = m_sel.cpMax - m_sel.cpMin;
        bool cut = false;
        text = FitToLimit(std::move(text), count, &cut);
        int format = FormatForInsert(pos);
        if (count == 0 && text.empty()) {
            if (cut)
                Notify(EN_MAXTEXT, nullptr);
            return;
        }
        bool merged = false;
        if (typing && canUndo && count == 0 && !m_undo.empty() && m_undo.back().typing && m_typingOpen
            && m_undo.back().pos + m_undo.back().inserted == pos) {
            m_undo.back().inserted += int32_t(text.size());
            merged = true;
        }
        TextSlice removed = Splice(pos, count, MakeText(text, format));
        if (!canUndo) {
            ClearUndo();
        } else if (!merged) {
            UndoStep step;
            step.pos = pos;
            step.inserted = int32_t(text.size());
            step.removed = std::move(removed);
            step.typing = typing;
            PushUndo(std::move(step));
        }
        SetSelection(pos + int32_t(text.size()), pos + int32_t(text.size()), typing);
        m_insertFormat = -1;
        if (cut)
            Notify(EN_MAXTEXT, nullptr);
    }

    // The limit holds what is typed and replaced, not what the program sets:
    // the host raises its limit to a longer text it set.
    void SetWholeText(std::u16string_view raw)
    {
        Splice(0, Length(), MakeText(NormalizeBreaks(raw), 0)); // new text takes the default format
        ClearUndo();
        m_insertFormat = -1;
        SetSelection(0, 0);
        m_changed = true; // setting the text always counts as a change
    }

    void SetSelection(int32_t min, int32_t max, bool typing = false)
    {
        int32_t len = Length();
        if (min < 0) { // no selection: the caret at the end
            min = max = len;
        } else {
            if (max < 0 || max > len)
                max = len;
            min = std::min(min, len);
            m_caretAtMin = min > max;
            if (min > max)
                std::swap(min, max);
        }
        if (min == max)
            m_caretAtMin = false;
        if (min != m_sel.cpMin || max != m_sel.cpMax)
            m_insertFormat = -1;
        m_sel = CHARRANGE { min, max };
        m_typingOpen = typing;
    }

    bool Undo()
    {
        if (m_undo.empty())
            return false;
        UndoStep step = std::move(m_undo.back());
        m_undo.pop_back();
        Splice(step.pos, step.inserted, step.removed);
        int32_t end = step.pos + int32_t(step.removed.text.size());
        SetSelection(step.removed.text.empty() ? end : step.pos, end);
        return true;
    }

    void Backspace()
    {
        if (m_sel.cpMin == m_sel.cpMax) {
            if (m_sel.cpMin == 0)
                return;
            EnsureLayout();
            m_sel.cpMin = PrevStop(m_sel.cpMin);
        }
        ReplaceSelection(u"", true);
    }

    // Marks the link runs: http://, https://, ftp://, www. and mailto: up to
    // the next space or object, without trailing punctuation.
    void DetectUrls()
    {
        static constexpr std::u16string_view kStarts[] = { u"http://", u"https://", u"ftp://", u"www.", u"mailto:" };
        std::vector<bool> link(m_text.size(), false);
        size_t i = 0;
        while (i < m_text.size()) {
            bool atWordStart = i == 0 || !IsWordChar(m_text[i - 1]);
            size_t matched = 0;
            if (atWordStart) {
                for (auto start : kStarts) {
                    if (i + start.size() <= m_text.size()) {
                        bool same = true;
                        for (size_t k = 0; k < start.size() && same; ++k)
                            same = Fold(m_text[i + k]) == start[k];
                        if (same) {
                            matched = start.size();
                            break;
                        }
                    }
                }
            }
            if (!matched) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < m_text.size() && !std::iswspace(wint_t(m_text[end])) && m_text[end] != kObjectMark)
                ++end;
            while (end > i + matched && std::u16string_view(u".,;:!?)'\"").find(m_text[end - 1]) != std::u16string_view::npos)
                --end;
            if (end > i + matched)
                std::fill(link.begin() + long(i), link.begin() + long(end), true);
            i = std::max(end, i + 1);
        }
        for (size_t k = 0; k < m_text.size(); ++k) {
            const CHARFORMAT2W& cf = m_charFormats[size_t(m_formatOf[k])];
            if (bool(cf.dwEffects & CFE_LINK) == link[k])
                continue;
            CHARFORMAT2W changed = cf;
            changed.dwEffects ^= CFE_LINK;
            m_formatOf[k] = AddCharFormat(changed);
        }
    }

    void AfterChange()
    {
        if (m_autoUrl && m_rich)
            DetectUrls();
    }

    // The range a word-wise format applies to around an empty selection.
    CHARRANGE WordAt(int32_t pos) const
    {
        int32_t a = pos, b = pos;
        while (a > 0 && IsWordChar(m_text[size_t(a - 1)]))
            --a;
        while (b < Length() && IsWordChar(m_text[size_t(b)]))
            ++b;
        return CHARRANGE { a, b };
    }

    ui::LRESULT SetCharFormat(uint32_t scope, const CHARFORMATW* in)
    {
        if (!in || !IsCharFormatSize(in->cbSize))
            return 0;
        CHARFORMAT2W source = ReadCharFormat(in);
        bool full = in->cbSize == sizeof(CHARFORMAT2W);
        m_layoutDirty = true;
        uint32_t mask = in->dwMask;
        if (!(scope & (SCF_SELECTION | SCF_ALL)) || !m_rich) {
            // The default (and, in plain text, the one format of the story). It
            // changes in place, so the cached layouts keyed on its index go stale.
            MergeCharFormat(m_charFormats[0], source, mask, full);
            ++m_formatGeneration;
            if (!m_rich)
                std::fill(m_formatOf.begin(), m_formatOf.end(), 0);
            return 1;
        }
        CHARRANGE range = (scope & SCF_ALL) ? CHARRANGE { 0, Length() } : m_sel;
        if (range.cpMin == range.cpMax && (scope & SCF_WORD))
            range = WordAt(range.cpMin);
        if (range.cpMin == range.cpMax) {
            CHARFORMAT2W insert = m_charFormats[size_t(FormatForInsert(range.cpMin))];
            MergeCharFormat(insert, source, mask, full);
            m_insertFormat = AddCharFormat(insert);
            return 1;
        }
        for (int32_t i = range.cpMin; i < range.cpMax; ++i) {
            CHARFORMAT2W cf = m_charFormats[size_t(m_formatOf[size_t(i)])];
            MergeCharFormat(cf, source, mask, full);
            m_formatOf[size_t(i)] = AddCharFormat(cf);
        }
        return 1;
    }

    ui::LRESULT GetCharFormat(uint32_t scope, CHARFORMATW* out)
    {
        if (!out || !IsCharFormatSize(out->cbSize))
            return 0;
        CHARFORMAT2W result;
        uint32_t mask = kAllCharFields;
        if (!(scope & SCF_SELECTION)) {
            result = m_charFormats[0];
        } else if (m_sel.cpMin == m_sel.cpMax) {
            result = m_charFormats[size_t(FormatForInsert(m_sel.cpMin))];
        } else {
            result = m_charFormats[size_t(m_formatOf[size_t(m_sel.cpMin)])];
            for (int32_t i = m_sel.cpMin + 1; i < m_sel.cpMax; ++i)
                mask &= SameCharFields(result, m_charFormats[size_t(m_formatOf[size_t(i)])]);
        }
        uint32_t cb = out->cbSize;
        if (cb == sizeof(CHARFORMATW))
            mask &= ~(CFM_WEIGHT | CFM_SPACING | CFM_BACKCOLOR | CFM_LCID | CFM_STYLE | CFM_KERNING
                      | CFM_UNDERLINETYPE | CFM_ANIMATION | CFM_REVAUTHOR);
        result.dwMask = mask;
        std::memcpy(static_cast<void*>(out), &result, cb);
        out->cbSize = cb;
        return mask;
    }

    ui::LRESULT SetParaFormat(const PARAFORMAT* in)
    {
        if (!in || !IsParaFormatSize(in->cbSize))
            return 0;
        PARAFORMAT2 source = ReadParaFormat(in);
        bool full = in->cbSize == sizeof(PARAFORMAT2);
        m_layoutDirty = true;
        size_t from = ParagraphStart(m_sel.cpMin);
        size_t to = ParagraphEnd(m_sel.cpMax);
        // Every mark from the first paragraph's end to the last one's.
        for (size_t end = ParagraphEnd(int32_t(from));; end = ParagraphEnd(int32_t(end + 1))) {
            PARAFORMAT2 pf = m_paraFormats[size_t(m_paraOf[end])];
            MergeParaFormat(pf, source, in->dwMask, full);
            int id = AddParaFormat(pf);
            size_t start = ParagraphStart(int32_t(end));
            std::fill(m_paraOf.begin() + long(start), m_paraOf.begin() + long(end) + 1, id);
            if (end >= to)
                break;
        }
        return 1;
    }

    ui::LRESULT GetParaFormat(PARAFORMAT* out)
    {
        if (!out || !IsParaFormatSize(out->cbSize))
            return 0;
        size_t end = ParagraphEnd(m_sel.cpMin);
        PARAFORMAT2 result = m_paraFormats[size_t(m_paraOf[end])];
        uint32_t mask = kAllParaFields;
        size_t last = ParagraphEnd(m_sel.cpMax);
        while (end < last) {
            end = ParagraphEnd(int32_t(end + 1));
            mask &= SameParaFields(result, m_paraFormats[size_t(m_paraOf[end])]);
        }
        uint32_t cb = out->cbSize;
        if (cb == sizeof(PARAFORMAT))
            mask &= ~(PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING);
        result.dwMask = mask;
        std::memcpy(static_cast<void*>(out), &result, cb);
        out->cbSize = cb;
        return mask;
    }

    std::u16string Range(int32_t min, int32_t max, bool crlf) const
    {
        if (!crlf || max <= min)
            return max > min ? m_text.substr(size_t(min), size_t(max - min)) : std::u16string();
        std::u16string out;
        out.reserve(size_t(max - min) + size_t(std::count(m_text.begin() + min, m_text.begin() + max, kParagraphMark)));
        for (int32_t i = min; i < max; ++i) {
            out.push_back(m_text[size_t(i)]);
            if (crlf && m_text[size_t(i)] == kParagraphMark)
                out.push_back(u'\n');
        }
        return out;
    }

    static std::string Utf8(const std::u16string& s)
    {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            uint32_t c = s[i];
            if (IsHighSurrogate(char16_t(c)) && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            if (c < 0x80) {
                out.push_back(char(c));
            } else if (c < 0x800) {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else {
                out.push_back(char(0xF0 | (c >> 18)));
                out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    ui::LRESULT GetTextEx(const GETTEXTEX* request, void* buffer)
    {
        if (!request || !buffer || request->cb == 0)
            return 0;
        bool selection = request->flags & GT_SELECTION;
        std::u16string text = Range(selection ? m_sel.cpMin : 0, selection ? m_sel.cpMax : Length(),
                                    request->flags & GT_USECRLF);
        if (request->codepage == kCodePageUtf8) {
            std::string bytes = Utf8(text);
            size_t n = std::min<size_t>(bytes.size(), request->cb - 1);
            while (n > 0 && n < bytes.size() && (uint8_t(bytes[n]) & 0xC0) == 0x80)
                --n; // never end inside a sequence
            std::memcpy(buffer, bytes.data(), n);
            static_cast<char*>(buffer)[n] = 0;
            return ui::LRESULT(n);
        }
        size_t units = request->cb / sizeof(char16_t);
        if (units == 0)
            return 0;
        size_t n = std::min(text.size(), units - 1);
        std::memcpy(buffer, text.data(), n * sizeof(char16_t));
        static_cast<char16_t*>(buffer)[n] = 0;
        return ui::LRESULT(n);
    }

    ui::LRESULT GetTextLengthEx(const GETTEXTLENGTHEX* request)
    {
        if (!request)
            return ui::LRESULT(sys::E_INVALIDARG);
        bool crlf = request->flags & GTL_USECRLF;
        if (!(request->flags & GTL_NUMBYTES) || request->codepage != kCodePageUtf8) {
            // Counted, not copied: owners ask this on every insertion.
            size_t units = size_t(Length()) + (crlf ? size_t(std::count(m_text.begin(), m_text.end(), kParagraphMark)) : 0);
            return ui::LRESULT((request->flags & GTL_NUMBYTES) ? units * sizeof(char16_t) : units);
        }
        std::u16string text = Range(0, Length(), crlf);
        if (request->flags & GTL_NUMBYTES)
            return request->codepage == kCodePageUtf8 ? ui::LRESULT(Utf8(text).size())
                                                      : ui::LRESULT(text.size() * sizeof(char16_t));
        return ui::LRESULT(text.size());
    }

    ui::LRESULT FindText(uint32_t flags, FINDTEXTEXW* find)
    {
        if (!find || !find->lpstrText)
            return -1;
        std::u16string_view what(find->lpstrText);
        int32_t len = Length(), n = int32_t(what.size());
        if (n == 0)
            return -1;
        auto matchesAt = [&](int32_t at) {
            for (int32_t k = 0; k < n; ++k) {
                char16_t a = m_text[size_t(at + k)], b = what[size_t(k)];
                if ((flags & FR_MATCHCASE) ? a != b : Fold(a) != Fold(b))
                    return false;
            }
            if (flags & FR_WHOLEWORD) {
                if (at > 0 && IsWordChar(m_text[size_t(at - 1)]) && IsWordChar(what.front()))
                    return false;
                if (at + n < len && IsWordChar(m_text[size_t(at + n)]) && IsWordChar(what.back()))
                    return false;
            }
            return true;
        };
        auto clamp = [&](int32_t v) { return v < 0 ? len : std::min(v, len); };
        int32_t found = -1;
        if (flags & FR_DOWN) {
            int32_t from = std::max(0, std::min(find->chrg.cpMin, len)), to = clamp(find->chrg.cpMax);
            for (int32_t at = from; at + n <= to && found < 0; ++at)
                if (matchesAt(at))
                    found = at;
        } else {
            // Backwards from cpMin down to cpMax (-1: the start).
            int32_t from = clamp(find->chrg.cpMin), to = find->chrg.cpMax < 0 ? 0 : std::min(find->chrg.cpMax, len);
            for (int32_t at = from - n; at >= to && found < 0; --at)
                if (matchesAt(at))
                    found = at;
        }
        find->chrgText = found < 0 ? CHARRANGE { -1, -1 } : CHARRANGE { found, found + n };
        return found;
    }

    int ObjectPosition(LONG iob) const
    {
        if (iob == REO_IOB_SELECTION) {
            for (int32_t i = m_sel.cpMin; i < m_sel.cpMax; ++i)
                if (m_objects[size_t(i)])
                    return i;
            return -1;
        }
        if (iob < 0)
            return -1;
        LONG seen = 0;
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_objects[i] && seen++ == iob)
                return int(i);
        return -1;
    }

    // ---- Layout and view ----
    // Paragraphs are laid out one by one and kept while their text, formats,
    // objects and width stay the same, so an edit lays out again only the
    // paragraphs it touched. Lines are display lines; y counts pixels from
    // the top of the content, the view shows [m_scrollY, + view height).

    struct ParaView {
        std::shared_ptr<gfx::RichParagraph> layout;
        int32_t start { 0 };   // first unit; the paragraph's mark (if any) follows its text
        int32_t length { 0 };  // without the mark
        int top { 0 };         // of its first line
        int spaceBefore { 0 };
        int height { 0 };      // with the space before and after
    };
    struct LineView {
        int32_t start { 0 };
        int32_t length { 0 }; // with the mark that ends the paragraph
        int top { 0 };
        int height { 0 };
        int para { 0 };
    };
    struct BarState {
        bool shown { false };
        bool enabled { true };
        int max { -1 };
        int pos { -1 };
    };
    using LayoutCache = std::unordered_map<std::u16string, std::shared_ptr<gfx::RichParagraph>>;

    ui::RECT ClientRect() const
    {
        ui::RECT r {};
        if (m_host)
            m_host->TxGetClientRect(&r);
        return r;
    }
    // The client rectangle less the view inset.
    ui::RECT TextRect() const
    {
        ui::RECT r = ClientRect(), inset {};
        if (m_host)
            m_host->TxGetViewInset(&inset);
        r.left += HimetricToPixels(inset.left, m_dpiX);
        r.top += HimetricToPixels(inset.top, m_dpiY);
        r.right -= HimetricToPixels(inset.right, m_dpiX);
        r.bottom -= HimetricToPixels(inset.bottom, m_dpiY);
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
        return r;
    }
    int ViewHeight() const
    {
        ui::RECT r = TextRect();
        return r.bottom - r.top;
    }
    int ViewWidth() const
    {
        ui::RECT r = TextRect();
        return r.right - r.left;
    }
    DWORD ScrollBarStyle() const
    {
        DWORD bars = 0;
        if (m_host)
            m_host->TxGetScrollBars(&bars);
        return bars;
    }
    COLORREF SysColor(int index) const { return m_host ? m_host->TxGetSysColor(index) : 0; }

    gfx::LogFont FontOf(const CHARFORMAT2W& cf) const
    {
        gfx::LogFont lf;
        lf.height = -std::max(1, TwipsToPixels(cf.yHeight, m_dpiY));
        lf.weight = (cf.dwEffects & CFE_BOLD) ? 700 : (cf.wWeight ? cf.wWeight : 400);
        lf.italic = (cf.dwEffects & CFE_ITALIC) ? 1 : 0;
        lf.underline = (cf.dwEffects & (CFE_UNDERLINE | CFE_LINK)) ? 1 : 0;
        lf.strikeOut = (cf.dwEffects & CFE_STRIKEOUT) ? 1 : 0;
        lf.charSet = cf.bCharSet;
        for (char16_t c : cf.szFaceName) {
            if (!c)
                break;
            lf.faceName.push_back(wchar_t(c));
        }
        return lf;
    }

    // Everything that decides a paragraph's layout, as one text.
    std::u16string ParagraphKey(int32_t start, int32_t length, int width) const
    {
        std::u16string key(m_text, size_t(start), size_t(length));
        key.reserve(size_t(length) * 2 + 16);
        auto put32 = [&](uint32_t v) {
            key.push_back(char16_t(v));
            key.push_back(char16_t(v >> 16));
        };
        key.push_back(0);
        for (int32_t i = start; i < start + length; ++i) {
            key.push_back(char16_t(m_formatOf[size_t(i)]));
            if (const auto& o = m_objects[size_t(i)]) {
                put32(uint32_t(o->extent.cx));
                put32(uint32_t(o->extent.cy));
                put32(o->flags);
            }
        }
        put32(uint32_t(m_paraOf[size_t(start + length)]));
        put32(uint32_t(CharFormatOfMark(start + length)));
        put32(uint32_t(width));
        put32(m_formatGeneration);
        put32(PasswordChar());
        put32(uint32_t(m_dpiX) | uint32_t(m_dpiY) << 16);
        return key;
    }
    int CharFormatOfMark(int32_t at) const
    {
        return at < Length() ? m_formatOf[size_t(at)] : (at > 0 ? m_formatOf[size_t(at - 1)] : 0);
    }
    char32_t PasswordChar() const
    {
        if (!m_password)
            return 0;
        char16_t c = 0;
        if (m_host)
            m_host->TxGetPasswordChar(&c);
        return c ? char32_t(c) : kDefaultPasswordChar;
    }

    std::shared_ptr<gfx::RichParagraph> LayParagraph(int32_t start, int32_t length, int width) const
    {
        std::vector<gfx::RichSpan> spans;
        std::vector<gfx::RichBox> boxes;
        COLORREF text = SysColor(COLOR_WINDOWTEXT);
        auto spanOf = [&](int format, int32_t from, int32_t count) {
            const CHARFORMAT2W& cf = m_charFormats[size_t(format)];
            gfx::RichSpan span;
            span.start = from;
            span.length = count;
            span.font = FontOf(cf);
            span.colour = (cf.dwEffects & CFE_AUTOCOLOR) ? text : cf.crTextColor;
            span.rise = TwipsToPixels(cf.yOffset, m_dpiY);
            return span;
        };
        if (length == 0)
            spans.push_back(spanOf(CharFormatOfMark(start), 0, 0)); // the mark's font sets the line
        for (int32_t i = start; i < start + length;) {
            int32_t j = i;
            while (j < start + length && m_formatOf[size_t(j)] == m_formatOf[size_t(i)])
                ++j;
            spans.push_back(spanOf(m_formatOf[size_t(i)], i - start, j - i));
            i = j;
        }
        for (int32_t i = start; i < start + length; ++i)
            if (const auto& o = m_objects[size_t(i)])
                boxes.push_back(gfx::RichBox { i - start, HimetricToPixels(o->extent.cx, m_dpiX), HimetricToPixels(o->extent.cy, m_dpiY),
                    (o->flags & REO_BELOWBASELINE) != 0 });
        auto layout = std::make_shared<gfx::RichParagraph>(m_text.substr(size_t(start), size_t(length)), std::move(spans),
                                                           std::move(boxes));
        const PARAFORMAT2& pf = m_paraFormats[size_t(m_paraOf[size_t(start + length)])];
        int first = TwipsToPixels(pf.dxStartIndent, m_dpiX);
        layout->SetIndents(first, first + TwipsToPixels(pf.dxOffset, m_dpiX), TwipsToPixels(pf.dxRightIndent, m_dpiX));
        layout->SetAlignment(pf.wAlignment == PFA_CENTER ? gfx::RichAlign::Center
                : pf.wAlignment == PFA_RIGHT             ? gfx::RichAlign::Right
                                                         : gfx::RichAlign::Left);
        layout->SetWidth(width);
        layout->SetMask(PasswordChar());
        if (pf.bLineSpacingRule == kLineSpacingExact && pf.dyLineSpacing > 0)
            layout->SetLineHeight(TwipsToPixels(pf.dyLineSpacing, m_dpiY));
        layout->Lay();
        return layout;
    }

    // Lays every paragraph out at width (0: no wrapping), reusing cached ones.
    std::vector<ParaView> LayAll(int width, LayoutCache& cache, LayoutCache* keep) const
    {
        std::vector<ParaView> paras;
        int top = 0;
        int32_t start = 0;
        for (;;) {
            int32_t end = int32_t(ParagraphEnd(start));
            ParaView p;
            p.start = start;
            p.length = end - start;
            std::u16string key = ParagraphKey(start, p.length, width);
            auto found = cache.find(key);
            p.layout = found != cache.end() ? found->second : LayParagraph(start, p.length, width);
            if (keep)
                (*keep)[std::move(key)] = p.layout;
            const PARAFORMAT2& pf = m_paraFormats[size_t(m_paraOf[size_t(end)])];
            p.spaceBefore = TwipsToPixels(pf.dySpaceBefore, m_dpiY);
            p.top = top;
            p.height = p.spaceBefore + p.layout->Height() + TwipsToPixels(pf.dySpaceAfter, m_dpiY);
            top += p.height;
            paras.push_back(std::move(p));
            if (end >= Length())
                break;
            start = end + 1;
        }
        return paras;
    }

    // Twips and HIMETRIC count at the logical DPI of the host's DC.
    void ReadDpi()
    {
        m_dpiX = m_dpiY = kDefaultDpi;
        HDC dc = m_host ? m_host->TxGetDC() : nullptr;
        if (!dc)
            return;
        int x = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSX), y = gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY);
        m_host->TxReleaseDC(dc);
        if (x > 0 && y > 0) {
            m_dpiX = x;
            m_dpiY = y;
        }
    }

    int LayoutWidth() const { return (m_wordWrap && m_multiLine) ? std::max(1, ViewWidth()) : 0; }

    void EnsureLayout()
    {
        if (!m_layoutDirty)
            return;
        m_layoutDirty = false;
        ReadDpi();
        LayoutCache next;
        m_paras = LayAll(LayoutWidth(), m_layoutCache, &next);
        m_layoutCache = std::move(next);
        m_lines.clear();
        m_contentWidth = 0;
        for (size_t pi = 0; pi < m_paras.size(); ++pi) {
            const ParaView& p = m_paras[pi];
            const auto& lines = p.layout->Lines();
            for (size_t li = 0; li < lines.size(); ++li) {
                LineView line;
                line.start = p.start + lines[li].start;
                line.length = lines[li].length + ((li + 1 == lines.size() && p.start + p.length < Length()) ? 1 : 0);
                line.top = p.top + p.spaceBefore + lines[li].top;
                line.height = lines[li].height;
                line.para = int(pi);
                m_lines.push_back(line);
            }
            m_contentWidth = std::max(m_contentWidth, p.layout->Width());
        }
        m_contentHeight = m_paras.empty() ? 0 : m_paras.back().top + m_paras.back().height;
        ClampScroll();
    }

    int MaxScrollY() const { return std::max(0, m_contentHeight - ViewHeight()); }
    int MaxScrollX() const { return std::max(0, m_contentWidth - ViewWidth()); }
    void ClampScroll()
    {
        m_scrollY = std::clamp(m_scrollY, 0, MaxScrollY());
        m_scrollX = std::clamp(m_scrollX, 0, MaxScrollX());
    }

    int ParaOf(int32_t cp) const
    {
        auto it = std::upper_bound(m_paras.begin(), m_paras.end(), cp, [](int32_t v, const ParaView& p) { return v < p.start; });
        return std::max(0, int(it - m_paras.begin()) - 1);
    }
    int LineFromChar(int32_t cp) const
    {
        cp = std::clamp(cp, 0, Length());
        auto it = std::upper_bound(m_lines.begin(), m_lines.end(), cp, [](int32_t v, const LineView& l) { return v < l.start; });
        return std::max(0, int(it - m_lines.begin()) - 1);
    }
    int LineAtY(int y) const
    {
        auto it = std::upper_bound(m_lines.begin(), m_lines.end(), y, [](int v, const LineView& l) { return v < l.top + l.height; });
        return std::min(int(it - m_lines.begin()), int(m_lines.size()) - 1);
    }

    // Client coordinates of the top-left of the cell at cp.
    ui::POINT PosFromChar(int32_t cp) const
    {
        cp = std::clamp(cp, 0, Length());
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        gfx::Point at = p.layout->PositionOf(cp - p.start);
        ui::RECT tr = TextRect();
        return ui::POINT { tr.left + at.x - m_scrollX, tr.top + p.top + p.spaceBefore + at.y - m_scrollY };
    }
    // The nearest caret position to a client point.
    int32_t CharFromPos(int x, int y) const
    {
        ui::RECT tr = TextRect();
        int cy = y - tr.top + m_scrollY;
        size_t pi = 0;
        while (pi + 1 < m_paras.size() && cy >= m_paras[pi].top + m_paras[pi].height)
            ++pi;
        const ParaView& p = m_paras[pi];
        return p.start + p.layout->IndexAt(x - tr.left + m_scrollX, cy - p.top - p.spaceBefore);
    }
    int LineHeightAt(int32_t cp) const { return m_lines.empty() ? 0 : m_lines[size_t(LineFromChar(cp))].height; }
    int32_t CaretPos() const { return m_caretAtMin ? m_sel.cpMin : m_sel.cpMax; }

    HRESULT ScrollInfo(bool vertical, LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) const
    {
        int content = vertical ? m_contentHeight : m_contentWidth, view = vertical ? ViewHeight() : ViewWidth();
        if (min)
            *min = 0;
        if (max)
            *max = content;
        if (pos)
            *pos = vertical ? m_scrollY : m_scrollX;
        if (page)
            *page = view;
        if (enabled)
            *enabled = content > view ? 1 : 0;
        return S_OK;
    }

    // Tells the host about its bars, only where something changed.
    void UpdateBar(bool vertical)
    {
        DWORD style = ScrollBarStyle();
        if (!m_host || !(style & (vertical ? WS_VSCROLL : WS_HSCROLL)))
            return;
        int bar = vertical ? SB_VERT : SB_HORZ;
        BarState& s = vertical ? m_vbar : m_hbar;
        int content = vertical ? m_contentHeight : m_contentWidth, view = vertical ? ViewHeight() : ViewWidth();
        bool need = content > view && (vertical ? m_multiLine : true);
        bool show = need || (style & ES_DISABLENOSCROLL);
        if (show != s.shown) {
            s.shown = show;
            m_host->TxShowScrollBar(bar, show);
        }
        if ((style & ES_DISABLENOSCROLL) && need != s.enabled) {
            s.enabled = need;
            m_host->TxEnableScrollBar(bar, need ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
        }
        if (!show)
            return;
        if (content != s.max) {
            s.max = content;
            m_host->TxSetScrollRange(bar, 0, content, 1);
        }
        int pos = vertical ? m_scrollY : m_scrollX;
        if (pos != s.pos) {
            s.pos = pos;
            m_host->TxSetScrollPos(bar, pos, 1);
        }
    }

    void InvalidateView()
    {
        if (m_host)
            m_host->TxInvalidateRect(nullptr, 0);
    }

    void UpdateCaret()
    {
        if (!m_focused || !m_host || m_lines.empty())
            return;
        int height = LineHeightAt(CaretPos());
        if (height != m_caretHeight) {
            m_caretHeight = height;
            m_host->TxCreateCaret(nullptr, kCaretWidth, height);
        }
        ui::POINT p = PosFromChar(CaretPos());
        m_host->TxSetCaretPos(p.x, p.y);
    }

    // Moves the view; a move tells the host's bars and, as the mask asks, sends
    // EN_VSCROLL or EN_HSCROLL.
    void ScrollTo(int x, int y)
    {
        int oldX = m_scrollX, oldY = m_scrollY;
        m_scrollX = x;
        m_scrollY = y;
        ClampScroll();
        if (m_scrollX == oldX && m_scrollY == oldY)
            return;
        UpdateBar(true);
        UpdateBar(false);
        UpdateCaret();
        InvalidateView();
        if (m_eventMask & ENM_SCROLL) {
            if (m_scrollY != oldY)
                Notify(EN_VSCROLL, nullptr);
            if (m_scrollX != oldX)
                Notify(EN_HSCROLL, nullptr);
        }
    }

    void ScrollCaretIntoView()
    {
        if (m_lines.empty())
            return;
        const LineView& line = m_lines[size_t(LineFromChar(CaretPos()))];
        int y = m_scrollY;
        if (line.top < y)
            y = line.top;
        else if (line.top + line.height > y + ViewHeight())
            y = line.top + line.height - ViewHeight();
        ui::RECT tr = TextRect();
        int cx = PosFromChar(CaretPos()).x - tr.left + m_scrollX, x = m_scrollX;
        if (cx < x)
            x = cx;
        else if (cx + kCaretWidth > x + ViewWidth())
            x = cx + kCaretWidth - ViewWidth();
        ScrollTo(x, y);
    }

    // After every operation: lay out what changed, then bars, caret and paint.
    void RefreshView(const CHARRANGE& before)
    {
        bool relaid = m_layoutDirty;
        EnsureLayout();
        if (relaid) {
            UpdateBar(true);
            UpdateBar(false);
            if (m_changed && (ScrollBarStyle() & ES_AUTOVSCROLL))
                ScrollCaretIntoView();
            InvalidateView();
        }
        bool moved = before.cpMin != m_sel.cpMin || before.cpMax != m_sel.cpMax;
        if (moved || relaid)
            UpdateCaret();
        if (moved && !relaid && (before.cpMin != before.cpMax || m_sel.cpMin != m_sel.cpMax) && SelectionShown())
            InvalidateView();
    }

    bool SelectionShown() const { return m_focused || !m_hideSelection; }

    ui::LRESULT Scroll(bool vertical, ui::WPARAM wParam)
    {
        int code = int(wParam & 0xFFFF), thumb = int((wParam >> 16) & 0xFFFF);
        int pos = vertical ? m_scrollY : m_scrollX;
        int view = vertical ? ViewHeight() : ViewWidth();
        int line = vertical ? (m_lines.empty() ? 0 : m_lines[size_t(LineAtY(m_scrollY))].height) : std::max(1, view / 10);
        switch (code) {
        case SB_LINEUP:
            if (vertical && !m_lines.empty()) {
                int first = LineAtY(m_scrollY);
                pos = m_lines[size_t(first)].top < m_scrollY ? m_lines[size_t(first)].top : m_lines[size_t(std::max(0, first - 1))].top;
            } else {
                pos -= line;
            }
            break;
        case SB_LINEDOWN:
            if (vertical && !m_lines.empty())
                pos = m_lines[size_t(std::min(int(m_lines.size()) - 1, LineAtY(m_scrollY) + 1))].top;
            else
                pos += line;
            break;
        case SB_PAGEUP: pos -= view; break;
        case SB_PAGEDOWN: pos += view; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = thumb; break;
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = vertical ? MaxScrollY() : MaxScrollX(); break;
        default: return 0;
        }
        if (vertical)
            ScrollTo(m_scrollX, pos);
        else
            ScrollTo(pos, m_scrollY);
        return 0;
    }

    void SetFocused(bool focused)
    {
        m_focused = focused;
        if (!m_host)
            return;
        EnsureLayout();
        if (focused) {
            m_caretHeight = LineHeightAt(CaretPos());
            m_host->TxCreateCaret(nullptr, kCaretWidth, m_caretHeight);
            ui::POINT p = PosFromChar(CaretPos());
            m_host->TxSetCaretPos(p.x, p.y);
            m_host->TxShowCaret(1);
        } else {
            m_host->TxShowCaret(0);
            m_caretHeight = -1;
        }
        if (m_sel.cpMin != m_sel.cpMax)
            InvalidateView();
        // Sent whatever the event mask: hosts wait for them.
        Notify(focused ? EN_SETFOCUS : EN_KILLFOCUS, nullptr);
    }

    // ---- Input: keys, typed text, the mouse ----

    // Caret stops across the story: each paragraph's own, and its mark.
    int32_t NextStop(int32_t cp) const
    {
        if (cp >= Length())
            return Length();
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        if (cp - p.start >= p.length)
            return cp + 1; // over the mark
        return p.start + p.layout->NextCaretStop(cp - p.start);
    }
    int32_t PrevStop(int32_t cp) const
    {
        if (cp <= 0)
            return 0;
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        if (cp == p.start)
            return cp - 1; // back over the mark before
        return p.start + p.layout->PrevCaretStop(cp - p.start);
    }
    int32_t NextWord(int32_t cp) const
    {
        // To the start of the next word, over the mark at a paragraph's end.
        if (cp >= Length())
            return Length();
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        if (cp - p.start >= p.length)
            return cp + 1;
        int32_t local = cp - p.start;
        do
            local = p.layout->NextCaretStop(local);
        while (local < p.length && !p.layout->IsWordStart(local));
        return p.start + local;
    }
    int32_t PrevWord(int32_t cp) const
    {
        if (cp <= 0)
            return 0;
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        if (cp == p.start)
            return cp - 1;
        int32_t local = cp - p.start;
        do
            local = p.layout->PrevCaretStop(local);
        while (local > 0 && !p.layout->IsWordStart(local));
        return p.start + local;
    }
    // The word around cp (Pango's edges); a space or mark alone when cp is on one.
    CHARRANGE WordRange(int32_t cp) const
    {
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        int32_t local = std::clamp(cp - p.start, 0, p.length);
        int32_t a = local, b = local;
        while (a > 0 && !p.layout->IsWordStart(a))
            a = p.layout->PrevCaretStop(a);
        while (b < p.length && !p.layout->IsWordEnd(b))
            b = p.layout->NextCaretStop(b);
        if (!p.layout->IsWordStart(a) || a == b) { // not in a word: the unit under the point
            a = local;
            b = local < p.length ? p.layout->NextCaretStop(local) : local + (p.start + p.length < Length() ? 1 : 0);
        }
        return CHARRANGE { p.start + a, p.start + b };
    }

    static bool KeyDown(int key) { return (ui::GetKeyState(key) & 0x8000) != 0; }

    void MoveCaret(int32_t to, bool extend)
    {
        int32_t anchor = m_caretAtMin ? m_sel.cpMax : m_sel.cpMin;
        if (extend)
            SetSelection(anchor, to); // SetSelection notes which end the caret is
        else
            SetSelection(to, to);
    }

    int32_t LineEnd(const LineView& line) const
    {
        int32_t end = line.start + line.length;
        if (end > line.start && end <= Length() && m_text[size_t(end - 1)] == kParagraphMark)
            --end;
        else if (end < Length()) // a wrapped line ends before the next one starts
            end = PrevStop(end);
        return end;
    }

    // The character under a client point: the nearest caret position, or the
    // one before it when the point lies left of or above that position.
    int32_t CharUnder(int x, int y) const
    {
        int32_t cp = CharFromPos(x, y);
        ui::POINT at = PosFromChar(cp);
        if (cp > 0 && (x < at.x || y < at.y))
            cp = PrevStop(cp);
        return cp;
    }
    int32_t ObjectUnder(int x, int y) const
    {
        int32_t cp = CharUnder(x, y);
        if (cp >= Length() || !m_objects[size_t(cp)])
            return -1;
        const ParaView& p = m_paras[size_t(ParaOf(cp))];
        gfx::Rect box = p.layout->BoxRect(cp - p.start);
        ui::RECT tr = TextRect();
        box.Offset(tr.left - m_scrollX, tr.top + p.top + p.spaceBefore - m_scrollY);
        return box.Contains(x, y) ? cp : -1;
    }
    CHARRANGE LinkUnder(int x, int y) const
    {
        int32_t cp = CharUnder(x, y);
        ui::RECT tr = TextRect();
        bool inside = x >= tr.left && x < tr.right && y >= tr.top && y < tr.bottom;
        if (!inside || cp >= Length() || !(m_charFormats[size_t(m_formatOf[size_t(cp)])].dwEffects & CFE_LINK))
            return CHARRANGE { -1, -1 };
        // Over the cell only, not past the line's end.
        if (x >= PosFromChar(NextStop(cp)).x && PosFromChar(NextStop(cp)).y == PosFromChar(cp).y)
            return CHARRANGE { -1, -1 };
        auto linked = [&](int32_t i) { return (m_charFormats[size_t(m_formatOf[size_t(i)])].dwEffects & CFE_LINK) != 0; };
        int32_t a = cp, b = cp;
        while (a > 0 && linked(a - 1))
            --a;
        while (b < Length() && linked(b))
            ++b;
        return CHARRANGE { a, b };
    }

    // EN_LINK for a mouse or cursor message over a link.
    void NotifyLink(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, int x, int y)
    {
        if (!(m_eventMask & ENM_LINK))
            return;
        CHARRANGE link = LinkUnder(x, y);
        if (link.cpMin < 0)
            return;
        ENLINK note;
        note.nmhdr.code = EN_LINK;
        note.msg = msg;
        note.wParam = wParam;
        note.lParam = lParam;
        note.chrg = link;
        Notify(EN_LINK, &note);
    }

    void SetCursorAt(int x, int y)
    {
        if (!m_host)
            return;
        uint32_t shape = ui::IDC_IBEAM;
        if (LinkUnder(x, y).cpMin >= 0)
            shape = ui::IDC_HAND;
        else if (ObjectUnder(x, y) >= 0)
            shape = ui::IDC_ARROW;
        m_host->TxSetCursor(ui::LoadCursor(shape), shape == ui::IDC_IBEAM);
    }

    static int PointX(ui::LPARAM l) { return int16_t(uint16_t(l & 0xFFFF)); }
    static int PointY(ui::LPARAM l) { return int16_t(uint16_t((l >> 16) & 0xFFFF)); }

    HRESULT Mouse(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam)
    {
        EnsureLayout();
        int x = PointX(lParam), y = PointY(lParam);
        bool shift = (wParam & kMkShift) != 0;
        if (msg != ui::WM_MOUSEMOVE || !m_dragging)
            NotifyLink(msg, wParam, lParam, x, y);
        switch (msg) {
        case ui::WM_LBUTTONDOWN: {
            if (!shift && PressStartsDrag(x, y)) {
                // Held until it moves past the drag distance or is released.
                m_dragPending = true;
                m_pressX = x;
                m_pressY = y;
                if (m_host)
                    m_host->TxSetCapture(1);
                return S_OK;
            }
            int32_t object = ObjectUnder(x, y);
            if (object >= 0 && !shift) {
                SetSelection(object, object + 1);
            } else {
                MoveCaret(CharFromPos(x, y), shift);
            }
            m_dragging = true;
            m_wordDrag = false;
            m_dragAnchor = m_caretAtMin ? m_sel.cpMax : m_sel.cpMin;
            if (m_host)
                m_host->TxSetCapture(1);
            return S_OK;
        }
        case ui::WM_LBUTTONDBLCLK: {
            CHARRANGE word = WordRange(CharUnder(x, y));
            SetSelection(word.cpMin, word.cpMax);
            m_dragging = true;
            m_wordDrag = true;
            m_dragAnchor = word.cpMin;
            if (m_host)
                m_host->TxSetCapture(1);
            return S_OK;
        }
        case ui::WM_MOUSEMOVE: {
            if (m_dragPending) {
                if (std::abs(x - m_pressX) > kDragDistance || std::abs(y - m_pressY) > kDragDistance)
                    DragSelection(DWORD(wParam));
                return S_OK;
            }
            if (!m_dragging)
                return S_OK;
            // No timer reaches the engine: a move past the view scrolls one line.
            ui::RECT tr = TextRect();
            if (y >= tr.bottom)
                Scroll(true, SB_LINEDOWN);
            else if (y < tr.top)
                Scroll(true, SB_LINEUP);
            int32_t to = CharFromPos(x, std::clamp(y, int(tr.top), int(tr.bottom) - 1));
            if (m_wordDrag) {
                CHARRANGE word = WordRange(to);
                to = to < m_dragAnchor ? word.cpMin : word.cpMax;
            }
            SetSelection(m_dragAnchor, to);
            return S_OK;
        }
        case ui::WM_LBUTTONUP:
            if (m_dragPending) {
                // A click on the selection without a drag places the caret.
                m_dragPending = false;
                if (m_host)
                    m_host->TxSetCapture(0);
                MoveCaret(CharFromPos(x, y), false);
                return S_OK;
            }
            if (m_dragging) {
                m_dragging = false;
                if (m_host)
                    m_host->TxSetCapture(0);
            }
            return S_OK;
        case ui::WM_RBUTTONDOWN: {
            int32_t object = ObjectUnder(x, y);
            if (object >= 0)
                SetSelection(object, object + 1);
            return S_OK;
        }
        case ui::WM_RBUTTONUP: {
            // The callback builds the menu; the engine shows none of its own.
            if (m_callback) {
                uint16_t type = SelectionType();
                IOleObject* object = nullptr;
                if (m_sel.cpMax - m_sel.cpMin == 1 && m_objects[size_t(m_sel.cpMin)])
                    object = m_objects[size_t(m_sel.cpMin)]->object.Get();
                CHARRANGE range = m_sel;
                HMENU menu = nullptr;
                m_callback->GetContextMenu(type, object, &range, &menu);
            }
            return S_OK;
        }
        default:
            return S_FALSE;
        }
    }

    // The range as transfer text: "\r\n" breaks, objects left out.
    std::u16string PlainText(int32_t min, int32_t max) const
    {
        std::u16string out;
        for (int32_t i = min; i < max; ++i) {
            char16_t c = m_text[size_t(i)];
            if (c == kObjectMark)
                continue;
            out.push_back(c);
            if (c == kParagraphMark)
                out.push_back(u'\n');
        }
        return out;
    }

    bool PressStartsDrag(int x, int y) const
    {
        if (m_password || m_sel.cpMin == m_sel.cpMax)
            return false;
        int32_t cp = CharUnder(x, y);
        return cp >= m_sel.cpMin && cp < m_sel.cpMax;
    }

    // Copy and cut: the callback's data object when it gives one, else the
    // text. Password text never leaves the edit.
    bool CopySelection(bool cut)
    {
        if (m_password || m_sel.cpMin == m_sel.cpMax)
            return false;
        bool done = false;
        if (m_callback) {
            CHARRANGE range = m_sel;
            IDataObject* object = nullptr;
            if (m_callback->GetClipboardData(&range, cut ? RECO_CUT : RECO_COPY, &object) == S_OK && object) {
                done = sys::Succeeded(ui::OleSetClipboard(object));
                object->Release();
            }
        }
        if (!done)
            done = PutTextOnClipboard(PlainText(m_sel.cpMin, m_sel.cpMax));
        if (done && cut && !m_readOnly)
            ReplaceSelection(u"", true);
        return done;
    }

    bool PasteClipboard()
    {
        if (m_readOnly)
            return false;
        sys::ComPtr<IDataObject> clipboard;
        ui::OleGetClipboard(clipboard.Put());
        if (m_callback) {
            sys::CLIPFORMAT format = 0;
            if (m_callback->QueryAcceptData(clipboard.Get(), &format, RECO_PASTE, 1, nullptr) != S_OK)
                return false; // the callback pasted itself, or refused
        }
        std::optional<std::u16string> text = TextOnClipboard();
        if (!text)
            return false;
        ReplaceSelection(*text, true);
        return true;
    }

    // A drag of the selection; a move takes the text away where it was.
    void DragSelection(DWORD keys)
    {
        m_dragPending = false;
        if (m_host)
            m_host->TxSetCapture(0);
        CHARRANGE source = m_sel;
        std::u16string raw = Range(source.cpMin, source.cpMax, false);
        int32_t lengthBefore = Length();
        DWORD effect = m_readOnly ? sys::DROPEFFECT_COPY : sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE;
        sys::ComPtr<IDataObject> data;
        if (m_callback) {
            m_callback->GetDragDropEffect(1, keys, &effect);
            CHARRANGE range = source;
            IDataObject* given = nullptr;
            if (m_callback->GetClipboardData(&range, RECO_DRAG, &given) == S_OK && given)
                data = sys::ComPtr<IDataObject>::Adopt(given);
        }
        if (effect == sys::DROPEFFECT_NONE)
            return;
        if (!data)
            data = MakeTextDataObject(PlainText(source.cpMin, source.cpMax));
        sys::ComPtr<sys::IDropSource> dropSource = MakeDropSource();
        DWORD done = sys::DROPEFFECT_NONE;
        HRESULT hr = ui::DoDragDrop(data.Get(), dropSource.Get(), effect, &done);
        if (hr != sys::DRAGDROP_S_DROP || !(done & sys::DROPEFFECT_MOVE) || m_readOnly)
            return;
        // A drop into this same text may have moved the source: it is taken
        // where it still stands, and nowhere else.
        int32_t shift = Length() - lengthBefore;
        for (int32_t at : { source.cpMin, source.cpMin + shift }) {
            int32_t end = at + int32_t(raw.size());
            if (at >= 0 && end <= Length() && Range(at, end, false) == raw) {
                SetSelection(at, end);
                ReplaceSelection(u"", true);
                return;
            }
        }
    }

    HRESULT Key(int key)
    {
        EnsureLayout();
        bool shift = KeyDown(ui::VK_SHIFT), ctrl = KeyDown(ui::VK_CONTROL);
        int32_t caret = CaretPos();
        bool empty = m_sel.cpMin == m_sel.cpMax;
        auto vertical = [&](int dy) {
            // Up and down keep the x the caret had when they began.
            ui::POINT at = PosFromChar(caret);
            if (m_targetX < 0)
                m_targetX = at.x;
            ui::RECT tr = TextRect();
            int y = at.y + dy;
            const LineView& line = m_lines[size_t(LineFromChar(caret))];
            if (dy > 0 && y < at.y + line.height)
                y = at.y + line.height;
            int top = tr.top - m_scrollY, bottom = top + m_contentHeight;
            if (y < top)
                return int32_t(0);
            if (y >= bottom)
                return Length();
            // Outside the view the point is taken in content terms.
            return CharFromPos(m_targetX, y);
        };
        int32_t to = caret;
        bool keepTarget = false;
        switch (key) {
        case ui::VK_LEFT:
            to = (!shift && !empty) ? m_sel.cpMin : ctrl ? PrevWord(caret) : PrevStop(caret);
            break;
        case ui::VK_RIGHT:
            to = (!shift && !empty) ? m_sel.cpMax : ctrl ? NextWord(caret) : NextStop(caret);
            break;
        case ui::VK_UP:
            to = vertical(-1);
            keepTarget = true;
            break;
        case ui::VK_DOWN:
            to = vertical(1);
            keepTarget = true;
            break;
        case ui::VK_PRIOR:
            to = vertical(-std::max(1, ViewHeight()));
            keepTarget = true;
            break;
        case ui::VK_NEXT:
            to = vertical(std::max(1, ViewHeight()));
            keepTarget = true;
            break;
        case ui::VK_HOME:
            to = ctrl ? 0 : m_lines[size_t(LineFromChar(caret))].start;
            break;
        case ui::VK_END:
            to = ctrl ? Length() : LineEnd(m_lines[size_t(LineFromChar(caret))]);
            break;
        case ui::VK_DELETE:
            if (m_readOnly)
                return S_OK;
            if (empty) {
                if (caret >= Length())
                    return S_OK;
                m_sel = CHARRANGE { caret, ctrl ? NextWord(caret) : NextStop(caret) };
            }
            ReplaceSelection(u"", true);
            return S_OK;
        case 'A':
            if (!ctrl)
                return S_FALSE;
            SetSelection(0, Length());
            return S_OK;
        case 'Z':
            if (!ctrl)
                return S_FALSE;
            Undo();
            return S_OK;
        default:
            return S_FALSE; // Enter, Tab, Backspace and letters come as WM_CHAR
        }
        MoveCaret(to, shift);
        if (keepTarget) {
            int32_t x = m_targetX;
            ScrollCaretIntoView();
            m_targetX = x;
        } else {
            ScrollCaretIntoView();
            m_targetX = -1;
        }
        return S_OK;
    }

    // One UTF-16 unit typed: pairs are held until complete.
    void Typed(char16_t c)
    {
        if (c >= 0xD800 && c <= 0xDBFF) {
            m_pendingHigh = c;
            return;
        }
        char16_t pair[2] { 0, c };
        std::u16string_view text(&pair[1], 1);
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (!m_pendingHigh)
                return; // a lone low half
            pair[0] = m_pendingHigh;
            text = std::u16string_view(pair, 2);
        }
        m_pendingHigh = 0;
        if (m_readOnly)
            return;
        if (c == 0x08) {
            Backspace();
            return;
        }
        if (c < 0x20 && c != u'\t' && !(c == u'\r' && m_multiLine))
            return;
        ReplaceSelection(text, true, true);
    }

    ITextHost* m_host;
    sys::OwnerThread m_ownerThread; // the host's UI thread, which creates the services
    ClientSite* m_site { new ClientSite(this) };
    ComPtr<IRichEditOleCallback> m_callback;

    std::u16string m_text;
    std::vector<int> m_formatOf;        // per unit, into m_charFormats (0 follows the default)
    std::vector<ObjectRef> m_objects;   // per unit, set where an object is
    std::vector<int> m_paraOf;          // per unit and one past the end, into m_paraFormats
    std::vector<CHARFORMAT2W> m_charFormats;
    std::vector<PARAFORMAT2> m_paraFormats;
    int m_insertFormat { -1 };
    CHARRANGE m_sel;

    std::vector<UndoStep> m_undo;
    size_t m_undoLimit { kDefaultUndoLimit };
    bool m_typingOpen { false };

    DWORD m_eventMask { 0 };
    DWORD m_maxLength { 0 };
    bool m_rich { true };
    bool m_readOnly { false };
    bool m_multiLine { true };
    bool m_autoUrl { false };
    bool m_inPlaceActive { false };
    bool m_uiActive { false };
    uint32_t m_langOptions { 0 };
    uint32_t m_touchOptions[4] {};

    int m_depth { 0 };
    bool m_changed { false };

    bool m_caretAtMin { false }; // the caret sits at the selection's start
    bool m_wordWrap { false };
    bool m_password { false };
    bool m_hideSelection { false };
    bool m_focused { false };
    uint32_t m_formatGeneration { 0 }; // counts changes of the default formats
    bool m_layoutDirty { true };
    std::vector<ParaView> m_paras;
    std::vector<LineView> m_lines;
    LayoutCache m_layoutCache;
    int m_contentHeight { 0 };
    int m_contentWidth { 0 };
    int m_scrollX { 0 };
    int m_scrollY { 0 };
    int m_caretHeight { -1 };
    int m_dpiX { kDefaultDpi };
    int m_dpiY { kDefaultDpi };
    BarState m_vbar;
    BarState m_hbar;
    bool m_dragging { false };  // a left press holds the capture until its release
    bool m_dragPending { false }; // a press on the selection, not yet moved far
    int m_pressX { 0 };
    int m_pressY { 0 };
    bool m_wordDrag { false };  // started by a double click: extends by words
    int32_t m_dragAnchor { 0 };
    int m_targetX { -1 };       // the x up and down keep; -1: the caret's own
    char16_t m_pendingHigh { 0 }; // a typed high surrogate waiting for its low half

    friend class ClientSite;

public:
    HRESULT InsertObjectAt(REOBJECT* object);
};

void ClientSite::OnViewChange(DWORD, LONG)
{
    if (m_owner)
        m_owner->OnObjectViewChange();
}

HRESULT TextServices::TxSendMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    m_ownerThread.Check();
    ui::LRESULT r = 0;
    HRESULT hr = S_OK;
    Operation op(*this);
    switch (msg) {
    case ui::WM_SETTEXT:
        SetWholeText(TextOf(lParam));
        r = 1;
        break;
    case ui::WM_GETTEXTLENGTH:
        r = Length();
        break;
    case ui::WM_GETTEXT: {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (out && wParam > 0) {
            size_t n = std::min<size_t>(m_text.size(), wParam - 1);
            std::memcpy(out, m_text.data(), n * sizeof(char16_t));
            out[n] = 0;
            r = ui::LRESULT(n);
        }
        break;
    }
    case EM_GETLINECOUNT:
        EnsureLayout();
        r = ui::LRESULT(m_lines.size());
        break;
    case EM_GETFIRSTVISIBLELINE:
        EnsureLayout();
        r = LineAtY(m_scrollY);
        break;
    case EM_LINEINDEX: {
        EnsureLayout();
        int line = int(intptr_t(wParam));
        if (line < 0)
            line = LineFromChar(CaretPos());
        r = line < int(m_lines.size()) ? ui::LRESULT(m_lines[size_t(line)].start) : -1;
        break;
    }
    case EM_LINELENGTH: {
        EnsureLayout();
        int32_t cp = int32_t(intptr_t(wParam));
        if (cp < 0) { // the unselected rest of the lines the selection touches
            const LineView& a = m_lines[size_t(LineFromChar(m_sel.cpMin))];
            const LineView& b = m_lines[size_t(LineFromChar(m_sel.cpMax))];
            int32_t bEnd = b.start + b.length - ((b.start + b.length > 0 && b.start + b.length <= Length()
                                                    && m_text[size_t(b.start + b.length - 1)] == kParagraphMark) ? 1 : 0);
            r = (m_sel.cpMin - a.start) + std::max(0, bEnd - m_sel.cpMax);
            break;
        }
        const LineView& line = m_lines[size_t(LineFromChar(cp))];
        int32_t length = line.length;
        if (length > 0 && m_text[size_t(line.start + length - 1)] == kParagraphMark)
            --length; // without the mark
        r = length;
        break;
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
        EnsureLayout();
        int32_t cp = int32_t(msg == EM_LINEFROMCHAR ? intptr_t(wParam) : lParam);
        r = LineFromChar(cp < 0 ? m_sel.cpMin : cp);
        break;
    }
    case EM_POSFROMCHAR:
        EnsureLayout();
        if (auto* out = reinterpret_cast<ui::POINT*>(wParam)) {
            int32_t cp = int32_t(lParam);
            if (cp >= 0 && cp <= Length())
                *out = PosFromChar(cp);
        }
        break;
    case EM_CHARFROMPOS:
        EnsureLayout();
        if (auto* at = reinterpret_cast<const ui::POINT*>(lParam))
            r = CharFromPos(at->x, at->y);
        break;
    case EM_SCROLLCARET:
        EnsureLayout();
        ScrollCaretIntoView();
        break;
    case EM_LINESCROLL: {
        EnsureLayout();
        if (!m_multiLine)
            break;
        int lines = int(lParam);
        int first = LineAtY(m_scrollY);
        int target = std::clamp(first + lines, 0, int(m_lines.size()) - 1);
        int x = m_scrollX + int(intptr_t(wParam)) * std::max(1, LineHeightAt(0) / 2);
        ScrollTo(x, m_lines[size_t(target)].top);
        r = 1;
        break;
    }
    case ui::WM_VSCROLL:
    case ui::WM_HSCROLL:
        EnsureLayout();
        r = Scroll(msg == ui::WM_VSCROLL, wParam);
        break;
    case ui::WM_SETFOCUS:
        SetFocused(true);
        break;
    case ui::WM_KILLFOCUS:
        SetFocused(false);
        break;
    case EM_HIDESELECTION:
        m_hideSelection = wParam != 0;
        InvalidateView();
        break;
    case EM_GETTEXTEX:
        r = GetTextEx(reinterpret_cast<const GETTEXTEX*>(wParam), reinterpret_cast<void*>(lParam));
        break;
    case EM_GETTEXTLENGTHEX:
        r = GetTextLengthEx(reinterpret_cast<const GETTEXTLENGTHEX*>(wParam));
        break;
    case EM_EXSETSEL: {
        auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
        if (range)
            SetSelection(range->cpMin, range->cpMax);
        r = m_sel.cpMax;
        break;
    }
    case EM_SETSEL:
        SetSelection(int32_t(intptr_t(wParam)), int32_t(lParam));
        r = 1;
        break;
    case EM_EXGETSEL:
        if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
            *range = m_sel;
        break;
    case EM_GETSEL:
        if (auto* start = reinterpret_cast<DWORD*>(wParam))
            *start = DWORD(m_sel.cpMin);
        if (auto* end = reinterpret_cast<DWORD*>(lParam))
            *end = DWORD(m_sel.cpMax);
        r = (m_sel.cpMin > 0xFFFF || m_sel.cpMax > 0xFFFF) ? -1 : ui::LRESULT(ui::MakeLong(uint16_t(m_sel.cpMin), uint16_t(m_sel.cpMax)));
        break;
    case EM_GETSELTEXT:
        if (auto* out = reinterpret_cast<char16_t*>(lParam)) {
            std::u16string text = Range(m_sel.cpMin, m_sel.cpMax, false);
            std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
            out[text.size()] = 0;
            r = ui::LRESULT(text.size());
        }
        break;
    case EM_SELECTIONTYPE:
        r = SelectionType();
        break;
    case EM_REPLACESEL:
        ReplaceSelection(TextOf(lParam), wParam != 0);
        break;
    case ui::WM_CHAR:
        EnsureLayout();
        Typed(char16_t(wParam));
        EnsureLayout();
        ScrollCaretIntoView();
        break;
    case ui::WM_KEYDOWN:
        hr = Key(int(wParam));
        break;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_MOUSEMOVE:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONUP:
        hr = Mouse(msg, wParam, lParam);
        break;
    case ui::WM_SETCURSOR: {
        // The point is the host's cursor position, asked of the host.
        ui::POINT at {};
        if (ui::GetCursorPos(&at) && m_host && m_host->TxScreenToClient(&at)) {
            EnsureLayout();
            NotifyLink(msg, wParam, lParam, at.x, at.y);
            SetCursorAt(at.x, at.y);
        }
        r = 1;
        break;
    }
    case ui::WM_COPY:
    case ui::WM_CUT:
        hr = CopySelection(msg == ui::WM_CUT) ? S_OK : S_FALSE;
        break;
    case ui::WM_PASTE:
        hr = PasteClipboard() ? S_OK : S_FALSE;
        break;
    case ui::WM_UNDO:
    case EM_UNDO:
        r = Undo() ? 1 : 0;
        break;
    case EM_CANUNDO:
        r = m_undo.empty() ? 0 : 1;
        break;
    case EM_EMPTYUNDOBUFFER:
        ClearUndo();
        break;
    case EM_SETUNDOLIMIT:
        m_undoLimit = size_t(wParam);
        while (m_undo.size() > m_undoLimit)
            m_undo.erase(m_undo.begin());
        r = ui::LRESULT(m_undoLimit);
        break;
    case EM_STOPGROUPTYPING:
        m_typingOpen = false;
        break;
    case EM_SETCHARFORMAT:
        r = SetCharFormat(uint32_t(wParam), reinterpret_cast<const CHARFORMATW*>(lParam));
        break;
    case EM_GETCHARFORMAT:
        r = GetCharFormat(uint32_t(wParam), reinterpret_cast<CHARFORMATW*>(lParam));
        break;
    case EM_SETPARAFORMAT:
        r = SetParaFormat(reinterpret_cast<const PARAFORMAT*>(lParam));
        break;
    case EM_GETPARAFORMAT:
        r = GetParaFormat(reinterpret_cast<PARAFORMAT*>(lParam));
        break;
    case EM_SETEVENTMASK:
        r = m_eventMask;
        m_eventMask = DWORD(lParam);
        break;
    case EM_GETEVENTMASK:
        r = m_eventMask;
        break;
    case EM_AUTOURLDETECT:
        m_autoUrl = wParam != 0;
        m_layoutDirty = true;
        if (m_autoUrl && m_rich)
            DetectUrls();
        break;
    case EM_GETAUTOURLDETECT:
        r = m_autoUrl ? 1 : 0;
        break;
    case EM_FINDTEXTEXW:
        r = FindText(uint32_t(wParam), reinterpret_cast<FINDTEXTEXW*>(lParam));
        break;
    case EM_SETOLECALLBACK: {
        auto* callback = reinterpret_cast<IRichEditOleCallback*>(lParam);
        m_callback = ComPtr<IRichEditOleCallback>(callback); // one reference of its own
        r = 1;
        break;
    }
    case EM_GETOLEINTERFACE:
        if (auto** out = reinterpret_cast<IRichEditOle**>(lParam)) {
            *out = this;
            AddRef();
            r = 1;
        }
        break;
    case EM_SETLANGOPTIONS:
        m_langOptions = uint32_t(lParam);
        r = 1;
        break;
    case EM_GETLANGOPTIONS:
        r = m_langOptions;
        break;
    case EM_SETTOUCHOPTIONS:
        if (wParam < 4)
            m_touchOptions[wParam] = uint32_t(lParam);
        break;
    case EM_GETTOUCHOPTIONS:
        r = wParam < 4 ? m_touchOptions[wParam] : 0;
        break;
    case EM_SETREADONLY:
        m_readOnly = wParam != 0;
        r = 1;
        break;
    case EM_LIMITTEXT:
    case EM_EXLIMITTEXT: {
        auto limit = msg == EM_LIMITTEXT ? wParam : ui::WPARAM(lParam);
        m_maxLength = limit == 0 ? kUnlimitedExclusive : DWORD(limit);
        break;
    }
    default:
        hr = S_FALSE; // not an engine message
        break;
    }
    if (result)
        *result = r;
    return hr;
}

HRESULT TextServices::TxGetNaturalSize(DWORD, HDC, HDC, sys::DVTARGETDEVICE*, DWORD mode, const SIZEL*, LONG* width,
                                       LONG* height)
{
    m_ownerThread.Check();
    if (!width || !height)
        return E_INVALIDARG;
    ui::RECT client = ClientRect(), text = TextRect();
    int insetX = (text.left - client.left) + (client.right - text.right);
    int insetY = (text.top - client.top) + (client.bottom - text.bottom);
    int wrap = (m_wordWrap && m_multiLine) ? std::max(1, int(*width) - insetX) : 0;
    LayoutCache cache = m_layoutCache; // the view's own layouts stay as they are
    std::vector<ParaView> paras = LayAll(wrap, cache, nullptr);
    int contentHeight = paras.empty() ? 0 : paras.back().top + paras.back().height, contentWidth = 0;
    for (const auto& p : paras)
        contentWidth = std::max(contentWidth, p.layout->Width());
    *height = contentHeight + insetY;
    if (mode & TXTNS_FITTOCONTENT)
        *width = contentWidth + insetX + kCaretWidth;
    return S_OK;
}

HRESULT TextServices::TxDraw(DWORD, LONG, void*, sys::DVTARGETDEVICE*, HDC drawDc, HDC, const RECTL* bounds,
                             const RECTL*, ui::RECT*, DrawContinue, DWORD, LONG)
{
    m_ownerThread.Check();
    gfx::SurfacePtr surface = drawDc ? gfx::DcSurface(drawDc) : nullptr;
    if (!surface)
        return E_INVALIDARG;
    EnsureLayout();
    ui::RECT client = ClientRect();
    ui::RECT to = bounds ? *bounds : client;
    // The client rectangle's top-left lands on the bounds' top-left: the DC's
    // origin moves by the difference while the objects draw, and the text,
    // written straight into the pixels, adds the origin itself.
    gfx::Point origin;
    gfx::GetViewportOrgEx(drawDc, &origin);
    int moveX = to.left - client.left, moveY = to.top - client.top;
    int dx = origin.x + moveX, dy = origin.y + moveY;
    gfx::Rect limit { to.left + origin.x, to.top + origin.y, to.right + origin.x, to.bottom + origin.y };
    gfx::HRGN clip = gfx::GetClipRegionCopy(drawDc);

    TXTBACKSTYLE back = TXTBACK_TRANSPARENT;
    if (m_host)
        m_host->TxGetBackStyle(&back);
    if (back == TXTBACK_OPAQUE)
        gfx::FillGdiWay(*surface, limit, clip, SysColor(COLOR_WINDOW));

    ui::RECT tr = TextRect();
    gfx::Rect textLimit = limit.Intersect(gfx::Rect { tr.left + dx, tr.top + dy, tr.right + dx, tr.bottom + dy });
    gfx::RichDrawStyle style;
    bool showSelection = m_sel.cpMin != m_sel.cpMax && SelectionShown();
    style.selectionBack = SysColor(COLOR_HIGHLIGHT);
    style.selectionText = SysColor(COLOR_HIGHLIGHTTEXT);
    struct Placed {
        IOleObject* object;
        DWORD aspect;
        ui::RECT box;
    };
    std::vector<Placed> objects;
    for (const ParaView& p : m_paras) {
        int top = p.top + p.spaceBefore - m_scrollY;
        if (top + p.layout->Height() <= 0 || top >= tr.bottom - tr.top)
            continue;
        if (showSelection) {
            style.selectionStart = std::max(0, m_sel.cpMin - p.start);
            style.selectionEnd = std::min(p.length + 1, m_sel.cpMax - p.start);
        } else {
            style.selectionStart = style.selectionEnd = 0;
        }
        if (!textLimit.IsEmpty())
            p.layout->Draw(*surface, tr.left + dx - m_scrollX, tr.top + dy + top, textLimit, clip, style);
        for (int32_t i = p.start; i < p.start + p.length; ++i) {
            const auto& o = m_objects[size_t(i)];
            if (!o || !o->object)
                continue;
            gfx::Rect b = p.layout->BoxRect(i - p.start);
            // Relative to the text rectangle's top-left: the object adds the view
            // origin back, and the moved DC origin takes it to the bounds.
            objects.push_back(Placed { o->object.Get(), o->aspect,
                ui::RECT { b.left - m_scrollX, b.top + top, b.right - m_scrollX, b.bottom + top } });
        }
    }
    if (clip)
        gfx::DeleteObject(clip);
    if (objects.empty())
        return S_OK;
    bool moved = moveX != 0 || moveY != 0;
    if (moved)
        gfx::SetViewportOrgEx(drawDc, dx, dy, nullptr);
    for (const auto& placed : objects) {
        ComPtr<IViewObject> view;
        if (sys::Failed(placed.object->QueryInterface(IID_IViewObject, view.PutVoid())))
            continue;
        RECTL box = placed.box;
        view->Draw(placed.aspect, -1, nullptr, nullptr, nullptr, drawDc, &box, nullptr, nullptr, 0);
    }
    if (moved)
        gfx::SetViewportOrgEx(drawDc, origin.x, origin.y, nullptr);
    return S_OK;
}

HRESULT TextServices::GetObject(LONG iob, REOBJECT* object, DWORD flags)
{
    m_ownerThread.Check();
    if (!object || object->cbStruct != sizeof(REOBJECT))
        return E_INVALIDARG;
    int pos = iob == REO_IOB_USE_CP ? object->cp : ObjectPosition(iob);
    if (pos < 0 || pos >= Length() || !m_objects[size_t(pos)])
        return E_INVALIDARG;
    const ObjectEntry& o = *m_objects[size_t(pos)];
    object->cp = pos;
    object->clsid = o.clsid;
    object->poleobj = (flags & REO_GETOBJ_POLEOBJ) ? o.object.Get() : nullptr;
    if (object->poleobj)
        object->poleobj->AddRef();
    object->pstg = (flags & REO_GETOBJ_PSTG) ? o.storage.Get() : nullptr;
    if (object->pstg)
        object->pstg->AddRef();
    object->polesite = (flags & REO_GETOBJ_POLESITE) ? m_site : nullptr;
    if (object->polesite)
        object->polesite->AddRef();
    object->sizel = o.extent;
    object->dvaspect = o.aspect;
    object->dwFlags = o.flags | ((pos >= m_sel.cpMin && pos < m_sel.cpMax) ? REO_SELECTED : 0);
    object->dwUser = o.user;
    return S_OK;
}

HRESULT TextServices::InsertObject(REOBJECT* object)
{
    m_ownerThread.Check();
    Operation op(*this);
    return InsertObjectAt(object);
}

HRESULT TextServices::InsertObjectAt(REOBJECT* object)
{
    if (!object || object->cbStruct != sizeof(REOBJECT) || !object->poleobj)
        return E_INVALIDARG;
    if (object->cp != REO_CP_SELECTION)
        SetSelection(std::clamp<int32_t>(object->cp, 0, Length()), std::clamp<int32_t>(object->cp, 0, Length()));
    if (m_callback) {
        CLSID clsid = object->clsid;
        HRESULT asked = m_callback->QueryInsertObject(&clsid, object->pstg, m_sel.cpMin);
        if (sys::Failed(asked))
            return asked;
    }
    int32_t pos = m_sel.cpMin, count = m_sel.cpMax - m_sel.cpMin;
    bool cut = false;
    if (FitToLimit(std::u16string(1, kObjectMark), count, &cut).empty()) {
        Notify(EN_MAXTEXT, nullptr);
        return E_FAIL;
    }
    auto entry = std::make_shared<ObjectEntry>();
    entry->object = ComPtr<IOleObject>(object->poleobj);
    entry->storage = ComPtr<sys::IStorage>(object->pstg);
    entry->clsid = object->clsid;
    entry->extent = object->sizel;
    entry->aspect = object->dvaspect;
    entry->flags = object->dwFlags;
    entry->user = object->dwUser;
    if (entry->extent.cx == 0 && entry->extent.cy == 0)
        entry->object->GetExtent(entry->aspect, &entry->extent);

    TextSlice insert = MakeText(std::u16string(1, kObjectMark), FormatForInsert(pos));
    insert.objects[0] = entry;
    UndoStep step;
    step.pos = pos;
    step.inserted = 1;
    step.removed = Splice(pos, count, insert);
    PushUndo(std::move(step));
    SetSelection(pos + 1, pos + 1);
    return S_OK;
}

} // namespace

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (outer)
        return sys::CLASS_E_NOAGGREGATION;
    *out = static_cast<ITextServices*>(new TextServices(host));
    return S_OK;
}

} // namespace richedit
