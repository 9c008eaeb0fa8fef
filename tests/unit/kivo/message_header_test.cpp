/*
 * Feeds header texts and setter calls to message_header and checks what comes back: the return
 * value, the typed getters, the stored lines and, where it matters, the captured log. The header
 * keeps its data twice, as text lines and as typed copies, and many expectations pin down where
 * the two may differ. Parsing is covered mainly by a table run in one loop, while single tests
 * cover lookup, writing, setting, reset and the builder's buffer. A LogCapture must exist before
 * the call whose log is checked, and Take empties it, so a check sees just the lines since the
 * previous Take.
 */
#include "kivo/message_builder.h"
#include "kivo/message_header.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using kivo::message_header;
using kivo_test::LogCapture;

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Copies the stored lines into a vector, so comparing it checks their order as well as their
// content.
Lines LinesOf(const message_header& header) { return { header.lines().begin(), header.lines().end() }; }

// Must give the same shape that LogCapture builds, since whole lines are compared.
std::string Parse(const char* text) { return std::string("error kivo::message_header::parse: ") + text; }
std::string Warn(const char* text) { return std::string("warning kivo::message_header::parse: ") + text; }

// One input and the state expected after parse. The last three members have defaults, so a row
// spells them out just when the text gets emptied or mid and ts are read as numbers.
struct ParseCase {
    const char* name;
    std::string text;
    bool ok;
    // -1 means no command was accepted. It may be 1101 although ok is false, when the cmd line was
    // read before the text turned out to be incomplete.
    int32_t cmd;
    // Also filled for failing rows: lines stored before the failure stay in the header.
    Lines lines;
    std::vector<std::string> logs;
    // True when parse must leave the caller's string empty, as for "cmd:1101\r\n\r\n". With "{}"
    // behind it the string must stay whole, header included.
    bool emptied { false };
    int64_t mid { -1 };
    int64_t ts { -1 };
};

// Built on the first call and shared afterwards. Each row is parsed into a fresh header, so rows
// can be added or moved without affecting one another.
const std::vector<ParseCase>& ParseCases()
{
    // Numbers are read in two ways: "cmd:12a" gives no command at all, while "mid:42abc" gives mid
    // 42 and keeps the line "42abc". The cmd 4294967297 is 2^32 + 1 and would become 1 if cut to
    // 32 bits, so its row proves the range check. An invalid line costs a warning but not the
    // parse: "ts:12:30" is dropped and the result stays true. In "cmd:1101\r\nid:a7" the last line
    // has no line end, so cmd is stored and id is not.
    static const std::vector<ParseCase> cases = {
        { "cmd 0 is no command", "cmd:0\r\n\r\n{}", false, -1, { { "cmd", "0" } }, { Parse("invalid cmd_=-1") } },
        { "a negative cmd is no command", "cmd:-5\r\n\r\n{}", false, -1, { { "cmd", "-5" } },
          { Parse("invalid cmd_=-1") } },
        { "a cmd with a letter is no command", "cmd:12a\r\n\r\n{}", false, -1, { { "cmd", "12a" } },
          { Parse("invalid cmd_=-1") } },
        { "blanks and tabs around key and value are trimmed", " cmd :\t1101 \r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, {} },
        { "keys are case-sensitive: Cmd is not cmd", "Cmd:1101\r\n\r\n{}", false, -1, { { "Cmd", "1101" } },
          { Parse("invalid cmd_=-1") } },
        { "Cmd beside cmd", "Cmd:7\r\ncmd:1101\r\n\r\n{}", true, 1101, { { "Cmd", "7" }, { "cmd", "1101" } }, {} },
        { "a time with a colon is an invalid line", "cmd:1101\r\nts:12:30\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, { Warn("invalid line=ts:12:30") } },
        { "two colons in a row split into one key and one value", "cmd:1101\r\nkey::value\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" }, { "key", "value" } }, {} },
        { "a key with nothing after the colon is an invalid line", "cmd:1101\r\nkey:\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, { Warn("invalid line=key:") } },
        { "a line without a colon is an invalid line", "cmd:1101\r\ngarbage\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, { Warn("invalid line=garbage") } },
        { "a value of blanks only is ignored quietly", "cmd:1101\r\nkey: \t \r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, {} },
        { "a key of blanks only is ignored quietly", "cmd:1101\r\n \t:value\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" } }, {} },
        { "mid 0 and ts -3 leave the typed copies unset", "cmd:1101\r\nmid:0\r\nts:-3\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" }, { "mid", "0" }, { "ts", "-3" } }, {} },
        { "mid -3 and ts 0 leave the typed copies unset", "cmd:1101\r\nmid:-3\r\nts:0\r\n\r\n{}", true, 1101,
          { { "cmd", "1101" }, { "mid", "-3" }, { "ts", "0" } }, {} },
        { "mid 42abc and ts 7x are read up to the first other character", "cmd:1101\r\nmid:42abc\r\nts:7x\r\n\r\n",
          true, 1101, { { "cmd", "1101" }, { "mid", "42abc" }, { "ts", "7x" } }, {}, true, 42, 7 },
        { "a later cmd line replaces the text but not a valid typed cmd", "cmd:1101\r\ncmd:0\r\n\r\n{}", true, 1101,
          { { "cmd", "0" } }, {} },
        { "a cmd beyond int32 is no command", "cmd:4294967297\r\n\r\n{}", false, -1, { { "cmd", "4294967297" } },
          { Parse("invalid cmd_=-1") } },
        { "lines may end with LF only", "cmd:1101\nid:a7\n\n{\"body\":1}", true, 1101,
          { { "cmd", "1101" }, { "id", "a7" } }, {} },
        { "a header without body empties the text", "cmd:1101\r\n\r\n", true, 1101, { { "cmd", "1101" } }, {},
          true },
        { "a text that ends before the empty line", "cmd:1101\r\nid:a7", false, 1101,
          { { "cmd", "1101" } }, { Parse("invalid data=cmd:1101\r\nid:a7") } },
        { "a text whose last header line has no empty line after it", "cmd:1101\r\n", false, 1101,
          { { "cmd", "1101" } }, { Parse("invalid data=cmd:1101\r\n") }, true },
        { "an empty line before any valid line", "\r\n{}", false, -1, {}, { Parse("no valid data line in=\r\n{}") } },
        { "only invalid lines before the empty line", "garbage\r\n\r\n{}", false, -1, {},
          { Warn("invalid line=garbage"), Parse("no valid data line in=garbage\r\n\r\n{}") } },
        { "an empty text", "", false, -1, {}, { Parse("invalid data=") } },
    };
    return cases;
}

} // namespace

