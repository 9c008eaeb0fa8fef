/*
 * Runs an off-screen web engine view inside a UI control. The engine's entry points are looked up
 * by name into one table per process, and a slot can stay null, so callers test a slot before they
 * use it. CreateView loads the table, makes the view and registers static thunks with the control
 * as their parameter; these turn engine events into notifications to the owner. A paint event only
 * invalidates the window and marks the renderer dirty; Paint draws later. Input arrives through a
 * message filter on the window context, and native objects reach script through records that the
 * engine finalizes. DestroyView undoes all this.
 */
#include "uilib/windows/browser.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"

#include "platform/sys/message_box.h"
#include "platform/ui/ime.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/web/engine_module.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace {

// Holds until SetWkeFileName runs; the CxBrowser constructor already replaces it with
// web::kWebKitEngineFile.
constexpr wchar_t kEngineDefaultFile[] = L"node.dll";
constexpr char kApiNotFound[] = "wke api not found";
constexpr ui::UINT kMButtonDown = 0x0207;
constexpr ui::UINT kMButtonUp = 0x0208;
// The wParam bits that are passed on to the engine as mouse flags; other bits are cut off.
constexpr uint32_t kMouseFlagMask = ui::MK_CONTROL | ui::MK_SHIFT | ui::MK_LBUTTON | ui::MK_MBUTTON | ui::MK_RBUTTON;

// The file to load and the entry points found in it, shared by all controls in the process.
struct EngineState {
    std::wstring fileName { kEngineDefaultFile };
    CxWkeApi api;
};

// Made on first use and never deleted, so references from WkeApi() and GetWkeFileName() stay valid
// until the process ends, static destructors included.
EngineState& Engine()
{
    static EngineState* state = new EngineState;
    return *state;
}

gfx::Rect ToGfx(const CxRect& r) { return gfx::Rect { r.left, r.top, r.right, r.bottom }; }

// Touching edges count as no overlap: 0..10 and 10..20 give left 10 and right 10, so the result is
// an empty CxRect, which the callers test with IsNull.
CxRect IntersectRects(const CxRect& a, const CxRect& b)
{
    CxRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    if (r.right <= r.left || r.bottom <= r.top)
        return CxRect();
    return r;
}

// Sign-extends the 16 bits, because mouse coordinates can be negative, for instance left of the
// primary monitor: 0xFFFF gives -1, not 65535.
int LowWord(ui::LPARAM v) { return int(int16_t(uint16_t(uintptr_t(v) & 0xFFFF))); }
int HighWord(ui::LPARAM v) { return int(int16_t(uint16_t((uintptr_t(v) >> 16) & 0xFFFF))); }

// Several engine types share one system cursor. 0 means no match, and WM_SETCURSOR then leaves the
// current cursor as it is.
uint32_t CursorIdFor(int type)
{
    switch (type) {
    case 0: return ui::IDC_ARROW;
    case 1: return ui::IDC_CROSS;
    case 2: return ui::IDC_HAND;
    case 3: return ui::IDC_IBEAM;
    case 4: return ui::IDC_WAIT;
    case 5: return ui::IDC_HELP;
    case 6: case 13: case 15: return ui::IDC_SIZEWE;
    case 7: case 10: case 14: return ui::IDC_SIZENS;
    case 8: case 12: return ui::IDC_SIZENESW;
    case 9: case 11: return ui::IDC_SIZENWSE;
    case 16: case 17: case 39: case 40: return ui::IDC_SIZEALL;
    case 38: return ui::IDC_NO;
    default: return 0;
    }
}

// ---- Script arguments ----

bool IsLineBreak(wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029; }

// '...' or "..." with no unescaped quote of its kind inside and no line break.
bool IsQuotedLiteral(const std::wstring& s)
{
    // The size test keeps out a lone quote character, whose front and back are the same character.
    if (s.size() < 2 || (s.front() != L'"' && s.front() != L'\'') || s.back() != s.front())
        return false;
    wchar_t quote = s.front();
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        wchar_t c = s[i];
        if (IsLineBreak(c) || c == quote)
            return false;
        if (c == L'\\') {
            // With the four characters "a\" the backslash is at i = 2, and 2 + 2 >= 4 refuses the
            // text.
            if (i + 2 >= s.size() || IsLineBreak(s[i + 1]))
                return false; // the escape would eat the closing quote or run on
            // Steps over the escaped character, so an escaped quote does not end the literal.
            ++i;
        }
    }
    return true;
}

// True for one complete JSON value, so numbers, true, null, arrays and objects can go into a
// script without quotes. Empty text is not JSON and gives false.
bool IsJsonValue(const std::wstring& s)
{
    for (wchar_t c : s)
        if (c == 0x2028 || c == 0x2029)
            return false; // JSON allows them, older script parsers end the line there
    return nlohmann::json::accept(UiLib::WideToUtf8(s));
}

