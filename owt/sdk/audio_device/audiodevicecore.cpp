/*
 * Controls one playout endpoint and one capture endpoint of Windows Core Audio: finding and
 * choosing them, their volume, mute and peak level, and the settings for stereo and echo
 * cancelling. A caller first selects a device, which stores its endpoint; InitSpeaker or
 * InitMicrophone then looks the selection up again and activates the volume and meter objects that
 * the level methods work on. Terminate releases all of these. The shared state is guarded by
 * m_mutex, which is locked again by nested calls; m_volumeMutex is taken only after it. The
 * int32_t methods report failure as -1.
 */
#include "owt/sdk/audio_device/audiodevicecore.h"

#include "platform/rtc/logging.h"
#include "platform/sys/output.h"

#include <cmath>
#include <cstring>

namespace webrtc {
inline namespace corvana {

using coreaudio::DataFlow;
using coreaudio::eCapture;
using coreaudio::eConsole;
using coreaudio::eRender;

namespace {

constexpr size_t kNameSize = kAdmMaxDeviceNameSize;
constexpr uint16_t kNoDeviceIndex = 0xFFFF;

// Copies UTF-8 text into a name buffer, cut at a character boundary so the
// zero always fits.
void CopyName(char* out, const std::string& text)
{
    // One byte of the buffer is kept for the closing zero.
    size_t n = text.size() < kNameSize - 1 ? text.size() : kNameSize - 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte left out is one,
    // the cut is inside a character, so n moves back to that character's lead byte and the whole
    // character is dropped. Text that fits is not touched, because n then equals its size.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

// The answer depends only on whether a device enumerator can be created. The probe below does not
// change it, since Init returns OK on every path; the second parameter is ignored.
bool AudioDeviceWindowsCore::CoreAudioIsSupported(bool builtin_aec, bool)
{
    RTC_LOG(LS_VERBOSE) << "CoreAudioIsSupported";
    int error = 0;
    auto enumerator = coreaudio::DeviceEnumerator::Create(&error);
    if (!enumerator) {
        RTC_LOG(LS_ERROR) << "AudioDeviceWindowsCore::CoreAudioIsSupported()"
                          << " Failed to create the required COM object (hr=" << error << ")";
        RTC_LOG(LS_VERBOSE) << " CoCreateInstance(MMDeviceEnumerator) failed (hr=" << error << ")";
        RTC_LOG(LS_VERBOSE) << "Error details: " << coreaudio::ErrorText(error);
        RTC_LOG(LS_VERBOSE) << "*** Windows Core Audio is NOT supported"
                            << " => will revert to the Wave API ***";
        return false;
    }
    RTC_LOG(LS_VERBOSE) << " CoCreateInstance(MMDeviceEnumerator) succeeded (hr=" << error << ")";
    // The test enumerator is released before the probe creates one of its own.
    enumerator.reset();
    {
        // The block ends the probe's life before success is reported. Its Init writes every
        // endpoint of the machine to the verbose log.
        AudioDeviceWindowsCore probe(builtin_aec, false);
        probe.Init();
    }
    RTC_LOG(LS_VERBOSE) << "*** Windows Core Audio is supported ***";
    return true;
}

// A missing enumerator does not stop construction. It is only logged, and the lookup helpers then
// fail on the null pointer, so no device can be selected through them.
AudioDeviceWindowsCore::AudioDeviceWindowsCore(bool builtin_aec, bool loopback)
    : m_builtInAecEnabled(builtin_aec)
    , m_loopback(loopback)
    , m_captureAudioCard(loopback)
{
    RTC_LOG(LS_INFO) << "AudioDeviceWindowsCore" << " created";
    int error = 0;
    m_enumerator = coreaudio::DeviceEnumerator::Create(&error);
    if (!m_enumerator)
        TraceError(error);
    if (builtin_aec)
        m_echoCanceller = std::make_unique<EchoCanceller>();
    // No stream thread exists yet, so all four start out marked as ended.
    m_events.Set(Events::kRenderEnded);
    m_events.Set(Events::kCaptureEnded);
    m_events.Set(Events::kGetterEnded);
    m_events.Set(Events::kSetterEnded);
}

AudioDeviceWindowsCore::~AudioDeviceWindowsCore()
{
    RTC_LOG(LS_INFO) << "~AudioDeviceWindowsCore" << " destroyed";
    // Terminate returns at once when the device is not initialized, and it calls neither
    // StopRecording nor StopPlayout. The explicit stops and joins below are therefore needed in
    // either case.
    Terminate();
    // Nothing may outlive the device: a monitor in the middle of a reopen is
    // waited for, and the stream threads are stopped and joined.
    StopRecordingMonitor(true);
    StopPlayoutMonitor(true);
    StopRecording();
    StopPlayout();
    JoinCaptureThreads();
    JoinRenderThread();
}

// The default device maps to the console role; every other value maps to the communications role.
coreaudio::Role AudioDeviceWindowsCore::RoleOf(WindowsDeviceType type)
{
    return type == AudioDeviceModule::kDefaultDevice ? coreaudio::eConsole : coreaudio::eCommunications;
}

void AudioDeviceWindowsCore::TraceError(int error) const
{
    RTC_LOG(LS_ERROR) << "Core Audio method failed (hr=" << error << ")";
    RTC_LOG(LS_ERROR) << "Error details: " << coreaudio::ErrorText(error);
}

int32_t AudioDeviceWindowsCore::ActiveAudioLayer(AudioLayer& layer) const
{
    layer = AudioDeviceModule::kWindowsCoreAudio;
    return 0;
}

// A second call does nothing. The two enumerations serve the log alone: their results are ignored,
// and the stored device lists are filled later, by PlayoutDevices and RecordingDevices. OK
// therefore does not mean that any device exists.
AudioDeviceGeneric::InitStatus AudioDeviceWindowsCore::Init()
{
    std::lock_guard lock(m_mutex);
    if (m_initialized)
        return OK;
    EnumerateEndpointDevicesAll(eRender);
    EnumerateEndpointDevicesAll(eCapture);
    m_initialized = true;
    return OK;
}

// Works in three steps: clear the flags under the lock, stop the monitors without it, then release
// the endpoints under it again. A call on a device that is not initialized returns 0 without doing
// anything.
int32_t AudioDeviceWindowsCore::Terminate()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialized)
            return 0;
        // The flags go first. A volume or peak call that gets the lock before the objects are
        // released then fails on its flag.
        m_initialized = false;
        m_speakerIsInitialized = false;
        m_microphoneIsInitialized = false;
        m_playing = false;
        m_recording = false;
        m_keepRecording = false;
        m_captureAudioPlayout = false;
        m_loopback = false;
        m_captureAudioCard = false;
        sys::WriteStdout("-Recording:" + std::to_string(Recording() ? 1 : 0) + "------------------\n");
    }
    // Not under the main lock: a monitor that has passed its stop check
    // needs it inside the device operations of its reopen.
    StopRecordingMonitor();
    StopPlayoutMonitor();
    std::lock_guard lock(m_mutex);
    // With the lists gone, DeviceListCount gives 0 until the next refresh. The saved device names
    // and the way of selection (index or default) are kept.
    m_renderCollection.reset();
    m_captureCollection.reset();
    m_renderDevice.reset();
    m_captureDevice.reset();
    m_renderSimpleVolume.reset();
    m_captureVolume.reset();
    m_renderMeter.reset();
    m_captureMeter.reset();
    return 0;
}

bool AudioDeviceWindowsCore::Initialized() const
{
    return m_initialized;
}

// The buffer must not be null, because it is used right away. Zero rates and channel counts clear
// any format it carried before.
void AudioDeviceWindowsCore::AttachAudioBuffer(AudioDeviceBuffer* buffer)
{
    m_audioBuffer = buffer;
    m_audioBuffer->SetRecordingSampleRate(0);
    m_audioBuffer->SetPlayoutSampleRate(0);
    m_audioBuffer->SetRecordingChannels(0);
    m_audioBuffer->SetPlayoutChannels(0);
}

// ---- endpoint lists

int AudioDeviceWindowsCore::RefreshDeviceList(DataFlow flow)
{
    RTC_LOG(LS_VERBOSE) << "_RefreshDeviceList";
    if (!m_enumerator)
        return coreaudio::kErrorNoConnection;
    // The list is built locally and moved into place only on success, so a failed refresh leaves
    // the earlier list standing.
    std::vector<Endpoint> endpoints;
    if (int rc = m_enumerator->EnumAudioEndpoints(flow, coreaudio::kStateActive, &endpoints)) {
        TraceError(rc);
        return rc;
    }
    (flow == eRender ? m_renderCollection : m_captureCollection) = std::move(endpoints);
    return 0;
}

// Counts the list of the last refresh without asking the system; with no list yet the count is 0.
int16_t AudioDeviceWindowsCore::DeviceListCount(DataFlow flow) const
{
    RTC_LOG(LS_VERBOSE) << "_DeviceListCount";
    const auto& collection = flow == eRender ? m_renderCollection : m_captureCollection;
    return collection ? static_cast<int16_t>(collection->size()) : 0;
}

// The index is a position in a list fetched anew here, not in the stored collection. If devices
// came or went since the caller counted them, the same index can mean another endpoint or none.
// The endpoint is written only on success.
int AudioDeviceWindowsCore::GetListDevice(DataFlow flow, int index, Endpoint* endpoint) const
{
    if (!m_enumerator)
        return coreaudio::kErrorNoConnection;
    std::vector<Endpoint> endpoints;
    if (int rc = m_enumerator->EnumAudioEndpoints(flow, coreaudio::kStateActive, &endpoints))
        return rc;
    if (index < 0 || static_cast<size_t>(index) >= endpoints.size())
        return coreaudio::kErrorNotFound;
    *endpoint = endpoints[index];
    return 0;
}

int AudioDeviceWindowsCore::GetDefaultDevice(DataFlow flow, coreaudio::Role role, Endpoint* endpoint) const
{
    RTC_LOG(LS_VERBOSE) << "_GetDefaultDevice";
    if (!m_enumerator)
        return coreaudio::kErrorNoConnection;
    return m_enumerator->GetDefaultAudioEndpoint(flow, role, endpoint);
}

// Finds the default endpoint by its id in the stored list, so RefreshDeviceList has to run before
// it. If the default is the third entry the result is 2. A failed query, a missing list and a
// default that is not in the list all give -1.
int AudioDeviceWindowsCore::GetDefaultDeviceIndex(DataFlow flow, coreaudio::Role role) const
{
    RTC_LOG(LS_VERBOSE) << "_GetDefaultDeviceIndex";
    Endpoint def;
    if (GetDefaultDevice(flow, role, &def) != 0)
        return -1;
    const auto& collection = flow == eRender ? m_renderCollection : m_captureCollection;
    if (!collection) {
        RTC_LOG(LS_ERROR) << "Device collection not valid";
        return -1;
    }
    for (size_t i = 0; i < collection->size(); ++i) {
        if ((*collection)[i].id == def.id)
            return static_cast<int>(i);
    }
    RTC_LOG(LS_ERROR) << "Unable to find collection index for default device";
    return -1;
}

// Writes endpoints in every state to the log, not only the active ones that the device lists hold.
// It changes no member.
int AudioDeviceWindowsCore::EnumerateEndpointDevicesAll(DataFlow flow) const
{
    if (!m_enumerator)
        return -1;
    std::vector<Endpoint> all;
    if (int rc = m_enumerator->EnumAudioEndpoints(flow, coreaudio::kStateAll, &all)) {
        TraceError(rc);
        return -1;
    }
    RTC_LOG(LS_VERBOSE) << (flow == eRender ? "#rendering endpoint devices (counting all): "
                                            : "#capturing endpoint devices (counting all): ")
                        << all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        const Endpoint& e = all[i];
        RTC_LOG(LS_VERBOSE) << "Endpoint " << i << ":";
        RTC_LOG(LS_VERBOSE) << "ID string    : " << e.id;
        RTC_LOG(LS_VERBOSE) << "friendly name: \"" << e.friendlyName << "\"";
        // Each text begins with the bracket that closes "state (0x" in the line printed below.
        static const struct {
            uint32_t bit;
            const char* text;
        } kStates[] = { { coreaudio::kStateActive, ")  : *ACTIVE*" }, { coreaudio::kStateDisabled, ")  : DISABLED" },
            { coreaudio::kStateNotPresent, ")  : NOTPRESENT" }, { coreaudio::kStateUnplugged, ")  : UNPLUGGED" } };
        // The state is tested bit by bit, so an endpoint gets one line for each of these bits that
        // is set.
        for (auto& s : kStates) {
            if (e.state & s.bit) {
                char hex[16];
                snprintf(hex, sizeof hex, "%x", e.state);
                RTC_LOG(LS_VERBOSE) << "state (0x" << hex << s.text;
            }
        }
        // No endpoint here reports volume, mute or meter in hardware: no hwmask lines.
        RTC_LOG(LS_VERBOSE) << "#channels    : " << e.channels;
    }
    return 0;
}

