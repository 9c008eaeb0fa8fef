/*
 * Lays out text with Pango and measures or draws it for the rest of the layer. Build is the
 * centre: it turns text, font and box into a layout plus a position, and MeasureText,
 * DrawTextCairo, DrawTextGdi and MetricsOf start from its result. Pango objects and remembered
 * sizes are kept per thread, so those paths need no locks; only a generation counter is shared,
 * and it tells each thread that the fonts changed. The remaining functions translate LogFont
 * values, DrawText flags and font names into what Build and Fontconfig take.
 */
#include "platform/gfx/text_engine.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/native.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gfx {
namespace detail {
namespace {

// Fixed font options so text looks the same on every machine: grey
// antialiasing, no hinting, unhinted metrics.
cairo_font_options_t* FixedOptions(bool antialias)
{
    // Both option sets are built on first use and kept for the life of the process. Callers borrow
    // them and must not destroy them.
    static cairo_font_options_t* aa = [] {
        auto* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    static cairo_font_options_t* mono = [] {
        auto* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    return antialias ? aa : mono;
}

// The caller frees the result. The size is absolute, in Pango units of 1/1024 pixel, so 12 px
// becomes 12288 and the context's resolution does not scale it. Sizes below 1 px are raised to 1,
// weight 0 becomes 400 and other weights are held to 100..1000.
PangoFontDescription* DescOf(const FontSpec& f)
{
    auto* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.empty() ? "Noto Sans CJK SC" : f.family.c_str());
    pango_font_description_set_absolute_size(d, std::max(1.0, f.pixelSize) * PANGO_SCALE);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 1000)));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// Text objects of one thread, freed when the thread ends (Pango's own
// default font map would live on in thread storage).
// Fontconfig is set up here, before Pango's font map starts its own
// background initialisation, so that thread only finds it ready.
bool InitFontconfig()
{
    static const bool ready = FcInit();
    return ready;
}

struct ThreadText {
    // Members are initialised in the order they are declared, and that order matters: Fontconfig
    // before the font map, and the surface before the context drawn on it.
    bool fontconfig { InitFontconfig() };
    PangoFontMap* map { pango_cairo_font_map_new() };
    cairo_surface_t* surface { cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1) };
    cairo_t* cr { cairo_create(surface) };
    ~ThreadText()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(map);
    }
};

// Layouts made from this font map belong to the calling thread and should not be handed to
// another.
ThreadText& Thread()
{
    static thread_local ThreadText text;
    return text;
}

} // namespace

Laid::~Laid()
{
    if (layout)
        g_object_unref(layout);
}

