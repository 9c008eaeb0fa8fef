// How windows get their pixels: the background by mode from a colour-coded
// image, the layer buffers by mode, the three layered back ends and their
// fall-backs, WM_PRINTCLIENT, the application paint handler with its hooks,
// and the show/hide animation's steps.
#include "ctrl_test_support.h"

#include "uilib/paint/paint_context.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/layered.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

// Nine cells of 12 x 3 pixels, one colour each: the image is 36 x 9.
constexpr uint32_t kTL = 0xFFFF0000, kT = 0xFF00FF00, kTR = 0xFF0000FF;
constexpr uint32_t kL = 0xFFFFFF00, kC = 0xFFFF00FF, kR = 0xFF00FFFF;
constexpr uint32_t kBL = 0xFF800000, kB = 0xFF008000, kBR = 0xFF000080;
// Alpha 0 as well as black: the value a new surface holds where nothing has drawn.
constexpr uint32_t kClear = 0;

// Shown pixels are premultiplied by the constant alpha 254: each channel
// within 2 of the colour's.
::testing::AssertionResult Near(uint32_t pixel, uint32_t rgb)
{
    // The loop ends before bit 24, so alpha is not compared and callers may pass a colour with or
    // without it. Full red comes back as 255 * 254 / 255 = 254, one off, which passes.
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (pixel >> shift) & 0xFF, b = (rgb >> shift) & 0xFF;
        if (std::abs(a - b) > 2)
            return ::testing::AssertionFailure() << std::hex << pixel << " is not near " << rgb;
    }
    return ::testing::AssertionSuccess();
}

std::wstring CellImage()
{
    // The static is initialised once per process, so the PNG is written on the first call and
    // later calls just return its path.
    static const std::wstring path = [] {
        const uint32_t cells[3][3] = { { kTL, kT, kTR }, { kL, kC, kR }, { kBL, kB, kBR } };
        auto s = gfx::Surface::Create(36, 9);
        // Integer division picks the cell: pixel (13, 4) reads cells[1][1], the centre colour.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 36; ++x)
                s->SetPixel(x, y, cells[y / 3][x / 12]);
        std::string file = testing::TempDir() + "window-paint-cells.png";
        EXPECT_TRUE(s->WritePng(file));
        return std::wstring(file.begin(), file.end());
    }();
    return path;
}

// A control that fills its own rectangle with one colour, so a probe inside it shows that controls
// were painted. It can also log the moment of painting among the host's hooks.
class Fill : public CxAncestor {
public:
    uint32_t colour { 0xFFFF0000 };
    std::vector<std::string>* order { nullptr };
    void Paint(CxGraphics* g, const CxRect&, const CxRect&, int) override
    {
        // The list is optional: it stays null until Open points it at the host's own.
        if (order)
            order->push_back("controls");
        const CxRect& r = GetRect();
        UiFillRect(g, gfx::Rect { r.left, r.top, r.right, r.bottom }, CxArgb(colour));
    }
};

// An application window that records its hooks and background layers.
class PaintHost : public CxUiHost {
public:
    using CxUiHost::CxUiHost;
    std::vector<std::string> order;
    int backgroundLayers { 0 };
    int printed { 0 };

protected:
    void PrePaintDc(gfx::HDC) override { order.push_back("PrePaintDc"); }
    void PrePaint(CxGraphics*) override { order.push_back("PrePaint"); }
    void PostPaintDc(gfx::HDC) override { order.push_back("PostPaintDc"); }
    void PostPaint(CxGraphics*) override { order.push_back("PostPaint"); }
    // The count tells a reused background layer from a rebuilt one, as the buffer mode test needs.
    void OnPaintLayerBackground(CxMemDcPair*) override { ++backgroundLayers; }
    void OnPrintClient(gfx::HDC dc, const CxRect&) override
    {
        ++printed;
        // The colour here has red in its low byte, unlike the ARGB surfaces, so 0x000000FF reads
        // back as 0xFF0000.
        UiFillSolidRect(dc, gfx::Rect { 0, 0, 4, 4 }, 0x000000FF);
    }
};

