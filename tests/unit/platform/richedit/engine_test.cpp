/*
 * Sends messages to a text services object as a host window would, and checks the text, selection,
 * formats, undo history and notices that come back. The fixture makes the services on a fake host
 * before each test; its helpers pack arguments into messages and unpack the answers. What the
 * services ask of the outside lands in the host's records or in a fake OLE callback. Objects and
 * callbacks are counted while they live, and after each test both counts must be zero, so a test
 * has to give back the references it took.
 */
#include "platform/richedit/engine.h"
#include "platform/richedit/loader.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/ui/messages.h"

#include "tests/support/owner_checks.h"
#include "tests/unit/platform/richedit/test_host.h"

#include <gtest/gtest.h>

#include <thread>

#include <cstring>
#include <string>
#include <vector>

using namespace richedit;
using sys::ComPtr;
using sys::S_FALSE;
using sys::S_OK;

namespace {

using richedit::testing::FakeObject;
using richedit::testing::TestHost;

// A callback with real reference counting that records what it was asked. It deletes itself on its
// last Release, so it must be made with new, and a test may touch it only while somebody still
// holds a reference.
class FakeCallback final : public IRichEditOleCallback {
public:
    // Counts the living instances. A callback that nobody released leaves it above zero, which
    // fails TearDown in this test and, the count being static, in later ones.
    static inline int live = 0;
    FakeCallback() { ++live; }
    ~FakeCallback() { --live; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == sys::IID_IUnknown || iid == IID_IRichEditOleCallback) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return sys::E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // Taken into a local because refs is gone once the object has deleted itself, and the
        // count is still to be returned.
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetNewStorage(sys::IStorage**) override { return sys::E_NOTIMPL; }
    HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override { return S_OK; }
    HRESULT ShowContainerUI(BOOL) override { return S_OK; }
    HRESULT QueryInsertObject(CLSID*, sys::IStorage*, LONG) override { return insertAnswer; }
    HRESULT DeleteObject(IOleObject* o) override
    {
        // Kept without a reference, so these pointers are for comparing only; the object may be
        // gone when a test looks.
        deleted.push_back(o);
        return S_OK;
    }
    HRESULT QueryAcceptData(sys::IDataObject*, sys::CLIPFORMAT*, DWORD reco, BOOL, sys::HGLOBAL) override
    {
        accepts.push_back(reco);
        return S_FALSE;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE*, DWORD, sys::IDataObject**) override { return sys::E_NOTIMPL; }
    HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
    HRESULT GetContextMenu(uint16_t, IOleObject*, CHARRANGE*, HMENU*) override { return S_OK; }

    // Starts at one for whoever wrote new. A test hands the callback to the services, which makes
    // two, then releases its own and leaves the services as owner.
    ULONG refs { 1 };
    HRESULT insertAnswer { S_OK };
    std::vector<IOleObject*> deleted;
    std::vector<DWORD> accepts;
};

// The host is declared before the services, since members are destroyed in reverse order and the
// services were given a pointer to it.
class Engine : public ::testing::Test {
protected:
    void SetUp() override { Create(); }
    void TearDown() override
    {
        // The release must come first: the services own a callback that is still set and the
        // objects in the text and history.
        services.Reset();
        EXPECT_EQ(FakeObject::live, 0) << "the services released every object";
        EXPECT_EQ(FakeCallback::live, 0) << "and the callback";
    }

    // Puts new services on the same host. A test calls it again after changing the host's bits, to
    // have services that start out with them. If an ASSERT fails during SetUp, Google Test skips
    // the test body, which would otherwise run on a null pointer.
    void Create()
    {
        services.Reset();
        ComPtr<IUnknown> created;
        ASSERT_EQ(CreateTextServices(nullptr, &host, created.Put()), S_OK);
        // The query adds a reference of its own; created drops the first one on leaving, so
        // services remains the only owner.
        ASSERT_EQ(created->QueryInterface(IID_ITextServices, services.PutVoid()), S_OK);
    }

