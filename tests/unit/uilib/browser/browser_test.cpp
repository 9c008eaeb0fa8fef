// The web-view control over the fake engine: what it reports to its owner,
// what reaches the view (loads, scripts, input, sizes), the deferred resize,
// bound script objects as a page sees them, arguments that stay data in a
// script call, pages of other origins, and a missing engine or function.

#include "uilib/windows/browser.h"

#include "tests/support/capture.h"
#include "tests/support/ctrl_host.h"

#include "ctrl_test_support.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/text.h"

#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/web/fake_engine.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

using ctrltest::CtrlHostFixture;
using web::FakeView;

namespace {

// The fake engine is registered under this name, and Open hands the same name to the library. A
// name that nobody registered stands for a missing engine.
constexpr wchar_t kFakeFile[] = L"FakeWke.test";

// A copy of one notification. Texts and structures are copied out during the call, so tests can
// read them after the sender's data has gone.
struct Note {
    int code { 0 };
    std::wstring text; // titles; addresses; download address
    // The raw pointer value. It is worth comparing only for codes that carry a plain number in it,
    // such as load finished with 1 or 0.
    intptr_t data { 0 };
    int value { 0 };
    StBrowserNavigation navigation;
    std::vector<std::wstring> element;
    std::vector<std::wstring> page;
};

// Plays the owner of the control: it records each notification in order and answers navigation
// requests with a value the test chooses.
struct Sink : CxUiMsgFilter {
    std::vector<Note> notes;
    int navigationAnswer { 0 };
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        Note n;
        n.code = info.code;
        n.data = reinterpret_cast<intptr_t>(info.data);
        n.value = info.value;
        // The type behind info.data depends on the code: a wide string for titles, UTF-8
        // characters for addresses, a std::string for downloads. Each cast must match what the
        // control sends for that code.
        switch (info.code) {
        case kBrowserTitleChanged: n.text = static_cast<const wchar_t*>(info.data); break;
        case kBrowserUrlChanged: n.text = UiLib::Utf8ToWide(static_cast<const char*>(info.data)); break;
        case kBrowserDownload: n.text = UiLib::Utf8ToWide(*static_cast<const std::string*>(info.data)); break;
        case kBrowserNavigating: n.navigation = *static_cast<StBrowserNavigation*>(info.data); break;
        case kBrowserContextInfo: {
            auto* both = static_cast<StBrowserContextInfo*>(info.data);
            auto* e = both->element;
            auto* p = both->page;
            n.element.assign(std::begin(e->texts), std::end(e->texts));
            n.page = { p->texts[0], p->texts[1] };
            // The page's two own texts come first, followed by the texts of its element part,
            // which gives the seven entries a test compares.
            n.page.insert(n.page.end(), std::begin(p->element.texts), std::end(p->element.texts));
            break;
        }
        default: break;
        }
        notes.push_back(n);
        // Other notifications are answered with 0, so a navigation answer set by a test can't
        // affect them.
        return info.code == kBrowserNavigating ? navigationAnswer : 0;
    }
    std::vector<int> Codes() const
    {
        std::vector<int> c;
        for (const Note& n : notes)
            c.push_back(n.code);
        return c;
    }
};

class BrowserTest : public CtrlHostFixture {
protected:
    void SetUp() override
    {
        CtrlHostFixture::SetUp();
        web::RegisterFakeEngine(kFakeFile);
    }

