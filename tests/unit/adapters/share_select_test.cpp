// The share selection as the outside share helper receives it: a Python
// listener on the helper's pipe socket takes each message and prints its
// bytes, so the test reads what went over the socket, not what our code
// meant to write.
#include "tests/unit/adapters/job_fakes.h"

#include "adapters/jobs.h"
#include "platform/sys/local_pipe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace jobtest;

namespace {

// Binds the socket, says "ready", then prints each of `count` messages as hex.
constexpr const char* kListener = R"(
import socket, sys, os
path, count = sys.argv[1], int(sys.argv[2])
try:
    os.unlink(path)
except FileNotFoundError:
    pass
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(path)
s.listen(4)
s.settimeout(10)
print("ready", flush=True)
for _ in range(count):
    c, _ = s.accept()
    print(c.recv(65536).hex(), flush=True)
    c.close()
os.unlink(path)
)";

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The helper's socket lives in the user's runtime folder, which other test
// programs running at the same time (another build's run) share: a job of
// theirs would write into this program's listener. The program takes a
// private folder before any test starts a thread.
class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvana-jobs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            FAIL() << "mkdtemp failed";
        m_root = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

::testing::Environment* const kPrivateRuntime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

class ShareSelectTest : public JobThreadTest {
protected:
    std::string SocketPath() { return sys::LocalPipePath(UiLib::WideToUtf8(kShareHelperPipe)); }
};

} // namespace

TEST_F(ShareSelectTest, TheHelperGetsExactlyTheUtf16BytesOfBothTexts)
{
    std::filesystem::path script = std::filesystem::temp_directory_path() / ("share_listener_" + std::to_string(::getpid()) + ".py");
    { std::FILE* f = std::fopen(script.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs(kListener, f); std::fclose(f); }
    std::string path = SocketPath();
    ASSERT_FALSE(path.empty());
    std::string command = "/usr/bin/python3 " + script.string() + " '" + path + "' 2";
    std::FILE* python = ::popen(command.c_str(), "r");
    ASSERT_NE(python, nullptr);
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof line, python), nullptr);
    ASSERT_STREQ(line, "ready\n");

    Watch<uint32_t>(kTopicWorkOver);
    Publish("event/id/share/select", ui::HWND { 5 }, ui::HWND { 7 }, false);
    seen.WaitFor(1);
    Publish("event/id/share/select/close");
    seen.WaitFor(2);

    std::vector<std::string> messages;
    while (std::fgets(line, sizeof line, python))
        messages.emplace_back(line, std::strlen(line) - 1);
    EXPECT_EQ(::pclose(python), 0);
    std::filesystem::remove(script);

    std::wstring share = L" CMD=SHARE HWND=5 NOTE=0 SELECTID=7 PIPENAME=\\\\.\\pipe\\process-of-test PROCESSID="
        + std::to_wstring(::getpid());
    std::string cancel = UiLib::EncodeUtf16LE(L" CMD=SHARE CANCEL=1");
    EXPECT_EQ(cancel.size(), 38u);
    EXPECT_EQ(messages, (std::vector<std::string> { Hex(UiLib::EncodeUtf16LE(share)), Hex(cancel) }));
}

TEST_F(ShareSelectTest, WithoutAListenerNothingIsWrittenAndTheJobEnds)
{
    ASSERT_FALSE(std::filesystem::exists(SocketPath()));
    Watch<uint32_t>(kTopicWorkOver);
    Publish("event/id/share/select", ui::HWND { 5 }, ui::HWND { 7 }, true);
    EXPECT_EQ(seen.WaitFor(1), (std::vector<std::string> { "event/subsidiary/thread/work/over/s 1" }));
    EXPECT_EQ(JobCountSettled(0), 0u);
}

TEST(ShareSelectText, NoteTrueWritesOneAndTheKindIsTheShareJobs)
{
    CxWkShareSelect job(ui::HWND { 12 }, ui::HWND { 0 }, true, L"p");
    EXPECT_EQ(job.Message(),
        L" CMD=SHARE HWND=12 NOTE=1 SELECTID=0 PIPENAME=p PROCESSID=" + std::to_wstring(::getpid()));
    EXPECT_EQ(job.Kind(), 0xF001);
}
