// The Core Audio device's streams: opening them with the format search, the
// render, capture and polling threads, the volume threads and the four start
// and stop operations. Monitors are in audiodevicemonitor.cpp.
#include "owt/sdk/audio_device/audiodevicecore.h"

#include "platform/rtc/logging.h"
#include "platform/sys/output.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace webrtc {
inline namespace corvana {

using coreaudio::WaveFormat;

namespace {

// Rates in order of preference: SearchFormat takes the first accepted one, trying the caller's
// channel counts at one rate before moving to the next. The values divide evenly by 100, so a 10
// ms block is a whole number of frames, for example 441 at 44100. Keep that true of a new entry.
constexpr uint32_t kRates[] = { 48000, 44100, 16000, 96000, 32000, 8000 };
// 100 ns units, as the system's stream times.
constexpr int64_t kReftimesPerSec = 10'000'000;
// 10,000 units of 100 ns make 1 ms; the 30 ms playout buffer is thus 300,000 units.
constexpr int64_t kReftimesPerMs = 10'000;
constexpr uint32_t kStreamFlagsNoPersist = 0x00080000;
// How long RenderThread waits for the client to ask for samples. Running past it counts as a
// device failure and ends the thread.
constexpr int kRenderWaitMs = 500;
constexpr int kCaptureWaitMs = 500;
// The wait when capturing a loopback stream. Running past it is no failure there: CaptureThread
// goes on and drains whatever the client holds.
constexpr int kLoopbackPollMs = 20;
// PollingThread has no samples event to wait for, so its wait for shutdown also sets the polling
// pace. At 5 ms it looks about twice per 10 ms block.
constexpr int kPollingWaitMs = 5;
constexpr int kStartWaitMs = 1000;
// Applied to one end event at a time. StopRecording waits for three threads in turn, so it can
// take up to 6 s before it gives up.
constexpr int kStopWaitMs = 2000;
constexpr uint32_t kEchoCancellerRate = 16000;
// Samples in a 10 ms mono block: 16000 / 100 = 160.
constexpr uint32_t kEchoCancellerBlock = kEchoCancellerRate / 100;
// The far end's lead over the microphone, in blocks, and how many blocks
// either side holds at most while waiting for the other.
constexpr int64_t kEchoCancellerFarLead = 3;
// 6 blocks of 160 samples are 960 samples, or 60 ms of microphone sound held before it goes on
// without its far end.
constexpr size_t kEchoCancellerHeldNear = 6;
// 200 blocks of 160 samples are 32,000 samples, or 2 s of far end held before it is analysed
// regardless of the lead.
constexpr size_t kEchoCancellerHeldFar = 200;

// Guards the callback below, which one thread may replace while a capture thread is reporting its
// state.
std::mutex g_recordStateMutex;
AudioRecordStateCallback g_audio_record_state_callback;

void RecordState(int32_t code, bool state)
{
    // The callback is copied under the lock and called after the lock is released, so it may
    // itself call SetAudioRecordStateCallback without deadlocking on this mutex.
    AudioRecordStateCallback callback;
    {
        std::lock_guard lock(g_recordStateMutex);
        callback = g_audio_record_state_callback;
    }
    if (callback)
        callback(code, state);
}

// The performance counter: the monotonic clock in 100 ns units.
int64_t PerformanceCounter()
{
    // steady_clock does not jump when the system time is changed, so differences between two
    // readings stay meaningful.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count()
        / 100;
}

// The kernel keeps 15 bytes of a thread's name.
void NameThread(const std::string& name)
{
    // pthread_setname_np refuses a longer name outright instead of shortening it, hence the cut.
    // Both webrtc_core_audio_... names become "webrtc_core_aud", so render and capture threads
    // look alike in a debugger.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// The cast makes a negative code print as its 32-bit pattern, -1 as FFFFFFFF. Eight digits and the
// terminator fit well within the 16 bytes.
std::string Hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// Writes the format field by field under the names of the Windows wave format structure, where tag
// 3 is float and 1 is PCM. The wide flag only widens the column before the colons.
void LogFormat(const char* title, const WaveFormat& f, bool wide)
{
    const char* pad = wide ? "     " : "";
    RTC_LOG(LS_VERBOSE) << title;
    RTC_LOG(LS_VERBOSE) << "wFormatTag     " << pad << ": 0x" << Hex(f.isFloat ? 3 : 1) << " (" << (f.isFloat ? 3 : 1)
                        << ")";
    RTC_LOG(LS_VERBOSE) << "nChannels      " << pad << ": " << f.channels;
    RTC_LOG(LS_VERBOSE) << "nSamplesPerSec " << pad << ": " << f.samplesPerSec;
    RTC_LOG(LS_VERBOSE) << "nAvgBytesPerSec" << pad << ": " << f.samplesPerSec * f.blockAlign();
    RTC_LOG(LS_VERBOSE) << "nBlockAlign    " << pad << ": " << f.blockAlign();
    RTC_LOG(LS_VERBOSE) << "wBitsPerSample " << pad << ": " << f.bitsPerSample;
    RTC_LOG(LS_VERBOSE) << "cbSize         " << pad << ": " << 0;
}

// The engine's float mix format as 16-bit PCM; false when it is not float.
bool ConvertMixFormat(WaveFormat* f)
{
    // Channels and rate are left as they were; only the sample type changes. The callers ignore
    // the result, so a mix format that is not float goes on to the client unchanged.
    if (!f->isFloat)
        return false;
    f->isFloat = false;
    f->bitsPerSample = 16;
    return true;
}

// Rounds halves away from zero, as the delay arithmetic asks.
int32_t RoundHalfAway(double v)
{
    // lround gives 3 for 2.5 and -3 for -2.5, whatever the current floating-point rounding mode.
    return static_cast<int32_t>(std::lround(v));
}

} // namespace

// An empty callback turns the reports off. A report whose copy was taken before the change can
// still arrive through the old callback after this returns.
void SetAudioRecordStateCallback(AudioRecordStateCallback callback)
{
    std::lock_guard lock(g_recordStateMutex);
    g_audio_record_state_callback = std::move(callback);
}

// ---- events

void AudioDeviceWindowsCore::Events::Set(Id id)
{
    {
        // The flag changes under the same mutex that WaitAny holds while it checks, so a set
        // cannot slip in between a waiter's check and its sleep.
        std::lock_guard lock(m_mutex);
        m_set[id] = true;
    }
    // One condition variable serves all the ids, so waking a single thread could pick one that
    // waits for another id and leave the right one asleep.
    m_changed.notify_all();
}

// Clearing a flag cannot satisfy a waiter, so nobody is notified.
void AudioDeviceWindowsCore::Events::Reset(Id id)
{
    std::lock_guard lock(m_mutex);
    m_set[id] = false;
}

// Returns the position within the given list, not the id, or -1 on timeout. A negative timeout
// waits without limit. When several ids are set, the earliest in the list wins, which is why the
// thread loops put shutdown first.
int AudioDeviceWindowsCore::Events::WaitAny(std::initializer_list<Id> ids, int timeout_ms)
{
    std::unique_lock lock(m_mutex);
    int found = -1;
    auto any = [&] {
        int i = 0;
        for (Id id : ids) {
            if (m_set[id]) {
                found = i;
                // Events that are not manual-reset are consumed while the mutex is held, so one
                // Set releases one waiter, and several Sets before a wait count as one.
                // Manual-reset events stay set until Reset and can release several threads.
                if (!ManualReset(id))
                    m_set[id] = false;
                return true;
            }
            ++i;
        }
        return false;
    };
    if (timeout_ms < 0)
        m_changed.wait(lock, any);
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), any);
    return found;
}

// ---- format search

