/*
 * Hosts controls in a window as an ordered list of sites, paints them and routes input to them.
 * ProcessAxMessage learns the host window on WM_CREATE, and painting and focus handling depend on
 * it until DestroyAllSites clears it. The front of m_sites is drawn first and asked last for the
 * mouse, so the back of the list is on top. The capture and focus sites are asked of ActiveXSite
 * rather than stored here, and a child window created on demand holds the keyboard focus for a
 * focused site. The interface methods at the end mostly give fixed answers.
 */
#include "uilib/windows/activex_container.h"

#include "uilib/windows/active_control.h"
#include "uilib/windows/active_control_module.h"
#include "uilib/base/text.h"

#include "platform/sys/com_classes.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cwctype>

using namespace sys;

namespace {

constexpr size_t kMaxControlName = 255;

// Both sides are compared in upper case, so "mshtml:x" matches "MSHTML:". An empty prefix matches
// every text.
bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towupper(text[i]) != std::towupper(prefix[i]))
            return false;
    return true;
}

// Reads both words without sign: 0x00200010 gives x 16 and y 32, and a low word of 0xFFFF gives x
// 65535, not -1.
ui::POINT UnsignedPoint(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return { static_cast<int32_t>(bits & 0xFFFF), static_cast<int32_t>((bits >> 16) & 0xFFFF) };
}

// What the paint keeps of a DC's state across the sites' drawing: controls
// may change the clip.
class DcClipKeeper {
public:
    explicit DcClipKeeper(gfx::HDC dc) : m_dc(dc), m_clip(gfx::GetClipRegionCopy(dc)) {}
    ~DcClipKeeper()
    {
        // Selected even when null, which to GDI means no clip at all. GDI works with its own copy
        // of a selected region, so ours can be deleted straight after.
        gfx::SelectClipRgn(m_dc, m_clip);
        if (m_clip)
            gfx::DeleteObject(m_clip);
    }
    DcClipKeeper(const DcClipKeeper&) = delete;
    DcClipKeeper& operator=(const DcClipKeeper&) = delete;

private:
    gfx::HDC m_dc;
    gfx::HRGN m_clip;
};

} // namespace

ActiveXContainerImpl::~ActiveXContainerImpl()
{
    // The sites go first, while the members they may call back into still exist.
    DestroyAllSites();
    // The focus window points back at this object.
    if (m_focusWindow && ui::IsWindow(m_focusWindow))
        ui::DestroyWindow(m_focusWindow);
}

bool ActiveXContainerImpl::ProcessAxMessage(ui::HWND hwnd, ui::UINT msg)
{
    if (msg == ui::WM_CREATE)
        m_hostWindow = hwnd;
    else if (msg == ui::WM_DESTROY)
        DestroyAllSites();
    // False also for the two messages acted on above, so the return value never claims a message.
    return false;
}

// The new site goes to the back of the list and so on top. The list owns it; the returned pointer
// survives reordering, which moves only the unique_ptr, and ends with RemoveSite or
// DestroyAllSites. The id is not checked for duplicates.
ActiveXSite* ActiveXContainerImpl::AddSite(IUnknown* object, int id, const std::wstring& name)
{
    auto site = std::make_unique<ActiveXSite>();
    site->Attach(this, object, id);
    site->SetName(name);
    m_sites.push_back(std::move(site));
    return m_sites.back().get();
}

// Calls DllGetClassObject directly, so it does not depend on RegisterActiveControlClass having
// run. A failed class lookup or creation is thrown as ActiveXError with its HRESULT, while an
// object without IOleObject gives nullptr: callers must expect both.
ActiveXSite* ActiveXContainerImpl::CreateImageControl(int id)
{
    CheckAxOwner();
    ComPtr<IClassFactory> factory;
    HRESULT hr = DllGetClassObject(CLSID_CxActiveControl, IID_IClassFactory, factory.PutVoid());
    if (Failed(hr))
        throw ActiveXError(hr);
    ComPtr<IActiveControl> control;
    hr = factory->CreateInstance(nullptr, IID_IActiveControl, control.PutVoid());
    if (Failed(hr))
        throw ActiveXError(hr);
    // Queried only as a test; the site is attached through the control pointer.
    ComPtr<richedit::IOleObject> ole;
    if (Failed(control.As(richedit::IID_IOleObject, &ole)))
        return nullptr;
    return AddSite(control.Get(), id, {});
}

