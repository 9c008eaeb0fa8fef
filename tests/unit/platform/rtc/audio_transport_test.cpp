// The engine's audio transport: channel reduction by the sound-card flag,
// blocks that skip the processing, the effect stage on its own queue, and the
// playout mix with the silenced right channel and the effects' look at it.

#include "platform/rtc/audio_transport.h"
#include "platform/rtc/channel_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using webrtc::AudioFrame;

class RecordingSender : public webrtc::AudioSender {
public:
    void SendAudioData(std::unique_ptr<AudioFrame> frame) override
    {
        std::lock_guard lock(m_mutex);
        const rtc::TaskQueue* q = rtc::TaskQueue::Current();
        queues.push_back(q ? q->name() : "");
        frames.push_back(std::move(frame));
        m_arrived.notify_all();
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= n; });
    }
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::unique_ptr<AudioFrame>> frames;
    std::vector<std::string> queues;
};

std::vector<int16_t> StereoBlock(int16_t left, int16_t right, size_t frames = 480)
{
    std::vector<int16_t> block;
    for (size_t i = 0; i < frames; ++i) {
        block.push_back(left);
        block.push_back(right);
    }
    return block;
}

int32_t Deliver(webrtc::AudioTransportImpl& t, const std::vector<int16_t>& block, size_t channels, bool card, bool process)
{
    uint32_t level = 0;
    return t.RecordedDataIsAvailable(block.data(), block.size() / channels, channels * 2, channels, 48000, 0, 0, 0,
        false, level, card, process);
}

TEST(AudioTransport, AStereoBlockSentAsMonoKeepsTheRightChannelOnlyWhenItComesFromTheSoundCard)
{
    webrtc::AudioProcessing processing;
    processing.SetVoiceProcessing({});
    webrtc::AudioTransportImpl transport(&processing, nullptr);
    RecordingSender sender;
    transport.AddSender(&sender);
    struct Row {
        bool card;
        size_t sendChannels;
        std::vector<int16_t> expected; // the first frame
    };
    const Row rows[] = {
        { true, 1, { 3000 } },
        { false, 1, { 2000 } },
        { true, 2, { 1000, 3000 } },
        { false, 2, { 1000, 3000 } },
    };
    for (const Row& r : rows) {
        sender.frames.clear();
        transport.SetSendChannels(r.sendChannels);
        ASSERT_EQ(Deliver(transport, StereoBlock(1000, 3000), 2, r.card, true), 0);
        ASSERT_EQ(sender.frames.size(), 1u);
        const AudioFrame& f = *sender.frames[0];
        EXPECT_EQ(f.num_channels_, r.sendChannels);
        EXPECT_EQ(f.samples_per_channel_, 480u);
        EXPECT_EQ(f.sample_rate_hz_, 48000);
        for (size_t c = 0; c < r.expected.size(); ++c)
            EXPECT_EQ(f.data()[c], r.expected[c]) << "card " << r.card << ", channel " << c;
        EXPECT_EQ(f.data()[479 * r.sendChannels], r.expected[0]);
    }
    // A block that does not fit a frame, or a wrong frame size, is refused.
    EXPECT_EQ(Deliver(transport, StereoBlock(1, 1, 4000), 2, false, true), -1);
}

TEST(AudioTransport, AnUnprocessedBlockSkipsTheVoiceProcessingAndTheEffectStage)
{
    webrtc::AudioProcessing processing; // all processing on
    struct Doubler : webrtc::AudioFrameProcessor {
        void Process(std::unique_ptr<AudioFrame> frame) override
        {
            ++processed;
            sink(std::move(frame));
        }
        void ProcessOther(AudioFrame*) override { }
        void SetSink(OnAudioFrameCallback s) override { sink = std::move(s); }
        OnAudioFrameCallback sink;
        std::atomic<int> processed { 0 };
    } effects;
    webrtc::AudioTransportImpl transport(&processing, &effects);
    RecordingSender sender;
    transport.AddSender(&sender);
    std::vector<int16_t> mono(480);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 1000 / 48000));
    ASSERT_EQ(Deliver(transport, mono, 1, false, false), 0);
    ASSERT_TRUE(sender.WaitFor(1));
    EXPECT_EQ(processing.processed_blocks(), 0);
    EXPECT_EQ(effects.processed, 0);
    EXPECT_EQ(sender.queues[0], ""); // straight from the recording thread
    EXPECT_EQ(std::vector<int16_t>(sender.frames[0]->data(), sender.frames[0]->data() + 480), mono);

    ASSERT_EQ(Deliver(transport, mono, 1, false, true), 0);
    ASSERT_TRUE(sender.WaitFor(2));
    EXPECT_EQ(processing.processed_blocks(), 1);
    EXPECT_EQ(effects.processed, 1);
}

