// Screen and window capturers with fake desktop capturers behind the capture
// layer's seam: the fit into 1920 x 1080, Start twice, Stop during a slow
// capture, the reused I420 buffer, the scheduler's pace, ResetCapturers and the
// missing-capturer answers, the window-exclusion holder, and screen streams
// built on the shared factory.

#include "log_lines.h"

#include "owt/sdk/base/desktopcapturer.h"
#include "owt/sdk/base/localscreenstream.h"
#include "tests/support/frame_pace.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace owt::base;
using testsupport::WaitUntil;
using std::chrono::milliseconds;

// What a fake desktop capturer of one kind shows; tests change it freely.
struct FakeDesktop {
    // The fake capturer takes this around the plain fields. The two atomics at the end can be
    // polled without it while a capture runs.
    std::mutex mutex;
    int width { 320 };
    int height { 180 };
    // How long a capture sleeps before it makes its frame; tests use it to act in the middle of a
    // capture.
    int delay_ms { 0 };
    bool fail { false };
    webrtc::DesktopCapturer::SourceList sources;
    intptr_t selected { 0 };
    intptr_t excluded { 0 };
    bool use_cache { true };
    int focused { 0 };
    // How many desktop capturers were built for this kind. It stays at 1 while they are shared and
    // reaches 2 after a reset and a new capturer.
    int made { 0 };
    // One entry ahead of ends_us while a capture is in progress, so code that pairs the two must
    // stop at the shorter.
    std::vector<int64_t> starts_us; // when each capture began
    std::vector<int64_t> ends_us; // and when its frame was handed on
    webrtc::DesktopCaptureOptions options;
    std::atomic<int> captures { 0 };
    std::atomic<bool> in_capture { false };
};

// Read from the steady clock, so gaps between stamps are not disturbed by changes to the system
// time.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One state per kind, outside the capturers, so that a test can set it before a capturer exists
// and read it after the capturer is gone.
FakeDesktop g_screen;
FakeDesktop g_window;
std::atomic<bool> g_no_capturers { false };

// Serves one FakeDesktop: it reads its settings from there and writes down there what was asked of
// it. It holds only a reference, so the desktop has to outlive it.
class FakeDesktopCapturer : public webrtc::DesktopCapturer {
public:
    explicit FakeDesktopCapturer(FakeDesktop& desktop) : m_desktop(desktop) {}
    // CaptureFrame delivers through this pointer, so Start has to come before the first capture.
    void Start(Callback* callback) override { m_callback = callback; }
    void SetUseCache(bool use_cache) override
    {
        std::lock_guard lock(m_desktop.mutex);
        m_desktop.use_cache = use_cache;
    }
    // Makes one frame and delivers it on the calling thread before returning. The settings are
    // copied under the lock, but the sleep, the drawing and the callback run without it, so a test
    // can change the desktop during a slow capture.
    void CaptureFrame() override
    {
        // Raised first and lowered last, after the callback and the end stamp. Once a test sees it
        // drop, that capture's frame has been handed on.
        m_desktop.in_capture = true;
        // The number of this capture, starting at 1 after a reset; the frame's grey is derived
        // from it.
        int n = ++m_desktop.captures;
        int w, h, delay;
        bool fail;
        {
            std::lock_guard lock(m_desktop.mutex);
            m_desktop.starts_us.push_back(NowUs());
            w = m_desktop.width, h = m_desktop.height, delay = m_desktop.delay_ms, fail = m_desktop.fail;
        }
        if (delay)
            std::this_thread::sleep_for(milliseconds(delay));
        std::unique_ptr<webrtc::DesktopFrame> frame;
        // A failed capture leaves the frame null and passes it on with ERROR_TEMPORARY.
        if (!fail) {
            frame = std::make_unique<webrtc::DesktopFrame>(w, h);
            // Grey that changes with each capture: B = G = R = n * 16.
            uint8_t v = static_cast<uint8_t>(n * 16);
            // The grey wraps after 16 captures, with 240 for n = 15 and 0 for n = 16, but two
            // captures in a row always differ.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = frame->row(y) + x * 4;
                    p[0] = p[1] = p[2] = v;
                    p[3] = 0xff;
                }
        }
        // The callback returns before the end is stamped, so the recorded span includes the work
        // the receiver does on the frame, not just the making of it.
        m_callback->OnCaptureResult(fail ? Result::ERROR_TEMPORARY : Result::SUCCESS, std::move(frame));
        {
            std::lock_guard lock(m_desktop.mutex);
            m_desktop.ends_us.push_back(NowUs());
        }
        m_desktop.in_capture = false;
    }
    void SetExcludedWindow(WindowId window) override
    {
        std::lock_guard lock(m_desktop.mutex);
        m_desktop.excluded = window;
    }
    // An empty list counts as a failure, though the output is assigned either way.
    bool GetSourceList(SourceList* sources) override
    {
        std::lock_guard lock(m_desktop.mutex);
        *sources = m_desktop.sources;
        return !m_desktop.sources.empty();
    }
    // An unknown id returns false and leaves the previous selection in place.
    bool SelectSource(SourceId id) override
    {
        std::lock_guard lock(m_desktop.mutex);
        for (auto& s : m_desktop.sources)
            if (s.id == id) {
                m_desktop.selected = id;
                return true;
            }
        return false;
    }
    bool FocusOnSelectedSource() override
    {
        std::lock_guard lock(m_desktop.mutex);
        ++m_desktop.focused;
        return true;
    }