// Holds one host window with one Fill control in it. Tests set options on win first and then call
// Open, since layering and the chosen back end must be in place for the first frame.
class WindowPaint : public CtrlHostFixture {
protected:
    void TearDown() override
    {
        // The window goes first, while the control it holds still exists; the fixture's members
        // are destroyed after TearDown.
        win.Destroy();
        // Faults are shared by the whole process, so one left on here would break the tests that
        // follow. The failed device test relies on this reset.
        gfx::ResetTestFaults();
        CtrlHostFixture::TearDown();
    }
    // A visible top-level window of 120 x 60 at (400, 300).
    void Open(bool layered)
    {
        if (layered)
            win.SetLayered(true);
        // A failed ASSERT leaves Open but not the calling test, which then goes on without a
        // window.
        ASSERT_TRUE(win.Create(0, CxRect(400, 300, 520, 360), L"paint", ui::WS_VISIBLE | ui::WS_POPUP, 0));
        // The fill covers 10 to 30 both ways, so (20, 20) probes the control and (60, 40) the
        // background beside it.
        fill.SetRect(CxRect(10, 10, 30, 30), false);
        fill.SetLayoutRect(CxRect(10, 10, 30, 30), false);
        fill.order = &win.order;
        win.AddCtrl(&fill, false);
        Pump();
    }
    void Paint()
    {
        // A null rectangle marks the whole client area, and UpdateWindow paints it before
        // returning, so callers can read pixels without Pump.
        ui::InvalidateRect(win.GetHwnd(), nullptr, false);
        ui::UpdateWindow(win.GetHwnd());
    }
    // Layered frames are read through Shown, ordinary and opaque Direct3D paints through Painted.
    uint32_t Shown(int x, int y) { return ui::ReadShownPixel(win.GetHwnd(), x, y); }
    uint32_t Painted(int x, int y) { return ui::ReadSurfacePixel(win.GetHwnd(), x, y); }

    PaintHost win;
    Fill fill;
};

struct ModeCase {
    int mode;
    int width; // of the rectangle, 30 high
    std::vector<std::pair<gfx::Point, uint32_t>> probes;
};

TEST(WindowBackground, EveryModeDrawsTheCellsWhereThePartsSayAndNothingWithoutAnImage)
{
    // Probes are derived from the 36 x 9 image. Mode 3 tiles, so 2, 38 and 74 are the same image
    // column, 36 apart. Mode 8 centres: the left edge is (60 - 36) / 2 = 12 and the top (30 - 9) /
    // 2 = 10, so (13, 11) falls in the first cell and (46, 18) in the last. Mode 6 leaves the
    // centre out, and modes 0, 10 and 12 draw nothing at the probed points.
    const std::vector<ModeCase> cases = {
        { 1, 60, { { { 2, 15 }, kL }, { { 58, 15 }, kR }, { { 58, 1 }, kTR } } },
        { 2, 60, { { { 2, 2 }, kTL }, { { 30, 15 }, kC }, { { 58, 28 }, kBR } } },
        { 3, 80, { { { 2, 1 }, kTL }, { { 38, 1 }, kTL }, { { 74, 1 }, kTL } } },
        { 4, 60, { { { 2, 1 }, kTL }, { { 30, 15 }, kC }, { { 58, 28 }, kBR }, { { 30, 1 }, kT } } },
        { 5, 60, { { { 2, 1 }, kTL }, { { 30, 15 }, kC }, { { 58, 28 }, kBR } } },
        { 6, 60, { { { 2, 1 }, kTL }, { { 30, 15 }, kClear }, { { 58, 28 }, kBR } } },
        { 7, 60, { { { 2, 1 }, kTL }, { { 30, 15 }, kC }, { { 58, 28 }, kBR }, { { 2, 15 }, kL } } },
        { 8, 60, { { { 2, 2 }, kClear }, { { 30, 15 }, kC }, { { 13, 11 }, kTL }, { { 46, 18 }, kBR } } },
        // Narrower than the rectangle: caps and the middle third tiled.
        { 9, 60, { { { 2, 15 }, kL }, { { 30, 15 }, kC }, { { 58, 15 }, kR } } },
        // At least as wide: stretched, so the bottom row reaches the bottom.
        { 9, 30, { { { 1, 28 }, kBL }, { { 15, 15 }, kC }, { { 28, 28 }, kBR } } },
        { 10, 60, { { { 2, 2 }, kClear }, { { 30, 15 }, kClear } } },
        { 11, 60, { { { 2, 15 }, kL }, { { 30, 15 }, kC }, { { 58, 15 }, kR } } },
        { 0, 60, { { { 30, 15 }, kClear } } },
        { 12, 60, { { { 30, 15 }, kClear } } },
    };
    CxUiHost window;
    // The margins equal the cell size, 12 x 3, so modes that cut the image by margins cut exactly
    // between two colours.
    window.SetBkMargins(CxRect(12, 3, 12, 3));
    auto draw = [&](int width) {
        // Each draw gets a new surface, so a clear probe cannot be spoilt by the mode before. Its
        // 80 pixels hold the widest case.
        auto surface = gfx::Surface::Create(80, 30);
        gfx::HDC dc = gfx::CreateSurfaceDC(surface);
        {
            // The inner scope ends the CxGraphics before the DC it draws on is deleted.
            CxGraphics g(dc, CxRect(0, 0, width, 30));
            window.DrawBackground(&g, CxRect(0, 0, width, 30));
        }
        gfx::DeleteDC(dc);
        return surface;
    };
    // Mode 2 fills the centre once an image is loaded, so a clear pixel here is due to the missing
    // image and not to the mode.
    window.SetBkDrawMode(2);
    EXPECT_EQ(draw(60)->Pixel(30, 15), kClear) << "no image, no background";
    window.SetBkImageFile(CellImage());
    // Stops here if loading failed, because the rows that expect clear pixels would pass without
    // an image.
    ASSERT_TRUE(window.GetBkImage()->IsLoaded());
    for (const ModeCase& c : cases) {
        window.SetBkDrawMode(c.mode);
        auto surface = draw(c.width);
        for (const auto& [at, colour] : c.probes)
            EXPECT_EQ(surface->Pixel(at.x, at.y), colour)
                << "mode " << c.mode << " width " << c.width << " at " << at.x << "," << at.y;
    }
}

