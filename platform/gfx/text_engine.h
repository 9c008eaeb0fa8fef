#pragma once
// Private: text layout and drawing on Pango for every technology of the layer.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cairo.h>
#include <pixman.h>

#include <string>

namespace gfx::detail {

struct FontSpec {
    std::string family { "Noto Sans CJK SC" };
    double pixelSize { 12 };
    int weight { 400 };
    bool italic { false };
    bool underline { false };
    bool strikeOut { false };
};

FontSpec SpecOf(const LogFont& font);

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };
enum class Trim { None, End, Middle };

struct TextBox {
    double x { 0 };
    double y { 0 };
    double width { 0 };  // 0: no limit
    double height { 0 }; // 0: no limit
    HAlign halign { HAlign::Left };
    VAlign valign { VAlign::Top };
    bool wrap { false };
    bool singleLine { false };
    Trim trim { Trim::None };
    bool clip { true };
    bool antialias { true };
};

// The DrawText flag word (DT_*) read in one of its two dialects: GDI's DrawText
// and the 3-D font's. They differ where the platforms do: GDI aligns only a
// single line vertically and takes "&" as a mnemonic prefix (unless
// DT_NOPREFIX); the 3-D font aligns any block and draws "&" as it stands.
enum class TextDialect { Gdi, D3dx };

struct DrawTextFormat {
    TextBox box; // placed on the rectangle
    bool measureOnly { false }; // DT_CALCRECT
    bool stripPrefix { false };
};

DrawTextFormat DecodeDrawTextFlags(uint32_t format, TextDialect dialect, const Rect& rect);

struct TextExtent {
    double width { 0 };
    double height { 0 };
    int lines { 0 };
};

TextExtent MeasureText(const std::wstring& text, const FontSpec& font, const TextBox& box);
// Draws the text with normal compositing in the colour.
void DrawTextCairo(cairo_t* cr, const std::wstring& text, const FontSpec& font, const TextBox& box, Argb colour);
// Draws the text the GDI way: colour over the pixels it covers, alpha byte 0.
void DrawTextGdi(Surface& s, const std::wstring& text, const FontSpec& font, const TextBox& box, ColorRef colour,
    const pixman_region32_t* clip);
TextMetrics MetricsOf(const FontSpec& font);

} // namespace gfx::detail
