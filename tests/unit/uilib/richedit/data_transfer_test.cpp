// The library's data objects, drop target and drag source, and drags and
// copies of the rich edit through them, on the headless back-end.

#include "uilib/richedit/data_object.h"
#include "uilib/richedit/drag_drop_source.h"
#include "uilib/windows/drop_target.h"
#include "uilib/richedit/rich_edit.h"

#include "tests/support/ctrl_host.h"
#include "tests/support/wait.h"
#include "tests/unit/uilib/richedit/global_blocks.h"

#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/ole_clipboard.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using sys::DWORD;
using sys::FORMATETC;
using sys::HRESULT;
using sys::STGMEDIUM;
using sys::ULONG;

namespace {

using transfertest::Bytes;
using transfertest::Global;
using transfertest::Read;

// Writes each unit low byte first and ends with a zero unit, the layout of Unicode clipboard text:
// "hi" becomes 68 00 69 00 00 00.
Bytes Utf16(const std::u16string& s)
{
    Bytes out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Asks for the whole content with no target device; the index -1 stands for all of the data.
FORMATETC Format(uint32_t cf, DWORD tymed = sys::TYMED_HGLOBAL)
{
    return FORMATETC { sys::CLIPFORMAT(cf), nullptr, sys::DVASPECT_CONTENT, -1, tymed };
}

// The block in the medium is the caller's to give up: a test either releases it or passes it to
// SetData with a release flag of 1, which hands it over.
STGMEDIUM Medium(const Bytes& b)
{
    STGMEDIUM m;
    m.tymed = sys::TYMED_HGLOBAL;
    m.hGlobal = Global(b);
    return m;
}

using Source = CComObjectStack2<CxDragDropSource>;

// What the window's receiver was handed.
struct Delivery {
    uint32_t format;
    Bytes bytes;
    bool operator==(const Delivery&) const = default;
};

// Takes the bytes out during the call, so the record does not depend on how long the medium lives.
// The preset answer lets a test play a receiver that refuses.
struct Receiver final : IDropDataToDeal {
    std::vector<Delivery> got;
    bool answer { true };
    bool OnDropData(uint32_t format, void* data) override
    {
        got.push_back({ format, Read(static_cast<STGMEDIUM*>(data)->hGlobal) });
        return answer;
    }
};

} // namespace

TEST(FormatEnumerator, NextSkipResetAndCloneFollowTheirCounts)
{
    FORMATETC list[3] = { Format(1), Format(13), Format(15) };
    sys::IEnumFORMATETC* e = nullptr;
    // An empty count and a missing list are both refused.
    EXPECT_EQ(CreateEnumFormatEtc(0, list, &e), sys::E_INVALIDARG);
    EXPECT_EQ(CreateEnumFormatEtc(3, nullptr, &e), sys::E_INVALIDARG);
    ASSERT_EQ(CreateEnumFormatEtc(3, list, &e), sys::S_OK);
    FORMATETC out[3];
    ULONG got = 99;
    // Asking for more than one entry needs somewhere to put the count. The refused call does not
    // advance, as the next one still returns the first format.
    EXPECT_EQ(e->Next(2, out, nullptr), sys::E_INVALIDARG);
    EXPECT_EQ(e->Next(1, out, nullptr), sys::S_OK);
    EXPECT_EQ(out[0].cfFormat, 1);
    sys::IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), sys::S_OK);
    // One entry is already taken, so a request for three yields the remaining two, 13 and 15, and
    // S_FALSE reports the shortfall.
    EXPECT_EQ(e->Next(3, out, &got), sys::S_FALSE);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(out[1].cfFormat, 15);
    EXPECT_EQ(clone->Next(1, out, &got), sys::S_OK);
    EXPECT_EQ(out[0].cfFormat, 13) << "the clone starts where the original stood";
    EXPECT_EQ(e->Reset(), sys::S_OK);
    // Moves the index from 0 to 2. The next skip asks for five with one entry left, so it fails
    // but still runs to the end, index 3.
    EXPECT_EQ(e->Skip(2), sys::S_OK);
    EXPECT_EQ(e->Skip(5), sys::S_FALSE);
    EXPECT_EQ(e->Next(1, out, &got), sys::S_FALSE);
    EXPECT_EQ(got, 0u) << "the index stays at the count";
    clone->Release();
    e->Release();
}

