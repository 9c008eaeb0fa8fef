/*
 * Draws the text services' output for targets that need an alpha channel, which GDI-style text
 * drawing does not fill in. Prepare keeps the buffers matched to size, device and target and
 * refills the pixels with the clear colour; Draw then lays the window's present content
 * underneath, runs TxDrawInto and RepairAlpha, and hands the pixels on by GDI blend, Direct3D
 * sprite, GDI+ image or, through DrawD2D, a Direct2D bitmap. The order is fixed: the repair relies
 * on the clear colour and must follow the text exactly once per paint. A layered window without
 * the off-screen option skips the buffers and is repaired in place.
 */
#include "uilib/richedit/rich_edit_surface.h"

#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/paint_context.h"
#include "uilib/richedit/text_host.h"
#include "uilib/paint/wnd_context.h"

#include "platform/richedit/messages.h"
#include "platform/sys/com.h"
#include "platform/richedit/text_services.h"

#include <algorithm>
#include <cstring>

using namespace richedit;

namespace {
// The clear colour: what the services leave untouched keeps alpha 1, so the
// repair tells it from their GDI-style writes (alpha 0).
constexpr uint32_t kClearPixel = 0x01000000;
constexpr uint32_t kAlphaOne = 0x01000000;

// The pointer is nulled as well, so releasing twice is harmless and later null checks see that the
// object is gone.
template <class T>
void ReleaseRef(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Per-pixel alpha both ways: a plain copy would make the transparent parts of
// a layered window under the edit opaque, and the repair would keep them so.
gfx::BlendFunction AlphaOver() { return gfx::BlendFunction { gfx::AC_SRC_OVER, 0, 255, gfx::AC_SRC_ALPHA }; }
} // namespace

// Only the rectangle's width and height count here; the caller has already moved the pointer to
// its first pixel. The stride is in pixels, not bytes. Red GDI text 0x00FF0000 wraps to
// 0xFFFF0000, opaque red, while the clear pixel 0x01000000 becomes 0. A second run would take one
// more off the alpha, 255 to 254.
void RepairAlpha(uint32_t* pixels, const CxRect& rect, int stride)
{
    if (!pixels)
        return;
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return;
    if (stride == 0) {
        for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
            pixels[i] -= kAlphaOne;
        return;
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            pixels[size_t(r) * size_t(stride) + size_t(c)] -= kAlphaOne;
}

// Without bounds the area comes from the host's client rectangle. It is cut to the paint clip only
// when there is a context and the window is not layered; if nothing is left of it, the services
// are not called.
void TxDrawInto(CTxtWinHost* host, gfx::HDC dc, CxWndContext* context, const ui::RECT* bounds)
{
    if (!host || !host->GetTextServices() || !dc)
        return;
    // The bounds are copied into a local RECTL, because TxDraw takes a pointer to that type; the
    // copy outlives the call.
    RECTL area {};
    const RECTL* drawBounds = nullptr;
    if (bounds) {
        area = *bounds;
        drawBounds = &area;
    } else {
        ui::RECT client;
        host->GetClientRect(&client);
        CxRect in(client.left, client.top, client.right, client.bottom, true);
        CxRect cut = in;
        bool layered = context && context->IsLayeredPaint();
        if (context && !layered && !UiLib::PaintClipRect(context, &in, &cut, false))
            return;
        area = RECTL { cut.left, cut.top, cut.right, cut.bottom };
        drawBounds = &area;
    }
    // The host's in-place flag decides whether the services draw their active or their inactive
    // view.
    LONG view = (host->GetFlags() & kTxFlagInPlace) ? TXTVIEW_ACTIVE : TXTVIEW_INACTIVE;
    host->GetTextServices()->TxDraw(sys::DVASPECT_CONTENT, 1, nullptr, nullptr, dc, nullptr, drawBounds, nullptr, nullptr,
                                    nullptr, 0, view);
}

// Free leaves the DC target alone, since it depends on neither size nor window target; it is
// released here.
RichEditSurface::~RichEditSurface()
{
    Free();
    ReleaseRef(m_dcTarget);
}

// The DC goes before the bitmap, because GDI does not delete a bitmap that is still selected into
// a DC. Width and height stay as they were: the null DC is what makes the next Prepare build
// everything again.
void RichEditSurface::Free()
{
    if (m_dc)
        gfx::DeleteDC(m_dc);
    m_dc = nullptr;
    if (m_bitmap)
        gfx::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_gdiplus.reset();
    ReleaseTexture();
    m_wic.reset();
    m_target = nullptr;
    m_pixels.reset();
}

void RichEditSurface::ReleaseTexture()
{
    ReleaseRef(m_texture);
    // Forgetting the device along with the texture means that a new device at the same address is
    // not mistaken for the old one.
    m_device = nullptr;
}

void RichEditSurface::Prepare(CxGraphics* g, const CxRect& rect)
{
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w != m_width || h != m_height) {
        Free();
        m_width = w;
        m_height = h;
    }
    // An empty size leaves no DC behind, and Draw and DrawD2D stop on that.
    if (w < 1 || h < 1)
        return;
    if (!m_dc) {
        // Our DIB sections are top-down, so the pixels are used upright as
        // they are: no flip on the way to any target.
        m_pixels = gfx::Surface::Create(w, h);
        if (!m_pixels)
            return;
        // The GDI+ bitmap, the GDI bitmap and the surface all stand for the same pixels, so text
        // written through the DC is what the repair changes and DrawImage shows, with no copying
        // between them.
        m_gdiplus = std::make_unique<gfx::Bitmap>(m_pixels);
        m_bitmap = gfx::CreateBitmapOver(m_pixels);
        m_dc = gfx::CreateCompatibleDC(nullptr);
        if (m_dc && m_bitmap)
            gfx::SelectObject(m_dc, m_bitmap);
        ++m_creates;
    }
    if (g && g->IsD3D()) {
        gfx::d3d::Device9* device = g->GetD3DRender()->GetDevice();
        // A texture belongs to the device that made it, so another device needs a new one even at
        // the same size.
        if (!m_texture || device != m_device) {
            ReleaseRef(m_texture);
            m_device = device;
            device->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::d3d::D3DFMT_A8R8G8B8, gfx::d3d::D3DPOOL_MANAGED,
                                  &m_texture, nullptr);
        }
    } else if (g && g->IsD2D()) {
        gfx::d2d::RenderTarget* target = g->GetD2DRender()->GetTarget();
        // The imaging bitmap is remade for a new target; a size change has already dropped it in
        // Free.
        if (!m_wic || target != m_target) {
            m_wic.reset();
            m_target = target;
            if (gfx::d2d::ImagingFactory* imaging = CxD2DShared::GetImagingFactory())
                imaging->CreateBitmap(uint32_t(w), uint32_t(h), &m_wic);
            if (!m_dcTarget)
                m_dcTarget = CxD2DShared::CreateDcTarget(false);
        }
    }
    // Refilled on every paint, reused or not: pixels left from the last paint carry repaired
    // alpha, and the next repair would lower it again.
    if (m_pixels) {
        m_pixels->Fill(kClearPixel);
        m_pixels->MarkDirty();
    }
    // With an opaque background mode, text would fill its cells with the background colour over
    // what lies beneath.
    if (m_dc)
        gfx::SetBkMode(m_dc, gfx::TRANSPARENT);
}

