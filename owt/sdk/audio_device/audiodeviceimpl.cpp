/*
 * Implements the module that callers hold, a front that logs calls, checks state and forwards to
 * one AudioDeviceGeneric. Create picks the device for the requested layer and hands it the address
 * of the module's audio buffer; Init then sets m_initialized, which most operations test before
 * they touch the device. Starting and stopping also drive the buffer, and stereo changes set its
 * channel count, so device and buffer stay in step. Results of the init, start and stop steps go
 * to histograms. The DMO and capture operations, ActiveAudioLayer and RegisterAudioCallback work
 * without Init.
 */
#include "owt/sdk/audio_device/audiodeviceimpl.h"

#include "owt/sdk/audio_device/audiodevicecore.h"
#include "owt/sdk/audio_device/audiodevicedummy.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/metrics.h"

// Operations that need Init return this when it has not run.
#define CHECKinitialized_() \
    do {                    \
        if (!m_initialized) \
            return -1;      \
    } while (0)
// Needed beside the macro above because -1 converts to true in a function that returns bool. Both
// macros return from the function that uses them, and the do/while (0) makes each use with its
// semicolon one statement.
#define CHECKinitialized__BOOL() \
    do {                         \
        if (!m_initialized)      \
            return false;        \
    } while (0)

namespace webrtc {
inline namespace corvana {

// The leading int32_t is accepted but ignored; the work is done by the overload below.
rtc::scoped_refptr<AudioDeviceModule> AudioDeviceModuleImpl::Create(
    int32_t, AudioLayer layer, bool builtin_aec, bool loopback)
{
    RTC_LOG(LS_INFO) << "Create";
    return Create(layer, builtin_aec, loopback);
}

// Returns a module with its device and buffer connected but not yet initialized, or nullptr if the
// layer has no usable device. The caller still has to call Init.
rtc::scoped_refptr<AudioDeviceModule> AudioDeviceModuleImpl::Create(AudioLayer layer, bool builtin_aec, bool loopback)
{
    RTC_LOG(LS_INFO) << "Create";
    // This layer has a factory of its own, so it is turned away before anything is allocated.
    if (layer == kWindowsCoreAudio2) {
        RTC_LOG(LS_ERROR) << "Use the CreateWindowsCoreAudioAudioDeviceModule() factory method instead for this option.";
        return nullptr;
    }
    // RefCountedObject adds the reference counting that scoped_refptr relies on. As the smart
    // pointer already holds the module, the early return below also frees it.
    rtc::scoped_refptr<AudioDeviceModuleImpl> module(new rtc::RefCountedObject<AudioDeviceModuleImpl>(layer));
    module->CheckPlatform();
    if (module->CreatePlatformSpecificObjects(builtin_aec, loopback) == -1)
        return nullptr;
    // Must follow the creation of the device, since AttachAudioBuffer dereferences m_audioDevice
    // without a check.
    module->AttachAudioBuffer();
    return module;
}

AudioDeviceModuleImpl::AudioDeviceModuleImpl(AudioLayer layer) : m_audioLayer(layer)
{
    RTC_LOG(LS_INFO) << "AudioDeviceModuleImpl";
}

// Takes over a device built by the caller and does in its body what Create does in steps. The
// device must not be null, because AttachAudioBuffer uses it at once.
AudioDeviceModuleImpl::AudioDeviceModuleImpl(AudioLayer layer, std::unique_ptr<AudioDeviceGeneric> device)
    : m_audioLayer(layer)
    , m_audioDevice(std::move(device))
{
    RTC_LOG(LS_INFO) << "AudioDeviceModuleImpl";
    CheckPlatform();
    AttachAudioBuffer();
}

// The body does not call Terminate; a device that is still initialized is left to its own
// destruction.
AudioDeviceModuleImpl::~AudioDeviceModuleImpl()
{
    RTC_LOG(LS_INFO) << "~AudioDeviceModuleImpl";
}

// The platform is fixed to Win32, so this cannot fail and Create ignores the result.
int32_t AudioDeviceModuleImpl::CheckPlatform()
{
    RTC_LOG(LS_INFO) << "CheckPlatform";
    m_platformType = kPlatformWin32;
    RTC_LOG(LS_INFO) << "current platform is Win32";
    return 0;
}

// Chooses the device class from m_audioLayer. The two flags matter only for the Core Audio device;
// the dummy ignores them.
int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects(bool builtin_aec, bool loopback)
{
    RTC_LOG(LS_INFO) << "CreatePlatformSpecificObjects";
    if (m_audioLayer == kPlatformDefaultAudio || m_audioLayer == kWindowsCoreAudio) {
        RTC_LOG(LS_INFO) << "Attempting to use the Windows Core Audio APIs...";
        // Support is asked for with the same flags that the device is then built with. If the
        // answer is no, m_audioDevice stays null and the check at the end reports it; there is no
        // fallback to the dummy.
        if (AudioDeviceWindowsCore::CoreAudioIsSupported(builtin_aec, loopback)) {
            m_audioDevice = std::make_unique<AudioDeviceWindowsCore>(builtin_aec, loopback);
            RTC_LOG(LS_INFO) << "Windows Core Audio APIs will be utilized";
        }
    } else if (m_audioLayer == kDummyAudio) {
        m_audioDevice = std::make_unique<AudioDeviceDummy>();
        RTC_LOG(LS_INFO) << "Dummy Audio APIs will be utilized.";
    }
    // One check covers both ways to end up without a device: Core Audio is not supported, or the
    // layer is none of the three handled above.
    if (!m_audioDevice) {
        RTC_LOG(LS_ERROR) << "Failed to create the platform specific ADM implementation.";
        return -1;
    }
    return 0;
}

// The device gets the address of a member, so that pointer is valid only as long as this module
// exists.
int32_t AudioDeviceModuleImpl::AttachAudioBuffer()
{
    RTC_LOG(LS_INFO) << "AttachAudioBuffer";
    m_audioDevice->AttachAudioBuffer(&m_audioDeviceBuffer);
    return 0;
}

// Works before Init. The null test comes first, so the device is not asked when there is nowhere
// to put the answer; active is read only after the device has succeeded, and on -1 the caller's
// layer is untouched.
int32_t AudioDeviceModuleImpl::ActiveAudioLayer(AudioLayer* layer) const
{
    RTC_LOG(LS_INFO) << "ActiveAudioLayer";
    AudioLayer active;
    if (!layer || m_audioDevice->ActiveAudioLayer(active) == -1)
        return -1;
    *layer = active;
    return 0;
}

// Goes to the buffer and not to the device, so a transport can be registered before Init.
int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* transport)
{
    RTC_LOG(LS_INFO) << "RegisterAudioCallback";
    return m_audioDeviceBuffer.RegisterAudioCallback(transport);
}

// Calling it again after success returns 0 without touching the device or adding a histogram
// sample. A failed attempt leaves m_initialized false, so the next call tries the device again.
int32_t AudioDeviceModuleImpl::Init()
{
    RTC_LOG(LS_INFO) << "Init";
    if (m_initialized)
        return 0;
    AudioDeviceGeneric::InitStatus status = m_audioDevice->Init();
    // Recorded before the status is tested, so failures are counted as well. The status is the
    // sample, 0 for OK up to 3 for OTHER_ERROR, below the bound of 4.
    RTC_HISTOGRAM_ENUMERATION(
        "WebRTC.Audio.InitializationResult", static_cast<int>(status), AudioDeviceGeneric::NUM_STATUSES);
    if (status != AudioDeviceGeneric::OK) {
        RTC_LOG(LS_ERROR) << "Audio device initialization failed.";
        return -1;
    }
    m_initialized = true;
    return 0;
}

// Without a successful Init there is nothing to undo and the result is 0. The flag is cleared only
// after the device agrees: on -1 the module stays initialized and Terminate can be repeated.
// Afterwards Init may be called again.
int32_t AudioDeviceModuleImpl::Terminate()
{
    RTC_LOG(LS_INFO) << "Terminate";
    if (!m_initialized)
        return 0;
    if (m_audioDevice->Terminate() == -1)
        return -1;
    m_initialized = false;
    return 0;
}

bool AudioDeviceModuleImpl::Initialized() const
{
    RTC_LOG(LS_INFO) << "Initialized" << ": " << m_initialized;
    return m_initialized;
}

// A result of -1 means either that Init has not run or that the device failed; the log tells them
// apart, as only the second writes an output line.
int16_t AudioDeviceModuleImpl::PlayoutDevices()
{
    RTC_LOG(LS_INFO) << "PlayoutDevices";
    CHECKinitialized_();
    int16_t n = m_audioDevice->PlayoutDevices();
    RTC_LOG(LS_INFO) << "output: " << n;
    return n;
}

int16_t AudioDeviceModuleImpl::RecordingDevices()
{
    RTC_LOG(LS_INFO) << "RecordingDevices";
    CHECKinitialized_();
    int16_t n = m_audioDevice->RecordingDevices();
    RTC_LOG(LS_INFO) << "output: " << n;
    return n;
}

namespace {

// Logs the strings only when rc is 0, because after a failure the device may not have filled them.
// guid is optional and skipped when null; the callers have already rejected a null name. rc is
// passed through unchanged.
int32_t NameOutput(int32_t rc, const char* name, const char* guid)
{
    if (rc == 0) {
        RTC_LOG(LS_INFO) << "output: name = " << name;
        if (guid)
            RTC_LOG(LS_INFO) << "output: guid = " << guid;
    }
    return rc;
}

} // namespace

// The initialized check comes before the null check, and both give -1. The device writes straight
// into the caller's arrays, so their size must suit what the device writes.
int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char* name, char* guid)
{
    RTC_LOG(LS_INFO) << "PlayoutDeviceName" << "(" << index << ", ...)";
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->PlayoutDeviceName(index, name, guid), name, guid);
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char* name, char* guid)
{
    RTC_LOG(LS_INFO) << "RecordingDeviceName" << "(" << index << ", ...)";
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->RecordingDeviceName(index, name, guid), name, guid);
}

