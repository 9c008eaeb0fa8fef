#pragma once
// The per-line steps both text engines share: measuring a prefix, deciding
// where a line ends, cutting it into runs, drawing one line (plain, aligned,
// run by run with spacing, justified, with a trailing "...", or deferred for
// later centring) and moving a measured block to its alignment. The engines
// (text_draw.h) own the loop over lines. UI thread, inside a paint or measure.

#include "uilib/base/geometry.h"
#include "uilib/paint/text_block.h"

#include "platform/gfx/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CxGraphics;
class CxDrawCache;
class CxWndContext;

namespace UiLib {

// The library's own format bits beside the DrawText flags. Each is a mask of
// two bits, one of which DrawText also uses (0x40000 is DT_WORD_ELLIPSIS): a
// mask counts as set only when all its bits are.
inline constexpr uint32_t kJustifyChars = 0x2020000;
inline constexpr uint32_t kJustifyWords = 0x4040000;
inline constexpr uint32_t kTwoLines = 0x8080000;
inline constexpr uint32_t kTrimEndSpaces = 0x1010000;
inline constexpr uint32_t kTrimAllSpaces = 0x10100000;
inline constexpr int kLineLimit = 2;
inline bool HasFormatBits(uint32_t flags, uint32_t mask) { return (flags & mask) == mask; }

struct StTextFormat {
    uint32_t flags { 0 };
    bool runCentred { false };
    bool letterRuns { false };
    bool lineLimit { false };
    int limit { kLineLimit };
    bool drawing { true };
    bool fitLength { false };
    bool multiLine { true };
    bool vCenter { false };
    bool bottom { false };
    bool hCenter { false };
    bool right { false };
    bool NeedsAlignment() const { return vCenter || bottom || hCenter || right; }
};
StTextFormat MakeTextFormat(uint32_t flags);

struct StTextRun {
    int end { 0 };
    int gap { 0 };
    int width { 0 };
    std::wstring text;
};

struct StTextPrefix {
    int count { 0 };
    int width { 0 };
    int height { 0 };
};

struct StLineState {
    int runStart { 0 };
    int runStartX { 0 };
    bool ellipsisReserve { false };
    int dotsWidth { 0 };
    StTextPrefix prefix;
    StTextPrefix candidate;
    StTextPrefix lastBreak;
    std::vector<StTextRun> runs;
    int width { 0 };  // the line's size once known
    int height { 0 };
};

struct StLineFlags {
    int lines { 0 };
    bool overflow { false };
    bool endedWithFeed { false };
    bool empty { false };
};

// A line of the two-line mode, drawn by the engine after the layout.
struct StDeferredLine {
    CxRect rect;
    int line { 0 };
    int width { 0 };
    CxArgb colour;
    std::wstring text;
};

void AppendWithoutBreaks(const wchar_t* text, int count, std::wstring& out);
gfx::Size MeasurePrefix(CxGraphics* g, const wchar_t* text, int count, CxDrawCache* cache, bool withoutBreaks);
bool DecideLineBreak(StLineState& line, StLineFlags& flags, const StTextFormat& format, const CxRect& target,
    const wchar_t* current, const wchar_t* lineStart, const CxTextBlock* settings);
void DrawTextLine(CxGraphics* g, CxWndContext* context, const CxTextBlock* settings, CxPoint& pen, const CxRect& target,
    CxDrawCache* cache, StLineState& line, StLineFlags& flags, const StTextFormat& format, const wchar_t* lineStart,
    std::wstring* outText, int& maxLineHeight, int& lineHeight, int& maxWidth, bool link,
    std::vector<StDeferredLine>* deferred, bool shadow);
void TrimSpaceRuns(std::vector<StTextRun>& runs, uint32_t flags);
int SumRunWidths(const std::vector<StTextRun>& runs);
void DropRunsAfter(std::vector<StTextRun>& runs, int index);
// The start x of a run-drawn line and the gaps of its runs.
int PlaceRuns(std::vector<StTextRun>& runs, const StTextFormat& format, const CxTextBlock* settings, int penX, int targetWidth,
    bool overflow);
void AlignTextBlock(const CxRect& measured, int lineHeight, const StTextFormat& format, CxRect& target, int& lineHeightOut,
    uint32_t flags);
void SetPendingLinkTexts(StLinkArea* links, int lastIndex, const std::wstring& text);

} // namespace UiLib
