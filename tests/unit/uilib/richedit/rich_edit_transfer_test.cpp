// The rich edit's copy, paste and drag with pictures, its OLE callback, the
// packed-DIB routines and the metafile size rule, on the headless back-end.
// The CF_DIB a copy makes is read by ImageMagick behind a bitmap-file header.

#include "uilib/paint/image_handle.h"
#include "uilib/richedit/html_format.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/richedit/rich_ole_callback.h"

#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/global_blocks.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "uilib/windows/active_control.h"
#include "uilib/windows/drop_target.h"
#include "uilib/base/text.h"

#include "platform/richedit/messages.h"
#include "platform/sys/resources.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/clipboard_formats.h"
#include "platform/ui/input.h"
#include "platform/ui/ole_clipboard.h"

#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace richedit;
using richedittest::OwnerLog;
namespace fs = std::filesystem;

namespace {

using transfertest::Bytes;
using transfertest::Global;
using transfertest::Output;
using transfertest::Read;

// The copy test expects ImageMagick to report exactly this size and to find no differing pixel, so
// replacing the picture means changing that expectation too.
const fs::path kPicture = fs::path(CORVANA_SOURCE_DIR) / "tests/fixtures/images/opaque.png"; // 24 x 16

// A file that cannot be opened gives an empty block and no error here, so a missing fixture shows
// up later, where the picture is inserted or converted.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes low byte first whatever the host's byte order, over four bytes that must already exist;
// the block does not grow. 0x00200001 at 12 becomes 01 00 20 00.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// The top byte is widened to unsigned before its shift: as a promoted int, 0x80 << 24 would not
// fit. The lower three bytes fit either way.
uint32_t Get32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// A packed DIB: header, masks or colour table (as given), then rows.
struct DibShape {
    // The depth table fills this struct by position, so the order of the fields is part of its
    // use; moving or inserting one silently shifts the numbers in those rows.
    int32_t width { 2 };
    // A negative height means that the rows are stored top-down.
    int32_t height { 2 };
    uint16_t bits { 24 };
    // 0 is uncompressed, 1 is run-length at 8 bits, 3 is bit fields with three colour masks.
    uint32_t compression { 0 };
    // 0 stands for the full table of the depth, which is 256 entries at 8 bits.
    uint32_t used { 0 };
    // May stay 0 for uncompressed rows; a value that is given has to agree with the rows and the
    // block.
    uint32_t imageSize { 0 };
    uint32_t headerSize { 40 };
    uint16_t planes { 1 };
    Bytes extra;  // masks and colour table
    Bytes pixels; // as stored
};

// Nothing is checked against anything else here, so a caller can build a block whose header
// contradicts its contents. The resolution fields and the important-colours count stay 0.
Bytes MakeDib(const DibShape& s)
{
    Bytes b(s.headerSize, 0);
    // Below 40 bytes the fields would be written past the end of the header, so a shorter header
    // stays all zero, its size field included.
    if (b.size() >= 40) {
        Put32(b, 0, s.headerSize);
        Put32(b, 4, uint32_t(s.width));
        Put32(b, 8, uint32_t(s.height));
        Put16(b, 12, s.planes);
        Put16(b, 14, s.bits);
        Put32(b, 16, s.compression);
        Put32(b, 20, s.imageSize);
        Put32(b, 32, s.used);
    }
    b.insert(b.end(), s.extra.begin(), s.extra.end());
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// Three little-endian masks in the order red, green, blue, as they follow a 40-byte header when
// the compression is 3.
Bytes Masks(uint32_t r, uint32_t g, uint32_t b)
{
    Bytes m(12);
    Put32(m, 0, r);
    Put32(m, 4, g);
    Put32(m, 8, b);
    return m;
}

// The two pixels of the top row of a bitmap, as 0xAARRGGBB.
std::vector<uint32_t> TopRow(gfx::HBITMAP bitmap)
{
    gfx::BitmapInfo info;
    // A bitmap that cannot be described gives an empty list, which matches no expected row, so the
    // comparison fails without reading through a bad pointer.
    if (!gfx::GetBitmapInfo(bitmap, &info))
        return {};
    // Reads two pixels unconditionally, so the bitmap must be at least 2 wide. The first row in
    // memory is the top one, whichever way the DIB stored it.
    auto* row = static_cast<const uint32_t*>(info.bits);
    return { row[0], row[1] };
}

Bytes Utf16(const std::wstring& s)
{
    std::string e = UiLib::EncodeUtf16LE(s);
    Bytes out(e.begin(), e.end());
    // Clipboard text ends in a 16-bit zero, so the terminator is part of every expected block:
    // "copy" is 8 bytes of text and 2 of terminator.
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Empties the clipboard and puts the blocks on it in order.
void SetClipboard(const std::vector<std::pair<uint32_t, Bytes>>& items)
{
    // A fatal assertion in a helper leaves just the helper; the calling test carries on with the
    // old clipboard.
    ASSERT_TRUE(ui::OpenClipboard(0));
    ui::EmptyClipboard();
    // The order of the list becomes the order of enumeration, which the file-list test depends on.
    // An empty list leaves the clipboard empty.
    for (const auto& [format, bytes] : items)
        ui::SetClipboardData(format, Global(bytes));
    ui::CloseClipboard();
}

std::vector<uint32_t> ClipboardFormats()
{
    // The result keeps the clipboard's own order, so comparing it checks order and absence at
    // once. A clipboard that cannot be opened looks the same as an empty one.
    std::vector<uint32_t> out;
    if (!ui::OpenClipboard(0))
        return out;
    for (uint32_t f = ui::EnumClipboardFormats(0); f; f = ui::EnumClipboardFormats(f))
        out.push_back(f);
    ui::CloseClipboard();
    return out;
}

Bytes ClipboardBytes(uint32_t format)
{
    Bytes out;
    if (!ui::OpenClipboard(0))
        return out;
    // The handle belongs to the clipboard, so its bytes are copied out before the clipboard is
    // closed. A format that is not there gives an empty block.
    if (sys::HGLOBAL h = ui::GetClipboardData(format))
        out = Read(h);
    ui::CloseClipboard();
    return out;
}

// A fresh GUID for each call keeps two pictures from ending up under one key.
std::wstring NewKey() { return UiLib::Utf8ToWide(UiLib::NewGuidString()); }

// "HTML Format" of a text run and a picture file, as the program writes it.
Bytes HtmlBlock(const std::wstring& text, const std::string& picture)
{
    // Type 0 is a text item and type 1 a picture path. Without a path the block holds text alone,
    // which is the case the paste chain has to pass over.
    CxHtmlFormat html;
    html.AppendItem(text, 0);
    if (!picture.empty())
        html.AppendItem(UiLib::Utf8ToWide(picture), 1);
    sys::HGLOBAL block = html.MakeGlobal();
    Bytes out = Read(block);
    // The block is the caller's once it is made, so it is freed here after its bytes are copied.
    sys::GlobalFree(block);
    return out;
}

// The texts of the context-menu notices, copied while they are sent.
struct MenuLog final : CxUiMsgFilter {
    std::vector<std::wstring> texts;
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        // A null pointer is logged as a visible word, so it cannot pass for the empty text that a
        // click outside a single object must report.
        if (info.code == kRichNotifyContextMenu)
            texts.push_back(info.data ? static_cast<const wchar_t*>(info.data) : L"(null)");
        return 0;
    }
};

int LoadedObjects()
{
    int n = 0;
    // The callback counts one loaded object per call; the comma expression then returns 0, since
    // any other value would end the walk early.
    dl_iterate_phdr([](dl_phdr_info*, size_t, void* count) { return ++*static_cast<int*>(count), 0; }, &n);
    return n;
}

// Gives each test an empty clipboard and edits hosted in one window. Edits report to the shared
// log unless a test passes its own, which it does when notices have to be told apart by edit.
class TransferFixture : public ctrltest::CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        SetClipboard({});
    }
    void TearDown() override
    {
        // Modifier state is shared input state: a Shift or Control still down would turn the next
        // test's keys into other commands. The pump delivers the releases before the host goes.
        for (int key : { ui::VK_SHIFT, ui::VK_CONTROL })
            ui::SendKey(key, false);
        ctrltest::Pump();
        CtrlHostFixture::TearDown();
    }
    CxRichEdit& MakeEdit(OwnerLog& log, CxRect rect = CxRect(10, 10, 300, 90), int style = int(ES_MULTILINE))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), rect, style), 1);
        Add(&edit, rect);
        SetRichEditFont(&edit, 12, 0, L"");
        edit.SetRichText(true);
        // The sink is attached last, so whatever the set-up steps above send does not reach the
        // log, and a count of 1 means one notice from the test's own action.
        edit.SetNotifySink(&log);
        return edit;
    }
    CxRichEdit& MakeEdit(CxRect rect = CxRect(10, 10, 300, 90), int style = int(ES_MULTILINE)) { return MakeEdit(owner, rect, style); }
    // The picture at the caret, under a picture's key.
    std::wstring AddPicture(CxRichEdit& edit)
    {
        std::wstring key = NewKey();
        // The picture goes in at the current selection, so callers place the caret first. The
        // returned key is what the edit later reports for this object.
        EXPECT_TRUE(edit.InsertMemoryObject(png.data(), int(png.size()), key, false, nullptr, L""));
        return key;
    }
    // The text with each object as '#'.
    static std::wstring Shape(CxRichEdit& edit)
    {
        std::wstring text = edit.GetText();
        // An object takes up one U+FFFC character in the text. Replacing it one for one keeps
        // positions the same: "ab" with a picture after it reads "ab#".
        for (wchar_t& c : text)
            if (c == 0xFFFC)
                c = L'#';
        return text;
    }
    static int Notes(const OwnerLog& log, int code) { return int(log.DataOf(code).size()); }
    static void Keys(std::initializer_list<int> keys)
    {
        // Each key is taken while the ones before it are held.
        for (int k : keys) {
            ui::SendKey(k, true);
            ctrltest::Pump();
        }
        // Released in reverse, so that Control, 'C' gives Control down, C down, C up, Control up,
        // and the letter is never let go without its modifier.
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            ui::SendKey(*it, false);
            ctrltest::Pump();
        }
    }
    void Focus(CxRichEdit& edit)
    {
        // Keys are sent to the window with the system focus, and the host passes them on to its
        // focus control, so both are set.
        ui::SetFocus(host.GetHwnd());
        UiLib::SetFocusControl(&edit); // the other edit lets it go
        ctrltest::Pump();
    }
    // A sink that outlives the edits it is given to.
    OwnerLog& NewLog() { return m_logs.emplace_back(); }
    OwnerLog owner;
    Bytes png = ReadFile(kPicture);

