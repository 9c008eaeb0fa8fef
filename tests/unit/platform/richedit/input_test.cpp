/*
 * Plays keys, characters, mouse and clipboard commands into a text view and checks the text, the
 * selection and what the host and the OLE callback were asked. A test makes a View, which joins
 * the services to a recording host, sends it messages through small helpers and reads the state
 * back the same way. Where a test aims at a character, it asks the view for that point instead of
 * assuming a font. Key state and clipboard are shared beyond one view, so modifier keys are let go
 * after the press they belong to.
 */
#include "platform/richedit/engine.h"
#include "platform/richedit/messages.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"

#include "tests/unit/platform/richedit/test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace richedit;
using richedit::testing::FakeObject;
using richedit::testing::View;
using sys::ComPtr;
using sys::S_FALSE;
using sys::S_OK;

namespace {

constexpr ui::WPARAM kShift = 0x4; // MK_SHIFT

// x goes into the low 16 bits and y into the high ones. The casts to uint16_t keep a negative x
// from spilling into y: x -1 with y 2 gives 0x0002FFFF.
ui::LPARAM At(ui::POINT p) { return ui::LPARAM(uint16_t(p.x) | (uint32_t(uint16_t(p.y)) << 16)); }

CHARRANGE Sel(View& v)
{
    CHARRANGE r;
    v.Send(EM_EXGETSEL, 0, ui::LPARAM(&r));
    return r;
}

std::u16string Text(View& v)
{
    // One unit more than the length, for the end mark that WM_GETTEXT writes; pop_back takes it
    // off again.
    std::u16string all(size_t(v.Send(ui::WM_GETTEXTLENGTH)) + 1, u'\0');
    v.Send(ui::WM_GETTEXT, all.size(), ui::LPARAM(all.data()));
    all.pop_back();
    return all;
}

// Holds modifier keys down for a key press, through the window layer's key state.
struct Modifiers {
    bool shift, ctrl;
    Modifiers(bool s, bool c) : shift(s), ctrl(c)
    {
        if (shift)
            ui::SendKey(ui::VK_SHIFT, true);
        if (ctrl)
            ui::SendKey(ui::VK_CONTROL, true);
    }
    // Lets go of just the keys the constructor pressed; one left down would turn later plain
    // presses into modified ones.
    ~Modifiers()
    {
        if (shift)
            ui::SendKey(ui::VK_SHIFT, false);
        if (ctrl)
            ui::SendKey(ui::VK_CONTROL, false);
    }
};

ui::LRESULT Press(View& v, int key, bool shift = false, bool ctrl = false, HRESULT* hr = nullptr)
{
    // Lives until the function returns, so the services find the keys down while they handle the
    // message.
    Modifiers held(shift, ctrl);
    ui::LRESULT r = 0;
    HRESULT got = v.services->TxSendMessage(ui::WM_KEYDOWN, ui::WPARAM(key), 0, &r);
    if (hr)
        *hr = got;
    return r;
}

void Type(View& v, const std::u16string& units)
{
    for (char16_t c : units)
        v.Send(ui::WM_CHAR, c);
}

TEST(RichInput, TypedPairsStayWholeAndCaretStepsOverThem)
{
    View v;
    // The literal is split after the emoji because "a" and "b" are hex digits and would be read as
    // part of \xDE00.
    Type(v, u"会议\xD83D\xDE00" u"ab");
    EXPECT_EQ(Text(v), u"会议😀ab");
    EXPECT_EQ(Sel(v).cpMin, 6);
    std::vector<int32_t> steps;
    // From 6 the caret goes to 5, to 4 and then over both halves of the emoji to 2, without
    // stopping at 3.
    for (int i = 0; i < 3; ++i) {
        Press(v, ui::VK_LEFT);
        steps.push_back(Sel(v).cpMax);
    }
    EXPECT_EQ(steps, (std::vector<int32_t> { 5, 4, 2 }));
    v.Send(EM_SETSEL, 4, 4);
    v.Send(ui::WM_CHAR, 0x08);
    EXPECT_EQ(Text(v), u"会议ab") << "Backspace after the emoji removes both halves";
    v.Send(ui::WM_CHAR, 0xDE00);
    v.Send(ui::WM_CHAR, 0x01);
    EXPECT_EQ(Text(v), u"会议ab") << "a lone low half and control characters are dropped";
}

TEST(RichInput, KeysMoveExtendAndEdit)
{
    // In "hello world 会议" the words start at 0, 6 and 12 and the end is 14. Ctrl with an arrow
    // goes to a word's start and Shift keeps the other end, so both together with Left turn 11
    // into 6 to 11. Down from 1 lands on 5, since "two" starts at 4.
    struct Row {
        const char* name;
        std::u16string text;
        CHARRANGE before;
        int key;
        bool shift, ctrl;
        CHARRANGE after;
        std::u16string textAfter; // empty: unchanged
    } rows[] = {
        { "Home", u"hello world 会议", { 3, 3 }, ui::VK_HOME, false, false, { 0, 0 }, u"" },
        { "End", u"hello world 会议", { 3, 3 }, ui::VK_END, false, false, { 14, 14 }, u"" },
        { "Ctrl+Right", u"hello world 会议", { 0, 0 }, ui::VK_RIGHT, false, true, { 6, 6 }, u"" },
        { "Ctrl+Left", u"hello world 会议", { 11, 11 }, ui::VK_LEFT, false, true, { 6, 6 }, u"" },
        { "Shift+Right", u"hello world 会议", { 6, 6 }, ui::VK_RIGHT, true, false, { 6, 7 }, u"" },
        { "Shift+End", u"hello world 会议", { 0, 0 }, ui::VK_END, true, false, { 0, 14 }, u"" },
        { "Shift+Ctrl+Left", u"hello world 会议", { 11, 11 }, ui::VK_LEFT, true, true, { 6, 11 }, u"" },
        { "Left collapses", u"hello world 会议", { 2, 5 }, ui::VK_LEFT, false, false, { 2, 2 }, u"" },
        { "Ctrl+A", u"hello world 会议", { 3, 3 }, 'A', false, true, { 0, 14 }, u"" },
        { "Delete before an emoji", u"a😀b", { 1, 1 }, ui::VK_DELETE, false, false, { 1, 1 }, u"ab" },
        { "Down", u"one\rtwo", { 1, 1 }, ui::VK_DOWN, false, false, { 5, 5 }, u"" },
        { "Ctrl+End", u"one\rtwo", { 1, 1 }, ui::VK_END, false, true, { 7, 7 }, u"" },
    };
    for (const auto& row : rows) {
        View v;
        v.SetText(row.text);
        v.Send(EM_SETSEL, row.before.cpMin, row.before.cpMax);
        HRESULT hr = S_FALSE;
        Press(v, row.key, row.shift, row.ctrl, &hr);
        EXPECT_EQ(hr, S_OK) << row.name;
        EXPECT_EQ(Sel(v).cpMin, row.after.cpMin) << row.name;
        EXPECT_EQ(Sel(v).cpMax, row.after.cpMax) << row.name;
        EXPECT_EQ(Text(v), row.textAfter.empty() ? row.text : row.textAfter) << row.name;
    }
}

TEST(RichInput, EnterMarksOnlyMultiLineText)
{
    // Without TXTBIT_MULTILINE a typed CR is dropped, while inserted text loses its first mark and
    // all that follows it.
    View single(TXTBIT_RICHTEXT);
    single.SetText(u"ab");
    single.Send(EM_SETSEL, 1, 1);
    single.Send(ui::WM_CHAR, u'\r');
    EXPECT_EQ(Text(single), u"ab");
    single.Send(EM_REPLACESEL, 1, ui::LPARAM(u"x\ry"));
    EXPECT_EQ(Text(single), u"axb") << "one line takes text up to its first mark";

    View multi;
    multi.SetText(u"ab");
    multi.Send(EM_SETSEL, 1, 1);
    multi.Send(ui::WM_CHAR, u'\r');
    EXPECT_EQ(Text(multi), u"a\rb");
}

TEST(RichInput, ReadOnlyRefusesEditsButTheCaretMoves)
{
    View v(TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_READONLY);
    v.SetText(u"hello");
    v.Send(EM_SETSEL, 2, 2);
    // A character, Backspace and Delete reach the services as different messages or codes, and
    // each has to be refused.
    v.Send(ui::WM_CHAR, u'x');
    v.Send(ui::WM_CHAR, 0x08);
    Press(v, ui::VK_DELETE);
    EXPECT_EQ(Text(v), u"hello");
    Press(v, ui::VK_RIGHT);
    EXPECT_EQ(Sel(v).cpMax, 3);
    Press(v, ui::VK_RIGHT, true);
    EXPECT_EQ(Sel(v).cpMin, 3);
    EXPECT_EQ(Sel(v).cpMax, 4);
}

TEST(RichInput, CopyCutAndPasteCarryPlainTextAndPasswordsNeverLeave)
{
    // Copies the text out of the clipboard's memory, which stays the clipboard's own: it is
    // locked, read and unlocked, but not freed. The size takes in the end mark. The clipboard is
    // closed again so that the next command can open it.
    auto clipboardText = [] {
        std::u16string out;
        if (!ui::OpenClipboard(0))
            return out;
        if (sys::HGLOBAL h = ui::GetClipboardData(ui::CF_UNICODETEXT)) {
            auto* p = static_cast<const char16_t*>(sys::GlobalLock(h));
            size_t units = sys::GlobalSize(h) / 2;
            out.assign(p, p + units);
            sys::GlobalUnlock(h);
        }
        ui::CloseClipboard();
        return out;
    };
    View v;
    v.SetText(u"hello\rworld");
    v.Send(EM_SETSEL, 0, -1);
    ui::LRESULT r = 0;
    EXPECT_EQ(v.services->TxSendMessage(ui::WM_COPY, 0, 0, &r), S_OK);
    // 5 + 2 + 5 units and the end mark make 13. The explicit length keeps that 0, at which the
    // string constructor would otherwise stop.
    EXPECT_EQ(clipboardText(), std::u16string(u"hello\r\nworld\0", 13)) << "breaks as CR LF, with the 0";
    EXPECT_EQ(v.services->TxSendMessage(ui::WM_CUT, 0, 0, &r), S_OK);
    EXPECT_EQ(Text(v), u"");
    EXPECT_EQ(v.services->TxSendMessage(ui::WM_PASTE, 0, 0, &r), S_OK);
    EXPECT_EQ(Text(v), u"hello\rworld");

    View secret(TXTBIT_USEPASSWORD);
    secret.SetText(u"hunter2");
    secret.Send(EM_SETSEL, 0, -1);
    // The number goes up when the clipboard's content changes, so an equal one shows that neither
    // command wrote to it or emptied it.
    uint32_t before = ui::GetClipboardSequenceNumber();
    for (uint32_t msg : { ui::WM_COPY, ui::WM_CUT })
        EXPECT_EQ(secret.services->TxSendMessage(msg, 0, 0, &r), S_FALSE);
    EXPECT_EQ(ui::GetClipboardSequenceNumber(), before);
    EXPECT_EQ(Text(secret), u"hunter2");
}

TEST(RichInput, MouseSelects)
{
    struct Row {
        const char* name;
        int pressAt, moveTo; // positions whose points are used; -1: no move
        bool shiftPress, doubleClick;
        CHARRANGE before, after;
    } rows[] = {
        { "press, move, release", 2, 9, false, false, { 0, 0 }, { 2, 9 } },
        { "drag backwards", 9, 2, false, false, { 0, 0 }, { 2, 9 } },
        { "double click selects a word", 7, -1, false, true, { 0, 0 }, { 6, 11 } },
        { "double click on CJK", 13, -1, false, true, { 0, 0 }, { 12, 14 } },
        { "shift+click extends", 9, -1, true, false, { 2, 2 }, { 2, 9 } },
    };
    for (const auto& row : rows) {
        View v;
        v.SetText(u"hello world 会议\rsecond line");
        v.Send(EM_SETSEL, row.before.cpMin, row.before.cpMax);
        ui::POINT p = v.Pos(row.pressAt);
        // The small offset moves the point off the edge of the position, so the hit does not fall
        // on the border to the character before.
        p.x += 1;
        p.y += 2;
        // Forgets earlier calls, so that the SetCapture found below belongs to this press.
        v.host.calls.clear();
        v.Send(row.doubleClick ? ui::WM_LBUTTONDBLCLK : ui::WM_LBUTTONDOWN, row.shiftPress ? kShift : 0, At(p));
        ASSERT_NE(v.host.LastCall("SetCapture"), nullptr) << row.name;
        // The capture is taken on the press and given up on the release, so that a drag leaving
        // the window still reports its moves.
        EXPECT_EQ(v.host.LastCall("SetCapture")->a, 1) << row.name;
        if (row.moveTo >= 0) {
            ui::POINT q = v.Pos(row.moveTo);
            q.y += 2;
            v.Send(ui::WM_MOUSEMOVE, 1, At(q));
            p = q;
        }
        v.Send(ui::WM_LBUTTONUP, 0, At(p));
        EXPECT_EQ(v.host.LastCall("SetCapture")->a, 0) << row.name;
        EXPECT_EQ(Sel(v).cpMin, row.after.cpMin) << row.name;
        EXPECT_EQ(Sel(v).cpMax, row.after.cpMax) << row.name;
    }
}

TEST(RichInput, ADragBelowTheViewScrollsOneLinePerMove)
{
    View v;
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"line\r";
    v.SetText(text);
    v.Send(ui::WM_LBUTTONDOWN, 0, At(ui::POINT { 0, 2 }));
    for (int move = 1; move <= 3; ++move) {
        // The point is the same each time and lies below the view, so it is the arrival of a move
        // that scrolls, by one line, and not a change of place.
        v.Send(ui::WM_MOUSEMOVE, 1, At(ui::POINT { 2, 150 }));
        EXPECT_EQ(v.FirstVisible(), move);
    }
    v.Send(ui::WM_LBUTTONUP, 0, At(ui::POINT { 2, 150 }));
    EXPECT_EQ(Sel(v).cpMin, 0);
    // A line is five units with its mark, so the selection must reach past the fifth line.
    EXPECT_GT(Sel(v).cpMax, 5 * 5);
}

TEST(RichInput, LinksReportThemselvesAndShowTheHand)
{
    for (bool asked : { true, false }) {
        View v;
        v.Send(EM_AUTOURLDETECT, 1);
        v.Send(EM_SETEVENTMASK, 0, asked ? ENM_LINK : 0);
        v.SetText(u"see https://a.b now");
        ui::POINT p = v.Pos(8);
        p.x += 1;
        p.y += 2;
        v.Send(ui::WM_LBUTTONDOWN, 0, At(p));
        v.Send(ui::WM_LBUTTONUP, 0, At(p));
        // One notice for the press and one for the release, if ENM_LINK is set. The cursor checks
        // below hold with and without it.
        EXPECT_EQ(v.host.Count(EN_LINK), asked ? 2 : 0);
        for (const auto& note : v.host.notes)
            if (note.code == EN_LINK) {
                EXPECT_EQ(note.range.cpMin, 4);
                EXPECT_EQ(note.range.cpMax, 15);
            }
        v.services->OnTxSetCursor(sys::DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, p.x, p.y);
        EXPECT_EQ(v.host.cursor, ui::LoadCursor(ui::IDC_HAND));
        ui::POINT word = v.Pos(1);
        v.services->OnTxSetCursor(sys::DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, word.x + 1,
                                  word.y + 2);
        EXPECT_EQ(v.host.cursor, ui::LoadCursor(ui::IDC_IBEAM));
    }
}

// Records what the context menu was asked with.
class MenuCallback final : public IRichEditOleCallback {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == sys::IID_IUnknown || iid == IID_IRichEditOleCallback) {
            *out = this;
            return S_OK;
        }
        return sys::E_NOINTERFACE;
    }
    // The callback lives on the test's stack, so the counts are constants and Release deletes
    // nothing.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetNewStorage(sys::IStorage** out) override { *out = nullptr; return sys::E_NOTIMPL; }
    HRESULT GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) override
    {
        return sys::E_NOTIMPL;
    }
    HRESULT ShowContainerUI(BOOL) override { return S_OK; }
    HRESULT QueryInsertObject(CLSID*, sys::IStorage*, LONG) override { return S_OK; }
    HRESULT DeleteObject(IOleObject*) override { return S_OK; }
    HRESULT QueryAcceptData(sys::IDataObject*, sys::CLIPFORMAT*, DWORD, BOOL, HGLOBAL) override { return S_OK; }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE*, DWORD, sys::IDataObject**) override { return sys::E_NOTIMPL; }
    HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
    HRESULT GetContextMenu(uint16_t type, IOleObject* object, CHARRANGE* range, HMENU*) override
    {
        ++asked;
        lastType = type;
        lastObject = object;
        // The range is copied, so the test can still read it after the call has returned.
        lastRange = *range;
        return S_OK;
    }
    int asked { 0 };
    uint16_t lastType { 0xFFFF };
    IOleObject* lastObject { nullptr };
    CHARRANGE lastRange;
};