TEST(FormatEnumerator, ATargetDeviceIsCopiedAsLongAsItsSizeSays)
{
    // A device with its names after the fixed head: 40 bytes in all.
    std::vector<uint8_t> block(40, 0);
    // The first four bytes of the block are its size field, and the copy takes its length from
    // there. The names fill bytes 16 to 28, so a copy of just the fixed head would lose them.
    uint32_t size = 40;
    std::memcpy(block.data(), &size, 4);
    std::memcpy(block.data() + 16, "printer\0port\0", 13);
    FORMATETC f = Format(13);
    f.ptd = reinterpret_cast<sys::DVTARGETDEVICE*>(block.data());
    FORMATETC copy = CopyFormatEtc(f);
    ASSERT_NE(copy.ptd, nullptr);
    // The copy has a block of its own, taken from the task allocator, which the caller of
    // CopyFormatEtc must free.
    EXPECT_NE(static_cast<void*>(copy.ptd), block.data());
    EXPECT_EQ(std::memcmp(copy.ptd, block.data(), 40), 0);
    sys::CoTaskMemFree(copy.ptd);
    // A size below the head still gives a whole head, the rest zero.
    size = 6;
    std::memcpy(block.data(), &size, 4);
    copy = CopyFormatEtc(f);
    ASSERT_NE(copy.ptd, nullptr);
    EXPECT_EQ(copy.ptd->tdSize, sizeof(sys::DVTARGETDEVICE));
    EXPECT_EQ(copy.ptd->tdData[0], 0);
    sys::CoTaskMemFree(copy.ptd);
}

TEST(ReadOnlyDataObject, GetDataCopiesAndTheObjectFreesItsOwnCopies)
{
    // Counted before any block is made and compared at the end, so a copy that is not freed,
    // whether the object's or a caller's, fails the test.
    size_t before = sys::GlobalBlockCount();
    FORMATETC formats[2] = { Format(13), Format(2, sys::TYMED_GDI) };
    STGMEDIUM media[2] = { Medium(Utf16(u"hi")), STGMEDIUM {} };
    media[1].tymed = sys::TYMED_GDI;
    sys::IDataObject* object = nullptr;
    EXPECT_EQ(CreateDataObject(formats, media, 2, nullptr), sys::E_INVALIDARG);
    ASSERT_EQ(CreateDataObject(formats, media, 2, &object), sys::S_OK);
    sys::ReleaseStgMedium(&media[0]); // the object made its own copy

    FORMATETC want = Format(13);
    STGMEDIUM a, b;
    ASSERT_EQ(object->GetData(&want, &a), sys::S_OK);
    ASSERT_EQ(object->GetData(&want, &b), sys::S_OK);
    // Separate handles per call let each caller release its medium without touching the other's or
    // the object's.
    EXPECT_NE(a.hGlobal, b.hGlobal);
    EXPECT_EQ(Read(a.hGlobal), Utf16(u"hi"));
    sys::ReleaseStgMedium(&a);
    sys::ReleaseStgMedium(&b);

    struct Row {
        FORMATETC request;
        HRESULT get, query;
    } rows[] = {
        { Format(13, sys::TYMED_ISTREAM), sys::DV_E_FORMATETC, sys::DV_E_FORMATETC },
        { Format(14), sys::DV_E_FORMATETC, sys::DV_E_FORMATETC },
        { Format(2, sys::TYMED_GDI), sys::DV_E_FORMATETC, sys::S_OK }, // listed, not handed out
    };
    // QueryGetData looks at what is listed, while GetData must also be able to copy it. The GDI
    // entry shows the difference: the query succeeds, yet the fetch is refused.
    for (Row& row : rows) {
        STGMEDIUM m;
        EXPECT_EQ(object->GetData(&row.request, &m), row.get) << row.request.cfFormat;
        EXPECT_EQ(object->QueryGetData(&row.request), row.query) << row.request.cfFormat;
    }
    sys::IEnumFORMATETC* e = nullptr;
    EXPECT_EQ(object->EnumFormatEtc(sys::DATADIR_SET, &e), sys::E_NOTIMPL);
    EXPECT_EQ(object->EnumFormatEtc(sys::DATADIR_GET, &e), sys::S_OK);
    e->Release();
    FORMATETC canonical;
    EXPECT_EQ(object->GetCanonicalFormatEtc(&want, &canonical), sys::E_NOTIMPL);
    EXPECT_EQ(object->DAdvise(&want, 0, nullptr, nullptr), sys::OLE_E_ADVISENOTSUPPORTED);
    object->Release();
    EXPECT_EQ(sys::GlobalBlockCount(), before);
}