// Besides counting, this replaces the stored playout list. The selection methods rely on that when
// they index the list afterwards.
int16_t AudioDeviceWindowsCore::PlayoutDevices()
{
    std::lock_guard lock(m_mutex);
    if (RefreshDeviceList(eRender) != 0)
        return -1;
    return DeviceListCount(eRender);
}

// The capture counterpart of PlayoutDevices: it replaces the stored capture list and returns its
// size, or -1 if the refresh fails.
int16_t AudioDeviceWindowsCore::RecordingDevices()
{
    std::lock_guard lock(m_mutex);
    if (RefreshDeviceList(eCapture) != 0)
        return -1;
    return DeviceListCount(eCapture);
}

namespace {

// The name must not be null, which the callers check; the id is optional.
int32_t FillNames(const coreaudio::Endpoint& e, char* name, char* guid)
{
    CopyName(name, e.friendlyName);
    if (guid)
        CopyName(guid, e.id);
    return 0;
}

} // namespace

// Index 0xFFFF asks for the default communications endpoint, any other value for a place in the
// active list. Both buffers must hold kNameSize bytes, as they are cleared over that full length.
int32_t AudioDeviceWindowsCore::PlayoutDeviceName(uint16_t index, char* name, char* guid)
{
    const bool default_communication = index == kNoDeviceIndex;
    if (default_communication)
        RTC_LOG(LS_VERBOSE) << "Default Communication endpoint device will be used";
    const int16_t count = PlayoutDevices();
    // The default is checked as if it were index 0, so it needs at least one active device. With
    // two devices, 0, 1 and 0xFFFF pass and 2 fails.
    if (!name || count < 0 || (default_communication ? 0 : index) >= count)
        return -1;
    // Clearing comes after the argument checks: a rejected index leaves the buffers as they were,
    // while a lookup that fails further down leaves empty texts.
    std::memset(name, 0, kNameSize);
    if (guid)
        std::memset(guid, 0, kNameSize);
    std::lock_guard lock(m_mutex);
    Endpoint e;
    int rc = default_communication ? GetDefaultDevice(eRender, coreaudio::eCommunications, &e)
                                   : GetListDevice(eRender, index, &e);
    if (rc != 0)
        return -1;
    return FillNames(e, name, guid);
}

