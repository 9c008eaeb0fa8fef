#pragma once
// Private: text layout and drawing on Pango for every technology of the layer.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text_layout.h"

#include <cairo.h>
#include <pango/pangocairo.h>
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

// A laid-out paragraph: the Pango layout and where its top-left lands in the
// box. Build lays the text out for the target context (the thread's measuring
// context from MeasureContext when only sizes are wanted).
struct Laid {
    PangoLayout* layout { nullptr };
    double x { 0 };
    double y { 0 };
    TextExtent extent;
    Laid() = default;
    Laid(const Laid&) = delete;
    Laid& operator=(const Laid&) = delete;
    ~Laid();
};
void Build(Laid& out, cairo_t* cr, const std::wstring& text, const FontSpec& font, const TextBox& box);
cairo_t* MeasureContext();

TextExtent MeasureText(const std::wstring& text, const FontSpec& font, const TextBox& box);
// Draws the text with normal compositing in the colour.
void DrawTextCairo(cairo_t* cr, const std::wstring& text, const FontSpec& font, const TextBox& box, Argb colour);
// Draws the text the GDI way: colour over the pixels it covers, alpha byte 0.
void DrawTextGdi(Surface& s, const std::wstring& text, const FontSpec& font, const TextBox& box, ColorRef colour,
    const pixman_region32_t* clip);
TextMetrics MetricsOf(const FontSpec& font);

// The layer's own drawing of a paragraph layout on a context of its own.
struct TextLayoutAccess {
    static void Draw(cairo_t* cr, const TextLayout& layout, double x, double y, Argb colour);
};

} // namespace gfx::detail
