// The ActiveX container of every window and its sites, headless, with a fake
// windowless control that counts what reaches it: ambient properties, the
// message flags, capture and focus through the focus window, invalidation and
// position changes, z-order, painting (pixel probes) and the end of the sites
// with their window. The image control path runs the program's own control.
#include "ctrl_test_support.h"

#include "uilib/windows/activex_container.h"
#include "uilib/windows/core_dlg.h"
#include "uilib/windows/core_ui.h"
#include "uilib/windows/active_control.h"
#include "uilib/windows/rich_impl.h"
#include "uilib/base/text.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/com_classes.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace sys;
using namespace ctrltest;

namespace {

// What a fake control saw; outlives the control.
struct Seen {
    std::vector<ui::UINT> messages;
    int closes { 0 };
    int clientSiteCleared { 0 };
    int deactivations { 0 };
    int objectRects { 0 };
    int draws { 0 };
    bool deleted { false };
    int Count(ui::UINT msg) const
    {
        int n = 0;
        for (ui::UINT m : messages)
            n += m == msg;
        return n;
    }
};

// A windowless control that fills its box with one colour.
class FakeControl final : public richedit::IOleObject,
                          public richedit::IViewObjectEx,
                          public richedit::IOleInPlaceObjectWindowless {
public:
    FakeControl(std::shared_ptr<Seen> seen, gfx::ColorRef colour) : m_seen(std::move(seen)), m_colour(colour) {}
    ~FakeControl() { m_seen->deleted = true; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == richedit::IID_IOleObject)
            *out = static_cast<richedit::IOleObject*>(this);
        else if (iid == richedit::IID_IViewObject || iid == richedit::IID_IViewObject2
                 || (iid == richedit::IID_IViewObjectEx && hitTests))
            *out = static_cast<richedit::IViewObjectEx*>(this);
        else if (iid == richedit::IID_IOleWindow || iid == richedit::IID_IOleInPlaceObject
                 || iid == richedit::IID_IOleInPlaceObjectWindowless)
            *out = static_cast<richedit::IOleInPlaceObjectWindowless*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IOleObject
    HRESULT SetClientSite(richedit::IOleClientSite* site) override
    {
        m_seen->clientSiteCleared += site == nullptr;
        return S_OK;
    }
    HRESULT GetClientSite(richedit::IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override
    {
        ++m_seen->closes;
        return S_OK;
    }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, const ui::MSG*, richedit::IOleClientSite*, LONG, ui::HWND, const ui::RECT*) override { return S_OK; }
    HRESULT EnumVerbs(richedit::IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return S_OK; }
    HRESULT IsUpToDate() override { return S_OK; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT SetExtent(DWORD, richedit::SIZEL* extent) override
    {
        m_extent = *extent;
        return S_OK;
    }
    HRESULT GetExtent(DWORD, richedit::SIZEL* extent) override
    {
        *extent = m_extent;
        return S_OK;
    }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetColorScheme(richedit::LOGPALETTE*) override { return E_NOTIMPL; }

    // IViewObjectEx
    HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, richedit::HDC, richedit::HDC dc, const richedit::RECTL* bounds,
                 const richedit::RECTL*, richedit::ContinueCallback, uintptr_t) override
    {
        ++m_seen->draws;
        gfx::Rect r { bounds->left, bounds->top, bounds->right, bounds->bottom };
        gfx::HBRUSH brush = gfx::CreateSolidBrush(m_colour);
        gfx::FillRect(dc, &r, brush);
        gfx::DeleteObject(brush);
        return S_OK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, richedit::HDC, richedit::LOGPALETTE**) override { return E_NOTIMPL; }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
    HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, richedit::SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetRect(DWORD, richedit::RECTL*) override { return E_NOTIMPL; }
    HRESULT GetViewStatus(DWORD*) override { return E_NOTIMPL; }
    // Only the left half of the box is solid.
    HRESULT QueryHitPoint(DWORD, const ui::RECT* bounds, ui::POINT at, LONG, DWORD* hit) override
    {
        bool in = at.x >= bounds->left && at.x < (bounds->left + bounds->right) / 2 && at.y >= bounds->top && at.y < bounds->bottom;
        *hit = in ? richedit::HITRESULT_HIT : richedit::HITRESULT_OUTSIDE;
        return S_OK;
    }
    HRESULT QueryHitRect(DWORD, const ui::RECT*, const ui::RECT*, LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, richedit::HDC, richedit::DVEXTENTINFO*, richedit::SIZEL*) override
    {
        return E_NOTIMPL;
    }

    // IOleInPlaceObjectWindowless
    HRESULT GetWindow(ui::HWND* out) override
    {
        *out = window;
        return window ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override
    {
        ++m_seen->deactivations;
        return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const ui::RECT*, const ui::RECT*) override
    {
        ++m_seen->objectRects;
        return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT OnWindowMessage(uint32_t msg, ui::WPARAM, ui::LPARAM, ui::LRESULT* result) override
    {
        m_seen->messages.push_back(msg);
        *result = 0;
        return S_OK;
    }
    HRESULT GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

    bool hitTests { false };
    ui::HWND window { 0 };

private:
    ULONG m_refs { 0 };
    std::shared_ptr<Seen> m_seen;
    gfx::ColorRef m_colour;
    richedit::SIZEL m_extent;
};

constexpr CLSID kFakeClass = MakeGuid("0B1D5C2A-7E43-4A9F-9C61-2F8E0D3B4A51");

// The hosting window's part: focus changes answered, sites activated windowless.
class AxHost : public TestHostWnd {
public:
    AxHost()
    {
        onMessage = [this](ui::UINT msg, ui::WPARAM w, ui::LPARAM) {
            if (msg != ui::WM_APP)
                return false;
            appMessages.push_back(w);
            OnFocusChange(w);
            return true;
        };
    }
    // A fake control in a new site at the position, activated windowless.
    ActiveXSite* AddFake(int id, const ui::RECT& position, std::shared_ptr<Seen> seen, gfx::ColorRef colour = gfx::Rgb(255, 0, 0),
                         bool hitTests = false)
    {
        auto* control = new FakeControl(seen, colour);
        control->hitTests = hitTests;
        control->AddRef();
        ActiveXSite* site = Adopt(control, id);
        control->Release();
        Activate(site, position);
        return site;
    }
    // Made through the class registry by ProgID, as a hosting window would.
    ActiveXSite* Adopt(FakeControl* control, int id)
    {
        m_pending = ComPtr<IUnknown>(static_cast<richedit::IOleObject*>(control));
        ActiveXSite* site = CreateControl(kFakeName, id);
        m_pending.Reset();
        return site;
    }
    static void Activate(ActiveXSite* site, const ui::RECT& position)
    {
        ComPtr<richedit::IViewObject> view;
        ComPtr<IUnknown>(site->GetObject()).As(richedit::IID_IViewObject, &view);
        site->SetViewObject(view.Get());
        site->SetPositionRect(position);
        BOOL noRedraw = 1;
        site->OnInPlaceActivateEx(&noRedraw, richedit::ACTIVATE_WINDOWLESS);
    }
    std::vector<ui::WPARAM> appMessages;
    static constexpr const wchar_t* kFakeName = L"Corvana.TestWindowless";

    // The one object the registered class hands out next.
    static ComPtr<IUnknown> m_pending;
};
ComPtr<IUnknown> AxHost::m_pending;

// Hands out AxHost::m_pending: lets a test make the control it then watches.
class PendingFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        if (!AxHost::m_pending)
            return E_FAIL;
        return AxHost::m_pending->QueryInterface(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

PendingFactory g_pending;

class ActiveXContainer : public CtrlHostFixture {
protected:
    static void SetUpTestSuite()
    {
        CoRegisterClassObject(kFakeClass, &g_pending, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &s_cookie);
        RegisterProgID(u"Corvana.TestWindowless", kFakeClass);
    }
    static void TearDownTestSuite()
    {
        UnregisterProgID(u"Corvana.TestWindowless");
        CoRevokeClassObject(s_cookie);
    }
    void SetUp() override
    {
        ui::SetCursorPos(0, 0);
        ax.SetMovable(false);
        ASSERT_TRUE(ax.Create(0, CxRect(kHostX, kHostY, kHostX + kHostWidth, kHostY + kHostHeight), L"ax", ui::WS_VISIBLE, 0));
    }
    void TearDown() override
    {
        ui::ReleaseCapture();
        ui::SetFocus(0);
        ax.Destroy();
        RunFor(clock, 60, 10);
    }
    static ui::LPARAM At(int x, int y) { return static_cast<ui::LPARAM>((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

    AxHost ax;
    static DWORD s_cookie;
};
DWORD ActiveXContainer::s_cookie = 0;

// A DC over a plain surface for the paint probes.
struct Canvas {
    Canvas(int w, int h) : surface(gfx::Surface::Create(w, h)), dc(gfx::CreateSurfaceDC(surface)) {}
    ~Canvas() { gfx::DeleteDC(dc); }
    uint32_t At(int x, int y) const { return surface->Pixel(x, y) & 0xFFFFFF; }
    gfx::SurfacePtr surface;
    gfx::HDC dc;
};

TEST_F(ActiveXContainer, AmbientPropertiesAnswerOnlyPropertyGetsWithANullInterfaceId)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen);
    ASSERT_NE(site, nullptr);
    struct Row {
        DISPID id;
        bool userMode;
        VARTYPE vt;
        int32_t value;
    };
    const Row rows[] = {
        { -714, true, VT_BOOL, VARIANT_FALSE },  // SupportsMnemonics
        { -712, true, VT_BOOL, VARIANT_FALSE },  // ShowHatching
        { -712, false, VT_BOOL, VARIANT_TRUE },
        { -711, true, VT_BOOL, VARIANT_FALSE },  // ShowGrabHandles
        { -711, false, VT_BOOL, VARIANT_TRUE },
        { -710, true, VT_BOOL, VARIANT_FALSE },  // UIDead
        { -709, true, VT_BOOL, VARIANT_TRUE },   // UserMode
        { -709, false, VT_BOOL, VARIANT_FALSE },
        { -705, true, VT_I4, 0x400 },            // LocaleID
        { -704, true, VT_I4, int32_t(ui::GetSysColor(ui::COLOR_WINDOWTEXT)) },
        { -701, true, VT_I4, int32_t(ui::GetSysColor(ui::COLOR_WINDOW)) },
    };
    for (const Row& r : rows) {
        site->SetUserMode(r.userMode);
        VARIANT v;
        ASSERT_EQ(site->Invoke(r.id, richedit::IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr), S_OK) << r.id;
        EXPECT_EQ(v.vt, r.vt) << r.id;
        EXPECT_EQ(r.vt == VT_BOOL ? v.boolVal : v.lVal, r.value) << r.id;
    }
    VARIANT v;
    EXPECT_EQ(site->Invoke(-709, IID_IDispatch, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr), E_INVALIDARG);
    for (DISPID id : { -714, -709, -705, -701 })
        EXPECT_EQ(site->Invoke(id, richedit::IID_NULL, 0, DISPATCH_METHOD, nullptr, &v, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(site->Invoke(-709, richedit::IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr,
                           nullptr),
              S_OK);
    EXPECT_EQ(site->Invoke(-700, richedit::IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    ActiveXSite lone;
    EXPECT_EQ(lone.Invoke(-709, richedit::IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr), E_FAIL);
}

TEST_F(ActiveXContainer, DefaultFlagsRefuseRightButtonsAndPassLeftButtonsAndKeys)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen);
    struct Row {
        ui::UINT msg;
        ui::LPARAM at;
        bool reaches;
        bool answered;
    };
    const Row rows[] = {
        { ui::WM_LBUTTONDOWN, At(20, 20), true, true },
        { ui::WM_LBUTTONUP, At(20, 20), true, true },
        { ui::WM_MOUSEMOVE, At(20, 20), true, true },
        { ui::WM_RBUTTONDOWN, At(20, 20), false, true },
        { ui::WM_RBUTTONUP, At(20, 20), false, true },
        { ui::WM_RBUTTONDBLCLK, At(20, 20), false, true },
        { ui::WM_LBUTTONDOWN, At(70, 20), false, true }, // beside the site
        { ui::WM_KEYDOWN, 0, true, true },
        { ui::WM_KEYUP, 0, true, true },
        { ui::WM_SETCURSOR, 0, true, true },
        { ui::WM_CAPTURECHANGED, 0, true, true },
        { ui::WM_CHAR, 0, false, false },                // not a kind a site forwards
    };
    for (const Row& r : rows) {
        seen->messages.clear();
        ui::LRESULT result = 12345;
        EXPECT_EQ(site->HandleMessage(r.msg, 0, r.at, &result), r.answered) << std::hex << r.msg;
        EXPECT_EQ(seen->Count(r.msg), r.reaches ? 1 : 0) << std::hex << r.msg;
        EXPECT_EQ(result, r.answered ? 0 : -1) << std::hex << r.msg;
    }
    site->SetKeyboardMessages(false);
    site->SetRightButtonMessages(true);
    seen->messages.clear();
    site->HandleMessage(ui::WM_KEYDOWN, 0, 0, nullptr);
    site->HandleMessage(ui::WM_RBUTTONDOWN, 0, At(20, 20), nullptr);
    EXPECT_EQ(seen->messages, std::vector<ui::UINT> { ui::WM_RBUTTONDOWN });
    // Routing walks from the top site down and stops at the first under the point.
    auto over = std::make_shared<Seen>();
    ax.AddFake(2, { 30, 30, 90, 90 }, over);
    seen->messages.clear();
    bool handled = false;
    ax.ActiveXContainerImpl::RouteMouse(ui::WM_LBUTTONDOWN, 0, At(40, 40), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(over->Count(ui::WM_LBUTTONDOWN), 1);
    EXPECT_EQ(seen->Count(ui::WM_LBUTTONDOWN), 0);
    ax.ActiveXContainerImpl::RouteMouse(ui::WM_LBUTTONDOWN, 0, At(15, 15), &handled);
    EXPECT_EQ(seen->Count(ui::WM_LBUTTONDOWN), 1);
    ax.ActiveXContainerImpl::RouteMouse(ui::WM_LBUTTONDOWN, 0, At(200, 150), &handled);
    EXPECT_FALSE(handled);
    // A site that is not windowless-active answers 0 and the control hears nothing.
    site->OnInPlaceDeactivateEx(0);
    seen->messages.clear();
    EXPECT_TRUE(site->HandleMessage(ui::WM_LBUTTONDOWN, 0, At(20, 20), nullptr));
    EXPECT_TRUE(seen->messages.empty());
}

TEST_F(ActiveXContainer, HitTestingViewsDecideWhichPointsAreTheSites)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen, gfx::Rgb(255, 0, 0), true);
    EXPECT_EQ(site->GetViewKind(), 7);
    EXPECT_TRUE(site->HitTest({ 20, 20 }));
    EXPECT_FALSE(site->HitTest({ 50, 20 })); // the right half is transparent to the fake
    site->HandleMessage(ui::WM_LBUTTONDOWN, 0, At(50, 20), nullptr);
    EXPECT_EQ(seen->Count(ui::WM_LBUTTONDOWN), 0);
}

TEST_F(ActiveXContainer, ASecondCaptureSiteSendsCaptureChangedToTheFirst)
{
    auto a = std::make_shared<Seen>(), b = std::make_shared<Seen>();
    ActiveXSite* first = ax.AddFake(1, { 10, 10, 60, 60 }, a);
    ActiveXSite* second = ax.AddFake(2, { 100, 10, 160, 60 }, b);
    EXPECT_EQ(first->SetCapture(1), S_OK);
    EXPECT_EQ(first->SetCapture(1), S_FALSE);
    EXPECT_EQ(first->GetCapture(), S_OK);
    EXPECT_EQ(ui::GetCapture(), ax.GetHwnd());
    // Mouse messages follow the capture wherever the pointer is.
    bool handled = false;
    ax.ActiveXContainerImpl::RouteMouse(ui::WM_MOUSEMOVE, 0, At(130, 30), &handled);
    EXPECT_EQ(a->Count(ui::WM_MOUSEMOVE), 1);
    EXPECT_EQ(b->Count(ui::WM_MOUSEMOVE), 0);

    EXPECT_EQ(second->SetCapture(1), S_OK);
    EXPECT_EQ(a->Count(ui::WM_CAPTURECHANGED), 1);
    EXPECT_EQ(first->GetCapture(), S_FALSE);
    EXPECT_EQ(ActiveXSite::GetCaptureSite(), second);
    EXPECT_EQ(first->SetCapture(0), S_FALSE);
    EXPECT_EQ(second->SetCapture(0), S_OK);
    EXPECT_EQ(ActiveXSite::GetCaptureSite(), nullptr);
    EXPECT_EQ(ui::GetCapture(), 0u);
}

TEST_F(ActiveXContainer, InvalidatingARegionRedrawsTheWholeSite)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 20, 60, 70 }, seen);
    ui::ValidateRect(ax.GetHwnd(), nullptr);
    gfx::HRGN corner = gfx::CreateRectRgn(10, 20, 12, 22);
    EXPECT_EQ(site->InvalidateRgn(corner, 0), S_OK);
    gfx::DeleteObject(corner);
    ui::RECT waiting {};
    ASSERT_TRUE(ui::GetUpdateRect(ax.GetHwnd(), &waiting));
    EXPECT_EQ(waiting, (ui::RECT { 10, 20, 60, 70 }));
    ui::ValidateRect(ax.GetHwnd(), nullptr);
    ui::RECT part { 15, 25, 30, 40 };
    site->InvalidateRect(&part, 0);
    ui::GetUpdateRect(ax.GetHwnd(), &waiting);
    EXPECT_EQ(waiting, part);
}

TEST_F(ActiveXContainer, APositionPartlyOutsideTheClientIsRefusedAndTheOldOneKept)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen);
    ui::RECT inside { 20, 30, 120, 90 };
    EXPECT_EQ(site->OnPosRectChange(&inside), S_OK);
    EXPECT_EQ(site->GetPosition(), inside);
    EXPECT_EQ(seen->objectRects, 1);
    ui::RECT whole { 0, 0, kHostWidth, kHostHeight };
    EXPECT_EQ(site->OnPosRectChange(&whole), S_OK); // the far edges count as inside
    EXPECT_EQ(site->OnPosRectChange(&inside), S_OK);
    ui::RECT across { 200, 150, 400, 260 };
    EXPECT_EQ(site->OnPosRectChange(&across), E_INVALIDARG);
    EXPECT_EQ(site->GetPosition(), inside);
    EXPECT_EQ(site->OnPosRectChange(nullptr), E_UNEXPECTED);
    EXPECT_EQ(seen->objectRects, 3);
}

TEST_F(ActiveXContainer, FocusMovesThroughTheFocusWindowAndBack)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen);
    ui::SetFocus(ax.GetHwnd());
    EXPECT_EQ(site->SetFocus(1), S_OK);
    EXPECT_EQ(site->SetFocus(1), S_FALSE);
    ui::HWND focusWindow = ax.GetFocusWindow();
    ASSERT_NE(focusWindow, 0u);
    EXPECT_EQ(ui::GetParent(focusWindow), ax.GetHwnd());
    EXPECT_EQ(ui::GetFocus(), focusWindow);
    EXPECT_EQ(site->GetFocus(), S_OK);
    // Keys at the focus window reach the control.
    EXPECT_EQ(ui::SendMessage(focusWindow, ui::WM_GETDLGCODE, 0, 0), ui::LRESULT(ui::DLGC_WANTALLKEYS));
    ui::SendMessage(focusWindow, ui::WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(seen->Count(ui::WM_KEYDOWN), 1);

    EXPECT_EQ(site->SetFocus(0), S_OK);
    EXPECT_EQ(seen->Count(ui::WM_KILLFOCUS), 1);
    EXPECT_EQ(ax.appMessages, (std::vector<ui::WPARAM> { 1, 0 }));
    EXPECT_EQ(ui::GetFocus(), ax.GetHwnd());
    EXPECT_EQ(ActiveXSite::GetFocusSite(), nullptr);
    EXPECT_EQ(site->SetFocus(0), S_FALSE);

    // The focus window leaving for another window takes the site's focus with it.
    site->SetFocus(1);
    ui::SetFocus(0);
    EXPECT_EQ(ActiveXSite::GetFocusSite(), nullptr);
    EXPECT_EQ(seen->Count(ui::WM_KILLFOCUS), 2);
    EXPECT_EQ(ui::GetFocus(), 0u);
}

