// Camera streams: without a camera (the placeholder takes over), with a fake
// camera behind the capture layer's seam (enumeration, format choice,
// constraints, capture callbacks, a lost device), the placeholder's black
// frames and rate, the frame size limiter, source format changes, track swap
// and the window form of attach.

#include "fake_camera.h"
#include "log_lines.h"

#include "owt/sdk/base/deviceutils.h"
#include "owt/sdk/base/localstream.h"
#include "owt/sdk/base/vcmcapturer.h"
#include "owt/sdk/base/videotracksources.h"
#include "platform/ui/layered.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "tests/support/frame_pace.h"
#include "tests/support/wait.h"
#include "tests/unit/platform/ui/test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace owt::base;
using testsupport::WaitUntil;
using webrtc::VideoCaptureCapability;
using webrtc::VideoType;
using std::chrono::milliseconds;

// Sink that sums up the frames it gets. Frames can arrive on another thread while a test polls the
// results, so OnFrame and the getters all take the mutex; read the fields through the getters.
struct CountingSink : rtc::VideoSinkInterface<webrtc::VideoFrame> {
    void OnFrame(const webrtc::VideoFrame& frame) override
    {
        std::lock_guard lock(mutex);
        ++count;
        stamps_us.push_back(frame.timestamp_us());
        last_width = frame.width();
        last_height = frame.height();
        auto i420 = frame.video_frame_buffer()->ToI420();
        bool black = true;
        // Samples every 7th row and every 5th column rather than each pixel. The U and V planes of
        // I420 have half the width and height, hence y / 2 and x / 2. Black means Y 0 with U and V
        // 128, and the row loop ends once a sample differs.
        for (int y = 0; y < i420->height() && black; y += 7)
            for (int x = 0; x < i420->width(); x += 5)
                black = black && i420->DataY()[y * i420->StrideY() + x] == 0
                    && i420->DataU()[(y / 2) * i420->StrideU() + x / 2] == 128
                    && i420->DataV()[(y / 2) * i420->StrideV() + x / 2] == 128;
        // One frame that is not black turns this false for good. It starts as true, so AllBlack()
        // also holds before the first frame; check Count() as well when frames are expected.
        all_black = all_black && black;
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    // The time stamps of the frames from the `from`th on.
    std::vector<int64_t> StampsFrom(int from)
    {
        std::lock_guard lock(mutex);
        // The clamp keeps the start iterator inside the vector: asking from 31 with 10 stamps
        // stored gives an empty list.
        return { stamps_us.begin() + std::min<size_t>(from, stamps_us.size()), stamps_us.end() };
    }
    std::pair<int, int> Size()
    {
        std::lock_guard lock(mutex);
        return { last_width, last_height };
    }
    bool AllBlack()
    {
        std::lock_guard lock(mutex);
        return all_black;
    }
    std::mutex mutex;
    int count { 0 };
    std::vector<int64_t> stamps_us;
    int last_width { 0 };
    int last_height { 0 };
    bool all_black { true };
};

// Version 4: 36 lower-case characters, "-" at 8, 13, 18, 23, "4" at 14, one of "89ab" at 19.
bool IsUuid(const std::string& s)
{
    // Has to come first, because the final check reads s[14] and s[19] directly.
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The four dash positions accept only "-", the other positions only a digit or a to f, so
        // a capital letter fails.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

// rfind with position 0 matches the prefix at the start only. The && matters too: substr throws
// when its start lies past the end, and it is reached only once the prefix is known to be there.
bool HasLabel(const std::string& label, const std::string& prefix)
{
    return label.rfind(prefix, 0) == 0 && IsUuid(label.substr(prefix.size()));
}

VideoCaptureCapability Cap(int w, int h, int fps, VideoType type = VideoType::kYUY2) { return { w, h, fps, type, false }; }

class NoCamera : public ::testing::Test {
protected:
    void SetUp() override { webrtc::VideoCaptureFactory::SetBackendForTesting(std::make_shared<testsupport::NoCameraBackend>()); }
    // The backend is set through a static function, so it would stay in place after the fixture
    // unless it is taken out here.
    void TearDown() override { webrtc::VideoCaptureFactory::SetBackendForTesting(nullptr); }
};

TEST_F(NoCamera, NoDeviceIsListedAndACameraStreamComesBackWithPlaceholderVideoAndCode1105)
{
    EXPECT_TRUE(DeviceUtils::VideoCapturerIds().empty());
    EXPECT_EQ(DeviceUtils::GetVideoCaptureDeviceIndex("usb-0000:00:14.0-1"), -1);
    EXPECT_EQ(DeviceUtils::GetDeviceNameById("usb-0000:00:14.0-1"), "");
    EXPECT_TRUE(DeviceUtils::VideoCapturerSupportedCapabilities("usb-0000:00:14.0-1").empty());

    testsupport::LogLines log;
    LocalCameraStreamParameters p(true, true);
    p.SetCameraId("usb-0000:00:14.0-1");
    // Starts at a value that no check expects, so a matching code afterwards proves that Create
    // wrote it.
    int code = -1;
    auto stream = LocalCameraStream::Create(p, code);
    ASSERT_TRUE(stream);
    EXPECT_EQ(code, 1105);
    ASSERT_TRUE(stream->MediaStream());
    auto audio = stream->MediaStream()->GetAudioTracks();
    auto video = stream->MediaStream()->GetVideoTracks();
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_TRUE(stream->PlaceholderSource());
    EXPECT_TRUE(stream->IsDummy());
    // Looks at the real type of the source behind the track; the two flags above only show what
    // the stream reports about itself.
    EXPECT_TRUE(dynamic_cast<PlaceholderTrackSource*>(video[0]->GetSource()));
    // The stream still names the camera as its video source, although the placeholder makes the
    // frames.
    EXPECT_EQ(stream->Source(), (StreamSourcePair { AudioSourceKind::kMic, VideoSourceKind::kCamera }));
    EXPECT_TRUE(HasLabel(stream->Id(), "MediaStream-")) << stream->Id();
    EXPECT_EQ(stream->MediaStream()->id(), stream->Id());
    EXPECT_TRUE(HasLabel(audio[0]->id(), "AudioTrack-")) << audio[0]->id();
    EXPECT_TRUE(HasLabel(video[0]->id(), "VideoTrack-")) << video[0]->id();
    // The logged 320, 240 and 30 are the defaults of the parameters, since only the camera id was
    // set. The capturer and the stream each log the failure once.
    EXPECT_EQ(log.Count("Failed to create VcmCapturer(w = 320, h = 240, fps = 30)"), 1);
    EXPECT_EQ(log.Count("Failed to create video source. Please check device availability."), 1);

    // The constraints are flattened to "key=value" strings in their stored order, so the
    // comparisons below check the order as well as the content. The sizes again come from the
    // 320x240 default.
    std::vector<std::string> optional, mandatory;
    for (auto& c : stream->Constraints().GetOptional())
        optional.push_back(c.key + "=" + c.value);
    for (auto& c : stream->Constraints().GetMandatory())
        mandatory.push_back(c.key + "=" + c.value);
    EXPECT_EQ(optional, (std::vector<std::string> { "maxWidth=320", "maxHeight=240", "minWidth=320" }));
    EXPECT_EQ(mandatory,
        (std::vector<std::string> { "echoCancellation=true", "googEchoCancellation=true", "googEchoCancellation2=true",
            "googDAEchoCancellation=true", "googAutoGainControl=true", "googAutoGainControl2=true",
            "googNoiseSuppression=true", "googNoiseSuppression2=true", "intelligibilityEnhancer=true",
            "googHighpassFilter=true", "googAudioNetworkAdaptorConfig=true", "googNoiseReduction=true" }));
    // Close takes the video track out of the media stream, but the media stream itself can still
    // be reached afterwards.
    stream->Close();
    EXPECT_TRUE(stream->MediaStream()->GetVideoTracks().empty());
}

TEST_F(NoCamera, TheFirstParameterIsAudioAndNeitherGives1104WithoutMediaStream)
{
    int code = -1;
    auto audio_only = LocalCameraStream::Create(LocalCameraStreamParameters(true, false), code);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(audio_only->MediaStream());
    EXPECT_EQ(audio_only->MediaStream()->GetAudioTracks().size(), 1u);
    EXPECT_TRUE(audio_only->MediaStream()->GetVideoTracks().empty());
    EXPECT_FALSE(audio_only->PlaceholderSource());

    testsupport::LogLines log;
    // Asking for neither audio nor video still returns a stream object. A caller has to look at
    // the code or at the null MediaStream(), because the returned pointer does not show the
    // failure.
    auto none = LocalCameraStream::Create(LocalCameraStreamParameters(false, false), code);
    ASSERT_TRUE(none);
    EXPECT_EQ(code, 1104);
    EXPECT_EQ(none->MediaStream(), nullptr);
    EXPECT_EQ(none->Id(), "");
    EXPECT_EQ(log.Count("Cannot create a LocalCameraStream without audio and video."), 1);
    // Both calls run on a stream that has no media stream: Close has to cope with that, and
    // SetSourceFormat reports false.
    none->Close();
    uint16_t w = 640, h = 480, fps = 15;
    EXPECT_FALSE(none->SetSourceFormat(&w, &h, &fps));

    LocalCameraStreamParameters p(true, true);
    std::string name = p.StreamName();
    EXPECT_EQ(name.rfind("OWT-Stream-", 0), 0u) << name;
    // "OWT-Stream-" has 11 characters, so a longer name has something after the prefix, and the
    // next check requires that rest to be digits only.
    EXPECT_GT(name.size(), 11u);
    EXPECT_EQ(name.find_first_not_of("0123456789", 11), std::string::npos) << name;
    EXPECT_EQ(p.ResolutionWidth(), 320);
    EXPECT_EQ(p.ResolutionHeight(), 240);
    EXPECT_EQ(p.Fps(), 30);
    EXPECT_FALSE(p.Placeholder());
}

// Runs tests against cameras described in m_backend. The factory gets a shared pointer to the same
// backend in SetUp, so cameras added or flags changed later in a test still take effect.
class FakeCameras : public ::testing::Test {
protected:
    void SetUp() override { webrtc::VideoCaptureFactory::SetBackendForTesting(m_backend); }
    void TearDown() override
    {
        webrtc::VideoCaptureFactory::SetBackendForTesting(nullptr);
        // The capture callback is set globally like the backend, so it is cleared here to keep it
        // from being called during other tests.
        webrtc::SetVideoCaptureCallback(nullptr);
    }
    void Add(testsupport::FakeCamera camera) { m_backend->cameras.push_back(std::move(camera)); }
    std::shared_ptr<testsupport::FakeCameraBackend> m_backend { std::make_shared<testsupport::FakeCameraBackend>() };
};

TEST_F(FakeCameras, CamerasAreListedByIdWithNamesIndexesAndSizes)
{
    Add({ "Front", "usb-1", { Cap(640, 480, 30), Cap(1280, 720, 30) } });
    Add({ "Back", "usb-2", { Cap(320, 240, 15) } });
    std::vector<std::pair<std::string, std::string>> names;
    EXPECT_EQ(DeviceUtils::VideoCapturerIds(&names), (std::vector<std::string> { "usb-1", "usb-2" }));
    // The pairs hold the id first and the name second, the reverse of the order in which the fake
    // cameras are described above.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>> { { "usb-1", "Front" }, { "usb-2", "Back" } }));
    EXPECT_EQ(DeviceUtils::GetVideoCaptureDeviceIndex("usb-2"), 1);
    EXPECT_EQ(DeviceUtils::GetVideoCaptureDeviceIndex("usb-3"), -1);
    EXPECT_EQ(DeviceUtils::GetDeviceNameById("usb-2"), "Back");
    EXPECT_EQ(DeviceUtils::VideoCapturerSupportedCapabilities("usb-1"),
        (std::vector<Resolution> { { 640, 480 }, { 1280, 720 } }));
    // A name finds the device as well.
    EXPECT_EQ(DeviceUtils::VideoCapturerSupportedCapabilities("Back"), (std::vector<Resolution> { { 320, 240 } }));

    testsupport::LogLines log;
    // The two cameras stay in the backend, so the empty list and the -1 come from the failing
    // device info alone. Each of the two calls logs the failure once, which makes 2.
    m_backend->fail_info = true;
    EXPECT_TRUE(DeviceUtils::VideoCapturerIds().empty());
    EXPECT_EQ(DeviceUtils::GetVideoCaptureDeviceIndex("usb-1"), -1);
    EXPECT_EQ(log.Count("CreateDeviceInfo failed"), 2);
}

TEST_F(FakeCameras, TheCameraFormatIsChosenFromTheCapabilitiesAndTheStreamsConstraints)
{
    struct Row {
        const char* what;
        std::vector<VideoCaptureCapability> caps;
        int width, height;
        bool impossible; // a mandatory constraint no format meets
        VideoCaptureCapability chosen;
        const char* warning;
    } rows[] = {
        { "exact width kept", { Cap(1280, 720, 30), Cap(640, 480, 15) }, 1280, 720, false, Cap(1280, 720, 30), nullptr },
        { "minWidth skipped", { Cap(1280, 720, 30), Cap(640, 480, 15) }, 800, 600, false, Cap(640, 480, 15), nullptr },
        { "30 beats 25", { Cap(640, 480, 25), Cap(640, 480, 30) }, 640, 480, false, Cap(640, 480, 30), nullptr },
        { "unsupported type ignored", { Cap(320, 240, 30, VideoType::kRGB565), Cap(640, 480, 30, VideoType::kI420) }, 320,
            240, false, Cap(640, 480, 30, VideoType::kI420), "Ignoring unsupported WebRTC capture format 7" },
        { "nothing usable: capability 0", { Cap(320, 240, 30), Cap(640, 480, 30) }, 640, 480, true, Cap(320, 240, 30),
            "Failed to find a suitable video format." },
    };
    for (const Row& r : rows) {
        m_backend->cameras = { { "Cam", "usb-1", r.caps } };
        // Optional constraints apply in this order, and one that would leave no format is skipped.
        // In the 800x600 row maxWidth=800 drops 1280x720, maxHeight=600 keeps 640x480, and
        // minWidth=800 would drop that too, so it is passed over and 640x480 at 15 is chosen.
        CaptureConstraints c;
        c.AddOptional("maxWidth", r.width);
        c.AddOptional("maxHeight", r.height);
        c.AddOptional("minWidth", r.width);
        // A mandatory constraint is not skipped, so no format is left. The capturer is still
        // created, with the first capability: 320x240, although 640x480 was asked for and is on
        // offer.
        if (r.impossible)
            c.AddMandatory("minWidth", true); // "true" is no number
        testsupport::LogLines log;
        auto capturer = VcmCapturer::Create(r.width, r.height, 30, 0, &c);
        ASSERT_TRUE(capturer) << r.what;
        EXPECT_EQ(capturer->capability(), r.chosen) << r.what;
        // Asks the running module as well, since the capturer could report the chosen format while
        // the module was started with another one.
        VideoCaptureCapability settings;
        ASSERT_EQ(capturer->module()->CaptureSettings(settings), 0) << r.what;
        EXPECT_EQ(settings, r.chosen) << r.what;
        if (r.warning) {
            EXPECT_EQ(log.Count(r.warning), 1) << r.what;
        }
    }
    // An index without a device fails with the capturer's warning.
    testsupport::LogLines log;
    // The backend still holds the single camera of the last row, at index 0, so index 3 names no
    // device.
    EXPECT_FALSE(VcmCapturer::Create(640, 480, 15, 3, nullptr));
    EXPECT_EQ(log.Count("Failed to create VcmCapturer(w = 640, h = 480, fps = 15)"), 1);
}

// Turns a format list into one string such as "1280x720@30,640x480@15", so a table row can check
// sizes, rates and order in a single comparison. An empty list gives "".
std::string Formats(const std::vector<cricket::VideoFormat>& formats)
{
    std::string out;
    for (auto& f : formats)
        out += (out.empty() ? "" : ",") + std::to_string(f.width) + "x" + std::to_string(f.height) + "@"
            + std::to_string(cricket::VideoFormat::IntervalToFps(f.interval));
    return out;
}

TEST(CameraConstraints, EachKeyFiltersFormatsAsItsRuleSays)
{
    // The last format has interval 0, which prints as "@0". It shows how the rate rules treat a
    // format without a rate: minFrameRate=20 drops it, while a maxFrameRate that keeps formats
    // leaves it at 0.
    const std::vector<cricket::VideoFormat> formats = {
        { 1280, 720, cricket::VideoFormat::FpsToInterval(30), cricket::FOURCC_YUY2 },
        { 640, 480, cricket::VideoFormat::FpsToInterval(15), cricket::FOURCC_YUY2 },
        { 320, 240, 0, cricket::FOURCC_YUY2 },
    };
    // A maxFrameRate lowers faster formats instead of dropping them: with 15, 1280x720@30 becomes
    // @15. The aspect rows pin a small tolerance. 1280/720 is about 1.7778, which still meets a
    // minimum of 1.7782 but not 1.7784; 640/480 is about 1.3333, which still meets a maximum of
    // 1.3330 but not 1.3320.
    struct Row {
        bool mandatory;
        const char* key;
        const char* value;
        const char* kept;
    } rows[] = {
        { true, "maxWidth", "640", "640x480@15,320x240@0" },
        { true, "minHeight", "480", "1280x720@30,640x480@15" },
        { true, "maxFrameRate", "15", "1280x720@15,640x480@15,320x240@0" },
        { true, "maxFrameRate", "fast", "1280x720@1,640x480@1,320x240@0" },
        { true, "maxFrameRate", "0", "" },
        { false, "maxFrameRate", "0", "1280x720@1,640x480@1,320x240@0" },
        { true, "minFrameRate", "20", "1280x720@30" },
        { true, "minFrameRate", "0", "1280x720@30,640x480@15,320x240@0" },
        { true, "minAspectRatio", "1.7782", "1280x720@30" },
        { true, "minAspectRatio", "1.7784", "" },
        { true, "maxAspectRatio", "1.3330", "640x480@15,320x240@0" },
        { true, "maxAspectRatio", "1.3320", "" },
        { true, "googNoiseReduction", "true", "1280x720@30,640x480@15,320x240@0" },
        { true, "colour", "blue", "" },
        // An optional constraint that would leave nothing is skipped.
        { false, "minWidth", "2000", "1280x720@30,640x480@15,320x240@0" },
        { false, "colour", "blue", "1280x720@30,640x480@15,320x240@0" },
    };
    for (const Row& r : rows) {
        // Each row gets a fresh set holding one constraint, so the result depends on that key
        // alone.
        webrtc::MediaConstraints c;
        if (r.mandatory)
            c.AddMandatory(r.key, r.value);
        else
            c.AddOptional(r.key, r.value);
        testsupport::LogLines log;
        EXPECT_EQ(Formats(FilterFormats(formats, c)), r.kept) << r.key << "=" << r.value;
        if (std::string(r.key) == "colour") {
            // The unknown key is logged for each of the three formats, in the optional row too,
            // where the constraint is then skipped and all the formats stay.
            EXPECT_EQ(log.Count("Found unknown MediaStream constraint. Name:colour Value:blue"), 3) << "once per format";
        }
    }
    EXPECT_EQ(BestFormat({}), nullptr);
}

// RecordCode is a plain function without an object to store into, so the codes go to globals,
// guarded by the mutex below.
std::vector<int32_t> g_codes;
std::mutex g_codesMutex;
void RecordCode(int32_t code, webrtc::CaptureEventsInterface*)
{
    std::lock_guard lock(g_codesMutex);
    g_codes.push_back(code);
}

TEST_F(FakeCameras, ACameraDeliversItsFramesAndTellsCaptureStartAndStop)
{
    Add({ "Cam", "usb-1", { Cap(640, 480, 30) } });
    // The list is global, so codes from an earlier run in the same process would otherwise add to
    // the expected two.
    g_codes.clear();
    webrtc::SetVideoCaptureCallback(&RecordCode);
    CountingSink sink;
    {
        // The source lives in its own block so that it is destroyed, and capture stopped, before
        // the codes are compared. The sink is declared outside and outlives it.
        auto source = CreateCameraSource(640, 480, 30, 0, nullptr);
        ASSERT_TRUE(source);
        source->AddOrUpdateSink(&sink, {});
        EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }, milliseconds(10000)));
        source->RemoveSink(&sink);
        EXPECT_EQ(sink.Size(), std::make_pair(640, 480));
        EXPECT_FALSE(sink.AllBlack()) << "the test pattern, not black";
        uint16_t w = 320, h = 240;
        // The new size shows up in the capability, yet the codes checked at the end hold just one
        // start and one stop, so a size change must not report either.
        EXPECT_TRUE(source->SetCaptureResolution(&w, &h));
        EXPECT_EQ(source->source()->capability(), Cap(320, 240, 30));
    }
    std::lock_guard lock(g_codesMutex);
    EXPECT_EQ(g_codes, (std::vector<int32_t> { webrtc::kVideoCaptureStarted, webrtc::kVideoCaptureStopped }));
}

