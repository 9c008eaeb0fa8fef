// bin/DazaRuroza/ZelvoAiVideo against a harness that plays Velmora's side:
// it creates the blocks, starts the helper with Velmora's command lines
// through the process launcher, and exchanges frames as Velmora does.
#include "aivideo/log_file.h"

#include "platform/sys/named.h"
#include "platform/sys/process.h"
#include "uilib/base/process.h"
#include "uilib/base/share_memory.h"
#include "uilib/base/text.h"
#include "uilib/base/share_memory_headers.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/file.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kHelper = std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/ZelvoAiVideo";
constexpr int kFrameBlockSize = 10368036;
constexpr int kSceneBlockSize = 10371150;
constexpr int kCompositeSize = 10368000;
// Waits for a helper's answer or end: generous, since a helper under the
// sanitizers starts slowly on a loaded machine; a passing test never waits it out.
// An end can take a whole start and the leak check at exit: a helper that
// finds no block took 2.4-4.5 s at a load of 18, and several times that at 60.
constexpr uint32_t kReplyMs = 30000;
constexpr uint32_t kEndMs = 60000;

std::wstring Unique(const char* tag)
{
    static int n = 0;
    std::string s = std::string("ZelvoBeauty-test-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    return std::wstring(s.begin(), s.end());
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

UiLib::ProcessHandle Start(const std::wstring& parameters, const std::string& program = kHelper)
{
    UiLib::ProcessHandle handle;
    UiLib::RunProcess(UiLib::Utf8ToWide(program), parameters, false, false, false, &handle, 0);
    return handle;
}

std::wstring ModeZeroLine(const std::wstring& name) // as Velmora writes it
{
    return L" NAME=" + name + L" MODE=0 PID=" + std::to_wstring(getpid());
}

std::vector<uint8_t> TexturedFrame(int w, int h)
{
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2);
    cv::Mat m(h * 3 / 2, w, CV_8UC1, frame.data());
    cv::randu(m, 0, 255);
    return frame;
}

StMemHeader FrameHeader(int w, int h, int32_t counter, int32_t mode = 0)
{
    StMemHeader header = MakeResetMemHeader();
    header.width = w;
    header.height = h;
    header.counter = counter;
    header.bg.mode = mode;
    header.bg.blurLevel = 8;
    return header;
}

// One frame there and back: the reply, or empty on a time-out.
std::vector<uint8_t> RoundTrip(CxShareMemory& block, const StMemHeader& header, const std::vector<uint8_t>& frame)
{
    EXPECT_TRUE(block.WriteWithHeader(header, frame.data(), uint32_t(frame.size())));
    if (block.Wait(kReplyMs) != 1)
        return {};
    std::vector<uint8_t> back(frame.size());
    back.resize(block.Read(back.data(), uint32_t(back.size())));
    return back;
}

int ExitCodeWithin(const UiLib::ProcessHandle& p, uint32_t ms)
{
    if (!p || p->Wait(ms) != sys::kWaitObject0)
        return -100;
    return p->ExitCode();
}

TEST(ZelvoAiVideo, ModeZeroReturnsFramesAndKeepsOneHelperPerBlock)
{
    const std::wstring name = Unique("mode0");
    CxShareMemory block;
    ASSERT_TRUE(block.Open(name, kFrameBlockSize, true));
    auto first = Start(ModeZeroLine(name));
    ASSERT_TRUE(first);

    const std::vector<uint8_t> frame = TexturedFrame(640, 480);
    EXPECT_EQ(RoundTrip(block, FrameHeader(640, 480, 1), frame), frame) << "no effect: byte for byte";
    const std::vector<uint8_t> blurred = RoundTrip(block, FrameHeader(640, 480, 2, 2), frame);
    ASSERT_EQ(blurred.size(), frame.size());
    EXPECT_NE(blurred, frame);

    // No payload: no reply.
    ASSERT_TRUE(block.WriteWithHeader(FrameHeader(640, 480, 3), nullptr, 0));
    EXPECT_EQ(block.Wait(1500), 0);

    // A second helper of the same block leaves at once; the first goes on.
    auto second = Start(ModeZeroLine(name));
    EXPECT_EQ(ExitCodeWithin(second, kEndMs), 0);
    EXPECT_EQ(RoundTrip(block, FrameHeader(640, 480, 4), frame), frame);

    // A helper that was killed leaves its name free.
    first->Kill();
    ASSERT_EQ(first->Wait(kEndMs), sys::kWaitObject0);
    auto third = Start(ModeZeroLine(name));
    EXPECT_EQ(RoundTrip(block, FrameHeader(640, 480, 5), frame), frame);

    // Closing the block (its quit event) ends the helper at its next check.
    block.Close();
    EXPECT_EQ(ExitCodeWithin(third, kEndMs), 1);
}

TEST(ZelvoAiVideo, EndsAtOnceWithoutItsBlocks)
{
    // No frame block at all.
    EXPECT_EQ(ExitCodeWithin(Start(ModeZeroLine(Unique("missing"))), kEndMs), 1);
    // Mode 2 runs the scene loop without a composite block.
    const std::wstring name = Unique("mode2");
    CxShareMemory block;
    ASSERT_TRUE(block.Open(name, kFrameBlockSize, true));
    EXPECT_EQ(ExitCodeWithin(Start(L" NAME=" + name + L" MODE=2 PID=" + std::to_wstring(getpid())), kEndMs), 1);
}

// Starts the helper from a shell that ends once the helper answered (so the
// helper has set up its watch of the shell); answers the helper's watch and
// the moment the shell ended.
struct Orphan {
    std::unique_ptr<sys::ProcessWatch> helper;
    Clock::time_point parentEnded;
};

Orphan StartFromAShortLivedParent(const std::string& arguments, const std::function<bool()>& answered)
{
    const fs::path pidFile = fs::temp_directory_path() / ("aivideo-orphan-" + std::to_string(getpid()));
    const fs::path endFile = fs::temp_directory_path() / ("aivideo-orphan-end-" + std::to_string(getpid()));
    fs::remove(pidFile);
    fs::remove(endFile);
    // Its reaction is measured, not its exit: the leak check at the end of a
    // sanitized helper can take longer than the watch on a loaded machine.
    // The shell also ends with this program, so a test killed midway leaves
    // no helper behind to hold its instance name.
    const std::string script = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" + kHelper + "' " + arguments
        + " PID=$$ & echo $! > '" + pidFile.string() + "'; while [ ! -e '" + endFile.string() + "' ] && kill -0 "
        + std::to_string(getpid()) + " 2>/dev/null; do sleep 0.02; done";
    auto shell = sys::Process::Start("/bin/sh", { "-c", script });
    Orphan orphan;
    if (!shell)
        return orphan;
    testsupport::WaitUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; });
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    orphan.helper = sys::ProcessWatch::Open(pid);
    EXPECT_TRUE(testsupport::WaitUntil(answered)) << "the helper never answered";
    std::ofstream(endFile).put('\n');
    shell->Wait(kEndMs);
    orphan.parentEnded = Clock::now();
    fs::remove(pidFile);
    fs::remove(endFile);
    return orphan;
}

