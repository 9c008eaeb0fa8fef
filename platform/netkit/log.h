#pragma once
// The kit's logger. Service libraries log through the macros below, which record
// the source file, the line and the qualified function name
// ("mtsdk::NetWorker::post"). Lines go to the debugger output of platform/sys,
// or to a file of their own once OpenLogFile was called. Fatal marks a broken
// calling contract: the line is written and the process ends.
// A line's text is cut at 4 KB and then says how many bytes it had.
// Thread-safe; never call it from a signal handler.

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace netkit {

enum class LogLevel { Debug, Info, Warning, Error, Fatal };

struct LogRecord {
    LogLevel level { LogLevel::Info };
    std::string_view file; // base name of the source file
    int line { 0 };
    std::string_view function;
    std::string_view text;
};

// "file(line) function: text", as the log lines of the services read.
std::string FormatLogLine(const LogRecord& record);

void LogWrite(LogLevel level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogWriteV(LogLevel level, const char* file, int line, const char* function, const char* format, va_list args);
[[noreturn]] void LogFatal(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Debug lines belong to a numbered section and a level; a line is written when
// its section was enabled at that level or higher (all sections are off at start).
void SetDebugSection(int section, int level);
bool DebugEnabled(int section, int level);

// Appends every later line to this file (created with its folders, mode 0600);
// an empty path goes back to the debugger output. A label, when given, opens
// each line of the file ("- file(line) function: text"), so lines of several
// processes in one file can be told apart.
bool OpenLogFile(const std::string& path, const std::string& label = {});
void CloseLogFile();

// Also copies every line to standard output (off at start).
void SetLogToStdout(bool on);

// Tests watch the log through a hook; an empty hook removes it.
using LogHook = std::function<void(const LogRecord&)>;
LogHook SetLogHook(LogHook hook);

} // namespace netkit

#define NETKIT_LOG_INFO(function, ...) ::netkit::LogWrite(::netkit::LogLevel::Info, __FILE__, __LINE__, function, __VA_ARGS__)
#define NETKIT_LOG_WARN(function, ...) ::netkit::LogWrite(::netkit::LogLevel::Warning, __FILE__, __LINE__, function, __VA_ARGS__)
#define NETKIT_LOG_ERROR(function, ...) ::netkit::LogWrite(::netkit::LogLevel::Error, __FILE__, __LINE__, function, __VA_ARGS__)
#define NETKIT_LOG_FATAL(function, ...) ::netkit::LogFatal(__FILE__, __LINE__, function, __VA_ARGS__)
#define NETKIT_LOG_DEBUG(section, level, function, ...)                                                      \
    do {                                                                                                     \
        if (::netkit::DebugEnabled(section, level))                                                          \
            ::netkit::LogWrite(::netkit::LogLevel::Debug, __FILE__, __LINE__, function, __VA_ARGS__);          \
    } while (0)