// Expects an empty out: the layout pointer is overwritten at the end without releasing an earlier
// one. The context decides how glyphs are measured, so a layout built for one context needs
// pango_cairo_update_layout before it is shown on another.
void Build(Laid& out, cairo_t* cr, const std::wstring& text, const FontSpec& font, const TextBox& box)
{
    PangoContext* ctx = pango_font_map_create_context(Thread().map);
    pango_cairo_update_context(cr, ctx);
    PangoLayout* layout = pango_layout_new(ctx);
    // The layout holds its own reference, so ctx stays valid for the calls below.
    g_object_unref(ctx);
    pango_cairo_context_set_font_options(ctx, FixedOptions(box.antialias));
    pango_cairo_context_set_resolution(ctx, 96);
    // Options and resolution were changed after the layout was created, so it is told to discard
    // what it derived from the context before.
    pango_layout_context_changed(layout);
    auto* desc = DescOf(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    std::wstring shown = text;
    // Each break is replaced by one space, so byte and character offsets still match the caller's
    // text. TextLayout::Lay relies on this when it builds its offset map from the original string.
    if (box.singleLine)
        std::replace_if(shown.begin(), shown.end(), [](wchar_t c) { return c == L'\n' || c == L'\r'; }, L' ');
    std::string utf8 = ToUtf8(shown);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));

    if (font.underline || font.strikeOut) {
        // New attributes cover the whole text by default. The list takes over each attribute
        // inserted, and the layout keeps its own reference to the list.
        auto* attrs = pango_attr_list_new();
        if (font.underline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.strikeOut)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }

    // Pango gets a width only when it has to break or shorten lines. Otherwise the text keeps its
    // natural width, may run past the box, and is aligned by hand further down.
    bool limitWidth = box.width > 0 && (box.wrap || box.trim != Trim::None);
    if (limitWidth) {
        pango_layout_set_width(layout, int(box.width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // One-line text is shortened at its middle or end to fit the width; height 0 asks Pango
        // for a single line.
        if (!box.wrap || box.singleLine) {
            pango_layout_set_ellipsize(layout, box.trim == Trim::Middle ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
            if (box.trim == Trim::None)
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
            if (box.singleLine || !box.wrap)
                pango_layout_set_height(layout, 0);
        } else if (box.trim != Trim::None && box.height > 0) {
            // A wrapped block keeps the lines that fit the height and gets its ellipsis at the
            // end, also for Trim::Middle. Without a height it is wrapped but not shortened.
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, int(box.height * PANGO_SCALE));
        }
        // With a width set, Pango shifts the lines inside it, so out.x must stay at the box's left
        // edge or the shift would be applied twice.
        pango_layout_set_alignment(layout, box.halign == HAlign::Center ? PANGO_ALIGN_CENTER
                : box.halign == HAlign::Right                           ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT);
    }

    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double lw = double(logical.width) / PANGO_SCALE;
    double lh = double(logical.height) / PANGO_SCALE;
    out.extent = { lw, lh, pango_layout_get_line_count(layout) };
    out.x = box.x;
    // Text wider than the box gets a negative shift: 160 px centred in 100 px starts 30 px left of
    // the box.
    if (!limitWidth && box.width > 0) {
        if (box.halign == HAlign::Center)
            out.x += (box.width - lw) / 2;
        else if (box.halign == HAlign::Right)
            out.x += box.width - lw;
    } else if (limitWidth) {
        out.extent.width = std::min(lw, box.width);
    }
    out.y = box.y;
    // As with the width, a taller text hangs over: 30 px centred in 20 px starts 5 px above the
    // box. Without a height limit there is nothing to align against and the text stays at the top.
    if (box.height > 0) {
        if (box.valign == VAlign::Center)
            out.y += (box.height - lh) / 2;
        else if (box.valign == VAlign::Bottom)
            out.y += box.height - lh;
    }
    out.layout = layout;
}

cairo_t* MeasureContext() { return Thread().cr; }

namespace {

// Both limits are needed for a clip; a box with only one of them leaves the text unclipped. A
// Cairo clip can only shrink, so callers use this inside a save/restore pair or on a context they
// discard.
void ClipToBox(cairo_t* cr, const TextBox& box)
{
    if (box.clip && box.width > 0 && box.height > 0) {
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        cairo_clip(cr);
    }
}

} // namespace

// An empty face name leaves the default family of FontSpec in place. FontPixelSize may call back
// here for a positive height, but it then passes a height of -100, which is answered at once, so
// the recursion ends after one level.
FontSpec SpecOf(const LogFont& font)
{
    FontSpec face;
    if (!font.faceName.empty())
        face.family = ToUtf8(font.faceName);
    face.pixelSize = FontPixelSize(font);
    face.weight = font.weight == 0 ? 400 : font.weight;
    face.italic = font.italic != 0;
    face.underline = font.underline != 0;
    face.strikeOut = font.strikeOut != 0;
    return face;
}

namespace {

// Bumped when the font configuration changes, so remembered sizes are not
// served from the fonts before it.
std::atomic<unsigned> g_fontGeneration { 0 };

// Everything of a measure that its size depends on (not where the box is).
struct MeasureKey {
    // A new setting that changes the size must be added here, to the comparison and to the list in
    // MeasureText, which fills these fields in declaration order. Otherwise two different measures
    // would share one remembered size. Vertical alignment and clipping are left out because they
    // do not alter the extent.
    std::wstring text;
    FontSpec font;
    double width { 0 };
    double height { 0 };
    HAlign halign { HAlign::Left };
    bool wrap { false };
    bool singleLine { false };
    Trim trim { Trim::None };
    bool antialias { true };

    bool operator==(const MeasureKey& o) const
    {
        return text == o.text && font.family == o.font.family && font.pixelSize == o.font.pixelSize && font.weight == o.font.weight
            && font.italic == o.font.italic && font.underline == o.font.underline && font.strikeOut == o.font.strikeOut
            && width == o.width && height == o.height && halign == o.halign && wrap == o.wrap && singleLine == o.singleLine
            && trim == o.trim && antialias == o.antialias;
    }
};

struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const
    {
        size_t h = std::hash<std::wstring_view> {}(k.text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string_view> {}(k.font.family));
        mix(std::hash<double> {}(k.font.pixelSize));
        // Packs the flags below the weight so that they cannot overlap it: weight 400 with italic
        // and antialiasing gives 6400 + 8 + 1 = 6409.
        mix(size_t(k.font.weight) << 4 | size_t(k.font.italic) << 3 | size_t(k.font.underline) << 2 | size_t(k.font.strikeOut) << 1
            | size_t(k.antialias));
        mix(std::hash<double> {}(k.width));
        mix(std::hash<double> {}(k.height));
        mix(size_t(k.halign) << 8 | size_t(k.trim) << 4 | size_t(k.wrap) << 1 | size_t(k.singleLine));
        return h;
    }
};

// Controls measure the same texts several times in one paint and again in
// every paint; shaping is most of a measure's cost. The sizes of one thread
// are remembered in two generations: a hit in the older one moves the entry
// to the newer, and when the newer is full the older is dropped, so texts
// still in use stay and the memory is bounded.
class MeasureMemo {
public:
    // The pointer is good only until the next call on the memo, which may drop a whole generation;
    // copy the value at once, as MeasureText does.
    const TextExtent* Find(const MeasureKey& key)
    {
        Refresh();
        if (auto it = m_newer.find(key); it != m_newer.end())
            return &it->second;
        auto it = m_older.find(key);
        if (it == m_older.end())
            return nullptr;
        // Taken by value because Insert may replace m_older, which would destroy the entry the
        // iterator points to.
        TextExtent e = it->second;
        return &Insert(key, e);
    }

    const TextExtent& Insert(const MeasureKey& key, const TextExtent& extent)
    {
        // The check comes before the insertion, so each map holds at most 512 entries and a thread
        // remembers at most 1024.
        if (m_newer.size() >= kGeneration) {
            m_older = std::move(m_newer);
            // A moved-from map has no guaranteed content, so it is emptied explicitly.
            m_newer.clear();
        }
        return m_newer.insert_or_assign(key, extent).first->second;
    }

private:
    static constexpr size_t kGeneration = 512;

    // Runs at the start of Find, so each thread clears its own memo when it next looks something
    // up. If the fonts change between a Find and its Insert, the entry is stored under the old
    // number and goes at the next Find.
    void Refresh()
    {
        unsigned now = g_fontGeneration.load(std::memory_order_relaxed);
        if (now != m_generation) {
            m_newer.clear();
            m_older.clear();
            m_generation = now;
        }
    }

    std::unordered_map<MeasureKey, TextExtent, MeasureKeyHash> m_newer;
    std::unordered_map<MeasureKey, TextExtent, MeasureKeyHash> m_older;
    unsigned m_generation { g_fontGeneration.load(std::memory_order_relaxed) };
};

MeasureMemo& Memo()
{
    static thread_local MeasureMemo memo;
    return memo;
}

} // namespace