std::wstring JsonStringLiteral(const std::wstring& s)
{
    std::wstring out = L"\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == L'<') {
                // A backslash, 'u', four digits and the terminator take 7 of the 8 places; the
                // characters that get here all fit in four digits.
                wchar_t buf[8];
                swprintf(buf, 8, L"\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

// ---- Bound objects, as script sees them ----

web::jsValue ObjectGet(web::jsExecState es, web::jsValue object, const char* name);
bool ObjectSet(web::jsExecState es, web::jsValue object, const char* name, web::jsValue value);
void ObjectFinalize(web::jsData* data);
void FunctionFinalize(web::jsData* data);
web::jsValue FunctionCall(web::jsExecState es, web::jsValue object, web::jsValue* args, int argCount);

// Gets from a script value back to the native struct. The cast, like those in the finalizers,
// holds only while record is the first member of the struct. Null when jsGetData was not found.
CxJsObjectData* ObjectOf(web::jsExecState es, web::jsValue object)
{
    const CxWkeApi& api = UiLib::WkeApi();
    return api.jsGetData ? reinterpret_cast<CxJsObjectData*>(api.jsGetData(es, object)) : nullptr;
}

// Answers a property read from script. "value" is tested first, so a handler bound under that name
// cannot be reached. A bound method yields a new function object on each read; unknown names yield
// undefined.
web::jsValue ObjectGet(web::jsExecState es, web::jsValue object, const char* name)
{
    const CxWkeApi& api = UiLib::WkeApi();
    CxJsObjectData* data = ObjectOf(es, object);
    if (!data || !name)
        return api.jsUndefined ? api.jsUndefined() : 0;
    if (std::strcmp(name, "value") == 0)
        return api.jsInt ? api.jsInt(data->value) : 0;
    if (data->handlers.count(name) && api.jsFunction) {
        // Ownership goes to the engine with the record: FunctionFinalize deletes it, and no
        // pointer to it is kept here.
        auto* fn = new CxJsFunctionData;
        std::strncpy(fn->record.typeName, "Function", sizeof fn->record.typeName - 1);
        fn->record.finalize = FunctionFinalize;
        fn->record.callAsFunction = FunctionCall;
        // Only the object and the method name are stored, not the handler, so FunctionCall looks
        // the handler up when the call comes.
        fn->object = data;
        fn->name = name;
        return api.jsFunction(es, &fn->record);
    }
    return api.jsUndefined ? api.jsUndefined() : 0;
}

// Only "value" can be written, and it is converted to an int. Any other name returns false and
// leaves the bound handlers as they were.
bool ObjectSet(web::jsExecState es, web::jsValue object, const char* name, web::jsValue value)
{
    const CxWkeApi& api = UiLib::WkeApi();
    CxJsObjectData* data = ObjectOf(es, object);
    if (!data || !name || std::strcmp(name, "value") != 0 || !api.jsToInt)
        return false;
    data->value = api.jsToInt(es, value);
    return true;
}

// Called when the engine drops the object. The entry leaves the control's map before the delete,
// so BindJsMethod cannot find a freed record. After DestroyView the registry is null and only the
// delete is left.
void ObjectFinalize(web::jsData* record)
{
    auto* data = reinterpret_cast<CxJsObjectData*>(record);
    if (data->registry)
        data->registry->erase(data->name);
    delete data;
}

void FunctionFinalize(web::jsData* record) { delete reinterpret_cast<CxJsFunctionData*>(record); }

// The engine hands the function's own value back as the callee.
web::jsValue FunctionCall(web::jsExecState es, web::jsValue callee, web::jsValue*, int argCount)
{
    // The handler is looked up by name at call time, so a function that script kept from before
    // UnbindJsMethod finds nothing and just returns 0. The handler gets the exec state and the
    // argument count, and script receives 0 whatever the handler did.
    const CxWkeApi& api = UiLib::WkeApi();
    auto* fn = api.jsGetData ? reinterpret_cast<CxJsFunctionData*>(api.jsGetData(es, callee)) : nullptr;
    if (fn && fn->object) {
        auto it = fn->object->handlers.find(fn->name);
        if (it != fn->object->handlers.end() && it->second) {
            CxJsHandler handler = it->second; // the handler may unbind itself
            handler(es, argCount);
        }
    }
    return api.jsInt ? api.jsInt(0) : 0;
}

} // namespace

namespace UiLib {

// Takes effect at the next LoadWkeApi; entry points already loaded stay in use.
void SetWkeFileName(const std::wstring& fileName) { Engine().fileName = fileName; }
const std::wstring& GetWkeFileName() { return Engine().fileName; }
// Refers to the shared table itself, so a later LoadWkeApi also changes what an earlier reference
// reads.
const CxWkeApi& WkeApi() { return Engine().api; }

// Fills a local table and publishes it at the end. If the module cannot be loaded, an empty table
// replaces the previous one. A missing entry point is reported in a message box and its slot stays
// null, while the search goes on. CreateView calls this each time it has to make a view.
const CxWkeApi& LoadWkeApi()
{
    EngineState& state = Engine();
    CxWkeApi api;
    web::HMODULE module = web::LoadEngineModule(state.fileName);
    if (!module) {
        state.api = api;
        return state.api;
    }
    // The slot's own type gives the function pointer type for the cast; decltype(slot) is a
    // reference, so that has to be removed first.
    auto find = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(web::GetEngineProc(module, name));
        if (!slot) {
            sys::MessageBoxRequest box;
            box.text = kApiNotFound;
            box.caption = name;
            sys::ShowMessageBox(box);
        }
    };
// One token gives both the struct member and the exported name, so the two cannot drift apart.
#define CORVANA_WKE_FIND(name) find(api.name, #name)
    CORVANA_WKE_FIND(wkeInitializeEx);
    CORVANA_WKE_FIND(wkeCreateWebView);
    CORVANA_WKE_FIND(wkeDestroyWebView);
    CORVANA_WKE_FIND(wkeShowWindow);
    CORVANA_WKE_FIND(wkeIsLoaded);
    CORVANA_WKE_FIND(wkeGetCursorInfoType);
    CORVANA_WKE_FIND(wkeGetViewDC);
    CORVANA_WKE_FIND(wkeRepaintIfNeeded);
    CORVANA_WKE_FIND(wkeToString);
    CORVANA_WKE_FIND(wkeToStringW);
    CORVANA_WKE_FIND(wkeOnDownload);
    CORVANA_WKE_FIND(wkeOnNavigation);
    CORVANA_WKE_FIND(wkeOnContextMenuItemClick);
    CORVANA_WKE_FIND(wkeOnTitleChanged);
    CORVANA_WKE_FIND(wkeOnURLChanged);
    CORVANA_WKE_FIND(wkeOnPaintUpdated);
    CORVANA_WKE_FIND(wkeOnDocumentReady);
    CORVANA_WKE_FIND(wkeOnLoadUrlEnd);
    CORVANA_WKE_FIND(wkeOnLoadUrlFail);
    CORVANA_WKE_FIND(jsGlobalObject);
    CORVANA_WKE_FIND(jsGet);
    CORVANA_WKE_FIND(jsGetGlobal);
    CORVANA_WKE_FIND(jsIsObject);
    CORVANA_WKE_FIND(jsIsFunction);
    CORVANA_WKE_FIND(jsNull);
    CORVANA_WKE_FIND(jsStringW);
    CORVANA_WKE_FIND(jsToStringW);
    CORVANA_WKE_FIND(jsCall);
    CORVANA_WKE_FIND(jsCallGlobal);
    CORVANA_WKE_FIND(jsObject);
    CORVANA_WKE_FIND(jsSetGlobal);
    CORVANA_WKE_FIND(jsGetData);
    CORVANA_WKE_FIND(jsInt);
    CORVANA_WKE_FIND(jsToInt);
    CORVANA_WKE_FIND(jsUndefined);
    CORVANA_WKE_FIND(jsFunction);
    CORVANA_WKE_FIND(jsArgCount);
    CORVANA_WKE_FIND(jsArg);
    CORVANA_WKE_FIND(jsBindFunction);
    CORVANA_WKE_FIND(wkeJsBindFunction);
#undef CORVANA_WKE_FIND
    // The engine has to be initialized before a view is made; CreateView calls wkeCreateWebView
    // only after this function returns.
    if (api.wkeInitializeEx)
        api.wkeInitializeEx(nullptr);
    state.api = api;
    return state.api;
}

// Turns an argument into script text. 42 stays a number and 'abc' stays as written, while abc
// becomes "abc" and alert(1) becomes the string "alert(1)". Empty text becomes "".
std::wstring ScriptArgument(const std::wstring& arg)
{
    if (IsQuotedLiteral(arg) || IsJsonValue(arg))
        return arg;
    return JsonStringLiteral(arg);
}

} // namespace UiLib

