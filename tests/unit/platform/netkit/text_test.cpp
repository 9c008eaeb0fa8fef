#include "platform/netkit/base64.h"
#include "platform/netkit/charset.h"
#include "platform/netkit/log.h"
#include "platform/netkit/url.h"

#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

TEST(Url, EncodesEverythingButUnreserved)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        { "room-1_a.b~", "room-1_a.b~" },
        { "a/b?c#d&e=f g", "a%2Fb%3Fc%23d%26e%3Df%20g" },
        { "..", ".." },
        { "x\r\nHost: evil", "x%0D%0AHost%3A%20evil" },
        { "中", "%E4%B8%AD" },
        { "%41", "%2541" },
    };
    for (const Row& r : rows) {
        EXPECT_EQ(netkit::UrlEncode(r.in), r.out) << r.in;
        EXPECT_EQ(netkit::UrlDecode(r.out), r.in) << r.out;
    }
    EXPECT_EQ(netkit::UrlDecode("a+b%2"), "a+b%2");
    EXPECT_EQ(netkit::UrlDecode("a+b%zz", true), "a b%zz");
}

TEST(Url, NormalizesTargetsAndRefusesLineBreaks)
{
    struct Row {
        const char* in;
        bool ok;
        const char* out;
    } rows[] = {
        { "/1.0/auth", true, "/1.0/auth" },
        { "/1.0/rooms/a b/token?x=1&y=%2F", true, "/1.0/rooms/a%20b/token?x=1&y=%2F" },
        { "/list?name=中#frag", true, "/list?name=%E4%B8%AD%23frag" },
        { "/a\"<>", true, "/a%22%3C%3E" },
        { "/bad\r\nX: y", false, "" },
        { "/nl\n", false, "" },
        { "relative", false, "" },
        { "", false, "" },
    };
    for (const Row& r : rows) {
        std::string out;
        EXPECT_EQ(netkit::NormalizeTarget(r.in, out), r.ok) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
    std::string nul("/a\0b", 4);
    std::string out;
    EXPECT_FALSE(netkit::NormalizeTarget(nul, out));
    EXPECT_TRUE(netkit::HasLineBreakOrNul(nul));
}

TEST(Charset, ConvertsGbkBothWays)
{
    const std::string utf8 = "中文abc";
    const std::string gbk = "\xD6\xD0\xCE\xC4" "abc";
    std::string out;
    ASSERT_TRUE(netkit::Utf8ToGbk(utf8, out));
    EXPECT_EQ(out, gbk);
    ASSERT_TRUE(netkit::GbkToUtf8(gbk, out));
    EXPECT_EQ(out, utf8);
    // A broken sequence or an unknown charset fails and leaves nothing half-done.
    EXPECT_FALSE(netkit::GbkToUtf8("\xD6", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(netkit::ConvertCharset("no-such-charset", "utf-8", "x", out));
    // Longer than one conversion buffer.
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "中";
    ASSERT_TRUE(netkit::Utf8ToGbk(big, out));
    EXPECT_EQ(out.size(), 10000u);
}

TEST(Log, LinesCarryFileLineAndQualifiedName)
{
    testsupport::OutputCapture capture;
    std::vector<netkit::LogLevel> levels;
    auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) { levels.push_back(r.level); });
    int line = __LINE__ + 1;
    NETKIT_LOG_ERROR("mtsdk::NetWorker::post", "status=%s info=%s", "-1", "requet failed");
    NETKIT_LOG_INFO("a::B::c", "info %d", 1);
    NETKIT_LOG_DEBUG(103, 2, "kivo::ws_writer::send_frame", "write ok, size=%d", 5); // section off
    netkit::SetDebugSection(103, 2);
    NETKIT_LOG_DEBUG(103, 2, "kivo::ws_writer::send_frame", "write ok, size=%d", 6);
    NETKIT_LOG_DEBUG(103, 3, "kivo::ws_writer::send_frame", "too verbose");
    netkit::SetLogHook(previous);
    EXPECT_EQ(capture.Debug(),
        "text_test.cpp(" + std::to_string(line) + ") mtsdk::NetWorker::post: status=-1 info=requet failed\n"
        "text_test.cpp(" + std::to_string(line + 1) + ") a::B::c: info 1\n"
        "text_test.cpp(" + std::to_string(line + 4) + ") kivo::ws_writer::send_frame: write ok, size=6\n");
    EXPECT_EQ(levels, (std::vector<netkit::LogLevel> { netkit::LogLevel::Error, netkit::LogLevel::Info, netkit::LogLevel::Debug }));
}

TEST(Log, ALineIsCutAtFourKilobytesOnACharacterBoundaryAndSaysItsSize)
{
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::string chinese = std::string(4095, 'a') + "\xe4\xb8\xad" + "tail"; // 中 across the cut
    const Case cases[] = {
        { "4096 bytes stay whole", std::string(4096, 'x'), std::string(4096, 'x') },
        { "100 MB of one message", std::string(100u << 20, 'y'), std::string(4096, 'y') + "... (104857600 bytes)" },
        { "a character across the cut", chinese, std::string(4095, 'a') + "... (4102 bytes)" },
    };
    for (const Case& c : cases) {
        testsupport::OutputCapture capture;
        std::string seen;
        auto previous = netkit::SetLogHook([&](const netkit::LogRecord& r) { seen = r.text; });
        NETKIT_LOG_ERROR("kivo::reader::read_message", "%s", c.text.c_str());
        netkit::SetLogHook(previous);
        EXPECT_EQ(seen, c.expected) << c.what;
        const std::string debug = capture.Debug();
        EXPECT_NE(debug.find(": " + c.expected + "\n"), std::string::npos) << c.what;
        EXPECT_LE(debug.size(), 4096u + 200u) << c.what;
    }
}

TEST(Log, WritesItsOwnFileWhenOpened)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("netkit_log_" + std::to_string(::getpid()));
    std::filesystem::path file = dir / "sub" / "kit.log";
    ASSERT_TRUE(netkit::OpenLogFile(file.string()));
    NETKIT_LOG_WARN("x::Y::z", "to the file");
    netkit::CloseLogFile();
    std::ifstream f(file);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find("x::Y::z: to the file\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove_all(dir);
}

TEST(LogDeath, FatalLogsAndEndsTheProcess)
{
    EXPECT_DEATH(NETKIT_LOG_FATAL("global::db_table::where", "cond_field_name(%s) hasn't been used yet!", "msgid"),
        "global::db_table::where: cond_field_name\\(msgid\\) hasn't been used yet!");
}

TEST(Base64, StrictDecodeTakesOnlyWholePaddedTexts)
{
    struct Row {
        const char* text;
        bool ok;
        std::string bytes;
    } rows[] = {
        { "", true, "" },
        { "YWJj", true, "abc" },
        { "YWI=", true, "ab" },
        { "YQ==", true, "a" },
        { "+/8A", true, std::string("\xFB\xFF\x00", 3) },
        { "YWJjYQ==", true, "abca" },
        { "=", false, "" },                // a lone "="
        { "====", false, "" },
        { "Y===", false, "" },             // three pads
        { "YQ==YWJj", false, "" },         // padding in the middle
        { "YW=j", false, "" },             // a character after the padding
        { "YWJ", false, "" },              // not a multiple of four
        { "YWJjYQ", false, "" },
        { "YW*j", false, "" },             // outside the alphabet
        { "-_8A", false, "" },             // the URL alphabet
        { "YWJj\nYWJj", false, "" },       // no line breaks
        { "YWJj ", false, "" },
    };
    for (const Row& r : rows) {
        auto decoded = netkit::Base64DecodeStrict(r.text);
        EXPECT_EQ(decoded.has_value(), r.ok) << r.text;
        if (decoded) {
            EXPECT_EQ(*decoded, r.bytes) << r.text;
        }
    }
    // What the encoder writes, the strict decoder takes back whole.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (size_t n = 0; n <= 4; ++n)
        EXPECT_EQ(netkit::Base64DecodeStrict(netkit::Base64Encode(all.substr(0, n))), all.substr(0, n));
    EXPECT_EQ(netkit::Base64DecodeStrict(netkit::Base64Encode(all)), all);
}
