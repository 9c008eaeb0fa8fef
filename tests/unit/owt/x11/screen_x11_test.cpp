// Screen and window capture from a real X server: a 3840 x 2160 Xvfb with
// openbox. Pictures made by ImageMagick are put on the root and in windows of
// `display`; what the capturers deliver (I420, back to RGB) is compared by
// ImageMagick's `compare` with the same picture scaled by ImageMagick itself.

#include "owt/sdk/base/desktopcapturer.h"
#include "platform/rtc/video_convert.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace owt::base;
using testsupport::WaitUntil;
using testsupport::XvfbDisplay;

// Keeps only the newest frame, plus a running count. Delivery and the polling test can be on
// different threads, so the mutex guards both fields.
struct LastFrame : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        last = frame;
        ++count;
    }
    // Hands out a copy and leaves the frame in place, so polling faster than frames arrive returns
    // the same frame again. Empty until the first delivery.
    std::optional<webrtc::VideoFrame> Take()
    {
        std::lock_guard lock(mutex);
        return last;
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    std::mutex mutex;
    std::optional<webrtc::VideoFrame> last;
    int count { 0 };
};

// The display and the temporary directory are shared by the whole suite, so whatever one test puts
// on the screen is there for the next unless TearDown removes it.
class ScreenX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new XvfbDisplay({ 3840, 2160, true });
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/corvana-screen-XXXXXX";
        s_dir = mkdtemp(pattern);
        if (s_display->Ok())
            setenv("DISPLAY", s_display->Name().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        // Has to come before the display is deleted, while the capturers can still let go of what
        // they hold on it.
        ResetCapturers();
        delete s_display;
        s_display = nullptr;
        std::system(("rm -rf '" + s_dir + "'").c_str());
    }
    void SetUp() override
    {
        // A skip here leaves out the test body but TearDown still runs, which is why that repeats
        // the check.
        if (!s_display->Ok())
            GTEST_SKIP() << "no Xvfb";
    }
    // A test's windows and compositor would stay on the display and cover
    // the root that the next one captures.
    void TearDown() override
    {
        if (!s_display->Ok())
            return;
        s_display->StopCompositor();
        // `%@` passes every window the search found to the kill. The name prefix limits it to the
        // tests' own windows, so each title must start with "corvana-". A killed window may take a
        // moment to go, hence the polling below.
        s_display->Run("xdotool search --name '^corvana-' windowkill %@");
        EXPECT_TRUE(WaitUntil([&] { return s_display->Run("xdotool search --name '^corvana-'").empty(); }, std::chrono::seconds(10)))
            << "windows left: " << s_display->Run("xdotool search --name '^corvana-' getwindowname %@");
    }

    static std::string Path(const std::string& name) { return s_dir + "/" + name; }

    // A smooth picture: fixed-seed plasma, small, enlarged.
    static void MakePicture(const std::string& name, int w, int h, int seed = 42)
    {
        // The plasma is made at about an eighth of the size and blown up: 3840 x 2160 starts as
        // 481 x 271. Without fine detail, small differences between two scalers cost little PSNR.
        // The "!" forces the exact size even where the proportions differ slightly.
        s_display->Run("convert -seed " + std::to_string(seed) + " -size " + std::to_string(w / 8 + 1) + "x" + std::to_string(h / 8 + 1)
            + " plasma:fractal -resize " + std::to_string(w) + "x" + std::to_string(h) + "! " + Path(name));
    }

    // The frame as a PPM file for ImageMagick.
    static void WritePpm(const webrtc::VideoFrame& frame, const std::string& name)
    {
        int w = frame.width(), h = frame.height();
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        // kABGR names a little-endian word, so the bytes lie in memory as R, G, B, A. The first
        // three of each four are already in PPM order, and the loop below drops the alpha.
        ASSERT_EQ(webrtc::ConvertFromI420(frame, webrtc::VideoType::kABGR, 0, rgba.data()), 0);
        std::ofstream out(Path(name), std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (size_t i = 0; i < rgba.size(); i += 4)
            out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }

    // PSNR in dB of our frame against the picture scaled by ImageMagick.
    static double Psnr(const webrtc::VideoFrame& frame, const std::string& picture)
    {
        // The picture is scaled to whatever size the frame has, so a frame of the wrong size can
        // still score well. That is why the tests check width and height separately.
        WritePpm(frame, "frame.ppm");
        std::string size = std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + "!";
        s_display->Run("convert " + Path(picture) + " -filter Triangle -resize " + size + " " + Path("expected.png"));
        // `compare` prints the metric on standard error, so it is redirected to be read here;
        // `null:` discards the difference image.
        std::string text = s_display->Run("sh -c 'compare -metric PSNR " + Path("frame.ppm") + " "
            + Path("expected.png") + " null: 2>&1'");
        // Identical pictures print "inf", which atof reads as infinity and so passes any
        // threshold. An error message that starts with no number reads as 0 and fails it.
        double db = std::atof(text.c_str());
        // Recording the same key again replaces the value, so the report holds the score of the
        // last frame compared.
        RecordProperty("psnr_" + picture, std::to_string(db));
        return db;
    }

    // Opens `display` with a titled picture ("corvana-..."); the tear-down closes it.
    static void ShowWindow(const std::string& picture, const std::string& title)
    {
        // Runs in the background, so the window may not exist yet on return; callers wait for it
        // with FindWindow.
        s_display->Run("display -title " + title + " -geometry +40+40 " + Path(picture) + " >/dev/null &");
    }

    // Runs the capturer until `done` accepts a frame or 20 seconds pass. After a timeout it still
    // returns the last frame seen, accepted or not, so callers must check their own condition
    // again; it is empty only if no frame came.
    static std::optional<webrtc::VideoFrame> CaptureWhile(DesktopCapturer& capturer,
        const std::function<bool(const webrtc::VideoFrame&)>& done)
    {
        LastFrame sink;
        capturer.AddOrUpdateSink(&sink, {});
        EXPECT_EQ(capturer.Start({}), cricket::CS_RUNNING);
        std::optional<webrtc::VideoFrame> frame;
        WaitUntil([&] {
            frame = sink.Take();
            return frame && done(*frame);
        }, std::chrono::seconds(20));
        // The sink is a local, so the capturer must be stopped and let go of it before this
        // returns.
        capturer.Stop();
        capturer.RemoveSink(&sink);
        return frame;
    }

    // Polls the source list until the title appears, since a new window takes time to be mapped
    // and named. Returns 0 if it has not shown up after 20 seconds.
    static int FindWindow(WindowCaptureSource& source, const std::string& title)
    {
        int id = 0;
        WaitUntil([&] {
            std::unordered_map<int, std::string> sources;
            if (!source.GetSourceList(sources))
                return false;
            for (auto& [k, v] : sources)
                if (v == title)
                    id = k;
            return id != 0;
        }, std::chrono::seconds(20));
        return id;
    }

    // The property is printed with a hexadecimal id, so "0x1a00003" gives 27262979. Returns 0 when
    // no id is printed.
    static unsigned long ActiveWindow()
    {
        std::string text = s_display->Run("xprop -root _NET_ACTIVE_WINDOW");
        size_t at = text.find("0x");
        return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at, nullptr, 16);
    }

    static XvfbDisplay* s_display;
    static std::string s_dir;
};

