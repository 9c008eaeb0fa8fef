/*
 * Tests the file, path, resource, text and trace helpers against real files and environment
 * variables. File tests run in a new folder that is deleted afterwards, and guards change
 * variables such as HOME, TMPDIR and TZ for one scope. Helpers that would show a folder or print
 * debug text are watched through a hook or an output capture. Most failures are reported as an
 * empty string, a zero or no change, so many checks pair a good input with a missing or empty one.
 */
#include "uilib/base/auto_trace.h"
#include "uilib/base/file_helpers.h"
#include "uilib/base/small_text.h"
#include "uilib/base/text.h"

#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace UiLib;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // A null value removes the variable for the scope instead of setting it.
    EnvGuard(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied into a string, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
        // The C library keeps its own copy of the time zone, so it has to be told once TZ is back.
        // The constructor does not do this; a test that sets TZ calls tzset itself.
        tzset();
    }

private:
    std::string m_name;
    // Empty optional means the variable was not set, which is different from set to an empty text.
    std::optional<std::string> m_old;
};

// A file that cannot be opened reads as empty, so an expected empty result does not prove that the
// file exists.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next line runs. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder per test, removed afterwards.
class FileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The GUID in the name keeps tests and parallel runs out of each other's folders.
        m_dir = fs::temp_directory_path() / ("corvana-files-" + NewGuidString());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::wstring W(const fs::path& p) const { return Utf8ToWide(p.string()); }
    std::wstring Dir() const { return W(m_dir) + L"/"; }
    fs::path m_dir;
};

TEST(ModulePaths, ProgramFileAndFolder)
{
    std::wstring path = GetModulePath();
    std::wstring dir = GetModuleDir();
    EXPECT_EQ(Utf8ToWide(fs::read_symlink("/proc/self/exe").string()), path);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'/');
    // The program must be built under the name uilib_tests for this to hold.
    EXPECT_EQ(dir + L"uilib_tests", path);
}

using KnownFolders = FileFixture;