// Reports each refusal or COM failure as nullptr, where CreateImageControl throws. On success the
// site also keeps the name it was created from.
ActiveXSite* ActiveXContainerImpl::CreateControl(const std::wstring& name, int id)
{
    CheckAxOwner();
    // HTML documents ("MSHTML:...") and web addresses have no engine here.
    if (StartsWithNoCase(name, L"MSHTML:") || name.find(L':') != std::wstring::npos)
        return nullptr;
    // The longest accepted name has 254 characters. The empty test must stay ahead of the look at
    // name[0] below.
    if (name.empty() || name.size() >= kMaxControlName)
        return nullptr;
    std::u16string text = UiLib::ToUtf16(name);
    CLSID clsid;
    // A leading brace marks a class id in text form; anything else is looked up as a ProgID.
    HRESULT hr = name[0] == L'{' ? CLSIDFromString(text.c_str(), &clsid) : CLSIDFromProgID(text.c_str(), &clsid);
    if (Failed(hr))
        return nullptr;
    ComPtr<IUnknown> object;
    if (Failed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid())) || !object)
        return nullptr;
    return AddSite(object.Get(), id, name);
}

// With duplicate ids the site nearest the front wins, which is the lowest one drawn.
ActiveXSite* ActiveXContainerImpl::FindSite(int id) const
{
    for (const auto& site : m_sites)
        if (site->GetId() == id)
            return site.get();
    return nullptr;
}

bool ActiveXContainerImpl::RemoveSite(int id)
{
    CheckAxOwner();
    auto it = std::find_if(m_sites.begin(), m_sites.end(), [id](const auto& s) { return s->GetId() == id; });
    if (it == m_sites.end())
        return false;
    // Out of the list before the control hears of its end.
    std::unique_ptr<ActiveXSite> gone = std::move(*it);
    // The slot holds null after the move, so this erase destroys no site; the reset below does.
    m_sites.erase(it);
    gone.reset();
    return true;
}

ActiveXSite* ActiveXContainerImpl::GetFirstSite() const { return m_sites.empty() ? nullptr : m_sites.front().get(); }

IUnknown* ActiveXContainerImpl::GetFirstObject() const { return m_sites.empty() ? nullptr : m_sites.front()->GetObject(); }

// Moves a site within the list and sets its order number. With z 0, or when no entry matches, it
// goes to the back and so on top. Otherwise it lands directly behind the first entry that is the
// reference or has a lower number. If the reference is met first with order 7 and z is 5, the site
// follows it and gets 7. A null reference leaves only the comparison by number.
bool ActiveXContainerImpl::SetSiteZOrder(ActiveXSite* site, ActiveXSite* reference, int z)
{
    CheckAxOwner();
    if (!site)
        return false;
    auto it = std::find_if(m_sites.begin(), m_sites.end(), [site](const auto& s) { return s.get() == site; });
    if (it == m_sites.end())
        return false; // not one of ours: the list owns what it holds
    std::unique_ptr<ActiveXSite> moved = std::move(*it);
    m_sites.erase(it);
    // Taken after the erase, which invalidates earlier iterators.
    auto at = m_sites.end();
    if (z != 0) {
        for (auto e = m_sites.begin(); e != m_sites.end(); ++e) {
            if (e->get() == reference || (*e)->GetZOrder() < z) {
                z = std::max(z, (*e)->GetZOrder());
                at = e + 1;
                break;
            }
        }
    }
    m_sites.insert(at, std::move(moved));
    // The caller's pointer is still good: ownership went through a local and back into the list.
    site->SetZOrder(z);
    return true;
}

std::vector<ActiveXSite*> ActiveXContainerImpl::SiteOrder() const
{
    std::vector<ActiveXSite*> order;
    for (const auto& site : m_sites)
        order.push_back(site.get());
    return order;
}

void ActiveXContainerImpl::DestroyAllSites()
{
    // Cleared before the sites end, so a call back during their destruction gets no window from
    // GetWindow, and OnPaint and OnFocusChange return early.
    m_hostWindow = 0;
    // Taken out first: a closing control may still call back into the container.
    std::vector<std::unique_ptr<ActiveXSite>> sites = std::move(m_sites);
    m_sites.clear();
    sites.clear();
    m_buffer.Release();
}

