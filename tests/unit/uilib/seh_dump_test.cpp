/*
 * Crashes a separate child program on purpose and inspects what its crash handler leaves in a
 * folder, so the test process itself stays alive. The fixture gives a test an empty folder,
 * RunChild starts the child on it and reports how it ended, and Names and Read then look at the
 * files. The last two tests need no child: they call the dump naming and the pruning directly.
 */
#include "uilib/base/file_helpers.h"
#include "uilib/base/seh_dump.h"
#include "uilib/base/text.h"
#include "uilib/base/time_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kChild = std::string(CORVANA_BINARY_DIR) + "/tests/unit/uilib/uilib_crash_child";

// Runs the child to its end; answers the signal that ended it, or 0.
int RunChild(const std::string& mode, const std::string& folder)
{
    std::vector<std::string> args { kChild, mode, folder };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The sanitizers' own handlers would report instead of our hooks.
    std::vector<std::string> env { "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0",
        "UBSAN_OPTIONS=handle_segv=0", "TSAN_OPTIONS=handle_segv=0" };
    // Inherited copies of the three variables are left out, since with two entries of one name it
    // is open which one the child would find. strncmp answers non-zero for a different name, so
    // what matches none of them is kept.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) && std::strncmp(*e, "UBSAN_OPTIONS=", 14) && std::strncmp(*e, "TSAN_OPTIONS=", 13))
            env.emplace_back(*e);
    // Pointers are collected once env has stopped growing, because a growing vector moves its
    // strings and would leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kChild.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit comes back negated, so exit status 3 gives -3 and cannot be mistaken for a
    // signal number; -1 can mean a failed spawn or exit status 1.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string Read(const fs::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class CrashDump : public testing::Test {
protected:
    void SetUp() override
    {
        // A folder whose path holds "-": only dump names may decide what is pruned.
        folder = fs::path(testing::TempDir()) / ("crash-dumps-" + std::to_string(getpid())) / "DUMP-folder";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }
    std::string Folder() const { return folder.string() + "/"; }
    fs::path folder;
};

TEST_F(CrashDump, CrashWritesADumpPrunesTellsAndShows)
{
    for (int i = 1; i <= 12; ++i) {
        char name[64];
        // Two zero-padded digits make name order equal age order, and the length is 3 + 8 + 1 + 6
        // + 4 = 22 characters, which the count below relies on.
        std::snprintf(name, sizeof name, "[-]20200101-0000%02d.dmp", i);
        std::ofstream(folder / name) << "old";
    }
    std::ofstream(folder / "other-file.txt") << "keep";
    fs::create_directory(folder / "[-]sub.dmp");

    EXPECT_EQ(RunChild("segv", Folder()), SIGSEGV);

    auto names = Names(folder);
    for (const char* gone : { "[-]20200101-000001.dmp", "[-]20200101-000002.dmp", "[-]20200101-000003.dmp" })
        EXPECT_EQ(names.count(gone), 0u) << gone;
    EXPECT_EQ(names.count("[-]20200101-000004.dmp"), 1u);
    EXPECT_EQ(names.count("[-]20200101-000012.dmp"), 1u);
    EXPECT_EQ(names.count("other-file.txt"), 1u);
    EXPECT_EQ(names.count("[-]sub.dmp"), 1u);
    std::string fresh;
    int dumps = 0;
    for (const auto& n : names) {
        if (n.rfind("[-]", 0) == 0 && n.size() == 22 && n.compare(n.size() - 4, 4, ".dmp") == 0 && n != "[-]sub.dmp") {
            ++dumps;
            // The planted dumps are all from 2020, so another year marks the one the child wrote.
            if (n.rfind("[-]2020", 0) != 0)
                fresh = n;
        }
    }
    EXPECT_EQ(dumps, 10) << "nine old dumps and the new one";
    ASSERT_FALSE(fresh.empty());
    std::string dump = Read(folder / fresh);
    EXPECT_NE(dump.find("signal: SIGSEGV"), std::string::npos);
    EXPECT_NE(dump.find("address: 0x0000000000000000"), std::string::npos);
    // This register name exists on x86-64, so the check is bound to that processor.
    EXPECT_NE(dump.find("rip 0x"), std::string::npos);
    EXPECT_NE(dump.find("backtrace:"), std::string::npos);
    EXPECT_NE(dump.find("memory map:"), std::string::npos);
    EXPECT_NE(dump.find("uilib_crash_child"), std::string::npos);

    EXPECT_EQ(Read(folder / "box.txt"), "|" + UiLib::WideToUtf8(CxSehDump::kCrashText) + "\n");
    EXPECT_EQ(Read(folder / "shown.txt"), Folder() + fresh + "\n");
}

