/*
 * Runs a pop-up window around one web page, from building it to asking for its close. WM_CREATE
 * makes the browser and the close button and loads the page; LoadPage also arms a timer that
 * repeats the load until the view reports ready or the window goes. Painting draws background,
 * controls and border into an off-screen surface, whose rows are then copied to the window's
 * pixels. The close button and the page's own call meet in PublishClose, which only posts a topic.
 * Insets must be set before Create, as the view's rectangle is computed during it.
 */
#include "adapters/webview_wrapper.h"

#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"

#include "platform/gfx/surface.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kBorderColour = 0xFE787878;     // alpha 254, 120, 120, 120
constexpr uint32_t kBackgroundColour = 0xFEFEFEFE; // alpha 254, 254, 254, 254
constexpr int kCloseNormal = 2005;
constexpr int kCloseHot = 2010;
// Unscaled caption strips: 12 high from the left edge, 30 high from 360 on. Both end 45 before the
// right edge, which keeps the corner with the close button out of the drag area.
constexpr int kCaptionLow = 12;
constexpr int kCaptionHigh = 30;
constexpr int kCaptionHighLeft = 360;
constexpr int kCaptionRightGap = 45;

// The page functions are bound once for every page, with a wrapper as their
// parameter; a page may call one after that wrapper is gone, so the call is
// taken only for a wrapper still alive. UI thread only, as the wrappers are.
std::set<const CWebviewWrapper*>& LiveWrappers()
{
    static std::set<const CWebviewWrapper*> live;
    return live;
}

// Right and bottom are exclusive, so a strip whose right end lies before its left one holds no
// point: a client 400 wide at 100 % ends at 355, and the high strip from 360 vanishes.
bool InStrip(int x, int y, int left, int top, int right, int bottom)
{
    return x >= left && x < right && y >= top && y < bottom;
}

} // namespace

CWebviewWrapper::CWebviewWrapper(std::string closeTopic, std::string url)
    : m_url(std::move(url))
    , m_closeTopic(std::move(closeTopic))
{
    LiveWrappers().insert(this);
}

CWebviewWrapper::~CWebviewWrapper()
{
    // The timer's callback holds this object's bare pointer, so it has to go before the object
    // does. Leaving the live set ahead of Destroy makes a page call during the teardown find no
    // wrapper.
    UiLib::KillGlobalTimer(kWebviewReloadTimer, 0);
    LiveWrappers().erase(this);
    Destroy();
}

void CWebviewWrapper::SetUrl(const std::string& url)
{
    CheckOwnerThread();
    m_url = url;
    LoadPage();
}

void CWebviewWrapper::SetContentInsets(CxRect insets) { m_insets = insets; }

void CWebviewWrapper::Create(ui::HWND parent, int left, int top, int right, int bottom)
{
    CheckOwnerThread();
    CxCoreUi::Create(parent, CxRect(left, top, right, bottom), L"", kWebviewStyle, kWebviewExStyle);
    SetLayered(false);
    SetResizable(false);
    SetMovable(true);
    ui::HWND hwnd = GetHwnd();
    // Only the exact pair (0, 0) asks for centring; with one coordinate non-zero the window stays
    // where it was made.
    if (!hwnd || left != 0 || top != 0)
        return;
    ui::RECT area = ui::PrimaryWorkArea();
    if (parent)
        ui::GetWindowRect(parent, &area);
    ui::RECT own;
    ui::GetWindowRect(hwnd, &own);
    // A parent from 100 to 1100 and a window 600 wide give 100 + (1000 - 600) / 2 = 300; a wider
    // window than the parent overhangs it equally on both sides.
    int x = area.left + (area.Width() - own.Width()) / 2;
    int y = area.top + (area.Height() - own.Height()) / 2;
    ui::SetWindowPos(hwnd, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
}

void CWebviewWrapper::BindPageFunctions()
{
    CxBrowser::WkeJsBindFunction(kWebviewCloseFunction, &CWebviewWrapper::OnPageClose, this, 0);
}

void CWebviewWrapper::CallPageFunction(const std::wstring& name, const std::list<std::wstring>& args)
{
    std::wstring function = name;
    m_browser.RunJsCall(function, std::vector<std::wstring>(args.begin(), args.end()));
}

int CWebviewWrapper::OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info)
{
    if (info.code == kBrowserDocumentReady)
        UiLib::KillGlobalTimer(kWebviewReloadTimer, 0);
    return 0;
}

