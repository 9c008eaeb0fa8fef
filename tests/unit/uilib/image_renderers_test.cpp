// The web-view renderers over a fake view: each paint mode on each back end,
// buffers made again only when the size changes, pixels asked for only while
// dirty, the 3-D sprite scale, and the owner's switch of renderer kinds.

#include "uilib/paint/renderers.h"

#include "paint_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using painttest::Canvas;
using painttest::FakeWindows;
using painttest::Tech;

namespace {

// A view of w x h pixels: its DC holds a DIB section whose pixel (x, y) is
// opaque with red = x * 8, green = y * 8, blue = the paint generation; paint
// calls fill a buffer the same way.
class FakeView : public UiLib::IWebView {
public:
    FakeView(int w, int h) : width(w), height(h)
    {
        m_dc = gfx::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        m_bitmap = gfx::CreateDIBSection(w, -h, &bits);
        gfx::SelectObject(m_dc, m_bitmap);
        m_bits = static_cast<uint8_t*>(bits);
        Fill(m_bits, w * 4, w, h);
    }
    ~FakeView() override
    {
        gfx::DeleteDC(m_dc);
        gfx::DeleteObject(m_bitmap);
    }
    gfx::HDC GetViewDC() override { return m_dc; }
    void RepaintIfNeeded() override { ++repaints; }
    int GetWidth() override { return width; }
    void PaintInto(void* bits, int pitch, int paintMode) override
    {
        ++paints;
        lastMode = paintMode;
        lastPitch = pitch;
        Fill(static_cast<uint8_t*>(bits), pitch, width, height);
    }
    static uint32_t Colour(int x, int y, int generation)
    {
        return 0xFF000000u | uint32_t((x * 8) & 0xFF) << 16 | uint32_t((y * 8) & 0xFF) << 8 | uint32_t(generation & 0xFF);
    }

    int width, height;
    int paints { 0 }, repaints { 0 }, lastMode { 0 }, lastPitch { 0 };
    int generation { 1 };

private:
    void Fill(uint8_t* bits, int pitch, int w, int h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = Colour(x, y, generation);
                std::memcpy(bits + size_t(y) * pitch + size_t(x) * 4, &v, 4);
            }
        if (bits == m_bits) {
            if (auto s = gfx::DcSurface(m_dc))
                s->MarkDirty();
        }
    }
    gfx::HDC m_dc { nullptr };
    gfx::HBITMAP m_bitmap { nullptr };
    uint8_t* m_bits { nullptr };
};

struct RendererDeleter {
    void operator()(CRender* r) const { r->Release(); }
};

template <class R>
std::unique_ptr<R, RendererDeleter> Make(int owner = 7)
{
    std::unique_ptr<R, RendererDeleter> r(new R);
    r->Init(owner);
    return r;
}

} // namespace

TEST(Renderers, KindsAndInit)
{
    auto gdi = Make<CRenderGDI>(42);
    auto d2d = Make<CRenderD2D>();
    auto d3d = Make<CRenderD3D>();
    EXPECT_EQ(gdi->GetInitFlag(), 42);
    EXPECT_FALSE(gdi->IsDirty());
    EXPECT_TRUE(d2d->IsDirty());
    EXPECT_TRUE(d3d->IsDirty());
    EXPECT_TRUE(d3d->IsD3D() && !d3d->IsD2D());
    EXPECT_TRUE(d2d->IsD2D() && !d2d->IsD3D());
    EXPECT_FALSE(gdi->IsD2D() || gdi->IsD3D());
    // A second Init (a new host) keeps the buffer.
    gdi->Resize(10, 10);
    gfx::HBITMAP bitmap = gdi->Bitmap();
    gdi->Init(43);
    EXPECT_EQ(gdi->Bitmap(), bitmap);
    EXPECT_EQ(gdi->GetInitFlag(), 43);
}

