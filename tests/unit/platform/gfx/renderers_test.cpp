/*
 * Draws small scenes through the GDI+, Direct3D 9 and Direct2D style interfaces and reads single
 * pixels back from the surface behind each target. Colours are compared exactly where a shape
 * covers a pixel fully, and within a tolerance where a gradient or a blend decides them. Failures
 * are provoked by setting flags in the object that TestFaults() returns; the flags are shared
 * state, so the tests that set them run on a fixture which resets them afterwards. Direct3D and
 * Direct2D objects are let go by explicit Release calls.
 */
#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/faults.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/system.h"
#include "probe.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

// TearDown also runs when an ASSERT leaves the test body early, so a fault that was switched on
// can't reach the next test.
struct FaultReset : ::testing::Test {
    void TearDown() override { ResetTestFaults(); }
};

d3d::PresentParameters Params(uint32_t w, uint32_t h, bool multisample)
{
    d3d::PresentParameters p;
    p.windowed = true;
    p.backBufferCount = 1;
    p.backBufferWidth = w;
    p.backBufferHeight = h;
    p.backBufferFormat = d3d::D3DFMT_A8R8G8B8;
    p.swapEffect = d3d::D3DSWAPEFFECT_DISCARD;
    // The two settings exclude each other, because Direct3D 9 does not allow a lockable back
    // buffer together with multisampling. A caller gets either four samples or a buffer it can
    // lock.
    p.multiSampleType = multisample ? 4 : 0;
    p.flags = multisample ? 0 : d3d::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return p;
}

} // namespace

TEST(GdiPlus, ClipGradientAndColourMatrix)
{
    Bitmap bmp(20, 20);
    Graphics g(&bmp);
    // In this mode pixel edges lie on whole coordinates, so a rectangle from 0 to 10 covers
    // columns 0 to 9 fully. The exact colour checks below need that.
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    g.SetClip(RectF { 0, 0, 10, 20 });
    // The intersection leaves x 0 to 10 and y 5 to 15. Of the three probes (2, 7) is inside, (2,
    // 2) is above it and (12, 7) is to its right.
    g.SetClip(RectF { 0, 5, 20, 10 }, CombineModeIntersect);
    SolidBrush red(Argb(255, 255, 0, 0));
    g.FillRectangle(&red, { 0, 0, 20, 20 });
    EXPECT_EQ(bmp.Pixels()->Pixel(2, 7), 0xFFFF0000u);
    EXPECT_EQ(bmp.Pixels()->Pixel(2, 2), 0u);
    EXPECT_EQ(bmp.Pixels()->Pixel(12, 7), 0u);
    Region saved;
    g.GetClip(&saved);
    EXPECT_FALSE(saved.IsInfinite());
    // The gradient below is read down to row 19 and across to column 19, which the clip would have
    // kept empty.
    g.ResetClip();

    // A linear ramp taken at pixel centres gives a blue of about 19 in row 1 (1.5 / 20 * 255), 134
    // in row 10 and 249 in row 19, which is where the limits below come from.
    LinearGradientBrush grad({ 0, 0, 20, 20 }, Argb(255, 0, 0, 0), Argb(255, 0, 0, 255), LinearGradientModeVertical);
    g.FillRectangle(&grad, { 0, 0, 20, 20 });
    EXPECT_LT(probe::Bc(bmp.Pixels()->Pixel(5, 1)), 30u);
    EXPECT_NEAR(probe::Bc(bmp.Pixels()->Pixel(5, 10)), 128, 10);
    EXPECT_GT(probe::Bc(bmp.Pixels()->Pixel(5, 19)), 225u);
    EXPECT_EQ(bmp.Pixels()->Pixel(0, 10), bmp.Pixels()->Pixel(19, 10)); // vertical only

    // A colour matrix that halves alpha and swaps red into blue.
    Bitmap src(2, 2);
    src.Pixels()->Fill(0xFFFF0000);
    Bitmap dst(2, 2);
    Graphics gd(&dst);
    // Rows are input channels and columns are outputs, in the order red, green, blue, alpha,
    // constant. Entry [0][2] feeds red into blue; with [0][0] left at zero, no red remains.
    ColorMatrix m {};
    m.m[0][2] = 1;
    m.m[3][3] = 0.5f;
    m.m[4][4] = 1;
    ImageAttributes attrs;
    attrs.SetColorMatrix(&m);
    gd.DrawImage(&src, { 0, 0, 2, 2 }, 0, 0, 2, 2, &attrs);
    // GetPixel gives the colour without premultiplied alpha, so blue is still about 255 at half
    // alpha; the premultiplied word in the surface would hold about 128.
    Argb c = dst.GetPixel(1, 1);
    EXPECT_NEAR(c.GetA(), 128, 2);
    EXPECT_EQ(c.GetR(), 0);
    EXPECT_NEAR(c.GetB(), 255, 2);
}

