/*
 * The constructor spawns the program and starts a thread that appends what it prints to one
 * string, guarded by a mutex and announced through a condition variable. WaitFor sleeps on that
 * condition until a text has appeared, and Out copies the string. WaitExit polls for the end and
 * keeps the exit code, which the destructor reads to decide whether a process is left to kill.
 * RanFor depends on the end time that WaitExit records.
 */
#pragma once
// bin/Velmora as a real process: started with this process's environment (set
// it before), its standard output and error collected, waited for with a
// deadline, ended by a signal; a run still going at its end is killed.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace apptest {

using namespace std::chrono_literals;

inline const std::string kProgram = std::string(CORVANA_BINARY_DIR) + "/bin/Velmora";
inline constexpr const char* kReady = "ui: update check";

// One run of the program with its standard output and error collected.
class VelmoraRun {
public:
    explicit VelmoraRun(const std::vector<std::string>& args = {}, const std::string& argv0 = kProgram)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec; the copies made by dup2 are not, so the child keeps
        // just descriptors 1 and 2.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> store { argv0 };
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Pointers are taken only once the vector is complete, because a growing vector would move
        // its strings and leave them dangling.
        for (auto& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&m_pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        EXPECT_EQ(rc, 0) << kProgram;
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            for (;;) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                std::lock_guard lock(m_mutex);
                m_out.append(buffer, static_cast<size_t>(n));
                m_cond.notify_all();
            }
            ::close(fd);
        });
        m_started = std::chrono::steady_clock::now();
    }
    ~VelmoraRun()
    {
        // A process already reaped by WaitExit must not be signalled, as its id may be reused. The
        // kill comes before the join, since the reader ends when the pipe's write side closes.
        if (!m_exit && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 15000ms)
    {
        std::unique_lock lock(m_mutex);
        // The search covers the whole output so far, so a text printed before the call counts, as
        // does one split over two reads.
        return m_cond.wait_for(lock, limit, [&] { return m_out.find(text) != std::string::npos; });
    }
    std::string Out()
    {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    void Signal(int signal) { ::kill(m_pid, signal); }
    // The exit code, or nothing when it still runs after `limit`.
    std::optional<int> WaitExit(std::chrono::milliseconds limit = 15000ms)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!m_exit) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A signal death is folded into the same number: SIGKILL, 9, gives 137.
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                m_ended = std::chrono::steady_clock::now();
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return m_exit;
    }
    // Meaningful only after WaitExit has returned a code, which is when m_ended is set.
    std::chrono::steady_clock::duration RanFor() const { return m_ended - m_started; }

private:
    pid_t m_pid { -1 };
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::string m_out;
    std::optional<int> m_exit;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_ended;
};

} // namespace apptest
