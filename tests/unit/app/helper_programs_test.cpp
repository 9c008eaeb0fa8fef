// The updater and the outside program, as stub scripts put beside the test
// program (where the shell looks for them), and start at log-on.
#include "app/environment.h"
#include "app/folders.h"
#include "app/helper_programs.h"
#include "app/instance.h"
#include "app/language.h"

#include "app_test_support.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include "platform/sys/autostart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Logs its process id and arguments, then ends a check with the exit code the test asked for, or
// 0. An automatic run can be made to last: exec replaces the shell with sleep, so the logged id
// stays that of the living process. The text starts right after the opening bracket because "#!"
// must be the first two bytes of the file.
constexpr const char* kUpdaterStub = R"(#!/bin/sh
printf '%s %s\n' "$$" "$*" >> "$CORVANA_STUB_LOG"
case "$*" in *check=true*) exit "${CORVANA_STUB_CHECK_EXIT:-0}";; esac
if [ -n "${CORVANA_STUB_AUTO_SLEEP:-}" ]; then exec sleep "$CORVANA_STUB_AUTO_SLEEP"; fi
exit 0
)";

// Ends at once unless the "stay" file exists. If it does, the stub writes its id to "stay.pid" and
// becomes a 30 second sleep under the same id, so the test can find exactly that process.
constexpr const char* kExternalStub = R"(#!/bin/sh
printf '%s %s\n' "$$" "$*" >> "$CORVANA_STUB_LOG"
if [ -e "$CORVANA_STUB_STAY" ]; then echo "$$" > "$CORVANA_STUB_STAY.pid"; exec sleep 30; fi
exit 0
)";

// Gone, or ended and waiting to be reaped.
bool HasEnded(int pid)
{
    // The state letter stands two places after the bracket closing the program name: in "42
    // (sleep) Z 1" the bracket is at 9 and the Z at 11. Searching from the end matters because the
    // name may contain brackets of its own. An empty read means the process is gone.
    std::string stat = apptest::TempHome::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Tries the condition at once and then about every 10 ms, so a slow machine costs time but does
// not fail the test before the limit. The steady clock keeps a change of the system time from
// shortening the wait.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 10000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class HelperPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stubs get their instructions through environment variables, which the started
        // programs inherit. These must therefore be set before the run they are meant for.
        m_log = m_home.Root() / "stub.log";
        m_home.Env().Set("CORVANA_STUB_LOG", m_log.string());
        m_home.Env().Set("CORVANA_STUB_STAY", (m_home.Root() / "stay").string());
        // Both are removed so the stub falls back to its defaults: exit code 0 and no sleep.
        m_home.Env().Set("CORVANA_STUB_CHECK_EXIT", std::nullopt);
        m_home.Env().Set("CORVANA_STUB_AUTO_SLEEP", std::nullopt);
        ResetUpdateState();
        SetUiLanguage(kUiLangChinese);
    }
    void TearDown() override
    {
        // Comes first so that an updater left sleeping by a failed test is ended before the state
        // is reset and the stubs are deleted.
        EndAutoUpdate(0);
        ResetUpdateState();
        SetServerAddressBookSource({});
        // With an error code, remove does not throw when a stub is already gone, and the rest are
        // still deleted.
        std::error_code ignored;
        for (const fs::path& stub : m_stubs)
            fs::remove(stub, ignored);
    }
    // The stub lies outside the temporary home, so its path is remembered for TearDown. A leftover
    // updater would spoil the test that expects none. The permissions are needed because a newly
    // written file is not executable.
    void PutStub(const std::wstring& path, const char* script)
    {
        fs::path p = UiLib::WideToUtf8(path);
        apptest::TempHome::WriteFile(p, script);
        fs::permissions(p, fs::perms::owner_all);
        m_stubs.push_back(p);
    }
    std::vector<std::string> LogLines()
    {
        // A log that does not exist yet reads as no lines, which lets WaitUntil poll before the
        // first stub has run.
        std::istringstream in(apptest::TempHome::ReadFile(m_log));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Splits at the first blank: "123 auto=true LANG=#532" gives the arguments "auto=true
    // LANG=#532" here and the id 123 in Pid.
    static std::string Args(const std::string& line) { return line.substr(line.find(' ') + 1); }
    static int Pid(const std::string& line) { return std::stoi(line.substr(0, line.find(' '))); }

    apptest::TempHome m_home;
    fs::path m_log;
    std::vector<fs::path> m_stubs;
};