TEST_F(ActiveXContainer, TwoContainersGetAFocusWindowEachOfOneClass)
{
    AxHost other;
    other.SetMovable(false);
    ASSERT_TRUE(other.Create(0, CxRect(500, 100, 700, 300), L"other", ui::WS_VISIBLE, 0));
    auto a = std::make_shared<Seen>(), b = std::make_shared<Seen>();
    ActiveXSite* here = ax.AddFake(1, { 10, 10, 60, 60 }, a);
    ActiveXSite* there = other.AddFake(1, { 10, 10, 60, 60 }, b);
    here->SetFocus(1);
    there->SetFocus(1);
    ASSERT_NE(ax.GetFocusWindow(), 0u);
    ASSERT_NE(other.GetFocusWindow(), 0u);
    EXPECT_NE(ax.GetFocusWindow(), other.GetFocusWindow());
    EXPECT_EQ(ui::GetParent(other.GetFocusWindow()), other.GetHwnd());
    EXPECT_EQ(ui::GetFocus(), other.GetFocusWindow());
    // The first window's focus window losing the focus does not drop the new site's.
    EXPECT_EQ(ActiveXSite::GetFocusSite(), there);
    ui::WindowClass cls;
    ASSERT_TRUE(ui::GetClassInfo(kWindowlessFocusClass, &cls));
    EXPECT_EQ(cls.background, intptr_t(ui::COLOR_WINDOW + 1));
    EXPECT_FALSE(ui::RegisterWindowClass({ kWindowlessFocusClass, cls.proc, 0, 0 }));
    there->SetFocus(0);
    other.Destroy();
}