    ui::LRESULT Send(uint32_t msg, ui::WPARAM w = 0, ui::LPARAM l = 0, HRESULT* hr = nullptr)
    {
        // No test expects this value, so a result that the services did not write shows up instead
        // of passing for 0.
        ui::LRESULT r = -12345;
        HRESULT h = services->TxSendMessage(msg, w, l, &r);
        if (hr)
            *hr = h;
        return r;
    }
    void SetText(const char16_t* text) { Send(ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(text)); }
    void Replace(const char16_t* text, bool undo = true)
    {
        Send(EM_REPLACESEL, undo, reinterpret_cast<ui::LPARAM>(text));
    }
    void Select(int32_t a, int32_t b)
    {
        CHARRANGE r { a, b };
        Send(EM_EXSETSEL, 0, reinterpret_cast<ui::LPARAM>(&r));
    }
    CHARRANGE Selection()
    {
        CHARRANGE r { -7, -7 };
        Send(EM_EXGETSEL, 0, reinterpret_cast<ui::LPARAM>(&r));
        return r;
    }
    int32_t Length()
    {
        GETTEXTLENGTHEX q { GTL_NUMCHARS, 1200 };
        return int32_t(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<ui::WPARAM>(&q)));
    }
    std::u16string Text(uint32_t flags = GT_DEFAULT)
    {
        // Room for 255 units and the end mark. A longer text would come back cut, so these tests
        // keep theirs short.
        char16_t buf[256] = {};
        GETTEXTEX q;
        q.cb = sizeof buf;
        q.flags = flags;
        q.codepage = 1200;
        auto n = Send(EM_GETTEXTEX, reinterpret_cast<ui::WPARAM>(&q), reinterpret_cast<ui::LPARAM>(buf));
        return std::u16string(buf, size_t(n));
    }
    void Type(std::u16string_view text)
    {
        for (char16_t c : text)
            Send(ui::WM_CHAR, c);
    }
    // Reads the format by selecting the one unit at pos and leaves that selection behind. A test
    // that needs its caret afterwards must select again, as the formats test does before it types.
    CHARFORMAT2W FormatAt(int32_t pos)
    {
        Select(pos, pos + 1);
        CHARFORMAT2W cf;
        Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&cf));
        return cf;
    }
    ComPtr<IRichEditOle> Ole()
    {
        ComPtr<IRichEditOle> ole;
        Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<ui::LPARAM>(ole.Put()));
        return ole;
    }
    // Puts a new object in place of the selection. The bare pointer returned is valid only while
    // the text or the undo history holds the object; a test that needs it longer adds a reference.
    FakeObject* InsertObject()
    {
        auto* object = new FakeObject;
        REOBJECT re;
        re.cp = REO_CP_SELECTION;
        re.poleobj = object;
        re.dwFlags = REO_BELOWBASELINE;
        EXPECT_EQ(Ole()->InsertObject(&re), S_OK);
        object->Release(); // the text holds it now
        return object;
    }

    TestHost host;
    ComPtr<ITextServices> services;
};

} // namespace

TEST_F(Engine, TextIsCountedInUtf16UnitsWithOneMarkPerLineBreak)
{
    SetText(u"会议😀ab");
    // Two Chinese characters, an emoji of two halves and two letters: 1 + 1 + 2 + 1 + 1 = 6.
    EXPECT_EQ(Length(), 6);
    EXPECT_EQ(Text(), u"会议😀ab");

    SetText(u"a\r\nb\nc\rd");
    // CR LF, LF and CR each become one mark: four letters and three marks make 7 units, or 10 when
    // each break counts as two.
    EXPECT_EQ(Length(), 7);
    EXPECT_EQ(Text(), u"a\rb\rc\rd");
    EXPECT_EQ(Text(GT_USECRLF), u"a\r\nb\r\nc\r\nd");
    GETTEXTLENGTHEX crlf { GTL_USECRLF, 1200 };
    EXPECT_EQ(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<ui::WPARAM>(&crlf)), 10);
    GETTEXTLENGTHEX bytes { GTL_NUMBYTES, 1200 };
    EXPECT_EQ(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<ui::WPARAM>(&bytes)), 14);

    // A buffer too small gets what fits and its end mark.
    char16_t small[3] = { 1, 1, 1 };
    // Three units hold two of text and the end mark. The array is filled with ones, so a 0 at the
    // end must have been written by the call.
    GETTEXTEX q;
    q.cb = sizeof small;
    EXPECT_EQ(Send(EM_GETTEXTEX, reinterpret_cast<ui::WPARAM>(&q), reinterpret_cast<ui::LPARAM>(small)), 2);
    EXPECT_EQ(small[2], 0);

    ASSERT_EQ(services->TxSetText(u"x\ny"), S_OK);
    sys::BSTR whole = nullptr;
    ASSERT_EQ(services->TxGetText(&whole), S_OK);
    EXPECT_EQ(std::u16string(whole), u"x\ry");
    sys::SysFreeString(whole);
}

