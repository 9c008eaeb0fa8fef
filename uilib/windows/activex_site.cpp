/*
 * Connects one hosted control to the window that contains it, acting as the client, in-place and
 * advise site the control calls back into. Attach must come first, since it stores the container
 * and the control's interfaces, and the callbacks that need a container return E_FAIL before it.
 * Messages reach a windowless control through HandleMessage, while a control with its own window
 * is subclassed in ShowObject and filtered in SubclassProc by the same flags. Two process-wide
 * pointers record which site holds mouse capture and which holds focus. Close undoes the
 * connections, and the destructor runs it before clearing those pointers.
 */
#include "uilib/windows/activex_site.h"

#include "uilib/windows/activex_container.h"
#include "uilib/base/dpi.h"
#include "uilib/base/text.h"

#include "platform/sys/com_classes.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

#include <atomic>
#include <cstdio>

using namespace sys;

namespace {

// Window property that leads from a control's window back to its site, as a window procedure is
// handed only the window handle.
constexpr const wchar_t* kSiteProperty = L"PROP_WND";
// Stored in m_viewKind when the view offers IViewObjectEx, and otherwise 0 is stored. HitTest
// compares against it to decide who answers.
constexpr int kViewKindHitTest = 7;
// OLE extents are in HIMETRIC, hundredths of a millimetre, and 25.4 mm make an inch.
constexpr int kHimetricPerInch = 2540;

// At most one site of the process holds each; swapped whole, read plainly.
std::atomic<ActiveXSite*> g_captureSite { nullptr };
std::atomic<ActiveXSite*> g_focusSite { nullptr };

// The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10, so a point
// on the shared edge of two adjoining sites belongs to only one of them.
bool Contains(const ui::RECT& r, ui::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Either holds a corner (top-left or bottom-right) of the other.
bool Meet(const ui::RECT& a, const ui::RECT& b)
{
    return Contains(a, { b.left, b.top }) || Contains(a, { b.right, b.bottom }) || Contains(b, { a.left, a.top })
        || Contains(b, { a.right, a.bottom });
}

bool IsMouse(ui::UINT msg) { return msg >= ui::WM_MOUSEFIRST && msg <= ui::WM_MOUSELAST; }
bool IsKey(ui::UINT msg) { return msg >= ui::WM_KEYFIRST && msg <= ui::WM_KEYLAST; }
bool IsRightButton(ui::UINT msg) { return msg >= ui::WM_RBUTTONDOWN && msg <= ui::WM_RBUTTONDBLCLK; }

// Unpacks mouse coordinates as signed 16-bit halves, since a captured mouse can lie left of or
// above the window. 0xFFF60014 gives x = 0x0014 = 20 and y = 0xFFF6 = -10; without the int16_t
// casts y would read 65526.
ui::POINT SignedPoint(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return { static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>((bits >> 16) & 0xFFFF) };
}

} // namespace

// The message text is built in a lambda because the base class needs it before the constructor
// body runs. E_FAIL reads "ActiveX call failed: 0x80004005"; the cast to unsigned gives %X the
// type it expects.
ActiveXError::ActiveXError(HRESULT hr)
    : std::runtime_error([hr] {
        char text[64];
        std::snprintf(text, sizeof text, "ActiveX call failed: 0x%08X", static_cast<unsigned>(hr));
        return std::string(text);
    }())
    , m_hr(hr)
{
}

// Makes an off-screen bitmap that matches the target DC. Members are set only after both GDI
// objects exist, so a false return leaves the buffer empty. The target DC is only remembered, and
// whoever obtained it must release it.
bool CxSiteBuffer::Create(gfx::HDC target, int width, int height)
{
    Release();
    if (width < 1 || height < 1)
        return false;
    gfx::HDC dc = gfx::CreateCompatibleDC(target);
    // The bitmap is made from the target, not from the new memory DC: a fresh memory DC holds a
    // monochrome 1x1 bitmap, and one compatible with that would be monochrome too.
    gfx::HBITMAP bitmap = dc ? gfx::CreateCompatibleBitmap(target, width, height) : nullptr;
    if (!bitmap) {
        if (dc)
            gfx::DeleteDC(dc);
        return false;
    }
    m_dc = dc;
    m_bitmap = bitmap;
    m_oldBitmap = gfx::SelectObject(dc, bitmap);
    m_width = width;
    m_height = height;
    m_target = target;
    return true;
}

void CxSiteBuffer::Release()
{
    if (!m_dc)
        return;
    // The original bitmap goes back in first, because GDI does not delete a bitmap properly while
    // it is selected into a DC.
    gfx::SelectObject(m_dc, m_oldBitmap);
    gfx::DeleteObject(m_bitmap);
    gfx::DeleteDC(m_dc);
    m_dc = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = nullptr;
    m_target = nullptr;
    m_width = m_height = 0;
}

ActiveXSite::ActiveXSite()
    : m_foreColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT))
    , m_backColor(ui::GetSysColor(ui::COLOR_WINDOW))
{
}

