// The pipe listeners and the single-instance step, in this process, with
// Python as the other side of the pipe.
#include "app/instance.h"
#include "app/named_pipe.h"

#include "app_test_support.h"
#include "tests/support/capture.h"

#include "uilib/base/text.h"

#include "platform/sys/instance_lock.h"
#include "platform/sys/local_pipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends one message as UTF-16LE (or nothing with --none); drops to a uid first when given one.
constexpr const char* kPythonClient = R"(import os, socket, sys
path, text = sys.argv[1], sys.argv[2]
if len(sys.argv) > 3:
    os.setgid(int(sys.argv[3])); os.setuid(int(sys.argv[3]))
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(path)
try:
    if text != '--none':
        s.send(text.encode('utf-16-le'))
except (BrokenPipeError, ConnectionResetError):
    pass  # a refusing server may close first
s.close()
)";

// The predicate runs before the clock is looked at, so it is tried at least once even with a limit
// of zero. False means that it failed and the deadline had passed.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Each test gets its own runtime folder, so a socket left by one cannot meet the next. Listeners
// are locals of the test bodies and therefore end before TearDown and before the bus member they
// publish to.
class InstancePipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_home.Root() / "run");
        // create_directories follows the umask and may leave the folder readable to others, while
        // the XDG rules ask for a runtime folder with mode 0700.
        fs::permissions(m_home.Root() / "run", fs::perms::owner_all);
        m_home.Env().Set("XDG_RUNTIME_DIR", (m_home.Root() / "run").string());
        // The handler runs on the bus thread, so the tests read the recorder through WaitFor
        // instead of expecting a message right after a send.
        m_bus.Listen(kTopicRecvOtherProcessTask, [this](std::wstring text) { m_got.Add(text); });
    }
    // The restart test becomes the first instance inside this very process. Releasing after each
    // test keeps that from reaching the next one.
    void TearDown() override { ReleaseInstanceMutex(); }

    // A listener that has made its socket.
    std::unique_ptr<CxPipeWait> StartListener(const std::wstring& name)
    {
        auto listener = std::make_unique<CxPipeWait>(GlobalBus());
        listener->SetPipeName(name);
        // This name is also the prefix of the listener's log lines, which the test with two
        // listeners looks for.
        listener->SetName("PipeThread");
        listener->Start();
        std::string path = sys::LocalPipePath(UiLib::WideToUtf8(name));
        // The socket is there at once, its owner-only mode a moment later.
        EXPECT_TRUE(WaitUntil([&] {
            std::error_code ec;
            return (fs::status(path, ec).permissions() & fs::perms::all)
                == (fs::perms::owner_read | fs::perms::owner_write);
        })) << path;
        return listener;
    }

    void PythonSend(const std::wstring& pipe, const std::string& text, const std::string& uid = {})
    {
        PythonSendTo(sys::LocalPipePath(UiLib::WideToUtf8(pipe)), text, uid);
    }
    // A socket path found before: finding it checks the folders' modes again.
    void PythonSendTo(const std::string& path, const std::string& text, const std::string& uid = {})
    {
        // The shell expands $CLIENT inside double quotes, so the script's own quotes and line
        // breaks need no escaping. Path and text stand in single quotes: an & passes through, but
        // neither may hold a single quote. Without a uid the script sees no third argument and
        // keeps the current user.
        std::string command = apptest::Python() + " -c \"$CLIENT\" '" + path
            + "' '" + text + "'" + (uid.empty() ? "" : " " + uid);
        m_home.Env().Set("CLIENT", kPythonClient);
        apptest::RunCapture(command);
    }

    apptest::TempHome m_home;
    apptest::Recorder<std::wstring> m_got; // outlives the bus thread that fills it
    apptest::GlobalBusThread m_bus;
};

TEST_F(InstancePipes, TextFromPythonArrivesOnTheTopic)
{
    auto listener = StartListener(L"\\\\.\\pipe\\text");
    // The emoji U+1F600 travels as two UTF-16 units, D83D DE00, and must come back as one
    // character, since wchar_t has 32 bits here.
    PythonSend(L"\\\\.\\pipe\\text", "会议 roomid=1 😀");
    auto got = m_got.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], L"会议 roomid=1 😀");
}

TEST_F(InstancePipes, ALongMessageIsCutTo512CodeUnitsAndAnEmptyOnePublishesEmpty)
{
    auto listener = StartListener(L"\\\\.\\pipe\\cut");
    // The cut at 512 units keeps 1024 of the 1500 bytes. The other 476 must vanish: were they
    // published as a message of their own, they would take the place of the empty text in got[1].
    PythonSend(L"\\\\.\\pipe\\cut", std::string(750, 'x')); // 1500 bytes
    PythonSend(L"\\\\.\\pipe\\cut", "--none");
    auto got = m_got.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::wstring(512, L'x'));
    EXPECT_EQ(got[1], L"");
}

TEST_F(InstancePipes, StopEndsAWaitingListenerAtOnce)
{
    auto listener = StartListener(L"\\\\.\\pipe\\stop");
    auto start = std::chrono::steady_clock::now();
    listener->Stop(true);
    auto joined = std::async(std::launch::async, [&] { listener->Join(); });
    ASSERT_EQ(joined.wait_for(30s), std::future_status::ready);
    // The clock started before Stop, so the two seconds cover both the request and the join. No
    // client ever connects here, which means the listener has to be woken out of its wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // It removed its socket on the way out.
    EXPECT_FALSE(fs::exists(sys::LocalPipePath("stop")));
}

