/*
 * Shows a web view's picture in a window through GDI, Direct2D or Direct3D, with one renderer
 * class for each. ChooseRenderer picks the renderer from the paint context, and its Draw then
 * takes one of two paths. With a positive paintMode the view paints into a buffer the renderer
 * owns, while zero or less copies the bitmap already held in the view's device context. The dirty
 * flag links resizing to drawing: a buffer made for a new size may hold no picture yet, and Draw
 * clears the flag once it has drawn.
 */
#include "uilib/paint/renderers.h"

#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/paint/image_draw.h"
#include "uilib/paint/paint_context.h"

#include <cstring>

using namespace gfx;

namespace {

// The bitmap selected into the view's device context.
bool ViewBitmap(UiLib::IWebView* view, HDC* dc, BitmapInfo* info)
{
    *dc = view->GetViewDC();
    if (!*dc)
        return false;
    // The bitmap still belongs to the view, so it is not deleted here. False is returned when it
    // has no readable pixels or an empty size, and callers then copy nothing.
    auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(*dc, GdiKind::Bitmap));
    return bitmap && GetBitmapInfo(bitmap, info) && info->bits && info->width > 0 && info->height > 0;
}

// Rows into a 2-D bitmap that ignores alpha: the pixels count as opaque.
void CopyOpaque(Surface& target, const void* bits, int pitch, int width, int height)
{
    uint8_t* d = target.Data();
    // The smaller of both sizes bounds the copy, so neither buffer is overrun when they differ.
    int w = std::min(width, target.Width()), h = std::min(height, target.Height());
    for (int y = 0; y < h; ++y) {
        const auto* s = static_cast<const uint8_t*>(bits) + size_t(y) * pitch;
        auto* row = reinterpret_cast<uint32_t*>(d + size_t(y) * target.Stride());
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, s + size_t(x) * 4, 4);
            // Sets the top byte and keeps the colour: 0x00336699 becomes 0xFF336699.
            row[x] = v | 0xFF000000u;
        }
    }
    target.MarkDirty();
}

} // namespace

// ---- GDI ----

bool CRenderGDI::Init(int owner)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (m_memoryDC) {
        // A new host: the DIB section moves over to the new DC.
        if (m_bitmap)
            SelectObject(dc, m_bitmap);
        DeleteDC(m_memoryDC);
    }
    m_memoryDC = dc;
    m_initValue = owner;
    return m_memoryDC != nullptr;
}

CRenderGDI::~CRenderGDI()
{
    // The device context goes first, because GDI does not delete a bitmap that is still selected
    // into one.
    if (m_memoryDC)
        DeleteDC(m_memoryDC);
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

void CRenderGDI::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_bits = nullptr;
    m_width = width;
    m_height = height;
    void* bits = nullptr;
    // The negative height asks for a top-down bitmap, so row 0 comes first in memory. A height of
    // 300 is passed as -300.
    HBITMAP fresh = CreateDIBSection(width, -height, &bits);
    if (fresh && m_memoryDC)
        SelectObject(m_memoryDC, fresh);
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_bitmap = fresh;
    // The pixels belong to the bitmap and are not freed separately. Null after a failed creation
    // keeps Draw from painting into them.
    m_bits = fresh ? bits : nullptr;
    SetDirty(true);
}

