// The ActiveX container on a real display (Xvfb, no window manager): a plain
// window whose WM_PAINT goes to its container shows an image control's
// picture at the site's place over the class brush, through the back buffer,
// and again after the window was covered and shown.

#include "uilib/windows/activex_container.h"
#include "uilib/windows/active_control.h"
#include "uilib/windows/rich_impl.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/com_automation.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::XvfbDisplay;

namespace {

// The window's place on the screen and its size. No window manager runs to move it, so client
// point (x, y) is read from the screenshot at (kX + x, kY + y).
constexpr int kX = 100, kY = 80, kWidth = 240, kHeight = 160;
// In client pixels, 80 wide and 60 high like the picture loaded below, so the colour checks do not
// depend on scaling.
constexpr ui::RECT kSite { 30, 40, 110, 100 };
// Opaque ARGB. A screenshot carries no alpha, so the checks compare with 0x2060C0.
constexpr uint32_t kPicture = 0xFF2060C0;

// Empties the message queue before each look at check. A check that stays false turns the call
// into a wait of ms milliseconds during which paints are still handled.
bool PumpUntil(const std::function<bool()>& check, int ms = 5000)
{
    return XvfbDisplay::WaitFor([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&m);
        return check();
    }, ms);
}

// The using declaration makes SetHostWindow public here, so the test can give the container a
// window it created itself.
class Host : public ActiveXContainerImpl {
public:
    using ActiveXContainerImpl::SetHostWindow;
};
// HostProc is a plain function and finds the container through this pointer. It is set before the
// window is created and cleared after the window is destroyed.
Host* g_host = nullptr;

ui::LRESULT HostProc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l)
{
    // Messages sent while CreateWindow still runs come before SetHostWindow has stored the handle,
    // so they take the default path below.
    if (g_host && g_host->GetHostWindow() == h) {
        bool handled = false;
        ui::LRESULT r = 0;
        if (m == ui::WM_PAINT)
            r = g_host->OnPaint(m, w, l, &handled);
        else if (m == ui::WM_SIZE)
            r = g_host->OnSize(m, w, l, &handled);
        if (handled)
            return r;
    }
    return ui::DefWindowProc(h, m, w, l);
}

// The callback object handed to the control. It answers with a view rectangle and says the host is
// not layered; the rest does nothing. It lives on the test's stack, so the control must let go of
// it before the block ends.
class ViewOnly final : public IRichImpl {
public:
    void ShowScrollBar(int, bool) override {}
    void EnableScrollBar(int, int) override {}
    void SetScrollRange(int, int, int, bool) override {}
    void SetScrollPos(int, int, bool) override {}
    void CreateCaret(gfx::HBITMAP, int, int) override {}
    void ShowCaret(bool) override {}
    void SetCaretPos(int, int) override {}
    void GetViewRect(ui::RECT* out) override { *out = { 0, 0, kWidth, kHeight }; }
    void GetObjectRect(ui::RECT*, int, richedit::IOleObject*) override {}
    void OnNotify(int, void*, int) override {}
    void SetCaptureOwner(intptr_t, bool) override {}
    bool IsLayeredHost() override { return false; }
    CxAncestor* GetControl() override { return nullptr; }
};

// Grabs the whole root window as headerless RGB, three bytes a pixel, row after row. The display's
// width is therefore the row length that At needs.
class Screenshot {
public:
    explicit Screenshot(const XvfbDisplay& x) : m_width(x.Settings().width)
    {
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            x.Run(std::string("import -window root ") + dir + "/activex_x11.png");
        m_rgb = x.Run("import -window root -depth 8 rgb:-");
    }
    uint32_t At(int x, int y) const // 0xRRGGBB
    {
        size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
        // A failed or short grab gives ~0u. Its top byte is set, so it equals no 24-bit colour and
        // the comparison fails instead of reading past the end.
        if (i + 2 >= m_rgb.size())
            return ~0u;
        // Going through unsigned char stops sign extension: 0xC0 as a signed char would widen to
        // 0xFFFFFFC0 and spoil the other channels.
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(m_rgb[i + k])); };
        return (b(0) << 16) | (b(1) << 8) | b(2);
    }

private:
    int m_width;
    std::string m_rgb;
};