    // The order application windows follow: sink, Create, id, view, add.
    CxBrowser& Open(const CxRect& rect = CxRect(10, 10, 210, 110), const wchar_t* engine = kFakeFile)
    {
        CxBrowser& b = Make<CxBrowser>();
        // Set before CreateView, so that the view comes from the engine the test asked for.
        UiLib::SetWkeFileName(engine);
        b.SetNotifySink(&sink);
        b.Create(host.GetHwnd(), rect, 0);
        b.SetId(7);
        b.CreateView(nullptr, rect);
        Add(&b, rect);
        b.SetRect(rect, false);
        // A borrowed pointer to the fake view created last. Tests without an engine ask the
        // control's GetView instead.
        view = web::LastFakeView();
        return b;
    }
    // Packs two coordinates the way mouse messages carry them, x in the low 16 bits and y in the
    // high ones. The cast to uint16_t keeps negative values from spilling over: Point(-1, -1)
    // gives 0xFFFFFFFF.
    static ui::LPARAM Point(int x, int y) { return ui::LPARAM(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16); }

    Sink sink;
    FakeView* view { nullptr };
    testsupport::MessageBoxRecorder boxes;
};

TEST_F(BrowserTest, WithoutAnEngineThereIsNoViewAndEveryCallIsIgnored)
{
    CxBrowser& b = Open(CxRect(10, 10, 110, 60), L"nothing.dll");
    EXPECT_EQ(b.GetView(), nullptr);
    b.LoadUrl(L"http://127.0.0.1/");
    b.RunJs(L"x()");
    b.BindJsObject("DocApi");
    // With no view there is nothing to wait for, so the control counts as loaded.
    EXPECT_TRUE(b.IsLoaded());
    EXPECT_TRUE(sink.notes.empty()); // no 0xA005 without a view
    EXPECT_TRUE(b.GetJsObjects().empty());
    // A missing engine file stays silent, unlike a missing function in an engine that was found,
    // which the next test covers.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(BrowserTest, AMissingEngineFunctionShowsItsBoxAndLeavesAControlThatIgnoresCalls)
{
    // The second argument names the functions that this engine lacks.
    web::RegisterFakeEngine(L"Partial.test", { "wkeCreateWebView", "jsCall" });
    CxBrowser& b = Open(CxRect(10, 10, 110, 60), L"Partial.test");
    std::vector<std::string> captions;
    for (auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.text, "wke api not found");
        captions.push_back(box.caption);
    }
    // One box for each missing function, with its name as the caption, in the order given above.
    EXPECT_EQ(captions, (std::vector<std::string> { "wkeCreateWebView", "jsCall" }));
    EXPECT_EQ(b.GetView(), nullptr);
    b.LoadUrl(L"http://127.0.0.1/");
    b.CallJsMethod(L"a", L"b", {});
    EXPECT_TRUE(sink.notes.empty());
}

TEST_F(BrowserTest, CreatingTheViewSetsItUpAndLoadReportsTheStart)
{
    CxBrowser& b = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(b.IsFocusable());
    // The rectangle (10, 10, 210, 110) gives a view of 200 by 100.
    EXPECT_EQ(view->Width(), 200);
    EXPECT_EQ(view->Height(), 100);
    EXPECT_FLOAT_EQ(view->zoom, 1.0f);
    // Once a view exists the control counts as not loaded until the engine reports the end of a
    // load.
    EXPECT_FALSE(b.IsLoaded());
    b.LoadUrl(L"http://127.0.0.1:8000/home.html");
    ASSERT_EQ(view->loads, (std::vector<std::wstring> { L"url:http://127.0.0.1:8000/home.html" }));
    EXPECT_EQ(sink.Codes(), (std::vector<int> { kBrowserLoadStarted }));
    view->FireLoadEnd("http://127.0.0.1:8000/home.html");
    EXPECT_TRUE(b.IsLoaded());
}