int32_t AudioDeviceModuleImpl::DefaultPlayoutDeviceName(char* name, char* guid)
{
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->DefaultPlayoutDeviceName(name, guid), name, guid);
}

int32_t AudioDeviceModuleImpl::DefaultRecordingDeviceName(char* name, char* guid)
{
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->DefaultRecordingDeviceName(name, guid), name, guid);
}

int32_t AudioDeviceModuleImpl::CurrentPlayoutDeviceName(char* name, char* guid)
{
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->CurrentPlayoutDeviceName(name, guid), name, guid);
}

int32_t AudioDeviceModuleImpl::CurrentRecordingDeviceName(char* name, char* guid)
{
    CHECKinitialized_();
    if (!name)
        return -1;
    return NameOutput(m_audioDevice->CurrentRecordingDeviceName(name, guid), name, guid);
}

// Chooses by a WindowsDeviceType role, while the overload below takes a position in the device
// list; the argument type decides which one runs.
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(WindowsDeviceType device)
{
    RTC_LOG(LS_INFO) << "SetPlayoutDevice" << "(" << static_cast<int>(device) << ")";
    CHECKinitialized_();
    return m_audioDevice->SetPlayoutDevice(device);
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index)
{
    RTC_LOG(LS_INFO) << "SetPlayoutDevice" << "(" << index << ")";
    CHECKinitialized_();
    return m_audioDevice->SetPlayoutDevice(index);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(WindowsDeviceType device)
{
    RTC_LOG(LS_INFO) << "SetRecordingDevice" << "(" << static_cast<int>(device) << ")";
    CHECKinitialized_();
    return m_audioDevice->SetRecordingDevice(device);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index)
{
    RTC_LOG(LS_INFO) << "SetRecordingDevice" << "(" << index << ")";
    CHECKinitialized_();
    return m_audioDevice->SetRecordingDevice(index);
}

namespace {

// A getter's result, logged and handed back when the device answered.
template <class T>
int32_t Output(int32_t rc, const T& value, T* out)
{
    if (rc == -1)
        return -1;
    *out = value;
    RTC_LOG(LS_INFO) << "output: " << value;
    return 0;
}

} // namespace

// The pattern of the getters below: a local with a default goes to the device by reference, and
// Output copies it to the caller on success. With the dummy device the result is -1 and *available
// is unchanged.
int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "PlayoutIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->PlayoutIsAvailable(v), v, available);
}

