#pragma once
// A host without a window for the text services' tests: answers formats,
// bits, rectangles and the limit the test sets, and records what the
// services tell it. And an object in text that counts itself.

#include "platform/richedit/engine.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/richedit/text_services.h"
#include "platform/ui/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace richedit::testing {

using sys::S_OK;

// A host without a window: answers formats, bits and the limit the test
// sets, and records what the services tell it.
class TestHost final : public ITextHost {
public:
    TestHost()
    {
        charFormat.dwMask = CFM_SIZE | CFM_FACE | CFM_BOLD | CFM_COLOR;
        charFormat.dwEffects = CFE_AUTOCOLOR;
        charFormat.yHeight = 180;
        std::memcpy(charFormat.szFaceName, u"Noto Sans", sizeof(u"Noto Sans"));
        paraFormat.dwMask = PFM_ALIGNMENT;
        paraFormat.wAlignment = PFA_LEFT;
    }

    struct Note {
        DWORD code;
        CHARRANGE range;
        uint32_t msg { 0 };
    };

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == sys::IID_IUnknown || iid == IID_ITextHost) {
            *out = this;
            return S_OK;
        }
        return sys::E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HDC TxGetDC() override { return dc; }
    int TxReleaseDC(HDC) override { return 1; }
    BOOL TxShowScrollBar(int bar, BOOL show) override
    {
        calls.push_back(Call { "ShowScrollBar", bar, show, 0 });
        return 1;
    }
    BOOL TxEnableScrollBar(int bar, int arrows) override
    {
        calls.push_back(Call { "EnableScrollBar", bar, arrows, 0 });
        return 1;
    }
    BOOL TxSetScrollRange(int bar, LONG min, int max, BOOL) override
    {
        calls.push_back(Call { "SetScrollRange", bar, min, max });
        return 1;
    }
    BOOL TxSetScrollPos(int bar, int pos, BOOL) override
    {
        calls.push_back(Call { "SetScrollPos", bar, pos, 0 });
        return 1;
    }
    void TxInvalidateRect(const ui::RECT*, BOOL) override { ++invalidations; }
    void TxViewChange(BOOL) override { ++viewChanges; }
    BOOL TxCreateCaret(HBITMAP, int width, int height) override
    {
        calls.push_back(Call { "CreateCaret", width, height, 0 });
        return 1;
    }
    BOOL TxShowCaret(BOOL show) override
    {
        calls.push_back(Call { "ShowCaret", show, 0, 0 });
        return 0;
    }
    BOOL TxSetCaretPos(int x, int y) override
    {
        calls.push_back(Call { "SetCaretPos", x, y, 0 });
        return 1;
    }
    BOOL TxSetTimer(uint32_t, uint32_t) override { return 1; }
    void TxKillTimer(uint32_t) override {}
    void TxScrollWindowEx(int, int, const ui::RECT*, const ui::RECT*, HRGN, ui::RECT*, uint32_t) override {}
    void TxSetCapture(BOOL on) override { calls.push_back(Call { "SetCapture", on, 0, 0 }); }
    void TxSetFocus() override {}
    void TxSetCursor(HCURSOR shape, BOOL text) override
    {
        cursor = shape;
        calls.push_back(Call { "SetCursor", text, 0, 0 });
    }
    BOOL TxScreenToClient(ui::POINT*) override { return 1; }
    BOOL TxClientToScreen(ui::POINT*) override { return 1; }
    HRESULT TxActivate(LONG*) override { return S_OK; }
    HRESULT TxDeactivate(LONG) override { return S_OK; }
    HRESULT TxGetClientRect(ui::RECT* out) override
    {
        *out = client;
        return S_OK;
    }
    HRESULT TxGetViewInset(ui::RECT* out) override
    {
        *out = inset;
        return S_OK;
    }
    HRESULT TxGetCharFormat(const CHARFORMATW** out) override
    {
        *out = reinterpret_cast<const CHARFORMATW*>(&charFormat);
        return S_OK;
    }
    HRESULT TxGetParaFormat(const PARAFORMAT** out) override
    {
        *out = &paraFormat;
        return S_OK;
    }
    COLORREF TxGetSysColor(int index) override
    {
        switch (index) {
        case COLOR_WINDOW: return 0xFFFFFF;
        case COLOR_HIGHLIGHT: return 0xD77800;
        case COLOR_HIGHLIGHTTEXT: return 0xFFFFFF;
        default: return 0;
        }
    }
    HRESULT TxGetBackStyle(TXTBACKSTYLE* out) override
    {
        *out = backStyle;
        return S_OK;
    }
    HRESULT TxGetMaxLength(DWORD* out) override
    {
        *out = maxLength;
        return S_OK;
    }
    HRESULT TxGetScrollBars(DWORD* out) override
    {
        *out = scrollBars;
        return S_OK;
    }
    HRESULT TxGetPasswordChar(char16_t* out) override
    {
        *out = passwordChar;
        return S_OK;
    }
    HRESULT TxGetAcceleratorPos(LONG* out) override
    {
        *out = -1;
        return S_OK;
    }
    HRESULT TxGetExtent(SIZEL*) override { return sys::E_NOTIMPL; }
    HRESULT OnTxCharFormatChange(const CHARFORMATW*) override { return S_OK; }
    HRESULT OnTxParaFormatChange(const PARAFORMAT*) override { return S_OK; }
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override
    {
        *bits = propertyBits & mask;
        return S_OK;
    }
    HRESULT TxNotify(DWORD code, void* data) override
    {
        Note n { code, {} };
        if (code == EN_SELCHANGE)
            n.range = static_cast<SELCHANGE*>(data)->chrg;
        if (code == EN_LINK) {
            n.range = static_cast<ENLINK*>(data)->chrg;
            n.msg = static_cast<ENLINK*>(data)->msg;
        }
        notes.push_back(n);
        return S_OK;
    }
    HIMC TxImmGetContext() override { return nullptr; }
    void TxImmReleaseContext(HIMC) override {}
    HRESULT TxGetSelectionBarWidth(LONG* out) override
    {
        *out = 0;
        return S_OK;
    }

    int Count(DWORD code) const
    {
        int n = 0;
        for (const auto& note : notes)
            n += note.code == code;
        return n;
    }

    struct Call {
        const char* what;
        int a, b, c;
    };
    int CountCalls(const char* what) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += std::strcmp(call.what, what) == 0;
        return n;
    }
    const Call* LastCall(const char* what) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (std::strcmp(it->what, what) == 0)
                return &*it;
        return nullptr;
    }

    ui::RECT client { 0, 0, 200, 100 };
    ui::RECT inset {};
    DWORD scrollBars { 0 };
    TXTBACKSTYLE backStyle { TXTBACK_OPAQUE };
    char16_t passwordChar { 0 };
    std::vector<Call> calls;
    int invalidations { 0 };
    HCURSOR cursor {};
    HDC dc { nullptr }; // what TxGetDC gives
    CHARFORMAT2W charFormat;
    PARAFORMAT paraFormat;
    DWORD propertyBits { TXTBIT_RICHTEXT | TXTBIT_MULTILINE };
    DWORD maxLength { 32767 };
    std::vector<Note> notes;
    int viewChanges { 0 };
};

