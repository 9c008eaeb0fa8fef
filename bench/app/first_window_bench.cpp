// bin/Velmora from its start to the map of its first window on a bare X
// server (Xvfb, no window manager, as ssh -X or a plain X session gives it),
// without a session bus and with one of its own. Baseline beside it, in the
// same run: a trivial GTK window from its start to its map.
#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Each benchmark hands Run a program path and a bus choice. Run checks that the X server and, if
// wanted, the session bus are up, then for each iteration makes a new folder, calls
// SecondsToFirstMap and deletes the folder. SecondsToFirstMap watches the root window over its own
// X connection, spawns the program and takes the time up to the first map event. Only that time is
// reported, so setting up and ending the program don't count. The X server and the bus start on
// first use and are shared by the later runs.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

testsupport::XvfbDisplay& Display()
{
    static testsupport::XvfbDisplay display(testsupport::XvfbDisplay::Options {});
    return display;
}

// A private session bus for the runs "with a bus", ended with the process.
class SessionBus {
public:
    SessionBus()
    {
        int fds[2];
        // Without a pipe the address stays empty, which Run takes as "no session bus".
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon prints its address on standard output, which is the pipe's write end here.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args { "dbus-daemon", "--session", "--nofork", "--print-address" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // The spawn call needs a null-terminated array; its pointers lead into args, which must
        // stay unchanged until the call is over.
        argv.push_back(nullptr);
        ::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now, so a daemon that ends without printing gives
        // end of file here instead of a wait without end. Otherwise the newline ends the address.
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            m_address += c;
        ::close(fds[0]);
    }
    ~SessionBus()
    {
        // With -1, kill would signal every process this user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Address() const { return m_address; }

private:
    pid_t m_pid { -1 };
    std::string m_address;
};

SessionBus& Bus()
{
    static SessionBus bus;
    return bus;
}

// Starts the program with `env` added and returns the seconds until a
// top-level window of it maps (negative when none does within 30 s); the
// program is then ended.
double SecondsToFirstMap(const std::string& program, const std::vector<std::string>& env, bool withBus)
{
    ::Display* x = XOpenDisplay(Display().Name().c_str());
    if (!x)
        return -1;
    // This mask on the root window reports the mapping of its direct children, which are the
    // top-level windows when no window manager reparents them.
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    // The server must have handled the selection before the program starts, or a quick first map
    // could be missed. False keeps queued events.
    XSync(x, False);

    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        // Inherited values are dropped so that the program gets this run's display, and a bus
        // address only when withBus is set.
        if (var.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0 && var.rfind("DISPLAY=", 0) != 0)
            vars.push_back(var);
    }
    vars.push_back("DISPLAY=" + Display().Name());
    if (withBus)
        vars.push_back("DBUS_SESSION_BUS_ADDRESS=" + Bus().Address());
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // envp points into the strings of vars, so vars must not change from here until the spawn.
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = { argv0.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so creating and loading the process count as part of the start.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    double seconds = -1;
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    while (rc == 0 && seconds < 0 && Clock::now() < deadline) {
        // XNextEvent blocks on an empty queue, which would defeat the deadline. The poll returns
        // as soon as data arrives, so its 50 is the longest gap between deadline checks and not a
        // delay added to the result.
        if (!XPending(x)) {
            pollfd p { ConnectionNumber(x), POLLIN, 0 };
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(x, &event);
        // The event isn't matched to the process, so just one program may be using this display at
        // a time.
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x))
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        // Waits up to 100 × 50 ms = 5 s for the program to end after SIGTERM.
        for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            ::usleep(50000);
        // A program already reaped by the loop gives -1 here, not 0, so only one still running is
        // killed.
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    XCloseDisplay(x);
    return seconds;
}

// A fresh home for each start: no records, no instance of an earlier run.
std::vector<std::string> FreshHome(fs::path* home)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/corvana-first-window-XXXXXX";
    *home = ::mkdtemp(name) ? fs::path(name) : fs::path();
    fs::create_directories(*home / "run");
    fs::permissions(*home / "run", fs::perms::owner_all);
    return { "HOME=" + home->string(), "XDG_DATA_HOME=" + (*home / "data").string(),
        "XDG_CONFIG_HOME=" + (*home / "config").string(), "XDG_RUNTIME_DIR=" + (*home / "run").string() };
}

void Run(benchmark::State& state, const std::string& program, bool withBus)
{
    // Bus() is called only when withBus is set, so the runs without a bus don't start the daemon.
    if (!Display().Ok() || (withBus && Bus().Address().empty())) {
        state.SkipWithError("no Xvfb display or session bus");
        return;
    }
    for (auto _ : state) {
        fs::path home;
        double seconds = SecondsToFirstMap(program, FreshHome(&home), withBus);
        // With an error code, a folder that can't be fully deleted doesn't throw and end the
        // benchmark.
        std::error_code ignored;
        fs::remove_all(home, ignored);
        if (seconds < 0) {
            state.SkipWithError("no window mapped within 30 s");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

const std::string kVelmora = std::string(CORVANA_BINARY_DIR) + "/bin/Velmora";
const std::string kGtkWindow = std::string(CORVANA_BINARY_DIR) + "/bench/first_window_gtk";

void BM_VelmoraFirstWindowWithoutBus(benchmark::State& state) { Run(state, kVelmora, false); }
void BM_VelmoraFirstWindowWithBus(benchmark::State& state) { Run(state, kVelmora, true); }
void BM_BaselineGtkWindowWithoutBus(benchmark::State& state) { Run(state, kGtkWindow, false); }
void BM_BaselineGtkWindowWithBus(benchmark::State& state) { Run(state, kGtkWindow, true); }

// The iteration count is fixed at 5, so the library doesn't pick one itself by repeating whole
// program starts.
BENCHMARK(BM_VelmoraFirstWindowWithoutBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BaselineGtkWindowWithoutBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_VelmoraFirstWindowWithBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BaselineGtkWindowWithBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
