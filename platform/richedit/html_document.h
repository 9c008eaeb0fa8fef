#pragma once
// The HTML engine behind the paste of "HTML Format": a text parsed the way a
// browser parses it (libgumbo's HTML5 tree building, entities decoded once)
// and its elements in document order, the implied html, head and body
// included. Each element gives four texts, built when asked: its tag name in
// upper case, the HTML of its children (innerHTML), their text (innerText:
// text nodes as decoded, each BR as CR LF, comments left out) and its own
// HTML (outerHTML). Serialisation follows HTML5's: lower-case names,
// attribute values in double quotes with & " and U+00A0 written as &amp;
// &quot; &nbsp;, text with & < > and U+00A0 escaped, the children of raw-text
// elements (script, style, ...) as they are.
//
// The tree builder's cost grows with the depth of the text and with the
// formatting elements it leaves open (each is rebuilt under every later
// block): text that nests deeper than kMaxHtmlDepth elements or leaves more
// than kMaxOpenFormatting of them open is refused before it is parsed, so a
// pasted text cannot hold the UI thread for minutes.
// Texts are UTF-8 in and out. A document is not locked: one thread at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace richedit {

inline constexpr int kMaxHtmlDepth = 256;
inline constexpr int kMaxOpenFormatting = 256;

class HtmlDocument {
public:
    // Null with *error (when given) for a refused text.
    static std::unique_ptr<HtmlDocument> Parse(std::string_view html, std::string* error);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    size_t ElementCount() const;
    // Indexes at or past ElementCount give empty texts and 0.
    std::string TagName(size_t index) const;
    std::string InnerHtml(size_t index) const;
    std::string InnerText(size_t index) const;
    std::string OuterHtml(size_t index) const;
    // Byte lengths of InnerHtml and InnerText, known without building them.
    size_t InnerHtmlLength(size_t index) const;
    size_t InnerTextLength(size_t index) const;

private:
    struct Impl;
    explicit HtmlDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace richedit
