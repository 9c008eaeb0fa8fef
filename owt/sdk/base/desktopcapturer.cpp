/*
 * Captures screens or windows and sends them on as I420 video frames. The scheduler's thread calls
 * CaptureOnce, which has the platform capturer take a picture; OnCaptureResult receives it, fits
 * it to the size limits, offers the ARGB pixels to a window's raw callback, converts them and
 * calls OnFrame. The platform capturer sits in one slot per kind, shared by all objects of that
 * kind and guarded by the slot's mutex. Stop waits for a running capture that needs this mutex, so
 * it must not be called with the mutex held.
 */
#include "owt/sdk/base/desktopcapturer.h"

#include "owt/sdk/base/logging.h"
#include "platform/rtc/time_utils.h"

#include <algorithm>

namespace owt::base {

namespace {

// Goes only into the advertised format; CaptureOnce paces itself by fps_.
constexpr int64_t kFrameIntervalNs = 100000;

struct FittedSize {
    int width;
    int height;
    bool scale;
};

// Into max_width x max_height, keeping the aspect ratio, both sides even.
FittedSize Fit(int w, int h, int max_w, int max_h)
{
    // The height must not be zero; OnCaptureResult rejects such frames first.
    double aspect = static_cast<double>(w) / h;
    int h1 = w > max_w ? static_cast<int>(max_w / aspect) : h;
    // Width is limited first, then height. With limits of 1920 x 1080, 4000 x 2000 gives h1 = 960
    // and the result 1920 x 960, while 1000 x 2000 keeps h1 = 2000, which is too high, so the
    // width becomes 0.5 * 1080 = 540 and the result 540 x 1080.
    int w2 = h1 > max_h ? static_cast<int>(aspect * max_h) : std::min(max_w, w);
    int h2 = std::min(max_h, h1);
    // An odd side forces scaling even within the limits: 801 x 600 is sent as 800 x 600.
    bool odd = (w2 & 1) || (h2 & 1);
    return { w2 & ~1, h2 & ~1, w > max_w || h > max_h || odd };
}

DesktopCapturerSlot& ScreenSlot()
{
    static DesktopCapturerSlot slot;
    return slot;
}

DesktopCapturerSlot& WindowSlot()
{
    static DesktopCapturerSlot slot;
    return slot;
}

bool OnlyHolder(const rtc::scoped_refptr<webrtc::I420Buffer>& buffer)
{
    // A buffer that is not of the counted type gives null here and is treated as shared, which
    // costs a new allocation but cannot overwrite a picture in use.
    auto* counted = dynamic_cast<const rtc::RefCountedObject<webrtc::I420Buffer>*>(buffer.get());
    return counted && counted->HasOneRef();
}

} // namespace

WindowExclusionFunction g_exclude_window_from_capture = &ExcludeWindowFromCapture;

DesktopCapturerSlot& DesktopCapturer::SlotOf(Kind kind)
{
    return kind == Kind::kScreen ? ScreenSlot() : WindowSlot();
}

DesktopCapturer::DesktopCapturer(Kind kind, const webrtc::DesktopCaptureOptions& options, int max_width,
    int max_height)
    : kind_(kind)
    , options_(options)
    , fps_(kind == Kind::kScreen ? 15.0f : 30.0f)
    , max_width_(max_width)
    , max_height_(max_height)
{
    DesktopCapturerSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // Only an empty slot is filled, so the options of a later object have no effect while an
    // earlier one's capturer is still there. Creation may yield null, which Start checks for.
    if (!slot.capturer) {
        slot.capturer = kind == Kind::kScreen ? webrtc::DesktopCapturer::CreateScreenCapturer(options_)
                                              : webrtc::DesktopCapturer::CreateWindowCapturer(options_);
    }
    if (slot.capturer)
        slot.capturer->Start(this);
}

DesktopCapturer::~DesktopCapturer()
{
    // The derived destructors make the same check earlier, so that no capture is running while
    // their own members are being destroyed.
    if (IsRunning())
        Stop();
}

cricket::CaptureState DesktopCapturer::Start(const cricket::VideoFormat& format)
{
    {
        std::lock_guard lock(Slot().mutex);
        if (!Slot().capturer) {
            OWT_LOG(kError, "Desktop capturer creation failed, not able to start it");
            return cricket::CS_FAILED;
        }
    }
    // Register ignores a capturer that is already listed, so a second Start only replaces the
    // stored format.
    CaptureScheduler::Instance().Register(this);
    capture_format_ = std::make_unique<cricket::VideoFormat>(format);
    running_ = true;
    return cricket::CS_RUNNING;
}

void DesktopCapturer::Stop()
{
    // Waits for a running capture, because that capture uses the buffers released below. Must not
    // be called from CaptureOnce or its callbacks, where the wait would not end.
    CaptureScheduler::Instance().Unregister(this, true);
    running_ = false;
    capture_format_.reset();
    m_scaled.clear();
    m_scaled.shrink_to_fit();
    frame_buffer_ = nullptr;
}

bool DesktopCapturer::IsRunning() { return CaptureScheduler::Instance().Contains(this); }

bool DesktopCapturer::GetPreferredFourccs(std::vector<uint32_t>* fourccs)
{
    if (!fourccs)
        return false;
    // With no supported formats the list is left as it was and the result is still true.
    std::vector<cricket::VideoFormat> formats = GetSupportedFormats();
    if (!formats.empty())
        fourccs->push_back(formats.front().fourcc);
    return true;
}

void DesktopCapturer::UpdateSupportedFormats()
{
    // Offers a single format with the size of the last fitted frame, as set in OnCaptureResult.
    SetSupportedFormats({ cricket::VideoFormat { frame_width_, frame_height_, kFrameIntervalNs, cricket::FOURCC_I420 } });
}

// Does not wait, so it can be called on the scheduler's thread; a capture in progress may still be
// running when it returns.
void DesktopCapturer::Unschedule() { CaptureScheduler::Instance().Unregister(this, false); }

webrtc::DesktopCapturer* DesktopCapturer::CapturerOrLog(const char* missing_text)
{
    // The caller must hold the slot's mutex for as long as it uses the pointer, since
    // ResetCapturers can empty the slot.
    webrtc::DesktopCapturer* capturer = Slot().capturer.get();
    if (!capturer)
        OWT_LOG(kError, missing_text);
    return capturer;
}

int64_t DesktopCapturer::CaptureOnce()
{
    // A rate of zero would ask again at once, for ever.
    float fps = fps_;
    // Fractions are cut off: 15 frames per second give 66 ms and 30 give 33 ms.
    int64_t interval = fps > 0 ? static_cast<int64_t>(1000 / fps) : 1000;
    // Held throughout the capture, so ResetCapturers cannot destroy the capturer halfway; source
    // listing and selection wait meanwhile.
    std::lock_guard lock(Slot().mutex);
    webrtc::DesktopCapturer* capturer = Slot().capturer.get();
    if (!capturer) {
        // After ResetCapturers: try again after the normal interval, not at
        // once (a spinning thread and a flood of log lines).
        OWT_LOG(kError, Text("Failed to capture one screen frame", "Failed to capture one Window frame"));
        return interval;
    }
    // The slot is shared and the last object to call Start receives the results, so each capture
    // claims them again.
    capturer->Start(this);
    capturer->CaptureFrame();
    return interval;
}

bool DesktopCapturer::GetSourceList(std::unordered_map<int, std::string>& sources)
{
    std::lock_guard lock(Slot().mutex);
    webrtc::DesktopCapturer* capturer = CapturerOrLog(Text("No screen capturer.", "No window capturer."));
    if (!capturer)
        return false;
    webrtc::DesktopCapturer::SourceList list;
    if (!capturer->GetSourceList(&list)) {
        OWT_LOG(kError, Text("No screen available for capture", "No window available for capture"));
        return false;
    }
    // Reached only after a successful listing, so a failure leaves the caller's map untouched. The
    // rehash lets the table shrink after a longer list.
    if (!sources.empty()) {
        sources.clear();
        sources.rehash(0);
    }
    for (const auto& source : list)
        sources[static_cast<int>(source.id)] = source.title;
    return true;
}

bool DesktopCapturer::SelectSource(int id)
{
    std::lock_guard lock(Slot().mutex);
    webrtc::DesktopCapturer* capturer = CapturerOrLog(Text("No screen capturer.", "No window capturer."));
    // The choice is made in the shared capturer, so it applies to the other objects of this kind
    // as well.
    return capturer && capturer->SelectSource(id);
}

void DesktopCapturer::SetUseCache(bool use_cache)
{
    std::lock_guard lock(Slot().mutex);
    // With an empty slot the setting is dropped, not kept for a capturer created later.
    if (Slot().capturer)
        Slot().capturer->SetUseCache(use_cache);
}

void DesktopCapturer::DeliverRaw(int width, int height, int stride, const uint8_t* data)
{
    if (kind_ != Kind::kWindow)
        return;
    // Held during the callback, so once SetFrameCallback has returned, the previous callback is no
    // longer being called. The pixels belong to the captured frame or to m_scaled, so a receiver
    // that needs them later must copy them.
    std::lock_guard lock(callback_mutex_);
    if (frame_callback_)
        frame_callback_->OnRawFrame(width, height, stride, data);
}

void DesktopCapturer::OnCaptureResult(webrtc::DesktopCapturer::Result result,
    std::unique_ptr<webrtc::DesktopFrame> frame)
{
    if (result != webrtc::DesktopCapturer::Result::SUCCESS || !frame) {
        OWT_LOG(kError, Text("Failed to cpature one screen frame.", "Failed to cpature one Window frame."));
        return;
    }
    int w = frame->width();
    int h = frame->height();
    const uint8_t* data = frame->data();
    // Windows one pixel wide or high are refused here; for screens only a zero side is, and a
    // one-pixel side is caught after fitting.
    bool invalid = kind_ == Kind::kWindow ? (w <= 1 || h <= 1 || !data) : (w == 0 || h == 0 || !data);
    if (invalid) {
        OWT_LOG(kError, Text("Invalid screen data", "Invalid Window data"));
        return;
    }
    FittedSize out = Fit(w, h, max_width_, max_height_);
    if (out.width <= 0 || out.height <= 0) {
        // A one-pixel side has nothing left once made even.
        OWT_LOG(kWarning, Text("Screen frame too small to send", "Window frame too small to send"));
        return;
    }
    if (out.width != frame_width_ || out.height != frame_height_ || !frame_buffer_) {
        OWT_LOG(kVerbose, "Allocate new memory for frame buffer.");
        frame_width_ = out.width;
        frame_height_ = out.height;
        // A full-size Y plane plus two quarter-size planes: 1280 x 720 gives 921600 + 2 * 640 *
        // 360 = 1382400 bytes.
        frame_size_ = static_cast<size_t>(out.width) * out.height + 2 * static_cast<size_t>((out.width + 1) / 2) * ((out.height + 1) / 2);
        frame_buffer_ = webrtc::I420Buffer::Create(out.width, out.height, out.width, (out.width + 1) / 2, (out.width + 1) / 2);
    } else if (!OnlyHolder(frame_buffer_)) {
        // A sink still holds the last frame: writing into it would change a
        // picture that an encoder may not have read yet.
        frame_buffer_ = webrtc::I420Buffer::Create(out.width, out.height, out.width, (out.width + 1) / 2, (out.width + 1) / 2);
    }
    webrtc::I420Buffer& buffer = *frame_buffer_;
    int converted;
    if (out.scale) {
        size_t stride = static_cast<size_t>(out.width) * 4;
        // Four bytes per ARGB pixel with no padding between rows. The vector is kept between
        // frames, so frames of equal size need no new allocation.
        m_scaled.resize(stride * out.height);
        if (webrtc::ScaleARGB(data, frame->stride(), w, h, m_scaled.data(), static_cast<int>(stride), out.width,
                out.height)
            != 0)
            return;
        // Delivered before the I420 conversion, so a raw callback gets its picture even if that
        // conversion fails.
        DeliverRaw(out.width, out.height, static_cast<int>(stride), m_scaled.data());
        converted = webrtc::ARGBToI420(m_scaled.data(), static_cast<int>(stride), buffer.MutableDataY(),
            buffer.StrideY(), buffer.MutableDataU(), buffer.StrideU(), buffer.MutableDataV(), buffer.StrideV(),
            out.width, out.height);
    } else {
        DeliverRaw(w, h, frame->stride(), data);
        converted = webrtc::ARGBToI420(data, frame->stride(), buffer.MutableDataY(), buffer.StrideY(),
            buffer.MutableDataU(), buffer.StrideU(), buffer.MutableDataV(), buffer.StrideV(), out.width, out.height);
    }
    // Gives the captured picture back before the sinks run; data points into it and must not be
    // used from here on.
    frame.reset();
    if (converted != 0)
        return;
    // The timestamp is the time after conversion, not the moment of capture.
    webrtc::VideoFrame video(frame_buffer_, webrtc::kVideoRotation_0, rtc::TimeMicros());
    OnFrame(video, out.width, out.height);
}

BasicScreenCapturer::BasicScreenCapturer(const webrtc::DesktopCaptureOptions& options, int max_width,
    int max_height, bool /*no_callback_handover*/)
    : DesktopCapturer(Kind::kScreen, options, max_width, max_height)
{
}

BasicScreenCapturer::~BasicScreenCapturer()
{
    if (IsRunning())
        Stop();
}

cricket::CaptureState BasicScreenCapturer::Start(const cricket::VideoFormat& format)
{
    // Unlike the base class, a second Start while the capturer is listed is an error and leaves
    // the stored format alone.
    if (CaptureScheduler::Instance().Contains(this)) {
        OWT_LOG(kError, "Basic Screen Capturerer is already running");
        return cricket::CS_FAILED;
    }
    {
        std::lock_guard lock(Slot().mutex);
        if (!Slot().capturer) {
            OWT_LOG(kError, "Desktop capturer creation failed, not able to start it");
            return cricket::CS_FAILED;
        }
    }
    capture_format_ = std::make_unique<cricket::VideoFormat>(format);
    CaptureScheduler::Instance().Register(this);
    return cricket::CS_RUNNING;
}

// Returns the slot's own pointer without locking, so the caller must hold the screen slot's mutex
// while using it. Changing it changes the capturer of all screen objects.
std::unique_ptr<webrtc::DesktopCapturer>& BasicScreenCapturer::Capturer() { return SlotOf(Kind::kScreen).capturer; }

WindowCaptureSource::WindowCaptureSource(const webrtc::DesktopCaptureOptions& options,
    std::unique_ptr<LocalScreenStreamObserver> observer, int max_width, int max_height,
    bool /*no_callback_handover*/)
    : DesktopCapturer(Kind::kWindow, options, max_width, max_height), observer_(std::move(observer))
{
}

WindowCaptureSource::~WindowCaptureSource()
{
    if (IsRunning())
        Stop();
}

void WindowCaptureSource::SetFrameCallback(RawFrameCallback* callback)
{
    // Waits for a raw frame that is being delivered, so after a call with null the old callback
    // object may be destroyed.
    std::lock_guard lock(callback_mutex_);
    frame_callback_ = callback;
}

bool WindowCaptureSource::SelectSource(int id)
{
    bool selected = DesktopCapturer::SelectSource(id);
    // Set by the first success and not cleared when a later selection fails, as the earlier source
    // then has not been replaced through this call.
    if (selected)
        source_selected_ = true;
    return selected;
}

bool WindowCaptureSource::FocusSource()
{
    std::lock_guard lock(Slot().mutex);
    webrtc::DesktopCapturer* capturer = CapturerOrLog("No window capturer.");
    if (!capturer)
        return false;
    capturer->FocusOnSelectedSource();
    return true;
}

void WindowCaptureSource::SetExcludedWindow(intptr_t window)
{
    std::lock_guard lock(Slot().mutex);
    if (Slot().capturer)
        Slot().capturer->SetExcludedWindow(window);
}

// Takes no lock; the pointer stays valid only until ResetCapturers empties the slot.
webrtc::DesktopCapturer* WindowCaptureSource::WindowCapturer() const { return Slot().capturer.get(); }

void ResetCapturers()
{
    for (auto* slot : { &WindowSlot(), &ScreenSlot() }) {
        // Declared outside the locked block, so the capturer is destroyed after the mutex is
        // released. Objects still scheduled then log an error at each interval until a newly
        // constructed capturer of their kind fills the slot again.
        std::unique_ptr<webrtc::DesktopCapturer> gone;
        {
            std::lock_guard lock(slot->mutex);
            gone = std::move(slot->capturer);
        }
    }
}

int ExcludeWindowFromCapture(intptr_t window)
{
    DesktopCapturerSlot& slot = WindowSlot();
    std::lock_guard lock(slot.mutex);
    // Returns -1 when there is no window capturer to tell; the window is not remembered for one
    // created later.
    if (!slot.capturer)
        return -1;
    slot.capturer->SetExcludedWindow(window);
    return 0;
}

} // namespace owt::base
