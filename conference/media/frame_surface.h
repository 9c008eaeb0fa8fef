#pragma once
// The latest video frame of one window in the form its drawing back end needs
// (a Direct3D texture, a Direct2D bitmap, or 32-bit pixels for GDI), drawn
// letterboxed into a rectangle. A frame is converted once per new tick. Used
// by one window on the thread that paints it.

#include "conference/media/frame_buffer.h"
#include "owtroomclient/layout_region.h"

#include "uilib/paint/paint_context.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"

#include <cstdint>
#include <memory>

class CxFrameSurface {
public:
    CxFrameSurface();
    ~CxFrameSurface();
    CxFrameSurface(const CxFrameSurface&) = delete;
    CxFrameSurface& operator=(const CxFrameSurface&) = delete;

    // Converts the I420 frame (width x height, contiguous) for the context's
    // back end, unless its tick is not newer than the last one. A frame
    // smaller than its size says is not used.
    void Upload(CxGraphics* g, UiLib::HWND key, const FrameBuffer* frame, int width, int height, uint32_t tick);
    // Draws the last upload letterboxed into target. On Direct3D a crop with a
    // width or height text shows that part of the frame where the whole frame
    // would be; the other back ends always draw the whole frame. stretchMode
    // is the GDI stretch mode.
    void Draw(CxGraphics* g, const gfx::Rect& target, const LayoutRegion* crop, int stretchMode);
    // Direct3D only: the region of the texture, fitted as the whole frame is.
    void DrawRegion(CxGraphics* g, const gfx::Rect& target, const gfx::Rect& region);

    UiLib::HWND Key() const { return m_key; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint32_t LastTick() const { return m_lastTick; }
    gfx::d3d::Texture9* Texture() const { return m_texture; }
    gfx::d2d::Bitmap* Bitmap() const { return m_bitmap; }
    const FrameBuffer* Pixels() const { return m_pixels.get(); }

private:
    void EnsurePixels();

    UiLib::HWND m_key { 0 };
    int m_width { 0 };
    int m_height { 0 };
    gfx::DibInfo m_info {};
    uint32_t m_lastTick { 0 };
    gfx::d2d::Bitmap* m_bitmap { nullptr };
    gfx::d3d::Texture9* m_texture { nullptr };
    std::unique_ptr<FrameBuffer> m_pixels;
};

// Keeps a sprite's transform and puts it back when it goes.
class SpriteTransformSaver {
public:
    explicit SpriteTransformSaver(gfx::d3d::Sprite9* sprite);
    ~SpriteTransformSaver();
    SpriteTransformSaver(const SpriteTransformSaver&) = delete;
    SpriteTransformSaver& operator=(const SpriteTransformSaver&) = delete;

private:
    gfx::d3d::Sprite9* m_sprite;
    gfx::d3d::Matrix m_saved;
};