// An object in text that counts itself, its closes and its references.
class FakeObject final : public IOleObject, public IViewObject2 {
public:
    static inline int live = 0;
    FakeObject() { ++live; }
    ~FakeObject()
    {
        --live;
        if (sink)
            sink->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == sys::IID_IUnknown || iid == IID_IOleObject)
            *out = static_cast<IOleObject*>(this);
        else if (iid == IID_IViewObject || iid == IID_IViewObject2)
            *out = static_cast<IViewObject2*>(this);
        else
            return sys::E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetClientSite(IOleClientSite*) override { return S_OK; }
    HRESULT GetClientSite(IOleClientSite** out) override { *out = nullptr; return sys::E_NOTIMPL; }
    HRESULT SetHostNames(sys::LPCOLESTR, sys::LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override { ++closes; return S_OK; }
    HRESULT SetMoniker(DWORD, sys::IMoniker*) override { return sys::E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, sys::IMoniker**) override { return sys::E_NOTIMPL; }
    HRESULT InitFromData(sys::IDataObject*, BOOL, DWORD) override { return sys::E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, sys::IDataObject**) override { return sys::E_NOTIMPL; }
    HRESULT DoVerb(LONG, const ui::MSG*, IOleClientSite*, LONG, ui::HWND, const ui::RECT*) override { return S_OK; }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return sys::E_NOTIMPL; }
    HRESULT Update() override
    {
        // As the image object does: a new picture changes the view.
        if (sink)
            sink->OnViewChange(sys::DVASPECT_CONTENT, -1);
        return S_OK;
    }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID* out) override { *out = CLSID {}; return S_OK; }
    HRESULT GetUserType(DWORD, sys::LPOLESTR*) override { return sys::E_NOTIMPL; }
    HRESULT SetExtent(DWORD, SIZEL* e) override { extent = *e; return S_OK; }
    HRESULT GetExtent(DWORD, SIZEL* e) override { *e = extent; return S_OK; }
    HRESULT Advise(sys::IAdviseSink*, DWORD*) override { return sys::E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return sys::E_NOTIMPL; }
    HRESULT EnumAdvise(sys::IEnumSTATDATA**) override { return sys::E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* s) override { *s = 0; return S_OK; }
    HRESULT SetColorScheme(LOGPALETTE*) override { return sys::E_NOTIMPL; }

    HRESULT Draw(DWORD, LONG, void*, sys::DVTARGETDEVICE*, HDC, HDC drawDc, const RECTL* bounds, const RECTL*,
                 ContinueCallback, uintptr_t) override
    {
        ++draws;
        if (bounds)
            lastBounds = *bounds;
        if (drawDc)
            gfx::GetViewportOrgEx(drawDc, &originAtDraw);
        if (drawDc && bounds) { // a frame to see where it went, the view origin added back as pictures do
            gfx::Rect r { bounds->left + viewOrigin.x, bounds->top + viewOrigin.y, bounds->right + viewOrigin.x,
                bounds->bottom + viewOrigin.y };
            auto* brush = gfx::CreateSolidBrush(0x00C08040);
            gfx::FrameRect(drawDc, &r, brush);
            gfx::DeleteObject(brush);
        }
        return S_OK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, sys::DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return sys::E_NOTIMPL; }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return sys::E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return sys::E_NOTIMPL; }
    HRESULT SetAdvise(DWORD, DWORD, sys::IAdviseSink* s) override
    {
        if (s)
            s->AddRef();
        if (sink)
            sink->Release();
        sink = s;
        return S_OK;
    }
    HRESULT GetAdvise(DWORD*, DWORD*, sys::IAdviseSink** s) override { *s = sink; return S_OK; }
    HRESULT GetExtent(DWORD, LONG, sys::DVTARGETDEVICE*, SIZEL* e) override { *e = extent; return S_OK; }

    ULONG refs { 1 };
    int closes { 0 };
    int draws { 0 };
    RECTL lastBounds {};
    gfx::Point originAtDraw;
    gfx::Point viewOrigin; // the text rectangle's top-left, which the frame adds back
    SIZEL extent { 100, 50 };
    sys::IAdviseSink* sink { nullptr };
};