TEST_F(BrowserTest, EngineEventsReachTheOwnerAsNotifications)
{
    Open();
    view->elementInfo = { L"a", L"b", L"c", L"d", L"e" };
    view->pageInfo = { L"p1", L"p2", L"q1", L"q2", L"q3", L"q4", L"q5" };
    struct Row {
        const char* what;
        std::function<void()> fire;
        int code;
        std::wstring text;
        // -1 marks rows where the data is a pointer, whose value can't be predicted and is not
        // compared.
        intptr_t data;
    };
    const Row rows[] = {
        { "title", [&] { view->FireTitle("日程 · 首页"); }, kBrowserTitleChanged, L"日程 · 首页", -1 },
        { "address", [&] { view->FireUrl("http://127.0.0.1/a?b=1"); }, kBrowserUrlChanged, L"http://127.0.0.1/a?b=1", -1 },
        { "ready", [&] { view->FireDocumentReady(); }, kBrowserDocumentReady, L"", 0 },
        { "load end", [&] { view->FireLoadEnd("x"); }, kBrowserLoadFinished, L"", 1 },
        { "load failure", [&] { view->FireLoadFail("x"); }, kBrowserLoadFinished, L"", 0 },
        { "download", [&] { view->FireDownload("http://127.0.0.1/f.zip"); }, kBrowserDownload, L"http://127.0.0.1/f.zip", -1 },
        { "context item step 1", [&] { view->FireContextMenuItemClick(0, 1); }, kBrowserContextInfo, L"", -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so that exactly one notification per event can be required. The
        // notification of the last row stays for the checks after the loop, so the context item
        // has to remain last.
        sink.notes.clear();
        row.fire();
        ASSERT_EQ(sink.notes.size(), 1u);
        EXPECT_EQ(sink.notes[0].code, row.code);
        EXPECT_EQ(sink.notes[0].text, row.text);
        if (row.data >= 0) {
            EXPECT_EQ(sink.notes[0].data, row.data);
        }
    }
    EXPECT_EQ(sink.notes[0].element, (std::vector<std::wstring> { L"a", L"b", L"c", L"d", L"e" }));
    EXPECT_EQ(sink.notes[0].page, (std::vector<std::wstring> { L"p1", L"p2", L"q1", L"q2", L"q3", L"q4", L"q5" }));
    sink.notes.clear();
    view->FireContextMenuItemClick(0, 0);
    EXPECT_TRUE(sink.notes.empty()); // only the second step asks
}

TEST_F(BrowserTest, TheOwnersAnswerDecidesANavigation)
{
    Open();
    sink.navigationAnswer = 0;
    // An answer of 0 lets the navigation go on, and 1 refuses it. The fake returns the decision
    // the engine would get.
    EXPECT_TRUE(view->FireNavigation(web::WKE_NAVIGATION_TYPE_LINKCLICK, "http://127.0.0.1/next"));
    ASSERT_EQ(sink.notes.size(), 1u);
    EXPECT_EQ(sink.notes[0].code, kBrowserNavigating);
    EXPECT_EQ(sink.notes[0].navigation.type, int(web::WKE_NAVIGATION_TYPE_LINKCLICK));
    EXPECT_EQ(sink.notes[0].navigation.url, "http://127.0.0.1/next");
    sink.navigationAnswer = 1;
    EXPECT_FALSE(view->FireNavigation(web::WKE_NAVIGATION_TYPE_OTHER, "http://127.0.0.1/other"));
}

TEST_F(BrowserTest, ResizingWhileTheHostSizesWaitsForTheLoopToEnd)
{
    CxBrowser& b = Open();
    // With this negative mode, a resize during the host's sizing loop is put off to a timer.
    b.SetPaintMode(-1);
    int before = view->resizes;
    host.GetHostState()->BeginSizeMove();
    b.SetLayoutRect(CxRect(10, 10, 310, 160), false); // what the window's layout gives from now
    b.SetRect(CxRect(10, 10, 310, 160), false);
    // The control has its new rectangle already, but the view keeps the old size.
    EXPECT_EQ(view->resizes, before);
    EXPECT_TRUE(UiLib::HasGlobalTimer(kBrowserResizeTimer, UiLib::TimerOwnerOf(&b)));
    RunFor(clock, 60);
    EXPECT_EQ(view->resizes, before); // still sizing: the timer stays
    // The timer finds the loop ended on its next run, resizes the view once to 300 by 150 and goes
    // idle.
    host.GetHostState()->EndSizeMove();
    RunFor(clock, 60);
    EXPECT_EQ(view->resizes, before + 1);
    EXPECT_EQ(view->Width(), 300);
    EXPECT_EQ(view->Height(), 150);
    EXPECT_TRUE(UiLib::IsGlobalTimerIdle(kBrowserResizeTimer, UiLib::TimerOwnerOf(&b)));
    // Positive paint modes resize at once, and only for a new size.
    b.SetPaintMode(200);
    host.GetHostState()->BeginSizeMove();
    b.SetLayoutRect(CxRect(10, 10, 110, 60), false);
    b.SetRect(CxRect(10, 10, 110, 60), false);
    // 100 by 50 is a new size, so the view follows at once although the host is still sizing.
    EXPECT_EQ(view->resizes, before + 2);
    // The same 100 by 50 moved by 10 in each direction: a change of position alone costs no
    // resize.
    b.SetRect(CxRect(20, 20, 120, 70), false);
    EXPECT_EQ(view->resizes, before + 2);
    host.GetHostState()->EndSizeMove();
}

TEST_F(BrowserTest, KeysReachTheViewOnlyWithTheFocus)
{
    CxBrowser& b = Open();
    int handled = 0;
    // Without the focus the message is neither consumed nor passed to the view.
    EXPECT_FALSE(b.FilterMessage(ui::WM_KEYDOWN, 'A', 0, &handled));
    EXPECT_TRUE(view->inputs.empty());
    b.SetFocus();
    EXPECT_TRUE(b.HasFocus());
    EXPECT_EQ(view->focusCalls, 1);
    // Bit 30: the key was down; bit 24: an extended key.
    b.FilterMessage(ui::WM_KEYDOWN, 'A', ui::LPARAM((1u << 30) | (1u << 24)), &handled);
    EXPECT_EQ(handled, 1);
    b.FilterMessage(ui::WM_CHAR, 'a', 0, &handled);
    b.FilterMessage(ui::WM_KEYUP, 'A', 0, &handled);
    ASSERT_EQ(view->inputs.size(), 3u);
    EXPECT_EQ(view->inputs[0].kind, "keydown");
    // Bit 30 of the message becomes the repeat flag and bit 24 the extended flag.
    EXPECT_EQ(view->inputs[0].flags, web::WKE_REPEAT | web::WKE_EXTENDED);
    EXPECT_FALSE(view->inputs[0].systemKey);
    EXPECT_EQ(view->inputs[1].kind, "keypress");
    EXPECT_EQ(view->inputs[1].code, uint32_t('a'));
    EXPECT_EQ(view->inputs[2].kind, "keyup");
    b.KillFocus();
    EXPECT_EQ(view->killFocusCalls, 1);
    b.FilterMessage(ui::WM_KEYDOWN, 'B', 0, &handled);
    // The count stays at 3, so the key pressed after the focus was lost went nowhere.
    EXPECT_EQ(view->inputs.size(), 3u);
}

TEST_F(BrowserTest, MouseOutsideTheControlReachesTheViewOnlyWithTheCapture)
{
    CxBrowser& b = Open();
    int handled = 0;
    // The control covers 10 to 210 by 10 to 110, so (250, 150) is outside it and is ignored
    // without the capture.
    EXPECT_FALSE(b.FilterMessage(ui::WM_MOUSEMOVE, 0, Point(250, 150), &handled));
    EXPECT_TRUE(view->inputs.empty());
    handled = 0;
    // A press inside takes the capture. From here on the view also receives mouse messages from
    // outside, until the button goes up.
    EXPECT_TRUE(b.FilterMessage(ui::WM_LBUTTONDOWN, ui::MK_LBUTTON | ui::MK_SHIFT, Point(30, 40), &handled));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(UiLib::IsCaptureControl(&b));
    b.FilterMessage(ui::WM_MOUSEMOVE, ui::MK_LBUTTON, Point(250, 150), &handled);
    // The release is delivered before the capture ends, which makes it the third input. The move
    // after it is outside and uncaptured, so it is dropped.
    b.FilterMessage(ui::WM_LBUTTONUP, 0, Point(250, 150), &handled);
    EXPECT_FALSE(UiLib::IsCaptureControl(&b));
    b.FilterMessage(ui::WM_MOUSEMOVE, 0, Point(260, 150), &handled);
    ASSERT_EQ(view->inputs.size(), 3u);
    EXPECT_EQ(view->inputs[0].message, ui::WM_LBUTTONDOWN);
    EXPECT_EQ(view->inputs[0].x, 20); // local to the control
    EXPECT_EQ(view->inputs[0].y, 30);
    EXPECT_EQ(view->inputs[0].flags, uint32_t(ui::MK_LBUTTON | ui::MK_SHIFT));
    // Captured positions are local too and may exceed the control's width of 200: 250 - 10 = 240.
    EXPECT_EQ(view->inputs[1].x, 240);
    EXPECT_EQ(view->inputs[2].message, ui::WM_LBUTTONUP);
    // A hovered neighbour keeps the mouse.
    ctrltest::Probe& other = Make<ctrltest::Probe>();
    Add(&other, CxRect(220, 10, 300, 60));
    host.GetHostState()->SetHoverControl(&other);
    // The point is inside the control, but the host says that another control has the hover, and
    // that decides.
    EXPECT_FALSE(b.FilterMessage(ui::WM_MOUSEMOVE, 0, Point(30, 40), &handled));
    EXPECT_EQ(view->inputs.size(), 3u);
}

TEST_F(BrowserTest, TheCursorFollowsTheViewOnlyWhileTheControlHoversOrHoldsTheCapture)
{
    CxBrowser& b = Open();
    ctrltest::Probe& other = Make<ctrltest::Probe>();
    Add(&other, CxRect(220, 10, 300, 60));
    host.GetHostState()->SetHoverControl(&other);
    int handled = 0;
    // While a neighbour has the hover, the cursor is left for others to set.
    EXPECT_FALSE(b.FilterMessage(ui::WM_SETCURSOR, 0, 0, &handled));
    EXPECT_EQ(handled, 0);
    host.GetHostState()->SetHoverControl(&b);
    // Pairs the engine's cursor types with system cursors. Several types share one cursor; 6, 13
    // and 15, for example, all give the horizontal sizing arrow.
    const std::pair<int, uint32_t> table[] = {
        { 0, ui::IDC_ARROW },     { 1, ui::IDC_CROSS },     { 2, ui::IDC_HAND },      { 3, ui::IDC_IBEAM },
        { 4, ui::IDC_WAIT },      { 5, ui::IDC_HELP },      { 6, ui::IDC_SIZEWE },    { 13, ui::IDC_SIZEWE },
        { 15, ui::IDC_SIZEWE },   { 7, ui::IDC_SIZENS },    { 10, ui::IDC_SIZENS },   { 14, ui::IDC_SIZENS },
        { 8, ui::IDC_SIZENESW },  { 12, ui::IDC_SIZENESW }, { 9, ui::IDC_SIZENWSE },  { 11, ui::IDC_SIZENWSE },
        { 16, ui::IDC_SIZEALL },  { 17, ui::IDC_SIZEALL },  { 39, ui::IDC_SIZEALL },  { 40, ui::IDC_SIZEALL },
        { 38, ui::IDC_NO },
    };
    for (auto [type, cursor] : table) {
        SCOPED_TRACE(type);
        // Starts each row from a cursor other than the expected one, so a row can't pass on what
        // the previous one left behind.
        ui::SetCursor(ui::LoadCursor(cursor == ui::IDC_NO ? ui::IDC_ARROW : ui::IDC_NO));
        view->SetCursor(type);
        handled = 0;
        EXPECT_TRUE(b.FilterMessage(ui::WM_SETCURSOR, 0, 0, &handled));
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(cursor));
    }
    // A type outside the table sets none.
    ui::SetCursor(ui::LoadCursor(ui::IDC_NO));
    view->SetCursor(20);
    // The message still counts as consumed, but the cursor stays as it was.
    EXPECT_TRUE(b.FilterMessage(ui::WM_SETCURSOR, 0, 0, &handled));
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursor(ui::IDC_NO));
}

