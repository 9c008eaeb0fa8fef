/*
 * Converts text between UTF-8, wide strings with one code point per element, and UTF-16, and adds
 * URL escaping, formatting, replacing and GUID text. UTF-8 is read one character at a time by
 * NextUtf8 and written by AppendUtf8, which both turn bad input into U+FFFD instead of failing.
 * UTF-16LE bytes pass through a string of 16-bit units, so the byte routines leave surrogates to
 * ToUtf16 and FromUtf16. No state is kept between calls.
 */
#include "uilib/base/text.h"

#include <sys/random.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace UiLib {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string_view UpToNul(std::string_view text)
{
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::wstring_view UpToNul(std::wstring_view text)
{
    size_t nul = text.find(L'\0');
    return nul == std::wstring_view::npos ? text : text.substr(0, nul);
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Gives one to four bytes by the size of the value: U+20AC is below 0x10000, so it becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || IsSurrogate(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one UTF-8 sequence at text[i]; an invalid lead, a short or overlong
// sequence, a surrogate or a value past U+10FFFF consumes one byte and gives U+FFFD.
char32_t NextUtf8(std::string_view text, size_t& i)
{
    auto b = static_cast<unsigned char>(text[i]);
    size_t extra;
    char32_t c;
    // The smallest value that needs this many bytes; anything lower is an overlong form, such as
    // E0 80 80, which decodes to 0 against a minimum of 0x800.
    char32_t min;
    // The lead ranges leave out C0 and C1, which could only start overlong forms of ASCII, and F5
    // upward, which would pass U+10FFFF. The caller must ensure i < text.size().
    if (b < 0x80) {
        ++i;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte needed is text[i + extra], so this check must come before the loop reads
    // ahead.
    if (i + extra >= text.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        auto t = static_cast<unsigned char>(text[i + k]);
        // Only the lead is consumed, so the byte that broke the sequence is read again as a start:
        // E2 41 gives U+FFFD and then 'A'.
        if ((t & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || IsSurrogate(c)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return c;
}

// Drops a UTF-8 sequence that a cut left incomplete at the end.
void TrimPartialUtf8(std::string& text)
{
    // Steps back over the continuation bytes to the lead and compares their count with what the
    // lead asks for. A text ending in E2 82 has back = 1 and need = 2, so both bytes go; E2 82 AC
    // has 2 of 2 and stays.
    size_t n = text.size();
    size_t back = 0;
    while (back < 4 && back < n && (static_cast<unsigned char>(text[n - 1 - back]) & 0xC0) == 0x80)
        ++back;
    // Empty text or nothing but continuation bytes: there is no lead to look at, and n - 1 - back
    // would wrap.
    if (back == n)
        return;
    auto lead = static_cast<unsigned char>(text[n - 1 - back]);
    size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (lead >= 0xC0 && back < need)
        text.resize(n - 1 - back);
}

// Rewrites a wide format so that glibc reads %s and %c as wide arguments and
// %hs, %hc and %S as narrow ones.
std::wstring WideFormatForLibc(const wchar_t* format)
{
    // "%5s" becomes "%5ls", while "%hs" and "%S" both become "%s"; other conversions, such as
    // "%d", pass through unchanged.
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        // flags, width, precision
        while (*p && std::wcschr(L"-+ #0123456789.*", *p))
            out += *p++;
        bool narrow = false;
        if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
            narrow = true;
            ++p;
        } else if (*p == L'l' && (p[1] == L's' || p[1] == L'c')) {
            ++p;
        }
        // A format that ends inside a conversion stops here; otherwise the loop's ++p would step
        // over the terminator.
        if (!*p)
            break;
        if (*p == L'S' || *p == L'C') {
            out += static_cast<wchar_t>(std::towlower(*p));
        } else if ((*p == L's' || *p == L'c') && !narrow) {
            out += L'l';
            out += *p;
        } else {
            out += *p;
        }
    }
    return out;
}

template <class S>
S ReplaceAllIn(S& text, std::basic_string_view<typename S::value_type> from,
    std::basic_string_view<typename S::value_type> to)
{
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != S::npos) {
        text.replace(pos, from.size(), to);
        // Inserted text is not searched again, so replacing "a" by "aa" ends, and "aaa" with "aa"
        // to "b" gives "ba".
        pos += to.size();
    }
    return text;
}

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    text = UpToNul(text);
    std::wstring out;
    out.reserve(text.size());
    // The loop header has no step: NextUtf8 moves i by at least one, so the loop ends even on bad
    // input.
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(NextUtf8(text, i));
    return out;
}

std::wstring Utf8ToWide(const char* text) { return text ? Utf8ToWide(std::string_view(text)) : std::wstring(); }

std::string WideToUtf8(std::wstring_view text)
{
    text = UpToNul(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<char32_t>(text[i]);
        // A UTF-16 pair that reached a wide string unjoined is one character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            auto low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits of the value above 0x10000: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = U+1F600. A half without its partner goes to AppendUtf8 as it is
                // and becomes U+FFFD.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string WideToUtf8(const wchar_t* text) { return text ? WideToUtf8(std::wstring_view(text)) : std::string(); }

std::wstring AnsiToWide(std::string_view text) { return Utf8ToWide(text); }
std::string WideToOem(std::wstring_view text) { return WideToUtf8(text); }
// The trip through wide text is not a plain copy: it cuts at the first NUL and replaces invalid
// bytes by U+FFFD.
std::string Utf8ToOem(std::string_view text) { return WideToOem(Utf8ToWide(text)); }

size_t Utf16Length(std::wstring_view text)
{
    // Values past U+10FFFF count one, because ToUtf16 writes a single U+FFFD for them; the two
    // must agree.
    size_t n = 0;
    for (wchar_t c : text)
        n += static_cast<char32_t>(c) > 0xFFFF && static_cast<char32_t>(c) <= 0x10FFFF ? 2 : 1;
    return n;
}

std::u16string ToUtf16(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF) {
            out += static_cast<char16_t>(kReplacement);
        } else if (c > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: the top ten bits, 0x3D, give D83D and the low ten,
            // 0x200, give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            // A lone surrogate passes unchanged here, unlike in WideToUtf8 and FromUtf16.
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string EncodeUtf16LE(std::wstring_view text)
{
    std::u16string units = ToUtf16(text);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::wstring DecodeUtf16LE(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
            | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return FromUtf16(units);
}

std::wstring ToLowerWide(std::wstring_view text)
{
    // Folds each character on its own by the process locale, so the length stays the same.
    std::wstring out(text);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

char HexDigitChar(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

// Letters past F are accepted, which lets UrlDecode turn "%ZZ" into 16 x 35 + 35 = 595, cut to 83,
// the byte 'S'.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

std::string UrlEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        // strchr also finds the string's own terminator, so a zero byte has to be excluded first;
        // it is then written as %00.
        if (alnum || (b != 0 && std::strchr("-_.~()", b))) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HexDigitChar(b >> 4);
            out += HexDigitChar(b & 0xF);
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '+') {
            out += ' ';
        } else if (ch == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0
            && HexDigitValue(text[i + 2]) >= 0) {
            // Letters past F keep the library's reading (16 x high + low), cut to a byte.
            out += static_cast<char>(16 * HexDigitValue(text[i + 1]) + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += ch;
        }
    }
    return out;
}

std::wstring UrlEncodeWide(std::wstring_view text) { return Utf8ToWide(UrlEncode(WideToUtf8(text))); }
// An escaped zero ends the result, since Utf8ToWide stops at a NUL: "a%00b" gives "a".
std::wstring UrlDecodeWide(std::wstring_view text) { return Utf8ToWide(UrlDecode(WideToUtf8(text))); }

std::string FormatString(const char* format, ...)
{
    char buffer[kFormatRoom + 1] = {};
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string out(buffer);
    // vsnprintf returns the full length wanted, so only a result above 1,024 bytes was cut and may
    // end in half a character.
    if (n > static_cast<int>(kFormatRoom))
        TrimPartialUtf8(out);
    return out;
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring out = FormatWideV(format, args);
    va_end(args);
    return out;
}

std::wstring FormatWideV(const wchar_t* format, va_list args)
{
    std::wstring fixed = WideFormatForLibc(format);
    // A memory stream formats the whole text, so the cut below is never a
    // half-written buffer.
    wchar_t* data = nullptr;
    size_t size = 0;
    FILE* stream = open_wmemstream(&data, &size);
    if (!stream)
        return {};
    std::vfwprintf(stream, fixed.c_str(), args);
    // Closing brings data and size up to date, so it must come before they are read; the buffer
    // then belongs to this function, which frees it.
    std::fclose(stream);
    std::wstring out(data ? std::wstring_view(data, size) : std::wstring_view());
    std::free(data);
    if (out.size() > kFormatRoom)
        out.resize(kFormatRoom);
    return out;
}

std::wstring ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to)
{
    return ReplaceAllIn(text, from, to);
}

std::string ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    return ReplaceAllIn(text, from, to);
}

std::string NewGuidString()
{
    uint8_t b[16];
    size_t got = 0;
    // getrandom may give fewer bytes than asked, hence the loop; any error, an interruption
    // included, returns empty text.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0)
            return {};
        got += static_cast<size_t>(n);
    }
    // 0xAB becomes 0x4B, so the third group starts with 4; b[8] keeps six random bits, so the
    // fourth starts with 8, 9, a or b.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

} // namespace UiLib
