/*
 * Opens a camera, or stands in for one with black frames, and passes each frame to the capturer
 * base. For a camera, Init finds the device id, lists the capabilities, narrows them by the
 * constraints, picks one and starts the module. The placeholder also starts its module in Init,
 * but its frames come from a delayed message that reposts itself, first posted by SetFps. Both
 * tear down in the same order: stop the capture, deregister, release the module, then stop the
 * thread.
 */
#include "owt/sdk/base/vcmcapturer.h"

#include "owt/sdk/base/deviceutils.h"
#include "owt/sdk/base/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/ui/message_queue.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace owt::base {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kTargetArea = 640 * 480;
constexpr int64_t kTargetInterval = 33333333; // 30 frames/s
constexpr double kAspectTolerance = 0.0005;

// The whole text must be a number: "640" passes, "30fps" fails, and out is left untouched on
// failure. errno is cleared first because strtol reports overflow through it and does not reset it
// on success.
bool ParseInt(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = int(v);
    return true;
}

bool ParseDouble(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end)
        return false;
    *out = v;
    return true;
}

// Whole frames per second, rounded down: 33333333 ns gives 30. A zero interval gives 0 instead of
// a division by zero.
int64_t Rate(const cricket::VideoFormat& f) { return f.interval ? kNanosPerSecond / f.interval : 0; }

// Whether the format satisfies the constraint; "maxFrameRate" may lower its interval.
bool Satisfies(cricket::VideoFormat& format, const webrtc::MediaConstraintsInterface::Constraint& c, bool mandatory)
{
    using C = webrtc::MediaConstraintsInterface;
    const std::string& key = c.key;
    int value = 0;
    if (key == C::kMinWidth)
        return ParseInt(c.value, &value) && format.width >= value;
    if (key == C::kMaxWidth)
        return ParseInt(c.value, &value) && format.width <= value;
    if (key == C::kMinHeight)
        return ParseInt(c.value, &value) && format.height >= value;
    if (key == C::kMaxHeight)
        return ParseInt(c.value, &value) && format.height <= value;
    if (key == C::kMinFrameRate) {
        if (!ParseInt(c.value, &value))
            return false;
        return format.interval ? Rate(format) >= value : value <= 0;
    }
    // A maximum slows a format instead of rejecting it: with 15, a 30 frames/s format gets an
    // interval of 66666666 ns, while a 10 frames/s one stays as it is. Only a mandatory 0 rejects;
    // unreadable text and an optional 0 count as 1, and a negative value changes nothing.
    if (key == C::kMaxFrameRate) {
        if (!ParseInt(c.value, &value))
            value = 1;
        if (value == 0) {
            if (mandatory)
                return false;
            value = 1;
        }
        if (value > 0 && Rate(format) >= value)
            format.interval = kNanosPerSecond / value;
        return true;
    }
    if (key == C::kMinAspectRatio || key == C::kMaxAspectRatio) {
        double ratio = 0;
        if (!ParseDouble(c.value, &ratio) || format.height == 0)
            return false;
        // The tolerance lets rounded ratios match: 640 x 480 is 1.33333..., which a maximum of
        // 1.3333 would otherwise refuse.
        double own = double(format.width) / double(format.height);
        return key == C::kMinAspectRatio ? ratio <= own + kAspectTolerance : ratio >= own - kAspectTolerance;
    }
    if (key == C::kNoiseReduction)
        return true;
    // An unknown key fails every format, so a mandatory one empties the list, while an optional
    // one is passed over by FilterFormats.
    OWT_LOG(kWarning, "Found unknown MediaStream constraint. Name:" + key + " Value:" + c.value);
    return false;
}

std::vector<cricket::VideoFormat> Filter(const std::vector<cricket::VideoFormat>& formats,
    const webrtc::MediaConstraintsInterface::Constraint& c, bool mandatory)
{
    std::vector<cricket::VideoFormat> out;
    // Works on a copy because Satisfies may lengthen the interval; the changed copy is what the
    // next constraint sees.
    for (cricket::VideoFormat f : formats)
        if (Satisfies(f, c, mandatory))
            out.push_back(f);
    return out;
}

} // namespace

