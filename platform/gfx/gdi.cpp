#include "platform/gfx/gdi.h"

#include "platform/gfx/deferred_dc.h"
#include "platform/gfx/faults.h"

#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <pixman.h>

#include <cmath>
#include <cstring>
#include <new>
#include <functional>
#include <memory>
#include <utility>

namespace gfx {

class Dc {
public:
    // A deferred DC makes its surface the first time its pixels are wanted.
    mutable SurfacePtr surface;
    mutable std::function<SurfacePtr()> make;
    GdiBitmap* bitmap { nullptr };
    HPEN pen { nullptr };
    HBRUSH brush { nullptr };
    HFONT font { nullptr };
    ColorRef textColour { 0 };
    ColorRef bkColour { 0xFFFFFF };
    int bkMode { OPAQUE };
    int stretchMode { BLACKONWHITE };
    std::unique_ptr<GdiRegion> clip;
    Point origin;

    SurfacePtr Target() const
    {
        if (bitmap)
            return bitmap->Surface();
        if (!surface && make)
            surface = std::exchange(make, nullptr)();
        return surface;
    }
};

namespace {

pixman_region32_t* R(const GdiRegion* r) { return static_cast<pixman_region32_t*>(r->Native()); }

GdiBitmap* StockBitmap()
{
    static GdiBitmap b(Surface::Create(1, 1), true);
    return &b;
}

void InitDc(Dc* dc)
{
    dc->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

struct PixImage {
    pixman_image_t* img { nullptr };
    Surface* surface { nullptr };
    PixImage(Surface& s, bool ignoreAlpha = false) : surface(&s)
    {
        img = pixman_image_create_bits(ignoreAlpha ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, s.Width(), s.Height(),
            reinterpret_cast<uint32_t*>(s.Data()), s.Stride());
    }
    ~PixImage()
    {
        pixman_image_unref(img);
        surface->MarkDirty();
    }
};

// The destination clip of a DC: its clip region (or the whole surface).
void ClipRegionOf(const Dc& dc, const Surface& s, pixman_region32_t* out)
{
    pixman_region32_init_rect(out, 0, 0, s.Width(), s.Height());
    if (dc.clip)
        pixman_region32_intersect(out, out, R(dc.clip.get()));
}

void FillRects(HDC dc, const std::vector<Rect>& rects, ColorRef colour)
{
    SurfacePtr s = dc->Target();
    if (!s)
        return;
    PixImage pi(*s);
    pixman_region32_t clip;
    ClipRegionOf(*dc, *s, &clip);
    pixman_image_set_clip_region32(pi.img, &clip);
    pixman_color_t c { uint16_t(RValue(colour) * 257), uint16_t(GValue(colour) * 257), uint16_t(BValue(colour) * 257), 0xFFFF };
    std::vector<pixman_rectangle16_t> pr;
    for (Rect r : rects) {
        if (r.IsEmpty())
            continue;
        r.Offset(dc->origin.x, dc->origin.y);
        pr.push_back({ int16_t(std::clamp(r.left, -32768, 32767)), int16_t(std::clamp(r.top, -32768, 32767)),
            uint16_t(std::clamp(r.Width(), 0, 65535)), uint16_t(std::clamp(r.Height(), 0, 65535)) });
    }
    if (!pr.empty())
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, pi.img, &c, int(pr.size()), pr.data());
    pixman_region32_fini(&clip);
}

// Pixels whose centres lie inside the path that draw() makes, as a region.
// False when no mask can be made for the bounds (Cairo stops at 32767 px a side).
bool RegionFromPath(GdiRegion* region, const Rect& bounds, const std::function<void(cairo_t*)>& draw)
{
    int64_t w64 = std::max<int64_t>(int64_t(bounds.right) - bounds.left, 0) + 2;
    int64_t h64 = std::max<int64_t>(int64_t(bounds.bottom) - bounds.top, 0) + 2;
    if (w64 > INT32_MAX || h64 > INT32_MAX)
        return false;
    int w = int(w64), h = int(h64);
    auto* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(mask)) {
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, -bounds.left + 1, -bounds.top + 1);
    draw(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const uint8_t* m = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    std::vector<Rect> rects;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            while (x < w && m[size_t(y) * stride + x] < 128)
                ++x;
            int start = x;
            while (x < w && m[size_t(y) * stride + x] >= 128)
                ++x;
            if (x > start)
                rects.push_back({ start + bounds.left - 1, y + bounds.top - 1, x + bounds.left - 1, y + bounds.top });
        }
    }
    cairo_surface_destroy(mask);
    region->SetRects(rects);
    return true;
}