TEST_F(HelperPrograms, TheUpdaterIsAskedInTheUsersLanguage)
{
    PutStub(UpdaterPath(), kUpdaterStub);
    SetUiLanguage(kUiLangEnglish);
    RunUpdateCheck();
    // Switched back right after the call, while the automatic run may not have logged yet. Its
    // line must still carry #532, the language in force when the check was asked for.
    SetUiLanguage(kUiLangChinese);
    // One check leads to two lines, the check and the automatic run. Waiting for both keeps them
    // ahead of the lines of the second check, so the indexes below hold.
    EXPECT_TRUE(WaitUntil([&] { return LogLines().size() >= 2; }));
    RunUpdateCheck();
    ASSERT_TRUE(WaitUntil([&] { return LogLines().size() >= 4; }));
    auto lines = LogLines();
    EXPECT_EQ(Args(lines[0]), "server= dev=Corvana.Windows version=2.9.9.1030 check=true LANG=#532");
    EXPECT_EQ(Args(lines[1]), "server= dev=Corvana.Windows version=2.9.9.1030 auto=true LANG=#532");
    EXPECT_EQ(Args(lines[2]), "server= dev=Corvana.Windows version=2.9.9.1030 check=true LANG=#533");
}

TEST_F(HelperPrograms, TheUpdateServerComesFromTheSdk)
{
    // The overrides are private, which does no harm because they are called through the interface.
    // Only kind 10 gives an address, so the expected command line also shows which kind is asked
    // for.
    class Book : public IServerAddressBook {
        std::string GetLocationServer() override { return "x"; }
        void SetLocationServer(const std::string&) override {}
        std::string GetServiceAddress(int32_t kind) override { return kind == 10 ? "https://upd.local:8443" : ""; }
    };
    auto book = std::make_shared<Book>();
    SetServerAddressBookSource([book] { return book; });
    EXPECT_EQ(UpdaterCommandLine(true), L"server=https://upd.local:8443 dev=Corvana.Windows version=2.9.9.1030 check=true LANG=#533");
}

TEST_F(HelperPrograms, OnlyCheckExits8And9MeanANewerVersion)
{
    PutStub(UpdaterPath(), kUpdaterStub);
    struct Row {
        int exit;
        bool newer;
        int32_t result;
    };
    // Results for the known codes are 0xF000 plus the exit code, so 8 gives 0xF008. The codes 0
    // and 42 come back unchanged, and 5, 6 and 7 are mapped without counting as a newer version.
    const Row rows[] = { { 8, true, 0xF008 }, { 9, true, 0xF009 }, { 5, false, 0xF005 }, { 6, false, 0xF006 },
        { 7, false, 0xF007 }, { 1, false, 0xF001 }, { 4, false, 0xF004 }, { 0, false, 0 }, { 42, false, 42 } };
    for (const Row& row : rows) {
        m_home.Env().Set("CORVANA_STUB_CHECK_EXIT", std::to_string(row.exit));
        RunUpdateCheck();
        EXPECT_EQ(HasNewVersion(), row.newer) << row.exit;
        EXPECT_EQ(UpdateCheckResult(), row.result) << row.exit;
    }
}

TEST_F(HelperPrograms, WithoutTheUpdaterTheCheckFailsQuietly)
{
    auto start = std::chrono::steady_clock::now();
    // No stub has been put in place, so the start itself fails. That is told apart from exit codes
    // by -1, and the time limit shows that nothing waits for a program that is not there.
    RunUpdateCheck();
    EXPECT_EQ(UpdateCheckResult(), -1);
    EXPECT_FALSE(HasNewVersion());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(HelperPrograms, NoSecondAutomaticRunWhileOneRunsAndOneAliveAtShutDownIsEnded)
{
    PutStub(UpdaterPath(), kUpdaterStub);
    // Far longer than the test takes, so the first run is certain to be alive for the second call
    // and for EndAutoUpdate.
    m_home.Env().Set("CORVANA_STUB_AUTO_SLEEP", "30");
    RunAutoUpdate();
    ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 1; }));
    RunAutoUpdate(); // the first still runs: nothing starts
    std::this_thread::sleep_for(200ms); // a start would have written its line by now
    ASSERT_EQ(LogLines().size(), 1u);
    const int pid = Pid(LogLines()[0]);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(EndAutoUpdate(100));
    // The updater gets its full 100 ms to finish by itself before it is ended; the true result
    // says that ending it was necessary.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(HasEnded(pid));
    // Once it has ended, the button starts a new run; one that has finished is left alone.
    m_home.Env().Set("CORVANA_STUB_AUTO_SLEEP", std::nullopt);
    RunAutoUpdate();
    ASSERT_TRUE(WaitUntil([&] { return LogLines().size() == 2; }));
    // The log line is written before the script exits, so the line alone does not prove that the
    // run is over. Without this wait the call below could still find it alive.
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid(LogLines()[1])); }));
    EXPECT_FALSE(EndAutoUpdate(100));
}

