// Camera capture: V4L2 device folders without cameras, the pixel-format table,
// the module base (conversion, start and stop callbacks, a new capability,
// the lost-device event) and the capturer base's fitting to the sinks' wants.

#include "platform/rtc/test_video_capturer.h"
#include "platform/rtc/video_capture.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using webrtc::VideoCaptureCapability;
using webrtc::VideoType;

// Makes a fresh folder under /tmp. mkdtemp writes the final name over the X's, so the pattern has
// to be a writable array and not a pointer to a literal. It returns null on failure, which becomes
// an empty string here for the callers to assert on.
std::string TempFolder()
{
    char pattern[] = "/tmp/corvana-v4l2-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

TEST(V4l2Devices, AFolderWithoutCaptureNodesListsNoDeviceAndNoModule)
{
    std::string empty = TempFolder();
    std::string files = TempFolder();
    ASSERT_FALSE(empty.empty());
    ASSERT_FALSE(files.empty());
    // Named like device nodes, but a plain file and a pipe.
    std::ofstream(files + "/video0") << "not a device";
    // A pipe without a writer: a plain blocking open for reading would wait on it for ever, so the
    // listing has to get past this node without hanging.
    ASSERT_EQ(mkfifo((files + "/video1").c_str(), 0600), 0);
    std::ofstream(files + "/videoX") << "not a node name";
    // Three ways to have no camera: a folder with nothing in it, one with only misfits, and one
    // that does not exist. Init succeeds with 0 in each case, so a missing folder counts as "no
    // devices" and not as an error.
    for (const std::string& folder : { empty, files, std::string("/nonexistent/corvana") }) {
        auto info = webrtc::CreateV4l2DeviceInfo(folder);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Init(), 0) << folder;
        EXPECT_EQ(info->NumberOfDevices(), 0u) << folder;
        char name[256], id[256];
        // Index 0 is already out of range when the count is 0, and an unknown device id gives -1
        // capabilities and a null module.
        EXPECT_EQ(info->GetDeviceName(0, name, sizeof name, id, sizeof id), -1);
        EXPECT_EQ(info->NumberOfCapabilities("anything"), -1);
        EXPECT_FALSE(webrtc::CreateV4l2CaptureModule("anything", folder)) << folder;
    }
    // Only two folders are removed, because the third was never created. Both names are known to
    // be non-empty from the asserts above.
    std::system(("rm -rf " + empty + " " + files).c_str());
}

TEST(V4l2Devices, PixelFormatsMapOntoTheCaptureTableBothWays)
{
    struct Row {
        uint32_t v4l2;
        VideoType type;
    } rows[] = {
        { V4L2_PIX_FMT_YUV420, VideoType::kI420 }, { V4L2_PIX_FMT_YVU420, VideoType::kYV12 },
        { V4L2_PIX_FMT_YUYV, VideoType::kYUY2 }, { V4L2_PIX_FMT_UYVY, VideoType::kUYVY },
        { V4L2_PIX_FMT_NV12, VideoType::kNV12 }, { V4L2_PIX_FMT_NV21, VideoType::kNV21 },
        { V4L2_PIX_FMT_MJPEG, VideoType::kMJPEG }, { V4L2_PIX_FMT_ABGR32, VideoType::kARGB },
        { V4L2_PIX_FMT_BGR24, VideoType::kRGB24 },
    };
    // Each pair is looked up in both directions, so a row present in only one of the two mappings
    // fails.
    for (const Row& r : rows) {
        EXPECT_EQ(webrtc::VideoTypeFromV4l2(r.v4l2), r.type);
        EXPECT_EQ(webrtc::V4l2FromVideoType(r.type), r.v4l2);
        // Every type a device lists has a FourCC of the capture table.
        EXPECT_NE(cricket::FourCCFromVideoType(r.type), 0u);
    }
    // The mapping is not one to one: JPEG and MJPEG both read as kMJPEG, while the way back gives
    // MJPEG, as the table shows. Formats without a partner give kUnknown in one direction and 0 in
    // the other.
    EXPECT_EQ(webrtc::VideoTypeFromV4l2(V4L2_PIX_FMT_JPEG), VideoType::kMJPEG);
    EXPECT_EQ(webrtc::VideoTypeFromV4l2(V4L2_PIX_FMT_H264), VideoType::kUnknown);
    EXPECT_EQ(webrtc::V4l2FromVideoType(VideoType::kRGB565), 0u);
}

// A device that records its starts and stops and lets the test hand it pictures.
class ScriptedModule : public webrtc::VideoCaptureImpl {
public:
    // The using lines below make the base's DeviceLost and IncomingFrame public, so a test can
    // call them in the place of a device.
    ScriptedModule() : VideoCaptureImpl("scripted") {}
    using VideoCaptureImpl::DeviceLost;
    using VideoCaptureImpl::IncomingFrame;
    int starts { 0 };
    int stops { 0 };
    // When set, StartDevice fails with -1, but the attempt is still counted in starts.
    bool refuse { false };

protected:
    int32_t StartDevice(const VideoCaptureCapability&) override
    {
        ++starts;
        return refuse ? -1 : 0;
    }
    void StopDevice() override { ++stops; }
};