// A side that is already initialized returns 0 and adds no histogram sample, so samples count real
// attempts. The device's own result is returned, and only 0 is recorded as success.
int32_t AudioDeviceModuleImpl::InitPlayout()
{
    RTC_LOG(LS_INFO) << "InitPlayout";
    CHECKinitialized_();
    if (PlayoutIsInitialized())
        return 0;
    int32_t result = m_audioDevice->InitPlayout();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.InitPlayoutSuccess", result == 0);
    return result;
}

// Before Init this answers false without asking the device, so false can also mean that the module
// is not initialized.
bool AudioDeviceModuleImpl::PlayoutIsInitialized() const
{
    RTC_LOG(LS_INFO) << "PlayoutIsInitialized";
    CHECKinitialized__BOOL();
    return m_audioDevice->PlayoutIsInitialized();
}

int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "RecordingIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->RecordingIsAvailable(v), v, available);
}

// Same steps as InitPlayout, for the recording side and with its own histogram.
int32_t AudioDeviceModuleImpl::InitRecording()
{
    RTC_LOG(LS_INFO) << "InitRecording";
    CHECKinitialized_();
    if (RecordingIsInitialized())
        return 0;
    int32_t result = m_audioDevice->InitRecording();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.InitRecordingSuccess", result == 0);
    return result;
}

