/*
 * Implements a Direct2D, DirectWrite and WIC style interface on Cairo surfaces. A drawing call
 * between BeginDraw and EndDraw opens a short-lived Draw context, which applies the target's area,
 * clips and antialias mode, and then issues Cairo paths; outside that span it changes no pixels.
 * Bitmap and boxed text draws may first look for a remembered result under a key made of what
 * their pixels depend on. Path geometry is recorded by a sink, handed over when the sink closes,
 * and replayed at drawing time. Factories check their arguments and return new objects through out
 * pointers.
 */
#include "platform/gfx/d2d.h"
#include "platform/gfx/draw_memo.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace gfx::d2d {
namespace {

constexpr double kPi = 3.14159265358979323846;

void Source(cairo_t* cr, const SolidColorBrush* b)
{
    // Cairo takes straight colour and premultiplies it itself, so the brush's components go in
    // unchanged.
    ColorF c = b->GetColor();
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Endpoint arc (rotation 0) to centre form, the usual conversion.
void ArcTo(cairo_t* cr, Point2F from, const ArcSegment& a)
{
    double x1 = from.x, y1 = from.y, x2 = a.point.x, y2 = a.point.y;
    double rx = std::fabs(a.size.width), ry = std::fabs(a.size.height);
    // A zero radius or equal end points leave no ellipse to solve for, and the divisions below
    // would be by zero; a straight line stands in.
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
        cairo_line_to(cr, x2, y2);
        return;
    }
    double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    // Above 1 the end points lie too far apart for the radii, so both grow by the square root
    // until the ellipse just reaches. From (0,0) to (40,0) with radii 10, lambda is 4, the radii
    // become 20 and the centre falls on the midpoint (20,0).
    double lambda = (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * dy * dy - ry * ry * dx * dx;
    double den = rx * rx * dy * dy + ry * ry * dx * dx;
    // Rounding can leave num slightly below zero when the ellipse just reaches; the clamp keeps
    // the square root real.
    double k = std::sqrt(std::max(0.0, num / den));
    bool large = a.arcSize == D2D1_ARC_SIZE_LARGE;
    bool cw = a.sweepDirection == D2D1_SWEEP_DIRECTION_CLOCKWISE;
    // Two ellipses pass through both points, and the sign of k picks the centre. From (0,0) to
    // (10,10) with radii 10, small and clockwise, k stays 1 and the centre is (0,10), so the arc
    // runs from -90 to 0 degrees.
    if (large == cw)
        k = -k;
    double cxp = k * rx * dy / ry, cyp = -k * ry * dx / rx;
    double cx = cxp + (x1 + x2) / 2, cy = cyp + (y1 + y2) / 2;
    double t1 = std::atan2((y1 - cy) / ry, (x1 - cx) / rx);
    double t2 = std::atan2((y2 - cy) / ry, (x2 - cx) / rx);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // A unit circle drawn under this scale becomes the ellipse. The restore afterwards drops the
    // scale but keeps the path, so a later stroke is not stretched by it.
    cairo_scale(cr, rx, ry);
    // Screen y grows downwards, so clockwise is Cairo's positive direction.
    if (cw) {
        // atan2 gives angles within one turn, so the end may come out below the start: 90 to -90
        // degrees becomes 90 to 270. The other branch subtracts turns for the same reason.
        while (t2 < t1)
            t2 += 2 * kPi;
        cairo_arc(cr, 0, 0, 1, t1, t2);
    } else {
        while (t2 > t1)
            t2 -= 2 * kPi;
        cairo_arc_negative(cr, 0, 0, 1, t1, t2);
    }
    cairo_restore(cr);
}

void EmitGeometry(cairo_t* cr, const PathGeometry& g)
{
    // The pen position is tracked for the arcs: an arc op stores its end point, but ArcTo needs
    // the start as well.
    Point2F cur;
    for (const auto& op : g.Ops()) {
        switch (op.kind) {
        case GeometrySink::Op::Move: cairo_new_sub_path(cr); cairo_move_to(cr, op.p.x, op.p.y); cur = op.p; break;
        case GeometrySink::Op::Line: cairo_line_to(cr, op.p.x, op.p.y); cur = op.p; break;
        case GeometrySink::Op::Arc: ArcTo(cr, cur, op.arc); cur = op.arc.point; break;
        case GeometrySink::Op::Close: cairo_close_path(cr); break;
        }
    }
}

void RoundRectPath(cairo_t* cr, const RoundedRect& rr)
{
    const RectF& r = rr.rect;
    double w = r.right - r.left, h = r.bottom - r.top;
    // A radius is cut to half its side, so opposite corners cannot overlap: a 100 x 20 rectangle
    // with radii 16 gets rx 16 and ry 10.
    double rx = std::min<double>(rr.radiusX, w / 2), ry = std::min<double>(rr.radiusY, h / 2);
    // Square corners and empty rectangles go this way, since a zero scale in corner would put the
    // Cairo context into an error state.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, r.left, r.top, w, h);
        return;
    }
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + kPi / 2);
        cairo_restore(cr);
    };
    // Starts afresh so that no line joins an earlier point. The corners then run clockwise from
    // the top right, and cairo_arc itself draws the straight edge from the end of one corner to
    // the start of the next.
    cairo_new_sub_path(cr);
    corner(r.right - rx, r.top + ry, -kPi / 2);
    corner(r.right - rx, r.bottom - ry, 0);
    corner(r.left + rx, r.bottom - ry, kPi / 2);
    corner(r.left + rx, r.top + ry, kPi);
    cairo_close_path(cr);
}