// Follows the same rules as PlayoutDeviceName, with the capture list and the default capture
// endpoint.
int32_t AudioDeviceWindowsCore::RecordingDeviceName(uint16_t index, char* name, char* guid)
{
    const bool default_communication = index == kNoDeviceIndex;
    if (default_communication)
        RTC_LOG(LS_VERBOSE) << "Default Communication endpoint device will be used";
    const int16_t count = RecordingDevices();
    if (!name || count < 0 || (default_communication ? 0 : index) >= count)
        return -1;
    std::memset(name, 0, kNameSize);
    if (guid)
        std::memset(guid, 0, kNameSize);
    std::lock_guard lock(m_mutex);
    Endpoint e;
    int rc = default_communication ? GetDefaultDevice(eCapture, coreaudio::eCommunications, &e)
                                   : GetListDevice(eCapture, index, &e);
    if (rc != 0)
        return -1;
    return FillNames(e, name, guid);
}

// Uses the console role, unlike index 0xFFFF of PlayoutDeviceName, which uses the communications
// role. Windows lets the user set a different device for each, so the two may differ.
int32_t AudioDeviceWindowsCore::DefaultPlayoutDeviceName(char* name, char* guid)
{
    if (!name)
        return -1;
    std::memset(name, 0, kNameSize);
    if (guid)
        std::memset(guid, 0, kNameSize);
    std::lock_guard lock(m_mutex);
    Endpoint e;
    if (GetDefaultDevice(eRender, eConsole, &e) != 0)
        return -1;
    return FillNames(e, name, guid);
}

