/*
 * Lays text out through Pango once and answers later questions from the kept result. Lay turns the
 * UTF-16 text into UTF-8 with a table of byte offsets, converts spans and boxes into attributes
 * over byte ranges, then copies lines and caret stops into a Laid object. Queries and Draw work in
 * UTF-16 units outside and in bytes towards Pango, crossing over through ByteOf and UnitOf. Draw
 * fills the selection first, renders the text on a temporary Cairo surface, and blends that into
 * the target with alpha 0. Set width, indents, alignment, mask and line height before Lay; until
 * it has run, geometry queries return zeros and Draw does nothing.
 */
#include "platform/gfx/rich_paragraph.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <pango/pangocairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int Round(double v) { return int(std::lround(v)); }
// Pango counts 1024 units to a pixel: 1536 units are 1.5 pixels and give 2.
int Px(int pangoUnits) { return Round(double(pangoUnits) / PANGO_SCALE); }

// Picks the length by code point range: U+20AC is below 0x10000 and becomes E2 82 AC. Surrogates
// are not checked here, so Lay joins pairs and replaces lone halves before it passes text on.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The caller frees the result with pango_font_description_free.
PangoFontDescription* DescriptionOf(const LogFont& font)
{
    detail::FontSpec face = detail::SpecOf(font);
    auto* d = pango_font_description_new();
    pango_font_description_set_family(d, face.family.c_str());
    // An absolute size is in device pixels and so free of any DPI scaling; the floor of one pixel
    // keeps a zero or negative size from reaching Pango.
    pango_font_description_set_absolute_size(d, std::max(1.0, face.pixelSize) * PANGO_SCALE);
    // Pango's weights run from 100 to 1000, so a font weight outside that range is pulled to the
    // nearest end.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(face.weight, 100, 1000)));
    pango_font_description_set_style(d, face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// The range is in UTF-8 bytes, end exclusive, and replaces the whole-text range a new attribute
// starts with. The list takes ownership of the attribute: don't free it or insert it twice.
void Insert(PangoAttrList* list, PangoAttribute* a, int from, int to)
{
    a->start_index = guint(from);
    a->end_index = guint(to);
    pango_attr_list_insert(list, a);
}

// Takes the table as an argument because Lay needs it while m_laid still holds the previous
// layout, or none. An index outside the text lands on the nearest end; the table has at least its
// end entry, so the clamp has a valid range.
int ByteOfRaw(const std::vector<int>& byteOf, int index)
{
    return byteOf[size_t(std::clamp(index, 0, int(byteOf.size()) - 1))];
}

// The first unit at or after the byte: a pair's low half never starts one.
int UnitOfByte(const std::vector<int>& b, const std::u16string& text, int byte)
{
    // The halves of a pair share one offset and lower_bound finds the first of equals, so it lands
    // on the high half. With offsets 0, 1, 1, 5, 6, byte 1 gives unit 1 and byte 5 gives unit 3. A
    // byte past the text finds no entry and is cut back to the text's length below.
    auto it = std::lower_bound(b.begin(), b.end(), byte);
    int unit = int(it - b.begin());
    while (unit > 0 && unit < int(text.size()) && text[size_t(unit)] >= 0xDC00 && text[size_t(unit)] <= 0xDFFF
           && text[size_t(unit - 1)] >= 0xD800 && text[size_t(unit - 1)] <= 0xDBFF)
        --unit;
    return std::min(unit, int(text.size()));
}

// One measuring context per thread for every paragraph: making a context per
// layout costs more than laying most chat lines out. It is the one the
// layer's own text uses, so metrics agree with the control text.
PangoContext* SharedContext()
{
    struct Holder {
        PangoContext* context { nullptr };
        Holder()
        {
            detail::Laid probe;
            // An empty text is enough here: the probe is built just to get at the context its
            // layout uses.
            detail::Build(probe, detail::MeasureContext(), L"", detail::FontSpec {}, detail::TextBox {});
            context = pango_layout_get_context(probe.layout);
            // pango_layout_get_context lends its pointer without a reference, so take one to keep
            // the context alive after the probe goes out of scope.
            g_object_ref(context);
        }
        ~Holder() { g_object_unref(context); }
    };
    // Built on a thread's first call and released when that thread ends, so the pointer must not
    // be handed to another thread.
    static thread_local Holder holder;
    return holder.context;
}

// Separate bits, since one position can be a caret stop, a word start and a word end at once.
constexpr uint8_t kCaretStop = 1, kWordStart = 2, kWordEnd = 4;

// Ink over a pixel the GDI way: colour = ink + pixel x (255 - ink alpha) / 255,
// rounded, alpha 0. Red and blue go through one multiply side by side (each
// product stays below 16 bits, so the halves never carry into each other).
inline uint32_t BlendGdiWay(uint32_t ink, uint32_t pixel)
{
    // The ink is premultiplied, as Cairo's ARGB32 is, so its channels are added without scaling by
    // alpha. Ink 0x80800000 over white keeps 127/255 of each channel, which is 127; red adds its
    // 128 and the result is 0x00FF7F7F.
    uint32_t a = ink >> 24;
    if (a == 255)
        return ink & 0xFFFFFF;
    uint32_t keep = 255 - a;
    // Adding 128 and then folding the high byte back in divides by 255 with rounding and no
    // division: 255 x 127 + 128 = 32513, plus 127 is 32640, shifted right by 8 is 127.
    uint32_t rb = (pixel & 0xFF00FF) * keep + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((pixel >> 8) & 0xFF) * keep + 128;
    g = (g + (g >> 8)) >> 8;
    rb += ink & 0xFF00FF;
    g += (ink >> 8) & 0xFF;
    // Saturate at 255 (an ink channel above its alpha would pass it).
    rb = (rb | (((rb & 0x1000100) >> 8) * 0xFF)) & 0xFF00FF;
    g = std::min<uint32_t>(g, 255);
    return rb | g << 8;
}

// The same for a row, four pixels at a time where SSE2 is there; gives the
// count done, the caller blends the rest one by one.
int BlendRowGdiWay(const uint32_t* ink, uint32_t* row, int count)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128),
                  colour = _mm_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + i));
        // All bits set for each pixel whose ink alpha is zero; used to skip empty groups and,
        // further down, to keep such pixels as they were.
        __m128i untouched = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
        if (_mm_movemask_epi8(untouched) == 0xFFFF)
            continue; // most of the ink surface is empty
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        auto blend = [&](__m128i s16, __m128i d16) {
            // Copies each pixel's alpha, its fourth 16-bit lane, over all four of its lanes so
            // that every channel is scaled by the same factor. The arithmetic after it matches
            // BlendGdiWay, which keeps the vector part of a row and its tail identical.
            __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
            __m128i v = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, a)), half);
            v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
            return _mm_add_epi16(v, s16); // at most 510: the pack below saturates at 255
        };
        __m128i lo = blend(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        __m128i hi = blend(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        // Pixels without ink get their old value back with its alpha byte, as the one-by-one loop
        // in Draw leaves them; the others have had their alpha cleared by the mask above.
        out = _mm_or_si128(_mm_and_si128(untouched, d), _mm_andnot_si128(untouched, out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
    }
    return i;
#else
    (void)ink;
    (void)row;
    (void)count;
    return 0;
#endif
}

} // namespace

// Writes the colour straight into the pixel memory, one rectangle of the clipped region at a time,
// so a clip of several pieces is followed exactly. Clamping to the surface first keeps the writes
// within its bounds; an area wholly outside returns before anything is touched.
void FillGdiWay(Surface& target, const Rect& area, const GdiRegion* clip, ColorRef colour)
{
    Rect r = area.Intersect(Rect { 0, 0, target.Width(), target.Height() });
    if (r.IsEmpty())
        return;
    // ColorRef is taken apart and put back with red in bits 16 to 23 and blue lowest, the order of
    // a 32-bit pixel here. The top byte stays 0, which is the alpha.
    uint32_t value = uint32_t(BValue(colour)) | uint32_t(GValue(colour)) << 8 | uint32_t(RValue(colour)) << 16;
    auto* bits = reinterpret_cast<uint32_t*>(target.Data());
    // pixman_fill counts the stride in 32-bit words, not bytes.
    int stride = target.Stride() / 4;
    pixman_region32_t cut;
    pixman_region32_init_rect(&cut, r.left, r.top, unsigned(r.Width()), unsigned(r.Height()));
    if (clip)
        pixman_region32_intersect(&cut, &cut, static_cast<pixman_region32_t*>(clip->Native()));
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&cut, &n);
    for (int i = 0; i < n; ++i) {
        const pixman_box32_t& b = boxes[i];
        // pixman_fill returns false when it has no fast routine for the job and has then drawn
        // nothing, so the plain loop fills the same box.
        if (!pixman_fill(bits, stride, 32, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1, value)) {
            for (int y = b.y1; y < b.y2; ++y)
                std::fill(bits + size_t(y) * size_t(stride) + b.x1, bits + size_t(y) * size_t(stride) + b.x2, value);
        }
    }
    pixman_region32_fini(&cut);
    target.MarkDirty();
}

