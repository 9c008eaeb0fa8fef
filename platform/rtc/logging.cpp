/*
 * Text streamed into a temporary message object goes out from that object's destructor, to the
 * debugger output first and then to the registered sinks. One lock guards the sink list and is
 * held during output, while the thresholds and prefix switches are atomics that can be read
 * without it. Changing the list or the debugger's minimum recomputes the cached overall minimum,
 * which IsNoop compares against before a message is built. Fatal messages bypass the sinks: they
 * go to stderr and the debugger output, then abort the process.
 */
#include "platform/rtc/logging.h"

#include "platform/rtc/time_utils.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace rtc {
inline namespace corvana {
namespace {

// The sink is not owned: nothing here deletes it, so it must stay alive until it is removed.
struct SinkEntry {
    LogSink* sink;
    LoggingSeverity min;
};

// Guards the sink list and serialises the lines that go out.
std::recursive_mutex& LogLock()
{
    // Built on first use, so code that logs during static initialisation finds a ready lock.
    static std::recursive_mutex lock;
    return lock;
}
std::vector<SinkEntry>& Sinks()
{
    static std::vector<SinkEntry> sinks;
    return sinks;
}

std::atomic<int> g_debugMin { LS_INFO };
// Cached minimum of g_debugMin and the sink entries. It starts equal to g_debugMin because the
// list starts empty.
std::atomic<int> g_minSeverity { LS_INFO };
std::atomic<bool> g_threads { false };
std::atomic<bool> g_timestamps { false };

const char* SeverityName(LoggingSeverity severity)
{
    static const char* const kNames[] = {"SENSITIVE", "VERBOSE", "INFO", "WARNING", "ERROR", "NONE"};
    return severity >= LS_SENSITIVE && severity <= LS_NONE ? kNames[severity] : "?";
}

// Called with the lock held.
void UpdateMinSeverity()
{
    // With the debugger at 3 and sinks at 2 and 4, the result is 2.
    int min = g_debugMin.load();
    for (const SinkEntry& entry : Sinks())
        min = std::min<int>(min, entry.min);
    g_minSeverity.store(min);
}

const char* BaseName(const char* file)
{
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

} // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity)
    : m_severity(severity), m_file(file), m_line(line)
{
}

LogMessage::~LogMessage()
{
    std::string prefix;
    char buffer[64];
    if (g_timestamps.load()) {
        // 12345 ms elapsed prints as "[012:345] ".
        int64_t elapsed = TimeMillis() - LogStartTime();
        std::snprintf(buffer, sizeof buffer, "[%03lld:%03lld] ", static_cast<long long>(elapsed / 1000),
            static_cast<long long>(elapsed % 1000));
        prefix += buffer;
    }
    if (g_threads.load()) {
        std::snprintf(buffer, sizeof buffer, "[%u] ", sys::CurrentThreadId());
        prefix += buffer;
    }
    // The file name is joined as a string below, so its length is not bound by this buffer.
    std::snprintf(buffer, sizeof buffer, ":%d) ", m_line);
    std::string line = prefix + "(" + BaseName(m_file) + buffer + SeverityName(m_severity) + ": " + m_stream.str()
        + "\n";

    // Taken once the text is ready, so formatting does not hold up other threads. Holding it
    // across the sink calls is what makes RemoveLogToStream wait for them.
    std::lock_guard lock(LogLock());
    if (m_severity >= g_debugMin.load())
        sys::OutputDebugText(line);
    // A copy: a sink may remove itself (or add another) from its call.
    std::vector<SinkEntry> sinks = Sinks();
    std::vector<LogSink*> delivered;
    // For a sink held with minimums 2 and 4, severity 3 passes at the first entry and fails at the
    // second; severity 4 passes at the first and is skipped at the second as already delivered.
    for (const SinkEntry& entry : sinks) {
        // A sink added twice gets the line once, when its lowest minimum lets it through.
        if (m_severity < entry.min || std::find(delivered.begin(), delivered.end(), entry.sink) != delivered.end())
            continue;
        delivered.push_back(entry.sink);
        // Read again for each entry, because a sink called earlier in this loop may have removed
        // this one.
        const auto& live = Sinks();
        bool stillThere = std::any_of(live.begin(), live.end(), [&](const SinkEntry& e) { return e.sink == entry.sink; });
        if (stillThere)
            entry.sink->OnLogMessage(line, m_severity);
    }
}

void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity min_severity)
{
    std::lock_guard lock(LogLock());
    Sinks().push_back({sink, min_severity});
    UpdateMinSeverity();
}

void LogMessage::RemoveLogToStream(LogSink* sink)
{
    std::lock_guard lock(LogLock());
    auto& sinks = Sinks();
    sinks.erase(std::remove_if(sinks.begin(), sinks.end(), [&](const SinkEntry& e) { return e.sink == sink; }),
        sinks.end());
    UpdateMinSeverity();
}

LoggingSeverity LogMessage::GetLogToStream(LogSink* sink)
{
    std::lock_guard lock(LogLock());
    for (const SinkEntry& entry : Sinks())
        if (entry.sink == sink)
            return entry.min;
    return LS_NONE;
}

void LogMessage::LogToDebug(LoggingSeverity min_severity)
{
    std::lock_guard lock(LogLock());
    g_debugMin.store(min_severity);
    UpdateMinSeverity();
}

LoggingSeverity LogMessage::GetLogToDebug() { return static_cast<LoggingSeverity>(g_debugMin.load()); }
LoggingSeverity LogMessage::GetMinLogSeverity() { return static_cast<LoggingSeverity>(g_minSeverity.load()); }
bool LogMessage::IsNoop(LoggingSeverity severity) { return severity < g_minSeverity.load(std::memory_order_relaxed); }
void LogMessage::LogThreads(bool on) { g_threads.store(on); }
void LogMessage::LogTimestamps(bool on) { g_timestamps.store(on); }

int64_t LogMessage::LogStartTime()
{
    static const int64_t start = TimeMillis();
    return start;
}

FatalMessage::FatalMessage(const char* file, int line, const char* condition)
{
    m_stream << "\n\n#\n# Fatal error in: " << file << ", line " << line << "\n# Check failed: " << condition
             << "\n# ";
}

FatalMessage::~FatalMessage()
{
    m_stream << "\n#\n";
    std::string text = m_stream.str();
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Flushed here because abort need not flush open streams.
    std::fflush(stderr);
    sys::OutputDebugText(text);
    std::abort();
}

} // namespace corvana
} // namespace rtc