// Sees each frame on the stage's queue and hands back a halved copy.
class HalvingProcessor : public webrtc::AudioFrameProcessor {
public:
    void Process(std::unique_ptr<AudioFrame> frame) override
    {
        const rtc::TaskQueue* q = rtc::TaskQueue::Current();
        std::lock_guard lock(m_mutex);
        queues.push_back(q ? q->name() : "");
        int16_t* d = frame->mutable_data();
        for (size_t i = 0; i < frame->samples_per_channel_ * frame->num_channels_; ++i)
            d[i] = static_cast<int16_t>(d[i] / 2);
        // From another thread, as an effect library's worker would.
        std::thread([this, f = std::shared_ptr<AudioFrame>(frame.release())]() mutable {
            auto owned = std::make_unique<AudioFrame>();
            owned->CopyFrom(*f);
            m_sink(std::move(owned));
        }).join();
    }
    void ProcessOther(AudioFrame* frame) override
    {
        std::lock_guard lock(m_mutex);
        otherThreads.push_back(std::this_thread::get_id());
        otherFirst.push_back(frame->data()[0]);
        otherSecond.push_back(frame->data()[1]);
        frame->mutable_data()[0] = static_cast<int16_t>(frame->data()[0] + 1);
    }
    void SetSink(OnAudioFrameCallback sink) override
    {
        ++sinks;
        m_sink = std::move(sink);
    }
    std::mutex m_mutex;
    std::vector<std::string> queues;
    std::vector<std::thread::id> otherThreads;
    std::vector<int16_t> otherFirst, otherSecond;
    int sinks { 0 };

private:
    OnAudioFrameCallback m_sink;
};

TEST(AudioTransport, TheEffectStageProcessesEachFrameOnItsQueueAndItsSinkReachesTheSenders)
{
    HalvingProcessor effects;
    webrtc::AudioProcessing processing;
    processing.SetVoiceProcessing({});
    RecordingSender sender;
    {
        webrtc::AudioTransportImpl transport(&processing, &effects);
        EXPECT_EQ(effects.sinks, 1);
        transport.AddSender(&sender);
        std::vector<int16_t> mono(480, 4000);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Deliver(transport, mono, 1, false, true), 0);
        ASSERT_TRUE(sender.WaitFor(3));
        transport.RemoveSender(&sender);
    }
    std::lock_guard lock(effects.m_mutex);
    EXPECT_EQ(effects.queues, std::vector<std::string>(3, "AsyncAudioProcessing"));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sender.frames[i]->data()[0], 2000);
        EXPECT_EQ(sender.queues[i], "AsyncAudioProcessing");
    }
}

