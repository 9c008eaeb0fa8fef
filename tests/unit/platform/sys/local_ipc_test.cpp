// The runtime folder, the instance lock and local pipes.
#include "platform/sys/instance_lock.h"
#include "platform/sys/local_pipe.h"
#include "platform/sys/runtime_dir.h"

#include "sys_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(RuntimeDir, IsAPrivateFolderUnderTheSessionsRuntimeFolder)
{
    systest::ScopedFolders folders;
    std::string dir = sys::RuntimeDir("pipe");
    EXPECT_EQ(dir, (folders.Root() / "run" / "corvana" / "pipe").string());
    EXPECT_EQ(ModeOf(dir) & 07777, 0700u);
    EXPECT_EQ(ModeOf((folders.Root() / "run" / "corvana").string()) & 07777, 0700u);
}

TEST(RuntimeDir, WithoutTheVariableIsPerUserUnderTmp)
{
    systest::ScopedFolders folders;
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(sys::RuntimeDir(), "/tmp/corvana-" + std::to_string(::geteuid()));
}

TEST(RuntimeDir, RefusesALinkInItsPlaceAndTightensOurOwnLooseFolder)
{
    systest::ScopedFolders folders;
    fs::path run = folders.Root() / "run";
    fs::create_directories(folders.Root() / "elsewhere");
    fs::create_directory_symlink(folders.Root() / "elsewhere", run / "corvana");
    EXPECT_EQ(sys::RuntimeDir(), "");
    fs::remove(run / "corvana");
    fs::create_directories(run / "corvana");
    fs::permissions(run / "corvana", fs::perms::all);
    EXPECT_EQ(sys::RuntimeDir(), (run / "corvana").string());
    EXPECT_EQ(ModeOf((run / "corvana").string()) & 07777, 0700u);
}

TEST(RuntimeDir, NamesThatLeaveTheFolderAreNotSafe)
{
    for (const char* bad : { "", ".", "..", "a/b", "../x" })
        EXPECT_FALSE(sys::IsSafeRuntimeName(bad)) << bad;
    EXPECT_TRUE(sys::IsSafeRuntimeName("Zelvo网络会议"));
    EXPECT_FALSE(sys::IsSafeRuntimeName(std::string(201, 'a')));
}

TEST(InstanceLock, OneHoldAtATimeAndReleasedWithTheObject)
{
    systest::ScopedFolders folders;
    sys::InstanceLock::Result result;
    auto first = sys::InstanceLock::TryAcquire("test-lock", &result);
    ASSERT_TRUE(first);
    EXPECT_EQ(result, sys::InstanceLock::Result::Held);
    EXPECT_FALSE(sys::InstanceLock::TryAcquire("test-lock", &result));
    EXPECT_EQ(result, sys::InstanceLock::Result::HeldElsewhere);
    first.reset();
    EXPECT_TRUE(sys::InstanceLock::TryAcquire("test-lock", &result));
    EXPECT_FALSE(sys::InstanceLock::TryAcquire("a/b", &result));
    EXPECT_EQ(result, sys::InstanceLock::Result::Unavailable);
}

