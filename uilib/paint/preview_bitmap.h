#pragma once
// CxPreviewBitmap: a picture of a window for the taskbar (its thumbnail or
// its peek image), 32-bit ARGB. Resizing to the size it has keeps the bitmap
// and its pixels, so a window may redraw only what changed; another size
// makes a new, clear bitmap. UI thread of the window.

#include "platform/gfx/graphics.h"

#include <memory>

class CxPreviewBitmap {
public:
    void Resize(int width, int height)
    {
        if (m_bitmap && width == m_width && height == m_height)
            return;
        m_bitmap.reset();
        m_width = width;
        m_height = height;
        if (width > 0 && height > 0)
            m_bitmap = std::make_unique<gfx::Bitmap>(width, height);
    }
    void Clear() { Resize(0, 0); }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    gfx::Bitmap* GetBitmap() const { return m_bitmap.get(); }

private:
    int m_width { 0 };
    int m_height { 0 };
    std::unique_ptr<gfx::Bitmap> m_bitmap;
};
