// The web-view control over WebKitGTK on a real display (Xvfb): pages come
// from python's http.server on 127.0.0.1 (two ports, so the second is
// another origin). The title, the ready and finished notices, the page's
// pixels in the window, a page call of a bound method, script run from the
// program, a refused navigation and a real click on a page button.

#include "uilib/windows/browser.h"
#include "uilib/windows/core_ui.h"
#include "uilib/base/text.h"

#include "platform/sys/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include "tests/support/capture.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// LeakSanitizer finds this function by its name. A leak is ignored when a frame of its allocation
// stack matches a pattern, so memory that the program itself leaks through one of these libraries
// is hidden as well.
extern "C" const char* __lsan_default_suppressions()
{
    // GTK, fontconfig and WebKit keep process-wide caches that are never freed.
    return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libpango\nleak:libharfbuzz\nleak:libEGL\nleak:libGL\nleak:libgbm\nleak:libdrm\nleak:libepoxy\n"
           "leak:libsoup\nleak:libatk\nleak:libatspi\nleak:libdbus\nleak:libcairo\nleak:libxkbcommon\n";
}

using testsupport::XvfbDisplay;

namespace {

// Screen origin of the host window. kControl below is in the host's client pixels, so page point
// (px, py) lies on the screen at (110 + px, 110 + py).
constexpr int kHostX = 100, kHostY = 100;
constexpr CxRect kControl(10, 10, 490, 330);

// python3 -m http.server on a port it picks, serving one folder.
class PageServer {
public:
    // Starts the server and blocks until its first output line, which names the port. When
    // anything fails the port stays 0, and SetUp stops the test on that.
    explicit PageServer(const std::string& folder)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Error output shares the pipe, because http.server writes its request log there.
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Unbuffered output (-u) makes the port line arrive at once instead of waiting in a
        // buffer. Port 0 lets the system pick a free one, so two servers can run side by side.
        std::vector<std::string> args { "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                        folder };
        // These pointers lead into the strings of args, which must stay unchanged until the spawn
        // call has returned. The list ends with a null pointer, as the call requires.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure the pid's content is not defined. Zero keeps the read loop below and the
        // destructor from acting on it.
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end must be closed before reading. Otherwise a server that dies early
        // would never bring end of file, and the loop below would wait for ever.
        close(out[1]);
        std::string line;
        char c;
        while (m_pid && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        m_log = fdopen(out[0], "r"); // kept open: the server writes a line per request
        // The searched text is six characters long, so the number starts at + 6, and atoi stops at
        // the first character that is no digit: " port 40123 (" gives 40123.
        size_t at = line.find(" port ");
        if (at != std::string::npos)
            m_port = std::atoi(line.c_str() + at + 6);
    }
    ~PageServer()
    {
        // The server is stopped and reaped before its log pipe is closed, so it leaves no zombie
        // and does not write into a closed pipe.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_log)
            fclose(m_log);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& page) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + page; }

private:
    pid_t m_pid { 0 };
    int m_port { 0 };
    FILE* m_log { nullptr };
};

// Keeps a history of the control's notices in order of arrival. The tests wait on it while pumping
// and compare positions to check the order.
struct Sink : CxUiMsgFilter {
    std::vector<std::pair<int, std::wstring>> notes;
    // The answer to a navigating notice: 0 lets the page change go on, and the test that sets 1
    // expects the address to stay.
    int navigationAnswer { 0 };
    int OnCtrlNotify(CxAncestor*, StCtrlNotifyInfo& info) override
    {
        // The code decides what info.data points to: wide text for a title, UTF-8 for an address,
        // a struct for a navigation. For a finished load only null or not null counts. Other codes
        // are noted with empty text.
        std::wstring text;
        if (info.code == kBrowserTitleChanged)
            text = static_cast<const wchar_t*>(info.data);
        else if (info.code == kBrowserUrlChanged)
            text = UiLib::Utf8ToWide(static_cast<const char*>(info.data));
        else if (info.code == kBrowserNavigating)
            text = UiLib::Utf8ToWide(static_cast<StBrowserNavigation*>(info.data)->url);
        else if (info.code == kBrowserLoadFinished)
            text = info.data ? L"1" : L"0";
        notes.emplace_back(info.code, text);
        return info.code == kBrowserNavigating ? navigationAnswer : 0;
    }
    // Searches the whole history, so a note from an earlier load satisfies it at once. To wait for
    // a repeated event, use Find with a starting index.
    bool Has(int code, const std::wstring& text) const
    {
        for (auto& n : notes)
            if (n.first == code && n.second == text)
                return true;
        return false;
    }
    // Index of the first note with the code (and text, when given) at or after from; -1 when none.
    int Find(int code, size_t from = 0, const wchar_t* text = nullptr) const
    {
        for (size_t i = from; i < notes.size(); ++i)
            if (notes[i].first == code && (!text || notes[i].second == text))
                return int(i);
        return -1;
    }
};

// The fixed positions and colours let the tests work out screen points. The load handler calls
// DocApi only when it exists, so the same page also loads cleanly where the object is absent.
const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>日程表</title></head>
<body style="margin:0;background:#ffffff">
<div id="block" style="position:absolute;left:20px;top:20px;width:160px;height:100px;background:#e01010"></div>
<button id="go" style="position:absolute;left:240px;top:40px;width:160px;height:60px;font-size:20px"
  onclick="document.title='clicked'">Join</button>
<script>
function setTitle(t) { document.title = t; }
window.addEventListener('load', function () { if (window.DocApi) DocApi.message('hi'); });
</script>
</body></html>
)";

