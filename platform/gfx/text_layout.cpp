/*
 * Holds a paragraph's text and settings and lays it out only when a result is needed. Setters
 * store a value and drop the cached layout; the metrics and drawing calls go through Lay, which
 * rebuilds it once and then reuses it. Measuring and drawing therefore work from the same layout.
 * Positions are kept relative to the paragraph's origin, and the drawing position is added last,
 * so one layout can be drawn in several places.
 */
#include "platform/gfx/text_layout.h"

#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace gfx {

struct TextLayout::Laid {
    detail::Laid laid;
    std::vector<int> utf8ToChar; // byte offset -> character index
};

TextLayout::TextLayout(std::wstring text, LogFont font) : m_text(std::move(text)), m_font(std::move(font)) {}
TextLayout::~TextLayout() = default;

// Negative sizes become 0, which Build reads as no limit.
void TextLayout::SetMaxSize(float width, float height)
{
    m_maxWidth = std::max(0.0f, width);
    m_maxHeight = std::max(0.0f, height);
    m_laid.reset();
}
void TextLayout::SetWordWrapping(bool wrap) { m_wrap = wrap; m_laid.reset(); }
void TextLayout::SetSingleLine(bool single) { m_singleLine = single; m_laid.reset(); }
void TextLayout::SetEllipsisTrimming(bool on) { m_ellipsis = on; m_laid.reset(); }
void TextLayout::SetTextAlignment(TextAlign align) { m_align = align; m_laid.reset(); }
void TextLayout::SetParagraphAlignment(ParagraphAlign align) { m_paragraph = align; m_laid.reset(); }
void TextLayout::SetAntialias(bool on) { m_antialias = on; m_laid.reset(); }

// The reference holds until a setter resets the layout. The layout comes from the calling thread's
// font map, so a TextLayout should stay on the thread that first used it.
const TextLayout::Laid& TextLayout::Lay() const
{
    if (m_laid)
        return *m_laid;
    auto laid = std::make_unique<Laid>();
    detail::TextBox box;
    box.width = m_maxWidth;
    box.height = m_maxHeight;
    box.wrap = m_wrap && !m_singleLine;
    box.singleLine = m_singleLine;
    box.trim = m_ellipsis ? detail::Trim::End : detail::Trim::None;
    box.halign = m_align == TextAlign::Center ? detail::HAlign::Center : m_align == TextAlign::Trailing ? detail::HAlign::Right : detail::HAlign::Left;
    box.valign = m_paragraph == ParagraphAlign::Center ? detail::VAlign::Center : m_paragraph == ParagraphAlign::Far ? detail::VAlign::Bottom : detail::VAlign::Top;
    box.antialias = m_antialias;
    box.clip = false;
    detail::Build(laid->laid, detail::MeasureContext(), m_text, detail::SpecOf(m_font), box);
    // Pango counts bytes of UTF-8; callers count characters.
    std::string utf8 = detail::ToUtf8(m_text);
    // One slot more than there are bytes, because line ends may point just past the text.
    laid->utf8ToChar.assign(utf8.size() + 1, 0);
    int ch = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        laid->utf8ToChar[i] = ch;
        // Only lead bytes advance the count, and a continuation byte maps to the character after
        // its own. A two-byte character followed by a three-byte one gives 0, 1, 1, 2, 2 and then
        // 2 for the end.
        if ((uint8_t(utf8[i]) & 0xC0) != 0x80)
            laid->utf8ToChar[i] = ch++;
    }
    laid->utf8ToChar[utf8.size()] = ch;
    m_laid = std::move(laid);
    return *m_laid;
}

TextLayoutMetrics TextLayout::GetMetrics() const
{
    const Laid& l = Lay();
    PangoLayout* layout = l.laid.layout;
    TextLayoutMetrics m;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    m.widthIncludingTrailingWhitespace = float(logical.width) / PANGO_SCALE;
    m.height = float(logical.height) / PANGO_SCALE;
    m.lineCount = pango_layout_get_line_count(layout);
    // The width without trailing spaces: the widest line's ink-free logical
    // width up to its last non-space character.
    float widest = 0;
    for (const TextLineMetrics& line : GetLineMetrics())
        widest = std::max(widest, line.width);
    m.width = widest;
    // Alignment sits in one of two places: laid.x when Build aligned by hand, logical.x when Pango
    // aligned inside a width. Adding both covers either case.
    m.left = float(l.laid.x + double(logical.x) / PANGO_SCALE);
    m.top = float(l.laid.y + double(logical.y) / PANGO_SCALE);
    return m;
}

std::vector<TextLineMetrics> TextLayout::GetLineMetrics() const
{
    const Laid& l = Lay();
    PangoLayout* layout = l.laid.layout;
    std::vector<TextLineMetrics> out;
    // Read back from the layout because the line offsets refer to its own copy of the text.
    const char* text = pango_layout_get_text(layout);
    int bytes = int(strlen(text));
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        TextLineMetrics m;
        int startByte = std::clamp(line->start_index, 0, bytes);
        int endByte = std::clamp(line->start_index + line->length, 0, bytes);
        m.start = l.utf8ToChar[size_t(startByte)];
        // The line's length runs to the next line's start (its break included).
        int nextStart = endByte;
        while (nextStart < bytes && (text[nextStart] == '\n' || text[nextStart] == '\r'))
            ++nextStart;
        m.length = l.utf8ToChar[size_t(nextStart)] - m.start;
        // Width without trailing spaces.
        int trimmed = endByte;
        // Stepping back by bytes is sound here, since the space byte cannot occur inside a
        // multi-byte UTF-8 sequence.
        while (trimmed > startByte && text[trimmed - 1] == ' ')
            --trimmed;
        int x0 = 0, x1 = 0;
        pango_layout_line_index_to_x(line, startByte, 0, &x0);
        // The leading edge of the first trailing space is where the visible text ends. A line of
        // nothing but spaces gets width 0.
        if (trimmed > startByte)
            pango_layout_line_index_to_x(line, trimmed, 0, &x1);
        else
            x1 = x0;
        m.width = trimmed == endByte ? float(logical.width) / PANGO_SCALE : float(std::max(0, x1 - x0)) / PANGO_SCALE;
        m.height = float(logical.height) / PANGO_SCALE;
        // Pango counts the baseline from the top of the layout; subtracting the line's top makes
        // it relative to the line. A baseline at 35 in a line starting at 20 gives 15.
        m.baseline = float(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
        out.push_back(m);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

// The clip is in surface coordinates and does not move with x and y; null draws without one. It
// needs no restore because the context is discarded afterwards.
void TextLayout::Draw(Surface& target, float x, float y, Argb colour, const Rect* clip) const
{
    cairo_t* cr = detail::BeginCairo(target);
    if (clip) {
        cairo_rectangle(cr, clip->left, clip->top, clip->Width(), clip->Height());
        cairo_clip(cr);
    }
    detail::TextLayoutAccess::Draw(cr, *this, x, y, colour);
    detail::EndCairo(target, cr);
}

void detail::TextLayoutAccess::Draw(cairo_t* cr, const TextLayout& t, double x, double y, Argb colour)
{
    const TextLayout::Laid& l = t.Lay();
    PangoLayout* layout = l.laid.layout;
    cairo_save(cr);
    // The cached layout was made for the measuring context, so it is adapted to cr before being
    // shown.
    pango_cairo_update_layout(cr, layout);
    SetSource(cr, colour);
    cairo_move_to(cr, x + l.laid.x, y + l.laid.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

} // namespace gfx
