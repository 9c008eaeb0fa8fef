/*
 * Turns the newest I420 frame into the form one drawing back end needs and draws it letterboxed.
 * Upload comes first: it checks the frame and its tick, then fills the texture, the bitmap or the
 * pixel block; Draw later uses what is there and does nothing when it is missing. Both ask the
 * graphics context for its back end in the same order, Direct3D, Direct2D, then GDI. The stored
 * width and height tie the two together, since they decide when a resource is rebuilt and how the
 * picture is fitted.
 */
#include "conference/media/frame_surface.h"

#include "conference/media/frame_geometry.h"
#include "conference/media/i420.h"

#include <libyuv/convert_argb.h>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// libyuv's ARGB lies in memory as B, G, R, A, which is the layout of the texture, the Direct2D
// bitmap and a 32-bit DIB alike. Alpha comes out as 255, so the values also hold as premultiplied.
bool ToArgb(const StI420View& f, uint8_t* out, int pitch)
{
    return libyuv::I420ToARGB(f.y, f.strideY, f.u, f.strideUV, f.v, f.strideUV, out, pitch, f.width, f.height) == 0;
}

struct Fit {
    int x { 0 }, y { 0 }, w { 0 }, h { 0 };
};

// FitRect gives offsets within the rectangle; the target's corner is added here. 1920 x 1080 in a
// 400 x 400 target at (100, 50) gives x 100, y 137, w 400, h 225.
Fit FitInto(const gfx::Rect& target, int width, int height)
{
    Fit f;
    int ox = 0, oy = 0;
    FitRect(target, width, height, ox, oy, f.w, f.h);
    f.x = target.left + ox;
    f.y = target.top + oy;
    return f;
}

// Draws source (null: the whole texture) so that it fills fit.w x fit.h at (fit.x, fit.y).
void DrawSprite(gfx::d3d::Sprite9* sprite, gfx::d3d::Texture9* texture, const gfx::Rect* source, int sw, int sh, const Fit& fit)
{
    // The scaling centre is the point where the sprite is drawn, so that corner stays in place
    // while the picture grows or shrinks from it. A source 1280 wide with fit.w 640 is scaled by
    // 0.5. Callers pass a source and a fit with area, as sw and sh are divisors.
    sprite->Begin(gfx::d3d::D3DXSPRITE_ALPHABLEND);
    {
        // Lives until after End, so the caller's transform returns once the sprite has been drawn.
        SpriteTransformSaver saver(sprite);
        gfx::d3d::Vector2 centre { float(fit.x), float(fit.y) };
        gfx::d3d::Vector2 scale { float(fit.w) / float(sw), float(fit.h) / float(sh) };
        gfx::d3d::Matrix m;
        gfx::d3d::D3DXMatrixTransformation2D(&m, &centre, 0, &scale, nullptr, 0, nullptr);
        sprite->SetTransform(&m);
        gfx::d3d::Vector3 at { float(fit.x), float(fit.y), 0 };
        sprite->Draw(texture, source, nullptr, &at, kWhite);
        sprite->End();
    }
}

} // namespace

CxFrameSurface::CxFrameSurface()
{
    // A 1 x 1 header to begin with; the GDI path of Draw writes the real size before each use. 40
    // is the size of BITMAPINFOHEADER.
    m_info.header.biSize = 40;
    m_info.header.biWidth = 1;
    m_info.header.biHeight = -1;
    m_info.header.biPlanes = 1;
    m_info.header.biBitCount = 32;
    m_info.header.biCompression = gfx::BI_RGB;
    m_info.header.biSizeImage = 4;
}

CxFrameSurface::~CxFrameSurface()
{
    if (m_texture)
        m_texture->Release();
    if (m_bitmap)
        m_bitmap->Release();
}

void CxFrameSurface::EnsurePixels()
{
    // Stays within 32 bits because Upload admits at most 16384 each way: 16384 * 16384 * 4 = 2^30.
    // A block of the right size is used again.
    uint32_t bytes = uint32_t(m_width) * uint32_t(m_height) * (m_info.header.biBitCount / 8);
    if (!m_pixels || m_pixels->size != bytes)
        m_pixels = std::make_unique<FrameBuffer>(bytes);
}

