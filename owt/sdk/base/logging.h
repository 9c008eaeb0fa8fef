#pragma once
// The toolkit's log lines: a severity, the source file and a fixed text, to the
// debugger sink of platform/sys (which tests capture). The rotating log files
// come later and hang off the same call.

#include <string_view>

namespace owt::base {

enum class LogSeverity { kVerbose, kInfo, kWarning, kError };

void LogLine(LogSeverity severity, const char* file, std::string_view text);

} // namespace owt::base

#define OWT_LOG(severity, text) ::owt::base::LogLine(::owt::base::LogSeverity::severity, __FILE__, (text))
