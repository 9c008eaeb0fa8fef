/*
 * Turns the helper's start arguments into a StHelperArgs. JoinCommandLine makes one wide line of
 * argv; ParseCommandLine decodes it, splits it at blanks and then at equals signs, and reads the
 * known keys from the resulting map. Splitting and number reading are templates, so the narrow and
 * wide versions behave alike.
 */
#include "aivideo/command_line.h"

#include "uilib/base/text.h"

#include <climits>

namespace aivideo {
namespace {

template<class Char>
std::vector<std::basic_string<Char>> Split(const std::basic_string<Char>& text, Char separator)
{
    std::vector<std::basic_string<Char>> pieces;
    size_t start = 0;
    // The bound includes the end, where the last piece comes out empty and is dropped. "a==b"
    // split at '=' gives "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::basic_string<Char>::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

template<class Char>
int32_t Read(const std::basic_string<Char>& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'
               || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Clamped at every digit, so a long number cannot overflow. The cap is one above INT32_MAX so
    // that "-2147483648" stays exact, while "2147483648" becomes 2147483647.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // wcstol saturates; the long of the original is 32-bit.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

std::vector<std::wstring> SplitW(const std::wstring& text, wchar_t separator) { return Split(text, separator); }
std::vector<std::string> SplitA(const std::string& text, char separator) { return Split(text, separator); }
int32_t ReadInteger(const std::wstring& text) { return Read(text); }
int32_t ReadInteger(const std::string& text) { return Read(text); }

std::wstring JoinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += ' ';
        line += argv[i];
    }
    return UiLib::Utf8ToWide(line);
}

StHelperArgs ParseCommandLine(const std::wstring& commandLine)
{
    StHelperArgs args;
    // Decoding comes first, so an encoded blank also separates: NAME=a%20b leaves NAME as "a" and
    // drops "b".
    const std::vector<std::wstring> pieces = SplitW(UiLib::UrlDecodeWide(commandLine), L' ');
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::vector<std::wstring> parts = SplitW(pieces[i], L'=');
        // "NAME=" gives one part and "A=B=C" three, so both are skipped. For a repeated key,
        // emplace keeps the first value.
        if (parts.size() == 2)
            args.values.emplace(parts[0], parts[1]);
    }
    // Uses find because operator[] would add an empty entry for a missing key.
    auto value = [&](const wchar_t* key) {
        auto it = args.values.find(key);
        return it == args.values.end() ? std::wstring() : it->second;
    };
    args.pid = ReadInteger(value(L"PID"));
    args.mode = ReadInteger(value(L"MODE"));
    args.index = ReadInteger(value(L"INDEX"));
    args.name = value(L"NAME");
    args.save = value(L"SAVE");
    return args;
}

} // namespace aivideo