// Looks up the console default of the capture side; the buffers are cleared first, so a failed
// lookup leaves empty texts.
int32_t AudioDeviceWindowsCore::DefaultRecordingDeviceName(char* name, char* guid)
{
    if (!name)
        return -1;
    std::memset(name, 0, kNameSize);
    if (guid)
        std::memset(guid, 0, kNameSize);
    std::lock_guard lock(m_mutex);
    Endpoint e;
    if (GetDefaultDevice(eCapture, eConsole, &e) != 0)
        return -1;
    return FillNames(e, name, guid);
}

// Gives the texts saved when the device was selected, without asking the system. Either pointer
// may be null to skip that text.
int32_t AudioDeviceWindowsCore::CurrentPlayoutDeviceName(char* name, char* guid)
{
    std::lock_guard lock(m_mutex);
    if (name)
        CopyName(name, m_outputDeviceName);
    if (guid)
        CopyName(guid, m_outputDeviceId);
    return 0;
}

int32_t AudioDeviceWindowsCore::CurrentRecordingDeviceName(char* name, char* guid)
{
    std::lock_guard lock(m_mutex);
    if (name)
        CopyName(name, m_inputDeviceName);
    if (guid)
        CopyName(guid, m_inputDeviceId);
    return 0;
}

// ---- selection

int32_t AudioDeviceWindowsCore::SetPlayoutDevice(uint16_t index)
{
    // The selection cannot change while playout is set up.
    if (m_playIsInitialized)
        return -1;
    const int16_t count = PlayoutDevices();
    // With three devices the valid indexes are 0 to 2. The comparison also guards the list access
    // below.
    if (count < 0 || index >= count) {
        RTC_LOG(LS_ERROR) << "device index is out of range [0," << (count - 1) << "]";
        return -1;
    }
    std::lock_guard lock(m_mutex);
    // The endpoint is copied, since the next refresh replaces the list it comes from.
    Endpoint e = (*m_renderCollection)[index];
    RTC_LOG(LS_VERBOSE) << "friendly name: \"" << e.friendlyName << "\"";
    m_renderDevice = e;
    m_outputDeviceName = e.friendlyName;
    m_outputDeviceId = e.id;
    // InitSpeaker reads this flag to decide whether to look the device up by index or as a
    // default.
    m_usingOutputDeviceIndex = true;
    m_outputDeviceIndex = index;
    return 0;
}

// Selects by role instead of by position. The device type is remembered along with the endpoint,
// so InitSpeaker can ask for the default again and follow a change made in the meantime.
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(WindowsDeviceType device)
{
    if (m_playIsInitialized)
        return -1;
    std::lock_guard lock(m_mutex);
    if (RefreshDeviceList(eRender) != 0)
        return -1;
    Endpoint e;
    // RoleOf turns the device type into the role asked for; a failure here leaves the earlier
    // selection in force.
    if (int rc = GetDefaultDevice(eRender, RoleOf(device), &e)) {
        TraceError(rc);
        return -1;
    }
    RTC_LOG(LS_VERBOSE) << "friendly name: \"" << e.friendlyName << "\"";
    m_renderDevice = e;
    m_outputDeviceName = e.friendlyName;
    m_outputDeviceId = e.id;
    m_usingOutputDeviceIndex = false;
    m_outputDevice = device;
    return 0;
}

// The index counts active capture endpoints. As with playout, the selection is refused once
// recording is set up, and a failure leaves the earlier one unchanged.
int32_t AudioDeviceWindowsCore::SetRecordingDevice(uint16_t index)
{
    if (m_recIsInitialized)
        return -1;
    const int16_t count = RecordingDevices();
    if (count < 0 || index >= count) {
        RTC_LOG(LS_ERROR) << "device index is out of range [0," << (count - 1) << "]";
        return -1;
    }
    std::lock_guard lock(m_mutex);
    Endpoint e = (*m_captureCollection)[index];
    RTC_LOG(LS_VERBOSE) << "friendly name: \"" << e.friendlyName << "\"";
    m_captureDevice = e;
    m_inputDeviceName = e.friendlyName;
    m_inputDeviceId = e.id;
    m_usingInputDeviceIndex = true;
    m_inputDeviceIndex = index;
    sys::WriteStdout("-----Index:" + std::to_string(m_usingInputDeviceIndex ? 1 : 0) + " _inputDeviceIndex:"
        + std::to_string(m_inputDeviceIndex) + " _inputDeviceId:" + m_inputDeviceId
        + " _inputDeviceName:" + m_inputDeviceName + "\n");
    return 0;
}

