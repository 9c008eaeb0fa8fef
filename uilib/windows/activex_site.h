#pragma once
// ActiveXSite: the host side of one ActiveX control in a window that is an
// ActiveX container (uilib/windows/activex_container.h). It answers the control's
// client-site, control-site, windowless in-place-site, advise-sink and
// service-provider calls, draws the control into the host window, hands it
// the window messages its flags let through, and gives it the mouse capture
// and the keyboard focus (one capture site and one focus site per process).
// The container alone makes and deletes sites, so AddRef and Release count
// nothing. Activating a control (its client site, view object, first
// position) is the hosting window's work, not the site's. Every call comes
// on the UI thread of the host window; without a container a site call
// answers E_FAIL.

#include "platform/gfx/gdi.h"
#include "platform/richedit/ole_object.h"
#include "platform/sys/com.h"
#include "platform/sys/com_automation.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <stdexcept>
#include <string>

class ActiveXContainerImpl;

// What the container and its sites raise where a control cannot be made or
// attached; the code is the failing call's.
class ActiveXError : public std::runtime_error {
public:
    explicit ActiveXError(sys::HRESULT hr);
    sys::HRESULT Code() const { return m_hr; }

private:
    sys::HRESULT m_hr;
};

// The shared dispatch part: no type information, no names, no members. The
// class that uses it counts its own references.
class MinimumIDispatchImpl : public sys::DispatchWithoutTypeInfo {
public:
    sys::HRESULT GetIDsOfNames(sys::REFIID, sys::LPOLESTR*, uint32_t, sys::LCID, sys::DISPID*) override
    {
        return sys::E_NOTIMPL;
    }
    sys::HRESULT Invoke(sys::DISPID, sys::REFIID, sys::LCID, sys::WORD, sys::DISPPARAMS*, sys::VARIANT*,
                        sys::EXCEPINFO*, uint32_t*) override
    {
        return sys::E_NOTIMPL;
    }

protected:
    ~MinimumIDispatchImpl() = default;
};

// A memory DC with its own bitmap, made over a target DC; empty until Create.
class CxSiteBuffer {
public:
    CxSiteBuffer() = default;
    ~CxSiteBuffer() { Release(); }
    CxSiteBuffer(const CxSiteBuffer&) = delete;
    CxSiteBuffer& operator=(const CxSiteBuffer&) = delete;

    // Drops any previous buffer; sizes below 1 leave it empty. False when empty after.
    bool Create(gfx::HDC target, int width, int height);
    void Release();
    bool IsEmpty() const { return m_dc == nullptr; }
    gfx::HDC Dc() const { return m_dc; }
    gfx::HDC Target() const { return m_target; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    gfx::HDC m_dc { nullptr };
    int m_width { 0 };
    int m_height { 0 };
    gfx::HBITMAP m_bitmap { nullptr };
    gfx::HGDIOBJ m_oldBitmap { nullptr };
    gfx::HDC m_target { nullptr };
};

class ActiveXSite final : public MinimumIDispatchImpl,
                          public richedit::IOleClientSite,
                          public richedit::IOleControlSite,
                          public richedit::IOleInPlaceSiteWindowless,
                          public sys::IAdviseSink,
                          public richedit::IServiceProvider {
public:
    ActiveXSite();
    ~ActiveXSite();
    ActiveXSite(const ActiveXSite&) = delete;
    ActiveXSite& operator=(const ActiveXSite&) = delete;

    // Both must be given (ActiveXError(E_FAIL) otherwise). Keeps the object
    // and whichever of its OLE, in-place and windowless parts it has.
    void Attach(ActiveXContainerImpl* container, sys::IUnknown* object, int id);
    // True when the message was one a site forwards and the answer is not -1.
    bool HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* out);
    // In the host window's client coordinates.
    bool HitTest(ui::POINT point);
    // 1 when nothing was drawn, else what the view object answered.
    int Draw(gfx::HDC dc, const ui::RECT* clip);
    // Pixels; the object's answer decides the right and bottom of the position.
    sys::HRESULT SetExtent(int width, int height);
    // Lets go of the control: deactivated, told to close without saving, released.
    void Close();

    // What the hosting window sets while it activates a control.
    void SetViewObject(richedit::IViewObject* view);
    void SetPositionRect(const ui::RECT& position) { m_position = position; }
    void SetName(const std::wstring& name) { m_name = name; }
    void SetMouseMessages(bool on) { m_mouseMessages = on; }
    void SetRightButtonMessages(bool on) { m_rightButtonMessages = on; }
    void SetKeyboardMessages(bool on) { m_keyboardMessages = on; }
    void SetUserMode(bool on) { m_userMode = on; }

    int GetId() const { return m_id; }
    int GetZOrder() const { return m_zOrder; }
    void SetZOrder(int z) { m_zOrder = z; }
    const ui::RECT& GetPosition() const { return m_position; }
    bool IsVisible() const { return m_visible; }
    bool IsWindowlessActive() const { return m_windowlessActive; }
    int GetViewKind() const { return m_viewKind; }
    sys::IUnknown* GetObject() const { return m_object.Get(); }
    ActiveXContainerImpl* GetContainer() const { return m_container; }
    // The window whose procedure the site replaced; 0 when none.
    ui::HWND GetSubclassedWindow() const { return m_subclassed; }

    static ActiveXSite* GetCaptureSite();
    static ActiveXSite* GetFocusSite();

