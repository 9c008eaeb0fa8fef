#pragma once
// The chat lines that the chat benchmarks lay out and append: CJK and Latin, an
// emoji, numbered so that no two paragraphs are alike.

#include <string>

namespace benchchat {

inline std::u16string ChatLine(int i)
{
    static const char16_t* kLines[] = {
        u"张三：今天下午三点开会讨论 the release plan，请大家准时参加",
        u"Sure, I'll bring the numbers from last week 😀",
        u"会议室已经订好了，在三楼东侧",
        u"Could we move it to four? I have a call with the vendor until 3:30",
    };
    std::u16string line = kLines[i % 4];
    for (char c : std::to_string(i))
        line.push_back(char16_t(c));
    return line;
}

// UTF-16 to the wide strings of the UI library (a pair is one character).
inline std::wstring Wide(const std::u16string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out.push_back(wchar_t(c));
    }
    return out;
}

} // namespace benchchat
