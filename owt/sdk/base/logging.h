#pragma once
// The toolkit's log lines: a severity, the source file and a fixed text, written
// through the media layer's log (platform/rtc/logging.h), so they reach the
// debugger sink of platform/sys and, once LogToFileRotate has run, the
// rotating log files.

#include <cstdint>
#include <string>
#include <string_view>

namespace owt::base {

enum class LogSeverity { kVerbose, kInfo, kWarning, kError };

void LogLine(LogSeverity severity, const char* file, int line, std::string_view text);

// Sends the media layer's log, from the SDK level up, to rotating files
// "webrtc_log_" + time stamp in `directory`, all of them within `max_size`
// bytes. SDK levels 1-6 are the severities sensitive, verbose, info, warning,
// error and none; any other level counts as sensitive. The file sink is made
// by the first call and kept for the process (later directories and sizes are
// ignored); every call adds it to the log again with its level, so the lowest
// level given governs. Thread-safe.
void LogToFileRotate(int level, const std::string& directory, uint64_t max_size);

} // namespace owt::base

#define OWT_LOG(severity, text) ::owt::base::LogLine(::owt::base::LogSeverity::severity, __FILE__, __LINE__, (text))
