// The tray on a real session bus and display: Xvfb with openbox and no
// panel, the bus of dbus-run-session (the program starts itself again inside
// one, so the bus ends with the test), and a watcher that is not our code: a
// peer on Debian's /usr/bin/python3 with GLib's Gio (tests/peers/sni_watcher.py)
// that takes our registration, reads the item as a panel would, and clicks it.
// Every wait has a deadline of 10 s.

#include "adapters/tray.h"

#include "../app/app_test_support.h"

#include "app/ini_section.h"

#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/controls/list_item.h"

#include "platform/sys/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/window.h"

#include "tests/support/ctrl_host.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libgio-2.0.so\n"; }

namespace {

// Inside a bus of its own: dbus-run-session runs this program again and ends
// the bus after it.
[[maybe_unused]] const bool g_inPrivateBus = [] {
    // Set just before the restart below, so the second run stops here instead of starting itself
    // forever.
    if (std::getenv("CORVANA_PRIVATE_BUS"))
        return true;
    // This runs during static initialisation, before main() has the arguments, so they are read
    // from the kernel's list, where a zero byte ends each one.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string self(4096, '\0');
    // readlink writes no terminator, so the string is cut to the length returned.
    ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(length > 0 ? size_t(length) : 0);
    std::vector<std::string> args { "dbus-run-session", "--", self };
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        // The first entry is the name the program was called by. The resolved path already stands
        // in its place, which works from any working directory; the rest, such as a test filter,
        // is passed on.
        if (!first)
            args.push_back(arg);
        first = false;
    }
    std::vector<char*> argv;
    // These point into the strings of args, so args must not change from here to the exec.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("CORVANA_PRIVATE_BUS", "1", 1);
    execvp("dbus-run-session", argv.data());
    // Reached only if the exec failed. _Exit then leaves without running destructors, as static
    // initialisation is not finished.
    std::perror("dbus-run-session");
    std::_Exit(1);
}();

constexpr int kDeadlineMs = 10000;

using apptest::GlobalBusThread;
using ctrltest::Pump;
using apptest::Recorder;
using testsupport::XvfbDisplay;