// Display, backend and both servers are shared by the suite, since they are slow to start. Host
// window, browser and recorded notes are new for each test.
class BrowserX11 : public ::testing::Test {
protected:
    // An early return leaves the servers null. SetUp therefore checks the display first and stops
    // there before it touches them.
    static void SetUpTestSuite()
    {
        s_display = std::make_unique<XvfbDisplay>(XvfbDisplay::Options {});
        if (!s_display->Ok())
            return;
        // GTK takes its display from the environment, so this has to be set before the first view
        // is created.
        setenv("DISPLAY", s_display->Name().c_str(), 1);
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        s_folder = testing::TempDir() + "corvana-web-" + std::to_string(getpid());
        mkdir(s_folder.c_str(), 0700);
        std::ofstream(s_folder + "/index.html") << kPage;
        std::ofstream(s_folder + "/other.html") << "<!doctype html><title>other</title><p>other</p>";
        s_first = std::make_unique<PageServer>(s_folder);
        s_second = std::make_unique<PageServer>(s_folder);
    }
    static void TearDownTestSuite()
    {
        s_first.reset();
        s_second.reset();
        // The backend is a client of the X server, so it goes before the display does.
        ui::SetBackend(nullptr);
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        ASSERT_GT(s_first->Port(), 0);
        ASSERT_GT(s_second->Port(), 0);
        ASSERT_TRUE(host.Create(0, CxRect(kHostX, kHostY, kHostX + 500, kHostY + 340), L"corvana-web",
                                ui::WS_POPUP | ui::WS_VISIBLE, 0));
        // Keeps a press from dragging the window away from the place that the pixel sums assume.
        host.SetMovable(false);
        browser = std::make_unique<CxBrowser>();
        // Set before CreateView, so that notices from the view's very start are recorded.
        browser->SetNotifySink(&sink);
        browser->Create(host.GetHwnd(), kControl, 0);
        browser->SetId(1);
        browser->CreateView(nullptr, kControl);
        host.AddCtrl(browser.get(), false);
        browser->SetRect(kControl, false);
        ASSERT_NE(browser->GetView(), nullptr);
        uiThread = sys::CurrentThreadId();
        // Bound before any page loads, because the page looks for DocApi once, in its load
        // handler. The lambda also notes the thread it runs on, for comparison with uiThread.
        browser->BindJsMethod("DocApi", "message", [this](web::jsExecState es, int count) {
            const CxWkeApi& api = UiLib::WkeApi();
            handlerThreads.push_back(sys::CurrentThreadId());
            for (int i = 0; i < count; ++i)
                messages.push_back(api.jsToStringW(es, api.jsArg(es, i)));
        });
    }
    void TearDown() override
    {
        // This also runs after a failed SetUp, when browser may still be null. The host was given
        // a raw pointer, so the control is detached before it is destroyed.
        if (browser) {
            host.DetachCtrl(browser.get());
            browser->DestroyView();
            browser.reset();
        }
        host.Destroy();
        Pump(100);
    }
    // Without a condition it waits the full time and still dispatches messages, which the browser
    // and the window need to make progress.
    bool Pump(int ms, const std::function<bool()>& until = [] { return false; })
    {
        return XvfbDisplay::WaitFor([&] {
            ui::MSG m;
            while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
                ui::TranslateMessage(&m);
                ui::DispatchMessage(&m);
            }
            return until();
        }, ms);
    }
    // Waits for the finished notice and for the page's call, so it does not matter which arrives
    // first. Either one missing after 20 seconds gives false.
    bool LoadIndex()
    {
        browser->LoadUrl(UiLib::Utf8ToWide(s_first->Url("index.html")));
        return Pump(20000, [&] { return sink.Has(kBrowserLoadFinished, L"1") && !messages.empty(); });
    }
    // The colour of a screen pixel as "r,g,b" (0-255) read by ImageMagick.
    std::string ScreenPixel(int x, int y, const std::string& keepAs)
    {
        std::string file = "/tmp/corvana-web-x11-" + std::to_string(getpid()) + ".png";
        s_display->Run("import -window root " + file);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            s_display->Run("cp " + file + " " + std::string(dir) + "/" + keepAs + ".png");
        // ImageMagick gives each channel as 0 to 1, hence the factor 255. The block's #e01010
        // should read "224,16,16".
        std::string out = s_display->Run("convert " + file + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                                         std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                         std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                         std::to_string(y) + "}.b)]' info:");
        std::remove(file.c_str());
        return out;
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    static std::unique_ptr<PageServer> s_first, s_second;
    static std::string s_folder;
    CxCoreUi host;
    // TearDown resets it while the sink and vectors it reports to still exist. They are declared
    // later and would otherwise be destroyed before it.
    std::unique_ptr<CxBrowser> browser;
    Sink sink;
    std::vector<std::wstring> messages;
    std::vector<uint32_t> handlerThreads;
    uint32_t uiThread { 0 };
};

