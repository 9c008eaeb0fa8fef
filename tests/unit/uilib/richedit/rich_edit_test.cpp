/*
 * Tests the rich edit's behaviour apart from painting: input filter, length limit, notices,
 * formats, menu and paragraph breaks. The fixture registers a creation entry that wraps the real
 * text services in a spy, so each edit made afterwards talks to the engine through a recorder.
 * Tests then compare three views: the text the edit returns, the notices gathered by the owner
 * log, and the messages and character formats the spy wrote down. The records are static and
 * shared by all spies, so tests clear them just before the call they measure.
 */
#include "uilib/richedit/rich_edit.h"
#include "uilib/richedit/text_host.h"

#include "tests/support/capture.h"
#include "tests/support/ctrl_host.h"
#include "tests/unit/uilib/richedit/owner_log.h"

#include "uilib/base/dpi.h"
#include "uilib/controls/list_item.h"
#include "uilib/base/text.h"

#include "platform/gfx/device_caps.h"
#include "platform/richedit/engine.h"
#include "platform/richedit/loader.h"
#include "platform/richedit/messages.h"
#include "platform/ui/input.h"
#include "platform/ui/system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace richedit;

namespace {

// The services of the engine with every message they are sent written down.
class SpyServices final : public ITextServices {
public:
    // Takes over one reference to the inner services and gives it back in the destructor, so the
    // caller must not release it as well.
    explicit SpyServices(ITextServices* inner) : m_inner(inner) {}
    ~SpyServices() { m_inner->Release(); }
    // Static because the edit creates the spy through a function pointer and the test never holds
    // the object itself.
    static inline std::vector<uint32_t> sent;
    static inline std::vector<CHARFORMAT2W> charFormats;