TEST(DropTarget, HtmlGoesFirstAndAloneElseEveryAcceptedFormatInTheSourcesOrder)
{
    uint32_t html = HtmlClipboardFormat();
    // Each format's payload is the low byte of its own number, 0xF0 for the first, so the bytes
    // received show which format they were fetched from.
    const uint32_t a = 0xC1F0, b = 0xC1F1, c = 0xC1F2;
    // The offered formats are set on the source in this order and the accepted ones on the target.
    // With b, c, a offered and a, b accepted, the delivery is b, a: the source's order wins and c
    // is left out.
    struct Row {
        const char* name;
        std::vector<uint32_t> offered;
        std::vector<uint32_t> accepted;
        bool answer;
        HRESULT result;
        std::vector<uint32_t> delivered;
    } rows[] = {
        { "HTML alone although others match", { a, html, b }, { a, b }, true, sys::S_OK, { html } },
        { "without HTML, all accepted, source order", { b, c, a }, { a, b }, true, sys::S_OK, { b, a } },
        { "nothing accepted", { c }, { a }, true, sys::E_INVALIDARG, {} },
        { "the receiver takes nothing", { a }, { a }, false, sys::E_INVALIDARG, { a } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Source source;
        for (uint32_t f : row.offered) {
            FORMATETC fe = Format(f);
            STGMEDIUM m = Medium(Bytes { uint8_t(f & 0xFF) });
            ASSERT_EQ(source.SetData(&fe, &m, 1), sys::S_OK);
        }
        CxIDropTargetImpl target;
        Receiver receiver;
        receiver.answer = row.answer;
        target.SetReceiver(&receiver);
        for (uint32_t f : row.accepted)
            target.AddFormat(f);
        // The target reports nothing through the effect: it must come back from DragEnter and
        // DragOver with both bits still set, whatever the formats.
        DWORD effect = sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE;
        EXPECT_EQ(target.DragEnter(&source, 0, sys::POINTL {}, &effect), sys::S_OK);
        EXPECT_EQ(target.DragOver(0, sys::POINTL {}, &effect), sys::S_OK);
        EXPECT_EQ(effect, sys::DROPEFFECT_COPY | sys::DROPEFFECT_MOVE) << "left as offered";
        // A refusal by the receiver gives the same error as finding no accepted format. The
        // deliveries tell the two apart, since a refusing receiver has been called once.
        EXPECT_EQ(target.Drop(&source, 0, sys::POINTL {}, &effect), row.result);
        std::vector<uint32_t> delivered;
        for (const Delivery& d : receiver.got) {
            delivered.push_back(d.format);
            EXPECT_EQ(d.bytes, Bytes { uint8_t(d.format & 0xFF) });
        }
        EXPECT_EQ(delivered, row.delivered);
    }
    CxIDropTargetImpl target;
    target.AddFormat(a);
    target.AddFormat(a);
    target.AddFormat(b);
    target.RemoveFormat(html);
    EXPECT_EQ(target.Formats(), (std::vector<uint32_t> { a, b })) << "added twice, listed once";
    sys::IDropTarget* face = nullptr;
    EXPECT_EQ(target.QueryInterface(sys::IID_IDropTarget, reinterpret_cast<void**>(&face)), sys::S_OK);
    // The pointer still holds the interface from the query above, so the null check proves that a
    // failed query clears it.
    EXPECT_EQ(target.QueryInterface(sys::IID_IDataObject, reinterpret_cast<void**>(&face)), sys::E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
}

TEST(DragSource, ItOwnsOneMediumPerFormatAndHandsOutCopies)
{
    // The source lives in the inner block so that its destructor has run before the blocks are
    // counted again.
    size_t before = sys::GlobalBlockCount();
    {
        Source source;
        FORMATETC text = Format(13);
        STGMEDIUM first = Medium(Utf16(u"one"));
        // Both variables name the same block. SetData with a release flag of 0 is refused and
        // leaves the block with the caller, which is why it can be handed over by the next call.
        STGMEDIUM kept = first;
        EXPECT_EQ(source.SetData(&text, &kept, 0), sys::E_NOTIMPL);
        ASSERT_EQ(source.SetData(&text, &first, 1), sys::S_OK);
        STGMEDIUM second = Medium(Utf16(u"two"));
        ASSERT_EQ(source.SetData(&text, &second, 1), sys::S_OK);
        EXPECT_EQ(source.EntryCount(), 1u) << "the same format twice keeps the second";
        // The replaced medium has to be freed at once, so its old handle must no longer be valid.
        EXPECT_FALSE(sys::IsGlobalHandle(first.hGlobal)) << "and releases the first";

        STGMEDIUM a, b;
        ASSERT_EQ(source.GetData(&text, &a), sys::S_OK);
        ASSERT_EQ(source.GetData(&text, &b), sys::S_OK);
        EXPECT_NE(a.hGlobal, b.hGlobal);
        EXPECT_NE(a.hGlobal, second.hGlobal);
        EXPECT_EQ(Read(a.hGlobal), Utf16(u"two"));
        sys::ReleaseStgMedium(&a);
        sys::ReleaseStgMedium(&b);
        EXPECT_EQ(Read(second.hGlobal), Utf16(u"two")) << "the caller's release leaves the held data";

        // The refusals are told apart by cause: a target device, a wrong medium for a known
        // format, and a format that is not held each have their own error code.
        sys::DVTARGETDEVICE device;
        FORMATETC withDevice = Format(13);
        withDevice.ptd = &device;
        FORMATETC asStream = Format(13, sys::TYMED_ISTREAM);
        FORMATETC other = Format(1);
        STGMEDIUM m;
        EXPECT_EQ(source.GetData(&withDevice, &m), sys::DV_E_DVTARGETDEVICE);
        EXPECT_EQ(source.QueryGetData(&asStream), sys::DV_E_TYMED);
        EXPECT_EQ(source.QueryGetData(&other), sys::DV_E_FORMATETC);
        EXPECT_EQ(source.QueryGetData(&text), sys::S_OK);

        // Setting a single datum throws out the text entry too. The enumerator, asked for two
        // formats, therefore finds one and returns S_FALSE.
        EXPECT_TRUE(source.SetSingleData(15, Global(Bytes { 1, 2 })));
        sys::IEnumFORMATETC* e = nullptr;
        ASSERT_EQ(source.EnumFormatEtc(sys::DATADIR_GET, &e), sys::S_OK);
        FORMATETC listed[2];
        ULONG got = 0;
        EXPECT_EQ(e->Next(2, listed, &got), sys::S_FALSE);
        ASSERT_EQ(got, 1u);
        EXPECT_EQ(listed[0].cfFormat, 15) << "only the single datum is left";
        e->Release();
        // The object lives on the stack, so the counts stay at 1 and a release does not destroy
        // it.
        EXPECT_EQ(source.AddRef(), 1u);
        EXPECT_EQ(source.Release(), 1u);
    }
    EXPECT_EQ(sys::GlobalBlockCount(), before) << "everything held goes with the object";
}

TEST(DragSource, QueryContinueDragAndThePopUpsPlace)
{
    // Escape wins over everything, and a held left button keeps the drag going. Once the button is
    // up, the last effect decides: a real one means drop, none means cancel.
    struct Row {
        bool escape;
        DWORD keys;
        DWORD lastFeedback;
        HRESULT answer;
    } rows[] = {
        { true, sys::MK_LBUTTON, sys::DROPEFFECT_COPY, sys::DRAGDROP_S_CANCEL },
        { false, sys::MK_LBUTTON, sys::DROPEFFECT_NONE, sys::S_OK },
        { false, 0, sys::DROPEFFECT_MOVE, sys::DRAGDROP_S_DROP },
        { false, sys::MK_SHIFT, sys::DROPEFFECT_NONE, sys::DRAGDROP_S_CANCEL },
    };
    for (const Row& row : rows) {
        Source source;
        // Has to come before the question below, since it is what tells the source the latest
        // effect.
        EXPECT_EQ(source.GiveFeedback(row.lastFeedback), sys::DRAGDROP_S_USEDEFAULTCURSORS);
        EXPECT_EQ(source.QueryContinueDrag(row.escape, row.keys), row.answer) << row.keys << " " << row.lastFeedback;
    }
    // The pop-up measures 20 by 10 and the cursor is at 100, 200. In mode 1 a zero offset means
    // half the size, giving 90, 195, and other offsets are taken off the cursor instead: 100 - 4
    // and 200 - 6. Mode 0 ignores the offsets and keeps one pixel clear of the cursor: 100 - 20 -
    // 1 = 79 and 200 - 10 - 1 = 189.
    struct Place {
        int32_t mode, ox, oy;
        ui::POINT at;
    } places[] = {
        { 1, 0, 0, { 90, 195 } }, // centred on the cursor
        { 1, 4, 6, { 96, 194 } },
        { 0, 4, 6, { 79, 189 } }, // up and left of it
    };
    for (const Place& p : places) {
        ui::POINT at = DragPopupOrigin(ui::POINT { 100, 200 }, p.mode, p.ox, p.oy, 20, 10);
        EXPECT_EQ(at.x, p.at.x) << p.mode << " " << p.ox;
        EXPECT_EQ(at.y, p.at.y) << p.mode << " " << p.ox;
    }
}

TEST(DragSource, AFileDropIsTheBlockPythonsStructReads)
{
    Source source;
    // The name mixes characters of one UTF-16 unit with an emoji of two, so a block built by
    // counting characters would come out too short.
    ASSERT_TRUE(source.SetFileDrop(L"/tmp/文件 😀.txt"));
    FORMATETC drop = Format(sys::CF_HDROP);
    STGMEDIUM m;
    ASSERT_EQ(source.GetData(&drop, &m), sys::S_OK);
    Bytes block = Read(m.hGlobal);
    sys::ReleaseStgMedium(&m);
    // Named per process: another copy of this program may run beside it.
    const std::string stem = ::testing::TempDir() + "/corvana-dropfiles-" + std::to_string(::getpid());
    std::string path = stem + ".bin";
    // The stream is a temporary and closes at the end of the statement, so the whole block is on
    // disk before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    // Decodes the block independently of the library: five 32-bit little-endian fields, then the
    // names from the offset in the first one. It insists on two closing zeros and prints the
    // number of names last.
    std::string script = "import struct,sys\n"
                         "b=open(sys.argv[1],'rb').read()\n"
                         "pFiles,x,y,nc,wide=struct.unpack_from('<IiiII',b,0)\n"
                         "names=b[pFiles:].decode('utf-16-le')\n"
                         "assert names.endswith('\\0\\0'), repr(names)\n"
                         "sys.stdout.write('%d %d %d %d %s|%d' % (pFiles, wide, nc, len(b), names[:-2], len(names[:-2].split('\\0'))))\n";
    std::string scriptPath = stem + ".py";
    std::ofstream(scriptPath) << script;
    FILE* p = ::popen(("python3 " + scriptPath + " " + path).c_str(), "r");
    ASSERT_TRUE(p);
    char out[512] = {};
    size_t n = std::fread(out, 1, sizeof out - 1, p);
    // A failed assert in the script shows here as a non-zero exit status.
    EXPECT_EQ(::pclose(p), 0);
    // 20 bytes of head, 14 UTF-16 units with the terminator, one more terminator.
    EXPECT_EQ(std::string(out, n), "20 1 0 52 /tmp/文件 😀.txt|1");
    std::remove(path.c_str());
    std::remove(scriptPath.c_str());
}

// --- Drags and copies between windows ----------------------------------------------

namespace {

// The threads of this process that carry the name.
size_t ThreadsNamed(const std::string& name)
{
    // Linux lists each thread of the process as a directory whose comm file holds its name. The
    // kernel keeps 15 characters of a name, so a longer one would not be found here.
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            // A thread that ended meanwhile is gone with its entry.
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string line;
            // A comm file that cannot be read adds zero, so a thread ending during the walk does
            // no harm.
            n += std::getline(comm, line) && line == name;
        }
        closedir(d);
    }
    return n;
}

// Recognises the drag's pop-up by its mouse-transparent style rather than by a title. It returns
// the first such window, or 0 if there is none.
ui::HWND FindPopup()
{
    for (ui::HWND h : ui::GetZOrder(0)) {
        if (ui::GetWindowExStyle(h) & ui::WS_EX_TRANSPARENT)
            return h;
    }
    return 0;
}

// A second window whose drops land in DealDefault (it has no controls).
class DropWindow final : public CxCoreUi {
public:
    std::vector<Delivery> got;
    // Runs inside the drop, before the data is read, which lets a test look at the pop-up while
    // the drag is still on.
    std::function<void()> onDrop;
    bool DealDefault(uint32_t format, void* data) override
    {
        if (onDrop)
            onDrop();
        got.push_back({ format, Read(static_cast<STGMEDIUM*>(data)->hGlobal) });
        return true;
    }
};

// The callback's side of copies: its own data object, as the edit's callback does.
class CopyCallback final : public richedit::IRichEditOleCallback {
public:
    // Handed out by address from GetClipboardData, so the callback must outlive whatever still
    // holds it, the clipboard included.
    Source data;
    int asked { 0 };
    HRESULT QueryInterface(sys::REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != sys::IID_IUnknown && iid != richedit::IID_IRichEditOleCallback)
            return sys::E_NOINTERFACE;
        *out = this;
        return sys::S_OK;
    }
    // Constant counts, because the callback is a local of the test and a release must not destroy
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetNewStorage(sys::IStorage**) override { return sys::E_NOTIMPL; }
    HRESULT GetInPlaceContext(richedit::IOleInPlaceFrame**, richedit::IOleInPlaceUIWindow**, richedit::OLEINPLACEFRAMEINFO*) override
    {
        return sys::S_OK;
    }
    HRESULT ShowContainerUI(sys::BOOL) override { return sys::S_OK; }
    HRESULT QueryInsertObject(sys::CLSID*, sys::IStorage*, sys::LONG) override { return sys::S_OK; }
    HRESULT DeleteObject(richedit::IOleObject*) override { return sys::S_OK; }
    HRESULT QueryAcceptData(sys::IDataObject*, sys::CLIPFORMAT*, DWORD, sys::BOOL, sys::HGLOBAL) override { return sys::S_OK; }
    HRESULT ContextSensitiveHelp(sys::BOOL) override { return sys::S_OK; }
    // Answers copies and cuts and declines other reasons. Setting the same format again replaces
    // the earlier medium, so repeated requests do not pile up.
    HRESULT GetClipboardData(richedit::CHARRANGE*, DWORD reco, sys::IDataObject** out) override
    {
        *out = nullptr;
        if (reco != richedit::RECO_COPY && reco != richedit::RECO_CUT)
            return sys::E_NOTIMPL;
        ++asked;
        FORMATETC f = Format(sys::CF_UNICODETEXT);
        STGMEDIUM m = Medium(Utf16(u"from the callback"));
        data.SetData(&f, &m, 1);
        *out = &data;
        return sys::S_OK;
    }
    HRESULT GetDragDropEffect(sys::BOOL, DWORD, DWORD*) override { return sys::S_OK; }
    HRESULT GetContextMenu(uint16_t, richedit::IOleObject*, richedit::CHARRANGE*, richedit::HMENU*) override
    {
        return sys::S_OK;
    }
};