private:
    FakeDesktop& m_desktop;
    Callback* m_callback { nullptr };
};

// Sets a desktop back to 320 x 180 with two sources and clears its counters and stamps. The
// options are left as the last capturer's creation set them.
void ResetDesktop(FakeDesktop& d)
{
    std::lock_guard lock(d.mutex);
    d.width = 320, d.height = 180, d.delay_ms = 0, d.fail = false;
    // The ids 11 and 22 are what the tests select by; any other id, such as 99, is unknown to the
    // fake.
    d.sources = { { 11, "first" }, { 22, "second" } };
    d.selected = d.excluded = 0, d.focused = 0, d.made = 0, d.use_cache = true;
    d.captures = 0;
    d.starts_us.clear();
    d.ends_us.clear();
}

// Copies under the lock, because a running capturer may still be appending.
std::vector<int64_t> Starts(FakeDesktop& d)
{
    std::lock_guard lock(d.mutex);
    return d.starts_us;
}

// The median of how late each capture of `d` began past what the scheduler
// could give: the interval, or the time its one thread spent capturing (both
// desktops) since the last one, when that was longer. Slow captures (a
// sanitizer, a loaded machine) lengthen the gaps; only a scheduler that sleeps
// when a capture is due makes this grow.
double MedianLatenessMs(FakeDesktop& d, int interval_ms)
{
    // Spans of both desktops are gathered, since a screen capture can hold up a window capture on
    // the shared thread and the other way round.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (FakeDesktop* desktop : { &g_screen, &g_window }) {
        std::lock_guard lock(desktop->mutex);
        // Checking both sizes skips a capture that has begun but not yet ended.
        for (size_t i = 0; i < desktop->ends_us.size() && i < desktop->starts_us.size(); ++i)
            spans.emplace_back(desktop->starts_us[i], desktop->ends_us[i]);
    }
    const std::vector<int64_t> starts = Starts(d);
    std::vector<double> late;
    for (size_t i = 1; i < starts.size(); ++i) {
        int64_t busy = 0;
        // Sums the captures that began inside the gap, cutting each off at the gap's end. The
        // capture that opens the gap counts too, as it starts exactly at starts[i - 1].
        for (auto& [from, to] : spans)
            if (from >= starts[i - 1] && from < starts[i])
                busy += std::min(to, starts[i]) - from;
        // In microseconds. With a 66 ms interval, a 70 ms gap holding 10 ms of work is due at 66
        // and so 4 ms late; a 90 ms gap holding 80 ms of work is due at 80 and so 10 ms late.
        const int64_t due = std::max<int64_t>(interval_ms * 1000, busy);
        late.push_back(static_cast<double>(starts[i] - starts[i - 1] - due) / 1000.0);
    }
    // Fewer than two captures leave no gap to measure, and the result is then 0.
    if (late.empty())
        return 0;
    std::sort(late.begin(), late.end());
    // For an even number of gaps this is the upper of the two middle values: index 2 of 4.
    return late[late.size() / 2];
}

// Records what reaches a sink. Frames arrive on the capture thread, so a test takes the mutex, or
// calls Count, while the capturer runs; after Stop has returned the tests read the fields
// directly.
struct FrameSink : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        ++count;
        width = frame.width();
        height = frame.height();
        // Only the address is stored. It adds no reference, so the sink does not stop the capturer
        // from reusing the buffer.
        buffers.push_back(frame.video_frame_buffer().get());
        if (keep)
            kept.push_back(frame);
        last_y = frame.video_frame_buffer()->ToI420()->DataY()[0];
        delivered_at = std::chrono::steady_clock::now();
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    std::mutex mutex;
    int count { 0 };
    int width { 0 };
    int height { 0 };
    int last_y { -1 };
    // When set, each frame is held in kept, which keeps its buffer referenced and so out of reuse.
    bool keep { false };
    std::vector<const void*> buffers;
    std::vector<webrtc::VideoFrame> kept;
    std::chrono::steady_clock::time_point delivered_at;
};