    // Answers for its own two interfaces, so whoever asks keeps talking to the recorder. Other
    // interfaces come straight from the inner object and their calls are not recorded.
    HRESULT QueryInterface(sys::REFIID iid, void** out) override
    {
        if (iid == sys::IID_IUnknown || iid == IID_ITextServices) {
            *out = this;
            AddRef();
            return sys::S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    sys::ULONG AddRef() override { return ++m_refs; }
    sys::ULONG Release() override
    {
        // The count is copied first because m_refs no longer exists once the object has deleted
        // itself.
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT TxSendMessage(uint32_t msg, ui::WPARAM w, ui::LPARAM l, ui::LRESULT* r) override
    {
        // Written down before forwarding, so messages are recorded in the order sent, even when
        // handling one causes another or the engine refuses it.
        sent.push_back(msg);
        if (msg == EM_SETCHARFORMAT) {
            CHARFORMAT2W cf {};
            // Callers may pass the short or the long format record, and cbSize says which. Copying
            // only that many bytes avoids reading past a short one, and the remaining fields stay
            // zero. The copy also outlives the caller's record.
            std::memcpy(&cf, reinterpret_cast<const void*>(l), reinterpret_cast<const CHARFORMATW*>(l)->cbSize);
            charFormats.push_back(cf);
        }
        return m_inner->TxSendMessage(msg, w, l, r);
    }
    // This and the calls below pass through unchanged and unrecorded; text set or read through
    // them leaves no trace in sent.
    HRESULT TxDraw(DWORD a, LONG i, void* ai, sys::DVTARGETDEVICE* t, HDC d, HDC td, const RECTL* b, const RECTL* mb,
                   ui::RECT* u, DrawContinue k, DWORD ka, LONG v) override
    {
        return m_inner->TxDraw(a, i, ai, t, d, td, b, mb, u, k, ka, v);
    }
    HRESULT TxGetHScroll(LONG* a, LONG* b, LONG* c, LONG* d, BOOL* e) override { return m_inner->TxGetHScroll(a, b, c, d, e); }
    HRESULT TxGetVScroll(LONG* a, LONG* b, LONG* c, LONG* d, BOOL* e) override { return m_inner->TxGetVScroll(a, b, c, d, e); }
    HRESULT OnTxSetCursor(DWORD a, LONG i, void* ai, sys::DVTARGETDEVICE* t, HDC d, HDC td, const ui::RECT* c, int x,
                          int y) override
    {
        return m_inner->OnTxSetCursor(a, i, ai, t, d, td, c, x, y);
    }
    HRESULT TxQueryHitPoint(DWORD a, LONG i, void* ai, sys::DVTARGETDEVICE* t, HDC d, HDC td, const ui::RECT* c, int x,
                            int y, DWORD* h) override
    {
        return m_inner->TxQueryHitPoint(a, i, ai, t, d, td, c, x, y, h);
    }
    HRESULT OnTxInPlaceActivate(const ui::RECT* c) override { return m_inner->OnTxInPlaceActivate(c); }
    HRESULT OnTxInPlaceDeactivate() override { return m_inner->OnTxInPlaceDeactivate(); }
    HRESULT OnTxUIActivate() override { return m_inner->OnTxUIActivate(); }
    HRESULT OnTxUIDeactivate() override { return m_inner->OnTxUIDeactivate(); }
    HRESULT TxGetText(BSTR* out) override { return m_inner->TxGetText(out); }
    HRESULT TxSetText(const char16_t* t) override { return m_inner->TxSetText(t); }
    HRESULT TxGetCurTargetX(LONG* x) override { return m_inner->TxGetCurTargetX(x); }
    HRESULT TxGetBaseLinePos(LONG* y) override { return m_inner->TxGetBaseLinePos(y); }
    HRESULT TxGetNaturalSize(DWORD a, HDC d, HDC td, sys::DVTARGETDEVICE* t, DWORD m, const SIZEL* e, LONG* w,
                             LONG* h) override
    {
        return m_inner->TxGetNaturalSize(a, d, td, t, m, e, w, h);
    }
    HRESULT TxGetDropTarget(sys::IDropTarget** out) override { return m_inner->TxGetDropTarget(out); }
    HRESULT OnTxPropertyBitsChange(DWORD m, DWORD b) override { return m_inner->OnTxPropertyBitsChange(m, b); }
    HRESULT TxGetCachedSize(DWORD* w, DWORD* h) override { return m_inner->TxGetCachedSize(w, h); }

    // Has the shape of the engine's own creation function, so it can be registered in its place.
    // It builds the real services and returns them wrapped.
    static HRESULT Create(IUnknown* outer, ITextHost* host, IUnknown** out)
    {
        IUnknown* made = nullptr;
        HRESULT hr = CreateTextServices(outer, host, &made);
        if (sys::Failed(hr))
            return hr;
        void* services = nullptr;
        // The query adds a reference of its own and the one from creation is dropped right after,
        // which leaves exactly one for the spy to own.
        made->QueryInterface(IID_ITextServices, &services);
        made->Release();
        *out = new SpyServices(static_cast<ITextServices*>(services));
        return sys::S_OK;
    }

private:
    ITextServices* m_inner;
    // Starts at one for the reference that Create hands to its caller.
    uint32_t m_refs { 1 };
};

using richedittest::OwnerLog;

class RichEditFixture : public ctrltest::CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // A DPI value cached by an earlier test would otherwise decide the sizes in this one.
        UiLib::ResetDpiCache();
        SpyServices::sent.clear();
        SpyServices::charFormats.clear();
        // Has to be in place before an edit is created, since an edit made earlier would hold
        // unwrapped services.
        SetTextServicesEntry(kCreateTextServicesEntry, reinterpret_cast<void*>(&SpyServices::Create));
    }
    void TearDown() override
    {
        CtrlHostFixture::TearDown();
        // Clearing and registering again removes the spy's entry and restores the regular ones for
        // tests outside this fixture.
        ClearTextServicesEntries();
        RegisterTextServicesEntries();
        UiLib::SetMonitorSource(nullptr);
        UiLib::SetScaleThreshold(1.0);
        // Comes after the monitor source is reset, so that the next lookup can't return a DPI
        // taken from the replaced monitors.
        UiLib::ResetDpiCache();
    }
    CxRichEdit& MakeEdit(int style = int(ES_MULTILINE))
    {
        CxRichEdit& edit = Make<CxRichEdit>();
        EXPECT_EQ(edit.Create(host.GetHwnd(), CxRect(10, 10, 210, 110), style), 1);
        Add(&edit, CxRect(10, 10, 210, 110));
        // The sink is attached after creation, so the log starts with what the test itself causes.
        edit.SetNotifySink(&owner);
        return edit;
    }
    // A typed character the way the window's filter hands it on.
    static void Type(CxRichEdit& edit, wchar_t c)
    {
        // A result other than zero means the filter has dealt with the character, so it must not
        // reach the engine.
        if (edit.PreKeyMessage(ui::WM_CHAR, ui::WPARAM(c), 1) == 0)
            edit.SendMessage(ui::WM_CHAR, ui::WPARAM(c), 1);
    }
    // Counts over all spies since the last clear, not for one edit alone.
    static int Sent(uint32_t msg)
    {
        int n = 0;
        for (uint32_t m : SpyServices::sent)
            n += m == msg;
        return n;
    }
    OwnerLog owner;
};

TEST_F(RichEditFixture, InputFilterLimitsAndEmptyText)
{
    // Number-only typing keeps the digits and reports each rejected character.
    {
        // The style bit alone switches on the digit filter, without a call to SetNumberOnly.
        CxRichEdit& edit = MakeEdit(int(ES_MULTILINE) | kRichStyleNumberOnly);
        EXPECT_FALSE(edit.IsImeAllowed());
        // Of "a1-2" the letter and the hyphen are turned away, each with its own notice, and "12"
        // remains.
        for (wchar_t c : std::wstring(L"a1-2"))
            Type(edit, c);
        EXPECT_EQ(edit.GetText(), L"12");
        EXPECT_EQ(owner.DataOf(kRichNotifyCharRejected), (std::vector<intptr_t> { 'a', '-' }));
        // A pasted or inserted mixed text keeps its digits in order.
        edit.SetSel(-1, -1);
        // Unlike typing, a block of text isn't refused as a whole: "x3y4z5" shrinks to "345" and
        // lands behind "12".
        EXPECT_TRUE(edit.ReplaceSel(L"x3y4z5", true));
        EXPECT_EQ(edit.GetText(), L"12345");
        // Ranges don't reach SetText.
        edit.SetText(L"ab");
        EXPECT_EQ(edit.GetText(), L"ab");
    }
    // Keys 0 and 1 that already hold ranges keep them; an allowed range wins.
    {
        CxRichEdit& edit = MakeEdit();
        // The first range excludes 'x' and the second allows 'a', as the checks below show. Both
        // keys are the ones number-only mode would use for itself.
        edit.AddInputFilter(0, 0, 'x', 'x');
        edit.AddInputFilter(1, 1, 'a', 'a');
        edit.SetNumberOnly(true);
        EXPECT_FALSE(edit.IsCharAllowed(L'x'));
        EXPECT_TRUE(edit.IsCharAllowed(L'5'));
        EXPECT_TRUE(edit.IsCharAllowed(L'a'));
        EXPECT_TRUE(edit.IsCharAllowed(L'b')); // outside every range: nothing excludes it
        EXPECT_EQ(edit.FilterText(L"a7x"), L"a7");
        // Switching the mode off also lifts the exclusion of 'x', although the test had added that
        // range by hand.
        edit.SetNumberOnly(false);
        EXPECT_TRUE(edit.IsCharAllowed(L'x'));
    }
    // The length limit cuts appended text, never through a surrogate pair.
    struct Case {
        const wchar_t* append;
        const wchar_t* kept;
    };
    // Eight of ten units are taken, so two are left. "abc" keeps "ab". After '9' one unit remains,
    // too few for the emoji's two, so the text ends at nine units. Of two emojis the first fits
    // exactly.
    for (Case c : { Case { L"abc", L"12345678ab" }, Case { L"9\U0001F600", L"123456789" },
                    Case { L"\U0001F600\U0001F600", L"12345678\U0001F600" } }) {
        SCOPED_TRACE(testing::Message() << "append " << UiLib::Utf16Length(c.append) << " units");
        owner.notes.clear();
        CxRichEdit& edit = MakeEdit();
        edit.LimitText(10);
        edit.SetText(L"12345678");
        // The result is false even though part of the text went in: it reports that something was
        // cut.
        EXPECT_FALSE(edit.InsertTextLimited(c.append, true, false, false));
        EXPECT_EQ(edit.GetText(), c.kept);
        EXPECT_TRUE(owner.Saw(kRichNotifyTextCut));
    }
    // An empty edit answers its text without asking for it.
    CxRichEdit& empty = MakeEdit();
    // Drops the messages sent while the edit was being made, so the counts below belong to GetText
    // alone.
    SpyServices::sent.clear();
    EXPECT_EQ(empty.GetText(), L"");
    EXPECT_EQ(Sent(EM_GETTEXTEX), 0);
    // One length query returns zero, and that is enough to answer without fetching the text.
    EXPECT_EQ(Sent(EM_GETTEXTLENGTHEX), 1);
}

TEST_F(RichEditFixture, TextRoundTripsAndReachesTheOwner)
{
    CxRichEdit& edit = MakeEdit();
    const std::wstring text = L"会议 meeting \U0001F600 end";
    edit.SetText(text);
    EXPECT_EQ(edit.GetText(), text);
    // Lengths are in UTF-16 units. This text has 16 characters but 17 units, because the emoji
    // takes two; where wchar_t has 32 bits the string's own size would be 16.
    EXPECT_EQ(edit.GetTextLength(), int(UiLib::Utf16Length(text)));
    owner.notes.clear();
    // Selects the two leading Chinese characters, which the replacement below turns into a single
    // "x".
    edit.SetSel(0, 2);
    EXPECT_TRUE(owner.Saw(int(EN_SELCHANGE)));
    edit.ReplaceSel(L"x", true);
    EXPECT_TRUE(owner.Saw(int(EN_CHANGE)));
    EXPECT_EQ(edit.GetText(), L"x meeting \U0001F600 end");
    // The focus notices the drop-down box waits for come the same way.
    owner.notes.clear();
    edit.SendMessage(ui::WM_SETFOCUS, 0, 0);
    edit.SendMessage(ui::WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(owner.Saw(int(EN_KILLFOCUS)));
    // With the caret off a selection change only redraws.
    owner.notes.clear();
    edit.EnableCaret(false);
    edit.SetSel(0, 1);
    EXPECT_FALSE(owner.Saw(int(EN_SELCHANGE)));
}

// Checks the answers of an edit that has no engine, both before Create and after a failed one.
// Callers get fixed neutral values and no crash.
TEST_F(RichEditFixture, WithoutServicesEveryOperationIsNeutral)
{
    CxRichEdit& before = Make<CxRichEdit>();
    EXPECT_EQ(before.SetSel(0, 1), -1);

    testsupport::OutputCapture log;
    // With no entry registered Create can't make the services, which is the failure that the rest
    // of this test builds on.
    ClearTextServicesEntries();
    CxRichEdit& edit = Make<CxRichEdit>();
    EXPECT_EQ(edit.Create(host.GetHwnd(), CxRect(0, 0, 100, 30), 0), 0);
    EXPECT_NE(log.Debug().find("failed to create windowless text control"), std::string::npos);
    EXPECT_EQ(edit.GetTextHost(), nullptr);
    edit.SetText(L"abc");
    EXPECT_EQ(edit.GetText(), L"");
    EXPECT_EQ(edit.GetTextLength(), 0);
    EXPECT_EQ(edit.SetSel(0, 1), -1);
    // Starting from 7 shows that GetSel really writes zeros. It also reports success, unlike
    // SetSel, which returns -1.
    int start = 7, end = 7;
    EXPECT_TRUE(edit.GetSel(&start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(edit.ReplaceSel(L"x", true));
    EXPECT_FALSE(edit.InsertTextLimited(L"x", true, false, false));
    EXPECT_EQ(edit.GetLineCount(), 0);
    EXPECT_EQ(edit.SendMessage(EM_GETLINECOUNT, 0, 0), 0);
    EXPECT_EQ(edit.GetOleInterface(), nullptr);
    EXPECT_EQ(edit.GetLineHeight(nullptr), 0);
    // Not every neutral answer is false: without a host the edit counts as a password field.
    EXPECT_TRUE(edit.IsPassword());
    EXPECT_FALSE(edit.IsRichText());
    EXPECT_FALSE(edit.IsReadOnly());
    ui::RECT view;
    edit.GetViewRect(&view);
    // The rectangle given to Create is kept although creation failed, so the view is still 100
    // wide.
    EXPECT_EQ(view.right, 100);
    EXPECT_EQ(ctrltest::CtrlHostFixture::Make<CxRichEdit>().Create(0, CxRect(0, 0, 10, 10), 0), 0);
}

TEST_F(RichEditFixture, CharacterHeightsFollowTheDpiRule)
{
    auto monitors = std::make_shared<UiLib::CxMonitorStandIn>();
    UiLib::StMonitorInfo m;
    m.rect = CxRect(0, 0, 1920, 1080);
    m.workArea = m.rect;
    // 144 DPI is a scale of 1.5, which lies between the two thresholds tried below.
    m.dpi = 144;
    m.primary = true;
    monitors->SetMonitors({ m });
    UiLib::SetMonitorSource(monitors);
    // The cache is emptied after the new source is set, so the edit made next sees 144.
    UiLib::ResetDpiCache();
    CxRichEdit& edit = MakeEdit();
    // The host measures at the logical DPI.
    gfx::HDC dc = edit.GetTextHost()->TxGetDC();
    EXPECT_EQ(gfx::GetDeviceCaps(dc, gfx::LOGPIXELSY), 144);
    edit.GetTextHost()->TxReleaseDC(dc);
    CHARFORMATW cf {};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = 300;
    // With threshold 1.0 the scale of 1.5 counts and 300 twips go out unchanged, 30 pixels at 144
    // DPI. With threshold 2.0 it doesn't, so the height is divided by 1.5. The engine still
    // measures at 144, and 200 twips then give 20 pixels, the same as 300 twips at 96 DPI.
    for (auto [threshold, sent] : { std::pair { 1.0, 300 }, std::pair { 2.0, 200 } }) {
        SCOPED_TRACE(threshold);
        UiLib::SetScaleThreshold(threshold);
        SpyServices::charFormats.clear();
        edit.SetDefaultCharFormat(cf);
        // Exactly one format message is expected, so index 0 is the one from this call.
        ASSERT_EQ(SpyServices::charFormats.size(), 1u);
        EXPECT_EQ(SpyServices::charFormats[0].yHeight, sent);
        EXPECT_EQ(cf.yHeight, 300); // the caller's record stays
    }
}

TEST_F(RichEditFixture, FontRecordsConvertBothWays)
{
    CHARFORMAT2W noStyle {};
    // Only italic, size and face are marked valid. The missing weight and character set must show
    // up as flags and not as made-up values.
    noStyle.dwMask = CFM_ITALIC | CFM_SIZE | CFM_FACE;
    noStyle.yHeight = 180;
    // sizeof includes the terminating zero, so the name in the record is complete.
    std::memcpy(noStyle.szFaceName, u"Noto Sans", sizeof(u"Noto Sans"));
    gfx::LogFont lf;
    uint32_t flags = LogFontFromCharFormat(noStyle, &lf);
    EXPECT_NE(flags & CF_NOSTYLESEL, 0u);
    EXPECT_NE(flags & CF_NOSCRIPTSEL, 0u);
    EXPECT_EQ(flags & CF_EFFECTS, 0u);
    EXPECT_EQ(lf.weight, 0);
    // A negative height asks for character height without internal leading. At 96 DPI, 180 twips
    // are 180 * 96 / 1440 = 12, so -12.
    EXPECT_EQ(lf.height, -(180 * UiLib::GetDpi() / 1440));
    EXPECT_EQ(lf.faceName, L"Noto Sans");

    struct Case {
        int weight;
        bool bold;
    };
    // Only a weight of exactly 700 becomes bold; 800 is heavier and still doesn't.
    for (Case c : { Case { 600, false }, Case { 700, true }, Case { 800, false } }) {
        gfx::LogFont font;
        font.weight = c.weight;
        font.height = -16;
        font.italic = 1;
        font.faceName = L"Noto Sans";
        CHARFORMAT2W cf {};
        uint32_t mask = CharFormatFromLogFont(&cf, font, CF_EFFECTS);
        EXPECT_EQ(mask, CFM_BOLD | CFM_ITALIC | CFM_SIZE | CFM_FACE | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET);
        EXPECT_EQ((cf.dwEffects & CFE_BOLD) != 0, c.bold) << c.weight;
        EXPECT_NE(cf.dwEffects & CFE_ITALIC, 0u);
        // The way back from pixels to twips: 16 pixels at 96 DPI are 240.
        EXPECT_EQ(cf.yHeight, 16 * 1440 / UiLib::GetDpi());
    }
}

TEST_F(RichEditFixture, FontFaceIsCutBeforeAPair)
{
    CxRichEdit& edit = MakeEdit();
    // 30 letters and an emoji: the 31-unit cut would split the pair.
    std::wstring face = std::wstring(30, L'F') + L"\U0001F600";
    SpyServices::charFormats.clear();
    SetRichEditFont(&edit, 14, 0x112233, face);
    ASSERT_EQ(SpyServices::charFormats.size(), 1u);
    const CHARFORMAT2W& cf = SpyServices::charFormats[0];
    EXPECT_EQ(cf.dwMask, 0xF8000037u);
    // One pixel is 15 twips at 96 DPI, so 14 becomes 210.
    EXPECT_EQ(cf.yHeight, 14 * 15);
    EXPECT_EQ(cf.dwEffects, 0u);
    // The name field holds 31 units and the terminator, while this face needs 32. The cut moves
    // back to 30 so that no half of the emoji is left behind.
    EXPECT_EQ(std::u16string(cf.szFaceName), std::u16string(30, u'F'));
    SpyServices::charFormats.clear();
    CxRichEdit::SetDefaultFont(&edit, 12, 0, L"");
    // The checked access throws if no format was sent, so the test fails there and doesn't read
    // past the end of the list.
    EXPECT_EQ(std::u16string(SpyServices::charFormats.at(0).szFaceName), u"Microsoft YaHei");
    SetRichEditFont(nullptr, 12, 0, L""); // nothing to do
}

TEST_F(RichEditFixture, ContextMenuRowsFollowSelectionAndText)
{
    CxRichEdit& edit = MakeEdit();
    // Relies on the built-in menu ids being consecutive from undo to clear; each one gets a row.
    for (int id = kRichMenuUndo; id <= kRichMenuClear; ++id) {
        auto* row = new CxListItem();
        row->SetId(id);
        row->SetText(L"row " + std::to_wstring(id), false);
        edit.AddMenuItem(row);
    }
    auto enabled = [&](int id) { return edit.GetMenu().FindItemById(id)->IsEnabledInTree(); };
    struct Case {
        const wchar_t* text;
        int selStart, selEnd;
        bool cut, selectAll;
    };
    // Cut and copy need a selected range, while select all and clear need only some text. The
    // middle case separates the two: "hello" with just a caret.
    for (Case c : { Case { L"", 0, 0, false, false }, Case { L"hello", 1, 1, false, true },
                    Case { L"hello", 1, 3, true, true } }) {
        SCOPED_TRACE(c.text);
        edit.SetText(c.text);
        edit.SetSel(c.selStart, c.selEnd);
        owner.notes.clear();
        // The notice updates the rows before the checks read them, so it has to come after text
        // and selection are set.
        edit.OnNotify(kRichNotifyContextMenu, nullptr, 0);
        EXPECT_EQ(enabled(kRichMenuCut), c.cut);
        EXPECT_EQ(enabled(kRichMenuCopy), c.cut);
        EXPECT_EQ(enabled(kRichMenuSelectAll), c.selectAll);
        EXPECT_EQ(enabled(kRichMenuClear), c.selectAll);
        EXPECT_TRUE(owner.Saw(kRichNotifyContextMenu));
        edit.GetMenu().Close();
    }
    // A chosen row of the owner's own goes to the owner; select all acts.
    bool handled = true;
    edit.OnMenuCommand(0x591, reinterpret_cast<ui::WPARAM>(edit.GetMenu().FindItemById(kRichMenuSelectAll)), 0, handled);
    int start = -1, end = -1;
    edit.GetSel(&start, &end);
    // Select all replaces the earlier range 1 to 3 with all five characters of "hello".
    EXPECT_EQ(end - start, 5);
    auto* extra = new CxListItem();
    extra->SetId(40);
    edit.AddMenuItem(extra);
    edit.OnMenuCommand(0x591, reinterpret_cast<ui::WPARAM>(extra), 0, handled);
    // The list holds exactly one entry, so the select all command before it was handled inside the
    // edit and not reported to the owner. The data is the row's pointer, which tells the owner
    // which row was chosen.
    EXPECT_EQ(owner.DataOf(kRichNotifyMenuItem), (std::vector<intptr_t> { reinterpret_cast<intptr_t>(extra) }));
    edit.OnMenuCommand(0x591, reinterpret_cast<ui::WPARAM>(edit.GetMenu().FindItemById(kRichMenuClear)), 0, handled);
    EXPECT_EQ(edit.GetText(), L"");
}

TEST_F(RichEditFixture, ParagraphBreaks)
{
    CxRichEdit& edit = MakeEdit();
    struct Case {
        const wchar_t* text;
        const wchar_t* after;
    };
    // The engine keeps every break as one "\r".
    for (Case c : { Case { L"abc", L"abc\r\r" }, Case { L"abc\r", L"abc\r\r" } }) {
        edit.SetText(c.text);
        edit.InsertParagraphBreak(0, true);
        EXPECT_EQ(edit.GetText(), c.after) << c.text;
    }
    edit.SetText(L"abcd");
    edit.SetSel(1, 3);
    // The break goes in at the selection's start and pushes "bc" along. The selection keeps its
    // numbers 1 to 3, so afterwards it covers the break and "b".
    edit.InsertParagraphBreak(4, false);
    EXPECT_EQ(edit.GetText(), L"a\rbcd");
    int start = 0, end = 0;
    edit.GetSel(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    PARAFORMAT2 pf {};
    edit.SetSel(1, 1);
    edit.GetParaFormat2(&pf);
    // The spacing of 4 pixels is stored as 60 twips, and rule 4 makes the engine take that value
    // as the exact line distance.
    EXPECT_EQ(pf.dyLineSpacing, 4 * 15);
    EXPECT_EQ(pf.bLineSpacingRule, 4);
}

} // namespace