TEST(Renderers, GdiBufferModeMakesItsBufferOnlyWhenTheSizeChanges)
{
    FakeWindows windows;
    FakeView view(30, 20);
    auto r = Make<CRenderGDI>();
    CxRect rect(5, 4, 35, 24);
    {
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        r->Draw(c.g.get(), &rect, &view, 200);
        EXPECT_EQ(view.paints, 1);
        EXPECT_EQ(view.lastMode, 200);
        EXPECT_EQ(view.lastPitch, 30 * 4);
        EXPECT_EQ(c.At(5 + 3, 4 + 2), FakeView::Colour(3, 2, 1));
        EXPECT_EQ(c.At(2, 2) >> 24, 0u);
        EXPECT_FALSE(r->IsDirty());
    }
    gfx::HBITMAP first = r->Bitmap();
    {
        // Same size, not dirty: no new buffer, no paint call, the old pixels again.
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        view.generation = 2;
        r->Draw(c.g.get(), &rect, &view, 200);
        EXPECT_EQ(view.paints, 1);
        EXPECT_EQ(r->Bitmap(), first);
        EXPECT_EQ(c.At(8, 6), FakeView::Colour(3, 2, 1));
    }
    {
        // Dirty: painted again into the same buffer.
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        r->SetDirty(true);
        r->OnPaintUpdated(nullptr);
        r->Draw(c.g.get(), &rect, &view, 200);
        EXPECT_EQ(view.paints, 2);
        EXPECT_EQ(r->Bitmap(), first);
        EXPECT_EQ(c.At(8, 6), FakeView::Colour(3, 2, 2));
    }
    {
        // Another size: a new buffer, dirty again, painted.
        view.width = 20; // the owner sizes its view to the rectangle
        view.height = 10;
        CxRect smaller(0, 0, 20, 10);
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        r->Draw(c.g.get(), &smaller, &view, 200);
        EXPECT_EQ(view.paints, 3);
        EXPECT_NE(r->Bitmap(), nullptr);
    }
}

TEST(Renderers, GdiViewModesCopyOrStretch)
{
    FakeWindows windows;
    FakeView view(20, 10);
    auto r = Make<CRenderGDI>();
    CxRect rect(0, 0, 40, 20);
    {
        // paintMode 0 copies 1:1 and clips to the rectangle.
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        CxRect clipped(0, 0, 10, 5);
        r->Draw(c.g.get(), &clipped, &view, 0);
        EXPECT_EQ(view.repaints, 1);
        EXPECT_EQ(view.paints, 0);
        EXPECT_EQ(c.At(9, 4), FakeView::Colour(9, 4, 1));
        EXPECT_EQ(c.At(12, 4) >> 24, 0u);
    }
    {
        // paintMode -1 stretches the view bitmap to the rectangle.
        Canvas c(Tech::GdiPlus, windows, 60, 40);
        r->Draw(c.g.get(), &rect, &view, -1);
        uint32_t p = c.At(31, 15);
        EXPECT_EQ(p >> 24, 255u);
        EXPECT_NEAR(int((p >> 16) & 0xFF), 15 * 8, 12);
        EXPECT_NEAR(int((p >> 8) & 0xFF), 7 * 8, 12);
    }
}

