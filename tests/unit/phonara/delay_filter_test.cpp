// The delay line on its own (nothing in the program sets a delay), and the
// module's locks under three threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "phonara/detail/delay_filter.h"
#include "phonara/detail/effect_module.h"

namespace {

// The value serves as both sample and timestamp, so a frame that leaves the filter tells which
// call put it in. UpdateFrame copies the samples, so the local vector may go.
std::unique_ptr<webrtc::AudioFrame> Frame(int16_t value, size_t samplesPerChannel, int rate)
{
    std::vector<int16_t> samples(samplesPerChannel, value);
    auto frame = std::make_unique<webrtc::AudioFrame>();
    frame->UpdateFrame(static_cast<uint32_t>(value), samples.data(), samplesPerChannel, rate,
        webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadActive, 1);
    return frame;
}

TEST(DelayFilter, LagsByWholeFramesOfTheDelay)
{
    struct Row {
        int32_t delayMs;
        int lag; // frames
    };
    // With 10 ms frames the lag is the delay divided by ten and rounded down: 105 ms gives 10
    // frames, 25 gives 2 and 9 gives none. Zero and negative delays pass frames straight through.
    for (Row row : { Row { 100, 10 }, Row { 105, 10 }, Row { 25, 2 }, Row { 9, 0 }, Row { 0, 0 }, Row { -5, 0 } }) {
        phonara::DelayFilter filter(row.delayMs);
        for (int16_t call = 1; call <= 30; ++call) {
            auto frame = Frame(call, 480, 48000); // 10 ms
            filter.Process(frame.get());
            // Until the queue is full there is no older frame to give out, so the caller gets a
            // muted one.
            if (call <= row.lag) {
                EXPECT_TRUE(frame->muted()) << row.delayMs << " call " << call;
            } else {
                ASSERT_FALSE(frame->muted()) << row.delayMs << " call " << call;
                // With a lag of 10, call 11 returns the frame of call 1 and call 30 that of call
                // 20.
                EXPECT_EQ(frame->data()[0], call - row.lag) << row.delayMs << " call " << call;
                EXPECT_EQ(frame->timestamp_, static_cast<uint32_t>(call - row.lag));
            }
        }
        EXPECT_EQ(filter.QueuedFrames(), static_cast<size_t>(row.lag)) << row.delayMs;
    }
}

TEST(DelayFilter, FramesItCannotMeasurePassThroughAndTheQueueStaysBounded)
{
    phonara::DelayFilter filter(100);
    for (int i = 0; i < 50; ++i) {
        // A rate of 0 gives no duration to count against the delay.
        auto zeroRate = Frame(11, 480, 0);
        filter.Process(zeroRate.get());
        EXPECT_EQ(zeroRate->data()[0], 11);
        // 40 samples at 48000 Hz last about 0.83 ms, which is 0 in whole milliseconds. Were such
        // frames queued, the hundred frames of this loop would pile up without ever filling the
        // delay.
        auto tooShort = Frame(12, 40, 48000); // under 1 ms
        filter.Process(tooShort.get());
        EXPECT_EQ(tooShort->data()[0], 12);
    }
    EXPECT_EQ(filter.QueuedFrames(), 0u);

    // Longer frames after shorter ones: the queue shrinks to what the delay covers.
    for (int16_t i = 1; i <= 20; ++i) {
        auto frame = Frame(i, 480, 48000);
        filter.Process(frame.get());
    }
    // The 10 ms frames have left ten in the queue. At 50 ms a frame, 100 ms is covered by two, so
    // the surplus must go in this one call.
    auto longer = Frame(21, 2400, 48000); // 50 ms
    filter.Process(longer.get());
    EXPECT_LE(filter.QueuedFrames(), 2u);
}

// A real effect's work under the lock, so that races have room to show.
class Touching : public AudioEffect {
public:
    int Kind() override { return 1; }
    void Process(webrtc::AudioFrame* frame) override { frame->mutable_data()[0] += 1; ++runs; }
    void ProcessOther(webrtc::AudioFrame* frame) override { frame->mutable_data()[0] -= 1; ++runs; }
    // Deliberately not atomic: if the lock failed to cover both paths, a race detector would see
    // it here.
    int runs { 0 }; // guarded by the module's lock
};

TEST(AudioEffectModule, ProcessPlayoutAndTableOperationsMayRunOnThreeThreads)
{
    phonara::AudioEffectModuleImpl module;
    std::atomic<int> delivered { 0 };
    module.SetSink([&](std::unique_ptr<webrtc::AudioFrame>) { ++delivered; });
    // One object in both tables, so the capture and playout threads compete for the same effect
    // and not just for the same module.
    auto* both = new Touching;
    module.AddEffect("both", both, true);
    module.AddEffect("both", both, false);

    constexpr int kFrames = 2000;
    std::thread capture([&] {
        for (int i = 0; i < kFrames; ++i)
            module.Process(Frame(1, 480, 48000));
    });
    std::thread playout([&] {
        auto frame = Frame(1, 480, 48000);
        for (int i = 0; i < kFrames; ++i)
            module.ProcessOther(frame.get());
    });
    std::thread tables([&] {
        // Lives on this thread's stack, so each round must take it out of the table it was added
        // to. The same i % 2 picks the table both times.
        Touching spare;
        for (int i = 0; i < kFrames; ++i) {
            module.EnableEffect("both", i % 3 != 0);
            module.AddEffect("spare", &spare, i % 2 == 0);
            (void)module.IsEffectEnabled("both");
            module.RemoveEffect("spare", i % 2 == 0);
        }
    });
    capture.join();
    playout.join();
    tables.join();
    // Each captured frame reaches the sink even while the effect is switched off or the tables
    // change. How often the effect ran depends on timing and is not checked.
    EXPECT_EQ(delivered.load(), kFrames);
}

} // namespace