int64_t MsUntilEnded(const Orphan& orphan, int64_t limitMs)
{
    if (!orphan.helper)
        return -1;
    // Waits well past the limit, so a slow end is measured rather than lost.
    testsupport::WaitUntil([&] { return orphan.helper->HasEnded(); }, std::chrono::milliseconds(std::max<int64_t>(limitMs * 3, 10000)));
    if (!orphan.helper->HasEnded())
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - orphan.parentEnded).count();
}

TEST(ZelvoAiVideo, EndsWithItsParent)
{
    const std::wstring frameName = Unique("parent0");
    CxShareMemory block;
    ASSERT_TRUE(block.Open(frameName, kFrameBlockSize, true));
    const std::vector<uint8_t> frame = TexturedFrame(64, 48);
    const int64_t mode0 = MsUntilEnded(StartFromAShortLivedParent("NAME=" + Narrow(frameName) + " MODE=0",
                                           [&] { return RoundTrip(block, FrameHeader(64, 48, 1), frame) == frame; }),
        1500);
    // It looks at its parent between frame waits of 1 s.
    EXPECT_GE(mode0, 0);
    EXPECT_LE(mode0, 2000);

    const std::wstring sceneName = Unique("parent1"), compositeName = Unique("parent1c");
    CxShareMemory scene, composite;
    ASSERT_TRUE(scene.Open(sceneName, kSceneBlockSize, true));
    ASSERT_TRUE(composite.Open(compositeName, kCompositeSize, true));
    const std::string index = std::to_string(2 + getpid() % 12);
    const int64_t mode1 = MsUntilEnded(
        StartFromAShortLivedParent("MODE=1 NAME=" + Narrow(sceneName) + " INDEX=" + index + " SAVE=" + Narrow(compositeName),
            [&] {
                // A new-scene frame: the helper in its loop resets the composite block.
                StMemHeader h = FrameHeader(64, 48, 1);
                h.multi.newScene = 1;
                scene.WriteWithHeader(h, nullptr, 0);
                StMaskInfoHeader info {};
                composite.ReadWithHeader(info, nullptr, 0);
                return info.ready == 1;
            }),
        100);
    EXPECT_GE(mode1, 0);
    // 100 ms asked; the margin is for a loaded machine.
    EXPECT_LE(mode1, 1500);
    std::printf("helper ended %lld ms (mode 0) and %lld ms (mode 1) after its parent\n", (long long)mode0,
        (long long)mode1);
}

