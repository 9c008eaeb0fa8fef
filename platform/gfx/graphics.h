/*
 * Lets callers describe shapes, paint, images, fonts and text layout as small objects, then pass
 * them to a Graphics, which draws on a Surface with cairo. A GraphicsPath records geometry as a
 * list of operations, and the same paths serve for filling, stroking and, wrapped in a Region,
 * clipping. Brushes, pens and formats hold settings that the drawing calls take by pointer, so one
 * object can serve many calls. Graphics keeps the state shared between calls: target, clip,
 * quality hints, a cairo context and the last status. Errors come back as Status values;
 * constructors cannot return one, so Font and Graphics are asked through GetLastStatus.
 */
#pragma once
// The GDI+ subset: a graphics over a surface or device context, paths with
// arcs and pies, solid and linear gradient brushes, pens, regions for clipping,
// images with a colour matrix, smoothing, pixel offset and text hints, string
// formats, and measuring and drawing strings. A graphics built on a null image
// has no target: every call fails and draws nothing.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <memory>
#include <string>
#include <vector>

// Declared at global scope so that "struct _cairo" inside the class below names cairo's own type.
// Without this line the first use there would introduce a different gfx::_cairo, and pointers from
// cairo would not convert to it.
struct _cairo;

namespace gfx {

// The numbers are GDI+'s own, which is why they have gaps. Ok is zero, so a Status used as a
// condition is true on failure.
enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, NotImplemented = 6, WrongState = 8 };
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0, TextRenderingHintSingleBitPerPixelGridFit = 1, TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3, TextRenderingHintAntiAlias = 4, TextRenderingHintClearTypeGridFit = 5
};
enum CompositingQuality { CompositingQualityDefault = 0, CompositingQualityHighSpeed = 1, CompositingQualityHighQuality = 2, CompositingQualityGammaCorrected = 3, CompositingQualityAssumeLinear = 4 };
enum PixelOffsetMode { PixelOffsetModeDefault = 0, PixelOffsetModeHighSpeed = 1, PixelOffsetModeHighQuality = 2, PixelOffsetModeNone = 3, PixelOffsetModeHalf = 4 };
enum CombineMode { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2, CombineModeXor = 3, CombineModeExclude = 4 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming { StringTrimmingNone = 0, StringTrimmingCharacter = 1, StringTrimmingWord = 2, StringTrimmingEllipsisCharacter = 3, StringTrimmingEllipsisWord = 4, StringTrimmingEllipsisPath = 5 };
enum LinearGradientMode { LinearGradientModeHorizontal = 0, LinearGradientModeVertical = 1 };
// Bits, to be combined: bold and italic together are 1 | 2 = 3. Combining them yields an int,
// which is why styles are passed and kept as int.
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
// Separate bits meant for or-ing: NoWrap with NoClip is 0x1000 | 0x4000 = 0x5000.
constexpr int StringFormatFlagsMeasureTrailingSpaces = 0x800, StringFormatFlagsNoWrap = 0x1000,
              StringFormatFlagsLineLimit = 0x2000, StringFormatFlagsNoClip = 0x4000;

// A path made of figures of lines and elliptic arcs (angles in degrees,
// clockwise on screen from +x).
class GraphicsPath {
public:
    void AddLine(float x1, float y1, float x2, float y2);
    void AddLines(const PointF* points, int count);
    // The ellipse is given by its bounding box, while the recorded Arc holds centre and radii. A
    // box at 10, 20 of size 40 by 30 has its centre at 30, 35 and radii 20 and 15.
    void AddArc(float x, float y, float w, float h, float start, float sweep);
    void AddEllipse(float x, float y, float w, float h);
    void AddPie(float x, float y, float w, float h, float start, float sweep);
    void AddRectangle(const RectF& rect);
    // The outlines of the text's glyphs laid out in the rectangle (em size in
    // pixels), as closed figures of lines.
    Status AddString(const std::wstring& text, const class FontFamily* family, int style, float emSize, const RectF& layout,
        const class StringFormat* format);
    // The bounds of every point of the path (empty when it has none).
    RectF GetBounds() const;
    void StartFigure();
    void CloseFigure();
    void Reset();
    // Looks at recorded operations, not at area: a path holding just a Move, or a line of no
    // length, is not empty.
    bool IsEmpty() const { return m_ops.empty(); }

