/*
 * Supplies the answers for operations that a device class may leave out. Each one passes its own
 * name to a file-local logging helper and returns a constant: false for the availability queries,
 * -1 for the int32_t operations. Parameters are unnamed because none is read, so GetDMOAECMode
 * leaves the caller's mode as it was.
 */
#include "owt/sdk/audio_device/audiodevicegeneric.h"

#include "platform/rtc/logging.h"

namespace webrtc {
inline namespace corvana {

namespace {

void NotSupported(const char* operation)
{
    RTC_LOG(LS_ERROR) << operation << ": Not supported on this platform";
}

} // namespace

bool AudioDeviceGeneric::BuiltInAECIsAvailable() const
{
    NotSupported("BuiltInAECIsAvailable");
    return false;
}

bool AudioDeviceGeneric::BuiltInAGCIsAvailable() const
{
    NotSupported("BuiltInAGCIsAvailable");
    return false;
}

bool AudioDeviceGeneric::BuiltInNSIsAvailable() const
{
    NotSupported("BuiltInNSIsAvailable");
    return false;
}

int32_t AudioDeviceGeneric::EnableBuiltInAEC(bool)
{
    NotSupported("EnableBuiltInAEC");
    return -1;
}

int32_t AudioDeviceGeneric::EnableBuiltInAGC(bool)
{
    NotSupported("EnableBuiltInAGC");
    return -1;
}

int32_t AudioDeviceGeneric::EnableBuiltInNS(bool)
{
    NotSupported("EnableBuiltInNS");
    return -1;
}

int32_t AudioDeviceGeneric::SetDMOAECMode(int32_t)
{
    NotSupported("SetDMOAECMode");
    return -1;
}

int32_t AudioDeviceGeneric::GetDMOAECMode(int32_t*)
{
    NotSupported("GetDMOAECMode");
    return -1;
}

int32_t AudioDeviceGeneric::SetCaptureAudioPlayout(bool)
{
    NotSupported("SetCaptureAudioPlayout");
    return -1;
}

// A bool leaves no room for an error code, so only the log line tells this default from a device
// that really answers true.
bool AudioDeviceGeneric::GetCaptureAudioPlayout()
{
    NotSupported("GetCaptureAudioPlayout");
    return true;
}

int32_t AudioDeviceGeneric::EnableCaptureAudioCard(bool, int32_t)
{
    NotSupported("EnableCaptureAudioCard");
    return -1;
}

} // namespace corvana
} // namespace webrtc