AudioDeviceWindowsCore::FormatSearch AudioDeviceWindowsCore::SearchFormat(
    const coreaudio::AudioClient& client, const uint16_t* channels, size_t count) const
{
    // Tries the rates in the outer loop and the channel counts in the inner one, so a preferred
    // rate with a less preferred channel count beats the reverse. With four channel counts, a
    // search that finds nothing asks the client 6 x 4 = 24 times.
    FormatSearch search;
    for (uint32_t rate : kRates) {
        for (size_t i = 0; i < count; ++i) {
            WaveFormat candidate;
            candidate.channels = channels[i];
            candidate.samplesPerSec = rate;
            candidate.bitsPerSample = 16;
            WaveFormat closest;
            const int rc = client.IsFormatSupported(coreaudio::kShareModeShared, candidate, &closest);
            // Recorded before the result is tested, so after a failed search last is the final
            // combination tried, 8000 Hz with the last channel count, and the flag tells whether
            // the client offered an alternative for that one. After a success the flag is false.
            search.last = candidate;
            search.lastHadClosestMatch = rc == coreaudio::kFormatClosestMatch;
            if (rc == 0) {
                search.accepted = candidate;
                return search;
            }
            if (rc == coreaudio::kFormatClosestMatch)
                RTC_LOG(LS_INFO) << "nChannels=" << candidate.channels << ", nSamplesPerSec=" << rate
                                 << " is not supported. Closest match: " << "nChannels=" << closest.channels
                                 << ", nSamplesPerSec=" << closest.samplesPerSec;
            else
                RTC_LOG(LS_INFO) << "nChannels=" << candidate.channels << ", nSamplesPerSec=" << rate
                                 << " is not supported. No closest match.";
        }
    }
    return search;
}

// ---- playout

int32_t AudioDeviceWindowsCore::PlayoutIsAvailable(bool& available)
{
    // Availability is found by really opening the stream and closing it again. The answer is in
    // the parameter; the return value is 0 either way.
    available = InitPlayout() != -1;
    StopPlayout();
    return 0;
}

bool AudioDeviceWindowsCore::PlayoutIsInitialized() const
{
    return m_playIsInitialized;
}

// A thread kept from a stop that timed out, or one that never reported its
// start, is told to end and joined: its client is about to go.
void AudioDeviceWindowsCore::JoinRenderThread()
{
    // A thread that joins itself gets an exception from std::thread, so a call from the render
    // thread itself is left without effect.
    if (!m_renderThread.joinable() || m_renderThread.get_id() == std::this_thread::get_id())
        return;
    // Call this without m_mutex: RenderThread takes that mutex on its way out, and a join under it
    // would deadlock. The event is cleared after the join so that the next thread does not end on
    // its first wait.
    m_events.Set(Events::kRenderShutdown);
    m_renderThread.join();
    m_events.Reset(Events::kRenderShutdown);
}

// Opens the render client and settles the format, but starts no sound; that is left to
// StartPlayout. Calling it again while initialized returns 0, and calling it while playing returns
// -1. The join comes before the lock because the old thread needs m_mutex to finish.
int32_t AudioDeviceWindowsCore::InitPlayout()
{
    // A render thread that outlived its stop still uses the client: it ends first.
    if (!m_playing)
        JoinRenderThread();
    std::lock_guard lock(m_mutex);
    if (m_playing)
        return -1;
    if (m_playIsInitialized)
        return 0;
    if (!m_renderDevice)
        return -1;
    if (InitSpeaker() == -1)
        RTC_LOG(LS_WARNING) << "InitSpeaker() failed";
    // The recording side was set up first, so the echo canceller's device indexes are worked out
    // again before the output is opened.
    if (m_builtInAecEnabled && m_recIsInitialized && PrepareEchoCanceller() != 0)
        return -1;

    m_clientOut.reset();
    // Every failure after this point drops the client, and m_playIsInitialized has not been set
    // yet, so the next InitPlayout starts over.
    auto fail = [&](int rc) {
        TraceError(rc);
        m_clientOut.reset();
        return -1;
    };
    int rc = m_renderDevice ? m_enumerator->ActivateAudioClient(*m_renderDevice, &m_clientOut) : -1;
    if (rc != 0)
        return fail(rc);
    const bool client2 = m_captureAudioCard && !m_loopback;
    if (client2 && (rc = m_clientOut->SetClientProperties(true, true)) != 0)
        return fail(rc);

    WaveFormat mix;
    const bool haveMix = m_clientOut->GetMixFormat(&mix) == 0;
    if (haveMix)
        LogFormat("Audio Engine's current rendering mix format:", mix, false);
    // This first search is a probe whose accepted format is not used. If it fails and its last
    // candidate had a closest match, the second client property is switched off, and the search
    // below asks the client again under the new properties.
    if (client2 && SearchFormat(*m_clientOut, m_playChannelsPrioList, 4).lastHadClosestMatch)
        m_clientOut->SetClientProperties(true, false);
    FormatSearch search = SearchFormat(*m_clientOut, m_playChannelsPrioList, 4);
    // When the fixed lists bring nothing, the engine's own rate and channel count are tried as
    // 16-bit PCM. This can reach a rate that is not in kRates.
    if (!search.accepted && haveMix) {
        WaveFormat converted = mix;
        ConvertMixFormat(&converted);
        if (m_clientOut->IsFormatSupported(coreaudio::kShareModeShared, converted, nullptr) == 0)
            search.accepted = converted;
    }
    // The sizes here are in frames except m_playAudioFrameSize, which is in bytes. Accepting 48000
    // Hz stereo at 16 bits gives 4 bytes per frame and a block of 480 frames, or 10 ms.
    if (search.accepted) {
        const WaveFormat& f = *search.accepted;
        m_playAudioFrameSize = f.blockAlign();
        m_playSampleRate = m_devicePlaySampleRate = f.samplesPerSec;
        m_playBlockSize = m_devicePlayBlockSize = f.samplesPerSec / 100;
        m_playChannels = f.channels;
        RTC_LOG(LS_VERBOSE) << "VoE selected this rendering format:";
        RTC_LOG(LS_VERBOSE) << "wFormatTag         : 0x" << Hex(1) << " (1)";
        RTC_LOG(LS_VERBOSE) << "nChannels          : " << f.channels;
        RTC_LOG(LS_VERBOSE) << "nSamplesPerSec     : " << f.samplesPerSec;
        RTC_LOG(LS_VERBOSE) << "nAvgBytesPerSec    : " << f.samplesPerSec * f.blockAlign();
        RTC_LOG(LS_VERBOSE) << "nBlockAlign        : " << f.blockAlign();
        RTC_LOG(LS_VERBOSE) << "wBitsPerSample     : " << f.bitsPerSample;
        RTC_LOG(LS_VERBOSE) << "cbSize             : " << 0;
        RTC_LOG(LS_VERBOSE) << "Additional settings:";
        RTC_LOG(LS_VERBOSE) << "_playAudioFrameSize: " << m_playAudioFrameSize;
        RTC_LOG(LS_VERBOSE) << "_playBlockSize     : " << m_playBlockSize;
        RTC_LOG(LS_VERBOSE) << "_playChannels      : " << m_playChannels;
    }
    // With nothing accepted, the last candidate is still handed to Initialize, whose return code
    // then decides whether opening fails.
    const WaveFormat chosen = search.accepted ? *search.accepted : search.last;
    // A 44100 Hz stream asks for a 30 ms buffer, that is 300,000 units of 100 ns; for other rates
    // 0 asks for no particular length.
    const int64_t duration = m_devicePlaySampleRate == 44100 ? 30 * kReftimesPerMs : 0;
    rc = m_clientOut->Initialize(coreaudio::kShareModeShared, coreaudio::kStreamFlagsEventCallback, duration, chosen);
    if (rc != 0) {
        RTC_LOG(LS_ERROR) << "IAudioClient::Initialize() failed:";
        return fail(rc);
    }
    if (m_audioBuffer) {
        m_audioBuffer->SetPlayoutSampleRate(m_devicePlaySampleRate);
        m_audioBuffer->SetPlayoutChannels(m_playChannels);
    } else {
        RTC_LOG(LS_VERBOSE) << "AudioDeviceBuffer must be attached before streaming can start";
    }
    uint32_t frames = 0;
    m_clientOut->GetBufferSize(&frames);
    RTC_LOG(LS_VERBOSE) << "IAudioClient::GetBufferSize() => " << frames << " (<=> "
                        << frames * m_playAudioFrameSize << " bytes)";
    // The handler does nothing but set the event; the work is done in RenderThread. It captures
    // this, so the client must not outlive the device.
    m_clientOut->SetEventHandle([this] { m_events.Set(Events::kRenderSamplesReady); });
    m_playIsInitialized = true;
    RTC_LOG(LS_VERBOSE) << "render side is now initialized";
    return 0;
}

