/*
 * Checks the reader that loads one section of a language text into a table of keys and texts.
 * Sources are the program's own numbered resources, files on disk and plain buffers, and they pass
 * through the same kind of lookups afterwards. Two tables of rows drive most of it: one compares
 * single keys in the real resources, the other compares the complete entries parsed from small
 * made-up texts. The order of calls matters, because a failed load keeps earlier entries, a buffer
 * is read with the section name left by the last Load, and Get may add an entry.
 */
#include "app/ini_section.h"

#include "app_test_support.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using apptest::TempHome;
namespace fs = std::filesystem;

std::string U(const std::wstring& text) { return UiLib::WideToUtf8(text); }

// A language text as the resources hold it: UTF-16LE with a byte-order mark.
std::string Utf16File(const std::wstring& text) { return "\xFF\xFE" + UiLib::EncodeUtf16LE(text); }

// One lookup in a resource. An empty text can mean a failed load, a missing key or a key without
// text, so loads is checked separately.
struct ResourceRow {
    const char* source;
    const char* section;
    bool loads;
    const wchar_t* key;
    const wchar_t* text; // what Get gives
};

// The program's own language resources: the telling rows and the reader's rules.
const ResourceRow kResourceRows[] = {
    { "#534", "common", true, L"NIM_STR_CUT", L"Cut" },
    { "#532", "common", true, L"NIM_STR_CUT", L"剪切" },
    { "#534", "common", true, L"LOGIN_ERR_NET", L"Failed to login. Verify your network connectivity and try again." },
    { "#532", "common", true, L"CONFER_ERR_NOTEXIST", L"会议未开始或不存在" },
    // A key of one language only gives an empty text in the other.
    { "#534", "common", true, L"CONFER_FORCEE", L"You have been removed from the meeting by the host." },
    { "#532", "common", true, L"CONFER_FORCEE", L"" },
    { "#534", "other", false, L"MEET_TIPS_IN", L"" },
    { "#532", "other", true, L"MEET_TIPS_IN", L"{c #7aaded}%s{/c}{c #b4b4b4}进入{/c}" },
    // Two blanks after "=" are trimmed away.
    { "#534", "conference", true, L"MEET_TIPS_IN", L"joined" },
    // The first of two lines with one key wins.
    { "#534", "conference", true, L"MEET_DOCSHARE", L"Document" },
    { "#534", "attendeelist", true, L"LIST_SEARCH_NORESULT", L"Cannot find anyone." },
    { "#532", "attendeelist", true, L"LIST_SEARCH_NORESULT", L"没有找到相关的人" },
    // Keys compare case by case.
    { "#534", "attendeelist", true, L"LISt_BUSY", L"Busy" },
    { "#534", "attendeelist", true, L"LIST_BUSY", L"" },
    // "#" first is a comment; ";" first is an entry like any other (here with no text).
    { "#534", "conference", true, L"#MEET_ONLINE_NUM", L"" },
    { "#534", "conference", true, L"MEET_ONLINE_NUM", L"" },
    { "#534", "chat", true, L"CHAT_STR_LOGIN_ING", L"" },
    { "#534", "chat", true, L"CHAT_BTN_SEND", L"Send" },
    // A name matches any bracket line holding it: "end" opens "[attendeelist]".
    { "#534", "end", true, L"NIM_LIST_IN", L"Joined(%d)" },
    { "#534", "start", false, L"NIM_STR_CUT", L"" },
    // "[schedule]" stands before "[schedule_notify]".
    { "#534", "schedule", true, L"CONFER_ERR_ALREADY_IN",
        L"You have a meeting that is currently in-progress. Please leave it to join a new meeting." },
    { "#534", "schedule", true, L"NOTIFY_INVITE", L"" },
    { "#534", "schedule_notify", true, L"NOTIFY_SELF_BEGIN", L"Your meeting has started" },
    { "#532", "schedule_notify", true, L"NOTIFY_SELF_BEGIN", L"" },
    { "#532", "msgbox", true, L"MB_YES", L"确 定" },
    { "#534", "setting", true, L"SET_VERSIONS", L"V%d.%d.%d" },
    { "#532", "tray", true, L"NIM_STR_QUIT", L"退出" },
    // The version resource has no entries; a resource that does not exist loads nothing.
    { "#533", "version", false, L"NIM_STR_CUT", L"" },
    { "#535", "common", false, L"NIM_STR_CUT", L"" },
    { "#5x2", "common", false, L"NIM_STR_CUT", L"" },
};

