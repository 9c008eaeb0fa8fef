#pragma once
// The paint context of one paint pass (CxGraphics, a GDI+ graphics with the
// window's Direct3D context or Direct2D target attached when the window draws
// with one), the scoped clip of paint code (CxGraphicsClip), the drawing
// functions that pick one back end per call (Direct3D with a live device, else
// Direct2D, else GDI+), the font holder of a back end (CxDrawCache), and the
// GDI helpers for window backgrounds. UI thread only; a context lives for one
// paint pass.

#include "uilib/paint/argb.h"
#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/base/geometry.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"

#include <functional>

namespace UiLib {
// Whether new paint contexts take the desktop's icon-title font (on at start).
void SetUseSystemFont(bool on);
bool UseSystemFont();
} // namespace UiLib

class CxGraphics : public gfx::Graphics {
public:
    CxGraphics(gfx::HDC dc, const CxRect& clip);
    CxGraphics(gfx::Image* image, const CxRect& clip);
    ~CxGraphics() override;

    void InitDefaultFont();
    bool IsYaHeiFont() const;
    // -1 for the YaHei faces, else 0: what the line drawers add to y.
    int YaHeiOffset() const { return IsYaHeiFont() ? -1 : 0; }

    gfx::HDC GetHdc();
    void ReleaseHdc(gfx::HDC dc);

    void AttachD3D(CxD3DContext* renderer);
    CxD3DContext* GetD3DRender() const { return m_d3d; }
    bool IsD3D() const;
    void SetPresentOnEnd(bool present) { m_scene.SetPresent(present); }
    void SetPresent(bool present) { SetPresentOnEnd(present); }

    void AttachD2D(CxD2DTarget* renderer);
    CxD2DTarget* GetD2DRender() const { return m_d2d; }
    bool IsD2D() const { return m_d2d != nullptr; }

    void EndDraw();

    gfx::LogFont& DefaultFont() { return m_font; }
    const gfx::LogFont& DefaultFont() const { return m_font; }
    gfx::SolidBrush& Brush() { return m_brush; }
    gfx::StringFormat* Format() const { return m_format; }
    const CxRect& GetClipRect() const { return m_clip; }
    CxArgb DefaultColor() const { return m_defaultColor; }

private:
    void Init(gfx::HDC dc, const CxRect& clip);

    gfx::LogFont m_font;
    gfx::SolidBrush m_brush { CxArgb(254, 24, 24, 24) };
    gfx::StringFormat* m_format { nullptr };
    gfx::HDC m_hdc { nullptr };
    CxRect m_clip;
    CxArgb m_defaultColor { 254, 24, 24, 24 };
    CxD3DContext* m_d3d { nullptr };
    CxD2DTarget* m_d2d { nullptr };
    CxD3DScene m_scene;
    CxD2DDrawing m_d2dDrawing;
};

class CxGraphicsClip {
public:
    explicit CxGraphicsClip(CxGraphics* g);
    ~CxGraphicsClip();
    CxGraphicsClip(const CxGraphicsClip&) = delete;
    CxGraphicsClip& operator=(const CxGraphicsClip&) = delete;

    void Restore();
    void SetClip(gfx::Rect bounds, gfx::Rect rect, int cornerWidth, int cornerHeight, bool ellipse);
    // The shorter form: the graphics' clip rectangle is the bounds.
    void SetClip(gfx::Rect rect, int cornerWidth, int cornerHeight, bool ellipse);
    void SetClipRect(int left, int top, int right, int bottom);
    void ClipRect(int left, int top, int right, int bottom) { SetClipRect(left, top, right, bottom); }
    void SetClipShape(const CxRect* rect, int shape, int size, int pen);
    void PushD2DClip(gfx::d2d::RectF rect);

private:
    bool m_pushed { false };
    gfx::Region m_saved;
    gfx::d3d::Viewport m_viewport {};
    CxGraphics* m_g;
};

struct UiGradient {
    CxArgb* colours { nullptr };
    float* positions { nullptr };
    int count { 0 };
};

enum EM_PATH { EM_PATH_LINE = 0, EM_PATH_ARC = 1 };

void UiFillRect(CxGraphics* g, const gfx::Rect& rect, const CxArgb& colour);
void UiDrawLine(CxGraphics* g, CxArgb colour, int x1, int y1, int x2, int y2, float width);
void UiDrawRectBorder(CxGraphics* g, gfx::Rect rect, CxArgb colour, int corner, int pen, bool smooth);
void UiDrawRoundRect(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool whole);
void UiDrawCapsule(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool smooth);
void UiDrawEllipse(CxGraphics* g, const gfx::Rect* rect, CxArgb colour, float pen, float start, float sweep, bool fill);
void UiDrawPie(CxGraphics* g, const gfx::Rect* rect, CxArgb colour, float pen, float start, float sweep, bool fill);
void UiFillGradient(CxGraphics* g, const CxRect* rect, const UiGradient* stops);

