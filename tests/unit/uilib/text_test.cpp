/*
 * Pins down the text helpers: conversion between UTF-8, wide and UTF-16 text, URL coding,
 * printf-like formatting, replacement and GUID strings. The tests share no state, and many are
 * tables of input and expected output, so a new case is usually one more row. Edge cases carry
 * most of the weight: embedded NULs, broken sequences, lone surrogates, empty patterns and results
 * too long for their room. Conversions replace bad input with U+FFFD instead of failing.
 */
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace UiLib;

namespace {

TEST(TextConversion, Utf8AndWideRoundTrip)
{
    // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8, so each sequence length is converted
    // both ways.
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z"; // a é 中 😀 z
    const std::wstring wide = L"a\u00E9\u4E2D\U0001F600z";
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    // The cast picks the pointer overload; a null pointer gives an empty string.
    EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), L"");
}

TEST(TextConversion, StopsAtFirstNul)
{
    // The explicit length 5 keeps the NUL inside the string. Built from the bare literal, it would
    // already end after "ab" and the test would prove nothing.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

// A rejected byte costs one U+FFFD and reading resumes at the next byte. So the three bytes of an
// encoded surrogate give three marks, while in "\xC3(" only the lead byte is replaced and the
// bracket survives. The literal "\xFF" "b" is split because b would otherwise be read as part of
// the hex escape.
TEST(TextConversion, InvalidInputBecomesReplacementCharacters)
{
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        { "a\xFF" "b", L"a\uFFFDb" },                 // byte that never starts a sequence
        { "\xC3", L"\uFFFD" },                         // cut sequence at the end
        { "\xC3(", L"\uFFFD(" },                       // bad continuation
        { "\xC0\xAF", L"\uFFFD\uFFFD" },               // overlong
        { "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD" },     // encoded surrogate
        { "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD" }, // past U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
    // A lone surrogate in wide text, and a pair that reached it unjoined.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    std::wstring pair { static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00) };
    // The halves join to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is one four-byte sequence
    // and not two replacement characters.
    EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x98\x80");
}

TEST(TextConversion, OemAndAnsiAreUtf8Here)
{
    EXPECT_EQ(WideToOem(L""), "");
    EXPECT_EQ(Utf8ToOem("/v/\xE4\xB8\xAD.mp4"), "/v/\xE4\xB8\xAD.mp4");
    EXPECT_EQ(AnsiToWide("\xE4\xB8\xAD"), L"\u4E2D");
}

TEST(Utf16, CountsUnitsNotCharacters)
{
    EXPECT_EQ(Utf16Length(L""), 0u);
    EXPECT_EQ(Utf16Length(L"abc"), 3u);
    EXPECT_EQ(Utf16Length(L"\u4E2D"), 1u);
    // The emoji lies above U+FFFF and needs a surrogate pair: 1 + 2 + 1 = 4 units.
    EXPECT_EQ(Utf16Length(L"a\U0001F600b"), 4u);
    EXPECT_EQ(ToUtf16(L"a\U0001F600").size(), Utf16Length(L"a\U0001F600"));
}

TEST(Utf16, LittleEndianBytesBothWays)
{
    const std::wstring text = L"A\u4E2D\U0001F600";
    const std::string bytes = EncodeUtf16LE(text);
    // The low byte comes first, so 4E2D is stored as 2D 4E and the pair D83D DE00 as 3D D8 00 DE.
    // The length 8 is given because the bytes contain NULs.
    EXPECT_EQ(bytes, std::string("A\0\x2D\x4E\x3D\xD8\x00\xDE", 8));
    EXPECT_EQ(DecodeUtf16LE(bytes), text);
    // A lone surrogate decodes to U+FFFD; an odd trailing byte is dropped.
    EXPECT_EQ(DecodeUtf16LE(std::string("\x00\xD8" "A\0" "B", 5)), L"\uFFFDA");
    // A low surrogate with no high one before it is replaced on its own, and the x after it is
    // kept.
    EXPECT_EQ(FromUtf16(u"\xDC00x"), L"\uFFFDx");
}

TEST(Text, LowerCaseAndLetters)
{
    EXPECT_EQ(ToLowerWide(L"PhoTo.PNG"), L"photo.png");
    EXPECT_TRUE(IsAsciiLetter(L'a'));
    EXPECT_TRUE(IsAsciiLetter(L'Z'));
    EXPECT_FALSE(IsAsciiLetter(L'1'));
    EXPECT_FALSE(IsAsciiLetter(L'\u00E9'));
    // '[' directly follows 'Z' in ASCII, so this catches a single range test running from 'A' to
    // 'z'.
    EXPECT_FALSE(IsAsciiLetter(L'['));
}

// A space becomes a plus. Letters, digits and -_.~() pass unchanged, and other bytes turn into %
// with two upper-case hex digits. Text outside ASCII is coded byte by byte, which is why one
// Chinese character gives three groups.
TEST(Url, EncodeTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "a b", "a+b" },
        { "/", "%2F" },
        { "a b&c", "a+b%26c" },
        { "Az09-_.~()", "Az09-_.~()" },
        { "x=1?", "x%3D1%3F" },
        { "\xE4\xB8\xAD", "%E4%B8%AD" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
    EXPECT_EQ(UrlEncode(std::string("\0", 1)), "%00");
}

// Both hex cases are accepted and a plus becomes a space. In "%%41" the first % has no digit after
// it and stays, then %41 is decoded to A.
TEST(Url, DecodeTable)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "%2f", "/" },
        { "%2F", "/" },
        { "a+b", "a b" },
        { "a+b%26c", "a b&c" },
        { "%E4%B8%AD", "\xE4\xB8\xAD" },
        // letters past F are read as the library reads them: 16 x 16 + 1 = 0x101, cut to 0x01
        { "%g1", "\x01" },
        // a '%' without two letters or digits after it stays as it is
        { "%", "%" },
        { "ab%", "ab%" },
        { "ab%4", "ab%4" },
        { "%4-", "%4-" },
        { "%-4", "%-4" },
        { "%%41", "%A" },
        { "100%", "100%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(Url, DecodeNeverReadsPastTheEnd)
{
    // The view ends right before a byte that must not be read as a digit.
    const char buffer[] = "x%4" "1";
    // The view holds "x%4", but the next byte in the buffer is '1'. A decoder that looked beyond
    // the view would find %41 and return "xA".
    EXPECT_EQ(UrlDecode(std::string_view(buffer, 3)), "x%4");
    EXPECT_EQ(UrlDecode(std::string_view(buffer, 2)), "x%");
}

TEST(Url, WideFormsGoThroughUtf8)
{
    EXPECT_EQ(UrlEncodeWide(L"\u4E2D /"), L"%E4%B8%AD+%2F");
    EXPECT_EQ(UrlDecodeWide(L"%E4%B8%AD+%2f"), L"\u4E2D /");
    EXPECT_EQ(UrlDecodeWide(UrlEncodeWide(L"room=1 & pass=\u00E9")), L"room=1 & pass=\u00E9");
}

TEST(Url, HexDigits)
{
    const char expected[] = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(HexDigitChar(v), expected[v]);
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('f'), 15);
    // Letters count on past F: Z is 10 + 25 = 35 in either case. The "%g1" row of the decode table
    // relies on this, with g as 16.
    EXPECT_EQ(HexDigitValue('Z'), 35);
    EXPECT_EQ(HexDigitValue('z'), 35);
    EXPECT_EQ(HexDigitValue('-'), -1);
}

