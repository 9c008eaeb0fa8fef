#pragma once
// Camera capture: device information (devices by index, each with a name, a
// unique id and its capabilities) and capture modules made for a unique id.
// The devices come from V4L2 nodes (video_capture_v4l2.cpp) unless a test
// installs another back end through the factory's seam. A module delivers each
// picture, converted to I420, to its one data callback on the device's own
// thread; DeRegisterCaptureDataCallback waits for a delivery that is running.
// Capture start and stop are told to the process-wide capture callback (codes
// 8192 and 8193) with the module's event queue; a lost device queues event 31
// there and posts the window message set on the queue. Nothing else is queued.

#include "platform/rtc/ref_count.h"
#include "platform/rtc/video_convert.h"
#include "platform/rtc/video_frame.h"
#include "platform/rtc/video_source.h"

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace webrtc {
inline namespace corvana {

struct VideoCaptureCapability {
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t maxFPS { 0 };
    VideoType videoType { VideoType::kUnknown };
    bool interlaced { false };
    bool operator==(const VideoCaptureCapability&) const = default;
};

// Codes of the process-wide capture callback and of the event queue.
constexpr int32_t kVideoCaptureStarted = 8192;
constexpr int32_t kVideoCaptureStopped = 8193;
constexpr int32_t kCaptureEventErrorAbort = 3;
constexpr int32_t kCaptureEventDeviceLost = 31;

// The events of one capture module, fetched by a window after the message it
// asked for. Thread-safe.
class CaptureEventsInterface {
public:
    virtual ~CaptureEventsInterface() = default;
    // Each later event posts msg (wParam 0, lParam instance) to the window; 0 stops it.
    virtual int32_t SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance) = 0;
    // 0 with the oldest event, or -1 when none comes within the wait.
    virtual int32_t GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms) = 0;
    virtual int32_t FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

// What the capture layer posts a window message with; the program installs it
// (the window layer is above this one). Without it nothing is posted.
using CaptureWindowPoster = void (*)(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void SetCaptureWindowPoster(CaptureWindowPoster poster);

// The process-wide holder of the capture callback: 8192 when a module starts
// capturing, 8193 when it stops, with the module's events. Called outside the
// module's locks, on the thread that started or stopped it.
using VideoCaptureCallback = void (*)(int32_t code, CaptureEventsInterface* events);
void SetVideoCaptureCallback(VideoCaptureCallback callback);
VideoCaptureCallback GetVideoCaptureCallback();

class VideoCaptureDeviceInfo {
public:
    virtual ~VideoCaptureDeviceInfo() = default;
    // Reads the devices; 0 or -1.
    virtual int32_t Init() = 0;
    virtual uint32_t NumberOfDevices() = 0;
    // Copies the texts with their terminators; -1 for a bad index or a buffer too small.
    virtual int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id,
        uint32_t unique_id_length, char* product_id = nullptr, uint32_t product_id_length = 0)
        = 0;
    // -1 when the id is not listed.
    virtual int32_t NumberOfCapabilities(const char* unique_id) = 0;
    // -1 when the id is not listed or the index is out of range.
    virtual int32_t GetCapability(const char* unique_id, uint32_t index, VideoCaptureCapability& capability) = 0;
    virtual int32_t GetOrientation(const char* /*unique_id*/, VideoRotation& /*orientation*/) { return -1; }
    virtual int32_t GetBestMatchedCapability(const char* /*unique_id*/, const VideoCaptureCapability& /*requested*/,
        VideoCaptureCapability& /*resulting*/)
    {
        return -1;
    }
};

class VideoCaptureModule : public rtc::RefCountInterface {
public:
    virtual void RegisterCaptureDataCallback(rtc::VideoSinkInterface<VideoFrame>* callback) = 0;
    virtual void DeRegisterCaptureDataCallback() = 0;
    // -1 when capturing already or when the device refuses the capability.
    virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
    virtual int32_t StopCapture() = 0;
    virtual const char* CurrentDeviceName() const = 0;
    virtual bool CaptureStarted() = 0;
    // -1 when not capturing.
    virtual int32_t CaptureSettings(VideoCaptureCapability& settings) = 0;
    // Takes the capability while capturing (restarts the device with it).
    virtual int32_t ApplyCapability(const VideoCaptureCapability& capability) = 0;
    virtual int32_t SetCaptureRotation(VideoRotation rotation) = 0;
    virtual bool SetApplyRotation(bool enable) = 0;
    virtual bool GetApplyRotation() = 0;
    // Null for a module without events.
    virtual CaptureEventsInterface* CaptureEvents() { return nullptr; }

protected:
    ~VideoCaptureModule() override = default;
};

// The event queue a module keeps.
class CaptureEventQueue : public CaptureEventsInterface {
public:
    int32_t SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance) override;
    int32_t GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms) override;
    int32_t FreeEventParams(int32_t, intptr_t, intptr_t) override { return 0; }
    void Queue(int32_t code, intptr_t param1 = 0, intptr_t param2 = 0);