private:
    // A deque does not move its elements when one is added at the end. Edits hold pointers to
    // these logs, which a growing vector would leave dangling.
    std::deque<OwnerLog> m_logs;
};

} // namespace

// ---- Packed DIBs ----

TEST(DibToBitmap, BlocksWhoseHeaderDisagreesWithTheirSizeGiveNull)
{
    const Bytes rows24(16, 0x40); // 2 rows of 2 pixels, 8 bytes each
    // Starts from a sound 2 by 2 block at 24 bits and applies one change, so a refusal can be put
    // down to what the row names.
    auto with = [&](const std::function<void(DibShape&)>& change) {
        DibShape s;
        s.pixels = rows24;
        change(s);
        return MakeDib(s);
    };
    // Cutting 17 of the 56 bytes leaves 39, one short of the 40-byte header.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.end() - std::ptrdiff_t(n)); };
    // Rows keep everything else in order. 300 colours come with all 1200 bytes of table, so it is
    // the count that is refused; the short table has 16 entries where a count of 0 means 256.
    // INT32_MIN has no positive counterpart, so its sign cannot simply be flipped. The 48-byte
    // header has room for two masks at 40 and 44; a third read at 48 would be the pixel itself.
    struct Row {
        const char* what;
        Bytes block;
    } rows[] = {
        { "an empty block", {} },
        { "shorter than its header", cut(with([](DibShape&) {}), 16 + 1) },
        { "a header size of 0", [&] { Bytes b = with([](DibShape&) {}); Put32(b, 0, 0); return b; }() },
        { "a header size past the block", [&] { Bytes b = with([](DibShape&) {}); Put32(b, 0, 4096); return b; }() },
        { "a core (12-byte) header", [&] { Bytes b = with([](DibShape&) {}); Put32(b, 0, 12); return b; }() },
        { "no planes", with([](DibShape& s) { s.planes = 0; }) },
        { "width 0", with([](DibShape& s) { s.width = 0; }) },
        { "a negative width", with([](DibShape& s) { s.width = -2; }) },
        { "height 0", with([](DibShape& s) { s.height = 0; }) },
        { "the least height", with([](DibShape& s) { s.height = INT32_MIN; }) },
        { "7 bits a pixel", with([](DibShape& s) { s.bits = 7; }) },
        { "run-length compression", with([](DibShape& s) { s.compression = 1; }) },
        { "bit fields at 24 bits", with([](DibShape& s) { s.compression = 3, s.extra = Masks(0xFF0000, 0xFF00, 0xFF); }) },
        { "the last pixel byte cut", cut(with([](DibShape&) {}), 1) },
        { "an image size past the block", with([](DibShape& s) { s.imageSize = 1000; }) },
        { "an image size below its rows", with([](DibShape& s) { s.imageSize = 8; }) },
        { "a picture larger than the limits", with([](DibShape& s) { s.width = 65536, s.height = 65536; }) },
        { "300 colours at 8 bits", with([](DibShape& s) { s.bits = 8, s.used = 300, s.extra = Bytes(1200), s.pixels = Bytes(8); }) },
        { "3 colours at 1 bit", with([](DibShape& s) { s.bits = 1, s.used = 3, s.extra = Bytes(12), s.pixels = Bytes(8); }) },
        { "a colour table cut short", with([](DibShape& s) { s.bits = 8, s.extra = Bytes(16 * 4), s.pixels = Bytes(8); }) },
        { "bit fields without their masks", with([](DibShape& s) { s.bits = 32, s.compression = 3, s.pixels = Bytes(4); s.width = 1, s.height = 1; }) },
        { "a 48-byte header too short for its masks",
          with([](DibShape& s) { s.headerSize = 48, s.bits = 32, s.compression = 3, s.width = 1, s.height = 1, s.pixels = Bytes(4); }) },
    };
    for (const Row& row : rows) {
        gfx::HBITMAP bitmap = UiLib::DibToBitmap(row.block.data(), row.block.size());
        EXPECT_EQ(bitmap, nullptr) << row.what;
        // Reached after a failed expectation as well, so a bitmap made by mistake is not left
        // behind.
        gfx::DeleteObject(bitmap);
    }
    // The size claims 100 bytes, so the pointer has to be looked at as well as the length.
    EXPECT_EQ(UiLib::DibToBitmap(nullptr, 100), nullptr);
}

