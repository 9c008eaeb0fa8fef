/*
 * Turns a growing stretch of text into finished lines by passing one StLineState from step to
 * step. DecideLineBreak takes the newly measured prefix, remembers the last one that fitted and
 * the last place to break, and collects runs when the format draws in pieces. Once it returns true
 * the prefix is the line, and DrawTextLine measures it if needed, draws or defers it and moves the
 * pen. Runs are trimmed before PlaceRuns works out their gaps, because the gaps depend on how many
 * runs are left. AlignTextBlock works on the whole block instead, and needs its measured size
 * first.
 */
#include "uilib/paint/text_line.h"

#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"
#include "uilib/paint/text_draw.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/gdi.h"

#include <algorithm>
#include <cmath>

namespace UiLib {

// Unpacks the bits once so that the line steps test plain booleans. With DT_CALCRECT all four
// alignments stay false, so NeedsAlignment() is false for a measure.
StTextFormat MakeTextFormat(uint32_t flags)
{
    using namespace gfx;
    StTextFormat f;
    f.flags = flags;
    f.runCentred = HasFormatBits(flags, kJustifyChars);
    f.letterRuns = HasFormatBits(flags, kJustifyWords);
    f.lineLimit = HasFormatBits(flags, kTwoLines);
    f.drawing = !(flags & DT_CALCRECT);
    // Decides where an overflowing line is cut in DecideLineBreak: at the last prefix that fitted
    // when set, otherwise back at the last break.
    f.fitLength = (flags & (DT_WORDBREAK | DT_SINGLELINE)) != 0;
    f.multiLine = !(flags & DT_SINGLELINE);
    // Alignment belongs to drawing; a measure gives the bare block.
    f.vCenter = f.drawing && (flags & DT_VCENTER);
    f.bottom = f.drawing && (flags & DT_BOTTOM);
    // Lines of the two-line mode are only deferred by DrawTextLine, so the block is not centred
    // here.
    f.hCenter = f.drawing && (flags & DT_CENTER) && !f.lineLimit;
    f.right = f.drawing && (flags & DT_RIGHT);
    return f;
}

// Appends to what is already in out and does not clear it. A negative count adds nothing.
void AppendWithoutBreaks(const wchar_t* text, int count, std::wstring& out)
{
    out.reserve(out.size() + size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i)
        if (text[i] != 13 && text[i] != 10)
            out.push_back(text[i]);
}

// Measures on one line in a box wide enough not to wrap, and rounds up so that a fraction of a
// pixel still counts. Empty text, text of breaks only when they are left out, and a failed measure
// all give a zero size.
gfx::Size MeasurePrefix(CxGraphics* g, const wchar_t* text, int count, CxDrawCache* cache, bool withoutBreaks)
{
    if (!text || count <= 0)
        return {};
    std::wstring shown;
    if (withoutBreaks)
        AppendWithoutBreaks(text, count, shown);
    else
        shown.assign(text, size_t(count));
    if (shown.empty())
        return {};
    gfx::RectF out;
    if (!MeasureString(g, shown.c_str(), int(shown.size()), cache, { 0, 0, 100000.0f, 100.0f }, g ? g->Format() : nullptr, &out,
            gfx::DT_SINGLELINE))
        return {};
    return { int32_t(std::ceil(out.width)), int32_t(std::ceil(out.height)) };
}

namespace {

int CountNonLetters(const wchar_t* text, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += IsAsciiLetter(text[i]) ? 0 : 1;
    return n;
}

// Closes the run between runStart and the candidate. The caller must have set the candidate to the
// prefix first, as the text is taken from one and the width from the other.
void CloseRun(StLineState& line, const wchar_t* lineStart)
{
    StTextRun run;
    run.text.assign(lineStart + line.runStart, size_t(std::max(0, line.candidate.count - line.runStart)));
    run.width = line.prefix.width - line.runStartX;
    run.end = line.candidate.count;
    if (!run.text.empty())
        line.runs.push_back(std::move(run));
    line.runStart = line.prefix.count;
    line.runStartX = line.prefix.width;
}

} // namespace

// Returns true when the line ends, with the prefix then cut to what the line keeps; false means
// that the text so far fits and the prefix may grow.
bool DecideLineBreak(StLineState& line, StLineFlags& flags, const StTextFormat& format, const CxRect& target,
    const wchar_t* current, const wchar_t* lineStart, const CxTextBlock* settings)
{
    int spacing = settings ? settings->runGap : 0;
    // The gaps are counted from the characters accepted before this call, as the candidate has not
    // moved yet.
    int extra = spacing > 0 ? spacing * CountNonLetters(lineStart, line.candidate.count) : 0;
    int reserve = line.ellipsisReserve ? line.dotsWidth : 0;
    int available = target.right - target.left;
    // The candidate moves only while the dots would still fit behind it. With 100 pixels available
    // and dots of 15, a prefix of 80 is accepted; one of 90 is not, yet the line goes on, as the
    // text may end there without dots. If the next prefix is 104 wide, the line is cut back to the
    // one of 80.
    if (available >= extra + line.prefix.width + reserve) {
        line.candidate = line.prefix;
        // The following character is read only if the current one is not the terminator.
        wchar_t next = current[0] ? current[1] : 0;
        // Letters next to each other stay in one run: in "ab c" the run stays open at a, whose
        // neighbour is a letter, and closes at b, which is followed by a blank.
        if (format.drawing && (!IsAsciiLetter(current[0]) || !IsAsciiLetter(next)) && (format.letterRuns || spacing > 0))
            CloseRun(line, lineStart);
        else if (format.drawing && format.runCentred)
            CloseRun(line, lineStart);
        if (!IsAsciiLetter(current[0]))
            line.lastBreak = line.candidate;
    }
    if (available < extra + line.prefix.width) {
        flags.overflow = true;
        // Without a break so far, a word wider than the line has to be cut inside, at the
        // candidate.
        if (format.fitLength || line.lastBreak.count == 0)
            line.prefix = line.candidate;
        else if (line.lastBreak.count < line.prefix.count)
            line.prefix = line.lastBreak;
        // Runs closed beyond the cut belong to the next line and would otherwise be drawn on both.
        DropRunsAfter(line.runs, line.prefix.count);
        flags.empty = line.prefix.count == 0;
        return true;
    }
    line.prefix.width += extra;
    return false;
}

// Only runs that are exactly one blank count as spaces. The end-trimming mask wins when both masks
// are set.
void TrimSpaceRuns(std::vector<StTextRun>& runs, uint32_t flags)
{
    auto space = [](const StTextRun& r) { return r.text == L" "; };
    if (HasFormatBits(flags, kTrimEndSpaces)) {
        while (!runs.empty() && space(runs.front()))
            runs.erase(runs.begin());
        while (!runs.empty() && space(runs.back()))
            runs.pop_back();
    } else if (HasFormatBits(flags, kTrimAllSpaces)) {
        runs.erase(std::remove_if(runs.begin(), runs.end(), space), runs.end());
    }
}

int SumRunWidths(const std::vector<StTextRun>& runs)
{
    int sum = 0;
    for (const StTextRun& r : runs)
        sum += r.width;
    return sum;
}

void DropRunsAfter(std::vector<StTextRun>& runs, int index)
{
    runs.erase(std::remove_if(runs.begin(), runs.end(), [index](const StTextRun& r) { return r.end > index; }), runs.end());
}

// Sets the gap behind each run and returns where the first one starts; the caller adds width and
// gap to reach the next.
int PlaceRuns(std::vector<StTextRun>& runs, const StTextFormat& format, const CxTextBlock* settings, int penX, int targetWidth,
    bool overflow)
{
    int n = int(runs.size());
    if (n == 0)
        return penX;
    int sum = SumRunWidths(runs);
    int spacing = settings ? settings->runGap : 0;
    if (spacing > 0) {
        for (StTextRun& r : runs)
            r.gap = spacing;
        // Only the gaps between runs count. Three runs of 60 pixels together with a gap of 5 in a
        // width of 100 leave 30, so the line starts 30 further right, or 15 when centred.
        int free = targetWidth - sum - (n - 1) * spacing;
        if (format.right)
            return penX + free;
        if (format.hCenter)
            return penX + free / 2;
        return penX;
    }
    if (n == 1 && format.runCentred)
        return penX + (targetWidth - runs[0].width) / 2;
    // Only a line cut for lack of room is justified; a last or short line keeps its natural
    // spacing.
    if (overflow && n > 1) {
        // Justification: the free width over the gaps, the remainder one
        // pixel each to the first gaps.
        int free = targetWidth - sum;
        // A free width of 17 over five runs gives 4 for each gap and 1 left over, so the gaps are
        // 5, 4, 4 and 4.
        int each = free / (n - 1), rest = free % (n - 1);
        for (int i = 0; i < n; ++i)
            runs[size_t(i)].gap = each + (i < rest ? 1 : 0);
    }
    return penX;
}

void DrawTextLine(CxGraphics* g, CxWndContext* context, const CxTextBlock* settings, CxPoint& pen, const CxRect& target,
    CxDrawCache* cache, StLineState& line, StLineFlags& flags, const StTextFormat& format, const wchar_t* lineStart,
    std::wstring* outText, int& maxLineHeight, int& lineHeight, int& maxWidth, bool link,
    std::vector<StDeferredLine>* deferred, bool shadow)
{
    using namespace gfx;
    int count = line.prefix.count;
    // A size set by the caller is kept; only a line with neither width nor height is measured
    // here.
    if (line.width == 0 && line.height == 0) {
        Size s = MeasurePrefix(g, lineStart, count, cache, flags.endedWithFeed || !format.multiLine);
        line.width = s.cx;
        line.height = s.cy;
    }
    maxLineHeight = std::max(maxLineHeight, std::max(line.height, lineHeight));
    std::wstring text;
    AppendWithoutBreaks(lineStart, count, text);
    bool dots = line.ellipsisReserve && flags.overflow && (format.flags & DT_END_ELLIPSIS);
    if (format.drawing && g) {
        CxRect r;
        r.left = pen.x;
        r.top = pen.y + g->YaHeiOffset();
        r.right = target.right;
        // A line lower than the tallest gives up half the difference: with a line height of 20 and
        // a line of 14, the box is 17 high.
        r.bottom = r.top + lineHeight - (maxLineHeight - line.height) / 2;
        if (format.lineLimit) {
            // The brush colour is stored with the line because the brush may have changed by the
            // time it is drawn.
            if (deferred)
                deferred->push_back({ r, flags.lines, line.width, g->Brush().GetColor(), text });
        } else {
            if (link && context) {
                CxPoint cursor = context->GetCursorPoint();
                if (r.ContainsPoint(cursor.x, cursor.y)) {
                    g->Brush().SetColor(kLinkHoverColour);
                    if (outText)
                        outText->append(text);
                }
            }
            // The run still open at a cut inside a word ends at the line's end.
            if (line.runStart < count && (format.runCentred || format.letterRuns || (settings && settings->runGap > 0))) {
                StTextRun run;
                run.text.assign(lineStart + line.runStart, size_t(count - line.runStart));
                run.width = line.width - line.runStartX;
                run.end = count;
                line.runs.push_back(std::move(run));
                line.runStart = count;
            }
            // Trimming comes before the choice of path, since a line left without runs is drawn as
            // plain text.
            TrimSpaceRuns(line.runs, format.flags);
            RectF box { float(r.left), float(r.top), float(r.Width()), float(r.Height()) };
            bool runPath = (format.runCentred || format.letterRuns || (settings && settings->runGap > 0)) && !line.runs.empty();
            if (shadow && cache && cache->GetGdiFont() && !g->IsD3D() && !g->IsD2D()) {
                DrawShadowText(g, context, cache, box, text, DT_NOCLIP);
            } else if (runPath) {
                int x = PlaceRuns(line.runs, format, settings, pen.x, target.Width(), flags.overflow);
                StringFormat* sf = g->Format();
                int old = sf ? sf->GetFormatFlags() : 0;
                if (sf)
                    sf->SetFormatFlags(old | StringFormatFlagsNoClip);
                for (const StTextRun& run : line.runs) {
                    DrawString(g, context, run.text.c_str(), int(run.text.size()), cache, { float(x), box.y, box.width, box.height }, DT_NOCLIP);
                    x += run.width + run.gap;
                }
                // The format belongs to the graphics and outlives this line, so its flags are put
                // back.
                if (sf)
                    sf->SetFormatFlags(old);
            } else {
                // The dots are placed at the pen plus the line's width, which holds only for text
                // starting at the pen, so a line with dots is not aligned right.
                bool far = format.right && !dots;
                StringFormat* sf = g->Format();
                if (far && sf)
                    sf->SetAlignment(StringAlignmentFar);
                uint32_t f = DT_NOCLIP | (far && !flags.endedWithFeed ? DT_RIGHT : 0);
                DrawString(g, context, text.c_str(), int(text.size()), cache, box, f);
                if (far && sf)
                    sf->SetAlignment(StringAlignmentNear);
            }
            if (dots) {
                Size d = MeasurePrefix(g, L"...", 3, cache, false);
                int h = d.cy < maxLineHeight ? lineHeight - int(std::ceil((maxLineHeight - d.cy) / 2.0)) : lineHeight;
                DrawString(g, context, L"...", 3, cache,
                    { float(pen.x + line.width), float(r.top), float(target.right - pen.x - line.width), float(h) }, DT_NOCLIP);
            }
        }
    }
    if (line.width > 0)
        pen.x += line.width;
    // This also runs when nothing is drawn, so a measure gets its width here, dots included.
    maxWidth = std::max(maxWidth, pen.x - target.left + (dots ? line.dotsWidth : 0));
}

// Moves target to where the measured block belongs. Vertical centring wins over bottom, and right
// over horizontal centring.
void AlignTextBlock(const CxRect& measured, int lineHeight, const StTextFormat& format, CxRect& target, int& lineHeightOut,
    uint32_t flags)
{
    CxRect m = measured;
    if (format.vCenter) {
        if (lineHeight == 0 || HasFormatBits(flags, kTwoLines)) {
            int b = std::min(m.Height(), target.Height());
            m.bottom = m.top + b;
            int th = target.Height();
            // An odd pixel goes above the block: a height of 10 in 21 leaves 11, and the top moves
            // down by 6.
            target.top = target.top + th / 2 - b / 2 + ((th - b - 2 * m.top) % 2);
            target.bottom = target.top + m.bottom - m.top;
        } else {
            int c = std::min(target.Height(), m.Height());
            int e = target.Height() - c;
            target.top = target.top + e / 2 + (e % 2);
            target.bottom = target.top + c;
            lineHeightOut = lineHeight;
        }
    } else if (format.bottom) {
        target.top = target.bottom - m.Height();
        lineHeightOut = lineHeight;
    }
    if (format.right) {
        // A block wider than the target keeps the target's left edge.
        target.left = std::max(target.left, target.right - m.Width());
    } else if (format.hCenter) {
        int half = m.Width() / 2, targetHalf = target.Width() / 2;
        if (half < targetHalf) {
            target.left += targetHalf - half;
            target.right -= targetHalf - half;
        }
    }
}

// Fills the link areas backwards from lastIndex and stops at the first that already has a text, so
// areas of earlier links stay as they are.
void SetPendingLinkTexts(StLinkArea* links, int lastIndex, const std::wstring& text)
{
    for (int i = lastIndex; i >= 0; --i) {
        if (!links[i].text.empty())
            break;
        links[i].text = text;
    }
}

} // namespace UiLib