// What the renderers see of the view.
class CxBrowser::ViewAdapter : public UiLib::IWebView {
public:
    explicit ViewAdapter(web::wkeWebView view) : m_view(view) {}
    gfx::HDC GetViewDC() override
    {
        const CxWkeApi& api = UiLib::WkeApi();
        return api.wkeGetViewDC ? api.wkeGetViewDC(m_view) : nullptr;
    }
    void RepaintIfNeeded() override
    {
        const CxWkeApi& api = UiLib::WkeApi();
        if (api.wkeRepaintIfNeeded)
            api.wkeRepaintIfNeeded(m_view);
    }
    int GetWidth() override { return m_view->Width(); }
    void PaintInto(void* bits, int pitch, int paintMode) override { m_view->PaintInto(bits, pitch, paintMode); }

private:
    // Not owned: DestroyView destroys the view and then drops the adapter.
    web::wkeWebView m_view;
};

// Sets the file name for the whole process, so each new control overwrites an earlier choice. To
// load another engine file, call SetWkeFileName between construction and CreateView.
CxBrowser::CxBrowser() { UiLib::SetWkeFileName(web::kWebKitEngineFile); }

CxBrowser::~CxBrowser() { DestroyView(); }

// Makes the view on the first call; a call with a view in place only sets the rectangles. The
// answer is true even when the engine did not load. m_view is then null, and the methods that need
// a view do nothing.
bool CxBrowser::CreateView(void*, CxRect rect)
{
    CheckOwnerThread();
    SetFocusable(true);
    if (!m_view) {
        const CxWkeApi& api = UiLib::LoadWkeApi();
        if (api.wkeCreateWebView)
            m_view = api.wkeCreateWebView();
        if (m_view) {
            m_adapter = std::make_unique<ViewAdapter>(m_view);
            // The view keeps this as the callback parameter, so the control must stay at its
            // address until DestroyView has destroyed the view.
            if (api.wkeOnDownload) api.wkeOnDownload(m_view, OnDownloadThunk, this);
            if (api.wkeOnNavigation) api.wkeOnNavigation(m_view, OnNavigationThunk, this);
            if (api.wkeOnContextMenuItemClick) api.wkeOnContextMenuItemClick(m_view, OnContextMenuItemClickThunk, this);
            if (api.wkeOnTitleChanged) api.wkeOnTitleChanged(m_view, OnTitleChangedThunk, this);
            if (api.wkeOnURLChanged) api.wkeOnURLChanged(m_view, OnUrlChangedThunk, this);
            if (api.wkeOnPaintUpdated) api.wkeOnPaintUpdated(m_view, OnPaintUpdatedThunk, this);
            if (api.wkeOnDocumentReady) api.wkeOnDocumentReady(m_view, OnDocumentReadyThunk, this);
            if (api.wkeOnLoadUrlEnd) api.wkeOnLoadUrlEnd(m_view, OnLoadUrlEndThunk, this);
            if (api.wkeOnLoadUrlFail) api.wkeOnLoadUrlFail(m_view, OnLoadUrlFailThunk, this);
            // Applies a value that SetTransparent stored before there was a view.
            m_view->SetTransparent(m_transparent);
            float scale = float(UiLib::GetDpi()) / 96.0f;
            // At 144 dpi the scale is 1.5. It becomes the zoom only if it is above
            // GetScaleThreshold(); otherwise the page keeps a zoom of 1.
            m_view->SetZoomFactor(scale > float(UiLib::GetScaleThreshold()) ? scale : 1.0f);
        }
    }
    // Comes after the view is made, so that SetRect can also size the view when a window context
    // is already there.
    SetRect(rect, true);
    SetLayoutRect(CxRect(rect.left, rect.top, 0, 0), true);
    return true;
}