TEST_F(FakeCameras, ACameraThatGoesAwayQueuesEvent31AndTellsTheWindow)
{
    // The window is told of later events only: the camera goes once it is set.
    std::promise<void> windowSet;
    // A shared future can be copied, so the camera's lambda holds its own copy. Its wait is
    // limited to 10 seconds, which keeps a test that stops early from blocking the camera for
    // good.
    std::shared_future<void> set = windowSet.get_future().share();
    Add({ "Cam", "usb-1", { Cap(320, 240, 30) }, 5, [set] { set.wait_for(std::chrono::seconds(10)); } });
    uitest::Recorder rec;
    ui::HWND window = uitest::MakeWindow(&rec);
    ASSERT_TRUE(window);
    auto capturer = VcmCapturer::Create(320, 240, 30, 0, nullptr);
    ASSERT_TRUE(capturer);
    auto* events = capturer->module()->CaptureEvents();
    ASSERT_TRUE(events);
    // Has to happen before set_value below. A loss that came earlier would still be queued, but
    // the window would not be told of it.
    events->SetNotifyWindow(window, 3073, 0);
    windowSet.set_value();
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), 0);
    EXPECT_EQ(code, webrtc::kCaptureEventDeviceLost);
    // The parameters belong to the event just fetched and are released before the variables are
    // used again. The short second wait then returns -1, which shows that the loss was queued only
    // once.
    events->FreeEventParams(code, p1, p2);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 50), -1);
    // Posted messages reach the window's procedure only when this thread dispatches them, so the
    // condition empties the queue on each try before it looks for message 3073 in the recorder.
    EXPECT_TRUE(WaitUntil([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&m);
        auto seen = rec.Messages(window);
        return std::find(seen.begin(), seen.end(), 3073u) != seen.end();
    }, milliseconds(30000)));
    // The capturer goes first because it still holds the window as its target for notifications.
    capturer.reset();
    ui::DestroyWindow(window);
}

