#include "platform/web/engine_view.h"

#include "platform/web/engine_module.h"

#include "platform/sys/output.h"

#include <cwchar>
#include <mutex>
#include <set>

namespace web {
namespace {

// Handle layout: the kind in bits 40-47, an integer or a table index below.
constexpr int kTagShift = 40;
constexpr jsValue kUndefined = 0;
constexpr jsValue kTagInt = 1;
constexpr jsValue kTagNull = 2;
constexpr jsValue kTagRef = 3; // kind of the referenced value in bits 32-39

jsValue MakeRef(size_t index, ScriptValue::Kind kind)
{
    return (kTagRef << kTagShift) | (jsValue(kind) << 32) | jsValue(uint32_t(index));
}
jsValue Tag(jsValue v) { return v >> kTagShift; }
ScriptValue::Kind RefKind(jsValue v) { return ScriptValue::Kind((v >> 32) & 0xFF); }

struct BoundRegistry {
    std::mutex lock;
    std::map<std::string, BoundFunction> functions;
};
BoundRegistry& Bound()
{
    static BoundRegistry* registry = new BoundRegistry;
    return *registry;
}

EngineView* ViewOf(wkeWebView view) { return dynamic_cast<EngineView*>(view); }

} // namespace

std::wstring WideFromUtf8(const std::string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
            out.push_back(wchar_t(cp));
            continue;
        }
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(wchar_t(cp));
        i += n;
    }
    return out;
}