TEST(ActiveXX11, AnImageControlSiteShowsItsPictureInARealWindow)
{
    XvfbDisplay display { XvfbDisplay::Options {} };
    ASSERT_TRUE(display.Ok()) << "no Xvfb display";
    std::string error;
    auto backend = ui::MakeX11Backend(display.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));
    {
        ASSERT_TRUE(ui::RegisterWindowClass({ L"CorvanaAxX11Host", &HostProc, 0, ui::COLOR_WINDOW + 1 }));
        Host host;
        g_host = &host;
        ui::WindowDesc d;
        d.className = L"CorvanaAxX11Host";
        d.title = L"corvana-ax";
        d.style = ui::WS_POPUP;
        d.x = kX;
        d.y = kY;
        d.cx = kWidth;
        d.cy = kHeight;
        ui::HWND window = ui::CreateWindow(d);
        ASSERT_NE(window, 0u);
        host.SetHostWindow(window);

        ActiveXSite* site = host.CreateImageControl(1);
        ASSERT_NE(site, nullptr);
        sys::ComPtr<IActiveControl> control;
        ASSERT_EQ(sys::ComPtr<sys::IUnknown>(site->GetObject()).As(IID_IActiveControl, &control), sys::S_OK);
        ViewOnly rich;
        // Cast to IRichImpl first, so that the integer holds an interface pointer and not a
        // ViewOnly pointer.
        control->SetCallBack(reinterpret_cast<uintptr_t>(static_cast<IRichImpl*>(&rich)));
        uint32_t* bits = nullptr;
        gfx::HBITMAP picture = gfx::CreateDIBSection(80, 60, reinterpret_cast<void**>(&bits));
        for (int i = 0; i < 80 * 60; ++i)
            bits[i] = kPicture;
        sys::BSTR key = sys::SysAllocString(u"ax-x11-picture-80x60");
        ASSERT_EQ(control->LoadFromHBitMap(reinterpret_cast<uintptr_t>(picture), key), sys::S_OK);
        // Key and bitmap are both released before the first paint, so what is drawn later cannot
        // lean on the test's handles.
        sys::SysFreeString(key);
        gfx::DeleteObject(picture);
        // What a hosting window does to activate it.
        sys::ComPtr<richedit::IViewObject> view;
        control.As(richedit::IID_IViewObject, &view);
        site->SetViewObject(view.Get());
        site->SetPositionRect(kSite);
        sys::BOOL noRedraw = 1;
        site->OnInPlaceActivateEx(&noRedraw, richedit::ACTIVATE_WINDOWLESS);

        ui::ShowWindow(window, ui::SW_SHOW);
        // Half a second of pumping lets the show and paint messages run before the screen is read.
        PumpUntil([] { return false; }, 500);
        {
            Screenshot shot(display);
            // The middle of the site: (30 + 110) / 2 = 70 across and (40 + 100) / 2 = 70 down. The
            // next check lies one pixel inside its top left corner.
            EXPECT_EQ(shot.At(kX + 70, kY + 70), 0x2060C0u);
            EXPECT_EQ(shot.At(kX + 31, kY + 41), 0x2060C0u);
            EXPECT_EQ(shot.At(kX + 10, kY + 10), 0xFFFFFFu); // the class brush
            EXPECT_EQ(shot.At(kX + 150, kY + 120), 0xFFFFFFu);
            // Level with the site's middle but ten pixels past its right edge at 110, so a picture
            // drawn too wide would show here.
            EXPECT_EQ(shot.At(kX + 120, kY + 70), 0xFFFFFFu);
        }
        // Hidden and shown again: painted again from the kept buffer.
        ui::ShowWindow(window, ui::SW_HIDE);
        PumpUntil([] { return false; }, 200);
        ui::ShowWindow(window, ui::SW_SHOW);
        ui::InvalidateRect(window, nullptr, false);
        PumpUntil([] { return false; }, 500);
        {
            Screenshot shot(display);
            EXPECT_EQ(shot.At(kX + 70, kY + 70), 0x2060C0u);
            EXPECT_EQ(shot.At(kX + 10, kY + 10), 0xFFFFFFu);
        }
        // The callback is cleared while rich is still alive. g_host is reset last, so messages
        // sent during DestroyWindow still find their container.
        control->SetCallBack(0);
        control.Reset();
        ui::DestroyWindow(window);
        host.DestroyAllSites();
        g_host = nullptr;
    }
    ui::SetBackend(nullptr);
    ui::SetMonitors({});
}

} // namespace