// The outcome of one Lay, replaced as a whole by the next. The offsets in byteOf and the flags in
// stops are valid just for the text and mask that Lay saw.
struct RichParagraph::Laid {
    detail::Laid core;
    std::string utf8;
    std::vector<int> byteOf; // per unit and one past the end
    // This object's own reference, kept beyond handing the list to the layout because Draw copies
    // it for a selection and puts it back afterwards.
    PangoAttrList* attrs { nullptr };
    std::vector<RichLine> lines;
    std::vector<uint8_t> stops; // per unit and one past the end: kCaretStop, kWordStart, kWordEnd
    int height { 0 };
    int width { 0 };
    int left { 0 }; // the rest indent every line is moved by
    ~Laid()
    {
        if (attrs)
            pango_attr_list_unref(attrs);
    }
};

RichParagraph::RichParagraph(std::u16string text, std::vector<RichSpan> spans, std::vector<RichBox> boxes)
    : m_text(std::move(text)), m_spans(std::move(spans)), m_boxes(std::move(boxes))
{
}

RichParagraph::~RichParagraph() = default;

// Stores the values and no more: an existing layout keeps its old geometry until Lay runs again.
void RichParagraph::SetIndents(int firstIndent, int restIndent, int right)
{
    m_firstIndent = firstIndent;
    m_restIndent = restIndent;
    m_rightIndent = right;
}