TEST(ZelvoAiVideo, LogsInUtcPlusEightAndNotIntoAFileHeldElsewhere)
{
    // A copy of the program in a folder without models: both kits log why they
    // do not start.
    const fs::path folder = fs::temp_directory_path() / ("aivideo-log-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path program = folder / "ZelvoAiVideo";
    fs::copy_file(kHelper, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all);
    const fs::path log = folder / "Log.txt";

    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "America/New_York", 1);
    const std::wstring name = Unique("log");
    CxShareMemory block;
    ASSERT_TRUE(block.Open(name, kFrameBlockSize, true));
    const int64_t before = std::time(nullptr);
    auto helper = Start(ModeZeroLine(name), program.string());
    const std::vector<uint8_t> frame = TexturedFrame(64, 48);
    EXPECT_EQ(RoundTrip(block, FrameHeader(64, 48, 1), frame), frame);
    const int64_t after = std::time(nullptr);
    block.Close();
    EXPECT_EQ(ExitCodeWithin(helper, kEndMs), 1);

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex entry(R"((\d{4}-\d\d-\d\d \d\d:\d\d)  \[3\]   (face beauty|background) models missing: .*\n)");
    int entries = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        ++entries;
        const std::string when = (*it)[1];
        EXPECT_TRUE(when == aivideo::LogTimeText(before) || when == aivideo::LogTimeText(after)) << when;
    }
    EXPECT_EQ(entries, 2) << text;

    // Held by another process (this one): the helper logs nothing and still works.
    fs::remove(log);
    const int held = ::open(log.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    CxShareMemory again;
    const std::wstring name2 = Unique("log2");
    ASSERT_TRUE(again.Open(name2, kFrameBlockSize, true));
    auto helper2 = Start(ModeZeroLine(name2), program.string());
    EXPECT_EQ(RoundTrip(again, FrameHeader(64, 48, 1), frame), frame);
    again.Close();
    EXPECT_EQ(ExitCodeWithin(helper2, kEndMs), 1);
    EXPECT_EQ(fs::file_size(log), 0u);
    ::close(held);

    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    fs::remove_all(folder);
}

// The multi-person scene with two helpers on one frame block and one
// composite block.
class Scene : public ::testing::Test {
protected:
    static constexpr int kFrameW = 320, kFrameH = 240, kSceneW = 640, kSceneH = 360;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("aivideo-scene-" + std::to_string(getpid()));
        fs::create_directories(folder);
        scenePicture = (folder / "scene.png").string();
        cv::imwrite(scenePicture, cv::Mat(kSceneH, kSceneW, CV_8UC3, cv::Scalar(200, 60, 20))); // BGR
        frameName = Unique("scene");
        compositeName = Unique("composite");
        ASSERT_TRUE(frameBlock.Open(frameName, kSceneBlockSize, true));
        ASSERT_TRUE(composite.Open(compositeName, kCompositeSize, true));
        base = 2 * (getpid() % 7);
        for (int i = 0; i < 2; ++i) {
            quit[i] = sys::NamedEvent::Create(L"Global\\PROCESS-" + std::to_wstring(base + i), true, false);
            helpers[i] = Start(L" MODE=1 NAME=" + frameName + L" INDEX=" + std::to_wstring(base + i) + L" SAVE="
                + compositeName + L" PID=" + std::to_wstring(getpid()));
        }
        frame.assign(size_t(kFrameW) * kFrameH * 3, 0);
        cv::Mat rgb(kFrameH, kFrameW, CV_8UC3, frame.data());
        rgb.setTo(cv::Scalar(30, 180, 90)); // RGB
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            if (quit[i])
                quit[i]->Set();
            EXPECT_EQ(ExitCodeWithin(helpers[i], kEndMs), 1);
        }
        fs::remove_all(folder);
    }

    StMemHeader Header(int32_t counter, bool newScene)
    {
        StMemHeader h = MakeResetMemHeader();
        h.flags = 4;
        h.width = kFrameW;
        h.height = kFrameH;
        h.counter = counter;
        h.multi.newScene = newScene;
        h.multi.sceneWidth = kSceneW;
        h.multi.sceneHeight = kSceneH;
        std::string layout;
        for (int i = 0; i < base; ++i)
            layout += "x=0/1|x=0/1\n"; // lines of other helpers
        layout += "x=0/1,y=0/1,w=1/1,h=1/1|x=0/1,y=0/1,w=1/2,h=1/2\n"
                  "x=0/1,y=0/1,w=1/1,h=1/1|x=1/2,y=1/2,w=1/2,h=1/2\n";
        std::snprintf(h.multi.layout, sizeof h.multi.layout, "%s", layout.c_str());
        std::snprintf(h.multi.scenePath, sizeof h.multi.scenePath, "%s", scenePicture.c_str());
        return h;
    }
    void Send(int32_t counter, bool newScene)
    {
        ASSERT_TRUE(frameBlock.WriteWithHeader(Header(counter, newScene), frame.data(), uint32_t(frame.size())));
    }
    StMaskInfoHeader CompositeHeader(std::vector<uint8_t>* pixels = nullptr)
    {
        StMaskInfoHeader h {};
        std::vector<uint8_t> scratch(kCompositeSize);
        composite.ReadWithHeader(h, scratch.data(), uint32_t(scratch.size()));
        if (pixels)
            *pixels = std::move(scratch);
        return h;
    }
    bool BothDone() { auto h = CompositeHeader(); return h.done[base] && h.done[base + 1]; }

    fs::path folder;
    std::string scenePicture;
    std::wstring frameName, compositeName;
    CxShareMemory frameBlock, composite;
    int base { 0 };
    std::unique_ptr<sys::NamedEvent> quit[2];
    UiLib::ProcessHandle helpers[2];
    std::vector<uint8_t> frame;
};

