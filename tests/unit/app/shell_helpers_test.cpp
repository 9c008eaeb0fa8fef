#include "app/base64.h"
#include "app/qr_bitmap.h"
#include "app/shell_helpers.h"

#include "app_test_support.h"
#include "platform/ui/types.h"
#include "tests/support/capture.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using apptest::GlobalBusThread;
using apptest::Recorder;
using apptest::Python;
using apptest::RunCapture;
using apptest::TempHome;
namespace fs = std::filesystem;


TEST(SplitText, AppendsTheNonEmptyRunsBetweenAnyOfTheDelimiters)
{
    const std::tuple<const wchar_t*, const wchar_t*, std::vector<std::wstring>> rows[] = {
        { L"a,,b;c", L",;", { L"a", L"b", L"c" } },
        { L";;", L";", {} },
        { L"", L" ", {} },
        { L"  two  words ", L" ", { L"two", L"words" } },
        { L"whole", L"", { L"whole" } },
    };
    for (const auto& [text, delimiters, runs] : rows) {
        std::vector<std::wstring> out { L"before" };
        SplitText(text, delimiters, out);
        std::vector<std::wstring> expected { L"before" };
        expected.insert(expected.end(), runs.begin(), runs.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(ShareCommand, TheShareAnswerArrivesAsNoteFlagAndWindow)
{
    testsupport::MessageBoxRecorder boxes;
    GlobalBusThread thread;
    Recorder<std::pair<bool, ui::HWND>> arrived;
    thread.Listen(kTopicShareSelectResult, [&arrived](bool note, ui::HWND window) { arrived.Add({ note, window }); });

    struct Row {
        const wchar_t* text;
        bool handled;
        bool note;
        ui::HWND window;
    };
    const Row rows[] = {
        { L"SHARE", true, true, 0 },
        { L"SHARE NOTE=0 HWND=132", true, false, 132 },
        { L"SHAREX HWND=1", false, false, 0 },
        { L"", false, false, 0 },
        { L"share HWND=1", false, false, 0 },
        { L"SHARE  HWND=5", true, true, 5 },
        { L"SHARE HWND=", true, true, 0 },
        { L"  SHARE NOTE=7", true, true, 0 },
        { L"SHARE NOTE=abc HWND=12x", true, false, 12 },
        { L"SHARE HWND=1 HWND=2 OTHER=3 junk", true, true, 2 },
        { L"SHARE HWND=1=2", true, true, 0 },
        { L"SHARE HWND=99999999999", true, true, 2147483647 },
    };
    std::vector<std::pair<bool, ui::HWND>> expected;
    for (const Row& row : rows) {
        EXPECT_EQ(HandleShareCommand(row.text), row.handled) << UiLib::WideToUtf8(row.text);
        if (row.handled)
            expected.push_back({ row.note, row.window });
    }
    EXPECT_EQ(arrived.WaitFor(expected.size()), expected);
    thread.RunHere([] {}); // every delivery queued so far has run
    EXPECT_EQ(arrived.Now(), expected) << "a text that is no share answer publishes nothing";
    EXPECT_TRUE(boxes.Boxes().empty()) << "the published types are the listener's";
}

TEST(RestartRequest, SetsThePendingFlagAndAsksTheMeetingToEnd)
{
    testsupport::MessageBoxRecorder boxes;
    GlobalBusThread thread;
    Recorder<std::string> arrived;
    thread.Listen(kTopicQuitConferenceAndClear, [&arrived](int32_t code) { arrived.Add("clear " + std::to_string(code)); });
    thread.Listen(kTopicQuitConference, [&arrived](bool quit) { arrived.Add(quit ? "quit true" : "quit false"); });

    RestartPending = false;
    QuitConferenceForRestart();
    EXPECT_TRUE(RestartPending);
    EXPECT_EQ(arrived.WaitFor(2), (std::vector<std::string> { "clear 1025", "quit true" }));
    EXPECT_TRUE(boxes.Boxes().empty());
    RestartPending = false;
}

TEST(SignalText, BadGoodAndNormalForEverythingElse)
{
    EXPECT_EQ(SignalText(0x5001), "Bad");
    EXPECT_EQ(SignalText(0x5003), "Good");
    EXPECT_EQ(SignalText(0x5002), "Normal");
    EXPECT_EQ(SignalText(0), "Normal");
    EXPECT_EQ(SignalText(-1), "Normal");
}

TEST(LayoutCellCount, TheCellsOfEveryModeAndNoneOutsideThem)
{
    const int32_t cells[] = { 0, 1, 2, 3, 4, 6, 8, 9, 13, 16, 10, 16, 0 };
    for (uint16_t mode = 0; mode <= 12; ++mode)
        EXPECT_EQ(LayoutCellCount(mode), cells[mode]) << "mode " << mode;
    EXPECT_EQ(LayoutCellCount(0xFFFF), 0);
}

TEST(Base64, EncodesWithPaddingAndDecodesUpToTheFirstForeignByte)
{
    const std::pair<std::string, std::string> encodings[] = {
        { "abc", "YWJj" }, { "ab", "YWI=" }, { "a", "YQ==" }, { "", "" },
        { std::string("\x80\xFF\x00", 3), "gP8A" }, { "\xFB\xFF", "+/8=" },
    };
    for (const auto& [bytes, text] : encodings) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
    const std::pair<std::string, std::string> decodings[] = {
        { "YWI=junk", "ab" },
        { "YWJj YWJj", "abc" },      // a blank ends it as "=" does
        { "YWJj\r\nYWJj", "abc" },
        { "\x80YWJj", "" },          // a first byte of 128 or above gives nothing
        { "YWJj\xC3\xA9YWJj", "abc" },
        { "YWJjZA", "abcd" },        // a last group of two gives one byte
        { "YWJjZGU", "abcde" },      // of three, two
        { "YWJjZ", "abc" },          // of one, none
        { "-_", "" },                // the URL alphabet is not this one
    };
    for (const auto& [text, bytes] : decodings)
        EXPECT_EQ(Base64Decode(text), bytes) << text;

    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    // Python's own encoder agrees.
    EXPECT_EQ(RunCapture(Python() + " -c \"import base64;print(base64.b64encode(bytes(range(256))).decode(),end='')\""),
        Base64Encode(all));
}

std::string ReadBmpHeaderWithPython(const fs::path& file)
{
    return RunCapture(Python() + " -c \"import struct,sys\n"
                      "d=open(sys.argv[1],'rb').read()\n"
                      "print(len(d), struct.unpack('<2sIHHIIiiHHIIiiII', d[:54]), d[54:57].hex(), end='')\" '"
        + file.string() + "'");
}

TEST(QrBitmap, ASmallCodeGivesA168PixelSquareThatAReaderDecodes)
{
    TempHome home;
    std::vector<uint8_t> bitmap;
    MakeQrBitmap("Corvana", bitmap); // 7 bytes: version 1 at level H, 21 modules
    ASSERT_EQ(bitmap.size(), 84'726u);
    const fs::path file = home.Root() / "code.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bitmap.data()),
        static_cast<std::streamsize>(bitmap.size()));
    EXPECT_EQ(ReadBmpHeaderWithPython(file),
        "84726 (b'BM', 84726, 0, 0, 54, 40, 168, -168, 1, 24, 0, 0, 0, 0, 0, 0) 000000");
    EXPECT_EQ(RunCapture("zbarimg --raw -q '" + file.string() + "' 2>/dev/null"), "Corvana\n");
}

TEST(QrBitmap, ALongerTextTakesALargerCodeAndTooLongATextLeavesTheOutput)
{
    TempHome home;
    const std::string link = "https://127.0.0.1:8443/join?roomid=123456789&passcode=ab12";
    std::vector<uint8_t> bitmap;
    MakeQrBitmap(link, bitmap);
    ASSERT_GT(bitmap.size(), 84'726u);
    const fs::path file = home.Root() / "link.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bitmap.data()),
        static_cast<std::streamsize>(bitmap.size()));
    EXPECT_EQ(RunCapture("zbarimg --raw -q '" + file.string() + "' 2>/dev/null"), link + "\n");

    testsupport::OutputCapture output;
    std::vector<uint8_t> untouched { 1, 2, 3 };
    MakeQrBitmap(std::string(4000, 'x'), untouched);
    EXPECT_EQ(untouched, (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(output.Stdout(), "NULL returned\n");
}

} // namespace