TEST(GdiPlus, GraphicsWithoutTargetFailsAndDrawsNothing)
{
    // The object is constructed all the same, and each later call has to report the missing
    // target, even a setter that draws nothing.
    Graphics g(static_cast<Image*>(nullptr));
    SolidBrush b(Argb(255, 1, 2, 3));
    EXPECT_EQ(g.FillRectangle(&b, { 0, 0, 5, 5 }), InvalidParameter);
    EXPECT_EQ(g.SetSmoothingMode(SmoothingModeHighQuality), InvalidParameter);
    EXPECT_EQ(g.GetHDC(), nullptr);
}

TEST(GdiPlus, PathsArcsAndPies)
{
    Bitmap bmp(40, 40);
    Graphics g(&bmp);
    g.SetSmoothingMode(SmoothingModeHighQuality);
    g.SetPixelOffsetMode(PixelOffsetModeHighQuality);
    SolidBrush blue(Argb(255, 0, 0, 255));
    // A quarter pie from 0 to 90 degrees: the lower right quarter on screen.
    g.FillPie(&blue, { 0, 0, 40, 40 }, 0, 90);
    // The circle has its centre at (20, 20) and a radius of 20, and angles run clockwise because y
    // grows downwards. (28, 28) is about 12 from the centre; (38, 38) is about 26 away and so
    // outside, although it is in the right quarter.
    EXPECT_EQ(bmp.Pixels()->Pixel(28, 28), 0xFF0000FFu);
    EXPECT_EQ(bmp.Pixels()->Pixel(10, 10), 0u);
    EXPECT_EQ(bmp.Pixels()->Pixel(28, 10), 0u);
    EXPECT_EQ(bmp.Pixels()->Pixel(38, 38), 0u); // outside the circle
}

TEST(GdiPlus, StringsLandInTheirLayoutWithTheRequestedAlignment)
{
    for (auto align : { StringAlignmentNear, StringAlignmentCenter, StringAlignmentFar }) {
        Bitmap bmp(200, 40);
        Graphics g(&bmp);
        // A negative height gives the character height rather than the cell height, as in the
        // Win32 LOGFONT.
        LogFont lf { .height = -14, .weight = 400, .faceName = L"微软雅黑" };
        HDC dc = g.GetHDC();
        Font font(dc, &lf);
        // The DC serves only to create the font. It goes back before any drawing, since GDI+ keeps
        // a Graphics busy while its HDC is out.
        g.ReleaseHDC(dc);
        ASSERT_EQ(font.GetLastStatus(), Ok);
        StringFormat fmt;
        fmt.SetAlignment(align);
        fmt.SetLineAlignment(StringAlignmentCenter);
        SolidBrush black(Argb(255, 0, 0, 0));
        // The layout spans x 20 to 180 and y 5 to 35, with its middle at x 100; the ink checks
        // below are these edges, with a few pixels allowed for the space beside the glyphs.
        RectF layout { 20, 5, 160, 30 };
        g.DrawString(L"欢迎 Hello", &font, layout, &fmt, &black);
        Rect ink = probe::InkBox(*bmp.Pixels(), 0);
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GE(ink.left, 20);
        EXPECT_LE(ink.right, 180);
        EXPECT_GE(ink.top, 5);
        EXPECT_LE(ink.bottom, 35);
        double mid = (ink.left + ink.right) / 2.0;
        if (align == StringAlignmentNear) {
            EXPECT_LT(ink.left, 24);
        }
        if (align == StringAlignmentCenter) {
            EXPECT_NEAR(mid, 100, 3);
        }
        if (align == StringAlignmentFar) {
            EXPECT_GT(ink.right, 176);
        }
        RectF measured;
        g.MeasureString(L"欢迎 Hello", &font, layout, &fmt, &measured);
        EXPECT_NEAR(measured.width, ink.right - ink.left, 4);
    }
}