TEST_F(ActiveXContainer, SiteZOrderTable)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* a = ax.AddFake(1, { 0, 0, 10, 10 }, seen);
    ActiveXSite* b = ax.AddFake(2, { 0, 0, 10, 10 }, seen);
    ActiveXSite* c = ax.AddFake(3, { 0, 0, 10, 10 }, seen);
    using Order = std::vector<ActiveXSite*>;
    ASSERT_EQ(ax.SiteOrder(), (Order { a, b, c }));
    struct Row {
        ActiveXSite* site;
        ActiveXSite* reference;
        int z;
        Order order;
        int zAfter;
    };
    const Row rows[] = {
        { a, nullptr, 0, { b, c, a }, 0 },  // z 0 appends
        { c, b, 1, { b, c, a }, 2 },        // after the reference, raised to its z
        { a, nullptr, 5, { b, a, c }, 5 },  // after the first of a lower z (b: 2)
        { c, nullptr, 3, { b, c, a }, 3 },
        { b, nullptr, 1, { c, a, b }, 1 },  // no lower z anywhere: appended
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(ax.SetSiteZOrder(r.site, r.reference, r.z));
        EXPECT_EQ(ax.SiteOrder(), r.order) << r.site->GetId() << " z " << r.z;
        EXPECT_EQ(r.site->GetZOrder(), r.zAfter);
    }
    EXPECT_FALSE(ax.SetSiteZOrder(nullptr, nullptr, 1));
    ActiveXSite stranger;
    EXPECT_FALSE(ax.SetSiteZOrder(&stranger, nullptr, 0));
}