void ActiveXContainerImpl::DrawSites(gfx::HDC dc, const ui::RECT* clip, uint32_t flags)
{
    CheckAxOwner();
    // Erasing needs a clip rectangle; without one the flag has no effect. A window class without a
    // background brush gets the default one.
    if ((flags & kDrawSitesErase) && clip) {
        intptr_t brush = ui::GetClassLongPtr(m_hostWindow, ui::GCL_HBRBACKGROUND);
        ui::FillRect(dc, clip, brush ? brush : kDefaultClassBrush);
    }
    // List order is paint order: a later site covers an earlier one where they overlap.
    for (const auto& site : m_sites)
        site->Draw(dc, clip);
}

// Works in two ways. A DC in wParam is drawn to directly or from the buffer, over the whole client
// area, with the flags of lParam. Without one it runs a full BeginPaint and EndPaint cycle and
// sets up the buffer itself.
ui::LRESULT ActiveXContainerImpl::OnPaint(ui::UINT, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled)
{
    CheckAxOwner();
    if (!m_hostWindow || !ui::IsWindow(m_hostWindow)) {
        if (handled)
            *handled = false;
        return 0;
    }
    auto dc = reinterpret_cast<gfx::HDC>(wParam);
    auto flags = static_cast<uint32_t>(lParam);
    ui::RECT clip {};
    ui::GetClientRect(m_hostWindow, &clip);
    ui::PAINTSTRUCT ps;
    bool began = false;
    if (!dc) {
        ui::BeginPaint(m_hostWindow, &ps);
        began = true;
        dc = ui::GetWindowDC(m_hostWindow);
        bool erase = ps.fErase;
        // A new buffer holds no picture yet, so it is erased and clip stays the whole client area.
        // Later paints can narrow clip to the invalid part, because the buffer still has the rest,
        // unless m_wholeAreaPaint asks for everything.
        if (m_buffer.IsEmpty()) {
            if (dc)
                m_buffer.Create(dc, clip.Width(), clip.Height());
            erase = true;
        } else if (!m_wholeAreaPaint) {
            clip = ps.rcPaint;
        }
        if (erase)
            flags |= kDrawSitesErase;
    }
    if (dc) {
        // Also the way out when the buffer could not be created, or when a caller's DC arrives
        // before the first buffered paint: the sites then draw straight to the target.
        if (m_buffer.IsEmpty()) {
            DrawSites(dc, &clip, flags);
        } else {
            {
                // The buffer outlives this paint, so a clip left in its DC by a control would cut
                // off later paints.
                DcClipKeeper keep(m_buffer.Dc());
                DrawSites(m_buffer.Dc(), &clip, flags);
            }
            gfx::BitBlt(dc, clip.left, clip.top, clip.Width(), clip.Height(), m_buffer.Dc(), clip.left, clip.top,
                        gfx::SRCCOPY);
        }
    }
    // BeginPaint must be matched by EndPaint even when no DC was obtained, so only the release
    // depends on dc.
    if (began) {
        if (dc)
            ui::ReleaseWindowDC(m_hostWindow, dc);
        ui::EndPaint(m_hostWindow, &ps);
    }
    if (handled)
        *handled = true;
    return 0;
}

// A buffer of the old size is useless; the next paint without a caller's DC makes one that fits.
// The message is left unhandled so that others still see the new size.
ui::LRESULT ActiveXContainerImpl::OnSize(ui::UINT, ui::WPARAM, ui::LPARAM, bool* handled)
{
    m_buffer.Release();
    if (handled)
        *handled = false;
    return 0;
}

ui::LRESULT ActiveXContainerImpl::RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled)
{
    CheckAxOwner();
    ui::LRESULT result = 0;
    bool taken = false;
    if (msg >= ui::WM_MOUSEFIRST && msg <= ui::WM_MOUSELAST) {
        // A capturing site gets the message wherever the mouse is, and if it declines no other
        // site is asked.
        if (ActiveXSite* capture = ActiveXSite::GetCaptureSite()) {
            taken = capture->HandleMessage(msg, wParam, lParam, &result);
        } else {
            ui::POINT at = UnsignedPoint(lParam);
            // Runs from the back of the list, the topmost site, to the front. A site that is hit
            // but does not take the message lets the one beneath it try.
            for (auto it = m_sites.rbegin(); it != m_sites.rend(); ++it) {
                if ((*it)->HitTest(at) && (*it)->HandleMessage(msg, wParam, lParam, &result)) {
                    taken = true;
                    break;
                }
            }
        }
    }
    if (handled)
        *handled = taken;
    return result;
}