std::unique_ptr<XvfbDisplay> BrowserX11::s_display;
std::unique_ptr<PageServer> BrowserX11::s_first, BrowserX11::s_second;
std::string BrowserX11::s_folder;

TEST_F(BrowserX11, APageLoadsReportsItsTitleShowsItsPixelsAndCallsTheBoundMethod)
{
    ASSERT_TRUE(LoadIndex()) << "the page did not finish loading";
    int title = sink.Find(kBrowserTitleChanged, 0, L"日程表");
    ASSERT_GE(title, 0) << "the CJK title arrives";
    // Each search starts at the index of the notice found before, so the checks demand the order
    // title, ready, finished. All notes are joined into seen to explain a failure.
    int ready = sink.Find(kBrowserDocumentReady, size_t(title));
    std::string seen;
    for (auto& n : sink.notes)
        seen += std::to_string(n.first) + ":" + UiLib::WideToUtf8(n.second) + " ";
    ASSERT_GE(ready, 0) << seen;
    EXPECT_GE(sink.Find(kBrowserLoadFinished, size_t(ready), L"1"), 0);
    EXPECT_GE(sink.Find(kBrowserLoadStarted), 0);
    EXPECT_TRUE(browser->IsLoaded());

    EXPECT_EQ(messages, (std::vector<std::wstring> { L"hi" }));
    ASSERT_EQ(handlerThreads.size(), 1u);
    EXPECT_EQ(handlerThreads[0], uiThread) << "page calls reach the handler on the UI thread";

    // The red block at page (20, 20)-(180, 120): its middle on the screen.
    Pump(1500);
    host.Redraw();
    Pump(500);
    // Page point (100, 70): 20 + 160 / 2 across and 20 + 100 / 2 down, which is (210, 180) on the
    // screen. The white point further on, page (200, 250), lies below both block and button.
    std::string red = ScreenPixel(kHostX + kControl.left + 100, kHostY + kControl.top + 70, "browser_x11_page");
    EXPECT_EQ(red, "224,16,16") << "the page's block shows in the control";
    std::string white = ScreenPixel(kHostX + kControl.left + 200, kHostY + kControl.top + 250, "browser_x11_page2");
    EXPECT_EQ(white, "255,255,255");
}