// Tells a monitor that a stream thread has ended. The flag is cleared first, and the notification
// is sent under the monitor's mutex, so a monitor that checks the flag under that mutex cannot
// miss the change between its check and its wait. The callers read the flag for their own end
// report before calling this, since it is overwritten here.
void AudioDeviceWindowsCore::NotifyMonitor(Monitor& monitor, std::atomic<bool>& keep_running, bool write_lines)
{
    if (write_lines)
        sys::WriteStdout("// ------------------ RENDER THREAD LOOP BEFORE keepPlayint_ false------------------ <<\n");
    keep_running = false;
    {
        std::lock_guard lock(monitor.mutex);
        monitor.changed.notify_all();
    }
    if (write_lines)
        sys::WriteStdout("// ------------------ RENDER THREAD LOOP notify------------------ <<\n");
}

// Fills the client's buffer with silence, starts it, then writes as many whole 10 ms blocks as fit
// each time samples are wanted. m_mutex is released between rounds and while a block is produced,
// so m_clientOut is checked again whenever the lock is retaken.
void AudioDeviceWindowsCore::RenderThread()
{
    // Set here, before the start event, so it is true by the time StartPlayout returns. A shutdown
    // request clears it, while a failure leaves it true; the code after the loop tells the two
    // endings apart by that.
    m_keepPlaying = true;
    NameThread("webrtc_core_audio_render_thread");
    bool failed = false;
    double endpointBufferMs = 0;
    uint32_t bufferLength = 0;
    {
        std::unique_lock lock(m_mutex);
        m_clientOut->GetBufferSize(&bufferLength);
        RTC_LOG(LS_VERBOSE) << "[REND] size of buffer       : " << bufferLength;
        // The server's latency and period are within the buffer here.
        const int64_t latency = 0;
        const int64_t period = 10 * kReftimesPerMs;
        RTC_LOG(LS_VERBOSE) << "[REND] max stream latency   : " << latency << " (" << latency / 10000.0 << " ms)";
        RTC_LOG(LS_VERBOSE) << "[REND] device period        : " << period << " (" << period / 10000.0 << " ms)";
        // A first estimate until the stream position can be read: the period plus 10 ms per whole
        // block in the buffer. With 1440 frames and blocks of 480 it is 10 + 10 x 3 = 40 ms.
        m_playDelayMs = static_cast<int32_t>(
            (latency + period) / 10000 + 10 * (m_playBlockSize ? bufferLength / m_playBlockSize : 0));
        RTC_LOG(LS_VERBOSE) << "[REND] initial delay        : " << m_playDelayMs;
        m_writtenSamples = 0;
        // The time a full buffer takes to play, 30 ms for 1440 frames at 48000 Hz. It is used at
        // the end to let the queued sound play out.
        endpointBufferMs = m_devicePlayBlockSize ? 10.0 * bufferLength / m_devicePlayBlockSize : 0;
        RTC_LOG(LS_VERBOSE) << "[REND] endpointBufferSizeMS : " << endpointBufferMs;
        uint8_t* data = nullptr;
        // The buffer is filled with silence before Start, so the device has something to play
        // until the first block arrives. These frames count as written because the stream position
        // will count them as played.
        if (m_clientOut->GetBuffer(bufferLength, &data) == 0) {
            m_clientOut->ReleaseBuffer(bufferLength, true);
            m_writtenSamples += bufferLength;
        }
        m_clientOut->Start();
    }
    // Set after the lock is released and the client has been started; StartPlayout is waiting for
    // it.
    m_events.Set(Events::kRenderStarted);

    std::vector<int16_t> block;
    while (m_keepPlaying) {
        // Shutdown is first in the list, so it wins when both events are set.
        const int w = m_events.WaitAny({ Events::kRenderShutdown, Events::kRenderSamplesReady }, kRenderWaitMs);
        if (w == 0) {
            m_keepPlaying = false;
            break;
        }
        if (w < 0) {
            RTC_LOG(LS_WARNING) << "render event timed out after 0.5 seconds";
            failed = true;
            break;
        }
        std::unique_lock lock(m_mutex);
        // Another thread may have dropped the client while this one waited without the lock.
        if (!m_clientOut) {
            RTC_LOG(LS_ERROR) << "output state has been modified during unlocked period";
            failed = true;
            break;
        }
        uint32_t padding = 0;
        if (m_clientOut->GetCurrentPadding(&padding) != 0) {
            failed = true;
            break;
        }
        // Padding is what is still queued. With a buffer of 1440 frames and 480 queued, 960 are
        // free and two blocks are written. The comparison keeps the unsigned subtraction from
        // wrapping around.
        const uint32_t available = bufferLength > padding ? bufferLength - padding : 0;
        // Part of a block is not written; the thread waits until a whole one fits.
        if (available < m_playBlockSize)
            continue;
        const uint32_t blocks = available / m_playBlockSize;
        for (uint32_t n = 0; n < blocks && !failed; ++n) {
            uint8_t* data = nullptr;
            if (m_clientOut->GetBuffer(m_playBlockSize, &data) != 0) {
                failed = true;
                break;
            }
            // Cleared for each block, so with no audio buffer attached the stream plays silence
            // instead of repeating the previous block.
            block.assign(static_cast<size_t>(m_playBlockSize) * m_playChannels, 0);
            if (m_audioBuffer) {
                // The two values are copied while the lock is held, and the block is then
                // requested without it, so other threads needing m_mutex are not held up while the
                // sound is produced.
                const uint32_t size = m_playBlockSize;
                const bool card = m_captureAudioCard;
                lock.unlock();
                const int32_t produced = m_audioBuffer->RequestPlayoutData(size, card);
                lock.lock();
                if (produced == -1) {
                    RTC_LOG(LS_ERROR) << "failed to read data from render client";
                    failed = true;
                } else if (!m_clientOut) {
                    RTC_LOG(LS_ERROR) << "output state has been modified during unlocked" << " period";
                    failed = true;
                } else {
                    // A different sample count is only logged. A full block is still copied and
                    // released, because that is the size asked for in GetBuffer.
                    if (static_cast<uint32_t>(produced) != m_playBlockSize)
                        RTC_LOG(LS_WARNING) << "nSamples(" << produced << ") != _playBlockSize" << "("
                                            << m_playBlockSize << ")";
                    m_audioBuffer->GetPlayoutData(block.data());
                }
                if (failed) {
                    // The buffer taken above has to be handed back even though nothing is written;
                    // 0 frames returns it without queuing any sound.
                    if (m_clientOut)
                        m_clientOut->ReleaseBuffer(0, false);
                    break;
                }
            }
            std::memcpy(data, block.data(), block.size() * sizeof(int16_t));
            m_clientOut->ReleaseBuffer(m_playBlockSize, false);
            m_writtenSamples += m_playBlockSize;
        }
        // The delay is the time written less the time played. With 48000 frames written at 48000
        // Hz and a position of 46080 at a frequency of 48000, that is 1.00 - 0.96 s, or 40 ms. If
        // the position cannot be read, the previous value stays.
        if (!failed && m_clientOut && m_devicePlaySampleRate) {
            uint64_t position = 0, frequency = 0;
            if (m_clientOut->GetPosition(&position) == 0 && m_clientOut->GetFrequency(&frequency) == 0 && frequency)
                m_playDelayMs = RoundHalfAway(
                    (static_cast<double>(m_writtenSamples) / m_devicePlaySampleRate
                        - static_cast<double>(position) / frequency)
                    * 1000.0);
        }
        if (failed)
            break;
    }
    // After a requested shutdown the queued sound is given time to play before the client stops.
    // The sleep is done without m_mutex; a failed stream skips it.
    if (!failed && !m_keepPlaying) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::lround(endpointBufferMs)));
        std::lock_guard lock(m_mutex);
        if (m_clientOut)
            m_clientOut->Stop();
    }
    {
        std::lock_guard lock(m_mutex);
        // Still true here means the loop was left by a failure, and the client has not been
        // stopped yet.
        if (m_keepPlaying) {
            if (m_clientOut)
                m_clientOut->Stop();
            RTC_LOG(LS_ERROR) << "Playout error: rendering thread has ended pre-maturely";
        } else {
            RTC_LOG(LS_VERBOSE) << "_Rendering thread is now terminated properly";
        }
    }
    // This clears m_keepPlaying, so it has to follow the test above. The end event comes last, so
    // that once StopPlayout sees it the join is short.
    NotifyMonitor(m_playMonitor, m_keepPlaying, true);
    m_events.Set(Events::kRenderEnded);
}

