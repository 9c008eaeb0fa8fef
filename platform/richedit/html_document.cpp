/*
 * Parses an HTML string into a tree whose elements are addressed by their index in document order,
 * and returns an element's tag name, inner and outer HTML, inner text and inner lengths. Parse
 * first runs CheckNesting over the raw text, because the later tree walks recurse, and only text
 * that passes reaches Gumbo. It then lists the elements and runs Measure once, bottom up, so the
 * length getters are lookups while the string getters rebuild their text on each call. Building
 * and counting share the same routines through Sink. After Parse the accessors only read Impl,
 * which keeps the source, the tree and the tables together.
 */
#include "platform/richedit/html_document.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace richedit {

namespace {

// These helpers ignore the locale: bytes above 0x7F are neither space nor letter and pass through
// a case change as they are, so UTF-8 sequences stay whole. The vertical tab is left out because
// HTML does not count it as white space.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string LowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// The match is exact, so a name has to be in lower case before it gets here; LowerCopy and
// ElementName see to that.
template <size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// These have no content and no end tag. The nesting scan gives them no level, SerialiseNode stops
// after their start tag and InnerHtml returns nothing for them.
constexpr std::array<std::string_view, 18> kVoidElements { "area", "base", "basefont", "bgsound", "br", "col",
                                                           "embed", "frame", "hr", "img", "input", "keygen",
                                                           "link", "meta", "param", "source", "track", "wbr" };
// Elements whose end tag may be left out: the tree builder closes them itself.
constexpr std::array<std::string_view, 19> kOptionalEnd { "p", "li", "dt", "dd", "option", "optgroup", "tr",
                                                          "td", "th", "tbody", "thead", "tfoot", "colgroup",
                                                          "caption", "rb", "rt", "rtc", "rp", "html" };
// The tree builder supplies these two itself, so their tags take no level in the scan.
constexpr std::array<std::string_view, 2> kImpliedRoots { "head", "body" };
// The tree builder opens these again after an enclosing element has closed over them, so one left
// open can be repeated in each block that follows. That is why they have a limit of their own
// besides the depth.
constexpr std::array<std::string_view, 14> kFormatting { "a", "b", "big", "code", "em", "font", "i", "nobr", "s",
                                                         "small", "strike", "strong", "tt", "u" };
// Their contents are text up to their own end tag (noscript is not: without
// scripting the tree builder reads its contents as markup).
constexpr std::array<std::string_view, 8> kRawTextScan { "script", "style", "textarea", "title", "xmp",
                                                         "iframe", "noembed", "noframes" };
// An end tag closes nothing across these: the tree builder ignores it.
constexpr std::array<std::string_view, 14> kScopeMarkers { "applet", "marquee", "object", "table", "template",
                                                           "mi", "mo", "mn", "ms", "mtext", "annotation-xml",
                                                           "foreignobject", "desc", "title" };
// Inside them no element is raw text: all of it is markup.
constexpr std::array<std::string_view, 2> kForeignRoots { "svg", "math" };
// Serialised without escaping.
constexpr std::array<std::string_view, 8> kRawTextSerialise { "style", "script", "xmp", "iframe", "noembed",
                                                              "noframes", "plaintext", "noscript" };

// Only the bytes of text are lowered, so what must already be in lower case. An empty what counts
// as not found.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from)
{
    if (what.empty() || text.size() < what.size())
        return std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && AsciiLower(text[i + k]) == what[k])
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string_view::npos;
}

