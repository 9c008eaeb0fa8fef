/*
 * Rebuilds one command line string from separate arguments, quoted by the Windows convention so
 * that a parser of that kind can split it again. The process's own arguments come from
 * /proc/self/cmdline.
 */
#include "platform/sys/command_line.h"

#include <fstream>
#include <iterator>

namespace sys {
namespace {

std::string QuoteArgument(const std::string& arg)
{
    // An empty argument needs its quotes, or it would vanish between the spaces.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: double them there.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

} // namespace

std::string JoinCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            line += ' ';
        line += QuoteArgument(arguments[i]);
    }
    return line;
}

std::string GetProcessCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        // Each argument ends with a zero byte, and two in a row give an empty argument. An
        // unreadable file gives an empty line.
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return JoinCommandLine(arguments);
}

} // namespace sys
