// "HTML Format": the byte header, the entity tables, the cut to the fragment,
// the tag tree, the items of received fragments, the edit's range written
// out and items put back, and both directions checked by Python's own HTML
// reader (tests/unit/uilib/richedit/html_format_check.py).

#include "uilib/richedit/html_format.h"
#include "uilib/richedit/rich_edit.h"

#include "tests/support/capture.h"
#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/global_blocks.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "uilib/windows/active_control.h"
#include "uilib/base/text.h"

#include "platform/richedit/html_document.h"
#include "platform/richedit/messages.h"
#include "platform/sys/com_automation.h"
#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace richedit;
namespace fs = std::filesystem;

namespace {

constexpr CxRect kEditRect(20, 10, 300, 190);

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::wstring W(const std::string& utf8) { return UiLib::Utf8ToWide(utf8); }

// A folder of its own under the temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder()
        : m_path(fs::temp_directory_path() / ("corvana-html-" + std::to_string(getpid()) + "-" + std::to_string(Next())))
    {
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    // A copy of a fixture picture under the given name.
    std::string Picture(const std::string& name) const
    {
        fs::path to = m_path / name;
        fs::copy_file(fs::path(CORVANA_SOURCE_DIR) / "tests/fixtures/images/opaque.png", to,
                      fs::copy_options::overwrite_existing);
        return to.string();
    }

private:
    static int Next()
    {
        static int n = 0;
        return ++n;
    }
    fs::path m_path;
};

using transfertest::Output;

std::string Python(const std::string& mode, const fs::path& in, const fs::path& out)
{
    return Output("python3 " + std::string(CORVANA_TEST_DIR) + "/richedit/html_format_check.py " + mode + " '" + in.string()
                  + "' '" + out.string() + "'");
}

// A JSON string of UTF-8 text, for the Python side.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

sys::HGLOBAL BlockOf(const std::string& bytes)
{
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_MOVEABLE, bytes.size());
    std::memcpy(sys::GlobalLock(block), bytes.data(), bytes.size());
    sys::GlobalUnlock(block);
    return block;
}

void PutOnClipboard(const std::string& bytes)
{
    ASSERT_TRUE(ui::OpenClipboard(0));
    ui::EmptyClipboard();
    ASSERT_TRUE(ui::SetClipboardData(ui::RegisterClipboardFormat(L"HTML Format"), BlockOf(bytes)));
    ui::CloseClipboard();
}

std::vector<CxHtmlItem> ItemsOf(const std::wstring& fragment)
{
    CxHtmlFormat format;
    std::vector<CxHtmlItem> items;
    format.ParseItems(fragment, items);
    return items;
}

std::string Describe(const std::vector<CxHtmlItem>& items)
{
    std::string out;
    for (const CxHtmlItem& item : items)
        out += "[" + UiLib::WideToUtf8(item.Tag) + " " + UiLib::WideToUtf8(item.Text) + "]";
    return out;
}

// ---- The block and its header ----

TEST(HtmlFormatBlock, HeaderNumbersPointAtHtmlTheCommentsAndTheEnd)
{
    struct Row {
        const char* fragment;
        unsigned startHtml, endHtml, startFragment, endFragment;
    } rows[] = {
        { "", 97, 172, 111, 136 },
        { "<A>x</A>", 97, 180, 111, 144 },
        // A fragment that holds the end comment itself is kept whole: the trailer's is pointed at.
        { "ab<!--EndFragment-->", 97, 192, 111, 156 },
    };
    for (const Row& row : rows) {
        CxHtmlFormat format;
        format.SetHtmlBytes(row.fragment);
        const std::string text = format.BuildClipboardText();
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "Version:0.9\r\nStartHTML:%08u\r\nEndHTML:%08u\r\nStartFragment:%08u\r\nEndFragment:%08u\r\n"
                      "<html><body>\r\n<!--StartFragment -->\r\n",
                      row.startHtml, row.endHtml, row.startFragment, row.endFragment);
        EXPECT_EQ(text, std::string(expected) + row.fragment + "\r\n<!--EndFragment-->\r\n</body>\r\n</html>")
            << row.fragment;
        EXPECT_EQ(text.size(), row.endHtml);
    }
}

