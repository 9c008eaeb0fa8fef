/*
 * Draws shapes, gradients, images and text on a pixel surface through Cairo, in the manner of
 * GDI+. Shapes are recorded as lists of path operations, which EmitPath replays into a context to
 * fill, stroke or clip. A drawing call checks its arguments, stops on an empty clip and then works
 * inside a Scope, which saves and restores one cached context. BaseCairo builds that context from
 * the device clip, origin, clip and smoothing, so a setter that changes one of these drops it
 * first. Larger image draws and boxed text may be replayed from a memo instead of drawn.
 */
#include "platform/gfx/graphics.h"

#include "platform/gfx/draw_memo.h"
#include "platform/gfx/faults.h"

#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace gfx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Angle on the ellipse as seen from its centre -> the parameter Cairo's
// scaled circle needs.
double Param(double deg, double rx, double ry)
{
    double a = deg * kPi / 180.0;
    // A flat ellipse has no such parameter, so the plain angle is returned.
    if (rx <= 0 || ry <= 0)
        return a;
    // Scaling both legs gives the parameter whose point lies on the ray at this angle: 45 degrees
    // with rx 2 and ry 1 gives atan2(1.414, 0.707), about 63.4 degrees.
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    // keep whole turns so sweeps stay monotonic
    double turns = std::floor(a / (2 * kPi) + 0.5);
    t += turns * 2 * kPi;
    // The turns added above are rounded, so near a half turn the sum can be a whole turn off; the
    // two loops bring it back to within half a turn of the plain angle.
    while (t - a > kPi)
        t -= 2 * kPi;
    while (a - t > kPi)
        t += 2 * kPi;
    return t;
}

