/*
 * Objects here are counted by reference and are handed out through out parameters, either by one
 * of the factories or by a render target. RenderTarget is the centre: each derived class supplies
 * the surface and the area, and the shared drawing methods take brushes, formats, layouts, bitmaps
 * and geometries as their inputs between BeginDraw and EndDraw. A path is recorded before it is
 * drawn: PathGeometry gives out a GeometrySink, the caller adds figures to it and closes it, and
 * the geometry then offers the result as a list of ops.
 */
#pragma once
// A software stand-in for the Direct2D, DirectWrite and imaging objects the
// program uses: a factory, render targets bound to a device context (drawing
// in the bound rectangle, whose top-left is (0, 0)) or owning a window-sized
// surface, begin/end draw, solid brushes, fills and strokes of rectangles,
// rounded rectangles, ellipses, lines and path geometries with arcs, axis
// clips, antialias modes, bitmaps and text formats (text through Pango).
// Objects belong to the thread that paints with them.

#include "platform/gfx/com.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text_layout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {
// Declared ahead, in gfx and not in gfx::d2d, because RenderTarget names this class as a friend.
class MemoGroup;
}

namespace gfx::d2d {

// Both codes have their top bit set, so the cast to int32_t makes them negative, which is how an
// HRESULT marks failure.
constexpr HRESULT D2DERR_WRONG_STATE = int32_t(0x88990001);
constexpr HRESULT D2DERR_RECREATE_TARGET = int32_t(0x8899000C);

// With every channel at 0, a default colour is fully transparent black, not opaque black.
struct ColorF {
    float r { 0 }, g { 0 }, b { 0 }, a { 0 };
};
struct Point2F {
    float x { 0 }, y { 0 };
};
// Holds four edges, not a corner and a size: the width is right - left.
struct RectF {
    float left { 0 }, top { 0 }, right { 0 }, bottom { 0 };
};
struct SizeF {
    float width { 0 }, height { 0 };
};
// Unlike the float types above, this has no initial values; a plain local Point2U holds garbage
// until both members are set. RectU is the same.
struct Point2U {
    uint32_t x, y;
};
struct RectU {
    uint32_t left, top, right, bottom;
};
struct SizeU {
    uint32_t width { 0 }, height { 0 };
    // Exact comparison of both members, which integers allow.
    bool operator==(const SizeU&) const = default;
};
struct RoundedRect {
    RectF rect;
    float radiusX { 0 }, radiusY { 0 };
};
struct Ellipse {
    Point2F point;
    float radiusX { 0 }, radiusY { 0 };
};
enum SweepDirection { D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE = 0, D2D1_SWEEP_DIRECTION_CLOCKWISE = 1 };
enum ArcSize { D2D1_ARC_SIZE_SMALL = 0, D2D1_ARC_SIZE_LARGE = 1 };
// An arc from the current point to point, with the radii in size. Two flags are needed because the
// end points and radii leave four candidates: from (0, 0) to (10, 10) with radii 10, the centre
// may be (10, 0) or (0, 10), and each circle offers a 90 degree and a 270 degree way round.
struct ArcSegment {
    Point2F point;
    SizeF size;
    float rotationAngle { 0 };
    SweepDirection sweepDirection { D2D1_SWEEP_DIRECTION_CLOCKWISE };
    ArcSize arcSize { D2D1_ARC_SIZE_SMALL };
};
enum AntialiasMode { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE = 0, D2D1_ANTIALIAS_MODE_ALIASED = 1 };
enum FigureBegin { D2D1_FIGURE_BEGIN_FILLED = 0, D2D1_FIGURE_BEGIN_HOLLOW = 1 };
enum FigureEnd { D2D1_FIGURE_END_OPEN = 0, D2D1_FIGURE_END_CLOSED = 1 };
enum RenderTargetType { D2D1_RENDER_TARGET_TYPE_DEFAULT = 0, D2D1_RENDER_TARGET_TYPE_SOFTWARE = 1, D2D1_RENDER_TARGET_TYPE_HARDWARE = 2 };
enum TextAlignment { DWRITE_TEXT_ALIGNMENT_LEADING = 0, DWRITE_TEXT_ALIGNMENT_TRAILING = 1, DWRITE_TEXT_ALIGNMENT_CENTER = 2 };
enum ParagraphAlignment { DWRITE_PARAGRAPH_ALIGNMENT_NEAR = 0, DWRITE_PARAGRAPH_ALIGNMENT_FAR = 1, DWRITE_PARAGRAPH_ALIGNMENT_CENTER = 2 };
enum WordWrapping { DWRITE_WORD_WRAPPING_WRAP = 0, DWRITE_WORD_WRAPPING_NO_WRAP = 1 };
enum TrimmingGranularity { DWRITE_TRIMMING_GRANULARITY_NONE = 0, DWRITE_TRIMMING_GRANULARITY_CHARACTER = 1, DWRITE_TRIMMING_GRANULARITY_WORD = 2 };
struct Trimming {
    TrimmingGranularity granularity { DWRITE_TRIMMING_GRANULARITY_NONE };
    uint32_t delimiter { 0 };
    uint32_t delimiterCount { 0 };
};
struct TextMetrics {
    float left { 0 }, top { 0 }, width { 0 }, widthIncludingTrailingWhitespace { 0 }, height { 0 };
    float layoutWidth { 0 }, layoutHeight { 0 };
    uint32_t maxBidiReorderingDepth { 1 };
    uint32_t lineCount { 0 };
};
constexpr int DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr int D2D1_ALPHA_MODE_UNKNOWN = 0, D2D1_ALPHA_MODE_PREMULTIPLIED = 1;

enum BitmapInterpolationMode { D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1 };
// The defaults are the two "unknown" values, so a default object is among those that CreateBitmap
// accepts.
struct BitmapProperties {
    int pixelFormat { DXGI_FORMAT_UNKNOWN };
    int alphaMode { D2D1_ALPHA_MODE_UNKNOWN };
    float dpiX { 0 }, dpiY { 0 };
};

struct RenderTargetProperties {
    RenderTargetType type { D2D1_RENDER_TARGET_TYPE_DEFAULT };
    int pixelFormat { DXGI_FORMAT_UNKNOWN };
    int alphaMode { D2D1_ALPHA_MODE_UNKNOWN };
    float dpiX { 0 }, dpiY { 0 };
};
struct HwndRenderTargetProperties {
    uint32_t window { 0 };
    SizeU pixelSize;
    int presentOptions { 0 };
};

// SetColor changes the brush in place, so everyone who holds a reference to it sees the new colour
// from then on.
class SolidColorBrush : public RefCounted {
public:
    explicit SolidColorBrush(ColorF c) : m_colour(c) {}
    void SetColor(const ColorF& c) { m_colour = c; }
    ColorF GetColor() const { return m_colour; }

private:
    ColorF m_colour;
};

class GeometrySink : public RefCounted {
public:
    void BeginFigure(Point2F start, FigureBegin begin);
    void AddLine(Point2F point);
    void AddArc(const ArcSegment& arc);
    void EndFigure(FigureEnd end);
    HRESULT Close();

