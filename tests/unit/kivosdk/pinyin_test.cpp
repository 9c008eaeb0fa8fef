// Pinyin search keys: the table, the conversion of a name into words, the
// order of the combinations, and the cap on names that would explode.

#include "kivosdk/sdkglobal/pinyin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

std::string Entry(char32_t code)
{
    return PinyinTable[code - kPinyinFirst];
}

TEST(PinyinTable, TellingRowsAndExamples)
{
    const std::pair<char32_t, const char*> rows[] = {
        { 0x4E00, "yi" }, { 0x4E01, "ding|zheng" }, { 0x4E48, "ma|me|yao" }, { 0x4E50, "le|yue" },
        { 0x5355, "dan|shan" }, { 0x5F20, "zhang" }, { 0x671D, "chao|zhao" }, { 0x884C, "hang|xing" },
        { 0x91CD, "chong|zhong" }, { 0x9FA5, "yu" }, { 0x957F, "chang|zhang" }, { 0x7EFF, "lu|lv" },
        { 0x5BD3, "yu|yu" }, { 0x8457, "zhao|zhe|zhu|zhuo" }, { 0x5973, "nv" }, { 0x5415, "lv" },
    };
    for (const auto& [code, reading] : rows)
        EXPECT_EQ(Entry(code), reading) << std::hex << uint32_t(code);
}

TEST(PinyinTable, EveryEntryIsReadingsOrTheCharacterItself)
{
    ASSERT_EQ(kPinyinTableSize, 20902u);
    size_t own = 0;
    for (char32_t code = kPinyinFirst; code <= kPinyinLast; ++code) {
        const std::string entry = Entry(code);
        ASSERT_FALSE(entry.empty()) << std::hex << uint32_t(code);
        if (static_cast<unsigned char>(entry[0]) >= 0x80) {
            // A gap of the source: the character's own three UTF-8 bytes.
            ASSERT_EQ(entry.size(), 3u);
            EXPECT_EQ((entry[0] & 0x0F) << 12 | (entry[1] & 0x3F) << 6 | (entry[2] & 0x3F), int(code));
            ++own;
            continue;
        }
        size_t readings = 1;
        for (size_t i = 0; i < entry.size(); ++i) {
            char c = entry[i];
            if (c == '|') {
                ASSERT_TRUE(i > 0 && i + 1 < entry.size() && entry[i + 1] != '|') << entry;
                ++readings;
            } else {
                ASSERT_TRUE(c >= 'a' && c <= 'z') << std::hex << uint32_t(code) << " " << entry;
            }
        }
        EXPECT_LE(readings, 4u) << entry;
    }
    EXPECT_EQ(own, 10u);
}

