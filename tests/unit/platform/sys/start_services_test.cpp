// The command line, a start under a name of our choice, start at log-on and
// the termination signals.
#include "platform/sys/autostart.h"
#include "platform/sys/command_line.h"
#include "platform/sys/process.h"
#include "platform/sys/termination.h"
#include "platform/sys/wait.h"

#include "sys_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include <unistd.h>

namespace {

TEST(CommandLine, JoinsAsTheOtherPlatformQuotesAndSplitsBackToTheSameArguments)
{
    struct Row {
        std::vector<std::string> args;
        std::string line;
    };
    const Row rows[] = {
        { { "/opt/Velmora" }, "/opt/Velmora" },
        { { "RUN=RESTART" }, "RUN=RESTART" },
        { { "/my dir/Velmora", "corvana://roomid=1/" }, "\"/my dir/Velmora\" corvana://roomid=1/" },
        { { "a", "" }, "a \"\"" },
        { { "say \"hi\"" }, "\"say \\\"hi\\\"\"" },
        { { "back\\slash" }, "back\\slash" },
        { { "end slash\\" }, "\"end slash\\\\\"" },
        { { "tab\there" }, "\"tab\there\"" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sys::JoinCommandLine(row.args), row.line);
        EXPECT_EQ(sys::SplitCommandLine(row.line), row.args) << row.line;
    }
}

TEST(CommandLine, OfThisProcessStartsWithItsProgram)
{
    std::string line = sys::GetProcessCommandLine();
    EXPECT_NE(line.find("platform_sys_tests"), std::string::npos) << line;
}

TEST(ProcessStart, ANamedStartMakesTheWholeCommandLineThatName)
{
    systest::ScopedFolders folders;
    const std::string out = (folders.Root() / "cmdline").string();
    // The child writes its own /proc/self/cmdline: argv[0] is what we named it.
    auto child = sys::Process::StartNamed("/usr/bin/python3", "RUN=RESTART",
        { "-c", "import sys; open(sys.argv[1], 'wb').write(open('/proc/self/cmdline', 'rb').read())", out });
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(10000), sys::kWaitObject0);
    EXPECT_EQ(child->ExitCode(), 0);
    std::ifstream in(out, std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "RUN=RESTART");
}

TEST(Autostart, ExecQuotesThePathAsDesktopEntriesAsk)
{
    struct Row {
        const char* path;
        const char* exec;
    };
    const Row rows[] = {
        { "/opt/corvana/bin/Velmora", "\"/opt/corvana/bin/Velmora\"" },
        { "/home/a b/Velmora", "\"/home/a b/Velmora\"" },
        { "/x/$HOME/`id`/\"q\"", "\"/x/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"\"" },
        { "/x/100%/v", "\"/x/100%%/v\"" },
        { "/x/back\\slash", "\"/x/back\\\\\\\\slash\"" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sys::DesktopExecFor(row.path), row.exec) << row.path;
        EXPECT_EQ(sys::ProgramOfDesktopExec(row.exec).value_or("<none>"), row.path) << row.exec;
    }
    EXPECT_FALSE(sys::ProgramOfDesktopExec("\"/no/closing"));
    EXPECT_EQ(sys::ProgramOfDesktopExec("/plain/path --arg").value_or(""), "/plain/path");
}

TEST(Autostart, EntryIsWrittenReadAndRemoved)
{
    systest::ScopedFolders folders;
    const std::string name = "TestEntry";
    EXPECT_EQ(sys::AutostartEntryPath(name), (folders.Root() / "config" / "autostart" / "TestEntry.desktop").string());
    EXPECT_FALSE(sys::ReadAutostartProgram(name));
    ASSERT_TRUE(sys::WriteAutostartEntry(name, "Zelvo网络会议", "/opt/a b/Velmora"));
    EXPECT_EQ(sys::ReadAutostartProgram(name).value_or(""), "/opt/a b/Velmora");
    // Python's configparser (not our code) reads the same entry.
    std::string command = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
                          "c.read(sys.argv[1], encoding='utf-8'); e=c['Desktop Entry']; "
                          "sys.exit(0 if (e['Type'], e['Name'], e['Exec']) == ('Application', 'Zelvo网络会议', '\\\"/opt/a b/Velmora\\\"') else 1)\" '"
        + sys::AutostartEntryPath(name) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(sys::RemoveAutostartEntry(name));
    EXPECT_FALSE(sys::ReadAutostartProgram(name));
    EXPECT_TRUE(sys::RemoveAutostartEntry(name));
}

TEST(Termination, SignalsReachTheHandlerOnAThreadOfOurs)
{
    std::mutex mutex;
    std::vector<int> seen;
    std::promise<void> three;
    sys::SetTerminationHandler([&](int signal) {
        std::lock_guard lock(mutex);
        seen.push_back(signal);
        if (seen.size() == 3)
            three.set_value();
    });
    auto done = three.get_future();
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGHUP);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    sys::SetTerminationHandler({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<int> { SIGTERM, SIGINT, SIGHUP }));
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