TEST(Placeholder, BlackFramesComeAtTheRateSetFpsGivesAndNotBefore)
{
    auto source = CreatePlaceholderSource(320, 240, 30);
    ASSERT_TRUE(source);
    // A plain pointer into the source, to be used only while the source is alive.
    DummyVcmCapturer* capturer = source->source();
    EXPECT_EQ(capturer->capability(), Cap(320, 240, 30, VideoType::kI420));
    CountingSink sink;
    source->AddOrUpdateSink(&sink, {});
    // At 30 frames a second about nine frames would fit into 300 ms, so a count of 0 shows that
    // the rate given at creation does not start the timer.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(sink.Count(), 0) << "nothing before the first SetFps";

    // About 2 s of frames at each rate, however long a loaded machine takes to
    // make them; the pace by their time stamps (tests/support/frame_pace.h).
    constexpr int kGaps = 30;
    // Waits for frames counted from the given index. 30 gaps need 31 time stamps, hence the + 1.
    auto paceFrom = [&](int from) {
        EXPECT_TRUE(WaitUntil([&] { return sink.Count() >= from + kGaps + 1; }, milliseconds(30000)));
        return testsupport::PaceOf(sink.StampsFrom(from));
    };
    uint16_t fps = 15;
    source->SetCaptureFrameRate(&fps);
    // The interval is 1000 divided by the rate, in whole milliseconds: 1000 / 15 gives 66.
    EXPECT_EQ(capturer->frame_interval_ms(), 66);
    testsupport::FramePace pace = paceFrom(0);
    // A loaded machine stretches gaps, so the shortest gap is the one that shows the true rate:
    // for 66 it must lie between 64 and 82.5 ms. The median only has to stay within twice the
    // interval.
    EXPECT_GE(pace.shortestMs, 66 - 2) << pace;
    EXPECT_LE(pace.shortestMs, 66 * 1.25) << pace << ": 15 a second";
    EXPECT_LE(pace.medianMs, 66 * 2) << pace;
    // Means something only because paceFrom has waited for frames; the flag is also true without
    // any.
    EXPECT_TRUE(sink.AllBlack());
    EXPECT_EQ(sink.Size(), std::make_pair(320, 240));

    capturer->SetFps(0);
    EXPECT_EQ(capturer->frame_interval_ms(), 66) << "0 changes nothing";
    // Unlike 0, a negative rate does change the interval: it becomes 100 ms, or 10 frames a
    // second.
    capturer->SetFps(-5);
    EXPECT_EQ(capturer->frame_interval_ms(), 100);
    capturer->SetFps(30);
    EXPECT_EQ(capturer->frame_interval_ms(), 33);
    // The tick already due keeps the interval it was set with; the second rate
    // holds from the frame after it.
    pace = paceFrom(sink.Count() + 1);
    EXPECT_GE(pace.shortestMs, 33 - 2) << pace;
    EXPECT_LE(pace.shortestMs, 33 * 1.25) << pace << ": 30 a second";
    EXPECT_LE(pace.medianMs, 33 * 2) << pace;

    // A new size restarts the fake capture with it.
    uint16_t w = 160, h = 120;
    EXPECT_TRUE(source->SetCaptureResolution(&w, &h));
    // Frames of the old size may still arrive after the call returns, so the test polls for the
    // new size instead of checking it once.
    EXPECT_TRUE(WaitUntil([&] { return sink.Size() == std::make_pair(160, 120); }, milliseconds(30000)));

    // Stopping capture ends the timer and the thread's loop.
    capturer->module()->StopCapture();
    // The timer may end a little after StopCapture returns, so this is polled too, and the
    // thread's state is read only once the timer has ended.
    EXPECT_TRUE(WaitUntil([&] { return !capturer->timer_running(); }, milliseconds(30000)));
    EXPECT_TRUE(capturer->capture_thread()->IsQuitting());
    source->RemoveSink(&sink);
}