void EllipsePath(cairo_t* cr, double l, double t, double r, double b)
{
    double w = r - l, h = b - t;
    if (w <= 0 || h <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, l + w / 2, t + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

std::wstring StripPrefix(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                out += L'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

// ---- regions ----

GdiRegion::GdiRegion() : GdiObject(GdiKind::Region)
{
    auto* r = new pixman_region32_t;
    pixman_region32_init(r);
    m_native = r;
}

GdiRegion::~GdiRegion()
{
    auto* r = static_cast<pixman_region32_t*>(m_native);
    pixman_region32_fini(r);
    delete r;
}

void GdiRegion::SetRects(const std::vector<Rect>& rects)
{
    auto* r = static_cast<pixman_region32_t*>(m_native);
    pixman_region32_fini(r);
    std::vector<pixman_box32_t> boxes;
    for (const Rect& x : rects)
        if (!x.IsEmpty())
            boxes.push_back({ x.left, x.top, x.right, x.bottom });
    if (boxes.empty())
        pixman_region32_init(r);
    else
        pixman_region32_init_rects(r, boxes.data(), int(boxes.size()));
}

std::vector<Rect> GdiRegion::Rects() const
{
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(static_cast<pixman_region32_t*>(m_native), &n);
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i)
        out.push_back({ b[i].x1, b[i].y1, b[i].x2, b[i].y2 });
    return out;
}

Rect GdiRegion::Bounds() const
{
    const pixman_box32_t* b = pixman_region32_extents(static_cast<pixman_region32_t*>(m_native));
    return { b->x1, b->y1, b->x2, b->y2 };
}

bool GdiRegion::Contains(int x, int y) const
{
    return pixman_region32_contains_point(static_cast<pixman_region32_t*>(m_native), x, y, nullptr);
}

bool GdiRegion::IsEmpty() const { return !pixman_region32_not_empty(static_cast<pixman_region32_t*>(m_native)); }

int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
    const DibInfo* info, uint32_t usage, uint32_t rop)
{
    if (!dc || !bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY)
        return 0;
    const BitmapInfoHeader& hd = info->header;
    if (hd.biBitCount != 32 || hd.biCompression != BI_RGB || hd.biWidth <= 0 || hd.biHeight == 0
        || hd.biHeight == INT32_MIN || hd.biWidth > 32767 || hd.biHeight > 32767 || hd.biHeight < -32767)
        return 0;
    int bw = hd.biWidth, bh = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx > bw - sw || sy > bh - sh)
        return 0;
    SurfacePtr d = dc->Target();
    if (!d)
        return 0;
    int stride = bw * 4;
    auto* base = static_cast<uint32_t*>(const_cast<void*>(bits));
    // A bottom-up bitmap is read through a top-down copy of its rows.
    std::unique_ptr<uint32_t[]> flipped;
    if (hd.biHeight > 0) {
        flipped.reset(new (std::nothrow) uint32_t[size_t(bw) * bh]);
        if (!flipped)
            return 0;
        for (int r = 0; r < bh; ++r)
            std::memcpy(flipped.get() + size_t(r) * bw, base + size_t(bh - 1 - r) * bw, size_t(stride));
        base = flipped.get();
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, bw, bh, base, stride);
    if (!src)
        return 0;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(double(sw) / w);
    t.matrix[0][2] = pixman_int_to_fixed(sx);
    t.matrix[1][1] = pixman_double_to_fixed(double(sh) / h);
    t.matrix[1][2] = pixman_int_to_fixed(sy);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, dc->stretchMode == HALFTONE ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    {
        PixImage di(*d);
        pixman_region32_t clip;
        ClipRegionOf(*dc, *d, &clip);
        pixman_image_set_clip_region32(di.img, &clip);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, di.img, 0, 0, 0, 0, x + dc->origin.x, y + dc->origin.y, w, h);
        pixman_region32_fini(&clip);
    }
    pixman_image_unref(src);
    return sh;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* r = new GdiRegion;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    r->SetRects({ { left, top, right, bottom } });
    return r;
}

