/*
 * Turns each log call into one bounded line and sends it to the outputs switched on at that
 * moment. LogWrite and LogFatal both go through LogWriteV, which expands the printf arguments and
 * passes the text to Emit. Emit cuts it, adds the source position and writes to the log file or,
 * with none open, to the debugger output, besides the optional extras. The settings are
 * process-wide and share one mutex, so they can change while other threads log.
 */
#include "platform/netkit/log.h"

#include "platform/sys/output.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace netkit {
namespace {

std::mutex g_mutex; // guards everything below
int g_fileFd { -1 };
std::string g_fileLabel;
bool g_stdout { false };
std::map<int, int> g_debugSections;
std::shared_ptr<LogHook> g_hook;

std::string_view BaseName(const char* path)
{
    std::string_view p(path ? path : "");
    size_t slash = p.find_last_of("/\\");
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// A line longer than this is cut (at a character boundary) and says how long it was.
constexpr size_t kMaxLineText = 4096;

std::string Bounded(const std::string& text)
{
    if (text.size() <= kMaxLineText)
        return text;
    // text[cut] is the first byte dropped; while it is a UTF-8 continuation byte the cut moves
    // back. With a three-byte character at 4095 to 4097, the cut goes from 4096 to 4095 and the
    // whole character is left out.
    size_t cut = kMaxLineText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

void Emit(LogLevel level, const char* file, int line, const char* function, const std::string& whole)
{
    const std::string text = Bounded(whole);
    LogRecord record { level, BaseName(file), line, function ? function : "", text };
    std::string out = FormatLogLine(record);
    out += '\n';
    std::shared_ptr<LogHook> hook;
    int fd = -1;
    bool toStdout = false;
    {
        std::lock_guard lock(g_mutex);
        hook = g_hook;
        fd = g_fileFd;
        toStdout = g_stdout;
        if (fd >= 0) {
            // One write per line keeps lines of different threads whole.
            std::string labelled = g_fileLabel.empty() ? std::string() : g_fileLabel + ' ' + out;
            const std::string& line = g_fileLabel.empty() ? out : labelled;
            ssize_t written = ::write(fd, line.data(), line.size());
            (void)written;
        }
    }
    if (toStdout)
        sys::WriteStdout(out);
    if (fd < 0)
        sys::OutputDebugText(out);
    if (level == LogLevel::Fatal) // the process ends: say why where anyone can see it
        std::fwrite(out.data(), 1, out.size(), stderr);
    // Called without g_mutex, which is not re-entrant, so a hook may change the settings. The
    // shared pointer copied above keeps it alive if SetLogHook replaces it meanwhile. The record's
    // text is a view of a local string, valid only during the call.
    if (hook)
        (*hook)(record);
}

std::string Format(const char* format, va_list args)
{
    va_list copy;
    // The first vsnprintf uses up its list, and a text of 512 characters or more needs a second
    // pass over the arguments.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return format;
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

std::string FormatLogLine(const LogRecord& record)
{
    std::string line;
    // 16 covers the five punctuation characters and the longest int, 11 characters with its sign.
    line.reserve(record.file.size() + record.function.size() + record.text.size() + 16);
    line += record.file;
    line += '(';
    line += std::to_string(record.line);
    line += ") ";
    line += record.function;
    line += ": ";
    line += record.text;
    return line;
}

void LogWriteV(LogLevel level, const char* file, int line, const char* function, const char* format, va_list args)
{
    Emit(level, file, line, function, Format(format, args));
}

void LogWrite(LogLevel level, const char* file, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogWriteV(level, file, line, function, format, args);
    va_end(args);
}

void LogFatal(const char* file, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogWriteV(LogLevel::Fatal, file, line, function, format, args);
    va_end(args);
    {
        std::lock_guard lock(g_mutex);
        if (g_fileFd >= 0)
            ::fsync(g_fileFd);
    }
    std::abort();
}

void SetDebugSection(int section, int level)
{
    std::lock_guard lock(g_mutex);
    g_debugSections[section] = level;
}

bool DebugEnabled(int section, int level)
{
    std::lock_guard lock(g_mutex);
    auto it = g_debugSections.find(section);
    // A section set to 3 passes levels up to 3 and stops 4; a section never set stops everything.
    return it != g_debugSections.end() && level <= it->second;
}

bool OpenLogFile(const std::string& path, const std::string& label)
{
    if (path.empty()) {
        CloseLogFile();
        return true;
    }
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // Opened before the old file is closed, so a failure leaves the current output as it was. A
    // folder that could not be created shows up here as a failed open.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::lock_guard lock(g_mutex);
    if (g_fileFd >= 0)
        ::close(g_fileFd);
    g_fileFd = fd;
    g_fileLabel = label;
    return true;
}

void CloseLogFile()
{
    std::lock_guard lock(g_mutex);
    if (g_fileFd >= 0)
        ::close(g_fileFd);
    g_fileFd = -1;
}

void SetLogToStdout(bool on)
{
    std::lock_guard lock(g_mutex);
    g_stdout = on;
}

LogHook SetLogHook(LogHook hook)
{
    std::lock_guard lock(g_mutex);
    LogHook previous = g_hook ? *g_hook : LogHook {};
    // An empty function is stored as null, which is what Emit tests. A thread already in Emit may
    // still call the old hook after this returns.
    g_hook = hook ? std::make_shared<LogHook>(std::move(hook)) : nullptr;
    return previous;
}

} // namespace netkit