XvfbDisplay* ScreenX11Test::s_display = nullptr;
std::string ScreenX11Test::s_dir;

TEST_F(ScreenX11Test, TheRootPictureComesOutFittedTo1920x1080)
{
    MakePicture("root.png", 3840, 2160);
    s_display->Run("display -window root " + Path("root.png"));
    BasicScreenCapturer capturer({}, 1920, 1080);
    std::unordered_map<int, std::string> sources;
    ASSERT_TRUE(capturer.GetSourceList(sources));
    // One entry per XRandR monitor, as xrandr itself lists them.
    std::string monitors = s_display->Run("xrandr --listmonitors");
    // Skips the nine characters of "Monitors:" and reads the count behind it.
    int listed = std::atoi(monitors.substr(monitors.find("Monitors:") + 9).c_str());
    EXPECT_EQ(static_cast<int>(sources.size()), listed);
    ASSERT_TRUE(capturer.SelectSource(sources.begin()->first));
    // Holds the latest score, not a maximum. The wait ends at the first frame to reach 35 dB, so
    // frames taken before the root was painted do no harm.
    double best = 0;
    auto frame = CaptureWhile(capturer, [&](const webrtc::VideoFrame& f) {
        best = Psnr(f, "root.png");
        return best >= 35.0;
    });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 1920);
    EXPECT_EQ(frame->height(), 1080);
    EXPECT_GE(best, 35.0);
}