void RichEditSurface::Draw(CxGraphics* g, CTxtWinHost* host, CxWndContext* context, bool offscreen)
{
    if (!g || !host)
        return;
    ui::RECT r;
    host->GetClientRect(&r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Direct2D goes its own way whatever the offscreen flag says.
    if (g->IsD2D()) {
        DrawD2D(g, host, context, r);
        return;
    }
    if (offscreen) {
        Prepare(g, CxRect(r.left, r.top, r.right, r.bottom, true));
        if (!m_dc || !host->GetTextServices() || !m_pixels)
            return;
        // The window's present pixels go under the text first. A fully transparent one leaves the
        // clear colour's alpha of 1 in place, so the repair still turns it to 0.
        gfx::HDC dc = g->GetHdc();
        if (dc)
            gfx::AlphaBlend(m_dc, 0, 0, w, h, dc, r.left, r.top, w, h, AlphaOver());
        // The memory DC starts at 0,0 while the host's rectangle is in window coordinates, so the
        // text is drawn into a rectangle of the same size moved to the origin.
        ui::RECT local { 0, 0, w, h };
        TxDrawInto(host, m_dc, context, &local);
        RepairAlpha(reinterpret_cast<uint32_t*>(m_pixels->Data()), CxRect(0, 0, w, h, true), m_pixels->Stride() / 4);
        m_pixels->MarkDirty();
        if (dc && !g->IsD3D()) {
            // A context on a DC of its own takes the surface back by blend.
            gfx::AlphaBlend(dc, r.left, r.top, w, h, m_dc, 0, 0, w, h, AlphaOver());
            g->ReleaseHdc(dc);
            return;
        }
        if (dc)
            g->ReleaseHdc(dc);
        if (g->IsD3D()) {
            if (!m_texture)
                return;
            gfx::d3d::LockedRect locked {};
            if (m_texture->LockRect(0, &locked, nullptr, 0) == gfx::d3d::D3D_OK && locked.bits) {
                // Copied row by row, because the texture's pitch may be larger than the surface's
                // stride.
                for (int y = 0; y < h; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                                m_pixels->Data() + size_t(y) * size_t(m_pixels->Stride()), size_t(w) * 4);
                m_texture->UnlockRect(0);
            }
            // The sprite is shared with other drawing, so its transform is set to identity for
            // this one image and put back afterwards.
            if (gfx::d3d::Sprite9* sprite = g->GetD3DRender()->GetSprite()) {
                sprite->Begin(gfx::d3d::D3DXSPRITE_ALPHABLEND);
                gfx::d3d::Matrix saved;
                sprite->GetTransform(&saved);
                gfx::d3d::Matrix identity;
                sprite->SetTransform(&identity);
                gfx::Rect source { 0, 0, w, h };
                // Sprites count from the viewport's origin, which the paint's clip moved.
                gfx::d3d::Viewport viewport;
                g->GetD3DRender()->GetDevice()->GetViewport(&viewport);
                // A client left of 120 with the viewport at x 100 puts the sprite at 20.
                gfx::d3d::Vector3 at { float(r.left) - float(viewport.x), float(r.top) - float(viewport.y), 0 };
                sprite->Draw(m_texture, &source, nullptr, &at, 0xFFFFFFFF);
                sprite->End();
                sprite->SetTransform(&saved);
            }
            return;
        }
        // Reached when the context gave no DC and is not Direct3D; the GDI+ bitmap over the same
        // pixels is drawn instead.
        if (m_gdiplus)
            g->DrawImage(m_gdiplus.get(), float(r.left), float(r.top));
        return;
    }
    // A layered window drawn through GDI: straight into its 32-bit surface.
    gfx::HDC dc = g->GetHdc();
    if (!dc)
        return;
    TxDrawInto(host, dc, context, &r);
    // The DC goes back before the surface is locked: Direct3D 9 refuses a lock while a DC of that
    // surface is out.
    g->ReleaseHdc(dc);
    if (g->IsD3D()) {
        CxD3DLock lock;
        const CxRect& clip = g->GetClipRect();
        gfx::Rect whole { clip.left, clip.top, clip.right, clip.bottom };
        if (!g->GetD3DRender()->LockSurface(&lock, &whole) || !lock.Bits())
            return;
        auto* bits = static_cast<uint32_t*>(lock.Bits());
        int stride = lock.Pitch() / 4;
        CxRect cut(std::max<int>(r.left, 0), std::max<int>(r.top, 0), r.right, r.bottom, true);
        RepairAlpha(bits + size_t(cut.top) * size_t(stride) + size_t(cut.left), cut, stride);
        return;
    }
    gfx::HGDIOBJ current = gfx::GetCurrentObject(dc, gfx::GdiKind::Bitmap);
    gfx::BitmapInfo info;
    gfx::SurfacePtr target = gfx::DcSurface(dc);
    // There are two ways to the pixels: the selected bitmap's own description, or else the surface
    // behind the DC.
    if (current && gfx::GetBitmapInfo(static_cast<gfx::HBITMAP>(current), &info)) {
    } else if (target) {
        info = { target->Width(), target->Height(), target->Stride(), target->Data() };
    }
    if (!info.bits)
        return;
    // Top-down rows: the rectangle's first pixel is row r.top, no bottom-up offset.
    CxRect cut(std::max<int>(r.left, 0), std::max<int>(r.top, 0), std::min<int>(r.right, info.width),
               std::min<int>(r.bottom, info.height), true);
    // With the client at (-10, 5, 300, 400) on a 200 by 100 bitmap the cut is (0, 5, 200, 100).
    // The clamping keeps the pointer arithmetic below inside the bitmap, and a client wholly
    // outside ends here.
    if (cut.right <= cut.left || cut.bottom <= cut.top)
        return;
    int stride = info.stride / 4;
    RepairAlpha(static_cast<uint32_t*>(info.bits) + size_t(cut.top) * size_t(stride) + size_t(cut.left), cut, stride);
    if (target)
        target->MarkDirty();
}

// The window's pixels travel from the target into a bitmap, from there into the imaging bitmap,
// and through the DC target into the memory DC. The text is drawn over them, and the repaired
// result returns through the same imaging bitmap.
void RichEditSurface::DrawD2D(CxGraphics* g, CTxtWinHost* host, CxWndContext* context, const ui::RECT& r)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    Prepare(g, CxRect(r.left, r.top, r.right, r.bottom, true));
    gfx::d2d::RenderTarget* target = g->GetD2DRender() ? g->GetD2DRender()->GetTarget() : nullptr;
    if (!m_wic || !target || !m_dc || !m_pixels)
        return;
    // Made from the imaging bitmap only to get a bitmap of the right size and format on this
    // target; CopyFromRenderTarget then fills it.
    gfx::d2d::Bitmap* under = nullptr;
    target->CreateBitmapFromWicBitmap(m_wic, &under);
    gfx::Rect local { 0, 0, w, h };
    gfx::d2d::RectF localF { 0, 0, float(w), float(h) };
    if (m_dcTarget) {
        m_dcTarget->BindDC(m_dc, &local);
        m_dcTarget->BeginDraw();
    }
    if (under) {
        // The window target's drawing pauses while its pixels are read.
        bool drawing = target->IsDrawing();
        if (drawing)
            target->EndDraw();
        gfx::d2d::Point2U origin { 0, 0 };
        gfx::d2d::RectU source { uint32_t(std::max<int>(r.left, 0)), uint32_t(std::max<int>(r.top, 0)),
                                 uint32_t(std::max<int>(r.right, 0)), uint32_t(std::max<int>(r.bottom, 0)) };
        under->CopyFromRenderTarget(&origin, target, &source);
        // A bitmap of one target cannot be drawn on another, so the copy is drawn into the imaging
        // bitmap, from which the DC target makes its own.
        sys::ComPtr<gfx::d2d::RenderTarget> wicTarget;
        if (gfx::d2d::Factory* factory = CxD2DShared::GetFactory())
            factory->CreateWicBitmapRenderTarget(m_wic, gfx::d2d::RenderTargetProperties {}, wicTarget.Put());
        if (wicTarget) {
            wicTarget->BeginDraw();
            wicTarget->DrawBitmap(under, &localF, 1.0f, nullptr);
            wicTarget->EndDraw();
        }
        // Drawing resumes only if it was under way before, so the caller finds the target in the
        // state it left it.
        if (drawing)
            target->BeginDraw();
    }
    if (m_dcTarget) {
        sys::ComPtr<gfx::d2d::Bitmap> background;
        if (under)
            m_dcTarget->CreateBitmapFromWicBitmap(m_wic, background.Put());
        if (background) {
            m_dcTarget->DrawBitmap(background.Get(), &localF, 1.0f, nullptr);
        } else {
            gfx::d2d::ColorF clear { 0, 0, 0, 0 };
            m_dcTarget->Clear(&clear);
        }
        // The drawing must end before the services use the DC; only then is the background sure to
        // be in the memory pixels beneath the text.
        m_dcTarget->EndDraw();
    }
    ReleaseRef(under);
    ui::RECT localRect { 0, 0, w, h };
    TxDrawInto(host, m_dc, context, &localRect);
    RepairAlpha(reinterpret_cast<uint32_t*>(m_pixels->Data()), CxRect(0, 0, w, h, true), m_pixels->Stride() / 4);
    m_pixels->MarkDirty();
    // The imaging bitmap held the background until now and is overwritten here, which is possible
    // because the DC target has finished with it.
    m_wic->CopyFrom(*m_pixels);
    sys::ComPtr<gfx::d2d::Bitmap> text;
    target->CreateBitmapFromWicBitmap(m_wic, text.Put());
    if (text) {
        gfx::d2d::RectF dest { float(r.left), float(r.top), float(r.right), float(r.bottom) };
        target->DrawBitmap(text.Get(), &dest, 1.0f, nullptr);
    }
}