void CRenderGDI::Draw(CxGraphics* g, const CxRect* rect, UiLib::IWebView* view, int paintMode)
{
    if (!g || !rect || !view)
        return;
    if (paintMode > 0) {
        // Must precede the dirty test: a new size replaces m_bits and sets the flag, so the fresh
        // buffer is painted in this same pass.
        Resize(rect->Width(), rect->Height());
        // The view paints rows of its own width: only into a buffer as wide.
        if (m_dirty && m_bits && view->GetWidth() == m_width)
            view->PaintInto(m_bits, view->GetWidth() * 4, paintMode);
        if (m_bitmap && m_memoryDC) {
            HDC dc = g->GetHdc();
            // Constant alpha 255 with no per-pixel alpha flag gives an opaque copy, and equal
            // sizes on both sides mean no scaling.
            AlphaBlend(dc, rect->left, rect->top, m_width, m_height, m_memoryDC, 0, 0, m_width, m_height, { AC_SRC_OVER, 0, 255, 0 });
            g->ReleaseHdc(dc);
        }
    } else {
        // Brings the view's bitmap up to date before its pixels are read below.
        view->RepaintIfNeeded();
        HDC dc = g->GetHdc();
        HDC viewDC = nullptr;
        BitmapInfo info;
        if (ViewBitmap(view, &viewDC, &info)) {
            // Mode -1 stretches the whole view to the rectangle, so a 200 x 100 view doubles in a
            // 400 x 200 one. Mode 0 and the other negative modes copy pixel for pixel from the top
            // left corner.
            if (paintMode == -1)
                AlphaBlend(dc, rect->left, rect->top, rect->Width(), rect->Height(), viewDC, 0, 0, info.width, info.height, m_blend);
            else
                BitBlt(dc, rect->left, rect->top, rect->Width(), rect->Height(), viewDC, 0, 0, SRCCOPY);
        }
        g->ReleaseHdc(dc);
    }
    SetDirty(false);
}

// ---- Direct2D ----

CRenderD2D::~CRenderD2D() = default;

void CRenderD2D::Draw(CxGraphics* g, const CxRect* rect, UiLib::IWebView* view, int paintMode)
{
    CxD2DTarget* context = g ? g->GetD2DRender() : nullptr;
    if (!context || !rect || !view)
        return;
    d2d::RenderTarget* target = context->GetTarget();
    auto releaseBitmap = [this] { m_bitmap.Reset(); };
    if (paintMode <= 0) {
        HDC viewDC = nullptr;
        BitmapInfo info;
        if (ViewBitmap(view, &viewDC, &info)) {
            if (info.width != m_width || info.height != m_height) {
                m_width = info.width;
                m_height = info.height;
                releaseBitmap();
                if (target)
                    target->CreateBitmap({ uint32_t(m_width), uint32_t(m_height) }, nullptr, 0, m_bitmap.Put());
                SetDirty(true);
            }
            // This copy does not depend on the dirty flag; the view's pixels are taken on each
            // draw in this mode.
            if (m_bitmap)
                CopyOpaque(*m_bitmap->Pixels(), info.bits, info.width * 4, info.width, info.height);
        }
    } else if (target) {
        if (rect->Width() != m_width || rect->Height() != m_height) {
            m_width = rect->Width();
            m_height = rect->Height();
            m_wic.reset();
            if (d2d::ImagingFactory* factory = CxD2DShared::GetImagingFactory())
                factory->CreateBitmap(uint32_t(std::max(m_width, 0)), uint32_t(std::max(m_height, 0)), &m_wic);
        }
        if (m_dirty && m_wic) {
            view->PaintInto(m_wic->Data(), m_wic->Stride(), paintMode);
            m_wic->MarkDirty();
            // Dropping the device bitmap makes the code below build a new one from the pixels just
            // painted.
            releaseBitmap();
        }
    }
    if (!target)
        return;
    d2d::RectF dest { float(rect->left), float(rect->top), float(rect->right), float(rect->bottom) };
    if (!m_bitmap && m_wic) {
        if (Succeeded(target->CreateBitmap({ uint32_t(m_wic->Width()), uint32_t(m_wic->Height()) }, nullptr, 0, m_bitmap.Put())) && m_bitmap)
            CopyOpaque(*m_bitmap->Pixels(), m_wic->Data(), m_wic->Stride(), m_wic->Width(), m_wic->Height());
    }
    // Without a bitmap the flag stays set, so a later draw still knows that pixels are due.
    if (m_bitmap) {
        target->DrawBitmap(m_bitmap.Get(), &dest, 1.0f, nullptr);
        SetDirty(false);
    }
}

// ---- Direct3D ----

CRenderD3D::~CRenderD3D() = default;

