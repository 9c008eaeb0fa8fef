#pragma once
// A scriptable engine for tests, registered under a file name of the test's
// choice. Its views record what the program does to them (loads, scripts,
// input, focus, sizes, dirty areas, page calls) and let the test act as the
// engine and its page would: fire each callback, answer navigations, call
// the program's bound objects, methods and functions, read and write
// `value`. The engine can be registered without some of its functions, so a
// caller's path for a missing function can be seen. UI thread only.

#include "platform/web/engine_view.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace web {

class FakeView : public EngineView {
public:
    FakeView();
    ~FakeView() override;

    // ---- What the program did ----
    struct Input {
        std::string kind; // "mouse", "contextmenu", "wheel", "keydown", "keyup", "keypress"
        uint32_t message { 0 };
        int x { 0 }, y { 0 }, delta { 0 };
        uint32_t code { 0 };
        uint32_t flags { 0 };
        bool systemKey { false };
    };
    struct PageCall {
        std::string function; // dotted path
        std::string thisObject;
        std::vector<std::wstring> args; // strings as they are, numbers in decimal
    };
    std::vector<std::wstring> loads; // "url:", "html:" or "file:" and the text
    std::vector<std::wstring> scripts;
    std::vector<Input> inputs;
    std::vector<PageCall> pageCalls;
    std::vector<std::array<int, 4>> dirtyAreas;
    int resizes { 0 };
    int paintIntoCalls { 0 };
    int lastPaintMode { 0 };
    int repaints { 0 };
    int focusCalls { 0 };
    int killFocusCalls { 0 };
    bool transparent { false };
    float zoom { 1.0f };
    std::vector<std::string> navigationCalls; // GoBack, GoForward, Reload, StopLoading

    // ---- How the engine answers ----
    bool documentReady { true };
    bool inputAnswer { true };
    CaretRect caret;
    std::array<std::wstring, kElementInfoValues> elementInfo;
    std::array<std::wstring, kPageInfoValues> pageInfo;
    uint32_t fillColour { 0xFF2060C0 };
    std::string url; // the page shown now

    // The page's script: dotted paths of objects and functions it has.
    void DefinePageFunction(const std::string& path);
    void DefinePageObject(const std::string& path);

    // ---- Acting as the engine ----
    bool FireNavigation(wkeNavigationType type, const std::string& target) { return NotifyNavigation(type, target); }
    // The page leaves for another address by itself: asked first, then shown.
    bool NavigateByPage(const std::string& target);
    bool FireDownload(const std::string& target) { return NotifyDownload(target); }
    bool FireContextMenuItemClick(int type, int step) { return NotifyContextMenuItemClick(type, step); }
    void FireTitle(const std::string& utf8) { NotifyTitle(utf8); }
    void FireUrl(const std::string& utf8) { NotifyUrl(utf8); }
    void FireDocumentReady() { NotifyDocumentReady(); }
    void FireLoadEnd(const std::string& target);
    void FireLoadFail(const std::string& target) { NotifyLoadFail(target); }
    void FirePaint(int x, int y, int width, int height);
    void SetCursor(int type) { SetCursorType(type); }

    // ---- Acting as the page (shown at url) ----
    void PageMethod(const std::string& object, const std::string& method, const std::vector<std::wstring>& args);
    std::optional<int> PageRead(const std::string& object) { return PageReadValue(url, object); }
    bool PageWrite(const std::string& object, int value);
    void PageFunction(const std::string& name, const std::vector<std::wstring>& args);

    // ---- View ----
    void SetTransparent(bool on) override { transparent = on; }
    void LoadURL(const std::wstring& target) override;
    void LoadHTML(const std::wstring& html) override;
    void LoadFile(const std::wstring& path) override;
    void Resize(int width, int height) override;
    int Width() override { return m_width; }
    int Height() override { return m_height; }
    void AddDirtyArea(int x, int y, int width, int height) override { dirtyAreas.push_back({ x, y, width, height }); }
    bool FireMouseEvent(uint32_t message, int x, int y, uint32_t flags) override;
    bool FireContextMenuEvent(int x, int y, uint32_t flags) override;
    bool FireMouseWheelEvent(int x, int y, int delta, uint32_t flags) override;
    bool FireKeyUpEvent(uint32_t code, uint32_t flags, bool systemKey) override;
    bool FireKeyDownEvent(uint32_t code, uint32_t flags, bool systemKey) override;
    bool FireKeyPressEvent(uint32_t code, uint32_t flags, bool systemKey) override;
    void SetFocus() override { ++focusCalls; }
    void KillFocus() override { ++killFocusCalls; }
    CaretRect GetCaret() override { return caret; }
    jsValue RunJS(const std::wstring& script) override;
    void SetZoomFactor(float factor) override { zoom = factor; }
    float ZoomFactor() override { return zoom; }
    bool IsDocumentReady() override { return documentReady; }
    void GetElementInfo(int x, int y, jsValue out[kElementInfoValues]) override;
    void GetPageInfo(jsValue out[kPageInfoValues]) override;
    void PaintInto(void* bits, int pitch, int paintMode) override;
    bool CanGoBack() override { return false; }
    bool CanGoForward() override { return false; }
    void GoBack() override { navigationCalls.push_back("GoBack"); }
    void GoForward() override { navigationCalls.push_back("GoForward"); }
    void Reload() override { navigationCalls.push_back("Reload"); }
    void StopLoading() override { navigationCalls.push_back("StopLoading"); }

    gfx::HDC ViewDC() override { return m_dc; }
    void RepaintIfNeeded() override { ++repaints; }
    PageKind PageKindOf(const std::vector<std::string>& path) override;
    void CallPage(const std::vector<std::string>& function, const std::vector<std::string>& thisObject,
                  const std::vector<ScriptValue>& args) override;

    int elementInfoX { -1 }, elementInfoY { -1 };

private:
    void MakeBitmap();
    bool RecordInput(Input input);

    int m_width { 0 };
    int m_height { 0 };
    gfx::HDC m_dc { nullptr };
    gfx::HBITMAP m_bitmap { nullptr };
    std::set<std::string> m_pageFunctions;
    std::set<std::string> m_pageObjects;
};

// Registers the fake under fileName; the names in omitted are left out of
// its table. Views it makes are reached through LastFakeView.
void RegisterFakeEngine(const std::wstring& fileName, const std::vector<std::string>& omitted = {});
FakeView* LastFakeView();
int FakeViewsAlive();
int FakeEngineInitializations();

} // namespace web
