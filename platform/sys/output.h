#pragma once
// One sink for everything the program writes to the debugger or to standard
// output, so tests can capture it. By default debugger text is dropped unless
// CORVANA_DEBUG_OUTPUT is set (then it goes to stderr), and standard-output
// text goes to stdout.

#include <functional>
#include <string_view>

namespace sys {

enum class OutputChannel { Debugger, Stdout };

using OutputSink = std::function<void(OutputChannel, std::string_view)>;

void OutputDebugText(std::string_view text);
void WriteStdout(std::string_view text);

// Returns the sink that was installed before; an empty sink restores the default.
OutputSink SetOutputSink(OutputSink sink);

} // namespace sys
