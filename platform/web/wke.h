#pragma once
// The web engine as the web-view control sees it: C entry points looked up by
// name in the engine's table (engine_module.h), a view whose operations are
// reached through the view object itself, script values and the nine view
// callbacks. A view, its callbacks and its script values belong to the UI
// thread that created the view; nothing here is locked.
//
// Script values are handles. Integers, null and undefined carry themselves;
// strings, page references and native objects live in the execution state
// that made them and stay valid until the engine collects its temporaries
// (between two runs of its loop, never during a call).

#include "platform/gfx/gdi.h"

#include <cstdint>
#include <string>

namespace web {

using jsValue = int64_t;
class ExecState;
using jsExecState = ExecState*;
class View;
using wkeWebView = View*;

// A text handed to a callback; wkeToString and wkeToStringW read it.
struct StringRecord {
    std::string utf8;
    std::wstring wide;
};
using wkeString = const StringRecord*;

struct jsData;
using jsGetPropertyCallback = jsValue (*)(jsExecState es, jsValue object, const char* name);
using jsSetPropertyCallback = bool (*)(jsExecState es, jsValue object, const char* name, jsValue value);
using jsFinalizeCallback = void (*)(jsData* data);
// callee: the function's own value (jsGetData gives its record).
using jsCallAsFunctionCallback = jsValue (*)(jsExecState es, jsValue callee, jsValue* args, int argCount);

// A native object or function that script can reach.
struct jsData {
    char typeName[100] {};
    jsGetPropertyCallback propertyGet { nullptr };
    jsSetPropertyCallback propertySet { nullptr };
    jsFinalizeCallback finalize { nullptr };
    jsCallAsFunctionCallback callAsFunction { nullptr };
};

using jsNativeFunction = jsValue (*)(jsExecState es);
using wkeJsNativeFunction = jsValue (*)(jsExecState es, void* param);

// Navigation kinds of the navigation callback.
enum wkeNavigationType : int {
    WKE_NAVIGATION_TYPE_LINKCLICK = 0,
    WKE_NAVIGATION_TYPE_FORMSUBMITTE = 1,
    WKE_NAVIGATION_TYPE_BACKFORWARD = 2,
    WKE_NAVIGATION_TYPE_RELOAD = 3,
    WKE_NAVIGATION_TYPE_FORMRESUBMITT = 4,
    WKE_NAVIGATION_TYPE_OTHER = 5,
};

// The nine callbacks, each with the parameter given at registration.
using wkeDownloadCallback = bool (*)(wkeWebView view, void* param, const char* url);
// True lets the navigation go on.
using wkeNavigationCallback = bool (*)(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
using wkeOnContextMenuItemClickCallback = bool (*)(wkeWebView view, void* param, int type, int step);
using wkeTitleChangedCallback = void (*)(wkeWebView view, void* param, wkeString title);
using wkeURLChangedCallback = void (*)(wkeWebView view, void* param, wkeString url);
using wkePaintUpdatedCallback = void (*)(wkeWebView view, void* param, gfx::HDC dc, int x, int y, int cx, int cy);
using wkeDocumentReadyCallback = void (*)(wkeWebView view, void* param);
using wkeLoadUrlEndCallback = void (*)(wkeWebView view, void* param, const char* url);
using wkeLoadUrlFailCallback = void (*)(wkeWebView view, void* param, const char* url);

// Cursor kinds of wkeGetCursorInfoType (the ones the control maps).
inline constexpr int kCursorPointer = 0;
inline constexpr int kCursorCross = 1;
inline constexpr int kCursorHand = 2;
inline constexpr int kCursorIBeam = 3;
inline constexpr int kCursorWait = 4;
inline constexpr int kCursorHelp = 5;
inline constexpr int kCursorEastResize = 6;
inline constexpr int kCursorNorthResize = 7;
inline constexpr int kCursorNorthEastResize = 8;
inline constexpr int kCursorNorthWestResize = 9;
inline constexpr int kCursorSouthResize = 10;
inline constexpr int kCursorSouthEastResize = 11;
inline constexpr int kCursorSouthWestResize = 12;
inline constexpr int kCursorWestResize = 13;
inline constexpr int kCursorNorthSouthResize = 14;
inline constexpr int kCursorEastWestResize = 15;
inline constexpr int kCursorMove = 16;
inline constexpr int kCursorVerticalText = 17;
inline constexpr int kCursorNotAllowed = 38;
inline constexpr int kCursorGrab = 39;
inline constexpr int kCursorGrabbing = 40;

// Key flags of the key events.
inline constexpr uint32_t WKE_REPEAT = 0x4000;
inline constexpr uint32_t WKE_EXTENDED = 0x0100;

struct CaretRect {
    int x { 0 }, y { 0 }, w { 0 }, h { 0 };
};

inline constexpr int kElementInfoValues = 5;
inline constexpr int kPageInfoValues = 7;

// The view's own operations, by role.
class View {
public:
    virtual ~View() = default;
    virtual void SetTransparent(bool transparent) = 0;
    virtual void LoadURL(const std::wstring& url) = 0;
    virtual void LoadHTML(const std::wstring& html) = 0;
    virtual void LoadFile(const std::wstring& path) = 0;
    virtual void Resize(int width, int height) = 0;
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual void AddDirtyArea(int x, int y, int width, int height) = 0;
    // Messages and flags as the window layer has them (WM_*, MK_*).
    virtual bool FireMouseEvent(uint32_t message, int x, int y, uint32_t flags) = 0;
    virtual bool FireContextMenuEvent(int x, int y, uint32_t flags) = 0;
    virtual bool FireMouseWheelEvent(int x, int y, int delta, uint32_t flags) = 0;
    virtual bool FireKeyUpEvent(uint32_t virtualKey, uint32_t flags, bool systemKey) = 0;
    virtual bool FireKeyDownEvent(uint32_t virtualKey, uint32_t flags, bool systemKey) = 0;
    virtual bool FireKeyPressEvent(uint32_t charCode, uint32_t flags, bool systemKey) = 0;
    virtual void SetFocus() = 0;
    virtual void KillFocus() = 0;
    virtual CaretRect GetCaret() = 0;
    virtual jsValue RunJS(const std::wstring& script) = 0;
    virtual jsExecState GlobalExec() = 0;
    virtual void SetZoomFactor(float factor) = 0;
    virtual float ZoomFactor() = 0;
    virtual bool IsDocumentReady() = 0;
    virtual void GetElementInfo(int x, int y, jsValue out[kElementInfoValues]) = 0;
    virtual void GetPageInfo(jsValue out[kPageInfoValues]) = 0;
    // Paints the view into 32-bit BGRA rows of the given pitch.
    virtual void PaintInto(void* bits, int pitch, int paintMode) = 0;
    virtual bool CanGoBack() = 0;
    virtual bool CanGoForward() = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload() = 0;
    virtual void StopLoading() = 0;
};

// Signatures of the entry points, by name.
using wkeInitializeExFn = void (*)(const void* settings);
using wkeCreateWebViewFn = wkeWebView (*)();
using wkeDestroyWebViewFn = void (*)(wkeWebView);
using wkeShowWindowFn = void (*)(wkeWebView, bool);
using wkeIsLoadedFn = bool (*)(wkeWebView);
using wkeGetCursorInfoTypeFn = int (*)(wkeWebView);
using wkeGetViewDCFn = gfx::HDC (*)(wkeWebView);
using wkeRepaintIfNeededFn = void (*)(wkeWebView);
using wkeToStringFn = const char* (*)(wkeString);
using wkeToStringWFn = const wchar_t* (*)(wkeString);
using wkeOnDownloadFn = void (*)(wkeWebView, wkeDownloadCallback, void*);
using wkeOnNavigationFn = void (*)(wkeWebView, wkeNavigationCallback, void*);
using wkeOnContextMenuItemClickFn = void (*)(wkeWebView, wkeOnContextMenuItemClickCallback, void*);
using wkeOnTitleChangedFn = void (*)(wkeWebView, wkeTitleChangedCallback, void*);
using wkeOnURLChangedFn = void (*)(wkeWebView, wkeURLChangedCallback, void*);
using wkeOnPaintUpdatedFn = void (*)(wkeWebView, wkePaintUpdatedCallback, void*);
using wkeOnDocumentReadyFn = void (*)(wkeWebView, wkeDocumentReadyCallback, void*);
using wkeOnLoadUrlEndFn = void (*)(wkeWebView, wkeLoadUrlEndCallback, void*);
using wkeOnLoadUrlFailFn = void (*)(wkeWebView, wkeLoadUrlFailCallback, void*);
using jsGlobalObjectFn = jsValue (*)(jsExecState);
using jsGetFn = jsValue (*)(jsExecState, jsValue object, const char* name);
using jsGetGlobalFn = jsValue (*)(jsExecState, const char* name);
using jsIsObjectFn = bool (*)(jsValue);
using jsIsFunctionFn = bool (*)(jsValue);
using jsNullFn = jsValue (*)();
using jsUndefinedFn = jsValue (*)();
using jsStringWFn = jsValue (*)(jsExecState, const wchar_t*);
using jsToStringWFn = const wchar_t* (*)(jsExecState, jsValue);
using jsCallFn = jsValue (*)(jsExecState, jsValue function, jsValue thisObject, jsValue* args, int argCount);
using jsCallGlobalFn = jsValue (*)(jsExecState, jsValue function, jsValue* args, int argCount);
using jsObjectFn = jsValue (*)(jsExecState, jsData*);
using jsFunctionFn = jsValue (*)(jsExecState, jsData*);
using jsSetGlobalFn = void (*)(jsExecState, const char* name, jsValue);
using jsGetDataFn = jsData* (*)(jsExecState, jsValue);
using jsIntFn = jsValue (*)(int);
using jsToIntFn = int (*)(jsExecState, jsValue);
using jsArgCountFn = int (*)(jsExecState);
using jsArgFn = jsValue (*)(jsExecState, int index);
using jsBindFunctionFn = void (*)(const char* name, jsNativeFunction, unsigned argCount);
using wkeJsBindFunctionFn = void (*)(const char* name, wkeJsNativeFunction, void* param, unsigned argCount);

} // namespace web
