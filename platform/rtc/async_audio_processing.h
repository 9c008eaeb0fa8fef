#pragma once
// The asynchronous effect stage around an application's frame processor: each
// captured frame is handed to the processor's Process on the stage's own task
// queue ("AsyncAudioProcessing"); what the processor gives its sink is posted
// back onto that queue and handed to the senders from there. The processor is
// not owned and must outlive the stage; frames it hands back after the stage
// is gone are dropped.

#include "platform/rtc/audio_frame.h"
#include "platform/rtc/task_queue.h"

#include <functional>
#include <memory>

namespace webrtc {
inline namespace corvana {

class AsyncAudioProcessing {
public:
    using Senders = std::function<void(std::unique_ptr<AudioFrame>)>;

    // Sets the processor's sink (once).
    AsyncAudioProcessing(AudioFrameProcessor& processor, Senders to_senders);
    ~AsyncAudioProcessing();
    AsyncAudioProcessing(const AsyncAudioProcessing&) = delete;
    AsyncAudioProcessing& operator=(const AsyncAudioProcessing&) = delete;

    void Process(std::unique_ptr<AudioFrame> frame);

private:
    struct Shared;
    AudioFrameProcessor& m_processor;
    std::shared_ptr<Shared> m_shared;
    // Destroyed first, on the owner's thread: the running task ends, pending ones are dropped.
    std::unique_ptr<rtc::TaskQueue> m_queue;
};

} // namespace corvana
} // namespace webrtc