// A quick pass of the tokenizer's rules over the text: how deep its elements
// nest and how many formatting elements stay open, without building a tree.
// It errs on the side of counting a level too many.
bool CheckNesting(std::string_view t, std::string* error)
{
    // Holds only elements that take a level: void elements, those with an optional end tag, head,
    // body and raw text are not pushed. After "<div><p><b>" it holds div and b.
    std::vector<std::string> open;
    // Counted apart from open, because a formatting element outlives its parent: after
    // "<div><b></div>" open is empty, but b still counts 1 until a "</b>" arrives.
    std::map<std::string, int> formatting;
    int formattingOpen = 0;
    int foreignOpen = 0; // svg and math elements open
    size_t i = 0;
    const size_t n = t.size();
    // Returns false so that a caller can refuse and leave in one statement. The error text is
    // optional, and is left untouched when the check passes.
    auto refuse = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    while (i < n) {
        if (t[i] != '<') {
            ++i;
            continue;
        }
        if (t.compare(i, 4, "<!--") == 0) {
            // "<!-->" and "<!--->" are whole comments; else the first "-->" or "--!>" ends one.
            if (t.compare(i + 4, 1, ">") == 0) {
                i += 5;
                continue;
            }
            if (t.compare(i + 4, 2, "->") == 0) {
                i += 6;
                continue;
            }
            size_t end = std::min(t.find("-->", i + 4), t.find("--!>", i + 4));
            // npos is the largest value, so min picks whichever terminator comes first, and an
            // unterminated comment takes the rest of the text. The third byte tells the two apart:
            // '!' means four bytes to skip, '>' means three.
            i = end == std::string_view::npos ? n : end + (t[end + 2] == '!' ? 4 : 3);
            continue;
        }
        // A doctype or another declaration ends at the first '>', with no regard to quotes.
        if (i + 1 < n && (t[i + 1] == '!' || t[i + 1] == '?')) {
            size_t end = t.find('>', i + 2);
            i = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && t[i + 1] == '/';
        size_t p = i + (closing ? 2 : 1);
        // Without a letter here the '<' is plain text, as in "a < b". Only that one byte is
        // skipped, so a real tag right behind it is still seen.
        if (p >= n || !IsAsciiAlpha(t[p])) {
            ++i;
            continue;
        }
        size_t nameStart = p;
        while (p < n && !IsAsciiSpace(t[p]) && t[p] != '/' && t[p] != '>')
            ++p;
        std::string name = LowerCopy(t.substr(nameStart, p - nameStart));
        // Attributes: a quote opens a value only right after "=".
        while (p < n && t[p] != '>') {
            // Each turn of this loop moves p on: a separator is skipped here, a name takes at
            // least one byte below, and a stray "=" is consumed as the start of a value.
            if (IsAsciiSpace(t[p]) || t[p] == '/') {
                ++p;
                continue;
            }
            while (p < n && !IsAsciiSpace(t[p]) && t[p] != '/' && t[p] != '>' && t[p] != '=')
                ++p;
            while (p < n && IsAsciiSpace(t[p]))
                ++p;
            if (p < n && t[p] == '=') {
                ++p;
                while (p < n && IsAsciiSpace(t[p]))
                    ++p;
                if (p < n && (t[p] == '"' || t[p] == '\'')) {
                    // A '>' inside the quotes must not end the tag: in "<a title='x>y'>" the tag
                    // closes at the second one. A quote that is never closed takes the rest of the
                    // text.
                    size_t end = t.find(t[p], p + 1);
                    p = end == std::string_view::npos ? n : end + 1;
                } else {
                    // A slash belongs to an unquoted value, as in "href=a/b", so it does not end
                    // one here as it does a name.
                    while (p < n && !IsAsciiSpace(t[p]) && t[p] != '>')
                        ++p;
                }
            }
        }
        i = p < n ? p + 1 : n;
        if (closing) {
            // The nearest open element of that name; behind a scope marker the
            // end tag is ignored, and so is a formatting end tag there.
            size_t at = open.size();
            bool behindMarker = false;
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k] == name) {
                    at = k;
                    break;
                }
                // Runs after the name test, so a marker can be closed by its own end tag: only
                // markers nested inside the match block it.
                behindMarker |= OneOf(std::string_view(open[k]), kScopeMarkers);
            }
            if (at < open.size() && !behindMarker) {
                // Everything above the match closes with it, so svg and math elements among those
                // must leave foreignOpen before the list is cut. Otherwise later script or style
                // text would be scanned as markup.
                for (size_t m = at; m < open.size(); ++m)
                    if (OneOf(std::string_view(open[m]), kForeignRoots))
                        --foreignOpen;
                open.resize(at);
            }
            auto f = formatting.find(name);
            // After a successful close at equals open.size(), so the last test holds only for a
            // match behind a marker. In "<b><table></b>" neither open nor the count changes. An
            // end tag whose element has already left open still lowers the count.
            if (f != formatting.end() && f->second > 0 && !(at < open.size() && behindMarker)) {
                --f->second;
                --formattingOpen;
            }
            continue;
        }
        if (name == "plaintext" && foreignOpen == 0)
            break; // the rest is text
        if (OneOf(name, kRawTextScan) && foreignOpen == 0) {
            size_t end = FindNoCase(t, "</" + name, i);
            // Stops on the end tag, not behind it. The next turn reads it as a closing tag and
            // finds nothing to close, since the raw text element was not pushed.
            i = end == std::string_view::npos ? n : end;
            continue;
        }
        if (OneOf(name, kFormatting)) {
            ++formatting[name];
            // Exactly the limit passes; the next one is refused. A formatting element is also
            // pushed below, so it counts towards the depth as well.
            if (++formattingOpen > kMaxOpenFormatting)
                return refuse("HTML refused: more than " + std::to_string(kMaxOpenFormatting)
                              + " formatting elements are left open");
        }
        if (OneOf(name, kVoidElements) || OneOf(name, kOptionalEnd) || OneOf(name, kImpliedRoots))
            continue;
        if (OneOf(name, kForeignRoots))
            ++foreignOpen;
        // The slash of a tag such as "<path/>" is not looked at, so it holds its level until an
        // end tag further out drops it.
        open.push_back(std::move(name));
        if (open.size() > size_t(kMaxHtmlDepth))
            return refuse("HTML refused: elements nest deeper than " + std::to_string(kMaxHtmlDepth) + " levels");
    }
    return true;
}