TEST_F(WindowPaint, ALayeredWindowWithoutImageIsClearWhereNothingDrawsAndTheImageFillsItWithOne)
{
    Open(true);
    EXPECT_EQ(Shown(60, 40), kClear);
    EXPECT_TRUE(Near(Shown(20, 20), 0xFF0000u));
    win.SetBkDrawMode(2);
    win.SetBkImageFile(CellImage());
    // No redraw is requested by the test, so the setters above must have asked for the new frame
    // themselves.
    Pump();
    // (60, 30) is the middle of the 120 x 60 window, outside the fill, so it shows the image's
    // centre cell.
    EXPECT_EQ(Shown(60, 30) >> 24, 254u) << "the blend's constant alpha over an opaque image";
    EXPECT_TRUE(Near(Shown(60, 30), kC & 0xFFFFFF));
}

TEST_F(WindowPaint, BufferModesKeepOrDropTheCacheAsTold)
{
    struct Row {
        int mode;
        int layersAfterThreeFrames;
        bool frameKept;
        bool cacheKept;
    };
    // Mode 0 builds the background layer once and keeps both frame and cache, mode 1 keeps just
    // the cache, and mode 2 keeps neither and so builds the layer for each of the three frames.
    for (Row row : { Row { 0, 1, true, true }, Row { 1, 1, false, true }, Row { 2, 3, false, false } }) {
        PaintHost w(true);
        w.SetLayerBufferMode(row.mode);
        ASSERT_TRUE(w.Create(0, CxRect(400, 300, 520, 360), L"modes", ui::WS_VISIBLE | ui::WS_POPUP, 0));
        Pump();
        // Creation gave the first frame. Pumping after each Redraw lets both become frames of
        // their own, which makes three.
        for (int i = 0; i < 2; ++i) {
            w.Redraw();
            Pump();
        }
        EXPECT_EQ(w.LayeredFrameCount(), 3);
        EXPECT_EQ(w.backgroundLayers, row.layersAfterThreeFrames) << "mode " << row.mode;
        EXPECT_EQ(w.GetLayerBuffers()->HasFrame(), row.frameKept) << "mode " << row.mode;
        EXPECT_EQ(w.GetLayerBuffers()->HasCache(), row.cacheKept) << "mode " << row.mode;
        // A new size drops whatever was kept.
        ui::SetWindowPos(w.GetHwnd(), 0, 0, 0, 100, 50, ui::SWP_NOMOVE | ui::SWP_NOZORDER);
        // Checked before any Pump, so the size change itself must drop the cache and not the next
        // frame.
        EXPECT_FALSE(w.GetLayerBuffers()->HasCache());
        w.Destroy();
        Pump();
    }
}

TEST_F(WindowPaint, AFailedDirect2DUpdateTurnsLayeredOffAndTheNextPaintIsAnOrdinaryOne)
{
    win.EnableD2D(true);
    Open(true);
    EXPECT_TRUE(Near(Shown(20, 20), 0xFF0000u)) << "the Direct2D frame shows";
    // The fault covers this single update and is lifted before Pump, so what follows shows the
    // lasting effect of one failure.
    gfx::TestFaults().layeredUpdate = true;
    win.RedrawLayered();
    gfx::TestFaults().layeredUpdate = false;
    Pump();
    EXPECT_FALSE(win.IsLayered());
    // The window style must go along with the flag, or the two would disagree about how the window
    // is painted.
    EXPECT_EQ(ui::GetWindowExStyle(win.GetHwnd()) & ui::WS_EX_LAYERED, 0u);
    Paint();
    // The comparison is exact, as an ordinary paint is not scaled by the blend's alpha.
    EXPECT_EQ(Painted(20, 20) & 0xFFFFFF, 0xFF0000u) << "an ordinary paint";
}