class Transfers : public ctrltest::CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        other.SetMovable(false);
        // Covers 500, 100 to 700, 300 on the screen, so a release at 600, 200 lands inside it and
        // clear of the edits.
        ASSERT_TRUE(other.Create(0, CxRect(500, 100, 700, 300), L"drop", ui::WS_VISIBLE, 0));
        other.EnableDropTarget(true);
        other.SetDropTargetOption(ui::CF_UNICODETEXT);
    }
    void TearDown() override
    {
        // The second window goes before the base fixture takes down the host.
        other.Destroy();
        CtrlHostFixture::TearDown();
    }
    CxRichEdit& MakeEdit(int style = int(richedit::ES_MULTILINE))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        CxRect rect(10, 10, 210, 110);
        EXPECT_EQ(edit.Create(host.GetHwnd(), rect, style), 1);
        Add(&edit, rect);
        SetRichEditFont(&edit, 12, 0, L"");
        edit.SetFocus();
        return edit;
    }
    // Screen point on the character at cp of the edit.
    ui::POINT On(CxRichEdit& edit, int cp)
    {
        ui::POINT p = edit.PosFromChar(cp);
        return ui::POINT { kHostX + p.x + 2, kHostY + p.y + 3 };
    }
    // Press on the selection, move past the drag distance, then to `to`, then `finish`.
    void DragFrom(ui::POINT from, ui::POINT to, const std::function<void()>& finish)
    {
        ui::SendMouseMove(from.x, from.y);
        ui::SendMouseButton(ui::MouseButton::Left, true);
        ctrltest::Pump();
        ui::SendMouseMove(from.x + 12, from.y);
        ui::SendMouseMove(to.x, to.y);
        finish();
        ctrltest::Pump(); // the first move starts the drag, whose loop takes the rest
    }
    DropWindow other;
};

} // namespace