bool IsElement(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The name is in lower case on both paths. The second reads Gumbo's pointer into the source text,
// so the source must still exist when names are asked for.
std::string ElementName(const GumboNode* node)
{
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    // The name as written in the source tag ("<name ...>").
    if (!e.original_tag.data || e.original_tag.length == 0)
        return {};
    std::string_view tag(e.original_tag.data, e.original_tag.length);
    // Skips the opening '<' and any '/' to reach the first letter of the name.
    size_t start = tag.find_first_not_of("</");
    if (start == std::string_view::npos)
        return {};
    size_t end = start;
    while (end < tag.size() && !IsAsciiSpace(tag[end]) && tag[end] != '/' && tag[end] != '>')
        ++end;
    return LowerCopy(tag.substr(start, end - start));
}

// Appends or only counts: one walk gives both the texts and their lengths.
struct Sink {
    // Null means count only; the string belongs to the caller.
    std::string* out { nullptr };
    // Counts bytes of UTF-8, not characters or UTF-16 units: U+00E9 adds 2.
    size_t length { 0 };
    void Add(std::string_view text)
    {
        length += text.size();
        if (out)
            out->append(text);
    }
};

// Text escapes '<' and '>', attribute values escape the double quote, and both escape '&' and the
// no-break space, which is the bytes C2 A0 in UTF-8. In text "a<b" gives "a&lt;b", a length of 1 +
// 4 + 1 = 6.
void AddEscaped(Sink& sink, std::string_view text, bool attribute)
{
    // Start of the bytes not yet written. Plain stretches go to the sink in one piece, either
    // before the next escape or after the loop.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view with;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t width = 1;
        if (c == '&')
            with = "&amp;";
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            with = "&nbsp;";
            width = 2;
        } else if (attribute && c == '"')
            with = "&quot;";
        else if (!attribute && c == '<')
            with = "&lt;";
        else if (!attribute && c == '>')
            with = "&gt;";
        else
            continue;
        sink.Add(text.substr(run, i - run));
        sink.Add(with);
        // Steps over the second byte of a no-break space; the loop's own increment covers the
        // first.
        i += width - 1;
        run = i + 1;
    }
    sink.Add(text.substr(run));
}

// Declared ahead because it and SerialiseNode call each other.
void SerialiseChildren(const GumboNode* node, Sink& sink);

void AddStartTag(const GumboNode* node, const std::string& name, Sink& sink)
{
    sink.Add("<");
    sink.Add(name);
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
        sink.Add(" ");
        sink.Add(a->name ? a->name : "");
        // The value is written even when it is empty, so "<input disabled>" comes back as "<input
        // disabled="">".
        sink.Add("=\"");
        AddEscaped(sink, a->value ? a->value : "", true);
        sink.Add("\"");
    }
    sink.Add(">");
}

