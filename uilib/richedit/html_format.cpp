// The "HTML Format" text: its header and fragment, the entity tables, the
// clipboard read, the items of a received fragment and the small tag tree.

#include "uilib/richedit/html_format.h"

#include "uilib/base/text.h"

#include "platform/richedit/html_document.h"
#include "platform/sys/output.h"
#include "platform/ui/clipboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace {

// The header with its numbers at zero; the numbers are written over them.
constexpr char kHeader[] = "Version:0.9\r\n"
                           "StartHTML:00000000\r\n"
                           "EndHTML:00000000\r\n"
                           "StartFragment:00000000\r\n"
                           "EndFragment:00000000\r\n"
                           "<html><body>\r\n"
                           "<!--StartFragment -->\r\n";
constexpr char kTrailer[] = "\r\n<!--EndFragment-->\r\n</body>\r\n</html>";
// sizeof counts the closing NUL, hence the - 1. The fragment thus begins at byte 134; the trailer
// adds 38 more, 172 in all.
static_assert(sizeof(kHeader) - 1 == 134);
static_assert(sizeof(kHeader) - 1 + sizeof(kTrailer) - 1 == kHtmlFormatOverhead);

struct EntityRow {
    const wchar_t* from;
    const wchar_t* to;
};

// Rows are applied from top to bottom, each over the whole text, so order matters. & comes first,
// or the & of "&#60;" would be escaped again. < and > come before the rows that write <BR>, and
// "\r\n" before its single characters, or one line break would become two.
constexpr EntityRow kEscapeRows[] = {
    { L"&", L"&#38;" },    { L" ", L"&#160;" },    { L"<", L"&#60;" },     { L">", L"&#62;" },
    { L"\"", L"&#34;" },   { L"\u00A9", L"&#169;" }, { L"\u00AE", L"&#174;" }, { L"\u2122", L"&#8482;" },
    { L"\u00D7", L"&#215;" }, { L"\u00F7", L"&#247;" }, { L"\r\n", L"<BR>" }, { L"\n", L"<BR>" },
    { L"\r", L"<BR>" },
};

// &#38; follows the other numeric rows, so "&#38;#60;" yields the text "&#60;" and not "<". Line
// breaks do not keep their form: "\n" escaped to <BR> comes back as "\r\n".
constexpr EntityRow kDecodeRows[] = {
    { L"&#160;", L" " },      { L"&#60;", L"<" },       { L"&#62;", L">" },       { L"&#34;", L"\"" },
    { L"&#169;", L"\u00A9" }, { L"&#174;", L"\u00AE" }, { L"&#8482;", L"\u2122" }, { L"&#215;", L"\u00D7" },
    { L"&#247;", L"\u00F7" }, { L"&#38;", L"&" },       { L"&nbsp;", L" " },       { L"&lt;", L"<" },
    { L"&gt;", L">" },        { L"&quot;", L"\"" },     { L"&copy;", L"\u00A9" },  { L"&reg;", L"\u00AE" },
    { L"&times;", L"\u00D7" }, { L"&divide;", L"\u00F7" }, { L"&amp;", L"&" },    { L"<BR>", L"\r\n" },
};

void Log(const std::string& text) { sys::OutputDebugText(text + "\n"); }

uint32_t HtmlClipboardFormat()
{
    // Registered once, on first use. A failed registration is kept as 0, which ReadClipboard tests
    // for.
    static const uint32_t format = ui::RegisterClipboardFormat(UiLib::Utf8ToWide(kHtmlFormatName));
    return format;
}

// Writes value as "%08u" over the eight zeros behind the first "key:".
void WriteNumber(std::string& text, const char* key, size_t value)
{
    // The first match is in the header, which precedes the fragment, so the same word inside the
    // fragment is not touched.
    size_t at = text.find(key);
    if (at == std::string::npos)
        return;
    at += std::strlen(key);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", unsigned(value));
    // Overwrites eight characters in place (97 becomes "00000097"), so the text keeps its length
    // and offsets already measured stay right. A number of nine digits would lose its last one;
    // the size limit in BuildClipboardText prevents that.
    std::memcpy(&text[at], digits, 8);
}

