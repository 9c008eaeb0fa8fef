// The clipboard store on the headless back-end, with a scripted seam in the
// place of other programs.

#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

using namespace ui;

namespace {

HGLOBAL Block(const ClipboardBlock& bytes)
{
    HGLOBAL h = sys::GlobalAlloc(sys::GMEM_MOVEABLE, bytes.size());
    std::memcpy(sys::GlobalLock(h), bytes.data(), bytes.size());
    sys::GlobalUnlock(h);
    return h;
}

ClipboardBlock Bytes(HGLOBAL h)
{
    ClipboardBlock out(sys::GlobalSize(h));
    if (void* p = sys::GlobalLock(h)) {
        std::memcpy(out.data(), p, out.size());
        sys::GlobalUnlock(h);
    }
    return out;
}

ClipboardBlock Utf16(const std::u16string& s)
{
    ClipboardBlock out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Another program as the store sees it through the seam.
struct ScriptedSeam : ClipboardSeam {
    std::vector<std::vector<ClipboardItem>> offers;
    std::optional<Outside> outside;
    std::map<uint32_t, ClipboardBlock> data;
    int fetches { 0 };

    void Offer(std::vector<ClipboardItem> items) override { offers.push_back(std::move(items)); }
    std::optional<Outside> OutsideFormats() override { return outside; }
    std::optional<ClipboardBlock> Fetch(uint32_t format, std::string* error) override
    {
        ++fetches;
        auto it = data.find(format);
        if (it == data.end()) {
            *error = "the owner did not answer";
            return std::nullopt;
        }
        return it->second;
    }
};

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        seam = std::make_shared<ScriptedSeam>();
        SetClipboardSeam(seam);
        ASSERT_TRUE(OpenClipboard(0));
        EmptyClipboard();
        CloseClipboard();
        seam->offers.clear();
    }
    void TearDown() override
    {
        while (CloseClipboard()) {
        }
        SetClipboardSeam(nullptr);
    }
    std::shared_ptr<ScriptedSeam> seam;
};

} // namespace

TEST_F(Clipboard, SetBlocksAreReadBackEnumeratedInOrderAndOfferedAtClose)
{
    uint32_t html = RegisterClipboardFormat(L"HTML Format");
    size_t blocks = sys::GlobalBlockCount();
    ASSERT_TRUE(OpenClipboard(7));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL first = Block(Utf16(u"中文"));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
    EXPECT_TRUE(SetClipboardData(html, Block({ 'h', 't' })));
    EXPECT_TRUE(SetClipboardData(CF_DIB, Block({ 1, 2, 3 })));
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, Block(Utf16(u"x")))); // replaces, keeps its place
    EXPECT_FALSE(sys::IsGlobalHandle(first)) << "the replaced block is freed";
    EXPECT_EQ(SetClipboardData(0, Block({ 1 })), nullptr);
    EXPECT_TRUE(seam->offers.empty()) << "offered before the close";
    std::vector<uint32_t> order;
    for (uint32_t f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
        order.push_back(f);
    EXPECT_EQ(order, (std::vector<uint32_t> { CF_UNICODETEXT, html, CF_DIB }));
    EXPECT_EQ(CountClipboardFormats(), 3);
    HGLOBAL text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Bytes(text), Utf16(u"x"));
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    EXPECT_NE(ClipboardError(), "");
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardOwner(), 7u);
    ASSERT_EQ(seam->offers.size(), 1u);
    ASSERT_EQ(seam->offers[0].size(), 3u);
    EXPECT_EQ(seam->offers[0][1].format, html);
    EXPECT_TRUE(IsClipboardFormatAvailable(html));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));

    EXPECT_EQ(*seam->offers[0][0].block, Utf16(u"x"));

    // Opening and closing without a change offers nothing again.
    ASSERT_TRUE(OpenClipboard(7));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(seam->offers.size(), 1u);
    // Emptying frees every block the clipboard took (one left refused above).
    ASSERT_TRUE(OpenClipboard(7));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(sys::GlobalBlockCount(), blocks + 1);
}

TEST_F(Clipboard, OneThreadHoldsItOpenAndOnlyThatThreadChangesIt)
{
    ASSERT_TRUE(OpenClipboard(1));
    EXPECT_TRUE(OpenClipboard(1)) << "opened again by its holder";
    std::atomic<int> other { -1 };
    std::thread([&] {
        int ok = OpenClipboard(2) ? 1 : 0;
        ok += EmptyClipboard() ? 10 : 0;
        HGLOBAL mine = Block(Utf16(u"no"));
        ok += SetClipboardData(CF_UNICODETEXT, mine) ? 100 : 0;
        sys::GlobalFree(mine);
        other = ok;
    }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(GetOpenClipboardWindow(), 1u);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    HGLOBAL refused = Block(Utf16(u"closed"));
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT, refused));
    EXPECT_TRUE(sys::IsGlobalHandle(refused)) << "a refused block stays the caller's";
    sys::GlobalFree(refused);
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    std::thread([&] {
        other = OpenClipboard(2) ? 1 : 0;
        CloseClipboard();
    }).join();
    EXPECT_EQ(other, 1);
}

TEST_F(Clipboard, RegisteredNamesIgnoreCaseStartAt0xC000AndAreKept)
{
    uint32_t a = RegisterClipboardFormat(L"Corvana Test Format");
    EXPECT_GE(a, kFirstRegisteredFormat);
    EXPECT_LE(a, kLastRegisteredFormat);
    EXPECT_EQ(RegisterClipboardFormat(L"CORVANA test FORMAT"), a);
    EXPECT_NE(RegisterClipboardFormat(L"Corvana Other Format"), a);
    EXPECT_EQ(GetClipboardFormatName(a), L"Corvana Test Format");
    EXPECT_EQ(RegisterClipboardFormat(L""), 0u);
    EXPECT_EQ(GetClipboardFormatName(CF_UNICODETEXT), L"");
}

TEST_F(Clipboard, AnotherProgramsDataIsFetchedOnceAndLentUntilTheNextEmpty)
{
    seam->outside = ClipboardSeam::Outside { 1, { CF_UNICODETEXT, CF_DIB } };
    seam->data[CF_UNICODETEXT] = Utf16(u"outside");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(CountClipboardFormats(), 2);
    ASSERT_TRUE(OpenClipboard(3));
    EXPECT_EQ(GetClipboardOwner(), 0u);
    HGLOBAL first = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bytes(first), Utf16(u"outside"));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), first);
    EXPECT_EQ(seam->fetches, 1);
    // A format it lists but cannot give fails with the seam's reason.
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    EXPECT_EQ(ClipboardError(), "the owner did not answer");
    // A format it does not list is not asked for.
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    EXPECT_EQ(seam->fetches, 2);
    EXPECT_TRUE(CloseClipboard());

    // It copies again: the block lent before stays readable until we empty.
    seam->outside = ClipboardSeam::Outside { 2, { CF_UNICODETEXT } };
    seam->data[CF_UNICODETEXT] = Utf16(u"again");
    ASSERT_TRUE(OpenClipboard(3));
    EXPECT_EQ(Bytes(first), Utf16(u"outside"));
    HGLOBAL second = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Bytes(second), Utf16(u"again"));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(sys::IsGlobalHandle(first));
    EXPECT_FALSE(sys::IsGlobalHandle(second));
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, Block(Utf16(u"ours"))));
    EXPECT_TRUE(CloseClipboard());
    ASSERT_EQ(seam->offers.size(), 1u);
    seam->outside.reset(); // we own it now
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardOwner(), 3u);
}