void EllipsePath(cairo_t* cr, const Ellipse& e)
{
    // With the path left empty, the following fill or stroke draws nothing; scaling by zero would
    // break the context instead.
    if (e.radiusX <= 0 || e.radiusY <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, e.point.x, e.point.y);
    cairo_scale(cr, e.radiusX, e.radiusY);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

} // namespace

// A drawing call's Cairo context: the target area, the pushed clips, the
// antialias mode.
struct RenderTarget::Draw {
    RenderTarget& t;
    cairo_t* cr { nullptr };
    explicit Draw(RenderTarget& target) : t(target)
    {
        // cr stays null when there is nothing to draw on; callers test the object before using cr.
        if (!t.m_drawing || !t.m_surface)
            return;
        cr = detail::BeginCairo(*t.m_surface);
        // The area is clipped in surface coordinates before the origin moves to its corner; the
        // pushed clips follow in target coordinates. With the area at left 100, a clip at left 10
        // starts at surface x 110. Successive clips intersect, so a nested clip can narrow the
        // region but not widen it.
        cairo_rectangle(cr, t.m_area.left, t.m_area.top, t.m_area.Width(), t.m_area.Height());
        cairo_clip(cr);
        cairo_translate(cr, t.m_area.left, t.m_area.top);
        for (const RectF& c : t.m_clips) {
            cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
            cairo_clip(cr);
        }
        bool aa = t.m_antialias == D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
        cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        // One step of Cairo's 24.8 fixed-point coordinates, which moves an edge at 10.5 off the
        // exact pixel centre, where being inside or outside would be a tie.
        if (!aa)
            cairo_translate(cr, 1.0 / 256, 1.0 / 256);
    }
    ~Draw()
    {
        // Runs on every return path of a drawing call, so the Begin and End calls stay paired.
        if (cr)
            detail::EndCairo(*t.m_surface, cr);
    }
    explicit operator bool() const { return cr != nullptr; }

    // What a draw's pixels depend on in the target's state, and the surface
    // pixels a draw in area (target coordinates) may change.
    static void AddState(const RenderTarget& t, detail::MemoKey& key)
    {
        // These are the fields the constructor reads. A new one that affects pixels must be added
        // here too, or a draw could be answered with pixels made under another state. The clip
        // count goes in ahead of the list, so lists of different length differ in the key.
        key.Add(t.m_area), key.Add(t.m_antialias), key.Add(t.m_clips.size());
        for (const RectF& c : t.m_clips)
            key.Add(c);
    }
    static std::optional<Rect> Area(const RenderTarget& t, double l, double top, double r, double b)
    {
        // Taking the smaller and larger edge lets a rectangle with swapped sides through.
        double x0 = std::min(l, r) + t.m_area.left, x1 = std::max(l, r) + t.m_area.left;
        double y0 = std::min(top, b) + t.m_area.top, y1 = std::max(top, b) + t.m_area.top;
        // Written as a negated test so that NaN, which fails every comparison, is refused too; the
        // limit also keeps the conversions below within int32_t.
        if (!(std::fabs(x0) < 1e6 && std::fabs(x1) < 1e6 && std::fabs(y0) < 1e6 && std::fabs(y1) < 1e6))
            return std::nullopt;
        // Rounds outwards and adds two pixels for what antialiasing may touch. With the area at
        // left 100, edges 10.2 and 20.5 become 108 and 123.
        return Rect { int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x1)) + 2, int32_t(std::ceil(y1)) + 2 };
    }
};

void RenderTarget::BeginDraw()
{
    m_drawing = true;
    m_error = false;
}

