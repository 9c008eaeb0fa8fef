// Pieces of the start-up that run in this process: the signalling client's
// log and the stand-in for the login window.
#include "app/cmd_line.h"
#include "app/folders.h"
#include "app/named_pipe.h"
#include "app/shell_helpers.h"
#include "app/standin_login.h"
#include "app/startup.h"

#include "app_test_support.h"
#include "tests/support/capture.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include "platform/sio/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real start-up call in a temporary home and follows it to the folder, the log path and
// the first written line.
TEST(ConfLog, IsTheSignallingClientsLogInItsOwnFolder)
{
    apptest::TempHome home;
    // The capture has to exist before InitConfLog(), because the roll-size note checked at the end
    // goes to stdout during that call.
    testsupport::OutputCapture output;
    InitConfLog();
    const fs::path folder = home.Root() / "data" / "quorel_4.0_client";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(sio::LogFilePath(), (folder / "socketio_log.1.txt").string());
    sio::Log("connected");
    EXPECT_EQ(apptest::TempHome::ReadFile(folder / "socketio_log.1.txt"), "connected\n");
    EXPECT_NE(output.Stdout().find("socketio_log rolled at 50 MB"), std::string::npos);
}

TEST(ConfLog, GoesOnToTheNextFileAtTheRollSize)
{
    apptest::TempHome home;
    const std::string folder = home.Root().string() + "/";
    // The last argument is the roll size in megabytes: 1 here, so that 1100 lines are enough to
    // pass it.
    ASSERT_TRUE(sio::InitLog(folder, "roll", 1));
    const std::string line(1000, 'x');
    for (int i = 0; i < 1100; ++i)
        sio::Log(line);
    EXPECT_LE(fs::file_size(home.Root() / "roll.1.txt"), 1024u * 1024u);
    EXPECT_TRUE(fs::exists(home.Root() / "roll.2.txt"));
    // Each line takes 1001 bytes, 1000 letters and a newline, so 1,101,100 bytes in all. One
    // megabyte is 1,048,576 bytes and holds at most 1047 whole lines, which leaves at least 53 for
    // the second file. The exact sum shows that no line is lost or written twice at the change.
    EXPECT_EQ(fs::file_size(home.Root() / "roll.1.txt") + fs::file_size(home.Root() / "roll.2.txt"), 1100u * 1001u);
}

// The stand-in lives on a bus thread here, as it does on "UiThread".
TEST(StandInLogin, LogsTheKeysOfAPipedCommandLineButNeverTheValues)
{
    testsupport::OutputCapture output;
    GetCmdLine() = StCmdLine {};
    RestartPending = false;
    apptest::GlobalBusThread thread;
    std::unique_ptr<CxStandInLogin> login;
    thread.RunHere([&] { login = std::make_unique<CxStandInLogin>(GlobalBus(), 0); });
    BusPost(GlobalBus(), kTopicRecvOtherProcessTask, std::wstring(L"/opt/Velmora x://user=li&passcode=hush1/"));
    BusPost(GlobalBus(), kTopicRecvOtherProcessTask, std::wstring(L"SHARE NOTE=1 HWND=5"));
    BusPost(GlobalBus(), kTopicQuitConference, true); // no restart pending: nothing happens
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // The posts are handled on another thread, so the output is polled until the second post's
    // text shows up. After five seconds the loop gives up and the expectations below report what
    // is there.
    while (output.Stdout().find("a share answer") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    thread.RunHere([&] { login.reset(); });
    const std::string out = output.Stdout();
    EXPECT_NE(out.find("login stand-in: pipe: keys set: user passcode"), std::string::npos) << out;
    EXPECT_NE(out.find("login stand-in: a share answer"), std::string::npos) << out;
    EXPECT_EQ(out.find("hush1"), std::string::npos);
    EXPECT_EQ(out.find("restart"), std::string::npos);
    // Acted on: every field but RUN is empty again.
    EXPECT_TRUE(KeysSetIn(GetCmdLine()).empty());
}

} // namespace