struct RawSink : RawFrameCallback {
    void OnRawFrame(int w, int h, int s, const uint8_t* data) override
    {
        std::lock_guard lock(mutex);
        width = w, height = h, stride = s, had_data = data != nullptr;
    }
    std::mutex mutex;
    // They stay at zero until a raw frame arrives, which is how a test sees that none did.
    int width { 0 }, height { 0 }, stride { 0 };
    bool had_data { false };
};

// Puts the fakes behind the capture layer for each test. The desktop capturers are shared between
// capturer objects, so they are dropped before and after a test; otherwise one test's fakes and
// options would carry over into the next.
class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDesktop(g_screen);
        ResetDesktop(g_window);
        g_no_capturers = false;
        // Called when the capture layer needs a desktop capturer. It picks the desktop by kind and
        // notes the options, so a test can check both how often and with what settings one was
        // made.
        webrtc::DesktopCapturer::SetMakerForTesting([](bool screen, const webrtc::DesktopCaptureOptions& options)
                -> std::unique_ptr<webrtc::DesktopCapturer> {
            if (g_no_capturers)
                return nullptr;
            FakeDesktop& d = screen ? g_screen : g_window;
            {
                std::lock_guard lock(d.mutex);
                ++d.made;
                d.options = options;
            }
            return std::make_unique<FakeDesktopCapturer>(d);
        });
        // After the maker is in place, so that whatever is created next comes from it.
        ResetCapturers();
    }
    void TearDown() override
    {
        // The fakes are dropped before the maker is cleared.
        ResetCapturers();
        webrtc::DesktopCapturer::SetMakerForTesting({});
    }
    // Builds a capturer of either kind with a 1920 x 1080 limit on what it sends out.
    static std::unique_ptr<DesktopCapturer> Make(bool screen)
    {
        webrtc::DesktopCaptureOptions options;
        if (screen)
            return std::make_unique<BasicScreenCapturer>(options, 1920, 1080);
        return std::make_unique<WindowCaptureSource>(options, nullptr, 1920, 1080);
    }
};

// Each row sets the desktop's size, lets a new capturer run for at least one complete capture and
// compares the size the sink got, the log line and the size the raw callback got.
TEST_F(ScreenCaptureTest, FramesAreFittedIntoTheLimitAndInvalidOnesDropped)
{
    struct Row {
        bool screen;
        int w, h;
        int out_w, out_h; // 0 x 0: no frame
        const char* log;  // a line the row must log, or null
        int raw_w, raw_h; // what a window's raw callback sees
    };
    // Scaling keeps the shape. 1920 x 1200 is too tall, so both sides are multiplied by 1080 /
    // 1200 = 0.9, giving 1728 x 1080; 2560 x 600 is too wide and takes 0.75, giving 1920 x 450.
    // 1281 x 721 is within the limit and only loses its odd pixels.
    const Row rows[] = {
        { true, 3840, 2160, 1920, 1080, nullptr, 0, 0 },
        { true, 1920, 1200, 1728, 1080, nullptr, 0, 0 },
        { true, 800, 600, 800, 600, nullptr, 0, 0 },
        { false, 2560, 600, 1920, 450, nullptr, 1920, 450 },
        { false, 1281, 721, 1280, 720, nullptr, 1280, 720 },
        { false, 640, 480, 640, 480, nullptr, 640, 480 },
        // A screen one pixel wide passes the check; nothing is left once even.
        { true, 1, 200, 0, 0, "Screen frame too small to send", 0, 0 },
        { false, 1, 200, 0, 0, "Invalid Window data", 0, 0 },
        { false, 640, 1, 0, 0, "Invalid Window data", 0, 0 },
        { true, 0, 200, 0, 0, "Invalid screen data", 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + (row.screen ? " screen" : " window"));
        FakeDesktop& d = row.screen ? g_screen : g_window;
        {
            std::lock_guard lock(d.mutex);
            d.width = row.w, d.height = row.h;
        }
        testsupport::LogLines log;
        auto capturer = Make(row.screen);
        RawSink raw;
        capturer->SetFrameCallback(&raw);
        FrameSink sink;
        capturer->AddOrUpdateSink(&sink, {});
        // The counter runs on across rows, so the wait is relative. It goes up when a capture
        // begins, so two more mean that the first of them has finished and its frame has been
        // delivered.
        int before = d.captures;
        ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
        // A 4K capture scaled and converted under ThreadSanitizer on a loaded
        // machine takes seconds.
        ASSERT_TRUE(WaitUntil([&] { return d.captures >= before + 2; }, std::chrono::seconds(60)));
        // Stopped before the checks and before the sinks go out of scope, so no capture can still
        // be writing to them.
        capturer->Stop();
        capturer->RemoveSink(&sink);
        if (row.out_w) {
            EXPECT_GE(sink.Count(), 1);
            EXPECT_EQ(sink.width, row.out_w);
            EXPECT_EQ(sink.height, row.out_h);
        } else {
            EXPECT_EQ(sink.Count(), 0);
        }
        if (row.log)
            EXPECT_GE(log.Count(row.log), 1);
        // Ties this message to the one screen row that names it: the 1 x 200 screen has to pass
        // this check and be dropped only later, as too small.
        if (row.screen)
            EXPECT_EQ(log.Count("Invalid screen data") > 0, row.log && std::string(row.log) == "Invalid screen data");
        // The raw callback is set on both kinds, but the screen rows expect zeros: only window
        // capturers report raw frames.
        std::lock_guard lock(raw.mutex);
        EXPECT_EQ(raw.width, row.raw_w);
        EXPECT_EQ(raw.height, row.raw_h);
        // The stride is in bytes at four per pixel and may include padding, so 1920 pixels need at
        // least 7680.
        if (row.raw_w)
            EXPECT_GE(raw.stride, row.raw_w * 4);
    }
}