TEST_F(ScreenX11Test, WindowsAreListedByNameAndFittedKeepingTheirShape)
{
    struct Row {
        int w, h, out_w, out_h;
        const char* title;
    };
    // The wide window is limited by its width: 1920 / 2560 = 0.75, and 600 * 0.75 = 450. The odd
    // one already fits, so it is not shrunk to the limit but only loses one column and one row,
    // giving even sizes.
    for (Row row : { Row { 2560, 600, 1920, 450, "corvana-wide" }, Row { 1281, 721, 1280, 720, "corvana-odd" } }) {
        SCOPED_TRACE(row.title);
        std::string picture = std::string(row.title) + ".png";
        MakePicture(picture, row.w, row.h);
        ShowWindow(picture, row.title);
        WindowCaptureSource source({}, nullptr, 1920, 1080);
        int id = FindWindow(source, row.title);
        ASSERT_NE(id, 0);
        ASSERT_TRUE(source.SelectSource(id));
        EXPECT_TRUE(source.FocusSource());
        double psnr = 0;
        auto frame = CaptureWhile(source, [&](const webrtc::VideoFrame& f) {
            psnr = Psnr(f, picture);
            return psnr >= 35.0;
        });
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), row.out_w);
        EXPECT_EQ(frame->height(), row.out_h);
        EXPECT_GE(psnr, 35.0);
        // The window manager made it the active window.
        EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == static_cast<unsigned long>(id); }, std::chrono::seconds(10)));
    }
}

TEST_F(ScreenX11Test, ACoveredWindowComesWholeFromItsPixmapUnderACompositor)
{
    s_display->StartCompositor();
    // The compositor owns its selection (asked through python-xlib).
    ASSERT_TRUE(WaitUntil([&] {
        // Prints 0 while nobody owns the selection and a window with its hexadecimal id
        // afterwards, so "0x" in the output means the compositor is up.
        return s_display->Run("/usr/bin/python3 -c \"from Xlib import display; d = display.Display(); "
                              "print(d.get_selection_owner(d.intern_atom('_NET_WM_CM_S0')))\"")
            .find("0x") != std::string::npos;
    }, std::chrono::seconds(10)));
    MakePicture("covered.png", 800, 600);
    ShowWindow("covered.png", "corvana-covered");
    WindowCaptureSource source({}, nullptr, 1920, 1080);
    int id = FindWindow(source, "corvana-covered");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(source.SelectSource(id));
    // Another window on top of it.
    MakePicture("cover.png", 900, 700, 7);
    // Larger than the covered window by 100 each way and asked for at the same offset. Its other
    // seed makes a different picture, so pixels of the cover in the capture would pull the PSNR
    // down.
    ShowWindow("cover.png", "corvana-cover");
    WindowCaptureSource other({}, nullptr, 1920, 1080);
    // Waits until the cover is listed before capturing. A second source does the looking, so
    // `source` keeps its selection.
    ASSERT_NE(FindWindow(other, "corvana-cover"), 0);
    double psnr = 0;
    auto frame = CaptureWhile(source, [&](const webrtc::VideoFrame& f) {
        psnr = Psnr(f, "covered.png");
        return psnr >= 35.0;
    });
    // TearDown stops it as well, for when an assertion above ends the test early.
    s_display->StopCompositor();
    ASSERT_TRUE(frame);
    // 800 x 600 fits within 1920 x 1080 and is not enlarged.
    EXPECT_EQ(frame->width(), 800);
    EXPECT_EQ(frame->height(), 600);
    EXPECT_GE(psnr, 35.0);
}

} // namespace
