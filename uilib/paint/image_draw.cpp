/*
 * Paints an image record through one of three back ends, a Direct3D sprite, a Direct2D bitmap or a
 * GDI+ image, depending on what the paint context offers. The two entry points at the end lock the
 * record and choose; the helpers above them rely on that lock and ask the record for the device
 * copy they need. A record with an SVG document and no current image is rendered into a temporary
 * record, which then goes through the partial-draw entry point. The Direct3D and Direct2D helpers
 * take only the opacity out of the colour matrix, while the GDI+ helper applies all of it.
 */
#include "uilib/paint/image_draw.h"

#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/paint/paint_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace gfx;

namespace UiLib {

// The translation cancels the shift that scaling gives the centre, so (cx, cy) maps to itself.
// With cx = 100 and sx = 2, m41 is -100: x = 100 stays at 100 and x = 110 moves to 120.
d3d::Matrix ScaleAbout(float cx, float cy, float sx, float sy)
{
    d3d::Matrix m;
    m.m11 = sx;
    m.m22 = sy;
    m.m41 = cx - cx * sx;
    m.m42 = cy - cy * sy;
    return m;
}

// The low two bits count clockwise quarter turns and bit 4 adds a horizontal mirror after them.
// The loop walks the output and looks up the source pixel for each position, so every output pixel
// is written exactly once.
SurfacePtr RotateFlipPixels(const Surface& src, int rotateFlip)
{
    int w = src.Width(), h = src.Height();
    int turns = rotateFlip & 3;
    bool flip = (rotateFlip & 4) != 0;
    int ow = (turns & 1) ? h : w, oh = (turns & 1) ? w : h;
    auto out = Surface::Create(ow, oh);
    const uint8_t* s = src.Data();
    uint8_t* d = out->Data();
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            // The flip comes after the turn: undo it first.
            int rx = flip ? ow - 1 - x : x, ry = y;
            // Worked case: a 3 by 2 source with one turn gives a 2 by 3 output, and output (0, 0)
            // reads source (0, 1), the bottom-left pixel. With the mirror added (value 5) it reads
            // source (0, 0) instead.
            int sx = 0, sy = 0;
            switch (turns) {
            case 0: sx = rx, sy = ry; break;
            case 1: sx = ry, sy = h - 1 - rx; break;         // 90 degrees clockwise
            case 2: sx = w - 1 - rx, sy = h - 1 - ry; break;
            default: sx = w - 1 - ry, sy = rx; break;        // 270 degrees
            }
            std::memcpy(d + size_t(y) * out->Stride() + size_t(x) * 4, s + size_t(sy) * src.Stride() + size_t(sx) * 4, 4);
        }
    }
    out->MarkDirty();
    return out;
}

} // namespace UiLib

namespace {

constexpr int D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6;

float Opacity(const ColorMatrix* matrix) { return matrix ? matrix->m[3][3] : 1.0f; }

// The clamp keeps the product inside 0 to 255 before it is shifted into the top byte; an opacity
// of 0.5 gives 127, so 0x7FFFFFFF. The colour channels stay at full, which leaves the texture's
// own colours unmodulated.
uint32_t SpriteColour(const ColorMatrix* matrix)
{
    float alpha = std::clamp(Opacity(matrix), 0.0f, 1.0f);
    return uint32_t(255.0f * alpha) << 24 | 0x00FFFFFFu;
}

// Sprites count from the viewport's origin, which a clip moves; the destinations
// here are in the paint context's coordinates.
d3d::Vector3 SpritePosition(CxGraphics* g, d3d::Device9* device, const CxRect& dest)
{
    d3d::Viewport viewport;
    device->GetViewport(&viewport);
    const CxRect& origin = g->GetClipRect();
    // With the clip's left edge at 100, the viewport's at 130 and a destination at 10, the sprite
    // goes to -20, which is 110 on the surface.
    return { float(dest.left + origin.left) - float(viewport.x), float(dest.top + origin.top) - float(viewport.y), 0 };
}

// Pairs Begin with End on every way out, including the early returns in D3DPart, and puts back the
// sprite's transform, which the draw helpers replace.
struct SpriteScope {
    d3d::Sprite9* sprite;
    d3d::Matrix saved;
    SpriteScope(d3d::Device9* device, d3d::Sprite9* s) : sprite(s)
    {
        // Begin sets device states of its own, so the states below must follow it or they would be
        // overwritten.
        sprite->Begin(d3d::D3DXSPRITE_ALPHABLEND);
        device->SetRenderState(d3d::D3DRS_SEPARATEALPHABLENDENABLE, 1);
        // Alpha gets its own blend, source plus destination times (1 - source), so that coverage
        // accumulates on the target: 0.5 over 0.5 gives 0.75.
        device->SetRenderState(d3d::D3DRS_SRCBLENDALPHA, d3d::D3DBLEND_ONE);
        device->SetRenderState(d3d::D3DRS_DESTBLENDALPHA, d3d::D3DBLEND_INVSRCALPHA);
        device->SetRenderState(d3d::D3DRS_BLENDOPALPHA, d3d::D3DBLENDOP_ADD);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, d3d::D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, d3d::D3DTEXF_LINEAR);
        sprite->GetTransform(&saved);
    }
    ~SpriteScope()
    {
        sprite->SetTransform(&saved);
        sprite->End();
    }
};