TEST_F(ActiveXContainer, SitesAreFoundAndRemovedById)
{
    auto one = std::make_shared<Seen>(), two = std::make_shared<Seen>();
    ActiveXSite* a = ax.AddFake(7, { 0, 0, 10, 10 }, one);
    ActiveXSite* b = ax.AddFake(8, { 0, 0, 10, 10 }, two);
    EXPECT_EQ(ax.FindSite(7), a);
    EXPECT_EQ(ax.FindSite(8), b);
    EXPECT_EQ(ax.FindSite(9), nullptr);
    EXPECT_EQ(ax.GetFirstSite(), a);
    EXPECT_EQ(ax.GetFirstObject(), a->GetObject());
    EXPECT_TRUE(ax.RemoveSite(7));
    EXPECT_EQ(one->closes, 1);
    EXPECT_TRUE(one->deleted);
    EXPECT_FALSE(ax.RemoveSite(7));
    EXPECT_EQ(ax.FindSite(7), nullptr);
    EXPECT_EQ(ax.GetFirstSite(), b);
    EXPECT_EQ(two->closes, 0);
    // Names that have no engine here, or no class, make nothing.
    for (const wchar_t* name : { L"mshtml:<p>x</p>", L"https://example.org/", L"Corvana.NoSuchClass",
                                 L"{00000000-0000-0000-0000-00000000000X}" })
        EXPECT_EQ(ax.CreateControl(name, 1), nullptr) << UiLib::WideToUtf8(name);
}

