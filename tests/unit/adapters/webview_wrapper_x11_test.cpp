// The web-view window over WebKitGTK on a real display (Xvfb): a page from
// a Node peer on 127.0.0.1 (tests/peers/webview_page_peer.js) asks to close
// through "OnWebviewClose", which publishes the close topic; the ready page
// stops the reloading; the screen shows the grey border around the page.

#include "adapters/webview_wrapper.h"

#include "../platform/netkit/peer_support.h"

#include "tests/support/bus_thread.h"
#include "tests/support/ctrl_host.h"
#include "tests/support/xvfb.h"

#include "uilib/base/bus_subscriptions.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"

#include "platform/sys/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

extern "C" const char* __lsan_default_suppressions()
{
    // GTK, fontconfig and WebKit keep process-wide caches that are never freed.
    return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libEGL\nleak:libGL\nleak:libgbm\nleak:libdrm\nleak:libepoxy\n"
           "leak:libsoup\nleak:libatk\nleak:libatspi\nleak:libdbus\nleak:libcairo\nleak:libxkbcommon\n";
}

namespace {

using testsupport::XvfbDisplay;

constexpr const char* kCloseTopic = "event/id/docview/close";

bool PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    return XvfbDisplay::WaitFor([&] {
        ctrltest::Pump();
        return done();
    }, ms);
}

uint32_t ScreenPixel(const std::string& rgb, int width, int x, int y)
{
    size_t i = (size_t(y) * width + x) * 3;
    if (i + 2 >= rgb.size())
        return ~0u;
    auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(rgb[i + k])); };
    return b(0) << 16 | b(1) << 8 | b(2);
}

TEST(WebviewWrapperX11, APageOfAPeerAsksToCloseAndTheScreenShowsTheBorderAroundThePage)
{
    XvfbDisplay display(XvfbDisplay::Options {});
    ASSERT_TRUE(display.Ok());
    setenv("DISPLAY", display.Name().c_str(), 1); // GTK's display, for the engine
    std::string error;
    auto backend = ui::MakeX11Backend(display.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));
    UiLib::ResetDpiCache();
    ASSERT_EQ(UiLib::GetDpi(), 96);
    UiLib::RegisterTimerThread(sys::CurrentThreadId());

    // The close topic's listener, on a bus thread of its own.
    std::atomic<int> closes { 0 };
    testsupport::BusThread bus(GetGlobalBus(), "CloseListener");
    bus.StartAndWait();
    StBusSubscriptions subscriptions;
    bus.RunHere([&] { subscriptions.Listen(GetGlobalBus(), kCloseTopic, [&closes] { ++closes; }); });
    nettest::NodePeer peer("webview_page_peer.js", { "60" });
    ASSERT_GT(peer.Port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/page";
    {
        ctrltest::TestHostWnd parent;
        parent.SetMovable(false);
        ASSERT_TRUE(parent.Create(0, CxRect(100, 100, 1100, 800), L"parent", ui::WS_VISIBLE, 0));
        auto view = std::make_shared<CWebviewWrapper>(kCloseTopic, "");
        // The document view's order: address and insets, then the window.
        view->SetUrl(url);
        view->SetContentInsets(CxRect(0, 0, 0, 0));
        view->Create(parent.GetHwnd(), 0, 0, 860, 580);
        view->BindPageFunctions();

        EXPECT_TRUE(PumpUntil([&] { return closes.load() > 0; })) << "the page did not ask to close";
        EXPECT_FALSE(UiLib::HasGlobalTimer(kWebviewReloadTimer, 0)); // ready stopped the reloading
        EXPECT_TRUE(ui::IsWindowVisible(view->GetHwnd())); // the window waits for its owner
        PumpUntil([] { return false; }, 800); // the page's pixels reach the window

        ui::RECT r {};
        ui::GetWindowRect(view->GetHwnd(), &r);
        EXPECT_EQ(r.left, 100 + (1000 - 860) / 2);
        EXPECT_EQ(r.top, 100 + (700 - 580) / 2);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            display.Run("import -window root " + std::string(dir) + "/webview_wrapper.png");
        const std::string rgb = display.Run("import -window root -depth 8 rgb:-");
        const int width = display.Settings().width;
        int midY = (r.top + r.bottom) / 2;
        // The border: grey, drawn by the library's border line (its GDI path
        // darkens the colour and smooths the line into the edge pixel).
        for (auto [x, y] : { std::pair { r.left, midY }, { r.right - 1, midY }, { r.left + 200, r.bottom - 1 },
                 { r.left + 200, r.top } }) {
            uint32_t p = ScreenPixel(rgb, width, x, y);
            EXPECT_TRUE((p >> 16) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF) && (p & 0xFF) < 0xC0)
                << std::hex << p << " at " << std::dec << x << "," << y;
        }
        EXPECT_EQ(ScreenPixel(rgb, width, r.left + 1 + 100, r.top + 1 + 100), 0x10A040u); // the page's block
        EXPECT_EQ(ScreenPixel(rgb, width, r.left + 1 + 500, r.top + 1 + 400), 0xFFFFFFu); // the page's white
        view.reset();
        parent.Destroy();
        ctrltest::Pump();
    }
    bus.RunHere([&] { subscriptions.UnlistenAll(); });
    EXPECT_EQ(closes.load(), 1);
    UiLib::UnregisterTimerThread(sys::CurrentThreadId());
    ui::SetBackend(nullptr);
    ui::SetMonitors({});
}

} // namespace
