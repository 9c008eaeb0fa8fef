/*
 * Lends GDI a DC and mends the alpha bytes when the scope ends. Without the fix, text goes
 * straight to the graphics' own DC. With it, text goes to a memory copy made fully opaque, which
 * is then repaired and copied back. The DC is made on the first request and handed out again until
 * the end.
 */
#include "uilib/paint/gdi_alpha_text.h"

#include <algorithm>
#include <cstring>

using namespace gfx;

CxGdiTextScope::CxGdiTextScope(CxGraphics* g, int left, int top, int right, int bottom, bool fixAlpha)
    : m_fixAlpha(fixAlpha), m_g(g), m_left(left), m_top(top), m_right(right), m_bottom(bottom)
{
}

CxGdiTextScope::~CxGdiTextScope() { Finish(); }

HDC CxGdiTextScope::GetDC()
{
    if (m_work)
        return m_work;
    m_source = m_g->GetHdc();
    if (!m_source)
        return nullptr;
    // A context built on a graphics hands out the graphics' DC and takes it back.
    m_releaseSource = true;
    if (!m_fixAlpha) {
        m_work = m_source;
    } else {
        const CxRect& canvas = m_g->GetClipRect();
        // The copy uses the canvas's coordinates, so it must reach the farther edge: a clip ending
        // at 300 and text ending at 320 give width 320.
        int w = std::max({ canvas.right, m_right, 1 }), h = std::max({ canvas.bottom, m_bottom, 1 });
        m_image = std::make_unique<Bitmap>(w, h);
        m_image->GetHBITMAP(CxArgb(0), &m_bitmap);
        m_work = CreateCompatibleDC(m_source);
        m_oldBitmap = SelectObject(m_work, m_bitmap);
        BitmapInfo info;
        GetBitmapInfo(m_bitmap, &info);
        m_bits = info.bits;
        BitBlt(m_work, m_left, m_top, m_right - m_left, m_bottom - m_top, m_source, m_left, m_top, SRCCOPY);
        // Keep the pixels as they were, and make every pixel of the copy
        // opaque, so only what GDI paints afterwards has alpha 0.
        SurfacePtr s = DcSurface(m_work);
        m_before.clear();
        for (int y = std::max(m_top, 0); y < std::min(m_bottom, s->Height()); ++y)
            for (int x = std::max(m_left, 0); x < std::min(m_right, s->Width()); ++x) {
                uint32_t p = s->Pixel(x, y);
                m_before.push_back(p);
                s->SetPixel(x, y, p | 0xFF000000u);
            }
    }
    SetBkMode(m_work, TRANSPARENT);
    return m_work;
}

void CxGdiTextScope::Finish()
{
    if (m_fixAlpha && m_bits && m_work) {
        SurfacePtr s = DcSurface(m_work);
        size_t i = 0;
        // These bounds must match the loop in GetDC, since m_before is read back by running index.
        for (int y = std::max(m_top, 0); y < std::min(m_bottom, s->Height()); ++y)
            for (int x = std::max(m_left, 0); x < std::min(m_right, s->Width()); ++x, ++i) {
                uint32_t p = s->Pixel(x, y);
                // Painted 0x00336699 becomes 0xFF336699; a pixel still at alpha 0xFF was not
                // painted and gets its saved value.
                s->SetPixel(x, y, (p >> 24) == 0 ? (p | 0xFF000000u) : m_before[i]);
            }
        BitBlt(m_source, m_left, m_top, m_right - m_left, m_bottom - m_top, m_work, m_left, m_top, SRCCOPY);
    }
    if (m_fixAlpha && m_work) {
        // GDI will not delete a bitmap that is still selected into a DC.
        SelectObject(m_work, m_oldBitmap);
        DeleteDC(m_work);
    }
    if (m_source && m_releaseSource)
        m_g->ReleaseHdc(m_source);
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_image.reset();
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_work = nullptr;
    m_source = nullptr;
}