bool AudioDeviceModuleImpl::RecordingIsInitialized() const
{
    RTC_LOG(LS_INFO) << "RecordingIsInitialized";
    CHECKinitialized__BOOL();
    return m_audioDevice->RecordingIsInitialized();
}

// Starting while already playing returns 0 and disturbs neither buffer nor device.
int32_t AudioDeviceModuleImpl::StartPlayout()
{
    RTC_LOG(LS_INFO) << "StartPlayout";
    CHECKinitialized_();
    if (Playing())
        return 0;
    // The buffer starts before the device, so it is running by the time the device can begin to
    // use it. StopPlayout takes the reverse order.
    m_audioDeviceBuffer.StartPlayout();
    int32_t result = m_audioDevice->StartPlayout();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StartPlayoutSuccess", result == 0);
    return result;
}

int32_t AudioDeviceModuleImpl::StopPlayout()
{
    RTC_LOG(LS_INFO) << "StopPlayout";
    CHECKinitialized_();
    // The device stops first, so the buffer is not stopped under a device that is still playing.
    // The buffer is stopped whatever the device answers, and the device's result is what the
    // caller gets.
    int32_t result = m_audioDevice->StopPlayout();
    m_audioDeviceBuffer.StopPlayout();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StopPlayoutSuccess", result == 0);
    return result;
}

bool AudioDeviceModuleImpl::Playing() const
{
    RTC_LOG(LS_INFO) << "Playing";
    CHECKinitialized__BOOL();
    return m_audioDevice->Playing();
}

// Mirrors StartPlayout: a recording in progress gives 0 at once, otherwise the buffer starts ahead
// of the device.
int32_t AudioDeviceModuleImpl::StartRecording()
{
    RTC_LOG(LS_INFO) << "StartRecording";
    CHECKinitialized_();
    if (Recording())
        return 0;
    m_audioDeviceBuffer.StartRecording();
    int32_t result = m_audioDevice->StartRecording();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StartRecordingSuccess", result == 0);
    return result;
}

int32_t AudioDeviceModuleImpl::StopRecording()
{
    RTC_LOG(LS_INFO) << "StopRecording";
    CHECKinitialized_();
    // Device first and buffer second, as in StopPlayout, so the buffer outlasts the device's use
    // of it.
    int32_t result = m_audioDevice->StopRecording();
    m_audioDeviceBuffer.StopRecording();
    RTC_LOG(LS_INFO) << "output: " << result;
    RTC_HISTOGRAM_BOOLEAN("WebRTC.Audio.StopRecordingSuccess", result == 0);
    return result;
}

bool AudioDeviceModuleImpl::Recording() const
{
    CHECKinitialized__BOOL();
    return m_audioDevice->Recording();
}

// Forwarded on each call, without the already-initialized shortcut that InitPlayout has; a
// repeated call is for the device to handle.
int32_t AudioDeviceModuleImpl::InitSpeaker()
{
    RTC_LOG(LS_INFO) << "InitSpeaker";
    CHECKinitialized_();
    return m_audioDevice->InitSpeaker();
}

int32_t AudioDeviceModuleImpl::InitSpeakerForTest(uint16_t index)
{
    RTC_LOG(LS_INFO) << "InitSpeakerForTest" << "(" << index << ")";
    CHECKinitialized_();
    return m_audioDevice->InitSpeakerForTest(index);
}

int32_t AudioDeviceModuleImpl::UnInitSpeakerForTest(uint16_t index)
{
    RTC_LOG(LS_INFO) << "UnInitSpeakerForTest" << "(" << index << ")";
    CHECKinitialized_();
    return m_audioDevice->UnInitSpeakerForTest(index);
}