TextExtent MeasureText(const std::wstring& text, const FontSpec& font, const TextBox& box)
{
    MeasureKey key { text, font, box.width, box.height, box.halign, box.wrap, box.singleLine, box.trim, box.antialias };
    MeasureMemo& memo = Memo();
    if (const TextExtent* known = memo.Find(key))
        return *known;
    Laid laid;
    Build(laid, MeasureContext(), text, font, box);
    memo.Insert(key, laid.extent);
    return laid.extent;
}

// Save and restore keep the clip and the colour from leaking into the caller's context. The layout
// is built against cr itself, so it fits that context's transformation.
void DrawTextCairo(cairo_t* cr, const std::wstring& text, const FontSpec& font, const TextBox& box, Argb colour)
{
    cairo_save(cr);
    ClipToBox(cr, box);
    Laid laid;
    Build(laid, cr, text, font, box);
    SetSource(cr, colour);
    cairo_move_to(cr, laid.x, laid.y);
    pango_cairo_show_layout(cr, laid.layout);
    cairo_restore(cr);
}

// A null clip means no region limit; otherwise the region is in surface coordinates and is tested
// per covered pixel, on top of the box's own clip.
void DrawTextGdi(Surface& s, const std::wstring& text, const FontSpec& font, const TextBox& box, ColorRef colour,
    const pixman_region32_t* clip)
{
    // Coverage first, then GDI's write: the colour over the covered pixels and
    // an alpha byte of 0, which callers on 32-bit surfaces rely on. The mask
    // covers only the text's ink.
    Laid laid;
    Build(laid, MeasureContext(), text, font, box);
    PangoRectangle ink;
    pango_layout_get_pixel_extents(laid.layout, &ink, nullptr);
    // The ink rectangle is relative to the layout's origin, which may lie between pixels, so a
    // margin is added on both sides. With laid.x 10.6, ink.x 0 and ink width 20, the ink reaches
    // from 10.6 to 30.6 and the mask spans 9 up to 32.
    int x0 = int(std::floor(laid.x)) + ink.x - 1, y0 = int(std::floor(laid.y)) + ink.y - 1;
    int x1 = x0 + ink.width + 3, y1 = y0 + ink.height + 3;
    if (box.clip && box.width > 0 && box.height > 0) {
        // Rounded outwards so that partly covered edge pixels stay in the mask; ClipToBox below
        // then cuts at the exact box.
        x0 = std::max(x0, int(std::floor(box.x)));
        y0 = std::max(y0, int(std::floor(box.y)));
        x1 = std::min(x1, int(std::ceil(box.x + box.width)));
        y1 = std::min(y1, int(std::ceil(box.y + box.height)));
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.Width());
    y1 = std::min(y1, s.Height());
    // Nothing visible remains, and a mask of zero or negative size must not be created.
    if (x1 <= x0 || y1 <= y0)
        return;
    auto* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(mask);
    // Mask pixel (0, 0) stands for surface pixel (x0, y0), so the drawing below can keep using
    // surface coordinates.
    cairo_translate(cr, -x0, -y0);
    ClipToBox(cr, box);
    // The layout was built for the measuring context and has to be adapted to this one.
    pango_cairo_update_layout(cr, laid.layout);
    cairo_move_to(cr, laid.x, laid.y);
    pango_cairo_show_layout(cr, laid.layout);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const uint8_t* m = cairo_image_surface_get_data(mask);
    int mstride = cairo_image_surface_get_stride(mask);
    uint8_t* d = s.Data();
    uint32_t tr = RValue(colour), tg = GValue(colour), tb = BValue(colour);
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(d + size_t(y) * s.Stride());
        for (int x = x0; x < x1; ++x) {
            uint32_t c = m[size_t(y - y0) * mstride + (x - x0)];
            if (!c)
                continue;
            if (clip && !pixman_region32_contains_point(const_cast<pixman_region32_t*>(clip), x, y, nullptr))
                continue;
            uint32_t p = row[x];
            // Blends by coverage with rounding: full coverage 255 gives exactly the text colour,
            // and coverage 128 of 255 over 0 gives 32767 / 255 = 128.
            auto mix = [c](uint32_t t, uint32_t v) { return (t * c + v * (255 - c) + 127) / 255; };
            uint32_t r = mix(tr, (p >> 16) & 0xFF), g = mix(tg, (p >> 8) & 0xFF), b = mix(tb, p & 0xFF);
            row[x] = (r << 16) | (g << 8) | b;
        }
    }
    s.MarkDirty();
    cairo_surface_destroy(mask);
}

