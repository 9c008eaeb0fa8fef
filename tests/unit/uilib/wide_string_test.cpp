/*
 * Checks CxWideString by comparing its text, lengths, positions and return values with literals.
 * The tests share no state, but inside a test the order matters: s and up are changed step by
 * step, and later expectations count on what the earlier calls left behind.
 */
#include "uilib/base/wide_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CxWideString, BuildAssignAppend)
{
    EXPECT_TRUE(CxWideString().IsEmpty());
    EXPECT_EQ(CxWideString(L"hello", 3).str(), L"hel");
    EXPECT_EQ(CxWideString(nullptr).str(), L"");
    CxWideString s;
    // A count of -1 means the length is measured up to the terminator.
    s.Assign(L"abc", -1);
    EXPECT_EQ(s.str(), L"abc");
    // A count beyond the text stops at the terminator, so 10 still gives three characters.
    s.Assign(L"abc", 10);
    EXPECT_EQ(s.str(), L"abc");
    s.Append(L"de").Append(L'f');
    s += CxWideString(L"g");
    EXPECT_EQ((s + CxWideString(L"!")).str(), L"abcdefg!");
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_EQ(s[2], L'c');
    // Long texts leave the small buffer and come back.
    s.Assign(std::wstring(100, L'x').c_str());
    EXPECT_EQ(s.GetLength(), 100);
    s.Assign(L"y");
    EXPECT_EQ(s.str(), L"y");
}

TEST(CxWideString, CompareByUtf16Units)
{
    EXPECT_EQ(CxWideString(L"a").Compare(CxWideString(L"b")), -1);
    EXPECT_EQ(CxWideString(L"b").Compare(CxWideString(L"a")), 1);
    EXPECT_EQ(CxWideString(L"a").Compare(CxWideString(L"a")), 0);
    // U+1F600 is a surrogate pair (0xD83D ...), so it sorts before U+FF01.
    EXPECT_LT(CxWideString(L"\U0001F600"), CxWideString(L"\uFF01"));
    EXPECT_EQ(CxWideString(L"ABC").CompareNoCase(CxWideString(L"abc")), 0);
    EXPECT_TRUE(CxWideString(L"ab") <= CxWideString(L"ab"));
    EXPECT_TRUE(CxWideString(L"b") >= CxWideString(L"ab"));
    CxWideString up(L"MiXed");
    up.MakeUpper();
    EXPECT_EQ(up.str(), L"MIXED");
    up.MakeLower();
    EXPECT_EQ(up.str(), L"mixed");
}

TEST(CxWideString, PiecesAndSearch)
{
    const CxWideString s(L"abcabc");
    struct Case {
        CxWideString got;
        const wchar_t* want;
    } cases[] = {
        { s.Left(2), L"ab" },
        { s.Left(-1), L"" },
        { s.Left(99), L"abcabc" },
        { s.Mid(4), L"bc" },
        { s.Mid(1, 2), L"bc" },
        { s.Mid(4, 10), L"bc" },
        { s.Mid(2, -5), L"cabc" },
        { s.Mid(6), L"" },
        { s.Right(2), L"bc" },
        { s.Right(99), L"abcabc" },
    };
    // Left(-1) is empty, while a negative count in Mid(2, -5) takes the rest, "cabc".
    for (const auto& c : cases)
        EXPECT_EQ(c.got.str(), c.want);
    EXPECT_EQ(s.Find(L'b'), 1);
    EXPECT_EQ(s.Find(L'b', 2), 4);
    EXPECT_EQ(s.Find(L'z'), -1);
    // A start equal to the length, 6, finds nothing and is no error.
    EXPECT_EQ(s.Find(L'a', 6), -1);
    EXPECT_EQ(s.Find(L'a', -1), -1);
    EXPECT_EQ(s.Find(L"ca"), 2);
    // The match at 2 lies before the start, so it does not count.
    EXPECT_EQ(s.Find(L"ca", 3), -1);
    EXPECT_EQ(s.ReverseFind(L'a'), 3);
    EXPECT_EQ(s.ReverseFind(L'z'), -1);
}

TEST(CxWideString, ReplaceAndFormat)
{
    CxWideString s(L"aXbXc");
    // Inserted text is not searched again, or "XX" would keep matching "X".
    EXPECT_EQ(s.Replace(L"X", L"XX"), 2);
    EXPECT_EQ(s.str(), L"aXXbXXc");
    EXPECT_EQ(s.Replace(L"", L"y"), 0); // an empty pattern changes nothing
    EXPECT_EQ(s.str(), L"aXXbXXc");
    s.Format(L"%s:%d", L"n", 4);
    EXPECT_EQ(s.str(), L"n:4");
    s.Format(L"%s", std::wstring(2000, L'q').c_str());
    // Format cuts its result at 1024 characters, here from 2000.
    EXPECT_EQ(s.GetLength(), 1024);
}

} // namespace
