// The HTML engine of the paste: elements in document order with their four
// texts, the lengths known beforehand, and the refusals of deep markup.

#include "platform/richedit/html_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using richedit::HtmlDocument;

namespace {

// The error text is printed when the result is null. EXPECT lets the test go on, so a caller has
// to check the pointer before using it.
std::unique_ptr<HtmlDocument> Parsed(const std::string& html)
{
    std::string error;
    auto document = HtmlDocument::Parse(html, &error);
    EXPECT_TRUE(document) << error;
    return document;
}

TEST(HtmlDocument, ElementsComeInDocumentOrderWithTheirFourTexts)
{
    // The markup names no html, head or body, so the parser adds those three and P comes at index
    // 3. Outer HTML is written anew: the title gets double quotes, with the inner ones as &quot;.
    // The text decodes entities and turns a br into CR LF.
    auto d = Parsed("<p title='a \"q\" &amp; b'>x&lt;y&nbsp;z<br>w</p><img src=\"file:///t/a b.png\"><style>a>b{}</style><!--c-->");
    ASSERT_TRUE(d);
    struct Row {
        const char* tag;
        const char* inner;
        const char* text;
        const char* outer;
    } rows[] = {
        { "HTML", nullptr, nullptr, nullptr },
        { "HEAD", "", "", "<head></head>" },
        { "BODY", nullptr, nullptr, nullptr },
        { "P", "x&lt;y&nbsp;z<br>w", "x<y\u00A0z\r\nw", "<p title=\"a &quot;q&quot; &amp; b\">x&lt;y&nbsp;z<br>w</p>" },
        { "BR", "", "", "<br>" },
        { "IMG", "", "", "<img src=\"file:///t/a b.png\">" },
        { "STYLE", "a>b{}", "a>b{}", "<style>a>b{}</style>" },
    };
    ASSERT_EQ(d->ElementCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(d->TagName(i), row.tag);
        // A null inner marks a row that is checked by name only; the body's inner HTML is compared
        // below.
        if (row.inner) {
            EXPECT_EQ(d->InnerHtml(i), row.inner) << row.tag;
            EXPECT_EQ(d->InnerText(i), row.text) << row.tag;
            EXPECT_EQ(d->OuterHtml(i), row.outer) << row.tag;
        }
    }
    // Index 2 is the body. The comment shows up in its inner HTML, but it is no element and so has
    // no row of its own.
    EXPECT_EQ(d->InnerHtml(2), "<p title=\"a &quot;q&quot; &amp; b\">x&lt;y&nbsp;z<br>w</p><img src=\"file:///t/a b.png\">"
                               "<style>a>b{}</style><!--c-->");
    // An index past the last element gives an empty string and a length of 0 rather than an error.
    EXPECT_EQ(d->TagName(99), "");
    EXPECT_EQ(d->InnerHtmlLength(99), 0u);

    // Unknown names keep their own spelling, upper-cased.
    auto custom = Parsed("<my-tag>v</my-tag>");
    ASSERT_EQ(custom->ElementCount(), 4u);
    EXPECT_EQ(custom->TagName(3), "MY-TAG");
    EXPECT_EQ(custom->OuterHtml(3), "<my-tag>v</my-tag>");
}

TEST(HtmlDocument, LengthsAreThoseOfTheBuiltTextsAndEqualOnlyForPlainText)
{
    // The pieces cover escaped characters, omitted end tags, raw text, CDATA and characters of
    // several bytes. Lengths are in bytes, so U+00A0 counts 2 in the text and 6 as &nbsp; in the
    // markup.
    const char* fragments[] = {
        "<a>plain</a><b>x &amp; y</b><i><!--c--></i><u><br></u>",
        "<table><tr><td>1<td>2</table><template><s>t</s></template>",
        "<script>if (a < b) x = '&amp;';</script><textarea>&lt;</textarea><svg><![CDATA[z]]></svg>",
        "中文 😀<span>\u00A0</span><p>one<p>two",
    };
    for (const char* fragment : fragments) {
        auto d = Parsed(fragment);
        ASSERT_TRUE(d);
        for (size_t i = 0; i < d->ElementCount(); ++i) {
            const std::string inner = d->InnerHtml(i), text = d->InnerText(i);
            EXPECT_EQ(d->InnerHtmlLength(i), inner.size()) << fragment << " " << d->TagName(i);
            EXPECT_EQ(d->InnerTextLength(i), text.size()) << fragment << " " << d->TagName(i);
            EXPECT_GE(inner.size(), text.size());
            // Equal lengths must mean equal strings, so comparing two lengths is enough to tell
            // whether an element holds plain text alone. The "a" gives 5 and 5; the "b" gives 9
            // for its escaped ampersand against 5 in the text.
            EXPECT_EQ(inner.size() == text.size(), inner == text) << fragment << " " << d->TagName(i);
        }
    }
}

TEST(HtmlDocument, MarkupTooDeepOrWithTooManyOpenFormattingElementsIsRefused)
{
    auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // Exactly kMaxHtmlDepth open divs pass and one more is refused. Rows that pass with thousands
    // of tags show that what counts is what stays open: an end tag closes its div, a new li closes
    // the one before, and a br holds nothing.
    struct Row {
        std::string html;
        bool refused;
    } rows[] = {
        { repeat("<div>", richedit::kMaxHtmlDepth), false },
        { repeat("<div>", richedit::kMaxHtmlDepth + 1), true },
        // End tags of elements never opened close nothing.
        { repeat("<div></span>", richedit::kMaxHtmlDepth + 1), true },
        { repeat("<div title='<x>'></div>", 2000), false },
        { repeat("<li>", 2000) + repeat("<br>", 2000), false },
        { repeat("<b>", richedit::kMaxOpenFormatting + 1), true },
        { repeat("<b>x</b>", 5000), false },
        // Text of raw-text elements is no markup, comments neither.
        { "<script>" + repeat("<div>", 1000) + "</script><!--" + repeat("<div>", 1000) + "-->", false },
        // Comments end where the tokenizer ends them, also abruptly.
        { "<!-->" + repeat("<div>", 10000), true },
        { "<!--->" + repeat("<div>", 10000), true },
        { "<!-- x --!>" + repeat("<div>", 10000) + "-->", true },
        { repeat("<!-- <div> -->", 2000), false },
        // An end tag does not reach across an object, a table or another scope marker.
        { repeat("<div><object></div>", 5000), true },
        { repeat("<div><table><td></div>", 2000), true },
        { repeat("<b><object></b>", richedit::kMaxOpenFormatting + 1), true },
        { repeat("<div><object></object></div>", 2000), false },
        { repeat("<table><tr><td><div>x</div></td></tr></table>", 2000), false },
        // Without scripting, noscript holds markup; in svg and math nothing is raw text.
        { "<noscript>" + repeat("<div>", 10000), true },
        { "<svg><style>" + repeat("<div>", 10000), true },
        { "<math><xmp>" + repeat("<div>", 10000), true },
        { repeat("<noscript><p>x</p></noscript>", 2000), false },
        { repeat("<svg><style>a{}</style></svg>", 1000) + "<style>" + repeat("<div>", 1000) + "</style>", false },
    };
    for (const Row& row : rows) {
        // Made anew for each row, since it must be empty after a parse that succeeds and filled
        // after a refusal.
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        auto d = HtmlDocument::Parse(row.html, &error);
        EXPECT_EQ(!d, row.refused) << row.html.substr(0, 40) << " " << error;
        EXPECT_EQ(error.empty(), !row.refused) << error;
        // A refusal comes from the quick pass, before the tree is built.
        if (row.refused) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << row.html.substr(0, 40);
        }
    }
}

} // namespace