TEST_F(Engine, SelectionRangesAreClampedAndEndsAreNamed)
{
    SetText(u"hello world"); // 11 units
    struct Row {
        int32_t min, max;
        CHARRANGE expected;
    };
    // A negative min puts the caret at the end whatever max says, and a negative max after a valid
    // min reaches to the end. Ends past 11 are pulled back to 11, and reversed ends are swapped,
    // so 6,2 reads back as 2,6.
    const Row rows[] = {
        { 0, -1, { 0, 11 } },   // all
        { -1, -1, { 11, 11 } }, // the caret at the end
        { -1, 3, { 11, 11 } },
        { 2, 100, { 2, 11 } },  // past the end
        { 50, 60, { 11, 11 } },
        { 6, 2, { 2, 6 } },
        { 3, 3, { 3, 3 } },
    };
    for (const Row& row : rows) {
        Select(row.min, row.max);
        CHARRANGE got = Selection();
        EXPECT_EQ(got.cpMin, row.expected.cpMin) << row.min << "," << row.max;
        EXPECT_EQ(got.cpMax, row.expected.cpMax) << row.min << "," << row.max;
    }

    Select(6, 11);
    char16_t buf[32] = {};
    EXPECT_EQ(Send(EM_GETSELTEXT, 0, reinterpret_cast<ui::LPARAM>(buf)), 5);
    EXPECT_EQ(std::u16string(buf), u"world");
    // CR LF goes in as one mark, so the new text has 5 + 1 + 3 = 9 units and the caret lands at 6
    // + 9 = 15.
    Replace(u"there\r\nall");
    EXPECT_EQ(Text(), u"hello there\rall");
    EXPECT_EQ(Selection().cpMin, 15) << "the caret after the new text";
    EXPECT_EQ(Selection().cpMax, 15);
}

TEST_F(Engine, UndoMergesTypingAndForgetsWhatCannotBeUndone)
{
    Type(u"abc");
    EXPECT_EQ(Text(), u"abc");
    EXPECT_EQ(Send(ui::WM_UNDO), 1);
    EXPECT_EQ(Text(), u"") << "typed characters are one step";
    EXPECT_EQ(Send(ui::WM_UNDO), 0);

    Type(u"ab");
    // After typing, the caret already stands at 2, so selecting 2 alone would be no move; going to
    // 0 and back makes one.
    Select(0, 0);
    Select(2, 2); // moving the caret ends the typing group
    Type(u"c");
    Send(ui::WM_UNDO);
    EXPECT_EQ(Text(), u"ab");

    Select(0, 2);
    Replace(u"xy");
    EXPECT_EQ(Send(EM_CANUNDO), 1);
    Send(ui::WM_UNDO);
    EXPECT_EQ(Text(), u"ab") << "a replacement undoes to what it replaced";
    EXPECT_EQ(Selection().cpMin, 0);
    EXPECT_EQ(Selection().cpMax, 2);

    Replace(u"kept");
    Replace(u" no", false);
    EXPECT_EQ(Send(EM_CANUNDO), 0) << "a replacement without undo clears the history";
    // Leaves a step to undo; without it the check after SetText would pass on a history that was
    // already empty.
    Replace(u"!");
    SetText(u"new");
    EXPECT_EQ(Send(EM_CANUNDO), 0) << "setting the text clears it";
}

