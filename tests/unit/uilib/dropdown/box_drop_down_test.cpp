// The drop-down box in a headless host window: choosing from its list (the
// notices and their order, a refused choice, the stored key), typing into its
// edit, the ellipsis mode, and where its arrow and edit go at two DPIs.
#include "tests/support/ctrl_host.h"

#include "uilib/richedit/box_drop_down.h"
#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/surface.h"
#include "platform/richedit/messages.h"
#include "platform/sys/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace ctrltest;

namespace {

constexpr int kArrowImage = 9101, kListBack = 9102;
constexpr int kArrowWidth = 16, kArrowHeight = 10;
const CxRect kBoxRect(20, 20, 220, 60);

// Goes through a file because the surface writes its PNG to a path. The file name depends on the
// colour alone, so two calls with one colour overwrite the same file; the bytes are read back
// before returning, so earlier results are unaffected.
std::vector<unsigned char> Png(int width, int height, uint32_t argb)
{
    auto s = gfx::Surface::Create(width, height);
    s->Fill(argb);
    std::string path = testing::TempDir() + "drop-" + std::to_string(argb) + ".png";
    EXPECT_TRUE(s->WritePng(path));
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool RegisterArrow()
{
    // The static initialiser runs once per process, however many tests call this, and later calls
    // return the first result.
    static const bool done = [] {
        // The entries hold bare pointers into these vectors, so the vectors are static too and
        // stay alive as long as the registered bundle may be used.
        static const std::vector<unsigned char> arrow = Png(kArrowWidth, kArrowHeight, 0xFF404040);
        static const std::vector<unsigned char> back = Png(20, 20, 0xFFFFFFFF);
        static const sys::ResourceEntry entries[] = { { "PNG", kArrowImage, arrow.data(), arrow.size() },
                                                      { "PNG", kListBack, back.data(), back.size() } };
        sys::RegisterResourceBundle("uilib-drop-arrow", entries, true);
        // Looks the arrow up through the program module, the way the test expects controls to find
        // it, so a bundle registered under another handle shows up as false.
        return sys::FindResource(sys::kProgramModule, "PNG", kArrowImage).has_value();
    }();
    return done;
}

// The same picture serves all four entries, so the arrow's size does not depend on which of them
// is shown.
const CxBoxDropDown::ImagePairs kArrowPairs { { { kArrowImage, L"PNG" }, { kArrowImage, L"PNG" },
                                                { kArrowImage, L"PNG" }, { kArrowImage, L"PNG" } } };

struct Note {
    int value;
    intptr_t data;
    std::wstring text; // of a 768
    // Compares the data too, so an expected note must name the exact row pointer or key.
    bool operator==(const Note&) const = default;
};

// Records each notice in order and can veto a choice. The note is stored before the veto, so a
// refused click still appears in the list.
struct Sink : CxCtrlNotify {
    std::vector<Note> got;
    bool refuse { false };
    void OnNotify(StCtrlNotifyRecord* r) override
    {
        EXPECT_EQ(r->code, kNotifyDropDownChanged);
        Note n { r->value, r->data, {} };
        // For a typed notice the data is the address of a string. The text is copied at once, so
        // later comparisons do not depend on how long the sender keeps that string.
        if (r->value == kDropDownTyped)
            n.text = *reinterpret_cast<const std::wstring*>(r->data);
        got.push_back(n);
        if (r->value == kDropDownClicked && refuse)
            r->proceed = 0;
    }
};

// Callers cast rows to CxAncestor first: a base pointer may differ in value from the derived one,
// and the notice is compared as a plain number.
intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

class DropDown : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        // A failed ASSERT leaves SetUp here, so no test body runs without its arrow image.
        ASSERT_TRUE(RegisterArrow()) << "another program bundle holds handle 0";
        SetDpi(96);
    }
    void TearDown() override
    {
        // Time is run on while the host still exists; the monitors and the DPI source are put back
        // after the host has been torn down.
        RunFor(clock, 120, 10);
        CtrlHostFixture::TearDown();
        ui::SetMonitors({});
        UiLib::SetMonitorSource(m_previous);
        UiLib::ResetDpiCache();
    }
    void SetDpi(int dpi)
    {
        ui::MonitorDesc only { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, dpi, true };
        ui::SetMonitors({ only });
        // SetUp calls this and a test may call it again. Saving just the first source keeps the
        // real one; a later call would otherwise save the window layer's source and TearDown would
        // restore that.
        if (!m_previous)
            m_previous = UiLib::GetMonitorSource();
        UiLib::UseWindowLayerMonitors();
        UiLib::ResetDpiCache();
    }
    // The box created in the host; configure runs before Create.
    CxBoxDropDown& MakeBox(const std::function<void(CxBoxDropDown&)>& configure = {})
    {
        // The sink, images and list background are set before configure, so a test can override
        // them, and all of it is in place when Create runs.
        CxBoxDropDown& box = Make<CxBoxDropDown>();
        box.SetNotify(&sink);
        box.SetArrowImages(kArrowPairs);
        // The rows are clear in their normal state: without a background the
        // clicks would pass through the layered list.
        box.GetMenu().SetBkImage(kListBack, L"PNG");
        if (configure)
            configure(box);
        EXPECT_EQ(box.Create(host.GetHwnd(), kBoxRect, 0), 0);
        host.AddCtrl(&box, false);
        Snapshot();
        return box;
    }
    // Maps both corners from the control's own host window to the screen. Rows live in the list's
    // window and the box in the test host, so screen coordinates are what makes them comparable.
    static ui::RECT ScreenRectOf(const CxAncestor* c)
    {
        const CxRect& r = c->GetRect();
        ui::POINT p[2] = { { r.left, r.top }, { r.right, r.bottom } };
        ui::MapWindowPoints(c->GetHostWindow(), 0, p, 2);
        return ui::RECT { p[0].x, p[0].y, p[1].x, p[1].y };
    }
    // Takes screen coordinates. Messages are pumped after the move and after the press, so the
    // move has been handled before the button goes down and the press before it comes up.
    void ClickAt(int screenX, int screenY)
    {
        ui::SendMouseMove(screenX, screenY);
        Pump();
        FreshPress();
        Pump();
        Release();
        Tick();
    }
    void ClickRow(CxListItem* row)
    {
        const ui::RECT r = ScreenRectOf(row);
        ClickAt(r.left + 20, (r.top + r.bottom) / 2);
    }
    // Opens the list with a click on the arrow.
    void ClickArrow(CxBoxDropDown& box)
    {
        const ui::RECT r = ScreenRectOf(box.GetArrow());
        ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The key given to AddItem is the row's id. Returns null when no row has the key, and the
    // first match if several do.
    static CxListItem* RowOf(CxBoxDropDown& box, int key)
    {
        for (const auto& [level, row] : box.GetMenu().GetItems())
            if (row->GetId() == key)
                return row;
        return nullptr;
    }
    // Gives 0 both when the list has no window and when its window is hidden, so a closed list
    // reads the same in either case.
    static ui::HWND ListWindow(CxBoxDropDown& box)
    {
        ui::HWND top = box.GetMenu().GetTopWindowHandle();
        return top && ui::IsWindowVisible(top) ? top : 0;
    }
    static void Type(CxRichEdit* edit, wchar_t c)
    {
        // The edit sees the key first through PreKeyMessage; a result of 0 means it was not
        // consumed, and then the character is sent as a normal message.
        if (edit->PreKeyMessage(ui::WM_CHAR, ui::WPARAM(c), 1) == 0)
            edit->SendMessage(ui::WM_CHAR, ui::WPARAM(c), 1);
    }

    Sink sink;

private:
    std::shared_ptr<UiLib::IMonitorSource> m_previous;
};

TEST_F(DropDown, AClickOnAnEntryIsAskedForThenTakenAndTheListOpensUnderTheBox)
{
    CxBoxDropDown& box = MakeBox([](CxBoxDropDown& b) { b.SetText(L"Pick a camera"); });
    EXPECT_EQ(box.GetText(), L"Pick a camera");
    // The prompt is not an entry: it shows as the box's text while the selected key stays 0 and
    // the selected text empty.
    EXPECT_EQ(box.GetSelectedKey().key, 0);
    EXPECT_EQ(box.GetSelectedKey().text, L"");
    // No entry: the arrow is disabled and opening does nothing.
    EXPECT_EQ(box.GetArrow()->GetState(), kStateDisabled);
    box.OpenList();
    EXPECT_EQ(ListWindow(box), 0u);

    // Entries far narrower than the box.
    box.AddItem(7, L"Alpha", false);
    box.AddItem(9, L"Beta", false);
    EXPECT_NE(box.GetArrow()->GetState(), kStateDisabled);
    ClickArrow(box);
    ui::HWND list = ListWindow(box);
    ASSERT_NE(list, 0u);
    ui::RECT lr {};
    ui::GetWindowRect(list, &lr);
    const ui::RECT br = ScreenRectOf(&box);
    EXPECT_EQ(lr.top, br.bottom) << "directly under the box";
    EXPECT_EQ(lr.left, br.left - 1) << "the popup offset of 1";
    EXPECT_GE(lr.right - lr.left, br.right - br.left) << "at least as wide as the box";

    CxListItem* beta = RowOf(box, 9);
    ClickRow(beta);
    // The question comes first and carries the row's address; the choice follows and carries the
    // key, here 9.
    EXPECT_EQ(sink.got, (std::vector<Note> { { kDropDownClicked, P(static_cast<CxAncestor*>(beta)), {} },
                                            { kDropDownChosen, 9, {} } }));
    EXPECT_EQ(ListWindow(box), 0u) << "closed after the choice";
    EXPECT_EQ(box.GetSelectedKey().key, 9);
    EXPECT_EQ(box.GetSelectedKey().text, L"Beta");
    EXPECT_EQ(box.GetText(), L"Beta") << "the hidden edit's text shows in the box";
    // The key is kept with the edit as a pointer to an int, under the name kDropDownKey.
    auto* stored = static_cast<int*>(box.GetEdit()->GetNamedData(kDropDownKey));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, 9);