TEST_F(HelperPrograms, TheOutsideProgramIsStartedAgainAfterItEndsAndOutlivesTheStop)
{
    PutStub(ExternalProgramPath(), kExternalStub);
    auto external = std::make_unique<CxExternal>();
    external->Start();
    // The stub ends at once while there is no "stay" file, so a second line can only come from a
    // restart.
    ASSERT_TRUE(WaitUntil([&] { return LogLines().size() >= 2; })) << "not started again";
    const std::string expected = "PIPENAME=" + UiLib::WideToUtf8(MakeInstancePipeName(::getpid())) + " PROCESSID="
        + std::to_string(::getpid());
    EXPECT_EQ(Args(LogLines()[0]), expected);
    apptest::TempHome::WriteFile(m_home.Root() / "stay", "");
    // The copy that stays may be one that started before the file was there:
    // it says which it is.
    std::string stayed;
    // The shell creates the file before it writes the number. Waiting for the final line break
    // avoids reading an empty or half-written id, which std::stoi would reject or cut short.
    ASSERT_TRUE(WaitUntil([&] {
        stayed = apptest::TempHome::ReadFile(m_home.Root() / "stay.pid");
        return !stayed.empty() && stayed.back() == '\n';
    }));
    const int staying = std::stoi(stayed);
    EXPECT_EQ(Pid(LogLines().back()), staying) << "started again while a copy runs";
    auto start = std::chrono::steady_clock::now();
    external->Stop(true);
    external->Join();
    // The copy sleeps for 30 seconds, so a quick return shows that neither Stop nor Join waits for
    // the outside program.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    external.reset();
    // Signal 0 delivers nothing and only reports whether the process exists. The test then ends
    // the sleeper itself, because the thread leaves it running.
    EXPECT_EQ(::kill(staying, 0), 0) << "the outside program was ended with the thread";
    ::kill(staying, SIGTERM);
}

TEST_F(HelperPrograms, AnOutsideProgramThatCannotStartEndsTheThread)
{
    // No stub is put in place, so the start fails, and the thread has to end by itself instead of
    // trying for ever; Stop is not called.
    CxExternal external;
    external.Start();
    EXPECT_TRUE(WaitUntil([&] { return external.GetState() == CxThread::Ended; }, 5000ms));
}

TEST_F(HelperPrograms, StartAtLogOnOnOffAndAnotherPath)
{
    EXPECT_FALSE(IsStartWithWindows());
    EXPECT_TRUE(SetStartWithWindows(true));
    EXPECT_TRUE(IsStartWithWindows());
    const fs::path entry = m_home.Root() / "config" / "autostart" / "ZelvoCorvi.desktop";
    // The path goes through the same quoting as the real entry, so the comparison also holds for a
    // folder with blanks in its name.
    EXPECT_NE(apptest::TempHome::ReadFile(entry).find("Exec=" + sys::DesktopExecFor(UiLib::WideToUtf8(UiLib::GetModulePath()))),
        std::string::npos);
    EXPECT_TRUE(SetStartWithWindows(false));
    EXPECT_FALSE(IsStartWithWindows());
    EXPECT_FALSE(fs::exists(entry));
    // An older install folder's entry reads as not set; the toggle writes our path.
    ASSERT_TRUE(sys::WriteAutostartEntry(kAutostartName, "old", "/old/place/Velmora"));
    EXPECT_FALSE(IsStartWithWindows());
    // Negates the current reading as a toggle does: the foreign entry reads as false, so this sets
    // true and replaces the old path.
    EXPECT_TRUE(SetStartWithWindows(!IsStartWithWindows()));
    EXPECT_TRUE(IsStartWithWindows());
}

} // namespace