    // One recorded step. The kind decides which of the floats carry meaning, so switch on it
    // before reading them; they have no initial values, and those a kind does not use may be
    // indeterminate.
    struct Op {
        enum Kind { Move, Line, Arc, Close } kind;
        float a, b, c, d, e, f; // line: x, y; arc: cx, cy, rx, ry, start, sweep (degrees)
    };
    // Refers to the path's own list: adding to the path can invalidate iterators into it, and the
    // reference must not outlive the path.
    const std::vector<Op>& Ops() const { return m_ops; }

private:
    std::vector<Op> m_ops;
    // Starts true, so a fresh path is already at the beginning of a figure without a call to
    // StartFigure.
    bool m_newFigure { true };
};

// A clip area: everything (infinite), or the intersection of its parts.
class Region {
public:
    // A default region is infinite, not empty: it has no parts and m_empty is false.
    Region() = default;
    explicit Region(const RectF& rect);
    explicit Region(const Rect& rect);
    explicit Region(const GraphicsPath* path);
    // The caller owns the returned Region. It has no member for the handle, so the shape is
    // carried by path parts instead.
    static std::unique_ptr<Region> FromHRGN(HRGN region);
    // Clears the flag as well as the parts; with m_empty left set, the region would still count as
    // empty.
    void MakeInfinite() { m_parts.clear(); m_empty = false; }
    void MakeEmpty() { m_parts.clear(); m_empty = true; }
    bool IsInfinite() const { return !m_empty && m_parts.empty(); }
    // Reports the flag alone and works out no geometry. Parts that do not overlap leave nothing
    // visible, yet this is true only if m_empty was set.
    bool IsEmpty() const { return m_empty; }
    Status Intersect(const Region& other);
    Status Intersect(const RectF& rect);

    // Figures within one part add up, while separate parts intersect. Two disjoint rectangles of
    // one HRGN must therefore share a part; as two parts they would leave nothing.
    struct Part {
        GraphicsPath path; // pixel-exact outline (rectangles of a region become subpaths)
    };
    const std::vector<Part>& Parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
    // Tells the two cases without parts apart: false means everything, true means nothing.
    bool m_empty { false };
};

class Brush {
public:
    virtual ~Brush() = default;
    // One colour to represent the whole brush: the colour itself for a solid brush, the first stop
    // for a linear gradient, the centre for a path gradient.
    virtual Argb MainColor() const = 0;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(Argb colour) : m_colour(colour) {}
    Argb GetColor() const { return m_colour; }
    void SetColor(Argb colour) { m_colour = colour; }
    Argb MainColor() const override { return m_colour; }

private:
    Argb m_colour;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const RectF& rect, Argb from, Argb to, LinearGradientMode mode);
    // Both arrays hold count entries, paired by index. As in GDI+, positions are fractions of the
    // way along the gradient: on a horizontal one 200 wide, 0.25 lies 50 from the left edge.
    Status SetInterpolationColors(const Argb* colours, const float* positions, int count);
    // front() is undefined on an empty vector, so m_colours must hold at least one entry whenever
    // this is called.
    Argb MainColor() const override { return m_colours.front(); }

    RectF rect;
    LinearGradientMode mode;
    const std::vector<Argb>& Colours() const { return m_colours; }
    const std::vector<float>& Positions() const { return m_positions; }

private:
    std::vector<Argb> m_colours;
    std::vector<float> m_positions;
};

// Colours blended from the centre of a polygon (by default its centroid, in
// white) to one colour at each of its points.
class PathGradientBrush : public Brush {
public:
    PathGradientBrush(const PointF* points, int count);
    Status SetSurroundColors(const Argb* colours, int* count);
    Status SetCenterColor(Argb colour) { m_centre = colour; return Ok; }
    Argb GetCenterColor() const { return m_centre; }
    Status SetCenterPoint(PointF point) { m_centrePoint = point; return Ok; }
    PointF GetCenterPoint() const { return m_centrePoint; }
    Argb MainColor() const override { return m_centre; }

    const std::vector<PointF>& Points() const { return m_points; }
    // One colour per point; the last given colour repeats to the end.
    Argb SurroundColor(size_t point) const;

private:
    std::vector<PointF> m_points;
    // May be shorter than m_points: with two colours for five points, point 0 takes the first and
    // points 1 to 4 take the second.
    std::vector<Argb> m_surround;
    Argb m_centre { 0xFFFFFFFFu };
    PointF m_centrePoint;
};