// Can run twice, from OnDestroy and again from the destructor: the view part is skipped once
// m_view is null, and ReleaseRenderer tests its own pointer.
bool CxBrowser::DestroyView()
{
    CheckOwnerThread();
    if (m_view) {
        UnregisterFilter();
        // A later finalize of the engine's must not reach this control.
        for (auto& [name, data] : m_jsObjects)
            data->registry = nullptr;
        // Drops the pointers, not the records, which ObjectFinalize deletes. Because this happens
        // before wkeDestroyWebView, a finalize during that call no longer touches the map.
        m_jsObjects.clear();
        const CxWkeApi& api = UiLib::WkeApi();
        if (api.wkeDestroyWebView)
            api.wkeDestroyWebView(m_view);
        m_view = nullptr;
        m_adapter.reset();
    }
    ReleaseRenderer();
    // The timer's callback captures this, so it must not outlive the control.
    UiLib::KillGlobalTimer(kBrowserResizeTimer, UiLib::TimerOwnerOf(this));
    return true;
}

void CxBrowser::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    if (m_view)
        m_view->SetTransparent(transparent);
}

void CxBrowser::ReleaseRenderer()
{
    if (m_renderer)
        m_renderer->Release();
    m_renderer = nullptr;
}

// ---- Navigation and state ----

void CxBrowser::LoadUrl(const std::wstring& url)
{
    CheckOwnerThread();
    if (!m_view)
        return;
    m_view->LoadURL(url);
    // Sent after the engine call has returned. Without a view nothing is loaded and the owner
    // hears nothing; LoadHtml and LoadFile behave the same way.
    Notify(kBrowserLoadStarted, nullptr, 0);
}

void CxBrowser::LoadHtml(const std::wstring& html)
{
    CheckOwnerThread();
    if (!m_view)
        return;
    m_view->LoadHTML(html);
    Notify(kBrowserLoadStarted, nullptr, 0);
}

void CxBrowser::LoadFile(const std::wstring& path)
{
    CheckOwnerThread();
    if (!m_view)
        return;
    m_view->LoadFile(path);
    Notify(kBrowserLoadStarted, nullptr, 0);
}

// True also when there is no view or no entry point, so a caller that waits for the load to end
// does not wait for one that cannot happen.
bool CxBrowser::IsLoaded() const
{
    const CxWkeApi& api = UiLib::WkeApi();
    if (!m_view || !api.wkeIsLoaded)
        return true;
    return api.wkeIsLoaded(m_view);
}

bool CxBrowser::CanGoBack() const { return m_view && m_view->CanGoBack(); }
bool CxBrowser::CanGoForward() const { return m_view && m_view->CanGoForward(); }
void CxBrowser::GoBack()
{
    if (m_view)
        m_view->GoBack();
}
void CxBrowser::GoForward()
{
    if (m_view)
        m_view->GoForward();
}
void CxBrowser::Reload()
{
    if (m_view)
        m_view->Reload();
}

// ---- Script ----

void CxBrowser::RunJs(const std::wstring& script)
{
    CheckOwnerThread();
    // A script that comes before the document is ready is dropped, not queued; the owner can wait
    // for kBrowserDocumentReady.
    if (m_view && m_view->IsDocumentReady())
        m_view->RunJS(script);
}

void CxBrowser::RunJsCall(const std::wstring& function, const std::vector<std::wstring>& args)
{
    RunJsCallOn(L"", function, args);
}

// Builds the call as script text: object chat, function add and the arguments Bob and 5 give
// chat.add("Bob",5). An empty object leaves out the dot. object and function go in as written and
// must already be valid script; only the arguments are converted.
void CxBrowser::RunJsCallOn(const std::wstring& object, const std::wstring& function,
                            const std::vector<std::wstring>& args)
{
    // A peer's text (a name, a chat line) must stay data in a page that holds
    // native bindings: only a JSON value or a plain quoted literal goes in as written.
    std::wstring text = object.empty() ? function : object + L"." + function;
    text += L"(";
    for (size_t i = 0; i < args.size(); ++i)
        text += (i ? L"," : L"") + UiLib::ScriptArgument(args[i]);
    text += L")";
    RunJs(text);
}

// Calls through engine values instead of script text, so each argument arrives as a string: 5 is
// "5" here but a number in RunJsCallOn. object is one property name of the global object, so a
// dotted path is not followed.
void CxBrowser::CallJsMethod(const std::wstring& object, const std::wstring& method,
                             const std::vector<std::wstring>& args)
{
    CheckOwnerThread();
    const CxWkeApi& api = UiLib::WkeApi();
    if (!m_view || !api.jsGet || !api.jsGlobalObject || !api.jsIsObject || !api.jsIsFunction || !api.jsCall)
        return;
    web::jsExecState s = m_view->GlobalExec();
    web::jsValue obj = api.jsGet(s, api.jsGlobalObject(s), UiLib::WideToUtf8(object).c_str());
    web::jsValue fn = api.jsGet(s, obj, UiLib::WideToUtf8(method).c_str());
    if (!api.jsIsObject(obj) || !api.jsIsFunction(fn))
        return;
    if (args.empty()) {
        // An empty vector's data() may be null; here the engine gets the address of a real value
        // together with the count 0.
        web::jsValue none = api.jsNull ? api.jsNull() : 0;
        api.jsCall(s, fn, obj, &none, 0);
        return;
    }
    std::vector<web::jsValue> values;
    // If jsStringW is missing the argument becomes 0, which keeps the count and the positions of
    // the others.
    for (const std::wstring& a : args)
        values.push_back(api.jsStringW ? api.jsStringW(s, a.c_str()) : 0);
    api.jsCall(s, fn, obj, values.data(), int(values.size()));
}

