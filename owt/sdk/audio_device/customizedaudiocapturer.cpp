/*
 * Provides a recording device whose samples come from a supplied frame source instead of hardware.
 * InitRecording sizes a 10 ms buffer from the source's format, and StartRecording runs a thread
 * that repeats CaptureStep, which fills the buffer, hands it to the attached AudioDeviceBuffer and
 * sleeps until the next block is due. Attach the buffer before InitRecording, since attaching
 * resets its rates and channels to 0. m_mutex guards the source reads, the sizes and the buffer
 * pointer, but is released for delivery and sleeping.
 */
#include "owt/sdk/audio_device/customizedaudiocapturer.h"

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstring>

namespace webrtc {
inline namespace corvana {

namespace {

constexpr char kDeviceName[] = "customized_audio_device";
constexpr char kDeviceGuid[] = "customized_audio_device_unique_id";

// Used when the constructor is given no clock. CaptureStep takes both its time and its sleeps from
// the clock, so a supplied one controls the pacing.
class RealClock : public CaptureClock {
public:
    int64_t TimeInMilliseconds() override { return rtc::TimeMillis(); }
    void SleepMs(int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// `name` is required and `guid` may be null. The whole maximum size is cleared first, so the
// caller's arrays must be at least kAdmMaxDeviceNameSize and kAdmMaxGuidSize long.
int32_t FillNames(char* name, char* guid)
{
    if (!name)
        return -1;
    std::memset(name, 0, kAdmMaxDeviceNameSize);
    std::strcpy(name, kDeviceName);
    if (guid) {
        std::memset(guid, 0, kAdmMaxGuidSize);
        std::strcpy(guid, kDeviceGuid);
    }
    return 0;
}

} // namespace

CustomizedAudioCapturer::CustomizedAudioCapturer(
    std::unique_ptr<owt::base::AudioFrameSource> source, std::shared_ptr<CaptureClock> clock)
    : m_source(std::move(source))
    , m_clock(clock ? std::move(clock) : std::make_shared<RealClock>())
{
}

CustomizedAudioCapturer::~CustomizedAudioCapturer()
{
    // Joins the capture thread while the members it uses still exist; destroying a joinable
    // std::thread would end the process.
    StopRecording();
}

int32_t CustomizedAudioCapturer::RecordingDeviceName(uint16_t index, char* name, char* guid)
{
    if (index != 0)
        return -1;
    return FillNames(name, guid);
}

int32_t CustomizedAudioCapturer::DefaultPlayoutDeviceName(char* name, char* guid)
{
    return FillNames(name, guid);
}

int32_t CustomizedAudioCapturer::DefaultRecordingDeviceName(char* name, char* guid)
{
    return FillNames(name, guid);
}

int32_t CustomizedAudioCapturer::CurrentPlayoutDeviceName(char* name, char* guid)
{
    return FillNames(name, guid);
}

int32_t CustomizedAudioCapturer::CurrentRecordingDeviceName(char* name, char* guid)
{
    return FillNames(name, guid);
}

int32_t CustomizedAudioCapturer::RecordingIsAvailable(bool& available)
{
    available = m_source != nullptr;
    return available ? 0 : -1;
}

int32_t CustomizedAudioCapturer::InitRecording()
{
    std::lock_guard lock(m_mutex);
    // The capture thread is using the buffer, so it must not be resized now.
    if (m_recording)
        return -1;
    // Nothing here sets a source on its own; without one there is nothing to size.
    if (!m_source)
        return -1;
    const int32_t rate = m_source->SampleRate();
    const int32_t channels = m_source->ChannelCount();
    // A rate under 100 would give zero frames per 10 ms.
    if (rate < 100 || channels < 1)
        return -1;
    m_recordingSampleRate = rate;
    m_recordingChannels = channels;
    m_recordingFramesIn10Ms = static_cast<uint32_t>(rate / 100);
    // Two bytes per sample: 48000 Hz stereo gives 480 frames and 2 * 480 * 2 = 1920 bytes.
    m_recordingBufferSize = static_cast<uint32_t>(channels) * m_recordingFramesIn10Ms * 2;
    m_recordingBuffer.assign(m_recordingBufferSize, 0);
    if (m_audioBuffer) {
        m_audioBuffer->SetRecordingChannels(static_cast<size_t>(channels));
        m_audioBuffer->SetRecordingSampleRate(static_cast<uint32_t>(rate));
    }
    return 0;
}

bool CustomizedAudioCapturer::RecordingIsInitialized() const
{
    std::lock_guard lock(m_mutex);
    // Stays true after StopRecording, which does not reset the sizes.
    return m_recordingFramesIn10Ms != 0;
}

int32_t CustomizedAudioCapturer::StartRecording()
{
    // Joins an earlier thread first, because assigning to a joinable std::thread ends the process.
    StopRecording();
    m_recording = true;
    m_captureThread = std::thread([this] {
        // Linux allows 15 characters plus the terminator, and this name uses all 15.
        pthread_setname_np(pthread_self(), "webrtc_audio_mo");
        // Time-critical asks for the highest priority of the normal class; no
        // real-time class is taken.
        while (CaptureStep()) {
        }
    });
    return 0;
}

int32_t CustomizedAudioCapturer::StopRecording()
{
    {
        std::lock_guard lock(m_mutex);
        m_recording = false;
    }
    // Joined outside m_mutex, which CaptureStep needs to finish its pass. A call from the capture
    // thread itself, as from a delivery callback, only clears the flag.
    if (m_captureThread.joinable() && m_captureThread.get_id() != std::this_thread::get_id())
        m_captureThread.join();
    return 0;
}

bool CustomizedAudioCapturer::Recording() const
{
    return m_recording;
}

int32_t CustomizedAudioCapturer::AudioSourceControl(int32_t a, int32_t b)
{
    if (!m_source)
        return -1;
    return m_source->Control(a, b);
}

// The pointer must not be null; it is kept without ownership, so the buffer must outlive the
// recording.
void CustomizedAudioCapturer::AttachAudioBuffer(AudioDeviceBuffer* buffer)
{
    std::lock_guard lock(m_mutex);
    m_audioBuffer = buffer;
    buffer->SetRecordingSampleRate(0);
    buffer->SetPlayoutSampleRate(0);
    buffer->SetRecordingChannels(0);
    buffer->SetPlayoutChannels(0);
}

// Runs one pass of the capture loop; false ends the thread.
bool CustomizedAudioCapturer::CaptureStep()
{
    if (!m_recording)
        return false;
    const int64_t now = m_clock->TimeInMilliseconds();
    std::unique_lock lock(m_mutex);
    if (!m_source || !m_recordingBufferSize) {
        lock.unlock();
        m_clock->SleepMs(1);
        RTC_LOG(LS_ERROR) << "Get audio frames failed.";
        return true;
    }
    if (m_lastCallMs == 0 || now - m_lastCallMs >= m_needWaitMs) {
        const uint32_t filled = m_source->FillNext10Ms(m_recordingBuffer.data(), m_recordingBufferSize);
        // A short block is dropped and asked for again after 1 ms, with the pacing values
        // unchanged.
        if (filled != m_recordingBufferSize) {
            lock.unlock();
            m_clock->SleepMs(1);
            RTC_LOG(LS_ERROR) << "Get audio frames failed.";
            return true;
        }
        if (m_audioBuffer)
            m_audioBuffer->SetRecordedBuffer(m_recordingBuffer.data(), m_recordingFramesIn10Ms);
        m_lastCallMs = now;
        // The pointer is copied so that delivery runs without m_mutex, and callbacks may call
        // methods that take it.
        AudioDeviceBuffer* buffer = m_audioBuffer;
        lock.unlock();
        if (buffer)
            buffer->DeliverRecordedData(false, false);
        lock.lock();
    }
    lock.unlock();
    // Adds 10 ms per pass, less the time this pass took and the sleep already done. After a
    // planned sleep of 7 ms that lasted 8, a pass taking 2 ms gives 7 + 10 - 2 - 8 = 7, one less
    // than the plain 8, which makes up for the oversleep.
    m_needWaitMs = m_needWaitMs + 10 + now - m_clock->TimeInMilliseconds() - m_realWaitMs;
    if (m_needWaitMs < 1) {
        RTC_LOG(LS_WARNING) << "Cost too much time to get audio frames. This may leads to large latency";
        // No sleep took place, so nothing is subtracted next time. The negative m_needWaitMs is
        // kept as a debt: from -15, a 2 ms pass gives -7 and the next gives 1, when sleeping
        // resumes.
        m_realWaitMs = 0;
    } else {
        const int64_t before = m_clock->TimeInMilliseconds();
        m_clock->SleepMs(m_needWaitMs);
        m_realWaitMs = m_clock->TimeInMilliseconds() - before;
    }
    return true;
}

} // namespace corvana
} // namespace webrtc
