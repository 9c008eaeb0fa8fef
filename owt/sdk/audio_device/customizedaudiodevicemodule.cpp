/*
 * Answers the engine's audio device calls by passing them to one of two back ends, after checking
 * that the back end can be used. INNER asks only that the inner module exists, while CAPTURER asks
 * that Init has succeeded. Init needs both back ends, so without an inner module recording stays
 * refused as well. Recorded blocks go from the capturer through m_audioDeviceBuffer to the
 * transport given to RegisterAudioCallback. For recording, the order of calls is Init,
 * InitRecording, StartRecording, StopRecording, Terminate.
 */
#include "owt/sdk/audio_device/customizedaudiodevicemodule.h"

#include "owt/sdk/audio_device/audiodeviceimpl.h"
#include "platform/rtc/logging.h"

// Playout goes to the inner module (which may be missing when the system has
// no sound server); recording to the capturer once the module is initialized.
#define INNER(call, failed) return m_inner ? m_inner->call : (failed)
// Returns from the calling method on both paths, so it has to be the last statement there. The
// do/while wrapper makes it a single statement that ends with the caller's semicolon.
#define CAPTURER(call)      \
    do {                    \
        if (!m_initialized) \
            return -1;      \
        return call;        \
    } while (0)
// Kept apart from CAPTURER because a -1 returned from a bool method would convert to true, and an
// uninitialized module would then claim to be recording.
#define CAPTURER_BOOL(call) \
    do {                    \
        if (!m_initialized) \
            return false;   \
        return call;        \
    } while (0)

