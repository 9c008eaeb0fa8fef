#pragma once
// CxBrowser: the web-view control. A windowless control over one view of the
// web engine (platform/web): it feeds the view its window's input through a
// message filter, paints it with a renderer of the paint context's kind,
// reports titles, addresses, navigation, loading, downloads and context
// information to its owner (0xA001-0xA008), runs page script and lets page
// script call the objects and methods the program binds. Without a view
// (the engine is missing or made none) every operation does nothing.
// UI thread of its window only; the engine calls back on that thread.
//
// Page script reaches the program only from pages whose origin the program
// loaded through LoadUrl, LoadHtml or LoadFile; the engine drops other calls.

#include "uilib/paint/ancestor.h"
#include "uilib/paint/renderers.h"
#include "uilib/paint/wnd_context.h"

#include "platform/web/wke.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Notifications to the owner.
inline constexpr int kBrowserTitleChanged = 0xA001;    // data: const wchar_t* title
inline constexpr int kBrowserUrlChanged = 0xA002;      // data: const char* UTF-8 address
inline constexpr int kBrowserNavigating = 0xA003;      // data: StBrowserNavigation*; non-zero answer cancels
inline constexpr int kBrowserDocumentReady = 0xA004;
inline constexpr int kBrowserLoadStarted = 0xA005;
inline constexpr int kBrowserLoadFinished = 0xA006;    // data: 1 success, 0 failure
inline constexpr int kBrowserContextInfo = 0xA007;     // data: StBrowserContextInfo*
inline constexpr int kBrowserDownload = 0xA008;        // data: const std::string* address

inline constexpr int kBrowserResizeTimer = 0xB001;
inline constexpr int kBrowserResizeTimerMs = 20;
inline constexpr int kBrowserDefaultPaintMode = 200;

struct StBrowserNavigation {
    int type { 0 };
    std::string url;
};

struct CxWebElementInfo {
    std::wstring texts[web::kElementInfoValues];
};

struct CxWebPageInfo {
    std::wstring texts[2];
    CxWebElementInfo element;
};

// Both records of 0xA007 in one: the notice's int cannot carry a pointer here.
struct StBrowserContextInfo {
    CxWebElementInfo* element { nullptr };
    CxWebPageInfo* page { nullptr };
};

// A handler of a bound method: it reads its arguments from the state.
using CxJsHandler = std::function<void(web::jsExecState, int argCount)>;

struct CxJsObjectData {
    web::jsData record; // first: the engine hands this back
    int value { 0 };
    std::map<std::string, CxJsObjectData*>* registry { nullptr };
    std::string name;
    std::map<std::string, CxJsHandler> handlers;
};

struct CxJsFunctionData {
    web::jsData record; // first: the engine hands this back
    CxJsObjectData* object { nullptr };
    std::string name;
};

// The engine functions the control uses, looked up by name (null: missing).
struct CxWkeApi {
    web::wkeInitializeExFn wkeInitializeEx { nullptr };
    web::wkeCreateWebViewFn wkeCreateWebView { nullptr };
    web::wkeDestroyWebViewFn wkeDestroyWebView { nullptr };
    web::wkeShowWindowFn wkeShowWindow { nullptr };
    web::wkeIsLoadedFn wkeIsLoaded { nullptr };
    web::wkeGetCursorInfoTypeFn wkeGetCursorInfoType { nullptr };
    web::wkeGetViewDCFn wkeGetViewDC { nullptr };
    web::wkeRepaintIfNeededFn wkeRepaintIfNeeded { nullptr };
    web::wkeToStringFn wkeToString { nullptr };
    web::wkeToStringWFn wkeToStringW { nullptr };
    web::wkeOnDownloadFn wkeOnDownload { nullptr };
    web::wkeOnNavigationFn wkeOnNavigation { nullptr };
    web::wkeOnContextMenuItemClickFn wkeOnContextMenuItemClick { nullptr };
    web::wkeOnTitleChangedFn wkeOnTitleChanged { nullptr };
    web::wkeOnURLChangedFn wkeOnURLChanged { nullptr };
    web::wkeOnPaintUpdatedFn wkeOnPaintUpdated { nullptr };
    web::wkeOnDocumentReadyFn wkeOnDocumentReady { nullptr };
    web::wkeOnLoadUrlEndFn wkeOnLoadUrlEnd { nullptr };
    web::wkeOnLoadUrlFailFn wkeOnLoadUrlFail { nullptr };
    web::jsGlobalObjectFn jsGlobalObject { nullptr };
    web::jsGetFn jsGet { nullptr };
    web::jsGetGlobalFn jsGetGlobal { nullptr };
    web::jsIsObjectFn jsIsObject { nullptr };
    web::jsIsFunctionFn jsIsFunction { nullptr };
    web::jsNullFn jsNull { nullptr };
    web::jsStringWFn jsStringW { nullptr };
    web::jsToStringWFn jsToStringW { nullptr };
    web::jsCallFn jsCall { nullptr };
    web::jsCallGlobalFn jsCallGlobal { nullptr };
    web::jsObjectFn jsObject { nullptr };
    web::jsSetGlobalFn jsSetGlobal { nullptr };
    web::jsGetDataFn jsGetData { nullptr };
    web::jsIntFn jsInt { nullptr };
    web::jsToIntFn jsToInt { nullptr };
    web::jsUndefinedFn jsUndefined { nullptr };
    web::jsFunctionFn jsFunction { nullptr };
    web::jsArgCountFn jsArgCount { nullptr };
    web::jsArgFn jsArg { nullptr };
    web::jsBindFunctionFn jsBindFunction { nullptr };
    web::wkeJsBindFunctionFn wkeJsBindFunction { nullptr };
};