    // The entry already shown: asked, but nothing new is told.
    sink.got.clear();
    ClickArrow(box);
    ClickRow(beta);
    EXPECT_EQ(sink.got, (std::vector<Note> { { kDropDownClicked, P(static_cast<CxAncestor*>(beta)), {} } }));

    // A sink that refuses: the old choice stays and the list stays open.
    sink.got.clear();
    // From here on the sink sets proceed to 0 for the question, which must stop both the choice
    // and the closing of the list.
    sink.refuse = true;
    ClickArrow(box);
    CxListItem* alpha = RowOf(box, 7);
    ClickRow(alpha);
    EXPECT_EQ(sink.got, (std::vector<Note> { { kDropDownClicked, P(static_cast<CxAncestor*>(alpha)), {} } }));
    EXPECT_NE(ListWindow(box), 0u);
    EXPECT_EQ(box.GetSelectedKey().key, 9);
    EXPECT_EQ(box.GetText(), L"Beta");
}

TEST_F(DropDown, TheListsOwnCommandsCloseItAndAnEmptyEntryOnlyStoresItsKey)
{
    CxBoxDropDown& box = MakeBox();
    box.AddItem(5, L"Five", false);
    box.AddItem(6, L"", false);
    bool handled = true;
    struct Case {
        const char* what;
        ui::UINT code;
        bool withRow;
        bool closes;
    };
    for (Case c : { Case { "the list lost the focus", kMsgOwnerFocusLost, false, true },
                    Case { "a click without a row", kMsgOwnerItemClicked, false, true },
                    Case { "a row turned hot", kMsgOwnerHotItem, true, false } }) {
        box.OpenList();
        ASSERT_NE(ListWindow(box), 0u) << c.what;
        ui::WPARAM row = c.withRow ? ui::WPARAM(static_cast<CxAncestor*>(RowOf(box, 5))) : 0;
        // The commands are passed in directly, without mouse input. All three return 1, whether or
        // not they close the list.
        EXPECT_EQ(box.OnMenuCommand(c.code, row, 0, handled), 1) << c.what;
        EXPECT_EQ(ListWindow(box) == 0, c.closes) << c.what;
        // The hot row leaves the list open, so it is closed by hand to give the next pass the same
        // start.
        box.GetMenu().Close();
    }
    EXPECT_TRUE(sink.got.empty());

    // Repeated choices: each replaces the stored key (the leak check of the
    // test build sees the earlier ones freed).
    for (int key : { 5, 6, 5 })
        box.OnMenuCommand(kMsgOwnerItemClicked, ui::WPARAM(static_cast<CxAncestor*>(RowOf(box, key))), 0, handled);
    EXPECT_EQ(box.GetSelectedKey().key, 5);
    sink.got.clear();
    box.OnMenuCommand(kMsgOwnerItemClicked, ui::WPARAM(static_cast<CxAncestor*>(RowOf(box, 6))), 0, handled);
    // Entry 6 has an empty text. Its key replaces 5 all the same, but no chosen notice follows, so
    // a sink cannot learn of this change from kDropDownChosen.
    EXPECT_EQ(box.GetSelectedKey().key, 6);
    EXPECT_EQ(sink.got.size(), 1u) << "only the question, no choice notice for an empty text";
    EXPECT_EQ(sink.got.at(0).value, kDropDownClicked);
}