class ConstantSource : public webrtc::AudioMixerSource {
public:
    ConstantSource(int16_t left, int16_t right) : m_left(left), m_right(right) { }
    bool GetAudioFrame(int rate, size_t channels, AudioFrame* frame) override
    {
        std::vector<int16_t> d;
        for (int i = 0; i < rate / 100; ++i) {
            d.push_back(m_left);
            if (channels == 2)
                d.push_back(m_right);
        }
        frame->UpdateFrame(0, d.data(), rate / 100, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
        return true;
    }

private:
    int16_t m_left, m_right;
};

TEST(AudioTransport, ThePlayoutMixSilencesTheRightChannelForTheAudioCardAndShowsTheMixToTheEffects)
{
    HalvingProcessor effects;
    webrtc::AudioProcessing processing;
    webrtc::AudioTransportImpl transport(&processing, &effects);
    ConstantSource a(100, 200), b(30000, 30000);
    transport.AddPlayoutSource(&a);
    transport.AddPlayoutSource(&b);
    struct Row {
        size_t channels;
        bool card;
        int16_t first, second; // as the effects see them
    };
    const Row rows[] = {
        { 2, false, 30100, 30200 },
        { 2, true, 30100, 0 },
        { 1, true, 30100, 30100 }, // one channel is left alone
    };
    for (const Row& r : rows) {
        std::vector<int16_t> out(480 * r.channels, -1);
        size_t produced = 0;
        ASSERT_EQ(transport.NeedMorePlayData(480, r.channels * 2, r.channels, 48000, out.data(), produced, nullptr,
                      nullptr, r.card),
            0);
        EXPECT_EQ(produced, 480u);
        std::lock_guard lock(effects.m_mutex);
        EXPECT_EQ(effects.otherThreads.back(), std::this_thread::get_id());
        EXPECT_EQ(effects.otherFirst.back(), r.first);
        EXPECT_EQ(effects.otherSecond.back(), r.second);
        // What the effects changed is what the device gets.
        EXPECT_EQ(out[0], r.first + 1);
        EXPECT_EQ(out[r.channels == 2 ? 3 : 1], r.card && r.channels == 2 ? 0 : r.second);
    }
    // The sum saturates.
    ConstantSource c(30000, 30000);
    transport.AddPlayoutSource(&c);
    std::vector<int16_t> out(960);
    size_t produced = 0;
    ASSERT_EQ(transport.NeedMorePlayData(480, 4, 2, 48000, out.data(), produced, nullptr, nullptr, false), 0);
    EXPECT_EQ(out[1], 32767);
    transport.RemovePlayoutSource(&c);
    transport.RemovePlayoutSource(&b);
    transport.RemovePlayoutSource(&a);
    ASSERT_EQ(transport.NeedMorePlayData(480, 4, 2, 48000, out.data(), produced, nullptr, nullptr, false), 0);
    EXPECT_EQ(out[1], 0);
}

// The engine's echo canceller: a near end that is only the far end's echo
// (delayed, at half level) loses most of its energy once the filter has
// converged.
TEST(AudioTransport, TheVoiceProcessingCancelsAnEchoOfThePlayoutMix)
{
    webrtc::AudioProcessing processing;
    processing.SetVoiceProcessing({ true, false, false });
    webrtc::AudioTransportImpl transport(&processing, nullptr);
    RecordingSender sender;
    transport.AddSender(&sender);
    // Speech-like far end: noise bursts shaped by a slow envelope.
    struct Noise : webrtc::AudioMixerSource {
        uint32_t seed { 12345 };
        int64_t n { 0 };
        std::vector<int16_t> history;
        bool GetAudioFrame(int rate, size_t, AudioFrame* frame) override
        {
            std::vector<int16_t> d(rate / 100);
            for (auto& s : d) {
                seed = seed * 1664525u + 1013904223u;
                const double env = 0.5 + 0.5 * std::sin(n++ * 2 * M_PI * 3 / rate);
                s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 12000 * env - 6000 * env);
            }
            history.insert(history.end(), d.begin(), d.end());
            frame->UpdateFrame(0, d.data(), d.size(), rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, 1);
            return true;
        }
    } far;
    transport.AddPlayoutSource(&far);
    constexpr int kDelayBlocks = 4;
    double inEarly = 0, outEarly = 0, inLate = 0, outLate = 0;
    std::vector<int16_t> play(160);
    for (int block = 0; block < 400; ++block) {
        size_t produced = 0;
        transport.NeedMorePlayData(160, 2, 1, 16000, play.data(), produced, nullptr, nullptr, false);
        std::vector<int16_t> near(160, 0);
        if (block >= kDelayBlocks)
            for (size_t i = 0; i < 160; ++i)
                near[i] = static_cast<int16_t>(far.history[(block - kDelayBlocks) * 160 + i] / 2);
        uint32_t level = 0;
        sender.frames.clear();
        transport.RecordedDataIsAvailable(near.data(), 160, 2, 1, 16000, 40, 0, 0, false, level, false, true);
        ASSERT_EQ(sender.frames.size(), 1u);
        double in = 0, out = 0;
        for (size_t i = 0; i < 160; ++i) {
            in += double(near[i]) * near[i];
            out += double(sender.frames[0]->data()[i]) * sender.frames[0]->data()[i];
        }
        (block < 200 ? inEarly : inLate) += in;
        (block < 200 ? outEarly : outLate) += out;
        (void)inEarly;
        (void)outEarly;
    }
    const double reduction = 10 * std::log10(inLate / std::max(outLate, 1.0));
    EXPECT_GE(reduction, 10.0) << "echo only " << reduction << " dB down after 2 s";
}

} // namespace