// The parent decides how text is written, so a caller that starts in the middle of the tree has to
// pass the real one.
void SerialiseNode(const GumboNode* node, const GumboNode* parent, Sink& sink)
{
    switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        std::string name = ElementName(node);
        AddStartTag(node, name, sink);
        if (OneOf(std::string_view(name), kVoidElements))
            return;
        SerialiseChildren(node, sink);
        sink.Add("</");
        sink.Add(name);
        sink.Add(">");
        return;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE: {
        std::string_view text = node->v.text.text ? node->v.text.text : "";
        // Only text directly under such an element goes out unescaped; escaping a script's "a<b"
        // would change the script. An element nested inside, as noscript can have, is judged by
        // its own name.
        if (parent && IsElement(parent) && OneOf(std::string_view(ElementName(parent)), kRawTextSerialise))
            sink.Add(text);
        else
            AddEscaped(sink, text, false);
        return;
    }
    case GUMBO_NODE_CDATA:
        sink.Add("<![CDATA[");
        sink.Add(node->v.text.text ? node->v.text.text : "");
        sink.Add("]]>");
        return;
    case GUMBO_NODE_COMMENT:
        sink.Add("<!--");
        sink.Add(node->v.text.text ? node->v.text.text : "");
        sink.Add("-->");
        return;
    case GUMBO_NODE_DOCUMENT:
        SerialiseChildren(node, sink);
        return;
    }
}

void SerialiseChildren(const GumboNode* node, Sink& sink)
{
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        SerialiseNode(static_cast<const GumboNode*>(children.data[i]), node, sink);
}

// Joins the text below a node exactly as the parser left it: white space is not collapsed and
// blocks add no line breaks. Script and style contents count as text too.
void AddText(const GumboNode* node, Sink& sink)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        sink.Add(node->v.text.text ? node->v.text.text : "");
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        if (node->v.element.tag == GUMBO_TAG_BR) {
            // Two bytes, which Measure has to count in the same way.
            sink.Add("\r\n");
            return;
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            AddText(static_cast<const GumboNode*>(children.data[i]), sink);
        return;
    }
    // Comments add nothing to the text.
    default:
        return;
    }
}

} // namespace