HRGN CreateRectRgnIndirect(const Rect* rect) { return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr; }

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    auto r = std::make_unique<GdiRegion>();
    Rect b { left, top, right, bottom };
    if (!RegionFromPath(r.get(), b, [&](cairo_t* cr) { EllipsePath(cr, left, top, right, bottom); }))
        return nullptr;
    return r.release();
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cw, int ch)
{
    // As on the original platform the region stops one pixel short of the
    // right and bottom coordinates; callers add one.
    auto r = std::make_unique<GdiRegion>();
    double l = left, t = top, rr = double(right) - 1, bb = double(bottom) - 1;
    double rx = std::min<double>(std::abs(cw), rr - l) / 2, ry = std::min<double>(std::abs(ch), bb - t) / 2;
    bool made = RegionFromPath(r.get(), { left, top, right, bottom }, [&](cairo_t* cr) {
        if (rr <= l || bb <= t)
            return;
        if (rx <= 0 || ry <= 0) {
            cairo_rectangle(cr, l, t, rr - l, bb - t);
            return;
        }
        auto corner = [&](double cx, double cy, double a0) {
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
            cairo_restore(cr);
        };
        cairo_new_sub_path(cr);
        corner(rr - rx, t + ry, -M_PI / 2);
        corner(rr - rx, bb - ry, 0);
        corner(l + rx, bb - ry, M_PI / 2);
        corner(l + rx, t + ry, M_PI);
        cairo_close_path(cr);
    });
    return made ? r.release() : nullptr;
}