TEST_F(BrowserTest, AKeyboardContextMenuIsNotConvertedFromTheScreen)
{
    CxBrowser& b = Open();
    int handled = 0;
    // A context menu opened from the keyboard carries (-1, -1) instead of a screen position. Just
    // the control's offset of 10 is subtracted, giving -11.
    b.FilterMessage(ui::WM_CONTEXTMENU, 0, Point(-1, -1), &handled);
    // Screen (150, 160) is client (50, 60): control-local (40, 50).
    b.FilterMessage(ui::WM_CONTEXTMENU, 0, Point(kHostX + 50, kHostY + 60), &handled);
    ASSERT_EQ(view->inputs.size(), 2u);
    EXPECT_EQ(view->inputs[0].x, -1 - 10);
    EXPECT_EQ(view->inputs[0].y, -1 - 10);
    EXPECT_EQ(view->inputs[1].x, 40);
    EXPECT_EQ(view->inputs[1].y, 50);
    // The view gets the message, but it is not marked as handled.
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(sink.Codes(), (std::vector<int> { kBrowserContextInfo, kBrowserContextInfo }));
}

TEST_F(BrowserTest, BoundObjectsAnswerThePageThatTheProgramLoaded)
{
    CxBrowser& b = Open();
    // This load sets the origin, including its port, whose pages may use the bound objects.
    b.LoadUrl(L"http://127.0.0.1:8000/doc.html");
    std::vector<std::wstring> got;
    int handlerRuns = 0;
    b.BindJsObject("DocApi");
    // Binding the same name again keeps the one object and does not add a second.
    b.BindJsObject("DocApi");
    EXPECT_EQ(b.GetJsObjects().size(), 1u);
    // Adds 100 if it ever runs, so a count of 1 further down proves that the later binding
    // replaced it.
    b.BindJsMethod("DocApi", "message", [&](web::jsExecState, int) { handlerRuns += 100; });
    b.BindJsMethod("DocApi", "message", [&](web::jsExecState es, int count) {
        const CxWkeApi& api = UiLib::WkeApi();
        for (int i = 0; i < count; ++i)
            got.push_back(api.jsToStringW(es, api.jsArg(es, i)));
        ++handlerRuns;
    });
    // The object's value reads as 0 until the page writes one.
    EXPECT_EQ(view->PageRead("DocApi"), 0);
    EXPECT_TRUE(view->PageWrite("DocApi", 42));
    EXPECT_EQ(view->PageRead("DocApi"), 42);
    view->PageMethod("DocApi", "message", { L"hi", L"二" });
    EXPECT_EQ(handlerRuns, 1); // the second binding holds
    EXPECT_EQ(got, (std::vector<std::wstring> { L"hi", L"二" }));
    view->PageMethod("DocApi", "unknown", {});
    EXPECT_EQ(handlerRuns, 1);

    // The page moves to another origin by itself: its calls are dropped and logged.
    testsupport::OutputCapture log;
    // Only the port differs, 8001 instead of 8000, and that already makes it another origin.
    ASSERT_TRUE(view->NavigateByPage("http://127.0.0.1:8001/doc.html"));
    view->PageMethod("DocApi", "message", { L"evil" });
    // The read yields no value at all, which differs from the 0 of an object never written.
    EXPECT_EQ(view->PageRead("DocApi"), std::nullopt);
    EXPECT_FALSE(view->PageWrite("DocApi", 7));
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_NE(log.Debug().find("http://127.0.0.1:8001/doc.html"), std::string::npos);
    b.UnbindJsMethod("DocApi", "message");
    // The handler is gone, but the object itself stays bound.
    EXPECT_EQ(b.GetJsObjects().at("DocApi")->handlers.size(), 0u);
}

