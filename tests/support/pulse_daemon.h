#pragma once
// A PulseAudio server of the test's own: private runtime, state and home
// folders, the native protocol on a socket in them, two null sinks (48000 and
// 44100 Hz) and a pipe source as microphone. PULSE_SERVER names the socket and
// a private client.conf turns autospawn off, so no client starts a stray
// server. The daemon is ended by its pid when the fixture goes, and by the
// kernel when the test process dies first.
// `pactl` runs against it for an independent view.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class PulseDaemon {
public:
    static constexpr const char* kSink48k = "corvana_sink_48k";
    static constexpr const char* kSink44k = "corvana_sink_44k";
    static constexpr const char* kMicrophone = "corvana_mic";

    PulseDaemon()
    {
        char pattern[] = "/tmp/corvana-pulse-XXXXXX";
        m_dir = mkdtemp(pattern);
        std::filesystem::create_directories(m_dir + "/runtime");
        std::filesystem::create_directories(m_dir + "/state");
        chmod((m_dir + "/runtime").c_str(), 0700);
        {
            std::ofstream script(m_dir + "/default.pa");
            script << "load-module module-native-protocol-unix socket=" << m_dir << "/native auth-anonymous=1\n"
                   << "load-module module-null-sink sink_name=" << kSink48k
                   << " rate=48000 sink_properties=device.description=Speakers_48k\n"
                   << "load-module module-null-sink sink_name=" << kSink44k
                   << " rate=44100 sink_properties=device.description=Headset_44k\n"
                   // The module makes its FIFO; a file already there would fail it.
                   << "load-module module-pipe-source source_name=" << kMicrophone << " file=" << m_dir
                   << "/mic.fifo rate=48000 channels=1 format=s16le source_properties=device.description=Pipe_Mic\n"
                   << "set-default-sink " << kSink48k << "\n"
                   << "set-default-source " << kMicrophone << "\n";
            std::ofstream client(m_dir + "/client.conf");
            client << "autospawn = no\n";
        }
        setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (m_dir + "/client.conf").c_str(), 1);

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back("HOME=" + m_dir);
        env.push_back("XDG_RUNTIME_DIR=" + m_dir + "/runtime");
        env.push_back("PULSE_RUNTIME_PATH=" + m_dir + "/runtime");
        env.push_back("PULSE_STATE_PATH=" + m_dir + "/state");
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string script = m_dir + "/default.pa";
        std::string log = m_dir + "/daemon.log";
        std::vector<std::string> args { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
            "--use-pid-file=no", "--log-target=file:" + log, "-F", script };
        std::vector<char*> argv;
        for (auto& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // The daemon dies with the test even when the test is killed or aborts.
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            execvpe("pulseaudio", argv.data(), envp.data());
            _exit(127);
        }
        for (int i = 0; i < 100 && m_pid > 0; ++i) {
            if (Run("pactl info >/dev/null 2>&1") == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the test's sound server did not start";
    }

    ~PulseDaemon()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_CLIENTCONFIG");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    const std::string& dir() const { return m_dir; }
    pid_t pid() const { return m_pid; }

    static int Run(const std::string& command) { return std::system(command.c_str()); }
    // Starts a client program (paplay, ...) that the caller ends with Stop.
    static pid_t Spawn(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        return pid;
    }
    static void Stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    static std::string Output(const std::string& command)
    {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            std::array<char, 4096> buf;
            size_t n;
            while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
                out.append(buf.data(), n);
            pclose(p);
        }
        return out;
    }
    // Lines of `pactl list short <what>`, each split at tabs.
    static std::vector<std::vector<std::string>> Short(const std::string& what)
    {
        std::vector<std::vector<std::string>> rows;
        std::string text = Output("pactl list short " + what);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::vector<std::string> row;
            size_t a = start;
            while (a <= end) {
                size_t b = text.find('\t', a);
                if (b == std::string::npos || b > end)
                    b = end;
                row.push_back(text.substr(a, b - a));
                a = b + 1;
            }
            if (!row.empty() && !row[0].empty())
                rows.push_back(row);
            start = end + 1;
        }
        return rows;
    }

private:
    std::string m_dir;
    pid_t m_pid { -1 };
};

} // namespace testsupport