// The desktop is set to fail before Start, so the very first capture fails; frames must then
// follow without a restart once the failure is lifted.
TEST_F(ScreenCaptureTest, FailedCaptureIsLoggedAndTheNextOneProceeds)
{
    testsupport::LogLines log;
    auto capturer = Make(false);
    FrameSink sink;
    capturer->AddOrUpdateSink(&sink, {});
    {
        std::lock_guard lock(g_window.mutex);
        g_window.fail = true;
    }
    ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
    // The text has to match the logged line letter for letter, including its spelling.
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Failed to cpature one Window frame.") >= 1; }));
    {
        std::lock_guard lock(g_window.mutex);
        g_window.fail = false;
    }
    EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= 1; }));
    capturer->Stop();
    capturer->RemoveSink(&sink);
}

TEST_F(ScreenCaptureTest, StartTwiceOnAScreenCapturerFails)
{
    testsupport::LogLines log;
    auto screen = Make(true);
    EXPECT_EQ(screen->Start({}), cricket::CS_RUNNING);
    EXPECT_TRUE(screen->IsRunning());
    // A second Start without a Stop between is refused and logged; after Stop the same object can
    // be started again.
    EXPECT_EQ(screen->Start({}), cricket::CS_FAILED);
    EXPECT_EQ(log.Count("Basic Screen Capturerer is already running"), 1);
    screen->Stop();
    EXPECT_FALSE(screen->IsRunning());
    EXPECT_EQ(screen->Start({}), cricket::CS_RUNNING);
    screen->Stop();
}

// Stop has to wait for the capture in progress: its frame arrives before Stop returns, and none
// arrives after.
TEST_F(ScreenCaptureTest, StopDuringACaptureReturnsAfterItsFrame)
{
    for (bool screen : { true, false }) {
        SCOPED_TRACE(screen ? "screen" : "window");
        FakeDesktop& d = screen ? g_screen : g_window;
        {
            std::lock_guard lock(d.mutex);
            d.delay_ms = 300;
        }
        auto capturer = Make(screen);
        FrameSink sink;
        capturer->AddOrUpdateSink(&sink, {});
        ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
        // Waiting for the capture to begin makes Stop fall inside its 300 ms sleep.
        ASSERT_TRUE(WaitUntil([&] { return d.in_capture.load(); }));
        capturer->Stop();
        auto stopped = std::chrono::steady_clock::now();
        // Exactly one: the capture that was in progress is delivered, not thrown away.
        EXPECT_EQ(sink.Count(), 1);
        EXPECT_FALSE(d.in_capture);
        EXPECT_FALSE(capturer->IsRunning());
        {
            std::lock_guard lock(sink.mutex);
            EXPECT_LE(sink.delivered_at, stopped);
        }
        // Longer than one frame interval plus the 300 ms capture (at most about 66 + 300), so a
        // capture begun after Stop would have been delivered by now.
        std::this_thread::sleep_for(milliseconds(400));
        EXPECT_EQ(sink.Count(), 1);
        capturer->RemoveSink(&sink);
    }
}