private:
    struct Event {
        int32_t code;
        intptr_t param1;
        intptr_t param2;
    };
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Event> m_events;
    uint32_t m_window { 0 };
    uint32_t m_message { 0 };
    intptr_t m_instance { 0 };
};

// The part every device module shares: the data callback, the capture state
// and callbacks, rotation answers, conversion of raw pictures, events. A
// device starts and stops through the two hooks, with the module's state lock
// held; it delivers pictures from its own thread with IncomingFrame.
class VideoCaptureImpl : public VideoCaptureModule {
public:
    void RegisterCaptureDataCallback(rtc::VideoSinkInterface<VideoFrame>* callback) override;
    void DeRegisterCaptureDataCallback() override;
    int32_t StartCapture(const VideoCaptureCapability& capability) override;
    int32_t StopCapture() override;
    const char* CurrentDeviceName() const override { return m_deviceName.c_str(); }
    bool CaptureStarted() override;
    int32_t CaptureSettings(VideoCaptureCapability& settings) override;
    int32_t ApplyCapability(const VideoCaptureCapability& capability) override;
    // Rotation is not applied by the device: setting one fails.
    int32_t SetCaptureRotation(VideoRotation) override { return -1; }
    bool SetApplyRotation(bool) override { return true; }
    bool GetApplyRotation() override { return true; }
    CaptureEventsInterface* CaptureEvents() override { return &m_events; }

protected:
    explicit VideoCaptureImpl(std::string device_name) : m_deviceName(std::move(device_name)) {}
    ~VideoCaptureImpl() override = default;

    virtual int32_t StartDevice(const VideoCaptureCapability& capability) = 0;
    // Waits until no picture is delivered any more; never called on the device's thread.
    virtual void StopDevice() = 0;

    // A picture of the started format (MJPEG: `size` bytes of one image);
    // converted to I420 and handed to the callback. 0 or -1.
    int32_t IncomingFrame(const uint8_t* data, size_t size, const VideoCaptureCapability& format);
    // From the device's thread: the device is gone (event 31, once).
    void DeviceLost();

private:
    const std::string m_deviceName;
    std::recursive_mutex m_stateMutex; // the two fields below
    bool m_started { false };
    VideoCaptureCapability m_capability;
    std::atomic<bool> m_lost { false };
    std::mutex m_callbackMutex;
    rtc::VideoSinkInterface<VideoFrame>* m_callback { nullptr };
    CaptureEventQueue m_events;
};

// Where devices come from; the default reads V4L2 nodes under /dev.
class VideoCaptureBackend {
public:
    virtual ~VideoCaptureBackend() = default;
    virtual std::unique_ptr<VideoCaptureDeviceInfo> CreateDeviceInfo() = 0;
    virtual rtc::scoped_refptr<VideoCaptureModule> Create(const char* unique_id) = 0;
};

namespace VideoCaptureFactory {
// Null when the device information cannot be made (Init is the caller's).
std::unique_ptr<VideoCaptureDeviceInfo> CreateDeviceInfo();
// Null for an id that no device has.
rtc::scoped_refptr<VideoCaptureModule> Create(const char* unique_id);
// Null puts the V4L2 back end back.
void SetBackendForTesting(std::shared_ptr<VideoCaptureBackend> backend);
} // namespace VideoCaptureFactory

// V4L2: every "videoN" character device under `folder` that captures video;
// its unique id is the node's bus information, its name the card's.
std::unique_ptr<VideoCaptureDeviceInfo> CreateV4l2DeviceInfo(const std::string& folder = "/dev");
rtc::scoped_refptr<VideoCaptureModule> CreateV4l2CaptureModule(const std::string& unique_id,
    const std::string& folder = "/dev");

// The V4L2 pixel formats of the FourCC table (V4L2 codes, not our FourCCs).
VideoType VideoTypeFromV4l2(uint32_t pixel_format);
uint32_t V4l2FromVideoType(VideoType type);

} // namespace corvana
} // namespace webrtc