TEST_F(ActiveXContainer, DrawSitesPaintsInListOrderThroughTheBufferAndStraight)
{
    auto seen = std::make_shared<Seen>();
    ax.AddFake(1, { 10, 10, 60, 60 }, seen, gfx::Rgb(255, 0, 0));
    ax.AddFake(2, { 40, 40, 90, 90 }, seen, gfx::Rgb(0, 255, 0));
    // Straight into a DC, erasing with the class brush (none: the button face).
    Canvas canvas(kHostWidth, kHostHeight);
    ui::RECT all { 0, 0, kHostWidth, kHostHeight };
    ax.DrawSites(canvas.dc, &all, kDrawSitesErase);
    EXPECT_EQ(canvas.At(20, 20), 0xFF0000u);
    EXPECT_EQ(canvas.At(50, 50), 0x00FF00u); // the later site lies over the earlier
    EXPECT_EQ(canvas.At(80, 80), 0x00FF00u);
    uint32_t face = ui::GetSysColor(ui::COLOR_BTNFACE);
    uint32_t faceRgb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    EXPECT_EQ(canvas.At(200, 150), faceRgb);
    // A clip that misses a site leaves the site undrawn.
    Canvas partial(kHostWidth, kHostHeight);
    ui::RECT corner { 0, 0, 30, 30 };
    int before = seen->draws;
    ax.DrawSites(partial.dc, &corner, 0);
    EXPECT_EQ(seen->draws, before + 1);
    EXPECT_EQ(partial.At(200, 150), 0u);

    // The paint of the window's update area, through the container's back buffer.
    bool handled = false;
    ui::InvalidateRect(ax.GetHwnd(), nullptr, false);
    ax.ActiveXContainerImpl::OnPaint(ui::WM_PAINT, 0, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 50, 50) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 200, 150) & 0xFFFFFF, faceRgb); // the first paint erases
    // A later paint of part of the window draws only there, through the kept buffer.
    ax.RemoveSite(1);
    ui::RECT left { 0, 0, 30, 30 };
    ui::InvalidateRect(ax.GetHwnd(), &left, false);
    ax.ActiveXContainerImpl::OnPaint(ui::WM_PAINT, 0, 0, &handled);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 20, 20) & 0xFFFFFF, 0xFF0000u); // the buffer kept the old picture
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 50, 50) & 0xFFFFFF, 0x00FF00u);
    ui::InvalidateRect(ax.GetHwnd(), &left, true);
    ax.ActiveXContainerImpl::OnPaint(ui::WM_PAINT, 0, 0, &handled);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 20, 20) & 0xFFFFFF, faceRgb); // an erase fills it
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 35, 35) & 0xFFFFFF, 0xFF0000u); // outside the paint area
    // A DC in wParam is drawn into directly once the buffer is gone.
    ax.ActiveXContainerImpl::OnSize(ui::WM_SIZE, 0, 0, nullptr);
    Canvas given(kHostWidth, kHostHeight);
    ax.ActiveXContainerImpl::OnPaint(ui::WM_PAINT, reinterpret_cast<ui::WPARAM>(given.dc), 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(given.At(50, 50), 0x00FF00u);
    EXPECT_EQ(given.At(20, 20), 0u);
}