// Keeps a copy of each frame. The mutex covers the append only; the tests read frames without it,
// after the calls that deliver have returned.
struct FrameSink : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    std::mutex mutex;
    std::vector<webrtc::VideoFrame> frames;
};

// RecordCode is a free function with no context argument, so what it sees has to go into globals.
// A test clears g_codes before it installs the callback.
std::vector<int32_t> g_codes;
webrtc::CaptureEventsInterface* g_events = nullptr;
void RecordCode(int32_t code, webrtc::CaptureEventsInterface* events)
{
    g_codes.push_back(code);
    g_events = events;
}

// One call of RecordPost, with its four arguments in order.
struct Posted {
    uint32_t window, message;
    uintptr_t wparam;
    intptr_t lparam;
};
std::vector<Posted> g_posted;
void RecordPost(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    g_posted.push_back({ window, message, wparam, lparam });
}

TEST(CaptureModule, StartAndStopAreToldToTheCaptureCallbackWithTheModulesEvents)
{
    g_codes.clear();
    webrtc::SetVideoCaptureCallback(&RecordCode);
    auto module = rtc::make_ref_counted<ScriptedModule>();
    VideoCaptureCapability cap { 640, 480, 30, VideoType::kYUY2, false };
    VideoCaptureCapability settings;
    // There are no settings to report before the first successful start.
    EXPECT_EQ(module->CaptureSettings(settings), -1);
    ASSERT_EQ(module->StartCapture(cap), 0);
    // The refused second start must also stay silent: the list of codes below holds a single
    // kVideoCaptureStarted.
    EXPECT_EQ(module->StartCapture(cap), -1) << "started already";
    EXPECT_TRUE(module->CaptureStarted());
    ASSERT_EQ(module->CaptureSettings(settings), 0);
    EXPECT_EQ(settings, cap);
    EXPECT_EQ(module->StopCapture(), 0);
    // Stopping twice is allowed and returns 0, but only the stop that ended a running capture is
    // reported, so the codes hold one kVideoCaptureStopped.
    EXPECT_EQ(module->StopCapture(), 0);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { webrtc::kVideoCaptureStarted, webrtc::kVideoCaptureStopped }));
    EXPECT_EQ(g_events, module->CaptureEvents());
    // A refused start tells nobody.
    module->refuse = true;
    // The device refuses, so StartCapture passes on the failure and the number of codes stays at
    // the 2 from the first run.
    EXPECT_EQ(module->StartCapture(cap), -1);
    EXPECT_EQ(g_codes.size(), 2u);
    // Rotation is not the device's.
    EXPECT_EQ(module->SetCaptureRotation(webrtc::kVideoRotation_90), -1);
    // The setter answers true, yet the getter still says true after false was asked for: the
    // request is accepted without taking effect.
    EXPECT_TRUE(module->SetApplyRotation(false));
    EXPECT_TRUE(module->GetApplyRotation());
    // The callback is global, so it is taken out again before other tests start their modules.
    webrtc::SetVideoCaptureCallback(nullptr);
}

TEST(CaptureModule, ANewCapabilityRestartsTheDeviceAndIsTheNewSetting)
{
    auto module = rtc::make_ref_counted<ScriptedModule>();
    ASSERT_EQ(module->StartCapture({ 640, 480, 30, VideoType::kYUY2, false }), 0);
    VideoCaptureCapability wider { 1280, 720, 30, VideoType::kYUY2, false };
    // The running device is stopped and started again with the new format: one start from
    // StartCapture plus one from here makes 2, with 1 stop between them.
    EXPECT_EQ(module->ApplyCapability(wider), 0);
    EXPECT_EQ(module->starts, 2);
    EXPECT_EQ(module->stops, 1);
    VideoCaptureCapability settings;
    ASSERT_EQ(module->CaptureSettings(settings), 0);
    EXPECT_EQ(settings, wider);
    module->StopCapture();
}

