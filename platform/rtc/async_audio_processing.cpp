/*
 * Moves each frame over one task queue twice: Process posts it to the processor, and the sink
 * posts the processor's result to the senders. Both look at the shared queue pointer under the
 * mutex, and the destructor clears that pointer to turn late frames away.
 */
#include "platform/rtc/async_audio_processing.h"

#include <mutex>

namespace webrtc {
inline namespace corvana {

// What the processor's sink reaches: it may keep the sink beyond the stage.
struct AsyncAudioProcessing::Shared {
    std::mutex mutex; // `queue` while the stage goes
    rtc::TaskQueue* queue { nullptr };
    Senders toSenders;
};

namespace {

// A std::function must be copyable; the frame moves through this holder once.
template <class T>
std::function<void()> OnceTask(std::unique_ptr<T> item, std::function<void(std::unique_ptr<T>)> run)
{
    // Copies of the task share this holder, so the first run empties it and a repeated run does
    // nothing.
    auto held = std::make_shared<std::unique_ptr<T>>(std::move(item));
    return [held, run = std::move(run)] {
        if (*held)
            run(std::move(*held));
    };
}

} // namespace

AsyncAudioProcessing::AsyncAudioProcessing(AudioFrameProcessor& processor, Senders to_senders)
    : m_processor(processor)
    , m_shared(std::make_shared<Shared>())
    , m_queue(std::make_unique<rtc::TaskQueue>("AsyncAudioProcessing"))
{
    m_shared->toSenders = std::move(to_senders);
    m_shared->queue = m_queue.get();
    // A weak reference, so a sink the processor keeps does not keep the senders alive.
    std::weak_ptr<Shared> weak = m_shared;
    m_processor.SetSink([weak](std::unique_ptr<AudioFrame> frame) {
        auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard lock(shared->mutex);
        if (!shared->queue)
            return;
        // A plain pointer will do, as the queue that runs the task is destroyed before m_shared is
        // let go.
        Shared* raw = shared.get();
        shared->queue->PostTask(OnceTask<AudioFrame>(std::move(frame), [raw](std::unique_ptr<AudioFrame> f) {
            raw->toSenders(std::move(f));
        }));
    });
}

AsyncAudioProcessing::~AsyncAudioProcessing()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue = nullptr;
    }
    // Outside the lock: a task still running may be in the sink, waiting for that mutex.
    m_queue.reset();
}

void AsyncAudioProcessing::Process(std::unique_ptr<AudioFrame> frame)
{
    AudioFrameProcessor* processor = &m_processor;
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->queue)
        m_shared->queue->PostTask(OnceTask<AudioFrame>(std::move(frame),
            [processor](std::unique_ptr<AudioFrame> f) { processor->Process(std::move(f)); }));
}

} // namespace corvana
} // namespace webrtc