// The counterpart of Stop: Unschedule does not wait, so the capturer still counts as running until
// the capture in progress is over.
TEST_F(ScreenCaptureTest, UnscheduleReturnsAtOnceAndRunningLastsUntilTheCaptureEnds)
{
    {
        std::lock_guard lock(g_screen.mutex);
        g_screen.delay_ms = 300;
    }
    auto capturer = Make(true);
    ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
    ASSERT_TRUE(WaitUntil([&] { return g_screen.in_capture.load(); }));
    capturer->Unschedule();
    // Still inside the 300 ms sleep, which shows that the call returned without waiting for the
    // capture.
    EXPECT_TRUE(g_screen.in_capture);
    EXPECT_TRUE(capturer->IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return !capturer->IsRunning(); }));
    EXPECT_FALSE(g_screen.in_capture);
}

// Lets frames of one size arrive, changes the size while running, and then counts the different
// buffer addresses the sink saw.
TEST_F(ScreenCaptureTest, TheI420BufferIsReusedWhileTheSizeHolds)
{
    testsupport::LogLines log;
    auto capturer = Make(true);
    FrameSink sink;
    capturer->AddOrUpdateSink(&sink, {});
    capturer->SetFrameRate(30);
    ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 4; }));
    {
        std::lock_guard lock(g_screen.mutex);
        g_screen.width = 640, g_screen.height = 360;
    }
    // The lock is taken here because width and count must be read together; calling Count inside
    // would lock the same mutex twice.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(sink.mutex);
        return sink.width == 640 && sink.count >= 8;
    }));
    capturer->Stop();
    capturer->RemoveSink(&sink);
    std::lock_guard lock(sink.mutex);
    std::map<const void*, int> uses;
    for (const void* b : sink.buffers)
        ++uses[b];
    // One buffer per size while nobody keeps a frame.
    EXPECT_EQ(uses.size(), 2u);
    // Checked besides the addresses, because a freed buffer's address can come back; the log
    // counts the allocations themselves, one per size.
    EXPECT_EQ(log.Count("Allocate new memory for frame buffer."), 2);
}

// The reverse of the reuse test: a buffer that is still referenced must not be written again, so
// the next frame needs another one.
TEST_F(ScreenCaptureTest, AFrameASinkKeepsIsNotOverwrittenByTheNext)
{
    auto capturer = Make(true);
    FrameSink sink;
    sink.keep = true;
    capturer->AddOrUpdateSink(&sink, {});
    ASSERT_EQ(capturer->Start({}), cricket::CS_RUNNING);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }));
    capturer->Stop();
    capturer->RemoveSink(&sink);
    std::lock_guard lock(sink.mutex);
    // The first two captures are grey 16 and grey 32, so their luma differs. In a shared buffer
    // both reads would give the same value.
    int first = sink.kept[0].video_frame_buffer()->ToI420()->DataY()[0];
    int second = sink.kept[1].video_frame_buffer()->ToI420()->DataY()[0];
    EXPECT_NE(first, second);
    EXPECT_NE(sink.kept[0].video_frame_buffer().get(), sink.kept[1].video_frame_buffer().get());
}

// Runs both kinds together and judges the pace by when captures began, not by when frames arrived,
// so slow conversion does not blur the result.
TEST_F(ScreenCaptureTest, OneSchedulerPacesScreenAndWindowAtTheirRates)
{
    auto screen = Make(true);
    auto window = Make(false);
    // The default rates: 15 a second is an interval of 66 ms and 30 a second one of 33 ms, the
    // figures used in the checks below.
    EXPECT_FLOAT_EQ(screen->FrameRate(), 15.0f);
    EXPECT_FLOAT_EQ(window->FrameRate(), 30.0f);
    FrameSink screen_sink, window_sink;
    screen->AddOrUpdateSink(&screen_sink, {});
    window->AddOrUpdateSink(&window_sink, {});
    ASSERT_EQ(screen->Start({}), cricket::CS_RUNNING);
    ASSERT_EQ(window->Start({}), cricket::CS_RUNNING);
    // 3 s of captures of each, however long a loaded machine takes; the pace
    // by when each capture began (tests/support/frame_pace.h). The interval
    // runs from a capture's start on the millisecond clock: a millisecond or
    // two short at most, and a little more if the thread is held between the
    // scheduler's reading and the capture.
    EXPECT_TRUE(WaitUntil([&] { return g_screen.captures >= 46 && g_window.captures >= 91; }, std::chrono::seconds(60)));
    screen->Stop();
    window->Stop();
    screen->RemoveSink(&screen_sink);
    window->RemoveSink(&window_sink);
    // The wait above ends with at least 46 screen and 91 window starts, which leave 45 and 90
    // gaps, about 3 s at either rate.
    const testsupport::FramePace screen_pace = testsupport::PaceOf(Starts(g_screen));
    const testsupport::FramePace window_pace = testsupport::PaceOf(Starts(g_window));
    // Load can lengthen gaps but hardly shorten them, so the shortest gap shows the real interval:
    // between 61 and 82.5 ms for the screen, and between 28 and 41.25 ms for the window.
    EXPECT_GE(screen_pace.shortestMs, 66 - 5) << screen_pace;
    EXPECT_LE(screen_pace.shortestMs, 66 * 1.25) << screen_pace << ": 15 a second";
    // The median, not the worst gap, is held to one interval, so a few long stalls do not fail the
    // test.
    EXPECT_LE(MedianLatenessMs(g_screen, 66), 66) << screen_pace;
    EXPECT_GE(window_pace.shortestMs, 33 - 5) << window_pace;
    EXPECT_LE(window_pace.shortestMs, 33 * 1.25) << window_pace << ": 30 a second";
    EXPECT_LE(MedianLatenessMs(g_window, 33), 33) << window_pace;
    // The counts can be compared exactly because Stop has waited for any capture in progress to
    // deliver its frame.
    EXPECT_EQ(screen_sink.Count(), g_screen.captures) << "a frame from every capture";
    EXPECT_EQ(window_sink.Count(), g_window.captures);
}