// A window class with its own brush: the erase fills with that.
class BrushHost : public ActiveXContainerImpl {
public:
    using ActiveXContainerImpl::SetHostWindow;
};

TEST_F(ActiveXContainer, TheEraseFillsWithTheWindowClassBrush)
{
    static bool registered = ui::RegisterWindowClass(
        { L"CorvanaAxBrushTest", [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return ui::DefWindowProc(h, m, w, l); }, 0,
          ui::COLOR_WINDOW + 1 });
    ASSERT_TRUE(registered);
    ui::WindowDesc d;
    d.className = L"CorvanaAxBrushTest";
    d.cx = 50;
    d.cy = 40;
    ui::HWND window = ui::CreateWindow(d);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(ui::GetClassLongPtr(window, ui::GCL_HBRBACKGROUND), intptr_t(ui::COLOR_WINDOW + 1));
    BrushHost host;
    host.SetHostWindow(window);
    Canvas canvas(50, 40);
    ui::RECT all { 0, 0, 50, 40 };
    host.DrawSites(canvas.dc, &all, kDrawSitesErase);
    EXPECT_EQ(canvas.At(25, 20), 0xFFFFFFu);
    host.SetHostWindow(0);
    ui::DestroyWindow(window);
}

TEST_F(ActiveXContainer, TheContainerAnswersAsContainerFrameAndBindHost)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen);
    ComPtr<richedit::IOleContainer> container;
    ASSERT_EQ(site->GetContainer(container.Put()), S_OK);
    ComPtr<richedit::IOleInPlaceFrame> frame;
    ASSERT_EQ(container.As(richedit::IID_IOleInPlaceFrame, &frame), S_OK);
    ui::HWND hwnd = 0;
    EXPECT_EQ(frame->GetWindow(&hwnd), S_OK);
    EXPECT_EQ(hwnd, ax.GetHwnd());
    EXPECT_EQ(frame->GetBorder(nullptr), richedit::INPLACE_E_NOTOOLSPACE);
    EXPECT_EQ(frame->SetStatusText(nullptr), E_UNEXPECTED);
    EXPECT_EQ(frame->TranslateAccelerator(nullptr, 0), S_FALSE);
    ComPtr<richedit::IBindHost> bind;
    ASSERT_EQ(site->QueryService(richedit::IID_IBindHost, richedit::IID_IBindHost, bind.PutVoid()), S_OK);
    IMoniker* moniker = reinterpret_cast<IMoniker*>(1);
    EXPECT_EQ(bind->CreateMoniker(nullptr, nullptr, &moniker, 0), E_NOTIMPL);
    EXPECT_EQ(moniker, nullptr);
    void* out = nullptr;
    EXPECT_EQ(site->QueryService(IID_IDispatch, IID_IUnknown, &out), E_FAIL);
    ComPtr<IUnknown> none;
    EXPECT_EQ(container.As(richedit::IID_IOleClientSite, &none), E_NOINTERFACE);

    richedit::OLEINPLACEFRAMEINFO info;
    ComPtr<richedit::IOleInPlaceFrame> given;
    richedit::IOleInPlaceUIWindow* document = nullptr;
    ui::RECT position {}, clip {};
    EXPECT_EQ(site->GetWindowContext(given.Put(), &document, &position, &clip, &info), S_OK);
    EXPECT_NE(given.Get(), nullptr);
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(position, site->GetPosition());
    EXPECT_EQ(info.hwndFrame, ax.GetHwnd());
    EXPECT_EQ(site->GetWindowContext(nullptr, &document, &position, &clip, &info), E_UNEXPECTED);
}