TEST(RichInput, ARightReleaseAsksTheCallbackForItsMenu)
{
    View v;
    MenuCallback callback;
    v.Send(EM_SETOLECALLBACK, 0, ui::LPARAM(static_cast<IRichEditOleCallback*>(&callback)));
    v.SetText(u"look here");
    FakeObject* object = new FakeObject;
    // OLE extents are in hundredths of a millimetre: 1270 is half an inch, which leaves room for
    // the point 10 pixels in from the corner.
    object->extent = SIZEL { 1270, 1270 };
    v.InsertObject(object, 5);
    ui::POINT o = v.Pos(5);
    ui::POINT inObject { o.x + 10, o.y + 10 };
    v.Send(ui::WM_RBUTTONDOWN, 0, At(inObject));
    v.Send(ui::WM_RBUTTONUP, 0, At(inObject));
    ASSERT_EQ(callback.asked, 1);
    EXPECT_EQ(callback.lastType, SEL_OBJECT);
    EXPECT_EQ(callback.lastObject, object);
    EXPECT_EQ(callback.lastRange.cpMin, 5);
    EXPECT_EQ(callback.lastRange.cpMax, 6);

    v.Send(EM_SETSEL, 0, 4);
    ui::POINT t = v.Pos(1);
    // The point lies in the selected "look", so the selection of four units stays and the callback
    // is told of text, without an object.
    v.Send(ui::WM_RBUTTONDOWN, 0, At(ui::POINT { t.x + 1, t.y + 2 }));
    v.Send(ui::WM_RBUTTONUP, 0, At(ui::POINT { t.x + 1, t.y + 2 }));
    ASSERT_EQ(callback.asked, 2);
    EXPECT_EQ(callback.lastType, SEL_TEXT | SEL_MULTICHAR);
    EXPECT_EQ(callback.lastObject, nullptr);
    // The test's own reference goes last, so the pointer compared above belonged to a living
    // object.
    object->Release();
}

TEST(RichInput, PointerAndImeMessagesAreNotTaken)
{
    View v;
    for (uint32_t msg : { 0x245u, 0x246u, 0x250u, 0x10Du, 0x10Fu }) {
        ui::LRESULT r = 0;
        // S_FALSE hands the message back to the host for its default handling.
        EXPECT_EQ(v.services->TxSendMessage(msg, 0, 0, &r), S_FALSE) << std::hex << msg;
    }
}

} // namespace