    // One step of a recorded path. p and arc are separate members, not a union, so both exist
    // whatever the kind. The kind named Close is a step in the list and is distinct from the
    // sink's Close method.
    struct Op {
        enum Kind { Move, Line, Arc, Close } kind;
        Point2F p;
        ArcSegment arc;
    };

private:
    friend class PathGeometry;
    // Private, with PathGeometry as the friend, so a sink cannot be made apart from a geometry.
    // The pointer is stored here without taking a reference.
    explicit GeometrySink(class PathGeometry* owner) : m_owner(owner) {}
    class PathGeometry* m_owner;
    std::vector<Op> m_ops;
    Point2F m_current;
    bool m_closed { false };
};

class PathGeometry : public RefCounted {
public:
    HRESULT Open(GeometrySink** sink);
    // Gives a reference to the geometry's own list, not a copy: it must not be used after the
    // geometry is gone.
    const std::vector<GeometrySink::Op>& Ops() const { return m_ops; }
    bool IsClosed() const { return m_closed; }

private:
    friend class GeometrySink;
    std::vector<GeometrySink::Op> m_ops;
    // Two flags, because a geometry that was opened but is not yet finished differs both from an
    // untouched one and from a finished one.
    bool m_opened { false };
    bool m_closed { false };
};

class Bitmap : public RefCounted {
public:
    // The surface must not be null, since GetPixelSize reads through it without a test.
    explicit Bitmap(SurfacePtr pixels) : m_pixels(std::move(pixels)) {}
    SizeU GetPixelSize() const { return { uint32_t(m_pixels->Width()), uint32_t(m_pixels->Height()) }; }
    const SurfacePtr& Pixels() const { return m_pixels; }
    // Copies the target's pixels under the source rectangle (target
    // coordinates; null: the bitmap's size from the origin) to dest.
    HRESULT CopyFromRenderTarget(const Point2U* dest, class RenderTarget* target, const RectU* source);
    // Copies 32-bit premultiplied pixels (rows pitch bytes apart) into the
    // destination rectangle (null: the whole bitmap), which must lie inside.
    HRESULT CopyFromMemory(const RectU* dest, const void* pixels, uint32_t pitch);

private:
    SurfacePtr m_pixels;
};

// The sign drawn where trimming cut text ("…").
class InlineObject : public RefCounted {};

// Font, alignment, wrapping and trimming for text. The family, weight and size are fixed at
// construction; the rest can change later, and the three inline setters store what they get
// without checking it and return S_OK.
class TextFormat : public RefCounted {
public:
    TextFormat(std::wstring family, int weight, float size) : m_family(std::move(family)), m_weight(weight), m_size(size) {}
    HRESULT SetTextAlignment(TextAlignment a) { m_align = a; return S_OK; }
    HRESULT SetParagraphAlignment(ParagraphAlignment a) { m_para = a; return S_OK; }
    HRESULT SetWordWrapping(WordWrapping w) { m_wrap = w; return S_OK; }
    TextAlignment GetTextAlignment() const { return m_align; }
    ParagraphAlignment GetParagraphAlignment() const { return m_para; }
    WordWrapping GetWordWrapping() const { return m_wrap; }
    // Trimming cuts text at the layout's edge; with a sign, the sign ends it.
    HRESULT SetTrimming(const Trimming* trimming, InlineObject* sign);
    const Trimming& GetTrimming() const { return m_trimming; }
    bool HasTrimmingSign() const { return m_sign != nullptr; }
    ~TextFormat() override;
    const std::wstring& FamilyName() const { return m_family; }
    int Weight() const { return m_weight; }
    float FontSize() const { return m_size; }

private:
    std::wstring m_family;
    int m_weight;
    float m_size;
    TextAlignment m_align { DWRITE_TEXT_ALIGNMENT_LEADING };
    ParagraphAlignment m_para { DWRITE_PARAGRAPH_ALIGNMENT_NEAR };
    WordWrapping m_wrap { DWRITE_WORD_WRAPPING_WRAP };
    Trimming m_trimming;
    // Null means that trimmed text ends without a sign, which is what HasTrimmingSign reports.
    InlineObject* m_sign { nullptr };
};

// A text laid out in a format and a maximum size (DirectWrite's layout).
class TextLayout : public RefCounted {
public:
    TextLayout(const std::wstring& text, TextFormat* format, float maxWidth, float maxHeight);
    ~TextLayout() override;
    HRESULT GetMetrics(TextMetrics* metrics) const;
    float GetMaxWidth() const;
    float GetMaxHeight() const;
    // Exposes the underlying layout. The gfx:: prefix is required, because TextLayout alone would
    // mean this class.
    const gfx::TextLayout& Paragraph() const { return *m_paragraph; }

private:
    std::unique_ptr<gfx::TextLayout> m_paragraph;
};

// The drawing interface common to all targets. The drawing flag, antialias mode and clip list are
// state of the target itself, so they carry over from one call to the next.
class RenderTarget : public RefCounted {
public:
    void BeginDraw();
    HRESULT EndDraw();
    bool IsDrawing() const { return m_drawing; }
    void Clear(const ColorF* colour);
    HRESULT CreateSolidColorBrush(const ColorF& colour, SolidColorBrush** out);
    // Pixels are 32-bit premultiplied, rows of pitch bytes.
    HRESULT CreateBitmap(SizeU size, const void* pixels, uint32_t pitch, Bitmap** out);
    // With the bitmap's properties: 32-bit BGRA (or unknown), premultiplied (or
    // unknown) only; the DPI is not used.
    HRESULT CreateBitmap(SizeU size, const void* pixels, uint32_t pitch, const BitmapProperties& props, Bitmap** out);
    // A bitmap holding a copy of the imaging bitmap's pixels.
    HRESULT CreateBitmapFromWicBitmap(const SurfacePtr& wic, Bitmap** out);
    void FillRectangle(const RectF& rect, SolidColorBrush* brush);
    void DrawRectangle(const RectF& rect, SolidColorBrush* brush, float width = 1.0f);
    void FillRoundedRectangle(const RoundedRect& rr, SolidColorBrush* brush);
    void DrawRoundedRectangle(const RoundedRect& rr, SolidColorBrush* brush, float width = 1.0f);
    void FillEllipse(const Ellipse& e, SolidColorBrush* brush);
    void DrawEllipse(const Ellipse& e, SolidColorBrush* brush, float width = 1.0f);
    void DrawLine(Point2F p0, Point2F p1, SolidColorBrush* brush, float width = 1.0f);
    void FillGeometry(PathGeometry* geometry, SolidColorBrush* brush);
    void DrawGeometry(PathGeometry* geometry, SolidColorBrush* brush, float width = 1.0f);
    // Linear interpolation.
    void DrawBitmap(Bitmap* bitmap, const RectF* dest, float opacity, const RectF* source);
    // The mode stands before source here, so a call with four arguments picks the overload above
    // and one with five picks this.
    void DrawBitmap(Bitmap* bitmap, const RectF* dest, float opacity, BitmapInterpolationMode mode, const RectF* source);
    void DrawText(const std::wstring& text, TextFormat* format, const RectF& layout, SolidColorBrush* brush);
    // Takes just an origin, because the format and maximum size were given when the layout was
    // made.
    void DrawTextLayout(Point2F origin, TextLayout* layout, SolidColorBrush* brush);
    void PushAxisAlignedClip(const RectF& rect, AntialiasMode mode);
    void PopAxisAlignedClip();
    // Stays in force until it is set again; it is separate from the mode passed with a clip.
    void SetAntialiasMode(AntialiasMode mode) { m_antialias = mode; }
    AntialiasMode GetAntialiasMode() const { return m_antialias; }
    SizeF GetSize() const;
    // Counts the clips still in force, so 0 means that each push was matched by a pop.
    size_t ClipDepth() const { return m_clips.size(); }

protected:
    // These friends need the protected surface and area, which have no public access on the base
    // class.
    friend class Bitmap;
    friend class gfx::MemoGroup;
    // Protected, so outside code has to create one of the derived targets, which know where their
    // pixels come from.
    RenderTarget() = default;
    // Where drawing lands: a surface and the origin of the target on it.
    SurfacePtr m_surface;
    Rect m_area;

private:
    // Nested and merely declared here, so its definition can reach the private members of the
    // target.
    struct Draw;
    bool m_drawing { false };
    bool m_error { false };
    AntialiasMode m_antialias { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE };
    std::vector<RectF> m_clips;
};

// Construction stores the properties and no surface, so BindDC has to come before drawing. It may
// be bound again to another device context or area.
class DCRenderTarget : public RenderTarget {
public:
    explicit DCRenderTarget(RenderTargetProperties props) : m_props(props) {}
    HRESULT BindDC(HDC dc, const Rect* area);
    const RenderTargetProperties& Properties() const { return m_props; }

private:
    RenderTargetProperties m_props;
};

// Owns its surface, which Pixels exposes. GetPixelSize answers in whole pixels, while the
// inherited GetSize answers in floats.
class HwndRenderTarget : public RenderTarget {
public:
    HwndRenderTarget(const HwndRenderTargetProperties& props);
    HRESULT Resize(const SizeU& size);
    SizeU GetPixelSize() const { return m_size; }
    const SurfacePtr& Pixels() const { return m_surface; }
    uint32_t Window() const { return m_window; }

private:
    SizeU m_size;
    uint32_t m_window;
};

// Draws into an imaging bitmap, top-left at its origin.
class WicBitmapRenderTarget : public RenderTarget {
public:
    explicit WicBitmapRenderTarget(SurfacePtr pixels);
};

// Each method reports success through its HRESULT and delivers the object through out. The caller
// owns the reference it receives and has to release it.
class Factory : public RefCounted {
public:
    HRESULT CreateWicBitmapRenderTarget(const SurfacePtr& wic, const RenderTargetProperties& props, RenderTarget** out);
    HRESULT CreateDCRenderTarget(const RenderTargetProperties& props, DCRenderTarget** out);
    HRESULT CreateHwndRenderTarget(const RenderTargetProperties& props, const HwndRenderTargetProperties& hwnd, HwndRenderTarget** out);
    HRESULT CreatePathGeometry(PathGeometry** out);
};

class WriteFactory : public RefCounted {
public:
    HRESULT CreateTextFormat(const std::wstring& family, void* collection, int weight, int style, int stretch, float size,
        const std::wstring& locale, TextFormat** out);
    // The text, format and size are bound together here, so the result can be measured with
    // GetMetrics and drawn later without passing them again.
    HRESULT CreateTextLayout(const std::wstring& text, TextFormat* format, float maxWidth, float maxHeight, TextLayout** out);
    HRESULT CreateEllipsisTrimmingSign(TextFormat* format, InlineObject** out);
};

// Images the rich edit draws into off-screen.
class ImagingFactory : public RefCounted {
public:
    HRESULT CreateBitmap(uint32_t width, uint32_t height, SurfacePtr* out);
};

HRESULT D2D1CreateFactory(int type, Factory** out);
HRESULT DWriteCreateFactory(int type, WriteFactory** out);
HRESULT CreateImagingFactory(ImagingFactory** out);

} // namespace gfx::d2d