// Global because the engine takes a plain function pointer, which can't capture a local variable.
// It outlives a test, so the test clears it before use.
std::vector<std::wstring> g_boundArgs;
web::jsValue BoundNative(web::jsExecState es)
{
    const CxWkeApi& api = UiLib::WkeApi();
    for (int i = 0; i < api.jsArgCount(es); ++i)
        g_boundArgs.push_back(api.jsToStringW(es, api.jsArg(es, i)));
    return api.jsInt(0);
}

TEST_F(BrowserTest, BoundFunctionsAnswerOnlyLoadedOrigins)
{
    CxBrowser& b = Open();
    // A static call: the function is registered for the engine and not for one control, so the
    // check on the origin has to happen when a page calls it.
    CxBrowser::JsBindFunction("scheduleJoin", BoundNative, 1);
    // HTML handed over by the program counts as loaded content, so the function answers it without
    // an address having been loaded.
    b.LoadHtml(L"<p>home</p>");
    g_boundArgs.clear();
    view->PageFunction("scheduleJoin", { L"12345" });
    EXPECT_EQ(g_boundArgs, (std::vector<std::wstring> { L"12345" }));
    ASSERT_TRUE(view->NavigateByPage("https://elsewhere.example/"));
    view->PageFunction("scheduleJoin", { L"666" });
    EXPECT_EQ(g_boundArgs.size(), 1u);
}