bool AudioDeviceModuleImpl::SpeakerIsInitialized() const
{
    RTC_LOG(LS_INFO) << "SpeakerIsInitialized";
    CHECKinitialized__BOOL();
    return m_audioDevice->SpeakerIsInitialized();
}

int32_t AudioDeviceModuleImpl::InitMicrophone()
{
    RTC_LOG(LS_INFO) << "InitMicrophone";
    CHECKinitialized_();
    return m_audioDevice->InitMicrophone();
}

bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const
{
    RTC_LOG(LS_INFO) << "MicrophoneIsInitialized";
    CHECKinitialized__BOOL();
    return m_audioDevice->MicrophoneIsInitialized();
}

int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "SpeakerVolumeIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->SpeakerVolumeIsAvailable(v), v, available);
}

// The volume is not checked against MinSpeakerVolume and MaxSpeakerVolume here; the device gets
// the number as given.
int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume)
{
    RTC_LOG(LS_INFO) << "SetSpeakerVolume" << "(" << volume << ")";
    CHECKinitialized_();
    return m_audioDevice->SetSpeakerVolume(volume);
}

int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t* volume) const
{
    RTC_LOG(LS_INFO) << "SpeakerVolume";
    CHECKinitialized_();
    uint32_t v = 0;
    return Output(m_audioDevice->SpeakerVolume(v), v, volume);
}

int32_t AudioDeviceModuleImpl::SpeakerVolumePeakValue(float* peak) const
{
    RTC_LOG(LS_INFO) << "SpeakerVolumePeakValue";
    CHECKinitialized_();
    float v = 0;
    return Output(m_audioDevice->SpeakerVolumePeakValue(v), v, peak);
}

int32_t AudioDeviceModuleImpl::SpeakerVolumePeakValueForTest(float* peak) const
{
    RTC_LOG(LS_INFO) << "SpeakerVolumePeakValueForTest";
    CHECKinitialized_();
    // The null check has to come before the read of *peak below. With 0.5 in *peak and the dummy
    // device, v starts at 0.5, the device returns 0 without writing, and 0.5 is stored back;
    // starting from 0 would have wiped the caller's value.
    if (!peak)
        return -1;
    // A device may answer without a value (the dummy's): the caller's stays.
    float v = *peak;
    if (m_audioDevice->SpeakerVolumePeakValueForTest(v) == -1)
        return -1;
    *peak = v;
    RTC_LOG(LS_INFO) << "output: " << v;
    return 0;
}

// Handles the result as Output does, -1 leaving *volume untouched, but writes nothing to the log.
// The other volume limits and the microphone peak do the same.
int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t* volume) const
{
    CHECKinitialized_();
    uint32_t v = 0;
    if (m_audioDevice->MaxSpeakerVolume(v) == -1)
        return -1;
    *volume = v;
    return 0;
}

int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t* volume) const
{
    CHECKinitialized_();
    uint32_t v = 0;
    if (m_audioDevice->MinSpeakerVolume(v) == -1)
        return -1;
    *volume = v;
    return 0;
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "MicrophoneVolumeIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->MicrophoneVolumeIsAvailable(v), v, available);
}

int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume)
{
    RTC_LOG(LS_INFO) << "SetMicrophoneVolume" << "(" << volume << ")";
    CHECKinitialized_();
    return m_audioDevice->SetMicrophoneVolume(volume);
}

// v starts at 0, so a device that reports success without writing a value gives the caller 0.
int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t* volume) const
{
    RTC_LOG(LS_INFO) << "MicrophoneVolume";
    CHECKinitialized_();
    uint32_t v = 0;
    return Output(m_audioDevice->MicrophoneVolume(v), v, volume);
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumePeakValue(float* peak) const
{
    CHECKinitialized_();
    float v = 0;
    if (m_audioDevice->MicrophoneVolumePeakValue(v) == -1)
        return -1;
    *peak = v;
    return 0;
}

int32_t AudioDeviceModuleImpl::MaxMicrophoneVolume(uint32_t* volume) const
{
    CHECKinitialized_();
    uint32_t v = 0;
    if (m_audioDevice->MaxMicrophoneVolume(v) == -1)
        return -1;
    *volume = v;
    return 0;
}

int32_t AudioDeviceModuleImpl::MinMicrophoneVolume(uint32_t* volume) const
{
    CHECKinitialized_();
    uint32_t v = 0;
    if (m_audioDevice->MinMicrophoneVolume(v) == -1)
        return -1;
    *volume = v;
    return 0;
}

int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "SpeakerMuteIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->SpeakerMuteIsAvailable(v), v, available);
}