TEST_F(FaultReset, D3DDeviceCreationFaultsAndMultisampleFallback)
{
    TestFaults().direct3DCreate = true;
    EXPECT_EQ(d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION), nullptr);
    ResetTestFaults();
    d3d::Direct3D9* d3d9 = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    ASSERT_NE(d3d9, nullptr);
    TestFaults().multisample = true;
    EXPECT_LT(d3d9->CheckDeviceMultiSampleType(0, d3d::D3DDEVTYPE_HAL, d3d::D3DFMT_X8R8G8B8, false, 4, nullptr), 0);
    // HAL creation now fails, and the same parameters succeed with the REF type, which is how a
    // caller falls back. The multisample fault is still on and the parameters ask for four
    // samples, so that fault decides the check above but not this creation.
    TestFaults().halDevice = true;
    auto p = Params(10, 10, true);
    d3d::Device9* dev = nullptr;
    EXPECT_LT(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &p, &dev), 0);
    ASSERT_EQ(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_REF, 1, 0x20, &p, &dev), 0);
    EXPECT_EQ(dev->DeviceType(), d3d::D3DDEVTYPE_REF);
    // A multisampled back buffer gives no DC; a lockable render target does.
    d3d::Surface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, d3d::D3DBACKBUFFER_TYPE_MONO, &bb);
    HDC dc = nullptr;
    EXPECT_LT(bb->GetDC(&dc), 0);
    d3d::Surface9* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(10, 10, d3d::D3DFMT_A8R8G8B8, 0, 0, true, &rt, nullptr), 0);
    EXPECT_EQ(rt->GetDC(&dc), 0);
    rt->ReleaseDC(dc);
    rt->Release();
    bb->Release();
    // The fault is switched on while the device is alive, and both the start of a scene and
    // Present have to report the loss.
    TestFaults().deviceLost = true;
    EXPECT_EQ(dev->BeginScene(), d3d::D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, 0, nullptr), d3d::D3DERR_DEVICELOST);
    dev->Release();
    d3d9->Release();
}

TEST_F(FaultReset, D3DClearTrianglesLinesAndSprites)
{
    d3d::Direct3D9* d3d9 = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    auto p = Params(40, 40, false);
    d3d::Device9* dev = nullptr;
    ASSERT_EQ(d3d9->CreateDevice(0, d3d::D3DDEVTYPE_HAL, 1, 0x20, &p, &dev), 0);
    // This refers to the surface of the current target. It is not used after Reset; the new size
    // is read through Target() again.
    const Surface& bb = *dev->Target()->Pixels();
    d3d::Viewport vp { 10, 10, 20, 20, 0, 1 };
    dev->SetViewport(&vp);
    dev->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    EXPECT_EQ(bb.Pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(bb.Pixel(5, 5), 0u); // outside the viewport

    // A two-colour strip blends top to bottom; vertices are in target pixels.
    dev->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
    dev->SetFVF(d3d::D3DFVF_XYZRHW | d3d::D3DFVF_DIFFUSE);
    // Strip order: two red vertices on top, two blue ones below, with the middle two shared by
    // both triangles. Halfway down, at row 20, red has fallen to about 128. The stride of 20 bytes
    // is four floats and a colour word.
    d3d::ColorVertex v[4] = { { 10, 10, 0, 1, 0xFFFF0000 }, { 30, 10, 0, 1, 0xFFFF0000 }, { 10, 30, 0, 1, 0xFF0000FF }, { 30, 30, 0, 1, 0xFF0000FF } };
    ASSERT_EQ(dev->DrawPrimitiveUP(d3d::D3DPT_TRIANGLESTRIP, 2, v, 20), 0);
    EXPECT_GT(probe::Rc(bb.Pixel(20, 11)), 200u);
    EXPECT_GT(probe::Bc(bb.Pixel(20, 29)), 200u);
    EXPECT_NEAR(probe::Rc(bb.Pixel(20, 20)), 128, 20);

    // Lines are relative to the viewport.
    d3d::Line9* line = nullptr;
    d3d::D3DXCreateLine(dev, &line);
    line->Begin();
    // With the viewport's corner at (10, 10), y 5 lands on row 15 and x 0 to 20 on columns 10 to
    // 30.
    d3d::Vector2 pts[2] = { { 0, 5 }, { 20, 5 } };
    line->Draw(pts, 2, 0xFFFFFFFF);
    line->End();
    EXPECT_EQ(bb.Pixel(20, 15), 0xFFFFFFFFu);

    // A sprite with a scaling transform.
    d3d::Texture9* tex = nullptr;
    dev->CreateTexture(2, 2, 1, 0, d3d::D3DFMT_A8R8G8B8, 1, &tex, nullptr);
    d3d::LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), 0);
    // Rows are stepped by the pitch in bytes, which may be larger than the 8 bytes of two pixels;
    // hence the byte pointer before the cast to words.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = 0xFF123456;
    tex->UnlockRect(0);
    d3d::Sprite9* sprite = nullptr;
    d3d::D3DXCreateSprite(dev, &sprite);
    // The line needed the small viewport; the sprite is checked from the corner of the target, so
    // the viewport goes back to the full 40 x 40.
    vp = { 0, 0, 40, 40, 0, 1 };
    dev->SetViewport(&vp);
    d3d::Matrix m;
    // Scaling by 4 makes the 2 x 2 texture cover 8 x 8 pixels: (6, 6) is inside and (9, 9)
    // outside.
    m.m11 = m.m22 = 4;
    sprite->SetTransform(&m);
    sprite->Begin(d3d::D3DXSPRITE_ALPHABLEND);
    sprite->Draw(tex, nullptr, nullptr, nullptr, 0xFFFFFFFF);
    sprite->End();
    EXPECT_EQ(bb.Pixel(6, 6), 0xFF123456u);
    EXPECT_NE(bb.Pixel(9, 9), 0xFF123456u);
    // Sprite, texture and line go before the Reset below, because in Direct3D 9 a reset fails
    // while default-pool resources are still held.
    sprite->Release();
    tex->Release();
    line->Release();

    auto p2 = Params(60, 30, false);
    ASSERT_EQ(dev->Reset(&p2), 0);
    EXPECT_EQ(dev->Target()->Pixels()->Width(), 60);
    EXPECT_EQ(dev->ResetCount(), 1);
    dev->Release();
    d3d9->Release();
}