TEST(DibToBitmap, EachDepthGivesItsOpaquePixelsTopRowFirst)
{
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    // Entries are stored blue, green, red, reserved, so index 2, with 0xFF in its third byte, is
    // red.
    Bytes palette { 0xFF, 0, 0, 0, /**/ 0, 0xFF, 0, 0, /**/ 0, 0, 0xFF, 0, /**/ 0xFF, 0xFF, 0xFF, 0 }; // blue green red white
    // Takes the rows as seen and stores the lower one first. The top-down row passes blanks as its
    // top, which puts the coloured row first in the block, where a negative height expects the top
    // row.
    auto bottomUp = [](Bytes top, Bytes bottom) {
        bottom.insert(bottom.end(), top.begin(), top.end());
        return bottom;
    };
    // The part of a 124-byte header after its first 40 bytes. The masks at 0, 4 and 8 here land at
    // 40, 44 and 48 of the header.
    Bytes v5(124 - 40, 0);
    Put32(v5, 0, 0xFF0000), Put32(v5, 4, 0xFF00), Put32(v5, 8, 0xFF);
    // At 1 bit, 0x40 is 01 in its top two bits: entry 0, red, then entry 1, white. At 4 bits, 0x23
    // is entry 2 and then entry 3. In 5-5-5 the bytes 00 7C are 0x7C00, all red bits. The 32-bit
    // field row has its red mask in the low byte, so FF 00 00 00 is red and not blue as in the
    // plain layout.
    struct Row {
        const char* what;
        DibShape shape;
        std::vector<uint32_t> top;
    } rows[] = {
        { "1 bit, two colours", { 2, 2, 1, 0, 2, 0, 40, 1, { 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0 }, bottomUp({ 0x40, 0, 0, 0 }, Bytes(4)) },
          { red, white } },
        { "4 bits", { 2, 2, 4, 0, 4, 0, 40, 1, palette, bottomUp({ 0x23, 0, 0, 0 }, Bytes(4)) }, { red, white } },
        { "8 bits, an index past the table is black", { 2, 1, 8, 0, 4, 0, 40, 1, palette, { 1, 9, 0, 0 } },
          { green, 0xFF000000 } },
        { "16 bits, 5-5-5", { 2, 1, 16, 0, 0, 0, 40, 1, {}, { 0x00, 0x7C, 0x1F, 0x00 } }, { red, blue } },
        { "16 bits, 5-6-5 fields", { 2, 1, 16, 3, 0, 0, 40, 1, Masks(0xF800, 0x07E0, 0x001F), { 0xE0, 0x07, 0x00, 0xF8 } },
          { green, red } },
        { "24 bits", { 2, 2, 24, 0, 0, 0, 40, 1, {}, bottomUp({ 0, 0, 0xFF, 0xFF, 0, 0, 0, 0 }, Bytes(8)) }, { red, blue } },
        { "32 bits, alpha ignored", { 2, 1, 32, 0, 0, 8, 40, 1, {}, { 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0x10 } }, { green, white } },
        { "32 bits, fields", { 2, 1, 32, 3, 0, 0, 40, 1, Masks(0xFF, 0xFF00, 0xFF0000), { 0xFF, 0, 0, 0, 0, 0, 0xFF, 0 } },
          { red, blue } },
        { "top-down rows", { 2, -2, 24, 0, 0, 0, 40, 1, {}, bottomUp(Bytes(8), { 0, 0xFF, 0, 0, 0, 0xFF, 0, 0 }) },
          { green, red } },
        { "a 124-byte header holds its own masks", { 2, 1, 32, 3, 0, 0, 124, 1, v5, { 0, 0, 0xFF, 0, 0xFF, 0, 0, 0 } },
          { red, blue } },
    };
    for (Row& row : rows) {
        if (row.shape.headerSize == 124) {
            Bytes b = MakeDib(row.shape);
            // MakeDib leaves a long header zero past 40 and appends the extra bytes behind it.
            // They are copied into the header here and the appended 84 bytes removed, so the
            // pixels follow the header directly and the block is 124 + 8 bytes.
            std::copy(v5.begin(), v5.end(), b.begin() + 40);
            b.erase(b.begin() + 124, b.begin() + 124 + long(v5.size()));
            gfx::HBITMAP bitmap = UiLib::DibToBitmap(b.data(), b.size());
            ASSERT_NE(bitmap, nullptr) << row.what;
            EXPECT_EQ(TopRow(bitmap), row.top) << row.what;
            gfx::DeleteObject(bitmap);
            continue;
        }
        Bytes b = MakeDib(row.shape);
        gfx::HBITMAP bitmap = UiLib::DibToBitmap(b.data(), b.size());
        ASSERT_NE(bitmap, nullptr) << row.what;
        EXPECT_EQ(TopRow(bitmap), row.top) << row.what;
        gfx::DeleteObject(bitmap);
    }
}

