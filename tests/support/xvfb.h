#pragma once
// A private X display for tests: Xvfb on a display number it picks itself
// (-displayfd), with -noreset (without it Xvfb resets when its last client
// leaves, and monitors made with xrandr --setmonitor and xrdb resources go),
// and on request the openbox window manager and the xcompmgr compositor.
// Everything it starts ends with it, by process id. Commands run with
// DISPLAY set through Run(), which also returns their standard output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class XvfbDisplay {
public:
    struct Options {
        int width { 1280 };
        int height { 800 };
        bool windowManager { false };
    };

    explicit XvfbDisplay(Options options)
        : m_options(options)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
        m_xvfb = Spawn({ "Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0", screen }, {});
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_xvfb > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p { fds[0], POLLIN, 0 };
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        if (options.windowManager) {
            m_openbox = Spawn({ "openbox", "--sm-disable" }, m_name);
            WaitFor([this] { return Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 20000);
            // openbox names itself before it reads its events: a window mapped
            // in between stays unmapped (seen). Ready once a probe window shows.
            for (int attempt = 0; attempt < 20; ++attempt) {
                pid_t probe = Spawn({ "xev", "-geometry", "8x8+0+0", "-name", "corvana-probe" }, m_name);
                bool shown = WaitFor([this] { return Run("xwininfo -name corvana-probe").find("IsViewable") != std::string::npos; }, 1000);
                End(probe);
                if (shown)
                    break;
            }
            WaitFor([this] { return Run("xwininfo -name corvana-probe").find("IsViewable") == std::string::npos; }, 5000);
        }
    }

    ~XvfbDisplay()
    {
        StopCompositor();
        End(m_openbox);
        End(m_xvfb);
    }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    const Options& Settings() const { return m_options; }

    // xcompmgr owns the compositing selection once the caller's check holds.
    void StartCompositor()
    {
        if (m_xcompmgr <= 0)
            m_xcompmgr = Spawn({ "xcompmgr" }, m_name);
    }
    void StopCompositor()
    {
        End(m_xcompmgr);
        m_xcompmgr = -1;
    }

    // Runs a shell command on this display; its standard output.
    std::string Run(const std::string& command) const
    {
        // Bounded: a command that hangs ends after 30 s. Tools read their
        // arguments as UTF-8 whatever locale the test left them (a test home
        // clears it, and xdotool then stops typing at the first non-ASCII
        // character).
        std::string full = "DISPLAY=" + m_name + " LC_ALL=C.UTF-8 timeout -k 5 30 " + command + " 2>/dev/null";
        std::string out;
        if (FILE* f = popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
                out.append(buffer, n);
            pclose(f);
        }
        return out;
    }

    // Key codes the keyboard map leaves empty, last first.
    std::vector<std::string> SpareKeycodes() const
    {
        std::vector<std::string> spare;
        std::string map = Run("xmodmap -pke");
        size_t at = 0;
        while ((at = map.find("keycode", at)) != std::string::npos) {
            size_t end = map.find('\n', at);
            std::string line = map.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end;
            int code = 0;
            char rest[8] = {};
            if (std::sscanf(line.c_str(), "keycode %d = %7s", &code, rest) == 1)
                spare.insert(spare.begin(), std::to_string(code));
        }
        return spare;
    }

    // Polls the check until it holds or the time is up (real time).
    static bool WaitFor(const std::function<bool()>& check, int ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& display)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("DISPLAY=", 0) != 0)
                env.push_back(*e);
        }
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static void End(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    Options m_options;
    std::string m_name;
    pid_t m_xvfb { -1 };
    pid_t m_openbox { -1 };
    pid_t m_xcompmgr { -1 };
};

} // namespace testsupport
