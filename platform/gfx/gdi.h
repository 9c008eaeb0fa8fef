#pragma once
// The GDI subset: device contexts over surfaces, DIB sections, blits with
// alpha, regions with combine and clip, pens, brushes, rectangles and frames,
// text out and DrawText with its flags, text metrics. Drawing is aliased and,
// as on the original platform, text leaves the alpha byte of the pixels it
// paints at 0 (callers on 32-bit surfaces repair it). Fills write opaque pixels.
// Objects belong to the thread that paints with them.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

enum class GdiKind { Bitmap, Pen, Brush, Font, Region };

class GdiObject {
public:
    virtual ~GdiObject() = default;
    GdiKind Kind() const { return m_kind; }
    bool IsStock() const { return m_stock; }

protected:
    explicit GdiObject(GdiKind kind, bool stock = false) : m_kind(kind), m_stock(stock) {}

private:
    GdiKind m_kind;
    bool m_stock;
};

class GdiBitmap : public GdiObject {
public:
    explicit GdiBitmap(SurfacePtr surface, bool stock = false) : GdiObject(GdiKind::Bitmap, stock), m_surface(std::move(surface)) {}
    const SurfacePtr& Surface() const { return m_surface; }

private:
    SurfacePtr m_surface;
};

class GdiPen : public GdiObject {
public:
    GdiPen(int style, int width, ColorRef colour, bool stock = false)
        : GdiObject(GdiKind::Pen, stock), style(style), width(width), colour(colour) {}
    int style;
    int width;
    ColorRef colour;
};

class GdiBrush : public GdiObject {
public:
    GdiBrush(bool hollow, ColorRef colour, bool stock = false) : GdiObject(GdiKind::Brush, stock), hollow(hollow), colour(colour) {}
    bool hollow;
    ColorRef colour;
};

class GdiFont : public GdiObject {
public:
    explicit GdiFont(LogFont lf, bool stock = false) : GdiObject(GdiKind::Font, stock), font(std::move(lf)) {}
    LogFont font;
};

// A set of pixels made of rectangles, as GDI regions are.
class GdiRegion : public GdiObject {
public:
    GdiRegion();
    ~GdiRegion() override;
    void SetRects(const std::vector<Rect>& rects);
    std::vector<Rect> Rects() const;
    Rect Bounds() const;
    bool Contains(int x, int y) const;
    bool IsEmpty() const;
    void* Native() const { return m_native; } // the pixman region

private:
    void* m_native;
};

using HGDIOBJ = GdiObject*;
using HBITMAP = GdiBitmap*;
using HPEN = GdiPen*;
using HBRUSH = GdiBrush*;
using HFONT = GdiFont*;
using HRGN = GdiRegion*;

class Dc;
using HDC = Dc*;

// Stock objects.
constexpr int WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17; // both the desktop's UI font
constexpr int PS_SOLID = 0, PS_NULL = 5;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr uint32_t ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr uint8_t AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
// DrawText flags.
constexpr uint32_t DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
                   DT_END_ELLIPSIS = 0x8000, DT_WORD_ELLIPSIS = 0x40000;

struct BlendFunction {
    uint8_t blendOp { AC_SRC_OVER };
    uint8_t blendFlags { 0 };
    uint8_t sourceConstantAlpha { 255 };
    uint8_t alphaFormat { 0 };
};

// Stretch modes of StretchDIBits: 3 drops rows and columns (nearest pixel),
// 4 averages them; 1 and 2 act as 3 on 32-bit pixels.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

// The header of a device-independent bitmap (40 bytes); a negative biHeight
// means rows top to bottom.
struct BitmapInfoHeader {
    uint32_t biSize { 40 };
    int32_t biWidth { 0 };
    int32_t biHeight { 0 };
    uint16_t biPlanes { 1 };
    uint16_t biBitCount { 0 };
    uint32_t biCompression { BI_RGB };
    uint32_t biSizeImage { 0 };
    int32_t biXPelsPerMeter { 0 };
    int32_t biYPelsPerMeter { 0 };
    uint32_t biClrUsed { 0 };
    uint32_t biClrImportant { 0 };
};
static_assert(sizeof(BitmapInfoHeader) == 40);
struct RgbQuad {
    uint8_t blue { 0 }, green { 0 }, red { 0 }, reserved { 0 };
};
struct DibInfo {
    BitmapInfoHeader header;
    RgbQuad colours[1];
};

struct BitmapInfo {
    int width { 0 };
    int height { 0 };
    int stride { 0 };
    void* bits { nullptr };
};

// A device context drawing on the surface (windows, back buffers, graphics'
// device contexts); delete it with DeleteDC. The surface stays with its owner.
HDC CreateSurfaceDC(SurfacePtr surface);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// The surface the device context draws on now.
SurfacePtr DcSurface(HDC dc);

// The viewport origin: where logical (0, 0) lands on the surface. Every
// drawing call through the DC (and a graphics made over it) adds it; clip
// regions stay in surface pixels, GetClipBox answers in logical ones.
bool SetViewportOrgEx(HDC dc, int x, int y, Point* old);
bool GetViewportOrgEx(HDC dc, Point* origin);

// 32-bit DIB sections; rows are top-down in the bits.
HBITMAP CreateDIBSection(int width, int height, void** bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateBitmapOver(SurfacePtr surface);
bool GetBitmapInfo(HBITMAP bitmap, BitmapInfo* info);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind);

ColorRef SetBkColor(HDC dc, ColorRef colour);
ColorRef SetTextColor(HDC dc, ColorRef colour);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

HPEN CreatePen(int style, int width, ColorRef colour);
HBRUSH CreateSolidBrush(ColorRef colour);
HFONT CreateFontIndirectW(const LogFont* font);

bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const Rect* rect, const std::wstring& text);
bool TextOutW(HDC dc, int x, int y, const std::wstring& text);
int DrawTextW(HDC dc, const std::wstring& text, Rect* rect, uint32_t format);
bool GetTextMetricsW(HDC dc, TextMetrics* metrics);
bool GetTextExtentPoint32W(HDC dc, const std::wstring& text, Size* size);

int FillRect(HDC dc, const Rect* rect, HBRUSH brush);
int FrameRect(HDC dc, const Rect* rect, HBRUSH brush);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
bool AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BlendFunction blend);

// The previous mode (1 for a new DC); 0 for no DC or a mode outside 1..4.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
// Copies the source rectangle of a 32-bit BI_RGB bitmap (rows width x 4 bytes
// apart, bottom-up unless biHeight is negative; source y counts from the top
// row shown) stretched into the destination rectangle with the DC's stretch
// mode; SRCCOPY with DIB_RGB_COLORS only. The pixels land opaque. Returns the
// number of source rows copied, 0 on failure (other formats, empty sizes, a
// source rectangle outside the bitmap).
int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
    const DibInfo* info, uint32_t usage, uint32_t rop);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const Rect* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
HRGN CreatePolygonRgn(const Point* points, int count);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN region, Rect* box);
bool PtInRegion(HRGN region, int x, int y);

// Clipping: a null region removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipBox(HDC dc, Rect* box);
// A copy of the clip in force (null when there is none); the caller deletes it.
HRGN GetClipRegionCopy(HDC dc);

} // namespace gfx