namespace webrtc {
inline namespace corvana {

rtc::scoped_refptr<AudioDeviceModule> CustomizedAudioDeviceModule::Create(
    std::unique_ptr<owt::base::AudioFrameSource> source)
{
    // A null inner module is not rejected here: the caller still gets a module, and the missing
    // back end shows up later as -1 from Init.
    auto inner = AudioDeviceModuleImpl::Create(0, kPlatformDefaultAudio, true, false);
    return Create(std::move(source), nullptr, std::move(inner));
}

rtc::scoped_refptr<CustomizedAudioDeviceModule> CustomizedAudioDeviceModule::Create(
    std::unique_ptr<owt::base::AudioFrameSource> source, std::shared_ptr<CaptureClock> clock,
    rtc::scoped_refptr<AudioDeviceModule> inner)
{
    // The class does not implement AddRef and Release itself; RefCountedObject adds them, and the
    // scoped_refptr takes the first reference.
    return rtc::scoped_refptr<CustomizedAudioDeviceModule>(
        new rtc::RefCountedObject<CustomizedAudioDeviceModule>(std::move(source), std::move(clock), std::move(inner)));
}

CustomizedAudioDeviceModule::CustomizedAudioDeviceModule(std::unique_ptr<owt::base::AudioFrameSource> source,
    std::shared_ptr<CaptureClock> clock, rtc::scoped_refptr<AudioDeviceModule> inner)
    : m_capturer(std::make_unique<CustomizedAudioCapturer>(std::move(source), std::move(clock)))
    , m_inner(std::move(inner))
{
    // Done in the body because m_capturer is declared, and so constructed, before
    // m_audioDeviceBuffer. By now both exist and the address is that of a finished object.
    m_capturer->AttachAudioBuffer(&m_audioDeviceBuffer);
}

CustomizedAudioDeviceModule::~CustomizedAudioDeviceModule()
{
    // The capturer must go while m_audioDeviceBuffer still exists, since its thread delivers into
    // that buffer. Left to implicit destruction, which runs against the order of declaration, the
    // buffer would be destroyed first.
    m_capturer.reset();
    m_inner = nullptr;
}

// Works before Init too, as the capturer exists from the constructor on. A null layer is
// tolerated, and *layer is written only on success; CustomizedAudioCapturer answers -1, so the
// caller's value stays as it was.
int32_t CustomizedAudioDeviceModule::ActiveAudioLayer(AudioLayer* layer) const
{
    AudioLayer active;
    int32_t rc = m_capturer->ActiveAudioLayer(active);
    if (rc == 0 && layer)
        *layer = active;
    return rc;
}

// The transport is registered twice because the two directions use different buffers: the module's
// own one delivers recorded blocks, and the inner module serves playout. With no inner module the
// result is -1, although the recording side has been registered by then.
int32_t CustomizedAudioDeviceModule::RegisterAudioCallback(AudioTransport* transport)
{
    std::lock_guard lock(m_mutex);
    m_audioDeviceBuffer.RegisterAudioCallback(transport);
    return m_inner ? m_inner->RegisterAudioCallback(transport) : -1;
}

// The flag is set only after both back ends have accepted, so a failed Init leaves the module
// closed and can be repeated. A repeated call after success returns 0 without touching either of
// them.
int32_t CustomizedAudioDeviceModule::Init()
{
    if (m_initialized)
        return 0;
    if (!m_capturer || m_capturer->Init() != AudioDeviceGeneric::OK)
        return -1;
    // Only -1 counts as failure of the inner module; any other result is taken as success.
    if (!m_inner || m_inner->Init() == -1)
        return -1;
    m_initialized = true;
    return 0;
}

// Call StopRecording first: the capturer's Terminate leaves a running capture alone, and
// StopRecording is refused once m_initialized is false. If either back end answers -1 the flag
// stays true, so Terminate can be tried again.
int32_t CustomizedAudioDeviceModule::Terminate()
{
    if (!m_initialized)
        return 0;
    if (m_capturer->Terminate() == -1)
        return -1;
    if (m_inner && m_inner->Terminate() == -1)
        return -1;
    m_initialized = false;
    return 0;
}

// Asks the inner module each time instead of trusting the flag alone, so the answer turns false if
// the inner module has been terminated on its own.
bool CustomizedAudioDeviceModule::Initialized() const
{
    if (!m_initialized)
        return false;
    return m_inner && m_inner->Initialized();
}

// Passed on even before Init; what an uninitialized inner module answers is up to that module.
int16_t CustomizedAudioDeviceModule::PlayoutDevices() { INNER(PlayoutDevices(), -1); }
int16_t CustomizedAudioDeviceModule::RecordingDevices() { CAPTURER(m_capturer->RecordingDevices()); }

int32_t CustomizedAudioDeviceModule::PlayoutDeviceName(uint16_t index, char* name, char* guid)
{
    INNER(PlayoutDeviceName(index, name, guid), -1);
}

int32_t CustomizedAudioDeviceModule::RecordingDeviceName(uint16_t index, char* name, char* guid)
{
    // A null name is refused before the initialized check, while guid is passed on as it came.
    if (!name)
        return -1;
    CAPTURER(m_capturer->RecordingDeviceName(index, name, guid));
}

int32_t CustomizedAudioDeviceModule::DefaultPlayoutDeviceName(char* name, char* guid)
{
    INNER(DefaultPlayoutDeviceName(name, guid), -1);
}

int32_t CustomizedAudioDeviceModule::DefaultRecordingDeviceName(char* name, char* guid)
{
    if (!name)
        return -1;
    CAPTURER(m_capturer->DefaultRecordingDeviceName(name, guid));
}

int32_t CustomizedAudioDeviceModule::CurrentPlayoutDeviceName(char* name, char* guid)
{
    if (!name)
        return -1;
    CAPTURER(m_capturer->CurrentPlayoutDeviceName(name, guid));
}

int32_t CustomizedAudioDeviceModule::CurrentRecordingDeviceName(char* name, char* guid)
{
    CAPTURER(m_capturer->CurrentRecordingDeviceName(name, guid));
}

int32_t CustomizedAudioDeviceModule::SetPlayoutDevice(WindowsDeviceType device) { INNER(SetPlayoutDevice(device), -1); }
int32_t CustomizedAudioDeviceModule::SetPlayoutDevice(uint16_t index) { INNER(SetPlayoutDevice(index), -1); }
int32_t CustomizedAudioDeviceModule::SetRecordingDevice(WindowsDeviceType device)
{
    CAPTURER(m_capturer->SetRecordingDevice(device));
}
int32_t CustomizedAudioDeviceModule::SetRecordingDevice(uint16_t index) { CAPTURER(m_capturer->SetRecordingDevice(index)); }

// The pointer goes on unchanged because the inner module has this same pointer-based interface;
// any check for null is left to it.
int32_t CustomizedAudioDeviceModule::PlayoutIsAvailable(bool* available) { INNER(PlayoutIsAvailable(available), -1); }
int32_t CustomizedAudioDeviceModule::InitPlayout() { INNER(InitPlayout(), -1); }
bool CustomizedAudioDeviceModule::PlayoutIsInitialized() const { INNER(PlayoutIsInitialized(), false); }

int32_t CustomizedAudioDeviceModule::RecordingIsAvailable(bool* available)
{
    // The capturer takes a reference, so null has to be caught before the pointer is dereferenced.
    if (!m_initialized || !available)
        return -1;
    return m_capturer->RecordingIsAvailable(*available);
}

int32_t CustomizedAudioDeviceModule::InitRecording() { CAPTURER(m_capturer->InitRecording()); }
bool CustomizedAudioDeviceModule::RecordingIsInitialized() const { CAPTURER_BOOL(m_capturer->RecordingIsInitialized()); }
int32_t CustomizedAudioDeviceModule::StartPlayout() { INNER(StartPlayout(), -1); }
int32_t CustomizedAudioDeviceModule::StopPlayout() { INNER(StopPlayout(), -1); }
bool CustomizedAudioDeviceModule::Playing() const { INNER(Playing(), false); }

int32_t CustomizedAudioDeviceModule::StartRecording()
{
    if (!m_initialized)
        return -1;
    // The buffer is started before the capturer, so it is ready when the capture thread delivers
    // its first block. The result returned is the capturer's alone.
    m_audioDeviceBuffer.StartRecording();
    return m_capturer->StartRecording();
}

int32_t CustomizedAudioDeviceModule::StopRecording()
{
    if (!m_initialized)
        return -1;
    m_audioDeviceBuffer.StopRecording();
    return m_capturer->StopRecording();
}

bool CustomizedAudioDeviceModule::Recording() const { CAPTURER_BOOL(m_capturer->Recording()); }
int32_t CustomizedAudioDeviceModule::InitSpeaker() { INNER(InitSpeaker(), -1); }
bool CustomizedAudioDeviceModule::SpeakerIsInitialized() const { INNER(SpeakerIsInitialized(), false); }
int32_t CustomizedAudioDeviceModule::InitMicrophone() { CAPTURER(m_capturer->InitMicrophone()); }
bool CustomizedAudioDeviceModule::MicrophoneIsInitialized() const { CAPTURER_BOOL(m_capturer->MicrophoneIsInitialized()); }

int32_t CustomizedAudioDeviceModule::SpeakerVolumeIsAvailable(bool* available)
{
    INNER(SpeakerVolumeIsAvailable(available), -1);
}
int32_t CustomizedAudioDeviceModule::SetSpeakerVolume(uint32_t volume) { INNER(SetSpeakerVolume(volume), -1); }
int32_t CustomizedAudioDeviceModule::SpeakerVolume(uint32_t* volume) const { INNER(SpeakerVolume(volume), -1); }
int32_t CustomizedAudioDeviceModule::MaxSpeakerVolume(uint32_t* volume) const { INNER(MaxSpeakerVolume(volume), -1); }
int32_t CustomizedAudioDeviceModule::MinSpeakerVolume(uint32_t* volume) const { INNER(MinSpeakerVolume(volume), -1); }

int32_t CustomizedAudioDeviceModule::MicrophoneVolumeIsAvailable(bool* available)
{
    if (!m_initialized || !available)
        return -1;
    // CustomizedAudioCapturer answers -1 and writes nothing, so callers must look at the result
    // before they read the value. The same holds for the other microphone volume, mute and stereo
    // recording queries below.
    return m_capturer->MicrophoneVolumeIsAvailable(*available);
}

int32_t CustomizedAudioDeviceModule::SetMicrophoneVolume(uint32_t volume)
{
    CAPTURER(m_capturer->SetMicrophoneVolume(volume));
}

int32_t CustomizedAudioDeviceModule::MicrophoneVolume(uint32_t* volume) const
{
    if (!m_initialized || !volume)
        return -1;
    return m_capturer->MicrophoneVolume(*volume);
}

int32_t CustomizedAudioDeviceModule::MaxMicrophoneVolume(uint32_t* volume) const
{
    if (!m_initialized || !volume)
        return -1;
    return m_capturer->MaxMicrophoneVolume(*volume);
}

int32_t CustomizedAudioDeviceModule::MinMicrophoneVolume(uint32_t* volume) const
{
    if (!m_initialized || !volume)
        return -1;
    return m_capturer->MinMicrophoneVolume(*volume);
}

int32_t CustomizedAudioDeviceModule::SpeakerMuteIsAvailable(bool* available)
{
    INNER(SpeakerMuteIsAvailable(available), -1);
}
int32_t CustomizedAudioDeviceModule::SetSpeakerMute(bool enable) { INNER(SetSpeakerMute(enable), -1); }
int32_t CustomizedAudioDeviceModule::SpeakerMute(bool* enabled) const { INNER(SpeakerMute(enabled), -1); }

int32_t CustomizedAudioDeviceModule::MicrophoneMuteIsAvailable(bool* available)
{
    if (!m_initialized || !available)
        return -1;
    return m_capturer->MicrophoneMuteIsAvailable(*available);
}

int32_t CustomizedAudioDeviceModule::SetMicrophoneMute(bool enable) { CAPTURER(m_capturer->SetMicrophoneMute(enable)); }

int32_t CustomizedAudioDeviceModule::MicrophoneMute(bool* enabled) const
{
    if (!m_initialized || !enabled)
        return -1;
    return m_capturer->MicrophoneMute(*enabled);
}

int32_t CustomizedAudioDeviceModule::StereoPlayoutIsAvailable(bool* available) const
{
    INNER(StereoPlayoutIsAvailable(available), -1);
}
int32_t CustomizedAudioDeviceModule::SetStereoPlayout(bool enable) { INNER(SetStereoPlayout(enable), -1); }
int32_t CustomizedAudioDeviceModule::StereoPlayout(bool* enabled) const { INNER(StereoPlayout(enabled), -1); }

int32_t CustomizedAudioDeviceModule::StereoRecordingIsAvailable(bool* available) const
{
    if (!m_initialized || !available)
        return -1;
    return m_capturer->StereoRecordingIsAvailable(*available);
}

int32_t CustomizedAudioDeviceModule::SetStereoRecording(bool enable)
{
    // The order of the tests matters: nothing is asked of the capturer before Init, and the format
    // is not touched once recording is initialized. The buffer's channel count follows only if the
    // capturer agrees, so the two cannot differ.
    if (!m_initialized || m_capturer->RecordingIsInitialized() || m_capturer->SetStereoRecording(enable) == -1)
        return -1;
    m_audioDeviceBuffer.SetRecordingChannels(enable ? 2 : 1);
    return 0;
}

int32_t CustomizedAudioDeviceModule::StereoRecording(bool* enabled) const
{
    if (!m_initialized || !enabled)
        return -1;
    return m_capturer->StereoRecording(*enabled);
}

int32_t CustomizedAudioDeviceModule::PlayoutDelay(uint16_t* delay_ms) const { INNER(PlayoutDelay(delay_ms), -1); }

// CustomizedAudioCapturer does not override the built-in effect calls, nor the DMO and
// capture-playout ones below, so after Init the answers come from its base class
// AudioDeviceGeneric.
bool CustomizedAudioDeviceModule::BuiltInAECIsAvailable() const { CAPTURER_BOOL(m_capturer->BuiltInAECIsAvailable()); }
bool CustomizedAudioDeviceModule::BuiltInAGCIsAvailable() const { CAPTURER_BOOL(m_capturer->BuiltInAGCIsAvailable()); }
bool CustomizedAudioDeviceModule::BuiltInNSIsAvailable() const { CAPTURER_BOOL(m_capturer->BuiltInNSIsAvailable()); }
int32_t CustomizedAudioDeviceModule::EnableBuiltInAEC(bool enable) { CAPTURER(m_capturer->EnableBuiltInAEC(enable)); }
int32_t CustomizedAudioDeviceModule::EnableBuiltInAGC(bool enable) { CAPTURER(m_capturer->EnableBuiltInAGC(enable)); }
int32_t CustomizedAudioDeviceModule::EnableBuiltInNS(bool enable) { CAPTURER(m_capturer->EnableBuiltInNS(enable)); }
int32_t CustomizedAudioDeviceModule::SetDMOAECMode(int32_t mode) { CAPTURER(m_capturer->SetDMOAECMode(mode)); }
int32_t CustomizedAudioDeviceModule::GetDMOAECMode(int32_t* mode) { CAPTURER(m_capturer->GetDMOAECMode(mode)); }

int32_t CustomizedAudioDeviceModule::SetCaptureAudioPlayout(bool enable)
{
    CAPTURER(m_capturer->SetCaptureAudioPlayout(enable));
}

bool CustomizedAudioDeviceModule::GetCaptureAudioPlayout() { CAPTURER_BOOL(m_capturer->GetCaptureAudioPlayout()); }

int32_t CustomizedAudioDeviceModule::EnableCaptureAudioCard(bool enable, int32_t kind)
{
    // Needs Init like a capturer call although it goes to the inner module, so it is stricter than
    // the other calls that use INNER.
    if (!m_initialized)
        return -1;
    INNER(EnableCaptureAudioCard(enable, kind), -1);
}

int32_t CustomizedAudioDeviceModule::AudioSourceControl(int32_t a, int32_t b)
{
    // Both values are handed on unchanged and the capturer's result comes back as it is; before
    // Init the request is dropped with -1.
    CAPTURER(m_capturer->AudioSourceControl(a, b));
}

} // namespace corvana
} // namespace webrtc