HRGN CreatePolygonRgn(const Point* points, int count)
{
    auto* r = new GdiRegion;
    if (!points || count < 3)
        return r;
    Rect b { points[0].x, points[0].y, points[0].x, points[0].y };
    for (int i = 0; i < count; ++i) {
        b.left = std::min(b.left, points[i].x);
        b.top = std::min(b.top, points[i].y);
        b.right = std::max(b.right, points[i].x);
        b.bottom = std::max(b.bottom, points[i].y);
    }
    bool made = RegionFromPath(r, b, [&](cairo_t* cr) {
        cairo_move_to(cr, points[0].x, points[0].y);
        for (int i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].x, points[i].y);
        cairo_close_path(cr);
    });
    if (!made) {
        delete r;
        return nullptr;
    }
    return r;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode)
{
    if (!dst || !a || (mode != RGN_COPY && !b))
        return RGN_ERROR;
    pixman_region32_t tmp;
    pixman_region32_init(&tmp);
    switch (mode) {
    case RGN_AND: pixman_region32_intersect(&tmp, R(a), R(b)); break;
    case RGN_OR: pixman_region32_union(&tmp, R(a), R(b)); break;
    case RGN_DIFF: pixman_region32_subtract(&tmp, R(a), R(b)); break;
    case RGN_XOR: {
        pixman_region32_t u, i;
        pixman_region32_init(&u);
        pixman_region32_init(&i);
        pixman_region32_union(&u, R(a), R(b));
        pixman_region32_intersect(&i, R(a), R(b));
        pixman_region32_subtract(&tmp, &u, &i);
        pixman_region32_fini(&u);
        pixman_region32_fini(&i);
        break;
    }
    case RGN_COPY: pixman_region32_copy(&tmp, R(a)); break;
    default: pixman_region32_fini(&tmp); return RGN_ERROR;
    }
    pixman_region32_copy(R(dst), &tmp);
    pixman_region32_fini(&tmp);
    int n = pixman_region32_n_rects(R(dst));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetRgnBox(HRGN region, Rect* box)
{
    if (!region || !box)
        return RGN_ERROR;
    *box = region->IsEmpty() ? Rect {} : region->Bounds();
    int n = pixman_region32_n_rects(R(region));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool PtInRegion(HRGN region, int x, int y) { return region && region->Contains(x, y); }

// ---- device contexts and objects ----

HDC CreateSurfaceDC(SurfacePtr surface)
{
    auto* dc = new Dc;
    dc->surface = std::move(surface);
    InitDc(dc);
    return dc;
}

HDC CreateDeferredSurfaceDC(std::function<SurfacePtr()> make)
{
    auto* dc = new Dc;
    dc->make = std::move(make);
    InitDc(dc);
    return dc;
}

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new Dc;
    dc->bitmap = StockBitmap();
    InitDc(dc);
    return dc;
}

bool DeleteDC(HDC dc)
{
    delete dc;
    return dc != nullptr;
}

SurfacePtr DcSurface(HDC dc) { return dc ? dc->Target() : nullptr; }

bool SetViewportOrgEx(HDC dc, int x, int y, Point* old)
{
    if (!dc)
        return false;
    if (old)
        *old = dc->origin;
    dc->origin = { x, y };
    return true;
}

bool GetViewportOrgEx(HDC dc, Point* origin)
{
    if (!dc || !origin)
        return false;
    *origin = dc->origin;
    return true;
}

HBITMAP CreateDIBSection(int width, int height, void** bits)
{
    if (width <= 0 || height == 0)
        return nullptr;
    SurfacePtr pixels = Surface::Create(width, height == INT32_MIN ? INT32_MAX : std::abs(height));
    if (!pixels)
        return nullptr;
    auto* b = new GdiBitmap(std::move(pixels));
    if (bits)
        *bits = b->Surface()->Data();
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    SurfacePtr pixels = Surface::Create(width, height);
    return pixels ? new GdiBitmap(std::move(pixels)) : nullptr;
}

HBITMAP CreateBitmapOver(SurfacePtr surface) { return surface ? new GdiBitmap(std::move(surface)) : nullptr; }

bool GetBitmapInfo(HBITMAP bitmap, BitmapInfo* info)
{
    if (!bitmap || !info)
        return false;
    const SurfacePtr& s = bitmap->Surface();
    *info = { s->Width(), s->Height(), s->Stride(), s->Data() };
    return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !object)
        return nullptr;
    switch (object->Kind()) {
    case GdiKind::Bitmap: {
        if (dc->surface || dc->make)
            return nullptr; // a surface DC draws on its surface only
        HGDIOBJ old = dc->bitmap;
        dc->bitmap = static_cast<GdiBitmap*>(object);
        return old;
    }
    case GdiKind::Pen: return std::exchange(dc->pen, static_cast<HPEN>(object));
    case GdiKind::Brush: return std::exchange(dc->brush, static_cast<HBRUSH>(object));
    case GdiKind::Font: return std::exchange(dc->font, static_cast<HFONT>(object));
    case GdiKind::Region: SelectClipRgn(dc, static_cast<HRGN>(object)); return nullptr;
    }
    return nullptr;
}

bool DeleteObject(HGDIOBJ object)
{
    if (!object)
        return false;
    if (!object->IsStock())
        delete object;
    return true;
}

