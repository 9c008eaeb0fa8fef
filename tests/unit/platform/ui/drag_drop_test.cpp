// Data objects on the clipboard, the drag loop between windows of the
// headless back-end, and the conversions the display back-ends use for
// other programs' types.

#include "test_window.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/clipboard_formats.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/input.h"
#include "platform/ui/ole_clipboard.h"

#include "platform/gfx/codecs/image_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace ui;
using sys::ComPtr;
using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;
using sys::ULONG;
using uitest::MakeWindow;
using uitest::Recorder;

namespace {

// The caller owns the block. A movable block has no fixed address, so it is locked for the copy
// and unlocked before it is handed on.
HGLOBAL Block(const ClipboardBlock& bytes)
{
    HGLOBAL h = sys::GlobalAlloc(sys::GMEM_MOVEABLE, bytes.size());
    std::memcpy(sys::GlobalLock(h), bytes.data(), bytes.size());
    sys::GlobalUnlock(h);
    return h;
}

// Copies the contents and leaves the handle with its owner. The comparisons in the tests rely on
// GlobalSize giving exactly the size that was asked for.
ClipboardBlock Bytes(HGLOBAL h)
{
    ClipboardBlock out(sys::GlobalSize(h));
    if (void* p = sys::GlobalLock(h)) {
        std::memcpy(out.data(), p, out.size());
        sys::GlobalUnlock(h);
    }
    return out;
}

// Adds no terminator. Text with zeros inside needs a std::string built with a length, as a plain
// literal would end at the first zero.
ClipboardBlock Text(const std::string& s) { return ClipboardBlock(s.begin(), s.end()); }

// A data object of fixed formats; counts its live copies.
class Formats final : public sys::IDataObject {
public:
    static inline int live = 0;
    explicit Formats(std::vector<std::pair<uint32_t, ClipboardBlock>> items) : m_items(std::move(items)) { ++live; }
    // A reference goes out with the pointer, so a caller that succeeds has to call Release. On
    // refusal the out pointer is null.
    HRESULT QueryInterface(sys::REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != sys::IID_IUnknown && iid != sys::IID_IDataObject)
            return sys::E_NOINTERFACE;
        *out = this;
        AddRef();
        return sys::S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The count is copied to a local first, because the member is gone after the delete.
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    // Matches on the format number alone and does not look at medium or aspect. Each call builds a
    // fresh block, which the caller frees with ReleaseStgMedium.
    HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override
    {
        for (auto& [format, bytes] : m_items) {
            if (format == f->cfFormat) {
                *m = STGMEDIUM {};
                m->tymed = sys::TYMED_HGLOBAL;
                m->hGlobal = Block(bytes);
                return sys::S_OK;
            }
        }
        return sys::DV_E_FORMATETC;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return sys::E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return sys::E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return sys::E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, sys::BOOL) override { return sys::E_NOTIMPL; }
    // The direction is ignored. The work is in Enumerate, defined further down because it needs
    // the complete FormatEnum.
    HRESULT EnumFormatEtc(DWORD, sys::IEnumFORMATETC** out) override
    {
        return Enumerate(out);
    }
    HRESULT DAdvise(FORMATETC*, DWORD, sys::IAdviseSink*, DWORD*) override { return sys::E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return sys::E_NOTIMPL; }
    HRESULT EnumDAdvise(sys::IEnumSTATDATA**) override { return sys::E_NOTIMPL; }

private:
    // Private, so an object can end only through Release and cannot be put on the stack.
    ~Formats() { --live; }
    HRESULT Enumerate(sys::IEnumFORMATETC** out);
    std::vector<std::pair<uint32_t, ClipboardBlock>> m_items;
    // Starts at 1: whoever calls new already holds a reference and must release it.
    ULONG m_refs { 1 };
};

// Walks over its own copy of the format numbers, so it stays valid after the data object it came
// from has been released.
class FormatEnum final : public sys::IEnumFORMATETC {
public:
    explicit FormatEnum(std::vector<uint32_t> formats) : m_formats(std::move(formats)) {}
    HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    // Hands out up to n entries from the current position. S_OK means that all n were filled:
    // asked for 2 with 1 left, it writes one, sets got to 1 and returns S_FALSE. The got pointer
    // may be null.
    HRESULT Next(ULONG n, FORMATETC* out, ULONG* got) override
    {
        ULONG k = 0;
        while (k < n && m_at < m_formats.size()) {
            // The position moves on with each entry, so the next call continues there. The index
            // -1 stands for the whole of the data.
            out[k] = FORMATETC { sys::CLIPFORMAT(m_formats[m_at++]), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
            ++k;
        }
        if (got)
            *got = k;
        return k == n ? sys::S_OK : sys::S_FALSE;
    }
    HRESULT Skip(ULONG) override { return sys::E_NOTIMPL; }
    HRESULT Reset() override
    {
        m_at = 0;
        return sys::S_OK;
    }
    HRESULT Clone(sys::IEnumFORMATETC**) override { return sys::E_NOTIMPL; }

private:
    ~FormatEnum() = default;
    std::vector<uint32_t> m_formats;
    size_t m_at { 0 };
    ULONG m_refs { 1 };
};

// The enumerator is born with a count of 1, and that reference passes to the caller.
HRESULT Formats::Enumerate(sys::IEnumFORMATETC** out)
{
    std::vector<uint32_t> formats;
    for (auto& item : m_items)
        formats.push_back(item.first);
    *out = new FormatEnum(std::move(formats));
    return sys::S_OK;
}

// Empty when the clipboard cannot be opened or does not have the format, so a comparison with
// expected bytes fails in both cases.
std::optional<ClipboardBlock> ClipboardBytes(uint32_t format)
{
    if (!OpenClipboard(0))
        return std::nullopt;
    std::optional<ClipboardBlock> out;
    // The handle still belongs to the clipboard, so the bytes are copied before it is closed and
    // the handle is not freed.
    if (HGLOBAL h = GetClipboardData(format))
        out = Bytes(h);
    CloseClipboard();
    return out;
}

} // namespace

TEST(OleClipboard, TheObjectIsCurrentUntilTheClipboardChangesAndItsDataOutlivesAFlush)
{
    uint32_t custom = RegisterClipboardFormat(L"Corvana Test Format");
    // CF_UNICODETEXT is UTF-16 with a terminator: the six bytes are h, i and a zero, two bytes
    // each.
    auto* object = new Formats({ { CF_UNICODETEXT, Text(std::string("h\0i\0\0\0", 6)) }, { custom, Text("xyz") } });
    ASSERT_EQ(OleSetClipboard(object), sys::S_OK);
    EXPECT_EQ(OleIsCurrentClipboard(object), sys::S_OK);
    EXPECT_EQ(ClipboardBytes(custom), Text("xyz"));

    // Read back through a data object over the clipboard.
    ComPtr<sys::IDataObject> reader;
    ASSERT_EQ(OleGetClipboard(reader.Put()), sys::S_OK);
    ComPtr<sys::IEnumFORMATETC> e;
    ASSERT_EQ(reader->EnumFormatEtc(sys::DATADIR_GET, e.Put()), sys::S_OK);
    std::vector<uint32_t> listed;
    FORMATETC f;
    ULONG got = 0;
    // Asks for one entry at a time. The first S_FALSE ends the loop and leaves f without a new
    // entry.
    while (e->Next(1, &f, &got) == sys::S_OK)
        listed.push_back(f.cfFormat);
    // The order must be the one the object offered, with no extra formats mixed in.
    EXPECT_EQ(listed, (std::vector<uint32_t> { CF_UNICODETEXT, custom }));
    FORMATETC want { sys::CLIPFORMAT(custom), nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
    STGMEDIUM m;
    ASSERT_EQ(reader->GetData(&want, &m), sys::S_OK);
    EXPECT_EQ(Bytes(m.hGlobal), Text("xyz"));
    sys::ReleaseStgMedium(&m);

    // Flushed and released: the object is gone, its data stays.
    object->Release();
    EXPECT_EQ(Formats::live, 1) << "the clipboard holds it";
    // Flushing stores the data itself on the clipboard and lets go of the object. That was the
    // last reference, so object must not be touched after this.
    EXPECT_EQ(OleFlushClipboard(), sys::S_OK);
    EXPECT_EQ(Formats::live, 0);
    EXPECT_EQ(ClipboardBytes(custom), Text("xyz"));

    auto* second = new Formats({ { custom, Text("2") } });
    OleSetClipboard(second);
    // Empties the clipboard through the plain calls rather than the OLE ones, as another program
    // would do it.
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(OleIsCurrentClipboard(second), sys::S_FALSE) << "someone else emptied it";
    // Clears what the OLE side may still hold, so that the release below is the last one and the
    // live count can reach 0.
    OleSetClipboard(nullptr);
    second->Release();
    EXPECT_EQ(Formats::live, 0);
}

TEST(OleClipboard, AnotherThreadHoldingTheClipboardOpenRefusesTheSet)
{
    std::atomic<bool> opened { false }, release { false };
    // An open clipboard belongs to the thread that opened it, so a second thread is needed to be
    // in the way.
    std::thread holder([&] {
        OpenClipboard(0);
        opened = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CloseClipboard();
    });
    // Without this wait the set below could run before the other thread has opened the clipboard,
    // and would succeed.
    while (!opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* object = new Formats({ { CF_UNICODETEXT, Text(std::string("a\0\0\0", 4)) } });
    EXPECT_EQ(OleSetClipboard(object), CLIPBRD_E_CANT_OPEN);
    EXPECT_EQ(OleIsCurrentClipboard(object), sys::S_FALSE);
    // Has to come before the join, since the other thread loops until it sees the flag.
    release = true;
    holder.join();
    // A refused set must not keep a reference. If it did, this release would leave the object
    // alive and the next check would fail.
    object->Release();
    EXPECT_EQ(Formats::live, 0);
}

// --- The drag loop ------------------------------------------------------------

namespace {

// Writes down what reaches it; answers with the effect it was given.
class Target final : public sys::IDropTarget {
public:
    // Each call with its screen position, in order of arrival. The tests compare the whole list,
    // so an extra or missing call fails as well.
    std::vector<std::string> calls;
    DWORD answer { sys::DROPEFFECT_COPY };
    HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts without deleting: the target is a member of the fixture. The count exists so that
    // TearDown can see the registry's reference go.
    ULONG Release() override { return --refs; }
    // On entry the effect holds what the source allows, on return what the target accepts of it.
    // With copy and move allowed, an answer of move leaves move, and an answer of none leaves 0.
    HRESULT DragEnter(sys::IDataObject*, DWORD, sys::POINTL p, DWORD* effect) override
    {
        calls.push_back("enter " + std::to_string(p.x) + "," + std::to_string(p.y));
        *effect &= answer;
        return sys::S_OK;
    }
    HRESULT DragOver(DWORD, sys::POINTL p, DWORD* effect) override
    {
        calls.push_back("over " + std::to_string(p.x) + "," + std::to_string(p.y));
        *effect &= answer;
        return sys::S_OK;
    }
    HRESULT DragLeave() override
    {
        calls.push_back("leave");
        return sys::S_OK;
    }
    // Fetches the data during the call, as a real target would, and frees the medium after copying
    // the bytes out.
    HRESULT Drop(sys::IDataObject* data, DWORD, sys::POINTL p, DWORD* effect) override
    {
        calls.push_back("drop " + std::to_string(p.x) + "," + std::to_string(p.y));
        FORMATETC f { CF_UNICODETEXT, nullptr, sys::DVASPECT_CONTENT, -1, sys::TYMED_HGLOBAL };
        STGMEDIUM m;
        if (data->GetData(&f, &m) == sys::S_OK) {
            dropped = Bytes(m.hGlobal);
            sys::ReleaseStgMedium(&m);
        }
        *effect &= answer;
        return sys::S_OK;
    }
    ULONG refs { 0 };
    ClipboardBlock dropped;
};

// Cancels on Escape, drops on the release when the last feedback allowed it.
class Source final : public sys::IDropSource {
public:
    std::vector<DWORD> feedback;
    HRESULT QueryInterface(sys::REFIID, void** out) override
    {
        *out = nullptr;
        return sys::E_NOINTERFACE;
    }
    // Fixed values, since the source is a member of the fixture and its lifetime does not depend
    // on a count.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Escape is looked at first and wins even while the button is down. With the button up the
    // last feedback decides: a non-zero effect drops, while 0 or no feedback yet cancels.
    HRESULT QueryContinueDrag(sys::BOOL escape, DWORD keys) override
    {
        if (escape)
            return sys::DRAGDROP_S_CANCEL;
        if (keys & sys::MK_LBUTTON)
            return sys::S_OK;
        return !feedback.empty() && feedback.back() ? sys::DRAGDROP_S_DROP : sys::DRAGDROP_S_CANCEL;
    }
    // Stores the effect for QueryContinueDrag, so the loop has to report feedback for a place
    // before it asks about a release there.
    HRESULT GiveFeedback(DWORD effect) override
    {
        feedback.push_back(effect);
        return sys::DRAGDROP_S_USEDEFAULTCURSORS;
    }
};

// Sets up a source and a target window side by side, with a gap from x 100 to 200 where nothing
// takes a drop. Drag runs the loop on the test's own thread, so the input has to be sent before it
// is called.
class DragLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = MakeWindow(&rec, 0, WS_VISIBLE, 0, 0, 100, 100);
        target = MakeWindow(&rec, 0, WS_VISIBLE, 200, 0, 100, 100);
        // Covers 210,10 to 240,40 on the screen and is not registered itself, so a drop on it has
        // to find the target of its parent.
        child = MakeWindow(&rec, target, WS_CHILD | WS_VISIBLE, 10, 10, 30, 30);
        ASSERT_EQ(RegisterDragDrop(target, &drop), sys::S_OK);
        SetFocus(source);
        SetCursorPos(50, 50);
    }
    void TearDown() override
    {
        // Revoked while the window still exists, since the registration hangs on its handle.
        RevokeDragDrop(target);
        DestroyWindow(target);
        DestroyWindow(source);
        uitest::Drain();
        EXPECT_EQ(drop.refs, 0u) << "revoking dropped the registry's reference";
    }
    // Allows copy and move, so a row's expected effect comes from the target's answer. The loop
    // borrows the data, and the reference made here is given back afterwards.
    HRESULT Drag(DWORD* effect)
    {
        auto* data = new Formats({ { CF_UNICODETEXT, Text(std::string("d\0\0\0", 4)) } });
        HRESULT hr = DoDragDrop(data, &src, sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE, effect);
        data->Release();
        return hr;
    }
    Recorder rec;
    HWND source { 0 }, target { 0 }, child { 0 };
    Target drop;
    Source src;
};

} // namespace

TEST_F(DragLoop, AReleaseOverATargetDropsAndEscapeOrNoTargetCancels)
{
    // One drag per row: the moves after the press, whether Escape follows, what the target
    // answers, and then the result, the effect and the calls that must come out.
    struct Row {
        const char* name;
        std::vector<POINT> moves;
        bool escape;
        DWORD answer;
        HRESULT result;
        DWORD effect;
        std::vector<std::string> calls;
    } rows[] = {
        { "dropped on the window's child reaches the window's target", { { 120, 50 }, { 220, 20 }, { 225, 25 } }, false,
          sys::DROPEFFECT_COPY, sys::DRAGDROP_S_DROP, sys::DROPEFFECT_COPY, { "enter 220,20", "over 225,25", "drop 225,25" } },
        { "from one target to none and back", { { 250, 50 }, { 150, 50 }, { 260, 60 } }, false, sys::DROPEFFECT_MOVE,
          sys::DRAGDROP_S_DROP, sys::DROPEFFECT_MOVE, { "enter 250,50", "leave", "enter 260,60", "drop 260,60" } },
        { "Escape cancels", { { 250, 50 } }, true, sys::DROPEFFECT_COPY, sys::DRAGDROP_S_CANCEL, sys::DROPEFFECT_NONE,
          { "enter 250,50", "leave" } },
        { "released where no target is", { { 250, 50 }, { 150, 50 } }, false, sys::DROPEFFECT_COPY, sys::DRAGDROP_S_CANCEL,
          sys::DROPEFFECT_NONE, { "enter 250,50", "leave" } },
        { "a target that takes nothing", { { 250, 50 } }, false, sys::DROPEFFECT_NONE, sys::DRAGDROP_S_CANCEL,
          sys::DROPEFFECT_NONE, { "enter 250,50", "leave" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        drop.calls.clear();
        drop.answer = row.answer;
        // The source judges a release by its last feedback, so an effect left from the row before
        // could turn a cancel into a drop.
        src.feedback.clear();
        SetCursorPos(50, 50);
        SendMouseButton(MouseButton::Left, true);
        SetCapture(source); // as the window pressed holds it when its drag starts
        // The moves wait in the input queue until DoDragDrop reads them, so the target sees them
        // in this order and not before the loop runs.
        for (POINT p : row.moves)
            SendMouseMove(p.x, p.y);
        if (row.escape) {
            SendKey(VK_ESCAPE, true);
            SendKey(VK_ESCAPE, false);
        }
        // Sent last, so that the loop has an end. In the Escape row the drag is over before the
        // loop gets to it.
        SendMouseButton(MouseButton::Left, false);
        // A value no row expects, so the check also shows that the effect is written when the drag
        // is cancelled.
        DWORD effect = 0xFF;
        EXPECT_EQ(Drag(&effect), row.result);
        EXPECT_EQ(effect, row.effect);
        EXPECT_EQ(drop.calls, row.calls);
        if (row.result == sys::DRAGDROP_S_DROP)
            EXPECT_EQ(drop.dropped, Text(std::string("d\0\0\0", 4)));
        // The source held the capture when the drag began. The loop must have taken it away, or
        // later mouse input would still go there.
        EXPECT_NE(GetCapture(), source);
        // Clears input and messages that the loop did not use, such as the release after Escape,
        // before the next row begins.
        uitest::Drain();
    }
    // The refused second registration must leave the first one in place, as the lookup below still
    // finds it.
    EXPECT_EQ(RegisterDragDrop(target, &drop), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RevokeDragDrop(source), sys::DRAGDROP_E_NOTREGISTERED);
    HWND found = 0;
    // The point lies on the child, so the search climbs to the parent and reports the parent as
    // the window found.
    EXPECT_EQ(DropTargetAt(POINT { 215, 15 }, &found).Get(), &drop);
    EXPECT_EQ(found, target);
    EXPECT_FALSE(DropTargetAt(POINT { 50, 50 }));
}

// --- Other programs' types -----------------------------------------------------

TEST(ClipboardFormats, HtmlLosesItsHeaderOutwardsAndGetsOneInwards)
{
    ClipboardBlock ours = formats::CfHtmlOf(Text("<b>bold</b> 中"));
    ASSERT_EQ(ours.back(), 0);
    std::string text(ours.begin(), ours.end() - 1);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(text.rfind("Version:0.9\r\nStartHTML:", 0), 0u) << text;
    // The header's offsets count bytes, not characters. The last character takes three bytes in
    // UTF-8 and would be cut short if they were mixed up.
    EXPECT_EQ(formats::HtmlFragmentOf(ours), Text("<b>bold</b> 中"));
    // UTF-16 with its mark, as some programs give text/html.
    ClipboardBlock wide { 0xFF, 0xFE, 'h', 0, 'i', 0 };
    // The mark FF FE says little-endian UTF-16. It is used up in the conversion, and the fragment
    // comes out as plain UTF-8.
    EXPECT_EQ(formats::HtmlFragmentOf(formats::CfHtmlOf(wide)), Text("hi"));
    // Offsets beyond the block are refused; no header at all is the page itself.
    EXPECT_FALSE(formats::HtmlFragmentOf(Text("Version:0.9\r\nStartFragment:0000000090\r\nEndFragment:0000009999\r\n<b>")));
    // Nothing is stripped from a block without a header, so the result is the input byte for byte.
    EXPECT_EQ(formats::HtmlFragmentOf(Text("<i>x</i>")), Text("<i>x</i>"));
}

TEST(ClipboardFormats, ADibBecomesAPngOfItsPixelsAndBack)
{
    // 2 x 2, bottom-up rows: red, green / blue, half-transparent white.
    ClipboardBlock dib(40 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    // Fills in the info header: its own size of 40, width 2, and height 2, positive for bottom-up
    // rows. Then come one plane and 32 bits per pixel. The fields left at 0 include the
    // compression, which means plain pixels.
    put32(0, 40);
    put32(4, 2);
    put32(8, 2);
    dib[12] = 1;
    dib[14] = 32;
    // Four bytes per pixel in the order blue, green, red, alpha, bottom row first: blue,
    // half-transparent white, then red, green.
    const uint8_t px[16] = { 255, 0, 0, 255, 255, 255, 255, 128, 0, 0, 255, 255, 0, 255, 0, 255 };
    std::memcpy(&dib[40], px, 16);
    auto png = formats::PngOfDib(dib);
    ASSERT_TRUE(png);
    EXPECT_EQ(gfx::codecs::SniffFormat(*png), gfx::codecs::ImageFormat::Png);
    auto back = formats::DibOfPng(*png);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), dib.size());
    // Starts behind the 40 bytes of header and compares pixels only. A difference of 1 per byte
    // leaves room for rounding on the way there and back.
    for (size_t i = 40; i < dib.size(); ++i)
        EXPECT_NEAR(int((*back)[i]), int(dib[i]), 1) << "byte " << i;

    // 50 bytes hold the whole header but 10 of the 16 pixel bytes, so the header promises more
    // than the block has.
    ClipboardBlock cut(dib.begin(), dib.begin() + 50);
    EXPECT_FALSE(formats::PngOfDib(cut)) << "pixels beyond the block";
    // At four bytes per pixel one row of this width would be over 8 GB, more than a 32-bit size
    // can hold. It has to be refused from the header alone.
    put32(4, 0x7FFFFFFF);
    EXPECT_FALSE(formats::PngOfDib(dib)) << "a size beyond the limits";
}

TEST(ClipboardFormats, FileListsTravelAsFileUrisOfLocalFilesOnly)
{
    ClipboardBlock drop = formats::DropOfPaths({ U"/tmp/a b/中.txt", U"/x" });
    auto uris = formats::UriListOfDrop(drop);
    ASSERT_TRUE(uris);
    // Slashes stay as they are, the space becomes %20 and the Chinese character its three UTF-8
    // bytes. The last line ends in CR LF too.
    EXPECT_EQ(std::string(uris->begin(), uris->end()), "file:///tmp/a%20b/%E4%B8%AD.txt\r\nfile:///x\r\n");
    auto back = formats::DropOfUriList(*uris);
    ASSERT_TRUE(back);
    // Compares the whole block, header and closing zeros included, and not just the paths.
    EXPECT_EQ(*back, drop);
    auto only = formats::DropOfUriList(
        Text("# comment\r\nhttp://example.com/x\r\nfile://otherhost/etc/passwd\r\nfile://localhost/home/u%2Fv\r\nfile:///bad%00\r\n"));
    ASSERT_TRUE(only);
    // One line of five survives. The comment, the http address, the other host and the name with a
    // zero byte in it are dropped. The localhost line counts as local, and its %2F is decoded to a
    // slash.
    EXPECT_EQ(formats::PathsOfDrop(*only), (std::vector<std::u32string> { U"/home/u/v" }));
    // With no local file left the answer is no block at all, rather than a list with nothing in
    // it.
    EXPECT_FALSE(formats::DropOfUriList(Text("http://example.com/\r\n")));
    // Cuts into the zeros that close the list, so a reader reaches the end of the block before the
    // end of the list and has to refuse it.
    ClipboardBlock unterminated(drop.begin(), drop.end() - 4);
    EXPECT_FALSE(formats::PathsOfDrop(unterminated));
}