TEST_F(Engine, UndoOfADeletedObjectGivesBackTheSameObject)
{
    auto* callback = new FakeCallback;
    Send(EM_SETOLECALLBACK, 0, reinterpret_cast<ui::LPARAM>(callback));
    EXPECT_EQ(callback->refs, 2u) << "the services took one reference";
    callback->Release();

    SetText(u"ab");
    Select(1, 1);
    FakeObject* object = InsertObject();
    ASSERT_EQ(Text(), u"a\uFFFCb");
    Select(0, 3);
    Replace(u"");
    EXPECT_EQ(Text(), u"");
    ASSERT_EQ(callback->deleted.size(), 1u);
    EXPECT_EQ(callback->deleted[0], object) << "the callback hears of the deletion";
    // The object is closed when it leaves the text but not released, since an undo must be able to
    // bring back the same one.
    EXPECT_EQ(object->closes, 1);
    EXPECT_EQ(FakeObject::live, 1) << "the history keeps it";

    Send(ui::WM_UNDO);
    EXPECT_EQ(Text(), u"a\uFFFCb");
    REOBJECT re;
    ASSERT_EQ(Ole()->GetObject(0, &re, REO_GETOBJ_POLEOBJ), S_OK);
    EXPECT_EQ(re.poleobj, static_cast<IOleObject*>(object)) << "the same object came back";
    // GetObject added a reference for this pointer. If kept, it would hold the object past its
    // last deletion and the count would not reach 0.
    re.poleobj->Release();

    Select(1, 2);
    Replace(u"", false); // deleted with no way back: released now
    EXPECT_EQ(FakeObject::live, 0);
    EXPECT_EQ(callback->deleted.size(), 2u);
}

TEST_F(Engine, AnObjectLeftInTheHistoryIsReleasedOnceWhenTheHistoryDropsIt)
{
    FakeObject* object = InsertObject();
    object->AddRef(); // to watch its count
    Select(0, 1);
    Replace(u"x");
    EXPECT_EQ(object->refs, 2u);
    // The history's reference goes here. Without the test's own, the object would be destroyed and
    // its count could not be read.
    Send(EM_EMPTYUNDOBUFFER);
    EXPECT_EQ(object->refs, 1u) << "released once, by the history";
    object->Release();
}

TEST_F(Engine, ObjectsAreFoundByIndexAndByPositionWithAReference)
{
    SetText(u"xy-z");
    Select(0, 2);
    FakeObject* first = InsertObject(); // replaces "xy"
    Select(-1, -1);
    FakeObject* second = InsertObject();
    // The units are the first object at 0, "-" at 1, "z" at 2 and the second object at 3; the
    // lookups below rest on these positions.
    EXPECT_EQ(Text(), u"\uFFFC-z\uFFFC");
    auto ole = Ole();
    EXPECT_EQ(ole->GetObjectCount(), 2);

    REOBJECT re;
    ASSERT_EQ(ole->GetObject(1, &re, REO_GETOBJ_POLEOBJ), S_OK);
    EXPECT_EQ(re.cp, 3);
    EXPECT_EQ(re.poleobj, static_cast<IOleObject*>(second));
    EXPECT_EQ(second->refs, 2u) << "handed out with a reference";
    re.poleobj->Release();
    EXPECT_EQ(re.dwFlags & REO_BELOWBASELINE, REO_BELOWBASELINE);
    EXPECT_EQ(re.sizel.cx, 100) << "the extent is the object's when none was given";

    // With REO_IOB_USE_CP the position is read from the structure passed in, so cp has to be set
    // before the call.
    REOBJECT atCp;
    atCp.cp = 0;
    ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &atCp, REO_GETOBJ_POLEOBJ), S_OK);
    EXPECT_EQ(atCp.poleobj, static_cast<IOleObject*>(first));
    atCp.poleobj->Release();
    atCp.cp = 1;
    EXPECT_EQ(ole->GetObject(REO_IOB_USE_CP, &atCp, REO_GETOBJ_POLEOBJ), sys::E_INVALIDARG) << "text, not an object";
    EXPECT_EQ(ole->GetObject(2, &re, 0), sys::E_INVALIDARG);

    // The object's view change makes the engine read its extent again.
    first->extent = SIZEL { 300, 120 };
    first->Update();
    ASSERT_EQ(ole->GetObject(0, &re, 0), S_OK);
    EXPECT_EQ(re.sizel.cx, 300);
    EXPECT_EQ(host.viewChanges, 1);

    ComPtr<IOleClientSite> site;
    ASSERT_EQ(ole->GetClientSite(site.Put()), S_OK);
    ComPtr<sys::IAdviseSink> sink;
    EXPECT_EQ(site->QueryInterface(sys::IID_IAdviseSink, sink.PutVoid()), S_OK);
}