TEST(IniSection, ReadsTheProgramsLanguageResourcesByTheirRules)
{
    for (const ResourceRow& row : kResourceRows) {
        SCOPED_TRACE(std::string(row.source) + " [" + row.section + "] " + U(row.key));
        // A new table for each row, since a failed load would otherwise leave the entries of the
        // row before in place.
        CxIniSection table;
        EXPECT_EQ(table.Load(std::string(row.source), std::string(row.section)), row.loads);
        // Holds for rows that do not load as well: the section name is set whether or not the
        // section is found.
        EXPECT_EQ(U(table.Section()), row.section);
        EXPECT_EQ(U(table.Get(row.key)), U(row.text));
        // Get has just inserted row.key if it was missing, with an empty text. That one key is
        // therefore excused, and an empty text under another key would mean the parser stored it.
        for (const auto& [key, text] : table.Entries())
            EXPECT_FALSE(text.empty() && key != row.key) << "stored an empty text for " << U(key);
    }
}

TEST(IniSection, NoEntryOfTheResourcesHasAnEmptyKeyOrTextOrABlankAtItsEnds)
{
    for (const char* source : { "#532", "#534" }) {
        for (const char* section : { "common", "conference", "chat", "attendeelist", "setting" }) {
            CxIniSection table;
            ASSERT_TRUE(table.Load(std::string(source), std::string(section))) << source << " " << section;
            // Entries is read without a Get before it, so everything in the map was put there by
            // the loader.
            for (const auto& [key, text] : table.Entries()) {
                EXPECT_FALSE(key.empty() || text.empty());
                EXPECT_NE(key.front(), L';') << "a ';' line with an empty text stores nothing";
                EXPECT_EQ(key.find_first_of(L" \t"), std::wstring::npos) << U(key);
                EXPECT_NE(text.front(), L' ');
                EXPECT_NE(text.back(), L' ');
            }
        }
    }
}

TEST(IniSection, GetOnAFailedTableGivesTheSharedEmptyTextAndInsertsNothing)
{
    CxIniSection failed;
    // The section "other" exists in #532 but not in #534, which gives a load that fails on a
    // resource that does exist.
    EXPECT_FALSE(failed.Load(std::string("#534"), std::string("other")));
    const std::wstring& a = failed.Get(L"ANY");
    const std::wstring& b = failed.Get(L"OTHER");
    EXPECT_TRUE(a.empty());
    // Equal addresses show that both lookups return the same shared text and not an entry of the
    // table; the size of 0 below confirms it.
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(failed.Size(), 0u);

    CxIniSection loaded;
    ASSERT_TRUE(loaded.Load(std::string("#534"), std::string("tray")));
    size_t before = loaded.Size();
    EXPECT_TRUE(loaded.Get(L"NOT_THERE").empty());
    // Code that walks Entries after a failed lookup will therefore meet the missing key with an
    // empty text.
    EXPECT_EQ(loaded.Size(), before + 1) << "a loaded table inserts the key it lacks";
    EXPECT_EQ(loaded.Entries().count(L"NOT_THERE"), 1u);
}

TEST(IniSection, AFailedLoadKeepsTheTableAndASuccessfulOneReplacesIt)
{
    CxIniSection table;
    ASSERT_TRUE(table.Load(std::string("#534"), std::string("common")));
    EXPECT_FALSE(table.Load(std::string("#534"), std::string("other")));
    EXPECT_EQ(U(table.Section()), "other") << "the name is kept whatever follows";
    // The entries still come from "common" although Section already says "other", so the name
    // alone does not tell what the table holds.
    EXPECT_EQ(U(table.Get(L"NIM_STR_CUT")), "Cut");
    ASSERT_TRUE(table.Load(std::string("#534"), std::string("tray")));
    // The key belonged to "common". Finding it empty shows that a successful load replaces the
    // entries and does not merge them.
    EXPECT_TRUE(table.Get(L"NIM_STR_CUT").empty());
    EXPECT_EQ(U(table.Get(L"NIM_STR_QUIT")), "Exit");
}