// Like CallJsMethod, but the function is looked up among the globals and called without an object.
// Arguments arrive as strings here too.
void CxBrowser::CallJsFunction(const std::wstring& function, const std::vector<std::wstring>& args)
{
    CheckOwnerThread();
    const CxWkeApi& api = UiLib::WkeApi();
    if (!m_view || !api.jsGetGlobal || !api.jsIsFunction || !api.jsCallGlobal)
        return;
    web::jsExecState s = m_view->GlobalExec();
    web::jsValue fn = api.jsGetGlobal(s, UiLib::WideToUtf8(function).c_str());
    if (!api.jsIsFunction(fn))
        return;
    std::vector<web::jsValue> values;
    for (const std::wstring& a : args)
        values.push_back(api.jsStringW ? api.jsStringW(s, a.c_str()) : 0);
    api.jsCallGlobal(s, fn, values.data(), int(values.size()));
}

// Only converts the arguments; CallJsFunction makes the thread and view checks.
void CxBrowser::CallJsFunctionUtf8(const std::wstring& function, const std::vector<std::string>& args)
{
    std::vector<std::wstring> wide;
    for (const std::string& a : args)
        wide.push_back(UiLib::Utf8ToWide(a));
    CallJsFunction(function, wide);
}

// Puts a native object into the page's global scope. A name that is already bound is left alone,
// which lets BindJsMethod call this every time.
void CxBrowser::BindJsObject(const char* name)
{
    CheckOwnerThread();
    const CxWkeApi& api = UiLib::WkeApi();
    if (!m_view || !name || m_jsObjects.count(name) || !api.jsSetGlobal || !api.jsObject)
        return;
    // The engine decides how long this lives and ObjectFinalize deletes it; m_jsObjects only holds
    // a plain pointer for lookups.
    auto* data = new CxJsObjectData;
    std::strncpy(data->record.typeName, "Object", sizeof data->record.typeName - 1);
    data->record.propertyGet = ObjectGet;
    data->record.propertySet = ObjectSet;
    data->record.finalize = ObjectFinalize;
    // Lets ObjectFinalize take the entry out of the map; DestroyView sets it to null before it
    // clears the map.
    data->registry = &m_jsObjects;
    data->name = name;
    m_jsObjects[name] = data;
    web::jsExecState s = m_view->GlobalExec();
    api.jsSetGlobal(s, name, api.jsObject(s, &data->record));
}

// Creates the object if needed; binding a method name again replaces its handler. Call it after
// CreateView: without a view BindJsObject adds nothing, the lookup fails and the handler is
// dropped.
void CxBrowser::BindJsMethod(const char* object, const char* method, CxJsHandler handler)
{
    if (!object || !method)
        return;
    BindJsObject(object);
    auto it = m_jsObjects.find(object);
    if (it != m_jsObjects.end())
        it->second->handlers[method] = std::move(handler);
}

// Removes only the handler. The object stays in the page, and functions script has already read
// from it return 0 from then on.
void CxBrowser::UnbindJsMethod(const char* object, const char* method)
{
    if (!object || !method)
        return;
    auto it = m_jsObjects.find(object);
    if (it != m_jsObjects.end())
        it->second->handlers.erase(method);
}

// No view is passed to the engine here or in WkeJsBindFunction, so the binding does not belong to
// this control. It needs the table that LoadWkeApi fills.
void CxBrowser::JsBindFunction(const char* name, web::jsNativeFunction function, unsigned argCount)
{
    const CxWkeApi& api = UiLib::WkeApi();
    if (api.jsBindFunction)
        api.jsBindFunction(name, function, argCount);
}

void CxBrowser::WkeJsBindFunction(const char* name, web::wkeJsNativeFunction function, void* param,
                                  unsigned argCount)
{
    const CxWkeApi& api = UiLib::WkeApi();
    if (api.wkeJsBindFunction)
        api.wkeJsBindFunction(name, function, param, argCount);
}

// ---- Events ----

void CxBrowser::OnMouseEnter(std::function<void()> handler) { Listen("id/mouse/enter/s", std::move(handler)); }
void CxBrowser::OnMouseLeave(std::function<void()> handler) { Listen("id/mouse/leave/s", std::move(handler)); }

// Drops the owner's answer and returns 0. Code that depends on the answer calls NotifyOwner
// itself, as OnNavigationThunk does.
int CxBrowser::Notify(int code, void* value, int extra)
{
    NotifyOwner(code, value, extra);
    return 0;
}

// ---- Engine callbacks ----

bool CxBrowser::OnDownloadThunk(web::wkeWebView, void* param, const char* url)
{
    auto* self = static_cast<CxBrowser*>(param);
    if (!self || !url)
        return false;
    // The owner gets a pointer to this local string, so it has to copy the address if it needs it
    // after the notification.
    std::string address = url;
    self->Notify(kBrowserDownload, &address, 0);
    return false;
}

// The owner decides: an answer of 0 returns true and the navigation goes on, any other answer
// returns false and stops it. A null url or a missing wkeToString also gives false.
bool CxBrowser::OnNavigationThunk(web::wkeWebView, void* param, web::wkeNavigationType type, web::wkeString url)
{
    auto* self = static_cast<CxBrowser*>(param);
    if (!self)
        return false;
    const CxWkeApi& api = UiLib::WkeApi();
    if (!url || !api.wkeToString)
        return false;
    StBrowserNavigation navigation { int(type), api.wkeToString(url) };
    return self->NotifyOwner(kBrowserNavigating, &navigation, 0) == 0;
}

bool CxBrowser::OnContextMenuItemClickThunk(web::wkeWebView, void* param, int, int step)
{
    auto* self = static_cast<CxBrowser*>(param);
    if (self && step == 1)
        self->ShowContextInfo();
    return false;
}

// The owner has to cast the value by its code: the title is wchar_t text, the address in
// OnUrlChangedThunk is char text. The const_cast only serves Notify's void*; the text is for
// reading.
void CxBrowser::OnTitleChangedThunk(web::wkeWebView, void* param, web::wkeString title)
{
    auto* self = static_cast<CxBrowser*>(param);
    const CxWkeApi& api = UiLib::WkeApi();
    if (self && api.wkeToStringW)
        self->Notify(kBrowserTitleChanged, const_cast<wchar_t*>(api.wkeToStringW(title)), 0);
}