bool CWebviewWrapper::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                           ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        // WM_CREATE and WM_DESTROY go on to the host after the work here; WM_PAINT ends here, as
        // OnPaint has already done the whole BeginPaint and EndPaint pair.
        switch (msg) {
        case ui::WM_CREATE:
            OnCreate();
            break;
        case ui::WM_DESTROY:
            UiLib::KillGlobalTimer(kWebviewReloadTimer, 0);
            break;
        case ui::WM_PAINT:
            OnPaint();
            result = 1;
            return true;
        default:
            break;
        }
    }
    return CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

ui::LRESULT CWebviewWrapper::DispatchCtrlMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled)
{
    if (msg == ui::WM_LBUTTONDOWN) {
        ui::RECT c;
        ui::GetClientRect(GetHwnd(), &c);
        // The cast keeps the sign: a low word of 0xFFFB is -5, left of the window, not 65531.
        int x = int16_t(ui::LoWord(uintptr_t(lParam)));
        int y = int16_t(ui::HiWord(uintptr_t(lParam)));
        int right = c.right - UiLib::ScaleByDpi(kCaptionRightGap);
        bool low = InStrip(x, y, c.left, c.top, right, c.top + UiLib::ScaleByDpi(kCaptionLow));
        bool high = InStrip(x, y, c.left + UiLib::ScaleByDpi(kCaptionHighLeft), c.top, right,
            c.top + UiLib::ScaleByDpi(kCaptionHigh));
        // With a client 800 wide at 100 %, right is 755: a press at (400, 20) hits the high strip,
        // one at (100, 20) neither, and goes on to the controls.
        if (low || high) {
            ui::PostMessage(GetHwnd(), ui::WM_NCLBUTTONDOWN, ui::HTCAPTION, lParam);
            if (handled)
                *handled = 1;
            return 1;
        }
    }
    return CxUiHost::DispatchCtrlMessage(msg, wParam, lParam, handled);
}

web::jsValue CWebviewWrapper::OnPageClose(web::jsExecState, void* param)
{
    // The pointer may be stale, so it is only compared with the live set before anything is called
    // through it.
    auto* wrapper = static_cast<const CWebviewWrapper*>(param);
    if (wrapper && LiveWrappers().count(wrapper))
        wrapper->PublishClose();
    const CxWkeApi& api = UiLib::WkeApi();
    return api.jsUndefined ? api.jsUndefined() : web::jsValue {};
}

void CWebviewWrapper::OnCreate()
{
    InitBrowser();
    SetDrawBorder(true);
    SetRoundCorner(true);
    SetBorderColor(kBorderColour);
    // The second and third state share the hot picture; only their opacity, 0.8 and 1.0, tells
    // them apart.
    m_closeButton.SetStateImages(kCloseNormal, L"PNG", kCloseHot, L"PNG", kCloseHot, L"PNG", -1, L"PNG");
    m_closeButton.SetStateImageAlpha(0.6f, 0.8f, 1.0f, 1.0f);
    m_closeButton.Create(0, CxRect(0, 0, 0, 0), 0);
    m_closeButton.SetLayoutRect(CxRect(-20, 8, 0, 0), true);
    m_closeButton.OnLButtonUp(std::function<void()>([this] { OnCloseClicked(); }));
    AddCtrl(&m_closeButton, false);
    SetLayered(false);
}