TEST(Placeholder, SizesAbove1920GiveNoFramesWhileTheTimerRuns)
{
    auto source = CreatePlaceholderSource(2560, 1440, 15);
    ASSERT_TRUE(source);
    CountingSink sink;
    source->AddOrUpdateSink(&sink, {});
    // The timer has to run first, otherwise the missing frames would prove nothing. In 500 ms at
    // 33 ms each about fifteen ticks pass, and none delivers a frame at 2560x1440.
    source->source()->SetFps(30);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(sink.Count(), 0);
    EXPECT_TRUE(source->source()->timer_running());
    source->RemoveSink(&sink);

    // The fake module keeps what it was started with and refuses a second start.
    auto module = rtc::make_ref_counted<FakeWebRtcVideoCaptureModule>();
    VideoCaptureCapability settings;
    // Before the first start there are no settings to report, so the call fails.
    EXPECT_EQ(module->CaptureSettings(settings), -1);
    EXPECT_EQ(module->StartCapture(Cap(8, 8, 5, VideoType::kI420)), 0);
    EXPECT_EQ(module->StartCapture(Cap(8, 8, 5, VideoType::kI420)), -1);
    EXPECT_STREQ(module->CurrentDeviceName(), "1234567890");
    // Setting a rotation is refused, while GetApplyRotation still answers true.
    EXPECT_EQ(module->SetCaptureRotation(webrtc::kVideoRotation_90), -1);
    EXPECT_TRUE(module->GetApplyRotation());
    module->StopCapture();
    EXPECT_FALSE(module->CaptureStarted());
}