namespace UiLib {
// The engine's file name, process-wide ("node.dll" until a control sets its own).
void SetWkeFileName(const std::wstring& fileName);
const std::wstring& GetWkeFileName();
// Loads the engine under the file name and looks every function up again; a
// function it cannot find shows "wke api not found" with its name as caption.
const CxWkeApi& LoadWkeApi();
const CxWkeApi& WkeApi();
// The text a script call is given for one argument: a JSON value or a quoted
// string literal as written, anything else as a JSON string of its text.
std::wstring ScriptArgument(const std::wstring& arg);
} // namespace UiLib

class CxBrowser : public CxAncestor, public CxIMessageFilter {
public:
    CxBrowser();
    ~CxBrowser() override;
    CxBrowser(const CxBrowser&) = delete;
    CxBrowser& operator=(const CxBrowser&) = delete;

    const char* GetTypeName() const override { return "Browser"; }

    virtual bool CreateView(void* parent, CxRect rect);
    virtual bool DestroyView();
    web::wkeWebView GetView() const { return m_view; }
    void SetPaintMode(int mode) { m_paintMode = mode; }
    int GetPaintMode() const { return m_paintMode; }
    void SetTransparent(bool transparent);
    bool IsTransparent() const { return m_transparent; }
    CRender* GetRenderer() const { return m_renderer; }
    void ReleaseRenderer();

    // Navigation and state.
    void LoadUrl(const std::wstring& url);
    void LoadHtml(const std::wstring& html);
    void LoadFile(const std::wstring& path);
    bool IsLoaded() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    bool HasView() const { return m_view != nullptr; }
    void GoBack();
    void GoForward();
    void Reload();

    // Script.
    void RunJs(const std::wstring& script);
    void RunJsCall(const std::wstring& function, const std::vector<std::wstring>& args);
    void RunJsCallOn(const std::wstring& object, const std::wstring& function, const std::vector<std::wstring>& args);
    void CallJsMethod(const std::wstring& object, const std::wstring& method, const std::vector<std::wstring>& args);
    void CallJsFunction(const std::wstring& function, const std::vector<std::wstring>& args);
    void CallJsFunctionUtf8(const std::wstring& function, const std::vector<std::string>& args);
    void BindJsObject(const char* name);
    void BindJsMethod(const char* object, const char* method, CxJsHandler handler);
    void UnbindJsMethod(const char* object, const char* method);
    static void JsBindFunction(const char* name, web::jsNativeFunction function, unsigned argCount);
    static void WkeJsBindFunction(const char* name, web::wkeJsNativeFunction function, void* param, unsigned argCount);
    const std::map<std::string, CxJsObjectData*>& GetJsObjects() const { return m_jsObjects; }

    // Events.
    void OnMouseEnter(std::function<void()> handler);
    void OnMouseLeave(std::function<void()> handler);

    // The message filter; also reached through HandleMessage.
    bool FilterMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);
    ui::LRESULT OnWndMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled) override;

    // CxAncestor
    int HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int flag) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void SetFocus() override;
    bool KillFocus() override;
    void SetRect(const CxRect& rect, bool scale) override;
    void SetVisible(bool visible) override;

    void ShowContextInfo();
    void NotifyContextInfo(ui::POINT point);
    void ResizeView();

protected:
    virtual void OnViewPaint(const CxRect& area, gfx::HDC dc, const UiLib::StPaintNotice& notice);
    virtual int Notify(int code, void* value, int extra);

private:
    class ViewAdapter;
    void PaintView(CxGraphics* graphics, const CxRect& dirty);
    void EnsureRenderer(CxGraphics* graphics);
    void ResizeViewIfNeeded();
    void RegisterFilter();
    void UnregisterFilter();
    bool InsideRect(int x, int y) const;

    static bool OnDownloadThunk(web::wkeWebView, void* param, const char* url);
    static bool OnNavigationThunk(web::wkeWebView, void* param, web::wkeNavigationType type, web::wkeString url);
    static bool OnContextMenuItemClickThunk(web::wkeWebView, void* param, int type, int step);
    static void OnTitleChangedThunk(web::wkeWebView, void* param, web::wkeString title);
    static void OnUrlChangedThunk(web::wkeWebView, void* param, web::wkeString url);
    static void OnPaintUpdatedThunk(web::wkeWebView, void* param, gfx::HDC dc, int x, int y, int cx, int cy);
    static void OnDocumentReadyThunk(web::wkeWebView, void* param);
    static void OnLoadUrlEndThunk(web::wkeWebView, void* param, const char* url);
    static void OnLoadUrlFailThunk(web::wkeWebView, void* param, const char* url);

    int m_paintMode { kBrowserDefaultPaintMode };
    bool m_transparent { false };
    web::wkeWebView m_view { nullptr };
    CRender* m_renderer { nullptr };
    std::map<std::string, CxJsObjectData*> m_jsObjects;
    std::unique_ptr<ViewAdapter> m_adapter;
};
