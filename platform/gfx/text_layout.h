#pragma once
// One paragraph of text laid out in one font: wrapped at a width or kept on
// one line, shortened with an ellipsis sign where it would overflow, aligned in
// its box, with the metrics of the whole and of each line. The 2-D text layout
// objects and the measuring of the other technologies stand on it; rich text
// grows its own runs over the same core. A layout is not shared between
// threads; make one per paint or measure.

#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <memory>
#include <string>
#include <vector>

namespace gfx {

namespace detail {
struct TextLayoutAccess;
}

enum class TextAlign { Leading, Center, Trailing };
enum class ParagraphAlign { Near, Center, Far };

struct TextLayoutMetrics {
    float left { 0 };   // where the widest line starts in the box
    float top { 0 };
    float width { 0 };  // of the widest line, without trailing spaces
    float widthIncludingTrailingWhitespace { 0 };
    float height { 0 };
    int lineCount { 0 };
};

struct TextLineMetrics {
    int start { 0 };     // first character of the line in the text
    int length { 0 };    // characters, with the line's end
    float width { 0 };
    float height { 0 };
    float baseline { 0 }; // from the line's top
};

class TextLayout {
public:
    TextLayout(std::wstring text, LogFont font);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // 0 means no limit. A width limit wraps only with wrapping on.
    void SetMaxSize(float width, float height);
    float MaxWidth() const { return m_maxWidth; }
    float MaxHeight() const { return m_maxHeight; }
    void SetWordWrapping(bool wrap);
    // Line feeds do not break; the text stays on one line.
    void SetSingleLine(bool single);
    // Text beyond the width (or the height when wrapping) ends in "…".
    void SetEllipsisTrimming(bool on);
    void SetTextAlignment(TextAlign align);
    void SetParagraphAlignment(ParagraphAlign align);
    void SetAntialias(bool on);

    const std::wstring& Text() const { return m_text; }
    TextLayoutMetrics GetMetrics() const;
    std::vector<TextLineMetrics> GetLineMetrics() const;

    // Draws the laid-out text with its top-left box corner at (x, y), blended
    // over the surface in the colour; clip is in surface pixels (null: none).
    void Draw(Surface& target, float x, float y, Argb colour, const Rect* clip = nullptr) const;

private:
    friend struct detail::TextLayoutAccess;
    struct Laid;
    const Laid& Lay() const;

    std::wstring m_text;
    LogFont m_font;
    float m_maxWidth { 0 };
    float m_maxHeight { 0 };
    bool m_wrap { true };
    bool m_singleLine { false };
    bool m_ellipsis { false };
    bool m_antialias { true };
    TextAlign m_align { TextAlign::Leading };
    ParagraphAlign m_paragraph { ParagraphAlign::Near };
    mutable std::unique_ptr<Laid> m_laid;
};

} // namespace gfx