TEST_F(DropDown, TypingHidesThePromptAtTheFirstCharacterAndLeavingAChangedEditTellsTheKey)
{
    CxBoxDropDown& box = MakeBox([](CxBoxDropDown& b) {
        b.SetSelectOnly(false);
        b.SetEditLocked(false);
        b.SetText(L"Name");
    });
    CxRichEdit* edit = box.GetEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->IsVisible());
    EXPECT_EQ(box.GetText(), L"Name");
    // The message is sent straight to the edit, so this part needs no click to start the editing.
    edit->SendMessage(ui::WM_SETFOCUS, 0, 0);
    Type(edit, L'a');
    EXPECT_EQ(box.GetText(), L"") << "the prompt goes at the first character";
    Type(edit, L'b');
    // The string addresses cannot be known beforehand, so they are taken from the notes
    // themselves; what is really checked is the count, the kind and the text, which holds the
    // whole content and not just the new character.
    EXPECT_EQ(sink.got, (std::vector<Note> { { kDropDownTyped, sink.got.at(0).data, L"a" },
                                            { kDropDownTyped, sink.got.at(1).data, L"ab" } }));
    Type(edit, L'\b');
    Type(edit, L'\b');
    EXPECT_EQ(edit->GetText(), L"");
    EXPECT_EQ(box.GetText(), L"Name") << "back when the edit is empty";
    // The prompt has a grey of its own, different from the colour used for entered text in the
    // ellipsis test.
    EXPECT_EQ(box.GetTextColor(0).value, 0xFEB1B1B2u);

    Type(edit, L'x');
    sink.got.clear();
    edit->SendMessage(ui::WM_KILLFOCUS, 0, 0);
    // Typed text belongs to no entry, so the choice is reported with key 0.
    EXPECT_EQ(sink.got, (std::vector<Note> { { kDropDownChosen, 0, {} } }));
    // The reported text is kept as the edit's name. Leaving again with the same x in the edit then
    // sends nothing, as the next step shows.
    EXPECT_EQ(edit->GetName(), L"x");
    EXPECT_TRUE(edit->IsVisible()) << "outside the ellipsis mode the edit stays";
    // Unchanged: nothing to tell.
    sink.got.clear();
    edit->SendMessage(ui::WM_SETFOCUS, 0, 0);
    edit->SendMessage(ui::WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(sink.got.empty());
    // A null sender is not heard.
    StCtrlNotifyInfo info { int(richedit::EN_KILLFOCUS), nullptr, 0 };
    EXPECT_EQ(box.OnCtrlNotify(nullptr, info), 0);
}