// A plain colour and width, with no brush behind it. The width is stored as given, without a range
// check.
class Pen {
public:
    explicit Pen(Argb colour, float width = 1.0f) : m_colour(colour), m_width(width) {}
    Argb GetColor() const { return m_colour; }
    void SetColor(Argb colour) { m_colour = colour; }
    float GetWidth() const { return m_width; }
    void SetWidth(float width) { m_width = width; }

private:
    Argb m_colour;
    float m_width;
};

// The surface may be null. Width and height are then 0 and Pixels() returns a null pointer, so
// test it before use.
class Image {
public:
    explicit Image(SurfacePtr surface) : m_surface(std::move(surface)) {}
    virtual ~Image() = default;
    int GetWidth() const { return m_surface ? m_surface->Width() : 0; }
    int GetHeight() const { return m_surface ? m_surface->Height() : 0; }
    const SurfacePtr& Pixels() const { return m_surface; }

private:
    SurfacePtr m_surface;
};

class Bitmap : public Image {
public:
    Bitmap(int width, int height) : Image(Surface::Create(width, height)) {}
    explicit Bitmap(SurfacePtr surface) : Image(std::move(surface)) {}
    // A DIB section holding the pixels composed over the background colour.
    Status GetHBITMAP(Argb background, HBITMAP* out) const;
    // Undoing premultiplication divides by alpha: a stored red of 64 at alpha 128 becomes 64 * 255
    // / 128, about 128.
    Argb GetPixel(int x, int y) const; // not premultiplied
};

struct ColorMatrix {
    // Starts as all zeros, not as the identity, so begin with Identity() when only a few entries
    // are to change.
    float m[5][5] {};
    static ColorMatrix Identity();
};

class ImageAttributes {
public:
    // Copies the matrix, so the caller's may go away afterwards. Null switches the matrix off; the
    // old values stay in m_matrix but Matrix() no longer exposes them.
    void SetColorMatrix(const ColorMatrix* matrix) { m_hasMatrix = matrix != nullptr; if (matrix) m_matrix = *matrix; }
    // Null means no matrix is set. Otherwise the pointer leads into this object and is valid only
    // while it lives.
    const ColorMatrix* Matrix() const { return m_hasMatrix ? &m_matrix : nullptr; }

private:
    ColorMatrix m_matrix {};
    bool m_hasMatrix { false };
};

class FontFamily {
public:
    explicit FontFamily(std::wstring name) : m_name(std::move(name)) {}
    static const FontFamily* GenericSansSerif();
    const std::wstring& Name() const { return m_name; }

private:
    std::wstring m_name;
};

class Font {
public:
    Font(HDC dc, const LogFont* font); // the DC's selected font when font is null
    // The size is read in the given unit, points by default, while PixelSize() reports pixels: at
    // 96 dots per inch, 9 points are 9 * 96 / 72 = 12 pixels.
    Font(const FontFamily* family, float size, int style = FontStyleRegular, Unit unit = UnitPoint);
    Status GetLastStatus() const { return m_status; }
    float PixelSize() const { return m_pixelSize; }
    const std::wstring& Family() const { return m_family; }
    int Style() const { return m_style; }
    int Weight() const { return m_weight; }

private:
    std::wstring m_family;
    float m_pixelSize { 12 };
    int m_style { 0 };
    // On the LOGFONT scale, where 400 is normal and 700 bold. It can hold weights in between,
    // which the single bold bit of m_style cannot.
    int m_weight { 400 };
    Status m_status { Ok };
};

