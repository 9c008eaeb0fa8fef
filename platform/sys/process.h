#pragma once
// Child processes started without a shell. Every child is reaped: a handle
// that is dropped before its child ended hands the child to a reaper thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sys {

class Process {
public:
    // Starts `program` (a path; no search of PATH) with the arguments; null when it cannot start.
    static std::shared_ptr<Process> Start(const std::string& program, const std::vector<std::string>& args,
        std::string* error = nullptr);
    // As Start, with `argv0` as the first argument instead of the path, so the
    // child's whole command line can be a text of the caller's choice.
    static std::shared_ptr<Process> StartNamed(const std::string& program, const std::string& argv0,
        const std::vector<std::string>& args, std::string* error = nullptr);
    ~Process();

    int Pid() const { return m_pid; }
    // kWaitObject0 when ended, kWaitTimeout otherwise.
    uint32_t Wait(uint32_t ms);
    bool HasExited();
    // The exit code; 128 + signal for a child ended by a signal; -1 while running.
    int ExitCode();
    void Kill();

private:
    Process() = default;
    bool ReapNoWait();
    int m_pid { -1 };
    int m_pidfd { -1 };
    bool m_reaped { false };
    int m_exitCode { -1 };
};

// Splits a command line as the Windows run-time does: blanks separate, double
// quotes group, backslashes escape a quote only when they precede one.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Whether a process of that id exists.
bool IsProcessAlive(int pid);

// The full path of an executable file of that name in an absolute entry of
// PATH ("/usr/bin:/bin" when it is unset); empty when there is none. Empty and
// relative entries are skipped: they would depend on the current folder.
std::string FindProgram(const std::string& name);

// Another process, watched from the moment it is opened: once it has ended,
// a new process that gets its id is not taken for it. Polled, never waited on.
class ProcessWatch {
public:
    // Null when there is no process of that id (or it cannot be watched).
    static std::unique_ptr<ProcessWatch> Open(int pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool HasEnded() const;

private:
    explicit ProcessWatch(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

} // namespace sys