TEST_F(Engine, TheCallbackCanRefuseAnInsertion)
{
    auto* callback = new FakeCallback;
    callback->insertAnswer = sys::E_NOTIMPL;
    Send(EM_SETOLECALLBACK, 0, reinterpret_cast<ui::LPARAM>(callback));
    callback->Release();
    auto* object = new FakeObject;
    REOBJECT re;
    re.cp = REO_CP_SELECTION;
    re.poleobj = object;
    EXPECT_EQ(Ole()->InsertObject(&re), sys::E_NOTIMPL);
    EXPECT_EQ(Length(), 0);
    // The text did not take the refused object, so the test's reference is the last one.
    object->Release();
}

TEST_F(Engine, FormatsOfWordsDefaultsAndTheInsertionPoint)
{
    SetText(u"one two three");
    CHARFORMAT2W bold;
    bold.dwMask = CFM_BOLD;
    bold.dwEffects = CFE_BOLD;
    Select(5, 5); // inside "two", nothing selected
    // "two" is units 4 to 6. With SCF_WORD the caret at 5 stands for the word around it, while the
    // spaces at 3 and 7 stay plain.
    EXPECT_EQ(Send(EM_SETCHARFORMAT, SCF_SELECTION | SCF_WORD, reinterpret_cast<ui::LPARAM>(&bold)), 1);
    EXPECT_FALSE(FormatAt(3).dwEffects & CFE_BOLD);
    for (int32_t i = 4; i < 7; ++i)
        EXPECT_TRUE(FormatAt(i).dwEffects & CFE_BOLD) << i;
    EXPECT_FALSE(FormatAt(7).dwEffects & CFE_BOLD);

    // A mixed selection reports the fields that differ as unknown.
    Select(2, 6);
    CHARFORMAT2W mixed;
    // Units 2 and 3 are plain, 4 and 5 are bold, so the bold bit is missing from the returned
    // mask. The face is the same throughout and keeps its bit.
    auto mask = Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&mixed));
    EXPECT_EQ(mask & CFM_BOLD, 0);
    EXPECT_EQ(mask & CFM_FACE, CFM_FACE);

    // The default: from the host, replaced field by field.
    CHARFORMATW def; // the 92-byte form
    Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<ui::LPARAM>(&def));
    EXPECT_EQ(def.yHeight, 180);
    EXPECT_EQ(std::u16string(def.szFaceName), u"Noto Sans");
    CHARFORMATW bigger;
    bigger.dwMask = CFM_SIZE;
    bigger.yHeight = 240;
    EXPECT_EQ(Send(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<ui::LPARAM>(&bigger)), 1);
    Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<ui::LPARAM>(&def));
    EXPECT_EQ(def.yHeight, 240);
    EXPECT_EQ(std::u16string(def.szFaceName), u"Noto Sans") << "only the masked field changed";
    EXPECT_EQ(FormatAt(0).yHeight, 240) << "unformatted text follows the default";

    // The insertion format of an empty selection goes to what is typed next.
    Select(-1, -1);
    CHARFORMAT2W italic;
    italic.dwMask = CFM_ITALIC;
    italic.dwEffects = CFE_ITALIC;
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&italic));
    Type(u"!");
    EXPECT_TRUE(FormatAt(13).dwEffects & CFE_ITALIC);
    EXPECT_FALSE(FormatAt(12).dwEffects & CFE_ITALIC);

    CHARFORMATW wrong;
    // The size field tells the two forms of the structure apart; 60 fits neither, so the message
    // answers 0.
    wrong.cbSize = 60;
    EXPECT_EQ(Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&wrong)), 0);

    // The host's new default is read on its announcement.
    host.charFormat.yHeight = 300;
    // The first argument says which bits changed, the second gives their values. The host's format
    // is changed beforehand because the services read it on this call, and it replaces the 240 set
    // by message.
    services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    Send(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<ui::LPARAM>(&def));
    EXPECT_EQ(def.yHeight, 300);
}