// Covers objects that outlive the shared desktop capturers: they must answer with failure, not
// crash, and work again as soon as any new capturer object brings the shared one back.
TEST_F(ScreenCaptureTest, AfterResetCapturersTheSourceOperationsFailUntilANewCapturerIsMade)
{
    auto screen = Make(true);
    auto window = Make(false);
    std::unordered_map<int, std::string> sources;
    ASSERT_TRUE(screen->GetSourceList(sources));
    EXPECT_EQ(sources, (std::unordered_map<int, std::string> { { 11, "first" }, { 22, "second" } }));
    // Goes to the window kind's desktop capturer and returns 0 when there is one; after the reset
    // the same call returns -1.
    EXPECT_EQ(ExcludeWindowFromCapture(77), 0);
    EXPECT_EQ(g_window.excluded, 77);
    // Started before the reset on purpose, so that it stays scheduled with no desktop capturer
    // behind it.
    ASSERT_EQ(screen->Start({}), cricket::CS_RUNNING);

    testsupport::LogLines log;
    ResetCapturers();
    EXPECT_FALSE(BasicScreenCapturer::Capturer());
    EXPECT_EQ(static_cast<WindowCaptureSource*>(window.get())->WindowCapturer(), nullptr);
    EXPECT_FALSE(screen->GetSourceList(sources));
    EXPECT_FALSE(screen->SelectSource(11));
    EXPECT_FALSE(screen->FocusSource());
    // Two lines for three calls: focusing a source is refused by a screen capturer even when it
    // has a desktop capturer. All three window calls log.
    EXPECT_EQ(log.Count("No screen capturer."), 2);
    EXPECT_FALSE(window->GetSourceList(sources));
    EXPECT_FALSE(window->SelectSource(11));
    EXPECT_FALSE(window->FocusSource());
    EXPECT_EQ(log.Count("No window capturer."), 3);
    EXPECT_EQ(ExcludeWindowFromCapture(78), -1);
    EXPECT_EQ(g_exclude_window_from_capture(78), -1);
    // A capturer that is not running yet cannot be started now, whereas the running screen
    // capturer stays scheduled.
    EXPECT_EQ(window->Start({}), cricket::CS_FAILED);
    EXPECT_EQ(log.Count("Desktop capturer creation failed, not able to start it"), 1);

    // The running screen capturer keeps its pace (15 a second), one line a try.
    const std::string failed = "Failed to capture one screen frame";
    // Sixteen lines span fifteen gaps, about one second at this rate.
    EXPECT_TRUE(WaitUntil([&] { return log.Count(failed) >= 16; }, std::chrono::seconds(30)));
    const testsupport::FramePace tries = testsupport::PaceOf(log.StampsOf(failed));
    // Stamped when each line reaches the log, a little after its try began:
    // a line held up under load shortens the gap after it (26 ms seen under
    // the thread sanitizer), so one gap alone says little; two tries for one
    // tick would still give a gap near zero.
    EXPECT_GE(tries.shortestMs, 66 * 0.1) << tries;
    // The median has to lie between 49.5 and 132 ms, which rules out both a busy loop of retries
    // and a capturer that has all but stopped.
    EXPECT_GE(tries.medianMs, 66 * 0.75) << tries;
    EXPECT_LE(tries.medianMs, 66 * 2) << tries;

    // Making any screen capturer builds the shared desktop capturer again. The older object then
    // uses it too, without a restart.
    auto again = Make(true);
    EXPECT_EQ(g_screen.made, 2);
    EXPECT_TRUE(BasicScreenCapturer::Capturer());
    EXPECT_TRUE(screen->GetSourceList(sources));
    EXPECT_TRUE(screen->SelectSource(22));
    EXPECT_EQ(g_screen.selected, 22);
    FrameSink sink;
    screen->AddOrUpdateSink(&sink, {});
    // The old capturer was never stopped, so frames simply resume once it has something to capture
    // from.
    EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= 1; }));
    screen->Stop();
    screen->RemoveSink(&sink);
}