webrtc::VideoFrame Blank(int w, int h)
{
    auto b = webrtc::I420Buffer::Create(w, h);
    webrtc::I420Buffer::SetBlack(b.get());
    return webrtc::VideoFrame(b, webrtc::kVideoRotation_0, 0);
}

TEST(Limiter, FramesAbove1920x1080AreStretchedToExactlyThatSize)
{
    // One side over the limit is enough: 1921x1080 is too wide by a single pixel, and 1000x2000 is
    // too high only. The frames that are a single pixel high are logged as invalid but keep their
    // size.
    struct Row {
        int w, h;
        int out_w, out_h;
        bool logged;
    } rows[] = {
        { 2560, 1440, 1920, 1080, false },
        { 1000, 2000, 1920, 1080, false }, // the aspect is not kept
        { 1921, 1080, 1920, 1080, false },
        { 1920, 1080, 1920, 1080, false },
        { 1280, 720, 1280, 720, false },
        { 1, 1, 1, 1, true },
        { 640, 1, 640, 1, true },
    };
    FrameSizeLimiter limiter;
    for (const Row& r : rows) {
        webrtc::VideoFrame frame = Blank(r.w, r.h);
        // Holds a reference to the buffer, so its address cannot be reused by a new one. The
        // pointer comparison below then proves that a frame within the limit was not copied.
        auto before = frame.video_frame_buffer();
        testsupport::LogLines log;
        limiter.Process(frame);
        EXPECT_EQ(frame.width(), r.out_w) << r.w << "x" << r.h;
        EXPECT_EQ(frame.height(), r.out_h) << r.w << "x" << r.h;
        EXPECT_EQ(log.Count("Invalid camera data"), r.logged ? 1 : 0) << r.w << "x" << r.h;
        if (r.out_w == r.w && r.out_h == r.h) {
            EXPECT_EQ(frame.video_frame_buffer(), before) << "left alone";
        }
    }
}

