/*
 * Turns a command line or link into the fields of a StCmdLine. The text is decoded, one stretch of
 * it is chosen, and that stretch is cut into pairs whose keys are looked up in kFields. The same
 * table drives KeysSetIn, so parsing and logging agree on the keys.
 */
#include "app/cmd_line.h"

#include "app/shell_helpers.h"

#include "uilib/base/text.h"

#include <utility>

namespace {

struct FieldOf {
    const wchar_t* key;
    std::wstring StCmdLine::*field;
};

// A new field of the record needs a row here, or it is neither parsed nor listed. Keys are
// compared exactly, including case.
constexpr FieldOf kFields[] = {
    { L"RUN", &StCmdLine::RUN },
    { L"roomid", &StCmdLine::roomid },
    { L"name", &StCmdLine::name },
    { L"code", &StCmdLine::code },
    { L"user", &StCmdLine::user },
    { L"passcode", &StCmdLine::passcode },
    { L"sid", &StCmdLine::sid },
    { L"uid", &StCmdLine::uid },
    { L"cid", &StCmdLine::cid },
};

// The decoded text up to the end of its first word.
std::wstring FirstWordSpan(const std::wstring& text)
{
    size_t start = text.find_first_not_of(L' ');
    if (start == std::wstring::npos)
        return text;
    size_t end = text.find(L' ', start);
    return end == std::wstring::npos ? text : text.substr(0, end);
}

} // namespace

StCmdLine& GetCmdLine()
{
    static StCmdLine record;
    return record;
}

bool IsRestartRun()
{
    return GetCmdLine().RUN == L"RESTART";
}

void ParseCommandLine(const std::wstring& text)
{
    ParseCommandLine(text, GetCmdLine());
}

void ParseCommandLine(const std::wstring& text, StCmdLine& record)
{
    // Decoding comes before splitting, so an escaped blank, "&" or "=" separates just like a plain
    // one.
    const std::wstring decoded = UiLib::UrlDecodeWide(text);
    std::vector<std::wstring> words;
    SplitText(decoded, L" ", words);
    const std::wstring last = words.size() >= 2 ? words.back() : std::wstring();
    const size_t first = last.find(L'/');
    const size_t lastSlash = last.rfind(L'/');
    std::wstring working;
    if (first != std::wstring::npos && first != 0 && lastSlash > first)
        working = last.substr(first + 1, lastSlash - first - 1);
    else
        working = FirstWordSpan(decoded);
    std::erase(working, L'/');

    std::vector<std::wstring> pieces;
    SplitText(working, L"&", pieces);
    for (const std::wstring& piece : pieces) {
        std::vector<std::wstring> parts;
        SplitText(piece, L"=", parts);
        if (parts.size() != 2)
            continue;
        for (const FieldOf& f : kFields) {
            if (parts[0] == f.key) {
                // A key given twice keeps its later value.
                record.*f.field = parts[1];
                break;
            }
        }
    }
}

std::vector<std::string> KeysSetIn(const StCmdLine& record)
{
    std::vector<std::string> keys;
    for (const FieldOf& f : kFields)
        if (!(record.*f.field).empty())
            keys.push_back(UiLib::WideToUtf8(f.key));
    return keys;
}

void ClearAllButRun(StCmdLine& record)
{
    // RUN is moved out first because the assignment below wipes the whole record.
    std::wstring run = std::move(record.RUN);
    record = StCmdLine {};
    record.RUN = std::move(run);
}