ActiveXSite::~ActiveXSite()
{
    m_owner.Check();
    Close();
    // A deleted site must not stay the capture or focus site of the process.
    ActiveXSite* self = this;
    g_captureSite.compare_exchange_strong(self, nullptr);
    // A failed compare-exchange writes the value it found into self, so self must be set again
    // before the second test. Otherwise the focus pointer would be compared with whichever site
    // holds the capture.
    self = this;
    g_focusSite.compare_exchange_strong(self, nullptr);
}

ActiveXSite* ActiveXSite::GetCaptureSite() { return g_captureSite.load(); }
ActiveXSite* ActiveXSite::GetFocusSite() { return g_focusSite.load(); }

// Gives 0 until Attach has supplied a container. The window is asked for on each call, so a host
// window set later is picked up.
ui::HWND ActiveXSite::HostWindow() const { return m_container ? m_container->GetHostWindow() : 0; }

// Takes the control's interfaces once for the life of the connection. The three typed ones are
// optional, so their results are not checked here and the other methods test each pointer before
// using it. A null container or object throws before anything is stored.
void ActiveXSite::Attach(ActiveXContainerImpl* container, IUnknown* object, int id)
{
    m_owner.Check();
    if (!container || !object)
        throw ActiveXError(E_FAIL);
    m_container = container;
    m_object = ComPtr<IUnknown>(object);
    m_object.As(richedit::IID_IOleObject, &m_oleObject);
    m_object.As(richedit::IID_IOleInPlaceObject, &m_inPlaceObject);
    m_object.As(richedit::IID_IOleInPlaceObjectWindowless, &m_windowless);
    m_id = id;
}

void ActiveXSite::SetViewObject(richedit::IViewObject* view)
{
    m_owner.Check();
    m_view = ComPtr<richedit::IViewObject>(view);
    ComPtr<richedit::IViewObjectEx> ex;
    // The null test comes first so that a site given no view falls back to kind 0, where HitTest
    // uses the plain rectangle.
    m_viewKind = view && Succeeded(m_view.As(richedit::IID_IViewObjectEx, &ex)) ? kViewKindHitTest : 0;
}

// Returns true when the message was dealt with, using -1 internally for "not handled". A message
// on the forwarded list starts at 0, so it counts as handled even when the flags refuse it or the
// control is not active without a window. For WM_PAINT, wParam carries the DC and lParam a pointer
// to the clip rectangle.
bool ActiveXSite::HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* out)
{
    m_owner.Check();
    ui::LRESULT result = -1;
    // The list is narrower than the IsMouse and IsKey ranges: WM_MOUSEWHEEL and WM_CHAR are not on
    // it, so they keep -1 and the caller is told they were not handled.
    bool forwarded = (msg >= ui::WM_MOUSEFIRST && msg <= ui::WM_MBUTTONDBLCLK) || msg == ui::WM_CAPTURECHANGED
        || msg == ui::WM_SETFOCUS || msg == ui::WM_KILLFOCUS || msg == ui::WM_CANCELMODE || msg == ui::WM_SETCURSOR
        || msg == ui::WM_KEYDOWN || msg == ui::WM_KEYUP;
    if (forwarded) {
        result = 0;
        if (m_windowlessActive && m_windowless) {
            bool refused = false;
            if (IsMouse(msg)) {
                // The capture holder gets mouse messages wherever the pointer is, so a drag that
                // leaves the control still ends there. Other sites must be hit by the point.
                // Capture, focus and cursor messages are outside the mouse range and skip this
                // test.
                bool aimed = g_captureSite.load() == this || HitTest(SignedPoint(lParam));
                refused = !m_mouseMessages || !aimed || (!m_rightButtonMessages && IsRightButton(msg));
            }
            if (IsKey(msg) && !m_keyboardMessages)
                refused = true;
            if (!refused)
                m_windowless->OnWindowMessage(msg, wParam, lParam, &result);
        }
    } else if (msg == ui::WM_PAINT) {
        result = Draw(reinterpret_cast<gfx::HDC>(wParam), reinterpret_cast<const ui::RECT*>(lParam));
    }
    if (out)
        *out = result;
    return result != -1;
}