// One made-up text with the complete map it must give, so an entry too many fails the row just as
// a missing one does.
struct BufferRow {
    const char* what;
    std::wstring text;
    const wchar_t* section;
    bool loads;
    std::map<std::wstring, std::wstring> entries;
};

TEST(IniSection, ParsesLinesByTheReadersRules)
{
    // The 4 is the length of "K = ". With 1019 letters the line has 1023 units, the longest that
    // is read; one more letter makes 1024, and reading stops there.
    const std::wstring longText(1023 - 4, L'x'); // "K = " and the text: 1023 units
    const std::wstring tooLong(1024 - 4, L'y');
    // Shows that units are counted and not characters. In its row the line is "K =  " plus 510
    // characters: 5 + 510 = 515 characters, but 5 + 1020 = 1025 units, which is over the limit.
    const std::wstring wide(510, L'\U0001F600'); // 1020 UTF-16 units, 510 characters
    // The row with the zero unit gives its length, 13, because a plain literal would be cut at the
    // zero: 4 for "[s]" with its line break, 4 for "A=1", 1 for the zero and 4 for "B=2". The part
    // after the zero has to be in the buffer to show that it is not read.
    const BufferRow rows[] = {
        { "the split is at the last \"=\"", L"[s]\r\nKEY = first = second\r\n", L"s", true,
            { { L"KEY = first", L"second" } } },
        { "blanks before \"#\" make it part of the key", L"[s]\r\n  #KEY = v\r\n#GONE = w\r\n", L"s", true,
            { { L"#KEY", L"v" } } },
        { "a \";\" first is part of the key", L"[s]\n;KEY = v\n", L"s", true, { { L";KEY", L"v" } } },
        { "tabs and vertical tabs trim too", L"[s]\n\tKEY\t=\t\vtext\t\r\n", L"s", true, { { L"KEY", L"text" } } },
        { "a line without \"=\" is skipped", L"[s]\nno equals here\nA=1\n", L"s", true, { { L"A", L"1" } } },
        { "empty key or empty text stores nothing", L"[s]\n = x\nB =\nC=3\n", L"s", true, { { L"C", L"3" } } },
        { "a later section of the same name is never reached", L"[s]\nA=1\n[t]\nB=2\n[s]\nC=3\n", L"s", true,
            { { L"A", L"1" } } },
        { "the name matches inside a bracket line", L"[start]\n[chats]\nA=1\n[end]\n", L"chat", true, { { L"A", L"1" } } },
        { "entries before the section are not read", L"A=1\n[s]\nB=2\n", L"s", true, { { L"B", L"2" } } },
        { "an empty section name loads nothing", L"[s]\nA=1\n", L"", false, {} },
        { "a line of 1023 units is read", L"[s]\nK = " + longText + L"\n", L"s", true, { { L"K", longText } } },
        { "a longer line ends the reading; what came before stays",
            L"[s]\nA=1\nK = " + tooLong + L"\nB=2\n", L"s", true, { { L"A", L"1" } } },
        { "characters above U+FFFF count two units",
            L"[s]\nA=1\nK =  " + wide + L"\nB=2\n", L"s", true, { { L"A", L"1" } } },
        { "a text stops at a zero unit", std::wstring(L"[s]\nA=1\n\0B=2\n", 13), L"s", true, { { L"A", L"1" } } },
    };
    for (const BufferRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::string bytes = Utf16File(row.text);
        CxIniSection table;
        // LoadBuffer takes no section, so the name has to be set by a Load that stores nothing.
        // Source #999 serves for that: the load fails, but the name stays.
        EXPECT_TRUE(!table.Load(std::wstring(L"#999"), row.section)); // sets the section name
        EXPECT_EQ(table.LoadBuffer(bytes.data(), bytes.size()), row.loads);
        // Compared before any Get, which would insert missing keys and change the map.
        EXPECT_EQ(table.Entries(), row.entries);
    }
}