// Needs a successful InitPlayout first. m_startStopMutex keeps the start and stop operations from
// overlapping and is taken before m_mutex; keep that order. If a render thread already exists, it
// returns 0 and starts nothing.
int32_t AudioDeviceWindowsCore::StartPlayout()
{
    std::lock_guard startStop(m_startStopMutex);
    if (!m_playIsInitialized)
        return -1;
    {
        std::lock_guard lock(m_mutex);
        if (m_renderThread.joinable() || m_playing)
            return 0;
        // Events left from an earlier run are cleared before the thread exists. An old start event
        // would report success too soon, and an old shutdown event would end the new thread at
        // once.
        m_events.Reset(Events::kRenderEnded);
        m_events.Reset(Events::kRenderStarted);
        m_events.Reset(Events::kRenderShutdown);
        try {
            m_renderThread = std::thread([this] { RenderThread(); });
        } catch (const std::system_error&) {
            RTC_LOG(LS_ERROR) << "failed to create the playout thread";
            // No thread will set this event, so it is set here to keep a later wait from running
            // to its full timeout.
            m_events.Set(Events::kRenderEnded);
            return -1;
        }
    }
    // Waits outside m_mutex, because RenderThread needs that mutex before it can report its start.
    // On a timeout the thread object is kept, and a later stop or InitPlayout ends it.
    if (m_events.WaitAny({ Events::kRenderStarted }, kStartWaitMs) == 0) {
        m_playing = true;
        RTC_LOG(LS_VERBOSE) << "rendering audio stream has now started...";
        StartPlayoutMonitor();
        return 0;
    }
    RTC_LOG(LS_ERROR) << "rendering did not start up properly";
    return -1;
}

// Asks the render thread to end, waits for its end event, joins it and only then releases the
// client. A stream that was opened but not started has no thread and is simply closed.
int32_t AudioDeviceWindowsCore::StopPlayout()
{
    std::lock_guard startStop(m_startStopMutex);
    StopPlayoutMonitor();
    if (!m_playIsInitialized)
        return 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_renderThread.joinable()) {
            RTC_LOG(LS_VERBOSE) << "no rendering stream is active => close down WASAPI only";
            m_clientOut.reset();
            m_playIsInitialized = false;
            m_playing = false;
            return 0;
        }
        RTC_LOG(LS_VERBOSE) << "closing down the webrtc_core_audio_render_thread...";
        // The wait for the end comes after this block has released m_mutex, since the render
        // thread takes it while finishing.
        m_events.Set(Events::kRenderShutdown);
    }
    if (m_events.WaitAny({ Events::kRenderEnded }, kStopWaitMs) != 0) {
        // The thread is kept: it is joined before its client is released or reopened.
        RTC_LOG(LS_ERROR) << "failed to close down webrtc_core_audio_render_thread";
        // The stream counts as closed, but m_clientOut is left alone because the thread may still
        // be using it. Clearing m_playing lets the next InitPlayout join that thread.
        m_playIsInitialized = false;
        m_playing = false;
        return -1;
    }
    JoinRenderThread();
    std::lock_guard lock(m_mutex);
    RTC_LOG(LS_VERBOSE) << "webrtc_core_audio_render_thread is now closed";
    m_events.Reset(Events::kRenderShutdown);
    m_clientOut.reset();
    m_playIsInitialized = false;
    m_playing = false;
    if (m_builtInAecEnabled && m_recording)
        RTC_LOG(LS_WARNING) << "Recording should be stopped before playout when using the" << " built-in AEC";
    m_playDelayMs = 0;
    return 0;
}

bool AudioDeviceWindowsCore::Playing() const
{
    return m_playing;
}

int32_t AudioDeviceWindowsCore::PlayoutDelay(uint16_t& delay_ms) const
{
    std::lock_guard lock(m_mutex);
    // A negative estimate becomes 0; cast directly to 16 bits, -5 would turn into 65531.
    delay_ms = static_cast<uint16_t>(m_playDelayMs < 0 ? 0 : m_playDelayMs);
    return 0;
}

// ---- recording

int32_t AudioDeviceWindowsCore::RecordingIsAvailable(bool& available)
{
    // Like the playout check, this opens the stream for real and closes it again, with the answer
    // in the parameter.
    available = InitRecording() != -1;
    StopRecording();
    return 0;
}

bool AudioDeviceWindowsCore::RecordingIsInitialized() const
{
    return m_recIsInitialized;
}

bool AudioDeviceWindowsCore::Recording() const
{
    // The second flag is cleared when the capture or polling thread ends, so this turns false
    // after a device failure even before StopRecording is called. Playing has no such second test.
    return m_recording && m_keepRecording;
}

// Ends and joins the recording thread and both volume threads through their common shutdown event.
// Call it without m_mutex, which these threads take while running and finishing. The calling
// thread is skipped because it cannot join itself.
void AudioDeviceWindowsCore::JoinCaptureThreads()
{
    // The event is touched only if there is a thread to join.
    bool any = false;
    for (std::thread* t : { &m_recThread, &m_volumeGetter, &m_volumeSetter })
        any = any || (t->joinable() && t->get_id() != std::this_thread::get_id());
    if (!any)
        return;
    m_events.Set(Events::kCaptureShutdown);
    for (std::thread* t : { &m_recThread, &m_volumeGetter, &m_volumeSetter }) {
        if (t->joinable() && t->get_id() != std::this_thread::get_id())
            t->join();
    }
    m_events.Reset(Events::kCaptureShutdown);
}