// Adds the recorded operations to the context's current path, in the user space in force, without
// clearing what is already there. The caller then fills, strokes or clips.
void EmitPath(cairo_t* cr, const GraphicsPath& path)
{
    for (const auto& op : path.Ops()) {
        switch (op.kind) {
        case GraphicsPath::Op::Move: cairo_new_sub_path(cr); cairo_move_to(cr, op.a, op.b); break;
        case GraphicsPath::Op::Line: cairo_line_to(cr, op.a, op.b); break;
        case GraphicsPath::Op::Arc: {
            // A scale of zero would put the context in error, so a flat arc is left out.
            if (op.c <= 0 || op.d <= 0)
                break;
            double a0 = Param(op.e, op.c, op.d);
            double a1 = Param(op.e + op.f, op.c, op.d);
            // A sweep of 360 degrees or more is cut to exactly one turn: 450 draws one turn, not
            // one and a quarter. For shorter sweeps the end is moved by a turn if it came out on
            // the wrong side of the start.
            if (std::fabs(op.f) >= 360) {
                a1 = a0 + (op.f > 0 ? 2 * kPi : -2 * kPi);
            } else if (op.f >= 0 && a1 < a0) {
                a1 += 2 * kPi;
            } else if (op.f < 0 && a1 > a0) {
                a1 -= 2 * kPi;
            }
            // The scale turns the unit circle into the ellipse and is undone before any stroke, so
            // a pen keeps an even width. The path survives cairo_restore, as it is not part of the
            // saved state.
            cairo_save(cr);
            cairo_translate(cr, op.a, op.b);
            cairo_scale(cr, op.c, op.d);
            // Cairo links the current point to the arc's start with a straight line. That draws
            // the first radius of a pie and has no length when AddArc has just put a Move there.
            if (op.f >= 0)
                cairo_arc(cr, 0, 0, 1, a0, a1);
            else
                cairo_arc_negative(cr, 0, 0, 1, a0, a1);
            cairo_restore(cr);
            break;
        }
        case GraphicsPath::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void AddStop(cairo_pattern_t* p, int corner, Argb c)
{
    // Corners are numbered in the order the patch's points were given, so 0 is the gradient's
    // centre here. The colour goes in with straight alpha, not premultiplied.
    cairo_mesh_pattern_set_corner_color_rgba(p, corner, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// Makes the brush the context's source. Cairo ties a pattern to the user space in force at this
// call, so any shift has to be applied before it. A brush that is neither kind of gradient paints
// in its main colour. The brush must not be null.
void SetBrush(cairo_t* cr, const Brush* brush)
{
    if (auto* pg = dynamic_cast<const PathGradientBrush*>(brush)) {
        // One triangle per edge, from the centre to the edge's two points.
        const auto& pts = pg->Points();
        cairo_pattern_t* p = cairo_pattern_create_mesh();
        PointF c = pg->GetCenterPoint();
        for (size_t i = 0; i < pts.size(); ++i) {
            // The last point pairs with the first to close the ring: of four points, edge 3 joins
            // points 3 and 0.
            size_t j = (i + 1) % pts.size();
            cairo_mesh_pattern_begin_patch(p);
            cairo_mesh_pattern_move_to(p, c.x, c.y);
            // Only two sides are given; Cairo closes the patch back to its first point, which
            // makes it a triangle.
            cairo_mesh_pattern_line_to(p, pts[i].x, pts[i].y);
            cairo_mesh_pattern_line_to(p, pts[j].x, pts[j].y);
            AddStop(p, 0, pg->GetCenterColor());
            AddStop(p, 1, pg->SurroundColor(i));
            AddStop(p, 2, pg->SurroundColor(j));
            cairo_mesh_pattern_end_patch(p);
        }
        cairo_set_source(cr, p);
        // The context holds its own reference by now, so this gives up only the one from creation.
        cairo_pattern_destroy(p);
        return;
    }
    if (auto* lg = dynamic_cast<const LinearGradientBrush*>(brush)) {
        const RectF& r = lg->rect;
        // The ends come from the brush's rectangle, not from the shape being filled. Any mode
        // other than vertical runs left to right.
        cairo_pattern_t* p = lg->mode == LinearGradientModeVertical ? cairo_pattern_create_linear(0, r.y, 0, r.Bottom())
                                                                    : cairo_pattern_create_linear(r.x, 0, r.Right(), 0);
        const auto& cs = lg->Colours();
        const auto& ps = lg->Positions();
        for (size_t i = 0; i < cs.size(); ++i)
            cairo_pattern_add_color_stop_rgba(p, ps[i], cs[i].GetR() / 255.0, cs[i].GetG() / 255.0, cs[i].GetB() / 255.0, cs[i].GetA() / 255.0);
        // Where a shape reaches beyond the brush's rectangle, the first and last colours simply
        // continue.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    detail::SetSource(cr, brush->MainColor());
}

// Adds each rectangle as a closed figure of its own. The edges pass through float, which holds
// whole numbers exactly up to 16,777,216.
void RectPath(GraphicsPath& path, const std::vector<Rect>& rects)
{
    for (const Rect& r : rects)
        path.AddRectangle({ float(r.left), float(r.top), float(r.Width()), float(r.Height()) });
}

} // namespace

// ---- paths ----

void GraphicsPath::AddLine(float x1, float y1, float x2, float y2)
{
    // In a figure already open, the line's start is joined to the last point by an extra segment
    // instead of starting afresh.
    if (m_newFigure)
        m_ops.push_back({ Op::Move, x1, y1 });
    else
        m_ops.push_back({ Op::Line, x1, y1 });
    m_ops.push_back({ Op::Line, x2, y2 });
    m_newFigure = false;
}

void GraphicsPath::AddLines(const PointF* points, int count)
{
    // Each shared point is recorded twice, as the end of one line and the start of the next, so
    // points A, B, C give Move A, Line B, Line B, Line C. Fewer than two points add nothing.
    for (int i = 0; i + 1 < count; ++i)
        AddLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
}

void GraphicsPath::AddArc(float x, float y, float w, float h, float start, float sweep)
{
    if (m_newFigure) {
        // A new figure starts on the arc itself: a box at (0, 0) sized 20 by 10 with start 0 gives
        // a Move to (20, 5).
        double a = Param(start, w / 2, h / 2);
        m_ops.push_back({ Op::Move, float(x + w / 2 + w / 2 * std::cos(a)), float(y + h / 2 + h / 2 * std::sin(a)) });
    }
    // The operation holds the centre, the two radii, and the start and sweep in degrees; EmitPath
    // turns the angles into Cairo's parameters when it draws.
    m_ops.push_back({ Op::Arc, x + w / 2, y + h / 2, w / 2, h / 2, start, sweep });
    m_newFigure = false;
}

void GraphicsPath::AddEllipse(float x, float y, float w, float h)
{
    StartFigure();
    AddArc(x, y, w, h, 0, 360);
    CloseFigure();
}

void GraphicsPath::AddPie(float x, float y, float w, float h, float start, float sweep)
{
    StartFigure();
    // The Move to the centre is added by hand and the figure marked open, so AddArc adds no Move
    // of its own and Cairo draws the radius out to the arc. CloseFigure then adds the radius back.
    m_ops.push_back({ Op::Move, x + w / 2, y + h / 2 });
    m_newFigure = false;
    AddArc(x, y, w, h, start, sweep);
    CloseFigure();
}

void GraphicsPath::AddRectangle(const RectF& r)
{
    StartFigure();
    m_ops.push_back({ Op::Move, r.x, r.y });
    m_ops.push_back({ Op::Line, r.Right(), r.y });
    m_ops.push_back({ Op::Line, r.Right(), r.Bottom() });
    m_ops.push_back({ Op::Line, r.x, r.Bottom() });
    m_ops.push_back({ Op::Close });
    // The rectangle is complete, so whatever is added next begins with its own Move and is not
    // joined to a corner.
    m_newFigure = true;
}

namespace {
// Declared here because AddString needs it ahead of its definition further down.
detail::TextBox BoxOf(const RectF& layout, const StringFormat* format, TextRenderingHint hint);
} // namespace

// Adds the outlines of the laid-out text as Move, Line and Close operations. Curves are flattened
// into short lines first, since EmitPath knows no curve but the arc. Empty text succeeds and adds
// nothing.
Status GraphicsPath::AddString(const std::wstring& text, const FontFamily* family, int style, float emSize, const RectF& layout,
    const StringFormat* format)
{
    if (!family || emSize <= 0)
        return InvalidParameter;
    if (text.empty())
        return Ok;
    detail::FontSpec face;
    face.family = detail::ToUtf8(family->Name());
    face.pixelSize = emSize;
    face.weight = (style & FontStyleBold) ? 700 : 400;
    face.italic = (style & FontStyleItalic) != 0;
    detail::TextBox box = BoxOf(layout, format, TextRenderingHintAntiAlias);
    detail::Laid laid;
    detail::Build(laid, detail::MeasureContext(), text, face, box);
    cairo_t* cr = detail::MeasureContext();
    cairo_save(cr);
    // The path is not covered by cairo_save, so it is emptied by hand, here before the layout goes
    // in and again once it has been copied out.
    cairo_new_path(cr);
    cairo_move_to(cr, laid.x, laid.y);
    pango_cairo_layout_path(cr, laid.layout);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    // An element's header gives its length with the header counted in: 2 for a move or line, whose
    // point sits in the next slot, and 1 for a close.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& d = flat->data[i];
        switch (d.header.type) {
        case CAIRO_PATH_MOVE_TO: m_ops.push_back({ Op::Move, float(flat->data[i + 1].point.x), float(flat->data[i + 1].point.y) }); break;
        case CAIRO_PATH_LINE_TO: m_ops.push_back({ Op::Line, float(flat->data[i + 1].point.x), float(flat->data[i + 1].point.y) }); break;
        case CAIRO_PATH_CLOSE_PATH: m_ops.push_back({ Op::Close }); break;
        default: break;
        }
    }
    cairo_path_destroy(flat);
    m_newFigure = true;
    return Ok;
}

// Bounds of the recorded points, without any pen width. An arc counts as its whole ellipse, so a
// quarter pie in a 20 by 20 box still reports 20 by 20. An empty path gives all zeros.
RectF GraphicsPath::GetBounds() const
{
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](float x, float y) {
        // The first point sets both corners; starting from zeros instead would stretch the bounds
        // of a distant path to the origin.
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    };
    for (const Op& op : m_ops) {
        if (op.kind == Op::Move || op.kind == Op::Line)
            add(op.a, op.b);
        else if (op.kind == Op::Arc) {
            add(op.a - op.c, op.b - op.d);
            add(op.a + op.c, op.b + op.d);
        }
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

void GraphicsPath::StartFigure() { m_newFigure = true; }

void GraphicsPath::CloseFigure()
{
    // An empty path, or one that was just closed, gets no further Close, so repeated calls add
    // only one.
    if (!m_ops.empty() && m_ops.back().kind != Op::Close)
        m_ops.push_back({ Op::Close });
    m_newFigure = true;
}

void GraphicsPath::Reset()
{
    m_ops.clear();
    m_newFigure = true;
}

// ---- regions ----

Region::Region(const RectF& rect)
{
    Part p;
    p.path.AddRectangle(rect);
    m_parts.push_back(std::move(p));
}

Region::Region(const Rect& rect) : Region(RectF { float(rect.left), float(rect.top), float(rect.Width()), float(rect.Height()) }) {}

Region::Region(const GraphicsPath* path)
{
    Part p;
    // A null path still adds its part, and clipping to a part without operations lets nothing
    // through.
    if (path)
        p.path = *path;
    m_parts.push_back(std::move(p));
}

std::unique_ptr<Region> Region::FromHRGN(HRGN region)
{
    auto r = std::make_unique<Region>();
    // Null means no pixels at all here, unlike SelectClipRgn, where null removes the clip.
    if (!region || region->IsEmpty()) {
        r->MakeEmpty();
        return r;
    }
    Part p;
    // All the rectangles go into one part. As separate parts they would be intersected, and two
    // that do not overlap would leave nothing.
    RectPath(p.path, region->Rects());
    r->m_parts.push_back(std::move(p));
    return r;
}

Status Region::Intersect(const Region& other)
{
    // Only the lists are joined; the geometry is worked out by Cairo when the region is used as a
    // clip. An empty region on either side makes the result empty, and one without parts changes
    // nothing.
    if (other.m_empty)
        MakeEmpty();
    else if (!m_empty)
        m_parts.insert(m_parts.end(), other.m_parts.begin(), other.m_parts.end());
    return Ok;
}

Status Region::Intersect(const RectF& rect) { return Intersect(Region(rect)); }

// ---- brushes, bitmaps, fonts, formats ----

LinearGradientBrush::LinearGradientBrush(const RectF& r, Argb from, Argb to, LinearGradientMode m)
    : rect(r), mode(m), m_colours { from, to }, m_positions { 0.0f, 1.0f }
{
}

PathGradientBrush::PathGradientBrush(const PointF* points, int count)
{
    if (points && count > 0)
        m_points.assign(points, points + count);
    float x = 0, y = 0;
    // The default centre is the mean of the points: (0, 0), (9, 0) and (0, 9) give (3, 3). With no
    // points it is left as it was.
    for (const PointF& p : m_points) {
        x += p.x;
        y += p.y;
    }
    if (!m_points.empty())
        m_centrePoint = { x / float(m_points.size()), y / float(m_points.size()) };
}

Status PathGradientBrush::SetSurroundColors(const Argb* colours, int* count)
{
    // Fewer colours than points are accepted, and SurroundColor stretches them; more than there
    // are points are refused.
    if (!colours || !count || *count < 1 || size_t(*count) > m_points.size())
        return InvalidParameter;
    m_surround.assign(colours, colours + *count);
    return Ok;
}

Argb PathGradientBrush::SurroundColor(size_t point) const
{
    // With no surround colours set, the edge takes the centre's colour and the brush paints
    // evenly.
    if (m_surround.empty())
        return m_centre;
    // Points beyond the list repeat its last colour: with two colours on four points, points 1, 2
    // and 3 all take the second.
    return m_surround[std::min(point, m_surround.size() - 1)];
}

Status LinearGradientBrush::SetInterpolationColors(const Argb* colours, const float* positions, int count)
{
    if (!colours || !positions || count < 2)
        return InvalidParameter;
    // Both lists are replaced together and keep the same length, because SetBrush walks them with
    // one index.
    m_colours.assign(colours, colours + count);
    m_positions.assign(positions, positions + count);
    return Ok;
}

Status Bitmap::GetHBITMAP(Argb background, HBITMAP* out) const
{
    if (!out || !Pixels())
        return InvalidParameter;
    // The bitmap is new and passes to the caller, who deletes it with DeleteObject.
    HBITMAP bm = CreateDIBSection(GetWidth(), GetHeight(), nullptr);
    const SurfacePtr& dst = bm->Surface();
    // The image is blended over this fill, so its translucent pixels pick up the background.
    // Surfaces hold premultiplied colour, hence the conversion.
    dst->Fill(detail::Premultiply(background));
    cairo_t* cr = detail::BeginCairo(*dst);
    cairo_set_source_surface(cr, detail::CairoOf(*Pixels()), 0, 0);
    cairo_paint(cr);
    detail::EndCairo(*dst, cr);
    *out = bm;
    return Ok;
}

Argb Bitmap::GetPixel(int x, int y) const
{
    uint32_t p = Pixels() ? Pixels()->Pixel(x, y) : 0;
    uint32_t a = p >> 24;
    // At alpha 0 the colour is gone from a premultiplied pixel, and the division below would be by
    // zero.
    if (a == 0)
        return Argb(0);
    // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. The cap covers a stored channel larger than its alpha.
    auto un = [a](uint32_t v) { return uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)); };
    return Argb(uint8_t(a), un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

ColorMatrix ColorMatrix::Identity()
{
    ColorMatrix m;
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1;
    return m;
}

const FontFamily* FontFamily::GenericSansSerif()
{
    // One shared object, built on the first call; callers must not delete the pointer they get.
    static FontFamily f(L"Noto Sans CJK SC");
    return &f;
}

Font::Font(HDC dc, const LogFont* lf)
{
    LogFont font;
    // A description passed in wins; without one, the font now selected in the device context is
    // copied, so a later selection there does not change this font.
    if (lf) {
        font = *lf;
    } else if (auto* f = static_cast<HFONT>(GetCurrentObject(dc, GdiKind::Font))) {
        font = f->font;
    } else {
        m_status = InvalidParameter;
        return;
    }
    if (font.faceName.empty()) {
        m_status = InvalidParameter;
        return;
    }
    m_family = font.faceName;
    m_pixelSize = float(FontPixelSize(font));
    // Weight 0 stands for unspecified and becomes 400. The bold flag is derived from the weight,
    // from 600 up, while the weight itself is kept: 500 stays 500 without the flag.
    m_weight = font.weight == 0 ? 400 : font.weight;
    m_style = (m_weight >= 600 ? FontStyleBold : 0) | (font.italic ? FontStyleItalic : 0) | (font.underline ? FontStyleUnderline : 0)
        | (font.strikeOut ? FontStyleStrikeout : 0);
}

Font::Font(const FontFamily* family, float size, int style, Unit unit)
{
    if (!family || size <= 0) {
        m_status = InvalidParameter;
        return;
    }
    m_family = family->Name();
    // Points are converted at 96 dots per inch, so 12 points make 16 pixels. Any other unit is
    // taken as pixels already.
    m_pixelSize = unit == UnitPoint ? size * 96.0f / 72.0f : size;
    m_style = style;
    m_weight = (style & FontStyleBold) ? 700 : 400;
}

const StringFormat* StringFormat::GenericTypographic()
{
    // Built once, on the first call, and shared. Trimming is off, so BoxOf asks for no ellipsis.
    static StringFormat f = [] {
        StringFormat s(0x4000 | 0x0004 | 0x2000);
        s.SetTrimming(StringTrimmingNone);
        return s;
    }();
    return &f;
}

// ---- graphics ----

// One Cairo context per Graphics, holding the device clip, origin, clip and
// smoothing until one of them changes: building that state for each call cost
// more than most draws. Each call works inside a save/restore of it.
struct Graphics::Scope {
    const Graphics& g;
    Surface& surface;
    cairo_t* cr;
    // The surface is dereferenced at once, so a method must have checked for a target before it
    // opens a Scope.
    Scope(const Graphics& graphics, bool offset = true) : g(graphics), surface(*graphics.m_surface), cr(graphics.BaseCairo())
    {
        cairo_save(cr);
        if (offset) {
            bool aa = g.m_smoothing == SmoothingModeHighQuality || g.m_smoothing == SmoothingModeAntiAlias;
            bool half = g.m_pixelOffset == PixelOffsetModeHighQuality || g.m_pixelOffset == PixelOffsetModeHalf;
            double d = half ? 0.0 : 0.5;
            // Aliased edges that fall exactly between pixel centres go to the
            // pixel right of and below the coordinate.
            if (!aa)
                d += 1.0 / 256;
            cairo_translate(cr, d, d);
        }
    }
    // Everything of the graphics' state a draw's pixels depend on.
    static void AddState(const Graphics& g, detail::MemoKey& key)
    {
        // A new setting that changes pixels has to be added here too, or a memo made under another
        // value of it would be replayed.
        key.Add(g.m_smoothing), key.Add(g.m_pixelOffset), key.Add(g.m_textHint), key.Add(g.m_deviceOrigin);
        if (g.m_deviceClip) {
            const auto& rects = g.m_deviceClip->Rects();
            // The count goes in ahead of the items, so that where one list ends and the next
            // begins is part of the key.
            key.Add(rects.size());
            for (const Rect& r : rects)
                key.Add(r);
        } else {
            // Having no device clip must differ from having one without rectangles, whose count is
            // 0.
            key.Add(size_t(-1));
        }
        key.Add(g.m_clip.IsEmpty()), key.Add(g.m_clip.Parts().size());
        for (const auto& part : g.m_clip.Parts()) {
            key.Add(part.path.Ops().size());
            for (const auto& op : part.path.Ops())
                key.Add(op.kind), key.Add(op.a), key.Add(op.b), key.Add(op.c), key.Add(op.d), key.Add(op.e), key.Add(op.f);
        }
    }
    ~Scope()
    {
        // cairo_restore leaves the path alone, so a leftover one would become part of the next
        // call's shape.
        cairo_new_path(cr);
        cairo_restore(cr);
        // Drawing still pending in Cairo must reach the pixels before other code reads them
        // directly.
        cairo_surface_flush(detail::CairoOf(surface));
        // An error sticks to a context (a zero scale, say): the next call starts afresh.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            g.DropCairo();
    }
};

cairo_t* Graphics::BaseCairo() const
{
    // The pixels may have been written without Cairo since the last call, so it is told so each
    // time, for a cached context as well.
    cairo_surface_mark_dirty(detail::CairoOf(*m_surface));
    if (m_cr)
        return m_cr;
    cairo_t* cr = cairo_create(detail::CairoOf(*m_surface));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (m_deviceClip) {
        // Rectangles gathered in one path are united by a single clip call. They are in surface
        // pixels, so this comes before the move to the origin.
        for (const Rect& r : m_deviceClip->Rects())
            cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        cairo_clip(cr);
    }
    cairo_translate(cr, m_deviceOrigin.x, m_deviceOrigin.y);
    // These parts are relative to the origin. One clip call for each part intersects them.
    for (const auto& part : m_clip.Parts()) {
        EmitPath(cr, part.path);
        cairo_clip(cr);
    }
    bool aa = m_smoothing == SmoothingModeHighQuality || m_smoothing == SmoothingModeAntiAlias;
    // Smoothing is turned on only now, after the clips, so that clip edges stay on whole pixels.
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    m_cr = cr;
    return cr;
}

// Gives up the cached context; the next BaseCairo call builds one from the state then in force. It
// must not run while a Scope still has work to do on that context.
void Graphics::DropCairo() const
{
    if (m_cr)
        cairo_destroy(m_cr);
    m_cr = nullptr;
}

// Puts several draws under one memo. The caller's key should describe what it is about to draw;
// the graphics' state is added here. When Replayed answers true the draws can be skipped, and when
// no memo was made it answers false, so the caller draws as usual.
MemoGroup::MemoGroup(Graphics& g, detail::MemoKey& key, const RectF& area)
{
    if (!g.m_surface || !detail::MemoWanted() || g.m_clip.IsEmpty())
        return;
    // Width and height may be negative, so the edges are sorted; adding the origin turns them into
    // surface pixels.
    double x0 = std::min(area.x, area.x + area.width) + g.m_deviceOrigin.x, x1 = std::max(area.x, area.x + area.width) + g.m_deviceOrigin.x;
    double y0 = std::min(area.y, area.y + area.height) + g.m_deviceOrigin.y, y1 = std::max(area.y, area.y + area.height) + g.m_deviceOrigin.y;
    // Asked as "not all small" so that a NaN is turned away too. The limit also keeps the
    // conversions to int32_t below in range.
    if (!(std::fabs(x0) < 1e6 && std::fabs(x1) < 1e6 && std::fabs(y0) < 1e6 && std::fabs(y1) < 1e6))
        return;
    // The letter keeps these keys apart from those of images ('i') and text ('t').
    key.Add('g');
    Graphics::Scope::AddState(g, key);
    // Two pixels are added on each side, enough for the half-pixel shift and soft edges: 10 to 20
    // becomes 8 to 22.
    m_memo = new detail::MemoDraw(key, *g.m_surface,
        Rect { int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x1)) + 2, int32_t(std::ceil(y1)) + 2 });
}

MemoGroup::~MemoGroup() { delete m_memo; }

bool MemoGroup::Replayed() const { return m_memo && m_memo->Replayed(); }

Graphics::Graphics(HDC dc)
{
    m_surface = DcSurface(dc);
    if (!m_surface) {
        m_status = InvalidParameter;
        return;
    }
    // This is a copy owned by the graphics and deleted with it. Clip and origin are read once, so
    // later changes to them in the device context do not reach this object.
    m_deviceClip = GetClipRegionCopy(dc);
    GetViewportOrgEx(dc, &m_deviceOrigin);
}

Graphics::Graphics(Image* image)
{
    if (image)
        m_surface = image->Pixels();
    // A null image, or one without pixels, leaves the graphics without a target, and its drawing
    // calls then fail.
    if (!m_surface)
        m_status = InvalidParameter;
}

Graphics::~Graphics()
{
    DropCairo();
    // A device context from GetHDC that was not released goes as well, so it must not be used once
    // the graphics is gone.
    if (m_hdc)
        DeleteDC(m_hdc);
    if (m_deviceClip)
        DeleteObject(m_deviceClip);
}

// Returns from the method that uses it, so it stands at the top, ahead of anything that touches
// the surface.
#define GFX_NEED_TARGET() \
    if (!m_surface)       \
        return Fail(InvalidParameter);

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    GFX_NEED_TARGET();
    // Antialiasing is part of the cached context, so a real change costs a rebuild and setting the
    // same mode again does not.
    if (mode != m_smoothing)
        DropCairo();
    m_smoothing = mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    GFX_NEED_TARGET();
    // Read again at each text draw, so the cached context can stay.
    m_textHint = hint;
    return Ok;
}

Status Graphics::SetCompositingQuality(CompositingQuality q)
{
    GFX_NEED_TARGET();
    m_compositing = q;
    return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode)
{
    GFX_NEED_TARGET();
    // Applied by each Scope on top of the cached context, so there is nothing to drop.
    m_pixelOffset = mode;
    return Ok;
}

Status Graphics::GetClip(Region* region) const
{
    // What comes back is a copy of the clip set on this object; the device clip taken from the
    // device context is not part of it.
    if (!m_surface || !region)
        return Fail(InvalidParameter);
    *region = m_clip;
    return Ok;
}

Status Graphics::SetClip(const Region* region, CombineMode mode)
{
    GFX_NEED_TARGET();
    if (!region)
        return Fail(InvalidParameter);
    // The clip is built into the cached context and a Cairo clip can only shrink, so even a wider
    // one needs a fresh context.
    DropCairo();
    if (mode == CombineModeReplace) {
        m_clip = *region;
        return Ok;
    }
    if (mode == CombineModeIntersect)
        return m_clip.Intersect(*region);
    // Modes other than replace and intersect fail and leave the clip as it was.
    return Fail(NotImplemented);
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode)
{
    Region r(rect);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode)
{
    Region r(path);
    return SetClip(&r, mode);
}

Status Graphics::SetClip(HRGN region, CombineMode mode)
{
    // A null or empty region becomes an empty clip, which stops drawing; only ResetClip lifts the
    // clip.
    auto r = Region::FromHRGN(region);
    return SetClip(r.get(), mode);
}

Status Graphics::ResetClip()
{
    GFX_NEED_TARGET();
    DropCairo();
    m_clip.MakeInfinite();
    return Ok;
}

Status Graphics::Clear(Argb colour)
{
    GFX_NEED_TARGET();
    // BaseCairo looks at the clip's parts, not at its empty flag, so each drawing method has to
    // stop here itself.
    if (m_clip.IsEmpty())
        return Ok;
    Scope s(*this);
    // Replaces the pixels, alpha included, so clearing with a transparent colour erases; the
    // default operator would leave the old picture showing.
    cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
    detail::SetSource(s.cr, colour);
    cairo_paint(s.cr);
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, const RectF& rect)
{
    GFX_NEED_TARGET();
    if (!brush)
        return Fail(InvalidParameter);
    if (m_clip.IsEmpty())
        return Ok;
    Scope s(*this);
    // Set after the Scope's shift, so a gradient moves along with the shape it fills.
    SetBrush(s.cr, brush);
    cairo_rectangle(s.cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(s.cr);
    return Ok;
}

Status Graphics::FillRegion(const Brush* brush, const Region* region)
{
    GFX_NEED_TARGET();
    if (!brush || !region)
        return Fail(InvalidParameter);
    if (m_clip.IsEmpty() || region->IsEmpty())
        return Ok;
    // A region selects whole pixels at its own coordinates, so it gets neither shift nor
    // smoothing. Clipping by part after part leaves the intersection, and the paint then fills it.
    Scope s(*this, false);
    cairo_set_antialias(s.cr, CAIRO_ANTIALIAS_NONE);
    for (const auto& part : region->Parts()) {
        EmitPath(s.cr, part.path);
        cairo_clip(s.cr);
    }
    SetBrush(s.cr, brush);
    cairo_paint(s.cr);
    return Ok;
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    GFX_NEED_TARGET();
    if (!brush || !path)
        return Fail(InvalidParameter);
    if (m_clip.IsEmpty())
        return Ok;
    Scope s(*this);
    SetBrush(s.cr, brush);
    EmitPath(s.cr, *path);
    // A figure inside another becomes a hole whichever way either runs, because a point inside
    // both is enclosed twice.
    cairo_set_fill_rule(s.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(s.cr);
    return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, const RectF& r)
{
    GraphicsPath p;
    p.AddEllipse(r.x, r.y, r.width, r.height);
    return FillPath(brush, &p);
}

Status Graphics::FillPie(const Brush* brush, const RectF& r, float start, float sweep)
{
    GraphicsPath p;
    p.AddPie(r.x, r.y, r.width, r.height, start, sweep);
    return FillPath(brush, &p);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    GFX_NEED_TARGET();
    if (!pen || !path)
        return Fail(InvalidParameter);
    if (m_clip.IsEmpty())
        return Ok;
    Scope s(*this);
    detail::SetSource(s.cr, pen->GetColor());
    // BaseCairo has already turned the smoothing mode into this setting, so it is read back
    // instead of worked out again.
    bool aa = cairo_get_antialias(s.cr) != CAIRO_ANTIALIAS_NONE;
    double w = pen->GetWidth();
    // Cairo draws nothing at width 0. Aliased lines get at least 1, since a thinner one could slip
    // between pixel centres: 0.5 is drawn as 1, while a smoothed line keeps its 0.5.
    cairo_set_line_width(s.cr, aa ? std::max(w, 0.01) : std::max(w, 1.0));
    cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_BUTT);
    EmitPath(s.cr, *path);
    cairo_stroke(s.cr);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, float x1, float y1, float x2, float y2)
{
    GraphicsPath p;
    p.AddLine(x1, y1, x2, y2);
    return DrawPath(pen, &p);
}

Status Graphics::DrawRectangle(const Pen* pen, const RectF& rect)
{
    GraphicsPath p;
    p.AddRectangle(rect);
    return DrawPath(pen, &p);
}

Status Graphics::DrawEllipse(const Pen* pen, const RectF& r)
{
    GraphicsPath p;
    p.AddEllipse(r.x, r.y, r.width, r.height);
    return DrawPath(pen, &p);
}

Status Graphics::DrawArc(const Pen* pen, const RectF& r, float start, float sweep)
{
    GraphicsPath p;
    p.AddArc(r.x, r.y, r.width, r.height, start, sweep);
    return DrawPath(pen, &p);
}

Status Graphics::DrawImage(Image* image, const RectF& dest, float sx, float sy, float sw, float sh, const ImageAttributes* attributes)
{
    GFX_NEED_TARGET();
    // The destination size is divided by the source size further down, so both must be positive.
    if (!image || !image->Pixels() || sw <= 0 || sh <= 0)
        return Fail(InvalidParameter);
    // An empty destination draws nothing; its zero scale would also put the
    // context in error, where a query of the source leaks a pattern.
    if (m_clip.IsEmpty() || dest.width == 0 || dest.height == 0)
        return Ok;
    SurfacePtr src = image->Pixels();
    // The recoloured pixels go to a surface of their own, leaving the image untouched. The whole
    // source is converted, even when only part of it is drawn.
    if (attributes && attributes->Matrix()) {
        const ColorMatrix& m = *attributes->Matrix();
        auto out = Surface::Create(src->Width(), src->Height());
        if (!out)
            return Fail(OutOfMemory);
        for (int y = 0; y < src->Height(); ++y) {
            for (int x = 0; x < src->Width(); ++x) {
                uint32_t p = src->Pixel(x, y);
                double a = (p >> 24) / 255.0;
                double in[5] = { 0, 0, 0, a, 1 };
                // The matrix works on straight colour, so the premultiplied channels are divided
                // by alpha. A fully transparent pixel enters as black with alpha 0.
                if (a > 0) {
                    in[0] = ((p >> 16) & 0xFF) / 255.0 / a;
                    in[1] = ((p >> 8) & 0xFF) / 255.0 / a;
                    in[2] = (p & 0xFF) / 255.0 / a;
                }
                double o[4];
                for (int j = 0; j < 4; ++j) {
                    double v = 0;
                    for (int i = 0; i < 5; ++i)
                        v += in[i] * m.m[i][j];
                    // Without the clamp a strong matrix could push a channel past 255 and wrap it
                    // when it is cut to a byte.
                    o[j] = std::clamp(v, 0.0, 1.0);
                }
                // The constructor takes alpha first, while the array holds it last.
                Argb c(uint8_t(std::lround(o[3] * 255)), uint8_t(std::lround(o[0] * 255)), uint8_t(std::lround(o[1] * 255)),
                    uint8_t(std::lround(o[2] * 255)));
                out->SetPixel(x, y, detail::Premultiply(c));
            }
        }
        src = out;
    }
    // The pixels this may change: the destination in surface pixels, with room
    // for the half-pixel offset; the pixels it reads: the source part and the
    // neighbours the filter mixes in.
    detail::MemoKey key;
    // Declared ahead of the Scope, so it is destroyed after it, when the drawing has been flushed
    // to the surface.
    std::optional<detail::MemoDraw> memo;
    double x0 = std::min(dest.x, dest.x + dest.width) + m_deviceOrigin.x, x1 = std::max(dest.x, dest.x + dest.width) + m_deviceOrigin.x;
    double y0 = std::min(dest.y, dest.y + dest.height) + m_deviceOrigin.y, y1 = std::max(dest.y, dest.y + dest.height) + m_deviceOrigin.y;
    Rect read { int32_t(std::floor(sx)) - 2, int32_t(std::floor(sy)) - 2, int32_t(std::ceil(sx + sw)) + 2, int32_t(std::ceil(sy + sh)) + 2 };
    bool finite = std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1) && std::isfinite(sx + sw) && std::isfinite(sy + sh);
    // Small draws cost less than their look-up.
    bool worth = std::fabs(x1 - x0) * std::fabs(y1 - y0) >= 1024;
    // Drawing a surface onto itself is not memoised, as it changes the very pixels the key
    // describes. The limits keep the sums in integer range and bound how much of the source goes
    // into the key.
    if (finite && worth && detail::MemoWanted() && src != m_surface && std::fabs(x1 - x0) < 1e6 && std::fabs(y1 - y0) < 1e6 && std::fabs(sx) + sw < 1e6
        && std::fabs(sy) + sh < 1e6 && int64_t(read.Width()) * read.Height() <= detail::kMemoMaxArea) {
        key.Add('i');
        Scope::AddState(*this, key);
        // A colour matrix needs no entry of its own: its source is the recoloured surface, whose
        // pixels are what goes in.
        key.Add(dest), key.Add(sx), key.Add(sy), key.Add(sw), key.Add(sh);
        key.Pixels(*src, read);
        memo.emplace(key, *m_surface, Rect { int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x1)) + 2, int32_t(std::ceil(y1)) + 2 });
        if (memo->Replayed())
            return Ok;
    }
    Scope s(*this);
    // The padded source has no edge of its own, so this clip is what ends the paint at the
    // destination.
    cairo_rectangle(s.cr, dest.x, dest.y, dest.width, dest.height);
    cairo_clip(s.cr);
    cairo_translate(s.cr, dest.x, dest.y);
    // A destination 100 wide for a source part 50 wide gives a scale of 2, and the offset by -sx
    // lands source column sx on dest.x. A negative width or height mirrors the image.
    cairo_scale(s.cr, dest.width / sw, dest.height / sh);
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS)
        return Ok; // a scale past float range: nothing to draw
    cairo_set_source_surface(s.cr, detail::CairoOf(*src), -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_BILINEAR);
    // Repeats the border pixels outwards, so that the filter does not fade the image's rim into
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(s.cr), CAIRO_EXTEND_PAD);
    cairo_paint(s.cr);
    return Ok;
}