TEST(CameraStreams, SourceFormatsTrackSwapAndTheWindowRenderer)
{
    LocalCameraStreamParameters p(false, true);
    // Asks for the placeholder outright, so Create reports 0. The same video standing in for a
    // camera that cannot be opened comes with code 1105.
    p.SetPlaceholder();
    int code = -1;
    auto a = LocalCameraStream::Create(p, code);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(a->MediaStream());
    ASSERT_TRUE(a->PlaceholderSource());
    auto* source = dynamic_cast<PlaceholderTrackSource*>(a->MediaStream()->GetVideoTracks()[0]->GetSource());
    ASSERT_TRUE(source);
    DummyVcmCapturer* capturer = source->source();

    // Width 0: only the rate, and only because the video is the placeholder.
    uint16_t zero = 0, h = 480, fps = 20;
    EXPECT_TRUE(a->SetSourceFormat(&zero, &h, &fps));
    EXPECT_EQ(capturer->capability(), Cap(320, 240, 30, VideoType::kI420));
    EXPECT_EQ(capturer->frame_interval_ms(), 50);
    uint16_t w = 640;
    fps = 10;
    // Makes the stream treat its video as a camera's, though the track still has the placeholder
    // source. The size then goes through as 640x480, but the rate of 10 does not: the interval
    // stays at 50 ms, where 10 would give 100.
    a->SetPlaceholderSource(false);
    EXPECT_TRUE(a->SetSourceFormat(&w, &h, &fps));
    EXPECT_EQ(capturer->capability(), Cap(640, 480, 30, VideoType::kI420));
    EXPECT_EQ(capturer->frame_interval_ms(), 50) << "a camera's rate is not the placeholder's";
    // Sets the flag so that the swap further down has something to change: it can only become
    // false by being taken from b.
    a->SetDummy(true);

    // The window form of attach: frames reach the window's display.
    uitest::Recorder rec;
    ui::HWND window = uitest::MakeWindow(&rec, 0, ui::WS_VISIBLE, 0, 0, 160, 120);
    ASSERT_TRUE(window);
    // (80, 60) is the middle of the 160x120 window. It reads 0 before anything is drawn and
    // 0xFF000000, opaque black, after a frame, so even a black picture can be told from an
    // untouched window.
    EXPECT_EQ(ui::ReadShownPixel(window, 80, 60), 0u);
    a->AttachVideoRenderer(RenderWindowHandle { 0, window });
    // Messages are dispatched on each try, because this thread has no other loop that would handle
    // what the window is sent.
    EXPECT_TRUE(WaitUntil([&] {
        ui::MSG m;
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
            ui::DispatchMessage(&m);
        return ui::ReadShownPixel(window, 80, 60) == 0xFF000000u;
    }, milliseconds(10000))) << std::hex << ui::ReadShownPixel(window, 80, 60);
    a->DetachVideoRenderer();

    // Swap: each gives its first video track to the other; a takes b's flag.
    auto b = LocalCameraStream::Create(p, code);
    // With a's flag true and b's false, both being false after the swap shows that the flag is
    // copied one way, not exchanged like the tracks.
    b->SetDummy(false);
    auto a_track = a->MediaStream()->GetVideoTracks()[0];
    auto b_track = b->MediaStream()->GetVideoTracks()[0];
    a->SwapVideoTrack(*b);
    EXPECT_EQ(a->MediaStream()->GetVideoTracks()[0], b_track);
    EXPECT_EQ(b->MediaStream()->GetVideoTracks()[0], a_track);
    EXPECT_FALSE(a->IsDummy());
    EXPECT_FALSE(b->IsDummy());
    auto audio = LocalCameraStream::Create(LocalCameraStreamParameters(true, false), code);
    // The audio stream has no video track to give, so the swap must leave a with the track it got
    // from b.
    a->SwapVideoTrack(*audio);
    EXPECT_EQ(a->MediaStream()->GetVideoTracks()[0], b_track) << "nothing without video on both sides";
    ui::DestroyWindow(window);
}

