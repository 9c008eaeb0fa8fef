// The WebKitGTK engine itself on Xvfb: a view paints its page into its DC
// (read here through the DC's surface) and reports the painted area, and the
// view draws without hardware acceleration (read back through WebKitGTK's
// own settings of the web view in the offscreen window).

#include "platform/web/engine_module.h"
#include "platform/web/wke.h"

#include "platform/gfx/surface.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libEGL\nleak:libGL\nleak:libgbm\nleak:libdrm\nleak:libepoxy\n"
           "leak:libsoup\nleak:libatk\nleak:libatspi\nleak:libdbus\nleak:libcairo\nleak:libxkbcommon\n";
}

namespace {

struct Painted {
    int calls { 0 };
    gfx::HDC dc { nullptr };
    int x { 0 }, y { 0 }, w { 0 }, h { 0 };
    bool ready { false };
};

void OnPaint(web::wkeWebView, void* param, gfx::HDC dc, int x, int y, int cx, int cy)
{
    auto* p = static_cast<Painted*>(param);
    ++p->calls;
    p->dc = dc;
    p->x = x, p->y = y, p->w = cx, p->h = cy;
}
void OnReady(web::wkeWebView, void* param) { static_cast<Painted*>(param)->ready = true; }

template <class F>
F Entry(web::HMODULE m, const char* name)
{
    return reinterpret_cast<F>(web::GetEngineProc(m, name));
}

bool Pump(int ms, const std::function<bool()>& until)
{
    return testsupport::XvfbDisplay::WaitFor([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&m);
        return until();
    }, ms);
}

WebKitWebView* OffscreenWebView()
{
    GList* tops = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next)
        if (GTK_IS_OFFSCREEN_WINDOW(l->data)) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
            if (child && WEBKIT_IS_WEB_VIEW(child))
                found = WEBKIT_WEB_VIEW(child);
        }
    g_list_free(tops);
    return found;
}

TEST(WebKitEngine, AViewPaintsItsPageIntoItsDcWithoutHardwareAcceleration)
{
    testsupport::XvfbDisplay display(testsupport::XvfbDisplay::Options {});
    ASSERT_TRUE(display.Ok());
    setenv("DISPLAY", display.Name().c_str(), 1);
    web::HMODULE m = web::LoadEngineModule(web::kWebKitEngineFile);
    ASSERT_NE(m, nullptr);
    Entry<web::wkeInitializeExFn>(m, "wkeInitializeEx")(nullptr);
    web::wkeWebView view = Entry<web::wkeCreateWebViewFn>(m, "wkeCreateWebView")();
    ASSERT_NE(view, nullptr);
    Painted painted;
    Entry<web::wkeOnPaintUpdatedFn>(m, "wkeOnPaintUpdated")(view, OnPaint, &painted);
    Entry<web::wkeOnDocumentReadyFn>(m, "wkeOnDocumentReady")(view, OnReady, &painted);
    view->Resize(200, 100);
    view->LoadHTML(L"<body style='margin:0;background:#20c040'></body>");
    ASSERT_TRUE(Pump(20000, [&] { return painted.ready; }));
    ASSERT_TRUE(Pump(5000, [&] {
        auto s = painted.dc ? gfx::DcSurface(painted.dc) : nullptr;
        return s && (s->Pixel(100, 50) & 0xFFFFFF) == 0x20C040;
    })) << "the page's colour reaches the view's DC";
    EXPECT_GT(painted.calls, 0);
    EXPECT_EQ(painted.dc, Entry<web::wkeGetViewDCFn>(m, "wkeGetViewDC")(view));
    auto surface = gfx::DcSurface(painted.dc);
    EXPECT_EQ(surface->Width(), 200);
    EXPECT_EQ(surface->Height(), 100);

    WebKitWebView* web = OffscreenWebView();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(web)),
              WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    Entry<web::wkeDestroyWebViewFn>(m, "wkeDestroyWebView")(view);
    Pump(200, [] { return false; });
}

} // namespace