TEST_F(BrowserTest, ScriptCallsKeepTheirArgumentsAsData)
{
    CxBrowser& b = Open();
    // An empty object name leaves out the prefix and its dot, giving function() and not
    // .function().
    b.RunJsCallOn(L"", L"function", {});
    b.RunJsCallOn(L"app", L"show", { L"{\"id\":3}", L"'a b'", L"12", L"\"x\"" });
    // Text that is a complete literal passes unchanged; anything else becomes one quoted and
    // escaped string. The first argument tries to close the call and add another, and ends up
    // inside the quotes. In the fourth the closing quote is escaped, so it is no complete literal
    // and is quoted as a whole, while the fifth is complete and stays as it is.
    b.RunJsCall(L"greet", { L"Tom'); alert(1); ('", L"a\nb", L"\"x\" + y", L"'a\\'", L"'it\\'s'" });
    ASSERT_EQ(view->scripts.size(), 3u);
    EXPECT_EQ(view->scripts[0], L"function()");
    EXPECT_EQ(view->scripts[1], L"app.show({\"id\":3},'a b',12,\"x\")");
    EXPECT_EQ(view->scripts[2],
              L"greet(\"Tom'); alert(1); ('\",\"a\\nb\",\"\\\"x\\\" + y\",\"'a\\\\'\",'it\\'s')");
    // U+2028 counts as a line end in older script engines, so it is escaped, and a literal that
    // contains it is quoted anew. An empty text becomes an empty string literal, which keeps the
    // argument's place in the call.
    const std::pair<std::wstring, std::wstring> rows[] = {
        { L"null", L"null" },
        { L"[1,2]", L"[1,2]" },
        { L"'</script>'", L"'</script>'" },
        { L"</script>", L"\"\\u003c/script>\"" },
        { L"\u2028", L"\"\\u2028\"" },
        { L"'a\u2028'", L"\"'a\\u2028'\"" },
        { L"", L"\"\"" },
    };
    for (auto& [in, out] : rows)
        EXPECT_EQ(UiLib::ScriptArgument(in), out) << UiLib::WideToUtf8(in);
    // Scripts wait for the document.
    view->documentReady = false;
    b.RunJs(L"later()");
    EXPECT_EQ(view->scripts.size(), 3u);
}

