/*
 * Runs a capture device and passes on its frames and events. Start, stop and format changes go
 * through the device hooks under m_stateMutex, while IncomingFrame converts the device's data to
 * I420 and delivers it under the separate m_callbackMutex, so frames need not wait for a state
 * change. A lost device is reported through an event queue that can also post to a window. Modules
 * come from the installed backend, or from V4L2 when there is none.
 */
#include "platform/rtc/video_capture.h"

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

#include <atomic>
#include <chrono>

namespace webrtc {
inline namespace corvana {
namespace {

std::atomic<CaptureWindowPoster> g_poster { nullptr };
std::atomic<VideoCaptureCallback> g_captureCallback { nullptr };

std::mutex& BackendMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VideoCaptureBackend>& Backend()
{
    static std::shared_ptr<VideoCaptureBackend> backend;
    return backend;
}

// Returns a copy of the pointer, so the backend stays alive during the caller's use even if it is
// replaced meanwhile, and the lock is not held while a device is created.
std::shared_ptr<VideoCaptureBackend> CurrentBackend()
{
    std::lock_guard lock(BackendMutex());
    return Backend();
}

void Tell(int32_t code, CaptureEventsInterface* events)
{
    if (VideoCaptureCallback callback = g_captureCallback.load())
        callback(code, events);
}

} // namespace

void SetCaptureWindowPoster(CaptureWindowPoster poster) { g_poster = poster; }
void SetVideoCaptureCallback(VideoCaptureCallback callback) { g_captureCallback = callback; }
VideoCaptureCallback GetVideoCaptureCallback() { return g_captureCallback.load(); }

int32_t CaptureEventQueue::SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance)
{
    std::lock_guard lock(m_mutex);
    m_window = window;
    m_message = message;
    m_instance = instance;
    return 0;
}

// Returns -1 both for a null pointer and for a timeout, leaving the outputs untouched. A negative
// timeout counts as 0, which only looks whether an event is already there.
int32_t CaptureEventQueue::GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms)
{
    if (!code || !param1 || !param2)
        return -1;
    std::unique_lock lock(m_mutex);
    if (!m_arrived.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] { return !m_events.empty(); }))
        return -1;
    Event e = m_events.front();
    m_events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return 0;
}

// The window data is copied under the lock but the poster is called outside it, so a poster may
// call back into the queue without deadlock.
void CaptureEventQueue::Queue(int32_t code, intptr_t param1, intptr_t param2)
{
    uint32_t window, message;
    intptr_t instance;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ code, param1, param2 });
        window = m_window;
        message = m_message;
        instance = m_instance;
    }
    m_arrived.notify_all();
    if (CaptureWindowPoster poster = g_poster.load(); poster && window)
        poster(window, message, 0, instance);
}

void VideoCaptureImpl::RegisterCaptureDataCallback(rtc::VideoSinkInterface<VideoFrame>* callback)
{
    std::lock_guard lock(m_callbackMutex);
    m_callback = callback;
}

// Frames are delivered under the same mutex, so once this returns no delivery to the old sink is
// still running. A sink must not call it from within OnFrame, which would deadlock.
void VideoCaptureImpl::DeRegisterCaptureDataCallback()
{
    std::lock_guard lock(m_callbackMutex);
    m_callback = nullptr;
}

// Starting twice fails with -1, whereas stopping twice is harmless and returns 0.
int32_t VideoCaptureImpl::StartCapture(const VideoCaptureCapability& capability)
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_started)
            return -1;
        if (StartDevice(capability) != 0)
            return -1;
        m_started = true;
        // Lets DeviceLost report again for this new run.
        m_lost = false;
        m_capability = capability;
    }
    // Told after the state lock is released, so the callback may query this module.
    Tell(kVideoCaptureStarted, &m_events);
    return 0;
}

int32_t VideoCaptureImpl::StopCapture()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_started)
            return 0;
        StopDevice();
        m_started = false;
    }
    Tell(kVideoCaptureStopped, &m_events);
    return 0;
}

bool VideoCaptureImpl::CaptureStarted()
{
    std::lock_guard lock(m_stateMutex);
    return m_started;
}

int32_t VideoCaptureImpl::CaptureSettings(VideoCaptureCapability& settings)
{
    std::lock_guard lock(m_stateMutex);
    if (!m_started)
        return -1;
    settings = m_capability;
    return 0;
}

int32_t VideoCaptureImpl::ApplyCapability(const VideoCaptureCapability& capability)
{
    std::lock_guard lock(m_stateMutex);
    // When stopped, the format is only stored; StartCapture brings its own and overwrites it.
    if (!m_started) {
        m_capability = capability;
        return 0;
    }
    // A V4L2 format is fixed while streaming: the device is restarted.
    StopDevice();
    if (StartDevice(capability) != 0) {
        // If the new format is refused, the old one is started again. The caller gets -1 either
        // way, and CaptureStarted tells whether capture goes on.
        if (StartDevice(m_capability) != 0)
            m_started = false;
        return -1;
    }
    m_capability = capability;
    return 0;
}

int32_t VideoCaptureImpl::IncomingFrame(const uint8_t* data, size_t size, const VideoCaptureCapability& format)
{
    if (!data || format.width <= 0 || format.height == 0)
        return -1;
    // MJPEG is compressed and has no fixed size, so only raw formats are checked against the size
    // their dimensions need.
    if (format.videoType != VideoType::kMJPEG && size < CalcBufferSize(format.videoType, format.width, format.height)) {
        RTC_LOG(LS_ERROR) << "Wrong incoming frame length: " << size;
        return -1;
    }
    // The height may be negative, but the buffer needs a positive row count: -480 gives 480 rows.
    auto buffer = I420Buffer::Create(format.width, std::abs(format.height));
    if (ConvertToI420(format.videoType, data, 0, 0, format.width, format.height, size, kVideoRotation_0, buffer.get())
        != 0) {
        RTC_LOG(LS_ERROR) << "Failed to convert capture frame from type " << int(format.videoType) << " to I420.";
        return -1;
    }
    VideoFrame frame(buffer, kVideoRotation_0, rtc::TimeMicros());
    // Taken only after the conversion, so registering a sink does not wait for it. Without a sink
    // the frame is dropped and still counts as success.
    std::lock_guard lock(m_callbackMutex);
    if (m_callback)
        m_callback->OnFrame(frame);
    return 0;
}

void VideoCaptureImpl::DeviceLost()
{
    // Not under the state lock: StopCapture holds it while it waits for this thread.
    if (m_lost.exchange(true))
        return;
    RTC_LOG(LS_WARNING) << "Capture device lost: " << m_deviceName;
    // The exchange above lets only the first report since the last start get here, so repeated
    // failures queue one event.
    m_events.Queue(kCaptureEventDeviceLost);
}

namespace VideoCaptureFactory {

std::unique_ptr<VideoCaptureDeviceInfo> CreateDeviceInfo()
{
    if (auto backend = CurrentBackend())
        return backend->CreateDeviceInfo();
    return CreateV4l2DeviceInfo();
}

rtc::scoped_refptr<VideoCaptureModule> Create(const char* unique_id)
{
    if (!unique_id)
        return nullptr;
    if (auto backend = CurrentBackend())
        return backend->Create(unique_id);
    return CreateV4l2CaptureModule(unique_id);
}

void SetBackendForTesting(std::shared_ptr<VideoCaptureBackend> backend)
{
    std::lock_guard lock(BackendMutex());
    // A null backend brings back the V4L2 devices.
    Backend() = std::move(backend);
}

} // namespace VideoCaptureFactory

} // namespace corvana
} // namespace webrtc