TEST_F(Transfers, TextDraggedOutOfAnEditArrivesAtAnotherWindowAndAMoveTakesItAway)
{
    CxRichEdit& edit = MakeEdit();
    edit.SetText(L"hello world", false);
    // Selects "hello", and the press on character 1 falls inside it. A press outside a selection
    // would place the caret and not drag.
    edit.SetSel(0, 5);
    DragFrom(On(edit, 1), ui::POINT { 600, 200 }, [] { ui::SendMouseButton(ui::MouseButton::Left, false); });
    ASSERT_EQ(other.got.size(), 1u);
    EXPECT_EQ(other.got[0], (Delivery { ui::CF_UNICODETEXT, Utf16(u"hello") }));
    EXPECT_EQ(edit.GetText(), L" world") << "the drop target leaves the move it was offered";

    // Escape cancels: nothing arrives, nothing goes.
    edit.SetSel(1, 6);
    ui::SetFocus(host.GetHwnd());
    // Escape is queued ahead of the button's release; the other way round, the release would
    // already have dropped the text.
    DragFrom(On(edit, 2), ui::POINT { 600, 200 }, [] {
        ui::SendKey(ui::VK_ESCAPE, true);
        ui::SendKey(ui::VK_ESCAPE, false);
        ui::SendMouseButton(ui::MouseButton::Left, false);
    });
    EXPECT_EQ(other.got.size(), 1u);
    EXPECT_EQ(edit.GetText(), L" world");

    // A password edit does not start a drag; the press just selects.
    CxRichEdit& secret = Make<CxRichEdit>();
    CxRect rect(10, 120, 210, 150);
    ASSERT_EQ(secret.Create(host.GetHwnd(), rect, int(richedit::ES_PASSWORD)), 1);
    Add(&secret, rect);
    SetRichEditFont(&secret, 12, 0, L"");
    secret.SetText(L"hunter2", false);
    secret.SetSel(0, 7);
    secret.SetFocus();
    // The same gesture as before, now on a selection covering the whole password. Neither the
    // other window nor the text may change.
    DragFrom(On(secret, 2), ui::POINT { 600, 200 }, [] { ui::SendMouseButton(ui::MouseButton::Left, false); });
    EXPECT_EQ(other.got.size(), 1u);
    EXPECT_EQ(secret.GetText(), L"hunter2");
}