TEST(BitmapToDib, WritesABottomUp32BitBlockAndRefusesOtherCompressions)
{
    void* bits = nullptr;
    gfx::HBITMAP bitmap = gfx::CreateDIBSection(2, 2, &bits);
    ASSERT_NE(bitmap, nullptr);
    auto* px = static_cast<uint32_t*>(bits);
    // Rows are top first in memory: the first two pixels are the top row. 0x80404040 is a
    // half-transparent grey whose colour is already scaled by its alpha.
    px[0] = 0xFFFF0000, px[1] = 0xFF00FF00, px[2] = 0xFF0000FF, px[3] = 0x80404040; // the last premultiplied
    // The pixels were written straight through the pointer, so the surface has to be told before
    // it is read.
    bitmap->Surface()->MarkDirty();
    EXPECT_EQ(UiLib::BitmapToDib(bitmap, int(UiLib::kBiBitfields), nullptr), nullptr);
    EXPECT_EQ(UiLib::BitmapToDib(bitmap, 1, nullptr), nullptr);
    EXPECT_EQ(UiLib::BitmapToDib(nullptr, 0, nullptr), nullptr);
    sys::HGLOBAL block = UiLib::BitmapToDib(bitmap, 0, nullptr);
    ASSERT_NE(block, nullptr);
    Bytes dib = Read(block);
    ASSERT_EQ(dib.size(), 40u + 16u);
    EXPECT_EQ(Get32(dib, 0), 40u);
    EXPECT_EQ(Get32(dib, 4), 2u);
    EXPECT_EQ(Get32(dib, 8), 2u) << "bottom-up";
    // Two 16-bit fields read as one number: planes 1 in the low half, 32 bits in the high half.
    EXPECT_EQ(Get32(dib, 12), 0x00200001u) << "1 plane, 32 bits";
    EXPECT_EQ(Get32(dib, 20), 16u);
    EXPECT_EQ(Get32(dib, 40), 0xFF0000FFu) << "the bottom row first";
    // Undoing the premultiplication gives 0x40 * 255 / 128 = 127.5, rounded to 0x80.
    EXPECT_EQ(Get32(dib, 44), 0x80808080u) << "straight alpha";
    EXPECT_EQ(Get32(dib, 48), 0xFFFF0000u);
    gfx::HBITMAP back = UiLib::DibToBitmap(dib.data(), dib.size());
    ASSERT_NE(back, nullptr);
    // The round trip shows that the row order is turned back; its two pixels are opaque, so alpha
    // plays no part.
    EXPECT_EQ(TopRow(back), (std::vector<uint32_t> { 0xFFFF0000, 0xFF00FF00 }));
    gfx::DeleteObject(back);
    gfx::DeleteObject(bitmap);
    sys::GlobalFree(block);
}

TEST(MetafilePasteSize, LargeFramesAreDrawn600WideInTheirRatioWithoutDividingByZero)
{
    // 1000 pixels over 100 mm: one pixel is 10 units of 0.01 mm.
    struct Row {
        const char* what;
        ui::RECT frame;
        int horzSize;
        ui::SIZE size;
    } rows[] = {
        { "2000 by 1000 pixels", { 0, 0, 20000, 10000 }, 100, { 600, 300 } },
        { "a small frame as it is", { 0, 0, 8000, 6000 }, 100, { 800, 600 } },
        { "reversed edges", { 20000, 10000, 0, 0 }, 100, { 600, 300 } },
        { "a tall frame: its ratio is below 1", { 0, 0, 5000, 20000 }, 100, { 600, 2400 } },
        { "no width", { 0, 0, 0, 20000 }, 100, { 600, 0 } },
        { "a screen without a size", { 0, 0, 20000, 10000 }, 0, { 0, 0 } },
    };
    for (const Row& row : rows) {
        // 20000 by 10000 units are 2000 by 1000 pixels, drawn 600 by 300. 800 by 600 stays, so 600
        // is the width given to a large frame and not a cap on all. 500 by 2000 counts as large by
        // its height and is widened to 600 by 2400. Zero width and zero screen size are the two
        // divisors that must be guarded.
        ui::SIZE s = MetafilePasteSize(row.frame, 1000, 1000, row.horzSize, 100);
        EXPECT_EQ(s.cx, row.size.cx) << row.what;
        EXPECT_EQ(s.cy, row.size.cy) << row.what;
    }
}

// ---- Copy ----

TEST_F(TransferFixture, CopyPutsTheFirstPictureAsADibThenHtmlAndTextOtherwise)
{
    const uint32_t html = HtmlClipboardFormat();
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"ab");
    // Puts the caret behind "ab", so the picture becomes the third character of the text.
    edit.SetSel(2, 2);
    AddPicture(edit);
    edit.SetSel(0, -1);
    edit.Copy();
    // The comparison is ordered: the bitmap has to come before the HTML, and a text format
    // anywhere would fail it.
    EXPECT_EQ(ClipboardFormats(), (std::vector<uint32_t> { ui::CF_DIB, html })) << "no text beside the picture";
    std::string fragment;
    {
        Bytes h = ClipboardBytes(html);
        fragment.assign(h.begin(), h.end());
    }
    EXPECT_NE(fragment.find("<A>ab</A>"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("<IMG src=\"file://"), std::string::npos) << fragment;

    // ImageMagick reads the block behind a 14-byte bitmap-file header as the picture.
    Bytes dib = ClipboardBytes(ui::CF_DIB);
    // Fatal, since the header size is read from the block below.
    ASSERT_GE(dib.size(), 40u);
    Bytes file(14, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 2, uint32_t(14 + dib.size()));
    // The offset of the pixels is the file header plus the DIB header, 14 + 40 = 54. It takes the
    // rows to follow the header with no masks or colour table between.
    Put32(file, 10, 14 + Get32(dib, 0));
    file.insert(file.end(), dib.begin(), dib.end());
    // The process id keeps test programs running side by side from writing the same file.
    const fs::path bmp = fs::temp_directory_path() / ("corvana-copy-" + std::to_string(getpid()) + ".bmp");
    {
        // The inner scope closes the stream, so the bytes are on disk before ImageMagick opens the
        // file.
        std::ofstream out(bmp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    EXPECT_EQ(Output("identify -format '%m %wx%h' '" + bmp.string() + "'"), "BMP3 24x16");
    // The AE metric counts differing pixels. Limiting it to RGB leaves the alpha channel out of
    // the comparison.
    EXPECT_EQ(Output("compare -metric AE -channel RGB '" + bmp.string() + "' '" + kPicture.string() + "' null:"), "0");
    fs::remove(bmp);

    // Objects with a drag text stand as it; others as their key.
    CxRichEdit& other = MakeEdit(CxRect(10, 100, 300, 180));
    other.SetText(L"ab");
    other.SetSel(1, 1);
    std::wstring smile = NewKey();
    ASSERT_TRUE(other.InsertMemoryObject(png.data(), int(png.size()), smile, false, nullptr, L""));
    other.SetObjectTextForDrag(smile, L"[smile]");
    // The first object took position 1, so "b" is now at 2 and the end is 3. The text becomes "a",
    // object, "b", object.
    other.SetSel(3, 3);
    ASSERT_TRUE(other.InsertMemoryObject(png.data(), int(png.size()), L"emo:7", false, nullptr, L""));
    other.SetSel(0, -1);
    other.Copy();
    EXPECT_EQ(ClipboardFormats(), (std::vector<uint32_t> { ui::CF_UNICODETEXT, html }));
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(L"a[smile]bemo:7"));
    // Expanding uses the key even where a drag text is set, unlike the copy above; stripping drops
    // both objects and leaves the typed letters.
    EXPECT_EQ(other.ExpandObjectKeys(other.GetText(), 0), L"a" + smile + L"bemo:7");
    EXPECT_EQ(other.StripObjectChars(other.GetText(), 0), L"ab");

    // An empty selection leaves the clipboard as it is.
    other.SetSel(1, 1);
    // The sequence number changes with every change to the clipboard, so an equal number also
    // rules out a copy that wrote the same content again.
    const uint32_t sequence = ui::GetClipboardSequenceNumber();
    other.Copy();
    EXPECT_EQ(ui::GetClipboardSequenceNumber(), sequence);

    // Line breaks go out as "\r\n".
    other.SetText(L"one\rtwo");
    other.SetSel(0, -1);
    other.Copy();
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(L"one\r\ntwo"));
}

