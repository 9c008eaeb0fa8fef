/*
 * Turns a fatal signal into a text dump and a callback. SetCrashDumpSettings copies the paths into
 * fixed buffers in g_state, which Handler reads on the faulting thread. Handler writes the dump,
 * puts the facts in g_state.info and sends a byte down toReporter. ReporterLoop answers with one
 * byte at once and a second after the callback returns; Handler waits for them before it raises
 * the signal again. The same loop uses its idle ticks to put a replaced handler back. Pipes and
 * thread are made once, so an install after an uninstall uses them again.
 */
#include "platform/sys/crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace sys {
namespace {

constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr size_t kPathMax = 4096;
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared here beforehand: it may not allocate.
struct HandlerState {
    // An empty folder means no dump, an empty marker means no check for suppression.
    char folder[kPathMax];
    char namePart[256];
    char marker[kPathMax];
    char dumpPath[kPathMax];
    // Index 0 is the reading end, 1 the writing end. Handler skips the reporter while
    // toReporter[1] is still -1.
    int toReporter[2] { -1, -1 };
    int fromReporter[2] { -1, -1 };
    // Same index as kSignals: what InstallCrashHooks replaced and UninstallCrashHooks puts back.
    struct sigaction previous[std::size(kSignals)];
    // Filled by Handler except for dumpPath, since assigning a std::string may allocate;
    // ReporterLoop sets that in its own copy.
    CrashInfo info;
};

HandlerState g_state;
std::mutex g_settingsMutex; // held while settings change; never by the handler
std::atomic<bool> g_installed { false };
// Not reset, so the first thread to crash is the one that reports.
std::atomic<bool> g_crashing { false };
// Stands in for g_settingsMutex in Handler, which may not lock: a crash in the middle of a
// settings change writes no dump from half-copied paths.
std::atomic<bool> g_settingsBusy { false };
CrashCallback g_callback;
std::mutex g_callbackMutex;

// --- async-signal-safe helpers ---

size_t SafeLen(const char* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// write may take only part of the bytes, so the rest is sent again. Any failure but EINTR drops
// the remainder, as there is nowhere to report it.
void SafeWrite(int fd, const char* s, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void SafeWrite(int fd, const char* s) { SafeWrite(fd, s, SafeLen(s)); }

// Fixed width, highest digit first: the shift runs from 60 down to 0, so 0x1F gives
// 0x000000000000001f.
void SafeHex(int fd, uint64_t v)
{
    char buf[19] = "0x";
    for (int i = 0; i < 16; ++i)
        buf[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
    SafeWrite(fd, buf, 18);
}

// Digits are filled in from the end of the buffer, lowest first, then the sign: -42 stores '2',
// '4', '-'. The do loop makes 0 come out as "0".
void SafeDec(int fd, int64_t v)
{
    char buf[24];
    int i = 23;
    bool neg = v < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    buf[i] = '\0';
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        buf[--i] = '-';
    SafeWrite(fd, buf + i);
}

// dst must already be terminated. Text that does not fit is cut at cap - 1 characters and the
// result is terminated again.
void Append(char* dst, size_t cap, const char* src)
{
    size_t n = SafeLen(dst);
    while (*src && n + 1 < cap)
        dst[n++] = *src++;
    dst[n] = '\0';
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d)
{
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year.
    // For 1970-01-01, z becomes 719468, era 4, yoe 369 and doy 306, hence mp 10, d 1 and m 1.
    z += 719468;
    // Division rounds towards zero, so negative days are shifted first to get the era below.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they add one: 1969 becomes
    // 1970 in the example above.
    y = static_cast<int>(yy + (m <= 2));
}

// Worked out by hand because localtime may lock or allocate, which a signal handler must not do.
// Writes 20 bytes with the terminator; time 0 gives "19700101-080000.dmp".
void FormatDumpName(int64_t unixSeconds, char out[24])
{
    int64_t t = unixSeconds + 8 * 3600; // the library writes times in UTC+8
    // Rounds down for times before 1970 too: t = -1 gives day -1 and second 86399.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    unsigned hh = static_cast<unsigned>(secs / 3600), mm = static_cast<unsigned>(secs % 3600 / 60),
             ss = static_cast<unsigned>(secs % 60);
    // Fills from the right, which pads with zeros: 7 at width 2 is "07".
    auto put = [](char* p, unsigned v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    };
    put(out, static_cast<unsigned>(y), 4);
    put(out + 4, m, 2);
    put(out + 6, d, 2);
    out[8] = '-';
    put(out + 9, hh, 2);
    put(out + 11, mm, 2);
    put(out + 13, ss, 2);
    std::memcpy(out + 15, ".dmp", 5);
}

// Cuts the path at each slash in turn: "/a/b/" makes "/a", then "/a/b". The scan starts at 1 to
// pass over the root slash. Results of mkdir are ignored, since a folder that exists also counts
// as an error; if one is really absent, opening the dump fails.
void MakeFolders(const char* path)
{
    char buf[kPathMax];
    size_t n = SafeLen(path);
    if (n >= sizeof buf)
        return;
    std::memcpy(buf, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (buf[i] == '/' || buf[i] == '\0') {
            char saved = buf[i];
            buf[i] = '\0';
            ::mkdir(buf, 0700);
            buf[i] = saved;
        }
    }
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Each piece goes straight to the file without a buffer, so what was written stays there if a
// later section fails. A null info prints zeros and a null uc leaves the registers out.
void WriteDump(int fd, int sig, const siginfo_t* info, const ucontext_t* uc)
{
    SafeWrite(fd, "Corvana crash dump\nsignal: ");
    SafeWrite(fd, SignalName(sig));
    SafeWrite(fd, " (");
    SafeDec(fd, sig);
    SafeWrite(fd, ")\ncode: ");
    SafeDec(fd, info ? info->si_code : 0);
    SafeWrite(fd, "\naddress: ");
    SafeHex(fd, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    SafeWrite(fd, "\npid: ");
    SafeDec(fd, ::getpid());
    SafeWrite(fd, "\nthread: ");
    SafeDec(fd, static_cast<int64_t>(::syscall(SYS_gettid)));
    SafeWrite(fd, "\n\nregisters:\n");
#if defined(__x86_64__)
    if (uc) {
        static const struct {
            const char* name;
            int reg;
        } regs[] = {
            { "rip", REG_RIP }, { "rsp", REG_RSP }, { "rbp", REG_RBP }, { "rax", REG_RAX }, { "rbx", REG_RBX },
            { "rcx", REG_RCX }, { "rdx", REG_RDX }, { "rsi", REG_RSI }, { "rdi", REG_RDI }, { "r8", REG_R8 },
            { "r9", REG_R9 }, { "r10", REG_R10 }, { "r11", REG_R11 }, { "r12", REG_R12 }, { "r13", REG_R13 },
            { "r14", REG_R14 }, { "r15", REG_R15 }, { "eflags", REG_EFL },
        };
        for (const auto& r : regs) {
            SafeWrite(fd, "  ");
            SafeWrite(fd, r.name);
            SafeWrite(fd, " ");
            SafeHex(fd, static_cast<uint64_t>(uc->uc_mcontext.gregs[r.reg]));
            SafeWrite(fd, "\n");
        }
    }
#endif
    SafeWrite(fd, "\nbacktrace:\n");
    // The frames stay on the stack, and backtrace_symbols_fd writes to the file directly where
    // backtrace_symbols would call malloc.
    void* frames[kMaxFrames];
    int n = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, n, fd);
    SafeWrite(fd, "\nmemory map:\n");
    // The map is needed to relate the raw addresses above to the modules loaded at them.
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t r;
        while ((r = ::read(maps, buf, sizeof buf)) > 0)
            SafeWrite(fd, buf, static_cast<size_t>(r));
        ::close(maps);
    }
}

// True only if a byte was read; a timeout or a closed pipe gives false. A timeout of -1 waits
// without limit, and an interrupted poll starts again with the full time.
bool WaitByte(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char c;
        return ::read(fd, &c, 1) == 1;
    }
}

// The fault may have struck inside the allocator or with a mutex held, so paths and texts are put
// together in g_state and on the stack.
void Handler(int sig, siginfo_t* info, void* context)
{
    if (g_crashing.exchange(true)) {
        // Another thread is already reporting: let it finish, then end with it.
        for (;;)
            ::pause();
    }
    // The reporter is still woken when the marker exists; the callback learns of it from
    // info.suppressed.
    const bool suppressed = g_state.marker[0] && ::access(g_state.marker, F_OK) == 0;
    const bool write = !g_settingsBusy.load() && !suppressed;
    // Empty tells the callback that there is no dump, so it is filled only for the attempt below
    // and emptied again if the open fails.
    g_state.dumpPath[0] = '\0';
    if (g_state.folder[0])
        MakeFolders(g_state.folder);
    if (write && g_state.folder[0]) {
        char name[24];
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        FormatDumpName(now.tv_sec, name);
        // With folder "/tmp/d/" and namePart "app", time 0 gives
        // "/tmp/d/[app]19700101-080000.dmp".
        Append(g_state.dumpPath, kPathMax, g_state.folder);
        Append(g_state.dumpPath, kPathMax, "[");
        Append(g_state.dumpPath, kPathMax, g_state.namePart);
        Append(g_state.dumpPath, kPathMax, "]");
        Append(g_state.dumpPath, kPathMax, name);
        int fd = ::open(g_state.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteDump(fd, sig, info, static_cast<const ucontext_t*>(context));
            ::close(fd);
        } else {
            g_state.dumpPath[0] = '\0';
        }
    }
    // The reporter does the rest in ordinary code; if it cannot start (a lock
    // the faulting thread held), the process ends without it.
    if (g_state.toReporter[1] >= 0) {
        // All fields must be set before the byte is sent, because the reporter copies info as soon
        // as it reads it.
        g_state.info.suppressed = suppressed;
        g_state.info.signal = sig;
        g_state.info.code = info ? info->si_code : 0;
        g_state.info.address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
        g_state.info.threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
        char go = 1;
        SafeWrite(g_state.toReporter[1], &go, 1);
        // The first byte shows within 3 seconds that the reporter runs. The second has no limit,
        // since the callback may show a box and wait for the user.
        if (WaitByte(g_state.fromReporter[0], 3000))
            WaitByte(g_state.fromReporter[0], -1);
    }
    // The signal is blocked while its handler runs, so the raise stays pending and ends the
    // process when Handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

bool OursInstalled(int sig)
{
    struct sigaction cur {};
    ::sigaction(sig, nullptr, &cur);
    // The flag is tested first because sa_sigaction and sa_handler may share storage.
    return (cur.sa_flags & SA_SIGINFO) && cur.sa_sigaction == Handler;
}

// The watchdog passes null for previous, so the handlers saved at install are kept for uninstall.
// SA_ONSTACK lets the handler run even when the thread's own stack has overflowed.
void InstallOne(int sig, struct sigaction* previous)
{
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, previous);
}

void ReporterLoop()
{
    for (;;) {
        // The watchdog: every quarter second, put our handler back where it was replaced.
        pollfd p { g_state.toReporter[0], POLLIN, 0 };
        int r = ::poll(&p, 1, 250);
        if (r == 0) {
            // After an uninstall the ticks go on but leave the handlers alone.
            if (g_installed.load())
                for (int sig : kSignals)
                    if (!OursInstalled(sig))
                        InstallOne(sig, nullptr);
            continue;
        }
        char c;
        if (r < 0 || ::read(g_state.toReporter[0], &c, 1) != 1)
            continue;
        char ack = 1;
        SafeWrite(g_state.fromReporter[1], &ack, 1);
        CrashInfo info = g_state.info;
        info.dumpPath = g_state.dumpPath;
        CrashCallback callback;
        {
            // Copied under the lock and called outside it, so a callback may itself call
            // SetCrashCallback without deadlock.
            std::lock_guard lock(g_callbackMutex);
            callback = g_callback;
        }
        if (callback)
            callback(info);
        SafeWrite(g_state.fromReporter[1], &ack, 1);
    }
}

} // namespace

std::string CrashDumpFileName(int64_t unixSeconds)
{
    char name[24];
    FormatDumpName(unixSeconds, name);
    return name;
}

// A stack that the thread already has is left in place, whoever set it.
void EnsureAltSignalStack()
{
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // One per thread, kept for the thread's life: the handler may run on any of them.
    static thread_local std::unique_ptr<char[]> stack;
    // Has to hold the 4096-byte buffers of MakeFolders and WriteDump as well as the frames of the
    // calls.
    constexpr size_t kSize = 64 * 1024;
    stack.reset(new char[kSize]);
    stack_t ss {};
    ss.ss_sp = stack.get();
    ss.ss_size = kSize;
    ::sigaltstack(&ss, nullptr);
}

void InstallCrashHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Load what backtrace() needs now, not inside the handler.
        void* warm[2];
        ::backtrace(warm, 2);
        if (::pipe2(g_state.toReporter, O_CLOEXEC) != 0 || ::pipe2(g_state.fromReporter, O_CLOEXEC) != 0)
            return;
        std::thread(ReporterLoop).detach();
    });
    // Comes before the installed check, so each calling thread gets its stack even when the hooks
    // are in place.
    EnsureAltSignalStack();
    // A second pass would save Handler itself as the previous handler, and uninstall could then
    // not restore the real one.
    if (g_installed.exchange(true))
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        InstallOne(kSignals[i], &g_state.previous[i]);
}

void UninstallCrashHooks()
{
    if (!g_installed.exchange(false))
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
}

bool CrashHooksInstalled() { return g_installed.load(); }

// Asks the kernel rather than g_installed, so it shows a replacement that the watchdog has not yet
// undone.
bool CrashHandlerInForce()
{
    for (int sig : kSignals)
        if (!OursInstalled(sig))
            return false;
    return true;
}

void SetCrashDumpSettings(const CrashDumpSettings& settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settingsBusy = true;
    auto copy = [](char* dst, size_t cap, const std::string& src) {
        // Longer texts are cut without notice to leave room for the terminator: namePart keeps at
        // most 255 bytes.
        size_t n = std::min(src.size(), cap - 1);
        std::memcpy(dst, src.data(), n);
        dst[n] = '\0';
    };
    copy(g_state.folder, sizeof g_state.folder, settings.folder);
    copy(g_state.namePart, sizeof g_state.namePart, settings.namePart);
    copy(g_state.marker, sizeof g_state.marker, settings.noDumpMarker);
    g_settingsBusy = false;
}

void SetCrashCallback(CrashCallback callback)
{
    std::lock_guard lock(g_callbackMutex);
    g_callback = std::move(callback);
}

} // namespace sys
