#pragma once
// Making a control's text readable when it does not fit its box: the boxes keep
// the sizes they were designed with for one language, and a longer translation
// would otherwise be clipped, a centred one at both ends. A single-line text is
// drawn in the same font a little smaller, down to a floor; if it still does
// not fit it is cut after its last whole character and ends in "…", and the
// drawer aligns what is left as the format says. A single line taller than its
// box is centred on it, so that the line's spacing is what falls outside, not
// its glyphs. A wrapped text keeps its size and is cut at the end of its last
// visible line. A text that fits is not touched. Only plain formats without an ellipsis of their own are fitted: a
// format with DT_END_ELLIPSIS already says how its text is shortened.
// UI thread, inside a paint pass; the report below is process-wide and locked.

#include "uilib/paint/paint_context.h"

#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UiLib {

inline constexpr wchar_t kFitEllipsis[] = L"\u2026";
// The smallest size a text is shrunk to: this share of its design size, and
// never below the pixel size under which labels stop being legible.
inline constexpr int kFitFloorPercent = 80;
inline constexpr int kFitFloorPixels = 9;

// What a paint draws for a text in its box.
struct StTextFit {
    std::wstring text;   // the whole text, or its start ending in "…"
    gfx::LogFont font;   // the font to draw it with
    uint32_t flags { 0 }; // the format to draw it with
    int designPixels { 0 };
    int drawnPixels { 0 };
    bool shrunk { false };
    bool trimmed { false };
    bool centred { false }; // vertically, as its line is taller than the box
    bool Fitted() const { return shrunk || trimmed || centred; }
};

bool IsFittedFormat(uint32_t flags);
// The pixel size a text of this design size may shrink to.
int FitFloorPixels(int designPixels);
// Fits the text into the box for a drawer whose measure (UiLib::MeasureString)
// is `allowance` pixels wider than what it draws: 1 for the simple drawer, 0
// for the plain engine, which cuts a line by that measure. The graphics holds
// the control's font as its default font.
StTextFit FitText(CxGraphics* g, const gfx::Rect& box, const std::wstring& text, uint32_t flags, int allowance);
// Where a cut may fall in the text: not inside a character made of several
// code points (combining marks, variation selectors, joiners).
int WholeCharacterEnd(const std::wstring& text, int end);

// The texts that had to be fitted, for tests of windows: off in the program.
struct StFittedTextRecord {
    std::wstring control; // the control's name
    std::wstring text;    // its whole text
    std::wstring shown;   // what was drawn
    int boxWidth { 0 };
    int designPixels { 0 };
    int drawnPixels { 0 };
    bool trimmed { false };
    bool centred { false };
};
void SetFittedTextReport(bool on);
bool IsFittedTextReportOn();
// Kept once per control name and text, the latest paint's result.
void ReportFittedText(const std::wstring& control, const std::wstring& text, const StTextFit& fit, int boxWidth);
std::vector<StFittedTextRecord> FittedTexts();
void ClearFittedTexts();

} // namespace UiLib