TEST(HtmlFormatBlock, AnImagePathHoldingTheEndCommentKeepsItsImage)
{
    CxHtmlFormat format;
    format.AppendItem(L"x", 0);
    format.AppendItem(L"/tmp/a<!--EndFragment-->b.png", 1);
    const std::string text = format.BuildClipboardText();

    CxHtmlFormat read;
    read.SetHtmlBytes(text);
    read.TrimToFragment(false);
    EXPECT_EQ(read.GetHtmlBytes(), "<!--StartFragment -->\r\n" + format.GetHtmlBytes() + "\r\n");
    EXPECT_EQ(Describe(ItemsOf(W(read.GetHtmlBytes()))), "[A x][IMG file:///tmp/a<!--EndFragment-->b.png]");

    // Python's reader, which checks each number against the bytes, finds the image too.
    TempFolder folder;
    const fs::path in = folder.Path() / "block.bin", out = folder.Path() / "read.json";
    std::ofstream(in, std::ios::binary) << text;
    ASSERT_EQ(Python("read", in, out), "");
    const std::string json = ReadFile(out);
    EXPECT_NE(json.find("\"problems\": []"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"IMG\", \"file:///tmp/a<!--EndFragment-->b.png\"]"), std::string::npos) << json;
}

TEST(HtmlFormatBlock, GlobalBlockHoldsTheTextAndItsNulAndRefusesWhatTheNumbersCannotCount)
{
    CxHtmlFormat format;
    format.AppendItem(L"中文 😀", 0);
    const std::string text = format.BuildClipboardText();
    sys::HGLOBAL block = format.MakeGlobal();
    ASSERT_TRUE(block);
    ASSERT_EQ(sys::GlobalSize(block), text.size() + 4);
    const char* bytes = static_cast<const char*>(sys::GlobalLock(block));
    EXPECT_EQ(std::string(bytes, text.size()), text);
    EXPECT_EQ(bytes[text.size()], '\0');
    sys::GlobalUnlock(block);
    sys::GlobalFree(block);

    // Nine digits would run over the header's line ends: no block at all.
    testsupport::OutputCapture capture;
    const size_t before = sys::GlobalBlockCount();
    CxHtmlFormat large;
    large.SetHtmlBytes(std::string(kMaxHtmlFragmentBytes + 1, 'x'));
    EXPECT_EQ(large.MakeGlobal(), nullptr);
    EXPECT_EQ(sys::GlobalBlockCount(), before);
    EXPECT_NE(capture.Debug().find("does not fit"), std::string::npos) << capture.Debug();
}

// ---- Entities ----

