/*
 * Keeps a camera's state purely in memory: a module holds its sink, capability and started flag,
 * and the device information holds the listed devices and the modules made for them. A device has
 * to be added before CreateModule accepts its id. Each object has its own mutex, which its public
 * methods take here, and no method holds the locks of both.
 */
#include "owt/sdk/base/fakevideocapture.h"

#include <algorithm>
#include <cstring>

namespace owt::base {

void FakeWebRtcVideoCaptureModule::RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = callback;
}

void FakeWebRtcVideoCaptureModule::DeRegisterCaptureDataCallback()
{
    std::lock_guard lock(m_mutex);
    m_callback = nullptr;
}

rtc::VideoSinkInterface<webrtc::VideoFrame>* FakeWebRtcVideoCaptureModule::callback() const
{
    std::lock_guard lock(m_mutex);
    return m_callback;
}

int32_t FakeWebRtcVideoCaptureModule::StartCapture(const webrtc::VideoCaptureCapability& capability)
{
    std::lock_guard lock(m_mutex);
    // A second start is refused before the assignment, so the capability of the running capture
    // stays as it was.
    if (m_started)
        return -1;
    m_capability = capability;
    m_started = true;
    return 0;
}

int32_t FakeWebRtcVideoCaptureModule::StopCapture()
{
    std::lock_guard lock(m_mutex);
    // The capability is kept, but CaptureSettings refuses to report it until the next start
    // replaces it. Stopping twice is harmless and also returns 0.
    m_started = false;
    return 0;
}

bool FakeWebRtcVideoCaptureModule::CaptureStarted()
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

int32_t FakeWebRtcVideoCaptureModule::CaptureSettings(webrtc::VideoCaptureCapability& settings)
{
    std::lock_guard lock(m_mutex);
    if (!m_started)
        return -1;
    settings = m_capability;
    return 0;
}

void FakeDeviceInfo::AddDevice(const std::string& name, const std::string& unique_id)
{
    std::lock_guard lock(m_mutex);
    // The check and the insertion share one lock, so two threads cannot both add the same id. A
    // repeated id keeps its first name.
    if (std::none_of(m_devices.begin(), m_devices.end(), [&](const Device& d) { return d.unique_id == unique_id; }))
        m_devices.push_back({ name, unique_id, {}, {} });
}

rtc::scoped_refptr<webrtc::VideoCaptureModule> FakeDeviceInfo::CreateModule(const std::string& unique_id)
{
    std::lock_guard lock(m_mutex);
    if (!Find(unique_id.c_str()))
        return nullptr;
    rtc::scoped_refptr<webrtc::VideoCaptureModule> module = rtc::make_ref_counted<FakeWebRtcVideoCaptureModule>();
    // The stored reference keeps the module alive after the caller lets go of it. Two calls with
    // one id make two modules.
    m_modules.push_back(module);
    return module;
}

uint32_t FakeDeviceInfo::NumberOfDevices()
{
    std::lock_guard lock(m_mutex);
    return uint32_t(m_devices.size());
}

namespace {

void CopyText(const std::string& text, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    // One byte is kept for the terminator: "1234567890" with a size of 4 becomes "123". The null
    // check above lets callers omit the product id.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

int32_t FakeDeviceInfo::GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id,
    uint32_t unique_id_length, char* product_id, uint32_t product_id_length)
{
    std::lock_guard lock(m_mutex);
    if (index >= m_devices.size())
        return -1;
    const Device& d = m_devices[index];
    CopyText(d.name, name, name_length);
    CopyText(d.unique_id, unique_id, unique_id_length);
    CopyText(d.product_id, product_id, product_id_length);
    return 0;
}

// The caller must hold m_mutex; locking it again here would deadlock, as it is not recursive. The
// result points into m_devices, which AddDevice may reallocate, so it must be used before the lock
// is released.
const FakeDeviceInfo::Device* FakeDeviceInfo::Find(const char* unique_id) const
{
    if (!unique_id)
        return nullptr;
    for (const Device& d : m_devices)
        if (d.unique_id == unique_id)
            return &d;
    return nullptr;
}

int32_t FakeDeviceInfo::NumberOfCapabilities(const char* unique_id)
{
    std::lock_guard lock(m_mutex);
    const Device* d = Find(unique_id);
    // An unknown id gives -1, which tells it apart from a listed device with 0 capabilities.
    return d ? int32_t(d->capabilities.size()) : -1;
}

int32_t FakeDeviceInfo::GetCapability(const char* unique_id, uint32_t index, webrtc::VideoCaptureCapability& capability)
{
    std::lock_guard lock(m_mutex);
    const Device* d = Find(unique_id);
    if (!d || index >= d->capabilities.size())
        return -1;
    capability = d->capabilities[index];
    return 0;
}

} // namespace owt::base
