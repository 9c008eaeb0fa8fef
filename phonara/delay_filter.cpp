#include "phonara/detail/delay_filter.h"

namespace phonara {

void DelayFilter::Process(webrtc::AudioFrame* frame)
{
    if (m_delayMs <= 0 || !frame)
        return;
    // A frame whose length cannot be measured (rate 0, under 1 ms) would divide
    // by zero or never leave the queue: it passes through untouched.
    if (frame->sample_rate_hz_ <= 0)
        return;
    const uint32_t frameMs = static_cast<uint32_t>(frame->samples_per_channel_ * 1000u
        / static_cast<uint32_t>(frame->sample_rate_hz_));
    if (frameMs == 0)
        return;

    auto copy = std::make_shared<webrtc::AudioFrame>();
    copy->CopyFrom(*frame);
    m_frameQueue.push_back(std::move(copy));
    frame->Mute();

    const uint32_t delay = static_cast<uint32_t>(m_delayMs);
    if (m_frameQueue.size() * frameMs > delay) {
        frame->CopyFrom(*m_frameQueue.front());
        m_frameQueue.pop_front();
    }
    // Frames that grew longer leave more queued than the delay covers.
    while (m_frameQueue.size() > delay / frameMs)
        m_frameQueue.pop_front();
}

} // namespace phonara
