#pragma once
// How controls measure and draw their texts whatever the window draws with:
// single strings through the paint context's technology (3-D font and sprite,
// 2-D text format, GDI+ or GDI), and two engines over them: the plain one
// (wrapping, alignment, "..." with the DrawText flags and the bits of
// text_line.h) and the markup one (inline colour, weight, size, links, images).
// UI thread, inside a paint pass or over a measuring DC; nothing is kept
// between calls. A null font holder means one made from the paint context for
// the call.

#include "uilib/paint/argb.h"
#include "uilib/base/geometry.h"
#include "uilib/paint/text_block.h"
#include "uilib/paint/text_line.h"

#include "platform/gfx/d3d9.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/graphics.h"

#include <cstdint>
#include <string>
#include <vector>

class CxGraphics;
class CxDrawCache;
class CxWndContext;

namespace UiLib {

inline constexpr CxArgb kLinkColour { 254, 51, 126, 209 };
inline constexpr CxArgb kLinkHoverColour { 254, 30, 120, 180 };

void DrawString(CxGraphics* g, CxWndContext* context, const wchar_t* text, int length, CxDrawCache* cache,
    const gfx::RectF& layout, uint32_t flags);
int D3DDrawText(CxGraphics* g, gfx::d3d::Font9* font, gfx::d3d::Sprite9* sprite, const wchar_t* text, int length, gfx::Rect* rect,
    uint32_t flags, CxArgb colour);
void DrawTextD3D(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const gfx::RectF& layout, uint32_t flags);
void DrawTextD2D(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const gfx::RectF& layout, uint32_t flags);
void DrawTextGdi(CxGraphics* g, const std::wstring& text, const gfx::Rect& rect, CxWndContext* context);
// out: (left, top, width, height) of the extent; false when nothing could measure.
bool MeasureString(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const gfx::RectF& layout,
    const gfx::StringFormat* format, gfx::RectF* out, uint32_t flags);
CxRect MeasureText(CxRect* out, const std::wstring& text, const gfx::Rect& bounds, const gfx::LogFont& font,
    CxWndContext* context, int flags, bool markup);
int DrawTextSimple(CxGraphics* g, CxArgb colour, gfx::Rect* rect, const std::wstring& text, uint32_t flags, CxDrawCache* cache);
int LayoutText(CxGraphics* g, const CxTextBlock* style, CxWndContext* context, gfx::Rect* rect, const std::wstring& text,
    int* lineCount, uint32_t flags, bool shadow, CxDrawCache* cache);
int DrawMarkupText(CxGraphics* g, const CxTextBlock* style, CxWndContext* context, gfx::Rect* rect, const std::wstring& text,
    StLinkArea* links, int* linkCount, uint32_t flags, bool shadow, CxDrawCache* cache);
bool IsPlainTextFormat(uint32_t flags);
std::wstring StripMarkup(const std::wstring& text);
int FitTextLength(CxGraphics* g, int width, const wchar_t* text, int length, CxDrawCache* cache);
void DrawShadowText(CxGraphics* g, CxWndContext* context, CxDrawCache* cache, const gfx::RectF& rect, const std::wstring& text,
    uint32_t flags);
void DrawGlowText(CxGraphics* g, CxWndContext* context, CxDrawCache* cache, const gfx::RectF& rect, const std::wstring& text,
    uint32_t flags);
void DrawRotatedText(CxGraphics* g, const gfx::Rect* rect, const std::wstring& text, CxDrawCache* cache, int orientation);
gfx::Size GetTextExtentGdi(uint32_t window, const std::wstring& text, const gfx::LogFont& font);
void CalcTextRectGdi(gfx::Rect* out, uint32_t window, const std::wstring& text, gfx::Rect rect, uint32_t flags, const gfx::LogFont& font);
void GetTextMetricsGdi(uint32_t window, const gfx::LogFont& font, gfx::TextMetrics* metrics);
void MeasurePathText(gfx::PointF* out, const gfx::Font* font, const gfx::StringFormat* format, const std::wstring& text);
void MeasureStringGdiplus(gfx::PointF* out, gfx::Graphics* g, const gfx::Font* font, const gfx::StringFormat* format,
    const std::wstring& text);
void FillRectGdiplus(gfx::Graphics* g, const gfx::Rect& rect, CxArgb colour);
void FillLinearGradient(gfx::Graphics* g, const gfx::Rect& rect, const std::vector<CxArgb>& colours, const std::vector<float>& positions);
void FillPathGradient(gfx::Graphics* g, const std::vector<gfx::PointF>& points, const std::vector<CxArgb>& surround);

// Where a failed measure is logged (the temporary folder's "UiLib.Dump").
std::wstring TextDumpPath();

} // namespace UiLib