std::vector<cricket::VideoFormat> FilterFormats(std::vector<cricket::VideoFormat> formats,
    const webrtc::MediaConstraintsInterface& constraints)
{
    for (const auto& c : constraints.GetMandatory()) {
        formats = Filter(formats, c, true);
        if (formats.empty())
            return formats;
    }
    // Optional constraints that do apply build on one another, so their order can change the
    // result.
    for (const auto& c : constraints.GetOptional()) {
        auto kept = Filter(formats, c, false);
        if (!kept.empty())
            formats = std::move(kept);
    }
    return formats;
}

// Null for an empty list; otherwise the pointer leads into the caller's vector and is valid only
// as long as that is unchanged. Size is judged by pixel count: 640 x 360 is 76800 away from the
// target and 1280 x 720 is 614400, so the first wins whatever the rates.
const cricket::VideoFormat* BestFormat(const std::vector<cricket::VideoFormat>& formats)
{
    const cricket::VideoFormat* best = nullptr;
    int64_t bestArea = 0, bestInterval = 0;
    for (const auto& f : formats) {
        int64_t area = std::llabs(int64_t(f.width) * f.height - kTargetArea);
        int64_t interval = std::llabs(f.interval - kTargetInterval);
        if (!best || area < bestArea || (area == bestArea && interval < bestInterval)) {
            best = &f;
            bestArea = area;
            bestInterval = interval;
        }
    }
    return best;
}

namespace {

void WarnCreateFailed(int width, int height, int fps)
{
    OWT_LOG(kWarning, "Failed to create VcmCapturer(w = " + std::to_string(width) + ", h = " + std::to_string(height)
            + ", fps = " + std::to_string(fps) + ")");
}

std::unique_ptr<rtc::Thread> StartedThread()
{
    auto thread = rtc::Thread::Create();
    thread->Start();
    return thread;
}

// Empty for a negative index or a failed lookup, which both Init methods treat as failure. strnlen
// keeps the read inside the buffer even if the id has no terminator.
std::string UniqueIdAt(webrtc::VideoCaptureDeviceInfo& info, int index)
{
    char name[256] = {};
    char id[256] = {};
    if (index < 0 || info.GetDeviceName(uint32_t(index), name, sizeof name, id, sizeof id) != 0)
        return {};
    return std::string(id, strnlen(id, sizeof id));
}

} // namespace

namespace {

// A lost camera's event reaches the window that asked for it.
void PostToWindow(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    ui::PostMessage(ui::HWND(window), message, wparam, lparam);
}

} // namespace

// ---- camera ----

VcmCapturer::VcmCapturer() : capture_thread_(StartedThread())
{
    webrtc::SetCaptureWindowPoster(&PostToWindow);
}

VcmCapturer::~VcmCapturer()
{
    // Destroy waits for tasks on the capture thread, so it has to come before the thread is
    // stopped.
    Destroy();
    capture_thread_->Stop();
}

// Width, height and rate are used only in the warning; the constraints are what steer the format.
std::unique_ptr<VcmCapturer> VcmCapturer::Create(int width, int height, int fps, int device_index,
    const webrtc::MediaConstraintsInterface* constraints)
{
    std::unique_ptr<VcmCapturer> capturer(new VcmCapturer());
    if (!capturer->Init(device_index, constraints)) {
        WarnCreateFailed(width, height, fps);
        return nullptr;
    }
    return capturer;
}