TEST_F(Engine, PlainTextKeepsOneFormatForTheWholeStory)
{
    // TXTBIT_RICHTEXT is left out, which makes the text plain. Only unit 0 is selected for bold
    // below, so bold at unit 2 shows that the format went to the whole text.
    host.propertyBits = TXTBIT_MULTILINE;
    Create();
    SetText(u"abc");
    Select(0, 1);
    CHARFORMAT2W bold;
    bold.dwMask = CFM_BOLD;
    bold.dwEffects = CFE_BOLD;
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&bold));
    EXPECT_TRUE(FormatAt(2).dwEffects & CFE_BOLD);
}

TEST_F(Engine, ParagraphFormatsReadBack)
{
    SetText(u"first\rsecond\rthird");
    // "first" is units 0 to 4, "second" 6 to 11 and "third" 13 to 17, with the marks at 5 and 12.
    Select(7, 7); // in "second"
    PARAFORMAT2 pf;
    pf.dwMask = PFM_ALIGNMENT | PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_LINESPACING;
    pf.wAlignment = PFA_CENTER;
    pf.dxStartIndent = 360;
    pf.dxRightIndent = 120;
    pf.bLineSpacingRule = 4;
    pf.dyLineSpacing = 400;
    EXPECT_EQ(Send(EM_SETPARAFORMAT, 0, reinterpret_cast<ui::LPARAM>(&pf)), 1);

    PARAFORMAT2 back;
    Select(8, 8);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<ui::LPARAM>(&back));
    EXPECT_EQ(back.wAlignment, PFA_CENTER);
    EXPECT_EQ(back.dxStartIndent, 360);
    EXPECT_EQ(back.dxRightIndent, 120);
    EXPECT_EQ(back.bLineSpacingRule, 4);
    EXPECT_EQ(back.dyLineSpacing, 400);

    Select(1, 1);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<ui::LPARAM>(&back));
    EXPECT_EQ(back.wAlignment, PFA_LEFT) << "the first paragraph kept the host's default";
    Select(15, 15);
    Send(EM_GETPARAFORMAT, 0, reinterpret_cast<ui::LPARAM>(&back));
    EXPECT_EQ(back.wAlignment, PFA_LEFT);

    Select(0, 15); // across all three: alignment is not one value
    auto mask = Send(EM_GETPARAFORMAT, 0, reinterpret_cast<ui::LPARAM>(&back));
    EXPECT_EQ(mask & PFM_ALIGNMENT, 0);
}

TEST_F(Engine, TheLengthLimitCutsBetweenCharactersAndSaysSo)
{
    host.maxLength = 10;
    services->OnTxPropertyBitsChange(TXTBIT_MAXLENGTHCHANGE, TXTBIT_MAXLENGTHCHANGE);
    SetText(u"12345678");
    Select(-1, -1);
    host.notes.clear();
    // Eight units are in and ten are allowed, so "ab" fits and "c" is cut. EN_MAXTEXT arrives
    // although this test sets no event mask.
    Replace(u"abc");
    EXPECT_EQ(Text(), u"12345678ab");
    EXPECT_EQ(host.Count(EN_MAXTEXT), 1);

    SetText(u"123456789");
    Select(-1, -1);
    host.notes.clear();
    // One unit of room is left and the emoji needs two. Taking only its first half would leave a
    // broken pair in the text.
    Replace(u"😀");
    EXPECT_EQ(Text(), u"123456789") << "half an emoji goes in not at all";
    EXPECT_EQ(host.Count(EN_MAXTEXT), 1);

    host.notes.clear();
    SetText(u"0123456789abc");
    EXPECT_EQ(Length(), 13) << "the program's own text is not cut";
    EXPECT_EQ(host.Count(EN_MAXTEXT), 0);
    Select(-1, -1);
    // The text is already over the limit: the room left is 10 - 13, which has to count as none.
    Type(u"z");
    EXPECT_EQ(Length(), 13) << "but nothing more is typed";
}