// The module keeps no copy of the mute state; SpeakerMute asks the device each time.
int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable)
{
    RTC_LOG(LS_INFO) << "SetSpeakerMute" << "(" << enable << ")";
    CHECKinitialized_();
    return m_audioDevice->SetSpeakerMute(enable);
}

int32_t AudioDeviceModuleImpl::SpeakerMute(bool* enabled) const
{
    RTC_LOG(LS_INFO) << "SpeakerMute";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->SpeakerMute(v), v, enabled);
}

int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool* available)
{
    RTC_LOG(LS_INFO) << "MicrophoneMuteIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->MicrophoneMuteIsAvailable(v), v, available);
}

int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable)
{
    RTC_LOG(LS_INFO) << "SetMicrophoneMute" << "(" << enable << ")";
    CHECKinitialized_();
    return m_audioDevice->SetMicrophoneMute(enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneMute(bool* enabled) const
{
    RTC_LOG(LS_INFO) << "MicrophoneMute";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->MicrophoneMute(v), v, enabled);
}

// Can be const although the device's method is not: constness of the module does not extend to the
// object its device pointer refers to.
int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool* available) const
{
    RTC_LOG(LS_INFO) << "StereoPlayoutIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->StereoPlayoutIsAvailable(v), v, available);
}

// Has to be called between Init and InitPlayout: earlier the initialized check fails, later the
// test below refuses.
int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable)
{
    RTC_LOG(LS_INFO) << "SetStereoPlayout" << "(" << enable << ")";
    CHECKinitialized_();
    if (m_audioDevice->PlayoutIsInitialized()) {
        RTC_LOG(LS_ERROR) << "unable to set stereo mode while playing side is initialized";
        return -1;
    }
    // The device decides first and the buffer follows only if it accepted, so both work with the
    // same number of channels: 2 for true, 1 for false. After a refusal the buffer keeps its
    // count.
    if (m_audioDevice->SetStereoPlayout(enable) == -1) {
        RTC_LOG(LS_INFO) << "stereo playout is not supported";
        return -1;
    }
    m_audioDeviceBuffer.SetPlayoutChannels(enable ? 2 : 1);
    return 0;
}

int32_t AudioDeviceModuleImpl::StereoPlayout(bool* enabled) const
{
    RTC_LOG(LS_INFO) << "StereoPlayout";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->StereoPlayout(v), v, enabled);
}

int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool* available) const
{
    RTC_LOG(LS_INFO) << "StereoRecordingIsAvailable";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->StereoRecordingIsAvailable(v), v, available);
}

int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable)
{
    RTC_LOG(LS_INFO) << "SetStereoRecording" << "(" << enable << ")";
    CHECKinitialized_();
    // Taken when the recording side is already initialized, whatever enable is; the device is not
    // asked about stereo in this case.
    if (m_audioDevice->RecordingIsInitialized()) {
        RTC_LOG(LS_INFO) << "recording in stereo is not supported";
        return -1;
    }
    if (m_audioDevice->SetStereoRecording(enable) == -1) {
        RTC_LOG(LS_INFO) << "failed to change stereo recording";
        return -1;
    }
    // Reached only after the device accepted the mode, so the buffer's recording channels match
    // it.
    m_audioDeviceBuffer.SetRecordingChannels(enable ? 2 : 1);
    return 0;
}

int32_t AudioDeviceModuleImpl::StereoRecording(bool* enabled) const
{
    RTC_LOG(LS_INFO) << "StereoRecording";
    CHECKinitialized_();
    bool v = false;
    return Output(m_audioDevice->StereoRecording(v), v, enabled);
}

// Written out instead of using Output because a failure here is also logged as an error. *delay_ms
// is then left unchanged.
int32_t AudioDeviceModuleImpl::PlayoutDelay(uint16_t* delay_ms) const
{
    RTC_LOG(LS_INFO) << "PlayoutDelay";
    CHECKinitialized_();
    uint16_t delay = 0;
    if (m_audioDevice->PlayoutDelay(delay) == -1) {
        RTC_LOG(LS_ERROR) << "failed to retrieve the playout delay";
        return -1;
    }
    *delay_ms = delay;
    RTC_LOG(LS_INFO) << "output: " << delay;
    return 0;
}

