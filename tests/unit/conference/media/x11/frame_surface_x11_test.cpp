// Frame surfaces in real windows (Xvfb with openbox): one window per back end
// (Direct3D, Direct2D, GDI) draws a frame of four flat quadrants letterboxed
// into a control; the root shot shows each quadrant's colour and, in the
// bands, what the control filled before the frame.

#include "conference/media/frame_surface.h"
#include "conference/media/i420.h"

#include "uilib/paint/ancestor.h"
#include "uilib/paint/paint_context.h"
#include "uilib/windows/ui_host.h"

#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include "tests/support/x11_screenshot.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// fontconfig keeps pattern caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using testsupport::Screenshot;
using testsupport::XvfbDisplay;

namespace {

constexpr int kW = 640, kH = 480;
// Y, U and V of each quadrant, in the order top left, top right, bottom left, bottom right that
// the index in QuadrantFrame follows.
constexpr uint8_t kQuadrants[4][3] = { { 81, 90, 240 }, { 145, 54, 34 }, { 41, 240, 110 }, { 210, 16, 146 } };
// 0xRRGGBB without alpha, which Paint adds. It differs from the window's own 0x202020, so a band
// probe can tell the control's fill from the bare window.
constexpr uint32_t kBackground = 0x3C5A78;

FrameBuffer QuadrantFrame()
{
    FrameBuffer f(uint32_t(I420Size(kH, kW, kW / 2, kW / 2)));
    StI420View v = MakeI420View(f.data.get(), kW, kH);
    auto quadrant = [](int x, int y) { return (y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1); };
    // The view's plane pointers are to const, but they point into f, which this function is still
    // filling; hence the casts.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            const_cast<uint8_t*>(v.y)[y * kW + x] = kQuadrants[quadrant(x, y)][0];
    // One chroma sample covers 2 x 2 pixels, so its coordinates are doubled before the quadrant is
    // looked up: sample (160, 120) stands for pixel (320, 240), which is quadrant 3.
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            const_cast<uint8_t*>(v.u)[y * v.strideUV + x] = kQuadrants[quadrant(x * 2, y * 2)][1];
            const_cast<uint8_t*>(v.v)[y * v.strideUV + x] = kQuadrants[quadrant(x * 2, y * 2)][2];
        }
    return f;
}

// The colour of one flat quadrant as 0xRRGGBB, converted alone.
uint32_t QuadrantRgb(int q)
{
    // A 2 x 2 block is the smallest with one whole chroma sample: four luma bytes, one U, one V,
    // and 16 bytes out in two rows of 8.
    uint8_t y[4], u = kQuadrants[q][1], v = kQuadrants[q][2], argb[16];
    std::fill(y, y + 4, kQuadrants[q][0]);
    libyuv::I420ToARGB(y, 2, &u, 1, &v, 1, argb, 8, 2, 2);
    // libyuv's ARGB lies in memory as B, G, R, A, so red is byte 2 and blue byte 0.
    return uint32_t(argb[2]) << 16 | uint32_t(argb[1]) << 8 | argb[0];
}

// Allows a difference of 3 in each colour channel for rounding between conversions and ignores the
// top byte: 0x3C against 0x3F passes, against 0x40 it fails.
bool Near(uint32_t rgb, uint32_t want)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((rgb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

// Empties the message queue before each check, because the window paints only when this thread
// dispatches its messages. A check that stays false turns the call into pumping for ms
// milliseconds.
bool PumpUntil(const std::function<bool()>& check, int ms = 5000)
{
    return XvfbDisplay::WaitFor([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            ui::TranslateMessage(&m);
            ui::DispatchMessage(&m);
        }
        return check();
    }, ms);
}

// A control that shows the frame as a renderer would: upload under a new tick, then draw.
class VideoBlock : public CxAncestor {
public:
    explicit VideoBlock(const FrameBuffer& frame) : m_frame(frame) {}
    void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
    {
        const CxRect& r = GetRect();
        // What the bands must keep: the control's own fill before the frame.
        UiFillRect(g, gfx::Rect { r.left, r.top, r.right, r.bottom }, CxArgb(0xFF000000 | kBackground));
        m_surface.Upload(g, 1, &m_frame, kW, kH, ++m_tick);
        m_surface.Draw(g, gfx::Rect { r.left, r.top, r.right, r.bottom }, nullptr, 4);
    }

private:
    // Held by reference, so the frame must outlive the control; the test keeps one frame for all
    // three windows.
    const FrameBuffer& m_frame;
    CxFrameSurface m_surface;
    uint32_t m_tick { 0 };
};

class FrameSurfaceX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        // Dropping the display here makes SetUp's assertion fail, so no test body runs without a
        // back end.
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
    }
    static void TearDownTestSuite()
    {
        // The back end was made for this display's name, so it goes before the display does.
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display"; }
    static std::unique_ptr<XvfbDisplay> s_display;
};