TEST_F(TransferFixture, PasswordReadOnlyAndNumberOnlyEdits)
{
    CxRichEdit& secret = MakeEdit(CxRect(10, 10, 300, 40), int(ES_PASSWORD));
    secret.SetText(L"hunter2");
    secret.SetSel(0, -1);
    // Taken after the text is set and before the first attempt, so it covers Copy and Cut
    // together.
    uint32_t before = ui::GetClipboardSequenceNumber();
    secret.Copy();
    secret.Cut();
    EXPECT_EQ(ui::GetClipboardSequenceNumber(), before) << "nothing of a password reaches the clipboard";
    EXPECT_EQ(secret.GetText(), L"hunter2");
    // Copy refuses before this point may be reached, so the data routine and the drag source below
    // are asked directly as well.
    EXPECT_EQ(secret.GetDataToCopy(L"hunter2", 0, true).block, nullptr);
    sys::STGMEDIUM medium;
    CHARRANGE range { 0, 7 };
    for (uint32_t format : { uint32_t(ui::CF_UNICODETEXT), HtmlClipboardFormat() }) {
        secret.GetDragAndDropData(format, &medium, &range);
        EXPECT_EQ(medium.hGlobal, nullptr) << format;
    }

    // Serves both the read-only edit and the number-only one below. Had the read-only Cut written
    // "keep" to the clipboard, the last check would not find its digits.
    SetClipboard({ { ui::CF_UNICODETEXT, Utf16(L"a1b2 3") } });
    OwnerLog& readOnlyLog = NewLog();
    CxRichEdit& readOnly = MakeEdit(readOnlyLog, CxRect(10, 50, 300, 80));
    readOnly.SetText(L"keep");
    readOnly.SetReadOnly(true);
    readOnly.SetSel(0, -1);
    readOnly.Paste();
    readOnly.Cut();
    EXPECT_EQ(readOnly.GetText(), L"keep");
    EXPECT_FALSE(readOnlyLog.Saw(kRichNotifyPasted)) << "a read-only paste sends nothing";
    sys::STGMEDIUM text;
    text.tymed = sys::TYMED_HGLOBAL;
    text.hGlobal = Global(Utf16(L"drop"));
    // The clipboard format travels as the value of the pointer argument; nothing is pointed to.
    // The drop is refused, and the test releases the medium it made.
    EXPECT_FALSE(readOnly.DealDropDrag(reinterpret_cast<void*>(uintptr_t(ui::CF_UNICODETEXT)), &text, nullptr, nullptr));
    sys::ReleaseStgMedium(&text);

    CxRichEdit& digits = MakeEdit(CxRect(10, 90, 300, 120));
    digits.SetNumberOnly(true);
    digits.Paste();
    // Letters and the space are dropped and the digits keep their order: "a1b2 3" gives "123".
    EXPECT_EQ(digits.GetText(), L"123");
}

// ---- Paste ----

TEST_F(TransferFixture, ThePasteChainTakesHtmlWithAPictureThenTextThenPictures)
{
    const uint32_t html = HtmlClipboardFormat();
    const std::string picture = kPicture.string();
    const Bytes dib = *ui::formats::DibOfPng(png);
    // The clipboard's order is set against the chain in two rows: text stands before the HTML, and
    // the bitmap before the text, yet the later one is taken. The forged bitmap is 40 bytes of
    // 0xFF, whose header size runs far past the block.
    struct Row {
        const char* what;
        std::vector<std::pair<uint32_t, Bytes>> clipboard;
        bool allowObjects;
        const wchar_t* shape;
    } rows[] = {
        { "HTML with a picture wins over text", { { ui::CF_UNICODETEXT, Utf16(L"plain") }, { html, HtmlBlock(L"rich", picture) } }, true,
          L"rich#" },
        { "HTML without a picture leaves it to the text", { { html, HtmlBlock(L"rich", "") }, { ui::CF_UNICODETEXT, Utf16(L"plain") } },
          true, L"plain" },
        { "text before a bitmap", { { ui::CF_DIB, dib }, { ui::CF_UNICODETEXT, Utf16(L"plain") } }, true, L"plain" },
        { "a bitmap alone", { { ui::CF_DIB, dib } }, true, L"#" },
        { "a bitmap with insertion switched off", { { ui::CF_DIB, dib } }, false, L"" },
        { "a forged bitmap", { { ui::CF_DIB, Bytes(40, 0xFF) } }, true, L"" },
    };
    int y = 10;
    for (const Row& row : rows) {
        SetClipboard(row.clipboard);
        OwnerLog& log = NewLog();
        CxRichEdit& edit = MakeEdit(log, CxRect(10, y, 300, y + 25));
        // Edits are 25 high and 30 apart, so all of them stay in the host without overlapping.
        y += 30;
        edit.SetAllowInsertObject(row.allowObjects);
        edit.Paste();
        EXPECT_EQ(Shape(edit), row.shape) << row.what;
        // The notice is sent once even where nothing went in, as with the forged bitmap; a
        // read-only edit sends none.
        EXPECT_EQ(log.DataOf(kRichNotifyPasted).size(), 1u) << row.what;
    }
}

