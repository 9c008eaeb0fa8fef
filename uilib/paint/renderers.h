#pragma once
// The renderers that put the pixels of an off-screen web view onto a window:
// once per paint of the host window the web-view control hands its view and
// the window's paint context to its renderer, which copies the view into the
// control's rectangle with the paint context's technology (GDI, the window's
// 2-D target, or its 3-D context). Buffers, textures and bitmaps are made
// again only when their size changes, and the view is asked for pixels only
// while the renderer is dirty. UI thread only; nothing here is locked.

#include "uilib/base/geometry.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"
#include "platform/sys/com.h"

class CxGraphics;

namespace UiLib {

// What the renderers use of a web view (the web engine provides it): its
// device context, holding a 32-bit top-down bitmap of rows width x 4 bytes;
// a repaint of what is out of date; its width; and painting into a buffer of
// 32-bit BGRA rows of the given pitch.
class IWebView {
public:
    virtual ~IWebView() = default;
    virtual gfx::HDC GetViewDC() = 0;
    virtual void RepaintIfNeeded() = 0;
    virtual int GetWidth() = 0;
    virtual void PaintInto(void* bits, int pitch, int paintMode) = 0;
};

// The engine's notice of a painted area.
struct StPaintNotice {
    gfx::HDC dc { nullptr };
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

} // namespace UiLib

class CRender {
public:
    virtual bool Init(int owner) = 0;
    // Destroys the renderer; owners call it instead of deleting.
    virtual void Release() = 0;
    virtual void Draw(CxGraphics* graphics, const CxRect* rect, UiLib::IWebView* view, int paintMode) = 0;
    virtual bool IsD3D() = 0;
    virtual bool IsD2D() = 0;
    virtual void OnPaintUpdated(const UiLib::StPaintNotice*) {}
    virtual void SetDirty(bool dirty) = 0;

protected:
    virtual ~CRender() = default;
};

class CRenderGDI : public CRender {
public:
    bool Init(int owner) override;
    void Release() override { delete this; }
    void Draw(CxGraphics* graphics, const CxRect* rect, UiLib::IWebView* view, int paintMode) override;
    bool IsD3D() override { return false; }
    bool IsD2D() override { return false; }
    void SetDirty(bool dirty) override { m_dirty = dirty; }
    virtual int GetInitFlag() { return m_initValue; }
    virtual void Resize(int width, int height);

    gfx::HBITMAP Bitmap() const { return m_bitmap; }
    bool IsDirty() const { return m_dirty; }

protected:
    ~CRenderGDI() override;

private:
    gfx::HBITMAP m_bitmap { nullptr };
    gfx::HDC m_memoryDC { nullptr };
    int m_initValue { 0 };
    int m_width { 0 };
    int m_height { 0 };
    void* m_bits { nullptr };
    bool m_dirty { false };
    gfx::BlendFunction m_blend { gfx::AC_SRC_OVER, 0, 255, 0 };
};

class CRenderD2D : public CRender {
public:
    bool Init(int) override
    {
        SetDirty(true);
        return true;
    }
    void Release() override { delete this; }
    void Draw(CxGraphics* graphics, const CxRect* rect, UiLib::IWebView* view, int paintMode) override;
    bool IsD3D() override { return false; }
    bool IsD2D() override { return true; }
    void SetDirty(bool dirty) override { m_dirty = dirty; }

    gfx::d2d::Bitmap* Bitmap() const { return m_bitmap.Get(); }
    const gfx::SurfacePtr& WicBitmap() const { return m_wic; }
    bool IsDirty() const { return m_dirty; }

protected:
    ~CRenderD2D() override;

private:
    int m_width { 0 };
    int m_height { 0 };
    bool m_dirty { false };
    sys::ComPtr<gfx::d2d::Bitmap> m_bitmap;
    gfx::SurfacePtr m_wic; // the imaging bitmap the view paints into
};

class CRenderD3D : public CRender {
public:
    bool Init(int) override
    {
        SetDirty(true);
        return true;
    }
    void Release() override { delete this; }
    void Draw(CxGraphics* graphics, const CxRect* rect, UiLib::IWebView* view, int paintMode) override;
    bool IsD3D() override { return true; }
    bool IsD2D() override { return false; }
    void SetDirty(bool dirty) override { m_dirty = dirty; }

    gfx::d3d::Texture9* Texture() const { return m_texture.Get(); }
    bool IsDirty() const { return m_dirty; }

protected:
    ~CRenderD3D() override;

private:
    void SizeTexture(gfx::d3d::Device9* device, int width, int height);

    int m_width { 0 };
    int m_height { 0 };
    bool m_dirty { false };
    sys::ComPtr<gfx::d3d::Texture9> m_texture;
};

namespace UiLib {
// The renderer for a paint context, as the web-view control keeps it: the
// current one while its kind still matches (3-D with a live device, else 2-D,
// else GDI), else the current one is released and a matching one is made and
// initialised with the owner value.
CRender* ChooseRenderer(CRender* current, CxGraphics* graphics, int owner);
} // namespace UiLib
