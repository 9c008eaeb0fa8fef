/*
 * Draws the UI's basic shapes through Direct3D 9, Direct2D or GDI+, picked at each call by what is
 * attached to the CxGraphics, with Direct3D tested first. Attaching a renderer opens its scene or
 * drawing and clears the clip area; EndDraw or the destructor closes it. CxGraphicsClip narrows
 * the drawing area and puts the earlier one back when it is destroyed. The GDI+ branches share
 * path builders that take a numeric shape code, and a last group of helpers works on a bare HDC.
 */
#include "uilib/paint/paint_context.h"

#include "platform/sys/com.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

using namespace gfx;
using gfx::d3d::ColorVertex;

namespace UiLib {
namespace {
// Read when a CxGraphics is built, so a change reaches only contexts made afterwards.
std::atomic<bool> g_useSystemFont { true };
}
void SetUseSystemFont(bool on) { g_useSystemFont = on; }
bool UseSystemFont() { return g_useSystemFont; }
} // namespace UiLib

namespace {

constexpr double kPi = 3.14159265358979323846;
// XYZRHW vertices are already transformed: x and y are render-target pixels and no matrix applies.
// V fills the matching layout, with depth 0 and reciprocal w 1.
constexpr uint32_t kColorFvf = d3d::D3DFVF_XYZRHW | d3d::D3DFVF_DIFFUSE;


Rect ToRect(const CxRect& r) { return { r.left, r.top, r.right, r.bottom }; }
CxRect ToCx(const Rect& r) { return CxRect(r.left, r.top, r.right, r.bottom); }

d3d::Viewport CurrentViewport(d3d::Device9* d)
{
    d3d::Viewport vp;
    if (d)
        d->GetViewport(&vp);
    return vp;
}

ColorVertex V(float x, float y, CxArgb c) { return { x, y, 0.0f, 1.0f, c.GetValue() }; }

void UiD3DQuad(int x, int y, int w, int h, CxArgb colour, d3d::Device9* d)
{
    // Device state persists from one draw to the next, so shader, texture and blending are set
    // here instead of being taken as found.
    d->SetPixelShader(nullptr);
    d->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(d3d::D3DRS_SRCBLEND, d3d::D3DBLEND_SRCALPHA);
    d->SetRenderState(d3d::D3DRS_DESTBLEND, d3d::D3DBLEND_INVSRCALPHA);
    d->SetFVF(kColorFvf);
    d->SetTexture(0, nullptr);
    // Strip order is bottom left, top left, bottom right, top right; the two triangles share the
    // diagonal between the middle two corners.
    ColorVertex v[4] = { V(float(x), float(y + h), colour), V(float(x), float(y), colour), V(float(x + w), float(y + h), colour),
        V(float(x + w), float(y), colour) };
    d->DrawPrimitiveUP(d3d::D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
}

// Draw joins consecutive points, so segments that do not touch need a call each. Callers put Begin
// and End around the whole batch.
void LineSegments(d3d::Line9* line, const std::vector<std::pair<d3d::Vector2, d3d::Vector2>>& segs, CxArgb colour)
{
    for (const auto& s : segs) {
        d3d::Vector2 pts[2] = { s.first, s.second };
        line->Draw(pts, 2, colour.GetValue());
    }
}

void UiD3DLine(CxGraphics* g, CxArgb colour, int x1, int y1, int x2, int y2, float width)
{
    CxD3DContext* r = g->GetD3DRender();
    d3d::Line9* line = r ? r->GetLine() : nullptr;
    if (!line)
        return;
    d3d::Viewport vp = CurrentViewport(r->GetDevice());
    // Adds the clip rectangle's corner and takes off the viewport's: with clip left 100 and
    // viewport x 130, dx is -30 and an x1 of 40 is drawn at 10.
    float dx = float(g->GetClipRect().left - int(vp.x)), dy = float(g->GetClipRect().top - int(vp.y));
    line->SetWidth(width);
    line->SetAntialias(true);
    line->Begin();
    d3d::Vector2 pts[2] = { { x1 + dx, y1 + dy }, { x2 + dx, y2 + dy } };
    line->Draw(pts, 2, colour.GetValue());
    line->End();
}

void UiD3DRectBorder(CxGraphics* g, Rect rect, CxArgb colour, int corner, int pen)
{
    CxD3DContext* r = g->GetD3DRender();
    if (colour.GetA() == 0 || !r)
        return;
    d3d::Device9* d = r->GetDevice();
    d3d::Line9* line = r->GetLine();
    if (!d || !line)
        return;
    d3d::Viewport vp = CurrentViewport(d);
    rect.Offset(g->GetClipRect().left - int(vp.x), g->GetClipRect().top - int(vp.y));
    // A thick line spreads to both sides of its path, so the rectangle first shrinks by half the
    // pen: a pen of 4 moves each side in by 2, a pen of 1 moves nothing.
    if (pen / 2 > 0)
        rect.Inflate(-(pen / 2), -(pen / 2));
    line->SetWidth(float(pen));
    line->SetAntialias(true);
    line->Begin();
    float l = float(rect.left), t = float(rect.top), rr = float(rect.right), b = float(rect.bottom), p = float(pen);
    using S = std::pair<d3d::Vector2, d3d::Vector2>;
    // Right and bottom lines lie one pen width inside the edges: with right 100 and pen 1 the line
    // runs at x 99.
    if (corner < 1) {
        LineSegments(line, { S({ l, t }, { rr - p, t }), S({ rr - p, b - p }, { l, b - p }), S({ l, t }, { l, b - p }), S({ rr - p, t }, { rr - p, b - p }) }, colour);
    } else {
        // Corners are cut by diagonals. A corner of 4 gives c 3, so with left and top at 0 the
        // first diagonal runs from (0, 3) to (3, 0); a corner of 1 gives c 0.
        float c = float(corner - 1);
        LineSegments(line,
            { S({ l + c, t }, { rr - c, t }), S({ l + c, b - p }, { rr - c, b - p }), S({ l, t + 1 + c }, { l, b - c }),
                S({ rr - p, t + c }, { rr - p, b - c + 1 }), S({ l, t + c }, { l + c, t }), S({ rr - c - p, t }, { rr, t + c + p }),
                S({ l, b - c - p }, { l + c, b - p }), S({ rr - p, b - c - p }, { rr - c - p, b - p }) },
            colour);
    }
    line->End();
}

void UiD3DRoundRect(CxGraphics* g, int x, int y, int w, int h, int size, CxArgb colour, float pen, bool fill)
{
    CxD3DContext* r = g->GetD3DRender();
    if (!r)
        return;
    d3d::Viewport vp = CurrentViewport(r->GetDevice());
    // The size is the diameter of the corner circle, so a size of 20 rounds with radius 10.
    int d = size, rad = d / 2;
    // Filled pieces are vertices in render-target pixels, while outlines go through the line
    // object in viewport coordinates; only outlines therefore take off the viewport's origin.
    int ox = fill ? x : x - int(vp.x), oy = fill ? y : y - int(vp.y);
    int p = int(pen);
    // Angles grow clockwise because y grows downwards: 180 to 270 is the top left quarter and -90
    // to 0 the top right.
    UiD3DArc(g, ox + rad, oy + rad, rad, 50, colour, fill, 180, 270, p);
    UiD3DArc(g, ox + w - rad, oy + rad, rad, 50, colour, fill, -90, 0, p);
    UiD3DArc(g, ox + rad, oy + h - rad, rad, 50, colour, fill, 90, 180, p);
    UiD3DArc(g, ox + w - rad, oy + h - rad, rad, 50, colour, fill, 0, 90, p);
    if (fill) {
        // The three rectangles fill what the corner quarters leave, without overlapping each
        // other, so a translucent colour is not blended twice between them. For a box of 100 by 40
        // at the origin and size 20: 10 to 90 across the top 10 rows, the full width for rows 10
        // to 30, and 10 to 90 across the last 10.
        CxRect a(x + rad, y, x + w - rad, y + rad), b(x, y + rad, x + w, y + h - rad), c(x + rad, y + h - rad, x + w - rad, y + h);
        UiD3DFillRect(g, &a, colour);
        UiD3DFillRect(g, &b, colour);
        UiD3DFillRect(g, &c, colour);
        return;
    }
    d3d::Line9* line = r->GetLine();
    if (!line)
        return;
    using S = std::pair<d3d::Vector2, d3d::Vector2>;
    float X = float(ox), Y = float(oy), W = float(w), H = float(h), R = float(rad);
    // Width and line modes are still those UiD3DArc set for the corners, so the straight edges
    // must be drawn after the arcs to match them.
    line->Begin();
    LineSegments(line, { S({ X + R, Y }, { X + W - R, Y }), S({ X + R, Y + H }, { X + W - R, Y + H }), S({ X, Y + R }, { X, Y + H - R }), S({ X + W, Y + R }, { X + W, Y + H - R }) }, colour);
    line->End();
}

void UiD3DCapsule(CxGraphics* g, int x, int y, int w, int h, int size, CxArgb colour, float pen, bool fill)
{
    CxD3DContext* r = g->GetD3DRender();
    if (!r)
        return;
    d3d::Viewport vp = CurrentViewport(r->GetDevice());
    // The radius comes from the size alone, so the caps meet the top and bottom edges only when
    // the size equals the height.
    int rad = size / 2;
    int ox = fill ? x : x - int(vp.x), oy = fill ? y : y - int(vp.y);
    int p = int(pen);
    // Both caps sit one pixel further in than their radius, and the filled middle below starts and
    // ends at the same two centres, so the parts meet.
    UiD3DArc(g, ox + rad + 1, oy + rad, rad, 50, colour, fill, 90, 270, p);
    UiD3DArc(g, ox + w - rad - 1, oy + rad, rad, 50, colour, fill, -90, 90, p);
    if (fill) {
        CxRect mid(x + rad + 1, y, x + w - rad - 1, y + h);
        UiD3DFillRect(g, &mid, colour);
        return;
    }
    d3d::Line9* line = r->GetLine();
    if (!line)
        return;
    line->SetWidth(pen);
    // UiD3DArc left its own width and modes on the shared line object; the straight edges set the
    // width again from the pen.
    line->SetGLLines(true);
    line->Begin();
    using S = std::pair<d3d::Vector2, d3d::Vector2>;
    float X = float(ox), Y = float(oy), W = float(w), H = float(h), R = float(rad);
    LineSegments(line, { S({ X + R, Y }, { X + W - R, Y }), S({ X + R, Y + H }, { X + W - R, Y + H }) }, colour);
    line->End();
}

void UiD3DGradient(CxGraphics* g, const CxRect& rect, const UiGradient& s)
{
    CxD3DContext* r = g->GetD3DRender();
    d3d::Device9* d = r ? r->GetDevice() : nullptr;
    if (!d)
        return;
    d->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(d3d::D3DRS_DESTBLEND, d3d::D3DBLEND_INVSRCALPHA);
    d->SetFVF(kColorFvf);
    float l = float(rect.left), rr = float(rect.right), t = float(rect.top), h = float(rect.Height());
    // Neighbouring stops make one band each and the device blends the colours between them.
    // Positions 0, 0.5 and 1 over a height of 200 from top 10 give bands from 10 to 110 and from
    // 110 to 210. Fewer than two stops draw nothing.
    for (int i = 0; i + 1 < s.count; ++i) {
        float y0 = t + h * s.positions[i], y1 = t + h * s.positions[i + 1];
        ColorVertex v[4] = { V(l, y0, s.colours[i]), V(rr, y0, s.colours[i]), V(l, y1, s.colours[i + 1]), V(rr, y1, s.colours[i + 1]) };
        d->DrawPrimitiveUP(d3d::D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
    }
}

d2d::RenderTarget* D2DTarget(CxGraphics* g)
{
    CxD2DTarget* t = g->GetD2DRender();
    // Null both when no Direct2D target is attached and when the attached one has no render
    // target, so callers need a single test.
    return t ? t->GetTarget() : nullptr;
}

d2d::RectF D2DRect(const Rect& r) { return { float(r.left), float(r.top), float(r.right), float(r.bottom) }; }

// Owns a brush for the length of one drawing call. The brush belongs to the render target that
// made it, so it is created afresh instead of being kept across targets; the raw pointer must not
// outlive the struct.
struct D2DBrush {
    sys::ComPtr<d2d::SolidColorBrush> owned;
    d2d::SolidColorBrush* brush { nullptr };
    D2DBrush(d2d::RenderTarget* t, CxArgb c)
    {
        t->CreateSolidColorBrush(UiToD2DColor(c), owned.Put());
        brush = owned.Get();
    }
};

void UiD2DFillRect(CxGraphics* g, const Rect& rect, CxArgb colour, float radius)
{
    d2d::RenderTarget* t = D2DTarget(g);
    if (!t)
        return;
    D2DBrush b(t, colour);
    if (radius == 0)
        t->FillRectangle(D2DRect(rect), b.brush);
    else
        t->FillRoundedRectangle({ D2DRect(rect), radius, radius }, b.brush);
}

void UiD2DDrawRect(CxGraphics* g, const Rect& rect, CxArgb colour, float radius, float pen)
{
    d2d::RenderTarget* t = D2DTarget(g);
    if (!t || colour.GetA() == 0)
        return;
    D2DBrush b(t, colour);
    if (radius == 0) {
        // A whole coordinate lies on the border between two pixels, so an antialiased line one
        // pixel wide would spread faintly over both; straight borders are drawn aliased to stay
        // sharp.
        CxD2DAliasedGuard aliased(t);
        t->DrawRectangle(D2DRect(rect), b.brush, pen);
    } else {
        t->DrawRoundedRectangle({ D2DRect(rect), radius + 1, radius + 1 }, b.brush, pen);
    }
}

void UiD2DLine(CxGraphics* g, CxArgb colour, int x1, int y1, int x2, int y2, float width)
{
    d2d::RenderTarget* t = D2DTarget(g);
    if (!t)
        return;
    D2DBrush b(t, colour);
    // Horizontal and vertical lines are drawn aliased for the same sharpness as square borders;
    // slanted ones keep the target's antialiasing, without which they would show steps.
    if (x1 == x2 || y1 == y2) {
        CxD2DAliasedGuard aliased(t);
        t->DrawLine({ float(x1), float(y1) }, { float(x2), float(y2) }, b.brush, width);
    } else {
        t->DrawLine({ float(x1), float(y1) }, { float(x2), float(y2) }, b.brush, width);
    }
}

// Draws one arc as a path geometry, clockwise between the two points. The direction decides the
// side it bulges to: from the bottom point up to the top one it passes on the left.
void UiD2DArc(d2d::RenderTarget* t, d2d::SolidColorBrush* brush, d2d::Point2F from, d2d::Point2F to, float radius, bool fill)
{
    d2d::Factory* f = CxD2DShared::GetFactory();
    if (!f || !t)
        return;
    sys::ComPtr<d2d::PathGeometry> geo;
    if (Failed(f->CreatePathGeometry(geo.Put())) || !geo)
        return;
    sys::ComPtr<d2d::GeometrySink> sink;
    if (Succeeded(geo->Open(sink.Put())) && sink) {
        sink->BeginFigure(from, d2d::D2D1_FIGURE_BEGIN_FILLED);
        sink->AddArc({ to, { radius, radius }, 0, d2d::D2D1_SWEEP_DIRECTION_CLOCKWISE, d2d::D2D1_ARC_SIZE_SMALL });
        // A closed figure gets the chord between its ends, as a filled cap needs; an open one
        // leaves the chord out, so an outline shows no line across the capsule.
        sink->EndFigure(fill ? d2d::D2D1_FIGURE_END_CLOSED : d2d::D2D1_FIGURE_END_OPEN);
        // Direct2D can draw the geometry only after its sink has been closed, so both draws come
        // later.
        sink->Close();
        sink.Reset();
        if (fill)
            t->FillGeometry(geo.Get(), brush);
        else
            t->DrawGeometry(geo.Get(), brush, 1.0f);
    }
}

void UiD2DCapsule(CxGraphics* g, float x, float y, float w, float h, float, CxArgb colour, float pen, bool fill)
{
    d2d::RenderTarget* t = D2DTarget(g);
    if (!t || colour.GetA() == 0)
        return;
    // The size argument is left unnamed and unused: the cap radius is half the whole-number
    // height, 12 for a height of 25.
    float d = float(int(h) / 2);
    {
        D2DBrush b(t, colour);
        UiD2DArc(t, b.brush, { x + d, y + h }, { x + d, y }, d, fill);
        UiD2DArc(t, b.brush, { x + w - d, y }, { x + w - d, y + h }, d, fill);
    }
    if (fill) {
        UiD2DFillRect(g, { int(x + d), int(y), int(x + w - d), int(y + h) }, colour, 0);
    } else {
        // Straight edges reach one pixel into each cap so that no gap shows: x 0, width 100 and d
        // 10 give a line from 9 to 91.
        UiD2DLine(g, colour, int(x + d - 1), int(y), int(x + w - d + 1), int(y), pen);
        UiD2DLine(g, colour, int(x + d - 1), int(y + h), int(x + w - d + 1), int(y + h), pen);
    }
}

void UiGdipFillRect(CxGraphics* g, const Rect& rect, CxArgb colour)
{
    if (colour.GetA() == 0)
        return;
    Region region(rect);
    SolidBrush brush(colour);
    g->FillRegion(&brush, &region);
}

void UiGdipLine(CxGraphics* g, CxArgb colour, int x1, int y1, int x2, int y2, float width)
{
    Pen pen(colour, width);
    g->DrawLine(&pen, float(x1), float(y1), float(x2), float(y2));
}

void UiGdipRectBorder(CxGraphics* g, int l, int t, int r, int b, CxArgb colour, int corner, int penWidth, bool smooth)
{
    if (colour.GetA() == 0)
        return;
    CxSmoothingGuard guard(g, smooth ? SmoothingModeHighQuality : SmoothingModeDefault);
    Pen pen(colour, float(penWidth));
    auto line = [&](int x1, int y1, int x2, int y2) { g->DrawLine(&pen, float(x1), float(y1), float(x2), float(y2)); };
    if (corner < 1) {
        line(l, t, r, t);
        line(l, b, r, b);
        line(l, t - 1, l, b);
        line(r, t, r, b);
        return;
    }
    int c = corner;
    line(l + c, t, r - c, t);
    line(l + c, b, r - c, b);
    line(l, t + c, l, b - c);
    line(r, t + c, r, b - c);
    // Corner steps are drawn with three fifths of the border's alpha, which softens them: 255
    // becomes 153. The edges above must be drawn first, since the pen itself changes here.
    pen.SetColor(CxArgb(uint8_t(colour.GetA() * 3 / 5), colour.GetR(), colour.GetG(), colour.GetB()));
    GraphicsPath path;
    // Strokes one corner of three points. The reset empties the shared path; without it each later
    // corner would stroke the earlier ones again and darken a translucent colour.
    auto step = [&](PointF a, PointF m, PointF z) {
        PointF pts[3] = { a, m, z };
        path.AddLines(pts, 3);
        g->DrawPath(&pen, &path);
        path.Reset();
    };
    auto P = [](int x, int y) { return PointF { float(x), float(y) }; };
    // Each corner steps inwards in two lines. With left and top at 0 and a corner of 3, the first
    // goes from (0, 2) to (2, 2) to (2, 0).
    step(P(l, t + c - 1), P(l + c - 1, t + c - 1), P(l + c - 1, t));
    step(P(r - c + 1, t), P(r - c + 1, t + c - 1), P(r, t + c - 1));
    step(P(l, b - c + 1), P(l + c - 1, b - c + 1), P(l + c - 1, b));
    step(P(r, b - c + 1), P(r - c + 1, b - c + 1), P(r - c + 1, b));
}

void UiGdipRoundRect(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool whole)
{
    Rect rect { int(x), int(y), int(x + w), int(y + h) };
    // One closed path strokes or fills the shape in a single call. The other way hands over four
    // arcs and four lines one at a time, so curves can be smoothed while straight edges are not.
    if (whole) {
        GraphicsPath path;
        UiBuildShapePath(path, ToCx(rect), 2, int(size), int(pen), 0, 0);
        UiStrokeOrFillPath(g, &path, colour, int(pen), fill);
        return;
    }
    UiGdipRoundRectPieces(g, rect, int(size), int(pen),
        [&](GraphicsPath& piece, EM_PATH) { UiStrokeOrFillPath(g, &piece, colour, int(pen), fill); });
}

void UiGdipCapsule(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool smooth)
{
    CxSmoothingGuard guard(g, smooth ? SmoothingModeHighQuality : SmoothingModeDefault);
    GraphicsPath path;
    UiBuildShapePath(path, CxRect(int(x), int(y), int(x + w), int(y + h)), 1, int(size), int(pen), 0, 0);
    UiStrokeOrFillPath(g, &path, colour, int(pen), fill);
}

void UiGdipGradient(CxGraphics* g, const CxRect& rect, const UiGradient& s)
{
    if (s.count < 2)
        return;
    RectF r { float(rect.left), float(rect.top), float(rect.Width()), float(rect.Height()) };
    // The brush spans the same rectangle that is filled, so its first and last colours fall on the
    // top and bottom edges and the pattern does not repeat inside.
    LinearGradientBrush brush(r, s.colours[0], s.colours[s.count - 1], LinearGradientModeVertical);
    // Two stops are covered by the brush's own end colours. With more, GDI+ takes the whole list
    // and requires the first position to be 0 and the last 1.
    if (s.count > 2)
        brush.SetInterpolationColors(s.colours, s.positions, s.count);
    g->FillRectangle(&brush, r);
}

} // namespace

// ---- CxGraphics ----

CxGraphics::CxGraphics(HDC dc, const CxRect& clip) : Graphics(dc) { Init(dc, clip); }

// An image has no HDC of its own, so GetHdc later has to borrow one from the Direct3D surface or
// from GDI+.
CxGraphics::CxGraphics(Image* image, const CxRect& clip) : Graphics(image) { Init(nullptr, clip); }

void CxGraphics::Init(HDC dc, const CxRect& clip)
{
    m_hdc = dc;
    m_clip = clip;
    m_clip.dpiScaled = false;
    InitDefaultFont();
    // GenericTypographic returns an object shared by the whole process, so a clone is taken that
    // may be changed here and deleted in the destructor.
    m_format = StringFormat::GenericTypographic()->Clone();
    if (!m_format || m_format->GetLastStatus() != Ok) {
        delete m_format;
        m_format = new StringFormat(0, 0);
    }
    m_format->SetLineAlignment(StringAlignmentFar);
    // Replaces the clone's flags instead of adding to them. Trailing spaces then count in measured
    // widths, which GDI+ otherwise leaves out.
    m_format->SetFormatFlags(StringFormatFlagsMeasureTrailingSpaces);
    UiApplyHighQuality(this);
}

CxGraphics::~CxGraphics()
{
    delete m_format;
    m_format = nullptr;
    // Closes drawing that is still open when the caller did not reach EndDraw.
    m_d2dDrawing.End();
    m_scene.End();
}

void CxGraphics::InitDefaultFont()
{
    if (UiLib::UseSystemFont()) {
        m_font = gfx::SystemIconTitleFont();
        // A negative height asks for the character height without internal leading. At 96 dpi 9
        // points are 12 pixels, the same size as the fixed font below.
        m_font.height = -UiLib::PointsToPixels(9);
        return;
    }
    m_font = LogFont {};
    m_font.height = -12;
    m_font.weight = 400;
    m_font.charSet = 134;
    m_font.quality = 2;
    m_font.pitchAndFamily = 18;
    m_font.faceName = L"NSimSun";
}

// Windows may report this face under its Chinese or its English name, so both are compared,
// exactly and with case.
bool CxGraphics::IsYaHeiFont() const { return m_font.faceName == L"微软雅黑" || m_font.faceName == L"Microsoft YaHei"; }

// Picks the DC the context was built on, else the Direct3D surface's, else one from GDI+.
// ReleaseHdc repeats the same tests in the same order, so no renderer may be attached between the
// two calls. The result can be null when the surface lends no DC.
HDC CxGraphics::GetHdc()
{
    if (m_hdc)
        return m_hdc;
    if (m_d3d) {
        HDC dc = nullptr;
        m_d3d->GetSurfaceDC(&dc);
        return dc;
    }
    // GDI+ refuses other calls on this Graphics until the DC is handed back, so callers should
    // pair this closely with ReleaseHdc.
    return GetHDC();
}

void CxGraphics::ReleaseHdc(HDC dc)
{
    // The caller's own DC was only passed through, so there is nothing to give back.
    if (m_hdc)
        return;
    if (m_d3d) {
        m_d3d->ReleaseSurfaceDC(true);
        return;
    }
    ReleaseHDC(dc);
}

void CxGraphics::AttachD3D(CxD3DContext* r)
{
    if (!r)
        return;
    m_d3d = r;
    // Somebody further out has opened the scene and will close it; setting the viewport or
    // clearing here would disturb what they have drawn.
    if (r->IsInScene())
        return;
    m_scene.Attach(r);
    if (d3d::Device9* d = r->GetDevice()) {
        // Viewport fields are unsigned, so negative values are raised to 0 first: a left of -5
        // would otherwise wrap to more than four thousand million.
        d3d::Viewport vp { uint32_t(std::max(0, m_clip.left)), uint32_t(std::max(0, m_clip.top)), uint32_t(std::max(0, m_clip.Width())),
            uint32_t(std::max(0, m_clip.Height())), 0.0f, 1.0f };
        d->SetViewport(&vp);
        Rect c = ToRect(m_clip);
        // Starts the clip area fully transparent, so that pixels nobody draws keep alpha 0.
        d->Clear(1, &c, d3d::D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
}

// A context without a device does not count, so drawing then falls through to the other branches.
bool CxGraphics::IsD3D() const { return m_d3d && m_d3d->GetDevice(); }

void CxGraphics::AttachD2D(CxD2DTarget* r)
{
    m_d2d = r;
    // Null detaches the target. One that is already drawing belongs to an outer caller, so it is
    // neither begun again nor cleared.
    if (!r || r->IsDrawing())
        return;
    Rect area = ToRect(m_clip);
    // Direct2D accepts Clear only between the begin and end of drawing, so the attach has to come
    // first.
    m_d2dDrawing.Attach(r, m_hdc, &area);
    if (d2d::RenderTarget* t = r->GetTarget()) {
        d2d::ColorF clear { 0, 0, 0, 0 };
        t->Clear(&clear);
    }
}

void CxGraphics::EndDraw()
{
    m_d2dDrawing.End();
    m_scene.End();
}

// ---- CxGraphicsClip ----

CxGraphicsClip::CxGraphicsClip(CxGraphics* g) : m_g(g)
{
    // What is saved depends on the renderer, and Restore tests again which one is in use; attach
    // renderers before making this object and leave them alone while it lives.
    if (g->IsD3D())
        g->GetD3DRender()->GetDevice()->GetViewport(&m_viewport);
    else
        g->GetClip(&m_saved);
}

CxGraphicsClip::~CxGraphicsClip() { Restore(); }

void CxGraphicsClip::Restore()
{
    // May be called repeatedly. The viewport and the GDI+ region are simply set again, while a
    // Direct2D clip sits on a stack and m_pushed makes sure each push is popped once.
    if (m_g->IsD3D()) {
        m_g->GetD3DRender()->GetDevice()->SetViewport(&m_viewport);
    } else if (!m_g->IsD2D()) {
        m_g->ResetClip();
        m_g->SetClip(&m_saved, CombineModeReplace);
    } else if (m_pushed) {
        m_g->GetD2DRender()->PopClip();
        m_pushed = false;
    }
}

void CxGraphicsClip::PushD2DClip(d2d::RectF rect)
{
    CxD2DTarget* t = m_g->GetD2DRender();
    if (!t || !t->GetTarget())
        return;
    // Pops this object's earlier clip first, so it has at most one on the target's stack; a second
    // call replaces the first rectangle instead of narrowing it.
    Restore();
    t->PushClip(rect);
    m_pushed = true;
}

void CxGraphicsClip::SetClipRect(int l, int t, int r, int b)
{
    if (m_g->IsD3D()) {
        Restore();
        d3d::Viewport vp { uint32_t(std::max(0, l)), uint32_t(std::max(0, t)), uint32_t(std::max(0, r - l)), uint32_t(std::max(0, b - t)), 0.0f, 1.0f };
        m_g->GetD3DRender()->GetDevice()->SetViewport(&vp);
    } else if (m_g->IsD2D()) {
        PushD2DClip({ float(l), float(t), float(r), float(b) });
    } else {
        // One pixel more above and to the left, as the program's controls expect.
        m_g->SetClip(RectF { float(l - 1), float(t - 1), float(r - l + 1), float(b - t + 1) }, CombineModeIntersect);
    }
}

void CxGraphicsClip::SetClip(Rect bounds, Rect rect, int cw, int ch, bool ellipse)
{
    Restore();
    if (m_g->IsD3D()) {
        // The extra pixel takes in the right and bottom edge: left 10 and right 50 give a viewport
        // 41 wide.
        d3d::Viewport vp { uint32_t(std::max(0, rect.left)), uint32_t(std::max(0, rect.top)), uint32_t(std::max(0, rect.Width() + 1)),
            uint32_t(std::max(0, rect.Height() + 1)), 0.0f, 1.0f };
        m_g->GetD3DRender()->GetDevice()->SetViewport(&vp);
        return;
    }
    // Corner sizes and the ellipse flag have no effect here, nor with Direct3D above: both clip to
    // a plain rectangle.
    if (m_g->IsD2D()) {
        PushD2DClip(D2DRect(rect));
        return;
    }
    if (cw == 0 && ch == 0) {
        SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
        return;
    }
    HRGN region = CreateRectRgnIndirect(&bounds);
    HRGN shape;
    int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    if (ellipse) {
        // Here cw and ch are the full width and height of an ellipse centred in the rectangle: for
        // 0 to 100 and cw 60 it spans 20 to 80.
        shape = CreateEllipticRgn(((l + r) - cw) / 2, ((t + b) - ch) / 2, (l + r + cw) / 2, (t + b + ch) / 2);
    } else if (cw <= 2 || ch <= 2) {
        // For very small corners the polygon takes a one-pixel notch out of each corner; the last
        // point repeats the first to close it.
        Point pts[] = { { l + 1, t }, { r - 1, t }, { r - 1, t + 1 }, { r, t + 1 }, { r, b - 1 }, { r - 1, b - 1 }, { r - 1, b },
            { l + 1, b }, { l + 1, b - 1 }, { l, b - 1 }, { l, t + 1 }, { l + 1, t + 1 }, { l + 1, t } };
        shape = CreatePolygonRgn(pts, int(std::size(pts)));
    } else {
        // GDI leaves the right and bottom edge out of the region, so one is added to keep them in.
        shape = CreateRoundRectRgn(l, t, r + 1, b + 1, cw, ch);
    }
    // The shape is cut down to the bounds, so the clip does not reach outside them even where the
    // rectangle does.
    CombineRgn(region, region, shape, RGN_AND);
    m_g->Graphics::SetClip(region, CombineModeReplace);
    // GDI+ keeps its own copy of the clip, so both regions can be freed at once.
    DeleteObject(region);
    DeleteObject(shape);
}

void CxGraphicsClip::SetClip(Rect rect, int cw, int ch, bool ellipse)
{
    SetClip(ToRect(m_g->GetClipRect()), rect, cw, ch, ellipse);
}

void CxGraphicsClip::SetClipShape(const CxRect* rect, int shape, int size, int pen)
{
    if (!rect)
        return;
    Restore();
    if (m_g->IsD3D()) {
        // A viewport can only be a rectangle, so the shape is reduced to the box around it.
        d3d::Viewport vp { uint32_t(std::max(0, rect->left)), uint32_t(std::max(0, rect->top)), uint32_t(std::max(0, rect->Width())),
            uint32_t(std::max(0, rect->Height())), 0.0f, 1.0f };
        m_g->GetD3DRender()->GetDevice()->SetViewport(&vp);
        return;
    }
    GraphicsPath path;
    // Shape takes the codes of UiBuildShapePath. Start and sweep are 0, which for shape 3 means
    // the whole ellipse.
    UiBuildShapePath(path, *rect, shape, size, pen, 0, 0);
    m_g->Graphics::SetClip(&path, CombineModeReplace);
}

// ---- drawing functions ----

void UiFillRect(CxGraphics* g, const Rect& rect, const CxArgb& colour)
{
    if (g->IsD3D()) {
        CxRect r = ToCx(rect);
        UiD3DFillRect(g, &r, colour);
    } else if (g->IsD2D()) {
        UiD2DFillRect(g, rect, colour, 0);
    } else {
        UiGdipFillRect(g, rect, colour);
    }
}

void UiDrawLine(CxGraphics* g, CxArgb colour, int x1, int y1, int x2, int y2, float width)
{
    if (g->IsD3D())
        UiD3DLine(g, colour, x1, y1, x2, y2, width);
    else if (g->IsD2D())
        UiD2DLine(g, colour, x1, y1, x2, y2, width);
    else
        UiGdipLine(g, colour, x1, y1, x2, y2, width);
}

void UiDrawRectBorder(CxGraphics* g, Rect rect, CxArgb colour, int corner, int pen, bool smooth)
{
    if (colour.GetA() == 0)
        return;
    if (g->IsD3D())
        UiD3DRectBorder(g, rect, colour, corner, pen);
    else if (g->IsD2D())
        UiD2DDrawRect(g, rect, colour, float(corner), float(pen));
    else
        UiGdipRectBorder(g, rect.left, rect.top, rect.right, rect.bottom, colour, corner, pen, smooth);
}

void UiDrawRoundRect(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool whole)
{
    if (g->IsD3D()) {
        UiD3DRoundRect(g, int(x), int(y), int(w), int(h), int(size), colour, pen, fill);
    } else if (g->IsD2D()) {
        Rect rect { int(x), int(y), int(x + w), int(y + h) };
        if (fill)
            UiD2DFillRect(g, rect, colour, size);
        UiD2DDrawRect(g, rect, colour, size, pen);
    } else {
        UiGdipRoundRect(g, x, y, w, h, size, colour, pen, fill, whole);
    }
}

void UiDrawCapsule(CxGraphics* g, float x, float y, float w, float h, float size, CxArgb colour, float pen, bool fill, bool smooth)
{
    if (colour.GetA() == 0)
        return;
    if (g->IsD3D())
        UiD3DCapsule(g, int(x), int(y), int(w), int(h), int(size), colour, pen, fill);
    else if (g->IsD2D())
        UiD2DCapsule(g, x, y, w, h, size, colour, pen, fill);
    else
        UiGdipCapsule(g, x, y, w, h, size, colour, pen, fill, smooth);
}

void UiDrawEllipse(CxGraphics* g, const Rect* rect, CxArgb colour, float pen, float start, float sweep, bool fill)
{
    if (!rect || colour.GetA() == 0)
        return;
    if (g->IsD3D()) {
        int cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
        // Same split as in UiD3DRoundRect: outlines are placed relative to the viewport, filled
        // fans in target pixels.
        if (!fill) {
            d3d::Viewport vp = CurrentViewport(g->GetD3DRender()->GetDevice());
            cx -= int(vp.x);
            cy -= int(vp.y);
        }
        // Direct3D draws a circle that fits the shorter side: 100 by 60 gives radius 30. Start and
        // sweep are used only by the GDI+ branch.
        UiD3DArc(g, cx, cy, std::min(rect->Width(), rect->Height()) / 2, 50, colour, fill, 0, 360, int(pen));
    } else if (g->IsD2D()) {
        d2d::RenderTarget* t = D2DTarget(g);
        if (!t)
            return;
        D2DBrush b(t, colour);
        t->FillEllipse({ { float((rect->left + rect->right) / 2), float((rect->top + rect->bottom) / 2) }, float(rect->Width() / 2),
                           float(rect->Height() / 2) },
            b.brush);
    } else {
        GraphicsPath path;
        UiBuildShapePath(path, ToCx(*rect), 3, 0, int(pen), start, sweep);
        UiStrokeOrFillPath(g, &path, colour, int(pen), fill);
    }
}

void UiDrawPie(CxGraphics* g, const Rect* rect, CxArgb colour, float pen, float start, float sweep, bool fill)
{
    if (!rect || g->IsD3D())
        return;
    GraphicsPath path;
    // A full turn uses the arc instead of the pie, whose outline would also show a line from the
    // centre to the rim.
    UiBuildShapePath(path, ToCx(*rect), sweep == 360.0f ? 3 : 4, 0, int(pen), start, sweep);
    UiStrokeOrFillPath(g, &path, colour, int(pen), fill);
}

void UiFillGradient(CxGraphics* g, const CxRect* rect, const UiGradient* stops)
{
    // Both renderers index the two arrays up to count - 1, so each must hold at least count
    // entries.
    if (!rect || !stops || stops->count < 2 || !stops->colours || !stops->positions)
        return;
    // Direct2D has no branch of its own here; its gradients are drawn by GDI+.
    if (g->IsD3D())
        UiD3DGradient(g, *rect, *stops);
    else
        UiGdipGradient(g, *rect, *stops);
}

// ---- shared pieces ----

void UiBuildShapePath(GraphicsPath& path, const CxRect& rect, int shape, int size, int pen, float start, float sweep)
{
    float x = float(rect.left), y = float(rect.top), w = float(rect.Width()), h = float(rect.Height());
    // Ellipses and pies give up at least one pixel on the right and bottom, even with a pen of 0,
    // so their last column and row stay inside the rectangle.
    int p = std::max(pen, 1);
    switch (shape) {
    case 1: {
        // Here d is the width of each end arc's box; a size of 0 takes the height, which gives
        // round ends.
        float d = size ? float(size) : h;
        path.AddArc(x, y, d, h - pen, 90, 180);
        // GDI+ links the two arcs with the top edge, and closing the figure adds the bottom one.
        // With x 0, width 100, pen 1 and d 20 the right box spans 79 to 99.
        path.AddArc(x + (w - pen) - d, y, d, h - pen, 270, 180);
        path.CloseFigure();
        break;
    }
    case 2: {
        // The size is the corner's diameter; 0 picks a fifth of the shorter side, 8 for a box of
        // 100 by 40.
        float d = size ? float(size) : float(int(std::min(w, h)) / 5);
        path.AddArc(x, y, d, d, 180, 90);
        path.AddArc(x + (w - pen) - d, y, d, d, 270, 90);
        path.AddArc(x + (w - pen) - d, y + (h - pen) - d, d, d, 0, 90);
        path.AddArc(x, y + (h - pen) - d, d, d, 90, 90);
        path.CloseFigure();
        break;
    }
    case 3:
        // A sweep of 0 stands for the complete ellipse, not an empty arc.
        if (sweep == 0)
            path.AddEllipse(x, y, w - p, h - p);
        else
            path.AddArc(x, y, w - p, h - p, start, sweep);
        break;
    case 4: path.AddPie(x, y, w - p, h - p, start, sweep); break;
    default: break;
    }
}

void UiStrokeOrFillPath(Graphics* g, GraphicsPath* path, CxArgb colour, int pen, bool fill)
{
    // A pen of 0 or less cannot stroke, so the path is filled even when fill is false. Filling
    // treats an open figure as closed.
    if (!fill && pen > 0) {
        Pen p(colour, float(pen));
        g->DrawPath(&p, path);
    } else {
        SolidBrush b(colour);
        g->FillPath(&b, path);
    }
}

void UiD3DArc(CxGraphics* g, int cx, int cy, int r, int segments, CxArgb colour, bool fill, float startDeg, float endDeg, int pen)
{
    CxD3DContext* ctx = g->GetD3DRender();
    if (!ctx)
        return;
    if (fill) {
        d3d::Device9* d = ctx->GetDevice();
        if (!d)
            return;
        // Filling always cuts the circle into 64 wedges and ignores segments: 180 to 270 degrees
        // gives steps 32 to 48, and -90 to 0 gives -16 to 0.
        int k0 = int(startDeg / 360 * 64), k1 = int(endDeg / 360 * 64);
        if (k1 - k0 < 1)
            return;
        std::vector<ColorVertex> v;
        // A fan starts with its centre, followed by one more rim point than it has triangles: a
        // quarter has 17 rim points and 16 triangles.
        v.push_back(V(float(cx), float(cy), colour));
        for (int k = k0; k <= k1; ++k)
            v.push_back(V(float(cx + r * std::cos(k * kPi / 32)), float(cy + r * std::sin(k * kPi / 32)), colour));
        d->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
        d->SetRenderState(d3d::D3DRS_SRCBLEND, d3d::D3DBLEND_SRCALPHA);
        d->SetRenderState(d3d::D3DRS_DESTBLEND, d3d::D3DBLEND_INVSRCALPHA);
        d->SetRenderState(d3d::D3DRS_ALPHATESTENABLE, 0);
        d->SetRenderState(d3d::D3DRS_SEPARATEALPHABLENDENABLE, 0);
        d->SetRenderState(d3d::D3DRS_BLENDOP, d3d::D3DBLENDOP_ADD);
        // Without culling, the order in which the rim is walked does not matter.
        d->SetRenderState(d3d::D3DRS_CULLMODE, d3d::D3DCULL_NONE);
        d->SetFVF(kColorFvf);
        d->DrawPrimitiveUP(d3d::D3DPT_TRIANGLEFAN, uint32_t(k1 - k0), v.data(), sizeof(ColorVertex));
        return;
    }
    d3d::Line9* line = ctx->GetLine();
    if (!line)
        return;
    // The pen is scaled by dpi here, so callers pass it unscaled.
    line->SetWidth(float(UiLib::ScaleByDpi(pen)));
    line->SetGLLines(true);
    line->SetAntialias(false);
    constexpr size_t kPoints = 128;
    d3d::Vector2 points[kPoints];
    size_t count = 0;
    // Segments counts the steps of a full circle, not of this arc, and must not be 0; 50 gives
    // steps of 7.2 degrees. A full circle needs 64 or fewer to close within the buffer.
    double step = 2 * kPi / segments;
    double end = endDeg * 2 * kPi / 360;
    // The buffer bounds the arc: at most 64 steps per call.
    for (double a = startDeg * 2 * kPi / 360; a < end && count + 2 <= kPoints; a += step) {
        // Each step stores both of its ends, so an inner point appears twice; the repeated point
        // adds no length to the joined line.
        points[count++] = { float(cx + r * std::cos(a)), float(cy + r * std::sin(a)) };
        points[count++] = { float(cx + r * std::cos(a + step)), float(cy + r * std::sin(a + step)) };
    }
    if (count < 2)
        return;
    line->Begin();
    line->Draw(points, uint32_t(count), colour.GetValue());
    line->End();
}

void UiD3DFillRect(CxGraphics* g, const CxRect* rect, CxArgb colour)
{
    CxD3DContext* ctx = g->GetD3DRender();
    d3d::Device9* d = ctx ? ctx->GetDevice() : nullptr;
    if (!rect || colour.GetA() == 0 || !d)
        return;
    // Covering the whole clip area becomes a Clear, which writes colour and alpha as they are. A
    // smaller rectangle is blended over what is already there.
    if (*rect == g->GetClipRect()) {
        Rect r = ToRect(*rect);
        d->Clear(1, &r, d3d::D3DCLEAR_TARGET, colour.GetValue(), 1.0f, 0);
        return;
    }
    UiD3DQuad(rect->left, rect->top, rect->Width(), rect->Height(), colour, d);
}

void UiApplyHighQuality(Graphics* g)
{
    g->SetCompositingQuality(CompositingQualityAssumeLinear);
    g->SetSmoothingMode(SmoothingModeHighQuality);
    g->SetPixelOffsetMode(PixelOffsetModeHighQuality);
    g->SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
}

d2d::ColorF UiToD2DColor(const CxArgb& c)
{
    // Direct2D wants channels from 0 to 1 with colour not multiplied by alpha; 51 becomes 0.2.
    return { float(c.GetR() / 255.0), float(c.GetG() / 255.0), float(c.GetB() / 255.0), float(c.GetA() / 255.0) };
}

// Hands the outline to the callback piece by piece: the four arcs first, smoothed, then the four
// straight edges with default smoothing. Each path lives only during its call, so the callback
// must not keep it.
void UiGdipRoundRectPieces(CxGraphics* g, const Rect& rect, int size, int pen, const UiPathPieceFn& piece)
{
    int x = rect.left, y = rect.top, width = rect.Width(), height = rect.Height();
    int w = width - pen, h = height - pen;
    // The radius is halved in whole numbers and the arcs use twice that, so an odd size of 15
    // gives r 7 and arcs 14 wide.
    int d = size ? size : std::min(width, height) / 5;
    int r = d / 2;
    {
        CxSmoothingGuard guard(g, SmoothingModeHighQuality);
        struct Arc {
            int x, y;
            float start;
        } arcs[] = { { x, y, 180 }, { x + w - 2 * r, y, 270 }, { x + w - 2 * r, y + h - 2 * r, 0 }, { x, y + h - 2 * r, 90 } };
        for (const Arc& a : arcs) {
            GraphicsPath path;
            path.AddArc(float(a.x), float(a.y), float(2 * r), float(2 * r), a.start, 90);
            piece(path, EM_PATH_ARC);
        }
    }
    CxSmoothingGuard guard(g, SmoothingModeDefault);
    struct Line {
        int x1, y1, x2, y2;
    } lines[] = { { x + r, y + 1, x + w - r, y + 1 }, { x + r, y + 1 + h, x + w - r, y + 1 + h }, { x, y + r, x, y + h - r },
        { x + 1 + w, y + r, x + 1 + w, y + h - r } };
    for (const Line& l : lines) {
        GraphicsPath path;
        path.AddLine(float(l.x1), float(l.y1), float(l.x2), float(l.y2));
        piece(path, EM_PATH_LINE);
    }
}

// ---- GDI helpers ----

void UiFillSolidRect(HDC dc, Rect rect, ColorRef colour)
{
    // Opaque text output paints the rectangle in the background colour, so no brush has to be made
    // and freed. The DC keeps the new background colour afterwards.
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, L"");
}

void UiFillRectAlpha(HDC dc, Rect source, Rect destination, ColorRef colour, uint8_t alpha)
{
    // An opaque colour needs no blending, so the temporary bitmap is avoided.
    if (alpha == 255) {
        UiFillSolidRect(dc, destination, colour);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    // Only the width and height of the source count; its position is ignored, and the blend
    // stretches the bitmap if the destination differs in size.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, source.Width(), source.Height());
    if (!mem || !bitmap) {
        DeleteDC(mem);
        DeleteObject(bitmap);
        return;
    }
    HGDIOBJ old = SelectObject(mem, bitmap);
    UiFillSolidRect(mem, { 0, 0, source.Width(), source.Height() }, colour);
    // The constant alpha applies to the whole bitmap, and the final 0 tells GDI to ignore alpha in
    // the pixels: 51 lays the colour on at one fifth.
    AlphaBlend(dc, destination.left, destination.top, destination.Width(), destination.Height(), mem, 0, 0, source.Width(), source.Height(),
        { AC_SRC_OVER, 0, alpha, 0 });
    // The old bitmap goes back in first, since ours cannot be deleted while it is selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
}

void UiFillRectArgb(HDC dc, int l, int t, int r, int b, CxArgb colour)
{
    Rect rect { l, t, r, b };
    UiFillRectAlpha(dc, rect, rect, Rgb(colour.GetR(), colour.GetG(), colour.GetB()), colour.GetA());
}

void UiHdcClipState::Restore()
{
    // GDI selects a copy of the region, so the saved one can be deleted right after. Clearing the
    // fields makes a second Restore do nothing.
    if (dc)
        SelectClipRgn(dc, saved);
    if (saved)
        DeleteObject(saved);
    if (clip)
        DeleteObject(clip);
    dc = nullptr;
    saved = clip = nullptr;
}

void UiClipRoundRectHdc(HDC dc, Rect outer, Rect rounded, int cw, int ch, UiHdcClipState* state)
{
    if (!state)
        return;
    // Undoes a clip this state still holds, so its regions are freed and the new clip does not add
    // to the old one.
    state->Restore();
    Rect box;
    GetClipBox(dc, &box);
    state->saved = CreateRectRgnIndirect(&box);
    HRGN region = CreateRectRgnIndirect(&outer);
    HRGN round = CreateRoundRectRgn(rounded.left, rounded.top, rounded.right + 1, rounded.bottom + 1, cw, ch);
    CombineRgn(region, region, round, RGN_AND);
    // The new region is intersected with the clip already in the DC, so it can only narrow the
    // area.
    ExtSelectClipRgn(dc, region, RGN_AND);
    state->dc = dc;
    state->clip = region;
    DeleteObject(round);
}

void UiDrawRectGdi(HDC dc, int l, int t, int r, int b, CxArgb colour)
{
    if (colour.GetA() == 0)
        return;
    // GDI pens have no alpha: any alpha above 0 draws a solid line.
    HPEN pen = CreatePen(PS_SOLID, 1, Rgb(colour.GetR(), colour.GetG(), colour.GetB()));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The null brush leaves the inside untouched. Rectangle leaves out its right and bottom
    // coordinate, so r 100 puts the line at column 99.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, l, t, r, b);
    // The pen must be out of the DC before it is deleted; the stock brush needs no deletion.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
}

CxArgb UiPremultiply(CxArgb c)
{
    // Scales the colours by alpha and cuts off fractions: alpha 128 turns 200 into 100, as 200 *
    // 128 / 255 is 100.39.
    float k = c.GetA() / 255.0f;
    return CxArgb(c.GetA(), uint8_t(int(c.GetR() * k) & 0xFF), uint8_t(int(c.GetG() * k) & 0xFF), uint8_t(int(c.GetB() * k) & 0xFF));
}

// ---- CxDrawCache ----

void CxDrawCache::Create(CxGraphics* g)
{
    // Prepares only what text drawing needs on the current renderer, so call it again after the
    // context's renderer changes.
    if (g->IsD3D()) {
        m_d3dFont = g->GetD3DRender()->GetFont(g->DefaultFont());
        m_sprite = g->GetD3DRender()->GetSprite();
    } else if (g->IsD2D()) {
        m_textFormat = CxD2DShared::GetTextFormat(g->DefaultFont());
    } else {
        // The DC is borrowed just long enough to build the font and must go back before GDI+ draws
        // again.
        HDC dc = g->GetHdc();
        SetGdiFont(dc, &g->DefaultFont());
        g->ReleaseHdc(dc);
    }
}

void CxDrawCache::SetGdiFont(HDC dc, const LogFont* font)
{
    ReleaseGdiFont();
    m_gdiFont = new Font(dc, font);
    // GDI+ builds fonts only from outline faces, so a bitmap face fails here; a generic sans serif
    // of 12 pixels then takes its place.
    if (m_gdiFont->GetLastStatus() != Ok) {
        delete m_gdiFont;
        m_gdiFont = new Font(FontFamily::GenericSansSerif(), 12.0f, FontStyleRegular, UnitPixel);
    }
}

void CxDrawCache::ReleaseGdiFont()
{
    // Deleting null is harmless, so this also serves the first SetGdiFont; clearing the pointer
    // prevents a second delete.
    delete m_gdiFont;
    m_gdiFont = nullptr;
}