void CxBrowser::OnUrlChangedThunk(web::wkeWebView, void* param, web::wkeString url)
{
    auto* self = static_cast<CxBrowser*>(param);
    const CxWkeApi& api = UiLib::WkeApi();
    if (self && api.wkeToString)
        self->Notify(kBrowserUrlChanged, const_cast<char*>(api.wkeToString(url)), 0);
}

void CxBrowser::OnPaintUpdatedThunk(web::wkeWebView, void* param, gfx::HDC dc, int x, int y, int cx, int cy)
{
    auto* self = static_cast<CxBrowser*>(param);
    // The engine reports position and size in view coordinates and CxRect takes edges: x 10 with
    // cx 30 gives left 10 and right 40.
    if (self)
        self->OnViewPaint(CxRect(x, y, x + cx, y + cy), dc, UiLib::StPaintNotice { dc, x, y, cx, cy });
}

void CxBrowser::OnDocumentReadyThunk(web::wkeWebView, void* param)
{
    if (auto* self = static_cast<CxBrowser*>(param))
        self->Notify(kBrowserDocumentReady, nullptr, 0);
}

// Success and failure share kBrowserLoadFinished: the value is 1 here and null in
// OnLoadUrlFailThunk. It is a flag and must not be dereferenced.
void CxBrowser::OnLoadUrlEndThunk(web::wkeWebView, void* param, const char*)
{
    if (auto* self = static_cast<CxBrowser*>(param))
        self->Notify(kBrowserLoadFinished, reinterpret_cast<void*>(intptr_t(1)), 0);
}

void CxBrowser::OnLoadUrlFailThunk(web::wkeWebView, void* param, const char*)
{
    if (auto* self = static_cast<CxBrowser*>(param))
        self->Notify(kBrowserLoadFinished, nullptr, 0);
}

// Goes from screen to client to view coordinates: client point (120, 80) in a control at (100, 50)
// becomes (20, 30).
void CxBrowser::ShowContextInfo()
{
    ui::POINT p;
    ui::GetCursorPos(&p);
    ui::ScreenToClient(GetHostWindow(), &p);
    const CxRect& r = GetRect();
    NotifyContextInfo(ui::POINT { p.x - r.left, p.y - r.top });
}

// Expects the point in view coordinates. Collects the texts for the page and for the element at
// that point and sends them to the owner in one notification.
void CxBrowser::NotifyContextInfo(ui::POINT point)
{
    const CxWkeApi& api = UiLib::WkeApi();
    if (!m_view || !api.jsToStringW)
        return;
    web::jsValue page[web::kPageInfoValues] {};
    web::jsValue element[web::kElementInfoValues] {};
    m_view->GetPageInfo(page);
    m_view->GetElementInfo(point.x, point.y, element);
    web::jsExecState s = m_view->GlobalExec();
    CxWebElementInfo elementInfo;
    for (int i = 0; i < web::kElementInfoValues; ++i)
        elementInfo.texts[i] = api.jsToStringW(s, element[i]);
    CxWebPageInfo pageInfo;
    pageInfo.texts[0] = api.jsToStringW(s, page[0]);
    pageInfo.texts[1] = api.jsToStringW(s, page[1]);
    // The page's first two values are its own; the values of an element follow from index 2, so
    // kPageInfoValues must be at least 2 + kElementInfoValues.
    for (int i = 0; i < web::kElementInfoValues; ++i)
        pageInfo.element.texts[i] = api.jsToStringW(s, page[2 + i]);
    // Points at locals, so it is valid only while the notification runs.
    StBrowserContextInfo both { &elementInfo, &pageInfo };
    Notify(kBrowserContextInfo, &both, 0);
}

// ---- Size, paint and renderer ----

void CxBrowser::SetRect(const CxRect& rect, bool scale)
{
    CheckOwnerThread();
    // Stored even before the view and the window exist: application windows
    // place the control before they add it, and its first layout keeps the size.
    CxAncestor::SetRect(rect, scale);
    if (!m_view || !GetWndContext())
        return;
    // While the user drags the window border in this paint mode, the view keeps its old size and
    // the timer resizes it later. The control's rectangle itself is already stored.
    if (m_paintMode < 1 && GetWndContext()->IsSizeMove()) {
        UiLib::SetGlobalTimer(kBrowserResizeTimer, [this](W_L_PARAM&) { ResizeView(); }, kBrowserResizeTimerMs,
                              nullptr, UiLib::TimerOwnerOf(this));
        return;
    }
    ResizeViewIfNeeded();
}

// The caller must have checked m_view. A pure move leaves the size equal and returns early,
// without a new page layout or a redraw of the renderer.
void CxBrowser::ResizeViewIfNeeded()
{
    const CxRect& r = GetRect();
    if (m_view->Width() == r.Width() && m_view->Height() == r.Height())
        return;
    m_view->Resize(r.Width(), r.Height());
    if (m_renderer)
        m_renderer->SetDirty(true);
}

// The timer's callback. While the drag goes on it returns with the timer still set, so a later
// tick tries again; after the drag it resizes once and stops the timer.
void CxBrowser::ResizeView()
{
    CxWndContext* context = GetWndContext();
    if (m_paintMode < 1 && context && context->IsSizeMove())
        return;
    if (m_view)
        ResizeViewIfNeeded();
    UiLib::KillGlobalTimer(kBrowserResizeTimer, UiLib::TimerOwnerOf(this));
}