TEST_F(InstancePipes, ASecondListenerOfOneNameEndsAtOnce)
{
    testsupport::OutputCapture output;
    auto first = StartListener(L"\\\\.\\pipe\\twice");
    // Started by hand, because the wait in StartListener would be met at once by the first
    // listener's socket and say nothing about this one.
    CxPipeWait second(GlobalBus());
    second.SetPipeName(L"\\\\.\\pipe\\twice");
    second.SetName("PipeThread");
    second.Start();
    // The exit code is read only after the thread has reached Ended. It carries the errno value of
    // the failed creation.
    ASSERT_TRUE(WaitUntil([&] { return second.GetState() == CxThread::Ended; }));
    EXPECT_EQ(second.ExitCode(), EADDRINUSE);
    EXPECT_NE(output.Stdout().find("PipeThread: the pipe cannot be created"), std::string::npos);
    // The first one still serves.
    PythonSend(L"\\\\.\\pipe\\twice", "still here");
    EXPECT_EQ(m_got.WaitFor(1).at(0), L"still here");
}

TEST_F(InstancePipes, AClientOfAnotherUserIsClosedUnreadAndNothingIsPublished)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    testsupport::OutputCapture output;
    auto listener = StartListener(L"\\\\.\\pipe\\foreign");
    // Found while the folders still have their owner-only modes, which the loop below widens.
    const std::string path = sys::LocalPipePath("foreign");
    // Let the other user reach the socket: only then does our own check decide.
    for (fs::path p : { m_home.Root(), m_home.Root() / "run", m_home.Root() / "run" / "corvana",
             m_home.Root() / "run" / "corvana" / "pipe" })
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Connecting to a Unix socket needs write permission on it. With mode 0600 the kernel would
    // turn user 65534 away and the listener would never see the client.
    fs::permissions(path, fs::perms::all);
    PythonSendTo(path, "user=x&passcode=y", "65534");
    // Waiting for the refusal first fixes the order: the refused client has been dealt with before
    // our own message is sent. That "ours" then arrives alone shows both that nothing was
    // published for the other user and that the listener carries on after a refusal.
    ASSERT_TRUE(WaitUntil([&] { return output.Stdout().find("refused a client of user 65534") != std::string::npos; }));
    PythonSendTo(path, "ours");
    auto got = m_got.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], L"ours");
}

TEST_F(InstancePipes, AnotherCopyWithoutAPipeIsToldThroughTheBox)
{
    // This lock stands in for the other copy, so the test counts on a second attempt being refused
    // even within one process.
    auto other = sys::InstanceLock::TryAcquire(UiLib::WideToUtf8(kProductDisplayName));
    ASSERT_TRUE(other);
    testsupport::MessageBoxRecorder boxes;
    // Nothing listens on this pipe, so the command line cannot be handed over and the message box
    // is what remains.
    EXPECT_EQ(EnforceSingleInstance(L"prog", L"\\\\.\\pipe\\nobody", false), InstanceOutcome::AlreadyRunning);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "该程序已经启动");
    EXPECT_EQ(shown[0].caption, "错误");
    EXPECT_EQ(shown[0].flags, sys::kMbOk);
    EXPECT_EQ(shown[0].owner, 0u);
}

TEST_F(InstancePipes, AnotherCopyWithAPipeGetsTheWholeCommandLine)
{
    auto other = sys::InstanceLock::TryAcquire(UiLib::WideToUtf8(kProductDisplayName));
    ASSERT_TRUE(other);
    auto listener = StartListener(L"\\\\.\\pipe\\first");
    testsupport::MessageBoxRecorder boxes;
    EXPECT_EQ(EnforceSingleInstance(L"/opt/Velmora x://roomid=5/", L"\\\\.\\pipe\\first", false),
        InstanceOutcome::HandedOver);
    EXPECT_EQ(m_got.WaitFor(1).at(0), L"/opt/Velmora x://roomid=5/");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(InstancePipes, ARestartTakesOverWhenTheOtherCopyLetsGoWithinTheWait)
{
    auto other = sys::InstanceLock::TryAcquire(UiLib::WideToUtf8(kProductDisplayName));
    ASSERT_TRUE(other);
    // The future is declared after the lock it resets. It is destroyed first, and its destructor
    // waits for the task, so the captured reference stays valid.
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(700ms); // the other copy takes a while to end
        other.reset();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EnforceSingleInstance(L"RUN=RESTART", L"\\\\.\\pipe\\none", true, 5000), InstanceOutcome::First);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 700ms);
    // The try that succeeds is followed by its sleep too.
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 6000ms);
}

TEST_F(InstancePipes, ARestartThatWaitsInVainWritesTheRestartMarkIntoThePipe)
{
    auto other = sys::InstanceLock::TryAcquire(UiLib::WideToUtf8(kProductDisplayName));
    ASSERT_TRUE(other);
    auto listener = StartListener(L"\\\\.\\pipe\\old");
    auto start = std::chrono::steady_clock::now();
    // The lock is held for the whole test, so the 1200 ms run out and the restart falls back to
    // handing its text over. The lower bound below shows that it does not give up early.
    EXPECT_EQ(EnforceSingleInstance(L"RUN=RESTART", L"\\\\.\\pipe\\old", true, 1200), InstanceOutcome::HandedOver);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);
    EXPECT_EQ(m_got.WaitFor(1).at(0), L"RUN=RESTART");
}

} // namespace