TEST(Renderers, Direct2DModes)
{
    FakeWindows windows;
    FakeView view(30, 20);
    auto r = Make<CRenderD2D>();
    CxRect rect(0, 0, 30, 20);
    {
        Canvas c(Tech::D2D, windows, 60, 40);
        r->Draw(c.g.get(), &rect, &view, 200);
        c.g->EndDraw();
        EXPECT_EQ(view.paints, 1);
        EXPECT_EQ(c.At(3, 2), FakeView::Colour(3, 2, 1));
    }
    gfx::Surface* wic = r->WicBitmap().get();
    {
        Canvas c(Tech::D2D, windows, 60, 40);
        r->Draw(c.g.get(), &rect, &view, 200);
        c.g->EndDraw();
        EXPECT_EQ(view.paints, 1);
        EXPECT_EQ(r->WicBitmap().get(), wic);
        EXPECT_EQ(c.At(3, 2), FakeView::Colour(3, 2, 1));
    }
    // The view's own DC: copied on every call into a bitmap of the view's size.
    auto viewMode = Make<CRenderD2D>();
    {
        Canvas c(Tech::D2D, windows, 60, 40);
        viewMode->Draw(c.g.get(), &rect, &view, 0);
        c.g->EndDraw();
        EXPECT_EQ(c.At(4, 4), FakeView::Colour(4, 4, 1));
    }
    gfx::d2d::Bitmap* bitmap = viewMode->Bitmap();
    {
        Canvas c(Tech::D2D, windows, 60, 40);
        viewMode->Draw(c.g.get(), &rect, &view, 0);
        c.g->EndDraw();
        EXPECT_EQ(viewMode->Bitmap(), bitmap);
    }
    // Without a 2-D target nothing is drawn and nothing changes.
    Canvas gdi(Tech::GdiPlus, windows, 60, 40);
    viewMode->SetDirty(true);
    viewMode->Draw(gdi.g.get(), &rect, &view, 0);
    EXPECT_TRUE(viewMode->IsDirty());
    EXPECT_EQ(gdi.At(4, 4) >> 24, 0u);
}

TEST(Renderers, Direct3DScalesTheTextureToTheRectangle)
{
    FakeWindows windows;
    FakeView view(20, 10);
    auto r = Make<CRenderD3D>();
    {
        // A rectangle twice the texture size: scale 2.0 about its top-left.
        Canvas c(Tech::D3D, windows, 60, 40);
        CxRect rect(4, 6, 44, 26);
        r->Draw(c.g.get(), &rect, &view, 0);
        c.g->EndDraw();
        EXPECT_FALSE(r->IsDirty());
        uint32_t p = c.At(4 + 2 * 10 + 1, 6 + 2 * 5 + 1);
        EXPECT_NEAR(int((p >> 16) & 0xFF), 10 * 8, 10);
        EXPECT_NEAR(int((p >> 8) & 0xFF), 5 * 8, 10);
        EXPECT_EQ(c.At(2, 2) >> 24, 0u);
    }
    gfx::d3d::Texture9* texture = r->Texture();
    {
        // Buffer mode: a texture of the rectangle's size, painted while dirty.
        Canvas c(Tech::D3D, windows, 60, 40);
        CxRect rect(0, 0, 20, 10);
        r->Draw(c.g.get(), &rect, &view, 200);
        EXPECT_EQ(r->Texture(), texture); // same size as the view bitmap was
        EXPECT_EQ(view.paints, 0);        // not dirty
        r->SetDirty(true);
        r->Draw(c.g.get(), &rect, &view, 200);
        EXPECT_EQ(view.paints, 1);
        CxRect wider(0, 0, 30, 10);
        view.width = 30;
        r->Draw(c.g.get(), &wider, &view, 200);
        EXPECT_NE(r->Texture(), nullptr);
        EXPECT_EQ(view.paints, 2);
    }
}

TEST(Renderers, TheOwnerSwitchesKindsWithThePaintContext)
{
    FakeWindows windows;
    CRender* r = nullptr;
    {
        Canvas c(Tech::D3D, windows, 40, 30);
        r = UiLib::ChooseRenderer(r, c.g.get(), 9);
        EXPECT_TRUE(r->IsD3D());
        EXPECT_EQ(UiLib::ChooseRenderer(r, c.g.get(), 9), r);
    }
    {
        // The window fell back from 3-D: the next paint draws through GDI.
        Canvas c(Tech::GdiPlus, windows, 40, 30);
        r = UiLib::ChooseRenderer(r, c.g.get(), 9);
        EXPECT_FALSE(r->IsD3D() || r->IsD2D());
        EXPECT_EQ(static_cast<CRenderGDI*>(r)->GetInitFlag(), 9);
    }
    {
        Canvas c(Tech::D2D, windows, 40, 30);
        r = UiLib::ChooseRenderer(r, c.g.get(), 9);
        EXPECT_TRUE(r->IsD2D());
    }
    r->Release();
}