Status Graphics::DrawImage(Image* image, float x, float y)
{
    if (!image)
        return Fail(InvalidParameter);
    return DrawImage(image, { x, y, float(image->GetWidth()), float(image->GetHeight()) }, 0, 0, float(image->GetWidth()),
        float(image->GetHeight()));
}

namespace {

detail::FontSpec SpecOf(const Font& f)
{
    detail::FontSpec face;
    // An empty family name leaves the default of FontSpec in place.
    if (!f.Family().empty())
        face.family = detail::ToUtf8(f.Family());
    face.pixelSize = f.PixelSize();
    face.weight = f.Weight();
    face.italic = f.Style() & FontStyleItalic;
    face.underline = f.Style() & FontStyleUnderline;
    face.strikeOut = f.Style() & FontStyleStrikeout;
    return face;
}

detail::TextBox BoxOf(const RectF& layout, const StringFormat* format, TextRenderingHint hint)
{
    StringFormat def;
    const StringFormat& f = format ? *format : def;
    detail::TextBox box;
    box.x = layout.x;
    box.y = layout.y;
    box.width = layout.width;
    box.height = layout.height;
    // Values other than centre and far fall to left, and to top in the vertical case.
    auto h = [](StringAlignment a) { return a == StringAlignmentCenter ? detail::HAlign::Center : a == StringAlignmentFar ? detail::HAlign::Right : detail::HAlign::Left; };
    auto v = [](StringAlignment a) { return a == StringAlignmentCenter ? detail::VAlign::Center : a == StringAlignmentFar ? detail::VAlign::Bottom : detail::VAlign::Top; };
    box.halign = h(f.GetAlignment());
    box.valign = v(f.GetLineAlignment());
    box.wrap = !(f.GetFormatFlags() & StringFormatFlagsNoWrap);
    box.clip = !(f.GetFormatFlags() & StringFormatFlagsNoClip);
    // Trimming by word and by character are treated alike, both with the ellipsis at the end.
    switch (f.GetTrimming()) {
    case StringTrimmingEllipsisCharacter:
    case StringTrimmingEllipsisWord: box.trim = detail::Trim::End; break;
    case StringTrimmingEllipsisPath: box.trim = detail::Trim::Middle; break;
    default: box.trim = detail::Trim::None; break;
    }
    // Only the two single-bit hints turn smoothing off; the drawing smoothing mode has no say in
    // text.
    box.antialias = !(hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit);
    return box;
}

} // namespace

