// bin/Velmora as real processes in a temporary home: one copy per user, the
// hand-over of a later start's command line, the restart, the test marker,
// and the shut-down order on SIGTERM.
#include "app_test_support.h"
#include "velmora_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using apptest::kProgram;
using apptest::kReady;
using apptest::VelmoraRun;

// The fixture is built anew for each test, so every test has its own home; copies started within
// one test share it and can therefore find each other.
class Velmora : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_home.Root() / "run");
        // The XDG rules ask for a runtime directory that only its owner can enter, mode 0700.
        fs::permissions(m_home.Root() / "run", fs::perms::owner_all);
        m_home.Env().Set("XDG_RUNTIME_DIR", (m_home.Root() / "run").string());
        m_home.Env().Set("DISPLAY", std::nullopt);
    }
    // Ends a running copy as the session would and checks the shut-down.
    static void Terminate(VelmoraRun& run)
    {
        run.Signal(SIGTERM);
        // Exit code 0 shows that the program handled the signal and ended by itself; a process
        // killed by SIGTERM would be reported as 128 + 15 = 143.
        EXPECT_EQ(run.WaitExit(), std::optional<int>(0)) << run.Out();
    }
    apptest::TempHome m_home;
};

// The first copy must be ready before the second starts, or there would be nobody to take the
// link. The test then follows the link through both logs and ends the first copy to read its
// shut-down lines.
TEST_F(Velmora, ASecondStartHandsItsLinkOverAndExitsAtOnceAndSigtermShutsDownInOrder)
{
    VelmoraRun first;
    ASSERT_TRUE(first.WaitFor(kReady)) << first.Out();
    VelmoraRun second({ "corvana://roomid=123&passcode=secret9/" });
    ASSERT_EQ(second.WaitExit(10000ms), std::optional<int>(0)) << second.Out();
    EXPECT_LT(second.RanFor(), 10s); // it does not run on: it hands over and ends
    EXPECT_NE(second.Out().find("the command line was handed to it"), std::string::npos) << second.Out();
    // The log names the keys of the link without their values: roomid=123&passcode=secret9 shows
    // up as "roomid passcode".
    ASSERT_TRUE(first.WaitFor("login window: a task from another process; keys set: roomid passcode")) << first.Out();

    Terminate(first);
    // Both outputs are joined, so the passcode may appear in neither the sending nor the receiving
    // copy.
    const std::string out = first.Out() + second.Out();
    EXPECT_EQ(out.find("secret9"), std::string::npos) << "a value reached the log";
    EXPECT_NE(first.Out().find("ui: voice commands made"), std::string::npos) << first.Out();
    const char* order[] = { "signal 15: asking UiThread to quit",
        "ui end: speech helper, speaker and voice commands deleted", "ui end: UiThread left the bus", "stop: UiThread ended",
        "stop: helper-program thread joined", "stop: automatic update run:", "stop: settings store",
        "stop: PipeThread joined", "stop: PipeProcessThread joined", "stop: background-job thread joined",
        "stop: log report sender joined", "stop: exit 0" };
    size_t at = 0;
    for (const char* line : order) {
        // Each search begins where the previous line was found, so a line that is present but
        // printed too early counts as missing.
        size_t found = first.Out().find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << first.Out();
        at = found;
    }
}

