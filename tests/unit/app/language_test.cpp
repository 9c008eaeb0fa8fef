/*
 * Checks how the interface language is chosen, stored and mapped to a resource name. A stored type
 * of en or cn decides first; otherwise the locale variables do, provided the caller allows the
 * system default. The tests set up a temporary home before calling the code, because both the
 * settings file and the locale are found through it. Saved files are compared byte for byte and
 * also read by Python's configparser, so the writer is not judged by this program's reader alone.
 * The current language code is process-wide state, apart from the file.
 */
#include "app/language.h"

#include "app/folders.h"
#include "app/ini_writer.h"
#include "app_test_support.h"
#include "platform/netkit/charset.h"
#include "platform/sys/locale.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

using apptest::Python;
using apptest::RunCapture;
using apptest::TempHome;
namespace fs = std::filesystem;

// ReadUiLanguage and SaveUiLanguage take no path, so a test file counts only if it lies exactly
// where they look under the home.
fs::path RecordFile(const TempHome& home) { return home.Root() / "Documents" / "Corvana" / "global" / "record_cfg.ini"; }

// Source literals are UTF-8 while the settings file is GBK: 张三 takes six bytes in the one and four
// in the other, so byte comparisons need the converted form.
std::string Gbk(const std::string& utf8)
{
    std::string out;
    EXPECT_TRUE(netkit::Utf8ToGbk(utf8, out));
    return out;
}


// The file as Python's own INI reader sees it: "section.key=value" lines.
std::string ReadWithPython(const fs::path& file)
{
    // Interpolation is off so that a % in a value stays plain, and optionxform=str keeps the case
    // of keys, without which TYPE would come out as type. The fixed output encoding lets the
    // result match the UTF-8 literals under any locale. A missing file is skipped by read and
    // gives empty text.
    return RunCapture("PYTHONIOENCODING=utf-8 " + Python() + " -c \"import configparser,sys\n"
                      "c=configparser.ConfigParser(interpolation=None)\n"
                      "c.optionxform=str\n"
                      "c.read(sys.argv[1],encoding='gbk')\n"
                      "[print(s+'.'+k+'='+v) for s in c.sections() for k,v in c[s].items()]\" '"
        + file.string() + "'");
}

// One case of the choice. The row without any locale counts on TempHome starting with the locale
// variables unset.
struct LanguageRow {
    const char* what;
    const char* file; // record_cfg.ini, or null for none
    bool systemDefault;
    std::vector<std::pair<const char*, const char*>> env;
    int32_t expected;
};

TEST(UiLanguage, TheStoredChoiceThenTheSystemLanguageDecide)
{
    // In the second row the file says cn and LANG says en_US, and Chinese wins: the stored choice
    // beats the system, and blanks around the equals sign do not matter. The value itself is
    // compared with case, so EN is treated as if nothing were stored.
    const LanguageRow rows[] = {
        { "en is English", "[Language]\r\ntype=en\r\n", true, {}, kUiLangEnglish },
        { "cn is Chinese", "[Language]\r\ntype = cn\r\n", true, { { "LANG", "en_US.UTF-8" } }, kUiLangChinese },
        { "EN is no choice: the system decides", "[Language]\r\ntype=EN\r\n", true, { { "LANG", "zh_CN.UTF-8" } },
            kUiLangChinese },
        { "EN is no choice, no system default", "[Language]\r\ntype=EN\r\n", false, {}, kUiLangUnset },
        { "the key in another section does not count", "[login]\r\ntype=en\r\n[Language]\r\n", false, {},
            kUiLangUnset },
        { "no file, no system default", nullptr, false, { { "LANG", "zh_CN.UTF-8" } }, kUiLangUnset },
        { "PRC Chinese (2052)", nullptr, true, { { "LANG", "zh_CN.UTF-8" } }, kUiLangChinese },
        { "Singapore Chinese (2052)", nullptr, true, { { "LANG", "zh_SG" } }, kUiLangChinese },
        { "Taiwan Chinese (1028)", nullptr, true, { { "LANG", "zh_TW.UTF-8" } }, kUiLangChinese },
        { "Hong Kong Chinese (1028)", nullptr, true, { { "LC_MESSAGES", "zh_HK.UTF-8" } }, kUiLangChinese },
        { "another language", nullptr, true, { { "LANG", "fr_FR.UTF-8" } }, kUiLangEnglish },
        { "no locale at all", nullptr, true, {}, kUiLangEnglish },
        { "LANGUAGE comes first, its first entry", nullptr, true,
            { { "LANGUAGE", "zh_TW:en_US" }, { "LC_ALL", "en_US.UTF-8" } }, kUiLangChinese },
        { "LC_ALL before LANG", nullptr, true, { { "LC_ALL", "en_GB.UTF-8" }, { "LANG", "zh_CN.UTF-8" } },
            kUiLangEnglish },
    };
    for (const LanguageRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A new home for each row keeps the file and variables of one case from deciding the next.
        TempHome home;
        for (auto [name, value] : row.env)
            home.Env().Set(name, value);
        if (row.file)
            TempHome::WriteFile(RecordFile(home), row.file);
        EXPECT_EQ(ReadUiLanguage(row.systemDefault), row.expected);
    }
}