// Pumps this thread's messages until done() or the deadline.
bool PumpUntil(const std::function<bool()>& done, int ms = kDeadlineMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tried before the deadline is looked at, so one that already holds succeeds
    // whatever the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The watcher peer: lines in on its standard input, lines out of its output.
class WatcherPeer {
public:
    WatcherPeer()
    {
        int in[2], out[2];
        // With close-on-exec the peer keeps none of the original pipe ends. The copies made by
        // dup2 as its standard input and output do not carry the flag and survive.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script = std::string(CORVANA_SOURCE_DIR) + "/tests/peers/sni_watcher.py";
        // Debian's interpreter: the one first on PATH may lack the gi module.
        std::vector<std::string> all { "/usr/bin/python3", script };
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number, not -1. Passing environ gives the peer the address
        // of the private bus, without which it could not meet our item.
        if (posix_spawn(&m_pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The peer has its own copies of these ends. Kept open here, they would hide the end of
        // either pipe from the side still using it.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        // Line() polls this end between pumps; a blocking read would stop this thread's message
        // handling while the peer waits for it.
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~WatcherPeer()
    {
        // Asks first and waits up to the deadline, then kills. Either way waitpid collects the
        // process, so none is left behind as a zombie.
        Send("quit");
        close(m_in);
        close(m_out);
        if (m_pid > 0) {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
            int status = 0;
            while (waitpid(m_pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    void Send(const std::string& line)
    {
        std::string text = line + "\n";
        // A failed write is not reported here: the answer then stays away, and the test's next
        // Line() comes back empty and fails its comparison.
        if (write(m_in, text.data(), text.size()) < 0)
            return;
    }
    // The next line, pumping our messages meanwhile; empty at the deadline.
    std::string Line()
    {
        std::string line;
        PumpUntil([&] {
            // One read may bring several lines or part of one. The rest stays in the buffer: after
            // "ready" and "registered" arrive together, the second is returned by the next call
            // without reading.
            size_t at = m_buffer.find('\n');
            if (at != std::string::npos) {
                line = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                return true;
            }
            char chunk[4096];
            ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n > 0)
                m_buffer.append(chunk, size_t(n));
            return false;
        });
        return line;
    }

private:
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    std::string m_buffer;
};

// The -1 values stand for a window that is not yet viewable or a number not found, so callers wait
// for a width above 0.
struct Geometry {
    int x { -1 }, y { -1 }, width { -1 }, height { -1 };
};

class TrayX11 : public ::testing::Test {
protected:
    // One display serves the whole suite. A failure here only leaves it missing or not ok; SetUp()
    // then turns that into a failed assertion for each test.
    static void SetUpTestSuite()
    {
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = ui::MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        ui::SetBackend(std::move(backend));
        // Whatever scale was cached before belonged to another back-end's screen.
        UiLib::ResetDpiCache();
    }
    static void TearDownTestSuite()
    {
        // The area and the back-end are dropped while the X server still runs, since the back-end
        // is connected to it; the display goes last.
        ui::SetNotifyArea(nullptr);
        ui::SetBackend(nullptr);
        ui::SetMonitors({});
        s_display.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        ASSERT_TRUE(std::getenv("DBUS_SESSION_BUS_ADDRESS")) << "no session bus";
        // These tests run on real time, so this thread is registered for the library's timers; the
        // teardown takes it off again after the tray is gone.
        UiLib::RegisterTimerThread(sys::CurrentThreadId());
        m_source = SetTrayTextSource([](const std::wstring& section) {
            CxIniSection texts;
            texts.Load(std::wstring(L"#534"), section);
            return texts.Entries();
        });
        bus.Listen(kTopicTrayOpenMain, [this] { opens.Add(1); });
        bus.Listen(kTopicTrayQuit, [this](bool value) { quits.Add(value); });
    }
    void TearDown() override
    {
        // The tray goes before the text source is put back and the timers are unregistered, with a
        // pump between to handle the messages its end leaves.
        tray.reset();
        Pump();
        SetTrayTextSource(m_source);
        UiLib::DelayDeleteTick();
        UiLib::UnregisterTimerThread(sys::CurrentThreadId());
    }
    static Geometry Xwin(uint64_t id)
    {
        // Asks the X server through a separate program, so the result does not depend on what our
        // own back-end believes about the window.
        std::string out = s_display->Run("xwininfo -id " + std::to_string(id));
        if (out.find("IsViewable") == std::string::npos)
            return {};
        auto number = [&](const std::string& label) {
            size_t at = out.find(label + ":");
            // Skips the label and its colon; atoi then passes over the blanks and stops at the
            // line's end, so "Width: 147" gives 147. The search respects case, so "Border width:"
            // is not taken for it.
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
        };
        return { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height") };
    }
    // Both watcher tests expect the same ending, so a tray created after another was removed must
    // register under the same name again.
    std::string ItemName() const { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"; }
    bool MenuOpen() const { return tray->GetMenu().GetTopWindowHandle() != 0; }

    static std::unique_ptr<XvfbDisplay> s_display;
    std::unique_ptr<CxTray> tray { std::make_unique<CxTray>() };
    GlobalBusThread bus;
    Recorder<int> opens;
    Recorder<bool> quits;

private:
    TrayTextSource m_source;
};

std::unique_ptr<XvfbDisplay> TrayX11::s_display;

TEST_F(TrayX11, AWatcherReadsTheItemAndItsClicksOpenTheMainWindowAndTheMenu)
{
    WatcherPeer peer;
    // The watcher has to be on the bus before Create(), as this test is about a registration taken
    // at once; the next one covers the other order.
    ASSERT_EQ(peer.Line(), "ready");

    auto started = std::chrono::steady_clock::now();
    tray->Create();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)); // taken at once
    EXPECT_NE(tray->GetNotifyData().hIcon, nullptr);
    EXPECT_EQ(peer.Line(), "registered " + ItemName());

    // The peer gets the icon file itself to compare with the pixels it reads over the bus; "same"
    // at the end of its answer is the outcome. The sizes are those the headless test finds in the
    // resource.
    peer.Send("props " + std::string(CORVANA_SOURCE_DIR) + "/resources/images/107.ico");
    EXPECT_EQ(peer.Line(),
        "props Corvana|Corvana|Active|ApplicationStatus|False|16,20,24,30,32,36,40,48,60,64,72,96,128,256|same");

    peer.Send("activate 10 10");
    EXPECT_EQ(peer.Line(), "called Activate");
    // The peer's answer and the bus listener arrive by different ways, so the open may still be
    // under way when the line is read.
    EXPECT_TRUE(PumpUntil([&] { return opens.Now().size() == 1; }));
    // Must not open the main window: the count of opens is still 1 at the end of the test.
    peer.Send("secondary 10 10");
    EXPECT_EQ(peer.Line(), "called SecondaryActivate");

    // The real pointer is put where the request says, so the expected place is the same whichever
    // of the two the menu goes by.
    s_display->Run("xdotool mousemove 600 400");
    peer.Send("context 600 400");
    EXPECT_EQ(peer.Line(), "called ContextMenu");
    ASSERT_TRUE(PumpUntil([&] { return MenuOpen(); }));
    // xwininfo needs the X server's own window id, not the library's handle.
    uint64_t id = ui::CurrentBackend().NativeHandle(tray->GetMenu().GetTopWindowHandle());
    Geometry menu;
    // The handle exists as soon as the tray opens the menu, but the server may show the window a
    // little later.
    EXPECT_TRUE(PumpUntil([&] {
        menu = Xwin(id);
        return menu.width > 0;
    }));
    EXPECT_EQ(menu.x, 600 - 5); // the library's pop-up offset
    EXPECT_EQ(menu.y, 400);
    if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
        s_display->Run("import -window root " + std::string(dir) + "/tray_menu.png");

    CxListItem* exit = tray->GetMenu().FindItemById(kTrayCommandQuit);
    ASSERT_NE(exit, nullptr);
    const CxRect& r = exit->GetRect();
    ui::POINT centre { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    ui::MapWindowPoints(exit->GetHostWindow(), 0, &centre, 1);
    const std::string at = std::to_string(centre.x) + " " + std::to_string(centre.y);
    // Run on a second thread because the menu can react only while this one pumps. The pointer is
    // moved and given 0.2 s twice, so the item has seen it before the click.
    std::thread player([&] { s_display->Run("xdotool mousemove " + at + " sleep 0.2 mousemove " + at + " sleep 0.2 click 1"); });
    EXPECT_TRUE(PumpUntil([&] { return quits.Now().size() == 1 && !MenuOpen(); }));
    player.join();
    // Pumps for a fixed 300 ms, so that a second quit or a stray open from the same click would
    // arrive before the exact counts are checked.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(quits.Now(), (std::vector<bool> { true }));
    EXPECT_EQ(opens.Now().size(), 1u);

    tray->Remove();
    peer.Send("gone");
    EXPECT_EQ(peer.Line(), "gone");
}

TEST_F(TrayX11, AWatcherThatStartsLaterStillGetsTheRegistration)
{
    // Created with no watcher on the bus, so the registration cannot be taken yet. The icon still
    // counts as shown, and the registration must follow after the peer reports "ready".
    tray->Create();
    EXPECT_NE(tray->GetNotifyData().hIcon, nullptr); // on the bus without a watcher
    WatcherPeer peer;
    EXPECT_EQ(peer.Line(), "ready");
    EXPECT_EQ(peer.Line(), "registered " + ItemName());
    tray->Remove();
    peer.Send("gone");
    EXPECT_EQ(peer.Line(), "gone");
}

TEST_F(TrayX11, WithoutASessionBusTheAddFailsAtOnceAndTheTrayDoesNotTryAgain)
{
    // A copy, because changing the environment may invalidate the pointer getenv returned.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    struct Row {
        const char* what;
        const char* address; // null: unset
        bool reachableAfter;
    } rows[] = {
        { "no address", nullptr, false },
        { "empty address", "", false },
        { "an address nothing listens on", "unix:path=/nonexistent/corvana-bus", false },
        { "the session bus again", address.c_str(), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.address)
            setenv("DBUS_SESSION_BUS_ADDRESS", row.address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        auto started = std::chrono::steady_clock::now();
        // A tray of its own for each row, so each one meets the address just set; the fixture's
        // tray is not created in this test.
        auto probe = std::make_unique<CxTray>();
        probe->Create();
        // Far below the one second between retries, so neither a retry nor a connection timeout
        // can hide in Create().
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
        EXPECT_FALSE(probe->IsRetrying());
        EXPECT_EQ(ui::NotifyAreaReachable(), row.reachableAfter);
        EXPECT_EQ(probe->GetNotifyData().hIcon != nullptr, row.reachableAfter) << "shown on the bus";
        probe->Remove();
    }
    // The variable belongs to the whole process, so the saved address is put back for whatever
    // runs next.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

} // namespace