// The "x" layout only supplies a context set up like the one used for drawing. That context is
// borrowed from the layout, so laid must outlive its use.
TextMetrics MetricsOf(const FontSpec& font)
{
    Laid laid;
    Build(laid, MeasureContext(), L"x", font, {});
    PangoContext* ctx = pango_layout_get_context(laid.layout);
    auto* desc = DescOf(font);
    PangoFontMetrics* fm = pango_context_get_metrics(ctx, desc, nullptr);
    pango_font_description_free(desc);
    TextMetrics tm;
    tm.ascent = int(std::lround(double(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE));
    tm.descent = int(std::lround(double(pango_font_metrics_get_descent(fm)) / PANGO_SCALE));
    tm.height = tm.ascent + tm.descent;
    // The part of the height beyond the em: ascent 14 and descent 4 at 12 px leave 6. It is not
    // allowed to go below 0.
    tm.internalLeading = std::max(0, tm.height - int(std::lround(font.pixelSize)));
    tm.aveCharWidth = int(std::lround(double(pango_font_metrics_get_approximate_char_width(fm)) / PANGO_SCALE));
    // An estimate, twice the rounded digit width: 6.6 px becomes 7 and then 14.
    tm.maxCharWidth = int(std::lround(double(pango_font_metrics_get_approximate_digit_width(fm)) / PANGO_SCALE)) * 2;
    tm.weight = font.weight;
    pango_font_metrics_unref(fm);
    return tm;
}

// Conflicting flags have a fixed precedence: single line beats word break, centre beats right, and
// the end and word ellipses beat the path ellipsis. measureOnly and stripPrefix are merely
// reported, for the caller to act on.
DrawTextFormat DecodeDrawTextFlags(uint32_t format, TextDialect dialect, const Rect& rect)
{
    DrawTextFormat f;
    TextBox& box = f.box;
    box.x = rect.left;
    box.y = rect.top;
    // Widened first, since the difference of two extreme 32-bit edges does not fit in 32 bits. An
    // empty or inverted rectangle gives a size of 0 or less, which Build treats as no limit.
    box.width = double(int64_t(rect.right) - rect.left);
    box.height = double(int64_t(rect.bottom) - rect.top);
    box.singleLine = (format & DT_SINGLELINE) != 0;
    box.wrap = !box.singleLine && (format & DT_WORDBREAK);
    box.halign = (format & DT_CENTER) ? HAlign::Center : (format & DT_RIGHT) ? HAlign::Right : HAlign::Left;
    if (box.singleLine || dialect == TextDialect::D3dx)
        box.valign = (format & DT_VCENTER) ? VAlign::Center : (format & DT_BOTTOM) ? VAlign::Bottom : VAlign::Top;
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        box.trim = Trim::End;
    else if (format & DT_PATH_ELLIPSIS)
        box.trim = Trim::Middle;
    box.clip = !(format & DT_NOCLIP);
    f.measureOnly = (format & DT_CALCRECT) != 0;
    f.stripPrefix = dialect == TextDialect::Gdi && !(format & DT_NOPREFIX);
    return f;
}

} // namespace detail

