#pragma once
// CxHtmlFormat: rich text with pictures as the "HTML Format" clipboard data.
// Writing, an edit range becomes escaped text runs (<A>...</A>) and image
// references (<IMG src="file:///...">) behind the format's byte header;
// reading, the data is cut to its fragment, parsed by the HTML engine
// (platform/richedit/html_document.h) and turned into items that the edit
// inserts again. One object per copy, drag, drop or paste, made on the stack
// and dropped after; UI thread only, never shared.
//
// Received data is another program's: header numbers that do not fit leave
// the data whole, the block is read no further than its size, and text the
// HTML engine refuses gives no items (the reason goes to the debug output),
// so the ordinary paste follows and nothing is lost.

#include "platform/sys/global_memory.h"
#include "platform/ui/types.h"

#include <memory>
#include <string>
#include <vector>

// An element of the small tag tree that picks image sources out of an
// element's HTML. Owned by its parent's child list or by the format's roots.
struct CxHtmlNode {
    struct Child {
        std::unique_ptr<CxHtmlNode> node; // null for a text run
        std::wstring text;
    };
    bool Closed { false };
    std::wstring Name;       // as written
    std::wstring Attributes; // the raw text after the name, unparsed
    std::vector<Child> Children;

    // The value of the attribute, empty when it is missing or its end never comes.
    std::wstring GetAttribute(const std::wstring& name) const;
};

// One unit of received content: "IMG" carries the image source, others their text.
struct CxHtmlItem {
    std::wstring Tag; // upper case, as the HTML engine names it
    std::wstring Text;
};

inline constexpr char kHtmlFormatName[] = "HTML Format";
// The header's eight-digit numbers bound the whole text below 10^8 bytes.
inline constexpr size_t kHtmlFormatOverhead = 172;
inline constexpr size_t kMaxHtmlFragmentBytes = 99999999 - kHtmlFormatOverhead;

class CxHtmlFormat {
public:
    CxHtmlFormat() = default;
    CxHtmlFormat(const CxHtmlFormat&) = delete;
    CxHtmlFormat& operator=(const CxHtmlFormat&) = delete;

    void SetHtml(const std::wstring& text);
    std::wstring GetHtml() const;
    // The UTF-8 bytes themselves.
    const std::string& GetHtmlBytes() const { return m_html; }
    void SetHtmlBytes(std::string bytes) { m_html = std::move(bytes); }

    // whole = false: cuts the data to the fragment its header names, by byte
    // offsets; numbers that are missing, negative, out of order or past the
    // data leave it whole.
    void TrimToFragment(bool whole);
    // The clipboard's "HTML Format" data, cut to its fragment; nothing changes
    // when the clipboard has none.
    void ReadClipboard(ui::HWND window);
    // Header, fragment and trailer; empty for a fragment over kMaxHtmlFragmentBytes.
    std::string BuildClipboardText() const;
    // A movable block of that text, its NUL and 3 more zero bytes, for the
    // clipboard or a data object to own; null when the text is empty (too
    // long) or the memory cannot be had.
    sys::HGLOBAL MakeGlobal() const;

    // kind 0 a text run, 1 an image path; others nothing.
    void AppendItem(const std::wstring& text, int kind);
    static std::wstring ConvertEntities(const std::wstring& text, bool escape);
    static std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to);

    // Appends the items of a fragment. Texts come decoded once, by the HTML
    // engine, with U+00A0 as a space; "%20" becomes a space in image sources only.
    void ParseItems(const std::wstring& fragment, std::vector<CxHtmlItem>& items) const;
    static std::wstring FindImageSource(const std::wstring& html);
    // The tag tree of a text into the roots (added to those there).
    void Parse(const std::wstring& html);
    const std::vector<std::unique_ptr<CxHtmlNode>>& Roots() const { return m_roots; }

private:
    std::string m_html;
    std::string m_startKey { "StartFragment:" };
    std::string m_endKey { "EndFragment:" };
    std::vector<std::unique_ptr<CxHtmlNode>> m_roots;
};

// The local copy of a URL in an internet cache. There is none here: empty.
std::wstring GetCachedFile(const std::wstring& url);