TEST_F(DropDown, InEllipsisModeAClickOpensTheEditAndLeavingItShowsTheTextWithAnEllipsis)
{
    CxBoxDropDown& box = MakeBox([](CxBoxDropDown& b) {
        b.SetSelectOnly(false);
        b.SetEditLocked(false);
        b.SetText(L"Topic");
    });
    box.SetEllipsis(true);
    CxRichEdit* edit = box.GetEdit();
    // Leaving an empty edit hides it over the prompt.
    edit->SendMessage(ui::WM_SETFOCUS, 0, 0);
    edit->SendMessage(ui::WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(edit->IsVisible());
    EXPECT_EQ(box.GetText(), L"Topic");

    // A click on the box (not the arrow) brings it back with the focus.
    Snapshot();
    const ui::RECT br = ScreenRectOf(&box);
    ClickAt(br.left + 30, (br.top + br.bottom) / 2);
    EXPECT_TRUE(edit->IsVisible());
    EXPECT_TRUE(edit->HasFocus());
    EXPECT_EQ(box.GetText(), L"");

    for (wchar_t c : std::wstring(L"A rather long topic for the weekly meeting"))
        Type(edit, c);
    edit->SendMessage(ui::WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(edit->IsVisible());
    // The box keeps the full text. The ellipsis is a drawing flag and never becomes part of the
    // string, so readers of GetText get what was typed.
    EXPECT_EQ(box.GetText(), L"A rather long topic for the weekly meeting");
    EXPECT_EQ(box.GetTextColor(0).value, 0xFE333333u) << "in the edit's colour";
    EXPECT_NE(box.GetTextFormat() & int(gfx::DT_END_ELLIPSIS), 0);
}

TEST_F(DropDown, EllipsisModeReachesTheBoxAndEveryRow)
{
    CxBoxDropDown& box = MakeBox();
    box.AddItem(1, L"One", false);
    box.AddItem(2, L"Two", false);
    // On, off and on again shows that the flag is really cleared and can be set a second time.
    for (bool on : { true, false, true }) {
        box.SetEllipsis(on);
        EXPECT_EQ((box.GetTextFormat() & int(gfx::DT_END_ELLIPSIS)) != 0, on);
        // The remaining format bits must survive the change. 36 here and 0x24 for the rows are the
        // same value.
        EXPECT_EQ(box.GetTextFormat() & ~int(gfx::DT_END_ELLIPSIS), 36);
        for (const auto& [level, row] : box.GetMenu().GetItems()) {
            EXPECT_EQ((row->GetTextFormat() & int(gfx::DT_END_ELLIPSIS)) != 0, on) << row->GetText();
            EXPECT_EQ(row->GetTextFormat() & ~int(gfx::DT_END_ELLIPSIS), 0x24);
        }
    }
}

TEST_F(DropDown, ArrowEditAndTextMarginFollowTheDpiAndTheContentMargin)
{
    struct Case {
        int dpi;
        int contentLeft;
        int arrowLeft;  // -(8 + 16) scaled
        int editLeft;
        int editRight;  // arrow left - 5 scaled
        int one;        // 1 scaled
    };
    // Each product is truncated by itself before it is added. At 144 dpi the arrow starts at -(24
    // * 1.5) = -36 and the gap is 5 * 1.5 = 7.5, so 7, which puts the edit's right edge at -43.
    // The 1 pixel lift is 1.5, so it stays 1.
    const Case cases[] = {
        { 96, 10, -24, 10, -29, 1 },
        { 96, 4, -24, 4, -29, 1 },
        { 144, 10, -36, 15, -43, 1 },
        { 144, 4, -36, 6, -43, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, content margin " << c.contentLeft);
        // The DPI is set before the box is made, since the sizes checked below come from its
        // creation.
        SetDpi(c.dpi);
        CxBoxDropDown& box = MakeBox([&](CxBoxDropDown& b) { b.SetContentMargins(CxRect(c.contentLeft, 0, 0, 0)); });
        CxButton* arrow = box.GetArrow();
        CxRichEdit* edit = box.GetEdit();
        EXPECT_EQ(arrow->GetRect().Width(), UiLib::ScaleByDpi(kArrowWidth));
        EXPECT_EQ(arrow->GetLayoutRect().left, c.arrowLeft);
        int w = 0, h = 0;
        edit->GetNaturalSize(&w, &h);
        EXPECT_GT(h, 0);
        // The edit keeps its natural height and is centred in the box, then raised by the scaled
        // pixel. An odd remainder is lost in the division.
        const int centre = (box.GetRect().Height() - h) / 2;
        EXPECT_EQ(edit->GetLayoutRect(), CxRect(c.editLeft, centre - c.one, c.editRight, centre + h - c.one));
        // The layout edge is negative, counted from the right side of the box, while the margin is
        // a positive distance: -43 becomes 43.
        EXPECT_EQ(box.GetTextMargins().right, -c.editRight);
        // The text starts 3 scaled pixels after the edit: at 144 dpi with a content margin of 10
        // that is 4 + 15 = 19.
        EXPECT_EQ(box.GetTextMargins().left, UiLib::ScaleByDpi(3) + c.editLeft);
        // Placed: the arrow 8 scaled from the right edge.
        box.Layout(box.GetRect());
        EXPECT_EQ(box.GetRect().right - arrow->GetRect().right, UiLib::ScaleByDpi(8));
        // Every pass makes a new box at the same place in the same host, so the old one is taken
        // out first.
        host.DetachCtrl(&box);
    }
}

TEST_F(DropDown, BeforeCreateTheSettersOnlyStoreAndLaterTheEditFollowsThem)
{
    // No children yet: nothing to select or read.
    CxBoxDropDown& early = Make<CxBoxDropDown>();
    early.SetNotify(&sink);
    early.AddItem(3, L"Three", false);
    // Selecting needs the edit, which does not exist before Create: nothing is stored and the sink
    // hears nothing, even though the entry itself was accepted.
    early.SelectItem(3, L"Three");
    EXPECT_EQ(early.GetSelectedKey().key, 0);
    EXPECT_EQ(early.GetSelectedKey().text, L"");
    EXPECT_TRUE(sink.got.empty());

    CxBoxDropDown& box = MakeBox();
    CxRichEdit* edit = box.GetEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsVisible()) << "select only by default";
    EXPECT_FALSE(edit->GetCaret()->enabled);
    // Locking and select only are separate switches. Locking disables the edit; select only hides
    // it, makes it read-only and turns off its caret, so typing needs both to be off.
    EXPECT_FALSE(edit->IsEnabledInTree()) << "locked by default";
    box.SetEditLocked(false);
    box.SetSelectOnly(false);
    EXPECT_TRUE(edit->IsEnabledInTree());
    EXPECT_FALSE(edit->IsReadOnly());
    EXPECT_TRUE(edit->GetCaret()->enabled);
    box.SetSelectOnly(true);
    EXPECT_TRUE(edit->IsReadOnly());
    EXPECT_FALSE(edit->GetCaret()->enabled);
    EXPECT_FALSE(edit->IsVisible());

    // A change of the box's layout closes an open list.
    box.AddItem(4, L"Four", false);
    box.OpenList();
    ASSERT_NE(ListWindow(box), 0u);
    // The layout is marked dirty first and the wider rectangle then set, 240 instead of 200 pixels
    // across.
    box.MarkLayoutDirty();
    box.SetRect(CxRect(20, 20, 260, 60), false);
    EXPECT_EQ(ListWindow(box), 0u);
}

} // namespace
