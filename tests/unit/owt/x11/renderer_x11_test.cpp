// The window renderer in a real X window under Xvfb: colour bars from a
// stream's frames show where they belong in a screenshot taken by ImageMagick.

#include "../colour_bars.h"

#include "owt/sdk/base/win/videorendererd3d9.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "tests/support/xvfb.h"
#include "tests/unit/platform/ui/test_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::XvfbDisplay;

// 0xRRGGBB of the root window at (x, y) as `import` grabs it; ~0u when missing.
uint32_t ScreenPixel(const XvfbDisplay& x, const std::string& rgb, int px, int py)
{
    size_t i = (size_t(py) * x.Settings().width + px) * 3;
    if (i + 2 >= rgb.size())
        return ~0u;
    auto b = [&](size_t k) { return uint32_t(uint8_t(rgb[i + k])); };
    return (b(0) << 16) | (b(1) << 8) | b(2);
}

void Pump()
{
    ui::MSG m;
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
}

TEST(RendererX11, ColourBarsOfAStreamShowInTheWindowOnTheScreen)
{
    XvfbDisplay::Options o;
    o.width = 800;
    o.height = 600;
    XvfbDisplay x(o);
    ASSERT_TRUE(x.Ok()) << "no Xvfb display";
    std::string error;
    auto backend = ui::MakeX11Backend(x.Name().c_str(), &error);
    ASSERT_TRUE(backend) << error;
    ui::SetBackend(std::move(backend));

    uitest::Recorder rec;
    ui::HWND window = uitest::MakeWindow(&rec, 0, ui::WS_POPUP | ui::WS_VISIBLE, 80, 60, 640, 480);
    ASSERT_TRUE(window);
    ui::ShowWindow(window, ui::SW_SHOW);
    Pump();

    auto bars = testsupport::ColourBars(320, 240);
    {
        owt::base::VideoRendererD3D9 renderer(window);
        // Frames come from another thread, as a track delivers them.
        std::thread delivery([&] {
            for (int i = 0; i < 3; ++i)
                renderer.OnFrame(bars);
        });
        delivery.join();
        ASSERT_TRUE(renderer.initialized());
        EXPECT_EQ(renderer.device()->PresentCount(), 2);
    }
    std::string rgb;
    bool shown = XvfbDisplay::WaitFor([&] {
        Pump();
        rgb = x.Run("import -window root -depth 8 rgb:-");
        return testsupport::NearColour(ScreenPixel(x, rgb, 80 + 40, 60 + 240), testsupport::kBars[0], 5)
            && testsupport::NearColour(ScreenPixel(x, rgb, 80 + 600, 60 + 240), testsupport::kBars[7], 5);
    }, 10000);
    x.Run("import -window root /tmp/corvana-x11-video.png");
    EXPECT_TRUE(shown);
    for (int i = 0; i < 8; ++i) {
        uint32_t held = testsupport::ColourAt(bars, bars.width() * (2 * i + 1) / 16, bars.height() / 2);
        uint32_t on_screen = ScreenPixel(x, rgb, 80 + 80 * i + 40, 60 + 240);
        EXPECT_TRUE(testsupport::NearColour(on_screen, held)) << "bar " << i << ": " << std::hex << on_screen << " for " << held;
    }
    // Outside the window the screen stays as it was.
    EXPECT_EQ(ScreenPixel(x, rgb, 20, 20), ScreenPixel(x, rgb, 790, 590));

    ui::DestroyWindow(window);
    Pump();
    ui::SetBackend(nullptr);
}

} // namespace
