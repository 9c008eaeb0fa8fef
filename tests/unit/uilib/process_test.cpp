/*
 * Checks the process, command-line, system-query and speech helpers against real programs and the
 * running system. The launch tests start small programs such as sh and sleep and compare the
 * results; the zombie count walks /proc, taking state and parent from each process's stat line, to
 * show that ended children are reaped. The speech test collects samples through a sink in static
 * storage guarded by a mutex, and has sox measure them. That sink must be set before anything is
 * spoken, and the samples are taken only after WaitDone.
 */
#include "uilib/base/process.h"

#include "tests/support/capture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// The stat line of a process; empty when it has gone meanwhile (its /proc entry
// then answers ESRCH or vanishes between the listing and the read).
std::string StatLine(const char* pid)
{
    int fd = ::open((std::string("/proc/") + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // The length comes from read, so the buffer needs no terminator; an error or an empty read
    // gives an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Children of this process that have ended but were not reaped.
int ZombieChildren()
{
    int zombies = 0;
    DIR* d = opendir("/proc");
    // If /proc cannot be opened, d is null, the loop is skipped and the count is 0.
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string content = StatLine(e->d_name);
        // The command name stands in brackets and may itself contain spaces or brackets, so the
        // fields are read after the last one. In "12 (a) b) Z 7" that leaves " Z 7": state Z,
        // parent 7.
        size_t close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(content.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z')
            ++zombies;
    }
    if (d)
        closedir(d);
    return zombies;
}

TEST(RunProcess, ResultsAsCallersRelyOnThem)
{
    struct Case {
        const char* what;
        std::wstring file;
        // In the quoted case, sh gets the script test "$0" = "a b" and then "a b" as $0. It exits
        // with 0 only if that argument arrives whole; split at the space, $0 would be just a.
        std::wstring params;
        bool wait;
        uint32_t waitMs;
        // 0 is also the result when no exit code is known: the sleep that is still running and the
        // shell that would exit with 7 but is not waited for. A program that cannot be started
        // gives -1.
        int32_t expected;
    } cases[] = {
        { "waited exit code", L"/bin/sh", L"-c \"exit 5\"", true, 10000, 5 },
        { "still running at the time-out", L"/bin/sleep", L"5", true, 0, 0 },
        { "not waited", L"/bin/sh", L"-c \"exit 7\"", false, 10000, 0 },
        { "missing program", L"/no/such/program", L"", true, 10000, -1 },
        { "quoted argument", L"/bin/sh", L"-c \"test \\\"$0\\\" = \\\"a b\\\"\" \"a b\"", true, 10000, 0 },
    };
    for (const auto& c : cases) {
        auto before = std::chrono::steady_clock::now();
        UiLib::ProcessHandle handle;
        EXPECT_EQ(UiLib::RunProcess(c.file, c.params, false, false, c.wait, &handle, c.waitMs), c.expected) << c.what;
        if (c.waitMs == 0) {
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << c.what;
        }
        // Ends the five-second sleep so it does not outlive its case.
        if (handle && c.waitMs == 0)
            handle->Kill();
    }
}

TEST(RunProcess, ElevationIsIgnoredAndNoZombieIsLeft)
{
    testsupport::OutputCapture out;
    // Other tests of this program may have left children of their own.
    const int before = ZombieChildren();
    EXPECT_FALSE(UiLib::IsVistaOrLater());
    EXPECT_EQ(UiLib::RunProcess(L"/bin/sh", L"-c \"exit 3\"", false, true, true, nullptr, 10000), 3);
    EXPECT_EQ(out.Stdout(), "");
    for (int i = 0; i < 5; ++i)
        UiLib::RunProcess(L"/bin/true", L"", false, false, false, nullptr, 10000);
    {
        // A child whose handle is held, and then released at the end of this block, must be reaped
        // just like the five started without one.
        UiLib::ProcessHandle kept;
        UiLib::RunProcess(L"/bin/true", L"", false, false, false, &kept, 10000);
    }
    // The reaper runs on its own thread: wait for it, bounded.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ZombieChildren() <= before; }));
}

// Backslashes are literal unless a quote follows them. So a\\b keeps both, \" gives a plain quote,
// and in "x\\" the pair becomes one backslash and the quote closes the argument. Runs of spaces
// separate only once, and an empty line gives no arguments.
TEST(CommandLine, SplitsAsTheRuntimeDoes)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        { "a b  c", { "a", "b", "c" } },
        { "\"a b\" c", { "a b", "c" } },
        { "check=true", { "check=true" } },
        { "a\\\\b \\\"q\\\"", { "a\\\\b", "\"q\"" } },
        { "\"x\\\\\" y", { "x\\", "y" } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(SystemQueries, AnswerAsWithoutTheFeature)
{
    CxImpersonation imp;
    EXPECT_FALSE(imp.Begin(true));
    // End is called although Begin failed, and must leave the object not impersonating.
    imp.End();
    EXPECT_FALSE(imp.IsImpersonating());
    bool granted = true;
    EXPECT_FALSE(UiLib::CheckFileAccess(L"/etc/hostname", 1, &granted));
    EXPECT_EQ(UiLib::EnablePrivilege(L"SeDebugPrivilege"), UiLib::kErrorNotAllAssigned);
    EXPECT_EQ(UiLib::EnableDebugPrivilege(), -4);
    EXPECT_TRUE(UiLib::IsProcessAlive(getpid()));
    // Far above the largest process id Linux gives out, 4194304, so no such process can exist.
    EXPECT_TRUE(UiLib::IsProcessElevated(999999999)) << "a process that cannot be opened counts as elevated";
    EXPECT_FALSE(UiLib::GetProcessAccount(0).user.empty());
}

TEST(CxSpeech, SpeaksMandarinIntoTheSinkAndPurges)
{
    // Static, so the sink can reach them without a capture and they outlive this test body.
    static std::mutex mutex;
    static std::vector<int16_t> samples;
    static int rate = 0;
    sys::SetSpeechSink([](const int16_t* s, size_t n, int r) {
        std::lock_guard lock(mutex);
        samples.insert(samples.end(), s, s + n);
        rate = r;
    });
    CxSpeech speech;
    speech.Speak(L"欢迎参加会议", false);
    ASSERT_TRUE(speech.HasVoice()) << "espeak-ng with the cmn voice";
    speech.WaitDone();
    std::vector<int16_t> spoken;
    {
        std::lock_guard lock(mutex);
        // The swap also empties samples, so the count at the end covers only the second round of
        // speech.
        spoken.swap(samples);
    }
    ASSERT_GT(spoken.size(), 1000u);
    ASSERT_GT(rate, 0);

    // Measure it with sox, not with our code.
    std::string raw = testing::TempDir() + "speech.raw";
    {
        std::ofstream f(raw, std::ios::binary);
        // Two bytes per 16-bit sample. The block closes the file, so all of it is written before
        // sox reads it.
        f.write(reinterpret_cast<const char*>(spoken.data()), static_cast<std::streamsize>(spoken.size() * 2));
    }
    // Raw data has no header, so the rate, sample format and channel count must be given. The
    // statistics go to standard error, hence the redirection.
    std::string cmd = "sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 " + raw + " -n stat 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    double rms = 0;
    char line[256];
    while (fgets(line, sizeof line, p))
        std::sscanf(line, "RMS     amplitude: %lf", &rms);
    pclose(p);
    EXPECT_GT(rms, 0.01) << "speech is not silence";

    // A purge drops the long notice: far fewer samples than speaking it whole.
    std::wstring longText;
    // Twenty sentences of seven spoken characters make 140 against 6 in the first phrase, about 23
    // times as much speech. The limit of 4 times therefore holds only if the purge cut the long
    // text short.
    for (int i = 0; i < 20; ++i)
        longText += L"张三加入了会议。";
    speech.Speak(longText, false);
    speech.Speak(L"好", true);
    speech.WaitDone();
    std::lock_guard lock(mutex);
    EXPECT_LT(samples.size(), spoken.size() * 4);
}

} // namespace