TEST_F(BrowserTest, CallsOfPageFunctionsReachOnlyWhatThePageHas)
{
    CxBrowser& b = Open();
    // The page has these two functions, so of the seven calls below the three that name something
    // else are dropped and four are recorded.
    view->DefinePageFunction("app.show");
    view->DefinePageFunction("refresh");
    b.CallJsMethod(L"app", L"show", { L"a", L"b" });
    b.CallJsMethod(L"app", L"hide", { L"a" });
    b.CallJsMethod(L"nothing", L"show", {});
    b.CallJsMethod(L"app", L"show", {});
    b.CallJsFunction(L"refresh", { L"1" });
    b.CallJsFunctionUtf8(L"refresh", { "二" });
    b.CallJsFunction(L"missing", {});
    ASSERT_EQ(view->pageCalls.size(), 4u);
    EXPECT_EQ(view->pageCalls[0].function, "app.show");
    // A method runs with its object as this; for a plain function the name is empty.
    EXPECT_EQ(view->pageCalls[0].thisObject, "app");
    EXPECT_EQ(view->pageCalls[0].args, (std::vector<std::wstring> { L"a", L"b" }));
    EXPECT_TRUE(view->pageCalls[1].args.empty());
    EXPECT_EQ(view->pageCalls[2].function, "refresh");
    EXPECT_EQ(view->pageCalls[2].thisObject, "");
    EXPECT_EQ(view->pageCalls[3].args, (std::vector<std::wstring> { L"二" }));
}

