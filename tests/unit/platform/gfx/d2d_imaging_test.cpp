#include "platform/gfx/d2d.h"
#include "platform/gfx/faults.h"
#include "platform/gfx/gdi.h"

#include <gtest/gtest.h>

using namespace gfx;

namespace {

TEST(D2DImaging, BitmapsCopyToAndFromTargetsAndImagingBitmaps)
{
    d2d::Factory* f = nullptr;
    ASSERT_EQ(d2d::D2D1CreateFactory(0, &f), 0);
    d2d::DCRenderTarget* rt = nullptr;
    f->CreateDCRenderTarget({}, &rt);
    auto window = Surface::Create(40, 40);
    window->SetPixel(15, 12, 0xFF0000FF);
    HDC dc = CreateSurfaceDC(window);
    Rect area { 10, 10, 40, 40 };
    rt->BindDC(dc, &area);

    // The target's pixels under a rectangle of its own coordinates.
    SurfacePtr wic;
    d2d::ImagingFactory imaging;
    ASSERT_EQ(imaging.CreateBitmap(8, 8, &wic), 0);
    d2d::Bitmap* copy = nullptr;
    ASSERT_EQ(rt->CreateBitmapFromWicBitmap(wic, &copy), 0);
    d2d::Point2U at { 0, 0 };
    d2d::RectU from { 4, 1, 12, 9 };
    ASSERT_EQ(copy->CopyFromRenderTarget(&at, rt, &from), 0);
    EXPECT_EQ(copy->Pixels()->Pixel(1, 1), 0xFF0000FFu);

    // A target on the imaging bitmap draws into its pixels.
    d2d::RenderTarget* onWic = nullptr;
    ASSERT_EQ(f->CreateWicBitmapRenderTarget(wic, {}, &onWic), 0);
    onWic->BeginDraw();
    d2d::RectF whole { 0, 0, 8, 8 };
    onWic->DrawBitmap(copy, &whole, 1.0f, nullptr);
    onWic->EndDraw();
    EXPECT_EQ(wic->Pixel(1, 1), 0xFF0000FFu);

    // The fault makes the imaging bitmap refuse to become a target's bitmap.
    TestFaults().wicBitmapToD2D = true;
    d2d::Bitmap* refused = nullptr;
    EXPECT_LT(rt->CreateBitmapFromWicBitmap(wic, &refused), 0);
    EXPECT_EQ(refused, nullptr);
    ResetTestFaults();

    onWic->Release();
    copy->Release();
    rt->Release();
    f->Release();
    DeleteDC(dc);
}

} // namespace