// In loopback mode the endpoint comes from the playout side and the type plays no part in finding
// it, though it is still stored.
int32_t AudioDeviceWindowsCore::SetRecordingDevice(WindowsDeviceType device)
{
    if (m_recIsInitialized)
        return -1;
    std::lock_guard lock(m_mutex);
    if (RefreshDeviceList(eCapture) != 0)
        return -1;
    Endpoint e;
    // A loopback device records the default playout device.
    int rc = m_loopback ? GetDefaultDevice(eRender, eConsole, &e) : GetDefaultDevice(eCapture, RoleOf(device), &e);
    if (rc != 0) {
        TraceError(rc);
        return -1;
    }
    RTC_LOG(LS_VERBOSE) << "friendly name: \"" << e.friendlyName << "\"";
    m_captureDevice = e;
    m_inputDeviceName = e.friendlyName;
    m_inputDeviceId = e.id;
    m_usingInputDeviceIndex = false;
    m_inputDevice = device;
    return 0;
}

// ---- speaker and microphone

int32_t AudioDeviceWindowsCore::InitSpeaker()
{
    std::lock_guard lock(m_mutex);
    // A speaker in use is not reopened, and a device has to be selected first.
    if (m_playing || !m_renderDevice)
        return -1;
    if (m_usingOutputDeviceIndex) {
        // PlayoutDevices locks m_mutex again on the same thread, so that mutex has to stay a
        // recursive one. The new count catches an index that has become too high because devices
        // were removed.
        const int16_t count = PlayoutDevices();
        if (count < 0 || m_outputDeviceIndex >= count) {
            RTC_LOG(LS_ERROR) << "current device selection is invalid => unable to" << " initialize";
            return -1;
        }
    }
    Endpoint e;
    int rc = m_usingOutputDeviceIndex ? GetListDevice(eRender, m_outputDeviceIndex, &e)
                                      : GetDefaultDevice(eRender, RoleOf(m_outputDevice), &e);
    if (rc != 0) {
        RTC_LOG(LS_ERROR) << "failed to initialize the rendering enpoint device";
        return -1;
    }
    // The endpoint found now replaces the one stored at selection, as the two can differ if the
    // default has changed.
    m_renderDevice = e;
    // The old objects go before the new ones are requested, so a failed activation cannot leave
    // the volume or meter of a former endpoint in use.
    m_renderSimpleVolume.reset();
    m_renderMeter.reset();
    // The enumerator needs no check of its own here: both lookups above fail when it is null.
    if ((rc = m_enumerator->ActivateSimpleVolume(e, &m_renderSimpleVolume)) != 0) {
        TraceError(rc);
        RTC_LOG(LS_ERROR) << "failed to initialize the render simple volume";
        return -1;
    }
    if ((rc = m_enumerator->ActivateAudioMeter(e, &m_renderMeter)) != 0) {
        TraceError(rc);
        RTC_LOG(LS_ERROR) << "failed to initialize the render volume MeterInfo";
        // The speaker is opened with both objects or with neither.
        m_renderSimpleVolume.reset();
        return -1;
    }
    // Set last, once both the volume and the meter exist; the level methods test this flag before
    // they use them.
    m_speakerIsInitialized = true;
    return 0;
}

// Mirrors InitSpeaker for the capture side, but takes an endpoint volume where the speaker takes a
// simple volume. It also locks m_mutex again through RecordingDevices.
int32_t AudioDeviceWindowsCore::InitMicrophone()
{
    std::lock_guard lock(m_mutex);
    if (m_recording || !m_captureDevice)
        return -1;
    if (m_usingInputDeviceIndex) {
        const int16_t count = RecordingDevices();
        if (count < 0 || m_inputDeviceIndex >= count) {
            RTC_LOG(LS_ERROR) << "current device selection is invalid => unable to" << " initialize";
            return -1;
        }
    }
    Endpoint e;
    int rc;
    // Loopback records what a playout endpoint plays, so the endpoint is looked up among the
    // render devices.
    if (m_loopback)
        rc = m_usingInputDeviceIndex ? GetListDevice(eRender, m_inputDeviceIndex, &e)
                                     : GetDefaultDevice(eRender, eConsole, &e);
    else
        rc = m_usingInputDeviceIndex ? GetListDevice(eCapture, m_inputDeviceIndex, &e)
                                     : GetDefaultDevice(eCapture, RoleOf(m_inputDevice), &e);
    if (rc != 0) {
        RTC_LOG(LS_ERROR) << "failed to initialize the capturing enpoint device";
        return -1;
    }
    m_captureDevice = e;
    m_captureVolume.reset();
    m_captureMeter.reset();
    // The meter is requested only if the volume was activated, so rc holds the code of the step
    // that failed.
    if ((rc = m_enumerator->ActivateEndpointVolume(e, &m_captureVolume)) != 0
        || (rc = m_enumerator->ActivateAudioMeter(e, &m_captureMeter)) != 0) {
        TraceError(rc);
        RTC_LOG(LS_ERROR) << "failed to initialize the capture volume";
        m_captureVolume.reset();
        return -1;
    }
    m_microphoneIsInitialized = true;
    return 0;
}

bool AudioDeviceWindowsCore::SpeakerIsInitialized() const
{
    return m_speakerIsInitialized;
}

bool AudioDeviceWindowsCore::MicrophoneIsInitialized() const
{
    return m_microphoneIsInitialized;
}

