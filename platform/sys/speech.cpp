/*
 * Runs speech jobs one after another on a single detached worker thread that drives espeak-ng. A
 * SpeechVoice holds just settings: Voices and Create start the engine and wait for their job's
 * answer, while Speak copies the settings into a job and returns. With a sink, samples arrive in
 * Callback during synthesis and go on to the sink; without one, espeak plays them itself. The sink
 * has to be set before the first Voices or Create, because Start fixes the output mode.
 */
#include "platform/sys/speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace sys {
namespace {

// espeak keeps global state: every call into it happens on this one worker.
class Synth {
public:
    static Synth& Instance()
    {
        // Never destroyed, so the detached worker can still use the queue and mutex while static
        // objects are torn down at exit.
        static Synth* synth = new Synth;
        return *synth;
    }

    bool Ready() const { return m_sampleRate > 0; }

    void Enqueue(std::function<void()> job, bool purge)
    {
        std::lock_guard lock(m_mutex);
        if (purge) {
            m_queue.clear();
            m_cancel = true;
            // With a sink, synthesis runs inside the worker's job and the flag ends it at the next
            // Callback. In playback mode espeak holds audio of its own, which has to be cancelled
            // there.
            if (!m_sink)
                espeak_Cancel();
        }
        m_queue.push_back(std::move(job));
        m_cond.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough: the last job leaves the queue before it runs, and m_busy
        // covers that time.
        m_idle.wait(lock, [&] { return m_queue.empty() && !m_busy; });
        if (!m_sink)
            espeak_Synchronize();
    }

    void SetSink(SpeechSink sink)
    {
        std::lock_guard lock(m_mutex);
        // Start picks the output mode from m_sink, so the sink is frozen from then on; Deliver can
        // therefore read it without the lock.
        if (!m_started)
            m_sink = std::move(sink);
    }

    void Start()
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        // Set before the engine is tried, so a failed start is not repeated; the rate stays 0 and
        // Ready answers false.
        m_started = true;
        auto output = m_sink ? AUDIO_OUTPUT_SYNCHRONOUS : AUDIO_OUTPUT_PLAYBACK;
        m_sampleRate = espeak_Initialize(output, 200, nullptr, 0);
        if (m_sampleRate <= 0) {
            m_sampleRate = 0;
            return;
        }
        espeak_SetSynthCallback(&Synth::Callback);
        std::thread([this] { Loop(); }).detach();
    }

    // Runs the job on the worker and waits for it (voice set-up calls).
    void RunNow(std::function<void()> job)
    {
        std::mutex m;
        std::condition_variable c;
        bool done = false;
        // The job refers to locals of this call, which stay valid because the caller blocks until
        // done is set. Notifying under the lock keeps c alive until the notify is over. Called on
        // the worker itself, this would wait for a job queued behind it.
        Enqueue([&] {
            job();
            std::lock_guard lock(m);
            done = true;
            c.notify_all();
        }, false);
        std::unique_lock lock(m);
        c.wait(lock, [&] { return done; });
    }

    bool Cancelled() const { return m_cancel.load(); }
    void ClearCancel() { m_cancel = false; }
    void Deliver(const int16_t* samples, size_t count)
    {
        if (m_sink && count)
            m_sink(samples, count, m_sampleRate);
    }

private:
    static int Callback(short* wav, int numSamples, espeak_EVENT*)
    {
        Synth& self = Instance();
        // A return of 1 tells espeak to stop the synthesis, 0 to go on.
        if (self.Cancelled())
            return 1;
        if (wav && numSamples > 0)
            self.Deliver(wav, static_cast<size_t>(numSamples));
        return 0;
    }

    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [&] { return !m_queue.empty(); });
                job = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
                // Cleared under the same lock that takes the job: a purge sets the flag and queues
                // its new job together, so the flag stops the job before it and not the new one.
                m_cancel = false;
            }
            job();
            std::lock_guard lock(m_mutex);
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    SpeechSink m_sink;
    std::atomic<bool> m_cancel { false };
    bool m_busy { false };
    bool m_started { false };
    int m_sampleRate { 0 };
};

} // namespace

void SetSpeechSink(SpeechSink sink)
{
    Synth::Instance().SetSink(std::move(sink));
}

std::vector<std::string> SpeechVoice::Voices()
{
    Synth& synth = Synth::Instance();
    synth.Start();
    std::vector<std::string> names;
    if (!synth.Ready())
        return names;
    synth.RunNow([&] {
        // espeak's list ends with a null pointer.
        for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v)
            if ((*v)->name)
                names.emplace_back((*v)->name);
    });
    return names;
}

std::unique_ptr<SpeechVoice> SpeechVoice::Create(const std::string& voice)
{
    Synth& synth = Synth::Instance();
    synth.Start();
    if (!synth.Ready())
        return nullptr;
    bool ok = false;
    // Selecting the voice here just tests that it exists; Speak selects it again per job, since
    // all voices share one engine.
    synth.RunNow([&] { ok = espeak_SetVoiceByName(voice.c_str()) == EE_OK; });
    if (!ok)
        return nullptr;
    auto v = std::unique_ptr<SpeechVoice>(new SpeechVoice);
    v->m_voice = voice;
    return v;
}

SpeechVoice::~SpeechVoice() = default;

void SpeechVoice::SetRate(int rate) { m_rate = std::clamp(rate, -10, 10); }
void SpeechVoice::SetVolume(int volume) { m_volume = std::clamp(volume, 0, 100); }

void SpeechVoice::Speak(const std::string& utf8, bool purge)
{
    // Rate 10 is three times the normal speed and -10 a third of it.
    const int wpm = static_cast<int>(std::lround(espeakRATE_NORMAL * std::pow(3.0, m_rate / 10.0)));
    // Copies, so later changes to this voice, or its destruction, do not touch text already
    // queued.
    const int volume = m_volume;
    const std::string voice = m_voice;
    Synth& synth = Synth::Instance();
    synth.Enqueue([wpm, volume, voice, utf8, &synth] {
        espeak_SetVoiceByName(voice.c_str());
        // The clamp cuts off both ends: from espeak's normal 175 words a minute, rate 10 gives 525
        // and is set to 450, rate -10 gives 58 and is set to 80.
        espeak_SetParameter(espeakRATE, std::clamp(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
        espeak_SetParameter(espeakVOLUME, volume, 0);
        // The size counts the closing NUL.
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        synth.ClearCancel();
    }, purge);
}

void SpeechVoice::WaitDone()
{
    Synth::Instance().WaitIdle();
}

} // namespace sys