// False before Init, without asking the device. Afterwards a device that does not override the
// query also gives false, through the default in AudioDeviceGeneric, which logs an error too.
bool AudioDeviceModuleImpl::BuiltInAECIsAvailable() const
{
    RTC_LOG(LS_INFO) << "BuiltInAECIsAvailable";
    CHECKinitialized__BOOL();
    bool v = m_audioDevice->BuiltInAECIsAvailable();
    RTC_LOG(LS_INFO) << "output: " << v;
    return v;
}

bool AudioDeviceModuleImpl::BuiltInAGCIsAvailable() const
{
    RTC_LOG(LS_INFO) << "BuiltInAGCIsAvailable";
    CHECKinitialized__BOOL();
    bool v = m_audioDevice->BuiltInAGCIsAvailable();
    RTC_LOG(LS_INFO) << "output: " << v;
    return v;
}

bool AudioDeviceModuleImpl::BuiltInNSIsAvailable() const
{
    RTC_LOG(LS_INFO) << "BuiltInNSIsAvailable";
    CHECKinitialized__BOOL();
    bool v = m_audioDevice->BuiltInNSIsAvailable();
    RTC_LOG(LS_INFO) << "output: " << v;
    return v;
}

// The device's result is returned as it is, and availability is not checked first; a device
// without an override answers -1.
int32_t AudioDeviceModuleImpl::EnableBuiltInAEC(bool enable)
{
    RTC_LOG(LS_INFO) << "EnableBuiltInAEC" << "(" << enable << ")";
    CHECKinitialized_();
    int32_t ok = m_audioDevice->EnableBuiltInAEC(enable);
    RTC_LOG(LS_INFO) << "output: " << ok;
    return ok;
}

int32_t AudioDeviceModuleImpl::EnableBuiltInAGC(bool enable)
{
    RTC_LOG(LS_INFO) << "EnableBuiltInAGC" << "(" << enable << ")";
    CHECKinitialized_();
    int32_t ok = m_audioDevice->EnableBuiltInAGC(enable);
    RTC_LOG(LS_INFO) << "output: " << ok;
    return ok;
}

int32_t AudioDeviceModuleImpl::EnableBuiltInNS(bool enable)
{
    RTC_LOG(LS_INFO) << "EnableBuiltInNS" << "(" << enable << ")";
    CHECKinitialized_();
    int32_t ok = m_audioDevice->EnableBuiltInNS(enable);
    RTC_LOG(LS_INFO) << "output: " << ok;
    return ok;
}

// No initialized check, here or in the methods below, so these settings reach the device even
// before Init.
int32_t AudioDeviceModuleImpl::SetDMOAECMode(int32_t mode)
{
    RTC_LOG(LS_INFO) << "SetDMOAECMode" << "(" << mode << ")";
    return m_audioDevice->SetDMOAECMode(mode);
}

// mode is handed to the device unchecked and is left unwritten if the device uses the default.
int32_t AudioDeviceModuleImpl::GetDMOAECMode(int32_t* mode)
{
    RTC_LOG(LS_INFO) << "GetDMOAECMode";
    return m_audioDevice->GetDMOAECMode(mode);
}

int32_t AudioDeviceModuleImpl::SetCaptureAudioPlayout(bool enable)
{
    RTC_LOG(LS_INFO) << "SetCaptureAudioPlayout" << "(" << enable << ")";
    return m_audioDevice->SetCaptureAudioPlayout(enable);
}

// The result has no error value: a device that keeps the default also yields true.
bool AudioDeviceModuleImpl::GetCaptureAudioPlayout()
{
    RTC_LOG(LS_INFO) << "GetCaptureAudioPlayout";
    bool v = m_audioDevice->GetCaptureAudioPlayout();
    RTC_LOG(LS_INFO) << "output: " << v;
    return v;
}

// kind is passed on without a range check, so accepting or refusing it is up to the device.
int32_t AudioDeviceModuleImpl::EnableCaptureAudioCard(bool enable, int32_t kind)
{
    RTC_LOG(LS_INFO) << "EnableCaptureAudioCard" << "(" << enable << ", " << kind << ")";
    return m_audioDevice->EnableCaptureAudioCard(enable, kind);
}

} // namespace corvana
} // namespace webrtc
