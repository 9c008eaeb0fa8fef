/*
 * Plays a browser engine for tests: the function table it registers makes views that draw one flat
 * colour, log what the program asks of them and give back preset answers. Events go the other way
 * when the test fires them, through the base class's Notify and Page methods. A load records its
 * text, sets url, admits its origin and marks the view not loaded; the test then calls FireLoadEnd
 * to complete it. The last-view pointer and the counters are shared by the whole process.
 */
#include "platform/web/fake_engine.h"

#include "platform/web/engine_module.h"

#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>

namespace web {
namespace {

// Set by Create and cleared when that same view dies, so destroying the newest view leaves null
// here, not the view made before it.
FakeView* g_last = nullptr;
int g_alive = 0;
int g_initializations = 0;

// { "a", "b" } becomes "a.b", and an empty path becomes an empty string.
std::string Join(const std::vector<std::string>& path)
{
    std::string out;
    for (const std::string& p : path)
        out += (out.empty() ? "" : ".") + p;
    return out;
}

std::wstring Text(const ScriptValue& v)
{
    using K = ScriptValue::Kind;
    switch (v.kind) {
    case K::String: return v.text;
    case K::Int: return std::to_wstring(v.number);
    case K::Null: return L"null";
    case K::Undefined: return L"undefined";
    default: return L"[object]";
    }
}

std::vector<ScriptValue> Strings(const std::vector<std::wstring>& args)
{
    std::vector<ScriptValue> out;
    for (const std::wstring& a : args) {
        ScriptValue v;
        v.kind = ScriptValue::Kind::String;
        v.text = a;
        out.push_back(v);
    }
    return out;
}

void Initialize(const void*) { ++g_initializations; }
wkeWebView Create()
{
    auto* view = new FakeView;
    g_last = view;
    return view;
}
// The virtual destructor makes this run ~FakeView; deleting null does nothing.
void Destroy(wkeWebView view) { delete view; }

} // namespace

FakeView::FakeView()
{
    ++g_alive;
    MakeBitmap();
}

FakeView::~FakeView()
{
    --g_alive;
    if (g_last == this)
        g_last = nullptr;
    // The DC goes first, so the bitmap is no longer selected anywhere when it is deleted.
    if (m_dc)
        gfx::DeleteDC(m_dc);
    if (m_bitmap)
        gfx::DeleteObject(m_bitmap);
}

// The new bitmap is selected before the old one is deleted, because GDI does not delete an object
// that is still selected in a DC.
void FakeView::MakeBitmap()
{
    if (!m_dc)
        m_dc = gfx::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // A new view is 0 by 0 and still gets a 1 by 1 bitmap. The negative height asks for rows
    // stored from the top down.
    gfx::HBITMAP fresh = gfx::CreateDIBSection(std::max(m_width, 1), -std::max(m_height, 1), &bits);
    if (fresh)
        gfx::SelectObject(m_dc, fresh);
    if (m_bitmap)
        gfx::DeleteObject(m_bitmap);
    m_bitmap = fresh;
    // Mode 0 keeps this internal fill out of paintIntoCalls, which counts calls with another mode.
    if (bits)
        PaintInto(bits, std::max(m_width, 1) * 4, 0);
    if (auto s = gfx::DcSurface(m_dc))
        s->MarkDirty();
}

void FakeView::DefinePageFunction(const std::string& path) { m_pageFunctions.insert(path); }
void FakeView::DefinePageObject(const std::string& path) { m_pageObjects.insert(path); }

// A refusal leaves url as it was. Unlike the Load methods, this does not admit the target's
// origin, so a test can put the view on a page the program did not load.
bool FakeView::NavigateByPage(const std::string& target)
{
    if (!NotifyNavigation(WKE_NAVIGATION_TYPE_LINKCLICK, target))
        return false;
    url = target;
    NotifyUrl(target);
    return true;
}

void FakeView::FireLoadEnd(const std::string& target)
{
    SetLoaded(true);
    NotifyLoadEnd(target);
}

void FakeView::FirePaint(int x, int y, int width, int height) { NotifyPaint(m_dc, x, y, width, height); }

// Hands url to the base class as the address of the calling page, so the test chooses the caller
// by what url holds.
void FakeView::PageMethod(const std::string& object, const std::string& method, const std::vector<std::wstring>& args)
{
    PageCallMethod(url, object, method, Strings(args));
}

bool FakeView::PageWrite(const std::string& object, int value)
{
    ScriptValue v;
    v.kind = ScriptValue::Kind::Int;
    v.number = value;
    return PageWriteValue(url, object, v);
}

void FakeView::PageFunction(const std::string& name, const std::vector<std::wstring>& args)
{
    PageCallFunction(url, name, Strings(args));
}

void FakeView::LoadURL(const std::wstring& target)
{
    loads.push_back(L"url:" + target);
    url = Utf8FromWide(target);
    AllowOrigin(url);
    SetLoaded(false);
}

void FakeView::LoadHTML(const std::wstring& html)
{
    loads.push_back(L"html:" + html);
    url = kHtmlTextUrl;
    AllowOrigin(url);
    SetLoaded(false);
}

void FakeView::LoadFile(const std::wstring& path)
{
    loads.push_back(L"file:" + path);
    url = "file://" + Utf8FromWide(path);
    AllowOrigin(url);
    SetLoaded(false);
}

void FakeView::Resize(int width, int height)
{
    ++resizes;
    m_width = width;
    m_height = height;
    MakeBitmap();
}

bool FakeView::RecordInput(Input input)
{
    inputs.push_back(std::move(input));
    return inputAnswer;
}

bool FakeView::FireMouseEvent(uint32_t message, int x, int y, uint32_t flags)
{
    // The braces fill Input in declaration order: kind, message, x, y, delta, code, flags,
    // systemKey. A change to the struct's order has to be repeated in all six callers.
    return RecordInput({ "mouse", message, x, y, 0, 0, flags, false });
}
bool FakeView::FireContextMenuEvent(int x, int y, uint32_t flags)
{
    return RecordInput({ "contextmenu", 0, x, y, 0, 0, flags, false });
}
bool FakeView::FireMouseWheelEvent(int x, int y, int delta, uint32_t flags)
{
    return RecordInput({ "wheel", 0, x, y, delta, 0, flags, false });
}
bool FakeView::FireKeyUpEvent(uint32_t code, uint32_t flags, bool systemKey)
{
    return RecordInput({ "keyup", 0, 0, 0, 0, code, flags, systemKey });
}
bool FakeView::FireKeyDownEvent(uint32_t code, uint32_t flags, bool systemKey)
{
    return RecordInput({ "keydown", 0, 0, 0, 0, code, flags, systemKey });
}
bool FakeView::FireKeyPressEvent(uint32_t code, uint32_t flags, bool systemKey)
{
    return RecordInput({ "keypress", 0, 0, 0, 0, code, flags, systemKey });
}

jsValue FakeView::RunJS(const std::wstring& script)
{
    scripts.push_back(script);
    return 0;
}

void FakeView::GetElementInfo(int x, int y, jsValue out[kElementInfoValues])
{
    elementInfoX = x;
    elementInfoY = y;
    for (int i = 0; i < kElementInfoValues; ++i) {
        ScriptValue v;
        v.kind = ScriptValue::Kind::String;
        v.text = elementInfo[size_t(i)];
        // The caller gets handles to values stored in the global exec state, not the strings
        // themselves.
        out[i] = GlobalExec()->Add(v);
    }
}

void FakeView::GetPageInfo(jsValue out[kPageInfoValues])
{
    for (int i = 0; i < kPageInfoValues; ++i) {
        ScriptValue v;
        v.kind = ScriptValue::Kind::String;
        v.text = pageInfo[size_t(i)];
        out[i] = GlobalExec()->Add(v);
    }
}

void FakeView::PaintInto(void* bits, int pitch, int paintMode)
{
    if (bits != nullptr && paintMode != 0) {
        ++paintIntoCalls;
        lastPaintMode = paintMode;
    }
    int w = std::max(m_width, 1), h = std::max(m_height, 1);
    for (int y = 0; y < h; ++y) {
        // pitch counts bytes, not pixels: with width 3 and pitch 16, each row gets 12 bytes of
        // colour and its last 4 stay untouched.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch));
        std::fill(row, row + w, fillColour);
    }
}

// An exact function name wins over an object of the same path. Parents of a function count as
// objects without being defined: with "app.menu.open" defined, "app" and "app.menu" are objects.
PageKind FakeView::PageKindOf(const std::vector<std::string>& path)
{
    std::string joined = Join(path);
    if (m_pageFunctions.count(joined))
        return PageKind::Function;
    if (m_pageObjects.count(joined))
        return PageKind::Object;
    // The added dot makes the prefix end at a whole name, so "app.me" is not taken for a parent of
    // "app.menu.open".
    for (const std::string& f : m_pageFunctions)
        if (f.rfind(joined + ".", 0) == 0)
            return PageKind::Object;
    return PageKind::Missing;
}

void FakeView::CallPage(const std::vector<std::string>& function, const std::vector<std::string>& thisObject,
                        const std::vector<ScriptValue>& args)
{
    PageCall call;
    call.function = Join(function);
    call.thisObject = Join(thisObject);
    for (const ScriptValue& a : args)
        call.args.push_back(Text(a));
    pageCalls.push_back(std::move(call));
}

void RegisterFakeEngine(const std::wstring& fileName, const std::vector<std::string>& omitted)
{
    std::vector<EngineEntry> entries = SharedEntries();
    // The static_cast has the compiler check the signature before the cast to void* drops it.
    entries.emplace_back("wkeInitializeEx", reinterpret_cast<void*>(static_cast<wkeInitializeExFn>(Initialize)));
    entries.emplace_back("wkeCreateWebView", reinterpret_cast<void*>(static_cast<wkeCreateWebViewFn>(Create)));
    entries.emplace_back("wkeDestroyWebView", reinterpret_cast<void*>(static_cast<wkeDestroyWebViewFn>(Destroy)));
    // Runs on the full table, so a test can leave out shared entries as well as the three added
    // here.
    std::erase_if(entries, [&](const EngineEntry& e) {
        return std::find(omitted.begin(), omitted.end(), e.first) != omitted.end();
    });
    RegisterEngine(fileName, std::move(entries));
}

FakeView* LastFakeView() { return g_last; }
int FakeViewsAlive() { return g_alive; }
int FakeEngineInitializations() { return g_initializations; }

} // namespace web
