/*
 * Checks how the words of a command line fill a StCmdLine record, and how instance pipe names are
 * formed. The parser cases run as a table: each text is parsed into a new record and compared with
 * one built by Fields. A further test parses several texts into one record, because what an
 * earlier call stored has to survive a later one. The digest behind the pipe names is compared
 * with what Python's hashlib prints, so these tests need a Python interpreter they can run.
 */
#include "app/cmd_line.h"
#include "app/instance.h"

#include "app_test_support.h"

#include "uilib/base/text.h"

#include <gtest/gtest.h>

namespace {

// One parser case. The words in what are printed when the case fails, since Same itself only
// answers yes or no.
struct ParseRow {
    const char* what;
    const wchar_t* text;
    StCmdLine expected;
};

// Builds an expected record from the named keys and leaves the other fields empty. A key that
// matches none of the eight names tested lands in cid, so a misspelled key fills cid instead of
// failing.
StCmdLine Fields(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> pairs)
{
    StCmdLine r;
    for (auto [key, value] : pairs) {
        std::wstring k = key;
        std::wstring* f = k == L"RUN" ? &r.RUN : k == L"roomid" ? &r.roomid : k == L"name" ? &r.name
            : k == L"code" ? &r.code : k == L"user" ? &r.user : k == L"passcode" ? &r.passcode
            : k == L"sid" ? &r.sid : k == L"uid" ? &r.uid : &r.cid;
        *f = value;
    }
    return r;
}

// Compares field by field. A field added to StCmdLine has to be added here and in Fields too, or
// the table would pass without looking at it.
bool Same(const StCmdLine& a, const StCmdLine& b)
{
    return a.RUN == b.RUN && a.roomid == b.roomid && a.name == b.name && a.code == b.code && a.user == b.user
        && a.passcode == b.passcode && a.sid == b.sid && a.uid == b.uid && a.cid == b.cid;
}

TEST(ParseCommandLine, FillsTheRecordAsATableOfCases)
{
    const ParseRow rows[] = {
        { "the restart mark alone", L"RUN=RESTART", Fields({ { L"RUN", L"RESTART" } }) },
        { "a link as the last word", L"/opt/bin/Velmora corvana://roomid=123&code=9&name=Li/",
            Fields({ { L"roomid", L"123" }, { L"code", L"9" }, { L"name", L"Li" } }) },
        { "every key", L"prog x://RUN=A&roomid=1&name=n&code=c&user=u&passcode=p&sid=s&uid=i&cid=k/",
            Fields({ { L"RUN", L"A" }, { L"roomid", L"1" }, { L"name", L"n" }, { L"code", L"c" }, { L"user", L"u" },
                { L"passcode", L"p" }, { L"sid", L"s" }, { L"uid", L"i" }, { L"cid", L"k" } }) },
        { "pairs without a slash set nothing: the first word is the program", L"/opt/Velmora roomid=1&code=2", {} },
        { "an encoded space splits the link into two words", L"prog x://roomid=1%20&code=2/", {} },
        { "percent-decoded values", L"prog x://name=%E6%9D%8E%41/", Fields({ { L"name", L"李A" } }) },
        { "a plus is a space, so it splits the words", L"prog x://name=a+b/", {} },
        { "the last repeated key wins", L"prog x://roomid=1&roomid=2/", Fields({ { L"roomid", L"2" } }) },
        { "two equals signs apart give three parts: ignored", L"prog x://roomid=1=2/", {} },
        { "adjacent equals signs count as one", L"prog x://roomid==5/", Fields({ { L"roomid", L"5" } }) },
        { "a key with nothing after its equals sign is ignored", L"prog x://roomid=/", {} },
        { "keys are case-sensitive and unknown ones ignored", L"prog x://RoomId=1&other=2&run=3/", {} },
        { "a slash at position 0 takes the first word", L"RUN=X /roomid=1/", Fields({ { L"RUN", L"X" } }) },
        { "slashes inside the pairs are removed", L"prog x://roomid=1/2&code=3/",
            Fields({ { L"roomid", L"12" }, { L"code", L"3" } }) },
        { "an empty text", L"", {} },
    };
    for (const ParseRow& row : rows) {
        // A new record for each row is needed because parsing does not clear fields: with a shared
        // one, the roomid of one case would show up in the next.
        StCmdLine record;
        ParseCommandLine(row.text, record);
        EXPECT_TRUE(Same(record, row.expected)) << row.what;
    }
}

TEST(ParseCommandLine, NeverEmptiesAFieldTheTextDoesNotCarry)
{
    StCmdLine record;
    ParseCommandLine(L"RUN=RESTART", record);
    ParseCommandLine(L"prog x://roomid=7/", record);
    ParseCommandLine(L"", record);
    // RUN comes from the first call and roomid from the second. The second text has no RUN and the
    // third has nothing at all, and neither wipes what was there.
    EXPECT_EQ(record.RUN, L"RESTART");
    EXPECT_EQ(record.roomid, L"7");
    EXPECT_EQ(KeysSetIn(record), (std::vector<std::string> { "RUN", "roomid" }));
    ClearAllButRun(record);
    EXPECT_EQ(KeysSetIn(record), (std::vector<std::string> { "RUN" }));
}

TEST(InstanceNames, Md5DigitsWithoutPaddingMatchPythonsHashlib)
{
    // Inputs chosen so that some digest bytes are below 0x10 (one digit each).
    const std::string inputs[] = { "", "Path:/opt/corvana/bin/Velmora;ProcessId=0", "abc", "Zelvo网络会议",
        "Path:/a;ProcessId=4242" };
    // Counts the inputs whose digest came out shorter than 32 digits. Without at least one of them
    // the comparison could not tell unpadded output from the usual padded form.
    int shortBytes = 0;
    for (const std::string& input : inputs) {
        std::string hex = Md5HexUnpadded(input);
        // The input reaches Python as a shell word in single quotes, so it must not contain a
        // single quote itself. The format '%x' writes a byte below 0x10 as one digit, which is the
        // form under test.
        std::string command = apptest::Python()
            + " -c \"import hashlib,sys; print(''.join('%x' % b for b in hashlib.md5(sys.argv[1].encode()).digest()))\" '"
            + input + "'";
        std::string expected = apptest::RunCapture(command);
        // Python's print ends its output with a line break, so one is added to our side.
        EXPECT_EQ(hex + "\n", expected) << input;
        // An MD5 digest has 16 bytes and each gives one or two digits, hence 16 to 32 characters.
        EXPECT_GE(hex.size(), 16u);
        EXPECT_LE(hex.size(), 32u);
        shortBytes += hex.size() < 32;
    }
    EXPECT_GT(shortBytes, 0) << "no input exercised a byte below 0x10";
}

TEST(InstanceNames, ByteTenGivesTheSingleDigitA)
{
    // md5("n31") is 0a 60 8b 15 ... 04 d7 (hashlib): "0a" is written "a", "04" is written "4".
    EXPECT_EQ(Md5HexUnpadded("n31"), "a608b15fdb3105742363fdecc164d7");
    // Here end='' suppresses the line break, so the two texts compare directly. Two of the 16
    // bytes are below 0x10, which leaves 32 - 2 = 30 digits.
    EXPECT_EQ(Md5HexUnpadded("n31"), apptest::RunCapture(apptest::Python()
        + " -c \"import hashlib; print(''.join('%x' % b for b in hashlib.md5(b'n31').digest()), end='')\""));
}

TEST(InstanceNames, PipeNamesDependOnTheProgramFileAndTheProcessId)
{
    std::wstring a0 = MakeInstancePipeNameFor(L"/opt/a/Velmora", 0);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // name begins with the pipe prefix.
    EXPECT_EQ(a0.rfind(L"\\\\.\\pipe\\", 0), 0u);
    EXPECT_EQ(a0, MakeInstancePipeNameFor(L"/opt/a/Velmora", 0));
    EXPECT_NE(a0, MakeInstancePipeNameFor(L"/opt/b/Velmora", 0));
    EXPECT_NE(a0, MakeInstancePipeNameFor(L"/opt/a/Velmora", 77));
    // Spells out the recipe: the path and the process id go into one text, and its unpadded digest
    // follows the prefix. MakePipeName, below, puts the given name there unchanged.
    EXPECT_EQ(a0, L"\\\\.\\pipe\\" + UiLib::Utf8ToWide(Md5HexUnpadded("Path:/opt/a/Velmora;ProcessId=0")));
    EXPECT_EQ(MakePipeName(L"ZelvoExternal"), L"\\\\.\\pipe\\ZelvoExternal");
}

} // namespace
