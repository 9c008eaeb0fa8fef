#pragma once
// The capturers of screen sharing: BasicScreenCapturer (a whole screen) and
// WindowCaptureSource (one application window). Both drive a process-wide
// desktop capturer of their kind, made by the first capturer that finds it
// missing and kept until ResetCapturers; the capture scheduler paces them on
// its one thread, where each frame is fitted into the size limit, converted to
// I420 and handed to the sinks. Start, Stop and the configuration calls run on
// the caller's thread. Each capture's result goes to the capturer that asked
// for it, and the desktop capturers are used under one lock per kind, so
// ResetCapturers never frees one under a capture.

#include "owt/sdk/base/capturescheduler.h"
#include "platform/rtc/desktop_capture.h"
#include "platform/rtc/video_capturer.h"
#include "platform/rtc/video_frame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace owt::base {

class LocalScreenStreamObserver {
public:
    virtual ~LocalScreenStreamObserver() = default;
    // Asks for a window when none was chosen; nothing by default.
    virtual void OnCaptureSourceNeeded(const std::unordered_map<int, std::string>& /*sources*/, int& /*source*/) {}
};

// Gets a window's pixels (ARGB, with its row stride) before they become I420.
class RawFrameCallback {
public:
    virtual void OnRawFrame(int width, int height, int stride, const uint8_t* data) = 0;

protected:
    virtual ~RawFrameCallback() = default;
};

// A process-wide desktop capturer and the lock its users take.
struct DesktopCapturerSlot {
    std::recursive_mutex mutex;
    std::unique_ptr<webrtc::DesktopCapturer> capturer;
};

// What a screen stream holds of either capturer.
class DesktopCapturer : public cricket::VideoCapturer,
                        public webrtc::DesktopCapturer::Callback,
                        public ScheduledCapturer {
public:
    ~DesktopCapturer() override;

    // 2 (running) or 3 (failed).
    cricket::CaptureState Start(const cricket::VideoFormat& format) override;
    // Returns after a capture under way has delivered its frame.
    void Stop() override;
    // True while the scheduler holds the capturer.
    bool IsRunning() override;
    bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override;
    virtual void UpdateSupportedFormats();
    // Leaves the scheduler without waiting: a capture under way ends on the
    // scheduler's thread, and IsRunning is true until it has.
    virtual void Unschedule();
    virtual void SetFrameCallback(RawFrameCallback* /*callback*/) {}
    int64_t CaptureOnce() override;
    virtual bool GetSourceList(std::unordered_map<int, std::string>& sources);
    virtual bool SelectSource(int id);
    virtual bool FocusSource() { return false; }
    virtual void SetUseCache(bool use_cache);
    virtual void SetExcludedWindow(intptr_t /*window*/) {}
    virtual void SetFrameRate(float fps) { fps_ = fps; }
    float FrameRate() const { return fps_; }

    // Kept for the meeting window; capture does not read them.
    void SetFirstWindow(intptr_t window) { first_window_ = window; }
    intptr_t FirstWindow() const { return first_window_; }
    void SetHelper(void* helper) { helper_ = helper; }
    void* Helper() const { return helper_; }

    void OnCaptureResult(webrtc::DesktopCapturer::Result result,
        std::unique_ptr<webrtc::DesktopFrame> frame) override;

protected:
    enum class Kind { kScreen, kWindow };
    DesktopCapturer(Kind kind, const webrtc::DesktopCaptureOptions& options, int max_width, int max_height);
    static DesktopCapturerSlot& SlotOf(Kind kind);
    DesktopCapturerSlot& Slot() const { return SlotOf(kind_); }
    // Nothing-missing check and the log line of the kind.
    webrtc::DesktopCapturer* CapturerOrLog(const char* missing_text);
    void DeliverRaw(int width, int height, int stride, const uint8_t* data);

    const Kind kind_;
    int frame_width_ { 0 };
    int frame_height_ { 0 };
    size_t frame_size_ { 0 };
    rtc::scoped_refptr<webrtc::I420Buffer> frame_buffer_;
    webrtc::DesktopCaptureOptions options_;
    std::unique_ptr<cricket::VideoFormat> capture_format_;
    bool running_ { false };
    std::atomic<float> fps_;
    int max_width_;
    int max_height_;
    std::mutex callback_mutex_; // frame_callback_
    RawFrameCallback* frame_callback_ { nullptr };

private:
    const char* Text(const char* screen, const char* window) const { return kind_ == Kind::kScreen ? screen : window; }

    std::vector<uint8_t> m_scaled; // scratch ARGB of the fitted size, scheduler thread only
    intptr_t first_window_ { 0 };
    void* helper_ { nullptr };
};

class BasicScreenCapturer : public DesktopCapturer {
public:
    BasicScreenCapturer(const webrtc::DesktopCaptureOptions& options, int max_width, int max_height,
        bool no_callback_handover = false);
    ~BasicScreenCapturer() override;

    // 3 with "Basic Screen Capturerer is already running" while scheduled.
    cricket::CaptureState Start(const cricket::VideoFormat& format) override;
    bool IsScreencast() const override { return false; }

    // The one slot every screen capturer shares, whichever instance asks.
    static std::unique_ptr<webrtc::DesktopCapturer>& Capturer();
};

class WindowCaptureSource : public DesktopCapturer {
public:
    WindowCaptureSource(const webrtc::DesktopCaptureOptions& options,
        std::unique_ptr<LocalScreenStreamObserver> observer, int max_width, int max_height,
        bool no_callback_handover = false);
    ~WindowCaptureSource() override;

    bool IsScreencast() const override { return true; }
    void SetFrameCallback(RawFrameCallback* callback) override;
    bool SelectSource(int id) override;
    bool FocusSource() override;
    void SetExcludedWindow(intptr_t window) override;
    webrtc::DesktopCapturer* WindowCapturer() const;
    bool SourceSelected() const { return source_selected_; }

private:
    bool source_selected_ { false };
    std::unique_ptr<LocalScreenStreamObserver> observer_;
};

// Destroys the window's, then the screen's desktop capturer; capturers made
// before log the missing-capturer errors until a new one of the kind is made.
void ResetCapturers();
inline void ReleaseScreenCapturers() { ResetCapturers(); }

// The process-wide window-exclusion holder: passes the window to the window
// desktop capturer; 0, or -1 when there is none.
int ExcludeWindowFromCapture(intptr_t window);
using WindowExclusionFunction = int (*)(intptr_t window);
extern WindowExclusionFunction g_exclude_window_from_capture;

} // namespace owt::base