class StringFormat {
public:
    explicit StringFormat(int flags = 0, int language = 0) : m_flags(flags) {}
    static const StringFormat* GenericTypographic();
    // Allocated with new, so the caller must delete it. This is how to get a changeable format
    // from a const one such as GenericTypographic().
    StringFormat* Clone() const { return new StringFormat(*this); }
    Status GetLastStatus() const { return Ok; }
    // Replaces the whole set. To add one flag, pass GetFormatFlags() | flag, or the flags already
    // set are lost.
    Status SetFormatFlags(int flags) { m_flags = flags; return Ok; }
    int GetFormatFlags() const { return m_flags; }
    Status SetAlignment(StringAlignment a) { m_align = a; return Ok; }
    StringAlignment GetAlignment() const { return m_align; }
    Status SetLineAlignment(StringAlignment a) { m_lineAlign = a; return Ok; }
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    Status SetTrimming(StringTrimming t) { m_trimming = t; return Ok; }
    StringTrimming GetTrimming() const { return m_trimming; }

private:
    int m_flags { 0 };
    StringAlignment m_align { StringAlignmentNear };
    StringAlignment m_lineAlign { StringAlignmentNear };
    StringTrimming m_trimming { StringTrimmingCharacter };
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    virtual ~Graphics();
    // Not copyable, since a copy would hold the same raw cairo context and region handle as the
    // original.
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status GetLastStatus() const { return m_status; }
    bool HasTarget() const { return m_surface != nullptr; }
    const SurfacePtr& Target() const { return m_surface; }

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_smoothing; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const { return m_textHint; }
    Status SetCompositingQuality(CompositingQuality q);
    CompositingQuality GetCompositingQuality() const { return m_compositing; }
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const { return m_pixelOffset; }

    Status GetClip(Region* region) const;
    // Replace discards the earlier clip, while Intersect can only narrow it: a clip spanning 0 to
    // 100 intersected with 50 to 150 leaves 50 to 100. A literal nullptr is ambiguous between the
    // pointer overloads and needs a cast.
    Status SetClip(const Region* region, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
    Status SetClip(HRGN region, CombineMode mode = CombineModeReplace);
    Status ResetClip();

    Status Clear(Argb colour);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status FillRegion(const Brush* brush, const Region* region);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status FillEllipse(const Brush* brush, const RectF& rect);
    Status FillPie(const Brush* brush, const RectF& rect, float start, float sweep);
    Status DrawLine(const Pen* pen, float x1, float y1, float x2, float y2);
    Status DrawRectangle(const Pen* pen, const RectF& rect);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status DrawEllipse(const Pen* pen, const RectF& rect);
    Status DrawArc(const Pen* pen, const RectF& rect, float start, float sweep);
    // The part of the image at sx, sy of size sw by sh is fitted to dest, so a 16 by 16 source in
    // a 32 by 32 dest is doubled.
    Status DrawImage(Image* image, const RectF& dest, float sx, float sy, float sw, float sh, const ImageAttributes* attributes = nullptr);
    Status DrawImage(Image* image, float x, float y);
    Status DrawString(const std::wstring& text, const Font* font, const RectF& layout, const StringFormat* format, const Brush* brush);
    Status MeasureString(const std::wstring& text, const Font* font, const RectF& layout, const StringFormat* format, RectF* bounds) const;

    // A device context on the target; give it back with ReleaseHDC.
    HDC GetHDC();
    void ReleaseHDC(HDC dc);

private:
    // MemoGroup can reach the private members, so check it too when changing them.
    friend class MemoGroup;
    struct Scope;
    struct _cairo* BaseCairo() const;
    void DropCairo() const;
    // Records and returns the status in one step, as in "return Fail(InvalidParameter);". It is
    // const, with m_status mutable, so that const calls such as MeasureString can record failures
    // too.
    Status Fail(Status s) const { m_status = s; return s; }

    SurfacePtr m_surface;
    // Kept apart from m_clip, so that replacing or resetting the caller's clip does not lose the
    // limits of the DC.
    HRGN m_deviceClip { nullptr }; // the DC's clip when built on a DC
    // With an origin of 10, 20, a point drawn at 5, 5 belongs at 15, 25 on the device.
    Point m_deviceOrigin;          // the DC's viewport origin when built on a DC
    Region m_clip;
    SmoothingMode m_smoothing { SmoothingModeDefault };
    TextRenderingHint m_textHint { TextRenderingHintSystemDefault };
    CompositingQuality m_compositing { CompositingQualityDefault };
    PixelOffsetMode m_pixelOffset { PixelOffsetModeDefault };
    HDC m_hdc { nullptr };
    // Mutable because BaseCairo and DropCairo are const, which lets measuring and other const
    // calls use the context. It is null until one is set, so go through BaseCairo rather than
    // reading it directly.
    mutable struct _cairo* m_cr { nullptr };
    mutable Status m_status { Ok };
};

} // namespace gfx