// Returns -1 when the key is missing, and 0 when no digits follow it. Base 10 is given so that
// leading zeros do not mean octal.
long NumberAfter(const std::string& text, const std::string& key)
{
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// Undoes the HTML engine's own attribute escaping, once, left to right.
std::wstring UnescapeAttribute(const std::wstring& text)
{
    static constexpr EntityRow kRows[] = { { L"&amp;", L"&" }, { L"&quot;", L"\"" }, { L"&nbsp;", L"\u00A0" } };
    std::wstring out;
    out.reserve(text.size());
    // Replaced text is not looked at again: "&amp;quot;" becomes "&quot;", because the scan goes
    // on behind the five characters it matched.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == L'&') {
            for (const EntityRow& row : kRows) {
                const size_t length = std::wcslen(row.from);
                if (text.compare(i, length, row.from) == 0) {
                    out += row.to;
                    i += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }

// ---- The tag tree ----

using NodeList = std::vector<std::unique_ptr<CxHtmlNode>>;

// At most one root is open at a time, since OpenElement starts a new one only when this returns
// null.
CxHtmlNode* LastOpenRoot(NodeList& roots)
{
    for (size_t i = roots.size(); i-- > 0;) {
        if (!roots[i]->Closed)
            return roots[i].get();
    }
    return nullptr;
}

// Puts a new element directly under the open root, even when a child of that root is still open,
// so the tree has at most two levels; FindImageSource relies on this. The returned pointer stays
// good when the lists grow, because they hold the nodes by unique_ptr.
CxHtmlNode* OpenElement(NodeList& roots)
{
    auto node = std::make_unique<CxHtmlNode>();
    CxHtmlNode* raw = node.get();
    if (CxHtmlNode* parent = LastOpenRoot(roots))
        parent->Children.push_back(CxHtmlNode::Child { std::move(node), {} });
    else
        roots.push_back(std::move(node));
    return raw;
}

// Where text goes: the last open child of the open root, else the root itself. With no root open
// it makes a nameless one, and later elements then go under that.
CxHtmlNode* CurrentNode(NodeList& roots)
{
    CxHtmlNode* root = LastOpenRoot(roots);
    if (!root)
        return OpenElement(roots);
    for (size_t i = root->Children.size(); i-- > 0;) {
        CxHtmlNode* child = root->Children[i].node.get();
        if (child && !child->Closed)
            return child;
    }
    return root;
}

void AddTextRun(NodeList& roots, std::wstring text)
{
    if (text.empty())
        return;
    CurrentNode(roots)->Children.push_back(CxHtmlNode::Child { nullptr, std::move(text) });
}

// True when this node closed now; a node whose child closed stays open.
bool CloseByName(CxHtmlNode& node, const std::wstring& name)
{
    if (node.Closed)
        return false;
    // Children are tried before the node itself, so an end tag closes the first open child of that
    // name and leaves its parent open. Names are compared with case, and a tag that matches
    // nothing changes nothing.
    for (auto& child : node.Children) {
        if (child.node && CloseByName(*child.node, name))
            return false;
    }
    if (node.Name == name)
        node.Closed = true;
    return node.Closed;
}

// Takes the text between < and >. For IMG src="a.png" / the slash marks the node closed, the name
// is IMG, and the attributes are the rest, kept as raw text for GetAttribute.
void ParseTag(NodeList& roots, std::wstring tag)
{
    size_t first = 0;
    while (first < tag.size() && IsSpace(tag[first]))
        ++first;
    tag.erase(0, first);
    if (tag.empty())
        return;
    if (tag[0] == L'/') {
        std::wstring name = tag.substr(1);
        size_t space = 0;
        while (space < name.size() && !IsSpace(name[space]))
            ++space;
        name.resize(space);
        // False also comes back when a child was closed, and the loop then goes on. That does no
        // harm, as there is no second open root.
        for (auto& root : roots) {
            if (!root->Closed && CloseByName(*root, name))
                break;
        }
        return;
    }
    const bool selfClosing = tag.back() == L'/';
    if (selfClosing)
        tag.pop_back();
    size_t space = 0;
    while (space < tag.size() && !IsSpace(tag[space]))
        ++space;
    CxHtmlNode* node = OpenElement(roots);
    // Without the slash an element stays open until its end tag, and text that follows goes into
    // it.
    node->Closed = selfClosing;
    node->Name = tag.substr(0, space);
    size_t rest = space;
    while (rest < tag.size() && IsSpace(tag[rest]))
        ++rest;
    node->Attributes = tag.substr(rest);
}

bool StartsNoCase(const std::wstring& text, size_t at, const wchar_t* what)
{
    const size_t length = std::wcslen(what);
    if (at + length > text.size())
        return false;
    for (size_t k = 0; k < length; ++k) {
        if (std::towlower(wint_t(text[at + k])) != std::towlower(wint_t(what[k])))
            return false;
    }
    return true;
}

void BuildTree(NodeList& roots, const std::wstring& text)
{
    // Start of the text not yet consumed; each branch that ends a piece moves it past that piece.
    size_t pending = 0;
    bool inTag = false, single = false, dbl = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (inTag) {
            // Quotes count only inside a tag, where they hide < and >: in alt="a>b" the > does not
            // end the tag. An apostrophe in plain text has no effect.
            if (c == L'\'' && !dbl) {
                single = !single;
                continue;
            }
            if (c == L'"' && !single) {
                dbl = !dbl;
                continue;
            }
            if (single || dbl)
                continue;
        }
        if (c == L'<') {
            AddTextRun(roots, text.substr(pending, i - pending));
            size_t endMark = std::wstring::npos;
            size_t inner = 0, skip = 0;
            if (text.compare(i, 4, L"<!--") == 0) {
                inner = i + 4;
                endMark = text.find(L"-->", inner);
                skip = 3;
            } else if (i + 9 <= text.size() && text.compare(i, 3, L"<![") == 0 && StartsNoCase(text, i + 3, L"CDATA")) {
                inner = i + 9;
                endMark = text.find(L"]]>", inner);
                skip = 3;
            }
            // The content of a closed comment or CDATA section is kept as a text run. For
            // "<!--a-->" at 0, inner is 4 and endMark 5, so i becomes 7, the last character, and
            // the loop steps past it. Without an end mark the < is handled as an ordinary tag.
            if (endMark != std::wstring::npos) {
                AddTextRun(roots, text.substr(inner, endMark - inner));
                i = endMark + skip - 1;
                pending = i + 1;
                inTag = single = dbl = false;
                continue;
            }
            pending = i + 1;
            inTag = true;
            single = dbl = false;
            continue;
        }
        if (c == L'>') {
            if (i > pending)
                ParseTag(roots, text.substr(pending, i - pending));
            pending = i + 1;
            inTag = single = dbl = false;
        }
    }
    // Text behind the last tag, or the inside of a tag that was never ended: "<b" leaves "b".
    if (pending < text.size())
        AddTextRun(roots, text.substr(pending));
}

} // namespace

// ---- Nodes ----

std::wstring CxHtmlNode::GetAttribute(const std::wstring& name) const
{
    // An empty result stands for a missing attribute as well as an empty value, so callers cannot
    // tell them apart. The name is matched with case.
    if (name.empty())
        return {};
    size_t at = Attributes.find(name);
    if (at == std::wstring::npos)
        return {};
    size_t equals = Attributes.find(L'=', at + name.size());
    if (equals == std::wstring::npos)
        return {};
    size_t start = equals + 1;
    while (start < Attributes.size() && IsSpace(Attributes[start]))
        ++start;
    // A quoted value ends at the same quote, so spaces and the other kind of quote inside it are
    // kept.
    wchar_t ending = L' ';
    if (start < Attributes.size() && (Attributes[start] == L'"' || Attributes[start] == L'\'')) {
        ending = Attributes[start];
        ++start;
    }
    size_t end = Attributes.find(ending, start);
    if (end == std::wstring::npos)
        return {};
    return Attributes.substr(start, end - start);
}

// ---- The text and its header ----

void CxHtmlFormat::SetHtml(const std::wstring& text) { m_html = UiLib::WideToUtf8(text); }

std::wstring CxHtmlFormat::GetHtml() const { return UiLib::Utf8ToWide(m_html); }

void CxHtmlFormat::TrimToFragment(bool whole)
{
    if (whole)
        return;
    // The numbers count bytes of the UTF-8 data, so the cut is made here, before any conversion to
    // wide characters.
    const long start = NumberAfter(m_html, m_startKey);
    const long end = NumberAfter(m_html, m_endKey);
    if (start < 0 || start >= end || size_t(start) > m_html.size()) {
        // Text without either number is silently kept whole; only numbers that are present but do
        // not fit are worth a log line.
        if (start >= 0 || end >= 0) {
            Log("HTML Format: fragment offsets " + std::to_string(start) + ".." + std::to_string(end) + " do not fit "
                + std::to_string(m_html.size()) + " bytes of data; the whole data is read");
        }
        return;
    }
    // An end beyond the data is harmless, as substr stops at the end of the string.
    m_html = m_html.substr(size_t(start), size_t(end - start));
}

void CxHtmlFormat::ReadClipboard(ui::HWND window)
{
    const uint32_t format = HtmlClipboardFormat();
    if (!format || !ui::OpenClipboard(window))
        return;
    // Exceptions are caught so that CloseClipboard is reached; a clipboard left open would block
    // every other program. The block belongs to the clipboard, so it is copied and not freed.
    try {
        sys::HGLOBAL block = ui::GetClipboardData(format);
        if (block) {
            if (const void* bytes = sys::GlobalLock(block)) {
                // Another program's block need not end in a NUL: never past its size.
                const size_t size = sys::GlobalSize(block);
                const char* text = static_cast<const char*>(bytes);
                const void* nul = std::memchr(text, 0, size);
                m_html.assign(text, nul ? size_t(static_cast<const char*>(nul) - text) : size);
                sys::GlobalUnlock(block);
                TrimToFragment(false);
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("HTML Format: reading the clipboard failed: ") + e.what());
    } catch (...) {
        Log("HTML Format: reading the clipboard failed");
    }
    ui::CloseClipboard();
}

// Returns an empty string when the fragment is too large. For a nine-byte fragment the numbers are
// StartHTML 97, EndHTML 181, StartFragment 111 and EndFragment 145; the last two point at where
// the comments begin.
std::string CxHtmlFormat::BuildClipboardText() const
{
    // The fragment as a C string would be: up to its first NUL.
    const std::string fragment = m_html.substr(0, m_html.find('\0'));
    if (fragment.size() > kMaxHtmlFragmentBytes) {
        Log("HTML Format: a fragment of " + std::to_string(fragment.size()) + " bytes does not fit the header's numbers");
        return {};
    }
    std::string text;
    text.reserve(fragment.size() + kHtmlFormatOverhead);
    text += kHeader;
    text += fragment;
    const size_t trailer = text.size();
    text += kTrailer;
    WriteNumber(text, "StartHTML:", text.find("<html>"));
    WriteNumber(text, "EndHTML:", text.size());
    WriteNumber(text, "StartFragment:", text.find("<!--StartFrag"));
    // The trailer's comment, not one the fragment holds (an image path may).
    WriteNumber(text, "EndFragment:", text.find("<!--EndFrag", trailer));
    return text;
}

sys::HGLOBAL CxHtmlFormat::MakeGlobal() const
{
    const std::string text = BuildClipboardText();
    if (text.empty())
        return nullptr;
    // The four extra zero bytes end the text for readers that take it as a C string. The caller
    // owns the returned block.
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE | sys::GMEM_DDESHARE | sys::GMEM_ZEROINIT, text.size() + 4);
    if (!block)
        return nullptr;
    void* bytes = sys::GlobalLock(block);
    if (!bytes) {
        sys::GlobalFree(block);
        return nullptr;
    }
    std::memcpy(bytes, text.data(), text.size());
    sys::GlobalUnlock(block);
    return block;
}

// ---- Writing items ----

void CxHtmlFormat::AppendItem(const std::wstring& text, int kind)
{
    if (text.empty())
        return;
    // Spaces go out as &#160;, so "a b" becomes <A>a&#160;b</A>; ParseItems turns them back into
    // plain spaces. Any kind other than 0 and 1 adds nothing.
    if (kind == 0) {
        m_html += UiLib::WideToUtf8(L"<A>" + ConvertEntities(text, true) + L"</A>");
    } else if (kind == 1) {
        // An absolute path after "file://" gives the three slashes of a local file URL.
        // & and " are written as the attribute rules need them, so that every
        // HTML reader gets the path back.
        std::wstring path = ReplaceAll(ReplaceAll(text, L"&", L"&amp;"), L"\"", L"&quot;");
        std::wstring scheme = text[0] == L'/' ? L"file://" : L"file:///";
        m_html += UiLib::WideToUtf8(L"<IMG src=\"" + scheme + path + L"\">");
    }
}

std::wstring CxHtmlFormat::ConvertEntities(const std::wstring& text, bool escape)
{
    std::wstring out = text;
    if (escape) {
        for (const EntityRow& row : kEscapeRows)
            UiLib::ReplaceAll(out, row.from, row.to);
    } else {
        for (const EntityRow& row : kDecodeRows)
            UiLib::ReplaceAll(out, row.from, row.to);
    }
    return out;
}

// Works on a copy, unlike the UiLib function of the same name, so that calls can be nested.
std::wstring CxHtmlFormat::ReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    std::wstring out = text;
    UiLib::ReplaceAll(out, from, to);
    return out;
}