bool VcmCapturer::Init(int device_index, const webrtc::MediaConstraintsInterface* constraints)
{
    auto info = CreateCaptureDeviceInfo();
    std::string id = info ? UniqueIdAt(*info, device_index) : std::string();
    if (id.empty()) {
        Destroy();
        return false;
    }
    vcm_ = capture_thread_->Invoke<rtc::scoped_refptr<webrtc::VideoCaptureModule>>(
        RTC_FROM_HERE, [&] { return webrtc::VideoCaptureFactory::Create(id.c_str()); });
    if (!vcm_)
        return false;
    vcm_->RegisterCaptureDataCallback(this);

    std::vector<cricket::VideoFormat> formats;
    int32_t count = info->NumberOfCapabilities(id.c_str());
    for (int32_t i = 0; i < count; ++i) {
        webrtc::VideoCaptureCapability c;
        if (info->GetCapability(id.c_str(), uint32_t(i), c) != 0)
            continue;
        uint32_t fourcc = cricket::FourCCFromVideoType(c.videoType);
        if (!fourcc) {
            OWT_LOG(kWarning, "Ignoring unsupported WebRTC capture format " + std::to_string(int(c.videoType)));
            continue;
        }
        cricket::VideoFormat f;
        f.width = c.width;
        f.height = c.height;
        // Rates become nanoseconds per frame: 30 frames/s gives 33333333, exactly kTargetInterval.
        // A capability without a rate gets 100000, which avoids dividing by zero.
        f.interval = c.maxFPS ? kNanosPerSecond / c.maxFPS : 100000;
        f.fourcc = fourcc;
        formats.push_back(f);
    }
    if (constraints)
        formats = FilterFormats(std::move(formats), *constraints);

    webrtc::VideoCaptureCapability chosen;
    // Finding no format is not a failure: the device's first capability is tried, even if it
    // misses the constraints.
    if (formats.empty()) {
        OWT_LOG(kWarning, "Failed to find a suitable video format.");
        info->GetCapability(id.c_str(), 0, chosen);
    } else {
        const cricket::VideoFormat& best = *BestFormat(formats);
        chosen.width = best.width;
        chosen.height = best.height;
        chosen.maxFPS = cricket::VideoFormat::IntervalToFps(best.interval);
        if (webrtc::VideoType type = cricket::VideoTypeFromFourCC(best.fourcc); type != webrtc::VideoType::kUnknown)
            chosen.videoType = type;
        chosen.interlaced = false;
    }
    {
        std::lock_guard lock(m_capabilityMutex);
        capability_ = chosen;
    }
    int32_t started = capture_thread_->Invoke<int32_t>(RTC_FROM_HERE, [&] { return vcm_->StartCapture(chosen); });
    if (started != 0) {
        Destroy();
        return false;
    }
    return true;
}

// Does nothing without a module, so the destructor can call it again after a failed Init has
// cleaned up. The module reference is dropped on the capture thread, where the module was created.
void VcmCapturer::Destroy()
{
    if (!vcm_)
        return;
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] { vcm_->StopCapture(); });
    vcm_->DeRegisterCaptureDataCallback();
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] { vcm_ = nullptr; });
    vcm_ = nullptr;
}

void VcmCapturer::OnFrame(const webrtc::VideoFrame& frame) { TestVideoCapturer::OnFrame(frame); }

webrtc::VideoCaptureCapability VcmCapturer::capability() const
{
    std::lock_guard lock(m_capabilityMutex);
    return capability_;
}

// Rate and type stay as chosen. The lock is released before waiting, so a task on the capture
// thread can still call capability() without a deadlock.
void VcmCapturer::SetCaptureSize(int width, int height)
{
    webrtc::VideoCaptureCapability c;
    {
        std::lock_guard lock(m_capabilityMutex);
        capability_.width = width;
        capability_.height = height;
        c = capability_;
    }
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] {
        if (vcm_)
            vcm_->ApplyCapability(c);
    });
}

// ---- placeholder ----

namespace {

// One device information for every placeholder alive.
std::shared_ptr<FakeDeviceInfo> SharedFakeDeviceInfo()
{
    static std::mutex mutex;
    // The weak reference lets the object go with its last placeholder; a later placeholder gets a
    // new one. The mutex makes lookup and creation one step, so placeholders built at once still
    // share.
    static std::weak_ptr<FakeDeviceInfo> shared;
    std::lock_guard lock(mutex);
    auto info = shared.lock();
    if (!info) {
        info = std::make_shared<FakeDeviceInfo>();
        shared = info;
    }
    return info;
}

} // namespace

DummyVcmCapturer::DummyVcmCapturer() : capture_thread_(StartedThread()), device_info_(SharedFakeDeviceInfo()) {}

DummyVcmCapturer::~DummyVcmCapturer()
{
    Destroy();
    capture_thread_->Stop();
    // No tick may reach this object once it is gone.
    capture_thread_->Clear(this);
    device_info_.reset();
}

std::unique_ptr<DummyVcmCapturer> DummyVcmCapturer::Create(int width, int height, int fps, int device_index)
{
    std::unique_ptr<DummyVcmCapturer> capturer(new DummyVcmCapturer());
    if (!capturer->Init(width, height, fps, device_index)) {
        WarnCreateFailed(width, height, fps);
        return nullptr;
    }
    return capturer;
}