// Draws only for flag 0 and for a control that is visible with its parents. The clip is set before
// any drawing, so neither the background nor the page paints outside the area asked for.
void CxBrowser::Paint(CxGraphics* graphics, const CxRect& area, const CxRect&, int flag)
{
    CheckOwnerThread();
    if (!graphics || flag != 0 || !IsVisibleInTree())
        return;
    CxWndContext* context = GetWndContext();
    if (!context)
        return;
    CxRect rect = Layout(area);
    CxRect clipped;
    if (!UiLib::PaintClipRect(context, &rect, &clipped, false))
        return;
    clipped = IntersectRects(clipped, area);
    if (clipped.IsNull())
        return;
    CxGraphicsClip clip(graphics);
    clip.SetClip(ToGfx(graphics->GetClipRect()), ToGfx(clipped), 0, 0, false);
    // Goes first, so that it shows through where the page is transparent.
    DrawBackground(graphics, 0, GetState());
    PaintView(graphics, area);
}

void CxBrowser::PaintView(CxGraphics* graphics, const CxRect& dirty)
{
    if (!m_view || IntersectRects(GetRect(), dirty).IsNull())
        return;
    EnsureRenderer(graphics);
    CxRect rect = GetRect();
    // The renderer gets the whole control rectangle, not just the dirty part; the clip set in
    // Paint limits what reaches the window.
    m_renderer->Draw(graphics, &rect, m_adapter.get(), m_paintMode);
}

// Runs before each draw, as the choice depends on the graphics object and the host window. The
// result replaces m_renderer and can be a different renderer.
void CxBrowser::EnsureRenderer(CxGraphics* graphics)
{
    m_renderer = UiLib::ChooseRenderer(m_renderer, graphics, int(GetHostWindow()));
}

// Shifts the area from view to window coordinates: (10, 10, 40, 30) in a control at (100, 50)
// becomes (110, 60, 140, 80). The notice for the renderer keeps view coordinates. Updates of a
// hidden control are dropped; SetVisible marks the whole view dirty to make up for it.
void CxBrowser::OnViewPaint(const CxRect& area, gfx::HDC, const UiLib::StPaintNotice& notice)
{
    if (!IsVisibleInTree())
        return;
    CxRect moved = area;
    const CxRect& r = GetRect();
    moved.Offset(r.left, r.top);
    RepaintRect(moved);
    if (m_renderer) {
        m_renderer->SetDirty(true);
        m_renderer->OnPaintUpdated(&notice);
    }
}

// ---- Input ----

bool CxBrowser::InsideRect(int x, int y) const { return GetRect().ContainsPoint(x, y); }

// Translates window messages into engine events. The return value is the answer to the message;
// *handled is set separately and only by some cases. Hidden or disabled controls and controls
// without a view take nothing.
bool CxBrowser::FilterMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    CheckOwnerThread();
    if (!IsVisibleInTree() || !IsEnabledInTree() || !m_view)
        return false;
    const CxWkeApi& api = UiLib::WkeApi();
    const CxRect& r = GetRect();
    int x = LowWord(lParam), y = HighWord(lParam);
    uint32_t flags = uint32_t(wParam) & kMouseFlagMask;
    CxWndContext* context = GetWndContext();
    CxAncestor* hover = context ? context->GetHoverControl() : nullptr;
    int scratch = 0;
    // Gives the cases below a place to write to when the caller passed null.
    if (!handled)
        handled = &scratch;

    switch (msg) {
    case ui::WM_IME_STARTCOMPOSITION: {
        // Places the candidate window under the caret and keeps it off the caret itself. A caret
        // at (10, 20), 1 wide and 16 high, in a control at (100, 50) gives the point (110, 86) and
        // the excluded area (110, 70, 111, 86). Returning false lets the normal handling continue.
        web::CaretRect c = m_view->GetCaret();
        c.x += r.left;
        c.y += r.top;
        if (ui::HIMC himc = ui::ImmGetContext(GetHostWindow())) {
            ui::CANDIDATEFORM form;
            form.dwIndex = 0;
            form.dwStyle = ui::CFS_EXCLUDE;
            form.ptCurrentPos = ui::POINT { c.x, c.y + c.h };
            form.rcArea = ui::RECT { c.x, c.y, c.x + c.w, c.y + c.h };
            ui::ImmSetCandidateWindow(himc, &form);
            ui::ImmReleaseContext(GetHostWindow(), himc);
        }
        return false;
    }
    case ui::WM_SETCURSOR: {
        // Over another control the cursor is not ours to set, unless this control holds the
        // capture, as in a drag that began here.
        if (hover != this && !UiLib::IsCaptureControl(this))
            return false;
        *handled = 1;
        int type = api.wkeGetCursorInfoType ? api.wkeGetCursorInfoType(m_view) : 0;
        if (uint32_t id = CursorIdFor(type))
            ui::SetCursor(ui::LoadCursor(id));
        return true;
    }
    case ui::WM_CONTEXTMENU: {
        ui::POINT p { x, y };
        // Windows sends -1, -1 when the menu was opened from the keyboard; that is not a screen
        // position, so it is not converted.
        if (!(x == -1 && y == -1))
            ui::ScreenToClient(GetHostWindow(), &p);
        p.x -= r.left;
        p.y -= r.top;
        NotifyContextInfo(p);
        return m_view->FireContextMenuEvent(p.x, p.y, flags);
    }
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_CHAR: {
        if (!HasFocus())
            return false;
        uint32_t keyFlags = 0;
        // Bit 30 of lParam says the key was already down, bit 24 that it is an extended key:
        // 0x40000001 sets WKE_REPEAT alone.
        if (uintptr_t(lParam) & (uintptr_t(1) << 30))
            keyFlags |= web::WKE_REPEAT;
        if (uintptr_t(lParam) & (uintptr_t(1) << 24))
            keyFlags |= web::WKE_EXTENDED;
        uint32_t code = uint32_t(wParam);
        if (msg == ui::WM_KEYDOWN)
            return (*handled = m_view->FireKeyDownEvent(code, keyFlags, false));
        if (msg == ui::WM_KEYUP)
            return (*handled = m_view->FireKeyUpEvent(code, keyFlags, false));
        return m_view->FireKeyPressEvent(code, keyFlags, false);
    }
    case ui::WM_MOUSEWHEEL: {
        ui::POINT p { x, y };
        // Wheel positions come in screen coordinates, unlike those of the button and move messages
        // below.
        ui::ScreenToClient(GetHostWindow(), &p);
        if (!InsideRect(p.x, p.y))
            return false;
        // The high word is a signed distance: 0xFF88 is -120. The key flags are in the low word.
        int delta = int(int16_t(uint16_t((uintptr_t(wParam) >> 16) & 0xFFFF)));
        uint32_t wheelFlags = uint32_t(wParam & 0xFFFF) & kMouseFlagMask;
        return (*handled = m_view->FireMouseWheelEvent(p.x - r.left, p.y - r.top, delta, wheelFlags));
    }
    case ui::WM_TIMER: {
        ui::LRESULT result = 0;
        return CxAncestor::OnTimer(wParam, lParam, &result) != 0;
    }
    case ui::WM_MOUSELEAVE:
        m_view->FireMouseEvent(ui::WM_MOUSELEAVE, 0, 0, 0);
        MouseEnterLeave(false);
        return false;
    default:
        break;
    }
    if (msg >= ui::WM_MOUSEMOVE && msg <= ui::WM_MBUTTONDBLCLK) {
        // Read before the capture changes below: the button-up that ends a drag outside the
        // control still counts as captured and reaches the page, although the capture is released
        // first.
        bool captured = UiLib::IsCaptureControl(this);
        if (hover && hover != this && !captured)
            return false;
        bool inside = InsideRect(x, y);
        bool down = msg == ui::WM_LBUTTONDOWN || msg == ui::WM_RBUTTONDOWN || msg == kMButtonDown;
        bool up = msg == ui::WM_LBUTTONUP || msg == ui::WM_RBUTTONUP || msg == kMButtonUp;
        // Taking the capture keeps the moves of a drag coming when the pointer leaves the control.
        if (down && inside && IsAttached())
            UiLib::SetCaptureControl(this);
        if (up && IsAttached())
            UiLib::ReleaseCaptureControl(this);
        MouseEnterLeave(true);
        if (inside || captured) {
            *handled = 1;
            // Can be negative during a captured drag: x 90 with left 100 gives -10.
            return m_view->FireMouseEvent(msg, x - r.left, y - r.top, flags);
        }
        return false;
    }
    return false;
}