// The services over a test host, with the calls the edit makes.
struct View {
    TestHost host;
    sys::ComPtr<ITextServices> services;

    explicit View(DWORD bits = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP)
    {
        host.propertyBits = bits;
        sys::ComPtr<IUnknown> unknown;
        EXPECT_EQ(CreateTextServices(nullptr, &host, unknown.Put()), sys::S_OK);
        unknown->QueryInterface(IID_ITextServices, services.PutVoid());
    }
    ui::LRESULT Send(uint32_t msg, ui::WPARAM w = 0, ui::LPARAM l = 0)
    {
        ui::LRESULT r = 0;
        services->TxSendMessage(msg, w, l, &r);
        return r;
    }
    void SetText(const std::u16string& text) { Send(ui::WM_SETTEXT, 0, ui::LPARAM(text.c_str())); }
    ui::POINT Pos(int cp)
    {
        ui::POINT p { -1000, -1000 };
        Send(EM_POSFROMCHAR, ui::WPARAM(&p), cp);
        return p;
    }
    int CharAt(ui::POINT p) { return int(Send(EM_CHARFROMPOS, 0, ui::LPARAM(&p))); }
    int Lines() { return int(Send(EM_GETLINECOUNT)); }
    int LineIndex(int line) { return int(Send(EM_LINEINDEX, ui::WPARAM(line))); }
    int LineLength(int cp) { return int(Send(EM_LINELENGTH, ui::WPARAM(cp))); }
    int LineOf(int cp) { return int(Send(EM_EXLINEFROMCHAR, 0, cp)); }
    int FirstVisible() { return int(Send(EM_GETFIRSTVISIBLELINE)); }
    void Resize(ui::RECT client)
    {
        host.client = client;
        services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
    }
    sys::ComPtr<IRichEditOle> Ole()
    {
        sys::ComPtr<IRichEditOle> ole;
        Send(EM_GETOLEINTERFACE, 0, ui::LPARAM(ole.Put()));
        return ole;
    }
    void InsertObject(FakeObject* object, int cp, DWORD flags = 0)
    {
        REOBJECT reo;
        reo.cp = cp;
        reo.poleobj = object;
        reo.dwFlags = flags;
        reo.sizel = object->extent;
        ASSERT_EQ(Ole()->InsertObject(&reo), S_OK);
    }
};

} // namespace richedit::testing