// Opens the microphone or loopback client, or hands over to InitRecordingEchoCanceller when the
// built-in canceller is on. Threads left from an earlier run are joined first, before the lock
// they need is taken.
int32_t AudioDeviceWindowsCore::InitRecording()
{
    if (!m_recording)
        JoinCaptureThreads();
    std::lock_guard lock(m_mutex);
    if (m_recording)
        return -1;
    if (m_recIsInitialized)
        return 0;
    // The counter already runs in 100 ns units, so the factor is 10,000,000 / 10,000,000 = 1.
    m_perfCounterFreq = kReftimesPerSec;
    m_perfCounterFactor = 10'000'000.0 / static_cast<double>(m_perfCounterFreq);
    if (!m_captureDevice)
        return -1;
    if (InitMicrophone() == -1)
        RTC_LOG(LS_WARNING) << "InitMicrophone() failed";
    // This path uses the echo canceller's own two clients, so m_clientIn is not opened.
    if (m_builtInAecEnabled)
        return InitRecordingEchoCanceller();

    auto fail = [&](int rc) {
        TraceError(rc);
        m_clientIn.reset();
        return -1;
    };
    m_clientIn.reset();
    int rc = m_captureDevice ? m_enumerator->ActivateAudioClient(*m_captureDevice, &m_clientIn) : -1;
    if (rc != 0)
        return fail(rc);
    WaveFormat mix;
    const bool haveMix = m_clientIn->GetMixFormat(&mix) == 0;
    if (haveMix)
        LogFormat("Audio Engine's current capturing mix format:", mix, false);
    FormatSearch search = SearchFormat(*m_clientIn, m_recChannelsPrioList, 3);
    if (search.accepted) {
        // Frame size is in bytes and block size in frames, as on the playout side: 16000 Hz mono
        // gives 2 bytes and 160 frames.
        const WaveFormat& f = *search.accepted;
        m_recAudioFrameSize = f.blockAlign();
        m_recSampleRate = f.samplesPerSec;
        m_recBlockSize = f.samplesPerSec / 100;
        m_recChannels = f.channels;
        RTC_LOG(LS_VERBOSE) << "VoE selected this capturing format:";
        RTC_LOG(LS_VERBOSE) << "wFormatTag        : 0x" << Hex(1) << " (1)";
        RTC_LOG(LS_VERBOSE) << "nChannels         : " << f.channels;
        RTC_LOG(LS_VERBOSE) << "nSamplesPerSec    : " << f.samplesPerSec;
        RTC_LOG(LS_VERBOSE) << "nAvgBytesPerSec   : " << f.samplesPerSec * f.blockAlign();
        RTC_LOG(LS_VERBOSE) << "nBlockAlign       : " << f.blockAlign();
        RTC_LOG(LS_VERBOSE) << "wBitsPerSample    : " << f.bitsPerSample;
        RTC_LOG(LS_VERBOSE) << "cbSize            : " << 0;
        RTC_LOG(LS_VERBOSE) << "Additional settings:";
        RTC_LOG(LS_VERBOSE) << "_recAudioFrameSize: " << m_recAudioFrameSize;
        RTC_LOG(LS_VERBOSE) << "_recBlockSize     : " << m_recBlockSize;
        RTC_LOG(LS_VERBOSE) << "_recChannels      : " << m_recChannels;
    }
    const WaveFormat chosen = search.accepted ? *search.accepted : search.last;
    if (m_loopback) {
        // The answer is only written to standard output; Initialize below decides what happens.
        const int supported = m_clientIn->IsFormatSupported(coreaudio::kShareModeShared, chosen, nullptr);
        sys::WriteStdout("hr = " + std::to_string(supported) + "\n");
        rc = m_clientIn->Initialize(coreaudio::kShareModeShared,
            coreaudio::kStreamFlagsLoopback | coreaudio::kStreamFlagsEventCallback, 0, chosen);
        // A refused loopback format gets a second try with the engine's mix as 16-bit PCM. The
        // recording sizes are replaced to match, because CaptureThread cuts its blocks by them. If
        // this try fails too, the common check below handles it.
        if (rc != 0 && haveMix) {
            WaveFormat converted = mix;
            ConvertMixFormat(&converted);
            rc = m_clientIn->Initialize(coreaudio::kShareModeShared,
                coreaudio::kStreamFlagsLoopback | coreaudio::kStreamFlagsEventCallback, 0, converted);
            m_recAudioFrameSize = converted.blockAlign();
            m_recSampleRate = converted.samplesPerSec;
            m_recBlockSize = converted.samplesPerSec / 100;
            m_recChannels = converted.channels;
        }
    } else {
        rc = m_clientIn->Initialize(
            coreaudio::kShareModeShared, coreaudio::kStreamFlagsEventCallback | kStreamFlagsNoPersist, 0, chosen);
    }
    if (rc != 0) {
        RTC_LOG(LS_ERROR) << "IAudioClient::Initialize() failed:";
        return fail(rc);
    }
    if (m_audioBuffer) {
        m_audioBuffer->SetRecordingSampleRate(m_recSampleRate);
        m_audioBuffer->SetRecordingChannels(m_recChannels);
    } else {
        RTC_LOG(LS_VERBOSE) << "AudioDeviceBuffer must be attached before streaming can start";
    }
    uint32_t frames = 0;
    m_clientIn->GetBufferSize(&frames);
    RTC_LOG(LS_VERBOSE) << "IAudioClient::GetBufferSize() => " << frames << " (<=> "
                        << frames * m_recAudioFrameSize << " bytes)";
    // The platform's loopback signals the render event; here each side is one event.
    m_clientIn->SetEventHandle([this] {
        // CaptureThread chooses the event it waits for by the same flag, so m_loopback must keep
        // its value from opening the stream to starting it.
        m_events.Set(m_loopback ? Events::kRenderSamplesReady : Events::kCaptureSamplesReady);
    });
    m_recIsInitialized = true;
    RTC_LOG(LS_VERBOSE) << "capture side is now initialized";
    return 0;
}