TEST(UiLanguage, TheSystemLanguageIdOfTheLocaleVariables)
{
    // The charset and the @ modifier are ignored, so zh_HK.UTF-8@x still gives 1028. A bare zh and
    // zh_MO are not among the known Chinese locales and get the English id 1033.
    const std::pair<const char*, uint16_t> rows[] = {
        { "zh_CN.UTF-8", 2052 }, { "zh_SG", 2052 }, { "zh_TW.Big5", 1028 }, { "zh_HK.UTF-8@x", 1028 },
        { "zh", 1033 }, { "zh_MO", 1033 }, { "en_US.UTF-8", 1033 }, { "C", 1033 }, { "POSIX", 1033 },
    };
    TempHome home;
    for (auto [locale, id] : rows) {
        home.Env().Set("LANG", locale);
        EXPECT_EQ(sys::GetUserDefaultUILanguage(), id) << locale;
    }
    home.Env().Set("LANGUAGE", ":"); // an empty first entry counts as unset
    home.Env().Set("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(sys::GetUserDefaultUILanguage(), 2052);
}

TEST(UiLanguage, SavingTheChoiceKeepsTheFilesOtherSectionsAndKeys)
{
    TempHome home;
    const fs::path file = RecordFile(home);
    // These parts must survive byte for byte: GBK text, a comment, blank lines, and a TYPE key in
    // another section that a search across sections without regard to case would wrongly hit.
    const std::string login = Gbk("[login]\r\nuser=张三\r\n; a note\r\n\r\n");
    const std::string records = "[record]\r\nlast=1\r\nTYPE=kept\r\n";
    TempHome::WriteFile(file, login + "[Language]\r\ntype=cn\r\nother=1\r\n\r\n" + records);
    // Set explicitly because a writer that puts a new file in place of the old one would otherwise
    // give it default permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    SaveUiLanguage(L"en");
    EXPECT_EQ(ReadUiLanguage(false), kUiLangEnglish);
    EXPECT_EQ(TempHome::ReadFile(file), login + "[Language]\r\ntype=en\r\nother=1\r\n\r\n" + records);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadWithPython(file), "login.user=张三\nLanguage.type=en\nLanguage.other=1\nrecord.last=1\nrecord.TYPE=kept\n");

    // An empty choice removes the whole [Language] section, including other=1 and the blank line
    // after it, and not just the type key.
    SaveUiLanguage(L"");
    EXPECT_EQ(ReadUiLanguage(false), kUiLangUnset);
    EXPECT_EQ(TempHome::ReadFile(file), login + records);
    EXPECT_EQ(ReadWithPython(file), "login.user=张三\nrecord.last=1\nrecord.TYPE=kept\n");
}

TEST(UiLanguage, SavingIntoAMissingFileCreatesItButNotItsFolder)
{
    TempHome home;
    const fs::path file = RecordFile(home);
    SaveUiLanguage(L"cn");
    EXPECT_FALSE(fs::exists(file.parent_path())) << "the folder belongs to the settings store";

    fs::create_directories(file.parent_path());
    SaveUiLanguage(L"cn");
    EXPECT_EQ(ReadUiLanguage(false), kUiLangChinese);
    EXPECT_EQ(ReadWithPython(file), "Language.type=cn\n");
    SaveUiLanguage(L"");
    // The second call finds the section already gone and must change nothing. The file itself
    // remains, which is why the folder count below is one and not zero.
    SaveUiLanguage(L"");
    EXPECT_EQ(ReadUiLanguage(false), kUiLangUnset);
    // Only this program's own file is left in the folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(UiLanguage, TheWriterAddsAKeyToItsSectionAndASectionAtTheEnd)
{
    TempHome home;
    const fs::path file = home.Root() / "x.ini";
    // The last line has no line break, so the writer must add one before it can append the [c]
    // section.
    TempHome::WriteFile(file, "[a]\nk=1\n\n[b]\nm=2");
    const std::wstring path = UiLib::Utf8ToWide(file.string());
    EXPECT_TRUE(WriteProfileString(path, L"A", L"n", L"3"));  // names compare without case
    EXPECT_TRUE(WriteProfileString(path, L"b", L"M", L"4"));
    EXPECT_TRUE(WriteProfileString(path, L"c", L"o", L"5"));
    // nullopt deletes the key. In [a], n=3 was first added after k=1 and before the blank line, so
    // removing k leaves n=3 alone. In [b] the replaced line takes the caller's spelling, M.
    EXPECT_TRUE(WriteProfileString(path, L"a", L"k", std::nullopt));
    EXPECT_EQ(TempHome::ReadFile(file), "[a]\nn=3\n\n[b]\nM=4\n[c]\no=5\n");
}

TEST(UiLanguage, TheProcessWideCodePicksTheLanguageResource)
{
    // Remembered and put back at the end, since other tests in this process would otherwise see
    // English.
    const int32_t before = GetUiLanguage();
    SetUiLanguage(kUiLangEnglish);
    EXPECT_STREQ(LanguageResourceFor(GetUiLanguage()), "#534");
    EXPECT_STREQ(LanguageResourceFor(kUiLangChinese), "#532");
    // An unset language falls back to the same resource as Chinese.
    EXPECT_STREQ(LanguageResourceFor(kUiLangUnset), "#532");
    SetUiLanguage(before);
}

} // namespace
