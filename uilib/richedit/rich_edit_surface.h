#pragma once
// The rich edit's off-screen surface: the text services draw GDI-style (alpha
// byte left at 0) into its memory DC, the alpha is repaired, and the pixels go
// to the window's GDI+, Direct3D or Direct2D target upright. One per edit,
// kept between paints and re-made only on a size, device or target change.
// UI thread of the hosting window only.

#include "uilib/base/geometry.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/surface.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <memory>

class CxGraphics;
class CTxtWinHost;
class CxWndContext;

// Subtracts 0x01000000 from every pixel of the rectangle, wrapping: alpha 1
// (untouched clear colour) becomes 0, alpha 0 (GDI text) becomes 255. Stride
// 0: the rectangle's pixels one after the other from the start.
void RepairAlpha(uint32_t* pixels, const CxRect& rect, int stride);

// One TxDraw of the host's services into the DC; bounds null: the host's
// client rectangle, cut to the paint clip unless the window is layered.
void TxDrawInto(CTxtWinHost* host, gfx::HDC dc, CxWndContext* context, const ui::RECT* bounds);

class RichEditSurface {
public:
    RichEditSurface() = default;
    ~RichEditSurface();
    RichEditSurface(const RichEditSurface&) = delete;
    RichEditSurface& operator=(const RichEditSurface&) = delete;

    void Prepare(CxGraphics* g, const CxRect& rect);
    void Draw(CxGraphics* g, CTxtWinHost* host, CxWndContext* context, bool offscreen);
    void Free();
    // Detach lets the texture go with the device it belongs to.
    void ReleaseTexture();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    gfx::HDC MemoryDc() const { return m_dc; }
    const gfx::SurfacePtr& Pixels() const { return m_pixels; }
    // How often the pixels were made: tests tell a re-creation from reuse.
    int CreateCount() const { return m_creates; }

private:
    void DrawD2D(CxGraphics* g, CTxtWinHost* host, CxWndContext* context, const ui::RECT& r);

    int m_width { 0 };
    int m_height { 0 };
    gfx::SurfacePtr m_pixels;
    gfx::HBITMAP m_bitmap { nullptr };
    gfx::HDC m_dc { nullptr };
    std::unique_ptr<gfx::Bitmap> m_gdiplus;
    gfx::d3d::Device9* m_device { nullptr };
    gfx::d3d::Texture9* m_texture { nullptr };
    gfx::SurfacePtr m_wic;
    gfx::d2d::DCRenderTarget* m_dcTarget { nullptr };
    gfx::d2d::RenderTarget* m_target { nullptr };
    int m_creates { 0 };
};