// Gathers packets of whatever size the client gives into a byte buffer, delivers whole 10 ms
// blocks from its front and keeps the rest for the next packet. m_mutex is released during each
// delivery, so the client is checked again afterwards.
void AudioDeviceWindowsCore::CaptureThread()
{
    // As with m_keepPlaying, a shutdown clears this and a failure leaves it true until the end has
    // been reported.
    m_keepRecording = true;
    const bool loopback = m_loopback;
    const Events::Id ready = loopback ? Events::kRenderSamplesReady : Events::kCaptureSamplesReady;
    m_readSamples = 0;
    NameThread("webrtc_core_audio_capture_thread");
    bool failed = false;
    std::vector<uint8_t> sync;
    // Counted in bytes, not frames.
    size_t syncFill = 0;
    {
        std::unique_lock lock(m_mutex);
        // The end is reported without a start event, so StartRecording runs into its timeout and
        // returns -1.
        if (!m_clientIn) {
            RTC_LOG(LS_ERROR) << "input state has been modified before capture loop starts.";
            lock.unlock();
            NotifyMonitor(m_recMonitor, m_keepRecording, false);
            m_events.Set(Events::kCaptureEnded);
            return;
        }
        uint32_t bufferLength = 0;
        m_clientIn->GetBufferSize(&bufferLength);
        RTC_LOG(LS_VERBOSE) << "[CAPT] size of buffer       : " << bufferLength;
        // Room for two full client buffers; the loop enlarges it if a packet still does not fit.
        // The factor of 2 bytes stands in when the frame size is not set.
        sync.resize(2 * static_cast<size_t>(bufferLength) * (m_recAudioFrameSize ? m_recAudioFrameSize : 2));
        RTC_LOG(LS_VERBOSE) << "[CAPT] size of sync buffer  : " << sync.size() << " [bytes]";
        const int64_t latency = 0;
        const int64_t period = 10 * kReftimesPerMs;
        RTC_LOG(LS_VERBOSE) << "[CAPT] max stream latency   : " << latency << " (" << latency / 10000.0 << " ms)";
        RTC_LOG(LS_VERBOSE) << "[CAPT] device period        : " << period << " (" << period / 10000.0 << " ms)";
        RTC_LOG(LS_VERBOSE) << "[CAPT] extraDelayMS         : " << (latency + period) / 10000;
        RTC_LOG(LS_VERBOSE) << "[CAPT] endpointBufferSizeMS : "
                            << (m_recBlockSize ? 10.0 * bufferLength / m_recBlockSize : 0.0);
        m_clientIn->Start();
    }
    m_events.Set(Events::kCaptureStarted);
    RecordState(kRecordStarted, true);

    while (m_keepRecording && !failed) {
        const int w = m_events.WaitAny({ Events::kCaptureShutdown, ready }, loopback ? kLoopbackPollMs : kCaptureWaitMs);
        if (w == 0) {
            m_keepRecording = false;
            break;
        }
        // With a microphone, a missing event is a failure; with loopback, the thread goes on to
        // look for packets anyway.
        if (w < 0 && !loopback) {
            RTC_LOG(LS_WARNING) << "capture event timed out after 0.5 seconds";
            failed = true;
            break;
        }
        // One event may stand for several packets, so they are read until the client reports that
        // it is empty. The lock is retaken for each packet, which gives other threads a chance to
        // get it.
        while (m_keepRecording) {
            std::unique_lock lock(m_mutex);
            if (!m_clientIn) {
                RTC_LOG(LS_ERROR) << "input state has been modified during unlocked period";
                failed = true;
                break;
            }
            const uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            const int rc = m_clientIn->GetCaptureBuffer(&data, &frames, &flags);
            if (rc == coreaudio::kCaptureBufferEmpty)
                break;
            if (rc != 0) {
                RTC_LOG(LS_ERROR) << "IAudioCaptureClient::GetBuffer returned" << " AUDCLNT_E_BUFFER_ERROR, hr = 0x"
                                  << Hex(rc);
                failed = true;
                break;
            }
            const size_t frameSize = m_recAudioFrameSize ? m_recAudioFrameSize : 2;
            const size_t bytes = static_cast<size_t>(frames) * frameSize;
            if (syncFill + bytes > sync.size())
                sync.resize(syncFill + bytes);
            // For a packet flagged silent, the data must not be used as sound, so zeros are
            // stored. The time it covers is kept, and the block timing stays right.
            if (flags & coreaudio::kBufferFlagsSilent) {
                RTC_LOG(LS_WARNING) << "AUDCLNT_BUFFERFLAGS_SILENT";
                std::memset(sync.data() + syncFill, 0, bytes);
            } else if (data) {
                std::memcpy(sync.data() + syncFill, data, bytes);
            } else {
                std::memset(sync.data() + syncFill, 0, bytes);
            }
            // Follows the copy, because the packet's memory belongs to the client again after the
            // release.
            m_clientIn->ReleaseCaptureBuffer(frames);
            m_readSamples += frames;
            const int64_t counter = PerformanceCounter();
            // A block size of 0 would divide by zero in the delay below and keep the block loop
            // running without end, as 0 bytes would be removed each time.
            if (m_recBlockSize == 0) {
                RTC_LOG(LS_ERROR) << "Init recording device faild, or recording audio format does not supported, "
                                     "exit recording thread";
                failed = true;
                break;
            }
            syncFill += bytes;
            // The packet's own position is taken as read now: the server's time is in the stream's latency.
            const int64_t packetPosition = counter;
            // The sound held, in ms, less the block about to be delivered; the middle term is 0
            // because both times are the same reading. With 960 frames held and a block of 480, it
            // is 20 - 10 = 10 ms for the first block, and the loop lowers it to 0 for the second.
            m_recDelayMs = static_cast<int32_t>(static_cast<int64_t>(syncFill / frameSize) * 10 / m_recBlockSize
                + static_cast<int64_t>((counter * m_perfCounterFactor - packetPosition) / 10000) - 10);
            const size_t blockBytes = static_cast<size_t>(m_recBlockSize) * frameSize;
            while (syncFill >= blockBytes) {
                if (m_audioBuffer) {
                    m_audioBuffer->SetRecordedBuffer(sync.data(), m_recBlockSize);
                    m_audioBuffer->SetVQEData(m_playDelayMs, m_recDelayMs);
                    // The delivery runs without m_mutex, so code called from it can use device
                    // methods that take the lock, and stopping is not held up.
                    lock.unlock();
                    m_audioBuffer->DeliverRecordedData(loopback, true);
                    lock.lock();
                    if (!m_clientIn) {
                        RTC_LOG(LS_ERROR) << "input state has been modified during" << " unlocked period";
                        failed = true;
                        break;
                    }
                }
                // The remaining bytes move to the front; source and target may overlap, which
                // memmove allows and memcpy does not.
                std::memmove(sync.data(), sync.data() + blockBytes, syncFill - blockBytes);
                syncFill -= blockBytes;
                m_recDelayMs -= 10;
                if (m_audioBuffer) {
                    const uint32_t level = m_audioBuffer->NewMicLevel();
                    // 0 means that no new level is wanted, and an unchanged level is skipped. The
                    // volume is set in VolumeSetterThread, so a slow volume call does not delay
                    // the capture.
                    if (level != 0 && level != m_newMicLevel) {
                        RTC_LOG(LS_VERBOSE) << "AGC change of volume: new=" << level;
                        m_newMicLevel = static_cast<uint16_t>(level);
                        m_events.Set(Events::kSetCaptureVolume);
                    }
                }
            }
            if (failed)
                break;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_clientIn)
            m_clientIn->Stop();
        // Passes true when a failure ended the loop and false after a requested stop, so it must
        // come before NotifyMonitor clears the flag. The callback runs with m_mutex held here,
        // unlike the start report.
        RecordState(kRecordEnded, m_keepRecording);
        if (m_keepRecording) {
            RTC_LOG(LS_ERROR) << "Recording error: capturing thread has ended pre-maturely";
        } else {
            RTC_LOG(LS_VERBOSE) << "_Capturing thread is now terminated properly";
        }
        NotifyMonitor(m_recMonitor, m_keepRecording, true);
    }
    m_events.Set(Events::kCaptureEnded);
}

// Reads the microphone volume about once a second and passes it to the audio buffer. The pause is
// a wait for the shutdown event, so a stop does not have to sit out the second. The volume is read
// before m_mutex is taken.
void AudioDeviceWindowsCore::VolumeGetterThread()
{
    NameThread("volume getter");
    for (;;) {
        uint32_t volume = 0;
        if (MicrophoneVolume(volume) == 0) {
            std::lock_guard lock(m_mutex);
            if (m_audioBuffer)
                m_audioBuffer->SetCurrentMicLevel(volume);
        }
        if (m_events.WaitAny({ Events::kCaptureShutdown }, 1000) == 0)
            break;
    }
    m_events.Set(Events::kGetterEnded);
}

// Sleeps until a new level is requested; position 1 in the list is that request, and shutdown at 0
// ends the loop. Requests that come while a level is being set merge, and the latest value is
// used.
void AudioDeviceWindowsCore::VolumeSetterThread()
{
    NameThread("volume setter");
    while (m_events.WaitAny({ Events::kCaptureShutdown, Events::kSetCaptureVolume }, -1) == 1) {
        uint32_t level;
        {
            // The lock covers only the copy; the volume call is made after it is released.
            std::lock_guard lock(m_mutex);
            level = m_newMicLevel;
        }
        if (SetMicrophoneVolume(level) == -1)
            RTC_LOG(LS_WARNING) << "the required modification of the microphone volume failed";
    }
    m_events.Set(Events::kSetterEnded);
}

// Starts three threads: one that records and two that read and set the microphone volume. It needs
// a successful InitRecording. It returns 0 without starting anything if a recording thread already
// exists.
int32_t AudioDeviceWindowsCore::StartRecording()
{
    std::lock_guard startStop(m_startStopMutex);
    if (!m_recIsInitialized)
        return -1;
    {
        std::lock_guard lock(m_mutex);
        if (m_recThread.joinable() || m_recording)
            return 0;
        // The canceller takes its far end from what the playout device is playing, so playout has
        // to run first.
        if (m_builtInAecEnabled && !m_playing) {
            RTC_LOG(LS_ERROR) << "Playout must be started before recording when using" << " the built-in AEC";
            return -1;
        }
        // Cleared before the threads exist, so no start, end, shutdown or volume request from an
        // earlier run is taken for a new one.
        for (auto id : { Events::kCaptureEnded, Events::kGetterEnded, Events::kSetterEnded, Events::kCaptureStarted,
                 Events::kCaptureShutdown, Events::kSetCaptureVolume })
            m_events.Reset(id);
        // Copied under the lock, so the new thread's choice does not depend on a later change of
        // the setting.
        const bool polling = m_builtInAecEnabled;
        try {
            m_recThread = std::thread([this, polling] { polling ? PollingThread() : CaptureThread(); });
        } catch (const std::system_error&) {
            RTC_LOG(LS_ERROR) << "failed to create the recording thread";
            m_events.Set(Events::kCaptureEnded);
            return -1;
        }
        try {
            m_volumeGetter = std::thread([this] { VolumeGetterThread(); });
        } catch (const std::system_error&) {
            RTC_LOG(LS_ERROR) << "failed to create the volume getter thread";
            m_events.Set(Events::kGetterEnded);
            return -1;
        }
        try {
            m_volumeSetter = std::thread([this] { VolumeSetterThread(); });
        } catch (const std::system_error&) {
            RTC_LOG(LS_ERROR) << "failed to create the volume setter thread";
            m_events.Set(Events::kSetterEnded);
            return -1;
        }
    }
    // m_mutex is free here, as the recording thread has to take it before it can report its start.
    if (m_events.WaitAny({ Events::kCaptureStarted }, kStartWaitMs) == 0) {
        RTC_LOG(LS_VERBOSE) << "capture audio stream has now started...";
        m_recording = true;
        StartRecordingMonitor();
        return 0;
    }
    RTC_LOG(LS_ERROR) << "capturing did not start up properly";
    return -1;
}