TEST_F(WindowPaint, ADirect3DWindowWhoseLayeredUpdateFailsGoesOnWithTheOtherPaths)
{
    win.EnableD3D(true);
    Open(true);
    // Makes sure the device exists, as the other paths could show the same red pixel without it.
    ASSERT_TRUE(win.GetD3DRender()->IsCreated());
    EXPECT_TRUE(Near(Shown(20, 20), 0xFF0000u)) << "the back buffer's frame shows";
    gfx::TestFaults().layeredUpdate = true;
    win.RedrawLayered();
    gfx::TestFaults().layeredUpdate = false;
    EXPECT_FALSE(win.IsD3DEnabled());
    EXPECT_TRUE(win.IsLayered()) << "Direct3D goes, layered stays";
    // Taken after the failure and before Pump, so the increase by one is the frame that the failed
    // update asked for.
    int frames = win.LayeredFrameCount();
    Pump();
    EXPECT_EQ(win.LayeredFrameCount(), frames + 1) << "another frame was asked for";
    EXPECT_TRUE(Near(Shown(20, 20), 0xFF0000u));
    EXPECT_EQ(Shown(60, 40), kClear);
}

TEST_F(WindowPaint, OpaqueDirect3DPresentsReachTheWindowAndAFailedDeviceFallsBackAtOnce)
{
    win.EnableD3D(true);
    win.SetBkColor(0xFF00FF00);
    Open(false);
    ASSERT_TRUE(win.IsD3DEnabled());
    Paint();
    Pump();
    EXPECT_EQ(Painted(20, 20) & 0xFFFFFF, 0xFF0000u);

    gfx::TestFaults().createDevice = true;
    // Enabling again while the device fault is on must fail at once, before any paint. The fault
    // stays on during the next Paint, so its pixels cannot come from a new device.
    win.EnableD3D(true);
    EXPECT_FALSE(win.IsD3DEnabled()) << "0x1302 came back";
    Paint();
    EXPECT_EQ(Painted(20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Painted(60, 40) & 0xFFFFFF, 0x00FF00u) << "the GDI path fills the colour";
}

TEST_F(WindowPaint, TheGdiHandlerRunsTheHooksInOrderAndDrawsTheBorderOnlyWithoutAnImage)
{
    win.SetDrawBorder(true);
    win.SetBorderColor(0xFF0000FF);
    win.SetBkColor(0xFF00FF00);
    Open(false);
    // Opening the window has already painted and logged, so the list is emptied to hold one paint.
    win.order.clear();
    Paint();
    // The hooks are not nested: the DC hook comes first both before and after the controls.
    EXPECT_EQ(win.order, (std::vector<std::string> { "PrePaintDc", "PrePaint", "controls", "PostPaintDc", "PostPaint" }));
    // The background has no blue, so blue at the edge comes from the border. The limit of 0x40
    // also accepts an edge pixel blended with the green.
    EXPECT_GE(Painted(0, 30) & 0xFF, 0x40u) << std::hex << Painted(0, 30) << ": the border";
    EXPECT_EQ(Painted(60, 30) & 0xFFFFFF, 0x00FF00u) << "the background colour";

    win.SetBkImageFile(CellImage());
    Paint();
    // This pixel was bluish a moment ago; the left cell's colour has no blue, so an exact match
    // also shows that the border is gone.
    EXPECT_EQ(Painted(0, 30) & 0xFFFFFF, kL & 0xFFFFFF) << "nine-grid of thirds, no border";
    EXPECT_EQ(Painted(60, 30) & 0xFFFFFF, kC & 0xFFFFFF);
}

TEST_F(WindowPaint, PrintClientHandsTheHookAWhiteMemoryDcAndCopiesItIntoTheGivenOne)
{
    Open(false);
    auto target = gfx::Surface::Create(120, 60);
    gfx::HDC dc = gfx::CreateSurfaceDC(target);
    ui::SendMessage(win.GetHwnd(), ui::WM_PRINTCLIENT, reinterpret_cast<ui::WPARAM>(dc), 0);
    gfx::DeleteDC(dc);
    EXPECT_EQ(win.printed, 1);
    EXPECT_EQ(target->Pixel(1, 1) & 0xFFFFFF, 0xFF0000u) << "the hook's drawing";
    // The target began clear, so white at a point the hook does not touch must have come with the
    // copy.
    EXPECT_EQ(target->Pixel(60, 30) & 0xFFFFFF, 0xFFFFFFu) << "white elsewhere";
    EXPECT_EQ(win.GetUpdateRect(), CxRect(0, 0, 120, 60));
}

// The fraction is sin(i / 15 * 90 degrees): step 5 is sin 30 = 0.5 and step 10 is sin 60 =
// 0.8660254. Showing with edge 2 moves the right side, 100 + 200 * 0.5 = 200, while hiding with it
// moves the left. Distances are truncated: 100 * 0.866 gives 86, hence a top of 186 and a bottom
// of 114.
TEST(WindowAnimationSteps, FifteenStepsFollowTheQuarterSineWithTheEdgesThatMove)
{
    struct Row {
        bool show;
        int edges;
        int i;
        float s;
        ui::RECT rect;
    };
    const ui::RECT window { 100, 100, 300, 200 };
    const std::vector<Row> rows = {
        { true, 2, 0, 0.0f, { 100, 100, 100, 200 } },
        { true, 2, 5, 0.5f, { 100, 100, 200, 200 } },
        { true, 2, 15, 1.0f, { 100, 100, 300, 200 } },
        { true, 1, 5, 0.5f, { 200, 100, 300, 200 } },
        // Bottom first, then the top from the new bottom.
        { true, 4 | 8, 15, 1.0f, { 100, 100, 300, 150 } },
        { true, 4 | 8, 5, 0.5f, { 100, 100, 300, 125 } },
        { false, 2, 15, 1.0f, { 300, 100, 300, 200 } },
        { false, 4, 10, 0.8660254f, { 100, 186, 300, 200 } },
        { false, 8, 10, 0.8660254f, { 100, 100, 300, 114 } },
    };
    for (const Row& r : rows) {
        CxAnimateParams p(r.show);
        p.edges = r.edges;
        int w = window.Width(), h = window.Height();
        if ((p.edges & 7) == 7)
            w /= 2;
        // With both vertical bits set each edge covers half the height, and the step function
        // expects the caller to have halved it: 100 becomes 50, so the last bottom is 150.
        if ((p.edges & 12) == 12)
            h /= 2;
        ui::RECT out {};
        float s = UiLib::AnimationStep(p, window, w, h, r.i, &out);
        EXPECT_NEAR(s, r.s, 1e-6) << "step " << r.i;
        EXPECT_EQ(out.left, r.rect.left) << "step " << r.i << " edges " << r.edges;
        EXPECT_EQ(out.top, r.rect.top) << "step " << r.i << " edges " << r.edges;
        EXPECT_EQ(out.right, r.rect.right) << "step " << r.i << " edges " << r.edges;
        EXPECT_EQ(out.bottom, r.rect.bottom) << "step " << r.i << " edges " << r.edges;
    }
}

TEST_F(WindowPaint, TheAnimationStopsAtTheLastStepOrAtTheFirstStepPastTheStopFraction)
{
    Open(true);
    CxAnimateParams p(true);
    p.edges = 2;
    p.fade = 1;
    // No delay between steps keeps the test from waiting. AnimateWindow returns after its last
    // step, so the rectangle can be read at once.
    p.stepDelayMs = 0;
    win.AnimateWindow(p);
    ui::RECT r {};
    ui::GetWindowRect(win.GetHwnd(), &r);
    EXPECT_EQ(r.Width(), 120) << "i = 15, s = 1";
    EXPECT_EQ(Shown(20, 20) >> 24, 254u) << "the end alpha";

    p.stopFraction = 0.5f;
    win.AnimateWindow(p);
    ui::GetWindowRect(win.GetHwnd(), &r);
    float s = 0;
    int stop = 0;
    // Finds the expected stop with the window's own step function. At step 5 the sine is 0.5 give
    // or take float rounding, so the stop may be step 5, width 60, or step 6, width 70; computing
    // it avoids fixing either.
    for (int i = 0; i <= 15; ++i) {
        ui::RECT step {};
        s = UiLib::AnimationStep(p, ui::RECT { 400, 300, 520, 360 }, 120, 60, i, &step);
        if (s >= 0.5f) {
            stop = step.Width();
            break;
        }
    }
    EXPECT_GE(s, 0.5f);
    EXPECT_EQ(r.Width(), stop);
    // Without this, an animation that ignored the stop fraction could go unnoticed if the loop had
    // also run to full width.
    EXPECT_LT(r.Width(), 120);
}

} // namespace