TEST_F(Transfers, CopyPutsTheCallbacksObjectOnTheClipboardAndPasswordsCopyNothing)
{
    CxRichEdit& edit = MakeEdit();
    CopyCallback callback;
    // The message carries a bare address, so the object is first cast to the interface type that
    // the receiver will read it as.
    edit.SendMessage(richedit::EM_SETOLECALLBACK, 0, ui::LPARAM(static_cast<richedit::IRichEditOleCallback*>(&callback)));
    edit.SetText(L"copy me", false);
    edit.SetSel(0, 4);
    edit.CopyPlain(); // the services' own copy asks the callback set
    EXPECT_EQ(callback.asked, 1);
    // The clipboard must hold the callback's own object, and its one format below shows that the
    // edit added nothing of its own.
    EXPECT_EQ(ui::OleIsCurrentClipboard(&callback.data), sys::S_OK);
    ASSERT_TRUE(ui::OpenClipboard(0));
    EXPECT_EQ(ui::CountClipboardFormats(), 1);
    EXPECT_EQ(Read(ui::GetClipboardData(ui::CF_UNICODETEXT)), Utf16(u"from the callback"));
    ui::CloseClipboard();
    // Turns the clipboard's contents into plain data and lets go of the object, which is a member
    // of a local and ends with this test.
    ui::OleFlushClipboard();

    // The edit's own copy and paste: the text with "\r\n" breaks.
    CxRichEdit& plain = Make<CxRichEdit>();
    CxRect rect(10, 120, 210, 150);
    ASSERT_EQ(plain.Create(host.GetHwnd(), rect, int(richedit::ES_MULTILINE)), 1);
    Add(&plain, rect);
    plain.SetText(L"one\rtwo", false);
    // The range 0 to -1 selects the whole text.
    plain.SetSel(0, -1);
    plain.Cut();
    ASSERT_TRUE(ui::OpenClipboard(0));
    EXPECT_EQ(Read(ui::GetClipboardData(ui::CF_UNICODETEXT)), Utf16(u"one\r\ntwo"));
    ui::CloseClipboard();
    EXPECT_EQ(plain.GetText(), L"");
    // Each paste turns the "\r\n" breaks back into "\r" and leaves the caret behind the new text,
    // so the second follows the first.
    plain.Paste();
    plain.Paste();
    EXPECT_EQ(plain.GetText(), L"one\rtwoone\rtwo");

    CxRichEdit& secret = Make<CxRichEdit>();
    CxRect low(10, 160, 210, 190);
    ASSERT_EQ(secret.Create(host.GetHwnd(), low, int(richedit::ES_PASSWORD)), 1);
    Add(&secret, low);
    secret.SetText(L"hunter2", false);
    secret.SetSel(0, -1);
    // The system raises this number whenever the clipboard's contents change, so an equal value
    // afterwards rules out even an emptying.
    uint32_t before = ui::GetClipboardSequenceNumber();
    secret.Copy();
    secret.Cut();
    EXPECT_EQ(ui::GetClipboardSequenceNumber(), before) << "the clipboard is not touched";
    EXPECT_EQ(secret.GetText(), L"hunter2");
    edit.SendMessage(richedit::EM_SETOLECALLBACK, 0, 0); // the callback goes before the edit
}