TEST_F(KnownFolders, XdgFoldersWithTrailingSlash)
{
    const std::string home = m_dir.string();
    fs::create_directories(m_dir / "cfg");
    WriteBytes(m_dir / "cfg" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n");
    // The guards are undone in reverse order. That matters for XDG_DATA_HOME, which is guarded
    // three times here: each guard restores what the one before it had set.
    EnvGuard h("HOME", home.c_str());
    EnvGuard c("XDG_CONFIG_HOME", (home + "/cfg").c_str());
    EnvGuard d("XDG_DATA_HOME", nullptr);
    // The Documents line shows $HOME being expanded and the Pictures line an absolute path. Videos
    // has no line in the file and falls back to a folder under HOME.
    struct Case {
        int csidl;
        std::string folder;
    } cases[] = {
        { kCsidlLocalAppData, home + "/.local/share/" },
        { kCsidlLocalAppData | 0x8000, home + "/.local/share/" }, // the "create" flag is ignored
        { kCsidlAppData, home + "/cfg/" },
        { kCsidlPersonal, home + "/Dokumente/" },
        { kCsidlMyPictures, "/srv/pics/" },
        { kCsidlMyVideo, home + "/Videos/" },
        { kCsidlDesktopDirectory, home + "/Desktop/" },
        { kCsidlProfile, home + "/" },
        { 0x7F, "/" }, // unknown: the failed query's text
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetShellFolder(c.csidl), Utf8ToWide(c.folder)) << c.csidl;
    EnvGuard d2("XDG_DATA_HOME", "/var/data");
    EXPECT_EQ(GetShellFolder(kCsidlLocalAppData), L"/var/data/");
    // A relative path is not accepted, so the result is the default under HOME, as if the variable
    // were unset.
    EnvGuard d3("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(GetShellFolder(kCsidlLocalAppData), Utf8ToWide(home + "/.local/share/"));
}

TEST(TempDir, FromTmpdirOrTmp)
{
    {
        EnvGuard t("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(GetTempDir(), L"/var/tmp/x/");
    }
    EnvGuard t("TMPDIR", nullptr);
    EXPECT_EQ(GetTempDir(), L"/tmp/");
}

using AppendFiles = FileFixture;

TEST_F(AppendFiles, Utf8AndUtf16Appends)
{
    const fs::path utf8 = m_dir / "trace.log";
    AppendTextToFile(W(utf8), L"ab");
    AppendTextToFile(W(utf8), L"c");
    EXPECT_EQ(ReadBytes(utf8), "abc");
    AppendTextToFile(W(utf8), L"\u4E2D");
    EXPECT_EQ(ReadBytes(utf8), "abc\xE4\xB8\xAD");

    const fs::path utf16 = m_dir / "wide.txt";
    AppendToFile(W(utf16), L"A");
    AppendToFile(W(utf16), L"\u4E2D\U0001F600");
    // Two bytes per unit, low byte first, without a byte order mark. U+1F600 needs the pair D83D
    // DE00. The length 8 is given because the bytes include zeros.
    EXPECT_EQ(ReadBytes(utf16), std::string("A\0\x2D\x4E\x3D\xD8\x00\xDE", 8));

    // An empty path, or a folder that does not exist, writes nothing anywhere.
    AppendTextToFile(L"", L"x");
    AppendToFile(L"", L"x");
    AppendTextToFile(W(m_dir / "missing" / "f"), L"x");
    // Still the two files made above, so the three calls before this created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

using TempFiles = FileFixture;

TEST_F(TempFiles, CopyOrBytes)
{
    EnvGuard t("TMPDIR", m_dir.c_str());
    const fs::path source = m_dir / "source.png";
    // The explicit length keeps the zero byte inside the content, so a copy that stopped at it
    // would be noticed.
    const std::string content("\x89PNG\r\n\0\x01", 8);
    WriteBytes(source, content);

    // The source can be read, so it is copied and the bytes passed along are not used.
    std::wstring copied = WriteTempFile(W(source), "ignored", 7);
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.rfind(Dir(), 0), 0u);
    // The name is a 36 character GUID text followed by the 4 characters of .tmp.
    EXPECT_EQ(copied.size(), Dir().size() + 36 + 4);
    EXPECT_EQ(copied.substr(copied.size() - 4), L".tmp");
    EXPECT_EQ(ReadBytes(WideToUtf8(copied)), content);
    struct stat st;
    ASSERT_EQ(stat(WideToUtf8(copied).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the shared temporary folder: the user's eyes only

    // With no file at the source path the given bytes are written instead.
    std::wstring written = WriteTempFile(W(m_dir / "no-such-file"), "bytes", 5);
    ASSERT_FALSE(written.empty());
    EXPECT_NE(written, copied);
    EXPECT_EQ(ReadBytes(WideToUtf8(written)), "bytes");
    // Null with length 0 is valid and makes an empty file; the path is still returned.
    std::wstring empty = WriteTempFile(L"", nullptr, 0);
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(ReadBytes(WideToUtf8(empty)), "");
}

TEST_F(TempFiles, FailedCopyOrWriteGivesNoPath)
{
    EnvGuard t("TMPDIR", m_dir.c_str());
    fs::create_directories(m_dir / "a-folder");
    // A folder does exist, so the copy is attempted, and its failure does not fall back to the
    // bytes as a missing source does.
    EXPECT_EQ(WriteTempFile(W(m_dir / "a-folder"), "x", 1), L"");   // the copy fails
    EXPECT_EQ(WriteTempFile(L"", nullptr, 4), L"");                  // no bytes to write
    EXPECT_EQ(WriteTempFile(L"", "x", -1), L"");
    {
        EnvGuard missing("TMPDIR", (m_dir / "gone").c_str());
        EXPECT_EQ(WriteTempFile(L"", "x", 1), L"");                  // the file cannot be made
    }
    // Nothing half-made is left behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(m_dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "a-folder" });
}

TEST(ShellShow, PathsGoToTheHook)
{
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> calls;
    // The hook refers to the local calls vector, so the previous hook must be back before this
    // test ends.
    auto previous = SetShellShowHook([&](const std::wstring& folder, const std::vector<std::wstring>& paths) {
        calls.emplace_back(folder, paths);
    });
    OpenFolderAndSelect(L"", { L"a.txt" });
    OpenFolderAndSelect(L"/home/u/Documents/", { L"a.txt", L"\u4E2D.png" });
    SetShellShowHook(previous);
    // The call with an empty folder never reached the hook.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, L"/home/u/Documents/");
    EXPECT_EQ(calls[0].second,
        (std::vector<std::wstring> { L"/home/u/Documents/a.txt", L"/home/u/Documents/\u4E2D.png" }));
}

using Folders = FileFixture;

TEST_F(Folders, ListingHoldsDotEntries)
{
    WriteBytes(m_dir / "a.dmp", "1");
    fs::create_directories(m_dir / "sub");
    fs::create_directory_symlink(m_dir / "sub", m_dir / "link-to-sub");
    std::vector<StFolderEntry> entries { StFolderEntry { true, L"kept" } };
    ListFolder(Dir(), entries);
    // The entry already there plus five found ones, the two dot entries included.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].path, L"kept"); // appended to what was there
    std::vector<std::pair<std::wstring, bool>> seen;
    for (size_t i = 1; i < entries.size(); ++i)
        seen.emplace_back(entries[i].path, entries[i].isFile);
    // Directory order is not defined, so the new entries are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<std::wstring, bool>> expected {
        { Dir() + L".", false },
        { Dir() + L"..", false },
        { Dir() + L"a.dmp", true },
        { Dir() + L"link-to-sub", false },
        { Dir() + L"sub", false },
    };
    EXPECT_EQ(seen, expected);

    std::vector<StFolderEntry> none;
    ListFolder(Dir() + L"missing/", none);
    EXPECT_TRUE(none.empty());
}

TEST(Resources, LoadResourceDataAppends)
{
    static const unsigned char png[] = { 0x89, 'P', 'N', 'G' };
    static const unsigned char nothing[] = { 0 };
    const sys::ResourceEntry entries[] = {
        { "PNG", 1203, png, sizeof png },
        { "GIF", 5, nothing, 0 },
    };
    auto module = sys::RegisterResourceBundle("uilib-test-images", entries, false);
    std::string out = "head:";
    LoadResourceData(module, 1203, L"PNG", out);
    EXPECT_EQ(out, "head:\x89PNG");
    // The type name is matched without regard to case, and the same bytes are appended a second
    // time.
    LoadResourceData(module, 1203, L"png", out);
    EXPECT_EQ(out, "head:\x89PNG\x89PNG");
    LoadResourceData(module, 5, L"GIF", out);  // empty: nothing
    LoadResourceData(module, 99, L"PNG", out); // missing: nothing
    LoadResourceData(module, 1203, L"JPG", out);
    // An unknown module handle also leaves the text as it was.
    LoadResourceData(module + 100, 1203, L"PNG", out);
    EXPECT_EQ(out, "head:\x89PNG\x89PNG");
}

TEST(FileNames, Extensions)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* ext;
    } cases[] = {
        { L"photo.PNG", L"png" },
        { L"archive.tar.GZ", L"gz" },
        { L"noext", L"" },
        { L"/a/b/c.Jpg", L"jpg" },
        { L"trailing.", L"" },
        { L"", L"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
    // One length on each side of the 260 character path limit known from Windows.
    const std::wstring p259(259, L'a');
    const std::wstring p300(300, L'a');
    EXPECT_EQ(ToLongPath(p259), p259);
    EXPECT_EQ(ToLongPath(p300), p300); // no length prefix on this platform
}

using FileQueries = FileFixture;

TEST_F(FileQueries, SizeTimeAndSameness)
{
    EnvGuard tz("TZ", "UTC0");
    // The time text is in local time, so the zone is fixed to UTC before it is checked.
    tzset();
    const fs::path a = m_dir / "a.bin";
    const fs::path b = m_dir / "b.bin";
    WriteBytes(a, "12345");
    WriteBytes(b, "abcde");
    // 2024-03-05 01:02:03 UTC
    const struct timeval times[2] = { { 1709600523, 0 }, { 1709600523, 0 } };
    ASSERT_EQ(utimes(a.c_str(), times), 0);
    ASSERT_EQ(utimes(b.c_str(), times), 0);

    EXPECT_EQ(GetFileSize32(W(a)), 5u);
    EXPECT_EQ(GetFileSize32(W(m_dir / "missing")), 0u);
    EXPECT_EQ(GetFileTimeText(W(a)), L"2024-03-05 01:02: 3"); // seconds padded with a space
    EXPECT_EQ(GetFileTimeText(W(m_dir / "missing")), L"");
    // Size and time decide, not content: 12345 and abcde differ, yet count as the same file.
    EXPECT_TRUE(IsSameFile(W(a), W(b)));
    WriteBytes(b, "abcdef");
    // Writing changed the time, so it is set back; now the size, 6 against 5, is the one
    // difference.
    ASSERT_EQ(utimes(b.c_str(), times), 0);
    EXPECT_FALSE(IsSameFile(W(a), W(b)));
    EXPECT_FALSE(IsSameFile(W(m_dir / "x"), W(m_dir / "y"))); // two missing files are not the same
}

TEST(SmallText, TagsAndCase)
{
    struct Case {
        const wchar_t* name;
        bool img, button, anchor;
    } cases[] = {
        { L"IMG", true, false, false },
        { L"img", true, false, false },
        { L"Button", false, true, false },
        { L"A", false, false, true },
        { L"abbr", false, false, false },
        { L"", false, false, false },
    };
    // The whole name has to match, so abbr is no anchor although it starts with an a.
    for (const auto& c : cases) {
        EXPECT_EQ(IsImgTag(c.name), c.img) << c.name;
        EXPECT_EQ(IsButtonTag(c.name), c.button) << c.name;
        EXPECT_EQ(IsAnchorTag(c.name), c.anchor) << c.name;
    }
    EXPECT_EQ(ToLower(L"DIV Ab"), L"div ab");
    // Digits are produced in upper case but read in lower case as well.
    EXPECT_EQ(HexDigit(11), 'B');
    EXPECT_EQ(HexValue('b'), 11);
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlDecode("a+b%26c"), "a b&c");
}

using Tracing = FileFixture;

TEST_F(Tracing, TraceAndTimerLines)
{
    testsupport::OutputCapture capture;
    const fs::path log = m_dir / "trace.log";
    {
        // Locals are destroyed in reverse order, so Copy ends before DragDrop. Without a path the
        // second trace goes to the debug output and not to the log.
        CxAutoTrace trace(L"DragDrop", W(log));
        CxAutoTrace quiet(L"Copy");
    }
    EXPECT_EQ(capture.Debug(),
        "DragDrop------------------>begin\nCopy------------------>begin\n"
        "Copy------------------>end\nDragDrop------------------>end\n");
    EXPECT_EQ(ReadBytes(log), "DragDrop------------------>begin\nDragDrop------------------>end\n");

    capture.Clear();
    { CxAutoTimer timer("paint"); }
    const std::string line = capture.Debug();
    EXPECT_EQ(line.rfind("paint----------Time : ", 0), 0u) << line;
    // The measured time varies, so just the fixed start and the last 16 characters, 14 dashes and
    // the line end, are compared.
    EXPECT_EQ(line.substr(line.size() - 16), "--------------\r\n");

    capture.Clear();
    { CxAutoTimer timer(std::string(1000, 'n')); }
    // The line is cut to 399 characters, so a long name pushes out the time and the line end too.
    EXPECT_EQ(Utf8ToWide(capture.Debug()), std::wstring(399, L'n'));
}

} // namespace