TEST(CaptureModule, RawPicturesReachTheCallbackAsI420AndShortOnesAreRefused)
{
    auto module = rtc::make_ref_counted<ScriptedModule>();
    FrameSink sink;
    module->RegisterCaptureDataCallback(&sink);
    // YUY2 4 x 2: Y0 U Y1 V, luma 200, chroma 60 and 190.
    std::vector<uint8_t> yuy2;
    // Each group of four bytes covers two pixels, so four groups make the 4 x 2 picture: 16 bytes,
    // which is 4 * 2 * 2.
    for (int i = 0; i < 4; ++i)
        yuy2.insert(yuy2.end(), { 200, 60, 200, 190 });
    VideoCaptureCapability format { 4, 2, 30, VideoType::kYUY2, false };
    ASSERT_EQ(module->IncomingFrame(yuy2.data(), yuy2.size(), format), 0);
    // 15 bytes where 16 are needed: refused, and the sink gets nothing.
    EXPECT_EQ(module->IncomingFrame(yuy2.data(), yuy2.size() - 1, format), -1);
    // The module is declared before the sink and so outlives it; the pointer has to be taken back
    // before the sink goes.
    module->DeRegisterCaptureDataCallback();
    // Without a callback a good picture still returns 0 and simply goes nowhere, which is why the
    // sink holds one frame and not two.
    EXPECT_EQ(module->IncomingFrame(yuy2.data(), yuy2.size(), format), 0);
    ASSERT_EQ(sink.frames.size(), 1u);
    auto i420 = sink.frames[0].video_frame_buffer()->ToI420();
    EXPECT_EQ(i420->width(), 4);
    EXPECT_EQ(i420->height(), 2);
    EXPECT_EQ(i420->DataY()[0], 200);
    EXPECT_EQ(i420->DataU()[0], 60);
    EXPECT_EQ(i420->DataV()[0], 190);
}

TEST(CaptureModule, ALostDeviceQueuesEvent31OnceAndPostsTheWindowsMessage)
{
    g_posted.clear();
    webrtc::SetCaptureWindowPoster(&RecordPost);
    auto module = rtc::make_ref_counted<ScriptedModule>();
    auto* events = module->CaptureEvents();
    ASSERT_TRUE(events);
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10), -1) << "nothing before the loss";
    // Window, message and lparam, in the order in which the posted record is checked below.
    events->SetNotifyWindow(77, 3073, 0);
    module->DeviceLost();
    // The second report of the same loss must add neither an event nor a message.
    module->DeviceLost();
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10), 0);
    EXPECT_EQ(code, webrtc::kCaptureEventDeviceLost);
    // The parameters go back with the code they came with, after the GetEvent that succeeded.
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), 0);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10), -1) << "one event per loss";
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].window, 77u);
    EXPECT_EQ(g_posted[0].message, 3073u);
    EXPECT_EQ(g_posted[0].lparam, 0);
    webrtc::SetCaptureWindowPoster(nullptr);
}

class PushCapturer : public webrtc::TestVideoCapturer {
public:
    using TestVideoCapturer::OnFrame;
};

// A black picture with its time in microseconds, which the pacing below depends on.
webrtc::VideoFrame Frame(int w, int h, int64_t us, webrtc::VideoRotation rotation = webrtc::kVideoRotation_0)
{
    auto b = webrtc::I420Buffer::Create(w, h);
    webrtc::I420Buffer::SetBlack(b.get());
    return webrtc::VideoFrame(b, rotation, us);
}

TEST(TestCapturer, FramesAreFittedToTheSinksPixelCountRateAndRotation)
{
    PushCapturer capturer;
    FrameSink sink;
    rtc::VideoSinkWants wants;
    capturer.AddOrUpdateSink(&sink, wants);
    capturer.OnFrame(Frame(640, 480, 0));
    // 640 x 480 is 307,200 pixels, four times the cap of 76,800, so halving both sides fits it
    // exactly and gives 320 x 240.
    wants.max_pixel_count = 320 * 240;
    capturer.AddOrUpdateSink(&sink, wants);
    capturer.OnFrame(Frame(640, 480, 1000));
    // Starting again from empty wants drops the previous limit; otherwise it would still apply to
    // the next frame.
    wants = {};
    wants.rotation_applied = true;
    capturer.AddOrUpdateSink(&sink, wants);
    // A sink that wants rotation applied gets the pixels turned: 64 x 32 at 90 degrees arrives as
    // 32 x 64 with rotation 0.
    capturer.OnFrame(Frame(64, 32, 2000, webrtc::kVideoRotation_90));
    wants = {};
    wants.max_framerate_fps = 10;
    capturer.AddOrUpdateSink(&sink, wants);
    // 30 frames in one second at 30 per second: about 10 pass.
    for (int i = 0; i < 30; ++i)
        capturer.OnFrame(Frame(16, 16, 1000000 + i * 33333));
    ASSERT_GE(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[0].width(), 640);
    EXPECT_LE(sink.frames[1].width() * sink.frames[1].height(), 320 * 240);
    EXPECT_EQ(sink.frames[1].width(), 320);
    EXPECT_EQ(sink.frames[2].width(), 32);
    EXPECT_EQ(sink.frames[2].height(), 64);
    EXPECT_EQ(sink.frames[2].rotation(), webrtc::kVideoRotation_0);
    // The first three frames belong to the steps before the pacing. The 30 paced ones span 29 *
    // 33,333 = 966,657 microseconds, so a limit of 10 per second lets about 10 through, give or
    // take one.
    size_t paced = sink.frames.size() - 3;
    EXPECT_GE(paced, 9u);
    EXPECT_LE(paced, 11u);
    capturer.RemoveSink(&sink);
    // One removal empties the list, so the repeated AddOrUpdateSink calls with the same pointer
    // were updates of a single entry.
    EXPECT_EQ(capturer.sink_count(), 0u);
}

} // namespace