TEST_F(TransferFixture, RoomLeftCutsThePasteAndTheNoticePacksBothLengths)
{
    SetClipboard({ { ui::CF_UNICODETEXT, Utf16(L"0123456789") } });
    struct Row {
        const char* what;
        int limit;
        const wchar_t* text;
        bool pasted;
        bool cut;
    } rows[] = {
        { "room for 4 takes 4", 10, L"abcdef0123", true, true },
        { "a full edit takes nothing but the paste counts", 6, L"abcdef", true, true },
        { "room for all", 100, L"abcdef0123456789", true, false },
    };
    for (const Row& row : rows) {
        OwnerLog& log = NewLog();
        CxRichEdit& edit = MakeEdit(log);
        // The limit is set before the text, and the caret then goes to the end, so the room is the
        // limit less 6: 4, none and 94 for the three rows.
        edit.LimitText(row.limit);
        edit.SetText(L"abcdef");
        edit.SetSel(-1, -1);
        EXPECT_EQ(edit.PasteText(), row.pasted) << row.what;
        EXPECT_EQ(edit.GetText(), row.text) << row.what;
        EXPECT_EQ(log.Saw(kRichNotifyTextCut), row.cut) << row.what;
        // The direct PasteText has already logged its notices. Clearing them and restoring the
        // text gives the full Paste the same start and a log of its own.
        log.notes.clear();
        edit.SetText(L"abcdef");
        edit.SetSel(-1, -1);
        edit.Paste();
        const auto length = uint32_t(UiLib::Utf16Length(row.text));
        // The new length is in the high half and the old one in the low half. Room for 4 gives 10
        // * 65536 + 6 = 655366; the full edit gives 6 in both halves.
        ASSERT_EQ(log.DataOf(kRichNotifyPasted), std::vector<intptr_t> { intptr_t(length * 0x10000u + 6u) }) << row.what;
        // An absent notice gives the size of the log, which is past every index, so a missing cut
        // notice fails the order check.
        auto first = [&](int code) {
            for (size_t i = 0; i < log.notes.size(); ++i)
                if (log.notes[i].code == code)
                    return i;
            return log.notes.size();
        };
        if (row.cut) {
            EXPECT_LT(first(kRichNotifyTextCut), first(kRichNotifyPasted)) << "1281 before the paste notice";
        }
    }
    // The new length wraps in the high half; the old one keeps its low 16 bits.
    OwnerLog& log = NewLog();
    CxRichEdit& edit = MakeEdit(log);
    // Set well above the 70010 characters needed, so that no cut interferes with the lengths.
    edit.LimitText(200000);
    std::wstring lines;
    for (int i = 0; i < 700; ++i)
        lines += std::wstring(99, L'x') + L"\r";
    edit.SetText(lines);
    edit.SetSel(-1, -1);
    edit.Paste();
    // 700 lines of 99 letters and a break are 70000 characters, and 10 more are pasted. 70010
    // leaves 4474 in the high half and 70000 leaves 4464 in the low half.
    EXPECT_EQ(log.DataOf(kRichNotifyPasted), std::vector<intptr_t> { intptr_t(uint32_t(70010u * 0x10000u + (70000u & 0xFFFF))) });
}

TEST_F(TransferFixture, AFileListIsReportedAndTheBitmapAfterItStillGoesIn)
{
    const Bytes dib = *ui::formats::DibOfPng(png);
    // The three rows share these blocks; the order on the clipboard is what changes between the
    // first two.
    const Bytes files = ui::formats::DropOfPaths({ U"/tmp/a.txt" });
    struct Row {
        const char* what;
        std::vector<std::pair<uint32_t, Bytes>> clipboard;
        bool reported;
    } rows[] = {
        { "files before the bitmap", { { ui::CF_HDROP, files }, { ui::CF_DIB, dib } }, true },
        { "the bitmap first: files passed over", { { ui::CF_DIB, dib }, { ui::CF_HDROP, files } }, false },
        { "files alone", { { ui::CF_HDROP, files } }, true },
    };
    for (const Row& row : rows) {
        SetClipboard(row.clipboard);
        OwnerLog& log = NewLog();
        CxRichEdit& edit = MakeEdit(log);
        bool inserted = edit.PasteClipboardObjects();
        // The rows with two entries are those that also hold a bitmap, so the return value tells
        // whether a picture went in and not whether files were seen.
        EXPECT_EQ(inserted, row.clipboard.size() > 1) << row.what;
        EXPECT_EQ(Shape(edit), inserted ? L"#" : L"") << row.what;
        std::vector<intptr_t> drops = log.DataOf(kRichNotifyFileList);
        // Fatal, since the first entry is read below. With the bitmap first the walk ends there
        // and no file list is reported.
        ASSERT_EQ(drops.size(), row.reported ? 1u : 0u) << row.what;
        if (row.reported) {
            // The notice's data is the handle of the file list itself, read while the clipboard
            // still holds the block.
            EXPECT_EQ(*ui::formats::PathsOfDrop(Read(reinterpret_cast<sys::HGLOBAL>(drops[0]))),
                      std::vector<std::u32string> { U"/tmp/a.txt" }) << row.what;
        }
    }
}

// ---- The OLE callback ----