HRESULT RenderTarget::EndDraw()
{
    if (!m_drawing)
        return D2DERR_WRONG_STATE;
    m_drawing = false;
    // A push without its pop is an error, but the clips are dropped all the same, so they do not
    // narrow the next frame. m_error reports the opposite case, a pop without a push.
    if (!m_clips.empty()) {
        m_clips.clear();
        return D2DERR_WRONG_STATE;
    }
    return m_error ? D2DERR_WRONG_STATE : S_OK;
}

void RenderTarget::Clear(const ColorF* colour)
{
    Draw d(*this);
    if (!d)
        return;
    // SOURCE replaces the pixels, alpha included, where the default operator would blend; clearing
    // to transparent would otherwise change nothing. The area and the pushed clips still bound it.
    cairo_set_operator(d.cr, CAIRO_OPERATOR_SOURCE);
    ColorF c = colour ? *colour : ColorF { 0, 0, 0, 0 };
    cairo_set_source_rgba(d.cr, c.r, c.g, c.b, c.a);
    cairo_paint(d.cr);
}

HRESULT RenderTarget::CreateSolidColorBrush(const ColorF& colour, SolidColorBrush** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new SolidColorBrush(colour);
    return S_OK;
}

HRESULT RenderTarget::CreateBitmap(SizeU size, const void* pixels, uint32_t pitch, Bitmap** out)
{
    if (!out || size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384)
        return E_INVALIDARG;
    auto s = Surface::Create(int(size.width), int(size.height));
    if (!s)
        return E_OUTOFMEMORY;
    // Without pixels the bitmap keeps the contents Surface::Create gave it. Otherwise rows are
    // copied one by one, because the caller's pitch and the surface's stride may differ.
    if (pixels) {
        uint8_t* d = s->Data();
        for (uint32_t y = 0; y < size.height; ++y)
            std::memcpy(d + size_t(y) * s->Stride(), static_cast<const uint8_t*>(pixels) + size_t(y) * pitch, size_t(size.width) * 4);
        s->MarkDirty();
    }
    *out = new Bitmap(s);
    return S_OK;
}

void RenderTarget::FillRectangle(const RectF& r, SolidColorBrush* brush)
{
    // The shape calls share this pattern: open a Draw, set the brush colour, build the path, fill
    // or stroke it. Leaving the method ends the Cairo context, also on the early return.
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    cairo_rectangle(d.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(d.cr);
}

void RenderTarget::DrawRectangle(const RectF& r, SolidColorBrush* brush, float width)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    cairo_set_line_width(d.cr, width);
    cairo_rectangle(d.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The stroke is centred on the outline: with width 2, a left edge at 10 covers 9 to 11.
    cairo_stroke(d.cr);
}

void RenderTarget::FillRoundedRectangle(const RoundedRect& rr, SolidColorBrush* brush)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    RoundRectPath(d.cr, rr);
    cairo_fill(d.cr);
}

void RenderTarget::DrawRoundedRectangle(const RoundedRect& rr, SolidColorBrush* brush, float width)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    cairo_set_line_width(d.cr, width);
    // The path helper has restored its scaling by now, so the pen keeps the same width around the
    // corners.
    RoundRectPath(d.cr, rr);
    cairo_stroke(d.cr);
}

void RenderTarget::FillEllipse(const Ellipse& e, SolidColorBrush* brush)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    EllipsePath(d.cr, e);
    cairo_fill(d.cr);
}

void RenderTarget::DrawEllipse(const Ellipse& e, SolidColorBrush* brush, float width)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    cairo_set_line_width(d.cr, width);
    EllipsePath(d.cr, e);
    cairo_stroke(d.cr);
}

void RenderTarget::DrawLine(Point2F p0, Point2F p1, SolidColorBrush* brush, float width)
{
    Draw d(*this);
    if (!d || !brush)
        return;
    Source(d.cr, brush);
    cairo_set_line_width(d.cr, width);
    cairo_move_to(d.cr, p0.x, p0.y);
    cairo_line_to(d.cr, p1.x, p1.y);
    // The line straddles its coordinates: with width 1 at y = 10 it covers 9.5 to 10.5, two
    // half-covered pixel rows when antialiased.
    cairo_stroke(d.cr);
}

void RenderTarget::FillGeometry(PathGeometry* g, SolidColorBrush* brush)
{
    Draw d(*this);
    // The ops reach the geometry when its sink closes, so before that there is nothing to draw.
    if (!d || !brush || !g || !g->IsClosed())
        return;
    Source(d.cr, brush);
    EmitGeometry(d.cr, *g);
    cairo_fill(d.cr);
}