TEST_F(Transfers, ThePopUpFollowsTheCursorAndItsWorkerEndsWithTheDrag)
{
    Source source;
    FORMATETC f = Format(ui::CF_UNICODETEXT);
    STGMEDIUM m = Medium(Utf16(u"x"));
    source.SetData(&f, &m, 1);
    CxDragOptions options;
    options.mode = 1;
    options.shellImage = true; // the shell's helper is not there: the pop-up shows instead
    options.image = std::make_shared<gfx::Bitmap>(20, 10);
    ui::RECT seen {};
    size_t workers = 0;
    // Called on this thread from within DoDragDrop, at the drop, while the pop-up still exists.
    // What it measures is kept in locals and checked after the drag.
    other.onDrop = [&] {
        ui::HWND popup = FindPopup();
        ASSERT_NE(popup, 0u);
        ui::POINT cursor;
        ui::GetCursorPos(&cursor);
        // The worker's moves are sends to this thread: answer them while waiting.
        testsupport::WaitUntil([&] {
            ui::MSG msg;
            ui::PeekMessage(&msg, 0, 0, 0, ui::PM_NOREMOVE);
            ui::GetWindowRect(popup, &seen);
            // Mode 1 without offsets centres the 20 by 10 image, so the pop-up's corner is half of
            // each size before the cursor.
            return seen.left == cursor.x - 10 && seen.top == cursor.y - 5;
        });
        workers = ThreadsNamed(kPopupThreadName); // it has moved the pop-up: it runs
    };
    // The button has to be down before the drag starts, since a source asked with the button up
    // would end it at once.
    ui::SendMouseMove(150, 150);
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ctrltest::Pump();
    // The user's hand: moves once the drag holds the mouse.
    std::thread hand([] {
        testsupport::WaitUntil([] { return ui::FindWindow(L"CorvanaDragTracker", nullptr) != 0; });
        ui::SendMouseMove(560, 170);
        ui::SendMouseMove(610, 230);
        ui::SendMouseButton(ui::MouseButton::Left, false);
    });
    DWORD effect = 0;
    // Returns after the hand has let go over the second window; the join then makes sure that the
    // thread is done before the checks.
    EXPECT_EQ(source.DoDragDrop(sys::DROPEFFECT_COPY, &effect, options), sys::DRAGDROP_S_DROP);
    hand.join();
    EXPECT_EQ(effect, sys::DROPEFFECT_COPY);
    // The last cursor position was 610, 230, and taking off 10 and 5 gives 600, 225.
    EXPECT_EQ(seen.left, 600);
    EXPECT_EQ(seen.top, 225);
    EXPECT_EQ(seen.right - seen.left, 20);
    EXPECT_FALSE(options.image) << "the image went to the pop-up";
    EXPECT_EQ(FindPopup(), 0u) << "the pop-up is gone";
    // Found by name: services elsewhere may start lasting threads of their own.
    // A joined thread can stay listed for a moment while the kernel ends it.
    EXPECT_EQ(workers, 1u) << "the pop-up had one worker";
    EXPECT_TRUE(testsupport::WaitUntil([] { return ThreadsNamed(kPopupThreadName) == 0; }))
        << "and its worker went with it";
    ASSERT_EQ(other.got.size(), 1u);
    EXPECT_EQ(other.got[0].bytes, Utf16(u"x"));
}

