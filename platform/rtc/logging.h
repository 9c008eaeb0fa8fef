#pragma once
// The media layer's log: RTC_LOG(severity) << ... writes one line to every
// sink whose minimum it reaches and to the debugger output of platform/sys
// (which tests capture). Sinks are process-wide; the overall minimum is the
// smallest among the sinks and the debugger. Lines reach the sinks one at a
// time under the log's own re-entrant lock: a sink may log, or remove itself,
// from its call, but must never wait there for another thread that logs. A
// removed sink gets no call after RemoveLogToStream returns.
// RTC_CHECK(condition) << ... writes the check text and aborts.

#include <cstdint>
#include <sstream>
#include <string>

namespace rtc {
inline namespace corvana {

enum LoggingSeverity {
    LS_SENSITIVE = 0,
    LS_VERBOSE = 1,
    LS_INFO = 2,
    LS_WARNING = 3,
    LS_ERROR = 4,
    LS_NONE = 5,
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // One formatted line, ending in a line feed.
    virtual void OnLogMessage(const std::string& message) = 0;
    virtual void OnLogMessage(const std::string& message, LoggingSeverity severity) { OnLogMessage(message); }
};

class LogMessage {
public:
    LogMessage(const char* file, int line, LoggingSeverity severity);
    ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    std::ostream& stream() { return m_stream; }

    // Adds the sink with its minimum. A sink added twice is held twice and gets
    // each line once, by the lower minimum.
    static void AddLogToStream(LogSink* sink, LoggingSeverity min_severity);
    // Removes every entry of the sink; waits for calls into it that are running.
    static void RemoveLogToStream(LogSink* sink);
    // The minimum of the sink's first entry, or LS_NONE.
    static LoggingSeverity GetLogToStream(LogSink* sink);
    // The debugger output's minimum (LS_INFO at start).
    static void LogToDebug(LoggingSeverity min_severity);
    static LoggingSeverity GetLogToDebug();
    static LoggingSeverity GetMinLogSeverity();
    static bool IsNoop(LoggingSeverity severity);

    static void LogThreads(bool on = true);
    static void LogTimestamps(bool on = true);
    // Milliseconds of the log clock at the first call; time stamps count from it.
    static int64_t LogStartTime();

private:
    std::ostringstream m_stream;
    LoggingSeverity m_severity;
    const char* m_file;
    int m_line;
};

// Makes `cond ? (void)0 : Voidify() & stream` well-typed.
struct LogMessageVoidify {
    void operator&(std::ostream&) {}
};

class FatalMessage {
public:
    FatalMessage(const char* file, int line, const char* condition);
    [[noreturn]] ~FatalMessage();
    std::ostream& stream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

} // namespace corvana
} // namespace rtc

#define RTC_LOG(sev)                                                                                                   \
    ::rtc::LogMessage::IsNoop(::rtc::sev)                                                                              \
        ? (void)0                                                                                                      \
        : ::rtc::LogMessageVoidify() & ::rtc::LogMessage(__FILE__, __LINE__, ::rtc::sev).stream()

#define RTC_LOG_V(sev)                                                                                                 \
    ::rtc::LogMessage::IsNoop(sev) ? (void)0                                                                           \
                                   : ::rtc::LogMessageVoidify() & ::rtc::LogMessage(__FILE__, __LINE__, sev).stream()

#define RTC_CHECK(condition)                                                                                           \
    (condition) ? (void)0 : ::rtc::LogMessageVoidify() & ::rtc::FatalMessage(__FILE__, __LINE__, #condition).stream()

#define RTC_NOTREACHED() RTC_CHECK(false) << "unreachable code"

#ifdef NDEBUG
#define RTC_DCHECK(condition) while (false) RTC_CHECK(condition)
#else
#define RTC_DCHECK(condition) RTC_CHECK(condition)
#endif
