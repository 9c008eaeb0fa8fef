/*
 * Measures and draws text through Direct3D, Direct2D or GDI+, with plain GDI as the fallback,
 * depending on what the given CxGraphics reports. LayoutText breaks plain text into lines and
 * DrawMarkupText does so for text with tags; with DT_CALCRECT both write the size into the
 * rectangle instead of drawing. When a block needs alignment, each first calls itself in that
 * measuring form and then places the result. The text colour travels in the brush of the
 * CxGraphics, and routines that change it put it back. The last functions are helpers that work
 * directly on a window or a GDI+ Graphics.
 */
#include "uilib/paint/text_draw.h"

#include "uilib/base/file_helpers.h"
#include "uilib/paint/image_draw.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/screen_dc.h"
#include "platform/ui/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

namespace UiLib {
namespace {

using namespace gfx;

// The caller's font holder, or one made from the paint context for this call.
class HolderScope {
public:
    HolderScope(CxGraphics* g, CxDrawCache* given) : m_cache(given)
    {
        // An own holder is made only when the caller gave none; without a g as well, get() returns
        // null.
        if (!m_cache && g) {
            m_own.Create(g);
            m_cache = &m_own;
        }
    }
    // Touches only the holder made here; a font in the caller's holder stays for later calls.
    ~HolderScope() { m_own.ReleaseGdiFont(); }
    CxDrawCache* get() const { return m_cache; }

private:
    CxDrawCache m_own;
    CxDrawCache* m_cache;
};

// Made on the first call and kept. A failed creation is not tried again, so callers test for null.
d2d::WriteFactory* WriteFactory()
{
    static d2d::WriteFactory* factory = [] {
        d2d::WriteFactory* f = nullptr;
        d2d::DWriteCreateFactory(0, &f);
        return f;
    }();
    return factory;
}

// Adds first and cuts fractions afterwards: x 1.5 with a width of 2 gives the edges 1 and 3.
Rect ToIntRect(const RectF& r)
{
    return { int32_t(r.x), int32_t(r.y), int32_t(r.x + r.width), int32_t(r.y + r.height) };
}

// Appends without following a link of that name (the folder is shared by all
// users) and keeps the file to its owner.
void AppendDump(const std::string& text)
{
    std::string path = WideToUtf8(TextDumpPath());
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the data, so the loop goes on from done; an error or a 0
        // ends it and the rest is dropped.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

// The primary monitor, else the first one, else a fixed size, so that measuring has a non-empty
// area even without monitors.
CxRect DesktopRect()
{
    for (const StMonitorInfo& m : GetMonitorSource()->Monitors())
        if (m.primary)
            return m.rect;
    auto all = GetMonitorSource()->Monitors();
    return all.empty() ? CxRect(0, 0, 1920, 1080) : all.front().rect;
}

// Measures a fixed sample of a tall CJK character and a letter with a descender, so the line
// height does not depend on the text. known is a lower limit, such as the height found by an
// earlier measuring pass.
int LineHeightOf(CxGraphics* g, CxDrawCache* cache, int known)
{
    Size s = MeasurePrefix(g, L"测g", 2, cache, false);
    return std::max(known, s.cy);
}

} // namespace

std::wstring TextDumpPath() { return GetTempDir() + L"UiLib.Dump"; }

bool IsPlainTextFormat(uint32_t flags)
{
    return !HasFormatBits(flags, kJustifyChars) && !HasFormatBits(flags, kJustifyWords) && !HasFormatBits(flags, kTwoLines);
}

// Measuring, or drawing without a sprite, goes straight to the font; otherwise the draw is wrapped
// in the sprite's Begin and End. Returns the font's result, or 0 when an argument is null or Begin
// fails.
int D3DDrawText(CxGraphics* g, d3d::Font9* font, d3d::Sprite9* sprite, const wchar_t* text, int length, Rect* rect, uint32_t flags,
    CxArgb colour)
{
    if (!font || !text || !rect)
        return 0;
    std::wstring s(text, size_t(std::max(0, length)));
    if ((flags & DT_CALCRECT) || !sprite)
        return font->DrawTextW(nullptr, s, length, rect, flags, colour.GetValue());
    int drawn = 0;
    if (sprite->Begin(d3d::D3DXSPRITE_ALPHABLEND) == S_OK) {
        if (g && g->IsD3D()) {
            d3d::Device9* device = g->GetD3DRender()->GetDevice();
            // Set after Begin, which sets blend states of its own. Alpha gets a separate rule,
            // source + target * (1 - source): a source alpha of 0.5 on an empty target stays 0.5,
            // where blending it like the colour would leave 0.25.
            device->SetRenderState(d3d::D3DRS_SEPARATEALPHABLENDENABLE, 1);
            device->SetRenderState(d3d::D3DRS_SRCBLENDALPHA, d3d::D3DBLEND_ONE);
            device->SetRenderState(d3d::D3DRS_DESTBLENDALPHA, d3d::D3DBLEND_INVSRCALPHA);
            device->SetRenderState(d3d::D3DRS_BLENDOPALPHA, d3d::D3DBLENDOP_ADD);
        }
        // The ellipsis flags are dropped for this sprite draw only; the direct path above passes
        // them on.
        drawn = font->DrawTextW(sprite, s, length, rect, flags & ~(DT_PATH_ELLIPSIS | DT_END_ELLIPSIS), colour.GetValue());
        sprite->End();
    }
    return drawn;
}

void DrawTextD3D(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const RectF& layout, uint32_t flags)
{
    if (!cache)
        return;
    Rect r = ToIntRect(layout);
    D3DDrawText(g, cache->GetD3DFont(), cache->GetD3DSprite(), text, length, &r, flags, g->Brush().GetColor());
}

// The text format belongs to the cache and outlives the call, so alignment and wrapping are set
// anew each time and trimming is cleared at the end. Draws nothing without a target or a format.
void DrawTextD2D(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const RectF& layout, uint32_t flags)
{
    d2d::RenderTarget* target = g->GetD2DRender() ? g->GetD2DRender()->GetTarget() : nullptr;
    d2d::TextFormat* format = cache ? cache->GetD2DTextFormat() : nullptr;
    if (!target || !format)
        return;
    d2d::SolidColorBrush* brush = nullptr;
    if (target->CreateSolidColorBrush(UiToD2DColor(g->Brush().GetColor()), &brush) != S_OK)
        return;
    // In DirectWrite the paragraph alignment is the vertical one and the text alignment the
    // horizontal one. DT_BOTTOM wins over DT_VCENTER, and DT_RIGHT over DT_CENTER.
    format->SetParagraphAlignment((flags & DT_BOTTOM) ? d2d::DWRITE_PARAGRAPH_ALIGNMENT_FAR
            : (flags & DT_VCENTER)                    ? d2d::DWRITE_PARAGRAPH_ALIGNMENT_CENTER
                                                      : d2d::DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    format->SetTextAlignment((flags & DT_RIGHT) ? d2d::DWRITE_TEXT_ALIGNMENT_TRAILING
            : (flags & DT_CENTER)               ? d2d::DWRITE_TEXT_ALIGNMENT_CENTER
                                                : d2d::DWRITE_TEXT_ALIGNMENT_LEADING);
    format->SetWordWrapping((flags & DT_SINGLELINE) ? d2d::DWRITE_WORD_WRAPPING_NO_WRAP : d2d::DWRITE_WORD_WRAPPING_WRAP);
    d2d::Trimming trimming;
    d2d::InlineObject* sign = nullptr;
    if ((flags & DT_END_ELLIPSIS) && WriteFactory()) {
        trimming.granularity = d2d::DWRITE_TRIMMING_GRANULARITY_CHARACTER;
        WriteFactory()->CreateEllipsisTrimmingSign(format, &sign);
    }
    format->SetTrimming(&trimming, sign);
    // The format holds its own reference to the sign, so the one from the creation is given back
    // here.
    if (sign)
        sign->Release();
    target->DrawText(std::wstring(text, size_t(std::max(0, length))), format,
        { layout.x, layout.y, layout.x + layout.width, layout.y + layout.height }, brush);
    // MeasureString builds its layouts from the same cached format, and these must not inherit
    // this call's trimming.
    d2d::Trimming none;
    format->SetTrimming(&none, nullptr);
    brush->Release();
}

// Used by DrawString when no GDI+ font is at hand: one line in the default font, centred
// vertically. The caller's flags do not reach this function.
void DrawTextGdi(CxGraphics* g, const std::wstring& text, const Rect& rect, CxWndContext* context)
{
    HDC dc = g->GetHdc();
    if (!dc)
        return;
    LogFont lf = g->DefaultFont();
    if (PaintIsFlagSet(context))
        lf.faceName = L"NSimSun";
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    CxArgb c = g->Brush().GetColor();
    SetTextColor(dc, Rgb(c.GetR(), c.GetG(), c.GetB()));
    int mode = SetBkMode(dc, TRANSPARENT);
    // A copy, because DrawTextW takes a rectangle it may write to and the caller's is const.
    Rect r = rect;
    DrawTextW(dc, text, &r, DT_SINGLELINE | DT_VCENTER);
    SetBkMode(dc, mode);
    // GDI does not delete an object that is still selected into a DC, so the old font goes back in
    // first.
    SelectObject(dc, old);
    DeleteObject(font);
    g->ReleaseHdc(dc);
}

// The GDI+ branch takes its alignment from g->Format() and not from flags, so a caller that wants
// alignment there has to set up that object first, as DrawTextSimple does.
void DrawString(CxGraphics* g, CxWndContext* context, const wchar_t* text, int length, CxDrawCache* cache, const RectF& layout,
    uint32_t flags)
{
    if (!g || !text || length <= 0)
        return;
    if (g->IsD3D())
        DrawTextD3D(g, text, length, cache, layout, flags);
    else if (g->IsD2D())
        DrawTextD2D(g, text, length, cache, layout, flags);
    else if (cache && cache->GetGdiFont())
        g->DrawString(std::wstring(text, size_t(length)), cache->GetGdiFont(), layout, g->Format(), &g->Brush());
    else
        DrawTextGdi(g, std::wstring(text, size_t(length)), ToIntRect(layout), context);
}

// Writes the extent with the layout's corner as its origin; the widths carry one spare pixel.
// Empty text succeeds with a size of 0. False means that out is null or that nothing could
// measure, and out then keeps its value.
bool MeasureString(CxGraphics* g, const wchar_t* text, int length, CxDrawCache* cache, const RectF& layout,
    const StringFormat* format, RectF* out, uint32_t flags)
{
    if (!out)
        return false;
    if (!g || !text || length <= 0) {
        *out = { layout.x, layout.y, 0, 0 };
        return true;
    }
    HolderScope holder(g, cache);
    cache = holder.get();
    // Of the caller's flags only DT_SINGLELINE is passed on, so alignment and ellipsis do not
    // influence the measure.
    uint32_t measure = DT_CALCRECT | DT_WORDBREAK | (flags & DT_SINGLELINE);
    std::wstring s(text, size_t(length));
    if (g->IsD3D()) {
        d3d::Font9* font = cache->GetD3DFont();
        if (!font)
            return false;
        Rect r = ToIntRect(layout);
        int width = 0, height = 0;
        if (s.back() == L' ') {
            // The 3-D font leaves a trailing space out of the extent.
            Rect a = r, b = r;
            // Measures with a 0 appended and takes the width of a lone 0 off again: 31 for the
            // longer text and 7 for the digit leave 24, trailing space included.
            font->DrawTextW(nullptr, s + L"0", -1, &a, measure, 0);
            font->DrawTextW(nullptr, L"0", -1, &b, measure, 0);
            width = a.Width() - b.Width();
            height = a.Height();
        } else {
            font->DrawTextW(nullptr, s, -1, &r, measure, 0);
            width = r.Width();
            height = r.Height();
        }
        *out = { layout.x, layout.y, float(width + 1), float(height + 1) };
        return true;
    }
    if (g->IsD2D()) {
        d2d::TextFormat* f = cache->GetD2DTextFormat();
        d2d::TextLayout* laid = nullptr;
        if (!f || !WriteFactory() || WriteFactory()->CreateTextLayout(s, f, layout.width, layout.height, &laid) != S_OK)
            return false;
        // The width with trailing whitespace is used below, in line with the other two back ends,
        // so a run that ends in a space still advances by it.
        d2d::TextMetrics m;
        laid->GetMetrics(&m);
        laid->Release();
        *out = { layout.x, layout.y, std::ceil(m.widthIncludingTrailingWhitespace) + 1, std::ceil(m.height) };
        return true;
    }
    RectF bounds;
    Font* font = cache->GetGdiFont();
    // A copy of the caller's format is changed, so the extra flags stay inside this call.
    std::unique_ptr<StringFormat> fmt(format ? format->Clone() : new StringFormat());
    if (flags & DT_SINGLELINE)
        fmt->SetFormatFlags(fmt->GetFormatFlags() | StringFormatFlagsNoWrap);
    fmt->SetFormatFlags(fmt->GetFormatFlags() | StringFormatFlagsMeasureTrailingSpaces);
    if (font && g->MeasureString(s, font, layout, fmt.get(), &bounds) == Ok) {
        *out = { layout.x, layout.y, std::ceil(bounds.width) + 1, std::ceil(bounds.height) };
        return true;
    }
    // Read before the GDI fallback touches g, so the dump reports the state left by the GDI+
    // attempt.
    int status = int(g->GetLastStatus());
    HDC dc = g->GetHdc();
    Rect r = ToIntRect(layout);
    bool measured = false;
    if (dc) {
        HFONT hf = CreateFontIndirectW(&g->DefaultFont());
        HGDIOBJ old = SelectObject(dc, hf);
        // DrawTextW returns the text height, and 0 stands for failure.
        measured = DrawTextW(dc, s, &r, measure) != 0;
        SelectObject(dc, old);
        DeleteObject(hf);
        g->ReleaseHdc(dc);
    }
    if (measured) {
        *out = { float(r.left), float(r.top), float(r.Width() + 1), float(r.Height()) };
        return true;
    }
    // Saved first, because writing the dump makes system calls that can change errno.
    int error = errno;
    Rect lr = ToIntRect(layout);
    AppendDump(FormatString("Text=%s length=%d left=%d,top=%d,right=%d,bottom=%d error code=%d\r\n", WideToUtf8(s).c_str(), length,
        lr.left, lr.top, lr.right, lr.bottom, error));
    AppendDump(FormatString("high=%d lfFaceName=%s lstState=%d\r\n", g->DefaultFont().height,
        WideToUtf8(g->DefaultFont().faceName).c_str(), status));
    return false;
}

namespace {
// FitTextLength with the whole text's width already measured.
int FitFromWhole(CxGraphics* g, int width, const wchar_t* text, int length, CxDrawCache* cache, int whole)
{
    // A text that measures nothing (no font, only breaks) fits whole; the
    // guesses below would divide by it.
    if (whole <= 0 || whole < width)
        return length;
    // Proportional guess: 50 characters measure 400 and 100 is available, which gives 12.5,
    // rounded to 13.
    int guess = int(std::lround(double(width) * length / whole));
    for (;;) {
        int w = MeasurePrefix(g, text, guess, cache, true).cx;
        if (w <= width || w <= 0)
            break;
        // Scales the guess down by the measured excess: if 13 characters take 110, the next guess
        // is 100 * 13 / 110 = 11.8, so 12. A guess that does not shrink ends the loop, and the
        // result can then still be slightly too wide.
        int next = int(std::lround(double(width) * guess / w));
        if (next >= guess)
            break;
        guess = next;
    }
    return guess;
}
} // namespace

// An estimate of how many leading characters fit, not a guaranteed maximum. A negative width, null
// text or a length of 0 gives 0.
int FitTextLength(CxGraphics* g, int width, const wchar_t* text, int length, CxDrawCache* cache)
{
    if (width < 0 || length <= 0 || !text)
        return 0;
    return FitFromWhole(g, width, text, length, cache, MeasurePrefix(g, text, length, cache, true).cx);
}

// The shadow goes first so that the text covers it: one pixel right and down, in the inverted
// colour at alpha 100. Black text gets a white shadow. The brush has its old colour again before
// the second draw.
void DrawShadowText(CxGraphics* g, CxWndContext* context, CxDrawCache* cache, const RectF& rect, const std::wstring& text, uint32_t flags)
{
    CxArgb c = g->Brush().GetColor();
    g->Brush().SetColor(CxArgb(100, 255 - c.GetR(), 255 - c.GetG(), 255 - c.GetB()));
    DrawString(g, context, text.c_str(), int(text.size()), cache, { rect.x + 1, rect.y + 1, rect.width, rect.height }, flags);
    g->Brush().SetColor(c);
    DrawString(g, context, text.c_str(), int(text.size()), cache, rect, flags);
}

// Eight faint copies, one pixel away in each direction, in the inverted colour at alpha 30. They
// add up where they overlap, which makes the halo stronger close to the strokes; the text itself
// comes last.
void DrawGlowText(CxGraphics* g, CxWndContext* context, CxDrawCache* cache, const RectF& rect, const std::wstring& text, uint32_t flags)
{
    static constexpr int kShift[8][2] = { { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 } };
    CxArgb c = g->Brush().GetColor();
    g->Brush().SetColor(CxArgb(30, 255 - c.GetR(), 255 - c.GetG(), 255 - c.GetB()));
    for (const auto& s : kShift)
        DrawString(g, context, text.c_str(), int(text.size()), cache, { rect.x + s[0], rect.y + s[1], rect.width, rect.height }, flags);
    g->Brush().SetColor(c);
    DrawString(g, context, text.c_str(), int(text.size()), cache, rect, flags);
}

// With DT_CALCRECT only rect's right and bottom are changed, and they stay as they are if the
// measure fails. Otherwise the text is drawn in colour. Both ways return the height of rect.
int DrawTextSimple(CxGraphics* g, CxArgb colour, Rect* rect, const std::wstring& text, uint32_t flags, CxDrawCache* cache)
{
    if (!g || !rect || text.empty())
        return 0;
    HolderScope holder(g, cache);
    cache = holder.get();
    if (flags & DT_CALCRECT) {
        RectF out;
        bool single = flags & DT_SINGLELINE;
        // A single line is measured in a box of 100000, so the rectangle's present width cannot
        // limit it.
        RectF box { float(rect->left), float(rect->top), single ? 100000.0f : float(rect->Width()), 100.0f };
        StringFormat nowrap(StringFormatFlagsNoWrap);
        if (MeasureString(g, text.c_str(), int(text.size()), cache, box, &nowrap, &out, flags)) {
            rect->right = rect->left + int(std::ceil(out.width));
            rect->bottom = rect->top + int(std::ceil(out.height));
        }
        return rect->Height();
    }
    CxArgb old = g->Brush().GetColor();
    g->Brush().SetColor(colour);
    RectF box { float(rect->left), float(rect->top), float(rect->Width()), float(rect->Height()) };
    StringFormat* sf = g->Format();
    // GDI+ ignores the DT_ flags, so here they are translated into the shared StringFormat before
    // the draw. The Direct3D and Direct2D paths read the flags themselves.
    if (!g->IsD3D() && !g->IsD2D() && cache->GetGdiFont() && sf) {
        int oldFlags = sf->GetFormatFlags();
        StringTrimming oldTrim = sf->GetTrimming();
        sf->SetLineAlignment((flags & DT_VCENTER) ? StringAlignmentCenter : (flags & DT_BOTTOM) ? StringAlignmentFar : StringAlignmentNear);
        sf->SetAlignment((flags & DT_CENTER) ? StringAlignmentCenter : (flags & DT_RIGHT) ? StringAlignmentFar : StringAlignmentNear);
        if (flags & DT_SINGLELINE)
            sf->SetFormatFlags(oldFlags | StringFormatFlagsNoWrap);
        if (flags & DT_END_ELLIPSIS)
            sf->SetTrimming(StringTrimmingEllipsisCharacter);
        DrawString(g, nullptr, text.c_str(), int(text.size()), cache, box, flags);
        sf->SetFormatFlags(oldFlags & ~StringFormatFlagsNoWrap);
        sf->SetTrimming(oldTrim);
        sf->SetAlignment(StringAlignmentNear);
        sf->SetLineAlignment(StringAlignmentFar);
    } else {
        DrawString(g, nullptr, text.c_str(), int(text.size()), cache, box, flags);
    }
    g->Brush().SetColor(old);
    return rect->Height();
}

namespace {

struct EngineResult {
    int lineHeight { 0 };
    int lines { 0 };
    int maxWidth { 0 };
    int lastTop { 0 };
    int textEnd { 0 };
};

// Draws the lines of the two-line mode, each centred on its own when asked.
void DrawDeferred(CxGraphics* g, CxWndContext* context, CxDrawCache* cache, const std::vector<StDeferredLine>& lines,
    const Rect& target, uint32_t flags)
{
    CxArgb old = g->Brush().GetColor();
    for (const StDeferredLine& d : lines) {
        // Centring adds half of the free room: a target of 100 and a line of 40 start 30 further
        // right. For right alignment the max keeps a line wider than the target from starting left
        // of its own edge.
        int x = d.rect.left;
        if (flags & DT_CENTER)
            x += (target.right - target.left - d.width) / 2;
        else if (flags & DT_RIGHT)
            x = std::max(d.rect.left, target.right - d.width);
        g->Brush().SetColor(d.colour);
        DrawString(g, context, d.text.c_str(), int(d.text.size()), cache,
            { float(x), float(d.rect.top), float(target.right - x), float(d.rect.Height()) }, DT_NOCLIP);
    }
    g->Brush().SetColor(old);
}

bool IsBreakChar(wchar_t c) { return c == L'\n' || c == L'\r'; }

} // namespace

// Each round of the main loop finds the prefix of the remaining text that forms a line, hands it
// to DrawTextLine and moves on by the characters used. Measuring takes the same way, with
// DrawTextLine filling maxWidth. Returns the height of one line, not of the block; rect is written
// only when measuring or when there is nothing to lay out.
int LayoutText(CxGraphics* g, const CxTextBlock* style, CxWndContext* context, Rect* rect, const std::wstring& text, int* lineCount,
    uint32_t flags, bool shadow, CxDrawCache* cache)
{
    if (!rect)
        return 0;
    // Nothing to lay out collapses rect to its top left corner, so a caller that sizes by it gets
    // 0 x 0.
    if (text.empty() || !g) {
        rect->right = rect->left;
        rect->bottom = rect->top;
        return 0;
    }
    HolderScope holder(g, cache);
    cache = holder.get();
    StTextFormat format = MakeTextFormat(flags);
    CxRect target(rect->left, rect->top, rect->right, rect->bottom);
    int knownHeight = 0;
    // A block can be placed only when its size is known, so the function measures itself first.
    // DT_RIGHT and DT_BOTTOM are removed for that call so that it does not ask for alignment
    // again.
    if (format.NeedsAlignment()) {
        Rect m { 0, 0, format.multiLine ? target.Width() : 100000, 100 };
        int lh = LayoutText(g, style, context, &m, text, nullptr, (flags & ~(DT_RIGHT | DT_BOTTOM)) | DT_CALCRECT, false, cache);
        int lhOut = lh;
        AlignTextBlock(CxRect(m.left, m.top, m.right, m.bottom), lh, format, target, lhOut, flags);
        knownHeight = lhOut;
    }
    int lineHeight = LineHeightOf(g, cache, knownHeight);
    int gap = style ? style->lineSpacing : 0;
    // Measured once up front, as the width is needed for each line that keeps room for the dots.
    int dotsWidth = (flags & DT_END_ELLIPSIS) ? MeasurePrefix(g, L"...", 3, cache, false).cx : 0;
    bool runModes = format.runCentred || format.letterRuns || (style && style->runGap > 0);
    CxRect lineTarget = target;
    // A single line that is only measured gets practically no right limit, so its full width comes
    // out; when drawn it ends at the target's edge.
    if (!format.multiLine)
        lineTarget.right = format.drawing ? target.right : target.left + 100000;

    const wchar_t* all = text.c_str();
    int n = int(text.size());
    int pos = 0;
    StLineFlags lf;
    CxPoint pen(target.left, target.top);
    int maxWidth = 0, maxLineHeight = lineHeight, lastTop = target.top;
    std::vector<StDeferredLine> deferred;
    while (pos < n) {
        if (format.lineLimit && lf.lines >= format.limit)
            break;
        // The first line is drawn even if it is too tall for the target; later ones only if they
        // fit in full.
        if (format.drawing && lf.lines > 0 && pen.y + lineHeight > target.bottom)
            break;
        // A line is the last one if the next would not fit: with a height of 20, no gap and a
        // bottom of 50, the line at 20 is last because 20 + 40 > 50. Only a last line keeps room
        // for the dots.
        bool last = !format.multiLine || (format.lineLimit && lf.lines == format.limit - 1)
            || (format.drawing && pen.y + 2 * lineHeight + gap > target.bottom);
        StLineState line;
        line.ellipsisReserve = (flags & DT_END_ELLIPSIS) && last;
        line.dotsWidth = dotsWidth;
        lf.overflow = lf.endedWithFeed = lf.empty = false;
        const wchar_t* ls = all + pos;
        int avail = n - pos;
        int i = 0, consumed = -1;
        // Shortcut for long text: an estimate puts i close to the break, so the character loop
        // below does not have to measure each prefix from the start. The run modes go without it
        // and walk from the first character.
        if (format.fitLength && !runModes) {
            int seg = 0;
            while (seg < avail && (!format.multiLine || !IsBreakChar(ls[seg])))
                ++seg;
            // Negative when the dots are wider than the line; k then stays -1 and the loop starts
            // at the first character.
            int room = lineTarget.Width() - (line.ellipsisReserve ? dotsWidth : 0);
            int k = -1, wholeWidth = 0;
            if (seg > 0) {
                // A piece that fits whole needs no guess: one measure gives the line.
                Size s = MeasurePrefix(g, ls, seg, cache, true);
                wholeWidth = s.cx;
                if (s.cx <= room) {
                    line.prefix = line.candidate = { seg, s.cx, s.cy };
                    // i becomes seg, which puts the loop below on the break character or at the
                    // end of the text.
                    k = seg;
                }
            }
            if (k < 0 && room >= 0)
                k = std::min(FitFromWhole(g, room, ls, seg, cache, wholeWidth), seg) - 1;
            // Otherwise start just below the guess, so the step below still sees a fit.
            while (k > 0 && k < seg) {
                Size s = MeasurePrefix(g, ls, k, cache, !format.multiLine);
                if (s.cx + (line.ellipsisReserve ? dotsWidth : 0) <= lineTarget.Width()) {
                    // Prefix and candidate are seeded with the fitting piece, so the loop can go
                    // on from k as if it had walked there.
                    line.prefix = line.candidate = { k, s.cx, s.cy };
                    break;
                }
                --k;
            }
            i = std::max(0, k);
        }
        for (; i < avail; ++i) {
            wchar_t c = ls[i];
            if (IsBreakChar(c)) {
                if (format.multiLine) {
                    // CR and LF together are one break: with CR at i and LF behind it, i + 2
                    // characters are used up.
                    consumed = i + 1 + (c == L'\r' && i + 1 < avail && ls[i + 1] == L'\n' ? 1 : 0);
                    lf.endedWithFeed = true;
                    // The size is left at 0 here; the text before the break is measured once after
                    // the loop.
                    line.prefix = { i, 0, 0 };
                    break;
                }
                // A single line does not end at a break character. It gets no step of its own, but
                // the longer prefixes still contain it.
                continue;
            }
            Size s = MeasurePrefix(g, ls, i + 1, cache, !format.multiLine);
            line.prefix = { i + 1, s.cx, s.cy };
            if (DecideLineBreak(line, lf, format, lineTarget, ls + i, ls, style))
                break;
        }
        if (lf.overflow && line.prefix.count == 0) {
            // Not even one character fits: it takes the line, so the text moves on.
            Size s = MeasurePrefix(g, ls, 1, cache, false);
            line.prefix = { 1, s.cx, s.cy };
        }
        // A break has already set consumed to a position behind itself. After an overflow only the
        // prefix that stays on the line counts, so the rest opens the next one; otherwise it is
        // the loop's index.
        if (consumed < 0)
            consumed = lf.overflow ? line.prefix.count : i;
        if (lf.endedWithFeed && line.prefix.count > 0) {
            Size s = MeasurePrefix(g, ls, line.prefix.count, cache, true);
            line.width = s.cx;
            line.height = s.cy;
        }
        pen.x = target.left;
        lastTop = pen.y;
        // A copy goes into DrawTextLine, so the step to the next line stays at lineHeight whatever
        // that call does with it.
        int lh = lineHeight;
        DrawTextLine(g, context, style, pen, lineTarget, cache, line, lf, format, ls, nullptr, maxLineHeight, lh, maxWidth, false,
            &deferred, shadow);
        lf.lines++;
        // At least one character per round, so the loop ends even when nothing was consumed.
        pos += std::max(1, consumed);
        pen.y += lineHeight + gap;
        if (last && pos < n)
            break;
    }
    if (format.drawing && !deferred.empty())
        DrawDeferred(g, context, cache, deferred, { target.left, target.top, target.right, target.bottom }, flags);
    if (!format.drawing) {
        if (format.multiLine) {
            rect->right = rect->left + maxWidth + 2;
            // Gaps lie only between lines: 3 lines of 20 with a gap of 4 give 60 + 8 + 2 = 70.
            rect->bottom = rect->top + lf.lines * lineHeight + std::max(0, lf.lines - 1) * gap + 2;
        } else {
            rect->bottom = lastTop + lineHeight;
            rect->right = rect->left + maxWidth + 1;
            if (lineCount)
                *lineCount = lineHeight > 0 ? (rect->bottom - rect->top) / lineHeight : 0;
        }
    }
    if (lineCount && format.multiLine)
        *lineCount = lf.lines;
    return lineHeight;
}

namespace {

bool IsOpen(wchar_t c) { return c == L'<' || c == L'{'; }
bool IsClose(wchar_t c) { return c == L'>' || c == L'}'; }

// A tag at i: its letter, whether it closes, its argument and the index after
// it; false when the text there is not a tag.
bool ReadTag(const std::wstring& t, size_t i, wchar_t& letter, bool& closing, std::wstring& arg, size_t& after)
{
    if (i >= t.size() || !IsOpen(t[i]))
        return false;
    size_t j = i + 1;
    closing = j < t.size() && t[j] == L'/';
    if (closing)
        ++j;
    // A tag name is one lower-case letter; other text behind a bracket is left as text.
    if (j >= t.size() || t[j] < L'a' || t[j] > L'z')
        return false;
    letter = t[j++];
    size_t end = j;
    // Either closing bracket ends the tag, whichever one opened it. Without one up to the end of
    // the text, the bracket is ordinary text.
    while (end < t.size() && !IsClose(t[end]))
        ++end;
    if (end >= t.size())
        return false;
    // The letter must be followed by a space or the closing bracket: <b> and <c #FF8000> are tags,
    // <br> is not. The argument starts behind that one space.
    if (j < end && t[j] != L' ')
        return false;
    arg = j < end ? t.substr(j + 1, end - j - 1) : std::wstring();
    after = end + 1;
    return true;
}

std::wstring ReplaceLineBreakCodes(std::wstring text)
{
    // Replaces the typed sequence of backslash, n, backslash, r with one real line feed; a typed
    // backslash and n alone stay as they are.
    ReplaceAll(text, L"\\n\\r", L"\n");
    return text;
}

// Skips # signs and spaces, then reads digits up to the first other character: "#12" and "12px"
// both give 12, while "-5" or an empty argument gives the fallback.
int DecimalArg(const std::wstring& a, int fallback)
{
    size_t i = 0;
    while (i < a.size() && (a[i] == L'#' || a[i] == L' '))
        ++i;
    if (i >= a.size() || a[i] < L'0' || a[i] > L'9')
        return fallback;
    return int(std::wcstol(a.c_str() + i, nullptr, 10));
}

} // namespace

// Uses the same ReadTag as DrawMarkupText, so both agree on what a tag is, and a bracket that
// opens none is kept.
std::wstring StripMarkup(const std::wstring& raw)
{
    std::wstring text = ReplaceLineBreakCodes(raw);
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        wchar_t letter;
        bool closing;
        std::wstring arg;
        size_t after;
        if (ReadTag(text, i, letter, closing, arg, after)) {
            i = after;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

// Walks the text once; tags change font, colour or indent for what follows, and words are placed
// at x, y as soon as their width is known. linkCount holds the capacity on entry and the number of
// recorded areas on return. The caller's cache is not used, because the font can change inside the
// text. Returns the normal line height.
int DrawMarkupText(CxGraphics* g, const CxTextBlock* style, CxWndContext* context, Rect* rect, const std::wstring& raw,
    StLinkArea* links, int* linkCount, uint32_t flags, bool shadow, CxDrawCache*)
{
    int capacity = linkCount ? *linkCount : 0;
    if (linkCount)
        *linkCount = 0;
    if (!g || !rect || raw.empty() || rect->left == rect->right || rect->top == rect->bottom)
        return 0;
    std::wstring text = ReplaceLineBreakCodes(raw);
    StTextFormat format = MakeTextFormat(flags);
    CxRect target(rect->left, rect->top, rect->right, rect->bottom);
    if (format.NeedsAlignment()) {
        Rect m { 0, 0, format.multiLine ? target.Width() : 100000, 100 };
        // Measures the block for the alignment below. No link array is passed, so areas are
        // recorded only by the pass that knows the final position.
        int lh = DrawMarkupText(g, style, context, &m, raw, nullptr, nullptr, (flags & ~(DT_RIGHT | DT_BOTTOM)) | DT_CALCRECT, false, nullptr);
        int out = lh;
        AlignTextBlock(CxRect(m.left, m.top, m.right, m.bottom), lh, format, target, out, flags);
    }
    if (!format.multiLine)
        target.right = target.left + 100000;
    // Font and colour are changed on g itself during the walk, so both are kept here and written
    // back at the end.
    LogFont base = g->DefaultFont();
    CxArgb baseColour = g->Brush().GetColor();
    LogFont font = base;
    CxArgb colour = baseColour;
    auto holder = std::make_unique<CxDrawCache>();
    // Has to follow each change of font: the new font goes into g before Create(g) builds the
    // holder, and the old GDI font is released first.
    auto refont = [&] {
        holder->ReleaseGdiFont();
        g->DefaultFont() = font;
        holder = std::make_unique<CxDrawCache>();
        holder->Create(g);
    };
    refont();
    int lineHeight = LineHeightOf(g, holder.get(), 0);
    int gap = style ? style->lineSpacing : 0;
    int x = target.left, y = target.top, indent = 0, line = 0, maxWidth = 0, rowHeight = lineHeight;
    bool inLink = false, stop = false;
    int linkStartX = 0, dataNumber = 0, recorded = 0, firstOfLink = 0;
    std::wstring linkText;
    auto recordArea = [&](int right) {
        // Areas beyond the capacity are dropped without notice. The text of a link is not known
        // yet at this point; the closing tag supplies it.
        if (!links || recorded >= capacity)
            return;
        StLinkArea& a = links[recorded++];
        a = StLinkArea {};
        a.line = line;
        a.data = dataNumber;
        a.rect = CxRect(linkStartX, y, right, y + rowHeight);
    };
    auto newLine = [&] {
        // Recorded before y moves on, so a link that runs over two rows gets one area on each of
        // them.
        if (inLink && x > linkStartX)
            recordArea(x);
        maxWidth = std::max(maxWidth, x - target.left);
        ++line;
        y += rowHeight + gap;
        // A larger font or inline box raises only its own row; the next starts at the normal
        // height again.
        rowHeight = lineHeight;
        x = target.left + indent;
        linkStartX = x;
        // A row limit, a full target or single-line mode ends the walk.
        if ((format.lineLimit && line >= format.limit) || (format.drawing && y + lineHeight > target.bottom) || !format.multiLine)
            stop = true;
    };
    auto piece = [&](const std::wstring& s, int width) {
        // Measuring skips only the drawing; x and the link text advance the same way in both
        // passes, so the positions agree.
        if (format.drawing && !s.empty()) {
            CxArgb shown = colour;
            if (inLink && context) {
                // The test covers just this piece, so with the cursor on a link only the word
                // below it changes colour.
                CxPoint c = context->GetCursorPoint();
                if (CxRect(x, y, x + width, y + rowHeight).ContainsPoint(c.x, c.y))
                    shown = kLinkHoverColour;
            }
            g->Brush().SetColor(shown);
            RectF box { float(x), float(y + g->YaHeiOffset()), float(target.right - x), float(rowHeight) };
            if (shadow)
                DrawShadowText(g, context, holder.get(), box, s, DT_NOCLIP);
            else
                DrawString(g, context, s.c_str(), int(s.size()), holder.get(), box, DT_NOCLIP);
        }
        if (inLink)
            linkText += s;
        x += width;
    };
    for (size_t i = 0; i < text.size() && !stop;) {
        wchar_t letter;
        bool closing;
        std::wstring arg;
        size_t after;
        if (ReadTag(text, i, letter, closing, arg, after)) {
            i = after;
            switch (letter) {
            case L'a':
                if (!closing) {
                    inLink = true;
                    colour = kLinkColour;
                    font.underline = 1;
                    linkStartX = x;
                    linkText.clear();
                    firstOfLink = recorded;
                } else if (inLink) {
                    recordArea(x);
                    // Passes the text on only if this link recorded an area itself; otherwise
                    // recorded - 1 would point at an earlier link or before the array.
                    if (links && recorded > firstOfLink)
                        SetPendingLinkTexts(links, recorded - 1, linkText);
                    dataNumber = 0;
                    inLink = false;
                    colour = baseColour;
                    font.underline = 0;
                }
                refont();
                break;
            case L'b': font.weight = closing ? base.weight : 700; refont(); break;
            case L'c':
                if (!closing && arg.size() >= 7 && arg[0] == L'#') {
                    // "#FF8000" becomes red 255, green 128, blue 0, with a fixed alpha of 254. A
                    // closing tag or a shorter argument goes back to the base colour.
                    uint32_t v = uint32_t(std::wcstoul(arg.c_str() + 1, nullptr, 16));
                    colour = CxArgb(254, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
                } else {
                    colour = baseColour;
                }
                break;
            // The number goes into areas recorded from here on, so the tag must stand before the
            // link's first area ends; the link's closing tag sets it to 0.
            case L'd': if (!closing) dataNumber = DecimalArg(arg, 0); break;
            case L'f':
                // A negative LOGFONT height means the character height without internal leading,
                // so an argument of 16 is stored as -16.
                font.height = closing ? base.height : -std::abs(DecimalArg(arg, -base.height));
                refont();
                rowHeight = std::max(rowHeight, LineHeightOf(g, holder.get(), 0));
                break;
            case L'i':
                if (!closing) {
                    // Reserves room for a square box and an eighth of it as a gap: 16 takes 18
                    // pixels, and smaller sizes count as 16. At the start of a row it also raises
                    // the indent, so wrapped rows begin beside the box; further along it can make
                    // the row taller.
                    int size = DecimalArg(arg, 16);
                    if (size <= 15)
                        size = 16;
                    if (x == target.left + indent)
                        indent += size + size / 8;
                    else
                        rowHeight = std::max(rowHeight, size);
                    x += size + size / 8;
                }
                break;
            case L'p':
                if (!closing) {
                    // Cleared before newLine, which sets x from the indent.
                    indent = 0;
                    newLine();
                    font.weight = 400;
                    colour = kLinkColour;
                    refont();
                }
                break;
            case L'x':
                if (!closing) {
                    indent = DecimalArg(arg, 0);
                    // The current row only moves to the right; rows after it start at the new
                    // indent.
                    x = std::max(x, target.left + indent);
                }
                break;
            default: break;
            }
            continue;
        }
        wchar_t c = text[i];
        if (c == L'\n' || c == L'\r') {
            ++i;
            if (c == L'\r' && i < text.size() && text[i] == L'\n')
                ++i;
            if (format.multiLine)
                newLine();
            continue;
        }
        if (c == L'&') {
            ++i;
            int amp = MeasurePrefix(g, L"&", 1, holder.get(), false).cx;
            if (flags & DT_NOPREFIX) {
                piece(L"_", amp);
            } else if (format.drawing) {
                int saved = x;
                // Drawn without an advance, so the next character lands over the mark. A measuring
                // pass also gives it no width.
                piece(L"_", 0);
                x = saved;
            }
            continue;
        }
        if (c == L' ') {
            ++i;
            if (x == target.left + indent && line > 0) {
                if (inLink)
                    linkText += L' ';
                continue; // a wrapped line starts with its text
            }
            int w = MeasurePrefix(g, L" ", 1, holder.get(), false).cx;
            // A space that does not fit becomes the line break itself; a link's text keeps it, so
            // its words stay apart.
            if (x + w > target.right && format.multiLine) {
                if (inLink)
                    linkText += L' ';
                newLine();
            } else
                piece(L" ", w);
            continue;
        }
        size_t end = i;
        // A chunk runs up to the next space, break, ampersand or opening bracket, so a word with a
        // tag inside is fitted in several chunks.
        while (end < text.size() && !IsOpen(text[end]) && text[end] != L'&' && text[end] != L'\n' && text[end] != L'\r' && text[end] != L' ')
            ++end;
        if (end == i)
            end = i + 1; // a bracket that opens no tag is text
        std::wstring chunk = text.substr(i, end - i);
        // Fit as much of the chunk as the line holds, by the line rules.
        StLineState ls;
        StLineFlags lf;
        CxRect lineTarget(x, y, target.right, target.bottom);
        StTextFormat f = format;
        // The break rules are asked on a copy of the format in its measuring form; the real format
        // still decides about drawing.
        f.drawing = false;
        int k = 0;
        for (; k < int(chunk.size()); ++k) {
            Size s = MeasurePrefix(g, chunk.c_str(), k + 1, holder.get(), false);
            ls.prefix = { k + 1, s.cx, s.cy };
            if (DecideLineBreak(ls, lf, f, lineTarget, chunk.c_str() + k, chunk.c_str(), style))
                break;
        }
        if (!lf.overflow) {
            piece(chunk, ls.prefix.width);
            i = end;
            continue;
        }
        int fit = ls.prefix.count;
        bool lineHasText = x > target.left + indent;
        // A word that does not fit moves to the next row whole if this row already has text and
        // the word offers no break. With fitLength, or at the start of a row, it is cut instead.
        if (fit == 0 || (!format.fitLength && ls.lastBreak.count == 0 && lineHasText)) {
            if (!lineHasText) {
                // Not one character fits an empty line: it goes there anyway.
                Size s = MeasurePrefix(g, chunk.c_str(), 1, holder.get(), false);
                piece(chunk.substr(0, 1), s.cx);
                i += 1;
            }
            if (format.multiLine)
                newLine();
            else
                stop = true;
            continue;
        }
        // Draws the part that fits and leaves i on the rest, which is read again at the start of
        // the next row.
        piece(chunk.substr(0, size_t(fit)), ls.prefix.width);
        i += size_t(fit);
        if (format.multiLine)
            newLine();
        else
            stop = true;
    }
    // A link still open at the end of the text gets its last area, but no text, as that is passed
    // on by the closing tag.
    if (inLink)
        recordArea(x);
    maxWidth = std::max(maxWidth, x - target.left);
    // The current row counts only if something stands on it or if it is the only one: "abc" with a
    // line feed behind it is one row, so a row of 20 without a gap measures 22 high.
    int lines = line + (x > target.left + indent || line == 0 ? 1 : 0);
    if (stop && x == target.left + indent)
        lines = line;
    g->DefaultFont() = base;
    g->Brush().SetColor(baseColour);
    holder->ReleaseGdiFont();
    if (linkCount)
        *linkCount = recorded;
    if (!format.drawing) {
        if (format.multiLine) {
            rect->right = rect->left + maxWidth + 2;
            rect->bottom = rect->top + (y - target.top) + (lines > line ? rowHeight : 0) + 2;
        } else {
            rect->bottom = rect->top + lineHeight;
            rect->right = rect->left + maxWidth + 1;
        }
    }
    return lineHeight;
}

// Measures on a DC of the screen, so no paint has to be in progress. With a context the line
// engines do the work; without one a single MeasureString call does. The result keeps the origin
// of the box it was measured in.
CxRect MeasureText(CxRect* out, const std::wstring& text, const Rect& bounds, const LogFont& font, CxWndContext* context, int flags,
    bool markup)
{
    CxRect result;
    if (text.empty()) {
        if (out)
            *out = result;
        return result;
    }
    CxRect desktop = DesktopRect();
    HDC dc = GetDC(0);
    {
        // The inner block ends before ReleaseDC, so g is gone when the DC it was built on is given
        // back.
        CxGraphics g(dc, desktop);
        Rect box = bounds;
        // An empty box would leave no room to lay out in and a single line needs no limit, so both
        // are measured in the desktop's rectangle and start at its corner.
        if ((flags & DT_SINGLELINE) || box.left == box.right || box.top == box.bottom)
            box = { desktop.left, desktop.top, desktop.right, desktop.bottom };
        g.DefaultFont() = font;
        if (context) {
            if (markup) {
                int none = 0;
                DrawMarkupText(&g, nullptr, context, &box, text, nullptr, &none, uint32_t(flags) | DT_CALCRECT, false, nullptr);
            } else {
                LayoutText(&g, nullptr, context, &box, text, nullptr, uint32_t(flags) | DT_CALCRECT, false, nullptr);
            }
            result = CxRect(box.left, box.top, box.right, box.bottom);
        } else {
            g.SetSmoothingMode(SmoothingModeAntiAlias);
            StringFormat format;
            RectF m;
            RectF layout { float(box.left), float(box.top), float(box.Width()), float(box.Height()) };
            // If the measure fails, the value that out already holds becomes the result; without
            // out it is an empty rectangle.
            if (MeasureString(&g, text.c_str(), int(text.size()), nullptr, layout, &format, &m, uint32_t(flags)))
                result = CxRect(int(m.x), int(m.y), int(m.x) + int(std::ceil(m.width)), int(m.y) + int(std::ceil(m.height)));
            else if (out)
                result = *out;
        }
    }
    ReleaseDC(0, dc);
    if (out)
        *out = result;
    return result;
}

// Measures the text as one line; breaks in it start no new row. The font is selected out before it
// is deleted and the DC is released last, the same order as in the next two functions.
Size GetTextExtentGdi(uint32_t window, const std::wstring& text, const LogFont& font)
{
    Size size;
    HDC dc = GetDC(window);
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, f);
    GetTextExtentPoint32W(dc, text, &size);
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(window, dc);
    return size;
}

// rect comes by value and its width serves as the limit for wrapping flags. DT_CALCRECT is added,
// so nothing is drawn on the window.
void CalcTextRectGdi(Rect* out, uint32_t window, const std::wstring& text, Rect rect, uint32_t flags, const LogFont& font)
{
    HDC dc = GetDC(window);
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, f);
    DrawTextW(dc, text, &rect, flags | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(window, dc);
    if (out)
        *out = rect;
}

void GetTextMetricsGdi(uint32_t window, const LogFont& font, TextMetrics* metrics)
{
    // For a handle that is not a window the metrics keep their old values.
    if (!metrics || !ui::IsWindow(window))
        return;
    HDC dc = GetDC(window);
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, f);
    GetTextMetricsW(dc, metrics);
    SelectObject(dc, old);
    DeleteObject(f);
    ReleaseDC(window, dc);
}

// Gives the bounds of the glyph outlines, without the spacing around them that a normal text
// measure includes. The position of the bounds is dropped.
void MeasurePathText(PointF* out, const Font* font, const StringFormat* format, const std::wstring& text)
{
    if (!out || !font)
        return;
    GraphicsPath path;
    FontFamily family(font->Family());
    path.AddString(text, &family, font->Style(), font->PixelSize(), { 0, 0, 100000, 100 }, format);
    RectF b = path.GetBounds();
    *out = { b.width, b.height };
}

void MeasureStringGdiplus(PointF* out, Graphics* g, const Font* font, const StringFormat* format, const std::wstring& text)
{
    if (!out || !g)
        return;
    RectF b;
    // out is written only on success, so a caller should give it a start value.
    if (g->MeasureString(text, font, { 0, 0, 100000, 100 }, format, &b) == Ok)
        *out = { b.width, b.height };
}

void FillRectGdiplus(Graphics* g, const Rect& rect, CxArgb colour)
{
    if (!g || colour.GetA() == 0)
        return;
    SolidBrush brush(colour);
    g->FillRectangle(&brush, { float(rect.left), float(rect.top), float(rect.Width()), float(rect.Height()) });
}

// Needs one position per colour and draws nothing otherwise. GDI+ expects the positions to rise
// from 0 to 1. A single colour gives a plain fill, since it then serves as both ends.
void FillLinearGradient(Graphics* g, const Rect& rect, const std::vector<CxArgb>& colours, const std::vector<float>& positions)
{
    if (!g || colours.empty() || colours.size() != positions.size())
        return;
    RectF r { float(rect.left), float(rect.top), float(rect.Width()), float(rect.Height()) };
    LinearGradientBrush brush(r, colours.front(), colours.back(), LinearGradientModeHorizontal);
    if (colours.size() >= 2)
        brush.SetInterpolationColors(colours.data(), positions.data(), int(colours.size()));
    g->FillRectangle(&brush, r);
}

void FillPathGradient(Graphics* g, const std::vector<PointF>& points, const std::vector<CxArgb>& surround)
{
    if (!g || points.size() < 3 || surround.empty())
        return;
    PathGradientBrush brush(points.data(), int(points.size()));
    // GDI+ accepts no more surround colours than there are points, so extra ones are cut off. The
    // count is passed by address because the call may write it.
    int count = int(std::min(surround.size(), points.size()));
    brush.SetSurroundColors(surround.data(), &count);
    GraphicsPath path;
    path.AddLines(points.data(), int(points.size()));
    path.CloseFigure();
    g->FillPath(&brush, &path);
}

// Draws the text upright into a bitmap of its own size, turns the pixels and places the result at
// rect's top left corner, unscaled.
void DrawRotatedText(CxGraphics* g, const Rect* rect, const std::wstring& text, CxDrawCache* cache, int orientation)
{
    if (!g || !rect || text.empty())
        return;
    HolderScope holder(g, cache);
    Font* font = holder.get()->GetGdiFont();
    if (!font)
        return;
    bool across = orientation == 0 || orientation == 2 || orientation == 4 || orientation == 6;
    // Limits the line length before the turn: orientations 0, 2, 4 and 6 wrap at the rectangle's
    // width, others at its height.
    float box = float(across ? rect->Width() : rect->Height());
    StringFormat format;
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    RectF m;
    g->MeasureString(text, font, { 0, 0, box, 100000 }, &format, &m);
    // At least 1 x 1, because a bitmap needs both sides; blank text can measure 0.
    int w = std::max(1, int(std::ceil(m.width))), h = std::max(1, int(std::ceil(m.height)));
    Bitmap bitmap(w, h);
    {
        // This Graphics ends with the inner block, so the drawing is finished before the pixels
        // are read.
        Graphics bg(&bitmap);
        bg.SetTextRenderingHint(TextRenderingHintAntiAlias);
        bg.DrawString(text, font, { 0, 0, float(w), float(h) }, &format, &g->Brush());
    }
    if (!bitmap.Pixels())
        return;
    Bitmap turned(RotateFlipPixels(*bitmap.Pixels(), 3));
    // The sizes come from the turned bitmap, as a turn can swap width and height.
    g->DrawImage(&turned, { float(rect->left), float(rect->top), float(turned.GetWidth()), float(turned.GetHeight()) }, 0, 0,
        float(turned.GetWidth()), float(turned.GetHeight()));
}

} // namespace UiLib