// Opens a second playout endpoint just to measure its level. It has its own mutex, endpoint and
// meter, so the selected speaker keeps working undisturbed. PlayoutDevices takes m_mutex inside
// this lock; code that holds m_mutex must therefore not wait for m_testSpeakerMutex, or the two
// could deadlock.
int32_t AudioDeviceWindowsCore::InitSpeakerForTest(uint16_t index)
{
    std::lock_guard lock(m_testSpeakerMutex);
    const int16_t count = PlayoutDevices();
    if (count < 0 || index >= count) {
        RTC_LOG(LS_ERROR) << "current device selection is invalid => unable to" << " initialize";
        return -1;
    }
    Endpoint e;
    if (GetListDevice(eRender, index, &e) != 0) {
        RTC_LOG(LS_ERROR) << "failed to initialize the rendering enpoint device";
        return -1;
    }
    m_testRenderDevice = e;
    // Dropped before the new activation: if that fails, SpeakerVolumePeakValueForTest finds no
    // meter and returns -1.
    m_testRenderMeter.reset();
    if (int rc = m_enumerator->ActivateAudioMeter(e, &m_testRenderMeter)) {
        TraceError(rc);
        RTC_LOG(LS_ERROR) << "failed to initialize the render volume MeterInfo";
        return -1;
    }
    return 0;
}

// The index is ignored, because only one test speaker exists at a time. Calling this with none
// open is harmless.
int32_t AudioDeviceWindowsCore::UnInitSpeakerForTest(uint16_t)
{
    std::lock_guard lock(m_testSpeakerMutex);
    m_testRenderDevice.reset();
    m_testRenderMeter.reset();
    return 0;
}

// The peak is written only on success; without an open test speaker the caller's value stays as it
// was.
int32_t AudioDeviceWindowsCore::SpeakerVolumePeakValueForTest(float& peak) const
{
    std::lock_guard lock(m_testSpeakerMutex);
    if (!m_testRenderDevice || !m_testRenderMeter)
        return -1;
    peak = m_testRenderMeter->GetPeakValue();
    return 0;
}

// Needs a successful InitSpeaker, which creates the meter. On -1 the caller's value is left alone.
int32_t AudioDeviceWindowsCore::SpeakerVolumePeakValue(float& peak) const
{
    std::lock_guard lock(m_mutex);
    if (!m_speakerIsInitialized || !m_renderDevice || !m_renderMeter)
        return -1;
    peak = m_renderMeter->GetPeakValue();
    return 0;
}

// Needs a successful InitMicrophone, and likewise leaves the caller's value alone on failure.
int32_t AudioDeviceWindowsCore::MicrophoneVolumePeakValue(float& peak) const
{
    std::lock_guard lock(m_mutex);
    if (!m_microphoneIsInitialized || !m_captureDevice || !m_captureMeter)
        return -1;
    peak = m_captureMeter->GetPeakValue();
    return 0;
}

// ---- volume and mute

int32_t AudioDeviceWindowsCore::SpeakerVolumeIsAvailable(bool& available)
{
    std::lock_guard lock(m_mutex);
    if (!m_renderDevice || !m_renderSimpleVolume)
        return -1;
    // The level itself is thrown away; only whether it can be read matters. A failed read gives 0
    // with available set to false, while -1 means there is no volume object.
    float level;
    std::lock_guard volume_lock(m_volumeMutex);
    available = m_renderSimpleVolume->GetMasterVolume(&level) == 0;
    return 0;
}

// Maps the steps 0 to 255 onto the range 0.0 to 1.0, so 51 becomes 0.2 and 255 becomes 1.0. Larger
// values are refused, not clamped.
int32_t AudioDeviceWindowsCore::SetSpeakerVolume(uint32_t volume)
{
    std::lock_guard lock(m_mutex);
    // The flag alone would not be enough: a repeated InitSpeaker that fails leaves it set while
    // the volume object is gone.
    if (!m_speakerIsInitialized || !m_renderDevice || !m_renderSimpleVolume || volume > 255)
        return -1;
    std::lock_guard volume_lock(m_volumeMutex);
    // The divisor is a floating-point number on purpose: a whole-number division would turn every
    // step below 255 into 0.
    if (int rc = m_renderSimpleVolume->SetMasterVolume(static_cast<float>(volume / 255.0))) {
        TraceError(rc);
        return -1;
    }
    return 0;
}

int32_t AudioDeviceWindowsCore::SpeakerVolume(uint32_t& volume) const
{
    std::lock_guard lock(m_mutex);
    if (!m_speakerIsInitialized || !m_renderDevice || !m_renderSimpleVolume)
        return -1;
    float level = 0;
    std::lock_guard volume_lock(m_volumeMutex);
    if (int rc = m_renderSimpleVolume->GetMasterVolume(&level)) {
        TraceError(rc);
        return -1;
    }
    // The fraction is cut off, not rounded: a level of 0.5 gives 127.5 and is reported as 127.
    volume = static_cast<uint32_t>(level * 255);
    return 0;
}

// The limit is the fixed top of the 0 to 255 scale, not a value asked from the device, yet the
// speaker must be initialized.
int32_t AudioDeviceWindowsCore::MaxSpeakerVolume(uint32_t& volume) const
{
    if (!m_speakerIsInitialized)
        return -1;
    volume = 255;
    return 0;
}

int32_t AudioDeviceWindowsCore::MinSpeakerVolume(uint32_t& volume) const
{
    if (!m_speakerIsInitialized)
        return -1;
    volume = 0;
    return 0;
}

// Activates a volume object just for this question, so a selected device is enough and
// InitMicrophone need not have run. The speaker's counterpart uses the object that InitSpeaker
// made.
int32_t AudioDeviceWindowsCore::MicrophoneVolumeIsAvailable(bool& available)
{
    std::lock_guard lock(m_mutex);
    if (!m_captureDevice)
        return -1;
    std::unique_ptr<coreaudio::EndpointVolume> volume;
    if (int rc = m_enumerator->ActivateEndpointVolume(*m_captureDevice, &volume)) {
        TraceError(rc);
        return -1;
    }
    float level;
    std::lock_guard volume_lock(m_volumeMutex);
    available = volume->GetMasterVolumeLevelScalar(&level) == 0;
    return 0;
}

