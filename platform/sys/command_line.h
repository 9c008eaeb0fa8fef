#pragma once
// The process's command line as one text, the way the callers' platform hands
// it over: the arguments of /proc/self/cmdline joined by blanks, each one that
// is empty or holds a blank, a tab or a double quote written in quotes with
// the escapes that SplitCommandLine (process.h) reads back. Any thread.

#include <string>
#include <vector>

namespace sys {

std::string GetProcessCommandLine();
std::string JoinCommandLine(const std::vector<std::string>& arguments);

} // namespace sys