// One shutdown event ends the recording thread and both volume threads. The clients are released
// only after the three have ended and been joined.
int32_t AudioDeviceWindowsCore::StopRecording()
{
    std::lock_guard startStop(m_startStopMutex);
    StopRecordingMonitor();
    if (!m_recIsInitialized)
        return 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_recThread.joinable()) {
            RTC_LOG(LS_VERBOSE) << "no capturing stream is active => close down WASAPI only";
            m_clientIn.reset();
            // With the built-in canceller the open streams are these two clients, so they are
            // closed as well.
            if (m_echoCanceller) {
                m_echoCanceller->microphone.reset();
                m_echoCanceller->farEnd.reset();
            }
            m_recIsInitialized = false;
            m_recording = false;
            return 0;
        }
        RTC_LOG(LS_VERBOSE) << "closing down the webrtc_core_audio_capture_thread...";
        m_events.Set(Events::kCaptureShutdown);
    }
    int32_t result = 0;
    static const struct {
        Events::Id ended;
        const char* failedText;
        const char* closedText;
    } kThreads[] = {
        { Events::kCaptureEnded, "failed to close down webrtc_core_audio_capture_thread",
            "webrtc_core_audio_capture_thread is now closed" },
        { Events::kGetterEnded, "failed to close down volume getter thread", "volume getter thread is now closed" },
        { Events::kSetterEnded, "failed to close down volume setter thread", "volume setter thread is now closed" },
    };
    // One thread's timeout does not stop the wait for the others; it makes the result -1 and keeps
    // the clients open for the thread still using them.
    bool allEnded = true;
    for (auto& t : kThreads) {
        if (m_events.WaitAny({ t.ended }, kStopWaitMs) == 0) {
            RTC_LOG(LS_VERBOSE) << t.closedText;
        } else {
            RTC_LOG(LS_ERROR) << t.failedText;
            result = -1;
            allEnded = false;
        }
    }
    // Threads that did not end are kept and joined before the client is reopened.
    if (allEnded)
        JoinCaptureThreads();
    std::lock_guard lock(m_mutex);
    if (allEnded) {
        // If a thread is still running, the shutdown event stays set so that it sees the request
        // when it gets that far.
        m_events.Reset(Events::kCaptureShutdown);
        m_clientIn.reset();
    }
    // Cleared even after a timeout, so the next InitRecording goes on to join the remaining
    // threads before it opens a client.
    m_recIsInitialized = false;
    m_recording = false;
    if (m_builtInAecEnabled && m_echoCanceller && allEnded) {
        m_echoCanceller->microphone.reset();
        m_echoCanceller->farEnd.reset();
        m_echoCanceller->processor.reset();
    }
    m_recDelayMs = 0;
    return result;
}

// ---- the built-in echo canceller

int AudioDeviceWindowsCore::PrepareEchoCanceller()
{
    // Fills the property table that InitRecordingEchoCanceller later turns into processor
    // settings. It fails if there is no canceller, or if either device has no index.
    if (!m_echoCanceller)
        return -1;
    auto& p = m_echoCanceller->properties;
    p[kAecSystemMode] = 0;
    p[kAecDmoSourceMode] = 1;
    p[kAecFeatureMode] = 1;
    p[kAecMicGainBounder] = 0;
    p[kAecFeatureNoiseSuppression] = 0;
    const int capture = m_usingInputDeviceIndex ? m_inputDeviceIndex
                                                : GetDefaultDeviceIndex(coreaudio::eCapture, RoleOf(m_inputDevice));
    const int render = m_usingOutputDeviceIndex ? m_outputDeviceIndex
                                                : GetDefaultDeviceIndex(coreaudio::eRender, RoleOf(m_outputDevice));
    if (capture < 0 || render < 0)
        return -1;
    RTC_LOG(LS_VERBOSE) << "Capture device index: " << capture << ", render device index: " << render;
    // The render index goes into the upper 16 bits and the capture index into the lower 16: render
    // 2 and capture 1 give 0x00020001. Negative indexes were refused above, since they would spoil
    // both halves.
    p[kAecDeviceIndexes] = static_cast<int32_t>((static_cast<uint32_t>(render) << 16) | (capture & 0xFFFF));
    return 0;
}

// The echo cancelling version of InitRecording, which calls it with m_mutex held. It opens the
// microphone and a loopback of the playout device in one fixed format and creates the processor
// that combines them.
int32_t AudioDeviceWindowsCore::InitRecordingEchoCanceller()
{
    RefreshDeviceList(coreaudio::eRender);
    RefreshDeviceList(coreaudio::eCapture);
    if (PrepareEchoCanceller() != 0)
        return -1;
    EchoCanceller& aec = *m_echoCanceller;
    // Both streams use 16000 Hz mono at 16 bits with no format search. DrainClient relies on this,
    // as it counts one sample per frame.
    WaveFormat format;
    format.channels = 1;
    format.samplesPerSec = kEchoCancellerRate;
    format.bitsPerSample = 16;
    m_recAudioFrameSize = 2;
    m_recSampleRate = kEchoCancellerRate;
    m_recBlockSize = kEchoCancellerBlock;
    m_recChannels = 1;
    if (m_audioBuffer) {
        m_audioBuffer->SetRecordingSampleRate(m_recSampleRate);
        m_audioBuffer->SetRecordingChannels(m_recChannels);
    }
    // The output holds one block. Queues and pairing state start empty, so sound left from an
    // earlier recording is not paired with the new one.
    aec.output.assign(kEchoCancellerBlock, 0);
    aec.outputLength = 0;
    aec.pendingNear.clear();
    aec.pendingFar.clear();
    aec.farStarted = false;
    aec.farLead = 0;
    // The streaming resources: the microphone and the playout device's sound as the far end.
    auto fail = [&](int rc) {
        TraceError(rc);
        aec.microphone.reset();
        aec.farEnd.reset();
        aec.processor.reset();
        return -1;
    };
    Endpoint render;
    // Without a chosen render device, the default console device supplies the far end.
    int rc = m_renderDevice ? 0 : GetDefaultDevice(coreaudio::eRender, coreaudio::eConsole, &render);
    if (rc != 0)
        return fail(rc);
    if (m_renderDevice)
        render = *m_renderDevice;
    aec.microphone.reset();
    aec.farEnd.reset();
    // The steps run in order and stop at the first failure, whose code is then in rc for fail,
    // which closes both clients.
    if ((rc = m_enumerator->ActivateAudioClient(*m_captureDevice, &aec.microphone)) != 0
        || (rc = aec.microphone->Initialize(coreaudio::kShareModeShared, coreaudio::kStreamFlagsEventCallback, 0, format))
            != 0
        || (rc = m_enumerator->ActivateAudioClient(render, &aec.farEnd)) != 0
        || (rc = aec.farEnd->Initialize(coreaudio::kShareModeShared,
                coreaudio::kStreamFlagsLoopback | coreaudio::kStreamFlagsEventCallback, 0, format))
            != 0)
        return fail(rc);
    aec.processor = voiceproc::Processor::Create();
    voiceproc::Settings settings;
    settings.echoCancellation = true;
    // PrepareEchoCanceller has just written 0 to both properties, so noise suppression and gain
    // control are off and echo cancellation alone is on.
    settings.noiseSuppression = aec.properties[kAecFeatureNoiseSuppression] != 0;
    settings.gainControl = aec.properties[kAecMicGainBounder] != 0;
    if (!aec.processor || aec.processor->Configure(settings) != 0)
        return fail(-1);
    m_recIsInitialized = true;
    RTC_LOG(LS_VERBOSE) << "Capture side is now initialized";
    return 0;
}