TEST_F(FaultReset, D2DTargetsClipsAndArcs)
{
    d2d::Factory* f = nullptr;
    TestFaults().d2dFactory = true;
    EXPECT_LT(d2d::D2D1CreateFactory(0, &f), 0);
    EXPECT_EQ(f, nullptr);
    ResetTestFaults();
    ASSERT_EQ(d2d::D2D1CreateFactory(0, &f), 0);
    d2d::DCRenderTarget* rt = nullptr;
    f->CreateDCRenderTarget({}, &rt);
    auto surface = Surface::Create(60, 60);
    HDC dc = CreateSurfaceDC(surface);
    Rect area { 10, 10, 50, 50 };
    rt->BindDC(dc, &area);
    rt->BeginDraw();
    d2d::SolidColorBrush* b = nullptr;
    rt->CreateSolidColorBrush({ 1, 0, 0, 1 }, &b);
    // Drawing coordinates count from the bound area, so the clip covers surface columns 10 to 30.
    // The probe at (35, 12) lies in the filled rectangle, and only the clip keeps it empty.
    rt->PushAxisAlignedClip({ 0, 0, 20, 40 }, d2d::D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    rt->FillRectangle({ 0, 0, 40, 40 }, b);
    rt->PopAxisAlignedClip();
    EXPECT_EQ(surface->Pixel(12, 12), 0xFFFF0000u); // origin of the bound area
    EXPECT_EQ(surface->Pixel(35, 12), 0u);          // clipped
    EXPECT_EQ(surface->Pixel(5, 5), 0u);            // outside the area
    // The first fill also covered (18, 30), which is probed below. Without this clear, that check
    // would pass even if the geometry drew nothing.
    rt->Clear(nullptr);
    // A clockwise half circle from the bottom to the top of its left side.
    d2d::PathGeometry* geo = nullptr;
    f->CreatePathGeometry(&geo);
    d2d::GeometrySink* sink = nullptr;
    geo->Open(&sink);
    sink->BeginFigure({ 20, 40 }, d2d::D2D1_FIGURE_BEGIN_FILLED);
    // The arc runs from (20, 40) to (20, 0) around (20, 20). With y downwards, clockwise from the
    // bottom passes the left side, and closing the figure adds the straight edge at x 20.
    sink->AddArc({ { 20, 0 }, { 20, 20 }, 0, d2d::D2D1_SWEEP_DIRECTION_CLOCKWISE, d2d::D2D1_ARC_SIZE_SMALL });
    sink->EndFigure(d2d::D2D1_FIGURE_END_CLOSED);
    sink->Close();
    sink->Release();
    rt->FillGeometry(geo, b);
    EXPECT_EQ(surface->Pixel(10 + 8, 10 + 20), 0xFFFF0000u); // left half filled
    EXPECT_EQ(surface->Pixel(10 + 32, 10 + 20), 0u);
    EXPECT_EQ(rt->EndDraw(), 0);
    // The first EndDraw closed the drawing, so a second one without a new BeginDraw is a call in
    // the wrong state.
    EXPECT_EQ(rt->EndDraw(), d2d::D2DERR_WRONG_STATE);
    geo->Release();
    b->Release();
    rt->Release();
    f->Release();
    DeleteDC(dc);
}

TEST(SystemFacilities, DisplayRequestsAndMissingLibraries)
{
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    // The call returns the state it replaces, so this one sets ES_CONTINUOUS and hands back the
    // flags of the call before. It also drops the display request, which leaves no request behind
    // for later tests.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    EXPECT_EQ(CurrentExecutionState(), ES_CONTINUOUS);
    EXPECT_EQ(LoadSystemLibrary(L"dwmapi.dll"), nullptr);
}
