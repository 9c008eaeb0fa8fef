/*
 * Covers two things: which settings file becomes current, and where server addresses come from.
 * The files are looked for in a folder inside a temporary home, a chooser callback picks among
 * them, and the pick is read back through EnvironmentFile. Addresses are asked for without an
 * address book, with a source that gives null, and with a fake book that records writes. The
 * current file, the chooser and the address source are shared by the whole process, so the fixture
 * resets them after each test.
 */
#include "app/environment.h"

#include "app_test_support.h"

#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Ends in a slash because the tests and the code under test append file names directly to it.
std::wstring Folder(const apptest::TempHome& home)
{
    return UiLib::Utf8ToWide((home.Root() / "prog").string()) + L"/";
}

// The default file and the seams are process-wide: every test puts them back.
class Environment : public ::testing::Test {
protected:
    // Runs after a failed assertion as well, so a chooser that captured a test's local variables
    // does not stay installed for the next test.
    void TearDown() override
    {
        EnvironmentFile() = m_savedFile;
        SetEnvironmentChooser({});
        SetServerAddressBookSource({});
    }
    apptest::TempHome m_home;
    // Read while the fixture is being constructed, before a test body can change the current file.
    std::wstring m_savedFile { EnvironmentFile() };
};

TEST_F(Environment, CandidatesAreTheDefaultFileThenTheNumberedFilesThatExist)
{
    const std::wstring folder = Folder(m_home);
    // The default file is listed even though nothing has been written to the folder yet.
    EXPECT_EQ(EnvironmentCandidates(folder), (std::vector<std::wstring> { folder + L"UiSet.ini" }));
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet03.ini", "[server]\r\nTYPE=test\r\n");
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet00.ini", "[server]\r\nTYPE=prod\r\n");
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet10.ini", "[server]\r\nTYPE=no\r\n");
    auto choices = EnvironmentChoices(folder);
    // Three choices: the default, 00 and 03. UiSet10.ini is left out because only one digit after
    // the 0 is looked for, and the order follows the number although 03 was written first.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].path, folder + L"UiSet.ini");
    EXPECT_EQ(choices[0].label, L""); // missing file: an empty label
    EXPECT_EQ(choices[1].path, folder + L"UiSet00.ini");
    EXPECT_EQ(choices[1].label, L"prod");
    EXPECT_EQ(choices[2].label, L"test");
    for (int i = 0; i < 10; ++i)
        apptest::TempHome::WriteFile(m_home.Root() / "prog" / ("UiSet0" + std::to_string(i) + ".ini"), "");
    // The default plus UiSet00.ini to UiSet09.ini makes 11; UiSet10.ini is still there and still
    // not counted.
    EXPECT_EQ(EnvironmentCandidates(folder).size(), 11u);
}

TEST_F(Environment, OnlyTheDefaultFileAsksNothing)
{
    bool asked = false;
    SetEnvironmentChooser([&](const std::vector<StEnvironmentChoice>&) {
        asked = true;
        return std::wstring();
    });
    // Only the default file exists, so there is nothing to choose between and the callback must
    // stay unused.
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet.ini", "[server]\r\nTYPE=x\r\n");
    SelectEnvironmentIn(Folder(m_home));
    EXPECT_FALSE(asked);
    EXPECT_EQ(EnvironmentFile(), m_savedFile);
}

TEST_F(Environment, AChoiceOfAnExistingFileBecomesCurrentAndOthersKeepTheDefault)
{
    const std::wstring folder = Folder(m_home);
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet03.ini", "[server]\r\nTYPE=test\r\n");
    // The default file is missing: choosing it keeps the default path; closing keeps it too.
    for (std::wstring pick : { folder + L"UiSet.ini", std::wstring() }) {
        SetEnvironmentChooser([&](const std::vector<StEnvironmentChoice>& c) {
            // The missing default and UiSet03.ini. Having a numbered file is what makes the
            // question come up at all.
            EXPECT_EQ(c.size(), 2u);
            return pick;
        });
        SelectEnvironmentIn(folder);
        EXPECT_EQ(EnvironmentFile(), m_savedFile);
    }
    // Index 1 is the first numbered file, since the default always stands at index 0.
    SetEnvironmentChooser([&](const std::vector<StEnvironmentChoice>& c) { return c[1].path; });
    SelectEnvironmentIn(folder);
    EXPECT_EQ(EnvironmentFile(), folder + L"UiSet03.ini");
}

TEST_F(Environment, WithoutAChooserTheDefaultStays)
{
    // A second candidate exists, so this reaches the point where a chooser would be asked, and
    // none is installed.
    apptest::TempHome::WriteFile(m_home.Root() / "prog" / "UiSet01.ini", "");
    SelectEnvironmentIn(Folder(m_home));
    EXPECT_EQ(EnvironmentFile(), m_savedFile);
}

// An address book held in memory. The tests change location directly to imitate a stored value,
// and that does not count as a write.
class FakeAddressBook : public IServerAddressBook {
public:
    std::string GetLocationServer() override { return location; }
    void SetLocationServer(const std::string& address) override
    {
        location = address;
        ++locationWrites;
    }
    std::string GetServiceAddress(int32_t kind) override
    {
        auto it = table.find(kind);
        return it == table.end() ? std::string() : it->second;
    }
    std::string location;
    int locationWrites { 0 };
    std::map<int32_t, std::string> table;
};

TEST_F(Environment, ServerAddressesWithoutAnSdk)
{
    EXPECT_EQ(GetServerAddress(0), DefaultLocationServer());
    // Compares the last four characters, so the default address has to be at least that long; with
    // a shorter one substr would throw.
    EXPECT_EQ(DefaultLocationServer().substr(DefaultLocationServer().size() - 4), L":443");
    for (int kind : { 8, 10, 13, 14, 99, -1 })
        EXPECT_EQ(GetServerAddress(kind), L"") << kind;
    // A source that is installed but gives no book must behave like having no source.
    SetServerAddressBookSource([] { return nullptr; });
    EXPECT_EQ(GetServerAddress(0), DefaultLocationServer());
}

TEST_F(Environment, ServerAddressesFromTheSdkPassKindsThrough)
{
    auto book = std::make_shared<FakeAddressBook>();
    book->table = { { 8, "https://groups.local:1" }, { 10, "https://update.local" }, { 99, "odd" } };
    SetServerAddressBookSource([book] { return book; });
    // A fresh installation: the default, stored back; a later call finds it stored.
    EXPECT_EQ(GetServerAddress(0), DefaultLocationServer());
    EXPECT_EQ(book->location, UiLib::WideToUtf8(DefaultLocationServer()));
    EXPECT_EQ(GetServerAddress(0), DefaultLocationServer());
    // The first call found an empty location and wrote the default back. The second read the
    // stored value, so the count stays at 1.
    EXPECT_EQ(book->locationWrites, 1);
    book->location = "loc.local:8443";
    EXPECT_EQ(GetServerAddress(0), L"loc.local:8443");
    EXPECT_EQ(GetServerAddress(8), L"https://groups.local:1");
    EXPECT_EQ(GetServerAddress(10), L"https://update.local");
    EXPECT_EQ(GetServerAddress(99), L"odd");
    // Kind 12 is not in the table. The book's empty text comes through, and the default is not put
    // in its place as it is for kind 0.
    EXPECT_EQ(GetServerAddress(12), L"");
}

} // namespace