// Keeps the texture while the size is unchanged. An empty size leaves no texture, and Draw then
// stops before using the sprite. The managed pool keeps a system memory copy, which lets the
// texture be locked and survive a device reset.
void CRenderD3D::SizeTexture(d3d::Device9* device, int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_texture.Reset();
    if (width > 0 && height > 0)
        device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, m_texture.Put(), nullptr);
    SetDirty(true);
}

void CRenderD3D::Draw(CxGraphics* g, const CxRect* rect, UiLib::IWebView* view, int paintMode)
{
    CxD3DContext* context = g ? g->GetD3DRender() : nullptr;
    if (!context || !rect || !view)
        return;
    d3d::Device9* device = context->GetDevice();
    if (device && paintMode < 1) {
        HDC viewDC = nullptr;
        BitmapInfo info;
        if (ViewBitmap(view, &viewDC, &info)) {
            // Precedes the dirty test because a new size sets the flag, which gets the new texture
            // filled at once.
            SizeTexture(device, info.width, info.height);
            d3d::LockedRect locked;
            if (m_dirty && m_texture && Succeeded(m_texture->LockRect(0, &locked, nullptr, 0))) {
                // Row by row with the locked pitch; the view's rows are width x 4 bytes.
                for (int y = 0; y < info.height; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch,
                        static_cast<const uint8_t*>(info.bits) + size_t(y) * info.width * 4, size_t(info.width) * 4);
                m_texture->UnlockRect(0);
            }
        }
    } else if (device) {
        SizeTexture(device, rect->Width(), rect->Height());
        d3d::LockedRect locked;
        if (m_dirty && m_texture && Succeeded(m_texture->LockRect(0, &locked, nullptr, 0))) {
            // The view writes straight into the locked texture, so it must step by the locked
            // pitch, which can exceed width x 4.
            view->PaintInto(locked.bits, locked.pitch, paintMode);
            m_texture->UnlockRect(0);
        }
    }
    d3d::Sprite9* sprite = device ? context->GetSprite() : nullptr;
    // The size checks also protect the divisions below from zero.
    if (!m_texture || !device || !sprite || m_width <= 0 || m_height <= 0)
        return;
    // Blending makes the texture's alpha count here, whereas the Direct2D path forces it to 255.
    sprite->Begin(d3d::D3DXSPRITE_ALPHABLEND);
    d3d::Matrix saved;
    sprite->GetTransform(&saved);
    // A 200 pixel wide texture in a 400 pixel wide rectangle gives a factor of 2. The transform
    // also acts on the draw position, so scaling about the origin would move a left edge of 50 to
    // 100; the rectangle's corner is passed as the fixed point instead.
    auto m = UiLib::ScaleAbout(float(rect->left), float(rect->top), float(rect->Width()) / float(m_width),
        float(rect->Height()) / float(m_height));
    sprite->SetTransform(&m);
    d3d::Vector3 position { float(rect->left), float(rect->top), 0 };
    sprite->Draw(m_texture.Get(), nullptr, nullptr, &position, 0xFFFFFFFFu);
    SetDirty(false);
    // The sprite comes from the context and is not owned here, so its earlier transform is put
    // back.
    sprite->SetTransform(&saved);
    sprite->End();
}

namespace UiLib {

// Direct3D wins over Direct2D, and a null context selects GDI. The caller must replace its pointer
// with the result, since a current renderer of another kind is destroyed here. A matching one is
// returned as it is, without Init, even if the owner value differs.
CRender* ChooseRenderer(CRender* current, CxGraphics* g, int owner)
{
    bool d3d = g && g->IsD3D();
    bool d2d = g && !d3d && g->IsD2D();
    if (current) {
        bool matches = d3d ? current->IsD3D() : d2d ? current->IsD2D() : (!current->IsD3D() && !current->IsD2D());
        if (matches)
            return current;
        current->Release();
    }
    CRender* fresh = d3d ? static_cast<CRender*>(new CRenderD3D) : d2d ? static_cast<CRender*>(new CRenderD2D) : new CRenderGDI;
    // For the Direct2D and Direct3D renderers Init sets the dirty flag; the GDI one gets it from
    // its first Resize to a new size.
    fresh->Init(owner);
    return fresh;
}

} // namespace UiLib