TEST(CameraStreams, AStreamThatGoesWhileItsTrackLivesOnTakesItsRendererOffTheTrackFirst)
{
    LocalCameraStreamParameters p(false, true);
    p.SetPlaceholder();
    int code = -1;
    auto stream = LocalCameraStream::Create(p, code);
    ASSERT_TRUE(stream->MediaStream());
    // A peer connection keeps the track after the stream is gone.
    auto track = stream->MediaStream()->GetVideoTracks()[0];
    auto* source = dynamic_cast<PlaceholderTrackSource*>(track->GetSource());
    ASSERT_TRUE(source);
    CountingSink after;
    // This second sink is independent of the stream, so it can show that frames still flow once
    // the stream and its renderer are gone.
    track->AddOrUpdateSink(&after, {});
    uitest::Recorder rec;
    ui::HWND window = uitest::MakeWindow(&rec, 0, ui::WS_VISIBLE, 0, 0, 64, 48);
    stream->AttachVideoRenderer(RenderWindowHandle { 0, window });
    // Starts the frames, one every 20 ms, only after both the sink and the renderer are attached.
    source->source()->SetFps(50);
    EXPECT_TRUE(WaitUntil([&] { return after.Count() >= 3; }, milliseconds(30000)));
    // No DetachVideoRenderer call comes before this on purpose: the stream's destruction has to
    // take the renderer off the track by itself.
    stream.reset();
    // Frames keep coming to the track; none may reach the freed renderer.
    int seen = after.Count();
    // Five more frames pass through the track, each of which would reach the old renderer if it
    // were still attached.
    EXPECT_TRUE(WaitUntil([&] { return after.Count() >= seen + 5; }, milliseconds(30000)));
    // The track holds a plain pointer to the sink, and the sink is destroyed before the track at
    // the end of the test, so it has to be removed here.
    track->RemoveSink(&after);
    ui::MSG m;
    // Handles what the renderer may have left in the queue while the window still exists.
    while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE))
        ui::DispatchMessage(&m);
    ui::DestroyWindow(window);
}

} // namespace