// Lets a view with IViewObjectEx decide, so a control with an irregular shape can let clicks
// through its empty parts. Only a full HITRESULT_HIT counts. If the interface cannot be had, hit
// keeps its OUTSIDE value and the answer is false.
bool ActiveXSite::HitTest(ui::POINT point)
{
    m_owner.Check();
    if (m_viewKind == kViewKindHitTest && m_view) {
        ComPtr<richedit::IViewObjectEx> ex;
        DWORD hit = richedit::HITRESULT_OUTSIDE;
        if (Succeeded(m_view.As(richedit::IID_IViewObjectEx, &ex)))
            ex->QueryHitPoint(DVASPECT_CONTENT, &m_position, point, 0, &hit);
        return hit == richedit::HITRESULT_HIT;
    }
    return Contains(m_position, point);
}

// Returns 1 when there is nothing to draw, otherwise the view's own result. A null clip means no
// clipping test. Neither the visibility flag nor a missing view is an error.
int ActiveXSite::Draw(gfx::HDC dc, const ui::RECT* clip)
{
    m_owner.Check();
    if ((clip && !Meet(*clip, m_position)) || !m_visible || !m_view)
        return 1;
    return m_view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &m_position, nullptr, nullptr, 0);
}

// Asks the control for a size in pixels and then takes over the size it reports, so m_position
// follows the control's answer rather than the request. At 96 dpi a width of 192 asks for 192 *
// 2540 / 96 = 5080; a control that settles on 2540 leaves a rectangle 96 wide. The left and top
// edges stay put, and the returned code is that of the SetExtent call alone.
HRESULT ActiveXSite::SetExtent(int width, int height)
{
    m_owner.Check();
    if (!m_oleObject)
        return E_UNEXPECTED;
    int dpi = UiLib::GetDpi();
    richedit::SIZEL extent { UiLib::MulDiv(width, kHimetricPerInch, dpi), UiLib::MulDiv(height, kHimetricPerInch, dpi) };
    HRESULT hr = m_oleObject->SetExtent(DVASPECT_CONTENT, &extent);
    m_oleObject->GetExtent(DVASPECT_CONTENT, &extent);
    m_position.right = m_position.left + UiLib::MulDiv(extent.cx, dpi, kHimetricPerInch);
    m_position.bottom = m_position.top + UiLib::MulDiv(extent.cy, dpi, kHimetricPerInch);
    return hr;
}

// Lets go of the control in steps and can be called again: with m_object gone, a second call ends
// after Unsubclass. The container pointer stays, so callbacks the control makes during these steps
// are still answered.
void ActiveXSite::Close()
{
    m_owner.Check();
    // Done before the object test and before any release, so the control's window no longer leads
    // to this site while the control shuts down.
    Unsubclass();
    if (!m_object)
        return;
    if (m_view) {
        // Ends the view's change notifications to this site before the view is released.
        m_view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
        m_view.Reset();
    }
    if (m_windowless) {
        if (m_windowlessActive) {
            // Deactivation comes while the client site is still set, so the control can still
            // report it through OnInPlaceDeactivate. The flag is cleared afterwards even if the
            // control does not call back.
            m_windowless->InPlaceDeactivate();
            m_windowlessActive = false;
        }
        m_windowless.Reset();
    }
    m_inPlaceObject.Reset();
    if (m_oleObject) {
        // The control drops its reference to this site before it is told to close. OLECLOSE_NOSAVE
        // closes it without saving changes.
        m_oleObject->SetClientSite(nullptr);
        m_oleObject->Close(richedit::OLECLOSE_NOSAVE);
        m_oleObject.Reset();
    }
    m_object.Reset();
}

// The control's own window: its messages pass the site's flags first.
void ActiveXSite::Subclass(ui::HWND hwnd)
{
    ui::WNDPROC previous = ui::SetWindowProc(hwnd, &ActiveXSite::SubclassProc);
    if (!previous)
        return;
    // SubclassProc throws for a window without this property, so if it cannot be stored the old
    // procedure is put back at once. The members are set only when both steps have worked.
    if (!ui::SetProp(hwnd, kSiteProperty, reinterpret_cast<intptr_t>(this))) {
        ui::SetWindowProc(hwnd, previous);
        return;
    }
    m_previousProc = previous;
    m_subclassed = hwnd;
}