    // IUnknown
    sys::HRESULT QueryInterface(sys::REFIID iid, void** out) override;
    sys::ULONG AddRef() override { return 1; }
    sys::ULONG Release() override { return 0; }
    // IDispatch: the ambient properties.
    sys::HRESULT Invoke(sys::DISPID id, sys::REFIID iid, sys::LCID lcid, sys::WORD flags, sys::DISPPARAMS* params,
                        sys::VARIANT* result, sys::EXCEPINFO* exception, uint32_t* argError) override;
    // IOleClientSite
    sys::HRESULT SaveObject() override;
    sys::HRESULT GetMoniker(sys::DWORD assign, sys::DWORD which, sys::IMoniker** out) override;
    sys::HRESULT GetContainer(richedit::IOleContainer** out) override;
    sys::HRESULT ShowObject() override;
    sys::HRESULT OnShowWindow(sys::BOOL show) override;
    sys::HRESULT RequestNewObjectLayout() override;
    // IOleControlSite
    sys::HRESULT OnControlInfoChanged() override;
    sys::HRESULT LockInPlaceActive(sys::BOOL lock) override;
    sys::HRESULT GetExtendedControl(sys::IDispatch** out) override;
    sys::HRESULT TransformCoords(ui::POINT* himetric, richedit::POINTF* container, sys::DWORD flags) override;
    sys::HRESULT TranslateAccelerator(ui::MSG* message, sys::DWORD modifiers) override;
    sys::HRESULT OnFocus(sys::BOOL gotFocus) override;
    sys::HRESULT ShowPropertyFrame() override;
    // IOleWindow
    sys::HRESULT GetWindow(ui::HWND* out) override;
    sys::HRESULT ContextSensitiveHelp(sys::BOOL enter) override;
    // IOleInPlaceSite
    sys::HRESULT CanInPlaceActivate() override;
    sys::HRESULT OnInPlaceActivate() override;
    sys::HRESULT OnUIActivate() override;
    sys::HRESULT GetWindowContext(richedit::IOleInPlaceFrame** frame, richedit::IOleInPlaceUIWindow** document,
                                  ui::RECT* position, ui::RECT* clip, richedit::OLEINPLACEFRAMEINFO* frameInfo) override;
    sys::HRESULT Scroll(ui::SIZE extent) override;
    sys::HRESULT OnUIDeactivate(sys::BOOL undoable) override;
    sys::HRESULT OnInPlaceDeactivate() override;
    sys::HRESULT DiscardUndoState() override;
    sys::HRESULT DeactivateAndUndo() override;
    sys::HRESULT OnPosRectChange(const ui::RECT* position) override;
    // IOleInPlaceSiteEx
    sys::HRESULT OnInPlaceActivateEx(sys::BOOL* noRedraw, sys::DWORD flags) override;
    sys::HRESULT OnInPlaceDeactivateEx(sys::BOOL noRedraw) override;
    sys::HRESULT RequestUIActivate() override;
    // IOleInPlaceSiteWindowless
    sys::HRESULT CanWindowlessActivate() override;
    sys::HRESULT GetCapture() override;
    sys::HRESULT SetCapture(sys::BOOL capture) override;
    sys::HRESULT GetFocus() override;
    sys::HRESULT SetFocus(sys::BOOL focus) override;
    sys::HRESULT GetDC(const ui::RECT* rect, sys::DWORD flags, gfx::HDC* out) override;
    sys::HRESULT ReleaseDC(gfx::HDC dc) override;
    sys::HRESULT InvalidateRect(const ui::RECT* rect, sys::BOOL erase) override;
    sys::HRESULT InvalidateRgn(gfx::HRGN region, sys::BOOL erase) override;
    sys::HRESULT ScrollRect(int dx, int dy, const ui::RECT* scroll, const ui::RECT* clip) override;
    sys::HRESULT AdjustRect(ui::RECT* rect) override;
    sys::HRESULT OnDefWindowMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    // IAdviseSink: nothing to do.
    void OnDataChange(sys::FORMATETC*, sys::STGMEDIUM*) override {}
    void OnViewChange(sys::DWORD, sys::LONG) override {}
    void OnRename(sys::IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}
    // IServiceProvider
    sys::HRESULT QueryService(sys::REFGUID service, sys::REFIID iid, void** out) override;

private:
    static ui::LRESULT SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void Subclass(ui::HWND hwnd);
    void Unsubclass();
    ui::HWND HostWindow() const;

    bool m_visible { true };
    bool m_windowlessActive { false };
    bool m_inPlaceActive { true };
    bool m_mouseMessages { true };
    bool m_rightButtonMessages { false };
    bool m_keyboardMessages { true };
    bool m_userMode { true };
    sys::LCID m_locale { 0x400 }; // LOCALE_USER_DEFAULT
    uint32_t m_foreColor;
    uint32_t m_backColor;
    int m_id { 0 };
    int m_viewKind { 0 };
    int m_zOrder { 2 };
    ActiveXContainerImpl* m_container { nullptr };
    ui::WNDPROC m_previousProc { nullptr };
    ui::HWND m_subclassed { 0 };
    ui::RECT m_position;
    std::wstring m_name;
    CxSiteBuffer m_buffer;
    sys::ComPtr<sys::IUnknown> m_object;
    sys::ComPtr<richedit::IViewObject> m_view;
    sys::ComPtr<richedit::IOleObject> m_oleObject;
    sys::ComPtr<richedit::IOleInPlaceObject> m_inPlaceObject;
    sys::ComPtr<richedit::IOleInPlaceObjectWindowless> m_windowless;
    sys::OwnerThread m_owner;
};
