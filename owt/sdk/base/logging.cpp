#include "owt/sdk/base/logging.h"

#include "platform/sys/output.h"

#include <cstring>
#include <string>

namespace owt::base {

void LogLine(LogSeverity severity, const char* file, std::string_view text)
{
    static const char* const kNames[] = {"VERBOSE", "INFO", "WARNING", "ERROR"};
    const char* base = std::strrchr(file, '/');
    std::string line = "(";
    line += base ? base + 1 : file;
    line += ") ";
    line += kNames[static_cast<int>(severity)];
    line += ": ";
    line += text;
    line += '\n';
    sys::OutputDebugText(line);
}

} // namespace owt::base