// Sends each operation through one kind and checks both desktops, to show that it reaches its own
// kind and leaves the other alone.
TEST_F(ScreenCaptureTest, SourceOperationsReachTheDesktopCapturerOfTheirKind)
{
    auto screen = Make(true);
    auto window = Make(false);
    auto* source = static_cast<WindowCaptureSource*>(window.get());
    // An unknown source id fails and does not count as a selection.
    EXPECT_FALSE(source->SelectSource(99));
    EXPECT_FALSE(source->SourceSelected());
    EXPECT_TRUE(source->SelectSource(22));
    EXPECT_TRUE(source->SourceSelected());
    EXPECT_EQ(g_window.selected, 22);
    EXPECT_TRUE(source->FocusSource());
    EXPECT_EQ(g_window.focused, 1);
    // A screen has nothing to bring forward: the call returns false and the fake is not even
    // asked.
    EXPECT_FALSE(screen->FocusSource());
    EXPECT_EQ(g_screen.focused, 0);
    window->SetUseCache(false);
    EXPECT_FALSE(g_window.use_cache);
    EXPECT_TRUE(g_screen.use_cache);
    window->SetExcludedWindow(5);
    // Accepted by the screen capturer but not passed on, which is why the screen desktop still has
    // 0 below.
    screen->SetExcludedWindow(6);
    EXPECT_EQ(g_window.excluded, 5);
    EXPECT_EQ(g_screen.excluded, 0);
    std::vector<uint32_t> fourccs;
    window->UpdateSupportedFormats();
    EXPECT_TRUE(window->GetPreferredFourccs(&fourccs));
    EXPECT_EQ(fourccs, std::vector<uint32_t> { cricket::FOURCC_I420 });
    // Only the window kind reports itself as a screencast; the screen kind answers false.
    EXPECT_TRUE(window->IsScreencast());
    EXPECT_FALSE(screen->IsScreencast());
    // Both share one desktop capturer of each kind.
    auto second = Make(true);
    // The third capturer object reused the existing desktop capturer, so the number made has not
    // moved.
    EXPECT_EQ(g_screen.made, 1);
    EXPECT_EQ(g_window.made, 1);
}

// The settings are global and read when a desktop capturer is built, so a change shows up only in
// the next one built.
TEST_F(ScreenCaptureTest, DeveloperSettingsReachTheNextScreenStreamsCapturers)
{
    // Checks the defaults before changing them; the later checks mean something only if the values
    // really moved.
    bool magnifier = g_allow_magnifier, directx = g_allow_directx, cache = g_use_capture_cache;
    int fps = g_capture_fps;
    EXPECT_TRUE(magnifier && directx && cache);
    EXPECT_EQ(fps, 15);
    SetAllowMagnifier(false);
    SetAllowDirectX(false);
    SetUseCaptureCache(false);
    SetCaptureFps(30);
    // The same values are visible under a second set of names, which has to follow the setters as
    // well.
    EXPECT_FALSE(useMagnifier || useDirectX || useCaptureCache);
    EXPECT_EQ(captureFrameRate, 30);

    auto params = std::make_shared<LocalDesktopStreamParameters>(false, true);
    // The frame rate reaches the capturer through the parameters, so the global value is handed
    // over here; the other settings are picked up without being passed.
    params->SetFps(static_cast<float>(g_capture_fps));
    auto stream = LocalScreenStream::Create(22, params, nullptr);
    ASSERT_TRUE(stream->Capturer());
    EXPECT_FALSE(g_screen.options.allow_use_magnification_api);
    EXPECT_FALSE(g_screen.options.allow_directx_capturer);
    EXPECT_FALSE(g_screen.use_cache);
    EXPECT_FLOAT_EQ(stream->Capturer()->FrameRate(), 30.0f);

    // Without this the second stream would share the desktop capturer already built with the old
    // options.
    ResetCapturers();
    // Besides feeding the second stream, this puts back the defaults, which would otherwise stay
    // changed for later tests.
    SetAllowMagnifier(true);
    SetAllowDirectX(true);
    SetUseCaptureCache(true);
    SetCaptureFps(15);
    auto next = LocalScreenStream::Create(22, params, nullptr);
    EXPECT_TRUE(g_screen.options.allow_use_magnification_api);
    EXPECT_TRUE(g_screen.options.allow_directx_capturer);
    EXPECT_TRUE(g_screen.use_cache);
    EXPECT_EQ(g_screen.made, 2);
}