HGDIOBJ GetStockObject(int which)
{
    static GdiBrush white(false, Rgb(255, 255, 255), true), black(false, 0, true), hollow(true, 0, true);
    static GdiPen whitePen(PS_SOLID, 1, Rgb(255, 255, 255), true), blackPen(PS_SOLID, 1, 0, true), nullPen(PS_NULL, 0, 0, true);
    static GdiFont gui(SystemIconTitleFont(), true);
    switch (which) {
    case WHITE_BRUSH: return &white;
    case BLACK_BRUSH: return &black;
    case NULL_BRUSH: return &hollow;
    case WHITE_PEN: return &whitePen;
    case BLACK_PEN: return &blackPen;
    case NULL_PEN: return &nullPen;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: return &gui;
    default: return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind)
{
    if (!dc)
        return nullptr;
    switch (kind) {
    case GdiKind::Bitmap: return dc->bitmap;
    case GdiKind::Pen: return dc->pen;
    case GdiKind::Brush: return dc->brush;
    case GdiKind::Font: return dc->font;
    default: return nullptr;
    }
}

ColorRef SetBkColor(HDC dc, ColorRef colour) { return dc ? std::exchange(dc->bkColour, colour) : 0; }
ColorRef SetTextColor(HDC dc, ColorRef colour) { return dc ? std::exchange(dc->textColour, colour) : 0; }
int SetBkMode(HDC dc, int mode) { return dc ? std::exchange(dc->bkMode, mode) : 0; }
int GetBkMode(HDC dc) { return dc ? dc->bkMode : 0; }
int SetStretchBltMode(HDC dc, int mode)
{
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(dc->stretchMode, mode);
}
int GetStretchBltMode(HDC dc) { return dc ? dc->stretchMode : 0; }

HPEN CreatePen(int style, int width, ColorRef colour) { return new GdiPen(style, std::max(width, 1), colour); }
HBRUSH CreateSolidBrush(ColorRef colour) { return new GdiBrush(false, colour); }
HFONT CreateFontIndirectW(const LogFont* font) { return font ? new GdiFont(*font) : nullptr; }

// ---- drawing ----

int FillRect(HDC dc, const Rect* rect, HBRUSH brush)
{
    if (!dc || !rect || !brush)
        return 0;
    if (!brush->hollow)
        FillRects(dc, { *rect }, brush->colour);
    return 1;
}

int FrameRect(HDC dc, const Rect* rect, HBRUSH brush)
{
    if (!dc || !rect || !brush || rect->IsEmpty())
        return 0;
    if (brush->hollow)
        return 1;
    const Rect& r = *rect;
    FillRects(dc, { { r.left, r.top, r.right, r.top + 1 }, { r.left, r.bottom - 1, r.right, r.bottom },
                      { r.left, r.top, r.left + 1, r.bottom }, { r.right - 1, r.top, r.right, r.bottom } },
        brush->colour);
    return 1;
}

bool Rectangle(HDC dc, int l, int t, int r, int b)
{
    if (!dc)
        return false;
    int pw = dc->pen && dc->pen->style != PS_NULL ? dc->pen->width : 0;
    if (dc->brush && !dc->brush->hollow)
        FillRects(dc, { { l + pw, t + pw, r - pw, b - pw } }, dc->brush->colour);
    if (pw > 0)
        FillRects(dc, { { l, t, r, t + pw }, { l, b - pw, r, b }, { l, t, l + pw, b }, { r - pw, t, r, b } }, dc->pen->colour);
    return true;
}

namespace {

detail::FontSpec FontOf(HDC dc)
{
    return detail::SpecOf(dc->font ? dc->font->font : SystemIconTitleFont());
}

void GdiText(HDC dc, const std::wstring& text, const detail::TextBox& box)
{
    SurfacePtr s = dc->Target();
    if (!s || text.empty())
        return;
    pixman_region32_t clip;
    ClipRegionOf(*dc, *s, &clip);
    detail::TextBox at = box;
    at.x += dc->origin.x;
    at.y += dc->origin.y;
    detail::DrawTextGdi(*s, text, FontOf(dc), at, dc->textColour, &clip);
    pixman_region32_fini(&clip);
}

} // namespace

bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const Rect* rect, const std::wstring& text)
{
    if (!dc)
        return false;
    if ((options & ETO_OPAQUE) && rect)
        FillRects(dc, { *rect }, dc->bkColour);
    if (text.empty())
        return true;
    detail::TextBox box;
    box.x = x;
    box.y = y;
    box.clip = false;
    if ((options & ETO_CLIPPED) && rect) {
        box.clip = true;
        box.x = rect->left;
        box.y = rect->top;
        box.width = rect->Width();
        box.height = rect->Height();
        // Keep the text origin while clipping to the rectangle.
        detail::TextBox at = box;
        at.x = x;
        at.y = y;
        at.width = 0;
        at.height = 0;
        at.clip = false;
        if (box.width <= 0 || box.height <= 0)
            return true;
        GdiRegion* saved = dc->clip ? new GdiRegion : nullptr;
        if (saved)
            CombineRgn(saved, dc->clip.get(), nullptr, RGN_COPY);
        Rect device = *rect;
        device.Offset(dc->origin.x, dc->origin.y);
        HRGN r = CreateRectRgnIndirect(&device);
        ExtSelectClipRgn(dc, r, RGN_AND);
        DeleteObject(r);
        GdiText(dc, text, at);
        SelectClipRgn(dc, saved);
        delete saved;
        return true;
    }
    if (dc->bkMode == OPAQUE) {
        detail::TextExtent e = detail::MeasureText(text, FontOf(dc), box);
        FillRects(dc, { { x, y, x + int(std::ceil(e.width)), y + int(std::ceil(e.height)) } }, dc->bkColour);
    }
    GdiText(dc, text, box);
    return true;
}

