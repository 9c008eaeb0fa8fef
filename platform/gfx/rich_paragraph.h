#pragma once
// One paragraph of rich text laid out on Pango: UTF-16 text with spans of
// font, colour and effects, inline boxes for embedded objects, alignment and
// indents, wrapped at a width (CJK between any two characters, Latin between
// words). It answers line and position questions in UTF-16 indexes and draws
// the GDI way: every pixel it writes takes alpha 0, nothing else is touched.
// A layout belongs to the thread that made it.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

class GdiRegion;

struct RichSpan {
    int start { 0 };  // UTF-16 units
    int length { 0 };
    LogFont font;     // underline and strike-out come from here
    ColorRef colour { 0 };
    int rise { 0 };   // pixels up (negative: down)
};

// An inline box at one unit (the object mark): its bottom sits on the
// baseline, or with belowBaseline on the line's bottom.
struct RichBox {
    int index { 0 };
    int width { 0 };
    int height { 0 };
    bool belowBaseline { false };
};

enum class RichAlign { Left, Center, Right };

struct RichLine {
    int start { 0 };   // UTF-16 units within the paragraph
    int length { 0 };  // with trailing spaces
    int top { 0 };     // pixels from the paragraph's top
    int height { 0 };
    int baseline { 0 }; // from the line's top
    int left { 0 };
    int width { 0 };
};

struct RichDrawStyle {
    int selectionStart { 0 }; // a range in the paragraph's units; empty: none
    int selectionEnd { 0 };
    ColorRef selectionBack { 0 };
    ColorRef selectionText { 0 };
};

// Fills the area (and, when given, the clip) with the colour the GDI way:
// alpha 0, as text drawing leaves it. The edit's background and selection.
void FillGdiWay(Surface& target, const Rect& area, const GdiRegion* clip, ColorRef colour);

class RichParagraph {
public:
    RichParagraph(std::u16string text, std::vector<RichSpan> spans, std::vector<RichBox> boxes);
    ~RichParagraph();
    RichParagraph(const RichParagraph&) = delete;
    RichParagraph& operator=(const RichParagraph&) = delete;

    // 0: no wrapping. Indents in pixels: the first line starts at
    // firstIndent, the following ones at restIndent; right shortens the width.
    void SetWidth(int width) { m_width = width; }
    void SetIndents(int firstIndent, int restIndent, int right);
    void SetAlignment(RichAlign align) { m_align = align; }
    // Every character (a surrogate pair is one) shows as this one.
    void SetMask(char32_t mask) { m_mask = mask; }
    // Every line exactly this many pixels tall, the extra (or missing) room
    // shared above and below its text; 0: as tall as its fonts and boxes.
    void SetLineHeight(int pixels) { m_lineHeight = std::max(0, pixels); }

    void Lay();
    int Height() const;
    int Width() const; // of the widest line
    const std::vector<RichLine>& Lines() const;
    int Length() const { return int(m_text.size()); }

    // The top-left of the cell of the unit (at the length: the end of the
    // last line), from the paragraph's top-left.
    Point PositionOf(int index) const;
    int LineOf(int index) const;
    // The nearest caret position to a point from the paragraph's top-left.
    int IndexAt(int x, int y) const;
    // Caret stops and word edges (Pango's, so CJK too), in units; the
    // paragraph's ends are both.
    int NextCaretStop(int index) const;
    int PrevCaretStop(int index) const;
    bool IsWordStart(int index) const;
    bool IsWordEnd(int index) const;
    // The box of the inline box at index (empty when there is none).
    Rect BoxRect(int index) const;

    // Draws with the paragraph's top-left at (x, y); only pixels inside
    // limit and, when given, inside clip are written.
    void Draw(Surface& target, int x, int y, const Rect& limit, const GdiRegion* clip, const RichDrawStyle& style) const;

private:
    struct Laid;
    int ByteOf(int index) const;
    int UnitOf(int byte) const;

    std::u16string m_text;
    std::vector<RichSpan> m_spans;
    std::vector<RichBox> m_boxes;
    int m_width { 0 };
    int m_firstIndent { 0 };
    int m_restIndent { 0 };
    int m_rightIndent { 0 };
    RichAlign m_align { RichAlign::Left };
    char32_t m_mask { 0 };
    int m_lineHeight { 0 };
    std::unique_ptr<Laid> m_laid;
};

} // namespace gfx