// Uses the same 0 to 255 scale as the speaker: 51 sets 0.2, and 256 or more is refused.
int32_t AudioDeviceWindowsCore::SetMicrophoneVolume(uint32_t volume)
{
    RTC_LOG(LS_VERBOSE) << "AudioDeviceWindowsCore::SetMicrophoneVolume(volume=" << volume << ")";
    std::lock_guard lock(m_mutex);
    if (!m_microphoneIsInitialized || !m_captureDevice || !m_captureVolume || volume >= 256)
        return -1;
    std::lock_guard volume_lock(m_volumeMutex);
    if (int rc = m_captureVolume->SetMasterVolumeLevelScalar(static_cast<float>(volume / 255.0))) {
        TraceError(rc);
        return -1;
    }
    return 0;
}

int32_t AudioDeviceWindowsCore::MicrophoneVolume(uint32_t& volume) const
{
    std::lock_guard lock(m_mutex);
    if (!m_microphoneIsInitialized || !m_captureDevice || !m_captureVolume)
        return -1;
    float level = 0;
    std::lock_guard volume_lock(m_volumeMutex);
    if (int rc = m_captureVolume->GetMasterVolumeLevelScalar(&level)) {
        TraceError(rc);
        return -1;
    }
    // Cut off as in SpeakerVolume, so 0.999 gives 254 and only a full 1.0 gives 255.
    volume = static_cast<uint32_t>(level * 255);
    return 0;
}

int32_t AudioDeviceWindowsCore::MaxMicrophoneVolume(uint32_t& volume) const
{
    RTC_LOG(LS_VERBOSE) << "MaxMicrophoneVolume";
    if (!m_microphoneIsInitialized)
        return -1;
    volume = 255;
    return 0;
}

int32_t AudioDeviceWindowsCore::MinMicrophoneVolume(uint32_t& volume) const
{
    if (!m_microphoneIsInitialized)
        return -1;
    volume = 0;
    return 0;
}

// The mute of one endpoint: the speaker's or the microphone's.
int32_t AudioDeviceWindowsCore::MuteIsAvailable(const std::optional<Endpoint>& device, bool& available) const
{
    std::lock_guard lock(m_mutex);
    std::unique_ptr<coreaudio::EndpointVolume> volume;
    // The device is tested first, because the activation dereferences it. The volume object is
    // made for this call alone and released on return.
    if (!device || m_enumerator->ActivateEndpointVolume(*device, &volume) != 0)
        return -1;
    bool muted;
    available = volume->GetMute(&muted) == 0;
    return 0;
}

// Shared by speaker and microphone; the caller passes the flag and endpoint of its side. It acts
// on an endpoint volume in both cases, so the speaker's mute does not go through the simple volume
// that sets its level.
int32_t AudioDeviceWindowsCore::SetMute(bool initialized, const std::optional<Endpoint>& device, bool enable)
{
    std::lock_guard lock(m_mutex);
    std::unique_ptr<coreaudio::EndpointVolume> volume;
    if (!initialized || !device || m_enumerator->ActivateEndpointVolume(*device, &volume) != 0)
        return -1;
    if (int rc = volume->SetMute(enable)) {
        TraceError(rc);
        return -1;
    }
    return 0;
}

int32_t AudioDeviceWindowsCore::GetMute(bool initialized, const std::optional<Endpoint>& device, bool& enabled) const
{
    std::lock_guard lock(m_mutex);
    std::unique_ptr<coreaudio::EndpointVolume> volume;
    if (!initialized || !device || m_enumerator->ActivateEndpointVolume(*device, &volume) != 0)
        return -1;
    // Read into a local first, so the caller's value changes only when the query succeeds.
    bool muted = false;
    if (volume->GetMute(&muted) != 0)
        return -1;
    enabled = muted;
    return 0;
}

// Needs only a selected playout device, whereas setting or reading the mute also needs InitSpeaker
// to have succeeded.
int32_t AudioDeviceWindowsCore::SpeakerMuteIsAvailable(bool& available)
{
    return MuteIsAvailable(m_renderDevice, available);
}

int32_t AudioDeviceWindowsCore::SetSpeakerMute(bool enable)
{
    return SetMute(m_speakerIsInitialized, m_renderDevice, enable);
}

int32_t AudioDeviceWindowsCore::SpeakerMute(bool& enabled) const
{
    return GetMute(m_speakerIsInitialized, m_renderDevice, enabled);
}

// Needs only a selected capture device; setting or reading the mute also needs InitMicrophone to
// have succeeded.
int32_t AudioDeviceWindowsCore::MicrophoneMuteIsAvailable(bool& available)
{
    return MuteIsAvailable(m_captureDevice, available);
}

int32_t AudioDeviceWindowsCore::SetMicrophoneMute(bool enable)
{
    return SetMute(m_microphoneIsInitialized, m_captureDevice, enable);
}

int32_t AudioDeviceWindowsCore::MicrophoneMute(bool& enabled) const
{
    return GetMute(m_microphoneIsInitialized, m_captureDevice, enabled);
}

// ---- stereo