bool TextOutW(HDC dc, int x, int y, const std::wstring& text) { return ExtTextOutW(dc, x, y, 0, nullptr, text); }

int DrawTextW(HDC dc, const std::wstring& raw, Rect* rect, uint32_t format)
{
    if (!dc || !rect)
        return 0;
    detail::DrawTextFormat decoded = detail::DecodeDrawTextFlags(format, detail::TextDialect::Gdi, *rect);
    std::wstring text = decoded.stripPrefix ? StripPrefix(raw) : raw;
    const detail::TextBox& box = decoded.box;
    if (decoded.measureOnly) {
        if (TestFaults().measureText)
            return 0;
        detail::TextBox m = box;
        if (!m.wrap)
            m.width = 0;
        m.height = 0;
        detail::TextExtent e = detail::MeasureText(text, FontOf(dc), m);
        rect->right = rect->left + int(std::ceil(e.width));
        rect->bottom = rect->top + int(std::ceil(e.height));
        return rect->bottom - rect->top;
    }
    detail::TextExtent e = detail::MeasureText(text, FontOf(dc), box);
    if (dc->bkMode == OPAQUE && !text.empty())
        FillRects(dc, { *rect }, dc->bkColour);
    GdiText(dc, text, box);
    return int(std::ceil(e.height));
}

bool GetTextMetricsW(HDC dc, TextMetrics* metrics)
{
    if (!dc || !metrics)
        return false;
    *metrics = detail::MetricsOf(FontOf(dc));
    return true;
}

bool GetTextExtentPoint32W(HDC dc, const std::wstring& text, Size* size)
{
    if (!dc || !size)
        return false;
    detail::TextExtent e = detail::MeasureText(text, FontOf(dc), {});
    size->cx = int(std::ceil(e.width));
    size->cy = int(std::ceil(e.height));
    return true;
}

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t)
{
    if (!dst || !src)
        return false;
    SurfacePtr d = dst->Target(), s = src->Target();
    if (!d || !s || w <= 0 || h <= 0)
        return false;
    x += dst->origin.x;
    y += dst->origin.y;
    sx += src->origin.x;
    sy += src->origin.y;
    if (d == s) {
        // Same pixels: copy through a scratch surface.
        auto tmp = Surface::Create(s->Width(), s->Height());
        if (!tmp)
            return false;
        tmp->CopyFrom(*s);
        s = tmp;
    }
    PixImage di(*d), si(*s);
    pixman_region32_t clip;
    ClipRegionOf(*dst, *d, &clip);
    pixman_image_set_clip_region32(di.img, &clip);
    pixman_image_composite32(PIXMAN_OP_SRC, si.img, nullptr, di.img, sx, sy, 0, 0, x, y, w, h);
    pixman_region32_fini(&clip);
    return true;
}

