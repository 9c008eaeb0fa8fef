#pragma once
// What both engines share behind the view interface: the nine callbacks, the
// script values of an execution state, the native objects a view holds as
// globals, the process-wide bound functions, and the guarded road from page
// script to native code. An engine says how a page is reached (what a page
// path names, calling a page function) and raises its events through the
// Notify* operations. UI thread of the view only.

#include "platform/web/origins.h"
#include "platform/web/wke.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace web {

class EngineView;

struct ScriptValue {
    enum class Kind { Undefined, Null, Int, String, PageObject, PageFunction, PageUnknown, NativeObject, NativeFunction };
    Kind kind { Kind::Undefined };
    int number { 0 };
    std::wstring text;
    std::vector<std::string> path; // page values: the names from the global object down
    jsData* data { nullptr };
};

class ExecState {
public:
    explicit ExecState(EngineView* view) : m_view(view) {}
    ~ExecState();
    ExecState(const ExecState&) = delete;
    ExecState& operator=(const ExecState&) = delete;

    EngineView* GetView() const { return m_view; }
    jsValue Add(ScriptValue value);
    ScriptValue Read(jsValue value) const;
    const wchar_t* KeepText(std::wstring text);
    // A function made for script: finalized when the temporaries go.
    void OwnFunction(jsData* data) { m_functions.push_back(data); }
    // Drops the temporaries; the functions script was handed are finalized.
    void Collect();

    std::vector<jsValue> args;

private:
    EngineView* m_view;
    std::vector<ScriptValue> m_values;
    std::deque<std::wstring> m_texts;
    std::vector<jsData*> m_functions;
};

// What a page path names, as far as the engine knows at once.
enum class PageKind { Missing, Object, Function, Unknown };

class EngineView : public View {
public:
    EngineView();
    ~EngineView() override;

    jsExecState GlobalExec() override { return &m_global; }

    // Entry points that act on the view (engine_view.cpp exports them).
    virtual void Show(bool shown) { m_shown = shown; }
    bool IsShown() const { return m_shown; }
    virtual bool IsLoaded() { return m_loaded; }
    virtual int CursorType() { return m_cursor; }
    virtual gfx::HDC ViewDC() = 0;
    virtual void RepaintIfNeeded() {}

    // A page path: what it names, and calling it (this: the object's path).
    virtual PageKind PageKindOf(const std::vector<std::string>& path) = 0;
    virtual void CallPage(const std::vector<std::string>& function, const std::vector<std::string>& thisObject,
                          const std::vector<ScriptValue>& args) = 0;
    // A global set from native code: native objects become page globals.
    virtual void OnGlobalNativeObject(const std::string&) {}
    // A function bound for every page: the page shown now gets it too.
    virtual void OnBoundFunction(const std::string&) {}

    jsData* GlobalNativeObject(const std::string& name) const;
    void SetGlobalNativeObject(const std::string& name, jsData* data);
    std::vector<std::string> GlobalNativeObjectNames() const;

    // From page script. The page's address decides: a page whose origin the
    // program did not load gets nothing (the call is dropped and logged).
    void PageCallMethod(const std::string& pageUrl, const std::string& object, const std::string& method,
                        const std::vector<ScriptValue>& args);
    std::optional<int> PageReadValue(const std::string& pageUrl, const std::string& object);
    bool PageWriteValue(const std::string& pageUrl, const std::string& object, const ScriptValue& value);
    void PageCallFunction(const std::string& pageUrl, const std::string& name, const std::vector<ScriptValue>& args);
    const OriginSet& AllowedOrigins() const { return m_origins; }

    struct Callbacks {
        wkeDownloadCallback download { nullptr };
        void* downloadParam { nullptr };
        wkeNavigationCallback navigation { nullptr };
        void* navigationParam { nullptr };
        wkeOnContextMenuItemClickCallback contextMenu { nullptr };
        void* contextMenuParam { nullptr };
        wkeTitleChangedCallback title { nullptr };
        void* titleParam { nullptr };
        wkeURLChangedCallback url { nullptr };
        void* urlParam { nullptr };
        wkePaintUpdatedCallback paint { nullptr };
        void* paintParam { nullptr };
        wkeDocumentReadyCallback ready { nullptr };
        void* readyParam { nullptr };
        wkeLoadUrlEndCallback loadEnd { nullptr };
        void* loadEndParam { nullptr };
        wkeLoadUrlFailCallback loadFail { nullptr };
        void* loadFailParam { nullptr };
    };
    Callbacks& GetCallbacks() { return m_callbacks; }

protected:
    // The program loads something: its origin may call native code.
    void AllowOrigin(const std::string& url) { m_origins.AllowUrl(url); }
    void SetLoaded(bool loaded) { m_loaded = loaded; }
    void SetCursorType(int type) { m_cursor = type; }

    bool NotifyDownload(const std::string& url);
    // True when the navigation may go on (no callback: it goes on).
    bool NotifyNavigation(wkeNavigationType type, const std::string& url);
    bool NotifyContextMenuItemClick(int type, int step);
    void NotifyTitle(const std::string& utf8);
    void NotifyUrl(const std::string& utf8);
    void NotifyPaint(gfx::HDC dc, int x, int y, int width, int height);
    void NotifyDocumentReady();
    void NotifyLoadEnd(const std::string& url);
    void NotifyLoadFail(const std::string& url);

private:
    bool Admit(const std::string& pageUrl, const std::string& what);

    ExecState m_global { this };
    Callbacks m_callbacks;
    OriginSet m_origins;
    std::map<std::string, jsData*> m_globals;
    bool m_shown { true };
    bool m_loaded { false };
    int m_cursor { kCursorPointer };
};

// The functions bound for every page (jsBindFunction, wkeJsBindFunction).
struct BoundFunction {
    jsNativeFunction function { nullptr };
    wkeJsNativeFunction paramFunction { nullptr };
    void* param { nullptr };
    unsigned argCount { 0 };
};
std::optional<BoundFunction> FindBoundFunction(const std::string& name);
std::vector<std::string> BoundFunctionNames();

std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);

} // namespace web