TEST(MessageHeader, ParsesTheTableOfTexts)
{
    // One capture serves all rows; the Take in each pass leaves it empty for the next row.
    LogCapture log;
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        message_header header;
        // parse may empty its argument, so it works on a copy and c.text stays available for the
        // comparison below.
        std::string text = c.text;
        EXPECT_EQ(header.parse(text), c.ok);
        EXPECT_EQ(header.get_cmd(), c.cmd);
        EXPECT_EQ(LinesOf(header), c.lines);
        EXPECT_EQ(log.Take(), c.logs);
        EXPECT_EQ(text, c.emptied ? std::string() : c.text);
        EXPECT_EQ(header.get_mid(), c.mid);
        EXPECT_EQ(header.get_ts(), c.ts);
    }
}

TEST(MessageHeader, ParseKeepsTheTypedCopiesOfTheKnownKeysAndEveryOtherLineByName)
{
    // subtype and from_uid are mixed in with the keys that have getters, to show that such lines
    // do not disturb the typed copies.
    std::string text = "cid:c1\r\ncmd:1101\r\nctype:txt\r\ndev:pc\r\nid:a7\r\nmid:5\r\nstype:json\r\nts:1700000000123\r\n"
                       "uid:u1\r\nsubtype:3\r\nfrom_uid:u9\r\n\r\n{\"body\":\"hi\"}";
    const std::string original = text;
    message_header header;
    ASSERT_TRUE(header.parse(text));
    EXPECT_EQ(text, original); // the body stays for the body readers
    EXPECT_EQ(header.get_cid(), "c1");
    EXPECT_EQ(header.get_ctype(), "txt");
    EXPECT_EQ(header.get_dev(), "pc");
    EXPECT_EQ(header.get_id(), "a7");
    EXPECT_EQ(header.get_mid(), 5);
    EXPECT_EQ(header.get_stype(), "json");
    // This value does not fit in 32 bits, so a narrower ts would fail here.
    EXPECT_EQ(header.get_ts(), 1700000000123);
    EXPECT_EQ(header.get_uid(), "u1");
    // get returns a null pointer for a key that is not stored, so this must stop the test before
    // the next line dereferences it. Unlike get_int, get takes the spelling as it is: "From_uid"
    // misses "from_uid".
    ASSERT_NE(header.get("from_uid"), nullptr);
    EXPECT_EQ(*header.get("from_uid"), "u9");
    EXPECT_EQ(header.get("From_uid"), nullptr);
}