TEST_F(Engine, NotificationsFollowTheEventMask)
{
    SetText(u"quiet");
    EXPECT_EQ(host.Count(EN_CHANGE), 0) << "nothing without ENM_CHANGE";
    Send(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
    EXPECT_EQ(Send(EM_GETEVENTMASK), ENM_CHANGE | ENM_SELCHANGE);

    host.notes.clear();
    SetText(u"a\r\nlonger text");
    EXPECT_EQ(host.Count(EN_CHANGE), 1) << "once per operation";
    host.notes.clear();
    Select(2, 5);
    ASSERT_EQ(host.Count(EN_SELCHANGE), 1);
    EXPECT_EQ(host.notes.back().range.cpMin, 2);
    EXPECT_EQ(host.notes.back().range.cpMax, 5);
    EXPECT_EQ(host.Count(EN_CHANGE), 0);
    host.notes.clear();
    Select(2, 5);
    EXPECT_TRUE(host.notes.empty()) << "no change, no notice";
    // The caret at 5 takes the place of the range 2 to 5, so the selection changes along with the
    // text and both notices are due.
    Replace(u"XYZ");
    EXPECT_EQ(host.Count(EN_CHANGE), 1);
    EXPECT_EQ(host.Count(EN_SELCHANGE), 1);
    host.notes.clear();
    Send(ui::WM_UNDO);
    EXPECT_EQ(host.Count(EN_CHANGE), 1) << "an undo is one operation too";
    Send(EM_SETEVENTMASK, 0, 0);
    host.notes.clear();
    Type(u"ab");
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Engine, AddressesAreMarkedAsLinks)
{
    Send(EM_AUTOURLDETECT, 1);
    SetText(u"see https://a.b now");
    for (int32_t i = 0; i < 19; ++i) {
        bool link = i >= 4 && i < 15;
        EXPECT_EQ(bool(FormatAt(i).dwEffects & CFE_LINK), link) << i;
    }
    // The first address is units 0 to 7 with the comma at 8. The mailto address starts at 10 and
    // the ftp one at 25, so 29 lies inside it.
    SetText(u"www.x.cn, mailto:a@b and ftp://h/p.");
    EXPECT_TRUE(FormatAt(0).dwEffects & CFE_LINK);
    EXPECT_FALSE(FormatAt(8).dwEffects & CFE_LINK) << "the comma is not part of it";
    EXPECT_TRUE(FormatAt(10).dwEffects & CFE_LINK);
    EXPECT_TRUE(FormatAt(29).dwEffects & CFE_LINK);
    EXPECT_FALSE(FormatAt(35).dwEffects & CFE_LINK) << "nor the full stop";
    SetText(u"xhttp://no");
    EXPECT_FALSE(FormatAt(3).dwEffects & CFE_LINK) << "only at the start of a word";
}

TEST_F(Engine, FindForwardAndBackwardWithCaseAndWords)
{
    // "Cat" starts at 0, "concat" at 4 with its own "cat" at 7, "cat" at 11 and "CATalog" at 15;
    // the end is 22.
    SetText(u"Cat concat cat CATalog");
    struct Row {
        uint32_t flags;
        CHARRANGE range;
        const char16_t* what;
        int32_t expected;
    };
    // With FR_DOWN a max of -1 means to the end; "concat" fails in 0 to 5 because it would end at
    // 10. Without FR_DOWN the search runs back from cpMin: from 10, the "cat" at 7 is only part of
    // a word, so the whole word at 0 is found.
    const Row rows[] = {
        { FR_DOWN, { 0, -1 }, u"cat", 0 },
        { FR_DOWN | FR_MATCHCASE, { 0, -1 }, u"cat", 7 },
        { FR_DOWN | FR_WHOLEWORD, { 1, -1 }, u"cat", 11 },
        { FR_DOWN | FR_WHOLEWORD | FR_MATCHCASE, { 0, -1 }, u"CAT", -1 },
        { FR_DOWN, { 0, 5 }, u"concat", -1 }, // past the range's end
        { 0, { 22, 0 }, u"cat", 15 },          // backwards from the end
        { FR_MATCHCASE, { 22, 0 }, u"cat", 11 },
        { FR_WHOLEWORD, { 10, -1 }, u"cat", 0 },
        { FR_DOWN, { 0, -1 }, u"dog", -1 },
    };
    for (const Row& row : rows) {
        FINDTEXTEXW find;
        find.chrg = row.range;
        find.lpstrText = row.what;
        EXPECT_EQ(Send(EM_FINDTEXTEXW, row.flags, reinterpret_cast<ui::LPARAM>(&find)), row.expected)
            << row.flags << " " << row.range.cpMin;
        if (row.expected >= 0) {
            EXPECT_EQ(find.chrgText.cpMax - find.chrgText.cpMin, int32_t(std::u16string_view(row.what).size()));
        }
    }
}

TEST_F(Engine, ReadOnlyRefusesTypingButNotTheProgramsOwnChanges)
{
    auto* callback = new FakeCallback;
    Send(EM_SETOLECALLBACK, 0, reinterpret_cast<ui::LPARAM>(callback));
    callback->Release();
    Send(ui::WM_PASTE);
    ASSERT_EQ(callback->accepts.size(), 1u) << "a paste asks the callback first";
    EXPECT_EQ(callback->accepts[0], RECO_PASTE);

    host.propertyBits |= TXTBIT_READONLY;
    services->OnTxPropertyBitsChange(TXTBIT_READONLY, TXTBIT_READONLY);
    Type(u"abc");
    EXPECT_EQ(Text(), u"");
    Send(ui::WM_PASTE);
    EXPECT_EQ(callback->accepts.size(), 1u) << "read-only text takes no paste";
    Replace(u"set");
    EXPECT_EQ(Text(), u"set");
    SetText(u"again");
    EXPECT_EQ(Text(), u"again");
}

TEST_F(Engine, OptionsAreKeptAndUnknownMessagesArePassedBack)
{
    Send(EM_SETLANGOPTIONS, 0, 0x40);
    EXPECT_EQ(Send(EM_GETLANGOPTIONS), 0x40);
    Send(EM_SETTOUCHOPTIONS, 2, 1);
    EXPECT_EQ(Send(EM_GETTOUCHOPTIONS, 2), 1);
    HRESULT hr = S_OK;
    // The services do not handle this message: S_FALSE says so, and the result is still set to 0
    // in place of the starting value in Send.
    EXPECT_EQ(Send(EM_STREAMIN, 0, 0, &hr), 0);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(services->OnTxInPlaceActivate(nullptr), S_OK);
    EXPECT_EQ(services->OnTxUIActivate(), S_OK);
}

TEST_F(Engine, TheLoaderHandsOutTheseServices)
{
    RegisterTextServicesEntries();
    HMODULE module = LoadTextServicesModule(kTextServicesModule);
    auto create = reinterpret_cast<PCreateTextServices>(GetTextServicesEntry(module, kCreateTextServicesEntry));
    auto* iid = static_cast<const sys::IID*>(GetTextServicesEntry(module, kTextServicesIidEntry));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(iid, nullptr);
    ComPtr<IUnknown> created;
    ASSERT_EQ(create(nullptr, &host, created.Put()), S_OK);
    ComPtr<ITextServices> other;
    EXPECT_EQ(created->QueryInterface(*iid, other.PutVoid()), S_OK);
    IUnknown* aggregated = nullptr;
    // An outer object is refused with COM's code for no aggregation, and no pointer is handed out,
    // so there is nothing to release.
    EXPECT_EQ(create(created.Get(), &host, &aggregated), sys::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
}

TEST_F(Engine, IsUsedOnTheThreadThatMadeIt)
{
    // The recorder must be in place before the thread starts, and the thread must be joined before
    // the count is read.
    testsupport::OwnerViolationRecorder seen;
    std::thread other([&] { Send(EM_GETEVENTMASK); });
    other.join();
    EXPECT_EQ(seen.Count(), 1u);
}