// ---- Reading items ----

void CxHtmlFormat::ParseItems(const std::wstring& fragment, std::vector<CxHtmlItem>& items) const
{
    if (fragment.empty())
        return;
    // When parsing fails, the reason is logged and items stays as it was; found items are added
    // behind those already in it.
    std::string error;
    std::unique_ptr<richedit::HtmlDocument> document = richedit::HtmlDocument::Parse(UiLib::WideToUtf8(fragment), &error);
    if (!document) {
        Log("HTML Format: " + error);
        return;
    }
    for (size_t i = 0; i < document->ElementCount(); ++i) {
        const std::wstring tag = UiLib::Utf8ToWide(document->TagName(i));
        // Equal lengths first: an element with markup inside is never equal,
        // and building both texts of every element would cost depth x size.
        const bool textOnly = document->InnerHtmlLength(i) == document->InnerTextLength(i)
            && document->InnerText(i) == document->InnerHtml(i);
        // An A is taken even with markup inside, because AppendItem writes line breaks there as
        // <BR>. An IMG has no content, so its two texts are equal and it passes as text only.
        if (!textOnly && tag != L"A")
            continue;
        std::wstring text;
        if (tag == L"IMG") {
            text = ReplaceAll(FindImageSource(UiLib::Utf8ToWide(document->OuterHtml(i))), L"%20", L" ");
            text = UnescapeAttribute(text);
        } else {
            text = ReplaceAll(UiLib::Utf8ToWide(document->InnerText(i)), L"\u00A0", L" ");
        }
        if (!text.empty())
            items.push_back(CxHtmlItem { tag, std::move(text) });
    }
}

std::wstring CxHtmlFormat::FindImageSource(const std::wstring& html)
{
    NodeList roots;
    BuildTree(roots, html);
    // The first source that is not empty wins, each root before its children. Going one level down
    // is enough, as OpenElement nests no deeper.
    for (const auto& root : roots) {
        std::wstring source = root->GetAttribute(L"src");
        if (!source.empty())
            return source;
        for (const auto& child : root->Children) {
            if (!child.node)
                continue;
            source = child.node->GetAttribute(L"src");
            if (!source.empty())
                return source;
        }
    }
    return {};
}

void CxHtmlFormat::Parse(const std::wstring& html)
{
    // Roots from an earlier call are kept, and one still open takes the new elements as children.
    if (!html.empty())
        BuildTree(m_roots, html);
}

std::wstring GetCachedFile(const std::wstring&) { return {}; }
