#pragma once
// Text conversions and small text routines of the library. Wide strings are
// std::wstring (UTF-32 here); byte strings are UTF-8. Where a file, pipe, block
// or limit is counted in UTF-16 units, use Utf16Length and the UTF-16LE
// encoders below, never std::wstring::size(). Everything here is stateless and
// may be called from any thread.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace UiLib {

// Conversions between UTF-8 and wide text. Both stop at the first NUL, and
// invalid input becomes U+FFFD (one per bad byte or lone surrogate).
std::wstring Utf8ToWide(std::string_view text);
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(std::wstring_view text);
std::string WideToUtf8(const wchar_t* text);

// The ANSI and OEM code pages of this platform are UTF-8: these are the UTF-8
// conversions under the names their callers use.
std::wstring AnsiToWide(std::string_view text);
std::string WideToOem(std::wstring_view text);
std::string Utf8ToOem(std::string_view text);

// The one count of UTF-16 code units: characters above U+FFFF count two.
size_t Utf16Length(std::wstring_view text);
// UTF-16 in memory and as little-endian bytes (no byte-order mark). Decoding
// pairs surrogates; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
std::string EncodeUtf16LE(std::wstring_view text);
std::wstring DecodeUtf16LE(std::string_view bytes);

std::wstring ToLowerWide(std::wstring_view text);
bool IsAsciiLetter(wchar_t c);

// URL escaping on bytes. Kept as they are: ASCII letters, digits and - _ . ~ ( );
// a space is '+'; every other byte is %XX with upper-case digits. Decoding reads
// '+' as a space and '%' with two letters or digits as one byte; a '%' without
// two such characters after it is copied as it is.
std::string UrlEncode(std::string_view text);
std::string UrlDecode(std::string_view text);
std::wstring UrlEncodeWide(std::wstring_view text);
std::wstring UrlDecodeWide(std::wstring_view text);
// 0-9 give '0'-'9', 10-15 give 'A'-'F'.
char HexDigitChar(int value);
// '0'-'9' give 0-9, 'A'-'Z' and 'a'-'z' give 10-35; any other character gives -1.
int HexDigitValue(char c);

// printf-style text into a 1024-character room: a longer result is cut there
// (a narrow result never inside a UTF-8 sequence). The wide form reads %s and
// %c as wide arguments and %hs, %hc and %S as narrow ones, as the library's
// callers write them.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::wstring FormatWide(const wchar_t* format, ...);
std::wstring FormatWideV(const wchar_t* format, va_list args);
inline constexpr size_t kFormatRoom = 1024;

// Replaces every occurrence of `from`, resuming after each inserted text, in
// place; returns a copy. An empty pattern changes nothing.
std::wstring ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);
std::string ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// A new random GUID as 36 lower-case characters with hyphens at 8, 13, 18 and
// 23; empty when no random bytes could be had.
std::string NewGuidString();

} // namespace UiLib