// Puts the control's own procedure back, but only if the window property still names this site.
// Clearing m_subclassed first makes a repeated call return at once.
void ActiveXSite::Unsubclass()
{
    if (!m_subclassed)
        return;
    ui::HWND hwnd = m_subclassed;
    m_subclassed = 0;
    if (ui::GetProp(hwnd, kSiteProperty) == reinterpret_cast<intptr_t>(this)) {
        ui::RemoveProp(hwnd, kSiteProperty);
        ui::SetWindowProc(hwnd, m_previousProc);
    }
    m_previousProc = nullptr;
}

// Filters the messages of a control that has its own window. Blocked keys and mouse messages are
// answered with 0 and never reach the control; the rest go to its original procedure.
ui::LRESULT ActiveXSite::SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto* site = reinterpret_cast<ActiveXSite*>(ui::GetProp(hwnd, kSiteProperty));
    if (!site)
        throw ActiveXError(E_FAIL);
    // Copied before the WM_DESTROY branch, because Unsubclass sets m_previousProc to null and the
    // message must still be passed on afterwards.
    ui::WNDPROC previous = site->m_previousProc;
    if (msg == ui::WM_DESTROY) {
        site->Unsubclass();
        return ui::CallWindowProc(previous, hwnd, msg, wParam, lParam);
    }
    if (IsKey(msg) && !site->m_keyboardMessages)
        return 0;
    if (IsMouse(msg) && (!site->m_mouseMessages || (!site->m_rightButtonMessages && IsRightButton(msg))))
        return 0;
    return ui::CallWindowProc(previous, hwnd, msg, wParam, lParam);
}

HRESULT ActiveXSite::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the same pointer as IDispatch. The class has several bases that
    // derive from IUnknown, and COM requires one fixed IUnknown pointer as an object's identity.
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == richedit::IID_IOleClientSite)
        *out = static_cast<richedit::IOleClientSite*>(this);
    else if (iid == richedit::IID_IOleControlSite)
        *out = static_cast<richedit::IOleControlSite*>(this);
    else if (iid == richedit::IID_IOleInPlaceSite || iid == richedit::IID_IOleInPlaceSiteEx
             || iid == richedit::IID_IOleInPlaceSiteWindowless)
        *out = static_cast<richedit::IOleInPlaceSiteWindowless*>(this);
    else if (iid == IID_IAdviseSink)
        *out = static_cast<IAdviseSink*>(this);
    else if (iid == richedit::IID_IServiceProvider)
        *out = static_cast<richedit::IServiceProvider*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