TEST(Format, NarrowAndWide)
{
    EXPECT_EQ(FormatString("%s-%03d", "id", 7), "id-007");
    EXPECT_EQ(FormatWide(L"%s=%d", L"\u4E2D", 5), L"\u4E2D=5");
    // The conversions follow the Windows meaning for wide formats: %s and %ls take wide strings,
    // %S and %hs narrow ones.
    EXPECT_EQ(FormatWide(L"%hs|%S|%ls|%c|%%", "n", "m", L"w", L'x'), L"n|m|w|x|%");
}

TEST(Format, LongResultsAreCutAtTheRoom)
{
    // The length must stay above kFormatRoom, or nothing would be cut and both checks would fail.
    const std::string big(3000, 'a');
    EXPECT_EQ(FormatString("%s", big.c_str()), std::string(kFormatRoom, 'a'));
    const std::wstring wbig(3000, L'b');
    EXPECT_EQ(FormatWide(L"%s", wbig.c_str()), std::wstring(kFormatRoom, L'b'));
    // A cut never leaves half a UTF-8 character behind.
    const std::string chinese = std::string(kFormatRoom - 1, 'a') + "\xE4\xB8\xAD";
    // Only one byte of room is left for a three-byte character, so the whole character is dropped
    // and the result is one byte shorter than the room.
    EXPECT_EQ(FormatString("%s", chinese.c_str()), std::string(kFormatRoom - 1, 'a'));
}

TEST(Replace, Table)
{
    struct Case {
        std::wstring text, from, to, out;
    } cases[] = {
        { L"a.b.c", L".", L"\\.", L"a\\.b\\.c" },
        { L"aaa", L"a", L"aa", L"aaaaaa" }, // resumes after the inserted text
        { L"abab", L"ab", L"", L"" },
        { L"none", L"x", L"y", L"none" },
        { L"keep", L"", L"y", L"keep" },    // an empty pattern changes nothing
        { L"", L"", L"", L"" },
    };
    // The case is taken by value because ReplaceAll changes its first argument in place as well as
    // returning the result; both are checked.
    for (auto c : cases) {
        std::wstring copy = ReplaceAll(c.text, c.from, c.to);
        EXPECT_EQ(c.text, c.out);
        EXPECT_EQ(copy, c.out);
    }
    std::string narrow = "x--y";
    EXPECT_EQ(ReplaceAll(narrow, "-", "+"), "x++y");
    // narrow already holds "x++y" from the call above, and the empty pattern leaves it so.
    EXPECT_EQ(ReplaceAll(narrow, "", "+"), "x++y");
}

TEST(Guid, ShapeAndFreshness)
{
    std::string a = NewGuidString();
    std::string b = NewGuidString();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        // The dashes split 36 characters into groups of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-') << i;
        } else {
            // The cast matters because the ctype functions are undefined for negative char values
            // other than EOF.
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i]))) << i;
            EXPECT_FALSE(std::isupper(static_cast<unsigned char>(a[i]))) << i;
        }
    }
}

} // namespace