TEST(HtmlFormatEntities, EscapeAndDecodeTablesRunInOrder)
{
    struct Row {
        const wchar_t* text;
        bool escape;
        const wchar_t* result;
    } rows[] = {
        { L"a b<c", true, L"a&#160;b&#60;c" },
        { L"x\r\ny", true, L"x<BR>y" },
        { L"x\ny", true, L"x<BR>y" },
        { L"x\ry", true, L"x<BR>y" },
        { L"\r\n\r\n", true, L"<BR><BR>" },
        { L"?", true, L"?" },
        { L"?", false, L"?" },
        { L"& \" > © ® ™ × ÷", true, L"&#38;&#160;&#34;&#160;&#62;&#160;&#169;&#160;&#174;&#160;&#8482;&#160;&#215;&#160;&#247;" },
        { L"&#38;lt;", false, L"<" },
        { L"&amp;lt;", false, L"&lt;" },
        { L"&nbsp;&copy;&reg;&times;&divide;&quot;&gt;", false, L" ©®×÷\">" },
        { L"a<BR>b<br>c", false, L"a\r\nb<br>c" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(CxHtmlFormat::ConvertEntities(row.text, row.escape), row.result) << UiLib::WideToUtf8(row.text);
    // Inserted text is not searched again.
    EXPECT_EQ(CxHtmlFormat::ReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa");
}

TEST(HtmlFormatEntities, ItemsAreWrittenAsAnchorsAndFileImages)
{
    struct Row {
        const wchar_t* text;
        int kind;
        const char* html;
    } rows[] = {
        { L"a b<c", 0, "<A>a&#160;b&#60;c</A>" },
        { L"", 0, "" },
        { L"C:\\x\\y.png", 1, "<IMG src=\"file:///C:\\x\\y.png\">" },
        { L"/tmp/x y.png", 1, "<IMG src=\"file:///tmp/x y.png\">" },
        // The attribute's own rules: an HTML reader gets the path back as it is.
        { L"/tmp/a&lt;\"b.png", 1, "<IMG src=\"file:///tmp/a&amp;lt;&quot;b.png\">" },
        { L"", 1, "" },
        { L"x", 2, "" },
    };
    for (const Row& row : rows) {
        CxHtmlFormat format;
        format.AppendItem(row.text, row.kind);
        EXPECT_EQ(format.GetHtmlBytes(), row.html) << UiLib::WideToUtf8(row.text);
    }
}

// ---- The cut to the fragment ----

TEST(HtmlFormatTrim, HeaderNumbersCutTheFragmentOrLeaveTheDataWhole)
{
    const std::string body = "0123456789abcdef";
    struct Row {
        const char* what;
        std::string data;
        std::string result;
        bool logged;
    } rows[] = {
        { "offsets in range", "StartFragment:4 EndFragment:9 " + body, "tFrag", false },
        { "no StartFragment: the whole data, header included", "EndFragment:3 " + body, "EndFragment:3 " + body, true },
        { "no header at all", body, body, false },
        { "negative start", "StartFragment:-4 EndFragment:9", "StartFragment:-4 EndFragment:9", true },
        { "start after end", "StartFragment:9 EndFragment:4", "StartFragment:9 EndFragment:4", true },
        { "start past the data", "StartFragment:90 EndFragment:99", "StartFragment:90 EndFragment:99", true },
        { "end past the data: to its end", "StartFragment:45 EndFragment:999999999999999999999" + body,
          "99999" + body, false },
        { "not a number", "StartFragment:x EndFragment:9", "StartFrag", false },
    };
    for (const Row& row : rows) {
        testsupport::OutputCapture capture;
        CxHtmlFormat format;
        format.SetHtmlBytes(row.data);
        format.TrimToFragment(true);
        EXPECT_EQ(format.GetHtmlBytes(), row.data) << row.what;
        format.TrimToFragment(false);
        EXPECT_EQ(format.GetHtmlBytes(), row.result) << row.what;
        EXPECT_EQ(capture.Debug().find("the whole data is read") != std::string::npos, row.logged) << row.what;
    }
}

TEST(HtmlFormatTrim, ClipboardBlockWithoutNulIsReadNoFurtherThanItsSize)
{
    CxHtmlFormat written;
    written.AppendItem(L"kept", 0);
    std::string text = written.BuildClipboardText();
    PutOnClipboard(text); // no NUL: the block ends with the text's last byte
    CxHtmlFormat read;
    read.ReadClipboard(0);
    EXPECT_EQ(read.GetHtmlBytes(), "<!--StartFragment -->\r\n<A>kept</A>\r\n");

    // A NUL ends the data before the block does.
    PutOnClipboard(std::string("StartFragment:0 EndFragment:40 ab\0cd", 36));
    read.ReadClipboard(0);
    EXPECT_EQ(read.GetHtmlBytes(), "StartFragment:0 EndFragment:40 ab");

    // No data of the format: nothing changes.
    ASSERT_TRUE(ui::OpenClipboard(0));
    ui::EmptyClipboard();
    ui::CloseClipboard();
    read.ReadClipboard(0);
    EXPECT_EQ(read.GetHtmlBytes(), "StartFragment:0 EndFragment:40 ab");
}

// ---- The tag tree ----

TEST(HtmlFormatTree, ImageSourcesAndTheTreesOddCases)
{
    struct Row {
        const wchar_t* html;
        const wchar_t* source;
    } rows[] = {
        { L"<IMG src=x.png>", L"" }, // unquoted at the end of the tag: its end never comes
        { L"<IMG src='x.png' >", L"x.png" },
        { L"<IMG src=x.png alt=1>", L"x.png" },
        { L"<img src=\"file:///a b>c.png\">", L"file:///a b>c.png" },
        { L"<div><img src=\"in.png\"></div>", L"in.png" },
        { L"<img alt=\"y\"><img src=\"second.png\">", L"second.png" },
        { L"<!--<img src=\"no.png\">--><img src=\"yes.png\">", L"yes.png" },
        { L"<![CDATA[<img src=\"no.png\">]]>", L"" },
        { L"", L"" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(CxHtmlFormat::FindImageSource(row.html), row.source) << UiLib::WideToUtf8(row.html);

    CxHtmlFormat format;
    format.Parse(L"1 > 0");
    ASSERT_EQ(format.Roots().size(), 1u);
    EXPECT_EQ(format.Roots()[0]->Name, L"1");
    EXPECT_FALSE(format.Roots()[0]->Closed);
    ASSERT_EQ(format.Roots()[0]->Children.size(), 1u);
    EXPECT_EQ(format.Roots()[0]->Children[0].text, L" 0");

    CxHtmlFormat tree;
    tree.Parse(L"<p a=1><b>x</b><br/></p>tail<!--note-->");
    ASSERT_GE(tree.Roots().size(), 2u);
    const CxHtmlNode& p = *tree.Roots()[0];
    EXPECT_EQ(p.Name, L"p");
    EXPECT_EQ(p.Attributes, L"a=1");
    EXPECT_TRUE(p.Closed);
    ASSERT_EQ(p.Children.size(), 2u);
    EXPECT_EQ(p.Children[0].node->Name, L"b");
    EXPECT_EQ(p.Children[0].node->Children[0].text, L"x");
    EXPECT_EQ(p.Children[1].node->Name, L"br");
    EXPECT_TRUE(p.Children[1].node->Closed);
    // Text after every root closed goes into a new unnamed one, the comment too.
    const CxHtmlNode& rest = *tree.Roots()[1];
    EXPECT_EQ(rest.Name, L"");
    ASSERT_EQ(rest.Children.size(), 2u);
    EXPECT_EQ(rest.Children[0].text, L"tail");
    EXPECT_EQ(rest.Children[1].text, L"note");
}

// ---- Items of a received fragment ----

TEST(HtmlFormatItems, FragmentsGiveTheirItemsDecodedOnce)
{
    struct Row {
        const char* fragment;
        const char* items;
    } rows[] = {
        { "", "" },
        { "<A>a&#160;b&#60;c</A><IMG src=\"file:///tmp/x.png\">", "[A a b<c][IMG file:///tmp/x.png]" },
        // Typed text that looks like an entity or an escape comes back as typed.
        { "<A>&#38;lt;</A><A>100%20</A>", "[A &lt;][A 100%20]" },
        { "<img src=\"file:///C:/a%20b.png\">", "[IMG file:///C:/a b.png]" },
        { "<img src=\"file:///tmp/a&amp;lt;&quot;b.png\">", "[IMG file:///tmp/a&lt;\"b.png]" },
        { "<dl><dt>one</dt><dt>two</dt></dl>", "[DT one][DT two]" },
        { "<A>x<BR>y</A>", "[A x\r\ny]" },
        // A text-only element inside an anchor gives its text twice.
        { "<a><span>s</span></a>", "[A s][SPAN s]" },
        // An element with markup inside is not taken; its text-only children are.
        { "<div>lost <b>bold</b></div>", "[B bold]" },
        { "<span>a &amp; b</span>", "" },
        { "plain", "[BODY plain]" },
        { "<x-note>n</x-note>", "[X-NOTE n]" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Describe(ItemsOf(W(row.fragment))), row.items) << row.fragment;
}

TEST(HtmlFormatItems, DeepOrOverlappingMarkupIsRefusedWithItsReason)
{
    auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    std::string formatting;
    for (int i = 0; i <= kMaxOpenFormatting; ++i)
        formatting += "<div><b id=" + std::to_string(i) + "></div>";
    struct Row {
        std::string fragment;
        const char* reason;
    } rows[] = {
        { repeat("<div>", kMaxHtmlDepth + 1) + "<a>x</a>", "nest deeper" },
        { formatting + "<a>x</a>", "formatting elements" },
        // Closed again, the same count is fine, and so are paragraphs without end tags.
        { repeat("<div>", kMaxHtmlDepth) + repeat("</div>", kMaxHtmlDepth) + repeat("<p>t", 1000) + "<a>x</a>", nullptr },
    };
    for (const Row& row : rows) {
        testsupport::OutputCapture capture;
        std::vector<CxHtmlItem> items = ItemsOf(W(row.fragment));
        if (row.reason) {
            EXPECT_TRUE(items.empty()) << row.reason;
            EXPECT_NE(capture.Debug().find(row.reason), std::string::npos) << capture.Debug();
        } else {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(Describe({ items.back() }), "[A x]");
        }
    }
}

// ---- The edit ----

class HtmlEditFixture : public ctrltest::CtrlHostFixture {
protected:
    CxRichEdit& MakeEdit(int style = int(ES_MULTILINE))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), kEditRect, style), 1);
        Add(&edit, kEditRect);
        SetRichEditFont(&edit, 12, 0, L"");
        edit.SetRichText(true);
        edit.SetNotifySink(&owner);
        return edit;
    }
    // Keys of the objects in order, and the text with each object as '#'.
    static std::wstring Shape(CxRichEdit& edit)
    {
        std::wstring text = edit.GetText();
        for (wchar_t& c : text) {
            if (c == 0xFFFC)
                c = L'#';
        }
        return text;
    }
    static sys::ComPtr<IActiveControl> ObjectAt(CxRichEdit& edit, int cp)
    {
        auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
        REOBJECT o;
        o.cp = cp;
        sys::ComPtr<IActiveControl> control;
        if (ole && ole->GetObject(REO_IOB_USE_CP, &o, REO_GETOBJ_POLEOBJ) == sys::S_OK && o.poleobj) {
            o.poleobj->QueryInterface(IID_IActiveControl, control.PutVoid());
            o.poleobj->Release();
        }
        return control;
    }
    static std::wstring PathOf(IActiveControl* control)
    {
        sys::BSTR path = nullptr;
        control->GetImgPath(&path);
        std::wstring out = UiLib::FromUtf16(std::u16string_view(path, sys::SysStringLen(path)));
        sys::SysFreeString(path);
        return out;
    }
    std::string HtmlOf(CxRichEdit& edit)
    {
        CxHtmlFormat format;
        edit.RangeToHtml(format, edit.GetText(), 0);
        return format.GetHtmlBytes();
    }

    richedittest::OwnerLog owner;
    TempFolder folder;
};

TEST_F(HtmlEditFixture, PasteWithoutPictureTakesNothingWhileDropInsertsAndPictureGoesToTheCaret)
{
    const std::string picture = folder.Picture("p.png");
    const std::vector<CxHtmlItem> textOnly { { L"A", L"one" }, { L"BR", L"" }, { L"SPAN", L"two" } };
    const std::vector<CxHtmlItem> withPicture { { L"IMG", W("file://" + picture) }, { L"A", L"tail" } };
    struct Row {
        const char* what;
        const std::vector<CxHtmlItem>* items;
        bool fromPaste;
        bool result;
        const wchar_t* shape; // the edit held "xy" with the caret after x
    } rows[] = {
        { "paste of text only", &textOnly, true, false, L"xy" },
        { "drop of text only", &textOnly, false, true, L"xone\rtwo y" },
        { "paste of text and a picture", &withPicture, true, true, L"x#ytail" },
        { "drop of text and a picture", &withPicture, false, true, L"x#taily" },
    };
    for (const Row& row : rows) {
        CxRichEdit& edit = MakeEdit();
        edit.SetText(L"xy");
        edit.SetSel(1, 1);
        EXPECT_EQ(edit.InsertHtmlItems(*row.items, row.fromPaste), row.result) << row.what;
        EXPECT_EQ(Shape(edit), row.shape) << row.what;
    }
}

TEST_F(HtmlEditFixture, DefinitionTermsAndTheLengthLimit)
{
    CxRichEdit& edit = MakeEdit();
    EXPECT_TRUE(edit.InsertHtmlItems({ { L"DT", L"a" }, { L"DT", L"b" } }, false));
    EXPECT_EQ(edit.GetText(), L"a\r\rb\r");

    // A cut text ends the insertion; the answer is still true.
    CxRichEdit& limited = MakeEdit();
    limited.LimitText(4);
    EXPECT_TRUE(limited.InsertHtmlItems({ { L"A", L"abc" }, { L"A", L"def" }, { L"A", L"ghi" } }, false));
    EXPECT_EQ(limited.GetText(), L"abcd");
    EXPECT_EQ(owner.DataOf(kRichNotifyTextCut).size(), 1u);
}

TEST_F(HtmlEditFixture, ImageSourcesOfOtherProgramsOpenOnlyLocalImageFiles)
{
    const std::string picture = folder.Picture("a b.png");
    const fs::path text = folder.Path() / "note.png";
    std::ofstream(text) << "not a picture at all";
    const fs::path pipe = folder.Path() / "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path dir = folder.Path() / "dir.png";
    fs::create_directories(dir);
    fs::copy_file(picture, fs::current_path() / "corvana-relative.png", fs::copy_options::overwrite_existing);
    struct Row {
        std::string source;
        bool inserted;
    } rows[] = {
        { "file://" + picture, true },
        { picture, true },
        { "file://" + picture.substr(0, picture.size() - 7) + "a%20b.png", true },
        { "file://" + text.string(), false },
        { "file://" + pipe.string(), false }, // opening must not wait for a writer
        { "file://" + dir.string(), false },
        { "file://" + (folder.Path() / "missing.png").string(), false },
        { "corvana-relative.png", false },
        { "file:///corvana-relative.png", false },
        { "http://example.invalid/x.png", false },
        { "file:///C:\\x\\y.png", false },
    };
    for (const Row& row : rows) {
        CxRichEdit& edit = MakeEdit();
        std::wstring fragment = W("<img src=\"" + row.source + "\">");
        std::vector<CxHtmlItem> items = ItemsOf(fragment);
        ASSERT_EQ(items.size(), 1u) << row.source;
        EXPECT_TRUE(edit.InsertHtmlItems(items, true)) << row.source;
        EXPECT_EQ(Shape(edit), row.inserted ? L"#" : L"") << row.source;
        if (row.inserted) {
            sys::ComPtr<IActiveControl> control = ObjectAt(edit, 0);
            ASSERT_TRUE(control);
            EXPECT_EQ(PathOf(control.Get()), W(picture));
        }
    }
    fs::remove(fs::current_path() / "corvana-relative.png");
}

TEST_F(HtmlEditFixture, RangeGivesRunsPicturesKeysAndDragTextsButNothingOfAPassword)
{
    const std::string picture = folder.Picture("shown.png");
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"a<b 😀");
    edit.SetSel(-1, -1);
    ASSERT_TRUE(edit.InsertFileObject(W(picture), L"", false, nullptr, L""));
    edit.SetSel(-1, -1);
    edit.ReplaceSel(L"mid", false);
    edit.SetSel(-1, -1);
    ASSERT_TRUE(edit.InsertFileObject(W(picture), L"smiley", false, nullptr, L""));
    edit.SetSel(-1, -1);
    ASSERT_TRUE(edit.InsertFileObject(W(picture), L"", false, nullptr, L""));
    {
        sys::ComPtr<IActiveControl> last = ObjectAt(edit, edit.GetTextLength() - 1);
        ASSERT_TRUE(last);
        sys::BSTR drag = sys::SysAllocString(std::u16string_view(u"[drag]"));
        last->SetTextForDrag(drag);
        sys::SysFreeString(drag);
    }
    EXPECT_EQ(HtmlOf(edit), "<A>a&#60;b&#160;😀</A><IMG src=\"file://" + picture + "\"><A>midsmiley[drag]</A>");

    // A run may start inside the text: positions count from `start`.
    CxHtmlFormat part;
    edit.RangeToHtml(part, L"#&", 6);
    EXPECT_EQ(part.GetHtmlBytes(), "<IMG src=\"file://" + picture + "\"><A>&#38;</A>");

    CxRichEdit& password = MakeEdit(int(ES_MULTILINE | ES_PASSWORD));
    password.SetText(L"secret");
    EXPECT_EQ(HtmlOf(password), "");
}

TEST_F(HtmlEditFixture, PictureWithoutFileIsWrittenToATemporaryFileThatImageMagickReads)
{
    const std::string bytes = ReadFile(folder.Picture("memory.png"));
    CxRichEdit& edit = MakeEdit();
    const std::wstring key = W(UiLib::NewGuidString());
    ASSERT_TRUE(edit.InsertMemoryObject(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), key, false,
                                        nullptr, L""));
    const std::string html = HtmlOf(edit);
    const std::string head = "<IMG src=\"file://";
    ASSERT_EQ(html.compare(0, head.size(), head), 0) << html;
    const std::string path = html.substr(head.size(), html.size() - head.size() - 2);
    EXPECT_EQ(fs::path(path).extension(), ".tmp");
    EXPECT_EQ(Output("identify -format '%m %wx%h' '" + path + "'"), "PNG 24x16");
    fs::remove(path);
}