// Answers the control's queries for ambient properties: user mode, locale and default colours.
// Only property reads are served; other calls and unknown ids give DISP_E_MEMBERNOTFOUND, which
// tells the control to use its own default.
HRESULT ActiveXSite::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                            uint32_t*)
{
    if (!m_container)
        return E_FAIL;
    if (!(iid == richedit::IID_NULL))
        return E_INVALIDARG;
    VARIANT local;
    // A caller may pass no result, so a local variant stands in and the code below can write
    // without testing.
    VARIANT* v = result ? result : &local;
    VariantInit(v);
    v->vt = VT_BOOL;
    v->boolVal = VARIANT_FALSE;
    // Tested as a bit, so a call that combines the method and property-get flags is accepted too.
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    auto boolean = [v](bool b) { v->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; };
    auto number = [v](int32_t n) {
        v->vt = VT_I4;
        v->lVal = n;
    };
    switch (id) {
    case richedit::DISPID_AMBIENT_SUPPORTSMNEMONICS:
    case richedit::DISPID_AMBIENT_UIDEAD:
        boolean(false);
        return S_OK;
    case richedit::DISPID_AMBIENT_SHOWHATCHING:
    case richedit::DISPID_AMBIENT_SHOWGRABHANDLES:
        // Hatching and grab handles belong to design mode, so both are the opposite of user mode.
        boolean(!m_userMode);
        return S_OK;
    case richedit::DISPID_AMBIENT_USERMODE:
        boolean(m_userMode);
        return S_OK;
    case richedit::DISPID_AMBIENT_LOCALEID:
        number(static_cast<int32_t>(m_locale));
        return S_OK;
    case richedit::DISPID_AMBIENT_FORECOLOR:
        number(static_cast<int32_t>(m_foreColor));
        return S_OK;
    case richedit::DISPID_AMBIENT_BACKCOLOR:
        number(static_cast<int32_t>(m_backColor));
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// The short callbacks in this file share a pattern: E_FAIL without a container, E_NOTIMPL for a
// service the site does not provide, and S_OK for a notification that needs no action.
HRESULT ActiveXSite::SaveObject() { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::RequestNewObjectLayout() { return m_container ? E_NOTIMPL : E_FAIL; }

HRESULT ActiveXSite::GetMoniker(DWORD, DWORD which, IMoniker** out)
{
    if (!m_container)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the container's moniker is offered, and only for a site with a name.
    if (which != richedit::OLEWHICHMK_CONTAINER || m_name.empty())
        return E_UNEXPECTED;
    // A UTF-16 copy is needed because CreateMoniker takes a writable OLE string; it lives only
    // until the call returns.
    std::u16string name = UiLib::ToUtf16(m_name);
    return m_container->CreateMoniker(name.data(), nullptr, out, 0);
}

HRESULT ActiveXSite::GetContainer(richedit::IOleContainer** out)
{
    if (!m_container)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    return m_container->QueryInterface(richedit::IID_IOleContainer, reinterpret_cast<void**>(out));
}

// Makes the control visible in one of two ways. A windowless one is drawn at once into the host's
// window DC; one with its own window has that window subclassed. An empty rectangle or a dead host
// window fails before the visible flag changes.
HRESULT ActiveXSite::ShowObject()
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    ui::HWND host = HostWindow();
    if (!host || !ui::IsWindow(host) || m_position.Width() <= 0 || m_position.Height() <= 0)
        return E_FAIL;
    // Must be set before the Draw call below, which paints nothing for a hidden site.
    m_visible = true;
    if (m_windowlessActive) {
        gfx::HDC dc = ui::GetWindowDC(host);
        if (!dc)
            return E_FAIL;
        Draw(dc, &m_position);
        return ui::ReleaseWindowDC(host, dc) ? S_OK : E_FAIL;
    }
    if (!m_windowless)
        return E_FAIL;
    ui::HWND own = 0;
    m_windowless->GetWindow(&own);
    // Subclassing happens once per site, so repeated calls do not stack procedures. The host's own
    // window is left out, as this site must not filter its messages.
    if (own && own != host && !m_subclassed)
        Subclass(own);
    return S_OK;
}

HRESULT ActiveXSite::OnShowWindow(BOOL show)
{
    if (!m_container)
        return E_FAIL;
    m_visible = show != 0;
    return S_OK;
}

HRESULT ActiveXSite::OnControlInfoChanged() { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::LockInPlaceActive(BOOL) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::GetExtendedControl(IDispatch** out)
{
    if (out)
        *out = nullptr;
    return m_container ? E_NOTIMPL : E_FAIL;
}
HRESULT ActiveXSite::TransformCoords(ui::POINT*, richedit::POINTF*, DWORD) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::TranslateAccelerator(ui::MSG*, DWORD) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::OnFocus(BOOL) { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::ShowPropertyFrame() { return m_container ? E_NOTIMPL : E_FAIL; }

HRESULT ActiveXSite::GetWindow(ui::HWND* out)
{
    if (!m_container)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = HostWindow();
    return S_OK;
}

HRESULT ActiveXSite::ContextSensitiveHelp(BOOL) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::CanInPlaceActivate() { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::OnInPlaceActivate() { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::OnUIActivate() { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::OnUIDeactivate(BOOL) { return m_container ? S_OK : E_FAIL; }

// Gives the control its frame, its place and its clip. Only the frame pointer is required.
// Position and clip are the same rectangle, there is no separate document window, and the frame
// information offers no accelerators.
HRESULT ActiveXSite::GetWindowContext(richedit::IOleInPlaceFrame** frame, richedit::IOleInPlaceUIWindow** document,
                                      ui::RECT* position, ui::RECT* clip, richedit::OLEINPLACEFRAMEINFO* frameInfo)
{
    if (!m_container)
        return E_FAIL;
    if (!frame)
        return E_UNEXPECTED;
    m_container->QueryInterface(richedit::IID_IOleInPlaceFrame, reinterpret_cast<void**>(frame));
    if (document)
        *document = nullptr;
    if (position)
        *position = m_position;
    if (clip)
        *clip = m_position;
    if (frameInfo) {
        frameInfo->fMDIApp = 0;
        frameInfo->hwndFrame = HostWindow();
        frameInfo->haccel = nullptr;
        frameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT ActiveXSite::Scroll(ui::SIZE) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::OnInPlaceDeactivate() { return OnInPlaceDeactivateEx(1); }
HRESULT ActiveXSite::DiscardUndoState() { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::DeactivateAndUndo() { return m_container ? E_NOTIMPL : E_FAIL; }

// Moves the control at its own request, if the new rectangle fits the host's client area.
HRESULT ActiveXSite::OnPosRectChange(const ui::RECT* position)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    if (!position || !m_inPlaceActive)
        return E_UNEXPECTED;
    // Also stops a loop: m_position is stored before SetObjectRects below, so a control that
    // answers by reporting the same rectangle returns here.
    if (*position == m_position)
        return S_OK;
    if (!m_inPlaceObject)
        return S_OK;
    ui::RECT client {};
    ui::GetClientRect(HostWindow(), &client);
    // Corners on the far edges are still inside: a control may fill the client area.
    auto inside = [&client](int x, int y) { return x >= client.left && x <= client.right && y >= client.top && y <= client.bottom; };
    // In a client area of 300 by 200 a bottom-right corner at (300, 200) passes, while x = 301 is
    // refused and m_position stays as it was.
    if (!inside(position->left, position->top) || !inside(position->right, position->bottom))
        return E_INVALIDARG;
    m_position = *position;
    m_inPlaceObject->SetObjectRects(&m_position, &m_position);
    // Comes last because it may change the right and bottom edges again, to the size the control
    // accepts.
    SetExtent(m_position.Width(), m_position.Height());
    return S_OK;
}

// Decides whether the control runs without a window. S_OK needs both the ACTIVATE_WINDOWLESS flag
// and the windowless interface, and HandleMessage forwards only after that. A call without the
// flag clears the windowless state, and both remaining cases return S_FALSE.
HRESULT ActiveXSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    // Keeps the object in the running state while it is active in place.
    OleLockRunning(m_object.Get(), 1, 0);
    if (noRedraw)
        *noRedraw = 0;
    if ((flags & richedit::ACTIVATE_WINDOWLESS) && m_windowless) {
        m_windowlessActive = true;
        return S_OK;
    }
    if (!(flags & richedit::ACTIVATE_WINDOWLESS))
        m_windowlessActive = false;
    return S_FALSE;
}

HRESULT ActiveXSite::OnInPlaceDeactivateEx(BOOL)
{
    if (!m_container)
        return E_FAIL;
    m_windowlessActive = false;
    return S_OK;
}

HRESULT ActiveXSite::RequestUIActivate() { return m_container ? S_OK : E_FAIL; }
HRESULT ActiveXSite::CanWindowlessActivate() { return m_container ? S_OK : E_FAIL; }

HRESULT ActiveXSite::GetCapture()
{
    if (!m_container)
        return E_FAIL;
    return g_captureSite.load() == this ? S_OK : S_FALSE;
}

// Windowless sites share the host window's single mouse capture, and g_captureSite records which
// of them it is for. S_FALSE means nothing changed: the site already held the capture, or was
// asked to give up one it did not hold.
HRESULT ActiveXSite::SetCapture(BOOL capture)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    ui::HWND host = HostWindow();
    if (capture) {
        ActiveXSite* previous = g_captureSite.load();
        if (previous == this)
            return S_FALSE;
        // The old holder is told while it is still recorded, so it can end a drag before this site
        // takes over.
        if (previous)
            previous->HandleMessage(ui::WM_CAPTURECHANGED, 0, 0, nullptr);
        g_captureSite.exchange(this);
        if (host && ui::GetCapture() != host)
            ui::SetCapture(host);
        return S_OK;
    }
    if (g_captureSite.load() != this)
        return S_FALSE;
    // The host's capture is released only if the host really has it, so another window's capture
    // is left alone.
    if (host && ui::GetCapture() == host)
        ui::ReleaseCapture();
    g_captureSite.exchange(nullptr);
    return S_OK;
}

HRESULT ActiveXSite::GetFocus()
{
    if (!m_container)
        return E_FAIL;
    return g_focusSite.load() == this ? S_OK : S_FALSE;
}

// Records the focus site and has the host move the real keyboard focus by sending WM_APP, with 1
// for gaining and 0 for losing. The message is sent, not posted, so the host has acted before the
// control gets its answer.
HRESULT ActiveXSite::SetFocus(BOOL focus)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    ui::HWND host = HostWindow();
    if (focus) {
        if (g_focusSite.load() == this)
            return S_FALSE;
        g_focusSite.exchange(this);
        ui::SendMessage(host, ui::WM_APP, 1, 0);
        return S_OK;
    }
    if (g_focusSite.load() != this)
        return S_FALSE;
    // The control hears of the loss while GetFocus still answers S_OK for it; the record is
    // cleared next, and the host is told last.
    HandleMessage(ui::WM_KILLFOCUS, 0, 0, nullptr);
    g_focusSite.exchange(nullptr);
    ui::SendMessage(host, ui::WM_APP, 0, 0);
    return S_OK;
}

// Hands out the host's window DC, or a memory DC of the site's size when OLEDC_OFFSCREEN is asked
// for. Each successful call must be matched by ReleaseDC, which copies the off-screen picture to
// the window.
HRESULT ActiveXSite::GetDC(const ui::RECT*, DWORD flags, gfx::HDC* out)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ui::HWND host = HostWindow();
    gfx::HDC dc = ui::GetWindowDC(host);
    if (!dc)
        return E_FAIL;
    if (flags & richedit::OLEDC_OFFSCREEN) {
        if (!m_buffer.Create(dc, m_position.Width(), m_position.Height())) {
            // The buffer does not own its target, so the window DC has to be given back here when
            // the buffer cannot be made.
            ui::ReleaseWindowDC(host, dc);
            return E_OUTOFMEMORY;
        }
        *out = m_buffer.Dc();
        return S_OK;
    }
    *out = dc;
    return S_OK;
}

HRESULT ActiveXSite::ReleaseDC(gfx::HDC dc)
{
    m_owner.Check();
    if (!m_container)
        return E_FAIL;
    if (!dc)
        return E_INVALIDARG;
    if (!m_buffer.IsEmpty() && dc == m_buffer.Dc()) {
        // Read before the buffer is released, since Release clears the target. The final call
        // needs this DC, because the one the control returned was only the memory DC.
        gfx::HDC window = m_buffer.Target();
        // The buffer's origin lands on the site's corner: a 100 by 50 site at (10, 20) fills (10,
        // 20) to (110, 70).
        gfx::BitBlt(window, m_position.left, m_position.top, m_buffer.Width(), m_buffer.Height(), m_buffer.Dc(), 0, 0,
                    gfx::SRCCOPY);
        m_buffer.Release();
        dc = window;
    }
    return ui::ReleaseWindowDC(HostWindow(), dc) ? S_OK : E_FAIL;
}

// A null rectangle stands for the whole site, not the whole host window as it would in the Windows
// call.
HRESULT ActiveXSite::InvalidateRect(const ui::RECT* rect, BOOL erase)
{
    if (!m_container)
        return E_FAIL;
    ui::InvalidateRect(HostWindow(), rect ? rect : &m_position, erase != 0);
    return S_OK;
}

// The region is not looked at: the whole site is drawn again.
HRESULT ActiveXSite::InvalidateRgn(gfx::HRGN, BOOL erase) { return InvalidateRect(nullptr, erase); }

HRESULT ActiveXSite::ScrollRect(int, int, const ui::RECT*, const ui::RECT*) { return m_container ? E_NOTIMPL : E_FAIL; }
HRESULT ActiveXSite::AdjustRect(ui::RECT*) { return m_container ? E_NOTIMPL : E_FAIL; }

// A windowless control has no window for default handling, so the host's window is used in its
// place.
HRESULT ActiveXSite::OnDefWindowMessage(uint32_t msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    if (!m_container)
        return E_FAIL;
    ui::LRESULT r = ui::DefWindowProc(HostWindow(), msg, wParam, lParam);
    if (result)
        *result = r;
    return S_OK;
}

// Three service ids lead to the container, which then decides by the interface id whether it can
// serve the request.
HRESULT ActiveXSite::QueryService(REFGUID service, REFIID iid, void** out)
{
    if (!m_container)
        return E_FAIL;
    if (service == richedit::IID_IBindHost || service == richedit::IID_IWebBrowserApp
        || service == richedit::SID_ContainerService)
        return m_container->QueryInterface(iid, out);
    return E_FAIL;
}