std::string Utf8FromWide(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        uint32_t cp = uint32_t(wc);
        if (cp < 0x80)
            out.push_back(char(cp));
        else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---- Execution states ----

ExecState::~ExecState() { Collect(); }

jsValue ExecState::Add(ScriptValue value)
{
    using K = ScriptValue::Kind;
    switch (value.kind) {
    case K::Undefined: return kUndefined;
    case K::Null: return kTagNull << kTagShift;
    case K::Int: return (kTagInt << kTagShift) | jsValue(uint32_t(value.number));
    default: break;
    }
    K kind = value.kind;
    m_values.push_back(std::move(value));
    return MakeRef(m_values.size() - 1, kind);
}

ScriptValue ExecState::Read(jsValue v) const
{
    ScriptValue out;
    switch (Tag(v)) {
    case kTagInt:
        out.kind = ScriptValue::Kind::Int;
        out.number = int32_t(uint32_t(v & 0xFFFFFFFF));
        return out;
    case kTagNull: out.kind = ScriptValue::Kind::Null; return out;
    case kTagRef: {
        size_t index = size_t(v & 0xFFFFFFFF);
        if (index < m_values.size() && m_values[index].kind == RefKind(v))
            return m_values[index];
        return out;
    }
    default: return out;
    }
}

const wchar_t* ExecState::KeepText(std::wstring text)
{
    m_texts.push_back(std::move(text));
    return m_texts.back().c_str();
}

void ExecState::Collect()
{
    std::vector<jsData*> functions;
    functions.swap(m_functions);
    m_values.clear();
    m_texts.clear();
    for (jsData* f : functions)
        if (f && f->finalize)
            f->finalize(f);
}

// ---- Views ----

namespace {
// The views alive now; the engine is used on the UI thread only.
std::set<EngineView*>& LiveViews()
{
    static std::set<EngineView*>* views = new std::set<EngineView*>;
    return *views;
}
} // namespace

EngineView::EngineView() { LiveViews().insert(this); }

EngineView::~EngineView()
{
    LiveViews().erase(this);
    m_global.Collect();
    std::map<std::string, jsData*> globals;
    globals.swap(m_globals);
    for (auto& [name, data] : globals)
        if (data && data->finalize)
            data->finalize(data);
}

jsData* EngineView::GlobalNativeObject(const std::string& name) const
{
    auto it = m_globals.find(name);
    return it == m_globals.end() ? nullptr : it->second;
}

std::vector<std::string> EngineView::GlobalNativeObjectNames() const
{
    std::vector<std::string> names;
    for (auto& [name, data] : m_globals)
        names.push_back(name);
    return names;
}

void EngineView::SetGlobalNativeObject(const std::string& name, jsData* data)
{
    jsData*& slot = m_globals[name];
    if (slot == data)
        return;
    jsData* old = slot;
    slot = data;
    if (old && old->finalize)
        old->finalize(old);
    OnGlobalNativeObject(name);
}

bool EngineView::Admit(const std::string& pageUrl, const std::string& what)
{
    if (m_origins.Allows(pageUrl))
        return true;
    sys::OutputDebugText("web view: dropped a call of " + what + " from \"" + pageUrl +
                         "\", a page the program did not load\n");
    return false;
}

void EngineView::PageCallMethod(const std::string& pageUrl, const std::string& object, const std::string& method,
                                const std::vector<ScriptValue>& args)
{
    if (!Admit(pageUrl, object + "." + method))
        return;
    jsData* data = GlobalNativeObject(object);
    if (!data || !data->propertyGet)
        return;
    ExecState call(this);
    ScriptValue self;
    self.kind = ScriptValue::Kind::NativeObject;
    self.data = data;
    jsValue selfValue = call.Add(self);
    jsValue fn = data->propertyGet(&call, selfValue, method.c_str());
    ScriptValue f = call.Read(fn);
    if (f.kind != ScriptValue::Kind::NativeFunction || !f.data || !f.data->callAsFunction)
        return;
    for (const ScriptValue& a : args)
        call.args.push_back(call.Add(a));
    f.data->callAsFunction(&call, fn, call.args.data(), int(call.args.size()));
}

std::optional<int> EngineView::PageReadValue(const std::string& pageUrl, const std::string& object)
{
    if (!Admit(pageUrl, object + ".value"))
        return std::nullopt;
    jsData* data = GlobalNativeObject(object);
    if (!data || !data->propertyGet)
        return std::nullopt;
    ExecState call(this);
    ScriptValue self;
    self.kind = ScriptValue::Kind::NativeObject;
    self.data = data;
    ScriptValue got = call.Read(data->propertyGet(&call, call.Add(self), "value"));
    if (got.kind != ScriptValue::Kind::Int)
        return std::nullopt;
    return got.number;
}

bool EngineView::PageWriteValue(const std::string& pageUrl, const std::string& object, const ScriptValue& value)
{
    if (!Admit(pageUrl, object + ".value"))
        return false;
    jsData* data = GlobalNativeObject(object);
    if (!data || !data->propertySet)
        return false;
    ExecState call(this);
    ScriptValue self;
    self.kind = ScriptValue::Kind::NativeObject;
    self.data = data;
    jsValue selfValue = call.Add(self);
    return data->propertySet(&call, selfValue, "value", call.Add(value));
}

void EngineView::PageCallFunction(const std::string& pageUrl, const std::string& name,
                                  const std::vector<ScriptValue>& args)
{
    if (!Admit(pageUrl, name))
        return;
    auto bound = FindBoundFunction(name);
    if (!bound)
        return;
    ExecState call(this);
    for (const ScriptValue& a : args)
        call.args.push_back(call.Add(a));
    if (bound->function)
        bound->function(&call);
    else if (bound->paramFunction)
        bound->paramFunction(&call, bound->param);
}

bool EngineView::NotifyDownload(const std::string& url)
{
    return m_callbacks.download ? m_callbacks.download(this, m_callbacks.downloadParam, url.c_str()) : false;
}

bool EngineView::NotifyNavigation(wkeNavigationType type, const std::string& url)
{
    if (!m_callbacks.navigation)
        return true;
    StringRecord s { url, WideFromUtf8(url) };
    return m_callbacks.navigation(this, m_callbacks.navigationParam, type, &s);
}

bool EngineView::NotifyContextMenuItemClick(int type, int step)
{
    return m_callbacks.contextMenu ? m_callbacks.contextMenu(this, m_callbacks.contextMenuParam, type, step) : false;
}

void EngineView::NotifyTitle(const std::string& utf8)
{
    StringRecord s { utf8, WideFromUtf8(utf8) };
    if (m_callbacks.title)
        m_callbacks.title(this, m_callbacks.titleParam, &s);
}

void EngineView::NotifyUrl(const std::string& utf8)
{
    StringRecord s { utf8, WideFromUtf8(utf8) };
    if (m_callbacks.url)
        m_callbacks.url(this, m_callbacks.urlParam, &s);
}

void EngineView::NotifyPaint(gfx::HDC dc, int x, int y, int width, int height)
{
    if (m_callbacks.paint)
        m_callbacks.paint(this, m_callbacks.paintParam, dc, x, y, width, height);
}

void EngineView::NotifyDocumentReady()
{
    if (m_callbacks.ready)
        m_callbacks.ready(this, m_callbacks.readyParam);
}

void EngineView::NotifyLoadEnd(const std::string& url)
{
    if (m_callbacks.loadEnd)
        m_callbacks.loadEnd(this, m_callbacks.loadEndParam, url.c_str());
}

void EngineView::NotifyLoadFail(const std::string& url)
{
    if (m_callbacks.loadFail)
        m_callbacks.loadFail(this, m_callbacks.loadFailParam, url.c_str());
}

std::optional<BoundFunction> FindBoundFunction(const std::string& name)
{
    BoundRegistry& r = Bound();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.functions.find(name);
    if (it == r.functions.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> BoundFunctionNames()
{
    BoundRegistry& r = Bound();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> names;
    for (auto& [name, f] : r.functions)
        names.push_back(name);
    return names;
}

// ---- The shared entry points ----

namespace {

ScriptValue PageValue(std::vector<std::string> path, PageKind kind)
{
    ScriptValue v;
    v.path = std::move(path);
    v.kind = kind == PageKind::Object     ? ScriptValue::Kind::PageObject
             : kind == PageKind::Function ? ScriptValue::Kind::PageFunction
                                          : ScriptValue::Kind::PageUnknown;
    return v;
}

void ShowWindow(wkeWebView view, bool shown)
{
    if (EngineView* v = ViewOf(view))
        v->Show(shown);
}
bool IsLoaded(wkeWebView view)
{
    EngineView* v = ViewOf(view);
    return v && v->IsLoaded();
}
int GetCursorInfoType(wkeWebView view)
{
    EngineView* v = ViewOf(view);
    return v ? v->CursorType() : kCursorPointer;
}
gfx::HDC GetViewDC(wkeWebView view)
{
    EngineView* v = ViewOf(view);
    return v ? v->ViewDC() : nullptr;
}
void RepaintIfNeeded(wkeWebView view)
{
    if (EngineView* v = ViewOf(view))
        v->RepaintIfNeeded();
}
const char* ToString(wkeString s) { return s ? s->utf8.c_str() : ""; }
const wchar_t* ToStringW(wkeString s) { return s ? s->wide.c_str() : L""; }

#define CORVANA_WEB_ON(Name, Type, field)                                                                  \
    void Name(wkeWebView view, Type callback, void* param)                                                 \
    {                                                                                                      \
        if (EngineView* v = ViewOf(view)) {                                                                \
            v->GetCallbacks().field = callback;                                                            \
            v->GetCallbacks().field##Param = param;                                                        \
        }                                                                                                  \
    }
CORVANA_WEB_ON(OnDownload, wkeDownloadCallback, download)
CORVANA_WEB_ON(OnNavigation, wkeNavigationCallback, navigation)
CORVANA_WEB_ON(OnContextMenuItemClick, wkeOnContextMenuItemClickCallback, contextMenu)
CORVANA_WEB_ON(OnTitleChanged, wkeTitleChangedCallback, title)
CORVANA_WEB_ON(OnURLChanged, wkeURLChangedCallback, url)
CORVANA_WEB_ON(OnPaintUpdated, wkePaintUpdatedCallback, paint)
CORVANA_WEB_ON(OnDocumentReady, wkeDocumentReadyCallback, ready)
CORVANA_WEB_ON(OnLoadUrlEnd, wkeLoadUrlEndCallback, loadEnd)
CORVANA_WEB_ON(OnLoadUrlFail, wkeLoadUrlFailCallback, loadFail)
#undef CORVANA_WEB_ON

jsValue GlobalObject(jsExecState es)
{
    if (!es)
        return kUndefined;
    return es->Add(PageValue({}, PageKind::Object));
}

jsValue Get(jsExecState es, jsValue object, const char* name)
{
    if (!es || !name)
        return kUndefined;
    ScriptValue o = es->Read(object);
    using K = ScriptValue::Kind;
    if (o.kind == K::NativeObject && o.data && o.data->propertyGet)
        return o.data->propertyGet(es, object, name);
    if (o.kind != K::PageObject && o.kind != K::PageUnknown)
        return kUndefined;
    EngineView* view = es->GetView();
    if (o.path.empty()) {
        if (jsData* data = view ? view->GlobalNativeObject(name) : nullptr) {
            ScriptValue n;
            n.kind = K::NativeObject;
            n.data = data;
            return es->Add(n);
        }
    }
    std::vector<std::string> path = o.path;
    path.push_back(name);
    PageKind kind = view ? view->PageKindOf(path) : PageKind::Missing;
    if (kind == PageKind::Missing)
        return kUndefined;
    return es->Add(PageValue(std::move(path), kind));
}

jsValue GetGlobal(jsExecState es, const char* name) { return Get(es, GlobalObject(es), name); }

bool IsObject(jsValue v)
{
    if (Tag(v) != kTagRef)
        return false;
    auto k = RefKind(v);
    return k == ScriptValue::Kind::PageObject || k == ScriptValue::Kind::PageUnknown ||
           k == ScriptValue::Kind::NativeObject;
}

bool IsFunction(jsValue v)
{
    if (Tag(v) != kTagRef)
        return false;
    auto k = RefKind(v);
    return k == ScriptValue::Kind::PageFunction || k == ScriptValue::Kind::PageUnknown ||
           k == ScriptValue::Kind::NativeFunction;
}

jsValue Null() { return kTagNull << kTagShift; }
jsValue Undefined() { return kUndefined; }
jsValue Int(int n) { return (kTagInt << kTagShift) | jsValue(uint32_t(n)); }

jsValue StringW(jsExecState es, const wchar_t* text)
{
    if (!es)
        return kUndefined;
    ScriptValue v;
    v.kind = ScriptValue::Kind::String;
    v.text = text ? text : L"";
    return es->Add(std::move(v));
}

const wchar_t* ToStringWValue(jsExecState es, jsValue value)
{
    if (!es)
        return L"";
    ScriptValue v = es->Read(value);
    using K = ScriptValue::Kind;
    switch (v.kind) {
    case K::String: return es->KeepText(v.text);
    case K::Int: return es->KeepText(std::to_wstring(v.number));
    case K::Null: return L"null";
    case K::Undefined: return L"undefined";
    case K::NativeFunction:
    case K::PageFunction: return L"function";
    default: return L"[object Object]";
    }
}

int ToInt(jsExecState es, jsValue value)
{
    if (!es)
        return 0;
    ScriptValue v = es->Read(value);
    if (v.kind == ScriptValue::Kind::Int)
        return v.number;
    if (v.kind == ScriptValue::Kind::String)
        return int(std::wcstol(v.text.c_str(), nullptr, 10));
    return 0;
}

std::vector<ScriptValue> ReadArgs(jsExecState es, jsValue* args, int count)
{
    std::vector<ScriptValue> out;
    for (int i = 0; args && i < count; ++i)
        out.push_back(es->Read(args[i]));
    return out;
}

jsValue Call(jsExecState es, jsValue function, jsValue thisObject, jsValue* args, int argCount)
{
    if (!es)
        return kUndefined;
    ScriptValue f = es->Read(function);
    using K = ScriptValue::Kind;
    // A native function is handed its own value as the callee.
    if (f.kind == K::NativeFunction && f.data && f.data->callAsFunction)
        return f.data->callAsFunction(es, function, args, argCount);
    if (f.kind != K::PageFunction && f.kind != K::PageUnknown)
        return kUndefined;
    ScriptValue self = es->Read(thisObject);
    if (EngineView* view = es->GetView())
        view->CallPage(f.path, self.path, ReadArgs(es, args, argCount));
    return kUndefined;
}

jsValue CallGlobal(jsExecState es, jsValue function, jsValue* args, int argCount)
{
    return Call(es, function, GlobalObject(es), args, argCount);
}

jsValue Object(jsExecState es, jsData* data)
{
    if (!es || !data)
        return kUndefined;
    ScriptValue v;
    v.kind = ScriptValue::Kind::NativeObject;
    v.data = data;
    return es->Add(v);
}

jsValue Function(jsExecState es, jsData* data)
{
    if (!es || !data)
        return kUndefined;
    ScriptValue v;
    v.kind = ScriptValue::Kind::NativeFunction;
    v.data = data;
    es->OwnFunction(data);
    return es->Add(v);
}

void SetGlobal(jsExecState es, const char* name, jsValue value)
{
    if (!es || !name)
        return;
    ScriptValue v = es->Read(value);
    if (v.kind == ScriptValue::Kind::NativeObject)
        if (EngineView* view = es->GetView())
            view->SetGlobalNativeObject(name, v.data);
}

jsData* GetData(jsExecState es, jsValue value)
{
    if (!es)
        return nullptr;
    ScriptValue v = es->Read(value);
    return (v.kind == ScriptValue::Kind::NativeObject || v.kind == ScriptValue::Kind::NativeFunction) ? v.data : nullptr;
}

int ArgCount(jsExecState es) { return es ? int(es->args.size()) : 0; }
jsValue Arg(jsExecState es, int index)
{
    if (!es || index < 0 || size_t(index) >= es->args.size())
        return kUndefined;
    return es->args[size_t(index)];
}

// A page shown now learns of a newly bound function at once (a window binds
// its functions after its first load), later pages when they load.
void Bind(const std::string& name, BoundFunction f)
{
    BoundRegistry& r = Bound();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.functions[name] = f;
    }
    std::vector<EngineView*> views(LiveViews().begin(), LiveViews().end());
    for (EngineView* view : views)
        view->OnBoundFunction(name);
}

void BindFunction(const char* name, jsNativeFunction fn, unsigned argCount)
{
    if (name && fn)
        Bind(name, BoundFunction { fn, nullptr, nullptr, argCount });
}

void JsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned argCount)
{
    if (name && fn)
        Bind(name, BoundFunction { nullptr, fn, param, argCount });
}

template <class F>
EngineEntry E(const char* name, F f)
{
    return { name, reinterpret_cast<void*>(f) };
}

} // namespace

std::vector<EngineEntry> SharedEntries()
{
    // Functions whose names carry the wke interface's own spelling.
    return {
        E("wkeShowWindow", static_cast<wkeShowWindowFn>(ShowWindow)),
        E("wkeIsLoaded", static_cast<wkeIsLoadedFn>(IsLoaded)),
        E("wkeGetCursorInfoType", static_cast<wkeGetCursorInfoTypeFn>(GetCursorInfoType)),
        E("wkeGetViewDC", static_cast<wkeGetViewDCFn>(GetViewDC)),
        E("wkeRepaintIfNeeded", static_cast<wkeRepaintIfNeededFn>(RepaintIfNeeded)),
        E("wkeToString", static_cast<wkeToStringFn>(ToString)),
        E("wkeToStringW", static_cast<wkeToStringWFn>(ToStringW)),
        E("wkeOnDownload", static_cast<wkeOnDownloadFn>(OnDownload)),
        E("wkeOnNavigation", static_cast<wkeOnNavigationFn>(OnNavigation)),
        E("wkeOnContextMenuItemClick", static_cast<wkeOnContextMenuItemClickFn>(OnContextMenuItemClick)),
        E("wkeOnTitleChanged", static_cast<wkeOnTitleChangedFn>(OnTitleChanged)),
        E("wkeOnURLChanged", static_cast<wkeOnURLChangedFn>(OnURLChanged)),
        E("wkeOnPaintUpdated", static_cast<wkeOnPaintUpdatedFn>(OnPaintUpdated)),
        E("wkeOnDocumentReady", static_cast<wkeOnDocumentReadyFn>(OnDocumentReady)),
        E("wkeOnLoadUrlEnd", static_cast<wkeOnLoadUrlEndFn>(OnLoadUrlEnd)),
        E("wkeOnLoadUrlFail", static_cast<wkeOnLoadUrlFailFn>(OnLoadUrlFail)),
        E("jsGlobalObject", static_cast<jsGlobalObjectFn>(GlobalObject)),
        E("jsGet", static_cast<jsGetFn>(Get)),
        E("jsGetGlobal", static_cast<jsGetGlobalFn>(GetGlobal)),
        E("jsIsObject", static_cast<jsIsObjectFn>(IsObject)),
        E("jsIsFunction", static_cast<jsIsFunctionFn>(IsFunction)),
        E("jsNull", static_cast<jsNullFn>(Null)),
        E("jsUndefined", static_cast<jsUndefinedFn>(Undefined)),
        E("jsStringW", static_cast<jsStringWFn>(StringW)),
        E("jsToStringW", static_cast<jsToStringWFn>(ToStringWValue)),
        E("jsCall", static_cast<jsCallFn>(Call)),
        E("jsCallGlobal", static_cast<jsCallGlobalFn>(CallGlobal)),
        E("jsObject", static_cast<jsObjectFn>(Object)),
        E("jsFunction", static_cast<jsFunctionFn>(Function)),
        E("jsSetGlobal", static_cast<jsSetGlobalFn>(SetGlobal)),
        E("jsGetData", static_cast<jsGetDataFn>(GetData)),
        E("jsInt", static_cast<jsIntFn>(Int)),
        E("jsToInt", static_cast<jsToIntFn>(ToInt)),
        E("jsArgCount", static_cast<jsArgCountFn>(ArgCount)),
        E("jsArg", static_cast<jsArgFn>(Arg)),
        E("jsBindFunction", static_cast<jsBindFunctionFn>(BindFunction)),
        E("wkeJsBindFunction", static_cast<wkeJsBindFunctionFn>(JsBindFunction)),
    };
}

} // namespace web