// The names some control code uses for the outline forms.
inline void UiDrawRectOutline(CxGraphics* g, gfx::Rect rect, CxArgb colour, int corner, int pen, bool smooth)
{
    UiDrawRectBorder(g, rect, colour, corner, pen, smooth);
}
inline void UiDrawRoundRectOutline(CxGraphics* g, float x, float y, float w, float h, float radius, CxArgb colour, float pen, int fill, bool whole)
{
    UiDrawRoundRect(g, x, y, w, h, radius, colour, pen, fill != 0, whole);
}
inline void UiDrawEllipseOutline(CxGraphics* g, const gfx::Rect& rect, CxArgb colour, float pen, float start, float sweep, int fill)
{
    UiDrawEllipse(g, &rect, colour, pen, start, sweep, fill != 0);
}

// Back-end pieces shared by the functions above.
void UiBuildShapePath(gfx::GraphicsPath& path, const CxRect& rect, int shape, int size, int pen, float start, float sweep);
void UiStrokeOrFillPath(gfx::Graphics* g, gfx::GraphicsPath* path, CxArgb colour, int pen, bool fill);
void UiD3DArc(CxGraphics* g, int cx, int cy, int radius, int segments, CxArgb colour, bool fill, float startDeg, float endDeg, int pen);
void UiD3DFillRect(CxGraphics* g, const CxRect* rect, CxArgb colour);
void UiApplyHighQuality(gfx::Graphics* g);
gfx::d2d::ColorF UiToD2DColor(const CxArgb& colour);
using UiPathPieceFn = std::function<void(gfx::GraphicsPath&, EM_PATH)>;
void UiGdipRoundRectPieces(CxGraphics* g, const gfx::Rect& rect, int size, int pen, const UiPathPieceFn& piece);

// GDI helpers on a device context.
struct UiHdcClipState {
    gfx::HDC dc { nullptr };
    gfx::HRGN saved { nullptr };
    gfx::HRGN clip { nullptr };
    void Restore();
};
void UiFillSolidRect(gfx::HDC dc, gfx::Rect rect, gfx::ColorRef colour);
void UiFillRectAlpha(gfx::HDC dc, gfx::Rect source, gfx::Rect destination, gfx::ColorRef colour, uint8_t alpha);
void UiFillRectArgb(gfx::HDC dc, int left, int top, int right, int bottom, CxArgb colour);
void UiClipRoundRectHdc(gfx::HDC dc, gfx::Rect outer, gfx::Rect rounded, int cornerWidth, int cornerHeight, UiHdcClipState* state);
void UiDrawRectGdi(gfx::HDC dc, int left, int top, int right, int bottom, CxArgb colour);
CxArgb UiPremultiply(CxArgb colour);

// A font in the form the paint context's back end needs. Only the GDI+ font
// is owned (ReleaseGdiFont).
class CxDrawCache {
public:
    void Create(CxGraphics* g);
    void SetD3DFont(gfx::d3d::Font9* font) { m_d3dFont = font; }
    void SetGdiFont(gfx::HDC dc, const gfx::LogFont* font);
    gfx::Font* GetGdiFont() const { return m_gdiFont; }
    gfx::d3d::Font9* GetD3DFont() const { return m_d3dFont; }
    gfx::d2d::TextFormat* GetD2DTextFormat() const { return m_textFormat; }
    gfx::d3d::Sprite9* GetD3DSprite() const { return m_sprite; }
    void ReleaseGdiFont();

private:
    gfx::d3d::Font9* m_d3dFont { nullptr };
    gfx::d2d::TextFormat* m_textFormat { nullptr };
    gfx::d3d::Sprite9* m_sprite { nullptr };
    gfx::Font* m_gdiFont { nullptr };
};

class CxSmoothingGuard {
public:
    CxSmoothingGuard(gfx::Graphics* g, gfx::SmoothingMode mode) : m_g(g), m_old(g->GetSmoothingMode()) { g->SetSmoothingMode(mode); }
    ~CxSmoothingGuard() { m_g->SetSmoothingMode(m_old); }

private:
    gfx::Graphics* m_g;
    gfx::SmoothingMode m_old;
};

class CxD2DAliasedGuard {
public:
    explicit CxD2DAliasedGuard(gfx::d2d::RenderTarget* t) : m_t(t)
    {
        if (t) {
            m_old = t->GetAntialiasMode();
            t->SetAntialiasMode(gfx::d2d::D2D1_ANTIALIAS_MODE_ALIASED);
        }
    }
    ~CxD2DAliasedGuard()
    {
        if (m_t)
            m_t->SetAntialiasMode(m_old);
    }

private:
    gfx::d2d::RenderTarget* m_t;
    gfx::d2d::AntialiasMode m_old { gfx::d2d::D2D1_ANTIALIAS_MODE_PER_PRIMITIVE };
};