// Lives on the heap behind one pointer and is not moved itself, so Gumbo's pointers into source
// stay valid when ownership passes to the document. Source must not change after parsing.
struct HtmlDocument::Impl {
    // The tree points into its source (the names of unknown elements): kept with it.
    std::string source;
    // Owned here; the nodes listed in elements belong to it and die with it.
    GumboOutput* output { nullptr };
    // Document order; the position in this list is the index callers use, and the length tables
    // run parallel to it.
    std::vector<const GumboNode*> elements;
    // Filled by one walk after parsing, so that the lengths cost nothing more.
    std::vector<size_t> innerHtmlLength;
    std::vector<size_t> innerTextLength;
    // Runs before the members are destroyed, so the tree goes while its source still exists. The
    // options must be those used for parsing, as they carry the matching deallocator.
    ~Impl()
    {
        if (output)
            gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

namespace {

// Post-order: each element's lengths from its children's. Depth is bounded
// by the nesting check, so the recursion is too.
struct Lengths {
    // What the node adds to its parent's inner HTML, its own tags included.
    size_t outer { 0 };
    // What the node adds to its parent's inner text.
    size_t text { 0 };
};

// The results must agree with what InnerHtml and InnerText build, so a change to the tags or line
// breaks there needs the same change here. For "<b>hi</b>" the start tag is 3 bytes, the content 2
// and the end tag 4: outer is 9 and text 2.
Lengths Measure(const GumboNode* node, const GumboNode* parent, std::map<const GumboNode*, size_t>& index,
                std::vector<size_t>& innerHtml, std::vector<size_t>& innerText)
{
    if (!IsElement(node)) {
        // Without a string the sinks only count, so leaves go through the same escaping as the
        // real output without building it.
        Sink html;
        SerialiseNode(node, parent, html);
        Sink text;
        AddText(node, text);
        return Lengths { html.length, text.length };
    }
    Lengths inner;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        Lengths child = Measure(static_cast<const GumboNode*>(children.data[i]), node, index, innerHtml, innerText);
        inner.outer += child.outer;
        inner.text += child.text;
    }
    // Parse has to have indexed the element first: for an unknown node the map would insert 0 and
    // the lengths of element 0 would be overwritten.
    const size_t at = index[node];
    innerHtml[at] = inner.outer;
    const bool br = node->v.element.tag == GUMBO_TAG_BR;
    // A br has no inner text of its own, yet gives its parent 2 bytes: in "a<br>b" the parent's
    // text is 1 + 2 + 1 = 4.
    innerText[at] = br ? 0 : inner.text;
    // The element's own tags around its children.
    std::string name = ElementName(node);
    Sink tags;
    AddStartTag(node, name, tags);
    size_t outer = tags.length;
    if (!OneOf(std::string_view(name), kVoidElements))
        outer += inner.outer + name.size() + 3;
    return Lengths { outer, br ? 2 : inner.text };
}

} // namespace

HtmlDocument::HtmlDocument(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
HtmlDocument::~HtmlDocument() = default;

// Returns null on a refusal, with the reason in error if one was given. The text is copied, so the
// caller's buffer may go away afterwards.
std::unique_ptr<HtmlDocument> HtmlDocument::Parse(std::string_view html, std::string* error)
{
    // Has to come before the parser and the recursive walks, since it works on the flat text and
    // needs no recursion itself.
    if (!CheckNesting(html, error))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->source.assign(html);
    impl->output = gumbo_parse_with_options(&kGumboDefaultOptions, impl->source.data(), impl->source.size());
    if (!impl->output || !impl->output->document) {
        if (error)
            *error = "HTML refused: the parser gave no document";
        return nullptr;
    }
    // Document order: a pre-order walk with an explicit stack.
    std::vector<const GumboNode*> stack { impl->output->document };
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (IsElement(node))
            impl->elements.push_back(node);
        if (node->type != GUMBO_NODE_DOCUMENT && !IsElement(node))
            continue;
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        // Children go on in reverse so that the first is popped first. The tree builder adds html,
        // head and body even for the plain text "hi", which therefore has three elements, at 0, 1
        // and 2.
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    std::map<const GumboNode*, size_t> index;
    for (size_t i = 0; i < impl->elements.size(); ++i)
        index[impl->elements[i]] = i;
    impl->innerHtmlLength.assign(impl->elements.size(), 0);
    impl->innerTextLength.assign(impl->elements.size(), 0);
    // From here on impl is empty, and the tree and tables are reached through the document.
    std::unique_ptr<HtmlDocument> document(new HtmlDocument(std::move(impl)));
    const GumboNode* root = document->m_impl->output->document;
    const GumboVector& top = root->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) {
        // The return value is not needed at the top level; what matters is that the call fills the
        // two tables.
        Measure(static_cast<const GumboNode*>(top.data[i]), root, index, document->m_impl->innerHtmlLength,
                document->m_impl->innerTextLength);
    }
    return document;
}

size_t HtmlDocument::ElementCount() const { return m_impl->elements.size(); }

// Upper case, such as "DIV", unlike the lower-case names in the serialised HTML. An index out of
// range gives an empty string.
std::string HtmlDocument::TagName(size_t index) const
{
    if (index >= m_impl->elements.size())
        return {};
    std::string name = ElementName(m_impl->elements[index]);
    for (char& c : name)
        c = AsciiUpper(c);
    return name;
}

namespace {

// Shared frame of the string getters: it checks the index, then lets fill write the chosen element
// into a sink that appends.
template <class Fill>
std::string Built(const std::vector<const GumboNode*>& elements, size_t index, Fill fill)
{
    if (index >= elements.size())
        return {};
    std::string out;
    Sink sink { &out };
    fill(elements[index], sink);
    return out;
}

} // namespace

std::string HtmlDocument::InnerHtml(size_t index) const
{
    return Built(m_impl->elements, index, [](const GumboNode* node, Sink& sink) {
        if (!OneOf(std::string_view(ElementName(node)), kVoidElements))
            SerialiseChildren(node, sink);
    });
}

std::string HtmlDocument::InnerText(size_t index) const
{
    return Built(m_impl->elements, index, [](const GumboNode* node, Sink& sink) {
        // Calling AddText on the element itself would give a br its line break; going through the
        // children keeps it empty, as in the length table.
        if (node->v.element.tag == GUMBO_TAG_BR)
            return;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            AddText(static_cast<const GumboNode*>(children.data[i]), sink);
    });
}

std::string HtmlDocument::OuterHtml(size_t index) const
{
    return Built(m_impl->elements, index, [](const GumboNode* node, Sink& sink) { SerialiseNode(node, node->parent, sink); });
}

// An index out of range gives 0, the same answer as an element without content.
size_t HtmlDocument::InnerHtmlLength(size_t index) const
{
    return index < m_impl->innerHtmlLength.size() ? m_impl->innerHtmlLength[index] : 0;
}

size_t HtmlDocument::InnerTextLength(size_t index) const
{
    return index < m_impl->innerTextLength.size() ? m_impl->innerTextLength[index] : 0;
}

} // namespace richedit