TEST_F(ActiveXContainer, ShowObjectDrawsAWindowlessSiteIntoTheWindowAtOnce)
{
    auto seen = std::make_shared<Seen>();
    ActiveXSite* site = ax.AddFake(1, { 10, 10, 60, 60 }, seen, gfx::Rgb(0, 0, 255));
    EXPECT_EQ(site->ShowObject(), S_OK);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 30, 30) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 70, 70) & 0xFFFFFF, 0u);
    // An off-screen DC lands at the site's position when it is given back.
    gfx::HDC dc = nullptr;
    ASSERT_EQ(site->GetDC(nullptr, richedit::OLEDC_OFFSCREEN, &dc), S_OK);
    gfx::Rect r { 0, 0, 50, 50 };
    gfx::HBRUSH green = gfx::CreateSolidBrush(gfx::Rgb(0, 255, 0));
    gfx::FillRect(dc, &r, green);
    gfx::DeleteObject(green);
    EXPECT_EQ(site->ReleaseDC(dc), S_OK);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 30, 30) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(site->ReleaseDC(nullptr), E_INVALIDARG);
    site->SetPositionRect({});
    EXPECT_EQ(site->ShowObject(), E_FAIL);
}

// The control's own window passes the site's flags before its procedure.
TEST_F(ActiveXContainer, AWindowedControlsWindowIsSubclassedByItsSite)
{
    static std::vector<ui::UINT> reached;
    reached.clear();
    static bool registered = ui::RegisterWindowClass({ L"CorvanaAxChildTest",
                                                       [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                                           reached.push_back(m);
                                                           return ui::DefWindowProc(h, m, w, l);
                                                       },
                                                       0 });
    ASSERT_TRUE(registered);
    ui::WindowDesc d;
    d.className = L"CorvanaAxChildTest";
    d.style = ui::WS_CHILD | ui::WS_VISIBLE;
    d.parent = ax.GetHwnd();
    d.cx = 40;
    d.cy = 40;
    ui::HWND child = ui::CreateWindow(d);
    ASSERT_NE(child, 0u);
    auto seen = std::make_shared<Seen>();
    auto* control = new FakeControl(seen, 0);
    control->window = child;
    control->AddRef();
    ActiveXSite* site = ax.Adopt(control, 1);
    control->Release();
    site->SetPositionRect({ 0, 0, 40, 40 });
    EXPECT_EQ(site->ShowObject(), S_OK); // not windowless-active: the window is subclassed
    EXPECT_EQ(site->GetSubclassedWindow(), child);
    EXPECT_EQ(ui::GetProp(child, L"PROP_WND"), reinterpret_cast<intptr_t>(site));
    reached.clear();
    ui::SendMessage(child, ui::WM_LBUTTONDOWN, 0, 0);
    ui::SendMessage(child, ui::WM_RBUTTONDOWN, 0, 0);
    ui::SendMessage(child, ui::WM_KEYDOWN, 0, 0);
    site->SetKeyboardMessages(false);
    ui::SendMessage(child, ui::WM_KEYDOWN, 0, 0);
    EXPECT_EQ(reached, (std::vector<ui::UINT> { ui::WM_LBUTTONDOWN, ui::WM_KEYDOWN }));
    // Closing the site gives the window its own procedure back.
    ax.RemoveSite(1);
    EXPECT_EQ(ui::GetProp(child, L"PROP_WND"), 0);
    reached.clear();
    ui::SendMessage(child, ui::WM_RBUTTONDOWN, 0, 0);
    EXPECT_EQ(reached, (std::vector<ui::UINT> { ui::WM_RBUTTONDOWN }));
    ui::DestroyWindow(child);
}