ui::LRESULT CxBrowser::OnWndMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    return FilterMessage(msg, wParam, lParam, handled) ? 1 : 0;
}

// WM_DESTROY goes to the base class because FilterMessage has no case for it and would drop it.
// Other messages get only the filter's answer, returned and stored in *result as 1 or 0.
int CxBrowser::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    if (msg == ui::WM_DESTROY)
        return CxAncestor::HandleMessage(msg, wParam, lParam, result);
    int handled = 0;
    bool answer = FilterMessage(msg, wParam, lParam, &handled);
    if (result)
        *result = answer ? 1 : 0;
    return answer ? 1 : 0;
}

int CxBrowser::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    // Comes before the base class's own teardown, because UnregisterFilter still needs the window
    // context.
    DestroyView();
    return CxAncestor::OnDestroy(wParam, lParam, result);
}

// ---- Attachment, visibility and focus ----

void CxBrowser::RegisterFilter()
{
    // Called again on showing and on focus changes without a check for an earlier registration, so
    // AddMsgFilter gets the same filter repeatedly.
    if (CxWndContext* context = GetWndContext())
        context->AddMsgFilter(this, this);
}

void CxBrowser::UnregisterFilter()
{
    if (CxWndContext* context = GetWndContext())
        context->RemoveMsgFilter(this);
}

// The filter is handled before the base call, which takes the new context. Until then
// GetWndContext() still gives the old one, and that is where UnregisterFilter must remove the
// filter when context is null.
void CxBrowser::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    if (context)
        context->AddMsgFilter(this, this);
    else
        UnregisterFilter();
    CxAncestor::Attach(hostWindow, context);
    // An existing renderer has to be tied to the new host window.
    if (m_renderer)
        m_renderer->Init(int(hostWindow));
}

void CxBrowser::SetVisible(bool visible)
{
    CheckOwnerThread();
    // First, so that IsVisibleInTree() below reflects the new state. It also counts the parents,
    // so a control set visible under a hidden parent still loses its filter and its view stays
    // hidden.
    CxAncestor::SetVisible(visible);
    if (!m_view)
        return;
    const CxRect& r = GetRect();
    // OnViewPaint ignores updates while the control is hidden, so the whole view has to be painted
    // again.
    m_view->AddDirtyArea(0, 0, r.Width(), r.Height());
    bool shown = IsVisibleInTree();
    if (shown && GetWndContext())
        RegisterFilter();
    else
        UnregisterFilter();
    const CxWkeApi& api = UiLib::WkeApi();
    if (api.wkeShowWindow)
        api.wkeShowWindow(m_view, shown);
}

void CxBrowser::SetFocus()
{
    if (m_view && !HasFocus()) {
        CxAncestor::SetFocus();
        m_view->SetFocus();
        // Windows sends key messages to the window that has the system focus, so the host window
        // must have it before the page can get any keys.
        if (GetHostWindow() && ui::GetFocus() != GetHostWindow())
            ui::SetFocus(GetHostWindow());
    }
    if (GetHostWindow())
        RegisterFilter();
}

bool CxBrowser::KillFocus()
{
    CxAncestor::KillFocus();
    if (m_view)
        m_view->KillFocus();
    // The filter stays without the focus, because mouse messages are still wanted; FilterMessage
    // refuses keys itself through HasFocus().
    if (GetHostWindow())
        RegisterFilter();
    // Read after the base call, so false means that the focus is gone.
    return HasFocus();
}