std::unique_ptr<XvfbDisplay> FrameSurfaceX11::s_display;

TEST_F(FrameSurfaceX11, EachBackEndShowsTheQuadrantsLetterboxed)
{
    FrameBuffer frame = QuadrantFrame();
    enum Mode { D3D, D2D, GDI };
    const char* names[] = { "direct3d", "direct2d", "gdi" };
    for (Mode mode : { D3D, D2D, GDI }) {
        SCOPED_TRACE(names[mode]);
        CxUiHost w;
        w.SetBkColor(0xFF202020);
        // With neither switch set the window is left to GDI, the third mode.
        if (mode == D3D)
            w.EnableD3D(true);
        if (mode == D2D)
            w.EnableD2D(true);
        VideoBlock video(frame);
        // 640 x 480 into 500 x 250: 333 x 250 from x 83 of the control.
        CxRect place(20, 20, 520, 270);
        video.SetRect(place, false);
        video.SetLayoutRect(place, false);
        w.AddCtrl(&video, false);
        const int left = 100, top = 100;
        ASSERT_TRUE(w.Create(0, CxRect(left, top, left + 540, top + 290), L"corvana-frame-surface", ui::WS_POPUP | ui::WS_VISIBLE, 0));
        // The picture's place on the screen: window origin 100 plus control offset 20 plus band 83
        // gives fx 203, and fy is 120 because the picture fills the control's height.
        const int fx = left + 20 + 83, fy = top + 20, fw = 333, fh = 250;
        // Each poll takes a fresh shot, since the frame appears some time after Create returns.
        // Only the first quadrant is waited for; the single shot below then serves all the probes.
        bool shown = PumpUntil([&] { return Near(Screenshot(*s_display).At(fx + fw / 4, fy + fh / 4), QuadrantRgb(0)); }, 10000);
        std::string png = std::string(CORVANA_BINARY_DIR) + "/frame_surface_x11_" + names[mode] + ".png";
        Screenshot shot(*s_display, png);
        EXPECT_TRUE(shown) << std::hex << shot.At(fx + fw / 4, fy + fh / 4);
        // The quarter points lie in the middle of each quadrant, away from blended edges. The
        // bands span 0 to 83 and 416 to 500 of the control, so the probes at 40 and 460 fall well
        // inside them.
        const struct {
            int x, y;
            uint32_t want;
        } probes[] = {
            { fx + fw / 4, fy + fh / 4, QuadrantRgb(0) }, { fx + 3 * fw / 4, fy + fh / 4, QuadrantRgb(1) },
            { fx + fw / 4, fy + 3 * fh / 4, QuadrantRgb(2) }, { fx + 3 * fw / 4, fy + 3 * fh / 4, QuadrantRgb(3) },
            { left + 20 + 40, top + 145, kBackground }, { left + 20 + 460, top + 145, kBackground }, // the bands
        };
        for (const auto& p : probes)
            EXPECT_TRUE(Near(shot.At(p.x, p.y), p.want)) << p.x << "," << p.y << ": " << std::hex << shot.At(p.x, p.y) << " want " << p.want;
        // The control lives on the stack and is destroyed before w, so it is detached first. The
        // last pump gives the closing window 200 ms before the next one opens at the same place.
        w.DetachCtrl(&video);
        w.Destroy();
        PumpUntil([] { return false; }, 200);
    }
}

} // namespace