TEST_F(Transfers, AWindowOnlyDragReportsItsReleasePointOnce)
{
    std::vector<ui::POINT> drops;
    CxDragOptions options;
    options.image = std::make_shared<gfx::Bitmap>(8, 8);
    options.onDrop = [&](ui::POINT p) { drops.push_back(p); };
    // No data is involved here: the window takes the mouse capture, and the callback is given the
    // point of release.
    CxDragDropSource::StartSimulatedDrag(other.GetHwnd(), options);
    EXPECT_EQ(ui::GetCapture(), other.GetHwnd());
    ui::HWND popup = FindPopup();
    ASSERT_NE(popup, 0u);
    ui::SendMouseMove(530, 140);
    ctrltest::Pump();
    ui::RECT r;
    ui::GetWindowRect(popup, &r);
    EXPECT_EQ(r.left, 530 - 8 - 1) << "up and left of the cursor";
    // The first press and release end the drag. The second pair must find nothing left to report,
    // which the single entry in the list confirms.
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ui::SendMouseButton(ui::MouseButton::Left, false);
    ctrltest::Pump();
    ui::SendMouseButton(ui::MouseButton::Left, true);
    ui::SendMouseButton(ui::MouseButton::Left, false);
    ctrltest::Pump();
    ASSERT_EQ(drops.size(), 1u);
    // The point is relative to the window: 530 - 500 and 140 - 100.
    EXPECT_EQ(drops[0].x, 30);
    EXPECT_EQ(drops[0].y, 40);
    EXPECT_EQ(FindPopup(), 0u);
    // The capture must be given up along with the pop-up, or the window would go on taking all
    // mouse input.
    EXPECT_NE(ui::GetCapture(), other.GetHwnd());
}
