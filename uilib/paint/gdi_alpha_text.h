#pragma once
// CxGdiTextScope gives GDI text code a device context for one rectangle of a
// paint context. GDI text leaves the alpha byte of what it paints at 0; on a
// surface that carries alpha (a layered window) the scope repairs it when it
// ends: text comes back opaque and every other pixel exactly as it was. A
// stack object of the painting thread.

#include "uilib/paint/paint_context.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

class CxGdiTextScope {
public:
    CxGdiTextScope(CxGraphics* g, int left, int top, int right, int bottom, bool fixAlpha);
    ~CxGdiTextScope();
    CxGdiTextScope(const CxGdiTextScope&) = delete;
    CxGdiTextScope& operator=(const CxGdiTextScope&) = delete;

    gfx::HDC GetDC();

private:
    void Finish();

    bool m_fixAlpha;
    CxGraphics* m_g;
    int m_left, m_top, m_right, m_bottom;
    gfx::HDC m_source { nullptr };
    gfx::HDC m_work { nullptr };
    bool m_releaseSource { false };
    void* m_bits { nullptr };
    gfx::HBITMAP m_bitmap { nullptr };
    gfx::HGDIOBJ m_oldBitmap { nullptr };
    std::unique_ptr<gfx::Bitmap> m_image;
    std::vector<uint32_t> m_before; // the rectangle's pixels when the scope began
};