bool LoadFontAliases(const std::string& path)
{
    FcConfig* config = FcConfigGetCurrent();
    if (!config)
        return false;
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcFalse))
        return false;
    // Raised only after the rules are loaded; raised earlier, a thread could remember a size from
    // the old fonts under the new number.
    detail::g_fontGeneration.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The substitutions must run before the match, as they apply the configured aliases and fill in
// defaults. Fontconfig picks the closest font, so a result does not prove that the requested face
// is installed. Empty when no family is found.
std::string ResolveFontFamily(const std::wstring& face)
{
    std::string name = detail::ToUtf8(face);
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(""));
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string family;
    FcChar8* fam = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
        family = reinterpret_cast<const char*>(fam);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return family;
}

LogFont SystemIconTitleFont()
{
    LogFont lf;
    lf.height = -12;
    lf.weight = 400;
    lf.charSet = 134;
    lf.quality = 5;
    lf.faceName = L"Microsoft YaHei UI";
    return lf;
}

// A negative height is the em size itself and 0 means 12 px. A positive one is a cell height,
// found by measuring the face at 100 px: if its cell is 145 px there, height 29 gives 29 * 100 /
// 145 = 20 px.
double FontPixelSize(const LogFont& font)
{
    if (font.height < 0)
        return -double(font.height);
    if (font.height == 0)
        return 12;
    // A cell height: scale the em so that ascent + descent fills it.
    detail::FontSpec face = detail::SpecOf(LogFont { .height = -100, .weight = font.weight, .faceName = font.faceName });
    TextMetrics tm = detail::MetricsOf(face);
    double cell = tm.height > 0 ? tm.height : 100;
    return std::max(1.0, font.height * 100.0 / cell);
}

} // namespace gfx
