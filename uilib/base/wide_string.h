#pragma once
// CxWideString: a wide-text value with the library's text operations. Short
// texts stay inside the object (the string's own small buffer). Indexes and
// lengths count characters; comparison orders by UTF-16 code units, as the
// library's texts were ordered. A value type; no thread affinity.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CxWideString {
public:
    CxWideString() = default;
    explicit CxWideString(const wchar_t* text, int count = -1) { Assign(text, count); }
    explicit CxWideString(std::wstring text)
        : m_text(std::move(text))
    {
    }

    // A null text is empty; a negative limit takes the whole text.
    void Assign(const wchar_t* text, int limit = -1);
    CxWideString& Append(std::wstring_view text);
    CxWideString& Append(wchar_t c);
    CxWideString& Append(const CxWideString& other) { return Append(std::wstring_view(other.m_text)); }
    CxWideString& operator+=(const CxWideString& other) { return Append(other); }
    CxWideString& operator+=(wchar_t c) { return Append(c); }
    friend CxWideString operator+(CxWideString a, const CxWideString& b) { return a.Append(b); }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    wchar_t GetAt(int index) const { return m_text[static_cast<size_t>(index)]; }
    wchar_t operator[](int index) const { return GetAt(index); }
    const wchar_t* c_str() const { return m_text.c_str(); }
    const std::wstring& str() const { return m_text; }

    // -1, 0 or 1.
    int Compare(const CxWideString& other) const;
    int CompareNoCase(const CxWideString& other) const;
    friend bool operator==(const CxWideString& a, const CxWideString& b) { return a.m_text == b.m_text; }
    friend bool operator<(const CxWideString& a, const CxWideString& b) { return a.Compare(b) < 0; }
    friend bool operator>(const CxWideString& a, const CxWideString& b) { return a.Compare(b) > 0; }
    friend bool operator<=(const CxWideString& a, const CxWideString& b) { return a.Compare(b) <= 0; }
    friend bool operator>=(const CxWideString& a, const CxWideString& b) { return a.Compare(b) >= 0; }

    void MakeUpper();
    void MakeLower();

    // n clamped to 0 and to the length.
    CxWideString Left(int n) const;
    // A negative n, or one running past the end, takes the rest; a start
    // outside the text gives an empty value.
    CxWideString Mid(int start, int n = -1) const;
    // The whole text when n exceeds the length.
    CxWideString Right(int n) const;

    // Index of the first match at or after start; -1 when none or when start
    // lies outside the text.
    int Find(wchar_t c, int start = 0) const;
    int Find(std::wstring_view text, int start = 0) const;
    int ReverseFind(wchar_t c) const;

    // Every occurrence, left to right, resuming after each inserted text;
    // returns how many. An empty pattern changes nothing.
    int Replace(std::wstring_view from, std::wstring_view to);

    // Formats as UiLib::FormatWide does (1024 characters at most) and takes the result.
    void Format(const wchar_t* format, ...);

private:
    std::wstring m_text;
};