bool DummyVcmCapturer::Init(int width, int height, int fps, int device_index)
{
    device_info_->AddDevice("test", FakeWebRtcVideoCaptureModule::kDeviceId);
    std::string id = UniqueIdAt(*device_info_, device_index);
    if (id.empty()) {
        Destroy();
        return false;
    }
    bool made = capture_thread_->Invoke<bool>(RTC_FROM_HERE, [&] {
        vcm_ = device_info_->CreateModule(id);
        if (!vcm_)
            return false;
        vcm_->RegisterCaptureDataCallback(this);
        webrtc::VideoCaptureCapability first;
        device_info_->GetCapability(id.c_str(), 0, first); // the fake device lists none
        capability_ = { width, height, fps, webrtc::VideoType::kI420, false };
        return true;
    });
    if (!made)
        return false;
    int32_t started = capture_thread_->Invoke<int32_t>(RTC_FROM_HERE, [&] {
        std::lock_guard lock(lock_);
        return vcm_->StartCapture(capability_);
    });
    if (started != 0) {
        Destroy();
        return false;
    }
    return true;
}

void DummyVcmCapturer::Destroy()
{
    if (!vcm_)
        return;
    // The task takes lock_ itself. The mutex is re-entrant for one thread only, so a caller that
    // held it while waiting here would block the capture thread for good.
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] {
        std::lock_guard lock(lock_);
        vcm_->StopCapture();
    });
    vcm_->DeRegisterCaptureDataCallback();
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] {
        std::lock_guard lock(lock_);
        vcm_ = nullptr;
    });
    std::lock_guard lock(lock_);
    vcm_ = nullptr;
}

void DummyVcmCapturer::SetFps(int fps)
{
    if (fps == 0)
        return;
    // Whole milliseconds: 30 frames/s gives 33. If the timer already runs, the new interval
    // applies from the next time a tick reposts itself.
    frame_interval_ms_ = fps < 0 ? 100 : 1000 / fps;
    // exchange sets the flag and returns the old value in one step, so of two simultaneous first
    // calls only one posts a tick.
    if (timer_running_.exchange(true))
        return;
    capture_thread_->PostDelayed(RTC_FROM_HERE, frame_interval_ms_, this);
}

// One tick, run on the capture thread. lock_ is held throughout, so Destroy cannot release the
// module halfway through a frame.
void DummyVcmCapturer::OnMessage(rtc::Message*)
{
    std::lock_guard lock(lock_);
    if (!vcm_ || !vcm_->CaptureStarted()) {
        timer_running_ = false;
        if (rtc::Thread* current = rtc::Thread::Current())
            current->Quit();
        return;
    }
    webrtc::VideoCaptureCapability settings;
    vcm_->CaptureSettings(settings);
    // Each side must lie in 1 to 1920: 1080 x 1920 is drawn, 2560 x 1440 is not. An unfit size
    // skips the frame but not the repost, so frames resume once the size fits.
    if (settings.width > 0 && settings.width <= kMaxSide && settings.height > 0 && settings.height <= kMaxSide) {
        auto buffer = webrtc::I420Buffer::Create(settings.width, settings.height);
        webrtc::I420Buffer::SetBlack(buffer.get());
        TestVideoCapturer::OnFrame(webrtc::VideoFrame(buffer, webrtc::kVideoRotation_0, rtc::TimeMicros()));
    }
    capture_thread_->PostDelayed(RTC_FROM_HERE, frame_interval_ms_, this);
}

void DummyVcmCapturer::OnFrame(const webrtc::VideoFrame& frame) { TestVideoCapturer::OnFrame(frame); }

webrtc::VideoCaptureCapability DummyVcmCapturer::capability() const
{
    std::lock_guard lock(lock_);
    return capability_;
}

void DummyVcmCapturer::SetCaptureSize(int width, int height)
{
    {
        std::lock_guard lock(lock_);
        capability_.width = width;
        capability_.height = height;
    }
    // A running capture is stopped so that it restarts with the new size; an idle module is
    // started too. After Destroy the null check leaves only the stored size changed.
    capture_thread_->Invoke<void>(RTC_FROM_HERE, [&] {
        std::lock_guard lock(lock_);
        if (!vcm_)
            return;
        if (vcm_->CaptureStarted())
            vcm_->StopCapture();
        vcm_->StartCapture(capability_);
    });
}

} // namespace owt::base