bool AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BlendFunction blend)
{
    if (!dst || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return false;
    SurfacePtr d = dst->Target(), s = src->Target();
    if (!d || !s)
        return false;
    x += dst->origin.x;
    y += dst->origin.y;
    sx += src->origin.x;
    sy += src->origin.y;
    if (sx < 0 || sy < 0 || sx + sw > s->Width() || sy + sh > s->Height())
        return false;
    if (d == s) {
        auto tmp = Surface::Create(s->Width(), s->Height());
        if (!tmp)
            return false;
        tmp->CopyFrom(*s);
        s = tmp;
    }
    PixImage di(*d);
    PixImage si(*s, !(blend.alphaFormat & AC_SRC_ALPHA));
    pixman_region32_t clip;
    ClipRegionOf(*dst, *d, &clip);
    pixman_image_set_clip_region32(di.img, &clip);
    pixman_image_t* mask = nullptr;
    if (blend.sourceConstantAlpha != 255) {
        pixman_color_t c { 0, 0, 0, uint16_t(blend.sourceConstantAlpha * 257) };
        mask = pixman_image_create_solid_fill(&c);
    }
    if (sw != w || sh != h) {
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / w), pixman_double_to_fixed(double(sh) / h));
        pixman_image_set_transform(si.img, &t);
        pixman_image_set_filter(si.img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        sx = int(std::lround(sx * double(w) / sw));
        sy = int(std::lround(sy * double(h) / sh));
    }
    pixman_image_composite32(PIXMAN_OP_OVER, si.img, mask, di.img, sx, sy, 0, 0, x, y, w, h);
    if (mask)
        pixman_image_unref(mask);
    pixman_region32_fini(&clip);
    return true;
}

// ---- clipping ----

int SelectClipRgn(HDC dc, HRGN region)
{
    if (!dc)
        return RGN_ERROR;
    if (!region) {
        dc->clip.reset();
        return SIMPLEREGION;
    }
    dc->clip = std::make_unique<GdiRegion>();
    CombineRgn(dc->clip.get(), region, nullptr, RGN_COPY);
    int n = pixman_region32_n_rects(R(dc->clip.get()));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    if (!dc)
        return RGN_ERROR;
    if (mode == RGN_COPY || (!region && mode == RGN_COPY))
        return SelectClipRgn(dc, region);
    if (!region)
        return RGN_ERROR;
    SurfacePtr s = dc->Target();
    if (!dc->clip) {
        dc->clip = std::make_unique<GdiRegion>();
        dc->clip->SetRects({ { 0, 0, s ? s->Width() : 0, s ? s->Height() : 0 } });
    }
    CombineRgn(dc->clip.get(), dc->clip.get(), region, mode);
    int n = pixman_region32_n_rects(R(dc->clip.get()));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetClipBox(HDC dc, Rect* box)
{
    if (!dc || !box)
        return RGN_ERROR;
    SurfacePtr s = dc->Target();
    Rect whole { 0, 0, s ? s->Width() : 0, s ? s->Height() : 0 };
    int n = 1;
    if (!dc->clip) {
        *box = whole;
    } else {
        *box = dc->clip->IsEmpty() ? Rect {} : dc->clip->Bounds().Intersect(whole);
        n = pixman_region32_n_rects(R(dc->clip.get()));
    }
    if (!box->IsEmpty())
        box->Offset(-dc->origin.x, -dc->origin.y); // logical, as drawing takes it
    if (!dc->clip)
        return SIMPLEREGION;
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN GetClipRegionCopy(HDC dc)
{
    if (!dc || !dc->clip)
        return nullptr;
    auto* r = new GdiRegion;
    CombineRgn(r, dc->clip.get(), nullptr, RGN_COPY);
    return r;
}

} // namespace gfx