TEST_F(BrowserTest, ThePaintOfTheViewShowsInTheControlsPixels)
{
    CxBrowser& b = Open(CxRect(20, 30, 120, 90));
    view->fillColour = 0xFF10C040;
    // Reports the view's whole area of 100 by 60 as painted, which matches the control's
    // rectangle.
    view->FirePaint(0, 0, 100, 60);
    auto shot = Snapshot();
    Keep(*shot, "browser-fake");
    EXPECT_EQ(shot->Pixel(25, 35), 0xFF10C040u);
    // The last pixel inside the rectangle, since its right and bottom edges at 120 and 90 are
    // exclusive. The next check looks just left of the control.
    EXPECT_EQ(shot->Pixel(119, 89), 0xFF10C040u);
    EXPECT_NE(shot->Pixel(15, 35), 0xFF10C040u);
    ASSERT_NE(b.GetRenderer(), nullptr);
    EXPECT_GE(view->paintIntoCalls, 1);
    EXPECT_EQ(view->lastPaintMode, kBrowserDefaultPaintMode);
    // A hidden control is painted no more and its view hears of it.
    b.SetVisible(false);
    EXPECT_FALSE(view->IsShown());
    b.SetVisible(true);
    EXPECT_TRUE(view->IsShown());
    EXPECT_FALSE(view->dirtyAreas.empty());
}

TEST_F(BrowserTest, DestroyingTheViewFreesItsObjectsWithoutTouchingTheControl)
{
    // Taken as a baseline, so that the checks count the views this test adds, whatever number was
    // alive before.
    int alive = web::FakeViewsAlive();
    {
        CxBrowser& b = Open();
        b.LoadUrl(L"http://127.0.0.1/");
        b.BindJsMethod("DocApi", "message", [](web::jsExecState, int) {});
        b.BindJsObject("Other");
        EXPECT_EQ(web::FakeViewsAlive(), alive + 1);
        // The control lives on without its view, and the objects bound for the page go with the
        // view.
        b.DestroyView();
        EXPECT_EQ(b.GetView(), nullptr);
        EXPECT_TRUE(b.GetJsObjects().empty());
        EXPECT_EQ(web::FakeViewsAlive(), alive);
        b.LoadUrl(L"http://127.0.0.1/again");
        // Still just the notification of the first load: without a view the second one is ignored.
        EXPECT_EQ(sink.Codes(), (std::vector<int> { kBrowserLoadStarted }));
    }
}

} // namespace