// ---- Both ways with Python ----

const char* const kRoundTripTexts[] = {
    "& < > \" © ® ™ × ÷",
    "line\r\nnext\nthird\rfourth",
    "  spaced  out  ",
    "&lt; 100%20 &amp; &#38;",
    "中文 テキスト 한국어 😀👍",
};

std::string Normalised(std::string text)
{
    // The edit keeps each line break as one CR.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

TEST_F(HtmlEditFixture, PythonReadsOurBlockWithItsNumbersTextsAndPictures)
{
    const std::string picture = folder.Picture("py pic.png");
    CxRichEdit& edit = MakeEdit();
    std::string expected = "[";
    for (const char* text : kRoundTripTexts) {
        edit.SetSel(-1, -1);
        edit.ReplaceSel(W(text), false);
        edit.SetSel(-1, -1);
        ASSERT_TRUE(edit.InsertFileObject(W(picture), L"", false, nullptr, L""));
        // Python reads our &#160; as U+00A0 and each BR as CR LF.
        std::string run = Normalised(text);
        UiLib::ReplaceAll(run, " ", "\u00A0");
        UiLib::ReplaceAll(run, "\r", "\r\n");
        expected += "[\"A\", " + JsonString(run) + "], [\"IMG\", " + JsonString("file://" + picture) + "], ";
    }
    expected.resize(expected.size() - 2);
    expected += "]";

    CxHtmlFormat format;
    edit.RangeToHtml(format, edit.GetText(), 0);
    sys::HGLOBAL block = format.MakeGlobal();
    ASSERT_TRUE(block);
    const fs::path in = folder.Path() / "ours.bin", out = folder.Path() / "read.json";
    std::ofstream(in, std::ios::binary).write(static_cast<const char*>(sys::GlobalLock(block)), std::streamsize(sys::GlobalSize(block)));
    sys::GlobalUnlock(block);
    sys::GlobalFree(block);
    ASSERT_EQ(Python("read", in, out), "");
    const std::string json = ReadFile(out);
    const size_t fragmentEnd = 136 + format.GetHtmlBytes().size();
    EXPECT_NE(json.find("\"numbers\": {\"StartHTML\": 97, \"EndHTML\": " + std::to_string(fragmentEnd + 36)
                        + ", \"StartFragment\": 111, \"EndFragment\": " + std::to_string(fragmentEnd) + "}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"problems\": []"), std::string::npos) << json;
    EXPECT_NE(json.find("\"items\": " + expected), std::string::npos) << json << "\n" << expected;
}

TEST_F(HtmlEditFixture, BlockThatPythonBuiltIsPastedWithTextAndPictureInPlace)
{
    const std::string picture = folder.Picture("from \"py\" & co.png");
    std::string items = "[";
    std::wstring expected;
    for (const char* text : kRoundTripTexts) {
        items += "[\"text\", " + JsonString(text) + "], [\"img\", " + JsonString(picture) + "], ";
        expected += W(Normalised(text)) + L"#";
    }
    items.resize(items.size() - 2);
    items += "]";
    const fs::path in = folder.Path() / "items.json", out = folder.Path() / "theirs.bin";
    std::ofstream(in, std::ios::binary) << items;
    ASSERT_EQ(Python("build", in, out), "");
    PutOnClipboard(ReadFile(out));

    CxRichEdit& edit = MakeEdit();
    // Pictures go in at the caret and text runs at the end: with the caret
    // kept at the end, both keep their order.
    EXPECT_TRUE(edit.PasteHtml());
    EXPECT_EQ(Shape(edit), expected);
    sys::ComPtr<IActiveControl> first = ObjectAt(edit, int(UiLib::Utf16Length(W(Normalised(kRoundTripTexts[0])))));
    ASSERT_TRUE(first);
    EXPECT_EQ(PathOf(first.Get()), W(picture));

    // What we write of it reads back the same through our own reader.
    CxHtmlFormat again;
    edit.RangeToHtml(again, edit.GetText(), 0);
    PutOnClipboard(again.BuildClipboardText());
    CxRichEdit& copy = MakeEdit();
    EXPECT_TRUE(copy.PasteHtml());
    EXPECT_EQ(Shape(copy), expected);
}

TEST_F(HtmlEditFixture, PasteOfMalformedDataTakesNothingAndSaysWhy)
{
    testsupport::OutputCapture capture;
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"kept");
    PutOnClipboard(std::string("Version:0.9\r\nStartFragment:70000 EndFragment:5\r\n<a>x</a>"));
    EXPECT_FALSE(edit.PasteHtml());
    EXPECT_NE(capture.Debug().find("do not fit"), std::string::npos) << capture.Debug();
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += "<div>";
    PutOnClipboard(deep + "<img src=\"file:///tmp/x.png\">");
    EXPECT_FALSE(edit.PasteHtml());
    EXPECT_NE(capture.Debug().find("nest deeper"), std::string::npos) << capture.Debug();
    EXPECT_EQ(edit.GetText(), L"kept");
}

} // namespace