TEST_F(Scene, OneHelperResetsTheSceneAndEachPaintsItsPerson)
{
    Send(1, true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return BothDone(); }, std::chrono::seconds(60)));
    std::vector<uint8_t> pixels;
    StMaskInfoHeader h = CompositeHeader(&pixels);
    EXPECT_EQ(h.ready, 1);
    EXPECT_EQ(h.counter, 1);
    EXPECT_EQ(h.width, kSceneW);
    EXPECT_EQ(h.height, kSceneH);
    StMemHeader seen {};
    frameBlock.ReadWithHeader(seen, nullptr, 0);
    EXPECT_EQ(seen.multi.newScene, 0) << "the flag is cleared in the frame block";

    auto pixel = [&](int x, int y) { return &pixels[(size_t(y) * kSceneW + x) * 4]; };
    for (auto [cx, cy] : { std::pair { kSceneW / 4, kSceneH / 4 }, std::pair { kSceneW * 3 / 4, kSceneH * 3 / 4 } }) {
        const uint8_t* centre = pixel(cx, cy); // the person keeps the frame's colour
        EXPECT_NEAR(centre[0], 30, 6);
        EXPECT_NEAR(centre[1], 180, 6);
        EXPECT_NEAR(centre[2], 90, 6);
    }
    // The scene picture around the person, its bytes in the file's order (B, G, R).
    const uint8_t* corner = pixel(2, 2);
    EXPECT_NEAR(corner[0], 200, 6);
    EXPECT_NEAR(corner[1], 60, 6);
    EXPECT_NEAR(corner[2], 20, 6);
    const uint8_t* untouched = pixel(kSceneW - 3, 3); // no helper's region
    EXPECT_NEAR(untouched[0], 200, 6);

    // A new frame without the flag does not reset: the entries stay.
    Send(2, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    h = CompositeHeader();
    EXPECT_EQ(h.counter, 1);
    EXPECT_TRUE(h.done[base] && h.done[base + 1]);
}

TEST_F(Scene, OldFramesAndUnchangedCountersPaintNothing)
{
    Send(1, true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return BothDone(); }, std::chrono::seconds(60)));

    // A scene reset by a newer frame than the one that comes.
    StMaskInfoHeader newer {};
    newer.width = kSceneW;
    newer.height = kSceneH;
    newer.counter = 10;
    newer.ready = 1;
    std::vector<uint8_t> picture(size_t(kSceneW) * kSceneH * 4, 0);
    ASSERT_TRUE(composite.WriteWithHeader(newer, picture.data(), uint32_t(picture.size())));
    Send(5, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StMaskInfoHeader h = CompositeHeader();
    EXPECT_FALSE(h.done[base] || h.done[base + 1]) << "older than the reset";

    // The same counter again composes nothing; a new one does.
    newer.counter = 5;
    ASSERT_TRUE(composite.WriteWithHeader(newer, picture.data(), uint32_t(picture.size())));
    Send(5, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h = CompositeHeader();
    EXPECT_FALSE(h.done[base] || h.done[base + 1]) << "unchanged counter";
    Send(6, false);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return BothDone(); }, std::chrono::seconds(60)));
}

} // namespace