void D3DWhole(CxGraphics* g, CxImgData* record, const CxRect& dest, const ColorMatrix* matrix)
{
    CxD3DContext* context = g->GetD3DRender();
    d3d::Device9* device = context->GetDevice();
    if (!device)
        return;
    auto texture = record->GetD3DTextureSized(device, dest);
    d3d::Sprite9* sprite = context->GetSprite();
    if (!texture || !sprite)
        return;
    SpriteScope scope(device, sprite);
    const d3d::Vector3 position = SpritePosition(g, device, dest);
    if (texture.width > 0 && texture.height > 0) {
        // Draw applies the transform to the position as well, so the scaling has to be about that
        // very point or the image would move. A texture 50 wide drawn into a destination 100 wide
        // gets a factor of 2.
        auto m = UiLib::ScaleAbout(position.x, position.y, float(dest.Width()) / float(texture.width),
            float(dest.Height()) / float(texture.height));
        sprite->SetTransform(&m);
    }
    sprite->Draw(texture.object, nullptr, nullptr, &position, SpriteColour(matrix));
}

void D3DPart(CxGraphics* g, CxImgData* record, const CxRect& dest, const CxRect& source, const ColorMatrix* matrix)
{
    CxD3DContext* context = g->GetD3DRender();
    d3d::Device9* device = context->GetDevice();
    if (!device)
        return;
    auto texture = record->GetD3DTexture(device);
    d3d::Sprite9* sprite = context->GetSprite();
    if (!texture || !sprite)
        return;
    SpriteScope scope(device, sprite);
    const d3d::Vector3 position = SpritePosition(g, device, dest);
    Rect src { source.left, source.top, source.right, source.bottom };
    if (record->GetTextureWidth() > 0 && record->GetTextureHeight() > 0) {
        float rx = float(texture.width) / float(record->GetTextureWidth());
        float ry = float(texture.height) / float(record->GetTextureHeight());
        // A texture with a zero side would make the divisions below run to infinity, which has no
        // valid integer conversion.
        if (rx == 0 || ry == 0)
            return;
        src.left = int32_t(float(source.left) / rx);
        src.top = int32_t(float(source.top) / ry);
        // Sizes round up so that a narrow source keeps at least one pixel. The scale further down
        // uses this rounded size, not the requested one, so the sprite still fills the destination
        // exactly.
        src.right = src.left + int32_t(std::ceil(float(source.Width()) / rx));
        src.bottom = src.top + int32_t(std::ceil(float(source.Height()) / ry));
        if (src.IsEmpty())
            return;
        auto m = UiLib::ScaleAbout(position.x, position.y, float(dest.Width()) / float(src.Width()),
            float(dest.Height()) / float(src.Height()));
        sprite->SetTransform(&m);
    }
    sprite->Draw(texture.object, &src, nullptr, &position, SpriteColour(matrix));
}

void D2DDraw(CxGraphics* g, CxImgData* record, const CxRect& dest, const CxRect* source, const ColorMatrix* matrix)
{
    CxD2DTarget* owner = g->GetD2DRender();
    d2d::RenderTarget* target = owner ? owner->GetTarget() : nullptr;
    d2d::ImagingFactory* factory = CxD2DShared::GetImagingFactory();
    if (!target || !factory)
        return;
    // The owner goes along so that the record can file the copy under it and drop it when that
    // window object lets go of its target.
    auto bitmap = record->GetD2DBitmap(target, factory, owner);
    if (!bitmap)
        return;
    d2d::RectF d { float(dest.left), float(dest.top), float(dest.right), float(dest.bottom) };
    d2d::RectF s {};
    if (source)
        s = { float(source->left), float(source->top), float(source->right), float(source->bottom) };
    target->DrawBitmap(bitmap.object, &d, Opacity(matrix), source ? &s : nullptr);
}