namespace {

// Appends what a client has ready; false when it failed.
bool DrainClient(coreaudio::AudioClient& client, std::vector<int16_t>& into)
{
    // Reads packets until the client is empty. Samples appended before a failure remain in the
    // vector.
    for (;;) {
        const uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        const int rc = client.GetCaptureBuffer(&data, &frames, &flags);
        if (rc == coreaudio::kCaptureBufferEmpty)
            return true;
        if (rc != 0)
            return false;
        const size_t at = into.size();
        // resize fills the new samples with zeros, so a silent packet or one without data needs no
        // further step and still takes up its time.
        into.resize(at + frames);
        if (data && !(flags & coreaudio::kBufferFlagsSilent))
            std::memcpy(into.data() + at, data, frames * sizeof(int16_t));
        client.ReleaseCaptureBuffer(frames);
    }
}

} // namespace

// One 10 ms block of echo-cancelled microphone sound into the output buffer,
// the far end analysed up to it first; `more` when another block is ready.
int AudioDeviceWindowsCore::EchoCancellerProcessOutput(bool* more)
{
    // Call with m_mutex held. A result of 0 with outputLength 0 means that no block is ready yet;
    // -1 means that a client or the processor is missing or a read failed.
    EchoCanceller& aec = *m_echoCanceller;
    *more = false;
    aec.outputLength = 0;
    if (!aec.microphone || !aec.farEnd || !aec.processor)
        return -1;
    if (!DrainClient(*aec.microphone, aec.pendingNear) || !DrainClient(*aec.farEnd, aec.pendingFar))
        return -1;
    // The canceller pairs blocks by the order of the calls, and it finds the
    // echo only in far end given at least three blocks before the
    // microphone's: a loopback far end comes no earlier than the sound plays,
    // and a microphone may hear it at once. So the far end is kept exactly
    // three blocks ahead. A microphone block waits for it (six blocks at
    // most, should the far end stall); far end that comes early, as when the
    // microphone's data is late, waits for the microphone (2 s at most, past
    // that the canceller refits) instead of moving the pairing.
    while (aec.pendingFar.size() >= kEchoCancellerBlock
        && (!aec.farStarted || aec.farLead < kEchoCancellerFarLead
            || aec.pendingFar.size() >= kEchoCancellerBlock * kEchoCancellerHeldFar)) {
        // With five far blocks waiting at the start, three are analysed, the lead becomes 3 and
        // two stay queued. Each microphone block then lowers the lead by one, which lets the next
        // far block in.
        aec.processor->AnalyzeRender(aec.pendingFar.data(), kEchoCancellerBlock, kEchoCancellerRate, 1);
        aec.pendingFar.erase(aec.pendingFar.begin(), aec.pendingFar.begin() + kEchoCancellerBlock);
        if (!aec.farStarted)
            aec.farLead = 0;
        aec.farStarted = true;
        ++aec.farLead;
    }
    if (aec.pendingNear.size() < kEchoCancellerBlock)
        return 0;
    // A microphone block waits while the lead is short, until 6 x 160 = 960 samples are held.
    // Before the first far end arrives there is nothing to pair with, and blocks pass without
    // waiting.
    if (aec.farStarted && aec.farLead < kEchoCancellerFarLead
        && aec.pendingNear.size() < kEchoCancellerBlock * kEchoCancellerHeldNear)
        return 0;
    // If the far end stalls, the lead can fall below 0. From -1, the loop above takes four far
    // blocks as they arrive and so restores the lead of 3.
    if (aec.farStarted)
        --aec.farLead;
    // The block is copied out and removed from the queue, and the processor then works on the
    // output buffer in place.
    std::copy(aec.pendingNear.begin(), aec.pendingNear.begin() + kEchoCancellerBlock, aec.output.begin());
    aec.pendingNear.erase(aec.pendingNear.begin(), aec.pendingNear.begin() + kEchoCancellerBlock);
    aec.processor->ProcessCapture(aec.output.data(), kEchoCancellerBlock, kEchoCancellerRate, 1, 0);
    // Counted in bytes: 160 samples are 320. PollingThread divides by the frame size to get
    // samples again.
    aec.outputLength = kEchoCancellerBlock * sizeof(int16_t);
    *more = aec.pendingNear.size() >= kEchoCancellerBlock;
    return 0;
}

// The recording thread used with the built-in canceller. It has no samples event; it wakes every 5
// ms, lets EchoCancellerProcessOutput read both clients, and delivers the blocks that come out.
void AudioDeviceWindowsCore::PollingThread()
{
    m_keepRecording = true;
    NameThread("webrtc_core_audio_capture_thread");
    {
        std::lock_guard lock(m_mutex);
        if (m_echoCanceller && m_echoCanceller->microphone && m_echoCanceller->farEnd) {
            m_echoCanceller->microphone->Start();
            m_echoCanceller->farEnd->Start();
        }
    }
    // Also set when a client is missing; the first call to EchoCancellerProcessOutput then fails
    // and ends the thread.
    m_events.Set(Events::kCaptureStarted);
    int result = 0;
    for (;;) {
        // Running into the timeout is the normal case here and leads to the next poll.
        const int w = m_events.WaitAny({ Events::kCaptureShutdown }, kPollingWaitMs);
        if (w == 0)
            break;
        bool more = true, failed = false;
        // Several blocks may have gathered since the last poll, so they are delivered until fewer
        // than one is left or the pairing holds the microphone back.
        while (more && !failed) {
            std::unique_lock lock(m_mutex);
            if (EchoCancellerProcessOutput(&more) != 0) {
                TraceError(-1);
                failed = true;
                result = -1;
                break;
            }
            // StopRecording resets the clients inside the canceller but not m_echoCanceller
            // itself, so the reference stays usable across the unlocked delivery.
            EchoCanceller& aec = *m_echoCanceller;
            if (aec.outputLength > 0 && m_audioBuffer) {
                m_audioBuffer->SetRecordedBuffer(aec.output.data(), aec.outputLength / m_recAudioFrameSize);
                // The echo has already been removed from this block, with the pairing of the two
                // streams settled before it, and both delays are passed as 0.
                m_audioBuffer->SetVQEData(0, 0);
                const bool playout = m_captureAudioPlayout;
                // As in CaptureThread, the delivery runs without m_mutex. The playout flag was
                // copied before the lock was released.
                lock.unlock();
                m_audioBuffer->DeliverRecordedData(playout, true);
                lock.lock();
                const uint32_t level = m_audioBuffer->NewMicLevel();
                if (level != 0 && level != m_newMicLevel) {
                    RTC_LOG(LS_VERBOSE) << "AGC change of volume: new=" << level;
                    m_newMicLevel = static_cast<uint16_t>(level);
                    m_events.Set(Events::kSetCaptureVolume);
                }
            }
            aec.outputLength = 0;
        }
        if (failed)
            break;
    }
    {
        // The clients are stopped but not released; StopRecording does that after joining this
        // thread.
        std::lock_guard lock(m_mutex);
        if (m_echoCanceller && m_echoCanceller->microphone)
            m_echoCanceller->microphone->Stop();
        if (m_echoCanceller && m_echoCanceller->farEnd)
            m_echoCanceller->farEnd->Stop();
    }
    if (result < 0)
        RTC_LOG(LS_ERROR) << "Recording error: capturing thread has ended prematurely";
    else
        RTC_LOG(LS_VERBOSE) << "Capturing thread is now terminated properly";
    NotifyMonitor(m_recMonitor, m_keepRecording, false);
    // Set last, after the clients are stopped and the monitor is told, because StopRecording goes
    // on to join once it sees this event.
    m_events.Set(Events::kCaptureEnded);
}

} // namespace corvana
} // namespace webrtc