TEST_F(TransferFixture, TheServicesCopyOffersTextAndHtmlFromTheCallbacksOneObject)
{
    const uint32_t html = HtmlClipboardFormat();
    CxRichEdit& edit = MakeEdit();
    CxRichOleCallBack* callback = edit.GetOleCallback();
    ASSERT_NE(callback, nullptr);
    edit.SetText(L"copy me");
    edit.SetSel(0, 4);
    edit.CopyPlain();
    // Shows that the copy went through the callback: the clipboard holds its data object and not
    // one the services made.
    EXPECT_EQ(ui::OleIsCurrentClipboard(callback->GetDataObject()), sys::S_OK);
    EXPECT_EQ(ClipboardFormats(), (std::vector<uint32_t> { ui::CF_UNICODETEXT, html }));
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(L"copy"));

    // A later copy without text offers no stale text.
    edit.SetSel(7, 7);
    AddPicture(edit);
    // Selects just the picture, at position 7 behind "copy me", so the cut has no text. The same
    // data object still had "copy" from before and must not offer it again.
    edit.SetSel(7, 8);
    edit.SendMessage(ui::WM_CUT, 0, 0);
    EXPECT_EQ(ClipboardFormats(), (std::vector<uint32_t> { html }));
    EXPECT_EQ(edit.GetText(), L"copy me");

    // A drag takes the services' own object.
    IDataObject* given = reinterpret_cast<IDataObject*>(1);
    CHARRANGE range { 0, 4 };
    EXPECT_EQ(callback->GetClipboardData(&range, RECO_DRAG, &given), sys::E_NOTIMPL);
    EXPECT_EQ(given, nullptr);

    // Answers the services keep their defaults with.
    IStorage* storage = nullptr;
    EXPECT_EQ(callback->GetNewStorage(&storage), sys::E_NOTIMPL);
    EXPECT_EQ(callback->QueryInsertObject(nullptr, nullptr, 0), sys::S_OK);
    edit.SetAllowInsertObject(false);
    EXPECT_EQ(callback->QueryInsertObject(nullptr, nullptr, 0), sys::E_NOTIMPL);
    sys::CLIPFORMAT format = 0;
    // A drop is accepted here, while the same question for a paste is answered S_FALSE, as the
    // next test checks.
    EXPECT_EQ(callback->QueryAcceptData(nullptr, &format, RECO_DROP, 1, nullptr), sys::S_OK);
    void* out = nullptr;
    EXPECT_EQ(callback->QueryInterface(IID_IRichEditOleCallback, &out), sys::S_OK);
    EXPECT_EQ(out, static_cast<IRichEditOleCallback*>(callback));
    // Gives back the reference that the successful QueryInterface added; without it the callback
    // would outlive its edit.
    callback->Release();
    EXPECT_EQ(callback->QueryInterface(sys::IID_IDataObject, &out), sys::E_NOINTERFACE);
    // The pointer still held the callback from the first query, so null shows that a failed query
    // clears it.
    EXPECT_EQ(out, nullptr);
}

TEST_F(TransferFixture, APasteAnsweredFalseLeavesTheServicesPasteUndone)
{
    OwnerLog& log = NewLog();
    CxRichEdit& edit = MakeEdit(log);
    SetClipboard({ { ui::CF_UNICODETEXT, Utf16(L"xyz") } });
    edit.PastePlain();
    // The edit pastes during the callback's question and then answers no. If it answered yes, the
    // services would paste too and the text would be "xyzxyz".
    EXPECT_EQ(edit.GetText(), L"xyz") << "pasted once, by the edit";
    EXPECT_EQ(log.DataOf(kRichNotifyPasted).size(), 1u);
    // Nothing pastable: neither the edit nor the services insert anything.
    SetClipboard({ { ui::CF_HDROP, ui::formats::DropOfPaths({ U"/tmp/a" }) } });
    // With insertion off and a file list alone on the clipboard, neither text nor an object can go
    // in, so the text stays from the paste before.
    edit.SetAllowInsertObject(false);
    edit.PastePlain();
    EXPECT_EQ(edit.GetText(), L"xyz");
    sys::CLIPFORMAT format = 0;
    EXPECT_EQ(edit.GetOleCallback()->QueryAcceptData(nullptr, &format, RECO_PASTE, 0, nullptr), sys::S_FALSE);
}

TEST_F(TransferFixture, RightClicksReportTheObjectsKeyOrAnEmptyText)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"ab");
    edit.SetSel(1, 1);
    std::wstring key = AddPicture(edit);
    auto ole = sys::ComPtr<IRichEditOle>::Adopt(edit.GetOleInterface());
    REOBJECT record;
    // The object is looked up by character position: the picture was put between "a" and "b", at
    // 1.
    record.cp = 1;
    ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &record, REO_GETOBJ_POLEOBJ), sys::S_OK);
    // The flag asks for the object's interface with a reference added, which the pointer takes
    // over and releases.
    auto object = sys::ComPtr<IOleObject>::Adopt(record.poleobj);
    CxRichOleCallBack* callback = edit.GetOleCallback();
    MenuLog menus;
    edit.SetNotifySink(&menus);
    // The third row passes the object as well, so it is the multi-object flag that must turn the
    // key into an empty text.
    struct Row {
        const char* what;
        uint16_t type;
        IOleObject* object;
        std::wstring text;
    } rows[] = {
        { "a single image object", SEL_OBJECT, object.Get(), key },
        { "text", SEL_TEXT, nullptr, L"" },
        { "several objects", uint16_t(SEL_OBJECT | SEL_MULTIOBJECT), object.Get(), L"" },
    };
    for (const Row& row : rows) {
        menus.texts.clear();
        CHARRANGE range { 1, 2 };
        HMENU menu = nullptr;
        EXPECT_EQ(callback->GetContextMenu(row.type, row.object, &range, &menu), sys::S_OK);
        EXPECT_EQ(menu, nullptr) << "the services show no menu";
        // Compares the whole list, so it also checks that each request sends exactly one notice.
        EXPECT_EQ(menus.texts, std::vector<std::wstring> { row.text }) << row.what;
    }
    // A right click on text, with the mouse.
    menus.texts.clear();
    Focus(edit);
    // A few pixels right of and below the start of "a" is inside the letter, away from the
    // picture.
    ui::POINT at = edit.PosFromChar(0);
    MoveTo(at.x + 2, at.y + 3);
    Press(ui::MouseButton::Right);
    Release(ui::MouseButton::Right);
    ctrltest::Pump();
    EXPECT_EQ(menus.texts, std::vector<std::wstring> { L"" });
    // The menu log is local and goes before the fixture's edit does, so the edit is given back a
    // sink that lives on.
    edit.SetNotifySink(&owner);
}

TEST_F(TransferFixture, AnEditThatGoesLeavesItsCopyOnTheClipboardAndNoObjectBehind)
{
    {
        // Local and not made by the fixture, so that it is destroyed at the end of this block
        // while its copy is still on the clipboard.
        CxRichEdit edit;
        ASSERT_EQ(edit.Create(host.GetHwnd(), CxRect(10, 10, 200, 40), int(ES_MULTILINE)), 1);
        edit.SetText(L"outlives");
        edit.SetSel(0, -1);
        edit.CopyPlain();
        EXPECT_EQ(ui::OleIsCurrentClipboard(edit.GetOleCallback()->GetDataObject()), sys::S_OK);
    }
    // The edit is gone, so the text can come from nothing that depends on it.
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(L"outlives"));
    // Setting the clipboard again releases whatever it held (nothing dead).
    CxRichEdit& next = MakeEdit();
    next.SetText(L"next");
    next.SetSel(0, -1);
    next.CopyPlain();
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(L"next"));
}

// ---- Pictures by source ----