// get_int lower-cases the requested key but not the stored ones, so "SubType" finds "subtype",
// while a line stored as "Cmd" cannot be reached through it.
TEST(MessageHeader, GetIntLowerCasesTheKeyAndTakesDigitsOnly)
{
    LogCapture log;
    std::string text = "Cmd:7\r\ncmd:1101\r\nsubtype:3\r\ntag:3x\r\nbig:99999999999\r\n\r\n";
    message_header header;
    ASSERT_TRUE(header.parse(text));

    int32_t value = -9;
    EXPECT_TRUE(header.get_int("CMD", value));
    EXPECT_EQ(value, 1101); // the lower-case line, never "Cmd"
    EXPECT_TRUE(header.get_int("SubType", value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(log.Take(), std::vector<std::string> {});

    // No line holds -9, so it reveals whether a failing call wrote to the output. The three
    // failures below must all leave it alone.
    value = -9;
    // A missing key fails quietly; a line that is there but is no int32 fails with a warning.
    EXPECT_FALSE(header.get_int("absent", value));
    EXPECT_EQ(log.Take(), std::vector<std::string> {});
    EXPECT_FALSE(header.get_int("TAG", value));
    // 99999999999 lies above the int32 maximum of 2147483647 and is refused rather than cut.
    EXPECT_FALSE(header.get_int("big", value));
    EXPECT_EQ(value, -9);
    EXPECT_EQ(log.Take(), (std::vector<std::string> {
                              "warning kivo::message_header::get_int: error=not int, name=tag, value=3x",
                              "warning kivo::message_header::get_int: error=not int, name=big, value=99999999999",
                          }));

    message_header onlyCapital;
    std::string capital = "Cmd:7\r\ncmd:1\r\n\r\n";
    ASSERT_TRUE(onlyCapital.parse(capital));
    // Drops the lower-case cmd line of the first parse. Had it survived, the get_int below would
    // find 1 and succeed.
    onlyCapital.reset();
    capital = "Cmd:7\r\n\r\n";
    EXPECT_FALSE(onlyCapital.parse(capital));
    EXPECT_FALSE(onlyCapital.get_int("CMD", value)); // "Cmd" is not found by any spelling
    log.Take();
}

TEST(MessageHeader, WritesItsLinesInByteOrderOfTheKeys)
{
    // The keys are set out of order on purpose. Output goes by byte value, so 'Z' (0x5A) comes
    // before 'c' (0x63).
    message_header header;
    header.set("uid", "u1").set("ts", "9").set_stype("json").set("mid", "5").set_id("a7").set("dev", "pc");
    header.set_ctype("txt").set_cmd(1101).set("cid", "c1").set("Zone", "upper case sorts first");
    // Old content shows that to_string replaces the string instead of appending to it.
    std::string out = "left over";
    EXPECT_EQ(&header.to_string(out), &out);
    EXPECT_EQ(out, "Zone:upper case sorts first\r\ncid:c1\r\ncmd:1101\r\nctype:txt\r\ndev:pc\r\nid:a7\r\nmid:5\r\n"
                   "stype:json\r\nts:9\r\nuid:u1\r\n\r\n");

    message_header example;
    example.set_cmd(1101).set_id("a7").set("uid", "u1");
    EXPECT_EQ(example.to_string(out), "cmd:1101\r\nid:a7\r\nuid:u1\r\n\r\n");

    // What is written parses back to the same lines.
    message_header again;
    // The added body makes this a complete message, as parse would otherwise empty the text.
    std::string text = header.to_string(out) + "{}";
    ASSERT_TRUE(again.parse(text));
    EXPECT_EQ(LinesOf(again), LinesOf(header));
    EXPECT_EQ(again.get_cmd(), 1101);
    EXPECT_EQ(again.get_id(), "a7");
}

TEST(MessageHeader, SetWritesNoLineForAnEmptyKeyOrValueAndSetCmdNoneForANumberBelowOne)
{
    message_header header;
    header.set("tag", "").set("", "value").set_id("").set_ctype("");
    header.set_cmd(0).set_cmd(-3);
    EXPECT_EQ(LinesOf(header), Lines {});
    EXPECT_EQ(header.get_cmd(), -1);

    // A number below one is ignored and does not clear the command, so 1101 remains.
    header.set_cmd(1101).set_cmd(0);
    EXPECT_EQ(header.get_cmd(), 1101);
    header.set("tag", "a").set("tag", "b");
    EXPECT_EQ(LinesOf(header), (Lines { { "cmd", "1101" }, { "tag", "b" } }));

    // set touches the line only, never the typed copies.
    header.set("id", "x7").set("mid", "12");
    EXPECT_EQ(header.get_id(), "");
    EXPECT_EQ(header.get_mid(), -1);
}

// A value such as "u1\r\ncmd:9999" written as it stands would read back as two lines, the second
// one a new cmd. CR and LF are therefore refused even alone, in keys as well as values.
TEST(MessageHeader, SetRefusesALineBreakInAKeyOrValueSoNoLineIsAdded)
{
    struct Case {
        const char* what;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        { "CR LF in a value", "to", "u1\r\ncmd:9999" },
        { "LF alone in a value", "to", "u1\ncmd:9999" },
        { "CR alone in a value", "to", "u1\rcmd:9999" },
        { "line break in a key", "to\r\ncmd", "9999" },
    };
    for (const Case& c : cases) {
        // A new capture for each row, so the count at the end belongs to this row alone.
        LogCapture log;
        message_header header;
        header.set_cmd(1101).set(c.key, c.value).set_id("7\r\nuid:x");
        EXPECT_EQ(LinesOf(header), (Lines { { "cmd", "1101" } })) << c.what;
        EXPECT_EQ(header.get_id(), "") << c.what;
        std::string out;
        EXPECT_EQ(header.to_string(out), "cmd:1101\r\n\r\n") << c.what;
        // One line for the refused set and one for the refused set_id.
        EXPECT_EQ(log.Take().size(), 2u) << c.what;
    }
    // A well-formed value is kept as before.
    message_header plain;
    plain.set_cmd(1101).set("to", "u1").set_id("7");
    EXPECT_EQ(LinesOf(plain), (Lines { { "cmd", "1101" }, { "id", "7" }, { "to", "u1" } }));
}

// Both the cmd line and the typed copy must be valid. Line "0" with copy 5 fails, and so does line
// "1101" with copy -1. The log shows the typed copy, hence cmd=5 for the replaced line.
TEST(MessageHeader, ToStringWithoutAValidCmdLogsAndGivesAnEmptyText)
{
    LogCapture log;
    std::string out = "left over";

    message_header none;
    none.set_id("a7");
    EXPECT_EQ(none.to_string(out), "");

    // The written "cmd" line is what counts: a set that replaced it is refused too.
    message_header replaced;
    replaced.set_cmd(5).set("cmd", "0");
    out = "left over";
    EXPECT_EQ(replaced.to_string(out), "");

    message_header lineOnly;
    lineOnly.set("cmd", "1101");
    EXPECT_EQ(lineOnly.to_string(out), "");

    EXPECT_EQ(log.Take(), (std::vector<std::string> {
                              "error kivo::message_header::to_string: invalid cmd=-1",
                              "error kivo::message_header::to_string: invalid cmd=5",
                              "error kivo::message_header::to_string: invalid cmd=-1",
                          }));
}

TEST(MessageHeader, ResetGivesTheIdMinusOneWhileAFreshHeaderHasAnEmptyId)
{
    message_header header;
    EXPECT_EQ(header.get_id(), "");
    std::string text = "cid:c\r\ncmd:1101\r\nctype:t\r\ndev:d\r\nid:a7\r\nmid:5\r\nstype:s\r\nts:9\r\nuid:u\r\n\r\n";
    ASSERT_TRUE(header.parse(text));
    header.reset();
    EXPECT_EQ(header.get_id(), "-1");
    EXPECT_EQ(header.get_cmd(), -1);
    EXPECT_EQ(header.get_mid(), -1);
    EXPECT_EQ(header.get_ts(), -1);
    // The joined text is empty just when each of the five parts is.
    EXPECT_EQ(header.get_cid() + header.get_ctype() + header.get_dev() + header.get_stype() + header.get_uid(), "");
    EXPECT_EQ(LinesOf(header), Lines {});

    // A received message without an "id" line keeps the -1 of the reset.
    text = "cmd:1101\r\n\r\n{}";
    ASSERT_TRUE(header.parse(text));
    EXPECT_EQ(header.get_id(), "-1");
}

// A caller's string comes back untouched, while a null pointer selects the builder's own string,
// cleared on each such call. A reference from an earlier call therefore loses its content: own and
// again are the same object, and "first message" is gone.
TEST(MessageBuilder, GivesTheCallersBufferOrItsOwnEmptied)
{
    kivo::message_builder builder;
    std::string mine = "kept";
    EXPECT_EQ(&builder.get_buffer(&mine), &mine);
    EXPECT_EQ(mine, "kept");

    std::string& own = builder.get_buffer(nullptr);
    EXPECT_EQ(own, "");
    own = "first message";
    std::string& again = builder.get_buffer(nullptr);
    EXPECT_EQ(&again, &own);
    EXPECT_EQ(again, "");
}