void CxFrameSurface::Upload(CxGraphics* g, UiLib::HWND key, const FrameBuffer* frame, int width, int height, uint32_t tick)
{
    if (!g || !frame || !frame->data || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    StI420View view = MakeI420View(frame->data.get(), width, height);
    if (view.size == 0 || frame->size < uint32_t(view.size))
        return;
    // The stored tick starts at 0, so the first frame needs a tick of at least 1. Repaints with an
    // unchanged frame end here and cost no conversion.
    if (tick <= m_lastTick)
        return;
    m_lastTick = tick;

    if (g->IsD3D()) {
        CxD3DContext* context = g->GetD3DRender();
        gfx::d3d::Device9* device = context ? context->GetDevice() : nullptr;
        if (!device)
            return;
        // The texture is made anew just for a new size; frames of the same size are written into
        // the existing one.
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            if (m_texture) {
                m_texture->Release();
                m_texture = nullptr;
            }
            if (device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, gfx::d3d::D3DFMT_A8R8G8B8,
                    gfx::d3d::D3DPOOL_MANAGED, &m_texture, nullptr) != gfx::d3d::D3D_OK)
                m_texture = nullptr;
            m_key = key;
        }
        if (!m_texture)
            return;
        gfx::d3d::LockedRect locked;
        if (m_texture->LockRect(0, &locked, nullptr, 0) != gfx::d3d::D3D_OK)
            return;
        // The driver's pitch can be wider than width * 4, so the rows are laid out by the locked
        // pitch.
        ToArgb(view, static_cast<uint8_t*>(locked.bits), locked.pitch);
        m_texture->UnlockRect(0);
        return;
    }

    if (g->IsD2D()) {
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            // A bitmap of the old size must not take the new pixels.
            if (m_bitmap) {
                m_bitmap->Release();
                m_bitmap = nullptr;
            }
            CxD2DTarget* d2d = g->GetD2DRender();
            if (gfx::d2d::RenderTarget* target = d2d ? d2d->GetTarget() : nullptr) {
                gfx::d2d::BitmapProperties props { gfx::d2d::DXGI_FORMAT_B8G8R8A8_UNORM, gfx::d2d::D2D1_ALPHA_MODE_PREMULTIPLIED, 0, 0 };
                if (target->CreateBitmap({ uint32_t(width), uint32_t(height) }, nullptr, 0, props, &m_bitmap) != gfx::S_OK)
                    m_bitmap = nullptr;
            }
        }
        EnsurePixels();
        // The bitmap cannot be written directly here, so the pixels are converted in memory and
        // then copied over the whole bitmap.
        ToArgb(view, m_pixels->data.get(), width * 4);
        if (m_bitmap)
            m_bitmap->CopyFromMemory(nullptr, m_pixels->data.get(), uint32_t(width) * 4);
        return;
    }

    m_width = width;
    m_height = height;
    EnsurePixels();
    ToArgb(view, m_pixels->data.get(), width * 4);
}

void CxFrameSurface::Draw(CxGraphics* g, const gfx::Rect& target, const LayoutRegion* crop, int stretchMode)
{
    if (!g)
        return;
    if (g->IsD3D()) {
        if (crop && (!crop->width.empty() || !crop->height.empty())) {
            int x0 = ScaleByFraction(m_width, crop->left);
            int y0 = ScaleByFraction(m_height, crop->top);
            // For a 1280 x 720 frame with left "1/4" and width "1/2", the region runs from x 320
            // to 320 + 640 = 960.
            gfx::Rect region { x0, y0, x0 + ScaleByFraction(m_width, crop->width), y0 + ScaleByFraction(m_height, crop->height) };
            DrawRegion(g, target, region);
            return;
        }
        CxD3DContext* context = g->GetD3DRender();
        gfx::d3d::Sprite9* sprite = context ? context->GetSprite() : nullptr;
        if (!m_texture || !sprite || m_width <= 0 || m_height <= 0)
            return;
        Fit fit = FitInto(target, m_width, m_height);
        if (fit.w <= 0 || fit.h <= 0)
            return;
        DrawSprite(sprite, m_texture, nullptr, m_width, m_height, fit);
        return;
    }

    if (g->IsD2D()) {
        CxD2DTarget* d2d = g->GetD2DRender();
        gfx::d2d::RenderTarget* rt = d2d ? d2d->GetTarget() : nullptr;
        if (!rt || !m_bitmap)
            return;
        Fit fit = FitInto(target, m_width, m_height);
        if (fit.w <= 0 || fit.h <= 0)
            return;
        gfx::d2d::RectF to { float(fit.x), float(fit.y), float(fit.x + fit.w), float(fit.y + fit.h) };
        rt->DrawBitmap(m_bitmap, &to, 1.0f, gfx::d2d::D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
        return;
    }

    if (!m_pixels || !m_pixels->data)
        return;
    m_info.header.biWidth = m_width;
    // The negative height marks the rows as top-down, the order in which the conversion writes
    // them.
    m_info.header.biHeight = -m_height;
    m_info.header.biSizeImage = uint32_t(m_width) * uint32_t(m_height) * 4;
    Fit fit = FitInto(target, m_width, m_height);
    if (fit.w <= 0 || fit.h <= 0)
        return;
    // Fetched after the other checks, so that no early return leaves the context unreleased.
    gfx::HDC dc = g->GetHdc();
    if (!dc)
        return;
    gfx::SetStretchBltMode(dc, stretchMode);
    gfx::StretchDIBits(dc, fit.x, fit.y, fit.w, fit.h, 0, 0, m_width, m_height, m_pixels->data.get(), &m_info,
        gfx::DIB_RGB_COLORS, gfx::SRCCOPY);
    g->ReleaseHdc(dc);
}

void CxFrameSurface::DrawRegion(CxGraphics* g, const gfx::Rect& target, const gfx::Rect& region)
{
    if (!g || !g->GetD3DRender() || (m_width < 1 && m_height < 1) || region.right - region.left <= 0
        || region.bottom - region.top <= 0)
        return;
    gfx::d3d::Sprite9* sprite = g->GetD3DRender()->GetSprite();
    if (!sprite || !m_texture)
        return;
    // Fitted by the size of the whole frame, not of the region: a 640 x 360 part of a 1280 x 720
    // frame fills the place of the full picture, and a part of another shape is stretched to it.
    Fit fit = FitInto(target, m_width, m_height);
    if (fit.w <= 0 || fit.h <= 0)
        return;
    DrawSprite(sprite, m_texture, &region, region.right - region.left, region.bottom - region.top, fit);
}

SpriteTransformSaver::SpriteTransformSaver(gfx::d3d::Sprite9* sprite) : m_sprite(sprite)
{
    if (m_sprite)
        m_sprite->GetTransform(&m_saved);
}

SpriteTransformSaver::~SpriteTransformSaver()
{
    if (m_sprite)
        m_sprite->SetTransform(&m_saved);
}
