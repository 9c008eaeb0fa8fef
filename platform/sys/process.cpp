/*
 * Starts children with posix_spawn, waits for them through a pidfd and collects their exit status.
 * ReapNoWait and Wait record the result in m_reaped and m_exitCode, and once m_reaped is set the
 * pid is left alone, because the kernel may give it to another process. A handle dropped while its
 * child runs passes pid and pidfd to the detached Reaper thread. ProcessWatch uses the same kind
 * of descriptor for a process that need not be a child. The remaining functions split command
 * lines and search PATH.
 */
#include "platform/sys/process.h"

#include "platform/sys/wait.h"

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sys {
namespace {

int PidfdOpen(pid_t pid)
{
    // Gives -1 when the kernel lacks the call or refuses it; Process then falls back to polling
    // with waitpid.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137, the value a shell would show.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reaps children whose handles were dropped while they still ran.
class Reaper {
public:
    static Reaper& Instance()
    {
        static Reaper* reaper = new Reaper; // lives to the end: children may end late
        return *reaper;
    }
    void Adopt(int pid, int pidfd)
    {
        std::lock_guard lock(m_mutex);
        m_children.push_back({ pid, pidfd });
        // The thread starts with the first adopted child, so a program that never drops a running
        // one does without it.
        if (!m_started) {
            m_started = true;
            std::thread([this] { Loop(); }).detach();
        }
        m_cond.notify_all();
    }

private:
    struct Child {
        int pid;
        int pidfd;
    };
    void Loop()
    {
        for (;;) {
            std::vector<Child> children;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [&] { return !m_children.empty(); });
                // Polling works on a copy, so Adopt is not held up by the lock during the wait.
                children = m_children;
            }
            // The 200 ms limit bounds how long a child adopted during the poll goes unnoticed. It
            // also serves children whose pidfd is -1: poll ignores such entries, and waitpid below
            // tries them each round.
            std::vector<pollfd> fds;
            for (auto& c : children)
                fds.push_back({ c.pidfd, POLLIN, 0 });
            ::poll(fds.data(), fds.size(), 200);
            // Held from waitpid to the erase: a reaped pid can be reused, and a new child adopted
            // under the same number must not be erased with the old one.
            std::lock_guard lock(m_mutex);
            for (size_t i = 0; i < children.size(); ++i) {
                int status = 0;
                if (::waitpid(children[i].pid, &status, WNOHANG) == children[i].pid || errno == ECHILD) {
                    ::close(children[i].pidfd);
                    std::erase_if(m_children, [&](const Child& c) { return c.pid == children[i].pid; });
                }
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Child> m_children;
    bool m_started { false };
};

} // namespace

std::shared_ptr<Process> Process::Start(const std::string& program, const std::vector<std::string>& args, std::string* error)
{
    return StartNamed(program, program, args, error);
}

std::shared_ptr<Process> Process::StartNamed(const std::string& program, const std::string& argv0,
    const std::vector<std::string>& args, std::string* error)
{
    std::vector<std::string> argvStore;
    argvStore.push_back(argv0);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // These pointers lead into argvStore, which must not grow after this point, since that could
    // move the strings.
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
    int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return nullptr;
    }
    auto p = std::shared_ptr<Process>(new Process);
    p->m_pid = pid;
    p->m_pidfd = PidfdOpen(pid);
    return p;
}

// Never blocks on a running child. The descriptor is closed here if the child is already reaped or
// can be reaped at once; otherwise the reaper takes over both pid and pidfd and closes it later.
Process::~Process()
{
    if (m_reaped || m_pid <= 0) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        return;
    }
    if (ReapNoWait()) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        return;
    }
    Reaper::Instance().Adopt(m_pid, m_pidfd);
}

bool Process::ReapNoWait()
{
    if (m_reaped)
        return true;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_reaped = true;
        m_exitCode = DecodeStatus(status);
        return true;
    }
    // The status is already gone, for instance because the program ignores SIGCHLD. The child
    // counts as ended and m_exitCode stays -1.
    if (r < 0 && errno == ECHILD) {
        m_reaped = true;
        return true;
    }
    return false;
}

uint32_t Process::Wait(uint32_t ms)
{
    if (ReapNoWait())
        return kWaitObject0;
    if (m_pidfd >= 0) {
        pollfd fd { m_pidfd, POLLIN, 0 };
        int timeout = ms == kInfinite ? -1 : static_cast<int>(ms);
        int r;
        do {
            r = ::poll(&fd, 1, timeout);
        } while (r < 0 && errno == EINTR);
        if (r <= 0)
            return kWaitTimeout;
        // The pidfd turns readable when the child ends, so this waitpid has a status to collect
        // and does not hang.
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid) {
            m_reaped = true;
            m_exitCode = DecodeStatus(status);
        }
        return kWaitObject0;
    }
    // No pidfd (very old kernel): poll the child.
    for (uint32_t waited = 0; ms == kInfinite || waited < ms; waited += 5) {
        if (ReapNoWait())
            return kWaitObject0;
        ::usleep(5000);
    }
    // Catches a child that ended during the last sleep. With ms = 12 the loop looks at 0, 5 and
    // 10, so the wait lasts about 15 ms.
    return ReapNoWait() ? kWaitObject0 : kWaitTimeout;
}

bool Process::HasExited()
{
    return ReapNoWait();
}

int Process::ExitCode()
{
    ReapNoWait();
    return m_reaped ? m_exitCode : -1;
}

// Only sends the signal; Wait, HasExited, ExitCode or the destructor still has to reap the child.
// Until then the pid stays reserved for it, even after it has ended.
void Process::Kill()
{
    if (!m_reaped && m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

// Each outer round skips blanks and builds one argument. Quotes may open and close inside an
// argument, and an empty pair still yields one: a "b c" "" gives a, then b c, then an empty text.
// A quote left open runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    // Backslashes before a quote count in pairs. Three and a quote give one
                    // backslash and a literal quote; two and a quote give one backslash, and the
                    // next round takes the quote as opening or closing a group.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Within a group a doubled quote is one literal quote and the group stays open, so
                // "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::unique_ptr<ProcessWatch> ProcessWatch::Open(int pid)
{
    if (pid <= 0)
        return nullptr;
    const int fd = PidfdOpen(pid);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ProcessWatch>(new ProcessWatch(fd));
}

ProcessWatch::~ProcessWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessWatch::HasEnded() const
{
    // A zero timeout makes this a look, not a wait. The descriptor is readable as soon as the
    // process ends, even before its parent reaps it.
    pollfd p { m_fd, POLLIN, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool IsProcessAlive(int pid)
{
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only tests the id. EPERM means that the process exists but
    // belongs to someone else; an ended child not yet reaped also counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string FindProgram(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/bin:/bin";
    size_t start = 0;
    // After a trailing colon start equals the size; substr allows that and gives an empty entry,
    // which is skipped.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            struct stat st {};
            // The regular-file test keeps out folders, which can pass X_OK as well. stat follows
            // links, so a link to a program is found.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

} // namespace sys