TEST_F(ActiveXContainer, WindowDestroyClosesEachControlOnceAndReleasesIt)
{
    auto a = std::make_shared<Seen>(), b = std::make_shared<Seen>();
    ax.AddFake(1, { 10, 10, 60, 60 }, a);
    ActiveXSite* second = ax.AddFake(2, { 70, 10, 120, 60 }, b);
    second->SetFocus(1);
    second->SetCapture(1);
    ax.Destroy();
    for (const auto& seen : { a, b }) {
        EXPECT_EQ(seen->closes, 1);
        EXPECT_EQ(seen->clientSiteCleared, 1);
        EXPECT_EQ(seen->deactivations, 1); // it was windowless-active
        EXPECT_TRUE(seen->deleted);
    }
    EXPECT_EQ(ax.GetFirstSite(), nullptr);
    EXPECT_EQ(ax.GetHostWindow(), 0u);
    EXPECT_EQ(ActiveXSite::GetCaptureSite(), nullptr);
    EXPECT_EQ(ActiveXSite::GetFocusSite(), nullptr);
}

class AxDialog : public CxCoreDlg {
public:
    ActiveXSite* AddFake(int id, std::shared_ptr<Seen> seen)
    {
        auto* control = new FakeControl(seen, 0);
        control->AddRef();
        AxHost::m_pending = ComPtr<IUnknown>(static_cast<richedit::IOleObject*>(control));
        ActiveXSite* site = CreateControl(L"{0B1D5C2A-7E43-4A9F-9C61-2F8E0D3B4A51}", id);
        AxHost::m_pending.Reset();
        control->Release();
        return site;
    }
};

TEST_F(ActiveXContainer, DialogDestroyClosesEachControlOnceAndReleasesIt)
{
    AxDialog dialog;
    ASSERT_NE(dialog.Create(0), 0u);
    EXPECT_EQ(dialog.GetHostWindow(), dialog.GetHwnd());
    auto a = std::make_shared<Seen>(), b = std::make_shared<Seen>();
    ASSERT_NE(dialog.AddFake(1, a), nullptr);
    ASSERT_NE(dialog.AddFake(2, b), nullptr);
    dialog.Destroy();
    Pump();
    for (const auto& seen : { a, b }) {
        EXPECT_EQ(seen->closes, 1);
        EXPECT_TRUE(seen->deleted);
    }
    EXPECT_EQ(dialog.GetFirstSite(), nullptr);
}

// The image control's own callbacks: the view is the host's client area.
class ViewOnly final : public IRichImpl {
public:
    void ShowScrollBar(int, bool) override {}
    void EnableScrollBar(int, int) override {}
    void SetScrollRange(int, int, int, bool) override {}
    void SetScrollPos(int, int, bool) override {}
    void CreateCaret(gfx::HBITMAP, int, int) override {}
    void ShowCaret(bool) override {}
    void SetCaretPos(int, int) override {}
    void GetViewRect(ui::RECT* out) override { *out = view; }
    void GetObjectRect(ui::RECT*, int, richedit::IOleObject*) override {}
    void OnNotify(int, void*, int) override {}
    void SetCaptureOwner(intptr_t, bool) override {}
    bool IsLayeredHost() override { return false; }
    CxAncestor* GetControl() override { return nullptr; }
    ui::RECT view;
};

TEST_F(ActiveXContainer, AnImageControlSiteDrawsItsPictureIntoTheWindow)
{
    ActiveXSite* site = ax.CreateImageControl(5);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(ax.FindSite(5), site);
    ComPtr<IActiveControl> control;
    ASSERT_EQ(ComPtr<IUnknown>(site->GetObject()).As(IID_IActiveControl, &control), S_OK);
    ViewOnly rich;
    rich.view = { 0, 0, kHostWidth, kHostHeight };
    control->SetCallBack(reinterpret_cast<uintptr_t>(static_cast<IRichImpl*>(&rich)));
    uint32_t* bits = nullptr;
    gfx::HBITMAP picture = gfx::CreateDIBSection(40, 30, reinterpret_cast<void**>(&bits));
    for (int i = 0; i < 40 * 30; ++i)
        bits[i] = 0xFF2060C0;
    BSTR key = SysAllocString(u"ax-site-picture-40x30");
    ASSERT_EQ(control->LoadFromHBitMap(reinterpret_cast<uintptr_t>(picture), key), S_OK);
    SysFreeString(key);
    gfx::DeleteObject(picture);
    // The test activates it as a hosting window would.
    AxHost::Activate(site, { 30, 40, 70, 70 });
    EXPECT_EQ(site->GetViewKind(), 7);
    EXPECT_EQ(site->ShowObject(), S_OK);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 50, 55) & 0xFFFFFF, 0x2060C0u);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 20, 55) & 0xFFFFFF, 0u);
    EXPECT_EQ(ui::ReadSurfacePixel(ax.GetHwnd(), 75, 55) & 0xFFFFFF, 0u);
    control->SetCallBack(0);
    control.Reset();
    EXPECT_TRUE(ax.RemoveSite(5));
}

} // namespace