// A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with 8, 9,
// a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Creates a full-screen stream without audio and a window stream with it, and checks the tracks,
// the labels and that frames flow. Creating the stream is enough to select the source and start
// the capturer; the test never calls Start.
TEST_F(ScreenCaptureTest, ScreenStreamHasSharedTracksLabelsAndARunningCapturer)
{
    struct Row {
        LocalDesktopStreamParameters::DesktopSourceType type;
        bool audio;
    };
    for (Row row : { Row { LocalDesktopStreamParameters::kFullScreen, false },
             Row { LocalDesktopStreamParameters::kApplication, true } }) {
        bool screen = row.type == LocalDesktopStreamParameters::kFullScreen;
        SCOPED_TRACE(screen ? "screen" : "window");
        auto params = std::make_shared<LocalDesktopStreamParameters>(row.audio, true);
        params->SetSourceType(row.type);
        params->SetFps(screen ? 15.0f : 30.0f);
        auto stream = LocalScreenStream::Create(22, params, std::make_unique<LocalScreenStreamObserver>());
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->Source().audio, AudioSourceKind::kScreenCast);
        EXPECT_EQ(stream->Source().video, VideoSourceKind::kScreenCast);
        // The prefix is followed by 36 characters, the length of a UUID with its dashes.
        EXPECT_TRUE(std::regex_match(stream->Id(), std::regex("MediaStream-.{36}")));
        auto* media = stream->MediaStream();
        ASSERT_TRUE(media);
        ASSERT_EQ(media->GetVideoTracks().size(), 1u);
        EXPECT_EQ(media->GetAudioTracks().size(), row.audio ? 1u : 0u);
        auto* screen_stream = static_cast<LocalScreenStream*>(stream.get());
        // The label is the track's own id, so a track can be found by it in the media stream.
        EXPECT_EQ(screen_stream->VideoTrackLabel(), media->GetVideoTracks()[0]->id());
        EXPECT_TRUE(std::regex_search(screen_stream->VideoTrackLabel(), kUuid));
        EXPECT_EQ(screen_stream->VideoTrackLabel().rfind("VideoTrack-", 0), 0u);
        if (row.audio) {
            EXPECT_EQ(screen_stream->AudioTrackLabel(), media->GetAudioTracks()[0]->id());
            EXPECT_EQ(screen_stream->AudioTrackLabel().rfind("AudioTrack-", 0), 0u);
        }
        // The track's source passes on the capturer's answer, so it is a screencast for the window
        // and not for the screen.
        EXPECT_TRUE(media->GetVideoTracks()[0]->GetSource()->is_screencast() == !screen);
        DesktopCapturer* capturer = stream->Capturer();
        ASSERT_TRUE(capturer);
        EXPECT_EQ(dynamic_cast<BasicScreenCapturer*>(capturer) != nullptr, screen);
        EXPECT_TRUE(capturer->IsRunning());
        FakeDesktop& d = screen ? g_screen : g_window;
        EXPECT_EQ(d.selected, 22);
        // Creating a window stream also brings its window forward, once; a screen stream does not.
        EXPECT_EQ(d.focused, screen ? 0 : 1);
        FrameSink sink;
        stream->AttachVideoRenderer(&sink);
        EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= 2; }));
        // Detached before the sink goes out of scope at the end of the loop body.
        stream->DetachVideoRenderer();
        capturer->Stop();
        EXPECT_FALSE(capturer->IsRunning());
    }
}

// With neither kind of media asked for, creation still succeeds and gives a media stream without
// tracks, and logs the fact once.
TEST_F(ScreenCaptureTest, ScreenStreamWithoutAudioAndVideoIsEmpty)
{
    testsupport::LogLines log;
    auto stream = LocalScreenStream::Create(0, std::make_shared<LocalDesktopStreamParameters>(false, false), nullptr);
    ASSERT_TRUE(stream);
    EXPECT_EQ(log.Count("Create LocalScreenStream without video and audio."), 1);
    ASSERT_TRUE(stream->MediaStream());
    EXPECT_TRUE(stream->MediaStream()->GetVideoTracks().empty());
    EXPECT_TRUE(stream->MediaStream()->GetAudioTracks().empty());
    EXPECT_EQ(stream->Capturer(), nullptr);
    // The source kind is set even though there is no video track.
    EXPECT_EQ(stream->Source().video, VideoSourceKind::kScreenCast);
    // No desktop capturer of either kind was built, so an empty stream costs no capture set-up.
    EXPECT_EQ(g_screen.made + g_window.made, 0);
}

} // namespace