// The log is checked from start to stop in one pass: the store opens after PipeThread has started
// and before UiThread, and closes after UiThread has ended but before PipeThread is joined.
TEST_F(Velmora, TheSettingsStoreOpensBeforeNdbThreadAndClosesOnItAtItsPlace)
{
    VelmoraRun run;
    ASSERT_TRUE(run.WaitFor(kReady)) << run.Out();
    Terminate(run);
    // The closing slash is part of the logged text, and lets the database name be appended further
    // down.
    const std::string folder = (m_home.Root() / "Documents" / "Corvana" / "global").string() + "/";
    const std::string toolkitLog = (m_home.Root() / "data" / "zureruv_4.0_client").string() + "/";
    const std::string order[] = { "start: conference toolkit log " + toolkitLog, "start: log report client started",
        "start: PipeThread started",
        "start: settings store opened in " + folder + "; NdbThread started", "start: UiThread started",
        "stop: UiThread ended", "stop: settings store closed on NdbThread; NdbThread joined",
        "stop: PipeThread joined", "stop: background-job thread joined", "stop: log report sender joined",
        "stop: exit 0" };
    size_t at = 0;
    for (const std::string& line : order) {
        size_t found = run.Out().find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.Out();
        at = found;
    }
    // The database is read after the copy has ended. The answer "0" proves that the table exists
    // and holds no rows; a missing table would give no count.
    EXPECT_EQ(apptest::RunCapture("sqlite3 -batch '" + folder + "config.db' 'select count(*) from key_value;'"), "0\n");
    EXPECT_TRUE(std::filesystem::is_directory(toolkitLog));
}

// The marker is an empty file that has to exist before either copy starts. Both copies then reach
// the ready line, and the second one runs on without its PipeThread pipe.
TEST_F(Velmora, WithTheTestMarkerBothCopiesRunAndTheSecondsPipeThreadEnds)
{
    apptest::TempHome::WriteFile(m_home.Root() / "data" / "Zelvo" / "[M]Test", "");
    VelmoraRun first;
    ASSERT_TRUE(first.WaitFor(kReady)) << first.Out();
    VelmoraRun second;
    ASSERT_TRUE(second.WaitFor(kReady)) << second.Out();
    EXPECT_TRUE(second.WaitFor("PipeThread: the pipe cannot be created")) << second.Out();
    EXPECT_NE(second.Out().find("single instance: skipped"), std::string::npos);
    EXPECT_EQ(second.Out().find("PipeProcessThread: the pipe cannot be created"), std::string::npos);
    // The second copy goes first, while the first still runs, and must also exit with 0 although
    // its PipeThread could not create a pipe.
    Terminate(second);
    Terminate(first);
}

// The restart mark travels as argv[0], in place of the program path, and the log lists it as the
// key RUN.
TEST_F(Velmora, ARestartWaitsForTheFirstCopyAndTakesOver)
{
    VelmoraRun first;
    ASSERT_TRUE(first.WaitFor(kReady)) << first.Out();
    VelmoraRun restart({}, "RUN=RESTART");
    ASSERT_TRUE(restart.WaitFor("start: command line read; keys set: RUN")) << restart.Out();
    std::this_thread::sleep_for(2s); // the old copy takes two seconds to end
    // A limit of zero polls once: no value means that the restarted copy is still waiting after
    // the two seconds.
    EXPECT_FALSE(restart.WaitExit(0ms).has_value());
    Terminate(first);
    ASSERT_TRUE(restart.WaitFor("single instance: this is the first copy")) << restart.Out();
    ASSERT_TRUE(restart.WaitFor(kReady)) << restart.Out();
    // The text leaves out the thread name, so it covers PipeThread and PipeProcessThread alike.
    EXPECT_EQ(restart.Out().find("pipe cannot be created"), std::string::npos) << restart.Out();
    Terminate(restart);
}

// Here the first copy is never asked to end, so the restarted one must give up, hand over its RUN
// key and exit with 0.
TEST_F(Velmora, ARestartThatWaitsInVainHandsTheRestartMarkToTheRunningCopy)
{
    VelmoraRun first;
    ASSERT_TRUE(first.WaitFor(kReady)) << first.Out();
    VelmoraRun restart({}, "RUN=RESTART");
    // The limit is raised above the default 15 seconds because the wait itself takes up most of
    // the run: the next check wants at least 9.5 seconds.
    ASSERT_EQ(restart.WaitExit(20000ms), std::optional<int>(0)) << restart.Out();
    EXPECT_GE(restart.RanFor(), 9500ms);
    EXPECT_TRUE(first.WaitFor("login window: a task from another process; keys set: RUN")) << first.Out();
    Terminate(first);
}

} // namespace