// Unlike RouteMouse it accepts any message number and never falls back to a hit test: without a
// capture site the message stays unhandled.
ui::LRESULT ActiveXContainerImpl::RouteToCapture(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled)
{
    CheckAxOwner();
    ui::LRESULT result = 0;
    bool taken = false;
    if (ActiveXSite* capture = ActiveXSite::GetCaptureSite())
        taken = capture->HandleMessage(msg, wParam, lParam, &result);
    if (handled)
        *handled = taken;
    return result;
}

ui::LRESULT ActiveXContainerImpl::RouteKeyboard(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, bool* handled)
{
    CheckAxOwner();
    ui::LRESULT result = 0;
    bool taken = false;
    // Messages outside the key range are reported as not handled, even while a site has the focus.
    if (msg >= ui::WM_KEYFIRST && msg <= ui::WM_KEYLAST) {
        if (ActiveXSite* focus = ActiveXSite::GetFocusSite())
            taken = focus->HandleMessage(msg, wParam, lParam, &result);
    }
    if (handled)
        *handled = taken;
    return result;
}

// A nonzero wParam means a site has taken the focus, zero that one gave it up. Setting the focus
// to the helper window brings WM_SETFOCUS to FocusWndProc, which then tells the site.
void ActiveXContainerImpl::OnFocusChange(ui::WPARAM wParam)
{
    CheckAxOwner();
    if (!m_hostWindow)
        return;
    if (!wParam) {
        // A site gave the focus up: back to the host, unless the focus has
        // already gone elsewhere (then this came from the focus window's loss).
        if (m_focusWindow && ui::GetFocus() == m_focusWindow)
            ui::SetFocus(m_hostWindow);
        return;
    }
    if (!ActiveXSite::GetFocusSite())
        return;
    // A child window dies with its host, so a stored handle may be stale; it is then replaced by a
    // new window.
    if (!m_focusWindow || !ui::IsWindow(m_focusWindow)) {
        m_focusWindow = 0;
        // The class needs registering only once, so an existing registration is reused, for
        // example by a second container.
        bool registered = ui::GetClassInfo(kWindowlessFocusClass, nullptr)
            || ui::RegisterWindowClass({ kWindowlessFocusClass, &ActiveXContainerImpl::FocusWndProc, 0,
                                         ui::COLOR_WINDOW + 1 });
        if (registered) {
            ui::WindowDesc d;
            d.className = kWindowlessFocusClass;
            d.style = ui::WS_CHILD | ui::WS_VISIBLE;
            // A child window's default size is empty: the window only holds the focus.
            d.parent = m_hostWindow;
            d.param = this;
            m_focusWindow = ui::CreateWindow(d);
        }
    }
    if (m_focusWindow)
        ui::SetFocus(m_focusWindow);
}

ui::LRESULT ActiveXContainerImpl::FocusWndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    switch (msg) {
    case ui::WM_CREATE:
        // The pointer that OnFocusChange passed as param. Later messages find their container
        // through this user data.
        ui::SetWindowUserData(hwnd, reinterpret_cast<intptr_t>(reinterpret_cast<ui::CreateStruct*>(lParam)->param));
        return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS: {
        // Only this container's site: when the focus moves to another
        // container's focus window, the site that just took it stays.
        auto* container = reinterpret_cast<ActiveXContainerImpl*>(ui::GetWindowUserData(hwnd));
        ActiveXSite* site = ActiveXSite::GetFocusSite();
        if (site && site->GetContainer() == container)
            site->SetFocus(msg == ui::WM_SETFOCUS);
        return 0;
    }
    case ui::WM_GETDLGCODE:
        // Without this answer a dialog's keyboard handling would keep Tab, Enter and the arrow
        // keys for itself.
        return ui::DLGC_WANTALLKEYS;
    default:
        break;
    }
    if (msg >= ui::WM_KEYFIRST && msg <= ui::WM_KEYLAST) {
        if (auto* container = reinterpret_cast<ActiveXContainerImpl*>(ui::GetWindowUserData(hwnd))) {
            bool handled = true;
            return container->RouteKeyboard(msg, wParam, lParam, &handled);
        }
    }
    return ui::DefWindowProc(hwnd, msg, wParam, lParam);
}