void CWebviewWrapper::InitBrowser()
{
    ui::RECT w;
    ui::GetWindowRect(GetHwnd(), &w);
    int width = w.Width(), height = w.Height();
    m_browser.Create(GetHwnd(), CxRect(0, 0, 1, 1), 0);
    m_browser.SetNotifySink(this);
    const CxRect& i = m_insets;
    CxRect view(UiLib::ScaleByDpi(i.left), UiLib::ScaleByDpi(i.top), UiLib::ScaleByDpi(i.left + width - i.right),
        UiLib::ScaleByDpi(i.top + height - i.bottom));
    view.SetDpiScaled(true);
    m_browser.CreateView(nullptr, view);
    // Equal left and right insets with equal top and bottom ones, all zero included, let the view
    // follow the window's size, less one pixel a side for the border.
    if (i.right - i.left == 0 && i.bottom - i.top == 0)
        m_browser.SetLayoutRect(CxRect(1, 1, -1, -1), true);
    LoadPage();
    AddCtrl(&m_browser, false);
}

void CWebviewWrapper::LoadPage()
{
    m_browser.LoadUrl(UiLib::Utf8ToWide(m_url));
    ArmReloadTimer();
}

void CWebviewWrapper::ArmReloadTimer()
{
    W_L_PARAM param;
    UiLib::SetGlobalTimer(kWebviewReloadTimer, [this](W_L_PARAM& p) { OnReloadTimer(p); }, kWebviewReloadMs, &param,
        0);
}

// Calls LoadUrl and not LoadPage, so a tick does not arm the timer again. The address is read at
// each tick, so a later SetUrl is followed.
void CWebviewWrapper::OnReloadTimer(W_L_PARAM&) { m_browser.LoadUrl(UiLib::Utf8ToWide(m_url)); }

void CWebviewWrapper::OnCloseClicked() { PublishClose(); }

// Const because the live set holds pointers to const, through which OnPageClose calls it.
void CWebviewWrapper::PublishClose() const { BusPost(GetGlobalBus(), m_closeTopic); }

void CWebviewWrapper::OnPaint()
{
    ui::HWND hwnd = GetHwnd();
    ui::PAINTSTRUCT ps;
    ui::BeginPaint(hwnd, &ps);
    ui::RECT c {};
    ui::GetClientRect(hwnd, &c);
    // An empty client area gets no surface; EndPaint must still run then, or the paint request
    // would stay open.
    auto surface = c.Width() > 0 && c.Height() > 0 ? gfx::Surface::Create(c.Width(), c.Height()) : nullptr;
    if (!surface) {
        ui::EndPaint(hwnd, &ps);
        return;
    }
    CxRect client(c.left, c.top, c.right, c.bottom);
    gfx::HDC dc = gfx::CreateSurfaceDC(surface);
    {
        // The inner scope ends the graphics object before its device context is deleted below.
        CxGraphics graphics(dc, client);
        GetHostState()->SetPaintRect(client);
        RelayoutAll();
        UiFillRectArgb(dc, client.left, client.top, client.right, client.bottom, CxArgb(kBackgroundColour));
        PaintCtrls(&graphics);
        DrawBorder(&graphics, client);
    }
    gfx::DeleteDC(dc);
    if (auto target = ui::GetWindowSurface(hwnd)) {
        std::lock_guard lock(target->mutex);
        const uint8_t* data = std::as_const(*surface).Data();
        // The window's pixels may differ in size from the client area measured above, so the
        // smaller extent bounds the copy: 300 against 320 copies 300 pixels, 1200 bytes a row.
        // Target rows are stepped in pixels, surface rows in bytes.
        int width = std::min(target->width, surface->Width());
        for (int y = 0; y < std::min(target->height, surface->Height()); ++y)
            std::memcpy(&target->pixels[static_cast<size_t>(y) * target->width],
                data + static_cast<size_t>(y) * surface->Stride(), static_cast<size_t>(width) * 4);
    }
    ui::EndPaint(hwnd, &ps);
}