Status Graphics::DrawString(const std::wstring& text, const Font* font, const RectF& layout, const StringFormat* format, const Brush* brush)
{
    GFX_NEED_TARGET();
    if (!font || !brush || font->GetLastStatus() != Ok)
        return Fail(InvalidParameter);
    if (m_clip.IsEmpty() || text.empty())
        return Ok;
    detail::FontSpec face = SpecOf(*font);
    detail::TextBox box = BoxOf(layout, format, m_textHint);
    // Text is painted in one colour, so a gradient brush contributes only its main one.
    Argb colour = brush->MainColor();
    // Only text kept to its box has a known extent.
    detail::MemoKey key;
    std::optional<detail::MemoDraw> memo;
    double x0 = box.x + m_deviceOrigin.x, y0 = box.y + m_deviceOrigin.y;
    if (detail::MemoWanted() && box.clip && box.width > 0 && box.height > 0 && box.width < 1e6 && box.height < 1e6
        && std::fabs(x0) < 1e6 && std::fabs(y0) < 1e6) {
        key.Add('t');
        Scope::AddState(*this, key);
        // Whatever is handed to DrawTextCairo has to be in the key; a value left out would let one
        // text replay another's pixels.
        key.Text(text), key.Text(face.family);
        key.Add(face.pixelSize), key.Add(face.weight), key.Add(face.italic), key.Add(face.underline), key.Add(face.strikeOut);
        key.Add(box.x), key.Add(box.y), key.Add(box.width), key.Add(box.height), key.Add(box.halign), key.Add(box.valign);
        key.Add(box.wrap), key.Add(box.singleLine), key.Add(box.trim), key.Add(box.antialias), key.Add(colour.value);
        memo.emplace(key, *m_surface,
            Rect { int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x0 + box.width)) + 2, int32_t(std::ceil(y0 + box.height)) + 2 });
        if (memo->Replayed())
            return Ok;
    }
    // Opened without the half-pixel shift, so text stays at the box's own coordinates.
    Scope s(*this, false);
    detail::DrawTextCairo(s.cr, text, face, box, colour);
    return Ok;
}