void GdipDraw(CxGraphics* g, Bitmap* image, const CxRect& dest, const CxRect* source, int rotateFlip, const ColorMatrix* matrix)
{
    Graphics* target = g;
    std::unique_ptr<Graphics> own;
    HDC dc = nullptr;
    // A Direct3D context without a target of its own is drawn on through its device context,
    // wrapped in a temporary Graphics.
    if (g->IsD3D() && !g->HasTarget()) {
        dc = g->GetHdc();
        own = std::make_unique<Graphics>(dc);
        target = own.get();
    }
    Bitmap* drawn = image;
    std::unique_ptr<Bitmap> turned;
    // The turn is made on a copy, so the shared record keeps its pixels. A source rectangle
    // therefore counts in the turned image's coordinates.
    if (rotateFlip != 0 && image->Pixels()) {
        turned = std::make_unique<Bitmap>(UiLib::RotateFlipPixels(*image->Pixels(), rotateFlip));
        drawn = turned.get();
    }
    ImageAttributes attributes;
    if (matrix)
        attributes.SetColorMatrix(matrix);
    RectF d { float(dest.left), float(dest.top), float(dest.Width()), float(dest.Height()) };
    if (source)
        target->DrawImage(drawn, d, float(source->left), float(source->top), float(source->Width()), float(source->Height()),
            matrix ? &attributes : nullptr);
    else
        target->DrawImage(drawn, d, 0, 0, float(drawn->GetWidth()), float(drawn->GetHeight()), matrix ? &attributes : nullptr);
    if (own) {
        // The temporary Graphics must be gone before the device context it draws on is handed
        // back.
        own.reset();
        g->ReleaseHdc(dc);
    }
}

// Rendering at the destination's size means the final draw maps pixels one to one instead of
// scaling a finished bitmap.
void DrawSvg(CxGraphics* g, CxImgData* record, const CxRect& dest, int rotateFlip, const ColorMatrix* matrix)
{
    int w = dest.Width(), h = dest.Height();
    if (w <= 0 || h <= 0)
        return;
    CxImgData raster;
    // UiDrawImagePart takes this same lock again on the same thread, so CxLock has to be
    // re-entrant.
    CxAutoLock hold(&raster.Lock());
    if (!raster.MakeBlankArgb(w, h))
        return;
    const SurfacePtr& pixels = raster.CurrentImage()->Pixels();
    if (!record->GetSvg()->Render(pixels->Data(), w, h, pixels->Stride()))
        return;
    // The renderer wrote straight into the pixel memory, so the surface has to be told that its
    // contents changed before anything draws from it.
    pixels->MarkDirty();
    UiDrawImagePart(g, &raster, dest, CxRect(0, 0, w, h), rotateFlip, matrix);
}

} // namespace

void UiDrawImage(CxGraphics* g, CxImgData* record, const CxRect& dest, int rotateFlip, const ColorMatrix* matrix)
{
    if (!g || !record)
        return;
    CxAutoLock hold(&record->Lock());
    if (Bitmap* image = record->CurrentImage()) {
        if (g->GetD3DRender())
            D3DWhole(g, record, dest, matrix);
        else if (g->GetD2DRender())
            D2DDraw(g, record, dest, nullptr, matrix);
        else
            GdipDraw(g, image, dest, nullptr, rotateFlip, matrix);
    } else if (record->GetSvg()) {
        DrawSvg(g, record, dest, rotateFlip, matrix);
    }
}

void UiDrawImagePart(CxGraphics* g, CxImgData* record, const CxRect& dest, const CxRect& source, int rotateFlip,
    const ColorMatrix* matrix)
{
    if (!g || !record)
        return;
    CxAutoLock hold(&record->Lock());
    if (Bitmap* image = record->CurrentImage()) {
        // Animated records skip the sprite path here. In a Direct3D context with no 2-D target
        // they reach GdipDraw, which goes through the device context if it has to.
        if (g->GetD3DRender() && !record->IsAnimated())
            D3DPart(g, record, dest, source, matrix);
        else if (g->GetD2DRender())
            D2DDraw(g, record, dest, &source, matrix);
        else
            GdipDraw(g, image, dest, &source, rotateFlip, matrix);
    } else if (record->GetSvg()) {
        DrawSvg(g, record, dest, rotateFlip, matrix);
    }
}