TEST(IniSection, ABufferWithoutTextOrOfSizeZeroLoadsNothing)
{
    CxIniSection table;
    table.Load(std::wstring(L"#999"), L"s");
    std::string bytes = Utf16File(L"[s]\nA=1\n");
    // A null pointer is refused although the size is not zero, and a valid pointer is refused when
    // the size is zero.
    EXPECT_FALSE(table.LoadBuffer(nullptr, bytes.size()));
    EXPECT_FALSE(table.LoadBuffer(bytes.data(), 0));
    // The same buffer loads now, so the two refusals left the section name in place.
    EXPECT_TRUE(table.LoadBuffer(bytes.data(), bytes.size()));
}

TEST(IniSection, AFileInCodePage936MadeByIconvLoads)
{
    TempHome home;
    const fs::path utf8 = home.Root() / "lang.utf8";
    // The converted file has no byte-order mark, unlike the buffers made by Utf16File, so this
    // takes the reader's other way of decoding.
    const fs::path gbk = home.Root() / "lang.ini";
    TempHome::WriteFile(utf8, "[start]\r\n[common]\r\nNIM_STR_CUT = 剪切\r\nMB_HINT=提示\r\n[end]\r\n");
    const std::string command = "iconv -f UTF-8 -t GBK '" + utf8.string() + "' > '" + gbk.string() + "'";
    // Stops the test when iconv is missing or fails, since the load below would then be judged on
    // a wrong file.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Guards against a conversion that changed nothing. The two Chinese texts take two bytes a
    // character in GBK and three in UTF-8, so the files have to differ.
    ASSERT_NE(TempHome::ReadFile(gbk), TempHome::ReadFile(utf8)) << "iconv wrote GBK";

    CxIniSection table;
    ASSERT_TRUE(table.Load(UiLib::Utf8ToWide(gbk.string()), L"common"));
    EXPECT_EQ(U(table.Get(L"NIM_STR_CUT")), "剪切");
    EXPECT_EQ(U(table.Get(L"MB_HINT")), "提示");
    EXPECT_FALSE(table.LoadFile(L""));
    EXPECT_FALSE(table.LoadFile(UiLib::Utf8ToWide((home.Root() / "missing.ini").string())));
}

TEST(IniSection, FourCharacterSourcesAfterHashAreResourcesAndFiveAreFiles)
{
    TempHome home;
    const fs::path old = fs::current_path();
    // The sources are relative names, so the files below are found only from this folder. The
    // working directory belongs to the whole process and is put back at the end.
    fs::current_path(home.Root());
    TempHome::WriteFile(home.Root() / "#534", "[common]\nNIM_STR_CUT = from a file\n");
    TempHome::WriteFile(home.Root() / "#5340", "[common]\nNIM_STR_CUT = from a file\n");
    TempHome::WriteFile(home.Root() / "#abc", "[common]\nNIM_STR_CUT = from a file\n");

    CxIniSection four;
    EXPECT_TRUE(four.Load(std::wstring(L"#534"), L"common"));
    // "Cut" comes from the resource. Had the file of the same name been read, the text would be
    // "from a file".
    EXPECT_EQ(U(four.Get(L"NIM_STR_CUT")), "Cut");
    CxIniSection notANumber;
    // The length decides before the content does: four characters after which no number can be
    // read still count as a resource, and the load fails although a file of that name exists.
    EXPECT_FALSE(notANumber.Load(std::wstring(L"#abc"), L"common")) << "never read as a file";
    CxIniSection five;
    // One character more, and the same kind of name is opened as a file.
    EXPECT_TRUE(five.Load(std::wstring(L"#5340"), L"common"));
    EXPECT_EQ(U(five.Get(L"NIM_STR_CUT")), "from a file");
    fs::current_path(old);
}

} // namespace