// Both servers offer the same file, so only the port differs. The second page makes the same call
// on load; a handler that accepted it would bring messages to two.
TEST_F(BrowserX11, TheSamePageFromAnotherPortIsRefused)
{
    ASSERT_TRUE(LoadIndex());
    ASSERT_EQ(messages.size(), 1u);
    testsupport::OutputCapture log;
    // The first load already left a finished note. Searching from this index makes the wait below
    // end only on the second one.
    size_t before = sink.notes.size();
    std::string second = s_second->Url("index.html");
    browser->RunJs(L"location.href = '" + UiLib::Utf8ToWide(second) + L"';");
    ASSERT_TRUE(Pump(20000, [&] { return sink.Find(kBrowserLoadFinished, before, L"1") >= 0; }));
    // Ends as soon as the refused page's address is in the debug log. The result is not needed
    // here, because the last check looks again and prints the log.
    Pump(1500, [&] { return log.Debug().find(second) != std::string::npos; });
    EXPECT_EQ(messages.size(), 1u) << "no call from the other origin";
    EXPECT_NE(log.Debug().find(second), std::string::npos) << log.Debug();
}

TEST_F(BrowserX11, ScriptFromTheProgramChangesThePageAndAnAnsweredNavigationKeepsTheAddress)
{
    ASSERT_TRUE(LoadIndex());
    // Arguments are passed as script source, so a string brings its own quotes.
    browser->RunJsCall(L"setTitle", { L"'changed by the program'" });
    EXPECT_TRUE(Pump(5000, [&] { return sink.Has(kBrowserTitleChanged, L"changed by the program"); }));

    // Set only after the first page has loaded, since the answer applies to every navigation.
    sink.navigationAnswer = 1;
    std::wstring other = UiLib::Utf8ToWide(s_first->Url("other.html"));
    browser->RunJs(L"location.href = '" + other + L"';");
    EXPECT_TRUE(Pump(5000, [&] { return sink.Has(kBrowserNavigating, other); }));
    // Something that must not happen cannot be waited for, so a second is allowed for a wrong
    // address change to show up.
    Pump(1000);
    EXPECT_FALSE(sink.Has(kBrowserUrlChanged, other));
    // The refused page must leave the old one running: its script still answers, and its path is
    // still /index.html.
    browser->RunJs(L"document.title = 'at ' + location.pathname;");
    EXPECT_TRUE(Pump(5000, [&] { return sink.Has(kBrowserTitleChanged, L"at /index.html"); }));
}

TEST_F(BrowserX11, AClickOnAPageButtonRunsItsHandler)
{
    ASSERT_TRUE(LoadIndex());
    Pump(500);
    // The button's middle: page (320, 70).
    int x = kHostX + kControl.left + 320, y = kHostY + kControl.top + 70;
    // The pause lets the pointer's arrival register before the press. The button's handler sets
    // the title, which the wait below picks up from the title notice.
    s_display->Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 click 1");
    EXPECT_TRUE(Pump(5000, [&] { return sink.Has(kBrowserTitleChanged, L"clicked"); }));
    Pump(800);
    // The colour is not checked; the call is here for the picture it keeps when CORVANA_KEEP_DRAWN
    // is set.
    ScreenPixel(x, y, "browser_x11_clicked");
}

} // namespace