int32_t AudioDeviceWindowsCore::StereoPlayoutIsAvailable(bool& available)
{
    // A fixed answer: no device is asked for its channels.
    available = true;
    return 0;
}

int32_t AudioDeviceWindowsCore::SetStereoPlayout(bool enable)
{
    std::lock_guard lock(m_mutex);
    // Both channel counts stay in the list and only their order changes: {2, 1} with stereo, {1,
    // 2} without. No open stream is touched here.
    m_playChannelsPrioList[0] = enable ? 2 : 1;
    m_playChannelsPrioList[1] = enable ? 1 : 2;
    m_playChannels = enable ? 2 : 1;
    return 0;
}

int32_t AudioDeviceWindowsCore::StereoPlayout(bool& enabled) const
{
    enabled = m_playChannels == 2;
    return 0;
}

int32_t AudioDeviceWindowsCore::StereoRecordingIsAvailable(bool& available)
{
    available = true;
    return 0;
}

// Stores the recording choice in the same way: enabling gives the order {2, 1} and a count of 2,
// disabling gives {1, 2} and 1.
int32_t AudioDeviceWindowsCore::SetStereoRecording(bool enable)
{
    std::lock_guard lock(m_mutex);
    m_recChannelsPrioList[0] = enable ? 2 : 1;
    m_recChannelsPrioList[1] = enable ? 1 : 2;
    m_recChannels = enable ? 2 : 1;
    return 0;
}

int32_t AudioDeviceWindowsCore::StereoRecording(bool& enabled) const
{
    enabled = m_recChannels == 2;
    return 0;
}

// ---- built-in echo canceller

bool AudioDeviceWindowsCore::BuiltInAECIsAvailable() const
{
    // The constructor makes the canceller only when asked for the built-in one, so this tells how
    // the object was built, not whether cancelling is switched on.
    return m_echoCanceller != nullptr;
}

int32_t AudioDeviceWindowsCore::EnableBuiltInAEC(bool enable)
{
    // The choice has to be made before recording is initialized.
    if (m_recIsInitialized) {
        RTC_LOG(LS_ERROR) << "Attempt to set Windows AEC with recording already initialized";
        return -1;
    }
    // An object built without the canceller cannot gain one here; even switching it off fails
    // then.
    if (!m_echoCanceller) {
        RTC_LOG(LS_ERROR) << "Built-in AEC DMO was not initialized properly at create time";
        return -1;
    }
    m_builtInAecEnabled = enable;
    return 0;
}

int32_t AudioDeviceWindowsCore::SetDMOAECMode(int32_t mode)
{
    std::lock_guard lock(m_mutex);
    if (!m_echoCanceller) {
        RTC_LOG(LS_ERROR) << "int32_t AudioDeviceWindowsCore::SetDMOAECMode(" << mode << ")." << "Failed";
        return -1;
    }
    // The mode is stored without a range check, and GetDMOAECMode reads it back from the same
    // entry.
    m_echoCanceller->properties[kAecSystemMode] = mode;
    RTC_LOG(LS_ERROR) << "int32_t AudioDeviceWindowsCore::SetDMOAECMode(" << mode << ")." << "sucess";
    return 0;
}

int32_t AudioDeviceWindowsCore::GetDMOAECMode(int32_t* mode)
{
    std::lock_guard lock(m_mutex);
    // Preset to -1 so that each failure below leaves a defined value.
    if (mode)
        *mode = -1;
    if (!m_echoCanceller || !mode) {
        RTC_LOG(LS_ERROR) << "int32_t AudioDeviceWindowsCore::GetDMOAECMode(" << -1 << ")." << "Failed";
        return -1;
    }
    // Looked up with find, since operator[] would add an entry for a mode that was never set. A
    // missing entry counts as failure.
    auto it = m_echoCanceller->properties.find(kAecSystemMode);
    if (it == m_echoCanceller->properties.end()) {
        RTC_LOG(LS_ERROR) << "int32_t AudioDeviceWindowsCore::GetDMOAECMode(" << *mode << ")." << "FAILED";
        return -1;
    }
    *mode = it->second;
    RTC_LOG(LS_ERROR) << "int32_t AudioDeviceWindowsCore::GetDMOAECMode(" << *mode << ")." << "sucess";
    return 0;
}

// ---- capture of played-out sound

int32_t AudioDeviceWindowsCore::SetCaptureAudioPlayout(bool enable)
{
    m_captureAudioPlayout = enable;
    return 0;
}

bool AudioDeviceWindowsCore::GetCaptureAudioPlayout()
{
    return m_captureAudioPlayout;
}

// Kind 1 adds a user, kind 2 removes one, and any other kind sets the flag directly. Kind 2
// returns before the playout stream is reopened.
int32_t AudioDeviceWindowsCore::EnableCaptureAudioCard(bool enable, int32_t kind)
{
    if (kind == 2) {
        // The count is compared before it is lowered. With two users it drops to 1 and the flag
        // stays; when the last one leaves, the flag takes the value of enable.
        if (m_captureAudioCardUsers-- <= 1)
            m_captureAudioCard = enable;
        return 0;
    }
    if (kind == 1)
        ++m_captureAudioCardUsers;
    else
        m_captureAudioCard = enable;
    // The playout stream is opened according to the flag: reopen it.
    if (!m_loopback) {
        // The order matters: the stream has to be stopped before it can be set up anew, and set up
        // before it starts. The results of the three calls are not passed on.
        StopPlayout();
        InitPlayout();
        StartPlayout();
    }
    return 0;
}

} // namespace corvana
} // namespace webrtc