// Dying from SIGSEGV would happen without the hooks as well; box.txt is what proves they still
// ran.
TEST_F(CrashDump, HooksSurviveALaterSignalCall)
{
    EXPECT_EQ(RunChild("resignal", Folder()), SIGSEGV);
    EXPECT_EQ(Names(folder).count("box.txt"), 1u);
}

TEST_F(CrashDump, AbortIsACrashToo)
{
    EXPECT_EQ(RunChild("abort", Folder()), SIGABRT);
    std::string dump;
    for (const auto& n : Names(folder))
        if (n.rfind("[-]", 0) == 0)
            dump = Read(folder / n);
    EXPECT_NE(dump.find("signal: SIGABRT"), std::string::npos);
}

TEST_F(CrashDump, MarkerBesideTheProgramSilencesAllButPruning)
{
    const fs::path marker = fs::path(kChild).parent_path() / "NoSehSelf";
    std::ofstream(marker) << "";
    for (int i = 1; i <= 10; ++i)
        std::ofstream(folder / ("[-]20200101-0000" + std::to_string(10 + i) + ".dmp")) << "old";
    int ended = RunChild("segv", Folder());
    // The marker sits beside the binary and would silence later child runs too, so it goes before
    // the results are checked.
    fs::remove(marker);
    EXPECT_EQ(ended, SIGSEGV);
    auto names = Names(folder);
    EXPECT_EQ(names.size(), 9u) << "pruned to fewer than ten, nothing new, no box";
    EXPECT_EQ(names.count("box.txt"), 0u);
}

TEST(CrashDumpName, IsTheDateTimeTextInUtcPlusEight)
{
    for (int64_t t : { int64_t(0), int64_t(951782400), int64_t(1700000000), int64_t(4102444799) }) {
        std::string form4;
        UiLib::FormatTime(t * 1000, form4, 4);
        EXPECT_EQ(sys::CrashDumpFileName(t), form4 + ".dmp") << t;
    }
    // The loop compares two functions that could share an error; this fixed text cannot, as second
    // 0 is midnight UTC and eight hours on is 08:00:00.
    EXPECT_EQ(sys::CrashDumpFileName(0), "19700101-080000.dmp");
}

TEST(CrashDumpPrune, ZeroKeepsEverything)
{
    auto dir = fs::path(testing::TempDir()) / ("prune-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < 15; ++i)
        std::ofstream(dir / ("[-]2020010" + std::to_string(i % 10) + "-00000" + std::to_string(i / 10) + ".dmp")) << "x";
    {
        CxSehDump dump;
        dump.SetFolder(UiLib::Utf8ToWide(dir.string() + "/"));
        dump.PruneDumps(L"");
        EXPECT_EQ(Names(dir).size(), 15u);
        // A limit of 10 leaves nine files, which keeps a place for the dump about to be written:
        // in the crash test 12 old ones become 9, plus 1 new.
        dump.SetMaxDumps(10);
        dump.PruneDumps(L"");
        EXPECT_EQ(Names(dir).size(), 9u);
    }
    fs::remove_all(dir);
}

} // namespace