TEST(PinyinText, WordsAndSeparators)
{
    const std::pair<const char*, const char*> cases[] = {
        { "abc\xE5\xBC\xA0", "abc zhang " },          // abc张: a space before the ideograph
        { "\xE5\xBC\xA0\xE4\xB8\x89", "zhang san " }, // 张三
        { "a\t\xE5\xBC\xA0", "a\tzhang " },           // none after a tab already written
        { "a\r\n\xE5\xBC\xA0", "a\r\nzhang " },
        { "\xE4\xB7\xBF", "\xE4\xB7\xBF" },          // U+4DFF before the table
        { "\xE9\xBE\xA6", "\xE9\xBE\xA6" },          // U+9FA6 after it
        { "\xE4\xB8\x80\xE9\xBE\xA5", "yi yu " },     // U+4E00 and U+9FA5
        { "\xC3\xA9x", "\xC3\xA9x" },                 // two-byte sequences are copied
        { "ab\x80zz", "ab" },                         // a stray continuation byte ends it
        { "ab\xFFzz", "ab" },
        { "ab\xE5\xBC", "ab\xE5\xBC" },               // cut short: copied as far as it goes
        { "ab\xF0\x9F", "ab\xF0\x9F" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Utf8ToPinyinText(in), out) << in;
}

TEST(PinyinText, LongNameConvertsWhole)
{
    std::string name;
    for (int i = 0; i < 3500; ++i)
        name += "\xE4\xB8\x80"; // 10.5 KB of 一
    std::string text = Utf8ToPinyinText(name.c_str());
    EXPECT_EQ(text.size(), 3500u * 3);
    EXPECT_EQ(text.substr(text.size() - 6), "yi yi ");
}

struct KeyCase {
    const char* name;
    const char* key;
    const char* fulls;
    const char* initials;
};

TEST(PinyinKey, Examples)
{
    const KeyCase cases[] = {
        { "\xE5\xBC\xA0\xE9\x95\xBF", "\xE5\xBC\xA0\xE9\x95\xBF::zhangchang::zhangzhang::zc::zz", "zhangchang::zhangzhang", "zc::zz" },
        { "Li Si", "li si::lisi::ls", "lisi", "ls" },
        { "abc\xE5\xBC\xA0", "abc\xE5\xBC\xA0::abczhang::az", "abczhang", "az" },
        { "\xE5\xBC\xA0\xE4\xB8\x89", "\xE5\xBC\xA0\xE4\xB8\x89::zhangsan::zs", "zhangsan", "zs" },
        { "\xE5\xAF\x93", "\xE5\xAF\x93::yu::yu::y::y", "yu::yu", "y::y" }, // 寓: the repeated reading repeats
        { "", "::::", "", "" },
    };
    for (const auto& c : cases) {
        std::string fulls = "left over", initials = "left over";
        EXPECT_EQ(KivoSdk::MakePinyinSearchKey(c.name, &fulls, &initials), c.key);
        EXPECT_EQ(fulls, c.fulls);
        EXPECT_EQ(initials, c.initials);
    }
}

TEST(PinyinExpand, CombinationOrder)
{
    // 乐行: [le, yue] x [hang, xing]; 乐单: [le,yue] x [dan, shan]; 乐么: [le,yue] x [ma,me,yao].
    PinyinSpellings two;
    ASSERT_TRUE(ExpandPinyin("\xE4\xB9\x90\xE8\xA1\x8C", two));
    EXPECT_EQ(two.fulls, (std::vector<std::string> { "lehang", "yuehang", "lexing", "yuexing" }));
    EXPECT_EQ(two.initials, (std::vector<std::string> { "lh", "yh", "lx", "yx" }));
    EXPECT_EQ(two.readings, (std::vector<std::vector<std::string>> { { "le", "yue" }, { "hang", "xing" } }));

    PinyinSpellings three;
    ASSERT_TRUE(ExpandPinyin("\xE4\xB9\x90\xE4\xB9\x88", three));
    EXPECT_EQ(three.fulls, (std::vector<std::string> { "lema", "yuema", "leyao", "yueyao", "leme", "yueme" }));
    EXPECT_EQ(three.initials, (std::vector<std::string> { "lm", "ym", "ly", "yy", "lm", "ym" }));
}

TEST(PinyinExpand, ManyPolyphonicCharactersStopAtTheCap)
{
    std::string name;
    for (int i = 0; i < 30; ++i)
        name += "\xE4\xB9\x90"; // 乐, two readings each
    PinyinSpellings spellings;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ExpandPinyin(name.c_str(), spellings));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(spellings.fulls.size(), 256u);
    ASSERT_EQ(spellings.initials.size(), 256u);
    EXPECT_EQ(spellings.readings.size(), 30u);
    // The first spellings are the ones an unbounded expansion gives first.
    std::string allLe;
    for (int i = 0; i < 30; ++i)
        allLe += "le";
    EXPECT_EQ(spellings.fulls[0], allLe);
    EXPECT_EQ(spellings.fulls[1], "yue" + allLe.substr(2));
    EXPECT_EQ(spellings.initials[0], std::string(30, 'l'));
    for (const std::string& full : spellings.fulls)
        EXPECT_EQ(full.substr(full.size() - 2 * 22), allLe.substr(0, 2 * 22)); // words past the cap: first reading
}

TEST(PinyinWide, WideNamesAndLists)
{
    PinyinSpellings spellings;
    ASSERT_TRUE(ExpandPinyinW(L"\u5F20\u4E09", spellings));
    EXPECT_EQ(spellings.fulls, (std::vector<std::string> { "zhangsan" }));

    auto dup = WideToUtf8Dup(L"\u4E2Dx");
    EXPECT_STREQ(dup.get(), "\xE4\xB8\xAD" "x");
    EXPECT_STREQ(WideToUtf8Dup(nullptr).get(), "");

    std::vector<std::wstring> target;
    CombineWideLists(target, { L"a", L"b" });
    EXPECT_EQ(target, (std::vector<std::wstring> { L"a", L"b" }));
    CombineWideLists(target, { L"1", L"2", L"3" });
    EXPECT_EQ(target, (std::vector<std::wstring> { L"a1", L"a2", L"a3", L"b1", L"b2", L"b3" }));
}

} // namespace