void RenderTarget::DrawGeometry(PathGeometry* g, SolidColorBrush* brush, float width)
{
    Draw d(*this);
    if (!d || !brush || !g || !g->IsClosed())
        return;
    Source(d.cr, brush);
    cairo_set_line_width(d.cr, width);
    EmitGeometry(d.cr, *g);
    // A figure ended without the closed flag stays open in a stroke, whereas cairo_fill joins its
    // ends implicitly.
    cairo_stroke(d.cr);
}

void RenderTarget::DrawBitmap(Bitmap* bitmap, const RectF* dest, float opacity, const RectF* source)
{
    DrawBitmap(bitmap, dest, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, source);
}

void RenderTarget::DrawBitmap(Bitmap* bitmap, const RectF* dest, float opacity, BitmapInterpolationMode mode, const RectF* source)
{
    // Tested here and not left to Draw, because a memo replay below may write pixels before a Draw
    // is made.
    if (!m_drawing || !m_surface || !bitmap)
        return;
    SizeU sz = bitmap->GetPixelSize();
    RectF src = source ? *source : RectF { 0, 0, float(sz.width), float(sz.height) };
    RectF dst = dest ? *dest : RectF { 0, 0, float(sz.width), float(sz.height) };
    // An empty or reversed source would give a zero divisor or a mirrored scale further down.
    double sw = src.right - src.left, sh = src.bottom - src.top;
    if (sw <= 0 || sh <= 0)
        return;
    // As on the GDI+ path: a repeated draw puts back its pixels (small ones
    // cost less than the look-up).
    detail::MemoKey key;
    std::optional<detail::MemoDraw> memo;
    auto area = Draw::Area(*this, dst.left, dst.top, dst.right, dst.bottom);
    // The source pixels this draw may sample, with two to spare, since bilinear filtering also
    // reads neighbours.
    Rect read { int32_t(std::floor(src.left)) - 2, int32_t(std::floor(src.top)) - 2, int32_t(std::ceil(src.right)) + 2, int32_t(std::ceil(src.bottom)) + 2 };
    // Area() added two pixels on each side, so 4 is taken off before the size test: 32 x 32 on
    // whole pixels gives 1024 and qualifies, 31 x 32 gives 992 and does not. A bitmap that shares
    // the target's surface is left out, as the draw would change its own source.
    if (area && detail::MemoWanted() && int64_t(area->Width() - 4) * (area->Height() - 4) >= 1024 && bitmap->Pixels() != m_surface
        && std::fabs(src.left) < 1e6 && std::fabs(src.right) < 1e6 && std::fabs(src.top) < 1e6 && std::fabs(src.bottom) < 1e6
        && int64_t(read.Width()) * read.Height() <= detail::kMemoMaxArea) {
        // The leading tags 'b', 't' and 'G' keep the keys of bitmap draws, text draws and groups
        // apart.
        key.Add('b');
        Draw::AddState(*this, key);
        key.Add(src), key.Add(dst), key.Add(opacity);
        if (mode != D2D1_BITMAP_INTERPOLATION_MODE_LINEAR)
            key.Add('n');
        // The key covers the source pixels as well as the geometry, because a bitmap's contents
        // can change between two draws.
        key.Pixels(*bitmap->Pixels(), read);
        memo.emplace(key, *m_surface, *area);
        if (memo->Replayed())
            return;
    }
    // d is declared after memo and so is destroyed first: the Cairo drawing has ended by the time
    // the memo object goes.
    Draw d(*this);
    if (!d)
        return;
    cairo_rectangle(d.cr, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top);
    cairo_clip(d.cr);
    // Maps the source rectangle onto the destination. Source x 10 to 30 on destination 100 to 140
    // gives scale 2; with the pattern shifted by -10, x 10 lands on 100 and x 30 on 140. The clip
    // above keeps the rest of the bitmap out.
    cairo_translate(d.cr, dst.left, dst.top);
    cairo_scale(d.cr, (dst.right - dst.left) / sw, (dst.bottom - dst.top) / sh);
    cairo_set_source_surface(d.cr, detail::CairoOf(*bitmap->Pixels()), -src.left, -src.top);
    cairo_pattern_set_filter(cairo_get_source(d.cr),
        mode == D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // Repeats the border pixels outwards, so that filtering at the bitmap's edge does not mix in
    // transparency. Filter and extend belong to the source pattern and must be set after it is
    // installed.
    cairo_pattern_set_extend(cairo_get_source(d.cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(d.cr, opacity);
}

void RenderTarget::DrawText(const std::wstring& text, TextFormat* format, const RectF& layout, SolidColorBrush* brush)
{
    if (!m_drawing || !m_surface || !brush || !format)
        return;
    detail::FontSpec face;
    // An empty name leaves the family that FontSpec starts with.
    if (!format->FamilyName().empty())
        face.family = detail::ToUtf8(format->FamilyName());
    face.pixelSize = format->FontSize();
    face.weight = format->Weight();
    detail::TextBox box;
    box.x = layout.left;
    box.y = layout.top;
    box.width = layout.right - layout.left;
    box.height = layout.bottom - layout.top;
    box.wrap = format->GetWordWrapping() == DWRITE_WORD_WRAPPING_WRAP;
    box.halign = format->GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_CENTER ? detail::HAlign::Center
        : format->GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_TRAILING      ? detail::HAlign::Right
                                                                            : detail::HAlign::Left;
    box.valign = format->GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_CENTER ? detail::VAlign::Center
        : format->GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_FAR           ? detail::VAlign::Bottom
                                                                                      : detail::VAlign::Top;
    // Trimming needs both a granularity and a sign; with one of them missing the text is not
    // shortened with an ellipsis.
    if (format->GetTrimming().granularity != DWRITE_TRIMMING_GRANULARITY_NONE && format->HasTrimmingSign())
        box.trim = detail::Trim::End;
    ColorF c = brush->GetColor();
    // Channels are rounded, not cut: 0.5 x 255 = 127.5 becomes 128.
    Argb colour(uint8_t(std::lround(c.a * 255)), uint8_t(std::lround(c.r * 255)), uint8_t(std::lround(c.g * 255)), uint8_t(std::lround(c.b * 255)));
    // Text kept to its box has a known extent; a repeat puts back its pixels.
    detail::MemoKey key;
    std::optional<detail::MemoDraw> memo;
    auto area = Draw::Area(*this, box.x, box.y, box.x + box.width, box.y + box.height);
    // Without a box of positive size the extent of the text is not known, so such text is drawn
    // without the memo.
    if (area && box.width > 0 && box.height > 0 && detail::MemoWanted()) {
        key.Add('t');
        Draw::AddState(*this, key);
        key.Text(text), key.Text(face.family);
        // Fields left at their defaults here, such as italic or singleLine, are in the key as
        // well. A field added to the face or box that alters the pixels has to join them.
        key.Add(face.pixelSize), key.Add(face.weight), key.Add(face.italic), key.Add(face.underline), key.Add(face.strikeOut);
        key.Add(box.x), key.Add(box.y), key.Add(box.width), key.Add(box.height), key.Add(box.halign), key.Add(box.valign);
        key.Add(box.wrap), key.Add(box.singleLine), key.Add(box.trim), key.Add(box.clip), key.Add(box.antialias), key.Add(colour.value);
        memo.emplace(key, *m_surface, *area);
        if (memo->Replayed())
            return;
    }
    Draw d(*this);
    if (!d)
        return;
    detail::DrawTextCairo(d.cr, text, face, box, colour);
}

void RenderTarget::PushAxisAlignedClip(const RectF& rect, AntialiasMode)
{
    // Clips are just recorded; a Draw applies the whole list anew, so no Cairo state has to
    // survive between calls.
    m_clips.push_back(rect);
}

void RenderTarget::PopAxisAlignedClip()
{
    if (m_clips.empty()) {
        // The method returns nothing, so the mistake is kept for EndDraw to report.
        m_error = true;
        return;
    }
    m_clips.pop_back();
}

SizeF RenderTarget::GetSize() const { return { float(m_area.Width()), float(m_area.Height()) }; }

HRESULT DCRenderTarget::BindDC(HDC dc, const Rect* area)
{
    SurfacePtr s = DcSurface(dc);
    if (!s || !area)
        return E_INVALIDARG;
    // The target shares the device context's surface, so drawing goes straight into its pixels,
    // and the corner of area becomes the target's (0,0). A failed bind leaves the previous binding
    // in place.
    m_surface = s;
    m_area = *area;
    return S_OK;
}

HwndRenderTarget::HwndRenderTarget(const HwndRenderTargetProperties& props) : m_size(props.pixelSize), m_window(props.window)
{
    m_surface = Surface::Create(int(m_size.width), int(m_size.height));
    m_area = { 0, 0, int32_t(m_size.width), int32_t(m_size.height) };
}

HRESULT HwndRenderTarget::Resize(const SizeU& size)
{
    // Surface::Create takes int, so larger values must be refused before the conversion.
    if (size.width == 0 || size.height == 0 || size.width > uint32_t(INT32_MAX) || size.height > uint32_t(INT32_MAX))
        return E_INVALIDARG;
    auto s = Surface::Create(int(size.width), int(size.height));
    if (!s)
        return E_OUTOFMEMORY;
    // The new surface is made and given the old contents before it replaces the old one, so a
    // failed allocation leaves the target as it was.
    s->CopyFrom(*m_surface);
    m_surface = s;
    m_size = size;
    m_area = { 0, 0, int32_t(size.width), int32_t(size.height) };
    return S_OK;
}

void GeometrySink::BeginFigure(Point2F start, FigureBegin)
{
    // Figures are recorded as ops and not drawn here; one sink can hold several, each starting
    // with a Move.
    m_ops.push_back({ Op::Move, start, {} });
    m_current = start;
}

void GeometrySink::AddLine(Point2F point)
{
    m_ops.push_back({ Op::Line, point, {} });
    m_current = point;
}

void GeometrySink::AddArc(const ArcSegment& arc)
{
    // The op's own point stays empty, as an arc's end point is inside its segment.
    m_ops.push_back({ Op::Arc, {}, arc });
    m_current = arc.point;
}

void GeometrySink::EndFigure(FigureEnd end)
{
    // An open end adds no op; the next figure's Move separates the two.
    if (end == D2D1_FIGURE_END_CLOSED)
        m_ops.push_back({ Op::Close, {}, {} });
}

HRESULT GeometrySink::Close()
{
    if (m_closed || !m_owner)
        return D2DERR_WRONG_STATE;
    m_closed = true;
    // The geometry receives its ops here in one go, so a draw cannot see a half-built path. A
    // second Close is refused.
    m_owner->m_ops = m_ops;
    m_owner->m_closed = true;
    return S_OK;
}

HRESULT PathGeometry::Open(GeometrySink** sink)
{
    // m_opened is set on the first call and makes a second Open fail, even if the first sink has
    // not been closed.
    if (!sink || m_opened)
        return D2DERR_WRONG_STATE;
    m_opened = true;
    *sink = new GeometrySink(this);
    return S_OK;
}

HRESULT Factory::CreateDCRenderTarget(const RenderTargetProperties& props, DCRenderTarget** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new DCRenderTarget(props);
    return S_OK;
}

HRESULT Factory::CreateHwndRenderTarget(const RenderTargetProperties&, const HwndRenderTargetProperties& hwnd, HwndRenderTarget** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (hwnd.window == 0 || hwnd.pixelSize.width == 0 || hwnd.pixelSize.height == 0)
        return E_INVALIDARG;
    if (hwnd.pixelSize.width > uint32_t(INT32_MAX) || hwnd.pixelSize.height > uint32_t(INT32_MAX))
        return E_INVALIDARG;
    auto* target = new HwndRenderTarget(hwnd);
    // A constructor cannot return a result, so a surface that could not be made shows up as
    // missing pixels and is turned into an error code here; out stays null.
    if (!target->Pixels()) {
        target->Release();
        return E_OUTOFMEMORY;
    }
    *out = target;
    return S_OK;
}

HRESULT Factory::CreatePathGeometry(PathGeometry** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new PathGeometry;
    return S_OK;
}

HRESULT TextFormat::SetTrimming(const Trimming* trimming, InlineObject* sign)
{
    if (!trimming)
        return E_INVALIDARG;
    m_trimming = *trimming;
    // The new sign is referenced before the old one is released. If both are the same object with
    // one reference, the count goes 1, 2, 1; the other order would delete it in between.
    if (sign)
        sign->AddRef();
    if (m_sign)
        m_sign->Release();
    m_sign = sign;
    return S_OK;
}

TextFormat::~TextFormat()
{
    if (m_sign)
        m_sign->Release();
}

namespace {
LogFont FontOfFormat(const TextFormat& f)
{
    LogFont lf;
    // In a GDI font record a negative height means the character height, not the cell height. The
    // size is rounded to a whole number, so 13.6 gives -14.
    lf.height = -int32_t(std::lround(f.FontSize()));
    lf.weight = f.Weight();
    lf.faceName = f.FamilyName();
    return lf;
}
} // namespace

// format must not be null, since it is read before the body runs; CreateTextLayout checks that.
// Its settings are copied into the paragraph, so later changes to the format do not reach a
// finished layout.
TextLayout::TextLayout(const std::wstring& text, TextFormat* format, float maxWidth, float maxHeight)
    : m_paragraph(std::make_unique<gfx::TextLayout>(text, FontOfFormat(*format)))
{
    // The face keeps its fractional size; the record above only names it.
    m_paragraph->SetMaxSize(maxWidth, maxHeight);
    m_paragraph->SetWordWrapping(format->GetWordWrapping() == DWRITE_WORD_WRAPPING_WRAP);
    m_paragraph->SetEllipsisTrimming(format->GetTrimming().granularity != DWRITE_TRIMMING_GRANULARITY_NONE && format->HasTrimmingSign());
    m_paragraph->SetTextAlignment(format->GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_CENTER ? TextAlign::Center
            : format->GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_TRAILING                 ? TextAlign::Trailing
                                                                                           : TextAlign::Leading);
    m_paragraph->SetParagraphAlignment(format->GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_CENTER ? ParagraphAlign::Center
            : format->GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_FAR                       ? ParagraphAlign::Far
                                                                                                     : ParagraphAlign::Near);
}

TextLayout::~TextLayout() = default;

float TextLayout::GetMaxWidth() const { return m_paragraph->MaxWidth(); }
float TextLayout::GetMaxHeight() const { return m_paragraph->MaxHeight(); }

HRESULT TextLayout::GetMetrics(TextMetrics* metrics) const
{
    if (!metrics)
        return E_INVALIDARG;
    TextLayoutMetrics m = m_paragraph->GetMetrics();
    metrics->left = m.left;
    metrics->top = m.top;
    metrics->width = m.width;
    metrics->widthIncludingTrailingWhitespace = m.widthIncludingTrailingWhitespace;
    metrics->height = m.height;
    // The layout size is the box the text was given, while width and height above are what the
    // text measured.
    metrics->layoutWidth = m_paragraph->MaxWidth();
    metrics->layoutHeight = m_paragraph->MaxHeight();
    metrics->lineCount = uint32_t(m.lineCount);
    return S_OK;
}

void RenderTarget::DrawTextLayout(Point2F origin, TextLayout* layout, SolidColorBrush* brush)
{
    // Text laid out beforehand is drawn anew on each call, without the memo DrawText uses. The
    // origin is in target coordinates, as Draw has already moved to the area's corner.
    Draw d(*this);
    if (!d || !brush || !layout)
        return;
    const gfx::TextLayout& p = layout->Paragraph();
    ColorF c = brush->GetColor();
    Argb colour(uint8_t(std::lround(c.a * 255)), uint8_t(std::lround(c.r * 255)), uint8_t(std::lround(c.g * 255)), uint8_t(std::lround(c.b * 255)));
    // Drawn inside this target's clips and offset.
    detail::TextLayoutAccess::Draw(d.cr, p, origin.x, origin.y, colour);
}

HRESULT WriteFactory::CreateTextLayout(const std::wstring& text, TextFormat* format, float maxWidth, float maxHeight, TextLayout** out)
{
    if (!out || !format)
        return E_INVALIDARG;
    *out = new TextLayout(text, format, maxWidth, maxHeight);
    return S_OK;
}

HRESULT WriteFactory::CreateEllipsisTrimmingSign(TextFormat* format, InlineObject** out)
{
    // The format is required but nothing is taken from it, so the sign does not depend on its
    // font.
    if (!out || !format)
        return E_INVALIDARG;
    *out = new InlineObject;
    return S_OK;
}

HRESULT WriteFactory::CreateTextFormat(const std::wstring& family, void*, int weight, int, int, float size, const std::wstring&, TextFormat** out)
{
    // Family, weight and size alone shape the format; the unnamed parameters have no effect.
    if (!out || size <= 0)
        return E_INVALIDARG;
    *out = new TextFormat(family, weight, size);
    return S_OK;
}

HRESULT RenderTarget::CreateBitmapFromWicBitmap(const SurfacePtr& wic, Bitmap** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!wic)
        return E_INVALIDARG;
    // Lets a test force the failure, so that a caller's error path can be exercised.
    if (TestFaults().wicBitmapToD2D)
        return E_FAIL;
    // The rows are copied, so later changes to wic do not show in the bitmap.
    return CreateBitmap(SizeU { uint32_t(wic->Width()), uint32_t(wic->Height()) }, wic->Data(), uint32_t(wic->Stride()), out);
}

HRESULT RenderTarget::CreateBitmap(SizeU size, const void* pixels, uint32_t pitch, const BitmapProperties& props, Bitmap** out)
{
    // The copy converts nothing, so just the surfaces' own layout, premultiplied BGRA, is
    // accepted; an unknown format or alpha mode is taken to mean it.
    if ((props.pixelFormat != DXGI_FORMAT_B8G8R8A8_UNORM && props.pixelFormat != DXGI_FORMAT_UNKNOWN)
        || (props.alphaMode != D2D1_ALPHA_MODE_PREMULTIPLIED && props.alphaMode != D2D1_ALPHA_MODE_UNKNOWN))
        return E_INVALIDARG;
    return CreateBitmap(size, pixels, pitch, out);
}

HRESULT Bitmap::CopyFromMemory(const RectU* dest, const void* pixels, uint32_t pitch)
{
    if (!pixels || !m_pixels)
        return E_INVALIDARG;
    RectU to = dest ? *dest : RectU { 0, 0, uint32_t(m_pixels->Width()), uint32_t(m_pixels->Height()) };
    // The destination must be non-empty and inside the bitmap, and a source row must hold the full
    // width: 10 pixels need a pitch of at least 40 bytes.
    if (to.right <= to.left || to.bottom <= to.top || to.right > uint32_t(m_pixels->Width())
        || to.bottom > uint32_t(m_pixels->Height()) || pitch < (to.right - to.left) * 4)
        return E_INVALIDARG;
    uint8_t* d = m_pixels->Data();
    for (uint32_t y = to.top; y < to.bottom; ++y)
        std::memcpy(d + size_t(y) * m_pixels->Stride() + size_t(to.left) * 4,
            static_cast<const uint8_t*>(pixels) + size_t(y - to.top) * pitch, size_t(to.right - to.left) * 4);
    m_pixels->MarkDirty();
    return S_OK;
}

HRESULT Bitmap::CopyFromRenderTarget(const Point2U* dest, RenderTarget* target, const RectU* source)
{
    if (!target || !target->m_surface || !m_pixels)
        return E_INVALIDARG;
    Point2U at = dest ? *dest : Point2U { 0, 0 };
    // Without a source rectangle the size comes from this bitmap, not from the target. Source
    // coordinates are the target's own, so the area's corner is added when reading its surface.
    RectU from = source ? *source : RectU { 0, 0, uint32_t(m_pixels->Width()), uint32_t(m_pixels->Height()) };
    const Surface& src = *target->m_surface;
    int ox = target->m_area.left, oy = target->m_area.top;
    for (uint32_t y = from.top; y < from.bottom; ++y) {
        // Rows and columns past the bitmap's edge are dropped, not reported. With at.y 5 and
        // from.top 10, source row 12 goes to row 7.
        int dy = int(at.y + (y - from.top));
        if (dy < 0 || dy >= m_pixels->Height())
            break;
        for (uint32_t x = from.left; x < from.right; ++x) {
            int dx = int(at.x + (x - from.left));
            if (dx >= m_pixels->Width())
                break;
            m_pixels->SetPixel(dx, dy, src.Pixel(int(x) + ox, int(y) + oy));
        }
    }
    m_pixels->MarkDirty();
    return S_OK;
}

WicBitmapRenderTarget::WicBitmapRenderTarget(SurfacePtr pixels)
{
    // The size is read before the pointer is moved away. Without pixels the area stays as it was,
    // and the drawing calls find no surface and do nothing.
    if (pixels)
        m_area = Rect { 0, 0, pixels->Width(), pixels->Height() };
    m_surface = std::move(pixels);
}

HRESULT Factory::CreateWicBitmapRenderTarget(const SurfacePtr& wic, const RenderTargetProperties&, RenderTarget** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!wic)
        return E_INVALIDARG;
    *out = new WicBitmapRenderTarget(wic);
    return S_OK;
}

HRESULT ImagingFactory::CreateBitmap(uint32_t width, uint32_t height, SurfacePtr* out)
{
    if (!out || width == 0 || height == 0 || width > 16384 || height > 16384)
        return E_INVALIDARG;
    *out = Surface::Create(int(width), int(height));
    // out has already been overwritten at this point, so after a failed allocation it holds null.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT D2D1CreateFactory(int, Factory** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (TestFaults().d2dFactory)
        return E_FAIL;
    *out = new Factory;
    return S_OK;
}

HRESULT DWriteCreateFactory(int, WriteFactory** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new WriteFactory;
    return S_OK;
}

HRESULT CreateImagingFactory(ImagingFactory** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new ImagingFactory;
    return S_OK;
}

} // namespace gfx::d2d

namespace gfx {

MemoGroup::MemoGroup(d2d::RenderTarget& t, detail::MemoKey& key, const RectF& area)
{
    if (!t.m_drawing || !t.m_surface || !detail::MemoWanted())
        return;
    // The area comes as position and size, so the far edges are summed here, in double to avoid
    // float rounding.
    auto pixels = d2d::RenderTarget::Draw::Area(t, area.x, area.y, double(area.x) + area.width, double(area.y) + area.height);
    if (!pixels)
        return;
    // The tag and target state go after whatever the caller has put into the key, so a group is
    // told apart by both. Outside a drawing span, or with an extent Area() refuses, the key is
    // left untouched and no memo is made.
    key.Add('G');
    d2d::RenderTarget::Draw::AddState(t, key);
    m_memo = new detail::MemoDraw(key, *t.m_surface, *pixels);
}

} // namespace gfx