// The casts matter: each interface base can lie at its own address in the object. IUnknown is
// always answered through IDispatch, so that callers comparing IUnknown pointers see one identity.
// A reference is added only on success.
HRESULT ActiveXContainerImpl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == richedit::IID_IOleContainer || iid == richedit::IID_IParseDisplayName)
        *out = static_cast<richedit::IOleContainer*>(this);
    else if (iid == richedit::IID_IOleInPlaceFrame || iid == richedit::IID_IOleInPlaceUIWindow
             || iid == richedit::IID_IOleWindow)
        *out = static_cast<richedit::IOleInPlaceFrame*>(this);
    else if (iid == richedit::IID_IBindHost)
        *out = static_cast<richedit::IBindHost*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ActiveXContainerImpl::AddRef() { return static_cast<ULONG>(++m_refs); }
// The window object owns the container: the count never frees it.
ULONG ActiveXContainerImpl::Release() { return static_cast<ULONG>(--m_refs); }

// Like the other refusals with an output pointer, it clears that pointer first, so a caller that
// ignores the error finds null there.
HRESULT ActiveXContainerImpl::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT ActiveXContainerImpl::EnumObjects(DWORD, IUnknown** enumOut)
{
    if (enumOut)
        *enumOut = nullptr;
    return E_NOTIMPL;
}
HRESULT ActiveXContainerImpl::LockContainer(BOOL) { return E_NOTIMPL; }

// Succeeds even without a host window; the handle is then 0, as after DestroyAllSites.
HRESULT ActiveXContainerImpl::GetWindow(ui::HWND* out)
{
    if (out)
        *out = m_hostWindow;
    return S_OK;
}
HRESULT ActiveXContainerImpl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
// Tells an in-place object that the frame has no room for its toolbars.
HRESULT ActiveXContainerImpl::GetBorder(ui::RECT*) { return richedit::INPLACE_E_NOTOOLSPACE; }
HRESULT ActiveXContainerImpl::RequestBorderSpace(const richedit::BORDERWIDTHS*) { return richedit::INPLACE_E_NOTOOLSPACE; }
HRESULT ActiveXContainerImpl::SetBorderSpace(const richedit::BORDERWIDTHS*) { return E_UNEXPECTED; }
// Accepted, but the object is not remembered: keys reach a control through RouteKeyboard and the
// focus site.
HRESULT ActiveXContainerImpl::SetActiveObject(richedit::IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
HRESULT ActiveXContainerImpl::InsertMenus(richedit::HMENU, richedit::OLEMENUGROUPWIDTHS*) { return E_UNEXPECTED; }
HRESULT ActiveXContainerImpl::SetMenu(richedit::HMENU, richedit::HOLEMENU, ui::HWND) { return E_UNEXPECTED; }
HRESULT ActiveXContainerImpl::RemoveMenus(richedit::HMENU) { return E_UNEXPECTED; }
HRESULT ActiveXContainerImpl::SetStatusText(LPCOLESTR) { return E_UNEXPECTED; }
HRESULT ActiveXContainerImpl::EnableModeless(BOOL) { return E_UNEXPECTED; }
// S_FALSE means the key was not used as an accelerator, so the object can go on with it.
HRESULT ActiveXContainerImpl::TranslateAccelerator(ui::MSG*, WORD) { return S_FALSE; }

HRESULT ActiveXContainerImpl::CreateMoniker(LPOLESTR, IBindCtx*, IMoniker** out, DWORD)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT ActiveXContainerImpl::MonikerBindToStorage(IMoniker*, IBindCtx*, richedit::IBindStatusCallback*, REFIID,
                                                   void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT ActiveXContainerImpl::MonikerBindToObject(IMoniker*, IBindCtx*, richedit::IBindStatusCallback*, REFIID,
                                                  void** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
