#pragma once
// ActiveXContainerImpl: what makes every top-level window of the library
// (CxCoreUi, CxCoreDlg) an OLE container. It gives the window a COM identity
// (container, in-place frame, bind host and an empty dispatch part) and keeps
// the sites of the controls it hosts, in drawing order: later sites are drawn
// over earlier ones. The window's map chains only creation and destruction
// here (its WM_DESTROY destroys every site); painting and routing are
// operations a hosting window calls from its own map. The object's life is
// its window object's: the reference count never deletes it. UI thread of
// the window only.

#include "uilib/windows/activex_site.h"

#include "platform/gfx/gdi.h"
#include "platform/richedit/ole_object.h"
#include "platform/sys/com.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <atomic>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

// The flag of DrawSites that fills the clip with the class brush first.
inline constexpr uint32_t kDrawSitesErase = 8;
// A class without a brush is filled with this brush value (the button face).
inline constexpr intptr_t kDefaultClassBrush = 16;
inline constexpr const wchar_t* kWindowlessFocusClass = L"WindowlessFocusWndClass";

class ActiveXContainerImpl : public richedit::IOleContainer,
                             public richedit::IOleInPlaceFrame,
                             public richedit::IBindHost,
                             public MinimumIDispatchImpl {
public:
    ActiveXContainerImpl() = default;
    virtual ~ActiveXContainerImpl();
    ActiveXContainerImpl(const ActiveXContainerImpl&) = delete;
    ActiveXContainerImpl& operator=(const ActiveXContainerImpl&) = delete;

    // A site over a new image control (the program's own class object);
    // a failing class-object or creation call raises ActiveXError, a control
    // without IOleObject gives null.
    ActiveXSite* CreateImageControl(int id);
    // A class id text ("{...}") or ProgID of the in-process class registry;
    // null when it cannot be made. Documents and addresses (names with ':')
    // have no engine here and give null too.
    ActiveXSite* CreateControl(const std::wstring& name, int id);
    ActiveXSite* FindSite(int id) const;
    bool RemoveSite(int id);
    ActiveXSite* GetFirstSite() const;
    sys::IUnknown* GetFirstObject() const;
    // z 0 appends; otherwise the site goes after the reference site or after
    // the first site of a lower z, whichever comes first.
    bool SetSiteZOrder(ActiveXSite* site, ActiveXSite* reference, int z);
    // The sites in drawing order.
    std::vector<ActiveXSite*> SiteOrder() const;
    void DestroyAllSites();

    // With kDrawSitesErase the clip is filled with the window class's brush
    // first; then each site draws in list order.
    virtual void DrawSites(gfx::HDC dc, const ui::RECT* clip, uint32_t flags);
    // WM_PAINT of a hosting window: wParam a DC or 0 (then it paints the
    // window's update area), lParam the DrawSites flags.
    ui::LRESULT OnPaint(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled);
    // Drops the back buffer; never handled.
    ui::LRESULT OnSize(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled);
    ui::LRESULT RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled);
    ui::LRESULT RouteToCapture(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled);
    ui::LRESULT RouteKeyboard(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled);
    // The host's answer to WM_APP from a site: wParam 1 moves the keyboard
    // focus to the container's focus window (made on first use), 0 back to
    // the host window.
    void OnFocusChange(ui::WPARAM wParam);

    ui::HWND GetHostWindow() const { return m_hostWindow; }
    ui::HWND GetFocusWindow() const { return m_focusWindow; }
    void SetWholeAreaPaint(bool whole) { m_wholeAreaPaint = whole; }
    bool IsWholeAreaPaint() const { return m_wholeAreaPaint; }

    // IUnknown
    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override;
    sys::ULONG Release() override;
    // IOleContainer
    sys::HRESULT ParseDisplayName(sys::IBindCtx* context, sys::LPOLESTR name, sys::ULONG* eaten,
                                  sys::IMoniker** out) override;
    sys::HRESULT EnumObjects(sys::DWORD flags, sys::IUnknown** enumOut) override;
    sys::HRESULT LockContainer(sys::BOOL lock) override;
    // IOleInPlaceFrame
    sys::HRESULT GetWindow(ui::HWND* out) override;
    sys::HRESULT ContextSensitiveHelp(sys::BOOL enter) override;
    sys::HRESULT GetBorder(ui::RECT* border) override;
    sys::HRESULT RequestBorderSpace(const richedit::BORDERWIDTHS* widths) override;
    sys::HRESULT SetBorderSpace(const richedit::BORDERWIDTHS* widths) override;
    sys::HRESULT SetActiveObject(richedit::IOleInPlaceActiveObject* object, sys::LPCOLESTR name) override;
    sys::HRESULT InsertMenus(richedit::HMENU shared, richedit::OLEMENUGROUPWIDTHS* widths) override;
    sys::HRESULT SetMenu(richedit::HMENU shared, richedit::HOLEMENU oleMenu, ui::HWND activeObject) override;
    sys::HRESULT RemoveMenus(richedit::HMENU shared) override;
    sys::HRESULT SetStatusText(sys::LPCOLESTR text) override;
    sys::HRESULT EnableModeless(sys::BOOL enable) override;
    sys::HRESULT TranslateAccelerator(ui::MSG* message, sys::WORD id) override;
    // IBindHost: there are no URL monikers here.
    sys::HRESULT CreateMoniker(sys::LPOLESTR name, sys::IBindCtx* context, sys::IMoniker** out,
                               sys::DWORD reserved) override;
    sys::HRESULT MonikerBindToStorage(sys::IMoniker* moniker, sys::IBindCtx* context,
                                      richedit::IBindStatusCallback* callback, sys::REFIID iid, void** out) override;
    sys::HRESULT MonikerBindToObject(sys::IMoniker* moniker, sys::IBindCtx* context,
                                     richedit::IBindStatusCallback* callback, sys::REFIID iid, void** out) override;

protected:
    // The window map's alternate entry 1: the host window at WM_CREATE, every
    // site gone at WM_DESTROY; never handled, so the window's own handling runs.
    bool ProcessAxMessage(ui::HWND hwnd, ui::UINT msg);
    // Hosts made without WM_CREATE (dialogs) give their window here.
    void SetHostWindow(ui::HWND hwnd) { m_hostWindow = hwnd; }

    void CheckAxOwner(std::source_location where = std::source_location::current()) const { m_axOwner.Check(where); }

private:
    static ui::LRESULT FocusWndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    ActiveXSite* AddSite(sys::IUnknown* object, int id, const std::wstring& name);

    ui::HWND m_hostWindow { 0 };
    bool m_wholeAreaPaint { false };
    std::atomic<sys::LONG> m_refs { 1 };
    ui::HWND m_focusWindow { 0 };
    CxSiteBuffer m_buffer;
    std::vector<std::unique_ptr<ActiveXSite>> m_sites;
    sys::OwnerThread m_axOwner;
};
