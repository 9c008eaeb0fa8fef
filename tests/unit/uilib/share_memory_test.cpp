/*
 * Drives a named shared memory channel from both ends, the creator and the consumer, mostly within
 * one process and twice against a helper program. A write stores the bytes and signals the other
 * side, whose Wait then answers 1 until its Read clears the signal; the tests check that
 * turn-taking, the size limits, the quit signal and the watcher thread. The creator must open a
 * name before a consumer can join it. One test also reads the raw block with Python, to check the
 * layout without the class's own code.
 */
#include "uilib/base/share_memory.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The process id separates runs at the same time and the counter separates calls within one run.
// Widening char by char is right because the text is ASCII.
std::wstring UniqueName(const char* tag)
{
    static std::atomic<int> n { 0 };
    std::string s = std::string("corvana-test-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    return std::wstring(s.begin(), s.end());
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The frame header the helper program and the media wrapper exchange: 3150 bytes.
struct TestFrameHeader {
    uint8_t bytes[3150];
};
static_assert(sizeof(TestFrameHeader) == 3150);

// Starts args[0] as a path, without a search through PATH. If stdoutFd is given, the child's
// output goes into a pipe, and the caller owns the read end and must close it.
pid_t Spawn(std::vector<std::string> args, int* stdoutFd = nullptr)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipefd[2] = { -1, -1 };
    if (stdoutFd) {
        if (pipe(pipefd) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    }
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (stdoutFd) {
        // With the parent's write end left open, a read would never see the end of the output if
        // the child died silently.
        close(pipefd[1]);
        *stdoutFd = pipefd[0];
    }
    return pid;
}

// How long the other process may take to answer: generous, since a loaded
// machine starts a sanitized program slowly.
constexpr uint32_t kAnswerMs = 30000;

// Collects the child so that it does not stay a zombie. A death by signal is told as 128 plus its
// number, so SIGKILL, 9, gives 137 and differs from a success.
int WaitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A consumer does not make the block, and a channel that failed to open still answers calls.
// CheckQuit says true then, which ends a loop built on it.
TEST(CxShareMemory, ConsumerBeforeCreatorFails)
{
    CxShareMemory shm;
    EXPECT_FALSE(shm.Open(UniqueName("none"), 1024, false));
    EXPECT_EQ(shm.Wait(0), -1);
    EXPECT_EQ(shm.Read(nullptr, 0), 0u);
    EXPECT_FALSE(shm.Write("x", 1));
    EXPECT_TRUE(shm.CheckQuit());
}

TEST(CxShareMemory, WaitResultsAndShortRead)
{
    auto name = UniqueName("wait");
    CxShareMemory creator, consumer;
    ASSERT_TRUE(creator.Open(name, 1024, true));
    ASSERT_TRUE(consumer.Open(name, 1024, false));

    struct Case {
        const char* step;
        CxShareMemory* side;
        int expected;
    };
    std::array<uint8_t, 100> payload {};
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(consumer.Wait(0), 0) << "nothing written yet";
    ASSERT_TRUE(creator.Write(payload.data(), 100));
    EXPECT_EQ(consumer.Wait(0), 1) << "after the creator's write";
    EXPECT_EQ(creator.Wait(0), 0) << "the creator waits on the consumer";
    uint8_t small[64];
    // The read stops at the buffer's 64 of 100 bytes, yet clears the signal. Nothing is used up:
    // the length word is unchanged, so a later read with more room gets all 100 without a new
    // write.
    EXPECT_EQ(consumer.Read(small, sizeof small), 64u);
    EXPECT_EQ(0, std::memcmp(small, payload.data(), 64));
    EXPECT_EQ(consumer.Wait(0), 0) << "the read cleared the signal";
    uint8_t big[200];
    EXPECT_EQ(consumer.Read(big, sizeof big), 100u) << "the stored length stays 100";
}

TEST(CxShareMemory, QuitSignalAcrossReopen)
{
    auto name = UniqueName("quit");
    CxShareMemory creator, consumer;
    ASSERT_TRUE(creator.Open(name, 256, true));
    ASSERT_TRUE(consumer.Open(name, 256, false));
    EXPECT_FALSE(consumer.CheckQuit());
    creator.Close();
    EXPECT_TRUE(creator.CheckQuit()) << "a closed block answers true";
    EXPECT_TRUE(consumer.CheckQuit()) << "close set the quit event";
    EXPECT_FALSE(consumer.CheckQuit()) << "CheckQuit reset it";
    creator.Close();
    ASSERT_TRUE(creator.Open(name, 256, true)) << "the consumer still holds the objects";
    EXPECT_FALSE(creator.CheckQuit()) << "open reset the quit event";
}

TEST(CxShareMemory, OversizeWritesAreRefusedAndReadsStayInTheBlock)
{
    auto name = UniqueName("size");
    CxShareMemory creator, consumer;
    ASSERT_TRUE(creator.Open(name, 64, true)); // payload room 60
    ASSERT_TRUE(consumer.Open(name, 64, false));
    std::vector<uint8_t> data(61, 7);
    EXPECT_FALSE(creator.Write(data.data(), 61));
    EXPECT_TRUE(creator.Write(data.data(), 60));
    creator.SetCapacity(10);
    EXPECT_FALSE(creator.Write(data.data(), 11)) << "a set capacity still limits";
    // Zero lifts the set limit and leaves the block's own room as the bound.
    creator.SetCapacity(0);

    // A length word beyond the room, as a broken peer could leave it.
    auto raw = sys::SharedMapping::Open(name);
    // Mapping the block by name gets past the class, whose Write would refuse such a length.
    ASSERT_TRUE(raw);
    uint32_t bogus = 1u << 30;
    std::memcpy(raw->Data(), &bogus, 4);
    std::vector<uint8_t> buf(4096);
    EXPECT_EQ(consumer.Read(buf.data(), static_cast<uint32_t>(buf.size())), 60u);
}

TEST(CxShareMemory, SecondOpenClosesTheFirstChannel)
{
    auto a = UniqueName("a"), b = UniqueName("b");
    CxShareMemory shm, peer;
    ASSERT_TRUE(shm.Open(a, 128, true));
    ASSERT_TRUE(shm.Open(b, 128, true));
    EXPECT_FALSE(peer.Open(a, 128, false)) << "nobody holds the first block any more";
    EXPECT_TRUE(peer.Open(b, 128, false));
}

TEST(CxShareMemory, WatcherCallsSinkAndStopsWhenCleared)
{
    auto name = UniqueName("watch");
    CxShareMemory creator, consumer;
    ASSERT_TRUE(creator.Open(name, 128, true));
    ASSERT_TRUE(consumer.Open(name, 128, false));
    // Called from the watcher's thread while the test looks on, hence the atomics. calls is raised
    // last, so a count seen by the test means that the code is stored and Read has cleared the
    // signal.
    struct Sink : IMemShareSink {
        CxShareMemory* shm;
        std::atomic<int> calls { 0 };
        std::atomic<int> code { 0 };
        void OnMemShare(int, const StMemNotify* n) override
        {
            code = n->code;
            uint8_t buf[16];
            shm->Read(buf, sizeof buf);
            ++calls;
        }
    } sink;
    sink.shm = &consumer;
    consumer.SetWatch(&sink);
    creator.Write("hello", 5);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sink.calls > 0; }));
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.code, 0xF001);
    // The watcher is blocked with no time limit: clearing the sink must wake and end it.
    auto before = std::chrono::steady_clock::now();
    consumer.SetWatch(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_NE(consumer.GetState(), CxThread::Started);
    // And a new sink restarts it.
    consumer.SetWatch(&sink);
    creator.Write("again", 5);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return sink.calls >= 2; }));
    EXPECT_EQ(sink.calls, 2);
    // sink is destroyed before consumer, so the watcher must have let go of it by then.
    consumer.SetWatch(nullptr);
}