TEST_F(TransferFixture, ResPathsNameOnlyTheProgramsBundlesAndLoadNoLibrary)
{
    // The bundle refers to these bytes and to the entry below and is not unregistered here, so
    // both are static and stay valid after the test.
    static const Bytes bytes = ReadFile(kPicture);
    static const sys::ResourceEntry entry { "PNG", 7, bytes.data(), bytes.size() };
    sys::RegisterResourceBundle("corvana-transfer-test", std::span<const sys::ResourceEntry>(&entry, 1), false);
    // Counted after the bundle is registered and before the first path is tried, so a difference
    // at the end comes from the insertions.
    const int loaded = LoadedObjects();
    struct Row {
        const char* what;
        std::wstring path;
        bool inserted;
    } rows[] = {
        { "a bundle by its name", L"res://corvana-transfer-test/#7", true },
        { "a bundle by its Windows file name", L"res://corvana-transfer-test.dll/#7", true },
        { "an id the bundle lacks", L"res://corvana-transfer-test/#8", false },
        { "a library on disk is not a bundle", L"res:///usr/lib/x86_64-linux-gnu/libz.so.1/#1", false },
        { "a library by name", L"res://libz.so.1/#1", false },
        { "no id", L"res://corvana-transfer-test", false },
        { "a file that does not exist", L"/no/such/picture.png", false },
        { "a file", UiLib::Utf8ToWide(kPicture.string()), true },
    };
    for (const Row& row : rows) {
        CxRichEdit& edit = MakeEdit();
        // The result and the text are checked together: a refused path must not leave an empty
        // object behind.
        EXPECT_EQ(edit.InsertImage(row.path, NewKey(), false, nullptr, L""), row.inserted) << row.what;
        EXPECT_EQ(Shape(edit), row.inserted ? L"#" : L"") << row.what;
    }
    EXPECT_FALSE(MakeEdit().InsertResUrlImage(L"", NewKey(), false, nullptr, L""));
    EXPECT_EQ(LoadedObjects(), loaded) << "no library was loaded";
}

// ---- Synthetic input ----

TEST_F(TransferFixture, KeysMoveTextAndPicturesBetweenEditsAndUndoThePaste)
{
    OwnerLog& targetLog = NewLog();
    CxRichEdit& source = MakeEdit(CxRect(10, 10, 300, 90));
    CxRichEdit& target = MakeEdit(targetLog, CxRect(10, 100, 300, 180));
    // Seven UTF-16 units but six wide characters here: the emoji is one wchar_t and a surrogate
    // pair on the clipboard.
    const std::wstring text = L"会议\U0001F600 ok";
    source.SetText(text);
    source.SetSel(-1, -1);
    AddPicture(source);
    Focus(source);
    source.SetSel(0, -1);
    Keys({ ui::VK_CONTROL, 'C' });
    EXPECT_EQ(ClipboardFormats(), (std::vector<uint32_t> { ui::CF_DIB, HtmlClipboardFormat() }));
    Focus(target);
    Keys({ ui::VK_CONTROL, 'V' });
    EXPECT_EQ(Shape(target), text + L"#") << "the text and the picture, through the HTML";

    // Cut, paste and undo with plain text.
    target.SetText(L"");
    Focus(source);
    // Selections count in UTF-16 units. Using the string's own size, 6, would leave the last
    // letter uncut; 7 stops just before the picture.
    source.SetSel(0, int(UiLib::Utf16Length(text)));
    Keys({ ui::VK_CONTROL, 'X' });
    EXPECT_EQ(Shape(source), L"#");
    EXPECT_EQ(ClipboardBytes(ui::CF_UNICODETEXT), Utf16(text));
    Focus(target);
    targetLog.notes.clear();
    Keys({ ui::VK_CONTROL, 'V' });
    EXPECT_EQ(target.GetText(), text);
    // The target was empty, so the low half is 0 and the high half 7: 7 * 65536 = 458752.
    EXPECT_EQ(targetLog.DataOf(kRichNotifyPasted),
              std::vector<intptr_t> { intptr_t(uint32_t(UiLib::Utf16Length(text)) * 0x10000u) });
    Keys({ ui::VK_CONTROL, 'Z' });
    EXPECT_EQ(target.GetText(), L"");
}

TEST_F(TransferFixture, ADraggedSelectionDropsIntoTheOtherEditAtTheNearestCaretPosition)
{
    host.EnableDropTarget(true);
    host.SetDropTargetOption(ui::CF_UNICODETEXT);
    OwnerLog& targetLog = NewLog();
    CxRichEdit& source = MakeEdit(CxRect(10, 10, 300, 90));
    CxRichEdit& target = MakeEdit(targetLog, CxRect(10, 100, 300, 180));
    source.SetText(L"hello world");
    target.SetText(L"abc");
    Focus(source);
    source.SetSel(0, 5);
    // The second letter lies inside the selected "hello", so pressing there picks the selection up
    // and does not start a new one.
    ui::POINT from = source.PosFromChar(1);
    // The right half of "b" lands after it.
    ui::POINT b = target.PosFromChar(1), c = target.PosFromChar(2);
    // A quarter of the letter's width back from "c", and at least one pixel, stays in the right
    // half of "b": with edges at 20 and 28 it is 26, past the middle at 24. The host's origin is
    // added because synthetic moves take screen positions.
    ui::POINT to { kHostX + c.x - std::max(1, (c.x - b.x) / 4), kHostY + c.y + 3 };
    ui::SendMouseMove(kHostX + from.x + 2, kHostY + from.y + 3);
    ui::SendMouseButton(ui::MouseButton::Left, true);
    // The press is handled before the moves are sent.
    ctrltest::Pump();
    // A first move of 12 pixels inside the source starts the drag before the pointer leaves for
    // the target.
    ui::SendMouseMove(kHostX + from.x + 14, kHostY + from.y + 3);
    ui::SendMouseMove(to.x, to.y);
    ui::SendMouseButton(ui::MouseButton::Left, false);
    ctrltest::Pump();
    EXPECT_EQ(target.GetText(), L"abhelloc");
    EXPECT_EQ(source.GetText(), L" world") << "a move";
    // A drop sends its paste notice with no data and the packed length in the value instead,
    // unlike a paste from the clipboard.
    EXPECT_EQ(targetLog.DataOf(kRichNotifyPasted), std::vector<intptr_t> { 0 });
    bool noticed = false;
    // "abc" and "hello" make 8. The low half has to be 0 here, not the old length 3.
    for (const OwnerLog::Note& n : targetLog.notes)
        noticed = noticed || (n.code == kRichNotifyPasted && uint32_t(n.value) == 8u * 0x10000u);
    EXPECT_TRUE(noticed) << "the new length in the high half";
    host.EnableDropTarget(false);
}