Status Graphics::MeasureString(const std::wstring& text, const Font* font, const RectF& layout, const StringFormat* format, RectF* bounds) const
{
    if (!m_surface || !font || !bounds || font->GetLastStatus() != Ok)
        return Fail(InvalidParameter);
    // A switch in TestFaults makes measuring fail on demand.
    if (TestFaults().measureText)
        return Fail(GenericError);
    detail::TextBox box = BoxOf(layout, format, m_textHint);
    // The layout's height is not used for measuring. The bounds start at the layout's corner
    // whatever the alignment and take the measured size.
    box.height = 0;
    detail::TextExtent e = detail::MeasureText(text, SpecOf(*font), box);
    *bounds = { layout.x, layout.y, float(e.width), float(e.height) };
    return Ok;
}

// Hands out a device context on the same surface. It still belongs to the graphics: give it back
// with ReleaseHDC before asking for another.
HDC Graphics::GetHDC()
{
    if (!m_surface) {
        Fail(InvalidParameter);
        return nullptr;
    }
    if (m_hdc)
        return nullptr; // one at a time, as on the original platform
    m_hdc = CreateSurfaceDC(m_surface);
    // Device clip and origin are passed on, so GDI calls land where this object draws; a clip set
    // with SetClip is not.
    if (m_deviceClip)
        SelectClipRgn(m_hdc, m_deviceClip);
    SetViewportOrgEx(m_hdc, m_deviceOrigin.x, m_deviceOrigin.y, nullptr);
    return m_hdc;
}

void Graphics::ReleaseHDC(HDC dc)
{
    // Null, or a device context other than the one handed out, is ignored.
    if (dc && dc == m_hdc) {
        DeleteDC(m_hdc);
        m_hdc = nullptr;
    }
}

} // namespace gfx