// Needs a finished layout, as it reads m_laid without a check; the public methods that use it test
// m_laid first. Indexes beyond either end clamp to that end.
int RichParagraph::ByteOf(int index) const
{
    const auto& b = m_laid->byteOf;
    return b[size_t(std::clamp(index, 0, int(b.size()) - 1))];
}

int RichParagraph::UnitOf(int byte) const { return UnitOfByte(m_laid->byteOf, m_text, byte); }

// Builds everything in a local object and installs it at the very end, so the old layout stays in
// place while the new one is made. The order matters: the byte table comes before the attributes
// that use it, and the attributes, width and alignment come before the lines are read.
void RichParagraph::Lay()
{
    auto laid = std::make_unique<Laid>();
    // The first span's font serves text that no span covers and boxes that lie in no span; without
    // spans it is a default LogFont.
    LogFont base = m_spans.empty() ? LogFont {} : m_spans.front().font;
    laid->core.layout = pango_layout_new(SharedContext());
    PangoLayout* layout = laid->core.layout;
    PangoContext* context = pango_layout_get_context(layout);

    // UTF-8 with the byte offset of every unit; both halves of a pair share one.
    laid->byteOf.resize(m_text.size() + 1);
    for (size_t i = 0; i < m_text.size(); ++i) {
        // For "a", U+1F600, "b" the table becomes 0, 1, 1, 5 and the end entry 6: four units, six
        // bytes.
        laid->byteOf[i] = int(laid->utf8.size());
        char32_t c = m_text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m_text.size() && m_text[i + 1] >= 0xDC00 && m_text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (m_text[i + 1] - 0xDC00);
            laid->byteOf[i + 1] = int(laid->utf8.size());
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone half has no valid UTF-8 form, so U+FFFD stands in for it. It still counts as
            // one unit and one character, which keeps the table and the stops aligned.
            c = 0xFFFD;
        }
        // A box's character is left unmasked: its shape attribute below covers exactly three
        // bytes, and a one-byte mask there would make it swallow the characters after it.
        bool box = std::any_of(m_boxes.begin(), m_boxes.end(), [&](const RichBox& b) { return b.index == int(i); });
        AppendUtf8(laid->utf8, (m_mask && !box) ? m_mask : c);
    }
    laid->byteOf[m_text.size()] = int(laid->utf8.size());
    pango_layout_set_text(layout, laid->utf8.c_str(), int(laid->utf8.size()));

    auto* desc = DescriptionOf(base);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    laid->attrs = pango_attr_list_new();
    int len = int(m_text.size());
    for (const auto& span : m_spans) {
        // Span ends are clamped to the text; a span left with no bytes is skipped.
        int from = ByteOfRaw(laid->byteOf, span.start), to = ByteOfRaw(laid->byteOf, span.start + span.length);
        if (to <= from)
            continue;
        auto* d = DescriptionOf(span.font);
        Insert(laid->attrs, pango_attr_font_desc_new(d), from, to);
        pango_font_description_free(d);
        // Pango's colour channels have 16 bits; multiplying by 257 maps 0 to 0 and 255 to 65535
        // exactly.
        Insert(laid->attrs,
            pango_attr_foreground_new(guint16(RValue(span.colour) * 257), guint16(GValue(span.colour) * 257),
                guint16(BValue(span.colour) * 257)),
            from, to);
        if (span.font.underline)
            Insert(laid->attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
        if (span.font.strikeOut)
            Insert(laid->attrs, pango_attr_strikethrough_new(TRUE), from, to);
        if (span.rise)
            Insert(laid->attrs, pango_attr_rise_new(span.rise * PANGO_SCALE), from, to);
    }
    for (const auto& box : m_boxes) {
        if (box.index < 0 || box.index >= len)
            continue;
        int descent = 0;
        if (box.belowBaseline) {
            // The line's bottom lies the font's descent below its baseline.
            LogFont font = base;
            for (const auto& span : m_spans)
                if (box.index >= span.start && box.index < span.start + span.length)
                    font = span.font;
            auto* d = DescriptionOf(font);
            PangoFontMetrics* metrics = pango_context_get_metrics(context, d, nullptr);
            // The metric is already in Pango units, so unlike the box's pixel sizes it is not
            // multiplied by PANGO_SCALE.
            descent = pango_font_metrics_get_descent(metrics);
            pango_font_metrics_unref(metrics);
            pango_font_description_free(d);
        }
        // Negative y lies above the baseline. A box 20 pixels high with a descent of 4 reaches
        // from 16 above to 4 below; with descent 0 it stands on the baseline.
        PangoRectangle rect { 0, -box.height * PANGO_SCALE + descent, box.width * PANGO_SCALE, box.height * PANGO_SCALE };
        int from = laid->byteOf[size_t(box.index)];
        Insert(laid->attrs, pango_attr_shape_new(&rect, &rect), from, from + 3); // U+FFFC is three bytes
    }
    // The end constant is the largest unsigned value; it passes through Insert's int parameter as
    // -1 and turns back into the same value there.
    if (m_lineHeight > 0)
        Insert(laid->attrs, pango_attr_line_height_new_absolute(m_lineHeight * PANGO_SCALE), 0,
            int(PANGO_ATTR_INDEX_TO_TEXT_END));
    pango_layout_set_attributes(layout, laid->attrs);

    laid->left = m_restIndent;
    if (m_width > 0) {
        // At least one pixel: a negative width would tell Pango not to wrap at all.
        pango_layout_set_width(layout, std::max(1, m_width - m_restIndent - m_rightIndent) * PANGO_SCALE);
        // Breaks between words where it can and inside a word that is wider than the line.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_indent(layout, (m_firstIndent - m_restIndent) * PANGO_SCALE);
    pango_layout_set_alignment(layout, m_align == RichAlign::Center ? PANGO_ALIGN_CENTER
            : m_align == RichAlign::Right                           ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        RichLine out;
        out.start = UnitOfByte(laid->byteOf, m_text, line->start_index);
        out.length = UnitOfByte(laid->byteOf, m_text, line->start_index + line->length) - out.start;
        out.top = Px(logical.y);
        // Rounds the bottom edge and subtracts the rounded top, so adjoining lines meet without
        // gaps or overlap. A line from 10.4 to 25.8 gets top 10 and height 16, and a next line
        // starting at 25.8 begins at 26.
        out.height = Px(logical.y + logical.height) - out.top;
        out.baseline = Px(pango_layout_iter_get_baseline(iter)) - out.top;
        out.left = Px(logical.x) + laid->left;
        out.width = Px(logical.width);
        laid->lines.push_back(out);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // The last line runs to the end (a line of nothing after trailing spaces).
    if (!laid->lines.empty()) {
        auto& last = laid->lines.back();
        last.length = len - last.start;
    }
    // Pango's attributes are per character; a pair's low half stops nothing.
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
    laid->stops.assign(m_text.size() + 1, 0);
    // Walks characters and units side by side, two units for a pair. For "a", U+1F600, "b" the
    // four entries go to units 0, 1, 3 and 4; unit 2, the low half, keeps its zero.
    for (size_t unit = 0, ch = 0; unit <= m_text.size() && int(ch) < attrCount; ++ch) {
        const PangoLogAttr& a = attrs[ch];
        laid->stops[unit] = uint8_t((a.is_cursor_position ? kCaretStop : 0) | (a.is_word_start ? kWordStart : 0)
            | (a.is_word_end ? kWordEnd : 0));
        bool pair = unit + 1 < m_text.size() && m_text[unit] >= 0xD800 && m_text[unit] <= 0xDBFF
            && m_text[unit + 1] >= 0xDC00 && m_text[unit + 1] <= 0xDFFF;
        unit += pair ? 2 : 1;
    }
    // Both ends are made caret stops whatever Pango reports for them.
    laid->stops[0] |= kCaretStop;
    laid->stops[m_text.size()] |= kCaretStop;
    laid->height = laid->lines.empty() ? 0 : laid->lines.back().top + laid->lines.back().height;
    for (const auto& l : laid->lines)
        laid->width = std::max(laid->width, l.left + l.width);
    m_laid = std::move(laid);
}

int RichParagraph::Height() const { return m_laid ? m_laid->height : 0; }
int RichParagraph::Width() const { return m_laid ? m_laid->width : 0; }

const std::vector<RichLine>& RichParagraph::Lines() const
{
    // A static empty list, so the returned reference stays valid before Lay. After Lay the
    // reference points into the current layout and ends with the next Lay.
    static const std::vector<RichLine> none;
    return m_laid ? m_laid->lines : none;
}

int RichParagraph::LineOf(int index) const
{
    const auto& lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (index < lines[i].start + lines[i].length || i + 1 == lines.size())
            return int(i);
    return 0;
}

// The x comes from Pango and the y from the stored line, so the top agrees with what Lines
// reports.
Point RichParagraph::PositionOf(int index) const
{
    if (!m_laid)
        return {};
    index = std::clamp(index, 0, Length());
    const auto& line = m_laid->lines[size_t(LineOf(index))];
    PangoRectangle pos;
    pango_layout_index_to_pos(m_laid->core.layout, ByteOf(index), &pos);
    // Pango puts a wrapped line's end on the next line; a position keeps
    // the line it belongs to.
    return Point { Px(pos.x) + m_laid->left, line.top };
}

int RichParagraph::IndexAt(int x, int y) const
{
    if (!m_laid)
        return 0;
    const auto& lines = m_laid->lines;
    size_t li = 0;
    // A point above the text uses the first line, one below it the last.
    while (li + 1 < lines.size() && y >= lines[li].top + lines[li].height)
        ++li;
    const RichLine& line = lines[li];
    PangoLayoutLine* pl = pango_layout_get_line_readonly(m_laid->core.layout, int(li));
    int index = 0, trailing = 0;
    // x_to_index works on the line's own coordinates.
    PangoRectangle logical;
    pango_layout_line_get_extents(pl, nullptr, &logical);
    int lineX = (x - line.left) * PANGO_SCALE + logical.x;
    pango_layout_line_x_to_index(pl, lineX, &index, &trailing);
    const char* text = m_laid->utf8.c_str();
    // trailing counts characters, not bytes: 0 for a hit on the leading half, more for the
    // trailing half. The step over it therefore has to follow UTF-8 character boundaries.
    const char* at = g_utf8_offset_to_pointer(text + index, trailing);
    int unit = UnitOf(int(at - text));
    // A wrapped line's end is the next line's start; keep the caret on this line
    // unless it ends in a space the caret may pass.
    int end = line.start + line.length;
    // For "hello " wrapped before "world", a click past the end finds unit 6 and keeps it, as the
    // line ends in a space. For a long word broken after six letters the same click gives unit 5.
    // The last line needs none of this, as no line follows it.
    if (li + 1 < lines.size() && unit >= end) {
        char16_t last = line.length > 0 ? m_text[size_t(end - 1)] : 0;
        unit = (last == u' ' || last == u'\t') ? end : std::max(line.start, end - 1);
        if (unit == end - 1 && unit > line.start && m_text[size_t(unit)] >= 0xDC00 && m_text[size_t(unit)] <= 0xDFFF)
            --unit;
    }
    return std::clamp(unit, 0, Length());
}

// Returns the first stop after the index, or the length when there is none; a negative index
// counts as 0. Without a layout the answer is the length too.
int RichParagraph::NextCaretStop(int index) const
{
    int n = Length();
    if (!m_laid || index >= n)
        return n;
    int i = std::max(index, 0) + 1;
    while (i < n && !(m_laid->stops[size_t(i)] & kCaretStop))
        ++i;
    return i;
}

// Mirrors NextCaretStop: an index beyond the text starts from its end, and the search stops at 0
// at the latest.
int RichParagraph::PrevCaretStop(int index) const
{
    if (!m_laid || index <= 0)
        return 0;
    int i = std::min(index, Length()) - 1;
    while (i > 0 && !(m_laid->stops[size_t(i)] & kCaretStop))
        --i;
    return i;
}

bool RichParagraph::IsWordStart(int index) const
{
    return m_laid && index >= 0 && index <= Length() && (m_laid->stops[size_t(index)] & kWordStart);
}

bool RichParagraph::IsWordEnd(int index) const
{
    return m_laid && index >= 0 && index <= Length() && (m_laid->stops[size_t(index)] & kWordEnd);
}

Rect RichParagraph::BoxRect(int index) const
{
    if (!m_laid)
        return {};
    for (const auto& box : m_boxes) {
        if (box.index != index)
            continue;
        const RichLine& line = m_laid->lines[size_t(LineOf(index))];
        Point p = PositionOf(index);
        // Follows the placement Lay gave the shape. With line top 10 and baseline 16, a box 12
        // high covers 14 to 26 vertically.
        int bottom = line.top + line.baseline;
        if (box.belowBaseline)
            bottom = line.top + line.height;
        return Rect { p.x, bottom - box.height, p.x + box.width, bottom };
    }
    return {};
}

void RichParagraph::Draw(Surface& target, int x, int y, const Rect& limit, const GdiRegion* clip,
    const RichDrawStyle& style) const
{
    if (!m_laid)
        return;
    Rect area = limit.Intersect(Rect { 0, 0, target.Width(), target.Height() });
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(m_laid->core.layout, &ink, &logical);
    // Glyphs can reach outside their logical box, as italics do, so the bounds join both extents
    // and add two pixels on each side. This keeps the temporary surface small without cutting off
    // ink.
    Rect inkBox { x + m_laid->left + std::min(ink.x, logical.x) - 2, y + std::min(ink.y, 0) - 2,
        x + m_laid->left + std::max(ink.x + ink.width, logical.x + logical.width) + 2,
        y + std::max(ink.y + ink.height, m_laid->height) + 2 };
    area = area.Intersect(inkBox);
    if (area.IsEmpty())
        return;
    auto* region = clip ? static_cast<pixman_region32_t*>(clip->Native()) : nullptr;
    auto inside = [&](int px, int py) { return !region || pixman_region32_contains_point(region, px, py, nullptr); };
    uint8_t* data = target.Data();
    auto pixel = [&](int px, int py) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(data + size_t(py) * size_t(target.Stride()))[px];
    };

    bool selected = style.selectionEnd > style.selectionStart;
    if (selected) {
        for (size_t li = 0; li < m_laid->lines.size(); ++li) {
            const RichLine& line = m_laid->lines[li];
            int from = std::max(style.selectionStart, line.start), to = std::min(style.selectionEnd, line.start + line.length);
            // A selection end beyond the length means the paragraph mark is selected too: length 5
            // with selectionEnd 6. It is drawn on the last line, even when no text there is
            // selected.
            bool pastEnd = li + 1 == m_laid->lines.size() && style.selectionEnd > Length();
            if (to <= from && !pastEnd)
                continue;
            std::vector<std::pair<int, int>> spans;
            if (to > from) {
                PangoLayoutLine* pl = pango_layout_get_line_readonly(m_laid->core.layout, int(li));
                int* ranges = nullptr;
                int n = 0;
                // A selection over mixed left-to-right and right-to-left text can fall into
                // several separate stretches, hence a list of pairs. Pango allocates the list, and
                // g_free releases it.
                pango_layout_line_get_x_ranges(pl, ByteOf(from), ByteOf(to), &ranges, &n);
                PangoRectangle le;
                pango_layout_line_get_extents(pl, nullptr, &le);
                for (int k = 0; k < n; ++k)
                    spans.emplace_back(Px(ranges[2 * k]) + m_laid->left, Px(ranges[2 * k + 1]) + m_laid->left);
                g_free(ranges);
            }
            if (pastEnd) { // the paragraph mark shows as a narrow cell
                int endX = line.left + line.width;
                spans.emplace_back(endX, endX + std::max(2, line.height / 4));
            }
            for (auto [a, b] : spans)
                FillGdiWay(target, Rect { x + a, y + line.top, x + b, y + line.top + line.height }.Intersect(area), clip,
                    style.selectionBack);
        }
    }

    int w = area.Width(), h = area.Height();
    // Cairo clears a new image surface to transparent, so after drawing, alpha 0 marks the pixels
    // the text did not touch. The surface covers just the visible area, and the translation below
    // lines it up with target coordinates.
    cairo_surface_t* ink32 = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(ink32);
    cairo_translate(cr, -area.left, -area.top);
    PangoAttrList* attrs = nullptr;
    if (selected) {
        // Works on a copy, since the stored list must survive for the next draw. ByteOf clamps a
        // selection that runs into the paragraph mark.
        attrs = pango_attr_list_copy(m_laid->attrs);
        ColorRef c = style.selectionText;
        Insert(attrs, pango_attr_foreground_new(guint16(RValue(c) * 257), guint16(GValue(c) * 257), guint16(BValue(c) * 257)),
            ByteOf(style.selectionStart), ByteOf(style.selectionEnd));
        pango_layout_set_attributes(m_laid->core.layout, attrs);
    }
    // Black is for text without a colour attribute, such as units outside every span.
    cairo_set_source_rgb(cr, 0, 0, 0);
    // No pango_cairo_update_layout: the context only moves the layout, and
    // updating would shape every drawn paragraph again.
    cairo_move_to(cr, x + m_laid->left, y);
    pango_cairo_show_layout(cr, m_laid->core.layout);
    if (attrs) {
        // The layout is shared by later queries and draws, so the stored attributes go back in
        // before this draw's copy is released.
        pango_layout_set_attributes(m_laid->core.layout, m_laid->attrs);
        pango_attr_list_unref(attrs);
    }
    cairo_destroy(cr);
    // Cairo may hold back drawing; flush before reading the pixels directly.
    cairo_surface_flush(ink32);
    const uint8_t* src = cairo_image_surface_get_data(ink32);
    int stride = cairo_image_surface_get_stride(ink32);
    for (int py = 0; py < h; ++py) {
        auto* row = reinterpret_cast<const uint32_t*>(src + size_t(py) * size_t(stride));
        auto* out = &pixel(area.left, area.top + py);
        // Without a clip the vector routine does the groups of four and the loop the rest: for a
        // width of 10, eight and then two. With a clip it is passed over, because each inked pixel
        // has to be tested against the region.
        int px = region ? 0 : BlendRowGdiWay(row, out, w);
        while (px < w) {
            uint32_t s = row[px];
            // Pixels without ink are left alone, alpha byte included.
            if ((s >> 24) && (!region || inside(area.left + px, area.top + py)))
                out[px] = BlendGdiWay(s, out[px]);
            ++px;
        }
    }
    cairo_surface_destroy(ink32);
    target.MarkDirty();
}

} // namespace gfx