TEST(InstanceLock, AnotherProcessSeesItHeldUntilWeLetGo)
{
    systest::ScopedFolders folders;
    auto hold = sys::InstanceLock::TryAcquire("cross-process");
    ASSERT_TRUE(hold);
    std::string path = sys::RuntimeDir("lock") + "/cross-process";
    // flock(1) is not our code: it fails at once while we hold the lock.
    std::string command = "flock -n -x '" + path + "' true";
    EXPECT_NE(std::system(command.c_str()), 0);
    hold.reset();
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(LocalPipe, PathsLiveInThePipeFolder)
{
    systest::ScopedFolders folders;
    EXPECT_EQ(sys::LocalPipeBaseName("\\\\.\\pipe\\abc"), "abc");
    EXPECT_EQ(sys::LocalPipePath("\\\\.\\pipe\\abc"), sys::RuntimeDir("pipe") + "/abc");
    EXPECT_EQ(sys::LocalPipePath("\\\\.\\pipe\\..\\x"), sys::RuntimeDir("pipe") + "/..\\x");
    for (const char* bad : { "\\\\.\\pipe\\", "\\\\.\\pipe\\a/b", "\\\\.\\pipe\\x.lock", "\\\\.\\pipe\\.." })
        EXPECT_EQ(sys::LocalPipePath(bad), "") << bad;
}

TEST(LocalPipe, AMessageArrivesWholeAndTheSocketIsOnlyOurs)
{
    systest::ScopedFolders folders;
    auto server = sys::LocalPipeServer::Create("\\\\.\\pipe\\one");
    ASSERT_TRUE(server);
    EXPECT_EQ(ModeOf(sys::LocalPipePath("one")) & 07777, 0600u);
    EXPECT_TRUE(S_ISSOCK(ModeOf(sys::LocalPipePath("one"))));
    auto client = sys::LocalPipeClient::Open("\\\\.\\pipe\\one");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->Write("hello"));
    ASSERT_EQ(server->Connect(), sys::PipeWait::Done);
    EXPECT_EQ(server->PeerUid(), ::geteuid());
    std::string bytes;
    ASSERT_EQ(server->Read(bytes, 1024), sys::PipeWait::Done);
    EXPECT_EQ(bytes, "hello");
}

TEST(LocalPipe, OneReadTakesAtMostItsBytesAndDropsTheRest)
{
    systest::ScopedFolders folders;
    auto server = sys::LocalPipeServer::Create("long");
    ASSERT_TRUE(server);
    {
        auto client = sys::LocalPipeClient::Open("long");
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->Write(std::string(1500, 'x')));
    }
    ASSERT_EQ(server->Connect(), sys::PipeWait::Done);
    std::string bytes;
    ASSERT_EQ(server->Read(bytes, 1024), sys::PipeWait::Done);
    EXPECT_EQ(bytes.size(), 1024u);
    // The next read of that connection sees the end, not the dropped tail.
    ASSERT_EQ(server->Read(bytes, 1024), sys::PipeWait::Done);
    EXPECT_EQ(bytes, "");
}

TEST(LocalPipe, OneServerPerNameAndAStaleSocketFileIsTakenOver)
{
    systest::ScopedFolders folders;
    auto first = sys::LocalPipeServer::Create("only");
    ASSERT_TRUE(first);
    int error = 0;
    EXPECT_FALSE(sys::LocalPipeServer::Create("only", &error));
    EXPECT_EQ(error, EADDRINUSE);
    first.reset();
    EXPECT_FALSE(fs::exists(sys::LocalPipePath("only")));
    // A crashed server leaves its socket file; the next server replaces it.
    std::ofstream(sys::LocalPipePath("only")) << "stale";
    auto second = sys::LocalPipeServer::Create("only");
    ASSERT_TRUE(second);
    EXPECT_TRUE(sys::LocalPipeClient::Open("only"));
}

TEST(LocalPipe, AClientFailsAtOnceWithoutAServer)
{
    systest::ScopedFolders folders;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sys::LocalPipeClient::Open("nobody"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(LocalPipe, WakeEndsAWaitingConnectAndAWaitingRead)
{
    systest::ScopedFolders folders;
    auto server = sys::LocalPipeServer::Create("wake");
    ASSERT_TRUE(server);
    auto waiting = std::async(std::launch::async, [&] { return server->Connect(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    server->Wake();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), sys::PipeWait::Stopped);

    auto other = sys::LocalPipeServer::Create("wake-read");
    ASSERT_TRUE(other);
    auto silent = sys::LocalPipeClient::Open("wake-read"); // connects, never writes
    ASSERT_TRUE(silent);
    ASSERT_EQ(other->Connect(), sys::PipeWait::Done);
    auto reading = std::async(std::launch::async, [&] {
        std::string bytes;
        return other->Read(bytes, 1024);
    });
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    other->Wake();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reading.get(), sys::PipeWait::Stopped);
}

} // namespace
