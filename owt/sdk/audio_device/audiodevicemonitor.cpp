// The Core Audio device's monitors: one thread per running stream that sleeps
// until the stream thread ends and, when it ended on its own, reopens the
// stream on the default device and tells the CSRC hub's listeners.
//
// Locks: a monitor never holds its own mutex while it calls the device (the
// stream threads take it only to notify, the stop operations only to wake
// it). It takes the start/stop lock only by trying, rechecking its stop flag
// between tries, because the stop operations hold that lock while they join
// it; so every stop ends its monitor. The stop flag is cleared when the
// monitor is started, not by its thread, so a stop that follows at once is
// never lost.
#include "owt/sdk/audio_device/audiodevicecore.h"

#include "owt/sdk/conference/csrchub.h"
#include "platform/rtc/logging.h"
#include "platform/sys/output.h"

#include <chrono>

namespace webrtc {
inline namespace corvana {

namespace {

using Clock = std::chrono::steady_clock;
// The longest wait for a stream to report that it has ended. kExtraWait is added after it, so a
// monitor settles for at most 1100 ms before it reopens anything.
constexpr auto kSettleTime = std::chrono::seconds(1);
constexpr auto kExtraWait = std::chrono::milliseconds(100);
constexpr auto kPlayoutCheckTime = std::chrono::seconds(5);
constexpr auto kAfterReopen = std::chrono::milliseconds(200);
constexpr auto kTryAgain = std::chrono::milliseconds(5);
// The highest uint16_t value, given to SetPlayoutDevice when no default render device was found.
constexpr uint16_t kNoDevice = 65535;

} // namespace

// True while the monitor's thread is inside its reopen section. A monitor without a holder, so one
// never started or already stopped, counts as not busy.
bool AudioDeviceWindowsCore::IsBusy(Monitor& monitor)
{
    std::lock_guard lock(monitor.holderMutex);
    return monitor.holder && monitor.holder->busy;
}

// Returns true with m_startStopMutex held, and the caller must unlock it. Returns false without
// the lock once the stop flag is set, so a stop operation that holds the lock while joining this
// thread waits about one kTryAgain pause, not forever.
bool AudioDeviceWindowsCore::LockStartStopUnlessStopped(Monitor& monitor)
{
    while (!m_startStopMutex.try_lock()) {
        if (monitor.stop)
            return false;
        std::this_thread::sleep_for(kTryAgain);
    }
    // The flag may have been set between the last failed try and the successful one, so it is
    // tested again before the lock is kept.
    if (monitor.stop) {
        m_startStopMutex.unlock();
        return false;
    }
    return true;
}

// Replaces any idle monitor with a fresh one. When the monitor is busy the call does nothing,
// because the running thread is the one reopening the stream and goes on watching it afterwards.
void AudioDeviceWindowsCore::StartRecordingMonitor()
{
    std::lock_guard lock(m_mutex);
    if (IsBusy(m_recMonitor))
        return;
    // This leaves the stop flag true and the earlier thread joined. Clearing the flag before that
    // would let the earlier thread run on and the join would hang.
    StopRecordingMonitor();
    auto holder = std::make_shared<MonitorHolder>();
    m_recMonitor.stop = false;
    // Held until the thread is stored in the holder, so a stop that takes the holder out also
    // finds the thread to join.
    std::lock_guard holderLock(m_recMonitor.holderMutex);
    m_recMonitor.holder = holder;
    holder->thread = std::thread([this, holder] { RecordingMonitorLoop(holder); });
}

// Ends the monitor and joins its thread. Without even_busy a monitor in its reopen section is left
// running.
void AudioDeviceWindowsCore::StopRecordingMonitor(bool even_busy)
{
    if (!even_busy && IsBusy(m_recMonitor))
        return;
    // Moving the holder out means a second stop finds null and joins nothing. The join itself
    // happens outside holderMutex, which IsBusy also takes.
    std::shared_ptr<MonitorHolder> holder;
    {
        std::lock_guard holderLock(m_recMonitor.holderMutex);
        holder = std::move(m_recMonitor.holder);
    }
    m_recMonitor.stop = true;
    {
        // Taking the mutex after setting the flag closes the gap between a waiter's predicate test
        // and its sleep; without it the notification could fall in that gap and be lost.
        std::lock_guard lock(m_recMonitor.mutex);
        m_recMonitor.changed.notify_all();
    }
    // A thread cannot join itself, so a call made from the monitor's own thread skips the join.
    if (holder && holder->thread.joinable() && holder->thread.get_id() != std::this_thread::get_id())
        holder->thread.join();
}

void AudioDeviceWindowsCore::StartPlayoutMonitor()
{
    std::lock_guard lock(m_mutex);
    // A busy recording monitor counts too, because with the built-in AEC it stops and starts the
    // playout stream itself. StopPlayoutMonitor applies the same rule.
    if (IsBusy(m_playMonitor) || IsBusy(m_recMonitor))
        return;
    StopPlayoutMonitor();
    auto holder = std::make_shared<MonitorHolder>();
    m_playMonitor.stop = false;
    std::lock_guard holderLock(m_playMonitor.holderMutex);
    m_playMonitor.holder = holder;
    holder->thread = std::thread([this, holder] { PlayoutMonitorLoop(holder); });
}

void AudioDeviceWindowsCore::StopPlayoutMonitor(bool even_busy)
{
    if (!even_busy && (IsBusy(m_playMonitor) || IsBusy(m_recMonitor)))
        return;
    std::shared_ptr<MonitorHolder> holder;
    {
        std::lock_guard holderLock(m_playMonitor.holderMutex);
        holder = std::move(m_playMonitor.holder);
    }
    m_playMonitor.stop = true;
    {
        std::lock_guard lock(m_playMonitor.mutex);
        m_playMonitor.changed.notify_all();
    }
    if (holder && holder->thread.joinable() && holder->thread.get_id() != std::this_thread::get_id())
        holder->thread.join();
}

// Sleeps until m_keepRecording drops, lets the stream settle, then reopens it under the start/stop
// lock. The holder is passed by value, so it outlives a stop that takes it out of the monitor.
void AudioDeviceWindowsCore::RecordingMonitorLoop(std::shared_ptr<MonitorHolder> holder)
{
    sys::WriteStdout("monitor Recording device module start........ \n");
    Monitor& m = m_recMonitor;
    while (!m.stop) {
        {
            std::unique_lock lock(m.mutex);
            m.changed.wait(lock, [&] { return !m_keepRecording || m.stop; });
        }
        if (m.stop)
            break;
        {
            std::unique_lock lock(m.mutex);
            // Ends early when m_recording drops. If that happens after 300 ms, the extra wait
            // brings the total to 400 ms; only a stop cuts the extra wait short.
            m.changed.wait_until(lock, Clock::now() + kSettleTime, [&] { return !m_recording || m.stop; });
            if (!m.stop)
                m.changed.wait_for(lock, kExtraWait, [&] { return m.stop.load(); });
        }
        if (m.stop)
            break;
        // With no device the loop starts over. While m_keepRecording and m_recording are both
        // false, only the 100 ms extra wait paces these checks.
        if (RecordingDevices() < 1) {
            sys::WriteStdout("Recording Stop or Device count = 0\n");
            continue;
        }
        if (!LockStartStopUnlessStopped(m))
            break;
        // From here StartRecordingMonitor, and StopRecordingMonitor without even_busy, return
        // early, so the reopen cannot replace or join the thread that performs it.
        holder->busy = true;
        StopRecording();
        int index;
        {
            std::lock_guard lock(m_mutex);
            // A loopback stream records what a render endpoint plays, so its default is looked up
            // among the render devices.
            index = GetDefaultDeviceIndex(m_loopback ? coreaudio::eRender : coreaudio::eCapture, coreaudio::eConsole);
        }
        // Falls back to the first device; -1 would turn into 65535 in the cast below.
        if (index < 0)
            index = 0;
        sys::WriteStdout("Use Default Device to Captrue......\n");
        SetRecordingDevice(static_cast<uint16_t>(index));
        // With the built-in AEC the playout stream is checked as well. It gets up to 5 s to show
        // that it ended, plus a fixed 100 ms whose predicate is never true. If m_keepPlaying still
        // holds after that, playout is left alone; otherwise it is moved to the default render
        // device, or stays stopped when there is none.
        if (m_builtInAecEnabled) {
            Monitor& p = m_playMonitor;
            {
                std::unique_lock lock(p.mutex);
                p.changed.wait_until(lock, Clock::now() + kPlayoutCheckTime, [&] { return !m_keepPlaying; });
                p.changed.wait_for(lock, kExtraWait, [] { return false; });
            }
            if (m_keepPlaying) {
                sys::WriteStdout("Playout device is Normal........ \n");
            } else {
                StopPlayout();
                int render;
                {
                    std::lock_guard lock(m_mutex);
                    render = GetDefaultDeviceIndex(coreaudio::eRender, coreaudio::eConsole);
                }
                if (render >= 0) {
                    SetPlayoutDevice(static_cast<uint16_t>(render));
                    InitPlayout();
                    StartPlayout();
                }
                sys::WriteStdout("Playout device is Unnormal........ \n");
            }
        }
        // If the reopen fails and m_keepRecording stays false, the next pass of the loop tries
        // again.
        if (InitRecording() == 0)
            StartRecording();
        std::this_thread::sleep_for(kAfterReopen);
        sys::WriteStdout("monitor record device has changed........ \n");
        // The names are copied under m_mutex so that the hub is called without holding it.
        std::string name, id;
        {
            std::lock_guard lock(m_mutex);
            name = m_inputDeviceName;
            id = m_inputDeviceId;
        }
        owt::conference::CsrcHub::Get().SendTraceMessage(1, name, id);
        // Cleared before the lock is released, so the next holder of the start/stop lock finds the
        // monitor idle and can stop it.
        holder->busy = false;
        m_startStopMutex.unlock();
    }
}

// Works like the recording loop, but also ends by itself: a reopen that leaves Playing() false
// fails the loop condition and the thread returns.
void AudioDeviceWindowsCore::PlayoutMonitorLoop(std::shared_ptr<MonitorHolder> holder)
{
    sys::WriteStdout("Render monitor device module start........ \n");
    Monitor& m = m_playMonitor;
    while (Playing() && !m.stop) {
        {
            std::unique_lock lock(m.mutex);
            m.changed.wait(lock, [&] { return m.stop || !m_keepPlaying; });
        }
        if (m.stop)
            return;
        {
            std::unique_lock lock(m.mutex);
            m.changed.wait_until(lock, Clock::now() + kSettleTime, [&] { return !Playing() || m.stop; });
            if (!m.stop)
                m.changed.wait_for(lock, kExtraWait, [&] { return m.stop.load(); });
        }
        sys::WriteStdout("Render monitor thread check......\n");
        if (m.stop)
            return;
        if (PlayoutDevices() > 0) {
            if (!LockStartStopUnlessStopped(m))
                return;
            holder->busy = true;
            StopPlayout();
            int index;
            {
                std::lock_guard lock(m_mutex);
                index = GetDefaultDeviceIndex(coreaudio::eRender, coreaudio::eConsole);
            }
            SetPlayoutDevice(static_cast<uint16_t>(index < 0 ? kNoDevice : index));
            InitPlayout();
            StartPlayout();
            std::this_thread::sleep_for(kAfterReopen);
            holder->busy = false;
            sys::WriteStdout("monitor Render device has changed........ \n");
            std::string name, id;
            {
                std::lock_guard lock(m_mutex);
                name = m_outputDeviceName;
                id = m_outputDeviceId;
            }
            // The first argument is 0 for playout and 1 for recording.
            owt::conference::CsrcHub::Get().SendTraceMessage(0, name, id);
            m_startStopMutex.unlock();
        }
    }
    sys::WriteStdout("Render monitor module stop.........\n");
}

} // namespace corvana
} // namespace webrtc