TEST(CxShareMemory, FramesBetweenTwoProcessesAndAnIndependentReader)
{
    constexpr int kWidth = 1920, kHeight = 1080;
    constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;
    // Room for exactly one header and one frame: 4 + 3150 + 3,110,400 = 3,113,554. The mapping
    // itself is 4 bytes longer, which the Python check confirms.
    constexpr int kSize = 4 + sizeof(TestFrameHeader) + kFrameBytes;
    auto name = UniqueName("frames");
    CxShareMemory creator;
    ASSERT_TRUE(creator.Open(name, kSize, true));
    pid_t child = -1;

    TestFrameHeader header {};
    for (size_t i = 0; i < sizeof header.bytes; ++i)
        header.bytes[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> frame(kFrameBytes);
    std::vector<uint8_t> back(sizeof(TestFrameHeader) + kFrameBytes);
    for (int round = 0; round < 3; ++round) {
        // The pattern moves on by one with the round, so a frame left from the round before would
        // be noticed.
        for (uint32_t i = 0; i < kFrameBytes; ++i)
            frame[i] = static_cast<uint8_t>(i + round);
        bool filled = false;
        // A null payload with a byte count reserves the space, and the callback writes the frame
        // straight into the block.
        ASSERT_TRUE(creator.WriteWithHeader(header, nullptr, kFrameBytes, [&](TestFrameHeader&, uint8_t* block, uint32_t offset) {
            EXPECT_EQ(offset, 3158u);
            std::memcpy(block + offset, frame.data(), kFrameBytes);
            filled = true;
        }));
        EXPECT_TRUE(filled);
        if (round == 0) {
            // Read the block as it is in /dev/shm with Python, not with our code.
            std::string shm = "/dev/shm" + sys::ShmName(sys::NamedKind::Mapping, name);
            std::string script = "import mmap,struct,sys\n"
                                 "f=open(sys.argv[1],'rb'); m=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\n"
                                 "length,cap=struct.unpack_from('<II',m,0)\n"
                                 "print(len(m),length,cap,m[8],m[8+3149],m[3158],m[3158+1000])\n";
            FILE* p = popen(("python3 - " + shm + " <<'EOF'\n" + script + "EOF\n").c_str(), "r");
            ASSERT_NE(p, nullptr);
            char line[256] = {};
            ASSERT_NE(fgets(line, sizeof line, p), nullptr);
            pclose(p);
            char expected[256];
            std::snprintf(expected, sizeof expected, "%d %u 0 %d %d %d %d\n", kSize + 4,
                unsigned(kFrameBytes + 3150), header.bytes[0], header.bytes[3149], frame[0], frame[1000]);
            EXPECT_STREQ(line, expected);
            // The consumer starts after the first write and finds the creator's signal set.
            child = Spawn({ std::string(CORVANA_BINARY_DIR) + "/tests/unit/uilib/uilib_shm_peer", "consumer", Narrow(name), std::to_string(kSize) });
            ASSERT_GT(child, 0);
        }
        ASSERT_EQ(creator.Wait(kAnswerMs), 1);
        // Plain Read treats the header as part of the payload, so in back the frame starts at
        // 3150, not at 3158. The child must answer with the checked bytes raised by one: in round
        // 0 frame[12345] is 57 and has to come back as 58.
        ASSERT_EQ(creator.Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
        EXPECT_EQ(back[0], static_cast<uint8_t>(header.bytes[0] + 1));
        EXPECT_EQ(back[3150 + 12345], static_cast<uint8_t>(frame[12345] + 1));
    }
    creator.Write("quit", 4);
    EXPECT_EQ(WaitExit(child), 0);
}

TEST(CxShareMemory, QuickTurnsNeverLoseASignal)
{
    // A side that answers at once must not have its signal wiped by the
    // other side's own signalling.
    auto name = UniqueName("turns");
    CxShareMemory creator, consumer;
    ASSERT_TRUE(creator.Open(name, 64, true));
    ASSERT_TRUE(consumer.Open(name, 64, false));
    constexpr int kRounds = 3000;
    std::atomic<int> lost { 0 };
    std::thread echo([&] {
        uint8_t buf[16];
        for (int i = 0; i < kRounds; ++i) {
            // Two seconds without a signal count as one lost. Ending the thread here leaves the
            // main loop to stop by the lost check or by its own wait running out.
            if (consumer.Wait(2000) != 1) {
                ++lost;
                return;
            }
            uint32_t n = consumer.Read(buf, sizeof buf);
            consumer.Write(buf, n);
        }
    });
    uint8_t buf[16] = {};
    for (int i = 0; i < kRounds && lost == 0; ++i) {
        // The round number travels there and back, so an answer from an earlier turn is told apart
        // from the right one.
        std::memcpy(buf, &i, sizeof i);
        creator.Write(buf, sizeof buf);
        if (creator.Wait(2000) != 1) {
            ++lost;
            break;
        }
        int back = -1;
        creator.Read(buf, sizeof buf);
        std::memcpy(&back, buf, sizeof back);
        ASSERT_EQ(back, i);
    }
    echo.join();
    EXPECT_EQ(lost, 0);
}

TEST(CxShareMemory, PeerKilledWhileHoldingTheMutexBlocksNobody)
{
    auto name = UniqueName("robust");
    CxShareMemory creator;
    ASSERT_TRUE(creator.Open(name, 256, true));
    int out = -1;
    pid_t child = Spawn({ std::string(CORVANA_BINARY_DIR) + "/tests/unit/uilib/uilib_shm_peer", "hold", Narrow(name) }, &out);
    ASSERT_GT(child, 0);
    char buf[16] = {};
    // The child's first output is the cue that it holds the mutex; 0 would mean that it ended
    // without a word.
    ASSERT_GT(read(out, buf, sizeof buf), 0);
    close(out);
    // SIGKILL gives the child no chance to unlock, and waiting for its end makes sure the owner is
    // dead before the write tries the lock.
    kill(child, SIGKILL);
    WaitExit(child);
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(creator.Write("after", 5));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

} // namespace
