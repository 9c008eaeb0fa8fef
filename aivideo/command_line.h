#pragma once
// The helper's command line: key=value words after the program path, the
// whole line URL-decoded first. A missing key reads as empty or 0.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace aivideo {

struct StHelperArgs {
    std::map<std::wstring, std::wstring> values;
    int32_t pid { 0 };
    int32_t mode { 0 };
    int32_t index { 0 };
    std::wstring name;
    std::wstring save;
};

// commandLine: the program path, a blank, then the arguments.
StHelperArgs ParseCommandLine(const std::wstring& commandLine);
// The arguments of main as one line, joined with blanks.
std::wstring JoinCommandLine(int argc, char** argv);
// Splits at the separator; empty pieces are dropped.
std::vector<std::wstring> SplitW(const std::wstring& text, wchar_t separator);
std::vector<std::string> SplitA(const std::string& text, char separator);
// As wcstol in base 10: leading blanks and a sign, digits up to the first
// other character; no digits give 0.
int32_t ReadInteger(const std::wstring& text);
int32_t ReadInteger(const std::string& text);

} // namespace aivideo
