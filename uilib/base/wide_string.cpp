/*
 * Holds the text as one std::wstring and does the cutting, searching, replacing and comparing on
 * it. Callers use int positions with negative values as signals, so the methods settle negative
 * and out-of-range values before they cast to the unsigned sizes of the standard string, and turn
 * a failed search into -1. Comparison alone works on UTF-16 copies of both sides; everything else
 * uses the stored characters.
 */
#include "uilib/base/wide_string.h"

#include "uilib/base/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace {

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Order is by code unit, not code point: U+1F600 becomes D83D DE00 and sorts before U+FF5E.
// Folding maps single units, so surrogate pairs are not folded as one character.
int CompareUnits(const std::wstring& a, const std::wstring& b, bool foldCase)
{
    std::u16string ua = UiLib::ToUtf16(a);
    std::u16string ub = UiLib::ToUtf16(b);
    if (foldCase) {
        for (auto& c : ua)
            c = static_cast<char16_t>(std::towlower(c));
        for (auto& c : ub)
            c = static_cast<char16_t>(std::towlower(c));
    }
    return Sign(ua.compare(ub));
}

} // namespace

void CxWideString::Assign(const wchar_t* text, int limit)
{
    if (!text) {
        m_text.clear();
        return;
    }
    // The view reads up to the terminator even when a limit is given, so the text must be
    // null-terminated.
    std::wstring_view view(text);
    if (limit >= 0 && static_cast<size_t>(limit) < view.size())
        view = view.substr(0, static_cast<size_t>(limit));
    m_text.assign(view);
}

CxWideString& CxWideString::Append(std::wstring_view text)
{
    m_text.append(text);
    return *this;
}

CxWideString& CxWideString::Append(wchar_t c)
{
    m_text.push_back(c);
    return *this;
}

int CxWideString::Compare(const CxWideString& other) const { return CompareUnits(m_text, other.m_text, false); }
int CxWideString::CompareNoCase(const CxWideString& other) const { return CompareUnits(m_text, other.m_text, true); }

void CxWideString::MakeUpper()
{
    for (auto& c : m_text)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void CxWideString::MakeLower() { m_text = UiLib::ToLowerWide(m_text); }

CxWideString CxWideString::Left(int n) const
{
    if (n <= 0)
        return {};
    // substr cuts an n beyond the end down to what is there.
    return CxWideString(m_text.substr(0, static_cast<size_t>(n)));
}

// With "abcdef", Mid(2, 3) gives "cde". Mid(-1, 2) gives "ab": the start moves to 0 and the count
// stays 2.
CxWideString CxWideString::Mid(int start, int n) const
{
    if (start < 0)
        start = 0;
    // substr throws for a start beyond the end, so that case is answered before it.
    if (static_cast<size_t>(start) >= m_text.size())
        return {};
    size_t count = n < 0 ? std::wstring::npos : static_cast<size_t>(n);
    return CxWideString(m_text.substr(static_cast<size_t>(start), count));
}

CxWideString CxWideString::Right(int n) const
{
    if (n <= 0)
        return {};
    if (static_cast<size_t>(n) >= m_text.size())
        return *this;
    return CxWideString(m_text.substr(m_text.size() - static_cast<size_t>(n)));
}

int CxWideString::Find(wchar_t c, int start) const
{
    if (start < 0 || static_cast<size_t>(start) >= m_text.size())
        return -1;
    size_t at = m_text.find(c, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CxWideString::Find(std::wstring_view text, int start) const
{
    if (start < 0 || static_cast<size_t>(start) >= m_text.size())
        return -1;
    size_t at = m_text.find(text, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CxWideString::ReverseFind(wchar_t c) const
{
    size_t at = m_text.rfind(c);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CxWideString::Replace(std::wstring_view from, std::wstring_view to)
{
    // An empty pattern matches at every position, and the loop below would never end.
    if (from.empty())
        return 0;
    int count = 0;
    size_t pos = 0;
    while ((pos = m_text.find(from, pos)) != std::wstring::npos) {
        m_text.replace(pos, from.size(), to);
        // Skipping the inserted text keeps it from being matched again: "a" to "aa" in "aba" gives
        // "aabaa" and a count of 2.
        pos += to.size();
        ++count;
    }
    return count;
}

void CxWideString::Format(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    m_text = UiLib::FormatWideV(format, args);
    va_end(args);
}
